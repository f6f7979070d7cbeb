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

// The object was made from `old` (a surface of a curve, a polygon object of a
// surface): both record it and perform the swap themselves.
void RecordConvertToSurfaceUndo(CGObj* replacement, CGObj* old);
void RecordConvertToPolygonsUndo(CGObj* replacement, CGObj* old);
// Curves joined into others: Begin, the sources and results, End records one step.
void BeginGlueUndo();
// `place`: the curve's 1-based place under the root before the glue took it out;
// 0 takes its place now (the front when it is not under the root).
void AddGlueSourceUndo(CGObj* curve, int32_t place = 0);
void SetGlueResultUndo(CGObj* curve);
void EndGlueUndo();
// The callbacks of a result that consumed its sources; data: a handle of a
// zero-ended list of registry ids (MakeSourcesList).
void UndoConsumeSources(CObject* result, uint32_t* data, int32_t* owned);
void RedoConsumeSources(CObject* result, uint32_t* data, int32_t* owned);
void FreeConsumeSources(CObject* result, uint32_t* data, int32_t* owned);
MemHandle MakeSourcesList(CGObj* const* sources, int32_t count);
// The sources go back under the object root, their fixed and internal marks gone.
void ReattachSources(MemHandle sources);
// After the caps were made under the surface (undo takes them out again).
void RecordTrimCapsUndo(CGObj* surface, CGObj* firstCap, CGObj* secondCap);
// After the link was made; `matrix` is the watcher's local matrix before it.
struct WatchLink;
void RecordWatchLinkUndo(const WatchLink* link, const double* matrix);
// Before `previous` hands the working plane to the model's working-plane object.
void RecordWPObjectUndo(CGObj* previous);

// A node detached but remembering its former parent in its parent link, without
// being in that parent's child list (a track's path curve while hidden); the link
// must be taken back before the node is attached or deleted.
void DetachKeepingParent(TNode* node);
TNode* TakeKeptParent(TNode* node);

// The tracks of behaviours and their shown path curves, as far as the records need
// them; animation fills it.
struct TrackPathOps {
  CObject* (*findTrack)(CGObj* object, int32_t kind, int32_t id, int32_t key);
  CGObj* (*shownPath)(CObject* track);
  // The track shows the curve (null: none) and owns it.
  void (*setShownPath)(CObject* track, CGObj* curve);
  // The owner of the track's behaviour (null: none).
  CObject* (*trackOwner)(CObject* track);
  // Takes the track out of its behaviour (found by its attribute and key); 1 when it was in one.
  int32_t (*removeTrack)(CObject* track);
  // Puts the track back into the owner's behaviour (made when the owner has none).
  void (*addTrack)(CObject* owner, CObject* track);
  void (*deleteTrack)(CObject* track);
  // ReattachTrackPaths: the shown path curves of the owner's tracks go back under it.
  void (*reattachTrackPaths)(CGObj* owner);
};
const TrackPathOps* SetTrackPathOps(const TrackPathOps* ops);
const TrackPathOps* GetTrackPathOps();
// After the track was added to its behaviour.
void RecordAddTrackUndo(CObject* track);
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

// A change of an object's transform or visibility by its property key (a sheet's
// field, a script) records its own step while automatic keying is on. Callers that
// record the change themselves hold one of these around the setting.
class CallerRecordsPropertyUndo {
 public:
  CallerRecordsPropertyUndo();
  ~CallerRecordsPropertyUndo();
  CallerRecordsPropertyUndo(const CallerRecordsPropertyUndo&) = delete;
  CallerRecordsPropertyUndo& operator=(const CallerRecordsPropertyUndo&) = delete;

 private:
  bool was;
};
bool PropertyUndoRecordedByCaller();

// The texture space of a surface, as far as the records need it (surfaces fill it).
struct TextureSpaceOps {
  // Gives the object `space` and answers the one it had.
  MemHandle (*exchange)(CGObj* object, MemHandle space);
};
const TextureSpaceOps* SetTextureSpaceOps(const TextureSpaceOps* ops);
const TextureSpaceOps* GetTextureSpaceOps();
// The object's former texture-space handle (the step holds it).
void RecordTexSpaceUndo(CGObj* object, MemHandle former);

// The surface classes' fields, as far as the records need them (surfaces fill it).
// Each answers null or nothing for an object that is no surface.
struct SurfaceUndoOps {
  int32_t* (*flags)(CGObj* object);
  // The two real settings.
  double* (*settings)(CGObj* object);
  void (*rebuild)(CGObj* object);
  // The nine words of cached tessellation and trim data (seven when all is 0).
  void (*transferCache)(CGObj* from, CGObj* to, int32_t all);
  // The polygon data handle of a procedural object or its polygon object.
  MemHandle* (*polygonData)(CGObj* object);
  void (*detachTrim)(CGObj* owner, CGObj* trim);
  void (*attachTrim)(CGObj* owner, CGObj* trim);
};
const SurfaceUndoOps* SetSurfaceUndoOps(const SurfaceUndoOps* ops);
const SurfaceUndoOps* GetSurfaceUndoOps();
inline constexpr int32_t kSurfCapsRemoved = 0x2;
inline constexpr int32_t kSurfPolyFlagA = 0x400;
inline constexpr int32_t kSurfPolyFlagB = 0x800;
inline constexpr int32_t kSurfShowFlag0 = 0x10000;
inline constexpr int32_t kSurfShowFlag1 = 0x80000;
// `which` 0 (flag 0x10000) or 1 (0x80000); formerState 1 when the flag was set before the change.
void RecordSurfaceFlagUndo(CGObj* surface, int32_t which, int32_t formerState);
// `which` 0 or 1: the real setting; the own-setting bit is kept, not used on replay.
void RecordSurfaceRealUndo(CGObj* surface, int32_t which, int32_t ownBit, int32_t zero, double oldValue,
                           double newValue);

// Control points of curves, as far as the records need them (curves fill it).
struct ControlPointOps {
  // Mode 0: InsertControlPoint at the first parameter; other modes the curve's second
  // insertion. Answers the new point's index, below 0 when refused.
  int32_t (*insert)(CGObj* curve, int32_t mode, int32_t value, double first, double second, const double* point);
  void (*remove)(CGObj* curve, int32_t mode, int32_t index);
};
const ControlPointOps* SetControlPointOps(const ControlPointOps* ops);
const ControlPointOps* GetControlPointOps();
// After the point was inserted at `index`.
void RecordControlPointUndo(CGObj* curve, int32_t mode, int32_t value, double first, double second,
                            const double* point, int32_t index);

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
