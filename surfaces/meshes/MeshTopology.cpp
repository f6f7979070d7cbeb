#include "surfaces/meshes/MeshTopology.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "core/RecordPool.h"
#include "model/services/RenderServices.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Vect.h"
#include "surfaces/patches/BezierPatch.h"
#include "surfaces/trims/CutRecords.h"
#include "surfaces/meshes/FaceList.h"
#include "surfaces/SurfaceRecords.h"
#include "surfaces/trims/TrimTrace.h"

namespace {

void DropPool(RecordPool** pool) {
  if (*pool != nullptr) (*pool)->Delete();
  *pool = nullptr;
}

HalfEdge* Half(TopoEdge* e, int32_t which) { return e == nullptr ? nullptr : which == 0 ? &e->first : &e->second; }
bool IsFirst(const HalfEdge* h) { return (h->flags & kHalfEdgeFirst) != 0; }

}  // namespace

// ---- Life ----

void MeshTopology::Delete() {
  while (lockCount > 0) UnlockTopology();
  DropPool(&facePool);
  DropPool(&edgePool);
  DropPool(&vertexPool);
  CObject::Delete();
}

// A shallow copy would share the pools and release them twice: a topology is never
// copied.
CObject* MeshTopology::Clone() const {
  RefuseClone();
  return nullptr;
}

int32_t MeshTopology::InitTopology(int32_t vertexCount, int32_t faceCount, int32_t points) {
  lockCount = 0;
  firstVertex = firstFace = -1;
  pointsPerFace = std::max(0, points);
  const int32_t vertexGrowth = vertexCount > 0 ? vertexCount : 50;
  const int32_t faceGrowth = faceCount > 0 ? faceCount : 50;
  // Every record is written as it is made (NewTopoFace, NewTopoEdge, NewTopoVertex):
  // the pools need not clear or walk their memory beforehand.
  facePool = NewLazyRecordPool(static_cast<int32_t>(sizeof(TopoFace)) + pointsPerFace * 24, faceGrowth);
  edgePool = NewLazyRecordPool(static_cast<int32_t>(sizeof(TopoEdge)), faceGrowth);
  vertexPool = NewLazyRecordPool(static_cast<int32_t>(sizeof(TopoVertex)), vertexGrowth);
  return facePool != nullptr && edgePool != nullptr && vertexPool != nullptr ? 1 : 0;
}

void MeshTopology::LockTopology() {
  if (lockCount++ == 0) {
    if (facePool != nullptr) PoolLock(facePool);
    if (edgePool != nullptr) PoolLock(edgePool);
    if (vertexPool != nullptr) PoolLock(vertexPool);
  }
}

void MeshTopology::UnlockTopology() {
  if (lockCount == 0) return;
  if (--lockCount == 0) {
    if (facePool != nullptr) PoolUnlock(facePool);
    if (edgePool != nullptr) PoolUnlock(edgePool);
    if (vertexPool != nullptr) PoolUnlock(vertexPool);
  }
}

// ---- Records ----

TopoFace* MeshTopology::GetTopoFace(int32_t i) const {
  return i < 0 || facePool == nullptr ? nullptr : static_cast<TopoFace*>(PoolRecordPtr(facePool, i));
}
TopoEdge* MeshTopology::GetTopoEdge(int32_t i) const {
  return i < 0 || edgePool == nullptr ? nullptr : static_cast<TopoEdge*>(PoolRecordPtr(edgePool, i));
}
TopoVertex* MeshTopology::GetTopoVertex(int32_t i) const {
  return i < 0 || vertexPool == nullptr ? nullptr : static_cast<TopoVertex*>(PoolRecordPtr(vertexPool, i));
}

TopoFace* MeshTopology::NewTopoFace(int32_t link) {
  int32_t index = -1;
  auto* f = facePool != nullptr ? static_cast<TopoFace*>(PoolAllocPtr(facePool, &index)) : nullptr;
  if (f == nullptr) return nullptr;
  std::memset(static_cast<void*>(f), 0, static_cast<size_t>(PoolRecordSize(facePool)));
  f->index = index;
  f->firstEdge = f->previous = f->cutList = -1;
  f->next = -1;
  std::fill(f->corners, f->corners + 4, -1);
  if (link != 0) {
    f->next = firstFace;
    if (TopoFace* head = GetTopoFace(firstFace)) head->previous = index;
    firstFace = index;
  }
  return f;
}

TopoEdge* MeshTopology::NewTopoEdge() {
  int32_t index = -1;
  auto* e = edgePool != nullptr ? static_cast<TopoEdge*>(PoolAllocPtr(edgePool, &index)) : nullptr;
  if (e == nullptr) return nullptr;
  e->first = HalfEdge{index, -1, -1, -1, kHalfEdgeFirst};
  e->second = HalfEdge{index, -1, -1, -1, 0};
  e->index = index;
  e->cutList = -1;
  e->a = e->b = -1;
  e->flags = 0;
  return e;
}

TopoVertex* MeshTopology::NewTopoVertex(int32_t link) {
  int32_t index = -1;
  auto* v = vertexPool != nullptr ? static_cast<TopoVertex*>(PoolAllocPtr(vertexPool, &index)) : nullptr;
  if (v == nullptr) return nullptr;
  *v = TopoVertex{};
  v->u = v->v = -1.0;
  v->index = index;
  v->firstEdge = v->next = v->previous = -1;
  if (link != 0) {
    v->next = firstVertex;
    if (TopoVertex* head = GetTopoVertex(firstVertex)) head->previous = index;
    firstVertex = index;
  }
  return v;
}

void MeshTopology::DeleteTopoFace(int32_t index) {
  TopoFace* f = GetTopoFace(index);
  if (f == nullptr) return;
  if (TopoFace* p = GetTopoFace(f->previous)) p->next = f->next;
  if (TopoFace* n = GetTopoFace(f->next)) n->previous = f->previous;
  if (firstFace == index) firstFace = f->next;
  PoolFree(facePool, index);
}

void MeshTopology::DeleteTopoVertex(int32_t index) {
  TopoVertex* v = GetTopoVertex(index);
  if (v == nullptr) return;
  if (TopoVertex* p = GetTopoVertex(v->previous)) p->next = v->next;
  if (TopoVertex* n = GetTopoVertex(v->next)) n->previous = v->previous;
  if (firstVertex == index) firstVertex = v->next;
  PoolFree(vertexPool, index);
}

int32_t MeshTopology::VertexCountUsed() const { return vertexPool != nullptr ? PoolUsedCount(vertexPool) : 0; }
int32_t MeshTopology::EdgeCountUsed() const { return edgePool != nullptr ? PoolUsedCount(edgePool) : 0; }
int32_t MeshTopology::FaceCountUsed() const { return facePool != nullptr ? PoolUsedCount(facePool) : 0; }

// ---- Half-edges ----

int32_t MeshTopology::StartVertex(const HalfEdge* h) const {
  const TopoEdge* e = GetTopoEdge(h->edge);
  return e == nullptr ? -1 : IsFirst(h) ? e->a : e->b;
}
int32_t MeshTopology::EndVertex(const HalfEdge* h) const {
  const TopoEdge* e = GetTopoEdge(h->edge);
  return e == nullptr ? -1 : IsFirst(h) ? e->b : e->a;
}
HalfEdge* MeshTopology::Twin(const HalfEdge* h) const { return Half(GetTopoEdge(h->edge), IsFirst(h) ? 1 : 0); }

