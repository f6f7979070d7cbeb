/*
 * Works on the shape of a patch grid in place: finds creases, smooths the points around patch
 * corners, reverses the rows and sets even knots. Reading and writing positions goes through Grid,
 * which hides the weights and the seam of closed directions. Creases steer the smoothing, because
 * an inner boundary listed as a crease keeps its handles. Corners themselves are not moved by
 * smoothing.
 */
#include "surfaces/patches/PatchShaping.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/korvath/Numbers.h"
#include "surfaces/SurfaceErrors.h"
#include "surfaces/SurfaceRecords.h"

namespace {

// A view of the record with its shape read once. It holds a direct pointer into the block, so it
// must not be used after the grid has been resized.
struct Grid {
  void* g = nullptr;
  int32_t rows = 0, columns = 0, degU = 1, degV = 1, k = 3, patchesU = 0, patchesV = 0;
  bool closedU = false, closedV = false;
  explicit Grid(MemHandle h) : g(MemHandleDref(h)) {
    rows = RecordGet<int16_t>(g, kPatchOffRows);
    columns = RecordGet<int16_t>(g, kPatchOffColumns);
    degU = RecordGet<int16_t>(g, kPatchOffUStep);
    degV = RecordGet<int16_t>(g, kPatchOffVStep);
    k = RecordGet<int16_t>(g, kPatchOffValues);
    patchesU = PatchCountU(g);
    patchesV = PatchCountV(g);
    const int32_t flags = RecordGet<int32_t>(g, kPatchOffClosure);
    // Both bits of the mask must be set; a single one leaves the direction open.
    closedU = (flags & 0x44) == 0x44;
    closedV = (flags & 0x28) == 0x28;
  }
  double* Raw(int32_t r, int32_t c) const {
    return reinterpret_cast<double*>(static_cast<uint8_t*>(g) + PatchPointOffset(g, r, c));
  }
  void Get(int32_t r, int32_t c, double out[3]) const {
    const double* p = Raw(r, c);
    // Stored coordinates are already multiplied by the weight: (4, 2, 0) with weight 2 is the
    // position (2, 1, 0). A zero weight counts as 1 to avoid the division.
    const double w = k == 4 && p[3] != 0.0 ? p[3] : 1.0;
    for (int32_t i = 0; i < 3; ++i) out[i] = p[i] / w;
  }
  void Put(int32_t r, int32_t c, const double in[3]) const {
    double* p = Raw(r, c);
    // The stored weight is kept and multiplied in, so Get returns the same position afterwards,
    // apart from rounding.
    const double w = k == 4 && p[3] != 0.0 ? p[3] : 1.0;
    for (int32_t i = 0; i < 3; ++i) p[i] = in[i] * w;
  }
  // A row or column index across the seam of a closed direction; -1 outside.
  int32_t Row(int32_t r) const {
    if (r >= 0 && r < rows) return r;
    if (!closedU) return -1;
    // The first and last row lie on the same seam, so the wrap is rows - 1. With 7 rows, -1
    // becomes 5 and 7 becomes 1. One wrap is made, enough for steps shorter than the grid.
    return r < 0 ? r + rows - 1 : r - (rows - 1);
  }
  int32_t Column(int32_t c) const {
    if (c >= 0 && c < columns) return c;
    if (!closedV) return -1;
    return c < 0 ? c + columns - 1 : c - (columns - 1);
  }
};

double Length(const double* a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

bool Bends(const double* before, const double* at, const double* after) {
  double a[3], b[3];
  for (int32_t i = 0; i < 3; ++i) {
    a[i] = at[i] - before[i];
    b[i] = after[i] - at[i];
  }
  const double la = Length(a), lb = Length(b);
  // A leg without length has no direction, so no bend is reported.
  if (FpSign(la) == 0 || FpSign(lb) == 0) return false;
  const double cosine = std::fabs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (la * lb);
  // Legs (1, 0, 0) and (2, 0, 0) give 2 / 2 = 1 and are straight; a right angle gives 0 and bends.
  return FpCmp(cosine, 1.0) != 0;
}

bool IsCrease(const void* g, int32_t direction, int32_t boundary) {
  const MemHandle block = RecordGet<uint32_t>(g, kPatchOffCreaseBlock);
  if (block == 0) return false;
  const int32_t nu = RecordGet<uint16_t>(g, kPatchOffUCreases), nv = RecordGet<uint16_t>(g, kPatchOffVCreases);
  const auto* list = static_cast<const uint16_t*>(MemHandleDref(block));
  // The u entries fill the list up to nu and the v entries follow.
  for (int32_t i = direction == 0 ? 0 : nu; i < (direction == 0 ? nu : nu + nv); ++i)
    if (list[i] == boundary) return true;
  return false;
}

// Smooths one direction at corner (r, c): `along` 0 steps rows, 1 columns.
void SmoothAlong(const Grid& s, int32_t r, int32_t c, int32_t along, int32_t corner, int32_t patches, bool closed,
                 int32_t degree) {
  const bool inner = corner > 0 && corner < patches;
  // Only cubic directions have a separate handle on each side of a corner. At an outer corner
  // there is a neighbour on both sides only if the direction is closed.
  if (degree != 3 || (!inner && !closed) || (inner && IsCrease(s.g, along, corner))) return;
  auto at = [&](int32_t step, double out[3]) {
    const int32_t rr = along == 0 ? s.Row(r + step) : r, cc = along == 1 ? s.Column(c + step) : c;
    if (rr < 0 || cc < 0) return false;
    s.Get(rr, cc, out);
    return true;
  };
  auto put = [&](int32_t step, const double in[3]) {
    const int32_t rr = along == 0 ? s.Row(r + step) : r, cc = along == 1 ? s.Column(c + step) : c;
    if (rr >= 0 && cc >= 0) s.Put(rr, cc, in);
  };
  double t[3], b[3], n[3];
  s.Get(r, c, t);
  // Three steps away in a cubic grid are the neighbouring corners. Handles are not read, so the
  // result does not depend on where they were before.
  if (!at(-3, b) || !at(3, n)) return;
  double d[3] = {n[0] - b[0], n[1] - b[1], n[2] - b[2]};
  const double len = Length(d);
  // When both neighbours coincide there is no tangent to follow, and the handles stay.
  if (FpSign(len) == 0) return;
  for (double& v : d) v /= len;
  double toNext[3], toPrev[3];
  for (int32_t i = 0; i < 3; ++i) {
    toNext[i] = n[i] - t[i];
    toPrev[i] = t[i] - b[i];
  }
  // Both handles lie on the line through t parallel to the chord between the neighbours, each a
  // third of the way to its own neighbour in length. For neighbours (0, 0, 0) and (6, 0, 0) and t
  // = (3, 4, 0), both distances are 5, so the handles are 5/3 to either side of t at height 4.
  const double after = Length(toNext) / 3, before = Length(toPrev) / 3;
  if (FpSign(after) != 0) {
    const double h[3] = {t[0] + d[0] * after, t[1] + d[1] * after, t[2] + d[2] * after};
    put(1, h);
  }
  if (FpSign(before) != 0) {
    const double h[3] = {t[0] - d[0] * before, t[1] - d[1] * before, t[2] - d[2] * before};
    put(-1, h);
  }
}

}  // namespace

// Tests each inner boundary at every patch corner along it, using the control points directly
// before and after. A bend at one corner is enough to report the whole boundary, and
// AddPatchCrease may be called with the same number several times.
void FindPatchCreases(MemHandle grid) {
  if (grid == 0) return;
  const Grid s(grid);
  double a[3], p[3], b[3];
  for (int32_t r = 0; r <= s.patchesU; ++r)
    for (int32_t k = 1; k < s.patchesV; ++k) {
      const int32_t row = r * s.degU, column = k * s.degV;
      s.Get(row, column - 1, a);
      s.Get(row, column, p);
      s.Get(row, column + 1, b);
      if (Bends(a, p, b)) AddPatchCrease(grid, 1, k);
    }
  for (int32_t c = 0; c <= s.patchesV; ++c)
    for (int32_t k = 1; k < s.patchesU; ++k) {
      const Grid t(grid);
      const int32_t row = k * t.degU, column = c * t.degV;
      t.Get(row - 1, column, a);
      t.Get(row, column, p);
      t.Get(row + 1, column, b);
      if (Bends(a, p, b)) AddPatchCrease(grid, 0, k);
    }
}

void SmoothPatchCorner(MemHandle grid, int32_t ci, int32_t cj) {
  if (grid == 0) return;
  const Grid s(grid);
  if (ci < 0 || ci > s.patchesU || cj < 0 || cj > s.patchesV) return;
  const int32_t r = ci * s.degU, c = cj * s.degV;
  SmoothAlong(s, r, c, 0, ci, s.patchesU, s.closedU, s.degU);
  SmoothAlong(s, r, c, 1, cj, s.patchesV, s.closedV, s.degV);
  // The diagonal points are set from the handles just smoothed, so this has to follow both
  // SmoothAlong calls.
  if (s.degU != 3 || s.degV != 3) return;
  double t[3];
  s.Get(r, c, t);
  for (int32_t su : {-1, 1})
    for (int32_t sv : {-1, 1}) {
      const int32_t ur = s.Row(r + su), vc = s.Column(c + sv);
      // Beyond an open edge there is no such point.
      if (ur < 0 || vc < 0) continue;
      double u[3], v[3];
      s.Get(ur, c, u);
      s.Get(r, vc, v);
      // Completes the parallelogram of corner and two handles: t = (0, 0, 0), u = (1, 0, 0) and v
      // = (0, 1, 0) give (1, 1, 0).
      const double d[3] = {u[0] + v[0] - t[0], u[1] + v[1] - t[1], u[2] + v[2] - t[2]};
      s.Put(ur, vc, d);
    }
}

void SmoothPatchCorners(MemHandle grid) {
  if (grid == 0) return;
  const Grid s(grid);
  // The order of the corners does not matter, because each one reads corner points, which
  // smoothing leaves alone, and its own handles.
  for (int32_t ci = 0; ci < s.patchesU; ++ci)
    for (int32_t cj = 0; cj < s.patchesV; ++cj) SmoothPatchCorner(grid, ci, cj);
}

void ReverseGridRows(MemHandle grid) {
  if (grid == 0) return;
  const Grid s(grid);
  std::vector<double> swap(static_cast<size_t>(s.k));
  for (int32_t r = 0; r < s.rows; ++r)
    for (int32_t c = 0; c < s.columns / 2; ++c) {
      double* a = s.Raw(r, c);
      double* b = s.Raw(r, s.columns - 1 - c);
      std::memcpy(swap.data(), a, s.k * sizeof(double));
      std::memcpy(a, b, s.k * sizeof(double));
      std::memcpy(b, swap.data(), s.k * sizeof(double));
    }
  FindPatchCreases(grid);
}

int32_t SetUniformGridKnots(MemHandle grid) {
  if (grid == 0) return 0;
  const Grid s(grid);
  // The u knots come first, then the v knots: 2 by 4 patches need 3 + 5 = 8, with the v knots 0,
  // 0.25, 0.5, 0.75 and 1 starting at index 3.
  const int32_t count = s.patchesU + 1 + s.patchesV + 1;
  const MemHandle knots = MemNewHandle(count * static_cast<int32_t>(sizeof(double)));
  // The old table is still in place here, so a failed allocation leaves the grid unchanged.
  if (knots == 0) {
    PostSurfaceError(kSurfErrMemory);
    return 1;
  }
  auto* k = static_cast<double*>(MemHandleDref(knots));
  double sum = 0.0;
  for (int32_t i = 0; i <= s.patchesU; ++i, sum += 1.0 / s.patchesU) k[i] = sum;
  sum = 0.0;
  for (int32_t j = 0; j <= s.patchesV; ++j, sum += 1.0 / s.patchesV) k[s.patchesU + 1 + j] = sum;
  void* g = MemHandleDref(grid);
  const MemHandle old = RecordGet<uint32_t>(g, kPatchOffKnots);
  if (old != 0) MemHandleRelease(old);
  RecordPut<uint32_t>(g, kPatchOffKnots, knots);
  return 0;
}
