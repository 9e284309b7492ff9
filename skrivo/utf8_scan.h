// The character scan of skrivo for UTF-8 text: the counters of the byte scan, over
// characters instead of bytes, fed in blocks of any length.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scan.h"

namespace kvar::skrivo {

// The ways of scanning UTF-8, all giving the same counts. Avx2 takes the text 64 bytes at
// a time and runs only where the processor has AVX2, POPCNT, BMI1 and BMI2.
enum class Utf8Path : std::uint8_t { Plain, Avx2 };
inline constexpr Utf8Path AllUtf8Paths[] = {Utf8Path::Plain, Utf8Path::Avx2};

const char* Utf8PathName(Utf8Path path);
bool Utf8PathAvailable(Utf8Path path);
Utf8Path BestUtf8Path();

// What a UTF-8 scan carries from one block to the next. counters.column is the display
// column, 0 to LineWidth: LineWidth means full, and the next character wraps.
struct Utf8State {
  LineEnds lineEnds = LineEnds::CrLf;
  ScanCounters counters;
  std::int64_t characters = 0;     // well-formed sequences plus the bytes of ill-formed ones
  std::uint8_t previousClass = 0;  // what the last character leaves open; 0 before the first
  std::uint8_t pendingLength = 0;  // the start of a sequence that the block cut
  unsigned char pending[3] = {};
};

using Utf8FeedFunction = void (*)(Utf8State&, const unsigned char*, std::size_t);

// Feeds UTF-8 text in blocks of any length: a block may end inside a sequence, and the
// counts do not depend on where. A character's run ends (a word, a sentence, a CR LF pair)
// are decided by the character after it, so the last one stays open until Finish.
//
// Ranges: a scan may start at any offset where RangeMayStart holds, just after a byte that
// ends a text line. Every scan is in the same state there (column 0, nothing open), so the
// scans of consecutive ranges join exactly with Append.
class Utf8Scanner {
 public:
  // An unavailable path falls back to Plain.
  explicit Utf8Scanner(Utf8Path path = BestUtf8Path(), LineEnds ends = LineEnds::CrLf);

  void Feed(const unsigned char* data, std::size_t length);

  // The end of the text: a sequence still cut is ill-formed, and the last character has no
  // look-ahead. Call once.
  void Finish();

  // Takes in the scan of the range that follows this one, started where RangeMayStart
  // holds and not finished. This scan must not be finished either.
  void Append(const Utf8Scanner& next);

  // Whether a range may start at text[at]: the byte before it ends a text line.
  static bool RangeMayStart(const unsigned char* text, std::size_t at, LineEnds ends);

  const ScanCounters& Counters() const { return state_.counters; }
  std::int64_t Characters() const { return state_.characters; }
  Utf8Path Path() const { return path_; }
  LineEnds Ends() const { return state_.lineEnds; }

 private:
  Utf8State state_;
  Utf8Path path_;
  Utf8FeedFunction feed_;
};

}  // namespace kvar::skrivo
