/*
 * Evaluates piecewise Bezier curves and single segments, with de Casteljau subdivision as the
 * common core. A global parameter is turned into a segment and a local u, and the segment
 * functions then work from the address of that segment's first control point. Derivatives are
 * scaled differences of the points of the part after u, Frenet frames come from the first two
 * derivatives, and the inflection search compares frames on both sides of a candidate. Nothing is
 * kept between calls.
 */
#include "curves/BezierEval.h"

#include <algorithm>
#include <cmath>

#include "curves/GeomHelpers.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Vect.h"

namespace {

constexpr int32_t kMaxPoints = kCurveMaxDegree + 1;
constexpr int32_t kMaxReals = kMaxPoints * kCurveMaxDimension;
constexpr double kFrameStep = 0.001;
// Enough steps of kFrameStep to cross the whole segment.
constexpr int32_t kFrameSteps = 1001;

// Guards the fixed stack arrays below: a record that fails here could overrun them. Degree 0, a
// lone point, passes.
bool Evaluable(const CurveData& rec) {
  const int32_t d = rec.Degree(), k = rec.Dimension();
  return d >= 0 && d <= kCurveMaxDegree && k >= 1 && k <= kCurveMaxDimension;
}

// The first three coordinates of a k-vector, missing ones 0.
void To3(const double* v, int32_t k, double* out) {
  for (int32_t c = 0; c < 3; ++c) out[c] = c < k ? v[c] : 0.0;
}

bool InUnit(double u) { return FpSign(u) >= 0 && FpCmp(u, 1.0) <= 0; }

}  // namespace

// Gives every segment an equal 1/s share of the global range. With s = 2, t = 0.75 lies in segment
// 1 at u = (0.75 - 0.5) / 0.5 = 0.5. Without a segment the parameter is left as it came.
void CurveParamToSegment(double* param, int32_t count, int32_t degree, int32_t* segment) {
  const int32_t s = degree > 0 ? (count - 1) / degree : 0;
  if (s <= 0) {
    *segment = 0;
    return;
  }
  const double t = *param;
  if (FpCmp(t, 1.0) == 0) {
    *segment = s - 1;
    *param = 1.0;
    return;
  }
  if (FpSign(t) == 0) {
    *segment = 0;
    return;
  }
  const double span = 1.0 / s;
  int32_t i = static_cast<int32_t>(t / span);
  // Only the index is clamped. For t outside 0..1 the local value extrapolates: s = 2 and t = 1.5
  // give segment 1 and u = 2.
  i = std::clamp(i, 0, s - 1);
  double local = (t - i * span) / span;
  // An inner joint is reported as the start of the later segment, even where the division fell
  // just short of the joint.
  if (FpCmp(local, 1.0) == 0 && i < s - 1) {
    ++i;
    local = 0.0;
  }
  *segment = i;
  *param = local;
}

void SegmentToCurveParam(double* param, int32_t count, int32_t degree, int32_t* segment) {
  const int32_t s = degree > 0 ? (count - 1) / degree : 0;
  if (s <= 0) {
    *param = 0.0;
    *segment = 0;
    return;
  }
  const double t = (*segment + *param) * (1.0 / s);
  if (t < 0.0) {
    *param = 0.0;
    *segment = 0;
  } else if (t > 1.0) {
    *param = 1.0;
    *segment = s - 1;
  } else {
    *param = t;
  }
}

// Row j of v is the j-th round of interpolation; left reads the first entry of each row, right the
// last. Values 0, 2, 0 at u = 0.5 give 1, 1 and then 1, so left is 0, 1, 1 and right is 1, 1, 0.
void EvalBezier(const CurveData& rec, const double* points, double u, double* left, double* right) {
  if (!Evaluable(rec)) return;
  const int32_t d = rec.Degree(), k = rec.Dimension();
  for (int32_t c = 0; c < k; ++c) {
    double v[kMaxPoints][kMaxPoints];
    // All points are read for this coordinate before an output is written, which is what lets an
    // output be the input array.
    for (int32_t i = 0; i <= d; ++i) v[0][i] = points[i * k + c];
    for (int32_t j = 1; j <= d; ++j)
      for (int32_t i = 0; i <= d - j; ++i) v[j][i] = v[j - 1][i] + u * (v[j - 1][i + 1] - v[j - 1][i]);
    if (left)
      for (int32_t j = 0; j <= d; ++j) left[j * k + c] = v[j][0];
    if (right)
      for (int32_t j = 0; j <= d; ++j) right[j * k + c] = v[d - j][j];
  }
}

