// The arc's geometry: bounds, transforms, cuts and joins, conversion to curve data,
// flattening and offsets; and its queries: nearest points, crossings with lines,
// tangents from a point and perpendicular feet.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "curves/CArc.h"
#include "curves/CurveData.h"
#include "curves/CurveEdit.h"
#include "curves/CurveFlatten.h"
#include "curves/ObjectConversions.h"
#include "model/GeometryHelpers.h"
#include "model/document/ModelServices.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Vect.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kTwoOverPi = 0.6366197723675814;
constexpr double kInvTwoPi = 0.15915494309189535;
// ClosestPoint returns this in place of a distance when it has no point to offer.
constexpr double kNoAnswer = 1e30;

double Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double Len(const double* a) { return std::sqrt(Dot(a, a)); }
void Sub(const double* a, const double* b, double* out) {
  for (int k = 0; k < 3; ++k) out[k] = a[k] - b[k];
}
// Takes the vertical part first, as atan2 does, and answers in -pi..pi. A zero vector gets angle
// 0.
double Angle2(double v, double u) {
  if (u == 0.0 && v == 0.0) return 0.0;
  return std::atan2(v, u);
}
// Adds a single turn at most, so -90 degrees becomes 270, but an angle below a full negative turn
// would stay negative.
double Positive(double a) { return FpSign(a) < 0 ? a + kArcTwoPi : a; }
void Rescale3(double* v, double length) { VectNormalize(3, v, length, v); }

}  // namespace

// ---- Angle tests ----------------------------------------------------------------------------

bool CArc::InArcRange(double alpha) const {
  // The end is wrapped into one turn, so an arc across angle 0 has its end below its start. Start
  // 270 and sweep 180 degrees give s = 270 and e = 90: 300 passes because e <= s, 45 passes
  // because it is below e, and 180 fails both ways. A full circle wraps to e = s and accepts every
  // angle.
  double e = geom.start + geom.sweep;
  if (e >= kArcTwoPi) e -= kArcTwoPi;
  double s = geom.start;
  alpha = Positive(alpha);
  s = Positive(s);
  e = Positive(e);
  if (alpha > s) return FpCmp(e, alpha) >= 0 || FpCmp(e, s) <= 0;
  return FpCmp(s, e) >= 0 && FpCmp(e, alpha) >= 0;
}

double CArc::ParamOfAngle(double alpha) const {
  // An angle not above the start is taken one turn further on: with start 270 and sweep 180
  // degrees, 45 gives (45 - 270 + 360) / 180 = 0.75. Angles past the end give results above 1,
  // which TangentFromPoint relies on to reject them.
  if (geom.sweep == 0.0) return 0.0;
  return geom.start < alpha ? (alpha - geom.start) / geom.sweep : (alpha - geom.start + kArcTwoPi) / geom.sweep;
}

double CArc::HintDistance(double p, double hint) const {
  // On a full circle parameters 0 and 1 are the same point, so the distance may go round the seam:
  // 0.95 and 0.05 are 0.1 apart, not 0.9.
  const double d = std::fabs(p - hint);
  return FpCmp(geom.sweep, kArcTwoPi) == 0 ? std::min(d, 1.0 - d) : d;
}

double CArc::ParamOfDirection(const double* d, double* angle) const {
  // The angle handed back is that of the direction itself, even when the direction misses the arc
  // and the parameter is forced to exactly 0 or 1. Callers test for those two values and then use
  // the arc's end point instead of the angle.
  double alpha = Angle2(d[1], d[0]);
  if (alpha < 0.0) alpha += kArcTwoPi;
  if (angle != nullptr) *angle = alpha;
  if (InArcRange(alpha)) return ParamOfAngle(alpha);
  double e = geom.start + geom.sweep;
  if (e >= kArcTwoPi) e -= kArcTwoPi;
  return std::fabs(geom.start - alpha) < std::fabs(e - alpha) ? 0.0 : 1.0;
}

bool CArc::UnitCircleCoords(const double* local, double* out) const {
  // The inverse of the arc's frame turns circle and ellipse alike into the unit circle round the
  // origin, with out[2] measuring the height off the arc's plane. It fails when the frame cannot
  // be inverted, and callers must then give up.
  double frame[16], inverse[16];
  GetArcFrame(frame);
  if (MatInvert(4, frame, inverse) != 0) return false;
  VectXform(3, local, inverse, out);
  return true;
}

void CArc::UnitPointToWorld(double u, double v, double* out) {
  double p[3];
  // The way back from UnitCircleCoords for points in the arc's plane: centre plus u and v times
  // the axis vectors, whose lengths carry the radii.
  for (int k = 0; k < 3; ++k) p[k] = geom.centre[k] + geom.x[k] * u + geom.y[k] * v;
  LocalToWorld(p, out);
}

// ---- Queries --------------------------------------------------------------------------------

