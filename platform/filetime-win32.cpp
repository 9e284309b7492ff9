#include <chrono>

#include "filetime.h"
#include "system-win32.h"

namespace kvar {
namespace {

FILETIME FromTicks(std::uint64_t ticks) {
  return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

// Local time of the UTC instant `ticks` by the time-zone rule of that date.
bool ToLocal(std::uint64_t ticks, SYSTEMTIME& local) {
  const FILETIME utcTime = FromTicks(ticks);
  SYSTEMTIME utc{};
  return FileTimeToSystemTime(&utcTime, &utc) &&
         SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
}

bool SameFields(const SYSTEMTIME& t, const DateTimeFields& f) {
  return t.wYear == f.year && t.wMonth == f.month && t.wDay == f.day && t.wHour == f.hour &&
         t.wMinute == f.minute && t.wSecond == f.second;
}

}  // namespace

DosError GetFileDateTime(const DosFile& file, FileStampTime& stamp) {
  std::uint64_t ticks = static_cast<std::uint64_t>(file.modifiedSeconds) * TicksPerSecond +
                        file.modifiedNanoseconds / 100u;
  if (!file.modifiedKnown) {
    FILETIME written{};
    if (!GetFileTime(reinterpret_cast<HANDLE>(file.handle), nullptr, nullptr, &written)) {
      return LastDosError();
    }
    ticks = Ticks(written);
  }
  SYSTEMTIME local{};
  if (!ToLocal(ticks - ticks % TicksPerSecond, local)) return ErrTimeOutOfRange;
  stamp.fields.year = local.wYear;
  stamp.fields.month = local.wMonth;
  stamp.fields.day = local.wDay;
  stamp.fields.hour = local.wHour;
  stamp.fields.minute = local.wMinute;
  stamp.fields.second = local.wSecond;
  stamp.nanoseconds = static_cast<std::uint32_t>(ticks % TicksPerSecond) * 100u;
  return ErrNone;
}

DosError SetFileDateTime(DosFile& file, const FileStampTime& stamp) {
  using namespace std::chrono;
  const DateTimeFields& f = stamp.fields;
  if (stamp.nanoseconds > 999999999u) return ErrTimeOutOfRange;
  const year_month_day date{year{f.year}, month{f.month}, day{f.day}};
  if (f.year < 1601 || f.year > 30827 || !date.ok() || f.hour > 23 || f.minute > 59 ||
      f.second > 59) {
    return ErrTimeOutOfRange;
  }
  SYSTEMTIME local{};
  local.wYear = f.year;
  local.wMonth = f.month;
  local.wDay = f.day;
  local.wHour = f.hour;
  local.wMinute = f.minute;
  local.wSecond = f.second;
  SYSTEMTIME utc{};
  FILETIME first{};
  if (!TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) ||
      !SystemTimeToFileTime(&utc, &first)) {
    return ErrTimeOutOfRange;
  }
  // The system picks one instant for every local time; those a daylight change either side
  // are tried too (30 minutes, an hour or two in the zones there are), and a candidate counts
  // only when it reads back as the same local time. A skipped time has none; a repeated one
  // two, of which the earlier wins, for every file alike.
  const std::uint64_t base = Ticks(first);
  const std::uint64_t half = 1800 * TicksPerSecond;
  bool found = false;
  std::uint64_t chosen = 0;
  for (const std::uint64_t candidate : {base, base - half, base + half, base - 2 * half,
                                        base + 2 * half, base - 4 * half, base + 4 * half}) {
    SYSTEMTIME back{};
    if (!ToLocal(candidate, back) || !SameFields(back, f)) continue;
    if (!found || candidate < chosen) chosen = candidate;
    found = true;
  }
  if (!found) return ErrNonexistentTime;
  const FILETIME written = FromTicks(chosen + stamp.nanoseconds / 100u);
  // The system may round the time it stores: read it anew when asked.
  file.modifiedKnown = false;
  // No access time: it stays as it is.
  if (!SetFileTime(reinterpret_cast<HANDLE>(file.handle), nullptr, nullptr, &written)) {
    return LastDosError();
  }
  return ErrNone;
}

}  // namespace kvar
