// The vector path of the UTF-8 scan on x86-64, for processors with AVX2, chosen at run time.
//
// The text goes by in chunks of 64 bytes, each loaded as two vectors. In a chunk of ASCII
// (DEL excepted) every byte is one character that counts as the byte scan counts that
// byte, so runs of such chunks go through the byte scan's own step, with the column and
// the open class carried in and out. Any other chunk is checked as a whole for well-formed UTF-8 by
// masks too: each lead byte must be followed by just the continuation bytes it asks for, and the
// second byte after E0, ED, F0 and F4 must be in its narrower range. Then every byte that is not a
// continuation starts a character, and the characters are decoded without a branch on their length
// (PEXT gathers the bits of a code point; AMD processors before Zen 3 run it slowly, but rightly)
// and counted one by one. A chunk with an ill-formed sequence goes through the plain scan, which
// knows what each of its bytes counts.
#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "byte_avx2.h"
#include "utf8_kernels.h"

namespace kvar::skrivo::utf8 {
namespace {

constexpr std::ptrdiff_t ChunkBytes = 64;
// A chunk's last character may run 3 bytes past it, and its decoding loads 4 bytes.
constexpr std::ptrdiff_t Reach = ChunkBytes + 4;

// The sums of the ASCII chunks of a feed.
struct Totals {
  std::uint64_t alphanumerics = 0;
  std::uint64_t digits = 0;
  std::uint64_t wordEnds = 0;
  std::uint64_t bangEnds = 0;
  std::uint64_t dotEnds = 0;
  std::uint64_t queryEnds = 0;
  std::uint64_t printable = 0;
  std::uint64_t lineEnds = 0;
  std::uint64_t characters = 0;
};

void AddTotals(Utf8State& state, const Totals& t) {
  ScanCounters& c = state.counters;
  c.alphanumerics += static_cast<std::int64_t>(t.alphanumerics);
  c.digits += static_cast<std::int64_t>(t.digits);
  c.symbols += static_cast<std::int64_t>(t.printable - t.alphanumerics);
  c.words += static_cast<std::int64_t>(t.wordEnds);
  c.exclamatory += static_cast<std::int64_t>(t.bangEnds);
  c.declarative += static_cast<std::int64_t>(t.dotEnds);
  c.interrogative += static_cast<std::int64_t>(t.queryEnds);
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

using avx2::Popcount;

// The bytes of `cur` one place later: the last byte of `before` moves in.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Previous(__m256i cur, __m256i before) {
  return _mm256_alignr_epi8(cur, _mm256_permute2x128_si256(before, cur, 0x21), 15);
}

// Below DEL, the byte scan's flags tell the classes of a UTF-8 character.
constexpr bool NibblesMatchClasses() {
  for (unsigned b = 0; b < 127; ++b) {
    const unsigned flags = avx2::Nibbles.FlagsOf(b);
    const unsigned word = (flags & avx2::ControlFlag) != 0 ? 0 : avx2::WordOfFlags(flags);
    if ((word != 0) != (AsciiClass(b) == OpenWord)) return false;
    if ((word == 0x81) != (b >= '0' && b <= '9')) return false;
    if ((static_cast<signed char>(flags) > 0x0F) != (b == '!' || b == '.' || b == '?')) {
      return false;
    }
    if (((flags & avx2::ControlFlag) != 0) != (b < 32)) return false;
  }
  return true;
}
static_assert(NibblesMatchClasses());

// A chunk the ASCII count takes: every byte below 127.
[[gnu::target("avx2"), gnu::always_inline]] inline bool AsciiChunk(__m256i lo, __m256i hi) {
  return _mm256_testz_si256(_mm256_adds_epu8(_mm256_max_epu8(lo, hi), Splat(1)), Splat(0x80)) != 0;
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

  run.count += static_cast<unsigned>(Popcount(~cont));
  for (std::uint64_t starts = ~cont; starts != 0; starts &= starts - 1) {
    const unsigned char* q = p + __builtin_ctzll(starts);
    std::uint32_t bytes = 0;
    std::memcpy(&bytes, q, 4);
    const unsigned b0 = bytes & 0xFF;
    const std::uint32_t cp = _pext_u32(__builtin_bswap32(bytes), PextMasks[b0]);
    run.Take<LfEnds ? 1 : 0>(CharProperty(cp));
  }
  next = p + ChunkBytes + Popcount(beyond);
  return true;
}

// Chunks of ASCII from p on, the first of them known to be one, as long as they come;
// returns where the first other chunk begins, or the bytes after the last whole chunk that
// has a byte after it. Its own loop, so that the sums stay in registers.
template <bool LfEnds>
[[gnu::target("avx2,popcnt,bmi,bmi2,lzcnt"), gnu::noinline]] const unsigned char* AsciiRun(
    Run& run, Totals& totals, const unsigned char* p, const unsigned char* end) {
  using avx2::Join;
  using avx2::Load32;
  const __m256i low = Load32(avx2::Nibbles.low.data());
  const __m256i high = Load32(avx2::Nibbles.high.data());
  const __m256i wordOf = Load32(avx2::WordTable.data());
  const unsigned char* const start = p;
  // A full line is a segment of LineWidth printable bytes whose wrap is still to come.
  std::uint64_t segment = static_cast<std::uint64_t>(run.column);
  std::uint64_t lines = 0;
  std::uint64_t pairs = 0;
  std::uint64_t controls = 0;
  std::uint64_t alphanumerics = 0;
  std::uint64_t wordEnds = 0;
  std::uint64_t wordBefore = run.open == OpenWord ? 1 : 0;  // at bit 0
  const __m256i zero = _mm256_setzero_si256();
  avx2::Sums s{zero, zero, zero, zero};
  unsigned chunks = 0;
  __m256i lo = Load32(p);
  __m256i hi = Load32(p + 32);
  // The byte before the run may be none or part of a sequence: an ASCII byte of the class
  // it left open stands in for it.
  __m256i prev = Previous(lo, Splat(StandIn[run.open]));
  for (;;) {
    const avx2::Masks a = avx2::Step32<LfEnds>(lo, prev, low, high, wordOf, s);
    const avx2::Masks b = avx2::Step32<LfEnds>(hi, Load32(p + 31), low, high, wordOf, s);
    const std::uint64_t word = Join(a.word, b.word);
    alphanumerics += Popcount(word);
    wordEnds += Popcount(((word << 1) + wordBefore) & ~word);
    wordBefore = word >> 63;
    avx2::TakeLines(segment, lines, pairs, controls, Join(a.control, b.control),
                    Join(a.lineEnds, b.lineEnds));
    p += ChunkBytes;
    if (++chunks == avx2::ChunksPerSum) {
      totals.digits += avx2::Sum32(_mm256_and_si256(s.digits, Splat(0x7F)));
      totals.bangEnds += avx2::Sum32(s.bangs);
      totals.dotEnds += avx2::Sum32(s.dots);
      totals.queryEnds += avx2::Sum32(s.queries);
      s = {zero, zero, zero, zero};
      chunks = 0;
    }
    // An ASCII chunk reads nothing past itself, but a byte must follow it, for a full line
    // to wrap on what comes after it.
    if (end - p <= ChunkBytes) break;
    lo = Load32(p);
    hi = Load32(p + 32);
    if (!AsciiChunk(lo, hi)) break;
    prev = Load32(p - 1);
  }
  totals.digits += avx2::Sum32(_mm256_and_si256(s.digits, Splat(0x7F)));
  totals.bangEnds += avx2::Sum32(s.bangs);
  totals.dotEnds += avx2::Sum32(s.dots);
  totals.queryEnds += avx2::Sum32(s.queries);
  const std::uint64_t characters = static_cast<std::uint64_t>(p - start);
  totals.characters += characters;
  totals.printable += characters - controls;
  totals.alphanumerics += alphanumerics;
  totals.wordEnds += wordEnds;
  totals.lineEnds += pairs;
  // Back to a column of 0 to LineWidth: the open segment's wraps are due now, as a feed has
  // characters after its last chunk, except the wrap of a full line, which the next
  // character makes.
  const std::uint64_t wraps = segment == 0 ? 0 : (segment - 1) / LineWidth;
  run.lines += static_cast<std::int64_t>(lines + pairs + wraps);
  run.column = static_cast<std::int64_t>(segment - wraps * LineWidth);
  run.open = AsciiClasses[p[-1]];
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
  if (path == Utf8Path::Avx2 && avx2::Available()) {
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
