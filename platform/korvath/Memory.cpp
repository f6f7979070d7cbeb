#include "platform/korvath/Memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <limits>
#include <new>
#include <vector>

#include "platform/korvath/Errors.h"
#include "platform/korvath/FlatMap.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define MEM_SLAB_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define MEM_SLAB_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define MEM_SLAB_POISON(p, n) ((void)(p), (void)(n))
#define MEM_SLAB_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

bool gMemFailureInjectionSet = false;
mem_inline::Slot* mem_inline::gSlots = nullptr;
uint32_t mem_inline::gSlotCount = 0;

namespace {

// Blocks carry guard bytes after their end, checked by MemHeapVerify.
constexpr int32_t kGuardBytes = 8;
constexpr uint8_t kGuardByte = 0xA5;
// Sizes beyond this are refused: every size must fit a 32-bit field of a record.
constexpr int32_t kMaxBlock = std::numeric_limits<int32_t>::max() - 64;

// A handle id is the slot index (low 22 bits) and the slot's generation (high 10
// bits, never 0), so a released id does not name the slot's next block. A slot whose
// generation has reached the top is retired on release instead of wrapping, so no id
// is ever handed out twice: a stale id stays refused for the life of the process.
// The id space then lasts about four billion allocations; past that the service
// answers out of memory.
using mem_inline::kIndexBits;
using mem_inline::kIndexMask;
constexpr uint16_t kMaxGeneration = (1u << (32 - kIndexBits)) - 1;

using mem_inline::Slot;
constexpr uint32_t kNoSlot = UINT32_MAX;

// Handle blocks carved from one larger allocation while a slab scope is open (a
// document read makes a record or two per object). A block carries its guard bytes
// as any other; its slab goes back to the C library once the scope has ended and its
// last block was released or moved out by a resize.
struct Slab {
  uint8_t* base = nullptr;  // null: the entry is free for another slab
  uint8_t* next = nullptr;
  uint8_t* end = nullptr;
  int32_t live = 0;  // blocks carved and not yet released
};

struct DeferredSlabBlock {
  uint8_t* data;
  int32_t size;
  int32_t slab;
};

// Slabs grow from small (a paste of one object) to this size (a document).
constexpr int32_t kFirstSlabBytes = 16 * 1024;
constexpr int32_t kLastSlabBytes = 256 * 1024;
// Larger blocks are not worth carving.
constexpr int32_t kLargestSlabBlock = 8 * 1024;

struct PtrBlock {
  int32_t size;
  int32_t pins;
};

struct PinList {
  static constexpr int kCount = 4;
  const void* objects[kCount] = {};
  int32_t counts[kCount] = {};

