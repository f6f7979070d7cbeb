/*
 * Tests how many bytes the input stream has left, posts a bad-data error, and forwards a changed
 * value to the animation service when one can set keys.
 */
#include "surfaces/MeshStreams.h"

#include "core/AnimationServices.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Stream.h"

bool MeshStreamHolds(int64_t bytes) {
  const int32_t s = GetInputStream();
  if (s < 0 || bytes < 0) return false;
  // At position 90 of 100, a request for 10 bytes passes and 11 fails.
  return GetStreamLength(s) - GetStreamPosition(s) >= bytes;
}

void PostBadMeshStream() {
  ErrRecord record;
  record.severity = kSevError;
  record.code = kStreamErrBadData;
  record.subcode = kStreamErrBadData;
  ErrSet(kErrStreamIO, &record);
}

void AutoKeyPoint(DDNode* object, const int32_t* key, const void* value, int32_t qualifier) {
  const AnimationServices* anim = GetAnimationServices();
  if (anim != nullptr && anim->setKeyAtCurrentTime != nullptr)
    anim->setKeyAtCurrentTime(object, key, value, qualifier, 1);
}
