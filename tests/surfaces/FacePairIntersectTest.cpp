// Intersections of faceted surfaces traced into chains, against the true curves of
// the surfaces they were cut from and a dense sampling of both surfaces.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "surfaces/trims/FacePairIntersect.h"
#include "surfaces/meshes/FaceList.h"
#include "surfaces/meshes/MeshTopology.h"
#include "surfaces/SurfaceRecords.h"
#include "tests/surfaces/SurfaceTestSupport.h"

namespace {

using patch_samples::P3;

class FacePairIntersectTest : public SurfaceLibraryTest {
 protected:
  void TearDown() override {
    for (MeshTopology* t : topologies) t->Delete();
    for (MemHandle h : meshes) MemHandleRelease(h);
    SurfaceLibraryTest::TearDown();
  }
  // The quad topology of rows x columns points f(row, column).
  MeshTopology* Facets(int32_t rows, int32_t columns, const std::function<P3(int32_t, int32_t)>& f) {
    const MemHandle h = NewGridMesh(kMeshPoints, 0, rows, columns);
    meshes.push_back(h);
    void* g = MemHandleDref(h);
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < columns; ++c) {
        const P3 p = f(r, c);
        double* q = GetMeshPoints(g) + 3 * (r * columns + c);
        q[0] = p.x;
        q[1] = p.y;
        q[2] = p.z;
      }
    MeshTopology* t = BuildGridTopology(g, nullptr, nullptr);
    EXPECT_NE(t, nullptr);
    topologies.push_back(t);
    return t;
  }
  MeshTopology* Plane(double z, double half = 3.0) {
    return Facets(2, 2, [=](int32_t r, int32_t c) { return P3{c == 0 ? -half : half, r == 0 ? -half : half, z}; });
  }
  static int32_t PendingCode() {
    ErrRecord r{};
    if (ErrGet(kErrTools, &r) == 0) return 0;
    ResetErrorHandler(kErrTools);
    return r.code;
  }
  static bool AllFinite(const CutChain& c) {
    for (const auto* v : {&c.points, &c.uvA, &c.uvB})
      for (double x : *v)
        if (!std::isfinite(x)) return false;
    return true;
  }
  std::vector<MeshTopology*> topologies;
  std::vector<MemHandle> meshes;
};

TEST_F(FacePairIntersectTest, ACylinderCutByAPlaneGivesItsCircleAllRound) {
  constexpr int32_t kAround = 64;
  // Rows run round the axis (the last repeats the first), columns up it, z in [-1, 1].
  MeshTopology* tube = Facets(kAround + 1, 5, [](int32_t r, int32_t c) {
    const double a = 2 * M_PI * (r % kAround) / kAround;
    return P3{std::cos(a), std::sin(a), -1.0 + 0.5 * c};
  });
  MeshTopology* plane = Plane(0.37);
  std::vector<CutChain> chains;
  ASSERT_EQ(IntersectTopologies(tube, plane, &chains), 1);
  ASSERT_EQ(chains.size(), 1u) << "one chain from seam to seam";
  const CutChain& c = chains[0];
  ASSERT_TRUE(AllFinite(c));
  const size_t n = c.points.size() / 3;
  EXPECT_GE(n, static_cast<size_t>(kAround + 1));
  const double sagitta = 1 - std::cos(M_PI / kAround);
  double lowest = 1e9, highest = 0;
  for (size_t i = 0; i < n; ++i) {
    const double x = c.points[3 * i], y = c.points[3 * i + 1], z = c.points[3 * i + 2];
    EXPECT_NEAR(z, 0.37, 1e-9);
    const double radius = std::hypot(x, y);
    EXPECT_LE(radius, 1 + 1e-9);
    EXPECT_GE(radius, 1 - sagitta - 1e-9) << i;
    // On the tube its parameters are the angle and the height.
    EXPECT_NEAR(c.uvA[2 * i + 1], (0.37 + 1) / 2, 1e-9);
    double angle = std::atan2(y, x);
    if (angle < 0) angle += 2 * M_PI;
    const double u = c.uvA[2 * i];
    const double gap = std::fabs(u * 2 * M_PI - angle);
    EXPECT_LT(std::min(gap, 2 * M_PI - gap), 1e-2) << i;
    lowest = std::min(lowest, u);
    highest = std::max(highest, u);
  }
  EXPECT_NEAR(lowest, 0.0, 1e-9);
  EXPECT_NEAR(highest, 1.0, 1e-9);
  // Its ends sit on the seam, on opposite borders of the tube's parameters.
  const double uFirst = c.uvA[0], uLast = c.uvA[2 * (n - 1)];
  EXPECT_NEAR(std::fabs(uFirst - uLast), 1.0, 1e-9);
}

