/*
 * Stores rotation keys as quaternions on a curve and answers Euler angles in degrees. A lookup
 * turns time into a key parameter through the timing curve, finds the key interval, and evaluates
 * the arc or cubic segment there. The methods that append, prepend, move and split keys keep one
 * layout: two keys are two points, while n keys from three on take 3n - 2 points, with two
 * controls between neighbouring joints. Before a rotation joins existing ones its sign is matched
 * to a neighbour, because q and -q are the same rotation but lead the curve different ways.
 */
#include "anim/OrientTrack.h"

#include <cstddef>
#include <cstring>

#include "anim/Quaternion.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Rotation.h"

namespace {

constexpr double kRadians = 0.017453292519943295;
constexpr double kDegrees = 57.29577951308232;
const uint8_t kOrderXYZ[3] = {0, 1, 2};

void Copy4(const double* a, double* out) { std::memcpy(out, a, 4 * sizeof(double)); }

}  // namespace

void EulerDegreesToQuat(const double* angles, double* q) {
  const double radians[3] = {angles[0] * kRadians, angles[1] * kRadians, angles[2] * kRadians};
  double m[16];
  MatFromEuler(m, kOrderXYZ, radians, nullptr, nullptr);
  MatToQuat(m, q);
}

void QuatToEulerDegrees(const double* q, double* angles) {
  double m[16];
  QuatToMat(q, m);
  MatToEulerAngles(m, 0, 1, 2, angles);
  for (int i = 0; i < 3; ++i) angles[i] *= kDegrees;
}

TypeTag OrientTrack::GetTag() const { return kTagOrientTrack; }
// This is the stored size. ValueAtTime writes three reals, so callers must not size its result
// from here.
int32_t OrientTrack::ValueDimension() const { return 4; }
int32_t OrientTrack::NameStringId() const { return 306; }

int32_t OrientTrack::AddKey(double time, const double* angles) {
  double q[4];
  EulerDegreesToQuat(angles, q);
  return Track::AddKey(time, q);
}

// The qualified call matters: a plain AddKey would reach the override above, which takes its
// argument for Euler angles.
int32_t OrientTrack::AddQuatKey(double time, const double* q) { return Track::AddKey(time, q); }

int32_t OrientTrack::ValueAtTime(double time, double* out) {
  double u = 0.0;
  if (EvalPiecewise(time, samples.data(), sampleCount, timing, &u) == 0) return 0;
  if (keyCount < 2 || value.Count() < 2) return 0;
  int32_t index = 0;
  double fraction = 0.0;
  const int32_t code = FindKeyInterval(u, keyParams.data(), keyCount, &index, &fraction);
  double q[4];
  // Outside the keys the end rotation holds. The index test also keeps the cubic branch inside the
  // curve: three keys have points 0 to 6, and index 2 would start a segment at the last one.
  if (code == kBeforeKeys) {
    Copy4(value.Point(0), q);
  } else if (code == kAfterKeys || index >= keyCount - 1) {
    Copy4(value.Point(value.Count() - 1), q);
  } else if (value.Count() == 2) {
    QuatSlerpShortest(value.Point(0), value.Point(1), fraction, q);
  } else {
    QuatBezierEval(value.Point(3 * index), fraction, q);
  }
  QuatToEulerDegrees(q, out);
  return 1;
}

void OrientTrack::NormalizeKeyTimes() {
  if (keyCount == 0) return;
  // The parameters are zeroed first, so they stay 0 with a single key or when the curve has too
  // few points; four keys need ten.
  keyParams.assign(static_cast<size_t>(keyCount), 0.0);
  if (keyCount < 2) return;
  const bool arc = value.Count() == 2;
  const int32_t degree = arc ? 1 : 3;
  if (value.Count() < degree * (keyCount - 1) + 1) return;
  CumulativeQuatSegmentLengths(value.points.data(), degree, keyCount - 1, keyParams.data());
}

bool OrientTrack::ValueCurveFits() const {
  if (value.degree == 1) return value.Count() == 2 && keyCount == 2;
  return value.degree == 3 && value.Count() >= (keyCount > 0 ? 3 * keyCount - 2 : 0);
}

void OrientTrack::AddSecondKeyPoint(const double* q, bool before) {
  // The new point may go in front, so the old one is copied out before either place is written.
  double first[4], second[4];
  Copy4(value.Point(0), first);
  QuatNearest(first, q, second);
  value.points.resize(8);
  value.degree = 1;
  Copy4(before ? second : first, value.Point(0));
  Copy4(before ? first : second, value.Point(1));
}

void OrientTrack::MakeThreeKeyCubic(const double* a, const double* b, const double* c) {
  double joints[3][4];
  Copy4(a, joints[0]);
  // Signs are chained from a to b and from b to c, so each segment starts out on the shorter arc.
  QuatNearest(joints[0], b, joints[1]);
  QuatNearest(joints[1], c, joints[2]);
  value.points.assign(28, 0.0);
  value.degree = 3;
  for (int k = 0; k < 3; ++k) Copy4(joints[k], value.Point(3 * k));
  // The inner joint first: the end controls aim at its controls.
  const bool straight = GetStraightInterpolation();
  QuatSplineSmoothJoint(value.points.data(), 3, 1, straight);
  QuatSplineSmoothJoint(value.points.data(), 3, 0, straight);
  QuatSplineSmoothJoint(value.points.data(), 3, 2, straight);
}

