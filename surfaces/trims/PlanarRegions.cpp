/*
 * Cuts a patch grid in (u, v) along trim segments and returns the kept regions as a polygon mesh.
 * FindPlanarRegions locks the topology and, where a trim touches a grid edge, traces closed
 * contours through grid vertices and cut points; otherwise the whole grid stays or goes. Each step
 * compares directions around the current node to choose the next, and marks what it walked in the
 * topology and cut records so that later traces pass over it. Contours, vertices and pending
 * starts gather in the one global gTracer, so traces must not nest or run in parallel.
 * FinishRegionMesh reverses the contours and copies them out.
 */
#include "surfaces/trims/PlanarRegions.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/ObjectHelpers.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Vect.h"
#include "surfaces/patches/CPatchSurf.h"
#include "surfaces/trims/CutRecords.h"
#include "surfaces/meshes/FaceList.h"
#include "surfaces/meshes/MeshTopology.h"
#include "surfaces/facets/ProfileNesting.h"
#include "surfaces/SurfaceErrors.h"
#include "surfaces/SurfaceRecords.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/trims/TrimCurve.h"
#include "surfaces/trims/TrimLoops.h"
#include "surfaces/trims/TrimmedMeshes.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kQuarter = std::numbers::pi / 2.0;

// Node kinds of the walk.
constexpr int32_t kNodeVertex = 1;
constexpr int32_t kNodeCut = 2;
// Where a cut point lies.
constexpr uint8_t kCutInCell = 1;
// With this kind sideA.reference is an edge index of the topology.
constexpr uint8_t kCutOnEdge = 2;
// With this kind sideA.reference is a vertex index of the topology.
constexpr uint8_t kCutAtVertex = 3;
// Marks the tracer leaves.
constexpr uint8_t kVertexPushed = 2;
// Set on a half-edge once the piece beginning at its start vertex has been walked; pieces further
// along are tracked by kCutPieceUsed instead.
constexpr uint8_t kHalfVisited = 2;
constexpr int32_t kCutPushed = 1;
// Set on a cut point once the piece of grid edge that begins there has been walked, or when a
// trace starting there finds no way on.
constexpr int32_t kCutPieceUsed = 2;
constexpr int32_t kSegmentUsed = 1;

struct RegionNode {
  int32_t index = -1;
  // Vertices and cut points are numbered separately, so an index means nothing without its kind,
  // and equality compares both.
  int32_t kind = -1;
  bool Exists() const { return kind > 0 && index >= 0; }
  bool operator==(const RegionNode&) const = default;
};

// One trace at a time: the walk's state lives here between set-up and finish.
struct RegionTracer {
  RegionNormalFn normal = nullptr;
  void* user = nullptr;
  MeshTopology* topo = nullptr;
  // Nodes met so far that may start another region; a node enters when first emitted, guarded by
  // its pushed mark.
  std::vector<RegionNode> stack;
  // The face list under construction: for each contour a kFaceContour marker, its vertex indices
  // and kFaceEnd.
  std::vector<int32_t> faces;
  // Parallel arrays, 3, 2 and 3 numbers per output vertex; one index serves all of them.
  std::vector<double> points, params, normals;
  // Output vertex index by topology vertex and by cut point, -1 while not yet emitted, so
  // neighbouring regions share vertices.
  std::vector<int32_t> vertexMap, cutMap;
  // Indices written since the open contour's kFaceContour marker. DropContour and
  // CloseRepeatedLoop find the contour's beginning from it, so it must change with faces.
  int32_t contourCount = 0;
  double firstPoint[3] = {};
  double lastPoint[3] = {};
  // The (u, v) of the last two emitted nodes; the direction from current to previous is the way
  // the walk came in.
  double current[2] = {};
  double previous[2] = {};
};

RegionTracer gTracer;

// Shifts by at most one turn, so the input must lie between -2pi and 4pi. A value FpCmp finds
// equal to 2pi is not folded to 0.
double Normalized(double a) {
  if (FpCmp(a, kTwoPi) > 0) a -= kTwoPi;
  if (a < 0.0) a += kTwoPi;
  return a;
}

// atan2(du, dv) in [0, 2pi); a zero vector gives 0.
double AngleOf(double du, double dv) {
  if (du == 0.0 && dv == 0.0) return 0.0;
  // With du first, angle 0 points along +v and pi/2 along +u. A direction of (-1, 0) gives -pi/2,
  // which becomes 3pi/2.
  double a = std::atan2(du, dv);
  if (FpSign(a) < 0) a += kTwoPi;
  return a;
}

double AngleBetween(const double* from, const double* to) { return AngleOf(to[0] - from[0], to[1] - from[1]); }

TopoVertex* Vertex(int32_t i) { return gTracer.topo->GetTopoVertex(i); }
TopoEdge* Edge(int32_t i) { return gTracer.topo->GetTopoEdge(i); }

void VertexUV(int32_t i, double* uv) {
  const TopoVertex* v = Vertex(i);
  uv[0] = v != nullptr ? v->u : 0.0;
  uv[1] = v != nullptr ? v->v : 0.0;
}

// The walk uses only side A of a cut point, so side A must be the side that refers to
// gTracer.topo.
void CutUV(const CutPoint* c, double* uv) {
  uv[0] = c->sideA.u;
  uv[1] = c->sideA.v;
}

