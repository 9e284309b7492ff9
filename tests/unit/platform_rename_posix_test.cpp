// Renames that never replace, on every road: the no-replace rename itself, and the fallbacks
// taken where a file system refuses that flag (and hard links too).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

#include "doserror-posix.h"
#include "rename.h"

namespace kvar {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary, so it is flushed and closed at the end of the statement and a Read
// right after it sees the whole text. A file already there is cut to the new text.
void Write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string, so a comparison with any text the tests
// write fails instead of throwing.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The parent must exist, since create_directory makes one level only. The caller owns the result
// and removes it with remove_all.
fs::path MakeScratch(const fs::path& parent) {
  std::random_device random;
  fs::path dir = parent / ("kvar-rename-" + std::to_string(random()));
  fs::create_directory(dir);
  return dir;
}

// These become the last part of the parameterized test names, so they may hold only letters,
// digits and underscores.
const char* ModeName(RenameRefusal mode) {
  switch (mode) {
    case RenameRefusal::None:
      return "NoReplaceRename";
    case RenameRefusal::NoReplace:
      return "LinkFallback";
    case RenameRefusal::NoReplaceAndHardLinks:
      return "NoHardLinks";
  }
  // Reached only by a value outside the enumeration. The switch has no default, so a compiler can
  // warn when a new mode lacks a name.
  return "";
}

// Runs each test once per refusal mode, in a scratch directory of its own. The mode is set through
// a free function and outlives the fixture object, so TearDown must put it back to None or later
// tests would run under it.
class RenameEntryTest : public ::testing::TestWithParam<RenameRefusal> {
 protected:
  void SetUp() override {
    dir_ = MakeScratch(fs::temp_directory_path());
    SetRenameRefusalForTest(GetParam());
  }
  void TearDown() override {
    SetRenameRefusalForTest(RenameRefusal::None);
    fs::remove_all(dir_);
  }

  // What renaming an existing file gives when the rename itself would give `code`.
  DosError ForFile(DosError code) const {
    // With both the flag and hard links refused, a file has no road left that cannot replace, so
    // ErrNoSafeRename comes in place of ErrFileExists or ErrPathNotFound. Directories need no hard
    // link, and a missing old name is still reported as missing, so those cases use their codes
    // directly.
    return GetParam() == RenameRefusal::NoReplaceAndHardLinks ? ErrNoSafeRename : code;
  }

  fs::path dir_;
};

TEST_P(RenameEntryTest, RenamesFilesAndDirectoriesOfAnyNameLength) {
  const std::string longName(200, 'n');
  const fs::path longDir = dir_ / std::string(120, 'd');
  // Makes longDir on the way, so the cases below can use both levels.
  fs::create_directories(longDir / "sub");
  struct {
    const char* what;
    fs::path from, to;
    bool directory;
  } const cases[] = {
      {"file in place", dir_ / "a.txt", dir_ / "b.txt", false},
      {"file into a subdirectory", longDir / "a.txt", longDir / "sub" / "b.txt", false},
      {"long names", longDir / longName, longDir / (longName + "2"), false},
      {"directory", dir_ / "d", dir_ / "e", true},
      {"directory with a long name", longDir / "d", longDir / (longName + "3"), true},
  };
  // No two cases share an old or a new name, so what one leaves behind cannot disturb the next,
  // even in the mode where files stay under their old names.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.directory) {
      fs::create_directory(c.from);
      Write(c.from / "inside", "kept");
    } else {
      Write(c.from, "content");
    }
    const DosError err = RenameEntry(c.from.c_str(), c.to.c_str());
    // Only files are refused in this mode. The refusal must leave the old file whole and must not
    // have made the new name; directories go on to the checks of a successful rename.
    if (!c.directory && GetParam() == RenameRefusal::NoReplaceAndHardLinks) {
      EXPECT_EQ(err, ErrNoSafeRename);
      EXPECT_EQ(Read(c.from), "content");
      EXPECT_FALSE(fs::exists(fs::symlink_status(c.to)));
      continue;
    }
    ASSERT_EQ(err, ErrNone);
    // symlink_status looks at the name itself and does not follow a link, so even a dangling link
    // left here would count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(c.from)));
    if (c.directory) {
      EXPECT_EQ(Read(c.to / "inside"), "kept");
    } else {
      EXPECT_EQ(Read(c.to), "content");
      EXPECT_EQ(fs::hard_link_count(c.to), 1u);  // no second name left behind
    }
  }
}

