// The paint cycle: update rectangles, WM_PAINT, erasing, the paint hooks,
// redrawing and scrolling.

#include <algorithm>

#include "tests/platform/win/WinFixture.h"

namespace wintest {
namespace {

// Follows a window's invalid area from the calls that enlarge or validate it to the WM_PAINT made
// from it, and records what the paint hooks are given. SetUp shows a frameless window of 200 by
// 100 at the screen's origin, paints it and clears the log, so its client and screen coordinates
// agree and nothing is due. Tests that look at the area must do so before the next pump, because
// painting ends it.
class PaintTest : public WinTestBase {
 protected:
  void SetUp() override {
    WinTestBase::SetUp();
    top = Top("Top", WS_POPUP, 0, 0, 200, 100);  // no frame: client = window
    ShowWindow(top, SW_SHOW);
    WinTestPump();
    Log().clear();
  }
  void TearDown() override {
    // Empty hooks go in before the base fixture cleans up, so the cleanup does not call the
    // lambdas of the test that has just ended.
    WinSetPaintHooks(WinPaintHooks{});
    WinTestBase::TearDown();
  }
  // Passing FALSE asks for no erasing, and reading does not validate, so the paint is still due
  // afterwards.
  static RECT Update(HWND h) {
    RECT r;
    GetUpdateRect(h, &r, FALSE);
    return r;
  }
  HWND top = 0;
};

// Compares the edges, so two empty rectangles at different places are not the same.
bool Same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(PaintTest, InvalidAreasJoinIntoOneClippedRectangle) {
  const RECT a{10, 10, 20, 20}, b{50, 5, 300, 30};
  InvalidateRect(top, &a, FALSE);
  InvalidateRect(top, &b, FALSE);
  // The smallest rectangle around both is 10,5 to 300,30, and the client width cuts 300 to 200.
  EXPECT_TRUE(Same(Update(top), RECT{10, 5, 200, 30})) << "joined and cut to the client area";
  const RECT part{10, 5, 100, 30};
  ValidateRect(top, &part);
  EXPECT_TRUE(GetUpdateRect(top, nullptr, FALSE)) << "a part cannot be taken out of one rectangle";
  const RECT all{0, 0, 200, 100};
  ValidateRect(top, &all);
  EXPECT_FALSE(GetUpdateRect(top, nullptr, FALSE));
}

TEST_F(PaintTest, PaintComesOnceAndOnlyForVisibleWindows) {
  const HWND hidden = Child(top, 1, 0, 0, 50, 50, "TestWnd", WS_CHILD);
  InvalidateRect(hidden, nullptr, TRUE);
  MSG m;
  EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_NOREMOVE));
  InvalidateRect(top, nullptr, TRUE);
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, UINT{WM_PAINT});
  // WM_PAINT is made from the invalid area and is not an entry in the queue, so PM_REMOVE does not
  // use it up. Only dispatching it to a window that paints does.
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE)) << "a paint stays until it is validated";
  DispatchMessage(&m);
  EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_NOREMOVE));
}

LRESULT NeverPaints(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_PAINT) return 0;  // forgets BeginPaint
  return DefWindowProc(hwnd, msg, w, l);
}

TEST_F(PaintTest, AWindowThatNeverValidatesCannotHangThePump) {
  WNDCLASS wc;
  wc.lpfnWndProc = NeverPaints;
  wc.lpszClassName = "Lazy";
  ASSERT_NE(RegisterClass(&wc), 0);
  const HWND lazy = CreateWindowEx(0, "Lazy", "", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, 0, 0, 0, nullptr);
  ASSERT_NE(lazy, 0u);
  // Returning 0 leaves the area invalid, so a new WM_PAINT is always ready. The argument limits
  // the pump to 50 messages, and reaching that number shows that the limit ended it.
  EXPECT_EQ(WinTestPump(50), 50);
}

TEST_F(PaintTest, BeginPaintHandsOutTheAreaAndEndsTheUpdate) {
  const RECT r{5, 6, 7, 8};
  InvalidateRect(top, &r, FALSE);
  PAINTSTRUCT ps;
  const HDC dc = BeginPaint(top, &ps);
  EXPECT_NE(dc, 0u);
  EXPECT_TRUE(Same(ps.rcPaint, r));
  EXPECT_FALSE(ps.fErase) << "nothing asked for erasing";
  EXPECT_TRUE(EndPaint(top, &ps));
  EXPECT_FALSE(GetUpdateRect(top, nullptr, FALSE));
  BeginPaint(top, &ps);
  EXPECT_TRUE(Same(ps.rcPaint, RECT{})) << "outside a paint: nothing to paint";
  EndPaint(top, &ps);
}

struct HookLog {
  std::vector<std::string> calls;
};

