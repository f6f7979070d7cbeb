#pragma once
// Typed property lists: attribute values of a DDNode keyed by (kind, id), with the
// types and sizes its class description declares.
//
// Each entry is one memory handle holding five 32-bit fields: kind, id, size, type,
// data handle. The stream form (in the stream's byte order): long list flag (1 when
// there are entries), and when 1: long count, then per entry long kind, id, size,
// type and the value: type 0 one real, 1/5/15 one long, 2 three reals, 3 four reals,
// 4 a string (at most `size` bytes with its zero), any other `size` raw bytes.

#include <cstdint>

class CObject;
class DDNode;

struct PropertyEntry {
  int32_t kind;
  int32_t id;
  int32_t size;
  int32_t type;
  uint32_t data;  // memory handle of `size` bytes
};

// Value type codes.
inline constexpr int32_t kPropReal = 0;
inline constexpr int32_t kPropLong = 1;
inline constexpr int32_t kPropVector = 2;
inline constexpr int32_t kPropQuad = 3;
inline constexpr int32_t kPropString = 4;
inline constexpr int32_t kPropLong5 = 5;
inline constexpr int32_t kPropFlag = 15;  // a long that defaults to 1

// The flag of a dictionary field whose value is keyed automatically.
inline constexpr int32_t kDictFieldAnimatable = 4;
// The undo name of automatic keys.
inline constexpr int32_t kAutoKeyUndoText = 630;

// 1 and `out` filled when the key has a value, or the declared type's default
// (real 0, long 0, three reals 0, empty string, type 15 long 1); else 0.
int32_t PropertyListGet(DDNode* node, const int32_t* key, void* out, int32_t qualifier);
// 1 when the value was stored; 0 when the class description does not declare the
// key or memory runs out (nothing changes then).
int32_t PropertyListSet(DDNode* node, const int32_t* key, const void* value, int32_t qualifier);
// Releases every entry and the list; the pointer becomes null.
void PropertyListFree(DDNode* node);
// A deep copy of the source's list for the target (which must have none). Answers
// 0, or non-zero when memory ran out (the target is then left without a list).
int32_t PropertyListCopy(const DDNode* source, DDNode* target);
// The stream form on the current output / input stream. Write answers 0 or
// non-zero (class 18 pending). Read builds the whole list before it replaces the
// node's: a truncated or malformed list is refused (class 18 from the stream, or
// class 19 code 4 for a bad count, size or type) and the node keeps its old list.
int32_t PropertyListWrite(DDNode* node, int32_t mode = 0);
int32_t PropertyListRead(DDNode* node, int32_t mode = 0);
// Entries in list order, for tests and dumps: false past the end.
bool PropertyListEntryAt(const DDNode* node, int32_t index, PropertyEntry* entry);

// What a property list asks of a class description's field, a data-dictionary entry
// of the script subsystem, which installs this table when it starts.
struct DictFieldOps {
  void (*getEntryKey)(const DDNode* field, int32_t* key);  // two longs
  int32_t (*getEntryKind)(const DDNode* field);            // the value type code
  int32_t (*getFieldSize)(const DDNode* field);            // -1 when it has none
  int32_t (*getEntryFlags)(const DDNode* field);
};
// Answers the table it replaces; null removes it (then no key is declared).
const DictFieldOps* SetDictFieldOps(const DictFieldOps* ops);

// The block-undo steps around an automatic key, filled by the undo journal's owner.
struct AutoKeyUndoOps {
  void (*beginBlockUndo)(int32_t textId);
  void (*recordAttributeUndo)(DDNode* node, int32_t kind, int32_t id, int32_t qualifier);
  void (*postUndoUpdate)();
  void (*endBlockUndo)();
};
const AutoKeyUndoOps* SetAutoKeyUndoOps(const AutoKeyUndoOps* ops);
