/*
 * Mirrors a named list in a Windows list box and carries the user's choice back to that list. The
 * list counts its items from 1 and the box its rows from 0, so each crossing adds or takes off
 * one. The list is looked up again through the variable at each use, and the box keeps nothing but
 * the copied names.
 */
#include "ui/EListbox.h"

#include <algorithm>

#include "app/Item.h"
#include "core/CNamedList.h"
#include "core/GlobVars.h"
#include "core/LnkTmplt.h"
#include "core/NamedObject.h"
#include "platform/win/ControlDefs.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"

// The floor of 1 lets BuildFromTemplate divide by the result.
int32_t ListRowHeight() {
  const TEXTMETRIC tm = InterfaceFontMetrics();
  return std::max<int32_t>(1, tm.tmHeight + tm.tmExternalLeading);
}

TypeTag EListbox::GetTag() const { return kTagEListbox; }

CNamedList* EListbox::BoundList() const {
  auto* slot = static_cast<CObject**>(ControlVariable(this, MakeTag("CLST")));
  if (slot == nullptr || *slot == nullptr || !ObjectDerivesFrom(*slot, MakeTag("CLST"))) return nullptr;
  return dynamic_cast<CNamedList*>(*slot);
}

void EListbox::BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow*, EWindow* previous) {
  const int32_t row = ListRowHeight();
  int32_t b[4] = {};
  item->GetBounds(b);
  // Whole rows only, at least one.
  const int32_t height = b[3] - b[1] + 1;
  // With a height of 100 and rows of 16, this gives 6 rows and a correction of 96 - 100 = -4; a
  // height of 10 still gets one row, with +6.
  const int32_t rows = std::max<int32_t>(1, height / row);
  const DWORD style = WS_CHILD | WS_BORDER | LBS_NOTIFY | (GetEditUI() ? 0 : WS_VSCROLL);
  if (!BuildStandardControl(this, item, parentInstance, previous, kControlListBox, 0, "", style,
                            rows * row - height))
    return;
  SendMessage(window, LB_SETITEMHEIGHT, 0, row);
  SendMessage(window, LB_RESETCONTENT, 0, 0);
  if (CNamedList* list = BoundList()) list->Publish();
}

void EListbox::ShowVariable() {
  CNamedList* list = BoundList();
  if (list == nullptr || window == 0) return;
  const int32_t kind = list->GetChangeKind();
  if (kind == kListChangeContents) {
    SendMessage(window, LB_RESETCONTENT, 0, 0);
    for (int32_t i = 1; i <= list->Count(); ++i) {
      char name[kNamedObjectNameSize] = "";
      list->GetNameAt(i, name);
      SendMessage(window, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    }
  }
  // A refill also lands here, because LB_RESETCONTENT drops the selection. An index of 0 would
  // become -1, which clears it. LB_SETCURSEL sends no LBN_SELCHANGE, so this does not come back
  // through DoControlNotify.
  if (kind == kListChangeContents || kind == kListChangeCurrent) {
    SendMessage(window, LB_SETCURSEL, static_cast<WPARAM>(list->IndexOfCurrent() - 1), 0);
    ReportChildChanged(this);
  }
  EControl::ShowVariable();
}

void EListbox::DoControlNotify(int32_t code) {
  if (GetEditUI() || (code != LBN_SELCHANGE && code != LBN_DBLCLK)) return;
  // Selecting and reporting can run code that deletes this control, hence the test after each
  // before the object is used again.
  KeptObject<EListbox> self = this;
  if (CNamedList* list = BoundList()) list->SelectAt(GetValue() + 1);
  if (self.Get() == nullptr) return;
  ReportChildChanged(this);
  if (self.Get() != nullptr) RunControlWord(this, kItemClick);
}

int16_t EListbox::GetValue() {
  return window != 0 ? static_cast<int16_t>(SendMessage(window, LB_GETCURSEL, 0, 0)) : -1;
}

void EListbox::SetValue(int16_t value) {
  if (window != 0) SendMessage(window, LB_SETCURSEL, static_cast<WPARAM>(value), 0);
}

LRESULT EListbox::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // The arrow keys move the selection, not the focus; Tab still walks the focus.
  if (message == WM_KEYDOWN && !GetEditUI()) {
    if (wParam == VK_TAB) {
      ControlKeyDown(VK_TAB);
      return 0;
    }
    return DefaultHandling(message, wParam, lParam);
  }
  return EControl::HandleMessage(message, wParam, lParam);
}
