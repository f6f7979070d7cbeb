#include "platform/glimra/GlimraGeometry.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/glimra/GlimraFinal.h"

namespace glimra {

namespace {

// A locked view of a handle's bytes, unlocked when it goes.
class LockedBlock {
 public:
  explicit LockedBlock(MemHandle h) : h_(h) {
    if (h_ && MemHandleValid(h_)) {
      size_ = MemHandleSize(h_);
      bytes_ = static_cast<const uint8_t*>(MemHandleLock(h_));
      if (!bytes_) size_ = 0;
    }
  }
  ~LockedBlock() {
    if (bytes_) MemHandleUnlock(h_);
  }
  LockedBlock(const LockedBlock&) = delete;
  LockedBlock& operator=(const LockedBlock&) = delete;
  int64_t Size() const { return bytes_ ? size_ : 0; }
  template <class T>
  T Get(int64_t offset) const {
    T v;
    std::memcpy(&v, bytes_ + offset, sizeof v);
    return v;
  }
  const uint8_t* Bytes() const { return bytes_; }

 private:
  MemHandle h_;
  int64_t size_ = 0;
  const uint8_t* bytes_ = nullptr;
};

constexpr int32_t kMaxChain = 256;

void ReadReals(const uint8_t* from, int64_t count, std::vector<double>& out) {
  out.resize(static_cast<size_t>(count));
  if (count) std::memcpy(out.data(), from, static_cast<size_t>(count) * sizeof(double));
}

bool Finite(const std::vector<double>& v) {
  for (double x : v)
    if (!std::isfinite(x)) return false;
  return true;
}

// The twelve edges of a box of six reals, in the current transform.
void DrawBox(Device& d, const double* b) {
  double c[8][3];
  for (int i = 0; i < 8; ++i) {
    c[i][0] = b[(i & 1) ? 3 : 0];
    c[i][1] = b[(i & 2) ? 4 : 1];
    c[i][2] = b[(i & 4) ? 5 : 2];
  }
  static const int kEdges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                    {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  for (const auto& e : kEdges) d.Line3D(c[e[0]], c[e[1]]);
}

// Draws one polygon given by vertex indices into the view-space arrays.
void DrawIndexed(Device& d, const std::vector<double>& vp, const std::vector<double>& vn, const int32_t* idx,
                 int32_t count, bool fill) {
  std::vector<double>& p = d.indexedPoints;
  std::vector<double>& n = d.indexedNormals;
  p.resize(static_cast<size_t>(count) * 3);
  n.resize(vn.empty() ? 0 : static_cast<size_t>(count) * 3);
  for (int32_t i = 0; i < count; ++i) {
    std::memcpy(&p[3 * i], &vp[3 * static_cast<size_t>(idx[i])], 3 * sizeof(double));
    if (!vn.empty()) std::memcpy(&n[3 * i], &vn[3 * static_cast<size_t>(idx[i])], 3 * sizeof(double));
  }
  if (fill) {
    d.Polygon(p.data(), vn.empty() ? nullptr : n.data(), count, true);
  } else {
    // A hole: its edges only. The points are in view space already, so they are
    // drawn without the current transform.
    for (int32_t i = 0; i < count; ++i) {
      double a[3], b[3];
      std::memcpy(a, &p[3 * i], sizeof a);
      std::memcpy(b, &p[3 * ((i + 1) % count)], sizeof b);
      Mat saved = d.current;
      d.LoadIdentity();
      d.Line3D(a, b);
      d.current = saved;
    }
  }
}

// The fast way for a triangle mesh seen whole: project once, fill directly.
bool AllInFront(const Device& d, const std::vector<double>& vp) {
  if (d.projectionKind == 1 || (d.record && d.record->parallel)) return true;
  double n = d.NearLimit();
  for (size_t i = 2; i < vp.size(); i += 3)
    if (vp[i] < n) return false;
  return true;
}

// Points (and normals) from..to of a record straight from its bytes through the current
// transform; false when a value is not finite.
bool BlockRangeToView(const Device& d, const uint8_t* points, const uint8_t* normals, int64_t from, int64_t to,
                      std::vector<double>& vp, std::vector<double>& vn) {
  const auto& m = d.current;
  bool finite = true;
  for (int64_t i = from; i < to; ++i) {
    double p[3];
    std::memcpy(p, points + i * 24, sizeof p);
    d.Transform(p, &vp[3 * i]);
    finite = finite && std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
    if (normals) {
      std::memcpy(p, normals + i * 24, sizeof p);
      vn[3 * i] = p[0] * m[0] + p[1] * m[4] + p[2] * m[8];
      vn[3 * i + 1] = p[0] * m[1] + p[1] * m[5] + p[2] * m[9];
      vn[3 * i + 2] = p[0] * m[2] + p[1] * m[6] + p[2] * m[10];
      finite = finite && std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
    }
  }
  return finite;
}

// Points taken through the transform by one worker at a time in a final render.
constexpr int64_t kViewRun = 16384;

// Points (and normals) of a record straight from its bytes through the current
// transform; false when a value is not finite. A final render's large record goes
// through on its workers.
bool BlockToView(const Device& d, const uint8_t* points, const uint8_t* normals, int64_t n, std::vector<double>& vp,
                 std::vector<double>& vn) {
  vp.resize(static_cast<size_t>(n) * 3);
  vn.resize(normals ? static_cast<size_t>(n) * 3 : 0);
  if (d.finalScene == nullptr || n < 2 * kViewRun) return BlockRangeToView(d, points, normals, 0, n, vp, vn);
  std::atomic<bool> finite{true};
  RunFinalPieces(static_cast<int32_t>((n + kViewRun - 1) / kViewRun), [&](int32_t k) {
    if (!BlockRangeToView(d, points, normals, k * kViewRun, std::min(n, (k + 1) * kViewRun), vp, vn))
      finite.store(false);
  });
  return finite.load();
}

int32_t DrawFaces(Device& d, const uint8_t* pointBytes, const uint8_t* normalBytes, int32_t n, const int32_t* faces,
                  int32_t m);

int32_t DrawOneFacets(Device& d, const LockedBlock& b, MemHandle& next) {
  int64_t size = b.Size();
  if (size < kMeshHeaderSize) return kRdrErrBadRecord;
  next = b.Get<uint32_t>(0);
  int32_t flags = b.Get<int32_t>(4);
  int32_t n = b.Get<int32_t>(12);
  int32_t m = b.Get<int32_t>(16);
  if (n < 0 || m < 0) return kRdrErrBadRecord;
  int64_t need = kMeshHeaderSize + int64_t{n} * 24;
  int64_t normalsAt = need;
  if (flags & kMeshNormals) need += int64_t{n} * 24;
  if (flags & kMeshUV) need += int64_t{n} * 16;
  int64_t facesAt = need;
  need += int64_t{m} * 4;
  if (flags & kMeshExtra) need += int64_t{n} * 16;
  if (need > size) return kRdrErrBadRecord;

  if (d.Kind() == DrawKind::Box) {
    double box[6];
    std::memcpy(box, b.Bytes() + 24, sizeof box);
    DrawBox(d, box);
    return 0;
  }
  // The face list is read where it lies when it lies as numbers do.
  const uint8_t* const faceBytes = b.Bytes() + facesAt;
  const int32_t* faces = reinterpret_cast<const int32_t*>(faceBytes);
  if (reinterpret_cast<uintptr_t>(faceBytes) % alignof(int32_t) != 0) {
    d.scratchFaces.resize(static_cast<size_t>(m));
    if (m) std::memcpy(d.scratchFaces.data(), faceBytes, static_cast<size_t>(m) * 4);
    faces = d.scratchFaces.data();
  }
  return DrawFaces(d, b.Bytes() + kMeshHeaderSize, (flags & kMeshNormals) ? b.Bytes() + normalsAt : nullptr, n, faces,
                   m);
}

// Points (and normals) of n vertices and a face list, not boxed: the one way a polygon
// mesh and a vertex grid are both drawn, so that the two give the same picture.
int32_t DrawFaces(Device& d, const uint8_t* pointBytes, const uint8_t* normalBytes, int32_t n, const int32_t* faces,
                  int32_t m) {
  // A final render gathers a mesh seen whole straight from the record's bytes, each
  // corner through the transform as its face is gathered.
  if (d.finalScene != nullptr && GatherFinalMeshRecord(d, pointBytes, normalBytes, n, faces, m)) return 0;
  const DrawKind kind = d.Kind();
  std::vector<double>& vp = d.scratchView;
  std::vector<double>& vn = d.scratchNormals;
  if (!BlockToView(d, pointBytes, normalBytes, n, vp, vn)) return kRdrErrBadRecord;

  // Fast path: shaded styles, triangles, everything in front of the near limit.
  bool fastFill =
      (kind == DrawKind::Flat || kind == DrawKind::Smooth) && !(d.style & RSTYLE_SHADEFRAME) && AllInFront(d, vp) &&
      d.finalScene == nullptr;  // a final render takes every face through Polygon
  std::vector<ScreenVertex>& sv = d.scratchScreen;
  const bool smooth = kind == DrawKind::Smooth && !vn.empty();
  // The scene's own lights shade each face's vertices on the face's seen side.
  const bool ownLights = fastFill && smooth && d.OwnLights();
  if (fastFill) {
    sv.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) d.Project(&vp[3 * static_cast<size_t>(i)], sv[i]);
    if (smooth && !ownLights)
      for (int32_t i = 0; i < n; ++i) {
        const double* q = &vn[3 * static_cast<size_t>(i)];
        sv[i].shade = ShadeOf(q[0], q[1], q[2]);
      }
  }
  const uint32_t rgb = d.DrawColour();

  // Faces: -1 opens, -3 starts a hole, -2 closes, -4 ends the list.
  int32_t contour[64];
  std::vector<int32_t> longContour;
  std::vector<std::vector<int32_t>> holes;
  int32_t i = 0;
  while (i < m) {
    int32_t v = faces[i++];
    if (v == -4) break;
    if (v != -1) return kRdrErrBadRecord;
    int32_t count = 0;
    longContour.clear();
    holes.clear();
    std::vector<int32_t>* hole = nullptr;
    bool closed = false;
    while (i < m) {
      int32_t w = faces[i++];
      if (w >= 0) {
        if (w >= n) return kRdrErrBadRecord;
        if (hole) {
          hole->push_back(w);
        } else if (count < 64) {
          contour[count++] = w;
        } else {
          if (longContour.empty()) longContour.assign(contour, contour + count);
          longContour.push_back(w);
          ++count;
        }
      } else if (w == -3) {
        holes.emplace_back();
        hole = &holes.back();
      } else if (w == -2) {
        closed = true;
        break;
      } else {
        return kRdrErrBadRecord;
      }
    }
    if (!closed) return kRdrErrBadRecord;
    int32_t* outer = longContour.empty() ? contour : longContour.data();
    if (count > 1 && outer[0] == outer[count - 1]) --count;
    if (count == 0) continue;
    if (fastFill && count == 3 && holes.empty()) {
      ScreenVertex a = sv[outer[0]];
      ScreenVertex bb = sv[outer[1]];
      ScreenVertex c = sv[outer[2]];
      uint32_t colour = rgb;
      if (ownLights) {
        const double* p0 = &vp[3 * static_cast<size_t>(outer[0])];
        const double* p1 = &vp[3 * static_cast<size_t>(outer[1])];
        const double* p2 = &vp[3 * static_cast<size_t>(outer[2])];
        const double u[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        const double w[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        double fn[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
        const double centre[3] = {(p0[0] + p1[0] + p2[0]) / 3, (p0[1] + p1[1] + p2[1]) / 3, (p0[2] + p1[2] + p2[2]) / 3};
        d.TowardViewer(centre, fn);
        ScreenVertex* corner[3] = {&a, &bb, &c};
        for (int k = 0; k < 3; ++k) {
          const auto at = 3 * static_cast<size_t>(outer[k]);
          corner[k]->shade = d.ShadeVertex(&vp[at], &vn[at], fn);
        }
      }
      if (!smooth) {
        const double* p0 = &vp[3 * static_cast<size_t>(outer[0])];
        const double* p1 = &vp[3 * static_cast<size_t>(outer[1])];
        const double* p2 = &vp[3 * static_cast<size_t>(outer[2])];
        double ux = p1[0] - p0[0], uy = p1[1] - p0[1], uz = p1[2] - p0[2];
        double wx = p2[0] - p0[0], wy = p2[1] - p0[1], wz = p2[2] - p0[2];
        const double centre[3] = {(p0[0] + p1[0] + p2[0]) / 3, (p0[1] + p1[1] + p2[1]) / 3, (p0[2] + p1[2] + p2[2]) / 3};
        double s = d.Shade(centre, uy * wz - uz * wy, uz * wx - ux * wz, ux * wy - uy * wx);
        colour = (static_cast<uint32_t>(((rgb >> 16) & 0xFF) * s + 0.5) << 16) |
                 (static_cast<uint32_t>(((rgb >> 8) & 0xFF) * s + 0.5) << 8) |
                 static_cast<uint32_t>((rgb & 0xFF) * s + 0.5);
      }
      d.FillTriangle(a, bb, c, colour, smooth, true);
      continue;
    }
    DrawIndexed(d, vp, vn, outer, count, true);
    for (auto& h : holes) {
      if (h.size() > 1 && h.front() == h.back()) h.pop_back();
      if (!h.empty()) DrawIndexed(d, vp, vn, h.data(), static_cast<int32_t>(h.size()), false);
    }
  }
  return 0;
}

}  // namespace

int32_t DrawFacetsRecord(Device& d, MemHandle mesh) {
  MemHandle h = mesh;
  for (int32_t k = 0; h && k < kMaxChain; ++k) {
    LockedBlock b(h);
    if (!b.Bytes()) return kRdrErrBadRecord;
    MemHandle next = 0;
    int32_t err = DrawOneFacets(d, b, next);
    if (err) return err;
    if (next == mesh) break;
    h = next;
  }
  return 0;
}

int32_t DrawGridRecord(Device& d, MemHandle grid) {
  LockedBlock b(grid);
  if (b.Size() < kMeshHeaderSize) return kRdrErrBadRecord;
  const int32_t flags = b.Get<int32_t>(4);
  const int32_t options = b.Get<int32_t>(8);
  const int32_t rows = b.Get<int32_t>(12);
  const int32_t cols = b.Get<int32_t>(16);
  if (rows < 0 || cols < 0) return kRdrErrBadRecord;
  const int64_t count = int64_t{rows} * cols;
  int64_t need = kMeshHeaderSize + count * 24;
  const int64_t normalsAt = need;
  if (flags & kMeshNormals) need += count * 24;
  if (need > b.Size()) return kRdrErrBadRecord;
  if (d.Kind() == DrawKind::Box) {
    double box[6];
    std::memcpy(box, b.Bytes() + 24, sizeof box);
    DrawBox(d, box);
    return 0;
  }
  // The grid's quads, as the program's own facet list of the grid names them: row r's
  // face c is h, h + 1, h + cols + 1, h + cols (h = r * cols + c). When the last column
  // repeats the first, each row's last face ends on the first column's points; a row
  // closed on itself without that gets one face more, from its last point to its first.
  const bool seamTwice = (options & kGridSeamTwice) != 0;
  const bool closeRows = (options & kGridRowsClosed) != 0 && !seamTwice && cols > 1;
  const int64_t perRow = cols > 1 ? int64_t{cols} - 1 + (closeRows ? 1 : 0) : 0;
  const int64_t cells = rows > 1 ? int64_t{rows - 1} * perRow : 0;
  if (count > 0x7fffffff || 6 * cells + 1 > 0x7fffffff) return kRdrErrBadRecord;
  std::vector<int32_t>& faces = d.scratchFaces;
  faces.resize(static_cast<size_t>(6 * cells + 1));
  // Each row's faces lie at their own place, so a final render's workers make the
  // list of a large grid in runs of rows.
  auto makeRows = [&faces, cols, seamTwice, closeRows, perRow](int32_t from, int32_t to) {
    int32_t* at = faces.data() + int64_t{from} * perRow * 6;
    for (int32_t r = from; r < to; ++r) {
      const int32_t first = r * cols;
      for (int32_t c = 0; c + 1 < cols; ++c) {
        const int32_t h = first + c;
        const bool wrap = seamTwice && c == cols - 2;
        at[0] = -1;
        at[1] = h;
        at[2] = wrap ? first : h + 1;
        at[3] = wrap ? first + cols : h + cols + 1;
        at[4] = h + cols;
        at[5] = -2;
        at += 6;
      }
      if (closeRows) {
        const int32_t h = first + cols - 1;
        const int32_t q[6] = {-1, h, first, first + cols, h + cols, -2};
        std::memcpy(at, q, sizeof q);
        at += 6;
      }
    }
  };
  const int32_t faceRows = perRow > 0 ? std::max(0, rows - 1) : 0;
  const int32_t rowsPerRun = static_cast<int32_t>(std::max<int64_t>(1, kViewRun / std::max<int64_t>(1, perRow)));
  if (d.finalScene == nullptr || cells < 2 * kViewRun) {
    makeRows(0, faceRows);
  } else {
    RunFinalPieces((faceRows + rowsPerRun - 1) / rowsPerRun, [&](int32_t k) {
      makeRows(k * rowsPerRun, std::min(faceRows, (k + 1) * rowsPerRun));
    });
  }
  faces[static_cast<size_t>(cells * 6)] = -4;
  return DrawFaces(d, b.Bytes() + kMeshHeaderSize, (flags & kMeshNormals) ? b.Bytes() + normalsAt : nullptr,
                   static_cast<int32_t>(count), faces.data(), static_cast<int32_t>(faces.size()));
}

int32_t DrawArcRecord(Device& d, MemHandle arc) {
  LockedBlock b(arc);
  if (b.Size() < 15 * 8) return kRdrErrBadRecord;
  std::vector<double> a;
  ReadReals(b.Bytes(), 15, a);
  if (!Finite(a)) return kRdrErrBadRecord;
  double start = a[2], sweep = a[3];
  const double* X = &a[6];
  const double* Y = &a[9];
  const double* C = &a[12];
  constexpr double kTwoPi = 6.283185307179586;
  if (sweep > kTwoPi) sweep = kTwoPi;
  if (sweep < -kTwoPi) sweep = -kTwoPi;
  int32_t segments = static_cast<int32_t>(std::ceil(std::fabs(sweep) / kTwoPi * 64));
  segments = std::max(4, std::min(64, segments));
  double prev[3];
  for (int32_t k = 0; k <= segments; ++k) {
    double t = start + sweep * k / segments;
    double co = k == 0 ? a[4] : std::cos(t), si = k == 0 ? a[5] : std::sin(t);
    double p[3];
    for (int c = 0; c < 3; ++c) p[c] = C[c] + X[c] * co + Y[c] * si;
    if (k) d.Line3D(prev, p);
    std::memcpy(prev, p, sizeof prev);
  }
  return 0;
}

int32_t DrawBezierRecord(Device& d, MemHandle curve) {
  LockedBlock b(curve);
  if (b.Size() < 32) return kRdrErrBadRecord;
  int32_t degree = b.Get<int16_t>(8);
  int32_t count = b.Get<int16_t>(10);
  int32_t dim = b.Get<int16_t>(12);
  int32_t rational = b.Get<int32_t>(16);
  if (degree < 1 || degree > 3 || count < 1 || dim < 1 || dim > 4) return kRdrErrBadRecord;
  if (32 + int64_t{count} * dim * 8 > b.Size()) return kRdrErrBadRecord;
  std::vector<double> raw;
  ReadReals(b.Bytes() + 32, int64_t{count} * dim, raw);
  if (!Finite(raw)) return kRdrErrBadRecord;
  std::vector<double> pts(static_cast<size_t>(count) * 3, 0.0);
  for (int32_t i = 0; i < count; ++i) {
    const double* r = &raw[static_cast<size_t>(i) * dim];
    double w = (rational && dim == 4 && r[3] != 0) ? r[3] : 1.0;
    for (int32_t c = 0; c < 3 && c < dim; ++c) pts[3 * i + c] = r[c] / w;
  }
  if (count == 1) {
    d.DrawPoint3D(pts.data(), d.DrawColour(), 0);
    return 0;
  }
  constexpr int32_t kSteps = 16;
  for (int32_t s = 0; s + degree < count; s += degree) {
    const double* P = &pts[3 * static_cast<size_t>(s)];
    double prev[3] = {P[0], P[1], P[2]};
    for (int32_t k = 1; k <= kSteps; ++k) {
      double t = static_cast<double>(k) / kSteps;
      double work[4][3];
      std::memcpy(work, P, sizeof(double) * 3 * (degree + 1));
      for (int32_t r = 1; r <= degree; ++r)
        for (int32_t j = 0; j <= degree - r; ++j)
          for (int c = 0; c < 3; ++c) work[j][c] += t * (work[j + 1][c] - work[j][c]);
      d.Line3D(prev, work[0]);
      std::memcpy(prev, work[0], sizeof prev);
    }
  }
  return 0;
}

void DrawScreenTriangle(Device& d, const int32_t* a, const int32_t* b, const int32_t* c, int32_t valuesPerVertex) {
  if (!a || !b || !c || valuesPerVertex < 3) return;
  const int32_t* v[3] = {a, b, c};
  ScreenVertex s[3];
  for (int k = 0; k < 3; ++k) {
    s[k].x = v[k][0] / 1024.0;
    s[k].y = v[k][1] / 1024.0;
    s[k].z = v[k][2] / 1024.0;
    double shade = 1.0;
    if (valuesPerVertex >= 6) {
      double nx = v[k][3] / 65536.0, ny = v[k][4] / 65536.0, n3 = v[k][5] / 65536.0;
      shade = d.Shade(nullptr, nx, ny, n3, false);
    }
    s[k].shade = shade;
  }
  DrawKind kind = d.Kind();
  uint32_t rgb = d.DrawColour();
  if (kind == DrawKind::Flat || kind == DrawKind::Smooth) {
    d.FillTriangle(s[0], s[1], s[2], rgb, valuesPerVertex >= 6, true);
  } else if (kind == DrawKind::Hidden) {
    d.FillTriangle(s[0], s[1], s[2], d.background, false, true);
  } else {
    for (int k = 0; k < 3; ++k) d.ScreenLine(s[k], s[(k + 1) % 3], rgb, 0.0f, false);
  }
}

}  // namespace glimra
