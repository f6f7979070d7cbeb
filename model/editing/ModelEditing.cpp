// The model's editing operations: the entry point through which commands, tools
// and script words edit a document.
#include <cmath>
#include <cstring>
#include <vector>

#include "core/AnimationServices.h"
#include "core/BlockUndo.h"
#include "core/ContainmentTable.h"
#include "core/DDNode.h"
#include "core/GlobVars.h"
#include "core/Journal.h"
#include "core/Link.h"
#include "core/ObjectHelpers.h"
#include "model/views/CGLight.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/editing/CGSelect.h"
#include "model/views/CGView.h"
#include "model/document/LinkNote.h"
#include "model/ModelErrors.h"
#include "model/document/ModelMembers.h"
#include "model/document/ModelServices.h"
#include "model/services/ObjectAnimation.h"
#include "model/services/RenderServices.h"
#include "model/services/RenderViewLink.h"
#include "model/services/SnapTargets.h"
#include "model/editing/UndoRecords.h"
#include "model/views/WatchLinks.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/korvath/Text.h"

namespace {

constexpr int32_t kUndoTextModelEdit = 641;
constexpr int32_t kUndoTextViewRoot = 635;
constexpr int32_t kUndoTextMask = 630;
// Tool errors of a refused link.
constexpr int32_t kToolErrLinkPlaneObject = 97;
constexpr int32_t kToolErrLinkToPlane = 98;
constexpr int32_t kToolErrLinkToPart = 104;
constexpr int32_t kToolErrLinkPart = 105;
// Automatic keys: position and rotation.
constexpr int32_t kKeyKind = 15;
constexpr int32_t kKeyPosition = 2569;
constexpr int32_t kKeyRotation = 2565;
constexpr int32_t kBeepNotFound = 10;
constexpr TypeTag kTagMaterialNode = MakeTag("MATR");
constexpr TypeTag kTagPoints = MakeTag("PNTS");
constexpr TypeTag kTagGrid = MakeTag("GRID");
constexpr TypeTag kTagTrim = MakeTag("TRIM");
constexpr TypeTag kTagLine = MakeTag("LINE");
constexpr TypeTag kTagAxis = MakeTag("AXIS");

CGView* ViewOf(CGLink* link) { return dynamic_cast<CGView*>(link); }
CGObj* ObjOf(TNode* node) { return dynamic_cast<CGObj*>(node); }

// Does nothing until the animation services supply setKeyAtCurrentTime, so callers need no check
// of their own. The key is named by the pair of kKeyKind and the given id.
void AutoKey(CGObj* o, int32_t id, const void* values) {
  const AnimationServices* a = GetAnimationServices();
  if (a == nullptr || a->setKeyAtCurrentTime == nullptr) return;
  const int32_t key[2] = {kKeyKind, id};
  a->setKeyAtCurrentTime(o, key, values, -1, 1);
}

// Answers false while the snap operations are not installed or the object is null. The material
// searches below then match no object.
bool IsSurface(CGObj* o) {
  const SnapObjectOps* ops = GetSnapObjectOps();
  return o != nullptr && ops != nullptr && ops->isSurface != nullptr && ops->isSurface(o) != 0;
}

// Visits a node before its children and ends a sibling chain where IsNodeLink refuses the link,
// not just at null. The links of a node are read after its visit, so a visitor must not detach or
// delete the node it is given; edits that re-parent work from a SelectedObjects list instead.
template <class Visit>
void WalkTree(TNode* first, Visit&& visit) {
  for (TNode* n = first; IsNodeLink(n); n = n->next) {
    visit(n);
    if (IsNodeLink(n->firstChild)) WalkTree(n->firstChild, visit);
  }
}

// The node after `node` in tree order: its first child, else its next sibling, else
// the next sibling of its nearest ancestor that has one.
TNode* NextInTree(TNode* node, TNode* top) {
  if (IsNodeLink(node->firstChild)) return node->firstChild;
  // The climb ends at `top` without looking at the siblings of `top`, so a search that starts
  // inside the model does not leave it. A childless last node therefore answers null.
  for (TNode* n = node; n != nullptr && n != top; n = n->parent)
    if (IsNodeLink(n->next)) return n->next;
  return nullptr;
}

// ---- Undo of the current view's root object ----
void SwapViewRoot(CObject* target, uint32_t* data, int32_t*) {
  // Serves as both undo and redo: the handle holds the id of the root to show next, and each run
  // exchanges it with the one shown now. An id of 0 stands for no root.
  auto* model = dynamic_cast<CGModel*>(target);
  auto* held = static_cast<ObjectId*>(MemHandleDref(*data));
  if (model == nullptr || held == nullptr) return;
  CGObj* other = ObjOf(static_cast<TNode*>(static_cast<CObject*>(ObjectFromId(*held))));
  CGObj* now = model->GetObjectRoot();
  *held = now != nullptr ? now->GetObjectId() : 0;
  // The model's own root is handed over as null, as SetCurrentViewRoot does, so that the view
  // carries no root of its own for it.
  if (CGView* view = ViewOf(model->currentView))
    view->SetRootObject(other == model->objectRoot ? nullptr : other);
  model->RedrawModel();
}

// Ends a step's life by releasing its handle. The zero written afterwards makes a second call
// harmless.
void FreeHandle(CObject*, uint32_t* data, int32_t*) {
  if (*data != 0) MemHandleRelease(*data);
  *data = 0;
}

// ---- Undo of a view added to the view group. The view became current; undo makes
// the view current before it current again and takes the new one out (a camera view
// is fixed, so its flag is lifted for that), redo puts it back as the last view.
struct ViewAdded {
  ObjectId before = 0;
  int32_t fixed = 0;
};

// The earlier view is activated before the new one is detached, so the model is not left with a
// detached view as its current one. An earlier view that is gone or out of the tree is passed
// over. The owned flag is 1 while the view is out of the tree, and ViewAddedRedo sets it back to
// 0.
void ViewAddedUndo(CObject* target, uint32_t* data, int32_t* owned) {
  auto* view = dynamic_cast<CGView*>(target);
  auto* step = static_cast<ViewAdded*>(MemHandleDref(*data));
  if (view == nullptr || step == nullptr || view->parent == nullptr) return;
  if (auto* before = dynamic_cast<CGView*>(static_cast<CObject*>(ObjectFromId(step->before)));
      before != nullptr && before->parent != nullptr)
    before->Activate();
  view->linkFlags &= ~kLinkFixed;
  view->Detach(nullptr, nullptr);
  *owned = 1;
  RefreshCurrentModel();
}

void ViewAddedRedo(CObject* target, uint32_t* data, int32_t* owned) {
  auto* view = dynamic_cast<CGView*>(target);
  auto* step = static_cast<ViewAdded*>(MemHandleDref(*data));
  CGModel* model = GetCurrentModel();
  // A view that already has a parent is already in a tree, so attaching it again is refused. In
  // that case the owned flag also keeps its value.
  if (view == nullptr || step == nullptr || view->parent != nullptr || model == nullptr ||
      model->viewGroup == nullptr)
    return;
  view->Attach(reinterpret_cast<TNode*>(model->viewGroup), kAttachLast);
  // ViewAddedUndo cleared this flag whatever it was, so it is set again just for a view that had
  // it when the step was recorded.
  if (step->fixed != 0) view->linkFlags |= kLinkFixed;
  view->Activate();
  view->BuildViewMatrix();
  *owned = 0;
  RefreshCurrentModel();
}

// The view group's own add step does not know the view that was current, nor a
// fixed camera view: it gives way to one that does.
void RecordViewAdded(CGView* view, CGView* before) {
  Journal* journal = CurrentJournal();
  int32_t kind = 0;
  // The last step is discarded only when its target is this very view, so a step that belongs to
  // another object stays in the journal.
  if (journal != nullptr && GetLastUndoStep(journal, &kind) == view) DiscardUndoSteps(journal, 1);
  const MemHandle h = MemNewHandle(static_cast<int32_t>(sizeof(ViewAdded)));
  if (h == 0) return;
  auto* step = static_cast<ViewAdded*>(MemHandleDref(h));
  step->before = before != nullptr ? before->GetObjectId() : 0;
  step->fixed = (view->linkFlags & kLinkFixed) != 0 ? 1 : 0;
  AddBlockUndoStep(view, h, ViewAddedRedo, ViewAddedUndo, FreeHandle, kUndoTextAdd, 0, 0);
}

// ---- Undo of object states: the local matrix and visibility word of each object
// set to what they were before (undo) or after (redo). Around a selection snapshot,
// which re-parents objects and recomputes their matrices, it is recorded on both
// sides so that the exact numbers come back in either direction.
struct ObjectState {
  // Objects and parents are held by id and not by pointer, so a step can outlive them: an id that
  // no longer resolves is skipped on replay. In each pair, side 0 is the state before the edit and
  // side 1 the state after it.
  ObjectId object = 0;
  ObjectId parent[2] = {0, 0};
  int32_t index[2] = {0, 0};
  int32_t visible[2] = {0, 0};
  double local[2][16] = {};
};

// Used in a fixed order: Take each object before it is changed, make the edit, then Record. Around
// SnapshotForUndo, Record is called once before and once after, which lays the same states on both
// sides of the snapshot's step. Whichever direction the journal runs, one of the two is then
// applied after the snapshot.
class StateCapture {
 public:
  void Take(CGObj* o) {
    // The first state taken of an object is kept. MaskSelection can reach an object twice, once as
    // selected and once as a descendant of a selected one, and a second capture would store the
    // half-edited state as the one to return to.
    for (const ObjectState& s : states_)
      if (s.object == o->GetObjectId()) return;
    ObjectState s;
    s.object = o->GetObjectId();
    Capture(o, s, 0);
    states_.push_back(s);
  }
  // The states after the edit; then the step (or two, around a snapshot).
  void Record(CGModel* model) {
    if (states_.empty()) return;
    // The after side is read afresh on each call, so a second Record holds the objects as the
    // snapshot left them. The before side stays as Take stored it.
    for (ObjectState& s : states_) {
      auto* o = dynamic_cast<CGObj*>(static_cast<CObject*>(ObjectFromId(s.object)));
      if (o == nullptr) continue;
      Capture(o, s, 1);
    }
    const auto size = static_cast<int32_t>(states_.size() * sizeof(ObjectState));
    const MemHandle h = MemNewHandle(size);
    if (h == 0) return;
    // The records are copied as raw bytes, so ObjectState must stay trivially copyable: no
    // strings, vectors or owning pointers. Apply finds the count by dividing the handle's size by
    // the record size, so three objects give a handle of three records and nothing else may be
    // stored in it.
    std::memcpy(MemHandleDref(h), states_.data(), static_cast<size_t>(size));
    AddBlockUndoStep(model, h, &Redo, &Undo, FreeHandle, kUndoTextMask, 0, 0);
  }
  bool Empty() const { return states_.empty(); }

