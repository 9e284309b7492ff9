#include "files-posix.h"
#include "doserror-posix.h"
#include "files-system.h"
#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "runtime.h"

namespace kvar {
namespace {

DosError Opened(DosFile& file, int fd, std::uint32_t recordSize, FileAccess access,
                bool regularOnly) {
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int err = errno;
    close(fd);
    return DosErrorFromErrno(err);
  }
  if (S_ISDIR(st.st_mode) || (regularOnly && !S_ISREG(st.st_mode))) {
    close(fd);
    return ErrAccessDenied;
  }
  // The owner-write bit is the read-only attribute; root must not bypass it.
  if (access == FileAccess::ReadWrite && (st.st_mode & S_IWUSR) == 0) {
    close(fd);
    return ErrAccessDenied;
  }
  file.handle = fd;
  file.recordSize = recordSize == 0 ? 1 : recordSize;
  // Files such as those of /proc report size 0 and are read like a pipe, to their end.
  file.sizeKnown = S_ISREG(st.st_mode) && st.st_size > 0;
  file.endSeen = false;
  file.position = 0;
  file.size = file.sizeKnown ? static_cast<std::uint64_t>(st.st_size) : 0;
  file.modifiedKnown = true;
  file.modifiedSeconds = st.st_mtim.tv_sec;
  file.modifiedNanoseconds = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
  return ErrNone;
}

// A break that interrupts a waiting open (a FIFO without writer) is handled at once.
int OpenResumed(int dirFd, const char* name, int flags, mode_t mode = 0) {
  int fd;
  while ((fd = openat(dirFd, name, flags, mode)) < 0 && errno == EINTR) CheckBreak();
  return fd;
}

}  // namespace

DosError OpenExisting(DosFile& file, const char* name, std::uint32_t recordSize,
                      FileAccess access) {
  return OpenExistingIn(file, AT_FDCWD, name, recordSize, access);
}

DosError OpenExistingIn(DosFile& file, int directoryHandle, const char* name,
                        std::uint32_t recordSize, FileAccess access) {
  // A read-only open of a FIFO waits for a writer, which is what a reader of /dev/stdin or a
  // named pipe asks for. The opens that take regular files only must not wait on a device
  // that turns out not to be one (refused below), so they are non-blocking; the flag has no
  // effect on the reads and writes of a regular file.
  int flags = O_RDWR | O_NONBLOCK;
  if (access == FileAccess::ReadOnly) flags = O_RDONLY;
  if (access == FileAccess::ReadRegular) flags = O_RDONLY | O_NONBLOCK;
  flags |= O_CLOEXEC | O_NOCTTY;
  const int fd = OpenResumed(directoryHandle, name, flags);
  if (fd < 0) {
    // A directory opened for writing reports EISDIR; a missing one ENOENT.
    return DosErrorFromErrno(errno);
  }
  // An existing name opened for writing takes regular files only: it may have been swapped
  // for a device or a pipe since the caller looked at it.
  return Opened(file, fd, recordSize, access, access != FileAccess::ReadOnly);
}

DosError CreateFile(DosFile& file, const char* name, std::uint32_t recordSize) {
  const int fd =
      OpenResumed(AT_FDCWD, name, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return DosErrorFromErrno(errno);
  return Opened(file, fd, recordSize, FileAccess::ReadWrite, false);
}

namespace {

// Reads until `want` bytes have arrived, `enough` of them end the call early, or the input
// ends; at `offset` when it is not negative, else at the file's own position.
DosError ReadFully(int fd, std::int64_t offset, unsigned char* out, std::size_t want,
                   std::size_t enough, std::size_t& got, bool& endSeen) {
  got = 0;
  while (got < want) {
    const ssize_t n = offset < 0 ? read(fd, out + got, want - got)
                                 : pread(fd, out + got, want - got,
                                         static_cast<off_t>(offset) + static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) {
        CheckBreak();
        continue;
      }
      return DosErrorFromErrno(errno);
    }
    if (n == 0) {
      endSeen = true;
      break;
    }
    got += static_cast<std::size_t>(n);
    if (got >= enough) break;
  }
  return ErrNone;
}

}  // namespace

DosError SystemReadNext(const DosFile& file, unsigned char* out, std::size_t want,
                        std::size_t enough, std::size_t& got, bool& endSeen) {
  return ReadFully(file.handle, -1, out, want, enough, got, endSeen);
}

DosError SystemReadAt(const DosFile& file, std::uint64_t offset, unsigned char* out,
                      std::size_t want, std::size_t& got) {
  bool endSeen = false;
  return ReadFully(file.handle, static_cast<std::int64_t>(offset), out, want, want, got, endSeen);
}

DosError WriteBlock(DosFile& file, const void* buffer, std::uint32_t count) {
  const std::size_t want = static_cast<std::size_t>(count) * file.recordSize;
  const auto* in = static_cast<const unsigned char*>(buffer);
  std::size_t done = 0;
  // Even a write that fails may have moved the modification time.
  if (want > 0) file.modifiedKnown = false;
  while (done < want) {
    const ssize_t n = write(file.handle, in + done, want - done);
    if (n < 0) {
      if (errno == EINTR) {
        CheckBreak();
        continue;
      }
      file.position += done;
      return DosErrorFromErrno(errno);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  file.position += done;
  return done == want ? ErrNone : ErrShortWrite;
}

DosError FileSizeOf(const DosFile& file, std::uint64_t& records) {
  struct stat st {};
  records = 0;
  if (fstat(file.handle, &st) != 0) return DosErrorFromErrno(errno);
  records = static_cast<std::uint64_t>(st.st_size) / file.recordSize;
  return ErrNone;
}

DosError CloseFile(DosFile& file) {
  if (file.handle < 0) return ErrNone;
  const int rc = close(file.handle);
  file.handle = -1;
  file.modifiedKnown = false;
  // close() is not retried after EINTR on Linux: the descriptor is gone either way.
  return rc == 0 || errno == EINTR ? ErrNone : DosErrorFromErrno(errno);
}

}  // namespace kvar
