/*
 * Computes with boxes, point grids and point sets for the geometric objects, mostly on plain
 * arrays of doubles that the caller owns. Box corners and edges come from index tables, which the
 * drawing and picking routines share. Grid normals are built in two passes over a mesh record: one
 * normal per cell, stored at the cell's first point, then a sum over the neighbouring cells. The
 * fixed-point path keeps state between calls: SetFixedMatrix takes a snapshot of the matrix-stack
 * top, and TransformPointsFixed uses that snapshot, so the first must run again after the stack
 * top changes.
 */
#include "model/objects/GeometryUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "model/objects/CGObj.h"
#include "model/GeometryHelpers.h"
#include "model/services/RenderServices.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/MatrixStack.h"
#include "platform/korvath/Numbers.h"

namespace {

// For each corner: which of min (0) or max (3) gives x, y and z.
constexpr int32_t kCornerPick[8][3] = {{0, 0, 0}, {3, 0, 0}, {3, 3, 0}, {0, 3, 0},
                                       {0, 0, 3}, {3, 0, 3}, {3, 3, 3}, {0, 3, 3}};
constexpr int32_t kEdgeEnds[12][2] = {{0, 4}, {1, 5}, {2, 6}, {3, 7}, {0, 1}, {3, 2},
                                      {7, 6}, {4, 5}, {0, 3}, {4, 7}, {5, 6}, {1, 2}};
// Each row repeats its first corner at the end, so four lineTo3D calls after the moveTo3D close
// the outline.
constexpr int32_t kBoxFaces[6][5] = {{0, 1, 2, 3, 0}, {7, 6, 5, 4, 7}, {3, 2, 6, 7, 3},
                                     {5, 1, 0, 4, 5}, {6, 2, 1, 5, 6}, {7, 4, 0, 3, 7}};

// All zero until SetFixedMatrix has run; TransformPointsFixed would turn any point into (0, 0, 0)
// before that.
int32_t gFixed[16] = {};

// Pointers into a grid record that the view does not own. They hold only while the record's block
// stays in place, so a view must not be kept across a resize.
struct GridView {
  int32_t* header;
  double* points;
  double* normals;
  int32_t rows, cols;
  double* N(int32_t i, int32_t j) const { return normals + (static_cast<size_t>(i) * cols + j) * 3; }
  const double* P(int32_t i, int32_t j) const { return points + (static_cast<size_t>(i) * cols + j) * 3; }
};

// Finds the arrays by size alone and does not look at the content flags; the normals pointer means
// something only when the record has room for them. For 3 rows of 4 points, the points take 12 *
// 24 = 288 bytes and the normals start at byte 72 + 288 = 360.
GridView ViewOf(void* grid) {
  auto* h = static_cast<int32_t*>(grid);
  GridView g{h, nullptr, nullptr, h[3], h[4]};
  g.points = reinterpret_cast<double*>(static_cast<uint8_t*>(grid) + kGridHeaderSize);
  g.normals = g.points + static_cast<size_t>(g.rows) * g.cols * 3;
  return g;
}

// The negated unit Newell normal of the quad a, b, c, d.
void QuadNormal(const double* a, const double* b, const double* c, const double* d, double* out) {
  double n[3] = {0.0, 0.0, 0.0};
  NewellAccumulate(a, b, n);
  NewellAccumulate(b, c, n);
  NewellAccumulate(c, d, n);
  NewellAccumulate(d, a, n);
  const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  // A quad without area has length 0 and gets the zero vector, which adds nothing to the later
  // sums.
  for (int k = 0; k < 3; ++k) out[k] = len > 0.0 ? -n[k] / len : 0.0;
}

// Cell normals of the grid (steps 2 to 4), then the smoothing.
void ComputeGridNormals(const GridView& g) {
  // Cell (i, j) has the points (i, j) to (i + 1, j + 1), and its normal is stored at point (i, j).
  // The last row and last column start no cell of an open grid, so their entries are filled from
  // elsewhere below.
  const int32_t r = g.rows, c = g.cols, closure = g.header[2];
  if (r < 1 || c < 1) return;
  for (int32_t i = 0; i + 1 < r; ++i) {
    for (int32_t j = 0; j + 1 < c; ++j) QuadNormal(g.P(i, j), g.P(i, j + 1), g.P(i + 1, j + 1), g.P(i + 1, j), g.N(i, j));
    if ((closure & kGridClosedColumns) != 0) {
      if ((closure & kGridRepeatsFirstColumn) != 0) {
        // The last column holds the same points as column 0, so a quad between the two would have
        // no area; column 0's normal is the right one.
        std::memcpy(g.N(i, c - 1), g.N(i, 0), sizeof(double) * 3);
      } else {
        // Here the last column is distinct from the first, and a real cell closes the ring between
        // them.
        QuadNormal(g.P(i, c - 1), g.P(i, 0), g.P(i + 1, 0), g.P(i + 1, c - 1), g.N(i, c - 1));
      }
    } else if (c >= 2) {
      // An open grid has no cell to the right of the last column; the neighbour's normal stands in
      // for it and only doubles that neighbour's weight in the smoothing.
      std::memcpy(g.N(i, c - 1), g.N(i, c - 2), sizeof(double) * 3);
    } else {
      // A single open column has no cells at all.
      std::fill(g.N(i, 0), g.N(i, 0) + 3, 0.0);
    }
  }
  if (r >= 2) {
    // With closed rows the last row takes row 0's normals, so both ends of the seam get the same
    // sums in the smoothing. Otherwise it takes those of the last real cell row, r - 2.
    const int32_t from = (closure & kGridClosedRows) != 0 ? 0 : r - 2;
    std::memcpy(g.N(r - 1, 0), g.N(from, 0), sizeof(double) * 3 * c);
  } else {
    std::fill(g.N(0, 0), g.N(0, 0) + 3 * c, 0.0);
  }
  // Must come last, since the smoothing reads the cell normals of the whole grid, filled borders
  // included.
  GridSmoothNormals(g.header);
}

}  // namespace

