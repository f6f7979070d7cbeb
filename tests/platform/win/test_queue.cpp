// The message queue: posting, sending, peeking with filters, the order of
// retrieval, quitting, timers and translation.

#include <algorithm>

#include "tests/platform/win/WinFixture.h"

namespace wintest {
namespace {

using QueueTest = WinTestBase;

TEST_F(QueueTest, PeekWithoutRemovingLeavesTheMessage) {
  const HWND top = Top();
  ASSERT_TRUE(PostMessage(top, WM_USER + 1, 11, 12));
  ASSERT_TRUE(PostMessage(top, WM_USER + 2, 21, 22));
  MSG m;
  // PM_NOREMOVE must show the same message that the next call takes out, and the two messages must
  // come in the order they were posted.
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, UINT{WM_USER + 1});
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, UINT{WM_USER + 1});
  EXPECT_EQ(m.wParam, WPARAM{11});
  EXPECT_EQ(m.lParam, 12);
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, UINT{WM_USER + 2});
  EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
}

TEST_F(QueueTest, FiltersChooseByWindowAndRange) {
  const HWND a = Top("a");
  const HWND child = Child(a, 1, 0, 0, 10, 10);
  const HWND b = Top("b");
  PostMessage(b, WM_USER, 0, 0);
  PostMessage(child, WM_USER + 5, 0, 0);
  PostMessage(0, WM_USER + 9, 0, 0);
  MSG m;
  // The message for b was posted first, but the filter passes over it and leaves it in the queue
  // for the last check.
  ASSERT_TRUE(PeekMessage(&m, a, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.hwnd, child) << "a window's filter takes its children's messages";
  // The two messages left are WM_USER and WM_USER + 9, both outside this range.
  EXPECT_FALSE(PeekMessage(&m, 0, WM_USER + 1, WM_USER + 4, PM_REMOVE));
  // This handle, -1, selects messages posted to no window.
  ASSERT_TRUE(PeekMessage(&m, 0xFFFFFFFFu, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, UINT{WM_USER + 9}) << "thread messages only";
  ASSERT_TRUE(PeekMessage(&m, 0, WM_USER, WM_USER, PM_REMOVE));
  EXPECT_EQ(m.hwnd, b);
}

TEST_F(QueueTest, RetrievalOrderIsPostedInputQuitPaintTimer) {
  const HWND top = Top();
  ShowWindow(top, SW_SHOW);
  WinTestPump();
  SetFocus(top);
  // The five sources are made ready in an order unlike the one they are retrieved in, so the
  // result cannot come from the order of the calls.
  SetTimer(top, 1, 10, nullptr);
  WinTestAdvanceClock(10);
  InvalidateRect(top, nullptr, FALSE);
  WinInputKey('K', true);
  PostMessage(top, WM_USER, 0, 0);
  PostQuitMessage(4);
  std::vector<UINT> order;
  MSG m;
  // Allows one message more than the five expected, so a surplus one would show. There is no
  // translation in this loop, hence no WM_CHAR after the key.
  for (int i = 0; i < 6 && PeekMessage(&m, 0, 0, 0, PM_REMOVE); ++i) {
    order.push_back(m.message);
    // Dispatching matters for the paint, which would otherwise stay due and come again ahead of
    // the timer.
    if (m.message != WM_QUIT) DispatchMessage(&m);
  }
  const std::vector<UINT> expected = {WM_USER, WM_KEYDOWN, WM_QUIT, WM_PAINT, WM_TIMER};
  EXPECT_EQ(order, expected);
  EXPECT_EQ(WinTestQuitCode(), 4);
}

TEST_F(QueueTest, PumpStopsAtTheQuitMessage) {
  const HWND top = Top();
  PostQuitMessage(7);
  PostMessage(top, WM_USER, 0, 0);
  // The message posted after the quit is still handled first, and WM_QUIT itself is not counted.
  EXPECT_EQ(WinTestPump(), 1);
  EXPECT_EQ(WinTestQuitCode(), 7);
  MSG m;
  EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE)) << "quit is taken once";
}

LRESULT Echo(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_USER) return static_cast<LRESULT>(w * 2) + l;
  // Each level adds one to the result of the level below, so the value returned to the test tells
  // how deep the sending went.
  if (msg == WM_USER + 1) return SendMessage(hwnd, WM_USER + 1, w + 1, 0) + 1;  // sends itself forever
  return DefWindowProc(hwnd, msg, w, l);
}

