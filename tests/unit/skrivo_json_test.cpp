// The JSON report: string escapes, ill-formed UTF-8, and the object's keys and numbers.
#include <gtest/gtest.h>

#include <string>

#include "json.h"

namespace kvar::skrivo {
namespace {

// Collect has no parameter for a destination, so the output gathers here. Each helper clears it
// first, or one call's text would run into the next.
std::string Written;

// Appends by length, so the writer may deliver its output in any number of pieces.
void Collect(const char* bytes, std::size_t length) {
  Written.append(bytes, length);
}

// Only a pointer reaches the writer, so a zero byte inside `text` would end the input there; the
// cases hold none.
std::string JsonString(const std::string& text) {
  Written.clear();
  WriteJsonString(text.c_str(), Collect);
  return Written;
}

TEST(JsonString, EscapesAndReplacements) {
  const struct {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "notes.txt", "\"notes.txt\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"slash and DEL stay", "dir/x\x7f", "\"dir/x\x7f\""},
      {"controls", "\n\t\x01\x1f\r", "\"\\u000a\\u0009\\u0001\\u001f\\u000d\""},
      {"well-formed UTF-8", "caf\xC3\xA9 \xE2\x88\x9E \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF",
       "\"caf\xC3\xA9 \xE2\x88\x9E \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF\""},
      {"code page 437 byte", "caf\x82", "\"caf\xEF\xBF\xBD\""},
      {"lone continuation", "\x80\xBF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"never a lead", "\xC0\xAF\xF5\xFF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      // A cut sequence is one replacement; the byte that cut it is read on its own.
      {"cut before ASCII", "\xE2\x88x", "\"\xEF\xBF\xBDx\""},
      {"cut at the end", "a\xF0\x9F\x98", "\"a\xEF\xBF\xBD\""},
      {"cut by a lead", "\xE2\xC3\xA9", "\"\xEF\xBF\xBD\xC3\xA9\""},
      {"overlong three bytes", "\xE0\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"surrogate", "\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonString(c.in), c.out) << c.name;
}

// The 6000 bytes in become 27002 out: six for each escape, three for each replacement, and the two
// quotes.
TEST(JsonString, LongNameKeepsEveryByte) {
  std::string name;
  std::string want = "\"";
  for (int i = 0; i < 3000; ++i) {
    name += "\x01\xFF";
    want += "\\u0001\xEF\xBF\xBD";
  }
  EXPECT_EQ(JsonString(name), want + "\"");
}

// `size` serves as both bytes and characters, as for text of one byte per character.
std::string JsonReport(const char* name, const ScanCounters& c, std::int64_t size) {
  Written.clear();
  WriteJsonReport(name, c, size, size, Collect);
  return Written;
}

TEST(JsonReport, KeysInOrderWithTheReportsFigures) {
  // 'Hello world.' CR LF 'How are you?' CR LF
  ScanCounters c;
  c.words = 5;
  c.paragraphs = 2;
  c.lines = 2;
  // Blanks count as symbols: three of them, the full stop and the question mark.
  c.symbols = 5;
  c.alphanumerics = 19;
  c.declarative = 1;
  c.interrogative = 1;
  // Printable is 19 + 5 = 24, which leaves 4 of the 28 bytes, the two CR LF pairs. Word length is
  // 19 / 5 = 3.80.
  EXPECT_EQ(JsonReport("two.txt", c, 28),
            "{\"file\":\"two.txt\",\"size\":28,\"nonprintable\":4,\"printable\":24,"
            "\"alphanumerics\":19,\"letters\":19,\"digits\":0,\"symbols\":5,\"words\":5,"
            "\"sentences\":2,\"exclamatory\":0,\"interrogative\":1,\"declarative\":1,"
            "\"paragraphs\":2,\"lines\":2,\"pages\":1,\"averages\":{\"word_length\":3.80,"
            "\"words_per_sentence\":2.50,\"words_per_paragraph\":2.50,\"words_per_page\":5.00,"
            "\"sentences_per_paragraph\":1.00,\"sentences_per_page\":2.00,"
            "\"paragraphs_per_page\":2.00}}");
}

TEST(JsonReport, CountsInFullAndAveragesRoundedAsOnScreen) {
  ScanCounters c;
  c.alphanumerics = 33;
  c.words = 8;  // 4.125 rounds up, as in the report
  // The LL suffix keeps the product in 64 bits. A full last page starts another: 6600000000 / 66 +
  // 1 = 100000001.
  c.lines = 66LL * 100000000;
  c.symbols = 5000000000;
  const std::string text = JsonReport("big", c, 9000000000000);
  // The comma that ends each part keeps a longer number from matching. No sentences gives an
  // average of 0.00, while 8 words over 100000001 pages merely round to it.
  for (const char* part :
       {"\"size\":9000000000000,", "\"nonprintable\":8994999999967,", "\"printable\":5000000033,",
        "\"symbols\":5000000000,", "\"lines\":6600000000,", "\"pages\":100000001,",
        "\"word_length\":4.13,", "\"words_per_sentence\":0.00,", "\"words_per_page\":0.00,"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
  }
}

}  // namespace
}  // namespace kvar::skrivo
