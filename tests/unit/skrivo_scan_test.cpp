// The scan's counters: the rules byte by byte, and independence from block boundaries.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "scan.h"

namespace kvar::skrivo {

// Checks TextScanner against two yardsticks: counts worked out by hand, and Model, a slow loop
// over the same text. ScanAll builds a new scanner for each call, feeds it the text in blocks and
// finishes it, so no state passes between cases. The table tests hold both Model and the scanner
// to the hand counts; the random tests then lean on Model for texts that have no hand count. The
// last test leaves Model out and compares the scanner with itself at several block lengths.
// PrintTo lets GoogleTest show a mismatch as named counters.
void PrintTo(const ScanCounters& c, std::ostream* os) {
  *os << "{column " << c.column << ", words " << c.words << ", paragraphs " << c.paragraphs
      << ", lines " << c.lines << ", symbols " << c.symbols << ", alphanumerics " << c.alphanumerics
      << ", digits " << c.digits << ", ! " << c.exclamatory << ", . " << c.declarative << ", ? "
      << c.interrogative << "}";
}

namespace {

// The block length must not be 0, or the loop would never advance. An empty text gets no Feed at
// all, only Finish.
ScanCounters ScanAll(const std::string& text, std::size_t block = 60000,
                     LineEnds ends = LineEnds::CrLf) {
  TextScanner scanner(BestKernel(), ends);
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t at = 0; at < text.size(); at += block) {
    scanner.Feed(p + at, std::min(block, text.size() - at));
  }
  // Must follow the last Feed: until then a final letter or full stop could still be continued by
  // another block.
  scanner.Finish();
  return scanner.Counters();
}

// The rules applied one byte at a time with the whole text in view: the model the fast
// scanner must agree with. With CrLfOrLf an LF after no CR ends a line as a pair does.
ScanCounters Model(const std::string& text, LineEnds ends = LineEnds::CrLf) {
  // Bytes 128 to 154 and 160 to 165 count as letters too, so 0x82 goes on with a word while 0xE1
  // is a symbol and splits one.
  auto word = [](unsigned b) {
    return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
           (b >= 128 && b <= 154) || (b >= 160 && b <= 165);
  };
  auto term = [](unsigned b) { return b == '!' || b == '.' || b == '?'; };
  ScanCounters c;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The cast keeps bytes above 127 positive where char is signed; the range checks below need
    // values from 0 to 255.
    const unsigned b = static_cast<unsigned char>(text[i]);
    const bool more = i + 1 < text.size();
    const unsigned next = more ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (c.column > 79) {
      ++c.lines;
      c.column = 0;
    }
    // The pair is counted at its CR, so the LF behind it must not count again. In CR CR LF the
    // first CR has no LF next to it and counts nothing.
    const bool afterCr = i > 0 && text[i - 1] == '\r';
    if ((b == '\r' && more && next == '\n') ||
        (b == '\n' && !afterCr && ends == LineEnds::CrLfOrLf)) {
      ++c.paragraphs;
      c.column = 0;
      ++c.lines;
    } else if (b == '\r') {
    } else if (term(b)) {
      ++c.symbols;
      ++c.column;
      // A run of terminators is one sentence, classed by its last byte: in "?!" only the '!' gets
      // here, though both bytes are symbols and take a column.
      if (!(more && term(next))) {
        if (b == '!') ++c.exclamatory;
        if (b == '.') ++c.declarative;
        if (b == '?') ++c.interrogative;
      }
    } else if (word(b)) {
      ++c.column;
      ++c.alphanumerics;
      if (b >= '0' && b <= '9') ++c.digits;
      // A word is counted at its last byte, so "3.14" gives two words, ending at '3' and at '4'.
      if (!(more && word(next))) ++c.words;
    } else if (b >= 32) {
      ++c.symbols;
      ++c.column;
    }
  }
  return c;
}

std::string Repeat(char c, std::size_t n) {
  return std::string(n, c);
}

struct Case {
  const char* name;
  std::string text;
  // Filled by position, so the rows depend on the order in which ScanCounters declares its fields.
  ScanCounters expected;  // column, words, paragraphs, lines, symbols, alnum, digits, ! . ?
};

