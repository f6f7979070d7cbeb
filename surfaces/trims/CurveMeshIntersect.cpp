/*
 * Finds where a cubic curve crosses a mesh and picks the crossing nearest a hinted parameter.
 * StartHalving puts one piece per curve segment into a pool and a split tree; each mesh element
 * then fills the shared HalvingWork with its polygon and box and queries the tree. VisitPiece
 * either halves a large piece, in both pool and tree, or intersects a small one and appends hits.
 * Halved pieces remain for later elements, so the subdivision is shared by the whole mesh. Nearest
 * chooses among the collected hits, and EndHalving must run even when the start failed.
 */
#include "surfaces/trims/CurveMeshIntersect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/RecordPool.h"
#include "curves/BezierEval.h"
#include "curves/CurveSearch.h"
#include "curves/ObjectConversions.h"
#include "model/GeometryHelpers.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Numbers.h"
#include "surfaces/meshes/FaceList.h"
#include "surfaces/facets/ProfileNesting.h"
#include "surfaces/trims/SplitTree.h"
#include "surfaces/SurfaceRecords.h"

namespace {

constexpr int32_t kTreeDepth = 10;
constexpr int32_t kTreeBucket = 10;
constexpr int32_t kPiecesPerChunk = 20;

// State passed through the tree query to VisitPiece. The polygon, box, normal, offset and face
// flag are rewritten for the current mesh element, while the pool, tree and hits last for the
// whole search. The plane is normal · x + offset = 0.
struct HalvingWork {
  const CurveData* curve = nullptr;
  RecordPool* pieces = nullptr;
  SplitTree* tree = nullptr;
  std::vector<CurveHit> hits;
  double box[6] = {};
  // A grid cell: its closed polygon; a triangle: its corners (the first repeated).
  double polygon[15] = {};
  double normal[3] = {};
  double offset = 0.0;
  bool face = false;
};

CurvePiece* PieceAt(const HalvingWork& w, int32_t index) {
  return static_cast<CurvePiece*>(PoolRecordPtr(w.pieces, index));
}

void Box(const double* points, int32_t count, double* box) {
  for (int c = 0; c < 3; ++c) box[c] = box[c + 3] = points[c];
  for (int32_t i = 1; i < count; ++i)
    for (int c = 0; c < 3; ++c) {
      box[c] = std::min(box[c], points[3 * i + c]);
      box[c + 3] = std::max(box[c + 3], points[3 * i + c]);
    }
}

// Reports false for a vector of practically zero length and leaves it undivided, so callers can
// recognise a degenerate element.
bool Unit(double* n) {
  const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (FpRSign(len) == 0) return false;
  for (int c = 0; c < 3; ++c) n[c] /= len;
  return true;
}

void Cross(const double* a, const double* b, double* out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

// The operand order must match the normal, which IntersectCurveFaceMesh builds as (a - b) x (c -
// b). For corners (0,0,0), (1,0,0), (1,1,0) that normal is (0,0,-1); the point (0.8,0.2,0) gives
// (0,0,-0.2) on the first edge, a positive product, so it is inside. Points on an edge count as
// inside.
bool InsideTriangle(const HalvingWork& w, const double* x) {
  for (int e = 0; e < 3; ++e) {
    const double* u = w.polygon + 3 * e;
    const double* v = w.polygon + 3 * (e + 1);
    const double xu[3] = {x[0] - u[0], x[1] - u[1], x[2] - u[2]};
    const double vu[3] = {v[0] - u[0], v[1] - u[1], v[2] - u[2]};
    double c[3];
    Cross(xu, vu, c);
    if (FpRSign(c[0] * w.normal[0] + c[1] * w.normal[1] + c[2] * w.normal[2]) < 0) return false;
  }
  return true;
}

// The normal yields a matrix that takes the cell and the point into a frame where the test can be
// done in x and y alone. VisitPiece must have stored the cell's unit normal first.
bool InsideCell(const HalvingWork& w, const double* x) {
  double m[16];
  MatFromNormal(nullptr, w.normal, m);
  double mapped[15], mx[3];
  for (int i = 0; i < 5; ++i) TransformPoint3(w.polygon + 3 * i, m, mapped + 3 * i);
  TransformPoint3(x, m, mx);
  return PointInPolygonXY(mx, mapped, 5) != 0;
}

void VisitPiece(int32_t index, void* user) {
  auto& w = *static_cast<HalvingWork*>(user);
  CurvePiece* p = PieceAt(w, index);
  if (p == nullptr) return;
  // The boxes are compared again with a tolerance, so a piece that merely touches the element is
  // kept and one clearly apart on some axis is dropped.
  for (int c = 0; c < 3; ++c)
    if (FpRCmp(w.box[c], p->box[c + 3]) > 0 || FpRCmp(w.box[c + 3], p->box[c]) < 0) return;
  const double e = std::max({p->box[3] - p->box[0], p->box[4] - p->box[1], p->box[5] - p->box[2]});
  // The longest box side decides. A straight, evenly spaced piece 0.35 long in x is halved to
  // 0.175 and then to 0.0875, which is small enough to intersect.
  if (e > kPieceSize) {
    double box[6];
    std::memcpy(box, p->box, sizeof box);
    w.tree->SplitTreeRemove(index, box);
    int32_t li = -1, ri = -1;
    auto* l = static_cast<CurvePiece*>(PoolAllocPtr(w.pieces, &li));
    auto* r = static_cast<CurvePiece*>(PoolAllocPtr(w.pieces, &ri));
    // Allocating can move the pool's records, so pointers taken before the second allocation are
    // fetched again by index.
    p = PieceAt(w, index);
    l = PieceAt(w, li);
    if (l == nullptr || r == nullptr || p == nullptr) return;
    r = PieceAt(w, ri);
    SplitCubicStrided(p->controls, 3, 0.5, l->controls, r->controls);
    const double m = (p->t0 + p->t1) / 2;
    l->self = li;
    r->self = ri;
    l->t0 = p->t0;
    l->t1 = m;
    r->t0 = m;
    r->t1 = p->t1;
    PieceBoxFromControls(l);
    PieceBoxFromControls(r);
    w.tree->SplitTreeInsert(li, l->box);
    w.tree->SplitTreeInsert(ri, r->box);
    PoolFree(w.pieces, index);
    return;
  }
  double n[3] = {w.normal[0], w.normal[1], w.normal[2]};
  double offset = w.offset;
  // The four corners of a grid cell need not lie in one plane, so an averaged normal is computed
  // and the plane is laid through the first corner. Triangles come with their plane ready, and a
  // zero normal marks a degenerate one.
  if (!w.face) {
    PolygonNewellNormal(w.polygon, 5, n);
    if (!Unit(n)) return;
    offset = -(n[0] * w.polygon[0] + n[1] * w.polygon[1] + n[2] * w.polygon[2]);
  } else if (n[0] == 0.0 && n[1] == 0.0 && n[2] == 0.0) {
    return;
  }
  const double plane[4] = {n[0], n[1], n[2], offset};
  double roots[3];
  const int32_t count = SegmentPlaneCrossings(*w.curve, p->controls, plane, roots, 3);
  for (int32_t i = 0; i < count; ++i) {
    double x[3];
    EvalSegmentDerivs(*w.curve, p->controls, roots[i], x, nullptr, nullptr);
    std::copy(n, n + 3, w.normal);
    if (w.face ? InsideTriangle(w, x) : InsideCell(w, x)) {
      CurveHit hit;
      std::memcpy(hit.point, x, sizeof hit.point);
      // The root is local to the piece and is mapped to the whole curve: on a piece from 0.25 to
      // 0.375 a root of 0.5 gives 0.3125.
      hit.t = p->t0 + (p->t1 - p->t0) * roots[i];
      w.hits.push_back(hit);
    }
  }
}

// The pieces of the curve's segments in a new tree; false when memory ran out.
bool StartHalving(const CurveData& curve, HalvingWork* w) {
  w->curve = &curve;
  const int32_t s = curve.Segments();
  // A piece has room for exactly four points of three reals, so weighted curves and other degrees
  // or dimensions are refused before anything is copied.
  if (s < 1 || curve.Degree() != 3 || curve.Dimension() != 3 || curve.Rational() != 0) return false;
  w->pieces = CObject::New<RecordPool>();
  if (w->pieces == nullptr) return false;
  if (InitPoolChunked(w->pieces, sizeof(CurvePiece), 4 * s, kPiecesPerChunk) == 0 || ErrAnyPending()) return false;
  PoolLock(w->pieces);
  double lo[3], hi[3];
  CurveDataBounds(curve, lo, hi);
  const double bounds[6] = {lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]};
  w->tree = NewSplitTree();
  if (w->tree == nullptr) return false;
  w->tree->SplitTreeInit(3, bounds, kTreeDepth, kTreeBucket);
  if (ErrAnyPending()) return false;
  double t = 0.0;
  for (int32_t i = 0; i < s; ++i) {
    int32_t index = -1;
    auto* piece = static_cast<CurvePiece*>(PoolAllocPtr(w->pieces, &index));
    if (piece == nullptr || ErrAnyPending()) return false;
    piece->self = index;
    std::memcpy(piece->controls, curve.SegmentPoints(i), sizeof piece->controls);
    PieceBoxFromControls(piece);
    piece->t0 = t;
    // Every segment gets an equal share of 0..1, whatever its length: with 4 segments the second
    // runs from 0.25 to 0.5.
    piece->t1 = t + 1.0 / s;
    t = piece->t1;
    w->tree->SplitTreeInsert(index, piece->box);
  }
  return !ErrAnyPending();
}

// Copes with a start that stopped halfway, since either pointer may still be null. The pool's
// locks are undone before it is deleted.
void EndHalving(HalvingWork* w) {
  if (w->tree != nullptr) DeleteSplitTree(w->tree);
  if (w->pieces != nullptr) {
    while (w->pieces->lockCount > 0) PoolUnlock(w->pieces);
    w->pieces->Delete();
  }
  w->tree = nullptr;
  w->pieces = nullptr;
}

// The strict comparison keeps the earlier hit on a tie. With hint 0.5 and hits at 0.2 and 0.6, the
// one at 0.6 is returned.
int32_t Nearest(const HalvingWork& w, double hint, double* point, double* t) {
  if (w.hits.empty()) return 0;
  size_t best = 0;
  for (size_t i = 1; i < w.hits.size(); ++i)
    if (std::fabs(hint - w.hits[i].t) < std::fabs(hint - w.hits[best].t)) best = i;
  if (t != nullptr) *t = w.hits[best].t;
  if (point != nullptr) std::memcpy(point, w.hits[best].point, sizeof w.hits[best].point);
  return 1;
}

}  // namespace

