#include "replace.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "rename.h"
#include "runtime.h"

namespace kvar {
namespace {

constexpr int MaxLinkHops = 40;

// The temporary file of the replace in progress, for removal on a way out by signal.
char ActiveTemp[PathCapacity] = {};
volatile sig_atomic_t ActiveValid = 0;

ReplaceStep FaultStep = ReplaceStep::None;
int FaultError = 0;

bool Fault(ReplaceStep step, int& err) {
  if (FaultStep != step) return false;
  err = FaultError;
  FaultStep = ReplaceStep::None;
  return true;
}

bool Copy(char* out, const char* in, std::size_t length) {
  if (length >= PathCapacity) return false;
  std::memcpy(out, in, length);
  out[length] = '\0';
  return true;
}

// Follows links from `name` into `out`; `st` and `exists` describe the file found.
DosError Resolve(const char* name, char* out, struct stat& st, bool& exists) {
  if (!Copy(out, name, std::strlen(name))) return DosErrorFromErrno(ENAMETOOLONG);
  for (int hop = 0; hop <= MaxLinkHops; ++hop) {
    if (lstat(out, &st) != 0) {
      if (errno != ENOENT) return DosErrorFromErrno(errno);
      exists = false;
      return ErrNone;
    }
    if (!S_ISLNK(st.st_mode)) {
      exists = true;
      return ErrNone;
    }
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

void RemoveTemp(ReplaceTarget& target) {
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
  if (SplitPath(path, dir, sizeof dir) == 0) Copy(dir, ".", 1);
  return open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

DosError BeginReplace(ReplaceTarget& target, const char* name) {
  target = ReplaceTarget{};
  struct stat st {};
  const DosError resolved = Resolve(name, target.path, st, target.existed);
  if (resolved != ErrNone) return resolved;
  if (target.existed) {
    if (!S_ISREG(st.st_mode))
      return S_ISDIR(st.st_mode) ? ErrAccessDenied : DosErrorFromErrno(EINVAL);
    // A file that may not be written is not replaced either: read-only for root too.
    if ((st.st_mode & S_IWUSR) == 0) return ErrAccessDenied;
    if (faccessat(AT_FDCWD, target.path, W_OK, AT_EACCESS) != 0) return DosErrorFromErrno(errno);
  }

  const std::size_t dir = SplitPath(target.path, nullptr, 0);
  const char* base = target.path + dir;
  int err = 0;
  if (Fault(ReplaceStep::Create, err)) return DosErrorFromErrno(err);
  // ".<name>.<suffix>.tmp" beside the target, so that the rename stays on one file system.
  // Only the suffix changes from one attempt to the next.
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

    const int fd = open(target.temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      target.file.handle = fd;
      target.file.recordSize = 1;
      std::memcpy(ActiveTemp, target.temp, std::strlen(target.temp) + 1);
      ActiveValid = 1;
      return ErrNone;
    }
    const int failure = errno;  // the break check may make calls of its own
    if (failure == EINTR) CheckBreak();
    if (failure != EEXIST && failure != EINTR) {
      target.temp[0] = '\0';
      return DosErrorFromErrno(failure);
    }
  }
  target.temp[0] = '\0';
  return ErrFileExists;
}

DosError ReplaceWrite(ReplaceTarget& target, const void* bytes, std::uint32_t count) {
  int err = 0;
  if (Fault(ReplaceStep::Write, err)) return Failed(target, err);
  const DosError written = WriteBlock(target.file, bytes, count);
  if (written != ErrNone) RemoveTemp(target);
  return written;
}

DosError CommitReplace(ReplaceTarget& target) {
  if (target.file.handle < 0) return ErrAccessDenied;
  const int fd = target.file.handle;
  struct stat old {};
  if (target.existed && stat(target.path, &old) == 0) {
    struct stat mine {};
    if (fstat(fd, &mine) != 0) return Failed(target, errno);
    if ((mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) &&
        fchown(fd, old.st_uid, old.st_gid) != 0) {
      return Failed(target, errno);
    }
    if (fchmod(fd, old.st_mode & 07777) != 0) return Failed(target, errno);
  } else if (fchmod(fd, 0600) != 0) {
    return Failed(target, errno);
  }
  int err = 0;
  if (Fault(ReplaceStep::Sync, err)) return Failed(target, err);
  if (fsync(fd) != 0) return Failed(target, errno);
  const DosError closed = CloseFile(target.file);
  if (closed != ErrNone) {
    RemoveTemp(target);
    return closed;
  }
  // A directory that cannot be flushed is found before the target is touched.
  const int dirFd = OpenDirectory(target.path);
  if (dirFd < 0) return Failed(target, errno);
  if (Fault(ReplaceStep::Rename, err) || rename(target.temp, target.path) != 0) {
    if (err == 0) err = errno;
    close(dirFd);
    return Failed(target, err);
  }
  target.temp[0] = '\0';
  ActiveValid = 0;
  target.replaced = true;
  // Some file systems cannot flush a directory; the rename is then as durable as they make it.
  if (Fault(ReplaceStep::SyncDirectory, err) ||
      (fsync(dirFd) != 0 && errno != EINVAL && errno != EROFS)) {
    if (err == 0) err = errno;
  }
  close(dirFd);
  return err == 0 ? ErrNone : DosErrorFromErrno(err);
}

void AbortReplace(ReplaceTarget& target) {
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

void FailReplaceStepForTest(ReplaceStep step, int err) {
  // Error 0 clears the fault, as it says: armed with it, a step would "fail" with success.
  FaultStep = err == 0 ? ReplaceStep::None : step;
  FaultError = err;
}

}  // namespace kvar
