// Every UTF-8 path this machine can run must count exactly what the plain path counts,
// wherever blocks end (inside sequences too), and scans of ranges must join into the scan
// of the whole text.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "utf8_scan.h"

namespace kvar::skrivo {
namespace {

using Bytes = std::vector<unsigned char>;

struct Result {
  ScanCounters counters;
  std::int64_t characters = 0;
  bool operator==(const Result&) const = default;
};

void PrintTo(const Result& r, std::ostream* os) {
  const ScanCounters& c = r.counters;
  *os << "{chars " << r.characters << ", column " << c.column << ", words " << c.words
      << ", paragraphs " << c.paragraphs << ", lines " << c.lines << ", symbols " << c.symbols
      << ", alnum " << c.alphanumerics << ", digits " << c.digits << ", ! " << c.exclamatory
      << ", . " << c.declarative << ", ? " << c.interrogative << "}";
}

Result Finished(Utf8Scanner& s) {
  s.Finish();
  return {s.Counters(), s.Characters()};
}

Result ScanBlocks(const Bytes& text, Utf8Path path, LineEnds ends, std::size_t block) {
  Utf8Scanner scanner(path, ends);
  for (std::size_t at = 0; at < text.size(); at += block) {
    scanner.Feed(text.data() + at, std::min(block, text.size() - at));
  }
  return Finished(scanner);
}

Result ScanWhole(const Bytes& text, LineEnds ends) {
  return ScanBlocks(text, Utf8Path::Plain, ends, text.size() + 1);
}

enum class Mix {
  AnyByte,      // all 256 values alike
  Scripts,      // well-formed words of several scripts, marks, terminators, both line ends
  MostlyAscii,  // long ASCII runs with a character of another script now and then
  Broken,       // Scripts with sequences cut short, overlong and out of range
  LongLines,    // wide and narrow characters, line ends rarely, so that lines wrap
};
const Mix AllMixes[] = {Mix::AnyByte, Mix::Scripts, Mix::MostlyAscii, Mix::Broken, Mix::LongLines};

const std::vector<std::string>& Pieces() {
  static const std::vector<std::string> pieces = {"a",
                                                  "Z",
                                                  "7",
                                                  " ",
                                                  ".",
                                                  "!",
                                                  "?",
                                                  ",",
                                                  "\t",
                                                  "\x7F",
                                                  "\r\n",
                                                  "\n",
                                                  "\r",
                                                  "\xC3\xA9",
                                                  "\xD0\xB6",
                                                  "\xCE\xB1",
                                                  "\xCC\x81",
                                                  "\xD9\xA3",
                                                  "\xCD\xBE",
                                                  "\xE4\xB8\x80",
                                                  "\xE3\x80\x82",
                                                  "\xEF\xBC\x81",
                                                  "\xEF\xBC\x9F",
                                                  "\xE2\x80\xA6",
                                                  "\xE2\x80\x8B",
                                                  "\xEF\xB8\x8F",
                                                  "\xE2\x80\xA8",
                                                  "\xF0\x9F\x98\x80",
                                                  "\xF0\x90\x8C\xB0",
                                                  "\xF3\xA0\x80\x81"};
  return pieces;
}

const std::vector<std::string>& Breakage() {
  static const std::vector<std::string> broken = {"\x80",
                                                  "\xBF",
                                                  "\xC0\xAF",
                                                  "\xC1",
                                                  "\xC2",
                                                  "\xE0\x80\x80",
                                                  "\xE0\xA0",
                                                  "\xED\xA0\x80",
                                                  "\xF0\x80\x80\x80",
                                                  "\xF0\x9F\x98",
                                                  "\xF4\x90\x80\x80",
                                                  "\xF5",
                                                  "\xFF",
                                                  "\xE2\x82"};
  return broken;
}

Bytes RandomText(Mix mix, std::size_t length, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::string text;
  const auto& pieces = Pieces();
  while (text.size() < length) {
    const std::uint64_t r = rng();
    switch (mix) {
      case Mix::AnyByte:
        text += static_cast<char>(r);
        break;
      case Mix::Scripts:
        text += pieces[r % pieces.size()];
        break;
      case Mix::MostlyAscii:
        if (r % 40 == 0) {
          text += pieces[(r >> 8) % pieces.size()];
        } else {
          text += static_cast<char>(" etaoinshrdluETAOIN0123.!?,\r\n"[(r >> 8) % 29]);
        }
        break;
      case Mix::Broken:
        if (r % 8 == 0) {
          text += Breakage()[(r >> 8) % Breakage().size()];
        } else {
          text += pieces[(r >> 8) % pieces.size()];
        }
        break;
      case Mix::LongLines:
        if (r % 500 == 0) {
          text += "\r\n";
        } else {
          static const char* const lineFill[] = {"x", "\xE4\xB8\x80", " ", "\xCC\x81", "\t"};
          text += lineFill[(r >> 8) % 5];
        }
        break;
    }
  }
  return {text.begin(), text.end()};
}

const LineEnds AllEnds[] = {LineEnds::CrLf, LineEnds::CrLfOrLf};

TEST(Utf8Differential, PathsAndBlocksAgreeWithThePlainWholeScan) {
  static constexpr std::size_t Blocks[] = {1, 2, 3, 5, 63, 64, 65, 67, 68, 69, 131, 4096};
  for (Mix mix : AllMixes) {
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
      const Bytes text = RandomText(mix, 1500 * seed, seed * 7919 + static_cast<unsigned>(mix));
      for (LineEnds ends : AllEnds) {
        const Result want = ScanWhole(text, ends);
        for (Utf8Path path : AllUtf8Paths) {
          if (!Utf8PathAvailable(path)) continue;
          for (std::size_t block : Blocks) {
            ASSERT_EQ(ScanBlocks(text, path, ends, block), want)
                << Utf8PathName(path) << ", mix " << static_cast<int>(mix) << ", seed " << seed
                << ", blocks of " << block;
          }
        }
      }
    }
  }
}

// The text fed in two pieces, cut at every offset, on every path: each gives the counts of
// the whole text scanned at once.
void ExpectEveryCutGivesTheWhole(const Bytes& text, LineEnds ends, const std::string& what) {
  const Result want = ScanWhole(text, ends);
  for (Utf8Path path : AllUtf8Paths) {
    if (!Utf8PathAvailable(path)) continue;
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      Utf8Scanner scanner(path, ends);
      scanner.Feed(text.data(), cut);
      scanner.Feed(text.data() + cut, text.size() - cut);
      ASSERT_EQ(Finished(scanner), want) << Utf8PathName(path) << ", " << what << "cut at " << cut;
    }
  }
}

