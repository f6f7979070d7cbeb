/*
 * Keeps attribute values on a node as a list of handles: each slot holds the handle of a
 * PropertyEntry, whose data field is the handle of the value itself. The node's class description,
 * reached through gDictOps, decides which keys can be set and supplies size and type; a stored
 * value takes precedence over the default for its type. Setting a value lets the animation
 * services key it before it is stored. Copying and reading fill a separate list and attach it to
 * the node at the end. The stream form is a flag, then for flag 1 a count and the entries, each
 * four longs and a value. PropertyListGet and PropertyListSet answer 1 for success, but copying,
 * writing and reading answer 0.
 */
#include "core/PropertyList.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/AnimationServices.h"
#include "core/CList.h"
#include "core/DDNode.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Stream.h"

namespace {

// Both tables are kept by address and must stay alive while installed. Without gDictOps no key
// counts as declared, so PropertyListSet refuses every one.
const DictFieldOps* gDictOps = nullptr;
const AutoKeyUndoOps* gUndoOps = nullptr;

constexpr int32_t kEntryBytes = static_cast<int32_t>(sizeof(PropertyEntry));
// Object-model code of a refused or malformed record (class 19).
constexpr int32_t kFormatErrNode = 4;
// No attribute value comes near this; a larger size in a file is damage.
constexpr int32_t kMaxValueSize = 1 << 24;

// The list stores pointers, so a handle travels through it as a number dressed as one; a slot must
// never be dereferenced.
void* HandleToSlot(MemHandle h) { return reinterpret_cast<void*>(static_cast<uintptr_t>(h)); }
MemHandle SlotToHandle(void* slot) { return static_cast<MemHandle>(reinterpret_cast<uintptr_t>(slot)); }

// Bytes of the stream form of a typed value; 0 for strings and raw bytes.
int32_t TypedWidth(int32_t type) {
  // These are also the bytes ReadValue puts into the block, so a type added here needs its case in
  // ReadValue and WriteValue too.
  switch (type) {
    case kPropReal: return 8;
    case kPropLong: case kPropLong5: case kPropFlag: return 4;
    case kPropVector: return 24;
    case kPropQuad: return 32;
    default: return 0;
  }
}

// Copies the entry out, so that callers hold no pointer into an unlocked block while they allocate
// or call other services.
bool ReadEntry(MemHandle h, PropertyEntry* entry) {
  auto* p = static_cast<const PropertyEntry*>(MemHandleDref(h));
  if (p == nullptr) return false;
  *entry = *p;
  return true;
}

// The value goes first, because its handle is known only from the entry.
void ReleaseEntry(MemHandle h) {
  PropertyEntry entry;
  if (ReadEntry(h, &entry) && entry.data != 0) MemHandleRelease(entry.data);
  MemHandleRelease(h);
}

void ReleaseList(CList* list) {
  if (list == nullptr) return;
  for (int32_t i = 0; i < list->count; ++i) ReleaseEntry(SlotToHandle(PtrListItemAt(list, i)));
  PtrListFree(list);
}

// The entry handle of a key, 0 when none.
MemHandle FindEntry(const DDNode* node, const int32_t* key) {
  CList* list = node->propertyList;
  if (list == nullptr) return 0;
  // The first match wins; a later entry with the same key, which a stream may bring, is never
  // reached from here.
  for (int32_t i = 0; i < list->count; ++i) {
    MemHandle h = SlotToHandle(PtrListItemAt(list, i));
    PropertyEntry entry;
    if (ReadEntry(h, &entry) && entry.kind == key[0] && entry.id == key[1]) return h;
  }
  return 0;
}

// The field of the class description that declares the key, null when none.
DDNode* FindField(DDNode* description, const int32_t* key) {
  if (description == nullptr || gDictOps == nullptr || gDictOps->getEntryKey == nullptr) return nullptr;
  // Fields are numbered from 1 to n; index 0 is what the callers use to get the class description
  // from the node.
  int32_t n = description->CountDictFields();
  for (int32_t i = 1; i <= n; ++i) {
    DDNode* field = description->GetDictField(i);
    if (field == nullptr) continue;
    int32_t fieldKey[2] = {0, 0};
    gDictOps->getEntryKey(field, fieldKey);
    if (fieldKey[0] == key[0] && fieldKey[1] == key[1]) return field;
  }
  return nullptr;
}

// The callers' fallback of -1 leads to a refusal: as a size it stops PropertyListSet, as a type it
// leaves PropertyListGet without a default.
int32_t FieldValue(int32_t (*op)(const DDNode*), const DDNode* field, int32_t fallback) {
  return op != nullptr ? op(field) : fallback;
}

// Copies a value into an entry's data: strings up to their zero (the caller's
// text may be shorter than the field), everything else `size` bytes.
void StoreValue(const PropertyEntry& entry, const void* value) {
  auto* data = static_cast<char*>(MemHandleLock(entry.data));
  if (data == nullptr) return;
  if (entry.type == kPropString) {
    const char* text = static_cast<const char*>(value);
    // One byte is held back for the zero. In a field of 8, "abc" gives 3 characters and 5 zeros,
    // and a text of 10 is cut to 7 and one zero. The size must be at least 1, which both ways of
    // making an entry check.
    size_t n = strnlen(text, static_cast<size_t>(entry.size - 1));
    std::memcpy(data, text, n);
    std::memset(data + n, 0, static_cast<size_t>(entry.size) - n);
  } else {
    std::memcpy(data, value, static_cast<size_t>(entry.size));
  }
  MemHandleUnlock(entry.data);
}

// Must run before the new value is stored, so that the undo record is taken while the node still
// has its old one. The undo calls form a bracket around the keying and are made only while
// auto-keying is on; setKeyAtCurrentTime is called either way.
void AutoKey(DDNode* node, const int32_t* key, const void* value, int32_t qualifier) {
  const AnimationServices* anim = GetAnimationServices();
  bool recording = anim != nullptr && anim->isAutoKeying != nullptr && anim->isAutoKeying() != 0;
  bool undo = recording && gUndoOps != nullptr;
  if (undo && gUndoOps->beginBlockUndo != nullptr) gUndoOps->beginBlockUndo(kAutoKeyUndoText);
  if (undo && gUndoOps->recordAttributeUndo != nullptr) gUndoOps->recordAttributeUndo(node, key[0], key[1], qualifier);
  if (anim != nullptr && anim->setKeyAtCurrentTime != nullptr) anim->setKeyAtCurrentTime(node, key, value, qualifier, 1);
  if (undo && gUndoOps->postUndoUpdate != nullptr) gUndoOps->postUndoUpdate();
  if (undo && gUndoOps->endBlockUndo != nullptr) gUndoOps->endBlockUndo();
}

void PostFormatError() {
  ErrRecord record{kSevError, kFormatErrNode, kFormatErrNode, 0, nullptr, 0};
  ErrSet(kErrStreamFormat, &record);
}

}  // namespace

