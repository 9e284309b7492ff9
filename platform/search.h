// Directory search: the entries of one directory whose names match a pattern.
#pragma once

#include <cstddef>
#include <cstdint>

#include "doserror.h"
#include "files.h"

namespace kvar {

// DOS attribute bits of a found entry. Names starting with "." (but "." and "..") are
// hidden; devices, pipes and sockets are system entries; there is no volume label.
inline constexpr std::uint8_t AttrReadOnly = 0x01;
inline constexpr std::uint8_t AttrHidden = 0x02;
inline constexpr std::uint8_t AttrSystem = 0x04;
inline constexpr std::uint8_t AttrVolume = 0x08;
inline constexpr std::uint8_t AttrDirectory = 0x10;
inline constexpr std::uint8_t AttrArchive = 0x20;
inline constexpr std::uint8_t AttrAll = 0x3F;

inline constexpr int MaxNameLength = 255;  // the longest entry name the system allows
// The longest pattern, directory included.
inline constexpr int MaxPatternLength = static_cast<int>(PathCapacity) - 1;

// The room a search keeps its own state in, opaque here: the system's half uses it.
inline constexpr std::size_t SearchStateCapacity = 3 * MaxNameLength + 32;

// One entry found, and the state of the search that found it. Valid only after a search
// call returned ErrNone. `regular` is false for every entry that is not a regular file
// (a directory, a device, a pipe, a socket, a dangling link); a symbolic link counts as
// what it points to. The kind comes from the directory itself where the file system gives
// it, so a search does not look at each entry's inode: the read-only bit is not known here.
struct SearchResult {
  std::uint8_t attribute = 0;
  bool regular = false;
  char name[MaxNameLength + 1] = {};
  std::uint8_t mask = 0;  // the attribute mask of the search
  alignas(8) unsigned char state[SearchStateCapacity] = {};
};

// Searches the directory part of `pattern` (through its last '/'; the current directory
// when it has none) for names that match the rest, with '*' and '?' as fnmatch(3) without
// FNM_PERIOD, case-sensitively; every other character, '[' and '\' too, stands for
// itself; "*.*" matches every name. Entries whose hidden, system or
// directory bit is not in `attributeMask` are left out, as on DOS; AttrAll takes them all.
// ErrNoMoreFiles when nothing (more) matches; ErrPathNotFound when the directory is missing
// or not a directory; ErrAccessDenied when it cannot be read. The directory is read as a
// stream: no list of its names is kept. The search closes itself at its end or failure.
DosError FindFirst(const char* pattern, std::uint8_t attributeMask, SearchResult& result);
DosError FindNext(SearchResult& result);

// Looks at the inode of the entry last found (a link: what it names), adds AttrReadOnly to
// its attribute when its owner-write bit is clear, and sets `regular` from it anew. Valid
// until the next search call.
DosError FindDetails(SearchResult& result);

// Opens the entry last found as OpenExisting does, by its name in the searched directory:
// the directory's path is not walked again for each entry. Valid until the next search call.
DosError OpenFound(DosFile& file, const SearchResult& result, std::uint32_t recordSize);

// Ends a search before its end; harmless after its end.
void FindClose(SearchResult& result);

// True while the search holds its directory: from FindFirst to its end, failure or FindClose.
bool SearchOpen(const SearchResult& result);

}  // namespace kvar
