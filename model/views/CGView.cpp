/*
 * Keeps the state of a 3D view of a model (matrix, eye distance, projection, optional root object,
 * camera object) and of the group that holds the views. An edit runs from BeginViewChange, which
 * takes a snapshot, through ApplyViewChange, which folds a step into the delta and view matrices,
 * to EndViewChange, which makes an undo step of the snapshot. An active view also shares its
 * matrix and edit mode through two notes: BuildViewMatrix writes out, NoteChanged brings outside
 * changes in. The inverse matrix is derived, so UpdateInverse must follow a change to the view
 * matrix. The last functions zoom to a rectangle and hold back link notes during an import.
 */
#include "model/views/CGView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/BlockUndo.h"
#include "core/ClassTable.h"
#include "core/ContainmentTable.h"
#include "model/document/ModelSections.h"
#include "core/LinkStream.h"
#include "core/Notify.h"
#include "core/ObjectFactory.h"
#include "model/views/CGLight.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/editing/CGSelect.h"
#include "model/services/CameraViewHooks.h"
#include "model/services/EditHooks.h"
#include "model/document/LinkNote.h"
#include "model/ModelErrors.h"
#include "model/document/ModelServices.h"
#include "model/services/RenderServices.h"
#include "model/services/RenderViewLink.h"
#include "model/editing/CWorkPlane.h"
#include "model/objects/ObjectViewMatrices.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Text.h"
#include "platform/korvath/Trace.h"
#include "platform/korvath/Vect.h"

namespace {

inline constexpr TypeTag kTagMatrixNote = MakeTag("MATX");
inline constexpr TypeTag kTagLongNote = MakeTag("LONG");
// Pixels to one view unit. Eye distances are divided by it too: the starting value 1000 puts the
// eye about 13.89 units from the view plane.
inline constexpr double kInch = 72.0;

// One flag shared by all views: while it is not zero, CGView::Refresh returns at once.
int32_t gViewsFrozen = 0;

// Ties the unlock to the end of the scope, so that the early returns in Write and Read cannot
// leave the object locked.
struct ObjLockGuard {
  explicit ObjLockGuard(const void* o) : object(o) { ObjLock(object); }
  ~ObjLockGuard() { ObjUnlock(object); }
  const void* object;
};

CGModel* ModelOf(const CGView* view) { return dynamic_cast<CGModel*>(view->model); }
// A view without a model gives false even when there is no current model, so callers may use the
// view's model after a true result.
bool IsCurrentModel(const CGView* view) {
  return view->model != nullptr && static_cast<CObject*>(GetCurrentModel()) == view->model;
}
// Gives null for id 0, for an id that finds no object and for an object of another class, so
// callers test for null only.
CGObj* RootObj(ObjectId id) { return id != 0 ? dynamic_cast<CGObj*>(static_cast<CObject*>(ObjectFromId(id))) : nullptr; }

bool Locked(const CGView* view) { return (view->linkFlags & kLinkTransformLocked) != 0; }

// The active render view's centre point, pixels.
void ActiveCentre(CGModel* model, int32_t* centre) {
  // Zeroed first, so that callers get the centre 0, 0 when there is no model or no active render
  // view.
  centre[0] = centre[1] = 0;
  if (model != nullptr && model->activeRenderView != nullptr) model->activeRenderView->GetViewCentre(centre);
}

void PublishView(CGView* view, int32_t code) { PublishLinkNote(ViewLinkNote(), view, code); }

// The current light shows its matrix in the view's coordinates: it publishes again.
void PublishCurrentLight() {
  CGModel* m = GetCurrentModel();
  if (auto* light = m != nullptr ? dynamic_cast<CGLight*>(m->currentLight) : nullptr) light->PublishLightMatrix();
}

}  // namespace

void SetViewsFrozen(int32_t flag) { gViewsFrozen = flag; }
int32_t GetViewsFrozen() { return gViewsFrozen; }

// ---- Life ----------------------------------------------------------------------------------------

void CGView::Init() {
  // A cameraFlag raised before Init asks for the camera form. It is taken down here, and
  // InitCameraView raises it again as its last step.
  if (cameraFlag != 0) {
    cameraFlag = 0;
    InitCameraView(nullptr);
  } else {
    InitView(nullptr);
  }
}

void CGView::InitView(TNode* parent) {
  TraceString("IGView");
  TraceEndMarker();
  CGModel* m = GetCurrentModel();
  model = m;
  rootObject = 0;
  char name[kLinkNameSize] = {};
  UtlLoadString(kViewNameString, name, sizeof name);
  if (m != nullptr && m->viewGroup != nullptr) {
    char number[16];
    std::snprintf(number, sizeof number, "%ld", static_cast<long>(m->viewGroup->NextViewNumber()));
    // The bound counts what is already in name and the closing zero, so a long loaded name cuts
    // the number short instead of running past the array.
    std::strncat(name, number, sizeof name - std::strlen(name) - 1);
  }
  SetName(name);
  InitLink(this, parent);
  {
    ObjLockGuard lock(this);
    MatIdent(4, deltaMatrix);
    MatIdent(4, viewMatrix);
    MatIdent(4, savedMatrix);
    RenderGetViewRect(viewRect);
  }
  UpdateInverse();
  // -1 marks a note as not hooked; HookUpViewNotes subscribes only where it finds this value.
  viewmatHook = editModeHook = -1;
  // ZoomToRect takes projection 1 as parallel, so a new view starts with perspective. The saved
  // values are the ones SetRootObject brings back when the root object is taken away.
  projection = savedProjection = 2;
  eyeDistance = savedEyeDistance = 1000.0;
  editMode = 1;
}

void CGView::InitCameraView(TNode* parent) {
  TraceString("IGView");
  TraceEndMarker();
  model = GetCurrentModel();
  rootObject = 0;
  char name[kLinkNameSize] = {};
  UtlLoadString(kCameraViewNameString, name, sizeof name);
  SetName(name);
  // Attach returns early while cameraFlag is set, so an attach made during InitLink neither
  // publishes this view nor activates the current view again.
  cameraFlag = 1;
  InitLink(this, parent);
  cameraFlag = 0;
  linkFlags |= kLinkFixed;
  {
    ObjLockGuard lock(this);
    MatIdent(4, deltaMatrix);
    MatIdent(4, viewMatrix);
    MatIdent(4, savedMatrix);
    RenderGetViewRect(viewRect);
  }
  UpdateInverse();
  viewmatHook = editModeHook = -1;
  projection = savedProjection = 2;
  eyeDistance = savedEyeDistance = 1000.0;
  editMode = 1;
  SetCameraShown(1);
}

