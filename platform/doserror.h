// Error codes of the platform layer. Every operation that can fail returns one;
// nothing is left pending and nothing is printed here.
#pragma once

#include <cstdint>

namespace kvar {

using DosError = std::uint16_t;

// The DOS codes the programs know.
inline constexpr DosError ErrNone = 0;
inline constexpr DosError ErrFileNotFound = 2;  // the entry is missing in an existing directory
inline constexpr DosError ErrPathNotFound =
    3;                                         // a directory of the path is missing or no directory
inline constexpr DosError ErrTooManyOpen = 4;  // no free handle
// Permission, the read-only attribute, or a directory opened as a file. A read-only file
// system is not among them: it keeps the system's code, since its remedy differs.
inline constexpr DosError ErrAccessDenied = 5;
inline constexpr DosError ErrNotSameDevice = 17;
inline constexpr DosError ErrNoMoreFiles = 18;
inline constexpr DosError ErrFileExists = 80;   // the new name of a create or rename exists
inline constexpr DosError ErrShortWrite = 101;  // a write delivered fewer bytes than asked

// Codes of this platform with no DOS counterpart.
// The file system refuses both the no-replace rename and hard links, so a file cannot be
// renamed there without the risk of replacing another; nothing was changed.
inline constexpr DosError ErrNoSafeRename = 900;
// A local time that does not exist on that day (skipped by a daylight-saving change).
inline constexpr DosError ErrNonexistentTime = 990;
// Date and time fields that name no calendar time.
inline constexpr DosError ErrTimeOutOfRange = 991;

// SystemErrorBase + the system's own code (errno on POSIX; Windows' codes are DOS's and
// pass as they are). Their text is the system's own reason for the failure.
inline constexpr DosError SystemErrorBase = 1000;

// A short English reason for a code ("No such file or directory"), never null.
const char* DosErrorText(DosError code);

}  // namespace kvar
