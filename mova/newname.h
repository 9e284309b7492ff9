// The new name of a rename: where the old name stands, under the name given.
#pragma once

#include <cstddef>

#include "doserror.h"

namespace kvar::mova {

// The old name's directory part (taken without its trailing slashes) followed by `given` exactly as
// typed (a path in it is kept), into `out` (capacity bytes, NUL included). Nothing is cut:
// ErrNameTooLong when the whole does not fit, as the system would answer for a path that long.
DosError BuildNewName(const char* oldName, const char* given, char* out, std::size_t capacity);

}  // namespace kvar::mova
