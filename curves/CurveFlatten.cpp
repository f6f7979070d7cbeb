#include "curves/CurveFlatten.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "curves/BezierEval.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Numbers.h"

namespace {

constexpr int32_t kMaxReals = (kCurveMaxDegree + 1) * kCurveMaxDimension;

// The octagonal estimate of a 3D distance: no square root.
double OctagonalDistance(double dx, double dy, double dz) {
  dx = std::fabs(dx);
  dy = std::fabs(dy);
  dz = std::fabs(dz);
  const double dxy = std::max(dx, dy) + std::min(dx, dy) / 2.0;
  return std::max(dz, dxy) + std::min(dz, dxy) / 2.0;
}

void FlattenSegmentAt(const CurveData& rec, const double* points, double t0, double t1, double tolerance,
                      FlattenPointCallback callback, void* user, int32_t depth) {
  if (ErrAnyPending()) return;
  const int32_t d = rec.Degree(), k = rec.Dimension();
  double left[kMaxReals], right[kMaxReals];
  EvalBezier(rec, points, 0.5, left, right);
  bool a = BezierSegmentFlat(rec, points, left, 0, tolerance);
  bool b = BezierSegmentFlat(rec, points, right, 1, tolerance);
  if (depth >= kMaxFlattenDepth) a = b = true;
  if (a && b) {
    callback(points + d * k, &t1, user);
    return;
  }
  const double tm = (t0 + t1) / 2.0;
  if (a)
    callback(left + d * k, &tm, user);
  else
    FlattenSegmentAt(rec, left, t0, tm, tolerance, callback, user, depth + 1);
  if (ErrAnyPending()) return;
  if (b)
    callback(right + d * k, &t1, user);
  else
    FlattenSegmentAt(rec, right, tm, t1, tolerance, callback, user, depth + 1);
}

}  // namespace

void FlattenCurve(const CurveData& rec, double tolerance, FlattenPointCallback callback, void* user) {
  const int32_t d = rec.Degree(), k = rec.Dimension(), s = rec.Segments();
  if (rec.Count() < 1 || k < 1 || k > kCurveMaxDimension || d > kCurveMaxDegree) return;
  const double zero = 0.0;
  callback(rec.Point(0), &zero, user);
  for (int32_t i = 0; i < s; ++i)
    FlattenSegmentAt(rec, rec.SegmentPoints(i), static_cast<double>(i) / s, static_cast<double>(i + 1) / s,
                     tolerance, callback, user, 0);
}

void FlattenSegment(const CurveData& rec, const double* points, double t0, double t1, double tolerance,
                    FlattenPointCallback callback, void* user) {
  const int32_t d = rec.Degree(), k = rec.Dimension();
  if (d < 0 || d > kCurveMaxDegree || k < 1 || k > kCurveMaxDimension) return;
  FlattenSegmentAt(rec, points, t0, t1, tolerance, callback, user, 0);
}

bool BezierSegmentFlat(const CurveData& rec, const double* whole, const double* half, int32_t side,
                       double tolerance) {
  const int32_t d = rec.Degree(), k = rec.Dimension();
  const bool rational = rec.Rational() != 0 && k >= 2;
  for (int32_t i = 1; i <= d / 2; ++i) {
    const double* p = side == 0 ? whole + i * k : whole + (d - i) * k;
    const double* q = side == 0 ? half + 2 * i * k : half + (d - 2 * i) * k;
    const int32_t coords = std::min(rational ? k - 1 : k, 3);
    double diff[3] = {0.0, 0.0, 0.0};
    for (int32_t c = 0; c < coords; ++c) diff[c] = p[c] - q[c];
    double dist = OctagonalDistance(diff[0], diff[1], diff[2]);
    if (rational) dist /= std::min(p[k - 1], q[k - 1]);
    if (!(dist <= tolerance)) return false;
  }
  return true;
}

