// Property sheets: designed pages become tabs that share the sheet's width when
// they do not fit, a click on a tab shows its page, disabling the current tab moves
// to the nearest enabled one; list filters choose the fields a sheet shows.
#include "ControlsTestSupport.h"
#include "core/DDNode.h"
#include "ui/CFilter.h"
#include "anim/Behaviour.h"
#include "anim/Track.h"
#include "core/GlobVars.h"
#include "script/DDEntry.h"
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

// A node of the model as the score's filter sees it: its class and its tracks.
class Shown : public DDNode {
 public:
  explicit Shown(TypeTag t) : tag(t) {}
  TypeTag GetTag() const override { return tag; }
  CObject* GetBehavior() const override { return behaviour; }
  TypeTag tag;
  Behaviour* behaviour = nullptr;
};

TEST(ScoreFilter, TheHighWordChoosesObjectsAndTheLowWordTheirAttributes) {
  // The dictionary: kind 15 ids 2561 to 2572 shown and animatable, a colour 2590, and
  // 2599 shown but not animatable.
  auto* dictionary = CObject::New<DDEntry>();
  ASSERT_NE(dictionary, nullptr);
  auto add = [&](int32_t id, int32_t kind, int32_t flags) {
    auto* entry = CObject::New<DDEntry>();
    entry->kind = kind;
    entry->key[0] = 15;
    entry->key[1] = id;
    entry->flags = flags;
    InsertDictEntry(dictionary, entry);
  };
  for (int32_t id = 2561; id <= 2572; ++id) add(id, kDictVector, kDictFlagDisplay | kDictFlagAnimatable);
  add(2590, kDictColor, kDictFlagDisplay | kDictFlagAnimatable);
  add(2599, kDictReal, kDictFlagDisplay);
  SetAppDataDict(dictionary);

  Shown light(MakeTag("LGHT")), surface(MakeTag("CSRF")), curve(MakeTag("CURV")), guide(MakeTag("GEOV")),
      material(MakeTag("MATR")), moving(MakeTag("OBJT"));
  moving.behaviour = CObject::New<Behaviour>();
  auto* track = CObject::New<Track>();
  track->SetAttribute(15, 2570);
  moving.behaviour->AddTrack(track);

  struct Case {
    uint32_t mode;
    const Shown* object;
    int32_t id;  // 0: no key
    int32_t accepted;
  };
  const Case cases[] = {
      {0x00040000, &light, 0, 1},    {0x00040000, &surface, 0, 0},  // only lights
      {0x00030000, &surface, 0, 1},  {0x00020000, &curve, 0, 1},   {0x00020000, &guide, 0, 0},
      {0x00060000, &guide, 0, 1},    {0x00050000, &material, 0, 1}, {0x00050000, &light, 0, 0},
      {0x00000000, &moving, 0, 1},   {0x00000000, &light, 0, 0},   // objects with tracks
      {0x00080000, &light, 0, 0},                                 // a high word of 8 or more
      {0x00010004, &light, 2561, 1}, {0x00010004, &surface, 2564, 1}, {0x00010004, &light, 2565, 0},
      {0x00010004, &light, 2600, 0},                              // not in the dictionary
      {0x00010003, &curve, 2565, 1}, {0x00010003, &curve, 2569, 0},
      {0x00010000, &moving, 2570, 1}, {0x00010000, &moving, 2571, 0}, {0x00010000, &light, 2570, 0},
      {0x00010001, &light, 2565, 1}, {0x00010001, &light, 2571, 0}, {0x00010001, &moving, 2572, 1},
      {0x00010002, &light, 2569, 1}, {0x00010002, &light, 2570, 0}, {0x00010002, &moving, 2571, 1},
      {0x00010002, &moving, 2565, 0},
      {0x00010005, &light, 2590, 1}, {0x00010005, &light, 2561, 0},
      {0x00010001, &light, 2599, 0},                              // not animatable
      {0x00010006, &light, 2561, 0},                              // no such attribute choice
      {0x00040004, &surface, 2561, 0},                            // the object decides first
  };
  CHierFilter filter;
  InitScoreTypeFilter(&filter);
  EXPECT_EQ(filter.GetFilterMode(), 0);
  for (const Case& c : cases) {
    filter.SetFilterMode(static_cast<int32_t>(c.mode));
    const int32_t key[2] = {15, c.id};
    EXPECT_EQ(filter.FilterAccepts(c.object, c.id != 0 ? key : nullptr), c.accepted)
        << std::hex << c.mode << std::dec << " " << c.object->tag << " " << c.id;
  }
  const int32_t none[2] = {0, 0};
  filter.SetFilterMode(0x00040001);
  EXPECT_EQ(filter.FilterAccepts(&light, none), 1) << "the key 0, 0 leaves it to the object";
  filter.availability = 0;
  EXPECT_EQ(filter.GetFilterMode(), -1);

  moving.behaviour->Delete();
  SetAppDataDict(nullptr);
  dictionary->DeleteTree();
}

// Editing the interface: a click on a tab shows its page and makes the page the
// template edited; a resized sheet gives every page the new page area, while
// outside UI-edit mode the pages keep their bounds.
TEST_F(PropertySheets, InUIEditModeTabsSelectTheirPagesAndPagesFillTheSheet) {
  const auto bounds = [this](int32_t n) {
    int32_t b[4] = {};
    ItemNamed(("P" + std::to_string(n)).c_str())->GetBounds(b);
    return std::vector<int32_t>(b, b + 4);
  };
  Item* sheetItem = ItemNamed("Sheet");
  const int32_t wider[4] = {10, 10, 361, 259};
  sheetItem->SetBounds(wider, 0, 1);
  WinTestPump();
  EXPECT_EQ(bounds(2), (std::vector<int32_t>{2, 21, 299, 197}));

  SetEditUI("test", 1);
  ClickTab(3);
  EXPECT_EQ(sheet->GetCurrentTab(), 3);
  EXPECT_TRUE(PageShown(3));
  EXPECT_EQ(GetSelectedItem(), ItemNamed("P3"));
  // 402 x 300 less the 19-pixel tab strip, right and bottom inclusive.
  const int32_t larger[4] = {10, 10, 411, 309};
  sheetItem->SetBounds(larger, 0, 1);
  WinTestPump();
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(bounds(i), (std::vector<int32_t>{0, 19, 401, 299})) << i;
  RECT page{};
  GetWindowRect(Element<EPropSht>("P3")->window, &page);
  EXPECT_EQ(page.right - page.left, 402);
  EXPECT_EQ(page.bottom - page.top, 281);
  SetEditUI("test", 0);
}

}  // namespace
}  // namespace uitest
