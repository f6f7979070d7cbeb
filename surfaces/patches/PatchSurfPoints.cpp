// Control points of patch surfaces: picks, anchors, moves that keep the tangents of
// smooth boundaries, shape snapshots and the facet settings of the level in force.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "curves/CBezier.h"
#include "curves/CurveData.h"
#include "model/document/CGModel.h"
#include "model/editing/CGSelect.h"
#include "model/objects/GeometryUtils.h"
#include "model/objects/ObjectViewMatrices.h"
#include "model/services/RenderServices.h"
#include "model/document/ModelServices.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Vect.h"
#include "surfaces/patches/BezierPatch.h"
#include "surfaces/patches/CPatchSurf.h"
#include "surfaces/patches/PatchGridAccess.h"
#include "surfaces/deform/Deformation.h"
#include "surfaces/patches/PatchPointWords.h"
#include "surfaces/facets/FacetWords.h"
#include "surfaces/patches/PatchShaping.h"
#include "surfaces/facets/PatchTessellator.h"
#include "surfaces/trims/RayHits.h"
#include "surfaces/SurfaceErrors.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceRecords.h"

namespace {

constexpr int32_t kPatchAttrKind = 15;
// Surface flags of the facet levels: fixed subdivisions and drawn normals.
constexpr int32_t kFixedBit[2] = {0x8000, 0x40000};
constexpr int32_t kNormalsBit[2] = {0x10000, 0x80000};
// SetPoint raises this flag, and DrawPointHandle lowers it again once it has drawn the dragged
// point with its live curves.
constexpr int32_t kObjPointMoved = 0x10;

// Nested moves (the far side of a seam) skip the seam step and the flag updates.
bool gNestedMove = false;

// A copy of the grid header's sizes, taken when it is built, so it must be built again after the
// grid changes. Degrees are raised to at least 1 because other code divides by them. Points lie
// row by row: point (r, c) has index r * columns + c.
struct GridShape {
  int32_t rows = 0, columns = 0, degU = 1, degV = 1, values = 3, patchesU = 0, patchesV = 0;
  explicit GridShape(const void* g) {
    rows = RecordGet<int16_t>(g, kPatchOffRows);
    columns = RecordGet<int16_t>(g, kPatchOffColumns);
    degU = std::max<int32_t>(1, RecordGet<int16_t>(g, kPatchOffUStep));
    degV = std::max<int32_t>(1, RecordGet<int16_t>(g, kPatchOffVStep));
    values = RecordGet<int16_t>(g, kPatchOffValues);
    patchesU = PatchCountU(g);
    patchesV = PatchCountV(g);
  }
  // The patch corner a row (or column) index belongs to, as a boundary number.
  static int32_t Corner(int32_t index, int32_t degree, int32_t patches) {
    // In a cubic direction, indices 0 and 1 give corner 0, indices 2, 3 and 4 give corner 1, and
    // index 5 gives corner 2, so the points on both sides of a corner belong to it. Degree 1 needs
    // its own case, since (index + 1) / 1 would name the next corner.
    const int32_t c = degree == 1 ? index : (index + 1) / degree;
    return std::min(c, patches);
  }
};

// The position of point (r, c): the weight divided out.
void ReadPlace(void* g, int32_t r, int32_t c, double out[3]) {
  const auto* p = reinterpret_cast<const double*>(static_cast<uint8_t*>(g) + PatchPointOffset(g, r, c));
  const int32_t values = RecordGet<int16_t>(g, kPatchOffValues);
  // A rational point is stored multiplied by its weight: (2, 4, 6) with weight 2 reads as (1, 2,
  // 3). A weight of zero is taken as 1, so nothing is divided by zero.
  const double w = values == 4 && p[3] != 0.0 ? p[3] : 1.0;
  for (int32_t k = 0; k < 3; ++k) out[k] = p[k] / w;
}

// Stores a position, keeping the point's weight.
void WritePlace(void* g, int32_t r, int32_t c, const double in[3]) {
  auto* p = reinterpret_cast<double*>(static_cast<uint8_t*>(g) + PatchPointOffset(g, r, c));
  const int32_t values = RecordGet<int16_t>(g, kPatchOffValues);
  // The weight rule must match the one in ReadPlace, or a point read and written back would move.
  // p[3] itself is left alone.
  const double w = values == 4 && p[3] != 0.0 ? p[3] : 1.0;
  for (int32_t k = 0; k < 3; ++k) p[k] = in[k] * w;
}

// One block holds the creases of both directions, u first and then v. With 2 u creases and 3 v
// creases, direction 0 searches entries 0 to 1 and direction 1 searches entries 2 to 4.
bool InCreaseList(const void* g, int32_t direction, int32_t boundary) {
  const MemHandle block = RecordGet<uint32_t>(g, kPatchOffCreaseBlock);
  if (block == 0) return false;
  const int32_t nu = RecordGet<uint16_t>(g, kPatchOffUCreases), nv = RecordGet<uint16_t>(g, kPatchOffVCreases);
  const auto* list = static_cast<const int16_t*>(MemHandleDref(block));
  // The size in 16-bit entries. It bounds the search as well, so counts in the header that exceed
  // the block cannot lead the loop past its end.
  const int32_t size = MemHandleSize(block) / 2;
  const int32_t first = direction == 0 ? 0 : nu, count = direction == 0 ? nu : nv;
  for (int32_t i = first; i < first + count && i < size; ++i)
    if (list[i] == boundary) return true;
  return false;
}

// Compares axis by axis with a tolerance that grows with the coordinate: 1e-9 up to size 1, but
// 1e-6 for a coordinate near 1000. An exact comparison would treat a seam with rounding
// differences as open.
bool SamePlace(const double* a, const double* b) {
  for (int32_t k = 0; k < 3; ++k)
    if (std::fabs(a[k] - b[k]) > 1e-9 * std::max({1.0, std::fabs(a[k]), std::fabs(b[k])})) return false;
  return true;
}

}  // namespace

// Resolves a pick, which is a kind word followed by a word with the part number in its upper 16
// bits and the point index in its lower 16. The index is not checked here; callers compare it with
// rows * columns. On failure the handle is 0 and the result null.
void* CPatchSurf::GetPickedGrid(const int32_t* pick, MemHandle* handle) {
  if (handle != nullptr) *handle = 0;
  if (pick == nullptr || pick[0] != kPatchPointKind) return nullptr;
  const int32_t part = (pick[1] >> 16) & 0xffff;
  const MemHandle h = PartGrid(part);
  if (h == 0) return nullptr;
  if (handle != nullptr) *handle = h;
  return MemHandleDref(h);
}

// The output is cleared first, so a bad pick reads as (0, 0, 0). So does the index rows * columns,
// which stands for the object's origin; TransformPoint relies on that when it moves the origin.
void CPatchSurf::GetPoint(const int32_t* pick, double* out) {
  out[0] = out[1] = out[2] = 0.0;
  void* g = GetPickedGrid(pick, nullptr);
  if (g == nullptr) return;
  const GridShape s(g);
  const int32_t index = pick[1] & 0xffff;
  if (index < s.rows * s.columns) ReadPlace(g, index / s.columns, index % s.columns, out);
}

// Finds the corner that a point hangs on. With 7 columns and cubic directions, index 2 is row 0,
// column 2; its corner is column 3, so the anchor is index 3 and isCorner is 0. Index 8 is row 1,
// column 1, one step off its corner both ways, and is refused as a twist point.
int32_t CPatchSurf::PointAnchor(const int32_t* pick, int32_t* anchor, int32_t* isCorner) {
  void* g = GetPickedGrid(pick, nullptr);
  if (g == nullptr) return 0;
  const GridShape s(g);
  const int32_t index = pick[1] & 0xffff;
  if (index >= s.rows * s.columns) return 0;
  const int32_t i = index / s.columns, j = index % s.columns;
  const int32_t ci = GridShape::Corner(i, s.degU, s.patchesU) * s.degU;
  const int32_t cj = GridShape::Corner(j, s.degV, s.patchesV) * s.degV;
  const int32_t di = i - ci, dj = j - cj;
  // Accepted points are corners and points one step from a corner along a single direction.
  // SetPoint applies the same test, so a point refused here cannot be moved there either.
  if ((di != 0 && dj != 0) || std::abs(di) > 1 || std::abs(dj) > 1) {
    PostSurfaceError(kPatchSurfErrTwistPoint);
    return 0;
  }
  if (anchor != nullptr) {
    anchor[0] = kPatchPointKind;
    // The upper half of the word is kept, so the anchor names the same part as the pick.
    anchor[1] = (pick[1] & ~0xffff) | (ci * s.columns + cj);
  }
  if (isCorner != nullptr) *isCorner = di == 0 && dj == 0 ? 1 : 0;
  return 1;
}

int32_t CPatchSurf::GetPointAnchor(const int32_t* pick, double* out, int32_t) {
  int32_t anchor[2], corner = 0;
  if (PointAnchor(pick, anchor, &corner) == 0) return 0;
  if (out != nullptr) GetPoint(anchor, out);
  return 1;
}

