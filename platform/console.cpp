// The console's services that make no system call: number formatting, the programs'
// glyphs, line input and its editing keys, the banner and the standard options. The
// system's half is in console-<system>.cpp, beneath console-system.h.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console-system.h"
#include "console.h"
#include "runtime.h"
#include "terminal.h"

namespace kvar {
namespace {

// Where console text goes: standard output, or standard error for a refused command line.
ConsoleStream OutStream = ConsoleStream::Output;
int Column = 1;
DosError FailureCode = ErrNone;

void TrackColumn(const char* bytes, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '\n' || c == '\r') {
      Column = 1;
    } else if (c == '\b') {
      if (Column > 1) --Column;
    } else if (c >= 32 && !(ConsoleUtf8() && (c & 0xC0) == 0x80)) {
      ++Column;  // UTF-8 continuation bytes share their character's cell
    }
  }
}

// Output held back between ConsoleHoldOutput and ConsoleReleaseOutput.
bool Held = false;
char HeldBytes[8192];
std::size_t HeldLength = 0;

void FlushHeld() {
  const std::size_t length = HeldLength;
  HeldLength = 0;
  ConsoleWriteDirect(ConsoleStream::Output, HeldBytes, length);
}

void WriteFd(ConsoleStream stream, const char* bytes, std::size_t length) {
  if (stream == ConsoleStream::Output && Held) {
    if (HeldLength + length > sizeof HeldBytes) FlushHeld();
    if (length <= sizeof HeldBytes) {
      std::memcpy(HeldBytes + HeldLength, bytes, length);
      HeldLength += length;
      return;
    }
  } else if (HeldLength > 0) {
    FlushHeld();  // keeps standard output and standard error in their order
  }
  ConsoleWriteDirect(stream, bytes, length);
}

void Out(const char* bytes, std::size_t length) {
  CheckBreak();
  WriteFd(OutStream, bytes, length);
  TrackColumn(bytes, length);
}

}  // namespace

void ConsoleFlushHeld() {
  if (HeldLength > 0) FlushHeld();
}

void ConsoleWriteControl(const char* sequence, std::size_t length, int column) {
  CheckBreak();
  WriteFd(OutStream, sequence, length);
  Column = column;
}

void ConsoleResetColumn() {
  Column = 1;
}

void ConsoleNoteFailure(DosError code) {
  if (FailureCode == ErrNone) FailureCode = code;
}

void ConsoleWrite(const char* text) {
  Out(text, std::strlen(text));
}

void ConsoleWrite(const char* bytes, std::size_t length) {
  Out(bytes, length);
}

int ConsoleColumn() {
  return Column;
}

void ConsoleWriteUncounted(const char* bytes, std::size_t length) {
  WriteFd(ConsoleStream::Output, bytes, length);
}

void ConsoleWriteBlanksTo(int column) {
  char blanks[256];
  const std::size_t count = static_cast<std::size_t>(column - Column);
  std::memset(blanks, ' ', count < sizeof blanks ? count : sizeof blanks);
  Out(blanks, count < sizeof blanks ? count : sizeof blanks);
}

void ConsoleWriteLn() {
  const char* end = ConsoleLineEnd(OutStream);
  Out(end, std::strlen(end));
}

void ErrorWriteLn(const char* text) {
  CheckBreak();
  const char* lineEnd = ConsoleLineEnd(ConsoleStream::Error);
  char line[1024];
  const std::size_t n = std::strlen(text);
  const std::size_t end = std::strlen(lineEnd);
  if (n + end < sizeof line) {
    std::memcpy(line, text, n);
    std::memcpy(line + n, lineEnd, end);
    WriteFd(ConsoleStream::Error, line, n + end);  // one write keeps the line whole
    return;
  }
  WriteFd(ConsoleStream::Error, text, n);
  WriteFd(ConsoleStream::Error, lineEnd, end);
}

void ConsoleHoldOutput() {
  Held = true;
}

void ConsoleReleaseOutput() {
  Held = false;
  if (HeldLength > 0) FlushHeld();
}

bool ConsoleFailed() {
  return FailureCode != ErrNone;
}

DosError ConsoleFailure() {
  return FailureCode;
}

int ConsoleFinish(int code) {
  if (HeldLength > 0) FlushHeld();
  // As a careful tool closes its output: a failure the system reports only at the close
  // counts too.
  if (FailureCode == ErrNone) FailureCode = ConsoleCloseOutput();
  if (FailureCode == ErrNone) return code;
  ErrorWriteLn("Cannot write to standard output", DosErrorText(FailureCode));
  return code == 2 ? 2 : 1;
}

int RefuseCommandLine(void (*showUsage)()) {
  OutStream = ConsoleStream::Error;
  showUsage();
  OutStream = ConsoleStream::Output;
  return 2;
}

