// Tools over many keys: spins keyed from the start to the current time, a position
// track split into one track per coordinate, and all animation of a model removed,
// each undone byte for byte.
#include <cmath>
#include <string>
#include <vector>

#include "anim/OpObject.h"
#include "anim/TrackTools.h"
#include "anim/TrackWords.h"
#include "core/Journal.h"
#include "platform/korvath/Rotation.h"
#include "tests/anim/AnimTestSupport.h"

namespace {

class TrackToolsTest : public AnimTest {
 protected:
  void SetUp() override {
    AnimTest::SetUp();
    model = NewModel();
    SetCurrentModel(model);
    mover = NewMover(model->GetObjectRoot(), "mover");
  }
  void TearDown() override {
    SetCurrentModel(nullptr);
    ResetErrorHandler(kErrViews);
    AnimTest::TearDown();
  }
  Track* Spin() const {
    auto* b = dynamic_cast<Behaviour*>(mover->GetBehavior());
    return b != nullptr ? b->FindTrack(kAttrKind, kAttrSpin, -1, nullptr) : nullptr;
  }
  std::string Tracks() const {
    auto* b = dynamic_cast<Behaviour*>(mover->GetBehavior());
    if (b == nullptr) return "";
    return Written([b] { return b->Write(0); });
  }
  // The z angle in degrees, brought into (-180, 180].
  static double Z(double degrees) {
    double z = std::fmod(degrees, 360.0);
    if (z <= -180.0) z += 360.0;
    if (z > 180.0) z -= 360.0;
    return z;
  }
  CGModel* model = nullptr;
  Mover* mover = nullptr;
};

// Spins about z from 0 s to 3 s: up to 180 degrees one key at the end; beyond, one
// key per step of at most 120 degrees.
TEST_F(TrackToolsTest, ASpinIsKeyedInStepsOfAtMostATurnsThird) {
  const double axis[3] = {0, 0, 1};
  const struct {
    double degrees;
    std::vector<double> times, z;
  } rows[] = {
      {90, {0, 3}, {0, 90}},
      {-90, {0, 3}, {0, -90}},
      {360, {0, 1, 2, 3}, {0, 120, -120, 0}},
      {240, {0, 1.5, 3}, {0, 120, -120}},
      {300, {0, 1, 2, 3}, {0, 100, -160, -60}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.degrees);
    SetGlobalTime(3.0, 0);
    ASSERT_EQ(AutoSpin(mover, axis, row.degrees), 1);
    Track* t = Spin();
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->GetKeyCount(), static_cast<int32_t>(row.times.size()));
    for (size_t k = 0; k < row.times.size(); ++k) {
      EXPECT_NEAR(t->GetKeyTime(static_cast<int32_t>(k)), row.times[k], 1e-12) << k;
      double v[3] = {};
      ASSERT_EQ(t->ValueAtTime(row.times[k], v), 1);
      EXPECT_NEAR(v[0], 0.0, 1e-9) << k;
      EXPECT_NEAR(v[1], 0.0, 1e-9) << k;
      EXPECT_NEAR(Z(v[2] - row.z[k]), 0.0, 1e-9) << k;
    }
    // The object faces the spin's end.
    EXPECT_NEAR(Z(mover->spin[2] - row.z.back()), 0.0, 1e-9);
    UndoStep(journal);  // the object had no animation before
    EXPECT_EQ(mover->GetBehavior(), nullptr);
    mover->spin[2] = 0;
  }
}

// A spin that goes on from an existing rotation track starts at its last key; it
// must end later.
TEST_F(TrackToolsTest, ASpinGoesOnFromTheLastRotationKey) {
  const double axis[3] = {0, 0, 1};
  SetGlobalTime(2.0, 0);
  ASSERT_EQ(AutoSpin(mover, axis, 90), 1);
  const std::string before = Tracks();
  ResetErrorHandler(kErrViews);
  EXPECT_EQ(AutoSpin(mover, axis, 90), 0);  // not after the last key at 2 s
  EXPECT_EQ(AnimErrorCode(), kAnimErrSpinTime);
  EXPECT_TRUE(Tracks() == before);
  ResetErrorHandler(kErrViews);

  // Facing the first spin's end, a quarter turn about z.
  const uint8_t order[3] = {0, 1, 2};
  const double quarter[3] = {0, 0, std::acos(-1.0) / 2};
  MatFromEuler(mover->localMatrix, order, quarter, nullptr, nullptr);
  SetGlobalTime(4.0, 0);
  ASSERT_EQ(AutoSpin(mover, axis, 90), 1);
  Track* t = Spin();
  ASSERT_EQ(t->GetKeyCount(), 3);
  EXPECT_NEAR(t->GetKeyTime(2), 4.0, 1e-12);
  double v[3] = {};
  ASSERT_EQ(t->ValueAtTime(4.0, v), 1);
  EXPECT_NEAR(Z(v[2] - 180.0), 0.0, 1e-9);
  UndoStep(journal);
  EXPECT_TRUE(Tracks() == before);
}

