/*
 * Draws a grid of Bezier patches as triangles. Each patch is copied in view space into a pooled
 * node. Nodes are quartered in real numbers until they lie inside the guard box or outside the
 * view, then halved in fixed point until flat; small grids skip the clipping. Flat nodes wait on a
 * leaf list until their block is done, then have their rim edges refined and are fanned into
 * triangles. Leaves of a patch share corner vertices on chains along u and v, so one leaf picks up
 * vertices its neighbour added. Pools, boxes, projection and sinks are file-wide state to be set
 * before faceting.
 */
#include "surfaces/facets/PatchFaceting.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/RecordPool.h"
#include "model/GeometryHelpers.h"
#include "model/services/RenderServices.h"
#include "platform/glimra/Renderer.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Numbers.h"
#include "surfaces/patches/BezierPatch.h"
#include "surfaces/patches/CBezSurf.h"
#include "surfaces/SurfaceErrors.h"
#include "surfaces/SurfaceRecords.h"

namespace {

// Distances in 22.10, where 1024 is one unit: five units inside a patch, but one unit on its rim,
// where separate patches have to meet.
constexpr int32_t kFlatTolerance = 5 * 1024;
constexpr int32_t kBoundaryTolerance = 1024;
// Quarterings of the box stages and halvings of the fixed stage past which a piece is
// given up: only pieces of degenerate or absurd geometry get that far.
constexpr int32_t kMostQuarterings = 24;
constexpr int32_t kMostHalvings = 48;

RecordPool* nodePool = nullptr;
RecordPool* vertexPool = nullptr;
// Both boxes hold three lows and then three highs. A piece outside viewBox is dropped, while one
// that crosses its edge but stays within the wider guardBox goes on uncut, which saves many
// quarterings.
double viewBox[6] = {0, 0, 0, 0, 0, 0};
double guardBox[6] = {0, 0, 0, 0, 0, 0};
FacetLeafSink leafSink = &CollectFacetLeaf;
// Index of the leaf collected last; the others follow through nextLeaf, so leaves are handled in
// reverse order of collection.
int32_t leafHead = -1;
bool perspective = false;
double eyeDistance = 1000.0;
double centre[2] = {0.0, 0.0};
// The view centre in 22.10. Faceting works relative to the centre, and EmitTriangle adds this
// back.
int32_t centreFixed[2] = {0, 0};
int32_t lastClipFlags = 0;

void RendererTriangle(const int32_t* a, const int32_t* b, const int32_t* c) {
  Rdr(&RenderServices::drawTriangle, a, b, c, static_cast<int32_t>(0), static_cast<int32_t>(6));
}
FacetTriangleSink triangleSink = &RendererTriangle;

// The chunk addresses of a pool, kept while its chunk count stays: chunks are never
// resized, so their blocks never move, and the inner loops skip the handle lookup.
struct PoolChunks {
  const RecordPool* pool = nullptr;
  int32_t chunks = -1;
  int32_t perChunk = 1;
  int32_t size = 0;
  std::vector<uint8_t*> base;
};
PoolChunks nodeChunks, vertexChunks;

void RefreshChunks(PoolChunks& c, const RecordPool* pool) {
  c.pool = pool;
  c.chunks = pool->chunkCount;
  c.perChunk = std::max(1, pool->recordsPerChunk);
  c.size = pool->recordSize;
  c.base.assign(static_cast<size_t>(std::max(0, c.chunks)), nullptr);
  // The first record of chunk k has index k * perChunk, and its address is the base of that chunk.
  for (int32_t k = 0; k < c.chunks; ++k)
    c.base[static_cast<size_t>(k)] = static_cast<uint8_t*>(PoolRecordPtr(pool, k * c.perChunk));
}

// With 64 records to a chunk, index 130 is record 2 of chunk 2. A negative index gives null, so an
// unset link can be looked up without a test before it.
inline uint8_t* CachedRecord(PoolChunks& c, const RecordPool* pool, int32_t i) {
  if (pool == nullptr || i < 0) return nullptr;
  if (c.pool != pool || c.chunks != pool->chunkCount) [[unlikely]]
    RefreshChunks(c, pool);
  const int32_t chunk = i / c.perChunk;
  if (chunk >= c.chunks) return nullptr;
  uint8_t* base = c.base[static_cast<size_t>(chunk)];
  return base == nullptr ? nullptr : base + (i % c.perChunk) * c.size;
}

FacetPatchNode* Node(int32_t i) { return reinterpret_cast<FacetPatchNode*>(CachedRecord(nodeChunks, nodePool, i)); }
FacetVertex* Vertex(int32_t i) { return reinterpret_cast<FacetVertex*>(CachedRecord(vertexChunks, vertexPool, i)); }

int32_t PointCount(const FacetPatch& p) { return (p.degreeU + 1) * (p.degreeV + 1); }

bool EnsureFree(RecordPool* pool, int32_t records, int32_t growth) {
  if (pool == nullptr) return false;
  if (PoolFreeCount(pool) >= records) return true;
  // The count is checked again after growing, because callers rely on a true answer to use
  // NewFacetNode()->index without a null test.
  return PoolAddChunks(pool, growth) != 0 && PoolFreeCount(pool) >= records;
}

// The 64-bit sum cannot overflow, and the shift rounds down for both signs: 3 and 4 give 3, -3 and
// -4 give -4.
int32_t Mid(int32_t a, int32_t b) { return static_cast<int32_t>((int64_t{a} + b) >> 1); }

// de Casteljau at one half on `degree + 1` values `stride` apart.
void HalveLine(const int32_t* in, int32_t degree, int32_t stride, int32_t* first, int32_t* second) {
  // Room for degree 3 at most. The values 0, 8, 8, 0 give the levels 4, 8, 4, then 6, 6, then 6,
  // so the halves are 0, 4, 6, 6 and 6, 6, 4, 0. The input is read completely before any output is
  // written, and either output may be null.
  int32_t v[4][4];
  for (int32_t i = 0; i <= degree; ++i) v[0][i] = in[i * stride];
  for (int32_t j = 1; j <= degree; ++j)
    for (int32_t i = 0; i <= degree - j; ++i) v[j][i] = Mid(v[j - 1][i], v[j - 1][i + 1]);
  for (int32_t j = 0; j <= degree; ++j) {
    if (first != nullptr) first[j * stride] = v[j][0];
    if (second != nullptr) second[j * stride] = v[degree - j][j];
  }
}

// The k values of `count` points `stride` values apart, gathered into one run.
void Gather(const int32_t* in, int32_t count, int32_t k, int32_t stride, int32_t* out) {
  // Control points along u lie a whole row apart, while the edge functions expect points k values
  // apart.
  for (int32_t i = 0; i < count; ++i) std::memcpy(out + i * k, in + i * stride, static_cast<size_t>(k) * 4);
}

// Finds the vertex at the middle parameter between `from` and `to` on their chain
// (along u or v), or puts a new one there. -1 with 13/27 when the chain breaks.
int32_t MiddleOnChain(int32_t from, int32_t to, bool alongU) {
  const FacetVertex* f = Vertex(from);
  const FacetVertex* t = Vertex(to);
  if (f == nullptr || t == nullptr) return -1;
  // For ends at 0 and 1000 the middle is 500. If the neighbour already put vertices at 250 and
  // 500, the walk passes 250 and returns 500; if just 250 is there, a new vertex goes between 250
  // and 1000.
  const uint16_t mid = static_cast<uint16_t>(alongU ? (f->u + t->u) / 2 : (f->v + t->v) / 2);
  const uint16_t across = alongU ? f->v : f->u;
  int32_t x = from;
  // The limit ends the walk on a chain that loops without reaching `to`; it is then reported as
  // broken.
  for (int32_t steps = 0; steps < 1 << 20; ++steps) {
    const FacetVertex* xv = Vertex(x);
    const int32_t next = alongU ? xv->nextU : xv->nextV;
    const FacetVertex* nv = Vertex(next);
    if (nv == nullptr) break;
    const uint16_t at = alongU ? nv->u : nv->v;
    if (next != to && at == mid) return next;
    if (next == to || at > mid) {
      FacetVertex* m = NewFacetVertex();
      if (m == nullptr) return -1;
      const int32_t mi = m->index;
      m->u = alongU ? mid : across;
      m->v = alongU ? across : mid;
      FacetVertex* before = Vertex(x);
      FacetVertex* after = Vertex(next);
      if (alongU) {
        m->prevU = x;
        m->nextU = next;
        before->nextU = mi;
        after->prevU = mi;
      } else {
        m->prevV = x;
        m->nextV = next;
        before->nextV = mi;
        after->prevV = mi;
      }
      return mi;
    }
    x = next;
  }
  PostSurfaceError(kFacetErrChain);
  return -1;
}

// Sets both directions of one link and drops whatever the two held there before. It serves the
// four sides of a fresh patch and the line that joins the two vertices of a cut.
void Link(int32_t lower, int32_t upper, bool alongU) {
  FacetVertex* a = Vertex(lower);
  FacetVertex* b = Vertex(upper);
  if (a == nullptr || b == nullptr) return;
  if (alongU) {
    a->nextU = upper;
    b->prevU = lower;
  } else {
    a->nextV = upper;
    b->prevV = lower;
  }
}

void LoadNet(const FacetPatch& patch, const FacetPatchNode* node, PatchNet* net) {
  net->m = patch.degreeU;
  net->n = patch.degreeV;
  net->k = patch.values;
  // The net and the node hold points in the same order, so one copy of degree-sized rows is
  // enough; 8 is the size of a double.
  std::memcpy(net->p, node->points.real, static_cast<size_t>(PointCount(patch)) * patch.values * 8);
}

void StoreNet(const FacetPatch& patch, const PatchNet& net, FacetPatchNode* node) {
  std::memcpy(node->points.real, net.p, static_cast<size_t>(PointCount(patch)) * patch.values * 8);
}

// The node's box {x0, y0, z0, x1, y1, z1} from its real control points.
void NodeBox(const FacetPatch& patch, const FacetPatchNode* node, double* box) {
  PatchNet net;
  LoadNet(patch, node, &net);
  double b[8];
  PatchControlBounds(net, b);
  const int32_t k = patch.values;
  for (int32_t i = 0; i < 3; ++i) {
    // The bounds come as k lows followed by k highs. With four values the highs start at b[4], and
    // the weight's bounds at b[3] and b[7] are left out.
    box[i] = b[i];
    box[3 + i] = b[k + i];
  }
}

// Halves at u, then each half at v: the quarters in the order (u first, v first),
// (u first, v second), (u second, v first), (u second, v second). False when the
// pool cannot take them (the node is then given up).
bool SplitFourWays(const FacetPatch& patch, int32_t node, int32_t quarters[4]) {
  // Four free records are enough because parents are returned on the way: two halves leave 2,
  // freeing the node gives 3, two quarters leave 1, freeing the first half gives 2, and the last
  // two quarters leave 0.
  if (!EnsureFree(nodePool, 4, 10)) {
    PoolFree(nodePool, node);
    return false;
  }
  int32_t half[2];
  for (int32_t& h : half) h = NewFacetNode()->index;
  SplitNodeU(patch, Node(node), false, Node(half[0]), Node(half[1]));
  PoolFree(nodePool, node);
  for (int32_t s = 0; s < 2; ++s) {
    quarters[2 * s] = NewFacetNode()->index;
    quarters[2 * s + 1] = NewFacetNode()->index;
    SplitNodeV(patch, Node(half[s]), false, Node(quarters[2 * s]), Node(quarters[2 * s + 1]));
    PoolFree(nodePool, half[s]);
  }
  return !ErrAnyPending();
}

void ClipDepth(FacetPatch* patch, int32_t node, int32_t level);
void ClipScreen(FacetPatch* patch, int32_t node, double* box, int32_t level);

// Settles depth before the screen stage, which projects the box by perspective and so needs a
// bounded z. The node is used up: dropped, passed to ClipScreen or replaced by its quarters.
void ClipDepth(FacetPatch* patch, int32_t node, int32_t level) {
  while (!ErrAnyPending()) {
    double box[6];
    NodeBox(*patch, Node(node), box);
    if (ErrAnyPending()) return;
    // Wholly behind the far plane, wholly before the near plane, or quartered too often: the piece
    // is given up without an error.
    if (box[2] > viewBox[5] || box[5] < viewBox[2] || level > kMostQuarterings) {
      PoolFree(nodePool, node);
      return;
    }
    if (box[2] >= guardBox[2] && box[5] <= guardBox[5]) {
      ClipScreen(patch, node, box, level);
      return;
    }
    int32_t q[4];
    if (!SplitFourWays(*patch, node, q)) return;
    ++level;
    // Three quarters recurse and the fourth continues the loop, so the call depth grows by at most
    // one for each level.
    for (int32_t i = 0; i < 3; ++i) ClipDepth(patch, q[i], level);
    node = q[3];
  }
}

// Rewrites the node's real points as 22.10 values in place, with the perspective
// weight when the view has one; answers the values a point of the result.
void ToFixed(FacetPatch* patch, FacetPatchNode* node) {
  const int32_t count = PointCount(*patch), k = patch->values;
  const bool widen = perspective && patch->rational == 0;
  const int32_t out = widen ? k + 1 : k;
  // A plain patch gains a fourth value per point here. The caller must therefore save the patch
  // description and restore it afterwards, since nodes still in real numbers keep the old layout.
  const int32_t d = Fix10FromReal(eyeDistance).bits;
  // Big enough for 16 points of four values. Results are gathered here first, because they are
  // written over the real values they come from.
  int32_t fixed[64];
  for (int32_t p = 0; p < count; ++p) {
    const double* r = node->points.real + p * k;
    int32_t* f = fixed + p * out;
    for (int32_t i = 0; i < k; ++i) f[i] = Fix10FromReal(r[i]).bits;
    if (widen) {
      // The weight is (z + d) / d, so that dividing by it later projects the point: with d = 1000
      // and z = 500 it is 1.5, and x = 300 lands at 200.
      f[3] = Fdiv(Fixed10{f[2]} + Fixed10{d}, Fixed10{d}).bits;
    } else if (perspective) {
      // An existing weight w becomes (w * d + Z) / d. As Z is already w times z, this is w * (1 +
      // z / d), the same projection.
      f[3] = Fdiv(Fmul(Fixed10{f[3]}, Fixed10{d}) + Fixed10{f[2]}, Fixed10{d}).bits;
    }
  }
  std::memcpy(node->points.fixed, fixed, static_cast<size_t>(count) * out * 4);
  if (widen) {
    patch->rational = 1;
    patch->values = static_cast<int16_t>(out);
  }
}

// The fixed-point stages handle plain points of three values or weighted points of four. For
// anything else the error is posted and the caller gives the node up.
bool FormatFits(const FacetPatch& patch) {
  if ((patch.values == 3 && patch.rational == 0) || (patch.values == 4 && patch.rational != 0)) return true;
  PostSurfaceError(kFacetErrFormat);
  return false;
}

void SubdivideFixed(FacetPatch* patch, int32_t node, int32_t level);

void ClipScreen(FacetPatch* patch, int32_t node, double* box, int32_t level) {
  // Overwrites the caller's box with its projection, so from here on x and y compare directly with
  // the view's sides.
  if (perspective) ProjectBoxPerspective(box, box, eyeDistance);
  if (box[0] > viewBox[3] || box[1] > viewBox[4] || box[3] < viewBox[0] || box[4] < viewBox[1]) {
    PoolFree(nodePool, node);
    return;
  }
  if (box[0] < guardBox[0] || box[3] > guardBox[3] || box[1] < guardBox[1] || box[4] > guardBox[4]) {
    int32_t q[4];
    // The level carries on from ClipDepth, so both box stages together share one limit.
    if (level >= kMostQuarterings) {
      PoolFree(nodePool, node);
      return;
    }
    if (!SplitFourWays(*patch, node, q)) return;
    for (int32_t i = 0; i < 4 && !ErrAnyPending(); ++i) {
      double b[6];
      // Each quarter gets a fresh box in view space, since the parent's box is larger and may
      // already be projected.
      NodeBox(*patch, Node(q[i]), b);
      ClipScreen(patch, q[i], b, level + 1);
    }
    return;
  }
  if (!FormatFits(*patch)) {
    PoolFree(nodePool, node);
    return;
  }
  // ToFixed may turn the patch into a weighted one. The other quarters still hold real points in
  // the old format, so the description is put back after this piece.
  const FacetPatch saved = *patch;
  ToFixed(patch, Node(node));
  SubdivideFixed(patch, node, 0);
  *patch = saved;
}

// Cuts across u until that direction is flat, then across v. The node is used up: it is freed
// after its halves are made, and these go to the leaf sink or are cut again.
void SubdivideFixed(FacetPatch* patch, int32_t node, int32_t level) {
  while (!ErrAnyPending()) {
    // Both new nodes are used without a null test below, so two free records are a condition for
    // going on.
    if (!EnsureFree(nodePool, 2, 10) || level > kMostHalvings) {
      PoolFree(nodePool, node);
      return;
    }
    ++level;
    const int32_t a = NewFacetNode()->index, b = NewFacetNode()->index;
    FacetPatchNode* n = Node(node);
    FacetPatchNode* na = Node(a);
    FacetPatchNode* nb = Node(b);
    // Without the flag the node is cut across u whether flat or not; the test just decides whether
    // its halves carry the flag. Halves of a v cut start with no flags and are tested in u again.
    if ((n->flags & kFacetFlatU) == 0) {
      SplitNodeU(*patch, n, true, na, nb);
      if (IsPatchFlatUFixed(*patch, n->points.fixed, na->points.fixed, nb->points.fixed, kFlatTolerance)) {
        na->flags |= kFacetFlatU;
        nb->flags |= kFacetFlatU;
      }
      PoolFree(nodePool, node);
      SubdivideFixed(patch, a, level);
      node = b;
      continue;
    }
    SplitNodeV(*patch, n, true, na, nb);
    // The test compares the node with its halves, so the leaves handed out are one cut finer than
    // the piece that was measured.
    const bool flat = IsPatchFlatVFixed(*patch, n->points.fixed, na->points.fixed, nb->points.fixed, kFlatTolerance);
    PoolFree(nodePool, node);
    if (flat) {
      // The sink takes over the node. It is not freed here, because the leaf list still needs it.
      leafSink(patch, Node(a));
      if (!ErrAnyPending()) leafSink(patch, Node(b));
      return;
    }
    SubdivideFixed(patch, a, level);
    node = b;
  }
}

// A point's position and, for weighted points, its weight, as reals.
struct Homog {
  // Positions stay multiplied by the weight; a plain point gets 1024, which is weight one in
  // 22.10.
  double p[3];
  double w;
};
Homog PointOf(const FacetPatch& patch, const int32_t* pts, int32_t i, int32_t j) {
  const int32_t k = patch.values;
  // Points run along v first: in a patch of degree 3 both ways, i = 2 and j = 1 is point 9.
  const int32_t* q = pts + (i * (patch.degreeV + 1) + j) * k;
  Homog h{{static_cast<double>(q[0]), static_cast<double>(q[1]), static_cast<double>(q[2])},
          patch.rational != 0 && k == 4 ? static_cast<double>(q[3]) : 1024.0};
  return h;
}

// The change of the projected position from corner c to neighbour n (quotient rule
// for weighted points), in 22.10 units.
void EdgeVector(const Homog& c, const Homog& n, bool weighted, double* out) {
  for (int32_t i = 0; i < 3; ++i) {
    if (!weighted) {
      out[i] = n.p[i] - c.p[i];
    } else {
      // Positions are x w with w in 22.10: x = X / w x 1024.
      const double cw = c.w / 1024.0, dw = (n.w - c.w) / 1024.0;
      // The change of X / w is dX / w - X * dw / w². From X = 1000, w = 2 to X = 1500, w = 3 it
      // gives 250 - 250 = 0, and indeed both points project to 500.
      out[i] = (n.p[i] - c.p[i]) / cw - c.p[i] * dw / (cw * cw);
    }
  }
}

void UnitNormal(const double* a, const double* b, int32_t* out) {
  const double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  // A unit normal has length 1024. Parallel or zero edges, or an overflowing length, give a zero
  // normal instead of a division by zero.
  for (int32_t i = 0; i < 3; ++i) out[i] = len > 0.0 && std::isfinite(len) ? static_cast<int32_t>(n[i] / len * 1024.0) : 0;
}

// The vertices of the chain from `from` to `to` that have their positions.
int32_t ChainOf(int32_t from, int32_t to, int32_t FacetVertex::*link, int32_t* out, int32_t room) {
  // Vertices are made by cuts before they have positions, and those of clipped pieces never get
  // one, so vertices without the set flag are passed over. The answer is -1 when the chain ends,
  // or `room` fills, before `to` is reached.
  int32_t n = 0;
  for (int32_t x = from; x >= 0 && n < room;) {
    const FacetVertex* v = Vertex(x);
    if (v == nullptr) return -1;
    if ((v->flags & kFacetVertexSet) != 0) out[n++] = x;
    if (x == to) return n;
    x = v->*link;
  }
  return -1;
}

void EmitTriangle(int32_t a, int32_t b, int32_t c) {
  int32_t data[3][6];
  const int32_t ids[3] = {a, b, c};
  const int32_t cx = centreFixed[0], cy = centreFixed[1];
  for (int32_t k = 0; k < 3; ++k) {
    const FacetVertex* v = Vertex(ids[k]);
    data[k][0] = v->position[0] + cx;
    data[k][1] = v->position[1] + cy;
    data[k][2] = v->position[2];
    // Lengthens the normal from 1024 to 65536 for a unit vector. Position and normal form one run
    // of six values per corner.
    for (int32_t i = 0; i < 3; ++i) data[k][3 + i] = v->normal[i] * 64;
  }
  triangleSink(data[0], data[1], data[2]);
}

// A fan from `hub` over all but the last step of chain `a`, then from the chain's
// last inner vertex over chain `b` (which starts where `a` ends).
void HalfLeaf(int32_t hub, const int32_t* a, int32_t na, const int32_t* b, int32_t nb) {
  // For a leaf without extra vertices, a = {00, 10} and b = {10, 11}: the fan is empty, the pivot
  // is 00 and the one triangle is 00, 10, 11. With a vertex m between 00 and 10, hub 11 gives 11,
  // 00, m, and pivot m gives m, 10, 11.
  if (na < 2 || nb < 1) return;
  for (int32_t i = 0; i + 2 < na; ++i) EmitTriangle(hub, a[i], a[i + 1]);
  const int32_t pivot = a[na - 2];
  for (int32_t j = 0; j + 1 < nb; ++j) EmitTriangle(pivot, b[j], b[j + 1]);
}

void RefineBoundaryEdge(int32_t degree, int32_t k, bool rational, const int32_t* points, int32_t end, bool alongU,
                        int32_t depth) {
  // Running out of free vertices or depth ends the refinement quietly, and the edge then stays
  // coarser.
  if (ErrAnyPending() || PoolFreeCount(vertexPool) < 1 || depth > 16) return;
  int32_t first[16], second[16];
  // Halves each coordinate on its own, with points k values apart. Sixteen values hold four points
  // of four values.
  for (int32_t c = 0; c < k; ++c) HalveLine(points + c, degree, k, first + c, second + c);
  FacetVertex* v = Vertex(end);
  // The new normal is averaged from both neighbours, so the end vertex must already have its own
  // values.
  if (v == nullptr || (v->flags & kFacetVertexSet) == 0) return;
  if (BezierSegmentFlat1024(degree, k, rational, points, first, 0, kBoundaryTolerance) &&
      BezierSegmentFlat1024(degree, k, rational, points, second, 1, kBoundaryTolerance))
    return;
  // The curve always spans the last step of the chain before `end`. The new vertex goes into that
  // step, so the first half then ends at it and the second half still ends at `end`, which keeps
  // the recursion below in step with the chain.
  const int32_t prev = alongU ? v->prevU : v->prevV;
  FacetVertex* p = Vertex(prev);
  if (p == nullptr) return;
  FacetVertex* s = NewFacetVertex();
  if (s == nullptr) return;
  const int32_t si = s->index;
  p = Vertex(prev);
  v = Vertex(end);
  s->flags = kFacetVertexSet;
  if (alongU) {
    s->prevU = prev;
    s->nextU = end;
    p->nextU = si;
    v->prevU = si;
  } else {
    s->prevV = prev;
    s->nextV = end;
    p->nextV = si;
    v->prevV = si;
  }
  // The first point of the second half is the middle of the curve; weighted points are divided out
  // because vertices hold plain positions.
  for (int32_t i = 0; i < 3; ++i)
    s->position[i] = rational ? Fdiv(Fixed10{second[i]}, Fixed10{second[3]}).bits : second[i];
  int32_t n[3];
  for (int32_t i = 0; i < 3; ++i) n[i] = static_cast<int32_t>((int64_t{p->normal[i]} + v->normal[i]) >> 1);
  // Two opposite normals cancel out, and Fnormalize needs a vector with length, so the x axis
  // stands in.
  if (n[0] == 0 && n[1] == 0 && n[2] == 0) n[0] = 1024;
  Fixed10 f[3] = {{n[0]}, {n[1]}, {n[2]}};
  Fnormalize(f);
  // Averaging shortens the vector: (1024, 0, 0) and (0, 0, 1024) average to (512, 0, 512), which
  // normalising brings back to about (724, 0, 724).
  for (int32_t i = 0; i < 3; ++i) s->normal[i] = f[i].bits;
  RefineBoundaryEdge(degree, k, rational, first, si, alongU, depth + 1);
  RefineBoundaryEdge(degree, k, rational, second, end, alongU, depth + 1);
}

void RefineLeafBoundaries(const FacetPatch& patch, FacetPatchNode* node) {
  // If the pool cannot grow, the leaf is left with its present edges.
  if (!EnsureFree(vertexPool, 10, 20)) return;
  const int32_t m = patch.degreeU, n = patch.degreeV, k = patch.values;
  const bool rational = patch.rational != 0;
  const int32_t* pts = node->points.fixed;
  int32_t curve[16];
  const FacetVertex* c01 = Vertex(node->corner[kFacetCorner01]);
  const FacetVertex* c11 = Vertex(node->corner[kFacetCorner11]);
  const FacetVertex* c10 = Vertex(node->corner[kFacetCorner10]);
  if (c01 == nullptr || c11 == nullptr || c10 == nullptr) return;
  const int32_t e01 = node->corner[kFacetCorner01], e11 = node->corner[kFacetCorner11],
                e10 = node->corner[kFacetCorner10];
  // Just edges on the patch's own rim are refined. Inner edges share their chain with the
  // neighbouring leaf, while each patch has rim vertices of its own, so rims follow the curve more
  // closely to meet the next patch.
  const bool uLow = c01->u == 0, uHigh = c11->u == kFacetParamOne;
  const bool vLow = c10->v == 0, vHigh = c11->v == kFacetParamOne;
  // A leaf from the drawing path has been cut at least once in each direction, so it touches at
  // most one of two opposite rims and the else loses nothing.
  if (uLow) {
    RefineBoundaryEdge(n, k, rational, pts, e01, false, 0);
  } else if (uHigh) {
    // The last row along v begins at m * (n + 1) * k, which is 48 for degree 3 and four values.
    // Rows along v are already contiguous, so they need no Gather.
    RefineBoundaryEdge(n, k, rational, pts + m * (n + 1) * k, e11, false, 0);
  }
  if (vLow) {
    Gather(pts, m + 1, k, (n + 1) * k, curve);
    RefineBoundaryEdge(m, k, rational, curve, e10, true, 0);
  } else if (vHigh) {
    Gather(pts + n * k, m + 1, k, (n + 1) * k, curve);
    RefineBoundaryEdge(m, k, rational, curve, e11, true, 0);
  }
}

// Halves the points in real or fixed form and then the corners. Both halves start with the node's
// four corners and have the two on the cut replaced, so a u cut leaves 00 and 01 to `a` and 10 and
// 11 to `b`.
void SplitNode(const FacetPatch& patch, FacetPatchNode* node, bool fixed, FacetPatchNode* a, FacetPatchNode* b,
               bool acrossU) {
  if (!fixed) {
    PatchNet net, lo, hi;
    LoadNet(patch, node, &net);
    if (acrossU)
      SplitPatchU(net, 0.5, &lo, &hi);
    else
      SplitPatchV(net, 0.5, &lo, &hi);
    StoreNet(patch, lo, a);
    StoreNet(patch, hi, b);
  } else if (acrossU) {
    HalvePatchUFixed(patch, node->points.fixed, a->points.fixed, b->points.fixed);
  } else {
    HalvePatchVFixed(patch, node->points.fixed, a->points.fixed, b->points.fixed);
  }
  int32_t c[4];
  std::memcpy(c, node->corner, sizeof c);
  const int32_t ai = a->index, bi = b->index;
  std::memcpy(a->corner, c, sizeof c);
  std::memcpy(b->corner, c, sizeof c);
  // A node without corner vertices has just its points halved.
  if (c[kFacetCorner00] < 0 || c[kFacetCorner01] < 0 || c[kFacetCorner10] < 0 || c[kFacetCorner11] < 0) return;
  if (acrossU) {
    // The two edges along u are cut: v = 0 and v = 1 of the piece.
    const int32_t low = MiddleOnChain(c[kFacetCorner00], c[kFacetCorner10], true);
    const int32_t high = low < 0 ? -1 : MiddleOnChain(c[kFacetCorner01], c[kFacetCorner11], true);
    if (high < 0) return;
    // The line across the piece uses the inward links of both vertices, so links to a neighbour
    // beyond the edge stay as they are.
    Link(low, high, false);
    FacetPatchNode* na = Node(ai);
    FacetPatchNode* nb = Node(bi);
    na->corner[kFacetCorner10] = low;
    na->corner[kFacetCorner11] = high;
    nb->corner[kFacetCorner00] = low;
    nb->corner[kFacetCorner01] = high;
  } else {
    const int32_t low = MiddleOnChain(c[kFacetCorner00], c[kFacetCorner01], false);
    const int32_t high = low < 0 ? -1 : MiddleOnChain(c[kFacetCorner10], c[kFacetCorner11], false);
    if (high < 0) return;
    Link(low, high, true);
    FacetPatchNode* na = Node(ai);
    FacetPatchNode* nb = Node(bi);
    na->corner[kFacetCorner01] = low;
    na->corner[kFacetCorner11] = high;
    nb->corner[kFacetCorner00] = low;
    nb->corner[kFacetCorner10] = high;
  }
}

// The flatness test of one half, on points `stride` values apart.
bool HalfFlat(int32_t degree, int32_t k, int32_t stride, bool rational, const int32_t* whole, const int32_t* half,
              int32_t side, int32_t tolerance) {
  // On an evenly spaced straight line, point i of the whole equals point 2i of the first half: 0,
  // 300, 600, 900 halves to 0, 150, 300, 450, and 300 matches. The gap between them measures the
  // bend. Degree 1 makes no comparison and is flat.
  for (int32_t i = 1; i <= degree / 2; ++i) {
    const int32_t* p = whole + (side == 0 ? i : degree - i) * stride;
    const int32_t* q = half + (side == 0 ? 2 * i : degree - 2 * i) * stride;
    const int64_t dx = std::llabs(int64_t{p[0]} - q[0]), dy = std::llabs(int64_t{p[1]} - q[1]);
    // An estimate of the distance without a root: 300 and 400 give 550 where the true length is
    // 500. Depth is left out, so a bend along z alone does not cause a cut.
    int64_t est = std::max(dx, dy) + (std::min(dx, dy) >> 1);
    if (rational) {
      const int64_t w = std::min(p[k - 1], q[k - 1]);
      // Without a positive weight no distance can be given, so the piece counts as not flat and is
      // cut further.
      if (w <= 0) return false;
      // Dividing by the smaller of the two weights gives the larger estimate: 3072 at weight 2048
      // counts as 1536.
      est = est * 1024 / w;
    }
    if (est > tolerance) return false;
  }
  return true;
}

bool FlatAcross(const FacetPatch& patch, const int32_t* whole, const int32_t* first, const int32_t* second,
                int32_t tolerance, bool acrossU) {
  // The patch is flat in a direction when every control line running that way passes for both
  // halves. With degree 3 and three values, lines along u start 3 values apart and step by 12.
  const int32_t m = patch.degreeU, n = patch.degreeV, k = patch.values;
  const bool rational = patch.rational != 0;
  const int32_t lines = acrossU ? n + 1 : m + 1, degree = acrossU ? m : n;
  const int32_t stride = acrossU ? (n + 1) * k : k;
  for (int32_t l = 0; l < lines; ++l) {
    const int32_t start = acrossU ? l * k : l * (n + 1) * k;
    if (!HalfFlat(degree, k, stride, rational, whole + start, first + start, 0, tolerance) ||
        !HalfFlat(degree, k, stride, rational, whole + start, second + start, 1, tolerance))
      return false;
  }
  return true;
}

void HalveAcross(const FacetPatch& patch, const int32_t* points, int32_t* first, int32_t* second, bool acrossU) {
  const int32_t m = patch.degreeU, n = patch.degreeV, k = patch.values;
  const int32_t lines = acrossU ? n + 1 : m + 1, degree = acrossU ? m : n;
  const int32_t stride = acrossU ? (n + 1) * k : k;
  for (int32_t l = 0; l < lines; ++l) {
    const int32_t start = acrossU ? l * k : l * (n + 1) * k;
    // Each coordinate, the weight included, is halved as a separate run of numbers. A null half is
    // passed on as null and not written.
    for (int32_t c = 0; c < k; ++c)
      HalveLine(points + start + c, degree, stride, first ? first + start + c : nullptr,
                second ? second + start + c : nullptr);
  }
}

// The corner table: for each corner its point, its neighbours along u and v and
// their stand-ins across a collapsed edge; the normal is a x b at corners 00 and 11
// and b x a at corners 01 and 10 (a along u, b along v), the way of Du x Dv.
struct CornerRule {
  int32_t slot;
  // The pairs starting with f replace a neighbour that coincides with the corner. If the whole v =
  // 0 edge is one point, corner 00 cannot use (1, 0) and takes (lu, 1), one row up on the far
  // side.
  int32_t ci, cj, ui, uj, fui, fuj, vi, vj, fvi, fvj;
  bool swap;
};

}  // namespace

