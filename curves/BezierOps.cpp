// The Bezier curve's answers to the point, ray and line queries of snapping and
// construction tools, its shape tests, and splitting it into two objects.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/ObjectFactory.h"
#include "curves/BezierEval.h"
#include "curves/CBezier.h"
#include "core/AnimationServices.h"
#include "curves/CurveEdit.h"
#include "curves/CurveOffset.h"
#include "curves/CurveSearch.h"
#include "curves/Glue.h"
#include "model/document/CGModel.h"
#include "model/editing/CGSelect.h"
#include "model/editing/CWorkPlane.h"
#include "model/document/ModelServices.h"
#include "platform/korvath/Beeper.h"
#include "curves/GeomHelpers.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Vect.h"

namespace {

constexpr int32_t kErrClass = 13;
constexpr int32_t kNewtonSteps = 35;
constexpr int32_t kGrowingLimit = 5;
constexpr double kOffCurve = 1e30;
constexpr double kTiny = 1e-30;

double Dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Segment and local parameter of a global one, as the Newton searches begin.
void StartSegment(double t, int32_t segments, int32_t* i, double* u) {
  *i = std::min(static_cast<int32_t>(std::floor(segments * t)), segments - 1);
  *i = std::max(*i, 0);
  *u = (t - static_cast<double>(*i) / segments) * segments;
}

// A step past a segment's end moves to the neighbour; false at the curve's ends.
bool StepAcross(double* u, int32_t* i, int32_t segments) {
  // Only one joint is crossed per step, so a longer overshoot is cut back. u = 1.3 in segment 0 of
  // 3 becomes 0.3 in segment 1, while 2.5 becomes 1.0 there. When false is answered u is left
  // outside 0..1.
  if (*u > 1.0) {
    if (*i >= segments - 1) return false;
    ++*i;
    *u = std::min(*u - 1.0, 1.0);
  } else if (*u < 0.0) {
    if (*i <= 0) return false;
    --*i;
    *u = std::max(1.0 + *u, 0.0);
  }
  return true;
}

}  // namespace

// Newton's method on (B(u) - target) . B'(u), which is zero where the line to the target is square
// to the curve. The incoming *t picks the start, so another start may find another spot. The work
// is done in local coordinates and the distance is a local one; only point is in world
// coordinates.
double CBezier::ClosestPoint(const double* target, double* point, double* t) {
  if (curveData == 0) return kOffCurve;
  double local[3];
  WorldToLocal(target, local);
  double u = 0.0, result = 0.0;
  int32_t i = 0, s = 0;
  {
    CurveDataLock lock(curveData);
    const CurveData& rec = *lock;
    if (rec.Rational()) {
      PostError(kErrClass, kToolErrRational);
      return kOffCurve;
    }
    s = rec.Segments();
    if (s == 0 || rec.Dimension() < 3 || !std::isfinite(*t)) return kOffCurve;
    StartSegment(std::clamp(*t, 0.0, 1.0), s, &i, &u);
    double previous[3] = {}, previousU = u, lastStep = 0.0;
    int32_t growing = 0;
    for (int32_t step = 0; step < kNewtonSteps; ++step) {
      double d[3 * kCurveMaxDimension];
      SegmentDerivatives(rec, rec.SegmentPoints(i), u, 2, d);
      const int32_t k = rec.Dimension();
      const double* b = d;
      const double* d1 = d + k;
      const double* d2 = d + 2 * k;
      if (step > 0) {
        const double moved = VectDist(3, b, previous);
        if (FpSign(moved) == 0 || FpCmp(u, previousU) == 0) break;
        // lastStep means nothing until two moves have been measured. A move that is not longer
        // resets the count, so only an unbroken run of longer ones ends the search.
        if (step > 1 && moved > lastStep) {
          if (++growing >= kGrowingLimit) break;
        } else {
          growing = 0;
        }
        lastStep = moved;
      }
      VectCopy(3, b, previous);
      previousU = u;
      double diff[3];
      VectSub(3, b, local, diff);
      // The slope of the function above: B'.B' + (B - target).B''. On a straight segment x = u
      // with the target at x = 0.4, u = 0 gives 0 - (-0.4) / 1 = 0.4 in one step.
      const double den = Dot3(d1, d1) + Dot3(diff, d2);
      if (!(std::fabs(den) >= kTiny)) return result;
      u -= Dot3(diff, d1) / den;
      if (!std::isfinite(u)) return kOffCurve;
      // Running past either end of the curve answers kOffCurve, not the end point.
      if (!StepAcross(&u, &i, s)) return kOffCurve;
    }
  }
  *t = std::clamp((i + u) / s, 0.0, 1.0);
  BezierPointAt(*t, point);
  double onCurve[3];
  WorldToLocal(point, onCurve);
  return VectDist(3, onCurve, local);
}

