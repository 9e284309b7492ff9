#include "doserror-posix.h"
#include "replace-system.h"
#include "replace.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "rename.h"
#include "runtime.h"

namespace kvar {
namespace {

constexpr int MaxLinkHops = 40;

// The temporary name of the replace in progress, for removal on a way out by signal.
char ActiveTemp[PathCapacity] = {};
volatile sig_atomic_t ActiveValid = 0;

// The directory of the target, open between the settling and the end so that the naming
// can be flushed.
int DirectoryFd = -1;

bool Copy(char* out, const char* in, std::size_t length) {
  if (length >= PathCapacity) return false;
  std::memcpy(out, in, length);
  out[length] = '\0';
  return true;
}

// `dir` holds PathCapacity bytes; a path that fits there has a directory part that
// fits too.
void DirectoryOf(const char* path, char* dir) {
  if (SplitPath(path, dir, PathCapacity) == 0) Copy(dir, ".", 1);
}

DosError Refused(ReplaceTarget& target, ReplaceRefusal why) {
  target.refusal = why;
  return ErrAccessDenied;
}

// The system's protected-symlink rule, applied whether the system enforces it or not: a
// link that another user planted in a shared sticky directory such as /tmp is not followed.
bool MayFollow(const char* link, const struct stat& linkStat) {
  if (linkStat.st_uid == geteuid()) return true;
  char dir[PathCapacity];
  DirectoryOf(link, dir);
  struct stat d {};
  if (stat(dir, &d) != 0) return false;
  const bool shared = (d.st_mode & S_ISVTX) != 0 && (d.st_mode & S_IWOTH) != 0;
  return !shared || d.st_uid == linkStat.st_uid;
}

// Follows links from `name` into `target.path`; `st` describes the file found. The
// directories on the way are the system's to follow, under its own rules.
DosError Resolve(const char* name, ReplaceTarget& target, struct stat& st) {
  char* const out = target.path;
  if (!Copy(out, name, std::strlen(name))) return DosErrorFromErrno(ENAMETOOLONG);
  for (int hop = 0; hop <= MaxLinkHops; ++hop) {
    if (lstat(out, &st) != 0) {
      if (errno != ENOENT) return DosErrorFromErrno(errno);
      // A link to nothing would create a file wherever its owner pointed it.
      if (hop > 0) return Refused(target, ReplaceRefusal::DanglingLink);
      target.existed = false;
      return ErrNone;
    }
    if (!S_ISLNK(st.st_mode)) {
      target.existed = true;
      return ErrNone;
    }
    if (!MayFollow(out, st)) return Refused(target, ReplaceRefusal::ForeignLink);
    char link[PathCapacity];
    const ssize_t n = readlink(out, link, sizeof link - 1);
    if (n < 0) return DosErrorFromErrno(errno);
    link[n] = '\0';
    if (link[0] == '/') {
      if (!Copy(out, link, static_cast<std::size_t>(n))) return DosErrorFromErrno(ENAMETOOLONG);
      continue;
    }
    // A relative link is read from the directory that holds the link.
    const std::size_t dir = SplitPath(out, nullptr, 0);
    if (dir + static_cast<std::size_t>(n) >= PathCapacity) {
      return DosErrorFromErrno(ENAMETOOLONG);
    }
    std::memcpy(out + dir, link, static_cast<std::size_t>(n) + 1);
  }
  return DosErrorFromErrno(ELOOP);
}

void SelfPath(int fd, char (&self)[48]) {
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
}

// An unnamed file can be given a name later: through /proc, or by a process (root) that
// may link a descriptor itself.
bool CanLinkUnnamed(int fd) {
  char self[48];
  SelfPath(fd, self);
  struct stat st {};
  return lstat(self, &st) == 0 || geteuid() == 0;
}

// Gives the unnamed file `fd` the name `name`; fails when the name exists.
int LinkUnnamed(int fd, const char* name) {
  char self[48];
  SelfPath(fd, self);
  if (linkat(AT_FDCWD, self, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0) return 0;
  const int first = errno;
  if (first == EEXIST) return -1;
  // Without /proc, a process that holds the right to it links the descriptor itself.
  if (linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH) == 0) return 0;
  if (errno == ENOENT) errno = first;
  return -1;
}

// The errors of a file system (or an older kernel) that cannot make a file without a name.
bool NoUnnamedFiles(int err) {
  return err == EOPNOTSUPP || err == EISDIR || err == EINVAL;
}

// Gives the new content a temporary name beside the target, ".<name>.<suffix>.tmp", so that
// the rename stays on one file system: a new file of that name, or a link to the unnamed
// file `unnamedFd`. Only the random suffix changes from one attempt to the next.
DosError NameTemp(ReplaceTarget& target, int unnamedFd) {
  const std::size_t dir = SplitPath(target.path, nullptr, 0);
  const char* base = target.path + dir;
  constexpr std::size_t SuffixLength = 6;
  const std::size_t baseLength = std::strlen(base);
  if (dir + 1 + baseLength + 1 + SuffixLength + 4 >= PathCapacity) {
    return DosErrorFromErrno(ENAMETOOLONG);
  }
  char* p = target.temp;
  std::memcpy(p, target.path, dir);
  p += dir;
  *p++ = '.';
  std::memcpy(p, base, baseLength);
  p += baseLength;
  *p++ = '.';
  char* const suffix = p;
  std::memcpy(suffix + SuffixLength, ".tmp", 5);
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[SuffixLength] = {};
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
      const unsigned long mix =
          static_cast<unsigned long>(getpid()) * 2654435761UL + static_cast<unsigned long>(attempt);
      std::memcpy(random, &mix, sizeof random);
    }
    static constexpr char Alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (std::size_t i = 0; i < SuffixLength; ++i) suffix[i] = Alphabet[random[i] % 36];