 private:
  // A parent is registered so that it has an id to store. An object outside a tree gets parent 0
  // and index 0, and Apply then leaves it where it is.
  static void Capture(CGObj* o, ObjectState& s, int32_t side) {
    const bool attached = IsNodeLink(o->parent);
    s.parent[side] = attached ? RegisterObject(o->parent) : 0;
    s.index[side] = attached ? GetNodeIndex(o) : 0;
    s.visible[side] = o->visible;
    std::memcpy(s.local[side], o->localMatrix, sizeof s.local[side]);
  }
  static void Apply(CObject* target, uint32_t* data, int32_t side) {
    auto* model = dynamic_cast<CGModel*>(target);
    const int32_t count = MemHandleSize(*data) / static_cast<int32_t>(sizeof(ObjectState));
    const auto* states = static_cast<const ObjectState*>(MemHandleDref(*data));
    if (states == nullptr) return;
    for (int32_t i = 0; i < count; ++i) {
      auto* o = dynamic_cast<CGObj*>(static_cast<CObject*>(ObjectFromId(states[i].object)));
      if (o == nullptr) continue;
      auto* parent = dynamic_cast<TNode*>(static_cast<CObject*>(ObjectFromId(states[i].parent[side])));
      // The object is moved only when its parent or its place among the siblings differs from the
      // recorded one. An unresolved parent also skips the move, but the visibility and the matrix
      // are still restored.
      if (parent != nullptr && (o->parent != parent || GetNodeIndex(o) != states[i].index[side])) {
        TNode* oldParent = nullptr;
        int32_t index = 0;
        o->Detach(&oldParent, &index);
        o->Attach(parent, states[i].index[side]);
      }
      o->visible = states[i].visible[side];
      // The matrix is written after the move, so the recorded numbers are what stands at the end,
      // whatever the move did to them. Only then is the transform derived from it brought up to
      // date.
      std::memcpy(o->localMatrix, states[i].local[side], sizeof o->localMatrix);
      o->objFlags |= kObjChangedAndDirty;
      UpdateObjectTransform(o);
    }
    if (model != nullptr) model->NotifyObjChanged(nullptr);
  }
  static void Undo(CObject* target, uint32_t* data, int32_t*) { Apply(target, data, 0); }
  static void Redo(CObject* target, uint32_t* data, int32_t*) { Apply(target, data, 1); }
  std::vector<ObjectState> states_;
};

// Copies the selection into a list first, so that the caller can re-parent or change the objects
// without disturbing a walk that is still running.
std::vector<CGObj*> SelectedObjects(CGSelect* selection) {
  std::vector<CGObj*> out;
  selection->ForEachSelected([](CGObj* o, void* user) { static_cast<std::vector<CGObj*>*>(user)->push_back(o); },
                             &out);
  return out;
}

// ---- The search by name ----
struct SearchState {
  // Borrowed from the caller for the length of one search. Each search entry point sets it back to
  // null before it returns, and SearchMatch does nothing while it is null.
  const char* text = nullptr;
  int32_t objectsOnly = 0;
  int32_t matchMode = 0;
  bool found = false;
  // Set when the match was opened through its own Activate and Edit. The search entry points read
  // it so as not to open an editor a second time through currentObject.
  bool activated = false;
  KeptObject<Link> lastFound;
};
SearchState gSearch;
// The mode of the last SetMaterialSelectMode.
int32_t gMaterialMode = 0;

// Handles one node and sets gSearch.found on a match, which also stops the walk in SearchFrom.
// Hidden links do not match. A match is either opened in its editor or, for an object in an
// objects-only search, added to the selection.
void SearchMatch(CGModel* model, TNode* node) {
  if (gSearch.found || gSearch.text == nullptr) return;
  auto* link = dynamic_cast<Link*>(node);
  if (link == nullptr || link->IsShown() == 0) return;
  char name[256] = {};
  link->GetName(name);
  if (IntlFindText(name, gSearch.text, GetSystemScript(), gSearch.matchMode, 1) == -1) return;
  auto* cglink = dynamic_cast<CGLink*>(link);
  CGObj* obj = ObjOf(node);
  gSearch.lastFound = link;
  gSearch.found = true;
  if (obj == nullptr || gSearch.objectsOnly == 0) {
    link->Activate();
    gSearch.activated = true;
    link->Edit();
    return;
  }
  // An internal construction object is not selected itself: its parent object is selected in its
  // place. lastFound still names the part, so FindAgain goes on from there and not from the
  // parent.
  if (cglink != nullptr && (cglink->linkFlags & kLinkInternal) != 0 && (cglink->linkFlags & kLinkConstruction) != 0) {
    if (CGObj* up = ObjOf(node->parent); up != nullptr && model->selection != nullptr)
      model->selection->SetSelectedObj(up, 1);
    return;
  }
  // The qualified call runs the base class's Activate instead of an override. The object then
  // joins the selection with the extend argument 1.
  obj->CGLink::Activate();
  if (model->selection != nullptr) model->selection->SetSelectedObj(obj, 1);
}

// Walks from `start` to the end of the tree; true when a match was handled.
bool SearchFrom(CGModel* model, TNode* start) {
  for (TNode* n = start; n != nullptr && !gSearch.found; n = NextInTree(n, model)) SearchMatch(model, n);
  return gSearch.found;
}

// Leaves lastFound alone, because FindAgain and FindAll share this start and FindAgain needs the
// former match. An objects-only search keeps the present selection and adds to it; the other kind
// starts from an empty one.
void BeginSearch(CGModel* model, int32_t objectsOnly, int32_t matchMode, const char* text) {
  gSearch.text = text;
  gSearch.objectsOnly = objectsOnly;
  gSearch.matchMode = matchMode;
  gSearch.found = gSearch.activated = false;
  if (objectsOnly == 0) model->DeselectAllObjs();
}

TNode* FirstChildOf(CGModel* model) { return IsNodeLink(model->firstChild) ? model->firstChild : nullptr; }

void NotFound(CGModel* model) {
  // The model's first child becomes the last match, so a following FindAgain has a place to start
  // from after a failure.
  gSearch.lastFound = dynamic_cast<Link*>(FirstChildOf(model));
  pBeeper(kBeepNotFound);
}

}  // namespace