namespace {

// Render views that showed the view show the group's current view instead, so
// that none is left with a view that is gone.
void ShowGroupViewInstead(CGModel* m, CGView* view, bool redraw) {
  if (m == nullptr) return;
  CGLink* next = m->viewGroup != nullptr ? m->viewGroup->current : nullptr;
  if (next == view) next = nullptr;
  // The loop runs over a copy of the list, so the calls inside it may change renderViews without
  // upsetting the iteration.
  for (RenderViewLink* rv : std::vector<RenderViewLink*>(m->renderViews)) {
    if (rv->GetShownView() != view) continue;
    rv->SetShownView(next);
    if (redraw) rv->MarkObjChanged(nullptr);
  }
}

}  // namespace

void CGView::Delete() {
  // A fixed view stays; CGLink's Delete takes only its behaviour.
  if ((linkFlags & kLinkFixed) != 0) {
    CGLink::Delete();
    return;
  }
  if (viewmatHook != -1 || editModeHook != -1) UnhookViewNotes();
  if (CGModel* m = ModelOf(this)) {
    if (m->currentView == this) m->currentView = nullptr;
    // Has to come before ShowGroupViewInstead, which reads the group's current view. When that was
    // this view, the render views that showed it are left showing none.
    if (m->viewGroup != nullptr && m->viewGroup->current == this) m->viewGroup->current = nullptr;
    ShowGroupViewInstead(m, this, false);
  }
  // The camera object goes with its view. The view lets go of it first, so that the
  // object's own delete and detach leave the view alone.
  if (auto* camera = dynamic_cast<CGObj*>(cameraObject)) {
    cameraObject = nullptr;
    camera->SetLinkFlags(kLinkFixed, 0);
    if (camera->parent != nullptr) camera->Detach(nullptr, nullptr);
    camera->DeleteTree();
  }
  cameraObject = nullptr;
  CGLink::Delete();
}

// Copies an ordinary view and refuses a camera view with an error. The copy gives up the root
// object, the camera and the note hooks, because these belong to the original: an object's
// viewRootId names one view, and a shared hook would be unhooked by whichever view went first.
CObject* CGView::Clone() const {
  if (cameraFlag != 0) {
    ErrQSet(kErrViews, kSevError, kViewErrCannotCopy, 0);
    return nullptr;
  }
  CGView* copy = CloneGraphAs(*this);
  if (copy == nullptr) return nullptr;
  copy->rootObject = 0;
  copy->cameraObject = nullptr;
  copy->viewmatHook = copy->editModeHook = -1;
  return copy;
}

void CGView::SetCaption(const char* text) {
  if (text == nullptr || text[0] == '\0') return;
  CGLink::SetCaption(text);
  PublishView(this, kNoteRenamed);
}

// The buffer must hold at least 256 characters, the size passed to the loader.
void CGView::GetTypeName(char* buffer) const {
  UtlLoadString(cameraFlag != 0 ? kCameraTypeNameString : kViewTypeNameString, buffer, 256);
}

// ---- The record ----------------------------------------------------------------------------------

int32_t CGView::Write(int32_t) {
  // The reference id is the tree-order number the document writer gave, so that
  // the same tree always writes the same bytes.
  ObjLockGuard lock(this);
  CGObj* root = RootObj(rootObject);
  // The order and the counts of the writes from here on are the record's layout and must stay in
  // step with Read. The root's reference is written, though Read drops it.
  const int32_t head[3] = {root != nullptr ? static_cast<int32_t>(root->refId) : 0, 0, 0};
  if (WriteLongs(head, 3) != 0 || WriteReals(&eyeDistance, 1) != 0) return 1;
  const int32_t kind[2] = {projection, 0};
  if (WriteLongs(kind, 2) != 0 || WriteReals(viewMatrix, 16) != 0) return 1;
  const int32_t ids[2] = {editMode, static_cast<int32_t>(refId)};
  if (WriteLongs(ids, 2) != 0 || WriteNames() != 0) return 1;
  if (WriteReals(savedMatrix, 16) != 0 || WriteReals(&savedEyeDistance, 1) != 0) return 1;
  // Read takes these six longs in parts, the first four together and the two flags one by one,
  // because they came in with different versions.
  const int32_t tail[6] = {reserved1[0], reserved1[1], savedProjection, reserved2, linkFlags, cameraFlag};
  return WriteLongs(tail, 6);
}

// Walks the record in Write's order, with extra steps for older versions. A field that the version
// lacks keeps the value it had before the call. A failed read returns 1 at once and leaves what
// was read so far in place.
int32_t CGView::Read(int32_t) {
  ObjLockGuard lock(this);
  const int32_t version = GetCurrentStreamVersion();
  int32_t head[3] = {};
  if (ReadLongs(head, 3) != 0 || ReadReals(&eyeDistance, 1) != 0) return 1;
  // A read view never has a root object.
  rootObject = 0;
  int32_t kind[2] = {};
  if (ReadLongs(kind, 2) != 0 || ReadReals(viewMatrix, 16) != 0) return 1;
  projection = kind[0];
  int32_t ids[2] = {};
  if (ReadLongs(ids, 2) != 0 || ReadNames() != 0) return 1;
  editMode = ids[0];
  refId = static_cast<uint32_t>(ids[1]);
  if (version < kViewOldPictureBefore) {
    // Old views held three reals and a picture; neither is kept.
    double discarded[3] = {};
    MemHandle picture = 0;
    // The old data must still be read in full, or the next field would start at the wrong place in
    // the stream.
    if (ReadReals(discarded, 3) != 0 || OldReadMPixMap(&picture) != 0) return 1;
    if (picture != 0) MemHandleRelease(picture);
  }
  if (version >= kViewSavedStateFrom) {
    if (ReadReals(savedMatrix, 16) != 0 || ReadReals(&savedEyeDistance, 1) != 0) return 1;
    int32_t saved[4] = {};
    if (ReadLongs(saved, 4) != 0) return 1;
    reserved1[0] = saved[0];
    reserved1[1] = saved[1];
    savedProjection = saved[2];
    reserved2 = saved[3];
  }
  if (version >= kViewLinkFlagsFrom && ReadLongs(&linkFlags, 1) != 0) return 1;
  // In these versions one more long lies between linkFlags and cameraFlag. Without this step
  // cameraFlag would take its value.
  if (version >= kViewObsoleteLongFrom && version < kViewObsoleteLongBefore) {
    int32_t obsolete = 0;
    if (ReadLongs(&obsolete, 1) != 0) return 1;
  }
  if (version >= kViewCameraFlagFrom && ReadLongs(&cameraFlag, 1) != 0) return 1;
  // Other non-zero values from the stream become 1, the form SetCameraShown keeps as well.
  cameraFlag = cameraFlag != 0 ? 1 : 0;
  // The inverse is not in the record, so it is worked out from the matrix just read.
  UpdateInverse();
  // Sets the note directly, without publishing. An Activate that finds the note still like this
  // skips its own publish.
  ViewLinkNote().node = this;
  ViewLinkNote().code = kNoteCurrent;
  return 0;
}