void EvalCurvePoint(const CurveData& rec, double t, double* out) {
  const int32_t k = rec.Dimension();
  const int32_t kOut = rec.Rational() ? k - 1 : k;
  if (FpSign(t) < 0 || FpCmp(t, 1.0) > 0 || !Evaluable(rec) || rec.Count() < 1) {
    if (FpSign(t) < 0 || FpCmp(t, 1.0) > 0) PostError(kErrTools, kToolErrParamRange);
    // The dimension is clamped because an unusable record also ends here, and its dimension may be
    // the very thing out of range.
    VectClear(std::clamp(k, 0, kCurveMaxDimension), out);
    return;
  }
  const int32_t s = rec.Segments(), d = rec.Degree();
  double p[kCurveMaxDimension];
  if (FpSign(t) == 0 || s == 0) {
    VectCopy(k, rec.Point(0), p);
  } else if (FpCmp(t, 1.0) == 0) {
    VectCopy(k, rec.Point(s * d), p);
  } else {
    int32_t i = static_cast<int32_t>(t * s);
    if (i >= s) i = s - 1;
    const double u = (t - static_cast<double>(i) / s) * s;
    double right[kMaxReals];
    EvalBezier(rec, rec.SegmentPoints(i), u, nullptr, right);
    VectCopy(k, right, p);
  }
  if (rec.Rational()) {
    // The last coordinate is the weight and the others are stored multiplied by it. A zero weight
    // leaves them undivided.
    const double w = p[k - 1];
    for (int32_t c = 0; c < kOut; ++c) out[c] = w != 0.0 ? p[c] / w : p[c];
  } else {
    VectCopy(k, p, out);
  }
}

// The derivatives are by the local u, not by t; the j-th one by t would be s^j times as large.
// Rational data are not divided by the weight.
void CurveDerivatives(const CurveData& rec, double t, int32_t order, double* out) {
  if (!Evaluable(rec) || order < 0) return;
  if (rec.Segments() == 0) {
    // No segment to evaluate (a single point, or none): the point stands still.
    const int32_t k = rec.Dimension();
    if (rec.Count() >= 1)
      VectCopy(k, rec.Point(0), out);
    else
      VectClear(k, out);
    for (int32_t j = 1; j <= order; ++j) VectClear(k, out + j * k);
    return;
  }
  int32_t segment = 0;
  double u = t;
  CurveParamToSegment(&u, rec.Count(), rec.Degree(), &segment);
  SegmentDerivatives(rec, rec.SegmentPoints(segment), u, order, out);
}

// The part after u is itself a Bezier segment that starts at u, so the j-th derivative there is
// d!/(d-j)! times the j-th difference of its first points, divided by h^j, where h = 1 - u is its
// length.
void SegmentDerivatives(const CurveData& rec, const double* points, double u, int32_t order, double* out) {
  if (!Evaluable(rec) || order < 0) return;
  const int32_t d = rec.Degree(), k = rec.Dimension();
  const int32_t m = std::min(order, d);
  double base[kMaxReals];
  double h = 1.0;
  if (FpSign(u) == 0) {
    VectCopy((d + 1) * k, points, base);
  } else if (FpCmp(u, 1.0) == 0) {
    // At u = 1 that part has no length to divide by. The points are taken backwards instead, and h
    // = -1 turns the sign of the odd derivatives back.
    for (int32_t i = 0; i <= d; ++i) VectCopy(k, points + (d - i) * k, base + i * k);
    h = -1.0;
  } else {
    EvalBezier(rec, points, u, nullptr, base);
    h = 1.0 - u;
  }
  double factor = 1.0;
  for (int32_t j = 0; j <= m; ++j) {
    VectScale(k, base, factor, out + j * k);
    // Next forward difference in place.
    for (int32_t i = 0; i < d - j; ++i) VectSub(k, base + (i + 1) * k, base + i * k, base + i * k);
    // For a cubic at u = 0.5 the factors run 1, 3 / 0.5 = 6, 6 * 2 / 0.5 = 24.
    factor *= (d - j) / h;
  }
  for (int32_t j = m + 1; j <= order; ++j) VectClear(k, out + j * k);
}