void BoxCorner(const double* box, int32_t index, double* out) {
  if (index < 1 || index > 7) index = 0;
  // The table entry 0 or 3 is added to the axis number: corner 1 has {3, 0, 0} and reads box[3],
  // box[1], box[2], which is max x, min y, min z.
  for (int k = 0; k < 3; ++k) out[k] = box[kCornerPick[index][k] + k];
}

void BoxCorners(const double* box, double* out) {
  for (int32_t i = 0; i < 8; ++i) BoxCorner(box, i, out + 3 * i);
}

void BoxEdge(const double* box, int32_t index, double* a, double* b) {
  if (index < 1 || index > 11) index = 0;
  BoxCorner(box, kEdgeEnds[index][0], a);
  BoxCorner(box, kEdgeEnds[index][1], b);
}

void DrawObjectBoundsBox(CGObj* object, int32_t asPath) {
  double box[6];
  object->GetBounds(box);
  double c[8][3];
  BoxCorners(box, &c[0][0]);
  const int32_t style = Rdr(&RenderServices::getRenderStyle);
  // Exact comparison: a box that is merely very thin still counts as solid.
  const bool flat[3] = {box[0] == box[3], box[1] == box[4], box[2] == box[5]};
  if (!flat[0] && !flat[1] && !flat[2]) {
    // The overlay and highlight styles get plain edges even when paths were asked for.
    if (asPath == 0 || style == OVERLAYRENDER || style == HILITERENDER) {
      for (const auto& e : kEdgeEnds) {
        Rdr(&RenderServices::moveTo3D, static_cast<const double*>(c[e[0]]));
        Rdr(&RenderServices::lineTo3D, static_cast<const double*>(c[e[1]]));
      }
      return;
    }
    for (const auto& face : kBoxFaces) {
      Rdr(&RenderServices::beginPolyline);
      Rdr(&RenderServices::moveTo3D, static_cast<const double*>(c[face[0]]));
      for (int k = 1; k < 5; ++k) Rdr(&RenderServices::lineTo3D, static_cast<const double*>(c[face[k]]));
      Rdr(&RenderServices::endPolyline);
    }
    return;
  }
  // On the flat axis min and max are equal, so one of the two opposite faces is enough as the
  // outline. These are the faces at max z, max x and max y.
  static constexpr int32_t kFlatZ[5] = {4, 7, 6, 5, 4}, kFlatX[5] = {5, 6, 2, 1, 5}, kFlatY[5] = {3, 2, 6, 7, 3};
  const int32_t* outline = flat[2] ? kFlatZ : flat[0] ? kFlatX : kFlatY;
  if (asPath != 0) {
    Rdr(&RenderServices::setObjectFlags, 0);
    Rdr(&RenderServices::beginPolyline);
  }
  Rdr(&RenderServices::moveTo3D, static_cast<const double*>(c[outline[0]]));
  for (int k = 1; k < 5; ++k) Rdr(&RenderServices::lineTo3D, static_cast<const double*>(c[outline[k]]));
  if (asPath != 0) Rdr(&RenderServices::endPolyline);
}