// Turns the problem into a flat one: a copy of the curve is carried into a frame whose z runs
// along the ray, and the depth is dropped.
int32_t CBezier::NearestToRay(const int16_t* screen, double* point, double* t) {
  if (curveData == 0) return 0;
  double a[3], b[3];
  if (ScreenToLocalRay(screen, a, b) == 0) return 0;
  double direction[3];
  VectSub(3, b, a, direction);
  if (FpSign(VectMag(3, direction)) == 0) return 0;
  // Seen along the ray, the nearest spot of the flattened curve to the ray's foot.
  double m[16];
  MatFromNormal(a, direction, m);
  MemHandle copy;
  {
    CurveDataLock lock(curveData);
    copy = TransformedCurveCopy(*lock, m);
  }
  if (copy == 0) return 0;
  int32_t found;
  {
    CurveDataLock lock(copy);
    // Without z, the distance to the origin is the distance to the ray's line, whatever the depth.
    for (int32_t i = 0; i < lock->Count(); ++i) lock->Point(i)[2] = 0.0;
    const double origin[3] = {0, 0, 0};
    double u = std::isfinite(*t) ? std::clamp(*t, 0.0, 1.0) : 0.0;
    found = NearestPointOnCurve(*lock, origin, &u, nullptr);
    *t = found ? u : 0.0;
  }
  ReleaseCurveData(copy);
  BezierPointAt(*t, point);
  return found;
}

int32_t CBezier::IntersectLine(double* t, const double* direction, const double* linePoint, double* point) {
  if (curveData == 0) return 0;
  double v[3], b[3], local[3];
  WorldVectorToLocal(direction, v);
  WorldToLocal(linePoint, b);
  int32_t found;
  {
    CurveDataLock lock(curveData);
    found = IntersectCurveLine(*lock, v, b, local, t);
  }
  if (found) LocalToWorld(local, point);
  return found;
}

// Newton's method on f = |w x B'|^2, with w running from the curve to the outside point: f is zero
// where the tangent line passes through that point. *t gives the start, and t and point are set
// only on success.
int32_t CBezier::TangentFromPoint(double* t, const double* from, double* point) {
  if (curveData == 0 || !std::isfinite(*t)) return 0;
  double a[3];
  WorldToLocal(from, a);
  double local[3];
  int32_t i = 0, s = 0;
  double u = 0.0;
  {
    CurveDataLock lock(curveData);
    const CurveData& rec = *lock;
    s = rec.Segments();
    if (s == 0 || rec.Dimension() < 3) return 0;
    StartSegment(std::clamp(*t, 0.0, 1.0), s, &i, &u);
    const int32_t k = rec.Dimension();
    bool converged = false;
    for (int32_t step = 0; step < kNewtonSteps && !converged; ++step) {
      double d[3 * kCurveMaxDimension];
      SegmentDerivatives(rec, rec.SegmentPoints(i), u, 2, d);
      VectCopy(3, d, local);
      double w[3], c1[3], c2[3];
      VectSub(3, a, d, w);
      VectCross(w, d + k, c1);
      VectCross(w, d + 2 * k, c2);
      // The derivative of w is -B', whose cross product with B' vanishes, so the slope of c1 is
      // just c2 and that of f is 2 c1.c2.
      const double f = Dot3(c1, c1), df = 2 * Dot3(c1, c2);
      if (FpSign(f) == 0) {
        converged = true;
        break;
      }
      if (!(std::fabs(df) >= kTiny)) return 0;
      const double next = u - f / df;
      if (!std::isfinite(next)) return 0;
      // The last step is still taken, and may cross a joint, so local is evaluated afresh at the
      // final u.
      if (FpCmp(next, u) == 0) converged = true;
      u = next;
      if (!StepAcross(&u, &i, s)) return 0;
      if (converged) SegmentDerivatives(rec, rec.SegmentPoints(i), u, 0, local);
    }
    if (!converged) return 0;
  }
  *t = std::clamp((i + u) / s, 0.0, 1.0);
  LocalToWorld(local, point);
  return 1;
}

