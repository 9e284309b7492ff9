// The UTF-8 scan against the default byte scan, on texts held in memory, in one run: an
// ASCII text (where the UTF-8 scan should keep up with the byte scan) and a mixed one
// (Cyrillic, Greek, CJK and emoji with a quarter of ASCII). Prints each speed and, at the
// end, the ratio of the UTF-8 scan to the byte scan on the same text.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "scan.h"
#include "utf8_scan.h"

namespace {

using kvar::skrivo::Utf8Path;

constexpr std::size_t BlockLength = 60000;

// Words of 1-9 characters taken from `alphabet` (each entry one character), blanks and
// punctuation in ASCII, CR LF lines of 30-100 characters.
std::vector<unsigned char> MakeText(const std::vector<std::string>& alphabet, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::string text;
  std::size_t lineEnd = 70;
  std::size_t chars = 0;
  while (text.size() < BlockLength) {
    const std::size_t word = 1 + rng() % 9;
    for (std::size_t i = 0; i < word; ++i) text += alphabet[rng() % alphabet.size()];
    chars += word;
    const std::uint64_t r = rng() % 100;
    if (r < 6) text += '.';
    if (r == 6) text += '?';
    if (r == 7) text += '!';
    if (r >= 8 && r < 14) text += ',';
    if (chars >= lineEnd) {
      text += "\r\n";
      lineEnd = chars + 30 + rng() % 70;
    } else {
      text += ' ';
    }
    ++chars;
  }
  text.resize(BlockLength);
  return {text.begin(), text.end()};
}

std::vector<std::string> Ascii() {
  std::vector<std::string> a;
  for (char c : std::string("etaoinshrdlucmfwypvbgkjqxzETAOINS0123")) a.emplace_back(1, c);
  return a;
}

// Runs of one script at a time, as real text has them: each word picks a script, ASCII
// rarely, so that with the blanks and commas a quarter of the characters are ASCII.
std::vector<unsigned char> MixedText() {
  const std::vector<std::vector<std::string>> scripts = {
      {"\xD0\xB0", "\xD0\xB1", "\xD0\xB2", "\xD0\xB5", "\xD0\xB8", "\xD0\xBE", "\xD1\x82",
       "\xD1\x8F"},  // Cyrillic
      {"\xCE\xB1", "\xCE\xB2", "\xCE\xB3", "\xCE\xB5", "\xCE\xBF", "\xCF\x84",
       "\xCF\x89"},  // Greek
      {"\xE4\xB8\x80", "\xE4\xBA\xBA", "\xE5\xA4\xA7", "\xE6\x97\xA5", "\xE6\x9C\xAC",
       "\xE3\x81\xAE", "\xE3\x80\x82"},  // CJK
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x8E\x89", "\xE2\x9D\xA4\xEF\xB8\x8F", "\xF0\x9F\x91\x8D"},
      Ascii(),
  };
  std::mt19937_64 rng(99);
  std::string text;
  std::size_t lineEnd = 60;
  std::size_t chars = 0;
  while (text.size() < BlockLength) {
    const std::uint64_t pick = rng() % 100;
    const auto& script = pick < 7 ? scripts.back() : scripts[pick % (scripts.size() - 1)];
    const std::size_t word = 1 + rng() % 8;
    for (std::size_t i = 0; i < word; ++i) text += script[rng() % script.size()];
    chars += word;
    if (rng() % 12 == 0) text += ',';
    if (chars >= lineEnd) {
      text += "\r\n";
      lineEnd = chars + 30 + rng() % 60;
    } else {
      text += ' ';
    }
    ++chars;
  }
  // Trim to a block, not through a sequence: the scan would count the cut bytes each round.
  std::size_t end = BlockLength;
  while ((static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return {text.begin(), text.end()};
}

const std::vector<unsigned char>& Text(bool mixed) {
  static const std::vector<unsigned char> ascii = MakeText(Ascii(), 2024);
  static const std::vector<unsigned char> mix = MixedText();
  return mixed ? mix : ascii;
}

// One block, scanned again and again: it stays in the cache, as the program's buffer does.
void Bytes(benchmark::State& state, bool mixed) {
  const auto& text = Text(mixed);
  kvar::skrivo::TextScanner scanner;
  for (auto _ : state) {
    scanner.Feed(text.data(), text.size());
    benchmark::DoNotOptimize(scanner.Counters());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void Utf8(benchmark::State& state, bool mixed, Utf8Path path) {
  if (!kvar::skrivo::Utf8PathAvailable(path)) {
    state.SkipWithError("this processor cannot run the path");
    return;
  }
  const auto& text = Text(mixed);
  kvar::skrivo::Utf8Scanner scanner(path);
  for (auto _ : state) {
    scanner.Feed(text.data(), text.size());
    benchmark::DoNotOptimize(scanner.Counters());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Keeps each run's speed for the ratios printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const auto it = run.counters.find("bytes_per_second");
      if (!run.error_occurred && it != run.counters.end()) speed[run.benchmark_name()] = it->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> speed;
};

}  // namespace

BENCHMARK_CAPTURE(Bytes, ascii, false);
BENCHMARK_CAPTURE(Utf8, ascii_plain, false, Utf8Path::Plain);
BENCHMARK_CAPTURE(Utf8, ascii_avx2, false, Utf8Path::Avx2);
BENCHMARK_CAPTURE(Bytes, mixed, true);
BENCHMARK_CAPTURE(Utf8, mixed_plain, true, Utf8Path::Plain);
BENCHMARK_CAPTURE(Utf8, mixed_avx2, true, Utf8Path::Avx2);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto ratio = [&](const char* name, const char* peer) {
    const auto a = reporter.speed.find(name);
    const auto b = reporter.speed.find(peer);
    if (a == reporter.speed.end() || b == reporter.speed.end()) return;
    std::printf("%-18s %7.2f GB/s, %.2f of the byte scan (%s)\n", name, a->second / 1e9,
                a->second / b->second, peer);
  };
  ratio("Utf8/ascii_plain", "Bytes/ascii");
  ratio("Utf8/ascii_avx2", "Bytes/ascii");
  ratio("Utf8/mixed_plain", "Bytes/mixed");
  ratio("Utf8/mixed_avx2", "Bytes/mixed");
  std::size_t characters = 0;
  std::size_t ascii = 0;
  for (unsigned char b : Text(true)) {
    characters += (b & 0xC0) != 0x80 ? 1 : 0;
    ascii += b < 0x80 ? 1 : 0;
  }
  std::printf("mixed text: %zu bytes, %zu characters, %zu of them ASCII\n", Text(true).size(),
              characters, ascii);
  benchmark::Shutdown();
}