// ---- Activation and the tree ---------------------------------------------------------------------

namespace {

// The working plane faces the view when the setting says so.
void FollowViewWithWorkPlane() {
  if (GetAutoWPtoView() != 0) ViewAlignWPlane(0, 0);
}

// The working-plane grid is made again for the view's new root or projection.
void RebuildWorkPlaneGrid() {
  if (GetWPVis() == 0) return;
  ClearWPObj();
  AttachWPlaneToObj();
  FollowViewWithWorkPlane();
}

}  // namespace

// Makes this the model's current view. It takes the notes over from the previous view, publishes
// the change, brings the root object into sight and lets the light and the working plane follow.
void CGView::Activate() {
  CGModel* m = GetCurrentModel();
  if (m == nullptr) return;
  model = m;
  // Already current: the hooks and the note are brought up to date, but the selection, the root
  // object and the working plane are left alone.
  if (m->currentView == this) {
    CGLink::Activate();
    if (ViewLinkNote().node != this || ViewLinkNote().code != kNoteCurrent) PublishView(this, kNoteCurrent);
    HookUpViewNotes();
    return;
  }
  CGLink::Activate();
  // The previous view lets go of its notes before this one hooks up, so that the two do not both
  // answer to the same matrix.
  if (auto* previous = dynamic_cast<CGView*>(m->currentView)) previous->UnhookViewNotes();
  m->currentView = this;
  if (ViewLinkNote().node != this || ViewLinkNote().code != kNoteCurrent) PublishView(this, kNoteCurrent);
  if (CGObj* root = RootObj(rootObject); root != nullptr && m->objectRoot != nullptr) {
    if (m->selection != nullptr) m->selection->DeselectAll();
    // A hidden root is shown together with its direct children only; deeper levels keep their own
    // setting.
    if ((root->visible & kObjVisible) == 0) {
      root->visible |= kObjVisible;
      for (TNode* c = root->firstChild; IsNodeLink(c); c = c->next)
        if (auto* o = dynamic_cast<CGObj*>(c)) o->visible |= kObjVisible;
    }
    if (root->IsObjOpen() == 0) {
      if (auto* up = dynamic_cast<CGObj*>(root->parent)) up->SetObjOpen(1);
    }
  }
  PublishCurrentLight();
  HookUpViewNotes();
  FollowViewWithWorkPlane();
}

// Puts the view into the tree and takes up again what Detach let go: the camera object, its fixed
// flag and the root object's link to this view.
void CGView::Attach(TNode* parent, int32_t position) {
  CGLink::Attach(parent, position);
  // A camera that left the tree with its view comes back with it (a camera view
  // too: otherwise undoing its removal would leave the camera out of the tree).
  if (auto* camera = dynamic_cast<CGObj*>(cameraObject); parent != nullptr && camera != nullptr) {
    if (camera->parent == nullptr) camera->ReAttachObj();
    if (cameraWasFixed != 0 && camera->parent != nullptr) camera->SetLinkFlags(kLinkFixed, 1);
    cameraWasFixed = 0;
  }
  if (cameraFlag != 0) return;
  CGModel* m = GetCurrentModel();
  if (model == nullptr) model = m;
  if (parent != nullptr) PublishView(this, kNoteAttached);
  if (CGObj* root = RootObj(rootObject)) root->viewRootId = RegisterObject(this);
  if (m != nullptr && m->currentView != nullptr && m->currentView->parent == parent && parent != nullptr) {
    if (auto* current = dynamic_cast<CGView*>(m->currentView)) {
      // With currentView still set, Activate would take its short path for a view that is already
      // current. Clearing it first forces the full activation.
      m->currentView = nullptr;
      current->Activate();
      current->BuildViewMatrix();
    }
  }
}

// Takes the view out of the tree and hands its place as current view to the group's current view.
// A fixed view or one outside the tree is left as it is, and then oldParent and index are not
// written.
void CGView::Detach(TNode** oldParent, int32_t* index) {
  if ((linkFlags & kLinkFixed) != 0 || parent == nullptr) return;
  CGModel* m = ModelOf(this);
  const bool wasCurrent = m != nullptr && m->currentView == this;
  if (wasCurrent) UnhookViewNotes();
  if (CGObj* root = RootObj(rootObject)) root->viewRootId = 0;
  // Fetched before CGLink::Detach, since the successor is looked up in the group after the view
  // has left it.
  auto* group = dynamic_cast<CGViewGp*>(parent);
  CGLink::Detach(oldParent, index);
  if (auto* camera = dynamic_cast<CGObj*>(cameraObject); camera != nullptr && camera->parent != nullptr) {
    // Remembers the fixed flag before it is cleared, so that Attach can set it again when the
    // removal is undone.
    cameraWasFixed = (camera->linkFlags & kLinkFixed) != 0 ? 1 : 0;
    camera->SetLinkFlags(kLinkFixed, 0);
    camera->Detach(nullptr, nullptr);
  }
  if (wasCurrent) {
    auto* next = group != nullptr ? dynamic_cast<CGView*>(group->current) : nullptr;
    // The group's current view may be this one or none. Then nothing takes over, and the note says
    // that the view is gone.
    if (next != nullptr && next != this) {
      PublishView(next, kNoteAttached);
      next->Activate();
    } else {
      PublishLinkNote(ViewLinkNote(), nullptr, kNoteGone);
      m->currentView = nullptr;
    }
  } else {
    PublishView(this, kNoteGone);
  }
  UnhookViewNotes();
  ShowGroupViewInstead(m, this, true);
}