TEST_F(FacePairIntersectTest, TwoCrossingSurfacesMeetWhereDenseSamplingSays) {
  auto wave = [](double x, double y) { return 0.3 * std::sin(2 * x) + 0.05 * y; };
  auto slope = [](double, double y) { return 0.4 * (y - 1); };
  constexpr int32_t kN = 41;
  MeshTopology* a = Facets(kN, kN, [&](int32_t r, int32_t c) {
    const double x = 2.0 * c / (kN - 1), y = 2.0 * r / (kN - 1);
    return P3{x, y, wave(x, y)};
  });
  MeshTopology* b = Facets(kN, kN, [&](int32_t r, int32_t c) {
    const double x = 2.0 * c / (kN - 1), y = 2.0 * r / (kN - 1);
    return P3{x, y, slope(x, y)};
  });
  std::vector<CutChain> chains;
  ASSERT_EQ(IntersectTopologies(a, b, &chains), 1);
  ASSERT_EQ(chains.size(), 1u);
  const CutChain& c = chains[0];
  ASSERT_TRUE(AllFinite(c));
  // The reference: sign changes of the height difference of the true surfaces on a
  // dense grid, placed by linear interpolation along y.
  std::vector<P3> reference;
  constexpr int32_t kDense = 400;
  for (int32_t i = 0; i <= kDense; ++i) {
    const double x = 2.0 * i / kDense;
    for (int32_t j = 0; j < kDense; ++j) {
      const double y0 = 2.0 * j / kDense, y1 = 2.0 * (j + 1) / kDense;
      const double d0 = wave(x, y0) - slope(x, y0), d1 = wave(x, y1) - slope(x, y1);
      if ((d0 < 0) != (d1 < 0)) {
        const double y = y0 + (y1 - y0) * d0 / (d0 - d1);
        reference.push_back({x, y, slope(x, y)});
      }
    }
  }
  ASSERT_GT(reference.size(), 300u);
  const size_t n = c.points.size() / 3;
  auto nearest = [](const P3& p, const std::vector<P3>& set) {
    double best = 1e9;
    for (const P3& q : set) best = std::min(best, patch_samples::Len(p - q));
    return best;
  };
  std::vector<P3> traced;
  for (size_t i = 0; i < n; ++i) traced.push_back({c.points[3 * i], c.points[3 * i + 1], c.points[3 * i + 2]});
  for (const P3& p : traced) EXPECT_LT(nearest(p, reference), 0.01) << p.x << "," << p.y;
  for (size_t k = 0; k < reference.size(); k += 10) EXPECT_LT(nearest(reference[k], traced), 0.03);
  // The surface parameters of each point give it back on both grids (uniform
  // parameters: u along rows, v along columns).
  for (size_t i = 0; i < n; ++i) {
    EXPECT_NEAR(c.uvA[2 * i] * 2, traced[i].y, 1e-6);
    EXPECT_NEAR(c.uvA[2 * i + 1] * 2, traced[i].x, 1e-6);
    EXPECT_NEAR(c.uvB[2 * i] * 2, traced[i].y, 1e-6);
  }
}

