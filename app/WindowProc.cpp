/*
 * Joins platform windows to WinGener objects and turns window messages into method calls.
 * RegisterWindowClasses reserves room for an object id in the windows of its classes;
 * CreateWingWindow passes the object to the system, and SwitchboardWndProc stores its id at
 * WM_NCCREATE and looks it up for later messages. The Do methods keep the object's cached flags
 * and rectangles in step and mostly forward to the class's underlying procedure through PassOn.
 * Classes must be registered before a window is created, since the id's offset and those
 * procedures come from registration. Cached rectangles are inclusive: right and bottom name the
 * last pixel, so a width is right - left + 1.
 */
#include "app/WindowProc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/GlobVars.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/korvath/Trace.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"

namespace {

// One window class to register. A row that is not "own" is built from the system class named like
// it without the leading p, so "pEDIT" copies "EDIT".
struct ClassRow {
  const char* name;
  UINT style;
  bool own;
};
// A row's position is the class index that CreateWingWindow and GetClassWindowProc take, so
// reordering the rows changes what callers get.
const ClassRow kClasses[kWindowClassCount] = {
    {"pMAIN", CS_HREDRAW | CS_VREDRAW, true},   {"pTRACE", CS_HREDRAW | CS_VREDRAW, true},
    {"pCHILD", CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, true},
    {"pDOCUMENT", CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, true},
    {"pBUTTON", CS_DBLCLKS, false},            {"pEDIT", CS_DBLCLKS, false},
    {"pLISTBOX", CS_DBLCLKS, false},           {"pSCROLLBAR", CS_DBLCLKS, false},
    {"pSTATIC", CS_DBLCLKS, false},            {"pCOMBOBOX", CS_DBLCLKS, false},
};

// State shared by the window functions. Focus and active windows are kept as object ids rather
// than pointers, so a deleted object is looked up and not found instead of being followed.
struct WindowState {
  bool registered = false;
  // Byte offset of the object id within a window's extra bytes.
  int32_t longIndex = 0;
  // The procedures PassOn forwards to: the system control's own for copied classes, DefWindowProc
  // for the others.
  WNDPROC classProcs[kWindowClassCount] = {};
  // Set just while CreateWindowEx runs, so code called by the creation messages can ask which
  // object is being created.
  WinGener* creating = nullptr;
  ObjectId focus = 0;
  ObjectId active = 0;
  int32_t helpMode = 0;
};
WindowState& State() {
  static WindowState state;
  return state;
}

const TraceModule kWindowModule{kGlobVarsTraceFlag, "WinGener"};

void TraceHandle(const char* text, HWND window, const char* more = nullptr, UINT message = 0) {
  // The flag is tested before the header is written, so a switched-off trace leaves no empty
  // header behind.
  if (GetTraceFlag(kWindowModule.id) == 0 || TraceRecHeader(&kWindowModule, 1) == 0) return;
  char line[160];
  if (more != nullptr)
    std::snprintf(line, sizeof line, "%s%08X%s%04X", text, static_cast<unsigned>(window), more,
                  static_cast<unsigned>(message & 0xFFFF));
  else
    std::snprintf(line, sizeof line, "%s%08X", text, static_cast<unsigned>(window));
  TraceString(line);
  TraceEndMarker();
}

// The type is checked before the cast, so an id that names another kind of object gives null.
WinGener* FromId(ObjectId id) {
  auto* object = static_cast<CObject*>(ObjectFromId(id));
  return ObjectDerivesFrom(object, kTagWinGener) ? static_cast<WinGener*>(object) : nullptr;
}

// Every name in kClasses starts with a lower-case p, and this first letter is the whole test for
// "one of ours".
bool ClassNameStartsWithP(HWND window) {
  char name[32] = {};
  return GetClassName(window, name, sizeof name) > 0 && name[0] == 'p';
}

// The codes used in this file are 1 for class registration, 2 for resizing children and 3 for
// creating a window.
void PostAppError(int32_t severity, int32_t code, const char* text = nullptr) {
  ErrRecord record;
  record.severity = severity;
  record.code = code;
  record.subcode = code;
  record.text = text;
  ErrSet(kErrStreamFormat, &record);
}

// Reads both rectangles from the system and stores them in one coordinate space: the parent's
// client area for a child, the screen otherwise. A 200 by 100 client area at screen 50,40 in a
// parent whose client area starts at 30,20 becomes 20,20 to 220,120, and is stored as 20,20 to
// 219,119. DoMove and DoSize later adjust these values, so they depend on the same space.
void RecordRects(WinGener* w) {
  RECT frame{};
  RECT client{};
  GetWindowRect(w->window, &frame);
  GetClientRect(w->window, &client);
  POINT origin{0, 0};
  ClientToScreen(w->window, &origin);
  client.left += origin.x;
  client.right += origin.x;
  client.top += origin.y;
  client.bottom += origin.y;
  if (w->isChild != 0) {
    HWND parent = GetParent(w->window);
    POINT p{0, 0};
    ClientToScreen(parent, &p);
    for (RECT* r : {&frame, &client}) {
      r->left -= p.x;
      r->right -= p.x;
      r->top -= p.y;
      r->bottom -= p.y;
    }
  }
  // Inclusive rectangles.
  frame.right -= 1;
  frame.bottom -= 1;
  client.right -= 1;
  client.bottom -= 1;
  w->frameRect = frame;
  w->clientRect = client;
}

}  // namespace

