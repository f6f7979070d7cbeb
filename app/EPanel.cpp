// Panels: window creation from the template, activation, closing, Edit-menu
// commands, timers, focus, and popup menus from command tables.

#include "app/EPanel.h"

#include <cstring>
#include <strings.h>

#include "app/AppHdr.h"
#include "app/Item.h"
#include "app/Menu.h"
#include "app/Preferences.h"
#include "app/UIHost.h"
#include "app/WndTmplt.h"
#include "core/GlobVars.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/korvath/Text.h"
#include "platform/korvath/VarSet.h"
#include "platform/win/ControlDefs.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"

namespace {

// Kept as a registry id instead of a pointer, and 0 means no current view. GetCurrentViewPanel
// looks the id up and checks the type on each call, so use that getter rather than caching a
// panel.
ObjectId gCurrentView = 0;

// Null when the panel has no template or AsWndTmplt yields none, so each caller tests the result
// before it reads a kind or an event word.
WndTmplt* PanelTemplate(const EPanel* panel) { return panel->tmplt ? AsWndTmplt(panel->tmplt) : nullptr; }

// The controls that take the keyboard focus.
bool IsFocusableTag(TypeTag tag) {
  // The match is on the exact tag, not on derivation: a control class with a tag of its own takes
  // the focus only if that tag stands in this list.
  static const TypeTag kTags[] = {MakeTag("EBUT"), MakeTag("ECHK"), MakeTag("ECMB"), 0x45449C53u, MakeTag("EEDT"),
                                  MakeTag("EFLB"), MakeTag("EFRC"), MakeTag("EHLS"), MakeTag("EHOT"), MakeTag("EINT"),
                                  MakeTag("ELST"), MakeTag("EMEA"), MakeTag("ERAD"), MakeTag("EREL"), MakeTag("ETIM")};
  for (TypeTag t : kTags)
    if (t == tag) return true;
  return false;
}

// Brings the panel to the front and gives the keyboard to its focus item. A panel without a
// window, or with a disabled one, is left as it is.
void ActivateWindow(EPanel* panel) {
  if (!panel->window || !IsWindowEnabled(panel->window)) return;
  // The item is picked before the window becomes active. SetPanelFocusItem runs the on and off
  // words only for the active window, so a first choice made for an inactive panel is stored
  // without running them.
  if (!GetEditUI() && !panel->focusItem) FocusFirstPanelItem(panel);
  SetActiveWindow(panel->window);
  HWND target = panel->window;
  // A minimized panel, or any panel in UI-edit mode, takes the focus itself instead of handing it
  // to a control.
  if (panel->focusItem && panel->focusItem->window && !IsIconic(panel->window) && !GetEditUI())
    target = panel->focusItem->window;
  SetFocus(target);
}

constexpr int32_t kCloseViewString = 73;

// The system menu keeps what the panel can do: a view's Close closes the view; the
// separators and Switch To go; Size without a sizing frame, Restore, Minimize and
// Maximize without those boxes.
void TrimSystemMenu(HWND window, const WndTmplt* t, int32_t kind, DWORD style) {
  // With FALSE the system returns this window's own copy of the menu, so the changes below do not
  // reach other windows.
  const HMENU menu = GetSystemMenu(window, FALSE);
  if (menu == 0) return;
  char text[256] = "";
  if (kind == kWindowDocView && UtlLoadString(kCloseViewString, text, sizeof text) > 0)
    ModifyMenu(menu, SC_CLOSE, MF_BYCOMMAND | MF_STRING, SC_CLOSE, text);
  // Position 7 goes before position 5, because removing 5 first would move the later entry down to
  // 6. Both go before the removals by command, which would shift positions too.
  DeleteMenu(menu, 7, MF_BYPOSITION);
  DeleteMenu(menu, 5, MF_BYPOSITION);
  DeleteMenu(menu, SC_TASKLIST, MF_BYCOMMAND);
  if ((style & WS_THICKFRAME) == 0) DeleteMenu(menu, SC_SIZE, MF_BYCOMMAND);
  if (!t->minMax) {
    DeleteMenu(menu, SC_RESTORE, MF_BYCOMMAND);
    DeleteMenu(menu, SC_MINIMIZE, MF_BYCOMMAND);
    DeleteMenu(menu, SC_MAXIMIZE, MF_BYCOMMAND);
  }
}

// A popup table ends at the row that has neither a name nor a number. TrackTablePopupMenu reads
// until that row, so a table without it would be read past its end.
const PopupCommand kPlaybackPopup[] = {{"AnimPlay", 0},        {"AnimStop", 0},        {"AnimRewind", 0},
                                       {"AnimStepBack", 0},    {"AnimStepForward", 0}, {"AnimFastForward", 0},
                                       {"", 0}};
// The first row has an empty name but the number 47, so it does not end the table; it is looked up
// by its number. "Sep" rows ask for a separator and name no command.
const PopupCommand kViewPopup[] = {{"", 47},
                                   {"Sep", 0},
                                   {"NewView", 0},
                                   {"viewProject", 0},
                                   {"viewSizetoFit", 0},
                                   {"Sep", 0},
                                   {"vOrientFront", 0},
                                   {"vOrientBack", 0},
                                   {"vOrientLeft", 0},
                                   {"vOrientRight", 0},
                                   {"vOrientTop", 0},
                                   {"vOrientBottom", 0},
                                   {"vOrientAxo", 0},
                                   {"viewHome", 0},
                                   {"Sep", 0},
                                   {"CamAlign", 0},
                                   {"Sep", 0},
                                   {"ObjectOrient", 0},
                                   {"vOrientWP", 0},
                                   {"", 0}};

}  // namespace

