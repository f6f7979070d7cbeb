// Trimmed facet meshes: a flat sheet (its points are (u, v, 0)) cut by applied
// trims keeps exactly the picked side, checked against the trim polygons' own
// areas and by testing that no facet crosses a trim; vertex grids keep their caps;
// the normal callbacks pick the right patch or cell.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

#include "core/BlockUndo.h"
#include "core/Journal.h"
#include "core/ObjectFactory.h"
#include "model/document/CGModel.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/ObjectRegistry.h"
#include "surfaces/patches/CPatchSurf.h"
#include "surfaces/meshes/CPolyList.h"
#include "surfaces/meshes/CPolyMesh.h"
#include "surfaces/trims/CutRecords.h"
#include "surfaces/meshes/MeshTopology.h"
#include "surfaces/trims/PlanarRegions.h"
#include "surfaces/SurfaceFields.h"
#include "surfaces/trims/SurfaceIntersect.h"
#include "surfaces/patches/SurfaceLevelWords.h"
#include "surfaces/SurfaceObjects.h"
#include "surfaces/SurfaceRecords.h"
#include "surfaces/trims/TrimApply.h"
#include "surfaces/trims/TrimCaps.h"
#include "surfaces/trims/TrimCurve.h"
#include "surfaces/trims/TrimmedMeshes.h"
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

// Open trims from border to border keep the picked side of the sheet.
TEST_F(TrimmedMeshesTest, ABorderToBorderTrimKeepsThePickedSide) {
  struct Case {
    TrimmedUV line;
    double pickU, pickV;
    double kept;  // by hand: the area of the picked side
  } cases[] = {
      {{{0.0, 0.25}, {1.0, 0.75}}, 0.9, 0.1, 0.5},
      {{{0.0, 0.25}, {1.0, 0.75}}, 0.1, 0.9, 0.5},
      {{{0.0, 0.5}, {0.5, 1.0}}, 0.1, 0.9, 0.125},
      {{{0.0, 0.5}, {0.5, 1.0}}, 0.9, 0.1, 0.875},
      {{{0.25, 0.0}, {0.5, 0.5}, {0.75, 0.0}}, 0.5, 0.1, 0.125},
  };
  for (const Case& c : cases) {
    auto* trim = static_cast<CTrimCurve*>(CreateByTag(kTagTrimCurve));
    for (const auto& [u, v] : c.line) {
      const double q[3] = {u, v, 0}, p[2] = {u, v};
      trim->AddPointUV(q, p);
    }
    trim->patchSelector = 0;
    AttachSurfaceTrim(surface, trim);
    trim->curveOwner = surface;
    trim->ownerRole = kRoleTrim;
    trim->visible |= kObjVisible;
    Apply(surface, {trim}, c.pickU, c.pickV);
    ASSERT_EQ(surface->trimmedMeshes.size(), 1u) << c.kept;
    EXPECT_NEAR(TotalArea(Faces(surface->trimmedMeshes[0])), c.kept, 1e-9) << c.pickU << "," << c.pickV;
    RemoveTrims({trim});
  }
}

TEST_F(TrimmedMeshesTest, UndoOfTheSwitchGivesTheSurfaceBackWithoutItsHole) {
  // A capped surface keeps its caps flag through trimming and its undo.
  surface->surfaceFlags |= kPatchSurfCaps;
  const TrimmedUV square = {{0.3, 0.3}, {0.7, 0.3}, {0.7, 0.7}, {0.3, 0.7}};
  CTrimCurve* t = Trim(square, surface);
  Apply(surface, {t}, 0.05, 0.05);
  EXPECT_NE(surface->surfaceFlags & kPatchSurfCaps, 0);
  ASSERT_EQ(surface->trimmedMeshes.size(), 1u);
  EXPECT_NEAR(TotalArea(Faces(surface->trimmedMeshes[0])), 1.0 - 0.16, 1e-12);
  UndoStep(CurrentJournal());
  EXPECT_EQ(surface->trimState & kSurfTrimmed, 0);
  EXPECT_TRUE(surface->trimmedMeshes.empty());
  EXPECT_EQ(t->GetVisible(), 1);
  EXPECT_NE(surface->surfaceFlags & kPatchSurfCaps, 0);
  RedoStep(CurrentJournal());
  ASSERT_EQ(surface->trimmedMeshes.size(), 1u);
  EXPECT_NEAR(TotalArea(Faces(surface->trimmedMeshes[0])), 1.0 - 0.16, 1e-12);
}