const DictFieldOps* SetDictFieldOps(const DictFieldOps* ops) {
  const DictFieldOps* previous = gDictOps;
  gDictOps = ops;
  return previous;
}

const AutoKeyUndoOps* SetAutoKeyUndoOps(const AutoKeyUndoOps* ops) {
  const AutoKeyUndoOps* previous = gUndoOps;
  gUndoOps = ops;
  return previous;
}

int32_t PropertyListGet(DDNode* node, const int32_t* key, void* out, int32_t) {
  if (node == nullptr || key == nullptr) return 0;
  DDNode* description = node->GetDictField(0);
  // The list is searched before the description, so a stored value is answered even when the class
  // does not declare its key.
  MemHandle h = FindEntry(node, key);
  if (h != 0) {
    PropertyEntry entry;
    if (out == nullptr || !ReadEntry(h, &entry)) return 0;
    const void* data = MemHandleLock(entry.data);
    if (data == nullptr) return 0;
    // The whole field is copied, for a string also what follows its zero, so out needs room for
    // the entry's size and not just for the text.
    std::memcpy(out, data, static_cast<size_t>(entry.size));
    MemHandleUnlock(entry.data);
    return 1;
  }
  DDNode* field = FindField(description, key);
  if (field == nullptr || out == nullptr) return 0;
  // gDictOps cannot be null here, since FindField would have found no field.
  switch (FieldValue(gDictOps->getEntryKind, field, -1)) {
    case kPropReal: {
      double zero = 0.0;
      std::memcpy(out, &zero, sizeof zero);
      return 1;
    }
    case kPropLong:
    case kPropLong5: {
      int32_t zero = 0;
      std::memcpy(out, &zero, sizeof zero);
      return 1;
    }
    case kPropVector: {
      double zeros[3] = {0.0, 0.0, 0.0};
      std::memcpy(out, zeros, sizeof zeros);
      return 1;
    }
    case kPropString:
      static_cast<char*>(out)[0] = '\0';
      return 1;
    // A flag that was never set counts as on, unlike the numbers, which default to zero.
    case kPropFlag: {
      int32_t one = 1;
      std::memcpy(out, &one, sizeof one);
      return 1;
    }
    // Quads and raw bytes have no default: the answer is 0 and out stays untouched.
    default:
      return 0;
  }
}

