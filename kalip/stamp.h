// The date and time arguments: "MM-DD-YY" and "HH:NN", read once and checked whole.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filetime.h"

namespace kvar::kalip {

// What the stamp arguments give. A part that no argument gives is left to each file.
struct Stamp {
  bool dateGiven = false;
  bool timeGiven = false;
  std::uint16_t year = 0;
  std::uint16_t month = 0;
  std::uint16_t day = 0;
  std::uint16_t hour = 0;
  std::uint16_t minute = 0;
};

// One field of a stamp: leading blanks, an optional sign, then decimal digits or "$" and
// hexadecimal digits, with nothing after them. A decimal value stays below 2^31 and a
// hexadecimal one fits 32 bits. An empty field reads as 0. False when the field is not a
// number read whole.
bool FieldNumber(const char* text, std::size_t length, std::int64_t& value);

// A date "month-day-year": true with the date set in `stamp` when it is well formed and names
// a day of the calendar. The year is 0-79 (2000-2079), 80-99 (1980-1999) or 1980-2107.
bool ParseDate(const char* text, Stamp& stamp);

// A time "hour:minute", hour 0-23 and minute 0-59.
bool ParseTime(const char* text, Stamp& stamp);

// The first and the optional second stamp argument (`second` empty when not given): a
// date, a time, or one of each in either order. A text with "-" is a date, else with ":" a
// time. False when any of them is malformed.
bool ReadStamps(const char* first, const char* second, Stamp& stamp);

// Puts the given parts over a file's own date and time; the seconds stay the file's.
void ApplyStamp(const Stamp& stamp, DateTimeFields& fields);

// Days in `month` (1-12) of `year`, by the Gregorian calendar.
int DaysInMonth(int year, int month);

}  // namespace kvar::kalip
