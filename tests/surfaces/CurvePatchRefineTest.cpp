// Newton polishing of a curve crossing a patch grid, judged by the line's crossing
// computed by hand and by Bernstein sums of the grid.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "curves/CurveData.h"
#include "platform/korvath/Memory.h"
#include "surfaces/trims/CurvePatchRefine.h"
#include "surfaces/SurfaceRecords.h"
#include "tests/surfaces/SurfaceTestSupport.h"

namespace {

using patch_samples::P3;

class CurvePatchRefineTest : public SurfaceLibraryTest {
 protected:
  // A one-segment cubic running evenly from a to b (a straight line at even speed).
  static MemHandle StraightCubic(P3 a, P3 b) {
    const MemHandle h = MemNewHandle(CurveDataSize(4, 3));
    std::memset(MemHandleDref(h), 0, static_cast<size_t>(CurveDataSize(4, 3)));
    CurveData rec(MemHandleDref(h));
    rec.SetDegree(3);
    rec.SetCount(4);
    rec.SetDimension(3);
    for (int32_t i = 0; i < 4; ++i) {
      const P3 p = a + (b - a) * (i / 3.0);
      rec.Point(i)[0] = p.x;
      rec.Point(i)[1] = p.y;
      rec.Point(i)[2] = p.z;
    }
    return h;
  }
};

double RefineSheet(double x, double y) { return 0.25 * x - 0.5 * y; }
double RefineWave(double x, double y) { return 0.6 * std::sin(1.7 * x) * std::cos(1.3 * y); }

TEST_F(CurvePatchRefineTest, AVerticalLineMeetsAFlatGridWhereTheHandSaysFromAnyStart) {
  // Over two by two patches x = 2u, y = 2v and z = 0.5u - v.
  const MemHandle grid = patch_samples::MakeGrid(2, 2, RefineSheet);
  const MemHandle line = StraightCubic({1.3, 0.7, -5}, {1.3, 0.7, 5});
  const double zWant = 0.25 * 1.3 - 0.5 * 0.7;
  struct Start {
    double t, u, v;
  } starts[] = {{0.5, 0.5, 0.5}, {0.5, 0.1, 0.9}, {0.0, 0.99, 0.01}, {1.0, 0.0, 0.0}};
  for (const Start& s : starts) {
    double t = s.t, u = s.u, v = s.v, p[3] = {0, 0, 0};
    ASSERT_EQ(RefineCurvePatchIntersection(line, &t, grid, &u, &v, p), 1) << s.u << "," << s.v;
    EXPECT_NEAR(u, 0.65, 1e-6);
    EXPECT_NEAR(v, 0.35, 1e-6);
    EXPECT_NEAR(t, (zWant + 5) / 10, 1e-6);
    EXPECT_NEAR(p[0], 1.3, 1e-9);
    EXPECT_NEAR(p[2], zWant, 1e-6);
  }
  ReleasePatchGrid(grid);
  MemHandleRelease(line);
}

TEST_F(CurvePatchRefineTest, ASlantedLineThroughAWavyGridEndsOnBoth) {
  const MemHandle grid = patch_samples::MakeGrid(2, 2, RefineWave);
  const P3 a{0.2, 0.3, -2}, b{1.7, 1.5, 2};
  const MemHandle line = StraightCubic(a, b);
  // An independent crossing: bisection of the height above the surface along the
  // line, the surface height from Bernstein sums at the line's (x, y).
  const void* g = MemHandleDref(grid);
  auto gap = [&](double s) {
    const P3 q = a + (b - a) * s;
    return q.z - patch_samples::SurfacePoint(g, q.x / 2, q.y / 2).z;
  };
  double lo = 0, hi = 1;
  for (int i = 0; i < 200; ++i) {
    const double mid = (lo + hi) / 2;
    (gap(lo) < 0) == (gap(mid) < 0) ? lo = mid : hi = mid;
  }
  double t = 0.3, u = 0.5, v = 0.5, p[3];
  ASSERT_EQ(RefineCurvePatchIntersection(line, &t, grid, &u, &v, p), 1);
  EXPECT_NEAR(t, lo, 1e-6);
  const P3 on = patch_samples::SurfacePoint(g, u, v);
  EXPECT_LT(patch_samples::Len(on - P3{p[0], p[1], p[2]}), 1e-6);
  ReleasePatchGrid(grid);
  MemHandleRelease(line);
}

TEST_F(CurvePatchRefineTest, ALineAlongAFlatGridOrABadStartLeavesTheInputsAlone) {
  const MemHandle grid = patch_samples::MakeGrid(1, 1, [](double, double) { return 0.0; });
  // Parallel to the sheet, one above it: the system is singular.
  const MemHandle line = StraightCubic({0, 0, 1}, {1, 1, 1});
  double t = 0.4, u = 0.3, v = 0.2;
  EXPECT_EQ(RefineCurvePatchIntersection(line, &t, grid, &u, &v, nullptr), 0);
  EXPECT_EQ(t, 0.4);
  EXPECT_EQ(u, 0.3);
  EXPECT_EQ(v, 0.2);
  double nan = std::nan("");
  EXPECT_EQ(RefineCurvePatchIntersection(line, &nan, grid, &u, &v, nullptr), 0);
  EXPECT_EQ(RefineCurvePatchIntersection(0, &t, grid, &u, &v, nullptr), 0);
  // A line that misses the sheet's square altogether: the parameters run to the
  // border and stay there, which ends without a result.
  const MemHandle away = StraightCubic({5, 5, -1}, {5, 5, 1});
  EXPECT_EQ(RefineCurvePatchIntersection(away, &t, grid, &u, &v, nullptr), 0);
  EXPECT_EQ(u, 0.3);
  ReleasePatchGrid(grid);
  MemHandleRelease(line);
  MemHandleRelease(away);
}

}  // namespace
