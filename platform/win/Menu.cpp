// Menus: menu bars and popups, items with their states, the system menu and
// popup tracking (headless: the choice is scripted).

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

#include "platform/win/Win.h"
#include "platform/win/WinState.h"

namespace win {

namespace {

// Menus nest this deep at most; deeper searches stop.
constexpr int32_t kMaxMenuDepth = 32;
// Only these bits of a caller's flags are stored in an item. Lookup bits such as MF_BYPOSITION
// arrive in the same argument and are masked off, so GetMenuState does not hand them back.
constexpr UINT kItemFlags = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_HILITE | MF_SEPARATOR;

// Records an error for an unknown handle, unlike the plain count() and find() lookups below. The
// record stays owned by the menus map, so the pointer is good only until that menu is destroyed.
MenuRec* FindMenu(HMENU menu) {
  auto& menus = S().menus;
  auto it = menus.find(menu);
  if (it == menus.end()) {
    Fail(ERROR_INVALID_MENU_HANDLE);
    return nullptr;
  }
  return it->second.get();
}

// Names an item by menu and index instead of by pointer. It goes stale once the menu is destroyed
// or its items shift, so look it up again after window code has run.
struct ItemRef {
  MenuRec* menu = nullptr;
  HMENU handle = 0;
  size_t index = 0;
  MenuItem* item() const { return &menu->items[index]; }
};

// Tests a whole level before entering any popup, so the match nearest the top wins over an equal
// id further down. Sets no error and leaves out untouched when nothing matches.
bool FindByCommand(HMENU handle, UINT command, ItemRef* out, int32_t depth) {
  MenuRec* m = S().menus.count(handle) ? S().menus[handle].get() : nullptr;
  if (!m || depth > kMaxMenuDepth) return false;
  for (size_t i = 0; i < m->items.size(); ++i) {
    const MenuItem& it = m->items[i];
    // A popup item has no command id and is matched by its popup handle instead; a separator never
    // matches.
    if ((it.flags & MF_POPUP) ? it.popup == command : (!(it.flags & MF_SEPARATOR) && it.id == command)) {
      *out = ItemRef{m, handle, i};
      return true;
    }
  }
  for (const MenuItem& it : m->items)
    if ((it.flags & MF_POPUP) && FindByCommand(it.popup, command, out, depth + 1)) return true;
  return false;
}

// With MF_BYPOSITION only the given menu is indexed; otherwise the item is a command id, searched
// through the sub-menus too, so the result may lie in a different menu than the one passed in.
bool FindItem(HMENU handle, UINT item, UINT flags, ItemRef* out) {
  MenuRec* m = FindMenu(handle);
  if (!m) return false;
  if (flags & MF_BYPOSITION) {
    if (item >= m->items.size()) return false;
    *out = ItemRef{m, handle, item};
    return true;
  }
  return FindByCommand(handle, item, out, 0);
}

// True when `inner` is `outer` or one of its sub-menus, however deep.
bool Contains(HMENU outer, HMENU inner) {
  auto& menus = S().menus;
  std::vector<HMENU> todo{outer};
  std::set<HMENU> seen;
  while (!todo.empty()) {
    const HMENU m = todo.back();
    todo.pop_back();
    if (m == inner) return true;
    // A menu reached a second time is not expanded again, which keeps the walk finite whatever the
    // links look like.
    if (!seen.insert(m).second) continue;
    auto it = menus.find(m);
    if (it == menus.end()) continue;
    for (const MenuItem& item : it->second->items)
      if (item.flags & MF_POPUP) todo.push_back(item.popup);
  }
  return false;
}

// Builds the item on the side and writes out only on success, so a caller can fail without having
// touched its menu. The menu argument must be the one that will hold the item: if A already opens
// B, adding A to B is refused because Contains(A, B) is true.
bool MakeItem(HMENU menu, UINT flags, UINT_PTR idOrPopup, const char* text, MenuItem* out) {
  MenuItem item;
  item.flags = flags & kItemFlags;
  if (flags & MF_SEPARATOR) {
    // A separator overrides the other flags: MF_SEPARATOR with MF_GRAYED or MF_POPUP is stored as
    // MF_SEPARATOR alone, without id, popup or text.
    item.flags = MF_SEPARATOR;
  } else if (flags & MF_POPUP) {
    const HMENU popup = static_cast<HMENU>(idOrPopup);
    // A menu cannot hold itself, directly or further down.
    if (!S().menus.count(popup) || Contains(popup, menu)) {
      Fail(ERROR_INVALID_MENU_HANDLE);
      return false;
    }
    item.popup = popup;
  } else {
    item.id = static_cast<UINT>(idOrPopup);
  }
  if (!(flags & MF_SEPARATOR) && text) item.text = text;
  *out = item;
  return true;
}

HMENU NewMenu(bool popup) {
  State& s = S();
  const HMENU h = s.nextMenu++;
  auto m = std::make_unique<MenuRec>();
  m->popup = popup;
  s.menus[h] = std::move(m);
  return h;
}

}  // namespace

// Destroys the menu and every popup below it, then clears the window fields that named one of
// them. An unknown handle, or a popup reached twice, is skipped silently.
void DestroyMenuTree(HMENU menu) {
  State& s = S();
  // Without recursion: a menu may nest deeply.
  std::vector<HMENU> todo{menu};
  std::set<HMENU> gone;
  while (!todo.empty()) {
    const HMENU m = todo.back();
    todo.pop_back();
    auto it = s.menus.find(m);
    if (it == s.menus.end()) continue;
    for (const MenuItem& item : it->second->items)
      if (item.flags & MF_POPUP) todo.push_back(item.popup);
    // The popup handles had to be queued first, since erasing the record frees its item list.
    s.menus.erase(it);
    gone.insert(m);
  }
  for (auto& [hwnd, w] : s.windows) {
    // Windows with a parent are passed over, as SetMenu and GetMenu also do not treat their menu
    // field as a menu handle.
    if (!w->parent && gone.count(w->menu)) w->menu = 0;
    if (gone.count(w->sysMenu)) w->sysMenu = 0;
  }
}

}  // namespace win