namespace {

std::size_t Pad(char* out, const char* body, std::size_t length, int width) {
  if (width > MaxWidth) width = MaxWidth;
  std::size_t pad = width > 0 && static_cast<std::size_t>(width) > length
                        ? static_cast<std::size_t>(width) - length
                        : 0;
  std::memset(out, ' ', pad);
  std::memcpy(out + pad, body, length);
  return pad + length;
}

}  // namespace

void ConsoleWriteGlyphs(const char* text) {
  if (ConsoleUtf8()) {
    ConsoleWrite(text);
    return;
  }
  char plain[512];
  std::size_t n = 0;
  for (const char* p = text; *p != '\0' && n + 2 < sizeof plain;) {
    if (std::strncmp(p, "\xC2\xBB", 2) == 0) {
      plain[n++] = '>', plain[n++] = '>', p += 2;
    } else if (std::strncmp(p, "\xC2\xAB", 2) == 0) {
      plain[n++] = '<', plain[n++] = '<', p += 2;
    } else if (std::strncmp(p, "\xE2\x88\x9E", 3) == 0) {
      plain[n++] = 'o', plain[n++] = 'o', p += 3;
    } else {
      plain[n++] = *p++;
    }
  }
  ConsoleWrite(plain, n);
}

std::size_t FormatInt(char* out, std::int64_t value, int width) {
  char digits[24];
  std::size_t n = 0;
  // Work on the magnitude as unsigned so that the most negative value prints too.
  std::uint64_t mag =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  do {
    digits[sizeof digits - 1 - n++] = static_cast<char>('0' + mag % 10);
    mag /= 10;
  } while (mag != 0);
  if (value < 0) digits[sizeof digits - 1 - n++] = '-';
  return Pad(out, digits + sizeof digits - n, n, width);
}

std::size_t FormatFixed(char* out, double value, int width, int decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > 11) decimals = 11;
  if (!std::isfinite(value)) {
    const char* text = std::isnan(value) ? "NaN" : (value < 0 ? "-Inf" : "Inf");
    return Pad(out, text, std::strlen(text), width);
  }
  // The exact decimal expansion; its first 12 digits are the value taken to 12 places.
  char sci[64];
  std::snprintf(sci, sizeof sci, "%.30e", std::fabs(value));
  int digit[12];
  digit[0] = sci[0] - '0';
  for (int i = 1; i < 12; ++i) digit[i] = sci[i + 1] - '0';
  const int exponent = static_cast<int>(std::strtol(std::strchr(sci, 'e') + 1, nullptr, 10));

  // Significant digits down to the last printed place, and those that may print.
  const int wanted = exponent + 1 + decimals;
  const int kept = wanted < 11 ? wanted : 11;
  std::uint64_t units = 0;
  if (kept >= 0) {
    for (int i = 0; i < kept; ++i) units = units * 10 + static_cast<std::uint64_t>(digit[i]);
    if (digit[kept] >= 5) ++units;
  }
  // The printed digits as a count of units of the last place, at least one before the point.
  char digits[340];
  int n = std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(units));
  if (units != 0) {
    for (int i = kept; i < wanted && n < 330; ++i) digits[n++] = '0';  // places past 11 digits
  }
  char padded[360];
  int t = 0;
  for (int i = n; i < decimals + 1; ++i) padded[t++] = '0';
  std::memcpy(padded + t, digits, static_cast<std::size_t>(n));
  t += n;
  char full[FormatCapacity];
  std::size_t len = 0;
  if (value < 0) full[len++] = '-';
  for (int i = 0; i < t; ++i) {
    if (decimals > 0 && i == t - decimals) full[len++] = '.';
    full[len++] = padded[i];
  }
  return Pad(out, full, len, width);
}

void ConsoleWriteInt(std::int64_t value, int width) {
  char text[FormatCapacity];
  ConsoleWrite(text, FormatInt(text, value, width));
}

void ConsoleWriteFixed(double value, int width, int decimals) {
  char text[FormatCapacity];
  ConsoleWrite(text, FormatFixed(text, value, width, decimals));
}