const PopupCommand* PlaybackPopupTable() { return kPlaybackPopup; }
const PopupCommand* ViewPopupTable() { return kViewPopup; }

TypeTag EPanel::GetTag() const { return kTagEPanel; }

// The event words run first, while the window and the tree still exist; EWindow::Delete comes
// last. The off word runs only for a panel that is still on: a child or document view counts as on
// while it is the current view, other kinds while activeWords is set. The dispose word follows in
// either case.
void EPanel::Delete() {
  if (WndTmplt* t = PanelTemplate(this)) {
    if (t->kind == kWindowChild || t->kind == kWindowDocView) {
      if (GetCurrentViewPanel() == this) {
        // Cleared before the off word runs, so a script that asks for the current view no longer
        // gets the panel that is going away.
        SetCurrentViewPanel(nullptr);
        RunEventWord(this, t->eventWords[kWinOff]);
      }
    } else if (activeWords != 0) {
      RunEventWord(this, t->eventWords[kWinOff]);
    }
    RunEventWord(this, t->eventWords[kWinDispose]);
  }
  // Covers a panel without a template, which skips the block above, and a panel that one of the
  // words made current again.
  if (GetCurrentViewPanel() == this) SetCurrentViewPanel(nullptr);
  if (const UIHostOps* host = GetUIHostOps(); host && host->popModalPanel) host->popModalPanel(this);
  EWindow::Delete();
}

void EPanel::HandleCommand(int32_t command) {
  // 45 to 49 and 51 to 53 end here, even when there is no template to take them. Any other number,
  // 50 for example, climbs the chain of command through PassCommandUp.
  if ((command >= 45 && command <= 49) || (command >= 51 && command <= 53)) {
    if (tmplt) tmplt->EditKey(command);
    return;
  }
  PassCommandUp(this, command);
}

