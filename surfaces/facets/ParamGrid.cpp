/*
 * Keeps a grid of parameter nodes and the patch pieces hanging between them, as records of two
 * process-wide pools, and relinks it when a piece is added or cut. Records refer to one another by
 * index, so pointers are fetched again after a step that may add records. LinkPieceCorners hangs a
 * new piece on the grid. The split functions then find or insert a node on two opposite edges,
 * join the two by a new line and share the old corners between the results. The Halve and At
 * variants cut the control net first and then the grid at the matching parameter.
 */
#include "surfaces/facets/ParamGrid.h"

#include <new>

#include "platform/korvath/Errors.h"
#include "surfaces/SurfaceErrors.h"

namespace {

// Null outside the life of the pools. N and P below do not test for that, so the exported getters
// test before calling them.
RecordPool* gNodePool = nullptr;
RecordPool* gPiecePool = nullptr;

constexpr int32_t kInitialPieces = 16;

// These addresses are for immediate use. The functions below hold on to indices and look a record
// up again after anything that may have added records.
ParamNode* N(int32_t index) { return static_cast<ParamNode*>(PoolRecordPtr(gNodePool, index)); }
PatchPiece* P(int32_t index) { return static_cast<PatchPiece*>(PoolRecordPtr(gPiecePool, index)); }

// One direction of a grid line: the link forward and back, the parameter that runs
// along it and the one that stays.
struct Line {
  // Member pointers let one edge walk serve both directions. Along u, for example, fwd is `right`,
  // back is `left`, param is u and fixed is v.
  int32_t ParamNode::*fwd;
  int32_t ParamNode::*back;
  ParamUnit ParamNode::*param;
  ParamUnit ParamNode::*fixed;
};
constexpr Line kAlongU{&ParamNode::right, &ParamNode::left, &ParamNode::u, &ParamNode::v};
constexpr Line kAlongV{&ParamNode::up, &ParamNode::down, &ParamNode::v, &ParamNode::u};

void GridLinksFault() { PostSurfaceError(kSurfErrGridLinks); }

// A new node on the line right after `prev` (and before its old successor), at
// `param`; -1 when the pool cannot give one.
int32_t InsertAfter(int32_t prev, const Line& line, ParamUnit param) {
  ParamNode* made = NewGridNode();
  if (made == nullptr) return -1;
  const int32_t index = made->index;
  made->*line.param = param;
  // Nodes of one line share the other parameter, so it is copied from prev: a node put into the
  // line v = 100 also gets v = 100.
  made->*line.fixed = N(prev)->*line.fixed;
  // The old successor has to be read before prev's link is overwritten, or the rest of the line
  // would be lost. With no successor the new node keeps its -1 and ends the line.
  const int32_t next = N(prev)->*line.fwd;
  N(prev)->*line.fwd = index;
  N(index)->*line.back = prev;
  if (next >= 0) {
    N(index)->*line.fwd = next;
    N(next)->*line.back = index;
  }
  return index;
}

// The edge walk of linking: from `start` along the line to the node at `target`
// exactly, inserting it when missing. Nodes passed on the way lie inside the edge and
// must not link into the piece (`inward`). -1 on failure.
int32_t LinkEdge(int32_t start, const Line& line, ParamUnit target, int32_t ParamNode::*inward) {
  int32_t cur = start;
  int32_t next = N(cur)->*line.fwd;
  // With nodes at 0, 100 and 300 and a target of 200, the walk stops at 100, sees that 300 is past
  // the target and inserts 200 between them.
  while (next >= 0 && N(next)->*line.param < target) {
    if (N(next)->*inward >= 0) {
      GridLinksFault();
      return -1;
    }
    cur = next;
    next = N(cur)->*line.fwd;
  }
  if (next >= 0 && N(next)->*line.param == target) return next;
  return InsertAfter(cur, line, target);
}

// The edge walk of splitting: from `start` to the first node at or past param - 1;
// one within a unit of param is taken (it must not link inward), else a node at
// param is inserted before it. -1 on failure.
int32_t SplitEdge(int32_t start, const Line& line, ParamUnit param, int32_t ParamNode::*inward) {
  int32_t cur = start;
  int32_t next = N(cur)->*line.fwd;
  // For param 500 the nodes below 499 are passed. A node at 499, 500 or 501 is then taken as the
  // cut, which avoids slivers one unit wide, while one at 502 gets a new node at 500 before it.
  while (next >= 0 && int32_t{N(next)->*line.param} < int32_t{param} - 1) {
    cur = next;
    next = N(cur)->*line.fwd;
  }
  if (next >= 0 && CompareParams(N(next)->*line.param, param) == 0) {
    if (N(next)->*inward >= 0) {
      GridLinksFault();
      return -1;
    }
    return next;
  }
  return InsertAfter(cur, line, param);
}

// The free count is not read again after growing, so a batch should be at least as large as
// `needed`; the calls here add 50 or 20 for a need of 2.
bool Reserve(RecordPool* pool, int32_t needed, int32_t batch) {
  if (pool == nullptr) return false;
  if (PoolFreeCount(pool) >= needed) return true;
  return PoolAddChunks(pool, batch) != 0;
}

// A piece with cleared corners counts as unlinked: the halving functions test cornerULoVLo for -1
// and then cut just the net.
void ClearCorners(PatchPiece* piece) {
  piece->cornerULoVHi = piece->cornerULoVLo = piece->cornerUHiVHi = piece->cornerUHiVLo = -1;
}

// Hangs the piece on `node` as its corner: the node's piece link and the piece's
// corner field.
void SetCorner(int32_t node, int32_t ParamNode::*link, int32_t piece, int32_t PatchPiece::*corner) {
  // A missing corner is skipped, so the split functions can pass on the corners of a partly linked
  // piece without testing each one.
  if (node < 0) return;
  N(node)->*link = piece;
  P(piece)->*corner = node;
}

}  // namespace

