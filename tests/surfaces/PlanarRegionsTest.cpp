// Regions of a cut parameter grid: an uncut grid gives one face per cell, a trim
// across the grid keeps the side its orientation names (and only that side), a trim
// across two cells splits each, and a loop inside one cell leaves the grid whole.
// Expected faces come from drawing the grids by hand: x = v, y = u, and every face
// runs counter-clockwise in that plane.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "surfaces/trims/CutRecords.h"
#include "surfaces/meshes/MeshTopology.h"
#include "surfaces/trims/PlanarRegions.h"
#include "surfaces/SurfaceRecords.h"
#include "tests/surfaces/SurfaceTestSupport.h"

namespace {

int32_t gRegionNormalCalls = 0;

int32_t RegionUpNormal(void*, double*, double*, double* normal) {
  ++gRegionNormalCalls;
  normal[0] = normal[1] = 0.0;
  normal[2] = 1.0;
  return 1;
}

struct RegionFace {
  std::vector<std::pair<double, double>> uv;  // (u, v) of each corner in order
};

class PlanarRegionsTest : public SurfaceLibraryTest {
 protected:
  void SetUp() override {
    SurfaceLibraryTest::SetUp();
    gRegionNormalCalls = 0;
  }
  void TearDown() override {
    if (topo != nullptr) topo->Delete();
    if (result != 0) MemHandleRelease(result);
    DeleteCutPools();
    SurfaceLibraryTest::TearDown();
  }

  // A grid of rows x columns vertices at u = row / (rows - 1), v = column /
  // (columns - 1), placed at (v, u, 0) with normals (0, 0, 1).
  void MakeGrid(int32_t rows, int32_t columns) {
    const MemHandle grid = NewGridMesh(kMeshPoints | kMeshNormals, 0, rows, columns);
    ASSERT_NE(grid, 0u);
    double *p = nullptr, *n = nullptr;
    GetGridMeshArrays(MemHandleDref(grid), &p, &n, nullptr, nullptr);
    for (int32_t i = 0; i < rows; ++i)
      for (int32_t j = 0; j < columns; ++j) {
        double* at = p + 3 * (i * columns + j);
        at[0] = static_cast<double>(j) / (columns - 1);
        at[1] = static_cast<double>(i) / (rows - 1);
        at[2] = 0.0;
        double* nn = n + 3 * (i * columns + j);
        nn[0] = nn[1] = 0.0;
        nn[2] = 1.0;
      }
    topo = BuildGridTopology(MemHandleDref(grid), nullptr, nullptr);
    MemHandleRelease(grid);
    ASSERT_NE(topo, nullptr);
    ASSERT_TRUE(CreateCutPools(16, 16, 64));
  }

  int32_t VertexAt(double u, double v) {
    topo->LockTopology();
    int32_t found = -1;
    for (const TopoVertex* x = topo->GetTopoVertex(topo->firstVertex); x != nullptr && found < 0;
         x = topo->GetTopoVertex(x->next))
      if (std::fabs(x->u - u) < 1e-9 && std::fabs(x->v - v) < 1e-9) found = x->index;
    topo->UnlockTopology();
    return found;
  }
  // The edge from the vertex at (u0, v0) to the one at (u1, v1), either way round,
  // found along the face loops.
  int32_t EdgeBetween(double u0, double v0, double u1, double v1) {
    const int32_t a = VertexAt(u0, v0), b = VertexAt(u1, v1);
    topo->LockTopology();
    int32_t found = -1;
    for (const TopoFace* f = topo->GetTopoFace(topo->firstFace); f != nullptr && found < 0;
         f = topo->GetTopoFace(f->next)) {
      TopoEdge* first = topo->GetTopoEdge(f->firstEdge);
      const HalfEdge* h = first->first.face == f->index ? &first->first : &first->second;
      for (int k = 0; k < 4 && h != nullptr && found < 0; ++k, h = topo->NextHalfEdge(h)) {
        const TopoEdge* e = topo->GetTopoEdge(h->edge);
        if ((e->a == a && e->b == b) || (e->a == b && e->b == a)) found = e->index;
      }
    }
    topo->UnlockTopology();
    EXPECT_GE(found, 0) << "no edge between the two grid vertices";
    return found;
  }
  // A cut point on an edge at (u, v); its place along the edge is taken from the
  // edge's ends, and it goes into the edge's cut list in ascending order.
  int32_t CutOnEdge(int32_t edge, double u, double v) {
    topo->LockTopology();
    TopoEdge* e = topo->GetTopoEdge(edge);
    const TopoVertex* a = topo->GetTopoVertex(e->a);
    const TopoVertex* b = topo->GetTopoVertex(e->b);
    const double span = std::fabs(b->u - a->u) > 0 ? (u - a->u) / (b->u - a->u) : (v - a->v) / (b->v - a->v);
    const double position[3] = {v, u, 0.0};
    CutPoint* c = NewCutPoint(position);
    c->sideA.u = u;
    c->sideA.v = v;
    c->sideA.reference = edge;
    c->sideA.kind = 2;
    const int32_t index = c->index;
    CutParam* node = NewCutParam();
    node->t = span;
    node->item = index;
    e = topo->GetTopoEdge(edge);
    int32_t* link = &e->cutList;
    int32_t before = -1;
    while (*link >= 0 && GetCutParam(*link)->t < span) {
      before = *link;
      link = &GetCutParam(*link)->next;
    }
    node->next = *link;
    node->previous = before;
    if (CutParam* after = GetCutParam(*link)) after->previous = node->index;
    *link = node->index;
    topo->UnlockTopology();
    return index;
  }
  int32_t CutInCell(double u, double v) {
    const double position[3] = {v, u, 0.0};
    CutPoint* c = NewCutPoint(position);
    c->sideA.u = u;
    c->sideA.v = v;
    c->sideA.kind = 1;
    return c->index;
  }
  static void Segment(int32_t from, int32_t to) {
    CutSegment* s = NewCutSegment();
    s->pointA = from;
    s->pointB = to;
    LinkCutSegment(GetCutPoint(from), s);
    LinkCutSegment(GetCutPoint(to), s);
  }

