// The vector path of the UTF-8 scan on x86-64, for processors with AVX2, chosen at run time.
//
// The text goes by in chunks of 64 bytes, each loaded as two vectors. Runs of chunks of
// ASCII (DEL excepted) are counted in 8-bit vector lanes as the byte scan counts, with byte
// classes from two nibble lookups. Any other chunk is
// checked as a whole for well-formed UTF-8 by masks too: each lead byte must be followed by
// just the continuation bytes it asks for, and the second byte after E0, ED, F0 and F4 must
// be in its narrower range. Then every byte that is not a continuation starts a character,
// and the characters are decoded without a branch on their length (PEXT gathers the bits
// of a code point; AMD processors before Zen 3 run it slowly, but rightly) and counted one
// by one.
// A chunk with an ill-formed sequence goes through the plain scan, which knows what each of
// its bytes counts.
#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "nibble_flags.h"
#include "utf8_kernels.h"

namespace kvar::skrivo::utf8 {
namespace {

constexpr std::ptrdiff_t ChunkBytes = 64;
// A chunk's last character may run 3 bytes past it, and its decoding loads 4 bytes.
constexpr std::ptrdiff_t Reach = ChunkBytes + 4;

// Counts of ASCII chunks in 8-bit lanes, one vector per count, each vector adding at most 1
// to a lane; summed into 64 bits before a lane can wrap.
enum Lane : unsigned {
  LaneNonWord,  // bytes that are no word character
  LaneWordEnds,
  LaneBangEnds,
  LaneDotEnds,
  LaneQueryEnds,
  LaneCount,
};
constexpr unsigned LaneVectorsMax = 255;

using LaneVectors = __m256i[LaneCount];

// The 64-bit sums of the ASCII chunks of a feed.
struct Totals {
  std::uint64_t sums[LaneCount] = {};
  std::uint64_t digits = 0;
  std::uint64_t printable = 0;
  std::uint64_t lineEnds = 0;
  std::uint64_t characters = 0;
};

[[gnu::target("avx2"), gnu::always_inline]] inline void SumLanes(Totals& t, LaneVectors& lane) {
  for (unsigned k = 0; k < LaneCount; ++k) {
    const __m256i sums = _mm256_sad_epu8(lane[k], _mm256_setzero_si256());
    const __m128i half =
        _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    t.sums[k] += static_cast<std::uint64_t>(_mm_cvtsi128_si64(half)) +
                 static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(half, half)));
    lane[k] = _mm256_setzero_si256();
  }
}

void AddTotals(Utf8State& state, const Totals& t) {
  ScanCounters& c = state.counters;
  const std::uint64_t alphanumerics = t.characters - t.sums[LaneNonWord];
  c.alphanumerics += static_cast<std::int64_t>(alphanumerics);
  c.digits += static_cast<std::int64_t>(t.digits);
  c.symbols += static_cast<std::int64_t>(t.printable - alphanumerics);
  c.words += static_cast<std::int64_t>(t.sums[LaneWordEnds]);
  c.exclamatory += static_cast<std::int64_t>(t.sums[LaneBangEnds]);
  c.declarative += static_cast<std::int64_t>(t.sums[LaneDotEnds]);
  c.interrogative += static_cast<std::int64_t>(t.sums[LaneQueryEnds]);
  c.paragraphs += static_cast<std::int64_t>(t.lineEnds);
  state.characters += static_cast<std::int64_t>(t.characters);
}

// An ASCII byte that leaves each class open, to stand for a character before an ASCII
// chunk that was not in one.
constexpr unsigned char StandIn[OpenCount] = {' ', 'a', '!', '.', '?', '\r'};

constexpr std::array<std::uint8_t, 128> MakeAsciiClasses() {
  std::array<std::uint8_t, 128> t{};
  for (unsigned b = 0; b < 128; ++b) t[b] = AsciiClass(b);
  return t;
}
constexpr std::array<std::uint8_t, 128> AsciiClasses = MakeAsciiClasses();

