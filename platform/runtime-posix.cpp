#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>

#include "console.h"
#include "runtime.h"

namespace kvar {
namespace {

int ArgCount = 0;
char** ArgValues = nullptr;

BreakHandler Installed = nullptr;
volatile sig_atomic_t BreakPending = 0;
void (*RestoreHook)() = nullptr;

// Where a caret and C go after a break, and whether the terminal already shows them.
int CaretFd = -1;
bool TerminalEchoesCaret = false;

void WriteAll(int fd, const char* text, std::size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    length -= static_cast<std::size_t>(n);
  }
}

void ShowCaret() {
  if (CaretFd < 0) return;
  if (TerminalEchoesCaret) {
    WriteAll(CaretFd, "\r\n", 2);
  } else {
    WriteAll(CaretFd, "^C\r\n", 4);
  }
}

void EndBySignal(int sig) {
  if (RestoreHook != nullptr) RestoreHook();
  signal(sig, SIG_DFL);
  // Inside its own handler the signal is blocked; let the re-raised one through.
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
  _exit(128 + sig);
}

void OnBreak(int sig) {
  if (Installed == nullptr) {
    const int saved = errno;
    ShowCaret();
    errno = saved;
    EndBySignal(sig);
  }
  BreakPending = 1;
}

void OnFatal(int sig) {
  EndBySignal(sig);
}

}  // namespace

void PlatformStart(int argc, char** argv) {
  ArgCount = argc > 0 ? argc - 1 : 0;
  ArgValues = argv;
  std::setlocale(LC_CTYPE, "");

  if (isatty(STDOUT_FILENO)) {
    CaretFd = STDOUT_FILENO;
  } else if (isatty(STDERR_FILENO)) {
    CaretFd = STDERR_FILENO;
  }
  struct termios tio {};
  if (CaretFd >= 0 && tcgetattr(CaretFd, &tio) == 0) {
    TerminalEchoesCaret = (tio.c_lflag & ECHO) != 0 && (tio.c_lflag & ECHOCTL) != 0;
  }

  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnBreak;
  sa.sa_flags = 0;  // no SA_RESTART: a waiting read returns, so a break is seen at once
  sigaction(SIGINT, &sa, nullptr);
  sa.sa_handler = OnFatal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  ConsoleStart();
}

int ArgumentCount() {
  return ArgCount;
}

const char* Argument(int n) {
  if (n < 1 || n > ArgCount) return "";
  return ArgValues[n];
}

BreakHandler GetBreakHandler() {
  return Installed;
}

void SetBreakHandler(BreakHandler handler) {
  Installed = handler;
}

void RaiseBreak() {
  if (Installed == nullptr) EndBySignal(SIGINT);
  Installed();
}

void CheckBreak() {
  if (BreakPending == 0) return;
  BreakPending = 0;
  if (isatty(STDIN_FILENO)) tcflush(STDIN_FILENO, TCIFLUSH);
  ShowCaret();
  RaiseBreak();
}

void Terminate(int code) {
  if (RestoreHook != nullptr) RestoreHook();
  std::exit(code);
}

void SetRestoreHook(void (*hook)()) {
  RestoreHook = hook;
}

}  // namespace kvar
