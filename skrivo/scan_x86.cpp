// The vector kernels of x86-64. SSE2 is on every such processor; POPCNT and AVX2 are used
// only where the processor reports them at run time, so the binary runs everywhere.
//
// Each vector of bytes is compared with the same bytes loaded one place earlier, so the run
// ends that a byte decides for its predecessor become compares. Per-byte counts are summed in
// 8-bit lanes and flushed with psadbw before they can wrap. Display lines need the position
// of each line end (the LF of a CR LF pair, or under CrLfOrLf every LF), so the printable
// bytes and the line ends also leave as 64-bit masks, one per chunk of 64 bytes, which scalar
// code turns into lines. In what follows a "pair" is such a line end.
#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "byte_avx2.h"
#include "scan_kernels.h"

namespace kvar::skrivo {
namespace {

constexpr std::size_t ChunkBytes = 64;

// The counts summed per kind of byte; SSE2 keeps each in 8-bit vector lanes, AVX2 takes the
// word counts from bit masks instead.
enum Lane : unsigned {
  Alphanumerics,
  Digits,
  WordEnds,
  BangEnds,
  DotEnds,
  QueryEnds,
  LaneCount,
};

// 64-bit sums of a run of chunks, added to the counters at the end of a feed.
struct Tally {
  std::uint64_t lanes[LaneCount] = {};
  std::uint64_t printable = 0;
  std::uint64_t pairs = 0;
  std::uint64_t lines = 0;
  std::uint64_t segment = 0;  // printable bytes since the last line end
};

// Default target, always inlined: inside a POPCNT function the builtin becomes the
// instruction, and the SSE2 floor counts bits without it.
template <bool HasPopcnt>
[[gnu::always_inline]] inline std::uint64_t BitCount(std::uint64_t x) {
  if constexpr (HasPopcnt) {
    return static_cast<std::uint64_t>(__builtin_popcountll(x));
  } else {
    x -= (x >> 1) & 0x5555555555555555;
    x = (x & 0x3333333333333333) + ((x >> 2) & 0x3333333333333333);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0F;
    return (x * 0x0101010101010101) >> 56;
  }
}

// One chunk's display lines, without a branch: `printable` has a bit per printable byte,
// `pairs` a bit at each line end. A segment closed by a pair holds
// segment / 80 + 1 display lines. Only the first pair of a chunk can close a segment of 80
// printable bytes or more; the segments between two pairs of one chunk are shorter than the
// chunk, so each of those pairs adds just its own line.
template <bool HasPopcnt>
[[gnu::always_inline]] inline void TakeSegments(Tally& t, std::uint64_t printable,
                                                std::uint64_t pairs) {
  // All-ones masks rather than conditions, which the compiler would turn into branches.
  const std::uint64_t anyPair = 0 - static_cast<std::uint64_t>(pairs != 0);
  const std::uint64_t throughFirst = pairs ^ (pairs - 1);  // every bit when there is none
  const std::uint64_t throughLast = (~std::uint64_t{0} >> __builtin_clzll(pairs | 1)) & anyPair;
  const std::uint64_t first = t.segment + BitCount<HasPopcnt>(printable & throughFirst);
  const std::uint64_t count = BitCount<HasPopcnt>(pairs);
  t.printable += BitCount<HasPopcnt>(printable);
  t.pairs += count;
  t.lines += count + ((first / LineWidth) & anyPair);
  // The open segment: after the last pair, or all of it.
  t.segment = (BitCount<HasPopcnt>(printable & ~throughLast) & anyPair) | (first & ~anyPair);
}

void AddTally(ScanState& state, const Tally& t) {
  ScanCounters& c = state.counters;
  c.alphanumerics += static_cast<std::int64_t>(t.lanes[Alphanumerics]);
  c.digits += static_cast<std::int64_t>(t.lanes[Digits]);
  c.symbols += static_cast<std::int64_t>(t.printable - t.lanes[Alphanumerics]);
  c.words += static_cast<std::int64_t>(t.lanes[WordEnds]);
  c.exclamatory += static_cast<std::int64_t>(t.lanes[BangEnds]);
  c.declarative += static_cast<std::int64_t>(t.lanes[DotEnds]);
  c.interrogative += static_cast<std::int64_t>(t.lanes[QueryEnds]);
  c.paragraphs += static_cast<std::int64_t>(t.pairs);
  c.lines += static_cast<std::int64_t>(t.lines);
  state.segmentPrintable = static_cast<std::int64_t>(t.segment);
}

using ChunkFunction = void (*)(ScanState&, const unsigned char*, std::size_t);

// The first byte goes through the plain scan, which settles the previous feed's last byte;
// from then on every chunk can read the byte before it. The bytes after the last whole chunk
// go through the plain scan too. Each kernel comes in two forms, one per rule of line ends,
// so that the rule costs nothing per byte.
template <ChunkFunction ScanCrLf, ChunkFunction ScanLfToo>
void FeedChunks(ScanState& state, const unsigned char* data, std::size_t length) {
  if (length <= ChunkBytes) {
    FeedPlain(state, data, length);
    return;
  }
  FeedPlain(state, data, 1);
  const std::size_t chunks = (length - 1) / ChunkBytes;
  if (state.lineEnds == LineEnds::CrLfOrLf) {
    ScanLfToo(state, data + 1, chunks);
  } else {
    ScanCrLf(state, data + 1, chunks);
  }
  const unsigned char* const tail = data + 1 + chunks * ChunkBytes;
  state.previousClass = ClassOf(tail[-1]);
  state.previousPrintable = IsPrintable(tail[-1]);
  FeedPlain(state, tail, static_cast<std::size_t>(data + length - tail));
}

// ---- SSE2, 16 bytes per vector -------------------------------------------------------

struct Sse2Sums {
  __m128i lanes[LaneCount];
};

[[gnu::always_inline]] inline __m128i Splat16(int b) {
  return _mm_set1_epi8(static_cast<char>(b));
}

// Bytes from lo to hi, by one signed compare after moving lo to -128.
[[gnu::always_inline]] inline __m128i InRange16(__m128i x, int lo, int hi) {
  return _mm_cmpgt_epi8(Splat16(hi - lo + 1 - 128), _mm_add_epi8(x, Splat16(128 - lo)));
}

[[gnu::always_inline]] inline __m128i WordChars16(__m128i b, __m128i digits) {
  const __m128i letters = InRange16(_mm_or_si128(b, Splat16(0x20)), 'a', 'z');
  const __m128i accented = _mm_or_si128(InRange16(b, 128, 154), InRange16(b, 160, 165));
  return _mm_or_si128(_mm_or_si128(digits, letters), accented);
}

template <bool LfToo>
[[gnu::always_inline]] inline std::uint64_t Step16(const unsigned char* p, Sse2Sums& s,
                                                   __m128i& lastWord, std::uint64_t& pairBits) {
  const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1));
  const __m128i digits = InRange16(cur, '0', '9');
  const __m128i word = WordChars16(cur, digits);
  // The same mask one byte later: the last byte of the previous vector moves in.
  const __m128i prevWord = _mm_or_si128(_mm_slli_si128(word, 1), _mm_srli_si128(lastWord, 15));
  lastWord = word;
  const __m128i term = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(cur, Splat16('!')), _mm_cmpeq_epi8(cur, Splat16('.'))),
      _mm_cmpeq_epi8(cur, Splat16('?')));
  __m128i lineEnd = _mm_cmpeq_epi8(cur, Splat16('\n'));
  if constexpr (!LfToo) lineEnd = _mm_and_si128(lineEnd, _mm_cmpeq_epi8(prev, Splat16('\r')));
  // The previous byte where this one is no terminator, else 0.
  const __m128i ending = _mm_andnot_si128(term, prev);
  __m128i* const lane = s.lanes;
  lane[Alphanumerics] = _mm_sub_epi8(lane[Alphanumerics], word);
  lane[Digits] = _mm_sub_epi8(lane[Digits], digits);
  lane[WordEnds] = _mm_sub_epi8(lane[WordEnds], _mm_andnot_si128(word, prevWord));
  lane[BangEnds] = _mm_sub_epi8(lane[BangEnds], _mm_cmpeq_epi8(ending, Splat16('!')));
  lane[DotEnds] = _mm_sub_epi8(lane[DotEnds], _mm_cmpeq_epi8(ending, Splat16('.')));
  lane[QueryEnds] = _mm_sub_epi8(lane[QueryEnds], _mm_cmpeq_epi8(ending, Splat16('?')));
  pairBits = static_cast<std::uint32_t>(_mm_movemask_epi8(lineEnd));
  // 32 and above reach bit 7 when 96 is added with saturation.
  return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_adds_epu8(cur, Splat16(96))));
}

