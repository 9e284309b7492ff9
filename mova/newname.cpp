#include "newname.h"

#include <cstring>

#include "rename.h"

namespace kvar::mova {

DosError BuildNewName(const char* oldName, const char* given, char* out, std::size_t capacity) {
  // Trailing slashes name the old directory itself, so they are not its directory part.
  const std::size_t directory = SplitPath(oldName, TrimmedLength(oldName), out, capacity);
  const std::size_t length = std::strlen(given);
  if (directory >= capacity || length >= capacity - directory) {
    if (capacity > 0) out[0] = '\0';
    return ErrNameTooLong;
  }
  std::memcpy(out + directory, given, length + 1);
  return ErrNone;
}

}  // namespace kvar::mova
