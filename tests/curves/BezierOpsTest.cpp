// The Bezier curve object's point, ray and line queries, its shape tests and its
// split into two objects, checked against an independent evaluation of the arch.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "curves/CBezier.h"
#include "curves/CLine.h"
#include "curves/CPoints.h"
#include "model/document/CGModel.h"
#include "model/editing/CWorkPlane.h"
#include "model/GeometryHelpers.h"
#include "platform/korvath/Beeper.h"
#include "tests/curves/ArchCurve.h"
#include "tests/curves/CurveDocumentTest.h"

namespace {

// The arch of ArchCurve.h by Bernstein sums, two segments over [0, 1].
const double kBezierArch[7][3] = {{-2, -1, 0}, {-2, 0, 0}, {-1, 1, 0}, {0, 1, 0}, {1, 1, 0}, {2, 0, 0}, {2, -1, 0}};

void ArchAt(double t, double* out) {
  const int i = std::min(static_cast<int>(t * 2), 1);
  const double u = t * 2 - i;
  const double b[4] = {(1 - u) * (1 - u) * (1 - u), 3 * u * (1 - u) * (1 - u), 3 * u * u * (1 - u), u * u * u};
  for (int c = 0; c < 3; ++c) {
    out[c] = 0;
    for (int j = 0; j < 4; ++j) out[c] += b[j] * kBezierArch[3 * i + j][c];
  }
}

double Dist(const double* a, const double* b) { return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }

// Nearest sample of the arch to x over 200001 samples (measured in x and y only
// when flat is set).
double SampledNearest(const double* x, bool flat, double* bestT) {
  double best = 1e300;
  for (int i = 0; i <= 200000; ++i) {
    double q[3];
    ArchAt(i / 200000.0, q);
    if (flat) q[2] = x[2];
    const double d = Dist(q, x);
    if (d < best) best = d, *bestT = i / 200000.0;
  }
  return best;
}

class BezierOpsTest : public CurveDocumentTest {
 protected:
  void SetUp() override {
    CurveDocumentTest::SetUp();
    if (HasFatalFailure()) return;
    // A view straight at the world's x-y plane.
    model = NewDocument(nullptr, 0.5, 400);
    arch = AddArchCurve(model);
  }
  CGModel* model = nullptr;
  CBezier* arch = nullptr;
};

TEST_F(BezierOpsTest, ClosestPointFromNearbyStartsMatchesSampling) {
  struct Case {
    double target[3], start;
  };
  const Case cases[] = {
      {{-1.5, 0.5, 0}, 0.3}, {{0, 2, 0}, 0.45}, {{1, 0.2, 0.5}, 0.8}, {{0.3, 1.2, 0}, 0.5}, {{-2.5, -0.5, 0}, 0.1},
  };
  for (const Case& c : cases) {
    double t = c.start, p[3];
    const double d = arch->ClosestPoint(c.target, p, &t);
    double sampledT;
    const double expected = SampledNearest(c.target, false, &sampledT);
    EXPECT_NEAR(d, expected, 1e-5) << c.target[0] << " " << c.target[1];
    EXPECT_NEAR(t, sampledT, 1e-4);
    double want[3];
    ArchAt(t, want);
    EXPECT_LT(Dist(p, want), 1e-9);
  }
  // Behind the start the search walks off the curve.
  const double behind[3] = {-2, -3, 0};
  double t = 0.05, p[3];
  EXPECT_GE(arch->ClosestPoint(behind, p, &t), 1e29);
  EXPECT_EQ(t, 0.05);
}

TEST_F(BezierOpsTest, PerpendicularFootAndTangentFromAPoint) {
  const double above[3] = {0, 2.5, 0};
  double t = 0.4, p[3];
  ASSERT_EQ(arch->PerpendicularFoot(&t, above, p), 1);
  EXPECT_NEAR(t, 0.5, 1e-9);
  EXPECT_NEAR(p[1], 1.0, 1e-9);
  // The tangent lines from a point beside the arch: the line from the point to the
  // found spot runs along the curve's tangent there (by central differences), to the
  // library tolerance on the squared cross product.
  struct Case {
    double from[3], start;
  };
  const Case cases[] = {{{-3, 2, 0}, 0.3}, {{3, 2, 0}, 0.7}, {{0, 3, 0}, 0.3}};
  for (const Case& c : cases) {
    t = c.start;
    ASSERT_EQ(arch->TangentFromPoint(&t, c.from, p), 1) << c.from[0];
    double a[3], b[3];
    ArchAt(std::max(t - 1e-6, 0.0), a);
    ArchAt(std::min(t + 1e-6, 1.0), b);
    const double tx = b[0] - a[0], ty = b[1] - a[1];
    const double wx = c.from[0] - p[0], wy = c.from[1] - p[1];
    EXPECT_LT(std::fabs(tx * wy - ty * wx) / (std::hypot(tx, ty) * std::hypot(wx, wy)), 2e-4);
    double want[3];
    ArchAt(t, want);
    EXPECT_LT(Dist(p, want), 1e-9);
  }
}

TEST_F(BezierOpsTest, LineCrossingsAndTheNearestSpotToAPickRay) {
  // y = 0.5 crosses the arch twice, symmetric about x = 0.
  const double along[3] = {1, 0, 0}, at[3] = {0, 0.5, 0};
  double t = 0.1, p[3];
  ASSERT_EQ(arch->IntersectLine(&t, along, at, p), 1);
  EXPECT_NEAR(p[1], 0.5, 1e-9);
  EXPECT_LT(p[0], 0);
  t = 0.9;
  ASSERT_EQ(arch->IntersectLine(&t, along, at, p), 1);
  EXPECT_GT(p[0], 0);
  const double high[3] = {0, 1.5, 0};
  EXPECT_EQ(arch->IntersectLine(&t, along, high, p), 0);
  // A pick near the curve: the spot nearest the pick ray, measured across the ray.
  const double near[3] = {1.1, 0.6, 0};
  int16_t pixel[2];
  ASSERT_EQ(WorldToScreenPoint(near, pixel), 1);
  t = 0.5;
  ASSERT_EQ(arch->NearestToRay(pixel, p, &t), 1);
  double ray0[3], ray1[3];
  ScreenToRay(pixel, ray0, ray1);
  const double ray[3] = {ray1[0] - ray0[0], ray1[1] - ray0[1], ray1[2] - ray0[2]};
  double best = 1e300, sampledT = -1;
  for (int i = 0; i <= 200000; ++i) {
    double q[3];
    ArchAt(i / 200000.0, q);
    const double d = PointLineDist(ray0, ray, q);
    if (d < best) best = d, sampledT = i / 200000.0;
  }
  EXPECT_NEAR(t, sampledT, 1e-4);
  double want[3];
  ArchAt(t, want);
  EXPECT_LT(Dist(p, want), 1e-9);
}

TEST_F(BezierOpsTest, SplitKeepsBothPartsOnTheCurve) {
  CCurve* piece = arch->SplitAt(0.25);
  ASSERT_NE(piece, nullptr);
  for (int i = 0; i <= 8; ++i) {
    double got[3], want[3];
    arch->PointAt(i / 8.0, got);
    ArchAt(0.25 * i / 8.0, want);
    EXPECT_LT(Dist(got, want), 1e-9);
  }
  // The piece holds the rest of segment 0 and segment 1 whole.
  double got[3], want[3];
  piece->PointAt(0.0, got);
  ArchAt(0.25, want);
  EXPECT_LT(Dist(got, want), 1e-9);
  piece->PointAt(0.5, got);
  ArchAt(0.5, want);
  EXPECT_LT(Dist(got, want), 1e-9);
  piece->PointAt(1.0, got);
  ArchAt(1.0, want);
  EXPECT_LT(Dist(got, want), 1e-9);
  piece->Delete();
  EXPECT_EQ(arch->SplitAt(0.0), nullptr);
  EXPECT_EQ(arch->SplitAt(1.0), nullptr);
}

TEST_F(BezierOpsTest, ShapeTestsAndWorldCopies) {
  EXPECT_EQ(arch->IsStraight(), 0);
  EXPECT_EQ(arch->IsPlanar(), 1);
  const double ground[4] = {0, 0, 1, 0}, raised[4] = {0, 0, 1, -1}, upright[4] = {1, 0, 0, 0};
  EXPECT_EQ(arch->LiesInPlane(ground), 1);
  EXPECT_EQ(arch->LiesInPlane(raised), 0);
  EXPECT_EQ(arch->LiesInPlane(upright), 0);
  EXPECT_EQ(arch->LiesInPlane(nullptr), 1);
  // Moved by (1, 2, 3): the world copy holds the moved points.
  double moved[16];
  arch->GetLocalMatrix(moved);
  moved[12] = 1, moved[13] = 2, moved[14] = 3;
  arch->SetLocalMatrix(moved);
  EXPECT_EQ(arch->LiesInPlane(raised), 0);
  const double lifted[4] = {0, 0, 1, -3};
  EXPECT_EQ(arch->LiesInPlane(lifted), 1);
  CCurve* copy = arch->CopyToWorld();
  ASSERT_NE(copy, nullptr);
  for (int i = 0; i <= 4; ++i) {
    double got[3], want[3];
    copy->PointAt(i / 4.0, got);
    ArchAt(i / 4.0, want);
    want[0] += 1, want[1] += 2, want[2] += 3;
    EXPECT_LT(Dist(got, want), 1e-9);
  }
  copy->Delete();
  // Three collinear straight segments.
  const double p[10][3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {3.5, 0, 0},
                           {4, 0, 0}, {5, 0, 0}, {6, 0, 0}, {7, 0, 0}, {8, 0, 0}};
  MemHandleResize(&arch->curveData, CurveDataSize(10, 3));
  const CurveData rec(MemHandleDref(arch->curveData));
  rec.SetCount(10);
  for (int i = 0; i < 10; ++i) std::memcpy(rec.Point(i), p[i], sizeof p[i]);
  EXPECT_EQ(arch->IsStraight(), 1);
  rec.Point(9)[1] = 1;  // the last joint leaves the line
  EXPECT_EQ(arch->IsStraight(), 0);
}

TEST_F(BezierOpsTest, InsertingAndDeletingJointsKeepsOrChangesTheShape) {
  int32_t index = 0;
  ASSERT_EQ(arch->InsertControlPoint(0.25, &index), 1);
  EXPECT_EQ(index, 3);
  EXPECT_EQ(arch->PointCount(), 10);
  EXPECT_EQ(arch->currentHandle[1], 3);
  EXPECT_NE(arch->IsObjOpen(), 0);
  // Three segments now: the inserted joint sits where t = 0.25 was, and the old
  // segments keep their shape (the first half of segment 0 is the new segment 0).
  double got[3], want[3];
  for (int i = 0; i <= 8; ++i) {
    arch->PointAt(i / 24.0, got);
    ArchAt(i / 32.0, want);
    EXPECT_LT(Dist(got, want), 1e-9) << i;
    arch->PointAt(2.0 / 3 + i / 24.0, got);
    ArchAt(0.5 + i / 16.0, want);
    EXPECT_LT(Dist(got, want), 1e-9) << i;
  }
  // At an existing joint nothing is inserted; the joint becomes the handle.
  ASSERT_EQ(arch->InsertControlPoint(2.0 / 3, &index), 1);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(arch->PointCount(), 10);
  EXPECT_EQ(arch->currentHandle[1], 6);
  // Deleting the inserted joint leaves two segments; then one, then no more.
  pBeeperReset();
  ASSERT_EQ(arch->DeleteControlPoint(3), 1);
  EXPECT_EQ(arch->PointCount(), 7);
  EXPECT_EQ(arch->DeleteControlPoint(7), 0);
  EXPECT_EQ(arch->DeleteControlPoint(-1), 0);
  ASSERT_EQ(arch->DeleteControlPoint(3), 1);
  EXPECT_EQ(arch->PointCount(), 4);
  EXPECT_EQ(arch->DeleteControlPoint(0), 0);
  EXPECT_EQ(arch->PointCount(), 4);
  EXPECT_EQ(pBeeperCount(), 3);
}

TEST_F(BezierOpsTest, LinesCrossLinesAndAnswerThePickRay) {
  const double a[3] = {0, 0, 0}, b[3] = {4, 0, 0};
  CLine* line = MakeLineObject(a, b, 0);
  ASSERT_NE(line, nullptr);
  struct Case {
    double direction[3], point[3];
    int32_t found;
    double t;
  };
  const Case cases[] = {
      {{0, 1, 0}, {1, -1, 0}, 1, 0.25},  // across
      {{1, 1, 0}, {0, -2, 0}, 1, 0.5},   // slanted
      {{0, 1, 0}, {4, 3, 0}, 1, 1.0},    // through the end
      {{1, 0, 0}, {0, 1, 0}, 0, 0},      // parallel
      {{0, 1, 0}, {1, -1, 1}, 0, 0},     // passing above
      {{0, 1, 0}, {5, -1, 0}, 0, 0},     // beyond the end
  };
  for (const Case& c : cases) {
    double t = -1, p[3] = {9, 9, 9};
    ASSERT_EQ(line->IntersectLine(&t, c.direction, c.point, p), c.found) << c.point[0];
    if (!c.found) continue;
    EXPECT_NEAR(t, c.t, 1e-12);
    EXPECT_NEAR(p[0], 4 * c.t, 1e-12);
    EXPECT_NEAR(p[1], 0, 1e-12);
  }
  // The pick ray: the spot of the line nearest it, measured across the ray.
  struct Pick {
    double at[3], t;
  };
  const Pick picks[] = {{{1.2, 0.3, 0}, -1}, {{-1, 0.5, 0}, 0.0}, {{5, -0.5, 0}, 1.0}};
  for (const Pick& k : picks) {
    int16_t pixel[2];
    ASSERT_EQ(WorldToScreenPoint(k.at, pixel), 1);
    double t = 0.5, p[3];
    ASSERT_EQ(line->NearestToRay(pixel, p, &t), 1);
    double r0[3], r1[3];
    ScreenToRay(pixel, r0, r1);
    const double ray[3] = {r1[0] - r0[0], r1[1] - r0[1], r1[2] - r0[2]};
    double best = 1e300, bestT = 0;
    for (int i = 0; i <= 100000; ++i) {
      const double q[3] = {4 * i / 100000.0, 0, 0};
      const double d = PointLineDist(r0, ray, q);
      if (d < best) best = d, bestT = i / 100000.0;
    }
    EXPECT_NEAR(t, k.t >= 0 ? k.t : bestT, 1e-4) << k.at[0];
    EXPECT_NEAR(p[0], 4 * t, 1e-12);
  }
}

TEST_F(BezierOpsTest, DerivativesTakeTheAskedSideOfAJoint) {
  // Along x into a corner at (3, 0, 0), then along y.
  const double p[7][3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {3, 1, 0}, {3, 2, 0}, {3, 3, 0}};
  const CurveData rec(MemHandleDref(arch->curveData));
  for (int i = 0; i < 7; ++i) std::memcpy(rec.Point(i), p[i], sizeof p[i]);
  struct Case {
    double t;
    int32_t order, side;
    double want[3];
  };
  const Case cases[] = {
      {0.5, 1, -1, {3, 0, 0}}, {0.5, 1, 1, {0, 3, 0}}, {0.5, 1, 0, {0, 3, 0}}, {0.5, 0, -1, {3, 0, 0}},
      {0.25, 2, 0, {0, 0, 0}}, {0.0, 1, -1, {3, 0, 0}}, {1.0, 1, 1, {0, 3, 0}}, {0.5, 3, -1, {0, 0, 0}},
      {0.7, 5, 1, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    double got[3] = {7, 7, 7};
    arch->DerivativeAt(c.t, c.order, c.side, got);
    EXPECT_LT(Dist(got, c.want), 1e-12) << c.t << " order " << c.order << " side " << c.side;
  }
}

TEST_F(BezierOpsTest, APointTakesItsDirectionsFromTheWorkingPlane) {
  StartWorkPlanes();
  const double at[3] = {1, 2, 3};
  CPoints* point = MakePointObject(at);
  ASSERT_NE(point, nullptr);
  // A plane turned about x: horizontal x, vertical along (0, 0.6, 0.8).
  const double origin[3] = {0, 0, 0}, horizontal[3] = {1, 0, 0}, vertical[3] = {0, 0.6, 0.8};
  SetWPOrientation(origin, horizontal, vertical);
  double d[3] = {7, 7, 7}, n[3] = {7, 7, 7};
  point->DerivativeAt(0.3, 1, 0, d);
  point->GetNormal(n);
  const double wantD[3] = {1, 0, 0}, wantN[3] = {0, -0.8, 0.6};
  EXPECT_LT(Dist(d, wantD), 1e-12);
  EXPECT_LT(Dist(n, wantN), 1e-12);
  QuitWorkPlanes();
}

TEST_F(BezierOpsTest, FramesAlongTheCurve) {
  const CurveData rec(MemHandleDref(arch->curveData));
  double p[3], q[3], r[3];
  // Only when asked for, or for a handle while open.
  EXPECT_EQ(arch->GetFrameAt(0, 0.25, -1, p, q, r), 0);
  // In the working plane: its own axes.
  ASSERT_EQ(arch->GetFrameAt(1, 0.25, -1, p, q, r), 1);
  const double x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  EXPECT_LT(Dist(p, x), 1e-12);
  EXPECT_LT(Dist(q, y), 1e-12);
  // The arch stood up in the x-z plane: p along the tangent, r across the plane.
  for (int i = 0; i < 7; ++i) std::swap(rec.Point(i)[1], rec.Point(i)[2]);
  ASSERT_EQ(arch->GetFrameAt(1, 0.25, -1, p, q, r), 1);
  double a[3], b[3];
  ArchAt(0.25 - 1e-6, a);
  ArchAt(0.25 + 1e-6, b);
  const double tangent[3] = {b[0] - a[0], 0, b[1] - a[1]};
  const double len = std::hypot(tangent[0], tangent[2]);
  const double unit[3] = {tangent[0] / len, 0, tangent[2] / len};
  EXPECT_LT(Dist(p, unit), 1e-6);
  EXPECT_NEAR(std::fabs(r[1]), 1.0, 1e-12);
  const double rxp[3] = {r[1] * p[2] - r[2] * p[1], r[2] * p[0] - r[0] * p[2], r[0] * p[1] - r[1] * p[0]};
  EXPECT_LT(Dist(q, rxp), 1e-12);
  // Straight segments: the plane of the joint and its neighbours, by hand.
  const double bend[7][3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {3, 0, 1}, {3, 0, 2}, {3, 0, 3}};
  for (int i = 0; i < 7; ++i) std::memcpy(rec.Point(i), bend[i], sizeof bend[i]);
  ASSERT_EQ(arch->GetFrameAt(1, 0.25, -1, p, q, r), 1);
  const double wantP[3] = {0, 0, 1}, wantQ[3] = {1, 0, 0}, wantR[3] = {0, 1, 0};
  EXPECT_LT(Dist(p, wantP), 1e-12);
  EXPECT_LT(Dist(q, wantQ), 1e-12);
  EXPECT_LT(Dist(r, wantR), 1e-12);
  // Out of its plane: no frame.
  rec.Point(6)[1] = 1;
  EXPECT_EQ(arch->GetFrameAt(1, 0.25, -1, p, q, r), 0);
}

TEST_F(BezierOpsTest, TrimmingRemovesThePickedPart) {
  struct Case {
    double t0, t1, pick;
    double keptFrom, keptTo;  // what this curve keeps, as arch parameters
    double restFrom;          // the start of the returned curve, or -1 for none
  };
  const Case cases[] = {
      {0.25, 0.75, 0.5, 0.0, 0.25, 0.75},
      {0.75, 0.25, 0.9, 0.25, 0.75, -1},
      {0.0, 0.5, 0.3, 0.5, 1.0, -1},
      {0.2, 1.0, 0.6, 0.0, 0.2, -1},
      {0.1, 0.3, 0.5, 0.1, 0.3, -1},
  };
  for (const Case& c : cases) {
    CBezier* curve = AddArchCurve(model);
    CCurve* rest = curve->TrimBetween(c.t0, c.t1, c.pick);
    double got[3], want[3];
    curve->PointAt(0.0, got);
    ArchAt(c.keptFrom, want);
    EXPECT_LT(Dist(got, want), 1e-9) << c.t0 << " " << c.t1 << " " << c.pick;
    curve->PointAt(1.0, got);
    ArchAt(c.keptTo, want);
    EXPECT_LT(Dist(got, want), 1e-9) << c.t0 << " " << c.t1 << " " << c.pick;
    ASSERT_EQ(rest != nullptr, c.restFrom >= 0) << c.t0 << " " << c.t1 << " " << c.pick;
    if (rest == nullptr) continue;
    EXPECT_EQ(rest->parent, curve->parent);
    rest->PointAt(0.0, got);
    ArchAt(c.restFrom, want);
    EXPECT_LT(Dist(got, want), 1e-9);
    rest->PointAt(1.0, got);
    ArchAt(1.0, want);
    EXPECT_LT(Dist(got, want), 1e-9);
  }
}

TEST_F(BezierOpsTest, AnAxisLineGivesItsDirectionAsAFrame) {
  const double a[3] = {1, 1, 1}, b[3] = {1, 4, 5};
  CLine* line = MakeLineObject(a, b, 0);
  ASSERT_NE(line, nullptr);
  double x[3], y[3], z[3];
  EXPECT_EQ(line->GetFrameAt(1, 0.5, 0, x, y, z), 0);
  EXPECT_EQ(line->GetDragConstraint(0.5, 0), 0);
  line->ownerRole = kRoleAxisLine;
  EXPECT_EQ(line->GetFrameAt(1, 0.5, -1, x, y, z), 0);
  EXPECT_EQ(line->GetDragConstraint(0.5, -1), 0);
  EXPECT_EQ(line->GetDragConstraint(0.5, 1), 5);
  ASSERT_EQ(line->GetFrameAt(0, 0.5, 1, x, y, z), 1);
  // Direction (0, 3, 4): x along it, y the axis of its smallest part (x), z = x * y.
  const double wantX[3] = {0, 0.6, 0.8}, wantY[3] = {1, 0, 0}, wantZ[3] = {0, 0.8, -0.6};
  EXPECT_LT(Dist(x, wantX), 1e-12);
  EXPECT_LT(Dist(y, wantY), 1e-12);
  EXPECT_LT(Dist(z, wantZ), 1e-12);
  line->ownerRole = 0;
}

// A closed curve under the model's root from its control points (cubic, local frame
// the identity).
CBezier* AddClosedBezier(CGModel* model, const double (*p)[3], int n) {
  auto* curve = static_cast<CBezier*>(CreateByTag(kTagBezier));
  curve->Attach(model->objectRoot, kAttachLast);
  ReleaseCurveData(curve->curveData);
  curve->curveData = MemNewHandle(CurveDataSize(n, 3));
  const CurveData rec(MemHandleDref(curve->curveData));
  rec.SetDegree(3);
  rec.SetDimension(3);
  rec.SetCount(n);
  for (int i = 0; i < n; ++i) std::memcpy(rec.Point(i), p[i], sizeof p[i]);
  return curve;
}

// The usual four-arc circle of radius 1 (handle length 0.5523), starting at (1, 0).
constexpr double kStartCircleK = 0.5523;
const double kStartCircle[13][3] = {
    {1, 0, 0},  {1, kStartCircleK, 0},   {kStartCircleK, 1, 0},   {0, 1, 0},
    {-kStartCircleK, 1, 0},  {-1, kStartCircleK, 0},  {-1, 0, 0},  {-1, -kStartCircleK, 0},
    {-kStartCircleK, -1, 0}, {0, -1, 0}, {kStartCircleK, -1, 0}, {1, -kStartCircleK, 0}, {1, 0, 0}};

// The circle by Bernstein sums over its four segments.
void StartCircleAt(double t, double* out) {
  t -= std::floor(t);
  const int i = std::min(static_cast<int>(t * 4), 3);
  const double u = t * 4 - i;
  const double b[4] = {(1 - u) * (1 - u) * (1 - u), 3 * u * (1 - u) * (1 - u), 3 * u * u * (1 - u), u * u * u};
  for (int c = 0; c < 3; ++c) {
    out[c] = 0;
    for (int j = 0; j < 4; ++j) out[c] += b[j] * kStartCircle[3 * i + j][c];
  }
}

TEST_F(BezierOpsTest, AppendJoinsAnotherCurveInThisCurvesFrameAtTheMidpointOfTheEnds) {
  // The arch moved by (1, 0, 0); the other curve starts 0.02 beyond the arch's end in
  // the world and lies in a frame of its own.
  arch->localMatrix[12] = 1.0;
  auto* other = static_cast<CBezier*>(CreateByTag(kTagBezier));
  ASSERT_NE(other, nullptr);
  other->Attach(model->objectRoot, kAttachLast);
  const double q[4][3] = {{-1, -1, 0}, {-1, -2, 0}, {0, -2, 0}, {1, -2, 0}};
  for (int i = 0; i < 4; ++i) other->SetIndexedPoint(q[i], i);
  other->localMatrix[12] = 4.02;

  EXPECT_DOUBLE_EQ(arch->Append(other), 2.0 / 3.0);
  ASSERT_EQ(arch->PointCount(), 10);
  double got[3];
  arch->PointAt(2.0 / 3.0, got);
  const double junction[3] = {3.01, -1, 0};
  EXPECT_LT(Dist(got, junction), 1e-12);
  arch->PointAt(1.0, got);
  const double end[3] = {5.02, -2, 0};
  EXPECT_LT(Dist(got, end), 1e-12);
  // The appended handle sits in the arch's own coordinates.
  arch->GetIndexedPoint(got, 7);
  const double handle[3] = {2.02, -2, 0};
  EXPECT_LT(Dist(got, handle), 1e-12);
  arch->PointAt(1.0 / 6.0, got);
  double want[3];
  ArchAt(0.25, want);
  want[0] += 1.0;
  EXPECT_LT(Dist(got, want), 1e-12);
  // The tangents continue: no corner at the junction; the other curve is untouched.
  {
    CurveDataLock lock(arch->curveData);
    EXPECT_EQ(lock->CornerCount(), 0);
  }
  other->GetIndexedPoint(got, 0);
  EXPECT_LT(Dist(got, q[0]), 1e-15);

  EXPECT_EQ(arch->Append(nullptr), 0.0);
  EXPECT_EQ(arch->Append(arch), 0.0);
  EXPECT_EQ(arch->PointCount(), 10);
}

TEST_F(BezierOpsTest, ANewStartOfAClosedCurveKeepsItsShape) {
  struct Case {
    double t;
    double newAt[5][2];  // new parameter, old parameter
  };
  const Case cases[] = {
      // Inside segment 1: five segments, the first and last are the halves of it.
      {0.375, {{0, 0.375}, {0.1, 0.4375}, {0.2, 0.5}, {0.6, 1.0}, {0.9, 0.3125}}},
      // On a joint: the four arcs taken from the next one on.
      {0.5, {{0, 0.5}, {0.125, 0.625}, {0.25, 0.75}, {0.5, 1.0}, {1.0, 0.5}}},
  };
  for (const Case& c : cases) {
    CBezier* circle = AddClosedBezier(model, kStartCircle, 13);
    circle->curveFlags |= kCurveSmoothClosed;
    ASSERT_EQ(circle->SetStartParam(c.t), 1) << c.t;
    for (const auto& pair : c.newAt) {
      double got[3], want[3];
      circle->PointAt(pair[0], got);
      StartCircleAt(pair[1], want);
      EXPECT_LT(Dist(got, want), 1e-12) << c.t << " at " << pair[0];
    }
    EXPECT_EQ(circle->IsClosed(), 1);
    EXPECT_NE(circle->curveFlags & kCurveSmoothClosed, 0) << "the closure stays smooth";
    CurveDataLock lock(circle->curveData);
    EXPECT_EQ(lock->CornerCount(), 0) << c.t;
  }
}

TEST_F(BezierOpsTest, ANewStartOfATriangleKeepsItsCorners) {
  // Three straight sides, handles at thirds.
  const double v[4][3] = {{0, 0, 0}, {3, 0, 0}, {0, 3, 0}, {0, 0, 0}};
  double p[10][3];
  for (int s = 0; s < 3; ++s)
    for (int j = 0; j < 3; ++j)
      for (int c = 0; c < 3; ++c) p[3 * s + j][c] = v[s][c] + (v[s + 1][c] - v[s][c]) * j / 3.0;
  std::memcpy(p[9], v[3], sizeof v[3]);
  CBezier* triangle = AddClosedBezier(model, p, 10);
  ASSERT_EQ(triangle->SetStartParam(0.5), 1);
  double got[3];
  triangle->PointAt(0.0, got);
  const double start[3] = {1.5, 1.5, 0};
  EXPECT_LT(Dist(got, start), 1e-12);
  triangle->PointAt(1.0, got);
  EXPECT_LT(Dist(got, start), 1e-12);
  EXPECT_EQ(triangle->curveFlags & kCurveSmoothClosed, 0);
  CurveDataLock lock(triangle->curveData);
  EXPECT_EQ(lock->Count(), 13);
  EXPECT_EQ(lock->CornerCount(), 3) << "the three vertices, now inside the curve";
}

TEST_F(BezierOpsTest, ANewStartNeedsAClosedCurveAndAParameterOnIt) {
  EXPECT_EQ(arch->SetStartParam(0.5), 0) << "an open curve";
  CBezier* circle = AddClosedBezier(model, kStartCircle, 13);
  for (const double bad : {-0.1, 1.5, std::nan(""), HUGE_VAL}) EXPECT_EQ(circle->SetStartParam(bad), 0) << bad;
  ASSERT_EQ(circle->SetStartParam(0.0), 1);
  EXPECT_EQ(circle->PointCount(), 13);
  double got[3], want[3];
  circle->PointAt(0.25, got);
  StartCircleAt(0.25, want);
  EXPECT_LT(Dist(got, want), 1e-15);
  // 1 runs the curve the other way round.
  ASSERT_EQ(circle->SetStartParam(1.0), 1);
  circle->PointAt(0.25, got);
  StartCircleAt(0.75, want);
  EXPECT_LT(Dist(got, want), 1e-12);
}

}  // namespace
