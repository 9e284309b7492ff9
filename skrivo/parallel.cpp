#include "parallel.h"

#include <atomic>

#include "ranges.h"
#include "runtime.h"

namespace kvar::skrivo {
namespace {

constexpr std::uint32_t RangeBlock = 60000;

struct Range {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  RangeSummary summary;
  DosError err = ErrNone;
};

// One read buffer per thread, fixed for the run; a thread touches only its own.
unsigned char RangeBuffers[MaxWorkers][RangeBlock];
Range Ranges[MaxWorkers];

struct Job {
  const DosFile* file;
  ScanKernel kernel;
  LineEnds ends;
  std::atomic<bool> failed;
};

// The next block of `range` from `at` on; `got` is 0 at its end, or once another range has
// failed. False, with the error kept, when the read fails.
bool ReadNext(Job& job, Range& range, unsigned char* buffer, std::uint64_t at, std::uint32_t& got) {
  got = 0;
  if (at >= range.end || job.failed.load(std::memory_order_relaxed)) return true;
  const std::uint64_t left = range.end - at;
  const std::uint32_t want = left < RangeBlock ? static_cast<std::uint32_t>(left) : RangeBlock;
  range.err = ReadBlockAt(*job.file, at, buffer, want, got);
  if (range.err == ErrNone) return true;
  job.failed.store(true, std::memory_order_relaxed);
  return false;
}

void ScanRange(int index, void* context) {
  Job& job = *static_cast<Job*>(context);
  Range& range = Ranges[index];
  unsigned char* const buffer = RangeBuffers[index];
  // The first read starts one byte early, to take the byte before the range with it.
  std::uint64_t at = range.begin == 0 ? 0 : range.begin - 1;
  std::uint32_t got = 0;
  if (!ReadNext(job, range, buffer, at, got)) return;
  std::uint32_t skip = range.begin == 0 || got == 0 ? 0 : 1;
  RangeScanner scanner(job.kernel, job.ends, skip == 0 ? NoByteBefore : buffer[0]);
  // A read that delivers nothing before the range's end finds a file shrunk since its open.
  while (got > 0) {
    scanner.Feed(buffer + skip, got - skip);
    skip = 0;
    at += got;
    if (!ReadNext(job, range, buffer, at, got)) return;
  }
  range.summary = scanner.Summary();
}

}  // namespace

int RangeCount(const DosFile& file, int processors) {
  if (!file.sizeKnown || file.size < 2 * MinRangeBytes) return 1;
  const std::uint64_t most = file.size / MinRangeBytes;
  std::uint64_t count = processors < 1 ? 1 : static_cast<std::uint64_t>(processors);
  if (count > most) count = most;
  if (count > MaxWorkers) count = MaxWorkers;
  return static_cast<int>(count);
}

DosError ScanInRanges(const DosFile& file, int ranges, TextScanner& scanner, std::int64_t& bytes) {
  if (ranges < 1) ranges = 1;
  if (ranges > MaxWorkers) ranges = MaxWorkers;
  // Equal shares, the first ones a byte longer where the size does not divide.
  const std::uint64_t share = file.size / static_cast<std::uint64_t>(ranges);
  const std::uint64_t longer = file.size % static_cast<std::uint64_t>(ranges);
  std::uint64_t at = 0;
  for (int i = 0; i < ranges; ++i) {
    Ranges[i] = Range{};
    Ranges[i].begin = at;
    at += share + (static_cast<std::uint64_t>(i) < longer ? 1 : 0);
    Ranges[i].end = at;
  }
  Job job{&file, scanner.Kernel(), scanner.Ends(), {false}};
  RunTogether(ranges, ScanRange, &job);

  RangeSummary whole;
  for (int i = 0; i < ranges; ++i) {
    if (Ranges[i].err != ErrNone) return Ranges[i].err;
    whole = Merge(whole, Ranges[i].summary);
  }
  bytes = whole.bytes;
  scanner.Resume(whole.AsState(scanner.Ends()));
  scanner.Finish();
  return ErrNone;
}

}  // namespace kvar::skrivo
