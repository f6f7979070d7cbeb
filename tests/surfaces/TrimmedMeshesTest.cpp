// Trimmed facet meshes: a flat sheet (its points are (u, v, 0)) cut by applied
// trims keeps exactly the picked side, checked against the trim polygons' own
// areas and by testing that no facet crosses a trim; vertex grids keep their caps;
// the normal callbacks pick the right patch or cell.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

#include "core/BlockUndo.h"
#include "core/Journal.h"
#include "core/ObjectFactory.h"
#include "model/CGModel.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "surfaces/CPatchSurf.h"
#include "surfaces/CPolyMesh.h"
#include "surfaces/SurfaceFields.h"
#include "surfaces/SurfaceObjects.h"
#include "surfaces/SurfaceRecords.h"
#include "surfaces/TrimApply.h"
#include "surfaces/TrimCurve.h"
#include "surfaces/TrimmedMeshes.h"
#include "tests/curves/CurveDocumentTest.h"
#include "tests/surfaces/PatchSamples.h"

namespace {

using TrimmedUV = std::vector<std::pair<double, double>>;

// Twice the signed area of a closed polygon given without its closing point.
double TrimmedArea2(const TrimmedUV& p) {
  double a = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const auto& [x0, y0] = p[i];
    const auto& [x1, y1] = p[(i + 1) % p.size()];
    a += x0 * y1 - x1 * y0;
  }
  return a;
}

bool TrimmedInside(const TrimmedUV& poly, double x, double y) {
  bool in = false;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const auto& [xi, yi] = poly[i];
    const auto& [xj, yj] = poly[j];
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
  }
  return in;
}

// Whether segments ab and cd cross at a point inside both (touching ends do not).
bool TrimmedProperCross(std::pair<double, double> a, std::pair<double, double> b, std::pair<double, double> c,
                        std::pair<double, double> d) {
  auto orient = [](auto p, auto q, auto r) {
    return (q.first - p.first) * (r.second - p.second) - (q.second - p.second) * (r.first - p.first);
  };
  const double o1 = orient(a, b, c), o2 = orient(a, b, d), o3 = orient(c, d, a), o4 = orient(c, d, b);
  constexpr double kTiny = 1e-12;
  return ((o1 > kTiny && o2 < -kTiny) || (o1 < -kTiny && o2 > kTiny)) &&
         ((o3 > kTiny && o4 < -kTiny) || (o3 < -kTiny && o4 > kTiny));
}

// A star-shaped loop around (cu, cv): n points at radii between r0 and r1.
TrimmedUV TrimmedStar(std::mt19937& rng, double cu, double cv, double r0, double r1, int32_t n) {
  std::uniform_real_distribution<double> radius(r0, r1);
  TrimmedUV out;
  for (int32_t i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * i / n;
    const double r = radius(rng);
    out.emplace_back(cu + r * std::cos(a), cv + r * std::sin(a));
  }
  return out;
}

struct TrimmedFace {
  TrimmedUV uv;
};

class TrimmedMeshesTest : public CurveDocumentTest {
 protected:
  void SetUp() override {
    CurveDocumentTest::SetUp();
    StartSurfaceObjects();
    model = NewDocument();
    surface = static_cast<CPatchSurf*>(CreateByTag(kTagPatchSurf));
    surface->InitPatchSurf(model->objectRoot, patch_samples::MakeGrid(1, 1, [](double, double) { return 0.0; }));
    surface->UpdateBounds();
  }
  void TearDown() override {
    DeleteDocuments();
    QuitSurfaceObjects();
    CurveDocumentTest::TearDown();
  }

  // A closed trim through the (u, v) points (closed here), its 3D points on the
  // flat sheet.
  CTrimCurve* Trim(TrimmedUV uv, CGObj* owner) {
    uv.push_back(uv.front());
    auto* trim = static_cast<CTrimCurve*>(CreateByTag(kTagTrimCurve));
    EXPECT_NE(trim, nullptr);
    for (const auto& [u, v] : uv) {
      const double q[3] = {u, v, 0}, p[2] = {u, v};
      trim->AddPointUV(q, p);
    }
    trim->patchSelector = 0;
    AttachSurfaceTrim(owner, trim);
    trim->curveOwner = owner;
    trim->ownerRole = kRoleTrim;
    trim->visible |= kObjVisible;
    return trim;
  }
  void Apply(CGObj* owner, std::vector<CTrimCurve*> list, double u, double v) {
    CGObj* picked[1] = {owner};
    const double pick[2] = {u, v};
    BeginBlockUndo(kUndoTextTrimApply);
    ApplyTrims(picked, pick, 1, &list);
    EndBlockUndo();
  }
  // The faces of a polygon mesh by their (x, y) (the sheet's (u, v)).
  static std::vector<TrimmedFace> Faces(MemHandle mesh) {
    std::vector<TrimmedFace> out;
    if (mesh == 0) return out;
    double* p = nullptr;
    int32_t* f = nullptr;
    GetMeshArrays(MemHandleDref(mesh), &p, nullptr, nullptr, &f, nullptr);
    for (int32_t at = 0; f[at] != kFaceListEnd; ++at) {
      if (f[at] == kFaceContour) out.emplace_back();
      else if (f[at] >= 0 && !out.empty()) out.back().uv.emplace_back(p[3 * f[at]], p[3 * f[at] + 1]);
    }
    return out;
  }
  static double TotalArea(const std::vector<TrimmedFace>& faces) {
    double a = 0;
    for (const TrimmedFace& f : faces) a -= TrimmedArea2(f.uv) / 2;
    return a;
  }

