// The curve operations of polylines, checked against results worked out by hand:
// evaluation, nearest points, crossings with lines, frames and normals, conversion
// to curve data, offsets, splits, cuts, joins, control-point edits and the
// degenerate shapes (one point, repeated points, zero-length segments).
#include <cmath>
#include <vector>

#include "curves/CurveData.h"
#include "tests/curves/PolylineTestSupport.h"

namespace {

P3 W(const double* p) { return {p[0], p[1], p[2]}; }

using PolylineOpsTest = PolylineTest;

TEST_F(PolylineOpsTest, PointsAndChordsAlongTheSegments) {
  CPolyLine* line = Line({{0, 0, 0}, {1, 0, 0}, {1, 2, 0}});
  struct Case {
    double t;
    P3 point;
  };
  for (const Case& c : std::vector<Case>{
           {0.0, {0, 0, 0}}, {0.25, {0.5, 0, 0}}, {0.5, {1, 0, 0}}, {0.75, {1, 1, 0}}, {1.0, {1, 2, 0}}}) {
    double p[3];
    line->PointAt(c.t, p);
    EXPECT_TRUE(Near(W(p), c.point)) << c.t;
    line->LocalPointAt(c.t, p);
    EXPECT_TRUE(Near(W(p), c.point)) << c.t;
  }
  // At the joint the side picks the segment; past the end there is no next one.
  struct Side {
    double t;
    int32_t side;
    P3 chord;
  };
  for (const Side& c : std::vector<Side>{{0.5, -1, {1, 0, 0}},
                                         {0.5, 1, {0, 2, 0}},
                                         {0.5, 0, {0, 2, 0}},
                                         {0.25, 1, {1, 0, 0}},
                                         {1.0, 1, {0, 2, 0}},
                                         {0.0, -1, {1, 0, 0}}}) {
    double d[3];
    line->DerivativeAt(c.t, 1, c.side, d);
    EXPECT_TRUE(Near(W(d), c.chord)) << c.t << " side " << c.side;
  }
  double d[3] = {9, 9, 9};
  line->DerivativeAt(0.3, 2, 0, d);
  EXPECT_TRUE(Near(W(d), {0, 0, 0}));
  // The world frame moves the points, not the chords' lengths.
  line->localMatrix[12] = 10;
  double p[3];
  line->PointAt(1.0, p);
  EXPECT_TRUE(Near(W(p), {11, 2, 0}));
}

TEST_F(PolylineOpsTest, ClosestPointLooksAtTheEstimatedSegmentAndItsNeighbour) {
  CPolyLine* line = Line({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}});
  struct Case {
    P3 from;
    double estimate;
    P3 foot;
    double t;
    double distance;
  };
  const std::vector<Case> cases = {
      {{2, 1, 0}, 0.2, {2, 0, 0}, 0.25, 1.0},                 // inside segment 0
      {{4.5, 2, 0}, 0.9, {4, 2, 0}, 0.75, 0.5},               // inside segment 1
      {{5, -1, 0}, 0.2, {4, 0, 0}, 0.5, std::sqrt(2.0)},      // beyond the end of segment 0: the joint
      {{3, -1, 0}, 0.52, {3, 0, 0}, 0.375, 1.0},              // estimate on segment 1, nearer on 0
      {{-3, 0, 0}, 0.0, {0, 0, 0}, 0.0, 3.0},                 // before the first point
      {{9, 9, 0}, 1.0, {4, 4, 0}, 1.0, std::sqrt(25.0 * 2)},  // past the last point
  };
  for (const Case& c : cases) {
    const double from[3] = {c.from.x, c.from.y, c.from.z};
    double foot[3], t = c.estimate;
    EXPECT_NEAR(line->ClosestPoint(from, foot, &t), c.distance, 1e-12) << c.from;
    EXPECT_TRUE(Near(W(foot), c.foot)) << c.from << " gave " << W(foot);
    EXPECT_NEAR(t, c.t, 1e-12) << c.from;
  }
}