// After a refacet every attached trim is brought onto the surface again, also one
// not switched on (it cuts nothing yet but is drawn on the surface).
TEST_F(TrimmedMeshesTest, ARefacetBringsEveryAttachedTrimOntoTheSurface) {
  CTrimCurve* on = Trim({{0.3, 0.3}, {0.7, 0.3}, {0.7, 0.7}, {0.3, 0.7}}, surface);
  Apply(surface, {on}, 0.05, 0.05);
  CTrimCurve* off = Trim({{0.1, 0.1}, {0.2, 0.1}, {0.2, 0.2}}, surface);
  for (CTrimCurve* t : {on, off})
    for (int32_t i = 0; i < t->pointCount; ++i) t->Pt(i)[2] = 5.0;
  surface->surfaceFlags |= kPatchSurfRefacet;
  RetessellateTrimmedSurface(surface);
  for (CTrimCurve* t : {on, off})
    for (int32_t i = 0; i < t->pointCount; ++i) EXPECT_NEAR(t->Pt(i)[2], 0.0, 1e-12) << (t == on) << " " << i;
}

// Lowered to polygons, a trimmed sheet keeps its hole: the list holds the trimmed
// facets, not the whole sheet, also when they were not cut yet (as after reading);
// undo gives the trimmed surface back.
class TrimmedLoweringTest : public TrimmedMeshesTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TrimmedLoweringTest, ATrimmedSheetLoweredToPolygonsKeepsItsHole) {
  const TrimmedUV square = {{0.3, 0.3}, {0.7, 0.3}, {0.7, 0.7}, {0.3, 0.7}};
  Apply(surface, {Trim(square, surface)}, 0.05, 0.05);
  ASSERT_EQ(surface->trimmedMeshes.size(), 1u);
  if (GetParam()) ReleaseTrimmedMeshes(surface);
  int32_t refused = 0;
  CGObj* result = ConvertToSurface(surface, &refused);
  EXPECT_EQ(refused, 0);
  ASSERT_NE(result, surface);
  ASSERT_EQ(result->GetTag(), kTagPolyList);
  const std::vector<TrimmedFace> faces = Faces(static_cast<CPolyList*>(result)->mesh);
  EXPECT_NEAR(TotalArea(faces), 1.0 - 0.16, 1e-12);
  for (const TrimmedFace& f : faces) {
    double cx = 0, cy = 0;
    for (const auto& [x, y] : f.uv) cx += x / f.uv.size(), cy += y / f.uv.size();
    EXPECT_FALSE(TrimmedInside(square, cx, cy)) << cx << "," << cy;
  }
  UndoStep(CurrentJournal());
  EXPECT_EQ(surface->parent, model->objectRoot);
  EXPECT_EQ(surface->trimState & kSurfTrimmed, kSurfTrimmed);
}

INSTANTIATE_TEST_SUITE_P(CutOrNot, TrimmedLoweringTest, ::testing::Bool());

// A trim whose kept side misses the sheet leaves nothing of it: lowered, the
// sheet does not come back whole.
TEST_F(TrimmedMeshesTest, ASheetTrimmedAwayIsNotLoweredWhole) {
  const TrimmedUV square = {{0.3, 0.3}, {0.7, 0.3}, {0.7, 0.7}, {0.3, 0.7}};
  Apply(surface, {Trim(square, surface)}, 0.05, 0.05);
  ASSERT_EQ(surface->trimmedMeshes.size(), 1u);
  // As the tracing leaves a part with nothing kept.
  MemHandle kept = surface->trimmedMeshes[0];
  surface->trimmedMeshes[0] = 0;
  int32_t refused = 0;
  CGObj* result = ConvertToSurface(surface, &refused);
  surface->trimmedMeshes[0] = kept;
  if (result != surface) {
    ASSERT_EQ(result->GetTag(), kTagPolyList);
    EXPECT_NEAR(TotalArea(Faces(static_cast<CPolyList*>(result)->mesh)), 0.0, 1e-12);
  }
}

// Trimmed facets drop the renderer's half of the draw flags (the cull pair among
// them) and the primitive the surface was made as; the low half stays. While no
// trim is applied nothing changes, and undoing the trim gives both back.
TEST_F(TrimmedMeshesTest, TrimmingClearsTheRendererFlagsAndThePrimitiveUntilUndone) {
  struct DrawFlagsCase {
    int32_t flags, primitive, keptFlags;
  };
  const DrawFlagsCase cases[] = {
      {0x00030005, kPrimitiveSphere, 0x0005},
      {static_cast<int32_t>(0xFFFF0000u), kPrimitiveCube, 0},
      {0x0001FFFF, kPrimitiveCone, 0xFFFF},
  };
  for (const DrawFlagsCase& c : cases) {
    auto* sheet = static_cast<CPatchSurf*>(CreateByTag(kTagPatchSurf));
    sheet->InitPatchSurf(model->objectRoot, patch_samples::MakeGrid(1, 1, [](double, double) { return 0.0; }));
    sheet->UpdateBounds();
    sheet->renderLevel = c.flags;
    sheet->primitiveKind = c.primitive;
    CTrimCurve* trim = Trim({{0.3, 0.3}, {0.7, 0.3}, {0.7, 0.7}, {0.3, 0.7}}, sheet);
    RetessellateTrimmedSurface(sheet);
    EXPECT_EQ(sheet->renderLevel, c.flags) << "no trim applied yet";
    EXPECT_EQ(sheet->primitiveKind, c.primitive);
    Apply(sheet, {trim}, 0.05, 0.05);
    ASSERT_EQ(sheet->trimmedMeshes.size(), 1u);
    ASSERT_NE(sheet->trimmedMeshes[0], 0u);
    EXPECT_EQ(sheet->renderLevel, c.keptFlags) << std::hex << c.flags;
    EXPECT_EQ(sheet->primitiveKind, 0);
    UndoStep(CurrentJournal());
    EXPECT_EQ(sheet->trimState & kSurfTrimmed, 0);
    EXPECT_EQ(sheet->renderLevel, c.flags) << std::hex << c.flags;
    EXPECT_EQ(sheet->primitiveKind, c.primitive);
  }
}

