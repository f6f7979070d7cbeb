/*
 * Holds the single State of the window system with the ways into it: handle lookup, message
 * delivery, the display calls, rectangle arithmetic and the full reset. Deliver runs a window
 * procedure with callDepth raised, and destroyed records wait in the graveyard until that depth is
 * back at 0, so a procedure may destroy its own window while callers further up still hold the
 * record. Hooks and spy sit in statics outside State, which is why WinReset leaves them in place.
 * The geometry helpers climb the parent chain to turn parent-relative rectangles into screen
 * coordinates.
 */
#include "platform/win/WinState.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/DataObject.h"
#include "platform/win/DropFiles.h"
#include "platform/win/Gdi.h"

#include <algorithm>
#include <cctype>

#include "platform/win/Win.h"

namespace win {

namespace {
// Sends nested deeper than this are refused: a window that answers a message by
// sending it again would otherwise exhaust the stack.
constexpr int32_t kMaxCallDepth = 256;
}  // namespace

// The flag is set before the registration because RegisterClass calls S() itself: a nested call
// must get the state back, not start over.
State& S() {
  static State state;
  static bool started = false;
  if (!started) {
    started = true;
    RegisterSystemClasses();
  }
  return state;
}

WinPaintHooks& Hooks() {
  static WinPaintHooks hooks;
  return hooks;
}

WinMessageSpy& Spy() {
  static WinMessageSpy spy = nullptr;
  return spy;
}

void*& SpyContext() {
  static void* context = nullptr;
  return context;
}

WinDisplayHooks& DisplayHooks() {
  static WinDisplayHooks hooks;
  return hooks;
}

namespace {
// A display call runs events through window procedures, which may ask the queue
// again: the nested asks are not passed on to the display.
bool inDisplay = false;

// Only the outermost guard has entered set, and only that one lowers inDisplay again; a nested
// guard leaves the flag alone.
struct DisplayGuard {
  bool entered = false;
  DisplayGuard() {
    if (!inDisplay) entered = inDisplay = true;
  }
  ~DisplayGuard() {
    if (entered) inDisplay = false;
  }
};
}  // namespace

void DisplayPoll() {
  const WinDisplayHooks& h = DisplayHooks();
  DisplayGuard guard;
  if (!h.poll || !guard.entered) return;
  h.poll(h.context);
}

bool DisplayWait(int32_t ms) {
  const WinDisplayHooks& h = DisplayHooks();
  bool alive = false;
  {
    DisplayGuard guard;
    if (!h.wait || !guard.entered) return false;
    alive = h.wait(ms, h.context);
  }
  SyncClock();
  return alive;
}

void SyncClock() {
  const WinDisplayHooks& h = DisplayHooks();
  if (!h.now) return;
  State& s = S();
  // The larger value wins, so the clock does not run backwards: at 500, with the display reporting
  // 480, it stays at 500.
  s.clock = std::max(s.clock, h.now(h.context));
}

void NoteDrawn(HWND hwnd) {
  const WinDisplayHooks& h = DisplayHooks();
  if (!h.drawn) return;
  const HWND root = RootOf(hwnd);
  if (root) h.drawn(root, h.context);
}

void Fail(DWORD code) { S().lastError = code; }

WindowRec* FindQuiet(HWND hwnd) {
  if (hwnd == 0) return nullptr;
  auto& windows = S().windows;
  auto it = windows.find(hwnd);
  return it == windows.end() ? nullptr : it->second.get();
}

WindowRec* Find(HWND hwnd) {
  WindowRec* w = FindQuiet(hwnd);
  if (!w) Fail(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

// Null gives the empty string. The cast to unsigned char matters because toupper is undefined for
// most negative values.
std::string Upper(const char* text) {
  std::string s = text ? text : "";
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The procedure may destroy its own window. The handle then no longer resolves, and the record is
// freed once the outermost call returns, so a caller that needs the window afterwards has to look
// it up again.
LRESULT Deliver(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  State& s = S();
  WindowRec* w = Find(hwnd);
  if (!w || !w->proc) return 0;
  if (s.callDepth >= kMaxCallDepth) {
    Fail(ERROR_STACK_OVERFLOW);
    return 0;
  }
  WNDPROC proc = w->proc;
  if (Spy()) Spy()(hwnd, msg, wParam, lParam, SpyContext());
  ++s.callDepth;
  const LRESULT result = proc(hwnd, msg, wParam, lParam);
  --s.callDepth;
  CollectGarbage();
  return result;
}

void CollectGarbage() {
  State& s = S();
  if (s.callDepth == 0) s.graveyard.clear();
}

// The parent's origin is added recursively: a child at (10, 20) with insets of 1, in a parent
// whose client area starts at (104, 123), answers (115, 144).
POINT ClientOrigin(const WindowRec& w) {
  POINT p{w.rect.left + w.insets.left, w.rect.top + w.insets.top};
  if (const WindowRec* parent = FindQuiet(w.parent)) {
    const POINT o = ClientOrigin(*parent);
    p.x += o.x;
    p.y += o.y;
  }
  return p;
}

RECT WindowScreenRect(const WindowRec& w) {
  RECT r = w.rect;
  if (const WindowRec* parent = FindQuiet(w.parent)) {
    const POINT o = ClientOrigin(*parent);
    r.left += o.x;
    r.right += o.x;
    r.top += o.y;
    r.bottom += o.y;
  }
  return r;
}

// Insets may exceed the window: 10 pixels wide with 8 on each side gives 0, not -6.
int32_t ClientWidth(const WindowRec& w) {
  return std::max(0, (w.rect.right - w.rect.left) - w.insets.left - w.insets.right);
}

int32_t ClientHeight(const WindowRec& w) {
  return std::max(0, (w.rect.bottom - w.rect.top) - w.insets.top - w.insets.bottom);
}

RECT ClientScreenRect(const WindowRec& w) {
  const POINT o = ClientOrigin(w);
  return RECT{o.x, o.y, o.x + ClientWidth(w), o.y + ClientHeight(w)};
}

HWND RootOf(HWND hwnd) {
  WindowRec* w = FindQuiet(hwnd);
  while (w && w->parent) {
    hwnd = w->parent;
    w = FindQuiet(hwnd);
  }
  return w ? hwnd : 0;
}

bool IsRectEmptyRect(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// An empty rectangle adds nothing, so its coordinates do not stretch the result: RECT{} with {5,
// 5, 9, 9} gives {5, 5, 9, 9}.
RECT UnionRects(const RECT& a, const RECT& b) {
  if (IsRectEmptyRect(a)) return b;
  if (IsRectEmptyRect(b)) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

RECT IntersectRects(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  if (IsRectEmptyRect(r)) return RECT{};
  return r;
}

// The right and bottom edges lie outside, so rectangles that touch share no point.
bool PointIn(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

}  // namespace win

using namespace win;

DWORD GetLastError() { return S().lastError; }
void SetLastError(DWORD code) { S().lastError = code; }

void WinSetPaintHooks(const WinPaintHooks& hooks) { Hooks() = hooks; }
const WinPaintHooks& WinGetPaintHooks() { return Hooks(); }

void WinSetDisplayHooks(const WinDisplayHooks& hooks) { DisplayHooks() = hooks; }
const WinDisplayHooks& WinGetDisplayHooks() { return DisplayHooks(); }
bool WinDisplayActive() { return DisplayHooks().poll != nullptr; }

void WinSetMessageSpy(WinMessageSpy spy, void* context) {
  Spy() = spy;
  SpyContext() = context;
}

void WinReset() {
  State& s = S();
  ResetClipboard();
  ResetDroppedFiles();
  ResetDragDrop();
  // Records go without messages; anything still running on the stack keeps its
  // record until it returns.
  for (auto& [hwnd, w] : s.windows) s.graveyard.push_back(std::move(w));
  s.windows.clear();
  // Taken out first, since assigning a fresh State would free these records under procedures that
  // are still running.
  std::vector<std::unique_ptr<WindowRec>> keep = std::move(s.graveyard);
  std::map<std::string, std::unique_ptr<ClassRec>> classes;
  for (auto& [name, c] : s.classes) {
    if (c->system) {
      c->windows = 0;
      classes[name] = std::move(c);
    }
  }
  // Calls still on the stack will each lower the depth by one, so the count has to outlast the
  // reset.
  const int32_t depth = s.callDepth;
  s = State{};
  s.classes = std::move(classes);
  s.callDepth = depth;
  if (depth == 0) keep.clear();
  s.graveyard = std::move(keep);
  GdiReset();
  DialogReset();
  CommonDialogsReset();
}
