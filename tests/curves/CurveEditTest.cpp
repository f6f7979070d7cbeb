/*
 * Checks curve editing on small hand-made records: splitting, deleting and moving joints, raising
 * the degree, dropping collapsed segments, closing smoothly and building Bezier data through
 * points. A test holds its record in a memory handle and looks at it through the view Rec returns;
 * editors that may change the block's size take the handle's address, so the view is fetched again
 * after them. Points lie in one flat array, and joint j of a curve of degree d is point j * d, so
 * n cubic segments have 3n + 1 points. Expected values are either worked out by hand or sampled
 * from the curve before the edit.
 */
#include <cmath>
#include <vector>

#include "CurveTestSupport.h"
#include "curves/BezierEval.h"
#include "curves/CurveEdit.h"
#include "curves/CurveFlatten.h"
#include "platform/korvath/Vect.h"

using CurveEditTest = CurveTest;

namespace {

// Copies the control points out as one flat list, Count times Dimension numbers, so the result no
// longer depends on where the block lies.
std::vector<double> PointsOf(const CurveData& rec) {
  return std::vector<double>(rec.Points(), rec.Points() + rec.Count() * rec.Dimension());
}

// Samples the curve at t, which runs from 0 to 1 over the whole curve and not over one segment.
// Three coordinates are handed back, so the records given here must have at least three
// dimensions.
std::vector<double> At(const CurveData& rec, double t) {
  double p[4];
  EvalCurvePoint(rec, t, p);
  return std::vector<double>(p, p + 3);
}

// The size check must come first, since the loop indexes both lists by the length of a. Its ASSERT
// leaves only this helper; the calling test goes on.
void ExpectNear(const std::vector<double>& a, const std::vector<double>& b, double tol, const char* what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], tol) << what << " index " << i;
}

// Three straight cubic segments with kinks at joints 1 and 2.
const double kZigZag[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 2, 1, 0};

}  // namespace

// One cubic segment of 4 points becomes two of 7 points together. The table grows from 0, 1 to 0,
// 0.5, 1, so t = 0.1 now falls at 0.2 of the first half, which is the same place on the curve as
// before.
TEST_F(CurveEditTest, SplitInTheMiddleKeepsTheCurveAndExtendsTheTable) {
  MemHandle h = Make(3, 3, {0, 0, 0, 1, 2, 0, 3, 2, 0, 4, 0, 0});
  EnsureJointParams(&h);
  const std::vector<double> before[] = {At(Rec(h), 0.1), At(Rec(h), 0.5), At(Rec(h), 0.8)};
  // The split gets only the record and cannot enlarge the block, so room for 7 points and the
  // table of two segments has to be there beforehand. The resize may move the block, hence the
  // fresh Rec(h) on the next line.
  ASSERT_EQ(MemHandleResize(&h, CurveDataSizeWithTable(7, 3, 2)), 0);
  SplitSegmentInPlace(Rec(h), 0, 0.5);
  const CurveData rec = Rec(h);
  ASSERT_EQ(rec.Count(), 7);
  EXPECT_EQ(std::vector<double>(rec.JointTable(), rec.JointTable() + 3), (std::vector<double>{0, 0.5, 1}));
  ExpectNear(At(rec, 0.1), before[0], 1e-12, "t 0.1");
  ExpectNear(At(rec, 0.5), before[1], 1e-12, "t 0.5");
  ExpectNear(At(rec, 0.8), before[2], 1e-12, "t 0.8");
}

// Splitting segment 1 halfway puts the point at 1 + 0.5 * (5 - 1) = 3 and its table entry at 0.2 +
// 0.5 * (1 - 0.2) = 0.6. An uneven table is used so that a parameter taken from point numbers
// would show up as wrong.
TEST_F(CurveEditTest, SplitPlacesTheNewJointLinearlyInItsSpan) {
  MemHandle h = Make(1, 3, {0, 0, 0, 1, 0, 0, 5, 0, 0});
  // Room for the state after the split: 4 points of degree 1 make three segments, with four table
  // entries.
  ASSERT_EQ(MemHandleResize(&h, CurveDataSizeWithTable(4, 3, 3)), 0);
  const CurveData rec = Rec(h);
  rec.SetJointFlag(1);
  rec.JointTable()[0] = 0;
  rec.JointTable()[1] = 0.2;
  rec.JointTable()[2] = 1;
  SplitSegmentInPlace(rec, 1, 0.5);
  EXPECT_EQ(PointsOf(rec), (std::vector<double>{0, 0, 0, 1, 0, 0, 3, 0, 0, 5, 0, 0}));
  ExpectNear(std::vector<double>(rec.JointTable(), rec.JointTable() + 4), {0, 0.2, 0.6, 1}, 1e-15, "table");
  // A split at either end of a segment would make one of zero length, so both calls leave the
  // record alone.
  SplitSegmentInPlace(rec, 0, 0.0);
  SplitSegmentInPlace(rec, 0, 1.0);
  EXPECT_EQ(rec.Count(), 4);
}