RecordPool* TessNodePool() { return gNodePool; }
RecordPool* TessPiecePool() { return gPiecePool; }

bool OpenTessPools(int32_t nodeCapacity) {
  // A pool left from an earlier run is kept with its present size, so nodeCapacity counts only
  // when the node pool is made here. If either pool is missing afterwards both are released, so a
  // run starts with two pools or none.
  if (gNodePool == nullptr) gNodePool = NewRecordPool(sizeof(ParamNode), nodeCapacity);
  if (gPiecePool == nullptr) gPiecePool = NewRecordPool(sizeof(PatchPiece), kInitialPieces);
  if (gNodePool == nullptr || gPiecePool == nullptr) {
    ReleaseTessPools();
    return false;
  }
  PoolLock(gNodePool);
  PoolLock(gPiecePool);
  return true;
}

void CloseTessPools(bool failed) {
  // An error left pending by any step counts as a failure even when the caller passes false. The
  // pools are then deleted, not reset, and the next OpenTessPools makes new ones.
  if (failed || ErrAnyPending()) {
    ReleaseTessPools();
    return;
  }
  for (RecordPool* pool : {gNodePool, gPiecePool}) {
    // After a failed OpenTessPools there are no pools, and closing must still work.
    if (pool == nullptr) continue;
    PoolReset(pool);
    PoolUnlock(pool);
  }
}

void ReleaseTessPools() {
  if (gNodePool != nullptr) gNodePool->Delete();
  if (gPiecePool != nullptr) gPiecePool->Delete();
  gNodePool = gPiecePool = nullptr;
}

bool ReserveGridNodes(int32_t needed, int32_t batch) { return Reserve(gNodePool, needed, batch); }
bool ReservePatchPieces(int32_t needed, int32_t batch) { return Reserve(gPiecePool, needed, batch); }

ParamNode* NewGridNode() {
  if (gNodePool == nullptr) return nullptr;
  int32_t index = -1;
  void* at = PoolAllocPtr(gNodePool, &index);
  if (at == nullptr) return nullptr;
  // The record may have been used before, so it is cleared as a whole. Zero is a valid index,
  // which is why the links need an explicit -1 afterwards.
  auto* node = new (at) ParamNode{};
  node->index = index;
  node->pieceUHiVLo = node->pieceUHiVHi = node->pieceULoVLo = node->pieceULoVHi = -1;
  node->left = node->right = node->up = node->down = -1;
  return node;
}

ParamNode* GetGridNode(int32_t index) { return gNodePool == nullptr ? nullptr : N(index); }

// Just gives the record back. Neighbours and pieces that still hold its index are not touched, so
// the caller must unlink the node first.
void FreeGridNode(ParamNode* node) {
  if (gNodePool != nullptr && node != nullptr) PoolFree(gNodePool, node->index);
}

