#include <gtest/gtest.h>

#include <vector>

#include "platform/korvath/ObjectRegistry.h"

namespace {

TEST(ObjectRegistryTest, IdsNameLiveObjectsOnly) {
  int a = 0, b = 0;
  const ObjectId ia = RegisterObject(&a);
  const ObjectId ib = RegisterObject(&b);
  EXPECT_NE(ia, 0u);
  EXPECT_NE(ia, ib);
  EXPECT_EQ(RegisterObject(&a), ia) << "registering twice keeps the id";
  EXPECT_EQ(ObjectFromId(ia), &a);
  EXPECT_EQ(IdOfObject(&b), ib);
  EXPECT_TRUE(ValidObjectPtr(&a));

  UnregisterObject(&a);
  EXPECT_FALSE(ValidObjectPtr(&a)) << "a deleted object is rejected";
  EXPECT_FALSE(ValidObjectId(ia));
  EXPECT_EQ(ObjectFromId(ia), nullptr);
  // The same address registered again is a new object with a new id.
  EXPECT_NE(RegisterObject(&a), ia);

  EXPECT_FALSE(ValidObjectPtr(nullptr));
  EXPECT_EQ(RegisterObject(nullptr), 0u);
  EXPECT_FALSE(ValidObjectId(0));
  UnregisterObject(&b);
  UnregisterObject(&b);  // twice is harmless
  ResetObjectRegistry();
  EXPECT_FALSE(ValidObjectPtr(&a));
}


// Many objects made in a row and dropped out of order (as a read document is closed):
// every survivor keeps its id both ways, and no dropped one is found again.
TEST(ObjectRegistryTest, ManyObjectsDroppedOutOfOrderKeepTheOthers) {
  constexpr int kCount = 20000;
  std::vector<char> objects(kCount * 16);
  std::vector<ObjectId> ids(kCount);
  for (int i = 0; i < kCount; ++i) ids[i] = RegisterObject(&objects[i * 16]);
  for (int i = 0; i < kCount; ++i)
    if (i % 3 != 1) UnregisterObject(&objects[i * 16]);
  for (int i = 0; i < kCount; ++i) {
    const void* object = &objects[i * 16];
    if (i % 3 == 1) {
      ASSERT_EQ(ObjectFromId(ids[i]), object) << i;
      ASSERT_EQ(IdOfObject(object), ids[i]) << i;
    } else {
      ASSERT_EQ(ObjectFromId(ids[i]), nullptr) << i;
      ASSERT_FALSE(ValidObjectPtr(object)) << i;
    }
  }
  for (int i = 1; i < kCount; i += 3) UnregisterObject(&objects[i * 16]);
  for (int i = 0; i < kCount; ++i) ASSERT_FALSE(ValidObjectId(ids[i])) << i;
}

}  // namespace
