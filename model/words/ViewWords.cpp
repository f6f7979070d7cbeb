#include "model/words/ViewWords.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "core/BlockUndo.h"
#include "model/views/CGLight.h"
#include "model/objects/CGLink.h"
#include "model/services/CameraViewHooks.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/editing/CGSelect.h"
#include "model/views/CGView.h"
#include "model/editing/CWorkPlane.h"
#include "model/EscapeCheck.h"
#include "model/objects/GeometryUtils.h"
#include "model/objects/ObjectViewMatrices.h"
#include "model/services/RenderServices.h"
#include "model/document/ModelMembers.h"
#include "model/document/ModelNotes.h"
#include "model/words/ModelWords.h"
#include "model/editing/UndoRecords.h"
#include "model/words/WordArguments.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/korvath/Vect.h"
#include "script/Registration.h"

namespace {

constexpr int16_t kUndoTextChange = 630;
// The property keys of a degree of freedom's lock and range.
constexpr int32_t kKeyKind = 15;
constexpr int32_t kKeyLock = 2573;
constexpr int32_t kKeyRange = 2580;

CGModel* Model() { return GetCurrentModel(); }

template <class F>
ScriptResult WithModel(F&& f) {
  if (CGModel* m = Model()) f(m);
  return {};
}

// ---- One model operation each ----

ScriptResult ApplyLightEndWord(ScriptCall&) {
  return WithModel([](CGModel* m) { m->EndLightChange(); });
}

ScriptResult SelectLinkToWord(ScriptCall& call) {
  int32_t number = 0;
  if (!call.LongIn(0, 0, kObjectTableSize - 1, &number)) return {};
  return WithModel([&](CGModel* m) { m->SelectLinkTarget(number, call.Long(1)); });
}

ScriptResult SetMaterialSelectWord(ScriptCall& call) {
  return WithModel([&](CGModel* m) { m->SetMaterialSelectMode(call.Long(0)); });
}

ScriptResult MakeLocalLightWord(ScriptCall&) {
  return WithModel([](CGModel* m) {
    m->AddLight(kTagLocalLight);
    // The new light is the group's last child; its scene object becomes the
    // selection, for a tool to place it.
    if (m->lightGroup == nullptr) return;
    TNode* last = nullptr;
    for (TNode* c = m->lightGroup->firstChild; IsNodeLink(c); c = c->next) last = c;
    if (auto* light = dynamic_cast<CGLocLit*>(last)) {
      if (CGObj* object = light->LightObject()) object->Activate();
    }
  });
}

ScriptResult MakeDistantLightWord(ScriptCall&) {
  return WithModel([](CGModel* m) { m->AddLight(kTagLight); });
}

ScriptResult AddMaterialWord(ScriptCall&) {
  return WithModel([](CGModel* m) { m->AddMaterial(); });
}

ScriptResult ExtendSelectionWord(ScriptCall& call) {
  return WithModel([&](CGModel* m) { m->SetExtendSelection(call.Long(0)); });
}

ScriptResult SetRangeLockWord(ScriptCall& call) {
  return WithModel([&](CGModel* m) {
    if (m->currentObject != nullptr) m->currentObject->SetRangesToCurrent(call.Long(0), call.Long(1));
  });
}

ScriptResult AlignWord(ScriptCall& call) {
  return WithModel([&](CGModel* m) { m->AlignSelection(call.Long(0)); });
}

ScriptResult SetSelectOpenWord(ScriptCall& call) {
  return WithModel([&](CGModel* m) { m->SetSelectionOpen(call.Long(0)); });
}

ScriptResult UpdateMaterialObjectsWord(ScriptCall&) {
  return WithModel([](CGModel* m) { m->UpdateMaterialObjects(m->currentMaterial); });
}

template <int32_t (CGModel::*Find)(int32_t, int32_t, const char*)>
ScriptResult FindWord(ScriptCall& call) {
  const char* text = call.Text(2);
  CGModel* m = Model();
  if (text == nullptr || m == nullptr) return ScriptLong(0);
  return ScriptLong((m->*Find)(call.Long(0), call.Long(1), text));
}

ScriptResult GeoSelectAllWord(ScriptCall&) {
  return WithModel([](CGModel* m) {
    m->SelectAllVisible();
    m->RedrawAllViews();
  });
}

ScriptResult MaskSelectOpWord(ScriptCall& call) {
  return WithModel([&](CGModel* m) { m->MaskObjects(call.Long(0), call.Long(1), call.Long(2)); });
}

ScriptResult MaskSelectedWord(ScriptCall& call) {
  return WithModel([&](CGModel* m) { m->MaskSelection(call.Long(0), call.Long(1)); });
}

ScriptResult GetCurrentMaterialWord(ScriptCall&) {
  CGModel* m = Model();
  return ScriptLong(m != nullptr && m->currentMaterial != nullptr ? static_cast<int32_t>(RegisterObject(m->currentMaterial))
                                                                  : 0);
}

// ---- Colour, picture name, final-render level ----

// SetModelColor (red, green, blue in 0..1).
ScriptResult SetModelColorWord(ScriptCall& call) {
  double rgb[3];
  if (!WordCoordinates(call, 0, rgb, 3)) return {};
  for (double c : rgb)
    if (c < 0.0 || c > 1.0) {
      WordRefuse();
      return {};
    }
  const float colour[3] = {static_cast<float>(rgb[0]), static_cast<float>(rgb[1]), static_cast<float>(rgb[2])};
  return WithModel([&](CGModel* m) { m->SetColorSetting(colour); });
}

ScriptResult GetModelColorWord(ScriptCall& call) {
  if (!WordCanWrite(call, 0, 3)) return {};
  CGModel* m = Model();
  if (m == nullptr) return {};
  const double rgb[3] = {m->modelColor[0], m->modelColor[1], m->modelColor[2]};
  call.SetReals(0, rgb, 3);
  return {};
}

ScriptResult SetModelUsePictureWord(ScriptCall& call) {
  SetUsePicture(call.Long(0));
  return {};
}

ScriptResult GetModelUsePictureWord(ScriptCall&) { return ScriptLong(GetUsePicture()); }

ScriptResult SetModelNamePictureWord(ScriptCall& call) {
  if (const char* text = call.Text(0)) SetPictureName(text);
  return {};
}

// At most 255 characters and a terminator; the text must hold what is written.
ScriptResult GetModelNamePictureWord(ScriptCall& call) {
  const char* name = GetPictureName();
  if (name == nullptr) name = "";
  const size_t length = std::min<size_t>(std::strlen(name), 255);
  if (char* out = call.Chars(0, static_cast<int32_t>(length + 1))) {
    std::memcpy(out, name, length);
    out[length] = '\0';
  }
  return {};
}

// SetModelPicture (picture handle, 0 for none): the model keeps a copy of its own,
// so the handle stays the script's and nothing the model frees is still held
// elsewhere. Undo gives the previous picture back.
ScriptResult SetModelPictureWord(ScriptCall& call) {
  const auto given = static_cast<MemHandle>(call.Long(0));
  if (given != 0 && !MemHandleValid(given)) {
    WordRefuse();
    return {};
  }
  CGModel* m = Model();
  if (m == nullptr) return {};
  MemHandle copy = 0;
  if (given != 0 && (copy = MemHandleClone(given)) == 0) return {};  // class 1 is pending
  m->SetPictureSetting(copy);
  m->Refresh();
  return {};
}

ScriptResult GetModelPictureWord(ScriptCall&) {
  CGModel* m = Model();
  return ScriptLong(m != nullptr ? static_cast<int32_t>(m->picture) : 0);
}

ScriptResult GetFinalRenderLevelWord(ScriptCall&) {
  CGModel* m = Model();
  return ScriptLong(m != nullptr ? m->finalRenderLevel : 0);
}

ScriptResult SetFinalRenderLevelWord(ScriptCall& call) {
  return WithModel([&](CGModel* m) { m->finalRenderLevel = call.Long(0); });
}

// ---- The automatic working plane ----

// A locked plane is never turned to the view by itself.
ScriptResult SetAutoWPtoViewWord(ScriptCall& call) {
  const int32_t on = call.Long(0);
  if (on != 0 && GetWPlaneLock() != 0) return {};
  WordWritePreference("AutoWptoView", on);
  SetAutoWPtoView(on);
  return {};
}

ScriptResult GetAutoWPtoViewWord(ScriptCall&) { return ScriptLong(GetAutoWPtoView()); }

// ---- The current view and selection ----

CGView* CurrentView(CGModel* m) { return m != nullptr ? dynamic_cast<CGView*>(m->currentView) : nullptr; }

ScriptResult GetViewMatrixWord(ScriptCall& call) {
  if (!WordCanWrite(call, 0, 16)) return {};
  CGModel* m = Model();
  const CGView* view = CurrentView(m);
  if (m == nullptr || m->workPlane == nullptr || view == nullptr) return {};
  call.SetReals(0, view->viewMatrix, 16);
  return {};
}

ScriptResult VectXformWord(ScriptCall& call) {
  double point[3], matrix[16], out[3];
  if (!WordCoordinates(call, 0, point, 3) || !WordCoordinates(call, 1, matrix, 16) || !WordCanWrite(call, 2, 3))
    return {};
  VectXform(3, point, matrix, out);
  call.SetReals(2, out, 3);
  return {};
}

ScriptResult GetViewObjectWord(ScriptCall&) {
  CGModel* m = Model();
  if (m == nullptr || CurrentView(m) == nullptr) return ScriptLong(0);
  CGObj* root = m->GetObjectRoot();
  return ScriptLong(root != nullptr && root != m->objectRoot ? root->objNumber : 0);
}

ScriptResult SingleObjectSelectWord(ScriptCall&) {
  CGModel* m = Model();
  if (m == nullptr || m->selection == nullptr || m->currentObject == nullptr) return ScriptLong(0);
  int32_t count = 0;
  m->selection->ForEachSelected([](CGObj* o, void* user) { *static_cast<int32_t*>(user) += o != nullptr ? 1 : 0; },
                                &count);
  return ScriptLong(count == 1 ? 1 : 0);
}

// ---- Transform ranges of the current object ----

// SetObject?Range (minimum and maximum, on): the lock bit of the degree of freedom
// and its range.
template <int32_t Dof>
ScriptResult SetRangeWord(ScriptCall& call) {
  double range[2];
  if (!WordCoordinates(call, 0, range, 2)) return {};
  return WithModel([&](CGModel* m) {
    CGObj* o = m->currentObject;
    if (o == nullptr) return;
    // The lock and the range are one undo step.
    BeginBlockUndo(kUndoTextChange);
    RecordAttributeUndo(o, kKeyKind, kKeyLock + Dof, 4);
    RecordAttributeUndo(o, kKeyKind, kKeyRange + Dof, 16);
    o->SetLock(Dof, call.Long(1) != 0 ? 1 : 0);
    o->SetRange(Dof, range);
    EndBlockUndo();
  });
}

template <int32_t Dof>
ScriptResult GetRangeWord(ScriptCall& call) {
  if (!WordCanWrite(call, 0, 2) || !WordCanWriteLongs(call, 1, 1)) return {};
  CGModel* m = Model();
  CGObj* o = m != nullptr ? m->currentObject : nullptr;
  if (o == nullptr) return {};
  double range[2];
  o->GetRange(Dof, range);
  const int32_t on = o->GetLock(Dof) != 0 ? 1 : 0;
  call.SetReals(0, range, 2);
  call.SetLongs(1, &on, 1);
  return {};
}

// ---- Printing and the model font ----

ScriptResult PageModelWord(ScriptCall&) {
  return WithModel([](CGModel* m) { m->ComputePageLayout(); });
}

ScriptResult GetPrintModeWord(ScriptCall&) {
  CGModel* m = Model();
  return ScriptLong(m != nullptr ? m->printMode : 0);
}

ScriptResult SetPrintModeWord(ScriptCall& call) {
  return WithModel([&](CGModel* m) { m->printMode = call.Long(0); });
}

// Font sizes in points; anything beyond is a script's mistake.
constexpr double kMaxFontSize = 10000.0;
// The face name as the model keeps it: 63 characters and a terminator.
constexpr int32_t kFaceNameChars = 64;

// SetModelFont (face, record, size): a script cannot hand over a font record, so the
// model's record stays; a non-zero record answers an error rather than being read.
ScriptResult SetModelFontWord(ScriptCall& call) {
  const char* face = call.Text(0);
  double size = 0.0;
  if (face == nullptr || !call.RealIn(2, 0.0, kMaxFontSize, &size)) return {};
  if (call.Long(1) != 0 || std::strlen(face) >= static_cast<size_t>(kFaceNameChars)) {
    WordRefuse();
    return {};
  }
  return WithModel([&](CGModel* m) { m->SetFontSetting(face, nullptr, size); });
}

// GetModelFont (face out, record out, size out): the record is the model's own and
// has no script id, so its place reads 0.
ScriptResult GetModelFontWord(ScriptCall& call) {
  CGModel* m = Model();
  if (m == nullptr) return {};
  const char* face = m->textFont;
  const size_t length = strnlen(face, kFaceNameChars - 1);
  if (!WordCanWriteLongs(call, 1, 1) || !WordCanWrite(call, 2, 1)) return {};
  char* out = call.Chars(0, static_cast<int32_t>(length + 1));
  if (out == nullptr) return {};
  std::memcpy(out, face, length);
  out[length] = '\0';
  const int32_t none = 0;
  call.SetLongs(1, &none, 1);
  call.SetReals(2, &m->textSize, 1);
  return {};
}

// ---- The current view's lock, placement and orientation ----

CGView* UnlockedView(CGModel* m) {
  CGView* view = CurrentView(m);
  return view != nullptr && (view->linkFlags & kLinkTransformLocked) == 0 ? view : nullptr;
}

ScriptResult GetViewLockWord(ScriptCall&) {
  const CGView* view = CurrentView(Model());
  return ScriptLong(view != nullptr && (view->linkFlags & kLinkTransformLocked) != 0 ? 1 : 0);
}

// A camera view locks its camera object's transform ranges with it.
ScriptResult SetViewLockWord(ScriptCall& call) {
  CGView* view = CurrentView(Model());
  if (view == nullptr) return {};
  const int32_t on = call.Long(0) != 0 ? 1 : 0;
  if (on != 0)
    view->linkFlags |= kLinkTransformLocked;
  else
    view->linkFlags &= ~kLinkTransformLocked;
  if (view->cameraFlag != 0)
    if (auto* camera = dynamic_cast<CGObj*>(view->cameraObject)) camera->SetRangesToCurrent(0xffff, on);
  return {};
}

// The objects' cached view-space matrices no longer hold once the view moved.
void ClearChangedUnderRoot(CGModel* m) {
  TNode* first = m->objectRoot != nullptr ? m->objectRoot->firstChild : nullptr;
  if (auto* o = IsNodeLink(first) ? dynamic_cast<CGObj*>(first) : nullptr) o->SetObjFlagsTree(kObjChanged, 0);
}

void PlaceView(CGView* view, const double* matrix) {
  view->deltaMatrix[0] = 3.0;
  MatCopy(4, matrix, view->viewMatrix);
  view->UpdateInverse();
  view->RedrawShowingViews();
}

// The view looks straight at the working plane.
ScriptResult SetViewToWPWord(ScriptCall&) {
  CGModel* m = Model();
  CGView* view = CurrentView(m);
  if (view == nullptr || m->workPlane == nullptr) return {};
  double inverse[16];
  PlaceView(view, m->workPlane->GetWorkPlaneInverse(inverse));
  return {};
}

ScriptResult SetViewMatrixWord(ScriptCall&) {
  CGModel* m = Model();
  CGView* view = UnlockedView(m);
  if (view == nullptr) return {};
  PlaceView(view, WordWorkingMatrix());
  CameraFollowView(view);
  ClearChangedUnderRoot(m);
  return {};
}

// An object's view-space matrix in view units, its Y and Z turned to the view's.
void ObjectFrameInViewUnits(const CGObj* o, double* out) {
  constexpr double kUnit = 1.0 / 72.0;
  const double scale[3] = {kUnit, -kUnit, -kUnit};
  double frame[16];
  o->GetViewSpaceMatrix(frame);
  MatScale(4, frame, scale, out);
}

// 1 when the orientation of `matrix` (no translation, unit rows) is the working
// matrix's.
int32_t SameOrientation(const double* matrix) {
  double m[16];
  MatCopy(4, matrix, m);
  m[12] = m[13] = m[14] = 0.0;
  for (int32_t row = 0; row < 3; ++row) {
    double* r = m + 4 * row;
    const double length = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    if (length > 0.0)
      for (int32_t k = 0; k < 3; ++k) r[k] /= length;
  }
  return MatNearlyEqual(4, m, WordWorkingMatrix()) != 0 ? 1 : 0;
}

ScriptResult CompareViewOrientWord(ScriptCall&) {
  const CGView* view = CurrentView(Model());
  return ScriptLong(view != nullptr ? SameOrientation(view->viewMatrix) : 0);
}

ScriptResult CompareObjectOrientWord(ScriptCall&) {
  CGModel* m = Model();
  if (m == nullptr || m->currentObject == nullptr) return ScriptLong(0);
  double frame[16];
  ObjectFrameInViewUnits(m->currentObject, frame);
  return ScriptLong(SameOrientation(frame));
}

// The view takes the current object's frame, turned by the working matrix.
ScriptResult SetViewToObjectFrameWord(ScriptCall&) {
  CGModel* m = Model();
  CGView* view = UnlockedView(m);
  if (view == nullptr || m->currentObject == nullptr) return {};
  double frame[16], inWorld[16], turned[16], matrix[16];
  ObjectFrameInViewUnits(m->currentObject, frame);
  MatMul4(frame, view->inverseMatrix, inWorld);
  MatMul4(WordWorkingMatrix(), inWorld, turned);
  if (MSMatInvert(turned, matrix) != 0) return {};
  PlaceView(view, matrix);
  ClearChangedUnderRoot(m);
  return {};
}

// ---- Interactive update modes ----

// The drag updates of scripts: when the last one came, and the double-click time
// that tells a pause from a drag.
struct UpdateState {
  uint32_t lastTick = 0;
  int32_t propUpdateEnable = 0;
  uint32_t (*doubleClickTime)() = nullptr;
};
UpdateState gUpdate;

constexpr uint32_t kDefaultDoubleClickTime = 500;

// Ends the drags of the other modes, then begins `mode` (1 selection, 2 view, 3
// light) when none is open; a drag already in `mode` only takes the new time.
void EnterUpdate(int32_t mode) {
  CGModel* m = Model();
  if (m == nullptr) return;
  const int32_t open = PendingUpdateMode();
  if (open != mode) ClosePendingMode();
  if (PendingUpdateMode() == 0) {
    OpenPendingMode(mode);
    if (mode == 1)
      m->BeginSelectionChange();
    else if (mode == 2)
      m->BeginCurrentViewChange();
    else
      m->BeginLightChange();
  }
  gUpdate.lastTick = EscapeTickCount();
}

ScriptResult EnterSelectUpdateWord(ScriptCall&) {
  EnterUpdate(1);
  return {};
}

ScriptResult EnterViewUpdateWord(ScriptCall&) {
  EnterUpdate(2);
  return {};
}

ScriptResult EnterLightUpdateWord(ScriptCall&) {
  EnterUpdate(3);
  return {};
}

// After a pause in the drag: the open change ends (one undo step for the whole
// drag), a waiting property update is drawn, and the notes held back while nothing
// was open flow again.
ScriptResult DoModelUpdatesWord(ScriptCall&) {
  const uint32_t wait = gUpdate.doubleClickTime != nullptr ? gUpdate.doubleClickTime() : kDefaultDoubleClickTime;
  if (EscapeTickCount() - gUpdate.lastTick <= 2 * wait) return {};
  switch (PendingUpdateMode()) {
    case 0:
      SetMajorNoteFilter(0);
      SetMatrixNoteFilter(0);
      break;
    case 4:
      OpenPendingMode(0);
      if (CGModel* m = Model()) m->Refresh();
      break;
    default:
      ClosePendingMode();
      break;
  }
  return {};
}

ScriptResult SetPropUpdateEnableWord(ScriptCall& call) {
  gUpdate.propUpdateEnable = call.Long(0);
  return {};
}

// ---- Fitting the view to the model ----

int32_t (*gClientRect)(uint32_t window, int32_t* rect) = nullptr;

// The renderer's view rectangle, its right and bottom kept within the model
// window's client area.
void ViewAperture(const CGModel* m, int32_t* rect) {
  RenderGetViewRect(rect);
  int32_t client[4];
  if (m->window == 0 || gClientRect == nullptr || gClientRect(m->window, client) == 0) return;
  rect[2] = std::min(rect[2], client[2]);
  rect[3] = std::min(rect[3], client[3]);
}

ScriptResult GetViewApertureWord(ScriptCall& call) {
  if (!WordCanWriteLongs(call, 0, 4)) return {};
  CGModel* m = Model();
  if (m == nullptr) return {};
  int32_t rect[4];
  ViewAperture(m, rect);
  call.SetLongs(0, rect, 4);
  return {};
}

// Zoom to show every visible object, cameras included: one view change for undo.
ScriptResult SetViewSizetoFitWord(ScriptCall&) {
  CGModel* m = Model();
  CGView* view = UnlockedView(m);
  if (view == nullptr) return {};
  auto* camera = dynamic_cast<CGObj*>(view->cameraObject);
  double box[6];
  m->GetModelBounds(box, 1, 1);
  if (box[0] > box[3] || box[1] > box[4] || box[2] > box[5]) return {};
  if (camera != nullptr) MatCopy(4, camera->localMatrix, view->cameraStartMatrix);
  view->BeginViewChange();
  int32_t rect[4];
  ViewAperture(m, rect);
  const double width = rect[2] - rect[0], height = rect[3] - rect[1];

  double corners[24], seen[24], extent[6];
  BoxCorners(box, corners);
  for (int32_t k = 0; k < 8; ++k) VectXform(3, corners + 3 * k, view->viewMatrix, seen + 3 * k);
  GetPointsMinMax(8, seen, extent);
  const double dx = extent[3] - extent[0], dy = extent[4] - extent[1];
  const double fx = dx > 0.0 ? width / (dx * 72.0) : 0.0;
  const double fy = dy > 0.0 ? height / (dy * 72.0) : 0.0;
  double f = fy < fx && fy != 0.0 ? fy : fx;
  if (f == 0.0) f = 4.0;
  f *= 0.9;

  const int32_t centre[2] = {static_cast<int32_t>(width / 2), static_cast<int32_t>(height / 2)};
  m->SetActiveViewOffset(centre);
  int32_t kind = 0;
  double eye = 0.0;
  m->GetCurrentViewProject(&kind, &eye);
  m->SetCurrentViewProject(kind, 500.0);

  // The box's middle onto the view axis and its front at the eye plane, then scaled.
  const double toMiddle[3] = {-(extent[0] + extent[3]) / 2, -(extent[1] + extent[4]) / 2, -extent[5]};
  const double scale[3] = {f, f, f};
  double moved[16], fitted[16];
  MatTranslate(4, view->viewMatrix, toMiddle, moved);
  MatScale(4, moved, scale, fitted);
  view->deltaMatrix[0] = 3.0;
  MatCopy(4, fitted, view->viewMatrix);
  view->UpdateInverse();
  if (camera != nullptr) UpdateObjMatrix(camera);
  view->EndViewChange();
  view->RedrawShowingViews();
  if (m->objectRoot != nullptr) m->objectRoot->SetObjFlagsTree(kObjChanged, 0);
  m->Refresh();
  return {};
}

const ScriptNativeBinding kBindings[] = {
    {"ApplyLightEnd", ApplyLightEndWord},
    {"SelectLinkTo", SelectLinkToWord},
    {"MakeLocalLight", MakeLocalLightWord},
    {"MakeDistantLight", MakeDistantLightWord},
    {"SetMaterialSelect", SetMaterialSelectWord},
    {"AddMaterial", AddMaterialWord},
    {"DrawCursor", NothingWord},
    {"UnDrawCursor", NothingWord},
    {"WPCursor", NothingWord},
    {"MatCursor", NothingWord},
    {"ExtendSelection", ExtendSelectionWord},
    {"SetObjectXRange", SetRangeWord<0>},
    {"SetObjectYRange", SetRangeWord<1>},
    {"SetObjectZRange", SetRangeWord<2>},
    {"SetObjectRollRange", SetRangeWord<3>},
    {"SetObjectPitchRange", SetRangeWord<4>},
    {"SetObjectYawRange", SetRangeWord<5>},
    {"SetObjectScaleRange", SetRangeWord<6>},
    {"GetObjectXRange", GetRangeWord<0>},
    {"GetObjectYRange", GetRangeWord<1>},
    {"GetObjectZRange", GetRangeWord<2>},
    {"GetObjectRollRange", GetRangeWord<3>},
    {"GetObjectPitchRange", GetRangeWord<4>},
    {"GetObjectYawRange", GetRangeWord<5>},
    {"GetObjectScaleRange", GetRangeWord<6>},
    {"SetRangeLock", SetRangeLockWord},
    {"Align", AlignWord},
    {"SetSelectOpen", SetSelectOpenWord},
    {"SingleObjectSelect", SingleObjectSelectWord},
    {"GeoSelectAll", GeoSelectAllWord},
    {"GeoFind", FindWord<&CGModel::FindByName>},
    {"UpdateMaterialObjects", UpdateMaterialObjectsWord},
    {"GeoFindAgain", FindWord<&CGModel::FindAgain>},
    {"GeoFindAll", FindWord<&CGModel::FindAll>},
    {"SetModelColor", SetModelColorWord},
    {"GetModelColor", GetModelColorWord},
    {"GetModelPicture", GetModelPictureWord},
    {"SetModelPicture", SetModelPictureWord},
    {"SetModelUsePicture", SetModelUsePictureWord},
    {"GetModelUsePicture", GetModelUsePictureWord},
    {"GetModelNamePicture", GetModelNamePictureWord},
    {"SetModelNamePicture", SetModelNamePictureWord},
    {"GetFinalRenderLevel", GetFinalRenderLevelWord},
    {"SetFinalRenderLevel", SetFinalRenderLevelWord},
    {"SetAutoWPtoView", SetAutoWPtoViewWord},
    {"GetAutoWPtoView", GetAutoWPtoViewWord},
    {"MaskSelectOp", MaskSelectOpWord},
    {"MaskSelected", MaskSelectedWord},
    {"GetViewObject", GetViewObjectWord},
    {"GetCurrentMaterial", GetCurrentMaterialWord},
    {"GetViewMatrix", GetViewMatrixWord},
    {"VectXform", VectXformWord},
    {"GetPrintMode", GetPrintModeWord},
    {"PageModel", PageModelWord},
    {"SetPrintMode", SetPrintModeWord},
    {"SetModelFont", SetModelFontWord},
    {"GetModelFont", GetModelFontWord},
    {"GetViewLock", GetViewLockWord},
    {"SetViewLock", SetViewLockWord},
    {"SetViewToWP", SetViewToWPWord},
    {"SetViewMatrix", SetViewMatrixWord},
    {"CompareViewOrient", CompareViewOrientWord},
    {"CompareObjectOrient", CompareObjectOrientWord},
    {"SetViewToObjectFrame", SetViewToObjectFrameWord},
    {"EnterSelectUpdate", EnterSelectUpdateWord},
    {"EnterViewUpdate", EnterViewUpdateWord},
    {"EnterLightUpdate", EnterLightUpdateWord},
    {"DoModelUpdates", DoModelUpdatesWord},
    {"SetPropUpdateEnable", SetPropUpdateEnableWord},
    {"GetViewAperture", GetViewApertureWord},
    {"SetViewSizetoFit", SetViewSizetoFitWord},
};

}  // namespace

void SetUpdateDoubleClickTime(uint32_t (*source)()) { gUpdate.doubleClickTime = source; }
void SetWindowClientRectSource(int32_t (*source)(uint32_t window, int32_t* rect)) { gClientRect = source; }
int32_t GetPropUpdateEnable() { return gUpdate.propUpdateEnable; }

void BindViewWords() {
  // Each start of the model begins with no drag timed.
  gUpdate.lastTick = 0;
  gUpdate.propUpdateEnable = 0;
  BindScriptNatives(kBindings, static_cast<int32_t>(std::size(kBindings)));
}
void UnbindViewWords() { UnbindScriptNatives(kBindings, static_cast<int32_t>(std::size(kBindings))); }