// The bits of a lead byte's sequence, read big-endian into 32 bits, that make its code
// point, gathered by PEXT.
constexpr std::array<std::uint32_t, 256> MakePext() {
  std::array<std::uint32_t, 256> t{};
  for (unsigned b = 0; b < 256; ++b) {
    const unsigned length = b < 0x80 ? 1 : Leads[b].length;
    constexpr std::uint32_t Masks[5] = {0, 0x7F000000, 0x1F3F0000, 0x0F3F3F00, 0x073F3F3F};
    t[b] = Masks[length];
  }
  return t;
}
constexpr std::array<std::uint32_t, 256> PextMasks = MakePext();

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Splat(int b) {
  return _mm256_set1_epi8(static_cast<char>(b));
}

[[gnu::target("avx2"), gnu::always_inline]] inline std::uint64_t Mask(__m256i lo, __m256i hi) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(lo)) |
         static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(hi))) << 32;
}

[[gnu::target("avx2"), gnu::always_inline]] inline std::uint64_t Equal(__m256i lo, __m256i hi,
                                                                       int b) {
  return Mask(_mm256_cmpeq_epi8(lo, Splat(b)), _mm256_cmpeq_epi8(hi, Splat(b)));
}

// Bytes from `low` up, unsigned.
[[gnu::target("avx2"), gnu::always_inline]] inline std::uint64_t AtLeast(__m256i lo, __m256i hi,
                                                                         int low) {
  return Mask(_mm256_cmpeq_epi8(_mm256_max_epu8(lo, Splat(low)), lo),
              _mm256_cmpeq_epi8(_mm256_max_epu8(hi, Splat(low)), hi));
}

[[gnu::target("popcnt"), gnu::always_inline]] inline std::uint64_t Count(std::uint64_t x) {
  return static_cast<std::uint64_t>(__builtin_popcountll(x));
}

// The bytes of `cur` one place later: the last byte of `before` moves in.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Previous(__m256i cur, __m256i before) {
  return _mm256_alignr_epi8(cur, _mm256_permute2x128_si256(before, cur, 0x21), 15);
}

// Byte flags of ASCII from its nibbles.
constexpr unsigned char PrintableFlag = 0x80;  // bit 7 and bit 6, which movemask can read
constexpr unsigned char DigitFlag = 0x40;
constexpr unsigned char WordFlags = 0x03 | DigitFlag;
constexpr unsigned char TermFlags = 0x0C;

constexpr NibbleRule AsciiRules[] = {
    {0x01, (1 << 4) | (1 << 6), 0xFFFE},   // A-O, a-o
    {0x02, (1 << 5) | (1 << 7), 0x07FF},   // P-Z, p-z
    {0x04, 1 << 2, (1 << 1) | (1 << 14)},  // ! .
    {0x08, 1 << 3, 1 << 15},               // ?
    {DigitFlag, 1 << 3, 0x03FF},           // 0-9
    {PrintableFlag, 0xFC, 0xFFFF},         // 32-127; a chunk with DEL is not taken here
};

constexpr NibbleTables Nibbles = MakeNibbleTables(AsciiRules);

constexpr bool NibblesMatchClasses() {
  for (unsigned b = 0; b < 127; ++b) {
    const unsigned flags = Nibbles.FlagsOf(b);
    if (((flags & WordFlags) != 0) != (AsciiClass(b) == OpenWord)) return false;
    if (((flags & DigitFlag) != 0) != (b >= '0' && b <= '9')) return false;
    if (((flags & TermFlags) != 0) != (b == '!' || b == '.' || b == '?')) return false;
    if (((flags & PrintableFlag) != 0) != (b >= 32)) return false;
  }
  return true;
}
static_assert(NibblesMatchClasses());

// A chunk the ASCII count takes: every byte below 127.
[[gnu::target("avx2"), gnu::always_inline]] inline bool AsciiChunk(__m256i lo, __m256i hi) {
  return _mm256_movemask_epi8(_mm256_adds_epu8(_mm256_max_epu8(lo, hi), Splat(1))) == 0;
}

