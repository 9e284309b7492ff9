// File services: open, create, block read and write, size, close.
#pragma once

#include <cstddef>
#include <cstdint>

#include "doserror.h"

namespace kvar {

// The longest path the platform takes, its NUL included; a longer one fails with
// ErrNameTooLong.
inline constexpr std::size_t PathCapacity = 4096;

enum class FileAccess : std::uint8_t {
  ReadWrite,  // the default; a read-only file (owner-write bit clear) is refused, also for root
  ReadOnly,
  ReadRegular,  // reading, regular files only: anything else is refused without waiting on it
};

// One open file. Sizes and counts are in records of `recordSize` bytes.
struct DosFile {
  std::intptr_t handle = -1;  // the system's own, opaque here; -1 when closed
  std::uint32_t recordSize = 1;
  // A regular file with a size above 0, read up to that size; anything else (a pipe, a
  // device, a file of /proc that reports 0) is read until a read delivers nothing.
  bool sizeKnown = false;
  bool endSeen = false;        // a read delivered nothing
  std::uint64_t position = 0;  // bytes read or written so far
  std::uint64_t size = 0;      // bytes, when sizeKnown, as at the open
  // The modification time as the open found it, so that reading it costs no call; no longer
  // known once the file has been written, stamped or closed through this handle.
  bool modifiedKnown = false;
  std::int64_t modifiedSeconds = 0;
  std::uint32_t modifiedNanoseconds = 0;
};

// Opens an existing regular file (or a device or pipe, with ReadOnly). A directory gives
// ErrAccessDenied, as on DOS; so does anything but a regular file with ReadWrite or
// ReadRegular, without waiting on it.
DosError OpenExisting(DosFile& file, const char* name, std::uint32_t recordSize,
                      FileAccess access = FileAccess::ReadWrite);

// Creates a file with the normal attribute, or empties an existing one.
DosError CreateFile(DosFile& file, const char* name, std::uint32_t recordSize);

// Reads up to `count` records into `buffer`; `recordsRead` is the number of whole records
// delivered. Pipes and devices are read until `count` records arrive or their input ends,
// so a short count means the end. Interrupted reads are resumed.
DosError ReadBlock(DosFile& file, void* buffer, std::uint32_t count, std::uint32_t& recordsRead);

// Reads up to `count` records from record `record` on into `buffer`, without moving the
// file's position; fewer arrive only at the end of the file. Threads may read one file at
// once this way, each at its own place.
DosError ReadBlockAt(const DosFile& file, std::uint64_t record, void* buffer, std::uint32_t count,
                     std::uint32_t& recordsRead);

// Writes `count` records; a write that delivers fewer bytes gives ErrShortWrite.
DosError WriteBlock(DosFile& file, const void* buffer, std::uint32_t count);

// The size in records, read from the system now.
DosError FileSizeOf(const DosFile& file, std::uint64_t& records);

// True once the position has reached the size known at the open, or a read delivered
// nothing. A pipe is at its end only after a read found nothing more.
bool AtEnd(const DosFile& file);

DosError CloseFile(DosFile& file);

}  // namespace kvar
