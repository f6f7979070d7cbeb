/*
 * Cuts a patch surface into a grid of pieces whose corner nodes carry u and v parameters and links
 * left, right, up and down, and turns such a grid into a mesh. NodeGridTessellateFixed runs the
 * whole path: patches are linked, cut across u, then along v, meshed, and the pools closed.
 * BuildBlockGrid instead hands back its first node with the pools still open, for
 * SubdivideBlockGrid or the imposed parameter lists to work on. ConformPatchGrid splits pieces
 * until no node lies inside a piece's edge, because MeshFromNodeGrid reads full rows and columns.
 * Nodes and pieces live in shared pools and refer to one another by index, a negative index
 * meaning no link.
 */
#include "surfaces/facets/NodeGridTessellation.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/korvath/Errors.h"
#include "surfaces/SurfaceErrors.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceRecords.h"

namespace {

// Pieces no wider than this are not cut again: 1/128 of the surface.
constexpr int32_t kFinestSpan = 256;

ParamNode* N(int32_t index) { return GetGridNode(index); }
PatchPiece* P(int32_t index) { return GetPatchPiece(index); }

bool Fail(int32_t code) {
  PostSurfaceError(code);
  return false;
}

// A new piece, reserving first; null with the memory error pending.
PatchPiece* MakePiece() {
  if (!ReservePatchPieces(1, 20)) return nullptr;
  return NewPatchPiece();
}

// Boundary k of a block of n patches: k equal steps, the last exactly 32768.
ParamUnit BlockBoundary(int32_t k, int32_t n) {
  // For n = 3 the step is 10922, giving 0, 10922, 21844 and 32768; the last span takes the two
  // units lost to the integer division.
  return static_cast<ParamUnit>(k >= n ? kParamUnits : k * (kParamUnits / n));
}

// From `node` along up (right) links to the node at `param` exactly; -1 with 13/27
// when the line ends first.
int32_t WalkTo(int32_t node, ParamUnit param, bool up) {
  while (node >= 0 && (up ? N(node)->v : N(node)->u) != param) node = up ? N(node)->up : N(node)->right;
  if (node < 0) PostSurfaceError(kSurfErrGridLinks);
  return node;
}

// Counts nodes, the starting one included, so the answer is one more than the number of pieces
// along the line.
int32_t CountAlong(int32_t node, bool up) {
  int32_t count = 0;
  for (; node >= 0; node = up ? N(node)->up : N(node)->right) ++count;
  return count;
}

// One junction of the piece resolved (1), none found (0), failure (-1).
int32_t ResolveJunction(void* grid, int32_t n, int32_t p) {
  const PatchPiece* piece = P(p);
  const int32_t c01 = piece->cornerULoVHi, c10 = piece->cornerUHiVLo, c11 = piece->cornerUHiVHi;
  if (c01 < 0 || c10 < 0 || c11 < 0) return Fail(kSurfErrGridLinks), -1;
  ParamUnit param = 0;
  const int32_t up = N(n)->up, right = N(n)->right, down = N(c11)->down, left = N(c11)->left;
  if (up < 0 || right < 0 || down < 0 || left < 0) return Fail(kSurfErrGridLinks), -1;
  // A corner's link that does not lead straight to the piece's next corner means another node sits
  // on that edge. On the left or bottom edge only this piece is split: the new node falls on its
  // far edge, where the walk in ConformPatchGrid has yet to come.
  if (up != c01 || right != c10) {
    const bool alongV = up != c01;
    const double t = alongV ? EdgeNodeFraction(n, up, &param, c01, 1) : EdgeNodeFraction(n, right, &param, c10, 0);
    // P(p) is looked up again once MakePiece has reserved room, so nothing rests on the pointer
    // taken at the top. The old piece is both the source of the split and one of its halves.
    PatchPiece* other = MakePiece();
    if (other == nullptr) return -1;
    const bool split = alongV ? SplitPieceAtV(grid, P(p), t, param, P(p), other)
                              : SplitPieceAtU(grid, P(p), t, param, P(p), other);
    return split ? 1 : -1;
  }
  // A junction on the right or top edge would put a new node on the side of pieces the walk has
  // already passed, so the cut is carried on through them, starting with this piece.
  if (down != c10) {
    const double t = EdgeNodeFraction(c10, down, &param, c11, 1);
    return CarrySplitLeft(grid, n, t, param) ? 1 : -1;
  }
  if (left != c01) {
    const double t = EdgeNodeFraction(c01, left, &param, c11, 0);
    return CarrySplitDown(grid, n, t, param) ? 1 : -1;
  }
  return 0;
}

// The carry of a split along a line of pieces' lower-left corners.
bool CarrySplit(void* grid, int32_t node, double fraction, ParamUnit param, bool down) {
  // The caller's fraction belongs to the range of the first piece cut, which is remembered here to
  // recognise later pieces of the same range.
  int32_t firstLo = -1, firstHi = -1;
  for (int32_t n = node; n >= 0; n = down ? N(n)->down : N(n)->left) {
    const int32_t p = N(n)->pieceULoVLo;
    if (p < 0) {
      // A node that is no piece's lower-left corner is stepped over, since it may lie on the edge
      // of a larger piece; it is an error only where the line ends.
      if ((down ? N(n)->down : N(n)->left) < 0) return Fail(kSurfErrPieceMissing);
      continue;
    }
    const PatchPiece* piece = P(p);
    const int32_t far = down ? piece->cornerUHiVLo : piece->cornerULoVHi;
    if (far < 0) return Fail(kSurfErrGridLinks);
    const int32_t lo = down ? N(n)->u : N(n)->v, hi = down ? N(far)->u : N(far)->v;
    // A piece whose range does not hold the parameter ends the carry; conforming
    // finds whatever junction is left.
    if (CompareParams(param, static_cast<ParamUnit>(lo)) <= 0 || CompareParams(param, static_cast<ParamUnit>(hi)) >= 0)
      break;
    if (firstLo < 0) {
      firstLo = lo;
      firstHi = hi;
    }
    // A piece with another range gets its fraction from the parameter. With a cut at 4096, a first
    // piece over 0..8192 is cut at the fraction passed in, and a next one over 0..16384 at 4096 /
    // 16384 = 0.25.
    const double t = (lo == firstLo && hi == firstHi) ? fraction : (param - lo) / static_cast<double>(hi - lo);
    PatchPiece* other = MakePiece();
    if (other == nullptr) return false;
    if (!(down ? SplitPieceAtU(grid, P(p), t, param, P(p), other) : SplitPieceAtV(grid, P(p), t, param, P(p), other)))
      return false;
  }
  return true;
}

// Halves a piece until it is flat within the tolerance or too narrow to cut, recursing into the
// lower half and looping on the upper. The u version hands each finished piece to the v version,
// which never goes back to u. Nothing is returned, so callers learn of a failure from the pending
// error.
template <bool kAcrossU>
void Refine(void* grid, int32_t p, double tolerance) {
  for (;;) {
    // Also stops the loop when the recursion into a lower half has left an error. Room is reserved
    // before the pointers to the halves are taken.
    if (ErrAnyPending() || !ReservePatchPieces(2, 20) || !ReserveGridNodes(4, kSplitNodeBatch)) return;
    PatchPiece* lo = NewPatchPiece();
    PatchPiece* hi = NewPatchPiece();
    if (lo == nullptr || hi == nullptr) return;
    PatchPiece* piece = P(p);
    const int32_t c00 = piece->cornerULoVLo, far = kAcrossU ? piece->cornerUHiVLo : piece->cornerULoVHi;
    if (c00 < 0 || far < 0) return (void)Fail(kSurfErrGridLinks);
    const int32_t a = kAcrossU ? N(c00)->u : N(c00)->v, b = kAcrossU ? N(far)->u : N(far)->v;
    // A span of 32768 comes down to 256 after seven halvings, so one direction ends with at most
    // 128 pieces across the full range.
    bool flat = b - a <= kFinestSpan;
    if (kAcrossU) {
      SplitPatchU(piece->points, 0.5, &lo->points, &hi->points);
      flat = flat || IsPatchFlatU(piece->points, lo->points, hi->points, tolerance);
    } else {
      SplitPatchV(piece->points, 0.5, &lo->points, &hi->points);
      flat = flat || IsPatchFlatV(piece->points, lo->points, hi->points, tolerance);
    }
    // The halves were made only for the flatness test and go back to the pool before the v pass
    // asks for its own.
    if (flat) {
      FreePatchPiece(lo);
      FreePatchPiece(hi);
      if (kAcrossU) Refine<false>(grid, p, tolerance);
      return;
    }
    // The control points are split at exactly one half, but the parameter is cut to a whole unit:
    // a piece over 0..10923 gets its middle at 5461.
    const auto mid = static_cast<ParamUnit>(a + static_cast<int32_t>((b - a) * 0.5));
    if (!(kAcrossU ? SplitPieceU(piece, mid, lo, hi) : SplitPieceV(piece, mid, lo, hi))) return;
    // Freed only now, because the split still reads the old piece's corners and points.
    FreePatchPiece(P(p));
    // The index is taken before the recursion, which makes more pieces; the pointer hi is not used
    // after it.
    const int32_t upper = hi->index;
    Refine<kAcrossU>(grid, lo->index, tolerance);
    p = upper;
  }
}

// Makes count cuts, and so count + 1 equal pieces, by slicing one piece at a time off the low end
// and carrying on with the rest.
template <bool kAcrossU>
bool Subdivide(PatchPiece* piece, int32_t count) {
  if (count <= 0) return true;
  // A cut makes two pieces and frees one, so the last cut needs count + 1 pieces beyond the
  // starting one: three cuts need 2, 3 and then 4.
  if (!ReservePatchPieces(count + 1, count + 1) || !ReserveGridNodes(2 * (count + 1), 2 * (count + 1)))
    return false;
  int32_t p = piece->index;
  for (int32_t i = 0; i < count; ++i) {
    PatchPiece* lo = NewPatchPiece();
    PatchPiece* hi = NewPatchPiece();
    if (lo == nullptr || hi == nullptr) return false;
    piece = P(p);
    // The share of what is left, not of the whole. Three cuts use 1/4, 1/3 and 1/2, which puts
    // them at 8192, 16384 and 24576 on a piece over 0..32768.
    const double t = 1.0 / (count - i + 1);
    const int32_t c00 = piece->cornerULoVLo, far = kAcrossU ? piece->cornerUHiVLo : piece->cornerULoVHi;
    if (c00 < 0 || far < 0) return Fail(kSurfErrGridLinks);
    const int32_t a = kAcrossU ? N(c00)->u : N(c00)->v, b = kAcrossU ? N(far)->u : N(far)->v;
    const auto at = static_cast<ParamUnit>(a + static_cast<int32_t>((b - a) * t));
    if (kAcrossU) {
      SplitPatchU(piece->points, t, &lo->points, &hi->points);
      if (!SplitPieceU(piece, at, lo, hi)) return false;
    } else {
      SplitPatchV(piece->points, t, &lo->points, &hi->points);
      if (!SplitPieceV(piece, at, lo, hi)) return false;
    }
    FreePatchPiece(P(p));
    p = hi->index;
  }
  return true;
}

// A piece holding the control points of patch (a, b), linked at `node`; its index,
// -1 on failure.
int32_t LinkPatch(void* grid, int32_t a, int32_t b, ParamUnit uLo, ParamUnit uHi, ParamUnit vLo, ParamUnit vHi,
                  int32_t node) {
  PatchPiece* piece = MakePiece();
  if (piece == nullptr || !LoadPatchNet(grid, a, b, &piece->points)) return -1;
  ParamNode* at = N(node);
  // Both pointers go in by address, so the index returned is that of whatever piece points to
  // after the call.
  if (!LinkPieceCorners(&piece, uLo, uHi, vLo, vHi, &at)) return -1;
  return piece->index;
}

// The first node at (0, 0) of a fresh grid; -1 on failure.
int32_t FirstNode() {
  // Reserves nothing and sets no parameters itself: the pools must have been opened just before,
  // and (0, 0) is what NewGridNode hands out.
  ParamNode* first = NewGridNode();
  return first == nullptr ? -1 : first->index;
}

}  // namespace