int32_t CArc::NearestToRay(const int16_t* screen, double* point, double* t) {
  // The ray is reduced to one point q in unit-circle coordinates, and only the direction of q from
  // the centre then decides the parameter. How q is found depends on whether the ray crosses the
  // arc's plane.
  double s0[3], f0[3];
  if (ScreenToLocalRay(screen, s0, f0) == 0) return 0;
  double frame[16];
  GetArcFrame(frame);
  const double* n = frame + 8;
  const double plane[4] = {n[0], n[1], n[2], -Dot(n, geom.centre)};
  double dir[3], hit[3], q[3];
  Sub(f0, s0, dir);
  if (LineIntersectPlane(s0, dir, plane, hit) != 0) {
    if (!UnitCircleCoords(hit, q)) return 0;
  } else {
    // The ray does not cross the plane at one point, so it is cut with the unit circle instead.
    // The coefficients come from |s + k * d|^2 = 1 in the two plane coordinates, constant term
    // first.
    double s[3], f[3], d[3];
    if (!UnitCircleCoords(s0, s) || !UnitCircleCoords(f0, f)) return 0;
    Sub(f, s, d);
    const double c0 = s[0] * s[0] + s[1] * s[1] - 1.0, c1 = 2.0 * (s[0] * d[0] + s[1] * d[1]),
                 c2 = d[0] * d[0] + d[1] * d[1];
    double roots[3];
    const int32_t count = SolveQuadratic(c0, c1, c2, roots);
    if (count > 0) {
      // Of two crossings, the one further along from s0 towards f0 is taken.
      const double k = count == 2 ? std::max(roots[0], roots[1]) : roots[0];
      for (int i = 0; i < 3; ++i) q[i] = s[i] + k * d[i];
    } else {
      // The ray passes the circle by, so its point closest to the centre supplies the direction.
      const double origin[3] = {0, 0, 0};
      double tt;
      ProjectPointOnLine(s, f, origin, q, &tt);
    }
  }
  double angle;
  *t = ParamOfDirection(q, &angle);
  // At 0 or 1 the angle may still point outside the arc, so the point has to come from the
  // parameter.
  if (*t == 0.0 || *t == 1.0) {
    ArcPointWorld(*t, point);
  } else {
    UnitPointToWorld(std::cos(angle), std::sin(angle), point);
  }
  return 1;
}

double CArc::ClosestPoint(const double* p, double* nearest, double* t) {
  double q[3];
  WorldToLocal(p, q);
  // For a circle the nearest point lies in the direction of p from the centre, or at an arc end,
  // so no search is needed.
  if (FpRCmp(geom.radiusA, geom.radiusB) == 0) {
    double uv[3], angle;
    if (!UnitCircleCoords(q, uv)) return kNoAnswer;
    const double param = ParamOfDirection(uv, &angle);
    if (param == 0.0 || param == 1.0) {
      ArcPointWorld(param, nearest);
    } else {
      UnitPointToWorld(std::cos(angle), std::sin(angle), nearest);
    }
    *t = param;
    return VectDist(3, nearest, p);
  }
  // Axis coordinates of the point.
  double ux[3], uy[3], n[3], d[3];
  VectNormalize(3, geom.x, 1.0, ux);
  VectNormalize(3, geom.y, 1.0, uy);
  VectCross(ux, uy, n);
  Sub(q, geom.centre, d);
  const double x = Dot(d, ux), y = Dot(d, uy);
  const double a = geom.radiusA, b = geom.radiusB;
  // Up to sign, f is the derivative of half the squared distance from (x, y) to (a cos th, b sin
  // th). At a root the line to the point meets the ellipse at right angles. df is its derivative,
  // for the Newton steps.
  const auto f = [&](double th) { return (a * a - b * b) / 2.0 * std::sin(2 * th) - x * a * std::sin(th) + y * b * std::cos(th); };
  const auto df = [&](double th) { return (a * a - b * b) * std::cos(2 * th) - x * a * std::cos(th) - y * b * std::sin(th); };
  // Only the sign of f is compared, so values that FpRSign counts as zero end the search at once.
  const auto g = [&](double th) { return static_cast<int32_t>(FpRSign(f(th))); };
  double th0 = Angle2(y, x);
  if (th0 < 0.0) th0 += kArcTwoPi;
  double answer = 0.0;
  bool found = false;
  const int32_t g0 = g(th0);
  double lo = 0.0, hi = 0.0;
  if (g0 == 0) {
    answer = th0;
    found = true;
  } else {
    // The root is looked for in the quadrant of the point's own angle. For th0 = 2.0, k is 1, so
    // the upper bound th1 is pi and the lower bound th2 is pi/2. Whichever bound differs in sign
    // from th0 closes the bracket.
    const double k = std::trunc(th0 * kTwoOverPi);
    const double th1 = (k + 1.0) * kHalfPi;
    const int32_t g1 = g(th1);
    if (g1 == 0) {
      answer = th1;
      found = true;
    } else if (g1 != g0) {
      lo = th0;
      hi = th1;
    } else {
      const double th2 = k * kHalfPi;
      const int32_t g2 = g(th2);
      if (g2 == 0) {
        answer = th2;
        found = true;
      } else if (g2 == g0) {
        PostError(kErrTools, kArcErrNoRoot);
        return kNoAnswer;
      } else {
        lo = th2;
        hi = th0;
      }
    }
  }
  // Each round halves the bracket once and then tries up to 12 Newton steps from its new middle.
  // Bisection guarantees progress and Newton supplies the speed.
  for (int32_t iteration = 0; !found && iteration < 50; ++iteration) {
    const double mid = (lo + hi) / 2.0;
    const int32_t gm = g(mid);
    if (gm == 0) {
      answer = mid;
      found = true;
      break;
    }
    // The half whose ends differ in sign is kept, so lo and hi go on enclosing a root.
    if (gm == g(lo)) {
      lo = mid;
    } else {
      hi = mid;
    }
    double th = (lo + hi) / 2.0;
    for (int32_t step = 0; step < 12; ++step) {
      const double fv = f(th);
      if (FpRSign(fv) == 0) {
        answer = th;
        found = true;
        break;
      }
      const double slope = df(th);
      if (slope == 0.0) break;
      const double next = th - fv / slope;
      if (FpCmp(next, th) == 0) {
        answer = next;
        found = true;
        break;
      }
      // A step that leaves the bracket could run to another root, so the next round bisects again.
      if (FpCmp(next, lo) < 0 || FpCmp(next, hi) > 0) break;
      th = next;
    }
  }
  if (!found) return kNoAnswer;
  if (answer >= kArcTwoPi) answer -= kArcTwoPi;
  // A foot outside the arc gives kNoAnswer with nearest and t untouched, whereas the circle branch
  // answers with an end point.
  if (!InArcRange(answer)) return kNoAnswer;
  *t = ParamOfAngle(answer);
  ArcPointWorld(*t, nearest);
  return VectDist(3, nearest, p);
}

