/*
 * Records undo steps for edits of the object tree and of object settings. A step is a target, a
 * handle of plain data and redo, undo and free procedures, passed either to the block undo or
 * straight to the current journal. Records name objects by registry id, and the procedures look
 * the ids up again and skip what no longer resolves. Many steps swap the recorded value with the
 * present one, so one procedure serves both directions; others keep a state or an owned mark that
 * tells the free procedure which detached objects to delete. Fillets, glues and layer, material
 * and style changes are gathered between a begin and an end call.
 */
#include "model/editing/UndoRecords.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "core/BlockUndo.h"
#include "core/ClassTable.h"
#include "core/Journal.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/editing/CGSelect.h"
#include "model/editing/CWorkPlane.h"
#include "model/services/CurveServices.h"
#include "model/services/EditHooks.h"
#include "model/objects/Layers.h"
#include "model/document/LinkNote.h"
#include "model/document/ModelSections.h"
#include "model/objects/ObjectViewMatrices.h"
#include "model/document/ModelServices.h"
#include "model/views/WatchLinks.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/korvath/Rotation.h"

namespace {

inline constexpr int16_t kTextRemove = 628;
inline constexpr int16_t kTextAdd = 629;
inline constexpr int16_t kTextChange = 630;
inline constexpr int16_t kTextBreak = 636;
inline constexpr int16_t kTextTrim = 637;
inline constexpr int16_t kTextFillet = 638;
inline constexpr TypeTag kTagArc = MakeTag("ARCS");
inline constexpr TypeTag kTagCurve = MakeTag("CURV");

// Answers null for id 0 and for an object of another class, so callers test the result before
// using it.
CGObj* Obj(ObjectId id) { return id != 0 ? dynamic_cast<CGObj*>(static_cast<CObject*>(ObjectFromId(id))) : nullptr; }
// The counterpart of Obj: null becomes 0, and Obj turns 0 back into null, so a record can hold "no
// object".
ObjectId Id(CObject* o) { return o != nullptr ? RegisterObject(o) : 0; }

template <class R>
MemHandle NewRecord(const R& r) {
  // The record is copied byte by byte, so R must be a plain type without owning members. On 0 the
  // callers give up the step.
  const MemHandle h = MemNewHandle(static_cast<int32_t>(sizeof(R)));
  if (h != 0) std::memcpy(MemHandleDref(h), &r, sizeof r);
  return h;
}
template <class R>
R* Rec(const uint32_t* data) {
  // `data` points at the step's handle, not at the record. The pointer answered leads into the
  // handle's own memory, so writing through it changes what the next undo or redo finds.
  if (data == nullptr || *data == 0 || !MemHandleValid(*data)) return nullptr;
  return static_cast<R*>(MemHandleDref(*data));
}

CGObj* Root() { return ModelObjectRoot(); }
void Refresh() { RefreshCurrentModel(); }
// An object's property given back by Undo or Redo: the panels that show the object
// hear of it as of any edit.
void AnnounceReplayedEdit(CGObj* o) { PublishLinkNote(GeoLinkNote(), o, kNoteEdited); }

// Out of the model: told, off the selection, detached.
void TakeOut(CGObj* o) {
  // An object outside the tree is left alone, so taking one out twice does no harm. The notice and
  // the deselection come while it still has its place in the tree.
  if (o == nullptr || !IsNodeLink(o->parent)) return;
  ModelNotifyObjChanged(o);
  ModelDeselectObj(o);
  o->Detach(nullptr, nullptr);
}
void PutUnder(CGObj* o, TNode* parent, int32_t position = 1) {
  // An object that still has a parent is not moved, so replaying a step cannot attach it twice.
  // Position 1 is the front of the parent's children.
  if (o == nullptr || o->parent != nullptr || parent == nullptr) return;
  o->Attach(parent, position);
  ModelNotifyObjChanged(o);
}
void DisposeObj(CGObj* o) {
  // The parent test keeps objects that are back in a tree: a free procedure may pass anything its
  // record names, and only detached ones are deleted.
  if (o != nullptr && o->parent == nullptr) o->DeleteTree();
}

// ---- Fillet capture ----
bool gCapturing = false;
// Between BeginFilletUndo and EndFilletUndo, the arc added and the trims made are held here
// instead of becoming steps of their own.
ObjectId gCapturedArc = 0;
MemHandle gParked[2] = {0, 0};

// ---- Guards and lists ----
bool gOriginGuard = false;
// Set while an attribute step is replayed: setting the value would otherwise record a fresh step
// from inside undo.
bool gAttributeGuard = false;
// Lists of these are copied as raw bytes into a handle, so it must stay a plain type.
struct Pair {
  ObjectId object;
  int64_t value;  // a layer id, a render level, or a material's registry id
};
std::vector<Pair> gLayerList, gMaterialList, gStyleList;
bool gLayerOpen = false, gMaterialOpen = false, gStyleOpen = false;

// Tables installed by other modules. They are null until set and are not owned here; a step that
// finds its table missing skips that part of the work.
const TrackPathOps* gTrackOps = nullptr;
const TextureSpaceOps* gTexOps = nullptr;
const WorkPlaneUndoOps* gPlaneOps = nullptr;
const SurfaceUndoOps* gSurfOps = nullptr;
const ControlPointOps* gPointOps = nullptr;

// `owned` is the starting value of the mark the procedures receive: 1 when the step holds the
// target outside the model, 0 when the model has it.
void AddStep(CObject* target, MemHandle data, ChangeProc redo, ChangeProc undo, ChangeProc free, int16_t text,
             int32_t owned = 0) {
  AddBlockUndoStep(target, data, redo, undo, free, text, 0, owned);
}
// Goes directly to the current journal, not through the block undo as AddStep does.
void JournalStep(CObject* target, MemHandle data, ChangeProc redo, ChangeProc undo, ChangeProc free, int16_t text,
                 int32_t owned = 0) {
  if (Journal* j = CurrentJournal()) {
    RecordUndoStep(j, target, data, redo, undo, free, text, 0, owned);
  } else {
    // No journal keeps the step: its parts go at once.
    DiscardStepParts(target, Id(target), &data, free, &owned);
  }
}

}  // namespace

// ---- Helpers -------------------------------------------------------------------------------------

void MoveChildrenKeepingWorld(CGObj* from, CGObj* to) {
  // Keeps the children in place when both objects stand in the same parent frame: each child's
  // matrix is multiplied by from's matrix and the inverse of to's. With `from` shifted by 5, `to`
  // by 2 and a child at 1, the product shifts by 3, the child becomes 4, and 4 + 2 equals the
  // former 1 + 5.
  if (from == nullptr || to == nullptr || from == to) return;
  double inverse[16], m[16];
  // Equal frames move nothing: the children keep their very numbers.
  const bool same = std::memcmp(from->localMatrix, to->localMatrix, sizeof from->localMatrix) == 0;
  // A matrix that cannot be inverted counts as the identity, so the children then take on from's
  // matrix alone.
  if (MSMatInvert(to->localMatrix, inverse) != 0) MatIdent(4, inverse);
  MatMul4(from->localMatrix, inverse, m);
  for (TNode* c = from->firstChild; IsNodeLink(c);) {
    // The next sibling is read first, because detaching and attaching the child rewrites its
    // links.
    TNode* next = c->next;
    auto* child = dynamic_cast<CGObj*>(c);
    // Fixed and internal parts belong to the object itself and stay with it.
    if (child != nullptr && (child->linkFlags & (kLinkFixed | kLinkInternal)) == 0) {
      child->Detach(nullptr, nullptr);
      if (!same) MatMul4(child->localMatrix, m, child->localMatrix);
      // In their order after the ones that stay, so the way back gives the same tree.
      child->Attach(to, kAttachLast);
    }
    c = next;
  }
}

// Leaves the node outside its parent's list but still pointing at the parent, so that
// TakeKeptParent can later tell where it belongs.
void DetachKeepingParent(TNode* node) {
  if (node == nullptr || node->parent == nullptr) return;
  TNode* parent = node->parent;
  node->Detach(nullptr, nullptr);
  SetNodeParent(node, parent);
}

TNode* TakeKeptParent(TNode* node) {
  if (node == nullptr) return nullptr;
  TNode* parent = node->parent;
  // Only a kept link: a node really in its parent's list is left alone.
  for (TNode* c = parent != nullptr ? parent->firstChild : nullptr; IsNodeLink(c); c = c->next)
    if (c == node) return nullptr;
  // The links are cleared so that the node can be attached again as a free one.
  SetNodeParent(node, nullptr);
  SetNodePrev(node, nullptr);
  SetNodeNext(node, nullptr);
  return parent;
}

// ---- Add and remove ------------------------------------------------------------------------------

namespace {

// After the undo the object is out of the tree and the step holds it; the mark tells whoever drops
// the step.
void AddUndo(CObject* t, uint32_t*, int32_t* owned) {
  TakeOut(dynamic_cast<CGObj*>(t));
  *owned = 1;
  Refresh();
}
void AddRedo(CObject* t, uint32_t*, int32_t* owned) {
  *owned = 0;
  // Back where the undo took it from (an object added inside another, such as a
  // mirror copy, must not move to the root); the root when that parent is gone.
  auto* o = dynamic_cast<CGObj*>(t);
  // The former parent must itself still be a node, and the object must be detached, before it goes
  // back to its old place.
  if (o != nullptr && o->parent == nullptr && IsNodeLink(o->GetLastParent())) {
    o->ReAttachObj();
    ModelNotifyObjChanged(o);
  } else {
    PutUnder(o, Root());
  }
  Refresh();
}

}  // namespace

void RecordAddObjectUndo(CGObj* object) {
  if (object == nullptr) return;
  // During a fillet only an arc is noted, the latest one winning; EndFilletUndo makes the step for
  // it. Other objects added meanwhile get no step here.
  if (gCapturing) {
    if (ObjectDerivesFrom(object, kTagArc)) gCapturedArc = Id(object);
    return;
  }
  AddStep(object, 0, &AddRedo, &AddUndo, nullptr, kTextAdd);
}

// The owned mark starts at 1, the state after a removal: the object is out of the model and lives
// through the step. Undo gives it back and sets 0, redo takes it out and sets 1.
void RecordRemoveObjectUndo(CGObj* object) {
  if (object == nullptr) return;
  AddStep(
      object, 0,
      [](CObject* t, uint32_t*, int32_t* owned) {
        TakeOut(dynamic_cast<CGObj*>(t));
        *owned = 1;
        Refresh();
      },
      [](CObject* t, uint32_t*, int32_t* owned) {
        if (auto* o = dynamic_cast<CGObj*>(t)) {
          // Marked changed before it returns to the tree, so that its derived data is made again.
          o->objFlags |= kObjChangedAndDirty;
          o->ReAttachObj();
        }
        *owned = 0;
        Refresh();
      },
      nullptr, kTextAdd, 1);
}