TEST_F(PaintTest, HooksGiveTheDrawingLayerItsContextsAndErasing) {
  // Static because the hooks are lambdas without captures; cleared because it outlives a single
  // run of the test.
  static HookLog log;
  log.calls.clear();
  WinPaintHooks hooks;
  hooks.acquire = [](HWND, const RECT& r, void*) -> HDC {
    log.calls.push_back("acquire " + std::to_string(r.right));
    // An arbitrary handle: finding 77 again in the erase and release calls shows that the acquired
    // context is passed through.
    return 77;
  };
  hooks.release = [](HWND, HDC dc, void*) { log.calls.push_back("release " + std::to_string(dc)); };
  hooks.erase = [](HWND, HDC dc, HBRUSH brush, const RECT&, void*) {
    log.calls.push_back("erase " + std::to_string(dc) + " " + std::to_string(brush));
  };
  WinSetPaintHooks(hooks);
  WNDCLASS wc;
  wc.lpfnWndProc = DefWindowProc;
  wc.hbrBackground = 5;
  wc.lpszClassName = "Brushed";
  ASSERT_NE(RegisterClass(&wc), 0);
  const HWND w = CreateWindowEx(0, "Brushed", "", WS_POPUP | WS_VISIBLE, 0, 0, 30, 30, 0, 0, 0, nullptr);
  WinTestPump();
  const std::vector<std::string> expected = {"acquire 30", "erase 77 5", "release 77"};
  EXPECT_EQ(log.calls, expected);
  (void)w;
}

TEST_F(PaintTest, RedrawNowPaintsFrameAndChildrenAtOnce) {
  const HWND child = Child(top, 1, 0, 0, 20, 20);
  WinTestPump();
  Log().clear();
  RedrawWindow(top, nullptr, 0, RDW_INVALIDATE | RDW_FRAME | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  // No pump runs before the check, so all of this happens inside RedrawWindow. The frame and erase
  // messages follow WM_PAINT because they are sent while it is being handled, and the parent
  // finishes before its child.
  const std::vector<std::pair<HWND, UINT>> expected = {
      {top, WM_PAINT},   {top, WM_NCPAINT},   {top, WM_ERASEBKGND},
      {child, WM_PAINT}, {child, WM_NCPAINT}, {child, WM_ERASEBKGND}};
  std::vector<std::pair<HWND, UINT>> seen;
  for (const Logged& l : Log()) seen.emplace_back(l.hwnd, l.msg);
  EXPECT_EQ(seen, expected);
}

TEST_F(PaintTest, GrowingPaintsOnlyWhatWasUncovered) {
  const HWND plain = Child(top, 1, 0, 0, 50, 40, "TestWnd");
  WinTestPump();
  SetWindowPos(plain, 0, 0, 0, 60, 40, SWP_NOMOVE | SWP_NOZORDER);
  // The height stays at 40 and the width grows from 50 to 60, so only the new strip is due.
  EXPECT_TRUE(Same(Update(plain), RECT{50, 0, 60, 40}));
  WNDCLASS wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = "Redraw";
  ASSERT_NE(RegisterClass(&wc), 0);
  const HWND redraw = Child(top, 2, 0, 50, 50, 40, "Redraw");
  WinTestPump();
  SetWindowPos(redraw, 0, 0, 0, 60, 40, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_TRUE(Same(Update(redraw), RECT{0, 0, 60, 40})) << "redraw styles repaint it all";
}

TEST_F(PaintTest, HidingOrMovingAChildUncoversItsParent) {
  const HWND child = Child(top, 1, 10, 10, 20, 20);
  WinTestPump();
  ShowWindow(child, SW_HIDE);
  EXPECT_TRUE(Same(Update(top), RECT{10, 10, 30, 30}));
  WinTestPump();
  ShowWindow(child, SW_SHOW);
  // Clears what showing the child made due, so the area read below comes from the move alone.
  WinTestPump();
  MoveWindow(child, 50, 50, 20, 20, TRUE);
  EXPECT_TRUE(Same(Update(top), RECT{10, 10, 30, 30}));
}

TEST_F(PaintTest, ScrollingMovesBitsChildrenAndTheUpdate) {
  static RECT scrolled;
  static int32_t sdx = 0, sdy = 0;
  WinPaintHooks hooks;
  hooks.scroll = [](HWND, const RECT& area, int32_t dx, int32_t dy, void*) {
    scrolled = area;
    sdx = dx;
    sdy = dy;
  };
  WinSetPaintHooks(hooks);
  const HWND child = Child(top, 1, 10, 10, 20, 20);
  WinTestPump();
  const RECT pending{100, 50, 110, 60};
  InvalidateRect(top, &pending, FALSE);
  // The pending area moves from 50..60 to 35..45 down, and the uncovered strip is 85 to 100 across
  // the full width. One rectangle around both gives 0,35 to 200,100. The child moves along, from
  // 10 to -5.
  ScrollWindow(top, 0, -15, nullptr, nullptr);
  EXPECT_TRUE(Same(scrolled, RECT{0, 0, 200, 100}));
  EXPECT_EQ(sdy, -15);
  EXPECT_EQ(sdx, 0);
  // The pending area moved up; the strip at the bottom is new.
  EXPECT_TRUE(Same(Update(top), RECT{0, 35, 200, 100}));
  RECT r;
  GetWindowRect(child, &r);
  EXPECT_EQ(r.top, -5);
}

}  // namespace
}  // namespace wintest
