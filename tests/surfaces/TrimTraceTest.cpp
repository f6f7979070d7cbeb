// Trim loops traced through the grid quads of a facet topology: cut points inside
// quads, on edges and at vertices, a cut point on every grid line crossed, and the
// loop's segments closing on its first point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "platform/korvath/Memory.h"
#include "surfaces/trims/CutRecords.h"
#include "surfaces/meshes/MeshTopology.h"
#include "surfaces/trims/PlanarRegions.h"
#include "surfaces/SurfaceRecords.h"
#include "surfaces/trims/TrimTrace.h"
#include "tests/surfaces/SurfaceTestSupport.h"

namespace {

// A flat 4 x 4 grid of quads over the unit square whose points are (u, v, 0).
class TrimTraceTest : public SurfaceLibraryTest {
 protected:
  void SetUp() override {
    SurfaceLibraryTest::SetUp();
    grid = NewGridMesh(kMeshPoints, 0, 5, 5);
    ASSERT_NE(grid, 0u);
    double* p = nullptr;
    GetGridMeshArrays(MemHandleDref(grid), &p, nullptr, nullptr, nullptr);
    for (int32_t i = 0; i < 25; ++i) {
      p[3 * i] = (i / 5) / 4.0;
      p[3 * i + 1] = (i % 5) / 4.0;
      p[3 * i + 2] = 0;
    }
    topo = BuildGridTopology(MemHandleDref(grid), nullptr, nullptr);
    ASSERT_NE(topo, nullptr);
    topo->LockTopology();
  }
  void TearDown() override {
    DeleteCutPools();
    if (topo != nullptr) {
      topo->UnlockTopology();
      topo->Delete();
    }
    if (grid != 0) MemHandleRelease(grid);
    SurfaceLibraryTest::TearDown();
  }
  // Traces (u, v) points whose 3D points are (u, v, z).
  void Trace(const std::vector<std::pair<double, double>>& uv, double z = 0) {
    std::vector<double> pts, params;
    for (const auto& [u, v] : uv) {
      pts.insert(pts.end(), {u, v, z});
      params.insert(params.end(), {u, v});
    }
    TraceTrimSpan(topo, pts.data(), params.data(), static_cast<int32_t>(uv.size()), nullptr);
  }
  static std::vector<CutPoint*> Points() {
    std::vector<CutPoint*> out;
    for (CutParam* n = GetCutParam(GetCutPools().pointList); n != nullptr; n = GetCutParam(n->next))
      out.push_back(GetCutPoint(n->item));
    return out;
  }
  static std::vector<int32_t> SegmentsOf(const CutPoint* p) {
    std::vector<int32_t> out;
    for (CutParam* n = GetCutParam(p->segmentList); n != nullptr; n = GetCutParam(n->next)) out.push_back(n->item);
    return out;
  }
  // The t of the point on the edge's cut list, or -1.
  double EdgeT(int32_t edge, int32_t point) const {
    for (CutParam* n = GetCutParam(topo->GetTopoEdge(edge)->cutList); n != nullptr; n = GetCutParam(n->next))
      if (n->item == point) return n->t;
    return -1;
  }