// ---- Replace -------------------------------------------------------------------------------------

namespace {

// `old` is the object the step's target stands in for. It becomes 0 once the free procedure has
// dealt with it.
struct ReplaceRecord {
  ObjectId old;
  int32_t withChildren;
};

// The children that are no fixed or internal parts, in their order, after the
// ones `to` has (so that moving them back and forth gives the same tree).
void MoveChildren(CGObj* from, CGObj* to) {
  // Unlike MoveChildrenKeepingWorld this leaves the children's matrices alone, so they take up the
  // same place relative to their new parent.
  for (TNode* c = from->firstChild; IsNodeLink(c);) {
    TNode* next = c->next;
    auto* child = dynamic_cast<CGLink*>(c);
    if (child != nullptr && (child->linkFlags & (kLinkFixed | kLinkInternal)) == 0) {
      c->Detach(nullptr, nullptr);
      c->Attach(to, kAttachLast);
    }
    c = next;
  }
}

// `in` takes `out`'s place (first under out's parent).
void ReplaceSwap(CGObj* in, CGObj* out, bool children) {
  // Used in both directions with the arguments exchanged. If either object is gone nothing
  // happens, so the tree is not left with a hole.
  if (in == nullptr || out == nullptr) return;
  ModelNotifyObjChanged(out);
  if (CGModel* m = GetCurrentModel(); m != nullptr && m->wpObject == out) {
    out->linkFlags &= ~kLinkFixed;
    in->linkFlags |= kLinkFixed;
  }
  // An `out` without a parent has no place to give: `in` is then not attached, though the children
  // still move when asked.
  TNode* parent = out->parent;
  if (parent != nullptr) {
    // In the very place the other had, so that undo gives the same tree back.
    const int32_t position = GetNodeIndex(out);
    ModelDeselectObj(out);
    out->Detach(nullptr, nullptr);
    in->Attach(parent, position);
  }
  if (children) MoveChildren(out, in);
  Refresh();
}

// The replacement leaves the model and passes to the step, and the old object takes its place.
void ReplaceUndo(CObject* t, uint32_t* data, int32_t* owned) {
  *owned = 1;
  if (auto* r = Rec<ReplaceRecord>(data)) ReplaceSwap(Obj(r->old), dynamic_cast<CGObj*>(t), r->withChildren != 0);
}
void ReplaceRedo(CObject* t, uint32_t* data, int32_t* owned) {
  *owned = 0;
  if (auto* r = Rec<ReplaceRecord>(data)) ReplaceSwap(dynamic_cast<CGObj*>(t), Obj(r->old), r->withChildren != 0);
}
void ReplaceFree(CObject*, uint32_t* data, int32_t* owned) {
  auto* r = Rec<ReplaceRecord>(data);
  // With the mark set, the replacement is the detached one and is the step's target, so the old
  // object, now in the model, must survive.
  if (r == nullptr || *owned != 0) return;
  if (CGObj* old = Obj(r->old); old != nullptr && old->parent == nullptr) {
    old->linkFlags = 0;
    old->DeleteTree();
  }
  r->old = 0;
}

}  // namespace

// Call it with the replacement already in the tree: only the children move here. The exchange of
// the two objects themselves happens from the first undo on.
void RecordReplaceObjectUndo(CGObj* replacement, CGObj* old, int32_t withChildren) {
  if (replacement == nullptr || old == nullptr) return;
  ModelDeselectObj(old);
  if (withChildren != 0) MoveChildren(old, replacement);
  const MemHandle h = NewRecord(ReplaceRecord{Id(old), withChildren});
  if (h == 0) return;
  AddStep(replacement, h, &ReplaceRedo, &ReplaceUndo, &ReplaceFree, kTextChange);
}

// ---- Break ---------------------------------------------------------------------------------------

namespace {

// Three objects change sides here, more than the single owned mark can describe, so `state` says
// which side is out of the model.
struct BreakRecord {
  int32_t state;  // 0 applied, 1 undone
  ObjectId source, first, second;
};

}  // namespace

// Nothing in the tree changes at this point; the source must already have been exchanged for the
// two pieces.
void RecordBreakUndo(CGObj* source, CGObj* first, CGObj* second) {
  const MemHandle h = NewRecord(BreakRecord{0, Id(source), Id(first), Id(second)});
  if (h == 0) return;
  JournalStep(
      first, h,
      [](CObject*, uint32_t* data, int32_t*) {
        auto* r = Rec<BreakRecord>(data);
        if (r == nullptr) return;
        r->state = 0;
        TakeOut(Obj(r->source));
        // Both pieces go to the front, the second one first, so that the first ends up ahead of
        // it.
        PutUnder(Obj(r->second), Root());
        PutUnder(Obj(r->first), Root());
        Refresh();
      },
      [](CObject*, uint32_t* data, int32_t*) {
        auto* r = Rec<BreakRecord>(data);
        if (r == nullptr) return;
        r->state = 1;
        TakeOut(Obj(r->first));
        TakeOut(Obj(r->second));
        PutUnder(Obj(r->source), Root());
        Refresh();
      },
      [](CObject*, uint32_t* data, int32_t*) {
        auto* r = Rec<BreakRecord>(data);
        if (r == nullptr) return;
        // The side outside the model is deleted: the pieces after an undo, the source otherwise.
        // DisposeObj passes over any of them that is attached.
        if (r->state == 1) {
          DisposeObj(Obj(r->first));
          DisposeObj(Obj(r->second));
        } else {
          DisposeObj(Obj(r->source));
        }
      },
      kTextBreak);
}

// ---- Trim and fillet -----------------------------------------------------------------------------

namespace {

// The numbers run the other way round from BreakRecord: here 1 means applied. Either piece may be
// 0 when the trim left just one.
struct TrimRecord {
  int32_t state;  // 1 applied, 0 undone
  ObjectId whole, first, second;
};

// The piece that carries the children of the whole: the first if it still resolves, else the
// second. Both directions must choose the same one, or the children would be looked for in the
// wrong place.
CGObj* Keeper(const TrimRecord& r) { return Obj(r.first) != nullptr ? Obj(r.first) : Obj(r.second); }

void UndoTrim(TrimRecord* r) {
  if (r == nullptr) return;
  r->state = 0;
  CGObj* keeper = Keeper(*r);
  CGObj* whole = Obj(r->whole);
  if (keeper == nullptr || whole == nullptr) return;
  // The children leave the piece while it is still in the tree and in the same parent frame as the
  // whole, which the matrix change relies on.
  MoveChildrenKeepingWorld(keeper, whole);
  TNode* parent = keeper->parent;
  // The place is read before the pieces go. With the pieces at 3 and 4, the whole returns to 3.
  const int32_t position = parent != nullptr ? GetNodeIndex(keeper) : 1;
  TakeOut(Obj(r->first));
  TakeOut(Obj(r->second));
  PutUnder(whole, parent, position);
  Refresh();
}

void RedoTrim(TrimRecord* r) {
  if (r == nullptr) return;
  r->state = 1;
  CGObj* keeper = Keeper(*r);
  CGObj* whole = Obj(r->whole);
  if (keeper == nullptr || whole == nullptr) return;
  ModelNotifyObjChanged(whole);
  // Mirrors UndoTrim: first the children move over, then the place is read, then the objects are
  // exchanged.
  MoveChildrenKeepingWorld(whole, keeper);
  TNode* parent = whole->parent;
  const int32_t position = parent != nullptr ? GetNodeIndex(whole) : 1;
  TakeOut(whole);
  // Both are put at the same position, the second piece first: with the whole at 3, the second
  // lands on 3 and is pushed to 4 by the first.
  PutUnder(Obj(r->second), parent, position);
  PutUnder(Obj(r->first), parent, position);
  Refresh();
}

void FreeTrim(TrimRecord* r) {
  if (r == nullptr) return;
  // Undone, the pieces are the detached ones; applied, the whole is.
  if (r->state == 0) {
    DisposeObj(Obj(r->first));
    DisposeObj(Obj(r->second));
  } else {
    DisposeObj(Obj(r->whole));
  }
}

// Owns the two trim handles, either of which may be 0. One step thus replays the arc and both
// trims together.
struct FilletRecord {
  ObjectId arc;
  MemHandle trims[2];
};

// Gives back the handle alone; the objects its record names are not deleted. The reference is
// zeroed so that a second call does nothing.
void ReleaseParked(MemHandle& h) {
  if (h != 0 && MemHandleValid(h)) MemHandleRelease(h);
  h = 0;
}

}  // namespace

// The pieces must already stand in the parent frame of the whole. Its children move to the first
// piece here, or to the second when there is no first, the same choice Keeper makes later.
void RecordTrimUndo(CGObj* whole, CGObj* first, CGObj* second) {
  if (whole == nullptr) return;
  ModelDeselectObj(whole);
  if (CGObj* keeper = first != nullptr ? first : second) MoveChildrenKeepingWorld(whole, keeper);
  const MemHandle h = NewRecord(TrimRecord{1, Id(whole), Id(first), Id(second)});
  if (h == 0) return;
  // A fillet in progress parks the record, in the first slot and then the second, and no step of
  // its own is made.
  if (gCapturing) {
    MemHandle& slot = gParked[0] == 0 ? gParked[0] : gParked[1];
    ReleaseParked(slot);
    slot = h;
    return;
  }
  JournalStep(
      whole, h, [](CObject*, uint32_t* data, int32_t* owned) { *owned = 0, RedoTrim(Rec<TrimRecord>(data)); },
      [](CObject*, uint32_t* data, int32_t* owned) { *owned = 0, UndoTrim(Rec<TrimRecord>(data)); },
      [](CObject*, uint32_t* data, int32_t*) { FreeTrim(Rec<TrimRecord>(data)); }, kTextTrim);
}

// Starts afresh: records left from a capture that never ended are released, so they cannot slip
// into this fillet.
void BeginFilletUndo() {
  gCapturing = true;
  gCapturedArc = 0;
  ReleaseParked(gParked[0]);
  ReleaseParked(gParked[1]);
}

