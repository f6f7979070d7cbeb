// The linked parameter grid: linking, splitting, conforming and the tessellations
// that run on it, checked by a walker over the whole grid and against the axis
// tessellator's entries (PatchTessellator.h) on the same patch grids.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "surfaces/facets/NodeGridTessellation.h"
#include "surfaces/facets/ParamGrid.h"
#include "surfaces/facets/PatchTessellator.h"
#include "surfaces/SurfaceErrors.h"
#include "surfaces/SurfaceRecords.h"
#include "tests/surfaces/SurfaceTestSupport.h"

using namespace patch_samples;

namespace {

// Flat in its first patch, curved in its second: the two refine differently.
double HalfCurved(double x, double y) { return x <= 1.0 ? 0.1 * y : 0.1 * y + 0.8 * (x - 1) * (x - 1) * std::sin(3 * y); }

ParamNode* Nd(int32_t i) { return GetGridNode(i); }

// Each test gets its own memory and error state and a locked one-patch flat grid. Teardown doubles
// as a check: a test that leaves a handle unreleased fails there, even if its own expectations all
// held.
class ParamGridTest : public ::testing::Test {
 protected:
  // The grid is made last because it is allocated from the memory layer started on the first line.
  // g_ stays valid for the whole test because the lock is held until TearDown.
  void SetUp() override {
    MemInit();
    ErrInit();
    SetCornerNormals(0);
    grid_ = MakeGrid(1, 1, Plane);
    g_ = MemHandleLock(grid_);
  }
  void TearDown() override {
    // The tessellation pools outlive a successful run, so they go before the heap is counted. The
    // grid is unlocked and released next, and only then can the live handle count be expected to
    // be zero. The error and memory layers close in the reverse of the order they were opened in.
    ReleaseTessPools();
    EXPECT_EQ(TessNodePool(), nullptr);
    MemHandleUnlock(grid_);
    ReleasePatchGrid(grid_);
    EXPECT_EQ(MemHeapVerify(), 0);
    EXPECT_EQ(MemGetStats().liveHandles, 0) << "a handle leaked";
    ErrQuit();
    MemQuit();
  }

  // A fresh grid with its first node at (u, v).
  int32_t Start(ParamUnit u = 0, ParamUnit v = 0) {
    // The pools must be open before a node can be taken from them, so a test that calls this in a
    // loop closes them at the end of each round. Callers get the node's index, not its address,
    // and look it up again through Nd.
    EXPECT_TRUE(OpenTessPools(16));
    ParamNode* first = NewGridNode();
    first->u = u;
    first->v = v;
    return first->index;
  }
  // A piece with the test patch's net, linked at `node`.
  PatchPiece* Link(int32_t node, ParamUnit uLo, ParamUnit uHi, ParamUnit vLo, ParamUnit vHi) {
    PatchPiece* piece = NewPatchPiece();
    // The net is loaded before linking because the later splits divide the control net along with
    // the parameter range. Only patch (0, 0) of the fixture's grid is used, whatever range the
    // caller asks for.
    EXPECT_TRUE(LoadPatchNet(g_, 0, 0, &piece->points));
    ParamNode* at = Nd(node);
    // Both pointers are passed by address, so the callee may change them; the piece returned is
    // the one left after the call.
    EXPECT_TRUE(LinkPieceCorners(&piece, uLo, uHi, vLo, vHi, &at)) << ErrCode();
    return piece;
  }
  // Reads the record kept for kErrTools only, and gives 0 when there is none, so it can also be
  // streamed into a failure message.
  static int32_t ErrCode() {
    ErrRecord record;
    return ErrGet(kErrTools, &record) != 0 ? record.code : 0;
  }
  // Tests take the difference of two readings to learn how many nodes a step made, which shows
  // whether existing nodes were reused.
  static int32_t UsedNodes() { return PoolUsedCount(TessNodePool()); }

