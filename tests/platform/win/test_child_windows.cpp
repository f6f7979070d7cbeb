// Overlapping child windows with captions, as the program's document windows are:
// what a closed, minimised or moved one uncovered is painted again, resizing the
// parent paints them again, a sibling painting below never covers the one above,
// a press raises the window under it, its caption drags it, and the top one shows
// the active caption.

#include "GdiFixture.h"
#include "platform/win/ChildCascade.h"
#include "tests/platform/SolidWindow.h"

namespace {

using namespace wintest;

constexpr COLORREF kGrey = RGB(128, 128, 128);
constexpr COLORREF kRed = RGB(200, 0, 0);
constexpr COLORREF kGreen = RGB(0, 160, 0);
constexpr DWORD kDocStyle = WS_CHILD | WS_VISIBLE | WS_OVERLAPPEDWINDOW;

class ChildWindowsTest : public GdiTestBase {
 protected:
  void SetUp() override {
    GdiTestBase::SetUp();
    for (const char* name : {"Solid", "SolidRedraw"}) {
      WNDCLASS wc{};
      wc.style = name[5] ? CS_HREDRAW | CS_VREDRAW : 0;
      wc.lpfnWndProc = SolidWindowProc;
      wc.hInstance = 1;
      wc.lpszClassName = name;
      ASSERT_NE(RegisterClass(&wc), 0);
    }
  }

  // A frame with two document windows: `upper_` over the lower right part of `lower_`.
  void Make(const char* frameClass = "Solid") {
    if (frame_) DestroyWindow(frame_);
    frame_ = CreateWindowEx(0, frameClass, "Frame", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, 0, 0, 1, nullptr);
    SetWindowLong(frame_, GWL_USERDATA, static_cast<LONG>(kGrey));
    // New children go below the ones made before: the upper one first.
    upper_ = Doc(100, 90, kGreen);
    lower_ = Doc(20, 20, kRed);
    WinTestPump();
    ASSERT_EQ(GetWindow(frame_, GW_CHILD), upper_);
  }
  HWND Doc(int32_t x, int32_t y, COLORREF colour) {
    const HWND doc = CreateWindowEx(0, "Solid", "Doc", kDocStyle, x, y, 200, 150, frame_, 0, 1, nullptr);
    SetWindowLong(doc, GWL_USERDATA, static_cast<LONG>(colour));
    InvalidateRect(doc, nullptr, TRUE);
    return doc;
  }
  // A point of the frame's client area inside both windows, clear of their frames.
  static constexpr POINT kOverlap{150, 140};
  uint32_t At(POINT p) { return Pixel(frame_, p.x, p.y); }
  // A point on the caption of `doc`, in screen coordinates.
  POINT CaptionOf(HWND doc) {
    RECT r;
    GetWindowRect(doc, &r);
    // Left of its buttons, and clear of the other window in every test here.
    return POINT{r.left + 130, r.top + GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION) / 2};
  }
  uint32_t CaptionColour(HWND doc) {
    POINT p = CaptionOf(doc);
    ScreenToClient(frame_, &p);
    return At(p);
  }

  HWND frame_ = 0;
  HWND upper_ = 0;
  HWND lower_ = 0;
};

