#include "surfaces/facets/PatchTessellator.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "curves/BezierEval.h"
#include "platform/korvath/Numbers.h"
#include "surfaces/patches/BezierPatch.h"
#include "surfaces/SurfaceErrors.h"
#include "surfaces/SurfaceRecords.h"

namespace {

// Pieces narrower than this many units are not cut again: 1/128 of the surface.
constexpr int32_t kFinestSpan = 256;
// Halvings from the whole surface down to the finest span.
constexpr int32_t kParamBits = 7;

// A facet strays from the surface by at most what its strip strays across u, plus
// what the strip's border curves stray along v, plus a quarter of the strip's
// twist. The strips take half the tolerance; the rest is shared between the other
// two at each interval as they need it.
constexpr double kAcrossUShare = 0.5;
// Strips are cut across u until their twist is within this share of what is left
// (or cutting along v down to the finest span could bring it there), so that the
// cuts along v can still meet the budget.
constexpr double kTwistGuideShare = 0.5;


int32_t gCornerNormals = 0;

// The vertices of one direction of a mesh and how the patches of that direction
// share them: patch i spans vertex indices start[i] .. start[i + 1], at local
// fractions 0 and 1 at its two ends and `local` in between.
struct Axis {
  std::vector<ParamUnit> params;
  std::vector<int32_t> start;
  std::vector<double> local;
  double Local(int32_t patch, int32_t index) const {
    if (index == start[patch]) return 0.0;
    if (index == start[patch + 1]) return 1.0;
    return local[index];
  }
};

// The axis of a parameter list over n patches: each boundary found in turn within 1
// unit; false when the list misses one.
bool AxisFromList(const ParamUnit* list, int32_t count, int32_t patches, Axis* axis) {
  axis->params.assign(list, list + count);
  axis->start.assign(1, 0);
  axis->local.assign(count, 0.0);
  if (count < 2 || CompareParams(list[0], 0) != 0) return false;
  int32_t at = 0;
  for (int32_t i = 1; i <= patches; ++i) {
    const ParamUnit boundary = PatchBoundaryParam(i, patches);
    int32_t found = -1;
    for (int32_t r = at + 1; r < count; ++r)
      if (CompareParams(list[r], boundary) == 0) {
        found = r;
        break;
      }
    if (found < 0) return false;
    const double lo = list[at], span = static_cast<double>(list[found]) - lo;
    for (int32_t r = at + 1; r < found; ++r) axis->local[r] = span > 0 ? (list[r] - lo) / span : 0.0;
    axis->start.push_back(found);
    at = found;
  }
  return at == count - 1;
}

// The axis of even cuts: each patch in cuts + 1 equal parts; the parameters are cut
// from each part's range in turn, as the pieces of the grid are.
Axis AxisFromCuts(int32_t patches, int32_t cuts, bool blockParams) {
  Axis axis;
  const int32_t step = patches > 0 ? kParamUnits / patches : kParamUnits;
  auto boundary = [&](int32_t k) {
    if (k >= patches) return static_cast<ParamUnit>(kParamUnits);
    return blockParams ? static_cast<ParamUnit>(k * step) : PatchBoundaryParam(k, patches);
  };
  axis.start.push_back(0);
  axis.params.push_back(0);
  axis.local.push_back(0.0);
  for (int32_t i = 0; i < patches; ++i) {
    int32_t lo = boundary(i);
    const int32_t hi = boundary(i + 1);
    for (int32_t c = 0; c < cuts; ++c) {
      const double t = 1.0 / (cuts - c + 1);
      lo += static_cast<int32_t>((hi - lo) * t);
      axis.params.push_back(static_cast<ParamUnit>(lo));
      // The vertex sits at its parameter, so its coordinates and texture agree.
      axis.local.push_back(static_cast<double>(lo - boundary(i)) / (hi - boundary(i)));
    }
    axis.params.push_back(static_cast<ParamUnit>(hi));
    axis.local.push_back(0.0);
    axis.start.push_back(static_cast<int32_t>(axis.params.size()) - 1);
  }
  return axis;
}

// The sub-axis of patches first .. first + count - 1, parameters kept as they are.
Axis SubAxis(const Axis& whole, int32_t first, int32_t count) {
  Axis axis;
  const int32_t a = whole.start[first], b = whole.start[first + count];
  axis.params.assign(whole.params.begin() + a, whole.params.begin() + b + 1);
  axis.local.assign(whole.local.begin() + a, whole.local.begin() + b + 1);
  for (int32_t i = 0; i <= count; ++i) axis.start.push_back(whole.start[first + i] - a);
  return axis;
}

void ToPoint(const double* h, int32_t k, double* out) {
  // Points without a weight are copied: no division in the hot loops.
  if (k != 4 || h[3] == 0.0) {
    out[0] = h[0];
    out[1] = h[1];
    out[2] = h[2];
    return;
  }
  const double w = h[3];
  out[0] = h[0] / w;
  out[1] = h[1] / w;
  out[2] = h[2] / w;
}

// Bernstein weights of degree `degree` at t, built up a degree at a time so that
// t = 0 and t = 1 give exactly one weight 1 and the rest 0.
void BernsteinWeights(int32_t degree, double t, double* w) {
  const double s = 1.0 - t;
  w[0] = 1.0;
  for (int32_t d = 1; d <= degree; ++d) {
    w[d] = t * w[d - 1];
    for (int32_t i = d - 1; i >= 1; --i) w[i] = s * w[i] + t * w[i - 1];
    w[0] = s * w[0];
  }
}

// The weights of every vertex of one patch of an axis: (degree + 1) per vertex from
// start[patch] to start[patch + 1].
void AxisWeights(const Axis& axis, int32_t patch, int32_t degree, std::vector<double>* weights) {
  const int32_t first = axis.start[patch], last = axis.start[patch + 1];
  weights->resize(static_cast<size_t>((last - first + 1) * (degree + 1)));
  for (int32_t r = first; r <= last; ++r)
    BernsteinWeights(degree, axis.Local(patch, r), weights->data() + (r - first) * (degree + 1));
}

// Writes the vertices of patches (firstU + i, firstV + j) of the axes into points (a
// grid of the axes' sizes). Each patch column in v is taken as one u curve (the
// patch's rows weighted at that v) and each vertex of a row as that curve weighted
// at its u; the weights of a parameter are worked out once for every patch that
// shares it. A shared border vertex comes out bit for bit the same from either
// patch: the weights there are exactly 1 and 0, so it is the border's own control
// points weighted alike. `wanted` picks the patches (all when null).
template <class Wanted>
bool EvaluatePatches(void* grid, const Axis& u, const Axis& v, int32_t firstU, int32_t firstV, double* points,
                     Wanted wanted) {
  const int32_t columns = static_cast<int32_t>(v.params.size());
  const int32_t patchesU = static_cast<int32_t>(u.start.size()) - 1;
  const int32_t patchesV = static_cast<int32_t>(v.start.size()) - 1;
  PatchNet net;
  std::vector<double> uWeights, curves;
  std::vector<std::vector<double>> vWeights(patchesV);
  for (int32_t i = 0; i < patchesU; ++i) {
    bool weighed = false;
    for (int32_t j = 0; j < patchesV; ++j) {
      if (!wanted(i, j)) continue;
      if (!LoadPatchNet(grid, firstU + i, firstV + j, &net)) return false;
      const int32_t m = net.m, n = net.n, k = net.k;
      if (!weighed) AxisWeights(u, i, m, &uWeights);
      weighed = true;
      if (vWeights[j].empty()) AxisWeights(v, j, n, &vWeights[j]);
      // Border vertices a neighbouring patch has written already are the same bit for
      // bit: left as they are.
      const int32_t c0 = v.start[j] + (j > 0 && wanted(i, j - 1) ? 1 : 0), count = v.start[j + 1] - c0 + 1;
      const int32_t w0 = c0 - v.start[j];
      // The u curve of every column of the patch: (m + 1) points of k values.
      const int32_t curveSize = (m + 1) * k;
      curves.resize(static_cast<size_t>(count * curveSize));
      for (int32_t c = 0; c < count; ++c) {
        const double* w = vWeights[j].data() + (c + w0) * (n + 1);
        double* curve = curves.data() + c * curveSize;
        for (int32_t a = 0; a <= m; ++a) {
          const double* row = net.At(a, 0);
          for (int32_t e = 0; e < k; ++e) {
            double sum = w[0] * row[e];
            for (int32_t b = 1; b <= n; ++b) sum += w[b] * row[b * k + e];
            curve[a * k + e] = sum;
          }
        }
      }
      for (int32_t r = u.start[i] + (i > 0 && wanted(i - 1, j) ? 1 : 0); r <= u.start[i + 1]; ++r) {
        const double* w = uWeights.data() + (r - u.start[i]) * (m + 1);
        double* out = points + (int64_t{r} * columns + c0) * 3;
        if (m == 3 && k == 3) {
          // The common bicubic case, unrolled.
          for (int32_t c = 0; c < count; ++c, out += 3) {
            const double* q = curves.data() + c * 12;
            for (int32_t e = 0; e < 3; ++e) out[e] = w[0] * q[e] + w[1] * q[3 + e] + w[2] * q[6 + e] + w[3] * q[9 + e];
          }
          continue;
        }
        for (int32_t c = 0; c < count; ++c, out += 3) {
          const double* q = curves.data() + c * curveSize;
          double h[4];
          for (int32_t e = 0; e < k; ++e) {
            double sum = w[0] * q[e];
            for (int32_t a = 1; a <= m; ++a) sum += w[a] * q[a * k + e];
            h[e] = sum;
          }
          ToPoint(h, k, out);
        }
      }
    }
  }
  return true;
}

// A new mesh of the axes' sizes with room for the arrays of `arrays` from the start
// (the later steps fill them in place), bounds from the grid.
MemHandle NewAxisMesh(const void* grid, const Axis& u, const Axis& v, int32_t options, int32_t arrays) {
  const int32_t rows = static_cast<int32_t>(u.params.size()), columns = static_cast<int32_t>(v.params.size());
  const MemHandle mesh = NewGridMesh(kMeshPoints | arrays, options, rows, columns);
  if (mesh == 0) return 0;
  std::memcpy(static_cast<uint8_t*>(MemHandleDref(mesh)) + kMeshOffBounds,
              static_cast<const uint8_t*>(grid) + kPatchOffBounds, 6 * sizeof(double));
  return mesh;
}

// Normals for a mesh of points only: from the grid, or exact from the patches.
bool FinishNormals(MemHandle* mesh, void* grid, const Axis& u, const Axis& v, int32_t firstU, int32_t firstV,
                   bool exact) {
  if (GridMeshAddArray(mesh, kMeshNormals) != 0) return false;
  void* m = MemHandleLock(*mesh);
  double* normals = nullptr;
  GetGridMeshArrays(m, nullptr, &normals, nullptr, nullptr);
  if (!exact) {
    GridComputeNormals(m);
  } else {
    const int32_t columns = static_cast<int32_t>(v.params.size());
    // A border vertex takes the normal of the patch that ends there in u and of the
    // one that starts there in v.
    for (int32_t i = 0; i + 1 < static_cast<int32_t>(u.start.size()); ++i)
      for (int32_t j = 0; j + 1 < static_cast<int32_t>(v.start.size()); ++j)
        for (int32_t r = (i == 0 ? u.start[i] : u.start[i] + 1); r <= u.start[i + 1]; ++r)
          for (int32_t c = v.start[j];
               c < v.start[j + 1] || (c == v.start[j + 1] && j + 2 == static_cast<int32_t>(v.start.size())); ++c)
            ExactPatchNormal(grid, firstU + i, firstV + j, u.Local(i, r), v.Local(j, c),
                             normals + (int64_t{r} * columns + c) * 3);
  }
  MemHandleUnlock(*mesh);
  return true;
}

void Merge(std::vector<ParamUnit>& into, ParamUnit value) {
  auto at = std::lower_bound(into.begin(), into.end(), value);
  if (at != into.end() && CompareParams(*at, value) == 0) return;
  if (at != into.begin() && CompareParams(*(at - 1), value) == 0) return;
  into.insert(at, value);
}

// A control point as a place: three-value points are read where they are.
inline const double* PlaceOf(const double* h, int32_t k, double* scratch) {
  if (k == 3) return h;
  ToPoint(h, k, scratch);
  return scratch;
}

// How far the two facets of a piece's corners stray from the plane through them at
// the middle, where a piece flat along both directions still bends: the twist of
// its corner quad, squared (compared with squared limits: no root per piece).
double PatchTwist2(const PatchNet& piece) {
  double sa[3], sb[3], sc[3], sd[3];
  const double* a = PlaceOf(piece.At(0, 0), piece.k, sa);
  const double* b = PlaceOf(piece.At(piece.m, 0), piece.k, sb);
  const double* c = PlaceOf(piece.At(piece.m, piece.n), piece.k, sc);
  const double* d = PlaceOf(piece.At(0, piece.n), piece.k, sd);
  double twist = 0;
  for (int32_t i = 0; i < 3; ++i) twist += (a[i] - b[i] + c[i] - d[i]) * (a[i] - b[i] + c[i] - d[i]);
  return twist * 0.0625;
}

// Whether the piece's corner quad is longer across u than along v.
bool LongerAcrossU(const PatchNet& piece) {
  double sa[3], sb[3], sd[3];
  const double* a = PlaceOf(piece.At(0, 0), piece.k, sa);
  const double* b = PlaceOf(piece.At(piece.m, 0), piece.k, sb);
  const double* d = PlaceOf(piece.At(0, piece.n), piece.k, sd);
  double acrossU = 0, alongV = 0;
  for (int32_t i = 0; i < 3; ++i) {
    acrossU += (b[i] - a[i]) * (b[i] - a[i]);
    alongV += (d[i] - a[i]) * (d[i] - a[i]);
  }
  return acrossU >= alongV;
}

// Whether a curve of degree + 1 points (k values each) lies within the tolerance of
// its chord, each control point near its place on it; with halves, their points are
// tested instead (a tighter test, for when the curve's own points do not settle it).
// (Bicubic three-value curves take CubicStray2 instead.)
bool CurveRunsFlat(const double* curve, const double* lo, const double* hi, int32_t degree, int32_t k,
                   double tolerance) {
  double a[3], b[3];
  ToPoint(curve, k, a);
  ToPoint(curve + degree * k, k, b);
  const int32_t parts = lo != nullptr ? 2 : 1;
  for (int32_t h = 0; h < parts; ++h) {
    const double* run = parts == 1 ? curve : (h == 0 ? lo : hi);
    for (int32_t i = (h == 0 ? 1 : 0); i < degree + (h == parts - 1 ? 0 : 1); ++i) {
      double q[3];
      ToPoint(run + i * k, k, q);
      const double s = (h + static_cast<double>(i) / degree) / parts;
      const double d[3] = {q[0] - (a[0] + s * (b[0] - a[0])), q[1] - (a[1] + s * (b[1] - a[1])),
                           q[2] - (a[2] + s * (b[2] - a[2]))};
      if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] > tolerance * tolerance) return false;
    }
  }
  return true;
}

