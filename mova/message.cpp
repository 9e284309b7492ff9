/*
 * Words a failed rename for the user, by a fixed sentence or the general error text.
 */
#include "message.h"

#include "console.h"
#include "rename.h"

namespace kvar::mova {

const char* RenameMessage(DosError err) {
  switch (err) {
    case ErrFileNotFound:
    case ErrPathNotFound:
      return "Directory not found.";
    case ErrFileExists:
      return "Destination already exists.";
    case ErrNotSameDevice:
      return "Cannot rename across drives.";
    case ErrAccessDenied:
      return "Access denied.";
    default:
      // ReportRenameFailure takes nullptr as the sign to print DosErrorText, so a new case here
      // needs no change there.
      return nullptr;
  }
}

void ReportRenameFailure(DosError err) {
  const char* message = RenameMessage(err);
  if (message != nullptr) {
    ErrorWriteLn(message);
  } else {
    ErrorWriteLn("Cannot rename", DosErrorText(err));
  }
}

}  // namespace kvar::mova
