// Menus with real input: the menu bar opened by a press on it, dropped menus and
// their cascades as windows of the menu class "#32768", followed by the mouse and
// the arrow keys in a loop of their own until a command is chosen or the menu is
// dismissed.

#include <algorithm>
#include <cstring>

#include "platform/win/Gdi.h"
#include "platform/win/ModalLoop.h"
#include "platform/win/Win.h"
#include "platform/win/WinState.h"

namespace win {

namespace {

// Runs a menu as a message loop nested inside the owner window's own code. The three entry
// functions at the end build a Tracker on the stack, publish it through `active` so the popup
// windows can paint from it, open the first level and hand over to Run. Run feeds mouse, key and
// character messages to OnMouse, OnKey and OnChar, which move the mark, open or close levels and
// at last set `done`. Level and Tracker hold menus and windows as handles, because messages
// delivered to the owner on the way may change or destroy either.
constexpr int32_t kItemHeight = 19;
constexpr int32_t kSeparatorHeight = 8;
// Border between the window edge and the items. The painted frame takes two of these pixels and
// the third stays in the menu colour.
constexpr int32_t kFrame = 3;
// Left of the name. The tick is drawn from 5 to 13 pixels into it.
constexpr int32_t kCheckColumn = 18;
constexpr int32_t kArrowColumn = 16;
constexpr const char* kMenuClass = "#32768";

// One open popup window. Its boxes are laid out once, when it opens, and run parallel to the
// menu's items, so one index serves both.
struct Level {
  HMENU menu = 0;
  HWND wnd = 0;
  int32_t hot = -1;
  std::vector<RECT> items;  // client coordinates, one per item
};

// State of one tracked menu, living on the stack of the entry function. levels[0] is the dropped
// menu and a later entry is a cascade of the one before it.
struct Tracker {
  HWND owner = 0;
  HMENU bar = 0;  // tracking the menu bar, else a popup menu alone
  int32_t barHot = -1;
  std::vector<Level> levels;
  // TPM_ flags of a popup call. For the menu bar they stay 0, so the owner is notified.
  UINT flags = 0;
  // Id of the chosen command, still 0 after a dismissal. The entry functions return it.
  UINT chosen = 0;
  bool done = false;
};

Tracker* active = nullptr;  // one menu is tracked at a time

// The pointer belongs to the menu table, so look the handle up again after anything that may
// destroy the menu.
MenuRec* MenuOf(HMENU menu) {
  auto it = S().menus.find(menu);
  return it == S().menus.end() ? nullptr : it->second.get();
}

// Text before the tab is the item's name, after it its key chord.
void SplitText(const std::string& text, std::string* name, std::string* keys) {
  // "Open\tCtrl+O" gives "Open" and "Ctrl+O". Without a tab, substr(0, npos) takes the whole text.
  const size_t tab = text.find('\t');
  *name = text.substr(0, tab);
  *keys = tab == std::string::npos ? std::string() : text.substr(tab + 1);
}

// The letter after a single '&' in an item's name, lower case; 0 when it has none.
char MnemonicOf(const std::string& text) {
  const size_t tab = text.find('\t');
  // The search stops at the tab, so an '&' in the key chord does not count.
  const size_t end = tab == std::string::npos ? text.size() : tab;
  // An '&' that ends the name has no letter after it, hence i + 1.
  for (size_t i = 0; i + 1 < end; ++i) {
    if (text[i] != '&') continue;
    // "&&" shows a literal '&', so both characters are skipped: in "A&&&B" the third '&' is the
    // one that counts and the answer is 'b'.
    if (text[i + 1] == '&') {
      ++i;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(text[i + 1]);
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  }
  return 0;
}

// The first item of `m` whose mnemonic is `key` (any case); -1 when none.
int32_t ItemWithMnemonic(const MenuRec& m, char key) {
  if (key >= 'A' && key <= 'Z') key = static_cast<char>(key + ('a' - 'A'));
  // MnemonicOf answers 0 for an item without a letter, so a key of 0 would match the first such
  // item.
  if (key == 0) return -1;
  // Greyed items match too, and the caller decides what to do with them. When two items share a
  // letter, the first wins.
  for (size_t i = 0; i < m.items.size(); ++i)
    if (!(m.items[i].flags & MF_SEPARATOR) && MnemonicOf(m.items[i].text) == key) return static_cast<int32_t>(i);
  return -1;
}

SIZE Measure(HDC dc, const std::string& text, UINT format) {
  RECT r{0, 0, 0, 0};
  // DT_CALCRECT makes DrawText store the text's size in `r` and draw nothing.
  DrawText(dc, text.c_str(), -1, &r, format | DT_SINGLELINE | DT_CALCRECT);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

// Item boxes of a popup menu and the size of its window.
SIZE LayoutPopup(const MenuRec& m, std::vector<RECT>* boxes) {
  // The window does not exist yet, and a memory DC is enough to measure text with the menu font.
  const HDC dc = CreateCompatibleDC(0);
  const HGDIOBJ old = SelectObject(dc, MenuFont());
  int32_t names = 0, keys = 0;
  for (const MenuItem& item : m.items) {
    if (item.flags & MF_SEPARATOR) continue;
    std::string name, key;
    SplitText(item.text, &name, &key);
    names = std::max(names, static_cast<int32_t>(Measure(dc, name, 0).cx));
    // Key chords are measured with DT_NOPREFIX, as they are drawn, so an '&' in them has its
    // width.
    if (!key.empty()) keys = std::max(keys, static_cast<int32_t>(Measure(dc, key, DT_NOPREFIX).cx));
  }
  SelectObject(dc, old);
  DeleteDC(dc);
  // The gap of 16 is added when some item has a key chord. With names 60 wide and chords 40, inner
  // is 18 + 60 + 16 + 40 + 16 = 150 and the window is 156 wide.
  const int32_t inner = kCheckColumn + names + (keys ? 16 + keys : 0) + kArrowColumn;
  int32_t y = kFrame;
  boxes->clear();
  // Separators get a box as well, which keeps box index and item index equal. An item, a separator
  // and an item start at 3, 22 and 30, the last ends at 49, and the window is 52 high.
  for (const MenuItem& item : m.items) {
    const int32_t h = (item.flags & MF_SEPARATOR) ? kSeparatorHeight : kItemHeight;
    boxes->push_back(RECT{kFrame, y, kFrame + inner, y + h});
    y += h;
  }
  return SIZE{inner + 2 * kFrame, y + kFrame};
}

// The window procedure knows just its handle, so painting finds its level through `active`. The
// pointer goes into the vector and is stale once a level is opened or closed.
Level* LevelOf(HWND wnd) {
  if (!active) return nullptr;
  for (Level& l : active->levels)
    if (l.wnd == wnd) return &l;
  return nullptr;
}

// Repaints the whole popup from its level and menu. When either is gone, the background and frame
// are still painted and the items left out.
void PaintPopup(HWND hwnd) {
  PAINTSTRUCT ps;
  const HDC dc = BeginPaint(hwnd, &ps);
  Level* level = LevelOf(hwnd);
  MenuRec* m = level ? MenuOf(level->menu) : nullptr;
  RECT all;
  GetClientRect(hwnd, &all);
  FillRect(dc, &all, GetSysColorBrush(COLOR_MENU));
  // A raised frame as the window frames have.
  const auto frame = [&](const RECT& r, int32_t light, int32_t dark) {
    const HPEN lp = CreatePen(PS_SOLID, 1, GetSysColor(light));
    const HPEN dp = CreatePen(PS_SOLID, 1, GetSysColor(dark));
    const HGDIOBJ old = SelectObject(dc, lp);
    MoveToEx(dc, r.left, r.bottom - 1, nullptr);
    LineTo(dc, r.left, r.top);
    LineTo(dc, r.right - 1, r.top);
    SelectObject(dc, dp);
    LineTo(dc, r.right - 1, r.bottom - 1);
    // LineTo leaves out its end point, so the line runs to left - 1 to cover the corner pixel.
    LineTo(dc, r.left - 1, r.bottom - 1);
    // The pens must be out of the DC before they are deleted.
    SelectObject(dc, old);
    DeleteObject(lp);
    DeleteObject(dp);
  };
  frame(all, COLOR_3DLIGHT, COLOR_3DDKSHADOW);
  frame(RECT{all.left + 1, all.top + 1, all.right - 1, all.bottom - 1}, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW);
  // The boxes date from the opening of the popup. If the owner has since added or removed items,
  // the indexes no longer agree and no item is drawn.
  if (m && level->items.size() == m->items.size()) {
    const HGDIOBJ oldFont = SelectObject(dc, MenuFont());
    SetBkMode(dc, TRANSPARENT);
    for (size_t i = 0; i < m->items.size(); ++i) {
      const MenuItem& item = m->items[i];
      const RECT& r = level->items[i];
      if (item.flags & MF_SEPARATOR) {
        // Two lines around the middle, dark above light: a box from 22 to 30 gets them at 25 and
        // 26.
        const int32_t y = (r.top + r.bottom) / 2 - 1;
        const RECT dark{r.left + 1, y, r.right - 1, y + 1};
        const RECT light{r.left + 1, y + 1, r.right - 1, y + 2};
        FillRect(dc, &dark, GetSysColorBrush(COLOR_BTNSHADOW));
        FillRect(dc, &light, GetSysColorBrush(COLOR_BTNHIGHLIGHT));
        continue;
      }
      const bool hot = static_cast<int32_t>(i) == level->hot;
      // A greyed item can carry the mark. It then gets the highlight background but keeps its grey
      // ink.
      const bool grey = (item.flags & (MF_GRAYED | MF_DISABLED)) != 0;
      if (hot) FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
      const COLORREF ink = GetSysColor(grey ? COLOR_GRAYTEXT : hot ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT);
      SetTextColor(dc, ink);
      std::string name, keys;
      SplitText(item.text, &name, &keys);
      // Name and key chord share this rectangle, one aligned left and the other right. LayoutPopup
      // made it wide enough for both.
      RECT t{r.left + kCheckColumn, r.top, r.right - kArrowColumn, r.bottom};
      DrawText(dc, name.c_str(), -1, &t, DT_SINGLELINE | DT_VCENTER);
      if (!keys.empty()) DrawText(dc, keys.c_str(), -1, &t, DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_NOPREFIX);
      const HPEN pen = CreatePen(PS_SOLID, 1, ink);
      const HGDIOBJ oldPen = SelectObject(dc, pen);
      const int32_t cy = (r.top + r.bottom) / 2;
      if (item.flags & MF_CHECKED) {
        // A tick in the check column.
        for (int32_t d = 0; d < 2; ++d) {
          // The same stroke is drawn twice, one pixel lower the second time, to make the tick
          // thicker.
          MoveToEx(dc, r.left + 5, cy - 1 + d, nullptr);
          LineTo(dc, r.left + 8, cy + 2 + d);
          LineTo(dc, r.left + 13, cy - 3 + d);
        }
      }
      if (item.flags & MF_POPUP) {
        // The arrow of a cascade.
        for (int32_t k = 0; k < 4; ++k) {
          // Four upright lines of 7, 5, 3 and 1 pixels form a triangle that points right.
          MoveToEx(dc, r.right - 10 + k, cy - 3 + k, nullptr);
          LineTo(dc, r.right - 10 + k, cy + 4 - k);
        }
      }
      SelectObject(dc, oldPen);
      DeleteObject(pen);
    }
    SelectObject(dc, oldFont);
  }
  EndPaint(hwnd, &ps);
}

LRESULT MenuWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT:
      PaintPopup(hwnd);
      return 0;
    // Claims the background as erased, since PaintPopup fills the whole client area itself.
    // Erasing first would flicker.
    case WM_ERASEBKGND:
      return 1;
    // A click must not activate the popup: Run ends the menu as soon as the active window changes.
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    default:
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

// Registers the popup class on first use, so OpenLevel can call it before each window it creates.
// Class names are looked up in upper case.
void EnsureMenuClass() {
  State& s = S();
  if (s.classes.count(Upper(kMenuClass))) return;
  WNDCLASS wc{};
  wc.style = CS_SAVEBITS;
  wc.lpfnWndProc = MenuWindowProc;
  wc.lpszClassName = kMenuClass;
  if (RegisterClass(&wc)) s.classes[Upper(kMenuClass)]->system = true;
}

// Tells the owner which item is marked. A popup item is named by its position and a command by its
// id: a cascade at position 2 sends 2, a command with id 101 sends 101. An index of -1 sends
// nothing.
void Notify(const Tracker& t, HMENU menu, int32_t index) {
  if (t.flags & TPM_NONOTIFY) return;
  MenuRec* m = MenuOf(menu);
  if (!m || index < 0 || static_cast<size_t>(index) >= m->items.size()) return;
  const MenuItem& item = m->items[static_cast<size_t>(index)];
  const int32_t id = (item.flags & MF_POPUP) ? index : static_cast<int32_t>(item.id);
  Deliver(t.owner, WM_MENUSELECT, MAKEWPARAM(id, static_cast<int32_t>(item.flags | MF_HILITE)),
          static_cast<LPARAM>(menu));
}

// Closes levels from the deepest up until `from` remain; 0 closes them all. An entry leaves the
// vector before its window is destroyed, so messages sent during the destruction no longer find
// the level.
void CloseLevelsFrom(Tracker& t, size_t from) {
  while (t.levels.size() > from) {
    const HWND wnd = t.levels.back().wnd;
    t.levels.pop_back();
    if (FindQuiet(wnd)) DestroyWindow(wnd);
  }
}

// Opens `menu` as the next level with its top left corner at (x, y), moved back
// onto the screen when it would reach past it.
void OpenLevel(Tracker& t, HMENU menu, int32_t x, int32_t y, int32_t position, bool init) {
  // The owner may fill or change the menu in answer to this message, so the menu is looked up and
  // laid out afterwards. TrackPopup passes `init` as false and sends none.
  if (init && !(t.flags & TPM_NONOTIFY))
    Deliver(t.owner, WM_INITMENUPOPUP, static_cast<WPARAM>(menu), MAKELPARAM(position, 0));
  MenuRec* m = MenuOf(menu);
  // The owner's answer may also have destroyed the menu or the owner itself. An empty menu opens
  // no window.
  if (!m || !FindQuiet(t.owner) || m->items.empty()) return;
  Level level;
  level.menu = menu;
  const SIZE size = LayoutPopup(*m, &level.items);
  // On a screen 800 wide, a popup 156 wide asked for at 700 opens at 644. The inner max keeps the
  // upper bound from falling below 0, which std::clamp does not allow.
  x = std::clamp(x, 0, std::max(0, GetSystemMetrics(SM_CXSCREEN) - size.cx));
  y = std::clamp(y, 0, std::max(0, GetSystemMetrics(SM_CYSCREEN) - size.cy));
  EnsureMenuClass();
  level.wnd = CreateWindowEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kMenuClass, "", WS_POPUP, x, y, size.cx, size.cy,
                             t.owner, 0, 0, nullptr);
  if (!level.wnd) return;
  const HWND wnd = level.wnd;
  // The level must be in the vector before the window is shown, because UpdateWindow paints at
  // once and PaintPopup looks the level up there.
  t.levels.push_back(std::move(level));
  // Shown without activation, since a change of the active window would end Run.
  ShowWindow(wnd, SW_SHOWNOACTIVATE);
  UpdateWindow(wnd);
}

// Moves the mark of one level, closing the levels that hung from the old item. An unchanged mark
// returns early, so mouse moves within one item leave its cascade open.
void SetHot(Tracker& t, size_t index, int32_t hot) {
  if (index >= t.levels.size()) return;
  Level& l = t.levels[index];
  if (l.hot == hot) return;
  CloseLevelsFrom(t, index + 1);
  Level& level = t.levels[index];
  level.hot = hot;
  InvalidateRect(level.wnd, nullptr, FALSE);
  // Paints now, not when the queue next runs empty, so the mark keeps up with the pointer.
  UpdateWindow(level.wnd);
  Notify(t, level.menu, hot);
}

void RedrawBar(const Tracker& t) {
  // The bar lies outside the client area, so a WM_NCPAINT redraws it; a wParam of 1 stands for the
  // whole frame.
  if (t.bar && FindQuiet(t.owner)) Deliver(t.owner, WM_NCPAINT, 1, 0);
}

// The highlight is a flag in the menu's own item and outlives the Tracker, so Run has to clear it
// at the end.
void SetBarHilite(Tracker& t, int32_t index, bool on) {
  MenuRec* m = MenuOf(t.bar);
  if (!m || index < 0 || static_cast<size_t>(index) >= m->items.size()) return;
  MenuItem& item = m->items[static_cast<size_t>(index)];
  item.flags = on ? (item.flags | MF_HILITE) : (item.flags & ~MF_HILITE);
}

// The bar item at a screen point, -1 for none.
int32_t BarItemAt(const Tracker& t, POINT pt) {
  WindowRec* w = FindQuiet(t.owner);
  if (!t.bar || !w) return -1;
  const RECT wr = WindowScreenRect(*w);
  for (const MenuItemBox& box : MenuBarLayout(*w)) {
    // The layout is relative to the window's corner: a box starting at 4 in a window at 100 covers
    // the screen from 104.
    const RECT r{box.rect.left + wr.left, box.rect.top + wr.top, box.rect.right + wr.left, box.rect.bottom + wr.top};
    if (PointIn(r, pt)) return static_cast<int32_t>(box.index);
  }
  return -1;
}

// Popup items pass this test as well, so Choose and OpenCascade check MF_POPUP themselves.
bool Selectable(const MenuItem& item) { return !(item.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED)); }

// Opens the popup of the item under the hot mark of a level, as a cascade to its right.
void OpenCascade(Tracker& t, size_t index) {
  if (index >= t.levels.size()) return;
  Level& l = t.levels[index];
  MenuRec* m = MenuOf(l.menu);
  if (!m || l.hot < 0 || static_cast<size_t>(l.hot) >= m->items.size()) return;
  const MenuItem item = m->items[static_cast<size_t>(l.hot)];
  if (!(item.flags & MF_POPUP) || !Selectable(item)) return;
  // This cascade is already open. OnMouse comes here on every move over the item, and reopening
  // would close whatever hangs from the cascade.
  if (index + 1 < t.levels.size() && t.levels[index + 1].menu == item.popup) return;
  CloseLevelsFrom(t, index + 1);
  WindowRec* w = FindQuiet(l.wnd);
  if (!w) return;
  const RECT wr = WindowScreenRect(*w);
  const RECT& r = l.items[static_cast<size_t>(l.hot)];
  // Overlaps the parent by its frame and lines up the first item with the parent's: for a parent
  // at 100 and an item at 22 the window opens at 119 and its first item starts at 122.
  OpenLevel(t, item.popup, wr.right - kFrame, wr.top + r.top - kFrame, l.hot, true);
}

// Moves the bar to another item and drops its menu. The old levels and highlight go first, then
// the new highlight is drawn and the owner told, and the popup opens last. An index of -1 leaves
// the bar unmarked.
void SelectBar(Tracker& t, int32_t index) {
  if (index == t.barHot) return;
  CloseLevelsFrom(t, 0);
  SetBarHilite(t, t.barHot, false);
  t.barHot = index;
  SetBarHilite(t, index, true);
  RedrawBar(t);
  MenuRec* m = MenuOf(t.bar);
  WindowRec* w = FindQuiet(t.owner);
  if (!m || !w || index < 0 || static_cast<size_t>(index) >= m->items.size()) return;
  Notify(t, t.bar, index);
  const MenuItem item = m->items[static_cast<size_t>(index)];
  // A greyed item or a plain command is marked on the bar, but nothing drops.
  if (!(item.flags & MF_POPUP) || !Selectable(item)) return;
  const RECT wr = WindowScreenRect(*w);
  for (const MenuItemBox& box : MenuBarLayout(*w))
    if (static_cast<int32_t>(box.index) == index)
      OpenLevel(t, item.popup, wr.left + box.rect.left, wr.top + box.rect.bottom, index, true);
}

// Records the command and ends the loop. A greyed, separator or popup item changes nothing, so the
// menu stays open.
void Choose(Tracker& t, const MenuItem& item) {
  if (!Selectable(item) || (item.flags & MF_POPUP)) return;
  t.chosen = item.id;
  t.done = true;
}

// The level and item under a screen point; false when the point is on no dropped menu.
bool ItemAt(const Tracker& t, POINT pt, size_t* level, int32_t* item) {
  // Searches from the deepest level, because a cascade lies over the edge of its parent. On a
  // frame it answers true with item -1.
  for (size_t i = t.levels.size(); i-- > 0;) {
    WindowRec* w = FindQuiet(t.levels[i].wnd);
    if (!w || !PointIn(WindowScreenRect(*w), pt)) continue;
    const POINT o = ClientOrigin(*w);
    const POINT local{pt.x - o.x, pt.y - o.y};
    *level = i;
    *item = -1;
    for (size_t k = 0; k < t.levels[i].items.size(); ++k)
      if (PointIn(t.levels[i].items[k], local)) *item = static_cast<int32_t>(k);
    return true;
  }
  return false;
}

void OnMouse(Tracker& t, const MSG& m) {
  size_t level = 0;
  int32_t index = -1;
  const bool onMenu = ItemAt(t, m.pt, &level, &index);
  // A dropped menu may cover the bar, so the bar is asked when no popup lies under the point.
  const int32_t barIndex = onMenu ? -1 : BarItemAt(t, m.pt);
  const bool press = m.message == WM_LBUTTONDOWN || m.message == WM_RBUTTONDOWN || m.message == WM_LBUTTONDBLCLK ||
                     m.message == WM_RBUTTONDBLCLK || m.message == WM_MBUTTONDOWN;
  // In a popup menu alone, a right release chooses when TPM_RIGHTBUTTON was given.
  const bool release = m.message == WM_LBUTTONUP || (m.message == WM_RBUTTONUP && (t.bar || (t.flags & TPM_RIGHTBUTTON)));
  if (onMenu) {
    MenuRec* menu = MenuOf(t.levels[level].menu);
    // A separator counts as no item, which clears the mark.
    if (index >= 0 && menu && menu->items[static_cast<size_t>(index)].flags & MF_SEPARATOR) index = -1;
    SetHot(t, level, index);
    OpenCascade(t, level);
    // The release chooses, not the press, so both a click and a press dragged onto the item work.
    if (release && index >= 0 && menu) Choose(t, menu->items[static_cast<size_t>(index)]);
    return;
  }
  if (barIndex >= 0) {
    if (press && barIndex == t.barHot && !t.levels.empty()) {
      t.done = true;  // a second press on the open item closes it
      return;
    }
    SelectBar(t, barIndex);
    MenuRec* menu = MenuOf(t.bar);
    // A bar item without a popup is a command of its own.
    if (release && menu && !(menu->items[static_cast<size_t>(barIndex)].flags & MF_POPUP))
      Choose(t, menu->items[static_cast<size_t>(barIndex)]);
    return;
  }
  if (press) t.done = true;  // a press anywhere else dismisses
  else if (!t.levels.empty()) {
    // Off every menu: the deepest level loses its mark unless a cascade hangs from it.
    Level& deepest = t.levels.back();
    MenuRec* menu = MenuOf(deepest.menu);
    if (menu && deepest.hot >= 0 && !(menu->items[static_cast<size_t>(deepest.hot)].flags & MF_POPUP))
      SetHot(t, t.levels.size() - 1, -1);
  }
}

// The next item in a direction, wrapping round and passing over separators but stopping on greyed
// items. Answers -1 for a menu that is empty or all separators.
int32_t Step(const MenuRec& m, int32_t from, int32_t direction) {
  const int32_t n = static_cast<int32_t>(m.items.size());
  for (int32_t k = 1; k <= n; ++k) {
    // With no mark, a step down starts before the first item and a step up after the last: up in 4
    // items gives (4 - 1 + 8) % 4 = 3. The 2 * n keeps the sum from going negative, where % would
    // too.
    const int32_t i = ((from < 0 ? (direction > 0 ? -1 : n) : from) + direction * k + 2 * n) % n;
    if (!(m.items[static_cast<size_t>(i)].flags & MF_SEPARATOR)) return i;
  }
  return -1;
}

// Moves along the bar and marks the first item of the menu that drops, so the arrow keys can go on
// from there.
void StepBar(Tracker& t, int32_t direction) {
  MenuRec* bar = MenuOf(t.bar);
  if (!bar) return;
  SelectBar(t, Step(*bar, t.barHot, direction));
  if (!t.levels.empty()) {
    MenuRec* m = MenuOf(t.levels[0].menu);
    if (m) SetHot(t, 0, Step(*m, -1, 1));
  }
}

// Keys act on the deepest level. `deepest` points into the vector, so no case uses it after
// opening or closing a level.
void OnKey(Tracker& t, UINT vk) {
  Level* deepest = t.levels.empty() ? nullptr : &t.levels.back();
  MenuRec* m = deepest ? MenuOf(deepest->menu) : nullptr;
  switch (vk) {
    case VK_ESCAPE:
      // Escape backs out of one cascade at a time and ends the menu at the first level.
      if (t.levels.size() > 1) CloseLevelsFrom(t, t.levels.size() - 1);
      else t.done = true;
      break;
    case VK_MENU:
    case VK_F10:
      t.done = true;
      break;
    case VK_UP:
    case VK_DOWN:
      if (m) SetHot(t, t.levels.size() - 1, Step(*m, deepest->hot, vk == VK_DOWN ? 1 : -1));
      break;
    case VK_RIGHT:
      if (m && deepest->hot >= 0 && (m->items[static_cast<size_t>(deepest->hot)].flags & MF_POPUP)) {
        const size_t index = t.levels.size() - 1;
        OpenCascade(t, index);
        // A greyed popup item opens nothing; the level count tells whether there is a new level to
        // mark.
        if (t.levels.size() > index + 1) {
          MenuRec* sub = MenuOf(t.levels.back().menu);
          if (sub) SetHot(t, t.levels.size() - 1, Step(*sub, -1, 1));
        }
      } else if (t.bar) {
        StepBar(t, 1);
      }
      break;
    case VK_LEFT:
      if (t.levels.size() > 1) CloseLevelsFrom(t, t.levels.size() - 1);
      else if (t.bar) StepBar(t, -1);
      break;
    case VK_RETURN:
      if (m && deepest->hot >= 0) {
        const MenuItem item = m->items[static_cast<size_t>(deepest->hot)];
        // Return on a popup item opens it just as the right arrow does.
        if (item.flags & MF_POPUP) OnKey(t, VK_RIGHT);
        else Choose(t, item);
      }
      break;
    default:
      break;
  }
}

// A letter typed while the menu is open chooses the item it underlines in the
// deepest dropped menu, or, with no menu dropped, the menu of the bar.
void OnChar(Tracker& t, char key) {
  if (t.levels.empty()) {
    MenuRec* bar = MenuOf(t.bar);
    const int32_t index = bar ? ItemWithMnemonic(*bar, key) : -1;
    if (index < 0) {
      MessageBeep(0);
      return;
    }
    SelectBar(t, index);
    if (!t.levels.empty())
      if (MenuRec* m = MenuOf(t.levels[0].menu)) SetHot(t, 0, Step(*m, -1, 1));
    return;
  }
  const size_t depth = t.levels.size() - 1;
  MenuRec* m = MenuOf(t.levels[depth].menu);
  const int32_t index = m ? ItemWithMnemonic(*m, key) : -1;
  // A negative index also covers a null `m`, so it has to be tested before the item is read.
  if (index < 0 || !Selectable(m->items[static_cast<size_t>(index)])) {
    MessageBeep(0);
    return;
  }
  // VK_RETURN acts on the marked item, so the mark has to be set first. A command is then chosen,
  // a popup opened.
  SetHot(t, depth, index);
  OnKey(t, VK_RETURN);
}

// Makes `t` the tracked menu for its whole life, its first levels included: their
// windows paint from it.
class Tracking {
 public:
  // Must be built before the first level opens and after the Tracker it points to, so that it is
  // destroyed first and `active` does not outlive the Tracker.
  explicit Tracking(Tracker& t) : outer_(active) { active = &t; }
  ~Tracking() { active = outer_; }
  Tracking(const Tracking&) = delete;
  Tracking& operator=(const Tracking&) = delete;