// Sends the view's state to the renderer and redraws the model. Nothing happens while views are
// frozen or when the view belongs to another model than the current one.
void CGView::Refresh() {
  if (gViewsFrozen != 0 || !IsCurrentModel(this)) return;
  CGModel* m = ModelOf(this);
  if (Rdr(&RenderServices::getRenderStyle) != OVERLAYRENDER) {
    int32_t r[4];
    RenderGetViewRect(r);
    if (r[2] != viewRect[2] || r[3] != viewRect[3]) std::memcpy(viewRect, r, sizeof r);
    Rdr(&RenderServices::setEyeDistance, eyeDistance);
    Rdr(&RenderServices::setProjection, projection);
    if (m->activeRenderView != nullptr)
      Rdr(&RenderServices::setRenderStyle, m->activeRenderView->GetViewRenderLevel());
  }
  const int32_t all = m->updateAllViews;
  // Cleared for this one model refresh only; the caller's value is put back right after it.
  m->updateAllViews = 0;
  m->Refresh();
  m->updateAllViews = all;
  FollowViewWithWorkPlane();
  if (cameraObject != nullptr) CameraFollowView(this);
}

void CGView::ResolveRefs() {
  CGLink::ResolveRefs();
  if (cameraObject == nullptr) CameraFindOrMake(this);
}

// ---- Matrices ------------------------------------------------------------------------------------

void CGView::UpdateInverse() {
  ObjLockGuard lock(this);
  // A matrix that cannot be inverted gives the identity as its inverse, so later products still
  // have defined numbers to work with.
  if (MSMatInvert(viewMatrix, inverseMatrix) != 0) MatIdent(4, inverseMatrix);
}

// Marks the render views that show this view as changed. If there is at least one, it also marks
// the tree below the view's root object, or the whole object tree when there is none.
void CGView::RedrawShowingViews() {
  if (!IsCurrentModel(this)) return;
  CGModel* m = ModelOf(this);
  bool found = false;
  for (RenderViewLink* rv : std::vector<RenderViewLink*>(m->renderViews)) {
    if (rv->GetShownView() != this) continue;
    rv->MarkObjChanged(nullptr);
    found = true;
  }
  if (!found) return;
  CGObj* root = RootObj(rootObject);
  if (root == nullptr) root = m->objectRoot;
  if (root != nullptr) root->SetObjFlagsTree(kObjChanged, 1);
}

int32_t CGView::IsFrozen() const { return gViewsFrozen; }

// Publishes the matrix that fits the edit mode: the delta of the running change in mode 0, the
// eye's placement in modes 1 to 3. Without a hooked note it changes nothing. ApplyViewNote is the
// way back and must undo the same steps.
void CGView::BuildViewMatrix() {
  ObjLockGuard lock(this);
  double m[16];
  MatIdent(4, m);
  if (editMode == 0) {
    MatCopy(4, deltaMatrix, m);
  } else if (editMode >= 1 && editMode <= 3) {
    // The inverse view matrix moved along z by the eye distance; with 1000 that is 1000 / 72,
    // about 13.89 units.
    const double eye[3] = {0.0, 0.0, eyeDistance / kInch};
    MatTranslate(4, inverseMatrix, eye, m);
  }
  Notify* notify = CurrentNotify();
  if (notify == nullptr || viewmatHook < 0) return;
  auto* data = static_cast<double*>(GetNoteData(notify, viewmatHook));
  // An unchanged matrix is not sent again, which keeps views and other subscribers from answering
  // each other without end.
  if (data == nullptr || std::memcmp(data, m, sizeof m) == 0) return;
  std::memcpy(data, m, sizeof m);
  NotifyNoteOthers(notify, viewmatHook);
}

// Modes outside 0 to 3 are ignored. The matrix is rebuilt before the mode goes out, because its
// meaning depends on the mode.
void CGView::SetViewEditMode(int32_t mode) {
  if (mode < 0 || mode > 3) return;
  editMode = mode;
  BuildViewMatrix();
  Notify* notify = CurrentNotify();
  if (notify == nullptr || editModeHook < 0) return;
  if (auto* data = static_cast<int32_t*>(GetNoteData(notify, editModeHook))) {
    *data = mode;
    NotifyNoteOthers(notify, editModeHook);
  }
}

// May be called again at will: a note that is already hooked is not hooked twice. The closing call
// sends out the mode and the matrix even when nothing new was hooked.
void CGView::HookUpViewNotes() {
  if (Notify* notify = CurrentNotify()) {
    if (viewmatHook == -1) viewmatHook = HookNote(notify, this, kTagMatrixNote, "viewmat");
    if (editModeHook == -1) editModeHook = HookNote(notify, this, kTagLongNote, "viewEditMode");
  }
  SetViewEditMode(editMode);
}

void CGView::UnhookViewNotes() {
  Notify* notify = CurrentNotify();
  // The hook goes back to -1 even without a notifier, so a second call does nothing and a later
  // activation can subscribe afresh.
  for (int16_t* hook : {&viewmatHook, &editModeHook}) {
    if (*hook != -1 && notify != nullptr) UnhookNote(notify, *hook);
    *hook = -1;
  }
}

void CGView::NoteChanged(int16_t subscription) {
  if (subscription < 0) return;
  if (subscription == viewmatHook) {
    ApplyViewNote(subscription);
  } else if (subscription == editModeHook) {
    if (const auto* mode = static_cast<const int32_t*>(GetNoteData(CurrentNotify(), subscription))) editMode = *mode;
    // The same note carries another matrix in the new mode, so it has to be written again.
    BuildViewMatrix();
  }
}

// Takes a matrix that someone else wrote into the note and makes it the view's, reversing
// BuildViewMatrix. A locked view ignores it, and a matrix that cannot be inverted leaves the view
// unchanged.
void CGView::ApplyViewNote(int16_t subscription) {
  if (Locked(this) || subscription != viewmatHook) return;
  const auto* data = static_cast<const double*>(GetNoteData(CurrentNotify(), subscription));
  if (data == nullptr) return;
  if (editMode == 0) {
    // The note holds the whole delta, while ApplyViewChange wants only the new step. Multiplying
    // by the inverse of the present delta leaves that step.
    double inv[16], d[16];
    if (MSMatInvert(deltaMatrix, inv) != 0) return;
    MatMul4(inv, data, d);
    ApplyViewChange(d);
  } else if (editMode >= 1 && editMode <= 3) {
    double n[16], v[16];
    // Takes off the eye distance that BuildViewMatrix added; the inverse of what remains is the
    // new view matrix.
    const double back[3] = {0.0, 0.0, -eyeDistance / kInch};
    MatTranslate(4, data, back, n);
    if (MSMatInvert(n, v) != 0) return;
    {
      ObjLockGuard lock(this);
      // inverseMatrix still belongs to the old view here, so the product is the change from old to
      // new. UpdateInverse must therefore come later.
      MatMul4(inverseMatrix, v, deltaMatrix);
      MatCopy(4, v, viewMatrix);
    }
    UpdateInverse();
    RedrawShowingViews();
    PublishCurrentLight();
  } else {
    return;
  }
  Refresh();
}

