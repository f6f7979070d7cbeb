#include "app/UIWords.h"

#include "app/EDocumnt.h"
#include "app/Preferences.h"
#include "app/UIHost.h"
#include "script/Registration.h"

namespace {

ScriptResult DoCommandWord(ScriptCall& call) {
  GopherCommand(static_cast<int16_t>(call.Long(0)));
  return ScriptLong(0);
}

const ScriptWordEntry kWords[] = {
    {"DoCommand", DoCommandWord, "i", nullptr},
};

}  // namespace

void RegisterUIDescriptionWords() {
  RegisterScriptWords(kWords, static_cast<int32_t>(sizeof kWords / sizeof kWords[0]));
  RegisterPreferenceWords();
  RegisterDocumentWords();
}

void InstallUIDescriptionWords() { SetScriptRegistrar(kRegistrarUserInterface, RegisterUIDescriptionWords); }
