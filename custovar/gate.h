// custovar, the console access gate: the run, its break handler and the halted state.
#pragma once

#include <cstdint>

namespace kvar::custovar {

// The whole run after the platform has started; gives the exit code, or never returns.
int Run();

enum class GateMode : std::uint8_t {
  Refused,  // a wrong command line
  Create,   // "/c" with a source and a target that are two files
  Check,    // "/p" with a file
};

// The mode the command line asks for. Two names of one file (a link to it, say) are
// refused like two equal names.
GateMode CheckArguments(int count, const char* switchArg, const char* sourceName,
                        const char* targetName);

void ShowUsage();

// The break handler of the whole run: writes "System shutdown" and halts for ever.
[[noreturn]] void SystemShutdown();

void HookBreak();
void UnhookBreak();

}  // namespace kvar::custovar