// ---- WinGener ------------------------------------------------------------------------

TypeTag WinGener::GetTag() const { return kTagWinGener; }

// A window object cannot be duplicated; callers get null.
CObject* WinGener::Clone() const { return nullptr; }

void WinGener::Delete() {
  if (window != 0 && IsWindow(window)) {
    // The copy keeps both calls on the same handle, whatever the messages they send do to the
    // member.
    const HWND w = window;
    if (IsWindowVisible(w)) ShowWindow(w, SW_HIDE);
    // WM_DESTROY arrives during this call and still finds the object by its id, so the window must
    // go before the base class's Delete runs.
    DestroyWindow(w);
  }
  window = 0;
  WindowState& s = State();
  // The id is fetched while the object is whole, and the shared state stops naming it before it is
  // deleted.
  const ObjectId id = GetObjectId();
  if (s.focus == id) s.focus = 0;
  if (s.active == id) s.active = 0;
  Bureaucr::Delete();
}

// A null classProc, as when the classes were not registered, falls back to DefWindowProc. The
// fields of m are what is forwarded, so a handler that changes them changes what the procedure
// sees.
LRESULT WinGener::PassOn(WindowMessage* m) {
  WNDPROC proc = classProc != nullptr ? classProc : &DefWindowProc;
  return CallWindowProc(proc, m->window, m->message, m->wParam, m->lParam);
}

// Adjusts anchored child windows after the client area grew by dx and dy. Horizontal anchor 1
// moves with the right edge and 5 stretches; vertically 3 moves with the bottom edge and 5
// stretches; other values stay put. With dx = 10 a child spanning 20 to 119 becomes 110 wide under
// anchor 5, or starts at 30 under anchor 1. Answers 0 when the system refuses a step, 1 otherwise,
// including when nothing had to move.
int32_t WinGener::ResizeChildren(int32_t dx, int32_t dy) {
  if (dx == 0 && dy == 0) return 1;
  auto moves = [dx, dy](const WinGener* c) {
    return (dx != 0 && (c->hAnchor == 1 || c->hAnchor == 5)) || (dy != 0 && (c->vAnchor == 3 || c->vAnchor == 5));
  };
  std::vector<WinGener*> children;
  for (TNode* n = firstChild; IsNodeLink(n); n = n->next) {
    // Nodes that are not windows are passed over, and so are those tagged EDVW, which this method
    // leaves unmoved.
    if (!ObjectDerivesFrom(n, kTagWinGener) || ObjectDerivesFrom(n, MakeTag("EDVW"))) continue;
    auto* c = static_cast<WinGener*>(n);
    if (c->isChild != 0 && c->window != 0 && moves(c)) children.push_back(c);
  }
  if (children.empty()) return 1;
  HDWP defer = BeginDeferWindowPos(static_cast<int32_t>(children.size()));
  if (defer == 0) return 0;
  for (WinGener* c : children) {
    // The cached rectangle is already relative to the parent, which is what positioning a child
    // expects. It is not updated here: the resulting WM_MOVE and WM_SIZE do that.
    int32_t x = c->frameRect.left;
    int32_t y = c->frameRect.top;
    int32_t width = c->frameRect.right - c->frameRect.left + 1;
    int32_t height = c->frameRect.bottom - c->frameRect.top + 1;
    if (c->hAnchor == 1) x += dx;
    if (c->hAnchor == 5) width += dx;
    if (c->vAnchor == 3) y += dy;
    if (c->vAnchor == 5) height += dy;
    UINT flags = SWP_NOACTIVATE | SWP_NOZORDER;
    const RECT& f = c->frameRect;
    const RECT& k = c->clientRect;
    // Frame and client rectangles differ when the child has a border, and then the system is asked
    // to recalculate the frame.
    if (f.left != k.left || f.top != k.top || f.right != k.right || f.bottom != k.bottom) flags |= SWP_FRAMECHANGED;
    defer = DeferWindowPos(defer, c->window, 0, x, y, width, height, flags);
    // After a failed call the batch no longer exists, so it must not be passed to
    // EndDeferWindowPos.
    if (defer == 0) return 0;
  }
  return EndDeferWindowPos(defer) ? 1 : 0;
}

