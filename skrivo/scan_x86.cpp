// The vector kernels of x86-64. SSE2 is on every such processor; POPCNT and AVX2 are used
// only where the processor reports them at run time, so the binary runs everywhere.
//
// Each vector of bytes is compared with the same bytes loaded one place earlier, so the run
// ends that a byte decides for its predecessor become compares. Per-byte counts are summed in
// 8-bit lanes and flushed with psadbw before they can wrap. Display lines need the position
// of each CR LF pair, so the printable bytes and the pairs also leave as 64-bit masks, one
// per chunk of 64 bytes, which the shared scalar code turns into lines.
#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "scan_kernels.h"

namespace kvar::skrivo {
namespace {

constexpr std::size_t ChunkBytes = 64;

// The counts kept in 8-bit vector lanes, one vector of them per count.
enum Lane : unsigned {
  Alphanumerics,  // the AVX2 kernel counts the other bytes here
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
  std::uint64_t segment = 0;  // printable bytes since the last CR LF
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
// `pairs` a bit at the LF of each CR LF pair. A segment closed by a pair holds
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

// The first byte goes through the plain scan, which settles the previous feed's last byte;
// from then on every chunk can read the byte before it. The bytes after the last whole chunk
// go through the plain scan too.
template <void (*ScanChunks)(ScanState&, const unsigned char*, std::size_t)>
void FeedChunks(ScanState& state, const unsigned char* data, std::size_t length) {
  if (length <= ChunkBytes) {
    FeedPlain(state, data, length);
    return;
  }
  FeedPlain(state, data, 1);
  const std::size_t chunks = (length - 1) / ChunkBytes;
  ScanChunks(state, data + 1, chunks);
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
  const __m128i pair =
      _mm_and_si128(_mm_cmpeq_epi8(prev, Splat16('\r')), _mm_cmpeq_epi8(cur, Splat16('\n')));
  // The previous byte where this one is no terminator, else 0.
  const __m128i ending = _mm_andnot_si128(term, prev);
  __m128i* const lane = s.lanes;
  lane[Alphanumerics] = _mm_sub_epi8(lane[Alphanumerics], word);
  lane[Digits] = _mm_sub_epi8(lane[Digits], digits);
  lane[WordEnds] = _mm_sub_epi8(lane[WordEnds], _mm_andnot_si128(word, prevWord));
  lane[BangEnds] = _mm_sub_epi8(lane[BangEnds], _mm_cmpeq_epi8(ending, Splat16('!')));
  lane[DotEnds] = _mm_sub_epi8(lane[DotEnds], _mm_cmpeq_epi8(ending, Splat16('.')));
  lane[QueryEnds] = _mm_sub_epi8(lane[QueryEnds], _mm_cmpeq_epi8(ending, Splat16('?')));
  pairBits = static_cast<std::uint32_t>(_mm_movemask_epi8(pair));
  // 32 and above reach bit 7 when 96 is added with saturation.
  return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_adds_epu8(cur, Splat16(96))));
}

[[gnu::always_inline]] inline std::uint64_t Sum16(__m128i lanes) {
  const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
         static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
}

template <bool HasPopcnt>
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
        printable |= Step16(p + 16 * k, s, lastWord, pairBits) << (16 * k);
        pairs |= pairBits << (16 * k);
      }
      TakeSegments<HasPopcnt>(t, printable, pairs);
    }
    for (unsigned k = 0; k < LaneCount; ++k) t.lanes[k] += Sum16(s.lanes[k]);
  }
  AddTally(state, t);
}

void ScanSse2(ScanState& state, const unsigned char* p, std::size_t chunks) {
  ScanChunksSse2<false>(state, p, chunks);
}

[[gnu::target("popcnt")]] void ScanSse2Popcnt(ScanState& state, const unsigned char* p,
                                              std::size_t chunks) {
  ScanChunksSse2<true>(state, p, chunks);
}

