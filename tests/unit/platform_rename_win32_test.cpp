// Renames on Windows: never replacing, each failure with DOS's code, names of either
// separator, and letter case.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "rename.h"

namespace kvar {
namespace {

namespace fs = std::filesystem;

class RenameWin32 : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random part keeps overlapping runs apart, and the ASSERT stops a test that would share
    // its folder.
    dir_ = fs::temp_directory_path() / ("kvar-rename-" + std::to_string(std::random_device{}()));
    ASSERT_TRUE(fs::create_directory(dir_));
    std::ofstream(dir_ / "a.txt") << "a";
    std::ofstream(dir_ / "b.txt") << "b";
    fs::create_directory(dir_ / "d");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Joins with a backslash whatever the name contains, so "none\\a.txt" becomes a path through a
  // folder that does not exist.
  std::string In(const char* name) const { return dir_.string() + "\\" + name; }

  fs::path dir_;
};

TEST_F(RenameWin32, RefusesToReplaceAndNamesEachFailure) {
  // Every row must fail, so the rows share the fixture's entries and their order does not matter.
  // A rename that went through by mistake would change what later rows find.
  const struct {
    const char *from, *to;
    DosError expected;
  } cases[] = {
      {"a.txt", "b.txt", ErrFileExists},
      {"a.txt", "B.TXT", ErrFileExists},  // the same name to the file system
      {"a.txt", "d", ErrFileExists},
      {"d", "b.txt", ErrFileExists},
      {"gone.txt", "c.txt", ErrFileNotFound},
      {"none\\a.txt", "c.txt", ErrPathNotFound},
      {"a.txt", "none\\c.txt", ErrPathNotFound},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RenameEntry(In(c.from).c_str(), In(c.to).c_str()), c.expected)
        << c.from << " -> " << c.to;
  }
  // Two rows aimed a.txt at this file, so an "a" here would mean it had been replaced.
  std::ifstream in(dir_ / "b.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "b");
}

TEST_F(RenameWin32, RenamesWithEitherSeparatorAndInAnyCase) {
  // The old name differs from a.txt only in letter case, and the new one mixes the backslashes of
  // the folder with slashes.
  ASSERT_EQ(RenameEntry(In("A.TXT").c_str(), (dir_.string() + "/d/c.txt").c_str()), ErrNone);
  EXPECT_TRUE(fs::exists(dir_ / "d" / "c.txt"));
  // The folder moves with its content, so c.txt from the step before must turn up under e.
  ASSERT_EQ(RenameEntry(In("d").c_str(), In("e").c_str()), ErrNone);
  EXPECT_TRUE(fs::exists(dir_ / "e" / "c.txt"));
}

TEST(SplitPathWin32, DirectoryPartThroughEitherSeparatorOrTheDrive) {
  // "C:a.txt" has no separator, and its directory part is the drive with the colon. In "1:a" a
  // digit is no drive letter, so nothing is split off.
  const struct {
    const char *path, *directory;
  } cases[] = {
      {"C:\\docs\\a.txt", "C:\\docs\\"},
      {"docs/sub\\a", "docs/sub\\"},
      {"C:a.txt", "C:"},
      {"a.txt", ""},
      {"\\a", "\\"},
      {"1:a", ""},
  };
  for (const auto& c : cases) {
    char out[PathCapacity];
    // The returned length leaves out the NUL, like size().
    EXPECT_EQ(SplitPath(c.path, out, sizeof out), std::string(c.directory).size()) << c.path;
    EXPECT_STREQ(out, c.directory) << c.path;
  }
}

}  // namespace
}  // namespace kvar
