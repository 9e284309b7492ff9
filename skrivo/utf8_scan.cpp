/*
 * Counts words, sentences, lines and characters of UTF-8 text that arrives in blocks. Each feed
 * first completes the sequence cut by the block before, then scans, then keeps whatever its own
 * end cuts. Column, open class and kept bytes travel between feeds in Utf8State. Scans of
 * consecutive ranges are joined with Append first, and Finish then closes what the last character
 * left open.
 */
#include "utf8_scan.h"

#include <array>
#include <cstring>

#include "utf8_kernels.h"

namespace kvar::skrivo {
namespace utf8 {

const unsigned char* ScanCharacters(Utf8State& state, const unsigned char* p,
                                    const unsigned char* stop, const unsigned char* end) {
  const std::uint8_t* const ascii = AsciiProperties();
  Run run(state);
  while (p < stop) {
    // A character adds at most 1 to a packed field, so 255 of them cannot carry into the next
    // field.
    for (unsigned n = 0; n < 255 && p < stop; ++n) {
      const unsigned b0 = *p;
      if (b0 < 0x80) {
        run.Take(ascii[b0]);
        ++run.count;
        ++p;
        continue;
      }
      const Lead lead = Leads[b0];
      const auto avail = static_cast<std::size_t>(end - p);
      std::uint8_t property = KindNonprintable;  // an ill-formed byte, alone
      std::size_t length = 1;
      if (lead.length != 0) {
        // Bytes beyond `end` pass as fitting, so a possible prefix is kept while a wrong one is
        // settled at once: at the end of a block E2 82 waits, but E0 80 counts as two ill-formed
        // bytes.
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
            // E2 82 AC gives 0x2000 | 0x80 | 0x2C, which is U+20AC.
            cp = (b0 & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
          } else {
            cp = (b0 & 0x07u) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu);
          }
          property = CharProperty(cp);
          length = lead.length;
        }
      }
      run.Take(property);
      ++run.count;
      p += length;
    }
    run.Flush(state);
  }
  run.Store(state);
  return p;
}

const unsigned char* FinishPending(Utf8State& state, const unsigned char* data,
                                   const unsigned char* end) {
  if (state.pendingLength == 0) return data;
  // Finish the sequence that the last block cut, from a copy of its bytes and the first
  // bytes of this block.
  unsigned char joined[7];
  const std::size_t kept = state.pendingLength;
  const auto taken = static_cast<std::size_t>(end - data < 3 ? end - data : 3);
  std::memcpy(joined, state.pending, kept);
  std::memcpy(joined + kept, data, taken);
  // Stopping at the kept bytes leaves characters that start in this block to the main scan. With
  // E2 82 kept and AC 41 arriving, q ends 3 bytes in, so the scan goes on at data + 1.
  const unsigned char* q = ScanCharacters(state, joined, joined + kept, joined + kept + taken);
  if (q < joined + kept) {
    // Still cut: this block was too short to finish it.
    state.pendingLength = static_cast<std::uint8_t>(joined + kept + taken - q);
    std::memmove(state.pending, q, state.pendingLength);
    return end;
  }
  state.pendingLength = 0;
  return data + (q - (joined + kept));
}

void KeepPending(Utf8State& state, const unsigned char* p, const unsigned char* end) {
  // At most 3 bytes, as a cut sequence is shorter than its length of up to 4; 0 when the scan
  // reached `end`.
  state.pendingLength = static_cast<std::uint8_t>(end - p);
  std::memcpy(state.pending, p, state.pendingLength);
}

void FeedPlain(Utf8State& state, const unsigned char* data, std::size_t length) {
  const unsigned char* const end = data + length;
  const unsigned char* p = FinishPending(state, data, end);
  // Going on would let KeepPending set the length to 0 and lose a sequence that is still cut.
  if (p == end) return;
  KeepPending(state, ScanCharacters(state, p, end, end), end);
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

// path_ is declared before feed_ and so is set first; after the fallback to Plain, feed_ is never
// null.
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
  // The step of a nonprintable character closes any open run, and only its run ends are read, so
  // no character is added. After "Hi!" the open class is OpenBang, and exclamatory rises by 1.
  const std::uint64_t v =
      utf8::Table.step[0][KindNonprintable * utf8::OpenSlots + state_.previousClass];
  c.words += FieldOf(v, FWordEnd);
  c.exclamatory += FieldOf(v, FBangEnd);
  c.declarative += FieldOf(v, FDotEnd);
  c.interrogative += FieldOf(v, FQueryEnd);
  state_.previousClass = utf8::OpenNothing;
}

void Utf8Scanner::Append(const Utf8Scanner& next) {
  const ScanCounters& n = next.state_.counters;
  ScanCounters& c = state_.counters;
  // Column, open class and kept bytes are replaced, not summed: this scan ended on a line end,
  // which left column 0 and nothing open.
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
  // Under CrLf a lone LF does not reset the column, so a scan starting after it at column 0 would
  // wrap differently. In "a\r\nb" offset 3 may start a range; in "a\nb" offset 2 may not.
  return ends == LineEnds::CrLfOrLf || (at >= 2 && text[at - 2] == '\r');
}

}  // namespace kvar::skrivo
