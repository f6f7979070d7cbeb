/*
 * Connects camera, light and axis objects to the rest of the program. StartSceneObjects installs
 * constructors, camera view entries and script words and keeps the constructors and entries it
 * replaces; QuitSceneObjects puts them back in reverse order. The words are thin natives that read
 * their arguments and pass them on to the camera, layer and watch link functions, adding undo and
 * a refresh where those are needed here. FillSceneObjectPeers is separate from this pair and only
 * fills a table of callbacks for the model.
 */
#include "curves/SceneObjects.h"

#include <iterator>

#include "core/BlockUndo.h"
#include "core/ObjectFactory.h"
#include "curves/CAxis.h"
#include "curves/CCurve.h"
#include "curves/GGeoLite.h"
#include "curves/GGeoView.h"
#include "model/document/CGModel.h"
#include "model/editing/CGSelect.h"
#include "model/views/CGView.h"
#include "model/services/CameraViewHooks.h"
#include "model/objects/Layers.h"
#include "model/services/ModelHost.h"
#include "model/views/WatchLinks.h"
#include "platform/korvath/Beeper.h"
#include "script/Registration.h"

namespace {

// The constructors that were registered before the start: the camera object's at 0, the axis's at
// 1.
ObjectConstructor gSaved[2] = {};
bool gStarted = false;
const CameraViewOps* gSavedCameraOps = nullptr;
// Filled once, from a zeroed table, so an entry FillCameraViewOps leaves alone is null. It has
// static storage because its address is handed out at the start.
const CameraViewOps kCameraOps = [] {
  CameraViewOps ops{};
  FillCameraViewOps(&ops);
  return ops;
}();

// Gives each class a plain function answering CObject*, the form the constructor registration
// takes.
template <class T>
CObject* Make() {
  return CObject::New<T>();
}

// ---- Cameras ----

ScriptResult MakeCameraWord(ScriptCall& call) {
  double eye[3], target[3], up[3];
  // All three points are read before the error check. One that is absent without an error is
  // passed on as null.
  const bool hasEye = call.GetCoordinates(0, eye, 3), hasTarget = call.GetCoordinates(1, target, 3),
             hasUp = call.GetCoordinates(2, up, 3);
  if (IntrprtErrorPending()) return ScriptLong(0);  // a point that is no coordinate
  return ScriptLong(MakeCamera(hasEye ? eye : nullptr, hasTarget ? target : nullptr, hasUp ? up : nullptr,
                               call.Long(3)));
}
ScriptResult AttachCameraWord(ScriptCall& call) {
  double distance = 0.0;
  // A distance outside the script coordinate range, or one that cannot be read, leaves the camera
  // as it was.
  if (call.RealIn(1, -kScriptCoordinateLimit, kScriptCoordinateLimit, &distance)) AttachCamera(call.Long(0), distance);
  return {};
}
ScriptResult DrawCameraObjWord(ScriptCall& call) {
  DrawCameraObj(call.Long(0));
  return {};
}
ScriptResult AlignCameraToViewWord(ScriptCall&) {
  AlignCameraToView();
  return {};
}
ScriptResult AlignCameraToObjWord(ScriptCall&) {
  AlignCameraToObj();
  return {};
}

// ---- The axis ----

ScriptResult MakeAxisWord(ScriptCall& call) {
  double origin[3], x[3], y[3];
  const bool o = call.GetCoordinates(0, origin, 3), hx = call.GetCoordinates(1, x, 3), hy = call.GetCoordinates(2, y, 3);
  if (IntrprtErrorPending()) return {};  // a point that is no coordinate
  // The undo step is recorded only once the axis exists, so a failed construction leaves nothing
  // in the journal.
  if (CAxis* axis = MakeAxisObject(o ? origin : nullptr, hx ? x : nullptr, hy ? y : nullptr)) {
    RecordGraphStep(axis, ReAttachStep, DetachAgainStep, kUndoTextAdd, 0, 0);
    axis->InvalidateObj();
    if (CGModel* m = GetCurrentModel()) m->Refresh();
  }
  return {};
}

// ---- Watch links ----

ScriptResult SelectWatchedWord(ScriptCall& call) {
  CGModel* m = GetCurrentModel();
  if (m == nullptr || m->selection == nullptr) return {};
  CGObj* target = m->LookupObject(call.Long(0));
  if (target == nullptr) return {};
  // The block joins the links of all selected objects into one undo. The checks come before it, so
  // no block is opened when there is nothing to link to.
  BeginBlockUndo(kUndoTextWatchWords);
  // The callback captures nothing; the target travels as the untyped argument and is cast back
  // inside.
  m->selection->ForEachSelected([](CGObj* o, void* t) { CreateWatchLink(o, static_cast<CGObj*>(t)); }, target);
  EndBlockUndo();
  m->Refresh();
  return {};
}
ScriptResult CameraWatchObjWord(ScriptCall& call) {
  CGModel* m = GetCurrentModel();
  if (m == nullptr) {
    // Only a missing model beeps. An unknown target or a model without a camera ends the word
    // silently.
    pBeeper(kBeepRefused);
    return {};
  }
  CGObj* target = m->LookupObject(call.Long(0));
  GGeoView* camera = FirstCameraObject(m);
  if (target == nullptr || camera == nullptr) return {};
  BeginBlockUndo(kUndoTextWatchWords);
  CreateWatchLink(camera, target);
  EndBlockUndo();
  m->Refresh();
  return {};
}
ScriptResult WatchLinkCountWord(ScriptCall&) { return ScriptLong(WatchLinkCount()); }

// ---- Layers ----

ScriptResult CreateLayerWord(ScriptCall&) {
  CreateLayer();
  return {};
}

// ---- The layer and watch lists ----

template <void (*Word)()>
ScriptResult PlainWord(ScriptCall&) {
  // The function is a template argument, so each use in the table becomes a native of its own with
  // the required signature.
  Word();
  return {};
}
ScriptResult SetLayerVisWord(ScriptCall& call) {
  SetLayerVis(call.Long(0));
  return {};
}
ScriptResult SetLayerNameWord(ScriptCall& call) {
  // Without a text argument the layer keeps its name.
  if (const char* name = call.Text(0)) SetLayerName(name);
  return {};
}
ScriptResult DisposeWatchListWord(ScriptCall& call) {
  DisposeWatchList(call.Long(0));
  return {};
}

// The first camera object below the node: children in order, each before its own
// descendants.
GGeoView* FirstCameraBelow(const TNode* node) {
  // IsNodeLink ends the sibling chain here, and the other tree walk in these functions follows the
  // same rule.
  for (TNode* n = node->firstChild; IsNodeLink(n); n = n->next) {
    if (auto* camera = dynamic_cast<GGeoView*>(n)) return camera;
    if (GGeoView* below = FirstCameraBelow(n)) return below;
  }
  return nullptr;
}

// What follows a watcher's turn here: a camera's view (the watcher's own camera, or
// the first one below it), and a profile curve's owner, which must take it up.
void FollowWatchTurn(CObject* watcher) {
  auto* w = dynamic_cast<CGObj*>(watcher);
  if (w == nullptr) return;
  GGeoView* camera = dynamic_cast<GGeoView*>(w);
  if (camera == nullptr) camera = FirstCameraBelow(w);
  if (camera != nullptr) SyncViewFromCamera(camera);
  // Only a held curve with an owner is marked; a free curve has nobody who must take up its new
  // shape.
  if (auto* curve = dynamic_cast<CCurve*>(w); curve != nullptr && curve->Held() && curve->curveOwner != nullptr)
    curve->curveFlags |= kCurveShapeChanged;
}

const ScriptNativeBinding kWords[] = {
    {"MakeCamera", MakeCameraWord},
    {"AttachCamera", AttachCameraWord},
    {"DrawCameraObj", DrawCameraObjWord},
    {"AlignCameraToView", AlignCameraToViewWord},
    {"AlignCameraToObj", AlignCameraToObjWord},
    {"MakeAxis", MakeAxisWord},
    {"SelectWatched", SelectWatchedWord},
    {"CameraWatchObj", CameraWatchObjWord},
    {"WatchLinkCount", WatchLinkCountWord},
    {"CreateLayer", CreateLayerWord},
    {"BuildLayerList", PlainWord<BuildLayerList>},
    {"DisposeLayerList", PlainWord<DisposeLayerList>},
    {"DeleteLayer", PlainWord<DeleteLayer>},
    {"SetCurrentLayer", PlainWord<SetCurrentLayer>},
    {"SetLayerVis", SetLayerVisWord},
    {"SetLayerName", SetLayerNameWord},
    {"MoveLayerObjs", PlainWord<MoveLayerObjs>},
    {"SelectLayerObjs", PlainWord<SelectLayerObjs>},
    {"BuildWatchList", PlainWord<BuildWatchList>},
    {"DisposeWatchList", DisposeWatchListWord},
    {"DetachWatchLink", PlainWord<DetachWatchLink>},
};

// A tree read only in part goes whole, in any order: the links across it (a light
// object's to its light and back, a curve's to the surface that owns it) are cut
// first, so that nothing it deletes reaches a node already gone.
void CutLinksBelow(TNode* node) {
  for (TNode* c = node->firstChild; IsNodeLink(c); c = c->next) {
    if (auto* lightObject = dynamic_cast<GGeoLite*>(c)) {
      // The light is reached through its light object, so its pointer back must be cleared before
      // Pair(nullptr) drops the way to it.
      if (CGLocLit* light = lightObject->Light()) light->SetLightObject(nullptr);
      lightObject->Pair(nullptr);
    }
    if (auto* curve = dynamic_cast<CCurve*>(c)) curve->curveOwner = nullptr;
    CutLinksBelow(c);
  }
}

// Anything that is not a tree node, null included, is ignored. The links of the root itself stay;
// the walk begins with its children.
void CutHalfReadLinks(CObject* model) {
  if (auto* node = dynamic_cast<TNode*>(model)) CutLinksBelow(node);
}

}  // namespace


