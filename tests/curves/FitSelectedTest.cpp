// Fitting polylines with cubic Bezier curves: the fitted curve follows every point of
// the polyline within the tolerance (measured here against the polyline's points),
// and "FitSelected" puts the curves in the polylines' places as undoable steps.
#include <cmath>
#include <string>
#include <vector>

#include "core/Journal.h"
#include "curves/BezierEval.h"
#include "curves/CBezier.h"
#include "curves/CurveSearch.h"
#include "curves/FitSelected.h"
#include "model/editing/CGSelect.h"
#include "model/services/ModelHost.h"
#include "platform/korvath/Beeper.h"
#include "tests/curves/CurveTestSupport.h"
#include "tests/curves/PolylineTestSupport.h"

namespace {

// The largest distance of a point from the curve, by the curve search.
double WorstDistance(MemHandle h, const std::vector<double>& pts) {
  // Measures from the polyline's points to the curve, not the other way round, so a bulge between
  // two points goes unseen. A failed search returns 1e9, which breaks any tolerance check; an
  // empty list gives 0.
  double worst = 0.0;
  CurveDataLock lock(h);
  for (size_t i = 0; i < pts.size(); i += 3) {
    double t = 0.0, q[3];
    if (NearestPointOnCurve(*lock, pts.data() + i, &t, q) != 1) return 1e9;
    worst = std::max(worst, std::hypot(pts[i] - q[0], pts[i + 1] - q[1], pts[i + 2] - q[2]));
  }
  return worst;
}

// Adds nothing to the base but a suite name. The base's tear-down expects no live handles, so
// fitted curves are passed to `Own`.
class FitPointsTest : public CurveTest {};

TEST_F(FitPointsTest, TheCurveFollowsThePolylineWithinTheTolerance) {
  // `maxSegments` keeps a fitter from passing by simply laying one segment over each polyline
  // edge: the quarter circle has 30 edges but may use 4 segments.
  struct Case {
    const char* what;
    std::vector<double> pts;
    double tol;
    int maxSegments;
  };
  std::vector<double> line, arc, wave;
  for (int i = 0; i < 10; ++i) line.insert(line.end(), {i * 1.5, i * 0.5, 1.0});
  // 31 points in steps of pi / 60, from angle 0 to pi / 2 at radius 10.
  for (int i = 0; i <= 30; ++i) arc.insert(arc.end(), {10 * std::cos(i * M_PI / 60), 10 * std::sin(i * M_PI / 60), 0});
  for (int i = 0; i <= 60; ++i) wave.insert(wave.end(), {i * 0.2, std::sin(i * 0.2), 0.1 * i});
  const std::vector<Case> cases = {
      {"collinear points in one segment", line, 0.01, 1},
      {"a quarter circle", arc, 0.01, 4},
      {"a wave rising out of its plane", wave, 0.02, 20},
  };
  for (const Case& c : cases) {
    const int32_t n = static_cast<int32_t>(c.pts.size() / 3);
    const MemHandle h = Own(FitPointsWithBezier(c.pts.data(), n, c.tol));
    ASSERT_NE(h, 0u) << c.what;
    const CurveData rec = Rec(h);
    EXPECT_EQ(rec.Degree(), 3) << c.what;
    EXPECT_LE(rec.Segments(), c.maxSegments) << c.what;
    EXPECT_LE(WorstDistance(h, c.pts), c.tol) << c.what;
    // The ends are the polyline's own.
    for (int k = 0; k < 3; ++k) {
      // Exact equality is meant: the end points have to be taken over, not computed to within the
      // tolerance.
      EXPECT_EQ(rec.Point(0)[k], c.pts[k]) << c.what;
      EXPECT_EQ(rec.Point(rec.Count() - 1)[k], c.pts[c.pts.size() - 3 + k]) << c.what;
    }
  }
}

// A zig-zag no segment can follow is split down to runs of three points, which the
// fitter alone cannot place: each still passes through its points.
TEST_F(FitPointsTest, AZigZagSplitsIntoShortSegmentsThatKeepToThePoints) {
  // Nine points with x from 0 to 8 and y switching between 0 and 3, so the direction turns sharply
  // at each inner point.
  std::vector<double> zig;
  for (int i = 0; i < 9; ++i) zig.insert(zig.end(), {double(i), (i % 2) * 3.0, 0});
  const MemHandle h = Own(FitPointsWithBezier(zig.data(), 9, 0.001));
  ASSERT_NE(h, 0u);
  const CurveData rec = Rec(h);
  // Runs of three points that share their ends cover nine points in (9 - 1) / 2 = 4 segments, the
  // least expected here.
  EXPECT_GE(rec.Segments(), 4);
  EXPECT_LE(rec.Segments(), 8) << "at least three points a segment";
  EXPECT_LE(WorstDistance(h, zig), 0.001);
  EXPECT_EQ(rec.Point(rec.Count() - 1)[0], 8.0);
  EXPECT_EQ(rec.Point(rec.Count() - 1)[1], 0.0);
  EXPECT_GT(rec.CornerCount(), 0) << "joints whose handles are not in line";
}

TEST_F(FitPointsTest, ThreePointsOrFewerGiveASmoothCurveThroughThem) {
  const std::vector<double> three = {0, 0, 0, 2, 2, 0, 4, 0, 0};
  const MemHandle h = Own(FitPointsWithBezier(three.data(), 3, 0.5));
  ASSERT_NE(h, 0u);
  // One segment between each pair of neighbouring points, joined at the middle one.
  EXPECT_EQ(Rec(h).Segments(), 2);
  // The fit may stray by 0.5, but with so few points the curve has to pass through them up to
  // rounding.
  EXPECT_LE(WorstDistance(h, three), 1e-12);
  EXPECT_EQ(Rec(h).CornerCount(), 0);
  // No points give no handle, so there is nothing to hand to `Own`.
  EXPECT_EQ(FitPointsWithBezier(three.data(), 0, 0.5), 0u);
}

// ---- The word ----

double gFitTol = 0.25;
// Like the tolerance above, this sits at file scope because the host callback is a lambda without
// captures.
bool gHasPreference = true;

class FitSelectedTest : public PolylineTest {
 protected:
  // The globals outlive a single test, so they are set back here; otherwise the tolerance changed
  // by one test would reach the next.
  void SetUp() override {
    PolylineTest::SetUp();
    gFitTol = 0.25;
    gHasPreference = true;
    host = {};
    // Answers 1 and fills `out` for "FitTol"; for other names it returns 0 and leaves `out` alone.
    host.preferenceReal = [](const char* name, double* out) -> int32_t {
      if (!gHasPreference || std::string(name) != "FitTol") return 0;
      *out = gFitTol;
      return 1;
    };
    SetModelHostOps(&host);
  }
  void TearDown() override {
    // The table is a member of this fixture, so it is taken out before the fixture goes away.
    SetModelHostOps(nullptr);
    PolylineTest::TearDown();
  }
  static std::vector<double> Flat(const std::vector<P3>& pts) {
    std::vector<double> out;
    for (const P3& p : pts) out.insert(out.end(), {p.x, p.y, p.z});
    return out;
  }
  ModelHostOps host{};
};

TEST_F(FitSelectedTest, SelectedPolylinesBecomeCurvesWithUndo) {
  // Called before the first save, so whatever it adds to the model is in both texts compared after
  // the undo.
  EnsureCurrentLayer(model);
  std::vector<P3> arc;
  for (int i = 0; i <= 20; ++i) arc.push_back({5 * std::cos(i * 0.1), 5 * std::sin(i * 0.1), 0});
  CPolyLine* open = Line(arc);
  // The last point repeats the first, which is what makes this polyline closed.
  CPolyLine* closed = Line({{0, 0, 0}, {2, 0, 0}, {3, 1, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 0}});
  // Moves the polyline's frame, not its points, to show that the curve takes over the frame.
  open->localMatrix[12] = 10;
  const std::string before = Save(model);
  model->selection->AddObj(open, 1);
  model->selection->AddObj(closed, 1);
  FitSelected();
  EXPECT_EQ(pBeeperCount(), 0);
  EXPECT_EQ(FittedCount(), 2);
  std::vector<CBezier*> curves;
  // Gathers the curves in sibling order. The checks below rely on it: the first curve must stand
  // where the open polyline stood, the second where the closed one did.
  for (TNode* n = model->objectRoot->firstChild; IsNodeLink(n); n = n->next)
    if (auto* c = dynamic_cast<CBezier*>(n)) curves.push_back(c);
  ASSERT_EQ(curves.size(), 2u);
  EXPECT_EQ(curves[0]->localMatrix[12], 10.0) << "in the polyline's frame";
  EXPECT_EQ(curves[0]->curveFlags & kCurveSmoothClosed, 0);
  EXPECT_NE(curves[1]->curveFlags & kCurveSmoothClosed, 0);
  // Both sides are in local coordinates, so the shift of 10 in the frame does not enter the
  // distance.
  EXPECT_LE(WorstDistance(curves[0]->curveData, Flat(arc)), 0.25);
  const std::string after = Save(model);
  Journal* journal = CurrentJournal();
  // Two steps, one for each replaced polyline; after both, the saved model must match the text
  // from before the fit.
  UndoStep(journal);
  UndoStep(journal);
  // Compares inside EXPECT_TRUE so that a failure prints the first difference rather than two
  // whole models.
  EXPECT_TRUE(Save(model) == before) << FirstDifference(Save(model), before);
  RedoStep(journal);
  RedoStep(journal);
  EXPECT_TRUE(Save(model) == after) << FirstDifference(Save(model), after);
}

// The tolerance comes from "FitTol": a looser one needs fewer segments.
TEST_F(FitSelectedTest, TheToleranceIsThePreference) {
  // 41 points of a sine over x from 0 to 10; the same wave is fitted in both turns, so the
  // tolerance alone differs.
  std::vector<P3> wave;
  for (int i = 0; i <= 40; ++i) wave.push_back({i * 0.25, std::sin(i * 0.25), 0});
  int32_t segments[2] = {};
  const double tols[2] = {0.001, 0.5};
  for (int j = 0; j < 2; ++j) {
    gFitTol = tols[j];
    CPolyLine* line = Line(wave);
    model->selection->AddObj(line, 0);
    FitSelected();
    CBezier* curve = nullptr;
    // Keeps the last curve found, because the curve from the first turn is still in the model
    // during the second.
    for (TNode* n = model->objectRoot->firstChild; IsNodeLink(n); n = n->next)
      if (auto* c = dynamic_cast<CBezier*>(n)) curve = c;
    ASSERT_NE(curve, nullptr);
    segments[j] = CurveDataLock(curve->curveData)->Segments();
    EXPECT_LE(WorstDistance(curve->curveData, Flat(wave)), tols[j]);
  }
  // `segments[0]` belongs to the tolerance 0.001 and `segments[1]` to 0.5.
  EXPECT_LT(segments[1], segments[0]);
}

TEST_F(FitSelectedTest, NothingToFitBeeps) {
  FitSelected();
  EXPECT_EQ(pBeeperCount(), 1);
  // Now a polyline exists but is not selected. The beep count runs on from the first call, so 2
  // means one more beep.
  Line({{0, 0, 0}, {1, 0, 0}});
  FitSelected();
  EXPECT_EQ(pBeeperCount(), 2) << "a polyline not selected";
}

}  // namespace