int32_t CArc::IntersectLine(double* hint, const double* direction, const double* linePoint, double* point) {
  // Two points of the line are carried into unit-circle coordinates and the crossings solved
  // there. The line is endless, as the roots are not limited, and only its two plane coordinates
  // count. hint is read to choose between crossings and overwritten with the parameter found, but
  // only on success.
  double lp[3], lq[3], far[3], s[3], e[3], d[3];
  for (int k = 0; k < 3; ++k) far[k] = linePoint[k] + direction[k];
  WorldToLocal(linePoint, lp);
  WorldToLocal(far, lq);
  if (!UnitCircleCoords(lp, s) || !UnitCircleCoords(lq, e)) return 0;
  Sub(e, s, d);
  double roots[3];
  const int32_t count = SolveQuadratic(s[0] * s[0] + s[1] * s[1] - 1.0, 2.0 * (s[0] * d[0] + s[1] * d[1]),
                                       d[0] * d[0] + d[1] * d[1], roots);
  if (count <= 0) return 0;
  int32_t best = -1;
  double bestParam = 0.0, bestUV[2] = {0, 0};
  for (int32_t i = 0; i < count && i < 2; ++i) {
    const double cu = s[0] + roots[i] * d[0], cv = s[1] + roots[i] * d[1];
    double alpha = Angle2(cv, cu);
    if (alpha < 0.0) alpha += kArcTwoPi;
    // Crossings with the rest of the full ellipse are dropped before the hint is consulted.
    if (!InArcRange(alpha)) continue;
    const double param = ParamOfAngle(alpha);
    if (best < 0 || HintDistance(param, *hint) < HintDistance(bestParam, *hint)) {
      best = i;
      bestParam = param;
      bestUV[0] = cu;
      bestUV[1] = cv;
    }
  }
  if (best < 0) return 0;
  UnitPointToWorld(bestUV[0], bestUV[1], point);
  *hint = bestParam;
  return 1;
}

