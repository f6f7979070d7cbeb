// The paint cycle: update rectangles, WM_PAINT through BeginPaint and EndPaint,
// scrolling a window's contents, and the scroll bars of windows.

#include <algorithm>

#include "platform/win/Win.h"
#include "platform/win/WinState.h"

namespace win {

namespace {

// Tracks what each window still has to paint and turns it into paint messages. The shared state is
// one update rectangle per window plus the flags erasePending and ncPaintPending: Invalidate adds
// to it and passes it down to the children, Validate takes it away, and UpdateWindow delivers
// WM_PAINT while something is due. BeginPaint takes over and clears that state before the window
// draws, and EndPaint makes the siblings lying above due again through RepaintCovering.
// ScrollWindow shifts pixels, update rectangle and children together. The scroll bar calls all
// reach their range and position through ScrollOf.
void Invalidate(WindowRec& w, const RECT* rect, bool erase) {
  // Nothing is remembered for a hidden window, nor for its children through it.
  if (!w.visible) return;
  const RECT all{0, 0, ClientWidth(w), ClientHeight(w)};
  const RECT r = rect ? IntersectRects(*rect, all) : all;
  if (IsRectEmptyRect(r)) return;
  // The union is a bounding box: {0, 0, 10, 10} and {50, 50, 60, 60} give {0, 0, 60, 60}. The
  // erase flag is only ever raised here, so a later call without erase does not cancel an earlier
  // one.
  w.update = UnionRects(w.update, r);
  if (erase) w.erasePending = true;
  // A window paints over its children (its device contexts do not clip them out), so
  // the children under the rectangle are painted again after it, frames included.
  for (HWND c : w.children) {
    WindowRec* child = FindQuiet(c);
    if (!child || !child->visible || IsRectEmptyRect(IntersectRects(r, child->rect))) continue;
    const RECT& in = child->insets;
    if (in.left || in.top || in.right || in.bottom) child->ncPaintPending = true;
    // The child's client origin in its parent's client coordinates. For a child at (20, 30) with
    // insets of 2, the area {25, 40, 60, 70} becomes {3, 8, 38, 38}.
    const int32_t dx = child->rect.left + in.left, dy = child->rect.top + in.top;
    const RECT local{r.left - dx, r.top - dy, r.right - dx, r.bottom - dy};
    // The call clips to the child's client area. If only the frame was touched nothing is added
    // there, but the frame flag set above stays.
    Invalidate(*child, &local, true);
  }
}

// Removes client painting only; a pending frame paint is left alone. With {0, 0, 100, 100} due,
// validating {0, 0, 100, 50} changes nothing.
void Validate(WindowRec& w, const RECT* rect) {
  if (!rect) {
    w.update = RECT{};
    w.erasePending = false;
    return;
  }
  // One rectangle cannot have a hole: only a cover that takes all of it clears it.
  const RECT& u = w.update;
  if (rect->left <= u.left && rect->top <= u.top && rect->right >= u.right && rect->bottom >= u.bottom) {
    w.update = RECT{};
    w.erasePending = false;
  }
}

// Visits a window before its children. The window is looked up only after fn has run, because fn
// may deliver messages that destroy it.
void ForTree(HWND hwnd, bool children, void (*fn)(HWND, const void*), const void* arg) {
  fn(hwnd, arg);
  if (!children) return;
  WindowRec* w = FindQuiet(hwnd);
  if (!w) return;
  // A copy, since fn may change the child list during the walk.
  const std::vector<HWND> list = w->children;
  for (HWND c : list) ForTree(c, true, fn, arg);
}

// Declared ahead because ScrollOf calls it before its definition.
ScrollState* ControlScroll(HWND hwnd);

}  // namespace

void InvalidateTree(WindowRec& w, const RECT* rect, bool erase) { Invalidate(w, rect, erase); }

// Climbs from the window to its top-level ancestor and, at each level, invalidates the siblings
// above that overlap the area. The area is in screen coordinates so that the same rectangle serves
// every level.
void RepaintCovering(HWND hwnd, const RECT& screenArea) {
  for (WindowRec* w = FindQuiet(hwnd); w && w->parent; w = FindQuiet(w->parent)) {
    WindowRec* parent = FindQuiet(w->parent);
    if (!parent) break;
    // Children are listed from the top down, so the ones before w lie above it.
    const std::vector<HWND> above(parent->children.begin(),
                                  std::find(parent->children.begin(), parent->children.end(), w->hwnd));
    for (HWND h : above) {
      WindowRec* sibling = FindQuiet(h);
      if (!sibling || !sibling->visible) continue;
      const RECT hit = IntersectRects(WindowScreenRect(*sibling), screenArea);
      if (IsRectEmptyRect(hit)) continue;
      const RECT& in = sibling->insets;
      if (in.left || in.top || in.right || in.bottom) sibling->ncPaintPending = true;
      const POINT o = ClientOrigin(*sibling);
      const RECT local{hit.left - o.x, hit.top - o.y, hit.right - o.x, hit.bottom - o.y};
      Invalidate(*sibling, &local, true);
    }
  }
}

// The result points into the window's record and must not be kept beyond its life. Null means an
// unknown window, an unknown bar code, or SB_CTL on a window that is not a scroll bar.
ScrollState* ScrollOf(HWND hwnd, int32_t bar) {
  WindowRec* w = Find(hwnd);
  if (!w) return nullptr;
  if (bar == SB_HORZ) return &w->hscroll;
  if (bar == SB_VERT) return &w->vscroll;
  if (bar == SB_CTL) return ControlScroll(hwnd);
  Fail(ERROR_INVALID_PARAMETER);
  return nullptr;
}

// Tells which part of a bar lies at the offset along its length. With length 100, arrow 16, range
// 0 to 10 and position 5, the track is 52 and the thumb starts at 16 + 26 = 42: offsets 16 to 41
// page up, 42 to 57 hit the thumb, 58 to 83 page down.
WORD ScrollCodeAt(const ScrollState& s, int32_t offset, int32_t length, int32_t arrow) {
  if (offset < arrow) return SB_LINEUP;
  if (offset >= length - arrow) return SB_LINEDOWN;
  // The thumb is one arrow long and sits where the position puts it.
  const int32_t track = std::max(0, length - 3 * arrow);
  const int32_t span = s.max - s.min;
  // The product is taken in 64 bits because track times position can exceed 32. An empty or
  // reversed range leaves the thumb against the first arrow and avoids dividing by zero.
  const int32_t thumb = arrow + (span > 0 ? static_cast<int32_t>(static_cast<int64_t>(track) * (s.pos - s.min) / span) : 0);
  if (offset < thumb) return SB_PAGEUP;
  if (offset >= thumb + arrow) return SB_PAGEDOWN;
  return SB_THUMBTRACK;
}

namespace {
ScrollState* ControlScroll(HWND hwnd) {
  // A scroll bar control keeps its own range; SBM_GETRANGE hands it out.
  WindowRec* w = FindQuiet(hwnd);
  if (!w || !w->isScrollBar) {
    Fail(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return &w->ctlScroll;
}
}  // namespace

}  // namespace win

using namespace win;

// A null handle invalidates every window whole and ignores the rectangle.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  State& s = S();
  if (!hwnd) {
    for (auto& [h, w] : s.windows) Invalidate(*w, nullptr, erase != 0);
    return TRUE;
  }
  WindowRec* w = Find(hwnd);
  if (!w) return FALSE;
  Invalidate(*w, rect, erase != 0);
  return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
  WindowRec* w = Find(hwnd);
  if (!w) return FALSE;
  Validate(*w, rect);
  return TRUE;
}

// Reads the pending rectangle without clearing it. The pointer may be null when only the answer is
// wanted.
BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL) {
  WindowRec* w = Find(hwnd);
  if (!w) return FALSE;
  if (rect) *rect = w->update;
  return IsRectEmptyRect(w->update) ? FALSE : TRUE;
}