HalfEdge* MeshTopology::NextHalfEdge(const HalfEdge* h) const {
  if (h == nullptr) return nullptr;
  TopoEdge* e = GetTopoEdge(h->next);
  if (e == nullptr) return nullptr;
  // The half of that edge that links back to ours, on our face when both do.
  HalfEdge* pick = nullptr;
  for (HalfEdge* c : {&e->first, &e->second})
    if (c->previous == h->edge && (pick == nullptr || c->face == h->face)) pick = c;
  return pick;
}

HalfEdge* MeshTopology::PrevHalfEdge(const HalfEdge* h) const {
  if (h == nullptr) return nullptr;
  TopoEdge* e = GetTopoEdge(h->previous);
  if (e == nullptr) return nullptr;
  HalfEdge* pick = nullptr;
  for (HalfEdge* c : {&e->first, &e->second})
    if (c->next == h->edge && (pick == nullptr || c->face == h->face)) pick = c;
  return pick;
}

void MeshTopology::SetHalfEdgeVertex(HalfEdge* h, int32_t end, int32_t vertex) {
  TopoEdge* e = GetTopoEdge(h->edge);
  if (e == nullptr) return;
  // The start of the first half is A; the end of the first half is B.
  const bool writeA = (end == 0) == IsFirst(h);
  (writeA ? e->a : e->b) = vertex;
}

HalfEdge* MeshTopology::FindFaceHalfEdge(int32_t vertex, int32_t face) {
  const TopoVertex* v = GetTopoVertex(vertex);
  if (v == nullptr) return nullptr;
  TopoEdge* e = GetTopoEdge(v->firstEdge);
  if (e == nullptr) return nullptr;
  HalfEdge* start = e->a == vertex ? &e->first : &e->second;
  if (StartVertex(start) != vertex) return nullptr;
  const int32_t limit = EdgeCountUsed() + 1;
  // Forward: the half after the twin of the current one.
  HalfEdge* h = start;
  for (int32_t step = 0; h != nullptr && step < limit; ++step) {
    if (h->face == face) return h;
    HalfEdge* twin = Twin(h);
    h = twin->face >= 0 ? NextHalfEdge(twin) : nullptr;
    if (h == start) return nullptr;
  }
  // Backward from the start at a border: the twin of the previous half.
  h = start;
  for (int32_t step = 0; h != nullptr && step < limit; ++step) {
    HalfEdge* prev = h->face >= 0 ? PrevHalfEdge(h) : nullptr;
    if (prev == nullptr) return nullptr;
    h = Twin(prev);
    if (h == start) return nullptr;
    if (h->face == face) return h;
  }
  return nullptr;
}

// ---- Geometry ----

void MeshTopology::FaceBounds(const TopoFace* face, double* box) {
  bool seeded = false;
  auto widen = [&](const double* p) {
    for (int k = 0; k < 3; ++k) {
      if (!seeded || p[k] < box[k]) box[k] = p[k];
      if (!seeded || p[k] > box[k + 3]) box[k + 3] = p[k];
    }
    seeded = true;
  };
  if ((face->flags & kTopoFacePatch) != 0) {
    for (int32_t i = 0; i < pointsPerFace; ++i) widen(face->Room() + 3 * i);
  } else if ((face->flags & kTopoFaceGridQuad) != 0 && (face->flags & kTopoFacePolygon) == 0) {
    for (int32_t c : face->corners)
      if (const TopoVertex* v = GetTopoVertex(c)) widen(v->position);
  } else {
    TopoEdge* e = GetTopoEdge(face->firstEdge);
    HalfEdge* h = e == nullptr ? nullptr : e->first.face == face->index ? &e->first : &e->second;
    const int32_t limit = EdgeCountUsed() + 1;
    for (int32_t step = 0; h != nullptr && step < limit; ++step) {
      if (const TopoVertex* v = GetTopoVertex(EndVertex(h))) widen(v->position);
      h = NextHalfEdge(h);
      if (h != nullptr && h->edge == face->firstEdge) break;
    }
  }
  if (!seeded) std::fill(box, box + 6, 0.0);
}

void MeshTopology::TopologyBounds(double* box) {
  LockTopology();
  bool seeded = false;
  for (TopoFace* f = GetTopoFace(firstFace); f != nullptr; f = GetTopoFace(f->next)) {
    double b[6];
    FaceBounds(f, b);
    for (int k = 0; k < 3; ++k) {
      if (!seeded || b[k] < box[k]) box[k] = b[k];
      if (!seeded || b[k + 3] > box[k + 3]) box[k + 3] = b[k + 3];
    }
    seeded = true;
  }
  if (!seeded) std::fill(box, box + 6, 0.0);
  UnlockTopology();
}

void MeshTopology::TransformTopology(const double* matrix) {
  LockTopology();
  for (TopoVertex* v = GetTopoVertex(firstVertex); v != nullptr; v = GetTopoVertex(v->next))
    VectXform(3, v->position, matrix, v->position);
  for (TopoFace* f = GetTopoFace(firstFace); f != nullptr; f = GetTopoFace(f->next))
    if ((f->flags & kTopoFacePatch) != 0)
      for (int32_t i = 0; i < std::min(pointsPerFace, 16); ++i) VectXform(3, f->Room() + 3 * i, matrix, f->Room() + 3 * i);
  UnlockTopology();
}

int32_t MeshTopology::LoopHasVertex(int32_t face, int32_t vertex) {
  TopoFace* f = GetTopoFace(face);
  if (f == nullptr) return 0;
  TopoEdge* e = GetTopoEdge(f->firstEdge);
  HalfEdge* h = e == nullptr ? nullptr : e->first.face == face ? &e->first : &e->second;
  const int32_t limit = EdgeCountUsed() + 1;
  for (int32_t step = 0; h != nullptr && step < limit; ++step) {
    if (EndVertex(h) == vertex) return 1;
    h = NextHalfEdge(h);
    if (h != nullptr && h->edge == f->firstEdge) break;
  }
  return 0;
}

void MeshTopology::ComputeFacePlane(int32_t face) {
  TopoFace* f = GetTopoFace(face);
  if (f == nullptr || pointsPerFace * 3 < 10) return;
  double* room = f->Room();
  FaceBounds(f, room);
  TopoEdge* e = GetTopoEdge(f->firstEdge);
  HalfEdge* h = e == nullptr ? nullptr : e->first.face == face ? &e->first : &e->second;
  HalfEdge* n = NextHalfEdge(h);
  const TopoVertex* v0 = h != nullptr ? GetTopoVertex(StartVertex(h)) : nullptr;
  const TopoVertex* v1 = h != nullptr ? GetTopoVertex(EndVertex(h)) : nullptr;
  const TopoVertex* v2 = n != nullptr ? GetTopoVertex(EndVertex(n)) : nullptr;
  if (v0 == nullptr || v1 == nullptr || v2 == nullptr) {
    f->flags |= kTopoFaceDegenerate;
    return;
  }
  double a[3], b[3], normal[3];
  VectSub(3, v0->position, v1->position, a);
  VectSub(3, v2->position, v1->position, b);
  VectCross(a, b, normal);
  const double length = VectMag(3, normal);
  if (FpRSign(length) == 0) {
    f->flags |= kTopoFaceDegenerate;
    return;
  }
  VectScale(3, normal, 1.0 / length, room + 6);
  room[9] = -VectDot(3, room + 6, v0->position);
}

// ---- Editing ----

