/*
 * Keeps a two-state value in step with a check box window and, if the item subscribes to one, a
 * shared whole-number variable. A click flips the value, updates the mark, writes the variable,
 * runs the item's words and reports the change, in that order. In the other direction ShowVariable
 * reads the variable and sets the mark through SetValue.
 */
#include "ui/ECheck.h"

#include "app/Item.h"
#include "core/GlobVars.h"
#include "platform/win/ControlDefs.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"
#include "ui/EButton.h"

TypeTag ECheck::GetTag() const { return kTagECheck; }

void ECheck::BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow*, EWindow* previous) {
  // Cleared before the build, because the build already runs the item's Init word, which may set a
  // value.
  value = 0;
  BuildButton(this, item, parentInstance, previous, BS_CHECKBOX);
  if (const Item* it = AsItem(item); it != nullptr && it->subscription >= 0) ShowVariable();
}

void ECheck::DoControlNotify(int32_t code) {
  if (GetEditUI() || code != BN_CLICKED) return;
  // A BS_CHECKBOX window does not change its own mark on a click, so the value is flipped here and
  // sent to it.
  value = value ? 0 : 1;
  if (window != 0) SendMessage(window, BM_SETCHECK, static_cast<WPARAM>(value), 0);
  // A box bound to a whole-number variable writes its state there before its words run.
  if (auto* variable = static_cast<int32_t*>(ControlVariable(this, MakeTag("LONG")))) {
    *variable = value;
    NotifyOtherSubscribers(this);
  }
  // Either word may delete the box, so it is checked again before each later use.
  KeptObject<ECheck> self = this;
  if (AsItem(tmplt) != nullptr) {
    RunControlWord(this, kItemClick);
    if (self.Get() != nullptr) RunControlWord(this, kItemUnClick);
  }
  if (self.Get() != nullptr) ReportChildChanged(this);
}

LRESULT ECheck::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  const LRESULT result = EControl::HandleMessage(message, wParam, lParam);
  // The system box rings its caption only; every paint while focused draws the ring anew.
  if (message == WM_PAINT && !GetEditUI() && window != 0 && GetFocus() == window && GetWindowTextLength(window) == 0) {
    if (HDC dc = GetDC(window)) {
      DrawFocusRect(dc, &kCheckFocusRing);
      ReleaseDC(window, dc);
    }
  }
  return result;
}

void ECheck::ShowVariable() {
  if (const auto* variable = static_cast<const int32_t*>(ControlVariable(this, MakeTag("LONG"))))
    SetValue(*variable != 0 ? 1 : 0);
  // The base runs the item's Note word, which by now finds the new value.
  EControl::ShowVariable();
}

int16_t ECheck::GetValue() { return value ? 1 : 0; }

void ECheck::SetValue(int16_t v) {
  value = v != 0 ? 1 : 0;
  if (!GetEditUI() && window != 0) SendMessage(window, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}
