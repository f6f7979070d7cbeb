// Face lists of polygon meshes: walking faces (open and closed contours, holes),
// Newell normals, concavity, ear-clipped triangles covering exactly their polygon,
// quads kept or cut, edge splits into both neighbours, point insertion, reversal and
// the split of a mesh into its connected parts. Expected values are worked by hand
// (shoelace areas, normals of unit squares) or checked against the polygon itself.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/korvath/Memory.h"
#include "surfaces/meshes/FaceList.h"
#include "surfaces/SurfaceRecords.h"
#include "tests/surfaces/SurfaceTestSupport.h"

namespace {

using Pts = std::vector<std::vector<double>>;

// A record of the points (z 0 unless given) and the face list (its -4 added).
MemHandle MakeMesh(const Pts& points, std::vector<int32_t> faces, int32_t flags = kMeshPoints) {
  faces.push_back(kFaceListEnd);
  const MemHandle h =
      NewPolyMesh(flags, static_cast<int32_t>(points.size()), static_cast<int32_t>(faces.size()));
  void* r = MemHandleDref(h);
  double* p = GetMeshPoints(r);
  for (size_t i = 0; i < points.size(); ++i)
    for (size_t k = 0; k < 3; ++k) p[3 * i + k] = k < points[i].size() ? points[i][k] : 0.0;
  std::memcpy(GetMeshFaceList(r), faces.data(), faces.size() * 4);
  return h;
}

std::vector<int32_t> Faces(MemHandle h) {
  void* r = MemHandleDref(h);
  const int32_t* f = GetMeshFaceList(r);
  return std::vector<int32_t>(f, f + MeshFaceListLength(r));
}

// The faces as index lists (one contour each).
std::vector<std::vector<int32_t>> FaceSets(MemHandle h) {
  std::vector<std::vector<int32_t>> out;
  for (int32_t e : Faces(h)) {
    if (e == kFaceContour) out.emplace_back();
    if (e >= 0) out.back().push_back(e);
  }
  return out;
}

// Twice the signed area in xy of a ring of indices.
double SignedArea2(const double* p, const std::vector<int32_t>& ring) {
  double s = 0;
  for (size_t j = 0; j < ring.size(); ++j) {
    const double* a = p + 3 * ring[j];
    const double* b = p + 3 * ring[(j + 1) % ring.size()];
    s += a[0] * b[1] - b[0] * a[1];
  }
  return s;
}

// The point in xy lies strictly inside the ring (crossing count).
bool Inside(const Pts& ring, double x, double y) {
  bool in = false;
  for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
    const double xi = ring[i][0], yi = ring[i][1], xj = ring[j][0], yj = ring[j][1];
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
  }
  return in;
}

class FaceListTest : public SurfaceLibraryTest {};

TEST_F(FaceListTest, WalksCountPointsAndEntriesAsTheGrammarSays) {
  const Pts tri = {{0, 0}, {1, 0}, {0, 1}, {0, 0}};
  struct Case {
    std::vector<int32_t> faces;
    int32_t points, consumed;
  } cases[] = {
      {{-1, 0, 1, 2, -2}, 4, 5},     // open: closing point added
      {{-1, 0, 1, 2, 0, -2}, 4, 6},  // closed: first index repeated
      {{-1, 0, 1, 2, 3, -2}, 4, 6},  // last point on the first, another index: no extra
      {{-1, 0, 1, 2, -1, 0}, 3, 5},  // a face that ends at the next face's start
  };
  for (const Case& c : cases) {
    const MemHandle h = MakeMesh(tri, c.faces);
    void* r = MemHandleDref(h);
    int32_t consumed = 0;
    EXPECT_EQ(CountFacePoints(GetMeshFaceList(r), 0, GetMeshPoints(r), &consumed), c.points);
    EXPECT_EQ(consumed, c.consumed);
    MemHandleRelease(h);
  }
  const int32_t twoContours[] = {-1, 0, 1, 2, -3, 3, 4, 5, -2, -4};
  const int32_t leadingRepeat[] = {-1, -3, 0, 1, 2, -2, -4};
  EXPECT_EQ(CountFaceContours(twoContours, 0), 2);
  EXPECT_EQ(CountFaceContours(leadingRepeat, 0), 1);
  EXPECT_EQ(FaceHasRepeatMarker(twoContours, 0), 1);
  EXPECT_EQ(FaceHasRepeatMarker(leadingRepeat + 0, 2), 0);
}

