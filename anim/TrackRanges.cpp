// Time ranges of a track: the keys from one time to another copied into a new
// track of the same kind.
#include <algorithm>
#include <cstring>
#include <vector>

#include "anim/AnimErrors.h"
#include "anim/CGTimeBase.h"
#include "anim/OrientTrack.h"
#include "anim/Quaternion.h"
#include "anim/StepTrack.h"
#include "anim/Track.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/Numbers.h"

// Splits a Bézier segment of degree + 1 points at f by repeated interpolation (de Casteljau).
// After each round the first remaining point goes to left and the last to right, so left runs from
// the segment's start to f, right from f to its end, and both hold the point at f. For the
// one-dimensional cubic 0, 0, 8, 8 at f = 0.5 the rounds are 0, 4, 8, then 2, 6, then 4, giving
// left 0, 0, 2, 4 and right 4, 6, 8, 8.
void Track::SplitValueSegment(const double* segment, int32_t degree, double f, double* left, double* right) const {
  const int32_t dim = value.dimension, n = degree + 1;
  std::vector<double> work(segment, segment + static_cast<size_t>(n * dim));
  std::memcpy(left, work.data(), sizeof(double) * static_cast<size_t>(dim));
  std::memcpy(right + degree * dim, work.data() + degree * dim, sizeof(double) * static_cast<size_t>(dim));
  for (int32_t r = 1; r < n; ++r) {
    // Going upwards, each point is blended with a neighbour that still holds the previous round's
    // value, so the round can be done in place.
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
  // QuatSplineEval also fills in the point at f, which is not used here, as the callers want the
  // two halves.
  double point[4];
  QuatSplineEval(segment, degree, f, point, left, right);
}

// Works on a copy, so the stored curve stays as it is. An eased four-dimensional curve of degree 1
// with just two points becomes four points of degree 3; any other curve comes back unchanged.
// Callers then find segment s at point s * degree.
TrackCurve Track::CubicValue() const {
  // One arc of an orientation track is read as the cubic through its thirds.
  TrackCurve source = value;
  if (source.degree == 1 && source.Count() == 2 && source.dimension == 4 && HasEaseTiming() != 0) {
    source.degree = 3;
    source.points.assign(16, 0.0);
    std::memcpy(source.Point(0), value.Point(0), 4 * sizeof(double));
    std::memcpy(source.Point(3), value.Point(1), 4 * sizeof(double));
    QuatSlerp(value.Point(0), value.Point(1), 1.0 / 3, source.Point(1));
    QuatSlerp(value.Point(0), value.Point(1), 2.0 / 3, source.Point(2));
  }
  return source;
}

// Returns a new track that the caller must delete, or null when the range misses the keys or no
// track can be made. For keys at 0, 10, 20 and 30 the range 5 to 20 gives keys at 5, 10 and 20:
// the first is made with no flags, the others are copied with theirs. Equal times give a track of
// one key.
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
  // For a time between keys the index names the key before it, and the fraction is where the
  // segment from that key has to be split.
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
  // When start and end are the same time the start key already stands there, and a second key must
  // not follow it.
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
    // For keys at 0, 10 and 20 with values a, b and c, the range 5 to 15 has three keys but only
    // the values a and b so far; the key made at 15 repeats b.
    if (static_cast<int32_t>(curve.points.size()) < keys) curve.points.push_back(value.points[static_cast<size_t>(i2)]);
  } else {
    const TrackCurve source = CubicValue();
    const int32_t d = source.degree;
    curve.degree = d;
    // Segment s runs from key s to key s + 1, so an end inside a segment includes segment i2,
    // while an end on key i2 stops with the segment before it.
    const int32_t firstSeg = i1, lastSeg = cutEnd ? i2 : i2 - 1;
    // This point stands as it is for a single key that was not cut; otherwise the code below
    // overwrites it with the true start value.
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
        // The first cut has shortened the piece to the part up to b, so the start fraction is
        // rescaled to it. For a range from 0.25 to 0.75 of one segment the second cut falls at
        // 0.25 / 0.75, a third of the way along the piece.
        a = b > 0 ? a / b : 0.0;
      }
      if (a > 0.0) {
        SplitValueSegment(piece.data(), d, a, left.data(), right.data());
        piece = right;
      }
      if (s == firstSeg) std::memcpy(curve.points.data(), piece.data(), sizeof(double) * static_cast<size_t>(dim));
      // The piece's first point is the end of the piece before it and is left out, so three keys
      // of a cubic get 1 + 3 + 3 = 7 points.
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
    // The timing curve is not cut like the values: it starts empty and is built again for the new
    // keys.
    range->timing = TrackCurve{true, 0, 3, 1, {}, {}};
    range->TrimEaseAtEnds();
    range->NormalizeKeyTimes();
    range->BuildTimingCurve();
  }
  return range;
}

