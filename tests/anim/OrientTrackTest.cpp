// Orientation tracks: keys as Euler angles, turns by the shorter arc along a
// quaternion spline, lengths on the unit sphere, the record, and rotation keys of
// interactive turns.
#include <cmath>

#include "anim/OrientTrack.h"
#include "anim/Quaternion.h"
#include "anim/TransformKeys.h"
#include "model/views/WatchLinks.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Stream.h"
#include "tests/anim/AnimTestSupport.h"

namespace {

class OrientTrackTest : public AnimTest {
 protected:
  static Track* SpinTrack(std::initializer_list<std::pair<double, std::array<double, 3>>> keys) {
    Track* t = MakeTrackByTag(kTagOrientTrack);
    t->InitTrack(kAttrKind, kAttrSpin, -1);
    for (auto [time, angles] : keys) EXPECT_EQ(t->AddKey(time, angles.data()), 1);
    return t;
  }
  static std::array<double, 3> At(Track* t, double time) {
    std::array<double, 3> v{-1, -1, -1};
    EXPECT_EQ(t->ValueAtTime(time, v.data()), 1) << time;
    return v;
  }
  // The rotation about z of a turn that has no other part (degrees).
  static double ZTurn(const std::array<double, 3>& v) {
    EXPECT_NEAR(v[0], 0.0, 1e-7);
    EXPECT_NEAR(v[1], 0.0, 1e-7);
    return v[2];
  }
};

const double kPi = 3.14159265358979323846;

TEST_F(OrientTrackTest, AQuarterTurnIsHalfwayAtHalfTimeAboutTheSameAxis) {
  Owned t(SpinTrack({{0.0, {0, 0, 0}}, {1.0, {0, 0, 90}}}));
  EXPECT_EQ(t->GetTag(), kTagOrientTrack);
  EXPECT_EQ(t->ValueDimension(), 4);
  EXPECT_EQ(t->value.Count(), 2);  // one arc on the sphere
  EXPECT_NEAR(ZTurn(At(t.track, 0.5)), 45.0, 1e-9);
  EXPECT_NEAR(ZTurn(At(t.track, 0.25)), 22.5, 1e-9);
  EXPECT_NEAR(ZTurn(At(t.track, 1.0)), 90.0, 1e-9);
  EXPECT_NEAR(ZTurn(At(t.track, -3.0)), 0.0, 1e-9);
  EXPECT_NEAR(ZTurn(At(t.track, 9.0)), 90.0, 1e-9);
  // Key parameters are rotation lengths: a quarter turn is pi / 2.
  EXPECT_NEAR(t->keyParams[1], kPi / 2, 1e-12);

  // About x as well: the axis is kept.
  Owned x(SpinTrack({{0.0, {0, 0, 0}}, {2.0, {60, 0, 0}}}));
  const auto half = At(x.track, 1.0);
  EXPECT_NEAR(half[0], 30.0, 1e-9);
  EXPECT_NEAR(half[1], 0.0, 1e-9);
  EXPECT_NEAR(half[2], 0.0, 1e-9);
}

TEST_F(OrientTrackTest, TheShortestWayIsTaken) {
  // From 170 to -170 degrees the turn is 20 degrees through 180, not 340 through 0.
  Owned t(SpinTrack({{0.0, {0, 0, 170}}, {1.0, {0, 0, -170}}}));
  EXPECT_NEAR(std::fabs(ZTurn(At(t.track, 0.5))), 180.0, 1e-7);
  EXPECT_NEAR(ZTurn(At(t.track, 0.25)), 175.0, 1e-7);
  EXPECT_NEAR(ZTurn(At(t.track, 0.75)), -175.0, 1e-7);
  EXPECT_NEAR(t->keyParams[1], 20.0 * kPi / 180, 1e-9);
  // The stored quaternions lie in one hemisphere.
  EXPECT_GT(QuatDot(t->value.Point(0), t->value.Point(1)), 0.0);
}

TEST_F(OrientTrackTest, AThirdKeyMakesACubicThroughAllKeys) {
  for (bool straight : {false, true}) {
    SetStraightInterpolation(straight);
    // A steady turn keyed in three steps stays steady: Shoemake's controls of
    // equal arcs lie at the thirds of the arcs.
    Owned t(SpinTrack({{0.0, {0, 0, 0}}, {1.0, {0, 0, 90}}, {2.0, {0, 0, 180}}}));
    EXPECT_EQ(t->value.degree, 3);
    EXPECT_EQ(t->value.Count(), 7);
    for (auto [time, z] : {std::pair{0.0, 0.0}, std::pair{0.5, 45.0}, std::pair{1.0, 90.0}, std::pair{1.5, 135.0}})
      EXPECT_NEAR(ZTurn(At(t.track, time)), z, 1e-6) << time << " straight " << straight;
    EXPECT_NEAR(std::fabs(ZTurn(At(t.track, 2.0))), 180.0, 1e-6);

    // Keys added before, between and at keys: the curve keeps one joint per key
    // and passes through every key.
    const double before[3] = {0, 0, -40}, between[3] = {0, 30, 0}, at[3] = {10, 0, 0};
    t->AddKey(-1.0, before);
    t->AddKey(0.5, between);
    t->AddKey(1.0, at);
    ASSERT_EQ(t->GetKeyCount(), 5);
    EXPECT_EQ(t->value.Count(), 13);
    const double expected[5][3] = {{0, 0, -40}, {0, 0, 0}, {0, 30, 0}, {10, 0, 0}, {0, 0, 180}};
    for (int k = 0; k < 4; ++k) {
      const auto v = At(t.track, t->GetKeyTime(k));
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[i], expected[k][i], 1e-6) << k << " straight " << straight;
    }
    for (int k = 1; k < 5; ++k) EXPECT_GT(t->keyParams[k], t->keyParams[k - 1]);
    for (int p = 1; p < t->value.Count(); ++p)
      EXPECT_GT(QuatDot(t->value.Point(p - 1), t->value.Point(p)), 0.0) << p;
  }
}

