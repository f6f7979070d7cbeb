/*
 * Supplies the native functions behind the scene-model script words. A word reads its arguments
 * from the ScriptCall, finds the current model and passes the work to that model, its selection,
 * its view or the renderer; without a model most words quietly give an empty result or 0. The
 * transform words build up one shared working matrix, which the delta words then apply to the
 * selection or the view between a Begin and an End word. An interactive change may stay open
 * between calls as a pending mode, and the Begin words close it before they start their own
 * change. InstallModelWords resets the shared state and binds the table before it sets the
 * registrars, and RemoveModelWords undoes this in reverse.
 */
#include "model/words/ModelWords.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "core/BlockUndo.h"
#include "core/LnkTmplt.h"
#include "core/Notify.h"
#include "model/EscapeCheck.h"
#include "core/ObjectFactory.h"
#include "model/document/CGModel.h"
#include "model/objects/CGLink.h"
#include "model/objects/CGObj.h"
#include "model/editing/CGSelect.h"
#include "model/views/CGView.h"
#include "model/services/EditHooks.h"
#include "model/GeometryHelpers.h"
#include "model/words/GeometryWordList.h"
#include "model/services/ModelHost.h"
#include "model/ModelErrors.h"
#include "model/document/ModelMembers.h"
#include "model/document/ModelNotes.h"
#include "model/services/RenderViewLink.h"
#include "model/editing/CWorkPlane.h"
#include "model/objects/ObjectViewMatrices.h"
#include "model/services/RenderServices.h"
#include "model/words/ToolWordList.h"
#include "model/editing/UndoRecords.h"
#include "model/views/WatchLinks.h"
#include "model/words/WordArguments.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/korvath/Text.h"
#include "platform/korvath/Vect.h"
#include "script/Registration.h"

