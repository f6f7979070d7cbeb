/*
 * Checks what a bare DDNode answers, how AddTrack builds up animation and what a copied tree node
 * shares with its original. Tracks are reached through the table kAnimation, which stands in for
 * the animation module: AddTrack gets a behaviour from it, stores it by SetBehavior and adds the
 * track to it. Deletion runs the same way, from Animated to its Tracks to the single tracks. The
 * table is set for the whole process, so each test that installs it puts the previous one back.
 */
#include <vector>

#include <gtest/gtest.h>

#include "core/AnimationServices.h"
#include "core/CList.h"
#include "core/DDNode.h"
#include "core/TNode.h"
#include "CoreTestSupport.h"

namespace {

using DDNodeTest = CoreTest;

TEST_F(DDNodeTest, DefaultsAreHarmless) {
  auto* node = CObject::New<DDNode>();
  EXPECT_EQ(node->GetTag(), MakeTag("DDNO"));
  // The text is there to show that the three getters write nothing, not even a terminator.
  char buffer[8] = "keep";
  node->GetName(buffer);
  node->GetCaption(buffer);
  node->GetAttributeText(buffer);
  EXPECT_STREQ(buffer, "keep");
  EXPECT_EQ(node->GetNameText(), nullptr);
  EXPECT_EQ(node->HasAttributeText(1), 0);
  EXPECT_EQ(node->CountDictFields(), 0);
  EXPECT_EQ(node->GetDictField(0), nullptr);
  EXPECT_EQ(node->GetClassDictEntry(), nullptr);
  EXPECT_EQ(node->SetClassDictEntry(nullptr), 0);
  EXPECT_EQ(node->GetDictFieldCount(), -1);
  EXPECT_EQ(node->SetDictFieldCount(3), 0);
  EXPECT_EQ(node->GetAttributeCode(1), -1);
  EXPECT_EQ(node->SetAttributeCode(1, 2), 0);
  const int32_t key[2] = {15, 1};
  EXPECT_EQ(node->IsAttributeEnabled(key), 1);
  EXPECT_EQ(node->GetBehavior(), nullptr);
  EXPECT_EQ(node->GetFirstTrack(), nullptr);
  EXPECT_EQ(node->CountTracks(), 0);
  EXPECT_EQ(node->IsTimeDriven(), 0);
  node->Delete();
}

// An object that keeps the behaviour it is given.
class Animated : public TNode {
 public:
  CObject* GetBehavior() const override { return behaviour; }
  // Keeps the pointer without deleting an earlier one, which is enough as AddTrack sets a
  // behaviour only when there is none.
  void SetBehavior(CObject* b) override { behaviour = b; }
  void Delete() override {
    // The behaviour belongs to the node and goes first, while the node can still be read.
    if (behaviour) behaviour->Delete();
    TNode::Delete();
  }
  CObject* behaviour = nullptr;
};

// A behaviour as a plain list of tracks, standing in for animation's.
class Tracks : public CObject {
 public:
  void Delete() override {
    // A track taken over by the behaviour is deleted with it, so a test must not delete one that
    // AddTrack accepted.
    for (CObject* t : tracks) t->Delete();
    tracks.clear();
    DeleteBlock();
  }
  std::vector<CObject*> tracks;
};

int32_t gBehavioursMade = 0;
// NextTrack is given a track and nothing else, so the list it belongs to has to be found through
// this pointer. It holds the behaviour made last and is of use only while that one lives.
Tracks* gOnly = nullptr;

// Tracks find their successor in the test's one behaviour.
CObject* NextTrack(const CObject* track) {
  auto& v = gOnly->tracks;
  // Stops one short of the end because the last track has no successor. Writing i + 1 < size, not
  // i < size - 1, keeps an empty list from wrapping round to a huge count.
  for (size_t i = 0; i + 1 < v.size(); ++i)
    if (v[i] == track) return v[i + 1];
  return nullptr;
}

const AnimationServices kAnimation = {
    nullptr,
    nullptr,
    [](DDNode*) -> CObject* {
      ++gBehavioursMade;
      gOnly = CObject::New<Tracks>();
      return gOnly;
    },
    [](CObject* behaviour, CObject* track) -> int32_t {
      static_cast<Tracks*>(behaviour)->tracks.push_back(track);
      return 1;
    },
    [](const CObject* behaviour) -> CObject* {
      auto& v = static_cast<const Tracks*>(behaviour)->tracks;
      return v.empty() ? nullptr : v.front();
    },
    NextTrack,
};

TEST_F(DDNodeTest, AddTrackMakesOneBehaviourAndCountsTracks) {
  gBehavioursMade = 0;
  auto* node = CObject::New<Animated>();
  CObject* refused = CObject::New<CObject>();
  EXPECT_EQ(node->AddTrack(refused), 0) << "no animation yet: refused";
  // A result of 0 leaves the track with the caller, who must delete it; 1 hands it over to the
  // node.
  refused->Delete();
  const AnimationServices* previous = SetAnimationServices(&kAnimation);
  CObject* first = CObject::New<CObject>();
  EXPECT_EQ(node->AddTrack(first), 1);
  EXPECT_EQ(node->AddTrack(CObject::New<CObject>()), 1);
  EXPECT_EQ(node->AddTrack(CObject::New<CObject>()), 1);
  // The second and third call found the behaviour through GetBehavior and made no other.
  EXPECT_EQ(gBehavioursMade, 1);
  EXPECT_EQ(node->GetFirstTrack(), first);
  EXPECT_EQ(node->CountTracks(), 3);
  node->Delete();
  SetAnimationServices(previous);
}

TEST_F(DDNodeTest, AddTrackOnAClassWithoutBehaviourKeepsNothing) {
  const AnimationServices* previous = SetAnimationServices(&kAnimation);
  auto* node = CObject::New<DDNode>();  // its SetBehavior keeps nothing
  CObject* track = CObject::New<CObject>();
  // The leak check at the end adds to this: a behaviour made for the attempt must be gone as well,
  // since the node could not keep it.
  EXPECT_EQ(node->AddTrack(track), 0);
  track->Delete();
  node->Delete();
  SetAnimationServices(previous);
}

TEST_F(DDNodeTest, TreeNodeCloneSharesThePropertyListPointer) {
  auto* node = CObject::New<TNode>();
  auto* parent = CObject::New<TNode>();
  // The original needs a parent, or the copy's null parent would prove nothing.
  node->Attach(parent, 1);
  node->propertyList = CObject::New<CList>();
  auto* copy = static_cast<TNode*>(node->Clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetTag(), MakeTag("TNOD"));
  EXPECT_EQ(copy->propertyList, node->propertyList);
  EXPECT_EQ(copy->parent, nullptr);
  copy->Delete();  // a tree node leaves the list alone
  // Two nodes pointed to one list, so it is freed once, by hand, and the pointer is cleared before
  // the node itself is deleted.
  PtrListFree(node->propertyList);
  node->propertyList = nullptr;
  parent->DeleteTree();
}

}  // namespace