namespace {

// The previous line of this run, which Ctrl-D and Ctrl-F bring back. A line read without
// echo is never brought back into one that shows what is typed.
char PreviousLine[LineInputMax];
std::size_t PreviousLength = 0;
bool PreviousHidden = false;

// How long an Esc waits for the rest of an arrow or function key's sequence.
constexpr int EscapeWaitMs = 80;

// The next byte when it comes within the escape wait, else -1.
int ReadFollowing() {
  for (;;) {
    CheckBreak();
    const int waiting = TerminalKeyWaiting(EscapeWaitMs);
    if (waiting > 0) return ConsoleReadByte();
    if (waiting == 0) return -1;
  }
}

std::size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

bool Continuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// Raw-mode line editing on a terminal. What is shown is kept as a model of the cursor
// (row from the start of the input, column, and the terminal's pending wrap at the right
// margin), so that an erasure wipes the cells of its character also across a wrap.
class LineEditor {
 public:
  LineEditor(bool echo, char* text, std::size_t limit) : echo_(echo), text_(text), limit_(limit) {
    show_ = echo && ConsoleOutputIsTerminal();
    screen_ = show_ && ConsoleIsScreen();
    width_ = TerminalColumns();
    const int offset = ConsoleColumn() - 1;
    if (offset > 0 && offset % width_ == 0) {
      column_ = width_;
      wrapPending_ = true;
    } else {
      column_ = offset % width_ + 1;
    }
  }

  std::size_t Run() {
    for (;;) {
      Flush();
      const int c = NextKey();
      if (c < 0 || c == '\r' || c == '\n') break;
      Handle(static_cast<unsigned char>(c));
    }
    FinishPartial();
    Flush();
    text_[length_] = '\0';
    return length_;
  }

  // True when what was typed still has to be written (the output is no terminal).
  bool Unshown() const { return echo_ && !show_; }

 private:
  struct Char {
    std::size_t start;
    int row;
    int column;
    int width;
  };

  int NextKey() {
    if (pushback_ >= 0) {
      const int c = pushback_;
      pushback_ = -1;
      return c;
    }
    return ConsoleReadByte();
  }

  void Handle(unsigned char c) {
    if (c >= 32 && c != 127) {
      Take(c);
      return;
    }
    FinishPartial();
    switch (c) {
      case 127:  // Backspace as most terminals send it
      case 8:    // Backspace as Ctrl-H
      case 19:   // Ctrl-S
        EraseLast();
        break;
      case 1:  // Ctrl-A
        EraseAll();
        break;
      case 4:  // Ctrl-D
        RecallOne();
        break;
      case 6:  // Ctrl-F
        while (RecallOne()) {
        }
        break;
      case 27:
        Escape();
        break;
      default:
        break;  // every other control key, Ctrl-Z included, is ignored
    }
  }

  // A lone Esc erases the line; the sequence of an arrow or function key is read whole and
  // ignored, as is Esc with a key (Alt and that key).
  void Escape() {
    const int next = ReadFollowing();
    if (next < 0) {
      EraseAll();
    } else if (next == '[') {
      for (int i = 0; i < 32; ++i) {  // parameters, then one final byte
        const int b = ReadFollowing();
        if (b < 0 || (b >= 0x40 && b <= 0x7E)) break;
      }
    } else if (next == 'O') {
      ReadFollowing();
    } else if (next < 32 || next == 127) {
      EraseAll();
      pushback_ = next;
    }
  }

  void Take(unsigned char c) {
    if (!ConsoleUtf8()) {
      Add(&c, 1);
      return;
    }
    if (partialLength_ > 0 && Continuation(c)) {
      partial_[partialLength_++] = c;
      if (partialLength_ == partialNeed_) FinishPartial();
      return;
    }
    FinishPartial();
    const std::size_t need = Utf8Length(c);
    if (need > 1) {
      partial_[0] = c;
      partialLength_ = 1;
      partialNeed_ = need;
      return;
    }
    Add(&c, 1);
  }

  // A character cut short by another key is kept as it came.
  void FinishPartial() {
    if (partialLength_ == 0) return;
    Add(partial_, partialLength_);
    partialLength_ = 0;
    partialNeed_ = 0;
  }

  // Stores one whole character, or nothing when it does not fit.
  bool Add(const unsigned char* bytes, std::size_t length) {
    if (length_ + length > limit_) return false;
    Char& ch = chars_[count_++];
    ch.start = length_;
    ch.width = ConsoleCharWidth(bytes, length);
    std::memcpy(text_ + length_, bytes, length);
    length_ += length;
    if (!show_) return true;
    if (screen_ && ch.width > 0) {
      if (wrapPending_) {
        ++row_;
        column_ = 1;
        wrapPending_ = false;
      }
      if (column_ + ch.width - 1 > width_) {  // a wide character does not fit: it wraps
        ++row_;
        column_ = 1;
      }
    }
    ch.row = row_;
    ch.column = column_;
    Emit(reinterpret_cast<const char*>(bytes), length);
    Advance(ch.width);
    return true;
  }

  void Advance(int cells) {
    column_ += cells;
    if (column_ > width_) {
      column_ = width_;
      wrapPending_ = true;
    }
  }

  void EraseLast() {
    if (count_ == 0) return;
    const Char ch = chars_[--count_];
    WipeMemory(text_ + ch.start, length_ - ch.start);
    length_ = ch.start;
    if (!show_ || ch.width == 0) return;
    if (!screen_) {
      for (int i = 0; i < ch.width; ++i) Emit("\b \b", 3);
      return;
    }
    MoveTo(ch.row, ch.column);
    for (int i = 0; i < ch.width; ++i) Emit(" ", 1);
    Advance(ch.width);
    MoveTo(ch.row, ch.column);
  }