TopoEdge* MeshTopology::SplitEdge(HalfEdge* h, double t) {
  if (h == nullptr || !(t >= 0.0 && t <= 1.0)) return nullptr;
  const int32_t oldEdge = h->edge;
  const bool first = IsFirst(h);
  const int32_t p = StartVertex(h), r = EndVertex(h);
  TopoVertex* s = NewTopoVertex(1);
  if (s == nullptr) return nullptr;
  const int32_t si = s->index;
  TopoEdge* e = NewTopoEdge();
  if (e == nullptr) return nullptr;
  const int32_t ei = e->index;
  // Records may have moved with the allocations: fetched again.
  s = GetTopoVertex(si);
  const TopoVertex* pv = GetTopoVertex(p);
  const TopoVertex* rv = GetTopoVertex(r);
  VectIntrp(3, pv->position, rv->position, t, s->position);
  VectIntrp(3, pv->normal, rv->normal, t, s->normal);
  s->u = pv->u + t * (rv->u - pv->u);
  s->v = pv->v + t * (rv->v - pv->v);
  TopoEdge* old = GetTopoEdge(oldEdge);
  e = GetTopoEdge(ei);
  HalfEdge* hh = first ? &old->first : &old->second;
  HalfEdge* twin = first ? &old->second : &old->first;
  // e runs s -> r; its first half follows h in h's face, its second precedes h's twin.
  e->a = si;
  e->b = r;
  HalfEdge* after = NextHalfEdge(hh);
  HalfEdge* beforeTwin = PrevHalfEdge(twin);
  e->first.face = hh->face;
  e->first.previous = oldEdge;
  e->first.next = hh->next;
  if (after != nullptr) after->previous = ei;
  hh->next = ei;
  e->second.face = twin->face;
  e->second.next = oldEdge;
  e->second.previous = twin->previous;
  if (beforeTwin != nullptr) beforeTwin->next = ei;
  twin->previous = ei;
  // A face-less side closes on itself so walks stay finite.
  if (hh->face < 0 && after == nullptr) e->first.next = -1;
  if (first) {
    old->b = si;
  } else {
    old->a = si;
  }
  s->firstEdge = ei;
  if (TopoVertex* rr = GetTopoVertex(r)) rr->firstEdge = ei;
  if (old->cutList >= 0) SplitEdgeCuts(this, oldEdge, ei);
  return GetTopoEdge(ei);
}

namespace {

// Where one side of a face meets a split line: strictly inside a half-edge (split
// there) or at a vertex already on the line.
struct TopoSideCrossing {
  int32_t edge = -1;
  bool first = true;
  double fraction = 0.0;
  int32_t vertex = -1;
};

double TopoParam(const TopoVertex* v, bool alongU) { return alongU ? v->u : v->v; }

bool TopoFindSideCrossing(MeshTopology* t, HalfEdge* h, double value, bool alongU, TopoSideCrossing* out) {
  if (h == nullptr) return false;
  const TopoVertex* from = t->GetTopoVertex(t->StartVertex(h));
  const TopoVertex* to = t->GetTopoVertex(t->EndVertex(h));
  if (from == nullptr || to == nullptr) return false;
  const double ps = TopoParam(from, alongU), pe = TopoParam(to, alongU);
  *out = TopoSideCrossing{};
  out->edge = h->edge;
  out->first = (h->flags & kHalfEdgeFirst) != 0;
  double fraction = 1.0;
  if (FpCmp(pe, value) != 0) {
    if (FpSign(pe - ps) == 0) return false;
    fraction = (value - ps) / (pe - ps);
    if (FpSign(fraction) < 0 || FpCmp(fraction, 1.0) > 0) return false;
  }
  if (FpSign(fraction) == 0) {
    out->vertex = from->index;
  } else if (FpCmp(fraction, 1.0) == 0) {
    // The line passes through the end vertex: it is used when the loop goes on.
    const HalfEdge* next = t->NextHalfEdge(h);
    if (next == nullptr || next->face != h->face) return false;
    out->vertex = to->index;
  } else {
    out->fraction = fraction;
  }
  return true;
}

int32_t TopoUseSideCrossing(MeshTopology* t, const TopoSideCrossing& c) {
  if (c.vertex >= 0) return c.vertex;
  TopoEdge* e = t->GetTopoEdge(c.edge);
  if (e == nullptr) return -1;
  TopoEdge* made = t->SplitEdge(c.first ? &e->first : &e->second, c.fraction);
  return made != nullptr ? made->a : -1;
}

}  // namespace

HalfEdge* MeshTopology::FindCrossingU(int32_t face, double u, int32_t side) {
  // From corner 3 the sides climb in u; from corner 1 they fall.
  return FindCrossing(face, u, true, side == 0, side == 0 ? 3 : 1);
}

HalfEdge* MeshTopology::FindCrossingV(int32_t face, double v, int32_t side) {
  // From corner 0 the sides climb in v; from corner 2 they fall.
  return FindCrossing(face, v, false, side != 0, side != 0 ? 0 : 2);
}

HalfEdge* MeshTopology::FindCrossing(int32_t face, double value, bool alongU, bool rising, int32_t corner) {
  const TopoFace* f = GetTopoFace(face);
  if (f == nullptr || corner < 0 || corner > 3) return nullptr;
  HalfEdge* start = FindFaceHalfEdge(f->corners[corner], face);
  const int32_t limit = EdgeCountUsed() + 1;
  HalfEdge* h = start;
  for (int32_t step = 0; h != nullptr && h->face == face && step < limit; ++step) {
    const TopoVertex* end = GetTopoVertex(EndVertex(h));
    if (end == nullptr) return nullptr;
    const int32_t c = FpCmp(TopoParam(end, alongU), value);
    if (rising ? c >= 0 : c <= 0) return h;
    h = NextHalfEdge(h);
    if (h == start) return nullptr;
  }
  return nullptr;
}

TopoFace* MeshTopology::SplitFaceU(int32_t face, double t, const double* halfA, const double* halfB, int32_t du,
                                   int32_t dv) {
  return SplitGridFace(face, t, true, halfA, halfB, du, dv);
}

TopoFace* MeshTopology::SplitFaceV(int32_t face, double t, const double* halfA, const double* halfB, int32_t du,
                                   int32_t dv) {
  return SplitGridFace(face, t, false, halfA, halfB, du, dv);
}

