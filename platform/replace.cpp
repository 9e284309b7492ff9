// The order of a replace's steps, and the faults that tests inject between them; the steps
// themselves are the system's (replace-<system>.cpp).
#include "replace.h"
#include "replace-system.h"

namespace kvar {
namespace {

// Runs a replace as begin, writes, then commit or abort, handing each step to the system's half
// and dropping the new content when a write or the settling fails. One armed fault, shared by all
// replaces, stands in for a step's result. Only the SyncDirectory fault comes after its real step
// has run.
ReplaceStep FaultStep = ReplaceStep::None;
DosError FaultError = ErrNone;
bool UnnamedRefused = false;

// Fires once: a match disarms the fault, so a retry runs for real; otherwise `err` is untouched.
bool Fault(ReplaceStep step, DosError& err) {
  if (FaultStep != step) return false;
  err = FaultError;
  FaultStep = ReplaceStep::None;
  return true;
}

DosError Dropped(ReplaceTarget& target, DosError err) {
  ReplaceDiscard(target);
  return err;
}

}  // namespace

DosError BeginReplace(ReplaceTarget& target, const char* name) {
  target = ReplaceTarget{};
  const DosError checked = ReplaceCheckTarget(target, name);
  if (checked != ErrNone) return checked;
  DosError err = ErrNone;
  if (Fault(ReplaceStep::Create, err)) return err;
  return ReplaceCreateNew(target);
}

DosError ReplaceWrite(ReplaceTarget& target, const void* bytes, std::uint32_t count) {
  DosError err = ErrNone;
  if (Fault(ReplaceStep::Write, err)) return Dropped(target, err);
  const DosError written = WriteBlock(target.file, bytes, count);
  if (written != ErrNone) ReplaceDiscard(target);
  return written;
}

DosError CommitReplace(ReplaceTarget& target) {
  if (target.file.handle == -1) return ErrAccessDenied;
  DosError err = ErrNone;
  if (Fault(ReplaceStep::Sync, err)) return Dropped(target, err);
  err = ReplaceSettle(target);
  if (err != ErrNone) return Dropped(target, err);
  if (Fault(ReplaceStep::Rename, err)) return Dropped(target, err);
  err = ReplaceName(target);
  // No drop here: a failed ReplaceName has already removed the new content.
  if (err != ErrNone) return err;
  // Set before the finish, so that an error from there still tells the caller the old file is
  // gone.
  target.replaced = true;
  err = ReplaceFinish(target);
  DosError fault = ErrNone;
  // Fault is asked first, so it is disarmed even when the finish failed; the real error wins.
  if (Fault(ReplaceStep::SyncDirectory, fault) && err == ErrNone) err = fault;
  return err;
}

void AbortReplace(ReplaceTarget& target) {
  ReplaceDiscard(target);
}

bool ReplaceUnnamedRefused() {
  return UnnamedRefused;
}

void FailReplaceStepForTest(ReplaceStep step, DosError err) {
  if (step == ReplaceStep::Unnamed) {
    // Lasts until changed, unlike the one-shot faults, and leaves an armed one alone.
    UnnamedRefused = err != ErrNone;
    return;
  }
  if (step == ReplaceStep::None) UnnamedRefused = false;
  // Error 0 clears the fault, as it says: armed with it, a step would "fail" with success.
  FaultStep = err == ErrNone ? ReplaceStep::None : step;
  FaultError = err;
}

}  // namespace kvar
