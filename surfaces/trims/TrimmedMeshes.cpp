#include "surfaces/trims/TrimmedMeshes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/korvath/Vect.h"
#include "surfaces/patches/CPatchSurf.h"
#include "surfaces/meshes/CPolyMesh.h"
#include "surfaces/CSurface.h"
#include "surfaces/facets/CapTriangulation.h"
#include "surfaces/trims/CutRecords.h"
#include "surfaces/meshes/FaceList.h"
#include "surfaces/meshes/MeshTopology.h"
#include "surfaces/facets/PatchTessellator.h"
#include "surfaces/trims/PlanarRegions.h"
#include "surfaces/SurfaceErrors.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceRecords.h"
#include "surfaces/trims/TrimCurve.h"
#include "surfaces/trims/TrimTrace.h"

namespace {

// The matrix (row vectors) taking the trim's local points into the owner's local
// space: the local matrices from the trim up to the owner, or through the world
// when the owner is not above it.
void TrimToOwnerMatrix(CTrimCurve* trim, CGObj* owner, double* out) {
  MatCopy(4, trim->localMatrix, out);
  for (TNode* p = trim->parent; p != nullptr; p = p->parent) {
    if (p == owner) return;
    const auto* up = dynamic_cast<const CGObj*>(p);
    if (up == nullptr) break;
    double next[16];
    MatMul4(out, up->localMatrix, next);
    MatCopy(4, next, out);
  }
  double toWorld[16], toLocal[16];
  if (trim->GetLocalToWorldMatrix(toWorld) != 0 && owner->GetWorldToLocalMatrix(toLocal) != 0) {
    MatMul4(toWorld, toLocal, out);
  } else {
    MatIdent(4, out);
  }
}

// The region tracing keeps the side on the left of a cut as (u, v) runs; arranged
// loops keep the side on their right (a counter-clockwise loop keeps its outside),
// so every span is cut from its last point back to its first.
void CutSpan(MeshTopology* topo, const double* points, const double* uv, int32_t count, const double* matrix) {
  if (count < 2) return;
  std::vector<double> p(static_cast<size_t>(3 * count)), q(static_cast<size_t>(2 * count));
  for (int32_t k = 0; k < count; ++k) {
    const int32_t from = count - 1 - k;
    std::copy(points + 3 * from, points + 3 * from + 3, p.begin() + 3 * k);
    std::copy(uv + 2 * from, uv + 2 * from + 2, q.begin() + 2 * k);
  }
  TraceTrimSpan(topo, p.data(), q.data(), count, matrix);
}

// A (u, v) rectangle: u from lo[0] to hi[0], v from lo[1] to hi[1].
struct TrimmedRect {
  double lo[2], hi[2];
};

bool InTrimmedRect(const TrimmedRect& r, const double* uv) {
  for (int c = 0; c < 2; ++c)
    if (FpCmp(uv[c], r.lo[c]) < 0 || FpCmp(uv[c], r.hi[c]) > 0) return false;
  return true;
}

// The part of segment a-b inside the rectangle as fractions [*t0, *t1] along it
// (Liang-Barsky); false when it misses or only touches it at a point.
bool ClipToTrimmedRect(const TrimmedRect& r, const double* a, const double* b, double* t0, double* t1) {
  *t0 = 0.0;
  *t1 = 1.0;
  for (int c = 0; c < 2; ++c) {
    const double d = b[c] - a[c];
    const double room[2] = {a[c] - r.lo[c], r.hi[c] - a[c]};
    const double dir[2] = {-d, d};
    for (int k = 0; k < 2; ++k) {
      if (FpSign(dir[k]) == 0) {
        if (FpSign(room[k]) < 0) return false;
        continue;
      }
      const double t = room[k] / dir[k];
      if (dir[k] < 0) *t0 = std::max(*t0, t);
      else *t1 = std::min(*t1, t);
    }
  }
  return FpCmp(*t0, *t1) < 0;
}

// The runs of a span inside a crease block, each ending on the block's border where
// the span leaves it: a loop crossing a crease is cut block by block. A closed span
// that leaves the block starts from a point outside it, so no run breaks at its
// first point.
void CutSpanInRect(MeshTopology* topo, const double* points, const double* uv, int32_t count, const double* matrix,
                   const TrimmedRect& rect) {
  if (count < 2) return;
  int32_t outside = -1;
  for (int32_t k = 0; k < count && outside < 0; ++k)
    if (!InTrimmedRect(rect, uv + 2 * k)) outside = k;
  if (outside < 0) {
    CutSpan(topo, points, uv, count, matrix);
    return;
  }
  const bool closed = FpCmp(uv[0], uv[2 * (count - 1)]) == 0 && FpCmp(uv[1], uv[2 * (count - 1) + 1]) == 0;
  std::vector<int32_t> order;
  if (closed) {
    const int32_t ring = count - 1, start = outside % ring;
    for (int32_t k = 0; k <= ring; ++k) order.push_back((start + k) % ring);
  } else {
    for (int32_t k = 0; k < count; ++k) order.push_back(k);
  }
  std::vector<double> runPoints, runUV;
  auto flush = [&] {
    const auto n = static_cast<int32_t>(runUV.size() / 2);
    if (n >= 2 && !ErrAnyPending()) CutSpan(topo, runPoints.data(), runUV.data(), n, matrix);
    runPoints.clear();
    runUV.clear();
  };
  auto push = [&](int32_t a, int32_t b, double t) {
    double q[2], p[3];
    for (int c = 0; c < 2; ++c) {
      q[c] = uv[2 * a + c] + t * (uv[2 * b + c] - uv[2 * a + c]);
      // A point where the span meets the border lies on it exactly.
      if (t > 0.0 && t < 1.0) {
        if (FpCmp(q[c], rect.lo[c]) == 0) q[c] = rect.lo[c];
        if (FpCmp(q[c], rect.hi[c]) == 0) q[c] = rect.hi[c];
      }
    }
    for (int c = 0; c < 3; ++c) p[c] = points[3 * a + c] + t * (points[3 * b + c] - points[3 * a + c]);
    runUV.insert(runUV.end(), q, q + 2);
    runPoints.insert(runPoints.end(), p, p + 3);
  };
  for (size_t k = 0; k + 1 < order.size(); ++k) {
    const int32_t a = order[k], b = order[k + 1];
    double t0 = 0.0, t1 = 1.0;
    if (!ClipToTrimmedRect(rect, uv + 2 * a, uv + 2 * b, &t0, &t1)) {
      flush();
      continue;
    }
    if (runUV.empty()) push(a, b, t0);
    push(a, b, t1);
    if (t1 < 1.0) flush();
  }
  flush();
}

// One trim's loops cut into the topology: a plain trim as one span, a chain span by
// span with the joins across the border snapped. With a block rectangle only the
// runs inside it are cut.
void CutAlongTrim(MeshTopology* topo, CTrimCurve* trim, const double* matrix, bool snapSeams,
                  const TrimmedRect* rect) {
  if (trim->points == 0 || trim->pointCount < 2) return;
  auto cut = [&](const double* points, const double* uv, int32_t count) {
    if (rect != nullptr) CutSpanInRect(topo, points, uv, count, matrix, *rect);
    else CutSpan(topo, points, uv, count, matrix);
  };
  auto* chain = dynamic_cast<CTrimChain*>(trim);
  if (chain == nullptr || chain->spanList == 0 || chain->spanCount < 1) {
    // A plain trim keeps its (u, v) beside its points; a chain in its spans.
    if (trim->uvStore == 0) return;
    cut(trim->Pt(0), trim->UV(0), trim->pointCount);
    return;
  }
  const int32_t spans = chain->spanCount;
  std::vector<std::vector<double>> params(static_cast<size_t>(spans));
  std::vector<TrimSpan> table(chain->Spans(), chain->Spans() + spans);
  for (int32_t s = 0; s < spans; ++s) {
    const TrimSpan& span = table[static_cast<size_t>(s)];
    if (span.params == 0 || span.count < 1 || span.first < 0 || span.first + span.count > trim->pointCount) continue;
    const auto* uv = static_cast<const double*>(MemHandleDref(span.params));
    params[static_cast<size_t>(s)].assign(uv, uv + 2 * span.count);
  }
  if (snapSeams)
    for (int32_t s = 0; s < spans; ++s) {
      std::vector<double>& here = params[static_cast<size_t>(s)];
      std::vector<double>& next = params[static_cast<size_t>((s + 1) % spans)];
      if (here.size() >= 2 && next.size() >= 2) SnapSpanJoin(&here[here.size() - 2], next.data());
    }
  for (int32_t s = 0; s < spans && !ErrAnyPending(); ++s) {
    const TrimSpan& span = table[static_cast<size_t>(s)];
    const std::vector<double>& uv = params[static_cast<size_t>(s)];
    if (uv.empty()) continue;
    cut(trim->Pt(span.first), uv.data(), span.count);
  }
}

// The (u, v) box of every applied trim on the part: umin, umax, vmin, vmax.
std::vector<std::array<double, 4>> TrimBoxes(CGObj* owner, int32_t part) {
  std::vector<std::array<double, 4>> out;
  for (CTrimCurve* t : CollectActiveTrims(owner)) {
    if (t->PatchPart() != part || t->pointCount < 2) continue;
    std::array<double, 4> box = {2, -1, 2, -1};
    auto add = [&box](const double* uv) {
      box[0] = std::min(box[0], uv[0]), box[1] = std::max(box[1], uv[0]);
      box[2] = std::min(box[2], uv[1]), box[3] = std::max(box[3], uv[1]);
    };
    auto* chain = dynamic_cast<CTrimChain*>(t);
    if (chain != nullptr && chain->spanList != 0 && chain->spanCount > 0) {
      for (int32_t s = 0; s < chain->spanCount; ++s) {
        const TrimSpan& span = chain->Spans()[s];
        if (span.params == 0) continue;
        const auto* uv = static_cast<const double*>(MemHandleDref(span.params));
        for (int32_t k = 0; k < span.count; ++k) add(uv + 2 * k);
      }
    } else if (t->uvStore != 0) {
      for (int32_t k = 0; k < t->pointCount; ++k) add(t->UV(k));
    }
    if (box[0] <= box[1] && std::isfinite(box[0]) && std::isfinite(box[1]) && std::isfinite(box[2]) &&
        std::isfinite(box[3]))
      out.push_back(box);
  }
  return out;
}

// The facet topology a part is cut in. A loop lying wholly inside one cell would
// cross no edge and could not cut it: the grid then gains a column through the
// middle of the loop (points and normals between the neighbouring columns), so the
// loop crosses it twice. Row and column parameters are 16-bit fractions of 2^-15,
// null for equal steps.
MeshTopology* BuildTraceTopology(void* grid, const uint16_t* rowParams, const uint16_t* columnParams,
                                 const std::vector<std::array<double, 4>>& boxes) {
  const int32_t rows = RecordGet<int32_t>(grid, kMeshOffRows), columns = RecordGet<int32_t>(grid, kMeshOffColumns);
  if (rows < 2 || columns < 2) return nullptr;
  std::vector<uint16_t> rowList(static_cast<size_t>(rows)), columnList(static_cast<size_t>(columns));
  for (int32_t i = 0; i < rows; ++i)
    rowList[static_cast<size_t>(i)] = rowParams != nullptr ? rowParams[i]
                                                           : static_cast<uint16_t>(std::lround(32768.0 * i / (rows - 1)));
  for (int32_t j = 0; j < columns; ++j)
    columnList[static_cast<size_t>(j)] =
        columnParams != nullptr ? columnParams[j] : static_cast<uint16_t>(std::lround(32768.0 * j / (columns - 1)));
  // A line the loop only touches at its extreme is not crossed.
  auto crossesLine = [](const std::vector<uint16_t>& list, double lo, double hi) {
    for (uint16_t value : list)
      if (FpCmp(value / 32768.0, lo) > 0 && FpCmp(value / 32768.0, hi) < 0) return true;
    return false;
  };
  std::vector<uint16_t> added;
  for (const auto& box : boxes) {
    if (crossesLine(rowList, box[0], box[1]) || crossesLine(columnList, box[2], box[3])) continue;
    const auto h = static_cast<uint16_t>(std::clamp(std::lround(16384.0 * (box[2] + box[3])), 1L, 32767L));
    if (h / 32768.0 > box[2] && h / 32768.0 < box[3] &&
        std::find(added.begin(), added.end(), h) == added.end())
      added.push_back(h);
  }
  if (added.empty()) return BuildGridTopology(grid, rowParams, columnParams);
  std::vector<uint16_t> newColumns = columnList;
  newColumns.insert(newColumns.end(), added.begin(), added.end());
  std::sort(newColumns.begin(), newColumns.end());
  const auto wide = static_cast<int32_t>(newColumns.size());
  double *points = nullptr, *normals = nullptr;
  GetGridMeshArrays(grid, &points, &normals, nullptr, nullptr);
  if (points == nullptr) return nullptr;
  const MemHandle copy = NewGridMesh(kMeshPoints | (normals != nullptr ? kMeshNormals : 0), 0, rows, wide);
  if (copy == 0) return nullptr;
  void* c = MemHandleLock(copy);
  double *cp = nullptr, *cn = nullptr;
  GetGridMeshArrays(c, &cp, &cn, nullptr, nullptr);
  for (int32_t k = 0; k < wide; ++k) {
    // The old column at or below the new one's parameter, and the fraction on.
    const uint16_t at = newColumns[static_cast<size_t>(k)];
    int32_t j = 0;
    while (j + 1 < columns && columnList[static_cast<size_t>(j + 1)] <= at) ++j;
    const int32_t j1 = std::min(j + 1, columns - 1);
    const double span = columnList[static_cast<size_t>(j1)] - columnList[static_cast<size_t>(j)];
    const double f = span > 0 ? (at - columnList[static_cast<size_t>(j)]) / span : 0.0;
    for (int32_t i = 0; i < rows; ++i) {
      const int64_t from = int64_t{i} * columns, to = int64_t{i} * wide + k;
      VectIntrp(3, points + 3 * (from + j), points + 3 * (from + j1), f, cp + 3 * to);
      if (cn != nullptr) {
        VectIntrp(3, normals + 3 * (from + j), normals + 3 * (from + j1), f, cn + 3 * to);
        const double len = VectMag(3, cn + 3 * to);
        if (len > 0) VectScale(3, cn + 3 * to, 1.0 / len, cn + 3 * to);
      }
    }
  }
  MeshTopology* topo = BuildGridTopology(c, rowList.data(), newColumns.data());
  MemHandleUnlock(copy);
  MemHandleRelease(copy);
  return topo;
}

// The (u, v) polylines of the applied trims on the part: a plain trim's points, a
// chain's spans.
std::vector<std::vector<double>> TrimPolylines(CGObj* owner, int32_t part) {
  std::vector<std::vector<double>> out;
  for (CTrimCurve* t : CollectActiveTrims(owner)) {
    if (t->PatchPart() != part || t->pointCount < 2) continue;
    auto* chain = dynamic_cast<CTrimChain*>(t);
    if (chain != nullptr && chain->spanList != 0 && chain->spanCount > 0) {
      for (int32_t k = 0; k < chain->spanCount; ++k) {
        const TrimSpan& span = chain->Spans()[k];
        if (span.params == 0 || span.count < 2) continue;
        const auto* uv = static_cast<const double*>(MemHandleDref(span.params));
        out.emplace_back(uv, uv + 2 * span.count);
      }
    } else if (t->uvStore != 0) {
      out.emplace_back(t->UV(0), t->UV(0) + 2 * t->pointCount);
    }
  }
  return out;
}

// Whether a crease block that no trim reaches is kept: the side of its middle
// against the nearest trim segment (the side on a trim's right is kept). Where the
// nearest point is a corner shared by segments, their signed distances are summed,
// which gives the side of the corner's bisector. -1 when a trim reaches the block.
int32_t UncutBlockKept(const std::vector<std::vector<double>>& lines, const TrimmedRect& rect) {
  const double mid[2] = {(rect.lo[0] + rect.hi[0]) / 2, (rect.lo[1] + rect.hi[1]) / 2};
  double best = INFINITY, side = 0;
  for (const std::vector<double>& line : lines)
    for (size_t k = 0; k + 3 < line.size(); k += 2) {
      const double* a = line.data() + k;
      const double* b = a + 2;
      double t0 = 0, t1 = 1;
      // A trim only touching the block at a point cuts nothing there.
      if (ClipToTrimmedRect(rect, a, b, &t0, &t1)) return -1;
      const double d[2] = {b[0] - a[0], b[1] - a[1]}, w[2] = {mid[0] - a[0], mid[1] - a[1]};
      const double len2 = d[0] * d[0] + d[1] * d[1];
      if (!(len2 > 0)) continue;
      const double t = std::clamp((w[0] * d[0] + w[1] * d[1]) / len2, 0.0, 1.0);
      const double dist = std::hypot(w[0] - t * d[0], w[1] - t * d[1]);
      const double signedLine = (d[0] * w[1] - d[1] * w[0]) / std::sqrt(len2);
      if (dist < best - 1e-12) {
        best = dist;
        side = signedLine;
      } else if (dist <= best + 1e-12) {
        side += signedLine;
      }
    }
  return side < 0 ? 1 : 0;
}

// The applied trims of one part cut into the topology, the regions traced: a new
// polygon mesh or 0.
MemHandle TraceTrimmedRegions(MeshTopology* topo, CGObj* owner, int32_t part, RegionNormalFn normal, void* user,
                              bool snapSeams, const TrimmedRect* rect = nullptr) {
  for (CTrimCurve* t : CollectActiveTrims(owner)) {
    if (t->PatchPart() != part) continue;
    double m[16];
    TrimToOwnerMatrix(t, owner, m);
    CutAlongTrim(topo, t, m, snapSeams, rect);
    if (ErrAnyPending()) return 0;
  }
  return FindPlanarRegions(topo, dynamic_cast<CPatchSurf*>(owner), &part, normal, user);
}

void ReleaseTrimmedHandle(MemHandle* h) {
  if (*h != 0 && MemHandleValid(*h)) MemHandleRelease(*h);
  *h = 0;
}

// The mesh without its parameter coordinates (a cap has none to join with).
void DropMeshParams(MemHandle* mesh) {
  void* r = MemHandleDref(*mesh);
  const int32_t flags = RecordGet<int32_t>(r, kMeshOffFlags);
  if ((flags & kMeshParams) == 0) return;
  const int32_t n = RecordGet<int32_t>(r, kMeshOffRows), m = RecordGet<int32_t>(r, kMeshOffColumns);
  const MemHandle out = NewPolyMesh(flags & ~(kMeshParams | kMeshTexCoords), n, m);
  if (out == 0) return;
  double *p = nullptr, *nn = nullptr, *q = nullptr, *qn = nullptr;
  int32_t *f = nullptr, *qf = nullptr;
  GetMeshArrays(MemHandleDref(*mesh), &p, &nn, nullptr, &f, nullptr);
  GetMeshArrays(MemHandleDref(out), &q, &qn, nullptr, &qf, nullptr);
  std::copy(p, p + 3 * n, q);
  if (nn != nullptr && qn != nullptr) std::copy(nn, nn + 3 * n, qn);
  std::copy(f, f + m, qf);
  UpdateMeshBounds(MemHandleLock(out));
  MemHandleUnlock(out);
  MemHandleRelease(*mesh);
  *mesh = out;
}

// The crease block whose patches the region tracing takes its normals from; none
// (lastU < 0) while a part is traced whole.
struct TrimmedNormalBlock {
  int32_t firstU = 0, lastU = -1, firstV = 0, lastV = -1;
};
TrimmedNormalBlock gTrimmedNormalBlock;

// The patch indices where the crease blocks of one direction start, with the patch
// count closing the list: {0, c1, ..., patches}.
std::vector<int32_t> TrimmedCreaseBounds(const void* grid, int32_t direction) {
  const int32_t patches = direction == 0 ? PatchCountU(grid) : PatchCountV(grid);
  const int32_t nu = RecordGet<uint16_t>(grid, kPatchOffUCreases), nv = RecordGet<uint16_t>(grid, kPatchOffVCreases);
  const MemHandle block = RecordGet<uint32_t>(grid, kPatchOffCreaseBlock);
  std::vector<int32_t> out = {0};
  if (block != 0 && MemHandleValid(block) && MemHandleSize(block) >= (nu + nv) * 2) {
    const auto* list = static_cast<const int16_t*>(MemHandleDref(block));
    const int32_t from = direction == 0 ? 0 : nu, count = direction == 0 ? nu : nv;
    for (int32_t k = 0; k < count; ++k)
      if (list[from + k] > 0 && list[from + k] < patches) out.push_back(list[from + k]);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  out.push_back(std::max(patches, 1));
  return out;
}

// Two int16 a vertex of the result, trunc(u x 32768) and trunc(v x 32768) of its
// parameters, kept in the grid for the ray hits on the trimmed facets.
void WriteTrimParamCache(MemHandle grid, MemHandle result) {
  void* g = MemHandleDref(grid);
  const MemHandle old = RecordGet<uint32_t>(g, kPatchOffTrimCache);
  if (old != 0 && MemHandleValid(old)) MemHandleRelease(old);
  RecordPut<uint32_t>(g, kPatchOffTrimCache, 0);
  double* params = nullptr;
  GetMeshArrays(MemHandleDref(result), nullptr, nullptr, &params, nullptr, nullptr);
  const int32_t vertices = RecordGet<int32_t>(MemHandleDref(result), kMeshOffRows);
  if (params == nullptr || vertices < 1) return;
  const MemHandle cache = MemNewHandle(vertices * 4);
  if (cache == 0) return;
  auto* q = static_cast<int16_t*>(MemHandleDref(cache));
  for (int32_t i = 0; i < 2 * vertices; ++i) {
    const double x = std::isfinite(params[i]) ? std::clamp(std::trunc(params[i] * 32768.0), -32768.0, 65535.0) : 0.0;
    q[i] = static_cast<int16_t>(static_cast<uint16_t>(static_cast<int32_t>(x)));
  }
  RecordPut<uint32_t>(MemHandleDref(grid), kPatchOffTrimCache, cache);
}

// The result's parameters carried onto the grid's knot table: u through the u
// knots, v through the v knots; nothing without knots or parameters.
void RemapTrimmedParamsByKnots(MemHandle result, const void* grid) {
  const MemHandle knots = RecordGet<uint32_t>(grid, kPatchOffKnots);
  const int32_t patchesU = PatchCountU(grid), patchesV = PatchCountV(grid);
  if (knots == 0 || !MemHandleValid(knots) || MemHandleSize(knots) < (patchesU + patchesV + 2) * 8) return;
  double* params = nullptr;
  GetMeshArrays(MemHandleDref(result), nullptr, nullptr, &params, nullptr, nullptr);
  if (params == nullptr) return;
  const auto* knotU = static_cast<const double*>(MemHandleDref(knots));
  const double* knotV = knotU + patchesU + 1;
  const int32_t vertices = RecordGet<int32_t>(MemHandleDref(result), kMeshOffRows);
  for (int32_t i = 0; i < vertices; ++i) {
    params[2 * i] = KnotLookup(params[2 * i], knotU, patchesU);
    params[2 * i + 1] = KnotLookup(params[2 * i + 1], knotV, patchesV);
  }
}

// (segment, local) of a parameter over `count` equal intervals, as
// CurveParamToSegment gives them.
void SplitTrimmedParam(double t, int32_t count, int32_t* segment, double* local) {
  const double x = t * count;
  int32_t s = static_cast<int32_t>(std::floor(x));
  s = std::clamp(s, -1, count);
  *segment = s;
  *local = x - s;
}

}  // namespace

std::vector<CTrimCurve*> CollectActiveTrims(CGObj* owner) {
  std::vector<CTrimCurve*> out;
  SurfaceFields* s = SurfaceFieldsOf(owner);
  if (s == nullptr) return out;
  for (ObjectId id : s->trims)
    if (auto* t = dynamic_cast<CTrimCurve*>(static_cast<CObject*>(ObjectFromId(id)));
        t != nullptr && (t->trimFlags & kTrimActive) != 0)
      out.push_back(t);
  return out;
}

bool SnapSpanJoin(double* end, double* start) {
  const bool endOn = OnParamBorder(end), startOn = OnParamBorder(start);
  if (endOn == startOn) return false;
  const double* on = endOn ? end : start;
  double* other = endOn ? start : end;
  bool moved = false;
  for (int c = 0; c < 2; ++c) {
    if (FpCmp(on[c], 0.0) == 0) {
      other[c] = 1.0;
      moved = true;
    } else if (FpCmp(on[c], 1.0) == 0) {
      other[c] = 0.0;
      moved = true;
    }
  }
  return moved;
}

void ReleaseTrimmedMeshes(CPatchSurf* surface) {
  if (surface == nullptr) return;
  for (MemHandle& h : surface->trimmedMeshes) ReleaseTrimmedHandle(&h);
  surface->trimmedMeshes.clear();
  surface->trimmedFrom = 0;
}

int32_t TrimmedNormalAt(void* grid, double* u, double* v, double* normal) {
  normal[0] = normal[1] = normal[2] = 0.0;
  if (grid == nullptr || !std::isfinite(*u) || !std::isfinite(*v)) return 0;
  const int32_t patchesU = PatchCountU(grid), patchesV = PatchCountV(grid);
  if (patchesU < 1 || patchesV < 1) return 0;
  int32_t a = 0, b = 0;
  double lu = 0.0, lv = 0.0;
  SplitTrimmedParam(*u, patchesU, &a, &lu);
  SplitTrimmedParam(*v, patchesV, &b, &lv);
  // Past the last patch: the far edge of the last; before the first: its near edge.
  if (a >= patchesU) a = patchesU - 1, lu = 1.0;
  if (a < 0) a = 0, lu = 0.0;
  if (b >= patchesV) b = patchesV - 1, lv = 1.0;
  if (b < 0) b = 0, lv = 0.0;
  // Outside the crease block being traced: the block's own patch at its edge.
  const TrimmedNormalBlock& block = gTrimmedNormalBlock;
  if (block.lastU >= 0) {
    if (a < block.firstU) a = block.firstU, lu = 0.0;
    else if (a > block.lastU) a = block.lastU, lu = 1.0;
    if (b < block.firstV) b = block.firstV, lv = 0.0;
    else if (b > block.lastV) b = block.lastV, lv = 1.0;
  }
  // Close to a patch's corner counts as the corner.
  if (lu >= 0.99) lu = 1.0;
  if (lu < 0.001) lu = 0.0;
  if (lv >= 0.99) lv = 1.0;
  if (lv < 0.001) lv = 0.0;
  ExactPatchNormal(grid, a, b, lu, lv, normal);
  return FpSign(VectMag(3, normal)) != 0 ? 1 : 0;
}

int32_t GridNormalAt(void* grid, double* u, double* v, double* normal) {
  if (grid == nullptr || !std::isfinite(*u) || !std::isfinite(*v)) return 0;
  const int32_t rows = RecordGet<int32_t>(grid, kMeshOffRows), columns = RecordGet<int32_t>(grid, kMeshOffColumns);
  if (rows < 2 || columns < 2) return 0;
  int32_t column = 0, row = 0;
  double lv = 0.0, lu = 0.0;
  SplitTrimmedParam(*v, columns - 1, &column, &lv);
  SplitTrimmedParam(*u, rows - 1, &row, &lu);
  if (column < 0 || row < 0 || column > columns - 1 || row > rows - 1) return 0;
  // Exactly on the last line: the far edge of the cell before it.
  if (column == columns - 1) {
    if (FpSign(lv) != 0) return 0;
    column -= 1, lv = 1.0;
  }
  if (row == rows - 1) {
    if (FpSign(lu) != 0) return 0;
    row -= 1, lu = 1.0;
  }
  double *p = nullptr, *n = nullptr;
  GetGridMeshArrays(grid, &p, &n, nullptr, nullptr);
  if (p == nullptr) return 0;
  auto at = [columns](const double* base, int32_t r, int32_t c) { return base + 3 * (int64_t{r} * columns + c); };
  double out[3];
  if (n != nullptr) {
    double lower[3], upper[3];
    for (int k = 0; k < 3; ++k) {
      lower[k] = at(n, row, column)[k] + lv * (at(n, row, column + 1)[k] - at(n, row, column)[k]);
      upper[k] = at(n, row + 1, column)[k] + lv * (at(n, row + 1, column + 1)[k] - at(n, row + 1, column)[k]);
      out[k] = lower[k] + lu * (upper[k] - lower[k]);
    }
  } else {
    double ev[3], eu[3];
    VectSub(3, at(p, row, column + 1), at(p, row, column), ev);
    if (FpRSign(VectMag(3, ev)) == 0) VectSub(3, at(p, row + 1, column), at(p, row + 1, column + 1), ev);
    VectSub(3, at(p, row + 1, column), at(p, row, column), eu);
    if (FpRSign(VectMag(3, eu)) == 0) VectSub(3, at(p, row, column + 1), at(p, row + 1, column + 1), eu);
    VectCross(eu, ev, out);
  }
  const double len = VectMag(3, out);
  if (FpRSign(len) == 0) {
    normal[0] = normal[1] = 0.0;
    normal[2] = 1.0;
  } else {
    for (int k = 0; k < 3; ++k) normal[k] = out[k] / len;
  }
  return 1;
}

std::vector<ContourPoint> BuildMeshCapContour(const void* grid, int32_t end) {
  std::vector<ContourPoint> out;
  if (grid == nullptr) return out;
  const int32_t rows = RecordGet<int32_t>(grid, kMeshOffRows), columns = RecordGet<int32_t>(grid, kMeshOffColumns);
  if (rows < 1 || columns < 1) return out;
  double* p = nullptr;
  GetGridMeshArrays(const_cast<void*>(grid), &p, nullptr, nullptr, nullptr);
  if (p == nullptr) return out;
  out.reserve(static_cast<size_t>(columns));
  for (int32_t k = 0; k < columns; ++k) {
    const int32_t row = end == 0 ? 0 : rows - 1;
    const int32_t column = end == 0 ? columns - 1 - k : k;
    const double* q = p + 3 * (int64_t{row} * columns + column);
    out.push_back({k == 0 ? kContourStart : kContourNext, q[0], q[1], q[2]});
  }
  return out;
}

namespace {

// Part i of the surface cut along its trims block by block between the grid's
// creases, so that no facet spans a crease and each block keeps its own normals.
// The result (0 when nothing remains); false when the rebuild must end, with the
// error pending.
bool TrimPartByBlocks(CPatchSurf* surface, int32_t part, MemHandle mesh, MemHandle grid, MemHandle* result) {
  *result = 0;
  void* m = MemHandleLock(mesh);
  void* g = MemHandleLock(grid);
  const int32_t rows = RecordGet<int32_t>(m, kMeshOffRows), columns = RecordGet<int32_t>(m, kMeshOffColumns);
  const MemHandle lists = RecordGet<uint32_t>(g, kPatchOffTessLists);
  const bool haveLists = lists != 0 && MemHandleValid(lists) && MemHandleSize(lists) >= (rows + columns) * 2;
  const std::vector<int32_t> boundsU = TrimmedCreaseBounds(g, 0), boundsV = TrimmedCreaseBounds(g, 1);
  const std::vector<std::array<double, 4>> boxes = TrimBoxes(surface, part);
  const std::vector<std::vector<double>> lines = TrimPolylines(surface, part);
  std::vector<ParamUnit> us, vs;
  if (haveLists) {
    const auto* l = static_cast<const ParamUnit*>(MemHandleDref(lists));
    us.assign(l, l + rows);
    vs.assign(l + rows, l + rows + columns);
  }
  const int32_t patchesU = PatchCountU(g), patchesV = PatchCountV(g);
  bool ok = true;
  // Without parameter lists the blocks cannot be found in the facets: traced whole.
  if (!haveLists || (boundsU.size() <= 2 && boundsV.size() <= 2)) {
    MeshTopology* topo =
        BuildTraceTopology(m, haveLists ? us.data() : nullptr, haveLists ? vs.data() : nullptr, boxes);
    if (topo == nullptr) {
      if (!ErrAnyPending()) PostSurfaceError(kSurfErrMemory);
      ok = false;
    } else {
      *result = TraceTrimmedRegions(topo, surface, part, &TrimmedNormalAt, g, true);
      topo->Delete();
      DeleteCutPools();
      if (ErrAnyPending()) ReleaseTrimmedHandle(result), ok = false;
      if (*result != 0) {
        surface->primitiveKind = 0;
        SplitMeshFaces(result, 1);
      }
    }
  }
  for (size_t bu = 0; ok && haveLists && (boundsU.size() > 2 || boundsV.size() > 2) && bu + 1 < boundsU.size(); ++bu)
    for (size_t bv = 0; ok && bv + 1 < boundsV.size(); ++bv) {
      const int32_t firstU = boundsU[bu], countU = boundsU[bu + 1] - firstU;
      const int32_t firstV = boundsV[bv], countV = boundsV[bv + 1] - firstV;
      gTrimmedNormalBlock = {firstU, firstU + countU - 1, firstV, firstV + countV - 1};
      const int32_t r0 = FindParamIndex(us.data(), rows, firstU, patchesU);
      const int32_t c0 = FindParamIndex(vs.data(), columns, firstV, patchesV);
      const MemHandle blockMesh = r0 >= 0 && c0 >= 0 ? CopyBlockMesh(g, firstU, countU, firstV, countV, m, 0) : 0;
      if (blockMesh == 0) {
        if (!ErrAnyPending()) PostSurfaceError(kSurfErrMemory);
        ok = false;
        break;
      }
      void* b = MemHandleLock(blockMesh);
      const int32_t blockRows = RecordGet<int32_t>(b, kMeshOffRows), blockColumns = RecordGet<int32_t>(b, kMeshOffColumns);
      const TrimmedRect rect = {{us[r0] / 32768.0, vs[c0] / 32768.0},
                                {us[r0 + blockRows - 1] / 32768.0, vs[c0 + blockColumns - 1] / 32768.0}};
      // A block no trim reaches goes whole: deciding here spares its topology (the
      // region tracing makes the same decision for the blocks kept).
      if (UncutBlockKept(lines, rect) == 0) {
        MemHandleUnlock(blockMesh);
        MemHandleRelease(blockMesh);
        continue;
      }
      // Only a loop lying in this block can need a column of its own here.
      std::vector<std::array<double, 4>> inside;
      for (const auto& box : boxes) {
        const double lo[2] = {box[0], box[2]}, hi[2] = {box[1], box[3]};
        if (InTrimmedRect(rect, lo) && InTrimmedRect(rect, hi)) inside.push_back(box);
      }
      MeshTopology* topo = BuildTraceTopology(b, us.data() + r0, vs.data() + c0, inside);
      MemHandleUnlock(blockMesh);
      MemHandleRelease(blockMesh);
      if (topo == nullptr) {
        if (!ErrAnyPending()) PostSurfaceError(kSurfErrMemory);
        ok = false;
        break;
      }
      MemHandle regions = TraceTrimmedRegions(topo, surface, part, &TrimmedNormalAt, g, true, &rect);
      topo->Delete();
      DeleteCutPools();
      if (ErrAnyPending()) {
        ReleaseTrimmedHandle(&regions);
        ok = false;
        break;
      }
      if (regions == 0) continue;
      // Cut facets are no longer the sphere, cone or cube the surface was made as.
      surface->primitiveKind = 0;
      SplitMeshFaces(&regions, 1);
      if (regions == 0) continue;
      if (*result == 0) {
        *result = regions;
      } else {
        AppendPolyMesh(result, &regions);
        ReleaseTrimmedHandle(&regions);
      }
    }
  gTrimmedNormalBlock = {};
  MemHandleUnlock(grid);
  MemHandleUnlock(mesh);
  if (!ok) ReleaseTrimmedHandle(result);
  return ok;
}

}  // namespace

int32_t RetessellateTrimmedSurface(CPatchSurf* surface) {
  if (surface == nullptr) return 0;
  // Every attached trim follows the new facets, so one switched on later already lies on them.
  if ((surface->surfaceFlags & kPatchSurfRefacet) != 0)
    for (ObjectId id : std::vector<ObjectId>(surface->trims))
      if (auto* t = dynamic_cast<CTrimCurve*>(static_cast<CObject*>(ObjectFromId(id)))) t->UpdateFromSurface();
  if (CollectActiveTrims(surface).empty()) {
    surface->trimState &= ~kSurfTrimmed;
    ReleaseTrimmedMeshes(surface);
    return 0;
  }
  surface->SetDrawNormals(1);
  surface->trimState |= kSurfTrimmed;
  ReleaseTrimmedMeshes(surface);
  // The renderer's half of the draw flags (the cull pair among them) no longer
  // fits the cut facets.
  surface->renderLevel &= 0xFFFF;
  surface->SetTexCoordsStale(1);
  const int32_t parts = surface->PartCount();
  surface->trimmedMeshes.assign(static_cast<size_t>(parts), 0);
  surface->trimmedFrom = surface->PartMesh(0);
  for (int32_t i = 0; i < parts; ++i) {
    const MemHandle mesh = surface->PartMesh(i), grid = surface->PartGrid(i);
    if (mesh == 0 || grid == 0) continue;
    MemHandle result = 0;
    if (!TrimPartByBlocks(surface, i, mesh, grid, &result)) return i;
    if (result != 0) {
      WriteTrimParamCache(grid, result);
      RemapTrimmedParamsByKnots(result, MemHandleDref(grid));
      UpdateMeshBounds(MemHandleDref(result));
    }
    surface->trimmedMeshes[static_cast<size_t>(i)] = result;
  }
  return parts;
}

void RetessellateTrimmedMesh(CPolyMesh* mesh) {
  if (mesh == nullptr) return;
  if (CollectActiveTrims(mesh).empty()) {
    mesh->trimState &= ~kSurfTrimmed;
    ReleaseTrimmedHandle(&mesh->trimmedMesh);
    return;
  }
  mesh->trimState |= kSurfTrimmed;
  ReleaseTrimmedHandle(&mesh->trimmedMesh);
  if (mesh->grid == 0 || mesh->Rows() < 2 || mesh->Columns() < 2) return;
  void* g = MemHandleLock(mesh->grid);
  MeshTopology* topo = BuildTraceTopology(g, nullptr, nullptr, TrimBoxes(mesh, 0));
  if (topo == nullptr) {
    MemHandleUnlock(mesh->grid);
    return;
  }
  MemHandle result = TraceTrimmedRegions(topo, mesh, 0, &GridNormalAt, g, false);
  topo->Delete();
  const int32_t options = mesh->Options();
  for (int32_t end = 0; end < 2 && result != 0 && !ErrAnyPending(); ++end) {
    if ((options & (end == 0 ? kGridStartCap : kGridEndCap)) == 0) continue;
    std::vector<ContourPoint> contour = BuildMeshCapContour(g, end);
    // A row closed across that does not repeat its first point is closed here.
    if ((options & kGridRowsClosed) != 0 && (options & kGridSeamTwice) == 0 && !contour.empty()) {
      ContourPoint again = contour.front();
      again.code = kContourNext;
      contour.push_back(again);
    }
    MemHandle cap = TriangulatePlanarContours(contour.data(), nullptr, nullptr,
                                              static_cast<int32_t>(contour.size()), 0);
    if (cap == 0) continue;
    DropMeshParams(&result);
    AppendPolyMesh(&result, &cap);
    MemHandleRelease(cap);
  }
  MemHandleUnlock(mesh->grid);
  DeleteCutPools();
  mesh->primitiveKind = 0;
  if (ErrAnyPending()) {
    ReleaseTrimmedHandle(&result);
    return;
  }
  if (result != 0) SplitMeshFaces(&result, 1);
  // The caps joined the cut side without normals of their own; all are made again.
  if (result != 0) {
    UpdateMeshBounds(MemHandleDref(result));
    if (!AddPolyMeshNormals(&result)) {
      ReleaseTrimmedHandle(&result);
      return;
    }
  }
  mesh->trimmedMesh = result;
}

void RebuildTrimmedFacets(CGObj* owner) {
  if (auto* mesh = dynamic_cast<CPolyMesh*>(owner)) {
    ReleaseTrimmedHandle(&mesh->trimmedMesh);
    RetessellateTrimmedMesh(mesh);
  } else if (auto* patch = dynamic_cast<CPatchSurf*>(owner)) {
    ReleaseTrimmedMeshes(patch);
    RetessellateTrimmedSurface(patch);
  }
  if (auto* s = dynamic_cast<CSurface*>(owner)) s->SetTexCoordsStale(1);
}
