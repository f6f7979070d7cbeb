/*
 * Keeps typed values in one sorted array and offers them as C++ methods and through an ops table
 * whose functions mostly forward to those methods. Calls such as GetValue and PutValue first turn
 * the caller's key into its interned pointer, because Search compares addresses and not text;
 * Find, GetObject and GetByte expect that pointer already. Small values live in the entry, larger
 * ones in allocator blocks, and objects as counted pointers, all given up through ReleaseValue. No
 * reference is taken on the allocator or the string table, so both must outlive the dictionary.
 */
#include "render/plugin/RuvDictionary.h"

#include <algorithm>
#include <cstring>

#include "render/plugin/RuvAllocator.h"
#include "render/plugin/RuvGuid.h"
#include "render/plugin/RuvStringTable.h"

namespace {

RuvDictionary* Self(void* self) { return static_cast<RuvDictionary*>(self); }

RuvResult DictQuery(void* self, const RuvGuid* iid, void** out) {
  if (out == nullptr) return kRuvNoInterface;
  if (GuidEqual(*iid, IID_IUnknown) || GuidEqual(*iid, IID_RuvDictionary)) {
    // Both ids answer with the same pointer, and the caller owes a Release for it.
    ++Self(self)->refs;
    *out = self;
    return 0;
  }
  *out = nullptr;
  return kRuvNoInterface;
}
uint32_t DictAddRef(void* self) { return ++Self(self)->refs; }
uint32_t DictRelease(void* self) {
  RuvDictionary* d = Self(self);
  if (--d->refs != 0) return d->refs;
  // The values go first, then the array, then the struct, because each step still reads what the
  // next one frees.
  d->ClearValues();
  RuvFree(d->allocator, d->entries);
  d->ops = RuvReleasedTable();
  RuvFree(d->allocator, d);
  return 0;
}
RuvResult DictReserve(void* self, uint32_t n) { return Self(self)->Reserve(n); }
RuvResult DictNewSub(void* self, void** out, const char* key) {
  RuvDictionary* sub = nullptr;
  RuvResult r = Self(self)->NewSubDictionary(&sub, key);
  if (out != nullptr) *out = sub;
  return r;
}
RuvResult DictGet(void* self, int32_t type, void* buffer, uint32_t size, const char* key) {
  return Self(self)->GetValue(type, buffer, size, key);
}
RuvResult DictPut(void* self, int32_t type, const void* data, uint32_t size, const char* key) {
  return Self(self)->PutValue(type, data, size, key);
}
RuvResult DictRemove(void* self, const char* key) { return Self(self)->RemoveValue(key); }
RuvResult DictCount(void* self, int32_t* count) {
  if (count != nullptr) *count = Self(self)->count;
  return 0;
}
RuvResult DictGetAt(void* self, int32_t index, int32_t* type, uint32_t* length, const char** key) {
  return Self(self)->GetValueAt(index, type, length, key);
}
RuvResult DictInfo(void* self, int32_t* type, uint32_t* length, const char* key) {
  return Self(self)->GetValueInfo(type, length, key);
}
const char* DictIntern(void* self, const char* key) { return Self(self)->strings->InternKey(key); }

const RuvDictionaryOps kDictOps = {DictQuery, DictAddRef, DictRelease, DictReserve, DictNewSub,
                                   DictGet,   DictPut,    DictRemove,  DictCount,   DictGetAt,
                                   DictInfo,  DictIntern};

// Binary search by key address: the index of the key or of its insertion point.
int32_t Search(const RuvDictionary* d, const char* key, bool* found) {
  // The key, if present, lies in [lo, hi). With keys at 0x10, 0x20 and 0x40, a search for 0x30
  // looks at index 1, then 2, and ends with lo = 2, the place to insert it.
  int32_t lo = 0, hi = d->count;
  while (lo < hi) {
    const int32_t mid = (lo + hi) / 2;
    const char* k = d->entries[mid].key;
    if (k == key) {
      *found = true;
      return mid;
    }
    // std::less orders pointers into unrelated blocks, which the plain operator does not promise.
    if (std::less<const char*>()(k, key))
      lo = mid + 1;
    else
      hi = mid;
  }
  *found = false;
  return lo;
}

}  // namespace

