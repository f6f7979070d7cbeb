#include "surfaces/trims/TrimTrace.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Vect.h"
#include "surfaces/trims/CutRecords.h"
#include "surfaces/meshes/MeshTopology.h"
#include "surfaces/trims/PlanarRegions.h"

namespace {

// The region tracing's mark of a half-edge already walked.
constexpr uint8_t kBorderHalfWalked = 2;
// The region tracing's mark of a cut point whose way on along its edge is closed.
constexpr int32_t kCutBorderWay = 2;

struct UVBox {
  double lo[2], hi[2];
};

double Coord(const TopoVertex* v, int c) { return c == 0 ? v->u : v->v; }
double Coord(const CutPoint* p, int c) { return c == 0 ? p->sideA.u : p->sideA.v; }

UVBox FaceUVBox(MeshTopology* t, const TopoFace* f) {
  UVBox b{{2, 2}, {-1, -1}};
  for (int32_t k = 0; k < 4; ++k)
    if (const TopoVertex* v = t->GetTopoVertex(f->corners[k]))
      for (int c = 0; c < 2; ++c) {
        b.lo[c] = std::min(b.lo[c], Coord(v, c));
        b.hi[c] = std::max(b.hi[c], Coord(v, c));
      }
  return b;
}

// The half-edge of the face's loop along which coordinate c has the value.
HalfEdge* SideHalfEdge(MeshTopology* t, int32_t face, int c, double value) {
  TopoFace* f = t->GetTopoFace(face);
  if (f == nullptr) return nullptr;
  HalfEdge* start = t->FindFaceHalfEdge(f->corners[0], face);
  HalfEdge* h = start;
  for (int32_t k = 0; h != nullptr && k < 64; ++k) {
    const TopoVertex* a = t->GetTopoVertex(t->StartVertex(h));
    const TopoVertex* b = t->GetTopoVertex(t->EndVertex(h));
    if (a != nullptr && b != nullptr && FpCmp(Coord(a, c), value) == 0 && FpCmp(Coord(b, c), value) == 0) return h;
    h = t->NextHalfEdge(h);
    if (h == start) break;
  }
  return nullptr;
}

int32_t FaceAcross(MeshTopology* t, const HalfEdge* h) {
  if (h == nullptr) return -1;
  const HalfEdge* twin = t->Twin(h);
  return twin != nullptr ? twin->face : -1;
}

bool GridQuad(MeshTopology* t, int32_t face) {
  const TopoFace* f = t->GetTopoFace(face);
  return f != nullptr && (f->flags & kTopoFaceGridQuad) != 0;
}

// Outgoing half-edges around a vertex, both ways from its first edge.
std::vector<int32_t> EdgesAround(MeshTopology* t, int32_t vertex) {
  std::vector<int32_t> out;
  TopoVertex* v = t->GetTopoVertex(vertex);
  if (v == nullptr) return out;
  TopoEdge* e0 = t->GetTopoEdge(v->firstEdge);
  if (e0 == nullptr) return out;
  HalfEdge* start = e0->a == vertex ? &e0->first : &e0->second;
  auto seen = [&out](int32_t e) { return std::find(out.begin(), out.end(), e) != out.end(); };
  constexpr size_t kLimit = 256;
  for (HalfEdge* h = start; h != nullptr && out.size() < kLimit && !seen(h->edge);) {
    out.push_back(h->edge);
    HalfEdge* twin = t->Twin(h);
    if (twin == nullptr || twin->face < 0) break;
    h = t->NextHalfEdge(twin);
  }
  for (HalfEdge* h = start; h != nullptr && h->face >= 0 && out.size() < kLimit;) {
    HalfEdge* in = t->PrevHalfEdge(h);
    if (in == nullptr) break;
    h = t->Twin(in);
    if (h == nullptr || seen(h->edge)) break;
    out.push_back(h->edge);
  }
  return out;
}

// Joins two placed cut points by a segment.
void JoinCutPoints(int32_t a, int32_t b) {
  CutSegment* s = NewCutSegment();
  if (s == nullptr) return;
  const int32_t index = s->index;
  s->flags = 0;
  s->pointA = a;
  s->pointB = b;
  LinkCutSegment(GetCutPoint(a), GetCutSegment(index));
  LinkCutSegment(GetCutPoint(b), GetCutSegment(index));
}

// Joins A to B, adding a cut point on every side of a quad crossed on the way.
void ConnectCutPoints(MeshTopology* t, int32_t a, int32_t faceA, int32_t b) {
  // Each pass crosses one side or moves one quad on; the grid bounds the walk.
  for (int32_t guard = 4 * t->FaceCountUsed() + 8; guard > 0 && faceA >= 0 && !ErrAnyPending(); --guard) {
    const CutPoint* pa = GetCutPoint(a);
    const CutPoint* pb = GetCutPoint(b);
    const TopoFace* f = t->GetTopoFace(faceA);
    if (pa == nullptr || pb == nullptr || f == nullptr) return;
    const UVBox box = FaceUVBox(t, f);
    for (int c = 0; c < 2; ++c)
      if (FpCmp(Coord(pa, c), box.lo[c]) < 0 || FpCmp(Coord(pa, c), box.hi[c]) > 0) return;
    int c = -1;
    double value = 0;
    if (FpCmp(Coord(pb, 0), box.hi[0]) > 0) {
      c = 0, value = box.hi[0];
    } else if (FpCmp(Coord(pb, 0), box.lo[0]) < 0) {
      c = 0, value = box.lo[0];
    } else if (FpCmp(Coord(pb, 1), box.lo[1]) < 0) {
      c = 1, value = box.lo[1];
    } else if (FpCmp(Coord(pb, 1), box.hi[1]) > 0) {
      c = 1, value = box.hi[1];
    }
    if (c < 0) {
      JoinCutPoints(a, b);
      return;
    }
    if (FpCmp(Coord(pa, c), value) == 0) {
      faceA = FaceAcross(t, SideHalfEdge(t, faceA, c, value));
      continue;
    }
    const double s = (value - Coord(pa, c)) / (Coord(pb, c) - Coord(pa, c));
    double position[3], uv[2];
    for (int k = 0; k < 3; ++k) position[k] = pa->position[k] + s * (pb->position[k] - pa->position[k]);
    for (int k = 0; k < 2; ++k) uv[k] = Coord(pa, k) + s * (Coord(pb, k) - Coord(pa, k));
    uv[c] = value;
    CutPoint* x = NewCutPoint(position);
    if (x == nullptr) return;
    x->sideA.u = uv[0];
    x->sideA.v = uv[1];
    const int32_t xi = x->index;
    const int32_t faceX = LocateCutPoint(t, xi, faceA);
    if (faceX < 0) return;
    JoinCutPoints(a, xi);
    a = xi;
    faceA = faceX;
  }
}

// The cut point joined to P by a segment, before it (`forward` false) or after it.
int32_t NeighbourCut(int32_t p, bool forward) {
  const CutPoint* c = GetCutPoint(p);
  if (c == nullptr) return -1;
  int32_t guard = 0;
  for (CutParam* n = GetCutParam(c->segmentList); n != nullptr && guard++ < 64; n = GetCutParam(n->next)) {
    const CutSegment* s = GetCutSegment(n->item);
    if (s == nullptr) continue;
    if (forward && s->pointA == p) return s->pointB;
    if (!forward && s->pointB == p) return s->pointA;
  }
  return -1;
}

// The face a kind-2 cut point lies in when the trim only touches its edge there and
// goes back to the side it came from; -1 when it crosses or cannot be told.
int32_t FaceForTouchingCut(MeshTopology* t, int32_t point, int32_t limit) {
  const CutPoint* p = GetCutPoint(point);
  TopoEdge* e = p != nullptr ? t->GetTopoEdge(p->sideA.reference) : nullptr;
  if (e == nullptr) return -1;
  const TopoVertex* a = t->GetTopoVertex(e->a);
  const TopoVertex* b = t->GetTopoVertex(e->b);
  if (a == nullptr || b == nullptr) return -1;
  // c: the coordinate constant along the edge.
  int c = -1;
  if (FpCmp(a->v, b->v) == 0) c = 1;
  else if (FpCmp(a->u, b->u) == 0) c = 0;
  if (c < 0) return -1;
  const double line = Coord(a, c);
  int side[2] = {0, 0};
  for (int k = 0; k < 2; ++k) {
    int32_t at = point;
    for (int32_t step = 0; step < limit; ++step) {
      at = NeighbourCut(at, k == 1);
      if (at < 0 || at == point) return -1;
      const int s = FpCmp(Coord(GetCutPoint(at), c), line);
      if (s != 0) {
        side[k] = s;
        break;
      }
    }
    if (side[k] == 0) return -1;
  }
  if (side[0] != side[1]) return -1;
  // Faces lie to the left of their half-edges in (u, v).
  const bool increasing = Coord(b, 1 - c) > Coord(a, 1 - c);
  bool first = increasing == (c == 1);
  if (side[0] < 0) first = !first;
  return first ? e->first.face : e->second.face;
}

// A trim touching a grid line from one side stays inside the face on that side.
void ResolveTouchingCuts(MeshTopology* t) {
  const int32_t limit = t->VertexCountUsed() + 4 * t->EdgeCountUsed() + 64;
  std::vector<std::pair<int32_t, int32_t>> moves;  // cut point, face
  int32_t guard = t->FaceCountUsed() + 1;
  for (TopoFace* f = t->GetTopoFace(t->firstFace); f != nullptr && guard-- > 0; f = t->GetTopoFace(f->next)) {
    HalfEdge* start = t->FindFaceHalfEdge(f->corners[0], f->index);
    HalfEdge* h = start;
    for (int32_t k = 0; h != nullptr && k < 64; ++k) {
      const TopoEdge* e = t->GetTopoEdge(h->edge);
      for (CutParam* n = e != nullptr ? GetCutParam(e->cutList) : nullptr; n != nullptr; n = GetCutParam(n->next)) {
        const CutPoint* c = GetCutPoint(n->item);
        if (c == nullptr || c->sideA.kind != 2) continue;
        const int32_t face = FaceForTouchingCut(t, c->index, limit);
        if (face >= 0) moves.emplace_back(c->index, face);
      }
      h = t->NextHalfEdge(h);
      if (h == start) break;
    }
  }
  for (const auto& [point, face] : moves) {
    CutPoint* c = GetCutPoint(point);
    if (c == nullptr || c->sideA.kind != 2) continue;
    DetachCutFromEdge(t, point, c->sideA.reference);
    c = GetCutPoint(point);
    c->sideA.kind = 1;
    c->sideA.reference = face;
  }
}

// The halves of the grid's border edges that lie outside it are marked walked, so
// the region tracing never runs round the outside of the grid; a cut point on such
// an edge from which the tracing would take the outside half is marked so that it
// follows its cut instead.
void MarkGridBorder(MeshTopology* t) {
  int32_t guard = t->FaceCountUsed() + 1;
  for (TopoFace* f = t->GetTopoFace(t->firstFace); f != nullptr && guard-- > 0; f = t->GetTopoFace(f->next)) {
    HalfEdge* start = t->FindFaceHalfEdge(f->corners[0], f->index);
    HalfEdge* h = start;
    for (int32_t k = 0; h != nullptr && k < 64; ++k) {
      HalfEdge* twin = t->Twin(h);
      if (twin != nullptr && twin->face < 0) {
        twin->flags |= kBorderHalfWalked;
        TopoEdge* e = t->GetTopoEdge(h->edge);
        for (CutParam* n = e != nullptr ? GetCutParam(e->cutList) : nullptr; n != nullptr; n = GetCutParam(n->next)) {
          CutPoint* c = GetCutPoint(n->item);
          if (c == nullptr || c->sideA.kind != 2) continue;
          const HalfEdge* way = RegionEdgeFromCut(t, c, e);
          if (way != nullptr && way->face < 0) c->state |= kCutBorderWay;
        }
      }
      h = t->NextHalfEdge(h);
      if (h == start) break;
    }
  }
}

// Whether the cut point is listed on the edge.
bool TracedOnCutList(MeshTopology* t, int32_t edge, int32_t point) {
  const TopoEdge* e = t->GetTopoEdge(edge);
  int32_t guard = 0;
  for (CutParam* n = e != nullptr ? GetCutParam(e->cutList) : nullptr; n != nullptr && guard++ < (1 << 20);
       n = GetCutParam(n->next))
    if (n->item == point) return true;
  return false;
}

}  // namespace

