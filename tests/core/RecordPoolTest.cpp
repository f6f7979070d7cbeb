/*
 * Exercises a pool that hands out fixed-size records by index from chunks of memory. The tests
 * cover how record size and expected count set the layout, which index comes next, nested locks,
 * deep copies and running out of memory. PoolRecordPtr turns an index into a pointer, and tests
 * write into records to see that they stay distinct and keep their contents. The last tests hold a
 * lazy pool to the same index order as an eager one.
 */
#include <cstddef>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "core/RecordPool.h"
#include "CoreTestSupport.h"

namespace {

class RecordPoolTest : public CoreTest {};

TEST_F(RecordPoolTest, RecordSizesAndChunkLayout) {
  // `used` is compared with the free count of a new pool, not with the records in use, which must
  // be 0. A chunk holds 65000 bytes of records in these cases: 8125 of 8 bytes or 650 of 100.
  // Expecting 1300 gives three chunks and not two, so 1950 records are free.
  const struct {
    int32_t recordSize, expected;
    int32_t size, perChunk, used;
  } cases[] = {
      {4, 10, 8, 8125, 8125},  // below 8 becomes 8
      {100, 10, 100, 650, 650},
      {100, 0, 100, 650, 650},   // at least one record expected
      {100, 1300, 100, 650, 1950},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.recordSize * 10000 + c.expected);
    RecordPool* pool = NewRecordPool(c.recordSize, c.expected);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(PoolRecordSize(pool), c.size);
    EXPECT_EQ(pool->recordsPerChunk, c.perChunk);
    EXPECT_LE(pool->chunkSize, kPoolChunkBytes);
    EXPECT_EQ(PoolFreeCount(pool), c.used);
    EXPECT_EQ(PoolUsedCount(pool), 0);
    pool->Delete();
  }
}

TEST_F(RecordPoolTest, TheHighestIndexOfAChunkComesFirstAndFreedIndicesComeBack) {
  RecordPool* pool = NewRecordPool(100, 10);
  // One chunk of 650 records has the indices 0 to 649, and they are handed out from the top down.
  EXPECT_EQ(PoolAlloc(pool), 649);
  EXPECT_EQ(PoolAlloc(pool), 648);
  EXPECT_EQ(PoolUsedCount(pool), 2);
  // Indices outside the pool are ignored; the free count stays at 648 after the two allocations.
  for (int32_t outside : {-1, 650, 100000}) PoolFree(pool, outside);
  EXPECT_EQ(PoolFreeCount(pool), 648);
  // A freed index goes to the front of the free list, so it is the next one handed out, ahead of
  // 647.
  PoolFree(pool, 649);
  EXPECT_EQ(PoolAlloc(pool), 649);
  int32_t* record = static_cast<int32_t*>(PoolRecordPtr(pool, 649));
  EXPECT_EQ(record[0], -1);
  EXPECT_EQ(record[1], -1);
  EXPECT_EQ(PoolRecordPtr(pool, 650), nullptr);
  EXPECT_EQ(PoolRecordPtr(pool, -1), nullptr);
  pool->Delete();
}

TEST_F(RecordPoolTest, APoolGrowsByChunksAndIndicesStayDistinct) {
  RecordPool* pool = CObject::New<RecordPool>();
  // Four records of 16 bytes per chunk, so the 200 allocations below need exactly 50 chunks.
  ASSERT_EQ(InitPoolChunked(pool, 16, 1, 4), 1);
  EXPECT_EQ(pool->recordsPerChunk, 4);
  PoolLock(pool);
  std::set<int32_t> seen;
  for (int32_t i = 0; i < 200; ++i) {
    int32_t index = -1;
    auto* record = static_cast<int32_t*>(PoolAllocPtr(pool, &index));
    ASSERT_NE(record, nullptr);
    // Written in the third long, past the two that the pool sets to -1 when it hands out a record.
    record[2] = i;
    EXPECT_TRUE(seen.insert(index).second);
  }
  EXPECT_EQ(pool->chunkCount, 50);
  for (int32_t index : seen) EXPECT_GE(static_cast<int32_t*>(PoolRecordPtr(pool, index))[2], 0);
  PoolReset(pool);
  EXPECT_EQ(PoolUsedCount(pool), 0);
  pool->Delete();  // still locked: Delete unlocks
}

TEST_F(RecordPoolTest, LocksNestAndNewChunksOfALockedPoolAreLocked) {
  RecordPool* pool = NewRecordPool(8, 1);
  EXPECT_EQ(PoolLock(pool), 1);
  EXPECT_EQ(PoolLock(pool), 2);
  MemHandle first = static_cast<MemHandle*>(MemHandleDref(pool->chunkTable))[0];
  // The pool counts its own locks: two of them still lock a chunk just once, and the chunk is
  // released with the last PoolUnlock.
  EXPECT_EQ(MemLocked(first), 1);
  ASSERT_EQ(PoolAddChunks(pool, 1), 1);
  // The table is dereferenced again because adding a chunk may have moved it.
  MemHandle second = static_cast<MemHandle*>(MemHandleDref(pool->chunkTable))[1];
  EXPECT_EQ(MemLocked(second), 1);
  PoolUnlock(pool);
  EXPECT_EQ(MemLocked(first), 1);
  PoolUnlock(pool);
  EXPECT_EQ(MemLocked(first), 0);
  EXPECT_EQ(MemLocked(second), 0);
  PoolUnlock(pool);  // without a lock: nothing
  EXPECT_EQ(pool->lockCount, 0);
  pool->Delete();
}

