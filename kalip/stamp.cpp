/*
 * Reads the date and time arguments into a Stamp and lays its parts over a file's fields.
 * ReadStamps clears the Stamp, chooses ParseDate or ParseTime for each text by the separator in
 * it, and uses the two given flags to refuse a second date or a second time. Both parsers cut the
 * text at its separators, read the pieces with FieldNumber and check the ranges before they store.
 * ApplyStamp then copies just the parts whose flag is set.
 */
#include "stamp.h"

#include <cstring>

namespace kvar::kalip {
namespace {

constexpr std::int64_t DecimalLimit = 2147483648LL;  // values stay below 2^31
constexpr std::int64_t HexLimit = 4294967296LL;      // values fit 32 bits

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool InRange(std::int64_t value, std::int64_t low, std::int64_t high) {
  return value >= low && value <= high;
}

// The year as a field gives it: two digits stand for 1980-2079, four name the year.
bool CalendarYear(std::int64_t value, std::uint16_t& year) {
  // 79 gives 2079 and 80 gives 1980; 100-1979, negative values and those above 2107 are refused.
  if (InRange(value, 0, 79)) {
    year = static_cast<std::uint16_t>(2000 + value);
  } else if (InRange(value, 80, 99)) {
    year = static_cast<std::uint16_t>(1900 + value);
  } else if (InRange(value, 1980, 2107)) {
    year = static_cast<std::uint16_t>(value);
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool FieldNumber(const char* text, std::size_t length, std::int64_t& value) {
  value = 0;
  // An empty field counts as 0, so ":30" is 00:30 and "3-5-" is 5 March 2000, while an empty month
  // or day fails its range.
  if (length == 0) return true;
  std::size_t i = 0;
  while (i < length && text[i] == ' ') ++i;
  bool negative = false;
  if (i < length && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const bool hex = i < length && text[i] == '$';
  if (hex) ++i;
  const int base = hex ? 16 : 10;
  const std::int64_t limit = hex ? HexLimit : DecimalLimit;
  if (i == length) return false;  // a sign or "$" without digits, or blanks alone
  std::int64_t number = 0;
  for (; i < length; ++i) {
    const int digit = HexDigit(text[i]);
    // HexDigit takes letters in either base, so the base test is what refuses "1F" without a "$".
    if (digit < 0 || digit >= base) return false;
    number = number * base + digit;
    // Tested after each digit, so the number stays small enough that the next multiplication
    // cannot overflow 64 bits, however long the field.
    if (number >= limit) return false;
  }
  value = negative ? -number : number;
  return true;
}

int DaysInMonth(int year, int month) {
  static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2000 and 2024 have 29 days in February, 2100 has 28.
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return days[month - 1];
}

bool ParseDate(const char* text, Stamp& stamp) {
  const char* firstDash = std::strchr(text, '-');
  if (firstDash == nullptr) return false;
  const char* dayText = firstDash + 1;
  const char* secondDash = std::strchr(dayText, '-');
  if (secondDash == nullptr) return false;
  const char* yearText = secondDash + 1;
  std::int64_t month = 0;
  std::int64_t day = 0;
  std::int64_t yearValue = 0;
  if (!FieldNumber(text, static_cast<std::size_t>(firstDash - text), month) ||
      !FieldNumber(dayText, static_cast<std::size_t>(secondDash - dayText), day) ||
      !FieldNumber(yearText, std::strlen(yearText), yearValue)) {
    return false;
  }
  std::uint16_t year = 0;
  // The month is checked before DaysInMonth runs, since that indexes a table of 12 with month - 1.
  if (!CalendarYear(yearValue, year) || !InRange(month, 1, 12) ||
      !InRange(day, 1, DaysInMonth(year, static_cast<int>(month)))) {
    return false;
  }
  stamp.year = year;
  stamp.month = static_cast<std::uint16_t>(month);
  stamp.day = static_cast<std::uint16_t>(day);
  stamp.dateGiven = true;
  return true;
}

bool ParseTime(const char* text, Stamp& stamp) {
  const char* colon = std::strchr(text, ':');
  if (colon == nullptr) return false;
  std::int64_t hour = 0;
  std::int64_t minute = 0;
  if (!FieldNumber(text, static_cast<std::size_t>(colon - text), hour) ||
      !FieldNumber(colon + 1, std::strlen(colon + 1), minute) || !InRange(hour, 0, 23) ||
      !InRange(minute, 0, 59)) {
    return false;
  }
  stamp.hour = static_cast<std::uint16_t>(hour);
  stamp.minute = static_cast<std::uint16_t>(minute);
  stamp.timeGiven = true;
  return true;
}

bool ReadStamps(const char* first, const char* second, Stamp& stamp) {
  stamp = Stamp{};
  // "-" is looked for before ":", so a text with both is a date while no date is given.
  if (std::strchr(first, '-') != nullptr) {
    if (!ParseDate(first, stamp)) return false;
  } else if (std::strchr(first, ':') != nullptr) {
    if (!ParseTime(first, stamp)) return false;
  } else {
    return false;
  }
  if (second[0] == '\0') return true;
  // A second text that fails leaves the first one's part in `stamp`, which therefore counts only
  // when the result is true.
  if (std::strchr(second, '-') != nullptr && !stamp.dateGiven) return ParseDate(second, stamp);
  if (std::strchr(second, ':') != nullptr && !stamp.timeGiven) return ParseTime(second, stamp);
  return false;
}

void ApplyStamp(const Stamp& stamp, DateTimeFields& fields) {
  if (stamp.dateGiven) {
    fields.year = stamp.year;
    fields.month = stamp.month;
    fields.day = stamp.day;
  }
  if (stamp.timeGiven) {
    fields.hour = stamp.hour;
    fields.minute = stamp.minute;
  }
}

}  // namespace kvar::kalip