int32_t AttachCutToEdge(MeshTopology* topo, int32_t point, int32_t edge, double t) {
  if (topo == nullptr || !(t >= 0.0 && t <= 1.0) || topo->GetTopoEdge(edge) == nullptr) return -1;
  CutParam* node = NewCutParam();
  if (node == nullptr) return -1;
  const int32_t n = node->index;
  node->item = point;
  node->t = t;
  TopoEdge* e = topo->GetTopoEdge(edge);
  int32_t before = -1, at = e->cutList;
  while (at >= 0) {
    const CutParam* c = GetCutParam(at);
    if (c == nullptr || c->t >= t) break;
    before = at;
    at = c->next;
  }
  CutParam* me = GetCutParam(n);
  me->previous = before;
  me->next = at;
  if (before >= 0) {
    GetCutParam(before)->next = n;
  } else {
    e->cutList = n;
  }
  if (at >= 0) GetCutParam(at)->previous = n;
  return n;
}

void DetachCutFromEdge(MeshTopology* topo, int32_t point, int32_t edge) {
  TopoEdge* e = topo != nullptr ? topo->GetTopoEdge(edge) : nullptr;
  if (e == nullptr) return;
  for (int32_t at = e->cutList; at >= 0;) {
    CutParam* c = GetCutParam(at);
    if (c == nullptr) return;
    if (c->item != point) {
      at = c->next;
      continue;
    }
    if (c->previous >= 0) {
      GetCutParam(c->previous)->next = c->next;
    } else {
      e->cutList = c->next;
    }
    if (c->next >= 0) GetCutParam(c->next)->previous = c->previous;
    // The entry is left to the pool: the pools are deleted as a whole.
    c->next = c->previous = -1;
    return;
  }
}

