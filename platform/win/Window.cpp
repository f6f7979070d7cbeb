// Window classes and windows: creation, destruction, longs, text, geometry,
// showing, enabling, z-order, positioning and placement.

#include <algorithm>
#include <cstring>

#include "platform/win/ChildCascade.h"
#include "platform/win/Win.h"
#include "platform/win/WinState.h"

namespace win {

namespace {

// More extra bytes than this is a mistake, not a need.
constexpr int32_t kMaxExtraBytes = 1024;
// Child windows nest at most this deep, so walks of the tree stay shallow.
constexpr int32_t kMaxNesting = 100;

// Counts the parents above a window: 0 for a top-level or unknown one, 1 for its direct child.
int32_t DepthOf(HWND hwnd) {
  int32_t depth = 0;
  for (WindowRec* w = FindQuiet(hwnd); w && w->parent; w = FindQuiet(w->parent)) ++depth;
  return depth;
}

// Levels of children below a window, 0 when it has none. SetParent adds this to the new parent's
// depth to find how deep the moved tree would reach.
int32_t HeightOf(HWND hwnd) {
  WindowRec* w = FindQuiet(hwnd);
  int32_t height = 0;
  if (w)
    for (HWND c : w->children) height = std::max(height, HeightOf(c) + 1);
  return height;
}

// The z-order list that holds the window, chosen by its current parent. Call it before changing
// w.parent, or the wrong list is edited. The reference is to the live list, not a copy.
std::vector<HWND>& SiblingsOf(const WindowRec& w) {
  if (WindowRec* parent = FindQuiet(w.parent)) return parent->children;
  return S().topLevel;
}

void RemoveFrom(std::vector<HWND>& list, HWND hwnd) { list.erase(std::remove(list.begin(), list.end(), hwnd), list.end()); }

// The client area in the same coordinates as w.rect: the parent's client area for a child, the
// screen for a top-level window. ApplyWindowPos compares two of these to tell whether the client
// area moved or changed size.
RECT ClientInParent(const WindowRec& w) {
  return RECT{w.rect.left + w.insets.left, w.rect.top + w.insets.top, w.rect.left + w.insets.left + ClientWidth(w),
              w.rect.top + w.insets.top + ClientHeight(w)};
}

// Marks the whole subtree before any destroy message goes out, so that handlers can neither
// destroy one of these windows a second time nor create or move windows into the tree.
void MarkDestroying(HWND hwnd) {
  WindowRec* w = FindQuiet(hwnd);
  if (!w) return;
  w->destroying = true;
  for (HWND child : w->children) MarkDestroying(child);
}

void SendDestroy(HWND hwnd) {
  if (!FindQuiet(hwnd)) return;
  Deliver(hwnd, WM_DESTROY, 0, 0);
  // The handler may have removed the window or some of its children, so the record is looked up
  // again and the list is read only now.
  WindowRec* w = FindQuiet(hwnd);
  if (!w) return;
  // A copy, since a child's handler can change the live list during the loop.
  const std::vector<HWND> children = w->children;
  for (HWND child : children) SendDestroy(child);
}

// Takes the window out of everything that refers to it by handle: z-order, timers, posted
// messages, focus, activation, capture and clipboard ownership. It sends nothing; FreeTree has
// already delivered WM_NCDESTROY.
void Remove(HWND hwnd) {
  State& s = S();
  auto it = s.windows.find(hwnd);
  if (it == s.windows.end()) return;
  WindowRec& w = *it->second;
  // Needs the parent's record to be alive still, which holds because FreeTree removes children
  // before their parent.
  RemoveFrom(SiblingsOf(w), hwnd);
  KillTimersOf(hwnd);
  s.posted.erase(std::remove_if(s.posted.begin(), s.posted.end(), [&](const MSG& m) { return m.hwnd == hwnd; }),
                 s.posted.end());
  if (!w.parent && w.menu) DestroyMenuTree(w.menu);
  if (w.sysMenu) DestroyMenuTree(w.sysMenu);
  // UnregisterClass refuses a class while this count is above 0, so it has to fall with each
  // record removed.
  if (w.cls) --w.cls->windows;
  if (s.focus == hwnd) s.focus = 0;
  if (s.active == hwnd) s.active = 0;
  if (s.capture == hwnd) s.capture = 0;
  if (s.lastClickHwnd == hwnd) s.lastClickValid = false;
  if (s.clipOwner == hwnd) s.clipOwner = 0;
  for (auto& [other, rec] : s.windows)
    if (rec->owner == hwnd) rec->owner = 0;
  // Only the owning pointer moves. The record keeps its address, so pointers held by calls in
  // progress stay valid until CollectGarbage runs at depth 0.
  s.graveyard.push_back(std::move(it->second));
  s.windows.erase(it);
}

// Works from the leaves upwards: each window gets WM_NCDESTROY while its own record and its
// parent's still exist, and is removed right after.
void FreeTree(HWND hwnd) {
  WindowRec* w = FindQuiet(hwnd);
  if (!w) return;
  const std::vector<HWND> children = w->children;
  for (HWND child : children) FreeTree(child);
  Deliver(hwnd, WM_NCDESTROY, 0, 0);
  Remove(hwnd);
}

// Assembles the value with the low byte first, whatever the machine's own order: bytes 34 12 00 00
// (hex) read as 0x1234. The caller must have checked that four bytes are available at this
// position.
LONG ReadLong(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
  return static_cast<LONG>(v);
}

// The counterpart of ReadLong, with the same byte order and the same demand on the caller's range
// check.
void WriteLong(std::vector<uint8_t>& bytes, size_t at, LONG value) {
  const uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The four state bits are not kept in w.style but in visible, disabled and show. They are merged
// in here, so a reader of the style sees the current state.
DWORD StyleOf(const WindowRec& w) {
  DWORD style = w.style & ~(WS_VISIBLE | WS_DISABLED | WS_MINIMIZE | WS_MAXIMIZE);
  if (w.visible) style |= WS_VISIBLE;
  if (w.disabled) style |= WS_DISABLED;
  if (w.show == Show::kMinimized) style |= WS_MINIMIZE;
  if (w.show == Show::kMaximized) style |= WS_MAXIMIZE;
  return style;
}

}  // namespace

// Example: with A, B, C from the top and B owned by C, raising C gives B, C, A. A handle that is
// not in the top-level list changes nothing.
void RaiseTopLevel(HWND hwnd) {
  auto& list = S().topLevel;
  if (std::find(list.begin(), list.end(), hwnd) == list.end()) return;
  // Windows it owns, directly or further down, stay above it in their order.
  std::vector<HWND> raised;
  for (HWND h : list) {
    bool owned = false;
    // Climbs the chain of owners and stops at the first link that names the raised window.
    for (WindowRec* w = FindQuiet(h); w && w->owner && !owned; w = FindQuiet(w->owner)) owned = w->owner == hwnd;
    if (owned) raised.push_back(h);
  }
  raised.push_back(hwnd);
  for (HWND h : raised) RemoveFrom(list, h);
  list.insert(list.begin(), raised.begin(), raised.end());
}

// Climbs from hwnd towards the top and looks for root on the way. A window counts as part of its
// own subtree; a dead handle belongs to none.
bool InSubtree(HWND root, HWND hwnd) {
  for (WindowRec* w = FindQuiet(hwnd); w; w = FindQuiet(w->parent)) {
    if (hwnd == root) return true;
    hwnd = w->parent;
  }
  return false;
}

// Computes the frame from style, menu and show state alone, without sending a message, so that it
// also works on a record that is not a registered window.
RECT DefaultInsets(const WindowRec& w) {
  RECT in{};
  if (w.show == Show::kMinimized) {
    // No client area: all of the window is frame.
    in.top = w.rect.bottom - w.rect.top;
    in.left = w.rect.right - w.rect.left;
    return in;
  }
  // The first matching style decides the width: a sizing frame goes before a dialog frame, and
  // that before a plain border.
  int32_t border = 0;
  if (w.style & WS_THICKFRAME)
    border = GetSystemMetrics(SM_CXFRAME);
  else if ((w.style & WS_DLGFRAME) || (w.exStyle & WS_EX_DLGMODALFRAME))
    border = GetSystemMetrics(SM_CXDLGFRAME);
  else if (w.style & WS_BORDER)
    border = GetSystemMetrics(SM_CXBORDER);
  // The caption, menu, client edge and scroll bars below are added on top of this border.
  in.left = in.right = in.top = in.bottom = border;
  if ((w.style & WS_CAPTION) == WS_CAPTION)
    in.top += GetSystemMetrics((w.exStyle & WS_EX_TOOLWINDOW) ? SM_CYSMCAPTION : SM_CYCAPTION);
  if (!w.parent && w.menu) in.top += GetSystemMetrics(SM_CYMENU);
  if (w.exStyle & WS_EX_CLIENTEDGE) {
    const int32_t edge = GetSystemMetrics(SM_CXEDGE);
    in.left += edge;
    in.right += edge;
    in.top += edge;
    in.bottom += edge;
  }
  // The scroll bars take their room from the right and bottom sides, inside the frame.
  if (w.style & WS_VSCROLL) in.right += GetSystemMetrics(SM_CXVSCROLL);
  if (w.style & WS_HSCROLL) in.bottom += GetSystemMetrics(SM_CYHSCROLL);
  return in;
}

// Hands the window rectangle to the procedure, which shrinks it to the client area; the
// differences become the insets. A window from 0 to 200 whose client area comes back as 4 to 196
// has insets of 4 on the left and right.
void RecalcInsets(HWND hwnd) {
  WindowRec* w = FindQuiet(hwnd);
  if (!w) return;
  RECT r = w->rect;
  Deliver(hwnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&r));
  // The message may have destroyed the window or changed its rectangle, so both are read afresh.
  w = FindQuiet(hwnd);
  if (!w) return;
  // A client area outside the window is cut back to it.
  const RECT& wr = w->rect;
  r.left = std::clamp(r.left, wr.left, wr.right);
  r.top = std::clamp(r.top, wr.top, wr.bottom);
  // Bounded by the left edge just fixed, so the client width cannot turn negative; the bottom edge
  // is treated likewise.
  r.right = std::clamp(r.right, r.left, wr.right);
  r.bottom = std::clamp(r.bottom, r.top, wr.bottom);
  w->insets = RECT{r.left - wr.left, r.top - wr.top, wr.right - r.right, wr.bottom - r.bottom};
}

// The size and position a maximised window takes unless its WM_GETMINMAXINFO handler changes them,
// with the limits for sizing.
MINMAXINFO DefaultMinMax(const WindowRec& w) {
  MINMAXINFO mmi;
  // The probe has the same styles but the normal show state. Using w itself while minimised would
  // give insets that cover the whole window.
  WindowRec probe;
  probe.style = w.style;
  probe.exStyle = w.exStyle;
  probe.parent = w.parent;
  probe.menu = w.menu;
  const RECT in = DefaultInsets(probe);
  if (const WindowRec* parent = FindQuiet(w.parent)) {
    // The child's client area fills the parent's and its frame lies outside. With a parent client
    // area of 400 by 300 and insets of 4, except 23 at the top, the child is 408 by 327 at (-4,
    // -23).
    mmi.ptMaxSize = POINT{ClientWidth(*parent) + in.left + in.right, ClientHeight(*parent) + in.top + in.bottom};
    mmi.ptMaxPosition = POINT{-in.left, -in.top};
  } else {
    // The border width is used on all four sides, so the caption stays on the screen. A border of
    // 4 on a 640 by 480 screen gives 648 by 488 at (-4, -4).
    mmi.ptMaxSize = POINT{GetSystemMetrics(SM_CXSCREEN) + 2 * in.left, GetSystemMetrics(SM_CYSCREEN) + 2 * in.left};
    mmi.ptMaxPosition = POINT{-in.left, -in.left};
  }
  mmi.ptMinTrackSize = POINT{GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
  mmi.ptMaxTrackSize = POINT{GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK)};
  return mmi;
}

// Has the parent paint the area of w.rect again, cut to what its client area shows. Nothing
// happens for a top-level window or a hidden parent. To repaint a place being left, call it before
// w.rect changes.
void InvalidateParentArea(const WindowRec& w) {
  if (WindowRec* parent = FindQuiet(w.parent)) {
    RECT r = w.rect;  // parent-client coordinates
    const RECT clip{0, 0, ClientWidth(*parent), ClientHeight(*parent)};
    r = IntersectRects(r, clip);
    // The siblings it uncovered are painted again with the parent.
    if (!IsRectEmptyRect(r) && parent->visible) InvalidateTree(*parent, &r, true);
  }
}

void InvalidateWhole(WindowRec& w, bool erase) {
  InvalidateTree(w, nullptr, erase);
  if (erase) w.erasePending = true;
  w.ncPaintPending = true;
}

// The common path for moving, sizing, reordering, showing and hiding. It settles the request with
// WM_WINDOWPOSCHANGING, applies it, marks what has to be painted, activates, and reports the
// outcome with WM_WINDOWPOSCHANGED. Handlers run at several points, so w is looked up again after
// them; false means that the window no longer exists.
bool ApplyWindowPos(WINDOWPOS pos) {
  const HWND hwnd = pos.hwnd;
  WindowRec* w = Find(hwnd);
  if (!w) return false;
  // Values the flags say to ignore are replaced by the current ones. The handler then sees real
  // numbers, and the comparisons below find no change.
  if (pos.flags & SWP_NOMOVE) {
    pos.x = w->rect.left;
    pos.y = w->rect.top;
  }
  if (pos.flags & SWP_NOSIZE) {
    pos.cx = w->rect.right - w->rect.left;
    pos.cy = w->rect.bottom - w->rect.top;
  }
  if (!(pos.flags & SWP_NOSENDCHANGING)) {
    Deliver(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
    w = FindQuiet(hwnd);
    if (!w) return false;
    // Filled in a second time: the handler can set these flags in pos or move the window with a
    // call of its own.
    if (pos.flags & SWP_NOMOVE) {
      pos.x = w->rect.left;
      pos.y = w->rect.top;
    }
    if (pos.flags & SWP_NOSIZE) {
      pos.cx = w->rect.right - w->rect.left;
      pos.cy = w->rect.bottom - w->rect.top;
    }
  }
  // Negative sizes become 0, so the rectangle is never inverted, which the clamps in RecalcInsets
  // depend on.
  pos.cx = std::max(0, pos.cx);
  pos.cy = std::max(0, pos.cy);
  // Both are kept from before the change; the tests for moved, sized and exposed areas compare
  // against them.
  const RECT oldRect = w->rect;
  const RECT oldClient = ClientInParent(*w);
  const bool moved = pos.x != oldRect.left || pos.y != oldRect.top;
  const bool sized = pos.cx != oldRect.right - oldRect.left || pos.cy != oldRect.bottom - oldRect.top;
  const RECT newRect{pos.x, pos.y, pos.x + pos.cx, pos.y + pos.cy};
  // A window that only grew uncovers nothing of its parent.
  const bool grewOnly = newRect.left <= oldRect.left && newRect.top <= oldRect.top &&
                        newRect.right >= oldRect.right && newRect.bottom >= oldRect.bottom;
  // Has to run while w->rect still holds the old place. Going from {10, 10, 50, 50} to {10, 10,
  // 80, 50} uncovers nothing, but a move to {20, 10, 60, 50} leaves a strip 10 pixels wide for the
  // parent to fill.
  if ((moved || sized) && !grewOnly && w->visible && !(pos.flags & SWP_NOREDRAW)) InvalidateParentArea(*w);
  w->rect = newRect;
  if (sized || (pos.flags & SWP_FRAMECHANGED)) {
    // Comes after the new rectangle is stored, because the insets are measured from it.
    RecalcInsets(hwnd);
    w = FindQuiet(hwnd);
    if (!w) return false;
  } else if (moved) {
    // Same size: the insets stay.
  }
  // A child's pixels live in its root's surface: moved, it is drawn again where it went.
  if (moved && w->parent && w->visible && !(pos.flags & SWP_NOREDRAW)) InvalidateWhole(*w, true);
  if (pos.flags & SWP_FRAMECHANGED) w->ncPaintPending = true;

  if (!(pos.flags & SWP_NOZORDER)) {
    std::vector<HWND>& list = SiblingsOf(*w);
    // The copy tells later whether the order really changed; putting the top child on top again
    // causes no repaint.
    const std::vector<HWND> before = list;
    const HWND after = pos.hwndInsertAfter;
    if (after == hwnd) {
      // Behind itself: no change.
    } else if (after == HWND_BOTTOM) {
      RemoveFrom(list, hwnd);
      list.push_back(hwnd);
    } else if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
      if (w->parent) {
        RemoveFrom(list, hwnd);
        list.insert(list.begin(), hwnd);
      } else {
        // A top-level window takes the windows it owns along, which a child does not have.
        RaiseTopLevel(hwnd);
      }
    } else if (std::find(list.begin(), list.end(), after) != list.end()) {
      RemoveFrom(list, hwnd);
      // The position is searched again because the removal may have shifted it. With A, B, C,
      // placing C after A gives A, C, B. A handle that is not among the siblings leaves the order
      // alone.
      list.insert(std::find(list.begin(), list.end(), after) + 1, hwnd);
    }
    // Siblings do not clip one another: a child that changed places among them is
    // painted again, and with its parent where it went further down.
    if (w->parent && w->visible && list != before && !(pos.flags & SWP_NOREDRAW)) {
      if (list.front() == hwnd) InvalidateWhole(*w, true);
      else InvalidateParentArea(*w);
    }
    // The active caption among siblings follows the z-order, so it is settled again when the order
    // changes.
    if (w->parent && list != before) UpdateChildCaptions(w->parent);
  }

  if ((pos.flags & SWP_SHOWWINDOW) && !w->visible) {
    w->visible = true;
    if (w->parent) UpdateChildCaptions(w->parent);
    InvalidateWhole(*w, true);
  } else if ((pos.flags & SWP_HIDEWINDOW) && w->visible) {
    w->visible = false;
    InvalidateParentArea(*w);
    // A hidden window has nothing left to paint, so its pending marks are dropped; showing it
    // later invalidates all of it again.
    w->update = RECT{};
    w->erasePending = false;
    w->ncPaintPending = false;
    if (w->parent) UpdateChildCaptions(w->parent);
  }

  const RECT newClient = ClientInParent(*w);
  const bool clientSized = (newClient.right - newClient.left != oldClient.right - oldClient.left) ||
                           (newClient.bottom - newClient.top != oldClient.bottom - oldClient.top);
  // Changed insets count too: a menu bar that appears pushes the client area down although the
  // window itself stays in place.
  const bool clientMoved = newClient.left != oldClient.left || newClient.top != oldClient.top;
  if (w->visible && !(pos.flags & SWP_NOREDRAW) && (sized || (pos.flags & SWP_FRAMECHANGED))) {
    // Old pixels cannot be kept when the class asks for a full redraw on a size change, or when
    // the client area itself has shifted.
    const bool redrawAll =
        w->cls && ((clientSized && (w->cls->wc.style & (CS_HREDRAW | CS_VREDRAW))) || clientMoved);
    if (redrawAll || (pos.flags & SWP_FRAMECHANGED)) {
      InvalidateWhole(*w, true);
    } else {
      // Only what the growth uncovered needs painting.
      const int32_t ow = oldClient.right - oldClient.left;
      const int32_t oh = oldClient.bottom - oldClient.top;
      const int32_t nw = ClientWidth(*w);
      const int32_t nh = ClientHeight(*w);
      // The union is a bounding rectangle. Growing from 100 by 80 to 120 by 80 exposes {100, 0,
      // 120, 80}; growing to 120 by 100 adds the bottom strip and so takes in {0, 0, 120, 100}.
      RECT exposed{};
      if (nw > ow) exposed = UnionRects(exposed, RECT{ow, 0, nw, nh});
      if (nh > oh) exposed = UnionRects(exposed, RECT{0, oh, nw, nh});
      // After shrinking, the part still waiting to be painted must not reach beyond the new client
      // area.
      w->update = IntersectRects(w->update, RECT{0, 0, nw, nh});
      if (!IsRectEmptyRect(exposed)) InvalidateTree(*w, &exposed, true);
      w->ncPaintPending = true;
    }
  }

  // Activation runs handlers that may destroy the window, hence the new lookup before the final
  // message.
  if (!(pos.flags & SWP_NOACTIVATE) && !w->parent && w->visible) ActivateInternal(hwnd, WA_ACTIVE);
  w = FindQuiet(hwnd);
  if (!w) return false;

  // The internal flags are cleared and set again from what really happened, since they decide
  // WM_SIZE and WM_MOVE. kSwpForceSize is used up here: it keeps the no-size flag off, so a change
  // of show state reports a size even when the client area kept its own.
  WINDOWPOS done = pos;
  done.flags &= ~(kSwpNoClientSize | kSwpNoClientMove | kSwpForceSize);
  if (!clientSized && !(pos.flags & kSwpForceSize)) done.flags |= kSwpNoClientSize;
  if (!clientMoved) done.flags |= kSwpNoClientMove;
  Deliver(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&done));
  return FindQuiet(hwnd) != nullptr;
}

