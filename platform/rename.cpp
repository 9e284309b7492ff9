// Path splitting over the system's rule of where a directory part ends.
#include <cstring>

#include "rename-system.h"
#include "rename.h"

namespace kvar {

std::size_t SplitPath(const char* path, char* out, std::size_t capacity) {
  const std::size_t length = DirectoryPartLength(path);
  if (capacity == 0) return length;
  if (length >= capacity) {
    out[0] = '\0';
    return length;
  }
  std::memcpy(out, path, length);
  out[length] = '\0';
  return length;
}

}  // namespace kvar
