/*
 * Forwards track queries from code below animation through one installed table of function
 * pointers. A lookup goes from the object to its behaviour and then to the table, and the track it
 * yields is what the value, range and largest-value calls take. With no table, an empty entry, or
 * a null track or behaviour, a query answers null or 0 and leaves its out parameters untouched.
 */
#include "model/services/ObjectTracks.h"

#include "core/DDNode.h"

namespace {
const ObjectTrackOps* gTrackOps = nullptr;

// The cast lets a null object and an object that is no DDNode give the same answer, null.
CObject* BehaviourOf(const CObject* object) {
  const auto* node = dynamic_cast<const DDNode*>(object);
  return node != nullptr ? node->GetBehavior() : nullptr;
}
}  // namespace

const ObjectTrackOps* SetObjectTrackOps(const ObjectTrackOps* ops) {
  const ObjectTrackOps* previous = gTrackOps;
  gTrackOps = ops;
  return previous;
}

CObject* FindObjectTrack(const CObject* object, int32_t kind, int32_t id) {
  if (gTrackOps == nullptr || gTrackOps->findTrack == nullptr) return nullptr;
  CObject* behaviour = BehaviourOf(object);
  return behaviour != nullptr ? gTrackOps->findTrack(behaviour, kind, id) : nullptr;
}

int32_t ObjectTrackValueAtTime(CObject* track, double time, double* out) {
  if (track == nullptr || gTrackOps == nullptr || gTrackOps->valueAtTime == nullptr) return 0;
  return gTrackOps->valueAtTime(track, time, out);
}

int32_t ObjectTrackKeyRange(const CObject* track, double* first, double* last) {
  if (track == nullptr || gTrackOps == nullptr || gTrackOps->keyRange == nullptr) return 0;
  return gTrackOps->keyRange(track, first, last);
}

int32_t ObjectTrackLargestValue(const CObject* track, double* out) {
  if (track == nullptr || gTrackOps == nullptr || gTrackOps->largestKeyValue == nullptr) return 0;
  return gTrackOps->largestKeyValue(track, out);
}

void TransformObjectPlacementTracks(CObject* object, const double* matrix) {
  if (gTrackOps == nullptr || gTrackOps->transformPlacementTracks == nullptr) return;
  if (CObject* behaviour = BehaviourOf(object)) gTrackOps->transformPlacementTracks(behaviour, matrix);
}
