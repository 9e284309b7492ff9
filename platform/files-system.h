// What the shared block reads (files.cpp) ask of the system's half. Not for the programs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "doserror.h"
#include "files.h"

namespace kvar {

// Reads the next bytes of `file` until `want` have arrived, `enough` of them end the call
// early, or the input ends (`endSeen` raised); at the file's position, which the caller moves.
DosError SystemReadNext(const DosFile& file, unsigned char* out, std::size_t want,
                        std::size_t enough, std::size_t& got, bool& endSeen);

// Reads `want` bytes of `file` from byte `offset`, fewer at its end, leaving the position of
// the sequential reads as it was; safe on several threads at once.
DosError SystemReadAt(const DosFile& file, std::uint64_t offset, unsigned char* out,
                      std::size_t want, std::size_t& got);

}  // namespace kvar