  MemHandle grid_ = 0;
  void* g_ = nullptr;
};

// Every node reachable from `first`, with the links' invariants checked on the way.
std::set<int32_t> WalkGrid(int32_t first) {
  // A flood fill over node indexes with an explicit stack. The set both collects the result and
  // ends the walk, since each node is reached again from its neighbours.
  std::set<int32_t> seen;
  std::vector<int32_t> todo{first};
  while (!todo.empty()) {
    const int32_t n = todo.back();
    todo.pop_back();
    // A negative index means no link in that direction. A node already seen is dropped here, so
    // its checks run once.
    if (n < 0 || !seen.insert(n).second) continue;
    const ParamNode* node = Nd(n);
    EXPECT_EQ(node->index, n);
    // Neighbours in a row must have the same v within one unit but a strictly larger u to the
    // right, so two nodes of a row can't share a parameter.
    if (node->right >= 0) {
      EXPECT_EQ(Nd(node->right)->left, n);
      EXPECT_EQ(CompareParams(Nd(node->right)->v, node->v), 0);
      EXPECT_GT(Nd(node->right)->u, node->u);
    }
    // Only the back link is tested here. The order of the parameters is checked when the walk
    // visits that neighbour and looks right to this node; the same holds for down and up.
    if (node->left >= 0) {
      EXPECT_EQ(Nd(node->left)->right, n);
    }
    if (node->up >= 0) {
      EXPECT_EQ(Nd(node->up)->down, n);
      EXPECT_EQ(CompareParams(Nd(node->up)->u, node->u), 0);
      EXPECT_GT(Nd(node->up)->v, node->v);
    }
    if (node->down >= 0) {
      EXPECT_EQ(Nd(node->down)->up, n);
    }
    for (int32_t next : {node->right, node->left, node->up, node->down}) todo.push_back(next);
  }
  return seen;
}

// The pieces' corners name them and lie where their ranges say; no node inside an
// edge links into the piece. With `tensor`, no edge holds an inner node at all.
void CheckPieces(const std::vector<int32_t>& pieces, bool tensor) {
  for (int32_t p : pieces) {
    const PatchPiece* piece = GetPatchPiece(p);
    const int32_t c00 = piece->cornerULoVLo, c01 = piece->cornerULoVHi, c10 = piece->cornerUHiVLo,
                  c11 = piece->cornerUHiVHi;
    // The checks below index nodes with these four values, so a missing corner has to stop here. A
    // fatal assertion leaves only this function: the remaining pieces go unchecked and the calling
    // test carries on.
    ASSERT_TRUE(c00 >= 0 && c01 >= 0 && c10 >= 0 && c11 >= 0) << p;
    // A corner and its piece name each other. One node can be the corner of up to four pieces, so
    // it keeps a separate field for each role, and a split or unlink has to update the right one.
    EXPECT_EQ(Nd(c00)->pieceULoVLo, p);
    EXPECT_EQ(Nd(c01)->pieceULoVHi, p);
    EXPECT_EQ(Nd(c10)->pieceUHiVLo, p);
    EXPECT_EQ(Nd(c11)->pieceUHiVHi, p);
    // A line may take a node a unit off its parameter: equal within one unit.
    EXPECT_EQ(CompareParams(Nd(c00)->u, Nd(c01)->u), 0);
    EXPECT_EQ(CompareParams(Nd(c10)->u, Nd(c11)->u), 0);
    EXPECT_EQ(CompareParams(Nd(c00)->v, Nd(c10)->v), 0);
    EXPECT_EQ(CompareParams(Nd(c01)->v, Nd(c11)->v), 0);
    // Each edge is walked from its lower end by following one link member, and the other member is
    // the link that would lead into the piece. For the bottom edge these are right and up, for the
    // top edge right and down.
    struct Edge {
      int32_t from, to;
      int32_t ParamNode::*next;
      int32_t ParamNode::*inward;
    } edges[] = {{c00, c10, &ParamNode::right, &ParamNode::up},
                 {c01, c11, &ParamNode::right, &ParamNode::down},
                 {c00, c01, &ParamNode::up, &ParamNode::right},
                 {c10, c11, &ParamNode::up, &ParamNode::left}};
    for (const Edge& e : edges) {
      int32_t n = Nd(e.from)->*e.next;
      // The walk ends at the far corner or at a missing link, and the check after the loop tells
      // the two apart. Nodes met on the way belong to finer neighbours across the edge, which is
      // allowed until the grid is conformed.
      for (; n >= 0 && n != e.to; n = Nd(n)->*e.next) {
        EXPECT_LT(Nd(n)->*e.inward, 0) << "an edge node links into piece " << p;
        EXPECT_FALSE(tensor) << "piece " << p << " has an inner edge node";
      }
      EXPECT_EQ(n, e.to) << "an edge of piece " << p << " is not linked through";
    }
  }
}

// The live pieces: those whose lower-left corner names them.
std::vector<int32_t> LivePieces(const std::set<int32_t>& nodes) {
  // A piece has one lower-left corner, so it is listed once, without a separate list of pieces
  // being kept through splits and conforming.
  std::vector<int32_t> out;
  for (int32_t n : nodes)
    if (Nd(n)->pieceULoVLo >= 0) out.push_back(Nd(n)->pieceULoVLo);
  return out;
}

// The handle holds the u list followed directly by the v list. Its size is in bytes and a
// parameter takes two, so four values, such as 0, 32768, 0, 32768, take eight bytes.
std::vector<ParamUnit> Values(MemHandle lists) {
  const auto* v = static_cast<const ParamUnit*>(MemHandleDref(lists));
  return std::vector<ParamUnit>(v, v + MemHandleSize(lists) / 2);
}

TEST_F(ParamGridTest, ParamsCompareWithinOneUnit) {
  struct Case {
    ParamUnit a, b;
    // Values one apart are equal in either order and values two apart are not. The last case needs
    // an unsigned comparison: as a signed 16-bit number 0x8000 would be negative and come out
    // below 0.
    int16_t want;
  } cases[] = {{5, 6, 0}, {6, 5, 0}, {5, 7, -1}, {7, 5, 1}, {0, 0x8000, -1}};
  for (const Case& c : cases) EXPECT_EQ(CompareParams(c.a, c.b), c.want) << c.a << " " << c.b;
}

TEST_F(ParamGridTest, HalvingSplitsAtTheIntegerMean) {
  struct Case {
    ParamUnit lo, hi, mid;
  } cases[] = {{0, 32768, 16384}, {16384, 24577, 20480}};
  for (const Case& c : cases) {
    const int32_t first = Start(c.lo);
    PatchPiece* piece = Link(first, c.lo, c.hi, 0, 32768);
    // A copy by value, taken before the halving, so the halves are compared with the net as it was
    // whatever becomes of the piece.
    const PatchNet whole = piece->points;
    PatchPiece* left = NewPatchPiece();
    PatchPiece* right = NewPatchPiece();
    ASSERT_TRUE(HalvePieceU(g_, piece, 0, left, right));
    EXPECT_EQ(Nd(left->cornerUHiVLo)->u, c.mid);
    EXPECT_EQ(left->cornerUHiVLo, right->cornerULoVLo);
    EXPECT_EQ(Nd(left->cornerUHiVHi)->u, c.mid);
    EXPECT_EQ(piece->cornerULoVLo, -1) << "the halved piece is no longer linked";
    // The halves' nets meet at the middle of the whole.
    double a[3], b[3], m[3];
    // Parameter 1 of the left half and 0 of the right are both the cut line, which is 0.5 on the
    // whole. All three are evaluated at the same v of 0.3.
    EvalPatchPoint(left->points, 1, 0.3, a);
    EvalPatchPoint(right->points, 0, 0.3, b);
    EvalPatchPoint(whole, 0.5, 0.3, m);
    for (int32_t d = 0; d < 3; ++d) {
      EXPECT_NEAR(a[d], m[d], 1e-12);
      EXPECT_NEAR(b[d], m[d], 1e-12);
    }
    // A lone piece cut straight through leaves no edge nodes between corners, so the strict form
    // of the check applies.
    CheckPieces({left->index, right->index}, true);
    CloseTessPools(false);
  }
}

TEST_F(ParamGridTest, SplitNextToAnEdgeNodeReusesIt) {
  // The lower piece cut at 1000 leaves a node on the upper piece's bottom edge.
  struct Case {
    ParamUnit at;
    int32_t newNodes;
  } cases[] = {{1001, 1}, {999, 1}, {1002, 2}, {998, 2}};
  for (const Case& c : cases) {
    const int32_t first = Start();
    PatchPiece* lower = Link(first, 0, 2000, 0, 1000);
    const int32_t above = lower->cornerULoVHi;
    // The same piece is passed as source and as left result: it shrinks in place to 0 to 1000 and
    // the new piece takes the rest.
    ASSERT_TRUE(SplitPieceAtU(g_, lower, 0.5, 1000, lower, NewPatchPiece()));
    const int32_t edgeNode = lower->cornerUHiVHi;
    PatchPiece* upper = Link(above, 0, 2000, 1000, 2000);
    const int32_t before = UsedNodes();
    PatchPiece* right = NewPatchPiece();
    // The net is cut at a fraction of the piece and the nodes at a parameter, and the two must
    // agree. The piece spans 0 to 2000, so 1001 goes with 0.5005.
    ASSERT_TRUE(SplitPieceAtU(g_, upper, c.at / 2000.0, c.at, upper, right)) << ErrCode();
    EXPECT_EQ(UsedNodes() - before, c.newNodes) << c.at;
    EXPECT_EQ(upper->cornerUHiVLo == edgeNode, c.newNodes == 1) << c.at;
    const std::set<int32_t> nodes = WalkGrid(first);
    // The strict form can't be used: a cut at 1002 leaves the node at 1000 inside the bottom edge
    // of the left part.
    CheckPieces(LivePieces(nodes), false);
    CloseTessPools(false);
  }
}

TEST_F(ParamGridTest, LinkingOverANeighboursNodesMakesNoDuplicates) {
  // A piece cut in v, its upper part cut in u: the lower edge of the upper parts
  // holds nodes at 500 and 1500. The lower part is emptied and a new piece linked in
  // its place walks over them.
  const int32_t first = Start();
  PatchPiece* whole = Link(first, 0, 2000, 0, 2000);
  PatchPiece* upper = NewPatchPiece();
  ASSERT_TRUE(SplitPieceAtV(g_, whole, 0.5, 1000, whole, upper));
  ASSERT_TRUE(SplitPieceAtU(g_, upper, 0.25, 500, upper, NewPatchPiece()));
  // The part right of the cut was passed in without keeping its pointer, so it is found through
  // the node at 500, whose lower-left role names it.
  PatchPiece* rest = GetPatchPiece(Nd(upper->cornerUHiVLo)->pieceULoVLo);
  // This piece runs from 500 to 2000, so 1500 lies 1000 / 1500, or two thirds, of the way along
  // it.
  ASSERT_TRUE(SplitPieceAtU(g_, rest, 2.0 / 3.0, 1500, rest, NewPatchPiece()));
  const int32_t c01 = whole->cornerULoVHi, c11 = whole->cornerUHiVHi;
  // The corner nodes stay in the grid while their references to the piece are cleared. This comes
  // before the piece is freed; otherwise the nodes would go on naming a freed piece, and
  // LivePieces would list it.
  for (int32_t n : {whole->cornerULoVLo, whole->cornerUHiVLo}) Nd(n)->pieceULoVLo = Nd(n)->pieceUHiVLo = -1;
  Nd(c01)->pieceULoVHi = Nd(c11)->pieceUHiVHi = -1;
  FreePatchPiece(whole);
  const int32_t before = UsedNodes();
  PatchPiece* fresh = Link(first, 0, 2000, 0, 1000);
  // All four corners of the new range exist already, so linking has to find them by walking. A
  // count above the earlier one would mean a second node at a place that already has one.
  EXPECT_EQ(UsedNodes(), before) << "no node was made";
  EXPECT_EQ(fresh->cornerULoVHi, c01);
  EXPECT_EQ(fresh->cornerUHiVHi, c11);
  const int32_t at500 = Nd(c01)->right;
  EXPECT_EQ(Nd(at500)->u, 500);
  EXPECT_EQ(Nd(at500)->down, -1) << "an edge node stays an edge node";
  CheckPieces(LivePieces(WalkGrid(first)), false);
  // Conforming carries the two lines down through the new piece.
  ASSERT_TRUE(ConformPatchGrid(g_, first)) << ErrCode();
  const std::set<int32_t> nodes = WalkGrid(first);
  // The lines at u = 0, 500, 1500 and 2000 cross those at v = 0, 1000 and 2000, which makes 4
  // times 3 nodes.
  EXPECT_EQ(nodes.size(), 12u);
  CheckPieces(LivePieces(nodes), true);
  CloseTessPools(false);
}

TEST_F(ParamGridTest, RandomSplitsKeepTheGridLinked) {
  // Fixed seeds make each run repeat the same splits, and the seed and step in the messages are
  // enough to reproduce a failure.
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    std::mt19937 random(seed);
    const int32_t first = Start();
    std::vector<int32_t> pieces{Link(first, 0, 32768, 0, 32768)->index};
    for (int32_t step = 0; step < 60; ++step) {
      PatchPiece* piece = GetPatchPiece(pieces[random() % pieces.size()]);
      const bool alongU = random() % 2 == 0;
      const int32_t lo = alongU ? Nd(piece->cornerULoVLo)->u : Nd(piece->cornerULoVLo)->v;
      const int32_t hi = alongU ? Nd(piece->cornerUHiVLo)->u : Nd(piece->cornerULoVHi)->v;
      // Narrow pieces are passed over so the choice of a cut below has room; the step is used up
      // without a split.
      if (hi - lo < 8) continue;
      // The cut stays at least two units from both ends, so it never compares equal to a corner.
      // With a width of 8 the remainder is 0 to 4, giving lo + 2 to lo + 6.
      const auto at = static_cast<ParamUnit>(lo + 2 + random() % (hi - lo - 3));
      PatchPiece* other = NewPatchPiece();
      const double t = (at - lo) / static_cast<double>(hi - lo);
      ASSERT_TRUE(alongU ? SplitPieceAtU(g_, piece, t, at, piece, other) : SplitPieceAtV(g_, piece, t, at, piece, other))
          << ErrCode() << " seed " << seed << " step " << step;
      pieces.push_back(other->index);
    }
    std::set<int32_t> nodes = WalkGrid(first);
    // Before conforming, cuts stop at the piece they were made in, so nodes inside a neighbour's
    // edge are expected.
    CheckPieces(pieces, false);
    ASSERT_TRUE(ConformPatchGrid(g_, first)) << ErrCode() << " seed " << seed;
    nodes = WalkGrid(first);
    CheckPieces(LivePieces(nodes), true);
    // A tensor grid: as many nodes as its first row times its first column.
    int32_t us = 0, vs = 0;
    // Only the two counts matter here, but the list handle still has to be released.
    const MemHandle lists = CollectGridParams(first, &us, &vs);
    MemHandleRelease(lists);
    EXPECT_EQ(nodes.size(), static_cast<size_t>(us * vs)) << "seed " << seed;
    CloseTessPools(false);
  }
}

