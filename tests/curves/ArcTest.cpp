// Arcs, circles and ellipses: evaluation, the queries, the geometry operations, the
// handles and attributes, output to drivers, the cubic arc builder, the words and
// the documents that hold them. Expected values are worked out by hand from the
// circle x = r cos a, y = r sin a and the ellipse x = a cos t, y = b sin t.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "core/DriverTable.h"
#include "core/Journal.h"
#include "curves/CArc.h"
#include "curves/CLine.h"
#include "curves/CurveData.h"
#include "curves/CurveWords.h"
#include "interchange/DriverTables.h"
#include "model/editing/CWorkPlane.h"
#include "model/objects/Layers.h"
#include "model/words/ToolWordList.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "script/Compiler.h"
#include "script/Intrprt.h"
#include "script/Registration.h"
#include "tests/curves/CurveDocumentTest.h"
#include "tests/interchange/RecordingDriver.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTol = 1e-9;

struct V3 {
  double x, y, z;
};

// Reads three doubles from p, so a caller can pass box + 3 to check the upper corner of a
// six-number box.
void ExpectNear3(const double* p, V3 want, double tol = kTol, const std::string& what = "") {
  EXPECT_NEAR(p[0], want.x, tol) << what;
  EXPECT_NEAR(p[1], want.y, tol) << what;
  EXPECT_NEAR(p[2], want.z, tol) << what;
}

// Looks at direct children only and keeps their list order. Tests that index the result rely on
// new objects standing at the front.
template <class T>
std::vector<T*> ChildrenOf(const CGObj* root) {
  std::vector<T*> out;
  for (TNode* n = root->firstChild; IsNodeLink(n); n = n->next)
    if (auto* o = dynamic_cast<T*>(n)) out.push_back(o);
  return out;
}

// Brings up the work planes and the arc module on top of the document fixture and takes them down
// in the opposite order. Arcs that belong to no model are kept in a list of their own, because
// deleting the documents would not reach them.
class ArcTest : public CurveDocumentTest {
 protected:
  void SetUp() override {
    CurveDocumentTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so it has to be looked
    // for here before anything is started on top of it.
    if (HasFatalFailure()) return;
    StartWorkPlanes();
    StartArcModule();
  }
  void TearDown() override {
    // Free arcs go while the arc module is still running, before the documents and before either
    // module is shut down.
    for (CArc* a : loose) a->Delete();
    loose.clear();
    DeleteDocuments();
    QuitArcModule();
    QuitWorkPlanes();
    CurveDocumentTest::TearDown();
  }

  // A free arc (no model) of radius r about the origin in the x-y plane.
  CArc* Arc(double start, double sweep, double ra = 1.0, double rb = 1.0, int32_t flags = 0) {
    auto* arc = CObject::New<CArc>();
    // The setters come after InitArc, so their values are the ones that remain. Flags are added to
    // those already present, not put in their place.
    arc->InitArc(nullptr);
    arc->SetRadiusA(ra);
    arc->SetRadiusB(rb);
    arc->SetStartAngle(start);
    arc->SetSweep(sweep);
    arc->curveFlags |= flags;
    loose.push_back(arc);
    return arc;
  }

  // Runs a script with the curve and arc words bound; answers the script error code.
  static int32_t RunWords(const std::string& text) {
    InstallCurveWords();
    StartArcModule();
    SetScriptRegistrar(kRegistrarTools, &RegisterAppExternals);
    EXPECT_TRUE(StartInterpreter());
    EXPECT_NE(IntrprtSpaceNew(4000), 0);
    IntrprtSpaceSelect(1);
    RunScriptText(text.c_str(), static_cast<int32_t>(text.size()));
    // The error has to be read before IntrprtRelease ends the interpreter. With no error pending
    // the answer is 0, which callers take as a clean run.
    const int32_t code = IntrprtErrorPending() ? IntrprtErrorCode() : 0;
    IntrprtRelease();
    SetScriptRegistrar(kRegistrarTools, nullptr);
    RemoveCurveWords();
    return code;
  }

  // Arcs to delete in TearDown. A test that receives a new arc from a split, trim or offset must
  // add it here as well.
  std::vector<CArc*> loose;
};

// ---- Class and evaluation ------------------------------------------------------------------

TEST_F(ArcTest, ANewArcIsTheUnitCircleAndFollowsItsSetters) {
  CArc* arc = Arc(0, 2 * kPi);
  double p[3];
  // The parameter runs from 0 to 1 over the sweep, so the angle is start + t * sweep: 0.25 of a
  // full turn is a quarter turn, at (0, 1, 0).
  arc->PointAt(0.0, p);
  ExpectNear3(p, {1, 0, 0});
  arc->PointAt(0.25, p);
  ExpectNear3(p, {0, 1, 0});
  EXPECT_EQ(arc->IsClosed(), 1);
  // The first derivative has length 1 here, not the 2 pi that differentiating by t over a full
  // turn would give. The second derivative is expected to be exactly zero, although the arc is
  // curved.
  arc->DerivativeAt(0.0, 1, 0, p);
  ExpectNear3(p, {0, 1, 0});
  arc->DerivativeAt(0.3, 2, 0, p);
  ExpectNear3(p, {0, 0, 0}, 0.0);
  arc->SetStartAngle(kPi / 2);
  arc->PointAt(0.0, p);
  ExpectNear3(p, {0, 1, 0});
  // A radius of 0 is ignored and the old one stays. Setting radius A to 2 also stretches the x
  // vector, which carries the radius as its length and does not turn with the start angle.
  arc->SetRadius(0.0);
  EXPECT_EQ(arc->geom.radiusA, 1.0);
  arc->SetRadiusA(2.0);
  ExpectNear3(arc->geom.x, {2, 0, 0});
  EXPECT_EQ(arc->geom.radiusA, 2.0);
  // Every point lies at the radius from the centre, its tangent across the radius.
  CArc* circle = Arc(0.3, 2 * kPi, 3.0, 3.0);
  for (double t = 0.0; t <= 1.0; t += 0.05) {
    double q[3], d[3];
    circle->PointAt(t, q);
    circle->DerivativeAt(t, 1, 0, d);
    EXPECT_NEAR(std::hypot(q[0], q[1]), 3.0, kTol) << t;
    EXPECT_NEAR(q[0] * d[0] + q[1] * d[1], 0.0, 1e-8) << t;
  }
  // An arc has no control points to deform or insert. Both calls post an error in the tools class,
  // which is cleared each time so that it cannot be mistaken for a later one, and the index is
  // overwritten with -1.
  arc->ApplyDeformation();
  EXPECT_EQ(ErrGet(kErrTools), kSevError);
  ResetErrorHandler(kErrTools);
  int32_t index = 7;
  EXPECT_EQ(arc->InsertControlPoint(0.5, &index), 0);
  EXPECT_EQ(index, -1);
  ResetErrorHandler(kErrTools);
}

