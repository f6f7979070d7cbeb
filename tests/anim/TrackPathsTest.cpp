// The model's undo records on real behaviours and tracks: a track added and taken
// back, and the path curve a track shows, hidden and shown again, re-parented after
// a change of hierarchy.
#include "anim/TrackPaths.h"
#include "core/Journal.h"
#include "model/editing/UndoRecords.h"
#include "tests/anim/AnimTestSupport.h"

namespace {

class TrackPathsTest : public AnimTest {
 protected:
  void SetUp() override {
    AnimTest::SetUp();
    InstallTrackPathOps();
    model = NewModel();
    SetCurrentModel(model);
    box = NewMover(model->objectRoot, "box");
  }
  void TearDown() override {
    ClearJournal(journal);
    SetCurrentModel(nullptr);
    RemoveTrackPathOps();
    AnimTest::TearDown();
  }
  Track* AddTrack(int32_t id) {
    Track* t = GetOrMakeBehaviour(box)->MakeTrack(kAttrKind, id, -1);
    const double a[3] = {0, 0, 0}, b[3] = {1, 2, 3};
    t->AddKey(0.0, a);
    t->AddKey(1.0, b);
    return t;
  }
  CGModel* model = nullptr;
  Mover* box = nullptr;
};

TEST_F(TrackPathsTest, AnAddedTrackIsTakenOutAndPutBackToTheSameDocument) {
  // With another track, and as the first track (its behaviour comes and goes with it).
  for (bool first : {false, true}) {
    SCOPED_TRACE(first ? "first track" : "second track");
    if (auto* b = dynamic_cast<Behaviour*>(box->GetBehavior())) b->Delete();
    if (!first) AddTrack(kAttrLevel);
    const std::string before = Save(model);
    Track* added = AddTrack(kAttrPosition);
    const ObjectId id = added->GetObjectId();
    RecordAddTrackUndo(added);
    const std::string after = Save(model);
    ASSERT_NE(after, before);
    UndoStep(journal);
    EXPECT_EQ(Save(model), before);
    EXPECT_EQ(added->GetBehaviour(), nullptr);
    RedoStep(journal);
    EXPECT_EQ(Save(model), after);
    EXPECT_EQ(dynamic_cast<Behaviour*>(box->GetBehavior())->FindTrack(kAttrKind, kAttrPosition, -1, nullptr), added);
    // Dropped while undone, the track goes with the step.
    UndoStep(journal);
    ClearJournal(journal);
    EXPECT_FALSE(ValidObjectId(id));
    EXPECT_EQ(Save(model), before);
  }
}

TEST_F(TrackPathsTest, AShownPathIsHiddenShownAgainAndFollowsItsObject) {
  Track* position = AddTrack(kAttrPosition);
  Track* level = AddTrack(kAttrLevel);
  const TrackPathOps* ops = GetTrackPathOps();
  ASSERT_NE(ops, nullptr);
  EXPECT_EQ(ops->findTrack(box, kAttrKind, kAttrPosition, -1), position);
  EXPECT_EQ(ops->trackOwner(position), box);
  // The position track's path lies beside its object, the level track's below it.
  CGObj* path = NewMover(model->objectRoot, "path");
  CGObj* levelPath = NewMover(box, "levelPath");
  for (CGObj* c : {path, levelPath}) c->linkFlags |= kLinkFixed | kLinkInternal;
  ops->setShownPath(position, path);
  ops->setShownPath(level, levelPath);
  EXPECT_EQ(ops->shownPath(position), path);

  CGObj* kept = nullptr;
  SwapTrackGeometry(box, kPositionKey, -1, &kept);
  EXPECT_EQ(kept, path);
  EXPECT_EQ(ops->shownPath(position), nullptr);
  RecordTrackGeomUndo(box, kPositionKey, -1, kept);
  UndoStep(journal);
  EXPECT_EQ(ops->shownPath(position), path);
  EXPECT_EQ(path->parent, model->objectRoot);
  RedoStep(journal);
  EXPECT_EQ(ops->shownPath(position), nullptr);
  UndoStep(journal);

  // The object moves under a group: its paths follow.
  CGObj* group = NewMover(model->objectRoot, "group");
  box->Detach(nullptr, nullptr);
  box->Attach(group, kAttachLast);
  ReattachTrackPaths(box);
  EXPECT_EQ(path->parent, group);
  EXPECT_EQ(levelPath->parent, box);
  EXPECT_EQ(path->linkFlags & (kLinkFixed | kLinkInternal), kLinkFixed | kLinkInternal);
  // A copied track shows nothing.
  auto* copy = static_cast<Track*>(position->Clone());
  EXPECT_EQ(copy->shownPath, 0u);
  copy->Delete();
}

}  // namespace