int32_t CArc::TangentFromPoint(double* hint, const double* point, double* out) {
  double local[3], q[3];
  WorldToLocal(point, local);
  // The construction needs the point in the arc's plane and, by the next test, strictly outside
  // the curve. Tangency survives the mapping to the unit circle, so one solution serves circles
  // and ellipses.
  if (!UnitCircleCoords(local, q) || FpSign(q[2]) != 0) return 0;
  const double m = std::hypot(q[0], q[1]);
  if (FpCmp(m, 1.0) <= 0) return 0;
  // The touching points lie at the angle acos(1/m) on either side of the point's direction, whose
  // cosine and sine are c and s. For q = (2, 0), c is 0.5 and s is 0.866, giving (0.5, 0.866) and
  // (0.5, -0.866).
  const double c = 1.0 / m, s = std::sqrt(m * m - 1.0) / m, x = q[0] / m, y = q[1] / m;
  const double tangents[2][2] = {{x * c - y * s, x * s + y * c}, {x * c + y * s, y * c - x * s}};
  int32_t best = -1;
  double bestParam = 0.0;
  for (int32_t i = 0; i < 2; ++i) {
    const double alpha = Positive(Angle2(tangents[i][1], tangents[i][0]));
    const double param = ParamOfAngle(alpha);
    if (FpSign(param) < 0 || FpCmp(param, 1.0) > 0) continue;
    if (best < 0 || HintDistance(param, *hint) < HintDistance(bestParam, *hint)) {
      best = i;
      bestParam = param;
    }
  }
  if (best < 0) return 0;
  UnitPointToWorld(tangents[best][0], tangents[best][1], out);
  *hint = bestParam;
  return 1;
}

bool EllipseFootAngle(double a, double b, const double* uv, int32_t second, double* out) {
  // uv is in unit-circle coordinates, so the real point is (a * uv[0], b * uv[1]). With h and l
  // scaled to match, F is the same function as f in ClosestPoint, and its roots are the feet of
  // perpendiculars.
  const double g = a * a - b * b, h = b * b * uv[1], l = a * a * uv[0];
  const auto F = [&](double th) { return std::cos(th) * (g * std::sin(th) + h) - l * std::sin(th); };
  const auto dF = [&](double th) {
    const double c = std::cos(th), s = std::sin(th);
    return g * (c * c - s * s) - (h * s + l * c);
  };
  double m = Angle2(b * uv[1], a * uv[0]);
  // The other foot is sought from the opposite side of the ellipse, half a turn on.
  if (second != 0) {
    m += kPi;
    if (FpCmp(m, kArcTwoPi) > 0) m -= kArcTwoPi;
  }
  const int32_t r = FpRSign(F(m));
  if (r == 0) {
    *out = m;
    return true;
  }
  // Truncation gives the quadrant bound nearer to angle 0, and if F has the same sign there, the
  // bound on the far side is tried. For m = 2.0 these are pi/2 and then pi; for m = -2.0 they are
  // -pi/2 and then -pi.
  double t = std::trunc(m * kTwoOverPi) * kHalfPi;
  int32_t rt = FpRSign(F(t));
  if (rt == 0) {
    *out = t;
    return true;
  }
  if (rt == r) {
    t += m >= 0.0 ? kHalfPi : -kHalfPi;
    rt = FpRSign(F(t));
    if (rt == 0) {
      *out = t;
      return true;
    }
    if (rt == r) {
      PostError(kErrTools, kArcErrNoRoot);
      return false;
    }
  }
  double lo = std::min(m, t), hi = std::max(m, t);
  int32_t rlo = FpRSign(F(lo));
  // Bisection and guarded Newton steps as in ClosestPoint, but with 8 rounds of up to 34 steps. If
  // they do not settle, the answer is false and no error is posted.
  for (int32_t iteration = 0; iteration < 8; ++iteration) {
    const double mid = (lo + hi) / 2.0;
    const int32_t rm = FpRSign(F(mid));
    // A bracket that has shrunk to nothing also counts as a root.
    if (rm == 0 || FpSign(hi - lo) == 0) {
      *out = mid;
      return true;
    }
    if (rm == rlo) {
      lo = mid;
      rlo = rm;
    } else {
      hi = mid;
    }
    double th = (lo + hi) / 2.0;
    for (int32_t step = 0; step < 34; ++step) {
      const double fv = F(th);
      if (FpRSign(fv) == 0) {
        *out = th;
        return true;
      }
      const double slope = dF(th);
      if (slope == 0.0) break;
      const double next = th - fv / slope;
      if (FpCmp(next, lo) < 0 || FpCmp(next, hi) > 0) break;
      if (FpSign(th - next) == 0) {
        *out = next;
        return true;
      }
      th = next;
    }
  }
  return false;
}

int32_t CArc::PerpendicularFoot(double* hint, const double* point, double* foot) {
  double local[3], q[3];
  WorldToLocal(point, local);
  if (!UnitCircleCoords(local, q) || FpSign(q[2]) != 0) return 0;
  double param = 0.0;
  if (FpRCmp(geom.radiusA, geom.radiusB) == 0) {
    // Every perpendicular to a circle passes through its centre, so the two feet are at the
    // point's angle and half a turn away. If both are on the arc, the hint decides.
    const double alpha = Positive(Angle2(q[1], q[0]));
    const double opposite = Positive(alpha - kPi);
    const bool first = InArcRange(alpha), other = InArcRange(opposite);
    if (!first && !other) return 0;
    if (first && other) {
      const double p1 = ParamOfAngle(alpha), p2 = ParamOfAngle(opposite);
      param = HintDistance(p1, *hint) < HintDistance(p2, *hint) ? p1 : p2;
    } else {
      param = ParamOfAngle(first ? alpha : opposite);
    }
  } else {
    double th;
    const double uv[2] = {q[0], q[1]};
    bool found = false;
    // On an ellipse the near foot is tried first and the opposite one only if the near one fails
    // or misses the arc. The hint plays no part in this choice.
    for (int32_t second = 0; second < 2 && !found; ++second) {
      if (EllipseFootAngle(geom.radiusA, geom.radiusB, uv, second, &th)) {
        th = Positive(th);
        if (th >= kArcTwoPi) th -= kArcTwoPi;
        if (InArcRange(th)) {
          param = ParamOfAngle(th);
          found = true;
        }
      }
    }
    if (!found) return 0;
  }
  ArcPointWorld(param, foot);
  *hint = param;
  return 1;
}

