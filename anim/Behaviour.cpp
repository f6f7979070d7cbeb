/*
 * Holds the animation of one owner node: its tracks, a chain of operations and a saved base state,
 * which are deleted with the behaviour. ApplyAtTime drives playback: it restores the base state,
 * sets the owner's attributes from the tracks, saves the state again and then evaluates the
 * operations. SetKey is the editing path, which finds or makes a track, adds the key and leaves
 * the undo record to RecordTrackUndo. Write and Read use the same order of sections and must
 * change together. Positions of tracks and operations count from 1.
 */
#include "anim/Behaviour.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "anim/AnimErrors.h"
#include "anim/AutoKey.h"
#include "anim/OpObject.h"
#include "anim/Track.h"
#include "core/BaseStateOwner.h"
#include "core/GlobVars.h"
#include "core/LinkStream.h"
#include "model/objects/CGObj.h"
#include "model/editing/CGSelect.h"
#include "model/document/LinkNote.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Stream.h"
#include "script/DDEntry.h"

namespace {

const BehaviourOwnerOps* gOwnerOps = nullptr;
int32_t gAnimateVisibility = 1;

// The owner's side of the saved state: only owners with deformable geometry keep one.
BaseStateOwner* BaseStateOf(DDNode* owner) { return dynamic_cast<BaseStateOwner*>(owner); }

bool DictionaryKnows(int32_t kind, int32_t id) {
  auto* dictionary = dynamic_cast<DDEntry*>(GetAppDataDict());
  const int32_t key[2] = {kind, id};
  return dictionary != nullptr && dictionary->FindEntryByKey(key) != nullptr;
}

}  // namespace

const BehaviourOwnerOps* SetBehaviourOwnerOps(const BehaviourOwnerOps* ops) {
  const BehaviourOwnerOps* previous = gOwnerOps;
  gOwnerOps = ops;
  return previous;
}

void SetAnimateVisibility(int32_t on) { gAnimateVisibility = on != 0 ? 1 : 0; }
int32_t GetAnimateVisibility() { return gAnimateVisibility; }

TypeTag Behaviour::GetTag() const { return kTagBehaviour; }

// Meant for a new object, as it forgets tracks, operations and state without releasing them. The
// node is recorded as owner but not told, so the caller still has to call SetBehavior. needsUpdate
// starts at 1 so that NeedsUpdateAt first says yes whatever the time.
void Behaviour::InitBehaviour(DDNode* node) {
  InitNode(this, nullptr);
  owner = node;
  tracks.clear();
  currentIndex = -1;
  lastTime = 0.0;
  needsUpdate = 1;
  firstOperation = nullptr;
  evaluating = 0;
  savedState = 0;
  savedKind = nullptr;
}

void Behaviour::SetSavedState(MemHandle state) {
  // Setting the handle already held must do nothing: releasing it first would leave savedState
  // naming a freed handle.
  if (state == savedState) return;
  ReleaseSavedState();
  savedState = state;
  // The kind is noted now because release and copy need it later, when the owner may have changed.
  const BaseStateOwner* o = BaseStateOf(owner);
  savedKind = state != 0 && o != nullptr ? o->GetBaseStateKind() : nullptr;
}

void Behaviour::ReleaseSavedState() {
  if (savedState != 0) {
    if (savedKind != nullptr) {
      savedKind->release(&savedState);
    } else {
      MemHandleRelease(savedState);
    }
  }
  savedState = 0;
  savedKind = nullptr;
}

void Behaviour::SetOwner(DDNode* node) {
  owner = node;
  for (OpObject* op = firstOperation; op != nullptr; op = op->GetNextOperation()) op->SetOwner(node);
}

void Behaviour::Delete() {
  for (Track* t : tracks) t->Delete();
  tracks.clear();
  // The owner lets go only if it still points here; it may already hold another behaviour.
  if (owner != nullptr && owner->GetBehavior() == this) owner->SetBehavior(nullptr);
  ReleaseSavedState();
  owner = nullptr;
  for (OpObject* op = firstOperation; op != nullptr;) {
    OpObject* following = op->GetNextOperation();
    op->Delete();
    op = following;
  }
  firstOperation = nullptr;
  TNode::Delete();
}

