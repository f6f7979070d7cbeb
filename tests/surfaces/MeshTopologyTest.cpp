// Half-edge topologies: V - E + F of closed and open meshes against their known
// Euler characteristics, every face loop closed and consistent, damaged face lists
// (a repeated vertex, a side shared by three faces, a face of zero area, two fans
// touching at one vertex) refused or repaired without a crash, grids of quads, edge
// and face splits, and the cut records' pools.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "platform/korvath/Vect.h"
#include "surfaces/patches/BezierPatch.h"
#include "surfaces/trims/CutRecords.h"
#include "surfaces/meshes/FaceList.h"
#include "surfaces/meshes/MeshTopology.h"
#include "surfaces/SurfaceRecords.h"
#include "tests/surfaces/SurfaceTestSupport.h"

namespace {

constexpr double kTopologyPi = 3.14159265358979323846;

class MeshTopologyTest : public SurfaceLibraryTest {
 protected:
  void TearDown() override {
    for (MeshTopology* t : made) t->Delete();
    made.clear();
    DeleteCutPools();
    SurfaceLibraryTest::TearDown();
  }
  // A face-list mesh of the points and faces (each face a list of corners).
  static MemHandle Mesh(const std::vector<std::vector<double>>& points, const std::vector<std::vector<int32_t>>& faces) {
    std::vector<int32_t> list;
    for (const auto& f : faces) {
      list.push_back(kFaceContour);
      list.insert(list.end(), f.begin(), f.end());
      list.push_back(kFaceEnd);
    }
    list.push_back(kFaceListEnd);
    const MemHandle h = NewPolyMesh(kMeshPoints, static_cast<int32_t>(points.size()), static_cast<int32_t>(list.size()));
    double* p = nullptr;
    int32_t* f = nullptr;
    GetMeshArrays(MemHandleDref(h), &p, nullptr, nullptr, &f, nullptr);
    for (size_t i = 0; i < points.size(); ++i) std::memcpy(p + 3 * i, points[i].data(), 3 * sizeof(double));
    std::memcpy(f, list.data(), list.size() * 4);
    return h;
  }
  // The topology of one patch of degrees du x dv whose control points `shape` places
  // (row r across u, column c across v); the net is handed back as well.
  template <class Shape>
  MeshTopology* OnePatch(int32_t du, int32_t dv, PatchNet* net, Shape shape) {
    const MemHandle g = NewPatchGrid(du, dv, du + 1, dv + 1, 0);
    void* grid = MemHandleLock(g);
    net->m = du;
    net->n = dv;
    for (int32_t r = 0; r <= du; ++r)
      for (int32_t c = 0; c <= dv; ++c) {
        auto* at = reinterpret_cast<double*>(static_cast<uint8_t*>(grid) + PatchPointOffset(grid, r, c));
        shape(r, c, at);
        std::memcpy(net->At(r, c), at, 3 * sizeof(double));
      }
    MeshTopology* t = BuildPatchTopology(grid);
    MemHandleUnlock(g);
    ReleasePatchGrid(g);
    if (t != nullptr) made.push_back(t);
    return t;
  }
  MeshTopology* Build(const std::vector<std::vector<double>>& points, const std::vector<std::vector<int32_t>>& faces) {
    const MemHandle h = Mesh(points, faces);
    MeshTopology* t = BuildMeshTopology(h);
    MemHandleRelease(h);
    if (t != nullptr) made.push_back(t);
    return t;
  }
  // Walks every face loop: each must come back to its first edge, with every half
  // on the face and each half's end the next half's start. Answers the loop lengths.
  static std::vector<int32_t> Loops(MeshTopology* t) {
    std::vector<int32_t> sizes;
    t->LockTopology();
    for (TopoFace* f = t->GetTopoFace(t->firstFace); f != nullptr; f = t->GetTopoFace(f->next)) {
      TopoEdge* e = t->GetTopoEdge(f->firstEdge);
      HalfEdge* h = e->first.face == f->index ? &e->first : &e->second;
      HalfEdge* start = h;
      int32_t n = 0;
      do {
        EXPECT_EQ(h->face, f->index);
        HalfEdge* next = t->NextHalfEdge(h);
        if (next == nullptr) {
          ADD_FAILURE() << "open loop at face " << f->index;
          break;
        }
        EXPECT_EQ(t->EndVertex(h), t->StartVertex(next));
        h = next;
        ++n;
      } while (h != start && n < 100);
      sizes.push_back(n);
    }
    t->UnlockTopology();
    return sizes;
  }
  // Halves of the face loops whose other side has no face.
  static int32_t Borders(MeshTopology* t) {
    int32_t borders = 0;
    t->LockTopology();
    for (TopoFace* f = t->GetTopoFace(t->firstFace); f != nullptr; f = t->GetTopoFace(f->next)) {
      TopoEdge* e = t->GetTopoEdge(f->firstEdge);
      HalfEdge* h = e->first.face == f->index ? &e->first : &e->second;
      HalfEdge* start = h;
      for (int32_t n = 0; h != nullptr && n < 100; ++n) {
        borders += t->Twin(h)->face < 0 ? 1 : 0;
        h = t->NextHalfEdge(h);
        if (h == start) break;
      }
    }
    t->UnlockTopology();
    return borders;
  }
  static int32_t Euler(MeshTopology* t) { return t->VertexCountUsed() - t->EdgeCountUsed() + t->FaceCountUsed(); }

