/*
 * Binds the script words that query and edit the animation selected in the current model. A word
 * usually starts with Current, which reads the selection afresh from the model and its behaviour,
 * so no track pointer is kept between calls. The bulk words for repeating and time scaling work
 * out their targets from that selection, clone each track before changing it and hand the clone to
 * the undo record. Other code uses the plain functions to ask for the selection or move it when
 * tracks or nodes are replaced. InstallTrackWords also installs the clipboard and tool words, and
 * RemoveTrackWords takes the same sets out.
 */
#include "anim/TrackWords.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "anim/AnimClipboard.h"
#include "anim/AnimErrors.h"
#include "anim/AutoKey.h"
#include "anim/Behaviour.h"
#include "anim/CGTimeBase.h"
#include "anim/OpObject.h"
#include "anim/Playback.h"
#include "anim/TrackTools.h"
#include "anim/Track.h"
#include "core/ClassTable.h"
#include "core/DDNode.h"
#include "core/GlobVars.h"
#include "core/BlockUndo.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/editing/CGSelect.h"
#include "model/document/ModelMembers.h"
#include "model/views/ShaderEntry.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/Numbers.h"
#include "script/Registration.h"

namespace {

// Times scripts may give a selection: -1 (none) up to the key-time range.
constexpr double kTimeLimit = 1e8;

struct AnimSelection {
  CObject* object = nullptr;  // X
  CObject* item = nullptr;    // I
  Behaviour* behaviour = nullptr;
  Track* track = nullptr;  // the current track of X's behaviour
};

// Fields fill in from the outside in, and a missing link leaves the later ones null. The track is
// the behaviour's own current track, which need not be the selected item.
AnimSelection Current() {
  AnimSelection s;
  CGModel* model = GetCurrentModel();
  if (model == nullptr) return s;
  model->GetSelectedTrack(&s.object, &s.item);
  if (auto* node = dynamic_cast<DDNode*>(s.object)) s.behaviour = dynamic_cast<Behaviour*>(node->GetBehavior());
  if (s.behaviour != nullptr) s.track = s.behaviour->GetCurrentTrack();
  return s;
}

bool IsStepKind(const Track* t) { return t->GetTag() == kTagStepTrack || t->GetTag() == kTagBoolTrack; }

// Mode 1 is straight interpolation and 0 is not; other values are refused by the range check.
ScriptResult SetInterpolateMode(ScriptCall& call) {
  int32_t mode = 0;
  if (!call.LongIn(0, 0, 1, &mode)) return ScriptLong(0);
  SetStraightInterpolation(mode == 1);
  return ScriptLong(0);
}

ScriptResult GetInterpolateMode(ScriptCall&) { return ScriptLong(GetStraightInterpolation() ? 1 : 0); }

ScriptResult IsTrackObjSelected(ScriptCall&) { return ScriptLong(Current().object != nullptr ? 1 : 0); }

ScriptResult IsTrackSelected(ScriptCall& call) {
  const AnimSelection s = Current();
  // Step and bool tracks do not count as selected here, though the key count below is still given
  // for them.
  const bool selected = s.behaviour != nullptr && s.behaviour->GetTrackCount() > 0 && s.track != nullptr &&
                        !IsStepKind(s.track);
  // The first argument is optional. It receives the number of selected keys, both ends included:
  // keys 2 to 4 give 3, and no selection gives 0.
  if (call.Address(0) != 0) {
    int32_t count = 0;
    if (s.track != nullptr) {
      const int32_t first = s.track->FirstSelectedKey(), last = s.track->LastSelectedKey();
      if (first >= 0 && last >= first) count = last - first + 1;
    }
    if (!call.SetLongs(0, &count, 1)) return ScriptLong(0);
  }
  return ScriptLong(selected ? 1 : 0);
}

ScriptResult CanTrackAdvance(ScriptCall& call) {
  const Track* t = Current().track;
  if (t == nullptr) return ScriptLong(0);
  const double now = GetGlobalTime();
  // Negative asks about going back, positive about going forward. Standing on the first or last
  // key already means no in that direction; 0 answers 1 whenever there is a track.
  const int32_t direction = call.Long(0);
  if (direction < 0 && FpRCmp(now, t->GetFirstKeyTime()) <= 0) return ScriptLong(0);
  if (direction > 0 && FpRCmp(now, t->GetLastKeyTime()) >= 0) return ScriptLong(0);
  return ScriptLong(1);
}

ScriptResult GetSelTrackIndex(ScriptCall&) {
  const AnimSelection s = Current();
  return ScriptLong(s.object != nullptr && s.behaviour != nullptr ? s.behaviour->GetCurrentIndex() : -1);
}

ScriptResult SetSelTrackIndex(ScriptCall& call) {
  const AnimSelection s = Current();
  // -1 (no current track) or one of the tracks.
  int32_t index = 0;
  // Without a behaviour the upper limit is -1 as well, so -1 is the only value accepted.
  if (!call.LongIn(0, -1, s.behaviour != nullptr ? s.behaviour->GetTrackCount() : -1, &index)) return ScriptLong(0);
  // Track indices count from 1, so 0 is treated as no current track.
  if (index == 0) index = -1;
  if (s.behaviour != nullptr) s.behaviour->SetCurrentIndex(index);
  return ScriptLong(0);
}

ScriptResult GetSelectedKeys(ScriptCall& call) {
  const Track* t = Current().track;
  // Both are -1 without a track. The second argument is written only if the first could be.
  const int32_t keys[2] = {t != nullptr ? t->FirstSelectedKey() : -1, t != nullptr ? t->LastSelectedKey() : -1};
  if (call.SetLongs(0, &keys[0], 1)) call.SetLongs(1, &keys[1], 1);
  return ScriptLong(0);
}

// Answers 0 only when the selected key span is free for an ease. Every other case gives 1,
// including those where nothing can be checked; a missing object or behaviour does so without a
// beep or an error.
ScriptResult CheckOverlap(ScriptCall&) {
  const AnimSelection s = Current();
  if (s.object == nullptr || s.behaviour == nullptr) return ScriptLong(1);
  if (s.track == nullptr) {
    PostAnimError(kAnimErrNoCurrent);
    return ScriptLong(1);
  }
  const int32_t first = s.track->FirstSelectedKey(), last = s.track->LastSelectedKey();
  // Confirms that the selected keys are within the track before the span is tested.
  if (first >= 0 && last >= 0 && last < s.track->GetKeyCount()) {
    if (s.track->EaseSpanBlocked(first, last) == 0) return ScriptLong(0);
    pBeeper(kAnimBeep);
    PostAnimError(kAnimErrEaseOverlap);
    return ScriptLong(1);
  }
  pBeeper(kAnimBeep);
  PostAnimError(kAnimErrNoSelection);
  return ScriptLong(1);
}

template <double (Track::*get)() const>
ScriptResult GetSelTime(ScriptCall&) {
  const Track* t = Current().track;
  // One template serves the start and the end word; -1 is the answer without a track.
  return ScriptReal(t != nullptr ? (t->*get)() : -1.0);
}

template <void (Track::*set)(double)>
ScriptResult SetSelTime(ScriptCall& call) {
  double time = 0.0;
  // The lower limit of -1 lets a script clear a selection time. Without a track the value is
  // checked and then ignored.
  if (!call.RealIn(0, -1.0, kTimeLimit, &time)) return ScriptLong(0);
  if (Track* t = Current().track) (t->*set)(time);
  return ScriptLong(0);
}

// The track of the ease words with its first and last selected keys; null with the
// error posted when something is missing.
Track* EaseTarget(int32_t* first, int32_t* last) {
  const AnimSelection s = Current();
  if (s.object == nullptr) {
    PostAnimError(kAnimErrNoCurrent);
    return nullptr;
  }
  if (s.behaviour == nullptr) {
    PostAnimError(kAnimErrNoOwnerBehaviour);
    return nullptr;
  }
  if (s.track == nullptr) {
    PostAnimError(kAnimErrNoCurrent);
    return nullptr;
  }
  *first = s.track->FirstSelectedKey();
  *last = s.track->LastSelectedKey();
  // Both ends of the selection are needed. The outputs may already hold negative values at this
  // point, so callers must go by the returned pointer.
  if (*first < 0 || *last < 0) {
    PostAnimError(kAnimErrNoSelection);
    return nullptr;
  }
  return s.track;
}

ScriptResult LoadEaseData(ScriptCall& call) {
  double out = -1.0, in = -1.0;
  int32_t flag = 0;
  int32_t first = 0, last = 0;
  if (Track* t = EaseTarget(&first, &last)) {
    // Ease is stored in percent and given to scripts as a fraction, so 25 becomes 0.25. Ease out
    // belongs to the first selected key, ease in to the last.
    out = t->GetEaseOut(first) / 100.0;
    in = t->GetEaseIn(last) / 100.0;
    flag = t->GetKeyEaseFlag(first);
  }
  // Without a usable selection the script receives -1, -1 and 0. The flag is written only if the
  // script passed a third argument.
  if (call.SetReals(0, &out, 1) && call.SetReals(1, &in, 1) && call.Address(2) != 0) call.SetLongs(2, &flag, 1);
  return ScriptLong(0);
}

ScriptResult StoreEaseData(ScriptCall& call) {
  double out = 0.0, in = 0.0;
  if (!call.RealIn(0, 0.0, 1.0, &out) || !call.RealIn(1, 0.0, 1.0, &in)) return ScriptLong(0);
  int32_t flag = call.Long(2);
  int32_t first = 0, last = 0;
  Track* t = EaseTarget(&first, &last);
  if (t == nullptr) return ScriptLong(0);
  Behaviour* b = t->GetBehaviour();
  // The clone has to be taken before SetEaseSpan changes the track, as it is the state undo
  // returns to.
  RecordTrackUndo(b != nullptr ? b->GetOwner() : nullptr, static_cast<Track*>(t->Clone()), t->attrKind, t->attrId,
                  t->pointIndex);
  // An ease of zero at both ends carries no flag, whatever the script passed.
  if (out == 0.0 && in == 0.0) flag = 0;
  // The two eases share one span and may not cover more than all of it. Ease out wins: 0.7 out
  // with 0.6 in becomes 0.7 and 0.3.
  if (out + in > 1.0) in = 1.0 - out;
  t->SetEaseSpan(first, last, static_cast<int32_t>(out * 100), static_cast<int32_t>(in * 100), flag != 0 ? 1 : 0);
  if (b != nullptr && b->GetOwner() != nullptr) SendChangeNote(b->GetOwner());
  return ScriptLong(0);
}

ScriptResult IsCoordTrackSelected(ScriptCall&) {
  const Track* t = Current().track;
  return ScriptLong(t != nullptr && t->GetTag() == kTagCoordTrack ? 1 : 0);
}

ScriptResult GetObjectPathCalc(ScriptCall&) {
  const Track* t = Current().track;
  if (t == nullptr) return ScriptLong(0);
  // 2 means timing by arc length, 1 any other timing, and 0 above that there is no track.
  return ScriptLong((t->trackFlags & kTrackArcLengthTiming) != 0 ? 2 : 1);
}

// The answers match the kinds ApplyTimeScale accepts: 1 for a track or operation, 2 for an
// animated node and 3 for the whole model, which is also the answer when nothing is selected.
ScriptResult GetTimeScaleTarget(ScriptCall&) {
  const AnimSelection s = Current();
  if (s.item == nullptr) return ScriptLong(3);
  if (IsAnimatedNode(s.item)) return ScriptLong(2);
  if (dynamic_cast<Track*>(s.item) != nullptr || dynamic_cast<OpObject*>(s.item) != nullptr) return ScriptLong(1);
  return ScriptLong(3);
}

// The current track's selection shaped; without a current track: beep and 16/2.
template <int32_t (Track::*shape)()>
ScriptResult ShapeMotion(ScriptCall&) {
  Track* t = Current().track;
  if (t == nullptr) {
    pBeeper(kAnimBeep);
    PostAnimError(kAnimErrNoCurrent);
    return ScriptLong(0);
  }
  (t->*shape)();
  return ScriptLong(0);
}

// The same table binds and unbinds the words. The time and motion words are template instances
// that differ only in the Track member they call.
const ScriptNativeBinding kWords[] = {
    {"SetInterpolateMode", SetInterpolateMode},
    {"GetInterpolateMode", GetInterpolateMode},
    {"IsTrackSelected", IsTrackSelected},
    {"CanTrackAdvance", CanTrackAdvance},
    {"IsTrackObjSelected", IsTrackObjSelected},
    {"CheckOverlap", CheckOverlap},
    {"GetSelTrackIndex", GetSelTrackIndex},
    {"SetSelTrackIndex", SetSelTrackIndex},
    {"GetSelectedKeys", GetSelectedKeys},
    {"GetSelStartTime", GetSelTime<&Track::GetSelStartTime>},
    {"SetSelStartTime", SetSelTime<&Track::SetSelStartTime>},
    {"GetSelEndTime", GetSelTime<&Track::GetSelEndTime>},
    {"SetSelEndTime", SetSelTime<&Track::SetSelEndTime>},
    {"LoadEaseData", LoadEaseData},
    {"StoreEaseData", StoreEaseData},
    {"IsCoordTrackSelected", IsCoordTrackSelected},
    {"GetObjectPathCalc", GetObjectPathCalc},
    {"GetTimeScaleTarget", GetTimeScaleTarget},
    {"MakeMotionLinear", ShapeMotion<&Track::MakeSelectionLinear>},
    {"MakeMotionSmooth", ShapeMotion<&Track::MakeSelectionSmooth>},
};

}  // namespace

