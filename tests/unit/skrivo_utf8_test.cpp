// The UTF-8 scan's counters: the rules character by character, ill-formed input, display
// columns, and independence from where blocks and ranges end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "unicode_table.h"
#include "utf8_scan.h"

namespace kvar::skrivo {
namespace {

// Every counter of a scan, the characters included.
struct Counts {
  // Not part of ScanCounters; the scanner reports it separately. Each byte of an ill-formed
  // sequence counts as one, so the surrogate ED A0 80 gives 3.
  std::int64_t characters = 0;
  // Display columns taken on the current line: a wide character adds 2, a nonspacing mark or
  // nonprintable character 0. It can stand at 80 when the text ends on a full line.
  std::int64_t column = 0;
  std::int64_t words = 0;
  std::int64_t paragraphs = 0;
  // Wraps and line ends together, whereas paragraphs counts line ends alone.
  std::int64_t lines = 0;
  // Includes spaces and terminators: "Hello world." has 2.
  std::int64_t symbols = 0;
  // Includes digits, and marks that continue a word: an e with a combining acute counts 2 here but
  // takes one column.
  std::int64_t alphanumerics = 0;
  std::int64_t digits = 0;
  // For a run of terminators only the last one decides which of these three counters grows, and by
  // one.
  std::int64_t exclamatory = 0;
  std::int64_t declarative = 0;
  std::int64_t interrogative = 0;

