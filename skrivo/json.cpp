#include "json.h"

#include <cstring>
#include <iterator>
#include <type_traits>

#include "console.h"
#include "report.h"

namespace kvar::skrivo {
namespace {

// Gathers small pieces so that the sink sees a few large writes; Flush hands on the rest. No
// destructor flushes: one would pull the C++ runtime's unwinder into the program for nothing.
class Writer {
 public:
  explicit Writer(JsonOut out) : out_(out) {}
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void Put(const char* bytes, std::size_t length) {
    if (length_ + length > sizeof buffer_) Flush();
    if (length > sizeof buffer_) {
      out_(bytes, length);
      return;
    }
    std::memcpy(buffer_ + length_, bytes, length);
    length_ += length;
  }
  void Put(const char* text) { Put(text, std::strlen(text)); }

  void Flush() {
    if (length_ > 0) out_(buffer_, length_);
    length_ = 0;
  }

 private:
  JsonOut out_;
  char buffer_[512];
  std::size_t length_ = 0;
};

constexpr char Replacement[] = "\xEF\xBF\xBD";  // U+FFFD

// The bytes of the well-formed UTF-8 sequence that starts at `s`, or 0 when it is not one;
// `subpart` is then the length of its longest prefix that could still have begun a sequence.
std::size_t SequenceLength(const unsigned char* s, std::size_t& subpart) {
  const unsigned char lead = s[0];
  std::size_t length = 0;
  unsigned char low = 0x80;  // the second byte's range; later bytes take 80-BF
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  }
  subpart = 1;
  if (length == 0) return 0;
  // The terminating NUL is in no range, so the scan never runs past the text.
  for (std::size_t i = 1; i < length; ++i) {
    if (s[i] < low || s[i] > high) return 0;
    low = 0x80;
    high = 0xBF;
    subpart = i + 1;
  }
  return length;
}

void PutString(Writer& w, const char* text) {
  w.Put("\"", 1);
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  while (*s != 0) {
    const unsigned char c = *s;
    if (c >= 0x80) {
      std::size_t subpart = 0;
      const std::size_t length = SequenceLength(s, subpart);
      if (length > 0) {
        w.Put(reinterpret_cast<const char*>(s), length);
        s += length;
      } else {
        w.Put(Replacement, 3);
        s += subpart;
      }
      continue;
    }
    ++s;
    if (c == '"' || c == '\\') {
      const char escaped[2] = {'\\', static_cast<char>(c)};
      w.Put(escaped, 2);
    } else if (c >= 0x20) {
      w.Put(reinterpret_cast<const char*>(&c), 1);
    } else {
      static constexpr char Hex[] = "0123456789abcdef";
      const char escaped[6] = {'\\', 'u', '0', '0', Hex[c >> 4], Hex[c & 0xF]};
      w.Put(escaped, 6);
    }
  }
  w.Put("\"", 1);
}

void PutCount(Writer& w, const char* key, std::int64_t value) {
  w.Put(key);
  char digits[FormatCapacity];
  w.Put(digits, FormatInt(digits, value, 0));
}

}  // namespace

void WriteJsonString(const char* text, JsonOut out) {
  Writer w(out);
  PutString(w, text);
  w.Flush();
}

void WriteJsonReport(const char* name, const ScanCounters& c, std::int64_t fileSize,
                     std::int64_t characters, JsonOut out) {
  const ReportFigures f = ComputeFigures(c, fileSize, characters);
  Writer w(out);
  w.Put("{\"file\":");
  PutString(w, name);
  const struct {
    const char* key;
    std::int64_t value;
  } counts[] = {
      {",\"size\":", f.fileSize},
      {",\"nonprintable\":", f.nonprintable},
      {",\"printable\":", f.printable},
      {",\"alphanumerics\":", c.alphanumerics},
      {",\"letters\":", f.letters},
      {",\"digits\":", c.digits},
      {",\"symbols\":", c.symbols},
      {",\"words\":", c.words},
      {",\"sentences\":", f.sentences},
      {",\"exclamatory\":", c.exclamatory},
      {",\"interrogative\":", c.interrogative},
      {",\"declarative\":", c.declarative},
      {",\"paragraphs\":", c.paragraphs},
      {",\"lines\":", c.lines},
      {",\"pages\":", f.pages},
  };
  for (const auto& count : counts) PutCount(w, count.key, count.value);
  const struct {
    const char* key;
    double value;
  } averages[] = {
      {"{\"word_length\":", f.wordLength},
      {",\"words_per_sentence\":", f.wordsPerSentence},
      {",\"words_per_paragraph\":", f.wordsPerParagraph},
      {",\"words_per_page\":", f.wordsPerPage},
      {",\"sentences_per_paragraph\":", f.sentencesPerParagraph},
      {",\"sentences_per_page\":", f.sentencesPerPage},
      {",\"paragraphs_per_page\":", f.paragraphsPerPage},
  };
  w.Put(",\"averages\":");
  for (const auto& average : averages) {
    w.Put(average.key);
    // The report's own formatting, so that both show the same rounded value; an average is
    // finite, so this is always a JSON number.
    char number[FormatCapacity];
    w.Put(number, FormatFixed(number, average.value, 0, 2));
  }
  w.Put("}}");
  w.Flush();
}

void PrintJsonReport(const char* name, const ScanCounters& counters, std::int64_t fileSize,
                     std::int64_t characters) {
  ConsoleHoldOutput();
  WriteJsonReport(name, counters, fileSize, characters,
                  [](const char* bytes, std::size_t length) { ConsoleWrite(bytes, length); });
  ConsoleWriteLn();
  ConsoleReleaseOutput();
}

}  // namespace kvar::skrivo
