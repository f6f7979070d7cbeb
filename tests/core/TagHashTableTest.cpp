/*
 * Exercises a hash table keyed by 32-bit tags together with the pool that holds its entries. The
 * tests insert, look up and remove, and read the answers: 1 for a stored entry, 0 for a refused
 * one, -1 for a key that is not found. The counts of occupied and empty buckets belong to no
 * single table, so the fixture clears them before each test. Each test deletes the tables it
 * makes.
 */
#include <gtest/gtest.h>

#include "core/RecordPool.h"
#include "core/TagHashTable.h"
#include "CoreTestSupport.h"

namespace {

class TagHashTableTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ResetHashTableCounts();
  }
  static int32_t Find(const TagHashTable* table, TypeTag tag) {
    int32_t key = static_cast<int32_t>(tag);
    return HashFind(table, &key, nullptr);
  }
  // Key and value are the same number, which lets the default comparison recognise the entry.
  static int32_t Insert(TagHashTable* table, TypeTag tag) {
    int32_t key = static_cast<int32_t>(tag);
    return HashInsert(table, &key, key);
  }
};

TEST_F(TagHashTableTest, TheDefaultsFindATagStoredAsItsOwnValue) {
  TagHashTable* table = NewTagHashTable(256, 10, nullptr, nullptr);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(Insert(table, MakeTag("LINE")), 1);
  EXPECT_EQ(Insert(table, MakeTag("ARCS")), 1);
  EXPECT_EQ(Find(table, MakeTag("LINE")), static_cast<int32_t>(MakeTag("LINE")));
  EXPECT_EQ(Find(table, MakeTag("BEZI")), -1);
  int32_t key = static_cast<int32_t>(MakeTag("LINE"));
  HashRemove(table, &key, nullptr);
  EXPECT_EQ(Find(table, MakeTag("LINE")), -1);
  EXPECT_EQ(Find(table, MakeTag("ARCS")), static_cast<int32_t>(MakeTag("ARCS")));
  EXPECT_EQ(PoolUsedCount(table->entries), 1);
  table->Delete();
}

TEST_F(TagHashTableTest, HitsAndMissesCountOccupiedAndEmptyBuckets) {
  // One bucket: the first insert misses, the others hit.
  TagHashTable* table = NewTagHashTable(1, 4, nullptr, [](const void*) -> int32_t { return 0; });
  for (const char* tag : {"AAAA", "BBBB", "CCCC"}) Insert(table, SignatureToTag(tag));
  int32_t hits = 0, misses = 0;
  GetHashTableCounts(&hits, &misses);
  EXPECT_EQ(hits, 2);
  EXPECT_EQ(misses, 1);
  // Newer entries are met before older ones, so this lookup has to get past CCCC and BBBB.
  EXPECT_EQ(Find(table, MakeTag("AAAA")), static_cast<int32_t>(MakeTag("AAAA")));
  table->Delete();
}

TEST_F(TagHashTableTest, ABucketOutsideTheTableIsRefused) {
  TagHashTable* table = NewTagHashTable(4, 4, nullptr, nullptr);
  // "zz.." hashes to (122 + 122) mod 255 = 244.
  EXPECT_EQ(Insert(table, MakeTag("zzzz")), 0);
  EXPECT_EQ(Find(table, MakeTag("zzzz")), -1);
  table->Delete();
}

TEST_F(TagHashTableTest, ALaterInsertOfAKeyShadowsTheEarlierOne) {
  TagHashTable* table = NewTagHashTable(256, 4,
                                        [](const void* key, const int32_t* value, void*) -> int32_t {
                                          return (*value >> 8) == *static_cast<const int32_t*>(key);
                                        },
                                        nullptr);
  int32_t key = 7;
  // The values are 1793 and 1794. Both give 7 when shifted right by 8, so both match the key, and
  // the low byte tells which one was found or removed.
  HashInsert(table, &key, (7 << 8) | 1);
  HashInsert(table, &key, (7 << 8) | 2);
  EXPECT_EQ(HashFind(table, &key, nullptr), (7 << 8) | 2);
  HashRemove(table, &key, nullptr);
  EXPECT_EQ(HashFind(table, &key, nullptr), (7 << 8) | 1);
  table->Delete();
}

TEST_F(TagHashTableTest, EntriesBeyond32767RecordsStayReachable) {
  TagHashTable* table = NewTagHashTable(256, 100, nullptr, nullptr);
  for (int32_t i = 0; i < 40000; ++i) ASSERT_EQ(Insert(table, static_cast<TypeTag>(i)), 1);
  EXPECT_GT(PoolUsedCount(table->entries), 32767);
  // 32767 and 32768 lie on either side of the largest signed 16-bit number.
  for (int32_t i : {0, 32767, 32768, 39999}) EXPECT_EQ(Find(table, static_cast<TypeTag>(i)), i);
  auto* copy = static_cast<TagHashTable*>(table->Clone());
  ASSERT_NE(copy, nullptr);
  // The original goes first, so the copy can answer only from entries of its own.
  table->Delete();
  EXPECT_EQ(Find(copy, static_cast<TypeTag>(39999)), 39999);
  copy->Delete();
}

}  // namespace