LRESULT EPanel::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ERASEBKGND && GetDesktop() != nullptr && window != 0) {
    RECT r{};
    GetClientRect(window, &r);
    FillRect(static_cast<HDC>(wParam), &r, GetSysColorBrush(COLOR_BTNFACE));
    // A nonzero answer tells the system that the background has been erased, so it does not paint
    // over the fill.
    return 1;
  }
  if (message == WM_WINDOWPOSCHANGING) {
    // A dropped list stays where the panel was: every combo box closes its list first.
    for (TNode* n = FirstPostorderNode(this); n != nullptr && n != this; n = NextPostorderNode(n)) {
      if (!ObjectDerivesFrom(n, kTagEWindow) || n->GetTag() != MakeTag("ECMB")) continue;
      if (const HWND combo = static_cast<EWindow*>(n)->window; combo != 0 && IsWindow(combo))
        SendMessage(combo, CB_SHOWDROPDOWN, FALSE, 0);
    }
  }
  if ((message == WM_NCLBUTTONDOWN || message == WM_NCRBUTTONDOWN) && window != 0) {
    // Activation can run event words, and those can delete this panel. The kept reference shows
    // whether it survived; once it is null no member may be touched, which is why the template is
    // read only after that test and the function leaves at the end of the block.
    KeptObject<EPanel> self = this;
    ActivateWindow(this);
    // A right click on a view's caption shows the caption popup beside the pointer.
    const WndTmplt* t = self.Get() != nullptr ? PanelTemplate(this) : nullptr;
    if (message == WM_NCRBUTTONDOWN && wParam == HTCAPTION && !GetEditUI() && t != nullptr &&
        t->kind == kWindowDocView) {
      // The pointer position is two signed 16-bit halves. On a screen left of the main one x is
      // negative: 0xFFF6 must become -10, not 65526. Flag 1 in the call below turns off the
      // client-area test, which a point on the caption would fail.
      const auto x = static_cast<int16_t>(lParam & 0xFFFF), y = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
      TrackTablePopupMenu(this, GetAnimPlaying() != 0 ? kPlaybackPopup : kViewPopup, x + 1, y + 1, 1);
    }
    if (self.Get() == nullptr) return 0;
  }
  // The buttons of a panel are drawn on its own face.
  if (message == WM_CTLCOLORBTN && GetDesktop() != nullptr) {
    if (GetTag() == kTagEPanel || GetTag() == MakeTag("EFLT")) SetBkMode(static_cast<HDC>(wParam), TRANSPARENT);
    return static_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
  }
  if (message == WM_SYSCOMMAND && !GetEditUI() && window != 0) {
    if (WndTmplt* t = PanelTemplate(this)) {
      // The system uses the low four bits of the command for itself, so they are masked off before
      // comparing: 0xF032 becomes 0xF030, which is SC_MAXIMIZE.
      const WPARAM command = wParam & 0xFFF0;
      // Alt+F4 arrives as SC_CLOSE as well, so a panel whose template has no system menu cannot be
      // closed by that key either.
      if (command == SC_CLOSE && WintHasSysMenu(t) == 0) return 0;
      // Maximize on a document view is a toggle handled here and never reaches the default
      // handling. The first use grows the view and remembers its size; the next one puts that size
      // back. A view of 400 by 300 grows, then returns to 400 by 300 with its top left corner
      // unmoved.
      if (command == SC_MAXIMIZE && t->kind == kWindowDocView) {
        if (IsIconic(window)) SendMessage(window, WM_SYSCOMMAND, SC_RESTORE, 0);
        // The restore is sent, not posted, so its handlers have already run and may have destroyed
        // the window.
        if (window == 0) return 0;
        RECT now{};
        GetWindowRect(window, &now);
        // The view counts as grown only while its frame is exactly the one recorded after growing.
        // If it was moved or resized since, Maximize grows it again and remembers the new size.
        const bool grown = widthBeforeGrown > 0 && now.left == grownFrame.left && now.top == grownFrame.top &&
                           now.right == grownFrame.right && now.bottom == grownFrame.bottom;
        if (grown) {
          SetWindowPos(window, 0, 0, 0, widthBeforeGrown, heightBeforeGrown, SWP_NOZORDER | SWP_NOMOVE);
          widthBeforeGrown = heightBeforeGrown = 0;
          return 0;
        }
        widthBeforeGrown = now.right - now.left;
        heightBeforeGrown = now.bottom - now.top;
        SetWindowPos(window, 0, 0, 0, 4095, 4095, SWP_NOZORDER | SWP_NOMOVE);
        // The frame is read back because the window may not accept the whole requested size, and
        // the comparison above needs the frame it really got.
        GetWindowRect(window, &grownFrame);
        return 0;
      }
    }
  }
  return EWindow::HandleMessage(message, wParam, lParam);
}

