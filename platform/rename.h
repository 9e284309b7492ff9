// Renaming and path splitting.
#pragma once

#include <cstddef>

#include "doserror.h"

namespace kvar {

// Renames a file, directory or symbolic link (the link itself), never replacing an existing
// entry. ErrFileNotFound: the old name is missing; ErrPathNotFound: a directory of either
// path is missing; ErrFileExists: the new name exists; ErrNotSameDevice: another file
// system; ErrAccessDenied: permission denied.
DosError RenameEntry(const char* oldName, const char* newName);

// The directory part of `path`, through its last '/', into `out` (capacity bytes with the
// NUL); empty when there is none. Returns its length, or 0 when it does not fit.
std::size_t SplitPath(const char* path, char* out, std::size_t capacity);

}  // namespace kvar
