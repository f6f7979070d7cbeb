// The dual-range slider: two knobs on one track, the first measured from the left,
// the second from the right; dragged knobs stop short of each other, typed values
// keep the two within the range, and both fractions go to the RPLR variable.
#include "ControlsTestSupport.h"
#include "ui/EDualFract.h"
#include "ui/EditFrac.h"

namespace uitest {
namespace {

const char* const kDual =
    "window Pane\n"
    "  kind modeless\n"
    "  bounds 100 100 499 399\n"
    "  item Range\n    kind dualfraction\n    bounds 10 10 209 29\n  end\n"
    "end\n";

class DualSlider : public ControlsFixture {
 protected:
  void SetUp() override {
    ControlsFixture::SetUp();
    LoadPane(kDual);
    ASSERT_GE(AddNote(notify, "range", shares, MakeTag("RPLR")), 0);
    HookUpItem(ItemNamed("Range"), "range");
    OpenPane();
    slider = Element<EDualFract>("Range");
    ASSERT_NE(slider, nullptr);
    ASSERT_NE(slider->fields[0], nullptr);
    ASSERT_NE(slider->fields[1], nullptr);
  }
  void Drag(int32_t fromX, int32_t toX) { DragWithin(slider->window, POINT{fromX, 10}, POINT{toX, 10}); }

  double shares[2] = {0.25, 0.25};
  EDualFract* slider = nullptr;
};

TEST_F(DualSlider, TheGeneralFactoryMakesIt) {
  CObject* made = CreateByTag(kTagEDualFract);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetTag(), kTagEDualFract);
  EXPECT_TRUE(ObjectDerivesFrom(made, kTagEEnclos));
  made->Delete();
}

TEST_F(DualSlider, ItDrawsBothKnobsOnTheRampAndShowsBothValues) {
  // 200 x 20: the track from (56, 5) to (144, 15), 16 steps of 5 pixels; s = 86.
  EXPECT_EQ(slider->track[0], 56);
  EXPECT_EQ(slider->track[1], 5);
  EXPECT_EQ(slider->track[2], 144);
  EXPECT_EQ(slider->track[3], 15);
  EXPECT_EQ(Text(slider->fields[0]->window), "0.250");
  EXPECT_EQ(Text(slider->fields[1]->window), "0.250");
  struct Probe {
    int32_t x, y;
    COLORREF colour;
  };
  // Knob 0 at 56 + 21 + 1 = 78 (box 76 to 79, shadow at 80); knob 1 at
  // 56 + (86 - 21) + 1 = 122 (box 120 to 123).
  const Probe probes[] = {
      {76, 10, RGB(0, 0, 0)},     {77, 10, RGB(255, 255, 255)}, {79, 10, RGB(0, 0, 0)},
      {80, 10, RGB(128, 128, 128)}, {121, 10, RGB(255, 255, 255)}, {123, 10, RGB(0, 0, 0)},
      {100, 10, RGB(127, 127, 127)}, {60, 10, RGB(0, 0, 0)},     {70, 10, RGB(31, 31, 31)},
  };
  for (const Probe& p : probes) EXPECT_EQ(Pixel(slider->window, p.x, p.y), p.colour) << p.x << "," << p.y;
}

TEST_F(DualSlider, DraggedKnobsStopShortOfEachOtherAndWriteBothFractions) {
  struct Case {
    const char* what;
    int32_t from, to;
    int32_t knob;  // the current knob after
    double first, second;
  };
  const Case cases[] = {
      // Knob 0 toward knob 1: x at most 86 x 0.75 - 5 = 59.
      {"first knob into the second", 78, 200, 0, 59.0 / 86, 0.25},
      // Outside both knobs the current knob moves: x = 60 - 57 = 3.
      {"off the knobs", 130, 60, 0, 3.0 / 86, 0.25},
      // Knob 1 measures from the right: 86 - (100 - 57) = 43.
      {"second knob", 122, 100, 1, 3.0 / 86, 43.0 / 86},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t changes = ChildChangedCount();
    Drag(c.from, c.to);
    EXPECT_EQ(slider->GetCurrentKnob(), c.knob);
    EXPECT_DOUBLE_EQ(slider->fractions[0], c.first);
    EXPECT_DOUBLE_EQ(slider->fractions[1], c.second);
    EXPECT_DOUBLE_EQ(shares[0], c.first);
    EXPECT_DOUBLE_EQ(shares[1], c.second);
    EXPECT_GT(ChildChangedCount(), changes);
    EXPECT_FALSE(IsDualSliderDragging());
  }
  // Knob 0 now at 56 + 3 + 1 = 60 (box 58 to 61); the ramp is back where it was (step 4 at 77).
  EXPECT_EQ(Pixel(slider->window, 60, 10), RGB(255, 255, 255));
  EXPECT_EQ(Pixel(slider->window, 77, 10), RGB(63, 63, 63));
}

TEST_F(DualSlider, ValuesSetOrTypedKeepBothWithinTheRange) {
  slider->SetDualSliderValues(0.7, 0.5);
  EXPECT_DOUBLE_EQ(slider->fractions[0], 0.7);
  EXPECT_DOUBLE_EQ(slider->fractions[1], 0.3);
  double values[2];
  slider->GetDualSliderValues(values);
  EXPECT_DOUBLE_EQ(values[1], 0.3);
  EXPECT_EQ(Text(slider->fields[1]->window), "0.300");
  // Typed into the second field: 0.9 leaves only 0.3 after the first's 0.7.
  struct Case {
    int32_t field;
    const char* typed;
    double first, second;
  };
  const Case cases[] = {{1, "0.9", 0.7, 0.3}, {0, "0.2", 0.2, 0.3}, {1, "0.5", 0.2, 0.5}, {0, "-3", 0, 0.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const HWND field = slider->fields[c.field]->window;
    SetFocus(field);
    SendMessage(field, EM_SETSEL, 0, -1);
    SendMessage(field, WM_CLEAR, 0, 0);
    WinTestType(c.typed);
    WinTestKeyStroke(VK_RETURN);
    WinTestPump();
    EXPECT_DOUBLE_EQ(shares[0], c.first);
    EXPECT_DOUBLE_EQ(shares[1], c.second);
  }
}

}  // namespace
}  // namespace uitest
