// Patch surfaces intersected in a document under both settings of "IntersectSurfs":
// through their facets, or through their exact patches refined to
// "SurfIntersectTol", whose trims then lie on the true crossing.

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "core/ObjectFactory.h"
#include "model/document/CGModel.h"
#include "platform/korvath/Errors.h"
#include "surfaces/patches/CPatchSurf.h"
#include "surfaces/meshes/CPolyList.h"
#include "surfaces/trims/SurfaceIntersect.h"
#include "surfaces/SurfaceObjects.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceRecords.h"
#include "surfaces/trims/TrimCurve.h"
#include "tests/curves/CurveDocumentTest.h"
#include "tests/surfaces/PatchSamples.h"

namespace {

using patch_samples::P3;

class SurfaceIntersectObjectsTest : public CurveDocumentTest {
 protected:
  void SetUp() override {
    CurveDocumentTest::SetUp();
    StartSurfaceObjects();
    model = NewDocument();
    saved = GetIntersectPreferences();
  }
  void TearDown() override {
    GetIntersectPreferences() = saved;
    DeleteDocuments();
    QuitSurfaceObjects();
    CurveDocumentTest::TearDown();
  }
  CPatchSurf* Surface(MemHandle grid) {
    auto* s = static_cast<CPatchSurf*>(CreateByTag(kTagPatchSurf));
    s->InitPatchSurf(model->objectRoot, grid);
    return s;
  }
  // Every point of the surface's first trim chain in world coordinates, with its (u, v).
  static std::vector<std::pair<P3, std::array<double, 2>>> TrimPoints(CPatchSurf* s) {
    std::vector<std::pair<P3, std::array<double, 2>>> out;
    if (s->trims.empty()) return out;
    auto* chain = dynamic_cast<CTrimChain*>(static_cast<CObject*>(ObjectFromId(s->trims[0])));
    if (chain == nullptr) return out;
    for (int32_t sp = 0; sp < chain->spanCount; ++sp)
      for (int32_t k = 0; k < chain->Spans()[sp].count; ++k) {
        double w[3];
        chain->LocalToWorld(chain->Pt(chain->Spans()[sp].first + k), w);
        out.push_back({{w[0], w[1], w[2]}, {chain->SpanUV(sp, k)[0], chain->SpanUV(sp, k)[1]}});
      }
    return out;
  }
  CGModel* model = nullptr;
  IntersectPreferences saved;
};

TEST_F(SurfaceIntersectObjectsTest, TheExactPatchesPutTheTrimsOnTheTrueCrossingTheFacetsNearIt) {
  auto wave = [](double x, double y) { return 0.3 * std::sin(2 * x) + 0.05 * y * y; };
  auto slope = [](double, double y) { return 0.4 * (y - 1); };
  constexpr double kLift = 0.1;
  for (const int32_t exact : {0, 1}) {
    CPatchSurf* a = Surface(patch_samples::MakeGrid(2, 2, wave));
    CPatchSurf* b = Surface(patch_samples::MakeGrid(2, 2, slope));
    b->localMatrix[14] = kLift;  // lifted: the cut is taken in world space
    GetIntersectPreferences() = {exact, 0.01};
    IntersectObjects(a, b);
    ASSERT_FALSE(ErrAnyPending()) << exact;
    // No program preferences here: the values set stay.
    EXPECT_EQ(GetIntersectPreferences().exactPatches, exact);
    double worst = 0.0;
    for (CPatchSurf* s : {a, b}) {
      const auto points = TrimPoints(s);
      ASSERT_GE(points.size(), 3u) << exact;
      const void* own = MemHandleDref(s->PartGrid(0));
      for (const auto& [w, uv] : points) {
        const double za = patch_samples::SurfacePoint(MemHandleDref(a->PartGrid(0)), w.x / 2, w.y / 2).z;
        const double zb = patch_samples::SurfacePoint(MemHandleDref(b->PartGrid(0)), w.x / 2, w.y / 2).z + kLift;
        worst = std::max({worst, std::fabs(za - w.z), std::fabs(zb - w.z)});
        // Its parameters find it on its own surface.
        P3 at = patch_samples::SurfacePoint(own, uv[0], uv[1]);
        if (s == b) at.z += kLift;
        EXPECT_LT(patch_samples::Len(at - w), exact != 0 ? 1e-6 : 0.03) << exact;
      }
    }
    if (exact != 0) {
      EXPECT_LT(worst, 1e-6);
    } else {
      // Chords of the facets: near the crossing, not on it.
      EXPECT_LT(worst, 0.03);
      EXPECT_GT(worst, 1e-5);
    }
  }
}

TEST_F(SurfaceIntersectObjectsTest, AWeightedCylinderAndAPlaneMeetOnTheirCircleThroughTheExactPatches) {
  // A quarter of the unit cylinder about z, exact: weighted cubic arcs across v.
  const MemHandle h = NewPatchGrid(3, 3, 4, 4, 1);
  void* g = MemHandleDref(h);
  const double w1 = std::sqrt(0.5);
  const double arc[4][3] = {
      {1, 0, 1}, {(1 + 2 * w1) / 3, 2 * w1 / 3, (1 + 2 * w1) / 3}, {2 * w1 / 3, (2 * w1 + 1) / 3, (2 * w1 + 1) / 3}, {0, 1, 1}};
  for (int32_t r = 0; r < 4; ++r)
    for (int32_t c = 0; c < 4; ++c) {
      const double z = -1.0 + 2.0 * r / 3;
      const double p[4] = {arc[c][0], arc[c][1], z * arc[c][2], arc[c][2]};
      std::memcpy(static_cast<uint8_t*>(g) + PatchPointOffset(g, r, c), p, sizeof p);
    }
  UpdatePatchGridBounds(g);
  CPatchSurf* cylinder = Surface(h);
  CPatchSurf* plane = Surface(patch_samples::MakeGrid(2, 2, [](double, double) { return 0.0; }));
  plane->localMatrix[12] = -0.5;
  plane->localMatrix[13] = -0.5;
  plane->localMatrix[14] = 0.3;
  GetIntersectPreferences() = {1, 0.001};
  IntersectObjects(cylinder, plane);
  ASSERT_FALSE(ErrAnyPending());
  for (CPatchSurf* s : {cylinder, plane}) {
    const auto points = TrimPoints(s);
    ASSERT_GE(points.size(), 3u);
    for (const auto& [w, uv] : points) {
      EXPECT_NEAR(std::hypot(w.x, w.y), 1.0, 1e-6);
      EXPECT_NEAR(w.z, 0.3, 1e-6);
    }
  }
}

TEST_F(SurfaceIntersectObjectsTest, AnOutlineMadeIntoAPolygonMeshCutsASheetUnderBothSettings) {
  auto slope = [](double, double y) { return 0.4 * (y - 1); };
  for (const int32_t exact : {0, 1}) {
    CPatchSurf* sheet = Surface(patch_samples::MakeGrid(2, 2, slope));
    // The square outline around the sheet at z = 0, closed by a copy of its first point.
    const double square[12] = {-1, -1, 0, 3, -1, 0, 3, 3, 0, -1, 3, 0};
    auto* outline = static_cast<CPolyList*>(CreateByTag(kTagPolyList));
    outline->Attach(model->objectRoot, kAttachLast);
    outline->mesh = PolyMeshFromPolygon(square, 4);
    ASSERT_NE(outline->mesh, 0u);
    GetIntersectPreferences() = {exact, 0.01};
    IntersectObjects(sheet, outline);
    ASSERT_FALSE(ErrAnyPending()) << exact;
    const auto points = TrimPoints(sheet);
    ASSERT_GE(points.size(), 2u) << exact;
    double lo = 9, hi = -9;
    for (const auto& [w, uv] : points) {
      EXPECT_NEAR(w.y, 1.0, 1e-6) << exact;
      EXPECT_NEAR(w.z, 0.0, 1e-6) << exact;
      lo = std::min(lo, w.x);
      hi = std::max(hi, w.x);
    }
    // From one side of the sheet to the other.
    EXPECT_NEAR(lo, 0.0, 1e-6);
    EXPECT_NEAR(hi, 2.0, 1e-6);
  }
}

}  // namespace
