#include "scan.h"

#include <array>
#include <cstring>

namespace kvar::skrivo {
namespace {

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

constexpr std::uint8_t ClassOf(unsigned b) {
  if (IsWordChar(b)) return Word;
  if (b == '!') return Bang;
  if (b == '.') return Dot;
  if (b == '?') return Query;
  if (b == '\r') return Cr;
  return Plain;
}

// One byte's contribution, packed as eight 8-bit fields so that one add counts it.
enum Field : unsigned {
  FAlnum = 0,
  FDigit,
  FSymbol,
  FWordEnd,
  FBangEnd,
  FDotEnd,
  FQueryEnd,
  FPair,
};
constexpr std::uint64_t One(Field f) {
  return std::uint64_t{1} << (8 * f);
}

struct Tables {
  std::array<std::uint8_t, 256> classOf{};
  // Indexed by the previous byte's class and this byte: this byte's own counts, and the run
  // ends of the previous byte that this byte decides.
  std::array<std::array<std::uint64_t, 256>, ClassCount> step{};
};

constexpr Tables MakeTables() {
  Tables t{};
  for (unsigned b = 0; b < 256; ++b) t.classOf[b] = ClassOf(b);
  for (unsigned prev = 0; prev < ClassCount; ++prev) {
    for (unsigned b = 0; b < 256; ++b) {
      std::uint64_t v = 0;
      if (IsWordChar(b)) {
        v += One(FAlnum);
        if (IsDigit(b)) v += One(FDigit);
      } else if (b >= 32) {
        v += One(FSymbol);
      }
      if (prev == Word && !IsWordChar(b)) v += One(FWordEnd);
      if (!IsTerminator(b)) {
        if (prev == Bang) v += One(FBangEnd);
        if (prev == Dot) v += One(FDotEnd);
        if (prev == Query) v += One(FQueryEnd);
      }
      if (prev == Cr && b == '\n') v += One(FPair);
      t.step[prev][b] = v;
    }
  }
  return t;
}

constexpr Tables Table = MakeTables();

constexpr std::int64_t FieldOf(std::uint64_t acc, Field f) {
  return static_cast<std::int64_t>((acc >> (8 * f)) & 0xFF);
}

}  // namespace

void TextScanner::ScanRun(const unsigned char* data, std::size_t length) {
  std::uint8_t cls = previousClass_;
  std::int64_t printable = 0;
  while (length > 0) {
    // Fields hold 8 bits: flush at most every 255 bytes.
    const std::size_t chunk = length < 255 ? length : 255;
    std::uint64_t acc = 0;
    for (std::size_t i = 0; i < chunk; ++i) {
      const unsigned char b = data[i];
      acc += Table.step[cls][b];
      cls = Table.classOf[b];
    }
    counters_.alphanumerics += FieldOf(acc, FAlnum);
    counters_.digits += FieldOf(acc, FDigit);
    counters_.symbols += FieldOf(acc, FSymbol);
    counters_.words += FieldOf(acc, FWordEnd);
    counters_.exclamatory += FieldOf(acc, FBangEnd);
    counters_.declarative += FieldOf(acc, FDotEnd);
    counters_.interrogative += FieldOf(acc, FQueryEnd);
    counters_.paragraphs += FieldOf(acc, FPair);
    printable += FieldOf(acc, FAlnum) + FieldOf(acc, FSymbol);
    data += chunk;
    length -= chunk;
  }
  previousClass_ = cls;
  segmentPrintable_ += printable;
}

void TextScanner::EndSegment() {
  // The bytes after the 80th, 160th, ... printable byte of the segment wrap the display
  // line (the CR at the latest), and the CR LF pair ends one more.
  counters_.lines += segmentPrintable_ / LineWidth + 1;
  segmentPrintable_ = 0;
}

void TextScanner::Feed(const unsigned char* data, std::size_t length) {
  if (length == 0) return;
  const unsigned char* const end = data + length;
  while (data < end) {
    const auto* lf = static_cast<const unsigned char*>(
        std::memchr(data, '\n', static_cast<std::size_t>(end - data)));
    const unsigned char* runEnd = lf == nullptr ? end : lf + 1;
    const bool pair = lf != nullptr && (lf == data ? previousClass_ == Cr : lf[-1] == '\r');
    ScanRun(data, static_cast<std::size_t>(runEnd - data));
    if (pair) EndSegment();
    data = runEnd;
  }
  previousPrintable_ = end[-1] >= 32;
}

void TextScanner::Finish() {
  // No look-ahead: the last byte ends its word or sentence, but completes no CR LF pair.
  const std::uint64_t acc = Table.step[previousClass_][0];
  counters_.words += FieldOf(acc, FWordEnd);
  counters_.exclamatory += FieldOf(acc, FBangEnd);
  counters_.declarative += FieldOf(acc, FDotEnd);
  counters_.interrogative += FieldOf(acc, FQueryEnd);
  previousClass_ = Plain;

  // In the last segment a wrap needs a further byte after the 80th printable one.
  std::int64_t wraps = segmentPrintable_ / LineWidth;
  if (wraps > 0 && segmentPrintable_ % LineWidth == 0 && previousPrintable_) --wraps;
  counters_.lines += wraps;
  counters_.column = segmentPrintable_ - wraps * LineWidth;
  segmentPrintable_ = 0;
}

}  // namespace kvar::skrivo
