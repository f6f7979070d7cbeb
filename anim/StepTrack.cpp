/*
 * Keeps a track of whole numbers that hold from key to key instead of blending. Values are stored
 * as ordinary doubles in a curve of degree 1, but pass through the general key methods as a 32-bit
 * integer copied into the bytes of a double buffer. Adding and deleting keys changes the values,
 * times, parameters and flags together, so one index serves all four. Write and Read use the same
 * field order, and Read refuses a record whose counts disagree.
 */
#include "anim/StepTrack.h"

#include <cmath>
#include <cstring>

#include "anim/AnimErrors.h"
#include "anim/CGTimeBase.h"
#include "curves/CurveDataRecord.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Stream.h"

namespace {

// The buffer carries the integer's bytes, not a number: converting the double with a cast would
// give a different value.
int32_t LongIn(const double* buffer) {
  int32_t v = 0;
  std::memcpy(&v, buffer, sizeof v);
  return v;
}

void LongOut(int32_t v, double* buffer) { std::memcpy(buffer, &v, sizeof v); }

}  // namespace

TypeTag StepTrack::GetTag() const { return kTagStepTrack; }
int32_t StepTrack::ValueDimension() const { return 1; }
int32_t StepTrack::HasEaseTiming() const { return 0; }
int32_t StepTrack::NameStringId() const { return 316; }

// A bad index answers 0 and leaves out untouched. Otherwise a bool track gives 0 or 1, while other
// step tracks drop the fraction toward zero, so 2.9 reads as 2.
int32_t StepTrack::ReadStepValue(int32_t index, int32_t* out) const {
  if (index < 0 || index >= value.Count()) return 0;
  const double v = *value.Point(index);
  if (GetTag() == kTagBoolTrack) {
    *out = FpRCmp(v, 0.0) != 0 ? 1 : 0;
  } else {
    *out = static_cast<int32_t>(v);
  }
  return 1;
}

void StepTrack::SetStepValue(int32_t index, int32_t v) {
  if (index < 0 || index >= value.Count()) return;
  *value.Point(index) = static_cast<double>(v);
}

// Any non-zero value is stored as 1, so 7 becomes 1.
void BoolTrack::SetStepValue(int32_t index, int32_t v) { StepTrack::SetStepValue(index, v != 0 ? 1 : 0); }

// Only the first four bytes of out are written; the caller must take them as an integer, as LongIn
// does.
int32_t StepTrack::ReadKeyValue(int32_t index, double* out) const {
  int32_t v = 0;
  if (ReadStepValue(index, &v) == 0) return 0;
  LongOut(v, out);
  return 1;
}

void StepTrack::SetKeyValue(int32_t index, const double* v) { SetStepValue(index, LongIn(v)); }

int32_t StepTrack::ValueAtTime(double time, double* out) {
  // Without keys there is no value to give.
  if (keyCount <= 0 || value.Count() < keyCount) return 0;
  int32_t index = 0;
  // No fraction is asked for, since the value of the key found is given unchanged.
  FindKeyInterval(time, keyTimes.data(), keyCount, &index, nullptr);
  return ReadKeyValue(index, out);
}

int32_t StepTrack::AddStepKey(double time, int32_t v) {
  double buffer = 0.0;
  LongOut(v, &buffer);
  return AddKey(time, &buffer);
}

int32_t StepTrack::AddKey(double time, const double* given) {
  // A non-negative answer has settled the call already; only a negative one goes on to the
  // insertion.
  if (const int32_t settled = FirstKeyOrLimit(time, given); settled >= 0) return settled;
  const int32_t v = LongIn(given);
  int32_t index = 0;
  double fraction = 0.0;
  const int32_t code = FindKeyInterval(time, keyTimes.data(), keyCount, &index, &fraction);
  if (code == kAtKey) {
    // A key at this time gets the new value, so no second key with the same time appears.
    SetStepValue(index, v);
    return 1;
  }
  // Keys stay in time order: before the first, after the last, or after key index.
  const int32_t at = code == kBeforeKeys ? 0 : code == kAfterKeys ? keyCount : index + 1;
  // The four arrays must grow at the same place. With keys at 0, 10 and 20, time 15 falls after
  // index 1 and goes in at 2, before the key at 20.
  value.points.insert(value.points.begin() + at, 0.0);
  keyTimes.insert(keyTimes.begin() + at, time);
  keyParams.insert(keyParams.begin() + at, 0.0);
  keyFlags.insert(keyFlags.begin() + at, 0);
  ++keyCount;
  // The value is set only once its slot exists, because SetStepValue ignores an index beyond the
  // stored values.
  SetStepValue(at, v);
  firstKeyTime = keyTimes.front();
  // The end time is refreshed when the new key is the last one, and also when there are now two
  // keys, wherever the new one went.
  if (at == keyCount - 1 || keyCount == 2) {
    lastKeyTime = keyTimes.back();
    ExtendLatestTime(lastKeyTime, 0);
  }
  return 1;
}