// A Bezier curve stays within the hull of its control points, so this box encloses the piece,
// though it may be larger than the curve needs.
void PieceBoxFromControls(CurvePiece* piece) { Box(piece->controls, 4, piece->box); }

// For one coordinate with values 0, 0, 4, 4 and u = 0.5, the left half is 0, 0, 1, 2 and the right
// half 2, 3, 4, 4; both share the middle value. Either output may be null. The four inputs of a
// coordinate are read before its outputs are written, so one output may be `p` itself.
void SplitCubicStrided(const double* p, int32_t k, double u, double* left, double* right) {
  if (k <= 0) return;
  for (int32_t j = 0; j < k; ++j) {
    const double a = p[j], b = p[j + k], c = p[j + 2 * k], d = p[j + 3 * k];
    const double ab = a + (b - a) * u, bc = b + (c - b) * u, cd = c + (d - c) * u;
    const double abc = ab + (bc - ab) * u, bcd = bc + (cd - bc) * u;
    const double m = abc + (bcd - abc) * u;
    if (left != nullptr) {
      left[j] = a;
      left[j + k] = ab;
      left[j + 2 * k] = abc;
      left[j + 3 * k] = m;
    }
    if (right != nullptr) {
      right[j] = m;
      right[j + k] = bcd;
      right[j + 2 * k] = cd;
      right[j + 3 * k] = d;
    }
  }
}

