// The vector path of the UTF-8 scan on x86-64, for processors with AVX2, chosen at run time.
//
// The text goes by in chunks of 64 bytes, each loaded as two vectors. A chunk of ASCII only
// is counted from bit masks of its classes, as the byte scan counts. Any other chunk is
// checked as a whole for well-formed UTF-8 by masks too: each lead byte must be followed by
// just the continuation bytes it asks for, and the second byte after E0, ED, F0 and F4 must
// be in its narrower range. Then every byte that is not a continuation starts a character,
// and the characters are decoded without a branch on their length and counted one by one.
// A chunk with an ill-formed sequence goes through the plain scan, which knows what each of
// its bytes counts.
#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "utf8_kernels.h"

namespace kvar::skrivo::utf8 {
namespace {

constexpr std::ptrdiff_t ChunkBytes = 64;
// A chunk's last character may run 3 bytes past it, and its decoding loads 4 bytes.
constexpr std::ptrdiff_t Reach = ChunkBytes + 4;

// Counts of ASCII chunks, 64-bit, added to the state once per feed.
struct Wide {
  std::uint64_t alphanumerics = 0;
  std::uint64_t digits = 0;
  std::uint64_t printable = 0;
  std::uint64_t wordEnds = 0;
  std::uint64_t bangEnds = 0;
  std::uint64_t dotEnds = 0;
  std::uint64_t queryEnds = 0;
  std::uint64_t lineEnds = 0;
  std::uint64_t characters = 0;
};

void AddWide(Utf8State& state, const Wide& w) {
  ScanCounters& c = state.counters;
  c.alphanumerics += static_cast<std::int64_t>(w.alphanumerics);
  c.digits += static_cast<std::int64_t>(w.digits);
  c.symbols += static_cast<std::int64_t>(w.printable - w.alphanumerics);
  c.words += static_cast<std::int64_t>(w.wordEnds);
  c.exclamatory += static_cast<std::int64_t>(w.bangEnds);
  c.declarative += static_cast<std::int64_t>(w.dotEnds);
  c.interrogative += static_cast<std::int64_t>(w.queryEnds);
  c.paragraphs += static_cast<std::int64_t>(w.lineEnds);
  state.characters += static_cast<std::int64_t>(w.characters);
}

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

// Bytes from `low` to `high`, by one signed compare after moving `low` to -128.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i InRange(__m256i x, int low, int high) {
  return _mm256_cmpgt_epi8(Splat(high - low + 1 - 128), _mm256_add_epi8(x, Splat(128 - low)));
}

[[gnu::target("popcnt"), gnu::always_inline]] inline std::uint64_t Count(std::uint64_t x) {
  return static_cast<std::uint64_t>(__builtin_popcountll(x));
}

// n printable ASCII characters, one column each, onto the current display line.
[[gnu::always_inline]] inline void AddColumns(Run& run, std::uint64_t n) {
  if (n == 0) return;
  const std::int64_t total = run.column + static_cast<std::int64_t>(n);
  const std::int64_t wraps = (total - 1) / LineWidth;
  run.lines += wraps;
  run.column = total - wraps * LineWidth;
}

[[gnu::target("avx2,popcnt"), gnu::always_inline]] inline void AsciiChunk(Run& run, Wide& w,
                                                                          __m256i lo, __m256i hi,
                                                                          bool lfEnds) {
  const __m256i loDigit = InRange(lo, '0', '9');
  const __m256i hiDigit = InRange(hi, '0', '9');
  const __m256i loWord =
      _mm256_or_si256(loDigit, InRange(_mm256_or_si256(lo, Splat(0x20)), 'a', 'z'));
  const __m256i hiWord =
      _mm256_or_si256(hiDigit, InRange(_mm256_or_si256(hi, Splat(0x20)), 'a', 'z'));
  const std::uint64_t digit = Mask(loDigit, hiDigit);
  const std::uint64_t word = Mask(loWord, hiWord);
  const std::uint64_t bang = Equal(lo, hi, '!');
  const std::uint64_t dot = Equal(lo, hi, '.');
  const std::uint64_t query = Equal(lo, hi, '?');
  const std::uint64_t cr = Equal(lo, hi, '\r');
  const std::uint64_t lf = Equal(lo, hi, '\n');
  // 32 to 126: DEL is nonprintable here.
  const std::uint64_t printable = Mask(InRange(lo, 32, 126), InRange(hi, 32, 126));

  const std::uint64_t open = run.open;
  const std::uint64_t term = bang | dot | query;
  w.alphanumerics += Count(word);
  w.digits += Count(digit);
  w.printable += Count(printable);
  w.characters += ChunkBytes;
  w.wordEnds += Count(((word << 1) | (open == OpenWord ? 1 : 0)) & ~word);
  w.bangEnds += Count(((bang << 1) | (open == OpenBang ? 1 : 0)) & ~term);
  w.dotEnds += Count(((dot << 1) | (open == OpenDot ? 1 : 0)) & ~term);
  w.queryEnds += Count(((query << 1) | (open == OpenQuery ? 1 : 0)) & ~term);
  std::uint64_t lineEnd = lf & (lfEnds ? ~std::uint64_t{0} : (cr << 1) | (open == OpenCr ? 1 : 0));
  w.lineEnds += Count(lineEnd);

  // The display lines, text line by text line. A full line is wrapped by the CR or LF
  // after it, as by any character.
  std::uint64_t rest = printable;
  while (lineEnd != 0) {
    const std::uint64_t through = lineEnd ^ (lineEnd - 1);
    AddColumns(run, Count(rest & through));
    run.lines += (run.column == LineWidth ? 1 : 0) + 1;
    run.column = 0;
    rest &= ~through;
    lineEnd &= lineEnd - 1;
  }
  // A line filled here and followed by nonprintable bytes stays full: the next character
  // wraps it, and a feed always has characters after its last chunk.
  AddColumns(run, Count(rest));
  run.open = static_cast<std::uint8_t>((word >> 63) * OpenWord + (bang >> 63) * OpenBang +
                                       (dot >> 63) * OpenDot + (query >> 63) * OpenQuery +
                                       (cr >> 63) * OpenCr);
}

// A chunk with bytes above 127: false, touching nothing, when it holds an ill-formed
// sequence. Else its characters are counted and `next` is where the next chunk starts,
// past the continuation bytes of its last character.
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
    run.Take(CharProperty(cp));
  }
  next = p + ChunkBytes + Count(beyond);
  return true;
}