int32_t CBezier::PerpendicularFoot(double* t, const double* from, double* point) {
  double found[3];
  if (ClosestPoint(from, found, t) >= kOffCurve) return 0;
  double a[3], d[2 * kCurveMaxDimension];
  WorldToLocal(from, a);
  {
    CurveDataLock lock(curveData);
    CurveDerivatives(*lock, *t, 1, d);
    double w[3];
    VectSub(3, a, d, w);
    // ClosestPoint can also stop at its step limit or on growing steps, so the right angle between
    // the tangent and the line to the point is checked here.
    if (FpSign(Dot3(w, d + lock->Dimension())) != 0) return 0;
  }
  LocalToWorld(d, point);
  return 1;
}

int32_t CBezier::IsPlanar() {
  if (curveData == 0) return 0;
  double normal[3];
  GetNormal(normal);
  double n[3];
  WorldVectorToLocal(normal, n);
  CurveDataLock lock(curveData);
  if (lock->Count() == 0) return 1;
  // The plane is n.x + e = 0 through the first point; with n = (0, 0, 1) and that point at z = 5,
  // e is -5.
  return IsCurveDataInPlane(*lock, n, -Dot3(n, lock->Point(0))) ? 1 : 0;
}

int32_t CBezier::LiesInPlane(const double* plane) {
  if (curveData == 0) return 0;
  double n[3], p[3];
  if (plane != nullptr) {
    const double origin[3] = {0, 0, 0};
    double onPlane[3];
    // A line from the world origin along the plane's own normal meets the plane in a point that
    // lies on it. The plane is then carried into local coordinates as that point and the normal.
    if (LineIntersectPlane(origin, plane, plane, onPlane) == 0) return 0;
    WorldVectorToLocal(plane, n);
    WorldToLocal(onPlane, p);
  } else {
    double normal[3];
    GetNormal(normal);
    WorldVectorToLocal(normal, n);
    CurveDataLock lock(curveData);
    if (lock->Count() == 0) return 1;
    VectCopy(3, lock->Point(0), p);
  }
  CurveDataLock lock(curveData);
  return IsCurveDataInPlane(*lock, n, -Dot3(n, p)) ? 1 : 0;
}

int32_t CBezier::IsStraight() {
  if (curveData == 0) return 0;
  CurveDataLock lock(curveData);
  const CurveData& rec = *lock;
  const int32_t s = rec.Segments(), d = rec.Degree();
  if (s == 0) return 0;
  for (int32_t i = 0; i < s; ++i)
    if (!IsSegmentStraight(rec, rec.SegmentPoints(i))) return 0;
  // Straight segments may still meet at an angle, so the chords on both sides of each inner joint
  // must be parallel. A curve that turns straight back on itself passes too.
  for (int32_t j = 1; j < s; ++j) {
    double a[3], b[3], c[3];
    VectSub(3, rec.Point((j - 1) * d), rec.Point(j * d), a);
    VectSub(3, rec.Point((j + 1) * d), rec.Point(j * d), b);
    VectCross(a, b, c);
    if (FpSign(VectMag(3, c)) != 0) return 0;
  }
  return 1;
}