// One cut, at every offset of a text that is thick with multi-byte sequences.
TEST(Utf8Differential, ACutAnywhereChangesNothing) {
  for (Mix mix : {Mix::Scripts, Mix::Broken}) {
    const Bytes text = RandomText(mix, 700, 31 + static_cast<unsigned>(mix));
    for (LineEnds ends : AllEnds) {
      ExpectEveryCutGivesTheWhole(text, ends, "");
    }
  }
}

// Runs of ASCII chunks after what leaves them a column and an open class: wide characters
// that fill a line to 79 or 80 columns, a word, a mark, a terminator, a CR, DEL or an
// ill-formed byte. The runs wrap, start with a line end or terminators, hold DEL and other
// characters around the ends of chunks, or fill a line and end the text with tabs; one cut
// at every byte moves the chunks.
TEST(Utf8Differential, AsciiRunsCarryWhatCameBefore) {
  std::string wide79;
  for (int i = 0; i < 39; ++i) wide79 += "\xE4\xB8\x80";
  const std::string prefixes[] = {"",     wide79 + "x", wide79 + "\xE4\xB8\x80",
                                  "word", "e\xCC\x81",  "\xF0\x9F\x98\x80!",
                                  "\r",   "\x7F",       "\xFF"};
  auto body = [](int variant) {
    std::string b;
    if (variant == 1) b = "\n";
    if (variant == 3) b = "?!. 12";
    // A full line, then only characters that take no column, up to the end.
    if (variant == 4) return std::string(80, 'x') + std::string(320, '\t');
    for (std::size_t i = 0; b.size() < 400; ++i) {
      b += "The cat sat. Why? No! 42 ab\tcd"[i % 30];
      if (variant == 1 && i % 90 == 89) b += "\r\n";
    }
    if (variant == 2) {
      b[63] = '\x7F';
      b[64] = '\x7F';
      b.replace(127, 2, "\xC3\xA9");
      b.replace(190, 3, "\xE4\xB8\x80");
      b.replace(255, 1, "\x80");
    }
    return b;
  };
  for (const std::string& prefix : prefixes) {
    for (int variant = 0; variant < 5; ++variant) {
      const std::string s = prefix + body(variant);
      const Bytes text(s.begin(), s.end());
      for (LineEnds ends : AllEnds) {
        ExpectEveryCutGivesTheWhole(text, ends,
                                    "prefix of " + std::to_string(prefix.size()) +
                                        " bytes, variant " + std::to_string(variant) + ", ");
      }
    }
  }
}

// Ranges cut where a range may start, each scanned on its own, then joined in order.
TEST(Utf8Differential, RangesJoinIntoTheWhole) {
  for (Mix mix : AllMixes) {
    const Bytes text = RandomText(mix, 20000, 101 + static_cast<unsigned>(mix));
    for (LineEnds ends : AllEnds) {
      std::vector<std::size_t> starts = {0};
      for (std::size_t at = 1; at < text.size(); ++at) {
        if (at - starts.back() >= 700 && Utf8Scanner::RangeMayStart(text.data(), at, ends)) {
          starts.push_back(at);
        }
      }
      starts.push_back(text.size());
      if (mix != Mix::AnyByte) {
        EXPECT_GT(starts.size(), 3u) << "too few ranges to test";
      }
      Utf8Scanner joined(BestUtf8Path(), ends);
      for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
        Utf8Scanner range(BestUtf8Path(), ends);
        range.Feed(text.data() + starts[i], starts[i + 1] - starts[i]);
        joined.Append(range);
      }
      EXPECT_EQ(Finished(joined), ScanWhole(text, ends)) << "mix " << static_cast<int>(mix);
    }
  }
}

TEST(Utf8Differential, RangeStartsOnlyAfterALineEnd) {
  const std::string s = "a\r\nb\nc";
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  // Offsets 0 to 6: the start, after CR LF, and after a lone LF only when LF ends a line.
  const bool crlf[] = {true, false, false, true, false, false, false};
  const bool lf[] = {true, false, false, true, false, true, false};
  for (std::size_t at = 0; at <= s.size(); ++at) {
    EXPECT_EQ(Utf8Scanner::RangeMayStart(p, at, LineEnds::CrLf), crlf[at]) << at;
    EXPECT_EQ(Utf8Scanner::RangeMayStart(p, at, LineEnds::CrLfOrLf), lf[at]) << at;
  }
}

}  // namespace
}  // namespace kvar::skrivo
