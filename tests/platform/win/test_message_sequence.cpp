// The message sequence the window procedure relies on: a top-level window with a
// button and an edit field, driven by hardware input and the test clock.

#include <algorithm>
#include <set>

#include "tests/platform/win/WinFixture.h"

namespace wintest {
namespace {

// Queues clicks, keys and clock steps against three windows, lets WinTestPump turn them into
// messages, and compares the logged messages with expected sequences. SetUp builds the windows,
// pumps until they are settled and empties the log, so a test sees only what it causes itself.
// Expect checks a whole sequence and then clears the log, which lets one test check several stages
// in a row; other tests filter the log themselves. kAny marks a step whose wParam is not compared.
constexpr WPARAM kAny = ~WPARAM{0};

// Since who indexes the three handles in Expect, only 0 to 2 are valid. A wParam of 0 is compared
// like any other value; leaving it out gives kAny.
struct Step {
  const char* what;
  int who;  // 0 top, 1 button, 2 edit
  UINT msg;
  WPARAM wParam = kAny;
};

// Messages the sequence leaves out: hit tests, cursor shapes, colours and text
// queries happen around every event and prove nothing here.
bool Interesting(UINT msg) {
  // A message listed here must not be used in a Step, because Expect drops it before comparing.
  // WM_PAINT is not listed, so repaints have to appear in the tables.
  static const std::set<UINT> kNoise = {WM_NCHITTEST,      WM_SETCURSOR,       WM_CTLCOLORBTN, WM_CTLCOLOREDIT,
                                        WM_CTLCOLORSTATIC, WM_GETTEXT,         WM_GETTEXTLENGTH,
                                        WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_NCPAINT, WM_ERASEBKGND};
  return !kNoise.count(msg);
}

class MessageSequenceTest : public WinTestBase {
 protected:
  void SetUp() override {
    WinTestBase::SetUp();
    ASSERT_NE(RegisterLogged("pBUTTON", "BUTTON"), 0);
    ASSERT_NE(RegisterLogged("pEDIT", "EDIT"), 0);
    top = Top();
    ASSERT_NE(top, 0u);
    // The ids 1 and 2 come back in the low word of WM_COMMAND's wParam. The button covers 10 to 90
    // across and 10 to 34 down, the edit field 10 to 130 and 50 to 70; the paint tests choose
    // their rectangles by these places.
    button = Child(top, 1, 10, 10, 80, 24, "pBUTTON", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON);
    edit = Child(top, 2, 10, 50, 120, 20, "pEDIT", WS_CHILD | WS_VISIBLE | WS_BORDER);
    ASSERT_NE(button, 0u);
    ASSERT_NE(edit, 0u);
    ShowWindow(top, SW_SHOW);
    // Pump first, then clear: the messages of showing and first painting would otherwise head the
    // sequence of every test.
    WinTestPump();
    Log().clear();
  }

  // Compares position by position, so one extra message early on makes the steps after it fail
  // too; the first failure reported is the one to look at.
  void Expect(const std::vector<Step>& steps) {
    const HWND who[] = {top, button, edit};
    std::vector<Logged> seen;
    for (const Logged& l : Log())
      if (Interesting(l.msg)) seen.push_back(l);
    for (size_t i = 0; i < steps.size(); ++i) {
      // Stops before reading past the end of seen. It returns from Expect only, and the log is
      // then not cleared.
      ASSERT_LT(i, seen.size()) << "missing: " << steps[i].what;
      EXPECT_EQ(seen[i].hwnd, who[steps[i].who]) << steps[i].what;
      EXPECT_EQ(seen[i].msg, steps[i].msg) << steps[i].what << " got 0x" << std::hex << seen[i].msg;
      if (steps[i].wParam != kAny) {
        EXPECT_EQ(seen[i].wParam, steps[i].wParam) << steps[i].what;
      }
    }
    EXPECT_EQ(seen.size(), steps.size()) << "more messages than expected";
    Log().clear();
  }

