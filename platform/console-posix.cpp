/*
 * Drives a POSIX terminal beneath the shared console. ConsoleStart settles once whether standard
 * output takes escape sequences and whether text is UTF-8; the cursor and width functions rest on
 * those two flags, so it has to run before them. Escape sequences go through ConsoleWriteControl,
 * which also records the new column, while ConsoleWriteDirect hands bytes to the descriptor and
 * leaves the column alone.
 */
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
#include "doserror-posix.h"
#include "runtime.h"
#include "terminal.h"

namespace kvar {
namespace {

bool Screen = false;
bool Utf8 = false;

}  // namespace

const char LineEnd[] = "\n";

void ConsoleStart() {
  const char* term = std::getenv("TERM");
  Screen =
      isatty(STDOUT_FILENO) && term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
  // nl_langinfo answers for the locale in force, so setlocale has to have run earlier for UTF-8 to
  // be seen here.
  const char* codeset = nl_langinfo(CODESET);
  Utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
  ConsoleResetColumn();
  TerminalReadOutputFlags();
}

bool ConsoleIsScreen() {
  return Screen;
}

const char* ConsoleLineEnd(ConsoleStream stream) {
  // A terminal without output processing takes the carriage return from us.
  return TerminalNeedsReturn(stream == ConsoleStream::Error) ? "\r\n" : "\n";
}

void MoveToColumn(int column) {
  if (column <= ConsoleColumn()) return;
  if (Screen) {
    char seq[32];
    const int n = std::snprintf(seq, sizeof seq, "\x1b[%dG", column);
    ConsoleWriteControl(seq, static_cast<std::size_t>(n), column);
    return;
  }
  ConsoleWriteBlanksTo(column);
}

void ClearScreen() {
  if (!Screen) return;
  // 3 bytes for the home and 4 for the erase: the length is counted by hand and has to change with
  // the text.
  ConsoleWriteControl("\x1b[H\x1b[2J", 7, 1);
}

void ClearScreenAndHistory() {
  if (!Screen) return;
  ConsoleWriteControl("\x1b[H\x1b[2J\x1b[3J", 11, 1);
}

void MoveCursor(int column, int row) {
  if (column < 1 || row < 1) return;
  if (!Screen) {
    MoveToColumn(column);
    return;
  }
  char seq[48];
  // The sequence takes the row first: column 5, row 3 gives ESC[3;5H.
  const int n = std::snprintf(seq, sizeof seq, "\x1b[%d;%dH", row, column);
  ConsoleWriteControl(seq, static_cast<std::size_t>(n), column);
}

void ConsoleWriteDirect(ConsoleStream stream, const char* bytes, std::size_t length) {
  while (length > 0) {
    // write may take fewer bytes than asked: if 4 of 10 go out, the loop continues with the other
    // 6.
    const ssize_t n =
        write(stream == ConsoleStream::Output ? STDOUT_FILENO : STDERR_FILENO, bytes, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (stream == ConsoleStream::Output) ConsoleNoteFailure(DosErrorFromErrno(errno));
      return;
    }
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
}

DosError ConsoleCloseOutput() {
  // Output that was closed before the run and never written to is no failure.
  if (close(STDOUT_FILENO) != 0 && errno != EBADF && errno != EINTR) {
    return DosErrorFromErrno(errno);
  }
  return ErrNone;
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
    // Unsigned, so that byte 0xFF comes back as 255 and not as the -1 of the end.
    unsigned char c = 0;
    const ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n == 1) return c;
    if (n < 0 && errno == EINTR) continue;
    return -1;
  }
}

// Cells one character takes on the screen.
int ConsoleCharWidth(const unsigned char* bytes, std::size_t length) {
  if (!Utf8 || length == 1) return 1;
  std::mbstate_t state{};
  wchar_t wide = 0;
  const std::size_t rc = std::mbrtowc(&wide, reinterpret_cast<const char*>(bytes), length, &state);
  if (rc == static_cast<std::size_t>(-1) || rc == static_cast<std::size_t>(-2)) return 1;
  // Wide characters give 2 and combining marks 0; the -1 for a character that does not print
  // counts as 1.
  const int cells = wcwidth(wide);
  return cells < 0 ? 1 : cells;
}

}  // namespace kvar