int32_t RuvTypeLength(int32_t type) {
  // Types 1 and 2 are recorded with length 4 although their entries hold a whole pointer, so code
  // that handles the value has to test the type before it goes by the length.
  static const int32_t kLengths[13] = {-1, 4, 4, 4, 4, 8, 1, 16, 0, 0, 8, 8, 16};
  return type < 1 || type > 12 ? -1 : kLengths[type];
}

RuvDictionary* RuvDictionary::Create(RuvAllocator* allocator, RuvStringTable* strings,
                                     uint32_t capacity) {
  if (capacity == 0) capacity = 4;
  // The capacity is kept in 16 bits.
  if (capacity > 0xFFFF) return nullptr;
  auto* d = static_cast<RuvDictionary*>(RuvAlloc(allocator, sizeof(RuvDictionary)));
  if (d == nullptr) return nullptr;
  d->entries = static_cast<RuvDictEntry*>(RuvAlloc(allocator, capacity * sizeof(RuvDictEntry)));
  if (d->entries == nullptr) {
    RuvFree(allocator, d);
    return nullptr;
  }
  d->ops = &kDictOps;
  d->next = nullptr;
  d->allocator = allocator;
  d->strings = strings;
  d->refs = 1;
  d->capacity = static_cast<uint16_t>(capacity);
  d->count = 0;
  return d;
}

// Drops the object reference or frees the value's block. A second call on the same entry does
// nothing, because the pointer is null by then and the holder count stops at 0; ClearValues relies
// on this after ReleaseValuesOfType.
void RuvDictionary::ReleaseValue(RuvAllocator* allocator, RuvDictEntry& e) {
  if ((e.type == kRuvTypeDictionary || e.type == kRuvTypeObject) && e.value.pointer != nullptr)
    RuvReleaseObject(e.value.pointer);
  if (e.holders > 0) --e.holders;
  if (e.holders == 0 && e.length > 4 && e.type != kRuvTypeDictionary && e.type != kRuvTypeObject)
    RuvFree(allocator, e.value.pointer);
  e.value.pointer = nullptr;
}

// Grows the array and does not shrink it. The entries move as plain bytes, so their references and
// blocks change hands without any counting, and a failed allocation leaves the old array in place.
// Pointers got from Find are stale after a growth.
RuvResult RuvDictionary::Reserve(uint32_t wanted) {
  if (wanted <= capacity) return 0;
  if (wanted > 0xFFFF) return kRuvOutOfMemory;
  auto* grown = static_cast<RuvDictEntry*>(RuvAlloc(allocator, wanted * sizeof(RuvDictEntry)));
  if (grown == nullptr) return kRuvOutOfMemory;
  if (count > 0) std::memcpy(grown, entries, count * sizeof(RuvDictEntry));
  RuvFree(allocator, entries);
  entries = grown;
  capacity = static_cast<uint16_t>(wanted);
  return 0;
}

RuvDictEntry* RuvDictionary::Find(const char* key) {
  bool found = false;
  const int32_t at = Search(this, key, &found);
  return found ? &entries[at] : nullptr;
}