// de Casteljau halving of one curve of degree + 1 points of k values.
void HalveCurveOf(const double* in, int32_t degree, int32_t k, double* lo, double* hi) {
  double work[8 * 4];
  for (int32_t i = 0; i < (degree + 1) * k; ++i) work[i] = in[i];
  for (int32_t c = 0; c < k; ++c) {
    lo[c] = work[c];
    hi[degree * k + c] = work[degree * k + c];
  }
  for (int32_t level = 1; level <= degree; ++level) {
    for (int32_t i = 0; i < (degree - level + 1) * k; ++i) work[i] = 0.5 * (work[i] + work[i + k]);
    for (int32_t c = 0; c < k; ++c) {
      lo[level * k + c] = work[c];
      hi[(degree - level) * k + c] = work[(degree - level) * k + c];
    }
  }
}

// The cubic three-value halving with every value in a register: a work array costs
// a stalled store and reload at every level.
void HalveCubic3(const double* in, double* lo, double* hi) {
  for (int32_t c = 0; c < 3; ++c) {
    const double p0 = in[c], p1 = in[3 + c], p2 = in[6 + c], p3 = in[9 + c];
    const double a = 0.5 * (p0 + p1), b = 0.5 * (p1 + p2), e = 0.5 * (p2 + p3);
    const double f = 0.5 * (a + b), g = 0.5 * (b + e);
    const double mid = 0.5 * (f + g);
    lo[c] = p0;
    lo[3 + c] = a;
    lo[6 + c] = f;
    lo[9 + c] = mid;
    hi[c] = mid;
    hi[3 + c] = g;
    hi[6 + c] = e;
    hi[9 + c] = p3;
  }
}

// SplitPatchU at 0.5 of a bicubic three-value net, its columns halved in registers
// (the same values: halving and weighting by 0.5 round alike).
void HalveBicubicU(const PatchNet& piece, PatchNet* lo, PatchNet* hi) {
  lo->m = hi->m = 3;
  lo->n = hi->n = 3;
  lo->k = hi->k = 3;
  for (int32_t j = 0; j < 4; ++j)
    for (int32_t c = 0; c < 3; ++c) {
      const int32_t at = j * 3 + c;
      const double p0 = piece.p[at], p1 = piece.p[12 + at], p2 = piece.p[24 + at], p3 = piece.p[36 + at];
      const double a = 0.5 * (p0 + p1), b = 0.5 * (p1 + p2), e = 0.5 * (p2 + p3);
      const double f = 0.5 * (a + b), g = 0.5 * (b + e);
      const double mid = 0.5 * (f + g);
      lo->p[at] = p0;
      lo->p[12 + at] = a;
      lo->p[24 + at] = f;
      lo->p[36 + at] = mid;
      hi->p[at] = mid;
      hi->p[12 + at] = g;
      hi->p[24 + at] = e;
      hi->p[36 + at] = p3;
    }
}

void HalveCurve(const double* in, int32_t degree, int32_t k, double* lo, double* hi) {
  if (degree == 3 && k == 3) return HalveCubic3(in, lo, hi);
  HalveCurveOf(in, degree, k, lo, hi);
}

