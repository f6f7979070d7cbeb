/*
 * Presents the menu items under a template item as a drop-down list and treats a choice like a
 * menu command. The entries stay in the menu's own node chain; the combo keeps the first one,
 * their number and a 1-based selection, whereas the system control and the shared variable count
 * from 0. BuildFromTemplate finds the entries before it creates the window, since WindowMade fills
 * the list during that creation. A user's choice goes through Choose, which runs the command and
 * words, writes the variable and reports the change; the selection setters only change what is
 * shown.
 */
#include "ui/ECombo.h"

#include <algorithm>

#include "app/Item.h"
#include "app/Menu.h"
#include "core/GlobVars.h"
#include "core/LnkTmplt.h"
#include "core/Notify.h"
#include <cstring>

#include "platform/korvath/Text.h"
#include "platform/win/ControlDefs.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"

namespace {

KeptObject<MenuItem> gLastChosen;

// Skips siblings that are not menu items, so entry numbers count menu items only. The node passed
// in may itself be the answer.
MenuItem* NextEntry(TNode* from) {
  for (TNode* n = from; IsNodeLink(n); n = n->next)
    if (MenuItem* entry = AsMenuItem(n)) return entry;
  return nullptr;
}

// Does nothing without a window or with a selection outside 1 to count. CB_SETCURSEL sends no
// notification, so showing a selection never leads back into Choose.
void ShowSelection(ECombo* combo) {
  if (combo->window != 0 && combo->selection >= 1 && combo->selection <= combo->count)
    SendMessage(combo->window, CB_SETCURSEL, static_cast<WPARAM>(combo->selection - 1), 0);
}

}  // namespace

TypeTag ECombo::GetTag() const { return kTagECombo; }

MenuItem* ECombo::Entry(int32_t n) const {
  if (n < 1) return nullptr;
  MenuItem* entry = firstEntry;
  for (int32_t i = 1; entry != nullptr && i < n; ++i) entry = NextEntry(entry->next);
  return entry;
}

void ECombo::BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow*, EWindow* previous) {
  firstEntry = nullptr;
  selection = count = 0;
  // One variable serves all combos, so building any combo forgets the last choice made in another.
  gLastChosen = nullptr;
  char title[kLinkNameSize] = "";
  item->GetCaption(title);
  if (title[0] == 0) GetInterpName(item, title);
  if (GetEditUI()) {
    // In edit mode a plain static text stands in for the list, which is why the other methods test
    // the mode before they send combo messages.
    BuildStandardControl(this, item, parentInstance, previous, kControlStatic, 0, title, WS_CHILD | SS_LEFT);
    return;
  }
  if (Menu* menu = AsMenu(item->firstChild); menu != nullptr && AsMenuItem(menu->firstChild) != nullptr) {
    firstEntry = AsMenuItem(menu->firstChild);
    for (MenuItem* e = firstEntry; e != nullptr; e = NextEntry(e->next)) ++count;
    if (count > 0) selection = 1;
  }
  // The window's height includes the dropped list, so this many lines are added to it: 2 entries
  // give 3 lines or 48 pixels, 10 entries give 5 lines or 80 pixels.
  const int32_t lines = std::max<int32_t>(std::min<int32_t>(count, kComboMostLines), kComboFewestLines);
  if (!BuildStandardControl(this, item, parentInstance, previous, kControlComboBox, 0, title,
                            WS_CHILD | WS_VSCROLL | CBS_DROPDOWNLIST, lines * kComboLineHeight))
    return;
  // Every element bound to the variable shows it, this one included.
  if (const Item* it = AsItem(item); it != nullptr && it->subscription >= 0)
    if (auto* notify = static_cast<Notify*>(GetNotify())) NotifyNote(notify, static_cast<int16_t>(it->subscription));
}

void ECombo::WindowMade() {
  if (GetEditUI()) return;
  // With the extended interface the down arrow opens the list.
  SendMessage(window, CB_SETEXTENDEDUI, 1, 0);
  FillList(false);
  ShowSelection(this);
}

void ECombo::FillList(bool listedOnly) {
  if (window == 0) return;
  SendMessage(window, CB_RESETCONTENT, 0, 0);
  for (MenuItem* e = firstEntry; e != nullptr; e = NextEntry(e->next)) {
    if (listedOnly && !e->listed) continue;
    char title[kLinkNameSize] = "";
    e->GetCaption(title);
    SendMessage(window, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(title));
  }
}

int16_t ECombo::GetValue() { return selection; }

