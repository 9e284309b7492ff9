// What the shared path splitting (rename.cpp) asks of the system's half. Not for the programs.
#pragma once

#include <cstddef>

namespace kvar {

// The length of the directory part of the first `pathLength` bytes of `path`, through the
// separator that ends it; 0 when it has none.
std::size_t DirectoryPartLength(const char* path, std::size_t pathLength);

// A character that ends a directory name in a path.
bool IsPathSeparator(char c);

}  // namespace kvar