// ---- Queries ------------------------------------------------------------------------------

TEST_F(ArcTest, ClosestPointsOnCirclesArcsAndEllipses) {
  struct Case {
    const char* what;
    double start, sweep, ra, rb;
    V3 from, want;
    double distance, t;
  };
  const Case cases[] = {
      {"outside a circle", 0, 2 * kPi, 1, 1, {2, 0, 0}, {1, 0, 0}, 1, 1},
      {"the centre", 0, 2 * kPi, 1, 1, {0, 0, 0}, {1, 0, 0}, 1, 1},
      {"beyond the end", 0, kPi / 2, 1, 1, {-1, -0.1, 0}, {0, 1, 0}, std::hypot(1, 1.1), 1},
      {"nearer the start in space", 0, kPi / 2, 1, 1, {-0.1, -1, 0}, {0, 1, 0}, std::hypot(0.1, 2), 1},
      {"above an ellipse", 0, 2 * kPi, 2, 1, {0, 3, 0}, {0, 1, 0}, 2, 0.25},
      {"beside an ellipse", 0, 2 * kPi, 2, 1, {3, 0, 0}, {2, 0, 0}, 1, 1},
  };
  // On a full turn the seam is answered as 1, not 0, and the centre, equally far from every point,
  // gets the seam too. A point whose angle lies past a quarter arc is held to the arc's end:
  // (-0.1, -1) is about 1.49 from the start and 2.00 from the end, and the end is still expected.
  for (const Case& c : cases) {
    CArc* arc = Arc(c.start, c.sweep, c.ra, c.rb);
    const double p[3] = {c.from.x, c.from.y, c.from.z};
    double q[3], t = -5;
    EXPECT_NEAR(arc->ClosestPoint(p, q, &t), c.distance, 1e-7) << c.what;
    ExpectNear3(q, c.want, 1e-7, c.what);
    EXPECT_NEAR(t, c.t, 1e-7) << c.what;
  }
}

TEST_F(ArcTest, TangentsCrossingsAndFeetPickTheCandidateNearestTheHint) {
  CArc* circle = Arc(0, 2 * kPi);
  const double outside[3] = {2, 0, 0};
  // The hint goes in as the parameter to stay near and comes back as the parameter found. From
  // distance 2 on a unit circle the touching points are at acos(1/2) = 60 degrees either way, so
  // the candidates are 1/6 and 5/6 of a turn, and 0.1 selects the first.
  double hint = 0.1, q[3];
  ASSERT_EQ(circle->TangentFromPoint(&hint, outside, q), 1);
  EXPECT_NEAR(hint, 1.0 / 6, kTol);
  ExpectNear3(q, {0.5, std::sqrt(3.0) / 2, 0});
  // The tangent touches where the radius is perpendicular to the line from the point.
  EXPECT_NEAR((outside[0] - q[0]) * q[0] + (outside[1] - q[1]) * q[1], 0.0, kTol);
  hint = 0.9;
  ASSERT_EQ(circle->TangentFromPoint(&hint, outside, q), 1);
  EXPECT_NEAR(hint, 5.0 / 6, kTol);
  const double inside[3] = {0.5, 0, 0}, above[3] = {2, 0, 1};
  // From inside the circle no tangent exists, and a point off the arc's plane is refused even
  // though it lies outside the radius.
  EXPECT_EQ(circle->TangentFromPoint(&hint, inside, q), 0);
  EXPECT_EQ(circle->TangentFromPoint(&hint, above, q), 0);

  const double dir[3] = {1, 0, 0}, origin[3] = {0, 0, 0};
  // The line along x crosses the circle at half a turn and at the seam. 0.4 is nearer to 0.5,
  // while 0.9 leads to the seam, reported as 1.
  hint = 0.4;
  ASSERT_EQ(circle->IntersectLine(&hint, dir, origin, q), 1);
  ExpectNear3(q, {-1, 0, 0});
  EXPECT_NEAR(hint, 0.5, kTol);
  hint = 0.9;
  ASSERT_EQ(circle->IntersectLine(&hint, dir, origin, q), 1);
  ExpectNear3(q, {1, 0, 0});
  EXPECT_NEAR(hint, 1.0, kTol);
  const double away[3] = {0, 5, 0};
  EXPECT_EQ(circle->IntersectLine(&hint, dir, away, q), 0) << "a line that misses";

  CArc* half = Arc(0, kPi);
  hint = 0.0;
  ASSERT_EQ(half->PerpendicularFoot(&hint, outside, q), 1);
  ExpectNear3(q, {-1, 0, 0});
  EXPECT_NEAR(hint, 1.0, kTol);
  EXPECT_EQ(half->PerpendicularFoot(&hint, above, q), 0);
  // The foot on an ellipse: the line from the point meets the curve at right angles.
  CArc* ellipse = Arc(0, 2 * kPi, 2, 1);
  const double p[3] = {1, 2, 0};
  hint = 0.2;
  ASSERT_EQ(ellipse->PerpendicularFoot(&hint, p, q), 1);
  double d[3];
  // The hint now holds the parameter of the foot, so the tangent is taken at the point just found.
  // The next two checks are independent: the foot lies on x * x / 4 + y * y = 1, and the line to
  // it is perpendicular to the tangent.
  ellipse->DerivativeAt(hint, 1, 0, d);
  EXPECT_NEAR(q[0] * q[0] / 4 + q[1] * q[1], 1.0, 1e-9);
  EXPECT_NEAR((p[0] - q[0]) * d[0] + (p[1] - q[1]) * d[1], 0.0, 1e-5);
}

