// libFuzzer target: every UTF-8 path this machine can run, fed in blocks, and fed in two
// pieces cut inside the text's multi-byte sequences, must give the counters of the plain
// path fed the whole text. The first input byte picks the block size and the line-end
// rule; the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "utf8_scan.h"

namespace {

using kvar::skrivo::LineEnds;
using kvar::skrivo::ScanCounters;
using kvar::skrivo::Utf8Path;
using kvar::skrivo::Utf8Scanner;

struct Result {
  ScanCounters counters;
  std::int64_t characters = 0;
  bool operator==(const Result&) const = default;
};

Result Scan(Utf8Path path, LineEnds ends, const unsigned char* text, std::size_t length,
            std::size_t block, std::size_t cut) {
  Utf8Scanner scanner(path, ends);
  for (std::size_t at = 0; at < cut; at += block) {
    scanner.Feed(text + at, cut - at < block ? cut - at : block);
  }
  for (std::size_t at = cut; at < length; at += block) {
    scanner.Feed(text + at, length - at < block ? length - at : block);
  }
  scanner.Finish();
  return {scanner.Counters(), scanner.Characters()};
}

void Print(const char* name, const Result& r) {
  const ScanCounters& c = r.counters;
  std::fprintf(stderr,
               "%-8s characters %lld column %lld words %lld paragraphs %lld lines %lld "
               "symbols %lld alphanumerics %lld digits %lld ! %lld . %lld ? %lld\n",
               name, static_cast<long long>(r.characters), static_cast<long long>(c.column),
               static_cast<long long>(c.words), static_cast<long long>(c.paragraphs),
               static_cast<long long>(c.lines), static_cast<long long>(c.symbols),
               static_cast<long long>(c.alphanumerics), static_cast<long long>(c.digits),
               static_cast<long long>(c.exclamatory), static_cast<long long>(c.declarative),
               static_cast<long long>(c.interrogative));
}

void Check(const Result& got, const Result& want, Utf8Path path, std::size_t block,
           std::size_t cut) {
  if (got == want) return;
  std::fprintf(stderr, "%s, blocks of %zu, cut at %zu, differs from plain:\n",
               kvar::skrivo::Utf8PathName(path), block, cut);
  Print(kvar::skrivo::Utf8PathName(path), got);
  Print("plain", want);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // Sizes around the vector path's chunk of 64 bytes and its reach past it.
  static constexpr std::size_t BlockSizes[] = {1, 3, 63, 64, 67, 68, 200, 60000};
  const std::size_t block = BlockSizes[data[0] % 8];
  const LineEnds ends = data[0] & 8 ? LineEnds::CrLfOrLf : LineEnds::CrLf;
  const unsigned char* const text = data + 1;
  const std::size_t length = size - 1;
  const Result want = Scan(Utf8Path::Plain, ends, text, length, length + 1, 0);
  for (Utf8Path path : kvar::skrivo::AllUtf8Paths) {
    if (!kvar::skrivo::Utf8PathAvailable(path)) continue;
    Check(Scan(path, ends, text, length, block, 0), want, path, block, 0);
    // A cut after each lead byte and continuation byte, of the first sequences only, so
    // that a long input stays quick.
    std::size_t cuts = 0;
    for (std::size_t at = 1; at < length && cuts < 16; ++at) {
      if (text[at - 1] < 0x80) continue;
      ++cuts;
      Check(Scan(path, ends, text, length, length + 1, at), want, path, length + 1, at);
    }
  }
  return 0;
}
