// Flat caps: contours triangulated by ear clipping cover exactly their polygon,
// wound as the contour runs, with vertex normals facing the other way; the caps of
// a vertex grid's two ends; caps joined onto a converted grid; normals drawn as
// strokes; a polyline sampled from a curve.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "curves/CLine.h"
#include "curves/CPolyline.h"
#include "curves/CurveObjects.h"
#include "model/RenderServices.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Numbers.h"
#include "surfaces/CapTriangulation.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceRecords.h"

namespace {

using Vec = std::vector<double>;

Vec Cross(const double* a, const double* b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double Length(const double* a) { return std::sqrt(Dot(a, a)); }

// Newell's normal of a closed ring of points (twice the signed area along it).
Vec Newell(const std::vector<Vec>& ring) {
  Vec n{0, 0, 0};
  for (size_t i = 0; i < ring.size(); ++i) {
    const Vec& a = ring[i];
    const Vec& b = ring[(i + 1) % ring.size()];
    n[0] += (a[1] - b[1]) * (a[2] + b[2]);
    n[1] += (a[2] - b[2]) * (a[0] + b[0]);
    n[2] += (a[0] - b[0]) * (a[1] + b[1]);
  }
  return n;
}

struct Cap {
  std::vector<Vec> points, normals;
  std::vector<std::array<int32_t, 3>> triangles;
  bool wellFormed = true;
};

Cap ReadCap(MemHandle mesh) {
  Cap cap;
  void* m = MemHandleLock(mesh);
  double *points = nullptr, *normals = nullptr;
  int32_t* faces = nullptr;
  GetMeshArrays(m, &points, &normals, nullptr, &faces, nullptr);
  const int32_t n = RecordGet<int32_t>(m, kMeshOffRows), count = RecordGet<int32_t>(m, kMeshOffColumns);
  for (int32_t i = 0; i < n; ++i) {
    cap.points.push_back({points[3 * i], points[3 * i + 1], points[3 * i + 2]});
    if (normals != nullptr) cap.normals.push_back({normals[3 * i], normals[3 * i + 1], normals[3 * i + 2]});
  }
  int32_t p = 0;
  while (p + 4 < count && faces[p] == kFaceContour) {
    cap.triangles.push_back({faces[p + 1], faces[p + 2], faces[p + 3]});
    if (faces[p + 4] != kFaceEnd) cap.wellFormed = false;
    for (int32_t k = 1; k <= 3; ++k)
      if (faces[p + k] < 0 || faces[p + k] >= n) cap.wellFormed = false;
    p += 5;
  }
  if (p != count - 1 || faces[p] != kFaceListEnd) cap.wellFormed = false;
  MemHandleUnlock(mesh);
  return cap;
}

// Every triangle wound along the ring's normal and inside it, their areas summing to
// the ring's, the vertices the ring's own, every vertex normal the unit normal
// reversed.
void ExpectCovers(const Cap& cap, const std::vector<Vec>& ring, const char* what) {
  SCOPED_TRACE(what);
  ASSERT_TRUE(cap.wellFormed);
  const Vec n = Newell(ring);
  const double area = Length(n.data()) / 2;
  double sum = 0;
  for (const auto& t : cap.triangles) {
    const Vec& a = cap.points[t[0]];
    const Vec& b = cap.points[t[1]];
    const Vec& c = cap.points[t[2]];
    const Vec ab{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, ac{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const Vec w = Cross(ab.data(), ac.data());
    EXPECT_GT(Dot(w.data(), n.data()), 0.0) << "a triangle wound against the contour";
    sum += Length(w.data()) / 2;
  }
  EXPECT_NEAR(sum, area, 1e-9 * std::max(1.0, area));
  for (const Vec& p : cap.points) {
    bool found = false;
    for (const Vec& q : ring)
      found = found || std::fabs(p[0] - q[0]) + std::fabs(p[1] - q[1]) + std::fabs(p[2] - q[2]) < 1e-9;
    EXPECT_TRUE(found) << "a vertex that is not a contour point";
  }
  ASSERT_EQ(cap.normals.size(), cap.points.size());
  // (A straight vertex dropped from the contour is in no triangle and has none.)
  for (const auto& t : cap.triangles)
    for (int32_t v : t)
      for (int d = 0; d < 3; ++d) EXPECT_NEAR(cap.normals[v][d], -n[d] / Length(n.data()), 1e-9);
}

std::vector<ContourPoint> Contour(const std::vector<Vec>& ring, bool closed) {
  std::vector<ContourPoint> out;
  for (size_t i = 0; i < ring.size(); ++i)
    out.push_back({i == 0 ? kContourStart : kContourNext, ring[i][0], ring[i][1], ring[i][2]});
  if (closed) out.push_back({kContourNext, ring[0][0], ring[0][1], ring[0][2]});
  return out;
}

class CapTriangulationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MemInit();
    ErrInit();
    InitFpoint();
  }
  void TearDown() override {
    EXPECT_EQ(MemHeapVerify(), 0);
    ErrQuit();
    MemQuit();
  }
};

// Rings in several planes and turning senses, with reflex corners and runs of
// collinear points.
TEST_F(CapTriangulationTest, ContoursAreCoveredExactlyAndWoundAsTheyRun) {
  const double s = std::sqrt(0.5);
  struct Case {
    const char* what;
    std::vector<Vec> ring;
  };
  std::vector<Vec> star;
  for (int i = 0; i < 10; ++i) {
    const double r = i % 2 == 0 ? 2.0 : 0.7, a = i * 3.14159265358979 / 5;
    star.push_back({r * std::cos(a), r * std::sin(a), 1.5});
  }
  std::vector<Vec> tilted;  // an L in a plane through the x axis at 45 degrees
  for (const auto& p : std::vector<Vec>{{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 2}, {0, 2}})
    tilted.push_back({p[0] + 10, p[1] * s, p[1] * s});
  const std::vector<Case> cases = {
      {"square", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}},
      {"square clockwise", {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}},
      {"collinear runs", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {3, 2, 0}, {1.5, 2, 0}, {0, 2, 0}}},
      {"comb with reflex corners", {{0, 0, 0}, {5, 0, 0}, {5, 3, 0}, {4, 3, 0}, {4, 1, 0}, {3, 1, 0}, {3, 3, 0},
                                    {2, 3, 0}, {2, 1, 0}, {1, 1, 0}, {1, 3, 0}, {0, 3, 0}}},
      {"star", star},
      {"tilted L", tilted},
      {"in the y-z plane", {{0, 0, 0}, {0, 2, 0}, {0, 2, 1}, {0, 1, 0.5}, {0, 0, 1}}},
  };
  for (const Case& c : cases) {
    const auto contour = Contour(c.ring, true);
    const MemHandle mesh = TriangulatePlanarContours(contour.data(), nullptr, nullptr,
                                                     static_cast<int32_t>(contour.size()), 0);
    ASSERT_NE(mesh, 0u) << c.what;
    ExpectCovers(ReadCap(mesh), c.ring, c.what);
    MemHandleRelease(mesh);
  }
}

