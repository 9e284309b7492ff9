#include "parallel.h"

#include <atomic>
#include <cstring>

#include "ranges.h"
#include "runtime.h"

namespace kvar::skrivo {
namespace {

constexpr std::uint32_t RangeBlock = 60000;

struct Range {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  RangeSummary summary;
  std::int64_t bytes = 0;  // read, by the UTF-8 scan
  DosError err = ErrNone;
};

// One read buffer per thread, fixed for the run; a thread touches only its own.
unsigned char RangeBuffers[MaxWorkers][RangeBlock];
Range Ranges[MaxWorkers];
Utf8Scanner Utf8Scans[MaxWorkers];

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

void ScanUtf8Range(int index, void* context) {
  Job& job = *static_cast<Job*>(context);
  Range& range = Ranges[index];
  unsigned char* const buffer = RangeBuffers[index];
  // The range starts where every scan is in the same state, so nothing before it is read.
  std::uint64_t at = range.begin;
  std::uint32_t got = 0;
  if (!ReadNext(job, range, buffer, at, got)) return;
  while (got > 0) {
    Utf8Scans[index].Feed(buffer, got);
    range.bytes += got;
    at += got;
    if (!ReadNext(job, range, buffer, at, got)) return;
  }
}

// Cuts the file into `ranges` equal shares, the first ones a byte longer where the size
// does not divide.
int CutEvenly(const DosFile& file, int ranges) {
  if (ranges < 1) ranges = 1;
  if (ranges > MaxWorkers) ranges = MaxWorkers;
  const std::uint64_t share = file.size / static_cast<std::uint64_t>(ranges);
  const std::uint64_t longer = file.size % static_cast<std::uint64_t>(ranges);
  std::uint64_t at = 0;
  for (int i = 0; i < ranges; ++i) {
    Ranges[i] = Range{};
    Ranges[i].begin = at;
    at += share + (static_cast<std::uint64_t>(i) < longer ? 1 : 0);
    Ranges[i].end = at;
  }
  return ranges;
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
  ranges = CutEvenly(file, ranges);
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

DosError FindUtf8RangeStart(const DosFile& file, std::uint64_t from, std::uint64_t limit,
                            LineEnds ends, unsigned char* buffer, std::uint32_t capacity,
                            std::uint64_t& start) {
  start = limit;
  if (from == 0) {
    start = 0;
    return ErrNone;
  }
  // Each window is read with the two bytes before its first place: the line end that the
  // place follows, and the CR that may come before it.
  std::uint64_t at = from < 2 ? 0 : from - 2;
  std::uint64_t first = from;
  while (first < limit) {
    const std::uint64_t left = limit - at;
    const std::uint32_t want = left < capacity ? static_cast<std::uint32_t>(left) : capacity;
    std::uint32_t got = 0;
    const DosError err = ReadBlockAt(file, at, buffer, want, got);
    if (err != ErrNone) return err;
    for (std::size_t j = first - 1 - at; j < got; ++j) {
      const auto* lf = static_cast<const unsigned char*>(std::memchr(buffer + j, '\n', got - j));
      if (lf == nullptr) break;
      j = static_cast<std::size_t>(lf - buffer);
      if (at + j + 1 >= limit) break;
      if (Utf8Scanner::RangeMayStart(buffer, j + 1, ends)) {
        start = at + j + 1;
        return ErrNone;
      }
    }
    if (got < want) break;  // the file ends before the limit
    first = at + got + 1;
    at += got - 1;
  }
  return ErrNone;
}

DosError ScanUtf8InRanges(const DosFile& file, int ranges, Utf8Scanner& scanner,
                          std::int64_t& bytes) {
  ranges = CutEvenly(file, ranges);
  // Each share's start moves on to the next place after a line end; the cuts are placed
  // before the threads start, through the first thread's buffer.
  int kept = 1;
  for (int i = 1; i < ranges; ++i) {
    const std::uint64_t end = Ranges[i].end;
    std::uint64_t start = end;
    const DosError err = FindUtf8RangeStart(file, Ranges[i].begin, end, scanner.Ends(),
                                            RangeBuffers[0], RangeBlock, start);
    if (err != ErrNone) return err;
    if (start == end) {
      Ranges[kept - 1].end = end;
      continue;
    }
    Ranges[kept - 1].end = start;
    Ranges[kept] = Range{};
    Ranges[kept].begin = start;
    Ranges[kept].end = end;
    ++kept;
  }
  for (int i = 0; i < kept; ++i) Utf8Scans[i] = Utf8Scanner(scanner.Path(), scanner.Ends());
  Job job{&file, ScanKernel::Plain, scanner.Ends(), {false}};
  RunTogether(kept, ScanUtf8Range, &job);

  bytes = 0;
  for (int i = 0; i < kept; ++i) {
    if (Ranges[i].err != ErrNone) return Ranges[i].err;
    bytes += Ranges[i].bytes;
  }
  scanner = Utf8Scans[0];
  for (int i = 1; i < kept; ++i) scanner.Append(Utf8Scans[i]);
  scanner.Finish();
  return ErrNone;
}

}  // namespace kvar::skrivo
