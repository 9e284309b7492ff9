// The AVX2 chunk step of the byte scan, shared with the UTF-8 scan, whose runs of ASCII
// (DEL excepted) classify every byte as the byte scan does.
//
// Two nibble lookups give each byte a set of flags, each flag a set of high nibbles times a
// set of low nibbles, so that a byte's flags are the AND of its two lookups. The flags are
// placed so that each question takes one instruction: a control byte is negative, a
// terminator is above 15, and the low nibble alone tells a word character and a digit. The
// word ends are taken from bit masks, so no vector moves across its 128-bit halves, and few
// enough vectors stay live for all of them to be kept in registers.
#pragma once

#include <cpuid.h>
#include <immintrin.h>

#include <array>
#include <cstdint>

#include "nibble_flags.h"
#include "scan.h"

namespace kvar::skrivo::avx2 {

inline constexpr unsigned char ControlFlag = 0x80;
inline constexpr unsigned char DigitFlag = 0x08;

inline constexpr NibbleRule NibbleRules[] = {
    {0x01, (1 << 4) | (1 << 6) | (1 << 8), 0xFFFE},             // A-O, a-o, 129-143
    {0x02, (1 << 5) | (1 << 7) | (1 << 8) | (1 << 9), 0x07FF},  // P-Z, p-z, 128-138, 144-154
    {0x04, 1 << 10, 0x003F},                                    // 160-165
    {DigitFlag, 1 << 3, 0x03FF},                                // 0-9
    {0x10, 1 << 2, (1 << 1) | (1 << 14)},                       // ! .
    {0x20, 1 << 3, 1 << 15},                                    // ?
    {ControlFlag, (1 << 0) | (1 << 1), 0xFFFF},                 // 0-31
};

// What a byte's flags make of it, by the low nibble of the flags (a control byte's flags
// give 0): bit 7 for a word character, bit 0 as well for a digit. Added up in 8-bit lanes,
// the word characters cancel out in bit 7 and the low seven bits count the digits.
constexpr unsigned char WordOfFlags(unsigned flags) {
  if ((flags & 0x0F) == 0) return 0;
  return (flags & 0x0F) == DigitFlag ? 0x81 : 0x80;
}

// The word lookup, by the low nibble of the flags, twice, one copy per 128-bit lane.
constexpr std::array<unsigned char, 32> MakeWordTable() {
  std::array<unsigned char, 32> t{};
  for (unsigned n = 0; n < 32; ++n) t[n] = WordOfFlags(n % 16);
  return t;
}

inline constexpr std::array<unsigned char, 32> WordTable = MakeWordTable();
inline constexpr NibbleTables Nibbles = MakeNibbleTables(NibbleRules);

// Sums in 8-bit lanes: a chunk adds at most 2 to a lane, and the digits must stay below
// 128, so they are summed every ChunksPerSum chunks.
inline constexpr unsigned ChunksPerSum = 63;

struct Sums {
  __m256i digits;  // in the low seven bits of each lane
  __m256i bangs;
  __m256i dots;
  __m256i queries;
};

struct Masks {
  std::uint32_t control;
  std::uint32_t word;
  std::uint32_t lineEnds;
};

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Splat32(int b) {
  return _mm256_set1_epi8(static_cast<char>(b));
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Load32(const unsigned char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// One vector `cur`, and `prev`, the same bytes one place earlier.
template <bool LfToo>
[[gnu::target("avx2"), gnu::always_inline]] inline Masks Step32(__m256i cur, __m256i prev,
                                                                __m256i low, __m256i high,
                                                                __m256i wordOf, Sums& s) {
  const __m256i nibble = Splat32(0x0F);
  const __m256i flags = _mm256_and_si256(
      _mm256_shuffle_epi8(low, _mm256_and_si256(cur, nibble)),
      _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(cur, 4), nibble)));
  const __m256i word = _mm256_shuffle_epi8(wordOf, flags);
  s.digits = _mm256_add_epi8(s.digits, word);
  // The previous byte where this one is no terminator, else 0.
  const __m256i ending = _mm256_andnot_si256(_mm256_cmpgt_epi8(flags, nibble), prev);
  s.bangs = _mm256_sub_epi8(s.bangs, _mm256_cmpeq_epi8(ending, Splat32('!')));
  s.dots = _mm256_sub_epi8(s.dots, _mm256_cmpeq_epi8(ending, Splat32('.')));
  s.queries = _mm256_sub_epi8(s.queries, _mm256_cmpeq_epi8(ending, Splat32('?')));
  // Keeps the compiler from merging the sums of a chunk's two vectors into one update, which
  // would hold both vectors' temporaries at once and push the constants out of registers.
  asm("" : "+x"(s.digits), "+x"(s.bangs), "+x"(s.dots), "+x"(s.queries));
  __m256i lineEnds = _mm256_cmpeq_epi8(cur, Splat32('\n'));
  if constexpr (!LfToo) {
    lineEnds = _mm256_and_si256(lineEnds, _mm256_cmpeq_epi8(prev, Splat32('\r')));
  }
  return {static_cast<std::uint32_t>(_mm256_movemask_epi8(flags)),
          static_cast<std::uint32_t>(_mm256_movemask_epi8(word)),
          static_cast<std::uint32_t>(_mm256_movemask_epi8(lineEnds))};
}

[[gnu::target("avx2"), gnu::always_inline]] inline std::uint64_t Sum32(__m256i lanes) {
  const __m256i sums = _mm256_sad_epu8(lanes, _mm256_setzero_si256());
  const __m128i half =
      _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(half)) +
         static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(half, half)));
}