  // The count of a pinned object of the list, or null.
  int32_t* Find(const void* object) {
    for (int i = 0; i < kCount; ++i)
      if (objects[i] == object) return &counts[i];
    return nullptr;
  }
  // Adds a first pin of the object; false when the list is full.
  bool Add(const void* object) {
    for (int i = 0; i < kCount; ++i) {
      if (objects[i] != nullptr) continue;
      objects[i] = object;
      counts[i] = 1;
      return true;
    }
    return false;
  }
  // Takes the entry of a count of the list out once the count is 0.
  void DropIfUnpinned(int32_t* count) {
    if (*count != 0) return;
    objects[count - counts] = nullptr;
  }
};

struct MemoryState {
  std::vector<Slot> slots;
  // Released slots, chained through the slots themselves from the last one released: a
  // read after a close takes the slots that the close has just written, still in
  // cache, and reads nothing else to find them. A stale id stays refused either way
  // (the generation).
  uint32_t freeSlots = kNoSlot;
  FlatMap<const void*, PtrBlock> ptrs;  // every object is one: no allocation per entry
  // Pins of objects: a reader pins each object it fills while it fills it, so the few
  // pins held at a time are kept in a short list, and only more of them in the hash.
  // An object is in one or the other. A pin allocates nothing.
  PinList recentPins;
  FlatMap<const void*, int32_t> objectPins;
  std::vector<void*> deferred;
  std::vector<DeferredSlabBlock> deferredSlabBlocks;
  int32_t deferDepth = 0;
  std::vector<Slab> slabs;
  std::vector<int32_t> freeSlabEntries;
  int32_t slabDepth = 0;
  int32_t currentSlab = -1;
  int32_t slabBytes = kFirstSlabBytes;
  int64_t handleBytes = 0;
  int64_t ptrBytes = 0;
  int32_t liveHandles = 0;
  // failure injection
  bool testArmed = false;
  int32_t failAfter = -1;
  double failProbability = 0.0;
  uint64_t failSeed = 0x2545F4914F6CDD1Dull;
};

MemoryState& State() {
  static MemoryState state;
  return state;
}

void PostMemError(int32_t severity, int32_t code) {
  ErrRecord record{severity, code, code, 0, nullptr, 0};
  ErrSet(kErrMemory, &record);
}

void PostOutOfMemory() { PostMemError(kSevFatal, kMemErrOutOfMemory); }
void PostBadHandle() { PostMemError(kSevError, kMemErrBadHandle); }
void PostBadSize() { PostMemError(kSevError, kMemErrBadSize); }

// The failure hook decides before any real allocation.
bool InjectedFailure() {
  MemoryState& s = State();
  if (!s.testArmed) return false;
  if (s.failAfter >= 0) {
    if (s.failAfter == 0) {
      s.failAfter = -1;
      gMemFailureInjectionSet = s.failProbability > 0.0;
      return true;
    }
    --s.failAfter;
  }
  if (s.failProbability > 0.0) {
    // xorshift64*: a fixed sequence, so a failing test repeats.
    s.failSeed ^= s.failSeed >> 12;
    s.failSeed ^= s.failSeed << 25;
    s.failSeed ^= s.failSeed >> 27;
    const uint64_t r = s.failSeed * 0x2545F4914F6CDD1Dull;
    const double u = static_cast<double>(r >> 11) * (1.0 / 9007199254740992.0);
    if (u < s.failProbability) return true;
  }
  return false;
}

uint8_t* RawAlloc(int32_t size, bool clear = true) {
  if (InjectedFailure()) return nullptr;
  auto* p = static_cast<uint8_t*>(clear ? std::calloc(1, static_cast<size_t>(size) + kGuardBytes)
                                        : std::malloc(static_cast<size_t>(size) + kGuardBytes));
  if (p) std::memset(p + size, kGuardByte, kGuardBytes);
  return p;
}

void RawFree(void* p) {
  MemoryState& s = State();
  if (!p) return;
  if (s.deferDepth > 0) {
    s.deferred.push_back(p);
    return;
  }
  std::free(p);
}

bool GuardIntact(const uint8_t* data, int32_t size) {
  for (int32_t i = 0; i < kGuardBytes; ++i)
    if (data[size + i] != kGuardByte) return false;
  return true;
}

using mem_inline::Find;

// The table as the inline look-ups see it, after it moved or changed size.
void ShowSlots() {
  MemoryState& s = State();
  mem_inline::gSlots = s.slots.data();
  mem_inline::gSlotCount = static_cast<uint32_t>(s.slots.size());
}

Slot* FindOrPost(MemHandle h) {
  Slot* slot = Find(h);
  if (!slot) PostBadHandle();
  return slot;
}

void FreeSlab(int32_t index) {
  MemoryState& s = State();
  Slab& slab = s.slabs[static_cast<size_t>(index)];
  MEM_SLAB_UNPOISON(slab.base, static_cast<size_t>(slab.end - slab.base));
  std::free(slab.base);
  slab = Slab{};
  s.freeSlabEntries.push_back(index);
}

// The bytes a block of `size` takes in a slab, its guard included.
size_t SlabBlockBytes(int32_t size) { return (static_cast<size_t>(size) + kGuardBytes + 15) & ~size_t{15}; }

// The end of a slab block's life: it is never handed out again.
void DropSlabBlock(int32_t index, uint8_t* data, int32_t size) {
  MemoryState& s = State();
  MEM_SLAB_POISON(data, SlabBlockBytes(size));
  if (--s.slabs[static_cast<size_t>(index)].live == 0 && index != s.currentSlab) FreeSlab(index);
}

void CloseCurrentSlab() {
  MemoryState& s = State();
  const int32_t index = s.currentSlab;
  if (index < 0) return;
  s.currentSlab = -1;
  if (s.slabs[static_cast<size_t>(index)].live == 0) FreeSlab(index);
}

// A new current slab; false when there is no memory for one (the block is then made
// on its own).
bool OpenSlab() {
  MemoryState& s = State();
  try {
    s.slabs.reserve(s.slabs.size() + 1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  auto* base = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(s.slabBytes)));
  if (base == nullptr) return false;
  int32_t index = static_cast<int32_t>(s.slabs.size());
  if (s.freeSlabEntries.empty()) {
    s.slabs.emplace_back();
  } else {
    index = s.freeSlabEntries.back();
    s.freeSlabEntries.pop_back();
  }
  Slab& slab = s.slabs[static_cast<size_t>(index)];
  slab.base = slab.next = base;
  slab.end = base + s.slabBytes;
  slab.live = 0;
  MEM_SLAB_POISON(base, static_cast<size_t>(s.slabBytes));
  s.currentSlab = index;
  if (s.slabBytes < kLastSlabBytes) s.slabBytes *= 2;
  return true;
}

// A block of `size` bytes and its guard from the current slab, or null when the block
// is not one to carve (no scope open, too large, failures being injected) or there is
// no memory for a slab.
uint8_t* CarveFromSlab(int32_t size, bool clear, int32_t* slabIndex) {
  MemoryState& s = State();
  if (s.slabDepth == 0 || size > kLargestSlabBlock || gMemFailureInjectionSet) return nullptr;
  const size_t need = SlabBlockBytes(size);
  if (s.currentSlab < 0 ||
      static_cast<size_t>(s.slabs[static_cast<size_t>(s.currentSlab)].end -
                          s.slabs[static_cast<size_t>(s.currentSlab)].next) < need) {
    CloseCurrentSlab();
    if (!OpenSlab()) return nullptr;
  }
  Slab& slab = s.slabs[static_cast<size_t>(s.currentSlab)];
  uint8_t* block = slab.next;
  slab.next += need;
  ++slab.live;
  MEM_SLAB_UNPOISON(block, need);
  if (clear) std::memset(block, 0, static_cast<size_t>(size));
  std::memset(block + size, kGuardByte, kGuardBytes);
  *slabIndex = s.currentSlab;
  return block;
}

// Gives back a handle's block of `size` bytes, carved or of its own.
void ReleaseBlock(uint8_t* data, int32_t size, int32_t slabIndex) {
  if (slabIndex < 0) {
    RawFree(data);
    return;
  }
  MemoryState& s = State();
  if (s.deferDepth > 0) {
    s.deferredSlabBlocks.push_back(DeferredSlabBlock{data, size, slabIndex});
    return;
  }
  DropSlabBlock(slabIndex, data, size);
}

MemHandle NewHandle(int32_t size, bool perm, bool clear = true) {
  if (size < 0 || size > kMaxBlock) {
    PostBadSize();
    return 0;
  }
  MemoryState& s = State();
  int32_t slabIndex = -1;
  uint8_t* data = perm ? nullptr : CarveFromSlab(size, clear, &slabIndex);
  if (data == nullptr) data = RawAlloc(size, clear);
  if (!data) {
    PostOutOfMemory();
    return 0;
  }
  uint32_t index;
  if (s.freeSlots != kNoSlot) {
    index = s.freeSlots;
    s.freeSlots = s.slots[index].nextFree;
  } else {
    if (s.slots.size() > kIndexMask) {
      ReleaseBlock(data, size, slabIndex);
      PostOutOfMemory();
      return 0;
    }
    index = static_cast<uint32_t>(s.slots.size());
    s.slots.emplace_back();
    ShowSlots();
  }
  Slot& slot = s.slots[index];
  ++slot.generation;  // a slot at kMaxGeneration is never on the free list
  slot.data = data;
  slot.size = size;
  slot.locks = 0;
  slot.id = (static_cast<uint32_t>(slot.generation) << kIndexBits) | index;
  slot.perm = perm;
  slot.slab = slabIndex;
  s.handleBytes += size;
  ++s.liveHandles;
  return slot.id;
}

// Freed blocks stay with the C library's allocator instead of going back to the
// system at once: a document read after a close reuses their pages, where fresh pages
// would each cost a fault (about a sixth of reading a large document). Process-wide,
// so it is set once here, where the program's memory starts.
void KeepFreedMemory() {
#if defined(__GLIBC__)
  static const bool kept = [] {
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    return true;
  }();
  (void)kept;
#endif
}

}  // namespace

