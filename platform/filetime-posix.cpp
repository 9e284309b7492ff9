#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <ctime>

#include "doserror-posix.h"
#include "filetime.h"

namespace kvar {
namespace {

// localtime_r need not consult TZ by itself: read it once before the first use.
void ReadTimeZoneOnce() {
  static bool read = false;
  if (!read) {
    tzset();
    read = true;
  }
}

bool SameFields(const std::tm& local, const DateTimeFields& f) {
  return local.tm_year + 1900 == f.year && local.tm_mon + 1 == f.month && local.tm_mday == f.day &&
         local.tm_hour == f.hour && local.tm_min == f.minute && local.tm_sec == f.second;
}

// The instant of the local time `f`, with the C library's offsets from UTC. The time is
// tried with every offset in force within a day of it; a candidate counts only when the
// library reads it back as the same local time, so a time skipped by a change has none, and
// one repeated by a change has two, of which the earlier wins, for every file alike.
DosError LocalInstant(const DateTimeFields& f, std::time_t& instant) {
  using namespace std::chrono;
  if (f.year > static_cast<int>(year::max())) return ErrTimeOutOfRange;
  const year_month_day date{year{f.year}, month{f.month}, day{f.day}};
  if (!date.ok() || f.hour > 23 || f.minute > 59 || f.second > 60) return ErrTimeOutOfRange;
  // The same fields read as UTC. mktime would do this search too, but it also looks at the
  // zone file on disk at every call when TZ is not set.
  const std::time_t asUtc =
      static_cast<std::time_t>(sys_days{date}.time_since_epoch().count()) * 86400 + f.hour * 3600 +
      f.minute * 60 + f.second;
  bool found = false;
  long tried[3] = {};
  int triedCount = 0;
  for (const std::time_t probe : {asUtc - 86400, asUtc + 86400, asUtc}) {
    std::tm local{};
    if (localtime_r(&probe, &local) == nullptr) continue;
    const long offset = local.tm_gmtoff;
    bool seen = false;
    for (int i = 0; i < triedCount; ++i) seen = seen || tried[i] == offset;
    if (seen) continue;
    tried[triedCount++] = offset;
    const std::time_t candidate = asUtc - offset;
    if (localtime_r(&candidate, &local) == nullptr || !SameFields(local, f)) continue;
    if (!found || candidate < instant) instant = candidate;
    found = true;
  }
  return found ? ErrNone : ErrNonexistentTime;
}

}  // namespace

DosError GetFileDateTime(const DosFile& file, FileStampTime& stamp) {
  ReadTimeZoneOnce();
  std::time_t seconds = file.modifiedSeconds;
  std::uint32_t nanoseconds = file.modifiedNanoseconds;
  if (!file.modifiedKnown) {
    struct stat st {};
    if (fstat(file.handle, &st) != 0) return DosErrorFromErrno(errno);
    seconds = st.st_mtim.tv_sec;
    nanoseconds = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
  }
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return ErrTimeOutOfRange;
  const long long year = static_cast<long long>(local.tm_year) + 1900;
  if (year < 0 || year > 0xFFFF) return ErrTimeOutOfRange;
  stamp.fields.year = static_cast<std::uint16_t>(year);
  stamp.fields.month = static_cast<std::uint16_t>(local.tm_mon + 1);
  stamp.fields.day = static_cast<std::uint16_t>(local.tm_mday);
  stamp.fields.hour = static_cast<std::uint16_t>(local.tm_hour);
  stamp.fields.minute = static_cast<std::uint16_t>(local.tm_min);
  stamp.fields.second = static_cast<std::uint16_t>(local.tm_sec);
  stamp.nanoseconds = nanoseconds;
  return ErrNone;
}

DosError SetFileDateTime(DosFile& file, const FileStampTime& stamp) {
  ReadTimeZoneOnce();
  if (stamp.nanoseconds > 999999999u) return ErrTimeOutOfRange;
  std::time_t instant = 0;
  const DosError err = LocalInstant(stamp.fields, instant);
  if (err != ErrNone) return err;
  struct timespec times[2] = {};
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // the access time stays as it is
  times[1].tv_sec = instant;
  times[1].tv_nsec = static_cast<long>(stamp.nanoseconds);
  // The system may round or clamp the time it stores: read it anew when asked.
  file.modifiedKnown = false;
  if (futimens(file.handle, times) != 0) return DosErrorFromErrno(errno);
  return ErrNone;
}

}  // namespace kvar