TEST_F(ParamGridTest, BadStartNodeIsAGridFault) {
  const int32_t first = Start(5, 0);
  PatchPiece* piece = NewPatchPiece();
  ParamNode* at = Nd(first);
  // The start node lies at u = 5 while the range begins at 0, which is more than one unit off, so
  // linking must refuse before it changes the piece or the node.
  EXPECT_FALSE(LinkPieceCorners(&piece, 0, 100, 0, 100, &at));
  EXPECT_EQ(ErrCode(), kSurfErrGridLinks);
  EXPECT_EQ(piece->cornerULoVLo, -1) << "nothing was linked";
  EXPECT_EQ(Nd(first)->up, -1);
  // True reports a failed run and drops the pools, where false keeps them for the next run.
  CloseTessPools(true);
  EXPECT_EQ(TessNodePool(), nullptr) << "a failed run deletes the pools";
  ResetErrorHandler(kErrTools);
}

TEST_F(ParamGridTest, PoolsAreReusedAfterARunAndMadeAgainAfterAFailure) {
  MemHandle mesh = NodeGridTessellateFixed(g_, 2, 2, nullptr, 0, 0);
  ASSERT_NE(mesh, 0u);
  MemHandleRelease(mesh);
  RecordPool* nodes = TessNodePool();
  ASSERT_NE(nodes, nullptr);
  // After a successful run the pool is still there, but unlocked and empty, ready to be opened
  // again.
  EXPECT_EQ(nodes->lockCount, 0);
  EXPECT_EQ(PoolUsedCount(nodes), 0);
  mesh = NodeGridTessellateFixed(g_, 1, 1, nullptr, 0, 0);
  ASSERT_NE(mesh, 0u);
  MemHandleRelease(mesh);
  EXPECT_EQ(TessNodePool(), nodes) << "the second run reused the pool";
  // A grid addressed in a mode no patch can be read in fails the run.
  RecordPut<uint8_t>(g_, kPatchOffAddressing, 7);
  // The failure shows in two places: no mesh comes back, and both pools are gone instead of being
  // kept.
  EXPECT_EQ(NodeGridTessellateFixed(g_, 1, 1, nullptr, 0, 0), 0u);
  EXPECT_EQ(TessNodePool(), nullptr);
  EXPECT_EQ(TessPiecePool(), nullptr);
  ResetErrorHandler(kErrTools);
  // The record is shared by the whole test, so the mode is put back before the next run, which
  // then has to make its pools anew.
  RecordPut<uint8_t>(g_, kPatchOffAddressing, 1);
  mesh = NodeGridTessellateFixed(g_, 1, 1, nullptr, 0, 0);
  ASSERT_NE(mesh, 0u);
  EXPECT_NE(TessNodePool(), nullptr);
  MemHandleRelease(mesh);
  ReleaseTessPools();
  EXPECT_EQ(TessNodePool(), nullptr);
  EXPECT_EQ(TessPiecePool(), nullptr);
}

