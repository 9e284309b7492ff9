// The new name: the old name's directory part, then the second argument exactly as typed.
#include <gtest/gtest.h>

#include <string>

#include "newname.h"
#include "rename.h"

namespace kvar::mova {
namespace {

TEST(BuildNewName, PlacesTheNameWhereTheOldOneStands) {
  const std::string longDir = std::string(100, 'd') + "/" + std::string(90, 'e') + "/";
  const std::string longName(250, 'n');
  struct {
    std::string oldName, given, expected;
  } const cases[] = {
      {"docs/a.txt", "b.txt", "docs/b.txt"},
      {"a.txt", "b.txt", "b.txt"},
      {"docs/a.txt", "sub/b.txt", "docs/sub/b.txt"},
      {"/abs/a", "../b", "/abs/../b"},
      {"a", "/dev/shm/b", "/dev/shm/b"},  // an old name with no directory takes it as given
      {"docs/", "x", "x"},                // a trailing slash names docs itself, which stands here
      {"a/docs//", "x", "a/x"},
      {"/", "x", "/x"},
      {longDir + "a", longName, longDir + longName},  // nothing cut at 67 or 79 characters
  };
  for (const auto& c : cases) {
    char out[PathCapacity];
    ASSERT_EQ(BuildNewName(c.oldName.c_str(), c.given.c_str(), out, sizeof out), ErrNone);
    EXPECT_EQ(std::string(out), c.expected) << c.oldName << " + " << c.given;
  }
}

TEST(BuildNewName, FailsAsTheSystemWouldForTooLongAPath) {
  char out[8];
  EXPECT_EQ(BuildNewName("abc/x", "def", out, sizeof out), ErrNone);  // 7 bytes and the NUL
  EXPECT_STREQ(out, "abc/def");
  EXPECT_EQ(BuildNewName("abc/x", "defg", out, sizeof out), ErrNameTooLong);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(BuildNewName("abcdefgh/x", "y", out, sizeof out), ErrNameTooLong);
  EXPECT_STREQ(out, "");
}

}  // namespace
}  // namespace kvar::mova