int32_t ScreenPointDist(const int16_t* a, const int16_t* b) {
  // The int16 values are widened to int before the subtraction, so it cannot overflow. For
  // differences of 3 and 2 the result is 3 + 2 / 2 = 4, which is already outside the pick
  // tolerance, as the pick routines need less than 4.
  const int32_t dx = std::abs(a[0] - b[0]), dy = std::abs(a[1] - b[1]);
  return std::min(std::max(dx, dy) + std::min(dx, dy) / 2, 25000);
}

int32_t PickBoundsCorner(CGObj* object, const int16_t* point, double* out, double* u, double* v, int32_t*) {
  *u = 0.0;
  *v = 0.0;
  double box[6];
  object->GetBounds(box);
  // Starting at the tolerance makes the one comparison below serve both as the range test and as
  // the search for the nearest; on a tie the lower corner index stays.
  int32_t best = -1, bestDist = kPickTolerance;
  double corner[3];
  for (int32_t i = 0; i < 8; ++i) {
    BoxCorner(box, i, corner);
    int16_t screen[2];
    if (object->LocalToScreen(corner, screen) == 0) continue;
    const int32_t d = ScreenPointDist(screen, point);
    if (d < bestDist) {
      bestDist = d;
      best = i;
    }
  }
  if (best < 0) return 0;
  // The loop has left the last corner tried in this buffer, so the winner is worked out again from
  // its index.
  BoxCorner(box, best, corner);
  object->LocalToWorld(corner, out);
  return 1;
}

int32_t PickBoundsEdge(CGObj* object, const int16_t* point, double* out, double*, double*, int32_t*) {
  double o[3], p[3];
  if (object->ScreenToLocalRay(point, o, p) == 0) return 0;
  // The ray is given by two local points; the frame is built from its start and direction so that
  // the ray can be treated as the frame's z axis.
  const double direction[3] = {p[0] - o[0], p[1] - o[1], p[2] - o[2]};
  double frame[16];
  MatFromNormal(o, direction, frame);
  auto toFrame = [&frame](const double* in, double* to) {
    for (int k = 0; k < 3; ++k) to[k] = in[0] * frame[k] + in[1] * frame[4 + k] + in[2] * frame[8 + k] + frame[12 + k];
    // Dropping the depth turns the distance between edge and ray into a plane distance from the
    // origin.
    to[2] = 0.0;
  };
  double box[6];
  object->GetBounds(box);
  bool found = false;
  for (int32_t e = 0; e < 12; ++e) {
    double a[3], b[3], fa[3], fb[3], foot[3], t = 0.0;
    BoxEdge(box, e, a, b);
    toFrame(a, fa);
    toFrame(b, fb);
    // The edge's point nearest the ray, seen along the ray.
    const double ray[3] = {0, 0, 0};
    ProjectPointOnLine(fa, fb, ray, foot, &t);
    // The ends themselves do not count, so a hit lies strictly inside the edge.
    if (!(t > 0.0 && t < 1.0)) continue;
    // The frame change and the flattening are affine, so the fraction t found there marks the same
    // point on the edge in local space.
    const double candidate[3] = {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])};
    int16_t screen[2];
    if (object->LocalToScreen(candidate, screen) == 0 || ScreenPointDist(screen, point) >= kPickTolerance) continue;
    // No break here: a later edge that qualifies overwrites the point. When none does, out stays
    // untouched and the result is 0.
    object->LocalToWorld(candidate, out);
    found = true;
  }
  return found ? 1 : 0;
}