  std::vector<RegionFace> Trace() {
    result = FindPlanarRegions(topo, nullptr, nullptr, RegionUpNormal, nullptr);
    std::vector<RegionFace> faces;
    if (result == 0) return faces;
    void* mesh = MemHandleDref(result);
    EXPECT_EQ(RecordGet<int32_t>(mesh, kMeshOffFlags), kMeshPoints | kMeshNormals | kMeshParams);
    const int32_t n = RecordGet<int32_t>(mesh, kMeshOffRows), m = RecordGet<int32_t>(mesh, kMeshOffColumns);
    double *p = nullptr, *nn = nullptr, *uv = nullptr;
    int32_t* list = nullptr;
    GetMeshArrays(mesh, &p, &nn, &uv, &list, nullptr);
    vertexCount = n;
    for (int32_t i = 0; i < n; ++i) {
      // Points and normals agree with the parameters they were traced at.
      EXPECT_NEAR(p[3 * i], uv[2 * i + 1], 1e-12);
      EXPECT_NEAR(p[3 * i + 1], uv[2 * i], 1e-12);
      EXPECT_DOUBLE_EQ(nn[3 * i + 2], 1.0);
    }
    EXPECT_EQ(list[m - 1], kFaceListEnd);
    for (int32_t at = 0; at < m - 1; ++at) {
      if (list[at] == kFaceContour) {
        faces.emplace_back();
        continue;
      }
      if (list[at] == kFaceEnd) continue;
      EXPECT_GE(list[at], 0);
      EXPECT_LT(list[at], n);
      EXPECT_FALSE(faces.empty());
      faces.back().uv.emplace_back(uv[2 * list[at]], uv[2 * list[at] + 1]);
    }
    return faces;
  }
  // Twice the signed area in the (v, u) plane: positive counter-clockwise.
  static double Area(const RegionFace& f) {
    double sum = 0.0;
    for (size_t i = 0; i < f.uv.size(); ++i) {
      const auto& a = f.uv[i];
      const auto& b = f.uv[(i + 1) % f.uv.size()];
      sum += a.second * b.first - b.second * a.first;
    }
    return sum / 2.0;
  }
  static std::set<std::pair<double, double>> Corners(const RegionFace& f) {
    return {f.uv.begin(), f.uv.end()};
  }

