// Inside the UTF-8 scan: the classes, the tables of what each character counts, and the
// plain scan, which the vector path uses for ill-formed chunks and for the bytes after its
// last chunk.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "packed_counts.h"
#include "unicode_table.h"
#include "utf8_scan.h"

namespace kvar::skrivo::utf8 {

// What a character leaves open for the one after it to decide.
enum : std::uint8_t {
  OpenNothing = 0,
  OpenWord,
  OpenBang,
  OpenDot,
  OpenQuery,
  OpenCr,
  OpenCount,
};

// The class an ASCII byte leaves open.
constexpr std::uint8_t AsciiClass(unsigned b) {
  if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) {
    return OpenWord;
  }
  if (b == '!') return OpenBang;
  if (b == '.') return OpenDot;
  if (b == '?') return OpenQuery;
  if (b == '\r') return OpenCr;
  return OpenNothing;
}

constexpr bool IsTerminatorKind(unsigned kind) {
  return kind == KindDeclarative || kind == KindExclamatory || kind == KindInterrogative;
}

// Tables by property byte (kind and width), so that a character needs no decoding of it.
inline constexpr unsigned PropertyCount = 64;
inline constexpr unsigned OpenSlots = 8;  // OpenCount, rounded up for the index

struct Tables {
  // By line-end rule, this character's property and the class the one before it left open:
  // this character's own counts and the run ends of the previous one that it decides.
  std::array<std::array<std::uint64_t, PropertyCount * OpenSlots>, 2> step{};
  // The class a character leaves open: a mark leaves a word open after a word.
  std::array<std::uint8_t, PropertyCount * OpenSlots> next{};
  // The columns a character needs free on the line: its width, and a full line wraps
  // before any character.
  std::array<std::uint8_t, PropertyCount> need{};
};

constexpr Tables MakeTables() {
  Tables t{};
  for (unsigned property = 0; property < PropertyCount; ++property) {
    const unsigned kind = KindOf(static_cast<std::uint8_t>(property));
    const unsigned width = WidthOf(static_cast<std::uint8_t>(property));
    t.need[property] = static_cast<std::uint8_t>(width == 0 ? 1 : width);
    if (kind >= KindCount) continue;
    for (unsigned open = 0; open < OpenCount; ++open) {
      const unsigned at = property * OpenSlots + open;
      // A mark goes on with a word, and is a symbol anywhere else.
      const bool word =
          kind == KindLetter || kind == KindDigit || (kind == KindMark && open == OpenWord);
      std::uint64_t v = 0;
      if (word) {
        v += One(FAlnum);
        if (kind == KindDigit) v += One(FDigit);
      } else if (kind != KindNonprintable && kind != KindCr && kind != KindLf) {
        v += One(FSymbol);
      }
      if (open == OpenWord && !word) v += One(FWordEnd);
      if (!IsTerminatorKind(kind)) {
        if (open == OpenBang) v += One(FBangEnd);
        if (open == OpenDot) v += One(FDotEnd);
        if (open == OpenQuery) v += One(FQueryEnd);
      }
      t.step[0][at] = v;
      t.step[1][at] = v;
      if (kind == KindLf) {
        if (open == OpenCr) t.step[0][at] += One(FLineEnd);
        t.step[1][at] += One(FLineEnd);
      }
      std::uint8_t n = OpenNothing;
      if (word) n = OpenWord;
      if (kind == KindExclamatory) n = OpenBang;
      if (kind == KindDeclarative) n = OpenDot;
      if (kind == KindInterrogative) n = OpenQuery;
      if (kind == KindCr) n = OpenCr;
      t.next[at] = n;
    }
  }
  return t;
}

inline constexpr Tables Table = MakeTables();

// What a lead byte asks of the bytes after it: the sequence's length (0 for a byte that
// starts none) and the range of the second byte, which rules out overlong forms,
// surrogates and values past U+10FFFF.
struct Lead {
  std::uint8_t length = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
};

constexpr std::array<Lead, 256> MakeLeads() {
  std::array<Lead, 256> t{};
  for (unsigned b = 0xC2; b <= 0xDF; ++b) t[b].length = 2;
  for (unsigned b = 0xE0; b <= 0xEF; ++b) t[b].length = 3;
  for (unsigned b = 0xF0; b <= 0xF4; ++b) t[b].length = 4;
  t[0xE0].low = 0xA0;
  t[0xED].high = 0x9F;
  t[0xF0].low = 0x90;
  t[0xF4].high = 0x8F;
  return t;
}

inline constexpr std::array<Lead, 256> Leads = MakeLeads();

constexpr bool IsContinuation(unsigned b) {
  return (b & 0xC0) == 0x80;
}

// The counts of a stretch of characters, in registers while it runs.
struct Run {
  const std::uint64_t* step;
  std::uint8_t open;
  std::int64_t column;
  std::int64_t lines = 0;
  std::uint64_t acc = 0;
  unsigned count = 0;

  explicit Run(const Utf8State& state)
      : step(Table.step[state.lineEnds == LineEnds::CrLfOrLf ? 1 : 0].data()),
        open(state.previousClass),
        column(state.counters.column) {}

  // One character; the caller counts it in `count`. A caller that knows the line-end rule
  // names it (0 CR LF, 1 also LF), so that the step table's address is a constant.
  template <int Ends = -1>
  [[gnu::always_inline]] void Take(std::uint8_t property) {
    const std::uint64_t* const steps = Ends < 0 ? step : Table.step[Ends].data();
    // Rare, so a branch: the column's chain is then one add per character.
    if (column + Table.need[property] > LineWidth) [[unlikely]] {
      ++lines;
      column = 0;
    }
    column += WidthOf(property);
    const unsigned at = property * OpenSlots + open;
    const std::uint64_t v = steps[at];
    acc += v;
    // A load on the chain from one character to the next, but no branch: marks come and go
    // at random.
    open = Table.next[at];
    if ((v & One(FLineEnd)) != 0) {
      ++lines;
      column = 0;
    }
  }

  // Fields hold 8 bits: flush at most every 255 characters.
  void Flush(Utf8State& state) {
    ScanCounters& c = state.counters;
    AddPackedCounts(c, acc);
    c.lines += lines;
    state.characters += count;
    acc = 0;
    lines = 0;
    count = 0;
  }

  void Store(Utf8State& state) {
    Flush(state);
    state.counters.column = column;
    state.previousClass = open;
  }
};

// The properties of ASCII, the first block of the table.
inline const std::uint8_t* AsciiProperties() {
  return UnicodeBlocks + UnicodeBlockStart[0];
}

// Scans the characters that start before `stop`; a character may run on up to `end`.
// Returns where the scan stopped: past the last character, or at the start of a sequence
// that `end` cuts, which the caller keeps for the next block.
const unsigned char* ScanCharacters(Utf8State& state, const unsigned char* p,
                                    const unsigned char* stop, const unsigned char* end);

// Completes the sequence that the previous block cut, if any, with the first bytes of this
// one. Returns where the scan goes on: `end` when the block went into the kept bytes.
const unsigned char* FinishPending(Utf8State& state, const unsigned char* data,
                                   const unsigned char* end);
// Keeps the cut sequence from p to end for the next block.
void KeepPending(Utf8State& state, const unsigned char* p, const unsigned char* end);

void FeedPlain(Utf8State& state, const unsigned char* data, std::size_t length);

// The feed of a vector path, or nullptr where this processor cannot run it.
Utf8FeedFunction VectorFeed(Utf8Path path);

}  // namespace kvar::skrivo::utf8