TEST_F(PolylineOpsTest, PerpendicularFeetOnlyInsideTheSegment) {
  CPolyLine* line = RawLine({{0, 0, 0}, {4, 0, 0}, {4, 0, 0}, {4, 4, 0}});
  struct Case {
    double t;
    P3 from;
    int32_t found;
    P3 foot;
    double tOut;
  };
  const std::vector<Case> cases = {
      {0.1, {1, 3, 0}, 1, {1, 0, 0}, 0.25 / 3},
      {0.1, {4, 3, 0}, 1, {4, 0, 0}, 1.0 / 3},  // the segment's end, tolerantly inside
      {0.1, {5, 3, 0}, 0, {}, 0.1},             // past the end
      {0.5, {5, 3, 0}, 0, {}, 0.5},             // the zero-length segment
      {0.9, {3, 2, 0}, 1, {4, 2, 0}, 5.0 / 6},
  };
  for (const Case& c : cases) {
    const double from[3] = {c.from.x, c.from.y, c.from.z};
    double foot[3] = {0, 0, 0}, t = c.t;
    ASSERT_EQ(line->PerpendicularFoot(&t, from, foot), c.found) << c.t;
    EXPECT_NEAR(t, c.tOut, 1e-12) << c.t;
    if (c.found != 0) {
      EXPECT_TRUE(Near(W(foot), c.foot)) << W(foot);
    }
  }
}

// Each segment of one polyline, taken as a line, crosses the other polyline's
// segments where the two meet; outside a segment the answer is clamped to its end.
TEST_F(PolylineOpsTest, CrossingsOfTwoPolylines) {
  CPolyLine* zig = Line({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}});
  CPolyLine* cut = Line({{1, -1, 0}, {5, 3, 0}});
  struct Case {
    double t;        // on zig
    int32_t inside;  // 1: the crossing lies on the segment
    P3 point;
  };
  const double dir[3] = {4, 4, 0}, at[3] = {1, -1, 0};
  for (const Case& c : std::vector<Case>{{0.2, 1, {2, 0, 0}}, {0.8, 1, {4, 2, 0}}}) {
    double t = c.t, p[3] = {0, 0, 0};
    EXPECT_EQ(zig->IntersectLine(&t, dir, at, p), c.inside) << c.t;
    EXPECT_TRUE(Near(W(p), c.point)) << W(p);
    // The crossing lies on the other polyline too.
    double foot[3], u = 0.5;
    EXPECT_NEAR(cut->ClosestPoint(p, foot, &u), 0.0, 1e-12);
  }
  // A line that misses segment 0 gives its nearer end.
  const double steep[3] = {0, 1, 0}, right[3] = {6, 5, 0};
  double t = 0.2, p[3] = {0, 0, 0};
  EXPECT_EQ(zig->IntersectLine(&t, steep, right, p), 0);
  EXPECT_TRUE(Near(W(p), {4, 0, 0}));
  // Parallel: nothing is written.
  const double along[3] = {1, 0, 0};
  double untouched[3] = {7, 7, 7};
  EXPECT_EQ(zig->IntersectLine(&t, along, right, untouched), 1);
  EXPECT_TRUE(Near(W(untouched), {7, 7, 7}));
}

TEST_F(PolylineOpsTest, SplitKeepsTheFirstPartAndReturnsTheRest) {
  struct Case {
    double t;
    std::vector<P3> kept, piece;
  };
  const std::vector<Case> cases = {
      {0.25, {{0, 0, 0}, {1, 0, 0}}, {{1, 0, 0}, {2, 0, 0}, {2, 2, 0}}},
      {0.5, {{0, 0, 0}, {2, 0, 0}}, {{2, 0, 0}, {2, 2, 0}}},
      {0.75, {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}}, {{2, 1, 0}, {2, 2, 0}}},
  };
  for (const Case& c : cases) {
    CPolyLine* line = Line({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}});
    line->localMatrix[13] = 5;
    auto* piece = static_cast<CPolyLine*>(line->SplitAt(c.t));
    ASSERT_NE(piece, nullptr) << c.t;
    ExpectPoints(Points(line), c.kept);
    ExpectPoints(Points(piece), c.piece);
    EXPECT_EQ(piece->localMatrix[13], 5.0) << "the piece keeps the frame";
    EXPECT_EQ(piece->parent, nullptr);
    piece->Delete();
  }
  CPolyLine* line = Line({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}});
  EXPECT_EQ(line->SplitAt(0.0), nullptr);
  EXPECT_EQ(line->SplitAt(1.0), nullptr);
  EXPECT_EQ(line->SplitAt(-0.5), nullptr);
  EXPECT_EQ(line->pointCount, 3);
}