// ---- Geometry -----------------------------------------------------------------------------

TEST_F(ArcTest, BoundsReversalSplitsAndStartParameters) {
  double box[6];
  CArc* circle = Arc(0, 2 * kPi, 1, 1, kArcCircleBit);
  // The box holds the lowest x, y, z first and the highest three after them.
  circle->SubArcBounds(0, 1, box);
  ExpectNear3(box, {-1, -1, 0});
  ExpectNear3(box + 3, {1, 1, 0});
  CArc* quarter = Arc(0, kPi / 2);
  // The comparison is by bytes, so an arc altered during the query and put back only to within
  // rounding would fail.
  const ArcGeometry kept = quarter->geom;
  quarter->SubArcBounds(0.5, 0.5, box);
  EXPECT_EQ(std::memcmp(&kept, &quarter->geom, sizeof kept), 0) << "the arc is left exactly as it was";
  quarter->open = 1;
  quarter->SubArcBounds(0, 1, box);
  ExpectNear3(box, {0, 0, 0});
  ExpectNear3(box + 3, {1, 1, 0});

  CArc* arc = Arc(1.0, 2.0, 2, 2);
  double a[3], b[3];
  arc->PointAt(0.3, a);
  // Reversing maps t to 1 - t, so the point at 0.3 is found again at 0.7.
  arc->Reverse();
  arc->PointAt(0.7, b);
  ExpectNear3(b, {a[0], a[1], a[2]});
  arc->Reverse();
  // Two reversals may leave the start whole turns away from 1.0, hence the remainder.
  EXPECT_NEAR(std::fmod(arc->geom.start, 2 * kPi), 1.0, kTol);
  ExpectNear3(arc->geom.x, {2, 0, 0});

  // A cut at either end would leave an empty piece, so nothing is split and no arc is returned.
  EXPECT_EQ(circle->SplitAt(0.0), nullptr);
  EXPECT_EQ(circle->SplitAt(1.0), nullptr);
  // The arc itself keeps the part before the cut and the new arc takes the rest: a quarter turn,
  // then 1.5 pi starting at pi / 2. Neither is a full circle any longer, so both must lose the
  // circle flag.
  auto* rest = static_cast<CArc*>(circle->SplitAt(0.25));
  ASSERT_NE(rest, nullptr);
  loose.push_back(rest);
  EXPECT_NEAR(circle->geom.sweep, kPi / 2, kTol);
  EXPECT_NEAR(rest->geom.sweep, 1.5 * kPi, kTol);
  EXPECT_NEAR(rest->geom.start, kPi / 2, kTol);
  EXPECT_EQ(circle->curveFlags & kArcCircleBit, 0);
  EXPECT_EQ(rest->curveFlags & kArcCircleBit, 0);

  CArc* full = Arc(0, 2 * kPi, 1, 1, kArcCircleBit);
  // A full circle can begin anywhere without changing shape. The stored sine of the start angle
  // has to follow the angle, here sin(pi / 2) = 1. The ellipse refuses the same request.
  EXPECT_EQ(full->SetStartParam(0.25), 1);
  EXPECT_NEAR(full->geom.start, kPi / 2, kTol);
  EXPECT_NEAR(full->geom.startSin, 1.0, kTol);
  CArc* ellipse = Arc(0, 2 * kPi, 2, 1, kArcCircleBit | kArcEllipseBit);
  EXPECT_EQ(ellipse->SetStartParam(0.25), 0);
}