// The argument is a point number, not a joint number. Points 2, 3 and 4 all stand for joint 1;
// removing it takes out those three points and joins 0, 1 to 5, 6 as one cubic. At an end there is
// nothing to merge, so three points go with the outer segment.
TEST_F(CurveEditTest, DeleteJointMergesOrDropsSegments) {
  const std::vector<double> two = {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0, 0, 4, -1, 0, 5, -1, 0, 6, 0, 0};
  struct Case {
    int32_t point;
    std::vector<double> expect;
  };
  const std::vector<Case> cases = {
      {3, {0, 0, 0, 1, 1, 0, 5, -1, 0, 6, 0, 0}},  // the joint: keeps the outer handles
      {2, {0, 0, 0, 1, 1, 0, 5, -1, 0, 6, 0, 0}},  // its incoming handle names it too
      {4, {0, 0, 0, 1, 1, 0, 5, -1, 0, 6, 0, 0}},
      {0, {3, 0, 0, 4, -1, 0, 5, -1, 0, 6, 0, 0}},  // first joint: the first segment goes
      {6, {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0, 0}},    // last joint: the last segment goes
  };
  for (const Case& c : cases) {
    const MemHandle h = Make(3, 3, two);
    DeleteCurveJoint(Rec(h), c.point);
    EXPECT_EQ(PointsOf(Rec(h)), c.expect) << "point " << c.point;
  }
}

// With degree 1 each point is a joint without handles, so just the named point disappears and its
// neighbours are joined directly.
TEST_F(CurveEditTest, DeleteJointOfPolygonDataRemovesThatPoint) {
  const MemHandle h = Make(1, 3, {0, 0, 0, 1, 0, 0, 2, 1, 0, 3, 0, 0});
  DeleteCurveJoint(Rec(h), 1);
  EXPECT_EQ(PointsOf(Rec(h)), (std::vector<double>{0, 0, 0, 2, 1, 0, 3, 0, 0}));
}

// Corners are compared here as curve parameters, so deleting a joint has to drop the corner that
// stood on it and also bring later ones in line with the new joint parameters.
TEST_F(CurveEditTest, DeleteJointRenumbersCorners) {
  // Corner joints 1 and 2; deleting the corner joint 1 leaves one corner at the
  // new joint 1.
  const MemHandle h = Own(StraightBezierThroughPoints(kZigZag, 4));
  ASSERT_EQ(Rec(h).CornerCount(), 2);
  DeleteCurveJoint(Rec(h), 3);
  ASSERT_EQ(Rec(h).Count(), 7);
  double table[3];
  // This record was given no stored table, so the parameters of the two remaining segments are
  // computed for the comparison.
  ComputeJointParams(Rec(h), Rec(h).Points(), 2, table);
  const std::vector<double> left = Corners(h);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_NEAR(left[0], table[1], 1e-12);

  // A smooth joint goes: the corner after it moves down one joint.
  const double smooth[] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 2, 1, 0};
  // The points run straight through (1, 0) and turn at (2, 0), so only joint 2 is a corner. This
  // record does store a table, which must shrink with the points and still end at exactly 1.
  MemHandle g = Own(StraightBezierThroughPoints(smooth, 4));
  EnsureJointParams(&g);
  ASSERT_EQ(Rec(g).CornerCount(), 1);
  DeleteCurveJoint(Rec(g), 3);
  const std::vector<double> moved = Corners(g);
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_NEAR(moved[0], Rec(g).JointTable()[1], 1e-12);
  EXPECT_EQ(Rec(g).JointTable()[2], 1.0);
}

// Removing a joint here would leave no segment at all, so the record keeps its 4 points.
TEST_F(CurveEditTest, DeleteJointOfASingleSegmentIsRefused) {
  const MemHandle h = Make(3, 3, {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0, 0});
  DeleteCurveJoint(Rec(h), 0);
  EXPECT_EQ(Rec(h).Count(), 4);
}