// A closed curve projected onto the sheet and applied, picked outside it: the sheet
// keeps all but the disc under the curve.
TEST_F(TrimmedMeshesTest, AProjectedCircleCutsItsDiscOutOfTheSheet) {
  auto* circle = static_cast<CPolyLine*>(CreateByTag(kTagPolyline));
  circle->Attach(model->objectRoot, kAttachLast);
  constexpr int32_t kSides = 24;
  for (int32_t k = 0; k <= kSides; ++k) {
    const double a = 2 * std::numbers::pi * (k % kSides) / kSides;
    const double p[3] = {0.5 + 0.2 * std::cos(a), 0.5 + 0.2 * std::sin(a), 3};
    circle->AddPoint(p);
  }
  const double down[3] = {0, 0, -1};
  ProjectCurve(circle, surface, 1, down);
  ASSERT_FALSE(ErrAnyPending());
  ASSERT_EQ(surface->trims.size(), 1u);
  auto* trim = dynamic_cast<CTrimCurve*>(static_cast<CObject*>(ObjectFromId(surface->trims[0])));
  ASSERT_NE(trim, nullptr);
  EXPECT_NE(trim->IsClosedOnSurface(), 0);
  Apply(surface, {trim}, 0.05, 0.05);
  ErrRecord r{};
  EXPECT_EQ(ErrGet(kErrModel, &r), 0) << r.code;
  ASSERT_EQ(surface->trimState & kSurfTrimmed, kSurfTrimmed);
  ASSERT_EQ(surface->trimmedMeshes.size(), 1u);
  const double disc = kSides / 2.0 * 0.04 * std::sin(2 * std::numbers::pi / kSides);
  EXPECT_NEAR(TotalArea(Faces(surface->trimmedMeshes[0])), 1.0 - disc, 1e-6);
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

// An eight-sided tube of four rows of cells (row r at z = r / 4, column c at angle
// c / 8 turns, the last column repeating the first) with both end caps asked for.
CPolyMesh* TrimmedTube(CGModel* model, bool caps = true) {
  constexpr int32_t kRows = 5, kColumns = 9;
  auto* mesh = static_cast<CPolyMesh*>(CreateByTag(kTagPolyMesh));
  mesh->Attach(model->objectRoot, kAttachLast);
  const int32_t ends = caps ? kGridStartCap | kGridEndCap : 0;
  const MemHandle g = NewGridMesh(kMeshPoints, ends | kGridRowsClosed | kGridSeamTwice, kRows, kColumns);
  double* p = nullptr;
  GetGridMeshArrays(MemHandleDref(g), &p, nullptr, nullptr, nullptr);
  for (int32_t r = 0; r < kRows; ++r)
    for (int32_t c = 0; c < kColumns; ++c) {
      const double a = 2 * std::numbers::pi * (c % 8) / 8;
      double* q = p + 3 * (r * kColumns + c);
      q[0] = std::cos(a), q[1] = std::sin(a), q[2] = r / 4.0;
    }
  mesh->AttachGrid(g);
  return mesh;
}

// The tube's point at (u, v) on its flat facets.
void TrimmedTubePoint(double u, double v, double* out) {
  const int32_t c = std::min(static_cast<int32_t>(v * 8), 7);
  const double f = v * 8 - c;
  const double a0 = 2 * std::numbers::pi * c / 8, a1 = 2 * std::numbers::pi * (c + 1) / 8;
  out[0] = std::cos(a0) + f * (std::cos(a1) - std::cos(a0));
  out[1] = std::sin(a0) + f * (std::sin(a1) - std::sin(a0));
  out[2] = u;
}

TEST_F(TrimmedMeshesTest, ATubeWithAHoleInItsSideKeepsBothCaps) {
  CPolyMesh* tube = TrimmedTube(model);
  // A square hole, its sides sampled finely enough to meet every grid line on a facet.
  auto* trim = static_cast<CTrimCurve*>(CreateByTag(kTagTrimCurve));
  auto add = [trim](double u, double v) {
    double q[3];
    TrimmedTubePoint(u, v, q);
    const double uv[2] = {u, v};
    trim->AddPointUV(q, uv);
  };
  for (int32_t k = 0; k < 16; ++k) add(0.3, 0.3 + k * 0.025);
  for (int32_t k = 0; k < 16; ++k) add(0.3 + k * 0.025, 0.7);
  for (int32_t k = 0; k < 16; ++k) add(0.7, 0.7 - k * 0.025);
  // The last point comes back to the first only within rounding (0.7 - 0.4).
  for (int32_t k = 0; k <= 16; ++k) add(0.7 - k * 0.025, 0.3);
  trim->patchSelector = 0;
  AttachSurfaceTrim(tube, trim);
  trim->curveOwner = tube;
  trim->ownerRole = kRoleTrim;
  trim->visible |= kObjVisible;
  tube->primitiveKind = kPrimitiveCone;
  Apply(tube, {trim}, 0.05, 0.05);
  ASSERT_NE(tube->trimmedMesh, 0u);
  EXPECT_EQ(tube->primitiveKind, 0) << "a trimmed mesh is no longer the primitive it was made as";
  void* m = MemHandleDref(tube->trimmedMesh);
  EXPECT_EQ(RecordGet<int32_t>(m, kMeshOffFlags) & kMeshParams, 0) << "the caps carry no parameters";
  double* p = nullptr;
  int32_t* f = nullptr;
  GetMeshArrays(m, &p, nullptr, nullptr, &f, nullptr);
  // Area by the Newell vector of each (planar) face; sides and caps apart by their normal.
  double side = 0, caps = 0;
  std::vector<int32_t> corners;
  auto flush = [&] {
    double n[3] = {0, 0, 0};
    for (size_t i = 0; i < corners.size(); ++i) {
      const double* a = p + 3 * corners[i];
      const double* b = p + 3 * corners[(i + 1) % corners.size()];
      n[0] += (a[1] - b[1]) * (a[2] + b[2]);
      n[1] += (a[2] - b[2]) * (a[0] + b[0]);
      n[2] += (a[0] - b[0]) * (a[1] + b[1]);
    }
    const double area = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) / 2;
    (std::fabs(n[2]) > 1e-9 ? caps : side) += area;
    corners.clear();
  };
  for (int32_t at = 0; f[at] != kFaceListEnd; ++at) {
    if (f[at] >= 0) corners.push_back(f[at]);
    else if (!corners.empty()) flush();
  }
  if (!corners.empty()) flush();
  const double perimeter = 16 * std::sin(std::numbers::pi / 8);
  EXPECT_NEAR(side, perimeter * 1.0 * (1 - 0.16), 1e-9);
  EXPECT_NEAR(caps, 2 * 4 * std::sin(std::numbers::pi / 4), 1e-9);
  // Normals everywhere, each a unit vector on the side its faces face.
  double* normals = nullptr;
  GetMeshArrays(m, &p, &normals, nullptr, &f, nullptr);
  ASSERT_NE(normals, nullptr);
  for (int32_t at = 0, start = 0; f[at] != kFaceListEnd; ++at) {
    if (f[at] >= 0) continue;
    double n[3] = {0, 0, 0};
    for (int32_t i = start; i < at; ++i) {
      const double* a = p + 3 * f[i];
      const double* b = p + 3 * f[i + 1 < at ? i + 1 : start];
      n[0] += (a[1] - b[1]) * (a[2] + b[2]);
      n[1] += (a[2] - b[2]) * (a[0] + b[0]);
      n[2] += (a[0] - b[0]) * (a[1] + b[1]);
    }
    // A sliver of no area faces nowhere.
    const bool flat = std::hypot(n[0], n[1], n[2]) < 1e-12;
    for (int32_t i = start; i < at && !flat; ++i) {
      const double* q = normals + 3 * f[i];
      EXPECT_NEAR(std::hypot(q[0], q[1], q[2]), 1.0, 1e-9);
      EXPECT_GT(q[0] * n[0] + q[1] * n[1] + q[2] * n[2], 0.0) << "corner " << f[i] << " of the face at " << start;
    }
    start = at + 1;
  }
  // Taken off: nothing trimmed remains.
  RemoveTrims({trim});
  EXPECT_EQ(tube->trimmedMesh, 0u);
  EXPECT_EQ(tube->trimState & kSurfTrimmed, 0);
}