TEST_F(QueueTest, SendIsSynchronousAndEndlessRecursionIsCutOff) {
  WNDCLASS wc;
  wc.lpfnWndProc = Echo;
  wc.lpszClassName = "Echo";
  ASSERT_NE(RegisterClass(&wc), 0);
  const HWND w = CreateWindowEx(0, "Echo", "", WS_POPUP, 0, 0, 1, 1, 0, 0, 0, nullptr);
  EXPECT_EQ(SendMessage(w, WM_USER, 20, 2), 42);
  // Cleared so that the error read below must come from the recursion.
  SetLastError(0);
  const LRESULT depth = SendMessage(w, WM_USER + 1, 0, 0);
  // Only a range is checked, so the exact limit may change without breaking the test.
  EXPECT_GT(depth, 10);
  EXPECT_LT(depth, 10000);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_STACK_OVERFLOW});
  EXPECT_EQ(SendMessage(w, WM_USER, 1, 0), 2) << "the window still works";
}

TEST_F(QueueTest, DestroyedWindowsLoseTheirQueuedMessagesAndTimers) {
  const HWND top = Top();
  const HWND other = Top();
  PostMessage(top, WM_USER, 0, 0);
  PostMessage(other, WM_USER, 0, 0);
  SetTimer(top, 1, 10, nullptr);
  DestroyWindow(top);
  WinTestAdvanceClock(100);
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.hwnd, other);
  EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  // The timer went with its window, so there is nothing left to kill.
  EXPECT_FALSE(KillTimer(top, 1));
}

TEST_F(QueueTest, PostedQueueIsBounded) {
  const HWND top = Top();
  // Nothing takes messages out, so posting must fail once 10000 are waiting. The bound of 20000
  // only keeps the loop finite if it does not.
  int posted = 0;
  while (posted < 20000 && PostMessage(top, WM_USER, 0, 0)) ++posted;
  EXPECT_EQ(posted, 10000);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_NOT_ENOUGH_QUOTA});
}

// Timer procedures get no context pointer, so their calls are collected in this shared list. A
// test must clear it before use.
std::vector<std::pair<UINT_PTR, DWORD>>& Ticks() {
  static std::vector<std::pair<UINT_PTR, DWORD>> ticks;
  return ticks;
}
void OnTick(HWND, UINT, UINT_PTR id, DWORD time) { Ticks().emplace_back(id, time); }
void Forged(HWND, UINT, UINT_PTR, DWORD) { Ticks().emplace_back(0xBAD, 0); }

TEST_F(QueueTest, WindowlessTimersCallTheirProcedure) {
  Ticks().clear();
  // Without a window the id passed in is not used: SetTimer picks one and returns it, and
  // KillTimer needs that value.
  const UINT_PTR a = SetTimer(0, 0, 50, OnTick);
  const UINT_PTR b = SetTimer(0, 0, 30, OnTick);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  WinTestAdvanceClock(60);
  WinTestPump();
  // At 60 the 30 ms timer has passed two periods and the 50 ms timer one, yet each ticks once. The
  // time handed over is the clock at 60, not the moment the timer fell due.
  ASSERT_EQ(Ticks().size(), 2u);
  EXPECT_EQ(Ticks()[0].first, b) << "the one due first";
  EXPECT_EQ(Ticks()[0].second, 60u);
  EXPECT_TRUE(KillTimer(0, a));
  EXPECT_TRUE(KillTimer(0, b));
  WinTestAdvanceClock(1000);
  WinTestPump();
  EXPECT_EQ(Ticks().size(), 2u);
}

TEST_F(QueueTest, ATimerMessageNamingAForeignProcedureCallsNothing) {
  Ticks().clear();
  const HWND top = Top();
  // The lParam of WM_TIMER names a procedure, but this one was never given to SetTimer, so the
  // pump must not call it, whether the message goes to a window or to the thread.
  PostMessage(top, WM_TIMER, 5, reinterpret_cast<LPARAM>(&Forged));
  PostMessage(0, WM_TIMER, 6, reinterpret_cast<LPARAM>(&Forged));
  WinTestPump();
  EXPECT_TRUE(Ticks().empty());
}

