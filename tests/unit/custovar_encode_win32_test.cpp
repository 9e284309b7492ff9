// /c's replacement of the target on Windows: whole or not at all, faults included, with a
// temporary name beside the target that nothing leaves behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "config.h"
#include "custovar_encode_fixture.h"
#include "files.h"
#include "gate.h"
#include "replace.h"

namespace kvar::custovar {
namespace {

namespace fs = std::filesystem;

constexpr DosError DiskFull = 112;  // the system's own code for a full disk

class CustovarEncodeWin32 : public EncodeFixture {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("custovar-" + std::to_string(std::random_device{}()));
    ASSERT_TRUE(fs::create_directory(dir_));
  }
};

TEST_F(CustovarEncodeWin32, NewAndReplacedTargetsHoldTheEncodedList) {
  EXPECT_EQ(Encode("xy").outcome, EncodeOutcome::Done);
  EXPECT_EQ(Read("gate.cfg").size(), 2u);
  EXPECT_EQ(Encode("abc").outcome, EncodeOutcome::Done);
  EXPECT_EQ(Read("gate.cfg"), "\x9D\x9E\x9F");
  EXPECT_EQ(Entries(), 2);
}

// Every step before the naming can fail: the old target stays whole and no temporary file
// is left. Armed with no error, a step runs as the system has it.
TEST_F(CustovarEncodeWin32, StepFaultLeavesTheOldTarget) {
  for (const ReplaceStep step :
       {ReplaceStep::Create, ReplaceStep::Write, ReplaceStep::Sync, ReplaceStep::Rename}) {
    Write("gate.cfg", "old");
    FailReplaceStepForTest(step, DiskFull);
    const EncodeResult result = Encode("alice,secret\r\n");
    EXPECT_EQ(result.outcome, EncodeOutcome::WriteFailed) << static_cast<int>(step);
    EXPECT_EQ(result.error, DiskFull);
    EXPECT_EQ(Read("gate.cfg"), "old");
    EXPECT_EQ(Entries(), 2) << "a temporary file was left";
    FailReplaceStepForTest(step, ErrNone);
    EXPECT_EQ(Encode("abc").outcome, EncodeOutcome::Done) << static_cast<int>(step);
    EXPECT_EQ(Read("gate.cfg"), "\x9D\x9E\x9F");
  }
}

TEST_F(CustovarEncodeWin32, NewTargetAppearsWholeOrNotAtAll) {
  FailReplaceStepForTest(ReplaceStep::Rename, DiskFull);
  EXPECT_EQ(Encode("abc").outcome, EncodeOutcome::WriteFailed);
  EXPECT_EQ(Entries(), 1);
}

// Past the naming the old target is gone: the failure must not be reported as leaving it.
TEST_F(CustovarEncodeWin32, FaultAfterTheNamingIsNoUnchangedTarget) {
  Write("gate.cfg", "old");
  FailReplaceStepForTest(ReplaceStep::SyncDirectory, DiskFull);
  EXPECT_EQ(Encode("abc").outcome, EncodeOutcome::NotFlushed);
  EXPECT_EQ(Read("gate.cfg"), "\x9D\x9E\x9F");
  EXPECT_EQ(Entries(), 2);
}

// A target swapped for another file between the check and the commit is not replaced.
TEST_F(CustovarEncodeWin32, TargetSwappedMeanwhileIsLeftAlone) {
  Write("gate.cfg", "old");
  ReplaceTarget target;
  ASSERT_EQ(BeginReplace(target, Path("gate.cfg").c_str()), ErrNone);
  ASSERT_EQ(ReplaceWrite(target, "new", 3), ErrNone);
  Write("other", "planted");
  fs::rename(Path("other"), Path("gate.cfg"));
  EXPECT_EQ(CommitReplace(target), ErrAccessDenied);
  EXPECT_EQ(target.refusal, ReplaceRefusal::Changed);
  EXPECT_FALSE(target.replaced);
  EXPECT_EQ(Read("gate.cfg"), "planted");
  EXPECT_EQ(Entries(), 1);
}

// A run that ends by a break while the new content is written leaves no copy of it.
TEST_F(CustovarEncodeWin32, InterruptedReplaceLeavesNoCopy) {
  Write("gate.cfg", "old");
  ReplaceTarget target;
  ASSERT_EQ(BeginReplace(target, Path("gate.cfg").c_str()), ErrNone);
  ASSERT_EQ(ReplaceWrite(target, "new", 3), ErrNone);
  EXPECT_EQ(Entries(), 2);
  ReplaceCleanup();
  AbortReplace(target);
  EXPECT_EQ(Entries(), 1);
  EXPECT_EQ(Read("gate.cfg"), "old");
}

}  // namespace
}  // namespace kvar::custovar
