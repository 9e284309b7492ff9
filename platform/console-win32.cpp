#include <cstring>

#include "console-system.h"
#include "console.h"
#include "runtime.h"
#include "system-win32.h"
#include "terminal.h"

namespace kvar {
namespace {

HANDLE Output = INVALID_HANDLE_VALUE;
bool Screen = false;       // standard output is a console
bool ErrorScreen = false;  // and standard error

bool IsConsole(HANDLE h) {
  DWORD mode = 0;
  return h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &mode) != 0;
}

// UTF-8 to the console as UTF-16, so that every code page shows the same characters. A
// character is never split between two writes.
bool WriteConsoleText(HANDLE h, const char* bytes, std::size_t length) {
  wchar_t wide[2048];
  while (length > 0) {
    std::size_t take = length < 1024 ? length : 1024;
    while (take < length && take > 0 && (static_cast<unsigned char>(bytes[take]) & 0xC0) == 0x80) {
      --take;
    }
    if (take == 0) take = length < 1024 ? length : 1024;
    const int n = MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(take), wide,
                                      sizeof wide / sizeof wide[0]);
    DWORD done = 0;
    if (n > 0 && !WriteConsoleW(h, wide, static_cast<DWORD>(n), &done, nullptr)) return false;
    bytes += take;
    length -= take;
  }
  return true;
}

bool WriteBytes(HANDLE h, const char* bytes, std::size_t length) {
  while (length > 0) {
    DWORD done = 0;
    const DWORD ask = length > 0x10000 ? 0x10000 : static_cast<DWORD>(length);
    if (!WriteFile(h, bytes, ask, &done, nullptr)) return false;
    if (done == 0) {
      SetLastError(ERROR_HANDLE_DISK_FULL);
      return false;
    }
    bytes += done;
    length -= done;
  }
  return true;
}

// Where the cursor is, and the window's first row.
bool CursorInfo(CONSOLE_SCREEN_BUFFER_INFO& info) {
  return GetConsoleScreenBufferInfo(Output, &info) != 0;
}

void SetCursor(short x, short y, int column) {
  ConsoleFlushHeld();
  SetConsoleCursorPosition(Output, COORD{x, y});
  ConsoleWriteControl("", 0, column);
}

// Key input from the console: the UTF-8 bytes of keys not yet handed out.
unsigned char Pending[8];
std::size_t PendingLength = 0;
std::size_t PendingNext = 0;

// The bytes a key stands for in line input, as a terminal would send them; none for a key
// without a character.
void QueueKey(const KEY_EVENT_RECORD& key) {
  const wchar_t c = key.uChar.UnicodeChar;
  PendingLength = 0;
  PendingNext = 0;
  if (c == 0) return;  // arrows, function keys, shift and the like
  static wchar_t high = 0;
  if (c >= 0xD800 && c <= 0xDBFF) {
    high = c;
    return;
  }
  wchar_t pair[2] = {c, 0};
  int units = 1;
  if (c >= 0xDC00 && c <= 0xDFFF && high != 0) {
    pair[0] = high;
    pair[1] = c;
    units = 2;
  }
  high = 0;
  const int n = WideCharToMultiByte(CP_UTF8, 0, pair, units, reinterpret_cast<char*>(Pending),
                                    sizeof Pending, nullptr, nullptr);
  PendingLength = n > 0 ? static_cast<std::size_t>(n) : 0;
}

}  // namespace

const char LineEnd[] = "\r\n";

void ConsoleStart() {
  Output = GetStdHandle(STD_OUTPUT_HANDLE);
  Screen = IsConsole(Output);
  ErrorScreen = IsConsole(GetStdHandle(STD_ERROR_HANDLE));
  ConsoleResetColumn();
}

bool ConsoleIsScreen() {
  return Screen;
}

const char* ConsoleLineEnd(ConsoleStream) {
  return LineEnd;
}

void MoveToColumn(int column) {
  if (column <= ConsoleColumn()) return;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (Screen && CursorInfo(info)) {
    ConsoleFlushHeld();
    CursorInfo(info);
    SetCursor(static_cast<short>(column - 1), info.dwCursorPosition.Y, column);
    return;
  }
  ConsoleWriteBlanksTo(column);
}

void ClearScreen() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!Screen || !CursorInfo(info)) return;
  const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  DWORD done = 0;
  ConsoleFlushHeld();
  FillConsoleOutputCharacterW(Output, L' ', cells, COORD{0, 0}, &done);
  FillConsoleOutputAttribute(Output, info.wAttributes, cells, COORD{0, 0}, &done);
  SetCursor(0, 0, 1);
}

// The console's buffer is cleared whole, the rows scrolled out of the window included.
void ClearScreenAndHistory() {
  ClearScreen();
}

void MoveCursor(int column, int row) {
  if (column < 1 || row < 1) return;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!Screen || !CursorInfo(info)) {
    MoveToColumn(column);
    return;
  }
  // Rows count from the top of the window, as they did on the whole DOS screen.
  SetCursor(static_cast<short>(column - 1), static_cast<short>(info.srWindow.Top + row - 1),
            column);
}

void ConsoleWriteDirect(ConsoleStream stream, const char* bytes, std::size_t length) {
  const bool output = stream == ConsoleStream::Output;
  // Asked anew each time: the C runtime's dup2 on 1 or 2 changes the handle.
  const HANDLE h = GetStdHandle(output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  const bool ok = (output ? Screen : ErrorScreen) ? WriteConsoleText(h, bytes, length)
                                                  : WriteBytes(h, bytes, length);
  if (!ok && output) ConsoleNoteFailure(LastDosError());
}

DosError ConsoleCloseOutput() {
  // A console tells nothing at its close, and may share its handle with standard error.
  const HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
  if (Screen || h == INVALID_HANDLE_VALUE || h == nullptr) return ErrNone;
  return CloseHandle(h) ? ErrNone : LastDosError();
}

bool ConsoleUtf8() {
  // The console is written in UTF-16 and redirected text is UTF-8.
  return true;
}

bool ConsoleOutputIsTerminal() {
  return Screen;
}

int ConsoleReadByte() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (!TerminalInput()) {
    for (;;) {
      CheckBreak();
      unsigned char c = 0;
      DWORD n = 0;
      if (ReadFile(input, &c, 1, &n, nullptr) && n == 1) return c;
      if (GetLastError() != ERROR_OPERATION_ABORTED) return -1;  // else cut short by a break
    }
  }
  for (;;) {
    CheckBreak();
    if (PendingNext < PendingLength) return Pending[PendingNext++];
    const HANDLE waits[2] = {input, BreakEvent()};
    const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    if (woke == WAIT_OBJECT_0 + 1) continue;  // a break: CheckBreak acts on it
    if (woke != WAIT_OBJECT_0) return -1;
    INPUT_RECORD record{};
    DWORD n = 0;
    if (!ReadConsoleInputW(input, &record, 1, &n)) return -1;
    if (n == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) {
      QueueKey(record.Event.KeyEvent);
    }
  }
}

int ConsoleCharWidth(const unsigned char* bytes, std::size_t length) {
  if (length == 1) return 1;
  wchar_t wide[2] = {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(bytes),
                                    static_cast<int>(length), wide, 2);
  if (n != 1) return n == 2 ? 2 : 1;  // beyond the basic plane: the wide ideographs
  const unsigned c = wide[0];
  if ((c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F)) return 0;
  if ((c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
      (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
      (c >= 0xFFE0 && c <= 0xFFE6)) {
    return 2;
  }
  return 1;
}

}  // namespace kvar
