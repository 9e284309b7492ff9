// Inside the scan: the byte classes and the kernels behind TextScanner.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scan.h"

namespace kvar::skrivo {

// Byte classes by what the byte ends when the next one differs (code page 437).
enum : std::uint8_t { Plain = 0, Word = 1, Bang = 2, Dot = 3, Query = 4, Cr = 5, ClassCount = 6 };

constexpr bool IsWordChar(unsigned b) {
  return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
         (b >= 128 && b <= 154) || (b >= 160 && b <= 165);
}
constexpr bool IsDigit(unsigned b) {
  return b >= '0' && b <= '9';
}
constexpr bool IsTerminator(unsigned b) {
  return b == '!' || b == '.' || b == '?';
}
constexpr bool IsPrintable(unsigned b) {
  return b >= 32;
}

constexpr std::uint8_t ClassOf(unsigned b) {
  if (IsWordChar(b)) return Word;
  if (b == '!') return Bang;
  if (b == '.') return Dot;
  if (b == '?') return Query;
  if (b == '\r') return Cr;
  return Plain;
}

// The plain scan, byte by byte; the vector kernels use it for the bytes around their chunks.
void FeedPlain(ScanState& state, const unsigned char* data, std::size_t length);

// The feed of a vector kernel, or nullptr where this processor cannot run it. Defined once
// per processor family.
FeedFunction VectorFeed(ScanKernel kernel);

}  // namespace kvar::skrivo
