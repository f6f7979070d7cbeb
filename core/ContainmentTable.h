#pragma once
// Which type may contain which: the grammar of link streams and of the objects a
// user may create under a node. A parent's row lists its allowed children in a fixed
// order; lookups match the parent's own type exactly (no class inheritance), and a
// type without a row may have no children.

#include <cstdint>

#include "core/TypeTag.h"

class CObject;

inline constexpr int32_t kContainmentRows = 41;

// The allowed child types of a parent type, ended by kTagEnd; null without a row.
const TypeTag* ContainmentRow(TypeTag parentType);
// False for type 0 and for a parent type without a row.
bool TypeCanContain(TypeTag parentType, TypeTag type);

// The queries on a node's own type (its GetTag).
bool CanContainType(const CObject* node, TypeTag type);
// The first type of the node's row; kTagEnd without a row.
TypeTag FirstAllowedChildType(const CObject* node);
// The type at 0-based position n of the row; kTagEnd past the end or without a row.
TypeTag NthAllowedChildType(const CObject* node, uint16_t n);
