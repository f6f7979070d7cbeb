/*
 * Animates one attribute: a time is turned into a key parameter by the timing curve, and the value
 * curve is then read at that parameter. Key edits change the parallel time, parameter and flag
 * tables, the key count and the value curve together, after which the parameters are normalized
 * and the timing curve is built again. AddKey chooses the case, while virtual builders place the
 * points, so a kind can replace single steps. Write and Read must keep the same field order, and
 * Read checks counts and numbers before the track is used. The factories at the end pick the class
 * by tag or by dictionary entry.
 */
#include "anim/Track.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "anim/AnimErrors.h"
#include "anim/Behaviour.h"
#include "anim/CGTimeBase.h"
#include "anim/ColorTrack.h"
#include "anim/CoordTrack.h"
#include "anim/OrientTrack.h"
#include "anim/StepTrack.h"
#include "anim/MotionPaths.h"
#include "core/GlobVars.h"
#include "model/document/CGModel.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "curves/CurveData.h"
#include "curves/CurveDataRecord.h"
#include "curves/CurveEdit.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Vect.h"
#include "script/DDEntry.h"

namespace {

// One mode shared by all tracks. It is read at the moment a key is appended or prepended, so
// changing it leaves existing curves as they are.
bool gStraight = false;

// Bytes left in the input stream. Read holds the record's counts against this before it sizes its
// tables.
int64_t RemainingInput() {
  const int32_t stream = GetInputStream();
  return GetStreamLength(stream) - GetStreamPosition(stream);
}

// Writes a header of six longs, then the corner parameters, then the points. A curve that is not
// present writes nothing and counts as success; any other result than 0 is a failure.
int32_t WriteCurveBlock(const TrackCurve& curve) {
  if (!curve.present) return 0;
  const auto corners = static_cast<int32_t>(curve.corners.size());
  const int32_t head[6] = {kCurveDataRecordVersion, curve.rational, curve.degree, curve.Count(), curve.dimension,
                           corners};
  if (WriteLongs(head, 6) != 0) return 1;
  if (corners > 0 && WriteReals(curve.corners.data(), corners) != 0) return 1;
  const auto reals = static_cast<int32_t>(curve.points.size());
  return reals > 0 ? WriteReals(curve.points.data(), reals) : 0;
}

void Lerp(int32_t dim, const double* a, const double* b, double f, double* out) {
  for (int32_t i = 0; i < dim; ++i) out[i] = a[i] + (b[i] - a[i]) * f;
}

bool JointsEqual(int32_t dim, const double* a, const double* b) {
  for (int32_t i = 0; i < dim; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace

bool ReadTrackCurveBlock(TrackCurve* curve) {
  const MemHandle h = ReadCurveDataRecord();
  if (h == 0) return false;
  {
    // The points are copied out while the record is locked. The inner scope ends the lock before
    // the handle is released below.
    CurveDataLock lock(h);
    const CurveData& rec = *lock;
    curve->present = true;
    curve->rational = rec.Rational();
    curve->degree = rec.Degree();
    curve->dimension = rec.Dimension();
    curve->points.assign(rec.Points(), rec.Points() + static_cast<size_t>(rec.Count()) * rec.Dimension());
    curve->corners.clear();
    if (rec.CornerHandle() != 0)
      for (int32_t i = 0; i < rec.CornerCount(); ++i) curve->corners.push_back(CornerParamAt(rec, i));
  }
  ReleaseCurveData(h);
  return true;
}

void SetStraightInterpolation(bool straight) { gStraight = straight; }
bool GetStraightInterpolation() { return gStraight; }

// With the table 0, 1, 3, the time 2 gives index 1, kBetweenKeys and fraction 0.5; the time 3
// gives index 2, kAtKey and fraction 1; the time 4 gives index 2 and kAfterKeys. An empty table
// gives index -1 and kAfterKeys, so callers must not use the index unchecked.
int32_t FindKeyInterval(double time, const double* table, int32_t count, int32_t* index, double* fraction) {
  if (count <= 0) {
    *index = -1;
    return kAfterKeys;
  }
  if (FpRCmp(time, table[0]) < 0) {
    *index = 0;
    return kBeforeKeys;
  }
  // Stops at the first entry that is not before the time, so among keys at equal times the lowest
  // index is found.
  int32_t i = 0;
  for (; i < count; ++i) {
    if (FpRCmp(time, table[i]) <= 0) break;
    if (i + 1 < count && FpRCmp(time, table[i + 1]) < 0) break;
  }
  if (i >= count) {
    *index = count - 1;
    if (FpRCmp(time, table[count - 1]) > 0) return kAfterKeys;
    i = count - 1;
  }
  *index = i;
  const int32_t code = FpRCmp(time, table[i]) == 0 ? kAtKey : kBetweenKeys;
  if (fraction != nullptr) {
    // The last entry has no span after it, and a span of no length would divide by zero. Both
    // report the fraction 1.
    if (i == count - 1 || FpRSign(table[i + 1] - table[i]) == 0) {
      *fraction = 1.0;
    } else {
      *fraction = (time - table[i]) / (table[i + 1] - table[i]);
    }
  }
  return code;
}

// De Casteljau in place: each round blends neighbouring points until one is left, and going upward
// in i reads point i + 1 before it is overwritten. The work array holds four points of four reals,
// so neither the degree may pass 3 nor the dimension 4. With degree 1, the points 2 and 6 at u =
// 0.25 give 3.
void EvalBezierSegment(const double* points, int32_t degree, int32_t dimension, double u, double* out) {
  double work[4 * 4];
  const int32_t n = degree + 1;
  std::memcpy(work, points, sizeof(double) * static_cast<size_t>(n * dimension));
  for (int32_t r = 1; r < n; ++r)
    for (int32_t i = 0; i < n - r; ++i)
      for (int32_t k = 0; k < dimension; ++k)
        work[i * dimension + k] = work[i * dimension + k] * (1 - u) + work[(i + 1) * dimension + k] * u;
  std::memcpy(out, work, sizeof(double) * static_cast<size_t>(dimension));
}

// ---- Object ----

TypeTag Track::GetTag() const { return kTagTrack; }
// The base kind holds one real and has eases. FirstKeyOrLimit and Read size curves by the
// dimension, and NormalizeKeyTimes and Read branch on the timing answer, so a kind changes their
// behaviour by overriding these.
int32_t Track::ValueDimension() const { return 1; }
int32_t Track::HasEaseTiming() const { return 1; }
int32_t Track::NameStringId() const { return 304; }

void Track::Delete() {
  // The model's current track must not outlive it.
  if (CGModel* model = GetCurrentModel()) {
    CObject* object = nullptr;
    CObject* track = nullptr;
    model->GetSelectedTrack(&object, &track);
    // Only the track part of the selection is cleared; the object stays selected.
    if (track == this) model->SetSelectedTrack(object, nullptr);
  }
  DeleteBlock();
}

// The virtual tag makes the copy the same class as this track. The copy starts with no owner,
// since InitTrack clears it and CopyInto keeps the target's own; the caller has to attach it. Null
// when the factory gives no track.
CObject* Track::Clone() const {
  Track* copy = MakeTrackByTag(GetTag());
  if (copy == nullptr) return nullptr;
  copy->InitTrack(attrKind, attrId, pointIndex);
  CopyInto(copy);
  return copy;
}

// Puts the track in the state without keys that FirstKeyOrLimit expects: no value curve, no key
// table and a count of 0. A selection time of -1 means no selection. The owner is dropped too, so
// SetBehaviour has to come after this call.
void Track::InitTrack(int32_t kind, int32_t id, int32_t point) {
  attrKind = kind;
  attrId = id;
  pointIndex = point;
  selStart = selEnd = -1.0;
  firstKeyTime = lastKeyTime = 0.0;
  value = TrackCurve{};
  timing = TrackCurve{};
  samples.clear();
  hasKeyTable = false;
  keyTimes.clear();
  keyParams.clear();
  keyFlags.clear();
  keySample.clear();
  rebuildSuspended = 0;
  keyCount = sampleCount = 0;
  trackFlags = 0;
  motionPathRef = 0;
  shownPath = 0;
  behaviour = nullptr;
}

// The target keeps its own owner and its own rebuild suspension; everything else that describes
// the keys is replaced. Copying a track into itself does nothing.
void Track::CopyInto(Track* target) const {
  if (target == nullptr || target == this) return;
  Behaviour* owner = target->behaviour;
  target->selStart = selStart;
  target->selEnd = selEnd;
  target->firstKeyTime = firstKeyTime;
  target->lastKeyTime = lastKeyTime;
  target->value = value;
  target->timing = timing;
  target->samples = samples;
  target->hasKeyTable = hasKeyTable;
  target->keyTimes = keyTimes;
  target->keyParams = keyParams;
  target->keyFlags = keyFlags;
  target->keySample = keySample;
  target->keyCount = keyCount;
  target->sampleCount = sampleCount;
  target->attrKind = attrKind;
  target->attrId = attrId;
  target->trackFlags = trackFlags;
  target->pointIndex = pointIndex;
  // The shown path belongs to this track; the copy shows none.
  target->motionPathRef = 0;
  target->shownPath = 0;
  target->behaviour = owner;
}

void Track::MarkOwner() {
  if (behaviour != nullptr) behaviour->MarkForUpdate();
}

// ---- Keys ----

double Track::GetKeyTime(int32_t index) const {
  if (index < 0 || index >= keyCount) return -1.0;
  return keyTimes[static_cast<size_t>(index)];
}

bool Track::ContainsTime(double time) const {
  return FpRCmp(firstKeyTime, time) <= 0 && FpRCmp(time, lastKeyTime) <= 0;
}

int32_t Track::GetKeyFlags(int32_t index) const {
  if (index < 0 || index >= keyCount) return 0;
  return keyFlags[static_cast<size_t>(index)];
}

void Track::GetKeyEaseBits(int32_t index, int32_t* easeIn, int32_t* easeOut, int32_t* endsOut,
                           int32_t* startsIn) const {
  if (index < 0 || index >= keyCount) return;
  const int32_t f = keyFlags[static_cast<size_t>(index)];
  // The position in this array is the bit number in the key flags, so the order must follow the
  // flag values 0x1, 0x2, 0x4, 0x8.
  int32_t* outs[4] = {easeIn, easeOut, endsOut, startsIn};
  for (int32_t bit = 0; bit < 4; ++bit)
    if (outs[bit] != nullptr) *outs[bit] = (f >> bit) & 1;
}

void Track::SetKeyEaseBits(int32_t index, int32_t easeIn, int32_t easeOut, int32_t endsOut, int32_t startsIn) {
  if (index < 0 || index >= keyCount) return;
  int32_t& f = keyFlags[static_cast<size_t>(index)];
  const int32_t on[4] = {easeIn, easeOut, endsOut, startsIn};
  // Only the four span bits are written; the shape bit 0x10 keeps its value.
  for (int32_t bit = 0; bit < 4; ++bit) f = on[bit] != 0 ? f | (1 << bit) : f & ~(1 << bit);
}

// Counts degree points for each new key on top of the present ones, taken as at least four. With
// degree 3, 4 points, 3 dimensions and n = 1 this is (3 + 4) * 3 * 8 + 40 = 208 bytes, and a joint
// table adds 1 * (3 / 3 + 2) * 8 = 24.
int32_t CurveHandleSize(const CurveData& rec, int32_t n) {
  const int32_t degree = rec.Degree(), count = rec.Count(), dim = rec.Dimension();
  int32_t size = (n * degree + std::max(count, 4)) * dim * 8 + 40;
  if (rec.JointFlag() != 0 && degree > 0) size += n * ((count - 1) / degree + 2) * 8;
  return size;
}

// Key k sits at point k * degree, so on a cubic curve key 2 is point 6. Returns 0 and leaves the
// output alone when the curve has no such point.
int32_t Track::ReadKeyValue(int32_t index, double* out) const {
  const int32_t p = index * value.degree;
  if (p < 0 || p >= value.Count()) return 0;
  std::memcpy(out, value.Point(p), sizeof(double) * static_cast<size_t>(value.dimension));
  return 1;
}

// Writes the joint alone: the handles beside it stay where they are, the owner is not marked and
// nothing is rebuilt. MoveKeyPoint therefore uses it only for a curve of a single point.
void Track::SetKeyValue(int32_t index, const double* v) {
  const int32_t p = index * value.degree;
  if (p < 0 || p >= value.Count()) return;
  std::memcpy(value.Point(p), v, sizeof(double) * static_cast<size_t>(value.dimension));
}

// Segment k of the curve spans breaks k and k + 1. Times before or after the breaks hold the first
// or last joint, and a time on a break reads its joint directly. Without breaks the result is 0,
// though the first point is still copied out when the curve has one.
int32_t Track::EvalPiecewise(double time, const double* breaks, int32_t count, const TrackCurve& curve,
                             double* out) const {
  const int32_t dim = curve.dimension;
  if (count <= 0 || curve.Count() == 0) {
    if (curve.Count() > 0) std::memcpy(out, curve.Point(0), sizeof(double) * static_cast<size_t>(dim));
    return 0;
  }
  int32_t index = 0;
  double fraction = 0.0;
  const int32_t code = FindKeyInterval(time, breaks, count, &index, &fraction);
  const int32_t d = curve.degree;
  if (code == kBetweenKeys && (index + 1) * d < curve.Count()) {
    EvalBezierSegment(curve.Point(index * d), d, dim, fraction, out);
    return 1;
  }
  if (code == kBeforeKeys) index = 0;
  // The clamp keeps the read inside the points when the curve has fewer joints than there are
  // breaks.
  const int32_t p = std::min(index * d, curve.Count() - 1);
  std::memcpy(out, curve.Point(p), sizeof(double) * static_cast<size_t>(dim));
  return 1;
}

int32_t Track::PathValue(double, double*) { return 0; }

// With keys at 0, 2 and 4 the parameters are 0, 0.5 and 1; if the timing curve yields u = 0.25,
// the value is read halfway along the first segment. With arc-length timing u goes to PathValue
// instead. No samples, as after the first key, means no value and a result of 0.
int32_t Track::ValueAtTime(double time, double* out) {
  double u = 0.0;
  if (EvalPiecewise(time, samples.data(), sampleCount, timing, &u) == 0) return 0;
  if ((trackFlags & kTrackArcLengthTiming) != 0) return PathValue(u, out);
  return EvalPiecewise(u, keyParams.data(), keyCount, value, out);
}

// Does nothing while suspended. EnableRebuild only changes the flag, so a caller that suspended
// the rebuild has to cause one itself after its last change.
void Track::Rebuild() {
  if (!RebuildEnabled()) return;
  NormalizeKeyTimes();
  BuildTimingCurve();
  // A shown path follows every key change.
  if (shownPath != 0) RefreshTrackPathCurve(this);
}

int32_t Track::FirstKeyOrLimit(double time, const double* v) {
  MarkOwner();
  if (!value.present) {
    // Keys without a value curve contradict each other, so the call is refused instead of starting
    // the track over.
    if (hasKeyTable || keyCount != 0) {
      PostAnimError(kAnimErrNoValueCurve);
      return 0;
    }
    // Kinds without timing step from key to key: one point a key, no timing curve.
    const int32_t dim = ValueDimension();
    const bool timed = HasEaseTiming() != 0;
    // The curve already carries its final degree but has just one point, the joint of the only
    // key. The handles come with the second key.
    value = TrackCurve{true, 0, timed ? 3 : 1, dim, std::vector<double>(static_cast<size_t>(dim)), {}};
    if (timed) timing = TrackCurve{true, 0, 3, 1, {}, {}};
    samples.clear();
    hasKeyTable = true;
    keyTimes.assign(1, time);
    keyParams.assign(1, 0.0);
    keyFlags.assign(1, 0);
    // The kind's own writer takes the value in its input form.
    SetKeyValue(0, v);
    firstKeyTime = time;
    sampleCount = 0;
    keyCount = 1;
    return 1;
  }
  if (keyCount >= kMaxTrackKeys) {
    pBeeper(kAnimBeep);
    PostAnimError(kAnimErrTooManyKeys);
    return 0;
  }
  return -1;
}

// The first key, the second key and a key on an existing time are settled separately; the
// remaining cases can rely on at least one whole segment. The value points and the three key
// tables must grow at the same place, or every later index would pair a time with the wrong value.
int32_t Track::AddKey(double time, const double* v) {
  if (const int32_t settled = FirstKeyOrLimit(time, v); settled >= 0) return settled;
  if (keyCount == 1) {
    const int32_t order = FpRCmp(time, keyTimes[0]);
    if (order == 0) {
      SetKeyValue(0, v);
      return 1;
    }
    // The second key goes before or after the first by time.
    const bool before = order < 0;
    AddSecondKeyPoint(v, before);
    keyTimes.insert(before ? keyTimes.begin() : keyTimes.end(), time);
    // A placeholder, as in the insertions below: for kinds with timing, Rebuild fills in the
    // parameters once all times are in place.
    keyParams.push_back(0.0);
    keyFlags.insert(before ? keyFlags.begin() : keyFlags.end(), 0);
    firstKeyTime = keyTimes[0];
    lastKeyTime = keyTimes[1];
    ExtendLatestTime(lastKeyTime, 0);
    keyCount = 2;
    RepairKeyTangents(1);
  } else {
    int32_t index = 0;
    double fraction = 0.0;
    const int32_t code = FindKeyInterval(time, keyTimes.data(), keyCount, &index, &fraction);
    if (code == kAtKey) {
      // A closed curve's other end moved with this key.
      if (MoveKeyPoint(index, v)) RepairKeyTangents(index == 0 ? keyCount - 1 : 0);
      RepairKeyTangents(index);
    } else {
      value.degree = 3;
      if (code == kBeforeKeys) {
        PrependKeyPoint(v);
        keyTimes.insert(keyTimes.begin(), time);
        keyParams.insert(keyParams.begin(), 0.0);
        keyFlags.insert(keyFlags.begin(), 0);
        firstKeyTime = time;
        // The count has to rise before the repair, which rejects any index not below it.
        ++keyCount;
        RepairKeyTangents(0);
      } else if (code == kAfterKeys) {
        AppendKeyPoint(v);
        keyTimes.push_back(time);
        keyParams.push_back(0.0);
        keyFlags.push_back(0);
        lastKeyTime = time;
        ExtendLatestTime(time, 0);
        ++keyCount;
        RepairKeyTangents(keyCount - 1);
      } else {
        // The fraction of the key span in time serves as the curve parameter of the split. The new
        // key comes after key index, hence the index + 1 in the insertions.
        SplitAndSetKeyPoint(index, fraction, v);
        keyTimes.insert(keyTimes.begin() + index + 1, time);
        keyParams.insert(keyParams.begin() + index + 1, 0.0);
        keyFlags.insert(keyFlags.begin() + index + 1, 0);
        ++keyCount;
        RepairKeyTangents(index + 1);
      }
    }
  }
  Rebuild();
  return 1;
}

void Track::AddSecondKeyPoint(const double* v, bool before) {
  // One straight segment joins the two keys.
  const int32_t dim = value.dimension;
  // Both ends are copied first: the resize can move the points, and when the new key goes in front
  // it takes the place of the old one. From 0 to 9 the four points become 0, 3, 6, 9.
  std::vector<double> from(value.Point(0), value.Point(0) + dim), to(v, v + dim);
  if (before) std::swap(from, to);
  value.points.resize(static_cast<size_t>(4 * dim));
  for (int32_t k = 0; k < dim; ++k) {
    const double third = (to[k] - from[k]) / 3;
    value.Point(0)[k] = from[k];
    value.Point(1)[k] = from[k] + third;
    value.Point(2)[k] = value.Point(1)[k] + third;
    value.Point(3)[k] = to[k];
  }
}

// n keys on a cubic curve need 3n - 2 points, so 4 keys need 10. More points are accepted, and no
// keys need none.
bool Track::ValueCurveFits() const {
  return value.degree == 3 && value.Count() >= (keyCount > 0 ? 3 * keyCount - 2 : 0);
}

// When a neighbouring key has exactly the same value, both handles between the two are put on the
// joint. Otherwise the curve could swing away and back between equal keys instead of holding
// still.
void Track::RepairKeyTangents(int32_t index) {
  const int32_t d = value.degree, dim = value.dimension;
  if (d != 3 || index < 0 || index >= keyCount) return;
  const double* joint = value.Point(index * d);
  if (index > 0 && JointsEqual(dim, joint, value.Point((index - 1) * d))) {
    std::memcpy(value.Point(index * d - 1), joint, sizeof(double) * static_cast<size_t>(dim));
    std::memcpy(value.Point(index * d - 2), joint, sizeof(double) * static_cast<size_t>(dim));
  }
  if (index + 1 < keyCount && JointsEqual(dim, joint, value.Point((index + 1) * d))) {
    std::memcpy(value.Point(index * d + 1), joint, sizeof(double) * static_cast<size_t>(dim));
    std::memcpy(value.Point(index * d + 2), joint, sizeof(double) * static_cast<size_t>(dim));
  }
}

bool Track::MoveKeyPoint(int32_t index, const double* v) {
  const int32_t n = value.Count(), dim = value.dimension;
  // A single point has no handles and no other end, so replacing the joint is enough.
  if (n < 2) {
    if (index == 0) SetKeyValue(0, v);
    return false;
  }
  // Ends that meet make a closed curve, unless the curve is one point throughout.
  const double* first = value.Point(0);
  bool closed = FpRSign(VectDist(dim, first, value.Point(n - 1))) == 0;
  if (closed) {
    closed = false;
    for (int32_t i = 1; i < n - 1 && !closed; ++i) closed = FpRSign(VectDist(dim, first, value.Point(i))) != 0;
  }
  MoveJointInPoints(value.points.data(), n, value.degree, dim, index, closed, v);
  // True tells AddKey that the opposite end moved as well, so the segment there needs its handles
  // checked too.
  return closed && (index == 0 || index * value.degree == n - 1);
}

// Adds the new segment's two handles and its joint. Straight mode from 0 to 9 adds 3, 6, 9. Smooth
// mode also rewrites the incoming handle of the old last key and reads the joint three points
// before it, so a whole segment must already exist.
void Track::AppendKeyPoint(const double* v) {
  const int32_t dim = value.dimension;
  const int32_t last = value.Count() - 1;
  std::vector<double> p(value.Point(last), value.Point(last) + dim);
  std::vector<double> h1(static_cast<size_t>(dim)), h2(static_cast<size_t>(dim));
  if (gStraight) {
    Lerp(dim, p.data(), v, 1.0 / 3, h1.data());
    Lerp(dim, p.data(), v, 2.0 / 3, h2.data());
  } else {
    // P's handles turn along its neighbours; the new segment ends halfway to V.
    const double* before = value.Point(last - 3);
    SmoothHandles(dim, before, p.data(), v, value.Point(last - 1), h1.data());
    MidPoint(dim, h1.data(), v, h2.data());
  }
  value.points.insert(value.points.end(), h1.begin(), h1.end());
  value.points.insert(value.points.end(), h2.begin(), h2.end());
  value.points.insert(value.points.end(), v, v + dim);
}

void Track::PrependKeyPoint(const double* v) {
  const int32_t dim = value.dimension;
  std::vector<double> head(static_cast<size_t>(3 * dim));
  std::memcpy(head.data(), v, sizeof(double) * static_cast<size_t>(dim));
  value.points.insert(value.points.begin(), head.begin(), head.end());
  // Taken after the insertion, which can move the points. The old first joint is now point 3 and
  // the next joint point 6.
  const double* p = value.Point(3);
  if (gStraight) {
    Lerp(dim, v, p, 1.0 / 3, value.Point(1));
    Lerp(dim, v, p, 2.0 / 3, value.Point(2));
  } else {
    SmoothHandles(dim, v, p, value.Point(6), value.Point(2), nullptr);
    MidPoint(dim, v, value.Point(2), value.Point(1));
  }
}

// The two inner points of the segment are replaced by five, which adds one key without changing
// the shape; only then is the new joint moved to the value. Splitting 0, 3, 6, 9 at 0.5 gives 0,
// 1.5, 3, 4.5, 6, 7.5, 9. The fixed arrays hold at most four dimensions.
void Track::SplitAndSetKeyPoint(int32_t segment, double f, const double* v) {
  const int32_t dim = value.dimension;
  const int32_t p = segment * 3;
  double q[4][4];
  for (int32_t i = 0; i < 4; ++i) std::memcpy(q[i], value.Point(p + i), sizeof(double) * static_cast<size_t>(dim));
  // De Casteljau: the left half ends at the split joint, the right half starts there.
  double a[4], b[4], c[4], ab[4], bc[4], m[4];
  Lerp(dim, q[0], q[1], f, a);
  Lerp(dim, q[1], q[2], f, b);
  Lerp(dim, q[2], q[3], f, c);
  Lerp(dim, a, b, f, ab);
  Lerp(dim, b, c, f, bc);
  Lerp(dim, ab, bc, f, m);
  std::vector<double> mid;
  for (const double* x : {a, ab, m, bc, c}) mid.insert(mid.end(), x, x + dim);
  auto at = value.points.begin() + static_cast<ptrdiff_t>((p + 1) * dim);
  value.points.erase(at, at + 2 * dim);
  // The position is worked out again because the erase has invalidated the iterator.
  value.points.insert(value.points.begin() + static_cast<ptrdiff_t>((p + 1) * dim), mid.begin(), mid.end());
  MoveKeyPoint(segment + 1, v);
}

// A track never drops below two keys this way; both refusals beep and post an error before
// anything has changed.
int32_t Track::DeleteKey(int32_t index) {
  if (keyCount < 2 || index < 0 || index >= keyCount) {
    pBeeper(kAnimBeep);
    PostAnimError(kAnimErrKeyIndex);
    return 0;
  }
  if (keyCount == 2) {
    pBeeper(kAnimBeep);
    PostAnimError(kAnimErrLastTwoKeys);
    return 0;
  }
  // Must run while the index still names the key in all tables.
  ReleaseEaseSpansAt(index);
  const int32_t d = value.degree, dim = value.dimension;
  // Removes one key's worth of points. On a cubic curve of four keys (points 0 to 9), deleting key
  // 0 drops 0 to 2, deleting key 3 drops 7 to 9, and deleting key 1 drops 2 to 4.
  auto erasePoints = [&](int32_t from) {
    auto at = value.points.begin() + static_cast<ptrdiff_t>(from * dim);
    value.points.erase(at, at + static_cast<ptrdiff_t>(d * dim));
  };
  if (index == 0) {
    firstKeyTime = keyTimes[1];
    erasePoints(0);
  } else if (index == keyCount - 1) {
    lastKeyTime = keyTimes[static_cast<size_t>(index - 1)];
    erasePoints((index - 1) * d + 1);
  } else {
    // Key k-1 keeps its outgoing handle, key k+1 its incoming one.
    erasePoints(index * d - 1);
  }
  keyTimes.erase(keyTimes.begin() + index);
  keyParams.erase(keyParams.begin() + index);
  keyFlags.erase(keyFlags.begin() + index);
  --keyCount;
  // After the decrement this holds only when the last key was deleted, the case in which the
  // track's end moves earlier.
  if (index == keyCount) ExtendLatestTime(0.0, 1);
  MarkOwner();
  TrimEaseAtEnds();
  // Called directly and not through Rebuild, so the parameters and the timing curve are renewed
  // even while the rebuild is suspended.
  NormalizeKeyTimes();
  BuildTimingCurve();
  return 1;
}

void Track::SetKeyTime(int32_t index, double time) {
  // Writing the test as !(time >= 0) refuses NaN along with negative times.
  if (index < 0 || index >= keyCount || !(time >= 0) || !std::isfinite(time)) {
    PostAnimError(kAnimErrKeyIndex);
    return;
  }
  // A key may meet its neighbours (a span of no length) but not pass them: every
  // lookup needs the times in order. A caller that moves many keys suspends the
  // rebuild and keeps the order.
  const auto k = static_cast<size_t>(index);
  if (RebuildEnabled() && ((index > 0 && FpRCmp(time, keyTimes[k - 1]) < 0) ||
                           (index + 1 < keyCount && FpRCmp(time, keyTimes[k + 1]) > 0))) {
    PostAnimError(kAnimErrKeyIndex);
    return;
  }
  keyTimes[k] = time;
  if (index == 0) firstKeyTime = time;
  if (index == keyCount - 1) {
    lastKeyTime = time;
    ExtendLatestTime(0.0, 1);
  }
  MarkOwner();
  Rebuild();
}

// Maps the key times onto 0 to 1: the times 2, 4, 10 become 0, 0.25, 1. When all keys share one
// time, every parameter is 0, which avoids dividing by zero. Kinds without timing are left alone.
void Track::NormalizeKeyTimes() {
  if (HasEaseTiming() == 0 || keyCount == 0) return;
  const double t0 = keyTimes.front(), span = keyTimes[static_cast<size_t>(keyCount - 1)] - t0;
  for (int32_t k = 0; k < keyCount; ++k)
    keyParams[static_cast<size_t>(k)] = FpRCmp(span, 0.0) == 0 ? 0.0 : (keyTimes[static_cast<size_t>(k)] - t0) / span;
}

// Handles are overwritten along with the joints, so the whole curve is constant. Key times do not
// change, so the timing curve stays valid.
void Track::FillCurveValue(const double* v) {
  for (int32_t i = 0; i < value.Count(); ++i)
    std::memcpy(value.Point(i), v, sizeof(double) * static_cast<size_t>(value.dimension));
  MarkOwner();
}

// ---- Selection ----

void Track::SetSelStartKey(int32_t index) {
  // The selection stores the key's time, not its index, so it does not follow a key that is moved
  // later. A negative index clears this end, and an index past the last key changes nothing.
  if (index < 0) selStart = -1.0;
  else if (index < keyCount) selStart = keyTimes[static_cast<size_t>(index)];
}

void Track::SetSelEndKey(int32_t index) {
  if (index < 0) selEnd = -1.0;
  else if (index < keyCount) selEnd = keyTimes[static_cast<size_t>(index)];
}

// With keys at 0, 1, 2 and a selection from 0.5 to 1.5, the first and last selected key are both
// 1. A selection from 1.2 to 1.8 gives first 2 and last 1, so a first index above the last means
// that no key lies inside. A start outside the keys gives -1.
int32_t Track::FirstSelectedKey() const {
  int32_t index = 0;
  const int32_t code = FindKeyInterval(selStart, keyTimes.data(), keyCount, &index, nullptr);
  if (code == kAtKey) return index;
  if (code == kBetweenKeys) return index + 1;
  return -1;
}

int32_t Track::LastSelectedKey() const {
  int32_t index = 0;
  const int32_t code = FindKeyInterval(selEnd, keyTimes.data(), keyCount, &index, nullptr);
  if (code == kAtKey) return index;
  // Between keys k and k+1 the last key inside the selection is k.
  if (code == kBetweenKeys) return index;
  return -1;
}

double Track::SnapToKeyTime(double time) const {
  // The subtraction rounds: 1.001 - 1.0 comes out just under 0.001, yet lies a full
  // thousandth away. Differences within that rounding of 0.001 do not snap.
  const double rounding = 16 * std::numeric_limits<double>::epsilon() * std::max(1.0, std::fabs(time));
  for (int32_t k = 0; k < keyCount; ++k)
    if (std::fabs(keyTimes[static_cast<size_t>(k)] - time) + rounding < 0.001) return keyTimes[static_cast<size_t>(k)];
  return time;
}

// ---- Record ----

int32_t Track::Write(int32_t clipboard) {
  ObjLock(this);
  // From here on each part is written only if those before it succeeded, and every path reaches
  // the unlock at the end.
  int32_t failed = WriteCurveBlock(value) != 0 || WriteCurveBlock(timing) != 0 ? 1 : 0;
  if (failed == 0) {
    const double times[2] = {firstKeyTime, lastKeyTime};
    const int32_t longs[7] = {keyCount, sampleCount, attrKind, attrId, trackFlags, pointIndex, 0};
    failed = WriteReals(times, 2) != 0 || WriteLongs(longs, 6) != 0 ? 1 : 0;
  }
  if (failed == 0 && value.present && sampleCount > 0) failed = WriteReals(samples.data(), sampleCount);
  if (failed == 0 && hasKeyTable && keyCount > 0) {
    failed = WriteReals(keyTimes.data(), keyCount) != 0 || WriteReals(keyParams.data(), keyCount) != 0 ||
                     WriteLongs(keyFlags.data(), keyCount) != 0
                 ? 1
                 : 0;
  }
  if (failed == 0) {
    // The clipboard form stores 0 in place of the reference, so the field is there in both forms.
    const int32_t ref = clipboard != 0 ? 0 : PathRefToWrite(this);
    failed = WriteLongs(&ref, 1);
  }
  ObjUnlock(this);
  return failed != 0 ? 1 : 0;
}

// Follows the order of Write. On failure the counts may already be set while the key tables are
// still empty, so the caller must drop the track.
int32_t Track::Read(int32_t version) {
  ObjLock(this);
  // The reset also clears the owner, which has to be set after reading.
  InitTrack(0, 0, -1);
  auto fail = [this](int32_t code) {
    ObjUnlock(this);
    PostAnimError(code);
    return 1;
  };
  if (!ReadTrackCurveBlock(&value) || !ReadTrackCurveBlock(&timing)) return fail(kAnimErrBadRecord);
  double times[2] = {};
  int32_t longs[6] = {};
  if (ReadReals(times, 2) != 0 || ReadLongs(longs, 6) != 0) return fail(kAnimErrBadRecord);
  firstKeyTime = times[0];
  lastKeyTime = times[1];
  keyCount = longs[0];
  sampleCount = longs[1];
  attrKind = longs[2];
  attrId = longs[3];
  trackFlags = longs[4];
  pointIndex = longs[5];
  // Counts must fit the bytes that follow and the curves they index.
  const int32_t dim = ValueDimension();
  // A key takes 20 bytes (time 8, parameter 8, flags 4) and a sample 8, so 10 keys and 4 samples
  // need 232 bytes to follow. The sums use 64 bits so that they cannot overflow, and the test
  // comes before the tables are sized by these counts.
  const bool sound = keyCount >= 0 && keyCount <= kMaxTrackKeys && sampleCount >= 0 &&
                     sampleCount <= 3 * kMaxTrackKeys &&
                     static_cast<int64_t>(sampleCount) * 8 + static_cast<int64_t>(keyCount) * 20 <= RemainingInput() &&
                     value.dimension == dim && ValueCurveFits() && timing.dimension == 1 && timing.degree == 3 &&
                     timing.Count() >= (sampleCount > 0 ? 3 * sampleCount - 2 : 0);
  if (!sound) return fail(kAnimErrBadRecord);
  samples.assign(static_cast<size_t>(sampleCount), 0.0);
  if (sampleCount > 0 && ReadReals(samples.data(), sampleCount) != 0) return fail(kAnimErrBadRecord);
  hasKeyTable = true;
  keyTimes.assign(static_cast<size_t>(keyCount), 0.0);
  keyParams.assign(static_cast<size_t>(keyCount), 0.0);
  keyFlags.assign(static_cast<size_t>(keyCount), 0);
  if (keyCount > 0 && (ReadReals(keyTimes.data(), keyCount) != 0 || ReadReals(keyParams.data(), keyCount) != 0 ||
                       ReadLongs(keyFlags.data(), keyCount) != 0))
    return fail(kAnimErrBadRecord);
  // Earlier versions do not hold this field, and the reference keeps the 0 from InitTrack.
  if (version >= kTrackPathRefFrom && ReadLongs(&motionPathRef, 1) != 0) return fail(kAnimErrBadRecord);
  // The linked curve is found again when the tree's references are resolved.
  shownPath = 0;
  pathRebuild = motionPathRef == kPathRebuildRef ? 1 : 0;
  if (!TrackNumbersSound()) return fail(kAnimErrBadRecord);
  // Spans that do not pair up, or amounts past a whole span, have no timing.
  if (HasEaseTiming() != 0 && !EaseSpansSound()) return fail(kAnimErrBadRecord);
  // The sample index of each key is not part of the record, so it has to be worked out again from
  // the keys.
  if (HasEaseTiming() != 0 && keyCount > 1) BuildTimeSamples();
  ObjUnlock(this);
  return 0;
}

// Expects the tables to be already sized to the counts, as Read does. Equal neighbouring times
// pass, because SetKeyTime also lets a key meet its neighbour.
bool Track::TrackNumbersSound() const {
  auto finite = [](const std::vector<double>& v) {
    return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
  };
  if (!finite(value.points) || !finite(value.corners) || !finite(timing.points) || !finite(timing.corners) ||
      !finite(samples) || !finite(keyTimes) || !finite(keyParams) || !std::isfinite(firstKeyTime) ||
      !std::isfinite(lastKeyTime))
    return false;
  // Times past what a time base holds: every frame between would be visited.
  auto held = [](double t) { return t >= -kKeyTimeLimit && t <= kKeyTimeLimit; };
  if (!std::all_of(keyTimes.begin(), keyTimes.end(), held) || !std::all_of(samples.begin(), samples.end(), held))
    return false;
  // Samples and key times out of order would misplace every lookup.
  for (int32_t i = 1; i < keyCount; ++i)
    if (!(keyTimes[static_cast<size_t>(i)] >= keyTimes[static_cast<size_t>(i - 1)])) return false;
  for (int32_t i = 1; i < sampleCount; ++i)
    if (!(samples[static_cast<size_t>(i)] >= samples[static_cast<size_t>(i - 1)])) return false;
  return true;
}

// ---- Factories ----

Track* MakeTrackByTag(TypeTag tag) {
  // A memory error that is already pending stops the creation, so callers have to expect null even
  // for a known tag.
  if (ErrGet(kErrMemory) != 0) return nullptr;
  if (tag == kTagTrack) return CObject::New<Track>();
  if (tag == kTagCoordTrack) return CObject::New<CoordTrack>();
  if (tag == kTagColorTrack) return CObject::New<ColorTrack>();
  if (tag == kTagOrientTrack) return CObject::New<OrientTrack>();
  if (tag == kTagStepTrack) return CObject::New<StepTrack>();
  if (tag == kTagBoolTrack) return CObject::New<BoolTrack>();
  return nullptr;
}

// The dictionary entry of the attribute decides the class. Null means there is no dictionary, no
// entry for this kind and id, or an entry kind without a track class.
Track* MakeTrackForAttribute(int32_t kind, int32_t id) {
  auto* dictionary = dynamic_cast<DDEntry*>(GetAppDataDict());
  if (dictionary == nullptr) return nullptr;
  const int32_t key[2] = {kind, id};
  DDEntry* entry = dictionary->FindEntryByKey(key);
  if (entry == nullptr) return nullptr;
  switch (entry->GetEntryKind()) {
    case kDictReal: return MakeTrackByTag(kTagTrack);
    case kDictVector:
      // Both classes serve vector entries, so the entry kind alone cannot decide: these two ids
      // get an orientation track and the other vectors a coordinate track.
      return id == 2565 || id == 2598 ? MakeTrackByTag(kTagOrientTrack) : MakeTrackByTag(kTagCoordTrack);
    case kDictColor: return MakeTrackByTag(kTagColorTrack);
    case kDictLong:
    case kDictPrs:
    case kDictEnum: return MakeTrackByTag(kTagStepTrack);
    case kDictBytes5: return MakeTrackByTag(kTagBoolTrack);
    default: return nullptr;
  }
}