TEST_P(RenameEntryTest, RenamesASymbolicLinkItselfDanglingOrNot) {
  Write(dir_ / "target", "target");
  // A relative target is resolved from the directory that holds the link. The new name lies in the
  // same directory, so "link2" still leads to "target".
  fs::create_symlink("target", dir_ / "link");
  fs::create_symlink("nowhere", dir_ / "dangling");
  struct {
    const char* name;
    const char* target;
  } const cases[] = {{"link", "target"}, {"dangling", "nowhere"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path from = dir_ / c.name, to = dir_ / (std::string(c.name) + "2");
    const DosError err = RenameEntry(from.c_str(), to.c_str());
    if (GetParam() == RenameRefusal::NoReplaceAndHardLinks) {
      EXPECT_EQ(err, ErrNoSafeRename);
      EXPECT_TRUE(fs::is_symlink(from));
      continue;
    }
    ASSERT_EQ(err, ErrNone);
    EXPECT_TRUE(fs::is_symlink(to));
    // The stored text must be unchanged, which also works for the dangling link, whose target
    // cannot be opened.
    EXPECT_EQ(fs::read_symlink(to), c.target);
    EXPECT_FALSE(fs::exists(fs::symlink_status(from)));
  }
  // Had the rename followed the link, "target" itself would have moved or become a link.
  EXPECT_EQ(Read(dir_ / "target"), "target");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir_ / "target")));
}

TEST_P(RenameEntryTest, NeverReplacesAnExistingEntry) {
  // Each kind catches a different slip. A plain POSIX rename silently replaces a file or a link
  // with a file, and an empty directory with a directory, while an existence check that follows
  // links sees nothing at a dangling one.
  enum Kind { File, EmptyDir, DanglingLink };
  // The text is the content of a file and the target of a link; a directory ignores it. Old and
  // new get different texts, so an exchange or a replacement shows up in `intact`.
  const auto make = [](const fs::path& path, Kind kind, const std::string& text) {
    if (kind == File) Write(path, text);
    if (kind == EmptyDir) fs::create_directory(path);
    if (kind == DanglingLink) fs::create_symlink(text, path);
  };
  const auto intact = [](const fs::path& path, Kind kind, const std::string& text) {
    if (kind == File) {
      EXPECT_EQ(Read(path), text) << path;
    } else if (kind == EmptyDir) {
      EXPECT_TRUE(fs::is_directory(path) && fs::is_empty(path)) << path;
    } else {
      EXPECT_EQ(fs::read_symlink(path), text) << path;
    }
  };
  struct {
    Kind from, to;
  } const cases[] = {
      {File, File},     {File, EmptyDir},     {File, DanglingLink},
      {EmptyDir, File}, {EmptyDir, EmptyDir}, {EmptyDir, DanglingLink},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path from = dir_ / ("old" + std::to_string(n)),
                   to = dir_ / ("new" + std::to_string(n));
    // Counted up only after both paths are built, so each case has its own pair: old0 and new0,
    // then old1 and new1. The entries of a refused rename stay there, and a shared name would
    // collide.
    ++n;
    SCOPED_TRACE(from);
    make(from, c.from, "old");
    make(to, c.to, "new");
    const DosError err = RenameEntry(from.c_str(), to.c_str());
    // A directory as the old name gives ErrFileExists in every mode. A file gives it only while a
    // road for files is left.
    EXPECT_EQ(err, c.from == File ? ForFile(ErrFileExists) : ErrFileExists);
    intact(from, c.from, "old");
    intact(to, c.to, "new");
  }
}