// Capturing ends first, so that what is recorded from here on becomes ordinary steps.
void EndFilletUndo() {
  gCapturing = false;
  CGObj* arc = Obj(gCapturedArc);
  gCapturedArc = 0;
  // Without an arc there is no fillet to undo: the parked records are dropped and no step is made.
  if (arc == nullptr) {
    ReleaseParked(gParked[0]);
    ReleaseParked(gParked[1]);
    return;
  }
  const MemHandle h = NewRecord(FilletRecord{Id(arc), {gParked[0], gParked[1]}});
  if (h == 0) {
    ReleaseParked(gParked[0]);
    ReleaseParked(gParked[1]);
    return;
  }
  // The new record owns the handles now. The slots are zeroed without a release, or the next
  // BeginFilletUndo would free memory the step still uses.
  gParked[0] = gParked[1] = 0;
  JournalStep(
      arc, h,
      [](CObject* t, uint32_t* data, int32_t* owned) {
        *owned = 0;
        // Rec wants the address of a handle, so each trim handle is passed by address; a slot
        // holding 0 gives null, which RedoTrim ignores.
        if (auto* r = Rec<FilletRecord>(data))
          for (MemHandle trim : r->trims) RedoTrim(Rec<TrimRecord>(&trim));
        PutUnder(dynamic_cast<CGObj*>(t), Root());
        Refresh();
      },
      [](CObject* t, uint32_t* data, int32_t* owned) {
        // The trims are undone before the arc is taken out; the arc then belongs to the step.
        if (auto* r = Rec<FilletRecord>(data))
          for (MemHandle trim : r->trims) UndoTrim(Rec<TrimRecord>(&trim));
        TakeOut(dynamic_cast<CGObj*>(t));
        *owned = 1;
        Refresh();
      },
      [](CObject*, uint32_t* data, int32_t*) {
        // Each trim first deletes its detached objects, for which its record is needed, and then
        // its handle is released.
        if (auto* r = Rec<FilletRecord>(data)) {
          for (MemHandle& trim : r->trims) {
            FreeTrim(Rec<TrimRecord>(&trim));
            ReleaseParked(trim);
          }
        }
      },
      kTextFillet);
}

// ---- Children handed to the parent ---------------------------------------------------------------

namespace {

// `parent` is where the children go at the next swap, and `m` the matrix that carries them into
// that parent's frame. Both are reversed after each swap, so one procedure serves undo and redo.
struct ChildLinkRecord {
  ObjectId parent;
  double m[16];
  int32_t count;
  MemHandle children;   // count registry ids
  MemHandle positions;  // count 1-based positions
  // After the first move: each child's matrix and ranges before the last move, so
  // that moving back and forth gives the very same numbers.
  MemHandle kept;
};

// 16 reals of the matrix, then 14 of the ranges: a low and a high end for each of seven degrees of
// freedom.
inline constexpr int32_t kKeptReals = 16 + 14;

// Takes the children from their present parent, noting their places, then attaches them to the
// recorded one at the recorded places. At the end the record is turned round: the former parent,
// the noted places, the inverse matrix and the numbers just replaced serve the next call.
void SwapChildLink(CObject*, uint32_t* data, int32_t*) {
  auto* r = Rec<ChildLinkRecord>(data);
  if (r == nullptr || r->count <= 0) return;
  // Allocated before the tree is touched, so that running out of memory leaves everything as it
  // was.
  const MemHandle fresh = MemNewHandle(r->count * static_cast<int32_t>(sizeof(int32_t)));
  if (fresh == 0) return;
  auto* ids = static_cast<ObjectId*>(MemHandleDref(r->children));
  auto* newPositions = static_cast<int32_t*>(MemHandleDref(fresh));
  TNode* formerParent = nullptr;
  // Detached from the last to the first, so that each place is counted with the earlier siblings
  // still present. Children at 1, 2 and 3 are noted as 3, 2, 1; going forwards, each would be
  // noted as 1.
  for (int32_t i = r->count - 1; i >= 0; --i) {
    CGObj* c = Obj(ids[i]);
    newPositions[i] = 0;
    // A child that is gone or detached gets no place noted and does not decide the former parent.
    if (c == nullptr || c->parent == nullptr) continue;
    formerParent = c->parent;
    newPositions[i] = GetNodeIndex(c);
    c->Detach(nullptr, nullptr);
  }
  auto* positions = static_cast<int32_t*>(MemHandleDref(r->positions));
  // May fail without harm: the next swap then finds no kept numbers and computes them from the
  // matrix instead.
  const MemHandle keptFresh = MemNewHandle(r->count * kKeptReals * static_cast<int32_t>(sizeof(double)));
  auto* keptNow = keptFresh != 0 ? static_cast<double*>(MemHandleDref(keptFresh)) : nullptr;
  const double* keptThen = r->kept != 0 && MemHandleValid(r->kept) ? static_cast<double*>(MemHandleDref(r->kept)) : nullptr;
  TNode* target = static_cast<TNode*>(static_cast<CObject*>(ObjectFromId(r->parent)));
  const uint8_t order[3] = {0, 1, 2};
  for (int32_t i = 0; i < r->count; ++i) {
    CGObj* c = Obj(ids[i]);
    if (c == nullptr || target == nullptr) continue;
    double before[kKeptReals];
    std::memcpy(before, c->localMatrix, 16 * sizeof(double));
    std::memcpy(before + 16, c->ranges, 14 * sizeof(double));
    // What the child has now is set aside before it is overwritten, for the swap in the other
    // direction.
    if (keptNow != nullptr) std::memcpy(keptNow + i * kKeptReals, before, sizeof before);
    // From the second swap on, the kept numbers are put back as they were, since multiplying by a
    // matrix and later by its inverse would let rounding creep in.
    if (keptThen != nullptr) {
      std::memcpy(c->localMatrix, keptThen + i * kKeptReals, 16 * sizeof(double));
      std::memcpy(c->ranges, keptThen + i * kKeptReals + 16, 14 * sizeof(double));
      c->Attach(target, positions[i]);
      continue;
    }
    double a0[3], t0[3], s0[3], a1[3], t1[3], s1[3];
    // Decomposed before and after the product, so that the differences can shift the ranges.
    MatDecompose(c->localMatrix, order, a0, t0, s0);
    MatMul4(c->localMatrix, r->m, c->localMatrix);
    MatDecompose(c->localMatrix, order, a1, t1, s1);
    // Ranges in force move with the child.
    const double delta[7] = {t1[0] - t0[0], t1[1] - t0[1], t1[2] - t0[2], a1[0] - a0[0],
                             a1[1] - a0[1], a1[2] - a0[2], s1[0] - s0[0]};
    for (int32_t dof = 0; dof < 7; ++dof) {
      // Ranges without their lock bit are not in force and stay as they are. One in force from 0
      // to 10 on a freedom that grows by 5 becomes 5 to 15.
      if ((c->lockFlags & (1 << dof)) == 0) continue;
      double range[2];
      c->GetRange(dof, range);
      range[0] += delta[dof];
      range[1] += delta[dof];
      c->SetRange(dof, range);
    }
    c->Attach(target, positions[i]);
  }
  double inverse[16];
  // The inverse takes the children back at the next call. If there is none, the matrix stays as it
  // is.
  if (MSMatInvert(r->m, inverse) == 0) MatCopy(4, inverse, r->m);
  // All the children came from one parent, so the one remembered in the loop stands for the whole
  // list.
  r->parent = Id(formerParent);
  MemHandleRelease(r->positions);
  r->positions = fresh;
  if (r->kept != 0 && MemHandleValid(r->kept)) MemHandleRelease(r->kept);
  r->kept = keptFresh;
  ModelDeselectAllObjs();
  Refresh();
}

// Only the lists are released. The children stay in the tree in either direction, so the step
// never owns them.
void FreeChildLink(CObject*, uint32_t* data, int32_t*) {
  if (auto* r = Rec<ChildLinkRecord>(data)) {
    if (MemHandleValid(r->children)) MemHandleRelease(r->children);
    if (MemHandleValid(r->positions)) MemHandleRelease(r->positions);
    if (r->kept != 0 && MemHandleValid(r->kept)) MemHandleRelease(r->kept);
    r->children = r->positions = r->kept = 0;
  }
}

}  // namespace

// Performs the edit as well as recording it: the object's children go to the front of its own
// parent's list, their matrices taken through the object's matrix.
void RecordChildLinkUndo(CGObj* object, int32_t recursive) {
  if (object == nullptr || object->parent == nullptr) return;
  ModelDeselectObj(object);
  std::vector<CGObj*> children;
  for (TNode* c = object->firstChild; IsNodeLink(c); c = c->next) {
    auto* child = dynamic_cast<CGObj*>(c);
    if (child == nullptr) continue;
    // Internal curves are parts of the object's own shape and are not handed on.
    if (ObjectDerivesFrom(child, kTagCurve) && (child->linkFlags & kLinkInternal) != 0) continue;
    children.push_back(child);
  }
  if (children.empty()) return;
  const auto n = static_cast<int32_t>(children.size());
  ChildLinkRecord r{};
  r.parent = Id(object->parent);
  MatCopy(4, object->localMatrix, r.m);
  r.count = n;
  r.children = MemNewHandle(n * static_cast<int32_t>(sizeof(ObjectId)));
  r.positions = MemNewHandle(n * static_cast<int32_t>(sizeof(int32_t)));
  if (r.children == 0 || r.positions == 0) {
    uint32_t none = 0;
    FreeChildLink(nullptr, &none, nullptr);
    if (r.children != 0) MemHandleRelease(r.children);
    if (r.positions != 0) MemHandleRelease(r.positions);
    return;
  }
  for (int32_t i = 0; i < n; ++i) {
    static_cast<ObjectId*>(MemHandleDref(r.children))[i] = Id(children[static_cast<size_t>(i)]);
    // The children take places 1 to n under the new parent, in their present order.
    static_cast<int32_t*>(MemHandleDref(r.positions))[i] = i + 1;
  }
  MemHandle h = NewRecord(r);
  if (h == 0) {
    MemHandleRelease(r.children);
    MemHandleRelease(r.positions);
    return;
  }
  AddStep(nullptr, h, &SwapChildLink, &SwapChildLink, &FreeChildLink, kTextChange);
  // The first swap is the edit itself. It runs on the step's own record, which it leaves ready for
  // the undo.
  SwapChildLink(nullptr, &h, nullptr);
  // Runs after the swap: each child now stands under the former grandparent and hands its own
  // children there too, so the whole branch becomes flat, one step for each object that had
  // children.
  if (recursive != 0)
    for (CGObj* c : children) RecordChildLinkUndo(c, 1);
}

// ---- Track geometry ------------------------------------------------------------------------------

namespace {

// `curve` names the path curve while it is kept out of the track, and is 0 while the track shows
// it.
struct TrackGeomRecord {
  int32_t kind, id, key;
  ObjectId curve;
};

}  // namespace