TEST_F(RecordPoolTest, ADeepCloneHasRecordsOfItsOwn) {
  RecordPool* pool = NewRecordPool(8, 1);
  int32_t index = PoolAlloc(pool);
  static_cast<int32_t*>(PoolRecordPtr(pool, index))[0] = 11;
  auto* copy = static_cast<RecordPool*>(pool->Clone());
  ASSERT_NE(copy, nullptr);
  // Changes the original after the copy was made, so shared records would show 22 in the copy.
  static_cast<int32_t*>(PoolRecordPtr(pool, index))[0] = 22;
  EXPECT_EQ(static_cast<int32_t*>(PoolRecordPtr(copy, index))[0], 11);
  EXPECT_EQ(PoolAlloc(copy), PoolAlloc(pool)) << "the free lists are copied too";
  copy->Delete();
  pool->Delete();
}

TEST_F(RecordPoolTest, AllocationFailsCleanlyWhenMemoryRunsOut) {
  RecordPool* pool = NewRecordPool(8, 1);
  while (PoolFreeCount(pool) > 0) PoolAlloc(pool);
  MemSetTest(1);
  // All records are in use by now, so the next allocation needs a new chunk, and that request
  // fails.
  MemSetFailure(0, 0);
  EXPECT_EQ(PoolAlloc(pool), -1);
  // With -1 no allocation is made to fail, so the pool can grow again below.
  MemSetFailure(-1, 0);
  EXPECT_NE(ErrGet(1), 0);
  ResetErrorHandler(1);
  EXPECT_GE(PoolAlloc(pool), 0);
  pool->Delete();
}

}  // namespace

namespace {

// A pool that neither clears nor walks its chunks hands out the same indices as one
// that does, through allocations, frees, chunks added by hand, resets and deep copies,
// and leaves the records it handed out as their users wrote them.
TEST_F(RecordPoolTest, ALazyPoolHandsOutWhatAnEagerPoolWould) {
  RecordPool* eager = CObject::New<RecordPool>();
  RecordPool* lazy = CObject::New<RecordPool>();
  // Set before the pool is initialized, so that its first chunks are already made the lazy way.
  lazy->lazy = 1;
  ASSERT_EQ(InitPoolChunked(eager, 16, 5, 4), 1);
  ASSERT_EQ(InitPoolChunked(lazy, 16, 5, 4), 1);
  PoolLock(lazy);
  std::vector<int32_t> held;
  // A fixed seed gives the same sequence of operations in each run, so a failing step can be
  // repeated.
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % bound;
  };
  auto check = [&](RecordPool* a, RecordPool* b) {
    ASSERT_EQ(PoolFreeCount(a), PoolFreeCount(b));
    ASSERT_EQ(PoolUsedCount(a), PoolUsedCount(b));
    // Each held record of the second pool must still contain its own index times 7, for example 21
    // in record 3. This would catch a lazy pool that writes into records already handed out.
    for (int32_t index : held) ASSERT_EQ(static_cast<int32_t*>(PoolRecordPtr(b, index))[2], index * 7);
  };
  for (int32_t step = 0; step < 600; ++step) {
    SCOPED_TRACE(step);
    const uint32_t what = next(20);
    // Of 20 values, 11 allocate, 7 free, one adds chunks and one resets. With nothing held the
    // step allocates, which also keeps next() from dividing by zero in the branch below.
    if (what < 11 || held.empty()) {
      const int32_t a = PoolAlloc(eager), b = PoolAlloc(lazy);
      ASSERT_EQ(a, b);
      static_cast<int32_t*>(PoolRecordPtr(lazy, b))[2] = b * 7;
      held.push_back(b);
    } else if (what < 18) {
      const size_t k = next(static_cast<uint32_t>(held.size()));
      // Both pools get the same index back in the same step; their free lists could not stay alike
      // otherwise.
      PoolFree(eager, held[k]);
      PoolFree(lazy, held[k]);
      held.erase(held.begin() + static_cast<std::ptrdiff_t>(k));
    } else if (what == 18) {
      ASSERT_EQ(PoolAddChunks(eager, 5), 1);
      ASSERT_EQ(PoolAddChunks(lazy, 5), 1);
    } else {
      PoolReset(eager);
      PoolReset(lazy);
      // A reset takes back all the records, so the indices held so far must no longer be checked
      // or freed.
      held.clear();
    }
    check(eager, lazy);
  }
  RecordPool* eagerCopy = PoolCloneDeep(eager);
  RecordPool* lazyCopy = PoolCloneDeep(lazy);
  ASSERT_NE(lazyCopy, nullptr);
  // The copies must carry on with the same indices, so the state of the free lists has to be
  // copied for both kinds of pool.
  for (int32_t i = 0; i < 40; ++i) EXPECT_EQ(PoolAlloc(eagerCopy), PoolAlloc(lazyCopy));
  for (RecordPool* pool : {eager, lazy, eagerCopy, lazyCopy}) pool->Delete();
}

TEST_F(RecordPoolTest, ALazyPoolMadeWithItsCountServesThatManyBeforeGrowing) {
  RecordPool* pool = NewLazyRecordPool(100, 1300);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(PoolFreeCount(pool), 1950);
  // The three chunks are served as one range, from 1949 down to 0, without growing.
  for (int32_t i = 0; i < 1950; ++i) ASSERT_EQ(PoolAlloc(pool), 1949 - i);
  EXPECT_EQ(pool->chunkCount, 3);
  // The fourth chunk adds the indices 1950 to 2599, and again the highest comes first.
  EXPECT_EQ(PoolAlloc(pool), 2599);
  EXPECT_EQ(pool->chunkCount, 4);
  pool->Delete();
}

}  // namespace
