// The directory search on Windows: the folder listed whole and matched by kvar's own '*' and
// '?', without regard to letter case and never by a short 8.3 name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>

#include "search.h"

namespace kvar {
namespace {

namespace fs = std::filesystem;

class SearchWin32 : public ::testing::Test {
 protected:
  void SetUp() override {
    // A random folder name, checked to be new, keeps files of another run out of the listings.
    dir_ = fs::temp_directory_path() / ("kvar-search-" + std::to_string(std::random_device{}()));
    ASSERT_TRUE(fs::create_directory(dir_));
    // notes.txtx is the trap: its short 8.3 name would end in .TXT, so a match by short names
    // would return it for *.txt.
    for (const char* name : {"a.txt", "B.TXT", "ab.txt", "notes.txtx", "noext", "x.y.txt"}) {
      std::ofstream(dir_ / name) << "x";
    }
    fs::create_directory(dir_ / "Sub");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The names `pattern` finds in the fixture's folder, in sorted order, blank-separated.
  std::string Find(const std::string& pattern, std::uint8_t mask = AttrAll) const {
    // Sorted by byte value, so capitals come first and B.TXT stands before a.txt in the expected
    // lists. Being a set, it would also hide a name that was returned twice.
    std::set<std::string> found;
    SearchResult r;
    const std::string full = dir_.string() + "\\" + pattern;
    // Stops at any error, so a missing folder gives the same empty result as a pattern without a
    // match. The search runs to its end and needs no FindClose here.
    for (DosError e = FindFirst(full.c_str(), mask, r); e == ErrNone; e = FindNext(r)) {
      found.insert(r.name);
    }
    std::string names;
    // A blank goes before each name but the first, so there is none at the end.
    for (const std::string& name : found) names += (names.empty() ? "" : " ") + name;
    return names;
  }

  fs::path dir_;
};

TEST_F(SearchWin32, PatternsMatchWithoutLetterCase) {
  // "?.txt" finds only names with one character before the dot, and "*.*" also finds noext, which
  // has no dot.
  const struct {
    const char *pattern, *names;
  } cases[] = {
      {"*.txt", "B.TXT a.txt ab.txt x.y.txt"},  // not notes.txtx
      {"*.TXT", "B.TXT a.txt ab.txt x.y.txt"},
      {"?.txt", "B.TXT a.txt"},
      {"A*", "a.txt ab.txt"},
      {"*.txt?", "notes.txtx"},
      {"NOEXT", "noext"},
      {"sub", "Sub"},
      {"*.*", ". .. B.TXT Sub a.txt ab.txt noext notes.txtx x.y.txt"},
      {"*E*", "noext notes.txtx"},
      {"missing", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Find(c.pattern), c.names) << c.pattern;
}

TEST_F(SearchWin32, DirectoriesOnlyWithTheirBit) {
  // Without the directory bit, Sub and the two dot entries are left out.
  EXPECT_EQ(Find("*", 0), "B.TXT a.txt ab.txt noext notes.txtx x.y.txt");
  SearchResult r;
  // A slash and small letters must find the folder made as Sub.
  ASSERT_EQ(FindFirst((dir_.string() + "/sub").c_str(), AttrAll, r), ErrNone);
  // Only the directory bit is compared, since Windows may set other attributes on a folder.
  EXPECT_EQ(r.attribute & AttrDirectory, AttrDirectory);
  EXPECT_FALSE(r.regular);
  FindClose(r);
}

TEST_F(SearchWin32, ReadOnlyAttributeAndMissingFolders) {
  // On Windows, taking away the write permissions sets the read-only attribute of the file.
  fs::permissions(dir_ / "a.txt",
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  SearchResult r;
  ASSERT_EQ(FindFirst((dir_.string() + "\\A.TXT").c_str(), AttrAll, r), ErrNone);
  ASSERT_EQ(FindDetails(r), ErrNone);
  EXPECT_EQ(r.attribute & AttrReadOnly, AttrReadOnly);
  EXPECT_TRUE(r.regular);
  FindClose(r);
  // Windows can refuse to delete a read-only file, so write permission is given back before
  // TearDown removes the folder.
  fs::permissions(dir_ / "a.txt", fs::perms::owner_write, fs::perm_options::add);
  // A missing folder must be told apart from a folder without a match.
  EXPECT_EQ(FindFirst((dir_.string() + "\\none\\*.txt").c_str(), AttrAll, r), ErrPathNotFound);
}

}  // namespace
}  // namespace kvar
