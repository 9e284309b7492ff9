// The encoded configuration file and the login table parsed from it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "doserror.h"
#include "files.h"
#include "replace.h"

namespace kvar::custovar {

// The longest config file the format allows (51 times 255 bytes), which files made for the
// gate keep to; the plain list of /c is held to it too, so that /p reads whole what /c wrote.
inline constexpr std::size_t ConfigBufferSize = 13005;
inline constexpr std::size_t LoginTableCapacity = 50;
inline constexpr std::size_t FieldCapacity = 255;

// Length-prefixed text of at most 255 bytes.
struct ShortString {
  std::uint8_t length = 0;
  unsigned char text[FieldCapacity] = {};
};

// Same length, same bytes.
bool SameText(const ShortString& field, const char* bytes, std::size_t length);

struct LoginEntry {
  ShortString login;
  ShortString password;
};

struct LoginTable {
  LoginEntry entries[LoginTableCapacity];
  std::size_t pairCount = 0;  // complete pairs of the text, also those past the capacity

  // Entries 0 to EntryCount() - 1 are valid: the pairs that the table holds.
  std::size_t EntryCount() const {
    return pairCount < LoginTableCapacity ? pairCount : LoginTableCapacity;
  }
};

// The XOR key of a file of `length` bytes: the complement of the length's low 8 bits.
std::uint8_t ConfigKeyFor(std::uint64_t length);

// Encodes and decodes alike, in place.
void ScrambleBuffer(unsigned char* buffer, std::size_t bytesRead, std::uint8_t configKey);

// Fills `table` from the first `bytesRead` bytes of `buffer`: fields closed by CR or comma,
// LF and Ctrl-Z skipped, taken in login/password pairs; a field keeps its first 255 bytes.
// Pairs past the capacity are counted but not stored.
void ParseLoginTable(const unsigned char* buffer, std::size_t bytesRead, LoginTable& table);

// The index of the first entry whose login is the typed text; -1 when there is none.
int FindLogin(const LoginTable& table, const char* typed, std::size_t length);

// NotFlushed: the new content is in place, but its directory could not be flushed to disk.
// Refused: the target is not the running user's to write (see `refusal`); nothing written.
enum class EncodeOutcome : std::uint8_t {
  Done,
  ReadFailed,
  TooLarge,
  TooManyPairs,
  Refused,
  WriteFailed,
  NotFlushed
};
struct EncodeResult {
  EncodeOutcome outcome = EncodeOutcome::Done;
  DosError error = ErrNone;
  ReplaceRefusal refusal = ReplaceRefusal::None;
};

// Checks the plain list of `source` (closed on return), then writes it encoded as the new
// content of `targetName`, which is replaced whole or not at all.
EncodeResult EncodeConfig(DosFile& source, const char* targetName);

// Reads and decodes the encoded file `source` (closed on return) into `table`. The decoded
// text is wiped before it returns. A read failure is returned.
DosError LoadConfig(DosFile& source, LoginTable& table);

void WipeConfigBuffer();

}  // namespace kvar::custovar
