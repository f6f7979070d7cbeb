#pragma once
// Memory services of the common library: zero-filled pointer blocks, relocatable
// blocks reached through 32-bit handles, object pins and deferred releases.
//
// A handle is a 32-bit id into one handle table, never a host pointer, so a record
// that embeds a handle keeps its 4-byte field. An id stays the same for the whole
// life of its block, across resizes; a released id is refused from then on (ids
// are never handed out twice).
// Every failure leaves error class 1 pending (see ErrorClasses.h).

#include <cstdint>

using MemHandle = uint32_t;  // 0: no handle

// Start and stop the service. MemQuit releases everything still allocated.
void MemInit();
void MemQuit();

// Pointer blocks. MemNewPtr answers a zero-filled block or null (class 1 pending).
void* MemNewPtr(int32_t size, int32_t flags = 0, int32_t reserved = 0);
// The same block with its contents left as they are, for a pool that clears each
// piece it hands out just before use (one pass over the memory instead of two).
void* MemNewPtrUncleared(int32_t size);
void MemReleasePtr(void* block);
int32_t MemPtrSize(const void* block);  // -1 (class 1 pending) for an unknown block

// Relocatable blocks.
MemHandle MemNewHandle(int32_t size, int32_t flags = 0, int32_t reserved = 0);
MemHandle MemNewPermHandle(int32_t size, int32_t flags = 0, int32_t reserved = 0);
// A handle whose block's contents are left as they are, for a pool that writes each
// record it hands out (no pass clearing memory that is written again at once).
MemHandle MemNewHandleUncleared(int32_t size);
void* MemHandleLock(MemHandle h, int32_t flags = 0, int32_t reserved = 0);  // locks nest
void MemHandleUnlock(MemHandle h, int32_t flags = 0, int32_t reserved = 0);
inline void* MemHandleDref(MemHandle h);  // address without locking
int32_t MemLocked(MemHandle h);           // lock count; 0 when unlocked or unknown
// Keeps the contents (a grown tail is zero-filled) and the lock count. The block may
// move: re-read its address afterwards. Answers 0 on success, non-zero on failure,
// which leaves the handle and its block untouched.
int32_t MemHandleResize(MemHandle* h, int32_t size, int32_t flags = 0, int32_t reserved = 0);
inline int32_t MemHandleSize(MemHandle h);  // -1 (class 1 pending) for an unknown handle
void MemHandleRelease(MemHandle h);
MemHandle MemHandleClone(MemHandle h);  // new unlocked handle with a copy of the bytes
// Copies bytes from the start of one block to the start of another; refused (class 1)
// when either block is shorter than the count. Answers 0 on success.
int32_t MemHandleCopy(MemHandle from, MemHandle to, int32_t bytes);
inline bool MemHandleValid(MemHandle h);  // quiet test, posts nothing

// Handle slabs. While a scope is open (scopes nest; the outermost decides), small
// handle blocks that are not permanent are carved from larger slabs instead of asked
// of the C library one by one: a document read makes a record or two per object, and
// the old document's teardown gives them all back. A slab goes back once the scope
// has ended and its last block was released or moved away by a resize; until then a
// single surviving block keeps its slab. Blocks keep their guard bytes (MemHeapVerify)
// and honour DeferMemoryDeletions; while failures are injected every block is an
// allocation of its own.
void MemBeginHandleSlabs();
void MemEndHandleSlabs();
int32_t MemHandleSlabCount();  // slabs held, for tests

// Global memory for the clipboard and other process-wide exchanges. The flags of
// the platform (0x42: moveable and zero-initialised) are accepted; blocks are
// always zero-filled.
MemHandle MemGlobalAlloc(int32_t flags, int32_t size);
void MemGlobalFree(MemHandle h);

// Object pins: a counted lock on an object's block. Objects never move here, so a
// pin only counts; ObjLocked tells whether one is held.
void ObjLock(const void* object);
void ObjUnlock(const void* object);
int32_t ObjLocked(const void* object);