// A corner reports its position and a handle reports the vector from its corner. SetPointOffset
// reads its input by the same rule, so a value got here can be set back unchanged. A refused point
// gives zeros.
void CPatchSurf::GetPointOffset(const int32_t* pick, double* out) {
  int32_t anchor[2], corner = 0;
  out[0] = out[1] = out[2] = 0.0;
  if (PointAnchor(pick, anchor, &corner) == 0) return;
  double a[3], p[3];
  GetPoint(anchor, a);
  if (corner != 0) {
    std::copy(a, a + 3, out);
    return;
  }
  GetPoint(pick, p);
  for (int32_t k = 0; k < 3; ++k) out[k] = p[k] - a[k];
}

void CPatchSurf::SetPointOffset(const int32_t* pick, const double* point) {
  int32_t anchor[2], corner = 0;
  if (PointAnchor(pick, anchor, &corner) == 0) return;
  double target[3] = {point[0], point[1], point[2]};
  // A handle's value is relative to its corner: with the corner at (10, 0, 0), a value of (1, 2,
  // 0) becomes the target (11, 2, 0). A corner's value is already a position.
  if (corner == 0) {
    double a[3];
    GetPoint(anchor, a);
    for (int32_t k = 0; k < 3; ++k) target[k] += a[k];
  }
  SetPoint(pick, target);
}

void CPatchSurf::TransformPoint(const int32_t* pick, const double* matrix) {
  if (open == 0 || pick == nullptr || matrix == nullptr) return;
  CGObj::TransformPoint(pick, matrix);
  // The change is given in view space; the frame's turn alone carries it into the
  // grid's space, where the translation of the change moves the point.
  double v[16], w[16], m[16], t[16], p[3];
  MatCopy(4, viewMatrix, v);
  MatCopy(4, viewInverse, w);
  // Entries 12 to 14 hold the translation. It is cleared in both the view matrix and its inverse,
  // so the place of the view frame adds nothing to the move.
  for (int k = 12; k < 15; ++k) v[k] = w[k] = 0.0;
  MatMul(4, v, matrix, m);
  MatMul(4, m, w, t);
  GetPoint(pick, p);
  VectXform(3, p, t, p);
  SetPoint(pick, p);
}

