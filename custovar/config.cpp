/*
 * Turns a plain login list into an encoded file and an encoded file back into a login table, using
 * one XOR key derived from the file's length. Encoding reads the source once, parses it as a
 * trial, scrambles the bytes and hands them to the replace calls. Loading reads, scrambles again
 * with the same key and parses into the caller's table. Both share one static buffer, so they
 * cannot overlap, and each wipes it on every return.
 */
#include "config.h"

#include <array>
#include <cstring>
#include <initializer_list>

#include "runtime.h"

namespace kvar::custovar {
namespace {

// The file's bytes after the single block read, plain or encoded.
unsigned char ConfigBuffer[ConfigBufferSize];

// The parse of a plain list that /c checks before writing it.
LoginTable CheckedTable;

ReplaceTarget Target;

using CharClass = std::array<bool, 256>;

// Unlisted bytes stay false, and an unsigned char index cannot leave the 256 entries.
constexpr CharClass MakeClass(std::initializer_list<unsigned char> members) {
  CharClass table{};
  for (const unsigned char c : members) table[c] = true;
  return table;
}

// CR and comma are in both sets, so they close a field without being stored. LF is only skipped,
// so CR LF closes one field, not two.
constexpr CharClass SkippedChars = MakeClass({10, 13, 26, 44});
constexpr CharClass SeparatorChars = MakeClass({13, 44});

// Reads the whole rest of `file` to learn its length; a file that reports no size (those of
// /proc) tells it no other way.
std::uint64_t RestLength(DosFile& file) {
  std::uint64_t length = 0;
  unsigned char scratch[4096];
  while (!AtEnd(file)) {
    CheckBreak();
    std::uint32_t n = 0;
    if (ReadBlock(file, scratch, sizeof scratch, n) != ErrNone || n == 0) break;
    length += n;
  }
  WipeMemory(scratch, sizeof scratch);
  return length;
}

}  // namespace

bool SameText(const ShortString& field, const char* bytes, std::size_t length) {
  return field.length == length && std::memcmp(field.text, bytes, length) == 0;
}

// A length of 300 leaves 44 after the modulo, so the key is 211.
std::uint8_t ConfigKeyFor(std::uint64_t length) {
  return static_cast<std::uint8_t>(255 - (length % 256));
}

void ScrambleBuffer(unsigned char* buffer, std::size_t bytesRead, std::uint8_t configKey) {
  for (std::size_t i = 0; i < bytesRead; ++i) buffer[i] ^= configKey;
}

void ParseLoginTable(const unsigned char* buffer, std::size_t bytesRead, LoginTable& table) {
  // Bytes are appended at each field's length, so the lengths and the pair count must start from
  // zero.
  WipeMemory(&table, sizeof table);
  bool inPassword = false;
  // Fields of pairs beyond the table go nowhere.
  ShortString* field = &table.entries[0].login;
  for (std::size_t i = 0; i < bytesRead; ++i) {
    const unsigned char c = buffer[i];
    if (!SkippedChars[c] && field != nullptr && field->length < FieldCapacity) {
      field->text[field->length++] = c;
    }
    if (!SeparatorChars[c]) continue;
    if (!inPassword) {
      inPassword = true;
      field =
          table.pairCount < LoginTableCapacity ? &table.entries[table.pairCount].password : nullptr;
    } else {
      inPassword = false;
      // A pair counts only when its password is closed: "ann,pw" without a final CR or comma
      // leaves the count unchanged, and FindLogin does not see that entry.
      ++table.pairCount;
      field =
          table.pairCount < LoginTableCapacity ? &table.entries[table.pairCount].login : nullptr;
    }
  }
}

int FindLogin(const LoginTable& table, const char* typed, std::size_t length) {
  // The bound is EntryCount because pairCount can exceed the array.
  for (std::size_t i = 0; i < table.EntryCount(); ++i) {
    if (SameText(table.entries[i].login, typed, length)) return static_cast<int>(i);
  }
  return -1;
}

EncodeResult EncodeConfig(DosFile& source, const char* targetName) {
  EncodeResult result;
  std::uint32_t bytesRead = 0;
  if (!AtEnd(source)) result.error = ReadBlock(source, ConfigBuffer, ConfigBufferSize, bytesRead);
  bool tooLarge = false;
  if (result.error == ErrNone && !AtEnd(source)) {
    // One byte past a full buffer decides the limit without asking for a size: 13005 bytes pass,
    // 13006 do not.
    unsigned char probe = 0;
    std::uint32_t extra = 0;
    result.error = ReadBlock(source, &probe, 1, extra);
    tooLarge = extra > 0;
  }
  CloseFile(source);

  // The list is checked whole before the target is touched.
  if (result.error != ErrNone) {
    result.outcome = EncodeOutcome::ReadFailed;
  } else if (tooLarge) {
    result.outcome = EncodeOutcome::TooLarge;
  } else {
    ParseLoginTable(ConfigBuffer, bytesRead, CheckedTable);
    if (CheckedTable.pairCount > LoginTableCapacity) result.outcome = EncodeOutcome::TooManyPairs;
    WipeMemory(&CheckedTable, sizeof CheckedTable);
  }
  if (result.outcome != EncodeOutcome::Done) {
    WipeConfigBuffer();
    return result;
  }

  // Longer lists were refused above, so bytesRead is the whole length. XOR keeps that length,
  // which lets LoadConfig derive the same key from the target.
  ScrambleBuffer(ConfigBuffer, bytesRead, ConfigKeyFor(bytesRead));
  result.error = BeginReplace(Target, targetName);
  // An empty list skips the write but is still committed.
  if (result.error == ErrNone && bytesRead > 0) {
    result.error = ReplaceWrite(Target, ConfigBuffer, bytesRead);
  }
  if (result.error == ErrNone) {
    result.error = CommitReplace(Target);
  } else {
    AbortReplace(Target);
  }
  if (result.error != ErrNone) {
    result.refusal = Target.refusal;
    // Tells a failure after the swap from one that left the old content in place.
    if (Target.replaced) {
      result.outcome = EncodeOutcome::NotFlushed;
    } else {
      result.outcome = Target.refusal != ReplaceRefusal::None ? EncodeOutcome::Refused
                                                              : EncodeOutcome::WriteFailed;
    }
  }
  WipeConfigBuffer();
  return result;
}

DosError LoadConfig(DosFile& source, LoginTable& table) {
  std::uint32_t bytesRead = 0;
  DosError error = ErrNone;
  if (!AtEnd(source)) error = ReadBlock(source, ConfigBuffer, ConfigBufferSize, bytesRead);
  // The key comes from the length of the whole file, also beyond the bytes decoded.
  std::uint64_t length = bytesRead;
  if (error == ErrNone) {
    if (source.sizeKnown) {
      error = FileSizeOf(source, length);
    } else {
      length += RestLength(source);
    }
  }
  CloseFile(source);
  if (error != ErrNone) {
    WipeConfigBuffer();
    return error;
  }
  // A file of 13100 bytes has its first 13005 decoded, with key 211 taken from 13100.
  ScrambleBuffer(ConfigBuffer, bytesRead, ConfigKeyFor(length));
  ParseLoginTable(ConfigBuffer, bytesRead, table);
  WipeConfigBuffer();
  return ErrNone;
}

void WipeConfigBuffer() {
  WipeMemory(ConfigBuffer, sizeof ConfigBuffer);
}

}  // namespace kvar::custovar
