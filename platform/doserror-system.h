// What the shared error texts (doserror.cpp) ask of the system's half. Not for the programs.
#pragma once

#include "doserror.h"

namespace kvar {

// The system's own text for a code that is none of the platform's own; never null.
const char* SystemErrorText(DosError code);

}  // namespace kvar
