#include "app/UIWords.h"

#include <cstdint>

#include "app/EDocumnt.h"
#include "app/MainFrame.h"
#include "app/Menu.h"
#include "app/Preferences.h"
#include "app/UIHost.h"
#include "app/WndTmplt.h"
#include "core/CObject.h"
#include "platform/korvath/ObjectRegistry.h"
#include "script/Registration.h"

namespace {

// Commands are 16-bit numbers: another value would name a different command.
ScriptResult DoCommandWord(ScriptCall& call) {
  int32_t command = 0;
  if (call.LongIn(0, 0, INT16_MAX, &command)) GopherCommand(static_cast<int16_t>(command));
  return ScriptLong(0);
}

// Scripts name templates by registry id.
CObject* TemplateArgument(ScriptCall& call, int32_t index) {
  const auto id = static_cast<ObjectId>(call.Long(index));
  return id != 0 && ValidObjectId(id) ? static_cast<CObject*>(ObjectFromId(id)) : nullptr;
}

// A menu is enabled by its menu id, an item by its command.
ScriptResult EnableMenuWord(ScriptCall& call) {
  CObject* t = TemplateArgument(call, 0);
  if (Menu* menu = AsMenu(t); menu != nullptr && menu->menuId != 0) EnableCommand(menu->menuId);
  if (MenuItem* item = AsMenuItem(t); item != nullptr && item->command != 0) EnableCommand(item->command);
  return ScriptLong(0);
}

ScriptResult CheckMenuItemWord(ScriptCall& call) {
  if (MenuItem* item = AsMenuItem(TemplateArgument(call, 0)); item != nullptr)
    CheckCommand(item->command, call.Long(1) != 0);
  return ScriptLong(0);
}

// Closes the window template's live windows, each asked first.
ScriptResult CloseEditorWord(ScriptCall& call) {
  if (WndTmplt* t = AsWndTmplt(TemplateArgument(call, 0))) CloseWindowPanels(t);
  return ScriptLong(0);
}

const ScriptWordEntry kWords[] = {
    {"DoCommand", DoCommandWord, "i", nullptr},
    {"EnableMenu", EnableMenuWord, "i", nullptr},
    {"CheckMenuItem", CheckMenuItemWord, "i,i", nullptr},
    {"CloseEditor", CloseEditorWord, "i", nullptr},
};

}  // namespace

void RegisterUIDescriptionWords() {
  RegisterScriptWords(kWords, static_cast<int32_t>(sizeof kWords / sizeof kWords[0]));
  RegisterPreferenceWords();
  RegisterDocumentWords();
}

void InstallUIDescriptionWords() { SetScriptRegistrar(kRegistrarUserInterface, RegisterUIDescriptionWords); }
