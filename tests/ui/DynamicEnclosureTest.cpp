// Dynamic enclosures: one label and control per variable of a typed variable set,
// rebuilt for a set of another shape, refreshed for new values, writing the user's
// edits back into the set, and scrolling through the item's Vert variable.
#include <cstring>

#include "ControlsTestSupport.h"
#include "platform/korvath/VarSet.h"
#include "ui/EDynEncl.h"
#include "ui/EUser.h"

namespace uitest {
namespace {

const char* const kDynPane =
    "window Pane\n"
    "  kind modeless\n"
    "  bounds 100 100 499 399\n"
    "  item Dyn\n    kind dynamic\n    bounds 10 10 209 209\n    flags shown\n  end\n"
    "end\n";

constexpr TypeTag kORDL = MakeTag("ORDL");

class DynamicEnclosures : public ControlsFixture {
 protected:
  void SetUp() override {
    ControlsFixture::SetUp();
    LoadPane(kDynPane);
    setIndex = AddNote(notify, "light", &set, MakeTag("MVAR"));
    // The enclosure's item owns "DynVert" from its reading.
    vertIndex = vertData.Adopt(notify, GetItemVertHook(ItemNamed("Dyn")));
    ASSERT_GE(vertIndex, 0);
    HookUpItem(ItemNamed("Dyn"), "light");
  }
  void TearDown() override {
    ControlsFixture::TearDown();
    if (set != 0) ReleaseMVar(set);
  }
  // Intensity (REAL), Count (INTR: no row), Colour (COLR), Name (TEXT), Hidden
  // (REAL, hidden), Kind (ORDL with three choices).
  MemHandle LightSet(double intensity) {
    MemHandle s = NewMVar("Light", "Light");
    AddMVar(s, "Intensity", "Intensity", kVarREAL, &intensity);
    const int32_t count = 3;
    AddMVar(s, "Count", "Count", kVarINTR, &count);
    const float red[3] = {1, 0, 0};
    AddMVar(s, "Colour", "Colour", kVarCOLR, red);
    AddMVar(s, "Name", "Name", kVarTEXT, "Lamp");
    AddMVar(s, "Hidden", "Hidden", kVarREAL, &intensity, 0, 0, 9 | 2);
    char choice[kMVarValueBytes] = {};
    const int32_t second = 1;
    std::memcpy(choice, &second, 4);
    std::strcpy(choice + 4, "Spot Point Distant");
    AddMVar(s, "Kind", "Kind", kORDL, choice);
    return s;
  }
  void Show(MemHandle s) {
    if (set != 0) ReleaseMVar(set);
    set = s;
    NotifyNote(notify, setIndex);
    WinTestPump();
  }
  // The element's rectangle in the enclosure's client coordinates.
  RECT Place(const Item* item) {
    RECT r{};
    GetWindowRect(item->liveElements->window, &r);
    POINT p{r.left, r.top};
    ScreenToClient(dyn->window, &p);
    return RECT{p.x, p.y, p.x + r.right - r.left, p.y + r.bottom - r.top};
  }
  void Open() {
    OpenPane();
    dyn = Element<EDynEncl>("Dyn");
    ASSERT_NE(dyn, nullptr);
  }