void CGView::TakeSnapshot(ViewChangeSnapshot* s) const {
  MatCopy(4, viewMatrix, s->viewMatrix);
  s->eyeDistance = eyeDistance;
  ActiveCentre(ModelOf(this), s->centre);
  s->projection = projection;
  s->rootObject = rootObject;
}

// Starts a change: the delta becomes the identity, and the snapshot keeps the state that
// EndViewChange compares with and stores for undo. A locked view posts an error and keeps its old
// snapshot.
void CGView::BeginViewChange() {
  if (Locked(this)) {
    PostModelError(kModelErrViewLocked);
    return;
  }
  ObjLockGuard lock(this);
  MatIdent(4, deltaMatrix);
  TakeSnapshot(&changeSnapshot);
  BuildViewMatrix();
}

// Applies one step of a change. It goes into the delta, which tells EndViewChange that something
// happened, and into the view matrix, where turning is centred on the active render view's centre
// point.
void CGView::ApplyViewChange(const double* d) {
  if (Locked(this)) return;
  {
    ObjLockGuard lock(this);
    // Worked out before the product below overwrites deltaMatrix. The delta's translation is the
    // plain sum of both translations, not the one the product gives.
    const double t[3] = {d[12] + deltaMatrix[12], d[13] + deltaMatrix[13], d[14] + deltaMatrix[14]};
    MatMul4(deltaMatrix, d, deltaMatrix);
    deltaMatrix[12] = t[0];
    deltaMatrix[13] = t[1];
    deltaMatrix[14] = t[2];
    int32_t r[4];
    RenderGetViewRect(r);
    int32_t c[2];
    ActiveCentre(ModelOf(this), c);
    const int32_t half[2] = {(r[2] - r[0]) / 2, (r[3] - r[1]) / 2};
    // The centre's distance from the middle of the rectangle, in view units with y pointing up. In
    // a rectangle 400 wide, a centre at x 236 lies 36 pixels right of the middle, so o[0] is 0.5.
    const double o[3] = {(c[0] - half[0]) / kInch, -(c[1] - half[1]) / kInch, 0.0};
    // The length of the first row is the scale in d. The shift back is multiplied by it, so a pure
    // scaling by 2 goes 0.5 out and 1.0 back and adds no drift.
    const double s = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const double back[3] = {-s * o[0], -s * o[1], -s * o[2]};
    MatTranslate(4, viewMatrix, o, viewMatrix);
    MatMul4(viewMatrix, d, viewMatrix);
    MatTranslate(4, viewMatrix, back, viewMatrix);
  }
  UpdateInverse();
  RedrawShowingViews();
  PublishCurrentLight();
}

// Swaps the view's state with the one in the handle. After an undo the handle therefore holds the
// state to redo, which is why EndViewChange can pass this one function for both directions.
void RestoreViewState(CObject* target, uint32_t* data, int32_t*) {
  auto* view = dynamic_cast<CGView*>(target);
  if (view == nullptr || data == nullptr || *data == 0) return;
  auto* stored = static_cast<ViewChangeSnapshot*>(MemHandleLock(*data));
  if (stored == nullptr) return;
  ViewChangeSnapshot now{};
  {
    ObjLockGuard lock(view);
    MatCopy(4, view->viewMatrix, now.viewMatrix);
    ActiveCentre(dynamic_cast<CGModel*>(view->model), now.centre);
    now.projection = view->projection;
    now.eyeDistance = view->eyeDistance;
    now.rootObject = view->rootObject;
    now.renderStyle = stored->renderStyle;
    // The old root object loses its link before rootObject is replaced; afterwards its id could no
    // longer be found through the view.
    if (CGObj* root = RootObj(view->rootObject)) root->viewRootId = 0;
    MatCopy(4, stored->viewMatrix, view->viewMatrix);
    view->projection = stored->projection;
    view->eyeDistance = stored->eyeDistance;
    view->rootObject = stored->rootObject;
  }
  *stored = now;
  MemHandleUnlock(*data);
  Rdr(&RenderServices::setEyeDistance, view->eyeDistance);
  Rdr(&RenderServices::setProjection, view->projection);
  if (CGObj* root = RootObj(view->rootObject)) {
    root->viewRootId = RegisterObject(view);
    if (CGModel* m = dynamic_cast<CGModel*>(view->model); m != nullptr && m->selection != nullptr)
      m->selection->DeselectAll();
  }
  view->RedrawShowingViews();
  // Comes before BuildViewMatrix, which in modes 1 to 3 starts from the inverse.
  view->UpdateInverse();
  view->BuildViewMatrix();
  if (view->cameraObject != nullptr) CameraFollowView(view);
  RebuildWorkPlaneGrid();
  RefreshCurrentModel();
}

