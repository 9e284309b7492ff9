// The steps of a replace that the shared sequence (replace.cpp) asks of the system's half.
// Not for the programs: they use replace.h. A step that fails has left nothing of the new
// content behind unless it says otherwise.
#pragma once

#include "replace.h"

namespace kvar {

// Finds the file that `name` stands for (links followed) and checks that it may be
// replaced; fills target.path, existed and what identifies an existing target.
DosError ReplaceCheckTarget(ReplaceTarget& target, const char* name);

// Starts the new content beside the target, open for writing in target.file.
DosError ReplaceCreateNew(ReplaceTarget& target);

// Gives the new content the target's owner and access (a new target: the running user's
// alone) and flushes it to disk. On a failure the new content is still there: the caller
// drops it.
DosError ReplaceSettle(ReplaceTarget& target);

// Gives the settled new content the target's name.
DosError ReplaceName(ReplaceTarget& target);

// After the naming: closes the new file and makes the naming durable.
DosError ReplaceFinish(ReplaceTarget& target);

// Drops the new content, closed and without a name; harmless when there is none.
void ReplaceDiscard(ReplaceTarget& target);

// Test hook: new content is not to be made as a file without a name.
bool ReplaceUnnamedRefused();

}  // namespace kvar