// Sets just these entries and leaves the rest of the table to others. The symbol kind is 0 for an
// object that is not a light object.
void FillSceneObjectPeers(ModelPeerOps* ops) {
  ops->cutHalfReadLinks = CutHalfReadLinks;
  ops->setUpCamerasAfterRead = [](CObject* model) { SetUpCamerasAfterRead(dynamic_cast<CGModel*>(model)); };
  ops->rebuildShownLayerList = RebuildShownLayerList;
  ops->lightSymbolKind = [](CObject* object) {
    const auto* lightObject = dynamic_cast<GGeoLite*>(object);
    return lightObject != nullptr ? lightObject->GetSymbolKind() : 0;
  };
  ops->followWatchTurn = FollowWatchTurn;
}

void StartSceneObjects() {
  // A second start must do nothing: it would save the constructors and entries installed here as
  // the earlier ones, and quitting would then put those back.
  if (gStarted) return;
  gStarted = true;
  gSaved[0] = RegisterObjectConstructor(kTagCameraObject, &Make<GGeoView>);
  gSaved[1] = RegisterObjectConstructor(kTagAxis, &Make<CAxis>);
  gSavedCameraOps = SetCameraViewOps(&kCameraOps);
  StartLightObjects();
  BindScriptNatives(kWords, static_cast<int32_t>(std::size(kWords)));
}

// Undoes the start step by step from its end. Without a start before it, it returns at once, so
// the empty saved pointers are never registered.
void QuitSceneObjects() {
  if (!gStarted) return;
  gStarted = false;
  UnbindScriptNatives(kWords, static_cast<int32_t>(std::size(kWords)));
  QuitLightObjects();
  SetCameraViewOps(gSavedCameraOps);
  gSavedCameraOps = nullptr;
  RegisterObjectConstructor(kTagAxis, gSaved[1]);
  RegisterObjectConstructor(kTagCameraObject, gSaved[0]);
  gSaved[0] = gSaved[1] = nullptr;
}
