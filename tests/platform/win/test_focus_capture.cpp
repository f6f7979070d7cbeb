// Activation, focus, capture and where mouse and keys go.

#include <algorithm>

#include "tests/platform/win/WinFixture.h"

namespace wintest {
namespace {

using FocusTest = WinTestBase;

// Picks the wanted messages out of the log, keeping their order and their windows, so that a
// sequence running across several windows can be compared as a whole.
std::vector<std::pair<HWND, UINT>> Events(std::initializer_list<UINT> keep) {
  std::vector<std::pair<HWND, UINT>> out;
  for (const Logged& l : Log())
    if (std::find(keep.begin(), keep.end(), l.msg) != keep.end()) out.emplace_back(l.hwnd, l.msg);
  return out;
}

TEST_F(FocusTest, CaptureKeepsTheMouseOnTheCapturingWindow) {
  const HWND top = Top();
  ShowWindow(top, SW_SHOW);
  const HWND a = Child(top, 1, 0, 0, 50, 50);
  const HWND b = Child(top, 2, 100, 0, 50, 50);
  WinTestPump();
  // Set before the log is cleared, so that just the mouse input is recorded.
  SetCapture(a);
  Log().clear();
  const POINT inB = ScreenOf(b, 10, 10);
  WinInputMouseMove(inB.x, inB.y);
  WinInputMouseButton(0, true);
  WinInputMouseButton(0, false);
  WinTestPump();
  EXPECT_TRUE(MessagesOf(b).empty()) << "not even a hit test";
  const auto seen = MessagesOf(a);
  const std::vector<UINT> expected = {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP};
  EXPECT_EQ(seen, expected);
  // A reference into the log, to be used before the log is cleared again.
  const Logged& move = Log().front();
  // b begins at x 100 in the parent and a at 0, so 10 inside b is 110 for a.
  EXPECT_EQ(GET_X_LPARAM(move.lParam), 110) << "client coordinates of the capturing window";
  const POINT outside = ScreenOf(top, -50, -50);
  Log().clear();
  WinInputMouseMove(outside.x, outside.y);
  WinTestPump();
  ASSERT_EQ(MessagesOf(a).size(), 1u);
  // The coordinate is a signed 16-bit half of lParam; read without its sign, -50 would come out as
  // 65486.
  EXPECT_EQ(GET_X_LPARAM(Log().front().lParam), -50) << "even outside every window";

  Log().clear();
  // The former holder is returned and is also told by message that it lost the capture.
  EXPECT_EQ(SetCapture(b), a);
  EXPECT_EQ(Events({WM_CAPTURECHANGED}), (std::vector<std::pair<HWND, UINT>>{{a, WM_CAPTURECHANGED}}));
  ReleaseCapture();
  EXPECT_EQ(GetCapture(), 0u);
  Log().clear();
  WinInputMouseMove(inB.x, inB.y);
  WinTestPump();
  EXPECT_EQ(MessagesOf(a).size(), 0u);
  EXPECT_FALSE(MessagesOf(b).empty()) << "hit testing again";
}

// The order is the point of this test: the window under the mouse is asked first, the old one is
// deactivated before the new one is activated, then the focus moves, and the button press arrives
// last.
TEST_F(FocusTest, ClickingAnInactiveWindowActivatesItFirst) {
  const HWND first = Top("first", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200);
  const HWND second = Top("second", WS_OVERLAPPEDWINDOW, 300, 0, 200, 200);
  ShowWindow(first, SW_SHOW);
  ShowWindow(second, SW_SHOW);
  WinTestPump();
  // The window shown last is the active one, which leaves the first inactive for the click.
  ASSERT_EQ(GetActiveWindow(), second);
  Log().clear();
  const POINT p = ScreenOf(first, 20, 20);
  WinTestClick(p.x, p.y);
  WinTestPump();
  const auto seen = Events({WM_MOUSEACTIVATE, WM_NCACTIVATE, WM_ACTIVATE, WM_KILLFOCUS, WM_SETFOCUS, WM_LBUTTONDOWN});
  const std::vector<std::pair<HWND, UINT>> expected = {
      {first, WM_MOUSEACTIVATE}, {second, WM_NCACTIVATE}, {second, WM_ACTIVATE}, {first, WM_NCACTIVATE},
      {first, WM_ACTIVATE},      {second, WM_KILLFOCUS},  {first, WM_SETFOCUS},  {first, WM_LBUTTONDOWN},
  };
  EXPECT_EQ(seen, expected);
  const auto act = std::find_if(Log().begin(), Log().end(),
                                [&](const Logged& l) { return l.hwnd == first && l.msg == WM_ACTIVATE; });
  // The low word tells how the activation came about, here by a click.
  EXPECT_EQ(LOWORD(act->wParam), WORD{WA_CLICKACTIVE});
  EXPECT_EQ(GetActiveWindow(), first);
  // Asking from either window of the same level gives the topmost one.
  EXPECT_EQ(GetWindow(second, GW_HWNDFIRST), first) << "on top of the z-order";
}

// Logs like the other test windows, but answers the activation question with a refusal that also
// discards the button press.
LRESULT NoActivate(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  Log().push_back(Logged{hwnd, msg, w, l});
  if (msg == WM_MOUSEACTIVATE) return MA_NOACTIVATEANDEAT;
  return DefWindowProc(hwnd, msg, w, l);
}

TEST_F(FocusTest, AWindowCanRefuseActivationAndEatTheClick) {
  WNDCLASS wc;
  wc.lpfnWndProc = NoActivate;
  wc.lpszClassName = "Palette";
  ASSERT_NE(RegisterClass(&wc), 0);
  const HWND main = Top("main", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200);
  ShowWindow(main, SW_SHOW);
  const HWND palette = CreateWindowEx(0, "Palette", "", WS_POPUP | WS_VISIBLE, 400, 0, 100, 100, 0, 0, 0, nullptr);
  ASSERT_NE(palette, 0u);
  // The palette was created visible, so the main window is made active explicitly before the
  // click.
  SetActiveWindow(main);
  WinTestPump();
  Log().clear();
  // Falls inside the palette, which covers 400 to 500 across and 0 to 100 down.
  WinTestClick(410, 10);
  WinTestPump();
  EXPECT_EQ(GetActiveWindow(), main);
  const auto msgs = MessagesOf(palette);
  EXPECT_EQ(std::count(msgs.begin(), msgs.end(), WM_LBUTTONDOWN), 0);
  EXPECT_EQ(std::count(msgs.begin(), msgs.end(), WM_LBUTTONUP), 1) << "only the press is eaten";
}

// The loser of the focus is told first and given the window that gains it; the gainer is then
// given the one that lost it.
TEST_F(FocusTest, FocusChangesNameEachOther) {
  const HWND top = Top();
  ShowWindow(top, SW_SHOW);
  const HWND a = Child(top, 1, 0, 0, 10, 10);
  const HWND b = Child(top, 2, 20, 0, 10, 10);
  SetFocus(a);
  Log().clear();
  EXPECT_EQ(SetFocus(b), a);
  // Exactly two messages, so both entries read below exist.
  ASSERT_EQ(Log().size(), 2u);
  EXPECT_EQ(Log()[0].hwnd, a);
  EXPECT_EQ(Log()[0].msg, UINT{WM_KILLFOCUS});
  EXPECT_EQ(Log()[0].wParam, WPARAM{b});
  EXPECT_EQ(Log()[1].hwnd, b);
  EXPECT_EQ(Log()[1].msg, UINT{WM_SETFOCUS});
  EXPECT_EQ(Log()[1].wParam, WPARAM{a});
  Log().clear();
  EXPECT_EQ(SetFocus(b), b);
  EXPECT_TRUE(Log().empty()) << "no change, no messages";
}

TEST_F(FocusTest, FocusingAChildOfAnInactiveWindowActivatesIt) {
  const HWND one = Top("one");
  const HWND two = Top("two");
  ShowWindow(one, SW_SHOW);
  ShowWindow(two, SW_SHOW);
  const HWND child = Child(one, 1, 0, 0, 10, 10);
  // The window named two was shown last and is active until here; moving the focus into one has to
  // bring that window's activation along.
  SetFocus(child);
  EXPECT_EQ(GetActiveWindow(), one);
  EXPECT_EQ(GetFocus(), child);
}

TEST_F(FocusTest, AnotherApplicationTakesActivationAndFocus) {
  const HWND top = Top();
  ShowWindow(top, SW_SHOW);
  WinTestPump();
  Log().clear();
  WinTestActivateOtherApplication();
  EXPECT_EQ(GetActiveWindow(), 0u);
  EXPECT_EQ(GetFocus(), 0u);
  const auto seen = Events({WM_NCACTIVATE, WM_ACTIVATE, WM_ACTIVATEAPP, WM_KILLFOCUS});
  const std::vector<std::pair<HWND, UINT>> expected = {
      {top, WM_NCACTIVATE}, {top, WM_ACTIVATE}, {top, WM_ACTIVATEAPP}, {top, WM_KILLFOCUS}};
  EXPECT_EQ(seen, expected);
  const auto app = std::find_if(Log().begin(), Log().end(), [](const Logged& l) { return l.msg == WM_ACTIVATEAPP; });
  // FALSE says that the application is being left, not entered.
  EXPECT_EQ(app->wParam, WPARAM{FALSE});
}

TEST_F(FocusTest, DestroyingTheActiveWindowActivatesItsOwner) {
  const HWND owner = Top("owner");
  ShowWindow(owner, SW_SHOW);
  // As a popup with an owner this is a top-level window and no child, so activation can return to
  // the owner when it goes.
  const HWND dialog = CreateWindowEx(0, "TestWnd", "dialog", WS_POPUP | WS_CAPTION | WS_VISIBLE, 10, 10, 100, 100,
                                     owner, 0, 1, nullptr);
  const HWND field = Child(dialog, 1, 0, 0, 10, 10);
  SetFocus(field);
  ASSERT_EQ(GetActiveWindow(), dialog);
  Log().clear();
  DestroyWindow(dialog);
  EXPECT_EQ(GetActiveWindow(), owner);
  EXPECT_EQ(GetFocus(), owner);
  const auto seen = Events({WM_KILLFOCUS, WM_DESTROY});
  ASSERT_FALSE(seen.empty());
  // The field is told while it still exists, ahead of any WM_DESTROY.
  EXPECT_EQ(seen.front(), (std::pair<HWND, UINT>{field, WM_KILLFOCUS})) << "the focus leaves before the destroy";
}

TEST_F(FocusTest, DisabledWindowsHearNoMouse) {
  const HWND top = Top();
  ShowWindow(top, SW_SHOW);
  const HWND panel = Child(top, 1, 0, 0, 100, 100);
  const HWND inner = Child(panel, 2, 10, 10, 20, 20);
  // Only the panel is disabled; the inner window's own state stays enabled.
  EnableWindow(panel, FALSE);
  WinTestPump();
  Log().clear();
  const POINT p = ScreenOf(inner, 5, 5);
  WinTestClick(p.x, p.y);
  WinTestPump();
  EXPECT_TRUE(MessagesOf(inner).empty()) << "a disabled parent shuts its children off";
  EXPECT_TRUE(MessagesOf(panel).empty());
}

TEST_F(FocusTest, KeysWithoutFocusGoToTheActiveWindowAsSystemKeys) {
  const HWND top = Top();
  ShowWindow(top, SW_SHOW);
  // Takes the focus away without deactivating the window, so keys have no focus window to go to.
  SetFocus(0);
  WinTestPump();
  Log().clear();
  WinTestKeyStroke('Z');
  WinTestPump();
  const auto seen = MessagesOf(top);
  ASSERT_FALSE(seen.empty());
  // Without a focus window even a plain letter arrives as a system key instead of WM_KEYDOWN.
  EXPECT_EQ(seen.front(), UINT{WM_SYSKEYDOWN});
}

// The window lies at 100, 100 on the screen, hence the 100 added to the points of the table. The
// caption point 100, 10 is therefore the screen position 200, 110 used for the real press further
// down.
TEST_F(FocusTest, NonClientClicksCarryTheHitCodeAndScreenPosition) {
  struct Case {
    const char* what;
    int32_t x, y;  // window coordinates
    LRESULT hit;
  } cases[] = {
      {"caption", 100, 10, HTCAPTION}, {"system menu", 8, 10, HTSYSMENU}, {"close box", 390, 10, HTCLOSE},
      {"maximise box", 375, 10, HTMAXBUTTON}, {"minimise box", 357, 10, HTMINBUTTON},
      {"left frame", 1, 100, HTLEFT},   {"bottom right", 398, 298, HTBOTTOMRIGHT},
  };
  for (const Case& c : cases) {
    const HWND top = Top();
    ShowWindow(top, SW_SHOW);
    WinTestPump();
    EXPECT_EQ(SendMessage(top, WM_NCHITTEST, 0, MAKELPARAM(100 + c.x, 100 + c.y)), c.hit) << c.what;
    // Destroyed in each turn, so the next window is tested alone on the screen.
    DestroyWindow(top);
  }
  const HWND top = Top();
  ShowWindow(top, SW_SHOW);
  WinTestPump();
  Log().clear();
  WinInputMouseMove(200, 110);
  WinInputMouseButton(0, true);
  WinTestPump();
  const auto down = std::find_if(Log().begin(), Log().end(), [](const Logged& l) { return l.msg == WM_NCLBUTTONDOWN; });
  ASSERT_NE(down, Log().end());
  EXPECT_EQ(down->wParam, WPARAM{HTCAPTION});
  // Messages for the frame carry screen coordinates, where the client ones would be smaller.
  EXPECT_EQ(GET_X_LPARAM(down->lParam), 200);
  // Lets go of the button, so that it does not stay down after the test.
  WinInputMouseButton(0, false);
  WinTestPump();
}

TEST_F(FocusTest, CloseBoxAndAltF4CloseTheWindow) {
  HWND top = Top();
  ShowWindow(top, SW_SHOW);
  WinTestPump();
  // The close box at 390, 10 in the window, moved to the screen by the window's position.
  WinTestClick(100 + 390, 100 + 10);
  WinTestPump();
  EXPECT_FALSE(IsWindow(top));
  top = Top();
  ShowWindow(top, SW_SHOW);
  WinTestPump();
  // The modifier 4 is Alt, which makes F4 a system key that closes the window.
  WinTestKeyStroke(VK_F4, 4);
  WinTestPump();
  EXPECT_FALSE(IsWindow(top));
}

}  // namespace
}  // namespace wintest