int32_t WinGener::SetWindowTitle(const char* text) { return SetWindowText(window, text) ? 1 : 0; }
// The input handlers from here to DoSysCommand add nothing of their own; the class's procedure
// does the work, which is what makes copied system controls react as usual.
LRESULT WinGener::DoMouseDown(WindowMessage* m) { return PassOn(m); }
LRESULT WinGener::DoDoubleClick(WindowMessage* m) { return PassOn(m); }
LRESULT WinGener::DoMouseUp(WindowMessage* m) { return PassOn(m); }
LRESULT WinGener::DoMouseMove(WindowMessage* m) { return PassOn(m); }
LRESULT WinGener::DoKeyDown(WindowMessage* m) { return PassOn(m); }
LRESULT WinGener::DoKeyUp(WindowMessage* m) { return PassOn(m); }
LRESULT WinGener::DoChar(WindowMessage* m) { return PassOn(m); }
LRESULT WinGener::DoSysCommand(WindowMessage* m) { return PassOn(m); }

LRESULT WinGener::DoActivate(WindowMessage* m) {
  const WORD state = LOWORD(static_cast<uintptr_t>(m->wParam));
  // Deactivation (state 0) leaves the shared id alone: the next window activated overwrites it, or
  // DoActivateApp clears it. GetActiveWing may thus name a window whose own active field is 0.
  if (state != 0) State().active = GetObjectId();
  active = state;
  return PassOn(m);
}

LRESULT WinGener::DoActivateApp(WindowMessage* m) {
  // wParam is 0 when another application takes over; then no window of this one counts as active.
  if (m->wParam == 0) State().active = 0;
  return PassOn(m);
}

// Takes the flags from the real window rather than from the requested style. RecordRects needs
// window and isChild; the first is set here and the second by CreateWingWindow before the system
// call.
LRESULT WinGener::DoCreate(WindowMessage* m) {
  window = m->window;
  shown = IsWindowVisible(window) ? 1 : 0;
  enabled = IsWindowEnabled(window) ? 1 : 0;
  minimised = IsIconic(window) ? 1 : 0;
  maximised = IsZoomed(window) ? 1 : 0;
  RecordRects(this);
  return PassOn(m);
}

LRESULT WinGener::DoCtlColor(WindowMessage* m) { return PassOn(m); }

LRESULT WinGener::DoDestroy(WindowMessage* m) {
  // Cuts the link from window to object, so later messages such as WM_NCDESTROY go to
  // DefWindowProc. The comparison leaves the long alone if it holds another object's id.
  if (GetWindowLong(m->window, GetWindowLongIndex()) == static_cast<LONG>(GetObjectId()))
    SetWindowLong(m->window, GetWindowLongIndex(), 0);
  return PassOn(m);
}

LRESULT WinGener::DoEnable(WindowMessage* m) {
  enabled = m->wParam != 0 ? 1 : 0;
  return PassOn(m);
}

LRESULT WinGener::DoFocus(WindowMessage* m) {
  // The system sends WM_KILLFOCUS to the old window before WM_SETFOCUS to the new one, so clearing
  // first does not lose the new id.
  State().focus = m->message == WM_SETFOCUS ? GetObjectId() : 0;
  return PassOn(m);
}

LRESULT WinGener::DoMove(WindowMessage* m) {
  // The message gives the client area's corner in the same space as clientRect. The macros keep
  // the sign, which matters for positions left of or above the origin.
  const int32_t left = GET_X_LPARAM(m->lParam);
  const int32_t top = GET_Y_LPARAM(m->lParam);
  // Both rectangles shift by the same amount: if the client's left goes from 20 to 35, a frame
  // starting at 17 moves to 32.
  const int32_t dx = left - clientRect.left;
  const int32_t dy = top - clientRect.top;
  for (RECT* r : {&clientRect, &frameRect}) {
    r->left += dx;
    r->right += dx;
    r->top += dy;
    r->bottom += dy;
  }
  return PassOn(m);
}