  std::vector<MeshTopology*> made;
};

const std::vector<std::vector<double>> kCube = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                                {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
// Six outward quads.
const std::vector<std::vector<int32_t>> kCubeQuads = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                                      {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};

TEST_F(MeshTopologyTest, ClosedMeshesHaveTheirEulerCharacteristic) {
  struct Case {
    const char* name;
    std::vector<std::vector<double>> points;
    std::vector<std::vector<int32_t>> faces;
    int32_t v, e, f, euler;
  };
  // A torus of 4 x 4 quads (each split in two), points on a ring.
  std::vector<std::vector<double>> torusPoints;
  std::vector<std::vector<int32_t>> torusFaces;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      const double a = i * kTopologyPi / 2, b = j * kTopologyPi / 2;
      torusPoints.push_back({(3 + std::cos(b)) * std::cos(a), (3 + std::cos(b)) * std::sin(a), std::sin(b)});
      const int32_t p = i * 4 + j, q = i * 4 + (j + 1) % 4, r = ((i + 1) % 4) * 4 + (j + 1) % 4,
                    s = ((i + 1) % 4) * 4 + j;
      torusFaces.push_back({p, s, r});
      torusFaces.push_back({p, r, q});
    }
  const std::vector<Case> cases = {
      {"tetrahedron", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}}, 4, 6, 4, 2},
      {"cube of quads", kCube, kCubeQuads, 8, 18, 12, 2},
      {"octahedron",
       {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}},
       {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}},
       6, 12, 8, 2},
      {"torus", torusPoints, torusFaces, 16, 48, 32, 0},
      {"open square", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}}, 4, 5, 2, 1},
  };
  for (const Case& c : cases) {
    MeshTopology* t = Build(c.points, c.faces);
    ASSERT_NE(t, nullptr) << c.name;
    EXPECT_EQ(t->VertexCountUsed(), c.v) << c.name;
    EXPECT_EQ(t->EdgeCountUsed(), c.e) << c.name;
    EXPECT_EQ(t->FaceCountUsed(), c.f) << c.name;
    EXPECT_EQ(Euler(t), c.euler) << c.name;
    EXPECT_EQ(t->refusedFaces, 0) << c.name;
    for (int32_t n : Loops(t)) EXPECT_EQ(n, 3) << c.name;
    // Closed: no half of any loop has a border on its other side.
    EXPECT_EQ(Borders(t), c.euler == 1 ? 4 : 0) << c.name;
  }
}

TEST_F(MeshTopologyTest, DamagedFaceListsAreRefusedOrRepaired) {
  const std::vector<std::vector<double>> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, -1, 0}, {0.5, 0, 1}};
  // A face that uses one vertex twice is left out.
  MeshTopology* repeated = Build(square, {{0, 1, 2}, {0, 0, 2}});
  ASSERT_NE(repeated, nullptr);
  EXPECT_EQ(repeated->FaceCountUsed(), 1);
  EXPECT_EQ(repeated->refusedFaces, 1);
  // Three triangles on the side 0-1: the third is not completed.
  MeshTopology* three = Build(square, {{0, 1, 2}, {1, 0, 4}, {0, 1, 5}});
  ASSERT_NE(three, nullptr);
  EXPECT_EQ(three->FaceCountUsed(), 2);
  EXPECT_EQ(three->refusedFaces, 1);
  for (int32_t n : Loops(three)) EXPECT_EQ(n, 3);
  // A face of zero area (three points on a line) is kept and marked degenerate.
  MeshTopology* flat = Build({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 3, 1}});
  ASSERT_NE(flat, nullptr);
  flat->LockTopology();
  int32_t degenerate = 0;
  for (TopoFace* f = flat->GetTopoFace(flat->firstFace); f != nullptr; f = flat->GetTopoFace(f->next))
    degenerate += (f->flags & kTopoFaceDegenerate) != 0;
  flat->UnlockTopology();
  EXPECT_EQ(degenerate, 1);
  // Neighbours facing opposite ways keep a border each instead of sharing a side.
  MeshTopology* flipped = Build(square, {{0, 1, 2}, {0, 1, 4}});
  ASSERT_NE(flipped, nullptr);
  EXPECT_EQ(flipped->FaceCountUsed(), 2);
  EXPECT_EQ(flipped->EdgeCountUsed(), 6);
  for (int32_t n : Loops(flipped)) EXPECT_EQ(n, 3);
}

TEST_F(MeshTopologyTest, TwoFansTouchingAtAVertexGetAVertexEach) {
  // Two triangles that share only vertex 0.
  MeshTopology* t = Build({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {-1, 0, 0}, {-1, -1, 0}}, {{0, 1, 2}, {0, 3, 4}});
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->VertexCountUsed(), 6);
  EXPECT_EQ(t->EdgeCountUsed(), 6);
  for (int32_t n : Loops(t)) EXPECT_EQ(n, 3);
  // The two copies lie at the same place, and no face uses both.
  t->LockTopology();
  std::vector<int32_t> atOrigin;
  for (TopoVertex* v = t->GetTopoVertex(t->firstVertex); v != nullptr; v = t->GetTopoVertex(v->next))
    if (v->position[0] == 0.0 && v->position[1] == 0.0) atOrigin.push_back(v->index);
  ASSERT_EQ(atOrigin.size(), 2u);
  for (TopoFace* f = t->GetTopoFace(t->firstFace); f != nullptr; f = t->GetTopoFace(f->next))
    EXPECT_EQ(t->LoopHasVertex(f->index, atOrigin[0]) + t->LoopHasVertex(f->index, atOrigin[1]), 1);
  t->UnlockTopology();
}