bool Visited(const HalfEdge* h) { return (h->flags & kHalfVisited) != 0; }

double HalfEdgeAngle(const HalfEdge* h) {
  double a[2], b[2];
  VertexUV(gTracer.topo->StartVertex(h), a);
  VertexUV(gTracer.topo->EndVertex(h), b);
  return AngleBetween(a, b);
}

// The half of a vertex's first edge that leaves it.
HalfEdge* FirstLeaving(int32_t vertex) {
  const TopoVertex* v = Vertex(vertex);
  TopoEdge* e = v != nullptr ? Edge(v->firstEdge) : nullptr;
  if (e == nullptr) return nullptr;
  return e->a == vertex ? &e->first : &e->second;
}

// The half-edges leaving a vertex, turning through the faces around it both ways.
std::vector<HalfEdge*> LeavingHalfEdges(int32_t vertex) {
  std::vector<HalfEdge*> out;
  HalfEdge* start = FirstLeaving(vertex);
  if (start == nullptr) return out;
  MeshTopology* t = gTracer.topo;
  out.push_back(start);
  HalfEdge* h = start;
  // Each round crosses to the twin, which ends at the vertex, and takes the half-edge after it,
  // which leaves the vertex again. It stops at the grid border or back at the start; 64 bounds the
  // work on damaged links.
  for (int step = 0; step < 64; ++step) {
    HalfEdge* twin = t->Twin(h);
    h = twin->face >= 0 ? t->NextHalfEdge(twin) : nullptr;
    if (h == nullptr || h == start) break;
    out.push_back(h);
  }
  // A full turn has found them all. Otherwise the border stopped it, and the second loop collects
  // the rest the other way round from the start.
  if (h == start) return out;
  h = start;
  for (int step = 0; step < 64; ++step) {
    HalfEdge* prev = h->face >= 0 ? t->PrevHalfEdge(h) : nullptr;
    if (prev == nullptr) break;
    h = t->Twin(prev);
    if (h == start) break;
    out.push_back(h);
  }
  return out;
}

bool SameDirection(double a, double b) {
  const double d = std::fabs(Normalized(a) - Normalized(b));
  // Takes the shorter way round, so 0 and 2pi agree: d is 2pi and 2pi - d is 0.
  return FpCmp(std::min(d, kTwoPi - d), 0.0) == 0;
}

// The half-edge leaving the vertex along the first grid axis strictly after the
// angle, or the next one that exists (the grid border lacks some).
HalfEdge* HalfEdgeInDirection(int32_t vertex, double angle) {
  const double a = Normalized(angle);
  int32_t quadrant = 1;
  // An angle of 0.3 tries pi/2, then pi, 3pi/2 and 0; an angle of pi/2 itself begins at pi. An
  // angle left at 2pi passes through every test and keeps the initial 1, the same as for 0.
  if (FpCmp(a, kQuarter) < 0) quadrant = 1;
  else if (FpCmp(a, kPi) < 0) quadrant = 2;
  else if (FpCmp(a, 3.0 * kQuarter) < 0) quadrant = 3;
  else if (FpCmp(a, kTwoPi) < 0) quadrant = 0;
  const std::vector<HalfEdge*> leaving = LeavingHalfEdges(vertex);
  for (int32_t tries = 0; tries < 4; ++tries) {
    const double direction = ((quadrant + tries) % 4) * kQuarter;
    for (HalfEdge* h : leaving)
      if (SameDirection(HalfEdgeAngle(h), direction)) return h;
  }
  return nullptr;
}

// The direction a walk along the grid's border runs on a border edge: that of the
// half outside the grid (the walk keeps the region on its right). 0 for an inner edge.
double GridEdgeAngle(const TopoEdge* e) {
  const bool firstHas = e->first.face >= 0, secondHas = e->second.face >= 0;
  if (firstHas == secondHas) return 0.0;
  return HalfEdgeAngle(firstHas ? &e->second : &e->first);
}

// The segment leaving the cut point (first or second entry of its list), or null.
CutSegment* SegmentFrom(const CutPoint* c) {
  CutParam* first = GetCutParam(c->segmentList);
  if (first == nullptr) return nullptr;
  CutSegment* s = GetCutSegment(first->item);
  if (s == nullptr) return nullptr;
  if (s->pointA == c->index) return s;
  // The second entry is tried only when the first segment ends at this point, the usual in-and-out
  // pair of a trim passing through.
  if (s->pointB != c->index) return nullptr;
  CutParam* second = GetCutParam(first->next);
  CutSegment* t = second != nullptr ? GetCutSegment(second->item) : nullptr;
  return t != nullptr && t->pointA == c->index ? t : nullptr;
}

// Looks at the first two list entries only, like SegmentFrom; HasUnusedSegmentFrom goes through
// the whole list.
CutSegment* SegmentInto(const CutPoint* c) {
  int32_t seen = 0;
  for (CutParam* n = GetCutParam(c->segmentList); n != nullptr && seen < 2; n = GetCutParam(n->next), ++seen) {
    CutSegment* s = GetCutSegment(n->item);
    if (s != nullptr && s->pointB == c->index) return s;
  }
  return nullptr;
}

bool HasUnusedSegmentFrom(const CutPoint* c) {
  for (CutParam* n = GetCutParam(c->segmentList); n != nullptr; n = GetCutParam(n->next)) {
    const CutSegment* s = GetCutSegment(n->item);
    if (s != nullptr && s->pointA == c->index && (s->flags & kSegmentUsed) == 0) return true;
  }
  return false;
}

