/*
 * Cuts a closed planar contour with holes into triangles. The outline's Newell normal gives a
 * rotation into the x-y plane, BridgeHoles joins the holes to the outline, and the single contour
 * left is ear-clipped and packed into a polygon mesh. TriangulatePlanarContours turns that mesh
 * back and gives its handle to the caller, while TriangulatePolygonCap draws it through the
 * inverse matrix and releases it. This order must hold, because the side tests read only x and y
 * and the clipper expects one counter-clockwise contour whose last record repeats its first.
 */
#include "surfaces/facets/CapTriangulation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "model/objects/CGObj.h"
#include "model/GeometryHelpers.h"
#include "model/services/RenderServices.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Vect.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceRecords.h"

namespace {

// Which side of the line a -> b the point p lies: > 0 left, < 0 right, 0 on it.
int32_t Side(const double* a, const double* b, const double* p) {
  return FpSign((b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0]));
}

bool Same(const double* a, const double* b) { return FpCmp(a[0], b[0]) == 0 && FpCmp(a[1], b[1]) == 0; }

// p on the segment a -> b (ends included).
bool OnSegment(const double* a, const double* b, const double* p) {
  if (Side(a, b, p) != 0) return false;
  // The dot product is compared with the squared length, so no division is needed and a
  // zero-length segment does no harm. With a = (0,0), b = (4,0) and p = (1,0), t is 4 and len is
  // 16, so p lies on the segment; p = (5,0) gives 20 and is refused.
  const double t = (p[0] - a[0]) * (b[0] - a[0]) + (p[1] - a[1]) * (b[1] - a[1]);
  const double len = (b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]);
  return FpSign(t) >= 0 && FpCmp(t, len) <= 0;
}

}  // namespace

// The three signs agree only for a counter-clockwise triangle; with clockwise corners an inner
// point has negative signs and counts as outside. The negative test must come first, since a point
// on the extension of an edge has one zero sign and is still outside.
int32_t PointInTriangle2D(const double* p, const double* a, const double* b, const double* c) {
  const int32_t s[3] = {Side(a, b, p), Side(b, c, p), Side(c, a, p)};
  if (s[0] < 0 || s[1] < 0 || s[2] < 0) return -1;
  if (s[0] == 0 || s[1] == 0 || s[2] == 0) return 0;
  return 1;
}

int32_t EdgeEntersTriangle(const double* p, const double* q, const double* a, const double* b, const double* c) {
  // A triangle without area has no inside to enter, and its edges would give meaningless sides
  // below.
  if (Side(a, b, c) == 0) return 0;
  const double* corners[3] = {a, b, c};
  for (int32_t e = 0; e < 3; ++e) {
    const double* s = corners[e];
    const double* t = corners[(e + 1) % 3];
    const double* before = corners[(e + 2) % 3];
    if (!OnSegment(s, t, p)) continue;
    // The direction p to q is moved to start exactly at the corner, because p matches it only by
    // comparison. For the triangle (0,0), (4,0), (0,4) with p at the first corner, q = (1,1) lies
    // left of both edges and enters, while q = (1,0) runs along an edge and does not.
    if (Same(p, s)) {
      // Strictly between the two edges that meet at this corner.
      const double d[3] = {s[0] + (q[0] - p[0]), s[1] + (q[1] - p[1]), 0};
      return Side(s, t, d) > 0 && Side(before, s, d) > 0 ? 1 : 0;
    }
    // A corner is judged as the start of its own edge, where both adjoining edges are at hand, so
    // the edge that ends there passes it over.
    if (Same(p, t)) continue;
    // Away from the corners, one side test decides, and a q on the edge's own line counts as
    // entering.
    return Side(s, t, q) >= 0 ? 1 : 0;
  }
  return 0;
}

