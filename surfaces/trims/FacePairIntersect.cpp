/*
 * Two triangle meshes are cut against each other here, giving chains of points with (u, v) on both
 * surfaces. IntersectTopologies refines and triangulates the pair, has boxes and planes computed,
 * puts B's faces in a tree and calls IntersectSurfaceObjects. That sets up gPair and the cut
 * pools, runs FacePairCut on the face pairs the tree hands over and then traces the segments.
 * Crossings are kept in cut lists on edges and faces, so a point computed for one pair is found
 * again by its neighbour and the segments link up. The helpers need gPair and the pools to be set.
 */
#include "surfaces/trims/FacePairIntersect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "core/RecordPool.h"
#include "model/GeometryHelpers.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Numbers.h"
#include "surfaces/trims/CutRecords.h"
#include "surfaces/trims/FacePairRefine.h"
#include "surfaces/meshes/MeshTopology.h"
#include "surfaces/trims/SplitTree.h"
#include "surfaces/trims/TrimTrace.h"

namespace {

// The two meshes being cut: index 0 is side A, 1 is side B, and 1 - side names the other.
// IntersectSurfaceObjects sets both before a helper runs and clears them afterwards. The state is
// global, so two runs must not overlap.
MeshTopology* gPair[2] = {nullptr, nullptr};

constexpr int32_t kTreeDepth = 10;
constexpr int32_t kTreeBucket = 10;

// A side's kind says what its reference indexes: 1 a face the point lies inside, 2 an edge it lies
// on, 3 a vertex it coincides with. One crossing can be kind 2 on A and kind 1 on B.
CutSide& SideOf(CutPoint* p, int32_t side) { return side == 0 ? p->sideA : p->sideB; }

double Dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void Cross3(const double* a, const double* b, double* out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}
void Sub3(const double* a, const double* b, double* out) {
  for (int c = 0; c < 3; ++c) out[c] = a[c] - b[c];
}

// The face's first half-edge.
HalfEdge* FirstHalf(MeshTopology* t, int32_t face) {
  TopoFace* f = t->GetTopoFace(face);
  if (f == nullptr) return nullptr;
  TopoEdge* e = t->GetTopoEdge(f->firstEdge);
  if (e == nullptr) return nullptr;
  return e->first.face == face ? &e->first : e->second.face == face ? &e->second : nullptr;
}

// The half-edges of a face's loop, in order.
std::vector<HalfEdge*> Loop(MeshTopology* t, int32_t face) {
  std::vector<HalfEdge*> out;
  HalfEdge* h = FirstHalf(t, face);
  const int32_t limit = 64;
  while (h != nullptr && static_cast<int32_t>(out.size()) < limit) {
    out.push_back(h);
    h = t->NextHalfEdge(h);
    if (h == out.front()) break;
  }
  return out;
}

const double* Position(MeshTopology* t, int32_t vertex) {
  const TopoVertex* v = t->GetTopoVertex(vertex);
  return v != nullptr ? v->position : nullptr;
}

// ---- Registering points on edges and vertices ----

void RegisterCutOnEdge(int32_t point, int32_t edge, double t, int32_t side) {
  if (FpSign(t) < 0 || FpCmp(t, 1.0) > 0) return;
  AttachCutToEdge(gPair[side], point, edge, std::clamp(t, 0.0, 1.0));
}

// Outgoing half-edges of a vertex, forward around it and then, when a border was
// met, backward from its first edge.
std::vector<HalfEdge*> AroundVertex(MeshTopology* t, int32_t vertex) {
  std::vector<HalfEdge*> out;
  TopoVertex* v = t->GetTopoVertex(vertex);
  if (v == nullptr) return out;
  TopoEdge* e0 = t->GetTopoEdge(v->firstEdge);
  if (e0 == nullptr) return out;
  HalfEdge* start = e0->a == vertex ? &e0->first : &e0->second;
  const size_t limit = 256;
  bool border = false;
  for (HalfEdge* h = start; h != nullptr && out.size() < limit;) {
    out.push_back(h);
    HalfEdge* twin = t->Twin(h);
    if (twin == nullptr || twin->face < 0) {
      border = true;
      break;
    }
    // The twin runs into the vertex, so the half-edge after it leaves the vertex again, one face
    // further round. Back at start the fan is closed.
    h = t->NextHalfEdge(twin);
    if (h == start) break;
  }
  if (border) {
    for (HalfEdge* h = start; h != nullptr && out.size() < limit;) {
      // Backward, the half-edge before h enters the vertex and its twin leaves it. A half without
      // a face has no loop to step through, so it is listed but ends the walk.
      if (h->face < 0) break;
      HalfEdge* in = t->PrevHalfEdge(h);
      if (in == nullptr) break;
      h = t->Twin(in);
      if (h == nullptr || h == start) break;
      out.push_back(h);
    }
  }
  return out;
}

// Lists the point on the edges that meet at the vertex, not just on the one that was crossed. The
// searches below look at one edge's cut list, so without this a neighbouring face pair would make
// a second point here and the chain would break.
void RegisterCutAtVertex(int32_t point, int32_t vertex, int32_t side) {
  MeshTopology* t = gPair[side];
  std::set<int32_t> done;
  for (HalfEdge* h : AroundVertex(t, vertex)) {
    if (!done.insert(h->edge).second) continue;
    const TopoEdge* e = t->GetTopoEdge(h->edge);
    RegisterCutOnEdge(point, h->edge, e->a == vertex ? 0.0 : 1.0, side);
  }
}

// ---- Parameters ----

void EdgeCutParams(int32_t edge, int32_t side, const double* p, double* t, double* u, double* v) {
  MeshTopology* topo = gPair[side];
  const TopoEdge* e = topo->GetTopoEdge(edge);
  const TopoVertex* a = topo->GetTopoVertex(e->a);
  const TopoVertex* b = topo->GetTopoVertex(e->b);
  *t = EdgeParamOfPoint(a->position, b->position, p);
  *u = a->u + *t * (b->u - a->u);
  *v = a->v + *t * (b->v - a->v);
}

// Works in two linear steps. The line from corner s through p is carried on to the opposite side,
// meeting it at q; (u, v) is interpolated at q along that side, then at p between s and q. With
// corners (0,0), (1,0), (0,1), q halfway along the side has (0.5, 0.5), and p halfway to q gets
// (0.25, 0.25). Without a meeting point the parameters stay 0.
void FaceCutParams(int32_t face, int32_t side, const double* p, double* u, double* v) {
  MeshTopology* topo = gPair[side];
  *u = *v = 0.0;
  HalfEdge* h = FirstHalf(topo, face);
  HalfEdge* h1 = topo->NextHalfEdge(h);
  HalfEdge* h2 = topo->NextHalfEdge(h1);
  if (h == nullptr || h1 == nullptr || h2 == nullptr) return;
  const TopoVertex* s = topo->GetTopoVertex(topo->EndVertex(h));
  const TopoVertex* s1 = topo->GetTopoVertex(topo->EndVertex(h1));
  const TopoVertex* s2 = topo->GetTopoVertex(topo->EndVertex(h2));
  double d1[3], d2[3], q[3];
  Sub3(p, s->position, d1);
  Sub3(s2->position, s1->position, d2);
  if (LineNearestLine(s->position, d1, s1->position, d2, q) == 0) return;
  const double t1 = EdgeParamOfPoint(s1->position, s2->position, q);
  const double qu = s1->u + t1 * (s2->u - s1->u), qv = s1->v + t1 * (s2->v - s1->v);
  const double t2 = EdgeParamOfPoint(s->position, q, p);
  *u = s->u + t2 * (qu - s->u);
  *v = s->v + t2 * (qv - s->v);
}

void PlaceOnEdge(int32_t point, int32_t edge, int32_t side, const double* x) {
  double t, u, v;
  EdgeCutParams(edge, side, x, &t, &u, &v);
  const TopoEdge* e = gPair[side]->GetTopoEdge(edge);
  CutSide& s = SideOf(GetCutPoint(point), side);
  s.u = u;
  s.v = v;
  // A cut at an end of the edge is stored as a vertex cut, so that the other faces round that
  // vertex recognise the same point.
  if (FpSign(t) == 0 || FpCmp(t, 1.0) == 0) {
    const int32_t vertex = FpSign(t) == 0 ? e->a : e->b;
    s.kind = 3;
    s.reference = vertex;
    RegisterCutAtVertex(point, vertex, side);
  } else {
    s.kind = 2;
    s.reference = edge;
    RegisterCutOnEdge(point, edge, t, side);
  }
}

// ---- Finding the crossings of a face pair ----

bool SideOnEdge(MeshTopology* t, const CutSide& s, int32_t edge) {
  if (s.kind == 2) return s.reference == edge;
  if (s.kind == 3) {
    const TopoEdge* e = t->GetTopoEdge(edge);
    return e != nullptr && (s.reference == e->a || s.reference == e->b);
  }
  return false;
}

// Looks for a point already made where this edge goes through the inside of the face. Two faces
// can share the edge, and the second finds what the first computed.
int32_t FindEdgeFaceCut(const HalfEdge* h, int32_t face, int32_t side) {
  const TopoEdge* e = gPair[side]->GetTopoEdge(h->edge);
  for (CutParam* n = GetCutParam(e->cutList); n != nullptr; n = GetCutParam(n->next)) {
    CutPoint* p = GetCutPoint(n->item);
    if (p == nullptr) continue;
    const CutSide& o = SideOf(p, 1 - side);
    if (o.kind == 1 && o.reference == face) return p->index;
  }
  return -1;
}

// The same search for a crossing on the border of the other face: the point must lie on this edge
// on its own side and on one of the face's edges on the other.
int32_t FindEdgeEdgeCut(const HalfEdge* h, int32_t face, int32_t side) {
  MeshTopology* mine = gPair[side];
  MeshTopology* other = gPair[1 - side];
  const TopoEdge* e = mine->GetTopoEdge(h->edge);
  for (HalfEdge* g : Loop(other, face))
    for (CutParam* n = GetCutParam(e->cutList); n != nullptr; n = GetCutParam(n->next)) {
      CutPoint* p = GetCutPoint(n->item);
      if (p == nullptr) continue;
      if (SideOnEdge(mine, SideOf(p, side), h->edge) && SideOnEdge(other, SideOf(p, 1 - side), g->edge))
        return p->index;
    }
  return -1;
}

// A's edge comes first and B's second, as the sides are fixed at 0 and 1; EdgeFaceCut orders its
// arguments to suit. The one point is registered on both meshes.
int32_t EdgeEdgeCut(int32_t edgeA, int32_t edgeB, const double* x) {
  CutPoint* p = NewCutPoint(x);
  if (p == nullptr) return -1;
  const int32_t index = p->index;
  PlaceOnEdge(index, edgeA, 0, x);
  PlaceOnEdge(index, edgeB, 1, x);
  return index;
}

// Cuts the edge with the face's plane, then tests the hit against the three sides. With n = (0, 0,
// 1), d = -2 and an edge from z = 1 to z = 5, denom is 4 and x = -(1 - 2) / 4 = 0.25, which is z =
// 2. A hit on a side becomes an edge and edge point, one inside an edge and face point. The result
// is the point's index, or -1.
int32_t EdgeFaceCut(const HalfEdge* h, int32_t face, int32_t side) {
  MeshTopology* mine = gPair[side];
  MeshTopology* other = gPair[1 - side];
  const double* p0 = Position(mine, mine->StartVertex(h));
  const double* p1 = Position(mine, mine->EndVertex(h));
  TopoFace* f = other->GetTopoFace(face);
  if (p0 == nullptr || p1 == nullptr || f == nullptr) return -1;
  // The room of a triangle holds its box in reals 0 to 5, the normal in 6 to 8 and the plane's
  // constant in 9.
  const double* n = f->Room() + 6;
  const double d = f->Room()[9];
  double dir[3];
  Sub3(p1, p0, dir);
  const double denom = Dot3(n, dir);
  if (denom == 0.0) return -1;
  const double x = -(Dot3(n, p0) + d) / denom;
  if (!std::isfinite(x) || FpSign(x) < 0 || FpCmp(x, 1.0) > 0) return -1;
  const double at[3] = {p0[0] + x * dir[0], p0[1] + x * dir[1], p0[2] + x * dir[2]};
  HalfEdge* g = FirstHalf(other, face);
  HalfEdge* g1 = other->NextHalfEdge(g);
  if (g == nullptr || g1 == nullptr) return -1;
  const double* c[4] = {Position(other, other->StartVertex(g)), Position(other, other->EndVertex(g)),
                        Position(other, other->EndVertex(g1)), nullptr};
  c[3] = c[0];
  if (c[0] == nullptr || c[1] == nullptr || c[2] == nullptr) return -1;
  int32_t onSide = -1;
  for (int32_t i = 0; i < 3; ++i) {
    double a[3], b[3], k[3];
    Sub3(at, c[i], a);
    Sub3(c[i + 1], c[i], b);
    Cross3(a, b, k);
    // A negative sign means outside this side, which relies on a normal from whose tip the loop
    // runs clockwise. For the loop (0,0), (0,1), (1,0) with n = (0, 0, 1) and the hit (0.2, 0.2),
    // the first product is 0.2, so the hit is inside that side.
    const int32_t s = FpRSign(Dot3(k, n));
    if (s < 0) return -1;
    // At a corner two sides give zero and the later one wins. Either would do, since PlaceOnEdge
    // turns a hit at an edge's end into a vertex point.
    if (s == 0) onSide = i;
  }
  if (onSide >= 0) {
    HalfEdge* sideEdge = g;
    for (int32_t i = 0; i < onSide && sideEdge != nullptr; ++i) sideEdge = other->NextHalfEdge(sideEdge);
    if (sideEdge == nullptr) return -1;
    return side == 0 ? EdgeEdgeCut(h->edge, sideEdge->edge, at) : EdgeEdgeCut(sideEdge->edge, h->edge, at);
  }
  CutPoint* p = NewCutPoint(at);
  if (p == nullptr) return -1;
  const int32_t index = p->index;
  PlaceOnEdge(index, h->edge, side, at);
  double u, v;
  FaceCutParams(face, 1 - side, at, &u, &v);
  CutSide& o = SideOf(GetCutPoint(index), 1 - side);
  o.kind = 1;
  o.reference = face;
  o.u = u;
  o.v = v;
  // Pushed on the face's cut list.
  CutParam* node = NewCutParam();
  if (node != nullptr) {
    node->item = index;
    TopoFace* ff = other->GetTopoFace(face);
    node->next = ff->cutList;
    if (CutParam* head = GetCutParam(ff->cutList)) head->previous = node->index;
    ff->cutList = node->index;
  }
  return index;
}

// ---- Segments ----

int32_t CommonEdgeOfCuts(const CutSide& p, const CutSide& q, MeshTopology* t) {
  if (p.kind == 2 && q.kind == 2) return p.reference == q.reference ? p.reference : -1;
  if ((p.kind == 2 && q.kind == 3) || (p.kind == 3 && q.kind == 2)) {
    const CutSide& onEdge = p.kind == 2 ? p : q;
    const CutSide& atVertex = p.kind == 3 ? p : q;
    const TopoEdge* e = t->GetTopoEdge(onEdge.reference);
    if (e != nullptr && e->a == atVertex.reference && e->b == atVertex.reference) return onEdge.reference;
    return -1;
  }
  if (p.kind == 3 && q.kind == 3) {
    for (HalfEdge* h : AroundVertex(t, q.reference))
      if (t->EndVertex(h) == p.reference) return h->edge;
  }
  return -1;
}

// Names a face of this mesh that holds both points; CrossingSegment needs its plane. A point
// inside a face settles it alone. Two edges share a face when it lies beside both, an edge and a
// vertex when a face beside the edge has the vertex in its loop.
int32_t CommonFaceOfCuts(const CutSide& p, const CutSide& q, MeshTopology* t) {
  if (p.kind == 1) return p.reference;
  if (q.kind == 1) return q.reference;
  if (p.kind == 2 && q.kind == 2) {
    const TopoEdge* a = t->GetTopoEdge(p.reference);
    const TopoEdge* b = t->GetTopoEdge(q.reference);
    if (a == nullptr || b == nullptr) return -1;
    for (int32_t f : {a->first.face, a->second.face})
      if (f >= 0 && (f == b->first.face || f == b->second.face)) return f;
    return -1;
  }
  if ((p.kind == 2 && q.kind == 3) || (p.kind == 3 && q.kind == 2)) {
    const CutSide& onEdge = p.kind == 2 ? p : q;
    const CutSide& atVertex = p.kind == 3 ? p : q;
    const TopoEdge* e = t->GetTopoEdge(onEdge.reference);
    if (e == nullptr) return -1;
    for (int32_t f : {e->first.face, e->second.face})
      if (f >= 0 && t->LoopHasVertex(f, atVertex.reference) != 0) return f;
  }
  return -1;
}

void NewSegment(int32_t p, int32_t q) {
  CutSegment* s = NewCutSegment();
  if (s == nullptr) return;
  s->pointA = p;
  s->pointB = q;
  const int32_t index = s->index;
  LinkCutSegment(GetCutPoint(p), GetCutSegment(index));
  LinkCutSegment(GetCutPoint(q), GetCutSegment(index));
}

// The face's plane value at a point.
double PlaneValue(MeshTopology* t, int32_t face, const double* x) {
  const TopoFace* f = t->GetTopoFace(face);
  return Dot3(f->Room() + 6, x) + f->Room()[9];
}

// A segment along a mesh edge counts only if that mesh passes through the other face there. The
// corners opposite the edge in its two faces are put into the other face's plane: values 0.3 and
// -0.1 make a segment, 0.3 and 0.1 do not. An edge with a single face has nothing to compare and
// is kept.
void CrossingSegment(int32_t p, int32_t q, int32_t along) {
  CutPoint* pp = GetCutPoint(p);
  CutPoint* qq = GetCutPoint(q);
  MeshTopology* s = gPair[along];
  MeshTopology* o = gPair[1 - along];
  const int32_t edge = CommonEdgeOfCuts(SideOf(pp, along), SideOf(qq, along), s);
  const int32_t face = CommonFaceOfCuts(SideOf(pp, 1 - along), SideOf(qq, 1 - along), o);
  if (edge < 0 || face < 0) return;
  TopoEdge* e = s->GetTopoEdge(edge);
  if (e->first.face >= 0 && e->second.face >= 0) {
    HalfEdge* n1 = s->NextHalfEdge(&e->first);
    HalfEdge* n2 = s->NextHalfEdge(&e->second);
    if (n1 != nullptr && n2 != nullptr) {
      const double* o1 = Position(s, s->EndVertex(n1));
      const double* o2 = Position(s, s->EndVertex(n2));
      if (o1 != nullptr && o2 != nullptr && FpRSign(PlaneValue(o, face, o1)) == FpRSign(PlaneValue(o, face, o2)))
        return;  // the surfaces only touch along the edge
    }
  }
  NewSegment(p, q);
}

const double* FaceNormal(MeshTopology* t, int32_t face) {
  const TopoFace* f = t->GetTopoFace(face);
  return f != nullptr ? f->Room() + 6 : nullptr;
}

// Here an edge of A and an edge of B run along the same segment. It counts only if B goes from one
// side of A's wedge to the other, so exactly one of B's two faces must pass the test. Border edges
// make no segment.
void EdgeEdgeSegment(int32_t p, int32_t q, int32_t edgeA, int32_t edgeB) {
  MeshTopology* ta = gPair[0];
  MeshTopology* tb = gPair[1];
  TopoEdge* ea = ta->GetTopoEdge(edgeA);
  TopoEdge* eb = tb->GetTopoEdge(edgeB);
  if (ea->first.face < 0 || ea->second.face < 0 || eb->first.face < 0 || eb->second.face < 0) return;
  const double* nA1 = FaceNormal(ta, ea->first.face);
  const double* nA2 = FaceNormal(ta, ea->second.face);
  double u[3], k[3];
  Sub3(Position(ta, ea->b), Position(ta, ea->a), u);
  Cross3(nA1, nA2, k);
  // The sign tells which way A's two faces bend at the edge, and it selects the test below. Zero
  // means they lie in one plane, and then no segment is made.
  const int32_t w = FpRSign(Dot3(k, u));
  if (w == 0) return;
  int32_t passing = 0;
  for (int32_t half = 0; half < 2; ++half) {
    const int32_t face = half == 0 ? eb->first.face : eb->second.face;
    const double* nB = FaceNormal(tb, face);
    double e[3];
    if (half == 0) {
      Sub3(Position(tb, eb->b), Position(tb, eb->a), e);
    } else {
      Sub3(Position(tb, eb->a), Position(tb, eb->b), e);
    }
    double c1[3], c2[3];
    Cross3(nB, nA1, c1);
    Cross3(nB, nA2, c2);
    const int32_t s1 = FpRSign(Dot3(c1, u)), s2 = FpRSign(Dot3(c2, u));
    const int32_t ue = FpSign(Dot3(u, e));
    bool pass;
    if (w < 0) {
      pass = (s1 > 0 && s2 > 0 && ue <= 0) || (s1 < 0 && s2 < 0 && ue > 0);
    } else {
      pass = (s1 > 0 && s2 > 0 && ue > 0) || (s1 < 0 && s2 < 0 && ue <= 0);
    }
    if (pass) ++passing;
  }
  if (passing == 1) NewSegment(p, q);
}

// Chooses the test by where the two points lie. If they share an edge on A or, failing that, on B,
// the segment runs along it and must pass a crossing test; otherwise it is stored straight away.
// Points already joined are left alone, since faces beside a shared edge can arrive here with the
// same two points.
void MakeCutSegment(int32_t p, int32_t q) {
  CutPoint* pp = GetCutPoint(p);
  CutPoint* qq = GetCutPoint(q);
  if (pp == nullptr || qq == nullptr || FindCutSegment(pp, qq) != nullptr) return;
  if (pp->sideA.kind != 1 && qq->sideA.kind != 1) {
    const int32_t eA = CommonEdgeOfCuts(pp->sideA, qq->sideA, gPair[0]);
    if (eA >= 0) {
      if (pp->sideB.kind == 1 || qq->sideB.kind == 1) {
        CrossingSegment(p, q, 0);
      } else {
        const int32_t eB = CommonEdgeOfCuts(pp->sideB, qq->sideB, gPair[1]);
        if (eB >= 0) {
          EdgeEdgeSegment(p, q, eA, eB);
        } else {
          CrossingSegment(p, q, 0);
        }
      }
      return;
    }
  }
  if (pp->sideB.kind != 1 && qq->sideB.kind != 1 && CommonEdgeOfCuts(pp->sideB, qq->sideB, gPair[1]) >= 0) {
    CrossingSegment(p, q, 1);
    return;
  }
  NewSegment(p, q);
}

struct PairVisit {
  int32_t faceA = -1;
};

bool UsableFace(const TopoFace* f) {
  return f != nullptr && (f->flags & kTopoFaceDegenerate) == 0 && (f->flags & kTopoFacePolygon) != 0;
}

// Cuts the sides of A's face with B's face, then the other way round. The first two different
// points make the segment and end the search, since two planes that are not parallel meet in one
// line. A single point, such as a corner that just touches, makes no segment.
void FacePairCut(int32_t faceB, void* user) {
  const int32_t faceA = static_cast<PairVisit*>(user)->faceA;
  const TopoFace* fa = gPair[0]->GetTopoFace(faceA);
  const TopoFace* fb = gPair[1]->GetTopoFace(faceB);
  if (!UsableFace(fa) || !UsableFace(fb)) return;
  const double* ba = fa->Room();
  const double* bb = fb->Room();
  for (int c = 0; c < 3; ++c)
    if (FpRCmp(ba[c], bb[c + 3]) > 0 || FpRCmp(bb[c], ba[c + 3]) > 0) return;
  // With unit normals the product is 1 or -1 for parallel planes. These have no single line of
  // crossing, so faces lying in one plane are not cut either.
  if (FpSign(std::fabs(Dot3(ba + 6, bb + 6)) - 1.0) == 0) return;
  int32_t first = -1;
  for (int32_t side = 0; side < 2; ++side) {
    const int32_t mine = side == 0 ? faceA : faceB;
    const int32_t other = side == 0 ? faceB : faceA;
    for (HalfEdge* h : Loop(gPair[side], mine)) {
      if (ErrAnyPending()) return;
      bool computed = false;
      int32_t p = FindEdgeFaceCut(h, other, side);
      if (p < 0) p = FindEdgeEdgeCut(h, other, side);
      if (p < 0) {
        p = EdgeFaceCut(h, other, side);
        computed = true;
      }
      // Two sides of a triangle report the same stored point when it lies at their common corner.
      // It is passed over so that the second point is really another one.
      if (p < 0 || (!computed && p == first)) continue;
      if (first < 0) {
        first = p;
      } else if (p != first) {
        MakeCutSegment(first, p);
        return;
      }
    }
  }
}

// ---- Tracing ----

// The first untraced segment of the point other than `from`, or -1.
int32_t NextSegment(int32_t point, int32_t from) {
  // Traced segments are skipped by their flag. The from argument matters in the unmarked walk
  // towards a start, where it keeps the walk from turning straight back.
  CutPoint* p = GetCutPoint(point);
  for (CutParam* n = GetCutParam(p->segmentList); n != nullptr; n = GetCutParam(n->next)) {
    CutSegment* s = GetCutSegment(n->item);
    if (s != nullptr && s->index != from && (s->flags & kCutSegmentTraced) == 0) return s->index;
  }
  return -1;
}

int32_t OtherEnd(int32_t segment, int32_t point) {
  const CutSegment* s = GetCutSegment(segment);
  return s->pointA == point ? s->pointB : s->pointA;
}

void Append(CutChain* chain, int32_t point) {
  CutPoint* p = GetCutPoint(point);
  chain->points.insert(chain->points.end(), p->position, p->position + 3);
  chain->uvA.push_back(p->sideA.u);
  chain->uvA.push_back(p->sideA.v);
  chain->uvB.push_back(p->sideB.u);
  chain->uvB.push_back(p->sideB.v);
}

// The start that is found has at least one untraced segment, so each round marks one or more and
// the loop over a point ends. A point where several lines meet is visited until none of its
// segments is left.
void TraceCutChains(std::vector<CutChain>* chains) {
  for (int32_t node = GetCutPools().pointList; node >= 0;) {
    CutParam* n = GetCutParam(node);
    if (n == nullptr) break;
    const int32_t g = n->item;
    node = n->next;
    while (NextSegment(g, -1) >= 0) {
      // The start: walk without marking to an open end, or back to g. Points passed
      // are remembered, so a walk caught in a cycle without g stops.
      int32_t start = g, from = -1;
      std::set<int32_t> passed{g};
      for (;;) {
        const int32_t s = NextSegment(start, from);
        if (s < 0) break;
        const int32_t next = OtherEnd(s, start);
        if (next == g || !passed.insert(next).second) {
          if (next == g) start = g;
          break;
        }
        from = s;
        start = next;
      }
      CutChain chain;
      Append(&chain, start);
      int32_t at = start, seg = NextSegment(start, -1);
      while (seg >= 0) {
        // Marked before moving on, so the segment cannot be taken twice. A line that closes ends
        // back at its start, whose point is then stored at both ends of the chain.
        GetCutSegment(seg)->flags |= kCutSegmentTraced;
        at = OtherEnd(seg, at);
        Append(&chain, at);
        seg = NextSegment(at, seg);
      }
      // Three reals make a point, so more than 3 asks for more than one point, and 6 reals are the
      // least a chain may have.
      chain.closed = at == start && chain.points.size() > 3;
      if (chain.points.size() >= 6) chains->push_back(std::move(chain));
    }
  }
}

// Edges of triangles whose ends coincide (at a pole of a patch): the first end takes
// the second's parameters, the edge is marked collapsed and its faces degenerate.
void MarkCollapsedEdges(MeshTopology* t) {
  for (int32_t f = t->firstFace; f >= 0;) {
    TopoFace* face = t->GetTopoFace(f);
    if (face == nullptr) break;
    if ((face->flags & kTopoFacePolygon) != 0)
      for (HalfEdge* h : Loop(t, f)) {
        TopoEdge* e = t->GetTopoEdge(h->edge);
        if ((e->flags & (kTopoEdgeCollapsed | kTopoEdgeChecked)) != 0) continue;
        TopoVertex* va = t->GetTopoVertex(e->a);
        const TopoVertex* vb = t->GetTopoVertex(e->b);
        if (va == nullptr || vb == nullptr) continue;
        double d[3];
        Sub3(va->position, vb->position, d);
        // The distance itself is compared: a squared length under the tolerance
        // would take short sides of fine faces for collapsed ones.
        if (FpRSign(std::sqrt(Dot3(d, d))) != 0) {
          e->flags |= kTopoEdgeChecked;
          continue;
        }
        va->u = vb->u;
        va->v = vb->v;
        e->flags |= kTopoEdgeCollapsed;
        for (int32_t g : {e->first.face, e->second.face})
          if (TopoFace* side = t->GetTopoFace(g)) side->flags |= kTopoFaceDegenerate;
      }
    f = t->GetTopoFace(f)->next;
  }
}

}  // namespace