  MeshTopology* topo = nullptr;
  MemHandle result = 0;
  int32_t vertexCount = 0;
};

TEST_F(PlanarRegionsTest, UncutGridGivesOneCounterClockwiseQuadPerCell) {
  MakeGrid(3, 3);
  const std::vector<RegionFace> faces = Trace();
  ASSERT_EQ(faces.size(), 4u);
  std::set<std::pair<double, double>> lowCorners;
  for (const RegionFace& f : faces) {
    ASSERT_EQ(f.uv.size(), 4u);
    EXPECT_NEAR(Area(f), 0.25, 1e-12);
    lowCorners.insert(*Corners(f).begin());
  }
  const std::set<std::pair<double, double>> cells = {{0.0, 0.0}, {0.0, 0.5}, {0.5, 0.0}, {0.5, 0.5}};
  EXPECT_EQ(lowCorners, cells);
  EXPECT_EQ(vertexCount, 9) << "grid vertices are shared between faces";
  EXPECT_EQ(gRegionNormalCalls, 0) << "grid vertices carry their own normals";
}

// One cell cut across at u = 0.5; the segment's direction names the side kept.
struct RegionSideCase {
  bool fromLowV;  // the segment runs from v = 0 to v = 1
  std::set<std::pair<double, double>> kept;
};

class PlanarRegionsSideTest : public PlanarRegionsTest, public ::testing::WithParamInterface<RegionSideCase> {};

TEST_P(PlanarRegionsSideTest, TrimAcrossOneCellKeepsOneSide) {
  MakeGrid(2, 2);
  const int32_t p = CutOnEdge(EdgeBetween(0, 0, 1, 0), 0.5, 0.0);
  const int32_t q = CutOnEdge(EdgeBetween(0, 1, 1, 1), 0.5, 1.0);
  if (GetParam().fromLowV) Segment(p, q);
  else Segment(q, p);
  const std::vector<RegionFace> faces = Trace();
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(Corners(faces[0]), GetParam().kept);
  EXPECT_EQ(faces[0].uv.size(), 4u);
  EXPECT_NEAR(Area(faces[0]), 0.5, 1e-12);
  EXPECT_EQ(gRegionNormalCalls, 2) << "each cut point asks for its normal once";
}

INSTANTIATE_TEST_SUITE_P(Sides, PlanarRegionsSideTest,
                         ::testing::Values(RegionSideCase{true, {{0.5, 0.0}, {0.5, 1.0}, {0.0, 1.0}, {0.0, 0.0}}},
                                           RegionSideCase{false, {{0.5, 0.0}, {0.5, 1.0}, {1.0, 1.0}, {1.0, 0.0}}}));

TEST_F(PlanarRegionsTest, TrimAcrossTwoCellsSplitsEachAndKeepsTheRest) {
  MakeGrid(3, 3);
  // At u = 0.25 across the lower row of cells, from v = 1 to v = 0: the upper side stays.
  const int32_t right = CutOnEdge(EdgeBetween(0, 1, 0.5, 1), 0.25, 1.0);
  const int32_t middle = CutOnEdge(EdgeBetween(0, 0.5, 0.5, 0.5), 0.25, 0.5);
  const int32_t left = CutOnEdge(EdgeBetween(0, 0, 0.5, 0), 0.25, 0.0);
  Segment(right, middle);
  Segment(middle, left);
  const std::vector<RegionFace> faces = Trace();
  ASSERT_EQ(faces.size(), 4u);
  double total = 0.0;
  int32_t cutPieces = 0;
  for (const RegionFace& f : faces) {
    EXPECT_EQ(f.uv.size(), 4u);
    const double area = Area(f);
    EXPECT_GT(area, 0.0);
    total += area;
    for (const auto& c : f.uv) EXPECT_GE(c.first, 0.25 - 1e-12);
    if (Corners(f).begin()->first == 0.25) {
      ++cutPieces;
      EXPECT_NEAR(area, 0.125, 1e-12);
    }
  }
  EXPECT_EQ(cutPieces, 2);
  EXPECT_NEAR(total, 0.75, 1e-12);
  EXPECT_EQ(vertexCount, 9) << "6 grid vertices above the trim and 3 cut points, each once";
}

TEST_F(PlanarRegionsTest, LoopInsideOneCellLeavesTheGridWhole) {
  MakeGrid(2, 2);
  const int32_t a = CutInCell(0.25, 0.25), b = CutInCell(0.25, 0.75), c = CutInCell(0.75, 0.5);
  Segment(a, b);
  Segment(b, c);
  Segment(c, a);
  const std::vector<RegionFace> faces = Trace();
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(Corners(faces[0]), (std::set<std::pair<double, double>>{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
  EXPECT_NEAR(Area(faces[0]), 1.0, 1e-12);
}

TEST(PlanarRegionsAngleTest, SweepIsStrictAndWrapsThroughZero) {
  const double pi = 3.14159265358979323846;
  EXPECT_TRUE(AngleInSweep(pi / 2, 0.0, pi));
  EXPECT_FALSE(AngleInSweep(0.0, 0.0, pi)) << "the sweep's start is outside";
  EXPECT_FALSE(AngleInSweep(pi, 0.0, pi)) << "the sweep's end is outside";
  EXPECT_TRUE(AngleInSweep(0.1, 3 * pi / 2, pi / 2)) << "a sweep through zero";
  EXPECT_TRUE(AngleInSweep(-0.1, 3 * pi / 2, pi / 2)) << "negative angles are brought up";
  EXPECT_FALSE(AngleInSweep(pi, 3 * pi / 2, pi / 2));
}

}  // namespace