CCurve* CBezier::CopyToWorld() {
  if (curveData == 0) return nullptr;
  const MemHandle world = ToBezierData();
  if (world == 0) return nullptr;
  auto* copy = static_cast<CBezier*>(CreateByTag(kTagBezier));
  if (copy == nullptr) {
    ReleaseCurveData(world);
    return nullptr;
  }
  {
    CurveDataLock source(world);
    copy->InitBezier(nullptr, 3, source->Degree(), source->Count(), 0);
    if (copy->curveData != 0 && MemHandleSize(copy->curveData) < CurveDataSize(source->Count(), 3))
      MemHandleResize(&copy->curveData, CurveDataSize(source->Count(), 3));
    if (copy->curveData != 0) {
      CurveDataLock target(copy->curveData);
      for (int32_t i = 0; i < source->Count(); ++i) VectCopy(3, source->Point(i), target->Point(i));
    }
  }
  ReleaseCurveData(world);
  if (copy->curveData == 0) {
    copy->Delete();
    return nullptr;
  }
  return copy;
}

// This object keeps [0, t] and the new one gets [t, 1]. The piece is not attached to a parent
// here; TrimBetween does that for the pieces it keeps. t must lie strictly inside 0..1, a test
// that also turns away NaN.
CCurve* CBezier::SplitAt(double t) {
  if (curveData == 0 || !(t > 0.0 && t < 1.0)) return nullptr;
  objFlags |= kObjChangedAndDirty;
  curveFlags &= ~kCurveSmoothClosed;
  const MemHandle after = SplitCurveData(&curveData, t);
  if (after == 0) return nullptr;
  auto* piece = static_cast<CBezier*>(CreateByTag(kTagBezier));
  if (piece == nullptr) {
    ReleaseCurveData(after);
    return nullptr;
  }
  ReleaseCurveData(piece->curveData);
  piece->curveData = after;
  // The points stay in the old local coordinates, so the piece needs the same matrices to stay in
  // its place.
  std::memcpy(piece->localMatrix, localMatrix, sizeof localMatrix);
  std::memcpy(piece->viewMatrix, viewMatrix, sizeof viewMatrix);
  std::memcpy(piece->viewInverse, viewInverse, sizeof viewInverse);
  piece->objFlags |= kObjChangedAndDirty;
  return piece;
}

// Works on cubics only, where joint j is control point 3j. The answer is 1 also when t falls on an
// existing joint; index then stays -1, which tells the caller that nothing was added.
int32_t CBezier::InsertControlPoint(double t, int32_t* index) {
  if (index != nullptr) *index = -1;
  if (ErrAnyPending() || curveData == 0 || !std::isfinite(t)) return 0;
  int32_t segment = 0, joint = 0;
  double u = std::clamp(t, 0.0, 1.0);
  {
    CurveDataLock lock(curveData);
    if (lock->Segments() == 0 || lock->Degree() != 3) return 0;
    CurveParamToSegment(&u, lock->Count(), lock->Degree(), &segment);
  }
  if (FpSign(u) == 0 || FpCmp(u, 1.0) == 0) {
    // An existing joint: nothing is inserted, the joint is selected.
    joint = FpSign(u) == 0 ? segment : segment + 1;
  } else if (const MotionPathServices* paths = GetMotionPathServices();
             Held() && ownerRole == kRoleMotionPath && paths != nullptr && paths->pathPointInserted != nullptr &&
             paths->pathPointInserted(this, segment, u) != 0) {
    // The track took the point as a key and the curve shows the track again.
    joint = segment + 1;
    if (index != nullptr) *index = 3 * joint;
  } else {
    int32_t n, k, s, table;
    {
      CurveDataLock lock(curveData);
      n = lock->Count();
      k = lock->Dimension();
      s = lock->Segments();
      table = lock->JointFlag();
    }
    // Splitting one cubic turns 4 points into 7, so three are added. s segments have s + 1 joints
    // and one more after the split, hence s + 2 table entries of 8 bytes: 32 bytes for s = 2.
    const int32_t size = CurveDataSize(n + 3, k) + (table ? (s + 2) * 8 : 0);
    if (MemHandleSize(curveData) < size && (MemHandleResize(&curveData, size) != 0 || ErrAnyPending())) {
      PostError(kErrClass, kToolErrNoMemory);
      return 0;
    }
    {
      CurveDataLock lock(curveData);
      SplitSegmentInPlace(*lock, segment, u);
    }
    joint = segment + 1;
    if (index != nullptr) *index = 3 * joint;
  }
  SetObjOpen(1);
  currentHandle[0] = kHandlePoint;
  currentHandle[1] = 3 * joint;
  if (auto* model = dynamic_cast<CGModel*>(CurrentModel()); model != nullptr && model->selection != nullptr)
    model->selection->SelectPart(this, kHandlePoint, 3 * joint, 0);
  objFlags |= kObjChangedAndDirty;
  ModelNotifyObjChanged(this);
  return 1;
}

