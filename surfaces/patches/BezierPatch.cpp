#include "surfaces/patches/BezierPatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "surfaces/patches/PatchGridAccess.h"
#include "surfaces/SurfaceErrors.h"
#include "surfaces/SurfaceRecords.h"

namespace {

void ToPoint(const double* v, int32_t k, double out[3]) {
  // Points without a weight are copied: no division in the hot loops.
  if (k != 4 || v[3] == 0.0) {
    out[0] = v[0];
    out[1] = v[1];
    out[2] = v[2];
    return;
  }
  const double w = v[3];
  out[0] = v[0] / w;
  out[1] = v[1] / w;
  out[2] = v[2] / w;
}

// Every control point of the two halves near its place on the straight run between
// the piece's two end points of its v column (along u) or u row (along v): a half's
// point i stands for the piece's parameter i / (2 degree), or 1/2 more for the upper
// half. The surface then strays no further from the linear blend of its ends, since
// it is a convex blend of those points' differences.
// With no halves the piece's own points are tested (point i at i / degree): a looser
// bound, so a piece that passes needs no split to know.
bool RunsFlat(const PatchNet& piece, const PatchNet* lo, const PatchNet* hi, double tolerance, bool alongU) {
  const int32_t runs = alongU ? piece.n + 1 : piece.m + 1;
  const int32_t degree = alongU ? piece.m : piece.n;
  const int32_t parts = lo != nullptr ? 2 : 1;
  for (int32_t r = 0; r < runs; ++r) {
    double a[3], b[3];
    ToPoint(alongU ? piece.At(0, r) : piece.At(r, 0), piece.k, a);
    ToPoint(alongU ? piece.At(piece.m, r) : piece.At(r, piece.n), piece.k, b);
    for (int32_t h = 0; h < parts; ++h) {
      const PatchNet& half = parts == 1 ? piece : (h == 0 ? *lo : *hi);
      for (int32_t i = 0; i <= degree; ++i) {
        double q[3];
        ToPoint(alongU ? half.At(i, r) : half.At(r, i), half.k, q);
        const double s = (h + static_cast<double>(i) / degree) / parts;
        const double d[3] = {q[0] - (a[0] + s * (b[0] - a[0])), q[1] - (a[1] + s * (b[1] - a[1])),
                             q[2] - (a[2] + s * (b[2] - a[2]))};
        if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] > tolerance * tolerance) return false;
      }
    }
  }
  return true;
}

// de Casteljau on a run, both halves out. The degree and width are template
// arguments where they are known, so the common bicubic three-value nets unroll.
template <int32_t kDegree, int32_t kWidth>
inline void SplitRunOf(const double* in, int32_t degree, int32_t k, int32_t stride, double t, double* lo, double* hi) {
  const int32_t d = kDegree > 0 ? kDegree : degree, w = kWidth > 0 ? kWidth : k;
  double work[8 * 4];
  for (int32_t i = 0; i <= d; ++i)
    for (int32_t c = 0; c < w; ++c) work[i * w + c] = in[i * stride + c];
  for (int32_t c = 0; c < w; ++c) lo[c] = work[c];
  for (int32_t c = 0; c < w; ++c) hi[d * stride + c] = work[d * w + c];
  for (int32_t level = 1; level <= d; ++level) {
    for (int32_t i = 0; i <= d - level; ++i)
      for (int32_t c = 0; c < w; ++c) work[i * w + c] = (1.0 - t) * work[i * w + c] + t * work[(i + 1) * w + c];
    for (int32_t c = 0; c < w; ++c) lo[level * stride + c] = work[c];
    for (int32_t c = 0; c < w; ++c) hi[(d - level) * stride + c] = work[(d - level) * w + c];
  }
}

// A cubic run of three-value points split with every value in a register (a work
// array costs a stalled store and reload at every level).
void SplitCubic3(const double* in, int32_t stride, double t, double* lo, double* hi) {
  const double s = 1.0 - t;
  for (int32_t c = 0; c < 3; ++c) {
    const double p0 = in[c], p1 = in[stride + c], p2 = in[2 * stride + c], p3 = in[3 * stride + c];
    const double a = s * p0 + t * p1, b = s * p1 + t * p2, e = s * p2 + t * p3;
    const double f = s * a + t * b, g = s * b + t * e;
    const double mid = s * f + t * g;
    lo[c] = p0;
    lo[stride + c] = a;
    lo[2 * stride + c] = f;
    lo[3 * stride + c] = mid;
    hi[c] = mid;
    hi[stride + c] = g;
    hi[2 * stride + c] = e;
    hi[3 * stride + c] = p3;
  }
}