namespace {

// More copies along one axis than any document could hold is a script's mistake.
constexpr int32_t kMaxReplicateCount = 10000;
// Class 16: a camera that a view shows is not deleted.
constexpr int32_t kViewErrCameraInUse = 41;
// The style a render view in its fast mode reports.
constexpr int32_t kFastViewStyle = 2048;
// Pi / 2: the MatPostRotate functions are given their angles in radians.
constexpr double kQuarterTurn = 1.5707963267948966;
// Memory an image must leave free, and the deepest pixel a script may ask for.
constexpr int64_t kMemoryReserve = 6000000;
constexpr int32_t kMaxRenderDepth = 64;
constexpr TypeTag kTagCurveClass = MakeTag("CURV");
constexpr TypeTag kTagItemTemplate = MakeTag("ITMT");

ScriptResult GetCurrentModelWord(ScriptCall&) {
  CGModel* model = GetCurrentModel();
  // Scripts hold a model as its registered id, which ObjectArgument turns back into the object; 0
  // stands for no model.
  return ScriptLong(model != nullptr ? static_cast<int32_t>(RegisterObject(model)) : 0);
}

ScriptResult ReadCurrentModelWord(ScriptCall&) {
  CGModel* model = GetCurrentModel();
  if (model == nullptr) return ScriptLong(0);
  // The file is read first because the plane flags and the current object tested below belong to
  // the model as it stands after reading. The word answers 0 in every case, so a script learns
  // nothing from the result.
  model->ReadFile();
  // The planes show as the document says, the working plane only with a ruler.
  if (model->wpVisible != 0) {
    if (GetCurrentRuler() != nullptr)
      SetWPVis(1);
    else
      model->wpVisible = 0;
  }
  if (model->gpVisible != 0) SetGPVis(1);
  if (model->currentObject != nullptr) model->currentObject->Activate();
  return ScriptLong(0);
}

ScriptResult WriteCurrentModelWord(ScriptCall&) {
  if (CGModel* model = GetCurrentModel()) model->WriteFile();
  return ScriptLong(0);
}

// ZoomToRect(rect, factor): rect is four longs in pixels of the active render view,
// in either order of its corners.
ScriptResult ZoomToRectWord(ScriptCall& call) {
  int32_t rect[4];
  double factor = 0.0;
  // Both arguments are checked before anything moves, and a negative factor is refused. The option
  // key is sampled at the moment the word runs.
  if (!call.GetPixelRect(0, rect, false) || !call.RealIn(1, 0.0, kScriptCoordinateLimit, &factor)) return {};
  ZoomToRect(rect, factor, EditOptionKeyDown());
  return {};
}

// The clipboard and duplication words act on the current model's selection.
ScriptResult GeoCopyWord(ScriptCall&) {
  if (CGModel* model = GetCurrentModel()) model->CopySelection();
  return {};
}

ScriptResult GeoPasteWord(ScriptCall&) {
  if (CGModel* model = GetCurrentModel()) model->PasteSelection();
  return {};
}

ScriptResult GeoDuplicateWord(ScriptCall&) {
  if (CGModel* model = GetCurrentModel()) model->DuplicateSelection(1, 1);
  return {};
}

ScriptResult AddCameraWord(ScriptCall&) {
  if (CGModel* model = GetCurrentModel()) model->AddCamera();
  return {};
}

// The model's shared variables live from start-up to shut-down.
ScriptResult InitGeometryModelWord(ScriptCall&) {
  RegisterModelNotes();
  return {};
}

ScriptResult QuitGeometryModelWord(ScriptCall&) {
  UnregisterModelNotes();
  return {};
}

// Bound so that a script calling the word finds a native; it changes nothing and gives an empty
// result.
ScriptResult PrepareModelWord(ScriptCall&) { return {}; }

// ---- Working matrix and pending interactive changes ----

// The state these words keep between calls; ResetModelWordState gives it back.
struct WordState {
  // A 4 x 4 matrix with its translation in elements 12 to 14. The transform words add to it one
  // after another, and neither the Begin nor the End words clear it, so a script starts a fresh
  // transform with ApplyIdent. OrientCurrentView overwrites it as well.
  double matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // Zeros handed to SetViewPivot when a view change starts. The pivot as it moves with the view is
  // read through GetViewPivot, not from here.
  double pivot[3] = {};
  // The change left open between calls: 0 none, 1 a selection change, 2 a view change, 3 a light
  // change. OpenPendingMode sets it and ClosePendingMode ends it.
  int32_t pendingMode = 0;
  // The render style to put back when mode 1 or 2 closes; it has no meaning while neither is open.
  int32_t savedRenderStyle = 0;
};
// WordWorkingMatrix returns a pointer into this one instance. ResetModelWordState assigns over it
// in place, so such a pointer stays valid and sees the reset values.
WordState gWords;

// Pixel coordinates a script gave: script error 11 beyond the screen's reach.
bool PixelsInReach(const int32_t* values, int32_t n) {
  // Both limits are themselves accepted, and the first value beyond them raises the error and ends
  // the test. Words that narrow a point to int16_t do so after this check.
  for (int32_t i = 0; i < n; ++i)
    if (values[i] < -kScriptPixelLimit || values[i] > kScriptPixelLimit) {
      IntrprtError(kScrErrTypeMismatch);
      return false;
    }
  return true;
}

// The cast turns a missing view and a current view of another class into null alike. A non-null
// result therefore also proves that the model is there, which DrawModelWord and GetObjectStyleWord
// rely on when they test nothing else.
CGView* CurrentView(CGModel* model) { return model != nullptr ? dynamic_cast<CGView*>(model->currentView) : nullptr; }

// A model named by a script: script error 11 for anything else.
template <class T>
T* ObjectArgument(ScriptCall& call, int32_t i, TypeTag tag) {
  auto* object = static_cast<CObject*>(ObjectFromId(static_cast<ObjectId>(call.Long(i))));
  // The tag must match exactly, since it is what justifies the static_cast to T below. When null
  // comes back the script error has already been raised, so callers just return.
  if (object == nullptr || object->GetTag() != tag) {
    IntrprtError(kScrErrTypeMismatch);
    return nullptr;
  }
  return static_cast<T*>(object);
}

// The member function is a template argument, so each instance is an ordinary function that fits a
// row of kWords. It suits operations that take no argument and give no result.
template <void (CGModel::*op)()>
ScriptResult ModelOp(ScriptCall&) {
  if (CGModel* model = GetCurrentModel()) (model->*op)();
  return {};
}

// Like ModelOp, for operations that take one long; the script's value is passed on without a range
// check.
template <void (CGModel::*op)(int32_t)>
ScriptResult ModelLongOp(ScriptCall& call) {
  if (CGModel* model = GetCurrentModel()) (model->*op)(call.Long(0));
  return {};
}

ScriptResult SetCurrentModelWord(ScriptCall& call) {
  // With an error already pending the current model stays as it is, and the argument is not looked
  // at, so no second error is added. Naming the model that is already current does nothing.
  if (ErrAnyPending()) return {};
  CGModel* model = ObjectArgument<CGModel>(call, 0, kTagModel);
  if (model != nullptr && model != GetCurrentModel()) model->ActivateModel();
  return {};
}

ScriptResult SetCurrentViewWord(ScriptCall& call) {
  if (call.Long(0) == 0) {
    // Nudges the view's shared matrix so that its subscribers read it again.
    CGModel* model = GetCurrentModel();
    if (CGView* view = CurrentView(model)) {
      // A hook below 0 is passed over, and so is a note without data. Element 12 is the x
      // translation; adding 1.0 makes the shared value differ before Activate runs.
      if (Notify* notify = CurrentNotify(); notify != nullptr && view->viewmatHook >= 0)
        if (auto* data = static_cast<double*>(GetNoteData(notify, view->viewmatHook))) data[12] += 1.0;
      view->Activate();
    }
    return {};
  }
  if (CGView* view = ObjectArgument<CGView>(call, 0, kTagView)) view->Activate();
  return {};
}

ScriptResult DisposeViewWord(ScriptCall& call) {
  if (CGView* view = ObjectArgument<CGView>(call, 0, kTagView)) view->Delete();
  return {};
}

ScriptResult DrawModelWord(ScriptCall&) {
  CGModel* model = GetCurrentModel();
  if (CurrentView(model) == nullptr) return {};
  DrawCurrentModel();
  return {};
}

ScriptResult AddViewWord(ScriptCall&) {
  if (CGModel* model = GetCurrentModel()) model->AddViewToGroup();
  return {};
}

ScriptResult SelectPointWord(ScriptCall& call) {
  int32_t point[2];
  CGModel* model = GetCurrentModel();
  // The point is checked before the model, so a bad one raises its script error even when no model
  // is current.
  if (!call.GetLongs(0, point, 2) || !PixelsInReach(point, 2)) return ScriptLong(0);
  if (model == nullptr) return ScriptLong(0);
  const int16_t p[2] = {static_cast<int16_t>(point[0]), static_cast<int16_t>(point[1])};
  return ScriptLong(model->SelectPointAt(p));
}

ScriptResult SelectWorldObjWord(ScriptCall&) {
  CGModel* model = GetCurrentModel();
  if (model != nullptr && model->objectRoot != nullptr) model->objectRoot->Activate();
  return {};
}

ScriptResult DrawSelectWord(ScriptCall&) {
  CGModel* model = GetCurrentModel();
  if (model != nullptr && model->activeRenderView != nullptr && model->selection != nullptr)
    model->selection->DrawHighlights();
  return {};
}

ScriptResult ApplyDeltaSelectWord(ScriptCall& call) {
  // The working matrix is not cleared by this word, so a second call applies the same delta again.
  // Any nonzero argument counts as 1.
  if (CGModel* model = GetCurrentModel()) model->ApplySelectionDelta(gWords.matrix, call.Long(0) != 0 ? 1 : 0);
  return {};
}

// The counterpart of ModelOp for operations of the selection; without a model or a selection the
// word does nothing.
template <void (CGSelect::*op)()>
ScriptResult SelectionOp(ScriptCall&) {
  CGModel* model = GetCurrentModel();
  if (model != nullptr && model->selection != nullptr) (model->selection->*op)();
  return {};
}

ScriptResult ToggleEditWord(ScriptCall&) {
  if (CGModel* model = GetCurrentModel()) model->SetCurrentObjOpen(model->IsCurrentObjOpen() == 0 ? 1 : 0);
  return {};
}

ScriptResult ViewProjectWord(ScriptCall& call) {
  double distance = 0.0;
  if (!call.RealIn(1, -kScriptCoordinateLimit, kScriptCoordinateLimit, &distance)) return {};
  if (CGModel* model = GetCurrentModel()) model->SetCurrentViewProject(call.Long(0), distance);
  return {};
}

ScriptResult GetViewProjectWord(ScriptCall& call) {
  int32_t kind = 0;
  double distance = 0.0;
  if (CGModel* model = GetCurrentModel()) model->GetCurrentViewProject(&kind, &distance);
  // Without a model the script gets 0 and 0.0. If the first variable cannot be written, the second
  // is left alone.
  if (call.SetLongs(0, &kind, 1)) call.SetReals(1, &distance, 1);
  return {};
}

ScriptResult GetViewOffsetWord(ScriptCall& call) {
  int32_t point[2] = {};
  if (CGModel* model = GetCurrentModel()) model->GetActiveViewOffset(point);
  call.SetLongs(0, point, 2);
  return {};
}

ScriptResult SetViewOffsetWord(ScriptCall& call) {
  int32_t point[2];
  if (!call.GetLongs(0, point, 2) || !PixelsInReach(point, 2)) return {};
  if (CGModel* model = GetCurrentModel()) model->SetActiveViewOffset(point);
  return {};
}

ScriptResult ModelUpdateWord(ScriptCall&) {
  if (CGModel* model = GetCurrentModel()) {
    model->RedrawModel();
    model->InvalidateWindow();
  }
  return {};
}

// ---- Renderer words ----

ScriptResult SetRenderStyleWord(ScriptCall& call) {
  Rdr(&RenderServices::setRenderStyle, call.Long(0));
  return {};
}

ScriptResult GetRenderStyleWord(ScriptCall&) { return ScriptLong(Rdr(&RenderServices::getRenderStyle)); }

ScriptResult ClearDisplayWord(ScriptCall& call) {
  int32_t r[4];
  if (!call.GetPixelRect(0, r, false)) return {};
  const RdrRect rect{r[0], r[1], r[2], r[3]};
  Rdr(&RenderServices::clearRect, &rect);
  return {};
}

ScriptResult GetViewRectWord(ScriptCall& call) {
  int32_t rect[4] = {};
  RenderGetViewRect(rect);
  call.SetLongs(0, rect, 4);
  return {};
}

ScriptResult DoFinalRenderWord(ScriptCall&) {
  CGModel* model = GetCurrentModel();
  if (model == nullptr) return {};
  model->RenderFinal();
  pBeeper(10);
  return {};
}

// The object number at a pixel of the active render view; a renderer that does not
// pick exactly is asked again round the pixel.
int32_t PickAround(RenderViewLink* view, const int32_t* point) {
  // Entering and leaving must stay paired round all the picks, so the search ends through its loop
  // conditions and not through a return.
  view->EnterRenderView();
  int32_t found = Rdr(&RenderServices::pickObject, point);
  RdrInfo info{};
  Rdr(&RenderServices::getInfo, &info);
  // Tries the block of nine pixels row by row and stops at the first hit. For a point at (10, 20)
  // it asks (9, 19), (10, 19), (11, 19), then (9, 20) and so on, so where neighbours differ the
  // upper left one wins. A drawState of 1 skips the loop altogether.
  for (int32_t dy = -1; found == 0 && info.drawState != 1 && dy <= 1; ++dy)
    for (int32_t dx = -1; found == 0 && dx <= 1; ++dx) {
      const int32_t near[2] = {point[0] + dx, point[1] + dy};
      found = Rdr(&RenderServices::pickObject, near);
    }
  view->LeaveRenderView();
  return found;
}

ScriptResult RenderSelectWord(ScriptCall& call) {
  int32_t point[2];
  if (!call.GetLongs(0, point, 2) || !PixelsInReach(point, 2)) return ScriptLong(0);
  CGModel* model = GetCurrentModel();
  RenderViewLink* view = model != nullptr ? model->activeRenderView : nullptr;
  if (view == nullptr) return ScriptLong(0);
  return ScriptLong(PickAround(view, point));
}

// The renderer's pixel depth; a renderer in its one-bit fast mode answers the depth
// its render view keeps.
ScriptResult GetRenderDepthWord(ScriptCall&) {
  // Zeroed first, so a getInfo that fills nothing in leads to an answer of 0.
  RdrInfo info{};
  Rdr(&RenderServices::getInfo, &info);
  CGModel* model = GetCurrentModel();
  RenderViewLink* view = model != nullptr ? model->activeRenderView : nullptr;
  if (info.bitsPerPixel == 1 && view != nullptr) return ScriptLong(view->GetDepth());
  return ScriptLong(info.bitsPerPixel);
}

// The view's own root is the current object, or the whole model again; the
// working-plane grid is never a root.
ScriptResult SetViewRootWord(ScriptCall&) {
  CGModel* model = GetCurrentModel();
  if (model == nullptr) return {};
  // The word works as a switch. If the view shows only part of the model, the whole comes back
  // whatever object is current; only when the whole is already shown does the current object
  // become the root.
  if (model->GetObjectRoot() != model->objectRoot) {
    model->SetCurrentViewRoot(model->objectRoot);
    return {};
  }
  CGObj* current = model->currentObject;
  if (current == nullptr) return {};
  if (current == model->wpObject) {
    PostModelError(kModelErrGridAsRoot);
    return {};
  }
  model->SetCurrentViewRoot(current);
  return {};
}

ScriptResult SelectMaterialUsersWord(ScriptCall&) {
  CGModel* model = GetCurrentModel();
  if (model == nullptr) return ScriptLong(0);
  const int32_t found = model->SelectUsersOfMaterial(1, model->currentMaterial);
  if (found != 0) model->Refresh();
  return ScriptLong(found);
}

// The material of the object under the pixel becomes the current one.
ScriptResult HitObjectMaterialWord(ScriptCall& call) {
  int32_t point[2];
  if (!call.GetLongs(0, point, 2) || !PixelsInReach(point, 2)) return {};
  CGModel* model = GetCurrentModel();
  RenderViewLink* view = model != nullptr ? model->activeRenderView : nullptr;
  if (view == nullptr) return {};
  const int32_t number = PickAround(view, point);
  // A pixel that hits nothing, a number without an object and an object without a material all end
  // as null at the cast below, and the current material then stays as it was.
  CGObj* hit = number != 0 ? model->LookupObject(number) : nullptr;
  if (auto* material = dynamic_cast<CGLink*>(hit != nullptr ? hit->GetMaterial() : nullptr)) material->Activate();
  return {};
}

// The object's children move up under its parent, as one undoable step.
ScriptResult ChildrentoParentLinkWord(ScriptCall& call) {
  CGObj* object = nullptr;
  if (!WordObject(call, 0, false, &object)) return {};
  CGModel* model = GetCurrentModel();
  // The root and an object without a parent have no place to move their children to. WordRefuse is
  // called for its effect; the script gets an empty result either way.
  if (object == model->objectRoot || GetNodeParent(object) == nullptr) return ScriptResult{WordRefuse() ? ScriptResult{} : ScriptResult{}};
  const bool recursive = call.Long(1) != 0;
  // The block opens and closes under the same test, so the two calls stay paired. The plain form
  // makes its one call to RecordChildLinkUndo without a block round it.
  if (recursive) BeginBlockUndo(kUndoTextModelSetting);
  RecordChildLinkUndo(object, recursive ? 1 : 0);
  if (recursive) EndBlockUndo();
  object->Activate();
  model->Refresh();
  return {};
}

ScriptResult ViewStyleWord(ScriptCall& call) {
  CGModel* model = GetCurrentModel();
  RenderViewLink* view = model != nullptr ? model->activeRenderView : nullptr;
  if (view == nullptr) return {};
  // Everything up to LeaveRenderView works inside the entered view. Every view showing the same
  // CGView is redrawn too, since the style change concerns what they show.
  view->EnterRenderView();
  view->SetViewRenderStyle(call.Long(0));
  if (auto* shown = dynamic_cast<CGView*>(view->GetShownView())) shown->RedrawShowingViews();
  view->MarkObjChanged(nullptr);
  model->InvalidateWindow();
  view->LeaveRenderView();
  if (model->objectRoot != nullptr) model->objectRoot->SetObjFlagsTree(kObjChanged, 0);
  return {};
}

// ---- Construction objects ----

bool IsConstruction(const TNode* node) {
  // Null and nodes that are not links both fail the cast and count as no construction, so callers
  // need not test first.
  const auto* link = dynamic_cast<const CGLink*>(node);
  return link != nullptr && (link->linkFlags & kLinkConstruction) != 0;
}

// True when a non-construction hangs anywhere below the node.
bool HoldsOtherObjects(const TNode* node) {
  // An ordinary object settles the answer at once, while a construction has to be searched further
  // down. With a construction A holding a construction B that holds a cube, the call for A goes
  // into B, finds the cube and gives true.
  for (const TNode* c = node->firstChild; IsNodeLink(c); c = c->next)
    if (dynamic_cast<const CGObj*>(c) != nullptr && (!IsConstruction(c) || HoldsOtherObjects(c))) return true;
  return false;
}

// Walks the tree depth first, parents before their children, and searches ordinary objects for
// constructions below them. The visitor returns true to keep the walk out of the subtree of the
// construction it was given, false to let it go on inside.
template <class Visit>
void ForEachConstruction(TNode* node, Visit visit) {
  for (TNode* c = node->firstChild; IsNodeLink(c);) {
    // Taken before the visit, so the walk can go on even if the visitor unlinks the node.
    TNode* next = c->next;
    auto* object = dynamic_cast<CGObj*>(c);
    // A construction taken whole takes its subtree with it.
    if (object == nullptr || !IsConstruction(object) || !visit(object)) ForEachConstruction(c, visit);
    c = next;
  }
}

ScriptResult HideConstrsWord(ScriptCall&) {
  CGModel* model = GetCurrentModel();
  if (model == nullptr || model->objectRoot == nullptr) return {};
  // Returning false keeps the walk going down, so constructions nested in others are invalidated
  // too.
  ForEachConstruction(model->objectRoot, [](CGObj* o) {
    o->InvalidateObj();
    return false;
  });
  model->RedrawModel();
  return {};
}

ScriptResult RemoveConstrsWord(ScriptCall&) {
  CGModel* model = GetCurrentModel();
  if (model == nullptr || model->objectRoot == nullptr || model->selection == nullptr) return {};
  // DeleteSelected below removes whatever is selected. Without this step the objects the user had
  // selected would go along with the constructions.
  model->DeselectAllObjs();
  ForEachConstruction(model->objectRoot, [](CGObj* o) {
    // A fixed construction stays, but returning false still lets the walk look for removable ones
    // beneath it.
    if ((o->linkFlags & kLinkFixed) != 0) return false;
    o->InvalidateObj();
    // Objects that are not constructions are never removed with one.
    if (HoldsOtherObjects(o)) {
      // The error is posted for each construction held back this way. The walk still goes inside:
      // if a construction A holds both a cube and an empty construction B, A stays and B is
      // selected for removal.
      PostModelError(kModelErrConstruction);
      return false;
    }
    o->SelectObj(1);
    return true;
  });
  // Deleting waits until the walk is over, so the tree does not change while it is being walked.
  model->selection->DeleteSelected();
  model->RedrawModel();
  return {};
}

// ---- Matrix words ----

ScriptResult MatMulWord(ScriptCall& call) {
  double a[16], b[16], out[16];
  // Both factors are copied into locals before the result is written, so a script may name one of
  // its input arrays as the output.
  if (!call.GetReals(0, a, 16) || !call.GetReals(1, b, 16)) return {};
  MatMul4(a, b, out);
  call.SetReals(2, out, 16);
  return {};
}

// A singular matrix leaves out as it was.
ScriptResult MatInvertWord(ScriptCall& call) {
  double m[16], out[16];
  // The output argument is read as well, which makes sure that it holds sixteen reals before
  // anything is computed.
  if (!call.GetReals(0, m, 16) || !call.GetReals(1, out, 16)) return {};
  if (MSMatInvert(m, out) == 0) call.SetReals(1, out, 16);
  return {};
}

// ---- Words with simple results ----

template <TypeTag tag>
ScriptResult GroupTagWord(ScriptCall&) {
  return ScriptLong(static_cast<int32_t>(tag));
}

ScriptResult GetFocalLengthWord(ScriptCall&) {
  const CGView* view = CurrentView(GetCurrentModel());
  // Dividing by 72 is the inverse of what GeoReplicateArrayWord does to its spacing: an
  // eyeDistance of 144 is reported as 2.0. Without a view the answer is 0.0.
  return ScriptReal(view != nullptr ? view->eyeDistance / 72.0 : 0.0);
}

ScriptResult GetViewCenterWord(ScriptCall& call) {
  // The translation of the inverse view matrix is the point that the view maps to its own origin,
  // given in world coordinates. Without a view the script gets zeros.
  double centre[3] = {};
  if (const CGView* view = CurrentView(GetCurrentModel()))
    for (int i = 0; i < 3; ++i) centre[i] = view->inverseMatrix[12 + i];
  call.SetReals(0, centre, 3);
  return {};
}

ScriptResult GetViewScaleWord(ScriptCall& call) {
  double scale[3] = {1.0, 1.0, 1.0};
  if (const CGView* view = CurrentView(GetCurrentModel()))
    for (int i = 0; i < 3; ++i) {
      const double* row = view->viewMatrix + 4 * i;
      // The length of a row of the upper 3 x 3 part is the scale along that axis, whatever the
      // rotation: a row (0, 2, 0) gives 2. A mirrored axis still gives a positive number, as the
      // length has no sign.
      scale[i] = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
    }
  call.SetReals(0, scale, 3);
  return {};
}

ScriptResult GetObjectStyleWord(ScriptCall&) {
  CGModel* model = GetCurrentModel();
  if (CurrentView(model) == nullptr) return ScriptLong(0);
  CGObj* current = model->selection != nullptr ? model->selection->GetSelectedObj(0) : nullptr;
  // With several objects selected, the first one speaks for all; with none, the default for new
  // styles is given. Only the low 16 bits are returned, so a stored -1 comes back as 65535.
  return ScriptLong((current != nullptr ? current->renderLevel : model->defaultObjectStyle) & 0xFFFF);
}

ScriptResult MultObjectSelectWord(ScriptCall&) {
  CGModel* model = GetCurrentModel();
  // The callback takes a plain function pointer, so the lambda cannot capture and the counter
  // travels through the user pointer.
  int32_t count = 0;
  if (model != nullptr && model->selection != nullptr)
    model->selection->ForEachSelected([](CGObj*, void* user) { ++*static_cast<int32_t*>(user); }, &count);
  return ScriptLong(count);
}

// ---- The working matrix ----

ScriptResult ApplyIdentWord(ScriptCall&) {
  MatIdent(4, gWords.matrix);
  return {};
}

// One body for the three axis words, with the matrix function as template argument. The angle is
// in radians, and the turn is added after whatever the working matrix already does.
template <void (*rotate)(double, double*)>
ScriptResult ApplyAxisRotationWord(ScriptCall& call) {
  double angle = 0.0;
  if (call.RealIn(0, -kScriptCoordinateLimit, kScriptCoordinateLimit, &angle)) rotate(angle, gWords.matrix);
  return {};
}

ScriptResult ApplyTranslationWord(ScriptCall& call) {
  double v[3];
  // Source and destination are the same matrix, so the move is added to what is there.
  // ApplyRotationWord depends on such moves taking effect in the order they are called.
  if (call.GetCoordinates(0, v, 3)) MatTranslate(4, gWords.matrix, v, gWords.matrix);
  return {};
}

ScriptResult ApplyScaleWord(ScriptCall& call) {
  double v[3];
  if (call.GetCoordinates(0, v, 3)) MatScale(4, gWords.matrix, v, gWords.matrix);
  return {};
}

ScriptResult ApplyRotationWord(ScriptCall& call) {
  double centre[3], axis[3], angle = 0.0;
  if (!call.GetCoordinates(0, centre, 3) || !call.GetCoordinates(1, axis, 3) ||
      !call.RealIn(2, -kScriptCoordinateLimit, kScriptCoordinateLimit, &angle))
    return {};
  // An axis this short has no usable direction to build a frame from, and so small an angle would
  // turn nothing. In both cases the working matrix stays exactly as it was.
  if (std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]) < 1e-10 || std::fabs(angle) < 1e-10)
    return {};
  // R = transpose(F) x (F turned about its Z axis), F the frame whose Z is the axis.
  const double origin[3] = {};
  double frame[16], turned[16], back[16], rotation[16];
  MatFromNormal(origin, axis, frame);
  MatCopy(4, frame, turned);
  MatPostRotateZ(angle, turned);
  MatTranspose(4, frame, back);
  MatMul4(back, turned, rotation);
  const double toOrigin[3] = {-centre[0], -centre[1], -centre[2]};
  // Moving the centre to the origin, turning and moving back leaves the centre where it was. With
  // the centre at (1, 0, 0), that point goes to (0, 0, 0), is not moved by the turn and returns to
  // (1, 0, 0).
  MatTranslate(4, gWords.matrix, toOrigin, gWords.matrix);
  MatMul4(gWords.matrix, rotation, gWords.matrix);
  MatTranslate(4, gWords.matrix, centre, gWords.matrix);
  return {};
}