// Moves one point, given in the grid's own space, and carries its neighbours along. The order
// matters: seams and creases are judged on the old points, then a return to a recorded state is
// looked for, then the flags are set, the points moved and the seam twins moved by nested calls.
// The record of the move is completed last.
void CPatchSurf::SetPoint(const int32_t* pick, const double* point) {
  if (pick == nullptr || pick[0] != kPatchPointKind || point == nullptr) return;
  // A NaN or infinity would spread to the neighbouring points through the shift, so it is refused
  // before anything changes.
  for (int32_t k = 0; k < 3; ++k)
    if (!std::isfinite(point[k])) return;
  MemHandle handle = 0;
  void* g = GetPickedGrid(pick, &handle);
  if (g == nullptr) return;
  const bool nested = gNestedMove;
  // The base class hears of a move once, from the outer call, and not again for the seam twins.
  if (!nested) CGObj::SetPoint(pick, point);
  const GridShape s(g);
  const int32_t index = pick[1] & 0xffff;
  // The index just past the last control point is the origin handle that PickHandle returns.
  if (index == s.rows * s.columns) {
    // The origin: the whole object moves by the point taken through its local
    // matrix, less that matrix's translation.
    double m[16];
    GetLocalMatrix(m);
    double move[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int32_t k = 0; k < 3; ++k) move[12 + k] = point[0] * m[k] + point[1] * m[4 + k] + point[2] * m[8 + k];
    TransformObj(move);
    // Asks DrawPointHandle to draw the whole geometry once, because a move of the origin shifts
    // more than the spans beside one joint.
    surfaceFlags |= kSurfOriginMoved;
    return;
  }
  if (index > s.rows * s.columns) return;
  const int32_t i = index / s.columns, j = index % s.columns;
  const int32_t ci = GridShape::Corner(i, s.degU, s.patchesU), cj = GridShape::Corner(j, s.degV, s.patchesV);
  const int32_t cr = ci * s.degU, cc = cj * s.degV;
  const int32_t di = i - cr, dj = j - cc;
  // The caps are cut from the end rows: a point near an end sends its cap to be cut again.
  if ((surfaceFlags & kPatchSurfCaps) != 0) {
    if (i <= 1) ReleaseMeshField(&startCap);
    if (i == s.patchesU || ci >= s.patchesU - 1) ReleaseMeshField(&endCap);
  }
  if ((di != 0 && dj != 0) || std::abs(di) > 1 || std::abs(dj) > 1) {
    PostSurfaceError(kPatchSurfErrTwistPoint);
    return;
  }
  // A corner is smooth when it lies strictly inside the grid and is missing from the crease list.
  // Corners on the first and last boundary do not count, even where the grid is closed.
  const bool smoothU = ci > 0 && ci < s.patchesU && !InCreaseList(g, 0, ci);
  const bool smoothV = cj > 0 && cj < s.patchesV && !InCreaseList(g, 1, cj);
  // Closure is read from the points themselves, by comparing the two ends of this row and of this
  // column. It must be done before the move: once one end has shifted, the ends differ and the
  // seam would no longer be recognised.
  double first[3], last[3];
  ReadPlace(g, i, 0, first);
  ReadPlace(g, i, s.columns - 1, last);
  const bool rowClosed = SamePlace(first, last);
  const bool seamV = (cj == 0 || cj == s.patchesV) && rowClosed;
  ReadPlace(g, 0, j, first);
  ReadPlace(g, s.rows - 1, j, last);
  const bool seamU = (ci == 0 || ci == s.patchesU) && SamePlace(first, last);

  // A move back to where the last move of this point started (undo), or on to
  // where it went (redo), takes the grid's stored points as they were.
  const size_t bytes = static_cast<size_t>(s.rows) * s.columns * s.values * sizeof(double);
  uint8_t* raw = static_cast<uint8_t*>(g) + kPatchHeaderSize;
  bool restored = false, meshRestored = false;
  if (!nested) {
    // The record lets a return to an earlier state be copied back byte for byte. Doing the reverse
    // move by arithmetic would leave rounding differences, and a handle turned across a smooth
    // corner need not come back to a direction it had before.
    PointMoveRecord& m = lastMove;
    // An exact comparison of size and bytes. Any other change to the points since the snapshot
    // makes it fail, and the call then counts as an ordinary move.
    auto holds = [&](const std::vector<uint8_t>& v) {
      return v.size() == bytes && std::memcmp(v.data(), raw, bytes) == 0;
    };
    // The facets of the grid as it is, when they are cut and current: the mesh, the
    // grid's tessellation lists and the size they were cut to.
    const int32_t part = pick[1] >> 16;
    // Part 0 is the main grid, with its mesh in facetMesh; later parts sit one place lower in the
    // list, so part 2 uses parts[1].
    MemHandle* meshField = part == 0 ? &facetMesh : &parts[part - 1].mesh;
    // This has to be worked out before the flags change below, because kPatchSurfRefacet is set
    // further down and would make current facets look stale.
    const bool meshCurrent = (surfaceFlags & kPatchSurfRefacet) == 0 && *meshField != 0 && MemHandleValid(*meshField);
    auto bytesOf = [](MemHandle h, std::vector<uint8_t>* to) {
      to->clear();
      if (h == 0 || !MemHandleValid(h)) return;
      const auto* b = static_cast<const uint8_t*>(MemHandleDref(h));
      to->assign(b, b + MemHandleSize(h));
    };
    // Keeps copies of the bytes and not the handles, so the saved state outlives the release of
    // the mesh and lists it came from. Stale facets are marked as not kept.
    auto keepFacets = [&](FacetState* to) {
      to->kept = meshCurrent;
      if (!meshCurrent) return;
      bytesOf(*meshField, &to->mesh);
      bytesOf(RecordGet<uint32_t>(g, kPatchOffTessLists), &to->lists);
      to->cutTo = facetCutTo;
    };
    // No bytes give handle 0 and count as success, since a grid may have no lists. When memory
    // runs out the pending error is cleared and false returned, so the undo still succeeds and the
    // facets are cut anew.
    auto handleOf = [](const std::vector<uint8_t>& from, MemHandle* out) {
      *out = 0;
      if (from.empty()) return true;
      *out = MemNewHandle(static_cast<int32_t>(from.size()));
      if (*out == 0) {
        ResetErrorHandler(kErrMemory);
        return false;
      }
      std::memcpy(MemHandleDref(*out), from.data(), from.size());
      return true;
    };
    // Both new handles are made before either old one is released, so a failure here leaves the
    // present mesh and lists in place.
    auto putFacets = [&](const FacetState& from) {
      if (!from.kept || from.mesh.empty()) return false;
      MemHandle mesh = 0, lists = 0;
      if (!handleOf(from.mesh, &mesh) || !handleOf(from.lists, &lists)) {
        if (mesh != 0) MemHandleRelease(mesh);
        return false;
      }
      ReleaseMeshField(meshField);
      *meshField = mesh;
      const MemHandle old = RecordGet<uint32_t>(g, kPatchOffTessLists);
      if (old != 0 && MemHandleValid(old)) MemHandleRelease(old);
      RecordPut<uint32_t>(g, kPatchOffTessLists, lists);
      // The size cut to is one value for the surface, and it is restored from the main grid's
      // state.
      if (part == 0) facetCutTo = from.cutTo;
      return true;
    };
    // Undo needs the same point, a target equal to the start of its last move and a grid still as
    // that move left it. After a move from (0, 0, 0) to (1, 0, 0), setting (0, 0, 0) brings back
    // the earlier grid, and setting (1, 0, 0) after that brings back the later one.
    const bool same = m.pick == pick[1];
    if (same && std::memcmp(point, m.from, sizeof m.from) == 0 && holds(m.after)) {
      keepFacets(&m.afterFacets);
      std::memcpy(raw, m.before.data(), bytes);
      restored = true;
      meshRestored = putFacets(m.beforeFacets);
    } else if (same && std::memcmp(point, m.to, sizeof m.to) == 0 && holds(m.before)) {
      keepFacets(&m.beforeFacets);
      std::memcpy(raw, m.after.data(), bytes);
      restored = true;
      meshRestored = putFacets(m.afterFacets);
    } else if (!(same && holds(m.after))) {
      // A new move (a drag goes on from where its last step left the grid).
      m.pick = pick[1];
      // The start position and the grid are saved when a move begins. Later steps of the same drag
      // skip this branch, so one undo goes back to where the drag began.
      GetPoint(pick, m.from);
      m.before.assign(raw, raw + bytes);
      keepFacets(&m.beforeFacets);
      m.afterFacets = FacetState{};
    } else {
      // The drag goes on, so facets saved for its previous end belong to a state that is about to
      // be replaced.
      m.afterFacets = FacetState{};
    }
  }

  objFlags |= kObjPointMoved;
  // This is the first move since the facets were cut: they become stale, and the edited point is
  // noted so that cutting can stay near it. A nested call finds kPatchSurfRefacet already set by
  // its outer call and takes neither branch.
  if ((surfaceFlags & kPatchSurfRefacet) == 0) {
    surfaceFlags |= kPatchSurfRefacet | kPatchSurfEdited;
    editedPoint = pick[1];
  } else if (!nested) {
    // Only moves of one point leave the facets to be cut again around it alone.
    const bool same = editedPoint == pick[1] || (picked[0] == kPatchPointKind && picked[1] == pick[1]);
    if (!same && (cj != s.patchesV || !rowClosed)) surfaceFlags &= ~kPatchSurfEdited;
  }

  if (restored) {
    // With the facets of the state put back nothing is cut again; otherwise the
    // whole grid is, as a fresh surface would be.
    surfaceFlags &= ~kPatchSurfEdited;
    if (meshRestored) {
      surfaceFlags &= ~kPatchSurfRefacet;
      editedPoint = -1;
      SetTexCoordsStale(1);
    }
    UpdatePatchGridBounds(g);
    ModelNotifyObjChanged(this);
    objFlags |= kObjChangedAndDirty;
    return;
  }
  double old[3], delta[3];
  // The delta must be taken from the old position before the point is written, because the
  // neighbours are shifted by it.
  ReadPlace(g, i, j, old);
  for (int32_t k = 0; k < 3; ++k) delta[k] = point[k] - old[k];
  auto valid = [&](int32_t r, int32_t c) { return r >= 0 && r < s.rows && c >= 0 && c < s.columns; };
  auto shift = [&](int32_t r, int32_t c) {
    if (!valid(r, c)) return;
    double p[3];
    ReadPlace(g, r, c, p);
    for (int32_t k = 0; k < 3; ++k) p[k] += delta[k];
    WritePlace(g, r, c, p);
  };
  // X = Y + unit(Y - Z) |X - Y|: the handle across the corner stays in line, its
  // length kept.
  auto reaim = [&](int32_t xr, int32_t xc, int32_t yr, int32_t yc, int32_t zr, int32_t zc) {
    // For example, with Y at the origin, Z at (3, 0, 0) and X at (0, 2, 0), the direction away
    // from Z is (-1, 0, 0) and the kept length is 2, so X lands on (-2, 0, 0).
    if (!valid(xr, xc) || !valid(yr, yc) || !valid(zr, zc)) return;
    double x[3], y[3], z[3], d[3];
    ReadPlace(g, xr, xc, x);
    ReadPlace(g, yr, yc, y);
    ReadPlace(g, zr, zc, z);
    double len = 0, reach = 0;
    for (int32_t k = 0; k < 3; ++k) {
      d[k] = y[k] - z[k];
      len += d[k] * d[k];
      reach += (x[k] - y[k]) * (x[k] - y[k]);
    }
    len = std::sqrt(len);
    // When Y and Z coincide there is no direction to follow, so X stays where it is.
    if (len == 0.0) return;
    reach = std::sqrt(reach);
    for (int32_t k = 0; k < 3; ++k) x[k] = y[k] + d[k] / len * reach;
    WritePlace(g, xr, xc, x);
  };
  const int32_t C[2] = {cr, cc};
  // In a cubic grid, moving a corner takes its handles and twist points along by the same delta,
  // up to eight points, so the tangents there keep their directions and lengths. The loop limits
  // drop neighbours outside the grid. The corner itself is written from the given position, which
  // spares it the rounding of old plus delta.
  if (di == 0 && dj == 0) {
    for (int32_t r = ci > 0 ? -1 : 0; r <= (ci < s.patchesU ? 1 : 0); ++r)
      for (int32_t c = cj > 0 ? -1 : 0; c <= (cj < s.patchesV ? 1 : 0); ++c)
        if (r != 0 || c != 0) shift(C[0] + r, C[1] + c);
    WritePlace(g, i, j, point);
  } else if (dj == 0) {
    // A handle along u (di = -1 before the corner, +1 after): its opposite is C - di.
    const bool turn = smoothU && (di < 0 ? ci < s.patchesU : ci > 0);
    // Take corner (3, 3) and handle (4, 3) in a cubic grid. Twist points (4, 2) and (4, 4) shift
    // with the handle; if the boundary is smooth, (2, 2), (2, 3) and (2, 4) are then turned into
    // line through row 3. Without this the surface would bend across the boundary beside the
    // corner.
    if (cj > 0) {
      shift(C[0] + di, C[1] - 1);
      if (turn) reaim(C[0] - di, C[1] - 1, C[0], C[1] - 1, C[0] + di, C[1] - 1);
    }
    WritePlace(g, i, j, point);
    // Must come after the write, since it aims at the handle's new position.
    if (turn) reaim(C[0] - di, C[1], C[0], C[1], i, j);
    if (cj < s.patchesV) {
      shift(C[0] + di, C[1] + 1);
      if (turn) reaim(C[0] - di, C[1] + 1, C[0], C[1] + 1, C[0] + di, C[1] + 1);
    }
  } else {
    const bool turn = smoothV && (dj < 0 ? cj < s.patchesV : cj > 0);
    // The same along v. Moving handle (3, 4) of corner (3, 3) shifts (2, 4) and (4, 4), and across
    // a smooth boundary turns (2, 2), (3, 2) and (4, 2).
    if (ci > 0) {
      shift(C[0] - 1, C[1] + dj);
      if (turn) reaim(C[0] - 1, C[1] - dj, C[0] - 1, C[1], C[0] - 1, C[1] + dj);
    }
    WritePlace(g, i, j, point);
    if (turn) reaim(C[0], C[1] - dj, C[0], C[1], i, j);
    if (ci < s.patchesU) {
      shift(C[0] + 1, C[1] + dj);
      if (turn) reaim(C[0] + 1, C[1] - dj, C[0] + 1, C[1], C[0] + 1, C[1] + dj);
    }
  }
  if (!nested) {
    // Seams stay closed: the same point at the other end of the column or row.
    gNestedMove = true;
    const int32_t part = pick[1] & ~0xffff;
    auto also = [&](int32_t r, int32_t c) {
      const int32_t other[2] = {kPatchPointKind, part | (r * s.columns + c)};
      SetPoint(other, point);
    };
    // Points lying on the seam itself have a twin: with 7 rows, row 0 pairs with row 6. A handle
    // in row 1 has none across that seam, though one in column 0 is copied to the last column if
    // the row is closed.
    const bool endRow = i == 0 || i == s.rows - 1, endColumn = j == 0 || j == s.columns - 1;
    if (seamU && endRow) also(s.rows - 1 - i, j);
    if (seamV && endColumn) also(i, s.columns - 1 - j);
    // A corner on both seams exists four times in the grid, so the diagonally opposite copy must
    // be moved as well.
    if (seamU && endRow && seamV && endColumn) also(s.rows - 1 - i, s.columns - 1 - j);
    gNestedMove = false;
    // The far side of a seam lies outside the patches around the point.
    if ((seamU && endRow) || (seamV && endColumn)) surfaceFlags &= ~kPatchSurfEdited;
    // Recorded after the seam twins have moved, so the snapshot holds the complete result and a
    // redo restores both sides of the seam.
    std::memcpy(lastMove.to, point, sizeof lastMove.to);
    lastMove.after.assign(raw, raw + bytes);
  }
  UpdatePatchGridBounds(g);
  ModelNotifyObjChanged(this);
  objFlags |= kObjChangedAndDirty;
}

