/*
 * Hands out fixed-size records by index from chunks of handle memory and takes them back on a
 * last-in, first-out free list, whose links are indices kept inside the free records. The init
 * functions settle the sizes, then InitWith gets the chunk table and the first chunks through
 * PoolAddChunks, which also serves PoolAlloc when the list runs empty. An eager pool threads a new
 * chunk record by record in PoolInitChunk; a lazy one notes it as an untouched range that counts
 * as free. PoolRecordPtr turns an index into an address, which is stable while the pool is locked.
 */
#include "core/RecordPool.h"

#include <algorithm>
#include <cstring>

#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"

namespace {

MemHandle* Table(const RecordPool* pool) { return static_cast<MemHandle*>(MemHandleDref(pool->chunkTable)); }

int32_t* RecordLongs(const RecordPool* pool, int32_t index) {
  return static_cast<int32_t*>(PoolRecordPtr(pool, index));
}

int32_t Capacity(const RecordPool* pool) { return pool->chunkCount * pool->recordsPerChunk; }

// Threads a lazy pool's untouched records onto the free list, as an eager pool holds
// them, before another range is put above them.
void ThreadUntouched(RecordPool* pool) {
  for (int32_t i = pool->untouchedLow; i < pool->untouchedTop; ++i) {
    // Just the links inside the range need writing: whatever led to its top record still does.
    // With low 4, top 7 and next 2, record 4 links to 2, 5 to 4 and 6 to 5.
    const int32_t longs[2] = {i == pool->untouchedLow ? pool->untouchedNext : i - 1, -1};
    std::memcpy(PoolRecordPtr(pool, i), longs, sizeof longs);
  }
  pool->untouchedLow = pool->untouchedTop = 0;
  pool->untouchedNext = -1;
}

bool Untouched(const RecordPool* pool, int32_t index) {
  return pool->lazy != 0 && index >= pool->untouchedLow && index < pool->untouchedTop;
}

// Adds chunks to a lazy pool: uncleared, their records one untouched range on top
// of the free list.
int32_t AddLazyChunks(RecordPool* pool, int32_t needed) {
  const int32_t low = pool->chunkCount * pool->recordsPerChunk;
  int32_t added = 0;
  for (; added < needed; ++added) {
    MemHandle chunk = MemNewHandleUncleared(pool->chunkSize);
    if (chunk == 0) break;
    // PoolLock locked just the chunks it found, so one added under a lock is locked here; the last
    // PoolUnlock then unlocks them alike.
    if (pool->lockCount > 0) MemHandleLock(chunk);
    Table(pool)[pool->chunkCount] = chunk;
    ++pool->chunkCount;
  }
  // Chunks got before a failure stay in the pool and their records become free, though the answer
  // is then 0.
  if (added > 0) {
    // The pool can describe one untouched range, so what remains of an older one is first written
    // out as ordinary links.
    if (pool->untouchedTop > pool->untouchedLow) ThreadUntouched(pool);
    pool->untouchedLow = low;
    pool->untouchedTop = pool->chunkCount * pool->recordsPerChunk;
    pool->untouchedNext = pool->freeHead;
    pool->freeHead = pool->untouchedTop - 1;
    pool->freeCount += added * pool->recordsPerChunk;
  }
  return added == needed ? 1 : 0;
}

// Sets the fields without releasing anything, so the pool must hold no chunks yet. The lazy field
// is left alone: it has to be set before this call, which adds the first chunks.
int32_t InitWith(RecordPool* pool, int32_t recordSize, int32_t expectedCount, int32_t recordsPerChunk) {
  pool->recordSize = recordSize;
  pool->recordsPerChunk = recordsPerChunk;
  pool->chunkSize = recordSize * recordsPerChunk;
  pool->lockCount = 0;
  pool->chunkCount = 0;
  pool->freeCount = 0;
  pool->freeHead = -1;
  // Room for the first chunks and ten more. With 4062 records per chunk and 10000 expected, the
  // table gets 2 + 11 = 13 places, and 2 + 1 = 3 chunks are added.
  pool->chunkCapacity = expectedCount / recordsPerChunk + 11;
  pool->chunkTable = MemNewHandle(pool->chunkCapacity * 4);
  if (pool->chunkTable == 0) {
    pool->chunkCapacity = 0;
    return 0;
  }
  return PoolAddChunks(pool, (expectedCount / recordsPerChunk + 1) * recordsPerChunk);
}

}  // namespace

void RecordPool::Init() {}

void RecordPool::Delete() {
  // Nested locks are cut down to one, so that a single PoolUnlock unlocks the chunks before they
  // are released.
  if (lockCount != 0) {
    lockCount = 1;
    PoolUnlock(this);
  }
  if (chunkTable != 0) {
    for (int32_t i = 0; i < chunkCount; ++i) MemHandleRelease(Table(this)[i]);
    MemHandleRelease(chunkTable);
  }
  DeleteBlock();
}

CObject* RecordPool::Clone() const {
  if (chunkTable == 0) return CloneBlock(*this);
  return PoolCloneDeep(this);
}