PatchPiece* NewPatchPiece() {
  if (gPiecePool == nullptr) return nullptr;
  int32_t index = -1;
  void* at = PoolAllocPtr(gPiecePool, &index);
  if (at == nullptr) return nullptr;
  auto* piece = new (at) PatchPiece{};
  piece->index = index;
  piece->next = -1;
  ClearCorners(piece);
  return piece;
}

PatchPiece* GetPatchPiece(int32_t index) { return gPiecePool == nullptr ? nullptr : P(index); }

// The corner nodes keep their links to this piece, so those must be reset or handed to another
// piece by the caller.
void FreePatchPiece(PatchPiece* piece) {
  if (gPiecePool != nullptr && piece != nullptr) PoolFree(gPiecePool, piece->index);
}

// Must come before LinkPieceTopEdge for the same piece, because the top edge starts at the corner
// found here. Both references are refreshed after the reservation and again after the walk, on
// failure too, so the caller never goes on with an old address.
ParamNode* LinkPieceLeftEdge(PatchPiece** piece, ParamUnit vHi, ParamNode** node) {
  const int32_t p = (*piece)->index, start = (*node)->index;
  const bool reserved = ReserveGridNodes(2, kLinkNodeBatch);
  *piece = P(p);
  *node = N(start);
  if (!reserved) return nullptr;
  // The start node is hung on the piece before the walk, so a walk that fails leaves this corner
  // set.
  SetCorner(start, &ParamNode::pieceULoVLo, p, &PatchPiece::cornerULoVLo);
  const int32_t corner = LinkEdge(start, kAlongV, vHi, &ParamNode::right);
  *piece = P(p);
  *node = N(start);
  if (corner < 0) return nullptr;
  SetCorner(corner, &ParamNode::pieceULoVHi, p, &PatchPiece::cornerULoVHi);
  return N(corner);
}

// Hangs just the upper-right corner; the upper-left one, where the walk starts, was already set by
// LinkPieceLeftEdge.
ParamNode* LinkPieceTopEdge(PatchPiece** piece, ParamUnit uHi, ParamNode** node) {
  const int32_t p = (*piece)->index, start = (*node)->index;
  const bool reserved = ReserveGridNodes(2, kLinkNodeBatch);
  *piece = P(p);
  *node = N(start);
  if (!reserved) return nullptr;
  const int32_t corner = LinkEdge(start, kAlongU, uHi, &ParamNode::down);
  *piece = P(p);
  *node = N(start);
  if (corner < 0) return nullptr;
  SetCorner(corner, &ParamNode::pieceUHiVHi, p, &PatchPiece::cornerUHiVHi);
  return N(corner);
}

// Goes round the piece in a fixed order: left edge, bottom edge, top edge from the corner the left
// edge gave, and last the right edge, whose two ends exist by then. An empty or reversed range is
// refused before any link changes.
bool LinkPieceCorners(PatchPiece** piece, ParamUnit uLo, ParamUnit uHi, ParamUnit vLo, ParamUnit vHi,
                      ParamNode** node) {
  if ((*node)->u != uLo || (*node)->v != vLo || uHi <= uLo || vHi <= vLo) {
    GridLinksFault();
    return false;
  }
  const int32_t p = (*piece)->index, first = (*node)->index;
  ParamNode* topLeft = LinkPieceLeftEdge(piece, vHi, node);
  if (topLeft == nullptr) return false;
  const int32_t c01 = topLeft->index;
  if (!ReserveGridNodes(2, kLinkNodeBatch)) return false;
  const int32_t c10 = LinkEdge(first, kAlongU, uHi, &ParamNode::up);
  if (c10 < 0) return false;
  SetCorner(c10, &ParamNode::pieceUHiVLo, p, &PatchPiece::cornerUHiVLo);
  *piece = P(p);
  // Looked up by index again, because walking the bottom edge may have added records since topLeft
  // was returned.
  ParamNode* c01Node = N(c01);
  ParamNode* topRight = LinkPieceTopEdge(piece, uHi, &c01Node);
  *node = N(first);
  if (topRight == nullptr) return false;
  const int32_t c11 = topRight->index;
  // Right edge: walk in from both corners; a neighbour may have linked it already.
  int32_t fromTop = c11, below = N(c11)->down;
  while (below >= 0 && below != c10 && N(below)->v > vLo) {
    if (N(below)->left >= 0) return GridLinksFault(), false;
    fromTop = below;
    below = N(below)->down;
  }
  // Reaching c10 from above means the right edge is already one unbroken line, and nothing is left
  // to join.
  if (below == c10) return true;
  int32_t fromBottom = c10, above = N(c10)->up;
  while (above >= 0 && above != c11 && N(above)->v < vHi) {
    if (N(above)->left >= 0) return GridLinksFault(), false;
    fromBottom = above;
    above = N(above)->up;
  }
  if (above == c11) return true;
  // A line that runs past a corner, or walks that cross, is no grid.
  if (below >= 0 || above >= 0 || N(fromBottom)->v >= N(fromTop)->v) return GridLinksFault(), false;
  // The two walks have ended at the gap. With corners at v = 0 and 100 and loose runs reaching up
  // to 30 and down to 70, the nodes at 30 and 70 are joined.
  N(fromBottom)->up = fromTop;
  N(fromTop)->down = fromBottom;
  return true;
}

