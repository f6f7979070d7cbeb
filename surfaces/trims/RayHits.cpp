/*
 * Finds where a ray meets a tessellated surface and at which surface parameters. Points are first
 * mapped into a frame whose z axis is the ray, so each crossing test becomes a question about the
 * origin of the XY plane: does it lie in the polygon, and at what z. The grid and mesh searches
 * keep the crossing with the smallest z and interpolate parameters across that cell or face in the
 * same frame; the inverse matrix carries the hit back. The coarse hit and its parameters must be
 * set before the patch refinement runs, which starts from them and replaces them only on success.
 */
#include "surfaces/trims/RayHits.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "curves/CurveData.h"
#include "curves/ObjectConversions.h"
#include "model/GeometryHelpers.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Numbers.h"
#include "surfaces/trims/CurvePatchRefine.h"
#include "surfaces/meshes/FaceList.h"
#include "surfaces/facets/ProfileNesting.h"
#include "surfaces/SurfaceErrors.h"
#include "surfaces/SurfaceRecords.h"

namespace {

// Half the length of the straight cubic along the ray that the refinement runs on.
constexpr double kRayReach = 100.0;

// Here m takes model points into the ray's frame and inverse takes a crossing (0, 0, z) back to
// model space.
struct RayFrame {
  double m[16];
  double inverse[16];
};

bool MakeFrame(const double* start, const double* direction, RayFrame* f) {
  // One test on the sum covers all six numbers, since a NaN or an infinity in any of them makes
  // the sum non-finite.
  if (!std::isfinite(start[0] + start[1] + start[2] + direction[0] + direction[1] + direction[2])) return false;
  // A direction without length gives no axis for the frame, and RefineRayPatchHit later divides by
  // this length without a test of its own.
  if (FpRSign(std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2])) == 0)
    return false;
  MatFromNormal(start, direction, f->m);
  return MatInvert(4, f->m, f->inverse) == 0;
}

// The origin of the XY plane lies on an edge of the closed polygon.
bool OnPolygonBoundary(const double* poly, int32_t count) {
  // The contour repeats its first point at the end, so count points make count - 1 edges.
  for (int32_t i = 0; i + 1 < count; ++i) {
    const double* a = poly + 3 * i;
    const double* b = poly + 3 * (i + 1);
    const double dx = b[0] - a[0], dy = b[1] - a[1];
    const double len2 = dx * dx + dy * dy;
    // The fraction along the edge where the perpendicular from the origin lands, clamped so that
    // it stays on the segment. For a = (-1, 0) and b = (3, 0), dx = 4 and len2 = 16, so f = 4 / 16
    // = 0.25 and the nearest point is (0, 0): the origin is on the edge. An edge of no length
    // keeps f = 0 and tests its corner.
    double f = len2 > 0.0 ? -(a[0] * dx + a[1] * dy) / len2 : 0.0;
    f = std::clamp(f, 0.0, 1.0);
    if (FpSign(std::hypot(a[0] + f * dx, a[1] + f * dy)) == 0) return true;
  }
  return false;
}

// The ray (the positive z axis of the frame) through the closed polygon: its z.
bool CrossPolygon(const double* poly, int32_t count, double* z) {
  double lo[3] = {poly[0], poly[1], poly[2]}, hi[3] = {poly[0], poly[1], poly[2]};
  for (int32_t i = 1; i < count; ++i)
    for (int c = 0; c < 3; ++c) {
      lo[c] = std::min(lo[c], poly[3 * i + c]);
      hi[c] = std::max(hi[c], poly[3 * i + c]);
    }
  // Drops polygons whose x, y box misses the axis before the costlier normal and inside tests; a
  // box that only touches the axis stays in.
  if (FpSign(lo[0]) > 0 || FpSign(lo[1]) > 0 || FpSign(hi[0]) < 0 || FpSign(hi[1]) < 0) return false;
  double n[3];
  // Newell's sum uses every edge, so it also yields a normal for a grid cell whose four corners
  // are not in one plane. A polygon without area yields zero length and is rejected before the
  // division.
  PolygonNewellNormal(poly, count, n);
  const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (!(len > 0.0)) return false;
  for (double& v : n) v /= len;
  // The ray runs parallel to the polygon's plane, and the division by n[2] below would fail.
  if (FpSign(n[2]) == 0) return false;
  const double offset = -(n[0] * poly[0] + n[1] * poly[1] + n[2] * poly[2]);
  // With x = y = 0 the plane equation leaves n[2] * z + offset = 0. A level polygon at z = 5 with
  // normal (0, 0, 1) has offset -5, so at = 5.
  const double at = -offset / n[2];
  // For a polygon seen almost edge-on the plane can be met far from the corners, so the crossing
  // must stay within their z range.
  if (!std::isfinite(at) || FpCmp(at, lo[2]) < 0 || FpCmp(at, hi[2]) > 0) return false;
  const double axis[3] = {0, 0, at};
  // A ray along an edge or through a corner meets the cells around it too: the
  // polygon's boundary counts as inside here.
  if (!OnPolygonBoundary(poly, count) && PointInPolygonXY(axis, poly, count) == 0) return false;
  *z = at;
  return true;
}

