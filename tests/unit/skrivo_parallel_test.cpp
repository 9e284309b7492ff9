// The scan of a file in ranges at once: how many ranges, and the same result as one pass.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "files.h"
#include "parallel.h"
#include "runtime.h"
#include "scan.h"
#include "utf8_scan.h"

namespace kvar::skrivo {
namespace {

TEST(SkrivoParallel, RangeCountByKindSizeAndProcessors) {
  constexpr std::uint64_t MiB = 1u << 20;
  struct Case {
    bool sizeKnown;
    std::uint64_t size;
    int processors;
    int expected;
  };
  const Case cases[] = {
      {false, 0, 8, 1},           // a pipe or device
      {true, 2 * MiB - 1, 8, 1},  // too small to gain
      {true, 2 * MiB, 8, 2},      // the smallest that is cut
      {true, 5 * MiB + 7, 8, 5},  // capped by the size
      {true, 1000 * MiB, 4, 4},   // capped by the processors
      {true, 1000 * MiB, 1, 1},   // one processor: the single pass
      {true, 100000 * MiB, 500, MaxWorkers},
  };
  for (const Case& c : cases) {
    DosFile file;
    file.sizeKnown = c.sizeKnown;
    file.size = c.size;
    EXPECT_EQ(RangeCount(file, c.processors), c.expected)
        << "size " << c.size << ", processors " << c.processors;
  }
}

class RangesOfAFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Text with line ends of both kinds, long lines and runs of marks, and a length that no
    // range count divides evenly.
    std::mt19937 rng(12);
    static const char alphabet[] = "abc XYZ 019 ..!??\r\n\n\r\x82\xe1\t";
    text_.resize(400'003);
    for (unsigned char& b : text_) b = static_cast<unsigned char>(alphabet[rng() % 22]);
    path_ = ::testing::TempDir() + "skrivo_parallel_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
    DosFile out;
    ASSERT_EQ(CreateFile(out, path_.c_str(), 1), ErrNone);
    ASSERT_EQ(WriteBlock(out, text_.data(), static_cast<std::uint32_t>(text_.size())), ErrNone);
    ASSERT_EQ(CloseFile(out), ErrNone);
  }
  void TearDown() override { std::remove(path_.c_str()); }

  std::vector<unsigned char> text_;
  std::string path_;
};

TEST_F(RangesOfAFile, AnyRangeCountGivesTheSinglePass) {
  for (LineEnds ends : {LineEnds::CrLf, LineEnds::CrLfOrLf}) {
    const ScanKernel kernel = ends == LineEnds::CrLf ? BestKernel() : ScanKernel::Plain;
    TextScanner one(kernel, ends);
    one.Feed(text_.data(), text_.size());
    one.Finish();
    for (int ranges : {1, 2, 3, 7, MaxWorkers}) {
      DosFile in;
      ASSERT_EQ(OpenExisting(in, path_.c_str(), 1, FileAccess::ReadOnly), ErrNone);
      TextScanner scanner(kernel, ends);
      std::int64_t bytes = 0;
      EXPECT_EQ(ScanInRanges(in, ranges, scanner, bytes), ErrNone);
      CloseFile(in);
      EXPECT_EQ(bytes, static_cast<std::int64_t>(text_.size())) << ranges << " ranges";
      EXPECT_EQ(scanner.Counters(), one.Counters()) << ranges << " ranges";
    }
  }
}

TEST(SkrivoParallel, ReadFailureInTheRangesIsReturned) {
  // A file whose every read fails: no descriptor behind it.
  DosFile broken;
  broken.sizeKnown = true;
  broken.size = 3u << 20;
  for (int ranges : {1, 3}) {
    TextScanner scanner;
    std::int64_t bytes = -1;
    EXPECT_NE(ScanInRanges(broken, ranges, scanner, bytes), ErrNone) << ranges << " ranges";
    Utf8Scanner utf8;
    EXPECT_NE(ScanUtf8InRanges(broken, ranges, utf8, bytes), ErrNone) << ranges << " ranges";
  }
}

// A temporary file of the given bytes, removed with the object.
class TextFile {
 public:
  TextFile(const std::string& tag, const std::string& text)
      : path_(::testing::TempDir() + "skrivo_utf8_ranges_" + tag + ".txt") {
    DosFile out;
    EXPECT_EQ(CreateFile(out, path_.c_str(), 1), ErrNone);
    EXPECT_EQ(WriteBlock(out, text.data(), static_cast<std::uint32_t>(text.size())), ErrNone);
    EXPECT_EQ(CloseFile(out), ErrNone);
    EXPECT_EQ(OpenExisting(file_, path_.c_str(), 1, FileAccess::ReadOnly), ErrNone);
  }
  ~TextFile() {
    CloseFile(file_);
    std::remove(path_.c_str());
  }
  const DosFile& File() const { return file_; }

