// Directory search: the entries of one directory whose names match a pattern.
#pragma once

#include <cstdint>

#include "doserror.h"

namespace kvar {

// DOS attribute bits of a found entry.
inline constexpr std::uint8_t AttrReadOnly = 0x01;
inline constexpr std::uint8_t AttrHidden = 0x02;
inline constexpr std::uint8_t AttrSystem = 0x04;
inline constexpr std::uint8_t AttrVolume = 0x08;
inline constexpr std::uint8_t AttrDirectory = 0x10;
inline constexpr std::uint8_t AttrArchive = 0x20;
inline constexpr std::uint8_t AttrAll = 0x3F;

inline constexpr int MaxNameLength = 255;  // the longest entry name the system allows

// One entry found, and the state of the search that found it. Valid only after a search
// call returned ErrNone. `regular` is false for every entry that is not a regular file
// (a directory, a device, a pipe, a socket, a dangling link).
struct SearchResult {
  std::uint8_t attribute = 0;
  std::uint32_t dateTime = 0;  // packed, local time
  std::uint64_t size = 0;
  bool regular = false;
  char name[MaxNameLength + 1] = {};
  void* stream = nullptr;  // the open directory, owned by the search
  char pattern[MaxNameLength + 1] = {};
};

// Searches the directory part of `pattern` (through its last '/'; the current directory
// when it has none) for names that match the rest, with '*' and '?' as fnmatch(3) without
// FNM_PERIOD; "*.*" matches every name. ErrNoMoreFiles when nothing (more) matches,
// ErrPathNotFound when the directory is missing. The search closes itself at its end.
DosError FindFirst(const char* pattern, std::uint8_t attributeMask, SearchResult& result);
DosError FindNext(SearchResult& result);

// Ends a search before its end.
void FindClose(SearchResult& result);

}  // namespace kvar
