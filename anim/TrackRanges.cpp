// Time ranges of a track: the keys from one time to another copied into a new
// track of the same kind.
#include <algorithm>
#include <cstring>
#include <vector>

#include "anim/OrientTrack.h"
#include "anim/Quaternion.h"
#include "anim/StepTrack.h"
#include "anim/Track.h"
#include "platform/korvath/Numbers.h"

void Track::SplitValueSegment(const double* segment, int32_t degree, double f, double* left, double* right) const {
  const int32_t dim = value.dimension, n = degree + 1;
  std::vector<double> work(segment, segment + static_cast<size_t>(n * dim));
  std::memcpy(left, work.data(), sizeof(double) * static_cast<size_t>(dim));
  std::memcpy(right + degree * dim, work.data() + degree * dim, sizeof(double) * static_cast<size_t>(dim));
  for (int32_t r = 1; r < n; ++r) {
    for (int32_t i = 0; i < n - r; ++i)
      for (int32_t k = 0; k < dim; ++k)
        work[static_cast<size_t>(i * dim + k)] += (work[static_cast<size_t>((i + 1) * dim + k)] -
                                                   work[static_cast<size_t>(i * dim + k)]) * f;
    std::memcpy(left + r * dim, work.data(), sizeof(double) * static_cast<size_t>(dim));
    std::memcpy(right + (degree - r) * dim, work.data() + (n - r - 1) * dim,
                sizeof(double) * static_cast<size_t>(dim));
  }
}

void OrientTrack::SplitValueSegment(const double* segment, int32_t degree, double f, double* left,
                                    double* right) const {
  double point[4];
  QuatSplineEval(segment, degree, f, point, left, right);
}

Track* Track::CopyTimeRange(double start, double end) const {
  if ((firstKeyTime == start && lastKeyTime == end) || (start < 0 && end < 0)) return static_cast<Track*>(Clone());
  if (keyCount < 1) return nullptr;
  if (start > end) std::swap(start, end);
  if (firstKeyTime > start && firstKeyTime > end) return nullptr;
  if (lastKeyTime < start && lastKeyTime < end) return nullptr;
  // A range that overlaps the keys is taken as far as the keys go.
  start = std::max(start, keyTimes.front());
  end = std::min(end, keyTimes.back());
  Track* range = MakeTrackByTag(GetTag());
  if (range == nullptr) return nullptr;
  range->InitTrack(attrKind, attrId, pointIndex);
  range->trackFlags = trackFlags;

  int32_t i1 = 0, i2 = 0;
  double u1 = 0, u2 = 0;
  const int32_t c1 = FindKeyInterval(start, keyTimes.data(), keyCount, &i1, &u1);
  const int32_t c2 = FindKeyInterval(end, keyTimes.data(), keyCount, &i2, &u2);
  const bool cutStart = c1 == kBetweenKeys, cutEnd = c2 == kBetweenKeys;
  // The keys: one at the start, those after it up to the end, one at the end.
  std::vector<double> times{cutStart ? start : keyTimes[static_cast<size_t>(i1)]};
  std::vector<int32_t> flags{cutStart ? 0 : keyFlags[static_cast<size_t>(i1)]};
  for (int32_t k = i1 + 1; k <= i2; ++k) {
    times.push_back(keyTimes[static_cast<size_t>(k)]);
    flags.push_back(keyFlags[static_cast<size_t>(k)]);
  }
  if (cutEnd && FpRCmp(end, times.back()) != 0) {
    times.push_back(end);
    flags.push_back(0);
  }
  const auto keys = static_cast<int32_t>(times.size());

  const int32_t dim = value.dimension;
  TrackCurve curve = value;
  curve.corners.clear();
  curve.points.clear();
  if (HasEaseTiming() == 0) {
    // Steps: a key made at either end holds the value in force there.
    curve.points.push_back(value.points[static_cast<size_t>(i1)]);
    for (int32_t k = i1 + 1; k <= i2; ++k) curve.points.push_back(value.points[static_cast<size_t>(k)]);
    if (static_cast<int32_t>(curve.points.size()) < keys) curve.points.push_back(value.points[static_cast<size_t>(i2)]);
  } else {
    // One arc of an orientation track is read as the cubic through its thirds.
    TrackCurve source = value;
    if (source.degree == 1 && source.Count() == 2 && dim == 4) {
      source.degree = 3;
      source.points.assign(16, 0.0);
      std::memcpy(source.Point(0), value.Point(0), 4 * sizeof(double));
      std::memcpy(source.Point(3), value.Point(1), 4 * sizeof(double));
      QuatSlerp(value.Point(0), value.Point(1), 1.0 / 3, source.Point(1));
      QuatSlerp(value.Point(0), value.Point(1), 2.0 / 3, source.Point(2));
    }
    const int32_t d = source.degree;
    curve.degree = d;
    const int32_t firstSeg = i1, lastSeg = cutEnd ? i2 : i2 - 1;
    curve.points.insert(curve.points.end(), source.Point(firstSeg * d), source.Point(firstSeg * d) + dim);
    std::vector<double> left(static_cast<size_t>((d + 1) * dim)), right(left.size()), piece(left.size());
    if (keys == 1 && cutStart) {
      // One time inside a segment: the one key lies where the motion is then.
      SplitValueSegment(source.Point(i1 * d), d, u1, left.data(), right.data());
      std::memcpy(curve.points.data(), right.data(), sizeof(double) * static_cast<size_t>(dim));
    }
    for (int32_t s = firstSeg; s <= lastSeg && keys > 1; ++s) {
      std::memcpy(piece.data(), source.Point(s * d), sizeof(double) * piece.size());
      double a = s == firstSeg && cutStart ? u1 : 0.0;
      const double b = s == lastSeg && cutEnd ? u2 : 1.0;
      if (b < 1.0) {
        SplitValueSegment(piece.data(), d, b, left.data(), right.data());
        piece = left;
        a = b > 0 ? a / b : 0.0;
      }
      if (a > 0.0) {
        SplitValueSegment(piece.data(), d, a, left.data(), right.data());
        piece = right;
      }
      if (s == firstSeg) std::memcpy(curve.points.data(), piece.data(), sizeof(double) * static_cast<size_t>(dim));
      curve.points.insert(curve.points.end(), piece.begin() + dim, piece.end());
    }
  }
  range->value = curve;
  range->hasKeyTable = true;
  range->keyTimes = times;
  range->keyParams.assign(static_cast<size_t>(keys), 0.0);
  range->keyFlags = flags;
  range->keyCount = keys;
  range->firstKeyTime = times.front();
  range->lastKeyTime = times.back();
  if (HasEaseTiming() != 0) {
    range->timing = TrackCurve{true, 0, 3, 1, {}, {}};
    range->TrimEaseAtEnds();
    range->NormalizeKeyTimes();
    range->BuildTimingCurve();
  }
  return range;
}
