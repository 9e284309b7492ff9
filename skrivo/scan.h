// The character scan of skrivo: ten counters over a text fed in blocks of any length.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvar::skrivo {

// 64-bit so that files beyond 2 GiB do not wrap.
struct ScanCounters {
  std::int64_t column = 0;  // printable bytes since the start of the current display line
  std::int64_t words = 0;
  std::int64_t paragraphs = 0;  // line ends: CR LF pairs, and with CrLfOrLf lone LFs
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

// The ways of scanning, all giving the same counters. The vector forms run only where the
// processor has the instructions they need; every other processor uses Plain.
enum class ScanKernel : std::uint8_t {
  Plain,       // a pair table, byte by byte
  Sse2,        // 16 bytes at a time, the floor of every x86-64 processor
  Sse2Popcnt,  // the same with the POPCNT instruction
  Avx2,        // 32 bytes at a time, with POPCNT, BMI1, BMI2 and LZCNT
};
inline constexpr ScanKernel AllKernels[] = {ScanKernel::Plain, ScanKernel::Sse2,
                                            ScanKernel::Sse2Popcnt, ScanKernel::Avx2};

const char* KernelName(ScanKernel kernel);
bool KernelAvailable(ScanKernel kernel);
// The fastest kernel this processor can run.
ScanKernel BestKernel();

// What ends a text line (a paragraph and a display line): a CR LF pair always, and with
// CrLfOrLf also an LF that follows no CR. Every other count is the same in both.
enum class LineEnds : std::uint8_t { CrLf, CrLfOrLf };

// What a scan carries from one block to the next.
struct ScanState {
  LineEnds lineEnds = LineEnds::CrLf;
  ScanCounters counters;
  std::uint8_t previousClass = 0;  // class of the last byte fed; 0 before the first
  bool previousPrintable = false;
  std::int64_t segmentPrintable = 0;  // printable bytes since the last line end
};

using FeedFunction = void (*)(ScanState&, const unsigned char*, std::size_t);

// Feeds bytes in blocks of any length; the counts do not depend on where blocks end. Each
// byte's run ends (a word, a sentence, a CR LF pair) are decided by the byte after it, so
// the last byte stays open until the next block or Finish.
class TextScanner {
 public:
  // An unavailable kernel falls back to Plain.
  explicit TextScanner(ScanKernel kernel = BestKernel(), LineEnds ends = LineEnds::CrLf);

  void Feed(const unsigned char* data, std::size_t length);

  // The end of the text: the last byte has no look-ahead. Call once.
  void Finish();

  const ScanCounters& Counters() const { return state_.counters; }
  ScanKernel Kernel() const { return kernel_; }
  LineEnds Ends() const { return state_.lineEnds; }

  // The scan so far, and taking it up where another scan of the same kind left it: the
  // ranges of a file scanned apart continue as one scan.
  const ScanState& State() const { return state_; }
  void Resume(const ScanState& state) { state_ = state; }

 private:
  ScanState state_;
  ScanKernel kernel_;
  FeedFunction feed_;
};

}  // namespace kvar::skrivo
