#include "utf8_scan.h"

#include <array>
#include <cstring>

#include "utf8_kernels.h"

namespace kvar::skrivo {
namespace utf8 {
namespace {

// One character's contribution, packed as eight 8-bit fields so that one add counts it.
enum Field : unsigned {
  FAlnum = 0,
  FDigit,
  FSymbol,
  FWordEnd,
  FBangEnd,
  FDotEnd,
  FQueryEnd,
  FLineEnd,
};
constexpr std::uint64_t One(Field f) {
  return std::uint64_t{1} << (8 * f);
}
constexpr std::int64_t FieldOf(std::uint64_t acc, Field f) {
  return static_cast<std::int64_t>((acc >> (8 * f)) & 0xFF);
}

constexpr bool IsTerminatorKind(unsigned kind) {
  return kind == KindDeclarative || kind == KindExclamatory || kind == KindInterrogative;
}

struct Tables {
  // By line-end rule, the class the previous character left open, and this one's kind:
  // this character's own counts and the run ends of the previous one that it decides.
  std::array<std::array<std::array<std::uint64_t, KindCount>, OpenCount>, 2> step{};
  std::array<std::uint8_t, KindCount> nextOfKind{};  // the class a character leaves open
};

constexpr Tables MakeTables() {
  Tables t{};
  for (unsigned ends = 0; ends < 2; ++ends) {
    for (unsigned open = 0; open < OpenCount; ++open) {
      for (unsigned kind = 0; kind < KindCount; ++kind) {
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
        if (kind == KindLf && (open == OpenCr || ends == 1)) v += One(FLineEnd);
        t.step[ends][open][kind] = v;
        std::uint8_t n = OpenNothing;
        if (word) n = OpenWord;
        if (kind == KindExclamatory) n = OpenBang;
        if (kind == KindDeclarative) n = OpenDot;
        if (kind == KindInterrogative) n = OpenQuery;
        if (kind == KindCr) n = OpenCr;
        if (kind != KindMark) t.nextOfKind[kind] = n;
      }
    }
  }
  return t;
}

constexpr Tables Table = MakeTables();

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

constexpr std::array<Lead, 256> Leads = MakeLeads();

constexpr bool IsContinuation(unsigned b) {
  return (b & 0xC0) == 0x80;
}

// The counts of a stretch of characters, in registers while it runs.
struct Run {
  const std::array<std::array<std::uint64_t, KindCount>, OpenCount>& step;
  std::uint8_t open;
  std::int64_t column;
  std::int64_t lines = 0;
  std::uint64_t acc = 0;
  unsigned count = 0;

  Run(const Utf8State& state)
      : step(Table.step[state.lineEnds == LineEnds::CrLfOrLf ? 1 : 0]),
        open(state.previousClass),
        column(state.counters.column) {}

  [[gnu::always_inline]] void Take(std::uint8_t property) {
    const unsigned kind = KindOf(property);
    const unsigned width = WidthOf(property);
    // Any character wraps a full line, and one that does not fit in what is left of it.
    const unsigned need = width + (width == 0 ? 1 : 0);
    // Rare, so a branch: the column's chain is then one add per character.
    if (column + need > LineWidth) [[unlikely]] {
      ++lines;
      column = 0;
    }
    column += width;
    const std::uint64_t v = step[open][kind];
    acc += v;
    // Only a mark's class depends on the one before it; a select keeps the loads of the
    // next character off this chain.
    const std::uint8_t joined = open == OpenWord ? OpenWord : OpenNothing;
    open = kind == KindMark ? joined : Table.nextOfKind[kind];
    if ((v & One(FLineEnd)) != 0) {
      ++lines;
      column = 0;
    }
    ++count;
  }