// ---- Geometry -------------------------------------------------------------------------------

void CArc::SubArcBounds(double a, double b, double* box) {
  // geom is altered below so that ArcPointLocal and InArcRange see only the part being measured.
  // It is put back at the very end, so an early return in between would leave the arc changed.
  const ArcGeometry kept = geom;
  if (a != 0.0) {
    SetStartAngle(std::fmod(geom.start + a * geom.sweep, kArcTwoPi));
    const double e = std::fmod(kept.sweep * b + geom.start, kArcTwoPi);
    geom.sweep = e - geom.start;
    if (!(e > geom.start)) geom.sweep += kArcTwoPi;
  }
  // A full turn ends where it starts and reaches every extreme, so the end point and the range
  // test can be skipped.
  const bool closed = FpCmp(geom.sweep, kArcTwoPi) == 0;
  double lo[3], hi[3];
  ArcPointLocal(0.0, lo);
  std::copy(lo, lo + 3, hi);
  if (!closed) {
    double p[3];
    ArcPointLocal(1.0, p);
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], p[k]);
      hi[k] = std::max(hi[k], p[k]);
    }
  }
  for (int i = 0; i < 3; ++i) {
    // An axis the arc does not reach along (a flat arc's height) has the centre's
    // value at every angle: the start already holds it.
    if (geom.x[i] == 0.0 && geom.y[i] == 0.0) continue;
    // Coordinate i along the arc is centre + x cos + y sin, which is extreme at atan2(y, x) and
    // half a turn later. Axis components 3 and 4 give 0.927 radians and a reach of 5 either side
    // of the centre.
    const double theta = Angle2(geom.y[i], geom.x[i]);
    double second = theta + kPi;
    if (second > kArcTwoPi) second -= kArcTwoPi;
    for (double angle : {theta, second}) {
      const double positive = Positive(angle);
      if (!closed && !InArcRange(positive)) continue;
      double diff = positive - geom.start;
      if (!(geom.start < positive)) diff += kArcTwoPi;
      double p[3];
      ArcPointLocal(geom.sweep != 0.0 ? diff / geom.sweep : 0.0, p);
      // lo never exceeds hi, so one point cannot pass both bounds and the else is enough.
      if (p[i] < lo[i]) {
        lo[i] = p[i];
      } else if (p[i] > hi[i]) {
        hi[i] = p[i];
      }
    }
  }
  if (open != 0) {
    const auto grow = [&](const double* p) {
      for (int k = 0; k < 3; ++k) {
        lo[k] = std::min(lo[k], p[k]);
        hi[k] = std::max(hi[k], p[k]);
      }
    };
    // The centre of a full turn already lies between its extremes, so only a partial arc has to
    // grow by it.
    if (!closed) grow(geom.centre);
    if (IsEllipseKind()) {
      double c[3];
      CornerPoint(c);
      grow(c);
    }
  }
  std::copy(lo, lo + 3, box);
  std::copy(hi, hi + 3, box + 3);
  geom = kept;
}

void CArc::AddToBounds(int32_t useMatrix, double* box) {
  // SubArcBounds fills the box from scratch in local coordinates, and the base class then works on
  // that result.
  SubArcBounds(0.0, 1.0, box);
  CGObj::AddToBounds(useMatrix, box);
}

void CArc::TransformGeometry(const double* m) {
  // The axes are vectors, so their tips are transformed as points and the new centre is
  // subtracted, which cancels any translation in m. The old centre is needed for both tips and is
  // therefore replaced last. Start and sweep stay, being measured from the axes.
  double c[3], px[3], py[3];
  TransformPoint3(geom.centre, m, c);
  for (int k = 0; k < 3; ++k) {
    px[k] = geom.centre[k] + geom.x[k];
    py[k] = geom.centre[k] + geom.y[k];
  }
  TransformPoint3(px, m, px);
  TransformPoint3(py, m, py);
  for (int k = 0; k < 3; ++k) {
    geom.x[k] = px[k] - c[k];
    geom.y[k] = py[k] - c[k];
    geom.centre[k] = c[k];
  }
  // The radii are measured again because m may scale the two axes differently.
  geom.radiusA = Len(geom.x);
  geom.radiusB = Len(geom.y);
}

