// File times on Windows: the local time set is the one read back, to the 100 nanoseconds
// the system keeps, and a write through the file is seen by the next read.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "files.h"
#include "filetime.h"

namespace kvar {
namespace {

namespace fs = std::filesystem;

class FileTimeWin32 : public testing::Test {
 protected:
  void SetUp() override {
    // The random number keeps runs that overlap in separate folders. create_directory returns
    // false for a folder that is already there, so a clash stops the test.
    dir_ = fs::temp_directory_path() / ("kvar-time-" + std::to_string(std::random_device{}()));
    ASSERT_TRUE(fs::create_directory(dir_));
    const std::string name = (dir_ / "a.txt").string();
    ASSERT_EQ(CreateFile(file_, name.c_str(), 1), ErrNone);
  }
  void TearDown() override {
    // An open file can keep Windows from deleting it, so the close comes before remove_all.
    CloseFile(file_);
    fs::remove_all(dir_);
  }

  fs::path dir_;
  DosFile file_;
};

// Mid-January and mid-July at noon exist once in every zone's rule.
TEST_F(FileTimeWin32, SetLocalTimeIsReadBackToTheHundredNanoseconds) {
  // The last case is a leap day one second before midnight with the largest fraction, so rounding
  // up instead of cutting would carry into the next day.
  const FileStampTime cases[] = {{{2001, 1, 15, 12, 34, 56}, 123456789},
                                 {{1999, 7, 15, 12, 0, 1}, 0},
                                 {{2020, 2, 29, 23, 59, 59}, 999999999}};
  for (const FileStampTime& set : cases) {
    ASSERT_EQ(SetFileDateTime(file_, set), ErrNone);
    FileStampTime read;
    ASSERT_EQ(GetFileDateTime(file_, read), ErrNone);
    EXPECT_EQ(read.fields.year, set.fields.year);
    EXPECT_EQ(read.fields.month, set.fields.month);
    EXPECT_EQ(read.fields.day, set.fields.day);
    EXPECT_EQ(read.fields.hour, set.fields.hour);
    EXPECT_EQ(read.fields.minute, set.fields.minute);
    EXPECT_EQ(read.fields.second, set.fields.second);
    // Integer division cuts to whole 100 nanosecond steps: 123456789 is read back as 123456700,
    // and 999999999 as 999999900.
    EXPECT_EQ(read.nanoseconds, set.nanoseconds / 100 * 100);
  }
}

TEST_F(FileTimeWin32, AWriteThroughTheFileIsSeenByTheNextRead) {
  ASSERT_EQ(SetFileDateTime(file_, {{2001, 1, 15, 12, 0, 0}, 0}), ErrNone);
  // Closing and opening again shows that the time set stays with the file and not just with the
  // handle.
  ASSERT_EQ(CloseFile(file_), ErrNone);
  ASSERT_EQ(OpenExisting(file_, (dir_ / "a.txt").string().c_str(), 1), ErrNone);
  FileStampTime t;
  ASSERT_EQ(GetFileDateTime(file_, t), ErrNone);
  EXPECT_EQ(t.fields.year, 2001);
  // The file stays open between the write and the next read, so the new time must show without a
  // close.
  ASSERT_EQ(WriteBlock(file_, "x", 1), ErrNone);
  ASSERT_EQ(GetFileDateTime(file_, t), ErrNone);
  EXPECT_GT(t.fields.year, 2001);
}

TEST_F(FileTimeWin32, FieldsThatNameNoTimeAreRefused) {
  // In turn: a leap day in a common year, hour 24, month 13, and a year before 1601, where Windows
  // file times begin.
  const DateTimeFields bad[] = {{2021, 2, 29, 12, 0, 0},
                                {2021, 1, 1, 24, 0, 0},
                                {2021, 13, 1, 0, 0, 0},
                                {1600, 1, 1, 0, 0, 0}};
  for (const DateTimeFields& f : bad) {
    EXPECT_EQ(SetFileDateTime(file_, {f, 0}), ErrTimeOutOfRange) << f.year << '-' << f.month;
  }
  // A billion nanoseconds is a whole second, one more than the largest fraction, 999999999.
  EXPECT_EQ(SetFileDateTime(file_, {{2021, 1, 1, 0, 0, 0}, 1000000000}), ErrTimeOutOfRange);
}

}  // namespace
}  // namespace kvar