[[gnu::always_inline]] inline std::uint64_t Sum16(__m128i lanes) {
  const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
         static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
}

template <bool HasPopcnt, bool LfToo>
[[gnu::always_inline]] inline void ScanChunksSse2(ScanState& state, const unsigned char* p,
                                                  std::size_t chunks) {
  Tally t;
  t.segment = static_cast<std::uint64_t>(state.segmentPrintable);
  __m128i lastWord = Splat16(IsWordChar(p[-1]) ? -1 : 0);
  while (chunks > 0) {
    // Four vectors per chunk add at most 4 to a lane: 63 chunks stay below 256.
    std::size_t run = chunks < 63 ? chunks : 63;
    chunks -= run;
    const __m128i zero = _mm_setzero_si128();
    Sse2Sums s{{zero, zero, zero, zero, zero, zero}};
    for (; run > 0; --run, p += ChunkBytes) {
      std::uint64_t printable = 0;
      std::uint64_t pairs = 0;
      for (int k = 0; k < 4; ++k) {
        std::uint64_t pairBits = 0;
        printable |= Step16<LfToo>(p + 16 * k, s, lastWord, pairBits) << (16 * k);
        pairs |= pairBits << (16 * k);
      }
      TakeSegments<HasPopcnt>(t, printable, pairs);
    }
    for (unsigned k = 0; k < LaneCount; ++k) t.lanes[k] += Sum16(s.lanes[k]);
  }
  AddTally(state, t);
}

