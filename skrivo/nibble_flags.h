// Byte flags by two table lookups, one per nibble, for the vector scans: each flag is a set
// of high nibbles times a set of low nibbles, so a byte's flags are the AND of its two
// lookups (PSHUFB on each nibble).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kvar::skrivo {

struct NibbleRule {
  unsigned char flag;
  std::uint16_t highs;  // bit n: high nibble n
  std::uint16_t lows;
};

struct NibbleTables {
  std::array<unsigned char, 32> low{};  // the 16 entries twice, one copy per 128-bit lane
  std::array<unsigned char, 32> high{};

  constexpr unsigned FlagsOf(unsigned b) const { return low[b % 16] & high[b / 16 % 16]; }
};

template <std::size_t N>
constexpr NibbleTables MakeNibbleTables(const NibbleRule (&rules)[N]) {
  NibbleTables t;
  for (const NibbleRule& rule : rules) {
    for (unsigned n = 0; n < 32; ++n) {
      if (rule.lows & (1u << (n % 16))) t.low[n] |= rule.flag;
      if (rule.highs & (1u << (n % 16))) t.high[n] |= rule.flag;
    }
  }
  return t;
}

}  // namespace kvar::skrivo
