#include "anim/Playback.h"

#include <vector>

#include "anim/AutoKey.h"
#include "anim/Behaviour.h"
#include "anim/CGTimeBase.h"
#include "core/GlobVars.h"
#include "model/CGModel.h"
#include "model/CGObj.h"
#include "model/ModelMembers.h"
#include "platform/korvath/Numbers.h"
#include "platform/win/Win.h"
#include "platform/win/WinHooks.h"

namespace {

struct PlaybackState {
  int32_t fullUpdate = 0;
  int32_t redrawAll = 0;
  std::vector<KeptObject<CGObj>> animated;
  int32_t count = -1;
  int32_t direction = 1;
  bool ticking = false;  // a step ran since playback (re)started
  uint32_t lastTick = 0;
};

PlaybackState gPlay;
const PlaybackClockOps* gClock = nullptr;

// Keying goes off while time is applied and comes back as it was.
class KeyingOff {
 public:
  KeyingOff() : was_(IsAutoKeying()) { AutoKeyOff(); }
  ~KeyingOff() {
    if (was_ != 0) AutoKeyOn();
  }
  KeyingOff(const KeyingOff&) = delete;
  KeyingOff& operator=(const KeyingOff&) = delete;

 private:
  int32_t was_;
};

Behaviour* BehaviourOf(TNode* node) { return node != nullptr ? dynamic_cast<Behaviour*>(node->GetBehavior()) : nullptr; }

bool Due(const Behaviour* b, double time) {
  return b != nullptr && (b->NeedsUpdateAt(time) != 0 || IsForcingTimeRefresh() != 0);
}

// Materials and lights of the model (their behaviours live on the group members).
void ApplyGroups(CGModel* model, double time) {
  for (TNode* group : {static_cast<TNode*>(model->materialGroup), static_cast<TNode*>(model->lightGroup)}) {
    if (group == nullptr) continue;
    for (TNode* member = group->firstChild; IsNodeLink(member); member = member->next) {
      Behaviour* b = BehaviourOf(member);
      if (Due(b, time)) b->ApplyAtTime(time);
    }
  }
}

void NotifyTree(CGModel* model, TNode* node) {
  for (; IsNodeLink(node); node = node->next) {
    if (auto* obj = dynamic_cast<CGObj*>(node)) model->NotifyObjChanged(obj);
    NotifyTree(model, node->firstChild);
  }
}

bool IsAnimated(TNode* node) {
  Behaviour* b = BehaviourOf(node);
  return node->IsTimeDriven() != 0 || (b != nullptr && b->GetTrackCount() > 0);
}

void AppendVisibleDescendants(TNode* node) {
  for (; IsNodeLink(node); node = node->next) {
    auto* obj = dynamic_cast<CGObj*>(node);
    if (obj != nullptr && (obj->GetVisible() != 0 || IsAnimated(node))) gPlay.animated.emplace_back(obj);
    AppendVisibleDescendants(node->firstChild);
  }
}

void GatherAnimatedObjects(TNode* node) {
  for (; IsNodeLink(node); node = node->next) {
    auto* obj = dynamic_cast<CGObj*>(node);
    if (obj != nullptr && IsAnimated(node)) {
      gPlay.animated.emplace_back(obj);
      AppendVisibleDescendants(node->firstChild);
    } else {
      GatherAnimatedObjects(node->firstChild);
    }
  }
}

uint32_t StepMillis(const CGTimeBase* base) {
  // A preview rate of 0 would make every step endless: such a base plays at 30.
  const int32_t rate = base->GetPreviewFPS() > 0 ? base->GetPreviewFPS() : 30;
  return static_cast<uint32_t>(static_cast<int32_t>(1000.0 / rate));
}

bool StepDue(const CGTimeBase* base) {
  return !gPlay.ticking || GetTickCount() - gPlay.lastTick >= StepMillis(base);
}

}  // namespace

double GetGlobalTime() {
  if (GetCurrentModel() == nullptr) return 0.0;
  const CGTimeBase* base = CurrentTimeBase();
  return base != nullptr ? base->GetCurrent() : 0.0;
}

void SetGlobalTime(double time, int32_t fullRedraw) {
  CGModel* model = GetCurrentModel();
  CGTimeBase* base = CurrentTimeBase();
  if (model == nullptr || base == nullptr) return;
  base->SetCurrent(time);
  {
    KeyingOff off;
    ApplyGroups(model, time);
    if (model->objectRoot != nullptr) ApplyBehavioursInTree(model->objectRoot->firstChild, time, 1, 0);
  }
  if (fullRedraw != 0) {
    model->NotifyObjChanged(nullptr);
    model->RedrawModel();
  } else {
    model->Refresh();
  }
}

void ApplyBehavioursInTree(TNode* node, double time, int32_t applyStatic, int32_t notified) {
  CGModel* model = GetCurrentModel();
  for (; IsNodeLink(node); node = node->next) {
    Behaviour* b = BehaviourOf(node);
    int32_t childNotified = notified;
    if (b == nullptr) {
      ApplyBehavioursInTree(node->firstChild, time, applyStatic, notified);
      continue;
    }
    if (Due(b, time)) {
      auto* obj = dynamic_cast<CGObj*>(node);
      if (obj != nullptr && notified == 0 && model != nullptr) {
        // The old places of the object and everything under it are redrawn.
        model->NotifyObjChanged(obj);
        NotifyTree(model, node->firstChild);
        obj->SetObjFlagsTree(kObjChangedAndDirty, 1);
        childNotified = 1;
      }
      b->ApplyAtTime(time);
      if (obj != nullptr && model != nullptr) model->NotifyObjChanged(obj);
    }
    ApplyBehavioursInTree(node->firstChild, time, 1, childNotified);
  }
}

