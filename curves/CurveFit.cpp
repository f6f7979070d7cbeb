/*
 * Fits one quadratic or cubic Bezier segment to a run of points by least squares, with both ends
 * fixed and, if given, the inner points held to the end tangents. The caller supplies a starting
 * parameter for each point; after the solve, Newton steps refine the inner ones in the same array,
 * so a second call can start from better values. ChordLengthParams makes such starting values for
 * points of three reals.
 */
#include "curves/CurveFit.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "curves/BezierEval.h"
#include "curves/GeomHelpers.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Vect.h"

namespace {

constexpr int32_t kErrClass = 13;
// Two free inner points of a cubic need 2k unknowns, so 8 covers points of up to 4 reals.
constexpr int32_t kMaxVariables = 8;
constexpr int32_t kCorrectionSteps = 6;

// One unknown of the system: the scale of a tangent, or one coordinate of an inner
// control point.
struct Variable {
  int32_t point;       // control point index
  int32_t coordinate;  // -1: along the tangent
  const double* tangent;
};

}  // namespace

// A result above tolerance by kFitSingular means no segment was written to out. An unsupported
// degree or dimension answers 0.0 with an error posted, so that value alone does not prove a fit.
double FitBezierSegment(const double* points, int32_t count, double tolerance, const CurveData& header,
                        double* out, const double* startTangent, const double* endTangent, double* params) {
  const int32_t e = header.Degree(), k = header.Dimension();
  if ((e != 2 && e != 3) || k < 1 || k > kCurveMaxDimension) {
    PostError(kErrClass, kToolErrFitDegree);
    return 0.0;
  }
  // A quadratic has a single inner point, which cannot follow both tangents; the start tangent
  // wins.
  if (e == 2 && startTangent != nullptr) endTangent = nullptr;
  if (count < 2) return tolerance + kFitSingular;
  const double* first = points;
  const double* last = points + static_cast<int64_t>(count - 1) * k;
  Variable vars[kMaxVariables];
  int32_t f = 0;
  if (startTangent != nullptr) vars[f++] = {1, -1, startTangent};
  for (int32_t j = 1; j <= e - 1; ++j) {
    if ((j == 1 && startTangent != nullptr) || (j == e - 1 && endTangent != nullptr)) continue;
    for (int32_t c = 0; c < k && f < kMaxVariables; ++c) vars[f++] = {j, c, nullptr};
  }
  if (endTangent != nullptr && f < kMaxVariables) vars[f++] = {e - 1, -1, endTangent};

  // The column of variable r at parameter t.
  auto column = [&](const Variable& v, double t, double* a) {
    const double b = BernsteinValue(e, v.point, t);
    for (int32_t c = 0; c < k; ++c) a[c] = v.coordinate < 0 ? b * v.tangent[c] : (c == v.coordinate ? b : 0.0);
  };
  double m[kMaxVariables * kMaxVariables] = {}, y[kMaxVariables] = {};
  for (int32_t i = 1; i + 1 < count; ++i) {
    const double t = params[i];
    const double b0 = BernsteinValue(e, 0, t), be = BernsteinValue(e, e, t);
    const double b1 = BernsteinValue(e, 1, t), bl = BernsteinValue(e, e - 1, t);
    double residual[kCurveMaxDimension];
    for (int32_t c = 0; c < k; ++c) {
      residual[c] = points[i * k + c] - b0 * first[c] - be * last[c];
      // A point on a tangent is its end point plus x times the tangent, so the end point's share
      // is known and leaves the unknown side.
      if (startTangent != nullptr) residual[c] -= b1 * first[c];
      if (endTangent != nullptr) residual[c] -= bl * last[c];
    }
    double a[kMaxVariables][kCurveMaxDimension];
    for (int32_t r = 0; r < f; ++r) column(vars[r], t, a[r]);
    for (int32_t r = 0; r < f; ++r) {
      // Sums the normal equations over the inner points; the ends are met exactly and add nothing.
      for (int32_t s = 0; s < f; ++s) m[r * f + s] += VectDot(k, a[s], a[r]);
      y[r] += VectDot(k, residual, a[r]);
    }
  }
  double x[kMaxVariables] = {};
  if (f > 0 && MatSolve(f, m, y, x) != 0) return tolerance + kFitSingular;
  for (int32_t r = 0; r < f; ++r)
    if (!std::isfinite(x[r])) return tolerance + kFitSingular;
  VectCopy(k, first, out);
  VectCopy(k, last, out + e * k);
  for (int32_t r = 0; r < f; ++r) {
    const Variable& v = vars[r];
    if (v.coordinate >= 0) {
      out[v.point * k + v.coordinate] = x[r];
    } else {
      // In a quadratic, point 1 can belong to either end, so the tangent pointer decides which end
      // it is measured from.
      const double* base = v.point == 1 && v.tangent == startTangent ? first : last;
      for (int32_t c = 0; c < k; ++c) out[v.point * k + c] = base[c] + x[r] * v.tangent[c];
    }
  }
  // One pass of Newton correction of the inner parameters.
  double worst = 0.0;
  for (int32_t i = 1; i + 1 < count; ++i) {
    const double saved = params[i];
    double t = saved;
    bool counted = false;
    for (int32_t step = 1; step <= kCorrectionSteps; ++step) {
      // The last pass only leaves the loop, so a point gets at most five corrections.
      if (step == kCorrectionSteps) break;
      double q[kCurveMaxDimension] = {}, d1[kCurveMaxDimension] = {}, d2[kCurveMaxDimension] = {};
      double diff[kCurveMaxDimension];
      EvalSegmentDerivs(header, out, t, q, d1, d2);
      VectSub(k, q, points + i * k, diff);
      const double den = VectDot(k, d1, d1) + VectDot(k, diff, d2);
      // Newton step towards a right angle between the error and the curve's direction. With diff =
      // (1,0,0), d1 = (4,0,0) and no second derivative, delta is 4 / 16 = 0.25.
      const double delta = den != 0.0 ? VectDot(k, diff, d1) / den : 0.0;
      if (!std::isfinite(delta)) break;
      t = std::clamp(t - delta, 0.0, 1.0);
      if (std::fabs(delta) <= tolerance) {
        counted = true;
        break;
      }
    }
    // A point that did not settle gets its old parameter back and stays out of the returned
    // distance.
    if (!counted) {
      params[i] = saved;
      continue;
    }
    params[i] = t;
    double q[kCurveMaxDimension] = {};
    EvalSegmentDerivs(header, out, t, q, nullptr, nullptr);
    worst = std::max(worst, VectDist(k, q, points + i * k));
  }
  return worst;
}

void ChordLengthParams(const double* points, int32_t count, double* params) {
  if (count <= 0) return;
  params[0] = 0.0;
  for (int32_t i = 1; i < count; ++i) params[i] = params[i - 1] + FastDist3(points + 3 * (i - 1), points + 3 * i);
  const double total = params[count - 1];
  // Points that all coincide keep their raw sums, since there is no length to divide by. Otherwise
  // steps of 3 and 1 give 0, 0.75, 1.
  if (count <= 1 || FpRSign(total) == 0) return;
  for (int32_t i = 1; i < count; ++i) params[i] /= total;
}
