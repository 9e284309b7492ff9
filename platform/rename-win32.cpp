#include <cwchar>

#include "rename-system.h"
#include "rename.h"
#include "system-win32.h"

namespace kvar {

const DosError ErrNameTooLong = ERROR_FILENAME_EXCED_RANGE;
const DosError ErrNotADirectory = ERROR_DIRECTORY;

bool IsPathSeparator(char c) {
  return c == '\\' || c == '/';
}

std::size_t DirectoryPartLength(const char* path, std::size_t pathLength) {
  std::size_t length = 0;
  // A drive's colon ends a directory part of its own ("C:name" is in C:'s current folder).
  if (pathLength >= 2 &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
      path[1] == ':') {
    length = 2;
  }
  for (std::size_t i = 0; i < pathLength; ++i) {
    if (IsPathSeparator(path[i])) length = i + 1;
  }
  return length;
}

DosError RenameEntry(const char* oldName, const char* newName) {
  static wchar_t oldWide[WideNameCapacity];
  static wchar_t newWide[WideNameCapacity];
  if (!ToWide(oldName, oldWide, WideNameCapacity) || !ToWide(newName, newWide, WideNameCapacity)) {
    return ErrNameTooLong;
  }
  // A trailing separator names the folder itself, as tab completion writes it; the
  // separators go, and a name that is no folder fails as on POSIX.
  std::size_t length = wcslen(oldWide);
  if (length > 1 && (oldWide[length - 1] == L'\\' || oldWide[length - 1] == L'/')) {
    while (length > 1 && (oldWide[length - 1] == L'\\' || oldWide[length - 1] == L'/')) {
      oldWide[--length] = L'\0';
    }
    const DWORD attributes = GetFileAttributesW(oldWide);
    if (attributes == INVALID_FILE_ATTRIBUTES) return LastDosError();
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ErrNotADirectory;
  }
  // Neither replacing nor copying: an existing new name is refused and another drive is 17.
  if (MoveFileExW(oldWide, newWide, 0)) return ErrNone;
  return LastDosError();
}

void SetRenameRefusalForTest(RenameRefusal) {
  // The system's rename refuses to replace by itself: there is no fallback to test.
}

}  // namespace kvar
