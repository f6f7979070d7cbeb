/*
 * Turns attribute changes into keys and keeps the undo records of track edits. A change enters
 * through one of the two key setters, which meet in KeyAt; that finds or makes the node's
 * behaviour, keeps the old value at the base time if the attribute had no track, and hands the new
 * value to Behaviour::SetKey. SetKey comes back here through RecordTrackUndo, whose step exchanges
 * the recorded track with the live one. The keying switch, the force flag and the base time are
 * program-wide values shared by these functions.
 */
#include "anim/AutoKey.h"

#include "anim/AnimErrors.h"
#include "anim/Behaviour.h"
#include "anim/CGTimeBase.h"
#include "anim/Playback.h"
#include "anim/Track.h"
#include "anim/MotionPaths.h"
#include "core/BlockUndo.h"
#include "core/DDNode.h"
#include "model/document/CGModel.h"
#include "model/editing/CGSelect.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/ObjectRegistry.h"

namespace {

int32_t gAutoKeying = 1;
int32_t gForce = 0;
double gBaseTime = 0.0;
const TransformKeyOps* gTransformOps = nullptr;

// The undo record of a track edit, in its memory handle.
struct TrackUndoRecord {
  int32_t kind;
  int32_t id;
  int32_t point;
  // An id rather than a pointer, so HeldTrack can notice that the track no longer exists.
  ObjectId track;  // owned by the record, 0 for none
};

double CurrentTime() {
  const CGTimeBase* base = CurrentTimeBase();
  return base != nullptr ? base->GetCurrent() : 0.0;
}

Track* HeldTrack(const TrackUndoRecord& r) {
  return r.track != 0 && ValidObjectId(r.track) ? static_cast<Track*>(ObjectFromId(r.track)) : nullptr;
}

bool IsCurrentTrack(Track* track) {
  CGModel* model = GetCurrentModel();
  if (model == nullptr || track == nullptr) return false;
  CObject* object = nullptr;
  CObject* current = nullptr;
  model->GetSelectedTrack(&object, &current);
  return current == track;
}

// The model is used without a test, so call this only once IsCurrentTrack has answered true. The
// selected object stays; just its track changes.
void ReplaceCurrentTrack(Track* track) {
  CGModel* model = GetCurrentModel();
  CObject* object = nullptr;
  CObject* current = nullptr;
  model->GetSelectedTrack(&object, &current);
  model->SetSelectedTrack(object, track);
}

// Each call exchanges the live track with the recorded one, so the same function serves undo and
// redo. If an edit took a track from 2 keys to 3, the record holds the 2-key version; undo puts it
// in the behaviour and records the 3-key one, and redo reverses that. For an edit that made the
// track the record starts with id 0: undo takes the track out, redo adds it back.
void SwapTrackUndo(CObject* target, uint32_t* data, int32_t*) {
  auto* owner = dynamic_cast<DDNode*>(target);
  if (owner == nullptr || data == nullptr || *data == 0) {
    PostAnimError(kAnimErrUndoLost);
    return;
  }
  ObjLock(owner);
  auto* r = static_cast<TrackUndoRecord*>(MemHandleLock(*data));
  Track* held = HeldTrack(*r);
  auto* b = dynamic_cast<Behaviour*>(owner->GetBehavior());
  if (b != nullptr) {
    int32_t index = 0;
    Track* live = b->FindTrack(r->kind, r->id, r->point, &index);
    if (live != nullptr) {
      const bool wasCurrent = IsCurrentTrack(live);
      // The behaviour's current track stays current across the exchange.
      const bool wasBehaviourCurrent = b->GetCurrentIndex() == index;
      b->DetachTrackAt(index);
      if (held != nullptr) {
        // A shown path stays with the attribute's track.
        HandPathCurve(live, held);
        b->AddTrack(held);
        // AddTrack appends, so the exchanged track is now last and its 1-based position equals the
        // count.
        if (wasBehaviourCurrent) b->SetCurrentIndex(b->GetTrackCount());
        if (wasCurrent) ReplaceCurrentTrack(held);
      } else if (wasCurrent) {
        ReplaceCurrentTrack(nullptr);
      }
      // From here the record owns the detached track, and the behaviour owns the held one.
      r->track = live->GetObjectId();
      if (held == nullptr && b->IsEmpty()) {
        b->Delete();
        // Cleared so that MarkForUpdate below is not called on a deleted behaviour.
        b = nullptr;
      }
    } else {
      b->AddTrack(held);
      r->track = 0;
    }
  } else if (held != nullptr) {
    b = GetOrMakeBehaviour(owner);
    if (b == nullptr) {
      PostAnimError(kAnimErrUndoLost);
    } else {
      b->AddTrack(held);
      r->track = 0;
    }
  }
  if (b != nullptr) b->MarkForUpdate();
  MemHandleUnlock(*data);
  ObjUnlock(owner);
  ExtendLatestTime(0.0, 1);
  SendChangeNote(owner);
}

void FreeTrackUndo(CObject*, uint32_t* data, int32_t*) {
  if (data == nullptr || *data == 0) return;
  auto* r = static_cast<TrackUndoRecord*>(MemHandleLock(*data));
  Track* held = HeldTrack(*r);
  r->track = 0;
  MemHandleUnlock(*data);
  // The handle itself goes with the step.
  if (held != nullptr) held->Delete();
}

// Keys the value at the time (the shared part of both entries).
void KeyAt(DDNode* node, const int32_t* key, const double* value, int32_t point, double time, int32_t recordUndo,
           bool clampFirst) {
  if (node == nullptr || key == nullptr || gAutoKeying == 0) return;
  if (clampFirst) ClampBaseAnimTime();
  auto* b = dynamic_cast<Behaviour*>(node->GetBehavior());
  const bool has = b != nullptr && b->HasTrack(key[0], key[1], point);
  if (!clampFirst) ClampBaseAnimTime();
  if (!has) {
    // At the base time an attribute without a track stays a plain value.
    if (FpRCmp(time, GetBaseAnimTime()) == 0) return;
    bool made = false;
    if (b == nullptr) {
      b = GetOrMakeBehaviour(node);
      if (b == nullptr) {
        PostAnimError(kAnimErrNoBehaviour);
        return;
      }
      made = true;
    }
    double old[32] = {};
    // This is the old value only if the caller keys before it sets the attribute. With base time
    // 0, a change from 5 to 8 at time 2 leaves a key of 5 at 0 and one of 8 at 2.
    if (node->GetAttribute(key, old, point) == 0) {
      PostAnimError(kAnimErrNoValue);
      if (made) b->Delete();
      return;
    }
    // An attribute no track can hold leaves no empty behaviour behind.
    if (b->SetKey(key[0], key[1], old, point, GetBaseAnimTime(), 0) == 0) {
      if (made) b->Delete();
      return;
    }
  }
  // Where a base key was just made it went in without an undo step, so the record of this call
  // covers both keys.
  b->SetKey(key[0], key[1], value, point, time, recordUndo);
}

}  // namespace