void MemInit() {
  KeepFreedMemory();
  MemQuit();
}

void MemQuit() {
  MemoryState& s = State();
  s.deferDepth = 0;
  for (void* p : s.deferred) std::free(p);
  for (Slot& slot : s.slots)
    if (slot.id != 0 && slot.slab < 0) std::free(slot.data);
  for (size_t i = 0; i < s.slabs.size(); ++i)
    if (s.slabs[i].base != nullptr) FreeSlab(static_cast<int32_t>(i));
  s.ptrs.ForEach([](const void* p, const PtrBlock&) { std::free(const_cast<void*>(p)); });
  s = MemoryState{};
  ShowSlots();
  gMemFailureInjectionSet = false;
}

namespace {

void* NewPtr(int32_t size, bool clear) {
  if (size < 0 || size > kMaxBlock) {
    PostBadSize();
    return nullptr;
  }
  uint8_t* p = RawAlloc(size, clear);
  if (!p) {
    PostOutOfMemory();
    return nullptr;
  }
  MemoryState& s = State();
  s.ptrs.Insert(p, PtrBlock{size, 0});
  s.ptrBytes += size;
  return p;
}

}  // namespace

void* MemNewPtr(int32_t size, int32_t, int32_t) { return NewPtr(size, true); }

void* MemNewPtrUncleared(int32_t size) { return NewPtr(size, false); }