// The longest axis gives the largest divisor. For a = (0, 0, 0), b = (1, 4, 2) and p = (0.25, 1,
// 0.5) the axis is y and t = 1 / 4. Equal ends leave nothing to divide by and give 0.
double EdgeParamOfPoint(const double* a, const double* b, const double* p) {
  int32_t axis = 0;
  double best = -1.0;
  for (int32_t c = 0; c < 3; ++c)
    if (std::fabs(b[c] - a[c]) >= best) {
      best = std::fabs(b[c] - a[c]);
      axis = c;
    }
  if (!(best > 0.0)) return 0.0;
  const double t = (p[axis] - a[axis]) / (b[axis] - a[axis]);
  return t < 0.0 || t > 1.0 ? 0.0 : t;
}

bool OnParamBorder(double u, double v) {
  return FpSign(u) == 0 || FpCmp(u, 1.0) == 0 || FpSign(v) == 0 || FpCmp(v, 1.0) == 0;
}

// In the coordinate where the points differ p must lie on the border, because a value there that
// is not 0 is taken as 1. With p = (0, 0.3) and q = (0.98, 0.3), q's u becomes 1; with equal u the
// same is done to v.
void SnapToOppositeBorder(const double* p, double* q) {
  if (FpRCmp(p[0], q[0]) != 0) {
    q[0] = FpSign(p[0]) != 0 ? 0.0 : 1.0;
  } else {
    q[1] = FpSign(p[1]) != 0 ? 0.0 : 1.0;
  }
}