void EvalSegmentDerivs(const CurveData& rec, const double* points, double u, double* point, double* d1,
                       double* d2) {
  if (!Evaluable(rec)) return;
  const int32_t d = rec.Degree(), k = rec.Dimension();
  // r0 the point; first and second forward differences of the base points.
  double r[kMaxReals];
  double first[kCurveMaxDimension] = {}, second[kCurveMaxDimension] = {};
  double h = 1.0;
  const bool atEnd = FpCmp(u, 1.0) == 0;
  if (FpSign(u) == 0 || atEnd) {
    VectCopy((d + 1) * k, points, r);
  } else {
    EvalBezier(rec, points, u, nullptr, r);
    h = 1.0 - u;
  }
  const double* r0 = atEnd ? r + d * k : r;
  for (int32_t c = 0; c < k; ++c) {
    if (d >= 1) first[c] = atEnd ? r[d * k + c] - r[(d - 1) * k + c] : r[k + c] - r[c];
    if (d >= 2)
      second[c] = atEnd ? r[d * k + c] - 2.0 * r[(d - 1) * k + c] + r[(d - 2) * k + c]
                        : r[2 * k + c] - 2.0 * r[k + c] + r[c];
  }
  if (point) VectCopy(k, r0, point);
  if (d1) VectScale(k, first, d / h, d1);
  if (d2) VectScale(k, second, d * (d - 1) / (h * h), d2);
}

double* GetBezierBasis(int32_t degree, double* out) {
  static const double kCubic[16] = {1, -3, 3, -1, 0, 3, -6, 3, 0, 0, 3, -3, 0, 0, 0, 1};
  static const double kQuadratic[9] = {1, -2, 1, 0, 2, -2, 0, 0, 1};
  if (degree == 3) {
    std::copy(kCubic, kCubic + 16, out);
    return out;
  }
  if (degree == 2) {
    std::copy(kQuadratic, kQuadratic + 9, out);
    return out;
  }
  // Only the small matrices the caller can have room for are cleared.
  if (degree == 0 || degree == 1) std::fill(out, out + (degree + 1) * (degree + 1), 0.0);
  // Null also for degrees 0 and 1, so a non-null answer means a filled matrix.
  return nullptr;
}

double BernsteinValue(int32_t n, int32_t i, double u) {
  if (i < 0 || i > n) return 0.0;
  double binom = 1.0;
  for (int32_t j = 1; j <= i; ++j) binom = binom * (n - i + j) / j;
  double ui = 1.0;
  for (int32_t j = 0; j < i; ++j) ui *= u;
  double rest = 1.0;
  if (i < n) {
    if (FpCmp(u, 1.0) == 0) return 0.0;
    for (int32_t j = 0; j < n - i; ++j) rest *= 1.0 - u;
  }
  return binom * ui * rest;
}

// Needs both derivatives non-zero and not parallel. frame is written only after these tests, so a
// failure leaves it as it was.
bool SegmentFrenetFrame(const CurveData& rec, const double* points, double u, double* frame) {
  if (!Evaluable(rec)) return false;
  const int32_t k = rec.Dimension();
  double dk1[kCurveMaxDimension], dk2[kCurveMaxDimension];
  EvalSegmentDerivs(rec, points, u, nullptr, dk1, dk2);
  double d1[3], d2[3], x[3], y[3];
  To3(dk1, k, d1);
  To3(dk2, k, d2);
  const double m1 = VectMag(3, d1), m2 = VectMag(3, d2);
  if (FpSign(m1) == 0 || FpSign(m2) == 0) return false;
  VectCross(d2, d1, x);
  // D1 x (D2 x D1) lies along the part of D2 square to D1, the side the curve bends to. D1 = (1,
  // 0, 0) and D2 = (0, 1, 0) give x = (0, 0, -1) and y = (0, 1, 0).
  VectCross(d1, x, y);
  const double mx = VectMag(3, x), my = VectMag(3, y);
  if (FpSign(mx) == 0 || FpSign(my) == 0) return false;
  MatIdent(4, frame);
  for (int32_t c = 0; c < 3; ++c) {
    frame[c] = d1[c] / m1;
    frame[4 + c] = y[c] / my;
    frame[8 + c] = x[c] / mx;
  }
  return true;
}

