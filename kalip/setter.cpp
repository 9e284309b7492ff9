#include "setter.h"

#include <cstring>

#include "console.h"
#include "doserror.h"
#include "files.h"
#include "filetime.h"
#include "rename.h"
#include "runtime.h"
#include "search.h"
#include "stamp.h"

namespace kvar::kalip {
namespace {

constexpr char Banner[] = "\xC2\xBBKalip 3.1\xC2\xAB \xE2\x88\x9E the file date/time modifier";

// The record size does not matter: only the date and time of a match are used.
constexpr std::uint32_t MatchRecordSize = 128;

// The state of the run.
SearchResult Found;
Stamp Given;
DosFile MatchFile;
bool AnyFailed = false;

// The directory part of the pattern followed by the current match's name.
char MatchPath[MaxPatternLength + MaxNameLength + 2];
std::size_t DirectoryLength = 0;

void TakeDirectoryPart(const char* pattern) {
  // FindFirst has accepted the pattern, so its directory part fits.
  DirectoryLength = SplitPath(pattern, MatchPath, sizeof MatchPath);
}

// The path is put together only for a report: a match that is stamped needs no more than
// its name in the searched directory.
void Report(DosError err) {
  std::strcpy(MatchPath + DirectoryLength, Found.name);
  ErrorWriteLn(MatchPath, DosErrorText(err));
  AnyFailed = true;
}

// Opens, stamps and closes the current match. Only regular files are opened: opening a
// device or a pipe for writing could block or have effects of its own. The open's own look
// at the file gives its stamp, so a match costs an open, that look, the change and a close.
void StampMatch() {
  if (!Found.regular) return;
  DosError err = OpenFound(MatchFile, Found, MatchRecordSize);
  if (err == ErrAccessDenied && FindDetails(Found) == ErrNone &&
      ((Found.attribute & AttrReadOnly) != 0 || !Found.regular)) {
    return;  // a read-only file, or one replaced by another kind meanwhile, is passed over
  }
  if (err != ErrNone) {
    Report(err);
    return;
  }
  FileStampTime stamp;
  err = GetFileDateTime(MatchFile, stamp);
  if (err == ErrNone) {
    ApplyStamp(Given, stamp.fields);
    err = SetFileDateTime(MatchFile, stamp);
  }
  CloseFile(MatchFile);
  if (err != ErrNone) Report(err);
}

}  // namespace

void ShowUsage() {
  ShowBannerHead(Banner);
  ConsoleWrite("Usage: KALIP [path]<filename> <[date]+[time]>");
  ConsoleWriteLn();
  ConsoleWrite(" date: MM-DD-YY {MM 1..12, DD 1..31, YY 80..99");
  ConsoleWriteLn();
  ConsoleWrite(" time: HH:NN    {HH 0..23, NN 0..59}");
  ConsoleWriteLn();
}

int Run() {
  HandleStandardOptions(Banner, ShowUsage);
  if (ArgumentCount() != 2 && ArgumentCount() != 3) return RefuseCommandLine(ShowUsage);
  // The search comes first: a pattern that matches nothing is reported as such, whatever
  // the stamps say.
  if (FindFirst(Argument(1), AttrAll, Found) != ErrNone) {
    ErrorWriteLn("File not found.");
    return 1;
  }
  // The stamps do not depend on the file, so they are read once, at the first match, and
  // rejected before any entry is touched.
  if (!ReadStamps(Argument(2), Argument(3), Given)) {
    FindClose(Found);
    ErrorWriteLn("Error in date or time.");
    return 1;
  }
  TakeDirectoryPart(Argument(1));
  DosError err = ErrNone;
  do {
    StampMatch();
    err = FindNext(Found);
  } while (err == ErrNone);
  if (err != ErrNoMoreFiles) {
    // The directory could not be read to its end: later entries may have been missed.
    MatchPath[DirectoryLength] = '\0';
    ErrorWriteLn(DirectoryLength > 0 ? MatchPath : ".", DosErrorText(err));
    AnyFailed = true;
  }
  return AnyFailed ? 1 : 0;
}

}  // namespace kvar::kalip
