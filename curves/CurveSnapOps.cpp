/*
 * Gives the snap its access to curves through a table of plain functions, each of which casts the
 * object to CCurve and forwards to the curve's own method. Objects that are not curves get 0 or
 * have their outputs left alone. Two entries fall back on a search here when the curve has no
 * answer of its own: Samples flattens the curve into points with parameters, the nearest chord is
 * picked, and its ends are blended into a curve parameter. The closest-point search then polishes
 * that parameter with Refine, while the on-screen search uses it as it is.
 */
#include "curves/CurveSnapOps.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "curves/CCurve.h"
#include "model/GeometryHelpers.h"
#include "model/objects/GeometryUtils.h"
#include "model/services/SnapTargets.h"

namespace {

// Flattening tolerance of the searches, world units.
constexpr double kSearchTolerance = 1e-3;
constexpr int32_t kNewtonSteps = 8;

CCurve* AsCurve(CGObj* o) { return dynamic_cast<CCurve*>(o); }

struct Sample {
  double p[3];
  double t;
};

// The callback captures nothing, so the vector reaches it through the user pointer. A point that
// comes without a parameter gets t = 0.
std::vector<Sample> Samples(CCurve* c) {
  std::vector<Sample> out;
  c->Flatten(
      kSearchTolerance,
      [](const double* point, const double* param, void* user) {
        Sample s{};
        std::memcpy(s.p, point, sizeof s.p);
        s.t = param != nullptr ? *param : 0.0;
        static_cast<std::vector<Sample>*>(user)->push_back(s);
      },
      &out);
  return out;
}

double Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Newton steps on (P(t) - q) . P'(t) = 0 from a starting parameter.
double Refine(CCurve* c, const double* q, double t) {
  for (int32_t i = 0; i < kNewtonSteps; ++i) {
    double p[3], d1[3], d2[3];
    c->PointAt(t, p);
    c->DerivativeAt(t, 1, 0, d1);
    c->DerivativeAt(t, 2, 0, d2);
    const double off[3] = {p[0] - q[0], p[1] - q[1], p[2] - q[2]};
    const double f = Dot(off, d1);
    const double df = Dot(d1, d1) + Dot(off, d2);
    // A slope of zero or less means the squared distance is not curving upwards here, so a step
    // could run towards a farthest point; the parameter reached so far is kept. NaN passes the
    // first test and needs the second.
    if (df <= 0.0 || !std::isfinite(df)) break;
    // Clamping keeps t on the curve. At an end where the step points outwards, next equals t and
    // the loop stops.
    const double next = std::fmin(1.0, std::fmax(0.0, t - f / df));
    if (next == t) break;
    t = next;
  }
  return t;
}

// Answers the distance from q and writes the point and its parameter. A curve without samples
// answers q itself at distance 0, and *t is not written.
double SearchClosest(CCurve* c, const double* q, double* out, double* t) {
  const std::vector<Sample> s = Samples(c);
  if (s.empty()) {
    std::memcpy(out, q, 3 * sizeof(double));
    return 0.0;
  }
  double best = std::numeric_limits<double>::infinity(), bestT = s[0].t;
  for (size_t i = 0; i < s.size(); ++i) {
    // The last sample is paired with itself, so a curve flattened to one point is still measured.
    const size_t j = i + 1 < s.size() ? i + 1 : i;
    double foot[3], u = 0.0;
    ProjectPointOnLine(s[i].p, s[j].p, q, foot, &u);
    // Limits the foot to the chord. Since fmax ignores a NaN operand, a NaN from a chord without
    // length becomes u = 0, its first end.
    u = std::fmin(1.0, std::fmax(0.0, u));
    for (int k = 0; k < 3; ++k) foot[k] = s[i].p[k] + u * (s[j].p[k] - s[i].p[k]);
    const double d[3] = {foot[0] - q[0], foot[1] - q[1], foot[2] - q[2]};
    const double dist = std::sqrt(Dot(d, d));
    if (dist < best) {
      best = dist;
      // Blends the parameters as the points were blended: samples at t = 0.2 and 0.3 with u = 0.5
      // give 0.25.
      bestT = s[i].t + u * (s[j].t - s[i].t);
    }
  }
  *t = Refine(c, q, bestT);
  // The answer is measured to the curve itself, as the chord distance only served to choose a
  // start.
  c->PointAt(*t, out);
  const double d[3] = {out[0] - q[0], out[1] - q[1], out[2] - q[2]};
  return std::sqrt(Dot(d, d));
}

// The nearest point to the pixel along the flattened curve, on the screen.
int32_t SearchNearestToRay(CCurve* c, const int16_t* pixel, double* point, double* t) {
  const std::vector<Sample> s = Samples(c);
  // The starting value doubles as the reach of the search: a tolerance of 3 would accept chords up
  // to 7 pixels away, and anything farther leaves found false and the outputs untouched.
  double best = 2.0 * kPickTolerance + 1.0, bestT = 0.0;
  bool found = false;
  // Writing i + 1 < size avoids subtracting from an unsigned zero. The second condition gives a
  // single sample one pass of its own.
  for (size_t i = 0; i + 1 < s.size() || (s.size() == 1 && i == 0); ++i) {
    const size_t j = i + 1 < s.size() ? i + 1 : i;
    int16_t a[2], b[2];
    // A chord is skipped whole when either end has no screen position.
    if (WorldToScreenPoint(s[i].p, a) == 0 || WorldToScreenPoint(s[j].p, b) == 0) continue;
    const double pa[3] = {static_cast<double>(a[0]), static_cast<double>(a[1]), 0.0};
    const double pb[3] = {static_cast<double>(b[0]), static_cast<double>(b[1]), 0.0};
    const double px[3] = {static_cast<double>(pixel[0]), static_cast<double>(pixel[1]), 0.0};
    double foot[3], u = 0.0;
    ProjectPointOnLine(pa, pb, px, foot, &u);
    u = std::fmin(1.0, std::fmax(0.0, u));
    const double dx = pa[0] + u * (pb[0] - pa[0]) - px[0], dy = pa[1] + u * (pb[1] - pa[1]) - px[1];
    const double dist = std::sqrt(dx * dx + dy * dy);
    if (dist <= best) {
      best = dist;
      // The blend is made along the screen chord, so t is approximate; PointAt below still puts
      // the answer on the curve.
      bestT = s[i].t + u * (s[j].t - s[i].t);
      found = true;
    }
  }
  if (!found) return 0;
  *t = bestT;
  c->PointAt(bestT, point);
  return 1;
}

const SnapObjectOps kCurveSnapOps = [] {
  SnapObjectOps ops{};
  ops.isCurve = [](CGObj* o) -> int32_t { return AsCurve(o) != nullptr ? 1 : 0; };
  ops.pointAt = [](CGObj* o, double t, double* out) {
    if (CCurve* c = AsCurve(o)) c->PointAt(t, out);
  };
  ops.derivativeAt = [](CGObj* o, double t, double* out) {
    if (CCurve* c = AsCurve(o)) c->DerivativeAt(t, 1, 0, out);
  };
  ops.frameAt = [](CGObj* o, int32_t flag, double t, int32_t index, double* origin, double* h,
                   double* v) -> int32_t {
    CCurve* c = AsCurve(o);
    return c != nullptr ? c->GetFrameAt(flag, t, index, origin, h, v) : 0;
  };
  ops.snapToVertex = [](CGObj* o, const int16_t* pixel, double* point, double* t, int32_t* index) -> int32_t {
    CCurve* c = AsCurve(o);
    return c != nullptr ? c->SnapToVertex(pixel, point, t, index) : 0;
  };
  ops.nearestToRay = [](CGObj* o, const int16_t* pixel, double* point, double* t) -> int32_t {
    CCurve* c = AsCurve(o);
    if (c == nullptr) return 0;
    // The curve's own search has precedence, and sampling runs only when it answers 0.
    if (c->NearestToRay(pixel, point, t) != 0) return 1;
    return SearchNearestToRay(c, pixel, point, t);
  };
  ops.closestPoint = [](CGObj* o, const double* p, double* out, double* t) -> double {
    CCurve* c = AsCurve(o);
    // This 0.0 means "not a curve" rather than a distance, and out and t stay as they were.
    if (c == nullptr) return 0.0;
    // A class without a search of its own leaves the output untouched.
    out[0] = std::numeric_limits<double>::quiet_NaN();
    const double d = c->ClosestPoint(p, out, t);
    // A first coordinate that is still NaN shows that nothing was written, so d is meaningless and
    // the sampled search takes over.
    if (!std::isnan(out[0])) return d;
    return SearchClosest(c, p, out, t);
  };
  ops.intersectLine = [](CGObj* o, double* t, const double* axis, const double* p, double* q) -> int32_t {
    CCurve* c = AsCurve(o);
    return c != nullptr ? c->IntersectLine(t, axis, p, q) : 0;
  };
  ops.tangentFromPoint = [](CGObj* o, double* t, const double* p, double* q) -> int32_t {
    CCurve* c = AsCurve(o);
    return c != nullptr ? c->TangentFromPoint(t, p, q) : 0;
  };
  ops.perpendicularFoot = [](CGObj* o, double* t, const double* p, double* q) -> int32_t {
    CCurve* c = AsCurve(o);
    return c != nullptr ? c->PerpendicularFoot(t, p, q) : 0;
  };
  ops.curveNormal = [](CGObj* o, double* out) {
    if (CCurve* c = AsCurve(o)) c->GetNormal(out);
  };
  ops.dragConstraint = [](CGObj* o, double t, int32_t index) -> int32_t {
    CCurve* c = AsCurve(o);
    return c != nullptr ? c->GetDragConstraint(t, index) : 0;
  };
  return ops;
}();

}  // namespace

void InstallCurveSnapOps() { SetSnapObjectOps(&kCurveSnapOps); }

void RemoveCurveSnapOps() {
  // The table is taken away only while it is still the installed one, so a table set later by
  // someone else survives.
  if (GetSnapObjectOps() == &kCurveSnapOps) SetSnapObjectOps(nullptr);
}