// The order of a and b sets the sign, so a polygon's edges must be passed in one direction round.
// For the square (0,0,0), (1,0,0), (1,1,0), (0,1,0) the z terms are 0, 0, 2 and 0, giving (0, 0,
// 2): twice the area, along +z. QuadNormal then turns that into (0, 0, -1).
void NewellAccumulate(const double* a, const double* b, double* n) {
  n[0] += (a[2] + b[2]) * (a[1] - b[1]);
  n[1] += (a[0] + b[0]) * (a[2] - b[2]);
  n[2] += (a[0] - b[0]) * (a[1] + b[1]);
}

void GridNewellNormals(void* grid) {
  auto* h = static_cast<int32_t*>(grid);
  // Sets the flag without making room; the record must already have space for the normals, which
  // GridComputeNormals arranges.
  h[1] |= kGridHasNormals;
  ComputeGridNormals(ViewOf(grid));
}

// Expects cell normals stored at each cell's first point. The cells touching point (i, j) are then
// those at (i, j), (i, j - 1), (i - 1, j - 1) and (i - 1, j); neighbours beyond an open border are
// left out of the sum.
void GridSmoothNormals(void* grid) {
  const GridView g = ViewOf(grid);
  const int32_t r = g.rows, c = g.cols, closure = g.header[2];
  if (r < 1 || c < 1) return;
  // Every sum must use the unsmoothed normals: work from a copy.
  const size_t count = static_cast<size_t>(r) * c * 3;
  auto* copy = static_cast<double*>(MemNewPtr(static_cast<int32_t>(count * sizeof(double))));
  // Without the copy the grid keeps its unsmoothed cell normals and the error is posted.
  if (copy == nullptr) {
    ResetErrorHandler(kErrMemory);
    PostRendererError(kRendererErrNoMemory);
    return;
  }
  std::memcpy(copy, g.normals, count * sizeof(double));
  auto at = [&](int32_t i, int32_t j) { return copy + (static_cast<size_t>(i) * c + j) * 3; };
  // The cell left of column 0 on a closed grid. With 5 columns it is column 3 when the last column
  // repeats the first, since column 4 is only a copy, and column 4 otherwise; -1 means there is
  // none.
  const int32_t leftWrap =
      (closure & kGridClosedColumns) != 0 ? ((closure & kGridRepeatsFirstColumn) != 0 ? c - 2 : c - 1) : -1;
  // The last row of a closed grid is a copy of row 0, so the row above row 0 is r - 2. A single
  // row gives -1, no neighbour.
  const int32_t upWrap = (closure & kGridClosedRows) != 0 ? r - 2 : -1;
  for (int32_t i = 0; i < r; ++i) {
    const int32_t up = i > 0 ? i - 1 : upWrap;
    for (int32_t j = 0; j < c; ++j) {
      const int32_t left = j > 0 ? j - 1 : leftWrap;
      double s[3];
      std::memcpy(s, at(i, j), sizeof s);
      auto add = [&](const double* n) { for (int k = 0; k < 3; ++k) s[k] += n[k]; };
      if (left >= 0) add(at(i, left));
      if (up >= 0 && left >= 0) add(at(up, left));
      if (up >= 0) add(at(up, j));
      std::memcpy(g.N(i, j), s, sizeof s);
    }
  }
  MemReleasePtr(copy);
  for (size_t p = 0; p < count; p += 3) {
    double* n = g.normals + p;
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // Normals that cancel out or come from empty cells stay as they are, which avoids a division
    // by zero.
    if (len > 1e-50)
      for (int k = 0; k < 3; ++k) n[k] /= len;
  }
}

