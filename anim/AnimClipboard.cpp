/*
 * Moves whole behaviours and operations between nodes and the program clipboard, and routes cut,
 * copy and paste of the current selection to the behaviour, operation or track code. A copy writes
 * one record; a paste reads it into a fresh object, checks it and puts it in place. The undo steps
 * defined here work by exchange: a step keeps the id of the object that is off the node and swaps
 * it with the one that is on, so one function serves both undo and redo. The words and menu
 * commands at the end read the model's selection and choose the path.
 */
#include "anim/AnimClipboard.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>

#include "anim/AnimErrors.h"
#include "anim/AutoKey.h"
#include "anim/Behaviour.h"
#include "anim/CGTimeBase.h"
#include "anim/OpObject.h"
#include "anim/Track.h"
#include "anim/TrackClipboard.h"
#include "anim/TrackWords.h"
#include "core/BlockUndo.h"
#include "core/ClassTable.h"
#include "core/DDNode.h"
#include "core/GlobVars.h"
#include "core/LinkStream.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/editing/CGSelect.h"
#include "model/GeometryHelpers.h"
#include "model/document/ModelMembers.h"
#include "model/views/ShaderEntry.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/korvath/Stream.h"
#include "script/Registration.h"

namespace {

// Model error (class 11): the target takes no operations.
constexpr int32_t kModelErrNotDeformable = 82;
constexpr int16_t kOperationUndoText = 639;
// The operation kinds a paste fits to its target: their records hold one real,
// then five points.
constexpr uint32_t kFittedOperations[] = {0xC0000100u, 0xC0000200u, 0xC0000300u, 0xC0000400u, 0xC0000500u};
// Sixteen doubles, 128 bytes. FitToBox writes up to index 15, so it refuses a smaller record.
constexpr int32_t kFittedRecordSize = (1 + 5 * 3) * static_cast<int32_t>(sizeof(double));

// The clipboard's records are written by this version of the program.
template <class Read>
int32_t ReadAtCurrentVersion(Read read) {
  // The version is shared state, so it is put back whether or not the read failed; later reads
  // would otherwise go on with this one.
  const int32_t previous = GetCurrentStreamVersion();
  SetCurrentStreamVersion(kLinkStreamVersion);
  const int32_t failed = read();
  SetCurrentStreamVersion(previous);
  return failed;
}

// A null node, an object that is no DDNode and a node without a Behaviour all give null, so
// callers need to test just the result.
Behaviour* BehaviourOf(CObject* node) {
  auto* n = dynamic_cast<DDNode*>(node);
  return n != nullptr ? dynamic_cast<Behaviour*>(n->GetBehavior()) : nullptr;
}

std::string ClipTextOf(TypeTag tag, const CObject* object) {
  char display[256] = {};
  LoadClassDisplayName(tag, display, 252);
  const auto* node = dynamic_cast<const DDNode*>(object);
  const char* name = node != nullptr ? node->GetNameText() : nullptr;
  return MakeClipText(tag, display, name);
}

// The model's selection must not keep a track or operation of a behaviour that
// leaves its node: it falls back to the node.
void ForgetSelectionIn(Behaviour* b) {
  // Needs b's owner still set, since the selection falls back to it; callers run this before
  // SetOwner(nullptr).
  CGModel* model = GetCurrentModel();
  if (model == nullptr || b == nullptr) return;
  CObject* object = nullptr;
  CObject* item = nullptr;
  model->GetSelectedTrack(&object, &item);
  bool inside = false;
  for (Track* t : b->tracks) inside = inside || item == t;
  // Operations have behaviours of their own, so the selected track may sit one level down, in an
  // operation of the chain.
  for (OpObject* op = b->GetFirstOperation(); op != nullptr; op = op->GetNextOperation()) {
    if (object == op || item == op) inside = true;
    if (Behaviour* ob = BehaviourOf(op))
      for (Track* t : ob->tracks) inside = inside || item == t;
  }
  if (inside) model->SetSelectedTrack(b->GetOwner(), nullptr);
}

// Motion paths of the tracks go with the behaviour; they are drawn again from
// the tracks when it comes back.
void DropShownPaths(Behaviour* b) {
  for (Track* t : b->tracks) t->shownPath = 0;
}

void RefreshModel() {
  if (CGModel* model = GetCurrentModel()) model->Refresh();
}

// The id is checked before it is resolved, so a step whose behaviour no longer exists gets null
// instead of a dead pointer.
Behaviour* HeldBehaviour(uint32_t id) {
  return id != 0 && ValidObjectId(id) ? static_cast<Behaviour*>(ObjectFromId(id)) : nullptr;
}

// Undo and redo of a whole behaviour: the node's behaviour and the held one trade places.
void SwapBehaviourUndo(CObject* target, uint32_t* data, int32_t*) {
  // *data is the id of the behaviour that is off the node, 0 for none. After a paste over A it
  // names A; undo puts A on the node and stores the pasted one's id, and redo runs the same code
  // the other way.
  auto* node = dynamic_cast<DDNode*>(target);
  if (node == nullptr || data == nullptr) {
    PostAnimError(kAnimErrUndoLost);
    return;
  }
  Behaviour* held = HeldBehaviour(*data);
  Behaviour* current = BehaviourOf(node);
  if (current != nullptr) {
    ForgetSelectionIn(current);
    DropShownPaths(current);
    node->SetBehavior(nullptr);
    current->SetOwner(nullptr);
    RefreshModel();
  }
  if (held != nullptr) {
    node->SetBehavior(held);
    held->SetOwner(node);
    held->MarkForUpdate();
  }
  *data = current != nullptr ? current->GetObjectId() : 0;
  // The two behaviours may reach to different times, so the latest time has to be worked out
  // again.
  ExtendLatestTime(0.0, 1);
  SendChangeNote(node);
}

// The step owns whichever behaviour is off the node when the step is dropped. The id is cleared
// before the delete, so a second call finds nothing to free.
void FreeBehaviourUndo(CObject*, uint32_t* data, int32_t*) {
  if (data == nullptr) return;
  Behaviour* held = HeldBehaviour(*data);
  *data = 0;
  if (held != nullptr) held->Delete();
}

// ---- Operations ----

struct OperationUndoRecord {
  int32_t key[2];
  int32_t number;
  int32_t position;  // where the held operation goes back
  ObjectId operation;  // owned by the record, 0 for none
};

OpObject* HeldOperation(ObjectId id) {
  return id != 0 && ValidObjectId(id) ? static_cast<OpObject*>(ObjectFromId(id)) : nullptr;
}

// Links the operation in at the chain position (appended past the end), keeping
// its number, so that undo gives the chain exactly as it was.
void InsertOperationAt(Behaviour* b, OpObject* op, int32_t position) {
  // Positions count from 1. With A, B, C linked, position 3 steps twice to C and the new operation
  // goes before it; position 4 runs off the end and is appended.
  OpObject* at = b->GetFirstOperation();
  for (int32_t i = 1; at != nullptr && i < position; ++i) at = at->GetNextOperation();
  if (at == nullptr) {
    // AddOperation may give a number of its own, so the old one is saved and written back.
    const int32_t number = op->GetOperationNumber();
    b->AddOperation(op);
    op->SetOperationNumber(number);
    return;
  }
  OpObject* before = at->GetPrevOperation();
  op->SetPrevOperation(before);
  op->SetNextOperation(at);
  at->SetPrevOperation(op);
  if (before != nullptr) {
    before->SetNextOperation(op);
  } else {
    b->firstOperation = op;
  }
  op->SetOwner(b->GetOwner());
  b->MarkForUpdate();
}

void SwapOperationUndo(CObject* target, uint32_t* data, int32_t*) {
  auto* node = dynamic_cast<DDNode*>(target);
  if (node == nullptr || data == nullptr || *data == 0) {
    PostAnimError(kAnimErrUndoLost);
    return;
  }
  // The direction follows from the chain, not from a flag: if the recorded key and number are not
  // found there, the held operation goes back in; if they are, that operation comes out.
  auto* r = static_cast<OperationUndoRecord*>(MemHandleLock(*data));
  OpObject* held = HeldOperation(r->operation);
  Behaviour* b = BehaviourOf(node);
  if (b != nullptr) {
    int32_t position = 0;
    OpObject* found = b->FindOperation(r->key[0], r->key[1], r->number, &position);
    if (found == nullptr) {
      if (held != nullptr) InsertOperationAt(b, held, r->position);
      // The chain has the operation again, so the record lets go of it; otherwise
      // FreeOperationUndo would delete one in use.
      r->operation = 0;
    } else {
      ForgetSelectionIn(b);
      b->RemoveOperation(position);
      if (held != nullptr) {
        InsertOperationAt(b, held, position);
        // Key and number must name the operation now on the chain, or the next run would not find
        // it to swap back.
        held->GetDictKey(r->key);
        r->number = held->GetOperationNumber();
      }
      r->position = position;
      r->operation = found->GetObjectId();
      // A behaviour left with nothing goes too; the branch below makes a new one when the
      // operation returns.
      if (held == nullptr && b->IsEmpty()) b->Delete();
    }
  } else if (held != nullptr) {
    b = GetOrMakeBehaviour(node);
    if (b == nullptr) {
      PostAnimError(kAnimErrOpUndoMemory);
    } else {
      InsertOperationAt(b, held, r->position);
      r->operation = 0;
    }
  }
  MemHandleUnlock(*data);
  SendChangeNote(node);
}

// Deletes the operation the record still holds; an id of 0, left when the chain took it back,
// frees nothing.
void FreeOperationUndo(CObject*, uint32_t* data, int32_t*) {
  if (data == nullptr || *data == 0) return;
  auto* r = static_cast<OperationUndoRecord*>(MemHandleLock(*data));
  OpObject* held = HeldOperation(r->operation);
  r->operation = 0;
  MemHandleUnlock(*data);
  if (held != nullptr) held->Delete();
}

// False with error 16/23 posted (the held operation is then the caller's).
bool RecordOperationUndo(DDNode* owner, const int32_t* key, int32_t number, int32_t position, OpObject* held) {
  // Callers have changed the chain by now, so on false they must put it back themselves.
  const MemHandle h = MemNewHandle(static_cast<int32_t>(sizeof(OperationUndoRecord)));
  if (h == 0) {
    PostAnimError(kAnimErrOpUndoMemory);
    return false;
  }
  auto* r = static_cast<OperationUndoRecord*>(MemHandleDref(h));
  *r = OperationUndoRecord{{key[0], key[1]}, number, position, held != nullptr ? held->GetObjectId() : 0};
  AddBlockUndoStep(owner, h, &SwapOperationUndo, &SwapOperationUndo, &FreeOperationUndo, kOperationUndoText, 0, 0);
  return true;
}

// Two negative times mean no selection, which counts as the whole track. With keys from 0 to 10, a
// selection of 0 to 10 is whole too, while 0 to 5 is a part, and cut and paste then work on the
// track instead of the operation.
bool WholeOrNoSelection(const Track* t) {
  return (t->GetSelStartTime() < 0 && t->GetSelEndTime() < 0) ||
         (t->GetSelStartTime() == t->GetFirstKeyTime() && t->GetSelEndTime() == t->GetLastKeyTime());
}

struct OperationCopy {
  OpObject* clone;
  CGObj* owner;
};

// The box follows the operation in the record. An owner that is no CGObj leaves it out and the
// write still succeeds.
int32_t WriteOperationCopy(void* context) {
  const auto* c = static_cast<const OperationCopy*>(context);
  if (c->clone->Write(1) != 0) return 1;
  if (c->owner == nullptr) return 0;
  double box[6];
  c->owner->GetBounds(box);
  return WriteReals(box, 6) != 0 ? 1 : 0;
}

struct OperationPaste {
  OpObject* op;
  double box[6];
  int32_t boxRead;
};

// A first key of 0 fails the read, but a missing box does not: it is noted in boxRead for
// PasteOperation to refuse.
int32_t ReadOperationPaste(void* context) {
  auto* c = static_cast<OperationPaste*>(context);
  if (ReadAtCurrentVersion([c] { return c->op->Read(1); }) != 0 || c->op->dictKey[0] == 0) return 1;
  c->boxRead = ReadReals(c->box, 6) == 0 ? 1 : 0;
  return 0;
}

bool IsFittedKind(int32_t key1) {
  for (const uint32_t k : kFittedOperations)
    if (static_cast<uint32_t>(key1) == k) return true;
  return false;
}

// Scales the five points of the record by the target's extent over the source's,
// axis by axis; an axis without extent on either side keeps its coordinates.
bool FitToBox(OpObject* op, const double* source, const double* target) {
  const MemHandle h = op->GetData();
  if (h == 0 || MemHandleSize(h) < kFittedRecordSize) return false;
  auto* reals = static_cast<double*>(MemHandleLock(h));
  for (int32_t axis = 0; axis < 3; ++axis) {
    // A box holds one corner in 0 to 2 and the opposite one in 3 to 5. Extents of 2 and 6 give a
    // ratio of 3, so a coordinate of 0.5 becomes 1.5; points are scaled about zero, not shifted by
    // the corners.
    const double from = source[axis + 3] - source[axis];
    const double to = target[axis + 3] - target[axis];
    // A zero source extent would divide by zero and a zero target extent would flatten the points;
    // extents that are not finite are skipped as well.
    if (!(std::isfinite(from) && std::isfinite(to)) || from == 0.0 || to == 0.0) continue;
    const double ratio = to / from;
    // The leading real stays as it is. The last coordinate, p = 4 on axis 2, is index 1 + 12 + 2 =
    // 15.
    for (int32_t p = 0; p < 5; ++p) reals[1 + p * 3 + axis] *= ratio;
  }
  MemHandleUnlock(h);
  return true;
}

}  // namespace

