// mova: renames one file or directory where it stands, never replacing another entry.
#include "console.h"
#include "doserror.h"
#include "message.h"
#include "newname.h"
#include "rename.h"
#include "runtime.h"

namespace kvar::mova {
namespace {

constexpr char Banner[] = "\xC2\xBBMova 3.1\xC2\xAB \xE2\x88\x9E the file/directory renamer";

// The new name is no longer than the system takes; a longer one fails as it would there.
char NewName[PathCapacity];

void ShowUsage() {
  ShowBannerHead(Banner);
  ConsoleWrite("Usage: MOVA [path]<oldname> <newname>");
  ConsoleWriteLn();
}

int Run() {
  HandleStandardOptions(Banner, ShowUsage);
  if (ArgumentCount() != 2) return RefuseCommandLine(ShowUsage);
  DosError err = BuildNewName(Argument(1), Argument(2), NewName, sizeof NewName);
  if (err == ErrNone) err = RenameEntry(Argument(1), NewName);
  if (err == ErrNone) return 0;
  ReportRenameFailure(err);
  return 1;
}

}  // namespace
}  // namespace kvar::mova

int main(int argc, char** argv) {
  kvar::PlatformStart(argc, argv);
  kvar::Terminate(kvar::mova::Run());
}
