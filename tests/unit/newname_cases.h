// A table of old names, given names and the new names BuildNewName must make of them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "newname.h"
#include "rename.h"

namespace kvar::mova {

struct NewNameCase {
  const char *oldName, *given, *expected;
};

template <std::size_t N>
void ExpectNewNames(const NewNameCase (&cases)[N]) {
  for (const NewNameCase& c : cases) {
    char out[PathCapacity];
    ASSERT_EQ(BuildNewName(c.oldName, c.given, out, sizeof out), ErrNone);
    EXPECT_EQ(std::string(out), c.expected) << c.oldName << " + " << c.given;
  }
}

}  // namespace kvar::mova
