// Path splitting over the system's rule of where a directory part ends.
#include <cstring>

#include "rename-system.h"
#include "rename.h"

namespace kvar {

// Measures and copies parts of a path, leaving it to the system's half to say what separates
// names; the path itself is never changed.
std::size_t TrimmedLength(const char* path) {
  std::size_t length = std::strlen(path);
  while (length > 1 && IsPathSeparator(path[length - 1])) --length;
  return length;
}

std::size_t SplitPath(const char* path, std::size_t pathLength, char* out, std::size_t capacity) {
  const std::size_t length = DirectoryPartLength(path, pathLength);
  if (capacity == 0) return length;
  // Equal is refused too, because the NUL needs a byte: a part of 4 characters takes a capacity of
  // 5.
  if (length >= capacity) {
    out[0] = '\0';
    return length;
  }
  std::memcpy(out, path, length);
  out[length] = '\0';
  return length;
}

std::size_t SplitPath(const char* path, char* out, std::size_t capacity) {
  return SplitPath(path, std::strlen(path), out, capacity);
}

}  // namespace kvar