// ---- Edit brackets ----

void CGModel::BeginModelEdit() { BeginBlockUndo(kUndoTextModelEdit); }

// The undo block is closed before the note goes out, so whatever the listeners do in answer is not
// part of this edit's block.
void CGModel::EndModelEdit() {
  EndBlockUndo();
  PublishLinkNote(GeoLinkNote(), objectRoot, kNoteEdited);
}

// ---- Clearing, new things ----

CObject* CGModel::ClearSelection() {
  if (selection == nullptr || objectRoot == nullptr) return nullptr;
  // The tree is marked while the selected objects are still in it. DeselectAllObjs comes after the
  // deletion and sets currentObject back to the root, so it does not go on pointing at a deleted
  // object.
  objectRoot->SetObjFlagsTree(kObjChanged, 0);
  selection->DeleteSelected();
  RedrawModel();
  DeselectAllObjs();
  return this;
}

void CGModel::CopySelection() {
  if (selection != nullptr) selection->CopySelected();
}

void CGModel::PasteSelection() {
  // Three cases, in this order: with the view's root as current object the clipboard goes into
  // that root; points are pasted into each selected object; anything else replaces the selection.
  // The time, the notes and the redraw that follow apply to all three, even when there was no
  // selection to paste into.
  if (GetObjectRoot() == currentObject) {
    if (CGView* view = ViewOf(currentView)) view->PasteToViewRoot();
  } else if (ClipboardContentTag() == kTagPoints) {
    if (selection != nullptr) {
      for (CGObj* o : SelectedObjects(selection)) o->Paste();
      DeselectAllObjs();
    }
  } else if (selection != nullptr) {
    selection->ReplaceWithClipboard();
  }
  // Pasted tracks may end later than the time base did.
  ExtendLatestTime(0.0, 0.0, 1);
  PublishLinkNote(GeoLinkNote(), objectRoot, kNoteEdited);
  SendChangeNote(objectRoot);
  if (const UndoServices* u = GetUndoServices(); u != nullptr && u->setGlobalTime != nullptr)
    u->setGlobalTime(GetDocCurrentTime(), 0);
  RedrawModel();
}

