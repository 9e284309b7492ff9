#include "system-win32.h"
#include "terminal.h"

namespace kvar {
namespace {

bool Started = false;
HANDLE Input = INVALID_HANDLE_VALUE;
bool InputIsConsole = false;

// The console's input and output modes as found, put back on every way out.
DWORD SavedInput = 0;
DWORD SavedOutput = 0;
HANDLE OutputConsole = INVALID_HANDLE_VALUE;
volatile LONG SavedValid = 0;
volatile LONG Raw = 0;

void Start() {
  if (Started) return;
  Started = true;
  Input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  InputIsConsole = Input != INVALID_HANDLE_VALUE && GetConsoleMode(Input, &mode) != 0;
}

bool Save() {
  if (SavedValid != 0) return true;
  if (!InputIsConsole || !GetConsoleMode(Input, &SavedInput)) return false;
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (GetConsoleMode(out, &SavedOutput)) OutputConsole = out;
  SavedValid = 1;
  return true;
}

}  // namespace

bool TerminalInput() {
  Start();
  return InputIsConsole;
}

bool EnterRawMode() {
  Start();
  if (!InputIsConsole || !Save()) return false;
  if (Raw != 0) return true;
  // Keys one by one and no echo; Ctrl-C stays a control event, which is the break.
  if (!SetConsoleMode(Input, ENABLE_PROCESSED_INPUT | ENABLE_EXTENDED_FLAGS)) return false;
  Raw = 1;
  return true;
}

bool TerminalIsRaw() {
  return Raw != 0;
}

void TerminalReadOutputFlags() {
  // Every line end of this system is CR LF already: there is nothing to read.
}

bool TerminalNeedsReturn(bool) {
  return false;
}

void TerminalSilence() {
  Start();
  if (!Save()) return;
  // Ctrl-C becomes a key like the others, read and thrown away.
  SetConsoleMode(Input, ENABLE_EXTENDED_FLAGS);
  FlushConsoleInputBuffer(Input);
}

void TerminalDrain() {
  Start();
  if (!InputIsConsole) return;
  for (;;) {
    if (WaitForSingleObject(Input, INFINITE) != WAIT_OBJECT_0) return;
    INPUT_RECORD records[64];
    DWORD n = 0;
    if (!ReadConsoleInputW(Input, records, 64, &n)) return;
    SecureZeroMemory(records, sizeof records);  // a password typed blind, perhaps
  }
}

void TerminalRestore(bool discardInput) {
  if (SavedValid != 0) {
    SetConsoleMode(Input, SavedInput);
    if (OutputConsole != INVALID_HANDLE_VALUE) SetConsoleMode(OutputConsole, SavedOutput);
    Raw = 0;
  }
  if (discardInput && InputIsConsole) FlushConsoleInputBuffer(Input);
}

void TerminalDiscardInput() {
  Start();
  if (InputIsConsole) FlushConsoleInputBuffer(Input);
}

int TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info) && info.dwSize.X > 0) {
    return info.srWindow.Right - info.srWindow.Left + 1;
  }
  return 80;
}

int TerminalKeyWaiting(int) {
  // The console hands out every key whole, as one event: no key starts a sequence whose rest
  // would have to be waited for.
  return 0;
}

}  // namespace kvar