// Closes a change. If the state differs from the snapshot it records an undo step, moves the
// camera along and clears the delta for the next change; otherwise it only has the window drawn
// again.
void CGView::EndViewChange() {
  if (Locked(this)) {
    PostModelError(kModelErrViewLocked);
    BuildViewMatrix();
    return;
  }
  double id[16];
  MatIdent(4, id);
  // The bytes are compared, not values within a tolerance, so the smallest step counts as a
  // change. The last three tests catch changes that never touch the delta.
  const bool counts = std::memcmp(deltaMatrix, id, sizeof id) != 0 || projection != changeSnapshot.projection ||
                      eyeDistance != changeSnapshot.eyeDistance || rootObject != changeSnapshot.rootObject;
  if (!counts) {
    if (CGModel* m = ModelOf(this)) m->InvalidateWindow();
  } else {
    const MemHandle h = MemNewHandle(static_cast<int32_t>(sizeof(ViewChangeSnapshot)));
    // The camera object stands where the view now looks, with or without an undo step.
    if (cameraObject != nullptr) CameraFollowView(this);
    // Without memory for the undo data the change itself stands; only the undo step is missing,
    // and the user is told so.
    if (h == 0) {
      ResetErrorHandler(kErrMemory);
      PostModelError(kModelErrNoUndoClone);
    } else {
      std::memcpy(MemHandleDref(h), &changeSnapshot, sizeof changeSnapshot);
      BeginBlockUndo(kUndoTextViewChange);
      AddBlockUndoStep(this, h, &RestoreViewState, &RestoreViewState, nullptr, kUndoTextViewChange, 3, 0);
      // The camera object keeps the change as keys while keying is on.
      auto* camera = dynamic_cast<CGObj*>(cameraObject);
      const EditHookOps* hooks = GetEditHookOps();
      // Done inside the open undo block, so that the keys belong to the same block as the view
      // change.
      if (camera != nullptr && hooks != nullptr && hooks->autoKeyTransform != nullptr && EditIsAutoKeying() != 0) {
        int32_t what[6];
        AutoKeyWhatFromChange(cameraStartMatrix, camera->localMatrix, what);
        hooks->autoKeyTransform(camera, cameraStartMatrix, what);
      }
      EndBlockUndo();
    }
    if (GetAutoWPtoView() != 0) {
      UpdateAllObjMatrices();
      ViewAlignWPlane(0, 0);
    }
    if (CGModel* m = ModelOf(this); m != nullptr && IsCurrentModel(this)) {
      for (RenderViewLink* rv : std::vector<RenderViewLink*>(m->renderViews))
        if (rv->GetShownView() == this) rv->MarkObjChanged(nullptr);
    }
    ObjLockGuard lock(this);
    MatIdent(4, deltaMatrix);
  }
  // The note is written after the delta was cleared; in mode 0 it then holds the identity, ready
  // for the next change.
  BuildViewMatrix();
  PublishCurrentLight();
}

void CGView::GetProjection(int32_t* kind, double* distance) const {
  if (kind != nullptr) *kind = projection;
  if (distance != nullptr) *distance = eyeDistance;
}

void CGView::SetProjection(int32_t kind, double distance) {
  // Setting the values that are already there stops here, without a redraw or a change to the
  // camera.
  if (Locked(this) || (kind == projection && distance == eyeDistance)) return;
  // The camera object takes the new distance (one change for undo and keys) and
  // keeps its eye where it was; the view then follows the object.
  if (cameraObject != nullptr && distance != eyeDistance) CameraSetEyeDistance(this, distance);
  eyeDistance = distance;
  projection = kind;
  Rdr(&RenderServices::setEyeDistance, eyeDistance);
  Rdr(&RenderServices::setProjection, projection);
  RedrawShowingViews();
}

// Shows one object on its own, or with null returns to the state saved when that began. The view
// and the object point at each other by id, through rootObject and viewRootId, and both ends must
// be changed together.
void CGView::SetRootObject(CGObj* object) {
  if (Locked(this)) return;
  if (object != nullptr) {
    // An object can be the root of one view at a time, so a second view is refused with a beep. An
    // id whose view no longer exists does not block it.
    if (object->viewRootId != 0 && ObjectFromId(object->viewRootId) != nullptr) {
      pBeeper(10);
      return;
    }
    {
      ObjLockGuard lock(this);
      // Saved before the resets below; these three values are what SetRootObject(nullptr) puts
      // back.
      MatCopy(4, viewMatrix, savedMatrix);
      savedProjection = projection;
      savedEyeDistance = eyeDistance;
      rootObject = RegisterObject(object);
      object->viewRootId = RegisterObject(this);
      if (CGModel* m = ModelOf(this); m != nullptr && m->selection != nullptr) m->selection->DeselectAll();
      MatIdent(4, deltaMatrix);
      MatIdent(4, viewMatrix);
      RenderGetViewRect(viewRect);
      eyeDistance = 1000.0;
      projection = 1;
    }
  } else if (CGObj* root = RootObj(rootObject)) {
    root->viewRootId = 0;
    ObjLockGuard lock(this);
    MatCopy(4, savedMatrix, viewMatrix);
    projection = savedProjection;
    eyeDistance = savedEyeDistance;
    rootObject = 0;
  } else {
    UpdateInverse();
    return;
  }
  Rdr(&RenderServices::setEyeDistance, eyeDistance);
  Rdr(&RenderServices::setProjection, projection);
  RedrawShowingViews();
  RebuildWorkPlaneGrid();
  UpdateInverse();
}

namespace {

// Falls back in steps: the view's own root object, then the root of its model, then the root of
// the current model. The result is null only when none of these exists.
CGObj* ViewRootOf(const CGView* view) {
  if (view->rootObject != 0)
    if (auto* root = dynamic_cast<CGObj*>(static_cast<CObject*>(ObjectFromId(view->rootObject)))) return root;
  CGModel* m = dynamic_cast<CGModel*>(view->model);
  if (m == nullptr) m = GetCurrentModel();
  return m != nullptr ? m->objectRoot : nullptr;
}

}  // namespace

Link* CGView::PasteToViewRoot() {
  CGObj* root = ViewRootOf(this);
  return root != nullptr ? root->Paste() : nullptr;
}

Link* CGView::NewChildInViewRoot() {
  CGObj* root = ViewRootOf(this);
  return root != nullptr ? root->NewChild(FirstAllowedChildType(root), 0) : nullptr;
}

// Stores 1 for any non-zero flag.
void CGView::SetCameraShown(int32_t flag) {
  if (flag != cameraFlag) cameraFlag = flag != 0 ? 1 : 0;
}

// ---- The view group ------------------------------------------------------------------------------

void CGViewGp::Init() { InitViewGroup(nullptr); }

void CGViewGp::InitViewGroup(TNode* parent) {
  char name[kLinkNameSize] = {};
  UtlLoadString(kViewGroupNameString, name, sizeof name);
  SetName(name);
  InitLink(this, parent);
  nextViewNumber = 1;
}

void CGViewGp::Delete() {
  if ((linkFlags & kLinkFixed) != 0) return;
  CGGroup::Delete();
}

// The members are about to go, so the pointer to one of them is dropped first.
void CGViewGp::DeleteTree() {
  current = nullptr;
  CGGroup::DeleteTree();
}

int32_t CGViewGp::Write(int32_t) {
  const int32_t ref = current != nullptr ? static_cast<int32_t>(current->refId) : 0;
  if (WriteLongs(&ref, 1) != 0) return 1;
  return WriteNames();
}