TEST_F(MeshTopologyTest, EmptyAndGarbageListsBuildNothingBad) {
  const MemHandle empty = NewPolyMesh(kMeshPoints, 0, 1);
  GetMeshFaceList(MemHandleDref(empty))[0] = kFaceListEnd;
  MeshTopology* t = BuildMeshTopology(empty);
  MemHandleRelease(empty);
  ASSERT_NE(t, nullptr);
  made.push_back(t);
  EXPECT_EQ(t->FaceCountUsed(), 0);
  EXPECT_EQ(BuildMeshTopology(0), nullptr);
}

TEST_F(MeshTopologyTest, AGridGivesQuadsAndARowGivesNone) {
  const MemHandle g = NewGridMesh(kMeshPoints, 0, 3, 4);
  double* p = nullptr;
  GetGridMeshArrays(MemHandleDref(g), &p, nullptr, nullptr, nullptr);
  for (int32_t i = 0; i < 12; ++i) {
    p[3 * i] = i % 4;
    p[3 * i + 1] = i / 4;
  }
  MeshTopology* t = BuildGridTopology(MemHandleDref(g), nullptr, nullptr);
  ASSERT_NE(t, nullptr);
  made.push_back(t);
  EXPECT_EQ(t->VertexCountUsed(), 12);
  EXPECT_EQ(t->EdgeCountUsed(), 3 * 3 + 2 * 4);
  EXPECT_EQ(t->FaceCountUsed(), 6);
  EXPECT_EQ(Euler(t), 1);
  for (int32_t n : Loops(t)) EXPECT_EQ(n, 4);
  // Parameters in equal steps: the last row at u = 1, the last column at v = 1.
  t->LockTopology();
  double maxU = 0, maxV = 0;
  for (TopoVertex* v = t->GetTopoVertex(t->firstVertex); v != nullptr; v = t->GetTopoVertex(v->next)) {
    maxU = std::max(maxU, v->u);
    maxV = std::max(maxV, v->v);
    EXPECT_NEAR(v->u, v->position[1] / 2.0, 1e-12);
    EXPECT_NEAR(v->v, v->position[0] / 3.0, 1e-12);
  }
  double box[6];
  t->TopologyBounds(box);
  t->UnlockTopology();
  EXPECT_NEAR(maxU, 1.0, 1e-12);
  EXPECT_NEAR(maxV, 1.0, 1e-12);
  EXPECT_EQ(box[3], 3.0);
  EXPECT_EQ(box[4], 2.0);
  MemHandleRelease(g);
  const MemHandle row = NewGridMesh(kMeshPoints, 0, 1, 5);
  MeshTopology* r = BuildGridTopology(MemHandleDref(row), nullptr, nullptr);
  ASSERT_NE(r, nullptr);
  made.push_back(r);
  EXPECT_EQ(r->VertexCountUsed(), 5);
  EXPECT_EQ(r->EdgeCountUsed(), 4);
  EXPECT_EQ(r->FaceCountUsed(), 0);
  MemHandleRelease(row);
}

TEST_F(MeshTopologyTest, SplittingAnEdgeAndAFaceKeepsTheLoopsClosed) {
  const MemHandle g = NewGridMesh(kMeshPoints, 0, 2, 2);
  double* p = nullptr;
  GetGridMeshArrays(MemHandleDref(g), &p, nullptr, nullptr, nullptr);
  const double corners[4][3] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {2, 2, 0}};
  std::memcpy(p, corners, sizeof corners);
  MeshTopology* t = BuildGridTopology(MemHandleDref(g), nullptr, nullptr);
  MemHandleRelease(g);
  ASSERT_NE(t, nullptr);
  made.push_back(t);
  t->LockTopology();
  TopoFace* f = t->GetTopoFace(t->firstFace);
  const int32_t face = f->index, c0 = f->corners[0], c1 = f->corners[1], c2 = f->corners[2];
  HalfEdge* h = t->FindFaceHalfEdge(c0, face);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(t->EndVertex(h), c1);
  EXPECT_EQ(t->SplitEdge(h, 1.5), nullptr);
  TopoEdge* e = t->SplitEdge(h, 0.25);
  ASSERT_NE(e, nullptr);
  const TopoVertex* s = t->GetTopoVertex(e->a);
  EXPECT_DOUBLE_EQ(s->position[0], 0.5);
  EXPECT_DOUBLE_EQ(s->position[1], 2.0);
  t->UnlockTopology();
  EXPECT_EQ(Loops(t), std::vector<int32_t>{5});
  t->LockTopology();
  // Corner 0 to corner 2 cuts the pentagon into a triangle and a quad.
  TopoFace* piece = t->SplitFaceByEdge(face, c0, c2);
  ASSERT_NE(piece, nullptr);
  EXPECT_EQ(t->SplitFaceByEdge(face, c0, c0), nullptr);
  t->UnlockTopology();
  std::vector<int32_t> sizes = Loops(t);
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (std::vector<int32_t>{3, 4}));
}