// How far a cubic of three-value points (`stride` values apart) strays from its
// chord, squared, as its halves' control points measure it (the test IsPatchFlatU
// and IsPatchFlatV make on each run). The halves need not be made: each of their
// points strays from its place on the chord by a fixed blend of what the cubic's
// own two inner points stray (e1, e2), and those blends are never more than 3/4 of
// the larger, so the halves settle whatever the cubic's own points would.
inline double CubicStray2(const double* p, int32_t stride) {
  const double* a = p;
  const double* b = p + 3 * stride;
  double best = 0;
  double e1[3], e2[3];
  for (int32_t c = 0; c < 3; ++c) {
    e1[c] = p[stride + c] - (a[c] + (1.0 / 3) * (b[c] - a[c]));
    e2[c] = p[2 * stride + c] - (a[c] + (2.0 / 3) * (b[c] - a[c]));
  }
  auto norm2 = [](double x, double y, double z) { return x * x + y * y + z * z; };
  // Half points 1 and 5 stray e1 / 2 and e2 / 2, points 2 and 4 (2 e1 + e2) / 4 and
  // (e1 + 2 e2) / 4; the shared middle point strays 3 (e1 + e2) / 8, the mean of
  // those two, so never further than both.
  best = std::max(best, 0.25 * norm2(e1[0], e1[1], e1[2]));
  best = std::max(best, 0.25 * norm2(e2[0], e2[1], e2[2]));
  best = std::max(best, 0.0625 * norm2(2 * e1[0] + e2[0], 2 * e1[1] + e2[1], 2 * e1[2] + e2[2]));
  best = std::max(best, 0.0625 * norm2(e1[0] + 2 * e2[0], e1[1] + 2 * e2[1], e1[2] + 2 * e2[2]));
  return best;
}

// IsPatchFlatU on a bicubic three-value piece without making its halves.
bool BicubicFlatU(const PatchNet& piece, double tolerance) {
  const double limit = tolerance * tolerance;
  for (int32_t r = 0; r < 4; ++r)
    if (CubicStray2(piece.p + r * 3, 12) > limit) return false;
  return true;
}

// Cuts of one patch. Across u the patch is cut into strips, each flat across u and
// untwistable along v. Along v the strips are not cut one by one (the cuts of all of
// them end in one list anyway): the iso-curves at the strip borders are cut
// together, until each is flat along v and each strip between two of them barely
// twisted. A strip flat across u lies near the ruled surface between its border
// curves, which lies near the blend of its corners when both curves are flat, which
// two facets meet within a quarter of its twist; the three add up to the tolerance.
struct Refiner {
  double acrossU = 0;     // what the strips may stray from their ruled surfaces
  double alongV = 0;      // what is left for the border curves and the strips' twist
  double twistGuide2 = 0;  // a twist the strips should be able to reach along v, squared
  std::vector<ParamUnit>* us = nullptr;
  std::vector<ParamUnit>* vs = nullptr;
  size_t borders = 0;                       // strip borders of the patch
  std::vector<std::vector<double>> levels;  // per depth: all border curves (halves below 0)
  std::vector<double> allowed;              // per border curve at the current interval
  std::vector<PatchNet> halvesU;            // the two halves at each depth across u
  size_t failedCurve = 0;                   // what last kept an interval from settling
  // The halvings of one patch column (u) or patch row (v), node 1 the whole patch
  // and node n's halves 2n and 2n + 1: which were cut already, and which have every
  // piece below them down to the finest span. All patches of a row share the same
  // halvings, so once one of them has cut an interval to the end, the others have
  // nothing left to add there and skip it.
  struct Halvings {
    std::bitset<(size_t{2} << kParamBits)> cut, finished;  // nodes 1 .. 2^(kParamBits+1) - 1
  };
  std::vector<Halvings> columns, rows;
  Halvings* column = nullptr;
  Halvings* row = nullptr;
  bool wantBorders = true;  // whether this patch's strips are still cut along v

  // Whether every piece below reaches the finest span (nothing further to cut).
  bool RefineU(const PatchNet& piece, int32_t uLo, int32_t uHi, int32_t vLo, int32_t vHi, size_t depth = 0,
               size_t node = 1) {
    if (uHi - uLo > kFinestSpan) {
      if (!wantBorders && column->finished[node]) return true;
      // A twisted piece is cut across its longer side first, so its facets stay
      // near square instead of slivers; and across u whenever cutting along v down
      // to the finest span could not untwist it (twist shrinks with each side).
      const double twist2 = PatchTwist2(piece);
      const double shrink = static_cast<double>(kFinestSpan) / (vHi - vLo);
      const bool untwistAlongV =
          twist2 <= twistGuide2 || (!LongerAcrossU(piece) && twist2 * shrink * shrink <= twistGuide2);
      // The halves live in one pair of nets per depth, made once for all patches
      // (never resized here: the piece may be one of them).
      PatchNet& lo = halvesU[2 * depth];
      PatchNet& hi = halvesU[2 * depth + 1];
      const bool bicubic = piece.m == 3 && piece.n == 3 && piece.k == 3;
      bool flat = false, split = false;
      if (untwistAlongV) {
        if (bicubic) {
          flat = BicubicFlatU(piece, acrossU);
        } else if (!(flat = IsNetFlatU(piece, acrossU))) {
          SplitPatchU(piece, 0.5, &lo, &hi);
          flat = IsPatchFlatU(piece, lo, hi, acrossU);
          split = true;
        }
      }
      if (flat) {
        // A strip: its u = 0 row is the iso-curve at its left border.
        if (wantBorders) AddBorder(piece, 0);
        return false;
      }
      const int32_t mid = uLo + static_cast<int32_t>((uHi - uLo) * 0.5);
      if (!column->cut[node]) us->push_back(static_cast<ParamUnit>(mid));
      column->cut[node] = true;
      // Without strips to collect, halves another patch of the column finished need
      // not be made.
      if (!wantBorders && (mid - uLo <= kFinestSpan || column->finished[2 * node]) &&
          (uHi - mid <= kFinestSpan || column->finished[2 * node + 1])) {
        column->finished[node] = true;
        return true;
      }
      if (!split) {
        if (bicubic)
          HalveBicubicU(piece, &lo, &hi);
        else
          SplitPatchU(piece, 0.5, &lo, &hi);
      }
      const bool loFinished = RefineU(lo, uLo, mid, vLo, vHi, depth + 1, 2 * node);
      const bool hiFinished = RefineU(hi, mid, uHi, vLo, vHi, depth + 1, 2 * node + 1);
      if (loFinished && hiFinished) column->finished[node] = true;
      return loFinished && hiFinished;
    }
    if (wantBorders) AddBorder(piece, 0);
    return true;
  }

  void AddBorder(const PatchNet& piece, int32_t row) {
    // The row's points lie side by side in the net.
    const double* first = piece.At(row, 0);
    levels[0].insert(levels[0].end(), first, first + (piece.n + 1) * piece.k);
    ++borders;
  }

  // The patch cut into strips, then the v cuts of all of them; patch column i and
  // row j of the refined block.
  void RefinePatch(const PatchNet& net, size_t i, size_t j, int32_t uLo, int32_t uHi, int32_t vLo, int32_t vHi) {
    if (levels.empty()) levels.resize(1);
    // Every cut across u halves the width, down to the finest span at most.
    if (halvesU.empty()) halvesU.resize(2 * (kParamBits + 1));
    if (columns.size() <= i) columns.resize(i + 1);
    if (rows.size() <= j) rows.resize(j + 1);
    column = &columns[i];
    row = &rows[j];
    levels[0].clear();
    borders = 0;
    failedCurve = 0;
    // Strips are only wanted for the cuts along v.
    wantBorders = !row->finished[1];
    RefineU(net, uLo, uHi, vLo, vHi);
    if (!wantBorders) return;
    AddBorder(net, net.m);
    if (RefineBorders(0, 0, net.n, net.k, vLo, vHi)) row->finished[1] = true;
  }

