/*
 * Gives the undo records a table of plain functions that find, remove, put back and delete tracks
 * and handle the path curves they show. A track taken out by RemoveTrack belongs to no behaviour,
 * and in that state AddTrack can attach it again or DeleteTrack can destroy it. Curves are held by
 * object id rather than by pointer, so ShownPath looks the id up anew at each use.
 */
#include "anim/TrackPaths.h"

#include "anim/Behaviour.h"
#include "anim/Track.h"
#include "anim/TransformAttributes.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/editing/UndoRecords.h"
#include "platform/korvath/ObjectRegistry.h"

namespace {


Track* AsTrack(CObject* o) { return dynamic_cast<Track*>(o); }
Behaviour* BehaviourOf(CObject* owner) {
  auto* node = dynamic_cast<DDNode*>(owner);
  return node != nullptr ? dynamic_cast<Behaviour*>(node->GetBehavior()) : nullptr;
}

CObject* FindTrackOf(CGObj* object, int32_t kind, int32_t id, int32_t key) {
  Behaviour* b = BehaviourOf(object);
  return b != nullptr ? b->FindTrack(kind, id, key, nullptr) : nullptr;
}

CGObj* ShownPath(CObject* track) {
  Track* t = AsTrack(track);
  // The id may outlive its curve, so it is checked before the lookup, and a stale one counts as no
  // path.
  if (t == nullptr || t->shownPath == 0 || !ValidObjectId(t->shownPath)) return nullptr;
  return dynamic_cast<CGObj*>(static_cast<CObject*>(ObjectFromId(t->shownPath)));
}

void SetShownPath(CObject* track, CGObj* curve) {
  if (Track* t = AsTrack(track)) t->shownPath = curve != nullptr ? RegisterObject(curve) : 0;
}

CObject* TrackOwner(CObject* track) {
  Track* t = AsTrack(track);
  Behaviour* b = t != nullptr ? t->GetBehaviour() : nullptr;
  return b != nullptr ? b->GetOwner() : nullptr;
}

int32_t RemoveTrack(CObject* track) {
  Track* t = AsTrack(track);
  Behaviour* b = t != nullptr ? t->GetBehaviour() : nullptr;
  if (b == nullptr) return 0;
  int32_t index = 0;
  // Track indices start at 1, which leaves 0 to mean not found. The index from FindTrack counts
  // here only when the track it found is t itself.
  if (b->FindTrack(t->attrKind, t->attrId, t->pointIndex, &index) != t) {
    // Another track of the same attribute comes first: the track's own place.
    index = 0;
    for (int32_t i = 1; i <= b->GetTrackCount(); ++i)
      if (b->GetTrack(i) == t) index = i;
    if (index == 0) return 0;
  }
  // The model must let go of a selected track before it is detached, as DeleteTrack may destroy it
  // afterwards.
  if (CGModel* model = GetCurrentModel()) {
    CObject* object = nullptr;
    CObject* current = nullptr;
    model->GetSelectedTrack(&object, &current);
    if (current == t) model->SetSelectedTrack(object, nullptr);
  }
  b->DetachTrackAt(index);
  // A behaviour left without tracks goes, as it came with the track.
  if (b->IsEmpty()) b->Delete();
  return 1;
}

void AddTrack(CObject* owner, CObject* track) {
  Track* t = AsTrack(track);
  // A track that already has a behaviour is refused, so it can't end up in two.
  if (t == nullptr || t->GetBehaviour() != nullptr) return;
  if (Behaviour* b = GetOrMakeBehaviour(dynamic_cast<DDNode*>(owner))) {
    b->AddTrack(t);
    b->MarkForUpdate();
  }
}

void DeleteTrack(CObject* track) {
  Track* t = AsTrack(track);
  if (t != nullptr && t->GetBehaviour() == nullptr) t->Delete();
}

const TrackPathOps kTrackPathOps{&FindTrackOf, &ShownPath, &SetShownPath, &TrackOwner,
                                 &RemoveTrack, &AddTrack,  &DeleteTrack,  &ReattachTrackPaths};

}  // namespace

void ReattachTrackPaths(CGObj* owner) {
  Behaviour* b = BehaviourOf(owner);
  if (b == nullptr) return;
  for (int32_t i = 1; i <= b->GetTrackCount(); ++i) {
    Track* t = b->GetTrack(i);
    CGObj* curve = ShownPath(t);
    if (curve == nullptr) continue;
    const bool position = t->attrKind == kTransformAttrKind && t->attrId == kPositionAttrId;
    TNode* parent = position ? owner->parent : owner;
    // A curve already in place is skipped, so a second call moves nothing.
    if (parent == nullptr || curve->parent == parent) continue;
    // A shown path is a fixed part: it lets go only for the move.
    const int32_t flags = curve->linkFlags;
    curve->linkFlags &= ~kLinkFixed;
    curve->Detach(nullptr, nullptr);
    curve->Attach(parent, 1);
    // The saved flags bring back the fixed bit if the curve had it.
    curve->linkFlags = flags;
  }
}

void InstallTrackPathOps() { SetTrackPathOps(&kTrackPathOps); }

void RemoveTrackPathOps() {
  // A table installed by other code in the meantime stays in place.
  if (GetTrackPathOps() == &kTrackPathOps) SetTrackPathOps(nullptr);
}
