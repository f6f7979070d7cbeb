// The message queue: sent and posted messages, the input queue turned into mouse
// and key messages, paint and timer messages, translation and dispatch; and the
// input state (key states, cursor).

#include <algorithm>
#include <cstdlib>

#include "platform/win/Win.h"
#include "platform/win/ModalLoop.h"
#include "platform/win/WinState.h"

namespace win {

namespace {

// The queue of posted messages refuses more than this, as the platform does.
constexpr size_t kMaxPosted = 10000;
// Timer periods are clamped to what the platform allows.
constexpr UINT kMinTimer = 10;
// 2^31 - 1, the largest signed 32-bit number of milliseconds.
constexpr UINT kMaxTimer = 0x7FFFFFFF;

// Window filter of PeekMessage: 0 lets everything through, 0xFFFFFFFF (the platform's -1) takes
// messages that have no window, and another handle takes that window and its descendants.
bool MatchesWindow(HWND filter, HWND hwnd) {
  if (filter == 0) return true;
  if (filter == 0xFFFFFFFFu) return hwnd == 0;
  return hwnd == filter || IsChild(filter, hwnd);
}

// Both ends are inclusive, and 0 with 0 means no filter.
bool MatchesRange(UINT min, UINT max, UINT msg) { return (min == 0 && max == 0) || (msg >= min && msg <= max); }

// Starts at the window itself and climbs to its root, so a disabled parent blocks the mouse for
// everything inside it.
bool AncestorsEnabled(HWND hwnd) {
  for (WindowRec* w = FindQuiet(hwnd); w; w = FindQuiet(w->parent))
    if (w->disabled) return false;
  return true;
}

// Button 0 is left, 1 right and 2 middle. Double clicks are not decided here: ConvertMouse turns
// the press into one through DoubleOf.
UINT ButtonMessage(int32_t button, bool down, bool client) {
  static const UINT kClient[3][3] = {{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK},
                                     {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK},
                                     {WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK}};
  static const UINT kNc[3][3] = {{WM_NCLBUTTONDOWN, WM_NCLBUTTONUP, WM_NCLBUTTONDBLCLK},
                                 {WM_NCRBUTTONDOWN, WM_NCRBUTTONUP, WM_NCRBUTTONDBLCLK},
                                 {WM_NCMBUTTONDOWN, WM_NCMBUTTONUP, WM_NCMBUTTONDBLCLK}};
  const int32_t b = std::clamp(button, 0, 2);
  return client ? kClient[b][down ? 0 : 1] : kNc[b][down ? 0 : 1];
}

UINT DoubleOf(UINT down) { return down + 2; }  // every ...BUTTONDOWN + 2 is its ...DBLCLK

// What an input event would become, worked out without taking it from the queue. `hit` stays
// HTCLIENT under capture, so captured events become client messages wherever the pointer is.
struct Converted {
  bool valid = false;  // the event makes a message
  MSG msg;
  LRESULT hit = HTCLIENT;
  bool captured = false;
  bool possibleDouble = false;
};

// Where a mouse event goes and what message it makes. A press that can start a
// double click is reported as a press; `Double` decides the rest.
Converted ConvertMouse(const RawInput& e) {
  State& s = S();
  Converted c;
  c.msg.time = e.time;
  c.msg.pt = e.pt;
  HWND target = 0;
  // The capture window gets the event without a hit test or an enabled check. Its client
  // coordinates may then be negative or lie beyond its size.
  if (FindQuiet(s.capture)) {
    target = s.capture;
    c.captured = true;
  } else {
    target = WindowFromPoint(e.pt);
    // Over a disabled window the event makes no message.
    if (!target || !AncestorsEnabled(target)) return c;
    c.hit = Deliver(target, WM_NCHITTEST, 0, MAKELPARAM(e.pt.x, e.pt.y));
    // The window procedure just ran and may have destroyed the window, so it is looked up again.
    if (!FindQuiet(target) || c.hit == HTERROR || c.hit == HTTRANSPARENT) return c;
  }
  WindowRec* w = FindQuiet(target);
  if (!w) return c;
  const bool client = c.hit == HTCLIENT;
  c.msg.hwnd = target;
  if (e.kind == RawInput::kWheel) {
    // The window under the pointer hears the wheel, wherever on it the pointer is.
    c.msg.message = WM_MOUSEWHEEL;
    // The cast to 16 bits keeps the sign of the turn inside the high word: -120 becomes 0xFF88.
    c.msg.wParam = MAKEWPARAM(static_cast<int32_t>(e.mouseKeys), static_cast<int32_t>(static_cast<uint16_t>(e.wheel)));
    // Wheel messages carry screen coordinates, unlike the other client mouse messages.
    c.msg.lParam = MAKELPARAM(e.pt.x, e.pt.y);
    c.valid = true;
    return c;
  }
  if (e.kind == RawInput::kMove)
    c.msg.message = client ? WM_MOUSEMOVE : WM_NCMOUSEMOVE;
  else
    c.msg.message = ButtonMessage(e.button, e.down, client);
  if (client) {
    // With the client area at (100, 80), a pointer at (130, 95) is reported as (30, 15).
    const POINT o = ClientOrigin(*w);
    c.msg.wParam = e.mouseKeys;
    c.msg.lParam = MAKELPARAM(e.pt.x - o.x, e.pt.y - o.y);
  } else {
    // Messages outside the client area carry the hit code in place of the key flags, and screen
    // coordinates.
    c.msg.wParam = static_cast<WPARAM>(c.hit);
    c.msg.lParam = MAKELPARAM(e.pt.x, e.pt.y);
  }
  if (e.kind == RawInput::kButton && e.down) {
    // In the client area the window class has to ask for double clicks with CS_DBLCLKS; on the
    // frame they need no permission.
    const bool allowed = !client || (w->cls && (w->cls->wc.style & CS_DBLCLKS));
    const int32_t cx = GetSystemMetrics(SM_CXDOUBLECLK) / 2;
    const int32_t cy = GetSystemMetrics(SM_CYDOUBLECLK) / 2;
    // The second press must hit the same window with the same button, soon enough and within half
    // the double-click size to either side. The message is compared while it is still a plain
    // press.
    c.possibleDouble = allowed && s.lastClickValid && s.lastClickHwnd == target &&
                       s.lastClickMsg == c.msg.message && e.time - s.lastClickTime <= GetDoubleClickTime() &&
                       std::abs(e.pt.x - s.lastClickPt.x) <= cx && std::abs(e.pt.y - s.lastClickPt.y) <= cy;
    if (c.possibleDouble) c.msg.message = DoubleOf(c.msg.message);
  }
  c.valid = true;
  return c;
}

// Builds a key message for the focus window, or for the active window when there is no focus. With
// neither, the event makes no message.
Converted ConvertKey(const RawInput& e) {
  State& s = S();
  Converted c;
  HWND target = FindQuiet(s.focus) ? s.focus : 0;
  bool sys = false;
  if (!target) {
    // Without a focus the active window hears keys as system keys.
    target = FindQuiet(s.active) ? s.active : 0;
    sys = true;
  }
  if (!target) return c;
  // Alt, F10 and keys pressed with Alt are system keys. Ctrl and Alt together count as ordinary
  // input.
  if (e.vk == VK_MENU || e.vk == VK_F10 || (e.alt && !e.ctrl)) sys = true;
  c.msg.hwnd = target;
  c.msg.message = e.down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  c.msg.wParam = e.vk;
  // Bit 29 tells that Alt is down, bit 30 that the key was down before and bit 31 that it is
  // released. Without Alt, a first press gives 0x00000001, a repeat 0x40000001 and a release
  // 0xC0000001.
  uint32_t flags = 1;  // repeat count
  if (e.alt) flags |= 1u << 29;
  if (!e.down || e.repeat) flags |= 1u << 30;
  if (!e.down) flags |= 1u << 31;
  c.msg.lParam = static_cast<LPARAM>(flags);
  c.msg.time = e.time;
  c.msg.pt = s.cursorPos;
  c.valid = true;
  return c;
}

// Changes no key or click state, so an event may be previewed many times. It can still send
// WM_NCHITTEST, and so run window procedures.
Converted Preview(const RawInput& e) { return e.kind == RawInput::kKey ? ConvertKey(e) : ConvertMouse(e); }

// Key states change as events leave the queue, not when they arrive, so GetKeyState agrees with
// the message being handled. Moves and the wheel change none.
void CommitKeyState(const RawInput& e) {
  State& s = S();
  UINT vk = e.kind == RawInput::kKey ? e.vk : 0;
  if (e.kind == RawInput::kButton) vk = e.button == 0 ? VK_LBUTTON : e.button == 1 ? VK_RBUTTON : VK_MBUTTON;
  if (!vk) return;
  uint8_t& k = s.syncKeys[vk & 0xFF];
  if (e.down) {
    // The toggle bit flips on a fresh press and not on repeats. Caps Lock goes 0x00, 0x81 when
    // pressed, 0x01 when released, then 0x80 and 0x00 the second time.
    if (!(k & 0x80)) k ^= 0x01;
    k |= 0x80;
  } else {
    k &= static_cast<uint8_t>(~0x80);
  }
}

// Takes the event out of the input queue: the state it changes, the messages the
// system sends on its way (activation by a click, the cursor), and the message
// itself. Answers false when the event makes no message.
bool Commit(const RawInput& e, MSG* out) {
  State& s = S();
  // Comes first, so procedures called further down already see the new key state.
  CommitKeyState(e);
  Converted c = Preview(e);
  if (!c.valid) return false;
  if (e.kind != RawInput::kKey) {
    const HWND target = c.msg.hwnd;
    const bool press = e.kind == RawInput::kButton && e.down;
    // The wheel neither activates a window nor sets the cursor.
    if (e.kind == RawInput::kWheel) {
      *out = c.msg;
      return true;
    }
    if (press) {
      if (c.possibleDouble) {
        s.lastClickValid = false;  // a third press starts afresh
      } else {
        s.lastClickValid = true;
        s.lastClickHwnd = target;
        s.lastClickMsg = c.msg.message;
        s.lastClickTime = e.time;
        s.lastClickPt = e.pt;
      }
    }
    // While the mouse is captured, no activation and no cursor message is sent.
    if (!c.captured) {
      if (press) {
        const HWND top = RootOf(target);
        if (top && top != s.active) {
          // The window under the pointer decides whether its root becomes active. The two
          // ...ANDEAT answers also swallow the press, which then makes no message.
          const LRESULT r = Deliver(target, WM_MOUSEACTIVATE, static_cast<WPARAM>(top),
                                    MAKELPARAM(static_cast<int32_t>(c.hit), static_cast<int32_t>(c.msg.message)));
          if (r == MA_ACTIVATE || r == MA_ACTIVATEANDEAT) ActivateInternal(top, WA_CLICKACTIVE);
          if (r == MA_ACTIVATEANDEAT || r == MA_NOACTIVATEANDEAT) return false;
        }
        RaiseCaptionedChildren(target);
      }
      // The messages sent above may have destroyed the target. The same holds after WM_SETCURSOR.
      if (!FindQuiet(target)) return false;
      Deliver(target, WM_SETCURSOR, static_cast<WPARAM>(target),
              MAKELPARAM(static_cast<int32_t>(c.hit), static_cast<int32_t>(c.msg.message)));
      if (!FindQuiet(target)) return false;
    }
  }
  *out = c.msg;
  return true;
}

// Finds a visible window in need of painting, a parent before its children. A hidden window hides
// its whole subtree, while the filter rejects a window but still lets the search go on to its
// children.
WindowRec* FindPaintable(HWND hwnd, HWND filter) {
  WindowRec* w = FindQuiet(hwnd);
  if (!w || !w->visible) return nullptr;
  if ((!IsRectEmptyRect(w->update) || w->ncPaintPending) && MatchesWindow(filter, hwnd)) return w;
  // Bottom first: siblings do not clip one another, so the one on top paints last.
  for (auto child = w->children.rbegin(); child != w->children.rend(); ++child)
    if (WindowRec* found = FindPaintable(*child, filter)) return found;
  return nullptr;
}

// Callback and context of the modal loops, set as a pair by WinSetModalIdle. Null means none.
WinModalIdle gModalLoopIdle = nullptr;
void* gModalLoopIdleContext = nullptr;

}  // namespace

bool NextModalMessage(MSG* m) {
  // Called once for each message asked for, before the queue is looked at.
  if (gModalLoopIdle != nullptr) gModalLoopIdle(gModalLoopIdleContext);
  // Without a display an empty queue ends the loop at once. With one, WaitMessage blocks until
  // there is something to take.
  while (!PeekMessage(m, 0, 0, 0, PM_REMOVE))
    if (!WinDisplayActive() || !WaitMessage()) return false;
  if (m->message != WM_QUIT) return true;
  // PeekMessage has consumed the quit, so it is raised again for the outer loops, and this one
  // ends.
  PostQuitMessage(static_cast<int32_t>(m->wParam));
  return false;
}

bool IsMouseMessage(UINT msg) {
  return (msg >= WM_MOUSEMOVE && msg <= WM_MOUSEWHEEL) || (msg >= WM_NCMOUSEMOVE && msg <= WM_NCMBUTTONDBLCLK);
}

// Removes all timers of a window in one pass; having none is no error, unlike in KillTimer.
void KillTimersOf(HWND hwnd) {
  auto& t = S().timers;
  t.erase(std::remove_if(t.begin(), t.end(), [&](const Timer& x) { return x.hwnd == hwnd; }), t.end());
}

// The character a key makes, or 0 for none. Letters follow Shift and Caps Lock, the other keys
// Shift alone, with symbols placed as on a US keyboard.
int32_t CharForKey(UINT vk, bool shift, bool ctrl) {
  const bool caps = (S().syncKeys[VK_CAPITAL] & 0x01) != 0;
  if (vk >= 'A' && vk <= 'Z') {
    // Ctrl with a letter gives the control codes 1 to 26, so Ctrl+C is 3.
    if (ctrl) return static_cast<int32_t>(vk - 'A' + 1);
    // Shift and Caps Lock cancel each other out.
    return (shift != caps) ? static_cast<int32_t>(vk) : static_cast<int32_t>(vk - 'A' + 'a');
  }
  if (ctrl) return 0;
  // The string is indexed by the digit: Shift+2 picks '@'.
  if (vk >= '0' && vk <= '9') return shift ? ")!@#$%^&*("[vk - '0'] : static_cast<int32_t>(vk);
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return static_cast<int32_t>('0' + (vk - VK_NUMPAD0));
  switch (vk) {
    case VK_BACK:
      return 8;
    case VK_TAB:
      return 9;
    case VK_RETURN:
      return 13;
    case VK_ESCAPE:
      return 27;
    case VK_SPACE:
      return ' ';
    case VK_MULTIPLY:
      return '*';
    case VK_ADD:
      return '+';
    case VK_SUBTRACT:
      return '-';
    case VK_DECIMAL:
      return '.';
    case VK_DIVIDE:
      return '/';
    case VK_OEM_1:
      return shift ? ':' : ';';
    case VK_OEM_PLUS:
      return shift ? '+' : '=';
    case VK_OEM_COMMA:
      return shift ? '<' : ',';
    case VK_OEM_MINUS:
      return shift ? '_' : '-';
    case VK_OEM_PERIOD:
      return shift ? '>' : '.';
    case VK_OEM_2:
      return shift ? '?' : '/';
    case VK_OEM_3:
      return shift ? '~' : '`';
    case VK_OEM_4:
      return shift ? '{' : '[';
    case VK_OEM_5:
      return shift ? '|' : '\\';
    case VK_OEM_6:
      return shift ? '}' : ']';
    case VK_OEM_7:
      return shift ? '"' : '\'';
    default:
      return 0;
  }
}

}  // namespace win

