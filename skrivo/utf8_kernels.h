// Inside the UTF-8 scan: the character classes and the plain scan that the vector path
// uses around its runs of ASCII.
#pragma once

#include <cstddef>
#include <cstdint>

#include "unicode_table.h"
#include "utf8_scan.h"

namespace kvar::skrivo::utf8 {

// What a character leaves open for the one after it to decide.
enum : std::uint8_t {
  OpenNothing = 0,
  OpenWord,
  OpenBang,
  OpenDot,
  OpenQuery,
  OpenCr,
  OpenCount,
};

// The class an ASCII byte leaves open.
constexpr std::uint8_t AsciiClass(unsigned b) {
  if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) {
    return OpenWord;
  }
  if (b == '!') return OpenBang;
  if (b == '.') return OpenDot;
  if (b == '?') return OpenQuery;
  if (b == '\r') return OpenCr;
  return OpenNothing;
}

// Scans the characters that start before `stop`; a character may run on up to `end`.
// Returns where the scan stopped: past the last character, or at the start of a sequence
// that `end` cuts, which the caller keeps for the next block.
const unsigned char* ScanCharacters(Utf8State& state, const unsigned char* p,
                                    const unsigned char* stop, const unsigned char* end);

// The plain feed; the vector feed uses it for the first bytes of a block.
void FeedPlain(Utf8State& state, const unsigned char* data, std::size_t length);

// The feed of a vector path, or nullptr where this processor cannot run it.
Utf8FeedFunction VectorFeed(Utf8Path path);

}  // namespace kvar::skrivo::utf8
