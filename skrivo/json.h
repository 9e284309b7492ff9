// skrivo's report as one JSON object, for scripts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scan.h"

namespace kvar::skrivo {

// Where the JSON text goes, piece by piece.
using JsonOut = void (*)(const char* bytes, std::size_t length);

// The bytes as a JSON string, quotes included: '"', '\' and the control bytes escaped, every
// byte that is no part of well-formed UTF-8 written as U+FFFD (one for each maximal ill-formed
// subsequence, as Unicode recommends), so that the output is always valid JSON.
void WriteJsonString(const char* text, JsonOut out);

// The object, without a line end: the name, the counts in full and the averages with the
// report's two decimals. `characters` as for ComputeFigures.
void WriteJsonReport(const char* name, const ScanCounters& counters, std::int64_t fileSize,
                     std::int64_t characters, JsonOut out);

// The object and a line end on standard output, and nothing else.
void PrintJsonReport(const char* name, const ScanCounters& counters, std::int64_t fileSize,
                     std::int64_t characters);

}  // namespace kvar::skrivo
