// Replacing a file whole: the new content goes to a file beside the target that has no
// name yet (or, where the file system cannot make one, a temporary name), is flushed to
// disk and only then takes the target's name, so that the target is at every moment either
// the old file or the new one, and a run killed half-way leaves no stray copy behind.
#pragma once

#include <cstddef>
#include <cstdint>

#include "doserror.h"
#include "files.h"

namespace kvar {

// Why a target was refused before anything was written (BeginReplace gave ErrAccessDenied),
// or why the commit found it was no longer the file that was checked.
enum class ReplaceRefusal : std::uint8_t {
  None,
  ForeignOwner,  // the existing target belongs to another user
  ForeignLink,   // a symbolic link that the running user may not follow (see BeginReplace)
  DanglingLink,  // a symbolic link to a name that does not exist
  Changed,       // the target was swapped for another file after it was checked
};

struct ReplaceTarget {
  DosFile file;                  // the new content, open for writing
  char path[PathCapacity] = {};  // the file replaced, symbolic links followed
  char temp[PathCapacity] = {};  // a temporary name in use; empty when there is none
  bool existed = false;          // the target existed: its owner and mode are kept
  bool unnamed = false;          // the new content has no name until the commit
  bool replaced = false;         // the new file has the target's name: a failure after
                                 // it no longer leaves the old file
  ReplaceRefusal refusal = ReplaceRefusal::None;
  // The existing target as checked.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::uint32_t mode = 0;
};

// Follows symbolic links from `name` to the file they name and starts the new content in
// its directory (mode 0600, never through a link, never over an existing name). Nothing is
// written for another user: an existing target must belong to the running user, and a link
// is followed only as the system's protected-symlink rule allows it to that user (the link
// is the user's own, or its directory is not both sticky and writable by others, or the
// link's owner owns that directory); a link to nothing is refused. Such refusals give
// ErrAccessDenied with `refusal` set. An existing target must be a regular file that may be
// written (owner-write bit set).
DosError BeginReplace(ReplaceTarget& target, const char* name);

DosError ReplaceWrite(ReplaceTarget& target, const void* bytes, std::uint32_t count);

// Gives the new file the owner, group and mode of an existing target (0600 for a new one),
// flushes it, gives it the target's name and flushes the directory. On a failure before the
// naming nothing is left of the new file and the target is as it was; a failure to flush
// after it leaves `replaced` set.
DosError CommitReplace(ReplaceTarget& target);

// Drops the new content; the target is left as it was.
void AbortReplace(ReplaceTarget& target);

// Removes the temporary name of a replace still in progress. Async-signal-safe: a run that
// ends by a signal or halts calls it.
void ReplaceCleanup();

// True in `same` when both names lead to one file (same device and inode), links followed.
// A name that does not exist is no file: `same` is false.
DosError SameFile(const char* first, const char* second, bool& same);

// Test hook: the next replace fails at `step` with `err`; ErrNone clears the fault. Unnamed
// instead makes every replace from now on act as on a file system that refuses files
// without a name (ErrNone: as the system has it), so that the temporary name is used. None
// clears both.
enum class ReplaceStep : std::uint8_t { None, Unnamed, Create, Write, Sync, Rename, SyncDirectory };
void FailReplaceStepForTest(ReplaceStep step, DosError err);

}  // namespace kvar
