// The texts of the platform's own codes; the system's half (doserror-<system>.cpp) gives
// the text of every other code.
#include "doserror.h"
#include "doserror-system.h"

namespace kvar {

// A platform code needs its own case here: without one, a value below SystemErrorBase, such as
// 900, would read "Unknown error" on POSIX.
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
  // On POSIX 1030 arrives here and yields strerror(30). Unlike the literals above, this text may
  // sit in a buffer that the next call overwrites, so use or copy it before asking for another.
  return SystemErrorText(code);
}

}  // namespace kvar