using namespace win;

// Replaces the callback for all modal loops. The context is kept as a bare pointer, so it must
// stay valid until another is set.
void WinSetModalIdle(WinModalIdle idle, void* context) {
  gModalLoopIdle = idle;
  gModalLoopIdleContext = context;
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (hwnd == HWND_BROADCAST) {
    // A copy, because the procedures called may create or destroy top-level windows. One destroyed
    // on the way is skipped.
    const std::vector<HWND> tops = S().topLevel;
    for (HWND top : tops)
      if (FindQuiet(top)) Deliver(top, msg, wParam, lParam);
    return 0;
  }
  if (!Find(hwnd)) return 0;
  return Deliver(hwnd, msg, wParam, lParam);
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  State& s = S();
  if (!proc) return 0;
  // Counted like a send, so no record goes away under the procedure.
  ++s.callDepth;
  const LRESULT result = proc(hwnd, msg, wParam, lParam);
  --s.callDepth;
  // Runs after the count has dropped, so records held back during the call can go.
  CollectGarbage();
  return result;
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  State& s = S();
  if (hwnd == HWND_BROADCAST) {
    const std::vector<HWND> tops = s.topLevel;
    BOOL ok = TRUE;
    for (HWND top : tops)
      if (!PostMessage(top, msg, wParam, lParam)) ok = FALSE;
    return ok;
  }
  // A handle of 0 is accepted: the message then has no window, and DispatchMessage drops it.
  if (hwnd && !Find(hwnd)) return FALSE;
  if (s.posted.size() >= kMaxPosted) {
    Fail(ERROR_NOT_ENOUGH_QUOTA);
    return FALSE;
  }
  MSG m;
  m.hwnd = hwnd;
  m.message = msg;
  m.wParam = wParam;
  m.lParam = lParam;
  // Time and pointer position are those of the posting, not of the later retrieval.
  m.time = static_cast<DWORD>(s.clock);
  m.pt = s.cursorPos;
  s.posted.push_back(m);
  return TRUE;
}

