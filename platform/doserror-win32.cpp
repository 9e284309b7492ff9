#include <cstdio>

#include "doserror-system.h"
#include "doserror.h"
#include "system-win32.h"

namespace kvar {

DosError DosErrorFromSystem(DWORD code) {
  switch (code) {
    case ERROR_SUCCESS:
      return ErrNone;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return ErrFileExists;
    default:
      // The system's codes are DOS's: they pass as they are.
      return code < 0xFFFF ? static_cast<DosError>(code) : static_cast<DosError>(ERROR_GEN_FAILURE);
  }
}

const char* SystemErrorText(DosError code) {
  static char text[1024];
  wchar_t wide[512];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), wide,
                           sizeof wide / sizeof wide[0], nullptr);
  if (n == 0) {
    n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                       wide, sizeof wide / sizeof wide[0], nullptr);
  }
  // The system's texts end in a full stop and a line end; the platform's have neither.
  while (n > 0 && (wide[n - 1] == L'\r' || wide[n - 1] == L'\n' || wide[n - 1] == L'.' ||
                   wide[n - 1] == L' ')) {
    --n;
  }
  if (n == 0 || ToUtf8(wide, static_cast<int>(n), text, sizeof text) == 0) {
    std::snprintf(text, sizeof text, "System error %u", static_cast<unsigned>(code));
  }
  return text;
}

}  // namespace kvar