void CArc::ShiftOrigin(const double* v) {
  CCurve::ShiftOrigin(v);
  double m[16];
  MatIdent(4, m);
  // Moving the origin by v lowers each coordinate by v: with a shift of 2, a centre at 5 becomes
  // 3.
  for (int k = 0; k < 3; ++k) m[12 + k] = -v[k];
  TransformGeometry(m);
}

void CArc::Reverse() {
  // Negating x maps angle a to pi - a on the same curve, so the old end becomes the new start
  // while the sweep keeps its sign. Start 30 and sweep 60 degrees end at 90; the new start is 180
  // - 90 = 90, and its end at 150 is the old 30.
  for (double& c : geom.x) c = -c;
  geom.start += geom.sweep;
  if (FpCmp(geom.start, kArcTwoPi) > 0) geom.start -= kArcTwoPi;
  geom.start = kPi - geom.start;
  if (FpSign(geom.start) < 0) geom.start += kArcTwoPi;
  RefreshStart();
  objFlags |= kObjChangedAndDirty;
  CCurve::Reverse();
}

CCurve* CArc::SplitAt(double t) {
  // Cuts at either end are refused, as one piece would be empty. This arc keeps the part before t
  // and the returned copy has the rest: a 90 degree sweep cut at 1/3 leaves 30 here and 60 in the
  // copy.
  if (FpSign(t) <= 0 || FpCmp(t, 1.0) >= 0) return nullptr;
  auto* copy = static_cast<CArc*>(Clone());
  if (copy == nullptr) return nullptr;
  MatCopy(4, localMatrix, copy->localMatrix);
  // The copy's sweep and start are worked out from the full sweep, so this must come before
  // geom.sweep is shortened.
  copy->geom.sweep = (1.0 - t) * geom.sweep;
  double s = geom.start + t * geom.sweep;
  if (s > kArcTwoPi) s -= kArcTwoPi;
  copy->SetStartAngle(s);
  copy->objFlags |= kObjChangedAndDirty;
  // Neither piece is a full circle any more, and SetStartParam accepts an arc only while this bit
  // is set.
  copy->curveFlags &= ~kArcCircleBit;
  objFlags |= kObjChangedAndDirty;
  curveFlags &= ~kArcCircleBit;
  geom.sweep = t * geom.sweep;
  RefreshStart();
  return copy;
}

CCurve* CArc::TrimBetween(double u, double v, double w) {
  // w marks the part to lose: if it lies strictly between u and v, that span is cut out, otherwise
  // the span is all that remains. Null is the usual answer, for refusals and for trims done in
  // place alike. Only a cut that leaves two pieces returns a curve.
  if (FpCmp(u, v) == 0) return nullptr;
  if (u > v) std::swap(u, v);
  if (FpSign(u) < 0 || FpCmp(v, 1.0) > 0) return nullptr;
  objFlags |= kObjChangedAndDirty;
  const double a = std::fmod(geom.start + u * geom.sweep, kArcTwoPi);
  const double b = std::fmod(geom.start + v * geom.sweep, kArcTwoPi);
  const bool openArc = FpCmp(geom.sweep, kArcTwoPi) < 0;
  if (FpCmp(u, w) < 0 && FpCmp(w, v) < 0) {
    if (!openArc) {
      // Cutting a full circle leaves one arc that runs from v round to u. With start 0, u = 0.25
      // and v = 0.5, it starts at 180 degrees and sweeps 270.
      SetStartAngle(b);
      geom.sweep = (1.0 - (v - u)) * kArcTwoPi;
      curveFlags &= ~kArcCircleBit;
      return nullptr;
    }
    const bool atStart = FpSign(u) == 0, atEnd = FpCmp(v, 1.0) == 0;
    if (!atStart && !atEnd) {
      // The new piece takes the part before u and this arc the part after v. The piece is made
      // first, while geom still holds the old start and sweep.
      auto* piece = CObject::New<CArc>();
      if (piece == nullptr) return nullptr;
      piece->InitCurve(parent);
      piece->geom = geom;
      piece->geom.sweep = u * geom.sweep;
      double m[16];
      MatCopy(4, localMatrix, piece->localMatrix);
      GetViewSpaceMatrix(m);
      piece->SetViewSpaceMatrix(m);
      GetViewSpaceInverse(m);
      piece->SetViewSpaceInverse(m);
      SetStartAngle(b);
      geom.sweep = (1.0 - v) * geom.sweep;
      return piece;
    }
    // The span touches one end, so a single piece remains and is kept in place. A span that covers
    // the whole arc changes neither start nor sweep.
    if (!atStart) {
      geom.sweep = u * geom.sweep;
    } else if (!atEnd) {
      SetStartAngle(b);
      geom.sweep = (1.0 - v) * geom.sweep;
    }
    return nullptr;
  }
  SetStartAngle(a);
  geom.sweep = (v - u) * geom.sweep;
  curveFlags &= ~kArcCircleBit;
  return nullptr;
}