// ---- Picking ----

namespace {

// Joints are caught within twice the ordinary tolerance. PickHandle uses this radius for joints
// and the origin, and HitNeighbourPoint uses it for handles too.
constexpr int32_t kJointRadius = 2 * kPickTolerance;

// Both coordinates travel in one word, x in the low half and y in the high half: 0x00050003 is x =
// 3, y = 5. They are signed, so places left of or above the origin survive the packing.
int16_t ScreenX(int32_t screen) { return static_cast<int16_t>(screen & 0xffff); }
int16_t ScreenY(int32_t screen) { return static_cast<int16_t>((static_cast<uint32_t>(screen) >> 16) & 0xffff); }

// For a handle across a seam, row and column are its real place at the far end of the grid, not a
// neighbour of the joint by index. Callers that step on from the joint must check acrossSeam
// first.
struct JointHandle {
  int32_t row = 0, column = 0;
  bool acrossSeam = false;
};

// The handles of joint (jr, jc) in the order u before, u after, v before, v after:
// along u in `column`, along v in `row`. A joint on a last boundary has its handle
// after across a closed seam; one on a first boundary its handle before only when
// firstU (firstV) allows it. Each slot's row is -1 where there is no handle.
void JointHandles(void* g, const GridShape& s, int32_t jr, int32_t jc, int32_t row, int32_t column, bool firstU,
                  bool firstV, JointHandle out[4]) {
  auto closed = [&](int32_t r0, int32_t c0, int32_t r1, int32_t c1) {
    double a[3], b[3];
    ReadPlace(g, r0, c0, a);
    ReadPlace(g, r1, c1, b);
    return FpSign(VectDist(3, a, b)) == 0;
  };
  for (int32_t k = 0; k < 4; ++k) out[k] = JointHandle{-1, -1, false};
  // With two rows, row 1 and row rows - 2 would be the end rows themselves and not handles beside
  // the seam, so such a grid is not treated as closed.
  const bool uClosed = s.rows > 2 && closed(0, column, s.rows - 1, column);
  const bool vClosed = s.columns > 2 && closed(row, 0, row, s.columns - 1);
  if (jr > 0)
    out[0] = {jr - 1, column, false};
  else if (uClosed && firstU)
    out[0] = {s.rows - 2, column, true};
  if (jr < s.rows - 1)
    out[1] = {jr + 1, column, false};
  else if (uClosed)
    out[1] = {1, column, true};
  if (jc > 0)
    out[2] = {row, jc - 1, false};
  else if (vClosed && firstV)
    out[2] = {row, s.columns - 2, true};
  if (jc < s.columns - 1)
    out[3] = {row, jc + 1, false};
  else if (vClosed)
    out[3] = {row, 1, true};
}

// The joint that owns point (r, c): its row and column.
void OwningJoint(const GridShape& s, int32_t r, int32_t c, int32_t* jr, int32_t* jc) {
  *jr = GridShape::Corner(r, s.degU, s.patchesU) * s.degU;
  *jc = GridShape::Corner(c, s.degV, s.patchesV) * s.degV;
}

}  // namespace

// Gives the directions for dragging a point, in world space. Edit mode 2 has no frame, mode 1 uses
// the object's own axes, and other modes use the surface tangents at (u, v) with their cross
// product as normal. The index packs part and point as a pick does.
int32_t CPatchSurf::GetEditFrame(int32_t force, double u, double v, int32_t index, double* drag, double* normal,
                                 double* third) {
  if (index == -1 || (force == 0 && IsObjOpen() == 0)) return 0;
  const int32_t mode = GetSurfPtEditMode();
  if (mode == 2) return 0;
  const MemHandle h = PartGrid(static_cast<int32_t>(static_cast<uint32_t>(index) >> 16));
  if (h == 0) return 0;
  double du[3] = {1, 0, 0}, dv[3] = {0, 1, 0}, n[3] = {0, 0, 1};
  int32_t uSide = 0, vSide = 0;
  if (mode != 1) {
    void* g = MemHandleDref(h);
    const GridShape s(g);
    const int32_t point = index & 0xffff;
    if (point >= s.rows * s.columns) return 0;
    const int32_t r = point / s.columns, c = point % s.columns;
    int32_t jr = 0, jc = 0;
    OwningJoint(s, r, c, &jr, &jc);
    uSide = r < jr ? -1 : r > jr ? 1 : 0;
    vSide = c < jc ? -1 : c > jc ? 1 : 0;
    // A handle belongs to the patch on its own side of the joint: where the hit lies
    // on the boundary, the patch beyond it is the one that handle shapes.
    int32_t a = 0, b = 0;
    double lu = 0, lv = 0;
    GlobalToPatch(u, s.rows, s.degU, &a, &lu);
    GlobalToPatch(v, s.columns, s.degV, &b, &lv);
    // Suppose the hit ends patch 0 with lu = 1 and the handle lies after the joint: the patch
    // becomes 1 with lu = 0. That is the same place on the surface, but across a crease the
    // tangent differs between the two patches.
    if (FpCmp(lu, 1.0) == 0 && uSide > 0 && a < s.patchesU - 1) {
      ++a;
      lu = 0.0;
    } else if (FpSign(lu) == 0 && uSide < 0 && a > 0) {
      --a;
      lu = 1.0;
    }
    if (FpCmp(lv, 1.0) == 0 && vSide > 0 && b < s.patchesV - 1) {
      ++b;
      lv = 0.0;
    } else if (FpSign(lv) == 0 && vSide < 0 && b > 0) {
      --b;
      lv = 1.0;
    }
    PatchNet net;
    if (!LoadPatchNet(g, a, b, &net)) return 0;
    PatchTangentU(net, lu, lv, du);
    PatchTangentV(net, lu, lv, dv);
    VectCross(du, dv, n);
  }
  double wu[3], wv[3], wn[3];
  LocalVectorToWorld(du, wu);
  LocalVectorToWorld(dv, wv);
  LocalVectorToWorld(n, wn);
  // A joint can move along either tangent, so PickDragFrame chooses. For a handle the direction is
  // fixed by the side it lies on, and third is left unwritten.
  if (uSide == 0 && vSide == 0) return PickDragFrame(wn, wu, wv, drag, normal, third);
  // Off the joint both ways (an inner point of a patch) counts as a handle along u.
  VectCopy(3, vSide != 0 && uSide == 0 ? wv : wu, drag);
  VectCopy(3, wn, normal);
  return 1;
}

// Finds the nearest place where the ray through the screen point meets the surface. Facets of the
// parts and then the caps are tested in local space, and keep holds the best hit so far. With snap
// mode 1 the base class does the picking. A miss leaves index at -1 and the other outputs as they
// were.
int32_t CPatchSurf::PickPoint(int32_t screen, double* world, double* u, double* v, int32_t* index) {
  if (index != nullptr) *index = -1;
  if (GetSurfSnapMode() == 1) {
    const int32_t hit = CSurface::PickPoint(screen, world, u, v, index);
    if (hit != 0 && index != nullptr) *index = 0;
    return hit;
  }
  const int16_t at[2] = {ScreenX(screen), ScreenY(screen)};
  double origin[3], second[3], dir[3];
  if (ScreenToLocalRay(at, origin, second) == 0) return 0;
  VectSub(3, second, origin, dir);
  // The ray parameter of a point on the ray, along the first axis it moves on.
  auto along = [&](const double* p) {
    // Any axis with a non-zero direction gives the same parameter. With origin y = 1, direction
    // (0, 2, 0) and a hit at y = 5, it is (5 - 1) / 2 = 2.
    for (int32_t k = 0; k < 3; ++k)
      if (dir[k] != 0.0) return (p[k] - origin[k]) / dir[k];
    return 0.0;
  };
  bool found = false;
  double best = 0.0, point[3] = {}, bestU = 0.0, bestV = 0.0;
  int32_t bestIndex = -1;
  auto keep = [&](const double* p, double s, double t, int32_t id) {
    const double d = along(p);
    // A later hit must be strictly nearer to win, so at equal depth the part tested first keeps
    // the pick.
    if (found && !(d < best)) return;
    found = true;
    best = d;
    VectCopy(3, p, point);
    bestU = s;
    bestV = t;
    bestIndex = id;
  };
  const bool trimmed = HasTrimmedFacets();
  for (int32_t k = 0; k < PartCount(); ++k) {
    const MemHandle grid = PartGrid(k);
    double hit[3], s = 0.0, t = 0.0;
    if (trimmed) {
      // Where trimmed facets exist they replace the full mesh, so the ray passes through parts of
      // the surface that were cut away.
      const MemHandle cut = trimmedMeshes[static_cast<size_t>(k)];
      if (cut != 0 && RayIntersectPolyMesh(origin, dir, grid, MemHandleDref(cut), hit, &s, &t) != 0)
        keep(hit, s, t, k << 16);
    } else if (const MemHandle mesh = PartMesh(k)) {
      if (RayIntersectGrid(origin, dir, grid, MemHandleDref(mesh), hit, &s, &t) != 0) keep(hit, s, t, k << 16);
    }
  }
  MemHandle caps[2] = {0, 0};
  GetCapMeshes(&caps[0], &caps[1]);
  for (const MemHandle cap : caps) {
    double hit[3], s = 0.0, t = 0.0;
    if (cap != 0 && RayIntersectMesh(origin, dir, MemHandleDref(cap), nullptr, &s, &t, hit) != 0)
      keep(hit, -1.0, -1.0, PartCount() << 16);
  }
  if (!found) return 0;
  if (world != nullptr) LocalToWorld(point, world);
  if (u != nullptr) *u = bestU;
  if (v != nullptr) *v = bestV;
  if (index != nullptr) *index = bestIndex;
  return 1;
}

