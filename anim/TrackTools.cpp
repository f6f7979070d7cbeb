/*
 * Carries out the animation edits that reach beyond a single key and binds them to script words
 * through kToolWords. The editing words hand the work to ClearAllTracks, AutoSpin,
 * SimplifyCoordTrack or ApplyAnimateVisibility, which find tracks through a node's Behaviour. The
 * first three wrap their changes in a block undo; the split adds a record of its own, which
 * SwapSplitUndo flips between the split track and its components and FreeSplitUndo empties. The
 * one piece of shared state is the callback from SetAnimPreferenceWriter, through which the
 * visibility setting is stored.
 */
#include "anim/TrackTools.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "anim/AnimClipboard.h"
#include "anim/AnimErrors.h"
#include "anim/AutoKey.h"
#include "anim/Behaviour.h"
#include "anim/CGTimeBase.h"
#include "anim/Playback.h"
#include "anim/Track.h"
#include "anim/TrackWords.h"
#include "anim/TransformAttributes.h"
#include "core/BlockUndo.h"
#include "core/DDNode.h"
#include "core/GlobVars.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/editing/CGSelect.h"
#include "model/document/LinkNote.h"
#include "model/objects/ObjectViewMatrices.h"
#include "model/editing/UndoRecords.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/korvath/Rotation.h"
#include "script/DDEntry.h"
#include "script/Registration.h"