TopoFace* MeshTopology::SplitGridFace(int32_t face, double t, bool alongU, const double* halfA, const double* halfB,
                                      int32_t du, int32_t dv) {
  TopoFace* f = GetTopoFace(face);
  // At t = 0 or 1 the line is a side of the face: there is nothing to cut.
  if (f == nullptr || !(t > 0.0 && t < 1.0)) return nullptr;
  const bool patch = (f->flags & kTopoFacePatch) != 0;
  if (!patch && (f->flags & kTopoFaceGridQuad) == 0) return nullptr;
  const bool givenHalves = halfA != nullptr && halfB != nullptr;
  // A patch face's room holds exactly its net of (du + 1) x (dv + 1) points.
  PatchNet low, high;
  const int32_t netReals = (du + 1) * (dv + 1) * 3;
  if (patch && (du < 1 || dv < 1 || netReals != pointsPerFace * 3 || netReals > 64)) return nullptr;
  const int32_t c[4] = {f->corners[0], f->corners[1], f->corners[2], f->corners[3]};
  double p[4];
  for (int k = 0; k < 4; ++k) {
    const TopoVertex* v = GetTopoVertex(c[k]);
    if (v == nullptr) return nullptr;
    p[k] = TopoParam(v, alongU);
  }
  // The line's value, found from one pair of corners and checked against the other.
  const double w = alongU ? p[1] + (p[2] - p[1]) * (1.0 - t) : p[0] + (p[1] - p[0]) * t;
  const double check = alongU ? p[3] + t * (p[0] - p[3]) : p[2] + (p[3] - p[2]) * (1.0 - t);
  if (!std::isfinite(w) || FpSign(w) < 0 || FpCmp(w, 1.0) > 0 || FpCmp(w, check) != 0) return nullptr;
  TopoSideCrossing near, far;
  HalfEdge* nearSide = alongU ? FindCrossingU(face, w, 1) : FindCrossingV(face, w, 1);
  if (!TopoFindSideCrossing(this, nearSide, w, alongU, &near)) return nullptr;
  HalfEdge* farSide = alongU ? FindCrossingU(face, w, 0) : FindCrossingV(face, w, 0);
  if (!TopoFindSideCrossing(this, farSide, w, alongU, &far)) return nullptr;
  if (near.vertex < 0 && far.vertex < 0 && near.edge == far.edge) return nullptr;
  // The patch halves are settled before anything moves: the low half stays.
  if (patch) {
    for (PatchNet* half : {&low, &high}) {
      half->m = du;
      half->n = dv;
      half->k = 3;
    }
    if (givenHalves) {
      std::memcpy(low.p, halfA, sizeof(double) * static_cast<size_t>(netReals));
      std::memcpy(high.p, halfB, sizeof(double) * static_cast<size_t>(netReals));
    } else {
      PatchNet net = low;
      std::memcpy(net.p, f->Room(), sizeof(double) * static_cast<size_t>(netReals));
      if (alongU) {
        SplitPatchU(net, t, &low, &high);
      } else {
        SplitPatchV(net, t, &low, &high);
      }
    }
  }
  const int32_t nearVertex = TopoUseSideCrossing(this, near);
  if (nearVertex < 0) return nullptr;
  const int32_t farVertex = TopoUseSideCrossing(this, far);
  if (farVertex < 0 || farVertex == nearVertex) return nullptr;
  // u: near is on the side from corner 1, far on the side from corner 3; the old face
  // keeps the part from near round to far (corners 2 and 3). v: near is on the side
  // from corner 0, far from corner 2; the old face keeps far round to near (3 and 0).
  TopoFace* made = alongU ? SplitFaceByEdge(face, nearVertex, farVertex) : SplitFaceByEdge(face, farVertex, nearVertex);
  if (made == nullptr) return nullptr;
  const int32_t madeIndex = made->index;
  TopoFace* old = GetTopoFace(face);
  const int32_t oldCorners[4] = {alongU ? farVertex : c[0], nearVertex, alongU ? c[2] : farVertex, c[3]};
  const int32_t newCorners[4] = {alongU ? c[0] : nearVertex, c[1], alongU ? nearVertex : c[2], farVertex};
  std::copy(oldCorners, oldCorners + 4, old->corners);
  std::copy(newCorners, newCorners + 4, made->corners);
  made->flags = patch ? kTopoFacePatch : kTopoFaceGridQuad;
  // The split vertices sit exactly on the line, not where the edge split rounded them.
  for (const int32_t s : {nearVertex, farVertex}) (alongU ? GetTopoVertex(s)->u : GetTopoVertex(s)->v) = w;
  if (patch) {
    std::memcpy(old->Room(), low.p, sizeof(double) * static_cast<size_t>(netReals));
    std::memcpy(made->Room(), high.p, sizeof(double) * static_cast<size_t>(netReals));
    // The split vertices sit on the ends of the curve between the halves.
    const double* nearPoint = alongU ? low.At(du, dv) : high.At(du, 0);
    const double* farPoint = alongU ? low.At(du, 0) : high.At(0, 0);
    VectCopy(3, nearPoint, GetTopoVertex(nearVertex)->position);
    VectCopy(3, farPoint, GetTopoVertex(farVertex)->position);
  }
  return GetTopoFace(madeIndex);
}

void SplitEdgeCuts(MeshTopology* topology, int32_t oldEdge, int32_t newEdge) {
  TopoEdge* old = topology != nullptr ? topology->GetTopoEdge(oldEdge) : nullptr;
  if (old == nullptr || topology->GetTopoEdge(newEdge) == nullptr) return;
  std::vector<int32_t> points;
  for (CutParam* n = GetCutParam(old->cutList); n != nullptr && points.size() < (1u << 24); n = GetCutParam(n->next))
    points.push_back(n->item);
  old->cutList = -1;
  // The nodes left behind go with the pools.
  for (const int32_t pi : points) {
    bool placed = false;
    for (const int32_t edge : {oldEdge, newEdge}) {
      const TopoEdge* e = topology->GetTopoEdge(edge);
      const TopoVertex* a = topology->GetTopoVertex(e->a);
      const TopoVertex* b = topology->GetTopoVertex(e->b);
      const CutPoint* cp = GetCutPoint(pi);
      if (a == nullptr || b == nullptr || cp == nullptr) continue;
      double along[3], to[3];
      VectSub(3, b->position, a->position, along);
      VectSub(3, cp->position, a->position, to);
      const double length = VectMag(3, along);
      if (FpRSign(length) == 0 || FpSign(VectDot(3, to, along)) < 0) continue;
      double t = VectMag(3, to) / length;
      if (FpCmp(t, 1.0) > 0) continue;
      const int32_t vertexA = e->a, vertexB = e->b;
      const int8_t atStart = FpSign(t), atEnd = FpCmp(t, 1.0);
      if (atStart == 0) t = 0.0;
      if (atEnd == 0) t = 1.0;
      if (AttachCutToEdge(topology, pi, edge, t) < 0) return;
      placed = true;
      // The side that named the old edge follows the point to its new place.
      CutPoint* p = GetCutPoint(pi);
      for (CutSide* side : {&p->sideA, &p->sideB}) {
        if (side->kind != 2 || (side->reference != oldEdge && side->reference != newEdge)) continue;
        if (atStart == 0 || atEnd == 0) {
          side->kind = 3;
          side->reference = atStart == 0 ? vertexA : vertexB;
        } else {
          side->reference = edge;
        }
        break;
      }
    }
    if (!placed) return;
  }
}

TopoFace* MeshTopology::SplitFaceByEdge(int32_t face, int32_t a, int32_t b) {
  if (a == b) return nullptr;
  HalfEdge* fromA = FindFaceHalfEdge(a, face);
  HalfEdge* fromB = FindFaceHalfEdge(b, face);
  if (fromA == nullptr || fromB == nullptr) return nullptr;
  HalfEdge* intoA = PrevHalfEdge(fromA);
  HalfEdge* intoB = PrevHalfEdge(fromB);
  if (intoA == nullptr || intoB == nullptr) return nullptr;
  const int32_t eFromA = fromA->edge, eFromB = fromB->edge, eIntoA = intoA->edge, eIntoB = intoB->edge;
  const bool fFromA = IsFirst(fromA), fFromB = IsFirst(fromB), fIntoA = IsFirst(intoA), fIntoB = IsFirst(intoB);
  TopoEdge* e = NewTopoEdge();
  if (e == nullptr) return nullptr;
  const int32_t ei = e->index;
  TopoFace* nf = NewTopoFace(1);
  if (nf == nullptr) return nullptr;
  const int32_t fi = nf->index;
  auto half = [&](int32_t edge, bool firstHalf) { return Half(GetTopoEdge(edge), firstHalf ? 0 : 1); };
  e = GetTopoEdge(ei);
  // First half b -> a stays in the old face, between the half into b and the one from a.
  e->a = b;
  e->b = a;
  e->first.face = face;
  e->first.previous = eIntoB;
  e->first.next = eFromA;
  half(eIntoB, fIntoB)->next = ei;
  half(eFromA, fFromA)->previous = ei;
  // Second half a -> b closes the new face: from b round to a, then back to b.
  e->second.face = fi;
  e->second.previous = eIntoA;
  e->second.next = eFromB;
  half(eIntoA, fIntoA)->next = ei;
  half(eFromB, fFromB)->previous = ei;
  // The new face's loop: every half from b up to the half into a.
  const int32_t limit = EdgeCountUsed() + 1;
  HalfEdge* h = half(eFromB, fFromB);
  for (int32_t step = 0; h != nullptr && step < limit && h->edge != ei; ++step) {
    h->face = fi;
    h = NextHalfEdge(h);
  }
  TopoFace* old = GetTopoFace(face);
  nf = GetTopoFace(fi);
  nf->flags = old->flags & ~(kTopoFaceGridQuad | kTopoFacePatch);
  old->firstEdge = ei;
  nf->firstEdge = ei;
  return nf;
}

