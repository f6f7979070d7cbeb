// Straight and smooth selections: the handles of the value curve over the selected
// keys are placed on the chords, or turned along the neighbours so the motion
// passes through the keys without a kink.
#include <cmath>
#include <cstring>
#include <vector>

#include "anim/AnimErrors.h"
#include "anim/AutoKey.h"
#include "anim/Behaviour.h"
#include "anim/OrientTrack.h"
#include "anim/Quaternion.h"
#include "anim/Track.h"
#include "curves/CurveData.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Numbers.h"

namespace {

// a - b normalised into out; false when it has no length.
bool Direction(int32_t dim, const double* a, const double* b, double* out) {
  double length = 0.0;
  for (int32_t i = 0; i < dim; ++i) {
    out[i] = a[i] - b[i];
    length += out[i] * out[i];
  }
  length = std::sqrt(length);
  // NaN fails the first test and a sum that overflowed to infinity fails the second. By then out
  // already holds the raw difference, so its former contents are gone even when the answer is
  // false.
  if (!(length > 0.0) || !std::isfinite(length)) return false;
  for (int32_t i = 0; i < dim; ++i) out[i] /= length;
  return true;
}

double Distance(int32_t dim, const double* a, const double* b) {
  double sum = 0.0;
  for (int32_t i = 0; i < dim; ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
  return std::sqrt(sum);
}

// The handle moved to joint + direction × its distance from the joint.
void TurnHandle(int32_t dim, const double* joint, const double* direction, double* handle) {
  // The length is measured before the handle is overwritten, and direction must be a unit vector
  // for it to be kept. A handle lying on its joint has length 0 and stays there.
  const double length = Distance(dim, handle, joint);
  for (int32_t i = 0; i < dim; ++i) handle[i] = joint[i] + direction[i] * length;
}

bool Parallel(int32_t dim, const double* a, const double* b) {
  double dot = 0.0;
  for (int32_t i = 0; i < dim; ++i) dot += a[i] * b[i];
  // With unit vectors the dot product is the cosine, so 1 means the same way and -1 the opposite
  // way; both count. A zero vector gives 0 and is parallel to nothing.
  return FpRCmp(dot, 1.0) == 0 || FpRCmp(dot, -1.0) == 0;
}

// The corner parameters of a path in space, as the curve code finds them.
std::vector<double> CornersOf(const TrackCurve& curve) {
  std::vector<double> corners;
  const int32_t n = curve.Count();
  if (curve.dimension != 3 || n < 2) return corners;
  const MemHandle h = MemNewHandle(CurveDataSize(n, 3));
  // A failed allocation gives the same empty list as a curve without corners.
  if (h == 0) return corners;
  {
    // The inner block ends the lock before the record's handle is released below.
    CurveDataLock lock(h);
    const CurveData& rec = *lock;
    std::memset(rec.Bytes(), 0, kCurveHeaderSize);
    rec.SetDegree(curve.degree);
    rec.SetCount(n);
    rec.SetDimension(3);
    std::memcpy(rec.Points(), curve.points.data(), curve.points.size() * sizeof(double));
    RebuildCornerList(rec);
    for (int32_t i = 0; i < rec.CornerCount(); ++i) corners.push_back(CornerParamAt(rec, i));
    // The corner list has a handle of its own, which must be read and released while the record is
    // still locked.
    if (rec.CornerHandle() != 0) MemHandleRelease(rec.CornerHandle());
  }
  MemHandleRelease(h);
  return corners;
}

}  // namespace

int32_t Track::MakeSelectionLinear() { return ShapeSelection(false); }
int32_t Track::MakeSelectionSmooth() { return ShapeSelection(true); }

// Returns 0 after posting an error when the selection can't be shaped, and 1 otherwise, even when
// the curve has no handles and nothing changes.
int32_t Track::ShapeSelection(bool smooth) {
  const int32_t f = FirstSelectedKey(), l = LastSelectedKey();
  if (f < 0 || l < 0 || l < f || l >= keyCount) {
    PostAnimError(kAnimErrNoSelection);
    return 0;
  }
  if (f == l) {
    PostAnimError(kAnimErrOneKeySpan);
    return 0;
  }
  if (smooth && keyCount == 2) {
    PostAnimError(kAnimErrSmoothTwoKeys);
    return 0;
  }
  // Only a cubic through every key has handles to place.
  if (!value.present || value.degree != 3 || value.Count() != 3 * (keyCount - 1) + 1) return 1;
  DDNode* owner = behaviour != nullptr ? behaviour->GetOwner() : nullptr;
  Track* before = nullptr;
  if (owner != nullptr) {
    // The copy must be taken before the points move, since it is the earlier state handed to
    // RecordTrackUndo. Without an owner the edit still goes ahead, but no undo is recorded.
    before = static_cast<Track*>(Clone());
  } else {
    pBeeper(kAnimBeep);
    PostAnimError(kAnimErrNoTrackBehaviour);
  }
  if (smooth) {
    ShapeSmooth(f, l);
  } else {
    ShapeLinear(f, l);
  }
  // Corners depend on the handles, so they are found again only after shaping. BuildTimingCurve
  // comes after NormalizeKeyTimes because it reads the key times and parameters that are current
  // by then.
  if (ShapeKeepsCorners()) value.corners = CornersOf(value);
  NormalizeKeyTimes();
  BuildTimingCurve();
  if (behaviour != nullptr) behaviour->MarkForUpdate();
  if (owner != nullptr) RecordTrackUndo(owner, before, attrKind, attrId, pointIndex);
  return 1;
}

void Track::ShapeLinear(int32_t f, int32_t l) {
  const int32_t dim = value.dimension;
  for (int32_t k = f; k < l; ++k) {
    const double* a = value.Point(3 * k);
    const double* b = value.Point(3 * k + 3);
    double* c1 = value.Point(3 * k + 1);
    double* c2 = value.Point(3 * k + 2);
    for (int32_t i = 0; i < dim; ++i) {
      // The handles go to one and two thirds of the chord: from 0 to 9 they land on 3 and 6.
      c1[i] = a[i] + (b[i] - a[i]) / 3.0;
      c2[i] = a[i] + (b[i] - a[i]) * 2.0 / 3.0;
    }
  }
}

void Track::ShapeSmooth(int32_t f, int32_t l) {
  const int32_t dim = value.dimension;
  auto joint = [this](int32_t k) { return value.Point(3 * k); };
  double d[4] = {};
  for (int32_t k = f + 1; k < l; ++k) {
    // An inner key's handles follow the line from its previous to its next joint, each keeping its
    // length. When those two joints coincide there is no direction, and both handles stay as they
    // were.
    if (!Direction(dim, joint(k + 1), joint(k - 1), d)) continue;
    TurnHandle(dim, joint(k), d, value.Point(3 * k + 1));
    for (int32_t i = 0; i < dim; ++i) d[i] = -d[i];
    TurnHandle(dim, joint(k), d, value.Point(3 * k - 1));
  }
  double other[4] = {};
  if (f > 0) {
    // Only the outgoing handle turns, to continue the incoming one.
    if (Direction(dim, joint(f), value.Point(3 * f - 1), d)) {
      // The segment before f is outside the selection, so it is only read. If its two handles run
      // parallel, as ShapeLinear leaves them, the direction between the neighbouring joints is
      // used instead.
      if (Direction(dim, value.Point(3 * f - 2), joint(f - 1), other) && Parallel(dim, d, other))
        Direction(dim, joint(f + 1), joint(f - 1), d);
      TurnHandle(dim, joint(f), d, value.Point(3 * f + 1));
    }
  }
  // The mirror case at l: d points backwards, from the outgoing handle through the joint, and only
  // the incoming handle turns.
  if (l < keyCount - 1) {
    if (Direction(dim, joint(l), value.Point(3 * l + 1), d)) {
      if (Direction(dim, value.Point(3 * l + 2), joint(l + 1), other) && Parallel(dim, d, other))
        Direction(dim, joint(l - 1), joint(l + 1), d);
      TurnHandle(dim, joint(l), d, value.Point(3 * l - 1));
    }
  }
}

void OrientTrack::ShapeLinear(int32_t f, int32_t l) {
  for (int32_t k = f; k < l; ++k) {
    // Slerp puts the handles on the arc between the two orientations, where a component-wise third
    // would leave the unit sphere.
    QuatSlerp(value.Point(3 * k), value.Point(3 * k + 3), 1.0 / 3, value.Point(3 * k + 1));
    QuatSlerp(value.Point(3 * k), value.Point(3 * k + 3), 2.0 / 3, value.Point(3 * k + 2));
  }
}

void OrientTrack::ShapeSmooth(int32_t f, int32_t l) {
  double* points = value.points.data();
  for (int32_t k = f + 1; k < l; ++k) QuatSplineSmoothJoint(points, keyCount, k, false);
  auto joint = [this](int32_t k) { return value.Point(3 * k); };
  double twice[4], half[4];
  if (f > 0) {
    QuatDouble(joint(f - 1), joint(f), twice);
    QuatBisect(twice, joint(f + 1), value.Point(3 * f + 1));
  } else {
    // Key 0 has no earlier key to continue from, so its handle is taken from point 2. The loop
    // over the inner keys must therefore have run first.
    QuatBisect(value.Point(2), joint(0), value.Point(1));
  }
  if (l < keyCount - 1) {
    QuatDouble(joint(l - 1), joint(l), twice);
    // The point an outgoing handle at l would take is built first, then doubled through the joint
    // to reach the incoming side.
    QuatBisect(twice, joint(l + 1), half);
    QuatDouble(half, joint(l), value.Point(3 * l - 1));
  } else {
    // With a single span selected, point 3l-2 is the handle set for f just above, so the start
    // must be handled before the end.
    QuatBisect(value.Point(3 * l - 2), joint(l), value.Point(3 * l - 1));
  }
}

// ---- Segment shapes ----

namespace {

bool PointsEqual(int32_t dim, const double* a, const double* b) {
  for (int32_t i = 0; i < dim; ++i)
    if (FpRCmp(a[i], b[i]) != 0) return false;
  return true;
}

}  // namespace

int32_t Track::IsSegmentStill(int32_t s) const {
  // Segment s uses points s*degree to (s+1)*degree; for a cubic, segment 2 needs points 6 to 9.
  // The handles are compared too, so a loop that returns to its joint is not still.
  if (s < 0 || s > keyCount - 2 || value.degree < 1 || (s + 1) * value.degree >= value.Count()) return 0;
  const double* first = value.Point(s * value.degree);
  for (int32_t i = 1; i <= value.degree; ++i)
    if (!PointsEqual(value.dimension, first, value.Point(s * value.degree + i))) return 0;
  return 1;
}

// 0 means the segment can't be classified, 1 still, 2 straight and 3 curved.
int32_t Track::ClassifySegment(int32_t s) const {
  if (s < 0 || s > keyCount - 2 || value.degree != 3 || 3 * s + 3 >= value.Count()) return 0;
  if (IsSegmentStill(s) != 0) return 1;
  const int32_t dim = value.dimension;
  const double* p = value.Point(3 * s);
  double first[4] = {}, last[4] = {}, chord[4] = {};
  const bool a = Direction(dim, p, p + dim, first);
  const bool b = Direction(dim, p + 2 * dim, p + 3 * dim, last);
  const bool c = Direction(dim, p, p + 3 * dim, chord);
  return a && b && c && Parallel(dim, first, last) && Parallel(dim, last, chord) ? 2 : 3;
}

int32_t OrientTrack::IsSegmentStill(int32_t s) const {
  // A two-key orientation track may hold one arc of two points instead of a cubic. Its components
  // are compared exactly, without FpRCmp.
  if (keyCount == 2 && value.Count() == 2) {
    if (s != 0) return 0;
    for (int32_t i = 0; i < 4; ++i)
      if (value.Point(0)[i] != value.Point(1)[i]) return 0;
    return 1;
  }
  return Track::IsSegmentStill(s);
}

int32_t OrientTrack::ClassifySegment(int32_t s) const {
  if (keyCount <= 2 || s < 0 || s > keyCount - 2 || value.degree != 3 || 3 * s + 3 >= value.Count()) return 0;
  const double* p = value.Point(3 * s);
  if (PointsEqual(4, p, p + 4) && PointsEqual(4, p, p + 8) && PointsEqual(4, p, p + 12)) return 1;
  double third[4], twoThirds[4];
  QuatSlerp(p, p + 12, 1.0 / 3, third);
  QuatSlerp(p, p + 12, 2.0 / 3, twoThirds);
  // Stricter than the base class: the handles must sit at the thirds of the arc, not merely point
  // along it.
  return PointsEqual(4, p + 4, third) && PointsEqual(4, p + 8, twoThirds) ? 2 : 3;
}