namespace {

constexpr double kToDegrees = 57.29577951308232;
constexpr double kToRadians = 0.017453292519943295;
constexpr int16_t kSpinUndoText = 632;
constexpr int32_t kMaxComponents = 20;
const uint8_t kEulerOrder[3] = {0, 1, 2};

// Null until SetAnimPreferenceWriter is called, so it is tested before use.
void (*gPreferenceWriter)(const char*, int32_t) = nullptr;

// Null for a null node, for an object that is not a DDNode and for a node without a behaviour, so
// one test of the result is enough.
Behaviour* BehaviourOf(CObject* node) {
  auto* n = dynamic_cast<DDNode*>(node);
  return n != nullptr ? dynamic_cast<Behaviour*>(n->GetBehavior()) : nullptr;
}

// Every node below the model, children before their parent.
template <class F>
void ForEachNode(TNode* node, F f) {
  // The sibling link is read after f returns, so f must not unlink or delete the node it is given.
  for (TNode* c = node->firstChild; IsNodeLink(c); c = c->next) {
    ForEachNode(c, f);
    f(c);
  }
}

double CurrentTime() {
  const CGTimeBase* base = CurrentTimeBase();
  return base != nullptr ? base->GetCurrent() : 0.0;
}

// The matrix turned by degrees about the axis through the origin, as Euler degrees.
void TurnedAngles(const double* m, const double* axis, double degrees, double* angles) {
  // Works on a copy, so m stays the caller's starting matrix. AutoSpin passes the same matrix for
  // each key with the whole angle so far, which keeps rounding errors from adding up from key to
  // key.
  double turned[16];
  std::memcpy(turned, m, sizeof turned);
  const double origin[3] = {0.0, 0.0, 0.0};
  MatRotateAxis(turned, origin, axis, degrees * kToRadians);
  double translation[3], scale[3];
  MatDecompose(turned, kEulerOrder, angles, translation, scale);
  for (int k = 0; k < 3; ++k) angles[k] *= kToDegrees;
}

// ---- Splitting a coordinate track ----

struct SplitUndoRecord {
  int32_t key[2];     // the split track's attribute
  int32_t point;
  int32_t index;      // its place among the behaviour's tracks
  int32_t count;      // components
  int32_t holdsSplit; // 1: tracks[0] is the split track; 0: tracks are the components
  int32_t componentKeys[kMaxComponents][2];
  // Ids of the tracks that are out of the behaviour at the moment; 0 marks an empty slot. With ids
  // instead of pointers HeldTrack can notice a track that no longer exists.
  ObjectId tracks[kMaxComponents];
};

Track* HeldTrack(ObjectId id) {
  return id != 0 && ValidObjectId(id) ? static_cast<Track*>(ObjectFromId(id)) : nullptr;
}

// Serves as both undo and redo: holdsSplit tells which side the record holds, that side is
// exchanged with the one in the behaviour, and the flag is flipped. Each call therefore reverses
// the one before it.
void SwapSplitUndo(CObject* target, uint32_t* data, int32_t*) {
  auto* owner = dynamic_cast<DDNode*>(target);
  Behaviour* b = BehaviourOf(owner);
  if (b == nullptr || data == nullptr || *data == 0) {
    PostAnimError(kAnimErrUndoLost);
    return;
  }
  auto* r = static_cast<SplitUndoRecord*>(MemHandleLock(*data));
  if (r->holdsSplit != 0) {
    // Must be read before the loop, which overwrites tracks[0] with the id of the first component.
    Track* split = HeldTrack(r->tracks[0]);
    Track* first = nullptr;
    for (int32_t c = 0; c < r->count; ++c) {
      int32_t index = 0;
      // The components are looked up by attribute, as the record has no ids for them while it
      // holds the split track. One that is not found leaves a 0 in its slot.
      Track* t = b->FindTrack(r->componentKeys[c][0], r->componentKeys[c][1], -1, &index);
      if (t != nullptr) b->DetachTrackAt(index);
      r->tracks[c] = t != nullptr ? t->GetObjectId() : 0;
      if (c == 0) first = t;
    }
    if (split != nullptr) {
      // The index counts from 1. A split track that was third has index 3 and goes back in at
      // offset 2; if fewer tracks are left, it goes to the end. AddTrack takes no position, hence
      // the direct insert.
      const auto at = static_cast<size_t>(std::min<int32_t>(r->index - 1, b->GetTrackCount()));
      b->tracks.insert(b->tracks.begin() + static_cast<std::ptrdiff_t>(at), split);
      split->SetBehaviour(b);
      FollowCurrentItem(first, split);
    }
    r->holdsSplit = 0;
  } else {
    int32_t index = 0;
    Track* split = b->FindTrack(r->key[0], r->key[1], r->point, &index);
    // Fetched before the slots are cleared below, since the current item is moved to it.
    Track* first = HeldTrack(r->tracks[0]);
    if (split != nullptr) b->DetachTrackAt(index);
    for (int32_t c = 0; c < r->count; ++c)
      if (Track* t = HeldTrack(r->tracks[c])) b->AddTrack(t);
    FollowCurrentItem(split, first);
    // All slots are cleared so that no component id stays behind once the record holds just the
    // split track.
    for (int32_t c = 0; c < kMaxComponents; ++c) r->tracks[c] = 0;
    r->tracks[0] = split != nullptr ? split->GetObjectId() : 0;
    if (split != nullptr) r->index = index;
    r->holdsSplit = 1;
  }
  MemHandleUnlock(*data);
  b->MarkForUpdate();
  SendChangeNote(owner);
}

void FreeSplitUndo(CObject*, uint32_t* data, int32_t*) {
  if (data == nullptr || *data == 0) return;
  auto* r = static_cast<SplitUndoRecord*>(MemHandleLock(*data));
  // The record owns just the detached side, so only that side is deleted: one split track, or
  // count components. The tracks attached to the behaviour are left alone.
  const int32_t held = r->holdsSplit != 0 ? 1 : r->count;
  for (int32_t c = 0; c < held; ++c) {
    Track* t = HeldTrack(r->tracks[c]);
    r->tracks[c] = 0;
    if (t != nullptr) t->Delete();
  }
  MemHandleUnlock(*data);
}

// A track of the component's attribute holding one coordinate of the split track.
Track* ComponentTrack(const Track* split, const DDEntry* component, int32_t coordinate) {
  // The new track points at the behaviour but is not in its list yet; the caller must pass it to
  // AddTrack or delete it.
  Track* t = MakeTrackForAttribute(component->key[0], component->key[1]);
  if (t == nullptr) return nullptr;
  t->InitTrack(component->key[0], component->key[1], -1);
  t->selStart = split->selStart;
  t->selEnd = split->selEnd;
  t->firstKeyTime = split->firstKeyTime;
  t->lastKeyTime = split->lastKeyTime;
  t->keyCount = split->keyCount;
  t->sampleCount = split->sampleCount;
  t->trackFlags = split->trackFlags & ~kTrackArcLengthTiming;
  t->pointIndex = split->pointIndex;
  t->SetBehaviour(split->GetBehaviour());
  t->timing = split->timing;
  t->samples = split->samples;
  t->hasKeyTable = split->hasKeyTable;
  t->keyTimes = split->keyTimes;
  t->keyParams = split->keyParams;
  t->keyFlags = split->keyFlags;
  t->value = split->value;
  // The value curve is copied whole and then cut down to one number per point. Points (1,2,3) and
  // (4,5,6) with coordinate 1 give 2 and 5; a coordinate the split track does not have gives 0.0
  // throughout, so the point count still matches.
  t->value.dimension = 1;
  t->value.points.clear();
  const int32_t n = split->value.Count();
  for (int32_t i = 0; i < n; ++i) {
    const double* p = split->value.Point(i);
    t->value.points.push_back(coordinate < split->value.dimension ? p[coordinate] : 0.0);
  }
  return t;
}

// ---- Words ----

CGModel* Model() { return GetCurrentModel(); }

ScriptResult XformVectToObj(ScriptCall& call) {
  double v[3] = {};
  if (!call.GetCoordinates(0, v, 3)) return ScriptLong(0);
  CGModel* model = Model();
  CGObj* first = model != nullptr && model->selection != nullptr ? model->selection->GetSelectedObj(0) : nullptr;
  // Without a model or a selected object these zeros are what the script gets back in its own
  // argument.
  double local[3] = {0.0, 0.0, 0.0};
  if (first != nullptr) first->WorldVectorToLocal(v, local);
  call.SetReals(0, local, 3);
  return ScriptLong(0);
}

ScriptResult AutoSpinWord(ScriptCall& call) {
  double axis[3] = {};
  double degrees = 0.0;
  if (!call.GetCoordinates(0, axis, 3) || !call.RealIn(1, -1e6, 1e6, &degrees)) return ScriptLong(0);
  CGModel* model = Model();
  if (model == nullptr || model->selection == nullptr) return ScriptLong(0);
  std::vector<CGObj*> selected;
  model->selection->ForEachSelected([](CGObj* o, void* user) { static_cast<std::vector<CGObj*>*>(user)->push_back(o); },
                                    &selected);
  BeginBlockUndo(kSpinUndoText);
  // A result of 0 alone does not end the loop: an object that accepts no keys is refused with just
  // a beep, and the next one is still tried. The loop ends when an error code is set as well.
  for (CGObj* o : selected)
    if (AutoSpin(o, axis, degrees) == 0 && ErrGet(kErrViews) != 0) break;
  EndBlockUndo();
  model->Refresh();
  return ScriptLong(0);
}

ScriptResult SimplifyCoordTrackWord(ScriptCall&) {
  SimplifyCoordTrack();
  return ScriptLong(0);
}

ScriptResult GetAnimateVisibilityWord(ScriptCall&) { return ScriptLong(GetAnimateVisibility()); }

ScriptResult SetAnimateVisibilityWord(ScriptCall& call) {
  int32_t on = 0;
  if (!call.LongIn(0, 0, 1, &on)) return ScriptLong(0);
  ApplyAnimateVisibility(on);
  return ScriptLong(0);
}

ScriptResult ClearAllTracksWord(ScriptCall&) {
  ClearAllTracks(Model());
  return ScriptLong(0);
}

const ScriptNativeBinding kToolWords[] = {
    {"XformVectToObj", XformVectToObj},
    {"GetAnimateVisibility", GetAnimateVisibilityWord},
    {"SetAnimateVisibility", SetAnimateVisibilityWord},
    {"AutoSpin", AutoSpinWord},
    {"SimplifyCoordTrack", SimplifyCoordTrackWord},
    {"ClearAllTracks", ClearAllTracksWord},
};

}  // namespace