LRESULT WinGener::DoShowWindow(WindowMessage* m) {
  shown = m->wParam != 0 ? 1 : 0;
  return PassOn(m);
}

LRESULT WinGener::DoSize(WindowMessage* m) {
  if (m->wParam == SIZE_RESTORED || m->wParam == SIZE_MAXIMIZED) {
    minimised = 0;
    maximised = m->wParam == SIZE_MAXIMIZED ? 1 : 0;
    const int32_t width = LOWORD(static_cast<uintptr_t>(m->lParam));
    const int32_t height = HIWORD(static_cast<uintptr_t>(m->lParam));
    // Growth is the new inclusive edge minus the old: left 20, right 119 and a new width of 150
    // give 20 + 150 - 1 - 119 = 50.
    const int32_t dx = clientRect.left + width - 1 - clientRect.right;
    const int32_t dy = clientRect.top + height - 1 - clientRect.bottom;
    clientRect.right += dx;
    clientRect.bottom += dy;
    // A child's border keeps its thickness, so its frame grows by the same amount; other windows
    // have their frame read afresh from the system.
    if (isChild != 0) {
      frameRect.right += dx;
      frameRect.bottom += dy;
    } else {
      RECT frame{};
      GetWindowRect(window, &frame);
      frame.right -= 1;
      frame.bottom -= 1;
      frameRect = frame;
    }
    // The children are moved after this window's rectangles are final, and by the difference
    // alone.
    if ((dx != 0 || dy != 0) && ResizeChildren(dx, dy) == 0) PostAppError(2, 2);
  } else if (m->wParam == SIZE_MINIMIZED) {
    // The rectangles and children are left as they are, so the next restore measures its growth
    // against the size before minimising.
    minimised = 1;
    maximised = 0;
  }
  return PassOn(m);
}

LRESULT WinGener::DoClose(WindowMessage*) {
  // Deletes this object and those below it. Nothing may touch the object afterwards, and so the
  // message is not passed on.
  DeleteTree();
  return 1;
}

LRESULT WinGener::DoEraseBackground(WindowMessage* m) { return PassOn(m); }
LRESULT WinGener::DoPaint(WindowMessage* m) { return PassOn(m); }
LRESULT WinGener::DoTimer(WindowMessage* m) { return PassOn(m); }
LRESULT WinGener::DoQueryNewPalette(WindowMessage* m) { return PassOn(m); }

LRESULT WinGener::DoPaletteChanged(WindowMessage* m) {
  // Every child window realises its colours again too.
  std::vector<HWND> children;
  // The handles are gathered before a message is sent, because a handler may destroy or reorder
  // windows during the walk; each handle is checked again before use.
  for (HWND c = GetWindow(m->window, GW_CHILD); c != 0; c = GetWindow(c, GW_HWNDNEXT)) children.push_back(c);
  for (HWND c : children)
    if (IsWindow(c)) SendMessage(c, WM_PALETTECHANGED, m->wParam, 0);
  return PassOn(m);
}

LRESULT WinGener::DoIniChange(WindowMessage* m) { return PassOn(m); }
LRESULT WinGener::DoScroll(WindowMessage* m) { return PassOn(m); }
LRESULT WinGener::DoDefaultMessage(WindowMessage* m) { return PassOn(m); }
// Notifications redirected from WM_COMMAND end here and are ignored.
void WinGener::DoControlNotify(int32_t) {}
LRESULT WinGener::CanAcceptDrop(WindowMessage* m) {
  // The message is forwarded, but its result is dropped and the answer is 0; the other two drop
  // handlers do the same.
  PassOn(m);
  return 0;
}
LRESULT WinGener::RefuseDrop(WindowMessage* m) {
  PassOn(m);
  return 0;
}
LRESULT WinGener::DoDrop(WindowMessage* m) {
  PassOn(m);
  return 0;
}
void WinGener::ActivateWindow() {}

// ---- The window procedure ------------------------------------------------------------

WinGener* WingOfWindow(HWND window) {
  // The id's offset is known just after registration. Callers here first test the class name,
  // because the offset means nothing in a window of a foreign class.
  if (window == 0 || !State().registered) return nullptr;
  return FromId(static_cast<ObjectId>(GetWindowLong(window, GetWindowLongIndex())));
}

HWND GetWingHandle(const WinGener* object) { return object != nullptr ? object->window : 0; }
WinGener* GetFocusWing() { return FromId(State().focus); }
WinGener* GetActiveWing() { return FromId(State().active); }
WinGener* GetCreatingWing() { return State().creating; }
bool IsActiveWing(const WinGener* object) { return object != nullptr && GetActiveWing() == object; }

