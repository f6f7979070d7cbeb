/*
 * Helpers for reading mesh records: a room check, one bad-data error, and keying through optional
 * animation services.
 */
#include "surfaces/meshes/MeshStreams.h"

#include "core/AnimationServices.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Stream.h"

// Exactly enough passes: 24 bytes wanted with 24 left is true.
bool MeshStreamHolds(int64_t bytes) { return bytes >= 0 && StreamBytesLeft() >= bytes; }

void PostBadMeshStream() {
  ErrRecord record;
  record.severity = kSevError;
  record.code = kStreamErrBadData;
  record.subcode = kStreamErrBadData;
  ErrSet(kErrStreamIO, &record);
}

void AutoKeyPoint(DDNode* object, const int32_t* key, const void* value, int32_t qualifier) {
  // Without the services or this entry, nothing is keyed and no error is posted.
  const AnimationServices* anim = GetAnimationServices();
  if (anim != nullptr && anim->setKeyAtCurrentTime != nullptr)
    anim->setKeyAtCurrentTime(object, key, value, qualifier, 1);
}