void SetAnimPreferenceWriter(void (*write)(const char* name, int32_t value)) { gPreferenceWriter = write; }

void ClearAllTracks(CGModel* model) {
  if (model == nullptr) return;
  BeginBlockUndo(kBehaviourUndoText);
  SetLinkNoteEnabling(GeoLinkNote(), 1);
  std::vector<DDNode*> nodes;
  // Nodes are collected first and changed afterwards, so that the tree walk is finished before any
  // change notes go out.
  ForEachNode(model, [&](TNode* n) {
    if (auto* node = dynamic_cast<DDNode*>(n); node != nullptr && BehaviourOf(node) != nullptr) nodes.push_back(node);
  });
  for (DDNode* node : nodes) {
    // The behaviour is detached, not deleted, because the undo record needs it to put the
    // animation back.
    Behaviour* b = DetachBehaviour(node);
    RecordBehaviourSwap(node, b, kBehaviourUndoText);
    SendChangeNote(node);
  }
  SetLinkNoteEnabling(GeoLinkNote(), 0);
  EndBlockUndo();
  ExtendLatestTime(0.0, 1);
  model->Refresh();
}

int32_t AutoSpin(CGObj* o, const double* axis, double degrees) {
  if (o == nullptr || axis == nullptr || !std::isfinite(degrees)) return 0;
  // A curve that shows a motion path is not turned by keys.
  if (ObjectAcceptsKeys(o) == 0) {
    pBeeper(kAnimBeep);
    return 0;
  }
  const int32_t key[2] = {kTransformAttrKind, kRotationAttrId};
  const double end = CurrentTime();
  // Without a rotation track the spin starts at the base time. With one it starts at the last key,
  // and the current time must be later, so the new keys are appended and never fall among the old
  // ones.
  double start = GetBaseAnimTime();
  Behaviour* b = BehaviourOf(o);
  Track* track = b != nullptr ? b->FindTrack(kTransformAttrKind, kRotationAttrId, -1, nullptr) : nullptr;
  Track* before = nullptr;
  int32_t existing = 0;
  if (track != nullptr) {
    start = track->GetLastKeyTime();
    if (FpRCmp(end, start) <= 0) {
      pBeeper(kAnimBeep);
      PostAnimError(kAnimErrSpinTime);
      return 0;
    }
    existing = track->GetKeyCount();
  }
  const double magnitude = std::fabs(degrees);
  // Up to 180 degrees one key is enough. Beyond that the turn is cut into steps of at most 120
  // degrees, because Euler angles at the end alone cannot tell a full turn from none: 360 gives 3
  // steps of 120, and 400 gives 3.33, rounded up to 4 steps of 100.
  int32_t segments = 1;
  if (magnitude > 180.0) {
    segments = static_cast<int32_t>(magnitude / 120.0);
    if (magnitude / 120.0 != segments) ++segments;
  }
  // Checked before anything is changed, so a refusal leaves no half-made spin.
  if (segments + existing > kMaxTrackKeys - 1) {
    PostAnimError(kAnimErrTooManyKeys);
    return 0;
  }
  // The copy for undo has to be taken before the first key goes in.
  if (track != nullptr) before = static_cast<Track*>(track->Clone());
  // The keys and the matrix come back together.
  BeginBlockUndo(kSpinUndoText);
  double m[16];
  std::memcpy(m, o->localMatrix, sizeof m);
  const bool straight = GetStraightInterpolation();
  SetStraightInterpolation(true);
  // Rebuilding is held off while keys are added; the key times are normalized and the timing curve
  // is built once at the end.
  if (track != nullptr) track->EnableRebuild(0);
  double angles[3];
  // Sets the keys between the ends. With 360 degrees from time 0 to 3 they are 120 at time 1 and
  // 240 at time 2.
  for (int32_t i = 1; i < segments; ++i) {
    TurnedAngles(m, axis, degrees * i / segments, angles);
    SetKeyAtTime(o, key, angles, -1, start + (end - start) * i / segments, 0);
    // The first key may have created the track, so it is looked up now and its rebuilding is held
    // off too.
    if (track == nullptr) {
      b = BehaviourOf(o);
      track = b != nullptr ? b->FindTrack(kTransformAttrKind, kRotationAttrId, -1, nullptr) : nullptr;
      if (track != nullptr) track->EnableRebuild(0);
    }
  }
  // The last key is set apart from the loop with the exact angle and end time. It also leaves the
  // final angles in place for SetAttribute below.
  TurnedAngles(m, axis, degrees, angles);
  SetKeyAtTime(o, key, angles, -1, end, 0);
  b = BehaviourOf(o);
  track = b != nullptr ? b->FindTrack(kTransformAttrKind, kRotationAttrId, -1, nullptr) : nullptr;
  if (track != nullptr) {
    track->EnableRebuild(1);
    track->NormalizeKeyTimes();
    track->BuildTimingCurve();
    b->MarkForUpdate();
    // A null copy stands for a rotation track that did not exist before the spin.
    RecordTrackUndo(o, before, kTransformAttrKind, kRotationAttrId, -1);
  } else if (before != nullptr) {
    before->Delete();
  }
  SetStraightInterpolation(straight);
  RecordMatrixUndo(o, m);
  // Auto keying is off while the object takes its final angles, so that this write sets no further
  // key; it comes back on only if it was on before.
  const int32_t keying = IsAutoKeying();
  AutoKeyOff();
  o->SetAttribute(key, angles, -1);
  if (keying != 0) AutoKeyOn();
  EndBlockUndo();
  o->InvalidateObj();
  return 1;
}