int32_t CBezier::DeleteControlPoint(int32_t index) {
  int32_t n = 0, d = 0;
  if (curveData != 0) {
    CurveDataLock lock(curveData);
    n = lock->Count();
    d = lock->Degree();
  }
  // 2d + 1 points are two segments, 7 for a cubic. With fewer, removing a joint would leave no
  // whole segment, so the call is refused with a beep.
  if (curveData == 0 || d < 1 || index < 0 || index >= n || n < 2 * d + 1) {
    pBeeper(10);
    return 0;
  }
  if (index == 0 || index == n - 1) curveFlags &= ~kCurveSmoothClosed;
  {
    CurveDataLock lock(curveData);
    DeleteCurveJoint(*lock, index);
  }
  objFlags |= kObjChangedAndDirty;
  ModelNotifyObjChanged(this);
  return 1;
}

// Gives p along the curve, r normal to its plane and q square to both, as unit world vectors. The
// outputs are written only when a frame is found.
int32_t CBezier::GetFrameAt(int32_t flag, double t, int32_t handle, double* p, double* q, double* r) {
  if (curveData == 0 || !std::isfinite(t)) return 0;
  if (flag == 0 && (curveFlags & 4) == 0 && !(handle != -1 && open != 0)) return 0;
  if (IsPlanar() == 0) return 0;
  double lp[3] = {}, lq[3] = {}, lr[3] = {};
  bool found = false;
  {
    CurveDataLock lock(curveData);
    const CurveData& rec = *lock;
    const int32_t n = rec.Count(), s = rec.Segments(), d = rec.Degree();
    if (s == 0 || handle > n) return 0;
    if (handle == n) t = 0.0;
    double u = std::clamp(t, 0.0, 1.0);
    int32_t i = 0;
    CurveParamToSegment(&u, n, d, &i);
    double curvedAt = std::clamp(t, 0.0, 1.0);
    // A straight segment has no bend to take a plane from, so the joints with its neighbours are
    // used; a single straight segment has no frame.
    if (IsSegmentStraight(rec, rec.SegmentPoints(i))) {
      if (s == 1) return 0;
      // The plane of the joint at the segment's start (joint 1 for the first) and its
      // neighbours; a straight run goes on to the next joints.
      bool curved = false;
      for (int32_t seg = i; seg < s && !found && !curved; ++seg) {
        if (seg > i && !IsSegmentStraight(rec, rec.SegmentPoints(seg))) {
          curved = true;
          // A curved segment ends the run, and its start becomes the place to sample: segment 2 of
          // 4 gives 0.5.
          curvedAt = static_cast<double>(seg) / s;
          break;
        }
        const int32_t j = seg == 0 ? 1 : seg;
        if (j + 1 > s) break;
        double a[3], b[3];
        VectSub(3, rec.Point((j - 1) * d), rec.Point(j * d), a);
        VectSub(3, rec.Point((j + 1) * d), rec.Point(j * d), b);
        VectCross(a, b, lr);
        if (FpSign(VectMag(3, lr)) == 0) continue;
        VectNormalize(3, lr, 1.0, lr);
        VectNormalize(3, b, 1.0, lp);
        VectCross(lr, lp, lq);
        found = true;
      }
      if (!found && !curved) return 0;
    }
    // Where the derivatives give no frame, up to ten places 0.01 apart are tried, backwards from
    // the curve's end since nothing lies beyond it.
    const double step = FpCmp(curvedAt, 1.0) == 0 ? -0.01 : 0.01;
    for (int32_t k = 0; k < 10 && !found; ++k) {
      const double at = curvedAt + k * step;
      if (at > 1.0 || at < 0.0) break;
      double dv[3 * kCurveMaxDimension];
      CurveDerivatives(rec, at, 2, dv);
      const double* d1 = dv + rec.Dimension();
      const double* d2 = dv + 2 * rec.Dimension();
      if (FpSign(VectMag(3, d1)) == 0) continue;
      VectNormalize(3, d1, 1.0, lp);
      VectCross(d1, d2, lr);
      if (FpSign(VectMag(3, lr)) == 0) continue;
      VectCross(lr, lp, lq);
      found = true;
    }
  }
  if (!found) return 0;
  LocalVectorToWorld(lp, p);
  LocalVectorToWorld(lq, q);
  LocalVectorToWorld(lr, r);
  VectNormalize(3, p, 1.0, p);
  VectNormalize(3, q, 1.0, q);
  VectNormalize(3, r, 1.0, r);
  double n[3];
  GetWPNormal(n);
  // In a plane parallel to the work plane, facing either way, the work plane's own axes replace p
  // and q; r is kept.
  if (FpSign(1.0 - std::fabs(Dot3(n, r))) == 0) {
    GetWPHorizontal(p);
    GetWPVertical(q);
  }
  return 1;
}