 private:
  std::string path_;
  DosFile file_;
};

std::uint64_t RangeStart(const DosFile& file, std::uint64_t from, std::uint64_t limit,
                         LineEnds ends, std::uint32_t capacity) {
  unsigned char buffer[64];
  std::uint64_t start = 12345;
  EXPECT_EQ(FindUtf8RangeStart(file, from, limit, ends, buffer, capacity, start), ErrNone);
  return start;
}

TEST(SkrivoUtf8Ranges, CutsGoToTheNextPlaceAfterALineEnd) {
  constexpr auto CrLf = LineEnds::CrLf;
  constexpr auto Lf = LineEnds::CrLfOrLf;
  struct Case {
    const char* text;
    std::uint64_t from, limit;
    LineEnds ends;
    std::uint64_t start;  // == limit: no place
  };
  const Case cases[] = {
      {"abcdefgh", 1, 8, CrLf, 8},  // no line end at all
      {"abcdefgh", 1, 8, Lf, 8},
      {"ab\ncd\r\nef", 1, 9, CrLf, 7},  // a lone LF ends no line by default
      {"ab\ncd\r\nef", 1, 9, Lf, 3},
      {"ab\r\ncd", 4, 6, CrLf, 4},  // the share starts just after CR LF
      {"ab\r\ncd", 3, 6, CrLf, 4},  // between CR and LF
      {"ab\r\ncd", 5, 6, Lf, 6},    // past the only line end
      {"\ncd", 1, 3, CrLf, 3},      // an LF with nothing before it
      {"\ncd", 1, 3, Lf, 1},
      {"abc\r\n", 1, 5, CrLf, 5},           // the line end that ends the share starts the next
      {"ab\r\n\xd0\x96\n", 5, 7, Lf, 7},    // inside 'Ж', then its LF at the limit
      {"ab\xd0\x96\r\nx", 1, 40, CrLf, 6},  // a limit past the end of a file shrunk since
      {"ab", 1, 40, CrLf, 40},
      {"abc", 0, 3, CrLf, 0},  // the file's first byte
  };
  for (const Case& c : cases) {
    const std::string text = c.text;
    TextFile file("cases", text);
    // Reads of every size from the smallest on, so that the CR LF that a place follows is
    // cut by the end of a read somewhere.
    for (std::uint32_t capacity = 3; capacity <= 12; ++capacity) {
      EXPECT_EQ(RangeStart(file.File(), c.from, c.limit, c.ends, capacity), c.start)
          << "\"" << text << "\" from " << c.from << ", reads of " << capacity;
    }
  }
}

TEST(SkrivoUtf8Ranges, CutsAgreeWithRangeMayStartEverywhere) {
  std::mt19937 rng(7);
  static const char alphabet[] = "\r\n\nab";
  std::string text(300, ' ');
  for (char& ch : text) ch = alphabet[rng() % 5];
  TextFile file("sweep", text);
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (LineEnds ends : {LineEnds::CrLf, LineEnds::CrLfOrLf}) {
    for (std::uint32_t capacity : {3u, 4u, 7u, 64u}) {
      for (std::uint64_t from = 1; from < text.size(); ++from) {
        const std::uint64_t limit = from + 40 < text.size() ? from + 40 : text.size();
        std::uint64_t want = from;
        while (want < limit && !Utf8Scanner::RangeMayStart(bytes, want, ends)) ++want;
        ASSERT_EQ(RangeStart(file.File(), from, limit, ends, capacity), want)
            << "from " << from << ", reads of " << capacity;
      }
    }
  }
}

// UTF-8 text of several scripts and both kinds of line end, with lines long enough to wrap.
std::string MixedText(std::size_t pieces, bool lineEnds) {
  static const char* const words[] = {"\xd1\x81\xd0\xbb\xd0\xbe\xd0\xb2\xd0\xbe",
                                      "\xe6\xbc\xa2\xe5\xad\x97",
                                      "\xf0\x9f\x98\x80",
                                      "e\xcc\x81",
                                      "word",
                                      "42",
                                      "\xe3\x80\x82",
                                      "?!",
                                      " ",
                                      " ",
                                      "\xe2\x82",
                                      "\r\n",
                                      "\n",
                                      "\r"};
  std::mt19937 rng(3);
  std::string text;
  const std::size_t kinds = lineEnds ? 14 : 11;
  for (std::size_t i = 0; i < pieces; ++i) text += words[rng() % kinds];
  return text;
}

TEST(SkrivoUtf8Ranges, AnyRangeCountGivesTheSinglePass) {
  for (bool lineEnds : {true, false}) {
    const std::string text = MixedText(60'000, lineEnds);
    TextFile file(lineEnds ? "mixed" : "one_line", text);
    for (LineEnds ends : {LineEnds::CrLf, LineEnds::CrLfOrLf}) {
      Utf8Scanner one(BestUtf8Path(), ends);
      one.Feed(reinterpret_cast<const unsigned char*>(text.data()), text.size());
      one.Finish();
      for (int ranges : {1, 2, 3, 7, MaxWorkers}) {
        Utf8Scanner scanner(BestUtf8Path(), ends);
        std::int64_t bytes = 0;
        EXPECT_EQ(ScanUtf8InRanges(file.File(), ranges, scanner, bytes), ErrNone);
        EXPECT_EQ(bytes, static_cast<std::int64_t>(text.size())) << ranges << " ranges";
        EXPECT_EQ(scanner.Counters(), one.Counters()) << ranges << " ranges";
        EXPECT_EQ(scanner.Characters(), one.Characters()) << ranges << " ranges";
      }
    }
  }
}

}  // namespace
}  // namespace kvar::skrivo