// Segments are walked from pointA to pointB only. With mark set, a segment already used gives no
// node, so a trim piece borders one contour at most.
RegionNode FollowCutSegment(const CutPoint* c, bool mark) {
  if (c == nullptr) return {};
  CutSegment* s = SegmentFrom(c);
  if (s == nullptr) return {};
  if (mark) {
    if ((s->flags & kSegmentUsed) != 0) return {};
    s->flags |= kSegmentUsed;
  }
  return GetCutPoint(s->pointB) != nullptr ? RegionNode{s->pointB, kNodeCut} : RegionNode{};
}

// The cut point lying exactly at a grid vertex.
CutPoint* CutPointAtVertex(int32_t vertex) {
  const TopoVertex* v = Vertex(vertex);
  const TopoEdge* e = v != nullptr ? Edge(v->firstEdge) : nullptr;
  if (e == nullptr || e->cutList < 0) return nullptr;
  CutParam* entry = GetCutParam(e->cutList);
  if (entry == nullptr) return nullptr;
  // Relies on the cut list being ordered by t: a cut at the edge's b end can only be the last
  // entry, with t of 1, and one at the other end only the first, with t of 0. Only the vertex's
  // first edge is looked at.
  if (e->b == vertex) {
    for (int guard = 0; entry->next >= 0 && guard < 1 << 20; ++guard) entry = GetCutParam(entry->next);
    return FpCmp(entry->t, 1.0) == 0 ? GetCutPoint(entry->item) : nullptr;
  }
  return FpSign(entry->t) == 0 ? GetCutPoint(entry->item) : nullptr;
}

// Tells whether a half-edge leaves its start vertex on the kept side of the trim through that
// vertex; with no cut point or no usable segment there, nothing separates the sides and it is
// kept.
bool IsHalfEdgeKept(const HalfEdge* h) {
  const int32_t vertex = gTracer.topo->StartVertex(h);
  const CutPoint* c = CutPointAtVertex(vertex);
  if (c == nullptr) return true;
  double at[2], other[2];
  VertexUV(vertex, at);
  const double alpha = HalfEdgeAngle(h);
  bool hasOut = false, hasIn = false;
  double sigma = 0.0, rho = 0.0;
  if (const CutSegment* s = SegmentFrom(c); s != nullptr && GetCutPoint(s->pointB) != nullptr) {
    CutUV(GetCutPoint(s->pointB), other);
    sigma = AngleBetween(at, other);
    hasOut = true;
  }
  if (const CutSegment* s = SegmentInto(c); s != nullptr && GetCutPoint(s->pointA) != nullptr) {
    CutUV(GetCutPoint(s->pointA), other);
    rho = AngleBetween(at, other);
    hasIn = true;
  }
  // The kept side runs in growing angle from the way back along the incoming segment (rho) to the
  // outgoing one (sigma). For a trim straight along +v, rho is pi and sigma 0: a half-edge at
  // 3pi/2 is kept, one at pi/2 is not.
  if (hasOut && hasIn) return AngleInSweep(alpha, rho, sigma);
  if (!hasOut && !hasIn) return true;
  const double gamma = hasOut ? sigma : rho;
  double end[2];
  VertexUV(gTracer.topo->EndVertex(h), end);
  const double du = end[0] - at[0], dv = end[1] - at[1];
  return FpSign(std::cos(gamma) * du - std::sin(gamma) * dv) < 0;
}

// The next node along a half-edge from position t (measured in its own direction):
// the next cut point on it, or its end. The piece walked is marked used.
RegionNode NextAlongHalfEdge(HalfEdge* h, double t) {
  const TopoEdge* e = Edge(h->edge);
  const bool forward = (h->flags & kHalfEdgeFirst) != 0;
  CutParam* entry = GetCutParam(e->cutList);
  // The second half runs against t, so its scan starts at the list's end and goes back through the
  // previous links.
  if (!forward)
    for (int guard = 0; entry != nullptr && entry->next >= 0 && guard < 1 << 20; ++guard)
      entry = GetCutParam(entry->next);
  CutParam* passed = nullptr;
  RegionNode result{gTracer.topo->EndVertex(h), kNodeVertex};
  for (int guard = 0; entry != nullptr && guard < 1 << 20; ++guard) {
    // Turns t into the half-edge's own direction. With cuts at 0.25 and 0.75, the second half
    // meets them at 0.25 (the entry at 0.75) and then at 0.75.
    const double value = forward ? entry->t : 1.0 - entry->t;
    if (FpCmp(value, t) > 0) {
      result = RegionNode{entry->item, kNodeCut};
      break;
    }
    passed = entry;
    entry = GetCutParam(forward ? entry->next : entry->previous);
  }
  const double passedValue = passed == nullptr ? 0.0 : forward ? passed->t : 1.0 - passed->t;
  // The piece belongs to whatever it began at: a cut point strictly inside the edge takes the mark
  // itself, while a piece from the half-edge's start marks the half-edge. On the second half with
  // cuts at 0.25 and 0.75, going on from own position 0.25 marks the cut whose t is 0.75.
  if (passed != nullptr && FpSign(passedValue) > 0 && FpCmp(passedValue, 1.0) < 0) {
    if (CutPoint* c = GetCutPoint(passed->item)) c->state |= kCutPieceUsed;
  } else {
    h->flags |= kHalfVisited;
  }
  return result;
}