bool IsWingShown(const WinGener* object) { return object != nullptr && object->shown != 0; }

// A window attached to a parent must be both shown and enabled; one without a parent needs to be
// enabled only.
bool IsWingUsable(const WinGener* object) {
  if (object == nullptr) return false;
  if (IsNodeLink(object->parent)) return object->shown != 0 && object->enabled != 0;
  return object->enabled != 0;
}

RECT GetWingClientRect(const WinGener* object) { return object != nullptr ? object->clientRect : RECT{}; }
RECT GetWingFrameRect(const WinGener* object) { return object != nullptr ? object->frameRect : RECT{}; }

// The client rectangle moved to the origin, still inclusive: 20 to 219 becomes 0 to 199.
RECT GetWingLocalRect(const WinGener* object) {
  if (object == nullptr) return RECT{};
  const RECT& c = object->clientRect;
  return RECT{0, 0, c.right - c.left, c.bottom - c.top};
}

int32_t GetWingTitle(const WinGener* object, char* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return 0;
  // The buffer is emptied first, so the caller has a valid string even when there is no window.
  buffer[0] = 0;
  if (object == nullptr || object->window == 0) return 0;
  return GetWindowText(object->window, buffer, size);
}

void SetWingTitle(WinGener* object, const char* text) {
  if (object != nullptr && object->window != 0) object->SetWindowTitle(text != nullptr ? text : "");
}

void EnableWing(WinGener* object) {
  if (object != nullptr && object->window != 0) EnableWindow(object->window, TRUE);
}

void DisableWing(WinGener* object) {
  if (object != nullptr && object->window != 0) EnableWindow(object->window, FALSE);
}

