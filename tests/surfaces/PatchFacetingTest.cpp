// Faceting of patches to the screen: pieces outside the view dropped, pieces past
// the guard box quartered, the rest halved flat; leaf corners with positions and
// normals (poles looked past); triangles that leave no crack inside a patch, and
// patches that meet along a curved seam both lying within the boundary tolerance of
// it; blocks that never span a crease.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "surfaces/patches/BezierPatch.h"
#include "surfaces/facets/PatchFaceting.h"
#include "surfaces/SurfaceRecords.h"
#include "tests/surfaces/SurfaceTestSupport.h"

namespace {

class PatchFacetingTest : public SurfaceLibraryTest {
 protected:
  void SetUp() override {
    SurfaceLibraryTest::SetUp();
    ASSERT_TRUE(StartFacetPools());
    SetFacetProjection(1, 0.0, nullptr);
    SetWideView();
    SetFacetLeafSink(nullptr);
  }
  void TearDown() override {
    SetFacetTriangleSink(nullptr);
    SetFacetLeafSink(nullptr);
    QuitFacetPools();
    SurfaceLibraryTest::TearDown();
  }
  // A view 800 by 600 about the centre, depth -500..500; the guard box half as big
  // again on every side.
  static void SetWideView() {
    const double view[6] = {-400, -300, -500, 400, 300, 500};
    const double guard[6] = {-800, -600, -1000, 800, 600, 1000};
    SetFacetViewBoxes(view, guard);
  }
};

// The leaves the standard sink took, counted.
int32_t facetingLeafCount = 0;
void CountingFacetSink(FacetPatch* patch, FacetPatchNode* node) {
  ++facetingLeafCount;
  CollectFacetLeaf(patch, node);
}

// Triangles as the sink gets them: three vertices of six longs.
std::vector<std::array<int32_t, 18>> facetingTriangles;
void KeepFacetTriangle(const int32_t* a, const int32_t* b, const int32_t* c) {
  std::array<int32_t, 18> t{};
  std::memcpy(t.data(), a, 24);
  std::memcpy(t.data() + 6, b, 24);
  std::memcpy(t.data() + 12, c, 24);
  facetingTriangles.push_back(t);
}

// A bicubic node with its four corner vertices linked round it; points (i, j) from
// the function, three reals each (four with a weight).
template <class F>
FacetPatchNode* FacetingNode(const FacetPatch& patch, F point) {
  FacetPatchNode* n = NewFacetNode();
  const int32_t index = n->index;
  for (int32_t i = 0; i <= patch.degreeU; ++i)
    for (int32_t j = 0; j <= patch.degreeV; ++j) point(i, j, n->points.real + (i * (patch.degreeV + 1) + j) * patch.values);
  int32_t c[4];
  const uint16_t uv[4][2] = {{0, 0x8000}, {0, 0}, {0x8000, 0x8000}, {0x8000, 0}};
  for (int32_t s = 0; s < 4; ++s) {
    FacetVertex* v = NewFacetVertex();
    c[s] = v->index;
    v->u = uv[s][0];
    v->v = uv[s][1];
  }
  auto link = [](int32_t lo, int32_t hi, bool alongU) {
    FacetVertex* a = GetFacetVertex(lo);
    FacetVertex* b = GetFacetVertex(hi);
    (alongU ? a->nextU : a->nextV) = hi;
    (alongU ? b->prevU : b->prevV) = lo;
  };
  link(c[kFacetCorner00], c[kFacetCorner10], true);
  link(c[kFacetCorner01], c[kFacetCorner11], true);
  link(c[kFacetCorner00], c[kFacetCorner01], false);
  link(c[kFacetCorner10], c[kFacetCorner11], false);
  n = GetFacetNode(index);
  std::memcpy(n->corner, c, sizeof c);
  return n;
}

// A flat square patch 100 units wide with its corner at (x, y), at depth z.
FacetPatchNode* FacetingSquare(const FacetPatch& patch, double x, double y, double z) {
  return FacetingNode(patch, [=](int32_t i, int32_t j, double* p) {
    p[0] = x + 100.0 * i / 3.0;
    p[1] = y + 100.0 * j / 3.0;
    p[2] = z;
  });
}

TEST_F(PatchFacetingTest, PiecesOutsideTheViewGiveNoLeaves) {
  struct Case {
    const char* name;
    double x, y, z;
    bool seen;
  };
  const Case cases[] = {
      {"inside", -50, -50, 0, true},     {"beyond far", -50, -50, 600, false}, {"before near", -50, -50, -600, false},
      {"left", -550, -50, 0, false},     {"right", 450, -50, 0, false},       {"below", -50, -450, 0, false},
      {"above", -50, 350, 0, false},     {"straddling right", 350, -50, 0, true},
  };
  SetFacetLeafSink(&CountingFacetSink);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    facetingLeafCount = 0;
    FacetPatch patch;
    FacetPatchClipDepth(&patch, FacetingSquare(patch, c.x, c.y, c.z));
    EXPECT_EQ(ErrAnyPending(), false);
    if (c.seen)
      EXPECT_GE(facetingLeafCount, 4);
    else
      EXPECT_EQ(facetingLeafCount, 0);
    FlushFacetLeaves(&patch);
    EmptyFacetPools();
  }
}