// Refines across u and then v. The piece passed in is freed at its first split, so the caller's
// pointer must not be used afterwards.
void RefinePieceU(void* grid, PatchPiece* piece, double tolerance) { Refine<true>(grid, piece->index, tolerance); }
void RefinePieceV(void* grid, PatchPiece* piece, double tolerance) { Refine<false>(grid, piece->index, tolerance); }

// Direction 0 measures along u, anything else along v. With ends at 8192 and 24576 and the inner
// node at 12288 the answer is 4096 / 16384 = 0.25. *param is set even when the range is empty and
// the answer is 0.
double EdgeNodeFraction(int32_t start, int32_t inner, ParamUnit* param, int32_t end, int32_t direction) {
  const ParamNode *a = N(start), *x = N(inner), *b = N(end);
  const double lo = direction == 0 ? a->u : a->v, hi = direction == 0 ? b->u : b->v;
  *param = direction == 0 ? x->u : x->v;
  return hi > lo ? (*param - lo) / (hi - lo) : 0.0;
}

// Cuts at u = param, beginning with the piece whose lower-left corner is `node` and going on
// through the pieces below.
bool CarrySplitDown(void* grid, int32_t node, double fraction, ParamUnit param) {
  return CarrySplit(grid, node, fraction, param, true);
}

