#pragma once
// The loops of trim curves in the unit parameter square of their patch: a plain
// trim curve has one loop, a trim chain one per span. A loop's polygon holds its
// (u, v) values as points (u, v, 0), so the planar helpers of the XY plane apply; an
// open loop whose ends lie on the border closes counter-clockwise along it.

#include <cstdint>
#include <vector>

#include "platform/korvath/Memory.h"

class CTrimCurve;

// Border position codes, counter-clockwise from corner (0, 0): corners 0, 2, 4, 6
// ((0,0), (1,0), (1,1), (0,1)), edges 1 (bottom), 3 (right), 5 (top), 7 (left); -1
// off the border.
int32_t BorderPositionCode(const double* uv);
// 8 for u = 0, else 2 for u = 1; plus 1 for v = 0, else 4 for v = 1.
int32_t BorderFlags(const double* uv);
// Where a border point lies along the border, in [0, 1) counter-clockwise from (0, 0).
double BorderPerimeterCoord(const double* uv);
// Room a loop polygon keeps for the points closing adds.
inline constexpr int32_t kLoopClosingRoom = 8;
// A new polygon of the loop (points u, v, 0) and its point count, or 0 when the loop
// index is past the last loop or memory is short; with `close`, an open loop whose
// first point lies on the border is closed along it.
MemHandle GetTrimLoopPolygon(CTrimCurve* trim, int32_t loop, int32_t* count, bool close);

// ---- Arranging the loops of one owner's trims ----

// One loop of the arrangement tree. Children nest inside their parent; a border
// chain's head holds the joined polygon and lists the loops joined after it.
struct TrimLoopNode {
  int32_t flags = 0;  // bit 0: reversed once while its border chain was built
  int32_t pointCount = 0;
  std::vector<double> polygon;  // (u, v, 0) points
  CTrimCurve* trim = nullptr;
  TrimLoopNode* firstChild = nullptr;
  TrimLoopNode* next = nullptr;
  TrimLoopNode* previous = nullptr;
  TrimLoopNode* chained = nullptr;
  TrimLoopNode* previousOfTrim = nullptr;
  TrimLoopNode* nextOfTrim = nullptr;
};

// Frees the node, its chained loops, its children and its following siblings.
void FreeLoopTree(TrimLoopNode* node);
// Arranges the loops of the trims: open loops joined along the border, inner loops
// counter-clockwise and nested, each level flipped. With `mayReverse`, every trim is
// reversed when the pick point (u, v) lies inside an odd number of loops, so that the
// picked side is the one kept. False when there is no loop or the border loops cannot
// be closed. On true with `tree` given, the caller owns the tree.
bool CollectTrimLoops(const std::vector<CTrimCurve*>& trims, const double* pick, bool mayReverse,
                      TrimLoopNode** tree);
// Loop tests on (u, v, 0) polygons taken without closing.
bool LoopSelfIntersects(const double* polygon, int32_t count);
bool LoopsIntersect(const double* a, int32_t countA, const double* b, int32_t countB);
