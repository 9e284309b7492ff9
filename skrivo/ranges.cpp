#include "ranges.h"

#include <cstring>

#include "scan_kernels.h"

namespace kvar::skrivo {
namespace {

// The display lines of a text line of `printable` bytes closed by its line end.
constexpr std::int64_t ClosedLines(std::int64_t printable) {
  return printable / LineWidth + 1;
}

// The index of the first byte of `data` that ends a text line (a block known to hold one).
std::size_t FirstLineEnd(const unsigned char* data, std::size_t length, std::uint8_t classBefore,
                         LineEnds ends) {
  std::size_t at = 0;
  for (;;) {
    const auto* lf = static_cast<const unsigned char*>(std::memchr(data + at, '\n', length - at));
    if (lf == nullptr) return length;
    at = static_cast<std::size_t>(lf - data);
    const bool afterCr = at == 0 ? classBefore == Cr : data[at - 1] == '\r';
    if (afterCr || ends == LineEnds::CrLfOrLf) return at;
    ++at;
  }
}

std::int64_t CountPrintable(const unsigned char* data, std::size_t length) {
  std::int64_t n = 0;
  for (std::size_t i = 0; i < length; ++i) n += IsPrintable(data[i]) ? 1 : 0;
  return n;
}

}  // namespace

ScanState RangeSummary::AsState(LineEnds ends) const {
  ScanState state;
  state.lineEnds = ends;
  state.counters = counters;
  if (hasLineEnd) state.counters.lines += ClosedLines(head);
  state.previousClass = lastClass;
  state.previousPrintable = lastPrintable;
  state.segmentPrintable = tail;
  return state;
}

RangeSummary Merge(const RangeSummary& a, const RangeSummary& b) {
  RangeSummary m;
  ScanCounters& c = m.counters;
  const ScanCounters& x = a.counters;
  const ScanCounters& y = b.counters;
  c.words = x.words + y.words;
  c.paragraphs = x.paragraphs + y.paragraphs;
  c.lines = x.lines + y.lines;
  c.symbols = x.symbols + y.symbols;
  c.alphanumerics = x.alphanumerics + y.alphanumerics;
  c.digits = x.digits + y.digits;
  c.exclamatory = x.exclamatory + y.exclamatory;
  c.declarative = x.declarative + y.declarative;
  c.interrogative = x.interrogative + y.interrogative;
  // The text line that runs from a's last line end to b's first one is closed in neither.
  if (a.hasLineEnd && b.hasLineEnd) c.lines += ClosedLines(a.tail + b.head);
  m.bytes = a.bytes + b.bytes;
  m.hasLineEnd = a.hasLineEnd || b.hasLineEnd;
  m.head = a.hasLineEnd ? a.head : a.head + b.head;
  m.tail = b.hasLineEnd ? b.tail : a.tail + b.tail;
  const RangeSummary& last = b.bytes > 0 ? b : a;
  m.lastClass = last.lastClass;
  m.lastPrintable = last.lastPrintable;
  return m;
}

RangeScanner::RangeScanner(ScanKernel kernel, LineEnds ends, int byteBefore)
    : scanner_(kernel, ends) {
  ScanState state = scanner_.State();
  state.previousClass = byteBefore == NoByteBefore
                            ? std::uint8_t{Plain}
                            : ClassOf(static_cast<unsigned>(byteBefore) & 0xFF);
  scanner_.Resume(state);
}

void RangeScanner::Feed(const unsigned char* data, std::size_t length) {
  bytes_ += static_cast<std::int64_t>(length);
  if (hasLineEnd_) {
    scanner_.Feed(data, length);
    return;
  }
  // Until the first line end the scan's own open segment is the head. Every line end is a
  // paragraph, so a change in paragraphs shows the block that holds the first one, and only
  // that block is searched for it.
  const ScanState before = scanner_.State();
  scanner_.Feed(data, length);
  if (scanner_.State().counters.paragraphs == before.counters.paragraphs) return;
  hasLineEnd_ = true;
  const std::size_t end = FirstLineEnd(data, length, before.previousClass, before.lineEnds);
  head_ = before.segmentPrintable + CountPrintable(data, end);
}

RangeSummary RangeScanner::Summary() const {
  // An empty range is the unit of the merge, whatever byte came before it.
  RangeSummary s;
  if (bytes_ == 0) return s;
  const ScanState& state = scanner_.State();
  s.counters = state.counters;
  s.bytes = bytes_;
  s.hasLineEnd = hasLineEnd_;
  if (hasLineEnd_) {
    s.counters.lines -= ClosedLines(head_);
    s.head = head_;
  } else {
    s.head = state.segmentPrintable;
  }
  s.tail = state.segmentPrintable;
  s.lastClass = state.previousClass;
  s.lastPrintable = state.previousPrintable;
  return s;
}

}  // namespace kvar::skrivo