void SplitRun(const double* in, int32_t degree, int32_t k, int32_t stride, double t, double* lo, double* hi) {
  if (degree == 3 && k == 3) return SplitCubic3(in, stride, t, lo, hi);
  SplitRunOf<0, 0>(in, degree, k, stride, t, lo, hi);
}

template <int32_t kDegree, int32_t kWidth>
inline void EvalRunOf(const double* points, int32_t degree, int32_t k, int32_t stride, double t, double* out) {
  const int32_t d = kDegree > 0 ? kDegree : degree, w = kWidth > 0 ? kWidth : k;
  double work[8 * 4];
  for (int32_t i = 0; i <= d; ++i)
    for (int32_t c = 0; c < w; ++c) work[i * w + c] = points[i * stride + c];
  for (int32_t level = d; level > 0; --level)
    for (int32_t i = 0; i < level; ++i)
      for (int32_t c = 0; c < w; ++c) work[i * w + c] = (1.0 - t) * work[i * w + c] + t * work[(i + 1) * w + c];
  for (int32_t c = 0; c < w; ++c) out[c] = work[c];
}

}  // namespace

bool LoadPatchNet(void* grid, int32_t a, int32_t b, PatchNet* net) {
  net->m = RecordGet<int16_t>(grid, kPatchOffUStep);
  net->n = RecordGet<int16_t>(grid, kPatchOffVStep);
  net->k = RecordGet<int16_t>(grid, kPatchOffValues);
  if (net->m < 1 || net->n < 1 || net->m > 7 || net->n > 7 || net->k < 3 || net->k > 4 ||
      (net->m + 1) * (net->n + 1) * net->k > 64) {
    PostSurfaceError(kSurfErrMemory);
    return false;
  }
  if (PatchPointAddress(grid, a, b) == nullptr) return false;
  GetPatchPoints(grid, a, b, -1, net->p);
  return true;
}

void EvalBezierPoints(const double* points, int32_t degree, int32_t k, int32_t stride, double t, double* out) {
  if (degree == 3 && k == 3) return EvalRunOf<3, 3>(points, degree, k, stride, t, out);
  EvalRunOf<0, 0>(points, degree, k, stride, t, out);
}

void PatchCurveAtV(const PatchNet& net, double t, double* curve) {
  for (int32_t i = 0; i <= net.m; ++i) EvalBezierPoints(net.At(i, 0), net.n, net.k, net.k, t, curve + i * net.k);
}

void EvalPatchPoint(const PatchNet& net, double u, double v, double out[3]) {
  double curve[8 * 4], h[4];
  PatchCurveAtV(net, v, curve);
  EvalBezierPoints(curve, net.m, net.k, net.k, u, h);
  ToPoint(h, net.k, out);
}

namespace {

// The header of a net and room for its points; the points are then split in.
void ShapeLike(const PatchNet& net, PatchNet* out) {
  out->m = net.m;
  out->n = net.n;
  out->k = net.k;
}

}  // namespace

void SplitPatchU(const PatchNet& net, double t, PatchNet* lo, PatchNet* hi) {
  if (lo == &net || hi == &net) {
    PatchNet copy = net;
    return SplitPatchU(copy, t, lo, hi);
  }
  // Either part may be left out.
  PatchNet scratch;
  if (lo == nullptr) lo = &scratch;
  if (hi == nullptr) hi = &scratch;
  ShapeLike(net, lo);
  ShapeLike(net, hi);
  for (int32_t j = 0; j <= net.n; ++j)
    SplitRun(net.At(0, j), net.m, net.k, (net.n + 1) * net.k, t, lo->At(0, j), hi->At(0, j));
}

void SplitPatchV(const PatchNet& net, double t, PatchNet* lo, PatchNet* hi) {
  if (lo == &net || hi == &net) {
    PatchNet copy = net;
    return SplitPatchV(copy, t, lo, hi);
  }
  PatchNet scratch;
  if (lo == nullptr) lo = &scratch;
  if (hi == nullptr) hi = &scratch;
  ShapeLike(net, lo);
  ShapeLike(net, hi);
  for (int32_t i = 0; i <= net.m; ++i) SplitRun(net.At(i, 0), net.n, net.k, net.k, t, lo->At(i, 0), hi->At(i, 0));
}