// The third argument picks a spot on the arc: if it lies between the first two, that range is
// removed, otherwise the range is all that is kept. The two limits may come in either order.
TEST_F(ArcTest, TrimsKeepOrRemoveTheRangeAndAppendJoinsSweeps) {
  CArc* keep = Arc(0, kPi);
  EXPECT_EQ(keep->TrimBetween(0.5, 0.2, 0.9), nullptr);
  EXPECT_NEAR(keep->geom.start, 0.2 * kPi, kTol);
  EXPECT_NEAR(keep->geom.sweep, 0.3 * kPi, kTol);

  CArc* cut = Arc(0, kPi);
  // 0.3 lies inside 0.2 to 0.5, so the middle goes and two pieces remain. The returned arc is the
  // one before the gap, and the original becomes the one after it.
  auto* first = static_cast<CArc*>(cut->TrimBetween(0.2, 0.5, 0.3));
  ASSERT_NE(first, nullptr);
  loose.push_back(first);
  EXPECT_NEAR(first->geom.start, 0.0, kTol);
  EXPECT_NEAR(first->geom.sweep, 0.2 * kPi, kTol);
  EXPECT_NEAR(cut->geom.start, 0.5 * kPi, kTol);
  EXPECT_NEAR(cut->geom.sweep, 0.5 * kPi, kTol);

  CArc* wraps = Arc(5.0, 2.0);
  // 0.0 lies outside the range, so 0.25 to 0.75 is kept: the sweep of 2 shrinks to 1 and the start
  // moves from 5 to 5.5.
  EXPECT_EQ(wraps->TrimBetween(0.25, 0.75, 0.0), nullptr);
  EXPECT_NEAR(wraps->geom.sweep, 1.0, kTol);
  EXPECT_NEAR(wraps->geom.start, std::fmod(5.5, 2 * kPi), kTol);
  EXPECT_EQ(wraps->TrimBetween(-0.1, 0.5, 0.2), nullptr);
  EXPECT_NEAR(wraps->geom.sweep, 1.0, kTol) << "a parameter outside changes nothing";

  CArc* half = Arc(0, kPi);
  CArc* other = Arc(kPi, kPi);
  // Append answers the parameter of the joint in the lengthened arc: pi out of a total of 2 pi is
  // 0.5.
  EXPECT_DOUBLE_EQ(half->Append(other), 0.5);
  EXPECT_EQ(half->IsClosed(), 1);
  CArc* big = Arc(0, 1.5 * kPi);
  CArc* big2 = Arc(0, 1.5 * kPi);
  // Three quarters twice would be 3 pi. The sweep stops at one full turn.
  big->Append(big2);
  EXPECT_DOUBLE_EQ(big->geom.sweep, 2 * kPi);
  auto* line = CObject::New<CLine>();
  line->InitLine(nullptr, nullptr, nullptr);
  // A curve that is not an arc cannot be joined and gives 0.
  EXPECT_EQ(big->Append(line), 0.0);
  line->Delete();
}

// For the fine cases pi / 0.14154 is about 22.2, which makes 23 calls, and turning clockwise must
// not change that. A tolerance of 0, or one above the radius, gives the formula no usable angle,
// and five calls are expected instead.
TEST_F(ArcTest, FlatteningCountsPiecesFromTheSizeOfTheSweep) {
  struct Case {
    const char* what;
    double sweep, tolerance;
    int32_t calls;
  };
  // acos((r - tol) / r) per piece: tolerance 0.01 on radius 1 gives 0.14154 radians.
  const Case cases[] = {
      {"tolerance 0", 2 * kPi, 0.0, 5},
      {"tolerance above the radius", 2 * kPi, 2.0, 5},
      {"half turn, fine", kPi, 0.01, static_cast<int32_t>(kPi / std::acos(0.99)) + 1},
      {"clockwise half turn, fine", -kPi, 0.01, static_cast<int32_t>(kPi / std::acos(0.99)) + 1},
  };
  for (const Case& c : cases) {
    CArc* arc = Arc(0, c.sweep);
    std::vector<std::pair<V3, double>> got;
    // The callback is a plain function that can capture nothing, so the vector travels through the
    // user pointer. Each call delivers a point with its parameter, and the last parameter has to
    // be exactly 1.
    arc->Flatten(
        c.tolerance,
        [](const double* p, const double* t, void* user) {
          static_cast<std::vector<std::pair<V3, double>>*>(user)->push_back({{p[0], p[1], p[2]}, *t});
        },
        &got);
    ASSERT_EQ(static_cast<int32_t>(got.size()), c.calls) << c.what;
    EXPECT_EQ(got.back().second, 1.0) << c.what;
    for (const auto& [p, t] : got) {
      EXPECT_NEAR(std::hypot(p.x, p.y), 1.0, kTol) << c.what;
      double q[3];
      arc->PointAt(t, q);
      ExpectNear3(q, p, 1e-9, c.what);
    }
  }
}

// Curve data of an arc runs the arc's own way, ends exactly on its ends, and keeps
// within the octant quadratics' bound of the true circle: their middle lies at
// (cos(pi/8) + 1/cos(pi/8))/2 = 1.00315 of the radius.
TEST_F(ArcTest, CurveDataFollowsTheArcEitherWayRound) {
  for (double sweep : {kPi / 2, 1.5 * kPi, -kPi / 2, -1.2 * kPi, 2 * kPi}) {
    CArc* arc = Arc(0.4, sweep, 2, 2);
    const MemHandle h = arc->ToBezierData();
    ASSERT_NE(h, 0u);
    {
      CurveDataLock lock(h);
      // The lock lives in an inner block so that the handle is unlocked again before it is
      // released below.
      const int32_t n = lock->Count();
      ASSERT_EQ(lock->Degree(), 3);
      double a[3], b[3], mid[3];
      arc->PointAt(0.0, a);
      arc->PointAt(1.0, b);
      ExpectNear3(lock->Point(0), {a[0], a[1], a[2]}, 1e-12);
      ExpectNear3(lock->Point(n - 1), {b[0], b[1], b[2]}, 1e-12);
      // Going along the data the angle moves the way the sweep turns.
      const double* second = lock->Point(3);
      // Point 3 ends the first cubic. Taking the sine of the turn removes any whole turn that
      // atan2 adds or drops, and multiplying by the sweep gives a positive number only when both
      // have the same sign.
      const double turn = std::atan2(second[1], second[0]) - 0.4;
      EXPECT_GT(std::sin(turn) * sweep, 0.0) << sweep;
      for (int32_t s = 0; s < lock->Segments(); ++s) {
        const double* p = lock->SegmentPoints(s);
        for (double u = 0; u <= 1.0; u += 0.125) {
          const double w0 = (1 - u) * (1 - u) * (1 - u), w1 = 3 * u * (1 - u) * (1 - u), w2 = 3 * u * u * (1 - u),
                       w3 = u * u * u;
          // The weights are those of a cubic Bezier at u. Steps of 0.125 are exact in binary, so u
          // reaches 1 and the end of each segment is checked too. At radius 2 the octant middle
          // lies at 2.0063, just inside the allowed 2.0064.
          for (int k = 0; k < 3; ++k) mid[k] = w0 * p[k] + w1 * p[3 + k] + w2 * p[6 + k] + w3 * p[9 + k];
          EXPECT_NEAR(std::hypot(mid[0], mid[1]), 2.0, 2.0 * 0.0032) << sweep << " " << s << " " << u;
        }
      }
    }
    ReleaseCurveData(h);
  }
}