// With `redraw` 0 the caller must draw the result itself, which lets it make several changes
// before one redraw.
void CGModel::DuplicateSelection(int32_t keepSelection, int32_t redraw) {
  if (selection == nullptr) return;
  selection->DuplicateSelected(keepSelection);
  if (redraw == 0) return;
  DrawSelectedObjs();
  RedrawModel();
}

void CGModel::DuplicateLinkSelection() {
  if (selection == nullptr) return;
  selection->DuplicateLinkSelected();
  DrawSelectedObjs();
  RedrawModel();
}

void CGModel::EditCurrent() {
  // The current object goes before the current view, so the view is edited only when no object is
  // current.
  CGLink* target = currentObject != nullptr ? static_cast<CGLink*>(currentObject) : currentView;
  if (target == nullptr) return;
  // Whatever the editor changes undoes as one step.
  BeginBlockUndo(kUndoTextMask);
  target->Edit();
  EndBlockUndo();
  DrawSelectedObjs();
  RedrawModel();
}

void CGModel::NewObject() {
  if (currentObject != nullptr) {
    currentObject->NewChild(FirstAllowedChildType(currentObject), 0);
  } else if (CGView* view = ViewOf(currentView)) {
    view->NewChildInViewRoot();
  } else {
    return;
  }
  DrawSelectedObjs();
  RedrawModel();
}

// Makes a view that starts with the matrix and eye distance of the current one. Both are copied
// out before NewChild, because the new view becomes current. Without a current view the local
// matrix stays unset, and the copy back is skipped under the same condition. Answers 1 when a view
// was made, else 0.
int32_t CGModel::AddViewToGroup() {
  if (viewGroup == nullptr) return 0;
  CGView* current = ViewOf(currentView);
  double matrix[16];
  double eye = 0.0;
  if (current != nullptr) {
    MatCopy(4, current->viewMatrix, matrix);
    eye = current->eyeDistance;
  }
  SetViewsFrozen(1);
  auto* view = dynamic_cast<CGView*>(reinterpret_cast<Link*>(viewGroup)->NewChild(kTagView, 1000));
  if (view != nullptr) RecordViewAdded(view, current);
  if (view != nullptr && current != nullptr) {
    MatCopy(4, matrix, view->viewMatrix);
    view->eyeDistance = eye;
  }
  // Comes before the test for a missing view, so that a failed NewChild does not leave the views
  // frozen.
  SetViewsFrozen(0);
  if (view == nullptr) return 0;
  // The inverse must follow the matrix just copied in, so this comes before the redraw and the
  // building of the view matrix.
  view->UpdateInverse();
  view->RedrawShowingViews();
  view->Refresh();
  view->BuildViewMatrix();
  return 1;
}

// Unlike AddViewToGroup, this copies neither matrix nor eye distance from the current view. That
// view is noted beforehand just for the undo step.
void CGModel::AddCamera() {
  if (viewGroup == nullptr) return;
  CGView* before = ViewOf(currentView);
  if (auto* view = dynamic_cast<CGView*>(reinterpret_cast<Link*>(viewGroup)->NewChild(kTagCamera, 1000)))
    RecordViewAdded(view, before);
}

void CGModel::AddMaterial() {
  if (materialGroup != nullptr) reinterpret_cast<Link*>(materialGroup)->NewChild(kTagMaterialNode, 0);
}

void CGModel::AddLight(TypeTag type) {
  if (lightGroup != nullptr) reinterpret_cast<Link*>(lightGroup)->NewChild(type, 0);
}

// ---- The current view ----

void CGModel::BeginCurrentViewChange() {
  if (CGView* view = ViewOf(currentView)) view->BeginViewChange();
}

void CGModel::ApplyCurrentViewDelta(const double* matrix) {
  CGView* view = ViewOf(currentView);
  if (view == nullptr) return;
  view->ApplyViewChange(matrix);
  view->BuildViewMatrix();
}

// A camera view redraws the whole model when its change ends; other views do not. The tree under
// the view's root is marked as changed in either case, even without a current view.
void CGModel::EndCurrentViewChange() {
  if (CGView* view = ViewOf(currentView)) {
    view->EndViewChange();
    if (view->IsCameraView() != 0) RedrawModel();
  }
  if (CGObj* root = GetObjectRoot()) root->SetObjFlagsTree(kObjChanged, 0);
}

void CGModel::SetCurrentViewProject(int32_t kind, double eyeDistance) {
  if (CGView* view = ViewOf(currentView)) view->SetProjection(kind, eyeDistance);
}

// Without a current view the outputs are not written, so the caller must give them values first.
void CGModel::GetCurrentViewProject(int32_t* kind, double* eyeDistance) {
  if (CGView* view = ViewOf(currentView)) view->GetProjection(kind, eyeDistance);
}

void CGModel::SetCurrentViewEdit(int32_t mode) {
  if (CGView* view = ViewOf(currentView)) view->SetViewEditMode(mode);
}

void CGModel::SetCurrentViewRoot(CGObj* object) {
  // The handle is made first: when memory runs out the root stays as it was, so there is no change
  // that cannot be undone. It holds the former root's id, which SwapViewRoot exchanges on undo and
  // again on redo.
  const MemHandle h = MemNewHandle(static_cast<int32_t>(sizeof(ObjectId)));
  if (h == 0) return;
  CGObj* before = GetObjectRoot();
  *static_cast<ObjectId*>(MemHandleDref(h)) = before != nullptr ? before->GetObjectId() : 0;
  if (CGView* view = ViewOf(currentView)) view->SetRootObject(object == objectRoot ? nullptr : object);
  AddBlockUndoStep(this, h, SwapViewRoot, SwapViewRoot, FreeHandle, kUndoTextViewRoot, 2, 0);
}

