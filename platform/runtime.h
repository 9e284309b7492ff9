// Program frame: start, command line, break handling and termination.
#pragma once

#include <cstddef>

namespace kvar {

// Takes over the command line and the break key, and readies the console. Call first.
void PlatformStart(int argc, char** argv);

// The arguments as the shell split them; Argument(n) counts from 1 and is "" past the last.
int ArgumentCount();
const char* Argument(int n);

// A break (the terminal's interrupt key, SIGINT) runs the installed handler. The default
// handler (nullptr) ends the run as a break: "^C" and a line end on the terminal unless the
// terminal echoes it, terminal settings restored, and the process ended by SIGINT itself.
// While a handler of the program's own is installed, the quit key (SIGQUIT) is a break too,
// and the suspend key (SIGTSTP) and the job-control stops (SIGTTIN, SIGTTOU) do nothing;
// they get their former actions back with nullptr. From then on, any other catchable signal
// whose default ends the run (crashes and the real-time signals included) puts the terminal
// back and discards typed keys first, then ends the process by that signal.
using BreakHandler = void (*)();
BreakHandler GetBreakHandler();
void SetBreakHandler(BreakHandler handler);

// Runs the installed handler as a break does.
void RaiseBreak();

// Runs the installed handler if a break arrived since the last look. The console calls it
// before every output and key read; a handler of nullptr acts in the signal itself.
void CheckBreak();

// Waits for ever without using the processor: keys are not shown and the keyboard's
// signals do nothing. The terminal's input is read and thrown away as it comes, so that no
// key is left behind even after SIGKILL. SIGTERM, SIGHUP and the other signals that end a
// run still end the process (by that signal), with the terminal's settings restored.
[[noreturn]] void Halt();

// The process makes no core dump and cannot be attached to by a debugger.
void ForbidCoreAndTrace();

// Clears memory that held secrets, in a way the compiler does not drop.
void WipeMemory(void* bytes, std::size_t length);

// The processors this process may run on (its affinity, so `taskset -c 0` gives 1); at least 1.
int ProcessorCount();

// Runs work(0, context) .. work(count - 1, context) at the same time and returns when all
// have finished; index 0 runs on the calling thread. The other threads take no signals, so a
// break is handled on the calling thread as in a run of one thread. Work whose thread the
// system cannot start runs on the calling thread afterwards. At most MaxWorkers; not to be
// called from inside a work.
inline constexpr int MaxWorkers = 32;
using WorkFunction = void (*)(int index, void* context);
void RunTogether(int count, WorkFunction work, void* context);

// Restores what the platform took over (terminal settings included), checks that standard
// output was written (ConsoleFinish, which may change the code) and exits.
[[noreturn]] void Terminate(int code);

}  // namespace kvar