int32_t CopyBehaviourToClipboard(Behaviour* b) {
  if (b == nullptr) {
    PostAnimError(kAnimErrNoClipStream);
    return 0;
  }
  return PutRecordOnClipboard([](void* context) { return static_cast<Behaviour*>(context)->Write(1); }, b,
                              ClipTextOf(kTagBehaviour, b->GetOwner()));
}

// The step takes over the detached behaviour and deletes it when freed, unless an undo has put it
// back. The behaviour on the node is not stored but looked up when the step runs.
void RecordBehaviourSwap(DDNode* node, Behaviour* detached, int16_t textId) {
  AddBlockUndoStep(node, detached != nullptr ? detached->GetObjectId() : 0, &SwapBehaviourUndo, &SwapBehaviourUndo,
                   &FreeBehaviourUndo, textId, 0, 0);
}

// The result has no owner and is the caller's, to hand to RecordBehaviourSwap or dispose of
// otherwise.
Behaviour* DetachBehaviour(DDNode* node) {
  Behaviour* b = BehaviourOf(node);
  if (b == nullptr) return nullptr;
  ForgetSelectionIn(b);
  DropShownPaths(b);
  node->SetBehavior(nullptr);
  b->SetOwner(nullptr);
  return b;
}

void CutBehaviour(DDNode* node, int32_t copyFirst) {
  Behaviour* b = BehaviourOf(node);
  if (b == nullptr) return;
  // A failed copy stops the cut, so nothing leaves the node that did not reach the clipboard.
  if (copyFirst != 0 && CopyBehaviourToClipboard(b) == 0) return;
  DetachBehaviour(node);
  RecordBehaviourSwap(node, b, kBehaviourUndoText);
  ExtendLatestTime(0.0, 1);
  SendChangeNote(node);
}