// A patch much wider than the guard box is quartered until its pieces fit; the
// pieces outside the view are dropped, so every leaf drawn touches the view.
TEST_F(PatchFacetingTest, AWidePatchIsQuarteredAndItsOutsidePiecesDropped) {
  SetFacetTriangleSink(&KeepFacetTriangle);
  facetingTriangles.clear();
  FacetPatch patch;
  FacetPatchNode* n = FacetingNode(patch, [](int32_t i, int32_t j, double* p) {
    p[0] = -3000.0 + 2000.0 * i;
    p[1] = -250.0 + 500.0 * j / 3.0;
    p[2] = 0.0;
  });
  FacetPatchClipDepth(&patch, n);
  const int32_t leaves = FlushFacetLeaves(&patch);
  EXPECT_FALSE(ErrAnyPending());
  EXPECT_GE(leaves, 4);
  ASSERT_FALSE(facetingTriangles.empty());
  double lo = 1e9, hi = -1e9;
  for (const auto& t : facetingTriangles) {
    double tlo = 1e9, thi = -1e9;
    for (int32_t k = 0; k < 3; ++k) {
      tlo = std::min(tlo, t[6 * k] / 1024.0);
      thi = std::max(thi, t[6 * k] / 1024.0);
    }
    EXPECT_LE(tlo, 400.0 + 1.0);
    EXPECT_GE(thi, -400.0 - 1.0);
    lo = std::min(lo, tlo);
    hi = std::max(hi, thi);
  }
  // The view is covered from side to side, and nothing reaches the far ends.
  EXPECT_LE(lo, -400.0);
  EXPECT_GE(hi, 400.0);
  EXPECT_GT(lo, -3000.0);
  EXPECT_LT(hi, 3000.0);
}

TEST_F(PatchFacetingTest, AValuesCountThatDoesNotMatchTheWeightingFails) {
  SetFacetLeafSink(&CountingFacetSink);
  for (int32_t rational : {0, 1}) {
    SCOPED_TRACE(rational);
    facetingLeafCount = 0;
    FacetPatch patch;
    patch.rational = rational;
    patch.values = rational ? 3 : 4;
    FacetPatchClipDepth(&patch, FacetingSquare(patch, -50, -50, 0));
    ErrRecord record;
    ASSERT_NE(ErrGet(kErrTools, &record), 0);
    EXPECT_EQ(record.code, kFacetErrFormat);
    EXPECT_EQ(facetingLeafCount, 0);
    // The description is left as it was.
    EXPECT_EQ(patch.rational, rational);
    EXPECT_EQ(patch.values, rational ? 3 : 4);
    ResetErrorHandler(kErrTools);
    EmptyFacetPools();
  }
}

