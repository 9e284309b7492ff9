// Counts of one character or byte packed as eight 8-bit fields, so that one add of a table
// entry counts all of them; a sum of up to 255 entries is taken apart with FieldOf.
#pragma once

#include <cstdint>

namespace kvar::skrivo {

enum Field : unsigned {
  FAlnum = 0,
  FDigit,
  FSymbol,
  FWordEnd,
  FBangEnd,
  FDotEnd,
  FQueryEnd,
  FLineEnd,  // a line end: CR LF, or with CrLfOrLf also a lone LF
};

constexpr std::uint64_t One(Field f) {
  return std::uint64_t{1} << (8 * f);
}

constexpr std::int64_t FieldOf(std::uint64_t sum, Field f) {
  return static_cast<std::int64_t>((sum >> (8 * f)) & 0xFF);
}

}  // namespace kvar::skrivo