TEST_F(ParamGridTest, FixedCutCountsZeroAndOne) {
  struct Case {
    int16_t cuts;
    std::vector<ParamUnit> lists;
  } cases[] = {{0, {0, 32768, 0, 32768}}, {1, {0, 16384, 32768, 0, 16384, 32768}}};
  for (const Case& c : cases) {
    MemHandle lists = 0;
    const MemHandle mesh = NodeGridTessellateFixed(g_, c.cuts, c.cuts, &lists, 0, 0);
    ASSERT_NE(mesh, 0u);
    EXPECT_EQ(Values(lists), c.lists);
    const MeshView m = View(MemHandleLock(mesh));
    ASSERT_EQ(m.rows, c.cuts + 2);
    // The vertices are the patch's corners (and its middle lines).
    for (int32_t r = 0; r < m.rows; ++r)
      for (int32_t k = 0; k < m.columns; ++k)
        EXPECT_LT(Len(m.At(r, k) - SurfacePoint(g_, m.U(r), m.V(k))), 1e-12) << r << "," << k;
    MemHandleUnlock(mesh);
    MemHandleRelease(mesh);
    MemHandleRelease(lists);
  }
}

// ---- Both tessellators on the same grids -------------------------------------------

struct GridCase {
  // Patch counts in u and v, then the height function. The grids cover a single flat patch,
  // several curved patches, and a pair where only the second patch is curved.
  int32_t pu, pv;
  double (*f)(double, double);
};
const GridCase kGrids[] = {{1, 1, Plane}, {3, 3, Bump}, {2, 1, HalfCurved}};