// In a parallel view a plane's leaves all carry the plane's normal, oriented as
// Du x Dv, and their corners lie on the plane.
TEST_F(PatchFacetingTest, ParallelViewCornersLieOnThePlaneWithItsNormal) {
  SetFacetTriangleSink(&KeepFacetTriangle);
  facetingTriangles.clear();
  FacetPatch patch;
  // z = 0.25 x - 0.5 y: Du x Dv is along (-0.25, 0.5, 1).
  FacetPatchNode* n = FacetingNode(patch, [](int32_t i, int32_t j, double* p) {
    p[0] = -150.0 + 100.0 * i + 10.0 * j * j;  // bent in x, so it is cut more than once
    p[1] = -150.0 + 100.0 * j;
    p[2] = 0.25 * p[0] - 0.5 * p[1];
  });
  FacetPatchClipDepth(&patch, n);
  FlushFacetLeaves(&patch);
  ASSERT_FALSE(facetingTriangles.empty());
  const double len = std::sqrt(0.0625 + 0.25 + 1.0);
  const double want[3] = {-0.25 / len, 0.5 / len, 1.0 / len};
  for (const auto& t : facetingTriangles)
    for (int32_t k = 0; k < 3; ++k) {
      const int32_t* v = t.data() + 6 * k;
      const double x = v[0] / 1024.0, y = v[1] / 1024.0, z = v[2] / 1024.0;
      EXPECT_NEAR(z, 0.25 * x - 0.5 * y, 3.0 / 1024.0);
      for (int32_t i = 0; i < 3; ++i) EXPECT_NEAR(v[3 + i] / 65536.0, want[i], 0.01);
    }
}

// Seen from 1000 units, a square at depth 200 shrinks by 1000 / 1200 about the
// view's centre; the centre (30, 20) is added on the way to the screen. The real
// path and the 22.10 path agree.
TEST_F(PatchFacetingTest, APerspectiveViewDividesByTheDepth) {
  const double centre[2] = {30.0, 20.0};
  SetFacetProjection(0, 1000.0, centre);
  SetFacetTriangleSink(&KeepFacetTriangle);
  for (bool fixedPath : {false, true}) {
    SCOPED_TRACE(fixedPath ? "fixed" : "real");
    facetingTriangles.clear();
    FacetPatch patch;
    FacetPatchNode* n = FacetingSquare(patch, -60, -60, 200);
    for (int32_t i = 0; i < 16; ++i)
      for (int32_t k = 0; k < 3; ++k) n->points.real[3 * i + k] += k < 2 ? 10.0 : 0.0;  // -50 .. 50
    if (fixedPath) {
      for (int32_t p = 0; p < 48; ++p) n->points.fixed[p] = static_cast<int32_t>(n->points.real[p] * 1024.0);
      FacetFixedPatch(&patch, n);
    } else {
      FacetPatchClipDepth(&patch, n);
    }
    EXPECT_EQ(patch.rational, 0);
    EXPECT_EQ(patch.values, 3);
    FlushFacetLeaves(&patch);
    ASSERT_FALSE(facetingTriangles.empty());
    const double half = 50.0 * 1000.0 / 1200.0, depth = 200.0 * 1000.0 / 1200.0;
    double lo[2] = {1e9, 1e9}, hi[2] = {-1e9, -1e9};
    for (const auto& t : facetingTriangles)
      for (int32_t k = 0; k < 3; ++k) {
        const int32_t* v = t.data() + 6 * k;
        for (int32_t i = 0; i < 2; ++i) {
          lo[i] = std::min(lo[i], v[i] / 1024.0 - centre[i]);
          hi[i] = std::max(hi[i], v[i] / 1024.0 - centre[i]);
        }
        // The weight carries 10 fraction bits: 1.2 is held as 1228 / 1024.
        EXPECT_NEAR(v[2] / 1024.0, depth, depth / 1000.0);
        EXPECT_EQ(v[3], 0);
        EXPECT_EQ(v[4], 0);
        EXPECT_EQ(std::abs(v[5]), 65536);
      }
    for (int32_t i = 0; i < 2; ++i) {
      EXPECT_NEAR(lo[i], -half, half / 1000.0);
      EXPECT_NEAR(hi[i], half, half / 1000.0);
    }
    EmptyFacetPools();
  }
}