int32_t CGViewGp::Read(int32_t) {
  const int32_t version = GetCurrentStreamVersion();
  int32_t ref = 0;
  if (ReadLongs(&ref, 1) != 0 || ReadNames() != 0) return 1;
  // The reference cannot be followed yet, so the number is kept until ResolveRefs looks for it
  // among the children.
  readCurrentRef = static_cast<uint32_t>(ref);
  current = nullptr;
  if (version >= kViewObsoleteLongFrom && version < kViewObsoleteLongBefore) {
    int32_t obsolete[2] = {};
    if (ReadLongs(obsolete, 2) != 0) return 1;
    if (obsolete[1] != 0) {
      // A behaviour of an old form: nothing reads it back any more.
      ErrSet(kErrStreamFormat, nullptr);
      return 1;
    }
  }
  behaviour = nullptr;
  return 0;
}

// A new view becomes current at once; a failed creation is passed on as null.
Link* CGViewGp::NewChild(TypeTag type, int32_t position) {
  Link* made = CGGroup::NewChild(type, position);
  if (made != nullptr) made->Activate();
  return made;
}

// Finds the group's current view by reference number and makes it fixed in place and name. When no
// child matches, a first view is made, so the group ends up with a current view unless creation
// fails.
void CGViewGp::ResolveRefs() {
  // A pointer that is already set wins over the number from the stream. Both are cleared
  // afterwards, so a second call starts from the view found here.
  const uint32_t r = current != nullptr ? current->refId : readCurrentRef;
  current = nullptr;
  readCurrentRef = 0;
  for (TNode* c = firstChild; IsNodeLink(c); c = c->next) {
    auto* view = dynamic_cast<CGView*>(c);
    if (view == nullptr || view->refId != r) continue;
    current = view;
    view->SetLinkFlags(kLinkFixed | kLinkNameFixed, 1);
  }
  if (current != nullptr) return;
  auto* view = CObject::New<CGView>();
  if (view == nullptr) return;
  view->InitView(this);
  char name[kLinkNameSize] = {};
  UtlLoadString(kFirstViewNameString, name, sizeof name);
  view->SetName(name);
  view->SetLinkFlags(kLinkFixed | kLinkNameFixed, 1);
  current = view;
}

void CGViewGp::RedrawGroupViews() {
  for (TNode* c = firstChild; IsNodeLink(c); c = c->next)
    if (auto* view = dynamic_cast<CGView*>(c)) view->RedrawShowingViews();
}

// ---- Zoom ----------------------------------------------------------------------------------------

void ZoomToRect(const int32_t* rect, double factor, int32_t optionKey) {
  CGModel* m = GetCurrentModel();
  auto* v = m != nullptr ? dynamic_cast<CGView*>(m->currentView) : nullptr;
  if (v == nullptr || rect == nullptr) return;
  if (Locked(v)) {
    PostModelError(kModelErrViewLocked);
    return;
  }
  const double e = v->eyeDistance / kInch;
  int32_t centre[2];
  ActiveCentre(m, centre);
  {
    ViewChangeSnapshot& s = v->changeSnapshot;
    MatCopy(4, v->viewMatrix, s.viewMatrix);
    s.eyeDistance = v->eyeDistance;
    s.centre[0] = centre[0];
    s.centre[1] = centre[1];
    s.projection = v->projection;
    s.renderStyle = m->activeRenderView != nullptr ? m->activeRenderView->GetViewRenderLevel() : 0;
    s.rootObject = v->rootObject;
  }
  // The centre of the rectangle, from the eye, in view units. A point on the view
  // plane (z 0) has no perspective to take away.
  // Sums and sides are taken in reals: the corners may lie anywhere a long reaches.
  const double corner[4] = {static_cast<double>(rect[0]), static_cast<double>(rect[1]), static_cast<double>(rect[2]),
                            static_cast<double>(rect[3])};
  // The point lies on the view plane, seen from the eye. With the centre at x 200 and the
  // rectangle from 236 to 308, the middle is 272 and p[0] becomes 72 / 72 = 1; y is flipped
  // because pixels count downwards.
  double p[3] = {(corner[0] + corner[2]) * 0.5 - centre[0], (corner[1] + corner[3]) * 0.5 - centre[1],
                 v->eyeDistance};
  p[0] /= kInch;
  p[1] /= -kInch;
  p[2] /= -kInch;
  int32_t view[4];
  RenderGetViewRect(view);
  const double mSide = std::min(std::abs(view[2] - view[0]), std::abs(view[3] - view[1]));
  const double bigSide = std::max(std::abs(corner[2] - corner[0]), std::abs(corner[3] - corner[1]));
  // The shorter side of the view over the longer side of the rectangle: 300 over 100 gives 3. A
  // rectangle of 2 pixels or less counts as a click and uses factor.
  double k = bigSide > 2.0 ? mSide / bigSide : factor;
  const double scale = std::sqrt(v->viewMatrix[0] * v->viewMatrix[0] + v->viewMatrix[1] * v->viewMatrix[1] +
                                 v->viewMatrix[2] * v->viewMatrix[2]);
  if (scale * k > kViewLimitScale) {
    pBeeper(10);
    return;
  }
  // An empty view rectangle or a zero factor would otherwise divide by zero in the next line.
  if (k == 0.0) k = 1.0;
  const double inverse = 1.0 / k;
  // The option key picks the smaller of k and 1 / k and so zooms out; without it the larger one
  // zooms in. A k of 3 gives 1/3 or 3.
  if (optionKey != 0) {
    k = std::min(k, inverse);
  } else {
    k = std::max(k, inverse);
  }
  double r[16];
  MatIdent(4, r);
  const Renderer* record = CurrentRendererRecord();
  const bool parallel = v->projection == 1 || (record != nullptr && record->parallel != 0);
  if (parallel) {
    // Without perspective there is no eye to turn about, so the view slides sideways instead.
    const double pan[3] = {-p[0], -p[1], 0.0};
    MatTranslate(4, r, pan, r);
  } else {
    // The angle between the line of sight and the point, first about y and then, from the turned
    // point, about x. With p[0] 1 and p[2] -13.89 it is about 0.072 radians, or 4.1 degrees.
    double c = -(p[2] / std::sqrt(p[2] * p[2] + p[0] * p[0]));
    // Rounding can push the quotient just past 1, and acos would then return NaN.
    c = std::clamp(c, -1.0, 1.0);
    double ay = std::acos(c);
    if (p[0] < 0) ay = -ay;
    MatRotateY(ay, r);
    double q[3];
    VectXform(3, p, r, q);
    c = -(q[2] / std::sqrt(q[2] * q[2] + q[1] * q[1]));
    c = std::clamp(c, -1.0, 1.0);
    double ax = std::acos(c);
    if (q[1] > 0) ax = -ax;
    double rx[16];
    MatIdent(4, rx);
    MatRotateX(ax, rx);
    MatMul4(r, rx, r);
    const double toEye[3] = {0.0, 0.0, -e};
    const double fromEye[3] = {0.0, 0.0, e};
    // Moves the eye to the origin before the turn and back after it, so that the view turns about
    // the eye and not about the view plane.
    MatPreTranslate(4, r, toEye, r);
    MatTranslate(4, r, fromEye, r);
  }
  const double ks[3] = {k, k, k};
  MatScale(4, r, ks, r);
  MatCopy(4, r, v->deltaMatrix);
  MatMul4(v->viewMatrix, r, v->viewMatrix);
  v->UpdateInverse();
  // The eye distance grows with the scene, so the perspective stays the same while the picture
  // becomes k times larger: 1000 with k 3 gives 3000. It has to change before EndViewChange, which
  // moves the camera object.
  v->eyeDistance *= k;
  v->EndViewChange();
  v->RedrawShowingViews();
}