// Searches in three steps: visible joints of the parts, then the handles of the picked joint while
// the object is open, then the origin. The first point within reach wins, not the nearest. The
// current pick changes on success only.
int32_t CPatchSurf::PickHandle(int32_t screen, double* world, int32_t* index) {
  const int16_t at[2] = {ScreenX(screen), ScreenY(screen)};
  // The screen distance of a local point, 25000 off the screen; `seen` also asks
  // that the view's depth does not hide it.
  auto distance = [&](const double* p, bool seen) {
    int16_t q[2];
    if (LocalToScreen(p, q) == 0) return 25000;
    if (seen) {
      double e[3];
      VectXform(3, p, viewMatrix, e);
      if (IsPointVisible(e) == 0) return 25000;
    }
    return ScreenPointDist(q, at);
  };
  int32_t found = -1;
  double place[3] = {};
  for (int32_t k = 0; k < PartCount() && found < 0; ++k) {
    const MemHandle h = PartGrid(k);
    if (h == 0) continue;
    void* g = MemHandleDref(h);
    const GridShape s(g);
    for (int32_t a = 0; a <= s.patchesU && found < 0; ++a)
      for (int32_t b = 0; b <= s.patchesV && found < 0; ++b) {
        const int32_t r = std::min(a * s.degU, s.rows - 1), c = std::min(b * s.degV, s.columns - 1);
        double p[3];
        ReadPlace(g, r, c, p);
        if (distance(p, true) > kJointRadius) continue;
        found = (k << 16) | (r * s.columns + c);
        VectCopy(3, p, place);
      }
  }
  if (found < 0 && open != 0 && picked[0] == kPatchPointKind) {
    const int32_t k = (picked[1] >> 16) & 0xffff, n = picked[1] & 0xffff;
    const MemHandle h = PartGrid(k);
    void* g = h != 0 ? MemHandleDref(h) : nullptr;
    // The origin handle has an index of rows * columns and no joint, so it is kept out of this
    // step; dividing it by the columns would give a row outside the grid.
    if (g != nullptr && n < GridShape(g).rows * GridShape(g).columns) {
      const GridShape s(g);
      int32_t jr = 0, jc = 0;
      OwningJoint(s, n / s.columns, n % s.columns, &jr, &jc);
      JointHandle handles[4];
      JointHandles(g, s, jr, jc, jr, jc, true, true, handles);
      for (const JointHandle& e : handles) {
        if (e.row < 0) continue;
        double p[3];
        ReadPlace(g, e.row, e.column, p);
        // Handles are tested with the smaller radius and without regard to depth, so one lying
        // behind the surface can still be picked.
        if (distance(p, false) > kPickTolerance) continue;
        found = (k << 16) | (e.row * s.columns + e.column);
        VectCopy(3, p, place);
        break;
      }
    }
  }
  if (found < 0 && open != 0 && controlGrid != 0) {
    const double p[3] = {0.0, 0.0, 0.0};
    if (distance(p, true) <= kJointRadius) {
      const GridShape s(MemHandleDref(controlGrid));
      // One past the last point of the main grid, with part 0. SetPoint treats this index as a
      // move of the whole object.
      found = s.rows * s.columns;
      VectCopy(3, p, place);
    }
  }
  if (found < 0) return 0;
  picked[0] = kPatchPointKind;
  picked[1] = found;
  if (index != nullptr) *index = found;
  if (world != nullptr) LocalToWorld(place, world);
  return 1;
}

int32_t CPatchSurf::HitPoint(int32_t hit, int32_t* outPart) {
  if (open == 0) return 0;
  picked[0] = picked[1] = 0;
  double world[3];
  int32_t index = 0;
  if (PickHandle(hit, world, &index) == 0) return 0;
  if (outPart != nullptr) {
    outPart[0] = picked[0];
    outPart[1] = picked[1];
  }
  return 1;
}

// Looks for a handle of the same joint as the given point under the hit. The current pick is not
// touched; the answer goes to outPart.
int32_t CPatchSurf::HitNeighbourPoint(int32_t hit, const int32_t* part, int32_t* outPart) {
  if (open == 0 || part == nullptr || outPart == nullptr || part[0] != kPatchPointKind) return 0;
  const int32_t k = (part[1] >> 16) & 0xffff;
  const MemHandle h = PartGrid(k);
  if (h == 0) return 0;
  void* g = MemHandleDref(h);
  const GridShape s(g);
  const int32_t n = part[1] & 0xffff;
  // The origin handle has no joint.
  if (n >= s.rows * s.columns) return 0;
  const int32_t r = n / s.columns, c = n % s.columns;
  int32_t jr = 0, jc = 0;
  OwningJoint(s, r, c, &jr, &jc);
  const int16_t at[2] = {ScreenX(hit), ScreenY(hit)};
  auto distance = [&](int32_t row, int32_t column) {
    double p[3];
    ReadPlace(g, row, column, p);
    int16_t q[2];
    return LocalToScreen(p, q) != 0 ? ScreenPointDist(q, at) : 25000;
  };
  // A hit on the joint itself is refused, so the joint wins where its own circle overlaps that of
  // a short handle.
  if (distance(jr, jc) < kJointRadius) return 0;
  JointHandle handles[4];
  JointHandles(g, s, jr, jc, r, c, r == 0, c == 0, handles);
  for (const JointHandle& e : handles) {
    if (e.row < 0 || distance(e.row, e.column) >= kJointRadius) continue;
    outPart[0] = kPatchPointKind;
    outPart[1] = (k << 16) | (e.row * s.columns + e.column);
    return 1;
  }
  return 0;
}

// Selects the joints inside the rectangle, whose edges count as inside. The rectangle is given as
// least x, least y, greatest x, greatest y. When several joints match, picked ends up holding the
// last one.
int32_t CPatchSurf::HitObject(const int32_t* rect) {
  if (open == 0 || rect == nullptr) return 0;
  picked[0] = picked[1] = 0;
  CGSelect* selection = ModelSelection(GetCurrentModel());
  for (int32_t k = 0; k < PartCount(); ++k) {
    const MemHandle h = PartGrid(k);
    if (h == 0) continue;
    const GridShape s(MemHandleDref(h));
    // A closed direction's last corner row or column is its first.
    const int32_t lastU = (closureFlags & 4) != 0 ? s.patchesU - 1 : s.patchesU;
    const int32_t lastV = (closureFlags & 8) != 0 ? s.patchesV - 1 : s.patchesV;
    for (int32_t a = 0; a <= lastU; ++a)
      for (int32_t b = 0; b <= lastV; ++b) {
        const int32_t id = (k << 16) | (a * s.degU * s.columns + b * s.degV);
        const int32_t pick[2] = {kPatchPointKind, id};
        double p[3];
        GetPoint(pick, p);
        int16_t q[2];
        if (LocalToScreen(p, q) == 0 || q[0] < rect[0] || q[0] > rect[2] || q[1] < rect[1] || q[1] > rect[3]) continue;
        picked[0] = kPatchPointKind;
        picked[1] = id;
        if (selection != nullptr) selection->SelectPart(this, kPatchPointKind, id, 1);
      }
  }
  return picked[0] != 0 ? 1 : 0;
}

void CPatchSurf::SelectFirstPoint(const int32_t*) {
  picked[0] = kPatchPointKind;
  picked[1] = 0;
  if (CGSelect* selection = ModelSelection(GetCurrentModel())) selection->SelectPart(this, kPatchPointKind, 0, 0);
}