// ---- AVX2, 32 bytes per vector --------------------------------------------------------

// Byte flags by two table lookups, one per nibble: each flag is a set of high nibbles times
// a set of low nibbles, so a byte's flags are the AND of its two lookups.
constexpr unsigned char DigitFlag = 0x80;  // bit 7, so that a signed compare tests it
constexpr unsigned char WordFlags = 0x0F | DigitFlag;
constexpr unsigned char TermFlags = 0x30;

struct NibbleRule {
  unsigned char flag;
  std::uint16_t highs;  // bit n: high nibble n
  std::uint16_t lows;
};
constexpr NibbleRule NibbleRules[] = {
    {0x01, (1 << 4) | (1 << 6), 0xFFFE},             // A-O, a-o
    {0x02, (1 << 5) | (1 << 7) | (1 << 9), 0x07FF},  // P-Z, p-z, 144-154
    {0x04, 1 << 8, 0xFFFF},                          // 128-143
    {0x08, 1 << 10, 0x003F},                         // 160-165
    {DigitFlag, 1 << 3, 0x03FF},                     // 0-9
    {0x10, 1 << 2, (1 << 1) | (1 << 14)},            // ! .
    {0x20, 1 << 3, 1 << 15},                         // ?
};

struct NibbleTables {
  std::array<unsigned char, 32> low{};  // the 16 entries twice, one copy per 128-bit lane
  std::array<unsigned char, 32> high{};
};

constexpr NibbleTables MakeNibbleTables() {
  NibbleTables t;
  for (const NibbleRule& rule : NibbleRules) {
    for (unsigned n = 0; n < 32; ++n) {
      if (rule.lows & (1u << (n % 16))) t.low[n] |= rule.flag;
      if (rule.highs & (1u << (n % 16))) t.high[n] |= rule.flag;
    }
  }
  return t;
}

constexpr NibbleTables Nibbles = MakeNibbleTables();

constexpr bool NibblesMatchClasses() {
  for (unsigned b = 0; b < 256; ++b) {
    const unsigned flags = Nibbles.low[b % 16] & Nibbles.high[b / 16];
    if (((flags & WordFlags) != 0) != IsWordChar(b)) return false;
    if (((flags & DigitFlag) != 0) != IsDigit(b)) return false;
    if (((flags & TermFlags) != 0) != IsTerminator(b)) return false;
  }
  return true;
}
static_assert(NibblesMatchClasses());

struct Avx2Sums {
  __m256i lanes[LaneCount];
};

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Splat32(int b) {
  return _mm256_set1_epi8(static_cast<char>(b));
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Flags32(__m256i b, __m256i low,
                                                                   __m256i high) {
  const __m256i nibble = Splat32(0x0F);
  const __m256i lo = _mm256_and_si256(b, nibble);
  const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(b, 4), nibble);
  return _mm256_and_si256(_mm256_shuffle_epi8(low, lo), _mm256_shuffle_epi8(high, hi));
}