  HWND top = 0, button = 0, edit = 0;
};

// Sends nothing itself: it checks the state left by SetUp, from which the button click test starts
// when it expects the top window to lose the focus.
TEST_F(MessageSequenceTest, ShowingActivatesAndFocusesTheTopWindow) {
  EXPECT_EQ(GetActiveWindow(), top);
  EXPECT_EQ(GetFocus(), top);
}

TEST_F(MessageSequenceTest, ClickOnButtonFocusesItCapturesAndNotifiesTheParent) {
  const POINT p = ScreenOf(button, 5, 5);
  WinTestClick(p.x, p.y);
  WinTestPump();
  // Each focus message names the other window: WM_KILLFOCUS the one gaining the focus, WM_SETFOCUS
  // the one losing it. The button gives up the capture before it reports the click, and the paint
  // comes last because it waits until posted messages and input are used up.
  Expect({
      {"move", 1, WM_MOUSEMOVE, 0},
      {"press", 1, WM_LBUTTONDOWN, MK_LBUTTON},
      {"top loses focus", 0, WM_KILLFOCUS, button},
      {"button gains focus", 1, WM_SETFOCUS, top},
      {"release", 1, WM_LBUTTONUP, 0},
      {"capture ends", 1, WM_CAPTURECHANGED},
      {"clicked", 0, WM_COMMAND, MAKEWPARAM(1, BN_CLICKED)},
      {"button repaints", 1, WM_PAINT},
  });
  EXPECT_EQ(GetFocus(), button);
  EXPECT_EQ(GetCapture(), 0u);
}

TEST_F(MessageSequenceTest, KeysBecomeCharactersWithModifiersInTheFlags) {
  SetFocus(edit);
  WinTestPump();
  // Drops the messages caused by SetFocus itself, which would shift the whole table.
  Log().clear();
  WinTestKeyStroke('A', 1);  // Shift+A
  WinTestKeyStroke('B');
  WinTestPump();
  // Modifier 1 wraps the stroke in Shift's own press and release, which produce no character. The
  // edit field notifies its parent while handling WM_CHAR, so both notices come before the key's
  // release. Two changes end in a single paint, as their invalid areas are joined.
  Expect({
      {"shift down", 2, WM_KEYDOWN, VK_SHIFT},
      {"A down", 2, WM_KEYDOWN, 'A'},
      {"A typed", 2, WM_CHAR, 'A'},
      {"edit updates", 0, WM_COMMAND, MAKEWPARAM(2, EN_UPDATE)},
      {"edit changed", 0, WM_COMMAND, MAKEWPARAM(2, EN_CHANGE)},
      {"A up", 2, WM_KEYUP, 'A'},
      {"shift up", 2, WM_KEYUP, VK_SHIFT},
      {"B down", 2, WM_KEYDOWN, 'B'},
      {"b typed", 2, WM_CHAR, 'b'},
      {"edit updates", 0, WM_COMMAND, MAKEWPARAM(2, EN_UPDATE)},
      {"edit changed", 0, WM_COMMAND, MAKEWPARAM(2, EN_CHANGE)},
      {"B up", 2, WM_KEYUP, 'B'},
      {"edit repaints", 2, WM_PAINT},
  });
  char text[16];
  GetWindowText(edit, text, sizeof text);
  EXPECT_STREQ(text, "Ab");
}

TEST_F(MessageSequenceTest, KeyFlagsCarryRepeatAltAndTransition) {
  SetFocus(edit);
  WinTestPump();
  Log().clear();
  WinInputKey('X', true);
  WinInputKey('X', true);  // held: a repeat
  WinInputKey('X', false);
  WinTestKeyStroke('F', 4);  // Alt+F: system keys
  WinTestPump();
  std::vector<Logged> keys;
  for (const Logged& l : Log())
    if (l.msg == WM_KEYDOWN || l.msg == WM_KEYUP || l.msg == WM_SYSKEYDOWN || l.msg == WM_SYSKEYUP) keys.push_back(l);
  // Three from X and four from Alt+F: Alt down, F down, F up, Alt up. Character messages are not
  // collected.
  ASSERT_EQ(keys.size(), 7u);
  const auto flags = [&](size_t i) { return static_cast<uint32_t>(keys[i].lParam); };
  // The mask keeps bits 29 to 31: Alt held, key was down before, key is going up. A first press
  // has none of them, a repeat has 0x40000000, and a release has 0xC0000000 because the key was
  // down and is now going up.
  EXPECT_EQ(flags(0) & 0xE0000000u, 0u) << "first press";
  EXPECT_EQ(flags(1) & 0xE0000000u, 1u << 30) << "repeat: previous state down";
  EXPECT_EQ(flags(2) & 0xE0000000u, 3u << 30) << "release";
  EXPECT_EQ(keys[3].msg, WM_SYSKEYDOWN) << "Alt itself";
  EXPECT_EQ(keys[4].msg, WM_SYSKEYDOWN);
  EXPECT_EQ(keys[4].wParam, WPARAM{'F'});
  EXPECT_EQ(flags(4) & (1u << 29), 1u << 29) << "Alt held";
  EXPECT_EQ(keys[5].msg, WM_SYSKEYUP);
  EXPECT_EQ(keys[6].msg, WM_SYSKEYUP);
}

TEST_F(MessageSequenceTest, MouseFlagsCarryShiftAndControl) {
  WinInputKey(VK_SHIFT, true);
  WinInputKey(VK_CONTROL, true);
  const POINT p = ScreenOf(top, 200, 200);
  WinTestClick(p.x, p.y);
  // Both keys are up again before the pump runs, so the press must carry the key state of its own
  // place in the input, not that of the moment it is retrieved.
  WinInputKey(VK_CONTROL, false);
  WinInputKey(VK_SHIFT, false);
  WinTestPump();
  const auto down = std::find_if(Log().begin(), Log().end(), [](const Logged& l) { return l.msg == WM_LBUTTONDOWN; });
  ASSERT_NE(down, Log().end());
  EXPECT_EQ(down->wParam, MK_LBUTTON | MK_SHIFT | MK_CONTROL);
  // The click was given in screen coordinates, and lParam holds it in the client coordinates
  // ScreenOf started from. The point lies clear of both children, so the top window gets it.
  EXPECT_EQ(GET_X_LPARAM(down->lParam), 200);
  EXPECT_EQ(GET_Y_LPARAM(down->lParam), 200);
}

TEST_F(MessageSequenceTest, DoubleClickWithinTimeAndDistance) {
  struct Case {
    const char* what;
    DWORD gap;
    int32_t dx;
    bool dbl;
  } cases[] = {
      {"quick and still", 100, 0, true},
      {"at the time limit", 500, 0, true},
      {"too slow", 501, 0, false},
      {"moved within the box", 100, 2, true},
      {"moved too far", 100, 3, false},
  };
  for (const Case& c : cases) {
    // Each case starts from fresh windows; otherwise the last click of one case could pair with
    // the first of the next. The limits themselves still count: 500 ms and 2 pixels make a double
    // click, 501 ms and 3 pixels do not.
    WinReset();
    SetUp();
    const POINT p = ScreenOf(edit, 10, 5);
    WinTestClick(p.x, p.y);
    WinTestAdvanceClock(c.gap);
    WinTestClick(p.x + c.dx, p.y);
    WinTestPump();
    const auto msgs = MessagesOf(edit);
    EXPECT_EQ(std::count(msgs.begin(), msgs.end(), WM_LBUTTONDBLCLK), c.dbl ? 1 : 0) << c.what;
    // A double click replaces the second press instead of following it: one press and one double
    // click, or two presses.
    EXPECT_EQ(std::count(msgs.begin(), msgs.end(), WM_LBUTTONDOWN), c.dbl ? 1 : 2) << c.what;
  }
}

TEST_F(MessageSequenceTest, ThirdQuickClickIsAPressAgain) {
  const POINT p = ScreenOf(edit, 10, 5);
  WinTestClick(p.x, p.y);
  WinTestClick(p.x, p.y);
  WinTestClick(p.x, p.y);
  WinTestPump();
  const auto msgs = MessagesOf(edit);
  // The three clicks arrive as press, double click, press. The second click is used up by its pair
  // and cannot start another with the third.
  EXPECT_EQ(std::count(msgs.begin(), msgs.end(), WM_LBUTTONDBLCLK), 1);
  EXPECT_EQ(std::count(msgs.begin(), msgs.end(), WM_LBUTTONDOWN), 2);
}

TEST_F(MessageSequenceTest, ClassWithoutDoubleClicksGetsTwoPresses) {
  HWND plain = Child(top, 3, 200, 10, 50, 50, "BUTTON", WS_CHILD | WS_VISIBLE);
  ASSERT_NE(plain, 0u);
  int counts[2] = {0, 0};
  WinSetMessageSpy(
      [](HWND, UINT msg, WPARAM, LPARAM, void* ctx) {
        auto* c = static_cast<int*>(ctx);
        if (msg == WM_LBUTTONDOWN) ++c[0];
        if (msg == WM_LBUTTONDBLCLK) ++c[1];
      },
      counts);
  const POINT p = ScreenOf(plain, 5, 5);
  WinTestClick(p.x, p.y);
  WinTestClick(p.x, p.y);
  WinTestPump();
  // The spy writes through a pointer to counts, which is local to this test, so it must be removed
  // before the test returns.
  WinSetMessageSpy(nullptr, nullptr);
  EXPECT_EQ(counts[0], 2);
  EXPECT_EQ(counts[1], 0);
}

TEST_F(MessageSequenceTest, PaintFollowsInvalidateWithErase) {
  RECT r{5, 5, 20, 20};
  InvalidateRect(top, &r, TRUE);
  MSG m;
  // Looks without removing or dispatching, so the area is still invalid when the pump below paints
  // it.
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, UINT{WM_PAINT});
  EXPECT_EQ(m.hwnd, top);
  WinTestPump();
  std::vector<UINT> msgs;
  for (UINT msg : MessagesOf(top))
    if (msg == WM_PAINT || msg == WM_ERASEBKGND) msgs.push_back(msg);
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[0], UINT{WM_PAINT});
  EXPECT_EQ(msgs[1], UINT{WM_ERASEBKGND}) << "BeginPaint erases";
  EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_NOREMOVE)) << "painted once";
  // The parent painted over the button under the rectangle: it paints again, after
  // its parent; the edit field lies outside and is left alone.
  const auto button = MessagesOf(this->button);
  EXPECT_EQ(std::count(button.begin(), button.end(), UINT{WM_PAINT}), 1);
  const auto edit = MessagesOf(this->edit);
  EXPECT_EQ(std::count(edit.begin(), edit.end(), UINT{WM_PAINT}), 0);
}

