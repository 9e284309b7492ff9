// skrivo: reads one text file once and reports its counts.
#include <cstdint>
#include <cstring>

#include "console.h"
#include "doserror.h"
#include "files.h"
#include "json.h"
#include "parallel.h"
#include "report.h"
#include "runtime.h"
#include "scan.h"
#include "utf8_scan.h"

namespace kvar::skrivo {
namespace {

constexpr char Banner[] = "\xC2\xBBSkrivo 3.1\xC2\xAB \xE2\x88\x9E the textfile analyzer";
constexpr std::uint32_t BlockSize = 60000;

// The one read buffer of the run.
unsigned char BlockBuffer[BlockSize];

DosFile InputFile;
TextScanner Scanner;
Utf8Scanner Utf8Scan;
std::int64_t BytesScanned = 0;

void ShowUsage() {
  ShowBannerHead(Banner);
  static constexpr const char* Lines[] = {
      "Usage: SKRIVO [path]<filename>",
      "",
      "Options, in any order before the name:",
      "  --lf    a line feed alone ends a paragraph and a display line too",
      "  --json  the report as one JSON object",
      "  --      ends the options, for a name that starts with -",
      "  --utf8  the file is UTF-8 text: characters are counted, not bytes",
  };
  for (const char* line : Lines) {
    ConsoleWrite(line);
    ConsoleWriteLn();
  }
}

// What the command line asks for.
struct CommandLine {
  LineEnds lineEnds = LineEnds::CrLf;
  bool json = false;
  bool utf8 = false;
  const char* fileName = "";
};
CommandLine Options;

// [--lf] [--utf8] [--json] [--] FILE. False for an unknown option, a missing FILE or more than one.
bool ReadCommandLine() {
  int n = 1;
  for (; n <= ArgumentCount(); ++n) {
    const char* arg = Argument(n);
    if (std::strcmp(arg, "--") == 0) {
      ++n;
      break;
    }
    if (arg[0] != '-' || arg[1] == '\0') break;  // "-" is a name like any other
    if (std::strcmp(arg, "--lf") == 0) {
      Options.lineEnds = LineEnds::CrLfOrLf;
    } else if (std::strcmp(arg, "--json") == 0) {
      Options.json = true;
    } else if (std::strcmp(arg, "--utf8") == 0) {
      Options.utf8 = true;
    } else {
      return false;
    }
  }
  if (n != ArgumentCount()) return false;
  Options.fileName = Argument(n);
  return true;
}

// False when the run must stop; the message has been written.
bool OpenTextFile() {
  // The file is only read, so a read-only file is analysed too.
  if (OpenExisting(InputFile, Options.fileName, 1, FileAccess::ReadOnly) != ErrNone) {
    ErrorWriteLn("File not found.");
    return false;
  }
  return true;
}

DosError ScanText() {
  const int ranges = RangeCount(InputFile, ProcessorCount());
  if (ranges > 1) {
    return Options.utf8 ? ScanUtf8InRanges(InputFile, ranges, Utf8Scan, BytesScanned)
                        : ScanInRanges(InputFile, ranges, Scanner, BytesScanned);
  }
  while (!AtEnd(InputFile)) {
    std::uint32_t length = 0;
    const DosError err = ReadBlock(InputFile, BlockBuffer, BlockSize, length);
    if (Options.utf8) {
      Utf8Scan.Feed(BlockBuffer, length);
    } else {
      Scanner.Feed(BlockBuffer, length);
    }
    BytesScanned += length;
    if (err != ErrNone) return err;
  }
  if (Options.utf8) {
    Utf8Scan.Finish();
  } else {
    Scanner.Finish();
  }
  return ErrNone;
}

int Run() {
  HandleStandardOptions(Banner, ShowUsage);
  if (!ReadCommandLine()) return RefuseCommandLine(ShowUsage);
  if (!OpenTextFile()) return 1;
  // A JSON report is all that standard output gets: no progress line.
  if (!Options.json) {
    ConsoleWriteLn();
    ConsoleWrite("Analyzing (");
    ConsoleWrite(Options.fileName);
    ConsoleWrite(")...");
  }
  Scanner = TextScanner(BestKernel(), Options.lineEnds);
  Utf8Scan = Utf8Scanner(BestUtf8Path(), Options.lineEnds);
  const DosError err = ScanText();
  CloseFile(InputFile);
  if (err != ErrNone) {
    if (!Options.json) ConsoleWriteLn();
    ErrorWriteLn("Read error", DosErrorText(err));
    return 1;
  }
  // The size is what was read, so that pipes and devices report theirs too. Read as
  // UTF-8, a character may take several bytes.
  const ScanCounters& counts = Options.utf8 ? Utf8Scan.Counters() : Scanner.Counters();
  const std::int64_t characters = Options.utf8 ? Utf8Scan.Characters() : BytesScanned;
  if (Options.json) {
    PrintJsonReport(Options.fileName, counts, BytesScanned, characters);
  } else {
    PrintReport(counts, BytesScanned, characters);
  }
  return 0;
}

}  // namespace
}  // namespace kvar::skrivo

int main(int argc, char** argv) {
  kvar::PlatformStart(argc, argv);
  kvar::Terminate(kvar::skrivo::Run());
}
