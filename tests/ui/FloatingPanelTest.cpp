// Floating panels: under the older window look they draw their own caption band with
// a close box that is pushed, tracked and released by the panel itself.
#include "ControlsTestSupport.h"
#include "ui/EFloatng.h"

namespace uitest {
namespace {

const char* const kFloating =
    "window Pane\n  kind modeless\n  bounds 100 100 299 199\n  flags shown sysmenu floating\nend\n";

constexpr COLORREF kBlack = RGB(0, 0, 0), kWhite = RGB(255, 255, 255), kCaption = RGB(0, 0, 128);

class FloatingPanels : public ControlsFixture {
 protected:
  void SetUp() override {
    ControlsFixture::SetUp();
    SetNewWinUI(0);
    LoadPane(kFloating);
    OpenPane();
    panel = dynamic_cast<EFloatng*>(WintFirstInstance(pane));
    ASSERT_NE(panel, nullptr);
    fw = GetSystemMetrics(SM_CXBORDER);
    fh = GetSystemMetrics(SM_CYBORDER);
    box = GetSystemMetrics(SM_CXSIZE);
    GetWindowRect(panel->window, &outer);
  }
  void TearDown() override {
    SetNewWinUI(1);
    ControlsFixture::TearDown();
  }
  COLORREF WindowPixel(int32_t x, int32_t y) {
    HDC dc = GetWindowDC(panel->window);
    const COLORREF c = GetPixel(dc, x, y) & 0xFFFFFF;
    ReleaseDC(panel->window, dc);
    return c;
  }
  void MouseAt(int32_t x, int32_t y) {
    WinInputMouseMove(outer.left + x, outer.top + y);
    WinTestPump();
  }
  void Button(bool down) {
    WinInputMouseButton(0, down);
    WinTestPump();
  }

  EFloatng* panel = nullptr;
  int32_t fw = 0, fh = 0, box = 0;
  RECT outer{};
};

TEST_F(FloatingPanels, TheOwnCaptionBandSitsAboveTheClientArea) {
  EXPECT_EQ(GetSmallCaptionHeight(), kFloatCaptionHeight);
  RECT client{};
  GetClientRect(panel->window, &client);
  const int32_t width = outer.right - outer.left, height = outer.bottom - outer.top;
  EXPECT_EQ(client.right, width - 2 * fw);
  EXPECT_EQ(client.bottom, height - 2 * fh - kFloatCaptionHeight);
  const int32_t last = width - 1 - fw;  // the band's right edge
  struct Probe {
    int32_t x, y;
    COLORREF colour;
  };
  const Probe probes[] = {
      {last - 10, fh + 6, kCaption},            // the band's fill
      {last - 10, fh + 13, kBlack},             // the line along its bottom
      {last - 10, fh, kWhite},                  // raised: white top edge
      {last - 1, fh + 6, kBlack},               // black right edge, one pixel in
      {fw + box + 1, fh + 6, kWhite},           // the band's bevel starts right of the close box
      {fw + 5, fh, kWhite},                     // the close box raised
      {fw + box, fh + 6, kBlack},
  };
  for (const Probe& p : probes) EXPECT_EQ(WindowPixel(p.x, p.y), p.colour) << p.x << "," << p.y;
  // The band drags the panel.
  EXPECT_EQ(SendMessage(panel->window, WM_NCHITTEST, 0, MAKELPARAM(outer.left + 100, outer.top + fh + 6)), HTCAPTION);
}

TEST_F(FloatingPanels, TheCloseBoxClosesOnlyWhenReleasedOnIt) {
  struct Step {
    int32_t x, y;  // window coordinates
    int32_t button;  // 1 down, 0 up, -1 move only
    int32_t down;
    bool open;
  };
  const Step steps[] = {
      {fw + 5, fh + 6, 1, 1, true},     // pushed in
      {fw + 100, fh + 6, -1, 0, true},  // outside: out again
      {fw + 6, fh + 6, -1, 1, true},    // back: in again
      {fw + 100, fh + 30, 0, 0, true},  // released outside: stays open
      {fw + box - 4, fh + 3, 1, 1, true},   // away from the first press: no double click
      {fw + box - 3, fh + 4, 0, 0, false},  // released on the box: closed
  };
  for (const Step& s : steps) {
    MouseAt(s.x, s.y);
    if (s.button >= 0) Button(s.button == 1);
    const bool open = WintFirstInstance(pane) == panel && IsWindowVisible(panel->window);
    EXPECT_EQ(open, s.open) << s.x << "," << s.y;
    if (!open) break;
    EXPECT_EQ(panel->closeBoxDown, s.down) << s.x << "," << s.y;
    EXPECT_EQ(WindowPixel(fw + 5, fh), s.down ? kBlack : kWhite) << s.x << "," << s.y;
  }
}

}  // namespace
}  // namespace uitest
