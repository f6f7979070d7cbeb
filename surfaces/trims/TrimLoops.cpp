/*
 * Turns the (u, v) tables of closed trims into polygons, joins loops along the border of the unit
 * square where they end on it, and nests the loops by containment. CollectTrimLoops drives the
 * work: GetTrimLoopPolygon supplies the points, ChainBorderLoops closes loops that end apart on
 * the border, and the remaining loops are placed inside one another. Node polygons are copies, so
 * ReverseTrimLoop turns a trim and its polygons together. The kTrimNesting flag on the trims is
 * shared by these steps and blocks further reversal. The intersection tests at the end work on
 * bare point arrays.
 */
#include "surfaces/trims/TrimLoops.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/korvath/Numbers.h"
#include "surfaces/facets/ProfileNesting.h"
#include "surfaces/trims/TrimCurve.h"

namespace {

// Counter-clockwise from (0, 0), so corner k has position code 2k: code 4 is (1, 1).
const double kCorners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

// Each point takes three doubles with the last one 0, so point i starts at index 3 * i.
void Push(std::vector<double>* poly, double u, double v) {
  poly->push_back(u);
  poly->push_back(v);
  poly->push_back(0.0);
}

void PushCorner(std::vector<double>* poly, int32_t code) {
  const double* c = kCorners[(code / 2) % 4];
  Push(poly, c[0], c[1]);
}

// Closes the polygon (u, v, 0 points) from its last point round to its first.
void CloseAlongBorder(std::vector<double>* poly) {
  const size_t n = poly->size() / 3;
  if (n < 2) return;
  const double first[2] = {(*poly)[0], (*poly)[1]};
  const double last[2] = {(*poly)[3 * (n - 1)], (*poly)[3 * (n - 1) + 1]};
  if (first[0] == last[0] && first[1] == last[1]) return;
  const int32_t f = BorderPositionCode(first);
  int32_t g = BorderPositionCode(last);
  // A loop that starts inside the square has no border position to return to and is left open.
  if (f < 0) return;
  // With the first point still ahead on the same edge no corner is needed: on the bottom edge,
  // last u = 0.2 and first u = 0.7 close in one step. The other way round, the path passes all
  // four corners.
  if (f == g && (f % 2) == 1) {
    const bool after = (f == 1 && first[0] > last[0]) || (f == 3 && first[1] > last[1]) ||
                       (f == 5 && first[0] < last[0]) || (f == 7 && first[1] < last[1]);
    if (after) {
      Push(poly, first[0], first[1]);
      return;
    }
  }
  // An end on an edge moves on to the next corner, code 7 wrapping to 0. An end on a corner is
  // already in the polygon and is not pushed twice. A last point inside the square goes to corner
  // (0, 0).
  if (g < 0 || (g % 2) == 1) {
    g = g < 0 ? 0 : (g + 1) % 8;
    PushCorner(poly, g);
  }
  // The walk stops at the corner where the first point's edge begins. With last on the right edge
  // (3) and first on the left (7), g starts at 4 and the target is 6, so (1, 1) and (0, 1) precede
  // the first point.
  const int32_t target = (f % 2) == 0 ? f : f - 1;
  // At most the four corners: the loop cannot run away.
  for (int32_t step = 0; g != target && step < 4; ++step) {
    g = (g + 2) % 8;
    PushCorner(poly, g);
  }
  if ((f % 2) == 1) Push(poly, first[0], first[1]);
}

}  // namespace

// One bit per side: 1 for v = 0, 2 for u = 1, 4 for v = 1, 8 for u = 0. A corner sets two bits,
// and 0 means the point is on no side.
int32_t BorderFlags(const double* uv) {
  int32_t flags = 0;
  if (FpSign(uv[0]) == 0) {
    flags |= 8;
  } else if (FpCmp(uv[0], 1.0) == 0) {
    flags |= 2;
  }
  if (FpSign(uv[1]) == 0) {
    flags |= 1;
  } else if (FpCmp(uv[1], 1.0) == 0) {
    flags |= 4;
  }
  return flags;
}

// Even codes are corners and odd codes the edges between them, counter-clockwise from (0, 0).
// Adding 1 to an edge's code, modulo 8, gives the corner at its end; -1 means off the border.
int32_t BorderPositionCode(const double* uv) {
  switch (BorderFlags(uv)) {
    case 8 | 1: return 0;
    case 1: return 1;
    case 2 | 1: return 2;
    case 2: return 3;
    case 2 | 4: return 4;
    case 4: return 5;
    case 8 | 4: return 6;
    case 8: return 7;
    default: return -1;
  }
}

