// Motion paths as curves: a track's path shown as a linked Bezier curve, edited from
// the curve, turned into a profile, a curve made into a position track, the speed
// along a path, and a curve replacing an object's position track, with undo.
#include <cmath>
#include <cstring>

#include "anim/CoordTrack.h"
#include "anim/MotionPaths.h"
#include "anim/TrackPaths.h"
#include "core/Journal.h"
#include "core/ObjectFactory.h"
#include "curves/CBezier.h"
#include "curves/CurveData.h"
#include "curves/CurveObjects.h"
#include "model/editing/CGSelect.h"
#include "model/editing/UndoRecords.h"
#include "platform/korvath/Memory.h"
#include "tests/anim/AnimTestSupport.h"

namespace {

constexpr double kMotionTol = 1e-9;

// A Bezier curve under the parent through the joints, straight handles at the thirds.
CBezier* StraightBezier(TNode* parent, std::initializer_list<std::array<double, 3>> joints) {
  auto* curve = static_cast<CBezier*>(CreateByTag(kTagBezier));
  curve->Attach(parent, kAttachLast);
  const std::vector<std::array<double, 3>> j(joints);
  const int32_t n = 3 * (static_cast<int32_t>(j.size()) - 1) + 1;
  ReleaseCurveData(curve->curveData);
  curve->curveData = MemNewHandle(CurveDataSize(n, 3));
  const CurveData rec(MemHandleDref(curve->curveData));
  rec.SetDegree(3);
  rec.SetDimension(3);
  rec.SetCount(n);
  for (size_t s = 0; s + 1 < j.size(); ++s)
    for (int k = 0; k < 3; ++k)
      for (int c = 0; c < 3; ++c) rec.Point(static_cast<int32_t>(3 * s) + k)[c] = j[s][c] + (j[s + 1][c] - j[s][c]) * k / 3.0;
  std::memcpy(rec.Point(n - 1), j.back().data(), 3 * sizeof(double));
  return curve;
}

std::vector<double> CurvePoints(const CBezier* curve) {
  CurveDataLock lock(curve->curveData);
  return std::vector<double>(lock->Points(), lock->Points() + static_cast<size_t>(lock->Count()) * 3);
}

class MotionPathsTest : public AnimTest {
 protected:
  void SetUp() override {
    AnimTest::SetUp();
    StartCurveObjects();
    // The mover keeps its tag against the curves' line.
    Register(kTagMover, [] { return static_cast<CObject*>(CObject::New<Mover>()); });
    InstallTrackPathOps();
    model = NewModel();
    SetCurrentModel(model);
    box = NewMover(model->objectRoot, "box");
  }
  void TearDown() override {
    ClearJournal(journal);
    SetCurrentModel(nullptr);
    for (CGModel* m : models) m->Delete();
    models.clear();
    RemoveTrackPathOps();
    QuitCurveObjects();
    AnimTest::TearDown();
  }
  // Keys of the box's position at 0 s (origin) and 2 s ((10, 0, 0)).
  Track* KeyLine(int32_t point = -1) {
    Track* t = GetOrMakeBehaviour(box)->MakeTrack(kAttrKind, kAttrPosition, point);
    const double a[3] = {0, 0, 0}, b[3] = {10, 0, 0};
    t->AddKey(0.0, a);
    t->AddKey(2.0, b);
    return t;
  }
  CGModel* model = nullptr;
  Mover* box = nullptr;
};

TEST_F(MotionPathsTest, APathIsShownOnceAsALinkedCurveWhereTheTrackValuesLie) {
  Track* position = KeyLine();
  Track* corner = KeyLine(2);
  CBezier* path = ShowPathCurve(box, kPositionKey, -1, 0, 1);
  ASSERT_NE(path, nullptr);
  // Showing it again makes nothing.
  EXPECT_EQ(ShowPathCurve(box, kPositionKey, -1, 0, 1), nullptr);
  EXPECT_EQ(LinkedPathCurve(position), path);
  EXPECT_EQ(path->parent, model->objectRoot);
  EXPECT_EQ(path->linkFlags & (kLinkFixed | kLinkInternal), kLinkFixed | kLinkInternal);
  EXPECT_EQ(path->ownerRole, kRoleMotionPath);
  EXPECT_EQ(path->curveOwner, position);
  EXPECT_EQ(CurvePoints(path), position->value.points);
  // A point's path lies under the object itself.
  CBezier* cornerPath = ShowPathCurve(box, kPositionKey, 2, 0, 1);
  ASSERT_NE(cornerPath, nullptr);
  EXPECT_EQ(cornerPath->parent, box);
  EXPECT_EQ(LinkedPathCurve(corner), cornerPath);
  EXPECT_EQ(IsObjectPathShown(box), 1);
  EXPECT_EQ(CanShowObjectPath(box, 1), 0);
  EXPECT_EQ(CanShowObjectPath(box, 0), 1);
  // An independent copy is an ordinary curve.
  CBezier* profile = ShowPathCurve(box, kPositionKey, -1, 0, 0);
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(profile->linkFlags & (kLinkFixed | kLinkInternal), 0);
  EXPECT_EQ(profile->ownerRole, 0);
  EXPECT_EQ(LinkedPathCurve(position), path);
}

TEST_F(MotionPathsTest, ShowingAndHidingAPathUndoToTheSameDocument) {
  KeyLine();
  const std::string before = Save(model);
  CBezier* path = ShowPathCurve(box, kPositionKey, -1, 1, 1);
  ASSERT_NE(path, nullptr);
  const std::string shown = Save(model);
  ASSERT_NE(shown, before);
  UndoStep(journal);
  EXPECT_EQ(Save(model), before);
  RedoStep(journal);
  EXPECT_EQ(Save(model), shown);
  // Hidden with undo: the curve leaves the tree and comes back.
  int32_t key[2] = {};
  RemoveTrackPathCurve(box, key, -1);
  EXPECT_EQ(key[0], kAttrKind);
  EXPECT_EQ(key[1], kAttrPosition);
  EXPECT_EQ(IsObjectPathShown(box), 0);
  EXPECT_EQ(Save(model), before);
  UndoStep(journal);
  EXPECT_EQ(Save(model), shown);
  EXPECT_EQ(IsObjectPathShown(box), 1);
}

TEST_F(MotionPathsTest, AShownPathIsLinkedToItsTrackAgainWhenTheDocumentIsRead) {
  KeyLine();
  KeyLine(2);
  ASSERT_NE(ShowPathCurve(box, kPositionKey, -1, 0, 1), nullptr);
  ASSERT_NE(ShowPathCurve(box, kPositionKey, 2, 0, 1), nullptr);
  EnsureCurrentLayer(model);  // as a read document has it
  const std::string saved = Save(model);
  CGModel* copy = NewModel();
  SetCurrentModel(copy);
  Load(copy, saved);
  ASSERT_EQ(ErrGet(kErrViews), 0);
  const std::string again = Save(copy);
  EXPECT_EQ(again.size(), saved.size());
  EXPECT_TRUE(again == saved);
  Mover* readBox = nullptr;
  for (TNode* c = copy->objectRoot->firstChild; IsNodeLink(c); c = c->next)
    if (auto* m = dynamic_cast<Mover*>(c)) readBox = m;
  ASSERT_NE(readBox, nullptr);
  for (int32_t point : {-1, 2}) {
    SCOPED_TRACE(point);
    CoordTrack* t = ObjectCoordTrack(readBox, point);
    ASSERT_NE(t, nullptr);
    CBezier* path = LinkedPathCurve(t);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->parent, point == -1 ? static_cast<TNode*>(copy->objectRoot) : readBox);
    EXPECT_TRUE(path->Held());
  }
  // The read path still drives its track (the box itself shows its point track last).
  CoordTrack* position = ObjectCoordTrack(readBox, -1);
  CBezier* path = LinkedPathCurve(position);
  const int32_t end[2] = {kHandlePoint, 3};
  const double raised[3] = {10, 10, 0};
  path->SetPoint(end, raised);
  double v[3] = {};
  ASSERT_EQ(position->ValueAtTime(2.0, v), 1);
  EXPECT_NEAR(v[1], 10.0, kMotionTol);
  ASSERT_EQ(position->ValueAtTime(1.0, v), 1);
  EXPECT_NEAR(v[0], 5.0, 1e-2);
  EXPECT_NEAR(v[1], 5.0, 1e-2);
}

