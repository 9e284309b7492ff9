// The scan of a large regular file in byte ranges, one thread each, merged into one result.
#pragma once

#include <cstdint>

#include "doserror.h"
#include "files.h"
#include "scan.h"

namespace kvar::skrivo {

// Below this many bytes per thread, starting a thread costs more than its share of the scan
// saves: two threads on 2 MiB took about as long as one pass.
inline constexpr std::uint64_t MinRangeBytes = 1u << 20;

// How many ranges `file` is scanned in: one per processor, none shorter than MinRangeBytes,
// at most MaxWorkers. 1, the single pass, for everything but a regular file of known size.
int RangeCount(const DosFile& file, int processors);

// Scans `file` from its first byte to the size known at its open, in `ranges` ranges at once,
// each read into a buffer of its own. `scanner`, fresh, is left finished with the counters
// of one pass, and `bytes` is the number read. A failed read in any range ends the scan with
// its error (the first in file order); the counts are then of no use.
DosError ScanInRanges(const DosFile& file, int ranges, TextScanner& scanner, std::int64_t& bytes);

}  // namespace kvar::skrivo