// ---- The four-view layout ----

CGView* ViewNamed(CGModel* model, const char* name) {
  // Needs a view group, which the caller has to check. The first view in list order with exactly
  // this name wins, and the comparison tells upper from lower case.
  for (TNode* c = model->viewGroup->firstChild; IsNodeLink(c); c = c->next) {
    auto* view = dynamic_cast<CGView*>(c);
    if (view == nullptr) continue;
    char own[kLinkNameSize];
    view->GetName(own);
    if (std::strcmp(own, name) == 0) return view;
  }
  return nullptr;
}

// Turns the current view to look along an axis (0 from the top, 1 from the left,
// 2 from the front) about its centre, keeping its scale, as one view change.
void OrientCurrentView(CGModel* model, int32_t pane) {
  // Any open change is finished first, because the code below takes over the working matrix and
  // the pivot. Whatever transform a script had built up in the matrix is lost.
  ClosePendingMode();
  MatIdent(4, gWords.matrix);
  // The same test guards EndCurrentViewChange at the end, so beginning and ending stay paired.
  if (gWords.pendingMode == 0) model->BeginCurrentViewChange();
  gWords.pivot[0] = gWords.pivot[1] = gWords.pivot[2] = 0.0;
  SetViewPivot(gWords.pivot);
  CGView* view = CurrentView(model);
  if (view != nullptr) {
    const double toOrigin[3] = {-view->inverseMatrix[12], -view->inverseMatrix[13], -view->inverseMatrix[14]};
    double scale[3];
    for (int i = 0; i < 3; ++i) {
      const double* row = view->viewMatrix + 4 * i;
      scale[i] = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
    }
    // The order matters: the centre moves to the origin, the turn happens about it, and the old
    // scale is applied last. The scale is measured from the view matrix before it changes, which
    // is what keeps the zoom.
    MatTranslate(4, gWords.matrix, toOrigin, gWords.matrix);
    // Pane 2 takes neither branch: the unturned orientation is already the front view.
    if (pane == 0) MatPostRotateX(kQuarterTurn, gWords.matrix);
    if (pane == 1) MatPostRotateY(kQuarterTurn, gWords.matrix);
    MatScale(4, gWords.matrix, scale, gWords.matrix);
    // A locked view keeps its place ("SetViewMatrix" leaves it).
    if (ScriptNative place = BoundScriptNative("SetViewMatrix")) {
      // The native is called without arguments; the matrix built above is the one that
      // WordWorkingMatrix gives out. If no module has bound the word, the view keeps its old
      // orientation.
      ScriptCall none;
      place(none);
    }
  }
  if (gWords.pendingMode == 0) {
    model->NotifyObjChanged(nullptr);
    model->EndCurrentViewChange();
  }
}