// The copy takes its radius from the point's distance within the plane and its height from the
// distance off the plane. (0, 3, 0) gives radius 3 about the same centre, while (2, 0, 1) keeps
// radius 2 and lifts the centre to z = 1.
TEST_F(ArcTest, OffsetCopiesPassThroughThePoint) {
  CArc* circle = Arc(0, 2 * kPi, 2, 2);
  const double p[3] = {0, 3, 0};
  auto* copy = static_cast<CArc*>(circle->OffsetThroughPoint(p));
  ASSERT_NE(copy, nullptr);
  loose.push_back(copy);
  EXPECT_NEAR(copy->geom.radiusA, 3.0, kTol);
  ExpectNear3(copy->geom.centre, {0, 0, 0});
  const double up[3] = {2, 0, 1};
  auto* lifted = static_cast<CArc*>(circle->OffsetThroughPoint(up));
  ASSERT_NE(lifted, nullptr);
  loose.push_back(lifted);
  ExpectNear3(lifted->geom.centre, {0, 0, 1});
  EXPECT_NEAR(lifted->geom.radiusA, 2.0, kTol);
}

// ---- Handles and attributes ---------------------------------------------------------------

TEST_F(ArcTest, HandlesReshapeEachKind) {
  CArc* circle = Arc(0, 2 * kPi, 1, 1, kArcCircleBit);
  const double top[3] = {0, 2, 0};
  const int32_t start[2] = {kHandlePoint, 1}, end[2] = {kHandlePoint, 2}, corner[2] = {kHandlePoint, 3};
  // Dragging a circle's start handle sets the radius and turns the x vector towards the new point.
  // The start angle stays 0 and the sweep stays a full turn, so it remains a circle.
  circle->SetPoint(start, top);
  EXPECT_NEAR(circle->geom.radiusA, 2.0, kTol);
  ExpectNear3(circle->geom.x, {0, 2, 0});
  EXPECT_EQ(circle->geom.start, 0.0);
  EXPECT_EQ(circle->geom.sweep, 2 * kPi);
  EXPECT_NE(circle->curveFlags & kArcCircleBit, 0);

  const double diag[3] = {std::cos(kPi / 4), std::sin(kPi / 4), 0};
  CArc* arc = Arc(0, kPi / 2);
  // Moving one end of an arc leaves the other where it is. With the start taken to 45 degrees, 45
  // degrees remain and the x vector turns with it; moving the end instead shortens the sweep and
  // leaves the x vector alone.
  arc->SetPoint(start, diag);
  EXPECT_NEAR(arc->geom.sweep, kPi / 4, kTol);
  ExpectNear3(arc->geom.x, {diag[0], diag[1], 0});
  CArc* arc2 = Arc(0, kPi / 2);
  arc2->SetPoint(end, diag);
  EXPECT_NEAR(arc2->geom.sweep, kPi / 4, kTol);
  ExpectNear3(arc2->geom.x, {1, 0, 0});
  const double onStart[3] = {1, 0, 0};
  // An end dropped on the start means a full turn, not an empty arc.
  arc2->SetPoint(end, onStart);
  EXPECT_NEAR(arc2->geom.sweep, 2 * kPi, kTol);

  CArc* ellipse = Arc(0, 2 * kPi, 2, 1, kArcCircleBit | kArcEllipseBit);
  const double c1[3] = {-3, 0.5, 0}, c2[3] = {0, 1, 0};
  // The corner handle sets both radii at once, x from the centre for A and y for B, and the x
  // vector follows the side the corner is on. With x at 0 radius A is held at the smallest allowed
  // value, since a vector of no length would have no direction.
  ellipse->SetPoint(corner, c1);
  ExpectNear3(ellipse->geom.x, {-3, 0, 0});
  EXPECT_NEAR(ellipse->geom.radiusB, 0.5, kTol);
  ellipse->SetPoint(corner, c2);
  EXPECT_EQ(ellipse->geom.radiusA, kArcMinRadius);
  ExpectNear3(ellipse->geom.x, {kArcMinRadius, 0, 0}, 0.0);

  // The next handle by kind.
  struct Next {
    CArc* arc;
    int32_t from, to;
  };
  // Stepping depends on the kind of arc: a circle alternates between 0 and 1, an open arc goes
  // from 1 to 2 and then 0, and an ellipse goes from 0 to 3.
  for (const Next& n : {Next{circle, 1, 0}, Next{circle, 0, 1}, Next{arc, 2, 0}, Next{arc, 1, 2}, Next{ellipse, 0, 3}}) {
    const int32_t part[2] = {kHandlePoint, n.from};
    n.arc->SelectNextPoint(part);
    EXPECT_EQ(n.arc->currentHandle[1], n.to) << n.from;
  }
}