// The masks of one vector of ASCII that the scalar side needs.
struct AsciiMasks {
  std::uint32_t printable;
  std::uint32_t digits;
  std::uint32_t lineEnds;
};

// One vector of ASCII: its counts into the lanes, and its masks.
template <bool LfEnds>
[[gnu::target("avx2"), gnu::always_inline]] inline AsciiMasks AsciiVector(
    LaneVectors& lane, __m256i cur, __m256i before, __m256i& lastNonWord, __m256i low,
    __m256i high) {
  const __m256i nibble = Splat(0x0F);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i flags = _mm256_and_si256(
      _mm256_shuffle_epi8(low, _mm256_and_si256(cur, nibble)),
      _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(cur, 4), nibble)));
  const __m256i nonWord = _mm256_cmpeq_epi8(_mm256_and_si256(flags, Splat(WordFlags)), zero);
  const __m256i prevNonWord = Previous(nonWord, lastNonWord);
  lastNonWord = nonWord;
  const __m256i nonTerm = _mm256_cmpeq_epi8(_mm256_and_si256(flags, Splat(TermFlags)), zero);
  const __m256i prev = Previous(cur, before);
  // The byte before, where this one is no terminator: its sentence ends here.
  const __m256i ending = _mm256_and_si256(nonTerm, prev);
  const __m256i lf = _mm256_cmpeq_epi8(cur, Splat('\n'));
  const __m256i lineEnd = LfEnds ? lf : _mm256_and_si256(lf, _mm256_cmpeq_epi8(prev, Splat('\r')));
  lane[LaneNonWord] = _mm256_sub_epi8(lane[LaneNonWord], nonWord);
  lane[LaneWordEnds] =
      _mm256_sub_epi8(lane[LaneWordEnds], _mm256_andnot_si256(prevNonWord, nonWord));
  lane[LaneBangEnds] = _mm256_sub_epi8(lane[LaneBangEnds], _mm256_cmpeq_epi8(ending, Splat('!')));
  lane[LaneDotEnds] = _mm256_sub_epi8(lane[LaneDotEnds], _mm256_cmpeq_epi8(ending, Splat('.')));
  lane[LaneQueryEnds] = _mm256_sub_epi8(lane[LaneQueryEnds], _mm256_cmpeq_epi8(ending, Splat('?')));
  return {static_cast<std::uint32_t>(_mm256_movemask_epi8(flags)),
          static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_slli_epi16(flags, 1))),
          static_cast<std::uint32_t>(_mm256_movemask_epi8(lineEnd))};
}

// The display lines of an ASCII chunk, without a branch. Only the first line end of a
// chunk can close a line of 80 columns or more; the text lines after it within the chunk
// are shorter than the chunk, so each later line end adds just its own display line. A
// full line is wrapped by the CR or LF after it, as by any character; one filled and
// followed by nonprintable bytes stays full here, for the next character to wrap, and a
// feed always has characters after its last chunk.
[[gnu::target("popcnt"), gnu::always_inline]] inline void AsciiLines(std::int64_t& column,
                                                                     std::int64_t& lines,
                                                                     std::uint64_t printable,
                                                                     std::uint64_t lineEnd) {
  const std::uint64_t ends = Count(lineEnd);
  const bool any = lineEnd != 0;
  const std::uint64_t throughFirst = lineEnd ^ (lineEnd - 1);  // every bit when there is none
  const std::uint64_t throughLast = ~std::uint64_t{0} >> __builtin_clzll(lineEnd | 1);
  // Columns 0 to 80 before, so the sum is at least 1 once it has grown.
  const std::int64_t total = column + static_cast<std::int64_t>(Count(printable & throughFirst));
  const std::int64_t wraps = total == 0 ? 0 : (total - 1) / LineWidth;
  const std::int64_t filled = total - wraps * LineWidth;
  lines += wraps + (any ? (filled == LineWidth ? 1 : 0) + static_cast<std::int64_t>(ends) : 0);
  column = any ? static_cast<std::int64_t>(Count(printable & ~throughLast)) : filled;
}