int32_t StepTrack::DeleteKey(int32_t index) {
  // A track with fewer than two keys is refused here as an index error, whatever the index.
  if (keyCount < 2 || index < 0 || index >= keyCount) {
    pBeeper(kAnimBeep);
    PostAnimError(kAnimErrKeyIndex);
    return 0;
  }
  // Deleting never leaves fewer than two keys.
  if (keyCount == 2) {
    pBeeper(kAnimBeep);
    PostAnimError(kAnimErrLastTwoKeys);
    return 0;
  }
  value.points.erase(value.points.begin() + index);
  keyTimes.erase(keyTimes.begin() + index);
  keyParams.erase(keyParams.begin() + index);
  keyFlags.erase(keyFlags.begin() + index);
  --keyCount;
  firstKeyTime = keyTimes.front();
  // keyCount is already lowered, so equality means the last key went: of four keys, deleting index
  // 3 leaves a count of 3.
  if (index == keyCount) {
    lastKeyTime = keyTimes.back();
    ExtendLatestTime(0.0, 1);
  }
  MarkOwner();
  return 1;
}

// One plain number per key on a curve of degree 1; Read turns away other shapes.
bool StepTrack::ValueCurveFits() const {
  return value.degree == 1 && value.dimension == 1 && value.Count() == keyCount;
}

int32_t StepTrack::Write(int32_t) {
  ObjLock(this);
  int32_t failed = 0;
  if (value.present) {
    // The header announces how many points and corners follow, so it has to come before both
    // arrays.
    const int32_t head[6] = {kCurveDataRecordVersion, value.rational, value.degree, value.Count(), value.dimension,
                             static_cast<int32_t>(value.corners.size())};
    failed = WriteLongs(head, 6);
    if (failed == 0 && !value.corners.empty())
      failed = WriteReals(value.corners.data(), static_cast<int32_t>(value.corners.size()));
    if (failed == 0 && !value.points.empty())
      failed = WriteReals(value.points.data(), static_cast<int32_t>(value.points.size()));
  }
  // Each part is written only if the previous ones succeeded, and the unlock below is reached
  // either way.
  if (failed == 0) {
    const double times[2] = {firstKeyTime, lastKeyTime};
    const int32_t longs[6] = {keyCount, sampleCount, attrKind, attrId, trackFlags, pointIndex};
    failed = WriteReals(times, 2) != 0 || WriteLongs(longs, 6) != 0 ? 1 : 0;
  }
  // Only the times go out; parameters and flags are not written, and Read sets them to zero.
  if (failed == 0 && hasKeyTable && keyCount > 0) failed = WriteReals(keyTimes.data(), keyCount);
  ObjUnlock(this);
  return failed != 0 ? 1 : 0;
}

int32_t StepTrack::Read(int32_t) {
  ObjLock(this);
  InitTrack(0, 0, -1);
  // Every failure after the lock leaves through here, so the object is unlocked before the error
  // is posted. Fields read so far stay changed.
  auto fail = [this]() {
    ObjUnlock(this);
    PostAnimError(kAnimErrBadRecord);
    return 1;
  };
  if (!ReadTrackCurveBlock(&value)) return fail();
  double times[2] = {};
  int32_t longs[6] = {};
  if (ReadReals(times, 2) != 0 || ReadLongs(longs, 6) != 0) return fail();
  firstKeyTime = times[0];
  lastKeyTime = times[1];
  keyCount = longs[0];
  sampleCount = longs[1];
  attrKind = longs[2];
  attrId = longs[3];
  trackFlags = longs[4];
  pointIndex = longs[5];
  // A step track has no samples; its key count must match its values and the bytes.
  const int32_t stream = GetInputStream();
  const int64_t remaining = GetStreamLength(stream) - GetStreamPosition(stream);
  // The count is checked before it sizes the arrays. Each key time takes 8 bytes, so 100 keys need
  // at least 800 bytes left in the stream; the product is 64-bit so that it can't overflow.
  if (keyCount < 0 || keyCount > kMaxTrackKeys || sampleCount != 0 || !ValueCurveFits() ||
      static_cast<int64_t>(keyCount) * 8 > remaining)
    return fail();
  hasKeyTable = true;
  keyTimes.assign(static_cast<size_t>(keyCount), 0.0);
  keyParams.assign(static_cast<size_t>(keyCount), 0.0);
  keyFlags.assign(static_cast<size_t>(keyCount), 0);
  if (keyCount > 0 && ReadReals(keyTimes.data(), keyCount) != 0) return fail();
  if (!TrackNumbersSound()) return fail();
  ObjUnlock(this);
  return 0;
}

TypeTag BoolTrack::GetTag() const { return kTagBoolTrack; }
int32_t BoolTrack::NameStringId() const { return 317; }