double CArc::Append(CCurve* other) {
  // Only the sweeps are added, so the caller has to make sure that the other arc continues this
  // one on the same centre and axes. The result is the parameter of the old end on the joined arc,
  // as 90 joined by 180 degrees gives 90 / 270 = 0.333, or 0 when nothing was joined.
  auto* arc = dynamic_cast<CArc*>(other);
  if (arc == nullptr || !ObjectDerivesFrom(other, kTagArc)) return 0.0;
  const double old = geom.sweep;
  double sweep = geom.sweep + arc->geom.sweep;
  if (sweep > kArcTwoPi) sweep = kArcTwoPi;
  if (sweep < -kArcTwoPi) sweep = -kArcTwoPi;
  if (sweep == 0.0) return 0.0;
  geom.sweep = sweep;
  objFlags |= kObjChangedAndDirty;
  return old / sweep;
}

// The absolute value lets a clockwise full turn count as closed too.
int32_t CArc::IsClosed() { return FpCmp(std::fabs(geom.sweep), kArcTwoPi) == 0 ? 1 : 0; }

int32_t CArc::LiesInPlane(const double* plane) {
  // With no plane given there is nothing to violate. Otherwise the centre must satisfy the plane's
  // equation and both axes must be perpendicular to its normal, which together put every point of
  // the arc in the plane.
  if (plane == nullptr) return 1;
  double c[3], n[3];
  LocalToWorld(geom.centre, c);
  if (FpRSign(Dot(plane, c) + plane[3]) != 0) return 0;
  WorldVectorToLocal(plane, n);
  return FpRSign(Dot(geom.x, n)) == 0 && FpRSign(Dot(geom.y, n)) == 0 ? 1 : 0;
}

void CArc::GetNormal(double* out) {
  double n[3], a[3], o[3];
  const double zero[3] = {0, 0, 0};
  VectCross(geom.x, geom.y, n);
  VectNormalize(3, n, 1.0, n);
  LocalToWorld(n, a);
  // LocalToWorld moves points, so the image of the origin is subtracted to leave only the
  // direction. Any scaling in the matrix shows in the length of the result.
  LocalToWorld(zero, o);
  Sub(a, o, out);
}

MemHandle CArc::ToBezierData() {
  double frame[16], world[16], m[16];
  GetArcFrame(frame);
  GetLocalToWorldMatrix(world);
  // The arc data is built on the unit circle, so one product carries it through the arc's frame
  // and on to world space.
  MatMul4(frame, world, m);
  MemHandle h = MemNewHandle(640);
  if (h == 0) return 0;
  {
    // This scope ends the lock before ElevateCurveDegree, which takes the handle's address and can
    // leave it 0.
    CurveDataLock lock(h);
    // The unit-circle arcs run counter-clockwise from the lower angle: a clockwise
    // sweep is traced from its end and turned round afterwards, so the data keeps
    // the arc's own direction.
    ArcToBezierData(geom.start, geom.sweep, *lock);
    TransformCurveData(*lock, m);
    if (geom.sweep < 0.0) ReverseCurveData(*lock);
  }
  ElevateCurveDegree(&h, 1);
  if (h == 0) return 0;
  CurveDataLock lock(h);
  const int32_t n = lock->Count();
  if (n > 0) {
    // The end points are set again from the arc itself, so rounding in the conversion cannot open
    // a gap at its ends.
    ArcPointWorld(0.0, lock->Point(0));
    ArcPointWorld(1.0, lock->Point(n - 1));
  }
  return h;
}

CCurve* CArc::CopyToWorld() {
  auto* arc = CObject::New<CArc>();
  if (arc == nullptr) return nullptr;
  arc->geom = geom;
  arc->curveFlags = curveFlags & (kArcCircleBit | kArcEllipseBit);
  double m[16];
  GetLocalToWorldMatrix(m);
  // The whole local-to-world matrix is worked into the geometry, so the copy needs none of this
  // arc's matrices to stand in the same place.
  arc->TransformGeometry(m);
  return arc;
}

