/*
 * Works on rotations held as four doubles with w first, from axis and angle conversion up to
 * measuring and shaping splines. QuatSlerp is the base step: QuatSplineEval repeats it over a
 * segment's controls, and the length code samples or splits segments through QuatSplineEval. The
 * parameter search runs the other way, feeding lengths of split segments to a root finder. Joint
 * smoothing builds controls from reflections, bisections and slerps. The formulas expect unit
 * input, and apart from QuatBisect nothing here normalises a result.
 */
#include "anim/Quaternion.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "curves/RootFinder.h"
#include "platform/korvath/Numbers.h"

namespace {

// Margin on 1 + d and 1 - d inside which sin(a) is too small to divide by; it is reached about
// 0.0045 radians from equal or opposite.
constexpr double kSlerpEdge = 0.00001;

void Copy4(const double* a, double* out) { std::memcpy(out, a, 4 * sizeof(double)); }

double Norm2(const double* a) { return QuatDot(a, a); }

}  // namespace

double QuatDot(const double* p, const double* q) { return p[0] * q[0] + p[1] * q[1] + p[2] * q[2] + p[3] * q[3]; }

void QuatFromAxisAngle(double angle, const double* axis, double* q) {
  q[0] = std::cos(angle / 2);
  const double len = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  // A zero axis gives a zero vector part instead of a division by zero.
  const double s = len == 0.0 ? 0.0 : std::sin(angle / 2) / len;
  for (int i = 0; i < 3; ++i) q[i + 1] = axis[i] * s;
}

