#pragma once
// A pool of fixed-size records in chunks of memory handles, with a free list and lock
// counting. Records are addressed by stable indices: chunk = index / records per
// chunk, offset = (index mod records per chunk) * record size. While the pool is
// locked, record addresses are stable too, so hot readers keep it locked and use
// PoolRecordPtr. A chunk is at most 65000 bytes.
//
// A free record's first long holds the index of the next free record (-1 at the end)
// and its second long -1; the highest index of a new chunk is handed out first.

#include <cstdint>

#include "core/CObject.h"
#include "platform/korvath/Memory.h"

inline constexpr int32_t kPoolChunkBytes = 65000;
inline constexpr int32_t kPoolMinRecordSize = 8;

class RecordPool : public CObject {
 public:
  RecordPool() = default;

  void Init() override;
  // Unlocks once when locked, releases every chunk and the chunk table.
  void Delete() override;
  // A deep copy (PoolCloneDeep): a copy that shared the chunks would release them twice.
  CObject* Clone() const override;

  int32_t lockCount = 0;
  int32_t chunkCount = 0;
  int32_t chunkCapacity = 0;
  int32_t chunkSize = 0;
  int32_t recordsPerChunk = 0;
  MemHandle chunkTable = 0;  // chunkCapacity handles of chunks
  int32_t freeHead = -1;
  int32_t freeCount = 0;
  int32_t recordSize = 0;
  // A lazy pool's chunks come uncleared and are not threaded onto the free list when
  // added: the records [untouchedLow, untouchedTop) are free and never yet handed
  // out, taken from the top down when the free list reaches untouchedTop - 1, and
  // below them the free list goes on at untouchedNext. The order of the indices
  // handed out is the same as an eager pool's.
  int32_t lazy = 0;
  int32_t untouchedLow = 0;
  int32_t untouchedTop = 0;
  int32_t untouchedNext = -1;
};

// A new, initialised pool for records of the size (0 when memory runs out).
RecordPool* NewRecordPool(int32_t recordSize, int32_t expectedCount);

// A pool whose records are written by their user as they are handed out: its chunks
// are neither cleared nor walked when added, so a record's memory is first touched
// when it is used (RecordPool::lazy).
RecordPool* NewLazyRecordPool(int32_t recordSize, int32_t expectedCount);

// Record sizes below 8 become 8, expected counts below 1 become 1; as many records
// per chunk as fit in 65000 bytes. Answer 1, or 0 with a memory error pending.
int32_t InitPool(RecordPool* pool, int32_t recordSize, int32_t expectedCount, int32_t unused = 0);
// The same with the given records per chunk (capped to what fits in a chunk).
int32_t InitPoolChunked(RecordPool* pool, int32_t recordSize, int32_t expectedCount, int32_t recordsPerChunk);
// A free record's index, adding a chunk when none is free; -1 when memory runs out.
int32_t PoolAlloc(RecordPool* pool);
// PoolAlloc with the record's address (valid while the pool is locked); null on failure.
void* PoolAllocPtr(RecordPool* pool, int32_t* index);
// Puts a record back on the free list; indices outside the pool are ignored.
void PoolFree(RecordPool* pool, int32_t index);
// Every record becomes free.
void PoolReset(RecordPool* pool);
// Counted: the first lock locks every chunk, the last unlock unlocks them.
int32_t PoolLock(RecordPool* pool);
void PoolUnlock(RecordPool* pool);
// The address of a record, null outside the pool.
void* PoolRecordPtr(const RecordPool* pool, int32_t index);
int32_t PoolRecordSize(const RecordPool* pool);
int32_t PoolFreeCount(const RecordPool* pool);
int32_t PoolUsedCount(const RecordPool* pool);
// Adds chunks for at least `records` records. 1, or 0 with a memory error pending.
int32_t PoolAddChunks(RecordPool* pool, int32_t records);
// Puts the records of a chunk on the free list, ascending.
void PoolInitChunk(RecordPool* pool, int32_t chunk);
// A copy with its own chunks (unlocked); null without a chunk table or on failure.
RecordPool* PoolCloneDeep(const RecordPool* pool);

// The debug registry of pooled objects is switched off for good: these do nothing.
inline void PoolDebugStart() {}
inline void PoolDebugAcquire(const void*) {}
inline void PoolDebugRelease(const void*) {}
inline void PoolDebugStop() {}