// ---- Pools ----

bool StartFacetPools() {
  // Pools that exist are kept, so this can be called before each drawing; after a partial failure
  // the next call makes just the missing one.
  if (nodePool == nullptr) nodePool = NewRecordPool(static_cast<int32_t>(sizeof(FacetPatchNode)), 64);
  if (vertexPool == nullptr) vertexPool = NewRecordPool(static_cast<int32_t>(sizeof(FacetVertex)), 256);
  return nodePool != nullptr && vertexPool != nullptr;
}

void EmptyFacetPools() {
  if (nodePool != nullptr) PoolReset(nodePool);
  if (vertexPool != nullptr) PoolReset(vertexPool);
  // The leaf list holds indices into the node pool, which mean nothing after the reset.
  leafHead = -1;
}

void QuitFacetPools() {
  if (nodePool != nullptr) nodePool->Delete();
  if (vertexPool != nullptr) vertexPool->Delete();
  nodePool = vertexPool = nullptr;
  // A new pool could get the old address and chunk count, and CachedRecord would then accept the
  // old chunk addresses, so the caches must be cleared along with the pools.
  nodeChunks = PoolChunks{};
  vertexChunks = PoolChunks{};
  leafHead = -1;
}

RecordPool* FacetNodePool() { return nodePool; }
RecordPool* FacetVertexPool() { return vertexPool; }

