/*
 * Works directly on raw surface records: patch grids of control points with creases and knots,
 * grid meshes of rows by columns, and polygon meshes with a face list. The functions read counts
 * from the record header, find the arrays from them, and either change the block in place or build
 * a new one, with handle 0 meaning failure. GridMeshToPolyMesh turns a grid into polygons,
 * AppendPolyMesh joins two polygon meshes, and JoinSurfaceMeshes uses both to make one mesh of a
 * whole surface. The last functions move a surface's part curves out to the model root and back,
 * keeping their matrices through the surface's handedOut list.
 */
#include "surfaces/SurfaceRecordOps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "curves/CPolyline.h"
#include "model/document/ModelNotes.h"
#include "model/document/ModelServices.h"
#include "model/services/RenderServices.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Vect.h"
#include "surfaces/patches/BezierPatch.h"
#include "surfaces/patches/CPatchSurf.h"
#include "surfaces/facets/CapTriangulation.h"
#include "surfaces/SurfaceErrors.h"
#include "surfaces/SurfaceRecords.h"

namespace {

// A box is six doubles, the minimum x y z and then the maximum x y z. The pointer leads into the
// record and holds only as long as the block stays where it is.
double* Bounds(void* record, int32_t offset) {
  return reinterpret_cast<double*>(static_cast<uint8_t*>(record) + offset);
}

int64_t GridVertices(const void* mesh) {
  // Widened before multiplying: 50000 rows of 50000 columns make 2.5 thousand million vertices,
  // more than 32 bits hold.
  return int64_t{RecordGet<int32_t>(mesh, kMeshOffRows)} * RecordGet<int32_t>(mesh, kMeshOffColumns);
}

double* ControlPoints(void* grid) {
  return reinterpret_cast<double*>(static_cast<uint8_t*>(grid) + kPatchHeaderSize);
}

int32_t ControlCount(const void* grid) {
  return RecordGet<int16_t>(grid, kPatchOffRows) * RecordGet<int16_t>(grid, kPatchOffColumns);
}

// Bytes the arrays of a polygon mesh of these flags and counts need.
int64_t PolyBytes(int32_t flags, int64_t n, int64_t m) {
  // Vertex values are doubles of 8 bytes and face entries are 4 bytes. The counts come in as 64
  // bits, so the sum can be compared with a limit before anything is narrowed.
  return kMeshHeaderSize + n * GridMeshValuesPerVertex(flags) * 8 + m * 4;
}

MemHandle NewPolyRecord(int32_t flags, int64_t n, int64_t m) {
  // The counts must fit 32 bits before the casts, and the whole record must stay just under 2 GiB.
  // A record over the limit ends like a failed allocation, with handle 0 and the memory error
  // posted, so callers need only test for 0.
  const MemHandle h =
      (n <= 0x7fffffff && m <= 0x7fffffff && PolyBytes(flags, n, m) <= 0x7fff0000)
          ? NewPolyMesh(flags, static_cast<int32_t>(n), static_cast<int32_t>(m))
          : 0;
  if (h == 0) PostSurfaceError(kSurfErrMemory);
  return h;
}

// The crease entries of one direction, copied out.
std::vector<uint16_t> Creases(const void* grid, int32_t direction) {
  const MemHandle block = RecordGet<uint32_t>(grid, kPatchOffCreaseBlock);
  const int32_t uCount = RecordGet<uint16_t>(grid, kPatchOffUCreases),
                vCount = RecordGet<uint16_t>(grid, kPatchOffVCreases);
  if (block == 0) return {};
  // One block holds both directions, the u entries first and the v entries right behind them.
  // Callers get a copy, so they can add creases to another grid while walking the list.
  const auto* list = static_cast<const uint16_t*>(MemHandleDref(block));
  return direction == 0 ? std::vector<uint16_t>(list, list + uCount)
                        : std::vector<uint16_t>(list + uCount, list + uCount + vCount);
}

}  // namespace

void TransformPatchGrid(void* grid, const double matrix[16]) {
  const int32_t k = RecordGet<int16_t>(grid, kPatchOffValues);
  double* p = ControlPoints(grid);
  const int32_t count = ControlCount(grid);
  for (int32_t i = 0; i < count; ++i, p += k) {
    // A weighted point is homogeneous: the whole matrix moves it, weight included.
    if (k == 4)
      VectXform(4, p, matrix, p);
    else
      VectXform(3, p, matrix, p);
  }
}

// Points and normals are moved in place. Either array may be absent, which is why each loop tests
// its pointer.
void TransformGridMesh(void* mesh, const double matrix[16]) {
  double *points = nullptr, *normals = nullptr;
  GetGridMeshArrays(mesh, &points, &normals, nullptr, nullptr);
  const int64_t n = GridVertices(mesh);
  for (int64_t i = 0; points != nullptr && i < n; ++i) VectXform(3, points + i * 3, matrix, points + i * 3);
  for (int64_t i = 0; normals != nullptr && i < n; ++i) VectXformVect(3, normals + i * 3, matrix, normals + i * 3);
  double* b = Bounds(mesh, kMeshOffBounds);
  VectXform(3, b, matrix, b);
  VectXform(3, b + 3, matrix, b + 3);
}