const TrackPathOps* SetTrackPathOps(const TrackPathOps* ops) {
  const TrackPathOps* previous = gTrackOps;
  gTrackOps = ops;
  return previous;
}
const TrackPathOps* GetTrackPathOps() { return gTrackOps; }

// Works as a toggle: a curve the track shows is taken off and handed out through `kept`; with none
// shown, the one in `kept` is put back. Two calls with the same `kept` restore the start.
void SwapTrackGeometry(CGObj* object, const int32_t* attributeKey, int32_t key, CGObj** kept) {
  if (object == nullptr || gTrackOps == nullptr || gTrackOps->findTrack == nullptr) return;
  CObject* track = gTrackOps->findTrack(object, attributeKey[0], attributeKey[1], key);
  if (track == nullptr) return;
  // While the curve is kept aside it loses its fixed and internal marks but remembers its parent,
  // which the other branch needs to attach it again.
  if (CGObj* shown = gTrackOps->shownPath(track)) {
    gTrackOps->setShownPath(track, nullptr);
    *kept = shown;
    shown->linkFlags &= ~(kLinkFixed | kLinkInternal);
    DetachKeepingParent(shown);
    ModelNotifyObjChanged(shown);
  } else if (CGObj* curve = *kept) {
    *kept = nullptr;
    TNode* parent = TakeKeptParent(curve);
    // The marks make it a part of its owner again, so the routines here that move children pass
    // over it.
    curve->linkFlags |= kLinkFixed | kLinkInternal;
    // Without a remembered parent the curve is handed to the track alone.
    if (parent != nullptr) curve->Attach(parent, 1);
    gTrackOps->setShownPath(track, curve);
    ModelNotifyObjChanged(curve);
  }
  Refresh();
}

void RecordTrackGeomUndo(CGObj* object, const int32_t* attributeKey, int32_t key, CGObj* pathCurve) {
  if (object == nullptr || attributeKey == nullptr) return;
  const MemHandle h = NewRecord(TrackGeomRecord{attributeKey[0], attributeKey[1], key, Id(pathCurve)});
  if (h == 0) {
    // A record that cannot be allocated is reported as an error here; the other recorders in these
    // steps simply go without.
    ErrRecord record;
    record.severity = kSevError;
    record.code = record.subcode = 5;
    ErrSet(kErrViews, &record);
    return;
  }
  // Serves undo and redo, since SwapTrackGeometry toggles. The id written back says whether the
  // curve is now with the step or with the track.
  auto swap = [](CObject* t, uint32_t* data, int32_t* owned) {
    auto* r = Rec<TrackGeomRecord>(data);
    if (r == nullptr) return;
    const int32_t attribute[2] = {r->kind, r->id};
    CGObj* kept = Obj(r->curve);
    SwapTrackGeometry(dynamic_cast<CGObj*>(t), attribute, r->key, &kept);
    r->curve = Id(kept);
    *owned = 0;
  };
  AddStep(object, h, swap, swap,
          [](CObject*, uint32_t* data, int32_t* owned) {
            auto* r = Rec<TrackGeomRecord>(data);
            if (r == nullptr) return;
            // An id still in the record means the track does not show the curve, so it goes with
            // the step.
            if (CGObj* curve = Obj(r->curve)) {
              // The kept parent link goes first: the parent's list never held it.
              TakeKeptParent(curve);
              curve->linkFlags &= ~kLinkFixed;
              curve->DeleteTree();
            }
            r->curve = 0;
            *owned = 0;
          },
          kTextChange);
}

// ---- Matrix, origin, attribute, direction, texture space -----------------------------------------

namespace {

struct MatrixRecord {
  double m[16];
};
// A displacement, not a position: redo adds it and undo subtracts it, so the record itself never
// changes.
struct OriginRecord {
  double d[3];
};
// Holds the value that is not in force; AttributeSwap exchanges it with the object's own. There is
// room for 256 bytes.
struct AttributeRecord {
  int32_t key[2];
  int32_t size;
  // Attributes are reals as often as longs: the value is read and written as either.
  alignas(double) unsigned char value[256];
};

// Redo passes 1 and undo -1: a displacement of (2, 0, 0) moves the origin by +2 and then by -2.
void MoveOriginStep(CObject* t, uint32_t* data, double sign) {
  auto* o = dynamic_cast<CGObj*>(t);
  auto* rec = Rec<OriginRecord>(data);
  if (o == nullptr || rec == nullptr) return;
  // While this is set RecordOriginUndo returns at once, so replaying the move adds no step.
  gOriginGuard = true;
  ModelNotifyObjChanged(o);
  o->objFlags |= kObjChangedAndDirty;
  const double d[3] = {sign * rec->d[0], sign * rec->d[1], sign * rec->d[2]};
  o->MoveOriginBy(d);
  Refresh();
  gOriginGuard = false;
}

// Reads the present value, sets the recorded one and keeps the present one for the next call. The
// attribute guard stops RecordAttributeUndo meanwhile.
void AttributeSwap(CObject* t, uint32_t* data, int32_t*) {
  auto* r = Rec<AttributeRecord>(data);
  auto* node = dynamic_cast<DDNode*>(t);
  if (r == nullptr || node == nullptr) return;
  gAttributeGuard = true;
  const EditHookOps* hooks = GetEditHookOps();
  const int32_t keying = EditIsAutoKeying();
  // Automatic keying is switched off during the exchange, so that a replay does not count as an
  // edit to be keyed, and is switched on again only if it was on.
  if (keying != 0 && hooks->setAutoKeying != nullptr) hooks->setAutoKeying(0);
  // Zeroed so that the bytes beyond `size` are defined when the whole buffer is copied into the
  // record.
  alignas(double) unsigned char now[256] = {};
  node->GetAttribute(r->key, now, r->size);
  node->SetAttribute(r->key, r->value, r->size);
  std::memcpy(r->value, now, sizeof now);
  if (auto* o = dynamic_cast<CGObj*>(t)) {
    ModelNotifyObjChanged(o);
    o->objFlags |= kObjChangedAndDirty;
  }
  gAttributeGuard = false;
  if (keying != 0 && hooks->setAutoKeying != nullptr) hooks->setAutoKeying(1);
  // Announced last, after the guard and the keying are back, so that whoever hears of it works
  // under normal conditions.
  if (auto* o = dynamic_cast<CGObj*>(t)) AnnounceReplayedEdit(o);
}

}  // namespace

// Call it with the matrix from before the change; the object's own matrix is taken to be the new
// one and is read at the first undo.
void RecordMatrixUndo(CGObj* object, const double* formerMatrix) {
  if (object == nullptr || formerMatrix == nullptr) return;
  MatrixRecord r{};
  MatCopy(4, formerMatrix, r.m);
  const MemHandle h = NewRecord(r);
  if (h == 0) return;
  auto swap = [](CObject* t, uint32_t* data, int32_t*) {
    auto* o = dynamic_cast<CGObj*>(t);
    auto* rec = Rec<MatrixRecord>(data);
    if (o == nullptr || rec == nullptr) return;
    // The present matrix is set aside before it is overwritten, then becomes the recorded one, so
    // the same procedure works both ways.
    double now[16];
    MatCopy(4, o->localMatrix, now);
    MatCopy(4, rec->m, o->localMatrix);
    MatCopy(4, now, rec->m);
    o->InvalidateObj();
    o->objFlags |= kObjChangedAndDirty;
    Refresh();
    AnnounceReplayedEdit(o);
  };
  AddStep(object, h, swap, swap, nullptr, kTextChange);
}

void RecordOriginUndo(CGObj* object, const double* displacement) {
  // A move made by a replayed origin step arrives here too and is turned away by the guard.
  if (object == nullptr || displacement == nullptr || gOriginGuard) return;
  OriginRecord r{{displacement[0], displacement[1], displacement[2]}};
  const MemHandle h = NewRecord(r);
  if (h == 0) return;
  JournalStep(
      object, h, [](CObject* t, uint32_t* data, int32_t*) { MoveOriginStep(t, data, 1.0); },
      [](CObject* t, uint32_t* data, int32_t*) { MoveOriginStep(t, data, -1.0); }, nullptr, kTextChange);
}

namespace {
bool gCallerRecordsProperty = false;
}  // namespace

// The former value is kept and given back by the destructor, so these may be nested: an inner one
// that ends leaves the outer one in force.
CallerRecordsPropertyUndo::CallerRecordsPropertyUndo() : was(gCallerRecordsProperty) {
  gCallerRecordsProperty = true;
}
CallerRecordsPropertyUndo::~CallerRecordsPropertyUndo() { gCallerRecordsProperty = was; }
// Also true while an attribute step is replayed, since that step already covers the change.
bool PropertyUndoRecordedByCaller() { return gCallerRecordsProperty || gAttributeGuard; }

// Must be called before the attribute changes, because the value to restore is read from the
// object here.
void RecordAttributeUndo(CObject* object, int32_t kind, int32_t id, int32_t size) {
  auto* node = dynamic_cast<DDNode*>(object);
  if (node == nullptr || gAttributeGuard) return;
  AttributeRecord r{};
  r.key[0] = kind;
  r.key[1] = id;
  r.size = size;
  node->GetAttribute(r.key, r.value, size);
  const MemHandle h = NewRecord(r);
  if (h == 0) return;
  AddStep(object, h, &AttributeSwap, &AttributeSwap, nullptr, kTextChange);
  PostUndoUpdate();
}

// Reversing twice gives the first direction again, so the step needs no data and undo equals redo.
// The edit itself is left to the caller.
void RecordReverseUndo(CGObj* object) {
  if (object == nullptr) return;
  auto reverse = [](CObject* t, uint32_t*, int32_t*) {
    if (auto* o = dynamic_cast<CGObj*>(t)) {
      o->ReverseDirection();
      ModelNotifyObjChanged(o);
    }
    Refresh();
  };
  AddStep(object, 0, reverse, reverse, nullptr, kTextChange);
}

const TextureSpaceOps* SetTextureSpaceOps(const TextureSpaceOps* ops) {
  const TextureSpaceOps* previous = gTexOps;
  gTexOps = ops;
  return previous;
}
const TextureSpaceOps* GetTextureSpaceOps() { return gTexOps; }

// `former` becomes the step's data. Each replay hands the held handle to the exchange and keeps
// the one it answers.
void RecordTexSpaceUndo(CGObj* object, MemHandle former) {
  if (object == nullptr) return;
  auto swap = [](CObject* t, uint32_t* data, int32_t*) {
    auto* o = dynamic_cast<CGObj*>(t);
    if (o == nullptr || gTexOps == nullptr || gTexOps->exchange == nullptr) return;
    *data = gTexOps->exchange(o, *data);
    o->objFlags |= kObjChangedAndDirty;
    ModelNotifyObjChanged(o);
  };
  AddStep(object, former, swap, swap, nullptr, kTextChange);
}

