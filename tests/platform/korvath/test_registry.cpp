#include <gtest/gtest.h>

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

}  // namespace