// Cuts the grid only; the net is the caller's work. A piece from u = 0 to 100 cut at 40 gives
// `left` 0 to 40 and `right` 40 to 100, with the cut nodes shared as corners by both.
bool SplitPieceU(PatchPiece* piece, ParamUnit u, PatchPiece* left, PatchPiece* right) {
  const int32_t p = piece->index, l = left->index, r = right->index;
  if (!ReserveGridNodes(2, kSplitNodeBatch)) return false;
  piece = P(p);
  // All four corners are read before anything is cleared, since `left` or `right` may be the piece
  // itself.
  const int32_t c00 = piece->cornerULoVLo, c01 = piece->cornerULoVHi;
  const int32_t c10 = piece->cornerUHiVLo, c11 = piece->cornerUHiVHi;
  // The cut must lie strictly inside the range. One that compares equal to a side would leave a
  // half without width.
  if ((c00 >= 0 && CompareParams(u, N(c00)->u) <= 0) || (c10 >= 0 && CompareParams(u, N(c10)->u) >= 0)) {
    GridLinksFault();
    return false;
  }
  ClearCorners(P(l));
  ClearCorners(P(r));
  int32_t bottom = -1, top = -1;
  if (c00 >= 0) {
    // The cut node takes two of its four piece links from this piece, as lower-right corner of
    // `left` and lower-left of `right`. The other two belong to pieces across the edge and stay.
    bottom = SplitEdge(c00, kAlongU, u, &ParamNode::up);
    if (bottom < 0) return false;
    SetCorner(bottom, &ParamNode::pieceUHiVLo, l, &PatchPiece::cornerUHiVLo);
    SetCorner(bottom, &ParamNode::pieceULoVLo, r, &PatchPiece::cornerULoVLo);
  }
  if (c01 >= 0) {
    top = SplitEdge(c01, kAlongU, u, &ParamNode::down);
    if (top < 0) return false;
    SetCorner(top, &ParamNode::pieceUHiVHi, l, &PatchPiece::cornerUHiVHi);
    SetCorner(top, &ParamNode::pieceULoVHi, r, &PatchPiece::cornerULoVHi);
  }
  if (bottom >= 0 && top >= 0) {
    N(bottom)->up = top;
    N(top)->down = bottom;
  }
  SetCorner(c10, &ParamNode::pieceUHiVLo, r, &PatchPiece::cornerUHiVLo);
  SetCorner(c11, &ParamNode::pieceUHiVHi, r, &PatchPiece::cornerUHiVHi);
  SetCorner(c00, &ParamNode::pieceULoVLo, l, &PatchPiece::cornerULoVLo);
  SetCorner(c01, &ParamNode::pieceULoVHi, l, &PatchPiece::cornerULoVHi);
  // The old piece gives up its corners only when it is not reused as one of the halves, which have
  // just received theirs.
  if (p != l && p != r) ClearCorners(P(p));
  return true;
}

