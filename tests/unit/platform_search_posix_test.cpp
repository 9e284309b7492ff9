/*
 * Runs the POSIX directory search against real entries: files, a subdirectory, a pipe and symbolic
 * links in a scratch directory under /tmp. Most tests go through Find, which follows FindFirst
 * with FindNext until an error and gathers the matches in a map, so the order in which the system
 * lists a directory does not matter. A search that reaches its end closes itself, while one
 * stopped earlier needs FindClose. Tests that add names remove them again, because TearDown
 * unlinks a fixed list and rmdir fails on a directory that is not empty.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "search.h"

namespace kvar {
namespace {

// Holds the two properties of a match that the tests compare. The defaulted comparison lets one
// EXPECT_EQ check both.
struct Entry {
  std::uint8_t attribute;
  bool regular;
  bool operator==(const Entry&) const = default;
};

// A directory with one entry of every kind.
class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/kvar-search-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    for (const char* name : {"a.txt", "b.TXT", "ab.txt", "noext", ".hidden", "ro.txt"}) Touch(name);
    chmod((dir_ + "/ro.txt").c_str(), 0444);
    ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir_ + "/pipe").c_str(), 0644), 0);
    // The target is relative to the link's own directory, so it leads to the a.txt beside it.
    ASSERT_EQ(symlink("a.txt", (dir_ + "/link.txt").c_str()), 0);
    ASSERT_EQ(symlink("missing", (dir_ + "/dangling").c_str()), 0);
  }
  void TearDown() override {
    // The results of unlink are ignored, so a test may remove or replace one of these. Links are
    // removed themselves and not what they name.
    for (const char* name : {"a.txt", "b.TXT", "ab.txt", "noext", ".hidden", "ro.txt", "pipe",
                             "link.txt", "dangling"}) {
      unlink((dir_ + "/" + name).c_str());
    }
    rmdir((dir_ + "/sub").c_str());
    rmdir(dir_.c_str());
  }
  void Touch(const char* name) {
    const int fd = open((dir_ + "/" + name).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  // Every match of `pattern` in the fixture's directory.
  std::map<std::string, Entry> Find(const std::string& pattern, std::uint8_t mask = AttrAll) const {
    std::map<std::string, Entry> found;
    SearchResult r;
    // Any error ends the loop, also one from FindFirst, so a failed search looks like one without
    // matches. Tests that care about the code call FindFirst themselves.
    for (DosError e = FindFirst((dir_ + "/" + pattern).c_str(), mask, r); e == ErrNone;
         e = FindNext(r)) {
      // emplace reports false for a key already present, so an entry returned twice fails the
      // test.
      EXPECT_TRUE(found.emplace(r.name, Entry{r.attribute, r.regular}).second) << r.name;
    }
    EXPECT_FALSE(SearchOpen(r));  // the search closed itself
    return found;
  }
  static std::string Names(const std::map<std::string, Entry>& found) {
    std::string names;
    // The map sorts by byte value, so a dot comes before letters and capitals before small ones
    // within a name: ab.txt precedes b.TXT. Each name is followed by a blank, the last one too.
    for (const auto& [name, entry] : found) names += name + " ";
    return names;
  }

  std::string dir_;
};

TEST_F(SearchTest, WildcardsMatchLikeFnmatchWithoutPeriodRule) {
  EXPECT_EQ(Names(Find("*")),
            ". .. .hidden a.txt ab.txt b.TXT dangling link.txt noext pipe ro.txt sub ");
  EXPECT_EQ(Names(Find("*.*")), Names(Find("*")));                   // also the names without a dot
  EXPECT_EQ(Names(Find("*.txt")), "a.txt ab.txt link.txt ro.txt ");  // case counts
  // The first '?' stands for exactly one character, which leaves out ab.txt, and b.TXT fails on
  // letter case.
  EXPECT_EQ(Names(Find("?.t?t")), "a.txt ");
  EXPECT_EQ(Names(Find(".h*")), ".hidden ");
  EXPECT_EQ(Names(Find("a.txt")), "a.txt ");  // a plain name
  EXPECT_EQ(Names(Find("sub")), "sub ");
  EXPECT_EQ(Names(Find("A.TXT")), "");
}

TEST_F(SearchTest, ReportsTheKindOfEveryEntry) {
  const auto found = Find("*");
  EXPECT_EQ(found.at("a.txt"), (Entry{AttrArchive, true}));
  EXPECT_EQ(found.at("ro.txt"), (Entry{AttrArchive, true}));  // the mode is not looked at
  EXPECT_EQ(found.at(".hidden"), (Entry{AttrArchive | AttrHidden, true}));
  EXPECT_EQ(found.at("link.txt"), (Entry{AttrArchive, true}));  // as what it names
  EXPECT_EQ(found.at("sub"), (Entry{AttrDirectory, false}));
  EXPECT_EQ(found.at("."), (Entry{AttrDirectory, false}));
  EXPECT_EQ(found.at(".."), (Entry{AttrDirectory, false}));
  EXPECT_EQ(found.at("pipe"), (Entry{AttrSystem, false}));
  EXPECT_EQ(found.at("dangling"), (Entry{AttrSystem, false}));
  // A plain name gets the same kinds.
  EXPECT_EQ(Find("pipe").at("pipe"), (Entry{AttrSystem, false}));
  EXPECT_EQ(Find("link.txt").at("link.txt"), (Entry{AttrArchive, true}));
  EXPECT_EQ(Find("dangling").at("dangling"), (Entry{AttrSystem, false}));
}

TEST_F(SearchTest, TheMaskLeavesOutHiddenSystemAndDirectoryEntries) {
  // A mask of 0 still lets ordinary files through, though they carry AttrArchive. The pipe and the
  // dangling link drop out as system entries; link.txt stays because it counts as the file it
  // names.
  EXPECT_EQ(Names(Find("*", 0)), "a.txt ab.txt b.TXT link.txt noext ro.txt ");
  EXPECT_EQ(Names(Find("*", AttrHidden)), ".hidden a.txt ab.txt b.TXT link.txt noext ro.txt ");
  // The mask holds for a plain name as well as for a pattern.
  EXPECT_EQ(Names(Find("sub", 0)), "");
}

TEST_F(SearchTest, DetailsAddTheReadOnlyBit) {
  SearchResult r;
  ASSERT_EQ(FindFirst((dir_ + "/ro.txt").c_str(), AttrAll, r), ErrNone);
  // The search alone reports ro.txt as AttrArchive, so the read-only bit can come only from this
  // call.
  ASSERT_EQ(FindDetails(r), ErrNone);
  EXPECT_EQ(r.attribute, AttrArchive | AttrReadOnly);
  // The search was not run to its end, so it is still open and must be closed before r is used
  // again.
  FindClose(r);
  ASSERT_EQ(FindFirst((dir_ + "/a.*").c_str(), AttrAll, r), ErrNone);
  ASSERT_EQ(FindDetails(r), ErrNone);
  EXPECT_EQ(r.attribute, AttrArchive);
  FindClose(r);
  EXPECT_FALSE(SearchOpen(r));
  FindClose(r);  // harmless twice
}

TEST_F(SearchTest, FailuresGiveTheirCodes) {
  SearchResult r;
  EXPECT_EQ(FindFirst((dir_ + "/nothing*").c_str(), AttrAll, r), ErrNoMoreFiles);
  EXPECT_EQ(FindFirst((dir_ + "/missing").c_str(), AttrAll, r), ErrNoMoreFiles);
  // Nothing follows the last slash, so there is no name to match, and the existing directory
  // itself is not a match.
  EXPECT_EQ(FindFirst((dir_ + "/").c_str(), AttrAll, r), ErrNoMoreFiles);
  EXPECT_EQ(FindFirst((dir_ + "/nodir/*").c_str(), AttrAll, r), ErrPathNotFound);
  EXPECT_EQ(FindFirst((dir_ + "/a.txt/*").c_str(), AttrAll, r), ErrPathNotFound);
  // The FindFirst before it failed, so there is no open search to go on with.
  EXPECT_EQ(FindNext(r), ErrNoMoreFiles);
  // One '?' more than a name can have characters. Only a failure is asked for here, not a certain
  // code.
  const std::string longName(MaxNameLength + 1, '?');
  EXPECT_NE(FindFirst((dir_ + "/" + longName).c_str(), AttrAll, r), ErrNone);
  EXPECT_FALSE(SearchOpen(r));
}

TEST_F(SearchTest, AFileNameLongerThanDosNamesIsFound) {
  const std::string name(200, 'n');
  Touch(name.c_str());
  // The long name sorts first, since its second letter n comes before the o of noext.
  EXPECT_EQ(Names(Find("n*")), name + " " + "noext ");
  unlink((dir_ + "/" + name).c_str());
}

TEST_F(SearchTest, BracketsAndBackslashesAreOrdinaryCharacters) {
  // r1.txt and st.txt are decoys: fnmatch would read [1] as a set that matches 1, and \\t as an
  // escaped t, and so find them.
  for (const char* name : {"r[1].txt", "r1.txt", "s\\t.txt", "st.txt"}) Touch(name);
  EXPECT_EQ(Names(Find("r[1].txt")), "r[1].txt ");
  EXPECT_EQ(Names(Find("r[1]*")), "r[1].txt ");
  EXPECT_EQ(Names(Find("?[1].t?t")), "r[1].txt ");
  EXPECT_EQ(Names(Find("s\\t.txt")), "s\\t.txt ");
  EXPECT_EQ(Names(Find("s\\t*")), "s\\t.txt ");
  // Read as a set, [r] would match ro.txt and the two names with r made here. Taken literally, it
  // needs a name that begins with a bracket.
  EXPECT_EQ(Names(Find("[r]*")), "");
  for (const char* name : {"r[1].txt", "r1.txt", "s\\t.txt", "st.txt"}) {
    unlink((dir_ + "/" + name).c_str());
  }
}

TEST_F(SearchTest, DetailsSeeAnEntryReplacedSinceTheSearch) {
  SearchResult r;
  ASSERT_EQ(FindFirst((dir_ + "/a.txt").c_str(), AttrAll, r), ErrNone);
  ASSERT_TRUE(r.regular);
  // The search is still open and r still says regular when the file gives way to a pipe of the
  // same name. FindDetails has to look again and correct it.
  ASSERT_EQ(unlink((dir_ + "/a.txt").c_str()), 0);
  ASSERT_EQ(mkfifo((dir_ + "/a.txt").c_str(), 0644), 0);
  ASSERT_EQ(FindDetails(r), ErrNone);
  EXPECT_FALSE(r.regular);
  FindClose(r);
}

TEST(Search, WithoutDirectorySearchesTheCurrentOne) {
  SearchResult r;
  char cwd[4096];
  // The current directory belongs to the whole process, so it is saved here and restored at the
  // end for the tests that follow.
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  char dir[] = "/tmp/kvar-search-cwd-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  ASSERT_EQ(chdir(dir), 0);
  // The relative name lands in the new current directory, which has no other entry that *.txt
  // could match.
  close(open("here.txt", O_CREAT | O_WRONLY, 0644));
  EXPECT_EQ(FindFirst("*.txt", AttrAll, r), ErrNone);
  EXPECT_STREQ(r.name, "here.txt");
  EXPECT_EQ(FindNext(r), ErrNoMoreFiles);
  unlink("here.txt");
  ASSERT_EQ(chdir(cwd), 0);
  rmdir(dir);
}

}  // namespace
}  // namespace kvar