// Each target is one unit further in x, so the points that travel along can be read off directly:
// a joint takes the handles on both sides with it. In a closed curve joints 0 and 2 are the same
// place, so moving either one shifts points 0, 1, 5 and 6. If the curve is not closed, moving
// joint 0 leaves the last point and its handle behind.
TEST_F(CurveEditTest, MoveJointCarriesItsHandles) {
  const std::vector<double> loop = {0, 0, 0, 1, 0, 0, 2, 1, 0, 2, 2, 0, 1, 3, 0, -1, 1, 0, 0, 0, 0};
  struct Case {
    int32_t joint;
    bool closed;
    std::vector<double> expect;
  };
  const std::vector<Case> cases = {
      {1, false, {0, 0, 0, 1, 0, 0, 3, 1, 0, 3, 2, 0, 2, 3, 0, -1, 1, 0, 0, 0, 0}},
      {0, true, {1, 0, 0, 2, 0, 0, 2, 1, 0, 2, 2, 0, 1, 3, 0, 0, 1, 0, 1, 0, 0}},
      {0, false, {1, 0, 0, 2, 0, 0, 2, 1, 0, 2, 2, 0, 1, 3, 0, -1, 1, 0, 0, 0, 0}},
      {2, true, {1, 0, 0, 2, 0, 0, 2, 1, 0, 2, 2, 0, 1, 3, 0, 0, 1, 0, 1, 0, 0}},
      {3, true, loop},  // no such joint
  };
  for (const Case& c : cases) {
    MemHandle h = Make(3, 3, loop);
    // Joint 3 would be point 9 of 7, so its target is taken from point 0 to keep the read inside
    // the record.
    const double* p = Rec(h).Point(c.joint * 3 < 7 ? c.joint * 3 : 0);
    double target[3];
    VectCopy(3, p, target);
    target[0] += 1;
    MoveCurveJoint(&h, c.joint, c.closed, false, target);
    EXPECT_EQ(PointsOf(Rec(h)), c.expect) << "joint " << c.joint;
  }
}

// The 15 zeros are room for 5 points, two quadratic segments that the arc then fills. Raised to
// cubic they need 2 * 3 + 1 = 7 points, and the handle must have exactly the size for these.
TEST_F(CurveEditTest, RaisingAQuadraticArcKeepsItsShape) {
  MemHandle h = Make(2, 3, std::vector<double>(15, 0.0));
  ArcToBezierData(0.0, std::acos(-1.0) / 2, Rec(h));
  std::vector<std::vector<double>> before;
  for (double t : {0.1, 0.3, 0.5, 0.77}) before.push_back(At(Rec(h), t));
  ElevateCurveDegree(&h, 1);
  const CurveData rec = Rec(h);
  ASSERT_EQ(rec.Degree(), 3);
  ASSERT_EQ(rec.Count(), 7);
  EXPECT_EQ(MemHandleSize(h), CurveDataSize(7, 3));
  int32_t i = 0;
  for (double t : {0.1, 0.3, 0.5, 0.77}) ExpectNear(At(rec, t), before[i++], 1e-12, "elevated");
  // Past degree 3 evaluation cannot follow: refused.
  ElevateCurveDegree(&h, 1);
  EXPECT_EQ(Rec(h).Degree(), 3);
}

// In the first case points 3 to 6 lie within 1e-7 of each other, which counts as collapsed
// although they are not equal; three points go and the neighbours still share (3, 0, 0). If every
// segment is collapsed, the handle stays valid with zero points. The block is cut to fit in each
// case.
TEST_F(CurveEditTest, DegenerateSegmentsAreRemoved) {
  struct Case {
    const char* what;
    std::vector<double> points;
    std::vector<double> expect;
  };
  const std::vector<Case> cases = {
      {"middle collapsed",
       {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 3, 0, 0, 3, 1e-7, 0, 3, 0, 0, 4, 0, 0, 5, 0, 0, 6, 0, 0},
       {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0, 5, 0, 0, 6, 0, 0}},
      {"all collapsed", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {}},
      {"none", {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0}, {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0}},
  };
  for (const Case& c : cases) {
    MemHandle h = Make(3, 3, c.points);
    RemoveDegenerateSegments(&h);
    EXPECT_EQ(PointsOf(Rec(h)), c.expect) << c.what;
    EXPECT_EQ(MemHandleSize(h), CurveDataSize(Rec(h).Count(), 3)) << c.what;
  }
}

