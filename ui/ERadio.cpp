/*
 * Keeps radio buttons exclusive by hand: a click first clears the checked siblings, then checks
 * the clicked button. Every button changed this way passes through the same steps: value, the
 * check mark of its window, the bound variable, then the report of the change. Other elements
 * react to the last two, so buttons are held through KeptObject and tested again before further
 * use.
 */
#include "ui/ERadio.h"

#include <vector>

#include "app/Item.h"
#include "ui/EButton.h"
#include "core/GlobVars.h"
#include "platform/win/ControlDefs.h"
#include "platform/win/Win.h"

namespace {

// In UI-edit mode the value still changes but the check mark stays as it was.
void Show(ERadio* radio) {
  if (!GetEditUI() && radio->window != 0) SendMessage(radio->window, BM_SETCHECK, static_cast<WPARAM>(radio->value), 0);
}

// A button bound to a whole-number variable writes its state there and tells the
// other subscribers.
void Publish(ERadio* radio) {
  if (auto* variable = static_cast<int32_t*>(ControlVariable(radio, MakeTag("LONG")))) {
    *variable = radio->value;
    NotifyOtherSubscribers(radio);
  }
}

}  // namespace

TypeTag ERadio::GetTag() const { return kTagERadio; }

void ERadio::BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow*, EWindow* previous) {
  value = 0;
  BuildButton(this, item, parentInstance, previous, BS_RADIOBUTTON);
  if (const Item* it = AsItem(item); it != nullptr && it->subscription >= 0) ShowVariable();
}

void ERadio::ShowVariable() {
  if (const auto* variable = static_cast<const int32_t*>(ControlVariable(this, MakeTag("LONG")))) {
    // Any nonzero number checks the button: a variable holding 5 gives value 1 and keeps its 5.
    value = *variable != 0 ? 1 : 0;
    Show(this);
  }
  EControl::ShowVariable();
}

void ERadio::DoControlNotify(int32_t code) {
  if (GetEditUI() || code != BN_CLICKED) return;
  // The checked siblings, kept by id: a report of a change may close elements.
  std::vector<KeptObject<ERadio>> checked;
  const HWND parentWindow = window != 0 ? GetParent(window) : 0;
  if (parent != nullptr) {
    for (TNode* n = parent->firstChild; IsNodeLink(n); n = n->next) {
      if (n == this || !ObjectDerivesFrom(n, kTagERadio)) continue;
      auto* other = static_cast<ERadio*>(n);
      // Siblings under another parent window form a group of their own and stay checked.
      if (other->value && other->window != 0 && GetParent(other->window) == parentWindow) checked.emplace_back(other);
    }
  }
  // Clearing comes before checking: if the buttons share one variable, the siblings' 0 is written
  // first and the clicked button's 1 last.
  for (auto& kept : checked) {
    if (ERadio* other = kept.Get()) {
      other->value = 0;
      Show(other);
      Publish(other);
      if (kept.Get() != nullptr) ReportChildChanged(other);
    }
  }
  KeptObject<ERadio> self = this;
  if (self.Get() == nullptr) return;
  value = 1;
  Show(this);
  Publish(this);
  if (self.Get() == nullptr) return;
  ReportChildChanged(this);
  if (self.Get() != nullptr && AsItem(tmplt) != nullptr) {
    RunControlWord(this, kItemClick);
    if (self.Get() != nullptr) RunControlWord(this, kItemUnClick);
  }
}

int16_t ERadio::GetValue() { return value ? 1 : 0; }

void ERadio::SetValue(int16_t v) {
  // Read unsigned, -1 is 65535 and so gives 1. The bound variable is not written here.
  value = static_cast<uint16_t>(v) >= 1 ? 1 : 0;
  Show(this);
  if (!GetEditUI()) ReportChildChanged(this);
}