void AttachCutToVertex(MeshTopology* topo, int32_t point, int32_t vertex) {
  CutPoint* p = GetCutPoint(point);
  TopoVertex* v = topo != nullptr ? topo->GetTopoVertex(vertex) : nullptr;
  if (p == nullptr || v == nullptr) return;
  VectCopy(3, p->position, v->position);
  p->sideA.kind = 3;
  p->sideA.reference = vertex;
  for (int32_t e : EdgesAround(topo, vertex)) {
    const TopoEdge* edge = topo->GetTopoEdge(e);
    if (edge != nullptr) AttachCutToEdge(topo, point, e, edge->a == vertex ? 0.0 : 1.0);
  }
}

int32_t LocateCutPoint(MeshTopology* topo, int32_t point, int32_t startFace) {
  if (topo == nullptr || GetCutPoint(point) == nullptr) return -1;
  int32_t face = startFace;
  for (int32_t guard = topo->FaceCountUsed() + 2; guard > 0; --guard) {
    if (!GridQuad(topo, face)) return -1;
    const CutPoint* p = GetCutPoint(point);
    const double uv[2] = {p->sideA.u, p->sideA.v};
    if (!(std::isfinite(uv[0]) && std::isfinite(uv[1]))) return -1;
    const UVBox box = FaceUVBox(topo, topo->GetTopoFace(face));
    int c = -1;
    double value = 0;
    if (FpCmp(uv[0], box.lo[0]) < 0) {
      c = 0, value = box.lo[0];
    } else if (FpCmp(uv[0], box.hi[0]) > 0) {
      c = 0, value = box.hi[0];
    } else if (FpCmp(uv[1], box.lo[1]) < 0) {
      c = 1, value = box.lo[1];
    } else if (FpCmp(uv[1], box.hi[1]) > 0) {
      c = 1, value = box.hi[1];
    }
    if (c >= 0) {
      face = FaceAcross(topo, SideHalfEdge(topo, face, c, value));
      continue;
    }
    // Which side of the box the point lies on in each coordinate, if any.
    double on[2];
    bool onSide[2];
    for (int k = 0; k < 2; ++k) {
      onSide[k] = FpCmp(uv[k], box.lo[k]) == 0 || FpCmp(uv[k], box.hi[k]) == 0;
      on[k] = FpCmp(uv[k], box.lo[k]) == 0 ? box.lo[k] : box.hi[k];
    }
    CutPoint* q = GetCutPoint(point);
    if (!onSide[0] && !onSide[1]) {
      q->sideA.kind = 1;
      q->sideA.reference = face;
    } else if (onSide[0] && onSide[1]) {
      const TopoFace* f = topo->GetTopoFace(face);
      for (int32_t k = 0; k < 4; ++k) {
        const TopoVertex* v = topo->GetTopoVertex(f->corners[k]);
        if (v != nullptr && FpCmp(v->u, on[0]) == 0 && FpCmp(v->v, on[1]) == 0) {
          AttachCutToVertex(topo, point, f->corners[k]);
          break;
        }
      }
    } else {
      const int side = onSide[0] ? 0 : 1, along = 1 - side;
      const HalfEdge* h = SideHalfEdge(topo, face, side, on[side]);
      const TopoEdge* e = h != nullptr ? topo->GetTopoEdge(h->edge) : nullptr;
      if (e == nullptr) return -1;
      const double span = box.hi[along] - box.lo[along];
      double t = span != 0 ? (uv[along] - box.lo[along]) / span : 0.0;
      const TopoVertex* a = topo->GetTopoVertex(e->a);
      if (a != nullptr && FpCmp(Coord(a, along), box.lo[along]) != 0) t = 1 - t;
      q->sideA.kind = 2;
      q->sideA.reference = e->index;
      AttachCutToEdge(topo, point, e->index, t);
    }
    return face;
  }
  return -1;
}