// AssignFourViews: the active document's views show the top, left, front and
// three-quarter views of the model (found by name in the view group, made when
// missing); the first three are turned to their axes and drawn fast.
ScriptResult AssignFourViewsWord(ScriptCall&) {
  CGModel* model = GetCurrentModel();
  const DocViewLayoutOps* docs = GetDocViewLayoutOps();
  if (model == nullptr || model->viewGroup == nullptr) return {};
  constexpr int32_t kPaneNames[4] = {522, 523, 524, 525};
  char names[4][256];
  for (int32_t i = 0; i < 4; ++i) UtlLoadString(kPaneNames[i], names[i], 256);
  char further[256];
  UtlLoadString(kCameraViewNameString, further, sizeof further);
  // Must be matched by the release after the loop. That is why a failure in the loop leaves it
  // with break rather than returning.
  SetViewsFrozen(1);
  // Only the views of a document that shows this model.
  const ModelDocumentOps* owner = GetModelDocumentOps();
  const bool shown = owner != nullptr && owner->countDocViews != nullptr && owner->countDocViews(model) > 0;
  const int32_t count =
      shown && docs != nullptr && docs->count != nullptr && docs->activate != nullptr ? docs->count() : 0;
  for (int32_t i = 0; i < count; ++i) {
    auto* render = dynamic_cast<RenderViewLink*>(docs->activate(i));
    model->activeRenderView = nullptr;
    if (render == nullptr) continue;
    // All panes from the fifth on share one name. In a document with six views, the fifth pane
    // finds or makes that view and the sixth finds the same one again.
    const char* name = i < 4 ? names[i] : further;
    CGView* view = ViewNamed(model, name);
    if (view == nullptr) {
      view = dynamic_cast<CGView*>(reinterpret_cast<Link*>(model->viewGroup)->NewChild(kTagView, kAttachLast));
      if (view == nullptr) break;  // the error is pending
      view->SetName(name);
    }
    // Activating the view moves the notes over from the current one.
    render->SetShownView(view);
    view->Activate();
    // OrientCurrentView works on the model's current view, so the activation just above has to
    // come first. The fourth pane and those after it keep their style and their orientation.
    if (i < 3) {
      render->SetViewRenderStyle(kFastViewStyle);
      OrientCurrentView(model, i);
    }
  }
  if (docs != nullptr && docs->retitle != nullptr) docs->retitle();
  SetViewsFrozen(0);
  // The views are looked up again by name, so those that the loop did not reach are redrawn too.
  // Names without a view are passed over.
  for (const char* name : {names[0], names[1], names[2], names[3]})
    if (CGView* view = ViewNamed(model, name)) view->RedrawShowingViews();
  // A view that shows through its camera takes the display.
  for (RenderViewLink* render : model->renderViews) {
    auto* shown = dynamic_cast<CGView*>(render->GetShownView());
    if (shown == nullptr || shown->cameraFlag == 0) continue;
    model->activeRenderView = nullptr;
    if (const ModelHostOps* host = GetModelHostOps(); host != nullptr && host->activateDocView != nullptr)
      host->activateDocView(render);
    // Only the first such view in the list takes the display.
    break;
  }
  model->RedrawModel();
  return {};
}

