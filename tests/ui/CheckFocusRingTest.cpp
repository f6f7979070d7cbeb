// A check box without a caption rings its mark while it has the focus; one with a
// caption leaves the ring to the caption.
#include <vector>

#include "ControlsTestSupport.h"
#include "ui/ECheck.h"

namespace uitest {
namespace {

const char* const kBoxes =
    "window Pane\n"
    "  kind modeless\n"
    "  bounds 100 100 499 399\n"
    "  item Plain\n    kind check\n    bounds 10 10 29 29\n  end\n"
    "  item Named\n    kind check\n    bounds 10 40 109 59\n    caption \"Box\"\n  end\n"
    "  item Other\n    kind edit\n    bounds 10 100 109 119\n  end\n"
    "end\n";

using CheckFocusRing = ControlsFixture;

TEST_F(CheckFocusRing, OnlyABoxWithoutCaptionRingsItsMarkWhileFocused) {
  LoadPane(kBoxes);
  OpenPane();
  auto* other = Element<EWindow>("Other");
  ASSERT_NE(other, nullptr);
  struct Case {
    const char* item;
    bool ringed;
  };
  for (const Case& c : {Case{"Plain", true}, Case{"Named", false}}) {
    SCOPED_TRACE(c.item);
    auto* box = Element<ECheck>(c.item);
    ASSERT_NE(box, nullptr);
    // The ring's edges: (2, 3) to (10, 3) and (2, 3) to (2, 10).
    auto edges = [&] {
      std::vector<COLORREF> pixels;
      for (int32_t x = kCheckFocusRing.left; x < kCheckFocusRing.right; ++x) pixels.push_back(Pixel(box->window, x, 3));
      for (int32_t y = kCheckFocusRing.top; y < kCheckFocusRing.bottom; ++y) pixels.push_back(Pixel(box->window, 2, y));
      return pixels;
    };
    SetFocus(other->window);
    WinTestPump();
    const std::vector<COLORREF> plain = edges();
    SetFocus(box->window);
    WinTestPump();
    EXPECT_EQ(edges() != plain, c.ringed);
    // A click keeps the ring on the box that has the focus.
    ClickOn(box->window);
    EXPECT_EQ(edges() != plain, c.ringed);
    SetFocus(other->window);
    WinTestPump();
    EXPECT_EQ(edges(), plain) << "no ring once the focus has gone";
  }
}

}  // namespace
}  // namespace uitest