void TransformPolyMesh(void* mesh, const double matrix[16]) {
  double *points = nullptr, *normals = nullptr;
  GetMeshArrays(mesh, &points, &normals, nullptr, nullptr, nullptr);
  // In a polygon mesh the rows field holds the number of vertices and the columns field the length
  // of the face list, unlike a grid mesh, where their product is the vertex count.
  const int32_t n = RecordGet<int32_t>(mesh, kMeshOffRows);
  for (int32_t i = 0; points != nullptr && i < n; ++i) VectXform(3, points + i * 3, matrix, points + i * 3);
  for (int32_t i = 0; normals != nullptr && i < n; ++i) VectXformVect(3, normals + i * 3, matrix, normals + i * 3);
  // The box is taken anew from the moved points, because a turned box would no longer lie along
  // the axes.
  if (points != nullptr && n > 0) PointsBounds(points, n, Bounds(mesh, kMeshOffBounds));
}

void ReverseGridMeshRows(void* mesh) {
  double *points = nullptr, *normals = nullptr;
  GetGridMeshArrays(mesh, &points, &normals, nullptr, nullptr);
  const int32_t rows = RecordGet<int32_t>(mesh, kMeshOffRows), columns = RecordGet<int32_t>(mesh, kMeshOffColumns);
  for (double* array : {points, normals}) {
    if (array == nullptr) continue;
    // Mirrors each row in place by swapping from both ends to the middle: of 5 columns, 0 changes
    // with 4 and 1 with 3, and column 2 stays. Points and normals get the same swaps, so they
    // still belong together.
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t j = 0; j < columns / 2; ++j)
        std::swap_ranges(array + (int64_t{r} * columns + j) * 3, array + (int64_t{r} * columns + j) * 3 + 3,
                         array + (int64_t{r} * columns + columns - 1 - j) * 3);
  }
}

void ReversePatchGridColumns(void* grid) {
  const int32_t rows = RecordGet<int16_t>(grid, kPatchOffRows), columns = RecordGet<int16_t>(grid, kPatchOffColumns);
  const int32_t k = RecordGet<int16_t>(grid, kPatchOffValues);
  double* p = ControlPoints(grid);
  // A point is moved as a block of k values, so a weight travels with its point.
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t j = 0; j < columns / 2; ++j)
      std::swap_ranges(p + (int64_t{r} * columns + j) * k, p + (int64_t{r} * columns + j) * k + k,
                       p + (int64_t{r} * columns + columns - 1 - j) * k);
  const MemHandle block = RecordGet<uint32_t>(grid, kPatchOffCreaseBlock);
  if (block == 0) return;
  const int32_t uCount = RecordGet<uint16_t>(grid, kPatchOffUCreases),
                vCount = RecordGet<uint16_t>(grid, kPatchOffVCreases);
  auto* v = static_cast<uint16_t*>(MemHandleDref(block)) + uCount;
  const int32_t patches = PatchCountV(grid);
  // A crease index counts patch borders from the start of v, so mirroring turns it into its
  // distance from the far end. That also turns the order round, hence the reversal after it: with
  // 4 patches, creases 1 and 2 become 3 and 2, then 2 and 3.
  for (int32_t i = 0; i < vCount; ++i) v[i] = static_cast<uint16_t>(patches - v[i]);
  std::reverse(v, v + vCount);
}

void ReverseFaceContours(void* mesh) {
  int32_t* faces = nullptr;
  GetMeshArrays(mesh, nullptr, nullptr, nullptr, &faces, nullptr);
  const int32_t m = RecordGet<int32_t>(mesh, kMeshOffColumns);
  int32_t p = 0;
  while (p < m) {
    // Negative entries are codes and stay in place. A run of fewer than three vertex indices is
    // passed over one entry at a time, since it has no direction to turn.
    if (faces[p] < 0 || p + 2 >= m || faces[p + 1] < 0 || faces[p + 2] < 0) {
      ++p;
      continue;
    }
    int32_t r = p + 1;
    while (r + 1 < m && faces[r + 1] >= 0) ++r;
    // The first index stays and the rest is reversed, so the contour starts at the same vertex but
    // runs the other way: 4 5 6 7 becomes 4 7 6 5.
    std::reverse(faces + p + 1, faces + r + 1);
    p = r + 1;
  }
}

void PointsBounds(const double* points, int64_t count, double bounds[6]) {
  // Without points the caller's box keeps its old values.
  if (count <= 0) return;
  for (int32_t i = 0; i < 3; ++i) bounds[i] = bounds[i + 3] = points[i];
  for (int64_t j = 1; j < count; ++j)
    for (int32_t i = 0; i < 3; ++i) {
      const double v = points[j * 3 + i];
      // Both corners start at the first point, so the minimum is never above the maximum, and a
      // value can pass only one of them at a time.
      if (v < bounds[i])
        bounds[i] = v;
      else if (v > bounds[i + 3])
        bounds[i + 3] = v;
    }
}

void UpdateMeshBounds(void* mesh) {
  double* points = nullptr;
  GetMeshArrays(mesh, &points, nullptr, nullptr, nullptr, nullptr);
  if (points != nullptr) PointsBounds(points, RecordGet<int32_t>(mesh, kMeshOffRows), Bounds(mesh, kMeshOffBounds));
}

void UpdateGridMeshBounds(void* mesh) {
  double* points = nullptr;
  GetGridMeshArrays(mesh, &points, nullptr, nullptr, nullptr);
  if (points != nullptr) PointsBounds(points, GridVertices(mesh), Bounds(mesh, kMeshOffBounds));
}

