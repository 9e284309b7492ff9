// libFuzzer target: every vector kernel this machine can run, fed in blocks, must give the
// counters of the plain scanner fed the whole text, under both rules of line ends. The first
// input byte picks the block size; the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "scan.h"

namespace {

using kvar::skrivo::LineEnds;
using kvar::skrivo::ScanCounters;
using kvar::skrivo::ScanKernel;
using kvar::skrivo::TextScanner;

ScanCounters Scan(ScanKernel kernel, LineEnds ends, const unsigned char* text, std::size_t length,
                  std::size_t block) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // Sizes around the chunk of 64 bytes and the program's block, shifted a little.
  static constexpr std::size_t BlockSizes[] = {1, 5, 63, 64, 65, 200, 4096, 60000};
  const std::size_t block = BlockSizes[data[0] % 8] + data[0] / 8 % 3;
  const unsigned char* const text = data + 1;
  const std::size_t length = size - 1;
  for (LineEnds ends : {LineEnds::CrLf, LineEnds::CrLfOrLf}) {
    const ScanCounters expected = Scan(ScanKernel::Plain, ends, text, length, length + 1);
    for (ScanKernel kernel : kvar::skrivo::AllKernels) {
      if (!kvar::skrivo::KernelAvailable(kernel)) continue;
      const ScanCounters got = Scan(kernel, ends, text, length, block);
      if (!(got == expected)) {
        std::fprintf(stderr, "%s, %s, blocks of %zu, differs from plain:\n",
                     kvar::skrivo::KernelName(kernel),
                     ends == LineEnds::CrLf ? "CR LF" : "CR LF or LF", block);
        Print(kvar::skrivo::KernelName(kernel), got);
        Print("plain", expected);
        std::abort();
      }
    }
  }
  return 0;
}