TEST_F(CapTriangulationTest, ContoursWithoutAPlaneOrWithHolesGiveNoMesh) {
  const auto line = Contour({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, true);
  EXPECT_EQ(TriangulatePlanarContours(line.data(), nullptr, nullptr, static_cast<int32_t>(line.size()), 0), 0u);
  auto square = Contour({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}}, true);
  const auto hole = Contour({{1, 1, 0}, {2, 1, 0}, {2, 2, 0}}, true);
  square.insert(square.end(), hole.begin(), hole.end());
  EXPECT_EQ(TriangulatePlanarContours(square.data(), nullptr, nullptr, static_cast<int32_t>(square.size()), 1), 0u);
  EXPECT_EQ(MemGetStats().liveHandles, 0);
}

// A contour whose last point is not its first loses the last point.
TEST_F(CapTriangulationTest, AnOpenContourLosesItsLastPoint) {
  const std::vector<Vec> ring = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {-1, 1, 0}};
  const auto contour = Contour(ring, false);
  const MemHandle mesh = TriangulatePlanarContours(contour.data(), nullptr, nullptr, 5, 0);
  ASSERT_NE(mesh, 0u);
  ExpectCovers(ReadCap(mesh), {ring[0], ring[1], ring[2], ring[3]}, "open contour");
  MemHandleRelease(mesh);
}

