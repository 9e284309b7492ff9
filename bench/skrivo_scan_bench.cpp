// The scan alone, over a text held in memory, for each kernel this processor can run: bytes
// per second, and cycles per byte at the clock rate that the benchmark library reports.
#include <benchmark/benchmark.h>

#include <chrono>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "scan.h"

namespace {

using kvar::skrivo::ScanKernel;

// Prose-like text: words of 1-9 letters with some accented ones, marks, CR LF lines of
// 30-100 bytes, blank lines between paragraphs.
std::vector<unsigned char> MakeText(std::size_t length) {
  std::mt19937_64 rng(2024);
  static const std::string letters = "etaoinshrdlucmfwypvbgkjqxzETAOINS\x82\x81\x8a\xa4\xe1";
  std::vector<unsigned char> text;
  text.reserve(length + 128);
  std::size_t lineEnd = 70;
  while (text.size() < length) {
    const std::size_t word = 1 + rng() % 9;
    for (std::size_t i = 0; i < word; ++i) {
      text.push_back(static_cast<unsigned char>(letters[rng() % letters.size()]));
    }
    const std::uint64_t r = rng() % 100;
    if (r < 6) text.push_back('.');
    if (r == 6) text.push_back('?');
    if (r == 7) text.push_back('!');
    if (r >= 8 && r < 14) text.push_back(',');
    if (text.size() >= lineEnd) {
      text.push_back('\r');
      text.push_back('\n');
      if (rng() % 6 == 0) {
        text.push_back('\r');
        text.push_back('\n');
      }
      lineEnd = text.size() + 30 + rng() % 70;
    } else {
      text.push_back(' ');
    }
  }
  text.resize(length);
  return text;
}

// One block of the program's size, scanned again and again: it stays in the cache, as the
// program's read buffer does.
void ScanBlock(benchmark::State& state, ScanKernel kernel) {
  if (!kvar::skrivo::KernelAvailable(kernel)) {
    state.SkipWithError("this processor cannot run the kernel");
    return;
  }
  const std::vector<unsigned char> text = MakeText(60000);
  kvar::skrivo::TextScanner scanner(kernel);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    scanner.Feed(text.data(), text.size());
    benchmark::DoNotOptimize(scanner.Counters());
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(text.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  // Seconds per byte times cycles per second: a plain number, which a rate counter would
  // print with a unit of time after it.
  state.counters["cycles/byte"] = seconds * benchmark::CPUInfo::Get().cycles_per_second / bytes;
}

}  // namespace

BENCHMARK_CAPTURE(ScanBlock, plain, ScanKernel::Plain);
BENCHMARK_CAPTURE(ScanBlock, sse2, ScanKernel::Sse2);
BENCHMARK_CAPTURE(ScanBlock, sse2_popcnt, ScanKernel::Sse2Popcnt);
BENCHMARK_CAPTURE(ScanBlock, avx2, ScanKernel::Avx2);

BENCHMARK_MAIN();
