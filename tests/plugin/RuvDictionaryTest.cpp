// Interned keys and typed dictionaries.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "render/plugin/RuvAllocator.h"
#include "render/plugin/RuvDictionary.h"
#include "render/plugin/RuvGuid.h"
#include "render/plugin/RuvStringTable.h"

namespace {

// The length given to Hash counts the closing zero: "abc" with 4 falls in bucket 12 but with 3 in
// bucket 52, so a caller that counts differently would look in the wrong bucket. "DirSpec" and
// "ClassID" share bucket 25, which gives the next test a real collision.
TEST(RuvStringTableTest, KeysHashIntoTheirBuckets) {
  EXPECT_EQ(RuvStringTable::Hash("abc", 4) % kRuvStringBuckets, 12u);
  EXPECT_EQ(RuvStringTable::Hash("abc", 3) % kRuvStringBuckets, 52u);
  EXPECT_EQ(RuvStringTable::Hash("DirSpec", 8) % kRuvStringBuckets, 25u);
  EXPECT_EQ(RuvStringTable::Hash("ClassID", 8) % kRuvStringBuckets, 25u);
}

TEST(RuvStringTableTest, InterningAndIds) {
  RuvStringTable* table = RuvStringTable::Create();
  const char* a = table->InternKey("ClassID");
  EXPECT_EQ(table->InternKey("ClassID"), a);
  EXPECT_EQ(table->InternKey(a), a);
  EXPECT_NE(table->InternKey("DirSpec"), a);
  EXPECT_EQ(table->InternKey(std::string(300, 'k').c_str()), nullptr);
  table->InternKey("abc");
  // The repeated key and the refused 300-character key add nothing, which leaves ClassID, DirSpec
  // and abc.
  EXPECT_EQ(table->NumberStrings(), 3u);
  // Id 1 is the head of the first non-empty bucket: "abc" in bucket 12.
  EXPECT_STREQ(table->StringById(1), "abc");
  // Ids run from 1 to the number of strings, so 0 and 4 both fall outside. They follow bucket
  // order, not insertion order: "abc" came last and still took id 1, so an id can change when
  // another key is interned.
  EXPECT_EQ(table->StringById(4), nullptr);
  EXPECT_EQ(table->StringById(0), nullptr);
  RuvStringTable::Destroy(table);
}

// A counted object that records its releases.
struct Counted {
  // Has to stay the first member: the dictionary gets the object as a plain void* and can find the
  // function table only at its start.
  const RuvUnknownOps* ops;
  uint32_t refs;
};
RuvResult CountedQuery(void*, const RuvGuid*, void**) { return kRuvNoInterface; }
uint32_t CountedAddRef(void* self) { return ++static_cast<Counted*>(self)->refs; }
// Counts down without freeing, because the tests keep these objects on the stack and read refs
// after a release.
uint32_t CountedRelease(void* self) { return --static_cast<Counted*>(self)->refs; }
const RuvUnknownOps kCountedOps = {CountedQuery, CountedAddRef, CountedRelease};

class RuvDictionaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    allocator = NewRuvAllocator();
    strings = RuvStringTable::Create();
    dict = RuvDictionary::Create(allocator, strings, 0);
  }
  // The dictionary was built on the string table and the allocator, so it is released while both
  // still exist.
  void TearDown() override {
    RuvReleaseObject(dict);
    RuvStringTable::Destroy(strings);
    RuvAllocatorRelease(allocator);
  }
  RuvAllocator* allocator = nullptr;
  RuvStringTable* strings = nullptr;
  RuvDictionary* dict = nullptr;
};