TEST_P(RenameEntryTest, TellsAMissingNameFromAMissingDirectory) {
  Write(dir_ / "file", "x");
  fs::create_directory(dir_ / "dir");
  // Missing old names give the same code in every mode, and so do directories. Only the last row
  // has an old name that is an existing file, so only its expected code passes through ForFile.
  struct {
    const char* from;
    const char* to;
    DosError expected;
  } const cases[] = {
      {"missing", "new", ErrFileNotFound},     {"nodir/file", "new", ErrPathNotFound},
      {"file/file", "new", ErrPathNotFound},  // a file where a directory should be
      {"dir/missing", "new", ErrFileNotFound}, {"dir", "nodir/new", ErrPathNotFound},
      {"dir", "file/new", ErrPathNotFound},    {"file", "nodir/new", ForFile(ErrPathNotFound)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    EXPECT_EQ(RenameEntry((dir_ / c.from).c_str(), (dir_ / c.to).c_str()), c.expected);
  }
  // None of the refusals may have moved the two entries that did exist.
  EXPECT_EQ(Read(dir_ / "file"), "x");
  EXPECT_TRUE(fs::is_directory(dir_ / "dir"));
}

TEST_P(RenameEntryTest, ATrailingSlashNamesTheDirectoryItself) {
  fs::create_directory(dir_ / "docs");
  Write(dir_ / "docs" / "inside", "kept");
  Write(dir_ / "file", "x");
  // Two slashes are added, so removing a single one would not be enough to find the name. The new
  // name has none, and the directory must arrive there with its content.
  ASSERT_EQ(RenameEntry((dir_ / "docs").string().append("//").c_str(), (dir_ / "manuals").c_str()),
            ErrNone);
  EXPECT_EQ(Read(dir_ / "manuals" / "inside"), "kept");
  EXPECT_FALSE(fs::exists(dir_ / "docs"));
  // Neither code goes through ForFile: "file/" does not name the file, so the refusal comes before
  // the question of a road for files, even in the mode without hard links.
  struct {
    const char* from;
    DosError expected;
  } const cases[] = {
      {"file/", ErrNotADirectory},  // a slash on a file: the system's reason
      {"missing/", ErrFileNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    EXPECT_EQ(RenameEntry((dir_ / c.from).c_str(), (dir_ / "new").c_str()), c.expected);
  }
  EXPECT_EQ(Read(dir_ / "file"), "x");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "new")));
}

TEST_P(RenameEntryTest, RefusesAnotherFileSystem) {
  // /dev/shm is usually a memory file system on Linux, apart from the one that holds the temporary
  // directory. Other systems may not have it.
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  const fs::path shm = MakeScratch("/dev/shm");
  Write(shm / "file", "x");
  fs::create_directory(shm / "dir");
  std::error_code ec;
  // A hard link cannot cross file systems, so a trial link tells whether the two directories
  // really lie on different ones. Only the cross-device error lets the test go on. If the link is
  // made, TearDown removes it with the rest of dir_.
  fs::create_hard_link(shm / "file", dir_ / "probe", ec);
  if (ec != std::errc::cross_device_link) {
    // TearDown knows only dir_, so the second scratch directory has to be removed by hand on each
    // way out.
    fs::remove_all(shm);
    GTEST_SKIP() << "/dev/shm and " << dir_ << " are one file system";
  }
  EXPECT_EQ(RenameEntry((shm / "file").c_str(), (dir_ / "file").c_str()),
            ForFile(ErrNotSameDevice));
  // The directory gets the device error in all modes, as directories never depend on hard links.
  EXPECT_EQ(RenameEntry((shm / "dir").c_str(), (dir_ / "dir").c_str()), ErrNotSameDevice);
  // A missing old name is missing, wherever the new name would be.
  EXPECT_EQ(RenameEntry((dir_ / "nothing").c_str(), (shm / "x").c_str()), ErrFileNotFound);
  // The new name is on the other file system here, yet the code must be the missing name and not
  // the device.
  EXPECT_EQ(RenameEntry((shm / "nothing").c_str(), (dir_ / "x").c_str()), ErrFileNotFound);
  EXPECT_EQ(Read(shm / "file"), "x");
  EXPECT_TRUE(fs::is_directory(shm / "dir"));
  // Neither refusal may leave a partial copy or a placeholder at the new name.
  EXPECT_FALSE(fs::exists(dir_ / "file") || fs::exists(dir_ / "dir"));
  fs::remove_all(shm);
}

// Each test runs in the three modes under names such as
// Roads/RenameEntryTest.NeverReplacesAnExistingEntry/LinkFallback.
INSTANTIATE_TEST_SUITE_P(Roads, RenameEntryTest,
                         ::testing::Values(RenameRefusal::None, RenameRefusal::NoReplace,
                                           RenameRefusal::NoReplaceAndHardLinks),
                         [](const ::testing::TestParamInfo<RenameRefusal>& mode) {
                           // gtest wants a std::string from the name generator, hence the
                           // conversion from the C string.
                           return std::string(ModeName(mode.param));
                         });