FacetPatchNode* GetFacetNode(int32_t index) { return nodePool == nullptr ? nullptr : Node(index); }
FacetVertex* GetFacetVertex(int32_t index) { return vertexPool == nullptr ? nullptr : Vertex(index); }

FacetPatchNode* NewFacetNode() {
  if (nodePool == nullptr) return nullptr;
  const int32_t i = PoolAlloc(nodePool);
  if (i < 0) return nullptr;
  FacetPatchNode* n = Node(i);
  // The control points keep whatever the record held before; the caller has to fill them.
  n->flags = 0;
  n->nextLeaf = -1;
  n->index = i;
  for (int32_t& c : n->corner) c = -1;
  return n;
}

FacetVertex* NewFacetVertex() {
  if (vertexPool == nullptr) return nullptr;
  const int32_t i = PoolAlloc(vertexPool);
  if (i < 0) return nullptr;
  FacetVertex* v = Vertex(i);
  // Clears flags, position and normal as well, so a reused vertex does not count as set. The links
  // then need -1, because 0 is a valid index.
  std::memset(v, 0, sizeof *v);
  v->index = i;
  for (int32_t& a : v->adjacent) a = -1;
  v->prevU = v->nextU = v->nextV = v->prevV = -1;
  return v;
}

void FreeFacetNode(FacetPatchNode* node) {
  if (node != nullptr && nodePool != nullptr) PoolFree(nodePool, node->index);
}