// Between DeferMemoryDeletions and the matching PerformMemoryDeletions released
// blocks stay readable; they are freed when the outermost deferral ends. The
// handle ids themselves are invalid at once.
void DeferMemoryDeletions();
void PerformMemoryDeletions();

// Checks the bookkeeping of every block (guard bytes, sizes). Answers 0 when the
// heap is sound, else posts class 1 code kMemErrHeapDamaged and answers non-zero.
int32_t MemHeapVerify();
// Whether the memory service is asked to check the whole heap at the points where a
// damaged heap would be met first (the end of a document read). It walks every block,
// a cost that grows with the document, so it is on in debug builds and off in others
// unless the environment sets "ZENTORA_HEAP_CHECK" (to anything but "0").
bool MemHeapChecksOn();
void MemSetHeapChecks(bool on);
// MemHeapVerify when the checks are on; 0 otherwise.
int32_t MemHeapVerifyIfAsked();

// Failure injection for tests. MemSetTest(1) arms the hook, MemSetTest(0) disarms
// it. MemSetFailure(after, probability): with after >= 0 the allocation after that
// many successful ones fails (once); with probability > 0 every allocation fails
// with that probability (a fixed pseudo-random sequence); (-1, 0) turns it off.
// MemGetFailure answers the countdown (-1 when none) and the probability.
void MemSetTest(int32_t on);
void MemSetFailure(int32_t after, double probability);
int32_t MemGetFailure(double* probability);

// True while a failure countdown or a failure probability is set (MemGetFailure
// answering >= 0 or a probability > 0). Pools ask it block after block, so it is a
// flag read here with no call into the library; the memory service keeps it.
extern bool gMemFailureInjectionSet;
inline bool MemFailureInjectionSet() { return gMemFailureInjectionSet; }

// Figures for tests and the statistics words.
struct MemStats {
  int32_t liveHandles;
  int32_t livePtrs;
  int64_t handleBytes;
  int64_t ptrBytes;
};
MemStats MemGetStats();

// ---- Handle look-ups in the caller -----------------------------------------------------
// A document read dereferences, tests and measures its records by the ten thousand:
// a live handle is found in the table here, with no call; an unknown one goes to the
// service, which posts the error.

namespace mem_inline {

// A handle id is the slot index (low bits) and the slot's generation (high bits).
inline constexpr uint32_t kIndexBits = 22;
inline constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;

struct Slot {
  uint8_t* data = nullptr;
  int32_t size = 0;
  int32_t locks = 0;
  MemHandle id = 0;  // the live block's handle; 0 while the slot is free
  uint16_t generation = 0;
  bool perm = false;
  int32_t slab = -1;       // the slab the block was carved from, or -1 for a block of its own
  uint32_t nextFree = 0;  // while free: the slot released before it (UINT32_MAX: none)
};

// The handle table as the service keeps it (its start moves when it grows).
extern Slot* gSlots;
extern uint32_t gSlotCount;

// The slot of a live handle, or null.
inline Slot* Find(MemHandle h) {
  const uint32_t index = h & kIndexMask;
  if (h == 0 || index >= gSlotCount) return nullptr;
  Slot* slot = &gSlots[index];
  return slot->id == h ? slot : nullptr;
}

void* DrefRefused(MemHandle h);
int32_t SizeRefused(MemHandle h);

}  // namespace mem_inline

inline void* MemHandleDref(MemHandle h) {
  if (mem_inline::Slot* slot = mem_inline::Find(h)) return slot->data;
  return mem_inline::DrefRefused(h);
}

inline int32_t MemHandleSize(MemHandle h) {
  if (mem_inline::Slot* slot = mem_inline::Find(h)) return slot->size;
  return mem_inline::SizeRefused(h);
}

inline bool MemHandleValid(MemHandle h) { return mem_inline::Find(h) != nullptr; }