  // The border curves at levels[depth] from `offset` (already halves of their parent's
  // when depth > 0) over vLo..vHi; true when every piece below reaches the finest span.
  bool RefineBorders(size_t depth, size_t offset, int32_t degree, int32_t k, int32_t vLo, int32_t vHi,
                     size_t node = 1) {
    if (vHi - vLo <= kFinestSpan) return true;
    if (row->finished[node]) return true;
    const size_t curves = borders, curveSize = static_cast<size_t>((degree + 1) * k);
    if (levels.size() < depth + 2) levels.resize(depth + 2);
    std::vector<double>& halves = levels[depth + 1];
    if (halves.size() < 2 * curves * curveSize) halves.resize(2 * curves * curveSize);
    const double* at = levels[depth].data() + offset;
    double* lo = halves.data();
    double* hi = halves.data() + curves * curveSize;
    // A strip's two facets stray from the blend of its corners by a quarter of its
    // twist; what is left of the budget is what its border curves may stray.
    auto twistLeft = [&](size_t b) {
      double sa[3], sc[3], sd[3], se[3];
      const double* a = PlaceOf(at + b * curveSize, k, sa);
      const double* c = PlaceOf(at + (b + 1) * curveSize, k, sc);
      const double* d = PlaceOf(at + (b + 1) * curveSize + degree * k, k, sd);
      const double* e = PlaceOf(at + b * curveSize + degree * k, k, se);
      double twist = 0;
      for (int32_t i = 0; i < 3; ++i) twist += (a[i] - c[i] + d[i] - e[i]) * (a[i] - c[i] + d[i] - e[i]);
      return alongV - 0.25 * std::sqrt(twist);
    };
    const bool cubic = degree == 3 && k == 3;
    // The strip or curve that kept the last interval from settling most likely
    // keeps this one too: tried first, it spares the walk over all the others.
    bool settled = true;
    if (failedCurve < curves) {
      double left = alongV;
      if (failedCurve > 0) left = std::min(left, twistLeft(failedCurve - 1));
      if (failedCurve + 1 < curves) left = std::min(left, twistLeft(failedCurve));
      settled = left > 0 && (!cubic || CubicStray2(at + failedCurve * curveSize, 3) <= left * left);
    }
    if (cubic && settled) {
      // One pass: each curve may stray what the twist of the strips on either side
      // leaves (the larger twist leaves the less).
      double before = 0;
      for (size_t b = 0; b < curves && settled; ++b) {
        const double* curve = at + b * 12;
        double after = 0;
        if (b + 1 < curves) {
          const double* next = curve + 12;
          for (int32_t i = 0; i < 3; ++i) {
            const double d = curve[i] - next[i] + next[9 + i] - curve[9 + i];
            after += d * d;
          }
        }
        const double left = alongV - 0.25 * std::sqrt(std::max(before, after));
        settled = left > 0 && CubicStray2(curve, 3) <= left * left;
        if (!settled) failedCurve = b;
        before = after;
      }
    }
    if (!cubic) allowed.assign(curves, alongV);
    for (size_t b = 0; b + 1 < curves && settled && !cubic; ++b) {
      const double left = twistLeft(b);
      settled = left > 0;
      allowed[b] = std::min(allowed[b], left);
      allowed[b + 1] = std::min(allowed[b + 1], left);
      if (!settled) failedCurve = b;
    }
    // Flatness: a curve's own points settle it, else its halves do; only the curves
    // that need them are halved unless the interval is cut.
    size_t halved = 0;
    for (size_t b = 0; b < curves && settled && !cubic; ++b) {
      const double* curve = at + b * curveSize;
      if (CurveRunsFlat(curve, nullptr, nullptr, degree, k, allowed[b])) continue;
      for (; halved <= b; ++halved)
        HalveCurve(at + halved * curveSize, degree, k, lo + halved * curveSize, hi + halved * curveSize);
      settled = CurveRunsFlat(curve, lo + b * curveSize, hi + b * curveSize, degree, k, allowed[b]);
    }
    if (settled) return false;
    const int32_t mid = vLo + static_cast<int32_t>((vHi - vLo) * 0.5);
    if (!row->cut[node]) vs->push_back(static_cast<ParamUnit>(mid));
    row->cut[node] = true;
    // Halves at the finest span are not cut again, nor halves another patch of the
    // row has finished: nothing to make them for.
    const bool loDone = mid - vLo <= kFinestSpan || row->finished[2 * node];
    const bool hiDone = vHi - mid <= kFinestSpan || row->finished[2 * node + 1];
    bool finished = loDone && hiDone;
    if (!finished) {
      for (; halved < curves; ++halved)
        HalveCurve(at + halved * curveSize, degree, k, lo + halved * curveSize, hi + halved * curveSize);
      finished = RefineBorders(depth + 1, 0, degree, k, vLo, mid, 2 * node);
      finished = RefineBorders(depth + 1, curves * curveSize, degree, k, mid, vHi, 2 * node + 1) && finished;
    }
    if (finished) row->finished[node] = true;
    return finished;
  }
};

// The lists as one handle: u values then v values.
MemHandle ListsHandle(const std::vector<ParamUnit>& us, const std::vector<ParamUnit>& vs) {
  const MemHandle h = MemNewHandle(static_cast<int32_t>((us.size() + vs.size()) * sizeof(ParamUnit)));
  if (h == 0) return 0;
  auto* out = static_cast<ParamUnit*>(MemHandleDref(h));
  std::copy(us.begin(), us.end(), out);
  std::copy(vs.begin(), vs.end(), out + us.size());
  return h;
}

// The grid's lists as two vectors, checked against the mesh they made; false when
// the handle is missing or does not match (then the caller starts afresh).
bool ReadLists(const void* grid, int32_t rows, int32_t columns, std::vector<ParamUnit>* us,
               std::vector<ParamUnit>* vs) {
  const MemHandle lists = RecordGet<uint32_t>(grid, kPatchOffTessLists);
  if (lists == 0 || rows < 2 || columns < 2) return false;
  const int32_t size = MemHandleSize(lists);
  if (size < 0 || size / 2 < rows + columns) return false;
  const auto* values = static_cast<const ParamUnit*>(MemHandleDref(lists));
  us->assign(values, values + rows);
  vs->assign(values + rows, values + rows + columns);
  for (const auto* list : {us, vs}) {
    if (CompareParams(list->back(), kParamUnits) != 0 || list->front() != 0) return false;
    for (size_t i = 1; i < list->size(); ++i)
      if ((*list)[i] <= (*list)[i - 1]) return false;
  }
  return true;
}

void ReplaceLists(void* grid, MemHandle lists) {
  const MemHandle old = RecordGet<uint32_t>(grid, kPatchOffTessLists);
  if (old != 0 && old != lists) MemHandleRelease(old);
  RecordPut<uint32_t>(grid, kPatchOffTessLists, lists);
}

// The refined cuts of patches [u0..u1] x [v0..v1], each in its own parameter range.
bool RefinePatches(void* grid, int32_t u0, int32_t u1, int32_t v0, int32_t v1, double tolerance,
                   std::vector<ParamUnit>* us, std::vector<ParamUnit>* vs) {
  const int32_t patchesU = PatchCountU(grid), patchesV = PatchCountV(grid);
  const double acrossU = tolerance * kAcrossUShare;
  Refiner refiner;
  refiner.acrossU = acrossU;
  refiner.alongV = tolerance - acrossU;
  const double twistGuide = (tolerance - acrossU) * kTwistGuideShare;
  refiner.twistGuide2 = twistGuide * twistGuide;
  refiner.us = us;
  refiner.vs = vs;
  std::vector<int32_t> vBounds;
  for (int32_t j = v0; j <= v1 + 1; ++j) vBounds.push_back(PatchBoundaryParam(j, patchesV));
  PatchNet net;
  for (int32_t i = u0; i <= u1; ++i) {
    const int32_t uLo = PatchBoundaryParam(i, patchesU), uHi = PatchBoundaryParam(i + 1, patchesU);
    for (int32_t j = v0; j <= v1; ++j) {
      if (!LoadPatchNet(grid, i, j, &net)) return false;
      refiner.RefinePatch(net, static_cast<size_t>(i - u0), static_cast<size_t>(j - v0), uLo, uHi, vBounds[j - v0],
                          vBounds[j - v0 + 1]);
    }
  }
  return true;
}

// ---- Even parts per patch column and row (polynomial grids) ----
// A facet's corners are exact surface points, so over its quad's cell the surface
// strays from it by at most (du^2 Suu + 2 du dv Suv + dv^2 Svv) / 8, du and dv the
// cell's sides (patch-local) and Suu, Suv, Svv bounds of the second derivatives'
// lengths over the patch: each point's Taylor remainder from the corners, weighted
// by its barycentric coordinates, whose spread along a side is at most a quarter of
// the side squared. Each patch column and row is cut into equal parts, the fewest
// that keep every patch within that bound; it is far closer than flatness tests of
// halvings, whose budget is split between the two directions in fixed shares and
// whose parts double.
struct PatchBend {
  double uu = 0, uv = 0, vv = 0;
};