[[gnu::target("avx2,popcnt,bmi,bmi2")]] void FeedAvx2(Utf8State& state, const unsigned char* data,
                                                      std::size_t length) {
  const unsigned char* const end = data + length;
  const unsigned char* p = FinishPending(state, data, end);
  if (p == end) return;
  const bool lfEnds = state.lineEnds == LineEnds::CrLfOrLf;
  Run run(state);
  Wide wide;
  while (end - p >= Reach) {
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    if (_mm256_testz_si256(_mm256_or_si256(lo, hi), Splat(0x80)) != 0) {
      AsciiChunk(run, wide, lo, hi, lfEnds);
      p += ChunkBytes;
      continue;
    }
    // The run's 8-bit fields take 64 more characters at most.
    if (run.count > 255 - ChunkBytes) run.Flush(state);
    if (MixedChunk(run, p, lo, hi, p)) continue;
    run.Store(state);
    p = ScanCharacters(state, p, p + ChunkBytes, end);
    run = Run(state);
  }
  run.Store(state);
  AddWide(state, wide);
  KeepPending(state, ScanCharacters(state, p, end, end), end);
}

}  // namespace

Utf8FeedFunction VectorFeed(Utf8Path path) {
  __builtin_cpu_init();
  if (path == Utf8Path::Avx2 && __builtin_cpu_supports("avx2") &&
      __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi") &&
      __builtin_cpu_supports("bmi2")) {
    return FeedAvx2;
  }
  return nullptr;
}

}  // namespace kvar::skrivo::utf8