void EPanel::DoMouseDown(int32_t, int32_t, WPARAM) { ActivateWindow(this); }

// Activation sets the gopher before the on word runs, so commands issued by that word already
// start from this panel or its focus item. Deactivation leaves gopher and focus item alone.
// activeWords records that the on word is still unanswered; clearing it keeps Delete from running
// the off word a second time.
void EPanel::DoActivate(int32_t active) {
  WndTmplt* t = PanelTemplate(this);
  if (active) {
    SetGopher("EPanel", focusItem ? static_cast<CObject*>(focusItem) : this);
    if (t) RunEventWord(this, t->eventWords[kWinOn]);
    activeWords = 1;
    if (focusItem && focusItem->window) SetFocus(focusItem->window);
  } else if (t) {
    RunEventWord(this, t->eventWords[kWinOff]);
    activeWords = 0;
  }
}

// A plain panel always agrees. A derived class that can refuse, such as a document with unsaved
// changes, overrides this, and DoClose then stops before anything is hidden or deleted.
int32_t EPanel::ConfirmClose() { return 1; }

// Returns 0 when the close was refused and 1 otherwise. The branches can destroy this panel, so
// nothing after them may read a member, and a caller must not use the panel after a 1.
int32_t EPanel::DoClose() {
  if (!ConfirmClose()) return 0;
  if (window) ShowWindow(window, SW_HIDE);
  WndTmplt* t = PanelTemplate(this);
  if (!t) {
    DeleteTree();
  } else if (t->kind == kWindowDocView) {
    if (EWindow* first = t->liveWindows) first->Delete();
  } else {
    // Each template's Close disposes its instances, this panel among them.
    CloseTemplateTree(t);
  }
  return 1;
}

// Answers 0 when the template has no timer word, 1 once it ran. The word runs on the template, not
// on this instance, and the timer's id plays no part.
int32_t EPanel::DoTimer(UINT_PTR) {
  WndTmplt* t = PanelTemplate(this);
  if (!t || !t->eventWords[kWinTimer]) return 0;
  RunItemHandler(t, t->eventWords[kWinTimer]);
  return 1;
}

CObject* NewEPanel() { return CObject::New<EPanel>(); }

namespace {
// While this is null, floating templates are opened as ordinary panels.
FloatingPanelMaker gFloatingMaker = nullptr;
int32_t gNewWinUI = 1;
}  // namespace

int32_t IsNewWinUI() { return gNewWinUI; }
void SetNewWinUI(int32_t on) { gNewWinUI = on ? 1 : 0; }

// Returns the previous maker so that a caller can put it back later.
FloatingPanelMaker SetFloatingPanelMaker(FloatingPanelMaker maker) {
  const FloatingPanelMaker old = gFloatingMaker;
  gFloatingMaker = maker;
  return old;
}

// The caller gets a panel with a window or null. A floating maker has to create the window itself,
// since CreatePanelWindow is called only on the ordinary path.
EPanel* OpenPanelForTemplate(WndTmplt* tmplt, EWindow* nextInstance, int32_t* bounds) {
  EPanel* panel = nullptr;
  if (tmplt->floating && gFloatingMaker != nullptr) {
    panel = gFloatingMaker(tmplt, nextInstance, bounds);
  } else if ((panel = static_cast<EPanel*>(NewEPanel())) != nullptr) {
    CreatePanelWindow(panel, tmplt, nextInstance, bounds);
  }
  // Creation is judged by the window alone; a panel left without one is deleted here so that it
  // does not leak.
  if (panel != nullptr && panel->window == 0) {
    panel->Delete();
    return nullptr;
  }
  return panel;
}