// ---- Cutting and pasting keys ----

namespace {

// Flag bits that belong to the span leaving a key and to the span arriving at it.
constexpr int32_t kOutgoingBits = kKeyEaseOut | kKeyStartsEaseIn | kKeyEaseShape | 0xFF00;
// The byte 0xFF00 goes with the outgoing side and 0xFF0000 with the incoming side, so clearing the
// byte of one leaves that of the other.
constexpr int32_t kIncomingBits = kKeyEaseIn | kKeyEndsEaseOut | 0xFF0000;

// The count is in reals, not points: nine reals of dimension 3 are three points, each moved by the
// same offset.
void AddTo(double* points, size_t count, int32_t dim, const double* offset) {
  for (size_t i = 0; i < count; ++i) points[i] += offset[i % static_cast<size_t>(dim)];
}

}  // namespace

// Walks the keys once, with open as the last key that starts an ease span still waiting for its
// end, or -1. A start and an end belong together when kKeyEaseOut is matched by kKeyEndsEaseOut
// and kKeyStartsEaseIn by kKeyEaseIn, each set on both keys or on neither. Where they disagree
// both lose their span bits, and so does a start that meets another start or the end of the track.
// The start keeps its kKeyEaseShape bits.
void Track::DropBrokenEaseSpans() {
  if (HasEaseTiming() == 0) return;
  int32_t open = -1;
  auto dropStart = [this](int32_t k) { keyFlags[static_cast<size_t>(k)] &= ~(kOutgoingBits & ~kKeyEaseShape); };
  for (int32_t k = 0; k < keyCount; ++k) {
    int32_t& f = keyFlags[static_cast<size_t>(k)];
    // The end is handled before the start, since one key can close a span and open the next;
    // clearing its incoming bits leaves its outgoing ones for the test below.
    if ((f & (kKeyEaseIn | kKeyEndsEaseOut)) != 0) {
      const int32_t fs = open >= 0 ? keyFlags[static_cast<size_t>(open)] : 0;
      const bool paired = open >= 0 && ((fs & kKeyEaseOut) != 0) == ((f & kKeyEndsEaseOut) != 0) &&
                          ((fs & kKeyStartsEaseIn) != 0) == ((f & kKeyEaseIn) != 0);
      if (!paired) {
        if (open >= 0) dropStart(open);
        f &= ~kIncomingBits;
      }
      open = -1;
    } else if ((f & (kKeyEaseOut | kKeyStartsEaseIn)) != 0 && open >= 0) {
      dropStart(open);
    }
    if ((f & (kKeyEaseOut | kKeyStartsEaseIn)) != 0) open = k;
  }
  if (open >= 0) dropStart(open);
}

// Replaces the value curve and the key table together, so they can't disagree in between. The
// caller must pass at least one time, as front and back are read, one flag word for each time, and
// a curve that fits that number of keys. Spans broken by the edit are dropped before the timing
// curve is built from the flags.
void Track::InstallKeys(TrackCurve curve, std::vector<double> times, std::vector<int32_t> flags) {
  curve.corners.clear();
  value = std::move(curve);
  keyCount = static_cast<int32_t>(times.size());
  keyParams.assign(times.size(), 0.0);
  keyTimes = std::move(times);
  keyFlags = std::move(flags);
  hasKeyTable = true;
  firstKeyTime = keyTimes.front();
  lastKeyTime = keyTimes.back();
  MarkOwner();
  if (HasEaseTiming() != 0) {
    DropBrokenEaseSpans();
    TrimEaseAtEnds();
    NormalizeKeyTimes();
    BuildTimingCurve();
  }
}

