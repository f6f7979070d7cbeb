// The scroll bar: clicks on the system bar come back through the parent as scroll
// requests; the bar moves, tells its parent what happened by its change code, runs
// its Click word and writes its state into the bound SCRL variable.
#include <cstring>

#include "ControlsTestSupport.h"
#include "platform/korvath/Memory.h"
#include "ui/EScroll.h"

namespace uitest {
namespace {

const char* const kBar =
    "window Pane\n"
    "  kind modeless\n"
    "  bounds 100 100 499 399\n"
    "  script\n"
    "void ClickBar() { DoCommand(30); }\n"
    "  end-script\n"
    "  item Bar\n    kind scroll\n    bounds 10 10 209 25\n  end\n"
    "  item Tall\n    kind scroll\n    bounds 250 10 265 109\n  end\n"
    "end\n";

class ScrollBar : public ControlsFixture {
 protected:
  void SetUp() override {
    ControlsFixture::SetUp();
    LoadPane(kBar);
    handle = MemNewHandle(kScrollStateSize);
    ASSERT_NE(handle, 0u);
    Store({1020, 0, 1024, 1, 8, 1});
    ASSERT_GE(AddNote(notify, "bar", &handle, MakeTag("SCRL")), 0);
    HookUpItem(ItemNamed("Bar"), "bar");
    OpenPane();
    bar = Element<EScroll>("Bar");
    ASSERT_NE(bar, nullptr);
    TakeCommands();
  }
  void TearDown() override {
    ControlsFixture::TearDown();
    MemHandleRelease(handle);
  }
  void Store(const ScrollBarState& s) {
    auto* bytes = static_cast<int32_t*>(MemHandleLock(handle));
    const int32_t v[6] = {s.position, s.minimum, s.maximum, s.lineStep, s.pageStep, s.enabled};
    std::memcpy(bytes, v, sizeof v);
    MemHandleUnlock(handle);
  }
  int32_t StoredPosition() { return *static_cast<int32_t*>(MemHandleDref(handle)); }
  void ClickBarAt(int32_t x, int32_t y) {
    POINT p{x, y};
    ClientToScreen(bar->window, &p);
    WinTestClick(p.x, p.y);
    WinTestPump();
  }
  // The parent's scroll message, as the system bar sends it.
  void Request(WORD code, int32_t thumb = 0) {
    SendMessage(GetParent(bar->window), WM_HSCROLL, MAKEWPARAM(code, thumb), static_cast<LPARAM>(bar->window));
  }

  MemHandle handle = 0;
  EScroll* bar = nullptr;
};

TEST_F(ScrollBar, ItShowsItsVariableAndLiesAlongItsLongerSide) {
  EXPECT_EQ(bar->GetValue(), 1020);
  EXPECT_EQ(bar->state.pageStep, 8);
  EXPECT_FALSE(GetWindowLong(bar->window, GWL_STYLE) & SBS_VERT);
  auto* tall = Element<EScroll>("Tall");
  ASSERT_NE(tall, nullptr);
  EXPECT_TRUE(GetWindowLong(tall->window, GWL_STYLE) & SBS_VERT);
  EXPECT_EQ(tall->GetValue(), 0);
  EXPECT_EQ(tall->state.maximum, 1024);
  // 200 x 16, arrows of 16: the thumb's white left edge at 16 + 152 x 1020 / 1024 = 167,
  // the light track just before it.
  EXPECT_EQ(Pixel(bar->window, 167, 8), RGB(255, 255, 255));
  EXPECT_EQ(Pixel(bar->window, 166, 8), RGB(223, 223, 223));
}

TEST_F(ScrollBar, RequestsMoveTheBarAndReportWhatHappened) {
  struct Case {
    const char* what;
    int32_t x;          // where the click lands, or -1 for a message from the parent
    WORD code;
    int32_t thumb;
    int32_t position;   // after
    int32_t changeCode;
    bool reported;
  };
  const Case cases[] = {
      // Right of the thumb (167 to 182) and left of the right arrow (184). A click
      // ends with the bar's end-of-scroll request, which leaves the change code 0.
      {"page down by click", 183, 0, 0, 1024, 0, true},
      {"page down at the end", -1, SB_PAGEDOWN, 0, 1024, kScrollPageDown, false},
      {"line up by click on the left arrow", 5, 0, 0, 1023, 0, true},
      {"line down", -1, SB_LINEDOWN, 0, 1024, kScrollLineDown, true},
      {"page up", -1, SB_PAGEUP, 0, 1016, kScrollPageUp, true},
      {"thumb at the same place", -1, SB_THUMBPOSITION, 1016, 1016, kScrollThumbReleased, false},
      {"thumb released elsewhere", -1, SB_THUMBPOSITION, 300, 300, kScrollThumbReleased, true},
      {"top", -1, SB_TOP, 0, 0, 0, true},
      {"line up at the top", -1, SB_LINEUP, 0, 0, kScrollLineUp, false},
      {"bottom", -1, SB_BOTTOM, 0, 1024, 0, true},
      {"thumb tracking", -1, SB_THUMBTRACK, 10, 1024, 0, false},
  };
  for (const Case& c : cases) {
    const int32_t changes = ChildChangedCount();
    if (c.x >= 0) ClickBarAt(c.x, 8);
    else Request(c.code, c.thumb);
    EXPECT_EQ(bar->GetValue(), c.position) << c.what;
    EXPECT_EQ(bar->changeCode, c.changeCode) << c.what;
    EXPECT_EQ(ChildChangedCount(), changes + (c.reported ? 1 : 0)) << c.what;
    EXPECT_EQ(StoredPosition(), c.position) << c.what;
    EXPECT_EQ(TakeCommands(), c.reported ? std::vector<int32_t>{30} : std::vector<int32_t>{}) << c.what;
  }
  // The click's point is the last mouse point when the Click word runs.
  int32_t x = 0, y = 0;
  GetLastMousePoint(&x, &y);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 8);
  // At 1024 the thumb sits at 168, the light track before it.
  EXPECT_EQ(Pixel(bar->window, 167, 8), RGB(223, 223, 223));
  EXPECT_EQ(Pixel(bar->window, 168, 8), RGB(255, 255, 255));
}

TEST_F(ScrollBar, TheVariableSetsRangeAndEnabling) {
  Store({5, 0, 10, 1, 2, 1});
  NotifyNote(notify, ItemNamed("Bar")->subscription);
  EXPECT_EQ(bar->GetValue(), 5);
  int32_t lo = -1, hi = -1;
  SendMessage(bar->window, SBM_GETRANGE, reinterpret_cast<WPARAM>(&lo), reinterpret_cast<LPARAM>(&hi));
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 10);
  bar->SetValue(40);
  EXPECT_EQ(bar->GetValue(), 10) << "clamped to the range";
  EXPECT_EQ(SendMessage(bar->window, SBM_GETPOS, 0, 0), 10);
  Store({5, 0, 10, 1, 2, 0});
  NotifyNote(notify, ItemNamed("Bar")->subscription);
  EXPECT_FALSE(IsWindowEnabled(bar->window));
  Store({5, 0, 10, 1, 2, 1});
  NotifyNote(notify, ItemNamed("Bar")->subscription);
  EXPECT_TRUE(IsWindowEnabled(bar->window));
}

}  // namespace
}  // namespace uitest