// Pools, locks and gPair are set up in this order and released in reverse before the result is
// judged. An error raised while pairs are cut stops the loop and skips the tracing, so the
// caller's chains stay as they were.
int32_t IntersectSurfaceObjects(MeshTopology* a, MeshTopology* b, SplitTree* treeOverB, std::vector<CutChain>* chains) {
  if (a == nullptr || b == nullptr || treeOverB == nullptr || chains == nullptr) return 0;
  if (!CreateCutPools(100, 50, 50)) return 0;
  a->LockTopology();
  b->LockTopology();
  gPair[0] = a;
  gPair[1] = b;
  // Chains are appended, so a crossing shows as growth of the list, which may not have been empty.
  const size_t before = chains->size();
  std::vector<int32_t> facesA;
  for (int32_t f = a->firstFace; f >= 0;) {
    const TopoFace* face = a->GetTopoFace(f);
    if (face == nullptr) break;
    facesA.push_back(f);
    f = face->next;
  }
  for (int32_t f : facesA) {
    if (ErrAnyPending()) break;
    const TopoFace* face = a->GetTopoFace(f);
    if (face == nullptr || (face->flags & kTopoFacePolygon) == 0) continue;
    PairVisit visit{f};
    // The tree hands over B's faces near this one; the pair test prunes by box.
    treeOverB->SplitTreeQuery(face->Room(), &FacePairCut, &visit);
  }
  const bool failed = ErrAnyPending();
  if (!failed) TraceCutChains(chains);
  gPair[0] = gPair[1] = nullptr;
  b->UnlockTopology();
  a->UnlockTopology();
  DeleteCutPools();
  if (failed) return 0;
  if (chains->size() == before) {
    ErrQSet(kErrTools, kSevError, kCutMsgNoCrossing);
    ErrRecord r;
    if (ErrGet(kErrTools, &r) != 0) {
      r.code = kCutErrNoCrossing;
      ResetErrorHandler(kErrTools);
      ErrSet(kErrTools, &r);
    }
    return 0;
  }
  return 1;
}