void MemReleasePtr(void* block) {
  if (!block) return;
  MemoryState& s = State();
  const PtrBlock* known = s.ptrs.Find(block);
  if (known == nullptr) {
    PostBadHandle();
    return;
  }
  s.ptrBytes -= known->size;
  s.ptrs.Erase(block);
  RawFree(block);
}

int32_t MemPtrSize(const void* block) {
  MemoryState& s = State();
  const PtrBlock* known = s.ptrs.Find(block);
  if (known == nullptr) {
    PostBadHandle();
    return -1;
  }
  return known->size;
}

MemHandle MemNewHandle(int32_t size, int32_t, int32_t) { return NewHandle(size, false); }

MemHandle MemNewPermHandle(int32_t size, int32_t, int32_t) { return NewHandle(size, true); }

MemHandle MemNewHandleUncleared(int32_t size) { return NewHandle(size, false, false); }

void* MemHandleLock(MemHandle h, int32_t, int32_t) {
  Slot* slot = FindOrPost(h);
  if (!slot) return nullptr;
  ++slot->locks;
  return slot->data;
}

void MemHandleUnlock(MemHandle h, int32_t, int32_t) {
  Slot* slot = FindOrPost(h);
  if (!slot) return;
  if (slot->locks == 0) {
    PostMemError(kSevWarning, kMemErrUnbalanced);
    return;
  }
  --slot->locks;
}

void* mem_inline::DrefRefused(MemHandle h) {
  Slot* slot = FindOrPost(h);
  return slot ? slot->data : nullptr;
}

int32_t MemLocked(MemHandle h) {
  Slot* slot = Find(h);
  return slot ? slot->locks : 0;
}