// A fan whose first row is one point (a pole at corners 00 and 01): the normals
// there come from the points across the collapsed edge, plain or weighted.
TEST_F(PatchFacetingTest, APolesNormalLooksPastTheCollapsedEdge) {
  for (int32_t weighted : {0, 1}) {
    SCOPED_TRACE(weighted);
    FacetPatch patch;
    patch.rational = weighted;
    patch.values = weighted ? 4 : 3;
    FacetPatchNode* n = FacetingNode(patch, [&](int32_t i, int32_t j, double* p) {
      const double w = weighted ? 1.0 + 0.25 * j : 1.0;
      p[0] = 60.0 * i * w;
      p[1] = 60.0 * i * (j - 1.5) / 1.5 * w;
      p[2] = 0.0;
      if (weighted) p[3] = w;
    });
    const int32_t c00 = n->corner[kFacetCorner00], c01 = n->corner[kFacetCorner01];
    std::vector<int32_t> fixed;
    // The node straight to fixed point, then its corners.
    FacetPatch copy = patch;
    for (int32_t p = 0; p < 16 * patch.values; ++p)
      n->points.fixed[p] = static_cast<int32_t>(n->points.real[p] * 1024.0);
    ComputeLeafCornerNormals(copy, n);
    for (int32_t c : {c00, c01}) {
      const FacetVertex* v = GetFacetVertex(c);
      EXPECT_EQ(v->flags & kFacetVertexSet, kFacetVertexSet);
      EXPECT_EQ(v->position[0], 0);
      EXPECT_EQ(v->position[1], 0);
      EXPECT_EQ(v->normal[0], 0);
      EXPECT_EQ(v->normal[1], 0);
      EXPECT_EQ(v->normal[2], 1024);
    }
    EmptyFacetPools();
  }
}

// Exact coordinates of a vertex: the key of an edge's end.
using FacetingKey = std::array<int32_t, 3>;

double FacetingDistanceToPolyline(double x, double y, const std::vector<std::array<double, 2>>& line) {
  double best = 1e300;
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    const double ax = line[i][0], ay = line[i][1], bx = line[i + 1][0], by = line[i + 1][1];
    const double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
    const double t = l2 > 0 ? std::clamp(((x - ax) * dx + (y - ay) * dy) / l2, 0.0, 1.0) : 0.0;
    best = std::min(best, std::hypot(x - ax - t * dx, y - ay - t * dy));
  }
  return best;
}