TEST_F(MotionPathsTest, MovingAJointOfThePathMovesTheObjectAlongTheNewPath) {
  Track* position = KeyLine();
  CBezier* path = ShowPathCurve(box, kPositionKey, -1, 0, 1);
  ASSERT_NE(path, nullptr);
  // The end joint (and its handle) rise by 10: the path turns point-symmetric about
  // (5, 5, 0), whose arc-length middle is that point.
  const int32_t end[2] = {kHandlePoint, 3};
  const double raised[3] = {10, 10, 0};
  path->SetPoint(end, raised);
  double v[3];
  ASSERT_EQ(position->ReadKeyValue(1, v), 1);
  EXPECT_NEAR(v[1], 10.0, kMotionTol);
  SetGlobalTime(2.0, 0);
  EXPECT_NEAR(Pos(box)[0], 10.0, kMotionTol);
  EXPECT_NEAR(Pos(box)[1], 10.0, kMotionTol);
  SetGlobalTime(1.0, 0);
  EXPECT_NEAR(Pos(box)[0], 5.0, 1e-2);
  EXPECT_NEAR(Pos(box)[1], 5.0, 1e-2);
}

TEST_F(MotionPathsTest, AShownPathTakesNoKeysOfItsOwn) {
  KeyLine();
  CBezier* path = ShowPathCurve(box, kPositionKey, -1, 0, 1);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(ObjectAcceptsKeys(path), 0);
  EXPECT_EQ(ObjectAcceptsKeys(box), 1);
  // Hidden again, the curve is an ordinary one.
  RemoveTrackPathCurve(box, nullptr, -1);
  EXPECT_EQ(ObjectAcceptsKeys(path), 1);
}

