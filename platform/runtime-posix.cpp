#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "console.h"
#include "replace.h"
#include "runtime-system.h"
#include "runtime.h"
#include "terminal.h"

namespace kvar {
namespace {

int ArgCount = 0;
char** ArgValues = nullptr;

volatile sig_atomic_t Hooked = 0;  // the signal handlers' view of Installed != nullptr
volatile sig_atomic_t BreakPending = 0;

// The quit and suspend keys' and the job-control stops' actions from before a handler of
// the program's own.
struct sigaction SavedQuit {};
struct sigaction SavedSuspend {};
struct sigaction SavedTtin {};
struct sigaction SavedTtou {};
bool KeysTaken = false;

// Signals whose default action ends the run, besides the break keys, SIGTERM and SIGHUP
// (caught from the start) and SIGPIPE; a run that holds the terminal puts it back before it
// ends by one of them. The real-time signals join them.
constexpr int EndingSignals[] = {
    SIGALRM,   SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGABRT,
    SIGBUS,    SIGFPE,  SIGILL,  SIGSEGV,   SIGSYS,  SIGTRAP, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// A stack of its own for the handler, so that a stack overflow still gets the terminal back.
alignas(16) unsigned char FaultStack[64 * 1024];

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

}  // namespace

void ShowBreakCaret() {
  if (CaretFd < 0) return;
  // In raw mode the terminal echoes nothing, so the caret is always ours to write.
  if (TerminalEchoesCaret && !TerminalIsRaw()) {
    WriteAll(CaretFd, "\r\n", 2);
  } else {
    WriteAll(CaretFd, "^C\r\n", 4);
  }
}

namespace {

// Ends the process by `sig` itself, so that its parent sees how it ended.
[[noreturn]] void EndBySignal(int sig) {
  TerminalRestore(true);
  ReplaceCleanup();
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

void OnBreak(int sig) {
  if (Hooked == 0) {
    const int saved = errno;
    ShowBreakCaret();
    errno = saved;
    EndBySignal(sig);
  }
  BreakPending = 1;
}

void OnFatal(int sig) {
  EndBySignal(sig);
}

// `handler` is one of ours, or SIG_IGN.
void Catch(int sig, void (*handler)(int), struct sigaction* old, int flags = 0) {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = handler;
  sa.sa_flags = flags;  // no SA_RESTART: a waiting read returns, so a break is seen at once
  sigaction(sig, &sa, old);
}

// Catches `sig` with OnFatal unless it has an action already: one that is ignored stays
// ignored, and a sanitizer's report of a crash is left to it.
void CatchEnding(int sig) {
  struct sigaction current {};
  if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
    Catch(sig, OnFatal, nullptr, SA_ONSTACK);
  }
}

void CatchEndingSignals() {
  stack_t stack{};
  if (sigaltstack(nullptr, &stack) == 0 && (stack.ss_flags & SS_DISABLE) != 0) {
    stack.ss_sp = FaultStack;
    stack.ss_size = sizeof FaultStack;
    stack.ss_flags = 0;
    sigaltstack(&stack, nullptr);
  }
  for (const int sig : EndingSignals) CatchEnding(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) CatchEnding(sig);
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

  Catch(SIGINT, OnBreak, nullptr);
  Catch(SIGTERM, OnFatal, nullptr);
  Catch(SIGHUP, OnFatal, nullptr);
  ConsoleStart();
}

int ArgumentCount() {
  return ArgCount;
}

const char* Argument(int n) {
  if (n < 1 || n > ArgCount) return "";
  return ArgValues[n];
}

void BreakHandlerChanged(BreakHandler handler) {
  Hooked = handler != nullptr ? 1 : 0;
  if (handler != nullptr && !KeysTaken) {
    Catch(SIGQUIT, OnBreak, &SavedQuit);
    Catch(SIGTSTP, SIG_IGN, &SavedSuspend);
    // Nor may another process stop the run behind the terminal's back: its shell would go
    // on to a prompt with the terminal left raw.
    Catch(SIGTTIN, SIG_IGN, &SavedTtin);
    Catch(SIGTTOU, SIG_IGN, &SavedTtou);
    // A terminal that is left raw by a closed pipe must still be put back; so must it after
    // a crash or any other signal that ends the run.
    Catch(SIGPIPE, OnFatal, nullptr);
    CatchEndingSignals();
    // The terminal is looked up now, not at its first use, so that a signal at any moment
    // (in /c, say, which never touches it) finds it to throw away the keys typed ahead.
    TerminalInput();
    KeysTaken = true;
  } else if (handler == nullptr && KeysTaken) {
    sigaction(SIGQUIT, &SavedQuit, nullptr);
    sigaction(SIGTSTP, &SavedSuspend, nullptr);
    sigaction(SIGTTIN, &SavedTtin, nullptr);
    sigaction(SIGTTOU, &SavedTtou, nullptr);
    KeysTaken = false;
  }
}

void EndByBreak() {
  EndBySignal(SIGINT);
}

bool TakePendingBreak() {
  if (BreakPending == 0) return false;
  BreakPending = 0;
  return true;
}

void Halt() {
  for (int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE}) {
    Catch(sig, SIG_IGN, nullptr);
  }
  Hooked = 0;
  BreakPending = 0;
  ReplaceCleanup();
  TerminalSilence();
  // Keys typed from now on are read and dropped, so that none is left for whatever runs on
  // the terminal after the gate, however it ends; a terminal that cannot be read is left.
  TerminalDrain();
  sigset_t none;
  sigemptyset(&none);
  for (;;) sigsuspend(&none);
}

void ForbidCoreAndTrace() {
  struct rlimit none {};
  setrlimit(RLIMIT_CORE, &none);
#if defined(__linux__)
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

void WipeMemory(void* bytes, std::size_t length) {
  explicit_bzero(bytes, length);
}

int ProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  // More processors than the fixed set holds, or no affinity to ask: those online.
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

namespace {

struct Worker {
  WorkFunction work;
  void* context;
  int index;
  pthread_t thread;
  bool started;
};
Worker Workers[MaxWorkers];

void* RunWorker(void* worker) {
  const Worker& w = *static_cast<const Worker*>(worker);
  w.work(w.index, w.context);
  return nullptr;
}

}  // namespace

void RunTogether(int count, WorkFunction work, void* context) {
  if (count > MaxWorkers) count = MaxWorkers;
  // The threads inherit a mask that blocks every signal.
  sigset_t all;
  sigset_t old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  for (int i = 1; i < count; ++i) {
    Worker& w = Workers[i];
    w = Worker{work, context, i, {}, false};
    w.started = pthread_create(&w.thread, nullptr, RunWorker, &w) == 0;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (count > 0) work(0, context);
  for (int i = 1; i < count; ++i) {
    if (Workers[i].started) {
      pthread_join(Workers[i].thread, nullptr);
    } else {
      work(i, context);
    }
  }
}

void Terminate(int code) {
  TerminalRestore(false);
  std::exit(ConsoleFinish(code));
}

}  // namespace kvar