void MeshTopology::TriangulateGridFace(int32_t face) {
  TopoFace* f = GetTopoFace(face);
  if (f == nullptr) return;
  const int32_t c[4] = {f->corners[0], f->corners[1], f->corners[2], f->corners[3]};
  // The loop from corner 3: corner 3, (side), corner 0, (side), corner 1, (side),
  // corner 2, (side).
  std::vector<int32_t> loop;
  HalfEdge* h = FindFaceHalfEdge(c[3], face);
  const int32_t limit = EdgeCountUsed() + 1;
  for (int32_t step = 0; h != nullptr && step < limit; ++step) {
    loop.push_back(StartVertex(h));
    h = NextHalfEdge(h);
    if (h != nullptr && StartVertex(h) == c[3]) break;
  }
  int32_t at[4] = {-1, -1, -1, -1};
  for (size_t i = 0; i < loop.size(); ++i)
    for (int k = 0; k < 4; ++k)
      if (loop[i] == c[k] && at[k] < 0) at[k] = static_cast<int32_t>(i);
  // Corners out of their order: not a grid face this can cut.
  if (at[3] != 0 || !(at[0] > at[3] && at[1] > at[0] && at[2] > at[1])) return;
  auto run = [&](int32_t from, int32_t to) {
    return std::vector<int32_t>(loop.begin() + from, loop.begin() + to);
  };
  const std::vector<int32_t> side01 = run(at[0] + 1, at[1]), fan1 = run(at[1] + 1, at[2] + 1);
  const std::vector<int32_t> side23 = run(at[2] + 1, static_cast<int32_t>(loop.size())), fan3 = run(1, at[0]);
  auto mark = [&](int32_t index) {
    if (TopoFace* piece = GetTopoFace(index)) piece->flags |= kTopoFacePolygon;
  };
  // Fans from `from` to each target in turn, each cut taking the rest of the piece
  // into the face it makes; answers the last piece, and the first piece cut off
  // and the first target reached (-1 when nothing was cut).
  auto fanOut = [&](int32_t piece, int32_t from, const std::vector<int32_t>& targets, int32_t* firstPiece,
                    int32_t* firstTarget) {
    if (firstPiece != nullptr) *firstPiece = -1;
    if (firstTarget != nullptr) *firstTarget = -1;
    for (int32_t target : targets) {
      TopoFace* rest = SplitFaceByEdge(piece, from, target);
      if (rest == nullptr) break;
      mark(piece);
      mark(rest->index);
      if (firstPiece != nullptr && *firstPiece < 0) {
        *firstPiece = piece;
        *firstTarget = target;
      }
      piece = rest->index;
    }
    return piece;
  };
  int32_t firstPiece = -1, firstTarget = -1;
  const int32_t rest = fanOut(face, c[0], fan1, &firstPiece, &firstTarget);
  if (firstPiece >= 0) fanOut(firstPiece, firstTarget, side01, nullptr, nullptr);
  int32_t thirdPiece = -1, thirdTarget = -1;
  const int32_t last = fanOut(rest, c[2], fan3, &thirdPiece, &thirdTarget);
  if (thirdPiece >= 0) {
    fanOut(thirdPiece, thirdTarget, side23, nullptr, nullptr);
  } else {
    fanOut(last, c[0], side23, nullptr, nullptr);
  }
  mark(face);
}

void MeshTopology::DrawTopology() {
  LockTopology();
  for (TopoVertex* v = GetTopoVertex(firstVertex); v != nullptr; v = GetTopoVertex(v->next))
    Rdr(&RenderServices::drawPoint, static_cast<const double*>(v->position));
  const int32_t limit = EdgeCountUsed() + 1;
  for (TopoFace* f = GetTopoFace(firstFace); f != nullptr; f = GetTopoFace(f->next)) {
    TopoEdge* e = GetTopoEdge(f->firstEdge);
    HalfEdge* h = e == nullptr ? nullptr : e->first.face == f->index ? &e->first : &e->second;
    if (h == nullptr) continue;
    Rdr(&RenderServices::moveTo3D, static_cast<const double*>(GetTopoVertex(StartVertex(h))->position));
    for (int32_t step = 0; h != nullptr && step < limit; ++step) {
      if (const TopoVertex* v = GetTopoVertex(EndVertex(h))) Rdr(&RenderServices::lineTo3D, static_cast<const double*>(v->position));
      h = NextHalfEdge(h);
      if (h != nullptr && h->edge == f->firstEdge) break;
    }
  }
  UnlockTopology();
}

// ---- Builders ----

namespace {

// The records of a pool addressed through its chunk bases, taken again whenever the
// pool has grown: a build reaches its records millions of times, and a handle look-up
// each time was most of its cost. Valid while the pool is locked (chunks stay put).
class RecordView {
 public:
  explicit RecordView(RecordPool* p) : pool(p), perChunk(p->recordsPerChunk), size(p->recordSize) { Refresh(); }
  void Refresh() {
    if (pool->chunkCount == static_cast<int32_t>(bases.size())) return;
    for (auto k = static_cast<int32_t>(bases.size()); k < pool->chunkCount; ++k)
      bases.push_back(static_cast<uint8_t*>(PoolRecordPtr(pool, k * perChunk)));
  }
  template <typename T>
  T* At(int32_t i) const {
    return reinterpret_cast<T*>(bases[static_cast<size_t>(i / perChunk)] + static_cast<size_t>(i % perChunk) * size);
  }

 private:
  RecordPool* pool;
  int32_t perChunk, size;
  std::vector<uint8_t*> bases;
};

// One corner of a built triangle: the half-edge that starts at the corner.
struct Corner {
  int32_t vertex;
  int32_t edge;
  uint8_t firstHalf;
};

class MeshBuild {
 public:
  MeshBuild(MeshTopology* t, int32_t vertices)
      : topo(t),
        edges(t->edgePool),
        vertexRecords(t->vertexPool),
        faceRecords(t->facePool),
        adjacencyHead(static_cast<size_t>(vertices), -1),
        cornerCount(static_cast<size_t>(vertices), 0) {}