void EarClipContour(double (*points)[3], int32_t* indices, int32_t count, int32_t* faces, int32_t* used) {
  if (count < 2) return;
  // Forces the closing record to repeat the first by overwriting it, so a contour passed without
  // its closing point loses its last point here.
  if (!Same(points[count - 1], points[0]) || FpCmp(points[count - 1][2], points[0][2]) != 0) {
    std::memcpy(points[count - 1], points[0], sizeof points[0]);
    indices[count - 1] = indices[0];
  }
  // Bounds what is appended to the face list. A square arrives as 5 records, has 4 distinct
  // corners and yields 2 triangles, under the limit of 3.
  const int32_t limit = count - 2;
  int32_t triangles = 0;
  int32_t i = 0;
  int32_t firstRejected = -1;
  // Drops one vertex by shifting the rest down, then rewrites the closing record, which would
  // otherwise still hold the old first point after vertex 0 is removed. Clearing firstRejected
  // gives all remaining vertices another chance, since a smaller contour can turn a rejected
  // vertex into an ear.
  auto remove = [&](int32_t cur) {
    for (int32_t k = cur; k + 1 < count; ++k) {
      std::memcpy(points[k], points[k + 1], sizeof points[k]);
      indices[k] = indices[k + 1];
    }
    --count;
    std::memcpy(points[count - 1], points[0], sizeof points[0]);
    indices[count - 1] = indices[0];
    firstRejected = -1;
    // On after the removed vertex's successor, from the start past the last.
    i = cur + 1;
    if (i >= count - 1) i = 0;
  };
  // Four records are three distinct vertices and the closing one, the smallest contour that still
  // holds a triangle.
  while (count >= 4) {
    const int32_t distinct = count - 1;
    const int32_t cur = i, prev = i == 0 ? distinct - 1 : i - 1, next = (i + 1) % distinct;
    // These point into the array that remove() shifts, so they and the three positions must not be
    // used after it.
    const double* P = points[prev];
    const double* C = points[cur];
    const double* N = points[next];
    const double A[3] = {P[0] - C[0], P[1] - C[1], P[2] - C[2]};
    const double B[3] = {N[0] - C[0], N[1] - C[1], N[2] - C[2]};
    // Both vectors start at the current vertex, so a convex corner is negative. For (0,0), (4,0),
    // (4,4) they are (-4,0) and (0,4), and the cross product is -16. A positive sign is a reflex
    // corner, which cannot be an ear.
    const int32_t s = FpSign(A[0] * B[1] - A[1] * B[0]);
    bool ear = false;
    if (s == 0 && FpCmp(A[2], B[2]) == 0) {
      remove(cur);  // a straight vertex: no triangle
      continue;
    }
    if (s <= 0) {
      ear = true;
      for (int32_t k = 0; k < distinct && ear; ++k) {
        if (k == prev || k == cur || k == next) continue;
        const int32_t in = PointInTriangle2D(points[k], P, C, N);
        if (in < 0) continue;
        // A vertex strictly inside blocks the ear. One on the boundary, such as the second copy of
        // a corner left by a bridge, blocks it only when an edge from it leads into the triangle.
        if (in > 0) {
          ear = false;
          continue;
        }
        const int32_t after = (k + 1) % distinct, before = k == 0 ? distinct - 1 : k - 1;
        auto corner = [&](int32_t v) { return v == prev || v == cur || v == next; };
        if (corner(after)) continue;
        if (EdgeEntersTriangle(points[k], points[after], P, C, N) != 0) {
          ear = false;
        } else if (!corner(before) && EdgeEntersTriangle(points[k], points[before], P, C, N) != 0) {
          ear = false;
        }
      }
    }
    if (ear) {
      if (triangles < limit) {
        const int32_t tri[5] = {kFaceContour, indices[prev], indices[cur], indices[next], kFaceEnd};
        std::memcpy(faces + *used, tri, sizeof tri);
        *used += 5;
        ++triangles;
      }
      remove(cur);
      continue;
    }
    // Remembers where a round of rejections began; coming back to it with nothing removed means
    // that no vertex can be clipped.
    if (firstRejected < 0) {
      firstRejected = cur;
    }
    i = (i + 1) % distinct;
    if (i == firstRejected) return;  // round without an ear: what remains stays open
  }
}

namespace {

// Newell's normal of the outer contour; false when it has none.
bool OutlineNormal(const ContourPoint* points, int32_t count, double normal[3]) {
  // Only the records before the second contour start count, so holes do not disturb the normal. A
  // unit square run counter-clockwise in x-y gives (0, 0, 2), twice its area, and the opposite run
  // gives -2. The wrap to record 0 adds nothing when the last record already repeats the first.
  int32_t outer = 1;
  while (outer < count && points[outer].code != kContourStart) ++outer;
  normal[0] = normal[1] = normal[2] = 0;
  for (int32_t i = 0; i < outer; ++i) {
    const ContourPoint& a = points[i];
    const ContourPoint& b = points[(i + 1) % outer];
    normal[0] += (a.y - b.y) * (a.z + b.z);
    normal[1] += (a.z - b.z) * (a.x + b.x);
    normal[2] += (a.x - b.x) * (a.y + b.y);
  }
  return FpSign(std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2])) != 0;
}

int32_t CountHoles(const ContourPoint* points, int32_t count) {
  int32_t holes = 0;
  for (int32_t i = 1; i < count; ++i)
    if (points[i].code == kContourStart) ++holes;
  return holes;
}