TEST_F(ChildWindowsTest, TheWindowBehindIsPaintedAgainWhenTheOneOverItGoes) {
  struct Case {
    const char* name;
    void (*go)(HWND);
  };
  const Case cases[] = {{"closed", [](HWND h) { SendMessage(h, WM_SYSCOMMAND, SC_CLOSE, 0); }},
                        {"minimised", [](HWND h) { ShowWindow(h, SW_MINIMIZE); }},
                        {"hidden", [](HWND h) { ShowWindow(h, SW_HIDE); }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make();
    ASSERT_EQ(At(kOverlap), kGreen);
    c.go(upper_);
    WinTestPump();
    EXPECT_EQ(At(kOverlap), kRed);
    // Outside the lower window, the frame's own colour.
    EXPECT_EQ(At(POINT{280, 200}), kGrey);
  }
}

TEST_F(ChildWindowsTest, ResizingTheParentPaintsItsChildrenAgain) {
  for (const char* frameClass : {"Solid", "SolidRedraw"}) {
    SCOPED_TRACE(frameClass);
    Make(frameClass);
    const uint32_t active = CaptionColour(upper_);
    SetWindowPos(frame_, 0, 0, 0, 500, 380, SWP_NOMOVE | SWP_NOZORDER);
    WinTestPump();
    EXPECT_EQ(At(kOverlap), kGreen);
    EXPECT_EQ(At(POINT{40, 60}), kRed);
    EXPECT_EQ(CaptionColour(upper_), active) << "the upper window's frame was not drawn again";
    EXPECT_EQ(At(POINT{450, 350}), kGrey);
  }
}

TEST_F(ChildWindowsTest, ALowerWindowPaintingDoesNotCoverTheOneAboveIt) {
  Make();
  InvalidateRect(lower_, nullptr, TRUE);
  WinTestPump();
  EXPECT_EQ(At(kOverlap), kGreen);
  EXPECT_EQ(At(POINT{40, 60}), kRed);
}

TEST_F(ChildWindowsTest, TheTopWindowShowsTheActiveCaption) {
  Make();
  EXPECT_EQ(CaptionColour(upper_), GetSysColor(COLOR_ACTIVECAPTION));
  EXPECT_EQ(CaptionColour(lower_), GetSysColor(COLOR_INACTIVECAPTION));
  // Raised by the program: painted whole, frame and caption included.
  BringWindowToTop(lower_);
  WinTestPump();
  EXPECT_EQ(GetWindow(frame_, GW_CHILD), lower_);
  EXPECT_EQ(At(kOverlap), kRed);
  EXPECT_EQ(CaptionColour(lower_), GetSysColor(COLOR_ACTIVECAPTION));
  EXPECT_EQ(CaptionColour(upper_), GetSysColor(COLOR_INACTIVECAPTION));
  // The one left goes active when the top one closes.
  DestroyWindow(lower_);
  WinTestPump();
  EXPECT_EQ(CaptionColour(upper_), GetSysColor(COLOR_ACTIVECAPTION));
}

TEST_F(ChildWindowsTest, APressOnALowerWindowRaisesIt) {
  // On its client area, and on its caption.
  for (bool onCaption : {false, true}) {
    SCOPED_TRACE(onCaption);
    Make();
    const POINT p = onCaption ? CaptionOf(lower_) : ScreenOf(frame_, 40, 60);
    WinTestClick(p.x, p.y);
    WinTestPump();
    EXPECT_EQ(GetWindow(frame_, GW_CHILD), lower_);
    EXPECT_EQ(At(kOverlap), kRed);
    EXPECT_EQ(CaptionColour(lower_), GetSysColor(COLOR_ACTIVECAPTION));
    EXPECT_EQ(CaptionColour(upper_), GetSysColor(COLOR_INACTIVECAPTION));
  }
}

TEST_F(ChildWindowsTest, TheCaptionDragsTheWindowAndEscapePutsItBack) {
  for (bool escape : {false, true}) {
    SCOPED_TRACE(escape);
    Make();
    RECT before;
    GetWindowRect(upper_, &before);
    const POINT grip = CaptionOf(upper_);
    WinInputMouseMove(grip.x, grip.y);
    WinInputMouseButton(0, true);
    WinInputMouseMove(grip.x + 20, grip.y + 10);
    WinInputMouseMove(grip.x + 50, grip.y + 30);
    if (escape) WinInputKey(VK_ESCAPE, true);
    WinInputMouseButton(0, false);
    WinTestPump();
    RECT after;
    GetWindowRect(upper_, &after);
    const int32_t dx = escape ? 0 : 50, dy = escape ? 0 : 30;
    EXPECT_EQ(after.left, before.left + dx);
    EXPECT_EQ(after.top, before.top + dy);
    EXPECT_EQ(GetCapture(), HWND{0});
    // Painted where it went; what it uncovered shows the window below.
    EXPECT_EQ(At(POINT{160 + dx, 150 + dy}), kGreen);
    if (!escape) {
      EXPECT_EQ(At(POINT{130, 130}), kRed);
    }
  }
}

// A press on a frame edge or corner and a drag size the window: the named edges
// follow the pointer, the others stay; Escape puts it back; the smallest track size
// holds with the opposite edge in place.
TEST_F(ChildWindowsTest, AFrameEdgeSizesTheWindow) {
  struct Case {
    const char* name;
    int32_t px, py;  // the press, from the window's top-left (negative: from its right or bottom)
    int32_t dx, dy;  // the drag
    bool escape;
    RECT expected;  // offsets of left, top, right, bottom from where they were
  };
  const int32_t minWidth = GetSystemMetrics(SM_CXMINTRACK);
  const Case cases[] = {
      {"bottom-right", -2, -2, 30, 20, false, {0, 0, 30, 20}},
      {"right", -2, 60, 25, 40, false, {0, 0, 25, 0}},
      {"bottom", 60, -2, 40, -30, false, {0, 0, 0, -30}},
      {"top-left", 1, 1, -15, -10, false, {-15, -10, 0, 0}},
      {"left past the smallest", 1, 60, 190, 0, false, {200 - minWidth, 0, 0, 0}},
      {"escape", -2, -2, 30, 20, true, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make();
    RECT before;
    GetWindowRect(upper_, &before);
    const POINT press{c.px >= 0 ? before.left + c.px : before.right + c.px,
                      c.py >= 0 ? before.top + c.py : before.bottom + c.py};
    WinInputMouseMove(press.x, press.y);
    WinInputMouseButton(0, true);
    WinInputMouseMove(press.x + c.dx / 2, press.y + c.dy / 2);
    WinInputMouseMove(press.x + c.dx, press.y + c.dy);
    if (c.escape) WinInputKey(VK_ESCAPE, true);
    WinInputMouseButton(0, false);
    WinTestPump();
    RECT after;
    GetWindowRect(upper_, &after);
    EXPECT_EQ(after.left - before.left, c.expected.left);
    EXPECT_EQ(after.top - before.top, c.expected.top);
    EXPECT_EQ(after.right - before.right, c.expected.right);
    EXPECT_EQ(after.bottom - before.bottom, c.expected.bottom);
    EXPECT_EQ(GetCapture(), HWND{0});
    // The window paints its new size.
    POINT inside{after.right - 10, after.bottom - 10};
    ScreenToClient(frame_, &inside);
    EXPECT_EQ(At(inside), kGreen);
  }
}

// A new document window placed where another one's corner is goes a caption's
// height down and right of it, past each one already there.
TEST_F(ChildWindowsTest, NewDocumentWindowsCascade) {
  Make();
  const int32_t step = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME);
  RECT r{20, 20, 220, 170};
  CascadeChildRect(frame_, &r);
  EXPECT_EQ(r.left, 20 + step);
  EXPECT_EQ(r.top, 20 + step);
  EXPECT_EQ(r.right - r.left, 200);
  Doc(r.left, r.top, kRed);
  r = RECT{20, 20, 220, 170};
  CascadeChildRect(frame_, &r);
  EXPECT_EQ(r.left, 20 + 2 * step);
  EXPECT_EQ(r.top, 20 + 2 * step);
  // A free corner, and a step that would leave the frame's client area: no move.
  for (const RECT& stays : {RECT{5, 5, 50, 50}, RECT{100, 90, 390, 290}}) {
    r = stays;
    CascadeChildRect(frame_, &r);
    EXPECT_EQ(r.left, stays.left);
    EXPECT_EQ(r.top, stays.top);
  }
}

}  // namespace