bool IsPatchFlatU(const PatchNet& piece, const PatchNet& lo, const PatchNet& hi, double tolerance) {
  return RunsFlat(piece, &lo, &hi, tolerance, true);
}
bool IsPatchFlatV(const PatchNet& piece, const PatchNet& lo, const PatchNet& hi, double tolerance) {
  return RunsFlat(piece, &lo, &hi, tolerance, false);
}
bool IsNetFlatU(const PatchNet& piece, double tolerance) { return RunsFlat(piece, nullptr, nullptr, tolerance, true); }
bool IsNetFlatV(const PatchNet& piece, double tolerance) { return RunsFlat(piece, nullptr, nullptr, tolerance, false); }

void GridComputeNormals(void* mesh) {
  double *points = nullptr, *normals = nullptr;
  GetGridMeshArrays(mesh, &points, &normals, nullptr, nullptr);
  if (points == nullptr || normals == nullptr) return;
  const int32_t rows = RecordGet<int32_t>(mesh, kMeshOffRows), columns = RecordGet<int32_t>(mesh, kMeshOffColumns);
  auto at = [&](int32_t r, int32_t c) { return points + (int64_t{r} * columns + c) * 3; };
  auto diff = [&](int32_t r, int32_t c, bool alongU, double out[3]) {
    const int32_t count = alongU ? rows : columns, i = alongU ? r : c;
    const int32_t lo = i > 0 ? i - 1 : 0, hi = i + 1 < count ? i + 1 : count - 1;
    const double* a = alongU ? at(lo, c) : at(r, lo);
    const double* b = alongU ? at(hi, c) : at(r, hi);
    for (int32_t d = 0; d < 3; ++d) out[d] = b[d] - a[d];
    // Longer than 1e-12, compared squared.
    return out[0] * out[0] + out[1] * out[1] + out[2] * out[2] > 1e-24;
  };
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      double du[3], dv[3];
      // At a pole one edge collapses: its neighbouring line gives the direction.
      if (!diff(r, c, true, du)) diff(r, c + 1 < columns ? c + 1 : std::max(c - 1, 0), true, du);
      if (!diff(r, c, false, dv)) diff(r + 1 < rows ? r + 1 : std::max(r - 1, 0), c, false, dv);
      double* nrm = normals + (int64_t{r} * columns + c) * 3;
      nrm[0] = du[1] * dv[2] - du[2] * dv[1];
      nrm[1] = du[2] * dv[0] - du[0] * dv[2];
      nrm[2] = du[0] * dv[1] - du[1] * dv[0];
      const double len = std::sqrt(nrm[0] * nrm[0] + nrm[1] * nrm[1] + nrm[2] * nrm[2]);
      if (len > 1e-300) {
        const double scale = 1.0 / len;
        for (int32_t d = 0; d < 3; ++d) nrm[d] *= scale;
      }
    }
  }
}

namespace {

// Inserts the array of `flag` for n vertices; `faces` longs lie before the texture
// coordinates in a polygon mesh (0 for a grid).
int32_t AddArray(MemHandle* handle, int32_t flag, int64_t n, int64_t faces) {
  if (handle == nullptr || *handle == 0) return 1;
  const void* m = MemHandleDref(*handle);
  const int32_t flags = RecordGet<int32_t>(m, kMeshOffFlags);
  if ((flags & flag) != 0) return 0;
  const int32_t width = (flag == kMeshPoints || flag == kMeshNormals) ? 3 : 2;
  int64_t at = kMeshHeaderSize;
  for (int32_t f : {kMeshPoints, kMeshNormals, kMeshParams}) {
    if (f >= flag) break;
    if ((flags & f) != 0) at += n * ((f == kMeshParams) ? 2 : 3) * 8;
  }
  if (flag == kMeshTexCoords) at += faces * 4;
  const int64_t oldSize = MemHandleSize(*handle);
  const int64_t added = n * width * 8;
  if (oldSize < 0 || oldSize + added > 0x7fff0000) {
    PostSurfaceError(kSurfErrMemory);
    return 1;
  }
  // A handle may be larger than its arrays; only the bytes behind the point of
  // insertion that the layout uses move.
  if (MemHandleResize(handle, static_cast<int32_t>(oldSize + added)) != 0) return 1;
  auto* bytes = static_cast<uint8_t*>(MemHandleDref(*handle));
  std::memmove(bytes + at + added, bytes + at, static_cast<size_t>(oldSize - at));
  std::memset(bytes + at, 0, static_cast<size_t>(added));
  RecordPut<int32_t>(bytes, kMeshOffFlags, flags | flag);
  return 0;
}

}  // namespace

