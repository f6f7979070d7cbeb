#include "app/UIWords.h"

#include <cstdint>
#include <iterator>

#include "app/EDocumnt.h"
#include "app/MainFrame.h"
#include "app/Menu.h"
#include "app/Preferences.h"
#include "app/UIHost.h"
#include "app/UIWordList.h"
#include "app/WndTmplt.h"
#include "core/CObject.h"
#include "core/GlobVars.h"
#include "core/Notify.h"
#include "model/ModelNotes.h"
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

// Time fields follow the document's current time through "TimeNote".
ScriptResult UpdateTimeControlsWord(ScriptCall&) {
  Notify* notify = CurrentNotify();
  const int16_t note = GetModelNoteIndexes().timeNote;
  if (auto* time = static_cast<double*>(GetNoteData(notify, note)); time != nullptr && GetNoteType(notify, note) == MakeTag("REAL")) {
    *time = GetDocCurrentTime();
    NotifyNote(notify, note);
  }
  return ScriptLong(0);
}

const ScriptNativeBinding kWords[] = {
    {"EnableMenu", EnableMenuWord},
    {"CheckMenuItem", CheckMenuItemWord},
    {"DoCommand", DoCommandWord},
    {"CloseEditor", CloseEditorWord},
    {"UpdateTimeControls", UpdateTimeControlsWord},
};

}  // namespace

void InstallUIDescriptionWords() {
  BindScriptNatives(kWords, static_cast<int32_t>(std::size(kWords)));
  BindPreferenceWords();
  BindDocumentWords();
  SetScriptRegistrar(kRegistrarUserInterface, RegisterUIWords);
}

void RemoveUIDescriptionWords() {
  SetScriptRegistrar(kRegistrarUserInterface, nullptr);
  UnbindDocumentWords();
  UnbindPreferenceWords();
  UnbindScriptNatives(kWords, static_cast<int32_t>(std::size(kWords)));
}