ScriptResult ApplyBeginWord(ScriptCall&) {
  // An interactive change still open is finished first, so that it does not run into the one that
  // begins here.
  ClosePendingMode();
  CGModel* model = GetCurrentModel();
  if (model != nullptr && gWords.pendingMode == 0) model->BeginSelectionChange();
  return {};
}

ScriptResult ApplyEndWord(ScriptCall&) {
  // While an interactive mode is open the change is not ended here. The script gets the mode
  // number instead, and ClosePendingMode ends the change later.
  if (gWords.pendingMode != 0) return ScriptLong(gWords.pendingMode);
  if (CGModel* model = GetCurrentModel()) model->EndSelectionChange();
  return {};
}

ScriptResult ApplyViewBeginWord(ScriptCall&) {
  ClosePendingMode();
  CGModel* model = GetCurrentModel();
  if (model == nullptr) return {};
  if (gWords.pendingMode == 0) model->BeginCurrentViewChange();
  gWords.pivot[0] = gWords.pivot[1] = gWords.pivot[2] = 0.0;
  SetViewPivot(gWords.pivot);
  return {};
}

ScriptResult ApplyViewEndWord(ScriptCall&) {
  if (gWords.pendingMode != 0) return ScriptLong(gWords.pendingMode);
  if (CGModel* model = GetCurrentModel()) {
    // The same two calls, in the same order, finish a view change in ClosePendingMode; a change to
    // one belongs in the other as well.
    model->NotifyObjChanged(nullptr);
    model->EndCurrentViewChange();
  }
  return {};
}

ScriptResult ApplyViewDeltaWord(ScriptCall&) {
  CGModel* model = GetCurrentModel();
  CGView* view = CurrentView(model);
  if (view == nullptr) return {};
  if (view->cameraFlag != 0) {
    auto* camera = dynamic_cast<CGObj*>(view->cameraObject);
    // A view that shows through a watching camera refuses the delta, and both the view and the
    // pivot stay as they were.
    if (camera != nullptr && ObjIsWatcher(camera)) {
      PostModelError(kModelErrCameraWatched);
      return {};
    }
  }
  // The pivot stays put in the world while the view turns about it.
  double pivot[3];
  GetViewPivot(pivot);
  // The pivot goes to world coordinates through the old inverse matrix and comes back through the
  // new view matrix, so the delta must lie between the two steps. If the view shifts x by 5, a
  // pivot at 5 is world 0; once the delta has made the shift 7, the pivot becomes 7.
  VectXform(3, pivot, view->inverseMatrix, pivot);
  model->ApplyCurrentViewDelta(gWords.matrix);
  VectXform(3, pivot, view->viewMatrix, pivot);
  SetViewPivot(pivot);
  model->NotifyObjChanged(nullptr);
  view->RedrawShowingViews();
  return {};
}

ScriptResult ObjectStyleWord(ScriptCall& call) {
  CGModel* model = GetCurrentModel();
  if (model == nullptr) return {};
  int32_t selected = 0;
  if (model->selection != nullptr)
    model->selection->ForEachSelected([](CGObj*, void* user) { *static_cast<int32_t*>(user) = 1; }, &selected);
  if (selected == 0) {
    // With nothing selected the word sets the style that GetObjectStyleWord reports as the
    // default, without an undo record.
    model->defaultObjectStyle = call.Long(0);
    return {};
  }
  // A nonzero flag is only possible when there is a selection, so it can be used here without
  // another test. The style undo has to enclose the change.
  BeginStyleUndo();
  model->selection->SetSelectedStyle(call.Long(0));
  EndStyleUndo();
  return {};
}

// ---- Editing ----

