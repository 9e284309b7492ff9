// The DOS packing of a date and time, the same on every system.
#include "filetime.h"

namespace kvar {
namespace {

// Converts between separate date and time fields and one 32-bit DOS value. Packing checks the
// ranges before it shifts; unpacking only shifts and masks, and refuses nothing.
constexpr std::uint16_t MinPackedYear = 1980;
constexpr std::uint16_t MaxPackedYear = 1980 + 127;

}  // namespace

bool PackDateTime(const DateTimeFields& f, std::uint32_t& packed) {
  // The day is checked against 31 whatever the month, so 31 February packs.
  if (f.year < MinPackedYear || f.year > MaxPackedYear || f.month < 1 || f.month > 12 ||
      f.day < 1 || f.day > 31 || f.hour > 23 || f.minute > 59 || f.second > 59) {
    return false;
  }
  const std::uint32_t date = static_cast<std::uint32_t>(f.year - MinPackedYear) << 9 |
                             static_cast<std::uint32_t>(f.month) << 5 | f.day;
  // Seconds are halved to fit five bits: 13:45:31 gives 26624 + 1440 + 15 = 28079 and unpacks as
  // 13:45:30.
  const std::uint32_t time = static_cast<std::uint32_t>(f.hour) << 11 |
                             static_cast<std::uint32_t>(f.minute) << 5 | f.second / 2u;
  packed = date << 16 | time;
  return true;
}

// A packed 0 gives month 0 and day 0 of 1980, which is no calendar date.
DateTimeFields UnpackDateTime(std::uint32_t packed) {
  const std::uint32_t date = packed >> 16;
  const std::uint32_t time = packed & 0xFFFFu;
  DateTimeFields f;
  f.year = static_cast<std::uint16_t>(MinPackedYear + (date >> 9));
  f.month = static_cast<std::uint16_t>((date >> 5) & 0x0Fu);
  f.day = static_cast<std::uint16_t>(date & 0x1Fu);
  f.hour = static_cast<std::uint16_t>(time >> 11);
  f.minute = static_cast<std::uint16_t>((time >> 5) & 0x3Fu);
  f.second = static_cast<std::uint16_t>((time & 0x1Fu) * 2u);
  return f;
}

}  // namespace kvar
