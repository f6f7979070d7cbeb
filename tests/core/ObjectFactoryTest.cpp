/*
 * Tests the creation of objects from four-character tags and the TNode trees built from them.
 * CreateByTag asks the UI element factory first, then the constructor registered for the tag, and
 * runs Init on the result. The fixture registers recording nodes for MODL, OBJT and LINE and puts
 * the earlier constructors back afterwards. Those nodes append their Init and Delete calls to the
 * fixture's events through gEvents, so a test can check which calls were made and in what order.
 */
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ClassTable.h"
#include "core/ObjectFactory.h"
#include "core/TNode.h"
#include "CoreTestSupport.h"

namespace {

std::string TagText(TypeTag tag) {
  // Room for the four tag characters and a terminating zero.
  char s[5] = {};
  TagToSignature(tag, s);
  return s;
}

// Nodes that record Init and Delete, standing in for classes of later subsystems
// that register with the factory.
std::vector<std::string>* gEvents = nullptr;

// A common base that is not a template, so a tree walk can read serial without knowing which
// RecordingNode it has reached.
class SerialNode : public TNode {
 public:
  bool initialised = false;
  int32_t serial = 0;
};

template <TypeTag kTag>
class RecordingNode : public SerialNode {
 public:
  TypeTag GetTag() const override { return kTag; }
  void Init() override {
    initialised = true;
    if (gEvents) gEvents->push_back("init " + TagText(kTag));
  }
  void Delete() override {
    // Recorded before TNode::Delete, because the members can't be relied on once the object is
    // deleted.
    if (gEvents) gEvents->push_back("delete " + TagText(kTag) + std::to_string(serial));
    TNode::Delete();
  }
  // The copy keeps the serial, which is why the events of a deleted copy can be compared with the
  // numbers given to the original.
  CObject* Clone() const override { return CloneBlock(*this); }
};

using Model = RecordingNode<MakeTag("MODL")>;
using Obj = RecordingNode<MakeTag("OBJT")>;
using Line = RecordingNode<MakeTag("LINE")>;

class ObjectFactoryTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    gEvents = &events;
    // Registering answers the constructor that was there before, which TearDown puts back.
    saved[0] = RegisterObjectConstructor(MakeTag("MODL"), [] { return static_cast<CObject*>(CObject::New<Model>()); });
    saved[1] = RegisterObjectConstructor(MakeTag("OBJT"), [] { return static_cast<CObject*>(CObject::New<Obj>()); });
    saved[2] = RegisterObjectConstructor(MakeTag("LINE"), [] { return static_cast<CObject*>(CObject::New<Line>()); });
  }
  void TearDown() override {
    RegisterObjectConstructor(MakeTag("MODL"), saved[0]);
    RegisterObjectConstructor(MakeTag("OBJT"), saved[1]);
    RegisterObjectConstructor(MakeTag("LINE"), saved[2]);
    // gEvents points into this fixture, so it is cleared before the fixture goes away; nodes
    // record nothing while it is null.
    gEvents = nullptr;
    CoreTest::TearDown();
  }
  std::vector<std::string> events;
  ObjectConstructor saved[3] = {};
};

TEST_F(ObjectFactoryTest, TagListIsSortedAndEveryTagNamesAClass) {
  EXPECT_TRUE(std::is_sorted(kModelFactoryTags, kModelFactoryTags + kModelFactoryTagCount));
  for (TypeTag tag : kModelFactoryTags) {
    // CAMR is made as a view; every other tag has a row of its own.
    if (tag == MakeTag("CAMR")) continue;
    EXPECT_NE(FindClassRow(tag), nullptr) << TagText(tag);
  }
}

TEST_F(ObjectFactoryTest, ElementTagsAndUnknownTagsAreNotModelTags) {
  for (const char* tag : {"APPL", "WINT", "EBUT", "EUSR", "TNOD", "LINK", "BEHV", "ZZZZ"}) {
    EXPECT_FALSE(IsModelFactoryTag(SignatureToTag(tag))) << tag;
    // A tag outside the model list is refused, so even with a constructor offered for it
    // CreateByTag still answers null.
    EXPECT_EQ(RegisterObjectConstructor(SignatureToTag(tag), [] { return static_cast<CObject*>(nullptr); }),
              nullptr);
    EXPECT_EQ(CreateByTag(SignatureToTag(tag)), nullptr) << tag;
  }
}