// Steps from joint to joint, along v first, then to the next u boundary, then to the next part,
// and from the last part back to part 0. An invalid pick starts again at the first point.
void CPatchSurf::SelectNextPoint(const int32_t* part) {
  void* g = GetPickedGrid(part, nullptr);
  if (g == nullptr) {
    SelectFirstPoint(part);
    return;
  }
  const GridShape s(g);
  int32_t k = (part[1] >> 16) & 0xffff;
  const int32_t index = part[1] & 0xffff;
  // Dividing by the degree rounds down, so a handle steps on from the joint at or before it. In a
  // cubic row, column 2 gives joint 0 and the next is column 3; column 4 gives joint 1 and the
  // next is column 6.
  int32_t a = std::min(index / s.columns / s.degU, s.patchesU), b = std::min(index % s.columns / s.degV, s.patchesV);
  if (++b > s.patchesV) {
    b = 0;
    if (++a > s.patchesU) {
      a = 0;
      if (++k >= PartCount() || PartGrid(k) == 0) k = 0;
    }
  }
  int32_t columns = s.columns, degU = s.degU, degV = s.degV;
  // Both are zero only after the walk has run off the end of a grid. The part may then be another
  // one with its own column count and degrees, and the index must be built from those.
  if (a == 0 && b == 0) {
    const GridShape t(MemHandleDref(PartGrid(k)));
    columns = t.columns;
    degU = t.degU;
    degV = t.degV;
  }
  picked[0] = kPatchPointKind;
  picked[1] = (k << 16) | (a * degU * columns + b * degV);
  if (CGSelect* selection = ModelSelection(GetCurrentModel()))
    selection->SelectPart(this, kPatchPointKind, picked[1], 0);
}

void CPatchSurf::DrawPointHandles() {
  Rdr(&RenderServices::setColor, objNumber);
  for (int32_t k = 0; k < PartCount(); ++k) {
    const MemHandle h = PartGrid(k);
    if (h == 0) continue;
    void* g = MemHandleDref(h);
    const GridShape s(g);
    for (int32_t a = 0; a <= s.patchesU; ++a)
      for (int32_t b = 0; b <= s.patchesV; ++b) {
        double p[3];
        ReadPlace(g, std::min(a * s.degU, s.rows - 1), std::min(b * s.degV, s.columns - 1), p);
        Rdr(&RenderServices::drawPoint, static_cast<const double*>(p));
      }
  }
  DrawIdLabel();
}

void CPatchSurf::DrawPointHandle(const int32_t* part) {
  if (part == nullptr || part[0] != kPatchPointKind) return;
  const int32_t k = (part[1] >> 16) & 0xffff, n = part[1] & 0xffff;
  const MemHandle h = PartGrid(k);
  if (h == 0) return;
  void* g = MemHandleDref(h);
  const GridShape s(g);
  if (n >= s.rows * s.columns) {
    DrawIdLabel();
  } else {
    Rdr(&RenderServices::setColor, objNumber);
    const int32_t r = n / s.columns, c = n % s.columns;
    int32_t jr = 0, jc = 0;
    OwningJoint(s, r, c, &jr, &jc);
    double joint[3];
    ReadPlace(g, jr, jc, joint);
    Rdr(&RenderServices::drawPoint, static_cast<const double*>(joint));
    // Right after a drag of this point the spans beside its joint follow it as curves.
    const bool live = (objFlags & kObjPointMoved) != 0 && picked[0] == kPatchPointKind && picked[1] == part[1];
    if (live) objFlags &= ~kObjPointMoved;
    const MemHandle scratch = live ? BezierHandleScratch() : 0;
    // Consecutive spans share their joint point. The first span fills points 0 to 3 and sets count
    // to 4; the second starts at point 3, fills up to 6 and sets count to 7. A count of 1 means
    // that no span was added.
    int32_t count = 1;
    // The four control points from (r0, c0) on, a row (dr) or column (dc) apart.
    auto addSpan = [&](int32_t r0, int32_t c0, int32_t dr, int32_t dc) {
      if (scratch == 0) return;
      // A span needs four points in a line, so one that would run off the grid is dropped whole.
      if (r0 < 0 || c0 < 0 || r0 + 3 * dr >= s.rows || c0 + 3 * dc >= s.columns) return;
      const CurveData curve(MemHandleDref(scratch));
      for (int32_t i = 0; i < 4; ++i) ReadPlace(g, r0 + i * dr, c0 + i * dc, curve.Point(count - 1 + i));
      count += 3;
    };
    auto flush = [&]() {
      if (scratch != 0 && count > 1) {
        CurveData(MemHandleDref(scratch)).SetCount(count);
        Rdr(&RenderServices::drawBezier, scratch);
      }
      count = 1;
    };
    CGSelect* selection = ModelSelection(GetCurrentModel());
    // With two or more points selected the handles and their spans are left out and the joint
    // alone is drawn.
    const bool showHandles = selection == nullptr || selection->CountSelectedParts(this) < 2;
    JointHandle handles[4];
    JointHandles(g, s, jr, jc, r, c, r == 0, c == 0, handles);
    for (int32_t d = 0; d < 4; ++d) {
      const JointHandle& e = handles[d];
      if (e.row >= 0 && showHandles) {
        double p[3];
        ReadPlace(g, e.row, e.column, p);
        Rdr(&RenderServices::moveTo3D, static_cast<const double*>(joint));
        Rdr(&RenderServices::lineTo3D, static_cast<const double*>(p));
        Rdr(&RenderServices::drawPoint, static_cast<const double*>(p));
        if (live && s.degU == 3 && d < 2) {
          // Across a seam the span before row 0 is the last patch. With 7 rows it starts at row 3
          // and ends at row 6, which is the same place as row 0.
          if (d == 0) addSpan(e.acrossSeam ? s.rows - 4 : jr - 3, jc, 1, 0);
          if (d == 1) addSpan(e.acrossSeam ? 0 : jr, jc, 1, 0);
        }
        if (live && s.degV == 3 && d >= 2) {
          if (d == 2) addSpan(jr, e.acrossSeam ? s.columns - 4 : jc - s.degV, 0, 1);
          if (d == 3) addSpan(jr, e.acrossSeam ? 0 : jc, 0, 1);
        }
      }
      // The u pair and the v pair are drawn as separate curves; without the flush between them the
      // v spans would be chained onto the end of the u curve.
      if (d == 1 || d == 3) flush();
    }
  }
  if ((surfaceFlags & kSurfOriginMoved) != 0) {
    surfaceFlags &= ~kSurfOriginMoved;
    DrawGeometry();
  }
}

void CPatchSurf::AddToBounds(int32_t useMatrix, double* box) {
  if (controlGrid == 0) {
    for (int32_t i = 0; i < 3; ++i) {
      box[i] = -1e50;
      box[3 + i] = 1e50;
    }
    return;
  }
  // Without the matrix, the box is overwritten with the bounds of the control points of the main
  // grid and the parts, and the base class then continues from it. With positive weights a Bezier
  // patch stays inside the hull of its control points, so these bounds enclose the surface.
  if (useMatrix == 0) {
    GridControlBounds(MemHandleDref(controlGrid), box);
    for (const PatchPart& p : parts) {
      if (p.grid == 0) continue;
      double more[6];
      GridControlBounds(MemHandleDref(p.grid), more);
      for (int32_t i = 0; i < 3; ++i) {
        box[i] = std::min(box[i], more[i]);
        box[3 + i] = std::max(box[3 + i], more[3 + i]);
      }
    }
  }
  CSurface::AddToBounds(useMatrix, box);
}

int32_t CPatchSurf::CountControlPoints() {
  if (controlGrid == 0) return -1;
  int32_t total = 0;
  for (int32_t k = 0; k < PartCount(); ++k) {
    const MemHandle h = PartGrid(k);
    if (h == 0) continue;
    const GridShape s(MemHandleDref(h));
    // Takes off the inner points of each patch, which cannot be moved by themselves. A single
    // cubic patch of 4 by 4 points gives 16 - 1 * 2 * 2 = 12.
    total += s.rows * s.columns - s.patchesU * s.patchesV * (s.degU - 1) * (s.degV - 1);
    // In a closed v direction the last column repeats the first, so one point a row is taken off.
    // With 4 rows and 7 columns that gives 28 - 8 - 4 = 16.
    if ((closureFlags & 8) != 0) total -= s.rows;
  }
  return total;
}

int32_t CPatchSurf::GetAttributeCode(const int32_t* key) {
  if (key != nullptr && key[0] == kPatchAttrKind && key[1] == kPatchSurfAttrPointOffset) return CountControlPoints();
  return -1;
}

