// The character scan of skrivo: ten counters over a text fed in blocks of any length.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvar::skrivo {

// 64-bit so that files beyond 2 GiB do not wrap.
struct ScanCounters {
  std::int64_t column = 0;  // printable bytes since the start of the current display line
  std::int64_t words = 0;
  std::int64_t paragraphs = 0;  // CR LF pairs
  std::int64_t lines = 0;       // display lines of at most LineWidth printable bytes
  std::int64_t symbols = 0;
  std::int64_t alphanumerics = 0;
  std::int64_t digits = 0;
  std::int64_t exclamatory = 0;
  std::int64_t declarative = 0;
  std::int64_t interrogative = 0;

  bool operator==(const ScanCounters&) const = default;
};

inline constexpr int LineWidth = 80;

// Feeds bytes in blocks of any length; the counts do not depend on where blocks end. Each
// byte's run ends (a word, a sentence, a CR LF pair) are decided by the byte after it, so
// the last byte stays open until the next block or Finish.
class TextScanner {
 public:
  void Feed(const unsigned char* data, std::size_t length);

  // The end of the text: the last byte has no look-ahead. Call once.
  void Finish();

  const ScanCounters& Counters() const { return counters_; }

 private:
  void ScanRun(const unsigned char* data, std::size_t length);
  void EndSegment();

  ScanCounters counters_;
  std::uint8_t previousClass_ = 0;  // class of the last byte fed; 0 before the first
  bool previousPrintable_ = false;
  std::int64_t segmentPrintable_ = 0;  // printable bytes since the last CR LF
};

}  // namespace kvar::skrivo