// ---- Link notes and the import group -----------------------------------------------------------

namespace {

// Which of the five link variables SuspendLinkNotes switched off.
bool gSuspended[5] = {};

// The order must stay fixed between switching off and on, as gSuspended is indexed by the same
// positions.
LinkNote* const kFiveNotes[5] = {&ObjLinkNote(), &GeoLinkNote(), &MaterialLinkNote(), &LightLinkNote(),
                                 &ViewLinkNote()};

}  // namespace

// A non-zero flag switches the five link notes off. Zero switches them on again and publishes the
// current material, light, root object and view, so that listeners catch up.
void SuspendLinkNotes(int32_t flag) {
  if (flag != 0) {
    PublishLinkNote(GeoLinkNote(), nullptr, kNoteGone);
    for (int i = 0; i < 5; ++i) {
      // Only notes that were on are recorded, so a note that was off before stays off when the
      // others come back.
      if (LinkNoteActive(*kFiveNotes[i]) != 0) {
        SetLinkNoteEnabling(*kFiveNotes[i], 0);
        gSuspended[i] = true;
      }
    }
    return;
  }
  for (int i = 0; i < 5; ++i) {
    if (!gSuspended[i]) continue;
    SetLinkNoteEnabling(*kFiveNotes[i], 1);
    gSuspended[i] = false;
  }
  CGModel* m = GetCurrentModel();
  if (m == nullptr) return;
  if (m->materialGroup != nullptr) {
    // Without a current material the first one in the group stands in. In an empty group
    // firstChild is no real link, and null is published; lights and views are handled the same
    // way.
    CObject* material = m->currentMaterial != nullptr ? m->currentMaterial : m->materialGroup->firstChild;
    PublishLinkNote(MaterialLinkNote(), IsNodeLink(dynamic_cast<TNode*>(material)) ? material : nullptr, kNoteCurrent);
  }
  if (m->lightGroup != nullptr) {
    CObject* light = m->currentLight != nullptr ? m->currentLight : m->lightGroup->firstChild;
    PublishLinkNote(LightLinkNote(), IsNodeLink(dynamic_cast<TNode*>(light)) ? light : nullptr, kNoteCurrent);
  }
  if (m->objectRoot != nullptr) PublishLinkNote(ObjLinkNote(), m->objectRoot, kNoteCurrent);
  if (m->viewGroup != nullptr) {
    CObject* view = m->currentView != nullptr ? m->currentView : m->viewGroup->firstChild;
    PublishLinkNote(ViewLinkNote(), IsNodeLink(dynamic_cast<TNode*>(view)) ? view : nullptr, kNoteCurrent);
  }
}

// Forgets the record without switching anything on; a later SuspendLinkNotes(0) then leaves the
// notes as they are.
void ResetLinkSuspension() { std::fill(std::begin(gSuspended), std::end(gSuspended), false); }

// Opens an import: makes a group and sets it as the object root in place of the old one, which is
// returned. Hand that result to AttachImportedObj, which ends the hold on notes and changes. Null
// means there was no model or root, and nothing was held.
CGObj* NewImportGroup(const double* position) {
  CGModel* m = GetCurrentModel();
  if (m == nullptr || m->objectRoot == nullptr) return nullptr;
  SuspendLinkNotes(1);
  HoldObjChanges(1);
  auto* group = dynamic_cast<CGObj*>(CreateByTag(MakeTag("PNTS")));
  if (group == nullptr) group = dynamic_cast<CGObj*>(CreateByTag(kTagCGObj));
  CGObj* previous = m->objectRoot;
  // The notes and changes are already held here, so the old root is returned and the caller can
  // still close the import.
  if (group == nullptr) return previous;
  if (position != nullptr) {
    for (int k = 0; k < 3; ++k) group->localMatrix[12 + k] = position[k];
  }
  group->Attach(previous, kAttachLast);
  double view[16];
  // The group's place in its parent times the parent's view-space matrix gives the group's own
  // view-space matrix.
  MatMul4(group->localMatrix, previous->viewMatrix, view);
  group->SetViewSpaceMatrix(view);
  group->SetLinkFlags(kLinkConstruction, 1);
  RecordGraphStep(group, &ReAttachStep, &DetachAgainStep, kUndoTextAdd, 1, 0);
  char caption[kLinkNameSize] = {};
  UtlLoadString(kClipboardGroupString, caption, sizeof caption);
  group->SetCaption(caption);
  // Set last, since the steps above still need the old root as the parent.
  m->objectRoot = group;
  return previous;
}

// Closes the import that NewImportGroup opened: the old root returns, notes and changes flow
// again, and the group is handed back. If no group could be made, the result is the old root
// itself.
CGObj* AttachImportedObj(CGObj* previous) {
  HoldObjChanges(0);
  CGModel* m = GetCurrentModel();
  if (m == nullptr) return nullptr;
  // Read before the old root is put back; after that the group could no longer be reached through
  // the model's objectRoot.
  CGObj* group = m->objectRoot;
  if (previous != nullptr) m->objectRoot = previous;
  SuspendLinkNotes(0);
  RefreshCurrentModel();
  return group;
}
