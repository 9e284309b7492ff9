#include <sys/stat.h>

#include <cerrno>
#include <ctime>

#include "filetime.h"

namespace kvar {
namespace {

constexpr std::uint16_t MinPackedYear = 1980;
constexpr std::uint16_t MaxPackedYear = 1980 + 127;

// localtime_r need not consult TZ by itself; mktime does. Read it once before the first use.
void ReadTimeZoneOnce() {
  static bool read = false;
  if (!read) {
    tzset();
    read = true;
  }
}

bool SameFields(const std::tm& a, const std::tm& b) {
  return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
         a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

// The instant of the local time `wanted` with the daylight-saving flag `isDst` (-1: let the
// library choose). False when the library had to move the time to make it exist.
bool LocalInstant(const std::tm& wanted, int isDst, std::time_t& instant) {
  std::tm probe = wanted;
  probe.tm_isdst = isDst;
  const std::time_t t = std::mktime(&probe);
  // mktime normalises a time that does not exist; -1 is also a real instant, so only the
  // fields tell whether it succeeded.
  if (!SameFields(probe, wanted)) return false;
  if (isDst >= 0 && probe.tm_isdst != isDst) return false;
  instant = t;
  return true;
}

}  // namespace

bool PackDateTime(const DateTimeFields& f, std::uint32_t& packed) {
  if (f.year < MinPackedYear || f.year > MaxPackedYear || f.month < 1 || f.month > 12 ||
      f.day < 1 || f.day > 31 || f.hour > 23 || f.minute > 59 || f.second > 59) {
    return false;
  }
  const std::uint32_t date = static_cast<std::uint32_t>(f.year - MinPackedYear) << 9 |
                             static_cast<std::uint32_t>(f.month) << 5 | f.day;
  const std::uint32_t time = static_cast<std::uint32_t>(f.hour) << 11 |
                             static_cast<std::uint32_t>(f.minute) << 5 | f.second / 2u;
  packed = date << 16 | time;
  return true;
}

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

DosError GetFileDateTime(const DosFile& file, FileStampTime& stamp) {
  ReadTimeZoneOnce();
  struct stat st {};
  if (fstat(file.handle, &st) != 0) return DosErrorFromErrno(errno);
  std::tm local{};
  if (localtime_r(&st.st_mtim.tv_sec, &local) == nullptr) return ErrTimeOutOfRange;
  const long long year = static_cast<long long>(local.tm_year) + 1900;
  if (year < 0 || year > 0xFFFF) return ErrTimeOutOfRange;
  stamp.fields.year = static_cast<std::uint16_t>(year);
  stamp.fields.month = static_cast<std::uint16_t>(local.tm_mon + 1);
  stamp.fields.day = static_cast<std::uint16_t>(local.tm_mday);
  stamp.fields.hour = static_cast<std::uint16_t>(local.tm_hour);
  stamp.fields.minute = static_cast<std::uint16_t>(local.tm_min);
  stamp.fields.second = static_cast<std::uint16_t>(local.tm_sec);
  stamp.nanoseconds = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
  stamp.daylightSaving = local.tm_isdst > 0;
  return ErrNone;
}

DosError SetFileDateTime(const DosFile& file, const FileStampTime& stamp) {
  ReadTimeZoneOnce();
  if (stamp.nanoseconds > 999999999u) return ErrTimeOutOfRange;
  std::tm wanted{};
  wanted.tm_year = static_cast<int>(stamp.fields.year) - 1900;
  wanted.tm_mon = static_cast<int>(stamp.fields.month) - 1;
  wanted.tm_mday = stamp.fields.day;
  wanted.tm_hour = stamp.fields.hour;
  wanted.tm_min = stamp.fields.minute;
  wanted.tm_sec = stamp.fields.second;
  // The file's own flag first, so that a time in the repeated hour keeps its occurrence;
  // then the other; then the library's choice for zones whose flag follows other rules.
  const int preferred = stamp.daylightSaving ? 1 : 0;
  std::time_t instant = 0;
  if (!LocalInstant(wanted, preferred, instant) && !LocalInstant(wanted, 1 - preferred, instant) &&
      !LocalInstant(wanted, -1, instant)) {
    return ErrNonexistentTime;
  }
  struct timespec times[2] = {};
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // the access time stays as it is
  times[1].tv_sec = instant;
  times[1].tv_nsec = static_cast<long>(stamp.nanoseconds);
  if (futimens(file.handle, times) != 0) return DosErrorFromErrno(errno);
  return ErrNone;
}

const char* FileTimeErrorText(DosError code) {
  switch (code) {
    case ErrNonexistentTime:
      return "No such local time (skipped by a daylight saving time change)";
    case ErrTimeOutOfRange:
      return "Date or time out of range";
    default:
      return DosErrorText(code);
  }
}

}  // namespace kvar