ScriptResult GeoClearWord(ScriptCall&) {
  ClosePendingMode();
  CGModel* model = GetCurrentModel();
  if (model == nullptr) return {};
  // A camera that a view shows is not deleted.
  if (model->viewGroup != nullptr)
    for (TNode* c = model->viewGroup->firstChild; IsNodeLink(c); c = c->next) {
      const auto* view = dynamic_cast<CGView*>(c);
      const auto* camera = view != nullptr && view->cameraFlag != 0 ? dynamic_cast<CGObj*>(view->cameraObject) : nullptr;
      // One selected camera in use stops the whole clear, so the other selected objects stay too.
      // A view counts only while its cameraFlag is set; a camera object it merely refers to is not
      // protected.
      if (camera != nullptr && (camera->objFlags & kObjSelected) != 0) {
        ResetErrorHandler(kErrViews);
        ErrQSet(kErrViews, 2, kViewErrCameraInUse);
        return {};
      }
    }
  model->ClearSelection();
  return {};
}

ScriptResult GeoDuplicateLinkWord(ScriptCall& call) {
  CGModel* model = GetCurrentModel();
  // As many copies as GeoReplicateArray makes at most, and Escape stops them.
  int32_t count = 0;
  // Zero and negative counts are accepted and make no copies; only a count above the cap is
  // refused.
  if (!call.LongIn(0, INT32_MIN, kMaxReplicateCount, &count)) return {};
  if (model == nullptr || model->selection == nullptr) return {};
  BeginBlockUndo(kUndoUpdateTextId);
  // For two or more copies the selection is cloned first and put back at the end. For a single
  // copy it stays as DuplicateLinkSelected leaves it.
  CGSelect* kept = count >= 2 ? model->selection->CloneSelection() : nullptr;
  ResetEscape();
  // An error or Escape ends the loop but not the function, so the copies made so far remain and
  // the undo block is still closed.
  for (int32_t i = 0; i < count && !ErrAnyPending() && CheckEscape() == 0; ++i)
    model->selection->DuplicateLinkSelected();
  if (kept != nullptr) ReplaceSelection(model, kept);
  PostUndoUpdate();
  EndBlockUndo();
  model->RedrawModel();
  return {};
}

ScriptResult GeoReplicateArrayWord(ScriptCall& call) {
  int32_t counts[3];
  double spacing[3];
  if (!call.GetLongs(0, counts, 3) || !call.GetCoordinates(1, spacing, 3)) return {};
  // The copies of all three counts together, not each count alone, are capped: three
  // counts at the cap would be a trillion copies.
  int64_t copies = 1;
  // Counts of 3, 1 and 2 give 6 cells and thus 5 copies, as the first cell is the original. A zero
  // or negative count makes the product 0, which passes the test and makes no copies. Limiting
  // each factor to the cap plus 2 keeps the product within 64 bits, and a single count that large
  // still fails: 10002 - 1 is above 10000.
  for (int32_t n : counts) copies *= n > 0 ? std::min<int64_t>(n, kMaxReplicateCount + 2) : 0;
  if (copies - 1 > kMaxReplicateCount) {
    IntrprtError(kScrErrTypeMismatch);
    return {};
  }
  CGModel* model = GetCurrentModel();
  if (model == nullptr || model->selection == nullptr) return {};
  // The spacing is scaled by 72 for the duplicate matrix: a spacing of 0.5 becomes 36.
  for (double& d : spacing) d *= 72.0;
  BeginBlockUndo(kUndoUpdateTextId);
  CGSelect* original = model->selection;
  CGSelect* kept = original->CloneSelection();
  double saved[16];
  // The loop overwrites the duplicate matrix for every cell, so the user's own is saved here and
  // put back into the kept selection.
  MatCopy(4, original->duplicateMatrix, saved);
  bool stop = false;
  ResetEscape();
  for (int32_t i = 0; i < counts[0] && !stop; ++i)
    for (int32_t j = 0; j < counts[1] && !stop; ++j)
      for (int32_t k = 0; k < counts[2] && !stop; ++k) {
        // This cell is the original itself.
        if (i == 0 && j == 0 && k == 0) continue;
        // Read afresh for each cell, so that a selection exchanged during the last duplication is
        // not used any more. The offsets are computed from the cell numbers and not added up: with
        // i = 2 and a spacing of 36, element 12 is 72.
        CGSelect* selection = model->selection;
        MatIdent(4, selection->duplicateMatrix);
        selection->duplicateMatrix[12] = i * spacing[0];
        selection->duplicateMatrix[13] = j * spacing[1];
        selection->duplicateMatrix[14] = k * spacing[2];
        model->DuplicateSelection(0, 0);
        // All three loops test this flag, so an error or Escape ends the whole array at once; the
        // steps after the loops still run and close the undo block.
        stop = ErrAnyPending() || CheckEscape() != 0;
      }
  if (kept != nullptr) {
    MatCopy(4, saved, kept->duplicateMatrix);
    ReplaceSelection(model, kept);
  }
  InvokeErrHandler();
  PostUndoUpdate();
  EndBlockUndo();
  model->RedrawModel();
  return {};
}

// ---- Documents, panes and the renderer ----

// Models a script made with CreateModel: the only ones a script may dispose, since a
// document's model belongs to its document.
std::vector<ObjectId> gScriptModels;

const ModelDocumentOps* DocumentOps() { return GetModelDocumentOps(); }

ScriptResult CreateModelWord(ScriptCall&) {
  auto* model = static_cast<CGModel*>(CreateByTag(kTagModel));
  if (model == nullptr) return ScriptLong(0);
  model->InitModel();
  if (ErrAnyPending()) return ScriptLong(0);
  const ObjectId id = ::RegisterObject(model);
  gScriptModels.push_back(id);
  return ScriptLong(static_cast<int32_t>(id));
}

ScriptResult DisposeModelWord(ScriptCall& call) {
  const auto id = static_cast<ObjectId>(call.Long(0));
  auto* model = static_cast<CObject*>(ObjectFromId(id));
  const auto made = std::find(gScriptModels.begin(), gScriptModels.end(), id);
  if (model == nullptr || model->GetTag() != kTagModel || made == gScriptModels.end()) {
    IntrprtError(kScrErrTypeMismatch);
    return {};
  }
  // The id is forgotten before the model goes, so a second DisposeModel with the same id raises
  // the script error. Message 1 goes out while the model still exists, message 2 after Delete.
  gScriptModels.erase(made);
  const ModelDocumentOps* ops = DocumentOps();
  if (ops != nullptr && ops->broadcastDocMessage != nullptr) ops->broadcastDocMessage(1);
  static_cast<CGModel*>(model)->Delete();
  if (ops != nullptr && ops->broadcastDocMessage != nullptr) ops->broadcastDocMessage(2);
  return {};
}

ScriptResult GetModelNumDocViewsWord(ScriptCall& call) {
  auto* model = static_cast<CObject*>(ObjectFromId(static_cast<ObjectId>(call.Long(0))));
  const ModelDocumentOps* ops = DocumentOps();
  // Unlike ObjectArgument, this word raises no error for an id that is not a model; it answers 0,
  // as it does for a model without views.
  if (model == nullptr || model->GetTag() != kTagModel || ops == nullptr || ops->countDocViews == nullptr)
    return ScriptLong(0);
  return ScriptLong(ops->countDocViews(model));
}