// Compares the direction from the first point to its handle with that from the last handle to the
// last point. Parallel accepts both senses, continuing only the same one, and a handle lying on
// its end point gives no direction, so both answers are false.
TEST_F(CurveEditTest, EndTangentTests) {
  struct Case {
    const char* what;
    std::vector<double> points;
    bool parallel, continues;
  };
  const std::vector<Case> cases = {
      {"same way", {0, 0, 0, 1, 0, 0, 2, 1, 0, 3, 1, 0}, true, true},
      {"opposite", {0, 0, 0, 1, 0, 0, 2, 1, 0, 1, 1, 0}, true, false},
      {"across", {0, 0, 0, 1, 0, 0, 2, 1, 0, 2, 2, 0}, false, false},
      {"collapsed end", {0, 0, 0, 0, 0, 0, 2, 1, 0, 3, 1, 0}, false, false},
  };
  for (const Case& c : cases) {
    const MemHandle h = Make(3, 3, c.points);
    EXPECT_EQ(AreEndTangentsParallel(Rec(h)), c.parallel) << c.what;
    EXPECT_EQ(EndTangentsContinue(Rec(h)), c.continues) << c.what;
  }
}

// The ends meet at the origin and the first handle points along +x, so the last handle, 2 away at
// (0, 2), is turned to (-2, 0). Flag bits already set must survive. The second curve's ends lie
// apart, so its flags stay 0.
TEST_F(CurveEditTest, SmoothClosureTurnsTheLastHandle) {
  const MemHandle h = Make(3, 3, {0, 0, 0, 1, 0, 0, 1, 2, 0, 0, 2, 0, 0, 1, 0, 0, 2, 0, 0, 0, 0});
  int32_t flags = 0x10;
  SmoothCurveClosure(h, &flags);
  EXPECT_EQ(flags, 0x10 | kCurveClosedSmooth);
  // The last handle keeps its length 2 and now continues the first one.
  const double* last = Rec(h).Point(5);
  EXPECT_NEAR(last[0], -2.0, 1e-12);
  EXPECT_NEAR(last[1], 0.0, 1e-12);

  const MemHandle open = Make(3, 3, {0, 0, 0, 1, 0, 0, 2, 1, 0, 3, 1, 0});
  flags = 0;
  SmoothCurveClosure(open, &flags);
  EXPECT_EQ(flags, 0);
}

// Four points give three segments and 10 points, with handles at one and two thirds of each span.
// Inner joints where the direction changes are recorded as corners; a collinear run has none.
TEST_F(CurveEditTest, StraightDataThroughPoints) {
  const MemHandle h = Own(StraightBezierThroughPoints(kZigZag, 4));
  const CurveData rec = Rec(h);
  EXPECT_EQ(rec.Flags() & kCurveFlagStraight, kCurveFlagStraight);
  EXPECT_EQ(rec.Count(), 10);
  EXPECT_EQ(rec.Point(1)[0], 0.3333333333333333);
  EXPECT_EQ(rec.Point(2)[0], 0.6666666666666666);
  EXPECT_EQ(rec.CornerCount(), 2);
  const double line[] = {0, 0, 0, 1, 0, 0, 2, 0, 0};
  const MemHandle g = Own(StraightBezierThroughPoints(line, 3));
  EXPECT_EQ(Rec(g).CornerCount(), 0);
}

// Two points get handles at 0.333 and 0.666 of the span, here 0.999 and 1.998, not at exact thirds
// as in the straight data. A single point makes no curve and returns a null handle.
TEST_F(CurveEditTest, BezierThroughTwoPointsUsesItsOwnFactors) {
  const double pts[] = {0, 0, 0, 3, 0, 0};
  const MemHandle h = Own(BezierThroughPoints(pts, 2, 3, 0, nullptr, 0, false));
  ASSERT_NE(h, 0u);
  ExpectNear(PointsOf(Rec(h)), {0, 0, 0, 0.999, 0, 0, 1.998, 0, 0, 3, 0, 0}, 1e-15, "two points");
  EXPECT_EQ(BezierThroughPoints(pts, 1, 3, 0, nullptr, 0, false), 0u);
}

