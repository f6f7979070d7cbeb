#pragma once
// The class tree as data: one row per class with its parent and the resource string
// of its display name. Row order carries no meaning; tags are unique.

#include <cstdint>

#include "core/TypeTag.h"

struct ClassTableRow {
  TypeTag tag;
  TypeTag parent;
  int32_t stringId;  // resource string id of the display name
};

inline constexpr int32_t kClassTableRows = 132;
extern const ClassTableRow kClassTable[kClassTableRows];

// The row of a tag, null when the class has none.
const ClassTableRow* FindClassRow(TypeTag tag);

// The class test on tags: true when t is wanted or a class below it. A tag
// without a row only matches itself.
bool TagDerivesFrom(TypeTag t, TypeTag wanted);

// Copies the display name of a class (its resource string) into a buffer of
// `length` bytes: "?" for a class without a row. Does nothing for a null buffer or a
// length of 1 or less.
void LoadClassDisplayName(TypeTag tag, char* buffer, int16_t length);