TEST_F(PolylineOpsTest, TrimCutsOutOrKeepsTheMiddle) {
  struct Case {
    double t0, t1, w;
    std::vector<P3> kept;
    std::vector<P3> piece;  // empty: none returned
  };
  auto x = [](std::initializer_list<double> xs) {
    std::vector<P3> out;
    for (double v : xs) out.push_back({v, 0, 0});
    return out;
  };
  const std::vector<Case> cases = {
      {0.2, 0.6, 0.4, x({0, 1}), x({3, 4, 5})},            // on points: the middle goes
      {0.2, 0.6, 0.8, x({1, 2, 3}), {}},                   // w outside: only the middle stays
      {0.7, 0.1, 0.4, x({0, 0.5}), x({3.5, 4, 5})},        // between points, in either order
      {0.1, 0.7, 0.9, x({0.5, 1, 2, 3, 3.5}), {}},
      {0.0, 0.5, 0.3, x({2.5, 3, 4, 5}), {}},              // nothing left before: the rest stays
      {0.5, 1.0, 0.7, x({0, 1, 2, 2.5}), {}},              // one point after: dropped
  };
  for (const Case& c : cases) {
    CPolyLine* line = Line(x({0, 1, 2, 3, 4, 5}));
    auto* piece = static_cast<CPolyLine*>(line->TrimBetween(c.t0, c.t1, c.w));
    ExpectPoints(Points(line), c.kept);
    if (c.piece.empty()) {
      EXPECT_EQ(piece, nullptr) << c.t0 << " " << c.t1 << " " << c.w;
      EXPECT_EQ(ChildrenOf<CPolyLine>(model->objectRoot).size(), 1u) << "a dropped piece leaves the tree";
    } else {
      ASSERT_NE(piece, nullptr);
      ExpectPoints(Points(piece), c.piece);
      EXPECT_EQ(piece->parent, line->parent) << "the piece joins the source's parent";
      piece->Delete();
    }
    line->Delete();
  }
  CPolyLine* line = Line(x({0, 1, 2}));
  for (auto [a, b] : std::vector<std::pair<double, double>>{{0.3, 0.3}, {-0.1, 0.5}, {0.5, 1.1}})
    EXPECT_EQ(line->TrimBetween(a, b, 0.4), nullptr);
  ExpectPoints(Points(line), x({0, 1, 2}));
}