TEST_F(ArcTest, AttributesReadDegreesAndMoveHandles) {
  const int32_t sweepKey[2] = {15, kArcAttrSweep}, radiusKey[2] = {15, kArcAttrRadius},
                pointKey[2] = {15, kArcAttrPoint};
  CArc* arc = Arc(0, kPi / 3);
  // Attributes are in degrees while the geometry is in radians. 450 drops one full turn and leaves
  // 90. Both 360 and 0 mean a full turn, so the sweep cannot be set to nothing this way.
  double v = 450.0;
  EXPECT_EQ(arc->SetAttribute(sweepKey, &v, 0), 1);
  EXPECT_NEAR(arc->geom.sweep, kPi / 2, 1e-9);
  v = 360.0;
  arc->SetAttribute(sweepKey, &v, 0);
  EXPECT_NEAR(arc->geom.sweep, 2 * kPi, 1e-9);
  v = 0.0;
  arc->SetAttribute(sweepKey, &v, 0);
  EXPECT_NEAR(arc->geom.sweep, 2 * kPi, 1e-9);
  CArc* half = Arc(0, kPi);
  double got = 0;
  EXPECT_EQ(half->GetAttribute(sweepKey, &got, 0), 1);
  EXPECT_NEAR(got, 180.0, 1e-9);
  // The nines show that a failed read still clears all three numbers.
  double p[3] = {9, 9, 9};
  EXPECT_EQ(half->GetAttribute(pointKey, p, -1), 0);
  ExpectNear3(p, {0, 0, 0}, 0.0);
  v = 0.0;
  // Here a radius of 0 is raised to the minimum, whereas SetRadius(0.0) leaves the old radius as
  // it was.
  half->SetAttribute(radiusKey, &v, 0);
  EXPECT_EQ(half->geom.radiusA, kArcMinRadius);
  const double nan = std::nan("");
  // NaN fails every ordered comparison and could slip past a simple minimum check, so it has to be
  // refused outright.
  EXPECT_EQ(half->SetAttribute(radiusKey, &nan, 0), 0);
  EXPECT_EQ(half->geom.radiusA, kArcMinRadius);
  EXPECT_EQ(half->GetAttributeCode(kArcAttrPoint), 5);
  const int32_t enabledA[2] = {15, kArcAttrRadiusA};
  // Radius A is switched off on an arc whose radii are equal, while the sweep is available.
  EXPECT_EQ(half->IsAttributeEnabled(enabledA), 0);
  EXPECT_EQ(half->IsAttributeEnabled(sweepKey), 1);
}

// ---- Output to drivers -------------------------------------------------------------------

Box2 gBox{};
// The driver entries below are plain functions without captures, so what they receive has to be
// left in globals.
double gArcStart = 0, gArcSweep = 0;

TEST_F(ArcTest, OutputGoesAsEllipseArcOrCurveData) {
  CGModel* model = NewDocument();
  EnsureCurrentLayer(model);
  CArc* circle = Arc(0, 2 * kPi, 1, 1, kArcCircleBit);
  CArc* quarter = Arc(0, kPi / 2);
  CArc* ellipse = Arc(0, 2 * kPi, 2, 1, kArcCircleBit | kArcEllipseBit);
  // Installs the recording table anew for each run and then replaces two of its entries, so the
  // order matters. SetDrawStyle is what causes the output. The log is cut down to the kinds of
  // call by dropping everything after the first space.
  const auto run = [&](CArc* arc, int32_t flag) {
    recording::Install();
    DriverTable* t = CurrentDriverTable();
    t->Arc = [](const Box2* b, double s, double w) {
      gBox = *b;
      gArcStart = s;
      gArcSweep = w;
      recording::Log("Arc");
    };
    t->Ellipse = [](const Box2* b) {
      gBox = *b;
      recording::Log("Ellipse");
    };
    arc->SetDrawStyle(flag);
    std::vector<std::string> kinds;
    for (const std::string& s : recording::gLog)
      if (s == "Arc" || s == "Ellipse" || s.rfind("BezierCurve", 0) == 0) kinds.push_back(s.substr(0, s.find(' ')));
    return kinds;
  };
  // Only a full circle goes out as an ellipse call; the true ellipse is sent as curve data
  // although it lies square to the axes.
  EXPECT_EQ(run(circle, 0), std::vector<std::string>{"Ellipse"});
  EXPECT_EQ(gBox.right, 1.0);
  EXPECT_EQ(run(quarter, 0), std::vector<std::string>{"Arc"});
  // The quarter from 0 to 90 degrees is sent from its other end: start 90, sweep -90.
  EXPECT_NEAR(gArcStart, 90.0, kTol);
  EXPECT_NEAR(gArcSweep, -90.0, kTol);
  EXPECT_EQ(run(ellipse, 0), std::vector<std::string>{"BezierCurve"});
  // Oblique to every driver axis with the flag: curve data.
  double m[16];
  MatIdent(4, m);
  MatRotateX(0.5, m);
  MatRotateY(0.5, m);
  quarter->TransformGeometry(m);
  // The rotated quarter faces no driver axis. With the flag it becomes curve data, without it the
  // same arc still goes out as an arc call.
  EXPECT_EQ(run(quarter, 1), std::vector<std::string>{"BezierCurve"});
  EXPECT_EQ(run(quarter, 0), std::vector<std::string>{"Arc"});
  quarter->linkFlags |= kLinkInternal;
  EXPECT_TRUE(run(quarter, 0).empty()) << "a held arc sends nothing";
  quarter->linkFlags &= ~kLinkInternal;
  ResetDriverTables();
}

// ---- The cubic arc builder --------------------------------------------------------------------