// ---- Fixed-point patch arithmetic ----

void HalvePatchUFixed(const FacetPatch& patch, const int32_t* points, int32_t* first, int32_t* second) {
  HalveAcross(patch, points, first, second, true);
}

void HalvePatchVFixed(const FacetPatch& patch, const int32_t* points, int32_t* first, int32_t* second) {
  HalveAcross(patch, points, first, second, false);
}

bool IsPatchFlatUFixed(const FacetPatch& patch, const int32_t* whole, const int32_t* first, const int32_t* second,
                       int32_t tolerance) {
  return FlatAcross(patch, whole, first, second, tolerance, true);
}

bool IsPatchFlatVFixed(const FacetPatch& patch, const int32_t* whole, const int32_t* first, const int32_t* second,
                       int32_t tolerance) {
  return FlatAcross(patch, whole, first, second, tolerance, false);
}

bool BezierSegmentFlat1024(int32_t degree, int32_t k, bool rational, const int32_t* whole, const int32_t* half,
                           int32_t side, int32_t tolerance) {
  // The points of a single curve lie next to each other, so the stride is k itself.
  return HalfFlat(degree, k, k, rational, whole, half, side, tolerance);
}

void SplitNodeU(const FacetPatch& patch, FacetPatchNode* node, bool fixed, FacetPatchNode* a, FacetPatchNode* b) {
  SplitNode(patch, node, fixed, a, b, true);
}

