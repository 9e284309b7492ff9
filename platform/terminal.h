// Terminal settings: the raw key mode of line input, the silent mode of a halted run, and
// their restoration. The settings found are saved once, at the first change, and put back
// on every way out of the run.
#pragma once

namespace kvar {

// True when standard input is a terminal, so that keys can be read one by one.
bool TerminalInput();

// Keys one by one without echo, no output processing (the caller writes CR LF), the flow
// control keys as plain keys and the suspend key off; the interrupt and quit keys still
// raise their signals. False when standard input is no terminal (nothing changes).
bool EnterRawMode();
bool TerminalIsRaw();

// Reads the output flags of the terminals on standard output and standard error, once, at
// the start of the run.
void TerminalReadOutputFlags();

// True when standard output (or with `standardError`, standard error) is a terminal that
// does not turn LF into CR LF: one set so (stty -onlcr), or put into raw mode by this run.
// Its line end is then CR LF.
bool TerminalNeedsReturn(bool standardError);

// Nothing typed is shown and no key raises a signal; keys typed so far are discarded.
// The terminal is the one of standard input, output or error, the first that is one.
void TerminalSilence();

// Reads the terminal (the one TerminalSilence silences) and throws away whatever is typed,
// waiting for keys without using the processor; returns only when its input ends or a read
// fails (a terminal opened for writing only, or one of which the run is no longer in the
// foreground).
void TerminalDrain();

// Puts the saved settings back; with `discardInput` keys typed ahead are dropped so that
// they cannot reach the next program. Async-signal-safe.
void TerminalRestore(bool discardInput);

// Drops the keys typed ahead. Async-signal-safe.
void TerminalDiscardInput();

// Columns of the terminal on standard output; 80 when unknown.
int TerminalColumns();

// Waits up to `milliseconds` for a key on standard input: 1 when one waits, 0 when none
// came, -1 when a signal interrupted the wait (the caller then looks for a break).
int TerminalKeyWaiting(int milliseconds);

}  // namespace kvar