// Takes the handle rather than a locked record because the block may have to grow. For 12 points
// with parameters the size is 72 + 288 + 192 = 552; it grows to 840, and the parameters move from
// byte 360 to 648, leaving the gap for the normals.
void GridComputeNormals(MemHandle* grid) {
  if (ErrGet(kErrMemory) != 0) return;
  auto* h = static_cast<int32_t*>(MemHandleLock(*grid));
  if (h == nullptr) return;
  // The header values are copied out so that no pointer into the block is used after the resize.
  const int32_t flags = h[1], r = h[3], c = h[4];
  MemHandleUnlock(*grid);
  if (r < 0 || c < 0) return;
  const int64_t n = int64_t{r} * c;
  if ((flags & kGridHasNormals) == 0) {
    const int64_t pointsEnd = kGridHeaderSize + n * 24;
    // Both pair arrays that follow the points: parameters, then texture coordinates.
    const int64_t pairs = n * 16 * (((flags & kGridHasUV) != 0 ? 1 : 0) + ((flags & kGridHasTexCoords) != 0 ? 1 : 0));
    const int64_t size = MemHandleSize(*grid);
    // A block shorter than its header claims is left alone; the move below would otherwise read
    // past its end.
    if (size < pointsEnd + pairs) return;
    if (size + n * 24 > INT32_MAX || MemHandleResize(grid, static_cast<int32_t>(size + n * 24)) != 0) {
      ResetErrorHandler(kErrMemory);
      PostRendererError(kRendererErrNoMemory);
      return;
    }
    auto* b = static_cast<uint8_t*>(MemHandleLock(*grid));
    // memmove, because the ranges can overlap: with both pair arrays they take 32 bytes per point
    // but move by only 24. The flag is set once the layout matches it.
    if (pairs != 0) std::memmove(b + pointsEnd + n * 24, b + pointsEnd, static_cast<size_t>(pairs));
    reinterpret_cast<int32_t*>(b)[1] |= kGridHasNormals;
    MemHandleUnlock(*grid);
  } else if (MemHandleSize(*grid) < kGridHeaderSize + n * 48) {
    // The flag says normals are present, but the block has no room for points and normals at 48
    // bytes per point.
    return;
  }
  ComputeGridNormals(ViewOf(MemHandleLock(*grid)));
  MemHandleUnlock(*grid);
}

void PostRendererError(int32_t code) {
  const bool grave = code < 1 || code > 14 || code == 1 || code == 2 || code == 8 || code == 11;
  ErrRecord record{grave ? kSevFatal : kSevError, code, code, 0, nullptr, 0};
  ErrSet(kErrModel, &record);
}

void MsTransformPoints(int32_t count, const double* in, double* out) {
  const double* m = MsCurMatrix();
  for (int32_t i = 0; i < count; ++i) {
    // The point is read in full before anything is written, so in and out may be the same array.
    const double x = in[3 * i], y = in[3 * i + 1], z = in[3 * i + 2];
    for (int k = 0; k < 3; ++k) out[3 * i + k] = x * m[k] + y * m[4 + k] + z * m[8 + k] + m[12 + k];
  }
}

void ProjectPointsToView(int32_t count, double* points) {
  const Renderer* r = CurrentRendererRecord();
  if (r == nullptr || r->skipProjection != 0) return;
  for (int32_t i = 0; i < count; ++i) {
    double* p = points + 3 * i;
    // A parallel view only shifts the point to the centre; its depth is kept.
    if (r->parallel != 0) {
      p[0] += r->centreX;
      p[1] += r->centreY;
      continue;
    }
    // With eyeDistance 10 and depth 10 the scale is 0.5, so x = 4 lands 2 from the centre and the
    // depth becomes 5. At depth 0 the scale is 1.
    const double s = r->eyeDistance / (r->eyeDistance + p[2]);
    p[0] = s * p[0] + r->centreX;
    p[1] = s * p[1] + r->centreY;
    p[2] = s * p[2];
  }
}

