#include "rename-system.h"
#include "rename.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2, RENAME_NOREPLACE
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kvar {

const DosError ErrNameTooLong = SystemErrorBase + ENAMETOOLONG;
namespace {

RenameRefusal Refusal = RenameRefusal::None;

int RenameNoReplace(const char* oldName, const char* newName) {
  if (Refusal != RenameRefusal::None) {
    errno = EINVAL;
    return -1;
  }
  return renameat2(AT_FDCWD, oldName, AT_FDCWD, newName, RENAME_NOREPLACE);
}

int HardLink(const char* oldName, const char* newName) {
  if (Refusal == RenameRefusal::NoReplaceAndHardLinks) {
    errno = EPERM;
    return -1;
  }
  // No AT_SYMLINK_FOLLOW: a symbolic link gets a second name itself, its target none.
  return linkat(AT_FDCWD, oldName, AT_FDCWD, newName, 0);
}

// How a file system (or an old kernel) says that it does not know the flag.
bool FlagRefused(int err) {
  return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP;
}

// How a file system says that it keeps no hard links (vfat, for one, says EPERM).
bool HardLinksRefused(int err) {
  return err == EPERM || err == EOPNOTSUPP || err == ENOSYS;
}

// ENOENT does not say what is missing: the old name itself, or a directory of either path.
DosError Missing(const char* oldName) {
  struct stat st {};
  if (lstat(oldName, &st) == 0) return ErrPathNotFound;  // so a directory of the new name
  if (errno != ENOENT) return DosErrorFromErrno(errno);
  char directory[PathCapacity];
  const std::size_t length = SplitPath(oldName, directory, sizeof directory);
  if (length == 0) return ErrFileNotFound;  // the working directory holds it
  if (length >= sizeof directory) return ErrNameTooLong;
  if (stat(directory, &st) != 0 || !S_ISDIR(st.st_mode)) return ErrPathNotFound;
  return ErrFileNotFound;
}

DosError Failed(int err, const char* oldName) {
  if (err == ENOENT) return Missing(oldName);
  return DosErrorFromErrno(err);
}

// A second name, then the old one dropped: link never replaces an existing entry.
DosError RenameByLink(const char* oldName, const char* newName) {
  if (HardLink(oldName, newName) != 0) {
    const int err = errno;
    if (HardLinksRefused(err)) return ErrNoSafeRename;
    return Failed(err, oldName);
  }
  if (unlink(oldName) != 0) {
    const int err = errno;
    // The new name is the link made just now; dropping it leaves everything as it was.
    unlink(newName);
    return Failed(err, oldName);
  }
  return ErrNone;
}

// Directories have no second names, so the check and the rename are two steps; only an
// empty directory made in between could be replaced by the rename.
DosError RenameDirectory(const char* oldName, const char* newName) {
  struct stat st {};
  if (lstat(newName, &st) == 0) return ErrFileExists;
  if (errno != ENOENT) return Failed(errno, oldName);
  if (rename(oldName, newName) != 0) return Failed(errno, oldName);
  return ErrNone;
}

}  // namespace

DosError RenameEntry(const char* oldName, const char* newName) {
  if (RenameNoReplace(oldName, newName) == 0) return ErrNone;
  const int err = errno;
  if (!FlagRefused(err)) return Failed(err, oldName);
  // EINVAL also means a directory moved below itself: the plain rename then says so again.
  struct stat st {};
  if (lstat(oldName, &st) != 0) return Failed(errno, oldName);
  if (S_ISDIR(st.st_mode)) return RenameDirectory(oldName, newName);
  return RenameByLink(oldName, newName);
}

std::size_t DirectoryPartLength(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? 0 : static_cast<std::size_t>(slash - path) + 1;
}

void SetRenameRefusalForTest(RenameRefusal refusal) {
  Refusal = refusal;
}

}  // namespace kvar