TEST_F(RuvDictionaryTest, StoredSizesFollowTheType) {
  const int32_t value = 7;
  const int64_t wide = 9;
  struct Case {
    int32_t type;
    const void* data;
    uint32_t size;
    RuvResult result;
  };
  // Size 0 means "take the size from the type", which works for a long but not for a block. A
  // string's size includes its closing zero, so "abc" needs 4. The cases share one key, so a later
  // accepted value replaces an earlier one, even of another type.
  const Case cases[] = {
      {kRuvTypeLong, &value, 0, 0},              {kRuvTypeLong, &value, 4, 0},
      {kRuvTypeLong, &wide, 8, kRuvBadSize},     {kRuvTypeBlock, &value, 0, kRuvBadSize},
      {0, &value, 4, kRuvWrongType},             {13, &value, 4, kRuvWrongType},
      {kRuvTypeString, "abc", 3, kRuvBadSize},   {kRuvTypeString, "abc", 4, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dict->PutValue(c.type, c.data, c.size, "k"), c.result) << c.type << " " << c.size;
}

TEST_F(RuvDictionaryTest, GetValueChecksKeyTypeAndRoom) {
  const std::string text(300, 'x');
  ASSERT_EQ(dict->PutValue(kRuvTypeString, text.c_str(), 0, "Name"), 0u);
  // Values are not limited; keys are.
  EXPECT_EQ(dict->PutValue(kRuvTypeString, "v", 0, text.c_str()), kRuvOutOfMemory);
  std::string out(301, '\0');
  EXPECT_EQ(dict->GetValue(kRuvTypeString, out.data(), 301, "Name"), 0u);
  EXPECT_EQ(out.c_str(), text);
  // 300 characters need 301 bytes with the closing zero, so this room is one byte short.
  EXPECT_EQ(dict->GetValue(kRuvTypeString, out.data(), 300, "Name"), kRuvBadSize);
  EXPECT_EQ(dict->GetValue(kRuvTypeLong, out.data(), 301, "Name"), kRuvWrongType);
  EXPECT_EQ(dict->GetValue(kRuvTypeString, out.data(), 301, "Other"), kRuvKeyNotFound);
  EXPECT_EQ(dict->RemoveValue("Name"), 0u);
  EXPECT_EQ(dict->RemoveValue("Name"), kRuvKeyNotFound);
}

TEST_F(RuvDictionaryTest, EntriesStaySortedAsTheDictionaryGrows) {
  for (int i = 0; i < 40; ++i) {
    // The text lives for one turn of the loop, so the entry has to hold the interned key and not
    // this pointer.
    const std::string key = "key" + std::to_string(i);
    ASSERT_EQ(dict->PutValue(kRuvTypeLong, &i, 4, key.c_str()), 0u);
  }
  EXPECT_EQ(dict->count, 40);
  // Order is by key address, not by text, so "key2" may stand before or after "key10". std::less
  // is used because a plain < on unrelated pointers has no guaranteed order.
  for (int i = 1; i < dict->count; ++i)
    EXPECT_TRUE(std::less<const char*>()(dict->entries[i - 1].key, dict->entries[i].key));
  for (int i = 0; i < 40; ++i) {
    int32_t v = -1;
    EXPECT_EQ(dict->GetValue(kRuvTypeLong, &v, 4, ("key" + std::to_string(i)).c_str()), 0u);
    EXPECT_EQ(v, i);
  }
}

TEST_F(RuvDictionaryTest, ObjectsAreCountedAndReleasedOnce) {
  Counted first{&kCountedOps, 1};
  Counted second{&kCountedOps, 1};
  void* p = &first;
  ASSERT_EQ(dict->PutValue(kRuvTypeObject, &p, 0, "Object"), 0u);
  EXPECT_EQ(first.refs, 2u);
  p = &second;
  ASSERT_EQ(dict->PutValue(kRuvTypeObject, &p, 0, "Object"), 0u);
  EXPECT_EQ(first.refs, 1u);
  EXPECT_EQ(second.refs, 2u);
  // Must happen inside the test body: both objects are on the stack and gone by the time TearDown
  // releases the dictionary.
  dict->ClearValues();
  EXPECT_EQ(second.refs, 1u);
}

TEST_F(RuvDictionaryTest, DictionariesShareInternedKeys) {
  RuvDictionary* other = RuvDictionary::Create(allocator, strings, 0);
  const int32_t v = 1;
  dict->PutValue(kRuvTypeLong, &v, 4, "Shared");
  other->PutValue(kRuvTypeLong, &v, 4, "Shared");
  // Compared while each dictionary has a single entry; once "Sub" is added, its address decides
  // which key comes first.
  EXPECT_EQ(dict->entries[0].key, other->entries[0].key);
  RuvDictionary* sub = nullptr;
  ASSERT_EQ(dict->NewSubDictionary(&sub, "Sub"), 0u);
  EXPECT_EQ(sub->refs, 1u);  // held by the entry only
  RuvReleaseObject(other);
}

}  // namespace