void SplitNodeV(const FacetPatch& patch, FacetPatchNode* node, bool fixed, FacetPatchNode* a, FacetPatchNode* b) {
  SplitNode(patch, node, fixed, a, b, false);
}

// ---- Faceting ----

void SetFacetViewBoxes(const double* view, const double* guard) {
  // Six values each are copied, with x and y measured from the view centre, as the patches are
  // during faceting.
  std::memcpy(viewBox, view, sizeof viewBox);
  std::memcpy(guardBox, guard, sizeof guardBox);
}

void SetFacetProjection(int32_t parallel, double distance, const double* viewCentre) {
  // A distance that is zero, negative or not finite falls back to a parallel view, so the
  // perspective formulas do not divide by it.
  perspective = parallel == 0 && distance > 0.0 && std::isfinite(distance);
  eyeDistance = perspective ? distance : 1000.0;
  centre[0] = viewCentre != nullptr ? viewCentre[0] : 0.0;
  centre[1] = viewCentre != nullptr ? viewCentre[1] : 0.0;
  for (int32_t i = 0; i < 2; ++i) centreFixed[i] = Fix10FromReal(centre[i]).bits;
}

// A sink set here takes over the leaf nodes it receives, since the subdivision does not free them.
// Null brings back the collector.
void SetFacetLeafSink(FacetLeafSink sink) { leafSink = sink != nullptr ? sink : &CollectFacetLeaf; }

