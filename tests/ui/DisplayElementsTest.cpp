// Gauges, group boxes, colour swatches and images: what they draw of their state and
// variables, and the colour a swatch's dialog writes back.
#include <cmath>

#include "ControlsTestSupport.h"
#include "platform/win/CommonDialogs.h"
#include "ui/EColor.h"
#include "ui/EGroup.h"
#include "ui/EGuage.h"
#include "ui/EImage.h"

namespace uitest {
namespace {

// Bounds include both ends, so 10 to 109 is 100 pixels wide. Narrow is 12 wide, which leaves 10
// inside its frame, the widest case that still shows no bar. The pixel positions probed below
// depend on these sizes.
const char* const kElements =
    "window Pane\n"
    "  kind modeless\n"
    "  bounds 100 100 499 399\n"
    "  item Level\n    kind gauge\n    bounds 10 10 109 29\n  end\n"
    "  item Narrow\n    kind gauge\n    bounds 120 10 131 29\n  end\n"
    "  item Frame\n    kind group\n    bounds 10 40 209 119\n    flags shown title\n    caption \"Group\"\n  end\n"
    "  item Swatch\n    kind color\n    bounds 10 130 49 159\n  end\n"
    "end\n";

// Opens the same panel for each test with its items already bound. The variables are members, so a
// test can change or read them directly.
class DisplayElements : public ControlsFixture {
 protected:
  void SetUp() override {
    ControlsFixture::SetUp();
    LoadPane(kElements);
    ASSERT_GE(AddNote(notify, "level", &level, MakeTag("REAL")), 0);
    // Both gauges are bound to the same number, but through separate notes, so notifying one
    // subscription addresses just that note.
    ASSERT_GE(AddNote(notify, "narrow", &level, MakeTag("REAL")), 0);
    ASSERT_GE(AddNote(notify, "swatch", rgb, MakeTag("COLR")), 0);
    // The items are hooked up before the panel opens, because the swatch is expected to show its
    // variable's colour as soon as it is built.
    HookUpItem(ItemNamed("Level"), "level");
    HookUpItem(ItemNamed("Narrow"), "narrow");
    HookUpItem(ItemNamed("Swatch"), "swatch");
    OpenPane();
  }
  double level = 0.5;
  // Red, green and blue from 0 to 1; the swatch therefore starts pure blue.
  float rgb[3] = {0, 0, 1};
};

TEST_F(DisplayElements, AGaugeFillsItsShareOfTheBarWithTheHighlight) {
  auto* gauge = Element<EGuage>("Level");
  ASSERT_NE(gauge, nullptr);
  EXPECT_EQ(gauge->GetLevel(), 0) << "a gauge does not show its variable when built";
  // The bound value reaches the gauge only through a notification, sent here by hand for the
  // item's own subscription.
  NotifyNote(notify, ItemNamed("Level")->subscription);
  EXPECT_EQ(gauge->GetLevel(), 0.5);
  // 100 x 20: the frame, then 98 pixels inside, 49 highlighted.
  struct Probe {
    int32_t x, y;
    COLORREF colour;
  };
  // The inside spans x 1 to 98. Half of 98 is 49, so x 49 is the last highlighted column and x 50
  // the first white one; (98, 18) is the inner corner at the bottom right.
  const Probe probes[] = {{0, 10, RGB(0, 0, 0)},       {99, 10, RGB(0, 0, 0)},       {50, 0, RGB(0, 0, 0)},
                          {1, 10, RGB(0, 0, 128)},     {49, 10, RGB(0, 0, 128)},     {50, 10, RGB(255, 255, 255)},
                          {98, 18, RGB(255, 255, 255)}};
  for (const Probe& p : probes) EXPECT_EQ(Pixel(gauge->window, p.x, p.y), p.colour) << p.x << "," << p.y;
  struct Level {
    double set, stored;
  };
  // Levels are held between 0 and 1. NaN ends at 1 like a level that is too high, so no later
  // drawing has to deal with it.
  for (const Level& l : {Level{1.5, 1}, Level{-0.2, 0}, Level{NAN, 1}, Level{0.25, 0.25}}) {
    gauge->SetLevel(l.set);
    EXPECT_EQ(gauge->GetLevel(), l.stored) << l.set;
  }
  // Ten pixels inside or fewer: only the frame.
  auto* narrow = Element<EGuage>("Narrow");
  ASSERT_NE(narrow, nullptr);
  // A full level is set so that a missing highlight can only come from the narrow width, not from
  // an empty gauge.
  narrow->SetLevel(1);
  EXPECT_EQ(Pixel(narrow->window, 0, 10), RGB(0, 0, 0));
  EXPECT_NE(Pixel(narrow->window, 5, 10), RGB(0, 0, 128));
}

TEST_F(DisplayElements, AGroupBoxDrawsAnEtchedFrameAndItsTitle) {
  auto* group = Element<EGroup>("Frame");
  ASSERT_NE(group, nullptr);
  // 200 x 80: the shadow rectangle with the highlight just inside its left edge.
  EXPECT_EQ(Pixel(group->window, 0, 60), RGB(128, 128, 128));
  EXPECT_EQ(Pixel(group->window, 1, 60), RGB(255, 255, 255));
  EXPECT_EQ(Pixel(group->window, 199, 60), RGB(128, 128, 128));
  EXPECT_EQ(Pixel(group->window, 100, 79), RGB(128, 128, 128));
  // The frame's top runs at half the text height; the title covers it at the left.
  int32_t top = -1;
  // The height of the top line depends on the font, so it is searched for, in a column well to the
  // right of the title.
  for (int32_t y = 0; y < 20 && top < 0; ++y)
    if (Pixel(group->window, 150, y) == RGB(128, 128, 128)) top = y;
  ASSERT_GT(top, 2);
  int32_t ink = 0;
  // The line lies at half the text height, so twice top covers the text, with four rows to spare.
  // Counting black pixels avoids relying on the shapes of the letters.
  for (int32_t x = 4; x < 60; ++x)
    for (int32_t y = 0; y < 2 * top + 4; ++y) ink += Pixel(group->window, x, y) == RGB(0, 0, 0) ? 1 : 0;
  EXPECT_GT(ink, 10) << "the title";
  EXPECT_NE(Pixel(group->window, 150, top + 1), RGB(128, 128, 128)) << "inside the frame";
}

TEST_F(DisplayElements, AColourSwatchShowsItsVariableAndWritesTheChosenColour) {
  auto* swatch = Element<EColor>("Swatch");
  ASSERT_NE(swatch, nullptr);
  EXPECT_EQ(Pixel(swatch->window, 20, 15), RGB(0, 0, 255));
  EXPECT_EQ(Pixel(swatch->window, 0, 0), RGB(0, 0, 0));
  // The list of dialogs keeps growing, so later checks compare against this starting count.
  const size_t dialogs = WinTestCommonDialogs().size();
  // Cancelled: nothing changes.
  WinTestQueueColourCancel();
  ClickOn(swatch->window);
  EXPECT_EQ(WinTestCommonDialogs().size(), dialogs + 1);
  EXPECT_EQ(rgb[2], 1.0f);
  EXPECT_EQ(Pixel(swatch->window, 20, 15), RGB(0, 0, 255));
  // Pure red confirmed.
  const int32_t changes = ChildChangedCount();
  // The answer must be queued before the click, because ClickOn pumps messages and the dialog is
  // over by the time it returns.
  WinTestQueueColourAnswer(RGB(255, 0, 0));
  ClickOn(swatch->window);
  EXPECT_EQ(WinTestCommonDialogs().size(), dialogs + 2) << "one click opens the dialog once";
  EXPECT_EQ(rgb[0], 1.0f);
  EXPECT_EQ(rgb[1], 0.0f);
  EXPECT_EQ(rgb[2], 0.0f);
  EXPECT_EQ(ChildChangedCount(), changes + 1);
  EXPECT_EQ(Pixel(swatch->window, 20, 15), RGB(255, 0, 0));
  float back[3];
  const float half[3] = {0.5f, 1.0f, 0.0f};
  SetColorFromVector(swatch, half);
  GetColorAsVector(swatch, back);
  // A component becomes a whole byte, rounded down: 0.5 x 255 = 127.5 is kept as 127, so it reads
  // back as about 0.498 and not 0.5.
  EXPECT_FLOAT_EQ(back[0], 127 / 255.0f);
  EXPECT_FLOAT_EQ(back[1], 1.0f);
  EXPECT_EQ(Pixel(swatch->window, 20, 15), RGB(127, 255, 0));
}

TEST_F(DisplayElements, AnImageElementHasNoWindow) {
  auto* image = static_cast<EImage*>(CreateByTag(MakeTag("EIMG")));
  ASSERT_NE(image, nullptr);
  // The panel has no image item, so the swatch's item serves as the template; the test needs just
  // some item to build from.
  Item* item = ItemNamed("Swatch");
  image->BuildFromTemplate(item, nullptr, nullptr, nullptr);
  EXPECT_EQ(image->window, 0u);
  EXPECT_EQ(image->tmplt, item);
  // The test made this element itself, so it deletes it here, before TearDown takes down the
  // template tree with the item it points to.
  image->Delete();
}

}  // namespace
}  // namespace uitest