// Cuts at t0 and t1, in either order. If pick lies between the cuts the middle goes, otherwise
// only the middle stays. This object survives in both cases and holds a remaining part; a new
// object is returned only when a start and an end part are both left over.
CCurve* CBezier::TrimBetween(double t0, double t1, double pick) {
  if (curveData == 0 || !std::isfinite(t0) || !std::isfinite(t1) || !std::isfinite(pick)) return nullptr;
  objFlags |= kObjChangedAndDirty;
  if (t0 > t1) std::swap(t0, t1);
  t0 = std::clamp(t0, 0.0, 1.0);
  t1 = std::clamp(t1, 0.0, 1.0);
  if (FpCmp(t0, t1) == 0) return nullptr;
  // t1 as a parameter of the piece after t0: the piece's first segment is what
  // follows t0 in its segment, the others are whole.
  double after = t1;
  if (FpSign(t0) > 0) {
    CurveDataLock lock(curveData);
    const int32_t s = lock->Segments();
    if (s == 0) return nullptr;
    double u0 = t0, u1 = t1;
    int32_t i0 = 0, i1 = 0;
    CurveParamToSegment(&u0, lock->Count(), lock->Degree(), &i0);
    CurveParamToSegment(&u1, lock->Count(), lock->Degree(), &i1);
    if (FpSign(u1) == 0 && i1 > i0) {
      --i1;  // the end of the earlier segment
      u1 = 1.0;
    }
    const int32_t pieceSegments = s - i0;
    // With 2 segments, t0 = 0.25 and t1 = 0.75 give u0 = 0.5 in segment 0 and u1 = 0.5 in segment
    // 1. The piece has 2 segments, so after = (1 + 0.5) / 2 = 0.75. If both cuts fall in one
    // segment, u1 is rescaled to what is left of it.
    const double local = i1 == i0 ? (u1 - u0) / (1.0 - u0) : u1;
    after = ((i1 - i0) + local) / pieceSegments;
  }
  const bool cutStart = FpSign(t0) > 0, cutEnd = FpCmp(t1, 1.0) < 0;
  CBezier* middle = this;
  // After this cut this object holds [0, t0] and middle the rest; the second cut leaves middle
  // with [t0, t1] and last with [t1, 1].
  if (cutStart) middle = static_cast<CBezier*>(SplitAt(t0));
  if (middle == nullptr) return nullptr;
  CBezier* last = cutEnd ? static_cast<CBezier*>(middle->SplitAt(after)) : nullptr;
  auto adopt = [this](CBezier* piece) {
    if (piece != nullptr && piece != this && piece->parent == nullptr && parent != nullptr)
      piece->Attach(parent, kAttachLast);
  };
  if (pick < t0 || pick > t1) {
    // The picked part lies outside: only [t0, t1] stays, in this object.
    if (middle != this) {
      // Swapping the data keeps this object itself alive with the wanted part; middle takes the
      // unwanted start with it when deleted. Both have the same matrices, so the points still fit.
      std::swap(curveData, middle->curveData);
      middle->Delete();
    }
    if (last != nullptr) last->Delete();
    return nullptr;
  }
  // The picked part lies between the cuts: it goes.
  if (middle != this) {
    middle->Delete();
    adopt(last);
    return last;
  }
  if (last != nullptr) {
    std::swap(curveData, last->curveData);
    last->Delete();
  }
  return nullptr;
}