// The half of a grid edge to follow from a cut point on it: the one first reached
// turning counter-clockwise from the way in, before the trim's way out.
HalfEdge* PickNextRegionEdge(const CutPoint* c, TopoEdge* e) {
  const CutSegment* in = SegmentInto(c);
  CutSegment* out = nullptr;
  for (CutParam* n = GetCutParam(c->segmentList); n != nullptr; n = GetCutParam(n->next)) {
    CutSegment* s = GetCutSegment(n->item);
    if (s != nullptr && s->pointA == c->index) {
      out = s;
      break;
    }
  }
  auto segmentAngle = [](const CutSegment* s) {
    double a[2] = {}, b[2] = {};
    if (const CutPoint* p = GetCutPoint(s->pointA)) CutUV(p, a);
    if (const CutPoint* p = GetCutPoint(s->pointB)) CutUV(p, b);
    return AngleBetween(a, b);
  };
  double beta;
  // With fewer than two corners there is no step to look back along, so the way in comes from the
  // trim segment reversed, or from the border direction when no segment arrives.
  if (gTracer.contourCount < 2)
    beta = in != nullptr ? segmentAngle(in) + kPi : GridEdgeAngle(e);
  else
    beta = AngleBetween(gTracer.current, gTracer.previous);
  // Without an outgoing segment the border direction closes the sweep. If neither segment exists
  // on this edge, beta equals sigma, the sweep is empty and no half is picked.
  const double sigma = out != nullptr ? segmentAngle(out) : GridEdgeAngle(e);
  const double a1 = HalfEdgeAngle(&e->first), a2 = HalfEdgeAngle(&e->second);
  const bool forward = AngleInSweep(a1, beta, sigma), backward = AngleInSweep(a2, beta, sigma);
  // Both halves can lie in a wide sweep; the one met first from beta wins. With beta pi and sigma
  // 3pi/4, a half at 3pi/2 turns pi/2 and one at pi/2 turns 3pi/2, so the first is taken.
  if (forward && backward) {
    const double b = Normalized(beta);
    auto turn = [b](double a) {
      a = Normalized(a);
      return a < b ? a + kTwoPi - b : a - b;
    };
    return turn(a1) < turn(a2) ? &e->first : &e->second;
  }
  if (forward) return &e->first;
  if (backward) return &e->second;
  return nullptr;
}

// Chooses the first step when there is no incoming direction: any kept, unwalked half-edge around
// the vertex will do, tried one way round and then, if the border stopped the turn, the other.
// Only when none is left does it follow the trim from the vertex. The choice marks its piece as
// walked, unlike the test in VertexCanStart.
RegionNode StartFromGridVertex(int32_t vertex) {
  MeshTopology* t = gTracer.topo;
  HalfEdge* start = FirstLeaving(vertex);
  auto take = [](HalfEdge* h) -> RegionNode {
    if (Visited(h) || !IsHalfEdgeKept(h)) return {};
    return NextAlongHalfEdge(h, 0.0);
  };
  if (start != nullptr) {
    HalfEdge* h = start;
    bool cameBack = false;
    for (int step = 0; step < 64 && h != nullptr; ++step) {
      if (RegionNode n = take(h); n.Exists()) return n;
      HalfEdge* twin = t->Twin(h);
      h = twin->face >= 0 ? t->NextHalfEdge(twin) : nullptr;
      if (h == start) {
        cameBack = true;
        break;
      }
    }
    h = start;
    for (int step = 0; step < 64 && !cameBack; ++step) {
      HalfEdge* prev = h->face >= 0 ? t->PrevHalfEdge(h) : nullptr;
      if (prev == nullptr) break;
      h = t->Twin(prev);
      if (h == start) break;
      if (RegionNode n = take(h); n.Exists()) return n;
    }
  }
  return FollowCutSegment(CutPointAtVertex(vertex), true);
}

RegionNode NextFromGridVertex(int32_t vertex) {
  if (gTracer.contourCount < 2) return StartFromGridVertex(vertex);
  // Points back along the step just made, so candidates are tried in the order they are met
  // turning away from the way in.
  const double beta = AngleBetween(gTracer.current, gTracer.previous);
  // Rounds down to a grid axis; the 1e-8 keeps a beta just short of an axis from falling to the
  // one before.
  const double d = std::floor((beta + 1e-8) / kQuarter) * kQuarter;
  HalfEdge* h = nullptr;
  // HalfEdgeInDirection looks strictly after its angle. For beta pi/2 three turns ask for pi,
  // 3pi/2 and 0, and a fourth would ask for the way back; for beta 1.0, off the axes, d is 0 and
  // all four axes are candidates.
  const int32_t turns = FpCmp(beta, d) != 0 ? 4 : 3;
  for (int32_t k = 0; k < turns && h == nullptr; ++k) {
    HalfEdge* candidate = HalfEdgeInDirection(vertex, d + k * kQuarter);
    if (candidate != nullptr && !Visited(candidate)) h = candidate;
  }
  const CutPoint* c = CutPointAtVertex(vertex);
  const CutSegment* out = c != nullptr ? SegmentFrom(c) : nullptr;
  double sigma = 0.0;
  if (out != nullptr && GetCutPoint(out->pointB) != nullptr) {
    double at[2], end[2];
    VertexUV(vertex, at);
    CutUV(GetCutPoint(out->pointB), end);
    sigma = AngleBetween(at, end);
  } else {
    out = nullptr;
  }
  // The grid edge is followed only if it comes before the trim's way out; past it lies the side
  // cut away, so the contour turns onto the trim.
  if (h != nullptr && (out == nullptr || AngleInSweep(HalfEdgeAngle(h), beta, sigma))) return NextAlongHalfEdge(h, 0.0);
  return FollowCutSegment(c, true);
}

