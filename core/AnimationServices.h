#pragma once
// What the object model asks of animation (behaviours, tracks, automatic keys and
// the time base of the current model). The animation subsystem installs these
// tables when it starts; until then there is no automatic keying, no behaviour is
// made, and the document time reads 0.

#include <cstdint>

class CObject;
class DDNode;

struct AnimationServices {
  // Non-zero while automatic key recording is on.
  int32_t (*isAutoKeying)();
  // Stores a key at the current time when recording is on (flag 1 from property lists).
  void (*setKeyAtCurrentTime)(DDNode* object, const int32_t* key, const void* value, int32_t qualifier,
                              int32_t flag);
  // A new behaviour (tag BEHV) initialised for the owner; null when it cannot be made.
  CObject* (*newBehaviour)(DDNode* owner);
  // Appends the track to the behaviour and makes the behaviour its owner.
  int32_t (*behaviourAddTrack)(CObject* behaviour, CObject* track);
  CObject* (*behaviourFirstTrack)(const CObject* behaviour);
  CObject* (*trackNext)(const CObject* track);
};

// The time base of the current model, behind the document-time shortcuts of GlobVars.
struct DocTimeBaseOps {
  bool (*hasCurrentModel)();
  double (*getCurrentTime)();
  void (*setCurrentTime)(double time);  // publishes "TimeNote" when it changed
  double (*getStartTime)();
  void (*setStartTime)(double time);
  double (*getEndTime)();
  void (*setEndTime)(double time);
  int32_t (*getFPS)();
  void (*setFPS)(int32_t fps);  // snaps the visible range to whole frames
  int32_t (*getPreviewFPS)();
  void (*setPreviewFPS)(int32_t fps);
  int16_t (*getPlaybackMode)();
  void (*setPlaybackMode)(int16_t mode);
  void (*setTimeMode)(int32_t mode);  // 0 seconds, 1 frames
};

// What the curves ask of animation about a curve that shows a track's motion path.
struct MotionPathServices {
  // The curve's control points were edited.
  void (*pathCurveEdited)(CObject* curve);
  // A control point is to go into the curve at (segment, local u) of its present
  // shape: 1 when the track took it as a key and the curve now shows the new shape.
  int32_t (*pathPointInserted)(CObject* curve, int32_t segment, double u);
  // A document was read: the track whose record names the curve shows it again; 1
  // when one did (else the curve becomes a free curve).
  int32_t (*relinkPathCurve)(CObject* curve);
};

// Each answers the table it replaces; null removes it.
const AnimationServices* SetAnimationServices(const AnimationServices* services);
const AnimationServices* GetAnimationServices();
const DocTimeBaseOps* SetDocTimeBaseOps(const DocTimeBaseOps* ops);
const DocTimeBaseOps* GetDocTimeBaseOps();
const MotionPathServices* SetMotionPathServices(const MotionPathServices* services);
const MotionPathServices* GetMotionPathServices();