TEST_F(ParamGridTest, FixedOnTheNodeGridMatchesTheAxisTessellation) {
  for (const GridCase& gc : kGrids)
    for (int16_t cuts : {0, 1, 2, 3}) {
      // Odd cut counts run with corner normals and even ones without. The setting must be made
      // before the grid is built, and the same value goes to the node tessellation.
      const int32_t corner = cuts % 2;  // normals from the patches, or from the grid
      SetCornerNormals(corner);
      const MemHandle grid = MakeGrid(gc.pu, gc.pv, gc.f);
      void* g = MemHandleLock(grid);
      MemHandle axisLists = 0, nodeLists = 0;
      const MemHandle axis = TessellateFixed(g, cuts, static_cast<int16_t>(cuts + 1), &axisLists, 0);
      // The v direction gets one cut more than u, so rows and columns swapped by mistake give
      // different counts.
      const MemHandle node = NodeGridTessellateFixed(g, cuts, static_cast<int16_t>(cuts + 1), &nodeLists, 0, corner);
      ASSERT_NE(axis, 0u);
      ASSERT_NE(node, 0u);
      EXPECT_EQ(Values(nodeLists), Values(axisLists)) << gc.pu << "x" << gc.pv << " cuts " << cuts;
      const MeshView a = View(MemHandleLock(axis)), n = View(MemHandleLock(node));
      ASSERT_EQ(a.rows, n.rows);
      ASSERT_EQ(a.columns, n.columns);
      EXPECT_EQ(a.flags, n.flags);
      for (int32_t r = 0; r < n.rows; ++r)
        for (int32_t c = 0; c < n.columns; ++c) {
          EXPECT_EQ(a.U(r), n.U(r));
          EXPECT_EQ(a.V(c), n.V(c));
          // The node grid's vertices sit at equal fractions of each patch, the axis
          // tessellator's at the truncated parameters: never a unit apart.
          const int32_t i = r / (cuts + 1), j = c / (cuts + 2);
          const double s = (i + (r - i * (cuts + 1)) / (cuts + 1.0)) / gc.pu;
          const double t = (j + (c - j * (cuts + 2)) / (cuts + 2.0)) / gc.pv;
          EXPECT_LT(Len(n.At(r, c) - SurfacePoint(g, s, t)), 1e-12) << r << "," << c;
          EXPECT_LT(Len(n.At(r, c) - a.At(r, c)), 3.0 * 3.0 / kParamUnits) << r << "," << c;
          EXPECT_GT(Dot(n.NormalAt(r, c), a.NormalAt(r, c)), corner != 0 ? 0.9999 : 0.99) << r << "," << c;
        }
      MemHandleUnlock(axis);
      MemHandleUnlock(node);
      for (MemHandle h : {axis, node, axisLists, nodeLists}) MemHandleRelease(h);
      MemHandleUnlock(grid);
      ReleasePatchGrid(grid);
    }
}

