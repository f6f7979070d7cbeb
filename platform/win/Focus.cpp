// Activation, keyboard focus and mouse capture.

#include "platform/win/Win.h"
#include "platform/win/WinState.h"

namespace win {

// Works on the top-level root of `hwnd`; 0 deactivates. Deliver may run handlers that destroy
// windows or move the activation, so a handle is looked up again with FindQuiet after a send
// instead of reusing an earlier WindowRec pointer.
void ActivateInternal(HWND hwnd, WORD how) {
  State& s = S();
  if (hwnd) hwnd = RootOf(hwnd);
  if (hwnd == s.active) return;
  const HWND old = s.active;
  if (WindowRec* o = FindQuiet(old)) {
    o->frameActive = false;
    Deliver(old, WM_NCACTIVATE, FALSE, 0);
    if (FindQuiet(old))
      Deliver(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, IsIconic(old) ? 1 : 0), static_cast<LPARAM>(hwnd));
  }
  // A target destroyed while the old window was being told counts as none, and the branch below
  // then deactivates the whole application.
  s.active = FindQuiet(hwnd) ? hwnd : 0;
  if (!s.active) {
    if (s.appActive) {
      s.appActive = false;
      // A copy, because a WM_ACTIVATEAPP handler may create or destroy top-level windows during
      // the loop.
      const std::vector<HWND> tops = s.topLevel;
      for (HWND top : tops)
        if (FindQuiet(top)) Deliver(top, WM_ACTIVATEAPP, FALSE, 0);
    }
    if (s.focus) {
      const HWND f = s.focus;
      s.focus = 0;
      Deliver(f, WM_KILLFOCUS, 0, 0);
    }
    return;
  }
  if (!s.appActive) {
    s.appActive = true;
    const std::vector<HWND> tops = s.topLevel;
    for (HWND top : tops)
      if (FindQuiet(top)) Deliver(top, WM_ACTIVATEAPP, TRUE, 0);
  }
  RaiseTopLevel(hwnd);
  if (WindowRec* n = FindQuiet(hwnd)) {
    n->frameActive = true;
    Deliver(hwnd, WM_NCACTIVATE, TRUE, 0);
  }
  // Skipped when a handler above has destroyed this window or activated another.
  if (FindQuiet(hwnd) && s.active == hwnd)
    Deliver(hwnd, WM_ACTIVATE, MAKEWPARAM(how, IsIconic(hwnd) ? 1 : 0), static_cast<LPARAM>(old));
  // A focus left behind in the window that lost the activation goes.
  if (s.focus && s.active && RootOf(s.focus) != s.active) {
    const HWND f = s.focus;
    s.focus = 0;
    Deliver(f, WM_KILLFOCUS, 0, 0);
  }
}

// Gathers the captioned windows from `hwnd` upward, stopping before the top level, then moves each
// to the front of its siblings, innermost first. One already in front is left alone.
void RaiseCaptionedChildren(HWND hwnd) {
  std::vector<HWND> chain;
  for (WindowRec* w = FindQuiet(hwnd); w && w->parent; w = FindQuiet(w->parent))
    if ((w->style & WS_CAPTION) == WS_CAPTION) chain.push_back(w->hwnd);
  for (HWND h : chain) {
    WindowRec* w = FindQuiet(h);
    WindowRec* parent = w ? FindQuiet(w->parent) : nullptr;
    if (parent && !parent->children.empty() && parent->children.front() != h)
      SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
}

// The first captioned child in list order that is visible and not being destroyed gets the active
// caption, the rest the inactive one. Only a visible child whose state changed is marked for
// repainting.
void UpdateChildCaptions(HWND parent) {
  WindowRec* p = FindQuiet(parent);
  if (!p) return;
  bool found = false;
  for (HWND h : p->children) {
    WindowRec* w = FindQuiet(h);
    if (!w || (w->style & WS_CAPTION) != WS_CAPTION) continue;
    const bool active = !found && w->visible && !w->destroying;
    found = found || active;
    if (w->frameActive == active) continue;
    w->frameActive = active;
    if (w->visible) w->ncPaintPending = true;
  }
}

}  // namespace win

using namespace win;

HWND SetFocus(HWND hwnd) {
  State& s = S();
  const HWND old = s.focus;
  if (hwnd == 0) {
    if (old) {
      s.focus = 0;
      Deliver(old, WM_KILLFOCUS, 0, 0);
    }
    return old;
  }
  WindowRec* w = Find(hwnd);
  if (!w || w->destroying) return 0;
  const HWND root = RootOf(hwnd);
  if (root != s.active) {
    ActivateInternal(root, WA_ACTIVE);
    if (!FindQuiet(hwnd)) return 0;
  }
  // A handler run by the activation may already have set the focus here.
  if (s.focus == hwnd) return old;
  const HWND previous = s.focus;
  // `previous` is read after the activation, which may have moved the focus, while `old` stays the
  // answer. If the loser's handler destroys `hwnd`, the focus is not given to it.
  if (previous) Deliver(previous, WM_KILLFOCUS, static_cast<WPARAM>(hwnd), 0);
  if (!FindQuiet(hwnd)) return old;
  s.focus = hwnd;
  Deliver(hwnd, WM_SETFOCUS, static_cast<WPARAM>(previous), 0);
  return old;
}

HWND GetFocus() { return S().focus; }

HWND SetActiveWindow(HWND hwnd) {
  State& s = S();
  const HWND old = s.active;
  if (hwnd && !Find(hwnd)) return 0;
  ActivateInternal(hwnd, WA_ACTIVE);
  return old;
}

HWND GetActiveWindow() { return S().active; }

BOOL SetForegroundWindow(HWND hwnd) {
  if (!Find(hwnd)) return FALSE;
  ActivateInternal(hwnd, WA_ACTIVE);
  return TRUE;
}

HWND GetForegroundWindow() { return S().active; }

HWND SetCapture(HWND hwnd) {
  State& s = S();
  const HWND old = s.capture;
  if (!Find(hwnd)) return 0;
  // Stored before the message, so the loser's handler already sees the new holder.
  s.capture = hwnd;
  if (old && old != hwnd) Deliver(old, WM_CAPTURECHANGED, 0, static_cast<LPARAM>(hwnd));
  return old;
}

BOOL ReleaseCapture() {
  State& s = S();
  const HWND old = s.capture;
  s.capture = 0;
  if (old) Deliver(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() { return S().capture; }