void PasteBehaviour(DDNode* node) {
  if (node == nullptr) return;
  if (ClipboardProgramType() != kTagBehaviour) {
    PostAnimError(kAnimErrNoClipTrack);
    return;
  }
  auto* pasted = CObject::New<Behaviour>();
  if (pasted == nullptr) {
    PostAnimError(kAnimErrPasteMemory);
    return;
  }
  // Read without an owner: the record carries the base state of the object it was
  // copied from, if any, which is no state of this node's.
  pasted->InitBehaviour(nullptr);
  const int32_t read = ReadClipboardRecord(
      [](void* context) { return ReadAtCurrentVersion([context] { return static_cast<Behaviour*>(context)->Read(1); }); },
      pasted);
  // The node has not been touched yet, so deleting the half-read behaviour is all the cleanup
  // needed.
  if (read != 1) {
    pasted->SetOwner(nullptr);
    pasted->Delete();
    PostAnimError(kAnimErrPasteMemory);
    return;
  }
  // The old behaviour is set loose but not deleted, because the undo step recorded below takes it
  // over. With none, undo leaves the node bare.
  Behaviour* old = BehaviourOf(node);
  if (old != nullptr) {
    ForgetSelectionIn(old);
    DropShownPaths(old);
    old->SetOwner(nullptr);
  }
  node->SetBehavior(pasted);
  pasted->SetOwner(node);
  // Tracks of attributes this node does not have would animate nothing. A node
  // whose class the dictionary does not describe keeps the ones it can read.
  const bool described = node->CountDictFields() >= 0;
  // Runs from the last track down: a deletion shifts the later indexes, and an upward loop would
  // skip a track.
  for (int32_t i = pasted->GetTrackCount(); i >= 1; --i) {
    const Track* t = pasted->GetTrack(i);
    const int32_t key[2] = {t->attrKind, t->attrId};
    double value[32] = {};
    const bool has = described ? pasted->OwnerUsesAttribute(key[0], key[1])
                               : node->GetAttribute(key, value, t->pointIndex) != 0;
    if (!has) pasted->DeleteTrackAt(i);
  }
  pasted->MarkForUpdate();
  RecordBehaviourSwap(node, old, kBehaviourUndoText);
  ExtendLatestTime(0.0, 1);
  SendChangeNote(node);
}