TEST_F(MeshTopologyTest, CutSegmentsAreFoundEitherWayRound) {
  ASSERT_TRUE(CreateCutPools(4, 4, 8));
  const double a[3] = {1, 2, 3};
  CutPoint* p = NewCutPoint(a);
  ASSERT_NE(p, nullptr);
  const int32_t pi = p->index;
  CutPoint* q = NewCutPoint(nullptr);
  const int32_t qi = q->index;
  CutPoint* lone = NewCutPoint(nullptr);
  const int32_t li = lone->index;
  CutSegment* s = NewCutSegment();
  s->pointA = qi;
  s->pointB = pi;
  const int32_t si = s->index;
  LinkCutSegment(GetCutPoint(pi), s);
  LinkCutSegment(GetCutPoint(qi), GetCutSegment(si));
  ASSERT_NE(FindCutSegment(GetCutPoint(pi), GetCutPoint(qi)), nullptr);
  EXPECT_EQ(FindCutSegment(GetCutPoint(pi), GetCutPoint(qi))->index, si);
  EXPECT_EQ(FindCutSegment(GetCutPoint(li), GetCutPoint(pi)), nullptr);
  EXPECT_EQ(FindCutSegment(GetCutPoint(pi), GetCutPoint(li)), nullptr);
  EXPECT_EQ(GetCutPoint(pi)->position[2], 3.0);
  // Every point made is on the point list, newest first.
  std::vector<int32_t> listed;
  for (CutParam* n = GetCutParam(GetCutPools().pointList); n != nullptr; n = GetCutParam(n->next)) listed.push_back(n->item);
  EXPECT_EQ(listed, (std::vector<int32_t>{li, qi, pi}));
  // Many more than the pools were made for: they grow.
  for (int i = 0; i < 1000; ++i) ASSERT_NE(NewCutPoint(a), nullptr);
}

}  // namespace

namespace {

// A bicubic grid of 2 x 3 patches (7 x 10 control points, point (r, c) at (c, r,
// r * c)): one patch face each over the 3 x 4 patch corners, each face holding its
// sixteen control points with point 0 at corner 3 and point 15 at corner 1.
TEST_F(MeshTopologyTest, APatchGridGivesOnePatchFaceAPatch) {
  const MemHandle g = NewPatchGrid(3, 3, 7, 10, 0);
  ASSERT_NE(g, 0u);
  void* grid = MemHandleLock(g);
  for (int32_t r = 0; r < 7; ++r)
    for (int32_t c = 0; c < 10; ++c) {
      auto* at = reinterpret_cast<double*>(static_cast<uint8_t*>(grid) + PatchPointOffset(grid, r, c));
      at[0] = c;
      at[1] = r;
      at[2] = r * c;
    }
  MeshTopology* t = BuildPatchTopology(grid);
  MemHandleUnlock(g);
  ASSERT_NE(t, nullptr);
  made.push_back(t);
  EXPECT_EQ(t->VertexCountUsed(), 12);
  EXPECT_EQ(t->EdgeCountUsed(), 2 * 4 + 3 * 3);
  EXPECT_EQ(t->FaceCountUsed(), 6);
  EXPECT_EQ(t->pointsPerFace, 16);
  for (int32_t n : Loops(t)) EXPECT_EQ(n, 4);
  t->LockTopology();
  std::set<std::pair<int32_t, int32_t>> seen;
  for (TopoFace* f = t->GetTopoFace(t->firstFace); f != nullptr; f = t->GetTopoFace(f->next)) {
    EXPECT_EQ(f->flags, kTopoFacePatch);
    const double* room = f->Room();
    // Point 0 is control point (3 (i-1), 3 (j-1)): its place names the patch.
    const auto r0 = static_cast<int32_t>(room[1]), c0 = static_cast<int32_t>(room[0]);
    seen.insert({r0 / 3, c0 / 3});
    for (int32_t a = 0; a < 4; ++a)
      for (int32_t b = 0; b < 4; ++b) {
        const double* q = room + 3 * (a * 4 + b);
        EXPECT_EQ(q[0], c0 + b);
        EXPECT_EQ(q[1], r0 + a);
        EXPECT_EQ(q[2], (r0 + a) * (c0 + b));
      }
    const std::pair<int32_t, int32_t> corner[4] = {{3, 0}, {3, 3}, {0, 3}, {0, 0}};
    for (int k = 0; k < 4; ++k) {
      const TopoVertex* v = t->GetTopoVertex(f->corners[k]);
      EXPECT_EQ(v->position[1], r0 + corner[k].first) << k;
      EXPECT_EQ(v->position[0], c0 + corner[k].second) << k;
      // u runs over the patch rows, v over the patch columns, each 0 to 1.
      EXPECT_NEAR(v->u, (r0 + corner[k].first) / 6.0, 1e-12);
      EXPECT_NEAR(v->v, (c0 + corner[k].second) / 9.0, 1e-12);
      EXPECT_EQ(v->flags & kTopoVertexHasNormal, 0);
    }
  }
  t->UnlockTopology();
  EXPECT_EQ(seen.size(), 6u);
  ReleasePatchGrid(g);
  // A grid too small for one patch gives none.
  const MemHandle thin = NewPatchGrid(3, 3, 3, 4, 0);
  EXPECT_EQ(BuildPatchTopology(MemHandleDref(thin)), nullptr);
  ReleasePatchGrid(thin);
  EXPECT_EQ(BuildPatchTopology(nullptr), nullptr);
}

}  // namespace