// Builds a copy with no owner, which the caller attaches. If a track or operation cannot be
// cloned, the part already built is deleted and the answer is null. needsUpdate keeps its starting
// value, so the copy asks to be applied.
CObject* Behaviour::Clone() const {
  auto* copy = CObject::New<Behaviour>();
  if (copy == nullptr) return nullptr;
  copy->InitBehaviour(nullptr);
  for (const Track* t : tracks) {
    auto* clone = static_cast<Track*>(t->Clone());
    if (clone == nullptr) {
      copy->Delete();
      return nullptr;
    }
    copy->AddTrack(clone);
  }
  for (OpObject* op = firstOperation; op != nullptr; op = op->GetNextOperation()) {
    auto* clone = static_cast<OpObject*>(op->Clone());
    if (clone == nullptr) {
      copy->Delete();
      return nullptr;
    }
    copy->AddOperation(clone);
  }
  if (savedState != 0 && savedKind != nullptr) {
    copy->savedState = savedKind->copy(savedState);
    copy->savedKind = copy->savedState != 0 ? savedKind : nullptr;
  }
  copy->currentIndex = currentIndex;
  return copy;
}

Track* Behaviour::GetTrack(int32_t index) const {
  if (index < 1 || index > GetTrackCount()) return nullptr;
  return tracks[static_cast<size_t>(index - 1)];
}

// A point of -1 takes the first track of the attribute, whatever its point. On a miss index
// becomes 0 for an empty list, else one past the end, so 4 with three tracks; GetTrack turns both
// into null.
Track* Behaviour::FindTrack(int32_t kind, int32_t id, int32_t point, int32_t* index) const {
  if (index != nullptr) *index = tracks.empty() ? 0 : GetTrackCount() + 1;
  for (int32_t i = 0; i < GetTrackCount(); ++i) {
    Track* t = tracks[static_cast<size_t>(i)];
    if (t->attrKind == kind && t->attrId == id && (point == -1 || t->pointIndex == point)) {
      if (index != nullptr) *index = i + 1;
      return t;
    }
  }
  return nullptr;
}

bool Behaviour::HasTrack(int32_t kind, int32_t id, int32_t point) const {
  return FindTrack(kind, id, point, nullptr) != nullptr;
}

// Takes over the track. Duplicates are not looked for, and FindTrack would return just the first,
// so SetKey searches before it makes one.
void Behaviour::AddTrack(Track* track) {
  if (track == nullptr) return;
  tracks.push_back(track);
  track->SetBehaviour(this);
}

Track* Behaviour::MakeTrack(int32_t kind, int32_t id, int32_t point) {
  Track* track = MakeTrackForAttribute(kind, id);
  if (track == nullptr) return nullptr;
  track->InitTrack(kind, id, point);
  AddTrack(track);
  return track;
}

void Behaviour::DeleteTrackAt(int32_t index) {
  if (Track* t = DetachTrackAt(index)) t->Delete();
}

Track* Behaviour::DetachTrackAt(int32_t index) {
  Track* t = GetTrack(index);
  if (t == nullptr) return nullptr;
  tracks.erase(tracks.begin() + (index - 1));
  t->SetBehaviour(nullptr);
  // Keeps the mark on the same track: with 3 current, removing 1 makes it 2, and removing 3 leaves
  // none current.
  if (currentIndex == index) currentIndex = -1;
  else if (currentIndex > index) --currentIndex;
  return t;
}

bool Behaviour::OwnerUsesAttribute(int32_t kind, int32_t id) const {
  if (owner == nullptr) return false;
  for (int32_t i = 1; i <= owner->CountDictFields(); ++i) {
    auto* field = dynamic_cast<DDEntry*>(owner->GetDictField(i));
    if (field != nullptr && field->key[0] == kind && field->key[1] == id) return true;
  }
  return false;
}

// ---- Operations ----

void Behaviour::AddOperation(OpObject* op) {
  if (op == nullptr) return;
  if (firstOperation == nullptr) {
    firstOperation = op;
    op->SetNextOperation(nullptr);
    op->SetPrevOperation(nullptr);
    op->SetOperationNumber(1);
  } else {
    firstOperation->AppendOperation(op);
  }
  if (owner != nullptr) op->SetOwner(owner);
  MarkForUpdate();
}