TEST_F(ArcTest, TheArcBuilderMakesOneCubicPerQuarterTurn) {
  const double c[3] = {0, 0, 0}, n[3] = {0, 0, 1}, s[3] = {1, 0, 0};
  struct Case {
    double angle;
    int32_t points;
  };
  // Only whole quarter turns count, with at least one cubic: 0.99 pi holds one and gives 4 points,
  // pi holds two and gives 7. Each cubic adds three points to the first. An angle of 7.0 is more
  // than a full turn and stops at four cubics, 13 points.
  for (const Case& k : {Case{2 * kPi, 13}, Case{kPi / 2, 4}, Case{0.99 * kPi, 4}, Case{kPi, 7}, Case{7.0, 13}}) {
    const MemHandle h = MakeArcCurve(c, 1.0, n, s, k.angle, 0, 0);
    ASSERT_NE(h, 0u);
    CurveDataLock lock(h);
    EXPECT_EQ(lock->Count(), k.points) << k.angle;
    const double swept = std::min(k.angle, 2 * kPi);
    ExpectNear3(lock->Point(lock->Count() - 1), {std::cos(swept), std::sin(swept), 0}, 1e-12);
    // Every third point is a joint between cubics and has to lie on the circle. The handles
    // between them do not.
    for (int32_t i = 0; i < lock->Count(); i += 3) EXPECT_NEAR(std::hypot(lock->Point(i)[0], lock->Point(i)[1]), 1.0, 1e-12);
    MemHandleUnlock(h);
    MemHandleLock(h);
    ReleaseCurveData(h);
  }
  const MemHandle full = MakeArcCurve(c, 1.0, n, s, 2 * kPi, 0, 0);
  {
    CurveDataLock lock(full);
    ExpectNear3(lock->Point(0), {1, 0, 0}, 1e-12);
    // The usual handle length for a cubic over a quarter turn is 4/3 * tan(90 / 4 degrees), about
    // 0.5523 of the radius.
    ExpectNear3(lock->Point(1), {1, 4.0 / 3 * std::tan(kPi / 8), 0}, 1e-10);
    ExpectNear3(lock->Point(3), {0, 1, 0}, 1e-12);
    ExpectNear3(lock->Point(12), {1, 0, 0}, 1e-12);
  }
  // The start point's distance does not matter; a zero radius puts every point at the centre.
  const double far[3] = {2, 0, 5}, centre[3] = {1, 2, 3};
  // Given an existing handle, the builder rewrites that block and returns 0 instead of a new one.
  // Here 13 points shrink to 4. Only the direction of the start point within the plane counts, so
  // (2, 0, 5) with radius 3 starts at (3, 0, 0).
  const MemHandle again = MakeArcCurve(c, 3.0, n, far, kPi / 2, 0, full);
  EXPECT_EQ(again, 0u);
  {
    CurveDataLock lock(full);
    EXPECT_EQ(lock->Count(), 4);
    ExpectNear3(lock->Point(0), {3, 0, 0}, 1e-12);
    ExpectNear3(lock->Point(3), {0, 3, 0}, 1e-12);
  }
  MakeArcCurve(centre, 0.0, n, far, kPi, 0, full);
  {
    CurveDataLock lock(full);
    for (int32_t i = 0; i < lock->Count(); ++i) ExpectNear3(lock->Point(i), {1, 2, 3}, 0.0);
  }
  ReleaseCurveData(full);
}

// ---- Words and documents ----------------------------------------------------------------------

TEST_F(ArcTest, TheWordsMakeCirclesArcsEllipsesAndTangentArcs) {
  CGModel* model = NewDocument();
  // The script checks answers itself: a wrong angle or normal skips the word that makes the arc,
  // and the count below comes up short. With a normal of zero, DrawCtrArc fills in (0, 0, 1) and
  // answers a quarter turn; about -z the same three points give three quarters. MakeTanArc turns
  // the normal over when the end lies on the other side.
  EXPECT_EQ(RunWords(
      "real c[3]; real p[3]; real q[3]; real n[3]; real s; void test() { "
      "n[2] = 1.0; p[0] = 2.0; MakeCtrCircle(c, p, n); "
      "p[0] = 1.0; q[1] = 1.0; n[2] = 0.0; s = DrawCtrArc(c, p, q, n); "
      "if (s > 1.5707) { if (s < 1.5708) { if (n[2] == 1.0) { MakeCtrArc(c, p, q, n); } } } "
      "n[2] = -1.0; s = DrawCtrArc(c, p, q, n); if (s > 4.712) { if (s < 4.713) { MakeCtrArc(c, p, q, n); } } "
      "q[0] = 1.0; q[1] = 1.0; n[2] = 1.0; MakeTanArc(c, p, q, n); "
      "q[1] = -1.0; MakeTanArc(c, p, q, n); if (n[2] == -1.0) { DrawArcObj(); } "
      "p[0] = -3.0; p[1] = 2.0; n[2] = 1.0; q[0] = 1.0; q[1] = 0.0; MakeCtrEllipse(c, p, n, q); "
      "MakeCtrCircle(c, c, n); } test();"), 0);
  const auto arcs = ChildrenOf<CArc>(model->objectRoot);
  // The six indexed reads below need all six arcs, so a wrong count has to end the test here.
  ASSERT_EQ(arcs.size(), 6u) << "the circle on its centre makes nothing";
  // Newest first.
  CArc* ellipse = arcs[0];
  CArc* tanDown = arcs[1];
  CArc* tanUp = arcs[2];
  CArc* threeQuarter = arcs[3];
  CArc* quarter = arcs[4];
  CArc* circle = arcs[5];
  double p[3];
  circle->PointAt(0.0, p);
  ExpectNear3(p, {2, 0, 0});
  EXPECT_NEAR(circle->geom.radiusA, 2.0, kTol);
  EXPECT_NE(circle->curveFlags & kArcCircleBit, 0);
  EXPECT_NEAR(quarter->geom.sweep, kPi / 2, kTol);
  quarter->PointAt(1.0, p);
  ExpectNear3(p, {0, 1, 0});
  EXPECT_NEAR(threeQuarter->geom.sweep, 1.5 * kPi, kTol);
  // About -z it runs clockwise from (1, 0, 0) round to the end direction (0, 1, 0).
  threeQuarter->PointAt(0.5, p);
  // Half of the three quarters is 135 degrees clockwise from +x, which puts both coordinates at
  // -0.7071.
  ExpectNear3(p, {-std::sqrt(0.5), -std::sqrt(0.5), 0}, 1e-9);
  threeQuarter->PointAt(1.0, p);
  ExpectNear3(p, {0, 1, 0}, 1e-9);
  // Tangent arcs leave along +x: centre (0, 1, 0), then (0, -1, 0) with the normal turned.
  tanUp->PointAt(1.0, p);
  ExpectNear3(p, {1, 1, 0});
  tanUp->PointAt(0.5, p);
  // 45 degrees along the circle about (0, 1, 0) is (0.7071, 0.2929). The downward arc mirrors it
  // in y.
  ExpectNear3(p, {std::sqrt(0.5), 1 - std::sqrt(0.5), 0}, 1e-9);
  tanDown->PointAt(0.5, p);
  ExpectNear3(p, {std::sqrt(0.5), std::sqrt(0.5) - 1, 0}, 1e-9);
  EXPECT_NEAR(tanDown->geom.sweep, kPi / 2, kTol);
  // The corner (-3, 2, 0) is measured along the given axis (1, 0, 0) and across it, which gives
  // radii 3 and 2.
  EXPECT_NEAR(ellipse->geom.radiusA, 3.0, kTol);
  EXPECT_NEAR(ellipse->geom.radiusB, 2.0, kTol);
  EXPECT_EQ(ellipse->curveFlags & (kArcCircleBit | kArcEllipseBit), kArcCircleBit | kArcEllipseBit);
  ellipse->PointAt(0.25, p);
  ExpectNear3(p, {0, 2, 0});
  EXPECT_EQ(LastArcObject(), nullptr) << "the refused circle leaves none";
}