// ---- Working plane -------------------------------------------------------------------------------

namespace {

// Nine reals a plane, three for each vector: origin at 0, horizontal at 3, vertical at 6. Both
// planes are stored, so replaying changes nothing in the record.
struct PlaneRecord {
  double plane[2][9];  // old, new: origin, horizontal, vertical
};

// The orientation is set first, because the object that shows the plane is then updated from it.
void SetPlane(const double* p) {
  if (gPlaneOps == nullptr) return;
  if (gPlaneOps->setOrientation != nullptr) gPlaneOps->setOrientation(p, p + 3, p + 6);
  if (gPlaneOps->updateObjFromWPlane != nullptr) gPlaneOps->updateObjFromWPlane();
}

void RepublishSelection() {
  if (CGSelect* s = ModelSelection(GetCurrentModel())) s->PublishSelectionMatrix();
}

// `oldPlane` is nine reals in a row; the new plane comes as three separate vectors and is packed
// in the same order.
MemHandle PlaneHandle(const double* oldPlane, const double* o, const double* h, const double* v) {
  PlaneRecord r{};
  std::memcpy(r.plane[0], oldPlane, 9 * sizeof(double));
  std::memcpy(r.plane[1], o, 3 * sizeof(double));
  std::memcpy(r.plane[1] + 3, h, 3 * sizeof(double));
  std::memcpy(r.plane[1] + 6, v, 3 * sizeof(double));
  return NewRecord(r);
}

}  // namespace

const WorkPlaneUndoOps* SetWorkPlaneUndoOps(const WorkPlaneUndoOps* ops) {
  const WorkPlaneUndoOps* previous = gPlaneOps;
  gPlaneOps = ops;
  return previous;
}

void RecordViewAlignWPUndo(const double* oldOrigin, const double* oldHorizontal, const double* oldVertical,
                           const double* newOrigin, const double* newHorizontal, const double* newVertical) {
  // The three vectors are joined into the nine reals in a row that PlaneHandle expects.
  double old[9];
  std::memcpy(old, oldOrigin, 3 * sizeof(double));
  std::memcpy(old + 3, oldHorizontal, 3 * sizeof(double));
  std::memcpy(old + 6, oldVertical, 3 * sizeof(double));
  const MemHandle h = PlaneHandle(old, newOrigin, newHorizontal, newVertical);
  if (h == 0) return;
  JournalStep(
      nullptr, h,
      [](CObject*, uint32_t* data, int32_t*) {
        if (auto* r = Rec<PlaneRecord>(data)) SetPlane(r->plane[1]);
        RepublishSelection();
      },
      [](CObject*, uint32_t* data, int32_t*) {
        if (auto* r = Rec<PlaneRecord>(data)) SetPlane(r->plane[0]);
      },
      nullptr, kTextChange);
  RepublishSelection();
}

// Records a plane change without applying it; `oldPlane` holds nine reals in the order of
// PlaneRecord.
void SetNewWPlaneUndo(const double* oldPlane, const double* newOrigin, const double* newHorizontal,
                      const double* newVertical) {
  const MemHandle h = PlaneHandle(oldPlane, newOrigin, newHorizontal, newVertical);
  if (h == 0) return;
  JournalStep(
      nullptr, h,
      [](CObject*, uint32_t* data, int32_t*) {
        if (auto* r = Rec<PlaneRecord>(data)) SetPlane(r->plane[1]);
      },
      [](CObject*, uint32_t* data, int32_t*) {
        if (gPlaneOps != nullptr && gPlaneOps->invalidate != nullptr) gPlaneOps->invalidate();
        if (auto* r = Rec<PlaneRecord>(data)) SetPlane(r->plane[0]);
      },
      nullptr, kTextChange);
}

// ---- Tracks added to behaviours -------------------------------------------------------------------

namespace {

// The track is held by id in the record instead of being the step's target, so these procedures
// look after its deletion themselves.
struct AddTrackRecord {
  ObjectId track, owner;
};

CObject* TrackOf(const AddTrackRecord& r) { return static_cast<CObject*>(ObjectFromId(r.track)); }

}  // namespace

// For a track already added to its owner. Undo removes it and marks it owned, redo adds it to the
// recorded owner again.
void RecordAddTrackUndo(CObject* track) {
  if (track == nullptr || gTrackOps == nullptr) return;
  CObject* owner = gTrackOps->trackOwner != nullptr ? gTrackOps->trackOwner(track) : nullptr;
  const MemHandle h = NewRecord(AddTrackRecord{Id(track), Id(owner)});
  if (h == 0) return;
  AddStep(
      nullptr, h,
      [](CObject*, uint32_t* data, int32_t* owned) {
        *owned = 0;
        auto* r = Rec<AddTrackRecord>(data);
        CObject* track = r != nullptr ? TrackOf(*r) : nullptr;
        // The owner is looked up anew at each redo; if it or the track no longer resolves, nothing
        // is added.
        CObject* owner = r != nullptr ? static_cast<CObject*>(ObjectFromId(r->owner)) : nullptr;
        if (track != nullptr && owner != nullptr && gTrackOps != nullptr && gTrackOps->addTrack != nullptr)
          gTrackOps->addTrack(owner, track);
        RepublishSelection();
      },
      [](CObject*, uint32_t* data, int32_t* owned) {
        *owned = 1;
        auto* r = Rec<AddTrackRecord>(data);
        CObject* track = r != nullptr ? TrackOf(*r) : nullptr;
        if (track != nullptr && gTrackOps != nullptr && gTrackOps->removeTrack != nullptr) gTrackOps->removeTrack(track);
        RepublishSelection();
      },
      [](CObject*, uint32_t* data, int32_t* owned) {
        auto* r = Rec<AddTrackRecord>(data);
        if (r == nullptr) return;
        // A track out of its behaviour belongs to the step.
        CObject* track = TrackOf(*r);
        // With the mark at 0 the track sits in its owner and must be left alone.
        if (*owned != 0 && track != nullptr && gTrackOps != nullptr && gTrackOps->deleteTrack != nullptr)
          gTrackOps->deleteTrack(track);
        // The ids and the mark are cleared, so a second call would find nothing more to delete.
        r->track = r->owner = 0;
        *owned = 0;
      },
      kTextAdd);
}

// ---- Conversions to surfaces and to polygons -----------------------------------------------------

namespace {

inline constexpr TypeTag kTagTrim = MakeTag("TRIM");
inline constexpr TypeTag kTagSurfTrim = MakeTag("STRM");

struct ConvertRecord {
  ObjectId old;
};

bool IsTrim(const CGObj* o) { return o->GetTag() == kTagTrim || o->GetTag() == kTagSurfTrim; }

// The plain children, the trims left for MoveTrims.
void MoveChildObjects(CGObj* from, CGObj* to) {
  // An installed curve service does the whole job in its own way; the loop below is the fallback.
  if (const CurveServices* curves = GetCurveServices(); curves != nullptr && curves->moveChildObjects != nullptr) {
    curves->moveChildObjects(from, to);
    return;
  }
  for (TNode* c = from->firstChild; IsNodeLink(c);) {
    TNode* next = c->next;
    auto* child = dynamic_cast<CGObj*>(c);
    if (child != nullptr && !IsTrim(child) && (child->linkFlags & (kLinkFixed | kLinkInternal)) == 0) {
      child->Detach(nullptr, nullptr);
      child->Attach(to, kAttachLast);
    }
    c = next;
  }
}

// Trims act on their owner, so they are released from the old one and handed to the new one
// through the surface table, not merely moved in the tree.
void MoveTrims(CGObj* from, CGObj* to) {
  for (TNode* c = from->firstChild; IsNodeLink(c);) {
    TNode* next = c->next;
    auto* trim = dynamic_cast<CGObj*>(c);
    if (trim != nullptr && IsTrim(trim)) {
      // Told while the trim still hangs in its old owner's list; the tree link is cut afterwards.
      if (gSurfOps != nullptr && gSurfOps->detachTrim != nullptr) gSurfOps->detachTrim(from, trim);
      // A trim kept while it acts on its owner is kept by the new owner too.
      const int32_t kept = trim->linkFlags & kLinkFixed;
      trim->linkFlags &= ~kLinkFixed;
      trim->Detach(nullptr, nullptr);
      if (gSurfOps != nullptr && gSurfOps->attachTrim != nullptr) {
        gSurfOps->attachTrim(to, trim);
      } else {
        trim->Attach(to, kAttachLast);
      }
      // Put back after the attach, so that the mark survives the move and an unmarked trim stays
      // unmarked.
      trim->linkFlags |= kept;
    }
    c = next;
  }
}

// `in` takes `out`'s very place (so a round trip gives the same tree); answers the parent.
TNode* TakePlace(CGObj* in, CGObj* out) {
  // The place is read before `out` goes, as a detached node has none. An `out` without a parent
  // leaves `in` unattached.
  TNode* parent = out->parent;
  const int32_t position = parent != nullptr ? GetNodeIndex(out) : 1;
  ModelDeselectObj(out);
  ModelNotifyObjChanged(out);
  out->Detach(nullptr, nullptr);
  if (parent != nullptr) in->Attach(parent, position);
  ModelNotifyObjChanged(in);
  return parent;
}

// The place comes first, then the plain children, then the trims, so that `in` is in the tree when
// it receives them.
void SurfaceSwap(CGObj* in, CGObj* out, bool undo) {
  if (in == nullptr || out == nullptr) return;
  TakePlace(in, out);
  // On undo the cached records go back to the old object. The redo hands them over itself, before
  // it calls this.
  if (undo && gSurfOps != nullptr && gSurfOps->transferCache != nullptr) gSurfOps->transferCache(out, in, 1);
  MoveChildObjects(out, in);
  MoveTrims(out, in);
  if (undo && gTrackOps != nullptr && gTrackOps->reattachTrackPaths != nullptr) gTrackOps->reattachTrackPaths(in);
  Refresh();
}

MemHandle* PolygonData(CGObj* o) {
  return gSurfOps != nullptr && gSurfOps->polygonData != nullptr ? gSurfOps->polygonData(o) : nullptr;
}

// The two objects exchange their polygon handles, so the data follows whichever of them is in the
// model and nothing is copied.
void PolygonSwap(CGObj* in, CGObj* out, bool undo) {
  if (in == nullptr || out == nullptr) return;
  TakePlace(in, out);
  MemHandle* from = PolygonData(out);
  MemHandle* to = PolygonData(in);
  if (from != nullptr && to != nullptr) {
    std::swap(*from, *to);
    // The draw bits are in the third word, so a handle shorter than three words is left untouched.
    if (*to != 0 && MemHandleValid(*to) && MemHandleSize(*to) >= 3 * static_cast<int32_t>(sizeof(int32_t))) {
      auto* words = static_cast<int32_t*>(MemHandleDref(*to));
      // The polygon object draws its faces as the surface it came from did.
      const int32_t* flags = gSurfOps->flags != nullptr ? gSurfOps->flags(out) : nullptr;
      // The two low bits are cleared in either direction. On a redo, with the caps removed, they
      // follow the outgoing surface: flag A alone gives 1, flag B alone 2, both 3.
      words[2] &= ~0x3;
      if (!undo && flags != nullptr && (*flags & kSurfCapsRemoved) != 0)
        words[2] |= ((*flags & kSurfPolyFlagA) != 0 ? 0x1 : 0) | ((*flags & kSurfPolyFlagB) != 0 ? 0x2 : 0);
    }
  }
  MoveChildrenKeepingWorld(out, in);
  MoveTrims(out, in);
  Refresh();
}

void FreeConverted(CObject*, uint32_t* data, int32_t* owned) {
  auto* r = Rec<ConvertRecord>(data);
  if (r == nullptr) return;
  // Mark 0 means the replacement is in the model and the old object is out of it, so the old one
  // goes with the step.
  if (*owned == 0) DisposeObj(Obj(r->old));
  r->old = 0;
}

}  // namespace