// Removes the keys after the selection's start up to its end and moves the later keys back by its
// length. For keys at 0, 10, 20 and 30 the range 5 to 20 leaves 0, a new key at 5, and the last
// one at 15. Answers 1 when done or when there was no key to remove, and 0 when the deletion is
// refused.
int32_t Track::DeleteSelectedRange() {
  const double start = selStart, end = selEnd;
  if (start < 0 || end < 0 || keyCount < 1 || FpRCmp(start, end) > 0) {
    PostAnimError(kAnimErrNoSelection);
    return 0;
  }
  if (FpRCmp(start, firstKeyTime) < 0 || FpRCmp(end, lastKeyTime) > 0) {
    PostAnimError(kAnimErrKeyIndex);
    return 0;
  }
  int32_t i0 = 0, i1 = 0;
  double u0 = 0, u1 = 0;
  const int32_t c0 = FindKeyInterval(start, keyTimes.data(), keyCount, &i0, &u0);
  const int32_t c1 = FindKeyInterval(end, keyTimes.data(), keyCount, &i1, &u1);
  if (FpRCmp(start, end) == 0) {
    // A range of no length: one key goes, or nothing.
    if (c0 != kAtKey) return 1;
    if (DeleteKey(i0) == 0) return 0;
    // The selection named the key that went.
    selStart = selEnd = -1.0;
    return 1;
  }
  const bool cutStart = c0 == kBetweenKeys, cutEnd = c1 == kBetweenKeys;
  // The key at the range's start stays (or is made); the keys after the end follow.
  const int32_t kept = i0 + 1 + (cutStart ? 1 : 0) + (keyCount - 1 - i1);
  // Selecting 0 to 30 of keys at 0, 10, 20 and 30 would leave just the key at 0, so it is refused
  // before anything changes.
  if (kept < 2) {
    pBeeper(kAnimBeep);
    PostAnimError(kAnimErrLastTwoKeys);
    return 0;
  }
  const double shift = end - start;
  std::vector<double> times(keyTimes.begin(), keyTimes.begin() + i0 + 1);
  std::vector<int32_t> flags(keyFlags.begin(), keyFlags.begin() + i0 + 1);
  if (cutStart) {
    times.push_back(start);
    flags.push_back(0);
  }
  // The joint at the start takes on the span that left the key at the end.
  int32_t& joint = flags.back();
  // An end inside a span gives the joint no outgoing bits. The reference must be used before the
  // next push_back, which may move the vector's storage.
  joint = (joint & ~kOutgoingBits) | (c1 == kAtKey ? keyFlags[static_cast<size_t>(i1)] & kOutgoingBits : 0);
  for (int32_t k = i1 + 1; k < keyCount; ++k) {
    times.push_back(keyTimes[static_cast<size_t>(k)] - shift);
    flags.push_back(keyFlags[static_cast<size_t>(k)]);
  }

  TrackCurve curve = value;
  curve.points.clear();
  if (HasEaseTiming() == 0) {
    // Steps: the value in force at the end holds from the start on.
    const auto& v = value.points;
    // A cut start keeps the value of key i0 and adds one for the new key; otherwise key i0 itself
    // takes the value pushed next. Both ways there is one value for each key.
    curve.points.assign(v.begin(), v.begin() + i0 + (cutStart ? 1 : 0));
    curve.points.push_back(v[static_cast<size_t>(i1)]);
    curve.points.insert(curve.points.end(), v.begin() + i1 + 1, v.end());
  } else {
    const TrackCurve source = CubicValue();
    const int32_t d = source.degree, dim = source.dimension;
    const auto seg = static_cast<size_t>((d + 1) * dim);
    std::vector<double> left(seg), right(seg);
    // The part before the start, ending at the value there.
    curve.degree = d;
    // Neighbouring segments share a point, so i0 segments of degree d have i0 * d + 1 points; two
    // cubic segments have 7.
    curve.points.assign(source.points.begin(), source.points.begin() + static_cast<ptrdiff_t>((i0 * d + 1) * dim));
    if (cutStart) {
      SplitValueSegment(source.Point(i0 * d), d, u0, left.data(), right.data());
      curve.points.insert(curve.points.end(), left.begin() + dim, left.end());
    }
    // The part after the end, starting at the value there.
    std::vector<double> after;
    if (cutEnd) {
      SplitValueSegment(source.Point(i1 * d), d, u1, left.data(), right.data());
      after.assign(right.begin(), right.end());
      // The right half already ends with the first point of the next segment, so the copy starts
      // one point further on.
      after.insert(after.end(), source.points.begin() + static_cast<ptrdiff_t>(((i1 + 1) * d + 1) * dim),
                   source.points.end());
    } else {
      after.assign(source.points.begin() + static_cast<ptrdiff_t>(i1 * d * dim), source.points.end());
    }
    // This points into curve.points and holds only until the insertion below, which may move the
    // storage.
    double* atStart = curve.Point(curve.Count() - 1);
    if (dim <= 3) {
      // The motion walks on from where the range began.
      std::vector<double> offset(static_cast<size_t>(dim));
      // If the value is 5 at the start and 12 at the end, the offset is -7 and a later value of 20
      // becomes 13, so the curve has no jump at the joint.
      for (int32_t i = 0; i < dim; ++i) offset[static_cast<size_t>(i)] = atStart[i] - after[static_cast<size_t>(i)];
      AddTo(after.data(), after.size(), dim, offset.data());
    } else {
      // Rotations and colours keep their later values: the joint takes the end's.
      std::memcpy(atStart, after.data(), sizeof(double) * static_cast<size_t>(dim));
    }
    curve.points.insert(curve.points.end(), after.begin() + dim, after.end());
  }
  InstallKeys(std::move(curve), std::move(times), std::move(flags));
  ExtendLatestTime(0.0, 1);
  selStart = selEnd = -1.0;
  return 1;
}

