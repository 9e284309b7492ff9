// /c's file work: the arguments, the checks of the list and the whole-or-nothing
// replacement of the target, faults included.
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
#include "files.h"
#include "gate.h"
#include "replace.h"

namespace kvar::custovar {
namespace {

namespace fs = std::filesystem;

// Each test gets its own directory under /tmp, holding only what the test puts there. That is why
// the tests can count entries: any number above the expected one is a temporary file the
// replacement forgot.
class CustovarEncode : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/custovar-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // The armed fault lives outside the fixture and would outlast the test, so it is cleared here
    // even when the test stopped at a failed ASSERT.
    FailReplaceStepForTest(ReplaceStep::None, 0);
    fs::remove_all(dir_);
  }

  std::string Path(const char* name) const { return (dir_ / name).string(); }

  void Write(const char* name, const std::string& bytes) const {
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the code under test opens it.
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }

  std::string Read(const char* name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Leaves the plain text behind as "list", so after a call Entries() counts that file too: list
  // and gate.cfg make 2. The open is checked with EXPECT because ASSERT cannot be used in a
  // function that returns a value.
  EncodeResult Encode(const std::string& plain) {
    Write("list", plain);
    DosFile source;
    EXPECT_EQ(OpenExisting(source, Path("list").c_str(), 1, FileAccess::ReadOnly), ErrNone);
    return EncodeConfig(source, Path("gate.cfg").c_str());
  }

  int Entries() const {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++n;
    return n;
  }

  fs::path dir_;
};

TEST_F(CustovarEncode, WritesTheEncodedList) {
  const EncodeResult result = Encode("abc");
  EXPECT_EQ(result.outcome, EncodeOutcome::Done);
  // Three bytes in, three bytes out: no header, line end or terminator is added.
  EXPECT_EQ(Read("gate.cfg"), "\x9D\x9E\x9F");
  struct stat st {};
  ASSERT_EQ(stat(Path("gate.cfg").c_str(), &st), 0);
  // The mask 07777 also covers the set-id and sticky bits. The list holds passwords, so only the
  // owner may read or write the result.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(CustovarEncode, LoadDecodesWhatWasWritten) {
  ASSERT_EQ(Encode("alice,secret\r\nbob,pw\r\n").outcome, EncodeOutcome::Done);
  DosFile source;
  ASSERT_EQ(OpenExisting(source, Path("gate.cfg").c_str(), 1, FileAccess::ReadOnly), ErrNone);
  LoginTable table;
  ASSERT_EQ(LoadConfig(source, table), ErrNone);
  ASSERT_EQ(table.EntryCount(), 2u);
  // FindLogin gives the zero-based index: bob stands on the second line, hence 1 and entries[1]
  // below.
  EXPECT_EQ(FindLogin(table, "bob", 3), 1);
  EXPECT_TRUE(SameText(table.entries[1].password, "pw", 2));
}

TEST_F(CustovarEncode, RefusedListsLeaveTheTargetUntouched) {
  std::string fiftyOne;
  // 51 pairs of 4 bytes are only 204 bytes, so it is the number of pairs that is refused and not
  // the size.
  for (int i = 0; i < 51; ++i) fiftyOne += "u,p\r";
  Write("gate.cfg", "old");
  EXPECT_EQ(Encode(fiftyOne).outcome, EncodeOutcome::TooManyPairs);
  EXPECT_EQ(Encode(std::string(13006, '\n')).outcome, EncodeOutcome::TooLarge);
  EXPECT_EQ(Read("gate.cfg"), "old");
  EXPECT_EQ(Entries(), 2);
}

// Every step of the replacement can fail: the old target stays whole and no temporary file
// is left behind.
TEST_F(CustovarEncode, StepFaultLeavesTheOldTarget) {
  for (const ReplaceStep step :
       {ReplaceStep::Create, ReplaceStep::Write, ReplaceStep::Sync, ReplaceStep::Rename}) {
    Write("gate.cfg", "old");
    // Armed anew in each round, after the target has been reset to "old", so one step's outcome
    // cannot hide the next one's.
    FailReplaceStepForTest(step, ENOSPC);
    const EncodeResult result = Encode("alice,secret\r\n");
    EXPECT_EQ(result.outcome, EncodeOutcome::WriteFailed) << static_cast<int>(step);
    EXPECT_EQ(result.error, DosErrorFromErrno(ENOSPC));
    EXPECT_EQ(Read("gate.cfg"), "old");
    EXPECT_EQ(Entries(), 2) << "a temporary file was left";
  }
}

// Past the rename the old target is gone: the failure must not be reported as leaving it.
TEST_F(CustovarEncode, DirectoryFlushFaultIsNoUnchangedTarget) {
  Write("gate.cfg", "old");
  FailReplaceStepForTest(ReplaceStep::SyncDirectory, EIO);
  const EncodeResult result = Encode("abc");
  EXPECT_EQ(result.outcome, EncodeOutcome::NotFlushed);
  EXPECT_EQ(Read("gate.cfg"), "\x9D\x9E\x9F");
  EXPECT_EQ(Entries(), 2) << "a temporary file was left";
}

// A run that ends by a signal or halts in the middle of /c removes the temporary file.
TEST_F(CustovarEncode, CleanupOfAnInterruptedReplaceRemovesTheTemporaryFile) {
  Write("gate.cfg", "old");
  ReplaceTarget target;
  ASSERT_EQ(BeginReplace(target, Path("gate.cfg").c_str()), ErrNone);
  ASSERT_EQ(ReplaceWrite(target, "new", 3), ErrNone);
  // Encode is not used here, so the two entries are the old target and the temporary file, which
  // therefore lies in the target's own directory.
  ASSERT_EQ(Entries(), 2);
  // Takes no argument: the pending replacement is found through state kept outside target, as a
  // signal handler would need.
  ReplaceCleanup();
  EXPECT_EQ(Entries(), 1);
  EXPECT_EQ(Read("gate.cfg"), "old");
  AbortReplace(target);
}

TEST_F(CustovarEncode, CheckArguments) {
  Write("list", "a,b\r");
  ASSERT_EQ(link(Path("list").c_str(), Path("hard").c_str()), 0);
  // The link text is relative and resolves against the link's own directory, so it reaches this
  // list whatever the working directory is.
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
  // The count covers the switch and the file names but not the program name: 3 for /c, 2 for /p.
  // Switches are case-sensitive. Source and target are compared as files and not as text, so a
  // hard or symbolic link to the source is refused in either direction, while two names that do
  // not exist pass.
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