void RecordConvertToSurfaceUndo(CGObj* replacement, CGObj* old) {
  if (replacement == nullptr || old == nullptr) return;
  const MemHandle h = NewRecord(ConvertRecord{Id(old)});
  if (h == 0) return;
  // The conversion is carried out here, and the redo repeats the same swap. The replacement comes
  // in detached, since TakePlace attaches it.
  SurfaceSwap(replacement, old, false);
  AddStep(
      replacement, h,
      [](CObject* t, uint32_t* data, int32_t* owned) {
        *owned = 0;
        // The undo gave the surface's records back to the old object: they go again.
        if (auto* r = Rec<ConvertRecord>(data); r != nullptr && gSurfOps != nullptr && gSurfOps->transferCache != nullptr)
          gSurfOps->transferCache(Obj(r->old), dynamic_cast<CGObj*>(t), 1);
        if (auto* r = Rec<ConvertRecord>(data)) SurfaceSwap(dynamic_cast<CGObj*>(t), Obj(r->old), false);
      },
      [](CObject* t, uint32_t* data, int32_t* owned) {
        *owned = 1;
        if (auto* r = Rec<ConvertRecord>(data)) SurfaceSwap(Obj(r->old), dynamic_cast<CGObj*>(t), true);
      },
      &FreeConverted, kTextChange);
}

void RecordConvertToPolygonsUndo(CGObj* replacement, CGObj* old) {
  if (replacement == nullptr || old == nullptr) return;
  const MemHandle h = NewRecord(ConvertRecord{Id(old)});
  if (h == 0) return;
  // At first only the place and the children change hands, as the replacement arrives with its own
  // polygon data; the handles are exchanged from the first undo on.
  TakePlace(replacement, old);
  MoveChildrenKeepingWorld(old, replacement);
  AddStep(
      replacement, h,
      [](CObject* t, uint32_t* data, int32_t* owned) {
        *owned = 0;
        if (auto* r = Rec<ConvertRecord>(data)) PolygonSwap(dynamic_cast<CGObj*>(t), Obj(r->old), false);
      },
      [](CObject* t, uint32_t* data, int32_t* owned) {
        *owned = 1;
        if (auto* r = Rec<ConvertRecord>(data)) PolygonSwap(Obj(r->old), dynamic_cast<CGObj*>(t), true);
      },
      &FreeConverted, kTextChange);
}

// ---- Glue ----------------------------------------------------------------------------------------

namespace {

struct GlueRecord {
  int32_t state;  // 0 applied, 1 undone
  MemHandle sources, results;  // zero-ended lists of registry ids
  // The 1-based places under the root, one per id: where each source stood before
  // the glue and each result after it, so that undo and redo give the same order.
  MemHandle sourcePlaces, resultPlaces;
};

// These gather the sources and results between BeginGlueUndo and EndGlueUndo; outside that span
// additions are ignored. The source places run parallel to the source ids.
bool gGlueOpen = false;
std::vector<ObjectId> gGlueSources, gGlueResults;
std::vector<int32_t> gGlueSourcePlaces;
ObjectId gGlueResult = 0;

// One more entry than there are places: the list is closed with a 0, like the id list it runs
// beside.
MemHandle PlaceList(const std::vector<int32_t>& places) {
  const MemHandle h = MemNewHandle(static_cast<int32_t>((places.size() + 1) * sizeof(int32_t)));
  if (h == 0) return 0;
  auto* out = static_cast<int32_t*>(MemHandleDref(h));
  for (size_t i = 0; i < places.size(); ++i) out[i] = places[i];
  out[places.size()] = 0;
  return h;
}

// The place of an object among the root's children, or 1 (the front) when it is
// elsewhere.
int32_t RootPlace(const CGObj* o) {
  return o != nullptr && o->parent == Root() ? GetNodeIndex(o) : 1;
}

MemHandle IdList(const std::vector<ObjectId>& ids) {
  // The extra entry holds the closing 0, by which readers find the end. An id of 0 among the
  // others would cut the list short.
  const MemHandle h = MemNewHandle(static_cast<int32_t>((ids.size() + 1) * sizeof(ObjectId)));
  if (h == 0) return 0;
  auto* out = static_cast<ObjectId*>(MemHandleDref(h));
  for (size_t i = 0; i < ids.size(); ++i) out[i] = ids[i];
  out[ids.size()] = 0;
  return h;
}

template <class Visit>
void ForIds(MemHandle h, Visit visit, bool backwards = false) {
  if (h == 0 || !MemHandleValid(h)) return;
  auto* ids = static_cast<const ObjectId*>(MemHandleDref(h));
  size_t n = 0;
  while (ids[n] != 0) ++n;
  // An id that no longer resolves is visited as null, so the visitor must accept null. Backwards
  // runs from the last id to the first.
  for (size_t i = 0; i < n; ++i) visit(Obj(ids[backwards ? n - 1 - i : i]));
}

// Each object back at its place under the root, the lowest place first, so that
// every later one counts the ones before it.
void PutListAtPlaces(MemHandle ids, MemHandle places) {
  if (ids == 0 || places == 0 || !MemHandleValid(ids) || !MemHandleValid(places)) return;
  const auto* id = static_cast<const ObjectId*>(MemHandleDref(ids));
  const auto* place = static_cast<const int32_t*>(MemHandleDref(places));
  std::vector<std::pair<int32_t, ObjectId>> order;
  for (size_t i = 0; id[i] != 0; ++i) order.emplace_back(place[i], id[i]);
  // With places 4 and 2 the object for 2 goes in first, so that place 4 already counts it. Equal
  // places keep the order of the list, and the later one then lands in front.
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [at, which] : order) PutUnder(Obj(which), Root(), at);
}
void TakeListOut(MemHandle h) {
  ForIds(h, [](CGObj* o) { TakeOut(o); });
}
void DisposeList(MemHandle h) {
  ForIds(h, [](CGObj* o) { DisposeObj(o); });
}

void ForgetGlueLists() {
  gGlueOpen = false;
  gGlueSources.clear();
  gGlueSourcePlaces.clear();
  gGlueResults.clear();
  gGlueResult = 0;
}

}  // namespace

// Discards whatever an unfinished glue had gathered.
void BeginGlueUndo() {
  ForgetGlueLists();
  gGlueOpen = true;
}

// Pass the place when the curve has already left the root; with 0 or less its present place is
// read, so the call must then come before it is taken out.
void AddGlueSourceUndo(CGObj* curve, int32_t place) {
  if (!gGlueOpen || curve == nullptr) return;
  ModelDeselectObj(curve);
  gGlueSources.push_back(Id(curve));
  gGlueSourcePlaces.push_back(place > 0 ? place : RootPlace(curve));
}

void SetGlueResultUndo(CGObj* curve) {
  if (!gGlueOpen || curve == nullptr) return;
  // The last result named becomes the step's target; each one is also added to the list.
  gGlueResult = Id(curve);
  gGlueResults.push_back(gGlueResult);
}

void EndGlueUndo() {
  // A glue without sources or without results leaves no step.
  const bool record = gGlueOpen && !gGlueSources.empty() && !gGlueResults.empty();
  CGObj* result = Obj(gGlueResult);
  std::vector<int32_t> resultPlaces;
  // The results' places are read now, at the end of the glue, so the redo can rebuild the order as
  // it stands here.
  for (const ObjectId id : gGlueResults) resultPlaces.push_back(RootPlace(Obj(id)));
  GlueRecord r{0, record ? IdList(gGlueSources) : 0, record ? IdList(gGlueResults) : 0,
               record ? PlaceList(gGlueSourcePlaces) : 0, record ? PlaceList(resultPlaces) : 0};
  // The gathered lists are already copied into handles, so they can be cleared before any of the
  // returns below.
  ForgetGlueLists();
  if (!record) return;
  MemHandle h = r.sources != 0 && r.results != 0 && r.sourcePlaces != 0 && r.resultPlaces != 0 ? NewRecord(r) : 0;
  if (h == 0) {
    // If one allocation failed, the lists that did succeed are released, as no record will own
    // them.
    for (const MemHandle list : {r.sources, r.results, r.sourcePlaces, r.resultPlaces})
      if (list != 0) MemHandleRelease(list);
    return;
  }
  // A tool that glues inside its own block (an extrude joining its profile) keeps one step.
  AddStep(
      result, h,
      [](CObject*, uint32_t* data, int32_t*) {
        auto* g = Rec<GlueRecord>(data);
        if (g == nullptr) return;
        g->state = 0;
        // One side is taken out before the other goes in, because the stored places were counted
        // without it.
        TakeListOut(g->sources);
        PutListAtPlaces(g->results, g->resultPlaces);
        Refresh();
      },
      [](CObject*, uint32_t* data, int32_t*) {
        auto* g = Rec<GlueRecord>(data);
        if (g == nullptr) return;
        g->state = 1;
        TakeListOut(g->results);
        PutListAtPlaces(g->sources, g->sourcePlaces);
        Refresh();
      },
      [](CObject*, uint32_t* data, int32_t*) {
        auto* g = Rec<GlueRecord>(data);
        if (g == nullptr) return;
        // The side outside the model is deleted: the results after an undo, the sources otherwise.
        // This comes before the lists are released, as the ids are read from them.
        DisposeList(g->state == 1 ? g->results : g->sources);
        for (MemHandle* list : {&g->sources, &g->results, &g->sourcePlaces, &g->resultPlaces}) {
          if (*list != 0 && MemHandleValid(*list)) MemHandleRelease(*list);
          *list = 0;
        }
      },
      kTextChange);
}