// ---- Functions --------------------------------------------------------------------------

bool WantsToolPlacement(WndTmplt* t) {
  if (t == nullptr) return false;
  bool toolBar = false;
  for (TNode* n = FirstPostorderNode(t); n != nullptr && n != t && !toolBar; n = NextPostorderNode(n)) {
    const Item* item = AsItem(n);
    // The name test is case-sensitive and accepts any position: "MainToolBar" matches, "toolbar"
    // does not.
    toolBar = item != nullptr && item->kind == kItemKindToolBar && item->interpName != nullptr &&
              std::strstr(item->interpName, "Tool") != nullptr;
  }
  if (!toolBar) return false;
  // Only until tool bounds were saved.
  int32_t bounds[4] = {0, 0, 0, 0};
  const MemHandle prefs = GetPrefs();
  // Missing preferences or a failed read answer false. Only bounds that were read and still hold
  // -1 as first or second value ask for the special placement.
  if (prefs == 0 || GetVarValue(prefs, "ToolBounds", kVarMRCT, bounds) != 0) return false;
  return bounds[0] == -1 || bounds[1] == -1;
}

// bounds holds left, top, right and bottom, with right and bottom inclusive. It is changed in
// place, so the caller's array ends up with the position used. The panel must be freshly made: its
// focus item and current tool are reset here.
void CreatePanelWindow(EPanel* panel, WndTmplt* t, EWindow* nextInstance, int32_t* bounds) {
  panel->focusItem = nullptr;
  panel->currentTool = nullptr;
  panel->toolPanel = 1;
  InitUIElement(panel, t);
  const UIHostOps* host = GetUIHostOps();
  HWND parent = host && host->workspaceWindow ? host->workspaceWindow() : 0;
  char title[256] = "";
  t->GetCaption(title);
  DWORD style = 0, exStyle = 0;
  // A kind outside 0 to 3 is treated as a child window.
  const int32_t kind = t->kind >= 0 && t->kind <= 3 ? t->kind : kWindowChild;
  if (kind == kWindowModal || kind == kWindowModeless) {
    // A modeless panel belongs to the main frame and stays above it when the frame
    // comes to the front with one of its views.
    if (kind == kWindowModal) parent = 0;
    const int32_t sx = GetSystemMetrics(SM_CXSCREEN), sy = GetSystemMetrics(SM_CYSCREEN);
    const bool onScreen = bounds[0] >= 0 && bounds[2] <= sx - 1 && bounds[1] >= 0 && bounds[3] <= sy - 1;
    // A tool panel shown for the first time goes near the top left of the main frame.
    RECT frame{};
    HWND frameWindow = parent;
    while (frameWindow != 0 && GetParent(frameWindow) != 0) frameWindow = GetParent(frameWindow);
    // A modal panel has had its parent cleared above, so the main frame is looked up again from
    // the workspace window.
    if (frameWindow == 0 && host && host->workspaceWindow) {
      frameWindow = host->workspaceWindow();
      while (frameWindow != 0 && GetParent(frameWindow) != 0) frameWindow = GetParent(frameWindow);
    }
    // Right and bottom are inclusive, hence the 1: left 10 and right 109 make a width of 100.
    const int32_t width = bounds[2] - bounds[0] + 1, height = bounds[3] - bounds[1] + 1;
    if (WantsToolPlacement(t) && frameWindow != 0 && GetWindowRect(frameWindow, &frame) &&
        frame.bottom - frame.top > height / 3 && frame.right - frame.left > width) {
      // A panel 90 wide over a frame starting at 100 gets left 130 and right 219; its top lies the
      // same 30 below the height of one caption and one menu row.
      const int32_t third = width / 3;
      bounds[0] = frame.left + third;
      bounds[1] = frame.top + GetSystemMetrics(SM_CYMENU) + GetSystemMetrics(SM_CYCAPTION) + third;
      bounds[2] = bounds[0] + width - 1;
      bounds[3] = bounds[1] + height - 1;
    } else if (!t->placed && !(kind == kWindowModeless && onScreen)) {
      // Here the differences are taken without the 1, so adding them back keeps the inclusive
      // size. On a screen 1024 wide, bounds 0 to 299 become 362 to 661.
      const int32_t width = bounds[2] - bounds[0], height = bounds[3] - bounds[1];
      bounds[0] = (sx + bounds[0] - bounds[2]) / 2;
      bounds[1] = (sy + bounds[1] - bounds[3]) / 2;
      bounds[2] = bounds[0] + width;
      bounds[3] = bounds[1] + height;
    }
    style = kind == kWindowModal ? WS_CAPTION : (WS_POPUP | WS_BORDER);
  } else {
    style = WS_CHILD | WS_CLIPSIBLINGS | WS_CAPTION;
  }
  if (t->sizable) style |= WS_THICKFRAME;
  if (!t->floating) {
    if (t->minMax) style |= WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    if (WintHasSysMenu(t)) style |= WS_SYSMENU;
  } else {
    exStyle |= WS_EX_TOOLWINDOW;
    style |= WS_CAPTION;
    // Floating panels ignore minMax and get a system menu whatever WintHasSysMenu says, except the
    // one with this name, which also loses a title longer than five characters.
    if (!t->interpName || std::strcmp(t->interpName, "KolvaTools") != 0)
      style |= WS_SYSMENU;
    else if (std::strlen(title) > 5)
      title[0] = 0;
  }
  // The system refuses a child window without a parent, so the panel becomes a popup. WS_CHILD has
  // to go, as the two styles exclude each other.
  if (!parent && (style & WS_CHILD)) style = (style & ~WS_CHILD) | WS_POPUP;
  // Linked before the window is created, because messages can reach the panel during creation.
  panel->nextInstance = nextInstance;
  CreateElementWindow(panel, exStyle, title, style, bounds[0], bounds[1], bounds[2] - bounds[0] + 1,
                      bounds[3] - bounds[1] + 1, parent);
  if (WintHasSysMenu(t) && panel->window != 0) TrimSystemMenu(panel->window, t, kind, style);
}

