/*
 * Checks how date and time stamps typed as text are read and then laid over a file's existing date
 * and time. FieldNumber turns one field into a number, ReadStamps splits one or two arguments into
 * fields and fills a Stamp, and ApplyStamp copies the given parts into a DateTimeFields. Tables
 * pin the accepted and refused spellings, and two randomised tests compare ReadStamps with the
 * calendar in std::chrono. A Stamp's values are looked at only after ReadStamps has returned true.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "stamp.h"

namespace kvar::kalip {
namespace {

// In a row with ok false the value is a filler and is not compared.
struct FieldCase {
  const char* text;
  bool ok;
  std::int64_t value;
};

// A field may start with spaces, then takes one sign and decimal digits, or '$' and hex digits in
// either case. Anything left over fails the whole field, even a trailing space. An empty field is
// 0, but a lone space, sign or '$' is refused. Decimal stops at 2147483647, while hex goes on to
// $FFFFFFFF, which must come out as 4294967295 and not wrap to -1.
TEST(FieldNumber, ReadsWholeFieldsOnly) {
  const FieldCase cases[] = {
      {"", true, 0},
      {"12", true, 12},
      {"  12", true, 12},
      {"+5", true, 5},
      {"-5", true, -5},
      {"$0A", true, 10},
      {"$1e", true, 30},
      {" $Ff", true, 255},
      {"007", true, 7},
      {"2147483647", true, 2147483647LL},
      {"$FFFFFFFF", true, 4294967295LL},
      {"2147483648", false, 0},
      {"$100000000", false, 0},
      {"99999999999999999999", false, 0},
      {"$", false, 0},
      {"+", false, 0},
      {" ", false, 0},
      {"12 ", false, 0},
      {"1a", false, 0},
      {"- 5", false, 0},
      {"$-5", false, 0},
      {"0x10", false, 0},
      {"\t1", false, 0},
      {"1.5", false, 0},
      {"$G", false, 0},
  };
  for (const FieldCase& c : cases) {
    // Starts at a value no accepted row expects, so a call that returns true without storing its
    // result is caught, even where 0 is right.
    std::int64_t value = -1;
    const std::string text = c.text;
    EXPECT_EQ(FieldNumber(text.data(), text.size(), value), c.ok) << '"' << c.text << '"';
    if (c.ok) {
      EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    }
  }
}

struct StampCase {
  const char* first;
  const char* second;
  bool ok;
  // Expected when ok: -1 for a part that is not given.
  int year, month, day, hour, minute;
};

TEST(ReadStamps, AcceptsWellFormedStampsInEitherOrder) {
  // A '-' marks a date in month-day-year order, a ':' a time. Years 80 to 99 mean 1980 to 1999 and
  // 0 to 79 mean 2000 to 2079; larger ones are taken as written, within 1980 to 2107. Hex works in
  // each field: "12-$18-$7CA" is 12-24-1994.
  const StampCase cases[] = {
      {"12-24-93", "", true, 1993, 12, 24, -1, -1},
      {"17:45", "", true, -1, -1, -1, 17, 45},
      {"12-24-93", "17:45", true, 1993, 12, 24, 17, 45},
      {"17:45", "12-24-93", true, 1993, 12, 24, 17, 45},
      {"1-2-93", "", true, 1993, 1, 2, -1, -1},
      {"01-02-93", "", true, 1993, 1, 2, -1, -1},
      {"$0A:$1E", "", true, -1, -1, -1, 10, 30},
      {"12-05-1994", "", true, 1994, 12, 5, -1, -1},
      {"12-24-00", "", true, 2000, 12, 24, -1, -1},
      {"12-24-79", "", true, 2079, 12, 24, -1, -1},
      {"12-24-80", "", true, 1980, 12, 24, -1, -1},
      {"1-1-1980", "", true, 1980, 1, 1, -1, -1},
      {"12-31-2107", "", true, 2107, 12, 31, -1, -1},
      {"02-29-96", "", true, 1996, 2, 29, -1, -1},
      {"02-29-00", "", true, 2000, 2, 29, -1, -1},
      {" 3- 4- 95", "", true, 1995, 3, 4, -1, -1},
      {"12-24-", "", true, 2000, 12, 24, -1, -1},  // an empty field reads as 0
      {":30", "", true, -1, -1, -1, 0, 30},
      {"10:", "", true, -1, -1, -1, 10, 0},
      {"23:59", "", true, -1, -1, -1, 23, 59},
      {"+7:+0", "", true, -1, -1, -1, 7, 0},
      {"$7:$3B", "12-$18-$7CA", true, 1994, 12, 24, 7, 59},
  };
  for (const StampCase& c : cases) {
    Stamp s;
    ASSERT_TRUE(ReadStamps(c.first, c.second, s)) << c.first << ' ' << c.second;
    // No real year or hour is negative, so the -1 in the table doubles as "this part must not be
    // marked as given".
    EXPECT_EQ(s.dateGiven, c.year >= 0) << c.first;
    EXPECT_EQ(s.timeGiven, c.hour >= 0) << c.first;
    if (s.dateGiven) {
      EXPECT_EQ(s.year, c.year) << c.first;
      EXPECT_EQ(s.month, c.month) << c.first;
      EXPECT_EQ(s.day, c.day) << c.first;
    }
    if (s.timeGiven) {
      EXPECT_EQ(s.hour, c.hour) << c.first;
      EXPECT_EQ(s.minute, c.minute) << c.first;
    }
  }
}

TEST(ReadStamps, RejectsMalformedStamps) {
  // Some rows guard a particular slip: 2100 is no leap year, year 100 is neither short nor in
  // range, and 65537 would pass for month 1 if it were cut to 16 bits before the check. Two dates
  // or two times are refused even when each is valid alone.
  const char* const pairs[][2] = {
      {"02-29-97", ""},       {"2-29-2100", ""},
      {"4-31-93", ""},        {"13-01-94", ""},
      {"0-1-94", ""},         {"1-0-94", ""},
      {"16-01-94", ""},       {"1-1-100", ""},
      {"1-1-1979", ""},       {"1-1-2108", ""},
      {"1-1--5", ""},         {"12-24", ""},
      {"12-24-9-3", ""},      {"-5:30", ""},
      {"12-24-93x", ""},      {"24:00", ""},
      {"10:60", ""},          {"10:30:15", ""},
      {"-1:00", ""},          {"10 :05", ""},
      {"1993", ""},           {"", ""},
      {"12-24-93", "1-1-94"}, {"10:00", "11:00"},
      {"12-24-93", "1993"},   {"12-24-93", "17:45x"},
      {"17:45", "12-24"},     {"$:1", ""},
      {"12-$1G-93", ""},      {"65537-1-93", ""},
  };
  for (const auto& p : pairs) {
    Stamp s;
    EXPECT_FALSE(ReadStamps(p[0], p[1], s)) << '"' << p[0] << "\" \"" << p[1] << '"';
  }
}

// Both pairs fail, by different routes: "10:-5" is read as a time whose minute is -5, "1-2:3-93"
// as a date whose day field is "2:3".
TEST(ReadStamps, ADateWithBothSeparatorsCountsAsTheMissingKind) {
  Stamp s;
  // "-" is looked at first: the second stamp is a time only because the date is given.
  EXPECT_FALSE(ReadStamps("12-24-93", "10:-5", s));
  EXPECT_FALSE(ReadStamps("10:30", "1-2:3-93", s));  // a date whose day is not a number
}

TEST(ApplyStamp, ReplacesOnlyTheGivenPartsAndKeepsSeconds) {
  Stamp s;
  ASSERT_TRUE(ReadStamps("17:45", "", s));
  DateTimeFields f{2021, 6, 15, 8, 9, 7};
  ApplyStamp(s, f);
  EXPECT_EQ(f.year, 2021);
  EXPECT_EQ(f.month, 6);
  EXPECT_EQ(f.day, 15);
  EXPECT_EQ(f.hour, 17);
  EXPECT_EQ(f.minute, 45);
  EXPECT_EQ(f.second, 7);
  ASSERT_TRUE(ReadStamps("12-24-93", "", s));
  ApplyStamp(s, f);
  EXPECT_EQ(f.year, 1993);
  EXPECT_EQ(f.month, 12);
  EXPECT_EQ(f.day, 24);
  // Still the 17 set by the first stamp: applying a date leaves the time alone.
  EXPECT_EQ(f.hour, 17);
  EXPECT_EQ(f.second, 7);
}

// Property: whatever the text, an accepted stamp names a real day of the calendar and a real
// time of day, checked against the standard library's calendar.
TEST(ReadStampsProperty, AcceptedStampsAreRealDatesAndTimes) {
  // A fixed seed makes a failure repeatable with the same standard library; another library's
  // distributions may draw different texts.
  std::mt19937 rng(20261221);
  // Digits fill 31 of the 38 places, so that random text forms a valid stamp often enough. The
  // rest are the separators, prefixes and stray letters.
  const std::string alphabet = "0123456789012345678901234567890-:$ +aF";
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> length(0, 12);
  int accepted = 0;
  for (int i = 0; i < 200000; ++i) {
    std::string text;
    for (int n = length(rng); n > 0; --n) text += alphabet[pick(rng)];
    Stamp s;
    // Refused text proves nothing here; the test only looks for stamps wrongly accepted.
    if (!ReadStamps(text.c_str(), "", s)) continue;
    ++accepted;
    if (s.dateGiven) {
      const std::chrono::year_month_day ymd{std::chrono::year{s.year}, std::chrono::month{s.month},
                                            std::chrono::day{s.day}};
      EXPECT_TRUE(ymd.ok()) << text;
      // The calendar in std::chrono reaches far beyond these years, so ok() alone would not catch
      // one out of range.
      EXPECT_GE(s.year, 1980) << text;
      EXPECT_LE(s.year, 2107) << text;
    } else {
      EXPECT_LT(s.hour, 24) << text;
      EXPECT_LT(s.minute, 60) << text;
    }
  }
  EXPECT_GT(accepted, 1000);  // the alphabet does produce stamps, so the check has teeth
}

// Property: every real date and time, in any of the written forms, reads back exactly.
TEST(ReadStampsProperty, EveryRealDateReadsBackInAnyForm) {
  std::mt19937 rng(4);
  // Days run to 31 for every month, so impossible dates such as 2-30 are drawn on purpose and must
  // be refused.
  std::uniform_int_distribution<int> yearDist(1980, 2107), monthDist(1, 12), dayDist(1, 31),
      hourDist(0, 23), minuteDist(0, 59), form(0, 3);
  // Draws the form anew for every field, so one stamp can mix them: 7 becomes "7", "07", "$7" or "
  // +7".
  auto write = [&](int value) {
    char buffer[32];
    switch (form(rng)) {
      case 0:
        std::snprintf(buffer, sizeof buffer, "%d", value);
        break;
      case 1:
        std::snprintf(buffer, sizeof buffer, "%02d", value);
        break;
      case 2:
        std::snprintf(buffer, sizeof buffer, "$%X", value);
        break;
      default:
        std::snprintf(buffer, sizeof buffer, "  +%d", value);
        break;
    }
    return std::string(buffer);
  };
  for (int i = 0; i < 20000; ++i) {
    const int year = yearDist(rng), month = monthDist(rng), day = dayDist(rng);
    const int hour = hourDist(rng), minute = minuteDist(rng);
    // Only 1980 to 2079 can be shortened: 1985 becomes 85 and 2005 becomes 5. From 2080 on the
    // year is written in full, since 80 would read back as 1980.
    const int yearText = (year >= 1980 && year < 2080 && form(rng) < 2) ? year % 100 : year;
    const std::string date = write(month) + "-" + write(day) + "-" + write(yearText);
    const std::string time = write(hour) + ":" + write(minute);
    const bool real = std::chrono::year_month_day{
        std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
        std::chrono::day{static_cast<unsigned>(
            day)}}.ok();
    Stamp s;
    // The time goes first and the date second. The result must equal real, so a refused real date
    // fails the test just as an accepted false one does.
    ASSERT_EQ(ReadStamps(time.c_str(), date.c_str(), s), real) << date << ' ' << time;
    if (!real) continue;
    EXPECT_EQ(s.year, year) << date;
    EXPECT_EQ(s.month, month) << date;
    EXPECT_EQ(s.day, day) << date;
    EXPECT_EQ(s.hour, hour) << time;
    EXPECT_EQ(s.minute, minute) << time;
  }
}

}  // namespace
}  // namespace kvar::kalip
