// Console services: text output at the cursor, number formatting, screen and cursor,
// line input. The console is standard output (and standard input for line input);
// failure messages go to standard error.
#pragma once

#include <cstddef>
#include <cstdint>

#include "doserror.h"

namespace kvar {

// Called by PlatformStart: decides whether standard output is a screen that takes cursor
// moves (a terminal whose TERM is set and not "dumb") or plain text.
void ConsoleStart();
bool ConsoleIsScreen();

// Bytes as given, at the cursor. Every write is on view when it returns.
void ConsoleWrite(const char* text);
void ConsoleWrite(const char* bytes, std::size_t length);

// One of the programs' own texts: » « and ∞ are written as UTF-8 where the locale's
// character set is UTF-8, and as >> << oo elsewhere.
void ConsoleWriteGlyphs(const char* text);

// Decimal, '-' before negatives, right-aligned in `width` columns (0 adds no blanks).
void ConsoleWriteInt(std::int64_t value, int width);

// Fixed point: the value taken to 12 significant digits (truncated), then rounded at the
// last printed place with halves away from zero; at most 11 significant digits print and
// later places print 0; right-aligned in `width` columns. 4.125 with 2 decimals is 4.13.
void ConsoleWriteFixed(double value, int width, int decimals);

// The line end: LF, and CR LF where the terminal does not translate it.
void ConsoleWriteLn();

// The system's line end in a file or pipe, and on standard error: LF, or CR LF where the
// system's text has it so.
extern const char LineEnd[];

// Formatting into a caller's buffer of FormatCapacity bytes; returns the length written.
// Widths beyond MaxWidth count as MaxWidth.
inline constexpr int MaxWidth = 40;
inline constexpr std::size_t FormatCapacity = 400;
std::size_t FormatInt(char* out, std::int64_t value, int width);
std::size_t FormatFixed(char* out, double value, int width, int decimals);

// The cursor's column, from 1, as this run's output left it.
int ConsoleColumn();

// Moves to `column` of the current row: a cursor move on a screen, blanks up to it in a file
// or pipe. Nothing happens when the cursor is at or past it.
void MoveToColumn(int column);

// Screen only; in a file or pipe ClearScreen writes nothing and MoveCursor writes blanks
// up to the column when the row is the current one.
void ClearScreen();
// ClearScreen that also clears the terminal's scroll-back, as clear(1) does, so that what
// was shown before (a login and a password echoed by the terminal) cannot be scrolled back to.
void ClearScreenAndHistory();
void MoveCursor(int column, int row);

// One line of input, without its line end, at most `capacity` - 1 bytes and never more
// than LineInputMax, NUL-terminated. With echo off nothing is shown but the line end.
// Returns the length. From a terminal keys are read in raw mode: bytes 32-255 are stored;
// Backspace (DEL or Ctrl-H) and Ctrl-S erase one character, Esc and Ctrl-A all of them;
// Ctrl-D brings back one character of the previous line, Ctrl-F the rest of it; Enter
// ends the line; other control keys and the sequences of arrow and function keys are
// ignored. Otherwise one line is read, LF or CR LF ending it; the end of input gives
// the text read so far (empty).
inline constexpr std::size_t LineInputMax = 126;
std::size_t ConsoleReadLn(bool echo, char* buffer, std::size_t capacity);

// From now on keys typed on a terminal are not shown by the terminal itself, only by line
// input as it reads them: the terminal goes into raw mode (until the run ends).
void ConsoleHoldKeys();

// Clears the previous line that Ctrl-D and Ctrl-F bring back.
void ConsoleForgetInput();

// One line on standard error: the failure messages.
void ErrorWriteLn(const char* text);
void ErrorWriteLn(const char* text, const char* detail);  // "text: detail"

// Between these two, standard output is collected and written at once by ConsoleReleaseOutput
// (or when the collection is full): for output that nobody waits to see piece by piece.
void ConsoleHoldOutput();
void ConsoleReleaseOutput();

// True once a write to standard output failed (a full disk, a closed pipe); its code.
bool ConsoleFailed();
DosError ConsoleFailure();

// The end of the run's output, which Terminate asks for: held output is written and
// standard output closed. When a write or the close failed, one line on standard error
// names the reason and the exit code becomes 1 (2, a refused command line, stays 2);
// otherwise `code` is returned.
int ConsoleFinish(int code);

// A wrong command line: `showUsage` writes the usage screen to standard error, so that a
// script's output stays clean. Returns 2, the exit code of such a run.
int RefuseCommandLine(void (*showUsage)());

// The head of every usage screen: an empty line, the banner, the notice line, an empty line.
void ShowBannerHead(const char* banner);

// --help and --version as the only argument: shows the usage screen, or the banner and the
// notice line, and ends the run with exit code 0. Returns when neither was given.
void HandleStandardOptions(const char* banner, void (*showUsage)());

// The maker's notice line of every program.
inline constexpr char NoticeLine[] = "Copyright (c) 2026 the kvar authors. MIT License.";

}  // namespace kvar
