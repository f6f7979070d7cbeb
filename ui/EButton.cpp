#include "ui/EButton.h"

#include "app/Item.h"
#include "core/GlobVars.h"
#include "platform/win/ControlDefs.h"

TypeTag EButton::GetTag() const { return kTagEButton; }

void EButton::BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow*, EWindow* previous) {
  char title[kLinkNameSize] = "";
  item->GetCaption(title);
  const Item* it = AsItem(item);
  const DWORD kind = it != nullptr && it->defaultButton ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
  BuildStandardControl(this, item, parentInstance, previous, kControlButton, 0, title, WS_CHILD | kind);
}

void EButton::DoControlNotify(int32_t code) {
  if (GetEditUI() || code != BN_CLICKED || AsItem(tmplt) == nullptr) return;
  KeptObject<EButton> self = this;
  ReportChildChanged(this);
  if (self.Get() != nullptr) RunControlWord(this, kItemClick);
}
