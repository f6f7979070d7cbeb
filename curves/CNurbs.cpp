/*
 * Turns B-spline curves of degree 2 or 3 into chains of Bezier spans and builds knots from the
 * spacing of the control points. ConvertToBezier, for the object's own data, and
 * NurbsToBezierData, for a given record, both go through ConvertSpans. That step samples each knot
 * span with DeBoor and solves for the Bezier points that pass through the samples. Neighbouring
 * spans share their joint, so n control points of degree d give (n - d) * d + 1 points.
 */
#include "curves/CNurbs.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "curves/CurveData.h"
#include "model/GeometryHelpers.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Memory.h"

namespace {

// Knot differences up to this size count as zero, which keeps them out of divisions.
constexpr double kKnotEps = 1e-12;
constexpr int32_t kNurbsErrNoBasis = 1;
constexpr int32_t kNurbsErrNoMemory = 3;

int32_t NurbsDataSize(int32_t d, int32_t n, int32_t k) { return 48 + (d + n * (k + 1)) * 8; }

// The point of span i (knot i to knot i + 1) at x by de Boor's scheme, with the span
// held fixed so that its right end belongs to it.
void DeBoor(const double* points, int32_t k, int32_t d, const double* knots, int32_t i, double x, double* out) {
  // Works on points i - d to i, so i must lie between d and the point count less one.
  std::vector<double> w(static_cast<size_t>((d + 1) * k));
  for (int32_t j = 0; j <= d; ++j)
    for (int32_t c = 0; c < k; ++c) w[j * k + c] = points[(j + i - d) * k + c];
  for (int32_t r = 1; r <= d; ++r) {
    // j runs downwards because w[j - 1] must still hold the value of the previous round when w[j]
    // is replaced.
    for (int32_t j = d; j >= r; --j) {
      const double lo = knots[j + i - d], hi = knots[j + 1 + i - r];
      const double alpha = hi - lo > kKnotEps ? (x - lo) / (hi - lo) : 0.0;
      for (int32_t c = 0; c < k; ++c) w[j * k + c] = (1.0 - alpha) * w[(j - 1) * k + c] + alpha * w[j * k + c];
    }
  }
  for (int32_t c = 0; c < k; ++c) out[c] = w[d * k + c];
}

// std::pow gives 1 for a zero exponent even at base 0, so the values at t = 0 and t = 1 come out
// exactly as 0 or 1.
double Bernstein(int32_t d, int32_t j, double t) {
  return Binomial(d, j) * std::pow(t, j) * std::pow(1.0 - t, d - j);
}

bool ConvertSpans(const double* points, int32_t n, int32_t k, int32_t d, const double* knots, double* out) {
  if (d != 2 && d != 3) {
    PostError(kErrTools, kNurbsErrNoBasis);
    return false;
  }
  // The Bernstein values at t = m / d: the Bezier points of a span from d + 1 of its points.
  double basis[16];
  for (int32_t m = 0; m <= d; ++m)
    for (int32_t j = 0; j <= d; ++j) basis[m * (d + 1) + j] = Bernstein(d, j, static_cast<double>(m) / d);
  std::vector<double> y(static_cast<size_t>((d + 1) * k)), column(d + 1), solved(d + 1);
  for (int32_t i = d; i <= n - 1; ++i) {
    // Spans start d points apart but write d + 1, so each one's first point falls on the last of
    // the one before. Degree 3 with 6 points gives spans at 0, 3 and 6, and 10 points in all.
    double* span = out + static_cast<size_t>((i - d) * d) * k;
    const double a = knots[i], b = knots[i + 1];
    if (b - a <= kKnotEps) {
      // A span of no length: its points coincide with the curve's point there.
      std::vector<double> p(k);
      DeBoor(points, k, d, knots, std::max(i, d), a, p.data());
      for (int32_t j = 0; j <= d; ++j)
        for (int32_t c = 0; c < k; ++c) span[j * k + c] = p[c];
      continue;
    }
    // The samples include both ends of the span; m = d lands on the right knot, which DeBoor
    // accepts because the span index is fixed.
    for (int32_t m = 0; m <= d; ++m) DeBoor(points, k, d, knots, i, a + (b - a) * m / d, &y[m * k]);
    for (int32_t c = 0; c < k; ++c) {
      for (int32_t m = 0; m <= d; ++m) column[m] = y[m * k + c];
      if (MatSolve(d + 1, basis, column.data(), solved.data()) != 0) return false;
      for (int32_t j = 0; j <= d; ++j) span[j * k + c] = solved[j];
    }
  }
  return true;
}

}  // namespace