namespace {

// A grid quad (corners (0, 2), (2, 2), (2, 0), (0, 0)) whose sides gained five
// vertices is cut into seven triangles that cover it exactly once: their areas add up
// to the quad's 4, each is a polygon, and V - E + F stays 1.
TEST_F(MeshTopologyTest, AGridFaceWithSplitSidesIsCutIntoTriangles) {
  const MemHandle g = NewGridMesh(kMeshPoints, 0, 2, 2);
  double* p = nullptr;
  GetGridMeshArrays(MemHandleDref(g), &p, nullptr, nullptr, nullptr);
  const double corners[4][3] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {2, 2, 0}};
  std::memcpy(p, corners, sizeof corners);
  MeshTopology* t = BuildGridTopology(MemHandleDref(g), nullptr, nullptr);
  MemHandleRelease(g);
  ASSERT_NE(t, nullptr);
  made.push_back(t);
  t->LockTopology();
  const int32_t face = t->firstFace;
  const int32_t* c = t->GetTopoFace(face)->corners;
  const int32_t c0 = c[0], c1 = c[1], c2 = c[2], c3 = c[3];
  ASSERT_NE(t->SplitEdge(t->FindFaceHalfEdge(c0, face), 0.25), nullptr);
  ASSERT_NE(t->SplitEdge(t->FindFaceHalfEdge(c1, face), 0.5), nullptr);
  ASSERT_NE(t->SplitEdge(t->FindFaceHalfEdge(c2, face), 1.0 / 3.0), nullptr);
  ASSERT_NE(t->SplitEdge(t->FindFaceHalfEdge(c2, face), 0.5), nullptr);
  ASSERT_NE(t->SplitEdge(t->FindFaceHalfEdge(c3, face), 0.5), nullptr);
  t->UnlockTopology();
  ASSERT_EQ(Loops(t), std::vector<int32_t>{9});
  const int32_t euler = Euler(t);
  t->LockTopology();
  t->TriangulateGridFace(face);
  t->UnlockTopology();
  const std::vector<int32_t> sizes = Loops(t);
  EXPECT_EQ(sizes, std::vector<int32_t>(7, 3));
  EXPECT_EQ(Euler(t), euler);
  double area = 0;
  t->LockTopology();
  for (TopoFace* f = t->GetTopoFace(t->firstFace); f != nullptr; f = t->GetTopoFace(f->next)) {
    EXPECT_NE(f->flags & kTopoFacePolygon, 0);
    TopoEdge* e = t->GetTopoEdge(f->firstEdge);
    HalfEdge* h = e->first.face == f->index ? &e->first : &e->second;
    const double* a = t->GetTopoVertex(t->StartVertex(h))->position;
    const double* b = t->GetTopoVertex(t->EndVertex(h))->position;
    const double* d = t->GetTopoVertex(t->EndVertex(t->NextHalfEdge(h)))->position;
    const double twice = (b[0] - a[0]) * (d[1] - a[1]) - (b[1] - a[1]) * (d[0] - a[0]);
    EXPECT_GT(std::fabs(twice), 1e-9) << "a triangle of no area";
    area += std::fabs(twice) / 2;
  }
  t->UnlockTopology();
  EXPECT_NEAR(area, 4.0, 1e-12);
}

}  // namespace