TEST_F(OrientTrackTest, QuaternionHelpersAnswerTheirEdgeCases) {
  const double q[4] = {0.5, 0.5, 0.5, 0.5}, minusQ[4] = {-0.5, -0.5, -0.5, -0.5};
  EXPECT_NEAR(QuatAngleBetween(q, minusQ), 2 * kPi, 1e-12);
  EXPECT_NEAR(QuatAngleBetween(q, q), 0.0, 1e-6);
  double r[4];
  QuatNearest(q, minusQ, r);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(r[i], q[i]);
  // Nearly equal quaternions blend linearly.
  const double a[4] = {1, 0, 0, 0}, b[4] = {std::cos(0.001), std::sin(0.001), 0, 0};
  QuatSlerp(a, b, 0.25, r);
  EXPECT_DOUBLE_EQ(r[0], 0.75 + 0.25 * b[0]);
  EXPECT_DOUBLE_EQ(r[1], 0.25 * b[1]);
  // Opposite quaternions (one rotation): the blend stays a unit quaternion and ends
  // at the same rotation.
  const double c[4] = {-1, 0, 0, 0};
  for (double t : {0.0, 0.3, 1.0}) {
    QuatSlerp(a, c, t, r);
    EXPECT_NEAR(QuatDot(r, r), 1.0, 1e-12) << t;
  }
  EXPECT_NEAR(std::fabs(r[0]), 1.0, 1e-12);
  // A perpendicular; a bisection of opposites falls back on it.
  QuatPerpendicular(q, r);
  EXPECT_NEAR(QuatDot(q, r), 0.0, 1e-15);
  double h[4];
  QuatBisect(q, minusQ, h);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(h[i], r[i]);
  // Axis and angle both ways.
  const double axis[3] = {0, 0, 2};
  QuatFromAxisAngle(kPi / 2, axis, r);
  EXPECT_NEAR(r[0], std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(r[3], std::sqrt(0.5), 1e-15);
  double back[3];
  EXPECT_NEAR(QuatToAxisAngle(r, back), kPi / 2, 1e-12);
  EXPECT_NEAR(back[2], 1.0, 1e-15);
  const double zero[3] = {0, 0, 0};
  QuatFromAxisAngle(1.0, zero, r);
  EXPECT_EQ(r[1], 0.0);
  EXPECT_EQ(QuatToAxisAngle(a, back), 0.0);
  EXPECT_EQ(back[0], 0.0);
}

TEST_F(OrientTrackTest, SegmentLengthsAndParametersAtLengthsFollowTheTurn) {
  // A cubic along one great circle (about z) whose controls bunch at its start: its
  // length is the whole turn, and the point at a length has turned that far.
  auto Z = [](double degrees, double* q) {
    q[0] = std::cos(degrees * kPi / 360);
    q[1] = q[2] = 0;
    q[3] = std::sin(degrees * kPi / 360);
  };
  double seg[16];
  Z(0, seg);
  Z(5, seg + 4);
  Z(10, seg + 8);
  Z(120, seg + 12);
  const double whole = 120 * kPi / 180;
  EXPECT_NEAR(QuatSegmentLength(seg, 3), whole, 1e-3);
  double lengths[2];
  CumulativeQuatSegmentLengths(seg, 3, 1, lengths);
  EXPECT_EQ(lengths[0], 0.0);
  EXPECT_NEAR(lengths[1], whole, 1e-3);
  for (double turned : {15.0, 60.0, 100.0}) {
    const double u = QuatSegmentParamAtLength(seg, 3, turned * kPi / 180);
    double p[4];
    QuatBezierEval(seg, u, p);
    EXPECT_NEAR(QuatAngleBetween(seg, p) * 180 / kPi, turned, 0.1) << turned;
  }
  EXPECT_EQ(QuatSegmentParamAtLength(seg, 3, -1.0), 0.0);
  EXPECT_EQ(QuatSegmentParamAtLength(seg, 3, 10.0), 1.0);
  // Degree 1: the angle between the ends.
  EXPECT_NEAR(QuatSegmentLength(seg, 1), 5 * kPi / 180, 1e-12);
}

TEST_F(OrientTrackTest, RecordsReadBackAndMisshapenCurvesAreRefused) {
  for (int keys : {2, 3}) {
    Owned t(keys == 2 ? SpinTrack({{0.0, {0, 0, 0}}, {1.0, {0, 0, 90}}})
                      : SpinTrack({{0.0, {0, 0, 0}}, {1.0, {0, 0, 90}}, {3.0, {20, 0, 90}}}));
    const std::string bytes = Written([&] { return t->Write(0); });
    Owned back(MakeTrackByTag(kTagOrientTrack));
    ASSERT_EQ(Reading(bytes, kTrackPathRefFrom, [&] { return back->Read(kTrackPathRefFrom); }), 0);
    EXPECT_EQ(Written([&] { return back->Write(0); }), bytes);
    for (double time : {0.4, 1.7, 2.9}) {
      const auto a = At(t.track, time), b = At(back.track, time);
      for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(a[i], b[i]);
    }
  }
  // A two-point arc claiming three keys is refused.
  Owned t(SpinTrack({{0.0, {0, 0, 0}}, {1.0, {0, 0, 90}}}));
  t->keyCount = 3;
  t->keyTimes.push_back(2.0);
  t->keyParams.push_back(2.0);
  t->keyFlags.push_back(0);
  const std::string bad = Written([&] { return t->Write(0); });
  t->keyCount = 2;
  Owned back(MakeTrackByTag(kTagOrientTrack));
  EXPECT_NE(Reading(bad, kTrackPathRefFrom, [&] { return back->Read(kTrackPathRefFrom); }), 0);
  EXPECT_EQ(AnimErrorCode(), kAnimErrBadRecord);
}

class RotationKeysTest : public OrientTrackTest {
 protected:
  void SetUp() override {
    OrientTrackTest::SetUp();
    model = NewModel();
    SetCurrentModel(model);
    box = NewMover(model->objectRoot, "box");
  }
  // Turns the object from no turn to `degrees` about z, keyed as a drag keys it.
  int32_t Turn(CGObj* o, double degrees) {
    double old[16];
    MatIdent(4, old);
    MatIdent(4, o->localMatrix);
    o->localMatrix[0] = o->localMatrix[5] = std::cos(degrees * kPi / 180);
    o->localMatrix[1] = std::sin(degrees * kPi / 180);
    o->localMatrix[4] = -o->localMatrix[1];
    const int32_t turned[6] = {0, 0, 0, 0, 1, 0};
    return AutoKeyTransform(o, old, turned);
  }
  static Track* SpinOf(CGObj* o) {
    auto* b = dynamic_cast<Behaviour*>(o->GetBehavior());
    return b != nullptr ? b->FindTrack(kAttrKind, kAttrSpin, -1, nullptr) : nullptr;
  }
  CGModel* model = nullptr;
  Mover* box = nullptr;
};

TEST_F(RotationKeysTest, ATurnAwayFromTheBaseTimeKeysBothOrientations) {
  SetGlobalTime(2.0, 0);
  ASSERT_EQ(Turn(box, 90), 1);
  Track* t = SpinOf(box);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->GetTag(), kTagOrientTrack);
  ASSERT_EQ(t->GetKeyCount(), 2);
  EXPECT_EQ(t->GetKeyTime(0), 0.0);
  EXPECT_EQ(t->GetKeyTime(1), 2.0);
  // Half time: half the turn reaches the object.
  SetGlobalTime(1.0, 0);
  auto* b = dynamic_cast<Behaviour*>(box->GetBehavior());
  b->ApplyAtTime(1.0);
  EXPECT_NEAR(box->spin[0], 0.0, 1e-9);
  EXPECT_NEAR(box->spin[1], 0.0, 1e-9);
  EXPECT_NEAR(box->spin[2], 45.0, 1e-9);
}

TEST_F(RotationKeysTest, AWatcherIsTurnedByItsLinkNotByKeys) {
  Mover* target = NewMover(model->objectRoot, "target");
  target->localMatrix[12] = 5;
  CreateWatchLink(box, target);
  ASSERT_EQ(ObjIsWatcher(box), 1);
  SetGlobalTime(2.0, 0);
  Turn(box, 90);
  EXPECT_EQ(SpinOf(box), nullptr);
  // The object it watches is keyed as any other.
  Turn(target, 30);
  EXPECT_NE(SpinOf(target), nullptr);
}

}  // namespace