TEST_F(ParamGridTest, BlocksOnTheNodeGridMatchTheAxisBlocks) {
  const MemHandle grid = MakeGrid(4, 4, Bump);
  void* g = MemHandleLock(grid);
  MemHandle lists = 0;
  const MemHandle whole = TessellateAdaptive(g, 0.01, &lists, 0);
  ASSERT_NE(whole, 0u);
  // The grid record now carries the lists, for the block calls further down that tessellate at the
  // surface's own parameters. This test releases the mesh but not the lists handle.
  RecordPut<uint32_t>(g, kPatchOffTessLists, lists);
  const auto* values = static_cast<const ParamUnit*>(MemHandleLock(lists));
  // The u and v lists lie end to end, so the length of the first run is also the offset where v
  // begins.
  const int32_t uCount = TessRunLength(values, MemHandleSize(lists) / 2);
  struct Block {
    int32_t firstU, countU, firstV, countV;
    int16_t cutsU, cutsV;
  } blocks[] = {{0, 4, 0, 4, 1, 1}, {1, 2, 2, 1, 2, 0}, {3, 1, 0, 3, 0, 3}};
  for (const Block& b : blocks) {
    // Even cuts.
    const MemHandle axis = TessellateBlock(g, b.firstU, b.countU, b.firstV, b.countV, b.cutsU, b.cutsV, 0);
    int32_t first = BuildBlockGrid(g, b.firstU, b.countU, b.firstV, b.countV);
    ASSERT_GE(first, 0);
    ASSERT_TRUE(SubdivideBlockGrid(g, first, b.cutsU, b.cutsV));
    MemHandle node = MeshFromNodeGrid(g, first, 0, 0);
    // The pools are closed before the assertions, so a failed one can't leave them open; the flag
    // deletes them if no mesh was made. The mesh is read afterwards and doesn't depend on the
    // nodes.
    CloseTessPools(node == 0);
    ASSERT_NE(axis, 0u);
    ASSERT_NE(node, 0u);
    MeshView a = View(MemHandleLock(axis)), n = View(MemHandleLock(node));
    // Equal fractions against truncated parameters.
    EXPECT_TRUE(SameVertices(n, a, 2.0 * 4 / kParamUnits));
    MemHandleUnlock(axis);
    MemHandleUnlock(node);
    MemHandleRelease(axis);
    MemHandleRelease(node);
    // At the surface's lists.
    const MemHandle atParams = TessellateBlockAtParams(g, b.firstU, b.countU, b.firstV, b.countV, 0);
    ASSERT_NE(atParams, 0u);
    first = BuildBlockGrid(g, b.firstU, b.countU, b.firstV, b.countV);
    // The index of the block's first patch boundary in the whole surface's list. Imposing starts
    // from there, so a block that begins in the middle skips the parameters before it.
    const int32_t u0 = FindParamIndex(values, uCount, b.firstU, 4);
    const int32_t v0 = FindParamIndex(values + uCount, MemHandleSize(lists) / 2 - uCount, b.firstV, 4);
    ASSERT_TRUE(ImposeParamListU(g, first, values, u0, values + uCount, v0)) << ErrCode();
    CheckPieces(LivePieces(WalkGrid(first)), true);
    node = MeshFromNodeGrid(g, first, 0, 0);
    CloseTessPools(node == 0);
    ASSERT_NE(node, 0u);
    a = View(MemHandleLock(atParams));
    n = View(MemHandleLock(node));
    // Both sides now cut at the same listed parameters, so the allowance for truncation used above
    // falls away and only rounding is left.
    EXPECT_TRUE(SameVertices(n, a, 1e-9));
    MemHandleUnlock(atParams);
    MemHandleUnlock(node);
    MemHandleRelease(atParams);
    MemHandleRelease(node);
  }
  MemHandleUnlock(lists);
  MemHandleRelease(whole);
  MemHandleUnlock(grid);
  ReleasePatchGrid(grid);
}