// Cuts at v = param in the same way, going on through the pieces to the left.
bool CarrySplitLeft(void* grid, int32_t node, double fraction, ParamUnit param) {
  return CarrySplit(grid, node, fraction, param, false);
}

bool ConformPatchGrid(void* grid, int32_t first) {
  // A carry stops at a piece whose range does not hold its line and leaves junctions
  // behind columns walked already, so the walk repeats until a pass splits nothing.
  for (bool changed = true; changed;) {
    changed = false;
    // The last column line is left out because no piece begins on it.
    for (int32_t column = first; column >= 0 && N(column)->right >= 0; column = N(column)->right) {
      for (int32_t n = column; n >= 0;) {
        if (ErrAnyPending()) return false;
        const int32_t p = N(n)->pieceULoVLo;
        if (p >= 0) {
          if (P(p)->cornerULoVLo != n) return Fail(kSurfErrPieceMissing);
          const int32_t resolved = ResolveJunction(grid, n, p);
          if (resolved < 0) return false;
          if (resolved > 0) {
            changed = true;
            // The split left a smaller piece at this corner, and its edges may hold further
            // junctions.
            continue;  // the same corner again
          }
        }
        n = N(n)->up;
      }
    }
  }
  return true;
}

bool SubdivideUniformU(void*, PatchPiece* piece, int32_t count) { return Subdivide<true>(piece, count); }
bool SubdivideUniformV(void*, PatchPiece* piece, int32_t count) { return Subdivide<false>(piece, count); }