// Loops whose extreme point touches a grid line of the tube (rows at u = k / 4,
// columns at v = k / 8) from one side, or pass through grid points, leave exactly
// their own area of the parameter square out.
// A roof of two flat patches folded along a crease at x = 1 (z = x, then 2 - x),
// with a knot table pulling the crease to u = 0.2: a square hole across the crease is
// cut block by block, so every facet lies on one side and takes that side's normal;
// the ray-hit cache keeps the parameters before the knots, the mesh those after.
TEST_F(TrimmedMeshesTest, AHoleAcrossACreaseIsCutBlockByBlock) {
  auto roof = [](double x, double) { return x <= 1 ? x : 2 - x; };
  const MemHandle grid = patch_samples::MakeGrid(2, 1, roof);
  AddPatchCrease(grid, 0, 1);
  const MemHandle knots = MemNewHandle(5 * 8);
  ASSERT_NE(knots, 0u);
  const double knotValues[5] = {0, 0.2, 1, 0, 1};
  std::memcpy(MemHandleDref(knots), knotValues, sizeof knotValues);
  RecordPut<uint32_t>(MemHandleDref(grid), kPatchOffKnots, knots);
  auto* folded = static_cast<CPatchSurf*>(CreateByTag(kTagPatchSurf));
  folded->InitPatchSurf(model->objectRoot, grid);
  folded->UpdateBounds();
  // The square (0.3 .. 0.7)^2 in (u, v), its points on the roof (x = 2u).
  auto* trim = static_cast<CTrimCurve*>(CreateByTag(kTagTrimCurve));
  const TrimmedUV square = {{0.3, 0.3}, {0.7, 0.3}, {0.7, 0.7}, {0.3, 0.7}, {0.3, 0.3}};
  for (const auto& [u, v] : square) {
    const double q[3] = {2 * u, v, roof(2 * u, v)}, p[2] = {u, v};
    trim->AddPointUV(q, p);
  }
  trim->patchSelector = 0;
  AttachSurfaceTrim(folded, trim);
  trim->curveOwner = folded;
  trim->ownerRole = kRoleTrim;
  trim->visible |= kObjVisible;
  ASSERT_EQ(folded->DrawsNormals(), 0);
  Apply(folded, {trim}, 0.02, 0.02);
  ASSERT_EQ(folded->trimmedMeshes.size(), 1u);
  const MemHandle mesh = folded->trimmedMeshes[0];
  ASSERT_NE(mesh, 0u);
  EXPECT_EQ(folded->DrawsNormals(), 1) << "a trimmed surface draws with its normals setting on";
  // The plan of the roof less the hole's plan (0.8 x 0.4).
  const std::vector<TrimmedFace> faces = Faces(mesh);
  EXPECT_NEAR(TotalArea(faces), 2.0 - 0.32, 1e-9);
  double *points = nullptr, *normals = nullptr, *params = nullptr;
  int32_t* list = nullptr;
  GetMeshArrays(MemHandleDref(mesh), &points, &normals, &params, &list, nullptr);
  ASSERT_NE(normals, nullptr);
  ASSERT_NE(params, nullptr);
  const double side = 1 / std::sqrt(2.0);
  int32_t onCrease = 0, faceCount = 0;
  std::vector<int32_t> corners;
  for (int32_t at = 0;; ++at) {
    const int32_t f = list[at];
    if (f >= 0) {
      corners.push_back(f);
      continue;
    }
    if (!corners.empty()) {
      ++faceCount;
      double lo = 1e9, hi = -1e9;
      for (int32_t k : corners) lo = std::min(lo, points[3 * k]), hi = std::max(hi, points[3 * k]);
      const bool left = hi <= 1 + 1e-9;
      EXPECT_TRUE(left || lo >= 1 - 1e-9) << "a facet spans the crease: x " << lo << " .. " << hi;
      // The left patch rises with x, the right one falls: normals (-+1, 0, 1) / sqrt 2.
      const double expected[3] = {left ? -side : side, 0, side};
      for (int32_t k : corners) {
        const double dot = normals[3 * k] * expected[0] + normals[3 * k + 2] * expected[2];
        EXPECT_NEAR(std::fabs(dot), 1.0, 1e-6) << "x " << points[3 * k] << " on the " << (left ? "left" : "right");
        if (std::fabs(points[3 * k] - 1) < 1e-9) ++onCrease;
      }
      corners.clear();
    }
    if (f == kFaceListEnd) break;
  }
  EXPECT_GT(faceCount, 0);
  EXPECT_GT(onCrease, 0);
  // Cache: trunc(32768 x) of the whole-surface (x / 2, y); mesh: x / 2 through the knots.
  const MemHandle cache = RecordGet<uint32_t>(MemHandleDref(folded->PartGrid(0)), kPatchOffTrimCache);
  const int32_t vertices = RecordGet<int32_t>(MemHandleDref(mesh), kMeshOffRows);
  ASSERT_NE(cache, 0u);
  ASSERT_GE(MemHandleSize(cache), vertices * 4);
  const auto* q = static_cast<const int16_t*>(MemHandleDref(cache));
  for (int32_t i = 0; i < vertices; ++i) {
    const double x = points[3 * i], y = points[3 * i + 1];
    EXPECT_NEAR(static_cast<uint16_t>(q[2 * i]), std::trunc(x / 2 * 32768), 1.0) << x;
    EXPECT_NEAR(static_cast<uint16_t>(q[2 * i + 1]), std::trunc(y * 32768), 1.0) << y;
    EXPECT_NEAR(params[2 * i], x <= 1 ? 0.2 * x : 0.2 + 0.8 * (x - 1), 1e-6) << x;
    EXPECT_NEAR(params[2 * i + 1], y, 1e-6) << y;
  }
  // Undo: the normals setting as it was.
  UndoStep(CurrentJournal());
  EXPECT_EQ(folded->DrawsNormals(), 0);
}