  // Fields hold 8 bits: flush at most every 255 characters.
  void Flush(Utf8State& state) {
    ScanCounters& c = state.counters;
    c.alphanumerics += FieldOf(acc, FAlnum);
    c.digits += FieldOf(acc, FDigit);
    c.symbols += FieldOf(acc, FSymbol);
    c.words += FieldOf(acc, FWordEnd);
    c.exclamatory += FieldOf(acc, FBangEnd);
    c.declarative += FieldOf(acc, FDotEnd);
    c.interrogative += FieldOf(acc, FQueryEnd);
    c.paragraphs += FieldOf(acc, FLineEnd);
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
const std::uint8_t* AsciiProperties() {
  return UnicodeBlocks[UnicodeBlockIndex[0]];
}

}  // namespace

const unsigned char* ScanCharacters(Utf8State& state, const unsigned char* p,
                                    const unsigned char* stop, const unsigned char* end) {
  const std::uint8_t* const ascii = AsciiProperties();
  Run run(state);
  while (p < stop) {
    for (unsigned n = 0; n < 255 && p < stop; ++n) {
      const unsigned b0 = *p;
      if (b0 < 0x80) {
        run.Take(ascii[b0]);
        ++p;
        continue;
      }
      const Lead lead = Leads[b0];
      const auto avail = static_cast<std::size_t>(end - p);
      std::uint8_t property = KindNonprintable;  // an ill-formed byte, alone
      std::size_t length = 1;
      if (lead.length != 0) {
        const bool second = avail < 2 || (p[1] >= lead.low && p[1] <= lead.high);
        const bool third = avail < 3 || lead.length < 3 || IsContinuation(p[2]);
        const bool fourth = avail < 4 || lead.length < 4 || IsContinuation(p[3]);
        if (second && third && fourth) {
          if (avail < lead.length) {
            // Cut by the end of the block: decided with the next one.
            run.Store(state);
            return p;
          }
          std::uint32_t cp = 0;
          if (lead.length == 2) {
            cp = (b0 & 0x1Fu) << 6 | (p[1] & 0x3Fu);
          } else if (lead.length == 3) {
            cp = (b0 & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
          } else {
            cp = (b0 & 0x07u) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu);
          }
          property = CharProperty(cp);
          length = lead.length;
        }
      }
      run.Take(property);
      p += length;
    }
    run.Flush(state);
  }
  run.Store(state);
  return p;
}

void FeedPlain(Utf8State& state, const unsigned char* data, std::size_t length) {
  const unsigned char* const end = data + length;
  if (state.pendingLength != 0) {
    // Finish the sequence that the last block cut, from a copy of its bytes and the first
    // bytes of this block.
    unsigned char joined[7];
    const std::size_t kept = state.pendingLength;
    const std::size_t taken = length < 3 ? length : 3;
    std::memcpy(joined, state.pending, kept);
    std::memcpy(joined + kept, data, taken);
    const unsigned char* q = ScanCharacters(state, joined, joined + kept, joined + kept + taken);
    if (q < joined + kept) {
      // Still cut: this block was too short to finish it.
      state.pendingLength = static_cast<std::uint8_t>(joined + kept + taken - q);
      std::memmove(state.pending, q, state.pendingLength);
      return;
    }
    state.pendingLength = 0;
    data += q - (joined + kept);
  }
  const unsigned char* p = ScanCharacters(state, data, end, end);
  state.pendingLength = static_cast<std::uint8_t>(end - p);
  std::memcpy(state.pending, p, state.pendingLength);
}

}  // namespace utf8

namespace {

Utf8FeedFunction FeedOf(Utf8Path path) {
  if (path == Utf8Path::Plain) return utf8::FeedPlain;
  return utf8::VectorFeed(path);
}

}  // namespace

const char* Utf8PathName(Utf8Path path) {
  switch (path) {
    case Utf8Path::Plain:
      return "plain";
    case Utf8Path::Avx2:
      return "avx2";
  }
  return "?";
}

bool Utf8PathAvailable(Utf8Path path) {
  return FeedOf(path) != nullptr;
}

Utf8Path BestUtf8Path() {
  return Utf8PathAvailable(Utf8Path::Avx2) ? Utf8Path::Avx2 : Utf8Path::Plain;
}

Utf8Scanner::Utf8Scanner(Utf8Path path, LineEnds ends)
    : path_(Utf8PathAvailable(path) ? path : Utf8Path::Plain), feed_(FeedOf(path_)) {
  state_.lineEnds = ends;
}

void Utf8Scanner::Feed(const unsigned char* data, std::size_t length) {
  feed_(state_, data, length);
}

void Utf8Scanner::Finish() {
  // A sequence still cut is ill-formed: each of its bytes is a character of its own.
  const unsigned char nonprintable[3] = {0, 0, 0};
  const std::size_t kept = state_.pendingLength;
  state_.pendingLength = 0;
  if (kept != 0)
    utf8::ScanCharacters(state_, nonprintable, nonprintable + kept, nonprintable + kept);
  // No look-ahead: the last character ends its word or sentence, but completes no pair.
  ScanCounters& c = state_.counters;
  const std::uint64_t v = utf8::Table.step[0][state_.previousClass][KindNonprintable];
  c.words += utf8::FieldOf(v, utf8::FWordEnd);
  c.exclamatory += utf8::FieldOf(v, utf8::FBangEnd);
  c.declarative += utf8::FieldOf(v, utf8::FDotEnd);
  c.interrogative += utf8::FieldOf(v, utf8::FQueryEnd);
  state_.previousClass = utf8::OpenNothing;
}

void Utf8Scanner::Append(const Utf8Scanner& next) {
  const ScanCounters& n = next.state_.counters;
  ScanCounters& c = state_.counters;
  c.column = n.column;
  c.words += n.words;
  c.paragraphs += n.paragraphs;
  c.lines += n.lines;
  c.symbols += n.symbols;
  c.alphanumerics += n.alphanumerics;
  c.digits += n.digits;
  c.exclamatory += n.exclamatory;
  c.declarative += n.declarative;
  c.interrogative += n.interrogative;
  state_.characters += next.state_.characters;
  state_.previousClass = next.state_.previousClass;
  state_.pendingLength = next.state_.pendingLength;
  std::memcpy(state_.pending, next.state_.pending, sizeof state_.pending);
}

bool Utf8Scanner::RangeMayStart(const unsigned char* text, std::size_t at, LineEnds ends) {
  if (at == 0) return true;
  if (text[at - 1] != '\n') return false;
  return ends == LineEnds::CrLfOrLf || (at >= 2 && text[at - 2] == '\r');
}

}  // namespace kvar::skrivo
