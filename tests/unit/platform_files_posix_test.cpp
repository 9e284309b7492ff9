#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "files.h"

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

}  // namespace
}  // namespace kvar
