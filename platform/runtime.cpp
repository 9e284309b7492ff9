// The break handler of the program, and how a break reaches it; the system's half
// (runtime-<system>.cpp) catches the break and ends a run by it.
#include "runtime.h"
#include "runtime-system.h"
#include "terminal.h"

namespace kvar {
namespace {

BreakHandler Installed = nullptr;

}  // namespace

BreakHandler GetBreakHandler() {
  return Installed;
}

void SetBreakHandler(BreakHandler handler) {
  Installed = handler;
  BreakHandlerChanged(handler);
}

void RaiseBreak() {
  if (Installed == nullptr) EndByBreak();
  Installed();
}

void CheckBreak() {
  if (!TakePendingBreak()) return;
  TerminalDiscardInput();
  ShowBreakCaret();
  RaiseBreak();
}

}  // namespace kvar
