#include "scan.h"

#include <array>
#include <cstring>

#include "packed_counts.h"
#include "scan_kernels.h"

namespace kvar::skrivo {
namespace {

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
      } else if (IsPrintable(b)) {
        v += One(FSymbol);
      }
      if (prev == Word && !IsWordChar(b)) v += One(FWordEnd);
      if (!IsTerminator(b)) {
        if (prev == Bang) v += One(FBangEnd);
        if (prev == Dot) v += One(FDotEnd);
        if (prev == Query) v += One(FQueryEnd);
      }
      if (prev == Cr && b == '\n') v += One(FLineEnd);
      t.step[prev][b] = v;
    }
  }
  return t;
}

constexpr Tables Table = MakeTables();

void ScanRun(ScanState& state, const unsigned char* data, std::size_t length) {
  ScanCounters& counters = state.counters;
  std::uint8_t cls = state.previousClass;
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
    AddPackedCounts(counters, acc);
    printable += FieldOf(acc, FAlnum) + FieldOf(acc, FSymbol);
    data += chunk;
    length -= chunk;
  }
  state.previousClass = cls;
  state.segmentPrintable += printable;
}

void EndSegment(ScanState& state) {
  // The bytes after the 80th, 160th, ... printable byte of the segment wrap the display
  // line (the line end at the latest), and the line end ends one more.
  state.counters.lines += state.segmentPrintable / LineWidth + 1;
  state.segmentPrintable = 0;
}

FeedFunction FeedOf(ScanKernel kernel) {
  if (kernel == ScanKernel::Plain) return FeedPlain;
  return VectorFeed(kernel);
}

}  // namespace

void FeedPlain(ScanState& state, const unsigned char* data, std::size_t length) {
  if (length == 0) return;
  const unsigned char* const end = data + length;
  while (data < end) {
    const auto* lf = static_cast<const unsigned char*>(
        std::memchr(data, '\n', static_cast<std::size_t>(end - data)));
    const unsigned char* runEnd = lf == nullptr ? end : lf + 1;
    const bool pair = lf != nullptr && (lf == data ? state.previousClass == Cr : lf[-1] == '\r');
    ScanRun(state, data, static_cast<std::size_t>(runEnd - data));  // counts the CR LF pairs
    if (lf != nullptr && !pair && state.lineEnds == LineEnds::CrLfOrLf) {
      ++state.counters.paragraphs;
      EndSegment(state);
    }
    if (pair) EndSegment(state);
    data = runEnd;
  }
  state.previousPrintable = IsPrintable(end[-1]);
}

const char* KernelName(ScanKernel kernel) {
  switch (kernel) {
    case ScanKernel::Plain:
      return "plain";
    case ScanKernel::Sse2:
      return "sse2";
    case ScanKernel::Sse2Popcnt:
      return "sse2-popcnt";
    case ScanKernel::Avx2:
      return "avx2";
  }
  return "?";
}

bool KernelAvailable(ScanKernel kernel) {
  return FeedOf(kernel) != nullptr;
}

ScanKernel BestKernel() {
  for (ScanKernel kernel : {ScanKernel::Avx2, ScanKernel::Sse2Popcnt, ScanKernel::Sse2}) {
    if (KernelAvailable(kernel)) return kernel;
  }
  return ScanKernel::Plain;
}

TextScanner::TextScanner(ScanKernel kernel, LineEnds ends)
    : kernel_(KernelAvailable(kernel) ? kernel : ScanKernel::Plain), feed_(FeedOf(kernel_)) {
  state_.lineEnds = ends;
}

void TextScanner::Feed(const unsigned char* data, std::size_t length) {
  feed_(state_, data, length);
}

void TextScanner::Finish() {
  // No look-ahead: the last byte ends its word or sentence, but completes no CR LF pair.
  ScanCounters& counters = state_.counters;
  const std::uint64_t acc = Table.step[state_.previousClass][0];
  counters.words += FieldOf(acc, FWordEnd);
  counters.exclamatory += FieldOf(acc, FBangEnd);
  counters.declarative += FieldOf(acc, FDotEnd);
  counters.interrogative += FieldOf(acc, FQueryEnd);
  state_.previousClass = Plain;

  // In the last segment a wrap needs a further byte after the 80th printable one.
  const std::int64_t segment = state_.segmentPrintable;
  std::int64_t wraps = segment / LineWidth;
  if (wraps > 0 && segment % LineWidth == 0 && state_.previousPrintable) --wraps;
  counters.lines += wraps;
  counters.column = segment - wraps * LineWidth;
  state_.segmentPrintable = 0;
}

}  // namespace kvar::skrivo