// Needs a conforming grid, in which the columns have equal node counts. The caller owns the mesh
// returned; 0 comes with an error pending.
MemHandle MeshFromNodeGrid(void* grid, int32_t first, int32_t options, int32_t cornerNormals) {
  // Mesh rows follow u and mesh columns follow v: a grid of 4 by 2 pieces gives 5 rows of 3
  // vertices.
  const int32_t rows = CountAlong(first, false), columns = CountAlong(first, true);
  const MemHandle mesh = rows >= 2 && columns >= 2 ? NewGridMesh(kMeshPoints | kMeshNormals, options, rows, columns) : 0;
  if (mesh == 0) {
    PostSurfaceError(kSurfErrMemory);
    return 0;
  }
  void* m = MemHandleLock(mesh);
  // The bounds are the surface's own, not measured from the mesh vertices.
  std::memcpy(static_cast<uint8_t*>(m) + kMeshOffBounds, static_cast<const uint8_t*>(grid) + kPatchOffBounds,
              6 * sizeof(double));
  double *points = nullptr, *normals = nullptr;
  GetGridMeshArrays(m, &points, &normals, nullptr, nullptr);
  bool ok = true;
  // Row 0 from the first column's pieces at their u = 0 corners, row r from column
  // r - 1's pieces at their u = 1 corners; the last vertex of a column from the top
  // piece's upper corner.
  int32_t column = first;
  for (int32_t r = 0; r < rows && ok; ++r) {
    const int32_t uEnd = r == 0 ? 0 : 1;
    int32_t n = column, last = -1, c = 0;
    for (; n >= 0 && c < columns; n = N(n)->up, ++c) {
      // The top node begins no piece, so the piece below it is evaluated at v = 1. With three
      // vertices in a row, the first two use their own pieces at v = 0 and the third reuses the
      // second's.
      const bool top = N(n)->up < 0;
      const int32_t p = top ? last : N(n)->pieceULoVLo;
      // A column that ends before the first column's count is refused here; one that runs on past
      // it is caught after the loop.
      if (p < 0 || (top && c != columns - 1)) {
        ok = Fail(kSurfErrPieceMissing);
        break;
      }
      const int32_t vEnd = top ? 1 : 0;
      const PatchPiece* piece = P(p);
      double* at = points + (int64_t{r} * columns + c) * 3;
      EvalPatchPoint(piece->points, uEnd, vEnd, at);
      // The normal goes to the same offset in its array as the point has in its own.
      if (cornerNormals != 0) PatchCornerNormal(grid, piece->points.p, uEnd, vEnd, normals + (at - points));
      last = p;
    }
    if (ok && (c != columns || n >= 0)) ok = Fail(kSurfErrPieceMissing);
    // Rows 0 and 1 both read the first column of pieces, at its two u ends, so the step to the
    // right starts after row 1.
    if (r > 0) column = N(column)->right;
    if (ok && column < 0) ok = Fail(kSurfErrGridLinks);
  }
  if (ok && cornerNormals == 0) GridComputeNormals(m);
  MemHandleUnlock(mesh);
  if (!ok) {
    MemHandleRelease(mesh);
    return 0;
  }
  return mesh;
}

