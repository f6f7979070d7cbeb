/*
 * Inserts or removes one patch boundary in a grid of Bezier control points, with the same code for
 * both directions. Load copies the points out and presents them as lines running across the
 * boundary, Insert or Remove builds lines that are one degree longer or shorter, and Store writes
 * them back under the new row or column count. ShiftCreases runs last and renumbers the crease
 * list against the new patch count. Since Insert and Remove work on copies, the grid is first
 * written to in Store, after its size checks.
 */
#include "surfaces/patches/PatchBoundaries.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "surfaces/SurfaceErrors.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceRecords.h"

namespace {

// The grid's points as lines across the direction: along v (direction 1) each line
// is a row, along u (0) a column.
struct Lines {
  // k is the number of doubles per point, and degree is the step in points from one boundary to
  // the next in the chosen direction.
  int32_t rows = 0, columns = 0, k = 3, degree = 1, patches = 0, direction = 1;
  std::vector<double> points;
  int32_t LineCount() const { return direction == 1 ? rows : columns; }
  int32_t LineLength() const { return direction == 1 ? columns : rows; }
  const double* At(int32_t line, int32_t n) const {
    const int32_t r = direction == 1 ? line : n, c = direction == 1 ? n : line;
    return points.data() + (static_cast<size_t>(r) * columns + c) * k;
  }
};

bool Load(MemHandle grid, int32_t direction, Lines* out) {
  if (grid == 0) return false;
  const void* g = MemHandleDref(grid);
  if (g == nullptr) return false;
  out->direction = direction;
  out->rows = RecordGet<int16_t>(g, kPatchOffRows);
  out->columns = RecordGet<int16_t>(g, kPatchOffColumns);
  out->k = RecordGet<int16_t>(g, kPatchOffValues);
  out->degree = RecordGet<int16_t>(g, direction == 1 ? kPatchOffVStep : kPatchOffUStep);
  out->patches = direction == 1 ? PatchCountV(g) : PatchCountU(g);
  // These limits match the fixed level[4][4][4] array in Insert: at most four points per patch
  // line and four values per point.
  if (out->degree < 1 || out->degree > 3 || out->k < 3 || out->k > 4 || out->rows < 1 || out->columns < 1)
    return false;
  const auto* p = reinterpret_cast<const double*>(static_cast<const uint8_t*>(g) + PatchPointOffset(g, 0, 0));
  // The points are copied, so no pointer into the grid's block is held while Store resizes it.
  out->points.assign(p, p + static_cast<size_t>(out->rows) * out->columns * out->k);
  return true;
}

// Writes lines of the new length back into the grid (grown or shrunk to fit).
int32_t Store(MemHandle grid, const Lines& shape, const std::vector<std::vector<double>>& lines, int32_t length) {
  const int32_t rows = shape.direction == 1 ? shape.rows : length;
  const int32_t columns = shape.direction == 1 ? length : shape.columns;
  // The record keeps both counts as int16, so a larger grid is refused before anything is written.
  if (rows > 0x7fff || columns > 0x7fff) {
    PostSurfaceError(kSurfErrMemory);
    return 1;
  }
  const int32_t need = kPatchHeaderSize + rows * columns * shape.k * static_cast<int32_t>(sizeof(double));
  MemHandle h = grid;
  // Only a block that is too small is resized; after a removal the existing block is large enough
  // and is kept.
  if (MemHandleSize(h) < need && MemHandleResize(&h, need) != 0) {
    PostSurfaceError(kSurfErrMemory);
    return 1;
  }
  void* g = MemHandleDref(h);
  RecordPut<int16_t>(g, kPatchOffRows, static_cast<int16_t>(rows));
  RecordPut<int16_t>(g, kPatchOffColumns, static_cast<int16_t>(columns));
  auto* p = reinterpret_cast<double*>(static_cast<uint8_t*>(g) + PatchPointOffset(g, 0, 0));
  for (int32_t line = 0; line < static_cast<int32_t>(lines.size()); ++line)
    for (int32_t n = 0; n < length; ++n) {
      const int32_t r = shape.direction == 1 ? line : n, c = shape.direction == 1 ? n : line;
      // The offset uses the new column count. When columns are added or dropped, points of later
      // rows land at new places, which is why the source has to be a copy and not the grid itself.
      std::memcpy(p + (static_cast<size_t>(r) * columns + c) * shape.k, lines[line].data() + n * shape.k,
                  shape.k * sizeof(double));
    }
  UpdatePatchGridBounds(g);
  return 0;
}

// Crease boundaries of the direction: above `at` shifted by `by`; one equal to
// `drop` taken out, and so is one that is no inner boundary of the `patches` now.
void ShiftCreases(MemHandle grid, int32_t direction, int32_t at, int32_t by, int32_t drop, int32_t patches) {
  void* g = MemHandleDref(grid);
  const MemHandle block = RecordGet<uint32_t>(g, kPatchOffCreaseBlock);
  if (block == 0) return;
  const int32_t nu = RecordGet<uint16_t>(g, kPatchOffUCreases), nv = RecordGet<uint16_t>(g, kPatchOffVCreases);
  auto* list = static_cast<uint16_t*>(MemHandleDref(block));
  const int32_t first = direction == 0 ? 0 : nu, count = direction == 0 ? nu : nv;
  int32_t kept = 0;
  std::vector<uint16_t> mine;
  for (int32_t i = first; i < first + count; ++i) {
    if (list[i] == drop) continue;
    // After patch 2 of 4 is split, boundary 3 becomes 4 while 1 and 2 keep their numbers. After
    // boundary 0 is removed, boundary 1 would become 0, an outer edge, and the next test drops it.
    const int32_t moved = list[i] > at ? list[i] + by : list[i];
    if (moved < 1 || moved >= patches) continue;
    mine.push_back(static_cast<uint16_t>(moved));
    ++kept;
  }
  std::vector<uint16_t> all(list, list + nu + nv);
  // The u creases come first and the v creases follow directly in the same block. Cutting out and
  // refilling one section closes the gap, so v entries move up when u entries are dropped.
  all.erase(all.begin() + first, all.begin() + first + count);
  all.insert(all.begin() + first, mine.begin(), mine.end());
  std::copy(all.begin(), all.end(), list);
  RecordPut<uint16_t>(g, direction == 0 ? kPatchOffUCreases : kPatchOffVCreases, static_cast<uint16_t>(kept));
}

int32_t Insert(MemHandle grid, int32_t direction, int32_t patch, double t) {
  Lines s;
  // The negated comparison also refuses a t that is not a number.
  if (!Load(grid, direction, &s) || patch < 0 || patch >= s.patches || !(t > 0.0 && t < 1.0)) return 1;
  const int32_t d = s.degree, k = s.k, length = s.LineLength() + d;
  std::vector<std::vector<double>> lines(s.LineCount());
  for (int32_t line = 0; line < s.LineCount(); ++line) {
    std::vector<double>& out = lines[line];
    out.reserve(static_cast<size_t>(length) * k);
    for (int32_t n = 0; n < patch * d; ++n) out.insert(out.end(), s.At(line, n), s.At(line, n) + k);
    // de Casteljau on the patch's d + 1 points: the left part is the first entry of
    // every level, the right part the last entry of every level from the apex down.
    double level[4][4][4];
    for (int32_t i = 0; i <= d; ++i) std::memcpy(level[0][i], s.At(line, patch * d + i), k * sizeof(double));
    for (int32_t l = 1; l <= d; ++l)
      for (int32_t i = 0; i + l <= d; ++i)
        for (int32_t v = 0; v < k; ++v) level[l][i][v] = level[l - 1][i][v] + t * (level[l - 1][i + 1][v] - level[l - 1][i][v]);
    for (int32_t l = 0; l <= d; ++l) out.insert(out.end(), level[l][0], level[l][0] + k);
    // The apex is already in the left part, so the right part starts one level below it. For
    // degree 3, four points become 4 + 3 = 7, which is the d extra points that length allows for.
    for (int32_t l = d - 1; l >= 0; --l) out.insert(out.end(), level[l][d - l], level[l][d - l] + k);
    for (int32_t n = (patch + 1) * d + 1; n < s.LineLength(); ++n) out.insert(out.end(), s.At(line, n), s.At(line, n) + k);
  }
  if (Store(grid, s, lines, length) != 0) return 1;
  // No crease is dropped here (-1 matches no entry). The new boundary is patch + 1, so boundaries
  // numbered above patch move up by one.
  ShiftCreases(grid, direction, patch, 1, -1, s.patches + 1);
  return 0;
}

int32_t Remove(MemHandle grid, int32_t direction, int32_t b) {
  Lines s;
  if (!Load(grid, direction, &s) || s.patches < 2 || b < 0 || b > s.patches) return 1;
  const int32_t d = s.degree, k = s.k, length = s.LineLength() - d;
  // The dropped points: the first patch column, the last, or the d points around an
  // inner boundary.
  const int32_t from = b == 0 ? 0 : (b == s.patches ? s.LineLength() - d : b * d - 1);
  std::vector<std::vector<double>> lines(s.LineCount());
  for (int32_t line = 0; line < s.LineCount(); ++line)
    for (int32_t n = 0; n < s.LineLength(); ++n)
      if (n < from || n >= from + d) lines[line].insert(lines[line].end(), s.At(line, n), s.At(line, n) + k);
  if (Store(grid, s, lines, length) != 0) return 1;
  // The crease on b itself goes with it, and those above b move down by one.
  ShiftCreases(grid, direction, b, -1, b, s.patches - 1);
  return 0;
}

}  // namespace

int32_t InsertPatchBoundaryV(MemHandle grid, int32_t patch, double t) { return Insert(grid, 1, patch, t); }
int32_t InsertPatchBoundaryU(MemHandle grid, int32_t patch, double t) { return Insert(grid, 0, patch, t); }
int32_t RemovePatchBoundaryV(MemHandle grid, int32_t boundary) { return Remove(grid, 1, boundary); }
int32_t RemovePatchBoundaryU(MemHandle grid, int32_t boundary) { return Remove(grid, 0, boundary); }