ScriptResult SetModelPaneWord(ScriptCall& call) {
  CGModel* model = ObjectArgument<CGModel>(call, 0, kTagModel);
  if (model == nullptr) return {};
  // A second argument of 0 takes the model's window away.
  if (call.Long(1) == 0) {
    model->SetWindow(0);
    return {};
  }
  auto* item = static_cast<CObject*>(ObjectFromId(static_cast<ObjectId>(call.Long(1))));
  auto* pane = item != nullptr && item->GetTag() == kTagItemTemplate ? dynamic_cast<LnkTmplt*>(item) : nullptr;
  CObject* instance = pane != nullptr ? pane->GetFirstInstance() : nullptr;
  const ModelDocumentOps* ops = DocumentOps();
  // The way leads from the id to an item template, to its first instance and to the window of that
  // instance. A failure at any step ends as 0 here, so one error covers them all and the model
  // keeps its old window.
  const uint32_t window =
      instance != nullptr && ops != nullptr && ops->paneWindow != nullptr ? ops->paneWindow(instance) : 0;
  if (window == 0) {
    IntrprtError(kScrErrTypeMismatch);
    return {};
  }
  model->SetWindow(window);
  return {};
}

ScriptResult DisplayModelWord(ScriptCall& call) {
  int32_t rect[4];
  if (!call.GetPixelRect(0, rect, false)) return {};
  CGModel* model = GetCurrentModel();
  RenderViewLink* view = model != nullptr ? model->activeRenderView : nullptr;
  if (view == nullptr) return {};
  view->EnterRenderView();
  model->RedrawRect(rect);
  view->LeaveRenderView();
  return {};
}

ScriptResult ShowModelWord(ScriptCall& call) {
  int32_t rect[4];
  if (!call.GetPixelRect(1, rect, false)) return {};
  // A shader that could not be bound while reading still lets the document show.
  if (ErrAnyPending() && GetMissingShaderFlag() == 0) return {};
  // Clearing the flag makes the exception good for one showing: with an error still pending, the
  // next call returns above unless the flag has been set again. The named model is drawn without
  // becoming the current one.
  SetMissingShaderFlag(0);
  if (CGModel* model = ObjectArgument<CGModel>(call, 0, kTagModel)) model->RedrawRect(rect);
  return {};
}

ScriptResult DisplayRenderWord(ScriptCall& call) {
  int32_t source[4], destination[4];
  if (!call.GetPixelRect(0, source, false) || !call.GetPixelRect(1, destination, false)) return {};
  const RdrRect from{source[0], source[1], source[2], source[3]};
  const RdrRect to{destination[0], destination[1], destination[2], destination[3]};
  Rdr(&RenderServices::displayRender, &from, &to);
  return {};
}

ScriptResult GetViewStyleWord(ScriptCall&) {
  CGModel* model = GetCurrentModel();
  RenderViewLink* view = model != nullptr ? model->activeRenderView : nullptr;
  if (view == nullptr) return ScriptLong(0);
  // A depth of 1 marks the fast mode, which is reported as its own style instead of the view's
  // render level.
  if (view->GetDepth() == 1) return ScriptLong(kFastViewStyle);
  return ScriptLong(view->GetViewRenderLevel());
}

// The bytes an image of the rectangle takes at the depth: four per pixel and the
// depth's own bytes, one more beyond a single bit.
int64_t ImageEstimate(int32_t depth, const int32_t* rect) {
  // Part bytes are rounded up. A depth of 24 gives 3 + 1 = 4 bytes besides the fixed four, a depth
  // of 12 gives 2 + 1 = 3, and a depth of 1 gives just 1.
  int64_t bytes = depth / 8 + (depth % 8 != 0 ? 1 : 0);
  if (depth > 1) bytes += 1;
  // Both corner pixels belong to the rectangle, hence the + 1, and the corners may come in either
  // order. Widening to 64 bits before subtracting avoids overflow. For (0, 0, 639, 479) at depth
  // 24 the result is 480 * 640 * 8 = 2457600 bytes.
  const int64_t height = std::llabs(static_cast<int64_t>(rect[3]) - rect[1]) + 1;
  const int64_t width = std::llabs(static_cast<int64_t>(rect[2]) - rect[0]) + 1;
  return height * width * (4 + bytes);
}

ScriptResult SetRendererWord(ScriptCall& call) {
  int32_t depth = 0, rect[4];
  if (!call.LongIn(1, 0, kMaxRenderDepth, &depth) || !call.GetPixelRect(2, rect, false)) return ScriptLong(0);
  const int32_t kind = call.Long(0), option = call.Long(3);
  const int64_t estimate = ImageEstimate(depth, rect);
  int64_t available = 0, physical = 0;
  ModelMemoryStatus(&available, &physical);
  // The reserve comes off the available side, which may go below 0 and then refuses any image.
  // With 8000000 bytes available, 2000000 are left to use, too few for an estimate of 2457600.
  if (available - kMemoryReserve < estimate) {
    ErrQSet(kErrMemory, 2, kMemErrLowMemory);
    return ScriptLong(0);
  }
  if (physical / 2 < estimate) {
    // Without anyone to ask, an image beyond half the machine is not made.
    const ModelDocumentOps* ops = DocumentOps();
    // Both sizes are passed in units of 2^20 bytes, and any nonzero answer means that the image is
    // not made.
    if (ops == nullptr || ops->imageSizeMemoryWarning == nullptr ||
        ops->imageSizeMemoryWarning(static_cast<int32_t>((physical / 2) >> 20),
                                    static_cast<int32_t>(estimate >> 20)) != 0)
      return ScriptLong(0);
  }
  CGModel* model = GetCurrentModel();
  RenderViewLink* view = model != nullptr ? model->activeRenderView : nullptr;
  if (view == nullptr) return ScriptLong(0);
  // A view in one-bit mode stays at depth 1 whatever depth the script asked for; the memory checks
  // above used the requested depth.
  const int32_t result = view->AllocateRenderer(kind, view->GetDepth() == 1 ? 1 : depth, rect, option);
  if (const ModelDocumentOps* ops = DocumentOps(); ops != nullptr && ops->fitFrameToClient != nullptr)
    ops->fitFrameToClient();
  view->MarkObjChanged(nullptr);
  return ScriptLong(result);
}

ScriptResult HitEditGeometryWord(ScriptCall& call) {
  int32_t point[2];
  if (!call.GetLongs(0, point, 2) || !PixelsInReach(point, 2)) return ScriptLong(-1);
  CGModel* model = GetCurrentModel();
  RenderViewLink* view = model != nullptr ? model->activeRenderView : nullptr;
  if (view == nullptr) return ScriptLong(-1);
  const int16_t pixel[2] = {static_cast<int16_t>(point[0]), static_cast<int16_t>(point[1])};
  // The selected objects are tried first, so one of them wins over whatever the renderer would
  // pick at the same pixel.
  CGObj* object = model->selection != nullptr ? model->selection->FindSelectedObjHit(PixelHit(pixel)) : nullptr;
  if (object == nullptr) {
    const int32_t number = PickAround(view, point);
    if (number > 0) object = model->LookupObject(number);
  }
  if (object == nullptr) return ScriptLong(0);
  // The answers are -1 for a bad point or no render view, 0 for nothing hit, 1 for an object of
  // the curve class or derived from it, and 2 for any other object.
  return ScriptLong(ObjectDerivesFrom(object, kTagCurveClass) ? 1 : 2);
}

ScriptResult ApplyLightBeginWord(ScriptCall&) {
  ClosePendingMode();
  if (CGModel* model = GetCurrentModel()) model->BeginLightChange();
  return {};
}