TEST_F(MotionPathsTest, UndoingAnEditOfThePathTakesTheTrackBack) {
  Track* position = KeyLine();
  CBezier* path = ShowPathCurve(box, kPositionKey, -1, 0, 1);
  ASSERT_NE(path, nullptr);
  const std::vector<double> before = position->value.points;
  MemHandle former = 0;
  {
    CurveDataLock lock(path->curveData);
    former = DuplicateCurveData(*lock);
  }
  const int32_t end[2] = {kHandlePoint, 3};
  const double raised[3] = {10, 10, 0};
  path->SetPoint(end, raised);
  RecordCurveDataUndo(path, former);
  ASSERT_NE(position->value.points, before);
  UndoStep(journal);
  EXPECT_EQ(position->value.points, before);
  RedoStep(journal);
  double v[3];
  position->ReadKeyValue(1, v);
  EXPECT_NEAR(v[1], 10.0, kMotionTol);
}

TEST_F(MotionPathsTest, AControlPointAddedToThePathIsAKeyAtTheTimeOfItsPlace) {
  Track* position = KeyLine();
  CBezier* path = ShowPathCurve(box, kPositionKey, -1, 0, 1);
  ASSERT_NE(path, nullptr);
  // A quarter of the way along a straight path travelled at even speed over 2 s.
  int32_t index = -1;
  ASSERT_EQ(path->InsertControlPoint(0.25, &index), 1);
  EXPECT_EQ(index, 3);
  ASSERT_EQ(position->GetKeyCount(), 3);
  EXPECT_NEAR(position->GetKeyTime(1), 0.5, 1e-6);
  double v[3];
  position->ReadKeyValue(1, v);
  EXPECT_NEAR(v[0], 2.5, 1e-6);
  // The curve shows the track again: one joint more.
  EXPECT_EQ(CurvePoints(path), position->value.points);
  // Undone, the track has its two keys again and the curve follows.
  UndoStep(journal);
  Track* back = ObjectCoordTrack(box, -1);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetKeyCount(), 2);
  EXPECT_EQ(LinkedPathCurve(back), path);
  EXPECT_EQ(CurvePoints(path), back->value.points);
}