int32_t CPatchSurf::GetAttribute(const int32_t* key, void* out, int32_t qualifier) {
  // Other kinds and the control point key go to CBezSurf. An unknown key of this kind goes
  // straight to CSurface in the default case and skips CBezSurf; SetAttribute routes in the same
  // way.
  if (key == nullptr || out == nullptr || key[0] != kPatchAttrKind || key[1] == kBezSurfAttrControlPoint)
    return CBezSurf::GetAttribute(key, out, qualifier);
  switch (key[1]) {
    case kPatchSurfAttrPointOffset: {
      auto* p = static_cast<double*>(out);
      p[0] = p[1] = p[2] = 0.0;
      // The qualifier is a packed part and point index. A negative one names no point and leaves
      // the output at zero.
      if (qualifier >= 0) {
        const int32_t pick[2] = {kPatchPointKind, qualifier};
        GetPointOffset(pick, p);
      }
      return 0;
    }
    case kPatchSurfAttrTolerance:
      *static_cast<double*>(out) = GetFacetTolerance();
      return 1;
    case kPatchSurfAttrSubdivU:
      *static_cast<int32_t*>(out) = GetUSubdivisions();
      return 1;
    case kPatchSurfAttrSubdivV:
      *static_cast<int32_t*>(out) = GetVSubdivisions();
      return 1;
    default:
      return CSurface::GetAttribute(key, out, qualifier);
  }
}

int32_t CPatchSurf::SetAttribute(const int32_t* key, const void* value, int32_t qualifier) {
  if (key == nullptr || value == nullptr || key[0] != kPatchAttrKind || key[1] == kBezSurfAttrControlPoint)
    return CBezSurf::SetAttribute(key, value, qualifier);
  switch (key[1]) {
    case kPatchSurfAttrPointOffset:
      if (qualifier >= 0) {
        const int32_t pick[2] = {kPatchPointKind, qualifier};
        SetPointOffset(pick, static_cast<const double*>(value));
      }
      return 0;
    case kPatchSurfAttrTolerance:
      SetFacetTolerance(*static_cast<const double*>(value));
      return 1;
    case kPatchSurfAttrSubdivU:
      SetUSubdivisions(*static_cast<const int32_t*>(value));
      return 1;
    case kPatchSurfAttrSubdivV:
      SetVSubdivisions(*static_cast<const int32_t*>(value));
      return 1;
    default:
      return CSurface::SetAttribute(key, value, qualifier);
  }
}

// ---- Facet settings of the level in force ----

double CPatchSurf::GetFacetTolerance() const { return facetTolerance[CurrentFacetLevel()]; }
// Level 1 holds its own values once set (0x20000); until then level 0 sets both.
void CPatchSurf::SetFacetTolerance(double tolerance) {
  // NaN, infinite, zero and negative values are ignored and the old tolerance stays in force.
  if (!std::isfinite(tolerance) || tolerance <= 0.0) return;
  const int32_t level = CurrentFacetLevel();
  facetTolerance[level] = tolerance;
  if (level == 1) surfaceFlags |= kPatchSurfLevelsApart;
  else if ((surfaceFlags & kPatchSurfLevelsApart) == 0) facetTolerance[1] = tolerance;
}
int32_t CPatchSurf::UsesFixedSubdivisions() const {
  return (surfaceFlags & kFixedBit[CurrentFacetLevel()]) != 0 ? 1 : 0;
}
// This switch changes the level in force alone. Unlike the tolerance and the subdivision counts,
// it is not copied from level 0 to level 1.
void CPatchSurf::SetFixedSubdivisions(int32_t on) {
  const int32_t bit = kFixedBit[CurrentFacetLevel()];
  surfaceFlags = on != 0 ? surfaceFlags | bit : surfaceFlags & ~bit;
}
int32_t CPatchSurf::GetUSubdivisions() const { return facet[CurrentFacetLevel()].subdivU; }
void CPatchSurf::SetUSubdivisions(int32_t n) {
  const int32_t level = CurrentFacetLevel();
  // Counts outside the range are brought to its nearest end and not refused. While the levels are
  // not yet apart, the value copied to level 1 is the clamped one.
  facet[level].subdivU = std::clamp(n, 0, kMaxSubdivisions);
  if (level == 1) surfaceFlags |= kPatchSurfLevelsApart;
  else if ((surfaceFlags & kPatchSurfLevelsApart) == 0) facet[1].subdivU = facet[0].subdivU;
}
int32_t CPatchSurf::GetVSubdivisions() const { return facet[CurrentFacetLevel()].subdivV; }
void CPatchSurf::SetVSubdivisions(int32_t n) {
  const int32_t level = CurrentFacetLevel();
  facet[level].subdivV = std::clamp(n, 0, kMaxSubdivisions);
  if (level == 1) surfaceFlags |= kPatchSurfLevelsApart;
  else if ((surfaceFlags & kPatchSurfLevelsApart) == 0) facet[1].subdivV = facet[0].subdivV;
}
int32_t CPatchSurf::DrawsNormals() const { return (surfaceFlags & kNormalsBit[CurrentFacetLevel()]) != 0 ? 1 : 0; }
void CPatchSurf::SetDrawNormals(int32_t on) {
  const int32_t bit = kNormalsBit[CurrentFacetLevel()];
  surfaceFlags = on != 0 ? surfaceFlags | bit : surfaceFlags & ~bit;
}

// ---- Grid shaping ----

void CPatchSurf::ReverseDirection() {
  // Grid and mesh are reversed together, so the existing facets still match and no new cut is
  // asked for. Reversing one without the other would pair facets with the wrong rows.
  for (int32_t k = 0; k < PartCount(); ++k) {
    if (const MemHandle g = PartGrid(k)) ReverseGridRows(g);
    if (const MemHandle m = PartMesh(k)) ReverseGridMeshRows(MemHandleDref(m));
  }
  // Cuts kept for an edit no longer match the reversed grids.
  editedPoint = -1;
  surfaceFlags &= ~kPatchSurfEdited;
  ModelNotifyObjChanged(this);
  objFlags |= kObjChangedAndDirty;
}

// Takes the control points into deformation space, deforms them there and brings them back, so the
// surface stays made of patches of the same degrees. Points are worked on in a separate array, and
// the grid is written once a whole part is done.
void CPatchSurf::ApplyDeformation() {
  if (controlGrid == 0) return;
  CGObj::ApplyDeformation();
  double m[16], inverse[16];
  GetDeformSpaceMatrix(this, m, inverse);
  std::vector<double> place;
  for (int32_t k = 0; k < PartCount(); ++k) {
    const MemHandle h = PartGrid(k);
    if (h == 0) continue;
    void* g = MemHandleDref(h);
    const GridShape s(g);
    if (s.rows < 1 || s.columns < 1) continue;
    // The positions (weights divided out) in deformation space.
    place.assign(static_cast<size_t>(s.rows) * s.columns * 3, 0.0);
    for (int32_t r = 0; r < s.rows; ++r)
      for (int32_t c = 0; c < s.columns; ++c) {
        double* p = place.data() + 3 * (static_cast<size_t>(r) * s.columns + c);
        ReadPlace(g, r, c, p);
        VectXform(3, p, m, p);
      }
    // With cubic directions the corners lie at 0, 3, 6 and so on, so each handle belongs to a
    // single corner. With degree 2 they lie at 0, 2, 4, and point 1 would be moved twice, once for
    // corner 0 and once for corner 2.
    if (s.degU == 3 && s.degV == 3) {
      // Each corner carries its tangent and twist points along by the deformation's
      // frame and curvature there.
      for (int32_t ci = 0; ci <= s.patchesU; ++ci)
        for (int32_t cj = 0; cj <= s.patchesV; ++cj)
          DeformPatchCorner(place.data(), s.columns, std::min(ci * 3, s.rows - 1), std::min(cj * 3, s.columns - 1),
                            s.rows - 1, s.columns - 1);
    } else {
      // Where corners lie closer than three points apart a point may be both a
      // corner and another corner's handle: every point moves by itself.
      for (size_t i = 0; i < place.size(); i += 3) {
        // The deformation is prepared for this very point first, while the array still holds its
        // undeformed position.
        SetupDeformAtPoint(place.data() + i);
        DeformPoint(place.data() + i, place.data() + i);
      }
    }
    for (int32_t r = 0; r < s.rows; ++r)
      for (int32_t c = 0; c < s.columns; ++c) {
        double* p = place.data() + 3 * (static_cast<size_t>(r) * s.columns + c);
        VectXform(3, p, inverse, p);
        WritePlace(g, r, c, p);
      }
    UpdatePatchGridBounds(g);
  }
  DeformAttachedTrims(this);
  // Cuts kept for an edit no longer match the deformed grids; the caps are cut again
  // from the new facets.
  editedPoint = -1;
  surfaceFlags |= kPatchSurfRefacet;
  surfaceFlags &= ~kPatchSurfEdited;
  Rebuild();
  ReleaseCapMeshes();
}

