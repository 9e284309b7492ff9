#include <cstring>

#include "rename.h"
#include "search-system.h"
#include "search.h"
#include "system-win32.h"

namespace kvar {
namespace {

// The folder being listed, "<dir>*" in UTF-16, kept for FindDetails.
wchar_t Folder[WideNameCapacity];
std::size_t FolderLength = 0;  // without the '*'

// Letter case folded as the file system compares names: ordinal, by the system's table.
void Fold(wchar_t* text) {
  CharUpperBuffW(text, static_cast<DWORD>(wcslen(text)));
}

// '*' any run of characters, '?' one character; everything else stands for itself.
bool Matches(const wchar_t* pattern, const wchar_t* name) {
  const wchar_t* star = nullptr;
  const wchar_t* resume = nullptr;
  while (*name != L'\0') {
    if (*pattern == L'*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == L'?' || *pattern == *name) {
      ++pattern;
      ++name;
    } else if (star != nullptr) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == L'*') ++pattern;
  return *pattern == L'\0';
}

// The name pattern, folded and in UTF-16, is kept in the result's pattern bytes.
constexpr std::size_t PatternUnits = sizeof SearchState::pattern / sizeof(wchar_t);

std::uint8_t Attributes(DWORD system) {
  std::uint8_t attribute = 0;
  if ((system & FILE_ATTRIBUTE_READONLY) != 0) attribute |= AttrReadOnly;
  if ((system & FILE_ATTRIBUTE_HIDDEN) != 0) attribute |= AttrHidden;
  if ((system & FILE_ATTRIBUTE_SYSTEM) != 0) attribute |= AttrSystem;
  if ((system & FILE_ATTRIBUTE_DIRECTORY) != 0) attribute |= AttrDirectory;
  if ((system & FILE_ATTRIBUTE_ARCHIVE) != 0) attribute |= AttrArchive;
  return attribute;
}

// Takes the entry in `data` when it matches and is wanted.
bool Take(SearchResult& result, const WIN32_FIND_DATAW& data) {
  wchar_t folded[MAX_PATH];
  std::memcpy(folded, data.cFileName, sizeof folded);
  folded[MAX_PATH - 1] = L'\0';
  Fold(folded);
  wchar_t pattern[PatternUnits];
  std::memcpy(pattern, Of(result).pattern, sizeof pattern);
  if (!Of(result).matchAll && !Matches(pattern, folded)) return false;
  result.attribute = Attributes(data.dwFileAttributes);
  // A device-like reparse point is no regular file; a link to a file counts as the file.
  result.regular = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  if (!SearchWants(result)) return false;
  return ToUtf8(data.cFileName, -1, result.name, sizeof result.name) > 0;
}

// The full name of the entry last found, in Folder until the next call; false when it does
// not fit.
bool FoundName(const SearchResult& result) {
  wchar_t name[MAX_PATH];
  if (!ToWide(result.name, name, MAX_PATH)) return false;
  const std::size_t nameLength = wcslen(name);
  if (FolderLength + nameLength + 1 > WideNameCapacity) return false;
  std::memcpy(Folder + FolderLength, name, (nameLength + 1) * sizeof(wchar_t));
  return true;
}

void CloseStream(SearchResult& result) {
  if (Of(result).stream != nullptr) ::FindClose(static_cast<HANDLE>(Of(result).stream));
  Of(result).stream = nullptr;
}

}  // namespace

DosError FindFirst(const char* pattern, std::uint8_t attributeMask, SearchResult& result) {
  FindClose(result);
  result.mask = attributeMask;
  const std::size_t dirLength = SplitPath(pattern, nullptr, 0);
  const char* namePart = pattern + dirLength;
  if (std::strlen(namePart) > static_cast<std::size_t>(MaxNameLength)) return ErrNameTooLong;
  Of(result).matchAll = std::strcmp(namePart, "*.*") == 0;
  Of(result).literal = false;
  Of(result).literalDone = false;
  wchar_t wide[PatternUnits];
  if (!ToWide(namePart, wide, PatternUnits)) return ErrNameTooLong;
  Fold(wide);
  std::memcpy(Of(result).pattern, wide, sizeof wide);

  // The whole folder is listed and matched here: the system's own matching would take the
  // short 8.3 names too, so that "*.txt" found "notes.txtx".
  char directory[WideNameCapacity];
  if (dirLength + 2 > sizeof directory) return ErrNameTooLong;
  std::memcpy(directory, pattern, dirLength);
  directory[dirLength] = '\0';
  if (!ToWide(directory, Folder, WideNameCapacity - 2)) return ErrNameTooLong;
  FolderLength = wcslen(Folder);
  Folder[FolderLength] = L'*';
  Folder[FolderLength + 1] = L'\0';
  WIN32_FIND_DATAW data{};
  const HANDLE h = FindFirstFileExW(Folder, FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                    FIND_FIRST_EX_LARGE_FETCH);
  Folder[FolderLength] = L'\0';
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return ErrNoMoreFiles;  // an empty root has no ".."
    if (code == ERROR_DIRECTORY) return ErrPathNotFound;
    return DosErrorFromSystem(code);
  }
  Of(result).stream = h;
  if (Take(result, data)) return ErrNone;
  return FindNext(result);
}

DosError FindNext(SearchResult& result) {
  if (Of(result).stream == nullptr) return ErrNoMoreFiles;
  for (;;) {
    WIN32_FIND_DATAW data{};
    if (!FindNextFileW(static_cast<HANDLE>(Of(result).stream), &data)) {
      const DWORD code = GetLastError();
      CloseStream(result);
      return code == ERROR_NO_MORE_FILES ? ErrNoMoreFiles : DosErrorFromSystem(code);
    }
    if (Take(result, data)) return ErrNone;
  }
}

DosError FindDetails(SearchResult& result) {
  if (Of(result).stream == nullptr) return ErrNoMoreFiles;
  if (!FoundName(result)) return ErrNameTooLong;
  const DWORD attributes = GetFileAttributesW(Folder);
  Folder[FolderLength] = L'\0';
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastDosError();
  // The entry may have been replaced since the folder was read.
  result.attribute = static_cast<std::uint8_t>(result.attribute & ~AttrReadOnly) |
                     (Attributes(attributes) & AttrReadOnly);
  result.regular = (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  return ErrNone;
}

DosError OpenFound(DosFile& file, const SearchResult& result, std::uint32_t recordSize) {
  if (Of(result).stream == nullptr) return ErrNoMoreFiles;
  if (!FoundName(result)) return ErrNameTooLong;
  const DosError err = OpenExistingWide(file, Folder, recordSize, FileAccess::ReadWrite);
  Folder[FolderLength] = L'\0';
  return err;
}

void FindClose(SearchResult& result) {
  CloseStream(result);
}

bool SearchOpen(const SearchResult& result) {
  return Of(result).stream != nullptr;
}

}  // namespace kvar
