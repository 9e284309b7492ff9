// custovar, the console access gate: the run, its break handler and the halted state.
#pragma once

namespace kvar::custovar {

// The whole run after the platform has started; gives the exit code, or never returns.
int Run();

// True for "/c" with a source and a target that are two files, or "/p" with a file.
// Two names of one file (a link to it, say) are refused like two equal names.
bool ArgumentsValid(int count, const char* switchArg, const char* sourceName,
                    const char* targetName);

void ShowUsage();

// The break handler of the whole run: writes "System shutdown" and halts for ever.
[[noreturn]] void SystemShutdown();

void HookBreak();
void UnhookBreak();

}  // namespace kvar::custovar
