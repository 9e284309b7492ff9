/*
 * Switches one terminal between the settings it was found with, a raw key mode and a silent mode,
 * and answers questions about keys, width and line ends. Start picks the descriptor once and Save
 * copies its settings before the first change; both altered modes are built from that copy, and
 * TerminalRestore writes it back. Raw tells TerminalSilence and TerminalNeedsReturn that output
 * processing is off. TerminalReadOutputFlags has to run before EnterRawMode, or it would record
 * the raw settings as the terminal's own.
 */
#include "terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

namespace kvar {
namespace {

bool Started = false;
bool InputIsTerminal = false;
int TermFd = -1;  // the terminal whose settings this run changes

struct termios Saved {};
volatile sig_atomic_t SavedValid = 0;
volatile sig_atomic_t Raw = 0;

void Start() {
  if (Started) return;
  Started = true;
  InputIsTerminal = isatty(STDIN_FILENO) != 0;
  if (InputIsTerminal) {
    TermFd = STDIN_FILENO;
  } else if (isatty(STDOUT_FILENO)) {
    TermFd = STDOUT_FILENO;
  } else if (isatty(STDERR_FILENO)) {
    TermFd = STDERR_FILENO;
  }
}

bool Save() {
  if (SavedValid != 0) return true;
  if (TermFd < 0 || tcgetattr(TermFd, &Saved) != 0) return false;
  // Set only once Saved is filled, so a signal handler that restores never writes back a half-made
  // copy.
  SavedValid = 1;
  return true;
}

// Retried when a signal interrupts it, so that a setting is never silently left undone.
int SetAttributes(const struct termios& settings, int when = TCSADRAIN) {
  int rc;
  do {
    rc = tcsetattr(TermFd, when, &settings);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

}  // namespace

bool TerminalInput() {
  Start();
  return InputIsTerminal;
}

bool EnterRawMode() {
  Start();
  if (!InputIsTerminal || !Save()) return false;
  if (Raw != 0) return true;
  struct termios raw = Saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_cflag |= CS8;
  // ISIG stays: the interrupt and quit keys are the terminal's own, whatever they are set to.
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN);
  // With VMIN 1 and VTIME 0 a read blocks until one byte is there, then returns without waiting
  // for more.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  if (SetAttributes(raw) != 0) return false;
  Raw = 1;
  return true;
}

bool TerminalIsRaw() {
  return Raw != 0;
}

namespace {

// Per standard output (1) and standard error (2): a terminal, and one that leaves LF as it is.
bool OutputIsTerminal[3] = {};
bool KeepsLineFeed[3] = {};

}  // namespace

void TerminalReadOutputFlags() {
  for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    struct termios settings {};
    OutputIsTerminal[fd] = isatty(fd) != 0;
    // ONLCR acts only while OPOST is on, so either flag being clear leaves LF alone.
    KeepsLineFeed[fd] = OutputIsTerminal[fd] && tcgetattr(fd, &settings) == 0 &&
                        ((settings.c_oflag & OPOST) == 0 || (settings.c_oflag & ONLCR) == 0);
  }
}

bool TerminalNeedsReturn(bool standardError) {
  const int fd = standardError ? STDERR_FILENO : STDOUT_FILENO;
  // Raw counts only for an output that is a terminal: with standard output sent to a file, raw
  // mode still gives false.
  return KeepsLineFeed[fd] || (Raw != 0 && OutputIsTerminal[fd]);
}

void TerminalSilence() {
  Start();
  if (!Save()) return;
  struct termios quiet = Saved;
  // Saved may have OPOST on; clearing it again keeps the output as TerminalNeedsReturn reports it
  // while Raw is set.
  if (Raw != 0) quiet.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  quiet.c_iflag &= ~static_cast<tcflag_t>(BRKINT | IXON);
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
  quiet.c_cc[VMIN] = 1;
  quiet.c_cc[VTIME] = 0;
  tcsetattr(TermFd, TCSAFLUSH, &quiet);
}

void TerminalDrain() {
  Start();
  if (TermFd < 0) return;
  unsigned char keys[256];
  for (;;) {
    const ssize_t n = read(TermFd, keys, sizeof keys);
    if (n > 0) {
      explicit_bzero(keys, sizeof keys);  // a password typed blind, perhaps
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return;
  }
}

void TerminalRestore(bool discardInput) {
  // Start is not called here: if it never ran, TermFd is still -1 and nothing was changed.
  if (TermFd < 0) return;
  if (SavedValid != 0) {
    const int saved = errno;  // a signal handler may be the caller
    SetAttributes(Saved, discardInput ? TCSAFLUSH : TCSADRAIN);
    errno = saved;
    Raw = 0;
  } else if (discardInput) {
    tcflush(TermFd, TCIFLUSH);
  }
}

void TerminalDiscardInput() {
  Start();
  if (TermFd >= 0) tcflush(TermFd, TCIFLUSH);
}

int TerminalColumns() {
  struct winsize ws {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

int TerminalKeyWaiting(int milliseconds) {
  struct pollfd p {};
  p.fd = STDIN_FILENO;
  p.events = POLLIN;
  const int rc = poll(&p, 1, milliseconds);
  if (rc < 0) return errno == EINTR ? -1 : 0;
  // A hang-up also makes poll return 1, so the caller's next read meets the end of input.
  return rc > 0 ? 1 : 0;
}

}  // namespace kvar