// The new entry is built in full before the array is touched, so a refused size or a lack of
// memory leaves the stored values as they were. For types of fixed length a size of 0 means the
// caller does not state it.
RuvResult RuvDictionary::PutValue(int32_t type, const void* data, uint32_t size, const char* key) {
  const int32_t fixed = RuvTypeLength(type);
  if (fixed < 0) return kRuvWrongType;
  const char* k = strings->InternKey(key);
  if (k == nullptr) return kRuvOutOfMemory;
  uint32_t length;
  if (type == kRuvTypeBlock) {
    if (size < 1) return kRuvBadSize;
    length = size;
  } else if (type == kRuvTypeString) {
    // The terminator counts: "abc" has length 4, so a size of 3 is refused, while 0 or 10 both
    // store 4 bytes.
    length = static_cast<uint32_t>(std::strlen(static_cast<const char*>(data))) + 1;
    if (size != 0 && size < length) return kRuvBadSize;
  } else {
    if (size != 0 && size != static_cast<uint32_t>(fixed)) return kRuvBadSize;
    length = static_cast<uint32_t>(fixed);
  }
  // The entry keeps the length in 16 bits.
  if (length > 0xFFFF) return kRuvBadSize;
  RuvDictEntry e{};
  e.key = k;
  e.length = static_cast<uint16_t>(length);
  e.type = static_cast<uint8_t>(type);
  e.holders = 1;
  if (type == kRuvTypeDictionary || type == kRuvTypeObject) {
    // The data is the address of the object pointer, not the object. The entry takes a reference
    // of its own and the caller keeps his.
    e.value.pointer = *static_cast<void* const*>(data);
    if (e.value.pointer != nullptr) RuvAddRefObject(e.value.pointer);
  } else if (length <= 4) {
    std::memcpy(e.value.small, data, length);
  } else {
    e.value.pointer = RuvAlloc(allocator, length);
    if (e.value.pointer == nullptr) return kRuvOutOfMemory;
    std::memcpy(e.value.pointer, data, length);
  }
  bool found = false;
  const int32_t at = Search(this, k, &found);
  if (found) {
    // The new value is stored before the old one is released. Putting the same object again
    // therefore cannot destroy it, since its new reference was taken first.
    RuvDictEntry old = entries[at];
    entries[at] = e;
    ReleaseValue(allocator, old);
    return 0;
  }
  // Room is needed just for a new key, and it grows by 4 entries. The limit keeps capacity + 4
  // within 16 bits: 65531 may still grow to 65535. On failure the value built above is given back.
  if (count == capacity && (capacity > 0xFFFF - 4 || Reserve(capacity + 4u) != 0)) {
    ReleaseValue(allocator, e);
    return kRuvOutOfMemory;
  }
  std::memmove(&entries[at + 1], &entries[at], (count - at) * sizeof(RuvDictEntry));
  entries[at] = e;
  ++count;
  return 0;
}

RuvResult RuvDictionary::NewSubDictionary(RuvDictionary** out, const char* key) {
  if (out != nullptr) *out = nullptr;
  RuvDictionary* sub = Create(allocator, strings, 4);
  if (sub == nullptr) return kRuvOutOfMemory;
  // Size 0 skips the length check, which would compare a pointer's 8 bytes with the recorded 4.
  RuvResult r = PutValue(kRuvTypeDictionary, &sub, 0, key);
  // Create gave one reference and PutValue added the entry's. Dropping the first leaves the
  // dictionary as the holder, or destroys the new dictionary if the put failed. The pointer in out
  // is therefore not counted for the caller.
  RuvReleaseObject(sub);
  if (r == 0 && out != nullptr) *out = sub;
  return r;
}

const void* RuvDictionary::ValueBytes(const RuvDictEntry& e) const {
  // For objects the value is the pointer itself, so its address in the entry is returned and not
  // the object's.
  if (e.type == kRuvTypeDictionary || e.type == kRuvTypeObject) return &e.value.pointer;
  return e.length <= 4 ? static_cast<const void*>(e.value.small) : e.value.pointer;
}

RuvResult RuvDictionary::GetValue(int32_t type, void* buffer, uint32_t size, const char* key) {
  const char* k = strings->InternKey(key);
  if (k == nullptr) return kRuvOutOfMemory;
  RuvDictEntry* e = Find(k);
  if (e == nullptr) return kRuvKeyNotFound;
  if (e->type != type) return kRuvWrongType;
  // An object is copied out as a whole pointer, without a new reference, so the caller must add
  // one to keep it beyond the entry's life.
  const uint32_t length = (type == kRuvTypeDictionary || type == kRuvTypeObject)
                              ? static_cast<uint32_t>(sizeof(void*))
                              : e->length;
  if (size < length) return kRuvBadSize;
  if (length > 0) std::memcpy(buffer, ValueBytes(*e), length);
  return 0;
}

