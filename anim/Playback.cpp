#include "anim/Playback.h"

#include <vector>

#include "anim/AutoKey.h"
#include "anim/Behaviour.h"
#include "anim/CGTimeBase.h"
#include "anim/OpObject.h"
#include "core/GlobVars.h"
#include "curves/CArc.h"
#include "curves/GGeoView.h"
#include "model/views/CGLight.h"
#include "model/views/CGMaterial.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/editing/CGSelect.h"
#include "model/views/CGView.h"
#include "model/EscapeCheck.h"
#include "model/document/ModelMembers.h"
#include "model/objects/ObjectViewMatrices.h"
#include "model/services/RenderViewLink.h"
#include "model/views/WatchLinks.h"
#include "render/CatalogManager.h"
#include "render/RenderCatalog.h"
#include "render/RenderEntry.h"
#include "render/RendererFacade.h"
#include "platform/korvath/Numbers.h"
#include "platform/win/Win.h"
#include "platform/win/WinHooks.h"

namespace {

struct PlaybackState {
  int32_t fullUpdate = 0;
  int32_t redrawAll = 0;
  int32_t cameraFirst = 0;
  int32_t severalViews = 0;
  std::vector<KeptObject<CGObj>> animated;
  int32_t count = -1;
  int32_t direction = 1;
  bool ticking = false;  // a step ran since playback (re)started
  uint32_t lastTick = 0;
};

PlaybackState gPlay;
const PlaybackClockOps* gClock = nullptr;

// The escape budget of one playback step, so that a slow frame is not cut short.
constexpr int32_t kStepEscapeBudget = 6000;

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

Behaviour* BehaviourOf(CObject* node) {
  auto* n = dynamic_cast<DDNode*>(node);
  return n != nullptr ? dynamic_cast<Behaviour*>(n->GetBehavior()) : nullptr;
}

bool Due(const Behaviour* b, double time) {
  return b != nullptr && (b->NeedsUpdateAt(time) != 0 || IsForcingTimeRefresh() != 0);
}

// A material's or light's animation: on its shader entry, else on the member itself.
Behaviour* MemberBehaviour(TNode* member, CObject* shader) {
  if (Behaviour* b = BehaviourOf(shader)) return b;
  return BehaviourOf(member);
}

// The current view when it looks through a camera: its camera object.
GGeoView* CurrentCamera(CGModel* model) {
  auto* view = dynamic_cast<CGView*>(model->currentView);
  if (view == nullptr || view->IsCameraView() == 0) return nullptr;
  return dynamic_cast<GGeoView*>(view->cameraObject);
}

// The camera of a render view that looks through one.
GGeoView* CameraOf(RenderViewLink* rv) {
  auto* view = rv != nullptr ? dynamic_cast<CGView*>(rv->GetShownView()) : nullptr;
  if (view == nullptr || view->IsCameraView() == 0) return nullptr;
  return dynamic_cast<GGeoView*>(view->cameraObject);
}

// Materials, lights and the global render entry at the time (SetGlobalTime steps 3
// to 5, the full update of a playback step).
void ApplyGroups(CGModel* model, double time) {
  if (model->materialGroup != nullptr) {
    for (TNode* member = model->materialGroup->firstChild; IsNodeLink(member); member = member->next) {
      auto* material = dynamic_cast<CGMaterial*>(member);
      Behaviour* b = material != nullptr ? MemberBehaviour(member, material->shader) : nullptr;
      if (!Due(b, time)) continue;
      b->ApplyAtTime(time);
      if (auto* view = dynamic_cast<CGView*>(model->currentView)) view->RedrawShowingViews();
      material->Refresh();
    }
  }
  if (model->lightGroup != nullptr) {
    for (TNode* member = model->lightGroup->firstChild; IsNodeLink(member); member = member->next) {
      auto* light = dynamic_cast<CGLight*>(member);
      Behaviour* b = light != nullptr ? MemberBehaviour(member, light->shader) : nullptr;
      if (!Due(b, time)) continue;
      b->ApplyAtTime(time);
      light->Refresh();
      // A light changes the shading of the whole view.
      model->NotifyObjChanged(nullptr);
    }
  }
  const RenderCatalog* catalog = GetCurrentRenderer();
  auto* global = dynamic_cast<RenderEntry*>(model->GetGlobSettings());
  Behaviour* b = BehaviourOf(global);
  if (catalog != nullptr && catalog->globals != nullptr && Due(b, time)) {
    model->BeginModelEdit();
    b->ApplyAtTime(time);
    SetEntryChanged(global, 1);
    model->EndModelEdit();
  }
}

// A view that looks through its camera takes the camera's place (SetGlobalTime
// step 7); the objects' view matrices follow it.
void FollowCurrentCamera(CGModel* model) {
  GGeoView* camera = CurrentCamera(model);
  if (camera == nullptr) return;
  if (auto* root = dynamic_cast<CGObj*>(model->objectRoot)) UpdateObjMatrix(root);
  auto* view = dynamic_cast<CGView*>(model->currentView);
  if (BehaviourOf(view) == nullptr) {
    SyncViewFromCamera(camera);
    UpdateAllObjMatrices();
  }
}

void NotifyTree(CGModel* model, TNode* node) {
  for (; IsNodeLink(node); node = node->next) {
    if (auto* obj = dynamic_cast<CGObj*>(node)) {
      model->NotifyObjChanged(obj);
      // A camera below a moving object carries its view along.
      if (auto* camera = dynamic_cast<GGeoView*>(node); camera != nullptr && camera->View() != nullptr) {
        UpdateObjMatrix(camera);
        camera->View()->Refresh();
        SyncViewFromCamera(camera);
        UpdateAllObjMatrices();
      }
    }
    NotifyTree(model, node->firstChild);
  }
}

bool HasTracksOrOps(const Behaviour* b) {
  return b != nullptr && (b->GetTrackCount() > 0 || b->GetFirstOperation() != nullptr);
}

// A part curve of a surface that is animated or watches another object.
bool PartCurveAnimated(TNode* node, bool watchers) {
  for (TNode* part = node->firstChild; IsNodeLink(part); part = part->next) {
    auto* obj = dynamic_cast<CGObj*>(part);
    if (obj == nullptr || (obj->linkFlags & kLinkInternal) == 0) continue;
    if (HasTracksOrOps(BehaviourOf(part)) || (watchers && ObjIsWatcher(obj) != 0)) return true;
  }
  return false;
}

bool IsAnimated(TNode* node) {
  auto* obj = dynamic_cast<CGObj*>(node);
  if (obj == nullptr) return false;
  return PartCurveAnimated(node, true) || ObjIsWatcher(obj) != 0 || node->IsTimeDriven() != 0 ||
         HasTracksOrOps(BehaviourOf(node));
}

void Gather(CGModel* model, CGObj* obj) {
  gPlay.animated.emplace_back(obj);
  model->NotifyObjChanged(obj);
}

void AppendVisibleDescendants(CGModel* model, TNode* node) {
  for (; IsNodeLink(node); node = node->next) {
    auto* obj = dynamic_cast<CGObj*>(node);
    if (obj != nullptr && ((obj->GetVisible() & 1) != 0 || ((obj->linkFlags & kLinkInternal) != 0 && HasTracksOrOps(BehaviourOf(node)))))
      Gather(model, obj);
    AppendVisibleDescendants(model, node->firstChild);
  }
}

void GatherAnimatedObjects(CGModel* model, TNode* node) {
  for (; IsNodeLink(node); node = node->next) {
    auto* obj = dynamic_cast<CGObj*>(node);
    if (obj != nullptr && IsAnimated(node)) {
      Gather(model, obj);
      AppendVisibleDescendants(model, node->firstChild);
    } else {
      GatherAnimatedObjects(model, node->firstChild);
    }
  }
}

// A camera moves the view it carries when it or one of its ancestors below the
// object root is animated or watches another object.
bool CameraMoves(CGModel* model, GGeoView* camera) {
  for (TNode* n = camera; IsNodeLink(n) && n != model->objectRoot; n = n->parent) {
    auto* obj = dynamic_cast<CGObj*>(n);
    if (HasTracksOrOps(BehaviourOf(n)) || (obj != nullptr && ObjIsWatcher(obj) != 0)) return true;
    if (n == camera && BehaviourOf(n) != nullptr) return true;
  }
  return false;
}

int32_t FastUpdatePreferred() {
  return gClock != nullptr && gClock->fastUpdate != nullptr ? gClock->fastUpdate() : 0;
}

uint32_t StepMillis(const CGTimeBase* base) {
  // A preview rate of 0 would make every step endless: such a base plays at 30.
  const int32_t rate = base->GetPreviewFPS() > 0 ? base->GetPreviewFPS() : 30;
  return static_cast<uint32_t>(static_cast<int32_t>(1000.0 / rate));
}

bool StepDue(const CGTimeBase* base) {
  return !gPlay.ticking || GetTickCount() - gPlay.lastTick >= StepMillis(base);
}

// The drawing of one step in a render view: it becomes the model's drawing view
// for the pass, its dirty area (the gathered objects' old and new places, or the
// whole view when the view itself moves) is drawn, and the views before are back.
void DrawAnimationStep(CGModel* model, RenderViewLink* rv) {
  RenderViewLink* savedActive = model->activeRenderView;
  CGLink* savedView = model->currentView;
  const bool switched = rv != savedActive;
  if (switched) {
    model->activeRenderView = rv;
    if (CGLink* shown = rv->GetShownView()) model->currentView = shown;
    UpdateAllObjMatrices();
  }
  if (gPlay.redrawAll != 0) {
    rv->MarkObjChanged(nullptr);
  } else {
    for (const KeptObject<CGObj>& kept : gPlay.animated)
      if (CGObj* obj = kept; obj != nullptr) rv->MarkObjChanged(obj);
  }
  if (switched) {
    // Another view draws into its own renderer; its window shows the picture once
    // the views before are back.
    rv->Refresh();
    model->activeRenderView = savedActive;
    model->currentView = savedView;
    UpdateAllObjMatrices();
    model->PaintViewWindow(rv);
    return;
  }
  // The other views were drawn for this step already.
  const int32_t all = model->updateAllViews;
  if (gPlay.severalViews != 0) model->updateAllViews = 0;
  model->RedrawModel();
  model->updateAllViews = all;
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
    FollowCurrentCamera(model);
    // Objects that watch a moving object turn to it (and carry their cameras).
    UpdateWatchLinks();
  }
  if (fullRedraw != 0) {
    UpdateAllObjMatrices();
    model->NotifyObjChanged(nullptr);
    model->RedrawAllViews();
  } else {
    model->Refresh();
  }
  if (model->selection != nullptr) model->selection->PublishSelectionMatrix();
  if (auto* view = dynamic_cast<CGView*>(model->currentView)) view->BuildViewMatrix();
}

