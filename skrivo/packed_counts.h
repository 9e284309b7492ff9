// Counts of one character or byte packed as eight 8-bit fields, so that one add of a table
// entry counts all of them; a sum of up to 255 entries is taken apart with FieldOf.
#pragma once

#include <cstdint>

#include "scan.h"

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

// Adds a sum of packed counts to the counters they belong to.
inline void AddPackedCounts(ScanCounters& c, std::uint64_t sum) {
  c.alphanumerics += FieldOf(sum, FAlnum);
  c.digits += FieldOf(sum, FDigit);
  c.symbols += FieldOf(sum, FSymbol);
  c.words += FieldOf(sum, FWordEnd);
  c.exclamatory += FieldOf(sum, FBangEnd);
  c.declarative += FieldOf(sum, FDotEnd);
  c.interrogative += FieldOf(sum, FQueryEnd);
  c.paragraphs += FieldOf(sum, FLineEnd);
}

}  // namespace kvar::skrivo
