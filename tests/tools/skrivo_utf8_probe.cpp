// Test helper: runs skrivo's UTF-8 scan over a file on every path this machine has, in
// blocks of an odd size so that sequences are cut, and prints each path's counters on one
// line. With --table it writes the property byte of every code point instead.
//   skrivo_utf8_probe [--lf] FILE
//   skrivo_utf8_probe --table
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "unicode_table.h"
#include "utf8_scan.h"

namespace {

using kvar::skrivo::LineEnds;
using kvar::skrivo::Utf8Path;
using kvar::skrivo::Utf8Scanner;

int WriteTable() {
  std::vector<unsigned char> table(kvar::skrivo::MaxCodePoint + 1);
  for (std::uint32_t cp = 0; cp <= kvar::skrivo::MaxCodePoint; ++cp) {
    table[cp] = kvar::skrivo::CharProperty(cp);
  }
  return std::fwrite(table.data(), 1, table.size(), stdout) == table.size() ? 0 : 1;
}

int ScanFile(const char* name, LineEnds ends) {
  std::FILE* f = std::fopen(name, "rb");
  if (f == nullptr) {
    std::perror(name);
    return 1;
  }
  std::vector<unsigned char> text;
  unsigned char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) {
    text.insert(text.end(), buffer, buffer + n);
  }
  std::fclose(f);
  constexpr std::size_t Block = 4093;
  for (Utf8Path path : kvar::skrivo::AllUtf8Paths) {
    if (!kvar::skrivo::Utf8PathAvailable(path)) continue;
    Utf8Scanner scanner(path, ends);
    for (std::size_t at = 0; at < text.size(); at += Block) {
      scanner.Feed(text.data() + at, text.size() - at < Block ? text.size() - at : Block);
    }
    scanner.Finish();
    const kvar::skrivo::ScanCounters& c = scanner.Counters();
    std::printf(
        "%s characters %lld column %lld words %lld paragraphs %lld lines %lld symbols %lld "
        "alphanumerics %lld digits %lld exclamatory %lld declarative %lld interrogative %lld\n",
        kvar::skrivo::Utf8PathName(path), static_cast<long long>(scanner.Characters()),
        static_cast<long long>(c.column), static_cast<long long>(c.words),
        static_cast<long long>(c.paragraphs), static_cast<long long>(c.lines),
        static_cast<long long>(c.symbols), static_cast<long long>(c.alphanumerics),
        static_cast<long long>(c.digits), static_cast<long long>(c.exclamatory),
        static_cast<long long>(c.declarative), static_cast<long long>(c.interrogative));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--table") == 0) return WriteTable();
  if (argc == 2) return ScanFile(argv[1], LineEnds::CrLf);
  if (argc == 3 && std::strcmp(argv[1], "--lf") == 0) return ScanFile(argv[2], LineEnds::CrLfOrLf);
  std::fputs("usage: skrivo_utf8_probe [--lf] FILE | --table\n", stderr);
  return 2;
}
