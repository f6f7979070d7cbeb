#pragma once
// Four-character type tags. The first character sits in the most significant byte,
// so a tag reads the same in a hex dump of the value as in the source. The
// signature is the same four characters as bytes in reading order.

#include <cstdint>

using TypeTag = uint32_t;

constexpr TypeTag MakeTag(const char (&s)[5]) {
  return (static_cast<TypeTag>(static_cast<uint8_t>(s[0])) << 24) |
         (static_cast<TypeTag>(static_cast<uint8_t>(s[1])) << 16) |
         (static_cast<TypeTag>(static_cast<uint8_t>(s[2])) << 8) |
         static_cast<TypeTag>(static_cast<uint8_t>(s[3]));
}

// "????": the end marker of tag lists and the parent of the root rows of the class table.
inline constexpr TypeTag kTagEnd = MakeTag("????");
inline constexpr TypeTag kTagBase = MakeTag("BASE");

// Reads four bytes in reading order; the first is the most significant.
TypeTag SignatureToTag(const void* bytes);
// Writes the four characters, most significant first, with no terminator.
void TagToSignature(TypeTag tag, void* bytes);