void RaiseWing(WinGener* object) {
  if (object != nullptr && object->window != 0)
    SetWindowPos(object->window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void ShowWing(WinGener* object) {
  // SW_SHOWNA shows without activating. The shown flag is not set here; DoShowWindow does it when
  // the message arrives.
  if (object != nullptr && object->window != 0 && object->shown == 0) ShowWindow(object->window, SW_SHOWNA);
}

void HideWing(WinGener* object) {
  if (object != nullptr && object->window != 0 && object->shown != 0) ShowWindow(object->window, SW_HIDE);
}

// The bounds are inclusive, so left 10 and right 109 ask for a width of 100.
void SetWingBounds(WinGener* object, const RECT& bounds, bool repaint) {
  if (object == nullptr || object->window == 0) return;
  // A minimised or maximised window is first put back to normal, so that the move applies to its
  // ordinary position.
  if (object->minimised != 0 || object->maximised != 0) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (GetWindowPlacement(object->window, &placement)) {
      placement.showCmd = SW_SHOWNORMAL;
      SetWindowPlacement(object->window, &placement);
    }
    object->minimised = object->maximised = 0;
  }
  MoveWindow(object->window, bounds.left, bounds.top, bounds.right - bounds.left + 1, bounds.bottom - bounds.top + 1,
             repaint ? TRUE : FALSE);
}

void FocusWing(WinGener* object) {
  // The request is dropped for a hidden or disabled window, judged by the cached flags.
  if (object != nullptr && object->window != 0 && object->shown != 0 && object->enabled != 0) SetFocus(object->window);
}

void InvalWingRect(WinGener* object, const RECT* rect, bool erase) {
  if (object == nullptr || object->window == 0) return;
  if (rect == nullptr) {
    InvalidateRect(object->window, nullptr, erase ? TRUE : FALSE);
    return;
  }
  // The system's rectangles exclude the right and bottom edge, so 0 to 9 becomes 0 to 10 to cover
  // the last pixel.
  const RECT r{rect->left, rect->top, rect->right + 1, rect->bottom + 1};
  InvalidateRect(object->window, &r, erase ? TRUE : FALSE);
}

void UpdateWingNow(WinGener* object) {
  if (object != nullptr && object->window != 0) UpdateWindow(object->window);
}

// Converts in place, through screen coordinates. For a child whose client area starts at 20,20 in
// its parent, 5,5 becomes 25,25. A window that is not a child, or whose parent has no window, gets
// its points left in screen coordinates.
void WingPointsToParent(const WinGener* object, POINT* points, int32_t count) {
  if (object == nullptr || object->window == 0 || points == nullptr) return;
  for (int32_t i = 0; i < count; ++i) ClientToScreen(object->window, &points[i]);
  const auto* parent = IsNodeLink(object->parent) && ObjectDerivesFrom(object->parent, kTagWinGener)
                           ? static_cast<const WinGener*>(object->parent)
                           : nullptr;
  if (object->isChild == 0 || parent == nullptr || parent->window == 0) return;
  for (int32_t i = 0; i < count; ++i) ScreenToClient(parent->window, &points[i]);
}

// The one procedure of the registered classes: finds the object by the stored id and calls the
// method for the message. Where it returns a fixed 0 the method's own result is dropped; where the
// system needs the answer, as for background erasing, colours and drops, the method's result is
// returned.
LRESULT SwitchboardWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowState& s = State();
  const LONG stored = GetWindowLong(window, s.longIndex);
  WinGener* w = FromId(static_cast<ObjectId>(stored));
  if (w == nullptr) {
    // The first point where the window learns its object: the create parameter is checked for its
    // type and its id stored before the message is handled, so that WM_CREATE already finds it. A
    // zero result here would make the creation fail.
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<const CREATESTRUCT*>(lParam);
      auto* object = create != nullptr ? static_cast<CObject*>(create->lpCreateParams) : nullptr;
      if (ObjectDerivesFrom(object, kTagWinGener)) {
        auto* wing = static_cast<WinGener*>(object);
        SetWindowLong(window, s.longIndex, static_cast<LONG>(wing->GetObjectId()));
        wing->window = window;
        WindowMessage m{window, message, wParam, lParam};
        return wing->DoDefaultMessage(&m);
      }
    }
    // A window whose object has gone (or never came) gets the system's handling;
    // an id that no longer names a live object is never followed.
    if (stored == 0) TraceHandle("Unexpected Windows message, hwnd = ", window, ", message = ", message);
    return DefWindowProc(window, message, wParam, lParam);
  }
  WindowMessage m{window, message, wParam, lParam};
  switch (message) {
    case WM_CREATE:
      // Answering 0 lets creation continue; DoCreate cannot refuse it through its result.
      w->DoCreate(&m);
      return 0;
    case WM_DESTROY:
      w->DoDestroy(&m);
      return 0;
    case WM_MOVE:
      w->DoMove(&m);
      return 0;
    case WM_SIZE:
      w->DoSize(&m);
      return 0;
    case WM_ACTIVATE:
      w->DoActivate(&m);
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      w->DoFocus(&m);
      return 0;
    case WM_ENABLE:
      w->DoEnable(&m);
      return 0;
    case WM_PAINT:
      w->DoPaint(&m);
      return 0;
    case WM_CLOSE:
      w->DoClose(&m);
      return 0;
    case WM_ERASEBKGND:
      return w->DoEraseBackground(&m);
    case WM_SHOWWINDOW:
      w->DoShowWindow(&m);
      return 0;
    case WM_ACTIVATEAPP:
      w->DoActivateApp(&m);
      return 0;
    case WM_WININICHANGE:
      w->DoIniChange(&m);
      return 0;
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
      return w->DoCtlColor(&m);
    case WM_QUERYNEWPALETTE:
      return w->DoQueryNewPalette(&m);
    case WM_PALETTECHANGED:
      return w->DoPaletteChanged(&m);
    case WM_SETCURSOR:
      // In help mode the help cursor replaces the window's own, and 1 tells the system that the
      // cursor is set.
      if (s.helpMode != 0) {
        SetCursor(LoadCursor(0, IDC_HELP));
        return 1;
      }
      return w->DoDefaultMessage(&m);
    case WM_KEYDOWN:
      // The help keys are taken here before DoKeyDown sees them: Escape leaves help mode, Shift+F1
      // toggles it. The 0x8000 bit means that Shift is down.
      if (s.helpMode != 0 && wParam == VK_ESCAPE) {
        SetHelpMode(0);
        return 1;
      }
      if (wParam == VK_F1 && (GetKeyState(VK_SHIFT) & 0x8000) != 0) {
        SetHelpMode(s.helpMode == 0 ? 1 : 0);
        return 1;
      }
      w->DoKeyDown(&m);
      return 0;
    case WM_KEYUP:
      if (s.helpMode == 0) w->DoKeyUp(&m);
      return 0;
    case WM_CHAR:
      w->DoChar(&m);
      return 0;
    case WM_SYSCOMMAND:
      // The system uses the low four bits of the command itself, so they are masked off before
      // comparing.
      if ((wParam & 0xFFF0) == SC_CONTEXTHELP) {
        SetHelpMode(s.helpMode == 0 ? 1 : 0);
        return 1;
      }
      w->DoSysCommand(&m);
      return 0;
    case WM_COMMAND: {
      // Notification code 199 toggles help mode and is tested first; otherwise the next test would
      // end the mode without looking at the code.
      if (HIWORD(static_cast<uintptr_t>(wParam)) == 199) {
        SetHelpMode(s.helpMode == 0 ? 1 : 0);
        return 0;
      }
      // While help mode is on, a command does nothing except end it.
      if (s.helpMode != 0) {
        SetHelpMode(0);
        return 0;
      }
      const auto control = static_cast<HWND>(lParam);
      // A non-zero lParam is the control that sent the command. Controls of foreign classes get
      // default handling; our own are told directly, instead of the window that received the
      // message.
      if (control != 0) {
        if (!ClassNameStartsWithP(control)) return w->DoDefaultMessage(&m);
        if (WinGener* c = WingOfWindow(control); c != nullptr)
          c->DoControlNotify(HIWORD(static_cast<uintptr_t>(wParam)));
        else
          TraceHandle("Cannot redirect WM_COMMAND, hwnd = ", control);
        return 0;
      }
      // Menu commands go to the gopher, also when it is a panel or a document view.
      GopherHandleCommand(LOWORD(static_cast<uintptr_t>(wParam)));
      return 0;
    }
    case WM_TIMER:
      if (w->timerEnabled != 0) w->DoTimer(&m);
      return 0;
    case WM_HSCROLL:
    case WM_VSCROLL: {
      // A zero handle means the window's own scroll bar, which it handles itself; a scroll bar
      // control of ours receives the message in its own object.
      const auto bar = static_cast<HWND>(lParam);
      if (bar != 0 && ClassNameStartsWithP(bar)) {
        if (WinGener* c = WingOfWindow(bar); c != nullptr)
          c->DoScroll(&m);
        else
          TraceHandle(message == WM_HSCROLL ? "Cannot redirect WM_HSCROLL, hwnd = "
                                            : "Cannot redirect WM_VSCROLL, hwnd = ",
                      bar);
        return 0;
      }
      w->DoScroll(&m);
      return 0;
    }
    case WM_MOUSEMOVE:
      w->DoMouseMove(&m);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      // A click in help mode ends the mode and is not delivered to the object.
      if (s.helpMode != 0)
        SetHelpMode(0);
      else
        w->DoMouseDown(&m);
      return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
      if (s.helpMode != 0)
        SetHelpMode(0);
      else
        w->DoMouseUp(&m);
      return 0;
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
      if (s.helpMode == 0) w->DoDoubleClick(&m);
      return 0;
    case kMsgCanAcceptDrop:
      return w->CanAcceptDrop(&m);
    case kMsgRefuseDrop:
      return w->RefuseDrop(&m);
    case kMsgDoDrop:
      return w->DoDrop(&m);
    default:
      return w->DoDefaultMessage(&m);
  }
}