// One block holds the u values followed by the v values: with 5 and 3 of them, v begins at entry
// 5, and entries 4 and 7 are set to the full 32768. The caller releases the block.
MemHandle CollectGridParams(int32_t first, int32_t* uCount, int32_t* vCount) {
  const int32_t us = CountAlong(first, false), vs = CountAlong(first, true);
  const MemHandle lists = MemNewHandle((us + vs) * static_cast<int32_t>(sizeof(ParamUnit)));
  if (lists == 0) return 0;
  auto* out = static_cast<ParamUnit*>(MemHandleDref(lists));
  int32_t i = 0;
  for (int32_t n = first; n >= 0; n = N(n)->right) out[i++] = N(n)->u;
  out[us - 1] = kParamUnits;
  for (int32_t n = first; n >= 0; n = N(n)->up) out[i++] = N(n)->v;
  out[us + vs - 1] = kParamUnits;
  if (uCount != nullptr) *uCount = us;
  if (vCount != nullptr) *vCount = vs;
  return lists;
}

// Cuts count per patch: 2 patches across u with 3 cuts in each give 8 pieces and 9 mesh rows. When
// lists is given, the caller also gets the parameter block to release; on failure both handles are
// 0.
MemHandle NodeGridTessellateFixed(void* grid, int16_t cutsU, int16_t cutsV, MemHandle* lists, int32_t options,
                                  int32_t cornerNormals) {
  if (lists != nullptr) *lists = 0;
  const int32_t patchesU = PatchCountU(grid), patchesV = PatchCountV(grid);
  if (!FixedCutsFit(patchesU, patchesV, cutsU, cutsV)) {
    PostSurfaceError(kSurfErrGridLinks);
    return 0;
  }
  // Once the pools are open there is no early return; failures travel in `ok` down to the single
  // close at the end.
  if (!OpenTessPools(4 * RecordGet<int16_t>(grid, kPatchOffColumns))) return 0;
  MemHandle mesh = 0;
  const int32_t first = FirstNode();
  bool ok = first >= 0;
  // Each patch linked and cut across u, column by column.
  for (int32_t i = 0, column = first; i < patchesU && ok; ++i) {
    const ParamUnit uLo = PatchBoundaryParam(i, patchesU), uHi = PatchBoundaryParam(i + 1, patchesU);
    int32_t node = column;
    for (int32_t j = 0; j < patchesV && ok; ++j) {
      const ParamUnit vLo = PatchBoundaryParam(j, patchesV), vHi = PatchBoundaryParam(j + 1, patchesV);
      const int32_t p = LinkPatch(grid, i, j, uLo, uHi, vLo, vHi, node);
      // The next patch up is linked at this patch's upper-left corner, so the walk must land
      // exactly on vHi.
      ok = p >= 0 && SubdivideUniformU(grid, P(p), cutsU) && (node = WalkTo(node, vHi, true)) >= 0;
    }
    // The cuts have put new nodes on the bottom line; walking to uHi passes over them to the next
    // patch's corner.
    ok = ok && (column = WalkTo(column, uHi, false)) >= 0;
  }
  // Then every column of the cut grid along v, patch by patch.
  for (int32_t column = first; ok && column >= 0 && N(column)->u < kParamUnits; column = N(column)->right) {
    // The cuts across u come first, so here each narrow column still has one piece per patch, and
    // the walk after a cut skips the nodes just added.
    int32_t node = column;
    for (int32_t j = 0; j < patchesV && ok; ++j) {
      const int32_t p = N(node)->pieceULoVLo;
      if (p < 0) ok = Fail(kSurfErrPieceMissing);
      ok = ok && SubdivideUniformV(grid, P(p), cutsV) &&
           (node = WalkTo(node, PatchBoundaryParam(j + 1, patchesV), true)) >= 0;
    }
  }
  if (ok) mesh = MeshFromNodeGrid(grid, first, options, cornerNormals);
  if (mesh != 0 && lists != nullptr) {
    int32_t us = 0;
    *lists = CollectGridParams(first, &us, nullptr);
    const auto* values = *lists != 0 ? static_cast<const ParamUnit*>(MemHandleLock(*lists)) : nullptr;
    // A mesh is not handed back without the lists asked for: failing to get the values or to add
    // the coordinates gives up both. The v values start `us` entries in.
    if (values == nullptr || AddGridParamCoords(&mesh, values, values + us) != 0) {
      MemHandleRelease(mesh);
      mesh = 0;
    } else {
      RemapGridCoordsByKnots(MemHandleLock(mesh), grid);
      MemHandleUnlock(mesh);
    }
    if (values != nullptr) MemHandleUnlock(*lists);
    if (mesh == 0 && *lists != 0) {
      MemHandleRelease(*lists);
      *lists = 0;
    }
  }
  // The flag is true when the tessellation failed, as on the failure paths of the block functions.
  CloseTessPools(mesh == 0);
  return mesh;
}

