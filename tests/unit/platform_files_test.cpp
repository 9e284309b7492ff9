// File reads by position and work on several threads, as every system has them.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <string>

#include "files.h"
#include "runtime.h"

namespace kvar {
namespace {

namespace fs = std::filesystem;

// Reads by position leave the file's own position alone and come up short only at the end.
TEST(ReadBlockAt, ReadsAnywhereWithoutMovingThePosition) {
  const fs::path dir =
      fs::temp_directory_path() / ("kvar-files-" + std::to_string(std::random_device{}()));
  // create_directory returns false when the name already exists, so the test does not go on to
  // use, and later remove, a directory it did not make.
  ASSERT_TRUE(fs::create_directory(dir));
  const std::string name = (dir / "ten").string();
  DosFile file;
  ASSERT_EQ(CreateFile(file, name.c_str(), 1), ErrNone);
  ASSERT_EQ(WriteBlock(file, "0123456789", 10), ErrNone);
  ASSERT_EQ(CloseFile(file), ErrNone);
  ASSERT_EQ(OpenExisting(file, name.c_str(), 1, FileAccess::ReadOnly), ErrNone);
  struct Case {
    std::uint64_t at;
    std::uint32_t count;
    std::string expected;
  };
  // With a record size of 1, positions and counts are bytes. Asking for 5 at 8 gives the last 2;
  // at or past the end the result is 0 bytes and still no error.
  const Case cases[] = {{0, 3, "012"}, {7, 3, "789"}, {8, 5, "89"}, {10, 4, ""}, {99, 1, ""}};
  for (const Case& c : cases) {
    char buffer[16] = {};
    // Starts wrong on purpose: the call must set it, to 0 as well.
    std::uint32_t got = 99;
    EXPECT_EQ(ReadBlockAt(file, c.at, buffer, c.count, got), ErrNone);
    EXPECT_EQ(std::string(buffer, got), c.expected) << "at " << c.at;
  }
  char buffer[4] = {};
  std::uint32_t got = 0;
  EXPECT_EQ(ReadBlock(file, buffer, 4, got), ErrNone);
  EXPECT_EQ(std::string(buffer, got), "0123");
  EXPECT_EQ(CloseFile(file), ErrNone);
  fs::remove_all(dir);
}

TEST(RunTogether, EveryWorkRunsOnce) {
  EXPECT_GE(ProcessorCount(), 1);
  for (int count : {1, 2, 7, MaxWorkers}) {
    // Fresh zeros for every count. Each work adds to its own slot, so a skipped, repeated or
    // surplus index shows. The counts are read right after RunTogether, which therefore must not
    // return before all works are done.
    std::atomic<int> runs[MaxWorkers] = {};
    RunTogether(
        count, [](int index, void* context) { ++static_cast<std::atomic<int>*>(context)[index]; },
        runs);
    for (int i = 0; i < MaxWorkers; ++i) EXPECT_EQ(runs[i].load(), i < count ? 1 : 0) << count;
  }
}

}  // namespace
}  // namespace kvar