// ---- Results that consumed their sources ---------------------------------------------------------

MemHandle MakeSourcesList(CGObj* const* sources, int32_t count) {
  // Null sources are left out, since a 0 would end the list early. With no sources the handle
  // holds just the closing 0.
  std::vector<ObjectId> ids;
  for (int32_t i = 0; i < count; ++i)
    if (sources[i] != nullptr) ids.push_back(Id(sources[i]));
  return IdList(ids);
}

void ReattachSources(MemHandle sources) {
  // Each one goes to the front, from the last to the first: for a, b, c the order of insertion is
  // c, b, a, which leaves a, b, c.
  ForIds(
      sources,
      [](CGObj* o) {
        if (o == nullptr || o->parent != nullptr) return;
        // The marks are cleared so that the sources return as ordinary objects; one that still has
        // a parent is passed over.
        o->linkFlags &= ~(kLinkFixed | kLinkInternal);
        ModelNotifyObjChanged(o);
        o->Attach(Root(), 1);
      },
      true);
  UpdateAllObjMatrices();
}

// `data` is a list made by MakeSourcesList. The sources come back to the root, then the result is
// detached and passes to the step.
void UndoConsumeSources(CObject* result, uint32_t* data, int32_t* owned) {
  *owned = 1;
  auto* r = dynamic_cast<CGObj*>(result);
  if (r != nullptr) ModelDeselectObj(r);
  if (data != nullptr) ReattachSources(*data);
  if (r != nullptr) {
    ModelNotifyObjChanged(r);
    r->Detach(nullptr, nullptr);
  }
  Refresh();
}

void RedoConsumeSources(CObject* result, uint32_t* data, int32_t* owned) {
  *owned = 0;
  // The sources leave before the result is put at the front of the root. The list itself stays
  // unchanged for the next undo.
  if (data != nullptr) TakeListOut(*data);
  PutUnder(dynamic_cast<CGObj*>(result), Root());
  Refresh();
}

void FreeConsumeSources(CObject*, uint32_t* data, int32_t* owned) {
  if (data == nullptr) return;
  // The sources are deleted only while the result is in the model; after an undo they are live
  // objects again. The list is released either way.
  if (*owned == 0) DisposeList(*data);
  if (*data != 0 && MemHandleValid(*data)) MemHandleRelease(*data);
  *data = 0;
}

// ---- Trim caps -----------------------------------------------------------------------------------

namespace {

// Either cap may be 0. The surface is the step's target and stays in the model throughout, so
// `state` speaks of the caps alone.
struct TrimCapsRecord {
  int32_t state;  // 0 applied, 1 undone
  ObjectId first, second;
};

void SetSurfaceFlag(CGObj* surface, int32_t bit, bool on) {
  // Without the table, or for an object that has no flags, nothing is changed.
  int32_t* flags = gSurfOps != nullptr && gSurfOps->flags != nullptr ? gSurfOps->flags(surface) : nullptr;
  if (flags != nullptr) *flags = on ? (*flags | bit) : (*flags & ~bit);
}

}  // namespace

void RecordTrimCapsUndo(CGObj* surface, CGObj* firstCap, CGObj* secondCap) {
  if (surface == nullptr) return;
  const MemHandle h = NewRecord(TrimCapsRecord{0, Id(firstCap), Id(secondCap)});
  if (h == 0) return;
  AddStep(
      surface, h,
      [](CObject* t, uint32_t* data, int32_t*) {
        auto* r = Rec<TrimCapsRecord>(data);
        auto* s = dynamic_cast<CGObj*>(t);
        if (r == nullptr || s == nullptr) return;
        r->state = 0;
        // Put back in the reverse of the order the undo takes them out, so that each finds its
        // neighbours as they were.
        for (ObjectId id : {r->second, r->first})
          if (CGObj* cap = Obj(id); cap != nullptr && cap->parent == nullptr) cap->ReAttachObj();
        SetSurfaceFlag(s, kSurfCapsRemoved, false);
        ModelNotifyObjChanged(s);
        Refresh();
      },
      [](CObject* t, uint32_t* data, int32_t*) {
        auto* r = Rec<TrimCapsRecord>(data);
        auto* s = dynamic_cast<CGObj*>(t);
        if (r == nullptr || s == nullptr) return;
        r->state = 1;
        // The caps leave the tree and the surface is flagged as having none; the redo clears the
        // flag again.
        for (ObjectId id : {r->first, r->second}) TakeOut(Obj(id));
        SetSurfaceFlag(s, kSurfCapsRemoved, true);
        ModelNotifyObjChanged(s);
        Refresh();
      },
      [](CObject*, uint32_t* data, int32_t*) {
        auto* r = Rec<TrimCapsRecord>(data);
        // Unless undone, the caps belong to the tree and stay.
        if (r == nullptr || r->state != 1) return;
        DisposeObj(Obj(r->first));
        DisposeObj(Obj(r->second));
      },
      kTextChange);
}

// ---- Watch links ---------------------------------------------------------------------------------

namespace {

// The matrix not in force at the moment, with the two ends of the link. The link itself is not
// kept, as the redo makes a new one from the ids.
struct WatchLinkRecord {
  double m[16];
  ObjectId watcher, target;
};

void ExchangeWatcherMatrix(CGObj* watcher, WatchLinkRecord* r) {
  // Invalidated while the old matrix still holds, so that the place the watcher leaves is covered;
  // what follows from its turn is brought up to date after the exchange.
  watcher->InvalidateObj();
  watcher->objFlags |= kObjBoundsDirty;
  double now[16];
  MatCopy(4, watcher->localMatrix, now);
  MatCopy(4, r->m, watcher->localMatrix);
  MatCopy(4, now, r->m);
  FollowWatcherTurn(watcher);
}

}  // namespace

// `matrix` is the watcher's matrix from before the link turned it; the turned one is read from the
// watcher at the first undo.
void RecordWatchLinkUndo(const WatchLink* link, const double* matrix) {
  if (link == nullptr || matrix == nullptr) return;
  WatchLinkRecord r{};
  MatCopy(4, matrix, r.m);
  r.watcher = link->watcher;
  r.target = link->target;
  const MemHandle h = NewRecord(r);
  if (h == 0) return;
  AddStep(
      nullptr, h,
      [](CObject*, uint32_t* data, int32_t*) {
        auto* r = Rec<WatchLinkRecord>(data);
        CGModel* model = GetCurrentModel();
        CGObj* watcher = r != nullptr ? Obj(r->watcher) : nullptr;
        CGObj* target = r != nullptr ? Obj(r->target) : nullptr;
        // Both ends must still resolve, or there is nothing to link.
        if (model == nullptr || watcher == nullptr || target == nullptr) return;
        model->heldSections.watchLinks.push_front(InitWatchLink(watcher, target));
        ExchangeWatcherMatrix(watcher, r);
        Refresh();
      },
      [](CObject*, uint32_t* data, int32_t*) {
        auto* r = Rec<WatchLinkRecord>(data);
        CGModel* model = GetCurrentModel();
        if (r == nullptr || model == nullptr) return;
        WatchLinkList& list = model->heldSections.watchLinks;
        for (auto it = list.begin(); it != list.end(); ++it) {
          // The link is found by its two ends, since its place in the list may have changed since
          // it was made.
          if (it->watcher != r->watcher || it->target != r->target) continue;
          if (CGObj* watcher = Obj(r->watcher)) ExchangeWatcherMatrix(watcher, r);
          UnlinkWatchLink(model, it);
          // The entry just unlinked must not be stepped on from, so the search ends here.
          break;
        }
        Refresh();
      },
      nullptr, kTextChange);
}

// ---- The working-plane object --------------------------------------------------------------------

namespace {

// Exchanges the model's working-plane object with the recorded one. The fixed mark travels along,
// so that just the object in use carries it; either side may be null, which stands for no such
// object.
void SwapWPObject(CObject*, uint32_t* data, int32_t*) {
  CGModel* model = GetCurrentModel();
  auto* r = Rec<ObjectId>(data);
  if (model == nullptr || r == nullptr) return;
  CGObj* current = model->wpObject;
  CGObj* recorded = Obj(*r);
  if (current != nullptr) {
    current->linkFlags &= ~kLinkFixed;
    ModelNotifyObjChanged(current);
  }
  if (recorded != nullptr) {
    recorded->linkFlags |= kLinkFixed;
    ModelNotifyObjChanged(recorded);
  }
  *r = Id(current);
  model->wpObject = recorded;
  Refresh();
  // Comes after the exchange, because the plane is computed from the object now in use.
  UpdateWPlaneFromObj();
}

}  // namespace

// `previous` is the object used before the change. Null is stored as 0, and the undo then leaves
// the model without one.
void RecordWPObjectUndo(CGObj* previous) {
  const MemHandle h = NewRecord(Id(previous));
  if (h == 0) return;
  AddStep(nullptr, h, &SwapWPObject, &SwapWPObject, nullptr, kTextChange);
}

// ---- Surface settings ----------------------------------------------------------------------------

namespace {

// `state` 1 goes with a cleared bit and 0 with a set one.
struct SurfaceFlagRecord {
  int32_t which, state;
};
struct SurfaceRealRecord {
  int32_t which, index, ownBit, zero;
  double values[2];  // old, new
};

}  // namespace

const SurfaceUndoOps* SetSurfaceUndoOps(const SurfaceUndoOps* ops) {
  const SurfaceUndoOps* previous = gSurfOps;
  gSurfOps = ops;
  return previous;
}
const SurfaceUndoOps* GetSurfaceUndoOps() { return gSurfOps; }