void UpdatePatchGridBounds(void* grid) {
  const int32_t k = RecordGet<int16_t>(grid, kPatchOffValues), count = ControlCount(grid);
  if (count <= 0) return;
  // Control points lie k values apart while PointsBounds wants three, so the first three of each
  // are packed into a list before measuring. The result is the box of the control points, not of
  // the surface itself.
  std::vector<double> points(static_cast<size_t>(count) * 3);
  const double* p = ControlPoints(grid);
  for (int32_t i = 0; i < count; ++i) std::memcpy(&points[i * 3], p + int64_t{i} * k, 3 * sizeof(double));
  PointsBounds(points.data(), count, Bounds(grid, kPatchOffBounds));
}

MemHandle CloneGridMesh(const void* mesh) {
  // The copy is made without texture coordinates. The allocation, the flags field and the byte
  // count below all use these reduced flags and must agree.
  const int32_t flags = RecordGet<int32_t>(mesh, kMeshOffFlags) & ~kMeshTexCoords;
  const MemHandle h = NewGridMesh(flags, RecordGet<int32_t>(mesh, kMeshOffOptions),
                                  RecordGet<int32_t>(mesh, kMeshOffRows), RecordGet<int32_t>(mesh, kMeshOffColumns));
  if (h == 0) return 0;
  void* to = MemHandleDref(h);
  std::memcpy(to, mesh, kMeshHeaderSize);
  // The header copy has just brought the source's flags along, so the reduced ones are written
  // again.
  RecordPut<int32_t>(to, kMeshOffFlags, flags);
  std::memcpy(static_cast<uint8_t*>(to) + kMeshHeaderSize, static_cast<const uint8_t*>(mesh) + kMeshHeaderSize,
              static_cast<size_t>(GridVertices(mesh) * GridMeshValuesPerVertex(flags) * 8));
  return h;
}

// Makes a deep copy: the points and header are copied as bytes, and the knots and tessellation
// lists get blocks of their own. The trim cache is not copied and starts empty.
MemHandle ClonePatchGrid(const void* grid) {
  const int32_t k = RecordGet<int16_t>(grid, kPatchOffValues);
  const MemHandle h = NewPatchGrid(RecordGet<int16_t>(grid, kPatchOffUStep), RecordGet<int16_t>(grid, kPatchOffVStep),
                                   RecordGet<int16_t>(grid, kPatchOffRows), RecordGet<int16_t>(grid, kPatchOffColumns),
                                   RecordGet<int32_t>(grid, kPatchOffRational));
  if (h == 0) return 0;
  void* to = MemHandleDref(h);
  std::memcpy(to, grid, kPatchHeaderSize);
  std::memcpy(ControlPoints(to), static_cast<const uint8_t*>(grid) + kPatchHeaderSize,
              static_cast<size_t>(ControlCount(grid)) * k * 8);
  // The copied header still names the blocks of the source. Counts and handles are cleared before
  // anything else can fail, because FreePatchGrid on the copy would otherwise release what the
  // source owns.
  RecordPut<uint16_t>(to, kPatchOffUCreases, 0);
  RecordPut<uint16_t>(to, kPatchOffVCreases, 0);
  RecordPut<uint16_t>(to, kPatchOffCreaseCapacity, 0);
  for (int32_t off : {kPatchOffCreaseBlock, kPatchOffTessLists, kPatchOffTrimCache, kPatchOffKnots})
    RecordPut<uint32_t>(to, off, 0);
  bool ok = true;
  for (int32_t off : {kPatchOffKnots, kPatchOffTessLists}) {
    const MemHandle source = RecordGet<uint32_t>(grid, off);
    if (source == 0) continue;
    const MemHandle copy = MemHandleClone(source);
    ok = ok && copy != 0;
    RecordPut<uint32_t>(MemHandleDref(h), off, copy);
  }
  // The creases are added one by one, which builds the copy's own block and counts from nothing.
  for (int32_t direction = 0; direction < 2 && ok; ++direction)
    for (uint16_t index : Creases(grid, direction)) AddPatchCrease(h, direction, index);
  // The results of AddPatchCrease are not looked at here, so a pending error is what tells of a
  // failed crease. An error already pending before the call makes the clone fail as well.
  if (!ok || ErrAnyPending()) {
    FreePatchGrid(h);
    PostSurfaceError(kSurfErrMemory);
    return 0;
  }
  return h;
}

// Releases the blocks the grid owns before the grid itself, as their handles stand in its header.
// Locks still held on any of them are undone first. It answers 0 in every case.
MemHandle FreePatchGrid(MemHandle grid) {
  if (grid == 0 || !MemHandleValid(grid)) return 0;
  const void* g = MemHandleDref(grid);
  for (int32_t off : {kPatchOffCreaseBlock, kPatchOffTessLists, kPatchOffTrimCache, kPatchOffKnots}) {
    const MemHandle owned = RecordGet<uint32_t>(g, off);
    if (owned == 0 || !MemHandleValid(owned)) continue;
    while (MemLocked(owned) > 0) MemHandleUnlock(owned);
    MemHandleRelease(owned);
  }
  while (MemLocked(grid) > 0) MemHandleUnlock(grid);
  MemHandleRelease(grid);
  return 0;
}

// Frees the grid with everything it owns and clears the field, so releasing it a second time does
// nothing.
void ReleaseGridField(MemHandle* grid) {
  if (*grid != 0) FreePatchGrid(*grid);
  *grid = 0;
}

void ReleaseMeshField(MemHandle* mesh) {
  if (*mesh != 0 && MemHandleValid(*mesh)) MemHandleRelease(*mesh);
  *mesh = 0;
}