// The block gets parameters of its own over 0..32768, whatever part of the surface it covers. On
// success the pools stay open and closing them falls to the caller; on failure they are closed
// here or were never opened.
int32_t BuildBlockGrid(void* grid, int32_t firstU, int32_t countU, int32_t firstV, int32_t countV) {
  if (firstU < 0 || firstV < 0 || countU < 1 || countV < 1 || firstU + countU > PatchCountU(grid) ||
      firstV + countV > PatchCountV(grid)) {
    PostSurfaceError(kSurfErrGridLinks);
    return -1;
  }
  if (!OpenTessPools(4 * RecordGet<int16_t>(grid, kPatchOffColumns))) return -1;
  const int32_t first = FirstNode();
  bool ok = first >= 0;
  for (int32_t i = 0, column = first; i < countU && ok; ++i) {
    const ParamUnit uLo = BlockBoundary(i, countU), uHi = BlockBoundary(i + 1, countU);
    for (int32_t j = 0, node = column; j < countV && ok; ++j) {
      const int32_t p = LinkPatch(grid, firstU + i, firstV + j, uLo, uHi, BlockBoundary(j, countV),
                                  BlockBoundary(j + 1, countV), node);
      ok = p >= 0;
      // Nothing is cut yet, so the piece's own corner is the next patch's starting node.
      if (ok) node = P(p)->cornerULoVHi;
    }
    ok = ok && (column = WalkTo(column, uHi, false)) >= 0;
  }
  if (!ok) {
    CloseTessPools(true);
    return -1;
  }
  return first;
}