// Prepares the object, then creates its window. The fields are set first because the system sends
// messages, WM_CREATE among them, before CreateWindowEx returns. The bounds are inclusive. A null
// object or a class index out of range returns without reporting an error.
void CreateWingWindow(WinGener* object, WinGener* parent, Bureaucr* superior, const RECT* bounds,
                      int32_t hAnchor, int32_t vAnchor, int32_t classIndex, const char* title, DWORD style,
                      HMENU menuOrId, DWORD exStyle) {
  if (object == nullptr || classIndex < 0 || classIndex >= kWindowClassCount) return;
  InitNode(object, nullptr);
  if (parent != nullptr) object->Attach(parent, kAttachLast);
  object->SetSuperior(superior);
  object->timerEnabled = object->changeCode = object->updating = 0;
  object->clientRect = object->frameRect = RECT{};
  object->hAnchor = hAnchor;
  object->vAnchor = vAnchor;
  object->classProc = GetClassWindowProc(classIndex);
  // The style alone does not make a child: without a parent object the rectangles stay in screen
  // coordinates.
  object->isChild = parent != nullptr && (style & WS_CHILD) != 0 ? 1 : 0;
  // Used when no bounds are given. The system ignores the height when the width is CW_USEDEFAULT,
  // so 0 does no harm there.
  int32_t x = CW_USEDEFAULT, y = CW_USEDEFAULT, width = CW_USEDEFAULT, height = 0;
  if (bounds != nullptr) {
    x = bounds->left;
    y = bounds->top;
    width = bounds->right - bounds->left + 1;
    height = bounds->bottom - bounds->top + 1;
  }
  WindowState& s = State();
  s.creating = object;
  const HWND window = CreateWindowEx(exStyle, kClasses[classIndex].name, title, style, x, y, width, height,
                                     parent != nullptr ? parent->window : 0, menuOrId, GetAppInstance(), object);
  s.creating = nullptr;
  // On failure the object remains attached to its parent with a zero handle and an error is
  // posted; callers can tell by the window field.
  if (window == 0) {
    object->window = 0;
    PostAppError(2, 3, kClasses[classIndex].name);
  }
}