// Exchanges u and v by building a second grid and swapping it in at the end. When the new grid
// cannot be made the answer is 0 and *handle still names the old one; after 1 the old handle is
// gone, so no copy of it may be used.
int32_t TransposePatchGrid(MemHandle* handle) {
  if (handle == nullptr || *handle == 0) return 0;
  const void* src = MemHandleDref(*handle);
  const int32_t rows = RecordGet<int16_t>(src, kPatchOffRows), columns = RecordGet<int16_t>(src, kPatchOffColumns);
  const int32_t k = RecordGet<int16_t>(src, kPatchOffValues);
  const int32_t patchesU = PatchCountU(src), patchesV = PatchCountV(src);
  const MemHandle h = NewPatchGrid(RecordGet<int16_t>(src, kPatchOffVStep), RecordGet<int16_t>(src, kPatchOffUStep),
                                   columns, rows, RecordGet<int32_t>(src, kPatchOffRational));
  if (h == 0) return 0;
  src = MemHandleDref(*handle);
  void* to = MemHandleDref(h);
  RecordPut<uint8_t>(to, kPatchOffAddressing, RecordGet<uint8_t>(src, kPatchOffAddressing));
  RecordPut<int16_t>(to, kPatchOffValues, static_cast<int16_t>(k));
  // The points only change places in the list, so the box of six doubles stays true.
  std::memcpy(Bounds(to, kPatchOffBounds), static_cast<const uint8_t*>(src) + kPatchOffBounds, 48);
  const auto* from = reinterpret_cast<const double*>(static_cast<const uint8_t*>(src) + kPatchHeaderSize);
  double* out = ControlPoints(to);
  // Point (i, j) goes to (j, i), and a row of the new grid is as long as the old one had rows:
  // with 2 rows of 3 columns, point (0, 2) moves from index 2 to index 4.
  for (int32_t i = 0; i < rows; ++i)
    for (int32_t j = 0; j < columns; ++j)
      std::memcpy(out + (int64_t{j} * rows + i) * k, from + (int64_t{i} * columns + j) * k, k * sizeof(double));
  for (int32_t direction = 0; direction < 2; ++direction)
    for (uint16_t index : Creases(src, direction)) AddPatchCrease(h, 1 - direction, index);
  if (const MemHandle knots = RecordGet<uint32_t>(src, kPatchOffKnots); knots != 0) {
    const MemHandle copy = MemNewHandle((patchesU + patchesV + 2) * 8);
    if (copy != 0 && MemHandleSize(knots) >= (patchesU + patchesV + 2) * 8) {
      const auto* kn = static_cast<const double*>(MemHandleDref(knots));
      auto* kc = static_cast<double*>(MemHandleDref(copy));
      // The block holds one knot more than patches for u, then the same for v, and the two runs
      // change places. For 2 by 3 patches that is 7 knots: the source has u at 0 to 2 and v at 3
      // to 6, the copy has v at 0 to 3 and u at 4 to 6.
      std::memcpy(kc, kn + patchesU + 1, (patchesV + 1) * sizeof(double));
      std::memcpy(kc + patchesV + 1, kn, (patchesU + 1) * sizeof(double));
      RecordPut<uint32_t>(MemHandleDref(h), kPatchOffKnots, copy);
    } else if (copy != 0) {
      MemHandleRelease(copy);
    }
  }
  FreePatchGrid(*handle);
  *handle = h;
  return 1;
}

MemHandle GridMeshToPolyMesh(MemHandle grid) {
  const void* g = MemHandleDref(grid);
  if (g == nullptr) return 0;
  const int32_t rows = RecordGet<int32_t>(g, kMeshOffRows), columns = RecordGet<int32_t>(g, kMeshOffColumns);
  const int32_t gridFlags = RecordGet<int32_t>(g, kMeshOffFlags);
  const int32_t options = RecordGet<int32_t>(g, kMeshOffOptions);
  const int32_t flags = kMeshPoints | (gridFlags & (kMeshNormals | kMeshParams));
  const int64_t n = int64_t{rows} * columns;
  // A grid of one row or one column has no cells, and its face list is just the end code.
  // Otherwise each cell takes six entries: 3 rows of 4 columns give 6 cells and 37 entries with
  // the end code.
  const int64_t cells = rows > 1 && columns > 1 ? int64_t{rows - 1} * (columns - 1) : 0;
  const MemHandle h = NewPolyRecord(flags, n, 6 * cells + 1);
  if (h == 0) return 0;
  // The grid is dereferenced again after the allocation, so no pointer from before it is relied
  // on.
  g = MemHandleDref(grid);
  void* m = MemHandleDref(h);
  std::memcpy(Bounds(m, kMeshOffBounds), static_cast<const uint8_t*>(g) + kMeshOffBounds, 48);
  double *gp = nullptr, *gn = nullptr, *guv = nullptr, *mp = nullptr, *mn = nullptr, *muv = nullptr;
  int32_t* faces = nullptr;
  GetGridMeshArrays(const_cast<void*>(g), &gp, &gn, &guv, nullptr);
  GetMeshArrays(m, &mp, &mn, &muv, &faces, nullptr);
  if (gp != nullptr) std::memcpy(mp, gp, static_cast<size_t>(n) * 24);
  if (mn != nullptr) std::memcpy(mn, gn, static_cast<size_t>(n) * 24);
  if (muv != nullptr) std::memcpy(muv, guv, static_cast<size_t>(n) * 16);
  int64_t at = 0;
  for (int32_t r = 0; r + 1 < rows; ++r)
    for (int32_t c = 0; c + 1 < columns; ++c) {
      const int32_t h0 = r * columns + c;
      // The last column repeating the first: the row's last face closes on its start.
      const bool wrap = (options & 0x10) != 0 && c == columns - 2;
      // One four-sided face: the start code, the corners round the cell, and the end code. On a
      // wrapped grid of 4 columns the last cell of row 1 has h0 = 6 and takes the corners 6, 4, 8
      // and 10, so no face uses the vertices of the repeated last column.
      const int32_t entries[6] = {-1, h0, wrap ? r * columns : h0 + 1, wrap ? r * columns + columns : h0 + columns + 1,
                                  h0 + columns, -2};
      std::memcpy(faces + at, entries, sizeof entries);
      at += 6;
    }
  faces[at] = kFaceListEnd;
  if (gp == nullptr) RecordPut<int32_t>(m, kMeshOffFlags, flags);
  // The end caps the grid asks for close the mesh.
  MemHandle mesh = h;
  // Either bit makes both ends be tried, and an end for which no cap comes back is passed over.
  // AppendPolyMesh puts a new handle into mesh and leaves the cap to be released here, which is
  // why mesh is answered and not h.
  if ((options & (1 | 2)) != 0 && gp != nullptr) {
    for (int32_t end = 0; end < 2; ++end) {
      MemHandle cap = TriangulateMeshCap(MemHandleDref(grid), end);
      if (cap == 0) continue;
      AppendPolyMesh(&mesh, &cap);
      MemHandleRelease(cap);
    }
  }
  return mesh;
}


