#include "model/ModelWords.h"

#include "model/CGModel.h"
#include "platform/korvath/ObjectRegistry.h"
#include "script/Registration.h"

namespace {

ScriptResult GetCurrentModelWord(ScriptCall&) {
  CGModel* model = GetCurrentModel();
  return ScriptLong(model != nullptr ? static_cast<int32_t>(RegisterObject(model)) : 0);
}

ScriptResult ReadCurrentModelWord(ScriptCall&) {
  if (CGModel* model = GetCurrentModel()) model->ReadFile();
  return ScriptLong(0);
}

ScriptResult WriteCurrentModelWord(ScriptCall&) {
  if (CGModel* model = GetCurrentModel()) model->WriteFile();
  return ScriptLong(0);
}

const ScriptWordEntry kWords[] = {
    {"ReadCurrentModel", ReadCurrentModelWord, "", nullptr},
    {"WriteCurrentModel", WriteCurrentModelWord, "", nullptr},
    {"GetCurrentModel", GetCurrentModelWord, "", "i"},
};

}  // namespace

void RegisterModelWords() { RegisterScriptWords(kWords, static_cast<int32_t>(sizeof kWords / sizeof kWords[0])); }
void InstallModelWords() { SetScriptRegistrar(kRegistrarSceneModel, RegisterModelWords); }
void RemoveModelWords() { SetScriptRegistrar(kRegistrarSceneModel, nullptr); }
