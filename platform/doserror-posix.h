// The mapping of errno onto the platform's codes, which the POSIX sources share. Included
// by *-posix.cpp and the tests of POSIX rules alone.
#pragma once

#include "doserror.h"

namespace kvar {

// Maps an errno value onto the codes of doserror.h; any other becomes SystemErrorBase + it.
DosError DosErrorFromErrno(int err);

}  // namespace kvar