bool AddPolyMeshNormals(MemHandle* mesh) {
  MeshAddNormals(mesh);
  // Success is read from the mesh's own flags, because the call before gives no result that is
  // looked at. The handle is passed by address, so callers must go on with the value found in
  // *mesh.
  if ((RecordGet<int32_t>(MemHandleDref(*mesh), kMeshOffFlags) & kMeshNormals) != 0) return true;
  PostSurfaceError(kSurfErrMemory);
  return false;
}

// Replaces *a by a new mesh holding A and then B, and leaves B for the caller to release. The
// layout follows A. Nothing is answered: when a mesh has no points or memory runs out, *a simply
// stays the same handle.
void AppendPolyMesh(MemHandle* a, MemHandle* b) {
  if (a == nullptr || b == nullptr || *a == 0 || *b == 0) return;
  const int32_t flagsA = RecordGet<int32_t>(MemHandleDref(*a), kMeshOffFlags);
  const int32_t flagsB0 = RecordGet<int32_t>(MemHandleDref(*b), kMeshOffFlags);
  if ((flagsA & kMeshPoints) == 0 || (flagsB0 & kMeshPoints) == 0) return;
  // If A has normals B must bring some too, so they are added to B itself and stay there. Normals
  // that only B has are left behind.
  if ((flagsA & kMeshNormals) != 0 && (flagsB0 & kMeshNormals) == 0 && !AddPolyMeshNormals(b)) return;
  const void* ma = MemHandleDref(*a);
  const void* mb = MemHandleDref(*b);
  const int32_t nA = RecordGet<int32_t>(ma, kMeshOffRows), mA = RecordGet<int32_t>(ma, kMeshOffColumns);
  const int32_t nB = RecordGet<int32_t>(mb, kMeshOffRows), mB = RecordGet<int32_t>(mb, kMeshOffColumns);
  const int32_t flags = flagsA & ~kMeshTexCoords;
  double *pa = nullptr, *na = nullptr, *uva = nullptr, *pb = nullptr, *nb = nullptr, *uvb = nullptr;
  int32_t *fa = nullptr, *fb = nullptr;
  GetMeshArrays(const_cast<void*>(ma), &pa, &na, &uva, &fa, nullptr);
  GetMeshArrays(const_cast<void*>(mb), &pb, &nb, &uvb, &fb, nullptr);
  // B without surface parameters joins with the ones its bounds would give it.
  std::vector<double> spread;
  if ((flags & kMeshParams) != 0 && uvb == nullptr) {
    double bounds[6];
    std::memcpy(bounds, static_cast<const uint8_t*>(mb) + kMeshOffBounds, sizeof bounds);
    // A flat box would divide by zero, so its width counts as 1. In a box from x 2 to x 6, a point
    // at x 5 gets the u value 0.75.
    const double w = bounds[3] - bounds[0] != 0 ? bounds[3] - bounds[0] : 1.0;
    const double h = bounds[4] - bounds[1] != 0 ? bounds[4] - bounds[1] : 1.0;
    spread.resize(static_cast<size_t>(nB) * 2);
    for (int32_t i = 0; i < nB; ++i) {
      spread[i * 2] = (pb[i * 3] - bounds[0]) / w;
      spread[i * 2 + 1] = (pb[i * 3 + 1] - bounds[1]) / h;
    }
    uvb = spread.data();
  }
  // The end code of A's list has to go, or a reader would stop before B's faces. Lists of 37 and 8
  // entries join into 44.
  const int32_t dropEnd = (mA > 0 && fa[mA - 1] == kFaceListEnd) ? 1 : 0;
  const MemHandle joined = NewPolyRecord(flags, int64_t{nA} + nB, int64_t{mA} + mB - dropEnd);
  if (joined == 0) return;
  ma = MemHandleDref(*a);
  mb = MemHandleDref(*b);
  GetMeshArrays(const_cast<void*>(ma), &pa, &na, &uva, &fa, nullptr);
  GetMeshArrays(const_cast<void*>(mb), &pb, &nb, &uvb, &fb, nullptr);
  // Fetching the arrays again has overwritten uvb, so the made-up parameters are put back.
  if (!spread.empty()) uvb = spread.data();
  void* mj = MemHandleDref(joined);
  double *pj = nullptr, *nj = nullptr, *uvj = nullptr;
  int32_t* fj = nullptr;
  GetMeshArrays(mj, &pj, &nj, &uvj, &fj, nullptr);
  std::memcpy(pj, pa, size_t(nA) * 24);
  std::memcpy(pj + int64_t{nA} * 3, pb, size_t(nB) * 24);
  if (nj != nullptr) {
    std::memcpy(nj, na, size_t(nA) * 24);
    std::memcpy(nj + int64_t{nA} * 3, nb, size_t(nB) * 24);
  }
  if (uvj != nullptr) {
    std::memcpy(uvj, uva, size_t(nA) * 16);
    std::memcpy(uvj + int64_t{nA} * 2, uvb, size_t(nB) * 16);
  }
  std::memcpy(fj, fa, size_t(mA - dropEnd) * 4);
  // B's vertices now stand behind A's, so its indices are raised by nA: with 100 vertices in A,
  // index 3 becomes 103. Negative entries are codes and go over unchanged.
  for (int32_t i = 0; i < mB; ++i) fj[mA - dropEnd + i] = fb[i] >= 0 ? fb[i] + nA : fb[i];
  UpdateMeshBounds(mj);
  // The old mesh is let go only now that the joined one is complete.
  MemHandleRelease(*a);
  *a = joined;
}

