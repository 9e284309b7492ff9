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
// hour<<11 | minute<<5 | second/2. Packing refuses (returns false, `packed` untouched) a
// field that does not fit its bits or range (year 1980-2107, month 1-12, day 1-31, hour
// 0-23, minute 0-59, second 0-59) instead of letting it carry into its neighbour.
bool PackDateTime(const DateTimeFields& fields, std::uint32_t& packed);
DateTimeFields UnpackDateTime(std::uint32_t packed);

// The modification time of an open file, in local time to the second, with its fraction
// of a second kept beside the fields, so that parts no caller changes stay exact.
struct FileStampTime {
  DateTimeFields fields;
  std::uint32_t nanoseconds = 0;
};

// Reads the modification time: as the open found it while nothing has been written through
// the file, else from the system anew. A time whose local year does not fit the fields gives
// ErrTimeOutOfRange.
DosError GetFileDateTime(const DosFile& file, FileStampTime& stamp);

// Sets the modification time through the open file; the access time is left as it is.
// A local time that does not exist on that day (skipped by a daylight-saving change) gives
// ErrNonexistentTime and changes nothing; a time that occurs twice (the hour repeated when
// daylight-saving time ends) is the earlier of its two instants, whatever the old stamp was,
// so that one command gives every file the same instant. Fields that name no calendar time give
// ErrTimeOutOfRange. A file of another user gives ErrAccessDenied.
DosError SetFileDateTime(DosFile& file, const FileStampTime& stamp);

}  // namespace kvar
