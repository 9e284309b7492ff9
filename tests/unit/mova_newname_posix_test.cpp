// The new name on POSIX: '/' alone separates directories, and there are no drives.
#include <gtest/gtest.h>

#include <string>

#include "newname.h"
#include "rename.h"

namespace kvar::mova {
namespace {

TEST(BuildNewNamePosix, OnlySlashEndsTheDirectoryPart) {
  struct {
    const char *oldName, *given, *expected;
  } const cases[] = {
      {"A:X.TXT", "Y.TXT", "Y.TXT"},  // "A:" belongs to the name
      {"docs\\a.txt", "b.txt", "b.txt"},
      {"C:\\docs/a.txt", "b.txt", "C:\\docs/b.txt"},
  };
  for (const auto& c : cases) {
    char out[PathCapacity];
    ASSERT_EQ(BuildNewName(c.oldName, c.given, out, sizeof out), ErrNone);
    EXPECT_EQ(std::string(out), c.expected) << c.oldName << " + " << c.given;
  }
}

}  // namespace
}  // namespace kvar::mova