bool BezierSegmentFlatFixed(const CurveData& rec, const Fixed* whole, const Fixed* half, int32_t side,
                            Fixed tolerance) {
  const int32_t d = rec.Degree(), k = rec.Dimension();
  const bool rational = rec.Rational() != 0 && k >= 2;
  for (int32_t i = 1; i <= d / 2; ++i) {
    const Fixed* p = side == 0 ? whole + i * k : whole + (d - i) * k;
    const Fixed* q = side == 0 ? half + 2 * i * k : half + (d - 2 * i) * k;
    const int64_t dx = std::llabs(static_cast<int64_t>(p[0]) - q[0]);
    const int64_t dy = k >= 2 && !(rational && k == 2) ? std::llabs(static_cast<int64_t>(p[1]) - q[1]) : 0;
    int64_t est = std::max(dx, dy) + (std::min(dx, dy) >> 1);
    if (rational) {
      const int64_t w = std::min(p[k - 1], q[k - 1]);
      if (w == 0) {
        est = 0;
      } else {
        const int64_t quotient = est * 65536 / w;
        const int64_t whole16 = quotient / 65536;
        if (whole16 >= 32768)
          est = INT32_MAX;
        else if (whole16 < -32767)
          est = -2147483647;
        else
          est = quotient;
      }
    }
    if (est > tolerance) return false;
  }
  return true;
}

void HalveBezierFixed(const CurveData& rec, const Fixed* points, Fixed* first, Fixed* second) {
  const int32_t d = rec.Degree(), k = rec.Dimension();
  if (d < 0 || d > kCurveMaxDegree) return;
  for (int32_t c = 0; c < k; ++c) {
    Fixed v[kCurveMaxDegree + 1][kCurveMaxDegree + 1];
    for (int32_t i = 0; i <= d; ++i) v[0][i] = points[i * k + c];
    for (int32_t j = 1; j <= d; ++j)
      for (int32_t i = 0; i <= d - j; ++i) v[j][i] = (v[j - 1][i] >> 1) + (v[j - 1][i + 1] >> 1);
    if (first)
      for (int32_t j = 0; j <= d; ++j) first[j * k + c] = v[j][0];
    if (second)
      for (int32_t j = 0; j <= d; ++j) second[j * k + c] = v[d - j][j];
  }
}

bool FixedPatchWithinTolerance(const void* patch, const Fixed* points, Fixed tolerance) {
  const auto* bytes = static_cast<const uint8_t*>(patch);
  int32_t rational;
  int16_t m, n, stride;
  std::memcpy(&rational, bytes + 4, sizeof rational);
  std::memcpy(&m, bytes + 10, sizeof m);
  std::memcpy(&n, bytes + 12, sizeof n);
  std::memcpy(&stride, bytes + 18, sizeof stride);
  if (m < 0 || n < 0 || stride < 2 || (rational && stride < 3)) return false;
  int64_t xmin = INT64_MAX, xmax = INT64_MIN, ymin = INT64_MAX, ymax = INT64_MIN;
  const int32_t count = (m + 1) * (n + 1);
  for (int32_t i = 0; i < count; ++i) {
    const Fixed* p = points + static_cast<int64_t>(i) * stride;
    Fixed x = p[0], y = p[1];
    if (rational) {
      x = Fdiv(x, p[stride - 1]);
      y = Fdiv(y, p[stride - 1]);
    }
    xmin = std::min<int64_t>(xmin, x);
    xmax = std::max<int64_t>(xmax, x);
    ymin = std::min<int64_t>(ymin, y);
    ymax = std::max<int64_t>(ymax, y);
  }
  const int64_t w = xmax - xmin, h = ymax - ymin;
  const int64_t est = std::max(w, h) + (std::min(w, h) >> 1);
  return est <= tolerance;
}

// ---- Unit-circle arcs ------------------------------------------------------------