// A hole wholly on one side of the crease, or touching it at one point, leaves the
// other block uncut: that block is kept when the outside of the hole is picked and
// dropped when its inside is.
TEST_F(TrimmedMeshesTest, ACreaseBlockNoTrimReachesFollowsThePickedSide) {
  // The square (0.1 .. 0.3) x (0.3 .. 0.7); a triangle whose tip touches the crease.
  const TrimmedUV square = {{0.1, 0.3}, {0.3, 0.3}, {0.3, 0.7}, {0.1, 0.7}, {0.1, 0.3}};
  const TrimmedUV tip = {{0.2, 0.3}, {0.5, 0.5}, {0.2, 0.7}, {0.2, 0.3}};
  struct Case {
    const TrimmedUV* loop;
    double pickU, pickV;
    double plan;  // by hand: the plan area kept, the roof being 2 x 1
  } cases[] = {{&square, 0.9, 0.9, 2.0 - 0.16}, {&square, 0.2, 0.5, 0.16}, {&square, 0.45, 0.5, 2.0 - 0.16},
               {&tip, 0.9, 0.9, 2.0 - 0.12},    {&tip, 0.3, 0.5, 0.12}};
  for (const Case& c : cases) {
    auto roof = [](double x, double) { return x <= 1 ? x : 2 - x; };
    const MemHandle grid = patch_samples::MakeGrid(2, 1, roof);
    AddPatchCrease(grid, 0, 1);
    auto* folded = static_cast<CPatchSurf*>(CreateByTag(kTagPatchSurf));
    folded->InitPatchSurf(model->objectRoot, grid);
    folded->UpdateBounds();
    auto* trim = static_cast<CTrimCurve*>(CreateByTag(kTagTrimCurve));
    for (const auto& [u, v] : *c.loop) {
      const double q[3] = {2 * u, v, roof(2 * u, v)}, p[2] = {u, v};
      trim->AddPointUV(q, p);
    }
    trim->patchSelector = 0;
    AttachSurfaceTrim(folded, trim);
    trim->curveOwner = folded;
    trim->ownerRole = kRoleTrim;
    trim->visible |= kObjVisible;
    Apply(folded, {trim}, c.pickU, c.pickV);
    ASSERT_EQ(folded->trimmedMeshes.size(), 1u);
    EXPECT_NEAR(TotalArea(Faces(folded->trimmedMeshes[0])), c.plan, 1e-9) << c.pickU << "," << c.pickV;
  }
}

