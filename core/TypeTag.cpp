/*
 * Converts tags to and from four bytes by shifting, so the result does not depend on the machine's
 * byte order or on the pointer's alignment.
 */
#include "core/TypeTag.h"

TypeTag SignatureToTag(const void* bytes) {
  const auto* b = static_cast<const uint8_t*>(bytes);
  return (static_cast<TypeTag>(b[0]) << 24) | (static_cast<TypeTag>(b[1]) << 16) |
         (static_cast<TypeTag>(b[2]) << 8) | static_cast<TypeTag>(b[3]);
}

void TagToSignature(TypeTag tag, void* bytes) {
  auto* b = static_cast<uint8_t*>(bytes);
  b[0] = static_cast<uint8_t>(tag >> 24);
  b[1] = static_cast<uint8_t>(tag >> 16);
  b[2] = static_cast<uint8_t>(tag >> 8);
  b[3] = static_cast<uint8_t>(tag);
}