  MemHandle set = 0;
  ScrollVariableData vertData;
  ScrollRecord& vert() { return vertData.record(); }
  int16_t setIndex = -1, vertIndex = -1;
  EDynEncl* dyn = nullptr;
};

TEST_F(DynamicEnclosures, EachShownVariableOfAListedTypeGetsALabelAndAControl) {
  set = LightSet(0.5);
  Open();
  ASSERT_EQ(dyn->rowCount, 4);
  const int32_t h = dyn->fontHeight * 3 / 2;
  // The client is 200 wide: right edge 199; a control beside its label ends at 189.
  struct Row {
    TypeTag control;
    int32_t labelTop, controlTop, controlLeft;
  };
  const int32_t beside = 189 - 12 * dyn->fontWidth;
  const Row expected[] = {
      {MakeTag("EREL"), 4, 4, beside},
      {MakeTag("ECLR"), 4 + (h + 4), 4 + (h + 4), beside},
      {MakeTag("EEDT"), 4 + 2 * (h + 4), 4 + 2 * (h + 4) + h + 4, 10},  // the label above
      {MakeTag("ECMB"), 4 + 4 * (h + 4), 4 + 4 * (h + 4), beside},
  };
  for (int32_t r = 0; r < 4; ++r) {
    const DynRow& row = dyn->rows[r];
    ASSERT_NE(row.control->liveElements, nullptr) << r;
    EXPECT_EQ(row.control->liveElements->GetTag(), expected[r].control) << r;
    EXPECT_EQ(Place(row.label).top, expected[r].labelTop) << r;
    EXPECT_EQ(Place(row.label).left, 5) << r;
    EXPECT_EQ(Place(row.control).top, expected[r].controlTop) << r;
    EXPECT_EQ(Place(row.control).left, expected[r].controlLeft) << r;
    EXPECT_EQ(Place(row.control).right, 190) << r;
  }
  EXPECT_EQ(Text(dyn->rows[2].control->liveElements->window), "Lamp");
  // The choice words are the combo box's entries, the second one chosen.
  HWND combo = dyn->rows[3].control->liveElements->window;
  EXPECT_EQ(SendMessage(combo, CB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 1);
  // Everything fits: nothing to scroll.
  EXPECT_EQ(vert().maximum, 0);
  EXPECT_EQ(vert().enabled, 0);
}

TEST_F(DynamicEnclosures, NewValuesRefreshTheRowsAndEditsGoBackIntoTheSet) {
  set = LightSet(0.5);
  Open();
  Item* control = dyn->rows[0].control;
  // The same shape with another value: the rows stay, the control's variable follows.
  Show(LightSet(0.25));
  ASSERT_EQ(dyn->rows[0].control, control);
  const auto* shown = static_cast<const double*>(GetNoteData(notify, dyn->rows[0].note));
  EXPECT_EQ(*shown, 0.25);
  // The control writes its variable: the value reaches the set.
  *static_cast<double*>(GetNoteData(notify, dyn->rows[0].note)) = 0.75;
  NotifyNoteOthers(notify, static_cast<int16_t>(control->subscription));
  double stored = 0;
  ASSERT_EQ(GetVarValue(set, "Intensity", kVarREAL, &stored), 0);
  EXPECT_EQ(stored, 0.75);
  // Another shape rebuilds; a set of longs and points only has no rows.
  MemHandle plain = NewMVar("Plain", "Plain");
  const int32_t one = 1;
  AddMVar(plain, "Count", "Count", kVarINTR, &one);
  const char point[kMVarValueBytes] = {};
  AddMVar(plain, "Where", "Where", MakeTag("PYNT"), point);
  Show(plain);
  EXPECT_EQ(dyn->rowCount, 0);
  Show(0);
  EXPECT_EQ(dyn->rowCount, 0);
}

TEST_F(DynamicEnclosures, TheVertVariableScrollsTheRows) {
  MemHandle many = NewMVar("Many", "Many");
  for (int32_t i = 0; i < 12; ++i) {
    const double v = i;
    const std::string name = "R" + std::to_string(i);
    AddMVar(many, name.c_str(), name.c_str(), kVarREAL, &v);
  }
  set = many;
  Open();
  ASSERT_EQ(dyn->rowCount, 12);
  // 200 high: 192 pixels for rows of h + 4.
  const int32_t rowHeight = dyn->fontHeight * 3 / 2 + 4;
  const int32_t fit = 192 / rowHeight;
  EXPECT_EQ(dyn->maxFirstRow, 12 - fit);
  EXPECT_EQ(vert().maximum, 12 - fit);
  EXPECT_EQ(vert().enabled, 1);
  EXPECT_EQ(vert().pageStep, 3);
  vert().position = 2;
  NotifyNote(notify, vertIndex);
  WinTestPump();
  EXPECT_EQ(dyn->firstRow, 2);
  EXPECT_EQ(dyn->rows[0].control->liveElements, nullptr) << "scrolled out";
  ASSERT_NE(dyn->rows[2].control->liveElements, nullptr);
  EXPECT_EQ(Place(dyn->rows[2].control).top, 4);
}

}  // namespace
}  // namespace uitest