TEST(ScanRules, EdgeCases) {
  // The CR is the last byte of the first 60000-byte block and the LF opens the second. The 59999
  // letters wrap 749 times and leave column 79; the pair makes it 750 lines.
  const std::string pairAtBoundary = Repeat('a', 59999) + "\r\n" + "b";
  // The block ends after "wo". The 60003 bytes fill 750 lines of 80 and leave column 3.
  const std::string wordAcrossBoundary = Repeat(' ', 59998) + "word" + " ";
  const Case cases[] = {
      {"empty", "", {}},
      {"hello world", "Hello world.", {12, 2, 0, 0, 2, 10, 0, 0, 1, 0}},
      {"decimal point", "3.14", {4, 2, 0, 0, 1, 3, 3, 0, 1, 0}},
      {"?! is one exclamation", "Really?!", {8, 1, 0, 0, 2, 6, 0, 1, 0, 0}},
      {"ellipsis is one statement", "Wait...", {7, 1, 0, 0, 3, 4, 0, 0, 1, 0}},
      {"hyphen splits", "e-mail", {6, 2, 0, 0, 1, 5, 0, 0, 0, 0}},
      {"accented letter", "caf\x82", {4, 1, 0, 0, 0, 4, 0, 0, 0, 0}},
      {"sharp s splits",
       "Stra\xE1"
       "e",
       {6, 2, 0, 0, 1, 5, 0, 0, 0, 0}},
      {"two paragraphs", "Hello world.\r\nHow are you?\r\n", {0, 5, 2, 2, 5, 19, 0, 0, 1, 1}},
      {"80 then CR LF", Repeat('x', 80) + "\r\n", {0, 1, 1, 2, 0, 80, 0, 0, 0, 0}},
      {"79 then CR LF", Repeat('x', 79) + "\r\n", {0, 1, 1, 1, 0, 79, 0, 0, 0, 0}},
      {"160 then CR LF", Repeat('-', 160) + "\r\n", {0, 0, 1, 3, 160, 0, 0, 0, 0, 0}},
      {"empty line", "\r\n", {0, 0, 1, 1, 0, 0, 0, 0, 0, 0}},
      {"LF alone wraps only",
       Repeat('y', 50) + "\n" + Repeat('y', 50) + "\n",
       {20, 2, 0, 1, 0, 100, 0, 0, 0, 0}},
      {"80 at the end, no wrap", Repeat('z', 80), {80, 1, 0, 0, 0, 80, 0, 0, 0, 0}},
      {"80 then a control byte wraps", Repeat('z', 80) + "\t", {0, 1, 0, 1, 0, 80, 0, 0, 0, 0}},
      {"tab counts nothing", "a\tb", {2, 2, 0, 0, 0, 2, 0, 0, 0, 0}},
      {"lone CR counts nothing", "a\rb", {2, 2, 0, 0, 0, 2, 0, 0, 0, 0}},
      {"last byte a CR", "end\r", {3, 1, 0, 0, 0, 3, 0, 0, 0, 0}},
      {"CR CR LF", "\r\r\n", {0, 0, 1, 1, 0, 0, 0, 0, 0, 0}},
      {"Ctrl-Z does not end the text",
       "a.\x1A"
       "b?",
       {4, 2, 0, 0, 2, 2, 0, 0, 1, 1}},
      {"byte 127 and 255 are symbols", "\x7F\xFF", {2, 0, 0, 0, 2, 0, 0, 0, 0, 0}},
      {"CR LF across the block end", pairAtBoundary, {1, 2, 1, 750, 0, 60000, 0, 0, 0, 0}},
      {"word across the block end", wordAcrossBoundary, {3, 1, 0, 750, 59999, 4, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Checked apart from the scanner, so that a wrong expectation or model can be told from a
    // wrong scan.
    EXPECT_EQ(Model(c.text), c.expected) << "the model itself";
    EXPECT_EQ(ScanAll(c.text), c.expected);
  }
}

TEST(ScanRules, LoneLfEndsLinesWhenAsked) {
  const std::string lfAtBoundary = Repeat('a', 59999) + "\n" + "b";
  const Case cases[] = {
      {"LF alone ends lines",
       Repeat('y', 50) + "\n" + Repeat('y', 50) + "\n",
       {0, 2, 2, 2, 0, 100, 0, 0, 0, 0}},
      {"CR LF counts once", "a\r\nb", {1, 2, 1, 1, 0, 2, 0, 0, 0, 0}},
      {"lone CR counts nothing", "a\rb", {2, 2, 0, 0, 0, 2, 0, 0, 0, 0}},
      {"80 then LF", Repeat('x', 80) + "\n", {0, 1, 1, 2, 0, 80, 0, 0, 0, 0}},
      {"79 then LF", Repeat('x', 79) + "\n", {0, 1, 1, 1, 0, 79, 0, 0, 0, 0}},
      {"empty lines", "\n\n\r\n", {0, 0, 3, 3, 0, 0, 0, 0, 0, 0}},
      {"LF ends a word and a sentence", "end.\nnext", {4, 2, 1, 1, 1, 7, 0, 0, 1, 0}},
      {"LF across the block end", lfAtBoundary, {1, 2, 1, 750, 0, 60000, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Model(c.text, LineEnds::CrLfOrLf), c.expected) << "the model itself";
    // Blocks of one byte split each CR LF, which must still count once.
    for (std::size_t block : {1, 60000}) {
      EXPECT_EQ(ScanAll(c.text, block, LineEnds::CrLfOrLf), c.expected) << "block " << block;
    }
  }
}

std::string RandomText(std::mt19937& rng, std::size_t length) {
  // Biased towards the bytes whose neighbours matter.
  static const char alphabet[] = "aZ9.!?  \r\n\r\n\t-\x82\xE1";
  // Both bounds are inclusive and sizeof counts the closing NUL, hence minus 2: the indexes run
  // from 0 to 15.
  std::uniform_int_distribution<int> pick(0, sizeof alphabet - 2);
  std::uniform_int_distribution<int> any(0, 255);
  std::uniform_int_distribution<int> coin(0, 9);
  std::string text(length, '\0');
  for (char& ch : text) ch = coin(rng) == 0 ? static_cast<char>(any(rng)) : alphabet[pick(rng)];
  return text;
}

TEST(ScanRules, AgreesWithTheModelOnRandomText) {
  std::mt19937 rng(1994);
  for (std::size_t length : {1u, 2u, 3u, 81u, 160u, 1000u, 20000u}) {
    for (int round = 0; round < 20; ++round) {
      const std::string text = RandomText(rng, length);
      ASSERT_EQ(ScanAll(text), Model(text)) << "length " << length << " round " << round;
      ASSERT_EQ(ScanAll(text, 60000, LineEnds::CrLfOrLf), Model(text, LineEnds::CrLfOrLf))
          << "LF too, length " << length << " round " << round;
    }
  }
  // Long lines, so that wraps inside and at the end of segments are exercised.
  for (int round = 0; round < 50; ++round) {
    std::string text = RandomText(rng, 400);
    for (char& ch : text) {
      // Without other line ends, the lines can grow past 80 columns and wrap.
      if (ch == '\r' || ch == '\n') ch = 'q';
    }
    // The offset runs from 0 to 343, always inside the 400 bytes, so the pair meets the line at
    // many different columns.
    text.insert(static_cast<std::size_t>(round) * 7 % 400, "\r\n");
    ASSERT_EQ(ScanAll(text), Model(text)) << "round " << round;
  }
}

TEST(ScanBlocks, SameCountersForAnyBlockLength) {
  std::mt19937 rng(60000);
  const std::string text = RandomText(rng, 150000);
  const ScanCounters whole = ScanAll(text, text.size());
  for (std::size_t block : {1u, 7u, 4096u, 60000u}) {
    EXPECT_EQ(ScanAll(text, block), whole) << "block " << block;
  }
}

}  // namespace
}  // namespace kvar::skrivo
