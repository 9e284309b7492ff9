// Renaming and path splitting.
#pragma once

#include <cstddef>
#include <cstdint>

#include "doserror.h"
#include "files.h"

namespace kvar {

// A path or one of its names is longer than the system allows (the system's own code, so
// DosErrorText gives the system's reason).
extern const DosError ErrNameTooLong;

// An old name with a trailing slash that is no directory (the system's code, for its reason).
extern const DosError ErrNotADirectory;

// Renames a file, directory or symbolic link (the link itself), never replacing an existing
// entry, an empty directory included. ErrFileNotFound: the old name is missing;
// ErrPathNotFound: a directory of either path is missing or no directory; ErrFileExists: the
// new name exists; ErrNotSameDevice: another file system; ErrAccessDenied: permission denied;
// ErrNoSafeRename: see above; any other failure: SystemErrorBase + errno. A missing old
// name is reported as missing also when the new name is on another file system. Trailing
// slashes on the old name name a directory: they are dropped, and an old name that is no
// directory then fails with ErrNotADirectory.
//
// Where the file system refuses the atomic no-replace rename, a file is linked under the new
// name and then unlinked under the old one, which cannot replace either. For a directory the
// new name is first made as an empty directory (which fails when anything holds that name),
// and the old one is renamed over it; when that fails, the placeholder is removed again
// while it is empty.
DosError RenameEntry(const char* oldName, const char* newName);

// The length of `path` without its trailing slashes; a path of slashes alone keeps one.
std::size_t TrimmedLength(const char* path);

// The directory part of `path`: everything through its last '/', "" when it has none. No
// length limit: like snprintf, it returns the full length, and copies the part into `out`
// (capacity bytes, NUL included) only when it fits; otherwise `out` is left empty. With
// capacity 0 it gives the length alone and `out` may be null.
std::size_t SplitPath(const char* path, char* out, std::size_t capacity);
// The same for the first `pathLength` bytes of `path`.
std::size_t SplitPath(const char* path, std::size_t pathLength, char* out, std::size_t capacity);

// Test hook: makes RenameEntry act as on a file system that refuses the no-replace flag,
// and hard links as well, so that its fallbacks can be tested anywhere.
enum class RenameRefusal : std::uint8_t {
  None,                   // the system's own answers
  NoReplace,              // the no-replace flag is refused
  NoReplaceAndHardLinks,  // the flag and hard links are refused
};
void SetRenameRefusalForTest(RenameRefusal refusal);

// Test hooks of the directory fallback: a call right after the placeholder is made (where
// another process could act), and an errno that the rename over it fails with (0: none).
struct RenameTestHooks {
  void (*afterPlaceholder)() = nullptr;
  int failOverPlaceholder = 0;
};
void SetRenameHooksForTest(const RenameTestHooks& hooks);

}  // namespace kvar