int32_t CopyOperation(OpObject* op) {
  // This is the operation's own behaviour, which holds its tracks, not the owner's, which holds
  // the chain.
  Behaviour* b = op != nullptr ? BehaviourOf(op) : nullptr;
  if (op == nullptr || op->GetOwner() == nullptr || b == nullptr) {
    PostAnimError(kAnimErrOpCopy);
    return 0;
  }
  // The track is cut down on a clone, so the operation on the chain keeps all its keys.
  auto* clone = static_cast<OpObject*>(op->Clone());
  if (clone == nullptr) {
    PostAnimError(kAnimErrNoClipStream);
    return 0;
  }
  if (const Track* current = b->GetCurrentTrack()) {
    Track* range = current->CopyTimeRange(current->GetSelStartTime(), current->GetSelEndTime());
    Behaviour* cb = BehaviourOf(clone);
    if (range == nullptr || cb == nullptr) {
      if (range != nullptr) range->Delete();
      clone->Delete();
      PostAnimError(kAnimErrNoClipStream);
      return 0;
    }
    // The clone's tracks sit at the same indexes, so the original's current index picks the one to
    // replace. The selected range becomes the last track, which is where PasteOperation looks for
    // it.
    cb->DeleteTrackAt(b->GetCurrentIndex());
    cb->AddTrack(range);
    cb->SetCurrentIndex(cb->GetTrackCount());
  }
  OperationCopy copy{clone, dynamic_cast<CGObj*>(op->GetOwner())};
  const int32_t done = PutRecordOnClipboard(&WriteOperationCopy, &copy, ClipTextOf(kTagOpObject, op));
  clone->Delete();
  return done;
}