namespace {

// A 3 x 3 vertex grid, point (r, c) at (2c, 2r, rc): four quads, V - E + F = 1.
MeshTopology* SplitTestGrid() {
  const MemHandle g = NewGridMesh(kMeshPoints, 0, 3, 3);
  double* p = nullptr;
  GetGridMeshArrays(MemHandleDref(g), &p, nullptr, nullptr, nullptr);
  for (int32_t r = 0; r < 3; ++r)
    for (int32_t c = 0; c < 3; ++c) {
      double* at = p + 3 * (r * 3 + c);
      at[0] = 2.0 * c;
      at[1] = 2.0 * r;
      at[2] = r * c;
    }
  MeshTopology* t = BuildGridTopology(MemHandleDref(g), nullptr, nullptr);
  MemHandleRelease(g);
  return t;
}

// The face whose corner 3 sits at grid point (row, column).
int32_t SplitTestFaceAt(MeshTopology* t, int32_t row, int32_t column) {
  for (TopoFace* f = t->GetTopoFace(t->firstFace); f != nullptr; f = t->GetTopoFace(f->next)) {
    const TopoVertex* v = t->GetTopoVertex(f->corners[3]);
    if (v->position[0] == 2.0 * column && v->position[1] == 2.0 * row) return f->index;
  }
  return -1;
}

std::vector<int32_t> SplitTestSorted(std::vector<int32_t> sizes) {
  std::sort(sizes.begin(), sizes.end());
  return sizes;
}

// Cutting a grid quad along u or v: two new vertices at the line (one on a shared
// side, so the neighbour gains a corner), one new edge, one new face, V - E + F kept;
// the new face takes the corners the direction says, and carrying the cut on through
// the neighbour reuses the vertex already on the shared side.
TEST_F(MeshTopologyTest, GridFacesSplitAlongUAndV) {
  struct Case {
    bool alongU;
    double t;
    double nearPoint[3], farPoint[3];  // on the side from corner 1 (u) / 0 (v), and across
    int32_t nextRow, nextColumn;       // the neighbour beyond the near side
  };
  const Case cases[] = {
      // w = 0.125: a quarter of the way up from row 0 to row 1.
      {true, 0.25, {2, 0.5, 0.25}, {0, 0.5, 0}, 0, 1},
      // v = 0.375: three quarters of the way from column 0 to column 1.
      {false, 0.75, {1.5, 2, 0.75}, {1.5, 0, 0}, 1, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.alongU ? "u" : "v");
    MeshTopology* t = SplitTestGrid();
    ASSERT_NE(t, nullptr);
    made.push_back(t);
    t->LockTopology();
    const int32_t face = SplitTestFaceAt(t, 0, 0);
    ASSERT_GE(face, 0);
    int32_t c[4];
    std::copy(t->GetTopoFace(face)->corners, t->GetTopoFace(face)->corners + 4, c);
    TopoFace* piece = k.alongU ? t->SplitFaceU(face, k.t) : t->SplitFaceV(face, k.t);
    ASSERT_NE(piece, nullptr);
    const int32_t pi = piece->index;
    EXPECT_EQ(piece->flags, kTopoFaceGridQuad);
    const int32_t* nc = piece->corners;
    const int32_t* oc = t->GetTopoFace(face)->corners;
    // u: the new face keeps corners 0 and 1; v: corners 1 and 2.
    const int32_t nearVertex = k.alongU ? nc[2] : nc[0], farVertex = nc[3];
    if (k.alongU) {
      EXPECT_EQ(std::vector<int32_t>(nc, nc + 4), (std::vector<int32_t>{c[0], c[1], nearVertex, farVertex}));
      EXPECT_EQ(std::vector<int32_t>(oc, oc + 4), (std::vector<int32_t>{farVertex, nearVertex, c[2], c[3]}));
    } else {
      EXPECT_EQ(std::vector<int32_t>(nc, nc + 4), (std::vector<int32_t>{nearVertex, c[1], c[2], farVertex}));
      EXPECT_EQ(std::vector<int32_t>(oc, oc + 4), (std::vector<int32_t>{c[0], nearVertex, farVertex, c[3]}));
    }
    for (int a = 0; a < 3; ++a) {
      EXPECT_NEAR(t->GetTopoVertex(nearVertex)->position[a], k.nearPoint[a], 1e-12) << a;
      EXPECT_NEAR(t->GetTopoVertex(farVertex)->position[a], k.farPoint[a], 1e-12) << a;
    }
    const double w = 0.5 * k.t;
    const TopoVertex* nv = t->GetTopoVertex(nearVertex);
    EXPECT_NEAR(k.alongU ? nv->u : nv->v, w, 1e-12);
    for (int32_t corner : {c[0], c[1], c[2], c[3]})
      EXPECT_EQ(t->LoopHasVertex(pi, corner) + t->LoopHasVertex(face, corner), 1) << corner;
    const int32_t next = SplitTestFaceAt(t, k.nextRow, k.nextColumn);
    t->UnlockTopology();
    EXPECT_EQ(t->VertexCountUsed(), 11);
    EXPECT_EQ(t->EdgeCountUsed(), 15);
    EXPECT_EQ(t->FaceCountUsed(), 5);
    EXPECT_EQ(Euler(t), 1);
    EXPECT_EQ(SplitTestSorted(Loops(t)), (std::vector<int32_t>{4, 4, 4, 4, 5}));
    // On through the neighbour at the same fraction: the shared side's vertex is used.
    t->LockTopology();
    ASSERT_GE(next, 0);
    TopoFace* on = k.alongU ? t->SplitFaceU(next, k.t) : t->SplitFaceV(next, k.t);
    ASSERT_NE(on, nullptr);
    // There the vertex is on the far side, the new face's corner 3.
    EXPECT_EQ(on->corners[3], nearVertex);
    t->UnlockTopology();
    EXPECT_EQ(t->VertexCountUsed(), 12);
    EXPECT_EQ(t->EdgeCountUsed(), 17);
    EXPECT_EQ(t->FaceCountUsed(), 6);
    EXPECT_EQ(Loops(t), std::vector<int32_t>(6, 4));
  }
}

// Splits that cannot be made change nothing: t on or outside the face's sides, a
// face that is not a grid or patch face, a face whose sides disagree on the line.
TEST_F(MeshTopologyTest, RefusedFaceSplitsLeaveTheTopologyAlone) {
  MeshTopology* t = SplitTestGrid();
  ASSERT_NE(t, nullptr);
  made.push_back(t);
  t->LockTopology();
  const int32_t face = SplitTestFaceAt(t, 1, 1);
  for (double bad : {0.0, 1.0, -0.5, 1.5, std::nan("")}) {
    EXPECT_EQ(t->SplitFaceU(face, bad), nullptr) << bad;
    EXPECT_EQ(t->SplitFaceV(face, bad), nullptr) << bad;
  }
  EXPECT_EQ(t->SplitFaceU(-1, 0.5), nullptr);
  // Corner 2's u moved: the two sides of the face no longer agree on the line.
  TopoVertex* c2 = t->GetTopoVertex(t->GetTopoFace(face)->corners[2]);
  const double keep = c2->u;
  c2->u = 0.25;
  EXPECT_EQ(t->SplitFaceU(face, 0.5), nullptr);
  c2->u = keep;
  t->GetTopoFace(face)->flags = kTopoFacePolygon;
  EXPECT_EQ(t->SplitFaceV(face, 0.5), nullptr);
  t->UnlockTopology();
  EXPECT_EQ(t->VertexCountUsed(), 9);
  EXPECT_EQ(t->EdgeCountUsed(), 12);
  EXPECT_EQ(t->FaceCountUsed(), 4);
  EXPECT_EQ(Loops(t), std::vector<int32_t>(4, 4));
}

// A patch face cut along u or v keeps the low half of its net and gives the high half
// to the new face; the split vertices lie on the surface at the line's ends. Halves
// given by the caller are taken as they are.
TEST_F(MeshTopologyTest, PatchFacesSplitTheirNets) {
  for (const bool alongU : {true, false}) {
    SCOPED_TRACE(alongU ? "u" : "v");
    PatchNet net;
    MeshTopology* t = OnePatch(3, 3, &net, [](int32_t r, int32_t c, double* at) {
      at[0] = c;
      at[1] = r;
      at[2] = (r - 1.5) * (c - 1.5) + r * r * 0.1;
    });
    ASSERT_NE(t, nullptr);
    t->LockTopology();
    const int32_t face = t->firstFace;
    TopoFace* piece = alongU ? t->SplitFaceU(face, 0.3) : t->SplitFaceV(face, 0.3);
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(piece->flags, kTopoFacePatch);
    PatchNet lo, hi;
    if (alongU) {
      SplitPatchU(net, 0.3, &lo, &hi);
    } else {
      SplitPatchV(net, 0.3, &lo, &hi);
    }
    for (int32_t i = 0; i < 48; ++i) {
      EXPECT_DOUBLE_EQ(t->GetTopoFace(face)->Room()[i], lo.p[i]) << i;
      EXPECT_DOUBLE_EQ(piece->Room()[i], hi.p[i]) << i;
    }
    // The line's two ends on the surface.
    const double ends[2][2] = {{alongU ? 0.3 : 0.0, alongU ? 0.0 : 0.3}, {alongU ? 0.3 : 1.0, alongU ? 1.0 : 0.3}};
    const int32_t endVertex[2] = {piece->corners[3], alongU ? piece->corners[2] : piece->corners[0]};
    for (int e = 0; e < 2; ++e) {
      double expect[3];
      EvalPatchPoint(net, ends[e][0], ends[e][1], expect);
      for (int a = 0; a < 3; ++a) EXPECT_NEAR(t->GetTopoVertex(endVertex[e])->position[a], expect[a], 1e-12) << e;
    }
    // Given halves are copied in; the vertices follow the given curve's ends.
    double a[48], b[48];
    for (int32_t i = 0; i < 48; ++i) {
      a[i] = i;
      b[i] = 100 + i;
    }
    TopoFace* again = alongU ? t->SplitFaceU(face, 0.5, a, b) : t->SplitFaceV(face, 0.5, a, b);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(std::memcmp(t->GetTopoFace(face)->Room(), a, sizeof a), 0);
    EXPECT_EQ(std::memcmp(again->Room(), b, sizeof b), 0);
    const double* curveEnd = alongU ? a + 3 * 15 : b;
    const int32_t onEnd = alongU ? again->corners[2] : again->corners[3];
    EXPECT_EQ(std::memcmp(t->GetTopoVertex(onEnd)->position, curveEnd, 3 * sizeof(double)), 0);
    t->UnlockTopology();
    EXPECT_EQ(Euler(t), 1);
    EXPECT_EQ(Loops(t), std::vector<int32_t>(3, 4));
  }
}

// A face of another degree (quadratic across u, linear across v) is halved as its
// own net; called with the wrong degrees it is refused and left as it was.
TEST_F(MeshTopologyTest, PatchFacesOfOtherDegreesSplitTheirOwnNets) {
  for (const bool alongU : {true, false}) {
    SCOPED_TRACE(alongU ? "u" : "v");
    PatchNet net;
    MeshTopology* t = OnePatch(2, 1, &net, [](int32_t r, int32_t c, double* at) {
      at[0] = c * 2.0;
      at[1] = r;
      at[2] = r * r * 0.5 - c;
    });
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->pointsPerFace, 6);
    t->LockTopology();
    const int32_t face = t->firstFace;
    EXPECT_EQ(alongU ? t->SplitFaceU(face, 0.4) : t->SplitFaceV(face, 0.4), nullptr);
    EXPECT_EQ(t->FaceCountUsed(), 1);
    EXPECT_EQ(t->VertexCountUsed(), 4);
    TopoFace* piece = alongU ? t->SplitFaceU(face, 0.4, nullptr, nullptr, 2, 1)
                             : t->SplitFaceV(face, 0.4, nullptr, nullptr, 2, 1);
    ASSERT_NE(piece, nullptr);
    PatchNet lo, hi;
    if (alongU) {
      SplitPatchU(net, 0.4, &lo, &hi);
    } else {
      SplitPatchV(net, 0.4, &lo, &hi);
    }
    for (int32_t i = 0; i < 18; ++i) {
      EXPECT_DOUBLE_EQ(t->GetTopoFace(face)->Room()[i], lo.p[i]) << i;
      EXPECT_DOUBLE_EQ(piece->Room()[i], hi.p[i]) << i;
    }
    // The new vertices lie on the surface, exactly on the line.
    for (const int32_t corner : {alongU ? 2 : 0, 3}) {
      const TopoVertex* v = t->GetTopoVertex(piece->corners[corner]);
      EXPECT_EQ(alongU ? v->u : v->v, 0.4);
      double expect[3];
      EvalPatchPoint(net, v->u, v->v, expect);
      for (int a = 0; a < 3; ++a) EXPECT_NEAR(v->position[a], expect[a], 1e-12) << corner;
    }
    t->UnlockTopology();
    EXPECT_EQ(Euler(t), 1);
  }
}