TEST_F(FacePairIntersectTest, TouchingCoincidentAndDistantSurfacesEndInBoundedWork) {
  // A bowl whose lowest vertex touches the plane z = 0.
  MeshTopology* bowl = Facets(9, 9, [](int32_t r, int32_t c) {
    const double x = (c - 4) / 4.0, y = (r - 4) / 4.0;
    return P3{x, y, x * x + y * y};
  });
  std::vector<CutChain> chains;
  const int32_t touching = IntersectTopologies(bowl, Plane(0.0), &chains);
  for (const CutChain& c : chains) EXPECT_TRUE(AllFinite(c));
  if (touching == 0) {
    EXPECT_EQ(PendingCode(), kCutErrNoCrossing);
  }
  EXPECT_FALSE(ErrAnyPending());
  // Two copies of one sheet: every face pair is parallel, nothing crosses.
  chains.clear();
  EXPECT_EQ(IntersectTopologies(Plane(0.5, 1.0), Plane(0.5, 1.0), &chains), 0);
  EXPECT_EQ(PendingCode(), kCutErrNoCrossing);
  EXPECT_TRUE(chains.empty());
  // Boxes apart.
  EXPECT_EQ(IntersectTopologies(Plane(0.0, 1.0), Facets(2, 2, [](int32_t r, int32_t c) {
                                  return P3{10.0 + c, 10.0 + r, 1.0 * r};
                                }),
                                &chains),
            0);
  EXPECT_EQ(PendingCode(), kCutErrNoCrossing);
}

TEST_F(FacePairIntersectTest, SurfacesSharingAnEdgeOrCrossingThroughVerticesEndInBoundedWork) {
  // An upright sheet standing on the floor's middle row of vertices: they share an
  // edge and the sheet does not cross the floor.
  MeshTopology* floor = Facets(5, 5, [](int32_t r, int32_t c) { return P3{c * 0.5, r * 0.5, 0}; });
  MeshTopology* wall = Facets(3, 5, [](int32_t r, int32_t c) { return P3{c * 0.5, 1.0, r * 0.5}; });
  std::vector<CutChain> chains;
  const int32_t touching = IntersectTopologies(floor, wall, &chains);
  for (const CutChain& c : chains) {
    EXPECT_TRUE(AllFinite(c));
    for (size_t i = 0; i < c.points.size() / 3; ++i) EXPECT_NEAR(c.points[3 * i + 1], 1.0, 1e-9);
  }
  if (touching == 0) {
    EXPECT_EQ(PendingCode(), kCutErrNoCrossing);
  }
  // The same sheet going through the floor exactly along its row of vertices: the
  // cut lies on edges between faces of one plane, where no crossing is decided;
  // whatever comes out lies on that row. Moved off the row, it cuts from side to side.
  chains.clear();
  MeshTopology* through = Facets(3, 5, [](int32_t r, int32_t c) { return P3{c * 0.5, 1.0, r * 0.5 - 0.5}; });
  MeshTopology* floor2 = Facets(5, 5, [](int32_t r, int32_t c) { return P3{c * 0.5, r * 0.5, 0}; });
  if (IntersectTopologies(floor2, through, &chains) == 0) {
    EXPECT_EQ(PendingCode(), kCutErrNoCrossing);
  }
  for (const CutChain& c : chains)
    for (size_t i = 0; i < c.points.size() / 3; ++i) EXPECT_NEAR(c.points[3 * i + 1], 1.0, 1e-9);
  chains.clear();
  MeshTopology* off = Facets(3, 5, [](int32_t r, int32_t c) { return P3{c * 0.5, 1.1, r * 0.5 - 0.5}; });
  MeshTopology* floor3 = Facets(5, 5, [](int32_t r, int32_t c) { return P3{c * 0.5, r * 0.5, 0}; });
  ASSERT_EQ(IntersectTopologies(floor3, off, &chains), 1);
  double lo = 9, hi = -9;
  for (const CutChain& c : chains) {
    ASSERT_TRUE(AllFinite(c));
    for (size_t i = 0; i < c.points.size() / 3; ++i) {
      EXPECT_NEAR(c.points[3 * i + 1], 1.1, 1e-9);
      EXPECT_NEAR(c.points[3 * i + 2], 0.0, 1e-9);
      lo = std::min(lo, c.points[3 * i]);
      hi = std::max(hi, c.points[3 * i]);
    }
  }
  EXPECT_NEAR(lo, 0.0, 1e-9);
  EXPECT_NEAR(hi, 2.0, 1e-9);
}

}  // namespace