TEST_F(PolylineOpsTest, AppendJoinsAtTheEndsInEitherOrientation) {
  struct Case {
    std::vector<P3> b;
    bool reverseFirst;
    double junction;
    std::vector<P3> joined;
  };
  const std::vector<Case> cases = {
      // B starts where A ends.
      {{{2, 0, 0}, {2, 1, 0}, {2, 2, 0}}, false, 0.5, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {2, 2, 0}}},
      // B runs the other way: reversed first, it joins the same.
      {{{2, 2, 0}, {2, 1, 0}, {2, 0, 0}}, true, 0.5, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {2, 2, 0}}},
      // Not reversed, the meeting point is the middle of the two ends.
      {{{2, 2, 0}, {2, 1, 0}, {2, 0, 0}}, false, 0.5, {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {2, 0, 0}}},
      // A gap: the two ends meet half way.
      {{{3, 0, 0}, {4, 0, 0}}, false, 2.0 / 3, {{0, 0, 0}, {1, 0, 0}, {2.5, 0, 0}, {4, 0, 0}}},
  };
  for (const Case& c : cases) {
    CPolyLine* a = Line({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    CPolyLine* b = Line(c.b);
    if (c.reverseFirst) b->Reverse();
    EXPECT_NEAR(a->Append(b), c.junction, 1e-12);
    ExpectPoints(Points(a), c.joined);
  }
  // B's frame counts: its points join in A's frame.
  CPolyLine* a = Line({{0, 0, 0}, {1, 0, 0}});
  a->localMatrix[12] = 1;
  CPolyLine* b = Line({{0, 0, 0}, {0, 1, 0}});
  b->localMatrix[12] = 2;
  EXPECT_NEAR(a->Append(b), 0.5, 1e-12);
  ExpectPoints(WorldPoints(a), {{1, 0, 0}, {2, 0, 0}, {2, 1, 0}});
  // Only polylines join.
  CPolyLine* empty = Line({});
  EXPECT_EQ(a->Append(nullptr), 0.0);
  EXPECT_EQ(a->Append(empty), 0.0);
}

TEST_F(PolylineOpsTest, ANewStartOfAClosedPolyline) {
  const std::vector<P3> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}};
  struct Case {
    double t;
    int32_t result;
    std::vector<P3> after;
  };
  const std::vector<Case> cases = {
      {0.0, 1, square},
      {0.5, 1, {{1, 1, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}}},
      {0.125, 1, {{0.5, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}, {0.5, 0, 0}}},
      {1.0, 1, {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0}}},
      {1.5, 0, square},
  };
  for (const Case& c : cases) {
    CPolyLine* line = Line(square);
    EXPECT_EQ(line->SetStartParam(c.t), c.result) << c.t;
    ExpectPoints(Points(line), c.after);
    EXPECT_EQ(line->IsClosed(), 1);
  }
  CPolyLine* open = Line({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
  EXPECT_EQ(open->SetStartParam(0.5), 0);
}

TEST_F(PolylineOpsTest, InsertAndDeleteControlPoints) {
  struct Case {
    double t;
    int32_t result, index, handle;
    int32_t count;
  };
  const std::vector<Case> cases = {
      {0.25, 1, 1, 1, 4},   // inside segment 0
      {0.5, 1, -1, 1, 3},   // on point 1: nothing inserted, the point taken
      {1.0, 1, -1, 2, 3},   // the last point
      {1.2, 0, -1, 0, 3},   // outside
  };
  for (const Case& c : cases) {
    CPolyLine* line = Line({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}});
    int32_t index = 99;
    EXPECT_EQ(line->InsertControlPoint(c.t, &index), c.result) << c.t;
    EXPECT_EQ(index, c.index) << c.t;
    EXPECT_EQ(line->pointCount, c.count) << c.t;
    if (c.result == 1) {
      EXPECT_EQ(line->currentHandle[1], c.handle) << c.t;
      EXPECT_EQ(line->IsObjOpen(), 1);
    }
  }
  CPolyLine* two = Line({{0, 0, 0}, {1, 0, 0}});
  int32_t index = 0;
  ASSERT_EQ(two->InsertControlPoint(0.5, &index), 1);
  ExpectPoints(Points(two), {{0, 0, 0}, {0.5, 0, 0}, {1, 0, 0}});
  CPolyLine* one = Line({{0, 0, 0}});
  EXPECT_EQ(one->InsertControlPoint(0.5, &index), -1);

  // The first point of a closed polyline goes: the new last point follows the new first.
  CPolyLine* closed = Line({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}});
  EXPECT_EQ(closed->DeleteControlPoint(0), 1);
  ExpectPoints(Points(closed), {{1, 0, 0}, {1, 1, 0}, {1, 0, 0}});
  EXPECT_EQ(closed->DeleteControlPoint(3), 0);
  CPolyLine* open = Line({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
  EXPECT_EQ(open->DeleteControlPoint(1), 1);
  ExpectPoints(Points(open), {{0, 0, 0}, {1, 1, 0}});
  EXPECT_EQ(open->DeleteControlPoint(0), 0) << "two points stay";
  EXPECT_EQ(open->pointCount, 2);
}

TEST_F(PolylineOpsTest, OffsetsPassThroughTheGivenPoint) {
  const std::vector<P3> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}};
  struct Case {
    std::vector<P3> source;
    P3 through;
    std::vector<P3> offset;  // world points
  };
  const std::vector<Case> cases = {
      // Outward from the bottom edge.
      {square, {0.5, -0.5, 0}, {{-0.5, -0.5, 0}, {1.5, -0.5, 0}, {1.5, 1.5, 0}, {-0.5, 1.5, 0}, {-0.5, -0.5, 0}}},
      // Inward, nearest the right edge.
      {square, {0.75, 0.5, 0}, {{0.25, 0.25, 0}, {0.75, 0.25, 0}, {0.75, 0.75, 0}, {0.25, 0.75, 0}, {0.25, 0.25, 0}}},
      // An open corner, to its right.
      {{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}}, {1, -1, 0}, {{0, -1, 0}, {3, -1, 0}, {3, 2, 0}}},
      // A square standing in the x-z plane.
      {{{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0, 0, 0}},
       {0.5, 0, -1},
       {{-1, 0, -1}, {2, 0, -1}, {2, 0, 2}, {-1, 0, 2}, {-1, 0, -1}}},
  };
  for (const Case& c : cases) {
    CPolyLine* line = Line(c.source);
    const double q[3] = {c.through.x, c.through.y, c.through.z};
    auto* offset = static_cast<CPolyLine*>(line->OffsetThroughPoint(q));
    ASSERT_NE(offset, nullptr) << c.through;
    EXPECT_EQ(offset->parent, nullptr);
    ExpectPoints(WorldPoints(offset), c.offset, 1e-9);
    EXPECT_TRUE(Near(Points(offset)[0], {0, 0, 0})) << "the origin sits on the first point";
    offset->Delete();
  }
  // Repeated points are left out of the offset, while the source keeps every point
  // (nothing of it changes, so there is nothing to undo); a straight polyline has
  // no plane.
  const std::vector<P3> stutter = {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}};
  CPolyLine* repeated = RawLine(stutter);
  const double q[3] = {0.5, -0.5, 0};
  auto* offset = static_cast<CPolyLine*>(repeated->OffsetThroughPoint(q));
  ASSERT_NE(offset, nullptr);
  EXPECT_EQ(repeated->pointCount, 6);
  ExpectPoints(Points(repeated), stutter, 0.0);
  EXPECT_EQ(offset->pointCount, 5);
  offset->Delete();
  CPolyLine* straight = Line({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
  EXPECT_EQ(straight->OffsetThroughPoint(q), nullptr);
}

TEST_F(PolylineOpsTest, NormalsPlanesFramesAndStraightness) {
  struct Case {
    std::vector<P3> pts;
    P3 normal;
    int32_t planar, straight, closed;
  };
  const std::vector<Case> cases = {
      {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}}, {0, 0, 1}, 1, 0, 1},  // counter-clockwise
      {{{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0}}, {0, 0, -1}, 1, 0, 1},
      {{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}}, {0, 0, 1}, 1, 0, 0},
      {{{0, 0, 0}, {1, 0, 0}, {3, 0, 0}}, {0, 0, 0}, 1, 1, 0},  // collinear: no normal
      {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 1}}, {0, 0, 1}, 0, 0, 0},
      {{{0, 0, 0}, {0, 0, 0}}, {0, 0, 0}, 1, 1, 0},  // two coincident points are not closed
      {{{0, 0, 0}}, {0, 0, 0}, 1, 1, 0},
  };
  for (const Case& c : cases) {
    CPolyLine* line = RawLine(c.pts);
    double n[3];
    line->GetNormal(n);
    EXPECT_TRUE(Near(W(n), c.normal)) << c.pts.size() << " gave " << W(n);
    EXPECT_EQ(line->IsPlanar(), c.planar) << c.pts.size();
    EXPECT_EQ(line->IsStraight(), c.straight) << c.pts.size();
    EXPECT_EQ(line->IsClosed(), c.closed) << c.pts.size();
  }
  CPolyLine* none = Line({});
  MemHandleRelease(none->points);
  none->points = 0;
  none->capacity = 0;
  double n[3];
  none->GetNormal(n);
  EXPECT_TRUE(Near(W(n), {1, 0, 0}));

  // Planes given in world: z = 0 holds the corner, z = 1 does not.
  CPolyLine* corner = Line({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}});
  const double z0[4] = {0, 0, 1, 0}, z1[4] = {0, 0, 1, -1};
  EXPECT_EQ(corner->LiesInPlane(z0), 1);
  EXPECT_EQ(corner->LiesInPlane(z1), 0);
  EXPECT_EQ(corner->LiesInPlane(nullptr), 1);
  corner->localMatrix[14] = 1;
  EXPECT_EQ(corner->LiesInPlane(z1), 1) << "the plane is taken into the object's frame";

  // Frames: only while open (or forced) and at a real corner.
  double x[3], y[3], z[3];
  EXPECT_EQ(corner->GetFrameAt(0, 0.5, 1, x, y, z), 0);
  EXPECT_EQ(corner->GetFrameAt(1, 0.5, 1, x, y, z), 1);
  EXPECT_TRUE(Near(W(z), {0, 0, -1}));
  EXPECT_TRUE(Near(W(x), {0, 1, 0}));
  EXPECT_TRUE(Near(W(y), {1, 0, 0}));
  CPolyLine* flat = Line({{0, 0, 0}, {1, 0, 0}, {3, 0, 0}});
  EXPECT_EQ(flat->GetFrameAt(1, 0.5, 1, x, y, z), 0);
  EXPECT_EQ(Line({{0, 0, 0}, {1, 0, 0}})->GetFrameAt(1, 0.5, 1, x, y, z), 0);
}