int32_t GridMeshAddArray(MemHandle* mesh, int32_t flag) {
  if (mesh == nullptr || *mesh == 0) return 1;
  const void* g = MemHandleDref(*mesh);
  return AddArray(mesh, flag, int64_t{RecordGet<int32_t>(g, kMeshOffRows)} * RecordGet<int32_t>(g, kMeshOffColumns), 0);
}

int32_t PolyMeshAddArray(MemHandle* mesh, int32_t flag) {
  if (mesh == nullptr || *mesh == 0) return 1;
  const void* g = MemHandleDref(*mesh);
  return AddArray(mesh, flag, RecordGet<int32_t>(g, kMeshOffRows), RecordGet<int32_t>(g, kMeshOffColumns));
}

namespace {

// The tangent from two neighbouring runs G (at the point) and F (one step on), s
// times their difference; `atF` when the point is F.
void TangentOfRuns(const double* g, const double* f, int32_t k, double s, bool atF, double out[3]) {
  double d[4];
  for (int32_t i = 0; i < k; ++i) d[i] = s * (f[i] - g[i]);
  const double* p = atF ? f : g;
  if (k == 4 && p[3] != 0.0) {
    const double w = p[3];
    for (int32_t i = 0; i < 3; ++i) out[i] = d[i] / w - p[i] * d[3] / (w * w);
  } else {
    for (int32_t i = 0; i < 3; ++i) out[i] = d[i];
  }
}

}  // namespace

void PatchTangentU(const PatchNet& net, double u, double v, double out[3]) {
  PatchNet part = net;
  int32_t r0 = 0;
  double s = net.m;
  if (u > 0.0 && u < 1.0) {
    SplitPatchU(net, u, nullptr, &part);
    s = net.m / (1.0 - u);
  } else if (u >= 1.0) {
    r0 = net.m - 1;
  }
  double g[4], f[4];
  EvalBezierPoints(part.At(r0, 0), net.n, net.k, net.k, v, g);
  EvalBezierPoints(part.At(r0 + 1, 0), net.n, net.k, net.k, v, f);
  TangentOfRuns(g, f, net.k, s, u >= 1.0, out);
}

void PatchTangentV(const PatchNet& net, double u, double v, double out[3]) {
  PatchNet part = net;
  int32_t c0 = 0;
  double s = net.n;
  if (v > 0.0 && v < 1.0) {
    SplitPatchV(net, v, nullptr, &part);
    s = net.n / (1.0 - v);
  } else if (v >= 1.0) {
    c0 = net.n - 1;
  }
  double g[4], f[4];
  EvalBezierPoints(part.At(0, c0), net.m, net.k, (net.n + 1) * net.k, u, g);
  EvalBezierPoints(part.At(0, c0 + 1), net.m, net.k, (net.n + 1) * net.k, u, f);
  TangentOfRuns(g, f, net.k, s, v >= 1.0, out);
}

void PatchControlBounds(const PatchNet& net, double* box) {
  const int32_t k = net.k, count = (net.m + 1) * (net.n + 1);
  for (int32_t i = 0; i < k; ++i) {
    box[i] = net.p[i];
    box[k + i] = net.p[i];
  }
  for (int32_t p = 1; p < count; ++p)
    for (int32_t i = 0; i < k; ++i) {
      box[i] = std::min(box[i], net.p[p * k + i]);
      box[k + i] = std::max(box[k + i], net.p[p * k + i]);
    }
  if (k != 4) return;
  double least = box[3], most = box[7];
  if (least < 0.0) {
    PostSurfaceError(kSurfErrNegativeWeight);
    least = most = std::fabs(net.p[3]);
    for (int32_t p = 1; p < count; ++p) {
      least = std::min(least, std::fabs(net.p[p * 4 + 3]));
      most = std::max(most, std::fabs(net.p[p * 4 + 3]));
    }
  }
  if (least == 0.0 || most == 0.0) return;
  for (int32_t i = 0; i < 3; ++i) {
    box[i] /= box[i] < 0.0 ? least : most;
    box[k + i] /= box[k + i] < 0.0 ? most : least;
  }
  box[3] = least;
  box[7] = most;
}