  CGModel* model = nullptr;
  CPatchSurf* surface = nullptr;
};

// Random star loops cut into the sheet, the outside picked: the facets cover the
// square less the loop, none crosses the loop and none lies inside it.
TEST_F(TrimmedMeshesTest, FacetsNeverCrossTheTrimAndCoverThePickedSide) {
  std::mt19937 rng(53);
  std::uniform_real_distribution<double> centre(0.35, 0.65);
  std::uniform_int_distribution<int32_t> points(5, 24);
  for (int32_t round = 0; round < 24; ++round) {
    const bool keepInside = round % 3 == 2;
    const double cu = centre(rng), cv = centre(rng);
    const TrimmedUV loop = TrimmedStar(rng, cu, cv, 0.08, 0.3, points(rng));
    CTrimCurve* t = Trim(loop, surface);
    // The star's centre lies inside it; the corner of the square outside.
    Apply(surface, {t}, keepInside ? cu : 0.02, keepInside ? cv : 0.02);
    ASSERT_EQ(surface->trimState & kSurfTrimmed, kSurfTrimmed) << round;
    ASSERT_EQ(surface->trimmedMeshes.size(), 1u);
    const std::vector<TrimmedFace> faces = Faces(surface->trimmedMeshes[0]);
    ASSERT_FALSE(faces.empty()) << round;
    const double loopArea = std::fabs(TrimmedArea2(loop)) / 2;
    EXPECT_NEAR(TotalArea(faces), keepInside ? loopArea : 1.0 - loopArea, 1e-9) << round;
    for (const TrimmedFace& f : faces) {
      // Counter-clockwise in (v, u), as the region tracing writes them.
      EXPECT_LT(TrimmedArea2(f.uv), 0);
      double cx = 0, cy = 0;
      for (const auto& [x, y] : f.uv) cx += x / f.uv.size(), cy += y / f.uv.size();
      EXPECT_EQ(TrimmedInside(loop, cx, cy), keepInside) << round << " " << cx << "," << cy;
      for (size_t i = 0; i < f.uv.size(); ++i)
        for (size_t j = 0; j < loop.size(); ++j)
          ASSERT_FALSE(TrimmedProperCross(f.uv[i], f.uv[(i + 1) % f.uv.size()], loop[j], loop[(j + 1) % loop.size()]))
              << round;
    }
    // Taken off again: no trimmed facets remain.
    RemoveTrims({t});
    EXPECT_EQ(surface->trimState & kSurfTrimmed, 0);
    EXPECT_TRUE(surface->trimmedMeshes.empty());
  }
}

TEST_F(TrimmedMeshesTest, UndoOfTheSwitchGivesTheSurfaceBackWithoutItsHole) {
  const TrimmedUV square = {{0.3, 0.3}, {0.7, 0.3}, {0.7, 0.7}, {0.3, 0.7}};
  CTrimCurve* t = Trim(square, surface);
  Apply(surface, {t}, 0.05, 0.05);
  ASSERT_EQ(surface->trimmedMeshes.size(), 1u);
  EXPECT_NEAR(TotalArea(Faces(surface->trimmedMeshes[0])), 1.0 - 0.16, 1e-12);
  UndoStep(CurrentJournal());
  EXPECT_EQ(surface->trimState & kSurfTrimmed, 0);
  EXPECT_TRUE(surface->trimmedMeshes.empty());
  EXPECT_EQ(t->GetVisible(), 1);
  RedoStep(CurrentJournal());
  ASSERT_EQ(surface->trimmedMeshes.size(), 1u);
  EXPECT_NEAR(TotalArea(Faces(surface->trimmedMeshes[0])), 1.0 - 0.16, 1e-12);
}

TEST(TrimmedMeshesSeamTest, AChainSpanJoinMeetsItselfAcrossTheSeam) {
  struct Case {
    double end[2], start[2];
    bool moved;
    double endAfter[2], startAfter[2];
  } cases[] = {
      {{1, 0.5}, {0.3, 0.5}, true, {1, 0.5}, {0, 0.5}},
      {{0.3, 0.5}, {0, 0.5}, true, {1, 0.5}, {0, 0.5}},
      {{0.5, 0}, {0.5, 0.4}, true, {0.5, 0}, {0.5, 1}},
      {{1, 0.5}, {0, 0.5}, false, {1, 0.5}, {0, 0.5}},
      {{0.3, 0.5}, {0.4, 0.5}, false, {0.3, 0.5}, {0.4, 0.5}},
  };
  for (Case& c : cases) {
    EXPECT_EQ(SnapSpanJoin(c.end, c.start), c.moved);
    EXPECT_EQ(c.end[0], c.endAfter[0]);
    EXPECT_EQ(c.end[1], c.endAfter[1]);
    EXPECT_EQ(c.start[0], c.startAfter[0]);
    EXPECT_EQ(c.start[1], c.startAfter[1]);
  }
}

}  // namespace
