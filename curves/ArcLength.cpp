#include "curves/ArcLength.h"

#include <algorithm>
#include <cmath>

#include "curves/BezierEval.h"
#include "curves/GeomHelpers.h"
#include "curves/RootFinder.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Vect.h"

namespace {

constexpr int32_t kLastStage = 19;
constexpr int32_t kNevillePoints = 5;
// Segments whose control-point differences reach 2^kLengthScaleExponent are
// measured scaled down to that size.
constexpr int32_t kLengthScaleExponent = 10;

// Neville's scheme: the value at 0 of the polynomial through (h[i], s[i]) in
// *estimate; answers the last correction, whose size tells how settled it is.
double NevilleLimit(const double* h, const double* s, double* estimate) {
  double c[kNevillePoints], d[kNevillePoints];
  int32_t ns = 0;
  double dif = std::fabs(h[0]);
  for (int32_t i = 0; i < kNevillePoints; ++i) {
    const double dift = std::fabs(h[i]);
    if (dift < dif) {
      ns = i;
      dif = dift;
    }
    c[i] = s[i];
    d[i] = s[i];
  }
  double dy = 0.0;
  double y = s[ns--];
  for (int32_t m = 1; m < kNevillePoints; ++m) {
    for (int32_t i = 0; i < kNevillePoints - m; ++i) {
      const double ho = h[i], hp = h[i + m];
      const double w = c[i + 1] - d[i];
      const double den = ho - hp;
      if (den == 0.0) {
        *estimate = s[kNevillePoints - 1];
        return 0.0;
      }
      const double f = w / den;
      d[i] = hp * f;
      c[i] = ho * f;
    }
    dy = (2 * (ns + 1) < (kNevillePoints - m)) ? c[ns + 1] : d[ns--];
    y += dy;
  }
  *estimate = y;
  return dy;
}

// A one-segment scratch record on the stack: header and up to four points.
struct ScratchCurve {
  alignas(8) uint8_t bytes[kCurveHeaderSize + (kCurveMaxDegree + 1) * kCurveMaxDimension * 8] = {};
  CurveData rec{bytes};
};

}  // namespace

double RombergIntegrate(IntegrandFunction f, double a, double b, void* user) {
  double h[kLastStage + 1], s[kLastStage + 1];
  h[0] = 1.0;
  s[0] = (b - a) * (f(a, user) + f(b, user)) / 2.0;
  int32_t m = 1;
  for (int32_t j = 1; j <= kLastStage; ++j) {
    const double del = (b - a) / m;
    double x = a + del / 2.0, sum = 0.0;
    for (int32_t i = 0; i < m; ++i, x += del) sum += f(x, user);
    s[j] = (s[j - 1] + del * sum) / 2.0;
    m *= 2;
    h[j] = h[j - 1] / 4.0;
    if (j <= 4) {
      if (std::fabs(s[j] - s[j - 1]) < RootTolerance) return s[j];
    } else {
      // The limit, not the last trapezoid sum: that one can miss by far more than
      // the tolerance the test has just granted.
      double limit;
      if (std::fabs(NevilleLimit(h + j - 5, s + j - 5, &limit)) < RootTolerance) return limit;
    }
  }
  return 0.0;
}

double SegmentSpeed(double u, void* hodograph) {
  const CurveData& rec = *static_cast<const CurveData*>(hodograph);
  double p[(kCurveMaxDegree + 1) * kCurveMaxDimension];
  EvalBezier(rec, rec.Points(), u, nullptr, p);
  const int32_t k = rec.Dimension();
  return k == 1 ? std::fabs(p[0]) : VectMag(k, p);
}

double BezierSegmentLength(const CurveData& rec, const double* firstPoint) {
  const int32_t d = rec.Degree(), k = rec.Dimension();
  if (d <= 0 || d > kCurveMaxDegree || k < 1 || k > kCurveMaxDimension) return 0.0;
  ScratchCurve hodo;
  hodo.rec.SetDegree(d - 1);
  hodo.rec.SetCount(d);
  hodo.rec.SetDimension(k);
  // Halved differences cannot overflow, and halving is exact: they give the scale.
  double largest = 0.0;
  for (int32_t i = 0; i < d * k; ++i) {
    const double half = 0.5 * firstPoint[i + k] - 0.5 * firstPoint[i];
    if (!std::isfinite(half)) return 0.0;
    largest = std::max(largest, std::fabs(half));
  }
  // The tolerance is absolute: a segment much larger than kLengthScale is measured
  // at that size (scaled by a power of two, so exactly) and scaled back, so the
  // work does not grow with the coordinates.
  const int32_t shift = largest > 0.0 ? std::ilogb(largest) + 1 - kLengthScaleExponent : 0;
  if (shift <= 0) {
    for (int32_t i = 0; i < d; ++i) VectSub(k, firstPoint + (i + 1) * k, firstPoint + i * k, hodo.rec.Point(i));
    return d * RombergIntegrate(SegmentSpeed, 0.0, 1.0, &hodo.rec);
  }
  for (int32_t i = 0; i < d * k; ++i)
    hodo.rec.Points()[i] = std::ldexp(0.5 * firstPoint[i + k] - 0.5 * firstPoint[i], 1 - shift);
  return std::ldexp(d * RombergIntegrate(SegmentSpeed, 0.0, 1.0, &hodo.rec), shift);
}

void CumulativeSegmentLengths(const CurveData& rec, const double* firstPoint, int32_t segments, double* out) {
  const int64_t stride = static_cast<int64_t>(rec.Degree()) * rec.Dimension();
  out[0] = 0.0;
  for (int32_t i = 0; i < segments; ++i) out[i + 1] = out[i] + BezierSegmentLength(rec, firstPoint + i * stride);
}

double CurveDataLength(const CurveData& rec) {
  const int32_t s = rec.Segments();
  double total = 0.0;
  for (int32_t i = 0; i < s; ++i) total += BezierSegmentLength(rec, rec.SegmentPoints(i));
  return total;
}

double ParamAtLengthResidual(double u, void* search) {
  const LengthSearch& ls = *static_cast<const LengthSearch*>(search);
  double length;
  if (FpSign(u) == 0) {
    length = 0.0;
  } else if (FpCmp(u, 1.0) == 0) {
    length = ls.whole;
  } else {
    double left[(kCurveMaxDegree + 1) * kCurveMaxDimension];
    EvalBezier(*ls.rec, ls.firstPoint, u, left, nullptr);
    length = BezierSegmentLength(*ls.rec, left);
  }
  return ls.target - length;
}

double SegmentParamAtLength(const CurveData& rec, const double* firstPoint, double target) {
  LengthSearch search{&rec, firstPoint, target, BezierSegmentLength(rec, firstPoint)};
  // Outside [0, L] no root is bracketed: the nearer end is the answer.
  if (!(target > 0.0)) return 0.0;
  if (target >= search.whole) return 1.0;
  double u = 0.0;
  if (FindRootBrent(ParamAtLengthResidual, 0.0, 1.0, &u, &search)) return u;
  return target / search.whole;
}

void EnsureArcLengthJointParams(MemHandle* h) {
  AddJointTable(h, [](CurveData& rec, int32_t s, double* table) {
    CumulativeSegmentLengths(rec, rec.Points(), s, table);
    const double total = table[s];
    if (FpSign(total) != 0)
      for (int32_t j = 1; j < s; ++j) table[j] /= total;
    table[s] = 1.0;
  });
}
