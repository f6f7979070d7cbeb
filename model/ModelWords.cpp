/*
 * Binds the scene model's script words to native functions. Words that call the model fetch the
 * current one and do nothing, or answer 0, when there is none. InstallModelWords binds the names
 * and then fills two registrar slots; RemoveModelWords undoes this in the opposite order.
 */
#include "model/ModelWords.h"

#include <iterator>

#include "model/CGModel.h"
#include "model/CGView.h"
#include "model/EditHooks.h"
#include "model/GeometryWordList.h"
#include "model/ModelNotes.h"
#include "model/ObjectViewMatrices.h"
#include "model/ToolWordList.h"
#include "platform/korvath/ObjectRegistry.h"
#include "script/Registration.h"

namespace {

// Scripts get the model as a registry id, with 0 for no current model.
ScriptResult GetCurrentModelWord(ScriptCall&) {
  CGModel* model = GetCurrentModel();
  return ScriptLong(model != nullptr ? static_cast<int32_t>(RegisterObject(model)) : 0);
}

// The answer is 0 with or without a model, so a script cannot tell from it whether anything was
// read.
ScriptResult ReadCurrentModelWord(ScriptCall&) {
  if (CGModel* model = GetCurrentModel()) model->ReadFile();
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
  // Both arguments must be read before the view changes; when the first fails, the second is not
  // tried.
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

// The name is bound like the others, but calling it has no effect.
ScriptResult PrepareModelWord(ScriptCall&) { return {}; }

// Binding and unbinding both take their count from this table, so a word added here needs no other
// change in this module.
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
};

}  // namespace

void InstallModelWords() {
  BindScriptNatives(kWords, static_cast<int32_t>(std::size(kWords)));
  BindObjectViewWords();
  SetScriptRegistrar(kRegistrarSceneModel, RegisterGeometryWords);
  SetScriptRegistrar(kRegistrarTools, RegisterAppExternals);
}

void RemoveModelWords() {
  SetScriptRegistrar(kRegistrarTools, nullptr);
  SetScriptRegistrar(kRegistrarSceneModel, nullptr);
  UnbindObjectViewWords();
  UnbindScriptNatives(kWords, static_cast<int32_t>(std::size(kWords)));
}
