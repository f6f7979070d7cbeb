// The fraction control: its track and knob as drawn, the knob dragged with the mouse,
// and the value typed into its field, each written to the bound variable.
#include <cmath>

#include "ControlsTestSupport.h"
#include "ui/EFract.h"
#include "ui/EditFrac.h"

namespace uitest {
namespace {

using Sliders = ControlsFixture;

const char* const kSlider =
    "window Pane\n"
    "  kind modeless\n"
    "  bounds 100 100 499 399\n"
    "  script\n"
    "void ClickLevel() { DoCommand(20); }\n"
    "  end-script\n"
    "  item Level\n    kind fraction\n    bounds 10 10 209 29\n    range 0 10\n  end\n"
    "  item Other\n    kind edit\n    bounds 10 100 109 119\n  end\n"
    "end\n";

TEST(FractionText, TheValueIsCutAfterItsDigitsAndTwoCharacters) {
  struct Case {
    double value;
    int32_t digits;
    const char* text;
  };
  const Case cases[] = {{2.5, 3, "2.500"}, {500, 3, "500.0"}, {0.25, 6, "0.250000"}, {-1, 1, "-1."}};
  for (const Case& c : cases) {
    char text[64];
    FormatFractionText(c.value, c.digits, text, sizeof text);
    EXPECT_STREQ(text, c.text) << c.value;
  }
}

class SliderWithVariable : public Sliders {
 protected:
  void SetUp() override {
    Sliders::SetUp();
    LoadPane(kSlider);
    ASSERT_GE(AddNote(notify, "level", &level, MakeTag("REAL")), 0);
    HookUpItem(ItemNamed("Level"), "level");
    OpenPane();
    slider = Element<EFract>("Level");
    ASSERT_NE(slider, nullptr);
    ASSERT_NE(slider->field, nullptr);
    TakeCommands();
  }
  POINT ClientToScreenPoint(int32_t x, int32_t y) {
    POINT p{x, y};
    ClientToScreen(slider->window, &p);
    return p;
  }

  double level = 0.25;
  EFract* slider = nullptr;
};

TEST_F(SliderWithVariable, TheTrackIsAGreyRampWithTheKnobAtTheFraction) {
  // A 200 x 20 control: the track from (1, 5) to (144, 15), 16 steps of 8 pixels.
  EXPECT_EQ(slider->track[0], 1);
  EXPECT_EQ(slider->track[1], 5);
  EXPECT_EQ(slider->track[2], 144);
  EXPECT_EQ(slider->track[3], 15);
  // The slider took the focus as the panel's first control, and gave it to its
  // field: the entry precision (6), cut after 8 characters.
  EXPECT_EQ(GetFocus(), slider->field->window);
  EXPECT_EQ(Text(slider->field->window), "2.500000");
  struct Probe {
    int32_t x, y;
    COLORREF colour;
  };
  // Step i covers x from 1 + 8i: grey i x 255 / 16. The knob at 0.25: p = 141 x 0.25
  // = 35, centre 37, box 35 to 38 with its shadow at 39.
  const Probe probes[] = {
      {20, 10, RGB(31, 31, 31)},    {100, 10, RGB(191, 191, 191)}, {140, 10, RGB(239, 239, 239)},
      {144, 10, RGB(0, 0, 0)},      {0, 10, RGB(192, 192, 192)},   {35, 10, RGB(0, 0, 0)},
      {36, 10, RGB(255, 255, 255)}, {37, 2, RGB(255, 255, 255)},  {38, 10, RGB(0, 0, 0)},
      {39, 10, RGB(128, 128, 128)},
  };
  for (const Probe& p : probes) EXPECT_EQ(Pixel(slider->window, p.x, p.y), p.colour) << p.x << "," << p.y;
}

TEST_F(SliderWithVariable, DraggingTheKnobWritesTheFractionWhenReleased) {
  const POINT down = ClientToScreenPoint(101, 10);
  WinInputMouseMove(down.x, down.y);
  WinInputMouseButton(0, true);
  WinTestPump();
  EXPECT_TRUE(IsFractionDragging());
  EXPECT_EQ(TakeCommands(), std::vector<int32_t>{20});
  const POINT to = ClientToScreenPoint(72, 12);
  WinInputMouseMove(to.x, to.y);
  WinTestPump();
  // x = 72 - 1 - 1 = 70 of s = 141.
  EXPECT_DOUBLE_EQ(slider->fraction, 70.0 / 141);
  EXPECT_EQ(level, 0.25) << "nothing is written while dragging";
  EXPECT_EQ(Pixel(slider->window, 36, 10), RGB(63, 63, 63)) << "the old knob's place shows the ramp again";
  const int32_t changes = ChildChangedCount();
  WinInputMouseButton(0, false);
  WinTestPump();
  EXPECT_FALSE(IsFractionDragging());
  EXPECT_NEAR(level, 70.0 / 141, 1e-12);
  EXPECT_EQ(ChildChangedCount(), changes + 1);
  EXPECT_EQ(Text(slider->field->window), "4.964539");
  // Past the end of the track: fraction 1.
  const POINT end = ClientToScreenPoint(130, 10);
  WinInputMouseMove(end.x, end.y);
  WinInputMouseButton(0, true);
  const POINT past = ClientToScreenPoint(400, 10);
  WinInputMouseMove(past.x, past.y);
  WinInputMouseButton(0, false);
  WinTestPump();
  EXPECT_EQ(level, 1.0);
}

TEST_F(SliderWithVariable, ATypedValueIsClampedToTheRangeAndTextThatIsNoNumberIsRefused) {
  struct Case {
    const char* typed;
    double written;
    const char* shown;
  };
  const Case cases[] = {{"12", 1.0, "10.00000"}, {"5", 0.5, "5.000000"}, {"4x", 0.5, "5.000000"},
                        {"-3", 0.0, "0.000000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ClickOn(slider->field->window);
    SendMessage(slider->field->window, EM_SETSEL, 0, -1);
    SendMessage(slider->field->window, WM_CLEAR, 0, 0);
    WinTestType(c.typed);
    WinTestKeyStroke(VK_RETURN);
    WinTestPump();
    EXPECT_EQ(level, c.written);
    EXPECT_EQ(Text(slider->field->window), c.shown);
  }
  // Focusing and leaving the field without typing changes nothing.
  level = 0.123456789;
  NotifyNote(notify, ItemNamed("Level")->subscription);
  ClickOn(slider->field->window);
  ClickOn(Element<EWindow>("Other")->window);
  EXPECT_EQ(level, 0.123456789);
  EXPECT_EQ(slider->fraction, 0.123456789);
  EXPECT_EQ(Text(slider->field->window), "1.235") << "away from the field, the display precision (3)";
}

}  // namespace
}  // namespace uitest