// ---- Classes -------------------------------------------------------------------------

bool RegisterWindowClasses() {
  // Works in two passes: the first finds an offset for the id that clears the system controls' own
  // data, the second registers each class. A repeated call after success answers true without
  // registering again.
  WindowState& s = State();
  int32_t index = 0;
  for (const ClassRow& row : kClasses) {
    WNDCLASS system{};
    // The largest amount of extra bytes among the copied classes becomes the offset for all. With
    // 0, 4 and 6 bytes it is 6, and each class then reserves 6 + 4 = 10.
    if (!row.own && GetClassInfo(0, row.name + 1, &system)) index = std::max(index, system.cbWndExtra);
  }
  s.longIndex = index;
  if (s.registered) return true;
  const HINSTANCE instance = GetAppInstance();
  int32_t done = 0;
  bool failed = false;
  for (int32_t i = 0; i < kWindowClassCount && !failed; ++i) {
    const ClassRow& row = kClasses[i];
    WNDCLASS wc{};
    if (row.own) {
      wc.style = row.style;
      wc.hCursor = i <= kClassTrace ? LoadCursor(0, IDC_ARROW) : 0;
      wc.hbrBackground = i == kClassTrace ? reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)) : 0;
      s.classProcs[i] = &DefWindowProc;
    } else {
      WNDCLASS system{};
      // A class that cannot be read, or that now needs more bytes than the offset found above, is
      // refused, as the id would overwrite the control's data.
      if (!GetClassInfo(0, row.name + 1, &system) || system.cbWndExtra > index) {
        failed = true;
        break;
      }
      wc = system;
      wc.style |= CS_DBLCLKS;
      wc.lpszMenuName = nullptr;
      // The control's own procedure is kept before the switchboard takes its place; PassOn needs
      // it to make the control work.
      s.classProcs[i] = system.lpfnWndProc;
    }
    wc.lpfnWndProc = &SwitchboardWndProc;
    // The four added bytes hold the 32-bit object id.
    wc.cbWndExtra = index + 4;
    wc.hInstance = instance;
    wc.lpszClassName = row.name;
    if (RegisterClass(&wc) == 0) failed = true;
    else ++done;
  }
  if (failed) {
    // Registration stops at the first failure, so the classes done are exactly the first rows of
    // the table, and these are undone.
    for (int32_t i = 0; i < done; ++i) UnregisterClass(kClasses[i].name, instance);
    std::fill(std::begin(s.classProcs), std::end(s.classProcs), nullptr);
    PostAppError(3, 1);
    return false;
  }
  s.registered = true;
  return true;
}

// Windows of these classes must be gone by now, because the system refuses to unregister a class
// still in use. In WinMain the application object has been deleted before this call. The
// procedures and shared ids are cleared, and WingOfWindow answers null from then on.
void UnregisterWindowClasses() {
  WindowState& s = State();
  for (const ClassRow& row : kClasses) UnregisterClass(row.name, GetAppInstance());
  std::fill(std::begin(s.classProcs), std::end(s.classProcs), nullptr);
  s.registered = false;
  s.focus = s.active = 0;
  s.helpMode = 0;
}

bool WindowClassesRegistered() { return State().registered; }

const char* GetWindowClassName(int32_t index) {
  return index >= 0 && index < kWindowClassCount ? kClasses[index].name : nullptr;
}

WNDPROC GetClassWindowProc(int32_t index) {
  // Null for an index out of range and also before registration.
  return index >= 0 && index < kWindowClassCount ? State().classProcs[index] : nullptr;
}

int32_t GetWindowLongIndex() { return State().longIndex; }

int32_t GetHelpMode() { return State().helpMode; }

void SetHelpMode(int32_t on) {
  State().helpMode = on != 0 ? 1 : 0;
  // The help cursor appears at once; after switching off, the normal cursor returns with the next
  // WM_SETCURSOR.
  if (on != 0) SetCursor(LoadCursor(0, IDC_HELP));
}