// The bounds of a polynomial net: its largest second differences times m (m - 1),
// m n and n (n - 1) (the derivatives are convex blends of them). False for a
// rational net, whose weights differ.
bool PolynomialBend(const PatchNet& net, PatchBend* bend) {
  const int32_t m = net.m, n = net.n, k = net.k;
  double places[64];
  const double* q = net.p;
  if (k == 4) {
    const double w = net.p[3];
    if (w == 0.0) return false;
    for (int32_t i = 0; i < (m + 1) * (n + 1); ++i) {
      if (net.p[i * 4 + 3] != w) return false;
      for (int32_t c = 0; c < 3; ++c) places[i * 3 + c] = net.p[i * 4 + c] / w;
    }
    q = places;
  }
  auto at = [&](int32_t i, int32_t j) { return q + (i * (n + 1) + j) * 3; };
  auto norm2 = [](double x, double y, double z) { return x * x + y * y + z * z; };
  double uu = 0, uv = 0, vv = 0;
  for (int32_t i = 0; i <= m; ++i)
    for (int32_t j = 0; j <= n; ++j) {
      const double* p = at(i, j);
      if (i + 2 <= m) {
        const double *a = at(i + 1, j), *b = at(i + 2, j);
        uu = std::max(uu, norm2(p[0] - 2 * a[0] + b[0], p[1] - 2 * a[1] + b[1], p[2] - 2 * a[2] + b[2]));
      }
      if (j + 2 <= n) {
        const double *a = at(i, j + 1), *b = at(i, j + 2);
        vv = std::max(vv, norm2(p[0] - 2 * a[0] + b[0], p[1] - 2 * a[1] + b[1], p[2] - 2 * a[2] + b[2]));
      }
      if (i < m && j < n) {
        const double *a = at(i + 1, j), *b = at(i, j + 1), *c = at(i + 1, j + 1);
        uv = std::max(uv, norm2(p[0] - a[0] - b[0] + c[0], p[1] - a[1] - b[1] + c[1], p[2] - a[2] - b[2] + c[2]));
      }
    }
  bend->uu = m * (m - 1) * std::sqrt(uu);
  bend->uv = m * n * std::sqrt(uv);
  bend->vv = n * (n - 1) * std::sqrt(vv);
  return true;
}

// The patch columns (u) or rows (v) of a grid: each one's span in units, and either
// its equal parts (free, at most `most`) or the widest interval, patch-local, that
// kept values already give it (most = 0).
struct PartLines {
  std::vector<int32_t> lo, span, parts, most;
  std::vector<double> width;  // the widest interval, patch-local

  void Init(int32_t patches) {
    for (int32_t i = 0; i < patches; ++i) {
      lo.push_back(PatchBoundaryParam(i, patches));
      span.push_back(PatchBoundaryParam(i + 1, patches) - lo.back());
      // Parts never narrower than the finest span.
      most.push_back(std::max(1, span.back() / kFinestSpan));
    }
    parts.assign(patches, 1);
    width.assign(patches, 1.0);
  }
  void Keep(int32_t i, double widest) {
    most[i] = 0;
    width[i] = widest;
  }
  bool Free(int32_t i) const { return most[i] > 0; }
  bool CanCut(int32_t i) const { return parts[i] < most[i]; }
  // Even values rounded down: no interval wider than the span / parts rounded up.
  void SetParts(int32_t i, int32_t count) {
    parts[i] = count;
    width[i] = static_cast<double>((span[i] + count - 1) / count) / span[i];
  }
  void AppendCuts(int32_t i, std::vector<ParamUnit>* out) const {
    for (int32_t c = 1; c < parts[i]; ++c) out->push_back(static_cast<ParamUnit>(lo[i] + span[i] * c / parts[i]));
  }
  // The whole list: each line's boundary and its even cuts, in order already.
  std::vector<ParamUnit> List() const {
    std::vector<ParamUnit> out;
    for (size_t i = 0; i < lo.size(); ++i) {
      out.push_back(static_cast<ParamUnit>(lo[i]));
      AppendCuts(static_cast<int32_t>(i), &out);
    }
    out.push_back(static_cast<ParamUnit>(kParamUnits));
    return out;
  }
};

// Parts for the free lines such that every patch crossed by one keeps within the
// tolerance (or its free lines reach their most parts). Each patch that strays too
// far cuts the line whose term of the bound is the larger; then each line gives back
// the parts none of its patches needs. bends[i * rows + j] is patch (i, j).
void ChooseParts(const std::vector<PatchBend>& bends, double tolerance, PartLines* u, PartLines* v) {
  const int32_t nu = static_cast<int32_t>(u->span.size()), nv = static_cast<int32_t>(v->span.size());
  const double limit = 8 * tolerance;
  auto terms = [&](int32_t i, int32_t j, double* tu, double* tv) {
    const PatchBend& b = bends[static_cast<size_t>(i) * nv + j];
    const double du = u->width[i], dv = v->width[j];
    *tu = b.uu * du * du;
    *tv = b.vv * dv * dv;
    return *tu + 2 * b.uv * du * dv + *tv;
  };
  for (bool changed = true; changed;) {
    changed = false;
    for (int32_t i = 0; i < nu; ++i)
      for (int32_t j = 0; j < nv; ++j) {
        if (!u->Free(i) && !v->Free(j)) continue;
        double tu, tv;
        while (terms(i, j, &tu, &tv) > limit) {
          const bool canU = u->CanCut(i), canV = v->CanCut(j);
          if (!canU && !canV) break;
          if (canU && (!canV || tu >= tv))
            u->SetParts(i, u->parts[i] + 1);
          else
            v->SetParts(j, v->parts[j] + 1);
          changed = true;
        }
      }
  }
  // A line cut for a patch that a later cut across it settled anyway needs fewer.
  auto giveBack = [&](PartLines* lines, bool alongU) {
    const int32_t count = alongU ? nu : nv, across = alongU ? nv : nu;
    for (int32_t i = 0; i < count; ++i)
      while (lines->Free(i) && lines->parts[i] > 1) {
        lines->SetParts(i, lines->parts[i] - 1);
        bool within = true;
        for (int32_t j = 0; j < across && within; ++j) {
          double tu, tv;
          within = (alongU ? terms(i, j, &tu, &tv) : terms(j, i, &tu, &tv)) <= limit;
        }
        if (!within) {
          lines->SetParts(i, lines->parts[i] + 1);
          break;
        }
      }
  };
  giveBack(u, true);
  giveBack(v, false);
}

// The bounds of the patches that cross a free line; *polynomial false when one of
// them is rational (its cuts are left to the halvings). False with an error pending
// when a net does not load.
bool GridBends(void* grid, const PartLines& u, const PartLines& v, std::vector<PatchBend>* bends, bool* polynomial) {
  const int32_t nu = static_cast<int32_t>(u.span.size()), nv = static_cast<int32_t>(v.span.size());
  bends->assign(static_cast<size_t>(nu) * nv, PatchBend{});
  *polynomial = true;
  PatchNet net;
  for (int32_t i = 0; i < nu; ++i)
    for (int32_t j = 0; j < nv; ++j) {
      if (!u.Free(i) && !v.Free(j)) continue;
      if (!LoadPatchNet(grid, i, j, &net)) return false;
      if (!PolynomialBend(net, &(*bends)[static_cast<size_t>(i) * nv + j])) {
        *polynomial = false;
        return true;
      }
    }
  return true;
}

// The cuts of patch columns u0..u1 and rows v0..v1 after an edit, the other lines
// keeping the values of `oldU` and `oldV`: the patches of the block's columns and
// rows are held to the tolerance with those lines as they are.
bool RefineBlock(void* grid, int32_t u0, int32_t u1, int32_t v0, int32_t v1, double tolerance,
                 const std::vector<ParamUnit>& oldU, const std::vector<ParamUnit>& oldV, std::vector<ParamUnit>* us,
                 std::vector<ParamUnit>* vs) {
  PartLines lines[2];
  const std::vector<ParamUnit>* old[2] = {&oldU, &oldV};
  const int32_t first[2] = {u0, v0}, last[2] = {u1, v1};
  for (int32_t d = 0; d < 2; ++d) {
    const int32_t patches = d == 0 ? PatchCountU(grid) : PatchCountV(grid);
    lines[d].Init(patches);
    Axis axis;
    const bool known = AxisFromList(old[d]->data(), static_cast<int32_t>(old[d]->size()), patches, &axis);
    for (int32_t i = 0; i < patches; ++i) {
      if (i >= first[d] && i <= last[d]) continue;
      // Without its values (lists that miss a boundary) a line counts as uncut.
      double widest = 0;
      for (int32_t r = known ? axis.start[i] : 0; known && r < axis.start[i + 1]; ++r)
        widest = std::max(widest, static_cast<double>((*old[d])[r + 1] - (*old[d])[r]) / lines[d].span[i]);
      lines[d].Keep(i, known ? widest : 1.0);
    }
  }
  std::vector<PatchBend> bends;
  bool polynomial = false;
  if (!GridBends(grid, lines[0], lines[1], &bends, &polynomial)) return false;
  if (!polynomial) {
    // The halvings cut a whole patch column or row for each of its patches, so the
    // block's columns and rows take the cuts of every patch they cross, not only of
    // the edited ones: the cuts they drop were those patches' too.
    std::vector<ParamUnit> unused;
    return RefinePatches(grid, u0, u1, 0, PatchCountV(grid) - 1, tolerance, us, &unused) &&
           RefinePatches(grid, 0, PatchCountU(grid) - 1, v0, v1, tolerance, &unused, vs);
  }
  ChooseParts(bends, tolerance, &lines[0], &lines[1]);
  for (int32_t i = u0; i <= u1; ++i) lines[0].AppendCuts(i, us);
  for (int32_t j = v0; j <= v1; ++j) lines[1].AppendCuts(j, vs);
  return true;
}

