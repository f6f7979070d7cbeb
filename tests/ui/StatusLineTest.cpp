// The status line: its text and progress gauge, painted only when something shown
// changed; the gauge's share, frame and ticks at hand-computed pixels.
#include "ControlsTestSupport.h"
#include "ui/StatLine.h"

namespace uitest {
namespace {

const char* const kEmptyPane = "window Pane\n  kind modeless\n  bounds 100 100 499 399\nend\n";

constexpr COLORREF kBlack = RGB(0, 0, 0), kWhite = RGB(255, 255, 255), kGrey = RGB(128, 128, 128),
                   kFace = RGB(192, 192, 192);

class StatusLine : public ControlsFixture {
 protected:
  void SetUp() override {
    ControlsFixture::SetUp();
    LoadPane(kEmptyPane);
    OpenPane();
    bar = CreateStatusBar(WintFirstInstance(pane)->window, RECT{0, 0, 300, 24});
    ASSERT_NE(bar, 0u);
    WinTestPump();
    UpdateWindow(bar);
  }
  HWND bar = 0;
};

TEST_F(StatusLine, OnlyAChangeOfTextOrProgressRepaints) {
  EXPECT_EQ(Text(bar), "");
  enum Action { kText, kShow, kValue };
  struct Step {
    Action action;
    const char* text;
    int32_t value;
    int32_t paints;
  };
  const Step steps[] = {
      {kText, "Ready", 0, 1}, {kText, "Ready", 0, 0},  // the same text once
      {kShow, nullptr, 1, 1}, {kValue, nullptr, 30, 1}, {kValue, nullptr, 30, 0},
      {kShow, nullptr, 0, 1},  // off: the value goes back to 0
      {kValue, nullptr, 70, 0},  // hidden progress repaints nothing
  };
  for (const Step& s : steps) {
    const int32_t before = StatusLinePaintCount();
    if (s.action == kText) SetWindowText(bar, s.text);
    else if (s.action == kShow) ShowProgress(bar, s.value);
    else SetProgressValue(bar, s.value);
    EXPECT_EQ(StatusLinePaintCount() - before, s.paints) << s.action << " " << s.value;
  }
  EXPECT_EQ(Text(bar), "Ready");
  ShowProgress(bar, 0);
  EXPECT_EQ(GetProgressValue(bar), 0);
  // Longer texts are cut to 255 characters.
  SetStatusText(bar, std::string(300, 'x').c_str());
  EXPECT_EQ(Text(bar), std::string(255, 'x'));
}

// 300 x 24 without text: the gauge runs from x = 285 - 10 - 243 = 32 to 275, y 8 to 18.
TEST_F(StatusLine, TheGaugeShowsItsShareAndTicks) {
  struct Probe {
    int32_t x, y;
    COLORREF colour;
  };
  struct Case {
    int32_t value;
    std::vector<Probe> probes;
  };
  const Case cases[] = {
      {50,
       {{32, 12, kBlack}, {274, 12, kBlack}, {100, 8, kBlack}, {100, 17, kBlack},  // the frame
        {100, 12, kGrey}, {151, 12, kGrey}, {152, 12, kBlack}, {200, 12, kWhite},  // half filled
        {153, 11, kBlack}, {153, 10, kWhite},                                         // tick 10: long
        {141, 15, kBlack}, {141, 14, kGrey}, {165, 15, kBlack}, {165, 14, kWhite}}},  // 9 and 11: short
      {0, {{33, 12, kWhite}, {100, 12, kWhite}, {32, 12, kBlack}}},
      {100, {{272, 12, kGrey}, {274, 12, kBlack}}},
  };
  ShowProgress(bar, 1);
  for (const Case& c : cases) {
    SetProgressValue(bar, c.value);
    for (const Probe& p : c.probes) EXPECT_EQ(Pixel(bar, p.x, p.y), p.colour) << c.value << ": " << p.x << "," << p.y;
  }
  // The sunken field's top edges and the grip's lines.
  EXPECT_EQ(Pixel(bar, 100, 0), kGrey);
  EXPECT_EQ(Pixel(bar, 100, 1), kWhite);
  EXPECT_EQ(Pixel(bar, 298, 23), kGrey);
  EXPECT_EQ(Pixel(bar, 296, 23), kWhite);
  // Without the gauge the middle is the face colour.
  ShowProgress(bar, 0);
  EXPECT_EQ(Pixel(bar, 100, 12), kFace);
}

}  // namespace
}  // namespace uitest