TEST_F(PolylineOpsTest, CurveDataFlatteningAndWorldCopies) {
  CPolyLine* line = Line({{0, 0, 0}, {3, 0, 0}, {3, 3, 0}});
  line->localMatrix[12] = 1;
  const MemHandle data = line->ToBezierData();
  ASSERT_NE(data, 0u);
  {
    const CurveData rec(MemHandleDref(data));
    EXPECT_EQ(rec.Degree(), 3);
    EXPECT_EQ(rec.Count(), 7);
    EXPECT_EQ(rec.Flags() & kCurveFlagStraight, kCurveFlagStraight);
    const std::vector<P3> want = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}};
    for (int32_t i = 0; i < 7; ++i) EXPECT_TRUE(Near(W(rec.Point(i)), want[i], 1e-12)) << i;
    ASSERT_EQ(rec.CornerCount(), 1);
    EXPECT_NEAR(CornerParamAt(rec, 0), 0.5, 1e-12);
  }
  ReleaseCurveData(data);

  struct Seen {
    std::vector<P3> points;
    std::vector<double> params;
  } seen;
  line->Flatten(0.1, [](const double* p, const double* t, void* user) {
    auto* s = static_cast<Seen*>(user);
    s->points.push_back({p[0], p[1], p[2]});
    s->params.push_back(*t);
  }, &seen);
  ExpectPoints(seen.points, {{1, 0, 0}, {4, 0, 0}, {4, 3, 0}});
  EXPECT_EQ(seen.params, (std::vector<double>{0.0, 0.5, 1.0}));

  auto* copy = static_cast<CPolyLine*>(line->CopyToWorld());
  ASSERT_NE(copy, nullptr);
  ExpectPoints(Points(copy), {{1, 0, 0}, {4, 0, 0}, {4, 3, 0}});
  EXPECT_EQ(copy->capacity, 3);
  copy->Delete();
}