int32_t IntersectCurveGridMesh(const CurveData& curve, double hint, void* gridMesh, double* point, double* t) {
  if (!curve.Valid() || gridMesh == nullptr) return 0;
  HalvingWork w;
  int32_t result = 0;
  if (StartHalving(curve, &w)) {
    const int32_t rows = RecordGet<int32_t>(gridMesh, kMeshOffRows);
    const int32_t columns = RecordGet<int32_t>(gridMesh, kMeshOffColumns);
    const double* pts = GetMeshPoints(gridMesh);
    auto at = [&](int32_t r, int32_t c) { return pts + 3 * (int64_t{r} * columns + c); };
    // Points are stored row by row, and cells lie between neighbouring rows and columns: 3 rows of
    // 4 points give 2 x 3 = 6 cells. A mesh with a single row or column has none.
    for (int32_t r = 0; r + 1 < rows && !ErrAnyPending(); ++r)
      for (int32_t c = 0; c + 1 < columns; ++c) {
        const double* corners[5] = {at(r, c), at(r, c + 1), at(r + 1, c + 1), at(r + 1, c), at(r, c)};
        for (int i = 0; i < 5; ++i) std::memcpy(w.polygon + 3 * i, corners[i], 3 * sizeof(double));
        Box(w.polygon, 4, w.box);
        w.face = false;
        w.tree->SplitTreeQuery(w.box, &VisitPiece, &w);
      }
    result = Nearest(w, hint, point, t);
  }
  EndHalving(&w);
  return result;
}

