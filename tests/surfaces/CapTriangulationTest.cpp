// Flat caps: contours triangulated by ear clipping cover exactly their polygon,
// wound as the contour runs, with vertex normals facing the other way; caps with
// holes cover the outline less the holes, their part numbers and v parameters
// following the points; a surface's cap outlined or drawn as facets; the caps of
// a vertex grid's two ends; caps joined onto a converted grid; normals drawn as
// strokes; a polyline sampled from a curve.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "curves/CLine.h"
#include "curves/CPolyline.h"
#include "curves/CurveObjects.h"
#include "model/services/RenderServices.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Vect.h"
#include "surfaces/facets/CapTriangulation.h"
#include "surfaces/SurfaceErrors.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceRecords.h"
#include "tests/surfaces/SurfaceTestSupport.h"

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

// The cross product of a triangle's edges from its first corner: along its facing,
// twice its area long.
Vec EdgeCross(const Cap& cap, const std::array<int32_t, 3>& t) {
  const Vec& a = cap.points[t[0]];
  const Vec& b = cap.points[t[1]];
  const Vec& c = cap.points[t[2]];
  const Vec ab{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, ac{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  return Cross(ab.data(), ac.data());
}

// Every vertex has a normal, and each triangle's vertices have `want`.
void ExpectVertexNormals(const Cap& cap, const Vec& want) {
  ASSERT_EQ(cap.normals.size(), cap.points.size());
  for (const auto& t : cap.triangles)
    for (int32_t v : t)
      for (int d = 0; d < 3; ++d) EXPECT_NEAR(cap.normals[v][d], want[d], 1e-9);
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
    const Vec w = EdgeCross(cap, t);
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
  // (A straight vertex dropped from the contour is in no triangle and has none.)
  ExpectVertexNormals(cap, {-n[0] / Length(n.data()), -n[1] / Length(n.data()), -n[2] / Length(n.data())});
}

std::vector<ContourPoint> Contour(const std::vector<Vec>& ring, bool closed) {
  std::vector<ContourPoint> out;
  for (size_t i = 0; i < ring.size(); ++i)
    out.push_back({i == 0 ? kContourStart : kContourNext, ring[i][0], ring[i][1], ring[i][2]});
  if (closed) out.push_back({kContourNext, ring[0][0], ring[0][1], ring[0][2]});
  return out;
}

class CapTriangulationTest : public SurfaceLibraryTest {};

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

TEST_F(CapTriangulationTest, AContourWithoutAPlaneGivesNoMesh) {
  const auto line = Contour({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, true);
  EXPECT_EQ(TriangulatePlanarContours(line.data(), nullptr, nullptr, static_cast<int32_t>(line.size()), 0), 0u);
  EXPECT_EQ(MemGetStats().liveHandles, 0);
}

// ---- Caps with holes ----------------------------------------------------------------

// A plane through `origin` spanned by the unit axes u and v: 2D rings become 3D.
struct Plane {
  Vec origin, u, v;
  Vec At(double a, double b) const {
    return {origin[0] + a * u[0] + b * v[0], origin[1] + a * u[1] + b * v[1], origin[2] + a * u[2] + b * v[2]};
  }
  std::vector<Vec> Ring(const std::vector<std::pair<double, double>>& ring) const {
    std::vector<Vec> out;
    for (const auto& [a, b] : ring) out.push_back(At(a, b));
    return out;
  }
};

// The outline and its holes as records, every contour closed.
std::vector<ContourPoint> WithHoles(const std::vector<Vec>& outline, const std::vector<std::vector<Vec>>& holes) {
  std::vector<ContourPoint> out = Contour(outline, true);
  for (const auto& hole : holes) {
    const auto h = Contour(hole, true);
    out.insert(out.end(), h.begin(), h.end());
  }
  return out;
}

// The corners of the triangle around p, seen along n, all turn the same way.
bool StrictlyInside(const Vec& p, const Vec& a, const Vec& b, const Vec& c, const Vec& n) {
  const Vec* corner[3] = {&a, &b, &c};
  for (int k = 0; k < 3; ++k) {
    const Vec& s = *corner[k];
    const Vec& t = *corner[(k + 1) % 3];
    const Vec st{t[0] - s[0], t[1] - s[1], t[2] - s[2]}, sp{p[0] - s[0], p[1] - s[1], p[2] - s[2]};
    if (Dot(Cross(st.data(), sp.data()).data(), n.data()) <= 1e-9) return false;
  }
  return true;
}

// The triangles cover the outline less its holes: every one wound along the
// outline's normal, their areas summing to the outline's less the holes', none
// over a point inside a hole, each vertex normal the unit normal times `facing`.
void ExpectCoversAroundHoles(const Cap& cap, const std::vector<Vec>& outline,
                             const std::vector<std::vector<Vec>>& holes, double facing, const char* what) {
  SCOPED_TRACE(what);
  ASSERT_TRUE(cap.wellFormed);
  const Vec n = Newell(outline);
  const Vec unit{n[0] / Length(n.data()), n[1] / Length(n.data()), n[2] / Length(n.data())};
  double area = Length(n.data()) / 2;
  std::vector<Vec> inHoles;
  for (const auto& hole : holes) {
    area -= Length(Newell(hole).data()) / 2;
    // The holes are convex: their centre and points pulled towards it lie inside.
    Vec centre{0, 0, 0};
    for (const Vec& p : hole)
      for (int d = 0; d < 3; ++d) centre[d] += p[d] / static_cast<double>(hole.size());
    inHoles.push_back(centre);
    for (const Vec& p : hole) {
      Vec q(3);
      for (int d = 0; d < 3; ++d) q[d] = centre[d] + 0.98 * (p[d] - centre[d]);
      inHoles.push_back(q);
    }
  }
  double sum = 0;
  for (const auto& t : cap.triangles) {
    const Vec w = EdgeCross(cap, t);
    EXPECT_GT(Dot(w.data(), unit.data()), 0.0) << "a triangle wound against the outline";
    sum += Length(w.data()) / 2;
    for (const Vec& p : inHoles)
      EXPECT_FALSE(StrictlyInside(p, cap.points[t[0]], cap.points[t[1]], cap.points[t[2]], unit))
          << "a triangle over a hole";
  }
  EXPECT_NEAR(sum, area, 1e-9 * std::max(1.0, area));
  ExpectVertexNormals(cap, {facing * unit[0], facing * unit[1], facing * unit[2]});
}

using Ring2 = std::vector<std::pair<double, double>>;
struct HoleCase {
  const char* what;
  Plane plane;
  Ring2 outline;  // counter-clockwise in the plane
  std::vector<Ring2> holes;  // clockwise
};

std::vector<HoleCase> HoleCases() {
  const double s = std::sqrt(0.5);
  const Plane flat{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const Plane raised{{0, 0, 2}, {1, 0, 0}, {0, 1, 0}};
  const Plane tilted{{10, 0, 0}, {1, 0, 0}, {0, s, s}};
  const Plane upright{{0, 1, 0}, {0, 1, 0}, {0, 0, 1}};
  Ring2 octagon;
  for (int i = 8; i > 0; --i) {
    const double a = (i % 8) * 3.14159265358979 / 4;
    octagon.push_back({5 + 1.5 * std::cos(a), 5 + 1.5 * std::sin(a)});
  }
  return {
      {"square with a square hole", flat, {{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {{{1, 1}, {1, 2}, {2, 2}, {2, 1}}}},
      {"two holes one above the other",
       raised,
       {{0, 0}, {10, 0}, {10, 10}, {0, 10}},
       {{{4, 1}, {4, 3}, {6, 3}, {6, 1}}, {{3, 5}, {3, 7}, {7, 7}, {7, 5}}}},
      {"top vertex below the ridge, tilted", tilted, {{0, 0}, {4, 0}, {4, 4}, {2, 6}, {0, 4}}, {{{1, 1}, {2, 3}, {3, 1}}}},
      {"hole starting at its top", upright, {{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {{{2, 3}, {3, 1}, {1, 1}}}},
      {"comb with a hole in its back",
       flat,
       {{0, 0}, {5, 0}, {5, 5}, {4, 5}, {4, 2}, {3, 2}, {3, 5}, {2, 5}, {2, 2}, {1, 2}, {1, 5}, {0, 5}},
       {{{0.5, 0.5}, {0.5, 1.5}, {4.5, 1.5}, {4.5, 0.5}}}},
      {"three holes side by side and an octagon",
       tilted,
       {{0, 0}, {10, 0}, {10, 10}, {0, 10}},
       {{{1, 1}, {1, 2}, {2, 2}, {2, 1}}, {{3, 1}, {3, 2.5}, {4, 2.5}, {4, 1}}, {{6, 1}, {6, 2}, {8, 2}, {8, 1}},
        octagon}},
  };
}

TEST_F(CapTriangulationTest, CapsWithHolesCoverTheOutlineLessTheHoles) {
  for (const HoleCase& c : HoleCases()) {
    const std::vector<Vec> outline = c.plane.Ring(c.outline);
    std::vector<std::vector<Vec>> holes;
    for (const Ring2& h : c.holes) holes.push_back(c.plane.Ring(h));
    const auto records = WithHoles(outline, holes);
    const int32_t count = static_cast<int32_t>(records.size()), holeCount = static_cast<int32_t>(holes.size());
    // Part numbers name the contour; v parameters follow world x (above 0x7fff).
    std::vector<int16_t> parts(count + 2 * holeCount);
    std::vector<uint16_t> vs(count + 2 * holeCount);
    auto v = [](double x) { return 2000 * x + 20000; };
    for (int32_t i = 0, contour = -1; i < count; ++i) {
      if (records[i].code == kContourStart) ++contour;
      parts[i] = static_cast<int16_t>(contour);
      vs[i] = static_cast<uint16_t>(std::lround(v(records[i].x)));
    }
    const MemHandle mesh = TriangulatePlanarContours(records.data(), vs.data(), parts.data(), count, holeCount);
    ASSERT_NE(mesh, 0u) << c.what;
    const Cap cap = ReadCap(mesh);
    ExpectCoversAroundHoles(cap, outline, holes, -1.0, c.what);
    // Each vertex lies on the contour its part number names, its v parameter read
    // off its x, bridge points interpolated.
    ASSERT_EQ(cap.points.size(), static_cast<size_t>(count + 2 * holeCount - 1)) << c.what;
    for (size_t i = 0; i < cap.points.size(); ++i) {
      ASSERT_GE(parts[i], 0);
      ASSERT_LE(parts[i], holeCount);
      const std::vector<Vec>& ring = parts[i] == 0 ? outline : holes[parts[i] - 1];
      bool onRing = false;
      for (size_t k = 0; k < ring.size(); ++k) {
        const Vec& a = ring[k];
        const Vec& b = ring[(k + 1) % ring.size()];
        const Vec ab{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const Vec ap{cap.points[i][0] - a[0], cap.points[i][1] - a[1], cap.points[i][2] - a[2]};
        const double t = std::clamp(Dot(ap.data(), ab.data()) / Dot(ab.data(), ab.data()), 0.0, 1.0);
        const Vec off{ap[0] - t * ab[0], ap[1] - t * ab[1], ap[2] - t * ab[2]};
        onRing = onRing || Length(off.data()) < 1e-9;
      }
      EXPECT_TRUE(onRing) << c.what << ": vertex " << i << " is not on contour " << parts[i];
      EXPECT_NEAR(vs[i], v(cap.points[i][0]), 1.0) << c.what << ": vertex " << i;
    }
    MemHandleRelease(mesh);
  }
}

TEST_F(CapTriangulationTest, HolesThatCannotBeBridgedGiveNoMesh) {
  const std::vector<Vec> outline = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}};
  const std::vector<Vec> hole = {{1, 1, 0}, {1, 2, 0}, {2, 2, 0}, {2, 1, 0}};
  // A hole whose last point is not its first.
  auto open = Contour(outline, true);
  const auto h = Contour(hole, false);
  open.insert(open.end(), h.begin(), h.end());
  EXPECT_EQ(TriangulatePlanarContours(open.data(), nullptr, nullptr, static_cast<int32_t>(open.size()), 1), 0u);
  // Two holes where the caller's part numbers have room for one.
  const auto two = WithHoles(outline, {hole, {{3, 1, 0}, {3, 2, 0}, {3.5, 2, 0}, {3.5, 1, 0}}});
  std::vector<int16_t> parts(two.size() + 2, 0);
  EXPECT_EQ(TriangulatePlanarContours(two.data(), nullptr, parts.data(), static_cast<int32_t>(two.size()), 1), 0u);
  ErrRecord record;
  ASSERT_NE(ErrGet(kErrTools, &record), 0);
  EXPECT_EQ(record.code, kSurfErrMemory);
  // Without parallel arrays the holes are bridged whatever the caller counted.
  const MemHandle mesh = TriangulatePlanarContours(two.data(), nullptr, nullptr, static_cast<int32_t>(two.size()), 0);
  EXPECT_NE(mesh, 0u);
  MemHandleRelease(mesh);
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

// ---- A surface's cap drawn through the renderer -------------------------------------

struct CapDrawing {
  std::vector<std::string> ops;
  std::vector<Vec> outline;  // the points of the outline strokes
  std::vector<double> viewMatrix;
  std::vector<Cap> meshes;
  int32_t style = 0, finalAttr = 0;
};
CapDrawing gDrawn;
const RenderServices kCapRecording = [] {
  RenderServices s{};
  s.beginPolyline = [] { gDrawn.ops.push_back("begin"); };
  s.moveTo3D = [](const double* p) {
    gDrawn.ops.push_back("move");
    gDrawn.outline.push_back({p[0], p[1], p[2]});
  };
  s.lineTo3D = [](const double* p) {
    gDrawn.ops.push_back("line");
    gDrawn.outline.push_back({p[0], p[1], p[2]});
  };
  s.endPolyline = [] { gDrawn.ops.push_back("end"); };
  s.pushMatrix = [] { gDrawn.ops.push_back("push"); };
  s.popMatrix = [] { gDrawn.ops.push_back("pop"); };
  s.setViewMatrix = [](const double* m) {
    gDrawn.ops.push_back("view");
    gDrawn.viewMatrix.assign(m, m + 16);
  };
  s.drawFacets = [](MemHandle mesh) {
    gDrawn.ops.push_back("facets");
    gDrawn.meshes.push_back(ReadCap(mesh));
  };
  s.setObjectFrame = [](const double*, const double*, const double*, const void*, const void*, int32_t) {
    gDrawn.ops.push_back("frame");
  };
  s.getRenderStyle = [] { return gDrawn.style; };
  s.getFinalAttr = [] { return gDrawn.finalAttr; };
  return s;
}();

class PolygonCapTest : public CapTriangulationTest {
 protected:
  void SetUp() override {
    CapTriangulationTest::SetUp();
    gDrawn = CapDrawing{};
    before_ = SetRenderServices(&kCapRecording);
  }
  void TearDown() override {
    SetRenderServices(before_);
    gDrawn = CapDrawing{};
    EXPECT_EQ(MemGetStats().liveHandles, 0);
    CapTriangulationTest::TearDown();
  }
  const RenderServices* before_ = nullptr;
};

// A planar cap of few points is only outlined, a contour start moving the pen.
TEST_F(PolygonCapTest, APlanarCapOfFewPointsIsDrawnAsItsOutline) {
  const HoleCase c = HoleCases()[0];
  const std::vector<Vec> outline = c.plane.Ring(c.outline), hole = c.plane.Ring(c.holes[0]);
  const auto records = WithHoles(outline, {hole});
  TriangulatePolygonCap(records.data(), static_cast<int32_t>(records.size()), 1, 1, nullptr);
  std::vector<std::string> want = {"begin"};
  for (const ContourPoint& r : records) want.push_back(r.code == kContourStart ? "move" : "line");
  want.push_back("end");
  EXPECT_EQ(gDrawn.ops, want);
  ASSERT_EQ(gDrawn.outline.size(), records.size());
  for (size_t i = 0; i < records.size(); ++i)
    EXPECT_EQ(gDrawn.outline[i], (Vec{records[i].x, records[i].y, records[i].z}));
}

// Otherwise (not planar, or 512 points and more) the holes are bridged and the cap
// drawn as facets in its plane, the view matrix taking them back into place, inside
// a bracket that gives the caller its transform back.
TEST_F(PolygonCapTest, OtherCapsAreDrawnAsFacetsAroundTheirHoles) {
  for (const bool many : {false, true}) {
    SCOPED_TRACE(many ? "planar, 600 points" : "not planar");
    HoleCase c = HoleCases()[5];
    if (many) {
      Ring2 dense;  // the outline's edges cut into many collinear pieces
      for (size_t k = 0; k < c.outline.size(); ++k) {
        const auto& a = c.outline[k];
        const auto& b = c.outline[(k + 1) % c.outline.size()];
        for (int i = 0; i < 150; ++i)
          dense.push_back({a.first + (b.first - a.first) * i / 150.0, a.second + (b.second - a.second) * i / 150.0});
      }
      c.outline = dense;
    }
    const std::vector<Vec> outline = c.plane.Ring(c.outline);
    std::vector<std::vector<Vec>> holes;
    for (const Ring2& h : c.holes) holes.push_back(c.plane.Ring(h));
    const auto records = WithHoles(outline, holes);
    gDrawn = CapDrawing{};
    TriangulatePolygonCap(records.data(), static_cast<int32_t>(records.size()), static_cast<int32_t>(holes.size()),
                          many ? 1 : 0, nullptr);
    EXPECT_EQ(gDrawn.ops, (std::vector<std::string>{"push", "view", "facets", "pop"}));
    ASSERT_EQ(gDrawn.meshes.size(), 1u);
    ASSERT_EQ(gDrawn.viewMatrix.size(), 16u);
    // The facets, taken back by the view matrix, cover the cap as it stands.
    Cap cap = gDrawn.meshes[0];
    for (Vec& p : cap.points) {
      Vec q(3);
      VectXform(3, p.data(), gDrawn.viewMatrix.data(), q.data());
      p = q;
    }
    for (Vec& nrm : cap.normals) {
      Vec q(3);
      VectXformVect(3, nrm.data(), gDrawn.viewMatrix.data(), q.data());
      nrm = q;
    }
    ExpectCoversAroundHoles(cap, outline, holes, 1.0, c.what);
  }
}

TEST_F(PolygonCapTest, TheSurfaceFrameGoesFirstUnderFinalPhongShading) {
  StartCurveObjects();
  auto* line = CObject::New<CLine>();
  const double a[3] = {0, 0, 0}, b[3] = {8, 4, 0};
  line->InitLine(nullptr, a, b);
  const auto records = Contour({{0, 0, 0}, {3, 0, 0}, {0, 3, 0}}, true);
  struct Case {
    int32_t style, finalAttr;
    CGObj* surface;
    bool frame;
  };
  for (const Case& c : {Case{PHONGSHADE, 2, line, true}, Case{PHONGSHADE, 1, line, false},
                        Case{PHONGSHADE - 1, 2, line, false}, Case{PHONGSHADE, 2, nullptr, false}}) {
    gDrawn = CapDrawing{};
    gDrawn.style = c.style;
    gDrawn.finalAttr = c.finalAttr;
    TriangulatePolygonCap(records.data(), 4, 0, 0, c.surface);
    std::vector<std::string> want = {"push", "view", "facets", "pop"};
    if (c.frame) want.insert(want.begin(), "frame");
    EXPECT_EQ(gDrawn.ops, want) << c.style << " " << c.finalAttr;
  }
  line->Delete();
  QuitCurveObjects();
}

TEST_F(PolygonCapTest, AHoleNotClosedDrawsNothing) {
  auto records = Contour({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}}, true);
  const auto hole = Contour({{1, 1, 0}, {1, 2, 0}, {2, 2, 0}, {2, 1, 0}}, false);
  records.insert(records.end(), hole.begin(), hole.end());
  TriangulatePolygonCap(records.data(), static_cast<int32_t>(records.size()), 1, 0, nullptr);
  EXPECT_EQ(gDrawn.ops, (std::vector<std::string>{"push", "view", "pop"}));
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