int32_t IntersectTopologies(MeshTopology* a, MeshTopology* b, std::vector<CutChain>* chains,
                            const PatchRefineSettings* settings) {
  if (a == nullptr || b == nullptr || chains == nullptr) return 0;
  a->LockTopology();
  b->LockTopology();
  double boxA[6], boxB[6];
  a->TopologyBounds(boxA);
  b->TopologyBounds(boxB);
  auto unlock = [&]() {
    b->UnlockTopology();
    a->UnlockTopology();
  };
  for (int c = 0; c < 3; ++c)
    if (boxA[c] > boxB[c + 3] || boxB[c] > boxA[c + 3]) {
      ErrRecord r;
      r.severity = kSevError;
      r.code = r.subcode = kCutErrNoCrossing;
      ErrSet(kErrTools, &r);
      unlock();
      return 0;
    }
  // Patch faces near the other surface are halved until flat; flat patch faces and
  // grid quads are cut into triangles, and every triangle gets its box and plane.
  RefinePatchFaces(a, b, settings != nullptr ? *settings : PatchRefineSettings{});
  for (MeshTopology* t : {a, b}) {
    // The faces are listed before the cutting, which adds faces to the mesh while the loop runs.
    std::vector<int32_t> faces;
    for (int32_t f = t->firstFace; f >= 0;) {
      TopoFace* face = t->GetTopoFace(f);
      if (face == nullptr) break;
      faces.push_back(f);
      f = face->next;
    }
    for (const int32_t f : faces) {
      TopoFace* face = t->GetTopoFace(f);
      if ((face->flags & kTopoFacePolygon) != 0) continue;
      if ((face->flags & kTopoFacePatch) != 0) {
        // Far from the other surface: never refined, no part in the cut.
        if ((face->flags & (kTopoFaceFlatU | kTopoFaceFlatV)) != (kTopoFaceFlatU | kTopoFaceFlatV)) continue;
        t->TriangulateGridFace(f);
        // Its room holds a plane from now on, no longer a net.
        t->GetTopoFace(f)->flags &= ~kTopoFacePatch;
      } else if ((face->flags & kTopoFaceGridQuad) != 0) {
        const int32_t c0 = face->corners[0], c2 = face->corners[2];
        TopoFace* other = t->SplitFaceByEdge(f, c0, c2);
        if (other != nullptr) other->flags = kTopoFacePolygon | kTopoFaceFlatU | kTopoFaceFlatV;
        t->GetTopoFace(f)->flags = kTopoFacePolygon | kTopoFaceFlatU | kTopoFaceFlatV;
      }
    }
    // A second walk, since triangles made above are not in the list. The planes must be ready
    // before the tree is filled and the pair is cut, as both steps read the face's room.
    for (int32_t f = t->firstFace; f >= 0;) {
      TopoFace* face = t->GetTopoFace(f);
      if (face == nullptr) break;
      if ((face->flags & kTopoFacePolygon) != 0) t->ComputeFacePlane(f);
      f = t->GetTopoFace(f)->next;
    }
    MarkCollapsedEdges(t);
  }
  // B's faces in a split tree over both boxes, widened by half on each side.
  double box[6];
  for (int c = 0; c < 3; ++c) {
    const double lo = std::min(boxA[c], boxB[c]), hi = std::max(boxA[c + 3], boxB[c + 3]);
    // For lo = 0 and hi = 4 the tree's box runs from -2 to 6.
    const double half = (hi - lo) / 2;
    box[c] = lo - half;
    box[c + 3] = hi + half;
  }
  SplitTree* tree = NewSplitTree();
  int32_t result = 0;
  if (tree != nullptr) {
    tree->SplitTreeInit(3, box, kTreeDepth, kTreeBucket);
    for (int32_t f = b->firstFace; f >= 0 && !ErrAnyPending();) {
      TopoFace* face = b->GetTopoFace(f);
      if (face == nullptr) break;
      if ((face->flags & kTopoFacePolygon) != 0) tree->SplitTreeInsert(f, face->Room());
      f = face->next;
    }
    if (!ErrAnyPending()) result = IntersectSurfaceObjects(a, b, tree, chains);
    DeleteSplitTree(tree);
  }
  unlock();
  return result;
}
