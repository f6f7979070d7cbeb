#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "core/BlockPool.h"
#include "core/CObject.h"
#include "CoreTestSupport.h"

namespace {

class BlockPoolTest : public CoreTest {
 protected:
  static bool AllZero(const void* block, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(block);
    for (size_t i = 0; i < size; ++i)
      if (bytes[i] != 0) return false;
    return true;
  }
};

TEST_F(BlockPoolTest, PooledBlocksAreZeroDistinctAlignedAndGoBackWithTheirLastBlock) {
  std::vector<void*> blocks;
  {
    BulkBlockScope bulk;
    // Enough blocks of mixed sizes to fill several chunks, and one too large to pool.
    for (int32_t i = 0; i < 3000; ++i) blocks.push_back(AllocBlock(8 + (i % 7) * 40));
    blocks.push_back(AllocBlock(100000));
  }
  std::set<uintptr_t> starts;
  for (size_t i = 0; i < blocks.size(); ++i) {
    ASSERT_NE(blocks[i], nullptr);
    const size_t size = i + 1 < blocks.size() ? 8 + (i % 7) * 40 : 100000;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks[i]) % 16, 0u);
    EXPECT_TRUE(AllZero(blocks[i], size)) << i;
    starts.insert(reinterpret_cast<uintptr_t>(blocks[i]));
    std::memset(blocks[i], 0xEE, size);  // overlapping blocks would show below
  }
  EXPECT_EQ(starts.size(), blocks.size());
  EXPECT_GT(GetBulkBlockStats().chunks, 1);
  EXPECT_LT(MemGetStats().livePtrs, 100) << "blocks come in chunks";
  EXPECT_EQ(MemHeapVerify(), 0) << "no block wrote past its chunk";
  // Freed out of order: a chunk goes when its last block does, not before.
  for (size_t i = 0; i < blocks.size(); i += 2) FreeBlock(blocks[i]);
  EXPECT_GT(MemGetStats().livePtrs, 0);
  for (size_t i = 1; i < blocks.size(); i += 2) FreeBlock(blocks[i]);
  EXPECT_EQ(GetBulkBlockStats().chunks, 0);
  EXPECT_EQ(GetBulkBlockStats().liveBlocks, 0);
  // Chunks made again, likely from the memory dirtied above, still hand out zero blocks.
  {
    BulkBlockScope bulk;
    std::vector<void*> again;
    for (int32_t i = 0; i < 3000; ++i) again.push_back(AllocBlock(48));
    for (size_t i = 0; i < again.size(); ++i) EXPECT_TRUE(AllZero(again[i], 48)) << i;
    for (void* block : again) FreeBlock(block);
  }
}

// Blocks for objects that clear themselves are carved, counted and given back as
// the others are, in a scope and outside one.
TEST_F(BlockPoolTest, UnclearedBlocksArePooledAsClearedOnesAre) {
  std::vector<void*> blocks;
  {
    BulkBlockScope bulk;
    for (int32_t i = 0; i < 2000; ++i) blocks.push_back(i % 2 == 0 ? AllocBlockUncleared(1040) : AllocBlock(1040));
    EXPECT_EQ(GetBulkBlockStats().liveBlocks, 2000);
    EXPECT_LT(MemGetStats().livePtrs, 100) << "blocks come in chunks";
  }
  blocks.push_back(AllocBlockUncleared(64));  // no scope: a block of its own
  EXPECT_EQ(GetBulkBlockStats().liveBlocks, 2000);
  std::set<uintptr_t> starts;
  for (size_t i = 0; i < blocks.size(); ++i) {
    ASSERT_NE(blocks[i], nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks[i]) % 16, 0u);
    starts.insert(reinterpret_cast<uintptr_t>(blocks[i]));
    std::memset(blocks[i], 0xEE, i + 1 < blocks.size() ? 1040 : 64);
  }
  EXPECT_EQ(starts.size(), blocks.size());
  EXPECT_EQ(MemHeapVerify(), 0) << "no block wrote past its chunk";
  for (void* block : blocks) FreeBlock(block);
  EXPECT_EQ(GetBulkBlockStats().chunks, 0);
  EXPECT_EQ(MemGetStats().livePtrs, 0);
}