TEST_F(QueueTest, ResettingATimerRestartsItsPeriodAndShortPeriodsAreClamped) {
  const HWND top = Top();
  SetTimer(top, 3, 100, nullptr);
  WinTestAdvanceClock(80);
  // The second call with the same id replaces the timer, which is now due at 180 instead of 100.
  SetTimer(top, 3, 100, nullptr);
  WinTestAdvanceClock(80);
  MSG m;
  EXPECT_FALSE(PeekMessage(&m, 0, WM_TIMER, WM_TIMER, PM_NOREMOVE)) << "160 ms, but restarted at 80";
  WinTestAdvanceClock(20);
  EXPECT_TRUE(PeekMessage(&m, 0, WM_TIMER, WM_TIMER, PM_REMOVE));
  KillTimer(top, 3);
  // A period of 0 is raised to 10 ms: nothing at 9, due at 10. Timer 3 is killed first so that it
  // cannot answer the peek.
  SetTimer(top, 4, 0, nullptr);
  WinTestAdvanceClock(9);
  EXPECT_FALSE(PeekMessage(&m, 0, WM_TIMER, WM_TIMER, PM_NOREMOVE));
  WinTestAdvanceClock(1);
  ASSERT_TRUE(PeekMessage(&m, 0, WM_TIMER, WM_TIMER, PM_NOREMOVE));
  EXPECT_EQ(m.wParam, WPARAM{4});
}

TEST_F(QueueTest, TranslationFollowsShiftControlAndCapsLock) {
  const HWND top = Top();
  ShowWindow(top, SW_SHOW);
  WinTestPump();
  // The modifiers are bits, 1 for Shift and 2 for Control. Shift and Caps Lock together cancel
  // out, Control+C gives 3 as the third letter, and a ch of 0 means that no character may come.
  struct Case {
    UINT vk;
    UINT modifiers;
    bool caps;
    WPARAM ch;
  } cases[] = {
      {'Q', 0, false, 'q'},      {'Q', 1, false, 'Q'},         {'Q', 0, true, 'Q'},   {'Q', 1, true, 'q'},
      {'C', 2, false, 3},        {'1', 1, false, '!'},         {VK_OEM_2, 1, false, '?'},
      {VK_RETURN, 0, false, 13}, {VK_NUMPAD0 + 7, 0, false, '7'}, {VK_F2, 0, false, 0},
  };
  for (const Case& c : cases) {
    Log().clear();
    if (c.caps) WinTestKeyStroke(VK_CAPITAL);
    WinTestKeyStroke(c.vk, c.modifiers);
    // The second stroke switches Caps Lock off again, so the next case starts without it.
    if (c.caps) WinTestKeyStroke(VK_CAPITAL);
    WinTestPump();
    std::vector<WPARAM> chars;
    for (const Logged& l : Log())
      if (l.msg == WM_CHAR) chars.push_back(l.wParam);
    if (c.ch) {
      ASSERT_EQ(chars.size(), 1u) << c.vk;
      EXPECT_EQ(chars[0], c.ch) << c.vk;
    } else {
      EXPECT_TRUE(chars.empty()) << c.vk;
    }
  }
}

TEST_F(QueueTest, KeyStateFollowsTheQueueAndAsyncStateFollowsTheKeyboard) {
  const HWND top = Top();
  ShowWindow(top, SW_SHOW);
  WinTestPump();
  WinInputKey(VK_SHIFT, true);
  // A key that is down sets the top bit, which makes the 16-bit result negative. The low bit tells
  // whether a key such as Caps Lock is switched on.
  EXPECT_LT(GetAsyncKeyState(VK_SHIFT), 0);
  EXPECT_GE(GetKeyState(VK_SHIFT), 0) << "not yet taken from the queue";
  WinTestPump();
  EXPECT_LT(GetKeyState(VK_SHIFT), 0);
  WinInputKey(VK_SHIFT, false);
  WinTestPump();
  EXPECT_GE(GetKeyState(VK_SHIFT), 0);
  EXPECT_EQ(GetAsyncKeyState(VK_SHIFT), 0);
  EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 0);
  WinTestKeyStroke(VK_CAPITAL);
  WinTestPump();
  EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 1) << "toggled";
  const POINT p = ScreenOf(top, 5, 5);
  WinInputMouseMove(p.x, p.y);
  WinInputMouseButton(0, true);
  WinTestPump();
  EXPECT_LT(GetKeyState(VK_LBUTTON), 0);
  WinInputMouseButton(0, false);
  // Codes outside the range of virtual keys, here -1 and 300, read as not pressed.
  EXPECT_EQ(GetKeyState(-1), 0);
  EXPECT_EQ(GetAsyncKeyState(300), 0);
}

