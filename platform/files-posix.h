// What the POSIX sources of the platform share of the file services. Included by
// *-posix.cpp alone.
#pragma once

#include <cstdint>

#include "files.h"

namespace kvar {

// OpenExisting for a `name` in the directory open as `directoryFd` (the one a search holds):
// the directory's path is not looked up again for each name.
DosError OpenExistingIn(DosFile& file, int directoryFd, const char* name, std::uint32_t recordSize,
                        FileAccess access = FileAccess::ReadWrite);

}  // namespace kvar