// The four diagonal directions from a grid vertex: a kept, unwalked way out.
bool VertexCanStart(int32_t vertex) {
  // Each diagonal makes HalfEdgeInDirection ask first for one axis: 0, pi/2, pi and 3pi/2 in turn.
  // Nothing is marked here, so the test can be repeated freely.
  for (double angle : {-kPi / 4.0, kPi / 4.0, 3.0 * kPi / 4.0, 5.0 * kPi / 4.0}) {
    const HalfEdge* h = HalfEdgeInDirection(vertex, angle);
    if (h != nullptr && !Visited(h) && IsHalfEdgeKept(h)) return true;
  }
  const CutPoint* c = CutPointAtVertex(vertex);
  return c != nullptr && HasUnusedSegmentFrom(c);
}

// Tells whether a node still has an unwalked way out. The answer depends on the marks, so a node
// refused once stays refused unless marks are cleared.
bool CanStartRegion(RegionNode node) {
  if (node.kind == kNodeVertex) return Vertex(node.index) != nullptr && VertexCanStart(node.index);
  const CutPoint* c = GetCutPoint(node.index);
  if (c == nullptr) return false;
  if (HasUnusedSegmentFrom(c)) return true;
  switch (c->sideA.kind) {
    case kCutOnEdge:
      return (c->state & kCutPieceUsed) == 0;
    case kCutAtVertex:
      return Vertex(c->sideA.reference) != nullptr && VertexCanStart(c->sideA.reference);
    default:
      return false;
  }
}

RegionNode NextRegionNode(RegionNode node) {
  if (node.kind == kNodeVertex) return NextFromGridVertex(node.index);
  CutPoint* c = GetCutPoint(node.index);
  if (c == nullptr) return {};
  // Inside a cell the trim is the only way on; at a vertex the grid rules apply; on an edge the
  // walk may turn onto the grid or stay on the trim.
  switch (c->sideA.kind) {
    case kCutInCell:
      return FollowCutSegment(c, true);
    case kCutAtVertex:
      return Vertex(c->sideA.reference) != nullptr ? NextFromGridVertex(c->sideA.reference) : RegionNode{};
    case kCutOnEdge: {
      TopoEdge* e = Edge(c->sideA.reference);
      if ((c->state & kCutPieceUsed) == 0 && e != nullptr) {
        double t = -1.0;
        for (CutParam* n = GetCutParam(e->cutList); n != nullptr; n = GetCutParam(n->next))
          if (n->item == c->index) {
            t = n->t;
            break;
          }
        if (HalfEdge* h = PickNextRegionEdge(c, e))
          return NextAlongHalfEdge(h, (h->flags & kHalfEdgeFirst) != 0 ? t : 1.0 - t);
      }
      // Reached when the edge piece from here is already walked or neither half lies on the kept
      // side: the contour stays on the trim.
      return FollowCutSegment(c, true);
    }
    default:
      return {};
  }
}

// Grows the map on demand with -1. The pointer holds only until the same map grows again.
int32_t* MapEntry(std::vector<int32_t>& map, int32_t index) {
  if (index < 0) return nullptr;
  if (static_cast<size_t>(index) >= map.size()) map.resize(static_cast<size_t>(index) + 1, -1);
  return &map[static_cast<size_t>(index)];
}

int32_t AppendVertex(const double* position, const double* uv, const double* normal) {
  const auto n = static_cast<int32_t>(gTracer.points.size() / 3);
  gTracer.points.insert(gTracer.points.end(), position, position + 3);
  gTracer.params.insert(gTracer.params.end(), uv, uv + 2);
  gTracer.normals.insert(gTracer.normals.end(), normal, normal + 3);
  return n;
}

// Passes copies of u and v, because the callback takes them by pointer. Without a callback the
// normal is zero.
void NormalAt(const double* uv, double* out) {
  out[0] = out[1] = out[2] = 0.0;
  double u = uv[0], v = uv[1];
  if (gTracer.normal != nullptr) gTracer.normal(gTracer.user, &u, &v, out);
}