// Starting from a formerState of 1, the first undo makes the state 0 and sets the bit, and the
// redo makes it 1 and clears the bit again.
void RecordSurfaceFlagUndo(CGObj* surface, int32_t which, int32_t formerState) {
  if (surface == nullptr) return;
  const MemHandle h = NewRecord(SurfaceFlagRecord{which != 0 ? 1 : 0, formerState != 0 ? 1 : 0});
  if (h == 0) return;
  auto toggle = [](CObject* t, uint32_t* data, int32_t*) {
    auto* r = Rec<SurfaceFlagRecord>(data);
    auto* s = dynamic_cast<CGObj*>(t);
    int32_t* flags = s != nullptr && gSurfOps != nullptr && gSurfOps->flags != nullptr ? gSurfOps->flags(s) : nullptr;
    if (r == nullptr || flags == nullptr) return;
    r->state ^= 1;
    // `which` chooses between the two show bits; the other one is not touched.
    const int32_t bit = r->which == 1 ? kSurfShowFlag1 : kSurfShowFlag0;
    *flags = r->state == 1 ? (*flags & ~bit) : (*flags | bit);
    ModelNotifyObjChanged(s);
    Refresh();
  };
  AddStep(surface, h, toggle, toggle, nullptr, kTextChange);
}

void RecordSurfaceRealUndo(CGObj* surface, int32_t which, int32_t ownBit, int32_t zero, double oldValue,
                           double newValue) {
  if (surface == nullptr) return;
  // `index` starts at 1, the new value, which is in force now.
  const MemHandle h = NewRecord(SurfaceRealRecord{which != 0 ? 1 : 0, 1, ownBit, zero, {oldValue, newValue}});
  if (h == 0) return;
  auto toggle = [](CObject* t, uint32_t* data, int32_t*) {
    auto* r = Rec<SurfaceRealRecord>(data);
    auto* s = dynamic_cast<CGObj*>(t);
    double* settings =
        s != nullptr && gSurfOps != nullptr && gSurfOps->settings != nullptr ? gSurfOps->settings(s) : nullptr;
    if (r == nullptr || settings == nullptr) return;
    // Flipped before use: with 0.5 as the old value and 2.0 as the new, the first undo turns 1
    // into 0 and sets 0.5, the redo turns it back and sets 2.0.
    r->index ^= 1;
    settings[r->which] = r->values[r->index];
    // The surface is built from its settings, so the new value has to be in place before this.
    if (gSurfOps->rebuild != nullptr) gSurfOps->rebuild(s);
    ModelNotifyObjChanged(s);
    s->objFlags |= kObjChangedAndDirty;
    Refresh();
  };
  AddStep(surface, h, toggle, toggle, nullptr, kTextChange);
}

// ---- Control points ------------------------------------------------------------------------------

namespace {

// What is needed to insert the point again, and `index`, by which it is removed.
struct ControlPointRecord {
  int32_t mode, value;
  double first, second;
  double point[3];
  int32_t index;
};

}  // namespace

const ControlPointOps* SetControlPointOps(const ControlPointOps* ops) {
  const ControlPointOps* previous = gPointOps;
  gPointOps = ops;
  return previous;
}
const ControlPointOps* GetControlPointOps() { return gPointOps; }

// For a point already inserted, with the index it received. Without a point the coordinates are
// recorded as zeros.
void RecordControlPointUndo(CGObj* curve, int32_t mode, int32_t value, double first, double second,
                            const double* point, int32_t index) {
  if (curve == nullptr) return;
  ControlPointRecord r{mode, value, first, second, {}, index};
  if (point != nullptr) std::memcpy(r.point, point, sizeof r.point);
  const MemHandle h = NewRecord(r);
  if (h == 0) return;
  JournalStep(
      curve, h,
      [](CObject* t, uint32_t* data, int32_t*) {
        auto* r = Rec<ControlPointRecord>(data);
        auto* c = dynamic_cast<CGObj*>(t);
        if (r == nullptr || c == nullptr || gPointOps == nullptr || gPointOps->insert == nullptr) return;
        // The insertion may answer another index than before, and the next undo must remove the
        // point found there.
        r->index = gPointOps->insert(c, r->mode, r->value, r->first, r->second, r->point);
        Refresh();
      },
      [](CObject* t, uint32_t* data, int32_t*) {
        auto* r = Rec<ControlPointRecord>(data);
        auto* c = dynamic_cast<CGObj*>(t);
        if (r == nullptr || c == nullptr || gPointOps == nullptr || gPointOps->remove == nullptr) return;
        gPointOps->remove(c, r->mode, r->index);
        // Deselected because the selection may still refer to the point just removed.
        ModelDeselectObj(c);
        Refresh();
      },
      nullptr, kTextChange);
}

// ---- Layers, materials, styles -------------------------------------------------------------------

namespace {

MemHandle NameHandle(const char* name) {
  // The closing zero is counted and copied, so the handle can be read back as a C string.
  const auto n = static_cast<int32_t>(std::strlen(name) + 1);
  const MemHandle h = MemNewHandle(n);
  if (h != 0) std::memcpy(MemHandleDref(h), name, static_cast<size_t>(n));
  return h;
}
const char* NameOf(const uint32_t* data) { return Rec<char>(data); }

void AddNamedLayer(CObject*, uint32_t* data, int32_t*) {
  if (const char* name = NameOf(data)) AddLayer(name);
}
void RemoveNamedLayer(CObject*, uint32_t* data, int32_t*) {
  if (const char* name = NameOf(data)) RemoveLayer(name, 0);
}

// A count (8 bytes, so the pairs stay aligned), then the pairs.
MemHandle ListHandle(const std::vector<Pair>& list) {
  const auto n = static_cast<int64_t>(list.size());
  const MemHandle h = MemNewHandle(static_cast<int32_t>(sizeof(int64_t) + list.size() * sizeof(Pair)));
  if (h == 0) return 0;
  // The layout is read by ForPairs; the two must change together.
  auto* bytes = static_cast<unsigned char*>(MemHandleDref(h));
  std::memcpy(bytes, &n, sizeof n);
  std::memcpy(bytes + sizeof n, list.data(), list.size() * sizeof(Pair));
  return h;
}
template <class Visit>
void ForPairs(const uint32_t* data, Visit visit) {
  auto* bytes = Rec<unsigned char>(data);
  if (bytes == nullptr) return;
  int64_t n = 0;
  std::memcpy(&n, bytes, sizeof n);
  auto* pairs = reinterpret_cast<Pair*>(bytes + sizeof n);
  // The visitor gets the pair itself, not a copy, so what it writes into `value` is what the next
  // replay restores.
  for (int64_t i = 0; i < n; ++i) visit(pairs[i]);
}

// An empty or never opened list makes no step. The list is cleared and closed in any case, so the
// next begin starts clean.
void EndList(std::vector<Pair>& list, bool& open, ChangeProc swap) {
  if (open && !list.empty()) {
    if (const MemHandle h = ListHandle(list)) AddStep(nullptr, h, swap, swap, nullptr, kTextChange);
  }
  list.clear();
  open = false;
}

}  // namespace

// The name is copied into the step, so the caller's text may go. Redo adds the layer, undo removes
// it.
void RecordCreateLayerUndo(const char* name) {
  if (name == nullptr) return;
  if (const MemHandle h = NameHandle(name)) AddStep(nullptr, h, &AddNamedLayer, &RemoveNamedLayer, nullptr, kTextAdd);
}

void RecordRemoveLayerUndo(const char* name) {
  if (name == nullptr) return;
  // The same two procedures as for a new layer, the other way round.
  if (const MemHandle h = NameHandle(name))
    AddStep(nullptr, h, &RemoveNamedLayer, &AddNamedLayer, nullptr, kTextRemove);
}

void BeginLayerUndo() {
  gLayerList.clear();
  gLayerOpen = true;
}
// The present layer is what gets recorded, so call this before the object is given its new one.
void AddLayerUndo(CGObj* object) {
  if (gLayerOpen && object != nullptr) gLayerList.push_back(Pair{Id(object), object->layerId});
}
void EndLayerUndo() {
  EndList(gLayerList, gLayerOpen, [](CObject*, uint32_t* data, int32_t*) {
    ForPairs(data, [](Pair& p) {
      if (CGObj* o = Obj(p.object)) {
        // The present layer takes the place of the recorded one, which makes the same procedure
        // work in both directions.
        const int32_t now = o->layerId;
        o->layerId = static_cast<int32_t>(p.value);
        p.value = now;
      }
    });
  });
}

void BeginMaterialUndo() {
  gMaterialList.clear();
  gMaterialOpen = true;
}
// The former material is passed in, so this may be called after the object has its new one. It is
// kept by registry id, 0 for none.
void AddMaterialUndo(CGObj* object, CObject* formerMaterial) {
  if (gMaterialOpen && object != nullptr) gMaterialList.push_back(Pair{Id(object), Id(formerMaterial)});
}
void EndMaterialUndo() {
  EndList(gMaterialList, gMaterialOpen, [](CObject*, uint32_t* data, int32_t*) {
    ForPairs(data, [](Pair& p) {
      CGObj* o = Obj(p.object);
      if (o == nullptr) return;
      // Read before SetMaterial replaces it.
      CObject* kept = o->material;
      o->SetMaterial(static_cast<CObject*>(ObjectFromId(static_cast<ObjectId>(p.value))));
      ModelNotifyObjChanged(o);
      p.value = Id(kept);
    });
    Refresh();
  });
}

void BeginStyleUndo() {
  gStyleList.clear();
  gStyleOpen = true;
}
// Takes the former level from the caller, so it may follow the change of style.
void AddStyleUndo(CGObj* object, int32_t formerRenderLevel) {
  if (gStyleOpen && object != nullptr) gStyleList.push_back(Pair{Id(object), formerRenderLevel});
}
void EndStyleUndo() {
  EndList(gStyleList, gStyleOpen, [](CObject*, uint32_t* data, int32_t*) {
    ForPairs(data, [](Pair& p) {
      CGObj* o = Obj(p.object);
      if (o == nullptr) return;
      // The whole present level is kept, culling bits included; they are masked when it is given
      // back. With 0x10002 recorded and 0x20005 present, the object gets 0x20002 and the record
      // 0x20005.
      const int32_t kept = o->renderLevel;
      ModelNotifyObjChanged(o);
      // The polygon culling bits stay as they are now.
      o->renderLevel = (static_cast<int32_t>(p.value) & ~0x30000) | (kept & 0x30000);
      p.value = kept;
    });
    Refresh();
  });
}

// Drops what open begin calls have gathered and lifts the two replay guards. The installed tables
// stay, and steps already handed to a journal are not touched.
void ResetUndoRecords() {
  ForgetGlueLists();
  gCapturing = false;
  gCapturedArc = 0;
  ReleaseParked(gParked[0]);
  ReleaseParked(gParked[1]);
  gOriginGuard = gAttributeGuard = false;
  gLayerList.clear();
  gMaterialList.clear();
  gStyleList.clear();
  gLayerOpen = gMaterialOpen = gStyleOpen = false;
}
