#include <clocale>
#include <cstdlib>

#include "console.h"
#include "replace.h"
#include "runtime-system.h"
#include "runtime.h"
#include "system-win32.h"
#include "terminal.h"

// After windows.h, which it needs.
#include <aclapi.h>

// The C runtime's own split of the wide command line; 0 asks for no wildcard expansion.
struct KvarStartupInfo {
  int newMode;
};
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int expandWildcards,
                              KvarStartupInfo* info);

namespace kvar {
namespace {

// The arguments in UTF-8: the command line holds at most 32767 UTF-16 units, each of which
// takes at most three bytes.
constexpr std::size_t ArgTextCapacity = 3 * 32768;
constexpr int ArgCapacity = 16384;
char ArgText[ArgTextCapacity];
const char* ArgValues[ArgCapacity];
int ArgCount = 0;

volatile LONG Hooked = 0;  // the control handler's view of Installed != nullptr
volatile LONG BreakPending = 0;
volatile LONG Halted = 0;
HANDLE Break = nullptr;
HANDLE MainThread = nullptr;  // whose waiting read a break cuts short

// Breaks end a process with this status, so that cmd offers to stop a batch file.
constexpr UINT ControlCExit = 0xC000013A;

}  // namespace

void ShowBreakCaret() {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  DWORD done = 0;
  if (GetConsoleMode(out, &mode)) {
    WriteConsoleW(out, L"^C\r\n", 4, &done, nullptr);
    return;
  }
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (GetConsoleMode(err, &mode)) WriteConsoleW(err, L"^C\r\n", 4, &done, nullptr);
}

void EndByBreak() {
  TerminalRestore(true);
  ReplaceCleanup();
  ExitProcess(ControlCExit);
}

namespace {

BOOL WINAPI OnControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      if (Halted != 0) return TRUE;
      if (Hooked == 0) {
        ShowBreakCaret();
        EndByBreak();
      }
      BreakPending = 1;
      SetEvent(Break);
      // A read from a pipe or file does not wait for the event: it is cancelled, and the
      // reader looks for the break (as an interrupted read does on POSIX).
      if (MainThread != nullptr) CancelSynchronousIo(MainThread);
      return TRUE;
    default:
      // The window closed, a log-off or a shut-down: the run ends, halted or not.
      TerminalRestore(true);
      ReplaceCleanup();
      ExitProcess(ControlCExit);
  }
}

void TakeArguments() {
  int argc = 0;
  wchar_t** argv = nullptr;
  wchar_t** env = nullptr;
  KvarStartupInfo info{0};
  if (__wgetmainargs(&argc, &argv, &env, 0, &info) != 0 || argv == nullptr) return;
  std::size_t used = 0;
  for (int i = 1; i < argc && ArgCount < ArgCapacity; ++i) {
    const std::size_t n = ToUtf8(argv[i], -1, ArgText + used, ArgTextCapacity - used);
    ArgValues[ArgCount++] = ArgText + used;
    used += n + 1;
    if (used >= ArgTextCapacity) break;
  }
}

}  // namespace

HANDLE BreakEvent() {
  return Break;
}

void PlatformStart(int, char**) {
  TakeArguments();
  std::setlocale(LC_CTYPE, "");
  Break = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &MainThread, 0,
                  FALSE, DUPLICATE_SAME_ACCESS);
  SetConsoleCtrlHandler(OnControl, TRUE);
  ConsoleStart();
}

int ArgumentCount() {
  return ArgCount;
}

const char* Argument(int n) {
  if (n < 1 || n > ArgCount) return "";
  return ArgValues[n - 1];
}

void BreakHandlerChanged(BreakHandler handler) {
  Hooked = handler != nullptr ? 1 : 0;
}

bool TakePendingBreak() {
  return InterlockedExchange(&BreakPending, 0) != 0;
}

void Halt() {
  Halted = 1;
  Hooked = 0;
  BreakPending = 0;
  ReplaceCleanup();
  TerminalSilence();
  // Keys are read and thrown away, so that none is left for the program after this one.
  TerminalDrain();
  for (;;) Sleep(INFINITE);
}

void ForbidCoreAndTrace() {
  // No crash dialogue and no error report that could carry the process's memory away.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  // Nor may a report that Windows makes anyway take the heap with it. MinGW's headers do not
  // declare WerSetFlags, so it is looked up; kernel32 exports it.
  using WerSetFlagsFunction = HRESULT(WINAPI*)(DWORD);
  constexpr DWORD WerFaultReportingNoHeap = 1;
  if (const HMODULE kernel = GetModuleHandleW(L"kernel32.dll")) {
    const auto setFlags = reinterpret_cast<WerSetFlagsFunction>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "WerSetFlags")));
    if (setFlags != nullptr) setFlags(WerFaultReportingNoHeap);
  }
  // Other processes of the same user may see and end this one, but neither read nor write
  // its memory, nor start a thread in it, nor take its handles.
  UserOnlyList storage;
  const PACL list = MakeUserOnlyList(
      storage, PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE | PROCESS_TERMINATE);
  if (list != nullptr) {
    SetSecurityInfo(GetCurrentProcess(), SE_KERNEL_OBJECT,
                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                    nullptr, list, nullptr);
  }
}

void WipeMemory(void* bytes, std::size_t length) {
  SecureZeroMemory(bytes, length);
}

int ProcessorCount() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    int n = 0;
    for (; process != 0; process &= process - 1) ++n;
    return n;
  }
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

namespace {

struct Worker {
  WorkFunction work;
  void* context;
  int index;
  HANDLE thread;
};
Worker Workers[MaxWorkers];

DWORD WINAPI RunWorker(void* worker) {
  const Worker& w = *static_cast<const Worker*>(worker);
  w.work(w.index, w.context);
  return 0;
}

}  // namespace

void RunTogether(int count, WorkFunction work, void* context) {
  if (count > MaxWorkers) count = MaxWorkers;
  // A break is seen by the calling thread alone: the control handler sets the flag that it
  // looks for, and only its waiting read is cut short.
  for (int i = 1; i < count; ++i) {
    Worker& w = Workers[i];
    w = Worker{work, context, i, nullptr};
    w.thread = CreateThread(nullptr, 0, RunWorker, &w, 0, nullptr);
  }
  if (count > 0) work(0, context);
  for (int i = 1; i < count; ++i) {
    if (Workers[i].thread != nullptr) {
      WaitForSingleObject(Workers[i].thread, INFINITE);
      CloseHandle(Workers[i].thread);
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