// Hands the operation to the caller, unlinked but not deleted. For a position of 0 or below the
// walk stops at the first operation, hence the extra test after it.
OpObject* Behaviour::RemoveOperation(int32_t position) {
  OpObject* op = firstOperation;
  for (int32_t i = 1; op != nullptr && i < position; ++i) op = op->GetNextOperation();
  if (op == nullptr || position < 1) return nullptr;
  OpObject* before = op->GetPrevOperation();
  OpObject* after = op->GetNextOperation();
  if (before != nullptr) {
    before->SetNextOperation(after);
  } else {
    firstOperation = after;
  }
  if (after != nullptr) after->SetPrevOperation(before);
  op->SetNextOperation(nullptr);
  op->SetPrevOperation(nullptr);
  MarkForUpdate();
  return op;
}

// A number of -1 matches any operation with the key. On a miss position is one past the chain, so
// 1 when the chain is empty, unlike FindTrack's 0.
OpObject* Behaviour::FindOperation(int32_t key0, int32_t key1, int32_t number, int32_t* position) const {
  int32_t at = 1;
  for (OpObject* op = firstOperation; op != nullptr; op = op->GetNextOperation(), ++at) {
    int32_t key[2];
    op->GetDictKey(key);
    if (key[0] == key0 && key[1] == key1 && (number == -1 || op->GetOperationNumber() == number)) {
      if (position != nullptr) *position = at;
      return op;
    }
  }
  if (position != nullptr) *position = at;
  return nullptr;
}

// ---- Time ----

void Behaviour::ApplyAtTime(double time) {
  // Operations deform the owner's base state: they start from it each time, and the
  // tracks' values go into it before they run.
  BaseStateOwner* base = BaseStateOf(owner);
  const BaseStateKind* kind = base != nullptr ? base->GetBaseStateKind() : nullptr;
  // A state of another kind of owner is no base of this one.
  if (firstOperation == nullptr || savedKind != kind) ReleaseSavedState();
  if (base != nullptr && savedState != 0) base->RestoreBaseState(savedState);
  EvaluateTracks(time);
  if (firstOperation == nullptr) return;
  if (base != nullptr) {
    ObjLock(this);
    base->SaveBaseState(&savedState);
    savedKind = savedState != 0 ? kind : nullptr;
    ObjUnlock(this);
  }
  ApplyOperationsAtTime(time);
}

void Behaviour::ApplyOperationsAtTime(double time) {
  // Runs in chain order. It calls EvaluateTracks, not ApplyAtTime, so operations held by an
  // operation's own behaviour are not run here.
  for (OpObject* op = firstOperation; op != nullptr; op = op->GetNextOperation())
    if (auto* b = dynamic_cast<Behaviour*>(op->GetBehavior())) b->EvaluateTracks(time);
}

void Behaviour::EvaluateTracks(double time) {
  lastTime = time;
  // Cleared ahead of the loop, so a request for an update made while values are being set is still
  // there afterwards.
  needsUpdate = 0;
  // Puts the former value back on leaving, so a nested evaluation does not clear the flag of the
  // outer one.
  struct Evaluating {
    int32_t& flag;
    int32_t old;
    explicit Evaluating(int32_t& f) : flag(f), old(f) { flag = 1; }
    ~Evaluating() { flag = old; }
  } evaluatingNow(evaluating);
  for (size_t i = 0; i < tracks.size(); ++i) {
    Track* t = tracks[i];
    if (t->attrId == kAttrVisibilityId && gAnimateVisibility == 0) continue;
    double buffer[32] = {};  // 256 bytes
    if (t->ValueAtTime(time, buffer) == 0) continue;
    if (owner != nullptr) {
      ObjLock(t);
      const int32_t key[2] = {t->attrKind, t->attrId};
      owner->SetAttribute(key, buffer, t->pointIndex);
      ObjUnlock(t);
    }
    if (gOwnerOps != nullptr && owner != nullptr) {
      // A part curve reports to its surface; any other owner goes to cameraMoved, which must
      // therefore cope with nodes that are not cameras.
      CObject* surface = gOwnerOps->surfaceOfPartCurve != nullptr ? gOwnerOps->surfaceOfPartCurve(owner) : nullptr;
      if (surface != nullptr) {
        if (gOwnerOps->noteSurfaceChanged != nullptr) gOwnerOps->noteSurfaceChanged(surface, owner);
      } else if (gOwnerOps->cameraMoved != nullptr) {
        gOwnerOps->cameraMoved(owner);
      }
    }
  }
}