void CArc::Flatten(double tolerance, FlattenCallback callback, void* user) {
  if (callback == nullptr) return;
  const double r = std::max(geom.radiusA, geom.radiusB);
  // h is the angle at which r * (1 - cos h) equals the tolerance. Chords that each span h stray by
  // about a quarter of that: r = 100 and tolerance 1 give h = 0.1415, so 44 chords for a full
  // circle, each about 0.25 off. A zero radius gives h = 0 and the minimum of 4.
  const double c = r > 0.0 ? std::clamp((r - tolerance) / r, 0.0, 1.0) : 1.0;
  const double h = std::acos(c);
  // The count follows the size of the sweep, whichever way it turns.
  int32_t n = 4;
  if (FpSign(h) > 0) n = static_cast<int32_t>(std::min(std::trunc(std::fabs(geom.sweep) / h), 64.0));
  // The cap of 64 wins over the tolerance on large arcs.
  n = std::clamp(n, 4, 64);
  const double delta = geom.sweep / n, cd = std::cos(delta), sd = std::sin(delta);
  double cs = geom.startCos, sn = geom.startSin;
  for (int32_t k = 0; k <= n; ++k) {
    const double t = static_cast<double>(k) / n;
    double local[3], world[3];
    for (int i = 0; i < 3; ++i) local[i] = geom.centre[i] + geom.x[i] * cs + geom.y[i] * sn;
    LocalToWorld(local, world);
    callback(world, &t, user);
    // Each point is the last one turned by delta through the angle-sum formulas, which spares a
    // sine and cosine per step. The new cosine waits in nc because the sine still needs the old
    // one.
    const double nc = cs * cd - sn * sd;
    sn = sn * cd + cs * sd;
    cs = nc;
  }
}

CCurve* CArc::OffsetThroughPoint(const double* point) {
  auto* copy = static_cast<CArc*>(Clone());
  if (copy == nullptr) return nullptr;
  double e[3], t = 0.0;
  // ClosestPoint leaves e untouched when it finds no foot, so the arc's start stands in for it.
  ArcPointWorld(0.0, e);
  ClosestPoint(point, e, &t);
  double lp[3], le[3], n[3];
  WorldToLocal(point, lp);
  WorldToLocal(e, le);
  VectCross(geom.x, geom.y, n);
  VectNormalize(3, n, 1.0, n);
  double pc[3], ec[3];
  Sub(lp, geom.centre, pc);
  Sub(le, geom.centre, ec);
  // The height over the arc's plane is split off here, so the change of radius is measured within
  // the plane. The height itself later moves the copy's centre.
  const double height = Dot(pc, n);
  double pp[3], ep[3];
  for (int k = 0; k < 3; ++k) {
    pp[k] = pc[k] - height * n[k];
    ep[k] = ec[k] - Dot(ec, n) * n[k];
  }
  if (FpRCmp(geom.radiusA, geom.radiusB) != 0) {
    double diff[3];
    Sub(pp, ep, diff);
    double d = Len(diff);
    // A point on the centre's side of the curve shrinks the copy: radii 5 and 3 with d = -1 become
    // 4 and 2. Both radii change by the same amount, so the ellipse's proportions do not stay the
    // same.
    if (Dot(diff, ep) < 0.0) d = -d;
    copy->geom.radiusA += d;
    copy->geom.radiusB += d;
    Rescale3(copy->geom.x, copy->geom.radiusA);
    Rescale3(copy->geom.y, copy->geom.radiusB);
  } else {
    const double re = Len(ep), rp = Len(pp);
    // With the point straight above the centre or a zero radius there is no usable ratio, so the
    // copy is given up.
    if (FpRSign(re) == 0 || FpRSign(rp) == 0) {
      copy->Delete();
      return nullptr;
    }
    // For a circle the ratio of distances from the centre is enough: radius 5 and a point at 7
    // scale radii and axes by 1.4.
    const double s = rp / re;
    copy->geom.radiusA *= s;
    copy->geom.radiusB *= s;
    for (int k = 0; k < 3; ++k) {
      copy->geom.x[k] *= s;
      copy->geom.y[k] *= s;
    }
  }
  for (int k = 0; k < 3; ++k) copy->geom.centre[k] += height * n[k];
  // Below a parent other than the root, the copy takes the complete local-to-world matrix as its
  // own.
  if (parent != ModelObjectRoot()) {
    double m[16];
    GetLocalToWorldMatrix(m);
    MatCopy(4, m, copy->localMatrix);
  }
  copy->objFlags |= kObjChangedAndDirty;
  return copy;
}

int32_t CArc::SetStartParam(double t) {
  // Only a full circle can move its start without changing shape. Parameters 0 and 1 name the
  // present start, so they succeed with nothing to do.
  if ((curveFlags & kArcCircleBit) == 0 || IsEllipseKind()) return 0;
  if (FpSign(t) == 0 || FpCmp(t, 1.0) == 0) return 1;
  if (t < 0.0 || t > 1.0) return 0;
  double a = geom.start + kArcTwoPi * t;
  // Whole turns are removed: a start of 270 degrees moved by half a turn gives 450, which becomes
  // 90. Rounding can leave a value that is practically a full turn, which the next line makes 0.
  a -= std::trunc(a * kInvTwoPi) * kArcTwoPi;
  if (FpRCmp(a, kArcTwoPi) == 0) a = 0.0;
  SetStartAngle(a);
  objFlags |= kObjChangedAndDirty;
  return 1;
}
