/*
 * Builds a standard static control from a template item and, when the item subscribes to a
 * variable, replaces its title with the variable's text.
 */
#include "ui/EStatic.h"

#include "app/Item.h"
#include "core/LnkTmplt.h"
#include "platform/win/ControlDefs.h"
#include "platform/win/Win.h"

TypeTag EStatic::GetTag() const { return kTagEStatic; }

void EStatic::BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow*, EWindow* previous) {
  char title[kLinkNameSize] = "";
  item->GetCaption(title);
  if (!BuildStandardControl(this, item, parentInstance, previous, kControlStatic, WS_EX_TRANSPARENT, title,
                            WS_CHILD | SS_LEFT))
    return;
  if (const Item* it = AsItem(item); it != nullptr && it->subscription >= 0) ShowVariable();
}

void EStatic::ShowVariable() {
  // The text is set only when the variable yields a STRN pointer and the window exists.
  if (const auto* text = static_cast<const char*>(ControlVariable(this, MakeTag("STRN"))); text && window)
    SetWindowText(window, text);
  EControl::ShowVariable();
}