  bool operator==(const Counts&) const = default;
};

void PrintTo(const Counts& c, std::ostream* os) {
  *os << "{chars " << c.characters << ", column " << c.column << ", words " << c.words
      << ", paragraphs " << c.paragraphs << ", lines " << c.lines << ", symbols " << c.symbols
      << ", alnum " << c.alphanumerics << ", digits " << c.digits << ", ! " << c.exclamatory
      << ", . " << c.declarative << ", ? " << c.interrogative << "}";
}

// The order must follow the fields of Counts. They all have the same type, so two swapped values
// would still compile and only show up as wrong counts.
Counts Of(const Utf8Scanner& s) {
  const ScanCounters& c = s.Counters();
  return {s.Characters(),  c.column, c.words,       c.paragraphs,  c.lines,        c.symbols,
          c.alphanumerics, c.digits, c.exclamatory, c.declarative, c.interrogative};
}

// The pointer is good only while the string lives and stays unchanged.
const unsigned char* Bytes(const std::string& text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// The text fed in pieces that end at the given offsets, then finished.
Counts ScanCut(const std::string& text, const std::vector<std::size_t>& cuts,
               Utf8Path path = Utf8Path::Plain, LineEnds ends = LineEnds::CrLf) {
  Utf8Scanner scanner(path, ends);
  std::size_t at = 0;
  // Cuts must be in ascending order and no greater than the text's size, because the unsigned cut
  // - at would otherwise wrap round. A cut at 0 or at the size feeds an empty piece, which must
  // change nothing.
  for (std::size_t cut : cuts) {
    scanner.Feed(Bytes(text) + at, cut - at);
    at = cut;
  }
  scanner.Feed(Bytes(text) + at, text.size() - at);
  // Only now is a sequence left open at the end known to be broken: "a" followed by F0 9F 98 gives
  // 4 characters, the three bytes counting one each.
  scanner.Finish();
  return Of(scanner);
}

Counts Scan(const std::string& text, LineEnds ends = LineEnds::CrLf) {
  return ScanCut(text, {}, Utf8Path::Plain, ends);
}

// Takes a string, not a char, because one character here may be several bytes long.
std::string Times(const std::string& piece, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += piece;
  return s;
}

struct Case {
  // Also becomes part of the test's name, so names must still differ after everything but letters
  // and digits has turned into an underscore.
  const char* name;
  std::string text;
  Counts want;
};

// {characters, column, words, paragraphs, lines, symbols, alnum, digits, !, ., ?}
const Case Cases[] = {
    {"ascii sentence", "Hello world.", {12, 12, 2, 0, 0, 2, 10, 0, 0, 1, 0}},
    {"two-byte letter in a word", "caf\xC3\xA9", {4, 4, 1, 0, 0, 0, 4, 0, 0, 0, 0}},
    {"mark goes on with the word", "e\xCC\x81t\xC3\xA9", {4, 3, 1, 0, 0, 0, 4, 0, 0, 0, 0}},
    {"mark after a digit is a letter", "3\xCC\x81", {2, 1, 1, 0, 0, 0, 2, 1, 0, 0, 0}},
    {"mark at the start is a symbol",
     "\xCC\x81"
     "a",
     {2, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0}},
    {"marks after a mark of a word", "a\xCC\x81\xCC\x88", {3, 1, 1, 0, 0, 0, 3, 0, 0, 0, 0}},
    {"mark after a full stop", ".\xCC\x81", {2, 1, 0, 0, 0, 2, 0, 0, 0, 1, 0}},
    {"emoji with its selector", "\xE2\x9D\xA4\xEF\xB8\x8F", {2, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0}},
    {"cyrillic",
     "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80!",
     {12, 12, 2, 0, 0, 3, 9, 0, 1, 0, 0}},
    {"chinese, wide", "\xE4\xBD\xA0\xE5\xA5\xBD\xE3\x80\x82", {3, 6, 1, 0, 0, 1, 2, 0, 0, 1, 0}},
    {"greek question mark", "\xCF\x84\xCE\xB9\xCD\xBE", {3, 3, 1, 0, 0, 1, 2, 0, 0, 0, 1}},
    {"fullwidth marks run", "\xEF\xBC\x9F\xEF\xBC\x81", {2, 4, 0, 0, 0, 2, 0, 0, 1, 0, 0}},
    {"arabic-indic digits", "\xD9\xA3\xD9\xA4", {2, 2, 1, 0, 0, 0, 2, 2, 0, 0, 0}},
    {"astral letter", "\xF0\x90\x8C\xB0", {1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0}},
    {"wide emoji", "\xF0\x9F\x98\x80", {1, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0}},
    {"format character splits a word",
     "a\xE2\x80\x8B"
     "b",
     {3, 2, 2, 0, 0, 0, 2, 0, 0, 0, 0}},
    {"line separator, private use, unassigned",
     "\xE2\x80\xA8\xEE\x80\x80\xCD\xB8",
     {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"DEL is nonprintable",
     "a\x7F"
     "b",
     {3, 2, 2, 0, 0, 0, 2, 0, 0, 0, 0}},
    {"lone continuation bytes", "\x80\xBF", {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"sequence broken by a letter",
     "\xE2\x82"
     "A",
     {3, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0}},
    {"broken sequence then a whole one", "\xE2\x82\xE2\x82\xAC", {3, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0}},
    {"overlong forms", "\xC0\xAF\xE0\x80\xAF\xC1\xBF", {7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"surrogate", "\xED\xA0\x80", {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"past U+10FFFF", "\xF4\x90\x80\x80\xF5\x80", {6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"sequence cut by the end", "a\xF0\x9F\x98", {4, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0}},
    {"ill-formed byte ends a word",
     "ab\xFF"
     "cd",
     {5, 4, 2, 0, 0, 0, 4, 0, 0, 0, 0}},
    {"CR LF ends a paragraph", "\xC3\xA9\r\n\xC3\xA9", {4, 1, 2, 1, 1, 0, 2, 0, 0, 0, 0}},
    {"lone LF and CR count nothing", "a\nb\rc", {5, 3, 3, 0, 0, 0, 3, 0, 0, 0, 0}},
    {"80 columns and a line end",
     Times("\xE4\xB8\x80", 40) + "\r\n",
     {42, 0, 1, 1, 2, 0, 40, 0, 0, 0, 0}},
    {"80 columns at the end", Times("\xE4\xB8\x80", 40), {40, 80, 1, 0, 0, 0, 40, 0, 0, 0, 0}},
    {"80 columns and a tab", Times("\xE4\xB8\x80", 40) + "\t", {41, 0, 1, 0, 1, 0, 40, 0, 0, 0, 0}},
    {"wide character that does not fit",
     Times("x", 79) + "\xE4\xB8\x80" + "\r\n",
     {82, 0, 1, 1, 2, 0, 80, 0, 0, 0, 0}},
    {"wide character that just fits",
     Times("x", 78) + "\xE4\xB8\x80" + "y",
     {80, 1, 1, 0, 1, 0, 80, 0, 0, 0, 0}},
    {"mark on a full line wraps", Times("a", 80) + "\xCC\x81", {81, 0, 1, 0, 1, 0, 81, 0, 0, 0, 0}},
    {"marks take no column",
     Times("a\xCC\x81", 79) + "\r\n",
     {160, 0, 1, 1, 1, 0, 158, 0, 0, 0, 0}},
    {"nonprintable takes no column",
     Times("\xE2\x80\x8B", 200) + "ab",
     {202, 2, 1, 0, 0, 0, 2, 0, 0, 0, 0}},
    {"wraps across a long line", Times("\xD0\xB6", 161), {161, 1, 1, 0, 2, 0, 161, 0, 0, 0, 0}},
    // Long enough for the vector path's chunks of 64 bytes, with runs across their ends.
    {"CR LF across chunks",
     Times("a", 63) + "\r\n" + Times("b", 70),
     {135, 70, 2, 1, 1, 0, 133, 0, 0, 0, 0}},
    {"sentence across chunks",
     Times("a", 63) + "?!" + Times("b", 70),
     {135, 55, 2, 0, 1, 2, 133, 0, 1, 0, 0}},
    {"word across chunks", Times("a", 200), {200, 40, 1, 0, 2, 0, 200, 0, 0, 0, 0}},
    {"mark after an ASCII chunk",
     Times("a", 64) + "\xCC\x81" + Times("b", 70),
     {135, 54, 1, 0, 1, 0, 135, 0, 0, 0, 0}},
    {"full line, then control bytes",
     Times("a", 80) + "\t\t\t\t\t" + Times("\x01", 70),
     {155, 0, 1, 0, 1, 0, 80, 0, 0, 0, 0}},
    {"wide characters across chunks",
     Times("\xE4\xB8\x80", 30) + "x" + Times("\xE4\xB8\x80", 30),
     {61, 42, 1, 0, 1, 0, 61, 0, 0, 0, 0}},
};

class Utf8Rules : public testing::TestWithParam<Case> {};

TEST_P(Utf8Rules, CountsAsTheRulesSay) {
  const Case& c = GetParam();
  // Holds the plain path, fed in one piece, to the hand counts. For 79 x's, a wide character and
  // CR LF: 79 + 2 passes 80, so the line wraps first and the wide character starts the next at
  // column 2; the pair then ends it, giving 2 lines and 82 characters.
  EXPECT_EQ(Scan(c.text), c.want);
}

// Cut anywhere, in two or in single bytes, and on every path: the counts stay.
TEST_P(Utf8Rules, CountsDoNotDependOnCuts) {
  const Case& c = GetParam();
  std::vector<std::size_t> bytes;
  // The offsets 1 to size - 1 make each piece a single byte, so every multi-byte sequence arrives
  // in parts.
  for (std::size_t i = 1; i < c.text.size(); ++i) bytes.push_back(i);
  for (Utf8Path path : AllUtf8Paths) {
    // Which paths run depends on the machine, so a pass here covers only those it offers.
    if (!Utf8PathAvailable(path)) continue;
    SCOPED_TRACE(Utf8PathName(path));
    // Compared with the hand counts rather than the plain path's result, so an error shared by all
    // paths still fails.
    EXPECT_EQ(ScanCut(c.text, bytes, path), c.want);
    // Both ends are included, so an empty first piece and an empty last piece are tried as well.
    for (std::size_t i = 0; i <= c.text.size(); ++i) {
      EXPECT_EQ(ScanCut(c.text, {i}, path), c.want) << "cut at " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, Utf8Rules, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<Case>& param) {
                           // GoogleTest accepts only ASCII letters, digits and underscores here:
                           // "chinese, wide" becomes "chinese__wide".
                           std::string name = param.param.name;
                           std::replace_if(
                               name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); },
                               '_');
                           return name;
                         });

TEST(Utf8LineEnds, LfAloneEndsALineWhenAsked) {
  // The 40 wide characters fill exactly 80 columns, so the first LF wraps the line in both modes.
  // When LF ends lines it then adds a second line, and the two later line ends make 4. Otherwise
  // only the wrap and the CR LF count, and "cd" leaves column 2.
  const std::string text = Times("\xE4\xB8\x80", 40) + "\nab\r\ncd\n";
  // {characters, column, words, paragraphs, lines, symbols, alnum, digits, !, ., ?}
  EXPECT_EQ(Scan(text, LineEnds::CrLfOrLf), (Counts{48, 0, 3, 3, 4, 0, 44, 0, 0, 0, 0}));
  EXPECT_EQ(Scan(text, LineEnds::CrLf), (Counts{48, 2, 3, 1, 2, 0, 44, 0, 0, 0, 0}));
}

TEST(Utf8Table, KnowsTheVersionAndSomeCharacters) {
  // Pinned because the counts depend on the table's version: a code point that is still unassigned
  // is nonprintable and takes no column, and a later version may assign it.
  EXPECT_STREQ(UnicodeVersion, "15.0.0");
  struct Want {
    std::uint32_t cp;
    CharKind kind;
    unsigned width;
  };
  // Kind does not settle width: 0x0301 and 0x0903 are both marks, yet the second takes a column.
  // 0x2FFFD is unassigned and must get 0 although it lies among wide ideographs.
  const Want wants[] = {
      {'A', KindLetter, 1},
      {'\r', KindCr, 0},
      {'\n', KindLf, 0},
      {0x7F, KindNonprintable, 0},
      {0xAD, KindNonprintable, 0},
      {0x0301, KindMark, 0},
      {0x0903, KindMark, 1},
      {0x3099, KindMark, 0},
      {0x4E00, KindLetter, 2},
      {0xFF10, KindDigit, 2},
      {0x3002, KindDeclarative, 2},
      {0x2049, KindInterrogative, 1},
      {0x1F600, KindSymbol, 2},
      {0x1FAE8, KindSymbol, 2},  // new in 15.0
      {0xE000, KindNonprintable, 0},
      {0x10FFFF, KindNonprintable, 0},
      {0x3400, KindLetter, 2},
      {0x2FFFD, KindNonprintable, 0},
  };
  for (const Want& w : wants) {
    // One byte holds both answers; KindOf and WidthOf each take their part of it.
    const std::uint8_t p = CharProperty(w.cp);
    EXPECT_EQ(KindOf(p), w.kind) << std::hex << w.cp;
    EXPECT_EQ(WidthOf(p), w.width) << std::hex << w.cp;
  }
}

}  // namespace
}  // namespace kvar::skrivo