int32_t MemHandleResize(MemHandle* h, int32_t size, int32_t, int32_t) {
  if (!h) {
    PostBadHandle();
    return 1;
  }
  Slot* slot = FindOrPost(*h);
  if (!slot) return 1;
  if (size < 0 || size > kMaxBlock) {
    PostBadSize();
    return 1;
  }
  if (size == slot->size) return 0;
  // A block of its own grows where it lies when it can: a list grown a few entries at
  // a time is then not copied (and its new pages faulted in) at every step. Deferred
  // releases keep the old block readable, so they take the copy below.
  if (slot->slab < 0 && State().deferDepth == 0) {
    if (InjectedFailure()) {
      PostOutOfMemory();
      return 1;
    }
    auto* grown = static_cast<uint8_t*>(std::realloc(slot->data, static_cast<size_t>(size) + kGuardBytes));
    if (!grown) {
      PostOutOfMemory();
      return 1;
    }
    if (size > slot->size) std::memset(grown + slot->size, 0, static_cast<size_t>(size - slot->size));
    std::memset(grown + size, kGuardByte, kGuardBytes);
    State().handleBytes += static_cast<int64_t>(size) - slot->size;
    slot->data = grown;
    slot->size = size;
    return 0;
  }
  uint8_t* data = RawAlloc(size);
  if (!data) {
    PostOutOfMemory();
    return 1;
  }
  std::memcpy(data, slot->data, static_cast<size_t>(std::min(size, slot->size)));
  ReleaseBlock(slot->data, slot->size, slot->slab);
  State().handleBytes += static_cast<int64_t>(size) - slot->size;
  slot->data = data;
  slot->size = size;
  slot->slab = -1;
  return 0;
}

int32_t mem_inline::SizeRefused(MemHandle h) {
  Slot* slot = FindOrPost(h);
  return slot ? slot->size : -1;
}

void MemHandleRelease(MemHandle h) {
  if (h == 0) return;
  Slot* slot = FindOrPost(h);
  if (!slot) return;
  MemoryState& s = State();
  // A read's records lie in slabs and a closed document releases them by the
  // thousand: their release, a count, is made here rather than in a call.
  if (slot->slab >= 0 && s.deferDepth == 0) {
    DropSlabBlock(slot->slab, slot->data, slot->size);
  } else {
    ReleaseBlock(slot->data, slot->size, slot->slab);
  }
  s.handleBytes -= slot->size;
  --s.liveHandles;
  slot->data = nullptr;
  slot->size = 0;
  slot->locks = 0;
  slot->id = 0;
  slot->slab = -1;
  if (slot->generation < kMaxGeneration) {
    slot->nextFree = s.freeSlots;
    s.freeSlots = h & kIndexMask;
  }
}

MemHandle MemHandleClone(MemHandle h) {
  Slot* slot = FindOrPost(h);
  if (!slot) return 0;
  const int32_t size = slot->size;
  MemHandle copy = NewHandle(size, false);
  if (!copy) return 0;
  // NewHandle may grow the slot table: look the source up again.
  std::memcpy(Find(copy)->data, Find(h)->data, static_cast<size_t>(size));
  return copy;
}

int32_t MemHandleCopy(MemHandle from, MemHandle to, int32_t bytes) {
  Slot* src = FindOrPost(from);
  Slot* dst = FindOrPost(to);
  if (!src || !dst) return 1;
  if (bytes < 0 || bytes > src->size || bytes > dst->size) {
    PostBadSize();
    return 1;
  }
  std::memmove(dst->data, src->data, static_cast<size_t>(bytes));
  return 0;
}

MemHandle MemGlobalAlloc(int32_t, int32_t size) { return NewHandle(size, false); }

void MemGlobalFree(MemHandle h) { MemHandleRelease(h); }

void ObjLock(const void* object) {
  if (!object) return;
  MemoryState& s = State();
  if (int32_t* count = s.recentPins.Find(object)) {
    ++*count;
    return;
  }
  if (int32_t* count = s.objectPins.Find(object)) {
    ++*count;
    return;
  }
  if (!s.recentPins.Add(object)) s.objectPins.Insert(object, 1);
}

