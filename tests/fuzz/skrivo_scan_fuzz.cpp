// libFuzzer target: every vector kernel this machine can run, fed in blocks, must give the
// counters of the plain scanner fed the whole text, under both rules of line ends; so must the
// text cut into ranges scanned apart, their summaries merged. The first input byte picks the
// block size, the second the cuts; the rest is the text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "ranges.h"
#include "scan.h"

namespace {

using kvar::skrivo::LineEnds;
using kvar::skrivo::RangeScanner;
using kvar::skrivo::RangeSummary;
using kvar::skrivo::ScanCounters;
using kvar::skrivo::ScanKernel;
using kvar::skrivo::TextScanner;

ScanCounters Scan(ScanKernel kernel, const unsigned char* text, std::size_t length,
                  std::size_t block, LineEnds ends = LineEnds::CrLf) {
  TextScanner scanner(kernel, ends);
  for (std::size_t at = 0; at < length; at += block) {
    scanner.Feed(text + at, length - at < block ? length - at : block);
  }
  scanner.Finish();
  return scanner.Counters();
}

void Print(const char* name, const ScanCounters& c) {
  std::fprintf(stderr,
               "%-12s column %lld words %lld paragraphs %lld lines %lld symbols %lld "
               "alphanumerics %lld digits %lld ! %lld . %lld ? %lld\n",
               name, static_cast<long long>(c.column), static_cast<long long>(c.words),
               static_cast<long long>(c.paragraphs), static_cast<long long>(c.lines),
               static_cast<long long>(c.symbols), static_cast<long long>(c.alphanumerics),
               static_cast<long long>(c.digits), static_cast<long long>(c.exclamatory),
               static_cast<long long>(c.declarative), static_cast<long long>(c.interrogative));
}

// The text cut into up to eight ranges at places drawn from `seed`, each scanned apart in
// blocks, the summaries merged in order and finished.
ScanCounters ScanInRanges(ScanKernel kernel, const unsigned char* text, std::size_t length,
                          std::size_t block, LineEnds ends, unsigned seed) {
  std::size_t cuts[8];
  const std::size_t count = seed % 8;
  std::uint32_t draw = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < count; ++i) {
    draw = draw * 1664525u + 1013904223u;
    cuts[i] = length == 0 ? 0 : (draw >> 8) % (length + 1);
  }
  std::sort(cuts, cuts + count);
  RangeSummary whole;
  std::size_t begin = 0;
  for (std::size_t i = 0; i <= count; ++i) {
    const std::size_t end = i < count ? cuts[i] : length;
    RangeScanner range(kernel, ends, begin == 0 ? kvar::skrivo::NoByteBefore : text[begin - 1]);
    for (std::size_t at = begin; at < end; at += block) {
      range.Feed(text + at, end - at < block ? end - at : block);
    }
    whole = kvar::skrivo::Merge(whole, range.Summary());
    begin = end;
  }
  TextScanner scanner(kernel, ends);
  scanner.Resume(whole.AsState(ends));
  scanner.Finish();
  return scanner.Counters();
}

[[noreturn]] void Differs(const char* what, const char* rule, std::size_t block,
                          const ScanCounters& got, const ScanCounters& expected) {
  std::fprintf(stderr, "%s, %s, blocks of %zu, differs from plain:\n", what, rule, block);
  Print(what, got);
  Print("plain", expected);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // Sizes around the chunk of 64 bytes and the program's block, shifted a little.
  static constexpr std::size_t BlockSizes[] = {1, 5, 63, 64, 65, 200, 4096, 60000};
  const std::size_t block = BlockSizes[data[0] % 8] + data[0] / 8 % 3;
  const unsigned seed = data[1];
  const unsigned char* const text = data + 2;
  const std::size_t length = size - 2;
  for (LineEnds ends : {LineEnds::CrLf, LineEnds::CrLfOrLf}) {
    const char* const rule = ends == LineEnds::CrLf ? "CR LF" : "CR LF or LF";
    const ScanCounters expected = Scan(ScanKernel::Plain, text, length, length + 1, ends);
    for (ScanKernel kernel : kvar::skrivo::AllKernels) {
      if (!kvar::skrivo::KernelAvailable(kernel)) continue;
      const ScanCounters got = Scan(kernel, text, length, block, ends);
      if (!(got == expected)) Differs(kvar::skrivo::KernelName(kernel), rule, block, got, expected);
    }
    for (ScanKernel kernel : {ScanKernel::Plain, kvar::skrivo::BestKernel()}) {
      const ScanCounters ranges = ScanInRanges(kernel, text, length, block, ends, seed);
      if (!(ranges == expected)) Differs("ranges", rule, block, ranges, expected);
    }
  }
  return 0;
}