TEST_F(ObjectFactoryTest, CreateByTagAsksTheElementFactoryFirstAndInitialises) {
  ElementFactory previous = SetUIElementFactory([](TypeTag tag) -> CObject* {
    // Answers a Line for OBJT on purpose: the tag of the result then shows which factory made it.
    // Once the previous element factory is back, the same call gives a real OBJT.
    if (tag == MakeTag("OBJT")) return CObject::New<Line>();  // wins over the model factory
    return nullptr;
  });
  CObject* object = CreateByTag(MakeTag("OBJT"));
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->GetTag(), MakeTag("LINE"));
  EXPECT_TRUE(static_cast<Line*>(object)->initialised);
  object->Delete();
  SetUIElementFactory(previous);

  object = CreateByTag(MakeTag("OBJT"));
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->GetTag(), MakeTag("OBJT"));
  EXPECT_TRUE(static_cast<Obj*>(object)->initialised);
  object->Delete();
}

TEST_F(ObjectFactoryTest, FailedAllocationGivesNullAndNoInit) {
  MemSetTest(1);
  MemSetFailure(0, 0.0);
  EXPECT_EQ(CreateByTag(MakeTag("LINE")), nullptr);
  // Init would have recorded an event, so an empty list shows that it was not run without an
  // object.
  EXPECT_TRUE(events.empty());
}

TEST_F(ObjectFactoryTest, ThreeLevelTreeByTagIsWalkedClonedAndDeletedChildFirst) {
  auto* model = static_cast<Model*>(CreateByTag(MakeTag("MODL")));
  ASSERT_NE(model, nullptr);
  int32_t serial = 0;
  for (int i = 0; i < 2; ++i) {
    auto* obj = static_cast<Obj*>(CreateByTag(MakeTag("OBJT")));
    ASSERT_NE(obj, nullptr);
    obj->serial = ++serial;
    obj->Attach(model, kAttachLast);
    for (int j = 0; j < 2; ++j) {
      auto* line = static_cast<Line*>(CreateByTag(MakeTag("LINE")));
      ASSERT_NE(line, nullptr);
      line->serial = ++serial;
      line->Attach(obj, kAttachLast);
    }
  }
  // Post-order walk: every child before its parent.
  std::vector<std::string> walk;
  // The walk stops on reaching the model, so the list has its six descendants but not the model
  // itself.
  for (TNode* n = FirstPostorderNode(model); n != model; n = NextPostorderNode(n)) {
    walk.push_back(TagText(n->GetTag()) + std::to_string(static_cast<SerialNode*>(n)->serial));
  }
  EXPECT_EQ(walk, (std::vector<std::string>{"LINE2", "LINE3", "OBJT1", "LINE5", "LINE6", "OBJT4"}));
  // GetNthChild counts from 1: child 2 of the model is OBJT4, and its child 1 is LINE5.
  EXPECT_TRUE(ObjectDerivesFrom(GetNthChild(GetNthChild(model, 2), 1), MakeTag("OBJT")));

  TNode* copy = model->CloneTree();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->parent, nullptr);
  EXPECT_EQ(CountNodeChildren(copy), 2);
  EXPECT_EQ(CountNodeChildren(GetNthChild(copy, 2)), 2);
  EXPECT_NE(GetNthChild(copy, 1), GetNthChild(model, 1));

  events.clear();
  copy->DeleteTree();
  EXPECT_EQ(events, (std::vector<std::string>{"delete LINE2", "delete LINE3", "delete OBJT1", "delete LINE5",
                                              "delete LINE6", "delete OBJT4", "delete MODL0"}));
  events.clear();
  model->DeleteTree();
  // One model, two objects and four lines make 7, so deleting the copy left the original tree
  // whole.
  EXPECT_EQ(events.size(), 7u);
}

}  // namespace