int32_t IsAutoKeying() { return gAutoKeying; }
void AutoKeyOn() { gAutoKeying = 1; }
void AutoKeyOff() { gAutoKeying = 0; }
int32_t IsForcingTimeRefresh() { return gForce; }

// The flag is up just for the SetGlobalTime call, which is given the time that is already current.
// Keying ends up on even if it was off before.
void ForceTimeRefresh() {
  gForce = 1;
  SetGlobalTime(CurrentTime(), 0);
  gForce = 0;
  AutoKeyOn();
}

double GetBaseAnimTime() { return gBaseTime; }
void SetBaseAnimTime(double time) { gBaseTime = time; }

void ClampBaseAnimTime() {
  // With base time 5 and current time 3 the base becomes 0, not 3.
  if (FpRCmp(CurrentTime(), GetBaseAnimTime()) < 0) gBaseTime = 0.0;
}

void SetKeyAtCurrentTime(DDNode* node, const int32_t* key, const double* value, int32_t point, int32_t recordUndo) {
  if (gAutoKeying == 0) return;
  ClampBaseAnimTime();
  KeyAt(node, key, value, point, CurrentTime(), recordUndo, false);
}

void SetKeyAtTime(DDNode* node, const int32_t* key, const double* value, int32_t point, double time,
                  int32_t recordUndo) {
  KeyAt(node, key, value, point, time, recordUndo, false);
}

const TransformKeyOps* SetTransformKeyOps(const TransformKeyOps* ops) {
  const TransformKeyOps* previous = gTransformOps;
  gTransformOps = ops;
  return previous;
}

int32_t ObjectAcceptsKeys(CObject* node) {
  if (node == nullptr) return 0;
  if (gTransformOps == nullptr) return 1;
  if (gTransformOps->isShownMotionPath != nullptr && gTransformOps->isShownMotionPath(node) != 0) return 0;
  if (gTransformOps->cameraAcceptsKeys != nullptr) {
    const int32_t camera = gTransformOps->cameraAcceptsKeys(node);
    // Just bit 0 counts: 2 refuses keys and 3 accepts them, while a negative answer goes on to the
    // reserved-object question.
    if (camera >= 0) return camera & 1;
  }
  if (gTransformOps->reservedObject != nullptr && gTransformOps->reservedObject() == node) return 0;
  return 1;
}

void RecordTrackUndo(DDNode* owner, Track* before, int32_t kind, int32_t id, int32_t point) {
  const MemHandle h = MemNewHandle(static_cast<int32_t>(sizeof(TrackUndoRecord)));
  if (h == 0) {
    PostAnimError(kAnimErrNoRecordMemory);
    // The record was to own this version, so without a record it is deleted here; the edit itself
    // stands.
    if (before != nullptr) before->Delete();
    return;
  }
  auto* r = static_cast<TrackUndoRecord*>(MemHandleDref(h));
  *r = TrackUndoRecord{kind, id, point, before != nullptr ? before->GetObjectId() : 0};
  if (before != nullptr) before->SetBehaviour(nullptr);
  BeginBlockUndo(kTrackUndoText);
  PostUndoTimeUpdate();
  AddBlockUndoStep(owner, h, &SwapTrackUndo, &SwapTrackUndo, &FreeTrackUndo, kTrackUndoText, 0, 0);
  EndBlockUndo();
  SendChangeNote(owner);
}

void ResetAutoKeying() {
  gAutoKeying = 1;
  gForce = 0;
  gBaseTime = 0.0;
}