// TRUE does not mean that the window was painted: it is also returned when nothing was due or the
// paint was put off.
BOOL UpdateWindow(HWND hwnd) {
  WindowRec* w = Find(hwnd);
  if (!w) return FALSE;
  // A window paints over its children and makes them due again. While an ancestor is
  // still due, a paint of the child now would be covered by the ancestor's background
  // when the ancestor's turn comes, and, no longer due, stay covered: the child waits
  // and is painted after it, in the queue's order (ancestors first).
  // An ancestor due only elsewhere does not paint over the child.
  const RECT area = WindowScreenRect(*w);
  for (const WindowRec* a = w->parent ? FindQuiet(w->parent) : nullptr; a; a = a->parent ? FindQuiet(a->parent) : nullptr) {
    if (!a->visible || IsRectEmptyRect(a->update)) continue;
    const POINT o = ClientOrigin(*a);
    const RECT due{a->update.left + o.x, a->update.top + o.y, a->update.right + o.x, a->update.bottom + o.y};
    if (!IsRectEmptyRect(IntersectRects(due, area))) return TRUE;
  }
  // A pending frame alone is reason enough for WM_PAINT, since BeginPaint is what sends
  // WM_NCPAINT.
  if (IsWindowVisible(hwnd) && (!IsRectEmptyRect(w->update) || w->ncPaintPending)) Deliver(hwnd, WM_PAINT, 0, 0);
  return TRUE;
}