// The points moved by `toPlane` into a buffer with room for `room` records.
std::vector<ContourPoint> IntoPlane(const ContourPoint* points, int32_t count, int64_t room,
                                    const double toPlane[16]) {
  // The spare records past count are what BridgeHoles grows into, so the buffer must have its full
  // size before bridging.
  std::vector<ContourPoint> out(static_cast<size_t>(std::max<int64_t>(room, count)));
  for (int32_t i = 0; i < count; ++i) {
    const double p[3] = {points[i].x, points[i].y, points[i].z};
    out[i].code = points[i].code;
    VectXform(3, p, toPlane, &out[i].x);
  }
  return out;
}

// The single contour of `count` records in the x-y plane ear-clipped into a new mesh
// of its first count - 1 points; 0 without memory.
MemHandle EarClipMesh(const ContourPoint* contour, int32_t count) {
  std::vector<double> flat(static_cast<size_t>(count) * 3);
  auto* pts = reinterpret_cast<double(*)[3]>(flat.data());
  for (int32_t i = 0; i < count; ++i) {
    pts[i][0] = contour[i].x;
    pts[i][1] = contour[i].y;
    pts[i][2] = contour[i].z;
  }
  std::vector<int32_t> indices(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) indices[i] = i;
  // The closing record refers to vertex 0, because the mesh does not store the repeated point.
  indices[count - 1] = 0;
  // Each triangle takes five face entries and the list one terminator. Five records give 4
  // vertices and room for 16 entries, of which a square uses 11.
  const int32_t vertices = count - 1, room = 5 * (count - 2) + 1;
  MemHandle mesh = NewPolyMesh(kMeshPoints, vertices, room);
  if (mesh == 0) return 0;
  void* m = MemHandleDref(mesh);
  double* out = nullptr;
  int32_t* faces = nullptr;
  GetMeshArrays(m, &out, nullptr, nullptr, &faces, nullptr);
  // The vertices are copied before clipping, which shifts pts about; the indices keep their
  // original numbers and so still fit this copy.
  std::memcpy(out, flat.data(), sizeof(double) * 3 * vertices);
  int32_t used = 0;
  EarClipContour(pts, indices.data(), count, faces, &used);
  faces[used++] = kFaceListEnd;
  // The columns field holds the length of the face list, terminator included. It is written before
  // the resize, after which m may no longer be valid.
  RecordPut<int32_t>(m, kMeshOffColumns, used);
  MemHandleResize(&mesh, kMeshHeaderSize + vertices * 3 * 8 + used * 4);
  return mesh;
}

}  // namespace

MemHandle TriangulatePlanarContours(const ContourPoint* points, uint16_t* vParams, int16_t* patchNumbers,
                                    int32_t count, int32_t holeCount) {
  if (points == nullptr || count < 4) return 0;
  double normal[3];
  if (!OutlineNormal(points, count, normal)) return 0;
  double toPlane[16], back[16];
  MatFromNormal(nullptr, normal, toPlane);
  // The transpose serves as the inverse because toPlane is a pure rotation.
  MatTranspose(4, toPlane, back);
  const int32_t holes = CountHoles(points, count);
  // The caller's parallel arrays hold two more entries a hole it counted.
  const bool parallel = vParams != nullptr || patchNumbers != nullptr;
  // With parallel arrays the capacity follows the caller's hole count, so bridging cannot write
  // past them. Ten records and one counted hole give room for 12.
  const int64_t room = int64_t{count} + 2 * int64_t{parallel ? std::max(holeCount, 0) : holes};
  std::vector<ContourPoint> contour = IntoPlane(points, count, room, toPlane);
  int32_t n = count;
  if (holes > 0 &&
      BridgeHoles(contour.data(), &n, static_cast<int32_t>(std::min<int64_t>(room, 0x7fffffff)), vParams,
                  patchNumbers) == 0)
    return 0;
  if (n < 4) return 0;
  MemHandle mesh = EarClipMesh(contour.data(), n);
  if (mesh == 0) return 0;
  if (!AddPolyMeshNormals(&mesh)) {
    MemHandleRelease(mesh);
    return 0;
  }
  // The lock follows AddPolyMeshNormals, which takes the handle by address and may replace the
  // block.
  void* m = MemHandleLock(mesh);
  double* normals = nullptr;
  GetMeshArrays(m, nullptr, &normals, nullptr, nullptr, nullptr);
  const int32_t vertices = RecordGet<int32_t>(m, kMeshOffRows);
  for (int32_t i = 0; i < 3 * vertices; ++i) normals[i] = -normals[i];
  TransformPolyMesh(m, back);
  MemHandleUnlock(mesh);
  return mesh;
}

