// Straight and smooth selections: the handles of the selected keys' segments on
// their chords, or turned along the neighbouring keys; undone byte for byte.
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "anim/OrientTrack.h"
#include "anim/Quaternion.h"
#include "curves/CurveData.h"
#include "core/Journal.h"
#include "tests/anim/AnimTestSupport.h"

namespace {

using P3 = std::array<double, 3>;

class TrackShapeTest : public AnimTest {
 protected:
  void SetUp() override {
    AnimTest::SetUp();
    model = NewModel();
    SetCurrentModel(model);
    SetStraightInterpolation(true);
    mover = NewMover(model->GetObjectRoot(), "mover");
  }
  void TearDown() override {
    SetCurrentModel(nullptr);
    ResetErrorHandler(kErrViews);
    AnimTest::TearDown();
  }
  // A position track of the mover through the points, a key a second.
  Track* Path(std::initializer_list<P3> joints) {
    Behaviour* b = GetOrMakeBehaviour(mover);
    Track* t = MakeTrackByTag(kTagCoordTrack);
    t->InitTrack(kAttrKind, kAttrPosition, -1);
    double time = 0;
    for (const P3& p : joints) t->AddKey(time++, p.data());
    b->AddTrack(t);
    return t;
  }
  static P3 At(const Track* t, int32_t point) {
    const double* p = t->value.Point(point);
    return {p[0], p[1], p[2]};
  }
  static void Expect(const P3& got, const P3& want, int32_t point) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << "point " << point << " axis " << i;
  }
  std::string Tracks() const {
    auto* b = static_cast<Behaviour*>(mover->GetBehavior());
    return Written([b] { return b->Write(0); });
  }
  CGModel* model = nullptr;
  Mover* mover = nullptr;
};

const double kR = 1.0 / 3 / std::sqrt(2.0);  // a third along the diagonal, per axis