// The link road cannot take back the new name once the old one refuses to go: it must drop
// the second name itself. An immutable directory makes that happen even for root.
TEST(RenameEntryLinkRoad, LeavesNoSecondNameWhenTheOldOneCannotGo) {
  // A plain TEST without a fixture, so every way out below must remove the directory and reset the
  // mode itself.
  const fs::path dir = MakeScratch(fs::temp_directory_path());
  fs::create_directories(dir / "locked");
  fs::create_directories(dir / "open");
  Write(dir / "locked" / "file", "content");
  // The immutable flag on a directory forbids adding or removing names in it, but not linking its
  // file from elsewhere. So the link at open/file succeeds and removing locked/file fails. The
  // quotes keep a temporary path with blanks in one piece.
  const std::string lock = "chattr +i '" + (dir / "locked").string() + "' 2>/dev/null";
  // chattr fails without the needed privilege, on file systems without this flag, or where the
  // command is absent. Nothing is locked then, so the directory can be removed at once.
  if (std::system(lock.c_str()) != 0) {
    fs::remove_all(dir);
    GTEST_SKIP() << "chattr +i is not possible here";
  }
  SetRenameRefusalForTest(RenameRefusal::NoReplace);
  const fs::path from = dir / "locked" / "file", to = dir / "open" / "file";
  const DosError err = RenameEntry(from.c_str(), to.c_str());
  // The mode is reset and the lock taken off before any result is checked. While the flag is on,
  // remove_all could not delete locked/file.
  SetRenameRefusalForTest(RenameRefusal::None);
  const std::string unlock = "chattr -i '" + (dir / "locked").string() + "'";
  EXPECT_EQ(std::system(unlock.c_str()), 0);
  EXPECT_EQ(err, ErrAccessDenied);
  EXPECT_FALSE(fs::exists(fs::symlink_status(to)));
  EXPECT_EQ(Read(from), "content");
  // A count of 2 would mean that the link made for the new name is still somewhere.
  EXPECT_EQ(fs::hard_link_count(from), 1u);
  fs::remove_all(dir);
}

// The directory fallback takes the new name with a placeholder of its own before the rename,
// so a directory made by someone else at any step is never replaced.
class DirectoryFallbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = MakeScratch(fs::temp_directory_path());
    fs::create_directory(Dir / "old");
    Write(Dir / "old" / "inside", "kept");
    // Refusing the no-replace rename is what sends a directory to the placeholder road; otherwise
    // the hooks of these tests would have no step to act on.
    SetRenameRefusalForTest(RenameRefusal::NoReplace);
  }
  void TearDown() override {
    SetRenameRefusalForTest(RenameRefusal::None);
    // Hooks outlive the test that set them, so an empty set replaces them here. A left-over one
    // would act on a directory that is gone.
    SetRenameHooksForTest({});
    fs::remove_all(Dir);
  }
  static DosError Rename() { return RenameEntry((Dir / "old").c_str(), (Dir / "new").c_str()); }

  // Static, so that the hook lambdas, which capture nothing, and the static Rename can reach it.
  // SetUp gives it a new scratch path for each test.
  static fs::path Dir;
};
fs::path DirectoryFallbackTest::Dir;

TEST_F(DirectoryFallbackTest, ADirectoryMadeBeforeThePlaceholderIsKept) {
  fs::create_directory(Dir / "new");  // the racing mkdir wins the name
  // An ordinary rename would replace this empty directory without a word. The refusal shows that a
  // name taken beforehand is not mistaken for the placeholder.
  EXPECT_EQ(Rename(), ErrFileExists);
  EXPECT_TRUE(fs::is_directory(Dir / "new") && fs::is_empty(Dir / "new"));
  EXPECT_EQ(Read(Dir / "old" / "inside"), "kept");
}

TEST_F(DirectoryFallbackTest, ARacingMkdirAfterThePlaceholderFindsTheNameTaken) {
  // Static so that the lambda can write to it without a capture. It starts false, so the check
  // below also fails if the hook never ran.
  static bool racerFailed = false;
  RenameTestHooks hooks;
  hooks.afterPlaceholder = [] {
    // Another process making the new name now finds it taken, and cannot have it replaced.
    std::error_code ec;
    // create_directory returns false when the directory is already there. The error code overload
    // also keeps a failure from throwing through RenameEntry.
    racerFailed = !fs::create_directory(Dir / "new", ec);
  };
  SetRenameHooksForTest(hooks);
  // The racer changed nothing, so the placeholder is still empty and the old directory may take
  // its place.
  EXPECT_EQ(Rename(), ErrNone);
  EXPECT_TRUE(racerFailed);
  EXPECT_EQ(Read(Dir / "new" / "inside"), "kept");
  EXPECT_FALSE(fs::exists(Dir / "old"));
}