TEST_F(ParamGridTest, StoredMeshBecomesATensorGridOfItsVertices) {
  const MemHandle grid = MakeGrid(3, 3, Bump);
  void* g = MemHandleLock(grid);
  MemHandle lists = 0;
  const MemHandle mesh = TessellateFixed(g, 2, 1, &lists, 0);
  ASSERT_NE(mesh, 0u);
  void* m = MemHandleLock(mesh);
  const MeshView view = View(m);
  const auto* values = static_cast<const ParamUnit*>(MemHandleLock(lists));
  // The mesh has one row per u value, so the v list starts view.rows entries into the buffer.
  const int32_t first = NodeGridFromMesh(m, values, values + view.rows);
  ASSERT_GE(first, 0);
  // Three patches with 2 and 1 cuts give 3 * 3 + 1 = 10 rows and 3 * 2 + 1 = 7 columns, so 70
  // nodes must be reachable from the first.
  EXPECT_EQ(WalkGrid(first).size(), static_cast<size_t>(view.rows * view.columns));
  int32_t us = 0, vs = 0;
  const MemHandle collected = CollectGridParams(first, &us, &vs);
  EXPECT_EQ(Values(collected), Values(lists));
  EXPECT_EQ(us, view.rows);
  EXPECT_EQ(vs, view.columns);
  // Vertex (r, c): r steps right, c steps up.
  int32_t n = first;
  for (int32_t r = 0; r < 2; ++r) n = Nd(n)->right;
  for (int32_t c = 0; c < 3; ++c) n = Nd(n)->up;
  EXPECT_EQ(Nd(n)->hasPoint, 1);
  // The expected height is narrowed to float because the comparison is made in single precision.
  EXPECT_FLOAT_EQ(Nd(n)->z, static_cast<float>(view.At(2, 3).z));
  // Its nodes have no pieces yet: no mesh can be read off it.
  EXPECT_EQ(MeshFromNodeGrid(g, first, 0, 0), 0u);
  EXPECT_EQ(ErrCode(), kSurfErrPieceMissing);
  ResetErrorHandler(kErrTools);
  CloseTessPools(false);
  MemHandleUnlock(lists);
  MemHandleUnlock(mesh);
  for (MemHandle h : {mesh, lists, collected}) MemHandleRelease(h);
  MemHandleUnlock(grid);
  ReleasePatchGrid(grid);
}