void CGModel::SetActiveViewOption(int32_t style) {
  if (activeRenderView != nullptr) activeRenderView->SetViewRenderStyle(style);
}

void CGModel::SetActiveViewOffset(const int32_t* point) {
  if (activeRenderView == nullptr) return;
  CGLink* shown = activeRenderView->GetShownView();
  if (shown != nullptr && (shown->linkFlags & kLinkTransformLocked) != 0) return;
  int32_t now[2];
  activeRenderView->GetViewCentre(now);
  // An unchanged centre returns here and spares the views a redraw.
  if (now[0] == point[0] && now[1] == point[1]) return;
  activeRenderView->SetViewCentre(point);
  if (CGView* view = ViewOf(shown)) view->RedrawShowingViews();
}

void CGModel::GetActiveViewOffset(int32_t* point) {
  point[0] = point[1] = 0;
  if (activeRenderView != nullptr) activeRenderView->GetViewCentre(point);
}

// ---- The selection ----

void CGModel::BeginSelectionChange() {
  if (selection != nullptr) selection->BeginTransform();
}

void CGModel::EndSelectionChange() {
  if (selection != nullptr) selection->EndTransform();
}

// The non-zero or zero flag becomes bit 0 beside the fixed bits 6, so the selection is passed 7 or
// 6. The matrix is applied before anything is drawn: a null answer means that nothing was drawn,
// not that the selection is unchanged.
CObject* CGModel::ApplySelectionDelta(const double* matrix, int32_t flag) {
  if (selection == nullptr) return nullptr;
  selection->ConcatSelectionMatrix(matrix, (flag != 0 ? 1 : 0) | 6);
  selection->PublishSelectionMatrix();
  if (GetCurrentModel() != nullptr && DrawSelectedObjs() != 0) {
    RedrawModel();
    return this;
  }
  return nullptr;
}

void CGModel::SetSelectionEditMode(int32_t mode) {
  if (selection != nullptr) selection->SetSelectEditMode(mode);
}

void CGModel::RedrawSelectionFirst() {
  if (selection != nullptr) selection->RedrawSelection();
}

// currentObject becomes the model's own root, even when the current view shows another root. Null
// is therefore possible only for a model without an object root.
void CGModel::DeselectAllObjs() {
  if (selection != nullptr) selection->DeselectAll();
  currentObject = objectRoot;
  PublishLinkNote(ObjLinkNote(), objectRoot, kNoteCurrent);
  PublishLinkNote(GeoLinkNote(), objectRoot, kNoteCurrent);
  if (selection != nullptr) selection->PublishSelectionMatrix();
  RedrawAllViews();
}

int32_t CGModel::PickObjectAt(const int16_t* point, int32_t kind) {
  if (GetCurrentModel() == nullptr || activeRenderView == nullptr) return 0;
  activeRenderView->EnterRenderView();
  // Kind 1 accepts construction objects, kind 2 the others, and kind 3 any positive number without
  // looking up its object. With a further value such as 0, any number that has an object will do.
  auto accept = [&](int32_t number) {
    if (number <= 0) return false;
    if (kind == 3) return true;
    CGObj* o = LookupObject(number);
    if (o == nullptr) return false;
    const bool construction = (o->linkFlags & kLinkConstruction) != 0;
    return construction ? kind != 2 : kind != 1;
  };
  const int32_t at[2] = {point[0], point[1]};
  int32_t found = Rdr(&RenderServices::pickObject, at);
  if (!accept(found)) {
    found = 0;
    RdrInfo info{};
    Rdr(&RenderServices::getInfo, &info);
    // The third long: 1 when the renderer's pick already looks around the pixel.
    if (info.drawState != 1) {
      // Tries the 3 by 3 block around the pixel, column by column, and the first accepted hit
      // wins. For the point (10, 20) the order is (9, 19), (9, 20), (9, 21), then the columns 10
      // and 11.
      for (int32_t x = point[0] - 1; x <= point[0] + 1 && found == 0; ++x)
        for (int32_t y = point[1] - 1; y <= point[1] + 1 && found == 0; ++y) {
          const int32_t p[2] = {x, y};
          const int32_t n = Rdr(&RenderServices::pickObject, p);
          if (accept(n)) found = n;
        }
    }
  }
  // Each path after EnterRenderView must come through here, so the search above has no early
  // return.
  activeRenderView->LeaveRenderView();
  return found;
}

// Answers 0 only when nothing lies under the pixel, and a miss clears the selection unless it is
// being extended. A number without an object still answers 1 and leaves the selection as it is.
// The callback runs before the object is selected.
int32_t CGModel::SelectByHit(const int16_t* point, void (*callback)(CGObj* object)) {
  const int32_t hit = PixelHit(point);
  // A neighbour of the one selected part takes its place.
  if (selection != nullptr && selection->HitSelectedObj(extendSelection, hit) != nullptr) return 1;
  const int32_t number = PickObjectAt(point, 3);
  if (number == 0) {
    if (extendSelection == 0) DeselectAllObjs();
    return 0;
  }
  CGObj* o = LookupObject(number);
  if (o == nullptr) return 1;
  if (callback != nullptr) callback(o);
  int32_t part[2] = {0, 0};
  if (o->HitPoint(hit, part) != 0 && selection != nullptr)
    selection->SelectPart(o, part[0], part[1], extendSelection);
  else
    o->SelectObj(extendSelection);
  return 1;
}