// Cut points listed on an edge that is split go to the part they lie on, in order
// of their new parameters; a point at the split vertex goes on both, as a point at
// that vertex; the redistribution stops at a point that fits neither part.
TEST_F(MeshTopologyTest, SplittingAnEdgeRedistributesItsCuts) {
  ASSERT_TRUE(CreateCutPools(8, 4, 16));
  MeshTopology* t = SplitTestGrid();
  ASSERT_NE(t, nullptr);
  made.push_back(t);
  t->LockTopology();
  const int32_t face = SplitTestFaceAt(t, 0, 0);
  // The row-0 side of the face from corner 2, (2, 0, 0), to corner 3, (0, 0, 0): the
  // second half of an edge whose A is at x = 0.
  HalfEdge* h = t->FindFaceHalfEdge(t->GetTopoFace(face)->corners[2], face);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(h->flags & kHalfEdgeFirst, 0);
  const int32_t edge = h->edge;
  // Listed in ascending t: x = 0.2, 1 (the coming split), 1.6, a point off the edge,
  // and x = 1.9, which the stop leaves out.
  const double places[5][3] = {{0.2, 0, 0}, {1, 0, 0}, {1.6, 0, 0}, {1, 5, 0}, {1.9, 0, 0}};
  const double params[5] = {0.1, 0.5, 0.8, 0.9, 0.95};
  int32_t points[5], nodes[5];
  for (int i = 0; i < 5; ++i) {
    CutPoint* p = NewCutPoint(places[i]);
    p->sideB.kind = 2;
    p->sideB.reference = edge;
    points[i] = p->index;
    CutParam* n = NewCutParam();
    n->item = points[i];
    n->t = params[i];
    nodes[i] = n->index;
  }
  for (int i = 0; i < 5; ++i) {
    GetCutParam(nodes[i])->previous = i > 0 ? nodes[i - 1] : -1;
    GetCutParam(nodes[i])->next = i < 4 ? nodes[i + 1] : -1;
  }
  t->GetTopoEdge(edge)->cutList = nodes[0];
  // The old edge now runs from the middle to x = 2, the new one from the middle to 0.
  TopoEdge* split = t->SplitEdge(h, 0.5);
  ASSERT_NE(split, nullptr);
  const int32_t newEdge = split->index, middle = split->a;
  EXPECT_EQ(t->GetTopoEdge(edge)->a, middle);
  auto listed = [&](int32_t onEdge) {
    std::vector<std::pair<int32_t, double>> out;
    for (CutParam* n = GetCutParam(t->GetTopoEdge(onEdge)->cutList); n != nullptr; n = GetCutParam(n->next))
      out.push_back({n->item, n->t});
    return out;
  };
  using Listing = std::vector<std::pair<int32_t, double>>;
  const struct {
    int32_t edge;
    Listing expect;
  } cases[] = {{edge, {{points[1], 0.0}, {points[2], 0.6}}}, {newEdge, {{points[1], 0.0}, {points[0], 0.8}}}};
  for (const auto& k : cases) {
    const Listing got = listed(k.edge);
    ASSERT_EQ(got.size(), k.expect.size()) << k.edge;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].first, k.expect[i].first) << k.edge << " " << i;
      EXPECT_NEAR(got[i].second, k.expect[i].second, 1e-12) << k.edge << " " << i;
    }
  }
  // The point at the split is at the new vertex; the others name the part they are on.
  EXPECT_EQ(GetCutPoint(points[1])->sideB.kind, 3);
  EXPECT_EQ(GetCutPoint(points[1])->sideB.reference, middle);
  EXPECT_EQ(GetCutPoint(points[0])->sideB.kind, 2);
  EXPECT_EQ(GetCutPoint(points[0])->sideB.reference, newEdge);
  EXPECT_EQ(GetCutPoint(points[2])->sideB.reference, edge);
  EXPECT_EQ(GetCutPoint(points[0])->sideA.kind, 0);
  t->UnlockTopology();
}

}  // namespace