void ApplyBehavioursInTree(TNode* node, double time, int32_t applyStatic, int32_t notified) {
  CGModel* model = GetCurrentModel();
  for (; IsNodeLink(node); node = node->next) {
    Behaviour* b = BehaviourOf(node);
    auto* obj = dynamic_cast<CGObj*>(node);
    int32_t childNotified = notified;
    if (b == nullptr) {
      if (applyStatic != 0 && obj != nullptr) obj->TimeChanged();
      ApplyBehavioursInTree(node->firstChild, time, applyStatic, notified);
      continue;
    }
    if (Due(b, time)) {
      if (obj != nullptr && notified == 0 && model != nullptr) {
        // The old places of the object and everything under it are redrawn.
        model->NotifyObjChanged(obj);
        NotifyTree(model, node->firstChild);
        obj->SetObjFlagsTree(kObjChangedAndDirty, 1);
        childNotified = 1;
      }
      b->ApplyAtTime(time);
      if (obj != nullptr && model != nullptr) {
        if (model->selection != nullptr && model->selection->GetSelectedObj(0) == obj)
          model->selection->PublishSelectionMatrix();
        DrawObjInViews(obj);
        model->NotifyObjChanged(obj);
      }
    }
    ApplyBehavioursInTree(node->firstChild, time, 1, childNotified);
  }
}

