// Tangents of single patches against differences of an independent Bernstein
// evaluation, and the bounds of weighted nets, which must hold every point.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "surfaces/patches/BezierPatch.h"
#include "surfaces/SurfaceErrors.h"
#include "surfaces/SurfaceRecords.h"
#include "tests/surfaces/PatchSamples.h"

using namespace patch_samples;

namespace {

class PatchToolkitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MemInit();
    ErrInit();
  }
  void TearDown() override {
    ErrQuit();
    MemQuit();
  }
};

TEST_F(PatchToolkitTest, TangentsAreTheSurfacesDerivatives) {
  for (bool weighted : {false, true}) {
    SCOPED_TRACE(weighted ? "weighted" : "plain");
    const MemHandle h = NewPatchGrid(3, 3, 4, 4, weighted ? 1 : 0);
    void* g = MemHandleLock(h);
    for (int32_t r = 0; r < 4; ++r)
      for (int32_t c = 0; c < 4; ++c) {
        const double w = weighted ? 1.0 + 0.3 * ((r + 2 * c) % 3) : 1.0;
        const double p[4] = {r * w, (c + 0.2 * r * r) * w, std::sin(r + 2.0 * c) * w, w};
        std::memcpy(static_cast<uint8_t*>(g) + PatchPointOffset(g, r, c), p, sizeof(double) * (weighted ? 4 : 3));
      }
    PatchNet net;
    ASSERT_TRUE(LoadPatchNet(g, 0, 0, &net));
    const double h1 = 1e-6;
    for (double u : {0.0, 0.3, 1.0})
      for (double v : {0.0, 0.6, 1.0}) {
        double tu[3], tv[3];
        PatchTangentU(net, u, v, tu);
        PatchTangentV(net, u, v, tv);
        // One-sided at the ends, central inside.
        const double ua = std::max(0.0, u - h1), ub = std::min(1.0, u + h1);
        const double va = std::max(0.0, v - h1), vb = std::min(1.0, v + h1);
        const P3 du = (SurfacePoint(g, ub, v) - SurfacePoint(g, ua, v)) * (1.0 / (ub - ua));
        const P3 dv = (SurfacePoint(g, u, vb) - SurfacePoint(g, u, va)) * (1.0 / (vb - va));
        EXPECT_LT(Len(P3{tu[0], tu[1], tu[2]} - du), 1e-4) << u << " " << v;
        EXPECT_LT(Len(P3{tv[0], tv[1], tv[2]} - dv), 1e-4) << u << " " << v;
      }
    MemHandleUnlock(h);
    ReleasePatchGrid(h);
  }
}

// Places (-2, 1, 0), (2, 1, 0), (-2, 0, 6), (1, 1, 1) with weights 1, 2, 0.5, 1: the
// homogeneous values run x -2..4, y 0..2, z 0..3, w 0.5..2. The least x, negative,
// goes over the least weight (-4) so that x = -2 stays inside; the greatest values
// over the least weight too (8, 4, 6); the least y and z, 0, stay 0.
TEST_F(PatchToolkitTest, WeightedBoundsHoldEveryPoint) {
  PatchNet net;
  net.m = net.n = 1;
  net.k = 4;
  const double points[4][4] = {{-2, 1, 0, 1}, {4, 2, 0, 2}, {-1, 0, 3, 0.5}, {1, 1, 1, 1}};
  std::memcpy(net.p, points, sizeof points);
  double box[8];
  PatchControlBounds(net, box);
  const double expected[8] = {-4, 0, 0, 0.5, 8, 4, 6, 2};
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(box[i], expected[i]) << i;
  EXPECT_FALSE(ErrAnyPending());
  // A negative weight is reported and counted by its size.
  net.p[3] = -1;
  net.p[0] = 2;
  PatchControlBounds(net, box);
  ErrRecord record;
  ASSERT_NE(ErrGet(kErrTools, &record), 0);
  EXPECT_EQ(record.code, kSurfErrNegativeWeight);
  EXPECT_EQ(box[3], 0.5);
  EXPECT_EQ(box[7], 2.0);
}

}  // namespace
