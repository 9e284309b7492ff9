/*
 * Folds errno values into 16-bit codes and turns the folded ones back into strerror text; both
 * directions rely on the same SystemErrorBase offset.
 */
#include "doserror-posix.h"
#include "doserror-system.h"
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
      // The bound keeps the sum within 16 bits: errno 30 becomes 1030, while a negative or huge
      // value yields the bare base, whose text is "Unknown error".
      if (err > 0 && err < 0xFFFF - SystemErrorBase)
        return static_cast<DosError>(SystemErrorBase + err);
      return SystemErrorBase;
  }
}

const char* SystemErrorText(DosError code) {
  if (code > SystemErrorBase) return std::strerror(code - SystemErrorBase);
  return "Unknown error";
}

}  // namespace kvar
