// Every vector kernel this machine can run must count exactly what the plain scanner counts,
// under either rule of line ends, wherever the blocks of a feed happen to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ranges.h"
#include "scan.h"

namespace kvar::skrivo {
namespace {

using Bytes = std::vector<unsigned char>;

enum class Mix {
  AnyByte,       // all 256 values alike
  Prose,         // words, blanks and marks, CR LF every few dozen bytes
  Dense,         // the bytes that decide run ends, thick on the ground
  LongSegments,  // CR LF rarely, so that display lines wrap many times per segment
  LfLines,       // prose whose lines mostly end in a lone LF, some in CR LF, a few CR alone
};

Bytes RandomText(Mix mix, std::size_t length, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  static const std::string dense =
      std::string("aZ5!.?\r\n \t\x82\x9a\x9b\xa5\xa6\xe1\x7f", 17) + std::string(1, '\0');
  static const std::string prose = "etaoinshrdlucmfwyp ETAOIN 0123456789 ,;-'\x81\x82\xa4\xe1";
  static const std::string marks = "!.?";
  Bytes text(length);
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint64_t r = rng();
    unsigned char b = 0;
    switch (mix) {
      case Mix::AnyByte:
        b = static_cast<unsigned char>(r);
        break;
      case Mix::Dense:
        b = static_cast<unsigned char>(dense[r % dense.size()]);
        break;
      case Mix::LfLines:
        if (r % 50 == 0) {
          b = (r >> 8) % 4 == 0 ? '\r' : '\n';
          break;
        }
        [[fallthrough]];
      case Mix::Prose:
      case Mix::LongSegments: {
        const std::uint64_t lineEvery = mix == Mix::LongSegments ? 700 : 60;
        if (r % lineEvery == 0 && i + 1 < length) {
          text[i++] = '\r';
          b = '\n';
        } else if ((r >> 16) % 16 == 0) {
          b = static_cast<unsigned char>(marks[(r >> 24) % marks.size()]);
        } else {
          b = static_cast<unsigned char>(prose[(r >> 32) % prose.size()]);
        }
        break;
      }
    }
    text[i] = b;
  }
  return text;
}

// Feeds `text` in blocks of `block` bytes (the whole text when 0).
ScanCounters Scan(ScanKernel kernel, const Bytes& text, std::size_t block, LineEnds ends) {
  TextScanner scanner(kernel, ends);
  EXPECT_EQ(scanner.Kernel(), kernel);
  if (block == 0) block = std::max<std::size_t>(text.size(), 1);
  for (std::size_t at = 0; at < text.size(); at += block) {
    scanner.Feed(text.data() + at, std::min(block, text.size() - at));
  }
  scanner.Finish();
  return scanner.Counters();
}

std::string Show(const ScanCounters& c) {
  return "column " + std::to_string(c.column) + " words " + std::to_string(c.words) +
         " paragraphs " + std::to_string(c.paragraphs) + " lines " + std::to_string(c.lines) +
         " symbols " + std::to_string(c.symbols) + " alphanumerics " +
         std::to_string(c.alphanumerics) + " digits " + std::to_string(c.digits) + " ! " +
         std::to_string(c.exclamatory) + " . " + std::to_string(c.declarative) + " ? " +
         std::to_string(c.interrogative);
}

std::vector<ScanKernel> VectorKernels() {
  std::vector<ScanKernel> kernels;
  for (ScanKernel kernel : AllKernels) {
    if (kernel != ScanKernel::Plain && KernelAvailable(kernel)) kernels.push_back(kernel);
  }
  return kernels;
}

constexpr Mix AllMixes[] = {Mix::AnyByte, Mix::Prose, Mix::Dense, Mix::LongSegments, Mix::LfLines};
constexpr LineEnds BothEnds[] = {LineEnds::CrLf, LineEnds::CrLfOrLf};

const char* EndsName(LineEnds ends) {
  return ends == LineEnds::CrLf ? "CR LF" : "CR LF or LF";
}

// Compares each vector kernel, fed whole and in `blocks`, with the plain scanner fed whole,
// under both rules of line ends.
void ExpectSameCounts(const Bytes& text, std::initializer_list<std::size_t> blocks,
                      const std::string& what) {
  for (LineEnds ends : BothEnds) {
    const ScanCounters expected = Scan(ScanKernel::Plain, text, 0, ends);
    for (ScanKernel kernel : VectorKernels()) {
      for (std::size_t block : blocks) {
        const ScanCounters got = Scan(kernel, text, block, ends);
        ASSERT_EQ(got, expected) << what << ", " << EndsName(ends) << ", " << KernelName(kernel)
                                 << ", blocks of " << block << "\n got      " << Show(got)
                                 << "\n expected " << Show(expected);
      }
    }
  }
}

TEST(SkrivoDifferential, ShortTextsAroundTheChunkSize) {
  for (Mix mix : AllMixes) {
    for (std::size_t length = 0; length <= 130; ++length) {
      for (std::uint64_t seed = 0; seed < 8; ++seed) {
        const Bytes text = RandomText(mix, length, seed * 131 + length);
        ExpectSameCounts(text, {0, 1, 65, 66, 100},
                         "mix " + std::to_string(static_cast<int>(mix)) + ", length " +
                             std::to_string(length) + ", seed " + std::to_string(seed));
      }
    }
  }
}

TEST(SkrivoDifferential, TextsAroundTheBlockSize) {
  for (Mix mix : AllMixes) {
    for (std::size_t length = 59990; length <= 60010; ++length) {
      const Bytes text = RandomText(mix, length, length);
      ExpectSameCounts(
          text, {0, 60000, 4096, 997},
          "mix " + std::to_string(static_cast<int>(mix)) + ", length " + std::to_string(length));
    }
  }
}

TEST(SkrivoDifferential, TextsOfSomeMegabytes) {
  for (Mix mix : AllMixes) {
    const Bytes text = RandomText(mix, 3'000'017, 42);
    ExpectSameCounts(text, {0, 60000, 65536, 12345},
                     "mix " + std::to_string(static_cast<int>(mix)));
  }
}

TEST(SkrivoDifferential, ProseExercisesEveryCounter) {
  // Equal counts prove little if a counter stays 0 everywhere, or if the lone LFs of the mix
  // meant for them changed nothing.
  const ScanCounters c =
      Scan(ScanKernel::Plain, RandomText(Mix::LongSegments, 100'000, 1), 0, LineEnds::CrLf);
  for (std::int64_t value : {c.column, c.words, c.paragraphs, c.lines, c.symbols, c.alphanumerics,
                             c.digits, c.exclamatory, c.declarative, c.interrogative}) {
    EXPECT_GT(value, 0) << Show(c);
  }
  const Bytes lf = RandomText(Mix::LfLines, 100'000, 1);
  const ScanCounters crLf = Scan(ScanKernel::Plain, lf, 0, LineEnds::CrLf);
  const ScanCounters lfToo = Scan(ScanKernel::Plain, lf, 0, LineEnds::CrLfOrLf);
  EXPECT_GT(crLf.paragraphs, 0) << Show(crLf);
  EXPECT_GT(lfToo.paragraphs, 2 * crLf.paragraphs) << Show(lfToo);
}

TEST(SkrivoDifferential, RunsAndPairsAcrossChunkEnds) {
  // Hand-placed cases: a CR LF pair split by the chunk and block ends, several pairs in one
  // chunk, a segment of exactly 80 printable bytes.
  const auto repeat = [](const std::string& s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  const std::string cases[] = {
      repeat("a", 64) + "\r\n" + repeat("b.", 40),
      repeat("x", 63) + "\r\n" + repeat("y", 200),
      repeat("\r\n", 100) + "end",
      repeat("w", 80) + "\r\n" + repeat("v", 80) + "\r\n" + repeat("u", 160),
      repeat("word ", 30) + "\r",
      repeat("?!.", 50) + "x",
      repeat("\x82\x9a\x9b\xa5\xa6", 40),
      // Long runs of one event in every byte lane, against lane sums that wrap.
      repeat("a", 20000),
      repeat("7", 20000),
      repeat("\r\n", 10000),
      repeat("a.", 10000),
      repeat("a!", 10000),
      repeat("a?", 10000),
      // Lone LFs: one per chunk lane, after a CR, after a long line, at the chunk ends.
      repeat("\n", 10000),
      repeat("\r\n\n\r", 3000),
      repeat("z", 90) + "\n" + repeat("z", 80) + "\n" + repeat("z", 63) + "\n" + repeat("y", 200),
      repeat("x", 63) + "\n" + repeat("\rx", 40) + "\n",
  };
  for (const std::string& s : cases) {
    const Bytes text(s.begin(), s.end());
    ExpectSameCounts(text, {0, 1, 7, 64, 65, 66, 129}, "case '" + s.substr(0, 60) + "'");
  }
}

TEST(SkrivoBlocks, BlockSizesDoNotChangeTheCounts) {
  // The same bytes in blocks of 1, 7, 4096 and 60000 bytes, for every kernel, plain included:
  // a run end or a CR LF pair that spans a block end is counted once.
  for (Mix mix : AllMixes) {
    const Bytes text = RandomText(mix, 250'000, 7);
    for (LineEnds ends : BothEnds) {
      const ScanCounters whole = Scan(ScanKernel::Plain, text, 0, ends);
      for (ScanKernel kernel : AllKernels) {
        if (!KernelAvailable(kernel)) continue;
        for (std::size_t block : {1, 7, 4096, 60000}) {
          EXPECT_EQ(Scan(kernel, text, block, ends), whole)
              << EndsName(ends) << ", " << KernelName(kernel) << ", blocks of " << block;
        }
      }
    }
  }
}

TEST(SkrivoBlocks, UnavailableKernelFallsBackToPlain) {
  for (ScanKernel kernel : AllKernels) {
    const TextScanner scanner(kernel);
    EXPECT_EQ(scanner.Kernel(), KernelAvailable(kernel) ? kernel : ScanKernel::Plain);
  }
  EXPECT_TRUE(KernelAvailable(ScanKernel::Plain));
  EXPECT_TRUE(KernelAvailable(BestKernel()));
}

// ---- Ranges scanned apart and merged --------------------------------------------------

// Every kernel this processor can run; each follows both rules of line ends.
std::vector<ScanKernel> AllRunnableKernels() {
  std::vector<ScanKernel> kernels = VectorKernels();
  kernels.insert(kernels.begin(), ScanKernel::Plain);
  return kernels;
}

// The summary of text[begin, end), fed in blocks of `block` bytes.
RangeSummary SummaryOf(ScanKernel kernel, LineEnds ends, const Bytes& text, std::size_t begin,
                       std::size_t end, std::size_t block) {
  RangeScanner scanner(kernel, ends, begin == 0 ? NoByteBefore : text[begin - 1]);
  for (std::size_t at = begin; at < end; at += block) {
    scanner.Feed(text.data() + at, std::min(block, end - at));
  }
  return scanner.Summary();
}

// `text` cut at `cuts` (ascending, repeats give empty ranges), the summaries folded in order.
RangeSummary MergedCuts(ScanKernel kernel, LineEnds ends, const Bytes& text,
                        const std::vector<std::size_t>& cuts, std::size_t block) {
  RangeSummary whole;
  std::size_t begin = 0;
  for (std::size_t i = 0; i <= cuts.size(); ++i) {
    const std::size_t end = i < cuts.size() ? cuts[i] : text.size();
    EXPECT_LE(end, text.size());
    whole = Merge(whole, SummaryOf(kernel, ends, text, begin, end, block));
    begin = end;
  }
  return whole;
}

std::string ShowCuts(const std::vector<std::size_t>& cuts) {
  std::string s;
  for (std::size_t cut : cuts) {
    s += ' ';
    s += std::to_string(cut);
  }
  return s;
}

// The merged cuts must leave the state one scan leaves, and finish to its counters.
void ExpectCutsLikeOnePass(const Bytes& text, const std::vector<std::size_t>& cuts,
                           const std::string& what) {
  for (LineEnds ends : BothEnds) {
    for (ScanKernel kernel : AllRunnableKernels()) {
      TextScanner one(kernel, ends);
      one.Feed(text.data(), text.size());
      const ScanState expected = one.State();
      one.Finish();
      for (std::size_t block : {std::size_t{60000}, std::size_t{7}}) {
        TextScanner merged(kernel, ends);
        merged.Resume(MergedCuts(kernel, ends, text, cuts, block).AsState(ends));
        const ScanState& got = merged.State();
        const std::string where =
            what + ", " + KernelName(kernel) + (ends == LineEnds::CrLf ? ", CR LF" : ", LF too") +
            ", blocks of " + std::to_string(block) + ", cuts" + ShowCuts(cuts);
        ASSERT_EQ(got.counters, expected.counters) << where << "\n got      " << Show(got.counters)
                                                   << "\n expected " << Show(expected.counters);
        ASSERT_EQ(got.segmentPrintable, expected.segmentPrintable) << where;
        ASSERT_EQ(got.previousClass, expected.previousClass) << where;
        if (!text.empty()) {
          ASSERT_EQ(got.previousPrintable, expected.previousPrintable) << where;
        }
        merged.Finish();
        ASSERT_EQ(merged.Counters(), one.Counters()) << where;
      }
    }
  }
}

Bytes BytesOf(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

TEST(SkrivoRanges, RandomTextsCutAtRandomBytes) {
  std::mt19937_64 rng(2026);
  for (Mix mix : AllMixes) {
    for (std::size_t length : {0, 1, 2, 3, 79, 80, 81, 200, 5000, 130000}) {
      for (int round = 0; round < 6; ++round) {
        const Bytes text = RandomText(mix, length, rng());
        std::vector<std::size_t> cuts(rng() % 7);
        for (std::size_t& cut : cuts) cut = length == 0 ? 0 : rng() % (length + 1);
        std::sort(cuts.begin(), cuts.end());
        ExpectCutsLikeOnePass(
            text, cuts,
            "mix " + std::to_string(static_cast<int>(mix)) + ", length " + std::to_string(length));
      }
    }
  }
}

TEST(SkrivoRanges, CutsAtTheHardPlaces) {
  const auto repeat = [](const std::string& s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::size_t> cuts;
  };
  const Case cases[] = {
      {"between CR and LF", "ab\r\ncd\r\n", {3}},
      {"LF at a range's start after a lone CR", "ab\r\rcd\n\ref\n", {3, 4, 6, 7}},
      {"LF at a range's start after a letter", "ab\ncd\r\n", {2}},
      {"inside a run of marks", "Really?!?. Wait...", {6, 7, 8, 15, 16}},
      {"inside a word", "counting words here", {3, 4, 11}},
      {"at the 80th printable byte",
       repeat("x", 100) + "\r\n" + repeat("y", 80),
       {79, 80, 81, 182}},
      {"80th printable byte before the LF", repeat("x", 80) + "\r\n" + repeat("z", 20), {80, 81}},
      {"ranges without any CR LF",
       repeat("word ", 100) + "\r\n" + repeat("more ", 60),
       {50, 200, 400, 520}},
      {"one text line across three ranges",
       repeat("a", 90) + "\r\n" + repeat("b", 170) + "\r\n",
       {40, 120, 200, 250}},
      {"a CR LF across three ranges", "ab\r\ncd", {3, 3}},
      {"a CR LF and empty ranges", "ab\r\ncd", {0, 3, 3, 3, 6, 6}},
      {"wraps in the last line", repeat("q", 160), {80, 81, 159}},
      {"control byte after the 80th at the end", repeat("q", 80) + "\t", {80}},
      {"every byte its own range", "a.b?\r\nc!\n\rd", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
  };
  for (const Case& c : cases) ExpectCutsLikeOnePass(BytesOf(c.text), c.cuts, c.name);
}

TEST(SkrivoRanges, MergeIsAssociativeWithTheEmptySummaryAsUnit) {
  for (LineEnds ends : BothEnds) {
    const Bytes text = RandomText(Mix::Dense, 3000, 11);
    // Pieces of every kind: with and without line ends, one byte, empty.
    const std::size_t bounds[] = {0, 1, 1, 150, 151, 900, 2999, 3000};
    std::vector<RangeSummary> parts;
    for (std::size_t i = 0; i + 1 < std::size(bounds); ++i) {
      parts.push_back(SummaryOf(ScanKernel::Plain, ends, text, bounds[i], bounds[i + 1], 60000));
    }
    const RangeSummary unit;
    for (const RangeSummary& a : parts) {
      EXPECT_EQ(Merge(unit, a), a);
      EXPECT_EQ(Merge(a, unit), a);
      for (const RangeSummary& b : parts) {
        for (const RangeSummary& c : parts) {
          EXPECT_EQ(Merge(Merge(a, b), c), Merge(a, Merge(b, c)));
        }
      }
    }
  }
}

}  // namespace
}  // namespace kvar::skrivo