// Adds a node to the open contour: queues it as a later start when first seen, creates its output
// vertex once, moves the walk's last two positions on and appends the index unless it repeats the
// last point.
void EmitRegionNode(RegionNode node) {
  RegionTracer& s = gTracer;
  double uv[2] = {}, position[3] = {};
  int32_t out = -1;
  if (node.kind == kNodeVertex) {
    TopoVertex* v = Vertex(node.index);
    if (v == nullptr) return;
    VertexUV(node.index, uv);
    VectCopy(3, v->position, position);
    if ((v->flags & kVertexPushed) == 0) {
      v->flags |= kVertexPushed;
      s.stack.push_back(node);
    }
    int32_t* slot = MapEntry(s.vertexMap, node.index);
    if (*slot < 0) {
      // A missing normal is computed into the topology's own vertex record, not a temporary.
      if ((v->flags & kTopoVertexHasNormal) == 0) NormalAt(uv, v->normal);
      *slot = AppendVertex(v->position, uv, v->normal);
    }
    out = *slot;
  } else {
    CutPoint* c = GetCutPoint(node.index);
    if (c == nullptr) return;
    CutUV(c, uv);
    VectCopy(3, c->position, position);
    if ((c->state & kCutPushed) == 0) {
      c->state |= kCutPushed;
      s.stack.push_back(node);
    }
    int32_t* slot = MapEntry(s.cutMap, node.index);
    if (*slot < 0) {
      double normal[3] = {};
      if (c->sideA.kind == kCutInCell || c->sideA.kind == kCutOnEdge) NormalAt(uv, normal);
      else if (c->sideA.kind == kCutAtVertex && Vertex(c->sideA.reference) != nullptr)
        VectCopy(3, Vertex(c->sideA.reference)->normal, normal);
      *slot = AppendVertex(c->position, uv, normal);
    }
    out = *slot;
  }
  s.previous[0] = s.current[0];
  s.previous[1] = s.current[1];
  s.current[0] = uv[0];
  s.current[1] = uv[1];
  // A cut point at a grid vertex and that vertex are separate nodes with one position; skipping
  // the second avoids a zero-length side.
  if (s.contourCount > 0 && FpSign(VectDist(3, position, s.lastPoint)) == 0) return;
  s.faces.push_back(out);
  if (++s.contourCount == 1) VectCopy(3, position, s.firstPoint);
  VectCopy(3, position, s.lastPoint);
}

void DropContour() {
  // The extra 1 removes the contour's kFaceContour marker along with its indices.
  gTracer.faces.resize(gTracer.faces.size() - static_cast<size_t>(gTracer.contourCount) - 1);
  gTracer.contourCount = 0;
}

void CloseRegionContour() {
  RegionTracer& s = gTracer;
  // The last corner may coincide with the first, as when EmitAllFaces ends on its start vertex: a
  // quad arrives as 0, 1, 2, 3, 0 and leaves as 0, 1, 2, 3.
  if (s.contourCount >= 3 && FpSign(VectDist(3, s.lastPoint, s.firstPoint)) == 0) {
    s.faces.pop_back();
    --s.contourCount;
  }
  // Fewer than three distinct corners make no face.
  if (s.contourCount < 3) {
    DropContour();
    return;
  }
  s.faces.push_back(kFaceEnd);
  s.contourCount = 0;
}

// Ends the contour early when the walk meets one of its own corners other than the first. The
// corners before that meeting are a lead-in and are dropped: 5, 7, 8, 9, 7 becomes 7, 8, 9, 7 and
// closes as 7, 8, 9.
bool CloseRepeatedLoop() {
  RegionTracer& s = gTracer;
  if (s.contourCount <= 2) return false;
  const size_t begin = s.faces.size() - static_cast<size_t>(s.contourCount);
  const int32_t last = s.faces.back();
  for (size_t at = begin + 1; at + 1 < s.faces.size(); ++at) {
    if (s.faces[at] != last) continue;
    s.faces.erase(s.faces.begin() + static_cast<std::ptrdiff_t>(begin),
                  s.faces.begin() + static_cast<std::ptrdiff_t>(at));
    s.contourCount = static_cast<int32_t>(s.faces.size() - begin);
    // The loop now begins at the repeated corner, so firstPoint must follow; CloseRegionContour
    // then recognises the doubled end and removes it.
    VectCopy(3, s.lastPoint, s.firstPoint);
    CloseRegionContour();
    return true;
  }
  return false;
}

// Writes every grid face uncut, going round its half-edges from the first edge until that edge
// comes up again.
void EmitAllFaces() {
  MeshTopology* t = gTracer.topo;
  for (TopoFace* f = t->GetTopoFace(t->firstFace); f != nullptr; f = t->GetTopoFace(f->next)) {
    const int32_t fi = f->index, firstEdge = f->firstEdge;
    TopoEdge* e = Edge(firstEdge);
    if (e == nullptr) continue;
    HalfEdge* h = e->first.face == fi ? &e->first : &e->second;
    gTracer.faces.push_back(kFaceContour);
    gTracer.contourCount = 0;
    EmitRegionNode({t->StartVertex(h), kNodeVertex});
    for (int step = 0; step < 1 << 16 && h != nullptr; ++step) {
      EmitRegionNode({t->EndVertex(h), kNodeVertex});
      h = t->NextHalfEdge(h);
      if (h != nullptr && h->edge == firstEdge) break;
    }
    CloseRegionContour();
    // Emitting pushes start candidates the block decision does not need.
    gTracer.stack.clear();
  }
}