// One point, repeated points and zero-length segments answer without dividing by zero.
TEST_F(PolylineOpsTest, DegenerateShapesAnswerSafely) {
  CPolyLine* one = Line({{1, 2, 3}});
  double p[3], d[3] = {9, 9, 9};
  one->PointAt(0.7, p);
  EXPECT_TRUE(Near(W(p), {1, 2, 3}));
  one->DerivativeAt(0.7, 1, 0, d);
  EXPECT_TRUE(Near(W(d), {0, 0, 0}));
  const double from[3] = {1, 2, 5};
  double t = 0.4;
  EXPECT_NEAR(one->ClosestPoint(from, p, &t), 2.0, 1e-12);
  EXPECT_EQ(t, 0.0);
  EXPECT_EQ(one->SplitAt(0.5), nullptr);
  EXPECT_EQ(one->TrimBetween(0.2, 0.4, 0.3), nullptr);
  EXPECT_EQ(one->OffsetThroughPoint(from), nullptr);
  const MemHandle data = one->ToBezierData();
  ASSERT_NE(data, 0u);
  EXPECT_EQ(CurveData(MemHandleDref(data)).Count(), 1);
  ReleaseCurveData(data);
  std::vector<double> params;
  one->Flatten(0.1, [](const double*, const double* tt, void* user) {
    static_cast<std::vector<double>*>(user)->push_back(*tt);
  }, &params);
  EXPECT_EQ(params, std::vector<double>{0.0});

  // A zero-length middle segment: evaluation, nearest points and chords stay finite.
  CPolyLine* stutter = RawLine({{0, 0, 0}, {2, 0, 0}, {2, 0, 0}, {2, 2, 0}});
  for (double s : {0.0, 0.33, 0.5, 0.66, 1.0}) {
    stutter->PointAt(s, p);
    stutter->DerivativeAt(s, 1, 1, d);
    const double at[3] = {3, 1, 0};
    double u = s;
    const double dist = stutter->ClosestPoint(at, p, &u);
    EXPECT_TRUE(std::isfinite(dist) && std::isfinite(u) && std::isfinite(p[0])) << s;
  }
  double u = 0.5;
  const double at[3] = {3, 1, 0};
  EXPECT_EQ(stutter->PerpendicularFoot(&u, at, p), 0);
  // The offset leaves the repeated point out; the source keeps it.
  auto* offset = static_cast<CPolyLine*>(stutter->OffsetThroughPoint(at));
  ASSERT_NE(offset, nullptr);
  EXPECT_EQ(stutter->pointCount, 4);
  ExpectPoints(WorldPoints(offset), {{0, -1, 0}, {3, -1, 0}, {3, 2, 0}});
  offset->Delete();
}

