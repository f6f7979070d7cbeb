// Property sheets: designed pages become tabs that share the sheet's width when
// they do not fit, a click on a tab shows its page, disabling the current tab moves
// to the nearest enabled one; list filters choose the fields a sheet shows.
#include "ControlsTestSupport.h"
#include "core/DDNode.h"
#include "ui/CFilter.h"
#include "ui/EPropSht.h"

namespace uitest {
namespace {

std::string Page(int32_t n, const char* caption) {
  return "    item P" + std::to_string(n) + "\n      kind propsheet\n      bounds 2 21 299 197\n      flags shown\n"
         "      caption \"" + caption + "\"\n    end\n";
}

const char* const kCaptions[] = {"Ab", "Surface details", "Lighting setup", "Rendering options", "Five"};

class PropertySheets : public ControlsFixture {
 protected:
  void SetUp() override {
    ControlsFixture::SetUp();
    // The sheet is 302 wide: 300 for the tabs.
    std::string pane = "window Pane\n  kind modeless\n  bounds 100 100 499 399\n"
                       "  item Sheet\n    kind hpropsheet\n    bounds 10 10 311 209\n    flags shown\n";
    for (int32_t i = 0; i < 5; ++i) pane += Page(i, kCaptions[i]);
    pane += "  end\nend\n";
    LoadPane(pane);
    OpenPane();
    sheet = Element<EHPropSheet>("Sheet");
    ASSERT_NE(sheet, nullptr);
  }
  bool PageShown(int32_t n) {
    auto* page = Element<EPropSht>(("P" + std::to_string(n)).c_str());
    return page != nullptr && IsWindowVisible(page->window);
  }
  void ClickTab(int32_t n) {
    const RECT& r = sheet->tabs[n].rect;
    POINT p{(r.left + r.right) / 2, 10};
    ClientToScreen(sheet->window, &p);
    WinTestClick(p.x, p.y);
    WinTestPump();
  }
  EHPropSheet* sheet = nullptr;
};

TEST_F(PropertySheets, TabsThatDoNotFitShareTheWidthAndAClickShowsItsPage) {
  ASSERT_EQ(sheet->GetTabCount(), 5);
  EXPECT_EQ(sheet->GetCurrentTab(), 0);
  // 300 / 5 = 60 for each tab wider than that; narrower ones keep their width.
  int32_t left = 0;
  for (int32_t i = 0; i < 5; ++i) {
    const int32_t natural = sheet->GetTabTextSize(kCaptions[i]).cx;
    const SheetTab& tab = sheet->tabs[i];
    EXPECT_EQ(tab.rect.left, left) << i;
    EXPECT_EQ(tab.rect.right - tab.rect.left, std::min(natural, 60)) << i;
    EXPECT_EQ(tab.truncated, natural > 60 ? 1 : 0) << i;
    EXPECT_EQ(tab.rect.bottom, kTabHeight);
    left = tab.rect.right;
  }
  EXPECT_EQ(sheet->tabs[1].truncated, 1);
  EXPECT_EQ(sheet->tabs[0].truncated, 0);
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(PageShown(i), i == 0) << i;
  ClickTab(2);
  EXPECT_EQ(sheet->GetCurrentTab(), 2);
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(PageShown(i), i == 2) << i;
  // The page frame's top line is open under the current tab only; the tabs' raised
  // outlines: white left edges, grey right edges.
  const auto middle = [&](int32_t n) { return (sheet->tabs[n].rect.left + sheet->tabs[n].rect.right) / 2; };
  EXPECT_EQ(Pixel(sheet->window, middle(2), kTabHeight), RGB(192, 192, 192));
  EXPECT_EQ(Pixel(sheet->window, middle(1), kTabHeight), RGB(255, 255, 255));
  EXPECT_EQ(Pixel(sheet->window, sheet->tabs[1].rect.left, 10), RGB(255, 255, 255));
  EXPECT_EQ(Pixel(sheet->window, sheet->tabs[1].rect.right - 1, 10), RGB(128, 128, 128));
}

TEST_F(PropertySheets, DisablingTheCurrentTabMovesToTheNearestEnabledOneLeftFirst) {
  ClickTab(2);
  ASSERT_EQ(sheet->GetCurrentTab(), 2);
  struct Step {
    int32_t disable;
    int32_t current;
  };
  const Step steps[] = {{2, 1}, {1, 0}, {0, 3}, {4, 3}};
  for (const Step& s : steps) {
    EXPECT_EQ(sheet->SetTabEnabled(s.disable, 0), 1) << s.disable;
    EXPECT_EQ(sheet->GetCurrentTab(), s.current) << s.disable;
    EXPECT_TRUE(PageShown(s.current)) << s.disable;
  }
  // A disabled tab does not take a click.
  ClickTab(1);
  EXPECT_EQ(sheet->GetCurrentTab(), 3);
  EXPECT_EQ(sheet->SetTabEnabled(1, 1), 0);
  ClickTab(1);
  EXPECT_EQ(sheet->GetCurrentTab(), 1);
}

class Fields : public DDNode {
 public:
  int32_t IsAttributeEnabled(const int32_t* key) const override { return key[1] != 2600; }
};

TEST(ListFilters, ModesChooseTheFields) {
  Fields object;
  struct Case {
    int32_t mode;
    int32_t kind, id;
    int32_t accepted;
  };
  const Case cases[] = {
      {-1, 15, 2561, 1},   {-1, 15, 2600, 1},  // everything
      {2000, 15, 2569, 1}, {2000, 15, 2570, 0}, {2000, 3, 2569, 0},  // only the filter's key
      {1000, 15, 2561, 0}, {1000, 15, 2589, 0}, {1000, 15, 2590, 1}, {1000, 15, 2591, 1},
      {1000, 15, 2592, 0}, {1000, 15, 2597, 0}, {1000, 15, 2598, 1},
      {1000, 15, 2600, 0},  // disabled
      {1000, 3, 2565, 1},   // other kinds pass
  };
  CFilter filter;
  filter.Init();
  EXPECT_EQ(filter.GetFilterMode(), -1);
  const int32_t own[2] = {15, 2569};
  filter.SetFilterKey(own);
  for (const Case& c : cases) {
    filter.SetFilterMode(c.mode);
    const int32_t key[2] = {c.kind, c.id};
    EXPECT_EQ(filter.FilterAccepts(&object, key), c.accepted) << c.mode << " " << c.kind << "/" << c.id;
  }
}

}  // namespace
}  // namespace uitest