// Moves the selected objects under a new parent, each keeping its place in the world. Object
// number 0 means the root of the current view. A refused target ends the call before anything
// moves, while a refused object is skipped and the others still move.
void CGModel::SelectLinkTarget(int32_t objectNumber, int32_t lockValue) {
  if (selection == nullptr) return;
  CGObj* target = GetObjectRoot();
  selection->SaveParents();
  if (objectNumber != 0) {
    target = LookupObject(objectNumber);
    if (target == nullptr) return;
    if (target == wpObject) {
      ErrQSet(kErrTools, kSevError, kToolErrLinkToPlane);
      return;
    }
    if ((target->linkFlags & kLinkInternal) != 0 && (target->linkFlags & kLinkConstruction) == 0) {
      ErrQSet(kErrTools, kSevError, kToolErrLinkToPart);
      return;
    }
    // A hidden target gives way to its parent object when it has one.
    if (target->IsShown() == 0 && ObjOf(target->parent) != nullptr) target = ObjOf(target->parent);
  }
  if (target == nullptr) return;
  struct Walk {
    CGModel* model;
    CGObj* target;
    int32_t lock;
  } walk{this, target, lockValue};
  // The objects first, then the moves: re-parenting changes the selection's order.
  BeginBlockUndo(kUndoTextMask);
  StateCapture states;
  const std::vector<CGObj*> selected = SelectedObjects(selection);
  for (CGObj* o : selected) states.Take(o);
  for (CGObj* o : selected) {
    if (o == walk.target) continue;
    bool inside = false;
    // Climbs from the target to the top. An object met on the way is an ancestor of the target,
    // and moving it there would close the tree into a loop, so it is skipped without an error.
    for (TNode* n = walk.target; n != nullptr && !inside; n = n->parent) inside = n == o;
    if (inside) continue;
    if (o == wpObject) {
      if (walk.target != objectRoot) ErrQSet(kErrTools, kSevError, kToolErrLinkPlaneObject);
      continue;
    }
    if ((o->linkFlags & kLinkInternal) != 0) {
      ErrQSet(kErrTools, kSevError, kToolErrLinkPart);
      continue;
    }
    bool watches = false;
    // Checks the target and its ancestors below the model's root: when one of them watches
    // something in the moved object's subtree, the move would make the two depend on each other.
    for (CGObj* up = walk.target; up != nullptr && up != objectRoot && !watches; up = ObjOf(up->parent))
      watches = WatchesSubtree(up, o) != 0;
    if (watches) {
      PostModelError(kModelErrWatchCycle);
      continue;
    }
    double world[16];
    // Must be taken before Detach, while the old parent still counts in the world matrix.
    ComputeWorldMatrix(o, world);
    TNode* oldParent = nullptr;
    int32_t index = 0;
    o->Detach(&oldParent, &index);
    o->SetRangesToCurrent(-1, 0);
    o->Attach(walk.target, 0);
    // The same place in the world under the new parent.
    double parentWorld[16], inverse[16];
    ComputeWorldMatrix(walk.target, parentWorld);
    // Vectors are rows here, so world = local * parent and local = world * inverse(parent).
    // Without rotation or scale, an object at x = 10 under a parent at x = 4 gets the local x = 6.
    // A parent matrix that cannot be inverted leaves the local matrix as it was.
    if (MatInvert(4, parentWorld, inverse) == 0) MatMul4(world, inverse, o->localMatrix);
    UpdateObjectTransform(o);
    o->SetRangesToCurrent(walk.lock, 1);
  }
  states.Record(this);
  selection->SnapshotForUndo();
  states.Record(this);
  EndBlockUndo();
  target->Activate();
  currentObject = target;
  PublishLinkNote(ObjLinkNote(), target, kNoteAttached);
  PublishLinkNote(GeoLinkNote(), target, kNoteAttached);
}

void CGModel::AlignSelection(int32_t lockMask) {
  if (selection == nullptr) return;
  // One undo step restores every aligned object.
  selection->SaveParents();
  BeginBlockUndo(kUndoTextMask);
  StateCapture states;
  const std::vector<CGObj*> selected = SelectedObjects(selection);
  for (CGObj* o : selected) states.Take(o);
  for (CGObj* o : selected) {
    // Takes the locks that are asked for and not yet set. With lockFlags 1 and lockMask 7 this
    // gives 6, so the component already locked keeps its value while the other two are aligned.
    const int32_t newLocks = ~o->lockFlags & lockMask;
    o->InvalidateObj();
    o->SetObjFlagsTree(kObjChanged, 1);
    double saved[16], ranges[14];
    // The matrix, ranges and locks are saved because the object wears temporary ones during the
    // alignment. The ranges and locks are put back at the end of the loop.
    o->GetLocalMatrix(saved);
    std::memcpy(ranges, o->ranges, sizeof ranges);
    const int32_t locks = o->lockFlags;
    std::memset(o->ranges, 0, sizeof o->ranges);
    o->ranges[12] = o->ranges[13] = 1.0;
    o->lockFlags = newLocks;
    const double zero[3] = {0, 0, 0}, one[3] = {1, 1, 1};
    AutoKey(o, kKeyPosition, zero);
    AutoKey(o, kKeyRotation, one);
    o->SetLocalMatrixLimited(saved);
    // The pinned components take their pinned values.
    double m[16];
    o->GetLocalMatrix(m);
    // Bits 0 to 2 pin the three position components, which sit in elements 12 to 14. With newLocks
    // 6 the second and third become 0 and the first stays.
    for (int32_t k = 0; k < 3; ++k)
      if ((newLocks & (1 << k)) != 0) m[12 + k] = 0.0;
    // Any one of bits 3 to 5 resets the whole rotation, not a single angle. Bit 6 sets the size to
    // 1.
    const bool turn = (newLocks & 0x38) != 0, scale = (newLocks & 0x40) != 0;
    if (turn || scale) {
      // The size is the length of the first row, so (0, 2, 0) gives 2. A rotation reset alone thus
      // leaves 2 on the whole diagonal, and with the scale bit as well it leaves 1.
      double s = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
      if (scale) s = 1.0;
      if (turn) {
        for (int32_t r = 0; r < 3; ++r)
          for (int32_t c = 0; c < 3; ++c) m[r * 4 + c] = r == c ? s : 0.0;
      } else {
        // Reached only with the scale bit set, so s is 1 and each row is brought to unit length
        // with its direction kept: (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8). A row of zero
        // length is left alone, which avoids a division by zero.
        for (int32_t r = 0; r < 3; ++r) {
          const double l = std::sqrt(m[r * 4] * m[r * 4] + m[r * 4 + 1] * m[r * 4 + 1] + m[r * 4 + 2] * m[r * 4 + 2]);
          for (int32_t c = 0; c < 3 && l > 0.0; ++c) m[r * 4 + c] *= s / l;
        }
      }
    }
    o->SetLocalMatrix(m);
    std::memcpy(o->ranges, ranges, sizeof ranges);
    o->lockFlags = locks;
    o->SetRangesToCurrent(o->lockFlags, 1);
    UpdateObjectTransform(o);
  }
  selection->changeMatrix[15] = 3.0;
  states.Record(this);
  selection->SnapshotForUndo();
  states.Record(this);
  EndBlockUndo();
}

