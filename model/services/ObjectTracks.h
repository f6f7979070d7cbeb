#pragma once
// What objects below animation read of their own tracks: a track found by its
// attribute, its value at a time and its key range, and the keyed placement of an
// object carried into a new frame when the object changes parent. Animation
// installs the table when it starts; until then no object has a track.

#include <cstdint>

class CObject;

struct ObjectTrackOps {
  // The behaviour's track of the attribute (kind, id) of the whole object; null when none.
  CObject* (*findTrack)(const CObject* behaviour, int32_t kind, int32_t id);
  // The value at the time into out (room for 4 reals): the number of reals, 0 when
  // the track gives no value (fewer than two keys).
  int32_t (*valueAtTime)(CObject* track, double time, double* out);
  // The first and last key times; answers the key count.
  int32_t (*keyRange)(const CObject* track, double* first, double* last);
  // The largest key value of a track of one real: 1, or 0 for other tracks.
  int32_t (*largestKeyValue)(const CObject* track, double* out);
  // The rotation keys and the position path of the behaviour multiplied by the
  // matrix, so that a local matrix multiplied by it keeps its animation.
  void (*transformPlacementTracks)(CObject* behaviour, const double* matrix);
};

// Answers the table it replaces; null removes it.
const ObjectTrackOps* SetObjectTrackOps(const ObjectTrackOps* ops);

// The object's track of the attribute (through its behaviour); null without one.
CObject* FindObjectTrack(const CObject* object, int32_t kind, int32_t id);
int32_t ObjectTrackValueAtTime(CObject* track, double time, double* out);
int32_t ObjectTrackKeyRange(const CObject* track, double* first, double* last);
int32_t ObjectTrackLargestValue(const CObject* track, double* out);
// The object's keyed placement follows a change of its local matrix by the matrix.
void TransformObjectPlacementTracks(CObject* object, const double* matrix);
