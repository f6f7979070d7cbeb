// Interface words of the application, the current item, item elements and panels.
// Every word takes templates as registry ids and does nothing (answering 0) when
// the id names no template of the kind or the template has no live element.
#include "app/ItemWords.h"

#include <cstdint>
#include <iterator>

#include "app/EWindow.h"
#include "app/Item.h"
#include "app/UIWordSupport.h"
#include "app/WndTmplt.h"
#include "core/CObject.h"
#include "core/GlobVars.h"
#include "core/LnkTmplt.h"
#include "core/Notify.h"
#include "platform/win/Win.h"
#include "script/Registration.h"

namespace {

constexpr int32_t kItemTextSize = 256;

// The live element of the item argument, with a window.
EWindow* ItemElement(const ScriptCall& call) {
  EWindow* element = CurrentElement(ItemArg(call, 0));
  return element != nullptr && element->window != 0 ? element : nullptr;
}

ScriptResult GetApplicationWord(ScriptCall&) { return ScriptObject(GetTemplate()); }
ScriptResult ThisItemWord(ScriptCall&) { return ScriptObject(GetThisItem()); }

// A control is the gopher while it has the keyboard; its item answers.
ScriptResult GetCurrentItemWord(ScriptCall&) {
  CObject* gopher = GetGopher();
  auto* element = dynamic_cast<EWindow*>(gopher);
  if (element == nullptr || !ObjectDerivesFrom(gopher, MakeTag("ECTL"))) return ScriptLong(0);
  return ScriptObject(AsItem(element->tmplt));
}

ScriptResult GetItemBoundsWord(ScriptCall& call) {
  int32_t r[4] = {};
  if (EWindow* element = ItemElement(call)) {
    RECT client{};
    GetClientRect(element->window, &client);
    r[2] = client.right - client.left - 1;
    r[3] = client.bottom - client.top - 1;
  }
  call.SetLongs(1, r, 4);
  return ScriptLong(0);
}

ScriptResult SetItemTitleWord(ScriptCall& call) {
  EWindow* element = ItemElement(call);
  if (const char* text = OptionalText(call, 1); text != nullptr && element != nullptr)
    SetWindowText(element->window, text);
  return ScriptLong(0);
}

// The destination is emptied first, even when the item names nothing.
ScriptResult GetItemTextWord(ScriptCall& call) {
  if (!WriteScriptText(call, 1, "", 1)) return ScriptLong(0);
  if (EWindow* element = ItemElement(call)) {
    char text[kItemTextSize] = {};
    GetWindowText(element->window, text, kItemTextSize);
    WriteScriptText(call, 1, text, kItemTextSize);
  }
  return ScriptLong(0);
}

ScriptResult DrawItemWord(ScriptCall& call) {
  if (EWindow* element = ItemElement(call)) InvalidateRect(element->window, nullptr, TRUE);
  return ScriptLong(0);
}

ScriptResult SetItemDataWord(ScriptCall& call) {
  if (EWindow* element = CurrentElement(ItemArg(call, 0))) SetElementData(element, call.Long(1));
  return ScriptLong(0);
}
ScriptResult GetItemDataWord(ScriptCall& call) {
  EWindow* element = CurrentElement(ItemArg(call, 0));
  return ScriptLong(element != nullptr ? GetElementData(element) : 0);
}

// Elements built afterwards follow the flag; the one already built stays as it is.
ScriptResult SetControlVisibilityWord(ScriptCall& call) {
  if (Item* item = ItemArg(call, 0)) item->shown = call.Long(1) != 0 ? 1 : 0;
  return ScriptLong(0);
}

ScriptResult GetFontIdWord(ScriptCall&) { return ScriptLong(0); }

ScriptResult SetPanelDataWord(ScriptCall& call) {
  if (EWindow* panel = CurrentElement(WindowTemplateArg(call, 0))) SetElementData(panel, call.Long(1));
  return ScriptLong(0);
}
ScriptResult GetPanelDataWord(ScriptCall& call) {
  EWindow* panel = CurrentElement(WindowTemplateArg(call, 0));
  return ScriptLong(panel != nullptr ? GetElementData(panel) : 0);
}

ScriptResult DoDialogReturnWord(ScriptCall& call) {
  PushDefaultButton(WindowTemplateArg(call, 0));
  return ScriptLong(0);
}

// The table refuses an index that names no subscription.
ScriptResult UnHookIndexWord(ScriptCall& call) {
  LnkTmplt* t = TemplateArg(call, 0);
  Notify* notify = CurrentNotify();
  const int32_t index = call.Long(1);
  if ((AsItem(t) == nullptr && AsWndTmplt(t) == nullptr) || notify == nullptr) return ScriptLong(0);
  if (index >= 0 && index < notify->entryCount && notify->entries[index].kind == kNoteSubscription)
    UnhookNote(notify, static_cast<int16_t>(index));
  return ScriptLong(0);
}

const ScriptNativeBinding kWords[] = {
    {"GetApplication", GetApplicationWord},
    {"ThisItem", ThisItemWord},
    {"GetCurrentItem", GetCurrentItemWord},
    {"GetItemBounds", GetItemBoundsWord},
    {"SetItemTitle", SetItemTitleWord},
    {"SetItemText", SetItemTitleWord},
    {"GetItemText", GetItemTextWord},
    {"DrawItem", DrawItemWord},
    {"SetItemData", SetItemDataWord},
    {"GetItemData", GetItemDataWord},
    {"SetControlVisibility", SetControlVisibilityWord},
    {"GetFontId", GetFontIdWord},
    {"SetPanelData", SetPanelDataWord},
    {"GetPanelData", GetPanelDataWord},
    {"DoDialogReturn", DoDialogReturnWord},
    {"UnHookIndex", UnHookIndexWord},
};

}  // namespace

void BindItemWords() { BindScriptNatives(kWords, static_cast<int32_t>(std::size(kWords))); }
void UnbindItemWords() { UnbindScriptNatives(kWords, static_cast<int32_t>(std::size(kWords))); }
