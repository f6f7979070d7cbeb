/*
 * Creates a push button window from a template item and turns its click notification into a change
 * report followed by the item's Click word; in edit mode a click does nothing.
 */
#include "ui/EButton.h"

#include "app/Item.h"
#include "core/GlobVars.h"
#include "platform/win/ControlDefs.h"

bool BuildButton(EControl* button, LnkTmplt* item, EWindow* parentInstance, EWindow* previous, DWORD type) {
  char title[kLinkNameSize] = "";
  item->GetCaption(title);
  return BuildStandardControl(button, item, parentInstance, previous, kControlButton, 0, title, WS_CHILD | type);
}

TypeTag EButton::GetTag() const { return kTagEButton; }

void EButton::BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow*, EWindow* previous) {
  const Item* it = AsItem(item);
  BuildButton(this, item, parentInstance, previous, it != nullptr && it->defaultButton ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
}

void EButton::DoControlNotify(int32_t code) {
  if (GetEditUI() || code != BN_CLICKED || AsItem(tmplt) == nullptr) return;
  // Handlers of the change report may delete this button, so the Click word runs only if it still
  // exists.
  KeptObject<EButton> self = this;
  ReportChildChanged(this);
  if (self.Get() != nullptr) RunControlWord(this, kItemClick);
}