Track* GetCurrentAnimTrack() { return Current().track; }

// Answers 0 with no model or object and 4 with an object but no item. An item gives 5 for the
// listed group tags, 2 for an operation, 3 for anything else that is not an animated node, such as
// a track, and 1 for an animated node. The node output is cleared first, so it is null for 0 and
// 4.
int32_t GetAnimSelectionKind(CObject** node) {
  if (node != nullptr) *node = nullptr;
  const AnimSelection s = Current();
  if (GetCurrentModel() == nullptr || s.object == nullptr) return 0;
  if (s.item == nullptr) return 4;
  const TypeTag tag = s.item->GetTag();
  auto answer = [node](CObject* n, int32_t code) {
    if (node != nullptr) *node = n;
    return code;
  };
  // These are exact tag matches and must come before the test for animated nodes, which accepts
  // kTagCGObj too and would answer 1.
  for (const TypeTag group : {kTagMaterialGroup, kTagViewGroup, kTagLightGroup, kTagCGObj})
    if (tag == group) return answer(s.item, 5);
  if (dynamic_cast<OpObject*>(s.item) != nullptr) return answer(s.item, 2);
  if (!IsAnimatedNode(s.item)) return answer(s.item, 3);
  // For kind 1 the output is the behaviour of the selected object, not the item; it is null if the
  // object has none.
  return answer(s.behaviour, 1);
}