TEST_F(MotionPathsTest, TracksBuiltFromCurvesAreTimedByArcLength) {
  struct Case {
    std::vector<std::array<double, 3>> joints;
    double start, end;
    std::vector<double> times;
    double speed;
  };
  const Case cases[] = {
      // A straight line of length 10 over 0 .. 2 s: 5 units a second.
      {{{0, 0, 0}, {10, 0, 0}}, 0.0, 2.0, {0.0, 2.0}, 5.0},
      // Two segments of length 4 over 1 .. 3 s.
      {{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}}, 1.0, 3.0, {1.0, 2.0, 3.0}, 4.0},
      // Lengths 2 and 6 over 0 .. 4 s: the joint at a quarter of the time.
      {{{0, 0, 0}, {0, 2, 0}, {6, 2, 0}}, 0.0, 4.0, {0.0, 1.0, 4.0}, 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.times.size());
    CBezier* curve = nullptr;
    if (c.joints.size() == 2) {
      curve = StraightBezier(model->objectRoot, {c.joints[0], c.joints[1]});
    } else {
      curve = StraightBezier(model->objectRoot, {c.joints[0], c.joints[1], c.joints[2]});
    }
    Owned t(MakePositionTrackFromCurve(curve, c.start, c.end));
    ASSERT_NE(t.track, nullptr);
    ASSERT_EQ(t->GetKeyCount(), static_cast<int32_t>(c.times.size()));
    for (size_t k = 0; k < c.times.size(); ++k) EXPECT_NEAR(t->GetKeyTime(static_cast<int32_t>(k)), c.times[k], 1e-9);
    for (double f : {0.1, 0.5, 0.9})
      EXPECT_NEAR(SpeedAtTime(t.track, c.start + (c.end - c.start) * f), c.speed, 1e-6) << f;
    // Halfway in time is halfway along the path.
    double mid[3];
    ASSERT_EQ(t->ValueAtTime((c.start + c.end) / 2, mid), 1);
    if (c.joints.size() == 2) {
      EXPECT_NEAR(mid[0], 5.0, 1e-3);
    }
  }
}

TEST_F(MotionPathsTest, ReplacingWithoutATrackAtTimeZeroIsRefused) {
  CBezier* curve = StraightBezier(model->objectRoot, {{0, 0, 0}, {10, 0, 0}});
  model->SetSelectedTrack(box, nullptr);
  model->currentObject = curve;
  const std::string before = Save(model);
  EXPECT_EQ(ReplaceTrackWithGeom(), 0);
  EXPECT_EQ(AnimErrorCode(), kAnimErrNoTimeRange);
  ResetErrorHandler(kErrViews);
  EXPECT_EQ(Save(model), before);
  // The object itself is no path for itself; nothing current is no curve.
  model->currentObject = box;
  EXPECT_EQ(ReplaceTrackWithGeom(), 0);
  EXPECT_EQ(AnimErrorCode(), kAnimErrNotACurve);
  ResetErrorHandler(kErrViews);
}

TEST_F(MotionPathsTest, WithARotationSelectedTheCurveStillReplacesTheOnePositionTrack) {
  KeyLine();
  Track* spin = GetOrMakeBehaviour(box)->MakeTrack(kAttrKind, kAttrSpin, -1);
  const double a[3] = {0, 0, 0}, b[3] = {0, 0, 90};
  spin->AddKey(0.0, a);
  spin->AddKey(2.0, b);
  CBezier* curve = StraightBezier(model->objectRoot, {{0, 0, 0}, {0, 8, 0}});
  model->SetSelectedTrack(box, spin);
  model->currentObject = curve;
  ASSERT_EQ(ReplaceTrackWithGeom(), 1);
  int32_t positions = 0;
  for (Track* t : dynamic_cast<Behaviour*>(box->GetBehavior())->tracks)
    if (t->attrId == kAttrPosition && t->pointIndex == -1) ++positions;
  EXPECT_EQ(positions, 1);
  EXPECT_NEAR(ObjectCoordTrack(box, -1)->GetLastKeyTime(), 2.0, 1e-12);
}

TEST_F(MotionPathsTest, ACurveReplacesThePositionTrackWithUndo) {
  KeyLine();
  // The old track runs 0 .. 2 s; the new path leads from (0, 0, 0) up to (0, 8, 0).
  CBezier* curve = StraightBezier(model->objectRoot, {{0, 0, 0}, {0, 8, 0}});
  model->SetSelectedTrack(box, nullptr);
  model->currentObject = curve;
  SetGlobalTime(1.0, 0);
  const std::string before = Save(model);
  ASSERT_EQ(ReplaceTrackWithGeom(), 1);
  EXPECT_EQ(curve->parent, nullptr);
  Track* made = ObjectCoordTrack(box, -1);
  ASSERT_NE(made, nullptr);
  EXPECT_NEAR(made->GetFirstKeyTime(), 0.0, 1e-12);
  EXPECT_NEAR(made->GetLastKeyTime(), 2.0, 1e-12);
  EXPECT_NEAR(Pos(box)[0], 0.0, 1e-6);
  EXPECT_NEAR(Pos(box)[1], 4.0, 1e-2);
  const std::string after = Save(model);
  UndoStep(journal);
  EXPECT_EQ(Save(model), before);
  RedoStep(journal);
  EXPECT_EQ(Save(model), after);
}

}  // namespace