// The position track splits into tracks of x, y and z with the same key times
// and the coordinates of each key; undo brings the position track back.
TEST_F(TrackToolsTest, APositionTrackSplitsIntoOneTrackPerCoordinate) {
  const int32_t position[2] = {kAttrKind, kAttrPosition};
  DDEntry* entry = dictionary->FindEntryByKey(position);
  ASSERT_NE(entry, nullptr);
  for (int32_t id : {2570, 2571, 2572}) {
    auto* c = dynamic_cast<DDEntry*>(CreateByTag(kTagDDEntry));
    c->kind = kDictReal;
    c->key[0] = kAttrKind;
    c->key[1] = id;
    InsertDictEntry(entry, c);
  }
  Behaviour* b = GetOrMakeBehaviour(mover);
  const double level[2] = {1, 2};
  b->SetKey(kAttrKind, kAttrLevel, &level[0], -1, 0.0, 0);
  b->SetKey(kAttrKind, kAttrLevel, &level[1], -1, 1.0, 0);
  const double keys[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  for (int k = 0; k < 3; ++k) b->SetKey(kAttrKind, kAttrPosition, keys[k], -1, k, 0);
  b->SetCurrentIndex(2);
  model->SetSelectedTrack(mover, b->GetTrack(2));
  const std::string before = Tracks();
  ASSERT_EQ(SimplifyCoordTrack(), 1);
  ASSERT_EQ(b->GetTrackCount(), 4);
  EXPECT_EQ(b->FindTrack(kAttrKind, kAttrPosition, -1, nullptr), nullptr);
  for (int32_t c = 0; c < 3; ++c) {
    SCOPED_TRACE(c);
    Track* t = b->GetTrack(2 + c);
    EXPECT_EQ(t->attrId, 2570 + c);
    EXPECT_EQ(t->GetTag(), kTagTrack);
    ASSERT_EQ(t->GetKeyCount(), 3);
    for (int32_t k = 0; k < 3; ++k) {
      EXPECT_EQ(t->GetKeyTime(k), k);
      double v = 0;
      t->ReadKeyValue(k, &v);
      EXPECT_EQ(v, keys[k][c]);
    }
  }
  // The current item follows to the first component.
  CObject* object = nullptr;
  CObject* item = nullptr;
  model->GetSelectedTrack(&object, &item);
  EXPECT_EQ(item, b->GetTrack(2));
  const std::string after = Tracks();
  UndoStep(journal);
  EXPECT_TRUE(Tracks() == before);
  RedoStep(journal);
  EXPECT_TRUE(Tracks() == after);
  UndoStep(journal);

  // A track of an attribute without components cannot be split.
  b->SetCurrentIndex(1);
  EXPECT_EQ(SimplifyCoordTrack(), 0);
  EXPECT_EQ(AnimErrorCode(), kAnimErrComponents);
  ResetErrorHandler(kErrViews);
  b->SetCurrentIndex(-1);
  EXPECT_EQ(SimplifyCoordTrack(), 0);
  EXPECT_EQ(AnimErrorCode(), kAnimErrNoCurrent);
}

// Every behaviour of the model goes in one step, and undo brings the document back.
TEST_F(TrackToolsTest, ClearingAllTracksRemovesEveryBehaviourAsOneStep) {
  Mover* child = NewMover(mover, "child");
  for (Mover* m : {mover, child}) {
    Behaviour* b = GetOrMakeBehaviour(m);
    const double v[2] = {1, 5};
    b->SetKey(kAttrKind, kAttrLevel, &v[0], -1, 0.0, 0);
    b->SetKey(kAttrKind, kAttrLevel, &v[1], -1, 2.0, 0);
  }
  model->SetSelectedTrack(child, static_cast<Behaviour*>(child->GetBehavior())->GetTrack(1));
  const std::string before = Save(model);
  ClearAllTracks(model);
  EXPECT_EQ(mover->GetBehavior(), nullptr);
  EXPECT_EQ(child->GetBehavior(), nullptr);
  CObject* object = nullptr;
  CObject* item = nullptr;
  model->GetSelectedTrack(&object, &item);
  EXPECT_EQ(item, nullptr);
  const std::string after = Save(model);
  UndoStep(journal);
  EXPECT_EQ(Save(model), before);
  EXPECT_EQ(static_cast<Behaviour*>(child->GetBehavior())->GetOwner(), child);
  RedoStep(journal);
  EXPECT_EQ(Save(model), after);
}

}  // namespace