void FacetPatchClipDepth(FacetPatch* patch, FacetPatchNode* node) {
  if (patch == nullptr || node == nullptr || nodePool == nullptr) return;
  ClipDepth(patch, node->index, 0);
}

// Entry for a node whose depth is already settled. In a perspective view the caller's box is
// overwritten with its projection.
void FacetPatchClipScreen(FacetPatch* patch, FacetPatchNode* node, double* box) {
  if (patch == nullptr || node == nullptr || nodePool == nullptr) return;
  ClipScreen(patch, node->index, box, 0);
}

// Takes a node already in 22.10 and skips both box stages, so it suits patches known to lie in
// range. It adds the same perspective weight as ToFixed, then restores the patch description for
// the next patch.
void FacetFixedPatch(FacetPatch* patch, FacetPatchNode* node) {
  if (patch == nullptr || node == nullptr || nodePool == nullptr) return;
  if (!FormatFits(*patch)) {
    FreeFacetNode(node);
    return;
  }
  const FacetPatch saved = *patch;
  const int32_t count = PointCount(*patch), k = patch->values;
  const int32_t d = Fix10FromReal(eyeDistance).bits;
  if (perspective) {
    // Widening moves each point from three to four values, so the result is built apart from the
    // points it is read from.
    int32_t wide[64];
    const bool widen = patch->rational == 0;
    const int32_t out = widen ? 4 : k;
    for (int32_t p = 0; p < count; ++p) {
      const int32_t* f = node->points.fixed + p * k;
      int32_t* o = wide + p * out;
      std::memcpy(o, f, static_cast<size_t>(k) * 4);
      o[3] = widen ? Fdiv(Fixed10{f[2]} + Fixed10{d}, Fixed10{d}).bits
                   : Fdiv(Fmul(Fixed10{f[3]}, Fixed10{d}) + Fixed10{f[2]}, Fixed10{d}).bits;
    }
    std::memcpy(node->points.fixed, wide, static_cast<size_t>(count) * out * 4);
    patch->rational = 1;
    patch->values = static_cast<int16_t>(out);
  }
  SubdivideFixed(patch, node->index, 0);
  *patch = saved;
}

void SubdivideToFlatFixed(FacetPatch* patch, FacetPatchNode* node) {
  if (patch == nullptr || node == nullptr || nodePool == nullptr) return;
  SubdivideFixed(patch, node->index, 0);
}

void CollectFacetLeaf(FacetPatch* patch, FacetPatchNode* node) {
  // Corners are worked out now, while the patch description still matches the points. Drawing
  // waits, because later leaves may yet add vertices to this leaf's edges.
  ComputeLeafCornerNormals(*patch, node);
  node->nextLeaf = leafHead;
  leafHead = node->index;
}

void ComputeLeafCornerNormals(const FacetPatch& patch, FacetPatchNode* node) {
  const int32_t lu = patch.degreeU, lv = patch.degreeV;
  // Both edge vectors lead away from the corner, so at 01 and 10 exactly one of them runs against
  // its parameter. Swapping the factors there makes the four normals point to the same side.
  const CornerRule rules[4] = {
      {kFacetCorner00, 0, 0, 1, 0, lu, 1, 0, 1, 1, lv, false},
      {kFacetCorner01, 0, lv, 1, lv, lu, lv - 1, 0, lv - 1, 1, 0, true},
      {kFacetCorner11, lu, lv, lu - 1, lv, 0, lv - 1, lu, lv - 1, lu - 1, 0, false},
      {kFacetCorner10, lu, 0, lu - 1, 0, 0, 1, lu, 1, lu - 1, lv, true},
  };
  const bool weighted = patch.rational != 0 && patch.values == 4;
  const int32_t* pts = node->points.fixed;
  for (const CornerRule& r : rules) {
    FacetVertex* v = Vertex(node->corner[r.slot]);
    // The first leaf to reach a shared corner fixes its position and normal. Later leaves leave
    // them alone, so adjoining leaves agree exactly.
    if (v == nullptr || (v->flags & kFacetVertexSet) != 0) continue;
    v->flags |= kFacetVertexSet;
    const Homog c = PointOf(patch, pts, r.ci, r.cj);
    const auto same = [&](const Homog& h) { return h.p[0] == c.p[0] && h.p[1] == c.p[1] && h.p[2] == c.p[2]; };
    Homog nu = PointOf(patch, pts, r.ui, r.uj);
    if (same(nu)) nu = PointOf(patch, pts, r.fui, r.fuj);
    Homog nv = PointOf(patch, pts, r.vi, r.vj);
    if (same(nv)) nv = PointOf(patch, pts, r.fvi, r.fvj);
    double a[3], b[3];
    EdgeVector(c, nu, weighted, a);
    EdgeVector(c, nv, weighted, b);
    if (r.swap)
      UnitNormal(b, a, v->normal);
    else
      UnitNormal(a, b, v->normal);
    const int32_t* q = pts + (r.ci * (lv + 1) + r.cj) * patch.values;
    for (int32_t i = 0; i < 3; ++i) v->position[i] = weighted ? Fdiv(Fixed10{q[i]}, Fixed10{q[3]}).bits : q[i];
  }
}

