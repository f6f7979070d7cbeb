#include <typeinfo>

#include <gtest/gtest.h>

#include "core/TNode.h"
#include "CoreTestSupport.h"

namespace {

// A class with a field of its own and its own copy, and one below it that forgot it.
class Counted : public TNode {
 public:
  CObject* Clone() const override { return CloneBlock(*this); }
  int32_t count = 0;
};
class Forgetful : public Counted {
 public:
  double extra = 0;
};
class Plain : public CObject {
 public:
  ~Plain() override = default;
};

class CObjectTest : public CoreTest {};

TEST_F(CObjectTest, AClassWithoutItsOwnCopyIsRefusedNotCutDown) {
  Counted* counted = CObject::New<Counted>();
  counted->count = 7;
  CObject* copy = counted->Clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(typeid(*copy), typeid(Counted));
  EXPECT_EQ(static_cast<Counted*>(copy)->count, 7);
  EXPECT_EQ(ErrGet(kErrViews), 0);
  copy->Delete();

  Forgetful* forgetful = CObject::New<Forgetful>();
  EXPECT_EQ(forgetful->Clone(), nullptr);
  ErrRecord record;
  EXPECT_EQ(ErrGet(kErrViews, &record), kSevError);
  EXPECT_EQ(record.code, kViewErrCannotCopy);
  ResetErrorHandler(kErrViews);

  // A tree holding such a node is not copied in part.
  forgetful->Attach(counted, kAttachLast);
  EXPECT_EQ(counted->CloneTree(), nullptr);
  EXPECT_NE(ErrGet(kErrViews), 0);
  ResetErrorHandler(kErrViews);
  counted->DeleteTree();
}

// A kept pointer reads as null once its object is gone, also when a new object has
// been made at the same address.
TEST_F(CObjectTest, AKeptObjectIsNotFooledByAReusedAddress) {
  Plain* first = CObject::New<Plain>();
  KeptObject<Plain> kept = first;
  EXPECT_EQ(kept.Get(), first);
  EXPECT_TRUE(ValidObjectRef(first, first->GetObjectId()));
  const ObjectId oldId = first->GetObjectId();
  Plain* second = RemakeInPlace(first);
  ASSERT_EQ(second, first);
  EXPECT_TRUE(ValidObjectPtr(second));
  EXPECT_FALSE(ValidObjectRef(second, oldId));
  EXPECT_EQ(kept.Get(), nullptr);
  EXPECT_EQ(static_cast<Plain*>(kept), nullptr);
  kept = second;
  EXPECT_EQ(kept.Get(), second);
  second->Delete();
  EXPECT_EQ(kept.Get(), nullptr);
}

}  // namespace