int32_t Behaviour::NeedsUpdateAt(double time) const {
  if (needsUpdate != 0) return 1;
  // Asked before the time is compared, because an operation's behaviour has its own lastTime and
  // needsUpdate.
  for (OpObject* op = firstOperation; op != nullptr; op = op->GetNextOperation())
    if (auto* b = dynamic_cast<Behaviour*>(op->GetBehavior()); b != nullptr && b->NeedsUpdateAt(time) != 0) return 1;
  if (FpRCmp(time, lastTime) == 0) return 0;
  if (tracks.empty()) return 0;
  if (owner != nullptr && owner->IsTimeDriven() != 0) return 1;
  for (const Track* t : tracks) {
    const double first = t->GetFirstKeyTime(), last = t->GetLastKeyTime();
    // Outside its keys a track is taken as constant. With keys from 2 to 5, going from 0 to 1 or
    // from 6 to 8 needs nothing, while 1 to 3 does, and so does 1 to 6, which crosses the whole
    // range.
    if (FpRCmp(time, first) < 0 && FpRCmp(lastTime, first) < 0) continue;
    if (FpRCmp(time, last) > 0 && FpRCmp(lastTime, last) > 0) continue;
    return 1;
  }
  return 0;
}

// Without any keys first ends at 1e8 and last at -1e8, so first > last marks an empty range. Such
// a range from an operation folds into the minimum and maximum below without effect.
void Behaviour::GetTimeRange(double* first, double* last) const {
  *first = 1e8;
  *last = -1e8;
  for (const Track* t : tracks) {
    if (t->GetKeyCount() == 0) continue;
    *first = std::min(*first, t->GetFirstKeyTime());
    *last = std::max(*last, t->GetLastKeyTime());
  }
  for (OpObject* op = firstOperation; op != nullptr; op = op->GetNextOperation()) {
    auto* b = dynamic_cast<Behaviour*>(op->GetBehavior());
    if (b == nullptr) continue;
    double f = 0, l = 0;
    b->GetTimeRange(&f, &l);
    *first = std::min(*first, f);
    *last = std::max(*last, l);
  }
}

int32_t Behaviour::SetKey(int32_t kind, int32_t id, const double* value, int32_t point, double time,
                          int32_t recordUndo) {
  if (!DictionaryKnows(kind, id)) return 0;
  Track* track = FindTrack(kind, id, point, nullptr);
  Track* kept = nullptr;
  if (track != nullptr) {
    time = track->SnapToKeyTime(time);
    // Cloned before AddKey changes the track. A track with a single key is not kept: KeyAt makes
    // one such key at the base time just before the first change, and with no earlier version
    // recorded the undo step takes the whole track out again.
    if (recordUndo != 0 && track->GetKeyCount() != 1) kept = static_cast<Track*>(track->Clone());
  } else {
    track = MakeTrack(kind, id, point);
    if (track == nullptr) return 0;
  }
  if (track->AddKey(time, value) == 0) {
    if (kept != nullptr) kept->Delete();
    // A track this call made and could not key goes again.
    if (track->GetKeyCount() == 0) {
      int32_t index = 0;
      FindTrack(kind, id, point, &index);
      DeleteTrackAt(index);
    }
    return 0;
  }
  if (recordUndo != 0) {
    // Takes over kept and sends the change note once the step is in, so the note below is for
    // edits without a step.
    RecordTrackUndo(owner, kept, kind, id, point);
  } else {
    SendChangeNote(owner);
  }
  return 1;
}

// ---- Record ----

int32_t Behaviour::Write(int32_t mode) {
  // A track without keys has no curves to store, and its record could not be read
  // back: only keyed tracks are written.
  std::vector<Track*> stored;
  for (Track* t : tracks)
    if (t->value.present) stored.push_back(t);
  const auto count = static_cast<int32_t>(stored.size());
  if (WriteLongs(&count, 1) != 0) return 1;
  for (Track* t : stored) {
    const auto tag = static_cast<int32_t>(t->GetTag());
    if (WriteLongs(&tag, 1) != 0 || t->Write(0) != 0) return 1;
  }
  // Tells just whether a first operation follows; after that each operation's record says whether
  // another comes, which Read asks through FollowedInRecord.
  const int32_t hasOperations = firstOperation != nullptr ? 1 : 0;
  if (WriteLongs(&hasOperations, 1) != 0) return 1;
  for (OpObject* op = firstOperation; op != nullptr; op = op->GetNextOperation())
    if (op->Write(mode) != 0) return 1;
  // Called even with no saved state, because Read expects this section whenever the owner keeps
  // base states.
  if (BaseStateOwner* o = BaseStateOf(owner)) return o->WriteBaseState(savedState) != 0 ? 1 : 0;
  return 0;
}