// Here hit, s and t are both the starting guess and the result. If the curve block can't be
// allocated or the refinement doesn't answer 1, the coarse values stay. The direction must have
// length, which both callers have already had checked by MakeFrame.
void RefineRayPatchHit(const double* direction, MemHandle patchGrid, double* hit, double* s, double* t) {
  if (patchGrid == 0) return;
  const double len = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
  const double d[3] = {direction[0] / len, direction[1] / len, direction[2] / len};
  const MemHandle curve = MemNewHandle(CurveDataSize(4, 3));
  if (curve == 0) return;
  std::memset(MemHandleDref(curve), 0, static_cast<size_t>(CurveDataSize(4, 3)));
  {
    CurveData rec(MemHandleDref(curve));
    rec.SetDegree(3);
    rec.SetCount(4);
    rec.SetDimension(3);
    // Evenly along the ray, centred on the coarse hit, so the start t = 0.5 lies there.
    const double steps[4] = {kRayReach, kRayReach / 3, -kRayReach / 3, -kRayReach};
    for (int32_t i = 0; i < 4; ++i)
      for (int c = 0; c < 3; ++c) rec.Point(i)[c] = hit[c] + steps[i] * d[c];
  }
  // The refinement works on copies, so a failed run can't leave half-changed values with the
  // caller.
  double ct = 0.5, u = *s, v = *t, p[3];
  if (RefineCurvePatchIntersection(curve, &ct, patchGrid, &u, &v, p) == 1) {
    *s = u;
    *t = v;
    std::memcpy(hit, p, sizeof p);
  }
  MemHandleRelease(curve);
}

// Breakpoint i of a tessellation list (16-bit fractions, 0x8000 = 1), or the even
// spacing when the grid has no lists.
double Breakpoint(const uint16_t* list, int32_t listLength, int32_t i, int32_t count) {
  // For instance 0x4000 / 32768 = 0.5.
  if (list != nullptr && i >= 0 && i < listLength) return list[i] / 32768.0;
  // Point 1 of 5 lies at 1 / 4 = 0.25; a single point gets 0 instead of a division by zero.
  return count > 1 ? static_cast<double>(i) / (count - 1) : 0.0;
}

}  // namespace

// Extends the line from p0 through p to the opposite side p1-p2, interpolates the pairs there with
// k, then goes back towards p0 by the ratio of the two distances. With corners (0,0), (4,0),
// (0,4), pairs (0,0), (1,0), (0,1) and p = (1,1), the side is met at (2,2), k = 0.5, its pair is
// (0.5,0.5), f = 0.5 and the answer is (0.25,0.25).
void TriangleHitParams(const double* p0, const double* p1, const double* p2, const double* pairs, const double* p,
                       double* out) {
  const double d1[2] = {p[0] - p0[0], p[1] - p0[1]};
  const double d2[2] = {p2[0] - p1[0], p2[1] - p1[1]};
  const double toP = std::hypot(d1[0], d1[1]);
  if (FpSign(toP) == 0) {
    // On the first corner.
    out[0] = pairs[0];
    out[1] = pairs[1];
    return;
  }
  double e[2], k = 0.0;
  // Without a crossing there is nothing to interpolate along, so the mean of the three corner
  // pairs is the answer.
  if (LineIntersectLine2D(p0, d1, p1, d2, e, &k) == 0) {
    out[0] = (pairs[0] + pairs[2] + pairs[4]) / 3;
    out[1] = (pairs[1] + pairs[3] + pairs[5]) / 3;
    return;
  }
  const double edge[2] = {pairs[2] + k * (pairs[4] - pairs[2]), pairs[3] + k * (pairs[5] - pairs[3])};
  const double toE = std::hypot(e[0] - p0[0], e[1] - p0[1]);
  // The opposite side's line passes through p0, so the triangle is flat and the ratio below would
  // divide by zero.
  if (FpSign(toE) == 0) {
    out[0] = pairs[0];
    out[1] = pairs[1];
    return;
  }
  const double f = toP / toE;
  out[0] = pairs[0] + f * (edge[0] - pairs[0]);
  out[1] = pairs[1] + f * (edge[1] - pairs[1]);
}