int32_t PropertyListSet(DDNode* node, const int32_t* key, const void* value, int32_t qualifier) {
  if (node == nullptr || key == nullptr || value == nullptr) return 0;
  DDNode* field = FindField(node->GetDictField(0), key);
  if (field == nullptr) return 0;
  bool animatable = (FieldValue(gDictOps->getEntryFlags, field, 0) & kDictFieldAnimatable) != 0;

  if (MemHandle h = FindEntry(node, key); h != 0) {
    PropertyEntry entry;
    if (!ReadEntry(h, &entry)) return 0;
    if (animatable) AutoKey(node, key, value, qualifier);
    // The entry keeps the size and type it was made with, and value must supply that many bytes
    // unless it is a string.
    StoreValue(entry, value);
    return 1;
  }

  PropertyEntry entry{key[0], key[1], FieldValue(gDictOps->getFieldSize, field, -1),
                      FieldValue(gDictOps->getEntryKind, field, -1), 0};
  if (entry.size <= 0 || entry.size > kMaxValueSize) return 0;
  MemHandle h = MemNewHandle(kEntryBytes);
  if (h == 0) return 0;
  entry.data = MemNewHandle(entry.size);
  if (entry.data == 0) {
    MemHandleRelease(h);
    return 0;
  }
  // From here the block names its value handle, so ReleaseEntry(h) frees both on the failures
  // below.
  std::memcpy(MemHandleDref(h), &entry, sizeof entry);
  if (animatable) AutoKey(node, key, value, qualifier);
  StoreValue(entry, value);

  // A list that cannot take the entry leaves the node as it was.
  bool madeList = false;
  if (node->propertyList == nullptr) {
    node->propertyList = CObject::New<CList>();
    if (node->propertyList == nullptr) {
      ReleaseEntry(h);
      return 0;
    }
    madeList = true;
  }
  if (CListAppend(node->propertyList, HandleToSlot(h)) != 0) {
    ReleaseEntry(h);
    // Only a list made by this call is taken away again; an older one still holds the node's other
    // entries.
    if (madeList) {
      PtrListFree(node->propertyList);
      node->propertyList = nullptr;
    }
    return 0;
  }
  return 1;
}

void PropertyListFree(DDNode* node) {
  if (node == nullptr) return;
  ReleaseList(node->propertyList);
  node->propertyList = nullptr;
}

int32_t PropertyListCopy(const DDNode* source, DDNode* target) {
  // The old pointer is dropped without being freed, so the target must not own a list of its own,
  // and it must not be the source itself.
  target->propertyList = nullptr;
  CList* from = source->propertyList;
  if (from == nullptr) return 0;
  CList* list = CObject::New<CList>();
  if (list == nullptr) return 1;
  for (int32_t i = 0; i < from->count; ++i) {
    PropertyEntry entry;
    if (!ReadEntry(SlotToHandle(PtrListItemAt(from, i)), &entry)) continue;
    MemHandle h = MemNewHandle(kEntryBytes);
    MemHandle data = h != 0 ? MemHandleClone(entry.data) : 0;
    // One test covers both failures, since the value is cloned only when the entry's handle was
    // obtained.
    if (data == 0) {
      if (h != 0) MemHandleRelease(h);
      ReleaseList(list);
      return 1;
    }
    // The copied entry still names the source's value; without this both lists would release the
    // same handle.
    entry.data = data;
    std::memcpy(MemHandleDref(h), &entry, sizeof entry);
    if (CListAppend(list, HandleToSlot(h)) != 0) {
      ReleaseEntry(h);
      ReleaseList(list);
      return 1;
    }
  }
  target->propertyList = list;
  return 0;
}