// WM_SHOWWINDOW goes only to a window that is hidden now, and it may destroy that window.
// Activation then happens inside ApplyWindowPos; a window already visible is just activated, and
// only if it is top-level.
void ShowInternal(HWND hwnd, bool activate) {
  WindowRec* w = FindQuiet(hwnd);
  if (!w) return;
  if (!w->visible) {
    Deliver(hwnd, WM_SHOWWINDOW, TRUE, 0);
    if (!FindQuiet(hwnd)) return;
    WINDOWPOS pos{hwnd, 0, 0, 0, 0, 0,
                  SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | (activate ? 0u : SWP_NOACTIVATE)};
    ApplyWindowPos(pos);
  } else if (activate && !w->parent) {
    ActivateInternal(hwnd, WA_ACTIVE);
  }
}

// Chooses who becomes active when hwnd is hidden, minimised or destroyed: its owner if usable,
// else the topmost other window that is visible, enabled and not being destroyed. With no
// candidate, ActivateInternal gets 0.
void ActivateNextAfter(HWND hwnd) {
  State& s = S();
  WindowRec* w = FindQuiet(hwnd);
  HWND next = 0;
  if (w) {
    WindowRec* owner = FindQuiet(w->owner);
    if (owner && owner->visible && !owner->destroying && !owner->disabled) next = w->owner;
  }
  if (!next) {
    for (HWND top : s.topLevel) {
      WindowRec* t = FindQuiet(top);
      if (top != hwnd && t && t->visible && !t->destroying && !t->disabled) {
        next = top;
        break;
      }
    }
  }
  ActivateInternal(next, WA_ACTIVE);
}