// Each patch refined and conformed on its own node grid, set beside the axis
// tessellator's lists of the same grid and tolerance.
TEST_F(ParamGridTest, RefinedPatchGridsAreTensorGridsOnTheSurface) {
  for (const GridCase& gc : kGrids) {
    const MemHandle grid = MakeGrid(gc.pu, gc.pv, gc.f);
    void* g = MemHandleLock(grid);
    MemHandle lists = 0;
    const MemHandle whole = TessellateAdaptive(g, 0.01, &lists, 0);
    ASSERT_NE(whole, 0u);
    // The axis tessellator cuts each patch column and row evenly, not by halvings:
    // the two share no cut positions, only the tolerance.
    EXPECT_LE(MaxDeviation(g, View(MemHandleDref(whole))), 0.01);
    const std::vector<ParamUnit> axis = Values(lists);
    for (int32_t i = 0; i < gc.pu; ++i)
      for (int32_t j = 0; j < gc.pv; ++j) {
        const ParamUnit uLo = PatchBoundaryParam(i, gc.pu), uHi = PatchBoundaryParam(i + 1, gc.pu);
        const ParamUnit vLo = PatchBoundaryParam(j, gc.pv), vHi = PatchBoundaryParam(j + 1, gc.pv);
        // Each patch gets a grid of its own, so its refinement can't be influenced by its
        // neighbours, and its nodes start at the patch's own lower bounds instead of zero.
        ASSERT_TRUE(OpenTessPools(16));
        ParamNode* start = NewGridNode();
        start->u = uLo;
        start->v = vLo;
        const int32_t first = start->index;
        PatchPiece* piece = NewPatchPiece();
        ASSERT_TRUE(LoadPatchNet(g, i, j, &piece->points));
        ASSERT_TRUE(LinkPieceCorners(&piece, uLo, uHi, vLo, vHi, &start));
        RefinePieceU(g, piece, 0.01);
        // Refinement may cut neighbouring pieces differently. Conforming carries those cuts across
        // the patch, which the strict piece check and the mesh, with its full rows and columns,
        // both need.
        ASSERT_TRUE(ConformPatchGrid(g, first)) << ErrCode();
        const std::set<int32_t> nodes = WalkGrid(first);
        CheckPieces(LivePieces(nodes), true);
        const MemHandle mesh = MeshFromNodeGrid(g, first, 0, 0);
        ASSERT_NE(mesh, 0u);
        int32_t us = 0;
        const MemHandle own = CollectGridParams(first, &us, nullptr);
        std::vector<ParamUnit> values = Values(own);
        values[us - 1] = uHi;  // the list's end marker stands for the patch's end
        values.back() = vHi;
        const MeshView m = View(MemHandleLock(mesh));
        // A listed parameter is turned into a fraction of its patch and then of the surface. For
        // patch 1 of 2 with bounds 16384 and 32768, the value 24576 is halfway, so s = (1 + 0.5) /
        // 2 = 0.75.
        for (int32_t r = 0; r < m.rows; ++r)
          for (int32_t c = 0; c < m.columns; ++c)
            EXPECT_LT(Len(m.At(r, c) - SurfacePoint(g, (i + (values[r] - uLo) / double(uHi - uLo)) / gc.pu,
                                                    (j + (values[us + c] - vLo) / double(vHi - vLo)) / gc.pv)),
                      8.0 * gc.pu / kParamUnits);
        // A flat patch is its four corners on both sides.
        if (gc.f == Plane) {
          EXPECT_EQ(values, (std::vector<ParamUnit>{0, 32768, 0, 32768}));
          EXPECT_EQ(axis, values);
        }
        EXPECT_EQ(values.front(), uLo);
        // The v list follows the us values of u, so index us is its first entry.
        EXPECT_EQ(values[us], vLo);
        MemHandleUnlock(mesh);
        MemHandleRelease(mesh);
        MemHandleRelease(own);
        CloseTessPools(false);
      }
    MemHandleRelease(whole);
    MemHandleRelease(lists);
    MemHandleUnlock(grid);
    ReleasePatchGrid(grid);
  }
}

}  // namespace
