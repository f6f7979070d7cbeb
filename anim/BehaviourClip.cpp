// Tracks of a behaviour through the clipboard: pasting a track in and cutting the
// current track's selection out, each recorded as one track undo step.
#include "anim/AnimErrors.h"
#include "anim/AutoKey.h"
#include "anim/Behaviour.h"
#include "anim/CGTimeBase.h"
#include "anim/OrientTrack.h"
#include "anim/Playback.h"
#include "anim/TrackClipboard.h"
#include "anim/TrackWords.h"
#include "core/GlobVars.h"
#include "model/document/CGModel.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/Numbers.h"

namespace {

// The comparison is exact: a selection counts as whole only when both ends equal the first and
// last key times, so one that stops just short of the last key is a partial one.
bool WholeRangeSelected(const Track* t) {
  return t->GetSelStartTime() == t->GetFirstKeyTime() && t->GetSelEndTime() == t->GetLastKeyTime();
}

}  // namespace

// With a current track the tags must match, and the selection decides between merging, filling and
// replacing; without one the pasted track's own attribute decides. On each path the pasted track
// ends up either in the track list or deleted, so the caller must not use it afterwards.
void Behaviour::PasteTrack(Track* pasted) {
  if (pasted == nullptr) return;
  Track* current = GetCurrentTrack();
  if (current != nullptr) {
    if (current->GetTag() != pasted->GetTag()) {
      pBeeper(kAnimBeep);
      pasted->Delete();
      PostAnimError(kAnimErrPasteClass);
      return;
    }
    const int32_t kind = current->attrKind, id = current->attrId, point = current->pointIndex;
    // Cloned before the first change, because the branches below alter or delete the current track
    // and undo needs its earlier state.
    auto* before = static_cast<Track*>(current->Clone());
    if (!WholeRangeSelected(current)) {
      if (current->GetSelStartTime() < 0 && current->GetSelEndTime() < 0) {
        // Without a selection the keys go in at the current time, which the track
        // first reaches with a key of its own value when it lies outside the keys.
        const double now = GetGlobalTime();
        if (FpRCmp(now, current->GetFirstKeyTime()) < 0 || FpRCmp(now, current->GetLastKeyTime()) > 0) {
          double v[4] = {};
          if (current->GetTag() == kTagOrientTrack) {
            pasted->ValueAtTime(0.0, v);
          } else {
            current->ValueAtTime(now, v);
          }
          current->AddKey(now, v);
        }
        // Both ends at the current time hand PasteOverSelection a range of no length, in place of
        // the negative times that mean no selection.
        current->SetSelStartTime(now);
        current->SetSelEndTime(now);
      }
      current->PasteOverSelection(pasted);
      pasted->Delete();
    } else if (pasted->GetKeyCount() == 1) {
      // A single key spans no time that could replace a curve, so just its value is taken and the
      // current track object stays.
      double v[4] = {};
      pasted->ReadKeyValue(0, v);
      current->FillCurveValue(v);
      pasted->Delete();
    } else {
      // The pasted track takes the current one's place and attribute.
      const int32_t index = currentIndex;
      DeleteTrackAt(index);
      // Only the tags had to match, so the pasted track may come from another attribute and has to
      // be given this one's key and point index.
      pasted->SetAttribute(kind, id);
      pasted->SetPointIndex(point);
      AddTrack(pasted);
      currentIndex = GetTrackCount();
      FollowCurrentItem(current, pasted);
    }
    MarkForUpdate();
    RecordTrackUndo(owner, before, kind, id, point);
    return;
  }
  const int32_t kind = pasted->attrKind, id = pasted->attrId, point = pasted->pointIndex;
  int32_t index = 0;
  Track* existing = FindTrack(kind, id, point, &index);
  if (existing == nullptr && OwnerUsesAttribute(kind, id)) {
    if (pasted->GetKeyCount() == 1) {
      double v[4] = {};
      if (pasted->GetTag() == kTagOrientTrack) {
        double q[4] = {};
        pasted->ReadKeyValue(0, q);
        QuatToEulerDegrees(q, v);
      } else {
        pasted->ReadKeyValue(0, v);
      }
      // Kind, id, point, value and time are all copied out by now, since the track is deleted
      // before the key is set.
      const int32_t key[2] = {kind, id};
      const double time = pasted->GetFirstKeyTime();
      pasted->Delete();
      SetKeyAtTime(owner, key, v, point, time, 1);
      return;
    }
    AddTrack(pasted);
    MarkForUpdate();
    // The null earlier state stands for an attribute that had no track before the paste.
    RecordTrackUndo(owner, nullptr, kind, id, point);
    return;
  }
  if (existing != nullptr) {
    // Detached rather than deleted: the old track itself is handed to the undo step as the earlier
    // state.
    DetachTrackAt(index);
    AddTrack(pasted);
    FollowCurrentItem(existing, pasted);
    MarkForUpdate();
    RecordTrackUndo(owner, existing, kind, id, point);
    return;
  }
  pasted->Delete();
  PostAnimError(kAnimErrNoBehaviour);
}

void Behaviour::PasteTrackFromClipboard() {
  Track* pasted = ReadClipboardTrack();
  if (pasted == nullptr) return;
  pasted->SetBehaviour(this);
  PasteTrack(pasted);
}

void Behaviour::CutSelection(int32_t copyFirst) {
  Track* cut = GetCurrentTrack();
  if (cut == nullptr) return;
  if (copyFirst != 0) cut->CopySelectionToClipboard();
  const int32_t kind = cut->attrKind, id = cut->attrId, point = cut->pointIndex;
  // Two negative selection times mean no selection, and the entire track is cut then.
  const bool whole = (cut->GetSelStartTime() < 0 && cut->GetSelEndTime() < 0) || WholeRangeSelected(cut);
  Track* rest = nullptr;
  if (!whole) {
    // Only the selected range goes: a copy without it takes the track's place.
    rest = static_cast<Track*>(cut->Clone());
    // If the range can't be removed, the copy is dropped and the behaviour stays as it was, though
    // the clipboard may already hold the selection.
    if (rest == nullptr || rest->DeleteSelectedRange() == 0) {
      if (rest != nullptr) rest->Delete();
      return;
    }
  }
  DetachTrackAt(currentIndex);
  DDNode* node = owner;
  if (rest != nullptr) {
    AddTrack(rest);
    currentIndex = GetTrackCount();
  }
  FollowCurrentItem(cut, rest);
  MarkForUpdate();
  RecordTrackUndo(node, cut, kind, id, point);
  // Delete comes after the undo step is recorded, and nothing below it may touch a member. The
  // call that follows is a free function.
  if (rest == nullptr && IsEmpty()) Delete();
  // Recomputing lets the latest time fall: if the cut removed keys up to 8 s and the last one left
  // in the model is at 5 s, it becomes 5.
  ExtendLatestTime(0.0, 1);
}