TEST_F(CapTriangulationTest, PointAndEdgeTestsAgainstATriangle) {
  const double a[3] = {0, 0, 0}, b[3] = {4, 0, 0}, c[3] = {0, 4, 0};
  const double inside[3] = {1, 1, 0}, outside[3] = {3, 3, 0}, onEdge[3] = {2, 0, 0};
  EXPECT_EQ(PointInTriangle2D(inside, a, b, c), 1);
  EXPECT_EQ(PointInTriangle2D(outside, a, b, c), -1);
  EXPECT_EQ(PointInTriangle2D(onEdge, a, b, c), 0);
  EXPECT_EQ(PointInTriangle2D(a, a, b, c), 0);
  const double up[3] = {2, 1, 0}, down[3] = {2, -1, 0}, along[3] = {3, 0, 0}, diagonal[3] = {1, 1, 0},
               away[3] = {-1, -1, 0};
  EXPECT_EQ(EdgeEntersTriangle(onEdge, up, a, b, c), 1);
  EXPECT_EQ(EdgeEntersTriangle(onEdge, down, a, b, c), 0);
  EXPECT_EQ(EdgeEntersTriangle(onEdge, along, a, b, c), 1);  // along the edge's line
  EXPECT_EQ(EdgeEntersTriangle(a, diagonal, a, b, c), 1);    // between the corner's edges
  EXPECT_EQ(EdgeEntersTriangle(a, away, a, b, c), 0);
  EXPECT_EQ(EdgeEntersTriangle(a, b, a, b, c), 0);  // along an edge: not strictly between
  EXPECT_EQ(EdgeEntersTriangle(outside, a, a, b, c), 0);
  EXPECT_EQ(EdgeEntersTriangle(onEdge, up, a, b, b), 0);  // a degenerate triangle
}

// A tube of rows x columns vertices: ring r at height r, columns around a hexagon.
MemHandle Tube(int32_t rows, int32_t options, bool repeatFirst) {
  const int32_t around = 6, columns = repeatFirst ? around + 1 : around;
  const MemHandle h = NewGridMesh(kMeshPoints, options, rows, columns);
  double* p = nullptr;
  GetGridMeshArrays(MemHandleDref(h), &p, nullptr, nullptr, nullptr);
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < columns; ++c) {
      const double a = (c % around) * 3.14159265358979 / 3;
      double* q = p + (r * columns + c) * 3;
      q[0] = 2 * std::cos(a);
      q[1] = 2 * std::sin(a);
      q[2] = r;
    }
  return h;
}

TEST_F(CapTriangulationTest, TheCapsOfAGridMeshCloseItsEnds) {
  for (const bool repeat : {false, true}) {
    const MemHandle grid = Tube(3, repeat ? 8 | 0x10 : 8, repeat);
    std::vector<Vec> hexagon;
    for (int c = 0; c < 6; ++c) {
      const double a = c * 3.14159265358979 / 3;
      hexagon.push_back({2 * std::cos(a), 2 * std::sin(a), 0});
    }
    std::vector<Vec> start(hexagon.rbegin(), hexagon.rend()), end = hexagon;
    for (Vec& p : end) p[2] = 2;
    const MemHandle a = TriangulateMeshCap(MemHandleDref(grid), 0);
    const MemHandle b = TriangulateMeshCap(MemHandleDref(grid), 1);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    // The start runs backwards: its triangles face down the tube, the end's up.
    ExpectCovers(ReadCap(a), start, repeat ? "start, last column repeating" : "start");
    ExpectCovers(ReadCap(b), end, repeat ? "end, last column repeating" : "end");
    EXPECT_LT(Newell(start)[2], 0.0);
    // Bounds are the cap's own.
    const auto* bounds =
        reinterpret_cast<const double*>(static_cast<const uint8_t*>(MemHandleDref(b)) + kMeshOffBounds);
    EXPECT_NEAR(bounds[2], 2.0, 1e-12);
    EXPECT_NEAR(bounds[5], 2.0, 1e-12);
    MemHandleRelease(a);
    MemHandleRelease(b);
    MemHandleRelease(grid);
  }
  EXPECT_EQ(MemGetStats().liveHandles, 0);
}