namespace {

// *a followed by b (b kept); false when memory ran out (13/32 pending, *a as it was).
bool AppendKept(MemHandle* a, MemHandle b) {
  if (b == 0) return true;
  const MemHandle before = *a;
  MemHandle piece = b;
  AppendPolyMesh(a, &piece);
  // AppendPolyMesh reports nothing, so the handle is compared. The new mesh is allocated while the
  // old one still exists, so an unchanged value means that nothing was joined.
  if (*a != before) return true;
  // Nothing appended: only a mesh without points is left out without a failure.
  const void* ma = MemHandleDref(*a);
  const void* mb = MemHandleDref(b);
  return ma == nullptr || mb == nullptr || (RecordGet<int32_t>(ma, kMeshOffFlags) & kMeshPoints) == 0 ||
         (RecordGet<int32_t>(mb, kMeshOffFlags) & kMeshPoints) == 0;
}

}  // namespace

MemHandle JoinSurfaceMeshes(const SurfaceMeshes& surface) {
  MemHandle result = 0;
  // A surface joined without one of its parts would be lost geometry: all or none.
  auto fail = [&result]() {
    if (result != 0) MemHandleRelease(result);
    return MemHandle{0};
  };
  for (int32_t k = 0; surface.parts != nullptr && k < surface.partCount; ++k) {
    const SurfacePartMeshes& part = surface.parts[k];
    // A part's trimmed mesh is taken before its facet mesh, which still covers the untrimmed grid.
    // It is cloned when it comes first, because result is later replaced and released while the
    // part keeps its own mesh.
    if (part.trimmedMesh != 0) {
      if (result == 0) {
        result = MemHandleClone(part.trimmedMesh);
        if (result == 0) {
          PostSurfaceError(kSurfErrMemory);
          return 0;
        }
      } else if (!AppendKept(&result, part.trimmedMesh)) {
        return fail();
      }
    } else if (part.facetMesh != 0) {
      const MemHandle converted = GridMeshToPolyMesh(part.facetMesh);
      if (converted == 0) return fail();
      if (result == 0) {
        // The first converted mesh becomes the result itself, so it must not be released here;
        // later ones are joined and then released.
        result = converted;
        continue;
      }
      const bool joined = AppendKept(&result, converted);
      MemHandleRelease(converted);
      if (!joined) return fail();
    }
  }
  // Caps alone make no mesh: without any part mesh the answer is 0.
  if (result == 0) return 0;
  if (!AppendKept(&result, surface.startCap) || !AppendKept(&result, surface.endCap)) return fail();
  return result;
}

MemHandle PolyMeshFromPolygon(const double* points, int32_t count) {
  if (points == nullptr || count < 2) return 0;
  // A polygon whose last point does not meet the first gets the first point once more at its end.
  // Four corners of an open square become 5 vertices, while a list that already closes keeps its
  // count.
  const bool close = FpRSign(VectDist(3, points, points + int64_t{count - 1} * 3)) != 0;
  const int32_t e = count + (close ? 1 : 0);
  // Three entries beyond the indices hold the contour code, the face end and the list end. A
  // closed square with its 5 vertices needs 8.
  MemHandle h = NewPolyRecord(kMeshPoints, e, int64_t{e} + 3);
  if (h == 0) return 0;
  void* m = MemHandleDref(h);
  double* p = nullptr;
  int32_t* faces = nullptr;
  GetMeshArrays(m, &p, nullptr, nullptr, &faces, nullptr);
  std::memcpy(p, points, size_t(count) * 24);
  if (close) std::memcpy(p + int64_t{count} * 3, points, 24);
  faces[0] = kFaceContour;
  for (int32_t i = 0; i < e; ++i) faces[i + 1] = i;
  faces[e + 1] = kFaceEnd;
  faces[e + 2] = kFaceListEnd;
  UpdateMeshBounds(m);
  // Adding normals may put another handle into h, so the release and the answer both use h as it
  // stands afterwards.
  if (!AddPolyMeshNormals(&h)) {
    MemHandleRelease(h);
    return 0;
  }
  return h;
}

