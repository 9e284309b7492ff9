// What the UTF-8 scan knows of each code point, from tables generated in the build out of
// the Unicode Character Database.
#pragma once

#include <cstdint>

namespace kvar::skrivo {

// The kind of a character, by the role it plays in the counts.
enum CharKind : std::uint8_t {
  KindNonprintable = 0,  // Cc, Cf, Cs, Co, Cn, Zl, Zp and ill-formed bytes
  KindSymbol,            // every other printable character not named below
  KindLetter,            // L*
  KindDigit,             // Nd
  KindMark,              // M*: takes the role of the character before it
  KindDeclarative,       // the sentence terminators, by kind
  KindExclamatory,
  KindInterrogative,
  KindCr,
  KindLf,
  KindCount,
};

inline constexpr unsigned UnicodeBlockBits = 8;
inline constexpr std::uint32_t MaxCodePoint = 0x10FFFF;

extern const char UnicodeVersion[];  // of the database the tables were made from
// Where in UnicodeBlocks the block of each 256 code points starts; equal blocks are stored
// once.
extern const std::uint16_t UnicodeBlockStart[(MaxCodePoint + 1) >> UnicodeBlockBits];
extern const std::uint8_t UnicodeBlocks[];

// Low four bits the kind, bits 4 and 5 the display width (0, 1 or 2). cp <= MaxCodePoint.
inline std::uint8_t CharProperty(std::uint32_t cp) {
  return UnicodeBlocks[UnicodeBlockStart[cp >> UnicodeBlockBits] +
                       (cp & ((1u << UnicodeBlockBits) - 1))];
}
constexpr CharKind KindOf(std::uint8_t property) {
  return static_cast<CharKind>(property & 0x0F);
}
constexpr unsigned WidthOf(std::uint8_t property) {
  return property >> 4;
}

}  // namespace kvar::skrivo
