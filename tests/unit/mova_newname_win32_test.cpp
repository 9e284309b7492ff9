// The new name on Windows: '\' and '/' both separate directories, and "C:" starts a name on
// a drive.
#include "newname_cases.h"

namespace kvar::mova {
namespace {

TEST(BuildNewNameWin32, BackslashSlashAndDriveEndTheDirectoryPart) {
  const NewNameCase cases[] = {
      {"A:X.TXT", "Y.TXT", "A:Y.TXT"},  // in A:'s current folder
      {"docs\\a.txt", "b.txt", "docs\\b.txt"},
      {"C:\\docs/sub\\a.txt", "b.txt", "C:\\docs/sub\\b.txt"},
      {"C:\\a.txt", "b.txt", "C:\\b.txt"},
      {"\\\\server\\share\\a", "b", "\\\\server\\share\\b"},
      {"docs:a", "b", "b"},  // a colon past the drive letter is no drive
  };
  ExpectNewNames(cases);
}

}  // namespace
}  // namespace kvar::mova
