/*
 * Finds parameters on Bezier curves: where a plane cuts them, where a coordinate turns, which
 * point lies nearest, and where a line or a second curve meets them; it also splits a curve in
 * two. The work is done on single segments with a local parameter from 0 to 1, and local r in
 * segment i of s becomes (i + r) / s on the curve. Plane and line crossings reduce to the roots of
 * a cubic. The nearest point is bracketed between extrema and refined by Newton steps with
 * bisection behind them. Two curves are met by Newton steps from the caller's start values, which
 * lead to one solution.
 */
#include "curves/CurveSearch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "curves/BezierEval.h"
#include "curves/GeomHelpers.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Vect.h"

namespace {

constexpr int32_t kErrClass = 13;
constexpr int32_t kCubicReals = 4 * kCurveMaxDimension;
constexpr int32_t kNewtonSteps = 100;
// More growing steps than this in a row count as divergence.
constexpr int32_t kGrowingSteps = 4;
constexpr int32_t kBisectSteps = 60;
constexpr double kTiny = 1e-30;
// Newton gets its chance once the bracket is this narrow, which is after seven halvings: 1/128 is
// the first width below 0.01.
constexpr double kCoarseBracket = 0.01;

// Accepts values a rounding error outside the range, so callers clamp what passes.
bool InUnit(double u) { return FpSign(u) >= 0 && FpCmp(u, 1.0) <= 0; }

bool Finite3(const double* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Real roots in [0, 1] (ascending, clamped) of the cubic with Bezier coefficients h.
int32_t UnitCubicRoots(const double* h, double* roots) {
  // The basis matrix turns Bezier coefficients into those of powers, the form the cubic solver
  // takes.
  double basis[16];
  GetBezierBasis(3, basis);
  double c[4] = {};
  for (int32_t j = 0; j < 4; ++j)
    for (int32_t i = 0; i < 4; ++i) c[j] += h[i] * basis[i * 4 + j];
  double all[3];
  const int32_t n = SolveCubic(c[0], c[1], c[2], c[3], all);
  int32_t m = 0;
  for (int32_t i = 0; i < n; ++i)
    if (std::isfinite(all[i]) && InUnit(all[i])) roots[m++] = std::clamp(all[i], 0.0, 1.0);
  return m;
}

bool Cubic3D(const CurveData& rec) { return rec.Degree() == 3 && rec.Dimension() == 3; }

// Appends v unless it repeats the last value stored or the array is full.
void StoreOnce(double v, double* out, int32_t capacity, int32_t* count) {
  // Comparing with the last value is enough because roots arrive in ascending order. A crossing on
  // a joint comes once as the end of one segment and once as the start of the next, for instance
  // (0 + 1) / 2 and (1 + 0) / 2, and is stored once.
  if (*count >= capacity) return;
  if (*count > 0 && FpCmp(v, out[*count - 1]) == 0) return;
  out[(*count)++] = v;
}

// Local crossings of one segment with the plane, stored by `store`.
template <typename Store>
void SegmentCrossings(const CurveData& rec, const double* points, const double* plane, Store store) {
  // Only the normal is scaled to unit length; plane[3] is used as it comes, so it has to belong to
  // the unit normal.
  double n[3] = {plane[0], plane[1], plane[2]};
  const double len = VectMag(3, n);
  // Written this way round, the test turns away a NaN length as well as a zero one.
  if (!(len > 0.0)) return;
  VectScale(3, n, 1.0 / len, n);
  double h[4];
  for (int32_t i = 0; i < 4; ++i) h[i] = VectDot(3, n, points + i * rec.Dimension()) + plane[3];
  const int32_t s0 = FpSign(h[0]);
  // The curve stays within the hull of its control points, so four equal signs mean no crossing. A
  // segment lying in the plane has four zeros and reports none either.
  if (FpSign(h[1]) == s0 && FpSign(h[2]) == s0 && FpSign(h[3]) == s0) return;
  double roots[3];
  const int32_t m = UnitCubicRoots(h, roots);
  for (int32_t i = 0; i < m; ++i) store(roots[i]);
}

// Point and first derivative of a segment at u, three coordinates each.
void PointAndTangent(const CurveData& rec, const double* points, double u, double* p, double* d1) {
  double pk[kCurveMaxDimension] = {}, dk[kCurveMaxDimension] = {};
  EvalSegmentDerivs(rec, points, u, pk, dk, nullptr);
  for (int32_t c = 0; c < 3; ++c) {
    // Coordinates the curve does not have become zero, so callers can work in three dimensions
    // throughout.
    p[c] = c < rec.Dimension() ? pk[c] : 0.0;
    d1[c] = c < rec.Dimension() ? dk[c] : 0.0;
  }
}

// The foot inside a piece whose side changes: bisection on the sign of (x - Q).Q'
// down to a small bracket, Newton from there, and when Newton fails too, bisection
// to the end of its steps. Always answers a parameter in [0, 1] and its point.
double BisectFoot(const CurveData& rec, const double* piece, const double* x, int32_t side, double* point) {
  // side is the sign at the start of the piece. The half whose middle still has that sign cannot
  // hold the first change, so lo moves up; otherwise hi moves down.
  double lo = 0.0, hi = 1.0, mid = 0.5;
  bool polished = false;
  for (int32_t b = 0; b < kBisectSteps; ++b) {
    mid = 0.5 * (lo + hi);
    double q[3], dq[3], w[3];
    PointAndTangent(rec, piece, mid, q, dq);
    VectSub(3, x, q, w);
    const int32_t sigma = FpSign(VectDot(3, w, dq));
    if (sigma == 0) break;
    if (sigma == side)
      lo = mid;
    else
      hi = mid;
    // Newton is tried once only. If it fails, the halving goes on and the final middle is the
    // answer.
    if (!polished && hi - lo <= kCoarseBracket) {
      polished = true;
      double v = mid;
      if (SegmentNearestParam(rec, piece, x, &v, point)) return v;
    }
  }
  double dq[3];
  PointAndTangent(rec, piece, mid, point, dq);
  return mid;
}

}  // namespace

// Answers local parameters in ascending order, at most capacity of them.
int32_t SegmentPlaneCrossings(const CurveData& rec, const double* points, const double* plane, double* out,
                              int32_t capacity) {
  if (!Cubic3D(rec)) {
    PostError(kErrClass, kToolErrNotCubic3D);
    return 0;
  }
  int32_t count = 0;
  SegmentCrossings(rec, points, plane, [&](double r) { StoreOnce(r, out, capacity, &count); });
  return count;
}

int32_t CurvePlaneCrossings(MemHandle* curve, const double* plane, double* out, int32_t capacity) {
  const CurveDataLock lock(*curve);
  if (!lock.Valid()) return 0;
  const CurveData& rec = *lock;
  if (!Cubic3D(rec)) {
    PostError(kErrClass, kToolErrNotCubic3D);
    return 0;
  }
  const int32_t s = rec.Segments();
  int32_t count = 0;
  for (int32_t i = 0; i < s; ++i)
    SegmentCrossings(rec, rec.SegmentPoints(i), plane, [&](double r) {
      // The second of the four segments after the middle, i = 2 with r = 0.5, gives 2.5 / 4 =
      // 0.625.
      StoreOnce(std::clamp((i + r) / s, 0.0, 1.0), out, capacity, &count);
    });
  return count;
}

// Leaves the part before t in *curve and returns the part after it in a new handle that the caller
// owns. A t at either end, or NaN, returns 0 and changes nothing.
MemHandle SplitCurveData(MemHandle* curve, double t) {
  if (FpSign(t) == 0 || FpCmp(t, 1.0) == 0 || !(t > 0.0 && t < 1.0)) return 0;
  int32_t d, k, s, count, segment;
  double u = t;
  {
    const CurveDataLock lock(*curve);
    if (!lock.Valid() || lock->Segments() == 0) return 0;
    const CurveData& rec = *lock;
    // A stored joint table would no longer match once the points are divided.
    rec.SetJointFlag(0);
    d = rec.Degree();
    k = rec.Dimension();
    s = rec.Segments();
    count = rec.Count();
    CurveParamToSegment(&u, count, d, &segment);
  }
  const int32_t after = s - segment;
  // With three segments and t = 0.5 the cut falls in segment 1 at local 0.5, so both parts get two
  // segments. A cut on the joint at the start of segment 1 keeps one and passes on two.
  const int32_t kept = FpSign(u) > 0 ? segment + 1 : segment;
  // Allocated before any point is touched, so that a lack of memory leaves the curve whole. The
  // first lock has already ended here.
  const MemHandle h = MemNewHandle(CurveDataSize(d * after + 1, k));
  if (!h) {
    PostError(kErrClass, kToolErrNoMemory);
    return 0;
  }
  {
    const CurveDataLock source(*curve);
    const CurveDataLock target(h);
    const CurveData& rec = *source;
    const CurveData& part = *target;
    part.SetDegree(d);
    part.SetCount(d * after + 1);
    part.SetDimension(k);
    double* first = rec.SegmentPoints(segment);
    if (FpSign(u) > 0) {
      // The left half replaces the segment in place while the right half becomes the first segment
      // of the new curve.
      EvalBezier(rec, first, u, first, part.Points());
      // The whole segments that follow. Their first point is skipped on copying, as the right half
      // already ends with it.
      const int32_t rest = (s - segment - 1) * d;
      if (rest > 0) VectCopy(rest * k, rec.SegmentPoints(segment + 1) + k, part.Point(d + 1));
    } else {
      VectCopy((d * after + 1) * k, first, part.Points());
    }
    rec.SetCount(kept * d + 1);
  }
  // Shrinks the handle only after the locks on it have been dropped.
  MemHandleResize(curve, CurveDataSize(kept * d + 1, k));
  {
    const CurveDataLock source(*curve);
    const CurveDataLock target(h);
    // Both parts get fresh corner lists once their counts and sizes are final.
    RebuildCornerList(*source);
    RebuildCornerList(*target);
  }
  return h;
}

// Positive when x lies ahead of the end in the direction of travel, negative when behind, 0 when
// the end itself is a foot.
int32_t SegmentEndSide(const CurveData& rec, const double* points, int32_t end, const double* x) {
  const int32_t d = rec.Degree(), k = rec.Dimension();
  if (d < 1) return 0;
  const double* e = end ? points + d * k : points;
  double tangent[kCurveMaxDimension];
  if (end)
    VectSub(k, points + d * k, points + (d - 1) * k, tangent);
  else
    VectSub(k, points + k, points, tangent);
  // The end and its control point coincide, so the direction at the middle of the segment stands
  // in.
  if (FpSign(VectMag(k, tangent)) == 0) {
    double right[kCubicReals];
    EvalBezier(rec, points, 0.5, nullptr, right);
    VectSub(k, right + k, right, tangent);
  }
  double offset[3];
  VectSub(3, x, e, offset);
  return FpSign(VectDot(3, offset, tangent));
}

int32_t SegmentExtremaParams(const CurveData& rec, const double* points, double* out) {
  const int32_t k = rec.Dimension();
  double basis[9];
  GetBezierBasis(2, basis);
  int32_t count = 0;
  for (int32_t c = 0; c < k; ++c) {
    double delta[3];
    // Differences of neighbouring points are the derivative's Bezier coefficients, apart from a
    // factor that does not move its zeros. Values 0, 2, 2, 0 give 2, 0, -2, and so a turn at 0.5.
    for (int32_t j = 0; j < 3; ++j) delta[j] = points[(j + 1) * k + c] - points[j * k + c];
    double p[3] = {};
    for (int32_t j = 0; j < 3; ++j)
      for (int32_t i = 0; i < 3; ++i) p[j] += delta[i] * basis[i * 3 + j];
    double roots[2];
    const int32_t m = SolveQuadratic(p[0], p[1], p[2], roots);
    for (int32_t i = 0; i < m; ++i) {
      const double r = roots[i];
      // The ends are left out, because callers treat them as borders already.
      if (!std::isfinite(r) || FpSign(r) <= 0 || FpCmp(r, 1.0) >= 0) continue;
      bool seen = false;
      for (int32_t j = 0; j < count; ++j) seen = seen || FpCmp(out[j], r) == 0;
      if (seen) continue;
      int32_t at = count++;
      // Inserts in ascending order, since each coordinate brings its own roots. out needs room for
      // two values per coordinate.
      while (at > 0 && out[at - 1] > r) {
        out[at] = out[at - 1];
        --at;
      }
      out[at] = r;
    }
  }
  return count;
}

// Newton's method on (Q - x).Q' = 0 from the start value in *t. *t and point are written only on
// success, and leaving [0, 1] counts as failure, so callers need a fallback.
int32_t SegmentNearestParam(const CurveData& rec, const double* points, const double* x, double* t,
                            double* point) {
  if (rec.Rational()) {
    PostError(kErrClass, kToolErrRational);
    return 0;
  }
  const int32_t d = rec.Degree(), k = rec.Dimension();
  if (d < 1 || !std::isfinite(*t)) return 0;
  double u = *t, previousU = u, previous[kCurveMaxDimension] = {};
  double lastStep = 1e30;
  int32_t growing = 0;
  for (int32_t i = 0;; ++i) {
    double r[kCubicReals];
    double c = 1.0;
    // Arranges the control points so that r begins at the point for u. The derivatives then follow
    // from its first points, scaled by c: at u = 0.5 the right half covers half the range, so c is
    // 2. At 1 there is no right part, and the reversed points with c = -1 serve.
    if (FpSign(u) == 0) {
      VectCopy((d + 1) * k, points, r);
    } else if (FpCmp(u, 1.0) == 0) {
      for (int32_t j = 0; j <= d; ++j) VectCopy(k, points + (d - j) * k, r + j * k);
      c = -1.0;
    } else {
      EvalBezier(rec, points, u, nullptr, r);
      c = 1.0 / (1.0 - u);
    }
    if (i > 0) {
      const double step = VectDist(k, r, previous);
      // Settled when either the point or the parameter has stopped moving.
      if (FpSign(step) == 0 || FpCmp(u, previousU) == 0) break;
      if (step > lastStep) {
        if (++growing > kGrowingSteps) return 0;
      } else {
        growing = 0;
      }
      lastStep = step;
    }
    VectCopy(k, r, previous);
    previousU = u;
    double d1[kCurveMaxDimension], d2[kCurveMaxDimension] = {}, diff[kCurveMaxDimension];
    for (int32_t j = 0; j < k; ++j) {
      d1[j] = d * (r[k + j] - r[j]) * c;
      if (d >= 2) d2[j] = d * (d - 1) * (r[2 * k + j] - 2 * r[k + j] + r[j]) * c * c;
      diff[j] = r[j] - (j < 3 ? x[j] : 0.0);
    }
    // Coordinates beyond the third take no part in the distance.
    const int32_t m = std::min(k, 3);
    const double f = VectDot(m, d1, diff);
    const double df = VectDot(m, d1, d1) + VectDot(m, d2, diff);
    // The negated comparison catches NaN as well as a slope too flat to divide by.
    if (!(std::fabs(df) >= kTiny) || !std::isfinite(f)) return 0;
    u -= f / df;
    if (!(u >= 0.0 && u <= 1.0)) return 0;
    if (i + 1 >= kNewtonSteps) return 0;
  }
  *t = previousU;
  if (point) VectCopy(k, previous, point);
  return 1;
}

int32_t NearestPointOnCurve(const CurveData& rec, const double* x, double* t, double* point) {
  if (rec.Degree() != 3) {
    PostError(kErrClass, kToolErrNotCubic);
    return 0;
  }
  const int32_t k = rec.Dimension(), s = rec.Segments();
  bool found = false;
  double bestT = 0.0, best[3] = {}, bestDist = 0.0;
  auto offer = [&](double global, const double* p) {
    double q[3] = {p[0], k > 1 ? p[1] : 0.0, k > 2 ? p[2] : 0.0};
    if (!Finite3(q) || !std::isfinite(global)) return;
    const double dist = VectDist(3, q, x);
    // Only a strictly nearer candidate wins, so among equals the first one offered stays.
    if (found && !(dist < bestDist)) return;
    found = true;
    bestDist = dist;
    bestT = std::clamp(global, 0.0, 1.0);
    VectCopy(3, q, best);
  };
  if (s > 0) {
    int32_t side = SegmentEndSide(rec, rec.SegmentPoints(0), 0, x);
    if (side == 0) offer(0.0, rec.Point(0));
    for (int32_t i = 0; i < s; ++i) {
      const double* seg = rec.SegmentPoints(i);
      // Without corners the side at the end of one segment holds for the start of the next. At a
      // corner the tangent jumps, so the side has to be taken anew.
      if (i > 0 && rec.CornerCount() > 0) {
        side = SegmentEndSide(rec, seg, 0, x);
        if (side == 0) offer(static_cast<double>(i) / s, seg);
      }
      double cuts[3 * kCurveMaxDimension + 1];
      const int32_t m = SegmentExtremaParams(rec, seg, cuts);
      // The closing 1.0 makes the remainder after the last extremum a piece like the others.
      cuts[m] = 1.0;
      double remainder[kCubicReals];
      VectCopy(4 * k, seg, remainder);
      double start = 0.0;
      for (int32_t j = 0; j <= m; ++j) {
        double piece[kCubicReals];
        if (j < m) {
          // Turns a cut of the segment into one of what is left: after 0.4, the cut 0.7 becomes
          // 0.3 / 0.6 = 0.5.
          const double split = (cuts[j] - start) / (1.0 - start);
          EvalBezier(rec, remainder, split, piece, remainder);
        } else {
          VectCopy(4 * k, remainder, piece);
        }
        const double span = cuts[j] - start;
        const int32_t e = SegmentEndSide(rec, piece, 1, x);
        double v = -1.0, p[kCurveMaxDimension];
        if (e == 0) {
          v = 1.0;
          VectCopy(k, piece + 3 * k, p);
        } else if (e != side && side != 0) {
          v = 0.5;
          if (!SegmentNearestParam(rec, piece, x, &v, p)) v = BisectFoot(rec, piece, x, side, p);
        }
        // The second half of segment 1 of 2, with v = 0.5, gives (1 + 0.5 + 0.25) / 2 = 0.875.
        if (v >= 0.0) offer((i + start + v * span) / s, p);
        side = e;
        start = cuts[j];
      }
    }
  }
  // The ends of the curve are candidates too: a foot may be the farthest point of
  // an arch, while an end is nearer.
  if (rec.Count() > 0) {
    double first[3] = {}, last[3] = {};
    const double* p0 = rec.Point(0);
    const double* pn = rec.Point(rec.Count() - 1);
    // In a rational curve the last coordinate is the weight, and the others are divided by it.
    const int32_t m = std::min(rec.Rational() ? k - 1 : k, 3);
    for (int32_t c = 0; c < m; ++c) {
      first[c] = rec.Rational() && p0[k - 1] != 0.0 ? p0[c] / p0[k - 1] : p0[c];
      last[c] = rec.Rational() && pn[k - 1] != 0.0 ? pn[c] / pn[k - 1] : pn[c];
    }
    // The nearer end goes first. When both are equally far, the last end is offered first and wins
    // over the first one.
    if (VectDist(3, last, x) > VectDist(3, first, x)) {
      offer(0.0, first);
      offer(1.0, last);
    } else {
      offer(1.0, last);
      offer(0.0, first);
    }
  }
  if (t) *t = bestT;
  if (point) VectCopy(3, best, point);
  return 1;
}

// The line runs through b along v. Of several meetings the one nearest the incoming *t is chosen;
// on 0 both *t and point keep their values.
int32_t IntersectCurveLine(const CurveData& rec, const double* v, const double* b, double* point, double* t) {
  if (rec.Degree() != 3 || rec.Dimension() < 3 || rec.Segments() == 0 || !std::isfinite(*t)) return 0;
  const int32_t k = rec.Dimension(), s = rec.Segments();
  double derivs[2 * kCurveMaxDimension];
  CurveDerivatives(rec, std::clamp(*t, 0.0, 1.0), 1, derivs);
  double axis[3];
  if (!(VectNormalize(3, v, 1.0, axis) > 0.0)) return 0;
  // a0 across the plane of the tangent and the line; any normal of the line when
  // the tangent runs along it.
  double a0[3], a1[3];
  VectCross(derivs + k, axis, a0);
  if (FpSign(VectMag(3, a0)) == 0) {
    // Picks a coordinate axis that is clearly not parallel to the line, so the cross product
    // cannot vanish.
    const double other[3] = {std::fabs(axis[0]) < 0.9 ? 1.0 : 0.0, std::fabs(axis[0]) < 0.9 ? 0.0 : 1.0, 0.0};
    VectCross(other, axis, a0);
  }
  VectNormalize(3, a0, 1.0, a0);
  VectCross(axis, a0, a1);
  bool accepted = false;
  double bestDelta = 0.0, result = 0.0;
  for (int32_t i = 0; i < s; ++i) {
    const double* seg = rec.SegmentPoints(i);
    double x0[4], y0[4];
    for (int32_t j = 0; j < 4; ++j) {
      double w[3];
      VectSub(3, seg + j * k, b, w);
      // x0 and y0 measure the distance from the line along two directions square to it; the curve
      // meets the line where both are zero.
      x0[j] = VectDot(3, w, a0);
      y0[j] = VectDot(3, w, a1);
    }
    bool flatY = true, flatX = true;
    for (int32_t j = 0; j < 4; ++j) {
      flatY = flatY && FpSign(y0[j]) == 0;
      flatX = flatX && FpSign(x0[j]) == 0;
    }
    double roots[3];
    int32_t m = 0;
    // With t = 0.6 on four segments, segment 2 gives 2.4 - 2 = 0.4, while segment 0 is limited to
    // its end at 1.
    if (flatY && flatX) {
      // The segment lies on the line: its spot nearest the start parameter.
      roots[m++] = std::clamp(std::clamp(*t, 0.0, 1.0) * s - i, 0.0, 1.0);
    } else if (flatY) {
      // The segment lies in the plane of a0 and the line: solve across instead.
      m = UnitCubicRoots(x0, roots);
      // These roots already lie on the line, so the distance test below is made to pass.
      std::fill(x0, x0 + 4, 0.0);
    } else {
      m = UnitCubicRoots(y0, roots);
    }
    for (int32_t j = 0; j < m; ++j) {
      const double r = roots[j];
      const double u = (i + r) / s;
      const double delta = std::fabs(*t - u);
      if (accepted && !(delta < bestDelta)) continue;
      // A root settles one direction only. The other distance is evaluated at r by repeated
      // interpolation, and the root is dropped unless that is zero too.
      double across = x0[0];
      if (FpCmp(r, 1.0) == 0) {
        across = x0[3];
      } else if (FpSign(r) != 0) {
        double w[4] = {x0[0], x0[1], x0[2], x0[3]};
        for (int32_t a = 1; a < 4; ++a)
          for (int32_t c = 0; c < 4 - a; ++c) w[c] += r * (w[c + 1] - w[c]);
        across = w[0];
      }
      if (FpSign(across) != 0) continue;
      accepted = true;
      bestDelta = delta;
      result = u;
    }
  }
  if (!accepted) return 0;
  *t = std::clamp(result, 0.0, 1.0);
  double p[kCurveMaxDimension];
  EvalCurvePoint(rec, *t, p);
  VectCopy(3, p, point);
  return 1;
}

namespace {

// A local parameter stepped past its segment's ends moves to the neighbour segment.
void WrapLocal(double* u, int32_t* segment, int32_t segments) {
  // Moves by one segment at most and drops the overshoot: 1.3 in segment 0 becomes 0 in segment 1.
  // At the ends of the curve the parameter stays on the border.
  if (*u < 0.0) {
    if (*segment > 0) {
      --*segment;
      *u = 1.0;
    } else {
      *u = 0.0;
    }
  } else if (*u > 1.0) {
    if (*segment < segments - 1) {
      ++*segment;
      *u = 0.0;
    } else {
      *u = 1.0;
    }
  }
}

}  // namespace

// Seeks the place where the line between the two curves is square to both tangents, starting from
// *ta and *tb. That may be a mere closest approach, so the answer is 1 only when the points
// coincide. *ta, *tb and point are written in either case once the curves have passed the first
// check.
int32_t IntersectTwoCurves(const CurveData& a, const CurveData& b, double* ta, double* tb, double* point) {
  if (a.Segments() == 0 || b.Segments() == 0 || a.Dimension() < 3 || b.Dimension() < 3) return 0;
  double ua = std::isfinite(*ta) ? std::clamp(*ta, 0.0, 1.0) : 0.0;
  double ub = std::isfinite(*tb) ? std::clamp(*tb, 0.0, 1.0) : 0.0;
  int32_t sa = 0, sb = 0;
  CurveParamToSegment(&ua, a.Count(), a.Degree(), &sa);
  CurveParamToSegment(&ub, b.Count(), b.Degree(), &sb);
  double pa[kCurveMaxDimension] = {};
  for (int32_t i = 0; i < kNewtonSteps; ++i) {
    double a1[kCurveMaxDimension] = {}, a2[kCurveMaxDimension] = {};
    double pb[kCurveMaxDimension] = {}, b1[kCurveMaxDimension] = {}, b2[kCurveMaxDimension] = {};
    EvalSegmentDerivs(a, a.SegmentPoints(sa), ua, pa, a1, a2);
    EvalSegmentDerivs(b, b.SegmentPoints(sb), ub, pb, b1, b2);
    double delta[3];
    VectSub(3, pa, pb, delta);
    // Derivatives of delta.a1 and delta.b1, one row each, by the two parameters; b enters with a
    // minus because delta is pa - pb.
    const double m[4] = {VectDot(3, a1, a1) + VectDot(3, delta, a2), -VectDot(3, b1, a1), VectDot(3, a1, b1),
                         VectDot(3, delta, b2) - VectDot(3, b1, b1)};
    const double rhs[2] = {-VectDot(3, delta, a1), -VectDot(3, delta, b1)};
    double step[2];
    // Parallel tangents can make the system unsolvable. The search then ends where it stands and
    // the final distance decides.
    if (MatSolve(2, m, rhs, step) != 0 || !std::isfinite(step[0]) || !std::isfinite(step[1])) break;
    // The last small step is taken too: Newton's error after it is far smaller.
    const bool settled = FpSign(step[0]) == 0 && FpSign(step[1]) == 0;
    ua += step[0];
    ub += step[1];
    WrapLocal(&ua, &sa, a.Segments());
    WrapLocal(&ub, &sb, b.Segments());
    if (settled) {
      // Brings the point up to date with the last step.
      EvalSegmentDerivs(a, a.SegmentPoints(sa), ua, pa, nullptr, nullptr);
      break;
    }
  }
  double qa[kCurveMaxDimension] = {}, qb[kCurveMaxDimension] = {};
  SegmentDerivatives(a, a.SegmentPoints(sa), ua, 0, qa);
  SegmentDerivatives(b, b.SegmentPoints(sb), ub, 0, qb);
  if (point) VectCopy(3, pa, point);
  SegmentToCurveParam(&ua, a.Count(), a.Degree(), &sa);
  SegmentToCurveParam(&ub, b.Count(), b.Degree(), &sb);
  *ta = ua;
  *tb = ub;
  return FpSign(VectDist(3, qa, qb)) == 0 ? 1 : 0;
}