int32_t CGModel::IsCurrentObjOpen() { return currentObject != nullptr ? currentObject->IsObjOpen() : 0; }

void CGModel::SetCurrentObjOpen(int32_t flag) {
  if (currentObject == nullptr) return;
  currentObject->Activate();
  SetSelectionOpen(flag);
}

// When objects are closed, the part entries are dropped after the snapshot, so that the snapshot
// is still taken with them in the selection.
void CGModel::SetSelectionOpen(int32_t flag) {
  if (selection == nullptr) return;
  selection->SaveParents();
  selection->ForEachSelected([](CGObj* o, void* user) { o->SetObjOpen(*static_cast<int32_t*>(user)); }, &flag);
  selection->SnapshotForUndo();
  if (flag == 0) selection->DropPartEntries();
  RedrawModel();
}

void CGModel::MaskSelection(int32_t mask, int32_t set) {
  if (selection == nullptr) return;
  selection->SaveParents();
  BeginBlockUndo(kUndoTextMask);
  StateCapture states;
  auto change = [&](CGObj* o) {
    // The state must be taken before the bits change, or undo would return to the changed word.
    states.Take(o);
    if (set != 0)
      o->visible |= mask;
    else
      o->visible &= ~mask;
  };
  for (CGObj* o : SelectedObjects(selection)) {
    // Skips the working-plane grid together with its children. The test inside the walk below
    // skips just the grid itself, since a return there does not stop the walk from going on to the
    // children.
    if (o == wpObject) continue;
    if ((o->objFlags & kObjSelected) == 0 && (mask & kObjVisible) != 0) o->objFlags = kObjChangedAndDirty;
    o->InvalidateObj();
    change(o);
    if (!IsNodeLink(o->firstChild)) continue;
    WalkTree(o->firstChild, [&](TNode* n) {
      CGObj* d = ObjOf(n);
      if (d == nullptr || d == wpObject) return;
      // Internal parts keep their visibility, with two exceptions: trims, and lines directly under
      // an axis object.
      if ((d->linkFlags & kLinkInternal) != 0) {
        CGObj* up = ObjOf(d->parent);
        const TypeTag tag = d->GetTag();
        const bool counts = tag == kTagTrim || (tag == kTagLine && up != nullptr && up->GetTag() == kTagAxis);
        if (!counts) return;
      }
      NotifyObjChanged(d);
      change(d);
    });
  }
  // The visibility words of the descendants undo here; the selection's snapshot
  // holds the selected objects' other state.
  states.Record(this);
  selection->SnapshotForUndo();
  states.Record(this);
  PostUndoUpdate();
  EndBlockUndo();
}

// Applies one of four rules to the descendants of the model's root, the root itself excepted. An
// unknown `op` changes nothing.
void CGModel::MaskObjects(int32_t mask, int32_t bits, int32_t op) {
  if (objectRoot == nullptr || !IsNodeLink(objectRoot->firstChild)) return;
  BeginBlockUndo(kUndoTextMask);
  StateCapture states;
  WalkTree(objectRoot->firstChild, [&](TNode* n) {
    CGObj* o = ObjOf(n);
    if (o == nullptr) return;
    const int32_t old = o->visible;
    int32_t now = old;
    switch (op) {
      case 0: now = bits; break;
      // Rule 1 asks whether any mask bit is set, rule 2 whether all of them are. With old 6, mask
      // 3 and bits 8, rule 1 finds bit 2 and gives 14, while rule 2 misses bit 1 and clears the 8,
      // leaving 6.
      case 1: now = (old & mask) != 0 ? old | bits : old & ~bits; break;
      case 2: now = (old & mask) == mask ? old | bits : old & ~bits; break;
      case 3: now = old ^ bits; break;
      default: return;
    }
    // Unchanged objects are not captured, so when nothing changes Record has no states and adds no
    // step.
    if (now == old) return;
    states.Take(o);
    o->visible = now;
    if (((now ^ old) & kObjVisible) != 0) o->objFlags |= kObjChangedAndDirty;
  });
  states.Record(this);
  EndBlockUndo();
  int32_t rect[4];
  Rdr(&RenderServices::getViewRect, rect);
  NotifyObjChanged(nullptr);
}

CObject* CGModel::SelectAllVisible() {
  CGObj* root = GetObjectRoot();
  if (root == nullptr) return nullptr;
  DeselectAllObjs();
  SetMatrixNoteFilter(1);
  // Looks at the direct children of the view's root only. Deeper objects are not selected by
  // themselves.
  for (TNode* n = root->firstChild; IsNodeLink(n); n = n->next)
    if (CGObj* o = ObjOf(n); o != nullptr && (o->visible & kObjVisible) != 0) o->SelectObj(1);
  InvalidateWindow();
  return this;
}

void CGModel::BeginLightChange() {
  if (auto* light = dynamic_cast<CGLight*>(currentLight)) light->SaveLightMatrix();
}

void CGModel::EndLightChange() {
  if (auto* light = dynamic_cast<CGLight*>(currentLight)) light->EndLightChange();
}

// Mode 0 gives the current material to the selected objects and undoes through the selection's
// snapshot. Any other mode also reaches their descendants, which that snapshot does not cover, so
// each former material is recorded by the material undo.
CObject* CGModel::SetMaterialSelectMode(int32_t mode) {
  gMaterialMode = mode;
  if (currentMaterial == nullptr || selection == nullptr) return nullptr;
  if (gMaterialMode == 0) {
    selection->SaveParents();
    selection->ForEachSelected([](CGObj* o, void* user) { o->SetMaterial(static_cast<CObject*>(user)); },
                               currentMaterial);
    selection->SnapshotForUndo();
    return this;
  }
  BeginMaterialUndo();
  std::vector<CGObj*> done;
  auto give = [&](CGObj* o) {
    // A selected descendant of a selected object is given the material once, so
    // that its former one comes back.
    for (CGObj* d : done)
      if (d == o) return;
    done.push_back(o);
    // The former material is read and recorded before the new one replaces it.
    AddMaterialUndo(o, o->GetMaterial());
    o->SetMaterial(currentMaterial);
  };
  for (CGObj* o : SelectedObjects(selection)) {
    give(o);
    if (IsNodeLink(o->firstChild))
      WalkTree(o->firstChild, [&](TNode* n) {
        if (CGObj* d = ObjOf(n)) give(d);
      });
  }
  EndMaterialUndo();
  RedrawModel();
  return this;
}

