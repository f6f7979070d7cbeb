#pragma once
// Automatic keys: while keying is on, every change of an animatable attribute is
// stored as a key at the current time; the first change away from the base
// animation time also keeps the old value as a key at the base time. Every track
// edit leaves an undo step that swaps the track it changed with its old version.

#include <cstdint>

class CObject;
class DDNode;
class Track;

int32_t IsAutoKeying();
void AutoKeyOn();
void AutoKeyOff();
// The force flag: while set, applying a time re-applies every behaviour.
int32_t IsForcingTimeRefresh();
// Shows the model at the current time with every behaviour applied, then turns
// keying on.
void ForceTimeRefresh();

double GetBaseAnimTime();
void SetBaseAnimTime(double time);
// The base time falls to 0 when the current time lies before it.
void ClampBaseAnimTime();

// SetKeyAtCurrentTime(node, attribute key, value, point, record undo) and the same
// at a given time. Values are the reals of the attribute.
void SetKeyAtCurrentTime(DDNode* node, const int32_t* key, const double* value, int32_t point, int32_t recordUndo);
void SetKeyAtTime(DDNode* node, const int32_t* key, const double* value, int32_t point, double time,
                  int32_t recordUndo);

// What the move and transform code of the model asks before it records transform
// keys (object ranges and locks join here when they are built): false for a curve
// that shows a motion path and for a camera that refuses keys.
struct TransformKeyOps {
  // Non-zero for a curve that shows a track's motion path.
  int32_t (*isShownMotionPath)(CObject* node);
  // -1 for a node that is not a camera, else bit 0 of the camera's flags.
  int32_t (*cameraAcceptsKeys)(CObject* node);
  // The object the model keeps in its reserved-object field, or null.
  CObject* (*reservedObject)();
};
const TransformKeyOps* SetTransformKeyOps(const TransformKeyOps* ops);
int32_t ObjectAcceptsKeys(CObject* node);

// Records the undo step of a track edit: the owner, the version of the track
// before the edit (owned by the step) or null when the edit made the track.
void RecordTrackUndo(DDNode* owner, Track* before, int32_t kind, int32_t id, int32_t point);

// Back to the start state: keying on, no force, base time 0.
void ResetAutoKeying();