// Sets a flag instead of queueing a message. PeekMessage makes the WM_QUIT once posted messages
// and input are used up, and a second call before that replaces the code.
void PostQuitMessage(int32_t exitCode) {
  State& s = S();
  s.quitPending = true;
  s.quitCode = exitCode;
}

// Looks in a fixed order: posted messages, input, quit, paint, timers. A later source is reached
// when the earlier ones hold nothing that matches, so a busy queue holds back painting and timers.
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove) {
  State& s = S();
  if (!msg) return FALSE;
  const bool take = (remove & PM_REMOVE) != 0;
  // Brings in new display input and moves the clock on before the queues are read.
  DisplayPoll();
  SyncClock();

  for (auto it = s.posted.begin(); it != s.posted.end(); ++it) {
    if (MatchesWindow(hwnd, it->hwnd) && MatchesRange(filterMin, filterMax, it->message)) {
      *msg = *it;
      if (take) {
        s.posted.erase(it);
        s.messageTime = msg->time;
      }
      return TRUE;
    }
  }

  // `i` advances just past events that stay queued. After an erase, the next event already stands
  // at `i`.
  for (size_t i = 0; i < s.input.size();) {
    // A copy, because the event is erased before Commit uses it.
    const RawInput e = s.input[i];
    if (take && hwnd == 0 && filterMin == 0 && filterMax == 0) {
      // No filter: the first event is taken as it is.
      s.input.erase(s.input.begin() + static_cast<std::ptrdiff_t>(i));
      MSG out;
      if (Commit(e, &out)) {
        *msg = out;
        s.messageTime = out.time;
        return TRUE;
      }
      // The event is gone but made no message, for example a press over a disabled window, so the
      // next one is tried.
      continue;
    }
    const Converted c = Preview(e);
    const bool matches = c.valid && MatchesWindow(hwnd, c.msg.hwnd) &&
                         MatchesRange(filterMin, filterMax, c.msg.message);
    // Looking without taking leaves the queue as it is, including events that make no message.
    if (!take) {
      if (matches) {
        *msg = c.msg;
        return TRUE;
      }
      ++i;
      continue;
    }
    if (!c.valid) {
      // Nothing hears this event; its key state still counts.
      CommitKeyState(e);
      s.input.erase(s.input.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    // Stays queued for a later call, so a filter can take a younger event ahead of an older one.
    if (!matches) {
      ++i;
      continue;
    }
    s.input.erase(s.input.begin() + static_cast<std::ptrdiff_t>(i));
    MSG out;
    if (Commit(e, &out)) {
      *msg = out;
      s.messageTime = out.time;
      return TRUE;
    }
  }

  // The message filter does not hold back a quit.
  if (s.quitPending) {
    *msg = MSG{};
    msg->message = WM_QUIT;
    msg->wParam = static_cast<WPARAM>(static_cast<uint32_t>(s.quitCode));
    msg->time = static_cast<DWORD>(s.clock);
    if (take) {
      s.quitPending = false;
      s.quitSeen = s.quitCode;
    }
    return TRUE;
  }

  if (MatchesRange(filterMin, filterMax, WM_PAINT)) {
    // Taking WM_PAINT clears nothing here. The window is reported again until its pending update
    // is gone, which BeginPaint normally sees to.
    for (HWND top : s.topLevel) {
      if (WindowRec* w = FindPaintable(top, hwnd)) {
        *msg = MSG{};
        msg->hwnd = w->hwnd;
        msg->message = WM_PAINT;
        msg->time = static_cast<DWORD>(s.clock);
        msg->pt = s.cursorPos;
        return TRUE;
      }
    }
  }

  if (MatchesRange(filterMin, filterMax, WM_TIMER)) {
    Timer* due = nullptr;
    for (Timer& t : s.timers) {
      if (t.due > s.clock || !MatchesWindow(hwnd, t.hwnd)) continue;
      // The timer longest due wins. Between equals the lower serial does, meaning the one set or
      // fired earlier.
      if (!due || t.due < due->due || (t.due == due->due && t.serial < due->serial)) due = &t;
    }
    if (due) {
      *msg = MSG{};
      msg->hwnd = due->hwnd;
      msg->message = WM_TIMER;
      msg->wParam = due->id;
      msg->lParam = reinterpret_cast<LPARAM>(due->proc);
      msg->time = static_cast<DWORD>(s.clock);
      msg->pt = s.cursorPos;
      if (take) {
        // Counted from now, not from the missed time: a timer of 50 due at 100 and taken at 330 is
        // next due at 380, so missed periods do not pile up.
        due->due = s.clock + due->elapse;
        due->serial = ++s.timerSerial;
        s.messageTime = msg->time;
      }
      return TRUE;
    }
  }
  return FALSE;
}

// Posts the character for a key press. Posted messages are read before input, so it arrives ahead
// of the next key.
BOOL TranslateMessage(const MSG* msg) {
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  const bool ctrl = GetKeyState(VK_CONTROL) < 0;
  const int32_t ch = CharForKey(static_cast<UINT>(msg->wParam), shift, ctrl);
  if (!ch) return FALSE;
  const UINT out = msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
  return PostMessage(msg->hwnd, out, static_cast<WPARAM>(ch), msg->lParam);
}

LRESULT DispatchMessage(const MSG* msg) {
  State& s = S();
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    // Only the procedure of a live timer is called, never an address from a
    // message someone posted.
    for (const Timer& t : s.timers) {
      if (t.hwnd == msg->hwnd && t.id == msg->wParam && reinterpret_cast<LPARAM>(t.proc) == msg->lParam) {
        // The procedure may kill or add timers and so change the vector. It is copied out, and the
        // loop is left right after the call.
        TIMERPROC proc = t.proc;
        ++s.callDepth;
        proc(msg->hwnd, WM_TIMER, msg->wParam, static_cast<DWORD>(s.clock));
        --s.callDepth;
        CollectGarbage();
        return 0;
      }
    }
    // The timer was killed or changed after the message was made, so nothing is called.
    return 0;
  }
  if (!msg->hwnd || !Find(msg->hwnd)) return 0;
  return Deliver(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// Time of the last message taken; looking with PM_NOREMOVE does not change it.
LONG GetMessageTime() { return static_cast<LONG>(S().messageTime); }

// Setting a timer with the same window and id again restarts that timer with the new period.
// Without a window an id of 0 makes a new one.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  State& s = S();
  if (hwnd && !Find(hwnd)) return 0;
  // A period of 1 becomes 10.
  elapse = std::clamp(elapse, kMinTimer, kMaxTimer);
  Timer* existing = nullptr;
  for (Timer& t : s.timers)
    if (t.hwnd == hwnd && t.id == id && (hwnd || id)) existing = &t;
  if (!existing) {
    Timer t;
    t.hwnd = hwnd;
    if (hwnd) {
      t.id = id;
    } else {
      // The system names window-less timers.
      auto taken = [&](UINT_PTR v) {
        return std::any_of(s.timers.begin(), s.timers.end(), [&](const Timer& x) { return !x.hwnd && x.id == v; });
      };
      while (s.nextTimerId == 0 || taken(s.nextTimerId)) ++s.nextTimerId;
      t.id = s.nextTimerId++;
    }
    s.timers.push_back(t);
    // Taken after push_back, which may move the timers.
    existing = &s.timers.back();
  }
  existing->elapse = elapse;
  existing->proc = proc;
  existing->due = s.clock + elapse;
  existing->serial = ++s.timerSerial;
  // 0 means failure, so a window's timer with id 0 answers 1 although KillTimer still knows it as
  // 0.
  return hwnd ? (existing->id ? existing->id : 1) : existing->id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  auto& t = S().timers;
  auto it = std::find_if(t.begin(), t.end(), [&](const Timer& x) { return x.hwnd == hwnd && x.id == id; });
  if (it == t.end()) {
    Fail(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  t.erase(it);
  return TRUE;
}

DWORD GetTickCount() {
  SyncClock();
  // The clock is cut to 32 bits, so the count wraps after about 49.7 days; compare times by
  // subtraction.
  return static_cast<DWORD>(S().clock);
}

namespace {
// On a display a sleep of 0 still waits a moment for the display, so a loop
// that only yields between idle passes does not keep a processor busy.
constexpr int32_t kDisplayYield = 5;
}  // namespace

// On a display this waits in real time. Headless it just moves the clock on, so a test does not
// wait and timers come due as if the time had passed.
void Sleep(DWORD ms) {
  if (WinDisplayActive()) {
    SyncClock();
    if (ms == 0) {
      DisplayWait(kDisplayYield);
      return;
    }
    const uint64_t until = S().clock + ms;
    // A single wait may return before the time is up, so the clock decides. A wait that answers
    // false ends the sleep early.
    while (S().clock < until && DisplayWait(static_cast<int32_t>(std::min<uint64_t>(until - S().clock, 0x7FFFFFFF)))) {
    }
    return;
  }
  S().clock += ms;
}

// Answers TRUE when there may be something to take and FALSE when nothing more can come.
BOOL WaitMessage() {
  State& s = S();
  MSG m;
  if (PeekMessage(&m, 0, 0, 0, PM_NOREMOVE)) return TRUE;
  if (WinDisplayActive()) {
    // Real time: wait for the display or the first timer due, whichever comes first.
    for (;;) {
      int32_t timeout = -1;
      for (const Timer& t : s.timers) {
        // An overdue timer counts as 0 and so makes the wait return at once. The timeout keeps -1
        // when there is no timer.
        const int64_t left = t.due > s.clock ? static_cast<int64_t>(t.due - s.clock) : 0;
        timeout = timeout < 0 ? static_cast<int32_t>(std::min<int64_t>(left, 0x7FFFFFFF))
                              : std::min(timeout, static_cast<int32_t>(std::min<int64_t>(left, 0x7FFFFFFF)));
      }
      const bool alive = DisplayWait(timeout);
      // Tested before `alive`, so a message that came with the end of the display is still
      // delivered.
      if (PeekMessage(&m, 0, 0, 0, PM_NOREMOVE)) return TRUE;
      if (!alive) return FALSE;
    }
  }
  uint64_t next = 0;
  bool any = false;
  for (const Timer& t : s.timers) {
    if (!any || t.due < next) next = t.due;
    any = true;
  }
  if (!any) return FALSE;
  // Jumps to the earliest timer instead of waiting: at 1000, with timers due at 1250 and 1400, the
  // clock becomes 1250. It does not go backwards.
  if (next > s.clock) s.clock = next;
  return TRUE;
}

SHORT GetKeyState(int32_t vk) {
  if (vk < 0 || vk > 255) return 0;
  const uint8_t k = S().syncKeys[vk];
  // The high bit makes the result negative while the key is down, which is what TranslateMessage
  // tests; bit 0 is the toggle.
  return static_cast<SHORT>(((k & 0x80) ? 0x8000 : 0) | (k & 0x01));
}

// Reads a separate table from the one GetKeyState uses, and leaves out the toggle bit.
SHORT GetAsyncKeyState(int32_t vk) {
  if (vk < 0 || vk > 255) return 0;
  return (S().asyncKeys[vk] & 0x80) ? static_cast<SHORT>(0x8000) : 0;
}

BOOL GetCursorPos(POINT* point) {
  if (!point) return FALSE;
  *point = S().cursorPos;
  return TRUE;
}

HCURSOR LoadCursor(HINSTANCE instance, uint32_t id) {
  static const uint32_t kSystem[] = {IDC_ARROW,  IDC_IBEAM,  IDC_WAIT, IDC_CROSS,
                                     IDC_SIZEWE, IDC_SIZENS, IDC_NO,   IDC_HELP};
  // A system cursor's id serves as its handle, and it needs an instance of 0.
  if (instance == 0 && std::find(std::begin(kSystem), std::end(kSystem), id) != std::end(kSystem)) return id;
  Fail(ERROR_INVALID_PARAMETER);
  return 0;
}

HCURSOR LoadCursor(HINSTANCE instance, const char* name) {
  State& s = S();
  if (!name || !*name || instance == 0) {
    Fail(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The same instance and name, in any case, give the same handle again: "hand" and "HAND" in
  // instance 3 share the key "3:HAND".
  const std::string key = std::to_string(instance) + ":" + Upper(name);
  auto it = s.namedCursors.find(key);
  if (it != s.namedCursors.end()) return it->second;
  const HCURSOR h = s.nextCursor++;
  s.namedCursors[key] = h;
  return h;
}

HCURSOR SetCursor(HCURSOR cursor) {
  State& s = S();
  const HCURSOR old = s.cursor;
  s.cursor = cursor;
  return old;
}

HCURSOR GetCursor() { return S().cursor; }

// Counts the calls up and down and answers the new count, which may go below 0.
int32_t ShowCursor(BOOL show) {
  State& s = S();
  s.cursorCount += show ? 1 : -1;
  return s.cursorCount;
}