  TopoEdge* Edge(int32_t i) const { return edges.At<TopoEdge>(i); }
  HalfEdge* HalfOf(int32_t edge, bool first) const {
    TopoEdge* e = Edge(edge);
    return first ? &e->first : &e->second;
  }
  HalfEdge* TwinOf(const HalfEdge* h) const { return HalfOf(h->edge, !IsFirst(h)); }
  // As NextHalfEdge and PrevHalfEdge: the half of the linked edge that links back.
  HalfEdge* NextOf(const HalfEdge* h) const {
    if (h->next < 0) return nullptr;
    TopoEdge* e = Edge(h->next);
    HalfEdge* pick = nullptr;
    for (HalfEdge* c : {&e->first, &e->second})
      if (c->previous == h->edge && (pick == nullptr || c->face == h->face)) pick = c;
    return pick;
  }
  HalfEdge* PrevOf(const HalfEdge* h) const {
    if (h->previous < 0) return nullptr;
    TopoEdge* e = Edge(h->previous);
    HalfEdge* pick = nullptr;
    for (HalfEdge* c : {&e->first, &e->second})
      if (c->next == h->edge && (pick == nullptr || c->face == h->face)) pick = c;
    return pick;
  }

  // The edge that may take the side p -> c: an edge c -> p whose second half (p -> c)
  // is free. -1 when there is none; -2 when every edge between them is full. The
  // edges between two vertices are listed at the lower of the two, linked through
  // their cut-list fields until the build ends; the edges at a vertex are few, and a
  // walk of its list beats any hashing.
  int32_t FindSide(int32_t p, int32_t c) const {
    const int32_t low = std::min(p, c), high = std::max(p, c);
    bool full = false;
    for (int32_t edge = adjacencyHead[static_cast<size_t>(low)]; edge >= 0;) {
      const TopoEdge* e = Edge(edge);
      if (e->a == high || e->b == high) {
        if (e->a == c && e->second.face < 0) return edge;
        // An edge run the same way by its face stays a border of its own; the side
        // takes a new edge. Only an edge with a face on each side is full.
        if (e->first.face >= 0 && e->second.face >= 0) full = true;
      }
      edge = e->cutList;
    }
    return full ? -2 : -1;
  }

  void Note(TopoEdge* e) {
    const auto low = static_cast<size_t>(std::min(e->a, e->b));
    e->cutList = adjacencyHead[low];
    adjacencyHead[low] = e->index;
  }

  // The cut lists lent to the vertex lists go back to empty.
  void ClearNotes() {
    edges.Refresh();
    for (int32_t& head : adjacencyHead)
      for (int32_t edge = head; edge >= 0;) {
        TopoEdge* e = Edge(edge);
        edge = e->cutList;
        e->cutList = -1;
      }
  }

  // Adds the triangle (topology vertices, with their positions); false when memory
  // ran out.
  bool AddTriangle(const int32_t* v, const double* const* position) {
    const int32_t p[3] = {v[2], v[0], v[1]}, c[3] = {v[0], v[1], v[2]};
    int32_t found[3];
    for (int s = 0; s < 3; ++s) {
      found[s] = FindSide(p[s], c[s]);
      // A side whose edge already joins two faces (a third face on it): the triangle
      // is left out.
      if (found[s] == -2) {
        ++topo->refusedFaces;
        return true;
      }
    }
    TopoFace* f = topo->NewTopoFace(1);
    if (f == nullptr) return false;
    const int32_t fi = f->index;
    f->flags = kTopoFacePolygon;
    int32_t loop[3];
    bool firstHalf[3];
    for (int s = 0; s < 3; ++s) {
      if (found[s] >= 0) {
        loop[s] = found[s];
        firstHalf[s] = false;
        continue;
      }
      TopoEdge* e = topo->NewTopoEdge();
      if (e == nullptr) return false;
      e->a = p[s];
      e->b = c[s];
      loop[s] = e->index;
      firstHalf[s] = true;
      Note(e);
    }
    edges.Refresh();
    faceRecords.Refresh();
    for (int s = 0; s < 3; ++s) {
      HalfEdge* h = HalfOf(loop[s], firstHalf[s]);
      h->face = fi;
      h->next = loop[(s + 1) % 3];
      h->previous = loop[(s + 2) % 3];
      ++cornerCount[static_cast<size_t>(p[s])];
      vertexRecords.At<TopoVertex>(p[s])->firstEdge = loop[s];
    }
    f = faceRecords.At<TopoFace>(fi);
    f->firstEdge = loop[0];
    // The plane from the loop's first half (c2 -> c0) and the next end (c1), as
    // ComputeFacePlane makes it, without walking the loop again.
    double* room = f->Room();
    const double* q0 = position[2];
    const double* q1 = position[0];
    const double* q2 = position[1];
    for (int k = 0; k < 3; ++k) {
      room[k] = std::min({q0[k], q1[k], q2[k]});
      room[k + 3] = std::max({q0[k], q1[k], q2[k]});
    }
    double a[3], b[3], normal[3];
    VectSub(3, q0, q1, a);
    VectSub(3, q2, q1, b);
    VectCross(a, b, normal);
    const double length = VectMag(3, normal);
    if (FpRSign(length) == 0) {
      f->flags |= kTopoFaceDegenerate;
    } else {
      VectScale(3, normal, 1.0 / length, room + 6);
      room[9] = -VectDot(3, room + 6, q0);
    }
    return true;
  }

  // The corners of the fan reached from the corner by turning round its vertex,
  // both ways; the count of them.
  int32_t FanSize(const Corner& start) const {
    int32_t count = 1;
    for (int dir = 0; dir < 2; ++dir) {
      const HalfEdge* h = HalfOf(start.edge, start.firstHalf != 0);
      for (int32_t guard = 0; guard < 1 << 20; ++guard) {
        const HalfEdge* next = nullptr;
        if (dir == 0) {
          // Across this half to the face on its other side, then that face's half
          // that leaves the vertex.
          const HalfEdge* twin = TwinOf(h);
          if (twin->face < 0) break;
          next = NextOf(twin);
        } else {
          const HalfEdge* into = PrevOf(h);
          if (into == nullptr) break;
          next = TwinOf(into);
          if (next->face < 0) break;
        }
        if (next == nullptr) break;
        if (next->edge == start.edge && next->flags == (start.firstHalf != 0 ? kHalfEdgeFirst : 0)) return count;
        ++count;
        h = next;
      }
    }
    return count;
  }

  // A vertex where separate fans of faces meet becomes one vertex per fan. One turn
  // round each vertex from the corner its first edge starts finds the common case
  // (every corner in one fan); only vertices it leaves short gather their corners.
  bool SplitFans(int32_t vertexCount) {
    std::vector<uint8_t> split(static_cast<size_t>(vertexCount), 0);
    bool any = false;
    for (int32_t vtx = 0; vtx < vertexCount; ++vtx) {
      const int32_t corners = cornerCount[static_cast<size_t>(vtx)];
      if (corners < 2) continue;
      const int32_t edge = vertexRecords.At<TopoVertex>(vtx)->firstEdge;
      if (FanSize(Corner{vtx, edge, static_cast<uint8_t>(Edge(edge)->a == vtx ? 1 : 0)}) == corners) continue;
      split[static_cast<size_t>(vtx)] = 1;
      any = true;
    }
    if (!any) return true;
    // The corners of those vertices, read from the faces' loops in the order the
    // faces were made (the face list holds the newest first).
    std::vector<int32_t> made;
    for (int32_t fi = topo->firstFace; fi >= 0; fi = faceRecords.At<TopoFace>(fi)->next) made.push_back(fi);
    std::vector<Corner> corners;
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
      const int32_t fi = *it;
      const TopoEdge* e = Edge(faceRecords.At<TopoFace>(fi)->firstEdge);
      const HalfEdge* h = e->first.face == fi ? &e->first : &e->second;
      for (int k = 0; k < 3 && h != nullptr; ++k, h = NextOf(h)) {
        const TopoEdge* he = Edge(h->edge);
        const int32_t from = IsFirst(h) ? he->a : he->b;
        if (split[static_cast<size_t>(from)] != 0)
          corners.push_back(Corner{from, h->edge, static_cast<uint8_t>(IsFirst(h) ? 1 : 0)});
      }
    }
    std::stable_sort(corners.begin(), corners.end(), [](const Corner& a, const Corner& b) { return a.vertex < b.vertex; });
    std::vector<int32_t> group;
    for (size_t from = 0; from < corners.size();) {
      size_t to = from;
      while (to < corners.size() && corners[to].vertex == corners[from].vertex) ++to;
      if (!SplitVertex(corners, from, to, group)) return false;
      from = to;
    }
    return true;
  }