void BeginAnimPlayback() {
  CGModel* model = GetCurrentModel();
  gPlay.fullUpdate = (FastUpdatePreferred() != 0 || RdrGetRenderStyle() == RSTYLE_FASTWIRE) ? 0 : 1;
  gPlay.redrawAll = gPlay.cameraFirst = gPlay.severalViews = 0;
  gPlay.animated.clear();
  gPlay.direction = 1;
  gPlay.ticking = false;
  GGeoView* leadCamera = nullptr;
  if (model != nullptr) {
    // The views that look through a camera: all render views when the model shows
    // several, else the current one.
    std::vector<RenderViewLink*> views;
    if (model->renderViews.size() > 1)
      views = model->renderViews;
    else if (model->activeRenderView != nullptr)
      views.push_back(model->activeRenderView);
    int32_t counted = 0;
    for (RenderViewLink* rv : views) {
      ++counted;
      GGeoView* camera = CameraOf(rv);
      if (camera == nullptr) continue;
      if (leadCamera == nullptr) leadCamera = camera;
      if (CameraMoves(model, camera)) gPlay.redrawAll = 1;
    }
    if (model->renderViews.size() > 1 && counted > 1) gPlay.severalViews = 1;
    if (gPlay.fullUpdate != 0 && gPlay.redrawAll == 0 && model->lightGroup != nullptr) {
      for (TNode* member = model->lightGroup->firstChild; IsNodeLink(member); member = member->next) {
        auto* light = dynamic_cast<CGLight*>(member);
        if (light != nullptr && MemberBehaviour(member, light->shader) != nullptr) gPlay.redrawAll = 1;
      }
    }
    if (gPlay.redrawAll != 0 && leadCamera != nullptr) {
      gPlay.animated.emplace_back(leadCamera);
      gPlay.cameraFirst = 1;
    }
    if (model->objectRoot != nullptr) GatherAnimatedObjects(model, model->objectRoot->firstChild);
    // The camera leads, once.
    if (gPlay.cameraFirst != 0) {
      for (size_t i = 1; i < gPlay.animated.size(); ++i)
        if (static_cast<CGObj*>(gPlay.animated[i]) == leadCamera) {
          gPlay.animated.erase(gPlay.animated.begin() + static_cast<std::ptrdiff_t>(i));
          break;
        }
    }
  }
  gPlay.count = static_cast<int32_t>(gPlay.animated.size());
  if (GetAnimPlaying() != 0 && gClock != nullptr && gClock->start != nullptr) gClock->start();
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
  // Object axes are not drawn while the model plays.
  const int32_t axes = GetDrawObjAxes();
  SetDrawObjAxes(0);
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

  const int32_t savedBudget = GetEscapeTimeLimit();
  SetEscapeTimeLimit(kStepEscapeBudget);
  SetEscapeStartTime(EscapeTickCount());
  SetFastArcDraw(1);
  const bool overlaySingle = RdrGetRenderStyle() == OVERLAYRENDER && model->renderViews.size() <= 1;
  for (const KeptObject<CGObj>& kept : gPlay.animated) {
    CGObj* obj = kept;
    if (obj == nullptr) continue;
    if (!overlaySingle) model->NotifyObjChanged(obj);
    obj->objFlags |= kObjChangedAndDirty;
    if (Behaviour* b = BehaviourOf(obj)) {
      b->ApplyAtTime(t);
      if (CurrentCamera(model) != nullptr)
        if (auto* root = dynamic_cast<CGObj*>(model->objectRoot)) UpdateObjMatrix(root);
    }
    UpdateObjMatrix(obj);
  }
  if (gPlay.redrawAll != 0) {
    if (gPlay.fullUpdate != 0) model->NotifyObjChanged(nullptr);
    FollowCurrentCamera(model);
  }
  UpdateWatchLinks();
  if (gPlay.cameraFirst != 0) UpdateAllObjMatrices();
  for (auto it = gPlay.animated.rbegin(); it != gPlay.animated.rend(); ++it)
    if (CGObj* obj = *it; obj != nullptr) {
      UpdateObjMatrix(obj);
      model->NotifyObjChanged(obj);
    }
  if (gPlay.severalViews != 0) {
    for (RenderViewLink* rv : std::vector<RenderViewLink*>(model->renderViews))
      if (rv != model->activeRenderView) DrawAnimationStep(model, rv);
    UpdateAllObjMatrices();
  }
  if (model->activeRenderView != nullptr) DrawAnimationStep(model, model->activeRenderView);
  SetFastArcDraw(0);
  SetEscapeTimeLimit(savedBudget);
  SetDrawObjAxes(axes);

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
    if (gPlay.count >= 0) {
      if (auto* view = dynamic_cast<CGView*>(model->currentView)) view->BuildViewMatrix();
      if (model->selection != nullptr) model->selection->PublishSelectionMatrix();
    }
  }
  gPlay.redrawAll = gPlay.fullUpdate = gPlay.cameraFirst = gPlay.severalViews = 0;
  gPlay.count = -1;
  gPlay.animated.clear();
  gPlay.ticking = false;
}

void StartPlayback() {
  SetAnimPlaying(1);
  BeginAnimPlayback();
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