// Success leaves the pools open for the next step; failure closes them, and the grid's indices are
// then dead.
bool SubdivideBlockGrid(void* grid, int32_t first, int32_t cutsU, int32_t cutsV) {
  // The patch columns cut across u, then the columns of the cut grid along v; each
  // column bottom to top through the pieces' upper-left corners.
  bool ok = true;
  for (int32_t pass = 0; pass < 2 && ok; ++pass) {
    for (int32_t column = first; column >= 0 && ok;) {
      const int32_t bottom = N(column)->pieceULoVLo;
      if (bottom < 0) break;
      // Taken before cutting, which frees this piece. The u pass must jump to the next patch and
      // not into the columns it has just made, while the v pass visits those too.
      const int32_t next = P(bottom)->cornerUHiVLo;
      for (int32_t n = column; n >= 0 && ok;) {
        const int32_t p = N(n)->pieceULoVLo;
        if (p < 0) break;
        // Read first for the same reason: the cut replaces the piece, but its upper-left node
        // stays.
        const int32_t above = P(p)->cornerULoVHi;
        ok = pass == 0 ? SubdivideUniformU(grid, P(p), cutsU) : SubdivideUniformV(grid, P(p), cutsV);
        n = above;
      }
      column = pass == 0 ? next : N(column)->right;
    }
  }
  if (!ok || ErrAnyPending()) {
    CloseTessPools(true);
    return false;
  }
  return true;
}

namespace {

// The list values inside each patch of the block's side, carried through the block
// from each piece's lower-left corner along the side (`alongV`: up the rightmost
// column, carried left; else along the top row, carried down).
bool ImposeAlong(void* grid, int32_t start, const ParamUnit* list, int32_t at, bool alongV) {
  const int32_t patches = alongV ? PatchCountV(grid) : PatchCountU(grid);
  if (patches < 1) return Fail(kSurfErrGridLinks);
  // The block's first patch on the surface, from the list value at its boundary.
  int32_t k = static_cast<int32_t>(std::lround(list[at] * static_cast<double>(patches) / kParamUnits));
  int32_t n = start;
  while (n >= 0 && N(n)->pieceULoVLo >= 0 && k < patches) {
    const PatchPiece* piece = P(N(n)->pieceULoVLo);
    const int32_t far = alongV ? piece->cornerULoVHi : piece->cornerUHiVLo;
    if (far < 0) return Fail(kSurfErrGridLinks);
    const int32_t bLo = alongV ? N(n)->v : N(n)->u, bHi = alongV ? N(far)->v : N(far)->u;
    const int32_t sLo = PatchBoundaryParam(k, patches), sHi = PatchBoundaryParam(k + 1, patches);
    // Turns surface units into block units. If the patch spans 8192..16384 on the surface and
    // 0..16384 in the block, the scale is 2 and a value of 10240 lands at 4096.
    const double scale = static_cast<double>(bHi - bLo) / (sHi - sLo);
    int32_t curB = bLo, curS = sLo;
    // Steps past the entry at the patch's lower boundary and stops on the first one at or beyond
    // the upper, which serves as the next patch's start. The list must hold such an entry, as
    // nothing else ends the loop.
    for (++at; CompareParams(list[at], static_cast<ParamUnit>(sHi)) < 0; ++at) {
      // Repeated values, and those not beyond the last cut, add no line.
      if (CompareParams(list[at], static_cast<ParamUnit>(curS)) <= 0) continue;
      // The block's units are finer or about as fine as the surface's; a value two
      // units from the last stays two units off in the block.
      int32_t b = bLo + static_cast<int32_t>(std::lround((list[at] - sLo) * scale));
      if (b < curB + 2) b = curB + 2;
      if (b > bHi - 2) return Fail(kSurfErrGridLinks);
      // Measured on what remains after the last cut. In the example above, 12288 following 10240
      // gives 2048 / 6144, a third of the remainder.
      const double t = (list[at] - curS) / static_cast<double>(sHi - curS);
      if (!(alongV ? CarrySplitLeft(grid, n, t, static_cast<ParamUnit>(b))
                   : CarrySplitDown(grid, n, t, static_cast<ParamUnit>(b))))
        return false;
      // Moves to the node the cut has just made, the lower-left corner of the remainder.
      n = alongV ? N(n)->up : N(n)->right;
      curB = b;
      curS = list[at];
    }
    n = alongV ? N(n)->up : N(n)->right;
    ++k;
  }
  return !ErrAnyPending();
}

}  // namespace