void SetTrackKeySelection(DDNode* node, int32_t kind, int32_t id, int32_t point, int32_t first, int32_t last) {
  auto* b = node != nullptr ? dynamic_cast<Behaviour*>(node->GetBehavior()) : nullptr;
  Track* t = b != nullptr ? b->FindTrack(kind, id, point, nullptr) : nullptr;
  if (t == nullptr) return;
  // The keys are handed on as given; a node without a behaviour or without this track is ignored.
  t->SetSelStartKey(first);
  t->SetSelEndKey(last);
}

// Call it when one track takes the place of another. The selection moves only if it was on the old
// track, which is merely compared and never read; the selected object stays the same.
void FollowCurrentItem(Track* from, Track* to) {
  CGModel* model = GetCurrentModel();
  if (model == nullptr || from == nullptr) return;
  CObject* object = nullptr;
  CObject* item = nullptr;
  model->GetSelectedTrack(&object, &item);
  if (item == from) model->SetSelectedTrack(object, to);
}

bool IsAnimatedNode(const CObject* node) {
  if (node == nullptr) return false;
  const TypeTag tag = node->GetTag();
  // Types derived from the listed ones count as well.
  for (const TypeTag kind : {kTagCGObj, kTagRenderEntry, kTagMaterial, kTagLight, kTagView})
    if (tag == kind || TagDerivesFrom(tag, kind)) return true;
  return false;
}