// Two bicubic patches side by side meet along a curved seam. The first is wavy
// across v, so it is cut much finer there than the second. Inside each patch every
// edge is shared by two triangles; the edges left open on the seam lie within the
// boundary tolerance (one unit) of the true seam on both sides, and each side covers
// the whole seam.
TEST_F(PatchFacetingTest, PatchesMeetingAlongACurvedSeamLeaveNoCrack) {
  for (bool fixedPath : {false, true}) {
    SCOPED_TRACE(fixedPath ? "fixed" : "real");
    const MemHandle h = NewPatchGrid(3, 3, 7, 4, 0);
    void* g = MemHandleLock(h);
    const double bulge[4] = {0, 80, 80, 0}, wave[4] = {0, 90, -90, 0};
    for (int32_t i = 0; i < 7; ++i)
      for (int32_t j = 0; j < 4; ++j) {
        const double p[3] = {-300.0 + 100.0 * i + bulge[j], -150.0 + 100.0 * j + (i == 1 || i == 2 ? wave[j] : 0.0),
                             0.0};
        std::memcpy(static_cast<uint8_t*>(g) + PatchPointOffset(g, i, j), p, sizeof p);
      }
    SetFacetTriangleSink(&KeepFacetTriangle);
    facetingTriangles.clear();
    const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_GT(DrawGridBlocks(g, identity, fixedPath), 8);
    EXPECT_FALSE(ErrAnyPending());
    MemHandleUnlock(h);
    ReleasePatchGrid(h);

    std::map<std::pair<FacetingKey, FacetingKey>, int32_t> edges;
    for (const auto& t : facetingTriangles)
      for (int32_t k = 0; k < 3; ++k) {
        const int32_t* a = t.data() + 6 * k;
        const int32_t* b = t.data() + 6 * ((k + 1) % 3);
        FacetingKey ka{a[0], a[1], a[2]}, kb{b[0], b[1], b[2]};
        if (ka == kb) continue;
        if (kb < ka) std::swap(ka, kb);
        ++edges[{ka, kb}];
      }
    // The seam: the cubic through (bulge_j, -150 + 100 j) about x = 0, sampled finely.
    std::vector<std::array<double, 2>> seam;
    for (int32_t s = 0; s <= 4000; ++s) {
      const double t = s / 4000.0, u = 1 - t;
      const double b[4] = {u * u * u, 3 * u * u * t, 3 * u * t * t, t * t * t};
      double x = 0, y = 0;
      for (int32_t j = 0; j < 4; ++j) {
        x += b[j] * bulge[j];
        y += b[j] * (-150.0 + 100.0 * j);
      }
      seam.push_back({x, y});
    }
    double seamLength = 0;
    for (size_t i = 0; i + 1 < seam.size(); ++i)
      seamLength += std::hypot(seam[i + 1][0] - seam[i][0], seam[i + 1][1] - seam[i][1]);
    // The outline's sides along v are the seam moved 300 units either way.
    auto shifted = [&](double dx) {
      std::vector<std::array<double, 2>> line = seam;
      for (auto& p : line) p[0] += dx;
      return line;
    };
    const auto left = shifted(-300.0), right = shifted(300.0);
    const double near = 1.0 + 4.0 / 1024.0;
    auto onLine = [&](double x, double y, const std::vector<std::array<double, 2>>& line) {
      return FacetingDistanceToPolyline(x, y, line) <= near;
    };
    double alongSeam = 0;
    int32_t strays = 0;
    for (const auto& [key, count] : edges) {
      EXPECT_LE(count, 2);
      const double ax = key.first[0] / 1024.0, ay = key.first[1] / 1024.0;
      const double bx = key.second[0] / 1024.0, by = key.second[1] / 1024.0;
      const double mx = (ax + bx) / 2, my = (ay + by) / 2;
      const bool onSeam = onLine(ax, ay, seam) && onLine(bx, by, seam) && onLine(mx, my, seam);
      if (onSeam) alongSeam += count * std::hypot(bx - ax, by - ay);
      if (count != 1 || onSeam) continue;
      const bool outline = (std::fabs(ay + 150) < 0.01 && std::fabs(by + 150) < 0.01) ||
                           (std::fabs(ay - 150) < 0.01 && std::fabs(by - 150) < 0.01) ||
                           (onLine(ax, ay, left) && onLine(bx, by, left) && onLine(mx, my, left)) ||
                           (onLine(ax, ay, right) && onLine(bx, by, right) && onLine(mx, my, right));
      if (!outline) ++strays;
    }
    EXPECT_EQ(strays, 0) << "an open edge off the outline and off the seam";
    // Both sides run the whole seam (shared edges count for both).
    EXPECT_NEAR(alongSeam, 2 * seamLength, 0.01 * seamLength);
  }
}

TEST_F(PatchFacetingTest, BlocksEndAtCreasesWithinReach) {
  struct Case {
    int32_t patches;
    std::vector<int16_t> creases;
    std::vector<int32_t> runs;
  };
  const Case cases[] = {
      {10, {2, 7}, {2, 4, 1, 3}},
      {10, {}, {4, 4, 2}},
      {4, {}, {4}},
      {9, {5}, {4, 1, 4}},
      {1, {}, {1}},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> runs(static_cast<size_t>(c.patches));
    const int32_t n = PatchRuns(c.patches, c.creases.data(), static_cast<int32_t>(c.creases.size()), 4, runs.data());
    runs.resize(static_cast<size_t>(n));
    EXPECT_EQ(runs, c.runs) << c.patches << " patches";
  }
}

}  // namespace
