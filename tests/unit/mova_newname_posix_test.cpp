// The new name on POSIX: '/' alone separates directories, and there are no drives.
#include "newname_cases.h"

namespace kvar::mova {
namespace {

TEST(BuildNewNamePosix, OnlySlashEndsTheDirectoryPart) {
  const NewNameCase cases[] = {
      {"A:X.TXT", "Y.TXT", "Y.TXT"},  // "A:" belongs to the name
      {"docs\\a.txt", "b.txt", "b.txt"},
      {"C:\\docs/a.txt", "b.txt", "C:\\docs/b.txt"},
  };
  ExpectNewNames(cases);
}

}  // namespace
}  // namespace kvar::mova