void TriangulatePolygonCap(const ContourPoint* points, int32_t count, int32_t holeCount, int32_t planar,
                           CGObj* surface) {
  if (points == nullptr || count < 1) return;
  // Each contour start lifts the pen, so holes are drawn as separate loops within one polyline.
  if (planar != 0 && count < 512) {
    Rdr(&RenderServices::beginPolyline);
    for (int32_t i = 0; i < count; ++i) {
      const double p[3] = {points[i].x, points[i].y, points[i].z};
      if (points[i].code == kContourStart)
        Rdr(&RenderServices::moveTo3D, static_cast<const double*>(p));
      else
        Rdr(&RenderServices::lineTo3D, static_cast<const double*>(p));
    }
    Rdr(&RenderServices::endPolyline);
    return;
  }
  double normal[3];
  if (count < 4 || !OutlineNormal(points, count, normal)) return;
  double toPlane[16], back[16];
  MatFromNormal(nullptr, normal, toPlane);
  MatTranspose(4, toPlane, back);
  // Our own copy takes the bridges, whatever number of holes the caller counted.
  const int32_t holes = std::max(CountHoles(points, count), holeCount);
  const int64_t room = int64_t{count} + 2 * int64_t{holes};
  std::vector<ContourPoint> contour = IntoPlane(points, count, room, toPlane);
  // This happens before the matrix is pushed, while the caller's own transform is still in force.
  if (Rdr(&RenderServices::getRenderStyle) == PHONGSHADE && Rdr(&RenderServices::getFinalAttr) == 2 &&
      surface != nullptr)
    surface->SendBoundsToDriver();
  // The flat mesh is drawn back in place through the plane's inverse; the caller's
  // transform comes back afterwards, so the other cap is not drawn through this one.
  Rdr(&RenderServices::pushMatrix);
  Rdr(&RenderServices::setViewMatrix, static_cast<const double*>(back));
  int32_t n = count;
  if (holes > 0 &&
      BridgeHoles(contour.data(), &n, static_cast<int32_t>(std::min<int64_t>(room, 0x7fffffff)), nullptr, nullptr) == 0)
    n = 0;  // a hole not closed, or no memory: nothing to cut
  MemHandle mesh = n >= 4 ? EarClipMesh(contour.data(), n) : 0;
  if (mesh != 0 && AddPolyMeshNormals(&mesh)) Rdr(&RenderServices::drawFacets, mesh);
  if (mesh != 0) MemHandleRelease(mesh);
  Rdr(&RenderServices::popMatrix);
}

MemHandle TriangulateMeshCap(const void* gridMesh, int32_t end) {
  if (gridMesh == nullptr) return 0;
  const int32_t rows = RecordGet<int32_t>(gridMesh, kMeshOffRows);
  const int32_t columns = RecordGet<int32_t>(gridMesh, kMeshOffColumns);
  const int32_t options = RecordGet<int32_t>(gridMesh, kMeshOffOptions);
  double* points = nullptr;
  GetGridMeshArrays(const_cast<void*>(gridMesh), &points, nullptr, nullptr, nullptr);
  if (points == nullptr || rows < 1 || columns < 1) return 0;
  std::vector<ContourPoint> contour;
  // The first row is read backwards and the last forwards, so the two caps wind in opposite
  // directions. In a grid of 3 rows and 4 columns, end 0 takes points 3, 2, 1, 0 and the other end
  // takes 8, 9, 10, 11.
  const int64_t row = end == 0 ? 0 : rows - 1;
  for (int32_t c = 0; c < columns; ++c) {
    const double* p = points + (row * columns + (end == 0 ? columns - 1 - c : c)) * 3;
    contour.push_back({c == 0 ? kContourStart : kContourNext, p[0], p[1], p[2]});
  }
  if ((options & 8) != 0 && (options & 0x10) == 0) {
    ContourPoint again = contour.front();
    again.code = kContourNext;
    contour.push_back(again);
  }
  const MemHandle cap =
      TriangulatePlanarContours(contour.data(), nullptr, nullptr, static_cast<int32_t>(contour.size()), 0);
  UpdatePolyMeshBounds(cap);
  return cap;
}

void UpdatePolyMeshBounds(MemHandle mesh) {
  if (mesh == 0) return;
  UpdateMeshBounds(MemHandleLock(mesh));
  MemHandleUnlock(mesh);
}

namespace program_exports {
// The leading :: is essential, since the bare name would find this function itself and recurse
// without end.
extern "C" MemHandle TriangulateMeshCap(const void* gridMesh, int32_t end) { return ::TriangulateMeshCap(gridMesh, end); }
}  // namespace program_exports