void OctantArcSegment(int32_t octant, double* out) {
  constexpr double r = 0.7071067811865476;   // cos 45
  constexpr double t = 0.41421356237309503;  // tan 22.5: where the end tangents meet
  static const double kOctants[8][6] = {
      {1, 0, 1, t, r, r},     {r, r, t, 1, 0, 1},     {0, 1, -t, 1, -r, r},   {-r, r, -1, t, -1, 0},
      {-1, 0, -1, -t, -r, -r}, {-r, -r, -t, -1, 0, -1}, {0, -1, t, -1, r, -r}, {r, -r, 1, -t, 1, 0},
  };
  if (octant < 0 || octant > 7) return;
  for (int32_t i = 0; i < 3; ++i) {
    out[i * 3] = kOctants[octant][i * 2];
    out[i * 3 + 1] = kOctants[octant][i * 2 + 1];
    out[i * 3 + 2] = 0.0;
  }
}

void ArcToBezierData(double start, double sweep, const CurveData& rec) {
  constexpr double kTwoPi = 2.0 * std::numbers::pi;
  constexpr double kQuarterPi = std::numbers::pi / 4.0;
  rec.SetCornerHandle(0);
  rec.SetCornerCount(0);
  rec.SetCornerCapacity(0);
  rec.SetRational(0);
  rec.SetJointFlag(0);
  rec.SetDegree(2);
  rec.SetDimension(3);
  rec.SetCount(0);
  if (!std::isfinite(start) || !std::isfinite(sweep)) return;

  double lower = start, upper = start + sweep;
  if (FpSign(sweep) < 0) {
    lower = start + sweep;
    upper = start;
    sweep = -sweep;
  }
  lower -= kTwoPi * std::trunc(lower / kTwoPi);
  if (lower < 0.0) lower += kTwoPi;
  const double upperRest = upper - kTwoPi * std::trunc(upper / kTwoPi);
  if (FpSign(upperRest) == 0 || FpCmp(std::fabs(upperRest), kTwoPi) == 0) {
    upper = kTwoPi;
  } else {
    upper = upperRest < 0.0 ? upperRest + kTwoPi : upperRest;
  }

  int32_t w = static_cast<int32_t>(std::trunc((lower + 0.0001) * 4.0 / std::numbers::pi));
  if (w >= 8) {
    // Just below a full turn counts as the start of octant 0: measure from there.
    lower -= kTwoPi;
    w -= 8;
  }
  const double a = std::clamp((lower - w * kQuarterPi) * 4.0 / std::numbers::pi, 0.0, 1.0);
  int32_t c = static_cast<int32_t>(std::trunc(upper * 4.0 / std::numbers::pi));
  double dEnd = (upper - c * kQuarterPi) * 4.0 / std::numbers::pi;
  if (FpSign(dEnd) == 0 || c >= 8) {
    c = c == 0 ? 7 : c - 1;
    dEnd = 1.0;
  }
  dEnd = std::clamp(dEnd, 0.0, 1.0);

  int32_t octants;
  if (FpCmp(sweep, kTwoPi) == 0)
    octants = FpSign(a) == 0 ? 8 : 9;  // a full turn from inside an octant ends in it again
  else if (upper >= lower)
    octants = c - w + 1;
  else
    octants = c - w + 9;
  octants = std::clamp(octants, 1, 9);

  rec.SetCount(2 * octants + 1);
  for (int32_t i = 0; i < octants; ++i) OctantArcSegment((w + i) % 8, rec.Point(2 * i));
  if (FpSign(a) != 0) {
    double* first = rec.Point(0);
    EvalBezier(rec, first, a, nullptr, first);
  }
  if (FpCmp(dEnd, 1.0) != 0) {
    double* last = rec.Point(2 * (octants - 1));
    double cut = dEnd;
    if (octants == 1 && FpSign(a) != 0) cut = FpCmp(a, 1.0) == 0 ? 0.0 : (dEnd - a) / (1.0 - a);
    EvalBezier(rec, last, cut, last, nullptr);
  }
}