// Works in two passes: the first marks the windows, the second paints them. ForTree takes a plain
// function pointer, so the arguments travel in a struct.
BOOL RedrawWindow(HWND hwnd, const RECT* rect, HANDLE, UINT flags) {
  if (!Find(hwnd)) return FALSE;
  struct Arg {
    const RECT* rect;
    UINT flags;
    HWND top;
  } arg{rect, flags, hwnd};
  ForTree(
      hwnd, (flags & RDW_ALLCHILDREN) != 0,
      [](HWND h, const void* p) {
        const Arg& a = *static_cast<const Arg*>(p);
        WindowRec* w = FindQuiet(h);
        if (!w) return;
        // The rectangle belongs to the first window; its children are redrawn whole.
        const RECT* r = h == a.top ? a.rect : nullptr;
        if (a.flags & RDW_INVALIDATE) {
          Invalidate(*w, r, (a.flags & RDW_ERASE) != 0);
          if ((a.flags & RDW_FRAME) && w->visible) w->ncPaintPending = true;
        }
        // Runs after the invalidation, so when both flags are given with no rectangle, the client
        // area ends up valid.
        if (a.flags & RDW_VALIDATE) {
          Validate(*w, r);
          if (a.flags & RDW_NOFRAME) w->ncPaintPending = false;
        }
        // Comes last, so it also cancels an erase asked for by an earlier call.
        if (a.flags & RDW_NOERASE) w->erasePending = false;
      },
      &arg);
  // Parents are visited first, which suits UpdateWindow: a child whose ancestor is still due over
  // it would be put off.
  if (flags & RDW_UPDATENOW) {
    ForTree(
        hwnd, (flags & RDW_ALLCHILDREN) != 0, [](HWND h, const void*) { UpdateWindow(h); }, nullptr);
  }
  return TRUE;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint) {
  WindowRec* w = Find(hwnd);
  if (!w || !paint) return 0;
  if (w->ncPaintPending) {
    // Cleared before the delivery, so a frame request made by the handler is kept for the next
    // paint.
    w->ncPaintPending = false;
    Deliver(hwnd, WM_NCPAINT, 1, 0);
    // The handler may have destroyed the window, so the old pointer cannot be trusted.
    if (!(w = FindQuiet(hwnd))) return 0;
  }
  *paint = PAINTSTRUCT{};
  paint->rcPaint = w->update;
  const bool erase = w->erasePending;
  // Cleared before WM_ERASEBKGND and the drawing, so that whatever is invalidated meanwhile stays
  // due for another cycle. The copies above must be taken first.
  w->update = RECT{};
  w->erasePending = false;
  const WinPaintHooks& hooks = Hooks();
  const HDC dc = hooks.acquire ? hooks.acquire(hwnd, paint->rcPaint, hooks.context) : GdiPaintAcquire(hwnd, paint->rcPaint);
  paint->hdc = dc;
  if (erase) {
    const LRESULT erased = Deliver(hwnd, WM_ERASEBKGND, static_cast<WPARAM>(dc), 0);
    // A zero answer means the background was not erased, and fErase leaves that to the painter.
    paint->fErase = erased ? FALSE : TRUE;
  }
  return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
  if (!paint) return FALSE;
  const WinPaintHooks& hooks = Hooks();
  // A context is given back to the side that made it: GdiPaintRelease gets only those that no
  // acquire hook supplied.
  if (hooks.release && paint->hdc) hooks.release(hwnd, paint->hdc, hooks.context);
  else if (!hooks.acquire && paint->hdc) GdiPaintRelease(hwnd, paint->hdc);
  // The window may have been destroyed while it painted. The painted rectangle is moved to screen
  // coordinates for RepaintCovering.
  if (const WindowRec* w = FindQuiet(hwnd); w && w->parent) {
    const POINT o = ClientOrigin(*w);
    const RECT& r = paint->rcPaint;
    RepaintCovering(hwnd, RECT{r.left + o.x, r.top + o.y, r.right + o.x, r.bottom + o.y});
  }
  NoteDrawn(hwnd);
  return TRUE;
}