void ECombo::Choose() {
  if (window == 0) return;
  // The control counts lines from 0, so p is the 1-based line.
  const auto p = static_cast<int32_t>(SendMessage(window, CB_GETCURSEL, 0, 0)) + 1;
  selection = static_cast<int16_t>(p);
  // The list shows only the listed entries: the p-th line is the p-th listed one.
  int32_t listed = 0, number = 0;
  for (MenuItem* e = firstEntry; e != nullptr; e = NextEntry(e->next)) {
    ++number;
    // With entries A, B and C and B not listed, the second line is C: p is 2, C is the second
    // listed entry, and selection becomes 3.
    if (e->listed && ++listed == p) {
      selection = static_cast<int16_t>(number);
      break;
    }
  }
  if (listed == 0) return;
  // The command or the menu's word may close the panel and delete this combo, so it is checked
  // before each later step.
  KeptObject<ECombo> self = this;
  if (MenuItem* entry = Entry(selection)) {
    gLastChosen = entry;
    entry->DoCommand(GetMenuItemCommand(entry));
    if (Menu* menu = AsMenu(entry->parent)) RunItemHandler(menu, menu->hitWord);
  }
  if (self.Get() == nullptr) return;
  if (auto* variable = static_cast<int32_t*>(ControlVariable(this, MakeTag("LONG")))) {
    *variable = selection - 1;
    NotifyOtherSubscribers(this);
  }
  if (self.Get() != nullptr) ReportChildChanged(this);
}

void ECombo::DoControlNotify(int32_t code) {
  if (GetEditUI()) return;
  if (code == CBN_SELENDOK) Choose();
  // A list closed without a choice (Escape, the focus gone) shows the chosen entry
  // again, not the line the arrows had moved to.
  if (code == CBN_SELENDCANCEL) ShowSelection(this);
}

void ECombo::ShowVariable() {
  const auto* variable = static_cast<const int32_t*>(ControlVariable(this, MakeTag("LONG")));
  // A value with no matching entry leaves the selection as it is. With 3 entries, 0 to 2 are
  // accepted and become 1 to 3.
  if (variable != nullptr && *variable >= 0 && *variable + 1 <= count) {
    selection = static_cast<int16_t>(*variable + 1);
    ShowSelection(this);
  }
}

LRESULT ECombo::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (GetEditUI()) return EControl::HandleMessage(message, wParam, lParam);
  switch (message) {
    case WM_KEYDOWN:
      // Only Tab moves the focus; the arrow keys go on to the system list, unlike in
      // EControl::HandleMessage, which uses them to walk between controls.
      if (wParam == VK_TAB) {
        ControlKeyDown(VK_TAB);
        return 0;
      }
      return DefaultHandling(message, wParam, lParam);
    case WM_CHAR:
      // The character that follows the Tab key press is dropped, as the key has been handled
      // already.
      if (wParam == '\t') return 0;
      if (wParam == '\r' || wParam == 27) {
        if (window == 0 || !SendMessage(window, CB_GETDROPPEDSTATE, 0, 0)) return 0;
        if (wParam == 27) {
          CloseComboDropDown(this);
          return 0;
        }
        // Enter closes the list and takes the line it stands on; Escape above closes it and shows
        // the earlier selection again.
        SendMessage(window, CB_SHOWDROPDOWN, 0, 0);
        Choose();
        return 0;
      }
      return DefaultHandling(message, wParam, lParam);
    case WM_ERASEBKGND:
      return DefaultHandling(message, wParam, lParam);
    default:
      return EControl::HandleMessage(message, wParam, lParam);
  }
}

int16_t GetComboSelection(const ECombo* combo) { return combo ? combo->selection : 0; }

void SetComboSelection(ECombo* combo, int32_t n) {
  // A number outside 1 to count is ignored. A valid one is stored and shown, but no command runs
  // and the variable is not written.
  if (combo == nullptr || n < 1 || n > combo->count) return;
  combo->selection = static_cast<int16_t>(n);
  ShowSelection(combo);
}

void SelectComboByTitle(ECombo* combo, const char* text) {
  if (combo == nullptr || text == nullptr) return;
  int32_t number = 0;
  for (MenuItem* e = combo->firstEntry; e != nullptr; e = NextEntry(e->next)) {
    ++number;
    char title[kLinkNameSize] = "";
    e->GetCaption(title);
    // The match is exact, case included, and the first equal title wins; without a match the
    // selection stays.
    if (std::strcmp(title, text) == 0) {
      SetComboSelection(combo, number);
      return;
    }
  }
}

void CloseComboDropDown(ECombo* combo) {
  if (combo == nullptr || combo->window == 0 || !SendMessage(combo->window, CB_GETDROPPEDSTATE, 0, 0)) return;
  SendMessage(combo->window, CB_SHOWDROPDOWN, 0, 0);
  ShowSelection(combo);
}

void SetComboEntryListed(ECombo* combo, int32_t n, int32_t listed) {
  if (combo == nullptr) return;
  if (MenuItem* entry = combo->Entry(n)) entry->listed = listed ? 1 : 0;
  // The list is rebuilt from the listed entries even if entry n does not exist.
  combo->FillList(true);
}

void SetAllComboEntriesListed(ECombo* combo, int32_t listed) {
  if (combo == nullptr) return;
  for (MenuItem* e = combo->firstEntry; e != nullptr; e = NextEntry(e->next)) e->listed = listed ? 1 : 0;
  combo->FillList(true);
}

MenuItem* GetComboLastMenuItem() { return gLastChosen.Get(); }
