// The new name on Windows: '\' and '/' both separate directories, and "C:" starts a name on
// a drive.
#include <gtest/gtest.h>

#include <string>

#include "newname.h"
#include "rename.h"

namespace kvar::mova {
namespace {

TEST(BuildNewNameWin32, BackslashSlashAndDriveEndTheDirectoryPart) {
  struct {
    const char *oldName, *given, *expected;
  } const cases[] = {
      {"A:X.TXT", "Y.TXT", "A:Y.TXT"},  // in A:'s current folder
      {"docs\\a.txt", "b.txt", "docs\\b.txt"},
      {"C:\\docs/sub\\a.txt", "b.txt", "C:\\docs/sub\\b.txt"},
      {"C:\\a.txt", "b.txt", "C:\\b.txt"},
      {"\\\\server\\share\\a", "b", "\\\\server\\share\\b"},
      {"docs:a", "b", "b"},  // a colon past the drive letter is no drive
  };
  for (const auto& c : cases) {
    char out[PathCapacity];
    ASSERT_EQ(BuildNewName(c.oldName, c.given, out, sizeof out), ErrNone);
    EXPECT_EQ(std::string(out), c.expected) << c.oldName << " + " << c.given;
  }
}

}  // namespace
}  // namespace kvar::mova
