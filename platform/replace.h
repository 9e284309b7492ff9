// Replacing a file whole: the new content goes to a temporary file beside the target,
// is flushed to disk and then renamed over it, so that the target is at every moment
// either the old file or the new one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "doserror.h"
#include "files.h"

namespace kvar {

struct ReplaceTarget {
  DosFile file;                  // the temporary file, open for writing
  char path[PathCapacity] = {};  // the file replaced, symbolic links followed
  char temp[PathCapacity] = {};  // the temporary file; empty when there is none
  bool existed = false;          // the target existed: its owner and mode are kept
  bool replaced = false;         // renamed over the target: a failure after it no
                                 // longer leaves the old file
};

// Follows symbolic links from `target` to the file they name and creates the temporary
// file in its directory (mode 0600, never through a link, never an existing name). An
// existing target must be a regular file that may be written (owner-write bit set).
DosError BeginReplace(ReplaceTarget& target, const char* name);

DosError ReplaceWrite(ReplaceTarget& target, const void* bytes, std::uint32_t count);

// Gives the temporary file the owner, group and mode of an existing target (0600 for a
// new one), flushes it, renames it over the target and flushes the directory. On a
// failure before the rename the temporary file is removed and the target is as it was;
// a failure to flush the directory after it leaves `replaced` set.
DosError CommitReplace(ReplaceTarget& target);

// Closes and removes the temporary file; the target is left as it was.
void AbortReplace(ReplaceTarget& target);

// Removes the temporary file of a replace still in progress. Async-signal-safe: a run
// that ends by a signal or halts calls it.
void ReplaceCleanup();

// True in `same` when both names lead to one file (same device and inode), links followed.
// A name that does not exist is no file: `same` is false.
DosError SameFile(const char* first, const char* second, bool& same);

// Test hook: the next replace fails at `step` with the system error `err` (0 clears it).
enum class ReplaceStep : std::uint8_t { None, Create, Write, Sync, Rename, SyncDirectory };
void FailReplaceStepForTest(ReplaceStep step, int err);

}  // namespace kvar
