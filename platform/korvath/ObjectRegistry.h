#pragma once
// One process-wide registry gives live objects 32-bit ids, so that records, scripts
// and files can name an object in 4 bytes. An id is never given twice in a run; the
// id of a dropped object is refused from then on.

#include <cstddef>
#include <cstdint>

using ObjectId = uint32_t;  // 0: none

// Gives the object an id (the same one when it already has one).
ObjectId RegisterObject(const void* object);
// Registers the object as live; its id is made when first asked for (RegisterObject,
// IdOfObject). Objects are made by the hundred thousand and few are ever named.
inline void AddObject(const void* object);
// Forgets the object; its id becomes invalid.
void UnregisterObject(const void* object);
// The live object of an id, or null.
inline void* ObjectFromId(ObjectId id);
// The id of a registered object (made now if it had none yet), or 0.
ObjectId IdOfObject(const void* object);
// True for a registered, live object.
bool ValidObjectPtr(const void* object);
bool ValidObjectId(ObjectId id);
// True while the id still names that very object. A pointer kept over time is kept
// with its id and checked with both: a new object at a freed address has another id.
inline bool ValidObjectRef(const void* object, ObjectId id);
// Forgets every object and range (start of a test).
void ResetObjectRegistry();

// A block of memory whose objects come and go in bulk (a chunk of the block pool).
// Objects at 16-byte steps of an announced range are marked in a table of its own, so
// registering and dropping them is a bit; the ids of those that are named are kept
// in a list of the range's own in address order, and all other objects in the hash. False when the table cannot be had: the
// range's objects then go to the hash.
bool RegisterObjectRange(const void* base, size_t bytes);
// Ends the range before its memory goes: objects still registered in it are
// forgotten, so nothing later made at those addresses meets their ids.
void UnregisterObjectRange(const void* base);

// ---- AddObject in the range met last ---------------------------------------------------
// Every object's constructor registers it; in the range the registry met last (the
// chunk a read is filling) that is setting a bit, done here in the caller.

namespace registry_inline {

inline constexpr uintptr_t kStepBits = 4;  // ranges mark objects at 16-byte steps

// Whether `offset` bytes into a range is a step; the live word of that step in the
// range's table (per 64 steps: the live word, then the named word) and its bit.
inline bool AtStep(uintptr_t offset) { return (offset & ((uintptr_t{1} << kStepBits) - 1)) == 0; }
inline uint64_t* LiveWord(uint64_t* bits, uintptr_t offset) { return &bits[((offset >> kStepBits) >> 6) * 2]; }
inline uint64_t StepMask(uintptr_t offset) { return uint64_t{1} << ((offset >> kStepBits) & 63); }

struct LastRange {
  uintptr_t begin = 0;
  uintptr_t bytes = 0;      // 0: none
  uint64_t* bits = nullptr;
};
extern LastRange gLastRange;

void AddObjectElsewhere(const void* object);

// Id to object is a table indexed by id, in pages of 4096 ids (null: no live id
// there). Kept pointers are checked against it at every use, so the look-up is here.
inline constexpr uint32_t kPageBits = 12;
inline constexpr uint32_t kPageSize = 1u << kPageBits;

struct Page {
  const void* objects[kPageSize] = {};
  uint32_t live = 0;
};

struct PageTable {
  Page* const* pages = nullptr;
  size_t count = 0;
};
extern PageTable gPages;

}  // namespace registry_inline

inline void* ObjectFromId(ObjectId id) {
  using namespace registry_inline;
  const size_t page = id >> kPageBits;
  if (page >= gPages.count || gPages.pages[page] == nullptr) return nullptr;
  return const_cast<void*>(gPages.pages[page]->objects[id & (kPageSize - 1)]);
}

inline bool ValidObjectRef(const void* object, ObjectId id) {
  return object != nullptr && id != 0 && ObjectFromId(id) == object;
}

inline void AddObject(const void* object) {
  using namespace registry_inline;
  const LastRange& last = gLastRange;
  const uintptr_t offset = reinterpret_cast<uintptr_t>(object) - last.begin;
  if (offset < last.bytes && AtStep(offset)) {
    *LiveWord(last.bits, offset) |= StepMask(offset);
    return;
  }
  AddObjectElsewhere(object);
}
