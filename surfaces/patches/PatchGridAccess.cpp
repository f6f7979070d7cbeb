/*
 * Finds control points inside a locked grid record and copies them out as a patch, a patch edge or
 * a grid boundary. The patch and edge copies start from PatchPointAddress, which applies the
 * grid's addressing mode, and write nothing when it fails. GetGridBoundary works on plain rows and
 * columns and ignores that mode. Output buffers belong to the caller and must be large enough.
 */
#include "surfaces/patches/PatchGridAccess.h"

#include <cstring>

#include "surfaces/SurfaceErrors.h"
#include "surfaces/SurfaceRecords.h"

namespace {

struct GridShape {
  int32_t uStep, vStep, rows, columns, values;
};

GridShape ShapeOf(const void* g) {
  return {RecordGet<int16_t>(g, kPatchOffUStep), RecordGet<int16_t>(g, kPatchOffVStep),
          RecordGet<int16_t>(g, kPatchOffRows), RecordGet<int16_t>(g, kPatchOffColumns),
          RecordGet<int16_t>(g, kPatchOffValues)};
}

double* PointAt(void* g, int32_t row, int32_t column) {
  return reinterpret_cast<double*>(static_cast<uint8_t*>(g) + PatchPointOffset(g, row, column));
}

}  // namespace

double* PatchPointAddress(void* grid, int32_t a, int32_t b) {
  const GridShape s = ShapeOf(grid);
  // With steps of 3, (1, 2) in mode 1 and (6, 9) in mode 2 name the same patch, starting at row 3,
  // column 6. Only the grid's start is checked, so callers must keep within its end.
  switch (RecordGet<uint8_t>(grid, kPatchOffAddressing)) {
    case 1:
      return PointAt(grid, a * s.uStep, b * s.vStep);
    case 2:
      if (a < s.uStep || b < s.vStep) {
        PostSurfaceError(kSurfErrCornerTooNear);
        return nullptr;
      }
      return PointAt(grid, a - s.uStep, b - s.vStep);
    default:
      PostSurfaceError(kSurfErrAddressing);
      return nullptr;
  }
}

void GetPatchPoints(void* grid, int32_t a, int32_t b, int32_t coordinate, double* out) {
  const double* first = PatchPointAddress(grid, a, b);
  if (first == nullptr) return;
  const GridShape s = ShapeOf(grid);
  for (int32_t i = 0; i <= s.uStep; ++i) {
    const double* row = first + static_cast<int64_t>(i) * s.columns * s.values;
    if (coordinate < 0) {
      // A row's points lie side by side in the grid: one copy.
      const int32_t count = (s.vStep + 1) * s.values;
      std::memcpy(out, row, sizeof(double) * count);
      out += count;
      continue;
    }
    for (int32_t j = 0; j <= s.vStep; ++j) *out++ = row[static_cast<int64_t>(j) * s.values + coordinate];
  }
}

void GetPatchEdge(void* grid, int32_t a, int32_t b, int32_t alongU, int32_t far, double* out) {
  const GridShape s = ShapeOf(grid);
  const int32_t f = far != 0 ? 1 : 0;
  // In mode 1 the far edge is the near edge of the next patch, since neighbours share it: with
  // step 3, patch 1 ends at column 6, where patch 2 begins.
  const double* first = alongU != 0 ? PatchPointAddress(grid, a, b + f) : PatchPointAddress(grid, a + f, b);
  if (first == nullptr) return;
  const int32_t count = alongU != 0 ? s.uStep + 1 : s.vStep + 1;
  // Counted in doubles: along u each step passes a whole row, 28 for 7 columns of 4 values.
  const int64_t stride = alongU != 0 ? int64_t{s.columns} * s.values : s.values;
  for (int32_t i = 0; i < count; ++i, out += s.values) std::memcpy(out, first + i * stride, sizeof(double) * s.values);
}

void GetGridBoundary(void* grid, int32_t column, int32_t last, int32_t reverse, double* out) {
  const GridShape s = ShapeOf(grid);
  const int32_t count = column != 0 ? s.rows : s.columns;
  for (int32_t i = 0; i < count; ++i, out += s.values) {
    // Backwards, a count of 7 starts at index 6 and ends at 0.
    const int32_t k = reverse != 0 ? count - 1 - i : i;
    const double* p = column != 0 ? PointAt(grid, k, last != 0 ? s.columns - 1 : 0)
                                   : PointAt(grid, last != 0 ? s.rows - 1 : 0, k);
    std::memcpy(out, p, sizeof(double) * s.values);
  }
}
