#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console.h"
#include "runtime.h"

namespace kvar {
namespace {

bool Screen = false;
bool Utf8 = false;
int Column = 1;
int FailureCode = 0;

void TrackColumn(const char* bytes, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '\n' || c == '\r') {
      Column = 1;
    } else if (c == '\b') {
      if (Column > 1) --Column;
    } else if (c >= 32 && !(Utf8 && (c & 0xC0) == 0x80)) {
      ++Column;  // UTF-8 continuation bytes share their character's cell
    }
  }
}

void WriteFd(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, bytes, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (fd == STDOUT_FILENO && FailureCode == 0) FailureCode = errno;
      return;
    }
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
}

void Out(const char* bytes, std::size_t length) {
  CheckBreak();
  WriteFd(STDOUT_FILENO, bytes, length);
  TrackColumn(bytes, length);
}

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

void ConsoleStart() {
  const char* term = std::getenv("TERM");
  Screen =
      isatty(STDOUT_FILENO) && term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
  const char* codeset = nl_langinfo(CODESET);
  Utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
  Column = 1;
}

bool ConsoleIsScreen() {
  return Screen;
}

void ConsoleWrite(const char* text) {
  Out(text, std::strlen(text));
}

void ConsoleWrite(const char* bytes, std::size_t length) {
  Out(bytes, length);
}

void ConsoleWriteGlyphs(const char* text) {
  if (Utf8) {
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
  Out(plain, n);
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
  Out(text, FormatInt(text, value, width));
}

void ConsoleWriteFixed(double value, int width, int decimals) {
  char text[FormatCapacity];
  Out(text, FormatFixed(text, value, width, decimals));
}

void ConsoleWriteLn() {
  Out("\n", 1);
}

int ConsoleColumn() {
  return Column;
}

void MoveToColumn(int column) {
  if (column <= Column) return;
  if (Screen) {
    char seq[32];
    const int n = std::snprintf(seq, sizeof seq, "\x1b[%dG", column);
    CheckBreak();
    WriteFd(STDOUT_FILENO, seq, static_cast<std::size_t>(n));
    Column = column;
    return;
  }
  char blanks[256];
  const std::size_t count = static_cast<std::size_t>(column - Column);
  std::memset(blanks, ' ', count < sizeof blanks ? count : sizeof blanks);
  Out(blanks, count < sizeof blanks ? count : sizeof blanks);
}

void ClearScreen() {
  if (!Screen) return;
  CheckBreak();
  WriteFd(STDOUT_FILENO, "\x1b[H\x1b[2J", 7);
  Column = 1;
}

void MoveCursor(int column, int row) {
  if (column < 1 || row < 1) return;
  if (!Screen) {
    MoveToColumn(column);
    return;
  }
  char seq[48];
  const int n = std::snprintf(seq, sizeof seq, "\x1b[%d;%dH", row, column);
  CheckBreak();
  WriteFd(STDOUT_FILENO, seq, static_cast<std::size_t>(n));
  Column = column;
}

std::size_t ConsoleReadLn(bool echo, char* buffer, std::size_t capacity) {
  // Plain line input: one line of standard input, LF or CR LF ending it.
  (void)echo;
  std::size_t length = 0;
  if (capacity == 0) return 0;
  for (;;) {
    CheckBreak();
    char c;
    const ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    if (length + 1 < capacity) buffer[length++] = c;
  }
  if (length > 0 && buffer[length - 1] == '\r') --length;
  buffer[length] = '\0';
  return length;
}

void ErrorWriteLn(const char* text) {
  CheckBreak();
  char line[1024];
  const std::size_t n = std::strlen(text);
  if (n + 1 < sizeof line) {
    std::memcpy(line, text, n);
    line[n] = '\n';
    WriteFd(STDERR_FILENO, line, n + 1);  // one write keeps the line whole
    return;
  }
  WriteFd(STDERR_FILENO, text, n);
  WriteFd(STDERR_FILENO, "\n", 1);
}

void ErrorWriteLn(const char* text, const char* detail) {
  char line[4200];
  std::snprintf(line, sizeof line, "%s: %s", text, detail);
  ErrorWriteLn(line);
}

bool ConsoleFailed() {
  return FailureCode != 0;
}

int ConsoleFailure() {
  return FailureCode;
}

void ShowBannerHead(const char* banner) {
  ConsoleWriteLn();
  ConsoleWriteGlyphs(banner);
  ConsoleWriteLn();
  ConsoleWrite(NoticeLine);
  ConsoleWriteLn();
  ConsoleWriteLn();
}

void HandleStandardOptions(const char* banner, void (*showUsage)()) {
  if (ArgumentCount() != 1) return;
  if (std::strcmp(Argument(1), "--help") == 0) {
    showUsage();
    Terminate(0);
  }
  if (std::strcmp(Argument(1), "--version") == 0) {
    ConsoleWriteGlyphs(banner);
    ConsoleWriteLn();
    ConsoleWrite(NoticeLine);
    ConsoleWriteLn();
    Terminate(0);
  }
}

}  // namespace kvar
