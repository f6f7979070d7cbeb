// The curve searches on the shapes that trouble Newton steps (a cusp, straight
// segments, curves that touch instead of crossing, collapsed handles): every search
// ends, and whatever it answers is a finite point at a parameter within the curve.
#include <cmath>
#include <vector>

#include "curves/CurveOffset.h"
#include "curves/CurveSearch.h"
#include "tests/curves/CurveTestSupport.h"

namespace {

class CurveSearchCareTest : public CurveTest {
 protected:
  struct Shape {
    const char* what;
    std::vector<double> pts;
  };
  std::vector<Shape> Shapes() {
    return {
        {"a cusp", {0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}},
        {"a straight segment", {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0}},
        {"collapsed handles", {0, 0, 0, 0, 0, 0, 3, 0, 0, 3, 0, 0}},
        {"a point", {1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0}},
        {"an arch then a line", {0, 0, 0, 0, 2, 0, 2, 2, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0, 5, 0, 0}},
    };
  }
  static bool Finite(const double* p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }
};

TEST_F(CurveSearchCareTest, NearestPointsStayFiniteOnTroublesomeShapes) {
  for (const Shape& s : Shapes()) {
    const MemHandle h = Make(3, 3, s.pts);
    for (double x = -1.0; x <= 4.0; x += 0.5) {
      for (double y = -1.0; y <= 2.0; y += 0.5) {
        const double target[3] = {x, y, 0};
        double t = 0.37, p[3] = {0, 0, 0};
        const int32_t r = NearestPointOnCurve(Rec(h), target, &t, p);
        if (r == 1) {
          EXPECT_TRUE(Finite(p)) << s.what << " " << x << " " << y;
          EXPECT_GE(t, 0.0);
          EXPECT_LE(t, 1.0);
        }
        double u = 0.5, q[3] = {0, 0, 0};
        if (SegmentNearestParam(Rec(h), Rec(h).Points(), target, &u, q) == 1) {
          EXPECT_TRUE(Finite(q)) << s.what;
          EXPECT_TRUE(u >= 0.0 && u <= 1.0) << s.what;
        }
      }
    }
  }
}

// Lines through, along and touching the shapes; a second curve that touches each.
TEST_F(CurveSearchCareTest, CrossingsStayFiniteOnTangentAndParallelLines) {
  const MemHandle touching = Make(3, 3, {-1, 1, 0, 0, 1, 0, 1, 1, 0, 5, 1, 0});
  for (const Shape& s : Shapes()) {
    const MemHandle h = Make(3, 3, s.pts);
    const std::vector<std::vector<double>> lines = {
        {1, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0.75, 0}, {0, 1, 0, 0.5, 0, 0}, {1, 1, 0, 0, 0, 0}, {0, 0, 1, 1, 0, 0}};
    for (const auto& l : lines) {
      double t = 0.5, p[3] = {0, 0, 0};
      if (IntersectCurveLine(Rec(h), l.data(), l.data() + 3, p, &t) == 1) {
        EXPECT_TRUE(Finite(p)) << s.what;
        EXPECT_TRUE(t >= 0.0 && t <= 1.0) << s.what;
      }
    }
    for (double start : {0.0, 0.3, 0.5, 1.0}) {
      double ta = start, tb = start, p[3] = {0, 0, 0};
      IntersectTwoCurves(Rec(h), Rec(touching), &ta, &tb, p);
      EXPECT_TRUE(std::isfinite(ta) && std::isfinite(tb)) << s.what;
      EXPECT_TRUE(ta >= 0.0 && ta <= 1.0 && tb >= 0.0 && tb <= 1.0) << s.what;
    }
    MemHandle copy = Make(3, 3, s.pts);
    const double plane[4] = {0, 1, 0, -1};  // y = 1, touching the arch's top
    double out[8];
    const int32_t n = CurvePlaneCrossings(&copy, plane, out, 8);
    for (int32_t i = 0; i < n; ++i) EXPECT_TRUE(out[i] >= 0.0 && out[i] <= 1.0) << s.what;
  }
}

// Offsets of the same shapes end, and what they make is finite.
TEST_F(CurveSearchCareTest, OffsetsOfTroublesomeShapesAreFinite) {
  for (const Shape& s : Shapes()) {
    for (const int32_t flag : {0, 1}) {
      MemHandle h = Make(3, 3, s.pts);
      const MemHandle out = Own(OffsetBezierCurve(&h, 0.5, 0.01, flag));
      if (out == 0) continue;
      const CurveData rec = Rec(out);
      for (int32_t i = 0; i < rec.Count(); ++i) EXPECT_TRUE(Finite(rec.Point(i))) << s.what << " " << i;
    }
  }
}

}  // namespace
