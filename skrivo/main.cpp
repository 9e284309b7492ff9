// skrivo: reads one text file once and reports its counts.
#include <cstdint>

#include "console.h"
#include "doserror.h"
#include "files.h"
#include "parallel.h"
#include "report.h"
#include "runtime.h"
#include "scan.h"

namespace kvar::skrivo {
namespace {

constexpr char Banner[] = "\xC2\xBBSkrivo 3.1\xC2\xAB \xE2\x88\x9E the textfile analyzer";
constexpr std::uint32_t BlockSize = 60000;

// The one read buffer of the run.
unsigned char BlockBuffer[BlockSize];

DosFile InputFile;
TextScanner Scanner;
std::int64_t BytesScanned = 0;

void ShowUsage() {
  ShowBannerHead(Banner);
  ConsoleWrite("Usage: SKRIVO [path]<filename>");
  ConsoleWriteLn();
}

// False when the run must stop; the message has been written.
bool OpenTextFile() {
  if (ArgumentCount() != 1) Terminate(RefuseCommandLine(ShowUsage));
  // The file is only read, so a read-only file is analysed too.
  if (OpenExisting(InputFile, Argument(1), 1, FileAccess::ReadOnly) != ErrNone) {
    ErrorWriteLn("File not found.");
    return false;
  }
  return true;
}

DosError ScanText() {
  const int ranges = RangeCount(InputFile, ProcessorCount());
  if (ranges > 1) return ScanInRanges(InputFile, ranges, Scanner, BytesScanned);
  while (!AtEnd(InputFile)) {
    std::uint32_t length = 0;
    const DosError err = ReadBlock(InputFile, BlockBuffer, BlockSize, length);
    Scanner.Feed(BlockBuffer, length);
    BytesScanned += length;
    if (err != ErrNone) return err;
  }
  Scanner.Finish();
  return ErrNone;
}

int Run() {
  HandleStandardOptions(Banner, ShowUsage);
  if (!OpenTextFile()) return 1;
  ConsoleWriteLn();
  ConsoleWrite("Analyzing (");
  ConsoleWrite(Argument(1));
  ConsoleWrite(")...");
  const DosError err = ScanText();
  CloseFile(InputFile);
  if (err != ErrNone) {
    ConsoleWriteLn();
    ErrorWriteLn("Read error", DosErrorText(err));
    return 1;
  }
  // The size is what was read, so that pipes and devices report theirs too.
  PrintReport(Scanner.Counters(), BytesScanned);
  return 0;
}

}  // namespace
}  // namespace kvar::skrivo

int main(int argc, char** argv) {
  kvar::PlatformStart(argc, argv);
  kvar::Terminate(kvar::skrivo::Run());
}