// A chunk with bytes above 127: false, touching nothing, when it holds an ill-formed
// sequence. Else its characters are counted and `next` is where the next chunk starts,
// past the continuation bytes of its last character.
template <bool LfEnds>
[[gnu::target("avx2,popcnt,bmi,bmi2"), gnu::always_inline]] inline bool MixedChunk(
    Run& run, const unsigned char* p, __m256i lo, __m256i hi, const unsigned char*& next) {
  const std::uint64_t high = Mask(lo, hi);
  const std::uint64_t atC2 = AtLeast(lo, hi, 0xC2);
  const std::uint64_t atE0 = AtLeast(lo, hi, 0xE0);
  const std::uint64_t atF0 = AtLeast(lo, hi, 0xF0);
  const std::uint64_t atF5 = AtLeast(lo, hi, 0xF5);
  // 0x80 to 0xBF are below -64 as signed bytes.
  const std::uint64_t cont =
      Mask(_mm256_cmpgt_epi8(Splat(-64), lo), _mm256_cmpgt_epi8(Splat(-64), hi));
  const std::uint64_t lead2 = atC2 & ~atE0;
  const std::uint64_t lead3 = atE0 & ~atF0;
  const std::uint64_t lead4 = atF0 & ~atF5;
  const std::uint64_t lead = lead2 | lead3 | lead4;
  const std::uint64_t bad = (high & ~cont & ~atC2) | atF5;
  const std::uint64_t expect = lead << 1 | (lead3 | lead4) << 2 | lead4 << 3;
  // The continuations that the last characters ask for past the chunk, from bit 0 on.
  const std::uint64_t beyond = lead >> 63 | (lead3 | lead4) >> 62 | lead4 >> 61;

  const std::uint64_t e0 = Equal(lo, hi, 0xE0);
  const std::uint64_t ed = Equal(lo, hi, 0xED);
  const std::uint64_t f0 = Equal(lo, hi, 0xF0);
  const std::uint64_t f4 = Equal(lo, hi, 0xF4);
  const std::uint64_t atA0 = AtLeast(lo, hi, 0xA0);
  const std::uint64_t at90 = AtLeast(lo, hi, 0x90);
  std::uint64_t error = bad | (expect ^ cont) | (e0 << 1 & ~atA0) | (ed << 1 & atA0) |
                        (f0 << 1 & ~at90) | (f4 << 1 & at90);
  // Past the chunk, byte by byte: the few bytes a character there asks for.
  const unsigned b64 = p[64];
  const std::uint64_t contBeyond = static_cast<std::uint64_t>((b64 & 0xC0) == 0x80) |
                                   static_cast<std::uint64_t>((p[65] & 0xC0) == 0x80) << 1 |
                                   static_cast<std::uint64_t>((p[66] & 0xC0) == 0x80) << 2;
  error |= beyond & ~contBeyond;
  error |= (e0 >> 63 & (b64 < 0xA0)) | (ed >> 63 & (b64 > 0x9F)) | (f0 >> 63 & (b64 < 0x90)) |
           (f4 >> 63 & (b64 > 0x8F));
  if (error != 0) return false;

  run.count += static_cast<unsigned>(Count(~cont));
  for (std::uint64_t starts = ~cont; starts != 0; starts &= starts - 1) {
    const unsigned char* q = p + __builtin_ctzll(starts);
    std::uint32_t bytes = 0;
    std::memcpy(&bytes, q, 4);
    const unsigned b0 = bytes & 0xFF;
    const std::uint32_t cp = _pext_u32(__builtin_bswap32(bytes), PextMasks[b0]);
    run.Take<LfEnds ? 1 : 0>(CharProperty(cp));
  }
  next = p + ChunkBytes + Count(beyond);
  return true;
}

