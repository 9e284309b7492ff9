// File date and time: the modification time, read and written in local time, and its
// DOS packing.
#pragma once

#include <cstdint>

#include "doserror.h"
#include "files.h"

namespace kvar {

struct DateTimeFields {
  std::uint16_t year = 0;
  std::uint16_t month = 0;
  std::uint16_t day = 0;
  std::uint16_t hour = 0;
  std::uint16_t minute = 0;
  std::uint16_t second = 0;
};

// Packed DOS layout: high word (year-1980)<<9 | month<<5 | day, low word
// hour<<11 | minute<<5 | second/2.
std::uint32_t PackDateTime(const DateTimeFields& fields);
DateTimeFields UnpackDateTime(std::uint32_t packed);

// The modification time of an open file, in local time, with its fraction of a second
// (nanoseconds) kept beside the fields so that parts no caller changes stay exact.
struct FileStampTime {
  DateTimeFields fields;
  std::uint32_t nanoseconds = 0;
};

DosError GetFileDateTime(const DosFile& file, FileStampTime& stamp);

// Sets the modification time; the access time is left as it is. A local time that does not
// exist on that day (skipped by a daylight-saving change) gives ErrNonexistentTime.
DosError SetFileDateTime(const DosFile& file, const FileStampTime& stamp);

inline constexpr DosError ErrNonexistentTime = 990;

}  // namespace kvar