template <bool LfToo>
void ScanSse2(ScanState& state, const unsigned char* p, std::size_t chunks) {
  ScanChunksSse2<false, LfToo>(state, p, chunks);
}

template <bool LfToo>
[[gnu::target("popcnt")]] void ScanSse2Popcnt(ScanState& state, const unsigned char* p,
                                              std::size_t chunks) {
  ScanChunksSse2<true, LfToo>(state, p, chunks);
}

// ---- AVX2, 32 bytes per vector --------------------------------------------------------

using avx2::Join;
using avx2::Load32;

constexpr bool NibblesMatchClasses() {
  for (unsigned b = 0; b < 256; ++b) {
    const unsigned flags = avx2::Nibbles.FlagsOf(b);
    // The word lookup sees 0 for a control byte: its index has bit 7 set.
    const unsigned word = (flags & avx2::ControlFlag) != 0 ? 0 : avx2::WordOfFlags(flags);
    if (((flags & avx2::ControlFlag) != 0) == IsPrintable(b)) return false;
    if ((word != 0) != IsWordChar(b)) return false;
    if ((word == 0x81) != IsDigit(b)) return false;
    if ((static_cast<signed char>(flags) > 0x0F) != IsTerminator(b)) return false;
  }
  return true;
}
static_assert(NibblesMatchClasses());

template <bool LfToo>
[[gnu::target("avx2,popcnt,bmi,bmi2,lzcnt")]] void ScanAvx2(ScanState& state,
                                                            const unsigned char* p,
                                                            std::size_t chunks) {
  const __m256i low = Load32(avx2::Nibbles.low.data());
  const __m256i high = Load32(avx2::Nibbles.high.data());
  const __m256i wordOf = Load32(avx2::WordTable.data());
  Tally t;
  t.segment = static_cast<std::uint64_t>(state.segmentPrintable);
  t.printable = chunks * ChunkBytes;
  std::uint64_t controls = 0;
  std::uint64_t wordBefore = IsWordChar(p[-1]) ? 1 : 0;  // the previous byte, at bit 0
  while (chunks > 0) {
    std::size_t run = chunks < avx2::ChunksPerSum ? chunks : avx2::ChunksPerSum;
    chunks -= run;
    const __m256i zero = _mm256_setzero_si256();
    avx2::Sums s{zero, zero, zero, zero};
    for (; run > 0; --run, p += ChunkBytes) {
      const avx2::Masks a = avx2::Step32<LfToo>(Load32(p), Load32(p - 1), low, high, wordOf, s);
      const avx2::Masks b =
          avx2::Step32<LfToo>(Load32(p + 32), Load32(p + 31), low, high, wordOf, s);
      const std::uint64_t word = Join(a.word, b.word);
      t.lanes[Alphanumerics] += BitCount<true>(word);
      t.lanes[WordEnds] += BitCount<true>(((word << 1) + wordBefore) & ~word);
      wordBefore = word >> 63;
      avx2::TakeLines(t.segment, t.lines, t.pairs, controls, Join(a.control, b.control),
                      Join(a.lineEnds, b.lineEnds));
    }
    t.lanes[Digits] += avx2::Sum32(_mm256_and_si256(s.digits, avx2::Splat32(0x7F)));
    t.lanes[BangEnds] += avx2::Sum32(s.bangs);
    t.lanes[DotEnds] += avx2::Sum32(s.dots);
    t.lanes[QueryEnds] += avx2::Sum32(s.queries);
  }
  t.printable -= controls;
  t.lines += t.pairs;
  AddTally(state, t);
}

}  // namespace

FeedFunction VectorFeed(ScanKernel kernel) {
  __builtin_cpu_init();
  switch (kernel) {
    case ScanKernel::Plain:
      return nullptr;
    case ScanKernel::Sse2:
      return FeedChunks<ScanSse2<false>, ScanSse2<true>>;
    case ScanKernel::Sse2Popcnt:
      return __builtin_cpu_supports("popcnt")
                 ? FeedChunks<ScanSse2Popcnt<false>, ScanSse2Popcnt<true>>
                 : nullptr;
    case ScanKernel::Avx2:
      return avx2::Available() ? FeedChunks<ScanAvx2<false>, ScanAvx2<true>> : nullptr;
  }
  return nullptr;
}

}  // namespace kvar::skrivo