RecordPool* NewLazyRecordPool(int32_t recordSize, int32_t expectedCount) {
  auto* pool = CObject::New<RecordPool>();
  if (pool == nullptr) return nullptr;
  // Set before InitPool, since PoolAddChunks picks the lazy or the eager way by it when the first
  // chunks are added.
  pool->lazy = 1;
  if (InitPool(pool, recordSize, expectedCount) == 0) {
    pool->Delete();
    return nullptr;
  }
  return pool;
}

RecordPool* NewRecordPool(int32_t recordSize, int32_t expectedCount) {
  auto* pool = CObject::New<RecordPool>();
  if (pool == nullptr) return nullptr;
  if (InitPool(pool, recordSize, expectedCount) == 0) {
    pool->Delete();
    return nullptr;
  }
  return pool;
}

int32_t InitPool(RecordPool* pool, int32_t recordSize, int32_t expectedCount, int32_t) {
  // A free record holds two longs, so 8 bytes is the least size. Records of 16 bytes give 65000 /
  // 16 = 4062 per chunk.
  recordSize = std::max(recordSize, kPoolMinRecordSize);
  if (recordSize > kPoolChunkBytes) return 0;
  if (expectedCount <= 0) expectedCount = 1;
  return InitWith(pool, recordSize, expectedCount, kPoolChunkBytes / recordSize);
}

int32_t InitPoolChunked(RecordPool* pool, int32_t recordSize, int32_t expectedCount, int32_t recordsPerChunk) {
  recordSize = std::max(recordSize, kPoolMinRecordSize);
  if (recordSize > kPoolChunkBytes) return 0;
  if (expectedCount <= 0) expectedCount = 1;
  recordsPerChunk = std::clamp(recordsPerChunk, 1, kPoolChunkBytes / recordSize);
  return InitWith(pool, recordSize, expectedCount, recordsPerChunk);
}

int32_t PoolAddChunks(RecordPool* pool, int32_t records) {
  if (pool->chunkTable == 0 || pool->recordsPerChunk <= 0 || records <= 0) return 0;
  const int32_t needed = (records + pool->recordsPerChunk - 1) / pool->recordsPerChunk;
  // Indices are longs: a pool never grows past what they can address.
  if (static_cast<int64_t>(pool->chunkCount + needed) * pool->recordsPerChunk > INT32_MAX) return 0;
  if (pool->chunkCount + needed > pool->chunkCapacity) {
    ObjLock(pool);
    MemHandle table = pool->chunkTable;
    // Four bytes a handle, with 40 bytes for ten places to spare, matching chunkCapacity below. If
    // the resize fails, the pool's fields have not changed.
    const int32_t failed = MemHandleResize(&table, (needed + pool->chunkCount) * 4 + 40);
    ObjUnlock(pool);
    if (failed != 0) return 0;
    pool->chunkTable = table;
    pool->chunkCapacity = needed + pool->chunkCount + 10;
  }
  if (pool->lazy != 0) return AddLazyChunks(pool, needed);
  for (int32_t i = 0; i < needed; ++i) {
    MemHandle chunk = MemNewHandle(pool->chunkSize);
    if (chunk == 0) return 0;
    if (pool->lockCount > 0) MemHandleLock(chunk);
    Table(pool)[pool->chunkCount] = chunk;
    ++pool->chunkCount;
    PoolInitChunk(pool, pool->chunkCount - 1);
  }
  return 1;
}

void PoolInitChunk(RecordPool* pool, int32_t chunk) {
  if (chunk < 0 || chunk >= pool->chunkCount) return;
  auto* base = static_cast<uint8_t*>(MemHandleDref(Table(pool)[chunk]));
  const int32_t first = chunk * pool->recordsPerChunk;
  for (int32_t i = 0; i < pool->recordsPerChunk; ++i) {
    // Each record links to the one before it, and the first to the old head. Three records added
    // to an empty pool link 0 to -1, 1 to 0 and 2 to 1 with the head at 2, so 2 is handed out
    // first.
    int32_t longs[2] = {pool->freeHead, -1};
    std::memcpy(base + static_cast<size_t>(i) * static_cast<size_t>(pool->recordSize), longs, sizeof longs);
    pool->freeHead = first + i;
  }
  pool->freeCount += pool->recordsPerChunk;
}

int32_t PoolAlloc(RecordPool* pool) {
  if (pool->freeHead < 0 && PoolAddChunks(pool, pool->recordsPerChunk) == 0) return -1;
  if (pool->freeHead < 0) return -1;
  const int32_t index = pool->freeHead;
  // An untouched record has no link in memory, so its successor is worked out from the range. With
  // low 0, top 3 and head 2, record 2 is handed out, and the head becomes 1 and the top 2.
  if (Untouched(pool, index) && index == pool->untouchedTop - 1) {
    // The top untouched record: the next is the one below it, or the list beneath.
    pool->freeHead = index > pool->untouchedLow ? index - 1 : pool->untouchedNext;
    pool->untouchedTop = index;
    if (pool->untouchedTop == pool->untouchedLow) pool->untouchedLow = pool->untouchedTop = 0;
    --pool->freeCount;
    int32_t* fresh = RecordLongs(pool, index);
    fresh[0] = -1;
    fresh[1] = -1;
    return index;
  }
  int32_t* record = RecordLongs(pool, index);
  pool->freeHead = record[0];
  --pool->freeCount;
  record[0] = -1;
  record[1] = -1;
  return index;
}

