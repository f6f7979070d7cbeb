#pragma once
// Independent judges of facet meshes made from patch grids, for the tests and the
// tessellation benchmark: Bernstein evaluation straight from the grid's control
// points (no de Casteljau, no code of the tessellator) and the largest distance of
// the surface from the mesh's triangles.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/korvath/Memory.h"
#include "surfaces/SurfaceRecords.h"

namespace patch_samples {

struct P3 {
  double x = 0, y = 0, z = 0;
};
inline P3 operator-(P3 a, P3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline P3 operator+(P3 a, P3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline P3 operator*(P3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double Dot(P3 a, P3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline P3 Cross(P3 a, P3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double Len(P3 a) { return std::sqrt(Dot(a, a)); }

template <typename T>
T Field(const void* base, int32_t offset) {
  T v;
  std::memcpy(&v, static_cast<const uint8_t*>(base) + offset, sizeof v);
  return v;
}

// A bicubic, non-rational grid of pu x pv patches over [0, pu] x [0, pv] whose
// control points sit on z = f(x, y).
inline MemHandle MakeGrid(int32_t pu, int32_t pv, const std::function<double(double, double)>& f) {
  const MemHandle h = NewPatchGrid(3, 3, 3 * pu + 1, 3 * pv + 1, 0);
  void* g = MemHandleLock(h);
  double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
  for (int32_t r = 0; r <= 3 * pu; ++r)
    for (int32_t c = 0; c <= 3 * pv; ++c) {
      const double p[3] = {r / 3.0, c / 3.0, f(r / 3.0, c / 3.0)};
      std::memcpy(static_cast<uint8_t*>(g) + PatchPointOffset(g, r, c), p, sizeof p);
      for (int d = 0; d < 3; ++d) lo[d] = std::min(lo[d], p[d]), hi[d] = std::max(hi[d], p[d]);
    }
  std::memcpy(static_cast<uint8_t*>(g) + kPatchOffBounds, lo, sizeof lo);
  std::memcpy(static_cast<uint8_t*>(g) + kPatchOffBounds + 24, hi, sizeof hi);
  MemHandleUnlock(h);
  return h;
}

inline double Bernstein(int32_t n, int32_t i, double t) {
  double binom = 1;
  for (int32_t k = 1; k <= i; ++k) binom = binom * (n - i + k) / k;
  return binom * std::pow(t, i) * std::pow(1 - t, n - i);
}

// The surface point at whole-surface parameters (s, t) in 0..1 of a grid whose patch
// boundaries lie at k / patches exactly (patch counts that are powers of two).
inline P3 SurfacePoint(const void* g, double s, double t) {
  const int32_t m = Field<int16_t>(g, kPatchOffUStep), n = Field<int16_t>(g, kPatchOffVStep);
  const int32_t k = Field<int16_t>(g, kPatchOffValues);
  const int32_t pu = PatchCountU(g), pv = PatchCountV(g);
  const int32_t a = std::min(static_cast<int32_t>(s * pu), pu - 1), b = std::min(static_cast<int32_t>(t * pv), pv - 1);
  const double u = s * pu - a, v = t * pv - b;
  double h[4] = {0, 0, 0, 0};
  for (int32_t i = 0; i <= m; ++i)
    for (int32_t j = 0; j <= n; ++j) {
      double p[4];
      std::memcpy(p, static_cast<const uint8_t*>(g) + PatchPointOffset(g, a * m + i, b * n + j), sizeof(double) * k);
      const double w = Bernstein(m, i, u) * Bernstein(n, j, v);
      for (int32_t d = 0; d < k; ++d) h[d] += w * p[d];
    }
  const double w = k == 4 ? h[3] : 1.0;
  return {h[0] / w, h[1] / w, h[2] / w};
}

// The exact surface normal direction (u derivative cross v derivative) by the
// derivative of the Bernstein sums, taken by a small symmetric step.
inline P3 SurfaceNormal(const void* g, double s, double t) {
  const double e = 1e-5;
  const double s0 = std::max(0.0, s - e), s1 = std::min(1.0, s + e);
  const double t0 = std::max(0.0, t - e), t1 = std::min(1.0, t + e);
  const P3 du = SurfacePoint(g, s1, t) - SurfacePoint(g, s0, t);
  const P3 dv = SurfacePoint(g, s, t1) - SurfacePoint(g, s, t0);
  return Cross(du, dv);
}

inline double PointTriangleDistance(P3 p, P3 a, P3 b, P3 c) {
  // Closest point on a triangle, by its Voronoi regions.
  const P3 ab = b - a, ac = c - a, ap = p - a;
  const double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
  if (d1 <= 0 && d2 <= 0) return Len(p - a);
  const P3 bp = p - b;
  const double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return Len(p - b);
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return Len(p - (a + ab * (d1 / (d1 - d3))));
  const P3 cp = p - c;
  const double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return Len(p - c);
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return Len(p - (a + ac * (d2 / (d2 - d6))));
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
    return Len(p - (b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)))));
  const double denom = 1.0 / (va + vb + vc);
  return Len(p - (a + ab * (vb * denom) + ac * (vc * denom)));
}

struct MeshView {
  int32_t rows = 0, columns = 0, flags = 0, options = 0;
  const double* points = nullptr;
  const double* normals = nullptr;
  const double* params = nullptr;
  P3 At(int32_t r, int32_t c) const {
    const double* p = points + (static_cast<int64_t>(r) * columns + c) * 3;
    return {p[0], p[1], p[2]};
  }
  P3 NormalAt(int32_t r, int32_t c) const {
    const double* p = normals + (static_cast<int64_t>(r) * columns + c) * 3;
    return {p[0], p[1], p[2]};
  }
  double U(int32_t r) const { return params[static_cast<int64_t>(r) * columns * 2]; }
  double V(int32_t c) const { return params[static_cast<int64_t>(c) * 2 + 1]; }
};

inline MeshView View(void* mesh) {
  MeshView v;
  v.flags = Field<int32_t>(mesh, kMeshOffFlags);
  v.options = Field<int32_t>(mesh, kMeshOffOptions);
  v.rows = Field<int32_t>(mesh, kMeshOffRows);
  v.columns = Field<int32_t>(mesh, kMeshOffColumns);
  double *p = nullptr, *n = nullptr, *uv = nullptr;
  GetGridMeshArrays(mesh, &p, &n, &uv, nullptr);
  v.points = p;
  v.normals = n;
  v.params = uv;
  return v;
}

// The largest distance of the surface from the mesh: every cell sampled on a
// samples x samples lattice (its corners included) against its two triangles.
inline double MaxDeviation(const void* grid, const MeshView& m, int32_t samples = 5) {
  double worst = 0;
  for (int32_t r = 0; r + 1 < m.rows; ++r)
    for (int32_t c = 0; c + 1 < m.columns; ++c) {
      const P3 a = m.At(r, c), b = m.At(r + 1, c), cc = m.At(r + 1, c + 1), d = m.At(r, c + 1);
      for (int32_t i = 0; i < samples; ++i)
        for (int32_t j = 0; j < samples; ++j) {
          const double fs = i / (samples - 1.0), ft = j / (samples - 1.0);
          const P3 p = SurfacePoint(grid, m.U(r) + fs * (m.U(r + 1) - m.U(r)), m.V(c) + ft * (m.V(c + 1) - m.V(c)));
          worst = std::max(worst, std::min(PointTriangleDistance(p, a, b, cc), PointTriangleDistance(p, a, cc, d)));
        }
    }
  return worst;
}

}  // namespace patch_samples