double QuatToAxisAngle(const double* q, double* axis) {
  const double len = std::sqrt(q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  for (int i = 0; i < 3; ++i) axis[i] = len == 0.0 ? 0.0 : q[i + 1] / len;
  // Rounding can push w slightly past 1, where acos would give NaN, hence the clamp. The angle
  // lies between 0 and 2 pi.
  return 2 * std::acos(std::clamp(q[0], -1.0, 1.0));
}

// The sign counts: q and -q are the same rotation but measure 2 pi apart here.
double QuatAngleBetween(const double* p, const double* q) {
  return 2 * std::acos(std::clamp(QuatDot(p, q), -1.0, 1.0));
}

void QuatSlerp(const double* p, const double* q, double t, double* r) {
  const double d = QuatDot(p, q);
  // The result is built aside so that r may be p or q; QuatSplineEval relies on this when it
  // slerps in place.
  double out[4];
  if (1 + d > kSlerpEdge && 1 - d > kSlerpEdge) {
    const double a = std::acos(d), s = std::sin(a);
    // The two sine weights keep the speed along the arc even. For d = 0 and t = 0.5, a is pi / 2
    // and both weights are about 0.707.
    const double f = std::sin((1 - t) * a) / s, g = std::sin(t * a) / s;
    for (int i = 0; i < 4; ++i) out[i] = p[i] * f + q[i] * g;
  } else if (1 + d > kSlerpEdge) {
    // Nearly equal ends: plain linear weights, whose loss of length is negligible over so short an
    // arc.
    for (int i = 0; i < 4; ++i) out[i] = p[i] * (1 - t) + q[i] * t;
  } else {
    // Nearly opposite: no arc is preferred; turn over half a circle through a
    // quaternion perpendicular to p, which reaches -p (the same rotation as q).
    double h[4];
    QuatPerpendicular(p, h);
    const double f = std::cos(t * M_PI), g = std::sin(t * M_PI);
    for (int i = 0; i < 4; ++i) out[i] = p[i] * f + h[i] * g;
  }
  Copy4(out, r);
}

void QuatSlerpShortest(const double* p, const double* q, double t, double* r) {
  double b[4];
  QuatNearest(p, q, b);
  QuatSlerp(p, b, t, r);
}

void QuatNearest(const double* a, const double* b, double* out) {
  double plus = 0, minus = 0;
  for (int i = 0; i < 4; ++i) {
    plus += (a[i] + b[i]) * (a[i] + b[i]);
    minus += (a[i] - b[i]) * (a[i] - b[i]);
  }
  // plus - minus equals four times the dot product, so this is its sign; a tie keeps b as it is.
  const double s = plus >= minus ? 1.0 : -1.0;
  for (int i = 0; i < 4; ++i) out[i] = s * b[i];
}

void QuatDouble(const double* p, const double* q, double* out) {
  const double d = 2 * QuatDot(p, q);
  double r[4];
  for (int i = 0; i < 4; ++i) r[i] = d * q[i] - p[i];
  Copy4(r, out);
}

void QuatBisect(const double* p, const double* q, double* out) {
  double s[4];
  for (int i = 0; i < 4; ++i) s[i] = p[i] + q[i];
  const double len = std::sqrt(Norm2(s));
  // Opposite quaternions sum to zero and have no single midpoint, so one a quarter circle from p
  // is taken.
  if (FpRSign(len) == 0) {
    QuatPerpendicular(p, out);
    return;
  }
  for (int i = 0; i < 4; ++i) out[i] = s[i] / len;
}

void QuatPerpendicular(const double* q, double* out) {
  // The products cancel in pairs in the dot product with q, and the length stays that of q.
  const double r[4] = {q[1], -q[0], q[3], -q[2]};
  Copy4(r, out);
}

void QuatBezierEval(const double* controls, double t, double* out) { QuatSplineEval(controls, 3, t, out); }

int32_t QuatSplineEval(const double* segment, int32_t degree, double t, double* out, double* left, double* right) {
  if (degree < 1 || degree > 3) return 0;
  const int32_t n = degree + 1;
  double work[4][4];
  // Working on a copy leaves the segment unchanged and lets the outputs overlap it.
  for (int32_t i = 0; i < n; ++i) Copy4(segment + 4 * i, work[i]);
  if (left != nullptr) Copy4(work[0], left);
  if (right != nullptr) Copy4(work[degree], right + 4 * degree);
  for (int32_t r = 1; r < n; ++r) {
    // Ascending i makes the in-place update valid: work[i + 1] still holds the previous level when
    // it is read. Degree 3 takes 3, then 2, then 1 slerps.
    for (int32_t i = 0; i < n - r; ++i) QuatSlerp(work[i], work[i + 1], t, work[i]);
    if (left != nullptr) Copy4(work[0], left + 4 * r);
    // The first point of each level belongs to the left half and the last to the right, which
    // fills from its end backwards. At the final level both receive the point at t, so the halves
    // share it.
    if (right != nullptr) Copy4(work[n - r - 1], right + 4 * (degree - r));
  }
  Copy4(work[0], out);
  return 1;
}

double QuatSegmentLength(const double* segment, int32_t degree) {
  const double* first = segment;
  const double* last = segment + 4 * degree;
  if (degree == 1) return QuatAngleBetween(first, last);
  // Refined polylines on the segment until the total settles.
  std::vector<double> nodes(first, first + 4);
  nodes.insert(nodes.end(), last, last + 4);
  double total = QuatAngleBetween(first, last);
  // Each pass puts a midpoint into each of the b intervals: first 0.5, then 0.25 and 0.75, up to
  // 513 nodes. It stops early once a pass changes the total by at most 0.001 radians.
  for (int32_t b = 1; b <= 256; b *= 2) {
    std::vector<double> finer;
    finer.reserve(nodes.size() * 2);
    for (int32_t i = 0; i < b; ++i) {
      double mid[4];
      QuatSplineEval(segment, degree, (i + 0.5) / b, mid);
      finer.insert(finer.end(), nodes.begin() + 4 * i, nodes.begin() + 4 * (i + 1));
      finer.insert(finer.end(), mid, mid + 4);
    }
    finer.insert(finer.end(), nodes.end() - 4, nodes.end());
    nodes.swap(finer);
    double sum = 0;
    for (size_t i = 4; i < nodes.size(); i += 4) sum += QuatAngleBetween(&nodes[i - 4], &nodes[i]);
    const bool settled = std::fabs(sum - total) <= 0.001;
    total = sum;
    if (settled) break;
  }
  return total;
}

// Neighbouring segments share their end point, so the stride is degree points, 12 doubles for
// degree 3. The output needs room for segments + 1 values.
void CumulativeQuatSegmentLengths(const double* points, int32_t degree, int32_t segments, double* out) {
  out[0] = 0.0;
  for (int32_t i = 0; i < segments; ++i)
    out[i + 1] = out[i] + QuatSegmentLength(points + static_cast<ptrdiff_t>(4 * degree * i), degree);
}

double QuatLengthResidual(double u, void* search) {
  const auto* s = static_cast<const QuatLengthSearch*>(search);
  // At u = 0 the left part shrinks to a point of length zero, so the target itself is the answer.
  if (FpRSign(u) == 0) return s->target;
  double point[4], left[16];
  QuatSplineEval(s->segment, s->degree, u, point, left);
  return s->target - QuatSegmentLength(left, s->degree);
}

double QuatSegmentParamAtLength(const double* segment, int32_t degree, double target) {
  if (target <= 0.0) return 0.0;
  const double whole = QuatSegmentLength(segment, degree);
  if (target >= whole) return 1.0;
  QuatLengthSearch search{segment, degree, target};
  // The guess assumes even speed: a target of 0.5 in a length of 2 starts at 0.25. The same ratio
  // is the answer if the search fails.
  double root = target / whole;
  if (FindRootBrent(&QuatLengthResidual, 0.0, 1.0, &root, &search) == 0) return target / whole;
  return root;
}

void QuatSplineSmoothJoint(double* points, int32_t keys, int32_t joint, bool straight) {
  if (keys < 2 || joint < 0 || joint >= keys) return;
  auto J = [points](int32_t k) { return points + 12 * k; };
  // The last joint has no C1 and the first has no C2; null marks the missing one.
  double* c1 = joint + 1 < keys ? J(joint) + 4 : nullptr;
  double* c2 = joint > 0 ? J(joint) - 4 : nullptr;
  if (straight) {
    if (c1 != nullptr) QuatSlerp(J(joint), J(joint + 1), 1.0 / 3, c1);
    if (c2 != nullptr) QuatSlerp(J(joint), J(joint - 1), 1.0 / 3, c2);
    return;
  }
  if (c1 != nullptr && c2 != nullptr) {
    double d[4], a[4];
    // The previous joint is reflected through this one and the result averaged with the next
    // joint. C1 lies a third of the way there, and C2 mirrors it, so the tangent runs through the
    // joint. On one great arc with joints at 0, 30 and 90 degrees, d is 60, a is 75, C1 is 45 and
    // C2 is 15.
    QuatDouble(J(joint - 1), J(joint), d);
    QuatBisect(d, J(joint + 1), a);
    QuatSlerp(J(joint), a, 1.0 / 3, c1);
    QuatDouble(c1, J(joint), c2);
  } else if (c1 != nullptr) {
    // An end joint takes its control halfway to the neighbour's facing control, here C2 of joint
    // 1. That control must already hold its final value, so the neighbour is best done first.
    QuatBisect(J(0) + 8, J(0), c1);
  } else {
    QuatBisect(J(joint - 1) + 4, J(joint), c2);
  }
}
