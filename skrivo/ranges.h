// A text scanned in byte ranges apart, each range summed up so that the summaries, merged in
// file order, give the counters of one scan over the whole text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scan.h"

namespace kvar::skrivo {

// What one range of a text contributes. A range is scanned knowing the byte before it, so
// the run ends (word, sentence, CR LF) that its first byte decides are its own. What it
// cannot know is how many printable bytes the text line it starts in already holds: that
// is settled by the merge, from `head` and the previous range's `tail`.
struct RangeSummary {
  // `lines` holds only the display lines of text lines that start and end in the range;
  // `column` stays 0 until the end of the text.
  ScanCounters counters;
  std::int64_t bytes = 0;
  bool hasLineEnd = false;
  std::int64_t head = 0;       // printable bytes before the first line end; all of them without one
  std::int64_t tail = 0;       // printable bytes after the last line end; all of them without one
  std::uint8_t lastClass = 0;  // of the last byte, which the next range's first byte settles
  bool lastPrintable = false;

  bool operator==(const RangeSummary&) const = default;

  // The state one scan would be in after the same bytes, before its Finish.
  ScanState AsState(LineEnds ends) const;
};

// `a` followed by `b`. Associative, with the empty summary as its unit, so that any grouping
// of the ranges in file order gives the same result.
RangeSummary Merge(const RangeSummary& a, const RangeSummary& b);

// Marks that a range starts at the text's first byte.
inline constexpr int NoByteBefore = -1;

// Scans one range, fed in blocks of any length.
class RangeScanner {
 public:
  RangeScanner(ScanKernel kernel, LineEnds ends, int byteBefore);

  void Feed(const unsigned char* data, std::size_t length);
  RangeSummary Summary() const;

 private:
  TextScanner scanner_;
  std::int64_t bytes_ = 0;
  bool hasLineEnd_ = false;
  std::int64_t head_ = 0;
};

}  // namespace kvar::skrivo