// Chunks of ASCII from p on, as long as they come; returns where the first other chunk, or
// the end of what a chunk may reach, begins. Its own loop, so that the lanes stay in
// registers.
template <bool LfEnds>
[[gnu::target("avx2,popcnt"), gnu::noinline]] const unsigned char* AsciiRun(
    Run& run, Totals& totals, const unsigned char* p, const unsigned char* end) {
  std::int64_t column = run.column;
  std::int64_t lines = run.lines;
  std::uint64_t lineEnds = 0;
  std::uint64_t printable = 0;
  const unsigned char* const start = p;
  std::uint64_t digits = 0;
  LaneVectors lane;
  for (__m256i& v : lane) v = _mm256_setzero_si256();
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Nibbles.low.data()));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Nibbles.high.data()));
  // The character before stands in as an ASCII byte of its class.
  __m256i before = Splat(StandIn[run.open]);
  __m256i lastNonWord = Splat(run.open == OpenWord ? 0 : 0xFF);
  unsigned vectors = 0;
  while (end - p >= Reach) {
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    if (!AsciiChunk(lo, hi)) break;
    if (vectors > LaneVectorsMax - 2) {
      SumLanes(totals, lane);
      vectors = 0;
    }
    vectors += 2;
    const AsciiMasks first = AsciiVector<LfEnds>(lane, lo, before, lastNonWord, low, high);
    const AsciiMasks second = AsciiVector<LfEnds>(lane, hi, lo, lastNonWord, low, high);
    before = hi;
    const std::uint64_t lineEnd = first.lineEnds | std::uint64_t{second.lineEnds} << 32;
    const std::uint64_t printableBytes = first.printable | std::uint64_t{second.printable} << 32;
    lineEnds += Count(lineEnd);
    printable += Count(printableBytes);
    digits += Count(first.digits | std::uint64_t{second.digits} << 32);
    AsciiLines(column, lines, printableBytes, lineEnd);
    p += ChunkBytes;
  }
  totals.digits += digits;
  SumLanes(totals, lane);
  totals.lineEnds += lineEnds;
  totals.printable += printable;
  totals.characters += static_cast<std::uint64_t>(p - start);
  run.column = column;
  run.lines = lines;
  if (p != start) run.open = AsciiClasses[p[-1]];
  return p;
}

template <bool LfEnds>
[[gnu::target("avx2,popcnt,bmi,bmi2")]] void FeedAvx2(Utf8State& state, const unsigned char* data,
                                                      std::size_t length) {
  const unsigned char* const end = data + length;
  const unsigned char* p = FinishPending(state, data, end);
  if (p == end) return;
  Run run(state);
  Totals totals;
  while (end - p >= Reach) {
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    if (AsciiChunk(lo, hi)) {
      p = AsciiRun<LfEnds>(run, totals, p, end);
      continue;
    }
    // The run's 8-bit fields take 64 more characters at most.
    if (run.count > 255 - ChunkBytes) run.Flush(state);
    if (MixedChunk<LfEnds>(run, p, lo, hi, p)) continue;
    run.Store(state);
    p = ScanCharacters(state, p, p + ChunkBytes, end);
    run = Run(state);
  }
  run.Store(state);
  AddTotals(state, totals);
  KeepPending(state, ScanCharacters(state, p, end, end), end);
}

}  // namespace

Utf8FeedFunction VectorFeed(Utf8Path path) {
  __builtin_cpu_init();
  if (path == Utf8Path::Avx2 && __builtin_cpu_supports("avx2") &&
      __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi") &&
      __builtin_cpu_supports("bmi2")) {
    return [](Utf8State& state, const unsigned char* data, std::size_t length) {
      if (state.lineEnds == LineEnds::CrLfOrLf) {
        FeedAvx2<true>(state, data, length);
      } else {
        FeedAvx2<false>(state, data, length);
      }
    };
  }
  return nullptr;
}

}  // namespace kvar::skrivo::utf8