namespace wintest {
namespace {

TEST_F(FocusTest, CursorsComeFromTheSystemOrByName) {
  // A system cursor's handle is its identifier, which is why the two can be compared directly.
  EXPECT_EQ(LoadCursor(0, IDC_WAIT), HCURSOR{IDC_WAIT});
  // An identifier the system does not have gives 0.
  EXPECT_EQ(LoadCursor(0, 12345u), 0u);
  const HCURSOR hand = LoadCursor(1, "HandCursor");
  EXPECT_NE(hand, 0u);
  // Names are matched without regard to case.
  EXPECT_EQ(LoadCursor(1, "handcursor"), hand) << "one handle per name";
  EXPECT_NE(LoadCursor(1, "Other"), hand);
  EXPECT_EQ(LoadCursor(1, static_cast<const char*>(nullptr)), 0u);
  SetCursor(IDC_ARROW);
  // SetCursor answers with the cursor that was set before.
  EXPECT_EQ(SetCursor(hand), HCURSOR{IDC_ARROW});
  EXPECT_EQ(GetCursor(), hand);
  // The display count starts at 0: hiding takes it to -1 and showing brings it back, so the test
  // leaves it as found.
  EXPECT_EQ(ShowCursor(FALSE), -1);
  EXPECT_EQ(ShowCursor(TRUE), 0);
}

TEST_F(FocusTest, MovingOverAWindowShowsItsClassCursor) {
  WNDCLASS wc;
  // The default procedure is enough here, as it is what sets the class cursor when the mouse moves
  // over the client area.
  wc.lpfnWndProc = DefWindowProc;
  wc.hCursor = IDC_CROSS;
  wc.lpszClassName = "Cross";
  ASSERT_NE(RegisterClass(&wc), 0);
  const HWND w = CreateWindowEx(0, "Cross", "", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, 0, 0, 0, nullptr);
  ASSERT_NE(w, 0u);
  // Starts without a cursor, so the cross found below can only come from the move.
  SetCursor(0);
  WinInputMouseMove(10, 10);
  WinTestPump();
  EXPECT_EQ(GetCursor(), HCURSOR{IDC_CROSS});
  POINT p;
  GetCursorPos(&p);
  EXPECT_EQ(p.x, 10);
}

}  // namespace
}  // namespace wintest

