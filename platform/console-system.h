// What the shared console (console.cpp) asks of the system's half of it. Not for the
// programs: they use console.h.
#pragma once

#include <cstddef>

#include "doserror.h"

namespace kvar {

// The programs' glyphs may be written as UTF-8.
bool ConsoleUtf8();

// Standard output is a terminal, where line input shows what is typed.
bool ConsoleOutputIsTerminal();

// One byte of keyboard input; -1 at its end or on a failure. A break is looked for first
// and after every interruption.
int ConsoleReadByte();

// Bytes to standard output that leave the cursor's column as it is known (line editing
// keeps its own model of the cursor).
void ConsoleWriteUncounted(const char* bytes, std::size_t length);

enum class ConsoleStream : unsigned char { Output, Error };

// Writes all of `bytes` to the stream at once (a failure on standard output is noted with
// ConsoleNoteFailure).
void ConsoleWriteDirect(ConsoleStream stream, const char* bytes, std::size_t length);

// The line end of the stream: LF, or CR LF where the system or the terminal wants it.
const char* ConsoleLineEnd(ConsoleStream stream);

// Closes standard output at the end of the run; a failure the system reports only then.
DosError ConsoleCloseOutput();

// Kept by the shared console: the first failure of standard output, the cursor's column.
void ConsoleNoteFailure(DosError code);
void ConsoleResetColumn();

// Writes what ConsoleHoldOutput has held so far, before a cursor move that is no write.
void ConsoleFlushHeld();

// A cursor control of the system's: it takes no cells and leaves the cursor at `column`.
void ConsoleWriteControl(const char* sequence, std::size_t length, int column);

// Blanks from the cursor up to `column` of the current row.
void ConsoleWriteBlanksTo(int column);

// Cells one character takes on the screen.
int ConsoleCharWidth(const unsigned char* bytes, std::size_t length);

}  // namespace kvar