namespace {

// The edge at one end of a curve of `degree + 1` points, pointing the way the
// curve's parameter rises.
bool EndEdge(const double* curve, int32_t degree, int32_t end, double edge[3]) {
  // At the start this is the first two points, at the end the last two. Both are taken as later
  // point minus earlier, so the edge points along the rising parameter at either end. False means
  // the edge is too short to give a direction.
  const double* a = end == 0 ? curve : curve + (degree - 1) * 3;
  const double* b = end == 0 ? curve + 3 : curve + degree * 3;
  for (int32_t d = 0; d < 3; ++d) edge[d] = b[d] - a[d];
  return FpRSign(VectMag(3, edge)) != 0;
}

// The boundary curve through the corner along u (alongU) or along v of a net of 3
// values a point, and its edge at the corner; a collapsed edge is looked past by
// keeping the piece of the curve at the corner (up to 9 times), then by taking the
// curve a little further inside the patch.
bool CornerEdge(const PatchNet& net, int32_t uEnd, int32_t vEnd, bool alongU, double edge[3]) {
  const int32_t degree = alongU ? net.m : net.n;
  const int32_t end = alongU ? uEnd : vEnd;
  // When a whole side of the patch is drawn together into one point, the curve along that side has
  // no direction. The curve a little further inside can have one: on the third step, across is 0.3
  // from the low end or 0.7 from the high end.
  for (int32_t inward = 0; inward < 10; ++inward) {
    // The iso-curve at the other parameter's end, or stepped inside by tenths.
    const double across = inward == 0 ? (alongU ? vEnd : uEnd)
                                      : ((alongU ? vEnd : uEnd) != 0 ? 1.0 - 0.1 * inward : 0.1 * inward);
    double curve[8 * 3];
    for (int32_t i = 0; i <= degree; ++i) {
      double h[4];
      // The net is stored row by row. Along u each row is evaluated at across, with neighbouring
      // points k values apart; along v each column is, stepping a whole row of n + 1 points at a
      // time.
      if (alongU)
        EvalBezierPoints(net.At(i, 0), net.n, net.k, net.k, across, h);
      else
        EvalBezierPoints(net.At(0, i), net.m, net.k, (net.n + 1) * net.k, across, h);
      std::memcpy(curve + i * 3, h, 24);
    }
    for (int32_t round = 0; round < 9; ++round) {
      if (EndEdge(curve, degree, end, edge)) return true;
      // Keep the tenth of the curve at the corner.
      double lo[8 * 3], hi[8 * 3];
      PatchNet line;
      line.m = degree;
      line.n = 0;
      line.k = 3;
      std::memcpy(line.p, curve, size_t(degree + 1) * 24);
      PatchNet a, b;
      SplitPatchU(line, end == 0 ? 0.1 : 0.9, &a, &b);
      std::memcpy(lo, a.p, size_t(degree + 1) * 24);
      std::memcpy(hi, b.p, size_t(degree + 1) * 24);
      std::memcpy(curve, end == 0 ? lo : hi, size_t(degree + 1) * 24);
    }
  }
  return false;
}

}  // namespace

// Gives the zero vector when no normal can be found, so callers have to test for that.
void PatchCornerNormal(const void* grid, const double* patch, int32_t uEnd, int32_t vEnd, double normal[3]) {
  normal[0] = normal[1] = normal[2] = 0;
  PatchNet net;
  net.m = RecordGet<int16_t>(grid, kPatchOffUStep);
  net.n = RecordGet<int16_t>(grid, kPatchOffVStep);
  net.k = RecordGet<int16_t>(grid, kPatchOffValues);
  // Seven is the highest degree the 8-point curve buffers take, and the net may hold 64 values at
  // most. A 4 by 4 net of 48 values passes; 5 by 5 points need 75 and leave the normal zero, as
  // does a weighted grid.
  if (net.m < 1 || net.n < 1 || net.m > 7 || net.n > 7 || net.k != 3 || (net.m + 1) * (net.n + 1) * 3 > 64) return;
  std::memcpy(net.p, patch, size_t(net.m + 1) * (net.n + 1) * 24);
  double du[3], dv[3];
  if (!CornerEdge(net, uEnd, vEnd, true, du) || !CornerEdge(net, uEnd, vEnd, false, dv)) return;
  // Both edges follow their rising parameter at each of the four corners, so the cross product
  // keeps one side of the patch throughout. Parallel edges give almost nothing, which is not
  // stretched to unit length.
  VectCross(du, dv, normal);
  if (FpRSign(VectMag(3, normal)) != 0) VectNormalize(3, normal, 1.0, normal);
}