// Every patch boundary and every cut, in order, a cut within a unit of a value
// taken already (boundary or cut) being the same vertex.
std::vector<ParamUnit> Merged(std::vector<ParamUnit> cuts, int32_t patches) {
  std::vector<ParamUnit> out;
  for (int32_t k = 0; k <= patches; ++k) out.push_back(PatchBoundaryParam(k, patches));
  std::sort(cuts.begin(), cuts.end());
  std::vector<ParamUnit> all;
  all.reserve(out.size() + cuts.size());
  size_t b = 0;
  for (ParamUnit value : cuts) {
    while (b < out.size() && out[b] <= value) all.push_back(out[b++]);
    if (!all.empty() && CompareParams(all.back(), value) == 0) continue;
    if (b < out.size() && CompareParams(out[b], value) == 0) continue;
    all.push_back(value);
  }
  while (b < out.size()) all.push_back(out[b++]);
  return all;
}

}  // namespace

int16_t CompareParams(ParamUnit a, ParamUnit b) {
  const int32_t d = int32_t{a} - int32_t{b};
  return d > 1 ? 1 : (d < -1 ? -1 : 0);
}

ParamUnit PatchBoundaryParam(int32_t k, int32_t n) {
  if (n <= 0 || k >= n) return static_cast<ParamUnit>(kParamUnits);
  const double step = static_cast<double>(kParamUnits) / n;
  double sum = 0.0;
  for (int32_t i = 0; i < k; ++i) sum += step;
  return static_cast<ParamUnit>(static_cast<int32_t>(sum));
}

void AdaptiveParameterLists(void* grid, double tolerance, MemHandle* lists, int32_t* uCount, int32_t* vCount) {
  *lists = 0;
  const int32_t patchesU = PatchCountU(grid), patchesV = PatchCountV(grid);
  if (patchesU < 1 || patchesV < 1) {
    PostSurfaceError(kSurfErrGridLinks);
    return;
  }
  PartLines partsU, partsV;
  partsU.Init(patchesU);
  partsV.Init(patchesV);
  std::vector<PatchBend> bends;
  bool polynomial = false;
  if (!GridBends(grid, partsU, partsV, &bends, &polynomial)) return;
  std::vector<ParamUnit> us, vs;
  if (polynomial) {
    ChooseParts(bends, tolerance, &partsU, &partsV);
    us = partsU.List();
    vs = partsV.List();
  } else {
    // Every patch boundary, then every cut of every patch not within a unit of a
    // value already taken.
    if (!RefinePatches(grid, 0, patchesU - 1, 0, patchesV - 1, tolerance, &us, &vs)) return;
    us = Merged(std::move(us), patchesU);
    vs = Merged(std::move(vs), patchesV);
  }
  *lists = ListsHandle(us, vs);
  if (*lists == 0) return;
  if (uCount != nullptr) *uCount = static_cast<int32_t>(us.size());
  if (vCount != nullptr) *vCount = static_cast<int32_t>(vs.size());
}

MemHandle EvaluateGridAtParams(void* grid, const ParamUnit* uList, const ParamUnit* vList, int32_t options) {
  auto count = [](const ParamUnit* list) {
    int32_t n = 0;
    while (n < 0x8001 && CompareParams(list[n], kParamUnits) != 0) ++n;
    return n + 1;
  };
  Axis u, v;
  if (!AxisFromList(uList, count(uList), PatchCountU(grid), &u) ||
      !AxisFromList(vList, count(vList), PatchCountV(grid), &v))
    return 0;
  MemHandle mesh = NewAxisMesh(grid, u, v, options, kMeshNormals | kMeshParams);
  if (mesh == 0) return 0;
  double* points = nullptr;
  GetGridMeshArrays(MemHandleDref(mesh), &points, nullptr, nullptr, nullptr);
  if (!EvaluatePatches(grid, u, v, 0, 0, points, [](int32_t, int32_t) { return true; }) ||
      !FinishNormals(&mesh, grid, u, v, 0, 0, false) || AddGridParamCoords(&mesh, uList, vList) != 0) {
    MemHandleRelease(mesh);
    return 0;
  }
  RemapGridCoordsByKnots(MemHandleDref(mesh), grid);
  return mesh;
}

MemHandle TessellateAdaptive(void* grid, double tolerance, MemHandle* lists, int32_t options) {
  int32_t uCount = 0, vCount = 0;
  AdaptiveParameterLists(grid, tolerance, lists, &uCount, &vCount);
  if (*lists == 0) return 0;
  const auto* values = static_cast<const ParamUnit*>(MemHandleLock(*lists));
  const MemHandle mesh = EvaluateGridAtParams(grid, values, values + uCount, options);
  MemHandleUnlock(*lists);
  return mesh;
}

int32_t AddGridParamCoords(MemHandle* mesh, const ParamUnit* uList, const ParamUnit* vList) {
  if (GridMeshAddArray(mesh, kMeshParams) != 0) return 1;
  void* m = MemHandleDref(*mesh);
  const int32_t rows = RecordGet<int32_t>(m, kMeshOffRows), columns = RecordGet<int32_t>(m, kMeshOffColumns);
  double* params = nullptr;
  GetGridMeshArrays(m, nullptr, nullptr, &params, nullptr);
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < columns; ++c) {
      params[(int64_t{r} * columns + c) * 2] = uList[r] / static_cast<double>(kParamUnits);
      params[(int64_t{r} * columns + c) * 2 + 1] = vList[c] / static_cast<double>(kParamUnits);
    }
  return 0;
}

void RemapGridCoordsByKnots(void* mesh, const void* grid) {
  const MemHandle knots = RecordGet<uint32_t>(grid, kPatchOffKnots);
  double* params = nullptr;
  GetGridMeshArrays(mesh, nullptr, nullptr, &params, nullptr);
  if (knots == 0 || params == nullptr) return;
  const int32_t rows = RecordGet<int32_t>(mesh, kMeshOffRows), columns = RecordGet<int32_t>(mesh, kMeshOffColumns);
  const int32_t patchesU = PatchCountU(grid), patchesV = PatchCountV(grid);
  if (rows < 2 || columns < 2 || MemHandleSize(knots) < (patchesU + patchesV + 2) * 8) return;
  const auto* knotU = static_cast<const double*>(MemHandleDref(knots));
  const double* knotV = knotU + patchesU + 1;
  // One line of values (stride apart) through a knot run of `patches` intervals.
  auto remap = [](double* values, int32_t count, int32_t stride, const double* knot, int32_t patches) {
    std::vector<double> raw(count);
    for (int32_t i = 0; i < count; ++i) raw[i] = values[i * stride];
    int32_t k = std::clamp(static_cast<int32_t>(patches * (raw[0] + 4.0 / kParamUnits)), 0, patches - 1);
    double vk = raw[0];
    values[0] = knot[k];
    for (int32_t i = 1; i + 1 < count; ++i) {
      values[i * stride] = knot[k] + (knot[k + 1] - knot[k]) * (raw[i] - vk) * patches;
      if (static_cast<int32_t>((raw[i] + 5.0 / kParamUnits) * patches) > k && k + 1 < patches) {
        ++k;
        vk = raw[i];
      }
    }
    values[(count - 1) * stride] = knot[k + 1];
  };
  remap(params + 1, columns, 2, knotV, patchesV);
  remap(params, rows, static_cast<int32_t>(columns) * 2, knotU, patchesU);
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < columns; ++c) {
      params[(int64_t{r} * columns + c) * 2] = params[int64_t{r} * columns * 2];
      params[(int64_t{r} * columns + c) * 2 + 1] = params[int64_t{c} * 2 + 1];
    }
}

double KnotLookup(double t, const double* values, int32_t count) {
  double local = t;
  int32_t index = 0;
  CurveParamToSegment(&local, count + 1, 1, &index);
  if (index < 0 || index > count - 1) return t;
  return values[index] + (values[index + 1] - values[index]) * local;
}

void SurfaceParamToKnots(const void* grid, double* u, double* v) {
  const MemHandle knots = RecordGet<uint32_t>(grid, kPatchOffKnots);
  if (knots == 0 || FpSign(*u) < 0 || FpCmp(*u, 1.0) > 0 || FpSign(*v) < 0 || FpCmp(*v, 1.0) > 0) return;
  const int32_t patchesU = PatchCountU(grid), patchesV = PatchCountV(grid);
  if (MemHandleSize(knots) < (patchesU + patchesV + 2) * 8) return;
  const auto* knotU = static_cast<const double*>(MemHandleDref(knots));
  const double* knotV = knotU + patchesU + 1;
  auto map = [](double* t, int32_t points, int32_t step, const double* values, int32_t patches) {
    int32_t patch = 0;
    CurveParamToSegment(t, points, step, &patch);
    if (patch >= 0 && patch < patches) *t = values[patch] + (values[patch + 1] - values[patch]) * *t;
  };
  map(u, RecordGet<int16_t>(grid, kPatchOffRows), RecordGet<int16_t>(grid, kPatchOffUStep), knotU, patchesU);
  map(v, RecordGet<int16_t>(grid, kPatchOffColumns), RecordGet<int16_t>(grid, kPatchOffVStep), knotV, patchesV);
}

