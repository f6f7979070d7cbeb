// The session allocator: chunk blocks, direct blocks, whole hand-outs and lazy merging.
#include <gtest/gtest.h>

#include "render/plugin/RuvAllocator.h"

namespace {

class RuvAllocatorTest : public ::testing::Test {
 protected:
  void SetUp() override { allocator = NewRuvAllocator(); }
  void TearDown() override { EXPECT_EQ(RuvAllocatorRelease(allocator), 0u); }
  RuvAllocator* allocator = nullptr;
};

TEST_F(RuvAllocatorTest, EmptyRequestTakesOnlyAHeader) {
  void* block = RuvAlloc(allocator, 0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(RuvBlockHeader(block), -8);
  RuvFree(allocator, block);
}

TEST_F(RuvAllocatorTest, LargeRequestsGoToTheSystem) {
  // Size rounded up to 8 plus the 8-byte header: 4088 makes 4096, the threshold.
  struct Case {
    uint32_t size;
    bool direct;
  };
  for (const Case c : {Case{4088, true}, Case{4081, true}, Case{4080, false}, Case{100000, true}}) {
    void* block = RuvAlloc(allocator, c.size);
    ASSERT_NE(block, nullptr) << c.size;
    EXPECT_EQ(RuvBlockHeader(block) == 0, c.direct) << c.size;
    EXPECT_EQ(RuvAllocatorOwns(allocator, block), !c.direct) << c.size;
    static_cast<char*>(block)[c.size - 1] = 1;  // every requested byte is usable
    RuvFree(allocator, block);
  }
}

TEST_F(RuvAllocatorTest, BlocksAreZeroFilledAndAligned) {
  auto* a = static_cast<unsigned char*>(RuvAlloc(allocator, 40));
  for (int i = 0; i < 40; ++i) a[i] = 0xAB;
  RuvFree(allocator, a);
  auto* b = static_cast<unsigned char*>(RuvAlloc(allocator, 40));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 8, 0u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(b[i], 0) << i;
  RuvFree(allocator, b);
}

TEST_F(RuvAllocatorTest, FreedNeighboursMergeOnTheNextWalk) {
  // Fill a whole chunk with small blocks, free two neighbours, then ask for their
  // joint size: it must come from the merged space, not a new chunk.
  std::vector<void*> blocks;
  for (int i = 0; i < 4095; ++i) blocks.push_back(RuvAlloc(allocator, 8));  // 16 bytes each: one full chunk
  void* first = blocks[10];
  void* second = blocks[11];
  RuvFree(allocator, first);
  RuvFree(allocator, second);
  EXPECT_GT(RuvBlockHeader(first), 0);
  void* joined = RuvAlloc(allocator, 24);  // c = 32: both freed blocks
  ASSERT_NE(joined, nullptr);
  EXPECT_EQ(joined, second);  // blocks are cut from the end, so the later one lies first
  EXPECT_EQ(RuvBlockHeader(joined), -32);  // handed out whole: nothing would be left
  RuvFree(allocator, joined);
  for (size_t i = 0; i < blocks.size(); ++i)
    if (i != 10 && i != 11) RuvFree(allocator, blocks[i]);
}

}  // namespace
