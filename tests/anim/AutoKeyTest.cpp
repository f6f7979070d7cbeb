// Automatic keys: what an edit records at which time, and the undo and redo of the
// track edits it leaves in the journal.
#include "core/BlockUndo.h"
#include "core/Journal.h"
#include "tests/anim/AnimTestSupport.h"

namespace {

class AutoKeyTest : public AnimTest {
 protected:
  void SetUp() override {
    AnimTest::SetUp();
    model = NewModel();
    SetCurrentModel(model);
    box = NewMover(model->objectRoot, "box");
    Pos(box)[0] = 1;
  }
  // An edit of the user: keyed as the attribute setters key (the old value is still
  // in place), then made.
  void Move(double x) {
    const double p[3] = {x, 0, 0};
    SetKeyAtCurrentTime(box, kPositionKey, p, -1, 1);
    box->SetAttribute(kPositionKey, p, -1);
  }
  Behaviour* Anim() const { return dynamic_cast<Behaviour*>(box->GetBehavior()); }
  // The keys of the position track as (time, x).
  std::vector<std::pair<double, double>> Keys() const {
    std::vector<std::pair<double, double>> keys;
    Track* t = Anim() != nullptr ? Anim()->FindTrack(kAttrKind, kAttrPosition, -1, nullptr) : nullptr;
    for (int32_t k = 0; t != nullptr && k < t->GetKeyCount(); ++k) {
      double v[3] = {};
      t->ReadKeyValue(k, v);
      keys.emplace_back(t->GetKeyTime(k), v[0]);
    }
    return keys;
  }
  std::string TrackBytes() const {
    Track* t = Anim() != nullptr ? Anim()->GetTrack(1) : nullptr;
    return t == nullptr ? std::string() : Written([&] { return t->Write(0); });
  }
  CGModel* model = nullptr;
  Mover* box = nullptr;
  using Keys_t = std::vector<std::pair<double, double>>;
};

TEST_F(AutoKeyTest, EditsRecordKeysOnlyAwayFromTheBaseTime) {
  AutoKeyOff();
  SetGlobalTime(2.0, 0);
  Move(5);
  EXPECT_EQ(box->GetBehavior(), nullptr);
  AutoKeyOn();
  SetGlobalTime(0.0, 0);
  Move(6);  // at the base time: a plain change
  EXPECT_EQ(box->GetBehavior(), nullptr);
  SetGlobalTime(2.0, 0);
  Move(8);  // the old place at 0 s, the new one at 2 s
  EXPECT_EQ(Keys(), (Keys_t{{0, 6}, {2, 8}}));
  SetGlobalTime(1.0, 0);
  Move(3);
  SetGlobalTime(2.0004, 0);  // snapped to the key at 2 s
  Move(9);
  EXPECT_EQ(Keys(), (Keys_t{{0, 6}, {1, 3}, {2, 9}}));
  EXPECT_EQ(Base()->GetLatest(), 2.0);
}

TEST_F(AutoKeyTest, AnAttributeNoTrackCanHoldLeavesNothingBehind) {
  SetGlobalTime(2.0, 0);
  const int32_t frame[2] = {kAttrKind, kAttrFrame};
  const double values[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  SetKeyAtCurrentTime(box, frame, values, -1, 1);
  EXPECT_EQ(box->GetBehavior(), nullptr);
  EXPECT_FALSE(CanUndo());
}

TEST_F(AutoKeyTest, TheBaseTimeFallsToZeroWhenTheCurrentTimeIsBeforeIt) {
  SetBaseAnimTime(3.0);
  SetGlobalTime(1.0, 0);
  Move(4);
  EXPECT_EQ(GetBaseAnimTime(), 0.0);
  EXPECT_EQ(Keys(), (Keys_t{{0, 1}, {1, 4}}));
}

TEST_F(AutoKeyTest, TrackEditsUndoAndRedoExactly) {
  SetGlobalTime(2.0, 0);
  Move(8);
  const std::string created = TrackBytes();
  SetGlobalTime(1.0, 0);
  Move(3);
  const std::string edited = TrackBytes();
  ASSERT_NE(edited, created);

  // Undo of the key added to an existing track brings the track back as it was,
  // and shows the scene at the current time again.
  UndoStep(journal);
  EXPECT_EQ(TrackBytes(), created);
  EXPECT_EQ(Keys(), (Keys_t{{0, 1}, {2, 8}}));
  RedoStep(journal);
  EXPECT_EQ(TrackBytes(), edited);
  UndoStep(journal);
  // Undo of the edit that made the track takes it and the behaviour away.
  UndoStep(journal);
  EXPECT_EQ(box->GetBehavior(), nullptr);
  RedoStep(journal);
  EXPECT_EQ(TrackBytes(), created);
  RedoStep(journal);
  EXPECT_EQ(TrackBytes(), edited);
  EXPECT_EQ(Base()->GetLatest(), 2.0);
}

TEST_F(AutoKeyTest, UndoReplaysTheCurrentTime) {
  SetGlobalTime(2.0, 0);
  Move(8);
  SetGlobalTime(1.0, 0);
  Move(3);
  // The journal's replay shows the model at the current time through the undo
  // services, which the application fills with SetGlobalTime.
  UndoServices services{};
  services.setGlobalTime = &SetGlobalTime;
  const UndoServices* previous = SetUndoServices(&services);
  UndoStep(journal);
  SetUndoServices(previous);
  EXPECT_NEAR(Pos(box)[0], 4.5, 1e-9);  // halfway between 1 at 0 s and 8 at 2 s
}

TEST_F(AutoKeyTest, ObjectsRefuseKeysAsTheirOwnersSay) {
  EXPECT_EQ(ObjectAcceptsKeys(box), 1);
  EXPECT_EQ(ObjectAcceptsKeys(nullptr), 0);
  static CObject* reserved = nullptr;
  reserved = box;
  const TransformKeyOps ops{nullptr, [](CObject*) { return -1; }, [] { return reserved; }};
  SetTransformKeyOps(&ops);
  EXPECT_EQ(ObjectAcceptsKeys(box), 0);
  EXPECT_EQ(ObjectAcceptsKeys(model->objectRoot), 1);
  SetTransformKeyOps(nullptr);
}

}  // namespace