int32_t SimplifyCoordTrack() {
  Track* split = GetCurrentAnimTrack();
  if (split == nullptr) {
    PostAnimError(kAnimErrNoCurrent);
    return 0;
  }
  Behaviour* b = split->GetBehaviour();
  if (b == nullptr) {
    PostAnimError(kAnimErrNoTrackBehaviour);
    return 0;
  }
  auto* dictionary = dynamic_cast<DDEntry*>(GetAppDataDict());
  const int32_t key[2] = {split->attrKind, split->attrId};
  DDEntry* entry = dictionary != nullptr ? dictionary->FindEntryByKey(key) : nullptr;
  if (entry == nullptr) return 0;
  std::vector<const DDEntry*> components;
  // The order of the entry's children decides the split: child number c receives coordinate c.
  for (TNode* c = entry->firstChild; IsNodeLink(c); c = c->next)
    if (auto* e = dynamic_cast<const DDEntry*>(c)) components.push_back(e);
  if (components.empty() || components.size() > kMaxComponents) {
    PostAnimError(kAnimErrComponents);
    return 0;
  }
  // Until all component tracks and the undo record exist, the behaviour is untouched, so a failure
  // only has to delete what was made.
  std::vector<Track*> made;
  for (size_t c = 0; c < components.size(); ++c) {
    Track* t = ComponentTrack(split, components[c], static_cast<int32_t>(c));
    if (t == nullptr) {
      for (Track* m : made) m->Delete();
      PostAnimError(kAnimErrNoRecordMemory);
      return 0;
    }
    made.push_back(t);
  }
  const MemHandle h = MemNewHandle(static_cast<int32_t>(sizeof(SplitUndoRecord)));
  if (h == 0) {
    for (Track* m : made) m->Delete();
    PostAnimError(kAnimErrNoRecordMemory);
    return 0;
  }
  DDNode* owner = b->GetOwner();
  int32_t index = 0;
  // The place has to be found before the track is detached; both the detaching and a later undo
  // use it.
  b->FindTrack(split->attrKind, split->attrId, split->pointIndex, &index);
  auto* r = static_cast<SplitUndoRecord*>(MemHandleDref(h));
  std::memset(r, 0, sizeof *r);
  r->key[0] = split->attrKind;
  r->key[1] = split->attrId;
  r->point = split->pointIndex;
  r->index = index;
  r->count = static_cast<int32_t>(made.size());
  r->holdsSplit = 1;
  for (size_t c = 0; c < components.size(); ++c) {
    r->componentKeys[c][0] = components[c]->key[0];
    r->componentKeys[c][1] = components[c]->key[1];
  }
  // From here on the record keeps the split track, which is detached but not deleted.
  r->tracks[0] = split->GetObjectId();
  BeginBlockUndo(kTrackUndoText);
  split->shownPath = 0;
  b->DetachTrackAt(index);
  AddBlockUndoStep(owner, h, &SwapSplitUndo, &SwapSplitUndo, &FreeSplitUndo, kTrackUndoText, 0, 0);
  for (Track* t : made) b->AddTrack(t);
  FollowCurrentItem(split, made.front());
  b->MarkForUpdate();
  EndBlockUndo();
  SendChangeNote(owner);
  return 1;
}