// Path (0,0,0) - (1,0,0) - (1,1,0), made with straight handles at the thirds.
TEST_F(TrackShapeTest, SmoothHandlesFollowTheNeighbours) {
  const struct {
    const char* name;
    int32_t first, last;
    P3 p1, p2;  // handles set before the edit (outgoing of key 0, incoming of key 1)
    P3 in1, out1;  // handles around key 1 afterwards
  } rows[] = {
      // Key 1 inside the selection: both handles along key 0 -> key 2, a third each.
      {"inner", 0, 2, {1. / 3, 0, 0}, {2. / 3, 0, 0}, {1 - kR, -kR, 0}, {1 + kR, kR, 0}},
      // Key 1 first of the selection: the outgoing handle continues the incoming
      // one, but that is parallel to key 0's outgoing handle, so it follows the
      // neighbours instead.
      {"first, parallel", 1, 2, {1. / 3, 0, 0}, {2. / 3, 0, 0}, {2. / 3, 0, 0}, {1 + kR, kR, 0}},
      // Key 0 leaves upward: the outgoing handle of key 1 continues its incoming one.
      {"first, continued", 1, 2, {0, 1. / 3, 0}, {2. / 3, 0, 0}, {2. / 3, 0, 0}, {4. / 3, 0, 0}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Track* t = Path({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    std::copy(row.p1.begin(), row.p1.end(), t->value.Point(1));
    std::copy(row.p2.begin(), row.p2.end(), t->value.Point(2));
    t->SetSelStartKey(row.first);
    t->SetSelEndKey(row.last);
    const std::string before = Tracks();
    ASSERT_EQ(t->MakeSelectionSmooth(), 1);
    Expect(At(t, 2), row.in1, 2);
    Expect(At(t, 4), row.out1, 4);
    // Joints stay where the keys are.
    Expect(At(t, 3), {1, 0, 0}, 3);
    Expect(At(t, 6), {1, 1, 0}, 6);
    UndoStep(journal);
    EXPECT_TRUE(Tracks() == before);
    static_cast<Behaviour*>(mover->GetBehavior())->Delete();
  }
}

TEST_F(TrackShapeTest, LinearPutsTheSelectedSegmentsHandlesOnTheirChords) {
  SetStraightInterpolation(false);
  Track* t = Path({{0, 0, 0}, {3, 0, 0}, {3, 3, 0}, {6, 3, 3}});
  const P3 lastIn = At(t, 8);
  t->SetSelStartKey(0);
  t->SetSelEndKey(2);
  const std::string before = Tracks();
  ASSERT_EQ(t->MakeSelectionLinear(), 1);
  Expect(At(t, 1), {1, 0, 0}, 1);
  Expect(At(t, 2), {2, 0, 0}, 2);
  Expect(At(t, 4), {3, 1, 0}, 4);
  Expect(At(t, 5), {3, 2, 0}, 5);
  Expect(At(t, 8), lastIn, 8);  // outside the selection
  // Half way through the first second the mover is half way along the straight chord.
  double v[3] = {};
  ASSERT_EQ(t->ValueAtTime(0.5, v), 1);
  EXPECT_NEAR(v[1], 0.0, 1e-12);
  EXPECT_NEAR(v[2], 0.0, 1e-12);
  UndoStep(journal);
  EXPECT_TRUE(Tracks() == before);
}

TEST_F(TrackShapeTest, SelectionsThatCannotBeShapedAreRefused) {
  const struct {
    int32_t keys, first, last;
    bool smooth;
    int32_t error;
  } rows[] = {
      {3, 1, 1, false, kAnimErrOneKeySpan},
      {3, 1, 1, true, kAnimErrOneKeySpan},
      {2, 0, 1, true, kAnimErrSmoothTwoKeys},
      {3, -1, -1, false, kAnimErrNoSelection},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.keys * 100 + row.first * 10 + row.last);
    Track* t = row.keys == 3 ? Path({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}) : Path({{0, 0, 0}, {1, 0, 0}});
    if (row.first >= 0) {
      t->SetSelStartKey(row.first);
      t->SetSelEndKey(row.last);
    }
    const std::string before = Tracks();
    EXPECT_EQ(row.smooth ? t->MakeSelectionSmooth() : t->MakeSelectionLinear(), 0);
    EXPECT_EQ(AnimErrorCode(), row.error);
    EXPECT_TRUE(Tracks() == before);
    ResetErrorHandler(kErrViews);
    static_cast<Behaviour*>(mover->GetBehavior())->Delete();
  }
}

// Turns about z of 0, 90 and 180 degrees: straight arcs have their controls at
// 30 and 60 degrees of the first arc.
TEST_F(TrackShapeTest, StraightRotationsHaveTheirControlsAtTheArcsThirds) {
  Behaviour* b = GetOrMakeBehaviour(mover);
  Track* t = MakeTrackByTag(kTagOrientTrack);
  t->InitTrack(kAttrKind, kAttrSpin, -1);
  for (int k = 0; k < 3; ++k) {
    const double angles[3] = {0, 0, 90.0 * k};
    t->AddKey(k, angles);
  }
  b->AddTrack(t);
  t->SetSelStartKey(0);
  t->SetSelEndKey(1);
  ASSERT_EQ(t->MakeSelectionLinear(), 1);
  const double pi = std::acos(-1.0);
  for (const auto& [point, degrees] : {std::pair{1, 30.0}, std::pair{2, 60.0}}) {
    const double* q = t->value.Point(point);
    const double half = degrees * pi / 360.0;
    EXPECT_NEAR(std::fabs(q[0]), std::cos(half), 1e-12) << point;
    EXPECT_NEAR(q[3] * (q[0] < 0 ? -1 : 1), std::sin(half), 1e-12) << point;
    EXPECT_NEAR(q[1], 0.0, 1e-12);
    EXPECT_NEAR(q[2], 0.0, 1e-12);
  }
}

TEST_F(TrackShapeTest, StepTracksHaveNothingToShape) {
  Owned t(MakeTrackByTag(kTagStepTrack));
  t->InitTrack(kAttrKind, kAttrLevel, -1);
  const double v[2] = {1, 2};
  t->AddKey(0, &v[0]);
  t->AddKey(1, &v[1]);
  t->SetSelStartKey(0);
  t->SetSelEndKey(1);
  EXPECT_EQ(t->MakeSelectionLinear(), 0);
  EXPECT_EQ(t->MakeSelectionSmooth(), 0);
  EXPECT_EQ(AnimErrorCode(), 0);
}

}  // namespace

namespace {

// The room of keys in the value curve: three points of the kind's reals a key.
TEST_F(TrackShapeTest, CurveRoomIsCountedByKeysAndPoints) {
  const struct {
    TypeTag tag;
    int32_t keys, bytes;
  } kinds[] = {{kTagTrack, 3, 72}, {kTagCoordTrack, 2, 144}, {kTagOrientTrack, 1, 96}, {kTagColorTrack, 0, 0}};
  for (const auto& k : kinds) {
    Owned t(MakeTrackByTag(k.tag));
    EXPECT_EQ(t->CurveBytes(k.keys), k.bytes) << k.keys;
  }
  const struct {
    int32_t count, joint, more, bytes;
  } blocks[] = {
      {7, 0, 1, (3 + 7) * 24 + 40},
      {1, 0, 1, (3 + 4) * 24 + 40},  // at least four points' room
      {7, 1, 2, (6 + 7) * 24 + 40 + 2 * (2 + 2) * 8},
  };
  for (const auto& b : blocks) {
    std::vector<double> block(64, 0.0);
    CurveData rec(block.data());
    rec.SetDegree(3);
    rec.SetCount(b.count);
    rec.SetDimension(3);
    rec.SetJointFlag(b.joint);
    EXPECT_EQ(CurveHandleSize(rec, b.more), b.bytes) << b.count << " " << b.joint;
  }
}

TEST_F(TrackShapeTest, EaseBitsAreReadAndSetOneByOne) {
  Owned t(LevelTrack({{0, 0}, {1, 1}, {2, 2}}));
  t->keyFlags[1] = kKeyEaseShape | kKeyEaseOut;
  t->SetKeyEaseBits(1, 1, 0, 1, 0);
  EXPECT_EQ(t->keyFlags[1], kKeyEaseShape | kKeyEaseIn | kKeyEndsEaseOut);
  int32_t bits[4] = {-1, -1, -1, -1};
  t->GetKeyEaseBits(1, &bits[0], &bits[1], &bits[2], &bits[3]);
  EXPECT_EQ((std::array<int32_t, 4>{bits[0], bits[1], bits[2], bits[3]}), (std::array<int32_t, 4>{1, 0, 1, 0}));
  int32_t only = -1;
  t->GetKeyEaseBits(1, nullptr, nullptr, nullptr, &only);
  EXPECT_EQ(only, 0);
  // Keys outside the track neither answer nor change.
  only = -1;
  t->GetKeyEaseBits(3, &only, nullptr, nullptr, nullptr);
  EXPECT_EQ(only, -1);
  t->SetKeyEaseBits(-1, 1, 1, 1, 1);
  EXPECT_EQ(t->keyFlags[0], 0);
}

}  // namespace

namespace {

// Segments of a path (0,0,0) .. (3,0,0) .. (3,0,0) .. (3,3,0): handles on the
// chord, all points equal, handles off the chord.
TEST_F(TrackShapeTest, SegmentsAreStillStraightOrCurved) {
  Track* t = Path({{0, 0, 0}, {3, 0, 0}, {3, 0, 0}, {3, 3, 0}});
  const double points[10][3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {3, 0, 0},
                                {3, 0, 0}, {3, 0, 0}, {4, 1, 0}, {4, 2, 0}, {3, 3, 0}};
  for (int32_t i = 0; i < 10; ++i) std::copy(points[i], points[i] + 3, t->value.Point(i));
  const struct {
    int32_t segment, still, kind;
  } rows[] = {{0, 0, 2}, {1, 1, 1}, {2, 0, 3}, {3, 0, 0}, {-1, 0, 0}};
  for (const auto& row : rows) {
    EXPECT_EQ(t->IsSegmentStill(row.segment), row.still) << row.segment;
    EXPECT_EQ(t->ClassifySegment(row.segment), row.kind) << row.segment;
  }
  // A straight segment whose handles run back past its ends is still straight.
  const double back[4][3] = {{0, 0, 0}, {-1, 0, 0}, {4, 0, 0}, {3, 0, 0}};
  for (int32_t i = 0; i < 4; ++i) std::copy(back[i], back[i] + 3, t->value.Point(i));
  EXPECT_EQ(t->ClassifySegment(0), 2);
}

TEST_F(TrackShapeTest, RotationSegmentsAreStraightOnTheirArcsThirds) {
  Owned two(MakeTrackByTag(kTagOrientTrack));
  two->InitTrack(kAttrKind, kAttrSpin, -1);
  const double same[3] = {0, 0, 30};
  two->AddKey(0, same);
  two->AddKey(1, same);
  EXPECT_EQ(two->IsSegmentStill(0), 1);
  EXPECT_EQ(two->ClassifySegment(0), 0);  // two keys have no controls to judge

  Owned three(MakeTrackByTag(kTagOrientTrack));
  three->InitTrack(kAttrKind, kAttrSpin, -1);
  // A turn about z, then one about x: smooth controls leave the first arc.
  const double keys[3][3] = {{0, 0, 0}, {0, 0, 60}, {90, 0, 60}};
  for (int k = 0; k < 3; ++k) three->AddKey(k, keys[k]);
  three->SetSelStartKey(0);
  three->SetSelEndKey(2);
  three->MakeSelectionLinear();
  EXPECT_EQ(three->ClassifySegment(0), 2);
  EXPECT_EQ(three->ClassifySegment(1), 2);
  three->MakeSelectionSmooth();
  EXPECT_EQ(three->ClassifySegment(0), 3);
  EXPECT_EQ(three->IsSegmentStill(0), 0);
}

}  // namespace
