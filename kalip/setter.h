// The run of kalip: the search over one directory and the stamp of each match.
#pragma once

namespace kvar::kalip {

// Writes the usage screen.
void ShowUsage();

// The whole run after PlatformStart; returns the exit code.
int Run();

}  // namespace kvar::kalip
