// Tracks carried over to an object that replaces another: only the attributes the
// new object's class has, as copies, in a behaviour made for it; the replaced object
// keeps its own. The surfaces' conversions reach it through the table the animation
// installs.
#include <vector>

#include "surfaces/patches/SurfaceLevelWords.h"
#include "tests/anim/AnimTestSupport.h"

namespace {

// A mover whose class has the dictionary fields the test gives it.
class Fielded : public Mover {
 public:
  int32_t CountDictFields() const override { return static_cast<int32_t>(fields.size()); }
  DDNode* GetDictField(int32_t index) const override {
    return index >= 1 && index <= CountDictFields() ? fields[static_cast<size_t>(index - 1)] : nullptr;
  }
  std::vector<DDNode*> fields;
};

class TrackTransferTest : public AnimTest {
 protected:
  void TearDown() override {
    for (DDEntry* e : entries) e->DeleteTree();
    entries.clear();
    AnimTest::TearDown();
  }
  DDNode* Field(int32_t id) {
    auto* e = dynamic_cast<DDEntry*>(CreateByTag(kTagDDEntry));
    e->key[0] = kAttrKind;
    e->key[1] = id;
    entries.push_back(e);
    return e;
  }
  Fielded* NewFielded(CGModel* model, std::vector<int32_t> ids) {
    auto* f = CObject::New<Fielded>();
    f->InitGeoObj(model->objectRoot);
    for (int32_t id : ids) f->fields.push_back(Field(id));
    return f;
  }
  static std::vector<std::pair<int32_t, int32_t>> Keys(DDNode* o) {
    std::vector<std::pair<int32_t, int32_t>> keys;
    auto* b = dynamic_cast<Behaviour*>(o->GetBehavior());
    for (int32_t i = 1; b != nullptr && i <= b->GetTrackCount(); ++i)
      keys.emplace_back(b->GetTrack(i)->attrKind, b->GetTrack(i)->attrId);
    return keys;
  }
  std::vector<DDEntry*> entries;
};

TEST_F(TrackTransferTest, OnlyTheAttributesTheNewClassHasAreCopied) {
  CGModel* model = NewModel();
  Mover* old = NewMover(model->objectRoot, "old");
  Behaviour* b = GetOrMakeBehaviour(old);
  for (int32_t id : {kAttrPosition, kAttrLevel, kAttrTint}) b->MakeTrack(kAttrKind, id, -1);
  const double level = 3.0;
  b->GetTrack(2)->AddKey(1.0, &level);
  using KeyList = std::vector<std::pair<int32_t, int32_t>>;
  struct Case {
    const char* what;
    std::vector<int32_t> fields;
    KeyList carried;
  } cases[] = {
      {"two of three, in the old order",
       {kAttrTint, kAttrLevel, kAttrSpin},
       {{kAttrKind, kAttrLevel}, {kAttrKind, kAttrTint}}},
      {"none in common: no behaviour", {kAttrSpin}, {}},
      {"no fields: no behaviour", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fielded* converted = NewFielded(model, c.fields);
    TransferTracks(old, converted);
    EXPECT_EQ(Keys(converted), c.carried);
    EXPECT_EQ(converted->GetBehavior() != nullptr, !c.carried.empty());
    EXPECT_EQ(Keys(old).size(), 3u);
  }
  // Through the surfaces' table, as a conversion calls it: copies, the keys with them.
  Fielded* converted = NewFielded(model, {kAttrLevel});
  TransferTracks(static_cast<CGObj*>(old), static_cast<CGObj*>(converted));
  auto* to = dynamic_cast<Behaviour*>(converted->GetBehavior());
  ASSERT_NE(to, nullptr);
  ASSERT_EQ(to->GetTrackCount(), 1);
  EXPECT_NE(to->GetTrack(1), b->GetTrack(2));
  EXPECT_EQ(to->GetTrack(1)->GetKeyCount(), 1);
  EXPECT_EQ(to->GetOwner(), converted);
  // Nothing to carry from an object without tracks.
  Mover* still = NewMover(model->objectRoot, "still");
  Fielded* other = NewFielded(model, {kAttrLevel});
  TransferTracks(still, other);
  EXPECT_EQ(other->GetBehavior(), nullptr);
  // Without the animation the surfaces carry nothing.
  QuitAnimation();
  Fielded* unanimated = NewFielded(model, {kAttrLevel});
  TransferTracks(static_cast<CGObj*>(old), static_cast<CGObj*>(unanimated));
  EXPECT_EQ(unanimated->GetBehavior(), nullptr);
  StartAnimation();
}

}  // namespace
