#pragma once
// The undo records of the editing operations on the current model's objects: the
// structural ones (an object added, removed, replaced, broken in two, trimmed,
// filleted, its children handed to its parent) and the value ones (a matrix, an
// origin, an attribute, a direction, a texture space, the working plane, layers,
// materials and render styles). Each maker builds the step's record, picks its
// callbacks and records it into the open block (else the journal), or straight
// into the journal where it says so. A step owns the objects it holds out of the
// model and disposes of them when the journal drops it. Records name objects by
// registry id, so a step whose object went elsewhere does nothing with it.

#include <cstdint>

#include "platform/korvath/Memory.h"

class CGObj;
class CObject;
class TNode;

// ---- Structure ----
// After the object was attached: undo detaches it (the step owns it), redo attaches
// it first under the object root. During a fillet capture an arc is captured instead.
void RecordAddObjectUndo(CGObj* object);
// After the object was detached (the step owns it from the start).
void RecordRemoveObjectUndo(CGObj* object);
// Before `replacement` takes `old`'s place: old leaves the selection; with children,
// old's children move under the replacement now.
void RecordReplaceObjectUndo(CGObj* replacement, CGObj* old, int32_t withChildren);
// After the source was replaced by two pieces under the object root (journal).
void RecordBreakUndo(CGObj* source, CGObj* first, CGObj* second);
// After the whole curve was replaced by its pieces (either may be null): the whole
// curve's children move to the first piece (else the second). Journal, or parked
// while a fillet is captured.
void RecordTrimUndo(CGObj* whole, CGObj* first, CGObj* second);
// A fillet: one arc (RecordAddObjectUndo) and up to two trims become one step.
void BeginFilletUndo();
void EndFilletUndo();
// Hands the object's children (not owned curves) to the object's parent, keeping
// their places in the world, as one step; recursive repeats it for each child.
void RecordChildLinkUndo(CGObj* object, int32_t recursive);
// Every child of `from` that is no fixed or internal part moves under `to`, in its
// order after the children `to` has, keeping its place in the world.
void MoveChildrenKeepingWorld(CGObj* from, CGObj* to);

// A node detached but remembering its former parent in its parent link, without
// being in that parent's child list (a track's path curve while hidden); the link
// must be taken back before the node is attached or deleted.
void DetachKeepingParent(TNode* node);
TNode* TakeKeptParent(TNode* node);

// The shown path curve of a track, as far as the records need it; animation fills it.
struct TrackPathOps {
  CObject* (*findTrack)(CGObj* object, int32_t kind, int32_t id, int32_t key);
  CGObj* (*shownPath)(CObject* track);
  // The track shows the curve (null: none) and owns it.
  void (*setShownPath)(CObject* track, CGObj* curve);
};
const TrackPathOps* SetTrackPathOps(const TrackPathOps* ops);
// Hides or shows again the path curve of the object's track (kind, id, key) and
// records the swap.
void RecordTrackGeomUndo(CGObj* object, const int32_t* attributeKey, int32_t key, CGObj* pathCurve);
void SwapTrackGeometry(CGObj* object, const int32_t* attributeKey, int32_t key, CGObj** kept);

// ---- Values ----
void RecordMatrixUndo(CGObj* object, const double* formerMatrix);
// Journal; nothing while an origin step is replayed.
void RecordOriginUndo(CGObj* object, const double* displacement);
// Keeps the attribute's current value (at most 256 bytes); nothing while an
// attribute step is replayed.
void RecordAttributeUndo(CObject* object, int32_t kind, int32_t id, int32_t size);
void RecordReverseUndo(CGObj* object);

// The texture space of a surface, as far as the records need it (surfaces fill it).
struct TextureSpaceOps {
  // Gives the object `space` and answers the one it had.
  MemHandle (*exchange)(CGObj* object, MemHandle space);
};
const TextureSpaceOps* SetTextureSpaceOps(const TextureSpaceOps* ops);
// The object's former texture-space handle (the step holds it).
void RecordTexSpaceUndo(CGObj* object, MemHandle former);

// The working plane, as far as the records need it (the working plane fills it).
struct WorkPlaneUndoOps {
  void (*setOrientation)(const double* origin, const double* horizontal, const double* vertical);
  void (*updateObjFromWPlane)();
  void (*invalidate)();
};
const WorkPlaneUndoOps* SetWorkPlaneUndoOps(const WorkPlaneUndoOps* ops);
// Journal; the plane as origin, horizontal and vertical axis before and after.
void RecordViewAlignWPUndo(const double* oldOrigin, const double* oldHorizontal, const double* oldVertical,
                           const double* newOrigin, const double* newHorizontal, const double* newVertical);
// The script word's form: the old plane as nine reals.
void SetNewWPlaneUndo(const double* oldPlane, const double* newOrigin, const double* newHorizontal,
                      const double* newVertical);

void RecordCreateLayerUndo(const char* name);
void RecordRemoveLayerUndo(const char* name);
// Collected lists: Begin, any number of Add, End records one step.
void BeginLayerUndo();
void AddLayerUndo(CGObj* object);
void EndLayerUndo();
void BeginMaterialUndo();
void AddMaterialUndo(CGObj* object, CObject* formerMaterial);
void EndMaterialUndo();
void BeginStyleUndo();
void AddStyleUndo(CGObj* object, int32_t formerRenderLevel);
void EndStyleUndo();

// Forgets the capture, the open lists and the guards (a clean start).
void ResetUndoRecords();