EPanel* GetCurrentViewPanel() {
  auto* object = gCurrentView ? static_cast<CObject*>(ObjectFromId(gCurrentView)) : nullptr;
  return object && ObjectDerivesFrom(object, kTagEPanel) ? static_cast<EPanel*>(object) : nullptr;
}
void SetCurrentViewPanel(EPanel* panel) { gCurrentView = panel ? RegisterObject(panel) : 0; }

// Changes which item the panel remembers; it does not move the keyboard focus, which
// ActivateWindow and DoActivate do. In the active panel the old item's off word runs before the
// new item's on word, and both still find the old item through GetPanelFocusItem, as the field
// changes last.
void SetPanelFocusItem(EPanel* panel, EWindow* item) {
  if (!panel || panel->focusItem == item) return;
  if (panel->window && GetActiveWindow() == panel->window) {
    auto runWord = [](EWindow* e, ItemEvent event) {
      if (!e || ObjectDerivesFrom(e, MakeTag("ETUL"))) return;
      if (Item* it = AsItem(e->tmplt)) RunEventWord(e, it->eventWords[event]);
    };
    runWord(panel->focusItem, kItemOff);
    runWord(item, kItemOn);
  }
  panel->focusItem = item;
}

EWindow* GetPanelFocusItem(const EPanel* panel) { return panel ? panel->focusItem : nullptr; }