CCurve* CBezier::OffsetThroughPoint(const double* point) {
  if (curveData == 0 || point == nullptr) return nullptr;
  for (int k = 0; k < 3; ++k)
    if (!std::isfinite(point[k])) return nullptr;
  double normal[3];
  GetNormal(normal);
  if (FpRSign(VectMag(3, normal)) == 0) return nullptr;
  MemHandle q = ToBezierData();
  if (q == 0) return nullptr;
  double tolerance = 0.0;
  // The curve's plane is turned onto xy, where the offset is made.
  double r[16], back[16], a[3];
  MatFromNormal(nullptr, normal, r);
  MatTranspose(4, r, back);
  VectXform(3, point, r, a);
  bool found = false;
  double distance = 0.0;
  {
    CurveDataLock lock(q);
    double lo[3], hi[3];
    CurveDataBounds(*lock, lo, hi);
    for (int k = 0; k < 3; ++k) tolerance = std::max(tolerance, hi[k] - lo[k]);
    TransformCurveData(*lock, r);
    double t = 0.0, nearest[3], der[2 * kCurveMaxDimension];
    if (NearestPointOnCurve(*lock, a, &t, nearest) != 0) {
      found = true;
      CurveDerivatives(*lock, t, 1, der);
      const double* d1 = der + lock->Dimension();
      const double dx = a[0] - nearest[0], dy = a[1] - nearest[1];
      // The sign added below tells the side. With the tangent (1, 0) and the point 2 above it in
      // y, 0 * 0 + 2 * 1 is positive and the distance stays +2.
      distance = std::sqrt(dx * dx + dy * dy);
      // z x D1 points to the left, the positive side of the offset.
      if (dx * -d1[1] + dy * d1[0] < 0.0) distance = -distance;
    }
  }
  // A thousandth of the largest extent: 0.2 for a curve 200 wide.
  tolerance = tolerance > 0.0 ? 0.001 * tolerance : 0.01;
  MemHandle offset = found ? OffsetBezierCurve(&q, distance, tolerance, 0) : 0;
  ReleaseCurveData(q);
  if (offset == 0) return nullptr;
  double origin[3];
  int32_t count = 0, degree = 3, dimension = 3;
  {
    CurveDataLock lock(offset);
    double lift[16];
    MatIdent(4, lift);
    // Lifts the offset to the height of the point. This has to come before the turn back, while z
    // still is the normal.
    lift[14] = a[2] - lock->Point(0)[2];
    TransformCurveData(*lock, lift);
    TransformCurveData(*lock, back);
    VectCopy(3, lock->Point(0), origin);
    count = lock->Count();
    degree = lock->Degree();
    dimension = lock->Dimension();
    // The points become relative to the first one, whose position moves into the matrix below.
    // origin is a copy, as point 0 itself turns to zero here.
    for (int32_t i = 0; i < count; ++i) VectSub(3, lock->Point(i), origin, lock->Point(i));
  }
  auto* copy = static_cast<CBezier*>(CreateByTag(kTagBezier));
  if (copy == nullptr) {
    ReleaseCurveData(offset);
    return nullptr;
  }
  ReleaseCurveData(copy->curveData);
  copy->curveData = offset;
  copy->InitBezier(nullptr, dimension, degree, count, 0);
  MatIdent(4, copy->localMatrix);
  for (int k = 0; k < 3; ++k) copy->localMatrix[12 + k] = origin[k];
  copy->objFlags |= kObjChangedAndDirty;
  return copy;
}

// ---- Joining and new starts ----------------------------------------------------------------