// A one-cell grid no cut reaches (the loops are attached, never cut into it) stays or
// goes whole by the side of the trims its centre (0.5, 0.5) lies on: a trim keeps
// the side on its right, so a counter-clockwise loop is a hole and a clockwise one
// keeps its inside. Among loops around the centre the nearest along the ray
// decides; with none around it, the last trim does.
TEST_F(TrimmedMeshesTest, AGridNoCutReachesFollowsTheSideOfTheTrimsAroundIt) {
  const TrimmedUV ccwSmall = {{0.4, 0.4}, {0.6, 0.4}, {0.6, 0.6}, {0.4, 0.6}};
  const TrimmedUV cwSmall = {{0.4, 0.4}, {0.4, 0.6}, {0.6, 0.6}, {0.6, 0.4}};
  const TrimmedUV ccwBig = {{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.9}, {0.1, 0.9}};
  const TrimmedUV cwBig = {{0.1, 0.1}, {0.1, 0.9}, {0.9, 0.9}, {0.9, 0.1}};
  const TrimmedUV ccwAway = {{0.7, 0.7}, {0.9, 0.7}, {0.9, 0.9}, {0.7, 0.9}};
  const TrimmedUV cwAway = {{0.7, 0.7}, {0.7, 0.9}, {0.9, 0.9}, {0.9, 0.7}};
  struct Loop {
    const TrimmedUV* uv;
    bool active;
  };
  struct Case {
    const char* name;
    std::vector<Loop> loops;
    bool kept;
  } cases[] = {
      {"hole around", {{&ccwSmall, true}}, false},
      {"island around", {{&cwSmall, true}}, true},
      {"hole away", {{&ccwAway, true}}, true},
      {"island away", {{&cwAway, true}}, false},
      {"island in a hole", {{&ccwBig, true}, {&cwSmall, true}}, true},
      {"island in a hole, listed first", {{&cwSmall, true}, {&ccwBig, true}}, true},
      {"hole in an island", {{&cwBig, true}, {&ccwSmall, true}}, false},
      {"last of two away", {{&ccwAway, true}, {&cwAway, true}}, false},
      {"last of two away, swapped", {{&cwAway, true}, {&ccwAway, true}}, true},
      {"hole not applied", {{&ccwSmall, false}}, true},
  };
  for (const Case& c : cases) {
    auto* sheet = static_cast<CPatchSurf*>(CreateByTag(kTagPatchSurf));
    sheet->InitPatchSurf(model->objectRoot, patch_samples::MakeGrid(1, 1, [](double, double) { return 0.0; }));
    for (const Loop& l : c.loops) {
      CTrimCurve* t = Trim(*l.uv, sheet);
      if (l.active) t->trimFlags |= kTrimActive;
    }
    const MemHandle grid = NewGridMesh(kMeshPoints | kMeshNormals, 0, 2, 2);
    ASSERT_NE(grid, 0u);
    double *p = nullptr, *n = nullptr;
    GetGridMeshArrays(MemHandleDref(grid), &p, &n, nullptr, nullptr);
    for (int32_t k = 0; k < 4; ++k) {
      const double at[3] = {static_cast<double>(k % 2), static_cast<double>(k / 2), 0.0}, up[3] = {0, 0, 1};
      std::copy(at, at + 3, p + 3 * k);
      std::copy(up, up + 3, n + 3 * k);
    }
    MeshTopology* topo = BuildGridTopology(MemHandleDref(grid), nullptr, nullptr);
    MemHandleRelease(grid);
    ASSERT_NE(topo, nullptr);
    ASSERT_TRUE(CreateCutPools(16, 16, 64));
    const int32_t part = 0;
    const MemHandle regions = FindPlanarRegions(topo, sheet, &part, &TrimmedNormalAt, nullptr);
    topo->Delete();
    DeleteCutPools();
    ASSERT_NE(regions, 0u) << c.name;
    const std::vector<TrimmedFace> faces = Faces(regions);
    MemHandleRelease(regions);
    if (c.kept) {
      ASSERT_EQ(faces.size(), 1u) << c.name;
      EXPECT_EQ(faces[0].uv.size(), 4u) << c.name;
      EXPECT_NEAR(std::fabs(TotalArea(faces)), 1.0, 1e-12) << c.name;
    } else {
      EXPECT_TRUE(faces.empty()) << c.name;
    }
  }
}