// The entry handed out is a copy, but its data handle still belongs to the list and must not be
// released by the caller.
bool PropertyListEntryAt(const DDNode* node, int32_t index, PropertyEntry* entry) {
  if (node == nullptr || node->propertyList == nullptr) return false;
  if (index < 0 || index >= node->propertyList->count) return false;
  return ReadEntry(SlotToHandle(PtrListItemAt(node->propertyList, index)), entry);
}

namespace {

// Writes the value of an entry in its stream form. A value shorter than its type
// (a field declared too small) goes out zero-padded, so the stream always holds the
// width the reader expects.
int32_t WriteValue(const PropertyEntry& entry) {
  const auto* data = entry.data != 0 ? static_cast<const char*>(MemHandleLock(entry.data)) : nullptr;
  // The smaller of the declared size and the block's real size, so neither a short block nor a
  // missing one is read past its end.
  int32_t have = data != nullptr ? std::min(entry.size, std::max(MemHandleSize(entry.data), 0)) : 0;
  int32_t width = TypedWidth(entry.type);
  int32_t result;
  if (width > 0) {
    // 32 bytes hold the widest typed value, a quad. A real with only 4 bytes stored fills the
    // first half and leaves the rest zero.
    char value[32] = {};
    if (have > 0) std::memcpy(value, data, static_cast<size_t>(std::min(have, width)));
    if (entry.type == kPropReal || entry.type == kPropVector || entry.type == kPropQuad) {
      double reals[4];
      std::memcpy(reals, value, static_cast<size_t>(width));
      result = WriteReals(reals, width / 8);
    } else {
      int32_t n;
      std::memcpy(&n, value, sizeof n);
      result = WriteLongs(&n, 1);
    }
  } else if (entry.type == kPropString) {
    // The length is bounded by the bytes at hand, so a block without a closing zero still ends.
    std::string text(data != nullptr ? data : "", have > 0 ? strnlen(data, static_cast<size_t>(have)) : 0);
    result = WriteString(text.c_str());
  } else {
    // Raw bytes: exactly `size` of them, zeros for what the handle lacks.
    std::vector<char> bytes(static_cast<size_t>(std::max(entry.size, 0)), 0);
    if (have > 0) std::memcpy(bytes.data(), data, static_cast<size_t>(have));
    result = WriteBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  if (data != nullptr) MemHandleUnlock(entry.data);
  return result;
}

}  // namespace

int32_t PropertyListWrite(DDNode* node, int32_t) {
  CList* list = node != nullptr ? node->propertyList : nullptr;
  int32_t count = list != nullptr ? list->count : 0;
  // An empty list is written like a missing one, as a single 0. Two entries give 1, then 2, then
  // the entries.
  int32_t flag = count > 0 ? 1 : 0;
  if (WriteLongs(&flag, 1) != 0) return 1;
  if (flag == 0) return 0;
  if (WriteLongs(&count, 1) != 0) return 1;
  for (int32_t i = 0; i < count; ++i) {
    // An entry that cannot be read still goes out as a well-formed one, so the
    // stream keeps the count it announced.
    PropertyEntry entry{0, 0, 4, kPropLong, 0};
    // The result can be ignored: a failed read leaves the placeholder alone, and its missing data
    // handle makes WriteValue send a zero long.
    ReadEntry(SlotToHandle(PtrListItemAt(list, i)), &entry);
    int32_t head[4] = {entry.kind, entry.id, entry.size, entry.type};
    if (WriteLongs(head, 4) != 0 || WriteValue(entry) != 0) return 1;
  }
  return 0;
}

namespace {

int64_t BytesLeft() {
  int32_t stream = GetInputStream();
  return GetStreamLength(stream) - GetStreamPosition(stream);
}

// Reads one value of the entry into `data` (a block of entry.size bytes).
int32_t ReadValue(const PropertyEntry& entry, void* data) {
  int32_t width = TypedWidth(entry.type);
  if (entry.type == kPropReal || entry.type == kPropVector || entry.type == kPropQuad)
    return ReadReals(static_cast<double*>(data), width / 8);
  if (width == 4) return ReadLongs(static_cast<int32_t*>(data), 1);
  if (entry.type == kPropString) return ReadString(static_cast<char*>(data), entry.size);
  return ReadBytes(data, entry.size);
}

// ReadValue fills a typed value's full width whatever the size says, so a smaller block would be
// overrun; a vector needs at least 24 bytes. A string's size is the room of its field and may
// exceed the text in the stream, so it is not held against the bytes left, as raw bytes are.
bool SizeFitsType(const PropertyEntry& entry, int64_t left) {
  if (entry.size <= 0 || entry.size > kMaxValueSize) return false;
  int32_t width = TypedWidth(entry.type);
  if (width > 0) return entry.size >= width;
  if (entry.type == kPropString) return true;
  return entry.size <= left;
}

// The entries of a list the stream announced. Out of line: the objects without a
// list, most of those a document holds, pay nothing for its frame.
[[gnu::noinline]] int32_t ReadListEntries(DDNode* node) {
  // The count is checked before anything is allocated for it: with 100 bytes left, at most 100 /
  // 17 = 5 entries are accepted.
  int32_t count = 0;
  if (ReadLongs(&count, 1) != 0) return 1;
  // Every entry takes at least its four longs and one byte of value.
  if (count < 0 || count > BytesLeft() / 17) {
    PostFormatError();
    return 1;
  }

  CList* list = CObject::New<CList>();
  if (list == nullptr) return 1;
  // Once false it stays false: the remaining entries are read only to move the stream on, and the
  // final answer is 1.
  bool storing = true;
  for (int32_t i = 0; i < count; ++i) {
    int32_t head[4];
    if (ReadLongs(head, 4) != 0) {
      ReleaseList(list);
      return 1;
    }
    PropertyEntry entry{head[0], head[1], head[2], head[3], 0};
    if (!SizeFitsType(entry, BytesLeft())) {
      ReleaseList(list);
      PostFormatError();
      return 1;
    }
    MemHandle h = storing ? MemNewHandle(kEntryBytes) : 0;
    entry.data = h != 0 ? MemNewHandle(entry.size) : 0;
    if (entry.data == 0) {
      // Out of memory: this and every later entry is read past and dropped, so
      // the fields after the list stay in step.
      if (h != 0) MemHandleRelease(h);
      storing = false;
      std::vector<char> scratch(static_cast<size_t>(std::max(entry.size, 32)));
      if (ReadValue(entry, scratch.data()) != 0) {
        ReleaseList(list);
        return 1;
      }
      continue;
    }
    int32_t failed = ReadValue(entry, MemHandleLock(entry.data));
    MemHandleUnlock(entry.data);
    // Done even when the value could not be read, because ReleaseEntry finds the data handle
    // through this block.
    std::memcpy(MemHandleDref(h), &entry, sizeof entry);
    if (failed != 0) {
      ReleaseEntry(h);
      ReleaseList(list);
      return 1;
    }
    if (CListAppend(list, HandleToSlot(h)) != 0) {
      ReleaseEntry(h);
      storing = false;
    }
  }
  // The node's old list is given up only now, so a read or format failure above leaves it in
  // place. When memory ran out, the node still gets the entries that were stored.
  PropertyListFree(node);
  // A node without attributes has a null list, not an empty one.
  if (list->count == 0) {
    PtrListFree(list);
    list = nullptr;
  }
  node->propertyList = list;
  return storing ? 0 : 1;
}

}  // namespace

int32_t PropertyListRead(DDNode* node, int32_t) {
  if (node == nullptr) return 1;
  int32_t flag = 0;
  if (ReadLongs(&flag, 1) != 0) return 1;
  if (flag == 0) {
    // Most objects read have no list to free.
    if (node->propertyList != nullptr) PropertyListFree(node);
    return 0;
  }
  // PropertyListWrite puts out only 0 or 1; with anything else the stream is damaged or out of
  // step, and the node is left as it was.
  if (flag != 1) {
    PostFormatError();
    return 1;
  }
  return ReadListEntries(node);
}
