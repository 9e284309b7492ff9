#include "gate.h"

#include <cstdio>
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

DosFile SourceFile;
BreakHandler SavedBreakHandler = nullptr;
LoginTable Table;

void WipeSecrets() {
  WipeMemory(&Table, sizeof Table);
  WipeConfigBuffer();
  WipeAnswer();
  ConsoleForgetInput();
}

// 0 when the source of `mode` is open; otherwise the exit code, with the usage screen or
// the message written.
int OpenSource(GateMode mode) {
  if (mode == GateMode::Refused) return RefuseCommandLine(ShowUsage);
  // Only read, in both modes. The list of /c may come from a pipe or a terminal; the gate
  // takes a regular file only and never waits on the open, so that a FIFO or a device
  // cannot hold a login at its gate.
  const FileAccess access =
      mode == GateMode::Create ? FileAccess::ReadOnly : FileAccess::ReadRegular;
  if (OpenExisting(SourceFile, Argument(2), 1, access) != ErrNone) {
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
  const EncodeResult result = EncodeConfig(SourceFile, Argument(3));
  if (result.outcome == EncodeOutcome::Done) {
    ConsoleWrite("done");
    ConsoleWriteLn();
    return 0;
  }
  ConsoleWriteLn();
  char line[96];
  switch (result.outcome) {
    case EncodeOutcome::ReadFailed:
      ErrorWriteLn("Cannot read the login list", DosErrorText(result.error));
      break;
    case EncodeOutcome::TooLarge:
      std::snprintf(line, sizeof line,
                    "The login list is longer than %zu bytes; nothing was written.",
                    ConfigBufferSize);
      ErrorWriteLn(line);
      break;
    case EncodeOutcome::TooManyPairs:
      std::snprintf(line, sizeof line,
                    "The login list holds more than %zu logins; nothing was written.",
                    LoginTableCapacity);
      ErrorWriteLn(line);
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

GateMode CheckArguments(int count, const char* switchArg, const char* sourceName,
                        const char* targetName) {
  const bool create = count == 3 && std::strcmp(switchArg, "/c") == 0;
  const bool check = count == 2 && std::strcmp(switchArg, "/p") == 0;
  if ((!create && !check) || std::strcmp(sourceName, targetName) == 0) return GateMode::Refused;
  if (check) return GateMode::Check;
  bool same = false;
  // A name that cannot be looked at is not known to be the other file: the open of the
  // source or the replace of the target then reports why it fails.
  if (SameFile(sourceName, targetName, same) == ErrNone && same) return GateMode::Refused;
  return GateMode::Create;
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
  const GateMode mode = CheckArguments(ArgumentCount(), Argument(1), Argument(2), Argument(3));
  int code = OpenSource(mode);
  if (code == 0) code = mode == GateMode::Create ? CreateConfig() : SecurityCheck();
  UnhookBreak();
  return code;
}

}  // namespace kvar::custovar
