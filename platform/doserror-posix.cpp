#include "doserror.h"

#include <cerrno>
#include <cstring>

namespace kvar {

DosError DosErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return ErrNone;
    case ENOENT:
      return ErrFileNotFound;
    case ENOTDIR:
      return ErrPathNotFound;
    case EMFILE:
    case ENFILE:
      return ErrTooManyOpen;
    case EACCES:
    case EPERM:
    case EISDIR:
      return ErrAccessDenied;
    case EXDEV:
      return ErrNotSameDevice;
    case EEXIST:
    case ENOTEMPTY:
      return ErrFileExists;
    default:
      if (err > 0 && err < 0xFFFF - SystemErrorBase)
        return static_cast<DosError>(SystemErrorBase + err);
      return SystemErrorBase;
  }
}

const char* DosErrorText(DosError code) {
  switch (code) {
    case ErrNone:
      return "Success";
    case ErrFileNotFound:
      return "File not found";
    case ErrPathNotFound:
      return "Path not found";
    case ErrTooManyOpen:
      return "Too many open files";
    case ErrAccessDenied:
      return "Access denied";
    case ErrNotSameDevice:
      return "Not the same device";
    case ErrNoMoreFiles:
      return "No more files";
    case ErrFileExists:
      return "File exists";
    case ErrShortWrite:
      return "Short write";
    case ErrNoSafeRename:
      return "The file system refuses both the no-replace rename and hard links, so a rename "
             "could replace another file";
    case ErrNonexistentTime:
      return "No such local time (skipped by a daylight saving time change)";
    case ErrTimeOutOfRange:
      return "Date or time out of range";
    default:
      break;
  }
  if (code > SystemErrorBase) return std::strerror(code - SystemErrorBase);
  return "Unknown error";
}

}  // namespace kvar