int16_t FlushFacetLeaves(FacetPatch* patch) {
  int32_t drawn = 0;
  const FacetPatch saved = *patch;
  // The leaves were stored after perspective had widened their points, but the description was
  // restored since. It is widened again here so that the rim code reads four values per point.
  if (perspective && patch->rational == 0) {
    patch->rational = 1;
    patch->values = static_cast<int16_t>(patch->values + 1);
  }
  bool failed = ErrAnyPending();
  // Rims are refined for the whole list before anything is drawn, so an error in this pass means
  // no triangle of the block goes out.
  for (int32_t leaf = leafHead; leaf >= 0 && !failed;) {
    FacetPatchNode* n = Node(leaf);
    RefineLeafBoundaries(*patch, n);
    failed = ErrAnyPending();
    leaf = Node(leaf)->nextLeaf;
  }
  if (!failed) {
    for (int32_t leaf = leafHead; leaf >= 0;) {
      DrawLeafFacet(*patch, Node(leaf));
      ++drawn;
      if (ErrAnyPending()) break;
      leaf = Node(leaf)->nextLeaf;
    }
  }
  leafHead = -1;
  *patch = saved;
  if (ErrAnyPending()) {
    ResetErrorHandler(kErrMemory);
    PostSurfaceError(kSurfErrMemory);
  }
  // The count is capped to fit the 16-bit result: 40000 leaves are reported as 32767.
  return static_cast<int16_t>(std::min(drawn, 32767));
}

void DrawLeafFacet(const FacetPatch&, FacetPatchNode* node) {
  constexpr int32_t kRoom = 4096;
  // Static to keep 64 KB off the stack, so the function must not be entered again from a triangle
  // sink. An edge with more vertices than kRoom ends in the chain error.
  static int32_t a[kRoom], b[kRoom], c[kRoom], d[kRoom];
  const int32_t* k = node->corner;
  // The four chains run once round the leaf, 00 to 10 to 11 to 01 and back, so the last two follow
  // the backward links. HalfLeaf then fills one side of the diagonal from each pair.
  const int32_t na = ChainOf(k[kFacetCorner00], k[kFacetCorner10], &FacetVertex::nextU, a, kRoom);
  const int32_t nb = ChainOf(k[kFacetCorner10], k[kFacetCorner11], &FacetVertex::nextV, b, kRoom);
  const int32_t nc = ChainOf(k[kFacetCorner11], k[kFacetCorner01], &FacetVertex::prevU, c, kRoom);
  const int32_t nd = ChainOf(k[kFacetCorner01], k[kFacetCorner00], &FacetVertex::prevV, d, kRoom);
  if (na < 0 || nb < 0 || nc < 0 || nd < 0) {
    PostSurfaceError(kFacetErrChain);
    return;
  }
  HalfLeaf(k[kFacetCorner11], a, na, b, nb);
  HalfLeaf(k[kFacetCorner00], c, nc, d, nd);
}

// ---- Drawing a grid ----

FacetTriangleSink SetFacetTriangleSink(FacetTriangleSink sink) {
  // Returns the sink in force before, so a caller can put it back when done.
  const FacetTriangleSink before = triangleSink;
  triangleSink = sink != nullptr ? sink : &RendererTriangle;
  return before;
}

int32_t LastGridClipFlags() { return lastClipFlags; }

// Cuts a row of patches into runs of at most `most` that do not cross a crease. Ten patches with a
// crease at 6 and a limit of 4 give 4, 2, 4. The creases must ascend, since the first one past the
// start is taken, and `most` must be at least 1 for the walk to advance. Null `runs` just counts.
int32_t PatchRuns(int32_t patches, const int16_t* creases, int32_t creaseCount, int32_t most, int32_t* runs) {
  int32_t count = 0;
  for (int32_t start = 0; start < patches;) {
    int32_t crease = -1;
    for (int32_t i = 0; i < creaseCount; ++i)
      if (creases[i] > start && creases[i] < patches) {
        crease = creases[i];
        break;
      }
    const int32_t run = crease > 0 && crease - start <= most ? crease - start : std::min(most, patches - start);
    if (runs != nullptr) runs[count] = run;
    ++count;
    start += run;
  }
  return count;
}

namespace {

void TransformPoint(const double* m, const double* p, double* out) {
  // Points are row vectors, with the translation in m[12] to m[14]; the fourth column is not used.
  // `out` must not be the same array as `p`, which is still read after the first write.
  for (int32_t i = 0; i < 3; ++i) out[i] = p[0] * m[i] + p[1] * m[4 + i] + p[2] * m[8 + i] + m[12 + i];
}

// The patch's points into a new node in view space (weighted points stay
// homogeneous), with its four corner vertices linked round the patch; fixed point
// when asked. -1 when the pools fail.
int32_t PatchNode(void* grid, int32_t a, int32_t b, const double* m, const FacetPatch& patch, bool fixed) {
  PatchNet net;
  if (!LoadPatchNet(grid, a, b, &net)) return -1;
  FacetPatchNode* node = NewFacetNode();
  if (node == nullptr) return -1;
  const int32_t ni = node->index;
  const int32_t count = PointCount(patch), k = patch.values;
  for (int32_t p = 0; p < count; ++p) {
    const double* q = net.p + p * k;
    const double w = k == 4 ? q[3] : 1.0;
    // The translation must act on the true position, so the weight is divided out and multiplied
    // back: 6 at weight 2 is place 3, moved by 10 it is 13, stored as 26.
    const double place[3] = {q[0] / w, q[1] / w, q[2] / w};
    double v[3];
    TransformPoint(m, place, v);
    if (fixed) {
      int32_t* f = node->points.fixed + p * k;
      for (int32_t i = 0; i < 3; ++i) f[i] = Fix10FromReal(v[i] * w).bits;
      if (k == 4) f[3] = Fix10FromReal(w).bits;
    } else {
      double* r = node->points.real + p * k;
      for (int32_t i = 0; i < 3; ++i) r[i] = v[i] * w;
      if (k == 4) r[3] = w;
    }
  }
  int32_t c[4];
  // Row s holds the u and v of the corner in slot s, so this table has to follow the slot
  // numbering.
  const uint16_t uv[4][2] = {{0, kFacetParamOne}, {0, 0}, {kFacetParamOne, kFacetParamOne}, {kFacetParamOne, 0}};
  for (int32_t s = 0; s < 4; ++s) {
    FacetVertex* v = NewFacetVertex();
    if (v == nullptr) return -1;
    c[s] = v->index;
    v->u = uv[s][0];
    v->v = uv[s][1];
  }
  // Every side starts as a chain of two vertices in rising parameter order, which MiddleOnChain
  // relies on. Neighbouring patches get vertices of their own.
  Link(c[kFacetCorner00], c[kFacetCorner10], true);
  Link(c[kFacetCorner01], c[kFacetCorner11], true);
  Link(c[kFacetCorner00], c[kFacetCorner01], false);
  Link(c[kFacetCorner10], c[kFacetCorner11], false);
  std::memcpy(Node(ni)->corner, c, sizeof c);
  return ni;
}

}  // namespace

