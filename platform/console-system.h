// What the shared console (console.cpp) asks of the system's half of it. Not for the
// programs: they use console.h.
#pragma once

#include <cstddef>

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

// Cells one character takes on the screen.
int ConsoleCharWidth(const unsigned char* bytes, std::size_t length);

}  // namespace kvar