RuvResult RuvDictionary::RemoveValue(const char* key) {
  const char* k = strings->InternKey(key);
  if (k == nullptr) return kRuvOutOfMemory;
  bool found = false;
  const int32_t at = Search(this, k, &found);
  if (!found) return kRuvKeyNotFound;
  // The entry is saved before the move overwrites it, and released once the array is whole again,
  // because releasing an object runs that object's own code.
  RuvDictEntry old = entries[at];
  std::memmove(&entries[at], &entries[at + 1], (count - at - 1) * sizeof(RuvDictEntry));
  --count;
  ReleaseValue(allocator, old);
  return 0;
}

RuvResult RuvDictionary::GetValueAt(int32_t index, int32_t* type, uint32_t* length,
                                    const char** key) const {
  // The index follows key addresses, not the order of insertion, and shifts when keys are put or
  // removed.
  if (index < 0 || index >= count) return kRuvKeyNotFound;
  if (type != nullptr) *type = entries[index].type;
  if (length != nullptr) *length = entries[index].length;
  if (key != nullptr) *key = entries[index].key;
  return 0;
}

RuvResult RuvDictionary::GetValueInfo(int32_t* type, uint32_t* length, const char* key) {
  const char* k = strings->InternKey(key);
  if (k == nullptr) return kRuvOutOfMemory;
  RuvDictEntry* e = Find(k);
  if (e == nullptr) return kRuvKeyNotFound;
  if (type != nullptr) *type = e->type;
  if (length != nullptr) *length = e->length;
  return 0;
}

RuvResult RuvDictionary::CopyValueOut(const char* key, void** block, uint32_t* length) {
  *block = nullptr;
  const char* k = strings->InternKey(key);
  if (k == nullptr) return kRuvOutOfMemory;
  RuvDictEntry* e = Find(k);
  if (e == nullptr) return kRuvKeyNotFound;
  // A value of length 0 still gets a block, so success means a non-null pointer that the caller
  // hands to RuvFree.
  void* copy = RuvAlloc(allocator, e->length);
  if (copy == nullptr) return kRuvOutOfMemory;
  if (e->length > 0) std::memcpy(copy, ValueBytes(*e), e->length);
  *block = copy;
  if (length != nullptr) *length = e->length;
  return 0;
}

void RuvDictionary::ClearValues() {
  for (uint16_t i = 0; i < count; ++i) ReleaseValue(allocator, entries[i]);
  // The array and its capacity stay for later puts.
  count = 0;
}

void RuvDictionary::ReleaseValuesOfType(int32_t type) {
  for (uint16_t i = 0; i < count; ++i) {
    if (entries[i].type != type) continue;
    ReleaseValue(allocator, entries[i]);
    // The entry keeps its key and type. Length 0 makes GetValue copy nothing for a value whose
    // block is gone, while an object reads as null.
    entries[i].length = 0;
  }
}

bool RuvDictionary::IsRuntimeOnly(const RuvDictEntry& e) {
  // A dictionary value counts as runtime-only by its key prefix alone, not by its type.
  return e.type == kRuvTypeObject || std::strncmp(e.key, "_rt_", 4) == 0;
}

void* RuvDictionary::GetObject(const char* key) {
  RuvDictEntry* e = Find(key);
  if (e == nullptr || (e->type != kRuvTypeObject && e->type != kRuvTypeDictionary)) return nullptr;
  return e->value.pointer;
}

bool RuvDictionary::GetByte(const char* key) {
  RuvDictEntry* e = Find(key);
  // A missing key, another type and a stored 0 all answer false.
  return e != nullptr && e->type == kRuvTypeByte && e->value.small[0] != 0;
}

RuvResult RuvDictionary::PutByte(const char* key, uint8_t value) {
  return PutValue(kRuvTypeByte, &value, 1, key);
}

void RuvDictionary::SortByKey() {
  // Until this has run, Search can miss keys that are present and PutValue can insert them twice.
  // Sorting swaps whole entries, so no reference changes.
  std::sort(entries, entries + count, [](const RuvDictEntry& a, const RuvDictEntry& b) {
    return std::less<const char*>()(a.key, b.key);
  });
}
