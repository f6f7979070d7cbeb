// Keys for an interactive move: the old place at the base time and the new one now,
// only while keying is on and only for what changed.
#include "anim/TransformKeys.h"
#include "platform/korvath/Mat.h"
#include "tests/anim/AnimTestSupport.h"

namespace {

class TransformKeysTest : public AnimTest {
 protected:
  void SetUp() override {
    AnimTest::SetUp();
    model = NewModel();
    SetCurrentModel(model);
    box = NewMover(model->objectRoot, "box");
  }
  std::vector<std::pair<double, double>> Keys() const {
    std::vector<std::pair<double, double>> keys;
    auto* b = dynamic_cast<Behaviour*>(box->GetBehavior());
    Track* t = b != nullptr ? b->FindTrack(kAttrKind, kAttrPosition, -1, nullptr) : nullptr;
    for (int32_t k = 0; t != nullptr && k < t->GetKeyCount(); ++k) {
      double v[3] = {};
      t->ReadKeyValue(k, v);
      keys.emplace_back(t->GetKeyTime(k), v[0]);
    }
    return keys;
  }
  // A drag from x = from to x = to, keyed as EndTransform keys it.
  int32_t Drag(double from, double to, const int32_t* what) {
    double old[16];
    MatIdent(4, old);
    old[12] = from;
    MatIdent(4, box->localMatrix);
    box->localMatrix[12] = to;
    return AutoKeyTransform(box, old, what);
  }
  CGModel* model = nullptr;
  Mover* box = nullptr;
  using Keys_t = std::vector<std::pair<double, double>>;
};

TEST_F(TransformKeysTest, AMoveAwayFromTheBaseTimeKeysTheOldAndTheNewPlace) {
  const int32_t moved[6] = {1, 1, 0, 0, 0, 0};
  const int32_t nothing[6] = {};
  SetGlobalTime(2.0, 0);
  EXPECT_EQ(Drag(1, 4, nothing), 0);
  EXPECT_EQ(box->GetBehavior(), nullptr);
  AutoKeyOff();
  EXPECT_EQ(Drag(1, 4, moved), 0);
  AutoKeyOn();
  EXPECT_EQ(Drag(1, 4, moved), 1);
  EXPECT_EQ(Keys(), (Keys_t{{0, 1}, {2, 4}}));
  // At the base time with a track: the key there changes, no first key is added.
  SetGlobalTime(0.0, 0);
  Drag(4, 3, moved);
  EXPECT_EQ(Keys(), (Keys_t{{0, 3}, {2, 4}}));
}

TEST_F(TransformKeysTest, AtTheBaseTimeWithoutATrackNothingIsKeyed) {
  const int32_t moved[6] = {1, 1, 0, 0, 0, 0};
  SetGlobalTime(0.0, 0);
  EXPECT_EQ(Drag(1, 4, moved), 1);
  EXPECT_EQ(box->GetBehavior(), nullptr);
}

}  // namespace
