// What the shared break handling (runtime.cpp) asks of the system's half. Not for the
// programs: they use runtime.h.
#pragma once

#include "runtime.h"

namespace kvar {

// True once for each break that arrived since the last look.
bool TakePendingBreak();

// The caret and C of a break, on the console.
void ShowBreakCaret();

// Ends the run as a break does when the program installed no handler of its own.
[[noreturn]] void EndByBreak();

// Tells the system's break handling that `handler` is now installed (nullptr: the default).
void BreakHandlerChanged(BreakHandler handler);

}  // namespace kvar