void SetShowState(HWND hwnd, Show target) {
  WindowRec* w = FindQuiet(hwnd);
  if (!w || w->show == target) return;
  // Saved only when leaving the normal state. Going from minimised to maximised keeps the earlier
  // rectangle, so a later restore still finds it.
  if (w->show == Show::kNormal) w->normalRect = w->rect;
  RECT r = w->normalRect;
  if (target == Show::kMinimized) {
    POINT at = w->minPosition;
    // A negative position means none was chosen: the window goes to the bottom left of its parent
    // or the screen. In a parent client area 300 high, with a minimised height of 24, that is (0,
    // 276).
    if (at.x < 0 || at.y < 0) {
      const WindowRec* parent = FindQuiet(w->parent);
      const int32_t height = parent ? ClientHeight(*parent) : GetSystemMetrics(SM_CYSCREEN);
      at = POINT{0, height - GetSystemMetrics(SM_CYMINIMIZED)};
    }
    r = RECT{at.x, at.y, at.x + GetSystemMetrics(SM_CXMINIMIZED), at.y + GetSystemMetrics(SM_CYMINIMIZED)};
  } else if (target == Show::kMaximized) {
    MINMAXINFO mmi = DefaultMinMax(*w);
    // The handler may change the proposed size and position, and may also destroy the window.
    Deliver(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    w = FindQuiet(hwnd);
    if (!w) return;
    r = RECT{mmi.ptMaxPosition.x, mmi.ptMaxPosition.y, mmi.ptMaxPosition.x + mmi.ptMaxSize.x,
             mmi.ptMaxPosition.y + mmi.ptMaxSize.y};
  }
  // Set before the call below: SWP_FRAMECHANGED has the insets calculated again, and DefaultInsets
  // reads the show state for that.
  w->show = target;
  ApplyWindowPos(WINDOWPOS{hwnd, 0, r.left, r.top, r.right - r.left, r.bottom - r.top,
                           SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED | kSwpForceSize});
}

}  // namespace win