// Needs at least one point. Odd degrees place knots at the points' accumulated chord lengths, even
// degrees halfway between neighbouring lengths. Degree 3 with five points one unit apart has total
// length 4, and its single inner knot is 2 / 4 = 0.5.
void ChordLengthKnots(const double* points, int32_t stride, int32_t degree, int32_t dimension, int32_t count,
                      int32_t rational, double* knots) {
  const int32_t d = degree, n = count;
  // For rational data the last coordinate is left out of the distances.
  int32_t coords = rational != 0 ? dimension - 1 : dimension;
  if (d % 2 == 1) coords = std::min(coords, 3);
  std::vector<double> lengths(static_cast<size_t>(std::max(n, 1)), 0.0);
  for (int32_t j = 1; j < n; ++j) {
    double s = 0.0;
    for (int32_t c = 0; c < coords; ++c) {
      const double delta = points[j * stride + c] - points[(j - 1) * stride + c];
      s += delta * delta;
    }
    lengths[j] = lengths[j - 1] + std::sqrt(s);
  }
  if (d % 2 == 1) {
    for (int32_t j = 0; (d + 1) / 2 + j < n + d + 1 && j < n; ++j) knots[(d + 1) / 2 + j] = lengths[j];
    const double total = lengths[n - 1];
    // If all points coincide the total is zero, and the inner knots become 0 instead of the result
    // of a division by zero.
    for (int32_t m = d + 1; m <= n - 1; ++m) knots[m] = total > 0.0 ? knots[m] / total : 0.0;
  } else {
    for (int32_t j = 0; j + 1 < n && d + j < n + d + 1; ++j) knots[d + j] = (lengths[j] + lengths[j + 1]) / 2;
    const double last = n >= 2 ? (lengths[n - 2] + lengths[n - 1]) / 2 : 0.0;
    for (int32_t m = d + 1; m <= n - 1; ++m) knots[m] = last > 0.0 ? knots[m] / last : 0.0;
  }
  // Runs last because the loops above also write into these end ranges. Repeating the end knots d
  // + 1 times makes the curve start at its first point and finish at its last.
  for (int32_t m = 0; m <= d; ++m) knots[m] = 0.0;
  for (int32_t m = n; m <= n + d; ++m) knots[m] = 1.0;
}

void CNurbs::InitNurbsData(TNode* parent, int32_t dimension, int32_t degree, int32_t count, int32_t rational) {
  const int32_t size = NurbsDataSize(degree, count, dimension);
  if (curveData == 0) {
    curveData = MemNewHandle(size);
  } else if (MemHandleSize(curveData) != size && MemHandleResize(&curveData, size) != 0) {
    // When resizing fails the old data is given up too, so curveData is either a block of the
    // requested size or 0.
    MemHandleRelease(curveData);
    curveData = 0;
  }
  if (curveData == 0) {
    PostError(kErrTools, kNurbsErrNoMemory);
    return;
  }
  {
    // Sets just the header fields; points and knots are left for the caller to fill. The lock ends
    // with this block, before InitGeoObj runs.
    CurveDataLock lock(curveData);
    lock->SetCount(count);
    lock->SetRational(rational);
    lock->SetDegree(degree);
    lock->SetDimension(dimension);
  }
  if (parent != nullptr) InitGeoObj(parent);
}

// The pointer leads into the handle's block and no lock is held on return, so fetch it again after
// InitNurbsData or anything else that may resize the data.
double* CNurbs::Knots() {
  if (curveData == 0) return nullptr;
  const CurveData rec(MemHandleDref(curveData));
  return rec.JointTable();
}

// out must have room for (count - degree) * degree + 1 points of the curve's dimension. On false
// its contents may be partly written.
bool CNurbs::ConvertToBezier(double* out) {
  if (curveData == 0) return false;
  CurveDataLock lock(curveData);
  return ConvertSpans(lock->Points(), lock->Count(), lock->Dimension(), lock->Degree(), lock->JointTable(), out);
}

MemHandle NurbsToBezierData(const CurveData& nurbs, bool chordKnots) {
  const int32_t d = nurbs.Degree(), n = nurbs.Count(), k = nurbs.Dimension();
  if (d != 2 && d != 3) {
    PostError(kErrTools, kNurbsErrNoBasis);
    return 0;
  }
  if (n <= d || k < 1 || k > kCurveMaxDimension) return 0;
  double* knots = nurbs.JointTable();
  // The new knots are written into the source record itself, so its old ones are lost.
  if (chordKnots) ChordLengthKnots(nurbs.Points(), k, d, k, n, nurbs.Rational(), knots);
  const int32_t count = (n - d) * d + 1;
  const MemHandle h = MemNewHandle(CurveDataSize(count, k));
  if (h == 0) {
    PostError(kErrTools, kNurbsErrNoMemory);
    return 0;
  }
  bool converted = false;
  {
    CurveDataLock lock(h);
    lock->SetDegree(d);
    lock->SetDimension(k);
    lock->SetCount(count);
    lock->SetRational(nurbs.Rational());
    converted = ConvertSpans(nurbs.Points(), n, k, d, knots, lock->Points());
  }
  // Checked after the lock's block has ended, so the handle is no longer locked when it is
  // released. On success the caller owns it.
  if (!converted) {
    ReleaseCurveData(h);
    return 0;
  }
  return h;
}