  // Groups the corners [from, to) of one vertex into fans by joining each to the
  // corner across its leaving half; the first fan keeps the vertex, each other fan
  // gets a copy at its place.
  bool SplitVertex(const std::vector<Corner>& corners, size_t from, size_t to, std::vector<int32_t>& group) {
    const int32_t vtx = corners[from].vertex;
    group.assign(to - from, -1);
    int32_t groups = 0;
    for (size_t k = from; k < to; ++k) {
      if (group[k - from] >= 0) continue;
      const int32_t id = groups++;
      std::vector<size_t> stack = {k};
      group[k - from] = id;
      while (!stack.empty()) {
        const Corner& a = corners[stack.back()];
        stack.pop_back();
        const HalfEdge* h = HalfOf(a.edge, a.firstHalf != 0);
        const HalfEdge* into = PrevOf(h);
        const int32_t faces[2] = {TwinOf(h)->face, into != nullptr ? TwinOf(into)->face : -1};
        for (size_t q = from; q < to; ++q) {
          if (group[q - from] >= 0) continue;
          const Corner& b = corners[q];
          const int32_t bf = HalfOf(b.edge, b.firstHalf != 0)->face;
          if (bf >= 0 && (bf == faces[0] || bf == faces[1])) {
            group[q - from] = id;
            stack.push_back(q);
          }
        }
      }
    }
    std::vector<int32_t> made(static_cast<size_t>(groups), vtx);
    for (int32_t g = 1; g < groups; ++g) {
      TopoVertex* fresh = topo->NewTopoVertex(1);
      if (fresh == nullptr) return false;
      const int32_t nv = fresh->index;
      VectCopy(3, topo->GetTopoVertex(vtx)->position, topo->GetTopoVertex(nv)->position);
      made[static_cast<size_t>(g)] = nv;
    }
    vertexRecords.Refresh();
    for (size_t k = from; k < to; ++k) {
      const int32_t g = group[k - from];
      const Corner& c = corners[k];
      HalfEdge* h = HalfOf(c.edge, c.firstHalf != 0);
      if (g > 0) {
        const int32_t nv = made[static_cast<size_t>(g)];
        topo->SetHalfEdgeVertex(h, 0, nv);
        if (HalfEdge* into = PrevOf(h)) topo->SetHalfEdgeVertex(into, 1, nv);
      }
      vertexRecords.At<TopoVertex>(made[static_cast<size_t>(g)])->firstEdge = c.edge;
    }
    return true;
  }

  MeshTopology* topo;
  RecordView edges, vertexRecords, faceRecords;
  std::vector<int32_t> adjacencyHead;
  std::vector<int32_t> cornerCount;
};

// Whether every face of the list has at most three corners already.
bool AllTriangles(const int32_t* faces, int32_t m) {
  int32_t corners = 0, first = -1, last = -1;
  for (int32_t i = 0; i < m && faces[i] != kFaceListEnd; ++i) {
    const int32_t e = faces[i];
    if (e >= 0) {
      if (corners == 0) first = e;
      last = e;
      if (++corners > 4) return false;
    } else if (e == kFaceStartVertex) {
      return false;
    } else if (e == kFaceEnd) {
      // Four entries are a triangle only when stored closed.
      if (corners == 4 && last != first) return false;
      corners = 0;
    }
  }
  return true;
}

}  // namespace

MeshTopology* BuildMeshTopology(MemHandle mesh) {
  if (mesh == 0 || !MemHandleValid(mesh)) return nullptr;
  // A list of triangles is read as it is; others are split in a copy first.
  MemHandle copy = 0;
  {
    void* r = MemHandleDref(mesh);
    if (!AllTriangles(GetMeshFaceList(r), MeshFaceListLength(r))) {
      copy = MemHandleClone(mesh);
      if (copy == 0) return nullptr;
      SplitMeshFaces(&copy, 0);
      if (ErrAnyPending()) {
        MemHandleRelease(copy);
        return nullptr;
      }
    }
  }
  const MemHandle source = copy != 0 ? copy : mesh;
  void* r = MemHandleLock(source);
  auto done = [&]() {
    MemHandleUnlock(source);
    if (copy != 0) MemHandleRelease(copy);
  };
  const int32_t n = MeshVertexCount(r), m = MeshFaceListLength(r);
  const int32_t* faces = GetMeshFaceList(r);
  const double* points = GetMeshPoints(r);
  auto* topo = CObject::New<MeshTopology>();
  // A polygon face keeps its box, unit normal and plane offset: ten reals.
  if (topo == nullptr || topo->InitTopology(n, m / 5, 4) == 0) {
    if (topo != nullptr) topo->Delete();
    done();
    return nullptr;
  }
  topo->LockTopology();
  std::vector<int32_t> map(static_cast<size_t>(n), -1);
  bool ok = true;
  int32_t maxIndex = 0;
  for (int32_t i = 0; i < n; ++i) {
    TopoVertex* v = topo->NewTopoVertex(1);
    if (v == nullptr) {
      ok = false;
      break;
    }
    if (points != nullptr) VectCopy(3, points + 3 * int64_t{i}, v->position);
    map[static_cast<size_t>(i)] = v->index;
    maxIndex = std::max(maxIndex, v->index + 1);
  }
  const double origin[3] = {0, 0, 0};
  auto positionOf = [&](int32_t i) { return points != nullptr ? points + 3 * int64_t{i} : origin; };
  MeshBuild build(topo, std::max(maxIndex, 1));
  int32_t face[5];
  int32_t size = 0;
  for (int32_t i = 0; ok && i < m && faces[i] != kFaceListEnd; ++i) {
    const int32_t e = faces[i];
    if (e >= 0) {
      if (e < n && size < 5) face[size++] = e;
      continue;
    }
    if (e != kFaceEnd) continue;
    if (size > 1 && face[size - 1] == face[0]) --size;
    if (size > 3) {
      ++topo->refusedFaces;
      break;  // a face the split left whole ends the build
    }
    bool repeated = size < 3;
    for (int32_t a = 0; a < size && !repeated; ++a)
      for (int32_t b = a + 1; b < size; ++b) repeated = repeated || face[a] == face[b];
    if (repeated) {
      if (size > 0) ++topo->refusedFaces;
    } else {
      const int32_t tri[3] = {map[static_cast<size_t>(face[0])], map[static_cast<size_t>(face[1])],
                              map[static_cast<size_t>(face[2])]};
      const double* at[3] = {positionOf(face[0]), positionOf(face[1]), positionOf(face[2])};
      ok = build.AddTriangle(tri, at);
    }
    size = 0;
  }
  build.ClearNotes();
  if (ok) build.SplitFans(std::max(maxIndex, 1));
  topo->UnlockTopology();
  done();
  return topo;
}