// Answers 0 on success. The owner must already be set, since it decides whether a base state is
// read. After a failure the tracks and operations read so far stay in this behaviour and go with
// its Delete.
int32_t Behaviour::Read(int32_t mode) {
  const int32_t version = GetCurrentStreamVersion();
  int32_t count = 0;
  if (ReadLongs(&count, 1) != 0) return 1;
  if (count < 0 || count > kMaxStoredTracks) {
    PostAnimError(kAnimErrBadRecord);
    return 1;
  }
  for (int32_t i = 0; i < count; ++i) {
    int32_t tag = 0;
    if (ReadLongs(&tag, 1) != 0) return 1;
    // A record has no length to skip by: a track of a kind the program cannot make
    // ends the read.
    Track* track = MakeTrackByTag(static_cast<TypeTag>(tag));
    if (track == nullptr) {
      PostAnimError(kAnimErrBadRecord);
      return 1;
    }
    if (track->Read(version) != 0) {
      track->Delete();
      return 1;
    }
    AddTrack(track);
  }
  // Streams of earlier versions have no such section, and reading one would take data that belongs
  // to whatever follows.
  if (version >= kBehaviourOperationsFrom) {
    int32_t hasOperations = 0;
    if (ReadLongs(&hasOperations, 1) != 0) return 1;
    for (int32_t more = hasOperations; more != 0;) {
      auto* op = CObject::New<OpObject>();
      if (op == nullptr) {
        PostAnimError(kAnimErrBadRecord);
        return 1;
      }
      op->InitOperation(nullptr, 0, nullptr);
      // A record that is not an operation's would leave the rest unreadable.
      if (op->Read(mode) != 0 || op->dictKey[0] == 0) {
        op->Delete();
        if (ErrGet(kErrViews) == 0) PostAnimError(kAnimErrBadRecord);
        return 1;
      }
      more = op->FollowedInRecord();
      op->ClearFollowed();
      AddOperation(op);
    }
  }
  if (version >= kBehaviourBaseStateFrom) {
    if (BaseStateOwner* o = BaseStateOf(owner)) {
      MemHandle state = 0;
      if (o->ReadBaseState(&state) != 0) return 1;
      SetSavedState(state);
    }
  }
  return 0;
}

// Copies the tracks whose attribute the converted node also has among its fields; the replaced
// node keeps its own. Operations and the saved state are not carried over, and where no track fits
// no behaviour is made.
void TransferTracks(DDNode* replaced, DDNode* converted) {
  if (replaced == nullptr || converted == nullptr) return;
  auto* from = dynamic_cast<Behaviour*>(replaced->GetBehavior());
  if (from == nullptr || from->GetTrackCount() == 0) return;
  const int32_t fields = converted->CountDictFields();
  std::vector<std::pair<int32_t, int32_t>> keys;
  for (int32_t i = 1; i <= fields; ++i)
    if (auto* field = dynamic_cast<DDEntry*>(converted->GetDictField(i)))
      keys.emplace_back(field->key[0], field->key[1]);
  if (keys.empty()) return;
  Behaviour* to = nullptr;
  for (int32_t i = 1; i <= from->GetTrackCount(); ++i) {
    const Track* t = from->GetTrack(i);
    if (std::find(keys.begin(), keys.end(), std::pair{t->attrKind, t->attrId}) == keys.end()) continue;
    if (to == nullptr) {
      to = CObject::New<Behaviour>();
      if (to == nullptr) return;
      to->InitBehaviour(converted);
      converted->SetBehavior(to);
    }
    if (auto* copy = static_cast<Track*>(t->Clone())) to->AddTrack(copy);
  }
}

Behaviour* GetOrMakeBehaviour(DDNode* node) {
  if (node == nullptr) return nullptr;
  if (auto* b = dynamic_cast<Behaviour*>(node->GetBehavior())) return b;
  auto* b = CObject::New<Behaviour>();
  if (b == nullptr) {
    node->SetBehavior(nullptr);
    return nullptr;
  }
  b->InitBehaviour(node);
  node->SetBehavior(b);
  // The node may not have taken the behaviour, so it is asked again; clearing the owner then keeps
  // Delete away from the node.
  if (node->GetBehavior() != b) {
    b->owner = nullptr;
    b->Delete();
    return nullptr;
  }
  return b;
}
