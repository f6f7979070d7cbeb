// Windows that do unexpected things from inside their own messages: destroy
// themselves or others, move the focus and capture, send to each other. The
// layer must neither crash nor keep stale handles in its state.

#include <random>

#include "tests/platform/win/WinFixture.h"

namespace wintest {
namespace {

// State shared by the test loop and the window procedure. The fixed seed gives the same number
// sequence on each run, so a failing step can be reached again. Handles are not removed when their
// windows die, so later draws mix live and stale ones.
struct Chaos {
  std::mt19937 rng{12345};
  std::vector<HWND> handles;  // live and stale
  std::vector<HMENU> menus;
  int depth = 0;

  // About one draw in ten is a bare number below 0x20000, which may be 0, a handle never given out
  // or by chance a live one. An empty list also takes this path, which keeps the modulo below from
  // dividing by zero.
  HWND AnyHandle() {
    if (handles.empty() || rng() % 10 == 0) return static_cast<HWND>(rng() % 0x20000);
    return handles[rng() % handles.size()];
  }
  // Gives -50 to 649, so some positions lie left of or above the origin.
  int32_t Coord() { return static_cast<int32_t>(rng() % 700) - 50; }
};

// A window procedure gets no context argument, so it finds the state here. ChaosProc dereferences
// it unchecked: it must be set before a Chaos window gets its first message and stay set until the
// last.
Chaos* g_chaos = nullptr;

// Does one random operation on a handle that may be live, stale or zero. Results are ignored, as a
// refusal is as welcome as a success. Case 16 falls to the default, which sends WM_CLOSE.
void Act(Chaos& c) {
  const HWND h = c.AnyHandle();
  switch (c.rng() % 17) {
    case 0:
      DestroyWindow(h);
      break;
    case 1:
      SetFocus(h);
      break;
    case 2:
      SetCapture(h);
      break;
    case 3:
      ReleaseCapture();
      break;
    case 4:
      ShowWindow(h, static_cast<int32_t>(c.rng() % 10));
      break;
    case 5:
      SendMessage(h, WM_USER, 0, 0);
      break;
    case 6:
      PostMessage(h, WM_USER + 1, 0, 0);
      break;
    case 7:
      SetTimer(h, c.rng() % 3, 10 + c.rng() % 50, nullptr);
      break;
    case 8:
      InvalidateRect(h, nullptr, c.rng() % 2);
      break;
    case 9:
      SetWindowPos(h, c.AnyHandle(), c.Coord(), c.Coord(), c.Coord(), c.Coord(), c.rng() % 0x800);
      break;
    case 10:
      SetParent(h, c.AnyHandle());
      break;
    case 11:
      EnableWindow(h, c.rng() % 2);
      break;
    case 12:
      SetActiveWindow(h);
      break;
    case 13: {
      const HDWP d = BeginDeferWindowPos(2);
      // Whatever DeferWindowPos returns goes straight on, so a refused deferral also tries
      // EndDeferWindowPos with 0.
      EndDeferWindowPos(DeferWindowPos(d, h, 0, c.Coord(), c.Coord(), 30, 30, SWP_NOZORDER));
      break;
    }
    case 14:
      if (!c.menus.empty()) {
        // The answer is queued first because TrackPopupMenu takes it during the call.
        WinTestQueuePopupChoice(static_cast<UINT>(c.rng() % 5));
        TrackPopupMenu(c.menus[c.rng() % c.menus.size()], c.rng() % 2 ? TPM_RETURNCMD : 0, 0, 0, 0, h, nullptr);
      }
      break;
    case 15:
      SetWindowLong(h, GWL_HWNDPARENT, static_cast<LONG>(c.AnyHandle()));
      break;
    default:
      SendMessage(h, WM_CLOSE, 0, 0);
      break;
  }
}

LRESULT ChaosProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  Chaos& c = *g_chaos;
  // Depth bounds the recursion: an action at depth 0 may send messages that act at depths 1, 2 and
  // 3, and from 4 on messages only reach DefWindowProc. WM_NCCREATE and WM_NCDESTROY, which open
  // and close a window's life, are left undisturbed.
  if (c.depth < 4 && c.rng() % 4 == 0 && msg != WM_NCCREATE && msg != WM_NCDESTROY) {
    ++c.depth;
    Act(c);
    --c.depth;
  }
  return DefWindowProc(hwnd, msg, w, l);
}

using RobustnessTest = WinTestBase;

TEST_F(RobustnessTest, ReentrantMischiefNeverLeavesStaleState) {
  Chaos chaos;
  g_chaos = &chaos;
  WNDCLASS wc;
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = ChaosProc;
  wc.cbWndExtra = 8;
  wc.lpszClassName = "Chaos";
  ASSERT_NE(RegisterClass(&wc), 0);
  // Three of the nine entries are Chaos, so about a third of the creation attempts use the
  // mischievous procedure. The modulo 9 below must match this count.
  const char* classes[] = {"Chaos", "Chaos", "Chaos", "BUTTON", "EDIT", "LISTBOX", "COMBOBOX", "SCROLLBAR", "STATIC"};
  for (int step = 0; step < 4000; ++step) {
    switch (chaos.rng() % 12) {
      case 0:
      case 1: {
        const bool child = chaos.rng() % 3 != 0;
        HWND parent = chaos.rng() % 8 == 0 ? chaos.AnyHandle() : 0;
        // A child takes any earlier handle as its parent, even a destroyed one, so creation may
        // fail; only nonzero results are stored.
        if (child && !chaos.handles.empty()) parent = chaos.handles[chaos.rng() % chaos.handles.size()];
        const DWORD style = (child ? WS_CHILD : WS_OVERLAPPEDWINDOW) | WS_VISIBLE |
                            (chaos.rng() % 2 ? WS_VSCROLL : 0) | static_cast<DWORD>(chaos.rng() % 16);
        // Coord() + 50 runs from 0 to 699, so sizes are never negative here, unlike those Act
        // passes to SetWindowPos.
        const HWND h = CreateWindowEx(0, classes[chaos.rng() % 9], "x", style, chaos.Coord(), chaos.Coord(),
                                      chaos.Coord() + 50, chaos.Coord() + 50, parent, child ? chaos.rng() % 5 : 0, 0, nullptr);
        if (h) chaos.handles.push_back(h);
        break;
      }
      case 2:
        WinTestClick(chaos.Coord(), chaos.Coord(), static_cast<int32_t>(chaos.rng() % 3));
        break;
      case 3:
        WinInputMouseMove(chaos.Coord(), chaos.Coord());
        break;
      case 4:
        WinTestKeyStroke(static_cast<UINT>(chaos.rng() % 256), static_cast<UINT>(chaos.rng() % 8));
        break;
      case 5:
        WinTestPump(200);
        break;
      case 6:
        WinTestAdvanceClock(chaos.rng() % 100);
        break;
      case 7: {
        const HMENU m = chaos.rng() % 2 ? CreatePopupMenu() : CreateMenu();
        AppendMenu(m, MF_STRING, chaos.rng() % 5, "item");
        // The new menu is hung under an older one before it joins the list, so it cannot be picked
        // as its own submenu.
        if (!chaos.menus.empty())
          AppendMenu(chaos.menus[chaos.rng() % chaos.menus.size()], MF_POPUP, m, "sub");
        chaos.menus.push_back(m);
        if (chaos.rng() % 3 == 0) SetMenu(chaos.AnyHandle(), m);
        break;
      }
      case 8:
        if (!chaos.menus.empty()) DestroyMenu(chaos.menus[chaos.rng() % chaos.menus.size()]);
        break;
      case 9:
        SendMessage(chaos.AnyHandle(), static_cast<UINT>(chaos.rng() % 0x220), 0, 0);
        break;
      default:
        Act(chaos);
        break;
    }
    // Checked after each step, once the nested calls have unwound: focus, capture and activation
    // must be empty or name a live window.
    for (HWND state : {GetFocus(), GetCapture(), GetActiveWindow()})
      ASSERT_TRUE(state == 0 || IsWindow(state)) << "step " << step;
  }
  EXPECT_GT(chaos.handles.size(), 100u) << "the run made windows to play with";
  for (HWND h : chaos.handles) DestroyWindow(h);
  WinTestPump(1000);
  // Cleared only after the destruction and the pump, since both can still run ChaosProc.
  g_chaos = nullptr;
}

}  // namespace
}  // namespace wintest