// A child asked to paint at once (UpdateWindow) while its parent is still due to
// paint over it waits for the parent: painted first, it would be covered by the
// parent's background and, no longer due, stay covered. The queue then paints the
// parent and after it the child. A parent with nothing due, or due only away from
// the child, lets the child paint at once.
TEST_F(MessageSequenceTest, UpdateWindowOfAChildWaitsForAParentDueToPaintOverIt) {
  struct PaintCase {
    const char* name;
    bool parentDue;
    RECT parentArea;  // empty: the whole client area
    bool childWaits;
  };
  // Hands back the paints since the last call and empties the log, so the calls before and after a
  // pump see separate stages.
  const auto paints = [&] {
    std::vector<HWND> painted;
    for (const Logged& l : Log())
      if (l.msg == WM_PAINT && (l.hwnd == top || l.hwnd == button)) painted.push_back(l.hwnd);
    Log().clear();
    return painted;
  };
  // The button ends at 90,34, so the second area shares only 80 to 90 by 30 to 34 with it, and the
  // third does not touch it.
  const PaintCase cases[] = {{"parent due over it", true, RECT{}, true},
                             {"parent due over a corner of it", true, RECT{80, 30, 120, 60}, true},
                             {"parent due elsewhere", true, RECT{200, 150, 260, 200}, false},
                             {"parent not due", false, RECT{}, false}};
  for (const PaintCase& c : cases) {
    SCOPED_TRACE(c.name);
    WinTestPump();
    Log().clear();
    if (c.parentDue) InvalidateRect(top, c.parentArea.right > c.parentArea.left ? &c.parentArea : nullptr, TRUE);
    // In the waiting cases only the top window is invalidated, and the button's paint has to
    // follow from that.
    if (!c.childWaits) InvalidateRect(button, nullptr, FALSE);
    UpdateWindow(button);
    if (c.childWaits) {
      EXPECT_TRUE(paints().empty()) << "the child painted before its parent";
      WinTestPump();
      EXPECT_EQ(paints(), (std::vector<HWND>{top, button}));
    } else {
      EXPECT_EQ(paints(), std::vector<HWND>{button});
      // Lets a parent that was due elsewhere paint too, so nothing is left due for the checks
      // below.
      WinTestPump();
      (void)paints();
    }
    RECT due{};
    EXPECT_FALSE(GetUpdateRect(button, &due, FALSE));
    EXPECT_FALSE(GetUpdateRect(top, &due, FALSE));
  }
}

TEST_F(MessageSequenceTest, TimerFiresAfterItsPeriodOnTheTestClock) {
  ASSERT_EQ(SetTimer(top, 7, 100, nullptr), UINT_PTR{7});
  WinTestPump();
  WinTestAdvanceClock(99);
  WinTestPump();
  EXPECT_TRUE(MessagesOf(top).empty());
  WinTestAdvanceClock(1);
  WinTestPump();
  Expect({{"timer", 0, WM_TIMER, 7}});
  // Counted from SetTimer, the clock goes from 100 to 450, past the ends of the periods at 200,
  // 300 and 400.
  WinTestAdvanceClock(350);  // several periods pass: one message, not three
  WinTestPump();
  Expect({{"timer once", 0, WM_TIMER, 7}});
  WinTestAdvanceClock(100);
  WinTestPump();
  Expect({{"timer again", 0, WM_TIMER, 7}});
  ASSERT_TRUE(KillTimer(top, 7));
  WinTestAdvanceClock(1000);
  WinTestPump();
  EXPECT_TRUE(MessagesOf(top).empty());
}

}  // namespace
}  // namespace wintest
