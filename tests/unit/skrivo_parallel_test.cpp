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
  }
}

}  // namespace
}  // namespace kvar::skrivo