void ObjUnlock(const void* object) {
  if (!object) return;
  MemoryState& s = State();
  if (int32_t* count = s.recentPins.Find(object)) {
    --*count;
    s.recentPins.DropIfUnpinned(count);
    return;
  }
  int32_t* count = s.objectPins.Find(object);
  if (count == nullptr) {
    PostMemError(kSevWarning, kMemErrUnbalanced);
    return;
  }
  if (--*count == 0) s.objectPins.Erase(object);
}

int32_t ObjLocked(const void* object) {
  if (!object) return 0;
  MemoryState& s = State();
  if (const int32_t* count = s.recentPins.Find(object)) return *count;
  const int32_t* count = s.objectPins.Find(object);
  return count == nullptr ? 0 : *count;
}

void DeferMemoryDeletions() { ++State().deferDepth; }

void PerformMemoryDeletions() {
  MemoryState& s = State();
  if (s.deferDepth > 0) --s.deferDepth;
  if (s.deferDepth > 0) return;
  for (void* p : s.deferred) std::free(p);
  s.deferred.clear();
  for (const DeferredSlabBlock& block : s.deferredSlabBlocks) DropSlabBlock(block.slab, block.data, block.size);
  s.deferredSlabBlocks.clear();
}

void MemBeginHandleSlabs() { ++State().slabDepth; }

void MemEndHandleSlabs() {
  MemoryState& s = State();
  if (s.slabDepth == 0) return;
  if (--s.slabDepth > 0) return;
  CloseCurrentSlab();
  s.slabBytes = kFirstSlabBytes;
}

int32_t MemHandleSlabCount() {
  const MemoryState& s = State();
  return static_cast<int32_t>(s.slabs.size() - s.freeSlabEntries.size());
}

int32_t MemHeapVerify() {
  MemoryState& s = State();
  bool sound = true;
  int64_t bytes = 0;
  int32_t live = 0;
  for (const Slot& slot : s.slots) {
    if (slot.id == 0) continue;
    ++live;
    bytes += slot.size;
    if (!slot.data || slot.size < 0 || slot.locks < 0 || !GuardIntact(slot.data, slot.size)) sound = false;
  }
  if (live != s.liveHandles || bytes != s.handleBytes) sound = false;
  int64_t ptrBytes = 0;
  s.ptrs.ForEach([&](const void* p, const PtrBlock& block) {
    ptrBytes += block.size;
    if (!GuardIntact(static_cast<const uint8_t*>(p), block.size)) sound = false;
  });
  if (ptrBytes != s.ptrBytes) sound = false;
  if (sound) return 0;
  PostMemError(kSevFatal, kMemErrHeapDamaged);
  return 1;
}

namespace {

bool HeapChecksByDefault() {
  if (const char* set = std::getenv("ZENTORA_HEAP_CHECK")) return std::strcmp(set, "0") != 0;
#ifdef NDEBUG
  return false;
#else
  return true;
#endif
}

bool& HeapChecks() {
  static bool on = HeapChecksByDefault();
  return on;
}

}  // namespace

bool MemHeapChecksOn() { return HeapChecks(); }

void MemSetHeapChecks(bool on) { HeapChecks() = on; }

int32_t MemHeapVerifyIfAsked() { return HeapChecks() ? MemHeapVerify() : 0; }

void MemSetTest(int32_t on) { State().testArmed = on != 0; }

void MemSetFailure(int32_t after, double probability) {
  MemoryState& s = State();
  s.failAfter = after < 0 ? -1 : after;
  s.failProbability = probability > 0.0 ? std::min(probability, 1.0) : 0.0;
  gMemFailureInjectionSet = s.failAfter >= 0 || s.failProbability > 0.0;
}

int32_t MemGetFailure(double* probability) {
  const MemoryState& s = State();
  if (probability) *probability = s.failProbability;
  return s.failAfter;
}

MemStats MemGetStats() {
  const MemoryState& s = State();
  return MemStats{s.liveHandles, static_cast<int32_t>(s.ptrs.Size()), s.handleBytes, s.ptrBytes};
}