// Without any cut segment on the grid the whole grid stays or goes, by the side of
// the trims its first cell lies on: the innermost loop around the cell's centre
// (nearest along a ray), else the last trim with the centre outside it. The trims
// are cut reversed, so a trim keeps the side on its right in (u, v): a
// counter-clockwise loop keeps its outside, a clockwise one its inside.
void KeepUncutBlock(CPatchSurf* surface, const int32_t* part) {
  MeshTopology* t = gTracer.topo;
  const TopoFace* f = t->GetTopoFace(t->firstFace);
  if (surface == nullptr || f == nullptr) {
    EmitAllFaces();
    return;
  }
  const TopoVertex* c0 = Vertex(f->corners[0]);
  const TopoVertex* c1 = Vertex(f->corners[1]);
  const TopoVertex* c2 = Vertex(f->corners[2]);
  if (c0 == nullptr || c1 == nullptr || c2 == nullptr) {
    EmitAllFaces();
    return;
  }
  // Fits a cell whose first side runs along v and second along u: corners (0, 0), (0, 2), (4, 2)
  // give the centre (2, 1).
  const double centre[3] = {(c1->u + c2->u) / 2, (c1->v + c0->v) / 2, 0.0};
  const int32_t wanted = part != nullptr ? *part : 0;
  CTrimCurve* chosen = nullptr;
  CTrimCurve* last = nullptr;
  double nearest = 0.0;
  for (CTrimCurve* trim : CollectActiveTrims(surface)) {
    if (trim->PatchPart() != wanted) continue;
    last = trim;
    for (int32_t loop = 0;; ++loop) {
      int32_t count = 0;
      const MemHandle h = GetTrimLoopPolygon(trim, loop, &count, true);
      if (h == 0) break;
      const auto* polygon = static_cast<const double*>(MemHandleDref(h));
      double distance = 0.0;
      if (count >= 3 && PointInPolygonXY(centre, polygon, count) != 0 &&
          RayCrossings(polygon, count, centre[0], centre[1], &distance) != 0 &&
          (chosen == nullptr || distance < nearest)) {
        chosen = trim;
        nearest = distance;
      }
      MemHandleRelease(h);
    }
  }
  // Must be read before the fallback to the last trim, since the test at the end needs to know
  // whether a loop really surrounds the centre.
  const bool inside = chosen != nullptr;
  if (chosen == nullptr) chosen = last;
  if (chosen == nullptr) {
    EmitAllFaces();
    return;
  }
  int32_t count = 0;
  const MemHandle h = GetTrimLoopPolygon(chosen, 0, &count, true);
  if (h == 0) return;
  double normal[3] = {0, 0, 0};
  if (count >= 2) PolygonNewellNormal(static_cast<const double*>(MemHandleDref(h)), count, normal);
  MemHandleRelease(h);
  // The chain form of the Newell sum: positive for a clockwise loop.
  const int8_t turn = FpSign(normal[2]);
  // A turn of 0, from a loop with too few points or no area, fits neither case and the block is
  // dropped.
  if ((!inside && turn < 0) || (inside && turn > 0)) EmitAllFaces();
}

// Walks one contour from the start node until it returns there, meets itself or finds no way on.
// Only the first two can leave a face, and then only with three or more distinct corners.
void TraceFrom(RegionNode start, int32_t stepLimit) {
  RegionTracer& s = gTracer;
  s.faces.push_back(kFaceContour);
  s.contourCount = 0;
  EmitRegionNode(start);
  RegionNode n = NextRegionNode(start);
  if (!n.Exists()) {
    // A start that offers no step is marked used and taken off the stack, or the caller would
    // choose it again and again.
    if (start.kind == kNodeCut)
      if (CutPoint* c = GetCutPoint(start.index)) c->state |= kCutPushed | kCutPieceUsed;
    CloseRegionContour();
    if (!s.stack.empty()) s.stack.pop_back();
    return;
  }
  for (int32_t step = 0; step < stepLimit; ++step) {
    if (n == start) {
      CloseRegionContour();
      return;
    }
    EmitRegionNode(n);
    // The open contour may stay in the list: the caller's loop ends on a pending error and
    // FinishRegionMesh then builds no mesh.
    if (ErrorPending()) return;
    if (CloseRepeatedLoop()) return;
    n = NextRegionNode(n);
    if (!n.Exists()) break;
  }
  // A walk that cannot close (or runs past every node) leaves no face.
  DropContour();
}

void ReleaseTracer() { gTracer = RegionTracer{}; }

// Turns the tracer's arrays into a mesh record and resets the tracer on every path. Answers 0 with
// an error pending if the mesh cannot be made.
MemHandle FinishRegionMesh() {
  RegionTracer& s = gTracer;
  s.faces.push_back(kFaceListEnd);
  const auto n = static_cast<int32_t>(s.points.size() / 3);
  const auto m = static_cast<int32_t>(s.faces.size());
  MemHandle mesh = ErrorPending() ? 0 : NewPolyMesh(kMeshPoints | kMeshNormals | kMeshParams, n, m);
  if (mesh == 0) {
    if (!ErrorPending()) PostSurfaceError(kSurfErrMemory);
    ReleaseTracer();
    return 0;
  }
  void* record = MemHandleLock(mesh);
  double *points = nullptr, *normals = nullptr, *params = nullptr;
  int32_t* faces = nullptr;
  GetMeshArrays(record, &points, &normals, &params, &faces, nullptr);
  std::copy(s.points.begin(), s.points.end(), points);
  std::copy(s.normals.begin(), s.normals.end(), normals);
  std::copy(s.params.begin(), s.params.end(), params);
  // The walk keeps the region on its right; faces run the other way round.
  for (size_t at = 0; at < s.faces.size();) {
    if (s.faces[at] != kFaceContour) {
      ++at;
      continue;
    }
    // Finds the run of indices after the marker; it ends at the next negative value, so the list's
    // markers must be negative. Contour 4, 7, 9 becomes 9, 7, 4.
    size_t end = at + 1;
    while (end < s.faces.size() && s.faces[end] >= 0) ++end;
    std::reverse(s.faces.begin() + static_cast<std::ptrdiff_t>(at + 1), s.faces.begin() + static_cast<std::ptrdiff_t>(end));
    at = end;
  }
  std::copy(s.faces.begin(), s.faces.end(), faces);
  UpdateMeshBounds(record);
  MemHandleUnlock(mesh);
  ReleaseTracer();
  return mesh;
}

}  // namespace

