// The scan of a large regular file in byte ranges, one thread each, merged into one result.
#pragma once

#include <cstdint>

#include "doserror.h"
#include "files.h"
#include "scan.h"
#include "utf8_scan.h"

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

// The first offset of `file` in [from, limit) where a UTF-8 scan may start a range (see
// Utf8Scanner::RangeMayStart), read forward through `buffer` (at least 3 bytes); `limit`
// when there is none, or when the file ends first.
DosError FindUtf8RangeStart(const DosFile& file, std::uint64_t from, std::uint64_t limit,
                            LineEnds ends, unsigned char* buffer, std::uint32_t capacity,
                            std::uint64_t& start);

// ScanInRanges for the UTF-8 scan. A range starts only just after a line end, the first
// one from its even share's start on; a share with none is scanned with the one before it.
DosError ScanUtf8InRanges(const DosFile& file, int ranges, Utf8Scanner& scanner,
                          std::int64_t& bytes);

}  // namespace kvar::skrivo
