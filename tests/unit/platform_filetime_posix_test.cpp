/*
 * Checks reading and setting the modification time of an open file as local time, with stat as the
 * independent witness. Each test picks a time zone, gives the file known times, opens it, and then
 * goes through GetFileDateTime and SetFileDateTime. The zone is process-wide state, set through TZ
 * and tzset, so the fixture saves it and puts it back. Most of the effort goes into the hours that
 * a clock change skips or repeats.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "filetime.h"

namespace kvar {
namespace {

// A temporary file with a known modification and access time, in a time zone of the test's
// choice.
class FileTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/kvar-filetime-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    path_ = dir_ + "/file";
    const int fd = open(path_.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
    const char* tz = std::getenv("TZ");
    hadTz_ = tz != nullptr;
    // The text is copied because a later setenv may invalidate what getenv returned. The separate
    // flag keeps an unset TZ apart from an empty one, which are different settings.
    if (hadTz_) oldTz_ = tz;
  }
  void TearDown() override {
    // Also reached after a test that has closed file_ itself, so the result is not checked.
    CloseFile(file_);
    unlink(path_.c_str());
    rmdir(dir_.c_str());
    if (hadTz_) {
      setenv("TZ", oldTz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  static void UseZone(const char* tz) {
    setenv("TZ", tz, 1);
    // The C library need not notice a changed TZ by itself; tzset makes it read the variable
    // again.
    tzset();
  }
  void SetTimes(std::time_t atime, long ansec, std::time_t mtime, long mnsec) {
    // utimensat expects the access time first and the modification time second.
    const struct timespec times[2] = {{atime, ansec}, {mtime, mnsec}};
    ASSERT_EQ(utimensat(AT_FDCWD, path_.c_str(), times, 0), 0);
  }
  struct stat Stat() {
    struct stat st {};
    EXPECT_EQ(stat(path_.c_str(), &st), 0);
    return st;
  }
  // Opened with records of 128 bytes, so a count of 1 in WriteBlock means 128 bytes.
  void Open() { ASSERT_EQ(OpenExisting(file_, path_.c_str(), 128), ErrNone); }

  std::string dir_, path_, oldTz_;
  bool hadTz_ = false;
  DosFile file_;
};

TEST_F(FileTimeTest, ReadsLocalTimeWithItsFraction) {
  UseZone("UTC");
  SetTimes(1000, 0, 1623744547, 123456789);  // 2021-06-15 08:09:07 UTC
  Open();
  FileStampTime t;
  ASSERT_EQ(GetFileDateTime(file_, t), ErrNone);
  EXPECT_EQ(t.fields.year, 2021);
  EXPECT_EQ(t.fields.month, 6);
  EXPECT_EQ(t.fields.day, 15);
  EXPECT_EQ(t.fields.hour, 8);
  EXPECT_EQ(t.fields.minute, 9);
  EXPECT_EQ(t.fields.second, 7);
  EXPECT_EQ(t.nanoseconds, 123456789u);

  // The zone changes while the file stays open: the same instant must be converted again at the
  // next read and not come from fields worked out earlier.
  UseZone("Europe/Berlin");
  ASSERT_EQ(GetFileDateTime(file_, t), ErrNone);
  EXPECT_EQ(t.fields.hour, 10);  // summer time, two hours ahead
}

// The open's look at the file gives its time; a write through the file moves it, and the
// next read must see the new time, not the one the open found.
TEST_F(FileTimeTest, AWriteThroughTheFileIsSeenByTheNextRead) {
  UseZone("UTC");
  SetTimes(1000, 0, 1623744547, 123456789);
  Open();
  FileStampTime t;
  ASSERT_EQ(GetFileDateTime(file_, t), ErrNone);
  EXPECT_EQ(t.fields.year, 2021);
  const char record[128] = {};
  ASSERT_EQ(WriteBlock(file_, record, 1), ErrNone);
  ASSERT_EQ(GetFileDateTime(file_, t), ErrNone);
  const struct stat st = Stat();
  // The zone is UTC here, so gmtime_r gives the local time. The expected value comes from stat
  // because the moment of the write is not known beforehand.
  std::tm local{};
  gmtime_r(&st.st_mtim.tv_sec, &local);
  EXPECT_EQ(t.fields.year, local.tm_year + 1900);
  EXPECT_EQ(t.fields.second, local.tm_sec);
  EXPECT_EQ(t.nanoseconds, static_cast<std::uint32_t>(st.st_mtim.tv_nsec));
}

TEST_F(FileTimeTest, SetsModificationTimeOnlyAndKeepsTheFraction) {
  UseZone("Europe/Berlin");
  SetTimes(1000, 555, 1623744547, 123456789);
  Open();
  FileStampTime t;
  ASSERT_EQ(GetFileDateTime(file_, t), ErrNone);
  // Second 7 and the nanoseconds stay as they were read; only the date, hour and minute are new.
  t.fields = {1993, 12, 24, 17, 45, t.fields.second};
  ASSERT_EQ(SetFileDateTime(file_, t), ErrNone);
  const struct stat st = Stat();
  // 1993-12-24 17:45:07 CET is 16:45:07 UTC.
  EXPECT_EQ(st.st_mtim.tv_sec, 756751507);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
  // The odd access time of 1000 s and 555 ns would show any change made along with the
  // modification time.
  EXPECT_EQ(st.st_atim.tv_sec, 1000);
  EXPECT_EQ(st.st_atim.tv_nsec, 555);
}

TEST_F(FileTimeTest, ReportsALocalTimeSkippedBySpringChange) {
  UseZone("Europe/Berlin");
  SetTimes(1000, 0, 1711886400, 42);  // 2024-03-31 14:00 CEST
  Open();
  FileStampTime t;
  ASSERT_EQ(GetFileDateTime(file_, t), ErrNone);
  // On that day Berlin's clocks jump from 02:00 to 03:00, so 02:30 never happens. It must be
  // reported and not moved to a neighbouring time, and the file must keep its old time.
  t.fields.hour = 2;
  t.fields.minute = 30;
  EXPECT_EQ(SetFileDateTime(file_, t), ErrNonexistentTime);
  EXPECT_EQ(Stat().st_mtim.tv_sec, 1711886400);
  t.fields.hour = 3;  // the first minutes after the change exist
  ASSERT_EQ(SetFileDateTime(file_, t), ErrNone);
  // The minute is still 30 from above: 03:30 CEST is 01:30 UTC, or 1711848600.
  EXPECT_EQ(Stat().st_mtim.tv_sec, 1711848600 + static_cast<int>(t.fields.second));
}

TEST_F(FileTimeTest, ARepeatedLocalTimeIsItsEarlierInstant) {
  struct {
    const char* zone;
    DateTimeFields fields;
    std::time_t earlier;
  } const cases[] = {
      {"Europe/Berlin", {2024, 10, 27, 2, 30, 0}, 1729989000},      // CEST, not CET
      {"America/New_York", {2024, 11, 3, 1, 30, 0}, 1730611800},    // EDT, not EST
      {"Australia/Lord_Howe", {2024, 4, 7, 1, 45, 0}, 1712414700},  // a 30-minute change
  };
  Open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    UseZone(c.zone);
    FileStampTime t;
    t.fields = c.fields;
    ASSERT_EQ(SetFileDateTime(file_, t), ErrNone);
    EXPECT_EQ(Stat().st_mtim.tv_sec, c.earlier);
  }
}

TEST_F(FileTimeTest, EveryTimeOfAYearRoundTripsInBothZones) {
  for (const char* zone : {"UTC", "Europe/Berlin"}) {
    UseZone(zone);
    Open();
    // Every 97 minutes through a year with both changes; skipped times are reported only
    // where the zone has them.
    for (std::time_t s = 1704067200; s < 1735689600; s += 97 * 60 + 13) {
      // The fields come from a real instant, so they always name an existing local time and
      // setting them must succeed.
      std::tm local{};
      localtime_r(&s, &local);
      FileStampTime t;
      t.fields = {static_cast<std::uint16_t>(local.tm_year + 1900),
                  static_cast<std::uint16_t>(local.tm_mon + 1),
                  static_cast<std::uint16_t>(local.tm_mday),
                  static_cast<std::uint16_t>(local.tm_hour),
                  static_cast<std::uint16_t>(local.tm_min),
                  static_cast<std::uint16_t>(local.tm_sec)};
      t.nanoseconds = 7;
      // The second pass through a repeated hour lands on the first.
      const std::time_t hourBefore = s - 3600;
      std::tm before{};
      localtime_r(&hourBefore, &before);
      // If the clock showed the same hour one hour earlier, s lies in the second pass. At 01:30
      // UTC on 27 October 2024 Berlin shows 02:30, as it did at 00:30 UTC, and the earlier instant
      // is expected.
      const bool repeated = before.tm_hour == local.tm_hour && before.tm_mday == local.tm_mday;
      ASSERT_EQ(SetFileDateTime(file_, t), ErrNone) << zone << ' ' << s;
      ASSERT_EQ(Stat().st_mtim.tv_sec, repeated ? hourBefore : s) << zone;
      FileStampTime back;
      ASSERT_EQ(GetFileDateTime(file_, back), ErrNone);
      ASSERT_EQ(back.fields.hour, t.fields.hour);
      ASSERT_EQ(back.nanoseconds, 7u);
    }
    // Closed so that Open in the next zone starts with an unused file_.
    CloseFile(file_);
  }
}

TEST_F(FileTimeTest, FieldsThatNameNoTimeAreRefused) {
  UseZone("UTC");
  SetTimes(1000, 0, 1623744547, 0);
  Open();
  // A day, a month, an hour and a year out of range. They must be refused and not carried over the
  // way mktime would, which turns 29 February 2021 into 1 March.
  const DateTimeFields bad[] = {{2021, 2, 29, 0, 0, 0},
                                {2021, 13, 1, 0, 0, 0},
                                {2021, 1, 1, 24, 0, 0},
                                {40000, 1, 1, 0, 0, 0}};
  for (const DateTimeFields& f : bad) {
    FileStampTime t;
    t.fields = f;
    EXPECT_EQ(SetFileDateTime(file_, t), ErrTimeOutOfRange) << f.year << '-' << f.month;
  }
  // One look after the loop is enough: had any of the four calls set a time, it would show here.
  EXPECT_EQ(Stat().st_mtim.tv_sec, 1623744547);
}

TEST(ErrorText, NamesTheTimeCodes) {
  // Only the one word is required, which leaves the rest of the message free to change.
  EXPECT_NE(std::string(DosErrorText(ErrNonexistentTime)).find("daylight"), std::string::npos);
  EXPECT_STREQ(DosErrorText(ErrAccessDenied), "Access denied");
}

}  // namespace
}  // namespace kvar