using namespace win;

HMENU CreateMenu() { return NewMenu(false); }
HMENU CreatePopupMenu() { return NewMenu(true); }

BOOL DestroyMenu(HMENU menu) {
  if (!FindMenu(menu)) return FALSE;
  DestroyMenuTree(menu);
  return TRUE;
}

BOOL IsMenu(HMENU menu) { return S().menus.count(menu) ? TRUE : FALSE; }

BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR idOrPopup, const char* text) {
  MenuRec* m = FindMenu(menu);
  MenuItem item;
  if (!m || !MakeItem(menu, flags, idOrPopup, text, &item)) return FALSE;
  m->items.push_back(item);
  return TRUE;
}

BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, const char* text) {
  MenuRec* m = FindMenu(menu);
  if (!m) return FALSE;
  // Starts as the end of the given menu. A position past the end is clamped, so 99 in a menu of
  // three items appends at index 3. By command, the new item goes in front of the match, possibly
  // inside a sub-menu.
  ItemRef at{m, menu, m->items.size()};
  if (flags & MF_BYPOSITION) {
    at.index = std::min<size_t>(position, m->items.size());
  } else if (!FindByCommand(menu, position, &at, 0)) {
    Fail(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  MenuItem item;
  // Checked against at.handle, not menu, because the sub-menu found above is the one that receives
  // the item.
  if (!MakeItem(at.handle, flags, idOrPopup, text, &item)) return FALSE;
  at.menu->items.insert(at.menu->items.begin() + static_cast<std::ptrdiff_t>(at.index), item);
  return TRUE;
}

// Replaces the item as a whole: state bits not passed again are cleared, and a null text leaves it
// empty.
BOOL ModifyMenu(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, const char* text) {
  ItemRef at;
  if (!FindItem(menu, position, flags, &at)) return FALSE;
  MenuItem item;
  if (!MakeItem(at.handle, flags, idOrPopup, text, &item)) return FALSE;
  // Copied because the assignment below overwrites the popup handle that decides whether a tree
  // must be destroyed.
  const MenuItem old = *at.item();
  *at.item() = item;
  // A popup that is replaced by something else goes with its item.
  if ((old.flags & MF_POPUP) && !((item.flags & MF_POPUP) && item.popup == old.popup)) DestroyMenuTree(old.popup);
  return TRUE;
}

// Only detaches the item. A popup it opened stays alive under its handle and can be attached
// again; DeleteMenu destroys it as well.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) {
  ItemRef at;
  if (!FindItem(menu, position, flags, &at)) return FALSE;
  at.menu->items.erase(at.menu->items.begin() + static_cast<std::ptrdiff_t>(at.index));
  return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
  ItemRef at;
  if (!FindItem(menu, position, flags, &at)) return FALSE;
  // A copy, since the erase below ends the item while its popup handle is still needed.
  const MenuItem old = *at.item();
  at.menu->items.erase(at.menu->items.begin() + static_cast<std::ptrdiff_t>(at.index));
  if (old.flags & MF_POPUP) DestroyMenuTree(old.popup);
  return TRUE;
}

// The flags serve both as lookup mode and as new state; passing neither MF_GRAYED nor MF_DISABLED
// enables the item. Returns the earlier bits, so 0 means it was enabled and only kMenuFailed means
// it was not found.
UINT EnableMenuItem(HMENU menu, UINT item, UINT flags) {
  ItemRef at;
  if (!FindItem(menu, item, flags, &at)) return kMenuFailed;
  MenuItem* it = at.item();
  const UINT old = it->flags & (MF_GRAYED | MF_DISABLED);
  it->flags = (it->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  return old;
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags) {
  ItemRef at;
  if (!FindItem(menu, item, flags, &at)) return kMenuFailed;
  MenuItem* it = at.item();
  const DWORD old = it->flags & MF_CHECKED;
  it->flags = (it->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
  return old;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
  ItemRef at;
  if (!FindItem(menu, item, flags, &at)) return kMenuFailed;
  const MenuItem* it = at.item();
  if (it->flags & MF_POPUP) {
    const MenuRec* sub = S().menus.count(it->popup) ? S().menus[it->popup].get() : nullptr;
    // The count is capped at 255 to fit the eight bits above the flags: three items contribute
    // 0x300. A popup already destroyed on its own counts as 0.
    const UINT count = sub ? static_cast<UINT>(std::min<size_t>(sub->items.size(), 255)) : 0;
    return (count << 8) | (it->flags & 0xFF) | MF_POPUP;
  }
  return it->flags;
}

int32_t GetMenuString(HMENU menu, UINT item, char* buffer, int32_t size, UINT flags) {
  ItemRef at;
  if (!FindItem(menu, item, flags, &at)) return 0;
  const std::string& text = at.item()->text;
  // Without a usable buffer the full length is returned, so a caller can measure first.
  if (!buffer || size <= 0) return static_cast<int32_t>(text.size());
  // One byte is kept for the terminator: "&Restore" with size 5 gives "&Res" and returns 4.
  const int32_t n = std::min<int32_t>(size - 1, static_cast<int32_t>(text.size()));
  std::memcpy(buffer, text.data(), static_cast<size_t>(n));
  buffer[n] = 0;
  return n;
}

HMENU GetSubMenu(HMENU menu, int32_t position) {
  MenuRec* m = FindMenu(menu);
  if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return 0;
  const MenuItem& it = m->items[static_cast<size_t>(position)];
  return (it.flags & MF_POPUP) ? it.popup : 0;
}

int32_t GetMenuItemCount(HMENU menu) {
  MenuRec* m = FindMenu(menu);
  return m ? static_cast<int32_t>(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int32_t position) {
  MenuRec* m = FindMenu(menu);
  if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return kMenuFailed;
  const MenuItem& it = m->items[static_cast<size_t>(position)];
  if (it.flags & MF_POPUP) return kMenuFailed;
  return it.id;
}

BOOL HiliteMenuItem(HWND hwnd, HMENU menu, UINT item, UINT flags) {
  WindowRec* w = Find(hwnd);
  ItemRef at;
  if (!w || !FindItem(menu, item, flags, &at)) return FALSE;
  MenuItem* it = at.item();
  it->flags = (it->flags & ~MF_HILITE) | (flags & MF_HILITE);
  return TRUE;
}

BOOL SetMenu(HWND hwnd, HMENU menu) {
  WindowRec* w = Find(hwnd);
  if (!w) return FALSE;
  if (w->parent || (menu && !FindMenu(menu))) {
    // FindMenu has already set the error for a bad handle; the parent test short-circuits past it
    // and needs its own.
    if (w->parent) Fail(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A menu of 0 takes the bar away. The previous menu is not destroyed and remains the caller's to
  // reuse or destroy.
  w->menu = menu;
  // The menu bar takes a strip of the frame: the client area changes.
  ApplyWindowPos(WINDOWPOS{hwnd, 0, 0, 0, 0, 0,
                           SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED});
  return TRUE;
}

HMENU GetMenu(HWND hwnd) {
  WindowRec* w = Find(hwnd);
  return (w && !w->parent) ? w->menu : 0;
}

// Paints nothing itself: it marks the frame of a visible window as pending, and a hidden window
// still gets TRUE.
BOOL DrawMenuBar(HWND hwnd) {
  WindowRec* w = Find(hwnd);
  if (!w) return FALSE;
  if (w->visible) w->ncPaintPending = true;
  return TRUE;
}

// The menu is built on first request and kept with the window, so changes made to it last.
// Reverting drops it and returns 0; the next plain call builds a fresh one.
HMENU GetSystemMenu(HWND hwnd, BOOL revert) {
  WindowRec* w = Find(hwnd);
  if (!w) return 0;
  if (revert) {
    if (w->sysMenu) DestroyMenuTree(w->sysMenu);
    if ((w = FindQuiet(hwnd))) w->sysMenu = 0;
    return 0;
  }
  if (!(w->style & WS_SYSMENU)) return 0;
  if (!w->sysMenu) {
    // The standard system menu; positions 5 and 7 are separators.
    const HMENU m = CreatePopupMenu();
    AppendMenu(m, MF_STRING, SC_RESTORE, "&Restore");
    AppendMenu(m, MF_STRING, SC_MOVE, "&Move");
    AppendMenu(m, MF_STRING, SC_SIZE, "&Size");
    AppendMenu(m, MF_STRING, SC_MINIMIZE, "Mi&nimize");
    AppendMenu(m, MF_STRING, SC_MAXIMIZE, "Ma&ximize");
    AppendMenu(m, MF_SEPARATOR, 0, nullptr);
    AppendMenu(m, MF_STRING, SC_CLOSE, "&Close\tAlt+F4");
    AppendMenu(m, MF_SEPARATOR, 0, nullptr);
    AppendMenu(m, MF_STRING, SC_TASKLIST, "S&witch To...");
    w->sysMenu = m;
  }
  return w->sysMenu;
}

// Delivered messages run window code that may destroy the window or the menu, so both are checked
// again after each step.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int32_t x, int32_t y, int32_t, HWND hwnd, const RECT*) {
  State& s = S();
  if (!FindMenu(menu) || !Find(hwnd)) return FALSE;
  const bool notify = !(flags & TPM_NONOTIFY);
  if (notify) {
    Deliver(hwnd, WM_INITMENU, static_cast<WPARAM>(menu), 0);
    if (FindQuiet(hwnd) && IsMenu(menu)) Deliver(hwnd, WM_INITMENUPOPUP, static_cast<WPARAM>(menu), MAKELPARAM(0, 0));
  }
  UINT choice = 0;
  if (WinDisplayActive()) {
    // On a display the person chooses.
    if (FindQuiet(hwnd) && IsMenu(menu)) choice = TrackPopup(menu, flags, x, y, hwnd);
  } else if (!s.popupChoices.empty()) {
    // Each call uses up one scripted choice; an empty queue leaves 0, which counts as dismissing
    // the popup.
    choice = s.popupChoices.front();
    s.popupChoices.pop_front();
  }
  ItemRef at;
  // Validated only after the init messages, so an item grayed while the popup opened turns the
  // choice into 0. The search also fills at for the WM_MENUSELECT below.
  if (choice && (!IsMenu(menu) || !FindByCommand(menu, choice, &at, 0) ||
                 (at.item()->flags & (MF_GRAYED | MF_DISABLED | MF_POPUP | MF_SEPARATOR))))
    choice = 0;
  s.popups.push_back(WinPopupRecord{menu, hwnd, x, y, flags, choice});
  if (notify && FindQuiet(hwnd)) {
    if (choice)
      Deliver(hwnd, WM_MENUSELECT, MAKEWPARAM(static_cast<int32_t>(choice), static_cast<int32_t>(at.item()->flags)),
              static_cast<LPARAM>(at.handle));
    // The closing WM_MENUSELECT, with flags 0xFFFF and no menu, is sent even when nothing was
    // chosen.
    if (FindQuiet(hwnd)) Deliver(hwnd, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
  }
  // With TPM_RETURNCMD the command is the return value and no WM_COMMAND is posted; otherwise TRUE
  // comes back even for a dismissed popup.
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(choice);
  if (choice && FindQuiet(hwnd)) PostMessage(hwnd, WM_COMMAND, MAKEWPARAM(static_cast<int32_t>(choice), 0), 0);
  return TRUE;
}

// Plays a choice from the menu bar through the messages a window would see, and returns true only
// if WM_COMMAND was posted.
bool WinTestChooseMenuCommand(HWND hwnd, UINT command) {
  WindowRec* w = Find(hwnd);
  if (!w || w->parent || !w->menu) return false;
  const HMENU bar = w->menu;
  ItemRef at;
  // A grayed item is not refused yet, because the window may enable it while handling the init
  // messages.
  if (!FindByCommand(bar, command, &at, 0) || (at.item()->flags & (MF_POPUP | MF_SEPARATOR))) return false;
  // The chain of popups from the bar down to the one that holds the command.
  std::vector<std::pair<HMENU, UINT>> chain;
  // Depth-first search in which chain holds the path being tried: a popup is pushed before
  // descending and popped at a dead end. A command in the second popup of the bar leaves one entry
  // with position 1; one directly on the bar leaves none.
  std::function<bool(HMENU, int32_t)> walk = [&](HMENU m, int32_t depth) -> bool {
    if (m == at.handle) return true;
    auto it = S().menus.find(m);
    if (it == S().menus.end() || depth > kMaxMenuDepth) return false;
    const auto items = it->second->items;
    for (size_t i = 0; i < items.size(); ++i) {
      if (!(items[i].flags & MF_POPUP)) continue;
      chain.emplace_back(items[i].popup, static_cast<UINT>(i));
      if (walk(items[i].popup, depth + 1)) return true;
      chain.pop_back();
    }
    return false;
  };
  walk(bar, 0);
  Deliver(hwnd, WM_INITMENU, static_cast<WPARAM>(bar), 0);
  for (const auto& [popup, position] : chain) {
    if (!FindQuiet(hwnd) || !IsMenu(popup)) return false;
    Deliver(hwnd, WM_INITMENUPOPUP, static_cast<WPARAM>(popup), MAKELPARAM(static_cast<int32_t>(position), 0));
  }
  // The window may have changed the item while the popups opened.
  if (!FindQuiet(hwnd) || !IsMenu(bar) || !FindByCommand(bar, command, &at, 0)) return false;
  // Taken from the fresh lookup and before the next delivery, after which at may no longer be
  // valid.
  const UINT state = at.item()->flags;
  if (state & (MF_GRAYED | MF_DISABLED | MF_POPUP | MF_SEPARATOR)) return false;
  Deliver(hwnd, WM_MENUSELECT, MAKEWPARAM(static_cast<int32_t>(command), static_cast<int32_t>(state)),
          static_cast<LPARAM>(at.handle));
  if (FindQuiet(hwnd)) Deliver(hwnd, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
  return FindQuiet(hwnd) && PostMessage(hwnd, WM_COMMAND, MAKEWPARAM(static_cast<int32_t>(command), 0), 0);
}