bool ImposeParamListV(void* grid, int32_t first, const ParamUnit* vList, int32_t vStart) {
  // The lower-left corner of the rightmost bottom piece: the node before the last.
  int32_t n = first;
  while (n >= 0 && N(n)->right >= 0 && N(N(n)->right)->right >= 0) n = N(n)->right;
  // The block must be at least one piece wide.
  if (n < 0 || N(n)->right < 0) return Fail(kSurfErrGridLinks);
  // Starting in the rightmost column lets the leftward carry cross the whole block.
  return ImposeAlong(grid, n, vList, vStart, true);
}

bool ImposeParamListU(void* grid, int32_t first, const ParamUnit* uList, int32_t uStart, const ParamUnit* vList,
                      int32_t vStart) {
  // The v lines go in first, since the search below must find the topmost piece as they leave it;
  // the u lines are then carried down through the rows.
  if (!ImposeParamListV(grid, first, vList, vStart)) return false;
  // The lower-left corner of the topmost piece of the first column.
  int32_t n = first;
  while (n >= 0 && N(n)->pieceULoVLo >= 0) {
    const int32_t above = P(N(n)->pieceULoVLo)->cornerULoVHi;
    if (above < 0 || N(above)->pieceULoVLo < 0) break;
    n = above;
  }
  if (n < 0) return Fail(kSurfErrGridLinks);
  return ImposeAlong(grid, n, uList, uStart, false);
}

// Rebuilds linked nodes from a finished mesh, without pieces. uList needs an entry for each mesh
// row and vList one for each column. The pools stay open on success; -1 is returned otherwise.
int32_t NodeGridFromMesh(void* mesh, const ParamUnit* uList, const ParamUnit* vList) {
  const int32_t rows = RecordGet<int32_t>(mesh, kMeshOffRows), columns = RecordGet<int32_t>(mesh, kMeshOffColumns);
  double* points = nullptr;
  GetGridMeshArrays(mesh, &points, nullptr, nullptr, nullptr);
  if (rows < 1 || columns < 1 || points == nullptr) return -1;
  const int32_t count = rows * columns;
  if (!OpenTessPools(count)) return -1;
  if (!ReserveGridNodes(count, count - PoolFreeCount(TessNodePool()))) {
    CloseTessPools(true);
    return -1;
  }
  std::vector<int32_t> at(static_cast<size_t>(count));
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < columns; ++c) {
      ParamNode* node = NewGridNode();
      if (node == nullptr) {
        CloseTessPools(true);
        return -1;
      }
      const double* p = points + (int64_t{r} * columns + c) * 3;
      node->x = static_cast<float>(p[0]);
      node->y = static_cast<float>(p[1]);
      node->z = static_cast<float>(p[2]);
      node->hasPoint = 1;
      node->u = uList[r];
      node->v = vList[c];
      at[static_cast<size_t>(r * columns + c)] = node->index;
    }
  // Linking waits for a second pass because right and up point to nodes made later. Nodes on the
  // border keep the links NewGridNode gave them.
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < columns; ++c) {
      ParamNode* node = N(at[static_cast<size_t>(r * columns + c)]);
      if (r > 0) node->left = at[static_cast<size_t>((r - 1) * columns + c)];
      if (r + 1 < rows) node->right = at[static_cast<size_t>((r + 1) * columns + c)];
      if (c > 0) node->down = at[static_cast<size_t>(r * columns + c - 1)];
      if (c + 1 < columns) node->up = at[static_cast<size_t>(r * columns + c + 1)];
    }
  return at[0];
}