// Cuts the quad along its diagonal a-c and interpolates in the half that holds p. In the unit
// square p = (0.75, 0.25) gives -0.5 in the line equation and b = (1, 0) gives -1; the signs
// agree, so the triangle a, b, c is used.
void QuadHitParams(const double* polygon, const double* pairs, const double* p, double* out) {
  static const double kCorners[10] = {0, 0, 1, 0, 1, 1, 0, 1, 0, 0};
  const double* q = pairs != nullptr ? pairs : kCorners;
  const double* a = polygon;
  const double* b = polygon + 3;
  const double* c = polygon + 6;
  const double* d = polygon + 9;
  const double n[2] = {-(c[1] - a[1]), c[0] - a[0]};
  const double k = -(n[0] * a[0] + n[1] * a[1]);
  const int32_t sideP = FpSign(n[0] * p[0] + n[1] * p[1] + k);
  const int32_t sideB = FpSign(n[0] * b[0] + n[1] * b[1] + k);
  if (sideP == sideB) {
    const double three[6] = {q[0], q[1], q[2], q[3], q[4], q[5]};
    TriangleHitParams(a, b, c, three, p, out);
  } else {
    // This half starts at c, so its last pair is the fifth, the closing one that belongs to a.
    const double three[6] = {q[4], q[5], q[6], q[7], q[8], q[9]};
    TriangleHitParams(c, d, a, three, p, out);
  }
}