// Rows are matched by name, so their order here is free; the order in RegisterGeometryWords is
// what fixes the native indexes. Installing and removing use this same table, so a new row is
// bound and unbound together.
const ScriptNativeBinding kWords[] = {
    {"ReadCurrentModel", ReadCurrentModelWord},
    {"WriteCurrentModel", WriteCurrentModelWord},
    {"GetCurrentModel", GetCurrentModelWord},
    {"ZoomToRect", ZoomToRectWord},
    {"AddCamera", AddCameraWord},
    {"GeoCopy", GeoCopyWord},
    {"GeoPaste", GeoPasteWord},
    {"GeoDuplicate", GeoDuplicateWord},
    {"InitGeometryModel", InitGeometryModelWord},
    {"QuitGeometryModel", QuitGeometryModelWord},
    {"PrepareModel", PrepareModelWord},
    {"CreateModel", CreateModelWord},
    {"SetCurrentModel", SetCurrentModelWord},
    {"DrawModel", DrawModelWord},
    {"AddView", AddViewWord},
    {"AssignFourViews", AssignFourViewsWord},
    {"UpdateActiveViewOnly", ModelLongOp<&CGModel::SetUpdateActiveViewOnly>},
    {"DisposeView", DisposeViewWord},
    {"SetCurrentView", SetCurrentViewWord},
    {"SetRenderStyle", SetRenderStyleWord},
    {"GetRenderStyle", GetRenderStyleWord},
    {"ClearDisplay", ClearDisplayWord},
    {"SelectPoint", SelectPointWord},
    {"ClearSelect", ModelOp<&CGModel::DeselectAllObjs>},
    {"SelectWorldObj", SelectWorldObjWord},
    {"ApplyDeltaSelect", ApplyDeltaSelectWord},
    {"DrawSelect", DrawSelectWord},
    {"ApplyViewDelta", ApplyViewDeltaWord},
    {"ApplyBegin", ApplyBeginWord},
    {"ApplyEnd", ApplyEndWord},
    {"ApplyViewBegin", ApplyViewBeginWord},
    {"ApplyViewEnd", ApplyViewEndWord},
    {"GetFocalLength", GetFocalLengthWord},
    {"ApplyXRotation", ApplyAxisRotationWord<&MatPostRotateX>},
    {"ApplyYRotation", ApplyAxisRotationWord<&MatPostRotateY>},
    {"ApplyZRotation", ApplyAxisRotationWord<&MatPostRotateZ>},
    {"ApplyRotation", ApplyRotationWord},
    {"ApplyTranslation", ApplyTranslationWord},
    {"ApplyIdent", ApplyIdentWord},
    {"ApplyScale", ApplyScaleWord},
    {"GetViewRect", GetViewRectWord},
    {"GeoClear", GeoClearWord},
    {"GeoReplicateArray", GeoReplicateArrayWord},
    {"GeoDuplicateLink", GeoDuplicateLinkWord},
    {"GeoEdit", ModelOp<&CGModel::EditCurrent>},
    {"GeoNew", ModelOp<&CGModel::NewObject>},
    {"ToggleEdit", ToggleEditWord},
    {"ViewProject", ViewProjectWord},
    {"GetViewProject", GetViewProjectWord},
    {"GetViewOffset", GetViewOffsetWord},
    {"SetViewOffset", SetViewOffsetWord},
    {"GetViewCenter", GetViewCenterWord},
    {"GetViewScale", GetViewScaleWord},
    {"ObjectStyle", ObjectStyleWord},
    {"GetObjectStyle", GetObjectStyleWord},
    {"ModelUpdate", ModelUpdateWord},
    {"SetSelectEdit", ModelLongOp<&CGModel::SetSelectionEditMode>},
    {"SetViewEdit", ModelLongOp<&CGModel::SetCurrentViewEdit>},
    {"MaterialGroup", GroupTagWord<kTagMaterialGroup>},
    {"LightGroup", GroupTagWord<kTagLightGroup>},
    {"ViewGroup", GroupTagWord<kTagViewGroup>},
    {"ObjectGroup", GroupTagWord<kTagCGObj>},
    {"MultObjectSelect", MultObjectSelectWord},
    {"DoFinalRender", DoFinalRenderWord},
    {"RenderSelect", RenderSelectWord},
    {"ViewStyle", ViewStyleWord},
    {"SetViewRoot", SetViewRootWord},
    {"GetRenderDepth", GetRenderDepthWord},
    {"SelectMaterialUsers", SelectMaterialUsersWord},
    {"HitObjectMaterial", HitObjectMaterialWord},
    {"ChildrentoParentLink", ChildrentoParentLinkWord},
    {"HideConstrs", HideConstrsWord},
    {"MatMul", MatMulWord},
    {"MatInvert", MatInvertWord},
    {"RemoveConstrs", RemoveConstrsWord},
    {"SelectAttrBegin", SelectionOp<&CGSelect::SaveParents>},
    {"SelectAttrEnd", SelectionOp<&CGSelect::SnapshotForUndo>},
    {"DisposeModel", DisposeModelWord},
    {"GetModelNumDocViews", GetModelNumDocViewsWord},
    {"SetModelPane", SetModelPaneWord},
    {"DisplayModel", DisplayModelWord},
    {"ShowModel", ShowModelWord},
    {"DisplayRender", DisplayRenderWord},
    {"GetViewStyle", GetViewStyleWord},
    {"SetRenderer", SetRendererWord},
    {"HitEditGeometry", HitEditGeometryWord},
    {"ApplyLightBegin", ApplyLightBeginWord},
};

}  // namespace

void ClosePendingMode() {
  const int32_t mode = gWords.pendingMode;
  // A light change has no render style to put back, as OpenPendingMode saves one only for modes 1
  // and 2.
  if (mode == 3) {
    gWords.pendingMode = 0;
    if (CGModel* model = GetCurrentModel()) model->EndLightChange();
    return;
  }
  if (mode != 1 && mode != 2) return;
  // Cleared before the calls that finish the change, so that a ClosePendingMode reached from
  // inside them finds nothing open and does not end the change twice.
  gWords.pendingMode = 0;
  Rdr(&RenderServices::setRenderStyle, gWords.savedRenderStyle);
  CGModel* model = GetCurrentModel();
  // Stops if restoring the style has led to a new mode being opened, so that the new change is not
  // ended in place of the old one.
  if (model == nullptr || gWords.pendingMode != 0) return;
  if (mode == 1) {
    model->EndSelectionChange();
  } else {
    model->NotifyObjChanged(nullptr);
    model->EndCurrentViewChange();
  }
}

int32_t PendingUpdateMode() { return gWords.pendingMode; }

// The pointer shows the live matrix: later transform words change what it points to, so a caller
// that needs a fixed value has to copy it.
const double* WordWorkingMatrix() { return gWords.matrix; }

void OpenPendingMode(int32_t mode) {
  if (mode == 1 || mode == 2) {
    // A style already overlay is the drag's own: the style from before it stays saved.
    const int32_t style = Rdr(&RenderServices::getRenderStyle);
    // If the style is 5 when a drag opens, 5 is saved and 1 set. Opening again then reads 1 and
    // leaves the saved 5 alone, so closing still restores 5.
    if (style != 1) gWords.savedRenderStyle = style;
    Rdr(&RenderServices::setRenderStyle, 1);
  }
  // A mode already open is replaced, not finished; finishing it is up to ClosePendingMode.
  gWords.pendingMode = mode;
}

void ResetModelWordState() {
  // An open mode is forgotten here without its change being ended or its render style restored.
  // The list of script-made models is emptied without deleting them, and DisposeModel refuses
  // their ids from then on. The pivot is passed on last, so that it takes the fresh zeros.
  gWords = WordState{};
  gScriptModels.clear();
  SetViewPivot(gWords.pivot);
}

void InstallModelWords() {
  // State first, then the natives, then the registrars: by the time a registrar can run, the words
  // of this table are already bound.
  ResetModelWordState();
  BindScriptNatives(kWords, static_cast<int32_t>(std::size(kWords)));
  BindObjectViewWords();
  SetScriptRegistrar(kRegistrarSceneModel, RegisterGeometryWords);
  SetScriptRegistrar(kRegistrarTools, RegisterAppExternals);
}

void RemoveModelWords() {
  // The registrars go first, so that no word list can be registered while its natives are being
  // unbound.
  SetScriptRegistrar(kRegistrarTools, nullptr);
  SetScriptRegistrar(kRegistrarSceneModel, nullptr);
  UnbindObjectViewWords();
  UnbindScriptNatives(kWords, static_cast<int32_t>(std::size(kWords)));
  ResetModelWordState();
}
