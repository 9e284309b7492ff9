// What a failed rename tells its user.
#pragma once

#include "doserror.h"

namespace kvar::mova {

// The fixed message for the failures every user meets, nullptr for the others.
const char* RenameMessage(DosError err);

// One line on standard error: the fixed message, or "Cannot rename: " and the reason.
void ReportRenameFailure(DosError err);

}  // namespace kvar::mova