void DrawMeshNormals(MemHandle mesh) {
  if (mesh == 0 || !MemHandleValid(mesh)) return;
  // The lock is held through all the drawing calls because the array pointers lead into the block.
  void* m = MemHandleLock(mesh);
  double *points = nullptr, *normals = nullptr;
  GetMeshArrays(m, &points, &normals, nullptr, nullptr, nullptr);
  const int32_t n = RecordGet<int32_t>(m, kMeshOffRows);
  if (points != nullptr && normals != nullptr) {
    for (int32_t i = 0; i < n; ++i) {
      const double* p = points + int64_t{i} * 3;
      double tip[3];
      // The normal is scaled to the drawing length in a separate array, so the mesh keeps its own,
      // and the point is added to reach the far end of the stroke.
      VectNormalize(3, normals + int64_t{i} * 3, kMeshNormalLength, tip);
      for (int32_t d = 0; d < 3; ++d) tip[d] += p[d];
      Rdr(&RenderServices::moveTo3D, p);
      Rdr(&RenderServices::lineTo3D, static_cast<const double*>(tip));
    }
  }
  MemHandleUnlock(mesh);
}

CPolyLine* MakePolylineFromCurve(CCurve* curve) {
  if (curve == nullptr) return nullptr;
  auto* line = CObject::New<CPolyLine>();
  if (line == nullptr) return nullptr;
  line->InitPolyline(nullptr);
  // Whatever its shape, the curve becomes five points at quarter steps, both ends included. They
  // are stored in the curve's local space, and the line's origin is then moved by the curve's
  // origin in world space.
  for (double t : {0.0, 0.25, 0.5, 0.75, 1.0}) {
    double world[3], local[3];
    curve->PointAt(t, world);
    curve->WorldToLocal(world, local);
    line->AddPoint(local);
  }
  const double zero[3] = {0, 0, 0};
  double origin[3];
  curve->LocalToWorld(zero, origin);
  line->MoveOriginBy(origin);
  return line;
}

// Folds the surface's matrix into the object's, so the object can stand outside the surface. The
// matrix is recorded before and after, which lets TakeBackPlacement restore it exactly.
void HandOutPlacement(CPatchSurf* surface, CGObj* object) {
  CPatchSurf::HandedOutPlacement kept;
  kept.object = object;
  std::memcpy(kept.under, object->localMatrix, sizeof kept.under);
  MatMul4(object->localMatrix, surface->localMatrix, object->localMatrix);
  std::memcpy(kept.handedOut, object->localMatrix, sizeof kept.handedOut);
  auto& list = surface->handedOut;
  // An older record of the same object is dropped first, so the list has at most one for each.
  std::erase_if(list, [object](const CPatchSurf::HandedOutPlacement& p) { return p.object == object; });
  list.push_back(kept);
}

void TakeBackPlacement(CPatchSurf* surface, CGObj* object) {
  auto& list = surface->handedOut;
  const auto kept = std::find_if(list.begin(), list.end(),
                                 [object](const CPatchSurf::HandedOutPlacement& p) { return p.object == object; });
  // A matrix that is still the same bit for bit was not moved meanwhile, so the old one is
  // restored without the rounding that an inverse brings.
  if (kept != list.end() && std::memcmp(kept->handedOut, object->localMatrix, sizeof kept->handedOut) == 0) {
    std::memcpy(object->localMatrix, kept->under, sizeof kept->under);
  } else {
    double inverse[16];
    // An object that was moved keeps its new place: the surface's matrix is taken out again by its
    // inverse. If there is no inverse the matrix stays as it is.
    if (MatInvert(4, surface->localMatrix, inverse) == 0) MatMul4(object->localMatrix, inverse, object->localMatrix);
  }
  if (kept != list.end()) list.erase(kept);
}

// Takes the surface out of the model and hangs its part curves under the model root instead. The
// surface's list of parts is not changed, and AdoptPartObjects uses it to fetch them back.
void ReleasePartObjects(CPatchSurf* surface) {
  if (surface == nullptr) return;
  if (surface->parent != nullptr) surface->Detach(nullptr, nullptr);
  std::vector<CCurve*>* parts = surface->PartObjects();
  if (parts == nullptr) return;
  CGObj* root = ModelObjectRoot();
  for (CCurve* part : *parts) {
    if (part == nullptr) continue;
    // The owned marks go first: a fixed object does not leave its parent.
    part->linkFlags &= ~(kLinkFixed | kLinkInternal);
    part->curveOwner = nullptr;
    if (part->parent != nullptr) part->Detach(nullptr, nullptr);
    // The surface's matrix no longer acts on the part once it hangs elsewhere, so it is folded
    // into the part's own. Without a model root the part is left with no parent.
    HandOutPlacement(surface, part);
    if (root == nullptr) continue;
    part->Attach(root, kAttachLast);
    ModelNotifyObjChanged(part);
    part->objFlags |= kObjBoundsDirty;
  }
}

// The way back from ReleasePartObjects: the surface returns to the root at the given position if
// it has no parent, and every part goes under it again.
void AdoptPartObjects(CPatchSurf* surface, int32_t position) {
  if (surface == nullptr) return;
  if (CGObj* root = ModelObjectRoot(); root != nullptr && surface->parent == nullptr) surface->Attach(root, position);
  std::vector<CCurve*>* parts = surface->PartObjects();
  if (parts == nullptr) return;
  for (CCurve* part : *parts) {
    if (part == nullptr) continue;
    ModelDeselectObj(part);
    // The part has to leave its parent before the fixed mark below is set, since a fixed object
    // does not come loose.
    if (part->parent != nullptr) part->Detach(nullptr, nullptr);
    part->linkFlags |= kLinkFixed | kLinkInternal;
    part->curveOwner = surface;
    // Done before the part is attached, so that it joins the surface with a matrix relative to it.
    TakeBackPlacement(surface, part);
    part->Attach(surface, kAttachLast);
  }
}