// Inserts the clip's keys at the selection's start, after deleting the selected range if it has
// any length, and pushes the later keys back by the clip's duration. The clip must match in value
// dimension and in whether it has ease timing. It is only read and stays the caller's to delete.
int32_t Track::PasteOverSelection(const Track* clip) {
  if (clip == nullptr || clip->keyCount < 1 || clip->ValueDimension() != ValueDimension() ||
      clip->HasEaseTiming() != HasEaseTiming() || !clip->value.present) {
    PostAnimError(kAnimErrPasteClass);
    return 0;
  }
  if (selStart < 0 || selEnd < 0 || keyCount < 1) {
    PostAnimError(kAnimErrNoSelection);
    return 0;
  }
  const bool steps = HasEaseTiming() == 0;
  if (FpRCmp(selStart, selEnd) != 0) {
    // Steps paste only at a point.
    if (steps) return 0;
    // DeleteSelectedRange clears the selection, so the insertion time is kept here and set again
    // afterwards.
    const double at = std::min(selStart, selEnd);
    if (DeleteSelectedRange() == 0) return 0;
    selStart = selEnd = at;
  }
  const double t = selStart;
  // A single key has no duration and no segment to splice in, so it goes in as an ordinary new
  // key.
  if (clip->keyCount == 1) {
    double v[4] = {};
    clip->ReadKeyValue(0, v);
    const int32_t added = GetTag() == kTagOrientTrack ? static_cast<OrientTrack*>(this)->AddQuatKey(t, v)
                                                       : AddKey(t, v);
    if (added != 0 && !steps) selStart = selEnd = -1.0;
    return added;
  }
  // The sum is one more than the result when the insertion falls on a key, as that key and the
  // clip's first become one.
  if (keyCount + clip->keyCount > kMaxTrackKeys) {
    pBeeper(kAnimBeep);
    PostAnimError(kAnimErrTooManyKeys);
    return 0;
  }
  int32_t k = 0;
  double f = 0.0;
  const int32_t code = FindKeyInterval(t, keyTimes.data(), keyCount, &k, &f);
  // With keys at 0, 10 and 20 and a clip of two keys at 100 and 105, moveClip is -90 and duration
  // 5 for a paste at 10, giving keys at 0, 10, 15 and 25. Pasted at 12 the same clip gives 0, 10,
  // 12, 17 and 25.
  const double moveClip = t - clip->firstKeyTime;
  const double duration = clip->lastKeyTime - clip->firstKeyTime;
  // This track's keys before the insertion, the insertion key, the clipboard's later
  // keys, and this track's later keys moved by the clipboard's duration.
  const int32_t leftKeys = code == kBeforeKeys ? 0 : code == kAtKey ? k : k + 1;
  const int32_t rightFrom = code == kAtKey ? k + 1 : leftKeys;
  std::vector<double> times(keyTimes.begin(), keyTimes.begin() + leftKeys);
  std::vector<int32_t> flags(keyFlags.begin(), keyFlags.begin() + leftKeys);
  for (int32_t c = 0; c < clip->keyCount; ++c) {
    times.push_back(clip->keyTimes[static_cast<size_t>(c)] + moveClip);
    // The clip's flags may not fit the spans on either side; InstallKeys drops ease spans left
    // without a partner.
    flags.push_back(clip->keyFlags[static_cast<size_t>(c)]);
  }
  // The key at the insertion keeps what it had and takes on the clipboard's first flags.
  if (code == kAtKey) flags[static_cast<size_t>(leftKeys)] |= keyFlags[static_cast<size_t>(k)];
  for (int32_t r = rightFrom; r < keyCount; ++r) {
    times.push_back(keyTimes[static_cast<size_t>(r)] + duration);
    flags.push_back(keyFlags[static_cast<size_t>(r)]);
  }

  TrackCurve curve = value;
  curve.points.clear();
  if (steps) {
    const auto& v = value.points;
    const auto& cv = clip->value.points;
    curve.points.assign(v.begin(), v.begin() + leftKeys);
    curve.points.insert(curve.points.end(), cv.begin(), cv.begin() + clip->keyCount);
    curve.points.insert(curve.points.end(), v.begin() + rightFrom, v.begin() + keyCount);
    // Pasting steps leaves the selection where it was, unlike the paste of eased keys, which
    // clears it at the end.
    const double keepStart = selStart, keepEnd = selEnd;
    InstallKeys(std::move(curve), std::move(times), std::move(flags));
    selStart = keepStart;
    selEnd = keepEnd;
    ExtendLatestTime(lastKeyTime, 0);
    return 1;
  }

  const TrackCurve source = CubicValue();
  const TrackCurve pasted = clip->CubicValue();
  // The indexing below takes both curves as cubic; CubicValue raises the single arc of degree 1
  // that would not fit it.
  const int32_t d = 3, dim = source.dimension;
  const auto seg = static_cast<size_t>((d + 1) * dim);
  std::vector<double> left(seg), right(seg), here(static_cast<size_t>(dim));
  // The part before the insertion, ending at the value there.
  std::vector<double> before, after;
  // Each case sets here to the value at the insertion. Where both parts exist, before ends and
  // after begins with that same point. An insertion before the keys leaves before empty, one after
  // them leaves after empty, and the later branches test for this.
  if (code == kBeforeKeys) {
    here.assign(source.Point(0), source.Point(0) + dim);
    after = source.points;
  } else if (code == kAfterKeys) {
    before = source.points;
    here.assign(source.Point(source.Count() - 1), source.Point(source.Count() - 1) + dim);
  } else if (code == kAtKey) {
    before.assign(source.points.begin(), source.points.begin() + static_cast<ptrdiff_t>((k * d + 1) * dim));
    after.assign(source.points.begin() + static_cast<ptrdiff_t>(k * d * dim), source.points.end());
    here.assign(source.Point(k * d), source.Point(k * d) + dim);
  } else {
    SplitValueSegment(source.Point(k * d), d, f, left.data(), right.data());
    before.assign(source.points.begin(), source.points.begin() + static_cast<ptrdiff_t>((k * d + 1) * dim));
    before.insert(before.end(), left.begin() + dim, left.end());
    after.assign(right.begin(), right.end());
    after.insert(after.end(), source.points.begin() + static_cast<ptrdiff_t>(((k + 1) * d + 1) * dim),
                 source.points.end());
    here.assign(left.end() - dim, left.end());
  }
  // Values of up to three reals continue: the pasted keys start at the value at the
  // insertion, and the later keys go on from where the pasted ones end.
  std::vector<double> middle = pasted.points;
  // With 4 at the insertion and a one-dimensional clip running from 10 to 12, the pasted part
  // becomes 4 to 6. The later keys then rise by 2, so that they start at 6. Values of four reals
  // are not shifted.
  if (dim <= 3) {
    std::vector<double> offset(static_cast<size_t>(dim));
    for (int32_t i = 0; i < dim; ++i) offset[static_cast<size_t>(i)] = here[static_cast<size_t>(i)] - middle[static_cast<size_t>(i)];
    AddTo(middle.data(), middle.size(), dim, offset.data());
    if (!after.empty()) {
      for (int32_t i = 0; i < dim; ++i)
        offset[static_cast<size_t>(i)] = middle[middle.size() - static_cast<size_t>(dim - i)] - after[static_cast<size_t>(i)];
      AddTo(after.data(), after.size(), dim, offset.data());
    }
  }
  // Where the insertion lies outside the keys a segment joins the parts (still
  // when the values meet).
  auto joinTo = [dim](std::vector<double>* points, const double* to) {
    // Adds one straight cubic segment: from 0 to 9 the new points are 3, 6 and 9. The inner points
    // are worked out before the insertions, as these may move the storage that from points into.
    // For the same reason to must not point into the vector being extended.
    const double* from = points->data() + points->size() - static_cast<size_t>(dim);
    std::vector<double> h(static_cast<size_t>(2 * dim));
    for (int32_t i = 0; i < dim; ++i) {
      h[static_cast<size_t>(i)] = from[i] + (to[i] - from[i]) / 3;
      h[static_cast<size_t>(dim + i)] = from[i] + 2 * (to[i] - from[i]) / 3;
    }
    points->insert(points->end(), h.begin(), h.end());
    points->insert(points->end(), to, to + dim);
  };
  if (code == kAfterKeys) {
    joinTo(&before, middle.data());
    curve.points = before;
  } else if (!before.empty()) {
    curve.points = before;
    // The insertion joint is shared: the pasted part goes on from it.
  } else {
    curve.points.assign(middle.begin(), middle.begin() + dim);
  }
  if (code == kAfterKeys || code == kBeforeKeys || before.empty()) {
    curve.points.insert(curve.points.end(), middle.begin() + dim, middle.end());
  } else {
    // The pasted part's first value replaces the joint. For up to three reals it is the same value
    // after the shift; for four the clip's own value wins from here on.
    std::memcpy(curve.points.data() + curve.points.size() - static_cast<size_t>(dim), middle.data(),
                sizeof(double) * static_cast<size_t>(dim));
    curve.points.insert(curve.points.end(), middle.begin() + dim, middle.end());
  }
  // The joining segment lasts from the clip's end to this track's first key. It keeps the gap
  // there was between the insertion time and that key, as both were moved by the clip's duration.
  if (code == kBeforeKeys) {
    joinTo(&curve.points, after.data());
    curve.points.insert(curve.points.end(), after.begin() + dim, after.end());
  } else if (!after.empty()) {
    curve.points.insert(curve.points.end(), after.begin() + dim, after.end());
  }
  curve.degree = d;
  // A quaternion and its negative are the same rotation, but interpolating between opposite signs
  // takes the long way round. Going from left to right, each point is compared with a predecessor
  // that has already been corrected.
  if (GetTag() == kTagOrientTrack) {
    // Each rotation after the insertion lies in its predecessor's hemisphere.
    for (int32_t i = std::max(1, static_cast<int32_t>(before.size()) / dim); i < curve.Count(); ++i)
      if (QuatDot(curve.Point(i - 1), curve.Point(i)) < 0)
        for (int32_t c = 0; c < 4; ++c) curve.Point(i)[c] = -curve.Point(i)[c];
  }
  InstallKeys(std::move(curve), std::move(times), std::move(flags));
  // InstallKeys has just set lastKeyTime to the new last key, so this call must come after it.
  ExtendLatestTime(lastKeyTime, 0);
  selStart = selEnd = -1.0;
  return 1;
}
