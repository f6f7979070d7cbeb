// Intersections through the exact patches: patch faces halved until flat, the cut
// traced and polished onto the true patches, against curves known in closed form
// and a dense sampling of the true surfaces; touching and coincident patches end in
// bounded work; polygon meshes made from closed outlines take part.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "surfaces/meshes/FaceList.h"
#include "surfaces/trims/FacePairIntersect.h"
#include "surfaces/trims/FacePairRefine.h"
#include "surfaces/meshes/MeshTopology.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceRecords.h"
#include "tests/surfaces/SurfaceTestSupport.h"

namespace {

using patch_samples::P3;

constexpr double kArcHeight = 0.3;

class SurfaceIntersectTest : public SurfaceLibraryTest {
 protected:
  void TearDown() override {
    for (MeshTopology* t : topologies) t->Delete();
    for (MemHandle h : handles) {
      MemHandleUnlock(h);
      MemHandleRelease(h);
    }
    SurfaceLibraryTest::TearDown();
  }
  // Keeps the grid locked for the test; answers its record.
  void* Keep(MemHandle h) {
    handles.push_back(h);
    return MemHandleLock(h);
  }
  MeshTopology* Patches(void* grid) {
    MeshTopology* t = BuildPatchTopology(grid);
    EXPECT_NE(t, nullptr);
    UnweightPatchTopology(t, grid);
    topologies.push_back(t);
    return t;
  }
  // A quarter of the unit cylinder about z, exact: weighted cubic arcs from (1, 0) to
  // (0, 1) across v, z from -1 to 1 across u.
  void* QuarterCylinder() {
    const MemHandle h = NewPatchGrid(3, 3, 4, 4, 1);
    void* g = MemHandleDref(h);
    const double w1 = std::sqrt(0.5);
    // The weighted quadratic arc raised to degree 3: (x w, y w, w).
    const double arc[4][3] = {{1, 0, 1},
                              {(1 + 2 * w1) / 3, 2 * w1 / 3, (1 + 2 * w1) / 3},
                              {2 * w1 / 3, (2 * w1 + 1) / 3, (2 * w1 + 1) / 3},
                              {0, 1, 1}};
    for (int32_t r = 0; r < 4; ++r)
      for (int32_t c = 0; c < 4; ++c) {
        const double z = -1.0 + 2.0 * r / 3;
        const double p[4] = {arc[c][0], arc[c][1], z * arc[c][2], arc[c][2]};
        std::memcpy(static_cast<uint8_t*>(g) + PatchPointOffset(g, r, c), p, sizeof p);
      }
    return Keep(h);
  }
  // A flat patch over [-0.5, 1.5]^2 at height z.
  void* FlatPatch(double z) {
    const MemHandle h = NewPatchGrid(3, 3, 4, 4, 0);
    void* g = MemHandleDref(h);
    for (int32_t r = 0; r < 4; ++r)
      for (int32_t c = 0; c < 4; ++c) {
        const double p[3] = {-0.5 + 2.0 * c / 3, -0.5 + 2.0 * r / 3, z};
        std::memcpy(static_cast<uint8_t*>(g) + PatchPointOffset(g, r, c), p, sizeof p);
      }
    return Keep(h);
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
  static P3 PointOf(const CutChain& c, size_t i) { return {c.points[3 * i], c.points[3 * i + 1], c.points[3 * i + 2]}; }
  static size_t Count(const CutChain& c) { return c.points.size() / 3; }
  std::vector<MeshTopology*> topologies;
  std::vector<MemHandle> handles;
};

// ---- Halving patch faces ----

TEST_F(SurfaceIntersectTest, HalvingAPatchFacePutsItsNewVerticesOnTheSurfaceAndSharesThem) {
  // Two patches side by side across v: the second shares the first's side at v = 1/2.
  void* g = Keep(patch_samples::MakeGrid(1, 2, [](double x, double y) { return std::sin(x) + 0.3 * y * y; }));
  MeshTopology* t = Patches(g);
  t->LockTopology();
  ASSERT_EQ(t->FaceCountUsed(), 2);
  ASSERT_EQ(t->VertexCountUsed(), 6);
  // Faces are pushed at the list head: the first in the list is the second patch.
  const int32_t second = t->firstFace, first = t->GetTopoFace(second)->next;
  ASSERT_EQ(t->GetTopoVertex(t->GetTopoFace(first)->corners[3])->v, 0.0);
  TopoFace* half = t->SplitFaceU(first, 0.5);
  ASSERT_NE(half, nullptr);
  EXPECT_EQ(t->FaceCountUsed(), 3);
  EXPECT_EQ(t->VertexCountUsed(), 8);
  // The neighbour cut at the same u finds the vertex already on its side.
  ASSERT_NE(t->SplitFaceU(second, 0.5), nullptr);
  EXPECT_EQ(t->FaceCountUsed(), 4);
  EXPECT_EQ(t->VertexCountUsed(), 9);
  // Then across v inside one quarter.
  ASSERT_NE(t->SplitFaceV(first, 0.5), nullptr);
  EXPECT_EQ(t->VertexCountUsed(), 11);
  for (TopoVertex* v = t->GetTopoVertex(t->firstVertex); v != nullptr; v = t->GetTopoVertex(v->next)) {
    const P3 want = patch_samples::SurfacePoint(g, v->u, v->v);
    EXPECT_NEAR(v->position[0], want.x, 1e-12) << v->u << "," << v->v;
    EXPECT_NEAR(v->position[1], want.y, 1e-12);
    EXPECT_NEAR(v->position[2], want.z, 1e-12);
  }
  // Every face keeps the net of its own piece: its corner points are its corners'.
  for (TopoFace* f = t->GetTopoFace(t->firstFace); f != nullptr; f = t->GetTopoFace(f->next)) {
    const int32_t netCorner[4] = {12, 15, 3, 0};
    for (int k = 0; k < 4; ++k) {
      const TopoVertex* v = t->GetTopoVertex(f->corners[k]);
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(f->Room()[3 * netCorner[k] + c], v->position[c], 1e-12);
    }
  }
  // A cut outside the face, or where its two sides disagree, is refused.
  EXPECT_EQ(t->SplitFaceU(first, 1.5), nullptr);
  EXPECT_EQ(t->SplitFaceV(-1, 0.5), nullptr);
  t->UnlockTopology();
}

// ---- A plane through a cylinder ----

struct ArcCase {
  double tolerance;
};

class SurfaceIntersectArcTest : public SurfaceIntersectTest, public ::testing::WithParamInterface<ArcCase> {};

TEST_P(SurfaceIntersectArcTest, APlaneCutsTheCylinderInItsCircleWithinTheToleranceAndExactlyOncePolished) {
  const double tolerance = GetParam().tolerance;
  void* cylinder = QuarterCylinder();
  void* plane = FlatPatch(kArcHeight);
  PatchRefineSettings settings;
  settings.tolerance = tolerance;
  settings.weighted[0] = {cylinder, nullptr};
  std::vector<CutChain> chains;
  ASSERT_EQ(IntersectTopologies(Patches(cylinder), Patches(plane), &chains, &settings), 1);
  ASSERT_EQ(chains.size(), 1u);
  CutChain& c = chains[0];
  ASSERT_TRUE(AllFinite(c));
  const size_t n = Count(c);
  ASSERT_GE(n, 3u);
  // Traced on faces flat within the tolerance: that close to the true circle.
  for (size_t i = 0; i < n; ++i) {
    const P3 p = PointOf(c, i);
    EXPECT_NEAR(p.z, kArcHeight, 1e-9);
    EXPECT_NEAR(std::hypot(p.x, p.y), 1.0, tolerance) << i;
  }
  // Polished: on the circle, and each point's parameters give it back on both patches.
  EXPECT_EQ(PolishCutChain(&c, {cylinder, nullptr}, {plane, nullptr}, 10 * tolerance), static_cast<int32_t>(n));
  double lowest = 9, highest = -9;
  for (size_t i = 0; i < n; ++i) {
    const P3 p = PointOf(c, i);
    EXPECT_NEAR(p.z, kArcHeight, 1e-9);
    EXPECT_NEAR(std::hypot(p.x, p.y), 1.0, 1e-9) << i;
    for (const auto& [grid, uv] : {std::pair{cylinder, &c.uvA}, std::pair{plane, &c.uvB}}) {
      const P3 q = patch_samples::SurfacePoint(grid, (*uv)[2 * i], (*uv)[2 * i + 1]);
      EXPECT_LT(patch_samples::Len(q - p), 1e-9) << i;
    }
    const double angle = std::atan2(p.y, p.x);
    lowest = std::min(lowest, angle);
    highest = std::max(highest, angle);
  }
  // From one end of the arc to the other, where it leaves the cylinder's patch.
  EXPECT_NEAR(lowest, 0.0, 1e-9);
  EXPECT_NEAR(highest, M_PI / 2, 1e-9);
  EXPECT_NEAR(c.uvA[1], c.uvA[1] < 0.5 ? 0.0 : 1.0, 1e-12);
  EXPECT_NEAR(c.uvA[2 * n - 1], c.uvA[2 * n - 1] < 0.5 ? 0.0 : 1.0, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Tolerances, SurfaceIntersectArcTest,
                         ::testing::Values(ArcCase{0.1}, ArcCase{0.01}, ArcCase{0.0005}));

TEST_F(SurfaceIntersectTest, ATighterToleranceTracesMorePoints) {
  std::vector<size_t> counts;
  for (double tolerance : {0.1, 0.01, 0.001}) {
    PatchRefineSettings settings;
    settings.tolerance = tolerance;
    void* cylinder = QuarterCylinder();
    settings.weighted[0] = {cylinder, nullptr};
    std::vector<CutChain> chains;
    ASSERT_EQ(IntersectTopologies(Patches(cylinder), Patches(FlatPatch(kArcHeight)), &chains, &settings), 1);
    ASSERT_EQ(chains.size(), 1u);
    counts.push_back(Count(chains[0]));
  }
  EXPECT_LT(counts[0], counts[1]);
  EXPECT_LT(counts[1], counts[2]);
}

TEST_F(SurfaceIntersectTest, AStraightLineWhereATiltedPlaneCrossesAFlatOne) {
  // Two flat patches: the cut is the line y = 0.5 (in the flat patch at z = 0)
  // wherever the tilted one, z = y - 0.5, crosses it.
  void* flat = FlatPatch(0.0);
  const MemHandle h = NewPatchGrid(3, 3, 4, 4, 0);
  void* tilted = Keep(h);
  for (int32_t r = 0; r < 4; ++r)
    for (int32_t c = 0; c < 4; ++c) {
      const double y = -0.5 + 2.0 * r / 3;
      const double p[3] = {-0.2 + 1.2 * c / 3, y, y - 0.5};
      std::memcpy(static_cast<uint8_t*>(tilted) + PatchPointOffset(tilted, r, c), p, sizeof p);
    }
  std::vector<CutChain> chains;
  ASSERT_EQ(IntersectTopologies(Patches(flat), Patches(tilted), &chains), 1);
  ASSERT_EQ(chains.size(), 1u);
  CutChain& c = chains[0];
  PolishCutChain(&c, {flat, nullptr}, {tilted, nullptr}, 0.1);
  double lo = 9, hi = -9;
  for (size_t i = 0; i < Count(c); ++i) {
    const P3 p = PointOf(c, i);
    EXPECT_NEAR(p.y, 0.5, 1e-9);
    EXPECT_NEAR(p.z, 0.0, 1e-9);
    lo = std::min(lo, p.x);
    hi = std::max(hi, p.x);
  }
  EXPECT_NEAR(lo, -0.2, 1e-9);
  EXPECT_NEAR(hi, 1.0, 1e-9);
}

// ---- Against a dense sampling of the true surfaces ----

TEST_F(SurfaceIntersectTest, TwoCurvedPatchGridsMeetWhereDenseSamplingOfTheTrueSurfacesSays) {
  auto wave = [](double x, double y) { return 0.3 * std::sin(2 * x) + 0.05 * y * y; };
  auto slope = [](double x, double y) { return 0.4 * (y - 1) + 0.1 * x; };
  // Both grids place (x, y) = (2 s, 2 t): the same parameters mean the same spot.
  void* a = Keep(patch_samples::MakeGrid(2, 2, wave));
  void* b = Keep(patch_samples::MakeGrid(2, 2, slope));
  std::vector<CutChain> chains;
  ASSERT_EQ(IntersectTopologies(Patches(a), Patches(b), &chains), 1);
  ASSERT_EQ(chains.size(), 1u);
  CutChain& c = chains[0];
  const size_t n = Count(c);
  PolishCutChain(&c, {a, nullptr}, {b, nullptr}, 0.1);
  ASSERT_TRUE(AllFinite(c));
  std::vector<P3> reference;
  constexpr int32_t kDense = 400;
  auto gap = [&](double s, double t) {
    return patch_samples::SurfacePoint(a, s, t).z - patch_samples::SurfacePoint(b, s, t).z;
  };
  // Sign changes of the height gap along dense lines of both parameters.
  for (int32_t i = 0; i <= kDense; ++i)
    for (int32_t j = 0; j < kDense; ++j)
      for (const bool alongT : {true, false}) {
        const double fixed = 1.0 * i / kDense, x0 = 1.0 * j / kDense, x1 = 1.0 * (j + 1) / kDense;
        auto at = [&](double x) { return alongT ? gap(fixed, x) : gap(x, fixed); };
        const double d0 = at(x0), d1 = at(x1);
        if ((d0 < 0) == (d1 < 0)) continue;
        const double x = x0 + (x1 - x0) * d0 / (d0 - d1);
        reference.push_back(alongT ? patch_samples::SurfacePoint(b, fixed, x) : patch_samples::SurfacePoint(b, x, fixed));
      }
  ASSERT_GT(reference.size(), 600u);
  auto nearest = [](const P3& p, const std::vector<P3>& set) {
    double best = 1e9;
    for (const P3& q : set) best = std::min(best, patch_samples::Len(p - q));
    return best;
  };
  std::vector<P3> traced;
  for (size_t i = 0; i < n; ++i) traced.push_back(PointOf(c, i));
  for (const P3& p : traced) EXPECT_LT(nearest(p, reference), 4e-3) << p.x << "," << p.y;
  // Every sampled crossing lies near the traced polyline.
  auto nearestSegment = [&](const P3& p) {
    double best = 1e9;
    for (size_t i = 0; i + 1 < traced.size(); ++i) {
      const P3 d = traced[i + 1] - traced[i];
      const double len2 = patch_samples::Dot(d, d);
      const double s = len2 > 0 ? std::clamp(patch_samples::Dot(p - traced[i], d) / len2, 0.0, 1.0) : 0.0;
      best = std::min(best, patch_samples::Len(p - (traced[i] + d * s)));
    }
    return best;
  };
  for (size_t k = 0; k < reference.size(); k += 7) EXPECT_LT(nearestSegment(reference[k]), 0.03);
  // On the true crossing both grids' parameters agree.
  for (size_t i = 0; i < n; ++i) {
    EXPECT_NEAR(c.uvA[2 * i], c.uvB[2 * i], 1e-7) << i;
    EXPECT_NEAR(c.uvA[2 * i + 1], c.uvB[2 * i + 1], 1e-7) << i;
    EXPECT_NEAR(gap(c.uvA[2 * i], c.uvA[2 * i + 1]), 0.0, 1e-9) << i;
  }
}

// ---- Touching and coincident patches ----

struct ContactCase {
  const char* name;
  double lift;       // the second sheet's height over the bump's top (0: touching)
  bool coincident;   // the second surface is the first again
  double tolerance;
};

class SurfaceIntersectContactTest : public SurfaceIntersectTest, public ::testing::WithParamInterface<ContactCase> {};

TEST_P(SurfaceIntersectContactTest, TouchingOrCoincidentPatchesEndWithAResultOrTheNoCrossingError) {
  const ContactCase& k = GetParam();
  auto bowl = [](double x, double y) { return -((x - 1) * (x - 1) + (y - 1) * (y - 1)); };
  void* a = Keep(patch_samples::MakeGrid(2, 2, bowl));
  // The top of the dome: its control net is symmetric about (1, 1), so it is there.
  const double top = patch_samples::SurfacePoint(a, 0.5, 0.5).z;
  void* b = k.coincident ? Keep(patch_samples::MakeGrid(2, 2, bowl))
                         : Keep(patch_samples::MakeGrid(2, 2, [&](double, double) { return top + k.lift; }));
  MeshTopology* ta = Patches(a);
  MeshTopology* tb = Patches(b);
  PatchRefineSettings settings;
  settings.tolerance = k.tolerance;
  std::vector<CutChain> chains;
  const int32_t result = IntersectTopologies(ta, tb, &chains, &settings);
  // The refinement stops at its bounds whatever the tolerance.
  EXPECT_LE(ta->FaceCountUsed(), 4 * kRefineMostFaces);
  EXPECT_LE(tb->FaceCountUsed(), 4 * kRefineMostFaces);
  if (result == 0) {
    EXPECT_TRUE(chains.empty());
    EXPECT_EQ(PendingCode(), kCutErrNoCrossing);
  }
  EXPECT_FALSE(ErrAnyPending());
  for (CutChain& c : chains) {
    ASSERT_TRUE(AllFinite(c));
    const std::vector<double> before = c.points;
    PolishCutChain(&c, {a, nullptr}, {b, nullptr}, 0.05);
    ASSERT_TRUE(AllFinite(c));
    // Where the surfaces are tangent the steps fail and the point stays as traced;
    // nothing moves further than allowed.
    for (size_t i = 0; i < Count(c); ++i) {
      const double d = std::hypot(c.points[3 * i] - before[3 * i], c.points[3 * i + 1] - before[3 * i + 1],
                                  c.points[3 * i + 2] - before[3 * i + 2]);
      EXPECT_LE(d, 0.05 + 1e-12);
    }
    // Touching at the top: whatever was traced lies at the top.
    if (!k.coincident) {
      for (size_t i = 0; i < Count(c); ++i) EXPECT_NEAR(c.points[3 * i + 2], top + k.lift, 1e-9);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Contacts, SurfaceIntersectContactTest,
                         ::testing::Values(ContactCase{"Touching", 0.0, false, 0.01},
                                           ContactCase{"JustBelowTheTop", -1e-7, false, 0.01},
                                           ContactCase{"Coincident", 0.0, true, 0.01},
                                           ContactCase{"CoincidentWithNoTolerance", 0.0, true, 0.0}),
                         [](const ::testing::TestParamInfo<ContactCase>& info) { return info.param.name; });

TEST_F(SurfaceIntersectTest, PatchesFarApartReportTheNoCrossingError) {
  std::vector<CutChain> chains;
  EXPECT_EQ(IntersectTopologies(Patches(FlatPatch(0.0)), Patches(FlatPatch(5.0)), &chains), 0);
  EXPECT_EQ(PendingCode(), kCutErrNoCrossing);
  EXPECT_TRUE(chains.empty());
}

// ---- A polygon mesh from a closed outline ----

TEST_F(SurfaceIntersectTest, APolygonMeshFromAnOutlineIsCutAcrossItsWholeFace) {
  const double square[12] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
  const MemHandle poly = PolyMeshFromPolygon(square, 4);
  ASSERT_NE(poly, 0u);
  Keep(poly);
  MeshTopology* outline = BuildMeshTopology(poly);
  ASSERT_NE(outline, nullptr);
  topologies.push_back(outline);
  EXPECT_EQ(outline->refusedFaces, 0);
  EXPECT_EQ(outline->FaceCountUsed(), 2);
  // An upright wall at x = 0.3 across it, as exact patches.
  const MemHandle h = NewPatchGrid(3, 3, 4, 4, 0);
  void* wall = Keep(h);
  for (int32_t r = 0; r < 4; ++r)
    for (int32_t c = 0; c < 4; ++c) {
      const double p[3] = {0.3, -2.0 + 4.0 * c / 3, -1.0 + 2.0 * r / 3};
      std::memcpy(static_cast<uint8_t*>(wall) + PatchPointOffset(wall, r, c), p, sizeof p);
    }
  std::vector<CutChain> chains;
  ASSERT_EQ(IntersectTopologies(outline, Patches(wall), &chains), 1);
  ASSERT_EQ(chains.size(), 1u);
  double lo = 9, hi = -9;
  for (size_t i = 0; i < Count(chains[0]); ++i) {
    const P3 p = PointOf(chains[0], i);
    EXPECT_NEAR(p.x, 0.3, 1e-9);
    EXPECT_NEAR(p.z, 0.0, 1e-9);
    lo = std::min(lo, p.y);
    hi = std::max(hi, p.y);
  }
  EXPECT_NEAR(lo, -1.0, 1e-9);
  EXPECT_NEAR(hi, 1.0, 1e-9);
}

}  // namespace