  void EraseAll() {
    while (count_ > 0) EraseLast();
  }

  bool RecallOne() {
    if (PreviousHidden && echo_) return false;
    if (length_ >= PreviousLength) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(PreviousLine) + length_;
    const std::size_t room = PreviousLength - length_;
    std::size_t n = 1;
    if (ConsoleUtf8()) {
      const std::size_t need = Utf8Length(p[0]);
      while (n < need && n < room && Continuation(p[n])) ++n;
    }
    return Add(p, n);
  }

  void MoveTo(int row, int column) {
    char seq[32];
    if (row_ > row) {
      Emit(seq, static_cast<std::size_t>(std::snprintf(seq, sizeof seq, "\x1b[%dA", row_ - row)));
    }
    Emit(seq, static_cast<std::size_t>(std::snprintf(seq, sizeof seq, "\x1b[%dG", column)));
    row_ = row;
    column_ = column;
    wrapPending_ = false;
  }

  void Emit(const char* bytes, std::size_t length) {
    if (outLength_ + length > sizeof out_) Flush();
    std::memcpy(out_ + outLength_, bytes, length);
    outLength_ += length;
  }

  void Flush() {
    if (outLength_ == 0) return;
    ConsoleWriteUncounted(out_, outLength_);
    outLength_ = 0;
  }

  bool echo_;
  bool show_ = false;    // typed characters are shown as they come
  bool screen_ = false;  // and erased by cursor moves
  char* text_;
  std::size_t limit_;
  std::size_t length_ = 0;
  Char chars_[LineInputMax + 1] = {};
  std::size_t count_ = 0;
  unsigned char partial_[4] = {};
  std::size_t partialLength_ = 0;
  std::size_t partialNeed_ = 0;
  int pushback_ = -1;
  int width_ = 80;
  int row_ = 0;
  int column_ = 1;
  bool wrapPending_ = false;
  char out_[4096] = {};
  std::size_t outLength_ = 0;
};

// Standard input that is no terminal: one line, LF or CR LF ending it, read a byte at a
// time so that the next line stays for the next read.
std::size_t ReadPlainLine(char* buffer, std::size_t limit) {
  std::size_t length = 0;
  bool carriageReturn = false;
  for (;;) {
    const int c = ConsoleReadByte();
    if (c < 0 || c == '\n') break;
    // A CR is kept back until it is clear whether LF follows it.
    if (carriageReturn && length < limit) buffer[length++] = '\r';
    carriageReturn = c == '\r';
    if (!carriageReturn && length < limit) buffer[length++] = static_cast<char>(c);
  }
  buffer[length] = '\0';
  return length;
}

}  // namespace

std::size_t ConsoleReadLn(bool echo, char* buffer, std::size_t capacity) {
  if (capacity == 0) return 0;
  std::size_t limit = capacity - 1;
  if (limit > LineInputMax) limit = LineInputMax;
  std::size_t length = 0;
  if (EnterRawMode()) {
    LineEditor editor(echo, buffer, limit);
    length = editor.Run();
    if (editor.Unshown()) ConsoleWrite(buffer, length);
  } else {
    length = ReadPlainLine(buffer, limit);
  }
  ConsoleWriteLn();
  std::memcpy(PreviousLine, buffer, length);
  PreviousLength = length;
  PreviousHidden = !echo;
  return length;
}

void ConsoleHoldKeys() {
  EnterRawMode();
}

void ConsoleForgetInput() {
  WipeMemory(PreviousLine, sizeof PreviousLine);
  PreviousLength = 0;
}

void ErrorWriteLn(const char* text, const char* detail) {
  char line[4200];
  std::snprintf(line, sizeof line, "%s: %s", text, detail);
  ErrorWriteLn(line);
}

namespace {

void ShowBannerLines(const char* banner) {
  ConsoleWriteGlyphs(banner);
  ConsoleWriteLn();
  ConsoleWrite(NoticeLine);
  ConsoleWriteLn();
}

}  // namespace

void ShowBannerHead(const char* banner) {
  ConsoleWriteLn();
  ShowBannerLines(banner);
  ConsoleWriteLn();
}

void HandleStandardOptions(const char* banner, void (*showUsage)()) {
  if (ArgumentCount() != 1) return;
  if (std::strcmp(Argument(1), "--help") == 0) {
    showUsage();
    Terminate(0);
  }
  if (std::strcmp(Argument(1), "--version") == 0) {
    ShowBannerLines(banner);
    Terminate(0);
  }
}

}  // namespace kvar