TEST_F(PolylineOpsTest, PicksOnTheScreen) {
  CPolyLine* line = Line({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}});
  auto screenOf = [&](P3 q) {
    const double l[3] = {q.x, q.y, q.z};
    int16_t s[2] = {0, 0};
    EXPECT_EQ(line->LocalToScreen(l, s), 1);
    return std::pair<int16_t, int16_t>{s[0], s[1]};
  };
  // The ray through a point on segment 1 meets the polyline there.
  auto [sx, sy] = screenOf({4, 1, 0});
  const int16_t screen[2] = {sx, sy};
  double p[3], t = -1;
  EXPECT_EQ(line->NearestToRay(screen, p, &t), 1);
  EXPECT_NEAR(p[0], 4.0, 0.05);
  EXPECT_NEAR(p[1], 1.0, 0.2);
  EXPECT_NEAR(t, 0.625, 0.03);

  // Vertex snap: the nearest within twice the pick radius; a tie goes to the earlier.
  // The first two points lie one behind the other: the same screen distance.
  CPolyLine* close = Line({{0, 0, 0}, {0, 0, 0.001}, {5, 5, 0}});
  const double mid[3] = {0, 0, 0};
  int16_t m[2];
  ASSERT_EQ(close->LocalToScreen(mid, m), 1);
  int32_t index = 7;
  ASSERT_EQ(close->SnapToVertex(m, p, &t, &index), 1);
  EXPECT_EQ(index, 0);
  auto [fx, fy] = screenOf({5, 5, 0});
  const int16_t far[2] = {fx, fy};
  ASSERT_EQ(close->SnapToVertex(far, p, &t, &index), 1);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(t, 1.0);
  auto [ex, ey] = screenOf({2.5, 2.5, 0});
  const int16_t empty[2] = {ex, ey};
  EXPECT_EQ(close->SnapToVertex(empty, p, &t, &index), 0);
  EXPECT_EQ(index, -1);
  // While open, the origin is a handle too (index n).
  CPolyLine* away = Line({{3, 3, 0}, {4, 3, 0}});
  away->SetObjOpen(1);
  auto [ox, oy] = screenOf({0, 0, 0});
  const int16_t origin[2] = {ox, oy};
  ASSERT_EQ(away->SnapToVertex(origin, p, &t, &index), 1);
  EXPECT_EQ(index, 2);
  int32_t part[2] = {0, 0};
  int32_t hit = 0;
  std::memcpy(&hit, origin, sizeof hit);
  EXPECT_EQ(away->HitPoint(hit, part), 1);
  EXPECT_EQ(part[1], 2);
}

}  // namespace
