/*
 * Lets scripts steer and read the current model through natives bound by name. A native takes its
 * arguments from the ScriptCall, does its argument checks first, then calls a model operation or
 * answers a value, so a refused argument leaves the model untouched. Setters that need the model
 * run through WithModel, which skips them when none is current; readers then answer 0 or an empty
 * name, or leave the script's variables as they were. No state is kept here between calls: it
 * lives in the model and in the working-plane setting. One table at the end serves both binding
 * and unbinding.
 */
#include "model/ViewWords.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "core/BlockUndo.h"
#include "model/CGLink.h"
#include "model/CGModel.h"
#include "model/CGObj.h"
#include "model/CGSelect.h"
#include "model/CGView.h"
#include "model/CWorkPlane.h"
#include "model/ModelMembers.h"
#include "model/UndoRecords.h"
#include "model/WordArguments.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/korvath/Vect.h"
#include "script/Registration.h"

namespace {

constexpr int16_t kUndoTextChange = 630;
// The property keys of a degree of freedom's lock and range.
constexpr int32_t kKeyKind = 15;
// Each degree of freedom adds its index, 0 to 6, to these bases: index 3 has its lock at 2576 and
// its range at 2583. The locks fill 2573 to 2579 and the ranges start right after at 2580, so an
// index of 7 would turn a lock key into the first range key.
constexpr int32_t kKeyLock = 2573;
constexpr int32_t kKeyRange = 2580;

CGModel* Model() { return GetCurrentModel(); }

// Calls f with a model that is not null, or not at all. The result is empty in both cases, so a
// script cannot tell from it that no model was current; words that answer a value therefore fetch
// the model themselves.
template <class F>
ScriptResult WithModel(F&& f) {
  if (CGModel* m = Model()) f(m);
  return {};
}

// ---- One model operation each ----

ScriptResult ApplyLightEndWord(ScriptCall&) {
  return WithModel([](CGModel* m) { m->EndLightChange(); });
}

// The number is checked against the bounds of the model's object table, so one outside 0 to
// kObjectTableSize - 1 ends the word before the model is asked.
ScriptResult SelectLinkToWord(ScriptCall& call) {
  int32_t number = 0;
  if (!call.LongIn(0, 0, kObjectTableSize - 1, &number)) return {};
  return WithModel([&](CGModel* m) { m->SelectLinkTarget(number, call.Long(1)); });
}

ScriptResult SetMaterialSelectWord(ScriptCall& call) {
  return WithModel([&](CGModel* m) { m->SetMaterialSelectMode(call.Long(0)); });
}

ScriptResult MakeLocalLightWord(ScriptCall&) {
  return WithModel([](CGModel* m) { m->AddLight(kTagLocalLight); });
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

// Without a current object the word does nothing; both flags go to the object as given.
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

// The current material is handed on as it stands, which may be null.
ScriptResult UpdateMaterialObjectsWord(ScriptCall&) {
  return WithModel([](CGModel* m) { m->UpdateMaterialObjects(m->currentMaterial); });
}

// One body serves the three find words; the table picks the search through the member pointer. The
// text is argument 2, and without a text or a model the answer is 0.
template <int32_t (CGModel::*Find)(int32_t, int32_t, const char*)>
ScriptResult FindWord(ScriptCall& call) {
  const char* text = call.Text(2);
  CGModel* m = Model();
  if (text == nullptr || m == nullptr) return ScriptLong(0);
  return ScriptLong((m->*Find)(call.Long(0), call.Long(1), text));
}

// The views are redrawn once, after the whole selection has been made.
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

// Answers an id from the object registry, not a number from the model's object table:
// RegisterObject here is the registry's function, not the model's method of that name. 0 stands
// for no model or no material.
ScriptResult GetCurrentMaterialWord(ScriptCall&) {
  CGModel* m = Model();
  return ScriptLong(m != nullptr && m->currentMaterial != nullptr ? static_cast<int32_t>(RegisterObject(m->currentMaterial))
                                                                  : 0);
}

// ---- Colour, picture name, final-render level ----

// SetModelColor (red, green, blue in 0..1).
ScriptResult SetModelColorWord(ScriptCall& call) {
  // The components are read as doubles and all three are tested before the colour is set, so (0.2,
  // 0.5, 1.5) is refused whole and leaves the former colour. The model keeps floats, hence the
  // narrowing afterwards.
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
  // The variable is tested for room for three reals before the model is read; without a model it
  // keeps its contents.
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
  // A name of 300 characters is cut to 255, room for 256 is asked for and the terminator lands at
  // index 255. An empty name still asks for one character, so the script gets an empty text and
  // not its old one.
  const char* name = GetPictureName();
  if (name == nullptr) name = "";
  const size_t length = std::min<size_t>(std::strlen(name), 255);
  if (char* out = call.Chars(0, static_cast<int32_t>(length + 1))) {
    std::memcpy(out, name, length);
    out[length] = '\0';
  }
  return {};
}

// Answers the model's own picture handle as a number, not a copy. The model still owns it and
// releases it, so the script must not.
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
  // The lock refuses turning on, while turning off goes through. The refusal comes before the
  // preference is written, so preference and live setting stay the same as each other.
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
  // CurrentView answers null when the model's current view is not a CGView. A model without a
  // working plane counts as not ready, though the matrix comes from the view alone.
  if (m == nullptr || m->workPlane == nullptr || view == nullptr) return {};
  call.SetReals(0, view->viewMatrix, 16);
  return {};
}

ScriptResult VectXformWord(ScriptCall& call) {
  // Point, matrix and result are local arrays and the script's variable is written last, so a
  // script may name the same variable for the point and the result.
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
  // 0 covers three cases: no model or view, no root, or a root that is the model's own objectRoot.
  // Another root answers its number in the object table.
  return ScriptLong(root != nullptr && root != m->objectRoot ? root->objNumber : 0);
}

ScriptResult SingleObjectSelectWord(ScriptCall&) {
  CGModel* m = Model();
  if (m == nullptr || m->selection == nullptr || m->currentObject == nullptr) return ScriptLong(0);
  // The visitor has no captures, so the count travels through the user pointer. The whole
  // selection is walked, and the answer is 1 for exactly one object, 0 for none or several.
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
  // The range is read before the undo block opens, so a bad argument leaves no empty step behind.
  double range[2];
  if (!WordCoordinates(call, 0, range, 2)) return {};
  return WithModel([&](CGModel* m) {
    CGObj* o = m->currentObject;
    if (o == nullptr) return;
    // The lock and the range are one undo step.
    BeginBlockUndo(kUndoTextChange);
    // Each record keeps the value the attribute has at that moment, so both must come before
    // SetLock and SetRange. 4 bytes hold the int32_t lock and 16 the two doubles of the range; for
    // pitch, index 4, the keys are 2577 and 2584.
    RecordAttributeUndo(o, kKeyKind, kKeyLock + Dof, 4);
    RecordAttributeUndo(o, kKeyKind, kKeyRange + Dof, 16);
    o->SetLock(Dof, call.Long(1) != 0 ? 1 : 0);
    o->SetRange(Dof, range);
    EndBlockUndo();
  });
}

template <int32_t Dof>
ScriptResult GetRangeWord(ScriptCall& call) {
  // Both variables are tested before either is written, so the script gets the range and the lock
  // together or neither.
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


// The template argument is the degree of freedom and must agree between a Set row, its Get row and
// the stored keys: 0 to 2 for X, Y, Z, 3 to 5 for roll, pitch, yaw, 6 for scale. The cursor words
// are bound to NothingWord, so scripts that call them still find a native.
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
};

}  // namespace

// The row count comes from the table itself, so a new word needs just a new row, and unbinding
// covers the same rows as binding.
void BindViewWords() { BindScriptNatives(kBindings, static_cast<int32_t>(std::size(kBindings))); }
void UnbindViewWords() { UnbindScriptNatives(kBindings, static_cast<int32_t>(std::size(kBindings))); }
