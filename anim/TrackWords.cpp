#include "anim/TrackWords.h"

#include <iterator>

#include "anim/AnimErrors.h"
#include "anim/AutoKey.h"
#include "anim/Behaviour.h"
#include "anim/CGTimeBase.h"
#include "anim/OpObject.h"
#include "anim/Playback.h"
#include "anim/Track.h"
#include "core/ClassTable.h"
#include "core/DDNode.h"
#include "core/GlobVars.h"
#include "model/CGModel.h"
#include "model/CGObj.h"
#include "model/CGSelect.h"
#include "model/ModelMembers.h"
#include "model/ShaderEntry.h"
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

AnimSelection Current() {
  AnimSelection s;
  CGModel* model = GetCurrentModel();
  if (model == nullptr) return s;
  model->GetSelectedTrack(&s.object, &s.item);
  if (auto* node = dynamic_cast<DDNode*>(s.object)) s.behaviour = dynamic_cast<Behaviour*>(node->GetBehavior());
  if (s.behaviour != nullptr) s.track = s.behaviour->GetCurrentTrack();
  return s;
}

// Scene objects, render entries, materials, lights and views carry whole behaviours.
bool IsAnimatedNode(const CObject* node) {
  if (node == nullptr) return false;
  const TypeTag tag = node->GetTag();
  for (const TypeTag kind : {kTagCGObj, kTagRenderEntry, kTagMaterial, kTagLight, kTagView})
    if (tag == kind || TagDerivesFrom(tag, kind)) return true;
  return false;
}

bool IsStepKind(const Track* t) { return t->GetTag() == kTagStepTrack || t->GetTag() == kTagBoolTrack; }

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
  const bool selected = s.behaviour != nullptr && s.behaviour->GetTrackCount() > 0 && s.track != nullptr &&
                        !IsStepKind(s.track);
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
  if (!call.LongIn(0, -1, s.behaviour != nullptr ? s.behaviour->GetTrackCount() : -1, &index)) return ScriptLong(0);
  if (index == 0) index = -1;
  if (s.behaviour != nullptr) s.behaviour->SetCurrentIndex(index);
  return ScriptLong(0);
}

ScriptResult GetSelectedKeys(ScriptCall& call) {
  const Track* t = Current().track;
  const int32_t keys[2] = {t != nullptr ? t->FirstSelectedKey() : -1, t != nullptr ? t->LastSelectedKey() : -1};
  if (call.SetLongs(0, &keys[0], 1)) call.SetLongs(1, &keys[1], 1);
  return ScriptLong(0);
}

ScriptResult CheckOverlap(ScriptCall&) {
  const AnimSelection s = Current();
  if (s.object == nullptr || s.behaviour == nullptr) return ScriptLong(1);
  if (s.track == nullptr) {
    PostAnimError(kAnimErrNoCurrent);
    return ScriptLong(1);
  }
  const int32_t first = s.track->FirstSelectedKey(), last = s.track->LastSelectedKey();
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
  return ScriptReal(t != nullptr ? (t->*get)() : -1.0);
}

template <void (Track::*set)(double)>
ScriptResult SetSelTime(ScriptCall& call) {
  double time = 0.0;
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
    out = t->GetEaseOut(first) / 100.0;
    in = t->GetEaseIn(last) / 100.0;
    flag = t->GetKeyEaseFlag(first);
  }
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
  RecordTrackUndo(b != nullptr ? b->GetOwner() : nullptr, static_cast<Track*>(t->Clone()), t->attrKind, t->attrId,
                  t->pointIndex);
  if (out == 0.0 && in == 0.0) flag = 0;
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
  return ScriptLong((t->trackFlags & kTrackArcLengthTiming) != 0 ? 2 : 1);
}

ScriptResult GetTimeScaleTarget(ScriptCall&) {
  const AnimSelection s = Current();
  if (s.item == nullptr) return ScriptLong(3);
  if (IsAnimatedNode(s.item)) return ScriptLong(2);
  if (dynamic_cast<Track*>(s.item) != nullptr || dynamic_cast<OpObject*>(s.item) != nullptr) return ScriptLong(1);
  return ScriptLong(3);
}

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
};

}  // namespace

Track* GetCurrentAnimTrack() { return Current().track; }

void InstallTrackWords() { BindScriptNatives(kWords, static_cast<int32_t>(std::size(kWords))); }
void RemoveTrackWords() { UnbindScriptNatives(kWords, static_cast<int32_t>(std::size(kWords))); }
