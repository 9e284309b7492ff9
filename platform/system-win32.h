// What the Windows sources of the platform share: UTF-8 and UTF-16 names, and the mapping
// of the system's error codes. Included by *-win32.cpp alone.
#pragma once

#include <windows.h>

// windows.h names its wide or narrow function by macro; kvar has a CreateFile of its own.
#undef CreateFile

#include <cstddef>
#include <cstdint>

#include "doserror.h"
#include "files.h"

namespace kvar {

// The longest name the system's wide calls take, its NUL included.
inline constexpr std::size_t WideNameCapacity = 32768;

// UTF-8 to UTF-16, NUL-terminated. False (and `out` empty) when it does not fit.
bool ToWide(const char* text, wchar_t* out, std::size_t capacity);

// UTF-16 to UTF-8, NUL-terminated; `length` -1 for a NUL-terminated text. Returns the bytes
// written, NUL not counted; 0 when it does not fit.
std::size_t ToUtf8(const wchar_t* text, int length, char* out, std::size_t capacity);

// FILETIME counts 100 ns from 1601; DosFile keeps a modification time as seconds and
// nanoseconds of that count.
inline constexpr std::uint64_t TicksPerSecond = 10000000;
inline std::uint64_t Ticks(const FILETIME& t) {
  return static_cast<std::uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime;
}

// A GetLastError code as the platform's code.
DosError DosErrorFromSystem(DWORD code);
inline DosError LastDosError() {
  return DosErrorFromSystem(GetLastError());
}

// An access list that grants `rights` to the user running this process alone, built in the
// caller's buffer (no allocation). Null when the user cannot be found.
struct UserOnlyList {
  alignas(8) unsigned char user[256];
  alignas(8) unsigned char list[256];
};
PACL MakeUserOnlyList(UserOnlyList& storage, DWORD rights);

// OpenExisting for a name already in UTF-16.
DosError OpenExistingWide(DosFile& file, const wchar_t* name, std::uint32_t recordSize,
                          FileAccess access);

// Set by a console control event that is a break (Ctrl-C, Ctrl-Break), so that a wait for
// keys ends at once.
HANDLE BreakEvent();

}  // namespace kvar