[[gnu::target("avx2"), gnu::always_inline]] inline std::uint64_t Step32(const unsigned char* p,
                                                                        __m256i low, __m256i high,
                                                                        Avx2Sums& s,
                                                                        __m256i& lastNonWord,
                                                                        std::uint64_t& pairBits) {
  const __m256i cur = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i prev = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 1));
  const __m256i zero = _mm256_setzero_si256();
  const __m256i flags = Flags32(cur, low, high);
  const __m256i nonWord = _mm256_cmpeq_epi8(_mm256_and_si256(flags, Splat32(WordFlags)), zero);
  // The same flags one byte later: the last byte of the previous vector moves in.
  const __m256i prevNonWord =
      _mm256_alignr_epi8(nonWord, _mm256_permute2x128_si256(lastNonWord, nonWord, 0x21), 15);
  lastNonWord = nonWord;
  const __m256i nonTerm = _mm256_cmpeq_epi8(_mm256_and_si256(flags, Splat32(TermFlags)), zero);
  const __m256i pair = _mm256_and_si256(_mm256_cmpeq_epi8(prev, Splat32('\r')),
                                        _mm256_cmpeq_epi8(cur, Splat32('\n')));
  const __m256i ending = _mm256_and_si256(nonTerm, prev);
  __m256i* const lane = s.lanes;
  lane[Alphanumerics] = _mm256_sub_epi8(lane[Alphanumerics], nonWord);
  lane[Digits] = _mm256_sub_epi8(lane[Digits], _mm256_cmpgt_epi8(zero, flags));
  lane[WordEnds] = _mm256_sub_epi8(lane[WordEnds], _mm256_andnot_si256(prevNonWord, nonWord));
  lane[BangEnds] = _mm256_sub_epi8(lane[BangEnds], _mm256_cmpeq_epi8(ending, Splat32('!')));
  lane[DotEnds] = _mm256_sub_epi8(lane[DotEnds], _mm256_cmpeq_epi8(ending, Splat32('.')));
  lane[QueryEnds] = _mm256_sub_epi8(lane[QueryEnds], _mm256_cmpeq_epi8(ending, Splat32('?')));
  pairBits = static_cast<std::uint32_t>(_mm256_movemask_epi8(pair));
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_adds_epu8(cur, Splat32(96))));
}

[[gnu::target("avx2"), gnu::always_inline]] inline std::uint64_t Sum32(__m256i lanes) {
  const __m256i sums = _mm256_sad_epu8(lanes, _mm256_setzero_si256());
  const __m128i half =
      _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(half)) +
         static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(half, half)));
}

[[gnu::target("avx2,popcnt")]] void ScanAvx2(ScanState& state, const unsigned char* p,
                                             std::size_t chunks) {
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Nibbles.low.data()));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Nibbles.high.data()));
  Tally t;
  t.segment = static_cast<std::uint64_t>(state.segmentPrintable);
  __m256i lastNonWord = _mm256_set1_epi8(static_cast<char>(IsWordChar(p[-1]) ? 0 : -1));
  while (chunks > 0) {
    // Two vectors per chunk add at most 2 to a lane: 127 chunks stay below 256.
    std::size_t run = chunks < 127 ? chunks : 127;
    chunks -= run;
    const std::uint64_t bytes = run * ChunkBytes;
    const __m256i zero = _mm256_setzero_si256();
    Avx2Sums s{{zero, zero, zero, zero, zero, zero}};
    for (; run > 0; --run, p += ChunkBytes) {
      std::uint64_t pairs0 = 0;
      std::uint64_t pairs1 = 0;
      const std::uint64_t printable0 = Step32(p, low, high, s, lastNonWord, pairs0);
      const std::uint64_t printable1 = Step32(p + 32, low, high, s, lastNonWord, pairs1);
      TakeSegments<true>(t, printable0 | (printable1 << 32), pairs0 | (pairs1 << 32));
    }
    // The first lane counts the bytes that are not word characters.
    t.lanes[Alphanumerics] += bytes - Sum32(s.lanes[Alphanumerics]);
    for (unsigned k = Digits; k < LaneCount; ++k) t.lanes[k] += Sum32(s.lanes[k]);
  }
  AddTally(state, t);
}

}  // namespace

FeedFunction VectorFeed(ScanKernel kernel) {
  __builtin_cpu_init();
  switch (kernel) {
    case ScanKernel::Plain:
      return nullptr;
    case ScanKernel::Sse2:
      return FeedChunks<ScanSse2>;
    case ScanKernel::Sse2Popcnt:
      return __builtin_cpu_supports("popcnt") ? FeedChunks<ScanSse2Popcnt> : nullptr;
    case ScanKernel::Avx2:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt")
                 ? FeedChunks<ScanAvx2>
                 : nullptr;
  }
  return nullptr;
}

}  // namespace kvar::skrivo