namespace wintest {
namespace {

TEST_F(FocusTest, OwnedWindowsStayAboveTheirOwner) {
  const HWND frame = Top("frame", WS_OVERLAPPEDWINDOW, 0, 0, 600, 400);
  const HWND palette =
      CreateWindowEx(0, "TestWnd", "palette", WS_POPUP | WS_VISIBLE, 10, 10, 100, 100, frame, 0, 1, nullptr);
  // Same place and size as the frame and shown after it, so it covers both the frame and the
  // palette at 50, 50.
  const HWND other = Top("other", WS_OVERLAPPEDWINDOW, 0, 0, 600, 400);
  ShowWindow(frame, SW_SHOW);
  ShowWindow(other, SW_SHOW);
  ASSERT_EQ(GetActiveWindow(), other);
  EXPECT_EQ(WindowFromPoint(POINT{50, 50}), other);
  SetActiveWindow(frame);
  EXPECT_EQ(WindowFromPoint(POINT{50, 50}), palette) << "the palette comes up with its owner";
  // The previous window in the z-order is the one directly above.
  EXPECT_EQ(GetWindow(frame, GW_HWNDPREV), palette);
  // The call returns the old value, and 0 is also the answer for a window without an owner; only
  // the last error tells a refusal apart, so it is cleared first.
  SetLastError(0);
  // The frame already owns the palette, so the palette cannot become the owner of the frame.
  EXPECT_EQ(SetWindowLong(frame, GWL_HWNDPARENT, static_cast<LONG>(palette)), 0) << "no owner cycles";
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_WINDOW_HANDLE});
  EXPECT_EQ(GetWindow(frame, GW_OWNER), 0u);
}

}  // namespace
}  // namespace wintest