void GridParamToTexCoord(void* mesh, double* u, double* v) {
  double* params = nullptr;
  GetGridMeshArrays(mesh, nullptr, nullptr, &params, nullptr);
  const int32_t rows = RecordGet<int32_t>(mesh, kMeshOffRows), columns = RecordGet<int32_t>(mesh, kMeshOffColumns);
  if (params == nullptr || rows < 2 || columns < 2 || FpSign(*u) < 0 || FpCmp(*u, 1.0) > 0 || FpSign(*v) < 0 ||
      FpCmp(*v, 1.0) > 0)
    return;
  double fu = *u, fv = *v;
  int32_t row = 0, column = 0;
  CurveParamToSegment(&fu, rows, 1, &row);
  CurveParamToSegment(&fv, columns, 1, &column);
  row = std::clamp(row, 0, rows - 2);
  column = std::clamp(column, 0, columns - 2);
  const double* at = params + (int64_t{row} * columns + column) * 2;
  *u = at[0] + fu * (params[(int64_t{row + 1} * columns + column) * 2] - at[0]);
  *v = at[1] + fv * (params[(int64_t{row} * columns + column + 1) * 2 + 1] - at[1]);
}

namespace {

MemHandle MeshOfAxes(void* grid, const Axis& u, const Axis& v, int32_t firstU, int32_t firstV, int32_t options,
                     int32_t arrays) {
  MemHandle mesh = NewAxisMesh(grid, u, v, options, kMeshNormals | arrays);
  if (mesh == 0) return 0;
  double* points = nullptr;
  GetGridMeshArrays(MemHandleDref(mesh), &points, nullptr, nullptr, nullptr);
  if (!EvaluatePatches(grid, u, v, firstU, firstV, points, [](int32_t, int32_t) { return true; }) ||
      !FinishNormals(&mesh, grid, u, v, firstU, firstV, gCornerNormals != 0)) {
    MemHandleRelease(mesh);
    return 0;
  }
  return mesh;
}

}  // namespace

bool FixedCutsFit(int32_t patchesU, int32_t patchesV, int32_t cutsU, int32_t cutsV) {
  // Cuts beyond one a unit would make parameters that no longer rise.
  return patchesU >= 1 && patchesV >= 1 && cutsU >= 0 && cutsV >= 0 && (cutsU + 1) * patchesU <= kParamUnits / 2 &&
         (cutsV + 1) * patchesV <= kParamUnits / 2;
}

MemHandle TessellateFixed(void* grid, int16_t cutsU, int16_t cutsV, MemHandle* lists, int32_t options) {
  if (lists != nullptr) *lists = 0;
  const int32_t patchesU = PatchCountU(grid), patchesV = PatchCountV(grid);
  if (!FixedCutsFit(patchesU, patchesV, cutsU, cutsV)) {
    PostSurfaceError(kSurfErrGridLinks);
    return 0;
  }
  const Axis u = AxisFromCuts(patchesU, cutsU, false), v = AxisFromCuts(patchesV, cutsV, false);
  MemHandle mesh = MeshOfAxes(grid, u, v, 0, 0, options, lists != nullptr ? kMeshParams : 0);
  if (mesh == 0 || lists == nullptr) return mesh;
  *lists = ListsHandle(u.params, v.params);
  if (*lists == 0 || AddGridParamCoords(&mesh, u.params.data(), v.params.data()) != 0) {
    MemHandleRelease(mesh);
    if (*lists != 0) MemHandleRelease(*lists);
    *lists = 0;
    return 0;
  }
  RemapGridCoordsByKnots(MemHandleDref(mesh), grid);
  return mesh;
}

namespace {

bool BlockInGrid(const void* grid, int32_t firstU, int32_t countU, int32_t firstV, int32_t countV) {
  const bool inside = firstU >= 0 && firstV >= 0 && countU >= 1 && countV >= 1 &&
                      firstU + countU <= PatchCountU(grid) && firstV + countV <= PatchCountV(grid);
  if (!inside) PostSurfaceError(kSurfErrGridLinks);
  return inside;
}

}  // namespace

MemHandle TessellateBlock(void* grid, int32_t firstU, int32_t countU, int32_t firstV, int32_t countV,
                          int16_t cutsU, int16_t cutsV, int32_t options) {
  if (!BlockInGrid(grid, firstU, countU, firstV, countV) || cutsU < 0 || cutsV < 0 ||
      (cutsU + 1) * countU > kParamUnits / 2 || (cutsV + 1) * countV > kParamUnits / 2)
    return 0;
  return MeshOfAxes(grid, AxisFromCuts(countU, cutsU, true), AxisFromCuts(countV, cutsV, true), firstU, firstV,
                    options, 0);
}

MemHandle TessellateBlockAtParams(void* grid, int32_t firstU, int32_t countU, int32_t firstV, int32_t countV,
                                  int32_t options) {
  if (!BlockInGrid(grid, firstU, countU, firstV, countV)) return 0;
  const MemHandle lists = RecordGet<uint32_t>(grid, kPatchOffTessLists);
  if (lists == 0) return 0;
  const int32_t entries = std::max(0, MemHandleSize(lists)) / 2;
  const auto* values = static_cast<const ParamUnit*>(MemHandleDref(lists));
  const int32_t uCount = TessRunLength(values, entries);
  const int32_t vCount = TessRunLength(values + uCount, entries - uCount);
  Axis u, v;
  if (!AxisFromList(values, uCount, PatchCountU(grid), &u) ||
      !AxisFromList(values + uCount, vCount, PatchCountV(grid), &v)) {
    PostSurfaceError(kSurfErrGridLinks);
    return 0;
  }
  return MeshOfAxes(grid, SubAxis(u, firstU, countU), SubAxis(v, firstV, countV), firstU, firstV, options, 0);
}

int32_t FindParamIndex(const ParamUnit* list, int32_t count, int32_t k, int32_t n) {
  if (n <= 0) return -1;
  const auto target = static_cast<ParamUnit>(static_cast<int32_t>(k * (1.0 / n) * kParamUnits));
  for (int32_t i = 0; i < count; ++i)
    if (CompareParams(list[i], target) == 0) return i;
  return -1;
}

void SetCornerNormals(int32_t flag) { gCornerNormals = flag; }

MemHandle CopyBlockMesh(void* grid, int32_t firstU, int32_t countU, int32_t firstV, int32_t countV, void* source,
                        int32_t remap) {
  if (!BlockInGrid(grid, firstU, countU, firstV, countV)) return 0;
  const int32_t rows = RecordGet<int32_t>(source, kMeshOffRows), columns = RecordGet<int32_t>(source, kMeshOffColumns);
  std::vector<ParamUnit> us, vs;
  if (!ReadLists(grid, rows, columns, &us, &vs)) return 0;
  const int32_t patchesU = PatchCountU(grid), patchesV = PatchCountV(grid);
  const int32_t r0 = FindParamIndex(us.data(), rows, firstU, patchesU);
  const int32_t r1 = FindParamIndex(us.data(), rows, firstU + countU, patchesU);
  const int32_t c0 = FindParamIndex(vs.data(), columns, firstV, patchesV);
  const int32_t c1 = FindParamIndex(vs.data(), columns, firstV + countV, patchesV);
  if (r0 < 0 || r1 <= r0 || c0 < 0 || c1 <= c0) return 0;
  Axis u, v;
  if (!AxisFromList(us.data(), rows, patchesU, &u) || !AxisFromList(vs.data(), columns, patchesV, &v)) return 0;
  u = SubAxis(u, firstU, countU);
  v = SubAxis(v, firstV, countV);
  int32_t options = RecordGet<int32_t>(source, kMeshOffOptions);
  if (countU < patchesU) options &= ~4;
  if (countV < patchesV) options &= ~(8 | 0x10);
  const int32_t blockRows = r1 - r0 + 1, blockColumns = c1 - c0 + 1;
  MemHandle mesh = NewGridMesh(kMeshPoints | kMeshNormals | kMeshParams, options, blockRows, blockColumns);
  if (mesh == 0) return 0;
  void* m = MemHandleDref(mesh);
  std::memcpy(static_cast<uint8_t*>(m) + kMeshOffBounds, static_cast<const uint8_t*>(source) + kMeshOffBounds,
              6 * sizeof(double));
  double *from = nullptr, *to = nullptr;
  GetGridMeshArrays(source, &from, nullptr, nullptr, nullptr);
  GetGridMeshArrays(m, &to, nullptr, nullptr, nullptr);
  if (from != nullptr)
    for (int32_t r = 0; r < blockRows; ++r)
      std::memcpy(to + int64_t{r} * blockColumns * 3, from + (int64_t{r0 + r} * columns + c0) * 3,
                  sizeof(double) * 3 * blockColumns);
  if (!FinishNormals(&mesh, grid, u, v, firstU, firstV, true) ||
      AddGridParamCoords(&mesh, us.data() + r0, vs.data() + c0) != 0) {
    MemHandleRelease(mesh);
    return 0;
  }
  if (remap != 0) RemapGridCoordsByKnots(MemHandleDref(mesh), grid);
  return mesh;
}

