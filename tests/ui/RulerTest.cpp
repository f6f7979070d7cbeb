// The ruler: scale and grid of the units, lengths formatted and read (with unit
// names), the unit's name published in "RulerUnits", and the ticks and labels of
// both kinds of ruler as drawn.
#include <cstring>

#include "ControlsTestSupport.h"
#include "model/document/CGModel.h"
#include "platform/korvath/Text.h"
#include "ui/CRuler.h"

namespace uitest {
namespace {

class NameCounter : public Link {
 public:
  void NoteChanged(int16_t) override { ++count; }
  int32_t count = 0;
};

// Unit names of a small resource table: 1075 is the name of code 3.
int32_t UnitNames(int32_t id, char* buffer, int32_t size, void*) {
  const char* text = id == 1075 ? "Inches" : id == 1080 ? "Millimetres" : nullptr;
  if (text == nullptr || size < 1) return 0;
  std::snprintf(buffer, static_cast<size_t>(size), "%s", text);
  return static_cast<int32_t>(std::strlen(buffer));
}

class Ruler : public ControlsFixture {
 protected:
  void SetUp() override {
    ControlsFixture::SetUp();
    SetStringLoader(&UnitNames, nullptr);
    ASSERT_GE(AddNote(notify, kRulerUnitsVariable, units, MakeTag("STRN")), 0);
    counter = CObject::New<NameCounter>();
    ASSERT_GE(HookNote(notify, counter, MakeTag("STRN"), kRulerUnitsVariable), 0);
  }
  void TearDown() override {
    SetStringLoader(nullptr, nullptr);
    ControlsFixture::TearDown();
  }

  char units[kRulerUnitNameSize + 1] = "unset";
  NameCounter* counter = nullptr;
  ModelRuler record;
};

TEST_F(Ruler, UnitsGiveScaleGridAndTheirName) {
  CRuler ruler(record);
  ruler.InitRuler();
  EXPECT_EQ(ruler.Scale(), 1.0);
  EXPECT_EQ(ruler.GridStep(), 0.25);
  EXPECT_STREQ(units, "Inches");
  const int32_t told = counter->count;
  ruler.SetGridDivisions(4);
  EXPECT_EQ(counter->count, told + 1) << "the name is published again though nothing changed";
  ruler.ClearUnitName();
  EXPECT_STREQ(units, "");

  ruler.SetUnits(8, 8, 1.0, 1.0);
  EXPECT_STREQ(units, "Millimetres");
  EXPECT_DOUBLE_EQ(ruler.Scale(), 25.4);
  EXPECT_DOUBLE_EQ(ruler.GridStep(), 1 / 25.4 / 4);
  char text[32];
  ruler.FormatValue(1.0, 2, text, sizeof text);
  EXPECT_STREQ(text, "25.40");
  struct Case {
    const char* text;
    double inches;
  };
  for (const Case& c : {Case{"25.4", 1.0}, Case{"2 in", 2.0}, Case{"abc", 0.0}, Case{"5 cm", 50 / 25.4}})
    EXPECT_NEAR(ruler.ParseValue(c.text), c.inches, 1e-12) << c.text;
  // A ratio of 2 display units to 1 doubles the scale; a zero ratio keeps it finite.
  ruler.SetUnits(3, 3, 1.0, 2.0);
  EXPECT_EQ(ruler.Scale(), 2.0);
  ruler.SetUnits(3, 3, 0.0, 2.0);
  EXPECT_EQ(ruler.Scale(), 1.0);
  int32_t unit = 0, name = 0;
  double a = -1, b = -1;
  ruler.GetUnits(&unit, &name, &a, &b);
  EXPECT_EQ(unit, 3);
  EXPECT_EQ(a, 0.0);
  EXPECT_EQ(b, 2.0);
}

TEST(RulerSteps, TheMajorStepReachesTwentyPixels) {
  struct Case {
    double pixels;
    double count;
  };
  // Millimetres: 72 / 25.4 = 2.83 pixels; 10 x p is the first to reach 20, so 20.
  const Case cases[] = {{72 / 25.4, 20}, {72, 1}, {20, 1}, {10, 5}, {7, 10}, {1e-12, 1e9}};
  for (const Case& c : cases) EXPECT_EQ(RulerStepCount(c.pixels), c.count) << c.pixels;
}

TEST_F(Ruler, RulersDrawTheirTicksFromTheirEdge) {
  LoadPane("window Pane\n  kind modeless\n  bounds 100 100 499 399\nend\n");
  OpenPane();
  HWND window = WintFirstInstance(pane)->window;
  ASSERT_NE(window, 0u);
  CRuler ruler(record);
  ruler.InitRuler();
  ruler.SetUnits(8, 8, 1.0, 1.0);
  struct Probe {
    int32_t x, y;
    COLORREF colour;
  };
  // Millimetres from the bottom edge (y 29): major ticks every 56.69 pixels (at 0,
  // 56, 113), 14 long; minor every 5.67 (at 5, 11), 5 long. Each tick is shadow,
  // black, highlight.
  HDC dc = GetDC(window);
  ruler.DrawRulerBottom(RECT{0, 0, 299, 29}, dc);
  const Probe bottom[] = {
      {56, 20, RGB(0, 0, 0)},   {55, 20, RGB(128, 128, 128)}, {57, 20, RGB(255, 255, 255)},
      {113, 20, RGB(0, 0, 0)},  {5, 27, RGB(0, 0, 0)},        {5, 20, RGB(192, 192, 192)},
      {11, 27, RGB(0, 0, 0)},   {11, 22, RGB(192, 192, 192)}, {150, 20, RGB(192, 192, 192)},
  };
  for (const Probe& p : bottom) EXPECT_EQ(GetPixel(dc, p.x, p.y) & 0xFFFFFF, p.colour) << "bottom " << p.x << "," << p.y;
  // From the top edge (y 40): the same majors; minors of 72 x grid step = 0.71,
  // doubled to 5.67.
  ruler.DrawRulerTop(RECT{0, 40, 299, 69}, dc);
  const Probe top[] = {
      {56, 48, RGB(0, 0, 0)}, {5, 42, RGB(0, 0, 0)}, {5, 47, RGB(192, 192, 192)}, {11, 43, RGB(0, 0, 0)},
  };
  for (const Probe& p : top) EXPECT_EQ(GetPixel(dc, p.x, p.y) & 0xFFFFFF, p.colour) << "top " << p.x << "," << p.y;
  // Labels: ink right of the second major tick, above the ticks' reach.
  int32_t ink = 0;
  for (int32_t x = 58; x < 75; ++x)
    for (int32_t y = 0; y < 16; ++y) ink += (GetPixel(dc, x, y) & 0xFFFFFF) == RGB(0, 0, 0) ? 1 : 0;
  EXPECT_GT(ink, 5) << "the label 20";
  ReleaseDC(window, dc);
}

}  // namespace
}  // namespace uitest