bool SegmentFrenetFrameNear(const CurveData& rec, const double* points, double u, double* frame) {
  if (SegmentFrenetFrame(rec, points, u, frame)) return true;
  if (IsSegmentStraight(rec, points)) return false;
  // Walks towards the farther end, where there is more of the segment to try. The frame is that of
  // the place found, not of u.
  const double step = u > 0.5 ? -kFrameStep : kFrameStep;
  for (int32_t i = 1; i <= kFrameSteps; ++i) {
    const double candidate = u + i * step;
    if (!InUnit(candidate)) return false;
    if (SegmentFrenetFrame(rec, points, candidate, frame)) return true;
  }
  return false;
}

bool SegmentUnitTangent(const CurveData& rec, const double* points, double u, double* tangent) {
  if (!Evaluable(rec)) return false;
  const int32_t k = rec.Dimension();
  double d1[kCurveMaxDimension];
  EvalSegmentDerivs(rec, points, u, nullptr, d1, nullptr);
  double mag = VectMag(k, d1);
  if (FpSign(mag) == 0) {
    // With all points in one place the derivative is zero throughout. Otherwise, as with p1 on p0
    // at u = 0, the tangent is taken from a nearby parameter.
    if (IsSegmentDegenerate(rec, points)) return false;
    const double step = u > 0.5 ? -kFrameStep : kFrameStep;
    bool found = false;
    for (int32_t i = 1; i <= kFrameSteps && !found; ++i) {
      const double candidate = u + i * step;
      if (!InUnit(candidate)) break;
      EvalSegmentDerivs(rec, points, candidate, nullptr, d1, nullptr);
      mag = VectMag(k, d1);
      found = FpSign(mag) != 0;
    }
    if (!found) return false;
  }
  VectScale(k, d1, 1.0 / mag, tangent);
  return true;
}

bool IsSegmentStraight(const CurveData& rec, const double* points) {
  const int32_t d = rec.Degree(), k = rec.Dimension();
  if (d <= 1 || k == 1) return true;
  if (k >= 4 || k < 1) return false;
  const double* p0 = points;
  const double* pd = points + d * k;
  double c[3] = {0, 0, 0};
  VectSub(k, pd, p0, c);
  const double len = VectMag(k, c);
  // A chord without length gives no direction: straight then means that all points coincide.
  if (FpSign(len) == 0) {
    for (int32_t i = 1; i <= d; ++i)
      if (FpSign(VectDist(k, points + i * k, p0)) != 0) return false;
    return true;
  }
  VectScale(k, c, 1.0 / len, c);
  for (int32_t i = 1; i < d; ++i) {
    double v[3] = {0, 0, 0};
    VectSub(k, points + i * k, p0, v);
    double off;
    if (k == 3) {
      double x[3];
      VectCross(v, c, x);
      off = VectMag(3, x);
    } else {
      // c has unit length, so this is the distance from the chord's line: c = (1, 0) and v = (2,
      // 0.5) give 0.5.
      off = std::fabs(v[0] * c[1] - v[1] * c[0]);
    }
    if (FpSign(off) != 0) return false;
  }
  return true;
}

bool IsSegmentDegenerate(const CurveData& rec, const double* points) {
  const int32_t d = rec.Degree(), k = rec.Dimension();
  for (int32_t i = 0; i < d; ++i)
    if (FpSign(VectDist(k, points + i * k, points + (i + 1) * k)) != 0) return false;
  return true;
}