void RetessellateEditedPatches(void* grid, int32_t index, MemHandle* mesh, double tolerance) {
  const int32_t patchesU = PatchCountU(grid), patchesV = PatchCountV(grid);
  const int32_t gridRows = RecordGet<int16_t>(grid, kPatchOffRows),
                gridColumns = RecordGet<int16_t>(grid, kPatchOffColumns);
  const int32_t stepU = RecordGet<int16_t>(grid, kPatchOffUStep), stepV = RecordGet<int16_t>(grid, kPatchOffVStep);
  int32_t options = 0, rows = 0, columns = 0;
  if (*mesh != 0) {
    const void* m = MemHandleDref(*mesh);
    options = RecordGet<int32_t>(m, kMeshOffOptions);
    rows = RecordGet<int32_t>(m, kMeshOffRows);
    columns = RecordGet<int32_t>(m, kMeshOffColumns);
  }
  auto fail = [&] {
    if (*mesh != 0) MemHandleRelease(*mesh);
    *mesh = 0;
    ResetErrorHandler(kErrMemory);
    PostSurfaceError(kSurfErrRetessellate);
  };
  std::vector<ParamUnit> oldU, oldV;
  const bool partial = *mesh != 0 && index >= 0 && index < gridRows * gridColumns && stepU > 0 && stepV > 0 &&
                       ReadLists(grid, rows, columns, &oldU, &oldV);
  if (!partial) {
    // Nothing to keep (or nothing trustworthy): the whole surface afresh.
    if (*mesh != 0) MemHandleRelease(*mesh);
    *mesh = 0;
    ReplaceLists(grid, 0);
    MemHandle lists = 0;
    *mesh = TessellateAdaptive(grid, tolerance, &lists, options);
    ReplaceLists(grid, lists);
    if (*mesh == 0 && ErrAnyPending()) fail();
    return;
  }
  // The patch columns (u) and rows (v) the point influences.
  auto affected = [](int32_t control, int32_t step, int32_t patches, int32_t* first, int32_t* last) {
    const int32_t f = (control + 1) / step;
    if (f > 0 && f < patches) {
      *first = f - 1;
      *last = f;
    } else {
      *first = *last = std::min(std::max(f - 1, 0), patches - 1);
    }
  };
  int32_t u0, u1, v0, v1;
  affected(index / gridColumns, stepU, patchesU, &u0, &u1);
  affected(index % gridColumns, stepV, patchesV, &v0, &v1);
  const int32_t uA = PatchBoundaryParam(u0, patchesU), uB = PatchBoundaryParam(u1 + 1, patchesU);
  const int32_t vA = PatchBoundaryParam(v0, patchesV), vB = PatchBoundaryParam(v1 + 1, patchesV);
  auto inside = [](int32_t value, int32_t a, int32_t b) { return value > a + 3 && value < b - 3; };

  // New lists: the old values outside the block and the block's own refined cuts.
  std::vector<ParamUnit> refinedU, refinedV;
  for (int32_t i = u0 + 1; i <= u1; ++i) refinedU.push_back(PatchBoundaryParam(i, patchesU));
  for (int32_t j = v0 + 1; j <= v1; ++j) refinedV.push_back(PatchBoundaryParam(j, patchesV));
  if (!RefineBlock(grid, u0, u1, v0, v1, tolerance, oldU, oldV, &refinedU, &refinedV)) return fail();
  std::vector<ParamUnit> newU, newV;
  for (ParamUnit value : oldU)
    if (!inside(value, uA, uB)) newU.push_back(value);
  for (ParamUnit value : oldV)
    if (!inside(value, vA, vB)) newV.push_back(value);
  for (ParamUnit value : refinedU)
    if (inside(value, uA, uB)) Merge(newU, value);
  for (ParamUnit value : refinedV)
    if (inside(value, vA, vB)) Merge(newV, value);
  Axis u, v;
  if (!AxisFromList(newU.data(), static_cast<int32_t>(newU.size()), patchesU, &u) ||
      !AxisFromList(newV.data(), static_cast<int32_t>(newV.size()), patchesV, &v)) {
    PostSurfaceError(kSurfErrGridLinks);
    return fail();
  }
  MemHandle fresh = NewAxisMesh(grid, u, v, options, kMeshNormals | kMeshParams);
  if (fresh == 0) return fail();
  double *points = nullptr, *oldPoints = nullptr;
  GetGridMeshArrays(MemHandleDref(fresh), &points, nullptr, nullptr, nullptr);
  GetGridMeshArrays(MemHandleLock(*mesh), &oldPoints, nullptr, nullptr, nullptr);
  // Vertices clear of the block's rows and columns keep their stored points; their
  // parameters are in both lists unchanged.
  const int32_t newColumns = static_cast<int32_t>(newV.size());
  std::vector<int32_t> oldColumn(newV.size(), -1);
  for (size_t c = 0, o = 0; c < newV.size(); ++c) {
    while (o < oldV.size() && oldV[o] < newV[c]) ++o;
    if (o < oldV.size() && oldV[o] == newV[c]) oldColumn[c] = static_cast<int32_t>(o);
  }
  for (size_t r = 0, o = 0; r < newU.size(); ++r) {
    while (o < oldU.size() && oldU[o] < newU[r]) ++o;
    if (o >= oldU.size() || oldU[o] != newU[r] || (newU[r] + 3 >= uA && newU[r] <= uB + 3)) continue;
    for (int32_t c = 0; c < newColumns; ++c)
      if (oldColumn[c] >= 0 && (newV[c] + 3 < vA || newV[c] > vB + 3))
        std::memcpy(points + (int64_t(r) * newColumns + c) * 3, oldPoints + (int64_t(o) * columns + oldColumn[c]) * 3,
                    3 * sizeof(double));
  }
  MemHandleUnlock(*mesh);
  const bool evaluated = EvaluatePatches(grid, u, v, 0, 0, points, [&](int32_t i, int32_t j) {
    return (i >= u0 && i <= u1) || (j >= v0 && j <= v1);
  });
  MemHandle lists = evaluated ? ListsHandle(newU, newV) : 0;
  if (lists == 0 || !FinishNormals(&fresh, grid, u, v, 0, 0, false) ||
      AddGridParamCoords(&fresh, newU.data(), newV.data()) != 0) {
    MemHandleRelease(fresh);
    if (lists != 0) MemHandleRelease(lists);
    return fail();
  }
  RemapGridCoordsByKnots(MemHandleDref(fresh), grid);
  MemHandleRelease(*mesh);
  *mesh = fresh;
  ReplaceLists(grid, lists);
}

namespace {

// Point and derivative of a Bezier curve of homogeneous points, weight divided out.
void CurvePointAndTangent(const double* points, int32_t degree, int32_t k, int32_t stride, double t, double p[3],
                          double d[3]) {
  double work[8 * 4];
  for (int32_t i = 0; i <= degree; ++i)
    for (int32_t c = 0; c < k; ++c) work[i * k + c] = points[i * stride + c];
  for (int32_t level = degree; level > 1; --level)
    for (int32_t i = 0; i < level; ++i)
      for (int32_t c = 0; c < k; ++c) work[i * k + c] = (1.0 - t) * work[i * k + c] + t * work[(i + 1) * k + c];
  double h[4], dh[4];
  for (int32_t c = 0; c < k; ++c) {
    h[c] = (1.0 - t) * work[c] + t * work[k + c];
    dh[c] = degree * (work[k + c] - work[c]);
  }
  const double w = k == 4 ? h[3] : 1.0, dw = k == 4 ? dh[3] : 0.0;
  for (int32_t c = 0; c < 3; ++c) {
    p[c] = h[c] / w;
    d[c] = (dh[c] * w - h[c] * dw) / (w * w);
  }
}

// Unit cross product of the exact u and v derivatives; its length before scaling.
double PatchNormalAt(const PatchNet& net, double s, double t, double n[3]) {
  double curve[8 * 4], p[3], du[3], dv[3];
  PatchCurveAtV(net, t, curve);
  CurvePointAndTangent(curve, net.m, net.k, net.k, s, p, du);
  for (int32_t j = 0; j <= net.n; ++j)
    EvalBezierPoints(net.At(0, j), net.m, net.k, (net.n + 1) * net.k, s, curve + j * net.k);
  CurvePointAndTangent(curve, net.n, net.k, net.k, t, p, dv);
  n[0] = du[1] * dv[2] - du[2] * dv[1];
  n[1] = du[2] * dv[0] - du[0] * dv[2];
  n[2] = du[0] * dv[1] - du[1] * dv[0];
  return std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
}

}  // namespace

void ExactPatchNormal(void* grid, int32_t a, int32_t b, double u, double v, double out[3]) {
  out[0] = out[1] = out[2] = 0.0;
  PatchNet net;
  if (!LoadPatchNet(grid, a, b, &net)) return;
  double n[3];
  double len = PatchNormalAt(net, u, v, n);
  // At a collapsed edge (a pole) the normal is the limit from inside the patch.
  for (double step = 1e-4; len < 1e-18 && step <= 0.1; step *= 10)
    len = PatchNormalAt(net, std::clamp(u + (u < 0.5 ? step : -step), 0.0, 1.0),
                        std::clamp(v + (v < 0.5 ? step : -step), 0.0, 1.0), n);
  if (len < 1e-18) return;
  for (int32_t d = 0; d < 3; ++d) out[d] = n[d] / len;
}