void CutOperation(OpObject* op, int32_t copyFirst) {
  Behaviour* b = op != nullptr ? BehaviourOf(op) : nullptr;
  if (b == nullptr) {
    PostAnimError(kAnimErrOpCut);
    return;
  }
  Track* current = b->GetCurrentTrack();
  if (current == nullptr) return;
  if (copyFirst != 0 && CopyOperation(op) == 0) return;
  DDNode* owner = op->GetOwner();
  if (WholeOrNoSelection(current)) {
    // Read while the operation is still linked, since both the undo record and the way back after
    // a failure need it.
    const int32_t position = op->ChainPosition();
    Behaviour* ob = BehaviourOf(owner);
    if (ob == nullptr) {
      PostAnimError(kAnimErrOpCut);
      return;
    }
    int32_t key[2] = {};
    op->GetDictKey(key);
    ForgetSelectionIn(ob);
    if (ob->RemoveOperation(position) != op) return;
    if (!RecordOperationUndo(owner, key, op->GetOperationNumber(), position, op)) {
      InsertOperationAt(ob, op, position);
      return;
    }
    SendChangeNote(owner);
    // The undo step does not depend on this behaviour: SwapOperationUndo makes another if the node
    // has none.
    if (ob->IsEmpty()) {
      ob->Delete();
      SendChangeNote(owner);
    }
    return;
  }
  // The shortened track is built beside the old one, so if the range cannot be deleted the clone
  // is dropped and the operation is unchanged.
  auto* rest = static_cast<Track*>(current->Clone());
  if (rest == nullptr || rest->DeleteSelectedRange() == 0) {
    if (rest != nullptr) rest->Delete();
    return;
  }
  // Detached rather than deleted, because the undo step at the end is given the old track.
  b->DetachTrackAt(b->GetCurrentIndex());
  b->AddTrack(rest);
  b->SetCurrentIndex(b->GetTrackCount());
  if (CGModel* model = GetCurrentModel()) {
    CObject* object = nullptr;
    CObject* item = nullptr;
    model->GetSelectedTrack(&object, &item);
    // The model may still point at the track just taken out, so its selection moves to the
    // replacement.
    if (item == current) model->SetSelectedTrack(object, rest);
  }
  b->MarkForUpdate();
  RecordTrackUndo(op, current, current->attrKind, current->attrId, current->pointIndex);
}