int32_t RayIntersectGrid(const double* start, const double* direction, MemHandle patchGrid, void* vertexGrid,
                         double* hit, double* s, double* t) {
  if (start == nullptr || direction == nullptr || vertexGrid == nullptr) return 0;
  RayFrame f;
  if (!MakeFrame(start, direction, &f)) return 0;
  const int32_t rows = RecordGet<int32_t>(vertexGrid, kMeshOffRows);
  const int32_t columns = RecordGet<int32_t>(vertexGrid, kMeshOffColumns);
  if (rows < 2 || columns < 2) return 0;
  const double* pts = GetMeshPoints(vertexGrid);
  std::vector<double> prev(static_cast<size_t>(columns) * 3), cur(prev.size());
  double prevBox[4], curBox[4];
  auto transformRow = [&](int32_t r, std::vector<double>* row, double* box) {
    // The box is x low, x high, y low, y high; the reversed starting values let the first point
    // set all four.
    box[0] = box[2] = 1e300;
    box[1] = box[3] = -1e300;
    for (int32_t c = 0; c < columns; ++c) {
      double* q = row->data() + 3 * c;
      TransformPoint3(pts + 3 * (int64_t{r} * columns + c), f.m, q);
      box[0] = std::min(box[0], q[0]);
      box[1] = std::max(box[1], q[0]);
      box[2] = std::min(box[2], q[1]);
      box[3] = std::max(box[3], q[1]);
    }
  };
  transformRow(0, &prev, prevBox);
  bool found = false;
  double best = 0.0, bestPoly[15] = {};
  int32_t bestRow = 0, bestColumn = 0;
  for (int32_t i = 1; i < rows; ++i) {
    transformRow(i, &cur, curBox);
    // A strip between two rows is searched only if their joint box reaches the axis, which spares
    // the cell tests for the rest of the grid.
    const double lo[2] = {std::min(prevBox[0], curBox[0]), std::min(prevBox[2], curBox[2])};
    const double hi[2] = {std::max(prevBox[1], curBox[1]), std::max(prevBox[3], curBox[3])};
    if (FpSign(lo[0]) <= 0 && FpSign(lo[1]) <= 0 && FpSign(hi[0]) >= 0 && FpSign(hi[1]) >= 0) {
      for (int32_t j = 1; j < columns; ++j) {
        double poly[15];
        // This order matches the corner pairs of QuadHitParams: going from prev to cur raises the
        // first parameter, going from column j - 1 to j raises the second. Changing it would swap
        // or mirror s and t.
        const double* corners[5] = {&prev[3 * (j - 1)], &cur[3 * (j - 1)], &cur[3 * j], &prev[3 * j], &prev[3 * (j - 1)]};
        for (int k = 0; k < 5; ++k) std::memcpy(poly + 3 * k, corners[k], 3 * sizeof(double));
        double z;
        if (CrossPolygon(poly, 5, &z) && (!found || z < best)) {
          found = true;
          best = z;
          bestRow = i - 1;
          bestColumn = j - 1;
          // The corners are copied because later rows overwrite both row buffers.
          std::memcpy(bestPoly, poly, sizeof poly);
        }
      }
    }
    // The current row becomes the previous one, so each row is transformed once.
    std::swap(prev, cur);
    std::copy(curBox, curBox + 4, prevBox);
  }
  if (!found) return 0;
  const double axis[3] = {0, 0, best};
  double uv[2];
  QuadHitParams(bestPoly, nullptr, axis, uv);
  const double u = std::clamp(uv[0], 0.0, 1.0), v = std::clamp(uv[1], 0.0, 1.0);
  TransformPoint3(axis, f.inverse, hit);
  const uint16_t* lists = nullptr;
  int32_t listLength = 0;
  if (patchGrid != 0) {
    const void* g = MemHandleDref(patchGrid);
    const MemHandle h = RecordGet<uint32_t>(g, kPatchOffTessLists);
    // The list holds the row breakpoints first and the column breakpoints after them, two bytes
    // each; a block too small for both is ignored in favour of even spacing.
    if (h != 0 && MemHandleValid(h) && MemHandleSize(h) >= (rows + columns) * 2) {
      lists = static_cast<const uint16_t*>(MemHandleDref(h));
      listLength = rows + columns;
    }
  }
  // The cell's own parameters are stretched over its breakpoints. With 5 evenly spaced rows,
  // bestRow = 2 and u = 0.5, r0 = 0.5 and r1 = 0.75, so s = 0.625.
  const double r0 = Breakpoint(lists, listLength, bestRow, rows);
  const double r1 = Breakpoint(lists, listLength, bestRow + 1, rows);
  const double c0 = lists != nullptr ? Breakpoint(lists, listLength, rows + bestColumn, columns)
                                     : Breakpoint(nullptr, 0, bestColumn, columns);
  const double c1 = lists != nullptr ? Breakpoint(lists, listLength, rows + bestColumn + 1, columns)
                                     : Breakpoint(nullptr, 0, bestColumn + 1, columns);
  *s = r0 + (r1 - r0) * u;
  *t = c0 + (c1 - c0) * v;
  RefineRayPatchHit(direction, patchGrid, hit, s, t);
  return 1;
}

// Faces of up to this many contour points (the closing one included) need no memory.
constexpr size_t kRaySmallFace = 10;