void TraceTrimSpan(MeshTopology* topo, const double* points, const double* params, int32_t count,
                   const double* matrix) {
  if (topo == nullptr || points == nullptr || params == nullptr || count < 1) return;
  topo->LockTopology();
  CutPools& pools = GetCutPools();
  if ((pools.points == nullptr || pools.segments == nullptr || pools.params == nullptr) &&
      !CreateCutPools(count, count, count)) {
    topo->UnlockTopology();
    return;
  }
  // Closed within the library's tolerance: a loop whose ends differ by rounding
  // alone would leave a gap and lose the regions along it.
  const bool closed = FpCmp(params[0], params[2 * (count - 1)]) == 0 && FpCmp(params[1], params[2 * (count - 1) + 1]) == 0;
  auto make = [&](int32_t i, int32_t from) -> std::pair<int32_t, int32_t> {
    double at[3];
    const double* q = points + 3 * i;
    VectCopy(3, q, at);
    // Row vectors: the translation is the last row.
    if (matrix != nullptr)
      for (int c = 0; c < 3; ++c) at[c] = q[0] * matrix[c] + q[1] * matrix[4 + c] + q[2] * matrix[8 + c] + matrix[12 + c];
    CutPoint* p = NewCutPoint(at);
    if (p == nullptr) return {-1, -1};
    p->sideA.u = params[2 * i];
    p->sideA.v = params[2 * i + 1];
    p->sideA.kind = 0;
    const int32_t index = p->index;
    return {index, LocateCutPoint(topo, index, from)};
  };
  const auto [first, firstFace] = make(0, topo->firstFace);
  int32_t previous = first, previousFace = firstFace;
  for (int32_t i = 1; i < count && !ErrAnyPending() && previous >= 0; ++i) {
    int32_t current, currentFace;
    if (i == count - 1 && closed && firstFace >= 0) {
      current = first;
      currentFace = firstFace;
    } else {
      std::tie(current, currentFace) = make(i, previousFace >= 0 ? previousFace : topo->firstFace);
    }
    // A point beyond the grid joins neither neighbour.
    if (previousFace >= 0 && currentFace >= 0 && current >= 0) ConnectCutPoints(topo, previous, previousFace, current);
    previous = current;
    previousFace = currentFace;
  }
  if (!ErrAnyPending()) ResolveTouchingCuts(topo);
  if (!ErrAnyPending()) MarkGridBorder(topo);
  // The records are checked last; a broken list ends the trace, without an error.
  if (!ErrAnyPending()) TracedCutsListed(topo);
  topo->UnlockTopology();
}

bool TracedCutsListed(MeshTopology* topo) {
  if (topo == nullptr) return false;
  int32_t guard = 0;
  for (CutParam* n = GetCutParam(GetCutPools().pointList); n != nullptr && guard++ < (1 << 24);
       n = GetCutParam(n->next)) {
    const CutPoint* c = GetCutPoint(n->item);
    if (c == nullptr) continue;
    if (c->sideA.kind == 2 && !TracedOnCutList(topo, c->sideA.reference, c->index)) return false;
    if (c->sideA.kind == 3) {
      bool found = false;
      for (int32_t e : EdgesAround(topo, c->sideA.reference))
        if (TracedOnCutList(topo, e, c->index)) found = true;
      if (!found) return false;
    }
  }
  return true;
}