// Takes the first focusable control in postorder that is not a push button, and falls back on the
// first button. Radio buttons are passed over. With a button, a radio button and an edit field in
// that order, the edit field wins; without the edit field, the button does. A panel with none of
// these keeps its focus item.
void FocusFirstPanelItem(EPanel* panel) {
  EWindow* first = nullptr;
  EWindow* fallback = nullptr;
  for (TNode* n = FirstPostorderNode(panel); n && n != panel; n = NextPostorderNode(n)) {
    if (!ObjectDerivesFrom(n, kTagEWindow)) continue;
    const TypeTag tag = n->GetTag();
    if (!IsFocusableTag(tag) || tag == MakeTag("ERAD")) continue;
    if (!fallback) fallback = static_cast<EWindow*>(n);
    if (tag != MakeTag("EBUT")) {
      first = static_cast<EWindow*>(n);
      break;
    }
  }
  if (!first) first = fallback;
  if (first) SetPanelFocusItem(panel, first);
}

namespace {

// A menu template of the menu bar, two levels deep, by script name or number.
LnkTmplt* FindMenuTemplate(const PopupCommand& entry) {
  auto* root = AsAppHdr(GetTemplate());
  MenuBar* bar = root ? GetMenuBar(root) : nullptr;
  if (!bar) return nullptr;
  auto matches = [&](TNode* n) -> bool {
    auto* t = dynamic_cast<LnkTmplt*>(n);
    if (!t) return false;
    if (entry.name && entry.name[0] && t->interpName && strcasecmp(t->interpName, entry.name) == 0) return true;
    // 0 means the row has no number; without this test it would match a template whose own number
    // is 0.
    if (entry.id == 0) return false;
    if (MenuItem* item = AsMenuItem(t)) return item->command == entry.id;
    if (Menu* menu = AsMenu(t)) return menu->menuId == entry.id;
    return false;
  };
  // Each menu is tested before its items, so a menu wins over an item of its own with the same
  // name.
  for (TNode* m = bar->firstChild; IsNodeLink(m); m = m->next) {
    if (matches(m)) return static_cast<LnkTmplt*>(m);
    for (TNode* c = m->firstChild; IsNodeLink(c); c = c->next)
      if (matches(c)) return static_cast<LnkTmplt*>(c);
  }
  return nullptr;
}

// Popup entries copy their gray and check state from the main menu bar, so both show a command
// alike. Without a bar, or for a command the bar lacks, the entry is enabled.
UINT CommandState(uint16_t command) {
  const UIHostOps* host = GetUIHostOps();
  HMENU bar = host && host->mainMenuBar ? host->mainMenuBar() : 0;
  if (!bar) return MF_ENABLED;
  UINT state = GetMenuState(bar, command, MF_BYCOMMAND);
  return state == kMenuFailed ? MF_ENABLED : (state & (MF_GRAYED | MF_DISABLED | MF_CHECKED));
}

void AppendItem(HMENU popup, MenuItem* item) {
  char text[256] = "";
  item->GetCaption(text);
  AppendAccelText(item, text);
  AppendMenu(popup, MF_STRING | CommandState(item->command), item->command, text);
}

// Follows nested menus to any depth. The returned menu belongs to the caller until it is attached
// with MF_POPUP; from then on it is destroyed with its parent.
HMENU BuildSubmenu(Menu* menu) {
  HMENU popup = CreatePopupMenu();
  for (TNode* c = menu->firstChild; IsNodeLink(c); c = c->next) {
    if (MenuItem* item = AsMenuItem(static_cast<CObject*>(c))) {
      if (IsMenuSeparator(item))
        AppendMenu(popup, MF_SEPARATOR, 0, nullptr);
      else
        AppendItem(popup, item);
    } else if (Menu* sub = AsMenu(static_cast<CObject*>(c))) {
      // A menu without entries is left out, so no submenu opens empty.
      if (!IsNodeLink(sub->firstChild)) continue;
      char caption[256] = "";
      sub->GetCaption(caption);
      AppendMenu(popup, MF_POPUP | (CommandState(sub->menuId) & MF_GRAYED), BuildSubmenu(sub), caption);
    }
  }
  return popup;
}

}  // namespace