void OrientTrack::AppendKeyPoint(const double* q) {
  if (value.Count() == 2) {
    double a[4], b[4];
    Copy4(value.Point(0), a);
    Copy4(value.Point(1), b);
    MakeThreeKeyCubic(a, b, q);
    return;
  }
  const int32_t last = value.Count() - 1;
  // Counts the new key as well: seven points give last = 6 and keys = 4, and the curve grows to
  // ten points with the new joint at 9.
  const int32_t keys = last / 3 + 2;
  double joint[4];
  QuatNearest(value.Point(last), q, joint);
  value.points.resize(value.points.size() + 12);
  Copy4(joint, value.Point(last + 3));
  value.degree = 3;
  const bool straight = GetStraightInterpolation();
  // The former end is now an inner joint and gets its controls first, since the bisection below
  // reads the one at last + 1.
  QuatSplineSmoothJoint(value.points.data(), keys, keys - 2, straight);
  if (straight) {
    QuatSlerp(value.Point(last), value.Point(last + 3), 2.0 / 3, value.Point(last + 2));
  } else {
    QuatBisect(value.Point(last + 1), value.Point(last + 3), value.Point(last + 2));
  }
}

void OrientTrack::PrependKeyPoint(const double* q) {
  if (value.Count() == 2) {
    double a[4], b[4];
    Copy4(value.Point(0), a);
    Copy4(value.Point(1), b);
    MakeThreeKeyCubic(q, a, b);
    return;
  }
  const int32_t keys = (value.Count() - 1) / 3 + 2;
  double joint[4];
  QuatNearest(value.Point(0), q, joint);
  // Three points go in at the front, so the old first joint moves to point 3 and becomes joint 1.
  // The new joint was computed beforehand because inserting can move the storage.
  value.points.insert(value.points.begin(), 12, 0.0);
  Copy4(joint, value.Point(0));
  value.degree = 3;
  const bool straight = GetStraightInterpolation();
  QuatSplineSmoothJoint(value.points.data(), keys, 1, straight);
  if (straight) {
    QuatSlerp(value.Point(0), value.Point(3), 1.0 / 3, value.Point(1));
  } else {
    QuatBisect(value.Point(2), value.Point(0), value.Point(1));
  }
}

bool OrientTrack::MoveKeyPoint(int32_t index, const double* q) {
  const int32_t n = value.Count();
  if (n < 2) {
    if (index == 0 && n == 1) Copy4(q, value.Point(0));
    return false;
  }
  if (n == 2) {
    if (index < 0 || index > 1) return false;
    // With two keys the sign follows the other end, which keeps the arc short; in a cubic it
    // follows the joint's own old value.
    QuatNearest(value.Point(1 - index), q, value.Point(index));
    return false;
  }
  const int32_t keys = (n - 1) / 3 + 1;
  if (index < 0 || index >= keys) return false;
  double joint[4];
  QuatNearest(value.Point(3 * index), q, joint);
  Copy4(joint, value.Point(3 * index));
  QuatSplineSmoothJoint(value.points.data(), keys, index, GetStraightInterpolation());
  return false;
}

void OrientTrack::SplitAndSetKeyPoint(int32_t segment, double fraction, const double* q) {
  // The curve always gains the joint, so that it stays in step with the key table.
  if (value.Count() == 2) {
    double a[4], b[4], mid[4];
    Copy4(value.Point(0), a);
    Copy4(value.Point(1), b);
    QuatSlerp(a, b, fraction, mid);
    value.points.assign(28, 0.0);
    value.degree = 3;
    Copy4(a, value.Point(0));
    Copy4(mid, value.Point(3));
    Copy4(b, value.Point(6));
    QuatSplineSmoothJoint(value.points.data(), 3, 1, false);
    QuatSplineSmoothJoint(value.points.data(), 3, 0, false);
    QuatSplineSmoothJoint(value.points.data(), 3, 2, false);
  } else {
    const int32_t p = 3 * segment;
    if (p < 0 || p + 3 >= value.Count()) return;
    double mid[4], left[16], right[16];
    QuatSplineEval(value.Point(p), 3, fraction, mid, left, right);
    // The old controls shift to p + 4 and p + 5 and are overwritten by the right half's. For
    // segment 1, p is 3: points 4 to 8 are written and the old joint 6 ends up at 9.
    value.points.insert(value.points.begin() + static_cast<ptrdiff_t>(4 * (p + 1)), 12, 0.0);
    Copy4(left + 4, value.Point(p + 1));
    Copy4(left + 8, value.Point(p + 2));
    Copy4(mid, value.Point(p + 3));
    Copy4(right + 4, value.Point(p + 4));
    Copy4(right + 8, value.Point(p + 5));
  }
  // The joint so far lies on the old curve; moving it sets the wanted rotation, takes its sign
  // from that place and reshapes the controls.
  MoveKeyPoint(segment + 1, q);
}
