#include "gate.h"

#include <cstring>

#include "config.h"
#include "console.h"
#include "dialogue.h"
#include "files.h"
#include "replace.h"
#include "runtime.h"

namespace kvar::custovar {
namespace {

constexpr char Banner[] =
    "\xC2\xBB"
    "Custovar 2.0\xC2\xAB \xE2\x88\x9E a system access protection utility";

const char* SwitchArg = "";
const char* SourceName = "";
const char* TargetName = "";
DosFile SourceFile;
BreakHandler SavedBreakHandler = nullptr;
LoginTable Table;

void WipeSecrets() {
  WipeMemory(&Table, sizeof Table);
  WipeConfigBuffer();
  WipeAnswer();
  ConsoleForgetInput();
}

// 0 when the source is open; otherwise the exit code, with the usage screen or the
// message written.
int OpenSource() {
  SwitchArg = Argument(1);
  SourceName = Argument(2);
  TargetName = Argument(3);
  if (!ArgumentsValid(ArgumentCount(), SwitchArg, SourceName, TargetName)) {
    ShowUsage();
    return 2;
  }
  // Only read, in both modes. The list of /c may come from a pipe or a terminal; the gate
  // takes a regular file only and never waits on the open, so that a FIFO or a device
  // cannot hold a login at its gate.
  const bool create = std::strcmp(SwitchArg, "/c") == 0;
  if (OpenExisting(SourceFile, SourceName, 1,
                   create ? FileAccess::ReadOnly : FileAccess::ReadRegular) != ErrNone) {
    ErrorWriteLn("File not found.");
    return 1;
  }
  return 0;
}

const char* RefusalText(ReplaceRefusal refusal) {
  switch (refusal) {
    case ReplaceRefusal::ForeignOwner:
      return "The config file belongs to another user; nothing was written.";
    case ReplaceRefusal::ForeignLink:
      return "The config file is another user's symbolic link in a shared folder; nothing was "
             "written.";
    case ReplaceRefusal::DanglingLink:
      return "The config file is a symbolic link to nothing; nothing was written.";
    default:
      return "The config file was replaced by another file meanwhile; nothing was written.";
  }
}

int CreateConfig() {
  ConsoleWrite("Creating config file...");
  const EncodeResult result = EncodeConfig(SourceFile, TargetName);
  if (result.outcome == EncodeOutcome::Done) {
    ConsoleWrite("done");
    ConsoleWriteLn();
    return 0;
  }
  ConsoleWriteLn();
  switch (result.outcome) {
    case EncodeOutcome::ReadFailed:
      ErrorWriteLn("Cannot read the login list", DosErrorText(result.error));
      break;
    case EncodeOutcome::TooLarge:
      ErrorWriteLn("The login list is longer than 13005 bytes; nothing was written.");
      break;
    case EncodeOutcome::TooManyPairs:
      ErrorWriteLn("The login list holds more than 50 logins; nothing was written.");
      break;
    case EncodeOutcome::Refused:
      ErrorWriteLn(RefusalText(result.refusal));
      break;
    case EncodeOutcome::NotFlushed:
      ErrorWriteLn("The config file was replaced, but it may not be on disk yet",
                   DosErrorText(result.error));
      break;
    default:
      ErrorWriteLn("Cannot write the config file; it is unchanged", DosErrorText(result.error));
      break;
  }
  return 1;
}

int SecurityCheck() {
  // Read before the screen is cleared: a file that cannot be read lets no one through.
  if (LoadConfig(SourceFile, Table) != ErrNone) {
    ErrorWriteLn("File not found.");
    return 1;
  }
  // Type-ahead must not be echoed by the terminal, the password's least of all.
  ConsoleHoldKeys();
  ClearScreenAndHistory();
  ConsoleWriteLn();
  LoginDialogue(Table);
  ConsoleWriteLn();
  WipeSecrets();
  return 0;
}

}  // namespace

bool ArgumentsValid(int count, const char* switchArg, const char* sourceName,
                    const char* targetName) {
  const bool create = count == 3 && std::strcmp(switchArg, "/c") == 0;
  const bool check = count == 2 && std::strcmp(switchArg, "/p") == 0;
  if (!create && !check) return false;
  if (std::strcmp(sourceName, targetName) == 0) return false;
  if (create) {
    bool same = false;
    SameFile(sourceName, targetName, same);
    if (same) return false;
  }
  return true;
}

void ShowUsage() {
  ShowBannerHead(Banner);
  ConsoleWrite("Usage: CUSTOVAR <switch> <sourcefile> [targetfile]");
  ConsoleWriteLn();
  ConsoleWrite(" switches: /c {create encoded config file}");
  ConsoleWriteLn();
  ConsoleWrite("              {targetfile required}");
  ConsoleWriteLn();
  ConsoleWrite("           /p {do security check}");
  ConsoleWriteLn();
  ConsoleWrite(" note    : source & target must be different files or paths");
  ConsoleWriteLn();
}

void SystemShutdown() {
  // The run never goes on, so nothing secret is kept.
  WipeSecrets();
  ConsoleWrite("System shutdown");
  ConsoleWriteLn();
  Halt();
}

void HookBreak() {
  SavedBreakHandler = GetBreakHandler();
  SetBreakHandler(SystemShutdown);
}

void UnhookBreak() {
  SetBreakHandler(SavedBreakHandler);
}

int Run() {
  HandleStandardOptions(Banner, ShowUsage);
  ForbidCoreAndTrace();
  HookBreak();
  int code = OpenSource();
  if (code == 0) code = std::strcmp(SwitchArg, "/c") == 0 ? CreateConfig() : SecurityCheck();
  UnhookBreak();
  return code;
}

}  // namespace kvar::custovar