TEST_F(FaceListTest, PathRecordsStartEachContourWithCodeOne) {
  const Pts p = {{0, 0}, {1, 0}, {1, 1}, {0.2, 0.2}, {0.4, 0.2}, {0.4, 0.4}};
  const MemHandle h = MakeMesh(p, {-1, 0, 1, 2, -3, 3, 4, 5, -2});
  void* r = MemHandleDref(h);
  ContourPoint out[16];
  const int32_t n = FaceToPathRecords(GetMeshFaceList(r), 0, GetMeshPoints(r), out);
  // Six points, plus the closing point of the last contour (its first, 3).
  ASSERT_EQ(n, 7);
  const double codes[] = {1, 4, 4, 1, 4, 4, 4};
  for (int i = 0; i < n; ++i) EXPECT_EQ(out[i].code, codes[i]) << i;
  EXPECT_DOUBLE_EQ(out[6].x, 0.2);
  MemHandleRelease(h);
}

TEST_F(FaceListTest, NewellNormalsOfASquareAndItsReverse) {
  const Pts square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const MemHandle h = MakeMesh(square, {-1, 0, 1, 2, 3, -2, -1, 3, 2, 1, 0, -2});
  void* r = MemHandleDref(h);
  double n[3];
  FaceNewellNormal(r, 0, n);  // counter-clockwise from +z: twice the area along +z
  EXPECT_DOUBLE_EQ(n[0], 0.0);
  EXPECT_DOUBLE_EQ(n[1], 0.0);
  EXPECT_DOUBLE_EQ(n[2], 2.0);
  FaceNewellNormal(r, 6, n);
  EXPECT_DOUBLE_EQ(n[2], -2.0);
  // The chain form has the opposite sign.
  const double ring[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0};
  PolygonNewellNormal(ring, 5, n);
  EXPECT_DOUBLE_EQ(n[2], -2.0);
  // A square standing in the xz plane, counter-clockwise seen from -y.
  const MemHandle wall = MakeMesh({{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {-1, 0, 1, 2, 3, -2});
  FaceNewellNormal(MemHandleDref(wall), 0, n);
  EXPECT_DOUBLE_EQ(n[0], 0.0);
  EXPECT_DOUBLE_EQ(n[1], -2.0);
  EXPECT_DOUBLE_EQ(n[2], 0.0);
  MemHandleRelease(wall);
  MemHandleRelease(h);
}

TEST_F(FaceListTest, ConcavityOfLShapeSquareAndTriangle) {
  const Pts l = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
  const MemHandle h = MakeMesh(l, {-1, 0, 1, 2, 3, 4, 5, -2, -1, 0, 1, 2, 5, -2, -1, 0, 1, 5, -2});
  void* r = MemHandleDref(h);
  EXPECT_EQ(FaceIsConcave(r, 0), 1);
  EXPECT_EQ(FaceIsConcave(r, 8), 0);
  EXPECT_EQ(FaceIsConcave(r, 14), 0);
  MemHandleRelease(h);
}

// Polygons cut into triangles: n - 2 of them, all wound as the polygon (or flat where
// a straight corner was cut), their areas adding up to the polygon's, and none
// covering a point outside it.
TEST_F(FaceListTest, EarClippingCoversExactlyThePolygon) {
  struct Case {
    const char* name;
    Pts ring;
    std::vector<std::vector<double>> outside;  // points near the polygon but not in it
  } cases[] = {
      {"square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {}},
      {"L shape", {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, {{1.5, 1.5}, {1.2, 1.8}}},
      {"arrow", {{0, 0}, {2, 0}, {0.8, 0.8}, {0, 2}}, {{1.2, 1.2}, {1.0, 0.9}}},
      {"pentagon", {{0, 0}, {2, 0}, {3, 1.5}, {1, 3}, {-1, 1.5}}, {}},
      {"comb", {{0, 0}, {5, 0}, {5, 3}, {4, 3}, {4, 1}, {3, 1}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}},
       {{1.5, 2}, {3.5, 2}, {1.5, 1.2}, {3.5, 2.9}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int32_t> face = {-1};
    for (size_t i = 0; i < c.ring.size(); ++i) face.push_back(static_cast<int32_t>(i));
    face.push_back(-2);
    MemHandle h = MakeMesh(c.ring, face);
    std::vector<int32_t> ringIdx;
    for (size_t i = 0; i < c.ring.size(); ++i) ringIdx.push_back(static_cast<int32_t>(i));
    const double area = SignedArea2(GetMeshPoints(MemHandleDref(h)), ringIdx);
    TriangulateFace(&h, 0, nullptr, nullptr);
    const auto tris = FaceSets(h);
    ASSERT_EQ(tris.size(), c.ring.size() - 2);
    const double* p = GetMeshPoints(MemHandleDref(h));
    double sum = 0;
    for (const auto& t : tris) {
      ASSERT_EQ(t.size(), 3u);
      // A straight corner is cut off as a flat triangle, which covers nothing.
      const double a = SignedArea2(p, t);
      EXPECT_GE(a, 0.0);
      sum += a;
      if (a < 1e-12) continue;
      const double cx = (p[3 * t[0]] + p[3 * t[1]] + p[3 * t[2]]) / 3;
      const double cy = (p[3 * t[0] + 1] + p[3 * t[1] + 1] + p[3 * t[2] + 1]) / 3;
      EXPECT_TRUE(Inside(c.ring, cx, cy)) << "triangle centre " << cx << "," << cy;
      for (const auto& q : c.outside) {
        const double n[3] = {0, 0, 1};
        const double* A = p + 3 * t[0];
        const double* B = p + 3 * t[1];
        const double* C = p + 3 * t[2];
        const double pt[3] = {q[0], q[1], 0};
        EXPECT_EQ(PointInTriangle(pt, A, B, C, n), 0) << "covers " << q[0] << "," << q[1];
      }
    }
    EXPECT_NEAR(sum, area, 1e-12);
    MemHandleRelease(h);
  }
}

// A face whose corners all lie on one point cannot be split: it stays, and the split
// ends (it used to try the same face forever).
TEST_F(FaceListTest, AFaceThatCannotBeSplitStaysAndTheSplitEnds) {
  const Pts p = {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {0, 0}, {2, 0}, {2, 2}, {0, 2}};
  MemHandle h = MakeMesh(p, {-1, 0, 1, 2, 3, -2, -1, 4, 5, 6, 7, -2});
  SplitMeshFaces(&h, 0);
  const auto sets = FaceSets(h);
  ASSERT_EQ(sets.size(), 3u);
  EXPECT_EQ(sets[0], (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(sets[1].size(), 3u);
  EXPECT_EQ(sets[2].size(), 3u);
  TriangulateFacesAtVertex(&h, 0);
  EXPECT_EQ(FaceSets(h), sets);
  MemHandleRelease(h);
}

TEST_F(FaceListTest, SplittingKeepsQuadsOnRequestAndDropsFacesWithHoles) {
  const Pts p = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {2, 0}, {3, 0}, {3.5, 1}, {2.5, 2}, {1.8, 1},
                 {5, 0}, {8, 0}, {8, 3}, {6, 1}, {7, 1}, {7, 2}};
  const std::vector<int32_t> faces = {-1, 0, 1, 2, 3, -2, -1, 4, 5, 6, 7, 8, -2, -1, 9, 10, 11, -3, 12, 13, 14, -2};
  MemHandle h = MakeMesh(p, faces);
  SplitMeshFaces(&h, 1);
  // The quad stays first; the face with a hole is gone; the pentagon's three
  // triangles come at the end.
  auto sets = FaceSets(h);
  ASSERT_EQ(sets.size(), 4u);
  EXPECT_EQ(sets[0], (std::vector<int32_t>{0, 1, 2, 3}));
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(sets[i].size(), 3u);
    for (int32_t v : sets[i]) EXPECT_TRUE(v >= 4 && v <= 8);
  }
  EXPECT_EQ(Faces(h).back(), kFaceListEnd);
  SplitMeshFaces(&h, 0);
  sets = FaceSets(h);
  ASSERT_EQ(sets.size(), 5u);
  for (const auto& s : sets) EXPECT_EQ(s.size(), 3u);
  MemHandleRelease(h);
}

TEST_F(FaceListTest, TriangulateLeavesAFaceWithHolesAlone) {
  const Pts p = {{0, 0}, {4, 0}, {4, 4}, {1, 1}, {2, 1}, {2, 2}};
  MemHandle h = MakeMesh(p, {-1, 0, 1, 2, -3, 3, 4, 5, -2});
  const auto before = Faces(h);
  TriangulateFace(&h, 0, nullptr, nullptr);
  EXPECT_EQ(Faces(h), before);
  MemHandleRelease(h);
}

TEST_F(FaceListTest, EdgeSplitGoesIntoBothFacesAtTheRightPlace) {
  const Pts p = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  MemHandle h = MakeMesh(p, {-1, 0, 1, 2, -2, -1, 0, 2, 3, -2}, kMeshPoints | kMeshNormals | kMeshParams);
  const int32_t v = SplitMeshEdge(&h, 0, 2, 0.5);
  ASSERT_EQ(v, 4);
  // In the first face the edge is the closing pair 2-0: the new index follows 2.
  EXPECT_EQ(Faces(h), (std::vector<int32_t>{-1, 0, 1, 2, 4, -2, -1, 0, 4, 2, 3, -2, -4}));
  void* r = MemHandleDref(h);
  EXPECT_EQ(MeshVertexCount(r), 5);
  const double* q = GetMeshPoints(r) + 12;
  EXPECT_DOUBLE_EQ(q[0], 0.5);
  EXPECT_DOUBLE_EQ(q[1], 0.5);
  const double* n = GetMeshNormals(r) + 12;
  EXPECT_DOUBLE_EQ(n[2], 1.0);
  MemHandleRelease(h);
}

TEST_F(FaceListTest, InsertedPointFansTheFace) {
  const Pts p = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
  MemHandle h = MakeMesh(p, {-1, 0, 1, 2, 3, -2}, kMeshPoints | kMeshNormals);
  const double centre[3] = {1, 1, 0};
  InsertPointInFace(&h, 0, centre);
  const auto sets = FaceSets(h);
  ASSERT_EQ(sets.size(), 4u);
  const double* pts = GetMeshPoints(MemHandleDref(h));
  double sum = 0;
  for (const auto& t : sets) {
    EXPECT_EQ(t[0], 4);
    sum += SignedArea2(pts, t);
    EXPECT_GT(SignedArea2(pts, t), 0.0);
  }
  EXPECT_DOUBLE_EQ(sum, 8.0);
  EXPECT_DOUBLE_EQ(GetMeshNormals(MemHandleDref(h))[14], 1.0);
  MemHandleRelease(h);
}

TEST_F(FaceListTest, ReversalTurnsContoursAndNormals) {
  MemHandle h = MakeMesh({{0, 0}, {1, 0}, {0, 1}}, {-1, 0, 1, 2, -2}, kMeshPoints | kMeshNormals);
  GetMeshNormals(MemHandleDref(h))[2] = 1.0;
  ReverseMeshFaces(MemHandleDref(h));
  EXPECT_EQ(Faces(h), (std::vector<int32_t>{-1, 2, 1, 0, -2, -4}));
  EXPECT_DOUBLE_EQ(GetMeshNormals(MemHandleDref(h))[2], -1.0);
  FlipMeshNormals(h);
  EXPECT_DOUBLE_EQ(GetMeshNormals(MemHandleDref(h))[2], 1.0);
  MemHandleRelease(h);
}

TEST_F(FaceListTest, DisjointTrianglesBecomeAChainOfParts) {
  const Pts p = {{0, 0}, {10, 0}, {1, 0}, {11, 0}, {0, 1}, {10, 1}};
  MemHandle h = MakeMesh(p, {-1, 0, 2, 4, -2, -1, 1, 3, 5, -2});
  EXPECT_EQ(SplitMeshIntoParts(h), 0);
  const MemHandle second = MeshNextPart(h);
  ASSERT_NE(second, 0u);
  EXPECT_EQ(MeshNextPart(second), 0u);
  for (MemHandle part : {h, second}) {
    void* r = MemHandleDref(part);
    EXPECT_EQ(MeshVertexCount(r), 3);
    EXPECT_EQ(Faces(part), (std::vector<int32_t>{-1, 0, 1, 2, -2, -4}));
  }
  EXPECT_DOUBLE_EQ(GetMeshPoints(MemHandleDref(h))[3], 1.0);
  EXPECT_DOUBLE_EQ(GetMeshPoints(MemHandleDref(second))[3], 11.0);
  MemHandleRelease(second);
  MemHandleRelease(h);
}

TEST_F(FaceListTest, SegmentCrossingTriangleCases) {
  const double t0[3] = {0, 0, 0}, t1[3] = {2, 0, 0}, t2[3] = {0, 2, 0};
  struct Case {
    double a[3], b[3];
    int32_t crosses;
  } cases[] = {
      {{-1, 1, 0}, {1, 0.5, 0}, 1},    // through the left edge
      {{-1, -1, 0}, {-1, 3, 0}, 0},    // beside it
      {{3, 3, 0}, {4, 4, 0}, 0},       // far away
      {{-1, -1, 0}, {0.5, 0.5, 0}, 1}, // in through the corner at t0
  };
  for (const Case& c : cases) EXPECT_EQ(SegmentCrossesTriangle(t0, t1, t2, c.a, c.b), c.crosses);
  const double n[3] = {0, 0, 1};
  const double onEdge[3] = {1, 0, 0}, in[3] = {0.5, 0.5, 0}, out[3] = {1.5, 1.5, 0};
  EXPECT_EQ(PointInTriangle(onEdge, t0, t1, t2, n), 1);
  EXPECT_EQ(PointInTriangle(in, t0, t1, t2, n), 1);
  EXPECT_EQ(PointInTriangle(out, t0, t1, t2, n), 0);
}

}  // namespace