TEST_F(DirectoryFallbackTest, WhatIsPutIntoThePlaceholderStays) {
  RenameTestHooks hooks;
  // Stands for another process that uses the placeholder as its own. A directory rename can
  // replace only an empty directory, so the last step must fail and "theirs" must survive the
  // tidying up too.
  hooks.afterPlaceholder = [] { fs::create_directory(Dir / "new" / "theirs"); };
  SetRenameHooksForTest(hooks);
  EXPECT_EQ(Rename(), ErrFileExists);  // the placeholder is no longer empty
  EXPECT_TRUE(fs::is_directory(Dir / "new" / "theirs"));
  EXPECT_EQ(Read(Dir / "old" / "inside"), "kept");
}

TEST_F(DirectoryFallbackTest, AFailedRenameRemovesThePlaceholder) {
  RenameTestHooks hooks;
  // Makes the rename over the placeholder fail with this errno, which is hard to bring about on a
  // real disk.
  hooks.failOverPlaceholder = EIO;
  SetRenameHooksForTest(hooks);
  // EIO is reported as SystemErrorBase plus the errno, so the system's number is not lost.
  EXPECT_EQ(Rename(), SystemErrorBase + EIO);
  EXPECT_FALSE(fs::exists(fs::symlink_status(Dir / "new")));
  EXPECT_EQ(Read(Dir / "old" / "inside"), "kept");
}

TEST(ErrorText, NamesTheReasonOfEveryRefusal) {
  // find gives npos when the words are absent, so this asks only that the text mentions hard links
  // and leaves the rest of the wording free.
  EXPECT_NE(std::string(DosErrorText(ErrNoSafeRename)).find("hard links"), std::string::npos);
  EXPECT_STREQ(DosErrorText(ErrNameTooLong), "File name too long");
  EXPECT_STREQ(DosErrorText(ErrNotADirectory), "Not a directory");
  // A read-only file system is not a permission matter: its remedy differs.
  EXPECT_STREQ(DosErrorText(DosErrorFromErrno(EROFS)), "Read-only file system");
}

TEST(SplitPath, GivesEverythingThroughTheLastSlash) {
  // 150 + 1 + 100 + 1 = 252 characters of directory, and the case below adds a name of 200.
  const std::string longDir = std::string(150, 'd') + "/" + std::string(100, 'e') + "/";
  struct {
    std::string path, expected;
  } const cases[] = {
      {"docs/a.txt", "docs/"},
      {"a.txt", ""},
      {"/a", "/"},
      {"/", "/"},
      {"a/b/", "a/b/"},
      {"./a", "./"},
      {"A:X.TXT", ""},      // no drives: the colon is part of the name
      {"DOCS\\A.TXT", ""},  // nor is a backslash a separator
      {"a.b/c.d.e", "a.b/"},
      {longDir + std::string(200, 'n'), longDir},  // no cut at any length
  };
  for (const auto& c : cases) {
    char out[PathCapacity];
    // The result is the length of the directory part without its NUL, so it can be compared with
    // size() directly.
    EXPECT_EQ(SplitPath(c.path.c_str(), out, sizeof out), c.expected.size()) << c.path;
    EXPECT_EQ(std::string(out), c.expected) << c.path;
  }
}

TEST(SplitPath, CopiesOnlyWhatFitsWholly) {
  // Filled with x, so that text left over from before the call would be noticed.
  char out[5] = "xxxx";
  EXPECT_EQ(SplitPath("abc/name", out, sizeof out), 4u);  // exactly fits with its NUL
  EXPECT_STREQ(out, "abc/");
  // "abcd/" needs 5 characters and a NUL, 6 bytes for a buffer of 5. The length is still returned,
  // so a caller can tell the cut by a result that is not below the size.
  EXPECT_EQ(SplitPath("abcd/name", out, sizeof out), 5u);  // one too many: nothing copied
  EXPECT_STREQ(out, "");
  // With size 0 nothing is written, so a null buffer can be used just to ask for the length.
  EXPECT_EQ(SplitPath("abcd/name", nullptr, 0), 5u);
}

}  // namespace
}  // namespace kvar