// An end handle lies halfway between the end point and the neighbouring inner handle. When both
// neighbours of a point coincide there is no direction, so its handles fall onto the point. At a
// corner each side is shaped alone: the first handle is at 1.5, halfway along the span, and the
// one before the corner at 2.25, halfway from there to 3.
TEST_F(CurveEditTest, BezierThroughPointsCases) {
  struct Case {
    const char* what;
    std::vector<double> input;
    std::vector<int16_t> corners;
    bool closed;
    std::vector<double> expect;
  };
  const std::vector<Case> cases = {
      {"collinear, equally spaced",
       {0, 0, 0, 3, 0, 0, 6, 0, 0},
       {},
       false,
       {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0, 5, 0, 0, 6, 0, 0}},
      {"coincident neighbours",
       {1, 0, 0, 0, 3, 0, 1, 0, 0},
       {},
       false,
       {1, 0, 0, 0.5, 1.5, 0, 0, 3, 0, 0, 3, 0, 0, 3, 0, 0.5, 1.5, 0, 1, 0, 0}},
      {"corner",
       {0, 0, 0, 3, 0, 0, 3, 3, 0},
       {1},
       false,
       {0, 0, 0, 1.5, 0, 0, 2.25, 0, 0, 3, 0, 0, 3, 0.75, 0, 3, 1.5, 0, 3, 3, 0}},
  };
  for (const Case& c : cases) {
    const MemHandle h = Own(BezierThroughPoints(c.input.data(), static_cast<int32_t>(c.input.size() / 3), 3,
                                                static_cast<int32_t>(c.corners.size()), c.corners.data(), 0,
                                                c.closed));
    ASSERT_NE(h, 0u) << c.what;
    ExpectNear(PointsOf(Rec(h)), c.expect, 1e-12, c.what);
  }
}

// The closing point is given twice, first and last; with closed set, the tangents there must run
// on in the same direction.
TEST_F(CurveEditTest, ClosedBezierThroughPointsIsSmoothAtTheSeam) {
  const double square[] = {0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 2, 0, 0, 0, 0};
  const MemHandle h = Own(BezierThroughPoints(square, 5, 3, 0, nullptr, 0, true));
  const CurveData rec = Rec(h);
  EXPECT_TRUE(EndTangentsContinue(rec));
}

// A handle passed in is used for the result, not a new one. Four points need 10 cubic points, and
// the exact size shows that the old joint table takes up no room any more.
TEST_F(CurveEditTest, ReusedHandleIsResizedAndLosesItsTable) {
  MemHandle reuse = Make(3, 3, {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0});
  EnsureJointParams(&reuse);
  const double pts[] = {0, 0, 0, 3, 0, 0, 3, 3, 0, 0, 3, 0};
  const MemHandle h = BezierThroughPoints(pts, 4, 3, 0, nullptr, reuse, false);
  EXPECT_EQ(h, reuse);
  EXPECT_EQ(MemHandleSize(h), CurveDataSize(10, 3));
  EXPECT_EQ(Rec(h).JointFlag(), 0);
  EXPECT_EQ(Rec(h).Count(), 10);
}

TEST_F(CurveEditTest, BezierThroughPointsWithoutMemoryPosts) {
  const double pts[] = {0, 0, 0, 3, 0, 0, 3, 3, 0};
  MemSetTest(1);
  MemSetFailure(0, 0.0);
  EXPECT_EQ(BezierThroughPoints(pts, 3, 3, 0, nullptr, 0, false), 0u);
  // Test mode is switched off before the error is read, so that later allocations do not fail as
  // well.
  MemSetTest(0);
  EXPECT_EQ(ToolError(), 3);
}

// The handles lie parallel to the line from b to c, each a third of the distance from p to its
// neighbour away: sqrt(18) / 3 is about 1.414, giving x = 1.586 and 4.414 with y still 3. With
// equal neighbours the direction vanishes and the incoming handle is p itself.
TEST_F(CurveEditTest, SmoothHandlesFollowTheNeighbours) {
  const double b[] = {0, 0, 0}, p[] = {3, 3, 0}, c[] = {6, 0, 0};
  double in[3], out[3];
  SmoothHandles(3, b, p, c, in, out);
  const double third = std::hypot(3.0, 3.0) / 3.0;
  EXPECT_NEAR(in[0], 3 - third, 1e-12);
  EXPECT_NEAR(out[0], 3 + third, 1e-12);
  EXPECT_NEAR(in[1], 3, 1e-12);
  SmoothHandles(3, b, p, b, in, out);
  EXPECT_EQ(std::vector<double>(in, in + 3), std::vector<double>(p, p + 3));
  double m[3];
  MidPoint(3, b, c, m);
  EXPECT_EQ(m[0], 3.0);
}
