// The measure field: lengths typed in the ruler's units or with the name of a unit,
// written to its REAL variable in inches; what reads as no length is refused.
#include <memory>

#include "ControlsTestSupport.h"
#include "CurrentModelScope.h"
#include "ui/CRuler.h"
#include "ui/EMeasure.h"

namespace uitest {
namespace {

// The scale matters only for a bare number: "25.4" at 25.4 units per inch is 1 inch, while "2 in"
// is 2 inches whatever the scale. The texts with a unit show that case and the space before the
// unit don't matter, and that a trailing blank is allowed. A unit without a number, a second unit,
// an unknown unit and the words "inf" and "nan" are refused.
TEST(LengthText, ANumberCountsDisplayUnitsAndAUnitNameSaysWhatItCounts) {
  struct Case {
    const char* text;
    double scale;  // display units per inch
    bool read;
    double inches;
  };
  const Case cases[] = {
      {"25.4", 25.4, true, 1},      {"2 in", 25.4, true, 2},       {"2in", 25.4, true, 2},
      {"2 Inches", 1, true, 2},     {"3'", 1, true, 36},           {"1.5 ft ", 25.4, true, 18},
      {"5 cm", 1, true, 5 / 2.54},  {"127 mm", 1, true, 5},        {"0.0254 m", 1, true, 1},
      {"72 pt", 1, true, 1},        {"1 yd", 1, true, 36},         {"-2 in", 1, true, -2},
      {"1e1 in", 1, true, 10},      {"2 furlongs", 1, false, 0},   {"2 in in", 1, false, 0},
      {"in", 1, false, 0},          {"", 1, false, 0},             {"inf", 1, false, 0},
      {"1 inf", 1, false, 0},       {"nan in", 1, false, 0},
  };
  for (const Case& c : cases) {
    // No case expects -99, so a refused text that still wrote a result would show.
    double out = -99;
    EXPECT_EQ(ParseLengthText(c.text, c.scale, &out), c.read) << c.text;
    if (c.read) EXPECT_NEAR(out, c.inches, 1e-12) << c.text;
    else EXPECT_EQ(out, -99) << c.text << ": a refused text leaves the value";
  }
}

// The script's EnterLength word runs command 13, which is how the field test sees that an entry
// was accepted.
const char* const kMeasurePane =
    "window Pane\n"
    "  kind modeless\n"
    "  bounds 100 100 499 399\n"
    "  script\n"
    "void EnterLength() { DoCommand(13); }\n"
    "  end-script\n"
    "  item Length\n    kind measure\n    bounds 10 10 109 29\n    range -1000 1000\n  end\n"
    "end\n";

class MeasureField : public ControlsFixture {
 protected:
  void SetUp() override {
    ControlsFixture::SetUp();
    LoadPane(kMeasurePane);
    ASSERT_GE(AddNote(notify, "length", &length, MakeTag("REAL")), 0);
    HookUpItem(ItemNamed("Length"), "length");
  }
  // The model scope ends while the fixture it was made under still stands; the base class is torn
  // down after it.
  void TearDown() override {
    scope.reset();
    ControlsFixture::TearDown();
  }


  // Empty while a case runs without a current model.
  std::unique_ptr<CurrentModelScope> scope;
  // The note added in SetUp holds this variable's address, so entries in the field arrive here, in
  // inches.
  double length = 1;
};

TEST_F(MeasureField, TypedUnitNamesAreReadAndTheRulersUnitsShown) {
  struct Case {
    bool millimetres;  // a current model whose ruler shows millimetres; else none
    const char* typed;
    double written;
    const char* shown;  // entry precision 6
    bool refused;
  };
  const Case cases[] = {
      {true, "2 in", 2, "50.800000", false},  {true, "25.4", 1, "25.400000", false},
      {true, "5 cm", 5 / 2.54, "50.000000", false}, {true, "2 parsecs", 1, "25.400000", true},
      {false, "2 in", 2, "2.000000", false},  {false, "3'", 36, "36.000000", false},
      {false, "12", 12, "12.000000", false},  {false, "2 x", 1, "1.000000", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // The scope of the case before must not reach a case that expects inches; the new one is set
    // up before the pane opens, so the field is built with its ruler in place.
    scope.reset();
    if (c.millimetres) {
      scope = std::make_unique<CurrentModelScope>();
      scope->model->ruler.unitCode = 8;
    }
    // A refused entry has to leave this 1 inch, shown as 25.400000 in millimetres or 1.000000 in
    // inches.
    length = 1;
    // The pane of the previous case is closed so that OpenPane builds a new field under this
    // case's ruler. In the first case nothing is open yet.
    if (WndTmplt* open = AsWndTmplt(FindTemplateByName("Pane")); open && WintFirstInstance(open)) CloseTemplateTree(open);
    OpenPane();
    auto* field = Element<EMeasure>("Length");
    ASSERT_NE(field, nullptr);
    // Commands and status texts from opening the pane are dropped, so what is found below comes
    // from the typing.
    TakeCommands();
    Host().statusTexts.clear();
    TypeInto(field->window, c.typed);
    EXPECT_NEAR(length, c.written, 1e-12);
    EXPECT_NEAR(field->value, c.written, 1e-12);
    // The text is rewritten in display units after the entry: "2 in" becomes 2 * 25.4, shown as
    // 50.800000.
    EXPECT_EQ(Text(field->window), c.shown);
    EXPECT_EQ(TakeCommands(), c.refused ? std::vector<int32_t>{} : std::vector<int32_t>{13});
    if (c.refused) {
      ASSERT_FALSE(Host().statusTexts.empty());
      EXPECT_NE(Host().statusTexts.back().find("number"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace uitest