namespace {

// The quad topology of a rows x columns lattice of vertices, the plan both the
// vertex grid and the patch grid follow: a row of linked vertices with edges between
// them, then column edges up from the row before and one face a square. `place`
// (vertex, row, column) sets a vertex's place; `fill` (face, row, column) a face's
// flags and room. Null (the partial topology deleted) on any failure.
template <typename Place, typename Fill>
MeshTopology* BuildQuadTopology(int32_t rows, int32_t columns, int32_t pointsPerFace, Place&& place, Fill&& fill) {
  auto* topo = CObject::New<MeshTopology>();
  if (topo == nullptr) return nullptr;
  auto fail = [&]() -> MeshTopology* {
    topo->UnlockTopology();
    topo->Delete();
    return nullptr;
  };
  if (topo->InitTopology(rows * columns, (rows - 1) * (columns - 1), pointsPerFace) == 0) {
    topo->Delete();
    return nullptr;
  }
  topo->LockTopology();
  std::vector<int32_t> prevVertices, vertices(static_cast<size_t>(columns)), prevRowEdges, rowEdges;
  for (int32_t i = 0; i < rows; ++i) {
    rowEdges.assign(static_cast<size_t>(std::max(0, columns - 1)), -1);
    for (int32_t j = 0; j < columns; ++j) {
      TopoVertex* vx = topo->NewTopoVertex(1);
      if (vx == nullptr) return fail();
      place(vx, i, j);
      vertices[static_cast<size_t>(j)] = vx->index;
      if (j > 0) {
        TopoEdge* e = topo->NewTopoEdge();
        if (e == nullptr) return fail();
        e->a = vertices[static_cast<size_t>(j - 1)];
        e->b = vertices[static_cast<size_t>(j)];
        rowEdges[static_cast<size_t>(j - 1)] = e->index;
        if (j > 1) {
          e->first.previous = rowEdges[static_cast<size_t>(j - 2)];
          topo->GetTopoEdge(rowEdges[static_cast<size_t>(j - 2)])->first.next = e->index;
        }
        topo->GetTopoVertex(vertices[static_cast<size_t>(j)])->firstEdge = e->index;
        if (j == 1) topo->GetTopoVertex(vertices[0])->firstEdge = e->index;
      }
    }
    if (i > 0) {
      std::vector<int32_t> columnEdges(static_cast<size_t>(columns));
      for (int32_t j = 0; j < columns; ++j) {
        TopoEdge* e = topo->NewTopoEdge();
        if (e == nullptr) return fail();
        e->a = prevVertices[static_cast<size_t>(j)];
        e->b = vertices[static_cast<size_t>(j)];
        columnEdges[static_cast<size_t>(j)] = e->index;
      }
      for (int32_t j = 1; j < columns; ++j) {
        TopoFace* f = topo->NewTopoFace(1);
        if (f == nullptr) return fail();
        const int32_t fi = f->index;
        f->corners[0] = vertices[static_cast<size_t>(j - 1)];
        f->corners[1] = vertices[static_cast<size_t>(j)];
        f->corners[2] = prevVertices[static_cast<size_t>(j)];
        f->corners[3] = prevVertices[static_cast<size_t>(j - 1)];
        fill(f, i, j);
        // Loop: column j-1 up (first half), row i j-1 -> j (first), column j down
        // (second), row i-1 j -> j-1 (second).
        const int32_t loop[4] = {columnEdges[static_cast<size_t>(j - 1)], rowEdges[static_cast<size_t>(j - 1)],
                                 columnEdges[static_cast<size_t>(j)], prevRowEdges[static_cast<size_t>(j - 1)]};
        const bool firstHalf[4] = {true, true, false, false};
        for (int k = 0; k < 4; ++k) {
          HalfEdge* h = Half(topo->GetTopoEdge(loop[k]), firstHalf[k] ? 0 : 1);
          h->face = fi;
          h->next = loop[(k + 1) % 4];
          h->previous = loop[(k + 3) % 4];
        }
        topo->GetTopoFace(fi)->firstEdge = loop[0];
      }
    }
    prevVertices = vertices;
    prevRowEdges = rowEdges;
  }
  topo->UnlockTopology();
  return topo;
}

}  // namespace

MeshTopology* BuildGridTopology(void* grid, const uint16_t* rowParams, const uint16_t* columnParams) {
  if (grid == nullptr) return nullptr;
  const int32_t rows = RecordGet<int32_t>(grid, kMeshOffRows), columns = RecordGet<int32_t>(grid, kMeshOffColumns);
  if (rows <= 0 || columns <= 0) return nullptr;
  double *points = nullptr, *normals = nullptr;
  GetGridMeshArrays(grid, &points, &normals, nullptr, nullptr);
  if (points == nullptr) return nullptr;
  // Row parameters are sums of equal steps from 0 when none are given.
  double u = 0.0, v = 0.0;
  auto place = [&](TopoVertex* vx, int32_t i, int32_t j) {
    if (j == 0) {
      if (rowParams != nullptr) u = rowParams[i] / 32768.0;
      else if (i > 0) u += 1.0 / (rows - 1);
      v = 0.0;
    }
    if (columnParams != nullptr) v = columnParams[j] / 32768.0;
    else if (j > 0) v += 1.0 / (columns - 1);
    vx->u = u;
    vx->v = v;
    const int64_t at = int64_t{i} * columns + j;
    VectCopy(3, points + 3 * at, vx->position);
    if (normals != nullptr) VectCopy(3, normals + 3 * at, vx->normal);
    vx->flags = kTopoVertexHasNormal;
  };
  auto fill = [](TopoFace* f, int32_t, int32_t) { f->flags = kTopoFaceGridQuad; };
  return BuildQuadTopology(rows, columns, 10, place, fill);
}

MeshTopology* BuildPatchTopology(void* grid) {
  if (grid == nullptr) return nullptr;
  const int32_t du = RecordGet<int16_t>(grid, kPatchOffUStep), dv = RecordGet<int16_t>(grid, kPatchOffVStep);
  const int32_t nu = RecordGet<int16_t>(grid, kPatchOffRows), nv = RecordGet<int16_t>(grid, kPatchOffColumns);
  const int32_t values = RecordGet<int16_t>(grid, kPatchOffValues);
  const int32_t pu = PatchCountU(grid), pv = PatchCountV(grid);
  if (pu <= 0 || pv <= 0 || values < 3 || (du + 1) * (dv + 1) > 64) return nullptr;
  const auto* bytes = static_cast<const uint8_t*>(grid);
  auto point = [&](int32_t row, int32_t column) {
    return reinterpret_cast<const double*>(bytes + PatchPointOffset(grid, row, column));
  };
  double u = 0.0, v = 0.0;
  auto place = [&](TopoVertex* vx, int32_t i, int32_t j) {
    if (j == 0) {
      if (i > 0) u += 1.0 / pu;
      v = 0.0;
    } else {
      v += 1.0 / pv;
    }
    vx->u = u;
    vx->v = v;
    std::memcpy(vx->position, point(i * du, j * dv), sizeof vx->position);
  };
  // A patch face keeps its control points row by row, u first: point 0 at corner 3.
  auto fill = [&](TopoFace* f, int32_t i, int32_t j) {
    f->flags = kTopoFacePatch;
    double* room = f->Room();
    for (int32_t a = 0; a <= du; ++a)
      for (int32_t b = 0; b <= dv; ++b)
        std::memcpy(room + 3 * (a * (dv + 1) + b), point((i - 1) * du + a, (j - 1) * dv + b), 3 * sizeof(double));
  };
  if (int64_t{pu + 1} * (pv + 1) > nu * int64_t{nv}) return nullptr;
  return BuildQuadTopology(pu + 1, pv + 1, (du + 1) * (dv + 1), place, fill);
}