void CGModel::ReplaceMaterial(CObject* oldMaterial) {
  if (materialGroup == nullptr || objectRoot == nullptr) return;
  CObject* current = materialGroup->CurrentMember();
  // The root is handled apart because the walk below starts at its first child. The replacement is
  // the material group's current member, so the caller must make the wanted material current
  // first.
  if (objectRoot->GetMaterial() == oldMaterial) objectRoot->SetMaterial(current);
  if (IsNodeLink(objectRoot->firstChild))
    WalkTree(objectRoot->firstChild, [&](TNode* n) {
      if (CGObj* o = ObjOf(n); o != nullptr && o->GetMaterial() == oldMaterial) o->SetMaterial(current);
    });
}

// With `extend` 0 the first user of the material is activated and opened in its editor; otherwise
// each user joins the selection. Users are shown surfaces with an object number, grids excepted.
// The answer is 1 when at least one was found.
int32_t CGModel::SelectUsersOfMaterial(int32_t extend, CObject* material) {
  bool found = false, activated = false;
  if (extend == 0) DeselectAllObjs();
  WalkTree(this, [&](TNode* n) {
    CGObj* o = ObjOf(n);
    if (o == nullptr || o->IsShown() == 0 || !IsSurface(o) || o->objNumber == 0 || o->GetTag() == kTagGrid ||
        o->GetMaterial() != material)
      return;
    if (extend == 0) {
      // The walk cannot be broken off, so later matches are passed over here.
      if (activated) return;
      o->Activate();
      o->Edit();
      found = activated = true;
      return;
    }
    if ((o->linkFlags & kLinkInternal) != 0 && (o->linkFlags & kLinkConstruction) != 0) {
      if (CGObj* up = ObjOf(o->parent); up != nullptr && selection != nullptr) selection->SetSelectedObj(up, 1);
    } else {
      o->CGLink::Activate();
      if (selection != nullptr) selection->SetSelectedObj(o, 1);
    }
    found = true;
  });
  InvalidateWindow();
  return found ? 1 : 0;
}

// Uses the same conditions as SelectUsersOfMaterial, so the two must be changed together.
void CGModel::UpdateMaterialObjects(CObject* material) {
  WalkTree(this, [&](TNode* n) {
    CGObj* o = ObjOf(n);
    if (o != nullptr && o->IsShown() != 0 && IsSurface(o) && o->objNumber != 0 && o->GetTag() != kTagGrid &&
        o->GetMaterial() == material)
      NotifyObjChanged(o);
  });
  InvalidateWindow();
}

// ---- Searching by name ----

int32_t CGModel::FindByName(int32_t objectsOnly, int32_t matchMode, const char* text) {
  BeginSearch(this, objectsOnly, matchMode, text);
  // A new search forgets the former match, and when this one fails NotFound sets the starting
  // place again.
  gSearch.lastFound = nullptr;
  SearchFrom(this, FirstChildOf(this));
  InvalidateWindow();
  gSearch.text = nullptr;
  if (gSearch.found) {
    // A match that was only selected is opened here. One that SearchMatch already opened is not
    // opened twice.
    if (currentObject != nullptr && !gSearch.activated) currentObject->Edit();
  } else {
    NotFound(this);
  }
  return gSearch.found ? 1 : 0;
}

int32_t CGModel::FindAgain(int32_t objectsOnly, int32_t matchMode, const char* text) {
  BeginSearch(this, objectsOnly, matchMode, text);
  Link* last = gSearch.lastFound.Get();
  bool editorStep = true;
  if (last == nullptr) {
    NotFound(this);
  } else {
    // Goes on after the former match and, when the rest of the tree has none, starts again at the
    // first child. The second walk covers the former match too, so a single match is found again
    // each time.
    if (!SearchFrom(this, NextInTree(last, this)) && !SearchFrom(this, FirstChildOf(this))) {
      NotFound(this);
      editorStep = false;
    }
    if (editorStep && gSearch.found && currentObject != nullptr && !gSearch.activated) currentObject->Edit();
  }
  if (gSearch.found) InvalidateWindow();
  gSearch.text = nullptr;
  return gSearch.found ? 1 : 0;
}

int32_t CGModel::FindAll(int32_t objectsOnly, int32_t matchMode, const char* text) {
  BeginSearch(this, objectsOnly, matchMode, text);
  const bool first = SearchFrom(this, FirstChildOf(this));
  bool anyActivated = gSearch.activated;
  // After the first match further objects are just selected, so a search does not open an editor
  // for each of them. Matches that are not objects are still activated and edited.
  gSearch.objectsOnly = 1;
  while (gSearch.found && gSearch.lastFound.Get() != nullptr) {
    // SearchMatch and SearchFrom stop at once while this flag is set, so it must be cleared before
    // each further step.
    gSearch.found = false;
    TNode* next = NextInTree(gSearch.lastFound.Get(), this);
    if (!SearchFrom(this, next)) break;
    anyActivated = anyActivated || gSearch.activated;
  }
  InvalidateWindow();
  gSearch.text = nullptr;
  if (first) {
    if (currentObject != nullptr && !anyActivated) currentObject->Edit();
  } else {
    NotFound(this);
  }
  // The last round of the loop leaves the flag false, so the result of the first search is put
  // back.
  gSearch.found = first;
  return first ? 1 : 0;
}

// ---- The object root of the current view ----

CGObj* CGModel::GetObjectRoot() {
  // The view holds its root by id. When the id is 0 or no longer names an object, the model's own
  // root is answered, so a deleted view root needs no clearing.
  if (auto* view = ViewOf(currentView); view != nullptr && view->rootObject != 0) {
    if (auto* root = dynamic_cast<CGObj*>(static_cast<CObject*>(ObjectFromId(view->rootObject)))) return root;
  }
  return objectRoot;
}

void CGModel::SetObjectRoot(CGObj* object) {
  // With a current view only that view's root changes, and null returns it to the model's own
  // root. objectRoot itself is replaced only when no view is current.
  if (auto* view = ViewOf(currentView)) {
    view->rootObject = object != nullptr ? object->GetObjectId() : 0;
    return;
  }
  objectRoot = object;
}