 private:
  Tracker* outer_;
};

// The loop of a tracked menu. Headless, it ends when the queue runs dry: no more
// input can come.
void Run(Tracker& t) {
  const HWND activeAtStart = GetActiveWindow();
  // With the capture, mouse events anywhere on the screen come to this loop, and presses do not
  // activate the windows under them.
  SetCapture(t.owner);
  MSG m;
  // `done` is tested first, so no message is taken from the queue once the menu has its answer.
  // The owner may be destroyed by a message handled below.
  while (!t.done && FindQuiet(t.owner) && NextModalMessage(&m)) {
    if (IsMouseMessage(m.message)) {
      OnMouse(t, m);
    } else if (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) {
      const UINT vk = static_cast<UINT>(m.wParam);
      OnKey(t, vk);
      // Letters and digits become characters for the mnemonics; keys the menu used do not.
      if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) TranslateMessage(&m);
    } else if (m.message == WM_CHAR || m.message == WM_SYSCHAR) {
      OnChar(t, static_cast<char>(m.wParam));
    } else if (m.message == WM_KEYUP || m.message == WM_SYSKEYUP) {
      // Keys belong to the menu while it is open.
    } else {
      // Paint, timer and other messages go on to their windows, which keep working behind the
      // menu.
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
    // Another window took the activation: the menu goes.
    if (GetActiveWindow() != activeAtStart) break;
  }
  // Clean-up for every way out of the loop, including a destroyed owner: the calls below check
  // that their window and menu still exist.
  CloseLevelsFrom(t, 0);
  SetBarHilite(t, t.barHot, false);
  RedrawBar(t);
  // Something handled in the loop may have moved the capture; then it is not ours to release.
  if (GetCapture() == t.owner) ReleaseCapture();
  // Flags of 0xFFFF with no menu handle tell the owner that the menu has closed.
  if (!(t.flags & TPM_NONOTIFY) && FindQuiet(t.owner)) Deliver(t.owner, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
}

}  // namespace

// Opens the bar at the item under the point and answers the chosen id, or 0. Child windows,
// windows without a menu and calls during another tracking are refused.
UINT TrackMenuBar(HWND hwnd, POINT screenPt) {
  WindowRec* w = FindQuiet(hwnd);
  if (!w || w->parent || !w->menu || active) return 0;
  Tracker t;
  t.owner = hwnd;
  t.bar = w->menu;
  Deliver(hwnd, WM_INITMENU, static_cast<WPARAM>(t.bar), 0);
  if (!FindQuiet(hwnd) || !IsMenu(t.bar)) return 0;
  // Looked up after WM_INITMENU, since the owner may have changed the bar and with it the boxes.
  const int32_t index = BarItemAt(t, screenPt);
  if (index < 0) return 0;
  {
    // `active` has to be set before SelectBar, whose popup paints at once.
    Tracking tracking(t);
    SelectBar(t, index);
    Run(t);
  }
  // Posted rather than sent, so the command runs after the tracking has ended and this call can
  // return.
  if (t.chosen && FindQuiet(hwnd)) PostMessage(hwnd, WM_COMMAND, MAKEWPARAM(static_cast<int32_t>(t.chosen), 0), 0);
  return t.chosen;
}

UINT TrackMenuBarKey(HWND hwnd, char key) {
  WindowRec* w = FindQuiet(hwnd);
  if (!w || w->parent || !w->menu || active) return 0;
  MenuRec* bar = MenuOf(w->menu);
  // A key of 0 opens the first item of the bar; other keys look for a mnemonic and beep when there
  // is none.
  const int32_t index = key == 0 ? 0 : bar ? ItemWithMnemonic(*bar, key) : -1;
  if (!bar || bar->items.empty() || index < 0) {
    if (key != 0) MessageBeep(0);
    return 0;
  }
  Tracker t;
  t.owner = hwnd;
  t.bar = w->menu;
  Deliver(hwnd, WM_INITMENU, static_cast<WPARAM>(t.bar), 0);
  if (!FindQuiet(hwnd) || !IsMenu(t.bar)) return 0;
  {
    Tracking tracking(t);
    SelectBar(t, index);
    // Opened from the keyboard, the menu starts with its first item marked, unlike one opened by
    // the mouse.
    if (!t.levels.empty())
      if (MenuRec* m = MenuOf(t.levels[0].menu)) SetHot(t, 0, Step(*m, -1, 1));
    Run(t);
  }
  if (t.chosen && FindQuiet(hwnd)) PostMessage(hwnd, WM_COMMAND, MAKEWPARAM(static_cast<int32_t>(t.chosen), 0), 0);
  return t.chosen;
}

// Tracks a popup alone with its corner at a screen point. The chosen id is just returned; no
// WM_COMMAND is posted, so acting on it is up to the caller.
UINT TrackPopup(HMENU menu, UINT flags, int32_t x, int32_t y, HWND owner) {
  if (!FindQuiet(owner) || !IsMenu(menu) || active) return 0;
  Tracker t;
  t.owner = owner;
  t.flags = flags;
  Tracking tracking(t);
  OpenLevel(t, menu, x, y, 0, false);
  // The menu was empty or its window could not be made. Returning here also lets `tracking`
  // restore `active`.
  if (t.levels.empty()) return 0;
  Run(t);
  return t.chosen;
}

}  // namespace win
