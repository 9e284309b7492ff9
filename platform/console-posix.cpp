#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "console-system.h"
#include "console.h"
#include "runtime.h"
#include "terminal.h"

namespace kvar {
namespace {

bool Screen = false;
bool Utf8 = false;
int Column = 1;
DosError FailureCode = ErrNone;

void TrackColumn(const char* bytes, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '\n' || c == '\r') {
      Column = 1;
    } else if (c == '\b') {
      if (Column > 1) --Column;
    } else if (c >= 32 && !(Utf8 && (c & 0xC0) == 0x80)) {
      ++Column;  // UTF-8 continuation bytes share their character's cell
    }
  }
}

// Output held back between ConsoleHoldOutput and ConsoleReleaseOutput.
bool Held = false;
char HeldBytes[8192];
std::size_t HeldLength = 0;

void WriteDirect(int fd, const char* bytes, std::size_t length);

void FlushHeld() {
  const std::size_t length = HeldLength;
  HeldLength = 0;
  WriteDirect(STDOUT_FILENO, HeldBytes, length);
}

void WriteFd(int fd, const char* bytes, std::size_t length) {
  if (fd == STDOUT_FILENO && Held) {
    if (HeldLength + length > sizeof HeldBytes) FlushHeld();
    if (length <= sizeof HeldBytes) {
      std::memcpy(HeldBytes + HeldLength, bytes, length);
      HeldLength += length;
      return;
    }
  } else if (HeldLength > 0) {
    FlushHeld();  // keeps standard output and standard error in their order
  }
  WriteDirect(fd, bytes, length);
}

void WriteDirect(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, bytes, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (fd == STDOUT_FILENO && FailureCode == ErrNone) FailureCode = DosErrorFromErrno(errno);
      return;
    }
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
}

void Out(const char* bytes, std::size_t length) {
  CheckBreak();
  WriteFd(STDOUT_FILENO, bytes, length);
  TrackColumn(bytes, length);
}

// A cursor control sequence: it takes no cells and leaves the cursor at `column`.
void OutControl(const char* sequence, std::size_t length, int column) {
  CheckBreak();
  WriteFd(STDOUT_FILENO, sequence, length);
  Column = column;
}

}  // namespace

void ConsoleStart() {
  const char* term = std::getenv("TERM");
  Screen =
      isatty(STDOUT_FILENO) && term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
  const char* codeset = nl_langinfo(CODESET);
  Utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
  Column = 1;
}

bool ConsoleIsScreen() {
  return Screen;
}

void ConsoleWrite(const char* text) {
  Out(text, std::strlen(text));
}

void ConsoleWrite(const char* bytes, std::size_t length) {
  Out(bytes, length);
}

void ConsoleWriteLn() {
  // Raw mode has no output processing: the carriage return is ours to write.
  if (TerminalRawOutput()) {
    Out("\r\n", 2);
  } else {
    Out("\n", 1);
  }
}

int ConsoleColumn() {
  return Column;
}

void MoveToColumn(int column) {
  if (column <= Column) return;
  if (Screen) {
    char seq[32];
    const int n = std::snprintf(seq, sizeof seq, "\x1b[%dG", column);
    OutControl(seq, static_cast<std::size_t>(n), column);
    return;
  }
  char blanks[256];
  const std::size_t count = static_cast<std::size_t>(column - Column);
  std::memset(blanks, ' ', count < sizeof blanks ? count : sizeof blanks);
  Out(blanks, count < sizeof blanks ? count : sizeof blanks);
}

void ClearScreen() {
  if (!Screen) return;
  OutControl("\x1b[H\x1b[2J", 7, 1);
}

void MoveCursor(int column, int row) {
  if (column < 1 || row < 1) return;
  if (!Screen) {
    MoveToColumn(column);
    return;
  }
  char seq[48];
  const int n = std::snprintf(seq, sizeof seq, "\x1b[%d;%dH", row, column);
  OutControl(seq, static_cast<std::size_t>(n), column);
}

bool ConsoleUtf8() {
  return Utf8;
}

bool ConsoleOutputIsTerminal() {
  return isatty(STDOUT_FILENO) != 0;
}

// One byte of standard input; -1 at its end or on a failure. A break is looked for first
// and after every interruption.
int ConsoleReadByte() {
  for (;;) {
    CheckBreak();
    unsigned char c = 0;
    const ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n == 1) return c;
    if (n < 0 && errno == EINTR) continue;
    return -1;
  }
}

void ConsoleWriteUncounted(const char* bytes, std::size_t length) {
  WriteFd(STDOUT_FILENO, bytes, length);
}

// Cells one character takes on the screen.
int ConsoleCharWidth(const unsigned char* bytes, std::size_t length) {
  if (!Utf8 || length == 1) return 1;
  std::mbstate_t state{};
  wchar_t wide = 0;
  const std::size_t rc = std::mbrtowc(&wide, reinterpret_cast<const char*>(bytes), length, &state);
  if (rc == static_cast<std::size_t>(-1) || rc == static_cast<std::size_t>(-2)) return 1;
  const int cells = wcwidth(wide);
  return cells < 0 ? 1 : cells;
}

void ErrorWriteLn(const char* text) {
  CheckBreak();
  char line[1024];
  const std::size_t n = std::strlen(text);
  if (n + 1 < sizeof line) {
    std::memcpy(line, text, n);
    line[n] = '\n';
    WriteFd(STDERR_FILENO, line, n + 1);  // one write keeps the line whole
    return;
  }
  WriteFd(STDERR_FILENO, text, n);
  WriteFd(STDERR_FILENO, "\n", 1);
}

void ConsoleHoldOutput() {
  Held = true;
}

void ConsoleReleaseOutput() {
  Held = false;
  if (HeldLength > 0) FlushHeld();
}

bool ConsoleFailed() {
  return FailureCode != ErrNone;
}

DosError ConsoleFailure() {
  return FailureCode;
}

}  // namespace kvar