// The wheel goes to the window under the pointer: the turn in the high word of wParam
// (120 a notch, negative towards the user), the held buttons and keys in the low word,
// the pointer in screen coordinates; a window that leaves it to the default procedure
// hands it to its parent. The middle button makes its own messages.
TEST_F(QueueTest, TheWheelGoesToTheWindowUnderThePointerAndUpToItsParent) {
  const HWND top = Top();
  ShowWindow(top, SW_SHOW);
  const HWND child = Child(top, 1, 10, 10, 100, 80);
  WinTestPump();
  const POINT p = ScreenOf(child, 20, 30);
  WinInputMouseMove(p.x, p.y);
  // The middle button stays down through all the turns, so each wheel message must show MK_MBUTTON
  // in its low word.
  WinInputMouseButton(2, true);
  WinTestPump();
  Log().clear();
  const struct {
    int32_t delta;
  } turns[] = {{WHEEL_DELTA}, {-2 * WHEEL_DELTA}, {40}};
  for (const auto& turn : turns) {
    SCOPED_TRACE(turn.delta);
    Log().clear();
    WinInputMouseWheel(turn.delta);
    WinTestPump();
    std::vector<Logged> wheel;
    for (const Logged& l : Log())
      if (l.msg == WM_MOUSEWHEEL) wheel.push_back(l);
    ASSERT_EQ(wheel.size(), 2u) << "the child, then its parent";
    EXPECT_EQ(wheel[0].hwnd, child);
    EXPECT_EQ(wheel[1].hwnd, top);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheel[0].wParam), turn.delta);
    EXPECT_EQ(LOWORD(wheel[0].wParam), MK_MBUTTON);
    EXPECT_EQ(GET_X_LPARAM(wheel[0].lParam), p.x);
    EXPECT_EQ(GET_Y_LPARAM(wheel[0].lParam), p.y);
    EXPECT_EQ(wheel[1].wParam, wheel[0].wParam);
  }
  Log().clear();
  WinInputMouseButton(2, false);
  WinInputMouseWheel(0);
  WinTestPump();
  const std::vector<UINT> got = MessagesOf(child);
  EXPECT_NE(std::find(got.begin(), got.end(), WM_MBUTTONUP), got.end());
  EXPECT_EQ(std::find(got.begin(), got.end(), WM_MOUSEWHEEL), got.end()) << "no turn, no message";
}

TEST_F(QueueTest, MessagesCarryTheClockOfTheirEvent) {
  const HWND top = Top();
  ShowWindow(top, SW_SHOW);
  WinTestPump();
  WinTestAdvanceClock(1234);
  WinInputKey('A', true);
  WinTestAdvanceClock(10);
  MSG m;
  // Taken at 1244, the message still carries 1234, the time the key was pressed; GetMessageTime
  // reports that of the message last retrieved.
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.time, 1234u);
  EXPECT_EQ(GetMessageTime(), 1234);
  EXPECT_EQ(GetTickCount(), 1244u);
}

}  // namespace
}  // namespace wintest

namespace wintest {
namespace {

TEST_F(QueueTest, WaitingMovesTheClockToTheNextTimerOnly) {
  EXPECT_FALSE(WaitMessage()) << "nothing can come";
  const HWND top = Top();
  SetTimer(top, 1, 250, nullptr);
  WinTestAdvanceClock(100);
  // The clock stands at 100 and the timer is due at 250, so waiting moves it there instead of
  // blocking.
  EXPECT_TRUE(WaitMessage());
  EXPECT_EQ(GetTickCount(), 250u);
  PostMessage(top, WM_USER, 0, 0);
  // Resetting makes the timer due at 500, so a wait that overlooked the posted message would move
  // the clock on to there.
  SetTimer(top, 1, 250, nullptr);
  EXPECT_TRUE(WaitMessage());
  EXPECT_EQ(GetTickCount(), 250u) << "a queued message needs no waiting";
}

}  // namespace
}  // namespace wintest
