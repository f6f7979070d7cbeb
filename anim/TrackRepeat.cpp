// Repeating a track's key pattern: the keys, their eases and the value curve follow
// themselves r more times.
#include <cstring>
#include <vector>

#include "anim/AnimErrors.h"
#include "anim/CGTimeBase.h"
#include "anim/OrientTrack.h"
#include "anim/Quaternion.h"
#include "anim/StepTrack.h"
#include "anim/Track.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"

namespace {

// The warning text queued when repetitions are cut to the key limit.
constexpr int32_t kRepeatLimitText = 37;
// The ease bits a key where two repetitions meet takes over from key 0: its
// ease-out with the amount, the link to the ease-in its span ends with, its shape.
constexpr int32_t kCarriedEase = kKeyEaseOut | 0xff00 | kKeyStartsEaseIn | kKeyEaseShape;

// Appends points 1 .. count-1 r times, each copy moved by `shift` (or not).
bool Grow(const TrackCurve& from, int32_t r, bool shift, TrackCurve* out) {
  const int32_t count = from.Count(), dim = from.dimension;
  if (count < 2 || dim < 1 || dim > 4) return false;
  const int64_t total = static_cast<int64_t>(count) + static_cast<int64_t>(r) * (count - 1);
  if (total > 3 * static_cast<int64_t>(kMaxTrackKeys)) return false;
  *out = from;
  out->points.reserve(static_cast<size_t>(total * dim));
  for (int32_t j = 0; j < r; ++j) {
    double move[4] = {};
    if (shift) {
      const double* last = out->points.data() + out->points.size() - static_cast<size_t>(dim);
      for (int32_t k = 0; k < dim; ++k) move[k] = last[k] - from.points[static_cast<size_t>(k)];
    }
    for (int32_t p = 1; p < count; ++p)
      for (int32_t k = 0; k < dim; ++k) out->points.push_back(from.Point(p)[k] + move[k]);
  }
  out->corners.clear();
  return true;
}

}  // namespace

bool Track::MakeRepeatedCurve(int32_t r, TrackCurve* out) const { return Grow(value, r, true, out); }

bool StepTrack::MakeRepeatedCurve(int32_t r, TrackCurve* out) const {
  if (value.dimension != 1 || value.degree != 1) return false;
  return Grow(value, r, false, out);
}

bool OrientTrack::MakeRepeatedCurve(int32_t r, TrackCurve* out) const {
  if (value.dimension != 4) return false;
  TrackCurve cubic = value;
  if (value.Count() == 2) {
    // One arc becomes a one-segment cubic with its controls at the thirds.
    cubic.degree = 3;
    cubic.points.assign(16, 0.0);
    std::memcpy(cubic.Point(0), value.Point(0), 4 * sizeof(double));
    std::memcpy(cubic.Point(3), value.Point(1), 4 * sizeof(double));
    QuatSlerp(value.Point(0), value.Point(1), 1.0 / 3, cubic.Point(1));
    QuatSlerp(value.Point(0), value.Point(1), 2.0 / 3, cubic.Point(2));
  }
  if (!Grow(cubic, r, false, out)) return false;
  for (int32_t p = cubic.Count(); p < out->Count(); ++p) QuatNearest(out->Point(p - 1), out->Point(p), out->Point(p));
  return true;
}

void Track::RepeatKeys(int32_t r) {
  const int32_t n = keyCount;
  if (n < 2 || r < 1) return;
  const int32_t bound = kMaxTrackKeys / (n - 1) - 1;
  if (r > bound) {
    ErrQSet(kErrModel, 2, kRepeatLimitText, 0);
    r = bound;
  }
  if (r < 1) return;
  TrackCurve grown;
  if (!MakeRepeatedCurve(r, &grown)) return;
  const double first = keyTimes.front();
  const double span = keyTimes[static_cast<size_t>(n - 1)] - first;
  const std::vector<int32_t> flags(keyFlags.begin(), keyFlags.begin() + n);
  for (int32_t j = 1; j <= r; ++j) {
    // The key where two repetitions meet eases out as key 0 does.
    int32_t& meet = keyFlags.back();
    meet = (meet & ~kCarriedEase) | (flags[0] & kCarriedEase);
    for (int32_t k = 1; k < n; ++k) {
      keyTimes.push_back(keyTimes[static_cast<size_t>(k)] + j * span);
      keyParams.push_back(0.0);
      keyFlags.push_back(flags[static_cast<size_t>(k)]);
    }
  }
  value = grown;
  keyCount = n + r * (n - 1);
  lastKeyTime = first + (r + 1) * span;
  selEnd = lastKeyTime;
  ExtendLatestTime(lastKeyTime, 0);
  MarkOwner();
  NormalizeKeyTimes();
  BuildTimingCurve();
}