  MemHandle grid = 0;
  MeshTopology* topo = nullptr;
};

bool TraceOnGridLine(double x) { return std::fabs(x * 4 - std::round(x * 4)) < 1e-12; }

TEST_F(TrimTraceTest, AClosedLoopGetsAPointPerGridLineCrossedAndClosesOnItsFirstPoint) {
  // Each side of the square crosses two grid lines.
  Trace({{0.1, 0.1}, {0.6, 0.1}, {0.6, 0.6}, {0.1, 0.6}, {0.1, 0.1}});
  const std::vector<CutPoint*> points = Points();
  EXPECT_EQ(points.size(), 4u + 8u);
  int32_t inFaces = 0;
  for (const CutPoint* p : points) {
    EXPECT_EQ(SegmentsOf(p).size(), 2u) << p->sideA.u << "," << p->sideA.v;
    if (p->sideA.kind == 1) {
      ++inFaces;
      continue;
    }
    ASSERT_EQ(p->sideA.kind, 2);
    EXPECT_TRUE(TraceOnGridLine(p->sideA.u) || TraceOnGridLine(p->sideA.v));
    // On its edge at the fraction that gives its (u, v) back.
    const TopoEdge* e = topo->GetTopoEdge(p->sideA.reference);
    const double t = EdgeT(e->index, p->index);
    ASSERT_GE(t, 0.0);
    const TopoVertex* a = topo->GetTopoVertex(e->a);
    const TopoVertex* b = topo->GetTopoVertex(e->b);
    EXPECT_NEAR(a->u + t * (b->u - a->u), p->sideA.u, 1e-12);
    EXPECT_NEAR(a->v + t * (b->v - a->v), p->sideA.v, 1e-12);
    // Its 3D point lies on the straight side between the loop's corners.
    EXPECT_NEAR(p->position[0], p->sideA.u, 1e-12);
    EXPECT_NEAR(p->position[1], p->sideA.v, 1e-12);
  }
  EXPECT_EQ(inFaces, 4);
  // Following the segments from any point visits all of them once and returns.
  const CutPoint* start = points.front();
  const CutPoint* at = start;
  int32_t cameFrom = -1;
  std::set<int32_t> visited;
  for (size_t step = 0; step < points.size() + 2; ++step) {
    visited.insert(at->index);
    int32_t next = -1;
    for (int32_t s : SegmentsOf(at)) {
      if (s == cameFrom) continue;
      const CutSegment* seg = GetCutSegment(s);
      next = seg->pointA == at->index ? seg->pointB : seg->pointA;
      cameFrom = s;
      break;
    }
    ASSERT_GE(next, 0);
    at = GetCutPoint(next);
    if (at == start) break;
  }
  EXPECT_EQ(at, start);
  EXPECT_EQ(visited.size(), points.size());
}

TEST_F(TrimTraceTest, PointsOnAGridLineOrVertexAreAttachedThere) {
  // The first point on the line u = 0.25 between two vertices; the second on the
  // vertex (0.5, 0.5), whose 3D point is lifted so the vertex is seen to move.
  Trace({{0.25, 0.1}, {0.5, 0.5}}, 0.2);
  std::vector<CutPoint*> points = Points();
  ASSERT_EQ(points.size(), 3u) << "the line v = 0.25 is crossed on the way";
  const CutPoint* onLine = nullptr;
  const CutPoint* onVertex = nullptr;
  for (const CutPoint* p : points) {
    if (p->sideA.u == 0.25 && p->sideA.v == 0.1) onLine = p;
    if (p->sideA.u == 0.5 && p->sideA.v == 0.5) onVertex = p;
  }
  ASSERT_NE(onLine, nullptr);
  ASSERT_NE(onVertex, nullptr);
  EXPECT_EQ(onLine->sideA.kind, 2);
  const TopoEdge* e = topo->GetTopoEdge(onLine->sideA.reference);
  EXPECT_NEAR(EdgeT(e->index, onLine->index), topo->GetTopoVertex(e->a)->v < 0.05 ? 0.4 : 0.6, 1e-12);
  ASSERT_EQ(onVertex->sideA.kind, 3);
  const TopoVertex* v = topo->GetTopoVertex(onVertex->sideA.reference);
  EXPECT_EQ(v->u, 0.5);
  EXPECT_EQ(v->v, 0.5);
  EXPECT_EQ(v->position[2], 0.2);
  // Every one of the four edges there lists it at the vertex's end.
  std::set<int32_t> edges;
  for (TopoFace* f = topo->GetTopoFace(topo->firstFace); f != nullptr; f = topo->GetTopoFace(f->next)) {
    HalfEdge* h = topo->FindFaceHalfEdge(f->corners[0], f->index);
    for (int32_t k = 0; k < 4 && h != nullptr; ++k, h = topo->NextHalfEdge(h)) {
      const TopoEdge* edge = topo->GetTopoEdge(h->edge);
      if (edge->a == v->index || edge->b == v->index) edges.insert(h->edge);
    }
  }
  int32_t listed = 0;
  for (int32_t i : edges) {
    const TopoEdge* edge = topo->GetTopoEdge(i);
    EXPECT_EQ(EdgeT(i, onVertex->index), edge->a == v->index ? 0.0 : 1.0);
    ++listed;
  }
  EXPECT_EQ(listed, 4);
}

TEST_F(TrimTraceTest, APointBeyondTheGridJoinsNeitherNeighbour) {
  Trace({{0.1, 0.1}, {1.5, 0.1}, {0.6, 0.1}});
  for (const CutPoint* p : Points()) {
    if (p->sideA.u == 1.5) {
      EXPECT_EQ(p->sideA.kind, 0);
      EXPECT_TRUE(SegmentsOf(p).empty());
    } else {
      EXPECT_TRUE(SegmentsOf(p).empty()) << p->sideA.u;
    }
  }
  EXPECT_EQ(Points().size(), 3u);
}

TEST_F(TrimTraceTest, ALoopTouchingAGridLineStaysInsideTheFaceOnItsSide) {
  struct Case {
    std::vector<std::pair<double, double>> loop;
    double touchU, touchV;
    double faceLowU, faceLowV;  // the low corner of the quad the touching point joins
  } cases[] = {
      // Up to the line u = 0.25 and back: the quad below it.
      {{{0.1, 0.1}, {0.25, 0.15}, {0.1, 0.2}, {0.1, 0.1}}, 0.25, 0.15, 0.0, 0.0},
      // Down to the same line from above: the quad above it.
      {{{0.4, 0.1}, {0.25, 0.15}, {0.4, 0.2}, {0.4, 0.1}}, 0.25, 0.15, 0.25, 0.0},
      // Along v to the line v = 0.5 from the right, running along u first.
      {{{0.3, 0.6}, {0.35, 0.5}, {0.4, 0.5}, {0.45, 0.6}, {0.3, 0.6}}, 0.35, 0.5, 0.25, 0.5},
  };
  for (const Case& c : cases) {
    DeleteCutPools();
    topo->UnlockTopology();
    topo->Delete();
    topo = BuildGridTopology(MemHandleDref(grid), nullptr, nullptr);
    ASSERT_NE(topo, nullptr);
    topo->LockTopology();
    Trace(c.loop);
    const CutPoint* touch = nullptr;
    for (const CutPoint* p : Points())
      if (p->sideA.u == c.touchU && p->sideA.v == c.touchV) touch = p;
    ASSERT_NE(touch, nullptr);
    EXPECT_EQ(touch->sideA.kind, 1) << c.touchU << "," << c.touchV;
    const TopoFace* f = topo->GetTopoFace(touch->sideA.reference);
    ASSERT_NE(f, nullptr);
    double lowU = 2, lowV = 2;
    for (int32_t k = 0; k < 4; ++k) {
      lowU = std::min(lowU, topo->GetTopoVertex(f->corners[k])->u);
      lowV = std::min(lowV, topo->GetTopoVertex(f->corners[k])->v);
    }
    EXPECT_EQ(lowU, c.faceLowU) << c.touchU << "," << c.touchV;
    EXPECT_EQ(lowV, c.faceLowV) << c.touchU << "," << c.touchV;
    // It left every edge's cut list.
    for (TopoFace* g = topo->GetTopoFace(topo->firstFace); g != nullptr; g = topo->GetTopoFace(g->next)) {
      HalfEdge* h = topo->FindFaceHalfEdge(g->corners[0], g->index);
      for (int32_t k = 0; k < 4 && h != nullptr; ++k, h = topo->NextHalfEdge(h)) EXPECT_LT(EdgeT(h->edge, touch->index), 0);
    }
  }
}

// On the border v = 0 a span running along it towards smaller u and turning inwards
// at (0.4, 0) would have the region tracing go on along the outside half of the
// edge from there: that cut point is marked to follow its cut instead. Coming in
// and running on, coming in and stopping, or starting there inwards take no
// outside half.
TEST_F(TrimTraceTest, ABorderCutPointWhoseWayOnLeavesTheGridIsMarked) {
  struct Case {
    std::vector<std::pair<double, double>> span;
    bool marked;  // the cut point at (0.4, 0)
  } cases[] = {
      {{{0.45, 0.0}, {0.4, 0.0}, {0.3, 0.2}}, true},
      {{{0.3, 0.2}, {0.4, 0.0}, {0.45, 0.0}}, false},
      {{{0.3, 0.2}, {0.4, 0.0}}, false},
      {{{0.4, 0.0}, {0.3, 0.2}}, false},
  };
  for (const Case& c : cases) {
    DeleteCutPools();
    topo->UnlockTopology();
    topo->Delete();
    topo = BuildGridTopology(MemHandleDref(grid), nullptr, nullptr);
    ASSERT_NE(topo, nullptr);
    topo->LockTopology();
    Trace(c.span);
    const CutPoint* border = nullptr;
    for (const CutPoint* p : Points()) {
      if (p->sideA.u == 0.4 && p->sideA.v == 0.0) border = p;
      if (p->sideA.kind == 1) {
        EXPECT_EQ(p->state & 2, 0);
      }
    }
    ASSERT_NE(border, nullptr);
    EXPECT_EQ(border->sideA.kind, 2);
    EXPECT_EQ((border->state & 2) != 0, c.marked) << c.span.size();
    EXPECT_TRUE(TracedCutsListed(topo));
  }
}

// The closing check finds a cut point that left its edge's list, or whose vertex's
// edges do not list it.
TEST_F(TrimTraceTest, TheClosingCheckFindsACutPointMissingFromItsLists) {
  for (const bool atVertex : {false, true}) {
    DeleteCutPools();
    topo->UnlockTopology();
    topo->Delete();
    topo = BuildGridTopology(MemHandleDref(grid), nullptr, nullptr);
    ASSERT_NE(topo, nullptr);
    topo->LockTopology();
    // A loop across the line u = 0.5 and through the vertex (0.25, 0.5).
    Trace({{0.3, 0.3}, {0.6, 0.3}, {0.6, 0.4}, {0.25, 0.5}, {0.3, 0.3}});
    ASSERT_TRUE(TracedCutsListed(topo));
    const CutPoint* target = nullptr;
    for (const CutPoint* p : Points())
      if (p->sideA.kind == (atVertex ? 3 : 2)) target = p;
    ASSERT_NE(target, nullptr) << atVertex;
    if (atVertex) {
      for (TopoFace* g = topo->GetTopoFace(topo->firstFace); g != nullptr; g = topo->GetTopoFace(g->next)) {
        HalfEdge* h = topo->FindFaceHalfEdge(g->corners[0], g->index);
        for (int32_t k = 0; k < 4 && h != nullptr; ++k, h = topo->NextHalfEdge(h))
          DetachCutFromEdge(topo, target->index, h->edge);
      }
    } else {
      DetachCutFromEdge(topo, target->index, target->sideA.reference);
    }
    EXPECT_FALSE(TracedCutsListed(topo)) << atVertex;
  }
}

}  // namespace
