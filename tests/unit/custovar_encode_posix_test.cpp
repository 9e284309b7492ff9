// /c's file work: the arguments, the checks of the list and the whole-or-nothing
// replacement of the target, faults included.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "config.h"
#include "custovar_encode_fixture.h"
#include "doserror-posix.h"
#include "files.h"
#include "gate.h"
#include "replace.h"

namespace kvar::custovar {
namespace {

namespace fs = std::filesystem;

class CustovarEncode : public EncodeFixture {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/custovar-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }

  bool FileSystemMakesUnnamedFiles() const {
    const int fd = open(dir_.c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (fd >= 0) close(fd);
    return fd >= 0;
  }
};

TEST_F(CustovarEncode, WritesTheEncodedList) {
  const EncodeResult result = Encode("abc");
  EXPECT_EQ(result.outcome, EncodeOutcome::Done);
  EXPECT_EQ(Read("gate.cfg"), "\x9D\x9E\x9F");
  struct stat st {};
  ASSERT_EQ(stat(Path("gate.cfg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(CustovarEncode, LoadDecodesWhatWasWritten) {
  ASSERT_EQ(Encode("alice,secret\r\nbob,pw\r\n").outcome, EncodeOutcome::Done);
  DosFile source;
  ASSERT_EQ(OpenExisting(source, Path("gate.cfg").c_str(), 1, FileAccess::ReadOnly), ErrNone);
  LoginTable table;
  ASSERT_EQ(LoadConfig(source, table), ErrNone);
  ASSERT_EQ(table.EntryCount(), 2u);
  EXPECT_EQ(FindLogin(table, "bob", 3), 1);
  EXPECT_TRUE(SameText(table.entries[1].password, "pw", 2));
}

TEST_F(CustovarEncode, RefusedListsLeaveTheTargetUntouched) {
  std::string fiftyOne;
  for (int i = 0; i < 51; ++i) fiftyOne += "u,p\r";
  Write("gate.cfg", "old");
  EXPECT_EQ(Encode(fiftyOne).outcome, EncodeOutcome::TooManyPairs);
  EXPECT_EQ(Encode(std::string(13006, '\n')).outcome, EncodeOutcome::TooLarge);
  EXPECT_EQ(Read("gate.cfg"), "old");
  EXPECT_EQ(Entries(), 2);
}

// Every step of the replacement can fail, with the new content unnamed until the end or
// under a temporary name: the old target stays whole and nothing is left behind.
TEST_F(CustovarEncode, StepFaultLeavesTheOldTarget) {
  for (const bool named : {false, true}) {
    for (const ReplaceStep step :
         {ReplaceStep::Create, ReplaceStep::Write, ReplaceStep::Sync, ReplaceStep::Rename}) {
      if (named) FailReplaceStepForTest(ReplaceStep::Unnamed, DosErrorFromErrno(EOPNOTSUPP));
      Write("gate.cfg", "old");
      FailReplaceStepForTest(step, DosErrorFromErrno(ENOSPC));
      const EncodeResult result = Encode("alice,secret\r\n");
      EXPECT_EQ(result.outcome, EncodeOutcome::WriteFailed) << named << static_cast<int>(step);
      EXPECT_EQ(result.error, DosErrorFromErrno(ENOSPC));
      EXPECT_EQ(Read("gate.cfg"), "old");
      EXPECT_EQ(Entries(), 2) << "a temporary file was left";
      FailReplaceStepForTest(ReplaceStep::None, ErrNone);
    }
  }
}

// Error 0 arms nothing: every step then runs as the system has it.
TEST_F(CustovarEncode, FaultOfErrorZeroIsNoFault) {
  for (const ReplaceStep step : {ReplaceStep::Create, ReplaceStep::Write, ReplaceStep::Sync,
                                 ReplaceStep::Rename, ReplaceStep::SyncDirectory}) {
    Write("gate.cfg", "old");
    FailReplaceStepForTest(step, ErrNone);
    EXPECT_EQ(Encode("abc").outcome, EncodeOutcome::Done) << static_cast<int>(step);
    EXPECT_EQ(Read("gate.cfg"), "\x9D\x9E\x9F");
  }
}

// A new target is named only once its content is complete; a failure at that point leaves
// no file at all.
TEST_F(CustovarEncode, NewTargetAppearsWholeOrNotAtAll) {
  FailReplaceStepForTest(ReplaceStep::Rename, DosErrorFromErrno(EIO));
  EXPECT_EQ(Encode("abc").outcome, EncodeOutcome::WriteFailed);
  EXPECT_EQ(Entries(), 1);
  EXPECT_EQ(Encode("abc").outcome, EncodeOutcome::Done);
  EXPECT_EQ(Read("gate.cfg"), "\x9D\x9E\x9F");
}

// Past the rename the old target is gone: the failure must not be reported as leaving it.
TEST_F(CustovarEncode, DirectoryFlushFaultIsNoUnchangedTarget) {
  Write("gate.cfg", "old");
  FailReplaceStepForTest(ReplaceStep::SyncDirectory, DosErrorFromErrno(EIO));
  const EncodeResult result = Encode("abc");
  EXPECT_EQ(result.outcome, EncodeOutcome::NotFlushed);
  EXPECT_EQ(Read("gate.cfg"), "\x9D\x9E\x9F");
  EXPECT_EQ(Entries(), 2) << "a temporary file was left";
}

// While the new content is written it has no name, so a run killed then leaves no copy of
// the encoded list; where the file system cannot do that, the temporary name is removed by
// the cleanup of a run that ends by a signal or halts.
TEST_F(CustovarEncode, InterruptedReplaceLeavesNoCopy) {
  for (const bool named : {false, true}) {
    if (named) FailReplaceStepForTest(ReplaceStep::Unnamed, DosErrorFromErrno(EOPNOTSUPP));
    Write("gate.cfg", "old");
    ReplaceTarget target;
    ASSERT_EQ(BeginReplace(target, Path("gate.cfg").c_str()), ErrNone);
    ASSERT_EQ(ReplaceWrite(target, "new", 3), ErrNone);
    const bool unnamed = !named && FileSystemMakesUnnamedFiles();
    EXPECT_EQ(target.unnamed, unnamed);
    EXPECT_EQ(Entries(), unnamed ? 1 : 2);
    ReplaceCleanup();
    EXPECT_EQ(Entries(), 1);
    EXPECT_EQ(Read("gate.cfg"), "old");
    AbortReplace(target);
    FailReplaceStepForTest(ReplaceStep::None, ErrNone);
  }
}

// A target swapped for another file between the check and the commit is not replaced.
TEST_F(CustovarEncode, TargetSwappedMeanwhileIsLeftAlone) {
  Write("gate.cfg", "old");
  ReplaceTarget target;
  ASSERT_EQ(BeginReplace(target, Path("gate.cfg").c_str()), ErrNone);
  ASSERT_EQ(ReplaceWrite(target, "new", 3), ErrNone);
  Write("other", "planted");
  ASSERT_EQ(rename(Path("other").c_str(), Path("gate.cfg").c_str()), 0);
  EXPECT_EQ(CommitReplace(target), ErrAccessDenied);
  EXPECT_EQ(target.refusal, ReplaceRefusal::Changed);
  EXPECT_FALSE(target.replaced);
  EXPECT_EQ(Read("gate.cfg"), "planted");
  EXPECT_EQ(Entries(), 1);
}

// A symbolic link is followed only as the system's protected-symlink rule would follow it
// for the running user. Needs root to give the links and folders other owners.
TEST_F(CustovarEncode, ForeignLinksFollowTheProtectedSymlinkRule) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant another user's links";
  constexpr uid_t Other = 65534;
  struct Case {
    mode_t folderMode;
    uid_t folderOwner;
    uid_t linkOwner;
    bool followed;
  };
  const Case cases[] = {
      {01777, 0, Other, false},     // another's link in a shared sticky folder
      {01777, Other, Other, true},  // the folder's owner's own link
      {01777, Other, 0, true},      // one's own link
      {00777, 0, Other, true},      // not sticky
      {01775, 0, Other, true},      // sticky, but not writable by others
  };
  Write("real", "old");
  for (const Case& c : cases) {
    const std::string folder = Path("shared");
    fs::remove_all(folder);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(chown(folder.c_str(), c.folderOwner, 0), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
    const std::string link = folder + "/gate.cfg";
    ASSERT_EQ(symlink(Path("real").c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), c.linkOwner, 0), 0);
    ReplaceTarget target;
    const DosError error = BeginReplace(target, link.c_str());
    AbortReplace(target);
    EXPECT_EQ(error, c.followed ? ErrNone : ErrAccessDenied) << std::oct << c.folderMode;
    EXPECT_EQ(target.refusal, c.followed ? ReplaceRefusal::None : ReplaceRefusal::ForeignLink);
  }
  EXPECT_EQ(Read("real"), "old");
}

TEST_F(CustovarEncode, CheckArguments) {
  Write("list", "a,b\r");
  ASSERT_EQ(link(Path("list").c_str(), Path("hard").c_str()), 0);
  ASSERT_EQ(symlink("list", Path("soft").c_str()), 0);
  const std::string list = Path("list");
  const std::string out = Path("out");
  struct Case {
    int count;
    const char* switchArg;
    std::string source;
    std::string target;
    GateMode mode;
  };
  constexpr GateMode Create = GateMode::Create, Check = GateMode::Check,
                     Refused = GateMode::Refused;
  const Case cases[] = {
      {3, "/c", list, out, Create},
      {2, "/p", list, "", Check},
      {3, "/c", list, list, Refused},
      {3, "/c", list, Path("hard"), Refused},
      {3, "/c", list, Path("soft"), Refused},
      {3, "/c", Path("soft"), list, Refused},
      {2, "/c", list, "", Refused},
      {3, "/p", list, out, Refused},
      {3, "/C", list, out, Refused},
      {2, "/P", list, "", Refused},
      {1, "/p", "", "", Refused},
      {0, "", "", "", Refused},
      {3, "/c", "missing", "other", Create},
      {3, "/c", Path("list/x"), out, Create},  // cannot be compared: the open says why
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckArguments(c.count, c.switchArg, c.source.c_str(), c.target.c_str()), c.mode)
        << c.count << " " << c.switchArg << " " << c.source << " " << c.target;
  }
}

}  // namespace
}  // namespace kvar::custovar