// Each side covers a quarter, counter-clockwise from (0, 0): (1, 0.5) gives 0.375 and (0, 0.5)
// gives 0.875. A point inside the square falls through to the last formula, so the result has
// meaning for border points only.
double BorderPerimeterCoord(const double* uv) {
  const int32_t flags = BorderFlags(uv);
  if ((flags & 1) != 0) return uv[0] / 4;
  if ((flags & 2) != 0) return uv[1] / 4 + 0.25;
  if ((flags & 4) != 0) return (1 - uv[0]) / 4 + 0.5;
  return (1 - uv[1]) / 4 + 0.75;
}

// For a chain, loop is a span index; a plain trim has loop 0 alone. An index past the end, a
// missing table or a failed allocation gives 0 with a count of 0, so callers can step through the
// loops until 0 comes back. The caller must release the handle.
MemHandle GetTrimLoopPolygon(CTrimCurve* trim, int32_t loop, int32_t* count, bool close) {
  if (count != nullptr) *count = 0;
  if (trim == nullptr || loop < 0) return 0;
  const double* uv = nullptr;
  int32_t n = 0;
  if (auto* chain = dynamic_cast<CTrimChain*>(trim)) {
    if (chain->spanList == 0 || loop >= chain->spanCount) return 0;
    const TrimSpan& span = chain->Spans()[loop];
    if (span.params == 0) return 0;
    uv = chain->SpanUV(loop, 0);
    n = span.count;
  } else {
    if (loop > 0 || trim->uvStore == 0) return 0;
    uv = trim->UV(0);
    n = trim->pointCount;
  }
  std::vector<double> poly;
  poly.reserve(static_cast<size_t>(n + kLoopClosingRoom) * 3);
  for (int32_t i = 0; i < n; ++i) Push(&poly, uv[2 * i], uv[2 * i + 1]);
  if (close) CloseAlongBorder(&poly);
  const int32_t points = static_cast<int32_t>(poly.size() / 3);
  // A point takes 24 bytes. The block has room for kLoopClosingRoom points beyond the count
  // returned.
  const MemHandle h = MemNewHandle(std::max(points + kLoopClosingRoom, 1) * 24);
  if (h == 0) return 0;
  if (points > 0) std::memcpy(MemHandleDref(h), poly.data(), poly.size() * sizeof(double));
  if (count != nullptr) *count = points;
  return h;
}

// ---- Arranging loops ----------------------------------------------------------------