bool IsInflectionAt(const CurveData& rec, const double* points, double u) {
  if (!InUnit(u)) return false;
  double before[16], after[16];
  bool haveBefore = false, haveAfter = false;
  for (int32_t i = 1; i <= kFrameSteps && !haveBefore; ++i) {
    const double candidate = u - i * kFrameStep;
    if (candidate < 0.0) break;
    haveBefore = SegmentFrenetFrame(rec, points, candidate, before);
  }
  for (int32_t i = 0; i <= kFrameSteps && !haveAfter; ++i) {
    const double candidate = u + i * kFrameStep;
    if (candidate > 1.0) break;
    haveAfter = SegmentFrenetFrame(rec, points, candidate, after);
  }
  if (!haveBefore || !haveAfter) return false;
  // Row 1 of a frame is the principal normal; it swings to the opposite side at an inflection.
  return FpSign(VectDot(3, before + 4, after + 4)) < 0;
}

bool FindSegmentInflection(const CurveData& rec, const double* points, double* u) {
  if (rec.Degree() != 3 || !Evaluable(rec)) return false;
  const int32_t k = rec.Dimension();
  const int32_t coords = std::min(k, 3);
  // Where the second derivative of each coordinate vanishes: an inflection when all
  // coordinates agree.
  bool common = true, found = false;
  double value = 0.0;
  for (int32_t c = 0; c < coords && common; ++c) {
    const double p0 = points[c], p1 = points[k + c], p2 = points[2 * k + c], p3 = points[3 * k + c];
    // The second derivative runs linearly from A = p0 - 2p1 + p2 to B = p1 - 2p2 + p3, up to a
    // factor, so it is zero at -A / (B - A). Coordinates 0, 1, -1, 0 give 3 / 6 = 0.5.
    const double a = -(p0 - 2.0 * p1 + p2);
    const double b = p3 - p0 + 3.0 * (p1 - p2);
    if (FpSign(b) == 0) continue;
    const double v = a / b;
    if (FpSign(v) <= 0 || FpCmp(v, 1.0) >= 0 || (found && FpCmp(v, value) != 0)) {
      common = false;
      break;
    }
    value = v;
    found = true;
  }
  if (common && found && IsInflectionAt(rec, points, value)) {
    *u = value;
    return true;
  }
  // General case: B'(u) x B''(u), component by component, is a polynomial in u.
  double p[4][3];
  for (int32_t i = 0; i < 4; ++i) To3(points + i * k, k, p[i]);
  double a[3], b[3], c[3];
  for (int32_t j = 0; j < 3; ++j) {
    // B' / 3 = a + 2bu + cu^2 and B'' / 6 = b + cu. Their cross product shrinks to ab + ac u + bc
    // u^2, which is why SolveCubic gets a zero as its last coefficient.
    const double d0 = p[1][j] - p[0][j], d1 = p[2][j] - p[1][j], d2 = p[3][j] - p[2][j];
    a[j] = d0;
    b[j] = d1 - d0;
    c[j] = d2 - 2.0 * d1 + d0;
  }
  double ab[3], ac[3], bc[3];
  VectCross(a, b, ab);
  VectCross(a, c, ac);
  VectCross(b, c, bc);
  double roots[3][3];
  int32_t counts[3];
  for (int32_t j = 0; j < 3; ++j) counts[j] = SolveCubic(ab[j], ac[j], bc[j], 0.0, roots[j]);
  double xy[3], xyz[3];
  const int32_t nxy = CommonRoots(roots[0], counts[0], roots[1], counts[1], xy);
  const int32_t n = CommonRoots(xy, nxy, roots[2], counts[2], xyz);
  for (int32_t i = 0; i < n; ++i) {
    // Roots outside 0..1 are turned away here as well.
    if (IsInflectionAt(rec, points, xyz[i])) {
      *u = xyz[i];
      return true;
    }
  }
  return false;
}

int32_t CommonRoots(const double* a, int32_t countA, const double* b, int32_t countB, double* out) {
  // An empty list sets no condition, so the other passes whole.
  if (countA == 0) {
    std::copy(b, b + countB, out);
    return countB;
  }
  if (countB == 0) {
    std::copy(a, a + countA, out);
    return countA;
  }
  int32_t n = 0;
  for (int32_t i = 0; i < countA; ++i) {
    for (int32_t j = 0; j < countB; ++j) {
      if (FpCmp(a[i], b[j]) == 0) {
        out[n++] = a[i];
        break;
      }
    }
  }
  return n;
}
