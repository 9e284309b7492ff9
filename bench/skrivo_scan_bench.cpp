// The scan alone, over a text held in memory, for each kernel this processor can run and
// each rule of line ends: bytes per second, and cycles per byte at the clock rate that the
// benchmark library reports. At the end a summary gives each kernel's bytes per cycle, its
// speed against the plain kernel under the same rule, and the cost of counting lone LFs too.
#include <benchmark/benchmark.h>

#include <chrono>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "scan.h"

namespace {

using kvar::skrivo::LineEnds;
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
void ScanBlock(benchmark::State& state, ScanKernel kernel, LineEnds ends) {
  if (!kvar::skrivo::KernelAvailable(kernel)) {
    state.SkipWithError("this processor cannot run the kernel");
    return;
  }
  const std::vector<unsigned char> text = MakeText(60000);
  kvar::skrivo::TextScanner scanner(kernel, ends);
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

const char* EndsName(LineEnds ends) {
  return ends == LineEnds::CrLf ? "crlf" : "lf";
}

// The console report as usual, keeping the fastest bytes per second of each benchmark.
class SummingReporter : public benchmark::ConsoleReporter {
 public:
  SummingReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      const auto found = run.counters.find("bytes_per_second");
      if (found == run.counters.end()) continue;
      double& best = bytesPerSecond_[run.benchmark_name()];
      if (found->second.value > best) best = found->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // 0 when the benchmark did not run.
  double BytesPerSecond(const std::string& name) const {
    const auto found = bytesPerSecond_.find(name);
    return found == bytesPerSecond_.end() ? 0 : found->second;
  }

 private:
  std::map<std::string, double> bytesPerSecond_;
};

std::string BenchName(ScanKernel kernel, LineEnds ends) {
  return std::string("ScanBlock/") + kvar::skrivo::KernelName(kernel) + "_" + EndsName(ends);
}

// A ratio, or a dash where the benchmark to compare with did not run.
std::string Ratio(double speed, double base) {
  if (base == 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2fx", speed / base);
  return text;
}

void PrintSummary(const SummingReporter& reporter) {
  const double hz = benchmark::CPUInfo::Get().cycles_per_second;
  std::printf("\n%-12s %-5s %12s %10s %11s\n", "kernel", "ends", "bytes/cycle", "vs plain",
              "lf vs crlf");
  for (ScanKernel kernel : kvar::skrivo::AllKernels) {
    for (LineEnds ends : {LineEnds::CrLf, LineEnds::CrLfOrLf}) {
      const double speed = reporter.BytesPerSecond(BenchName(kernel, ends));
      if (speed == 0) continue;
      const double plain = reporter.BytesPerSecond(BenchName(ScanKernel::Plain, ends));
      const double crLf = reporter.BytesPerSecond(BenchName(kernel, LineEnds::CrLf));
      std::printf("%-12s %-5s %12.3f %10s %11s\n", kvar::skrivo::KernelName(kernel), EndsName(ends),
                  speed / hz, Ratio(speed, plain).c_str(), Ratio(speed, crLf).c_str());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (ScanKernel kernel : kvar::skrivo::AllKernels) {
    for (LineEnds ends : {LineEnds::CrLf, LineEnds::CrLfOrLf}) {
      benchmark::RegisterBenchmark(BenchName(kernel, ends).c_str(), ScanBlock, kernel, ends);
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintSummary(reporter);
  benchmark::Shutdown();
  return 0;
}
