/*
 * Refines an approximate curve and patch crossing by Newton steps in three unknowns. The global
 * parameters are split into a segment or patch index and a local position; the steps work on the
 * local positions, and Carry moves them across piece borders. One patch net is loaded at a time
 * and must be reloaded whenever either patch index changes. Results are written back only after
 * convergence.
 */
#include "surfaces/trims/CurvePatchRefine.h"

#include <algorithm>
#include <cmath>

#include "curves/BezierEval.h"
#include "curves/CurveData.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Numbers.h"
#include "surfaces/patches/BezierPatch.h"
#include "surfaces/patches/CBezSurf.h"
#include "surfaces/SurfaceRecords.h"

namespace {

// A global parameter split over `pieces` intervals, and back.
struct Local {
  int32_t index = 0;
  double at = 0.0;
};

Local ToLocal(double g, int32_t pieces) {
  Local l;
  const double x = std::clamp(g, 0.0, 1.0) * pieces;
  // The cap keeps the end of the range in the last piece: with 4 pieces, 0.6 becomes index 2 at
  // 0.4, and 1.0 becomes index 3 at 1.0 instead of a missing index 4.
  l.index = std::min(static_cast<int32_t>(x), pieces - 1);
  l.at = x - l.index;
  return l;
}

double ToGlobal(const Local& l, int32_t pieces) { return std::clamp((l.index + l.at) / pieces, 0.0, 1.0); }

// A local parameter that left 0..1 moves into the neighbouring piece.
bool Carry(Local* l, int32_t pieces) {
  // The result tells whether the index changed, not whether the position did. With 4 pieces, index
  // 1 at 1.3 becomes index 2 at 0.3 and gives true; index 3 at 1.2 is held at the end, index 3 at
  // 1.0, and gives false.
  if (l->at >= 0.0 && l->at <= 1.0) return false;
  const int32_t before = l->index;
  *l = ToLocal((l->index + l->at) / pieces, pieces);
  return l->index != before;
}

// The curve point and its derivative along the local parameter, weights divided out.
bool CurveAt(const CurveData& rec, int32_t segment, double s, double* p, double* dp) {
  const int32_t k = rec.Dimension();
  double x[4] = {0, 0, 0, 1}, dx[4] = {0, 0, 0, 0};
  EvalSegmentDerivs(rec, rec.SegmentPoints(segment), s, x, dx, nullptr);
  if (rec.Rational() != 0 && k == 4) {
    // Written as a negated comparison so that a weight that is not a number is refused along with
    // zero.
    if (!(std::fabs(x[3]) > 0.0)) return false;
    for (int c = 0; c < 3; ++c) {
      p[c] = x[c] / x[3];
      // Quotient rule: the derivative of x / w is (x' - (x / w) w') / w, with the point just
      // computed serving as x / w.
      dp[c] = (dx[c] - p[c] * dx[3]) / x[3];
    }
  } else {
    for (int c = 0; c < 3; ++c) {
      p[c] = c < k ? x[c] : 0.0;
      dp[c] = c < k ? dx[c] : 0.0;
    }
  }
  return true;
}

bool Finite(const double* a, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (!std::isfinite(a[i])) return false;
  return true;
}

}  // namespace

int32_t RefineCurvePatchIntersection(MemHandle curve, double* t, MemHandle grid, double* u, double* v,
                                     double* point) {
  if (curve == 0 || grid == 0 || t == nullptr || u == nullptr || v == nullptr) return 0;
  if (!std::isfinite(*t) || !std::isfinite(*u) || !std::isfinite(*v)) return 0;
  CurveDataLock lock(curve);
  if (!lock.Valid()) return 0;
  const CurveData& rec = *lock;
  const int32_t segments = rec.Segments();
  const int32_t k = rec.Dimension();
  if (segments < 1 || k < 2 || k > 4) return 0;
  // Unlike the curve's lock, which its object releases, this one is undone by hand, so every
  // return below needs the unlock first.
  void* g = MemHandleLock(grid);
  if (g == nullptr) return 0;
  const int32_t uStep = RecordGet<int16_t>(g, kPatchOffUStep), vStep = RecordGet<int16_t>(g, kPatchOffVStep);
  const int32_t rows = RecordGet<int16_t>(g, kPatchOffRows), columns = RecordGet<int16_t>(g, kPatchOffColumns);
  if (uStep < 1 || vStep < 1 || rows < uStep + 1 || columns < vStep + 1) {
    MemHandleUnlock(grid);
    return 0;
  }
  const int32_t patchesU = (rows - 1) / uStep, patchesV = (columns - 1) / vStep;
  Local lt = ToLocal(*t, segments), lu = ToLocal(*u, patchesU), lv = ToLocal(*v, patchesV);
  PatchNet net;
  bool loaded = LoadPatchNet(g, lu.index, lv.index, &net);
  bool converged = false;
  for (int32_t step = 0; step < kRefineMaxSteps && loaded; ++step) {
    double c[3], dc[3], s[3], su[3], sv[3];
    if (!CurveAt(rec, lt.index, lt.at, c, dc)) break;
    EvalPatchPoint(net, lu.at, lv.at, s);
    PatchTangentU(net, lu.at, lv.at, su);
    PatchTangentV(net, lu.at, lv.at, sv);
    const double r[3] = {s[0] - c[0], s[1] - c[1], s[2] - c[2]};
    // Setting curve + dc dt equal to surface + su du + sv dv gives dc dt - su du - sv dv = surface
    // - curve. The matrix columns are therefore dc, -su and -sv, and the right side is r.
    const double a[9] = {dc[0], -su[0], -sv[0], dc[1], -su[1], -sv[1], dc[2], -su[2], -sv[2]};
    for (double e : a)
      if (!(e > -1e30 && e < 1e30)) {
        HitDebugger();
        break;
      }
    if (!Finite(r, 3) || !Finite(a, 9)) break;
    if (FpRSign(std::fabs(r[0]) + std::fabs(r[1]) + std::fabs(r[2])) == 0) {
      converged = true;
      break;
    }
    double x[3];
    // The system has no unique solution when the curve runs along the surface's tangent plane,
    // because dc is then a combination of su and sv.
    if (MatSolve(3, a, r, x) != 0 || !Finite(x, 3)) break;
    lt.at += x[0];
    lu.at += x[1];
    lv.at += x[2];
    // A step too small to matter also counts as convergence; the positions are carried first so
    // that they are back within their pieces.
    if (FpSign(std::fabs(x[0]) + std::fabs(x[1]) + std::fabs(x[2])) == 0) {
      Carry(&lt, segments);
      Carry(&lu, patchesU);
      Carry(&lv, patchesV);
      converged = true;
      break;
    }
    Carry(&lt, segments);
    const bool movedU = Carry(&lu, patchesU);
    const bool movedV = Carry(&lv, patchesV);
    // The net belongs to one patch, so a stale one would evaluate the new local position on the
    // old patch. A failed load ends the loop unconverged.
    if (movedU || movedV) loaded = LoadPatchNet(g, lu.index, lv.index, &net);
  }
  MemHandleUnlock(grid);
  if (!converged) return 0;
  *t = ToGlobal(lt, segments);
  *u = ToGlobal(lu, patchesU);
  *v = ToGlobal(lv, patchesV);
  if (point != nullptr) {
    double q[4] = {0, 0, 0, 0};
    EvalCurvePoint(rec, *t, q);
    for (int c = 0; c < 3; ++c) point[c] = c < k ? q[c] : 0.0;
  }
  return 1;
}