TEST_F(TrimmedMeshesTest, LoopsTouchingAGridLineLeaveTheirOwnHole) {
  const TrimmedUV loops[] = {
      {{0.3, 0.3}, {0.5, 0.35}, {0.3, 0.4}},
      {{0.7, 0.3}, {0.5, 0.35}, {0.7, 0.4}},
      {{0.3, 0.55}, {0.4, 0.625}, {0.3, 0.7}, {0.35, 0.625}},
  };
  for (const TrimmedUV& loop : loops) {
    CPolyMesh* tube = TrimmedTube(model, false);
    CTrimCurve* t = Trim(loop, tube);
    for (int32_t k = 0; k < t->pointCount; ++k) TrimmedTubePoint(t->UV(k)[0], t->UV(k)[1], t->Pt(k));
    Apply(tube, {t}, 0.9, 0.9);
    ASSERT_NE(tube->trimmedMesh, 0u);
    double* uv = nullptr;
    int32_t* f = nullptr;
    GetMeshArrays(MemHandleDref(tube->trimmedMesh), nullptr, nullptr, &uv, &f, nullptr);
    ASSERT_NE(uv, nullptr);
    double area = 0;
    TrimmedUV face;
    for (int32_t at = 0;; ++at) {
      if (f[at] >= 0) {
        face.emplace_back(uv[2 * f[at]], uv[2 * f[at] + 1]);
        continue;
      }
      if (!face.empty()) area -= TrimmedArea2(face) / 2;
      face.clear();
      if (f[at] == kFaceListEnd) break;
    }
    EXPECT_NEAR(area, 1.0 - std::fabs(TrimmedArea2(loop)) / 2, 1e-9) << loop[0].first << "," << loop[0].second;
  }
}

TEST(TrimmedMeshesNormalTest, GridNormalsComeFromTheCellHoldingThePoint) {
  // A flat 3 x 3 grid at (u, v, 0) bent up along its last column: x = u, y = v.
  const MemHandle g = NewGridMesh(kMeshPoints, 0, 3, 3);
  double* p = nullptr;
  GetGridMeshArrays(MemHandleDref(g), &p, nullptr, nullptr, nullptr);
  for (int32_t r = 0; r < 3; ++r)
    for (int32_t c = 0; c < 3; ++c) {
      double* q = p + 3 * (r * 3 + c);
      q[0] = r / 2.0, q[1] = std::min(c, 1) / 2.0, q[2] = c == 2 ? 0.5 : 0.0;
    }
  struct Case {
    double u, v;
    int32_t answer;
    double normal[3];
  } cases[] = {
      {0.25, 0.25, 1, {0, 0, 1}},
      // In the bent column the v edge climbs straight up: the normal lies along -y.
      {0.25, 0.75, 1, {0, -1, 0}},
      // Exactly on the last column and row: the far edge of the cells before.
      {1.0, 1.0, 1, {0, -1, 0}},
      {1.2, 0.5, 0, {0, 0, 0}},
      {0.5, -0.1, 0, {0, 0, 0}},
  };
  void* locked = MemHandleLock(g);
  for (const Case& c : cases) {
    double u = c.u, v = c.v, n[3] = {0, 0, 0};
    EXPECT_EQ(GridNormalAt(locked, &u, &v, n), c.answer) << c.u << "," << c.v;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(n[k], c.normal[k], 1e-12) << c.u << "," << c.v;
  }
  MemHandleUnlock(g);
  MemHandleRelease(g);
}

}  // namespace