int32_t IntersectCurveFaceMesh(const CurveData& curve, double hint, void* polyMesh, double* point, double* t) {
  if (!curve.Valid() || polyMesh == nullptr) return 0;
  HalvingWork w;
  int32_t result = 0;
  if (StartHalving(curve, &w)) {
    const int32_t* faces = GetMeshFaceList(polyMesh);
    const double* pts = GetMeshPoints(polyMesh);
    const int32_t length = MeshFaceListLength(polyMesh);
    const int32_t vertices = MeshVertexCount(polyMesh);
    int32_t at = 0;
    while (at < length && faces[at] != -4 && !ErrAnyPending()) {
      int32_t consumed = 0;
      CountFacePoints(faces, at, pts, &consumed);
      // A face that consumes nothing would keep `at` in place and loop forever.
      if (consumed < 1) break;
      // The first three vertices of the first contour (past the face's -1).
      int32_t idx[3] = {-1, -1, -1};
      for (int32_t i = at, k = 0; i < at + consumed && k < 3; ++i)
        if (faces[i] >= 0) idx[k++] = faces[i];
      // The indices are filled in order, so a valid third one means that all three were found.
      const bool usable = idx[2] >= 0 && idx[0] < vertices && idx[1] < vertices && idx[2] < vertices;
      if (usable && FaceHasRepeatMarker(faces, at) == 0) {
        const double* a = pts + 3 * idx[0];
        const double* b = pts + 3 * idx[1];
        const double* c = pts + 3 * idx[2];
        const double ab[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
        const double cb[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
        Cross(ab, cb, w.normal);
        if (!Unit(w.normal)) w.normal[0] = w.normal[1] = w.normal[2] = 0.0;
        w.offset = -(w.normal[0] * a[0] + w.normal[1] * a[1] + w.normal[2] * a[2]);
        // The first corner is repeated as the fourth, so InsideTriangle can take each edge from e
        // to e + 1 without wrapping round.
        for (int i = 0; i < 4; ++i) std::memcpy(w.polygon + 3 * i, pts + 3 * idx[i % 3], 3 * sizeof(double));
        Box(w.polygon, 3, w.box);
        w.face = true;
        w.tree->SplitTreeQuery(w.box, &VisitPiece, &w);
      }
      at += consumed;
    }
    result = Nearest(w, hint, point, t);
  }
  EndHalving(&w);
  return result;
}