BOOL ScrollWindow(HWND hwnd, int32_t dx, int32_t dy, const RECT* rect, const RECT* clip) {
  WindowRec* w = Find(hwnd);
  if (!w) return FALSE;
  const RECT all{0, 0, ClientWidth(*w), ClientHeight(*w)};
  RECT area = rect ? IntersectRects(*rect, all) : all;
  if (clip) area = IntersectRects(area, *clip);
  if (Hooks().scroll) Hooks().scroll(hwnd, area, dx, dy, Hooks().context);
  else GdiPaintScroll(hwnd, area, dx, dy);
  // What was invalid moves with the contents.
  if (!IsRectEmptyRect(w->update))
    w->update = IntersectRects(RECT{w->update.left + dx, w->update.top + dy, w->update.right + dx,
                                    w->update.bottom + dy},
                               all);
  // The strip uncovered by the move: scrolling {0, 0, 100, 80} by dy -10 exposes {0, 70, 100, 80}.
  // The min and max keep it inside the area when the shift is larger than the area. Moving both
  // ways at once exposes the whole area, as the union of the two strips is their bounding box.
  RECT exposed{};
  if (dx > 0) exposed = UnionRects(exposed, RECT{area.left, area.top, std::min(area.right, area.left + dx), area.bottom});
  if (dx < 0) exposed = UnionRects(exposed, RECT{std::max(area.left, area.right + dx), area.top, area.right, area.bottom});
  if (dy > 0) exposed = UnionRects(exposed, RECT{area.left, area.top, area.right, std::min(area.bottom, area.top + dy)});
  if (dy < 0) exposed = UnionRects(exposed, RECT{area.left, std::max(area.top, area.bottom + dy), area.right, area.bottom});
  Invalidate(*w, &exposed, true);
  if (!rect) {
    // Scrolling the whole client area moves the child windows too.
    const std::vector<HWND> children = w->children;
    // Child rectangles are in this window's client coordinates, so the same shift applies to them.
    // SWP_NOSIZE makes the zero sizes irrelevant.
    for (HWND c : children) {
      WindowRec* cw = FindQuiet(c);
      if (!cw) continue;
      ApplyWindowPos(WINDOWPOS{c, 0, cw->rect.left + dx, cw->rect.top + dy, 0, 0,
                               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW});
    }
  }
  return TRUE;
}

// Returns the previous position; 0 can also mean failure.
int32_t SetScrollPos(HWND hwnd, int32_t bar, int32_t pos, BOOL redraw) {
  ScrollState* s = ScrollOf(hwnd, bar);
  if (!s) return 0;
  const int32_t old = s->pos;
  // std::clamp needs its bounds in order, so a reversed range is sorted first. In a range of 0 to
  // 10, position 15 becomes 10.
  s->pos = std::clamp(pos, std::min(s->min, s->max), std::max(s->min, s->max));
  if (redraw && bar == SB_CTL) InvalidateRect(hwnd, nullptr, TRUE);
  return old;
}

int32_t GetScrollPos(HWND hwnd, int32_t bar) {
  ScrollState* s = ScrollOf(hwnd, bar);
  return s ? s->pos : 0;
}

BOOL SetScrollRange(HWND hwnd, int32_t bar, int32_t min, int32_t max, BOOL redraw) {
  ScrollState* s = ScrollOf(hwnd, bar);
  if (!s) return FALSE;
  s->min = min;
  s->max = max;
  // Pulls the position into the new range: 8 becomes 5 when the range shrinks to 0 to 5.
  s->pos = std::clamp(s->pos, std::min(min, max), std::max(min, max));
  if (redraw && bar == SB_CTL) InvalidateRect(hwnd, nullptr, TRUE);
  return TRUE;
}

// Either pointer may be null. On failure neither target is written.
BOOL GetScrollRange(HWND hwnd, int32_t bar, int32_t* min, int32_t* max) {
  ScrollState* s = ScrollOf(hwnd, bar);
  if (!s) return FALSE;
  if (min) *min = s->min;
  if (max) *max = s->max;
  return TRUE;
}