// SplitPieceU turned by a quarter: the cut nodes lie on the left and right edges, a line along u
// joins them, and the range is read from c00 and c01, which differ in v.
bool SplitPieceV(PatchPiece* piece, ParamUnit v, PatchPiece* lower, PatchPiece* upper) {
  const int32_t p = piece->index, lo = lower->index, hi = upper->index;
  if (!ReserveGridNodes(2, kSplitNodeBatch)) return false;
  piece = P(p);
  const int32_t c00 = piece->cornerULoVLo, c01 = piece->cornerULoVHi;
  const int32_t c10 = piece->cornerUHiVLo, c11 = piece->cornerUHiVHi;
  if ((c00 >= 0 && CompareParams(v, N(c00)->v) <= 0) || (c01 >= 0 && CompareParams(v, N(c01)->v) >= 0)) {
    GridLinksFault();
    return false;
  }
  ClearCorners(P(lo));
  ClearCorners(P(hi));
  int32_t leftNode = -1, rightNode = -1;
  if (c00 >= 0) {
    leftNode = SplitEdge(c00, kAlongV, v, &ParamNode::right);
    if (leftNode < 0) return false;
    SetCorner(leftNode, &ParamNode::pieceULoVHi, lo, &PatchPiece::cornerULoVHi);
    SetCorner(leftNode, &ParamNode::pieceULoVLo, hi, &PatchPiece::cornerULoVLo);
  }
  if (c10 >= 0) {
    rightNode = SplitEdge(c10, kAlongV, v, &ParamNode::left);
    if (rightNode < 0) return false;
    SetCorner(rightNode, &ParamNode::pieceUHiVHi, lo, &PatchPiece::cornerUHiVHi);
    SetCorner(rightNode, &ParamNode::pieceUHiVLo, hi, &PatchPiece::cornerUHiVLo);
  }
  if (leftNode >= 0 && rightNode >= 0) {
    N(leftNode)->right = rightNode;
    N(rightNode)->left = leftNode;
  }
  SetCorner(c01, &ParamNode::pieceULoVHi, hi, &PatchPiece::cornerULoVHi);
  SetCorner(c11, &ParamNode::pieceUHiVHi, hi, &PatchPiece::cornerUHiVHi);
  SetCorner(c00, &ParamNode::pieceULoVLo, lo, &PatchPiece::cornerULoVLo);
  SetCorner(c10, &ParamNode::pieceUHiVLo, lo, &PatchPiece::cornerUHiVLo);
  if (p != lo && p != hi) ClearCorners(P(p));
  return true;
}

bool HalvePieceU(void*, PatchPiece* piece, int32_t, PatchPiece* left, PatchPiece* right) {
  const int32_t c00 = piece->cornerULoVLo, c11 = piece->cornerUHiVHi;
  SplitPatchU(piece->points, 0.5, &left->points, &right->points);
  if (c00 < 0) return true;
  if (c11 < 0) return GridLinksFault(), false;
  // The sum is taken in 32 bits and rounded down: corners at 100 and 301 give 200. The net is cut
  // at exactly one half, so the two may differ by half a unit.
  const auto mid = static_cast<ParamUnit>((int32_t{N(c00)->u} + int32_t{N(c11)->u}) >> 1);
  return SplitPieceU(piece, mid, left, right);
}

bool HalvePieceV(void*, PatchPiece* piece, int32_t, PatchPiece* lower, PatchPiece* upper) {
  const int32_t c00 = piece->cornerULoVLo, c11 = piece->cornerUHiVHi;
  SplitPatchV(piece->points, 0.5, &lower->points, &upper->points);
  if (c00 < 0) return true;
  if (c11 < 0) return GridLinksFault(), false;
  const auto mid = static_cast<ParamUnit>((int32_t{N(c00)->v} + int32_t{N(c11)->v}) >> 1);
  return SplitPieceV(piece, mid, lower, upper);
}

// `t` and `u` must name the same place, which is not checked here: in a piece from u = 100 to 300,
// u = 150 goes with t = 0.25.
bool SplitPieceAtU(void*, PatchPiece* piece, double t, ParamUnit u, PatchPiece* left, PatchPiece* right) {
  SplitPatchU(piece->points, t, &left->points, &right->points);
  return piece->cornerULoVLo < 0 || SplitPieceU(piece, u, left, right);
}

bool SplitPieceAtV(void*, PatchPiece* piece, double t, ParamUnit v, PatchPiece* lower, PatchPiece* upper) {
  SplitPatchV(piece->points, t, &lower->points, &upper->points);
  return piece->cornerULoVLo < 0 || SplitPieceV(piece, v, lower, upper);
}