using namespace win;

// ---- Classes ----

ATOM RegisterClass(const WNDCLASS* wc) {
  State& s = S();
  // Both extra sizes have to lie between 0 and kMaxExtraBytes, as cbWndExtra becomes the length of
  // a buffer in each window.
  if (!wc || !wc->lpszClassName || !*wc->lpszClassName || !wc->lpfnWndProc || wc->cbWndExtra < 0 ||
      wc->cbWndExtra > kMaxExtraBytes || wc->cbClsExtra < 0 || wc->cbClsExtra > kMaxExtraBytes) {
    Fail(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Names are looked up in upper case, so "Edit" and "EDIT" are the same class and the second
  // registration is refused.
  const std::string key = Upper(wc->lpszClassName);
  if (s.classes.count(key)) {
    Fail(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto c = std::make_unique<ClassRec>();
  c->name = wc->lpszClassName;
  c->menuName = wc->lpszMenuName ? wc->lpszMenuName : "";
  c->wc = *wc;
  // The caller's strings may not outlive this call, so the pointers are moved to the copies in the
  // record. They stay good because the record lives on the heap and does not move when the map
  // takes it over.
  c->wc.lpszClassName = c->name.c_str();
  c->wc.lpszMenuName = wc->lpszMenuName ? c->menuName.c_str() : nullptr;
  c->atom = s.nextAtom++;
  const ATOM atom = c->atom;
  s.classes[key] = std::move(c);
  return atom;
}

BOOL UnregisterClass(const char* className, HINSTANCE instance) {
  State& s = S();
  auto it = s.classes.find(Upper(className));
  // System classes and classes of another instance are reported as missing, so a program cannot
  // remove them.
  if (it == s.classes.end() || it->second->system || it->second->wc.hInstance != instance) {
    Fail(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // Each window holds a pointer to its class record, so the record must stay until the last of
  // them is removed.
  if (it->second->windows > 0) {
    Fail(ERROR_CLASS_HAS_WINDOWS);
    return FALSE;
  }
  s.classes.erase(it);
  return TRUE;
}

// The name pointers in the copy lead into the class record, so they hold only as long as the class
// stays registered.
BOOL GetClassInfo(HINSTANCE, const char* className, WNDCLASS* out) {
  State& s = S();
  auto it = s.classes.find(Upper(className));
  if (it == s.classes.end() || !out) {
    Fail(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  *out = it->second->wc;
  return TRUE;
}

int32_t GetClassName(HWND hwnd, char* buffer, int32_t size) {
  WindowRec* w = Find(hwnd);
  if (!w || !buffer || size <= 0 || !w->cls) return 0;
  // One byte is kept for the terminator: a buffer of 5 receives "Butt" for "Button", and the
  // answer is 4.
  const int32_t n = std::min<int32_t>(size - 1, static_cast<int32_t>(w->cls->name.size()));
  std::memcpy(buffer, w->cls->name.data(), n);
  buffer[n] = 0;
  return n;
}

// ---- Creation and destruction ----

HWND CreateWindowEx(DWORD exStyle, const char* className, const char* windowName, DWORD style, int32_t x,
                    int32_t y, int32_t width, int32_t height, HWND parent, HMENU menuOrId, HINSTANCE instance,
                    void* param) {
  State& s = S();
  auto cit = s.classes.find(Upper(className));
  // Upper turns a null name into the empty string, which RegisterClass does not accept as a name;
  // null is tested here all the same.
  if (!className || cit == s.classes.end()) {
    Fail(ERROR_CANNOT_FIND_WND_CLASS);
    return 0;
  }
  ClassRec* cls = cit->second.get();
  const bool child = (style & WS_CHILD) != 0;
  WindowRec* parentRec = nullptr;
  if (parent) {
    parentRec = Find(parent);
    if (!parentRec) return 0;
    // A tree on its way out takes no new windows, as the walk that removes it may already have
    // passed this point.
    if (parentRec->destroying) {
      Fail(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
  }
  if (child && !parentRec) {
    Fail(ERROR_TLW_WITH_WSCHILD);
    return 0;
  }
  // The sum is the depth of the new child. The limit also bounds the functions that recurse over
  // the tree, such as HeightOf and ClientOrigin.
  if (child && DepthOf(parent) + 1 >= kMaxNesting) {
    Fail(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The same argument is a menu for a top-level window but an identifier for a child, so only the
  // former is checked.
  if (!child && menuOrId && !IsMenu(menuOrId)) {
    Fail(ERROR_INVALID_MENU_HANDLE);
    return 0;
  }

  if (!child && !(style & WS_POPUP)) {
    // The system's choice for an overlapped window: cascading positions and three
    // quarters of the screen.
    if (x == CW_USEDEFAULT) {
      // The offset runs 0, 26, 52 up to 182 and starts again with the ninth window. A default x
      // sets y as well, whatever y was passed.
      const int32_t step = 26 * static_cast<int32_t>(s.defaultPlacements++ % 8);
      x = step;
      y = step;
    }
    if (width == CW_USEDEFAULT) {
      width = GetSystemMetrics(SM_CXSCREEN) * 3 / 4;
      height = GetSystemMetrics(SM_CYSCREEN) * 3 / 4;
    }
  }
  // For children and popups, and for values not covered above, the default marker simply means 0.
  if (x == CW_USEDEFAULT) x = 0;
  if (y == CW_USEDEFAULT) y = 0;
  if (width == CW_USEDEFAULT) width = 0;
  if (height == CW_USEDEFAULT) height = 0;
  width = std::max(0, width);
  height = std::max(0, height);

  auto rec = std::make_unique<WindowRec>();
  const HWND hwnd = s.nextHwnd++;
  WindowRec* w = rec.get();
  w->hwnd = hwnd;
  w->cls = cls;
  w->proc = cls->wc.lpfnWndProc;
  w->instance = instance;
  w->text = windowName ? windowName : "";
  // State bits are held in separate fields. The window starts hidden even with WS_VISIBLE; the
  // last step shows it.
  w->style = style & ~(WS_VISIBLE | WS_DISABLED | WS_MINIMIZE | WS_MAXIMIZE);
  w->exStyle = exStyle;
  w->disabled = (style & WS_DISABLED) != 0;
  if (child) {
    w->parent = parent;
    w->id = menuOrId;
  } else {
    // The owner is the top-level window around the given parent, so a child window does not become
    // an owner here.
    w->owner = parent ? RootOf(parent) : 0;
    w->menu = menuOrId;
  }
  w->extra.assign(static_cast<size_t>(cls->wc.cbWndExtra), 0);
  // Registered before the first message, because Deliver and the handlers find the window by its
  // handle.
  s.windows[hwnd] = std::move(rec);
  if (child)
    parentRec->children.push_back(hwnd);
  else
    s.topLevel.insert(s.topLevel.begin(), hwnd);
  ++cls->windows;

  if ((style & WS_THICKFRAME) || (!child && !(style & WS_POPUP))) {
    MINMAXINFO mmi = DefaultMinMax(*w);
    // The first message a window gets, ahead of WM_NCCREATE. Only the largest track size is
    // applied at this point.
    Deliver(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    if (!(w = FindQuiet(hwnd))) return 0;
    width = std::min(width, mmi.ptMaxTrackSize.x);
    height = std::min(height, mmi.ptMaxTrackSize.y);
  }
  w->rect = RECT{x, y, x + width, y + height};
  w->normalRect = w->rect;

  // Carries the values after defaults and limits were applied. WM_NCCREATE and WM_CREATE receive
  // the same structure.
  CREATESTRUCT cs;
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menuOrId;
  cs.hwndParent = parent;
  cs.cx = width;
  cs.cy = height;
  cs.x = x;
  cs.y = y;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = windowName;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;

  const LRESULT accepted = Deliver(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs));
  if (!FindQuiet(hwnd)) return 0;
  // Refused this early, the window goes without WM_DESTROY and gets just WM_NCDESTROY from
  // FreeTree.
  if (!accepted) {
    MarkDestroying(hwnd);
    FreeTree(hwnd);
    return 0;
  }
  FindQuiet(hwnd)->created = true;
  // Done between the two creation messages, so a WM_CREATE handler can already ask for the client
  // size.
  RecalcInsets(hwnd);
  if (!FindQuiet(hwnd)) return 0;
  // By now the window counts as created, so a refusal takes the full destruction path, WM_DESTROY
  // included.
  if (Deliver(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hwnd);
    return 0;
  }
  if (!(w = FindQuiet(hwnd))) return 0;
  // Creation does not go through ApplyWindowPos, so the first size and position are sent directly.
  // Each handler may destroy the window, hence the check after each.
  Deliver(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(ClientWidth(*w), ClientHeight(*w)));
  if (!(w = FindQuiet(hwnd))) return 0;
  const RECT client = ClientInParent(*w);
  Deliver(hwnd, WM_MOVE, 0, MAKELPARAM(client.left, client.top));
  if (!FindQuiet(hwnd)) return 0;
  // Shown last, when the window is complete. A child is shown without activation.
  if (style & WS_VISIBLE) ShowInternal(hwnd, !child);
  return FindQuiet(hwnd) ? hwnd : 0;
}

BOOL DestroyWindow(HWND hwnd) {
  State& s = S();
  WindowRec* w = Find(hwnd);
  if (!w) return FALSE;
  if (w->destroying) {
    // Already on its way: a second destroy from a handler is refused.
    Fail(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Owned windows go first.
  std::vector<HWND> owned;
  // Handles are collected first because each destruction below changes the map. The recursive call
  // deals with windows owned by those in turn.
  for (auto& [other, rec] : s.windows)
    if (rec->owner == hwnd && !rec->destroying) owned.push_back(other);
  for (HWND o : owned) DestroyWindow(o);
  // Handlers of the owned windows may have destroyed this one meanwhile; that counts as success.
  w = FindQuiet(hwnd);
  if (!w || w->destroying) return TRUE;

  MarkDestroying(hwnd);
  if (w->visible) {
    // Hidden before the captions are settled, so that the active caption passes to a sibling still
    // visible.
    w->visible = false;
    InvalidateParentArea(*w);
    if (w->parent) UpdateChildCaptions(w->parent);
  }
  if (s.active == hwnd) ActivateNextAfter(hwnd);
  if (s.focus && InSubtree(hwnd, s.focus)) {
    const HWND old = s.focus;
    // Cleared before the message goes out, so the handler no longer finds the focus on a window
    // being destroyed. Capture is handled the same way below.
    s.focus = 0;
    Deliver(old, WM_KILLFOCUS, 0, 0);
  }
  if (s.capture && InSubtree(hwnd, s.capture)) {
    const HWND old = s.capture;
    s.capture = 0;
    Deliver(old, WM_CAPTURECHANGED, 0, 0);
  }
  // WM_DESTROY goes to the window before its children; the records are freed
  // children first, each after its WM_NCDESTROY.
  SendDestroy(hwnd);
  FreeTree(hwnd);
  // The last record reaches the graveyard after its final message has returned, so it needs this
  // extra collection. Inside a running procedure it does nothing yet.
  CollectGarbage();
  return TRUE;
}

// ---- Queries ----

BOOL IsWindow(HWND hwnd) { return FindQuiet(hwnd) != nullptr; }

// Each ancestor has to be visible too: a child marked visible in a hidden parent answers FALSE.
BOOL IsWindowVisible(HWND hwnd) {
  WindowRec* w = FindQuiet(hwnd);
  if (!w) return FALSE;
  for (; w; w = FindQuiet(w->parent))
    if (!w->visible) return FALSE;
  return TRUE;
}

BOOL IsWindowEnabled(HWND hwnd) {
  WindowRec* w = FindQuiet(hwnd);
  return w && !w->disabled;
}

BOOL IsChild(HWND parent, HWND hwnd) { return parent != hwnd && FindQuiet(parent) && InSubtree(parent, hwnd); }

BOOL IsIconic(HWND hwnd) {
  WindowRec* w = FindQuiet(hwnd);
  return w && w->show == Show::kMinimized;
}

BOOL IsZoomed(HWND hwnd) {
  WindowRec* w = FindQuiet(hwnd);
  return w && w->show == Show::kMaximized;
}

HWND GetParent(HWND hwnd) {
  WindowRec* w = Find(hwnd);
  if (!w) return 0;
  if (w->parent) return w->parent;
  // An owner is given as the parent only for popups; an overlapped window answers 0 even when it
  // has one.
  return (w->style & WS_POPUP) ? w->owner : 0;
}

// Moves a window with its subtree to another parent, or to the top level for 0, and answers the
// previous parent. The depth test adds up both sides: under a parent at depth 2, a window with 3
// levels below it reaches depth 6. The rectangle keeps its numbers, which from then on count from
// the new parent.
HWND SetParent(HWND hwnd, HWND newParent) {
  State& s = S();
  WindowRec* w = Find(hwnd);
  if (!w) return 0;
  if (w->destroying) {
    // A window on its way out cannot move away from its tree.
    Fail(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  WindowRec* np = nullptr;
  if (newParent) {
    np = Find(newParent);
    if (!np) return 0;
    // A window cannot become its own descendant.
    if (InSubtree(hwnd, newParent) || np->destroying || DepthOf(newParent) + 1 + HeightOf(hwnd) >= kMaxNesting) {
      Fail(ERROR_INVALID_PARAMETER);
      return 0;
    }
  }
  const HWND old = w->parent;
  // Has to come before w->parent changes, since SiblingsOf picks the list by it.
  RemoveFrom(SiblingsOf(*w), hwnd);
  w->parent = newParent;
  if (np) {
    np->children.insert(np->children.begin(), hwnd);
    // A window has either a parent or an owner, not both.
    w->owner = 0;
  } else {
    s.topLevel.insert(s.topLevel.begin(), hwnd);
  }
  if (w->visible) InvalidateWhole(*w, true);
  return old;
}

HWND GetWindow(HWND hwnd, UINT relation) {
  WindowRec* w = Find(hwnd);
  if (!w) return 0;
  if (relation == GW_OWNER) return w->parent ? 0 : w->owner;
  if (relation == GW_CHILD) return w->children.empty() ? 0 : w->children.front();
  // A live window is in its own sibling list, so the list is not empty and front and back can be
  // read.
  const std::vector<HWND>& list = SiblingsOf(*w);
  auto it = std::find(list.begin(), list.end(), hwnd);
  switch (relation) {
    case GW_HWNDFIRST:
      return list.front();
    case GW_HWNDLAST:
      return list.back();
    case GW_HWNDNEXT:
      return (it == list.end() || it + 1 == list.end()) ? 0 : *(it + 1);
    case GW_HWNDPREV:
      return (it == list.end() || it == list.begin()) ? 0 : *(it - 1);
    default:
      Fail(ERROR_INVALID_PARAMETER);
      return 0;
  }
}

// Looks at direct children only, from the top of the z-order; with duplicate identifiers the
// topmost child is answered.
HWND GetDlgItem(HWND parent, int32_t id) {
  WindowRec* w = Find(parent);
  if (!w) return 0;
  for (HWND child : w->children) {
    WindowRec* c = FindQuiet(child);
    if (c && static_cast<int32_t>(c->id) == id) return child;
  }
  Fail(ERROR_INVALID_WINDOW_HANDLE);
  return 0;
}

int32_t GetDlgCtrlID(HWND hwnd) {
  WindowRec* w = Find(hwnd);
  return (w && w->parent) ? static_cast<int32_t>(w->id) : 0;
}

HWND FindWindow(const char* className, const char* windowName) {
  State& s = S();
  // A null class or title matches anything. Both comparisons ignore case, and the topmost match
  // wins.
  const std::string cls = className ? Upper(className) : "";
  const std::string name = windowName ? Upper(windowName) : "";
  for (HWND top : s.topLevel) {
    WindowRec* w = FindQuiet(top);
    if (!w || w->destroying) continue;
    if (className && (!w->cls || Upper(w->cls->name.c_str()) != cls)) continue;
    if (windowName && Upper(w->text.c_str()) != name) continue;
    return top;
  }
  return 0;
}

HWND WindowFromPoint(POINT pt) {
  State& s = S();
  HWND found = 0;
  for (HWND top : s.topLevel) {
    WindowRec* w = FindQuiet(top);
    if (w && w->visible && PointIn(WindowScreenRect(*w), pt)) {
      found = top;
      break;
    }
  }
  // Down through the visible children under the point.
  for (WindowRec* w = FindQuiet(found); w;) {
    // Children appear only inside the client area, so a point on the frame answers the window
    // itself.
    if (!PointIn(ClientScreenRect(*w), pt)) break;
    HWND next = 0;
    for (HWND child : w->children) {
      WindowRec* c = FindQuiet(child);
      if (c && c->visible && PointIn(WindowScreenRect(*c), pt)) {
        next = child;
        break;
      }
    }
    if (!next) break;
    found = next;
    w = FindQuiet(next);
  }
  return found;
}

// ---- Longs and text ----

LONG GetWindowLong(HWND hwnd, int32_t index) {
  WindowRec* w = Find(hwnd);
  if (!w) return 0;
  if (index >= 0) {
    // Four bytes must fit: with 8 extra bytes, offsets 0 to 4 are accepted, while 5 would need a
    // ninth byte.
    if (static_cast<size_t>(index) + 4 > w->extra.size()) {
      Fail(ERROR_INVALID_INDEX);
      return 0;
    }
    return ReadLong(w->extra, static_cast<size_t>(index));
  }
  switch (index) {
    case GWL_STYLE:
      return static_cast<LONG>(StyleOf(*w));
    case GWL_EXSTYLE:
      return static_cast<LONG>(w->exStyle);
    case GWL_ID:
      return static_cast<LONG>(w->id);
    case GWL_USERDATA:
      return w->userData;
    case GWL_HINSTANCE:
      return static_cast<LONG>(w->instance);
    case GWL_HWNDPARENT:
      return static_cast<LONG>(w->parent ? w->parent : w->owner);
    default:
      Fail(ERROR_INVALID_INDEX);
      return 0;
  }
}

LONG SetWindowLong(HWND hwnd, int32_t index, LONG value) {
  WindowRec* w = Find(hwnd);
  if (!w) return 0;
  if (index >= 0) {
    if (static_cast<size_t>(index) + 4 > w->extra.size()) {
      Fail(ERROR_INVALID_INDEX);
      return 0;
    }
    const LONG old = ReadLong(w->extra, static_cast<size_t>(index));
    WriteLong(w->extra, static_cast<size_t>(index), value);
    return old;
  }
  LONG old = 0;
  switch (index) {
    case GWL_STYLE: {
      old = static_cast<LONG>(StyleOf(*w));
      const DWORD style = static_cast<DWORD>(value);
      // Visibility and enabling change in the record alone; no message is sent and nothing is
      // painted. The minimise and maximise bits are dropped, so this does not alter the show
      // state.
      w->style = style & ~(WS_VISIBLE | WS_DISABLED | WS_MINIMIZE | WS_MAXIMIZE);
      w->visible = (style & WS_VISIBLE) != 0;
      w->disabled = (style & WS_DISABLED) != 0;
      return old;
    }
    case GWL_EXSTYLE:
      old = static_cast<LONG>(w->exStyle);
      w->exStyle = static_cast<DWORD>(value);
      return old;
    case GWL_ID:
      old = static_cast<LONG>(w->id);
      w->id = static_cast<UINT>(value);
      return old;
    case GWL_USERDATA:
      old = w->userData;
      w->userData = value;
      return old;
    case GWL_HWNDPARENT: {
      // A child has no owner to set; it leaves the switch and fails with ERROR_INVALID_INDEX.
      if (w->parent) break;
      old = static_cast<LONG>(w->owner);
      // A child given as owner stands for its top-level window, and 0 removes the owner.
      const HWND owner = value ? RootOf(static_cast<HWND>(value)) : 0;
      // A window cannot come to own itself, directly or through its owners.
      bool cycle = false;
      // Follows the owners upwards from the new one. If A is owned by B, making A the owner of B
      // meets B again at the second step and is refused.
      for (HWND h = owner; h && !cycle; h = FindQuiet(h) ? FindQuiet(h)->owner : 0) cycle = h == hwnd;
      if ((value && !owner) || cycle) {
        Fail(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
      }
      w->owner = owner;
      return old;
    }
    default:
      break;
  }
  Fail(ERROR_INVALID_INDEX);
  return 0;
}

int32_t GetWindowText(HWND hwnd, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return 0;
  // The caller gets an empty string even when the window does not exist.
  buffer[0] = 0;
  if (!Find(hwnd)) return 0;
  // The text is asked for by message, so a procedure can answer with text of its own.
  return static_cast<int32_t>(Deliver(hwnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

int32_t GetWindowTextLength(HWND hwnd) {
  if (!Find(hwnd)) return 0;
  return static_cast<int32_t>(Deliver(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

BOOL SetWindowText(HWND hwnd, const char* text) {
  if (!Find(hwnd)) return FALSE;
  return Deliver(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) != 0;
}

// ---- Showing and enabling ----

BOOL ShowWindow(HWND hwnd, int32_t command) {
  State& s = S();
  WindowRec* w = Find(hwnd);
  if (!w) return FALSE;
  // The answer tells whether the window was visible before the call, not whether the command
  // worked.
  const BOOL was = w->visible;
  switch (command) {
    case SW_HIDE:
      if (!was) return FALSE;
      Deliver(hwnd, WM_SHOWWINDOW, FALSE, 0);
      if (!FindQuiet(hwnd)) return was;
      ApplyWindowPos(WINDOWPOS{hwnd, 0, 0, 0, 0, 0,
                               SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE});
      // Comes after the hiding, since WM_ACTIVATE handling then finds the window already gone from
      // view.
      if (s.active == hwnd) ActivateNextAfter(hwnd);
      if (s.focus && InSubtree(hwnd, s.focus) && s.active != hwnd) {
        // The focus does not stay in a hidden top-level window.
        if (!FindQuiet(hwnd) || !FindQuiet(hwnd)->parent) SetFocus(0);
      }
      return was;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
      // Shown first, then minimised. Only SW_SHOWMINIMIZED activates it, while SW_MINIMIZE passes
      // the activation on afterwards.
      ShowInternal(hwnd, command == SW_SHOWMINIMIZED);
      SetShowState(hwnd, Show::kMinimized);
      if (command == SW_MINIMIZE && s.active == hwnd) ActivateNextAfter(hwnd);
      return was;
    case SW_MAXIMIZE:
      ShowInternal(hwnd, true);
      SetShowState(hwnd, Show::kMaximized);
      return was;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
      // Restored before it is shown, so a hidden minimised window appears at its normal place
      // straight away.
      SetShowState(hwnd, Show::kNormal);
      ShowInternal(hwnd, true);
      return was;
    case SW_SHOW:
      ShowInternal(hwnd, true);
      return was;
    case SW_SHOWNOACTIVATE:
    case SW_SHOWNA:
      ShowInternal(hwnd, false);
      return was;
    default:
      Fail(ERROR_INVALID_PARAMETER);
      return was;
  }
}

// Answers whether the window was disabled before, so enabling a disabled window gives TRUE.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
  State& s = S();
  WindowRec* w = Find(hwnd);
  if (!w) return FALSE;
  const BOOL wasDisabled = w->disabled;
  // Already in the wanted state: no message goes out.
  if ((enable != 0) == !wasDisabled) return wasDisabled;
  w->disabled = !enable;
  if (!enable) {
    // Input must not stay with a disabled window or anything inside it, so focus and capture leave
    // before WM_ENABLE is sent.
    if (s.focus && InSubtree(hwnd, s.focus)) SetFocus(0);
    if (s.capture && InSubtree(hwnd, s.capture)) ReleaseCapture();
  }
  if (FindQuiet(hwnd)) Deliver(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled;
}

// ---- Geometry ----

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  WindowRec* w = Find(hwnd);
  if (!w || !rect) return FALSE;
  *rect = WindowScreenRect(*w);
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
  WindowRec* w = Find(hwnd);
  if (!w || !rect) return FALSE;
  *rect = RECT{0, 0, ClientWidth(*w), ClientHeight(*w)};
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* point) {
  WindowRec* w = Find(hwnd);
  if (!w || !point) return FALSE;
  const POINT o = ClientOrigin(*w);
  point->x += o.x;
  point->y += o.y;
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* point) {
  WindowRec* w = Find(hwnd);
  if (!w || !point) return FALSE;
  const POINT o = ClientOrigin(*w);
  point->x -= o.x;
  point->y -= o.y;
  return TRUE;
}

// Shifts points by the distance between two client origins; 0 stands for the screen. From an
// origin of (100, 50) to one of (30, 20), each point gains (70, 30). The answer packs the low 16
// bits of both shifts.
int32_t MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
  POINT a{}, b{};
  if (from) {
    WindowRec* w = Find(from);
    if (!w) return 0;
    a = ClientOrigin(*w);
  }
  if (to) {
    WindowRec* w = Find(to);
    if (!w) return 0;
    b = ClientOrigin(*w);
  }
  const int32_t dx = a.x - b.x;
  const int32_t dy = a.y - b.y;
  for (UINT i = 0; points && i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  // A shift of zero gives the same answer as a failure, so the cleared error code tells them
  // apart.
  SetLastError(0);
  return static_cast<int32_t>(MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy)));
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int32_t x, int32_t y, int32_t cx, int32_t cy, UINT flags) {
  if (!Find(hwnd)) return FALSE;
  const bool special = insertAfter == HWND_TOP || insertAfter == HWND_BOTTOM || insertAfter == HWND_TOPMOST ||
                       insertAfter == HWND_NOTOPMOST;
  // The position to insert after must be one of the special values or a live window, unless the
  // order is to stay as it is.
  if (!(flags & SWP_NOZORDER) && !special && !FindQuiet(insertAfter)) {
    Fail(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // These bits are internal, so callers cannot pass them in.
  flags &= ~(kSwpNoClientSize | kSwpNoClientMove | kSwpForceSize);
  return ApplyWindowPos(WINDOWPOS{hwnd, insertAfter, x, y, cx, cy, flags}) ? TRUE : FALSE;
}

BOOL MoveWindow(HWND hwnd, int32_t x, int32_t y, int32_t width, int32_t height, BOOL repaint) {
  return SetWindowPos(hwnd, 0, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0u : SWP_NOREDRAW));
}

// Without SWP_NOACTIVATE, a visible top-level window is also activated by this.
BOOL BringWindowToTop(HWND hwnd) { return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

HDWP BeginDeferWindowPos(int32_t count) {
  State& s = S();
  if (count < 0) {
    Fail(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const HDWP h = s.nextDefer++;
  // The count is a hint for reserving room, capped at 1024; the list grows past it when needed.
  s.deferred[h].reserve(static_cast<size_t>(std::min(count, 1024)));
  return h;
}

// Records a position without moving anything; the moves happen in EndDeferWindowPos. After a
// failure the handle is no longer valid, so callers have to continue with the handle returned.
HDWP DeferWindowPos(HDWP hdwp, HWND hwnd, HWND insertAfter, int32_t x, int32_t y, int32_t cx, int32_t cy,
                    UINT flags) {
  State& s = S();
  auto it = s.deferred.find(hdwp);
  if (it == s.deferred.end()) {
    Fail(ERROR_INVALID_PARAMETER);
    return 0;
  }
  WindowRec* w = Find(hwnd);
  // All windows of one deferral share a parent; a failure frees the deferral.
  bool ok = w != nullptr;
  if (ok && !it->second.empty()) {
    WindowRec* first = FindQuiet(it->second.front().hwnd);
    ok = !first || first->parent == w->parent;
    if (!ok) Fail(ERROR_INVALID_PARAMETER);
  }
  if (!ok) {
    s.deferred.erase(it);
    return 0;
  }
  flags &= ~(kSwpNoClientSize | kSwpNoClientMove | kSwpForceSize);
  it->second.push_back(WINDOWPOS{hwnd, insertAfter, x, y, cx, cy, flags});
  return hdwp;
}

BOOL EndDeferWindowPos(HDWP hdwp) {
  State& s = S();
  auto it = s.deferred.find(hdwp);
  if (it == s.deferred.end()) {
    Fail(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Taken out and erased before the first move: handlers run during the moves may start or end
  // deferrals and change the map.
  const std::vector<WINDOWPOS> list = std::move(it->second);
  s.deferred.erase(it);
  BOOL ok = TRUE;
  // One failed move does not stop the others; it only turns the answer to FALSE.
  for (const WINDOWPOS& pos : list)
    if (!SetWindowPos(pos.hwnd, pos.hwndInsertAfter, pos.x, pos.y, pos.cx, pos.cy, pos.flags)) ok = FALSE;
  return ok;
}

// Shifts the rectangle diagonally until its corner is free among the captioned children. If that
// would leave the parent's client area, r stays as it came.
void CascadeChildRect(HWND parent, RECT* r) {
  const WindowRec* p = FindQuiet(parent);
  if (!p || !r) return;
  // Only the top left corners are compared, so children of other sizes at the same corner count as
  // well.
  const auto taken = [p](const RECT& at) {
    for (HWND h : p->children) {
      const WindowRec* c = FindQuiet(h);
      if (c && c->visible && (c->style & WS_CAPTION) == WS_CAPTION && c->rect.left == at.left &&
          c->rect.top == at.top)
        return true;
    }
    return false;
  };
  // With a caption of 19 and a frame of 4 the step is 23: {0, 0, 200, 150} on a taken corner
  // becomes {23, 23, 223, 173}.
  const int32_t step = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME);
  RECT at = *r;
  // Each step passes one child at most: the loop ends.
  for (size_t n = 0; n <= p->children.size() && taken(at); ++n) {
    at = RECT{at.left + step, at.top + step, at.right + step, at.bottom + step};
    if (at.right > ClientWidth(*p) || at.bottom > ClientHeight(*p)) return;
  }
  *r = at;
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement) {
  WindowRec* w = Find(hwnd);
  if (!w || !placement) return FALSE;
  placement->flags = 0;
  placement->showCmd = w->show == Show::kMinimized   ? SW_SHOWMINIMIZED
                       : w->show == Show::kMaximized ? SW_SHOWMAXIMIZED
                                                     : SW_SHOWNORMAL;
  // normalRect is kept for the time away from the normal state, so a normal window reports its
  // current rectangle.
  placement->rcNormalPosition = w->show == Show::kNormal ? w->rect : w->normalRect;
  placement->ptMinPosition = w->minPosition;
  placement->ptMaxPosition = POINT{-1, -1};
  return TRUE;
}

BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement) {
  WindowRec* w = Find(hwnd);
  if (!w || !placement) return FALSE;
  w->normalRect = placement->rcNormalPosition;
  w->minPosition = placement->ptMinPosition;
  const RECT& r = placement->rcNormalPosition;
  switch (placement->showCmd) {
    case SW_HIDE:
      ShowWindow(hwnd, SW_HIDE);
      break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
    case SW_SHOWMAXIMIZED:
      ShowWindow(hwnd, static_cast<int32_t>(placement->showCmd));
      break;
    default:
      // SetShowState takes the window back to the normalRect stored above; a window already normal
      // would return from it unchanged, so it is moved directly.
      if (w->show != Show::kNormal)
        SetShowState(hwnd, Show::kNormal);
      else
        ApplyWindowPos(WINDOWPOS{hwnd, 0, r.left, r.top, r.right - r.left, r.bottom - r.top,
                                 SWP_NOZORDER | SWP_NOACTIVATE});
      if (FindQuiet(hwnd) && !FindQuiet(hwnd)->visible && placement->showCmd != SW_RESTORE)
        ShowInternal(hwnd, placement->showCmd == SW_SHOWNORMAL || placement->showCmd == SW_SHOW);
      break;
  }
  // Any of the calls above can run handlers that destroy the window.
  return FindQuiet(hwnd) ? TRUE : FALSE;
}