void BeginAnimPlayback() {
  CGModel* model = GetCurrentModel();
  gPlay.fullUpdate = 1;
  gPlay.redrawAll = 0;
  gPlay.animated.clear();
  gPlay.direction = 1;
  gPlay.ticking = false;
  if (model != nullptr && model->objectRoot != nullptr) GatherAnimatedObjects(model->objectRoot->firstChild);
  if (model != nullptr && model->lightGroup != nullptr) {
    for (TNode* light = model->lightGroup->firstChild; IsNodeLink(light); light = light->next)
      if (BehaviourOf(light) != nullptr) gPlay.redrawAll = 1;
  }
  gPlay.count = static_cast<int32_t>(gPlay.animated.size());
}

int32_t AnimatedObjectCount() { return gPlay.count; }

void DisplayAnimation() {
  CGModel* model = GetCurrentModel();
  CGTimeBase* base = CurrentTimeBase();
  if (GetAnimPlaying() == 0 || model == nullptr || base == nullptr) {
    gPlay.ticking = false;
    return;
  }
  KeyingOff off;
  double t = base->GetCurrent();
  const double end = base->GetEnd() > 0 ? base->GetEnd() : base->GetLatest();
  const double start = base->GetStart();
  const uint32_t wait = StepMillis(base);
  const double step = 1.0 / (base->GetPreviewFPS() > 0 ? base->GetPreviewFPS() : 30);
  const int16_t mode = base->GetPlaybackMode();
  if (mode != kPlayPingPong) {
    gPlay.direction = 1;
  } else if (!(t > start)) {
    gPlay.direction = 1;
    t = start;
  } else if (t > end) {
    t = end;
    gPlay.direction = -gPlay.direction;
  }
  // The headless clock moves only when told: waiting on it would never end.
  if (gPlay.ticking && WinDisplayActive())
    while (GetTickCount() - gPlay.lastTick < wait) {
    }
  gPlay.lastTick = GetTickCount();
  gPlay.ticking = true;
  if (t != base->GetCurrent()) base->SetCurrent(t);
  if (gPlay.fullUpdate != 0) ApplyGroups(model, t);
  for (const KeptObject<CGObj>& kept : gPlay.animated) {
    CGObj* obj = kept;
    if (obj == nullptr) continue;
    model->NotifyObjChanged(obj);
    obj->SetObjFlagsTree(kObjChangedAndDirty, 1);
    if (Behaviour* b = BehaviourOf(obj)) b->ApplyAtTime(t);
    model->NotifyObjChanged(obj);
  }
  model->Refresh();

  const double next = t + gPlay.direction * step;
  switch (mode) {
    case kPlayLoop:
      base->SetCurrent(FpRCmp(next, end) > 0 ? start : next);
      break;
    case kPlayPingPong:
      if (FpRCmp(next, start) < 0 || FpRCmp(next, end) > 0) {
        gPlay.direction = -gPlay.direction;
        base->SetCurrent(next + gPlay.direction * step);
      } else {
        base->SetCurrent(next);
      }
      break;
    case kPlayOnce:
      if (FpRCmp(next, end) > 0) {
        SetAnimPlaying(0);
        base->SetCurrent(end);
      } else if (FpRCmp(next, end) == 0) {
        // Listeners take the last frame as an ordinary time change.
        SetAnimPlaying(0);
        base->SetCurrent(next);
        SetAnimPlaying(1);
      } else {
        base->SetCurrent(next);
      }
      break;
    default: break;
  }
}

void EndAnimPlayback() {
  CGModel* model = GetCurrentModel();
  if (model != nullptr) {
    for (const KeptObject<CGObj>& kept : gPlay.animated) {
      CGObj* obj = kept;
      if (obj == nullptr) continue;
      obj->InvalidateObj();
      obj->SetObjFlagsTree(kObjChangedAndDirty, 1);
    }
    if (gPlay.count > 0) model->NotifyObjChanged(nullptr);
  }
  gPlay.redrawAll = gPlay.fullUpdate = 0;
  gPlay.count = -1;
  gPlay.animated.clear();
  gPlay.ticking = false;
}

void StartPlayback() {
  SetAnimPlaying(1);
  BeginAnimPlayback();
  if (gClock != nullptr && gClock->start != nullptr) gClock->start();
}

void StopPlayback() { SetAnimPlaying(0); }

int32_t PlaybackIdleStep() {
  if (gPlay.count < 0) return 0;
  CGTimeBase* base = CurrentTimeBase();
  if (GetAnimPlaying() == 0 || base == nullptr) {
    EndAnimPlayback();
    return 0;
  }
  if (!StepDue(base)) return 0;
  DisplayAnimation();
  if (GetAnimPlaying() == 0) EndAnimPlayback();
  return 1;
}

const PlaybackClockOps* SetPlaybackClockOps(const PlaybackClockOps* ops) {
  const PlaybackClockOps* previous = gClock;
  gClock = ops;
  return previous;
}

void ResetPlayback() {
  gPlay = PlaybackState{};
  SetAnimPlaying(0);
}