void PasteOperation(CObject* target) {
  auto* onto = dynamic_cast<OpObject*>(target);
  CGObj* object = onto != nullptr ? dynamic_cast<CGObj*>(onto->GetOwner()) : dynamic_cast<CGObj*>(target);
  if (object == nullptr) {
    PostAnimError(kAnimErrOpPaste);
    return;
  }
  if (object->IsDeformable() == 0) {
    PostError(kErrModel, kModelErrNotDeformable);
    return;
  }
  if (ClipboardProgramType() != kTagOpObject) {
    PostAnimError(kAnimErrNoClipOperation);
    return;
  }
  auto* pasted = CObject::New<OpObject>();
  if (pasted == nullptr) {
    PostAnimError(kAnimErrOpPaste);
    return;
  }
  pasted->InitOperation(nullptr, 0, nullptr);
  OperationPaste paste{pasted, {}, 0};
  const int32_t read = ReadClipboardRecord(&ReadOperationPaste, &paste);
  // The operation is in no chain yet, so links the record may have brought are cleared before it
  // is linked in.
  pasted->SetNextOperation(nullptr);
  pasted->SetPrevOperation(nullptr);
  pasted->ClearFollowed();
  // Fits until the operation is linked in; after that it has to come off the chain before it is
  // deleted.
  auto refuse = [pasted] {
    pasted->Delete();
    PostAnimError(kAnimErrOpPaste);
  };
  if (read != 1 || paste.boxRead == 0 || !IsFittedKind(pasted->dictKey[1])) return refuse();
  double box[6];
  object->GetBounds(box);
  if (!FitToBox(pasted, paste.box, box)) return refuse();
  Behaviour* ob = BehaviourOf(object);
  const bool hadBehaviour = ob != nullptr;
  if (onto != nullptr) {
    Behaviour* xb = BehaviourOf(onto);
    if (ob == nullptr) return refuse();
    Track* current = xb != nullptr ? xb->GetCurrentTrack() : nullptr;
    if (current == nullptr) return refuse();
    if (!WholeOrNoSelection(current)) {
      // Only the keys go into the operation's current track.
      Behaviour* pb = BehaviourOf(pasted);
      if (pb != nullptr && pb->GetTrackCount() > 0) {
        // A clone is pasted because the operation read from the clipboard is deleted right after,
        // and its tracks with it.
        auto* clip = static_cast<Track*>(pb->GetTrack(pb->GetTrackCount())->Clone());
        if (clip != nullptr) {
          clip->SetBehaviour(xb);
          xb->PasteTrack(clip);
        }
      }
      pasted->Delete();
      return;
    }
    const int32_t position = onto->ChainPosition();
    int32_t key[2] = {};
    pasted->GetDictKey(key);
    ob->RemoveOperation(position);
    InsertOperationAt(ob, pasted, position);
    int32_t ontoKey[2] = {};
    onto->GetDictKey(ontoKey);
    // Undo finds an operation by key and number, so the pair must be unique on the chain. A
    // replacement with the same key inherits the number; otherwise it gets one above the highest
    // of its key: 4 where 1 and 3 exist, 1 where there are none.
    int32_t number = 1;
    for (OpObject* o = ob->GetFirstOperation(); o != nullptr; o = o->GetNextOperation())
      if (o != pasted && o->dictKey[0] == key[0] && o->dictKey[1] == key[1]) number = std::max(number, o->number + 1);
    pasted->SetOperationNumber(ontoKey[0] == key[0] && ontoKey[1] == key[1] ? onto->GetOperationNumber() : number);
    if (!RecordOperationUndo(object, key, pasted->GetOperationNumber(), position, onto)) {
      ob->RemoveOperation(position);
      InsertOperationAt(ob, onto, position);
      pasted->Delete();
      return;
    }
    if (CGModel* model = GetCurrentModel()) {
      CObject* x = nullptr;
      CObject* item = nullptr;
      model->GetSelectedTrack(&x, &item);
      // A selected operation gives way to the pasted one. A selected track of the old operation
      // has no counterpart, so the item becomes null.
      if (x == onto || item == onto) model->SetSelectedTrack(pasted, item == onto ? pasted : nullptr);
    }
  } else {
    ob = GetOrMakeBehaviour(object);
    if (ob == nullptr) return refuse();
    ob->AddOperation(pasted);
    int32_t key[2] = {};
    pasted->GetDictKey(key);
    // Nothing is held at first: undo takes the operation off into the record and redo puts it
    // back.
    if (!RecordOperationUndo(object, key, pasted->GetOperationNumber(), pasted->ChainPosition(), nullptr)) {
      ob->RemoveOperation(pasted->ChainPosition());
      pasted->Delete();
      // Deleted just when this call made it, so a behaviour the object already had survives the
      // failure.
      if (!hadBehaviour) ob->Delete();
      return;
    }
  }
  ob->MarkForUpdate();
  SendChangeNote(object);
}

