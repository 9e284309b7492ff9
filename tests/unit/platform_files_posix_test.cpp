#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "files.h"
#include "runtime.h"

namespace kvar {
namespace {

// A name checked as a regular file may be a pipe or a device by the time it is opened: the
// write open refuses it, without waiting for a peer.
TEST(OpenExisting, WriteOpenTakesRegularFilesOnly) {
  char dir[] = "/tmp/kvar-files-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string pipe = std::string(dir) + "/pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  DosFile file;
  EXPECT_EQ(OpenExisting(file, pipe.c_str(), 128), ErrAccessDenied);
  EXPECT_EQ(OpenExisting(file, "/dev/null", 128), ErrAccessDenied);
  EXPECT_EQ(OpenExisting(file, dir, 128), ErrAccessDenied);
  EXPECT_EQ(file.handle, -1);
  // Reading a device stays possible.
  ASSERT_EQ(OpenExisting(file, "/dev/null", 1, FileAccess::ReadOnly), ErrNone);
  EXPECT_EQ(CloseFile(file), ErrNone);
  unlink(pipe.c_str());
  rmdir(dir);
}

// Reads by position leave the file's own position alone and come up short only at the end.
TEST(ReadBlockAt, ReadsAnywhereWithoutMovingThePosition) {
  char dir[] = "/tmp/kvar-files-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string name = std::string(dir) + "/ten";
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
  const Case cases[] = {{0, 3, "012"}, {7, 3, "789"}, {8, 5, "89"}, {10, 4, ""}, {99, 1, ""}};
  for (const Case& c : cases) {
    char buffer[16] = {};
    std::uint32_t got = 99;
    EXPECT_EQ(ReadBlockAt(file, c.at, buffer, c.count, got), ErrNone);
    EXPECT_EQ(std::string(buffer, got), c.expected) << "at " << c.at;
  }
  char buffer[4] = {};
  std::uint32_t got = 0;
  EXPECT_EQ(ReadBlock(file, buffer, 4, got), ErrNone);
  EXPECT_EQ(std::string(buffer, got), "0123");
  EXPECT_EQ(CloseFile(file), ErrNone);
  unlink(name.c_str());
  rmdir(dir);
}

TEST(RunTogether, EveryWorkRunsOnce) {
  EXPECT_GE(ProcessorCount(), 1);
  for (int count : {1, 2, 7, MaxWorkers}) {
    std::atomic<int> runs[MaxWorkers] = {};
    RunTogether(
        count, [](int index, void* context) { ++static_cast<std::atomic<int>*>(context)[index]; },
        runs);
    for (int i = 0; i < MaxWorkers; ++i) EXPECT_EQ(runs[i].load(), i < count ? 1 : 0) << count;
  }
}

}  // namespace
}  // namespace kvar