void* PoolAllocPtr(RecordPool* pool, int32_t* index) {
  const int32_t i = PoolAlloc(pool);
  if (index != nullptr) *index = i;
  return i < 0 ? nullptr : PoolRecordPtr(pool, i);
}

void PoolFree(RecordPool* pool, int32_t index) {
  if (index < 0 || index >= Capacity(pool)) return;
  // The old head may be an untouched record of a lazy pool; PoolAlloc sets both of its longs when
  // it is handed out, so this write does not last.
  if (pool->freeHead >= 0) RecordLongs(pool, pool->freeHead)[1] = index;
  int32_t* record = RecordLongs(pool, index);
  record[0] = pool->freeHead;
  record[1] = -1;
  pool->freeHead = index;
  ++pool->freeCount;
}

void PoolReset(RecordPool* pool) {
  pool->freeCount = 0;
  pool->freeHead = -1;
  if (pool->lazy != 0) {
    pool->untouchedLow = pool->untouchedTop = 0;
    pool->untouchedNext = -1;
    if (pool->chunkCount > 0) {
      // The chunks held become one untouched range again, without a record being written.
      pool->untouchedTop = Capacity(pool);
      pool->freeHead = pool->untouchedTop - 1;
      pool->freeCount = pool->untouchedTop;
    }
    return;
  }
  for (int32_t i = 0; i < pool->chunkCount; ++i) PoolInitChunk(pool, i);
}

int32_t PoolLock(RecordPool* pool) {
  if (pool->lockCount == 0) {
    for (int32_t i = 0; i < pool->chunkCount; ++i) MemHandleLock(Table(pool)[i]);
  }
  return ++pool->lockCount;
}

void PoolUnlock(RecordPool* pool) {
  if (pool->lockCount <= 0) return;  // an unlock without a lock changes nothing
  if (pool->lockCount == 1) {
    for (int32_t i = 0; i < pool->chunkCount; ++i) MemHandleUnlock(Table(pool)[i]);
  }
  --pool->lockCount;
}

void* PoolRecordPtr(const RecordPool* pool, int32_t index) {
  if (pool->chunkTable == 0 || pool->recordsPerChunk <= 0 || index < 0 || index >= Capacity(pool)) return nullptr;
  const int32_t chunk = index / pool->recordsPerChunk;
  const int32_t offset = (index % pool->recordsPerChunk) * pool->recordSize;
  return static_cast<uint8_t*>(MemHandleDref(Table(pool)[chunk])) + offset;
}

int32_t PoolRecordSize(const RecordPool* pool) { return pool->recordSize; }
int32_t PoolFreeCount(const RecordPool* pool) { return pool->freeCount; }
int32_t PoolUsedCount(const RecordPool* pool) { return Capacity(pool) - pool->freeCount; }

RecordPool* PoolCloneDeep(const RecordPool* pool) {
  if (pool->chunkTable == 0 || ErrAnyPending()) return nullptr;
  auto* copy = CObject::New<RecordPool>();
  if (copy == nullptr) return nullptr;
  copy->chunkSize = pool->chunkSize;
  copy->recordsPerChunk = pool->recordsPerChunk;
  // Free-list links are indices, so they hold unchanged in the copy. Its lockCount stays 0, as its
  // chunks are new and unlocked.
  copy->freeHead = pool->freeHead;
  copy->freeCount = pool->freeCount;
  copy->recordSize = pool->recordSize;
  copy->chunkCapacity = pool->chunkCapacity;
  copy->lazy = pool->lazy;
  copy->untouchedLow = pool->untouchedLow;
  copy->untouchedTop = pool->untouchedTop;
  copy->untouchedNext = pool->untouchedNext;
  copy->chunkTable = MemNewHandle(MemHandleSize(pool->chunkTable));
  if (copy->chunkTable == 0) {
    copy->Delete();
    return nullptr;
  }
  for (int32_t i = 0; i < pool->chunkCount; ++i) {
    const MemHandle from = Table(pool)[i];
    const int32_t size = MemHandleSize(from);
    const MemHandle chunk = MemNewHandle(size);
    if (chunk == 0 || MemHandleCopy(from, chunk, size) != 0) {
      if (chunk != 0) MemHandleRelease(chunk);
      copy->Delete();
      return nullptr;
    }
    Table(copy)[i] = chunk;
    // Counted one at a time, so that Delete after a failure releases just the chunks already in
    // the copy's table.
    ++copy->chunkCount;
  }
  return copy;
}