// ---- The words ----

namespace {

enum class ClipKind { kBehaviour, kOperation, kTrack };

// Whatever is neither an animated node nor an operation counts as a track; callers rule out null
// before asking.
ClipKind KindOf(const CObject* item) {
  if (IsAnimatedNode(item)) return ClipKind::kBehaviour;
  if (dynamic_cast<const OpObject*>(item) != nullptr) return ClipKind::kOperation;
  return ClipKind::kTrack;
}

void CurrentSelection(CObject** object, CObject** item) {
  *object = *item = nullptr;
  if (CGModel* model = GetCurrentModel()) model->GetSelectedTrack(object, item);
}

// Cut with or without copying first.
void CutCurrent(int32_t copyFirst) {
  CObject* object = nullptr;
  CObject* item = nullptr;
  CurrentSelection(&object, &item);
  auto* node = dynamic_cast<DDNode*>(object);
  Behaviour* b = BehaviourOf(node);
  if (node == nullptr || item == nullptr || b == nullptr) {
    PostAnimError(kAnimErrNoCurrent);
    return;
  }
  switch (KindOf(item)) {
    case ClipKind::kBehaviour:
      CutBehaviour(node, copyFirst);
      break;
    case ClipKind::kOperation:
      // The selected object must itself be the operation; with another object nothing is cut.
      if (auto* op = dynamic_cast<OpObject*>(node)) CutOperation(op, copyFirst);
      break;
    case ClipKind::kTrack:
      b->CutSelection(copyFirst);
      break;
  }
  // Looked up again, because the cut may have taken b off the node or deleted it.
  if (Behaviour* rest = BehaviourOf(node)) rest->MarkForUpdate();
}

ScriptResult TrackClipCut(ScriptCall&) {
  CutCurrent(1);
  return ScriptLong(0);
}

ScriptResult TrackClipCopy(ScriptCall&) {
  CObject* object = nullptr;
  CObject* item = nullptr;
  CurrentSelection(&object, &item);
  Behaviour* b = BehaviourOf(object);
  if (object == nullptr || item == nullptr || b == nullptr) {
    PostAnimError(kAnimErrNoCurrent);
    return ScriptLong(0);
  }
  switch (KindOf(item)) {
    case ClipKind::kBehaviour:
      CopyBehaviourToClipboard(b);
      break;
    case ClipKind::kOperation:
      if (auto* op = dynamic_cast<OpObject*>(object)) CopyOperation(op);
      break;
    case ClipKind::kTrack:
      // What is copied is the behaviour's current track, not the selected item.
      if (Track* t = b->GetCurrentTrack()) {
        t->CopySelectionToClipboard();
      } else {
        PostAnimError(kAnimErrNoCurrent);
      }
      break;
  }
  return ScriptLong(0);
}

void PasteTrackInto(DDNode* node) {
  // Noted beforehand, since a behaviour made by the next call could not be told from an older one.
  const bool had = BehaviourOf(node) != nullptr;
  Behaviour* b = GetOrMakeBehaviour(node);
  if (b == nullptr) {
    PostAnimError(kAnimErrNoBehaviour);
    return;
  }
  b->PasteTrackFromClipboard();
  // A behaviour made for a paste that placed nothing is not left behind.
  if (!had && BehaviourOf(node) == b && b->IsEmpty()) {
    b->Delete();
    return;
  }
  if (Behaviour* now = BehaviourOf(node)) now->MarkForUpdate();
}

ScriptResult TrackClipPaste(ScriptCall&) {
  CObject* object = nullptr;
  CObject* item = nullptr;
  CurrentSelection(&object, &item);
  auto* node = dynamic_cast<DDNode*>(object);
  if (node == nullptr) {
    PostAnimError(kAnimErrNoCurrent);
    return ScriptLong(0);
  }
  // A node selected without an item gets a track paste.
  const ClipKind kind = item != nullptr ? KindOf(item) : ClipKind::kTrack;
  if (kind == ClipKind::kOperation) {
    PasteOperation(node);
  } else if (kind == ClipKind::kTrack) {
    PasteTrackInto(node);
  } else {
    // With the node itself selected, the clipboard's content decides which paste is done.
    const TypeTag type = ClipboardProgramType();
    if (type == kTagBehaviour) {
      PasteBehaviour(node);
    } else if (ClipboardHasTrack()) {
      PasteTrackInto(node);
    } else if (type == kTagOpObject) {
      PasteOperation(node);
    } else {
      PostAnimError(kAnimErrNoClipTrack);
    }
  }
  if (Behaviour* b = BehaviourOf(node)) b->MarkForUpdate();
  return ScriptLong(0);
}

const ScriptNativeBinding kClipWords[] = {
    {"TrackClipCut", TrackClipCut},
    {"TrackClipCopy", TrackClipCopy},
    {"TrackClipPaste", TrackClipPaste},
};

}  // namespace

// Nothing is copied, so the clipboard keeps what it had.
void TrackClipClear() { CutCurrent(0); }

void TrackClipCutCommand() { CutCurrent(1); }

// The word reads nothing from its call, so an empty one will do.
void TrackClipCopyCommand() {
  ScriptCall none;
  TrackClipCopy(none);
}

void TrackClipPasteCommand() {
  ScriptCall none;
  TrackClipPaste(none);
}

// Binding and unbinding share the table and its computed size, so a word added there is covered by
// both.
void InstallClipboardWords() { BindScriptNatives(kClipWords, static_cast<int32_t>(std::size(kClipWords))); }
void RemoveClipboardWords() { UnbindScriptNatives(kClipWords, static_cast<int32_t>(std::size(kClipWords))); }