namespace {

// A tube patch surface: one patch along u (z from 0 to 1), four around v, its control
// points on the unit circle at twelve equal angles, the last column repeating the
// first, so both end rows close.
CPatchSurf* TrimmedCapTube(CGModel* model) {
  const MemHandle h = NewPatchGrid(3, 3, 4, 13, 0);
  void* g = MemHandleLock(h);
  for (int32_t r = 0; r < 4; ++r)
    for (int32_t c = 0; c < 13; ++c) {
      const double a = 2 * std::numbers::pi * (c % 12) / 12;
      const double p[3] = {std::cos(a), std::sin(a), r / 3.0};
      std::memcpy(static_cast<uint8_t*>(g) + PatchPointOffset(g, r, c), p, sizeof p);
    }
  MemHandleUnlock(h);
  auto* s = static_cast<CPatchSurf*>(CreateByTag(kTagPatchSurf));
  s->InitPatchSurf(model->objectRoot, h);
  s->UpdateBounds();
  return s;
}

// The area of a facet row's polygon (x, y), the row read from the facet mesh.
double TrimmedRowArea(CPatchSurf* s, bool last) {
  void* m = MemHandleDref(s->PartMesh(0));
  const int32_t rows = RecordGet<int32_t>(m, kMeshOffRows), columns = RecordGet<int32_t>(m, kMeshOffColumns);
  double* p = nullptr;
  GetGridMeshArrays(m, &p, nullptr, nullptr, nullptr);
  const double* row = p + 3 * (last ? (rows - 1) * columns : 0);
  double a = 0;
  for (int32_t c = 0; c < columns; ++c) {
    const double* q = row + 3 * c;
    const double* n = row + 3 * ((c + 1) % columns);
    a += q[0] * n[1] - n[0] * q[1];
  }
  return std::fabs(a) / 2;
}

TEST_F(TrimmedMeshesTest, TrimCapsCloseBothEndsOfATubeAndUndoTakesThemOut) {
  CPatchSurf* tube = TrimmedCapTube(model);
  tube->surfaceFlags |= kPatchSurfCaps;
  const double endArea[2] = {TrimmedRowArea(tube, true), TrimmedRowArea(tube, false)};
  ASSERT_GT(endArea[0], 2.5);
  EXPECT_TRUE(EndRowsClosed(tube, true));
  EXPECT_TRUE(EndRowsClosed(tube, false));
  EXPECT_EQ(MakeTrimCaps({tube, surface}), 2);
  EXPECT_EQ(tube->surfaceFlags & kPatchSurfCaps, 0);
  std::vector<CPatchSurf*> caps;
  for (TNode* n = tube->firstChild; n != nullptr; n = n->next)
    if (auto* c = dynamic_cast<CPatchSurf*>(n)) caps.push_back(c);
  ASSERT_EQ(caps.size(), 2u);
  EXPECT_TRUE(surface->firstChild == nullptr) << "the open sheet gets no cap";
  for (size_t k = 0; k < 2; ++k) {
    CPatchSurf* cap = caps[k];
    ASSERT_EQ(cap->trimmedMeshes.size(), 1u);
    ASSERT_NE(cap->trimmedMeshes[0], 0u);
    double* p = nullptr;
    int32_t* f = nullptr;
    void* m = MemHandleDref(cap->trimmedMeshes[0]);
    GetMeshArrays(m, &p, nullptr, nullptr, &f, nullptr);
    // Flat at its end's height, covering the end's outline.
    const int32_t n = RecordGet<int32_t>(m, kMeshOffRows);
    const double z = p[2];
    EXPECT_TRUE(std::fabs(z) < 1e-9 || std::fabs(z - 1) < 1e-9) << z;
    for (int32_t i = 0; i < n; ++i) EXPECT_NEAR(p[3 * i + 2], z, 1e-9);
    double area = 0;
    std::vector<int32_t> corners;
    for (int32_t at = 0; f[at] != kFaceListEnd; ++at) {
      if (f[at] >= 0) {
        corners.push_back(f[at]);
        continue;
      }
      for (size_t i = 0; i < corners.size(); ++i) {
        const double* a = p + 3 * corners[i];
        const double* b = p + 3 * corners[(i + 1) % corners.size()];
        area += (a[0] * b[1] - b[0] * a[1]) / 2;
      }
      corners.clear();
    }
    EXPECT_NEAR(std::fabs(area), endArea[z > 0.5 ? 0 : 1], 1e-9);
  }
  UndoStep(CurrentJournal());
  for (CPatchSurf* cap : caps) EXPECT_EQ(cap->parent, nullptr);
  EXPECT_NE(tube->surfaceFlags & kPatchSurfCaps, 0);
  RedoStep(CurrentJournal());
  for (CPatchSurf* cap : caps) EXPECT_EQ(cap->parent, tube);
  EXPECT_EQ(tube->surfaceFlags & kPatchSurfCaps, 0);
}

}  // namespace