[[gnu::always_inline]] inline std::uint64_t Join(std::uint32_t lo, std::uint32_t hi) {
  return lo | (static_cast<std::uint64_t>(hi) << 32);
}

[[gnu::target("popcnt"), gnu::always_inline]] inline std::uint64_t Popcount(std::uint64_t x) {
  return static_cast<std::uint64_t>(__builtin_popcountll(x));
}

// The display lines of one chunk of 64 bytes, without a branch, from the mask of control
// bytes and a bit at each line end. `segment` holds the printable bytes since the last line
// end; a segment closed by a line end holds segment / 80 + 1 display lines, of which this
// adds the first part to `lines` and leaves the line ends' own to the caller. Only the first
// line end of a chunk can close a segment of 80 printable bytes or more; the segments between
// two line ends of one chunk are shorter than the chunk.
[[gnu::target("popcnt,bmi,bmi2,lzcnt"), gnu::always_inline]] inline void TakeLines(
    std::uint64_t& segment, std::uint64_t& lines, std::uint64_t& pairs, std::uint64_t& controls,
    std::uint64_t control, std::uint64_t ends) {
  const std::uint64_t first = segment + Popcount(~control & (ends ^ (ends - 1)));
  const unsigned lead = static_cast<unsigned>(__builtin_ia32_lzcnt_u64(ends));  // 64 if none
  // The printable bytes after the last line end; none when there is none (the shift by
  // `lead` modulo 64, one SHRX, is by nothing then).
  const std::uint64_t last = Popcount(~(control | (~std::uint64_t{0} >> (lead & 63))));
  // `first` where the chunk closes a segment, else 0: all of its bits are kept exactly when
  // `lead` is below 64.
  const std::uint64_t closed = _bzhi_u64(first, lead ^ 64);
  controls += Popcount(control);
  pairs += Popcount(ends);
  lines += closed / LineWidth;
  segment = first - closed + last;
}

// Not every compiler's __builtin_cpu_supports knows LZCNT; CPUID leaf 0x80000001 tells it
// in bit 5 of ECX. Without it the instruction would run as BSR and count wrongly.
inline bool HasLzcnt() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx) != 0 && (ecx & (1u << 5)) != 0;
}

// AVX2 with everything TakeLines needs.
inline bool Available() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
         __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") && HasLzcnt();
}

}  // namespace kvar::skrivo::avx2