TEST_F(CapTriangulationTest, AGridAskingForCapsConvertsWithThem) {
  const MemHandle open = Tube(3, 8, false), capped = Tube(3, 8 | 1 | 2, false);
  const MemHandle plain = GridMeshToPolyMesh(open), closed = GridMeshToPolyMesh(capped);
  const Cap a = ReadCap(plain);
  const void* m = MemHandleDref(closed);
  const int32_t n = RecordGet<int32_t>(m, kMeshOffRows), count = RecordGet<int32_t>(m, kMeshOffColumns);
  // Two hexagon caps of 4 triangles each after the quads, their vertices appended.
  EXPECT_EQ(n, static_cast<int32_t>(a.points.size()) + 12);
  const int32_t quads = 6 * 2 * 5;
  EXPECT_EQ(count, quads + 8 * 5 + 1);
  int32_t* faces = nullptr;
  GetMeshArrays(const_cast<void*>(m), nullptr, nullptr, nullptr, &faces, nullptr);
  for (int32_t p = quads; p + 1 < count; p += 5) {
    EXPECT_EQ(faces[p], kFaceContour);
    for (int k = 1; k <= 3; ++k) EXPECT_GE(faces[p + k], static_cast<int32_t>(a.points.size()));
  }
  EXPECT_EQ(faces[count - 1], kFaceListEnd);
  for (MemHandle h : {open, capped, plain, closed}) MemHandleRelease(h);
}

std::vector<Vec> gStrokes;
const RenderServices kRecording = [] {
  RenderServices s{};
  s.moveTo3D = [](const double* p) { gStrokes.push_back({0, p[0], p[1], p[2]}); };
  s.lineTo3D = [](const double* p) { gStrokes.push_back({1, p[0], p[1], p[2]}); };
  return s;
}();

TEST_F(CapTriangulationTest, MeshNormalsAreDrawnAsShortStrokes) {
  const auto contour = Contour({{0, 0, 5}, {3, 0, 5}, {0, 3, 5}}, true);
  const MemHandle mesh = TriangulatePlanarContours(contour.data(), nullptr, nullptr, 4, 0);
  ASSERT_NE(mesh, 0u);
  gStrokes.clear();
  const RenderServices* before = SetRenderServices(&kRecording);
  DrawMeshNormals(mesh);
  DrawMeshNormals(0);
  SetRenderServices(before);
  const Cap cap = ReadCap(mesh);
  ASSERT_EQ(gStrokes.size(), 2 * cap.points.size());
  for (size_t i = 0; i < cap.points.size(); ++i) {
    EXPECT_EQ(gStrokes[2 * i], (Vec{0, cap.points[i][0], cap.points[i][1], cap.points[i][2]}));
    EXPECT_EQ(gStrokes[2 * i + 1][0], 1);
    for (int d = 0; d < 3; ++d)
      EXPECT_NEAR(gStrokes[2 * i + 1][d + 1], cap.points[i][d] + kMeshNormalLength * cap.normals[i][d], 1e-12);
  }
  MemHandleRelease(mesh);
  gStrokes.clear();
}

TEST_F(CapTriangulationTest, APolylineSampledFromACurve) {
  StartCurveObjects();
  auto* line = CObject::New<CLine>();
  const double a[3] = {0, 0, 0}, b[3] = {8, 4, 0};
  line->InitLine(nullptr, a, b);
  CPolyLine* poly = MakePolylineFromCurve(line);
  ASSERT_NE(poly, nullptr);
  ASSERT_EQ(poly->pointCount, 5);
  for (int32_t i = 0; i < 5; ++i) {
    double w[3];
    poly->GetIndexedPoint(w, i);
    EXPECT_NEAR(w[0], 2.0 * i, 1e-12);
    EXPECT_NEAR(w[1], 1.0 * i, 1e-12);
  }
  poly->Delete();
  line->Delete();
  QuitCurveObjects();
}

}  // namespace