// True when a lies strictly between b and c, going from b in growing angle. With b 6.0, c 1.0 and
// a 0.5, a is raised to about 6.78 and the end to 7.28, so it is inside. Equal b and c make an
// empty sweep, not a full turn.
bool AngleInSweep(double a, double b, double c) {
  a = Normalized(a);
  b = Normalized(b);
  c = Normalized(c);
  if (b > a) a += kTwoPi;
  const double end = c >= b ? c : c + kTwoPi;
  return FpCmp(a, b) > 0 && FpCmp(a, end) < 0;
}

// Answers which half of the edge a region would follow from the cut, without tracing. It borrows
// gTracer for the lookup and puts back the two fields it changes.
HalfEdge* RegionEdgeFromCut(MeshTopology* topology, const CutPoint* cut, TopoEdge* edge) {
  if (topology == nullptr || cut == nullptr || edge == nullptr) return nullptr;
  MeshTopology* const topo = gTracer.topo;
  const int32_t count = gTracer.contourCount;
  gTracer.topo = topology;
  // A count of 0 makes PickNextRegionEdge take the way in from the cut's own segments, not from
  // positions left by another walk.
  gTracer.contourCount = 0;
  HalfEdge* h = PickNextRegionEdge(cut, edge);
  gTracer.topo = topo;
  gTracer.contourCount = count;
  return h;
}

// Traces all kept regions and answers them as a new mesh, or 0 on a null topology or an error. The
// used marks go into the topology and cut records, which ReleaseTracer does not reset, so the
// trace counts on finding them clear.
MemHandle FindPlanarRegions(MeshTopology* topology, CPatchSurf* surface, const int32_t* part, RegionNormalFn normal,
                            void* user) {
  if (topology == nullptr) return 0;
  ReleaseTracer();
  gTracer.normal = normal;
  gTracer.user = user;
  gTracer.topo = topology;
  topology->LockTopology();
  if (!ErrorPending()) {
    // The first cut point on a grid edge that a trim segment touches.
    CutPoint* start = nullptr;
    for (TopoFace* f = topology->GetTopoFace(topology->firstFace); f != nullptr && start == nullptr;
         f = topology->GetTopoFace(f->next)) {
      TopoEdge* e = Edge(f->firstEdge);
      if (e == nullptr) continue;
      HalfEdge* h = e->first.face == f->index ? &e->first : &e->second;
      for (int step = 0; step < 1 << 16 && h != nullptr && start == nullptr; ++step) {
        for (CutParam* n = GetCutParam(Edge(h->edge)->cutList); n != nullptr; n = GetCutParam(n->next)) {
          CutPoint* c = GetCutPoint(n->item);
          if (c != nullptr && c->segmentList >= 0) {
            start = c;
            break;
          }
        }
        h = topology->NextHalfEdge(h);
        if (h != nullptr && h->edge == f->firstEdge) break;
      }
    }
    // Trims that touch no grid edge do not start a trace; the block is then judged as a whole.
    if (start == nullptr) {
      KeepUncutBlock(surface, part);
    } else {
      if ((start->state & kCutPushed) == 0) {
        start->state |= kCutPushed;
        gTracer.stack.push_back({start->index, kNodeCut});
      }
      // Every trace marks something used, so the nodes bound the work; the limit
      // only guards against damaged cut records.
      const int32_t nodes = topology->VertexCountUsed() + topology->EdgeCountUsed() * 4 + 64;
      int32_t cutPoints = 0;
      for (CutParam* n = GetCutParam(GetCutPools().pointList); n != nullptr; n = GetCutParam(n->next)) ++cutPoints;
      // With 100 vertices, 180 edges and 20 cut points, nodes is 884 and the limit 3616. It bounds
      // both the rounds here and the steps of each trace.
      const int32_t limit = 4 * (nodes + cutPoints);
      for (int32_t round = 0; round < limit && !ErrorPending(); ++round) {
        if (!gTracer.stack.empty()) {
          const RegionNode top = gTracer.stack.back();
          // The node stays on the stack while it can still start, as several regions may meet at
          // it; it goes once every way out is used.
          if (CanStartRegion(top)) TraceFrom(top, limit);
          else gTracer.stack.pop_back();
          continue;
        }
        // With the stack empty, the pool is searched for cut points that still have a way out,
        // such as trims not connected to the regions traced so far.
        RegionNode next;
        for (CutParam* n = GetCutParam(GetCutPools().pointList); n != nullptr; n = GetCutParam(n->next))
          if (CanStartRegion({n->item, kNodeCut})) {
            next = {n->item, kNodeCut};
            break;
          }
        if (!next.Exists()) break;
        TraceFrom(next, limit);
      }
    }
  }
  // The mesh is built from the tracer's own copies, so the topology can be unlocked first.
  topology->UnlockTopology();
  return FinishRegionMesh();
}