// Works through blocks of at most four by four patches bounded by creases. Each block is faceted,
// flushed and cleared from the pools before the next, which limits the memory in use. Returns the
// number of leaves drawn.
int32_t DrawGridBlocks(void* grid, const double* m, bool fixed) {
  if (grid == nullptr || !StartFacetPools()) return 0;
  int32_t leaves = 0;
  FacetPatch patch;
  patch.rational = RecordGet<int32_t>(grid, kPatchOffRational) != 0 ? 1 : 0;
  patch.degreeU = RecordGet<int16_t>(grid, kPatchOffUStep);
  patch.degreeV = RecordGet<int16_t>(grid, kPatchOffVStep);
  patch.values = RecordGet<int16_t>(grid, kPatchOffValues);
  const int32_t pu = PatchCountU(grid), pv = PatchCountV(grid);
  const int32_t nu = RecordGet<uint16_t>(grid, kPatchOffUCreases), nv = RecordGet<uint16_t>(grid, kPatchOffVCreases);
  const MemHandle creaseBlock = RecordGet<uint32_t>(grid, kPatchOffCreaseBlock);
  std::vector<int16_t> creases;
  if (creaseBlock != 0 && MemHandleValid(creaseBlock)) {
    const auto* list = static_cast<const int16_t*>(MemHandleDref(creaseBlock));
    const int32_t size = MemHandleSize(creaseBlock) / 2;
    // One list holds the u creases and then the v creases, as 16-bit values.
    creases.assign(list, list + std::min(size, nu + nv));
  }
  // A short list is filled up with zeros, which PatchRuns ignores because a crease must be greater
  // than the start.
  creases.resize(static_cast<size_t>(nu + nv), 0);
  std::vector<int32_t> runsU(static_cast<size_t>(std::max(pu, 1))), runsV(static_cast<size_t>(std::max(pv, 1)));
  const int32_t countU = PatchRuns(pu, creases.data(), nu, 4, runsU.data());
  const int32_t countV = PatchRuns(pv, creases.data() + nu, nv, 4, runsV.data());
  // Locked for the whole run, as chunk addresses are kept between lookups.
  PoolLock(nodePool);
  PoolLock(vertexPool);
  for (int32_t ru = 0, a0 = 0; ru < countU && !ErrAnyPending(); a0 += runsU[ru++])
    for (int32_t rv = 0, b0 = 0; rv < countV && !ErrAnyPending(); b0 += runsV[rv++]) {
      for (int32_t a = a0; a < a0 + runsU[ru] && !ErrAnyPending(); ++a)
        for (int32_t b = b0; b < b0 + runsV[rv] && !ErrAnyPending(); ++b) {
          const int32_t node = PatchNode(grid, a, b, m, patch, fixed);
          if (node < 0) break;
          if (fixed)
            FacetFixedPatch(&patch, Node(node));
          else
            FacetPatchClipDepth(&patch, Node(node));
        }
      leaves += FlushFacetLeaves(&patch);
      EmptyFacetPools();
    }
  PoolUnlock(vertexPool);
  PoolUnlock(nodePool);
  return leaves;
}

int32_t DrawSurfaceGrid(MemHandle handle) {
  lastClipFlags = 0;
  if (handle == 0 || !MemHandleValid(handle) || !StartFacetPools()) return 0;
  const Renderer* r = CurrentRendererRecord();
  RdrProjection proj{0, 0, 0, 0, 0, 0};
  Rdr(&RenderServices::getProjection, &proj);
  const double c[2] = {r != nullptr ? r->centreX : 0.0, r != nullptr ? r->centreY : 0.0};
  // Without a renderer record the view counts as parallel, centred on zero.
  SetFacetProjection(r != nullptr ? r->parallel : 1, r != nullptr ? r->eyeDistance : 0.0, c);
  // The projection's sides may come in either order, so each pair is sorted; x and y are then
  // taken relative to the centre.
  double view[6] = {std::min(proj.left, proj.right) - c[0], std::min(proj.top, proj.bottom) - c[1], proj.nearDepth,
                    std::max(proj.left, proj.right) - c[0], std::max(proj.top, proj.bottom) - c[1], proj.farDepth};
  double guard[6];
  // The guard box adds half the view's size on each side: a view from -300 to 300 gets a guard
  // from -600 to 600.
  for (int32_t i = 0; i < 3; ++i) {
    const double half = (view[3 + i] - view[i]) / 2.0;
    guard[i] = view[i] - half;
    guard[3 + i] = view[3 + i] + half;
  }
  // The perspective weight is zero at z = -eyeDistance, so the guard must stop short of that. With
  // the near plane at -800 and the eye at 1000 it moves to -900, halfway between them.
  if (perspective && FpCmp(std::fabs(guard[2]), eyeDistance) > 0) guard[2] = (view[2] - eyeDistance) * 0.5;
  SetFacetViewBoxes(view, guard);
  SetFacetLeafSink(&CollectFacetLeaf);

  double m[16];
  // Starts as the identity, so m is a usable transform even if the service writes nothing.
  for (int32_t i = 0; i < 16; ++i) m[i] = i % 5 == 0 ? 1.0 : 0.0;
  Rdr(&RenderServices::getMatrix, static_cast<double*>(m));
  void* grid = MemHandleLock(handle);
  int32_t leaves = 0;
  if (grid == nullptr) return 0;
  double local[6];
  GridControlBounds(grid, local);
  double box[6] = {1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
  double corners[8][3];
  for (int32_t k = 0; k < 8; ++k) {
    // The three bits of k pick low or high for x, y and z; k = 5 is high x, low y, high z. A
    // rotated box is no longer aligned with the axes, so all eight corners are transformed and
    // bounded anew.
    const double p[3] = {local[(k & 1) ? 3 : 0], local[(k & 2) ? 4 : 1], local[(k & 4) ? 5 : 2]};
    TransformPoint(m, p, corners[k]);
    for (int32_t i = 0; i < 3; ++i) {
      box[i] = std::min(box[i], corners[k][i]);
      box[3 + i] = std::max(box[3 + i], corners[k][i]);
    }
  }
  bool draw = box[2] <= view[5];
  if (draw && box[2] < view[2]) lastClipFlags |= kGridClipNear;
  // A box that reaches before the near plane may come close to the eye, so it is not projected and
  // is compared as it stands.
  if (draw && (lastClipFlags & kGridClipNear) == 0 && perspective) {
    double projected[6];
    ProjectBoxPerspective(box, projected, eyeDistance);
    std::memcpy(box, projected, sizeof box);
  }
  if (draw && (box[5] < view[2] || box[3] < view[0] || box[0] > view[3] || box[4] < view[1] || box[1] > view[4]))
    draw = false;
  if (draw) {
    // Records which sides of the view the box crosses, for LastGridClipFlags; a grid that is not
    // drawn gets none of these.
    if (box[5] > view[5]) lastClipFlags |= kGridClipFar;
    if (box[0] < view[0]) lastClipFlags |= kGridClipLeft;
    if (box[3] > view[3]) lastClipFlags |= kGridClipRight;
    if (box[1] < view[1]) lastClipFlags |= kGridClipBelow;
    if (box[4] > view[4]) lastClipFlags |= kGridClipAbove;
  }
  // The fixed-point path wants every scaled value within 32 bits.
  const bool fixed = draw && (lastClipFlags & kGridClipNear) == 0 &&
                     std::all_of(box, box + 6, [](double x) { return std::fabs(x) <= 4096.0; });
  // The fixed path does no clipping, so it is limited to boxes that stay behind the near plane and
  // within 4096 units, or 4194304 in 22.10. Other grids take the real path through ClipDepth.
  if (draw) leaves = DrawGridBlocks(grid, m, fixed);
  MemHandleUnlock(handle);
  // After an error the pools are deleted, so the next drawing starts with new ones.
  if (ErrAnyPending()) QuitFacetPools();
  return leaves;
}