namespace {

// Both ends of the junction move to their midpoint, so that neither piece is favoured.
void MeetHalfway(MemHandle a, MemHandle b) {
  CurveDataLock la(a), lb(b);
  const int32_t k = std::min(la->Dimension(), lb->Dimension());
  double* end = la->Point(la->Count() - 1);
  double* start = lb->Point(0);
  for (int32_t c = 0; c < k; ++c) end[c] = start[c] = 0.5 * (end[c] + start[c]);
}

int32_t BezierSegmentsOf(MemHandle h) {
  CurveDataLock lock(h);
  return lock.Valid() ? lock->Segments() : 0;
}

}  // namespace

// Answers the parameter of the junction in the joined curve, 2 / 3 when two segments gain a third.
// 0.0 means failure, as at least one segment comes before the junction.
double CBezier::Append(CCurve* other) {
  if (curveData == 0 || other == nullptr || other == this || ErrAnyPending()) return 0.0;
  MemHandle b = other->ToBezierData();
  if (b == 0) return 0.0;
  {
    CurveDataLock la(curveData), lb(b);
    // Only pieces of one kind join; a rational curve has no world copy of its kind.
    if (la->Degree() != lb->Degree() || la->Dimension() != lb->Dimension() || la->Rational() != 0 ||
        la->Segments() < 1 || lb->Segments() < 1) {
      ReleaseCurveData(b);
      return 0.0;
    }
    double w2l[16];
    // The other curve comes in world coordinates and must be brought into this one's local ones
    // before the ends are joined.
    GetWorldToLocalMatrix(w2l);
    TransformCurveData(*lb, w2l);
  }
  const int32_t before = BezierSegmentsOf(curveData);
  MeetHalfway(curveData, b);
  if (!AppendCurveData(&curveData, b)) {
    ReleaseCurveData(b);
    return 0.0;
  }
  objFlags |= kObjChangedAndDirty;
  const int32_t total = BezierSegmentsOf(curveData);
  return total > 0 ? static_cast<double>(before) / total : 0.0;
}

int32_t CBezier::SetStartParam(double t) {
  if (curveData == 0 || !std::isfinite(t) || FpSign(t) < 0 || FpCmp(t, 1.0) > 0 || IsClosed() == 0) return 0;
  if (FpSign(t) == 0) return 1;
  // On a closed curve 1 is the same place as 0, so nothing is split and the curve is reversed
  // instead.
  if (FpCmp(t, 1.0) == 0) {
    Reverse();
    return 1;
  }
  if (ErrAnyPending()) return 0;
  // Worked on a copy, so that a failure leaves the curve as it was: the part [t, 1]
  // comes first and [0, t] follows it, both in this curve's local coordinates.
  MemHandle head = 0;
  {
    CurveDataLock lock(curveData);
    head = DuplicateCurveData(*lock);
  }
  if (head == 0) return 0;
  // The split below knows plain points only.
  if (CurveDataLock(head)->Rational() != 0) {
    ReleaseCurveData(head);
    return 0;
  }
  MemHandle tail = SplitCurveData(&head, t);
  if (tail == 0 || ErrAnyPending()) {
    ReleaseCurveData(head);
    ReleaseCurveData(tail);
    return 0;
  }
  // The old end and the old start meet at an inner joint from here on, so they must be one point.
  MeetHalfway(tail, head);
  if (!AppendCurveData(&tail, head)) {
    ReleaseCurveData(head);
    ReleaseCurveData(tail);
    return 0;
  }
  ReleaseCurveData(curveData);
  curveData = tail;
  // The curve now begins at another place, which may be a corner, so the smooth closure is tested
  // anew and not just kept.
  const bool smooth = (curveFlags & kCurveSmoothClosed) != 0;
  curveFlags &= ~kCurveSmoothClosed;
  {
    CurveDataLock lock(curveData);
    // The joints have new numbers, so the corner list is made again.
    RebuildCornerList(*lock);
    if (smooth && AreEndTangentsParallel(*lock)) curveFlags |= kCurveSmoothClosed;
  }
  objFlags |= kObjChangedAndDirty;
  return ErrAnyPending() ? 0 : 1;
}