bool BoxWithinLimits(const double* box) {
  // Each minimum is tested only against the lower limit and each maximum only against the upper,
  // which relies on min <= max. The inverted box that GetPointsMinMax gives for no points passes.
  for (int k = 0; k < 3; ++k)
    if (box[k] < -kViewLimit || box[k + 3] > kViewLimit) return false;
  return true;
}

void SetFixedMatrix() {
  const double* m = MsCurMatrix();
  MatReal2Fix(m, gFixed);
  // Replaces the translation that MatReal2Fix has just written, so this has to follow that call.
  for (int k = 12; k < 15; ++k) gFixed[k] = Fix10FromReal(m[k]).bits;
}

void TransformPointsFixed(int32_t count, const double* in, int32_t* out) {
  for (int32_t i = 0; i < count; ++i) {
    const int64_t x = Fix10FromReal(in[3 * i]).bits;
    const int64_t y = Fix10FromReal(in[3 * i + 1]).bits;
    const int64_t z = Fix10FromReal(in[3 * i + 2]).bits;
    // A 16.16 factor times a 22.10 coordinate, shifted right by 16, is 22.10 again: 0.5 * 3.0 is
    // 32768 * 3072 >> 16 = 1536, which is 1.5.
    for (int k = 0; k < 3; ++k) {
      // Each product shifted on its own, as 32-bit parts; the sum wraps like the
      // 32-bit registers it models instead of overflowing.
      const uint32_t sum = static_cast<uint32_t>(gFixed[12 + k]) +
                           static_cast<uint32_t>(static_cast<int32_t>((gFixed[k] * x) >> 16)) +
                           static_cast<uint32_t>(static_cast<int32_t>((gFixed[4 + k] * y) >> 16)) +
                           static_cast<uint32_t>(static_cast<int32_t>((gFixed[8 + k] * z) >> 16));
      out[3 * i + k] = static_cast<int32_t>(sum);
    }
  }
}

void GetPointsMinMax(int32_t count, const double* points, double* box) {
  for (int k = 0; k < 3; ++k) {
    // With no points the box stays inverted, minimum above maximum.
    box[k] = HUGE_VAL;
    box[k + 3] = -HUGE_VAL;
  }
  for (int32_t i = 0; i < count; ++i)
    for (int k = 0; k < 3; ++k) {
      box[k] = std::min(box[k], points[3 * i + k]);
      box[k + 3] = std::max(box[k + 3], points[3 * i + k]);
    }
}

void GetPointsZRange(int32_t count, const double* points, double* box) {
  box[2] = HUGE_VAL;
  box[5] = -HUGE_VAL;
  for (int32_t i = 0; i < count; ++i) {
    box[2] = std::min(box[2], points[3 * i + 2]);
    box[5] = std::max(box[5], points[3 * i + 2]);
  }
}

void RaiseDepths(double* points, double z) {
  for (int32_t i = 0; i < 8; ++i) points[3 * i + 2] = std::max(points[3 * i + 2], z);
}

void ProjectPointsClipped(int32_t count, double* points) {
  const Renderer* r = CurrentRendererRecord();
  if (r == nullptr) return;
  for (int32_t i = 0; i < count; ++i) {
    double* p = points + 3 * i;
    // The depth is raised before the scale is computed, so the divisor uses the raised value.
    // Unlike ProjectPointsToView, this does not look at skipProjection.
    p[2] = std::max(p[2], r->nearLimit);
    const double s = r->parallel != 0 ? 1.0 : r->eyeDistance / (r->eyeDistance + p[2]);
    p[0] = s * p[0] + r->centreX;
    p[1] = s * p[1] + r->centreY;
    p[2] = s * p[2];
  }
}