// Without a selection on this surface the corners of every part are smoothed; otherwise just those
// that the selected points belong to. A selected handle stands for its corner, and the origin
// handle is passed over.
void CPatchSurf::SmoothControlGrid() {
  CGSelect* selection = ModelSelection(GetCurrentModel());
  if (selection == nullptr || selection->CountSelectedParts(this) < 1) {
    for (int32_t k = 0; k < PartCount(); ++k)
      if (const MemHandle g = PartGrid(k)) SmoothPatchCorners(g);
  } else {
    selection->ForEachSelectedPart(
        this,
        [](const int32_t* part, void* user) {
          auto* self = static_cast<CPatchSurf*>(user);
          MemHandle h = 0;
          void* g = self->GetPickedGrid(part, &h);
          if (g == nullptr) return;
          const GridShape s(g);
          const int32_t index = part[1] & 0xffff;
          if (index >= s.rows * s.columns) return;
          SmoothPatchCorner(h, GridShape::Corner(index / s.columns, s.degU, s.patchesU),
                            GridShape::Corner(index % s.columns, s.degV, s.patchesV));
        },
        this);
  }
  // The smoothed corners may lie anywhere in the grids, so the mark for cutting around a single
  // edited point is dropped and the whole surface is cut again.
  surfaceFlags |= kPatchSurfRefacet;
  surfaceFlags &= ~kPatchSurfEdited;
  ModelNotifyObjChanged(this);
  objFlags |= kObjChangedAndDirty;
}

void CPatchSurf::SetUniformKnots() {
  // Stops at the first grid that fails and leaves its error pending. Grids before it already have
  // their new tables.
  for (int32_t k = 0; k < PartCount(); ++k)
    if (const MemHandle g = PartGrid(k); g != 0 && SetUniformGridKnots(g) != 0) return;
}

// Returns 0 for an open curve, closed for one with a corner at its seam, and both words together
// when the tangents at the two ends point the same way.
int32_t CurveSeamWord(CCurve* curve, int32_t closed, int32_t smooth) {
  if (curve == nullptr || curve->IsClosed() == 0) return 0;
  double d0[3], d1[3];
  curve->DerivativeAt(0.0, 1, 1, d0);
  curve->DerivativeAt(1.0, 1, -1, d1);
  const double l0 = VectMag(3, d0), l1 = VectMag(3, d1);
  // The quotient is the cosine of the angle between the end tangents, so their lengths do not
  // matter: (2, 0, 0) and (5, 0, 0) give 10 / 10 = 1. A tangent of zero length has no direction;
  // it is tested first, which also avoids a division by zero, and counts as not smooth.
  if (FpRSign(l0) != 0 && FpRSign(l1) != 0 && FpCmp(VectDot(3, d0, d1) / (l0 * l1), 1.0) == 0) return closed | smooth;
  return closed;
}

// A surface without caps or without part curves has nothing that could leave the plane, so it
// answers 1.
int32_t CPatchSurf::PartsInPlane(const double* plane) {
  std::vector<CCurve*>* curves = PartObjects();
  if ((surfaceFlags & kPatchSurfCaps) == 0 || curves == nullptr) return 1;
  for (CCurve* curve : *curves)
    if (curve != nullptr && curve->LiesInPlane(plane) == 0) return 0;
  return 1;
}

void CPatchSurf::DecideCaps() {
  if ((surfaceFlags & kPatchSurfCaps) == 0) return;
  // Both ends start out as planar, and a row that leaves the plane takes the flag away. Starting
  // from the old flags would keep an end non-planar after its grid had become flat again.
  surfaceFlags |= kSurfStartCapPlanar | kSurfEndCapPlanar;
  if (controlGrid == 0) return;
  int32_t most = 0;
  for (int32_t k = 0; k < PartCount(); ++k)
    if (const MemHandle g = PartGrid(k)) most = std::max<int32_t>(most, RecordGet<int16_t>(MemHandleDref(g), kPatchOffColumns));
  const MemHandle buffer = MemNewHandle(CurveDataSize(most + 3, 3));
  std::vector<double> row(static_cast<size_t>(most + 3) * 4);
  if (buffer == 0) {
    ResetErrorHandler(kErrMemory);
    PostSurfaceError(kSurfErrMemory);
    return;
  }
  const CurveData rec(MemHandleLock(buffer));
  for (const int32_t end : {0, 1}) {
    const int32_t flag = end == 0 ? kSurfStartCapPlanar : kSurfEndCapPlanar;
    double normal[3] = {0, 0, 0}, offset = 0.0;
    // One row out of plane settles the matter, so the remaining parts are not looked at for this
    // end.
    for (int32_t k = 0; k < PartCount() && (surfaceFlags & flag) != 0; ++k) {
      const MemHandle h = PartGrid(k);
      if (h == 0) continue;
      void* g = MemHandleDref(h);
      const int32_t columns = RecordGet<int16_t>(g, kPatchOffColumns), values = RecordGet<int16_t>(g, kPatchOffValues);
      if (columns < 1 || values < 3 || values > 4) continue;
      GetGridBoundary(g, 0, end, 0, row.data());
      // The end row's control points, weights divided out.
      rec.SetDegree(RecordGet<int16_t>(g, kPatchOffVStep));
      rec.SetCount(columns);
      rec.SetDimension(3);
      rec.SetRational(0);
      for (int32_t c = 0; c < columns; ++c) {
        const double* p = row.data() + static_cast<size_t>(c) * values;
        const double w = values == 4 && p[3] != 0.0 ? p[3] : 1.0;
        for (int32_t i = 0; i < 3; ++i) rec.Point(c)[i] = p[i] / w;
      }
      if (k == 0) {
        // The first grid's row gives the plane: a closed row as a polygon, an open
        // one closed by its chord.
        const bool closed = FpRSign(VectDist(3, rec.Point(0), rec.Point(columns - 1))) == 0;
        CurveDataNormal(rec, normal, closed, !closed);
        // The plane is the set of points where normal · p + offset is 0. With normal (0, 0, 1) and
        // a first point at z = 5 the offset is -5. Rows of later parts are tested against this
        // same plane and not one of their own.
        offset = -VectDot(3, normal, rec.Point(0));
      }
      if (!IsCurveDataInPlane(rec, normal, offset)) surfaceFlags &= ~flag;
    }
  }
  MemHandleUnlock(buffer);
  MemHandleRelease(buffer);
}

// Gives each part grid a knot table whose u run is copied from the main grid and whose v run comes
// from the part's own curve. Part i is paired with curve i, and pairs with a missing curve or grid
// are skipped.
void CPatchSurf::SetPartKnots() {
  std::vector<CCurve*>* curves = PartObjects();
  if (parts.empty() || curves == nullptr || curves->empty() || controlGrid == 0) return;
  const void* first = MemHandleDref(controlGrid);
  const MemHandle firstKnots = RecordGet<uint32_t>(first, kPatchOffKnots);
  if (firstKnots == 0) return;
  const int32_t f = PatchCountU(first);
  // The main table must hold at least the f + 1 entries copied below, or the copy would read past
  // its end.
  if (f < 1 || MemHandleSize(firstKnots) < static_cast<int64_t>(f + 1) * 8) return;
  for (size_t i = 0; i < parts.size() && i < curves->size(); ++i) {
    CCurve* curve = (*curves)[i];
    const MemHandle grid = parts[i].grid;
    if (curve == nullptr || grid == 0) continue;
    void* g = MemHandleDref(grid);
    // The old table is released and its field cleared at once, so a part that is skipped or fails
    // later is left with no table and not with a released handle.
    if (const MemHandle old = RecordGet<uint32_t>(g, kPatchOffKnots); old != 0) {
      MemHandleRelease(old);
      RecordPut<uint32_t>(g, kPatchOffKnots, 0);
    }
    const MemHandle data = curve->ToBezierData();
    if (data == 0) return;
    int32_t m = 0;
    {
      // The inner block ends the lock before the data can be released further down.
      CurveDataLock lock(data);
      m = lock->Segments();
    }
    // The table must fit the grid it describes: its v run has one entry a boundary.
    if (m < 1 || m != PatchCountV(g)) {
      ReleaseCurveData(data);
      continue;
    }
    // One entry for each boundary in both directions: with 2 patches in u and 4 in v, 3 + 5 = 8
    // doubles, and the v run starts at entry 3.
    const MemHandle knots = MemNewHandle((f + 1 + m + 1) * static_cast<int32_t>(sizeof(double)));
    if (knots == 0) {
      ReleaseCurveData(data);
      PostSurfaceError(kSurfErrMemory);
      return;
    }
    auto* table = static_cast<double*>(MemHandleLock(knots));
    std::memcpy(table, MemHandleDref(firstKnots), static_cast<size_t>(f + 1) * sizeof(double));
    {
      CurveDataLock lock(data);
      ComputeJointParams(*lock, lock->Points(), m, table + f + 1);
    }
    MemHandleUnlock(knots);
    ReleaseCurveData(data);
    // From here the table belongs to the grid, and the next call of this method releases it
    // through this field.
    RecordPut<uint32_t>(MemHandleDref(grid), kPatchOffKnots, knots);
    if (ErrAnyPending()) return;
  }
}

// Leaves kPatchSurfEdited and editedPoint as they are, so that the rebuild can still limit itself
// to the patches around the edited point.
void CPatchSurf::RefacetEditedPart() {
  surfaceFlags |= kPatchSurfRefacet;
  Rebuild();
}