namespace {

using Node = TrimLoopNode;

const double* LoopPt(const Node* n, int32_t i) { return n->polygon.data() + 3 * i; }

void PushPoint(Node* n, const double* uv) {
  Push(&n->polygon, uv[0], uv[1]);
  n->pointCount = static_cast<int32_t>(n->polygon.size() / 3);
}

void ReversePolygon(Node* n) {
  for (int32_t i = 0, j = n->pointCount - 1; i < j; ++i, --j)
    for (int c = 0; c < 3; ++c) std::swap(n->polygon[3 * i + c], n->polygon[3 * j + c]);
}

// Twice the signed area; positive for a counter-clockwise loop.
double SignedArea2(const Node* n) {
  double a = 0;
  for (int32_t i = 0; i < n->pointCount; ++i) {
    const double* p = LoopPt(n, i);
    // The index wraps, so an open polygon is measured as if closed; a repeated closing point adds
    // nothing. The counter-clockwise unit square gives 2.
    const double* q = LoopPt(n, (i + 1) % n->pointCount);
    a += p[0] * q[1] - q[0] * p[1];
  }
  return a;
}

// A trim turns as a whole, so the polygons of all loops made from it are reversed too. False, with
// nothing changed, when the node has no trim or the trim's direction is fixed.
bool ReverseTrimLoop(Node* n) {
  if (n->trim == nullptr || (n->trim->trimFlags & kTrimNesting) != 0) return false;
  n->trim->Reverse();
  Node* first = n;
  while (first->previousOfTrim != nullptr) first = first->previousOfTrim;
  for (Node* m = first; m != nullptr; m = m->nextOfTrim) ReversePolygon(m);
  return true;
}

// The loop, its chained loops, its descendants and its following siblings.
void ReverseLoopTree(Node* n) {
  for (; n != nullptr; n = n->next) {
    for (Node* c = n; c != nullptr; c = c->chained) ReverseTrimLoop(c);
    ReverseLoopTree(n->firstChild);
  }
}

// Unlike ReverseLoopTree, this leaves the siblings of n alone.
void ReverseOneWithSubtree(Node* n) {
  for (Node* c = n; c != nullptr; c = c->chained) ReverseTrimLoop(c);
  ReverseLoopTree(n->firstChild);
}

bool Contains(const Node* outer, const double* point) {
  return outer->pointCount >= 3 && PointInPolygonXY(point, outer->polygon.data(), outer->pointCount) != 0;
}

// Overwrites the child's sibling links, so the child must not be in another sibling list.
void AddChildFirst(Node* parent, Node* child) {
  child->previous = nullptr;
  child->next = parent->firstChild;
  if (parent->firstChild != nullptr) parent->firstChild->previous = child;
  parent->firstChild = child;
}

// Distance counter-clockwise along the border from e to c, in [0, 1).
double After(double c, double e) { return c < e ? c + 1 : c; }
// The bound of a search from e: a bound at e is a full circuit away.
double BoundAfter(double s, double e) { return s <= e ? s + 1 : s; }

struct BorderHit {
  Node* loop = nullptr;
  int32_t index = -1;
  double along = 0;  // distance from the search start
};

BorderHit FindBorderPointAfter(const std::vector<Node*>& loops, double e, double s) {
  BorderHit best;
  // When e equals s the bound is 1, a full circuit. With e = 0.9 and s = 0.1 it is 0.2, and points
  // further round are passed over.
  const double bound = BoundAfter(s, e) - e;
  for (Node* n : loops)
    for (int32_t i = 0; i < n->pointCount; ++i) {
      const double* p = LoopPt(n, i);
      if (BorderFlags(p) == 0) continue;
      const double d = After(BorderPerimeterCoord(p), e) - e;
      if (FpCmp(d, bound) > 0) continue;
      // On a tie the later point or loop wins.
      if (best.loop == nullptr || d <= best.along) best = {n, i, d};
    }
  return best;
}

// The border corner at perimeter coordinate c (0.25, 0.5, 0.75 or 1).
void CornerAt(double c, double* uv) {
  const int32_t k = static_cast<int32_t>(std::lround(c * 4)) % 4;
  static const double kByQuarter[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  uv[0] = kByQuarter[k][0];
  uv[1] = kByQuarter[k][1];
}

// Appends the corners passed walking counter-clockwise from coordinate a to b.
void WalkBorder(Node* n, double a, double b) {
  // Unwrapping b keeps the walk going forward: from 0.9 to 0.3 the end is 1.3, and the corners at
  // 1.0 and 1.25 are added, (0, 0) and (1, 0).
  double end = b < a ? b + 1 : b;
  for (double c = std::floor(a * 4) / 4 + 0.25; FpCmp(c, end) < 0; c += 0.25) {
    // A corner equal to the start within tolerance is already in the polygon.
    if (FpCmp(c, a) <= 0) continue;
    double uv[2];
    CornerAt(c, uv);
    PushPoint(n, uv);
  }
}

void JoinBorderChain(Node* head) {
  // From here on ReverseTrimLoop refuses these trims, so later nesting cannot turn a joined border
  // chain.
  for (Node* c = head; c != nullptr; c = c->chained)
    if (c->trim != nullptr) c->trim->trimFlags |= kTrimNesting;
  for (Node* c = head->chained; c != nullptr; c = c->chained) {
    if (c->pointCount == 0) continue;
    WalkBorder(head, BorderPerimeterCoord(LoopPt(head, head->pointCount - 1)), BorderPerimeterCoord(LoopPt(c, 0)));
    for (int32_t i = 0; i < c->pointCount; ++i) PushPoint(head, LoopPt(c, i));
    // The points now belong to the head. The emptied node stays chained, so its trim is still
    // reached and the node is freed with the head.
    c->polygon.clear();
    c->polygon.shrink_to_fit();
    c->pointCount = 0;
  }
  // Copied, because the points added by WalkBorder may move the polygon's storage.
  const double first[2] = {head->polygon[0], head->polygon[1]};
  WalkBorder(head, BorderPerimeterCoord(LoopPt(head, head->pointCount - 1)), BorderPerimeterCoord(first));
  const double* last = LoopPt(head, head->pointCount - 1);
  if (last[0] != first[0] || last[1] != first[1]) PushPoint(head, first);
}

void TakeOff(std::vector<Node*>* list, Node* n) { list->erase(std::find(list->begin(), list->end(), n)); }

// Joins the border loops into closed chains; false when a chain cannot close.
bool ChainBorderLoops(std::vector<Node*>* list, std::vector<Node*>* done) {
  while (!list->empty()) {
    // A full circuit from corner (0, 1) picks the head. No hit means that no remaining loop
    // touches the border, so nothing can be chained.
    BorderHit start = FindBorderPointAfter(*list, 0.75, 0.75);
    if (start.loop == nullptr) return false;
    Node* head = start.loop;
    TakeOff(list, head);
    head->chained = nullptr;
    // Each pass either takes a loop off the list or reverses the head (once).
    for (;;) {
      Node* tail = head;
      while (tail->chained != nullptr) tail = tail->chained;
      const double e = BorderPerimeterCoord(LoopPt(tail, tail->pointCount - 1));
      const double s = BorderPerimeterCoord(LoopPt(head, 0));
      BorderHit a = FindBorderPointAfter(*list, e, s);
      BorderHit h = FindBorderPointAfter(*done, e, s);
      const double sAlong = BoundAfter(s, e) - e;
      // A hit at the tail's end or at the head's start does not lie between them and does not
      // block closing.
      auto atEnds = [&](const BorderHit& x) { return FpSign(x.along) == 0 || FpCmp(x.along, sAlong) == 0; };
      if (a.loop != nullptr && atEnds(a)) a = {};
      if (a.loop == nullptr && h.loop != nullptr && atEnds(h)) h = {};
      // A finished chain met before any waiting loop would lie on the closing stretch, so the head
      // has to run the other way.
      bool enclose = h.loop != nullptr && (a.loop == nullptr || h.along < a.along);
      if (!enclose && a.loop != nullptr && h.loop != nullptr) {
        // If the far end of the waiting loop also comes before the finished chain, going on from
        // there would still lead to that chain.
        const int32_t endIndex = a.index == 0 ? a.loop->pointCount - 1 : 0;
        const double endAlong = After(BorderPerimeterCoord(LoopPt(a.loop, endIndex)), e) - e;
        enclose = endAlong < h.along;
      }
      bool reverseHead = enclose;
      if (!enclose && a.loop != nullptr) {
        // The next loop must be entered at its first point. If it was met elsewhere and cannot be
        // turned, the head is turned instead.
        if (a.index != 0 && !ReverseTrimLoop(a.loop)) {
          reverseHead = true;
        } else {
          TakeOff(list, a.loop);
          a.loop->chained = nullptr;
          tail->chained = a.loop;
          continue;
        }
      }
      if (!reverseHead) break;
      // Turning the head moves its end, so the loops chained so far go back on the list to be
      // found again.
      for (Node* c = head->chained; c != nullptr;) {
        Node* following = c->chained;
        c->chained = nullptr;
        list->push_back(c);
        c = following;
      }
      head->chained = nullptr;
      // A second reversal would only repeat the first attempt. The head returns to the list so
      // that the caller frees it with the others.
      if ((head->flags & 1) != 0 || !ReverseTrimLoop(head)) {
        list->push_back(head);
        return false;
      }
      head->flags |= 1;
    }
    JoinBorderChain(head);
    done->push_back(head);
  }
  return true;
}

void LinkSiblings(const std::vector<Node*>& nodes) {
  for (size_t i = 0; i < nodes.size(); ++i) {
    nodes[i]->previous = i > 0 ? nodes[i - 1] : nullptr;
    nodes[i]->next = i + 1 < nodes.size() ? nodes[i + 1] : nullptr;
  }
}

void FreeAll(const std::vector<Node*>& nodes) {
  for (Node* n : nodes) {
    // Siblings are in the vector as well; following the link would free them twice.
    n->next = nullptr;
    FreeLoopTree(n);
  }
}

// How many loops contain the point, descending into the children of each one found.
int32_t NestingDepth(Node* level, const double* point) {
  int32_t depth = 0;
  while (level != nullptr) {
    Node* found = nullptr;
    for (Node* n = level; n != nullptr && found == nullptr; n = n->next)
      if (Contains(n, point)) found = n;
    if (found == nullptr) break;
    ++depth;
    level = found->firstChild;
  }
  return depth;
}

double Cross(const double* o, const double* a, const double* b) {
  return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
}

// Segments p-q and r-s cross or touch away from shared end points.
bool SegmentsMeet(const double* p, const double* q, const double* r, const double* s) {
  // Strict signs on both sides: segments that only touch, or lie on one line, give a zero product
  // and do not count.
  const double d1 = Cross(r, s, p), d2 = Cross(r, s, q), d3 = Cross(p, q, r), d4 = Cross(p, q, s);
  return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

}  // namespace

// Frees the node, its following siblings, its chained loops and all their children. The trims are
// left alone.
void FreeLoopTree(TrimLoopNode* node) {
  while (node != nullptr) {
    TrimLoopNode* next = node->next;
    for (TrimLoopNode* c = node->chained; c != nullptr;) {
      TrimLoopNode* following = c->chained;
      c->chained = nullptr;
      c->next = nullptr;
      FreeLoopTree(c);
      c = following;
    }
    FreeLoopTree(node->firstChild);
    delete node;
    node = next;
  }
}

// False when no loop is found or the border loops cannot be chained. With a tree pointer the
// caller owns the result and frees it with FreeLoopTree. Null trims and trims not closed on the
// surface give no loops.
bool CollectTrimLoops(const std::vector<CTrimCurve*>& trims, const double* pick, bool mayReverse,
                      TrimLoopNode** tree) {
  if (tree != nullptr) *tree = nullptr;
  std::vector<Node*> work;
  for (CTrimCurve* t : trims) {
    if (t == nullptr || t->IsClosedOnSurface() == 0) continue;
    Node* previous = nullptr;
    for (int32_t k = 0;; ++k) {
      int32_t count = 0;
      const MemHandle h = GetTrimLoopPolygon(t, k, &count, false);
      if (h == 0) break;
      auto* n = new Node;
      const auto* pts = static_cast<const double*>(MemHandleDref(h));
      n->polygon.assign(pts, pts + 3 * count);
      n->pointCount = count;
      MemHandleRelease(h);
      n->trim = t;
      n->previousOfTrim = previous;
      if (previous != nullptr) previous->nextOfTrim = n;
      previous = n;
      work.insert(work.begin(), n);
    }
  }
  // Loops with fewer than two points cannot bound anything.
  std::erase_if(work, [](Node* n) {
    if (n->pointCount >= 2) return false;
    // Unlinked before deletion, since ReverseTrimLoop walks these links.
    if (n->previousOfTrim != nullptr) n->previousOfTrim->nextOfTrim = n->nextOfTrim;
    if (n->nextOfTrim != nullptr) n->nextOfTrim->previousOfTrim = n->previousOfTrim;
    delete n;
    return true;
  });
  if (work.empty()) return false;
  // Without mayReverse the flag is set on all trims, which makes every ReverseTrimLoop below
  // refuse.
  for (CTrimCurve* t : trims)
    if (t != nullptr) t->trimFlags = mayReverse ? t->trimFlags & ~kTrimNesting : t->trimFlags | kTrimNesting;
  std::vector<Node*> inner, border, chains;
  for (Node* n : work) {
    double lo[2] = {2, 2}, hi[2] = {-1, -1};
    for (int32_t i = 0; i < n->pointCount; ++i)
      for (int c = 0; c < 2; ++c) {
        lo[c] = std::min(lo[c], LoopPt(n, i)[c]);
        hi[c] = std::max(hi[c], LoopPt(n, i)[c]);
      }
    const bool strictlyInside = FpSign(lo[0]) > 0 && FpSign(lo[1]) > 0 && FpCmp(hi[0], 1.0) < 0 && FpCmp(hi[1], 1.0) < 0;
    // A loop that comes back to its own first point bounds its inside by itself, even
    // where it touches the border; only loops ending apart on the border join along it.
    const double* first = LoopPt(n, 0);
    const double* last = LoopPt(n, n->pointCount - 1);
    const bool closedInItself = FpSign(std::hypot(first[0] - last[0], first[1] - last[1])) == 0;
    (strictlyInside || closedInItself ? inner : border).push_back(n);
  }
  if (!ChainBorderLoops(&border, &chains)) {
    FreeAll(border);
    FreeAll(chains);
    FreeAll(inner);
    return false;
  }
  // Inner loops start out counter-clockwise; nesting then flips them level by level.
  for (Node* n : inner)
    if (FpRSign(SignedArea2(n)) < 0) ReverseTrimLoop(n);
  // Larger loops first, so that a loop always finds the loops around it still listed.
  std::stable_sort(inner.begin(), inner.end(),
                   [](Node* a, Node* b) { return std::fabs(SignedArea2(a)) > std::fabs(SignedArea2(b)); });
  std::vector<Node*> top;
  for (Node* n : inner) {
    // The first point alone decides containment, which is enough while loops do not cross.
    const double* p = LoopPt(n, 0);
    Node* around = nullptr;
    for (Node* t : top)
      if (Contains(t, p)) {
        around = t;
        break;
      }
    if (around == nullptr) {
      top.insert(top.begin(), n);
      continue;
    }
    // One reversal for each loop around n: a loop inside one other ends clockwise, a loop inside
    // two is counter-clockwise again.
    for (;;) {
      ReverseOneWithSubtree(n);
      Node* deeper = nullptr;
      for (Node* c = around->firstChild; c != nullptr && deeper == nullptr; c = c->next)
        if (Contains(c, p)) deeper = c;
      if (deeper == nullptr) break;
      around = deeper;
    }
    AddChildFirst(around, n);
  }
  std::vector<Node*> loose;
  for (Node* n : top) {
    // A border chain around a top loop counts as one more level, so the loop turns once more with
    // everything inside it.
    Node* chain = nullptr;
    for (Node* c : chains)
      if (Contains(c, LoopPt(n, 0))) {
        chain = c;
        break;
      }
    if (chain == nullptr) {
      loose.push_back(n);
      continue;
    }
    ReverseOneWithSubtree(n);
    AddChildFirst(chain, n);
  }
  // Chains come before loose loops, and the first entry becomes the root through which all the
  // others are reached.
  std::vector<Node*> level = chains;
  level.insert(level.end(), loose.begin(), loose.end());
  LinkSiblings(level);
  for (CTrimCurve* t : trims)
    if (t != nullptr) t->trimFlags &= ~kTrimNesting;
  if (mayReverse && pick != nullptr && !level.empty()) {
    int32_t count = 0;
    // A pick on the border counts as inside when it lies on a stretch of some loop whose two ends
    // are both on the border. Elsewhere the nesting depth is counted.
    if (BorderFlags(pick) != 0) {
      for (Node* n : level)
        for (int32_t i = 0; i + 1 < n->pointCount && count == 0; ++i) {
          const double* a = LoopPt(n, i);
          const double* b = LoopPt(n, i + 1);
          if (BorderFlags(a) == 0 || BorderFlags(b) == 0) continue;
          const double along = Cross(a, b, pick);
          const bool within = std::min(a[0], b[0]) - 1e-9 <= pick[0] && pick[0] <= std::max(a[0], b[0]) + 1e-9 &&
                              std::min(a[1], b[1]) - 1e-9 <= pick[1] && pick[1] <= std::max(a[1], b[1]) + 1e-9;
          if (std::fabs(along) < 1e-9 && within) count = 1;
        }
    } else {
      count = NestingDepth(level.front(), pick);
    }
    // An odd count reverses all the trims given: a pick inside one outer loop (1) does so, a pick
    // in a hole of that loop (2) does not.
    if ((count & 1) != 0)
      for (CTrimCurve* t : trims)
        if (t != nullptr) t->Reverse();
  }
  if (tree != nullptr) {
    *tree = level.empty() ? nullptr : level.front();
  } else if (!level.empty()) {
    FreeLoopTree(level.front());
  }
  return true;
}

// Tests the count - 1 listed segments; an open polygon's closing edge is not included.
// Neighbouring segments are skipped because they share a point.
bool LoopSelfIntersects(const double* polygon, int32_t count) {
  if (polygon == nullptr || count < 4) return false;
  const bool closed = polygon[0] == polygon[3 * (count - 1)] && polygon[1] == polygon[3 * (count - 1) + 1];
  const int32_t segments = count - 1;
  for (int32_t i = 0; i < segments; ++i)
    for (int32_t j = i + 2; j < segments; ++j) {
      // In a closed polygon the first and last segments are neighbours too.
      if (closed && i == 0 && j == segments - 1) continue;
      if (SegmentsMeet(polygon + 3 * i, polygon + 3 * (i + 1), polygon + 3 * j, polygon + 3 * (j + 1))) return true;
    }
  return false;
}

// Only boundaries are compared, so a loop lying wholly inside the other gives false.
bool LoopsIntersect(const double* a, int32_t countA, const double* b, int32_t countB) {
  if (a == nullptr || b == nullptr) return false;
  for (int32_t i = 0; i + 1 < countA; ++i)
    for (int32_t j = 0; j + 1 < countB; ++j)
      if (SegmentsMeet(a + 3 * i, a + 3 * (i + 1), b + 3 * j, b + 3 * (j + 1))) return true;
  return false;
}