    // Signals wait until the name is either ours and known to the cleanup, or not ours: a
    // cleanup must neither miss our file nor remove one of somebody else's.
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    int fd = -1;
    bool made = false;
    if (unnamedFd < 0) {
      fd = open(target.temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      made = fd >= 0;
    } else {
      made = LinkUnnamed(unnamedFd, target.temp) == 0;
    }
    const int failure = errno;
    if (made) {
      std::memcpy(ActiveTemp, target.temp, std::strlen(target.temp) + 1);
      ActiveValid = 1;
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (made) {
      if (unnamedFd < 0) {
        target.file.handle = fd;
        target.file.recordSize = 1;
      }
      return ErrNone;
    }
    if (failure != EEXIST) {
      target.temp[0] = '\0';
      return DosErrorFromErrno(failure);
    }
  }
  target.temp[0] = '\0';
  return ErrFileExists;
}

void RemoveTemp(ReplaceTarget& target) {
  if (DirectoryFd >= 0) close(DirectoryFd);
  DirectoryFd = -1;
  if (target.file.handle >= 0) CloseFile(target.file);
  if (target.temp[0] != '\0') unlink(target.temp);
  target.temp[0] = '\0';
  ActiveValid = 0;
}

DosError Failed(ReplaceTarget& target, int err) {
  RemoveTemp(target);
  return DosErrorFromErrno(err);
}

// The directory that holds `path`, opened so that a rename in it can be flushed; -1 with
// errno set when it cannot be.
int OpenDirectory(const char* path) {
  char dir[PathCapacity];
  DirectoryOf(path, dir);
  return open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The existing target is still the file that was checked, not one put in its place since.
bool StillChecked(const ReplaceTarget& target) {
  struct stat st {};
  return lstat(target.path, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == target.device &&
         st.st_ino == target.inode && st.st_uid == target.owner;
}

// Gives the flushed new content the target's name. On a failure nothing of it is left.
DosError Name(ReplaceTarget& target) {
  if (target.existed && !StillChecked(target)) {
    RemoveTemp(target);
    return Refused(target, ReplaceRefusal::Changed);
  }
  if (target.unnamed && !target.existed) {
    // The name comes into being with the whole content, and never over one that appeared
    // in the meantime.
    if (LinkUnnamed(static_cast<int>(target.file.handle), target.path) != 0) {
      return Failed(target, errno);
    }
    return ErrNone;
  }
  // A link cannot replace a name: the new content gets a temporary one and is renamed over
  // the target.
  if (target.unnamed) {
    const DosError named = NameTemp(target, target.file.handle);
    if (named != ErrNone) {
      RemoveTemp(target);
      return named;
    }
  }
  if (rename(target.temp, target.path) != 0) return Failed(target, errno);
  target.temp[0] = '\0';
  ActiveValid = 0;
  return ErrNone;
}

}  // namespace

DosError ReplaceCheckTarget(ReplaceTarget& target, const char* name) {
  struct stat st {};
  const DosError resolved = Resolve(name, target, st);
  if (resolved != ErrNone) return resolved;
  if (target.existed) {
    // Another user's file, planted where the caller expected none, must not be taken over.
    if (st.st_uid != geteuid()) return Refused(target, ReplaceRefusal::ForeignOwner);
    if (!S_ISREG(st.st_mode))
      return S_ISDIR(st.st_mode) ? ErrAccessDenied : DosErrorFromErrno(EINVAL);
    // A file that may not be written is not replaced either: read-only for root too.
    if ((st.st_mode & S_IWUSR) == 0) return ErrAccessDenied;
    if (faccessat(AT_FDCWD, target.path, W_OK, AT_EACCESS) != 0) return DosErrorFromErrno(errno);
    target.device = st.st_dev;
    target.inode = st.st_ino;
    target.owner = st.st_uid;
    target.group = st.st_gid;
    target.mode = st.st_mode & 07777;
  }
  return ErrNone;
}

DosError ReplaceCreateNew(ReplaceTarget& target) {
  char dir[PathCapacity];
  DirectoryOf(target.path, dir);
  int fd = -1;
  if (ReplaceUnnamedRefused()) {
    errno = EOPNOTSUPP;
  } else {
    fd = open(dir, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  }
  if (fd >= 0 && !CanLinkUnnamed(fd)) {
    close(fd);
    fd = -1;
    errno = EOPNOTSUPP;
  }
  if (fd >= 0) {
    target.file.handle = fd;
    target.file.recordSize = 1;
    target.unnamed = true;
    return ErrNone;
  }
  if (!NoUnnamedFiles(errno)) return DosErrorFromErrno(errno);
  return NameTemp(target, -1);
}

DosError ReplaceSettle(ReplaceTarget& target) {
  const int fd = static_cast<int>(target.file.handle);
  if (target.existed) {
    struct stat mine {};
    if (fstat(fd, &mine) != 0) return DosErrorFromErrno(errno);
    if ((mine.st_uid != target.owner || mine.st_gid != target.group) &&
        fchown(fd, target.owner, target.group) != 0) {
      return DosErrorFromErrno(errno);
    }
    if (fchmod(fd, target.mode) != 0) return DosErrorFromErrno(errno);
  } else if (fchmod(fd, 0600) != 0) {
    return DosErrorFromErrno(errno);
  }
  if (fsync(fd) != 0) return DosErrorFromErrno(errno);
  // A directory that cannot be flushed is found before the target is touched.
  DirectoryFd = OpenDirectory(target.path);
  if (DirectoryFd < 0) return DosErrorFromErrno(errno);
  return ErrNone;
}

DosError ReplaceName(ReplaceTarget& target) {
  return Name(target);
}

DosError ReplaceFinish(ReplaceTarget& target) {
  int err = 0;
  // The content is on disk already; a failed close then only tells of a file system that
  // may not have kept it all.
  if (CloseFile(target.file) != ErrNone) err = EIO;
  // Some file systems cannot flush a directory; the rename is then as durable as they make it.
  if (fsync(DirectoryFd) != 0 && errno != EINVAL && errno != EROFS && err == 0) err = errno;
  close(DirectoryFd);
  DirectoryFd = -1;
  return err == 0 ? ErrNone : DosErrorFromErrno(err);
}

void ReplaceDiscard(ReplaceTarget& target) {
  RemoveTemp(target);
}

void ReplaceCleanup() {
  if (ActiveValid == 0) return;
  ActiveValid = 0;
  unlink(ActiveTemp);
}

DosError SameFile(const char* first, const char* second, bool& same) {
  same = false;
  struct stat a {};
  struct stat b {};
  if (stat(first, &a) != 0) return errno == ENOENT ? ErrNone : DosErrorFromErrno(errno);
  if (stat(second, &b) != 0) return errno == ENOENT ? ErrNone : DosErrorFromErrno(errno);
  same = a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  return ErrNone;
}

}  // namespace kvar