// x and y are screen coordinates. Returns 1 when the menu was shown, whether or not something was
// chosen, and 0 when it was not.
int32_t TrackTablePopupMenu(EWindow* window, const PopupCommand* table, int32_t x, int32_t y, int32_t flags) {
  if (!table || !window || !window->window) return 0;
  if (!(flags & 1)) {
    POINT p{x, y};
    ScreenToClient(window->window, &p);
    RECT client;
    GetClientRect(window->window, &client);
    if (p.x < client.left || p.y < client.top || p.x >= client.right || p.y >= client.bottom) return 0;
  }
  HMENU popup = CreatePopupMenu();
  const UIHostOps* host = GetUIHostOps();
  HMENU bar = host && host->mainMenuBar ? host->mainMenuBar() : 0;
  // A separator stands only between two entries: the commands a description leaves
  // out leave no empty rows.
  bool separate = false;
  for (const PopupCommand* e = table; (e->name && e->name[0]) || e->id; ++e) {
    if (e->name && strcasecmp(e->name, "Sep") == 0) {
      // Only noted here, and appended when a later row arrives. A "Sep" before the first entry is
      // dropped, two in a row give one line, and one at the end is never drawn.
      separate = GetMenuItemCount(popup) > 0;
      continue;
    }
    if (separate) {
      AppendMenu(popup, MF_SEPARATOR, 0, nullptr);
      separate = false;
    }
    // Taken after a pending separator was appended, so an unchanged count below means this row
    // added nothing. With plain items A, Sep, an unknown name, B: the separator makes the count 2,
    // the unknown row leaves it at 2, the separator at position 1 is removed and asked for again,
    // and B then follows it.
    const int32_t before = GetMenuItemCount(popup);
    LnkTmplt* found = FindMenuTemplate(*e);
    if (MenuItem* item = found ? AsMenuItem(found) : nullptr) {
      AppendItem(popup, item);
    } else if (Menu* menu = found ? AsMenu(found) : nullptr) {
      char caption[256] = "";
      menu->GetCaption(caption);
      if (IsNodeLink(menu->firstChild))
        AppendMenu(popup, MF_POPUP | (CommandState(menu->menuId) & MF_GRAYED), BuildSubmenu(menu), caption);
    } else if (e->id && bar) {
      char text[256] = "";
      // A number that no menu template carries can still stand in the live menu bar; its text is
      // taken from there, and an empty text adds nothing.
      if (GetMenuString(bar, e->id, text, sizeof text, MF_BYCOMMAND) > 0)
        AppendMenu(popup, MF_STRING | CommandState(e->id), e->id, text);
    }
    // Nothing appended: a separator asked for before this entry waits for the next.
    if (GetMenuItemCount(popup) == before && before > 0) {
      const UINT state = GetMenuState(popup, static_cast<UINT>(before - 1), MF_BYPOSITION);
      if (state & MF_SEPARATOR) {
        DeleteMenu(popup, static_cast<UINT>(before - 1), MF_BYPOSITION);
        separate = true;
      }
    }
  }
  // No return flag is passed, so the chosen command reaches the window as a WM_COMMAND message
  // instead of coming back from this call.
  TrackPopupMenu(popup, TPM_RIGHTBUTTON, x, y, 0, window->window, nullptr);
  // Destroys the attached submenus too, so those from BuildSubmenu need no cleanup of their own.
  DestroyMenu(popup);
  return 1;
}

// Forgets the current view only, without running its off word; the floating maker and the
// new-window flag keep their values.
void ResetPanelState() { gCurrentView = 0; }