void ApplyAnimateVisibility(int32_t on) {
  if (on != 0) {
    if (CGModel* model = Model()) {
      const double now = CurrentTime();
      const int32_t key[2] = {kTransformAttrKind, kAttrVisibilityId};
      // Applying tracked values must not itself set keys, so auto keying is off during the walk
      // and restored after it.
      const int32_t keying = IsAutoKeying();
      AutoKeyOff();
      ForEachNode(model, [&](TNode* n) {
        auto* o = dynamic_cast<CGObj*>(n);
        Behaviour* b = BehaviourOf(o);
        Track* t = b != nullptr ? b->FindTrack(kTransformAttrKind, kAttrVisibilityId, -1, nullptr) : nullptr;
        double v[4] = {};
        // Objects without a visibility track, or without a value at this time, keep the visibility
        // they have.
        if (t == nullptr || t->ValueAtTime(now, v) == 0) return;
        // Switch tracks answer a long in the first bytes.
        int32_t value = 0;
        std::memcpy(&value, v, sizeof value);
        const int32_t show = value != 0 ? 1 : 0;
        if (show != o->GetVisible()) {
          o->SetAttribute(key, &show, -1);
          o->InvalidateObj();
        }
      });
      if (keying != 0) AutoKeyOn();
    }
  }
  // Switching off only changes the setting; objects keep the visibility last given to them.
  SetAnimateVisibility(on);
  if (gPreferenceWriter != nullptr) gPreferenceWriter("AnimateVisibility", on != 0 ? 1 : 0);
}

void InstallTrackToolWords() { BindScriptNatives(kToolWords, static_cast<int32_t>(std::size(kToolWords))); }
void RemoveTrackToolWords() { UnbindScriptNatives(kToolWords, static_cast<int32_t>(std::size(kToolWords))); }