// Both nodes must have their behaviours in place when this is called: the old one to recognize the
// selected track, the new one to find its counterpart.
void RetargetCurrentTrack(DDNode* oldNode, DDNode* newNode) {
  CGModel* model = GetCurrentModel();
  if (model == nullptr || oldNode == nullptr) return;
  CObject* object = nullptr;
  CObject* item = nullptr;
  model->GetSelectedTrack(&object, &item);
  if (object != oldNode) return;
  model->SetSelectedTrack(newNode, item);
  auto* old = dynamic_cast<Behaviour*>(oldNode->GetBehavior());
  if (old == nullptr) return;
  for (Track* t : old->tracks) {
    if (t != item) continue;
    auto* b = newNode != nullptr ? dynamic_cast<Behaviour*>(newNode->GetBehavior()) : nullptr;
    // The counterpart is the track with the same attribute and point index. If the new node has
    // none, the object stays selected without an item.
    model->SetSelectedTrack(newNode, b != nullptr ? b->FindTrack(t->attrKind, t->attrId, t->pointIndex, nullptr)
                                                  : nullptr);
    return;
  }
}


// ---- Transforming tracks in bulk ----

namespace {

// Settings the scripts store and read back through the auto words; InstallTrackTransformWords
// resets them. AutoSpin takes its axis and degrees as arguments and does not read these.
int32_t gAutoAxis = 1;
double gAutoDegree = 0.0;

// What the track tools act on: the selected track, else the target object (a scene
// object) and the operation whose tracks are meant.
struct AnimTarget {
  CGObj* object = nullptr;
  Track* track = nullptr;
  OpObject* operation = nullptr;
};

AnimTarget GetAnimTarget() {
  const AnimSelection s = Current();
  AnimTarget t;
  if (auto* track = dynamic_cast<Track*>(s.item)) {
    t.track = track;
    // For a track whose owner is not a scene object the object stays null, and RepeatTrack then
    // has no children to go through.
    if (Behaviour* b = track->GetBehaviour()) t.object = dynamic_cast<CGObj*>(b->GetOwner());
  } else if (auto* op = dynamic_cast<OpObject*>(s.item)) {
    t.operation = op;
    // An operation is represented by its first track; tracks count from 1.
    if (auto* b = dynamic_cast<Behaviour*>(op->GetBehavior())) t.track = b->GetTrack(1);
    t.object = dynamic_cast<CGObj*>(op->GetOwner());
  } else {
    t.object = dynamic_cast<CGObj*>(s.object);
  }
  return t;
}

// Repeats the track's keys with a track undo step.
void RepeatWithUndo(Track* t, int32_t count, DDNode* owner) {
  // Null is accepted so that a FindTrack result can be passed straight in.
  if (t == nullptr) return;
  auto* before = static_cast<Track*>(t->Clone());
  t->RepeatKeys(count);
  RecordTrackUndo(owner, before, t->attrKind, t->attrId, t->pointIndex);
}

// Every track of the behaviour and of its operations' behaviours.
template <class F>
void ForEachTrackOf(Behaviour* b, F f) {
  // The callback gets each track with the node that owns it, which is the operation itself for an
  // operation's track. The undo records are filed under that owner.
  if (b == nullptr) return;
  for (int32_t i = 1; i <= b->GetTrackCount(); ++i) f(b->GetTrack(i), b->GetOwner());
  for (OpObject* op = b->GetFirstOperation(); op != nullptr; op = op->GetNextOperation())
    if (auto* ob = dynamic_cast<Behaviour*>(op->GetBehavior()))
      for (int32_t i = 1; i <= ob->GetTrackCount(); ++i) f(ob->GetTrack(i), static_cast<DDNode*>(op));
}

Behaviour* BehaviourOf(CObject* node) {
  auto* n = dynamic_cast<DDNode*>(node);
  return n != nullptr ? dynamic_cast<Behaviour*>(n->GetBehavior()) : nullptr;
}

ScriptResult EnableRepeatTrack(ScriptCall&) {
  const AnimTarget t = GetAnimTarget();
  return ScriptLong(t.track != nullptr || t.object != nullptr || t.operation != nullptr ? 1 : 0);
}

// Descendants depth first, children before the node itself.
template <class F>
void ForEachDescendant(TNode* node, F f) {
  for (TNode* c = node->firstChild; c != nullptr; c = c->next) {
    ForEachDescendant(c, f);
    f(c);
  }
}

ScriptResult RepeatTrack(ScriptCall& call) {
  // The repetitions the key limit allows at most (a two-key track).
  int32_t count = 0;
  if (!call.LongIn(0, 1, kMaxTrackKeys, &count)) return ScriptLong(0);
  // The second argument extends the repeat to the nodes below the target object.
  const bool children = call.Long(1) != 0;
  const AnimTarget t = GetAnimTarget();
  // One block around the whole job, so that the repeats on the object and on its children are
  // undone together.
  BeginBlockUndo(630);
  if (t.track != nullptr) {
    Behaviour* b = t.track->GetBehaviour();
    RepeatWithUndo(t.track, count, b != nullptr ? b->GetOwner() : nullptr);
  } else if (t.object != nullptr) {
    ForEachTrackOf(BehaviourOf(t.object), [count](Track* tr, DDNode* owner) { RepeatWithUndo(tr, count, owner); });
  }
  if (children && t.object != nullptr) {
    ForEachDescendant(t.object, [&](TNode* node) {
      Behaviour* b = BehaviourOf(node);
      if (b == nullptr) return;
      // With no particular track chosen, the whole animation of each child is repeated, as was
      // done for the object.
      if (t.track == nullptr) {
        ForEachTrackOf(b, [count](Track* tr, DDNode* owner) { RepeatWithUndo(tr, count, owner); });
        return;
      }
      // With a track chosen, a child takes part only through the track with the same attribute and
      // point index.
      if (Track* same = b->FindTrack(t.track->attrKind, t.track->attrId, t.track->pointIndex, nullptr)) {
        RepeatWithUndo(same, count, b->GetOwner());
        return;
      }
      // A track that belongs to an operation is then sought in the child's operation with the same
      // dictionary key and number. A child without one is skipped.
      if (t.operation != nullptr) {
        int32_t position = 0;
        int32_t key[2] = {};
        t.operation->GetDictKey(key);
        OpObject* op = b->FindOperation(key[0], key[1], t.operation->GetOperationNumber(), &position);
        Behaviour* ob = op != nullptr ? dynamic_cast<Behaviour*>(op->GetBehavior()) : nullptr;
        if (ob != nullptr)
          RepeatWithUndo(ob->FindTrack(t.track->attrKind, t.track->attrId, t.track->pointIndex, nullptr), count, op);
      }
    });
  }
  EndBlockUndo();
  return ScriptLong(0);
}

// Maps the keys first..last of the track from [c, d] by the factor and offset;
// later keys follow the last mapped one.
void ScaleKeys(Track* t, int32_t first, int32_t last, double c, double d, double factor, double offset) {
  if (t == nullptr || t->GetKeyCount() == 0) return;
  // A range reaching past either end is cut to the keys that exist; if none are left, the track is
  // not touched.
  first = std::max(first, 0);
  last = std::min(last, t->GetKeyCount() - 1);
  if (last < first) return;
  // The shift of the last mapped key has to be computed before the loop overwrites its time. Keys
  // at 0, 10, 20 and 30 with keys 1 to 2 scaled by 2 about c = 10 become 0, 10, 30 and 40: key 2
  // moves by 10, and so does the key after it.
  const double moved = c + (t->keyTimes[static_cast<size_t>(last)] - c) * factor + offset -
                       t->keyTimes[static_cast<size_t>(last)];
  for (int32_t k = 0; k < t->GetKeyCount(); ++k) {
    double& time = t->keyTimes[static_cast<size_t>(k)];
    time = k < first ? time : k <= last ? c + (time - c) * factor + offset : time + moved;
  }
  (void)d;
  if (t->GetSelStartTime() >= 0) t->SetSelStartTime(t->GetSelStartTime() + moved);
  if (t->GetSelEndTime() >= 0) t->SetSelEndTime(t->GetSelEndTime() + moved);
  // The cached first and last times must follow the changed key list before the timing curve is
  // built from it.
  t->firstKeyTime = t->keyTimes.front();
  t->lastKeyTime = t->keyTimes.back();
  t->NormalizeKeyTimes();
  t->BuildTimingCurve();
  if (Behaviour* b = t->GetBehaviour()) b->MarkForUpdate();
}

// Whether the mapped key times stay in order and within the time range.
bool ScaleKeepsOrder(const Track* t, int32_t first, int32_t last, double c, double factor, double offset) {
  if (t == nullptr || t->GetKeyCount() == 0) return true;
  // Tries the mapping on a copy of the times. The formula must stay the same as in ScaleKeys, or
  // this check would approve a different result from the one applied.
  std::vector<double> times = t->keyTimes;
  first = std::max(first, 0);
  last = std::min(last, t->GetKeyCount() - 1);
  if (last < first) return true;
  const double moved = c + (times[static_cast<size_t>(last)] - c) * factor + offset - times[static_cast<size_t>(last)];
  for (int32_t k = 0; k < t->GetKeyCount(); ++k) {
    double& time = times[static_cast<size_t>(k)];
    time = k < first ? time : k <= last ? c + (time - c) * factor + offset : time + moved;
    // Written as a negated test so that a time that is not a number is refused too.
    if (!(time >= 0.0 && time <= kTimeLimit)) return false;
    // The key before has already been mapped, so both times are new ones. With keys at 0 and 10,
    // shifting key 1 by -10 puts both on 0 and is refused.
    if (k > 0 && FpRCmp(time, times[static_cast<size_t>(k - 1)]) <= 0) return false;
  }
  return true;
}

void ScaleTrackWithUndo(Track* t, int32_t first, int32_t last, double c, double d, double factor, double offset,
                        DDNode* owner) {
  auto* before = static_cast<Track*>(t->Clone());
  ScaleKeys(t, first, last, c, d, factor, offset);
  RecordTrackUndo(owner, before, t->attrKind, t->attrId, t->pointIndex);
}

// Every track of the behaviour (and its operations) mapped over [c, d].
bool ScaleBehaviour(Behaviour* b, double c, double d, double factor, double offset, bool apply) {
  // Runs in two modes: without apply it only checks whether all tracks could take the mapping;
  // with apply it changes them and returns true. Callers check first and apply afterwards.
  bool fits = true;
  ForEachTrackOf(b, [&](Track* t, DDNode* owner) {
    if (!apply) {
      fits = fits && ScaleKeepsOrder(t, 0, t->GetKeyCount() - 1, c, factor, offset);
    } else {
      ScaleTrackWithUndo(t, 0, t->GetKeyCount() - 1, c, d, factor, offset, owner);
    }
  });
  return fits;
}

ScriptResult ApplyTimeScale(ScriptCall& call) {
  double factor = 0.0, offset = 0.0;
  // A factor of zero or below would put keys on one time or reverse them.
  if (!call.RealIn(1, 1e-6, 1e6, &factor) || !call.RealIn(2, -kTimeLimit, kTimeLimit, &offset))
    return ScriptLong(0);
  const int32_t kind = call.Long(0);
  const AnimSelection s = Current();
  if (kind == 1) {
    Track* t = dynamic_cast<Track*>(s.item);
    // The selected item has priority; if it is not a track, the current track of the object's
    // behaviour is used.
    if (t == nullptr) t = s.track;
    if (t == nullptr || t->GetKeyCount() == 0) {
      PostAnimError(kAnimErrNoCurrent);
      return ScriptLong(0);
    }
    const double c = t->GetSelStartTime() > 0 ? t->GetSelStartTime() : t->GetFirstKeyTime();
    const double d = t->GetSelEndTime() > 0 ? t->GetSelEndTime() : t->GetLastKeyTime();
    if (FpRCmp(c, d) == 0) return ScriptLong(0);
    int32_t first = t->FirstSelectedKey(), last = t->LastSelectedKey();
    // Without a selected key at one end, the range runs to that end of the track.
    if (first < 0) first = 0;
    if (last < 0) last = t->GetKeyCount() - 1;
    if (!ScaleKeepsOrder(t, first, last, c, factor, offset)) {
      PostAnimError(kAnimErrNothingToScale);
      return ScriptLong(0);
    }
    Behaviour* b = t->GetBehaviour();
    ScaleTrackWithUndo(t, first, last, c, d, factor, offset, b != nullptr ? b->GetOwner() : nullptr);
  } else if (kind == 2) {
    if (s.object == nullptr) {
      PostAnimError(kAnimErrNoCurrentObject);
      return ScriptLong(0);
    }
    Behaviour* b = BehaviourOf(s.object);
    // A behaviour without tracks of its own still counts if it has operations, since their tracks
    // are scaled as well.
    if (b == nullptr || (b->GetTrackCount() == 0 && b->GetFirstOperation() == nullptr)) {
      PostAnimError(kAnimErrNoOwnerBehaviour);
      return ScriptLong(0);
    }
    double c = 0, d = 0;
    b->GetTimeRange(&c, &d);
    if (c > d || FpRCmp(c, d) == 0) return ScriptLong(0);
    // All tracks are checked before any is changed, so a track that does not fit leaves the whole
    // object as it was.
    if (!ScaleBehaviour(b, c, d, factor, offset, false)) {
      PostAnimError(kAnimErrNothingToScale);
      return ScriptLong(0);
    }
    BeginBlockUndo(kTrackUndoText);
    ScaleBehaviour(b, c, d, factor, offset, true);
    EndBlockUndo();
  } else if (kind == 3) {
    CGModel* model = GetCurrentModel();
    // The starting values lie the wrong way round, so any time range found inside the limits
    // replaces them; if they are still there after the walk, there is nothing to scale.
    double c = 1e8, d = -1e8;
    std::vector<Behaviour*> all;
    if (model != nullptr) {
      ForEachDescendant(model, [&](TNode* node) {
        if (Behaviour* b = BehaviourOf(node)) {
          double f = 0, l = 0;
          b->GetTimeRange(&f, &l);
          c = std::min(c, f);
          d = std::max(d, l);
          all.push_back(b);
        }
      });
    }
    if (c == 1e8 || d == -1e8) {
      PostAnimError(kAnimErrNothingToScale);
      return ScriptLong(0);
    }
    if (FpRCmp(c, d) == 0) return ScriptLong(0);
    // The whole model shares one pivot, its earliest time, so objects keep their relative timing.
    // With ranges 0 to 10 and 20 to 40 and a factor of 0.5, the second becomes 10 to 20. As
    // before, everything is checked before anything is applied.
    for (Behaviour* b : all)
      if (!ScaleBehaviour(b, c, d, factor, offset, false)) {
        PostAnimError(kAnimErrNothingToScale);
        return ScriptLong(0);
      }
    BeginBlockUndo(kTrackUndoText);
    for (Behaviour* b : all) ScaleBehaviour(b, c, d, factor, offset, true);
    EndBlockUndo();
  } else {
    PostAnimError(kAnimErrScaleKind);
    return ScriptLong(0);
  }
  // Reached only after a scale was applied; refusals and empty spans return earlier.
  ExtendLatestTime(0.0, 1);
  return ScriptLong(0);
}

ScriptResult GetAutoAxis(ScriptCall&) { return ScriptLong(gAutoAxis); }
ScriptResult SetAutoAxis(ScriptCall& call) {
  gAutoAxis = call.Long(0);
  return ScriptLong(0);
}
ScriptResult GetAutoDegree(ScriptCall&) { return ScriptReal(gAutoDegree); }
ScriptResult SetAutoDegree(ScriptCall& call) {
  double degrees = 0.0;
  // The same limits as the degrees of the AutoSpin word, so a value stored here can be passed on
  // to it.
  if (!call.RealIn(0, -1e6, 1e6, &degrees)) return ScriptLong(0);
  gAutoDegree = degrees;
  return ScriptLong(0);
}

const ScriptNativeBinding kTransformWords[] = {
    {"EnableRepeatTrack", EnableRepeatTrack}, {"RepeatTrack", RepeatTrack},     {"ApplyTimeScale", ApplyTimeScale},
    {"GetAutoAxis", GetAutoAxis},             {"SetAutoAxis", SetAutoAxis},     {"GetAutoDegree", GetAutoDegree},
    {"SetAutoDegree", SetAutoDegree},
};

}  // namespace

// Each installation starts again from axis 1 and 0 degrees, whatever scripts had set before.
void InstallTrackTransformWords() {
  gAutoAxis = 1;
  gAutoDegree = 0.0;
  BindScriptNatives(kTransformWords, static_cast<int32_t>(std::size(kTransformWords)));
}
void RemoveTrackTransformWords() {
  UnbindScriptNatives(kTransformWords, static_cast<int32_t>(std::size(kTransformWords)));
}

void InstallTrackWords() {
  BindScriptNatives(kWords, static_cast<int32_t>(std::size(kWords)));
  InstallTrackTransformWords();
  InstallClipboardWords();
  InstallTrackToolWords();
}
// Has to cover the same four sets of words as InstallTrackWords; a set added to one must be added
// to the other.
void RemoveTrackWords() {
  UnbindScriptNatives(kWords, static_cast<int32_t>(std::size(kWords)));
  RemoveTrackTransformWords();
  RemoveClipboardWords();
  RemoveTrackToolWords();
}