// Walks the face list, where -1 opens a face, -2 ends it and -4 ends the list. For -1 0 1 2 -2 -4
// the indices 0, 1, 2 are gathered, the walk steps past the -2 to position 5 and stops at the -4.
int32_t RayIntersectMesh(const double* start, const double* direction, void* polyMesh, const double* params,
                         double* s, double* t, double* hit) {
  if (start == nullptr || direction == nullptr || polyMesh == nullptr) return 0;
  RayFrame f;
  if (!MakeFrame(start, direction, &f)) return 0;
  const int32_t* faces = GetMeshFaceList(polyMesh);
  const double* pts = GetMeshPoints(polyMesh);
  const int32_t length = MeshFaceListLength(polyMesh);
  const int32_t vertices = MeshVertexCount(polyMesh);
  bool found = false;
  double best = 0.0;
  std::vector<int32_t> bestIndices;
  std::vector<double> poly;
  std::vector<int32_t> indices;
  int32_t at = 0;
  while (at < length && faces[at] != -4) {
    // The outer contour: from the face's -1 to its first -3 or -2.
    int32_t i = at + 1;
    indices.clear();
    bool sound = faces[at] == -1;
    while (i < length && faces[i] >= 0) {
      // An index beyond the vertices marks the face as unusable, but reading goes on so that the
      // next face is still found.
      if (faces[i] >= vertices) sound = false;
      indices.push_back(faces[i++]);
    }
    while (i < length && faces[i] != -2 && faces[i] != -4) ++i;
    if (i < length && faces[i] == -2) ++i;
    if (i <= at) break;
    at = i;
    if (!sound || indices.size() < 3) continue;
    // The polygon tests need a closed contour, so a triangle ends up with 4 entries and a quad
    // with 5.
    if (indices.front() != indices.back()) indices.push_back(indices.front());
    // A face beyond the small fixed buffer needs memory: with memory already short
    // the search gives up rather than answer a hit it may have missed.
    if (indices.size() > kRaySmallFace && ErrGet(kErrMemory) != 0) {
      PostSurfaceError(kSurfErrMemory);
      return 0;
    }
    poly.resize(indices.size() * 3);
    for (size_t k = 0; k < indices.size(); ++k) TransformPoint3(pts + 3 * int64_t{indices[k]}, f.m, &poly[3 * k]);
    double z;
    if (CrossPolygon(poly.data(), static_cast<int32_t>(indices.size()), &z) && (!found || z < best)) {
      found = true;
      best = z;
      bestIndices = indices;
    }
  }
  if (!found) return 0;
  const double axis[3] = {0, 0, best};
  if (hit != nullptr) TransformPoint3(axis, f.inverse, hit);
  if (params != nullptr && s != nullptr && t != nullptr) {
    // The winner is transformed again, since poly has been reused by the faces after it.
    std::vector<double> mapped(bestIndices.size() * 3), pairs(bestIndices.size() * 2);
    for (size_t k = 0; k < bestIndices.size(); ++k) {
      TransformPoint3(pts + 3 * int64_t{bestIndices[k]}, f.m, &mapped[3 * k]);
      pairs[2 * k] = params[2 * int64_t{bestIndices[k]}];
      pairs[2 * k + 1] = params[2 * int64_t{bestIndices[k]} + 1];
    }
    double uv[2] = {0, 0};
    if (bestIndices.size() == 4) {
      TriangleHitParams(&mapped[0], &mapped[3], &mapped[6], pairs.data(), axis, uv);
    } else if (bestIndices.size() >= 5) {
      QuadHitParams(mapped.data(), pairs.data(), axis, uv);
    }
    *s = uv[0];
    *t = uv[1];
  }
  return 1;
}

int32_t RayIntersectPolyMesh(const double* start, const double* direction, MemHandle patchGrid, void* polyMesh,
                             double* hit, double* s, double* t) {
  if (polyMesh == nullptr) return 0;
  std::vector<double> table;
  const int32_t vertices = MeshVertexCount(polyMesh);
  if (patchGrid != 0) {
    const MemHandle cache = RecordGet<uint32_t>(MemHandleDref(patchGrid), kPatchOffTrimCache);
    // Each vertex takes four bytes, two 16-bit fractions for u and v. Without a usable cache the
    // hit is still found, but s and t come back as 0 and nothing is refined.
    if (cache != 0 && MemHandleValid(cache) && MemHandleSize(cache) >= vertices * 4) {
      const auto* q = static_cast<const int16_t*>(MemHandleDref(cache));
      table.resize(static_cast<size_t>(vertices) * 2);
      // The unsigned cast keeps 0x8000 at 32768 / 32768 = 1; read as signed it would become -1.
      for (int32_t i = 0; i < 2 * vertices; ++i) table[i] = static_cast<uint16_t>(q[i]) / 32768.0;
    }
  }
  double u = 0.0, v = 0.0;
  if (RayIntersectMesh(start, direction, polyMesh, table.empty() ? nullptr : table.data(), &u, &v, hit) == 0) return 0;
  *s = u;
  *t = v;
  if (!table.empty()) RefineRayPatchHit(direction, patchGrid, hit, s, t);
  return 1;
}