TEST_F(ArcTest, TheWordsCheckWhatTheyAreGiven) {
  CGModel* model = NewDocument();
  // The coordinate 1.0e20 is refused with a type mismatch, and the word must stop before it adds
  // anything to the model.
  EXPECT_EQ(RunWords("real c[3]; real p[3]; real n[3]; n[2] = 1.0; p[0] = 1.0; p[1] = 1.0e20; MakeCtrCircle(c, p, n);"),
            kScrErrTypeMismatch);
  EXPECT_TRUE(ChildrenOf<CArc>(model->objectRoot).empty());
}

TEST_F(ArcTest, ArcDocumentsReadBackByteForByteAndUndoExactly) {
  CGModel* model = NewDocument();
  EnsureCurrentLayer(model);
  // Saved after the layer exists, so the layer is part of the state that three undos must bring
  // back.
  const std::string empty = Save(model);
  EXPECT_EQ(RunWords(
      "real c[3]; real p[3]; real q[3]; real n[3]; real a[3]; n[2] = 1.0; c[0] = 1.0; p[0] = 3.0; "
      "MakeCtrCircle(c, p, n); q[0] = 1.0; q[1] = 2.0; MakeCtrArc(c, p, q, n); p[1] = 1.0; a[0] = 1.0; "
      "MakeCtrEllipse(c, p, n, a);"), 0);
  ASSERT_EQ(ChildrenOf<CArc>(model->objectRoot).size(), 3u);
  const std::string made = Save(model);
  Journal* journal = CurrentJournal();
  // Each of the three words forms one undo step of its own.
  for (int i = 0; i < 3; ++i) UndoStep(journal);
  EXPECT_TRUE(ChildrenOf<CArc>(model->objectRoot).empty());
  EXPECT_TRUE(Save(model) == empty);
  for (int i = 0; i < 3; ++i) RedoStep(journal);
  EXPECT_TRUE(Save(model) == made);

  // Index 1 is the arc, between the newer ellipse and the older circle. The spot 0.0 lies outside
  // the range, so the arc is cut down to 0.2 to 0.6 and the file holds a start and sweep that no
  // word wrote directly.
  ChildrenOf<CArc>(model->objectRoot)[1]->TrimBetween(0.2, 0.6, 0.0);
  const std::string bytes = Save(model);
  CGModel* copy = NewDocument();
  Load(copy, bytes);
  ASSERT_EQ(ChildrenOf<CArc>(copy->objectRoot).size(), 3u);
  const std::string again = Save(copy);
  ASSERT_EQ(again.size(), bytes.size());
  // FirstDifference gives the length when the two are equal, and otherwise the position where they
  // part.
  EXPECT_EQ(FirstDifference(again, bytes), bytes.size());
  // Damaged records are refused.
  for (size_t cut = bytes.size() - 1; cut > bytes.size() - 300; cut -= 11) {
    // Tries 28 lengths, from 1 byte short to 298 short, each in a new document. The saved text
    // must be longer than 300 bytes, or the unsigned limit wraps round and the loop never runs.
    CGModel* target = NewDocument();
    Load(target, bytes.substr(0, cut));
    EXPECT_NE(ErrGet(kErrModel), 0) << cut;
    // All error classes are cleared so that the next length is judged by its own error and not by
    // one left over.
    for (int32_t c = 1; c < kErrClassCount; ++c) ResetErrorHandler(c);
  }
}

}  // namespace