TEST_F(BlockPoolTest, EmptyBlocksAreDistinct) {
  BulkBlockScope bulk;
  void* a = AllocBlock(0);
  void* b = AllocBlock(0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  FreeBlock(a);
  FreeBlock(b);
  EXPECT_EQ(GetBulkBlockStats().liveBlocks, 0);
}

TEST_F(BlockPoolTest, TheOpenChunkStaysUntilTheScopeEndsEvenWhenEmpty) {
  BeginBulkBlocks();
  BeginBulkBlocks();  // nested: the outer scope decides
  void* a = AllocBlock(64);
  FreeBlock(a);
  EndBulkBlocks();
  void* b = AllocBlock(64);
  EXPECT_EQ(GetBulkBlockStats().liveBlocks, 1) << "still pooled in the outer scope";
  EXPECT_EQ(MemGetStats().livePtrs, 1) << "one chunk";
  FreeBlock(b);
  EXPECT_EQ(MemGetStats().livePtrs, 1);
  EndBulkBlocks();
  EXPECT_EQ(MemGetStats().livePtrs, 0);
  EndBulkBlocks();  // unbalanced: ignored
  void* own = AllocBlock(64);
  EXPECT_EQ(GetBulkBlockStats().liveBlocks, 0) << "no scope: a block of its own";
  FreeBlock(own);
}

TEST_F(BlockPoolTest, FailureInjectionMeetsTheSameAllocationsInAScope) {
  for (bool scoped : {false, true}) {
    SCOPED_TRACE(scoped);
    if (scoped) BeginBulkBlocks();
    MemSetTest(1);
    MemSetFailure(2, 0.0);
    void* first = AllocBlock(32);
    void* second = AllocBlock(32);
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(AllocBlock(32), nullptr) << "the third allocation fails, as without a scope";
    EXPECT_EQ(ErrGet(kErrMemory), kSevFatal);
    MemSetTest(0);
    MemSetFailure(-1, 0.0);
    ResetErrorHandler(kErrMemory);
    FreeBlock(first);
    FreeBlock(second);
    if (scoped) EndBulkBlocks();
    EXPECT_EQ(MemGetStats().livePtrs, 0);
  }
}

TEST_F(BlockPoolTest, RefusedSizesStayRefused) {
  BulkBlockScope bulk;
  for (int32_t size : {-1, -16, INT32_MAX, INT32_MAX - 8}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(AllocBlock(size), nullptr);
    EXPECT_NE(ErrGet(kErrMemory), 0);
    ResetErrorHandler(kErrMemory);
  }
}

struct Probe : CObject {
  int32_t value = 0;
};

// Objects made in a bulk scope are registered through their chunk, those made with
// failure injection set up (blocks of their own) through the hash: both are found
// both ways, dropped on delete, and their ids are never met again, even when a later
// chunk or block takes the same address.
TEST_F(BlockPoolTest, ObjectsAreRegisteredInChunksAndOwnBlocksAlike) {
  std::set<ObjectId> everIssued;
  for (bool injected : {false, true}) {
    SCOPED_TRACE(injected);
    if (injected) {
      MemSetTest(1);
      MemSetFailure(1000000, 0.0);  // set up, far from failing
    }
    for (int round = 0; round < 2; ++round) {
      std::vector<Probe*> objects;
      std::vector<ObjectId> ids;
      {
        BulkBlockScope bulk;
        for (int32_t i = 0; i < 2000; ++i) objects.push_back(CObject::New<Probe>());
      }
      Probe* unpooled = CObject::New<Probe>();
      objects.push_back(unpooled);
      EXPECT_EQ(GetBulkBlockStats().chunks > 1, !injected);
      for (Probe* object : objects) {
        ASSERT_NE(object, nullptr);
        const ObjectId id = object->GetObjectId();
        ASSERT_NE(id, 0u);
        ASSERT_EQ(ObjectFromId(id), object);
        ASSERT_TRUE(everIssued.insert(id).second) << "id " << id << " given twice";
        ids.push_back(id);
      }
      for (size_t i = 0; i < objects.size(); i += 2) objects[i]->Delete();
      for (size_t i = 0; i < objects.size(); ++i) {
        if (i % 2 == 0) {
          ASSERT_FALSE(ValidObjectId(ids[i])) << i;
        } else {
          ASSERT_EQ(IdOfObject(objects[i]), ids[i]) << i;
          ASSERT_TRUE(ValidObjectRef(objects[i], ids[i])) << i;
        }
      }
      for (size_t i = 1; i < objects.size(); i += 2) objects[i]->Delete();
      for (ObjectId id : ids) ASSERT_FALSE(ValidObjectId(id));
      EXPECT_EQ(GetBulkBlockStats().chunks, 0);
    }
    // A registered block freed without being unregistered: its id goes with its chunk.
    ObjectId orphan = 0;
    {
      BulkBlockScope bulk;
      void* block = AllocBlock(48);
      orphan = RegisterObject(block);
      FreeBlock(block);
      EXPECT_EQ(ObjectFromId(orphan), block) << "the chunk is still open, or the hash keeps it";
    }
    if (injected) {
      UnregisterObject(ObjectFromId(orphan));  // a block of its own: nothing forgets it
    } else {
      EXPECT_FALSE(ValidObjectId(orphan));
    }
    MemSetTest(0);
    MemSetFailure(-1, 0.0);
  }
}

// The records the objects of a read make come from the memory service's slabs for as
// long as the scope is open, and the slabs go with their last record.
TEST_F(BlockPoolTest, AScopeCarvesHandlesFromSlabs) {
  std::vector<MemHandle> records;
  {
    BulkBlockScope bulk;
    for (int32_t i = 0; i < 200; ++i) records.push_back(MemNewHandle(1600));
  }
  EXPECT_GT(MemHandleSlabCount(), 1);
  const MemHandle own = MemNewHandle(1600);
  for (const MemHandle h : records) MemHandleRelease(h);
  EXPECT_EQ(MemHandleSlabCount(), 0) << "the handle made after the scope is one of its own";
  MemHandleRelease(own);
  EXPECT_EQ(MemHeapVerify(), 0);
}

}  // namespace
