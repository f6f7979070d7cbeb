// Static texts, combo boxes and the text and number fields driven with the mouse and
// keys: what they show of their variables, what they write back and when, and what
// they refuse.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ControlsTestSupport.h"
#include "app/Menu.h"
#include "platform/korvath/Text.h"
#include "ui/ECombo.h"
#include "ui/EEdit.h"
#include "ui/EInteger.h"
#include "ui/EReal.h"
#include "ui/EStatic.h"

namespace uitest {
namespace {

using Fields = ControlsFixture;

const char* const kFields =
    "window Pane\n"
    "  kind modeless\n"
    "  bounds 100 100 499 399\n"
    "  script\n"
    "void EnterName() { DoCommand(9); }\n"
    "void EnterSize() { DoCommand(10); }\n"
    "void EnterCount() { DoCommand(11); }\n"
    "  end-script\n"
    "  item Label\n    kind static\n    bounds 10 10 209 29\n    caption \"Label\"\n  end\n"
    "  item Name\n    kind edit\n    bounds 10 40 209 59\n  end\n"
    "  item Size\n    kind real\n    bounds 10 70 109 89\n    range -100 100\n  end\n"
    "  item Count\n    kind integer\n    bounds 120 70 219 89\n  end\n"
    "  item Other\n    kind edit\n    bounds 10 100 109 119\n  end\n"
    "  item Choice\n    kind combo\n    bounds 10 130 109 149\n"
    "    menu Choices\n"
    "      item ChoiceA\n        caption \"A\"\n      end\n"
    "      item ChoiceB\n        caption \"B\"\n      end\n"
    "      item ChoiceC\n        caption \"C\"\n      end\n"
    "    end\n"
    "  end\n"
    "end\n";

class FieldsWithVariables : public Fields {
 protected:
  void SetUp() override {
    Fields::SetUp();
    LoadPane(kFields);
    std::strcpy(label, "From the variable");
    std::strcpy(name, "Zed");
    ASSERT_GE(AddNote(notify, "label", label, MakeTag("STRN")), 0);
    ASSERT_GE(AddNote(notify, "name", name, MakeTag("STRN")), 0);
    ASSERT_GE(AddNote(notify, "size", &size, MakeTag("REAL")), 0);
    ASSERT_GE(AddNote(notify, "count", &count, MakeTag("REAL")), 0);
    ASSERT_GE(AddNote(notify, "choice", &choice, MakeTag("LONG")), 0);
    HookUpItem(ItemNamed("Label"), "label");
    HookUpItem(ItemNamed("Name"), "name");
    HookUpItem(ItemNamed("Size"), "size");
    HookUpItem(ItemNamed("Count"), "count");
    HookUpItem(ItemNamed("Choice"), "choice");
    OpenPane();
    TakeCommands();
  }


  char label[64] = "";
  char name[64] = "";
  double size = 2.5;
  double count = 4;
  int32_t choice = -1;
};

// What a field looks like, from its pixels: the colour right of its text, and the
// darkest and lightest luminance of what is drawn on it.
struct FieldPicture {
  COLORREF background;
  int32_t darkest;
};

FieldPicture Picture(HWND window) {
  UpdateWindow(GetParent(window));
  UpdateWindow(window);
  RECT r;
  GetClientRect(window, &r);
  HDC dc = GetDC(window);
  FieldPicture p{GetPixel(dc, r.right - 3, r.bottom / 2) & 0xFFFFFF, 255};
  for (int32_t y = 0; y < r.bottom; ++y)
    for (int32_t x = 0; x < r.right; ++x) {
      const COLORREF c = GetPixel(dc, x, y);
      p.darkest = std::min<int32_t>(p.darkest, (GetRValue(c) + GetGValue(c) + GetBValue(c)) / 3);
    }
  ReleaseDC(window, dc);
  return p;
}

TEST_F(FieldsWithVariables, FieldsDrawTheirTextBlackOnTheirGroundAndGreyWhenDisabled) {
  struct Case {
    const char* item;
    COLORREF ground;  // the panel's face under a static text, the window colour in a field
  };
  const Case cases[] = {{"Label", RGB(192, 192, 192)}, {"Name", RGB(255, 255, 255)},
                        {"Size", RGB(255, 255, 255)},  {"Count", RGB(255, 255, 255)}};
  for (const Case& c : cases) {
    auto* control = Element<EControl>(c.item);
    ASSERT_NE(control, nullptr) << c.item;
    const FieldPicture enabled = Picture(control->window);
    EXPECT_EQ(enabled.background, c.ground) << c.item;
    EXPECT_LT(enabled.darkest, 64) << c.item << ": no black text";
    // Disabled: the text turns grey (128), nothing on it is darker.
    control->DisableControl();
    InvalidateRect(control->window, nullptr, TRUE);
    const FieldPicture disabled = Picture(control->window);
    EXPECT_EQ(disabled.background, c.ground) << c.item;
    EXPECT_GE(disabled.darkest, 120) << c.item << ": black text while disabled";
    EXPECT_LE(disabled.darkest, 136) << c.item << ": no grey text while disabled";
    control->EnableControl();
    InvalidateRect(control->window, nullptr, TRUE);
    EXPECT_LT(Picture(control->window).darkest, 64) << c.item << ": still grey after enabling";
  }
}

TEST_F(FieldsWithVariables, AStaticTextShowsItsVariableAndFollowsIt) {
  auto* text = Element<EStatic>("Label");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(Text(text->window), "From the variable");
  std::strcpy(label, "Changed");
  NotifyNote(notify, ItemNamed("Label")->subscription);
  EXPECT_EQ(Text(text->window), "Changed");
}

TEST_F(FieldsWithVariables, ATextFieldPublishesOnReturnAndOnLeavingOnlyWhenModified) {
  auto* field = Element<EEdit>("Name");
  auto* other = Element<EEdit>("Other");
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(Text(field->window), "Zed");
  TypeInto(field->window, "Ann");
  EXPECT_STREQ(name, "Ann");
  EXPECT_EQ(TakeCommands(), std::vector<int32_t>{9});
  // Leaving without typing writes nothing; leaving after typing writes.
  std::strcpy(name, "untouched");
  ClickOn(other->window);
  EXPECT_STREQ(name, "untouched");
  ClickOn(field->window);
  SendMessage(field->window, EM_SETSEL, 3, 3);
  WinTestType("x");
  ClickOn(other->window);
  EXPECT_STREQ(name, "Annx");
  EXPECT_EQ(TakeCommands(), std::vector<int32_t>{}) << "leaving runs no Enter word";
  // The length limit: at most 255 characters, however long the variable is.
  field->SetMaxLength(300);
  EXPECT_EQ(field->GetMaxLength(), 255);
  field->SetMaxLength(3);
  field->SetWindowTitle("abcdef");
  EXPECT_EQ(Text(field->window), "abc");
}

TEST_F(FieldsWithVariables, ARealFieldShowsItsValueWithTheDisplayPrecision) {
  auto* field = Element<EReal>("Size");
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(Text(field->window), "2.500");
  struct Case {
    double value;
    const char* shown;
  };
  // With 3 digits: %g beyond 10^3 or below 0.1^3, %f between; no negative zero.
  const Case cases[] = {{1234.5678, "1.23e+03"}, {0.0002, "0.0002"}, {5.5, "5.500"}, {-1e-9, "0.000"},
                        {1000, "1000.000"},      {-99.25, "-99.250"}, {250, "100.000"}, {-250, "-100.000"}};
  field->SetMaximum(DBL_MAX);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    if (std::fabs(c.value) == 250) field->SetMaximum(100);
    field->SetRealValue(c.value);
    EXPECT_EQ(Text(field->window), c.shown);
  }
  // A comma locale shows a comma.
  SetDecimalSeparator(',');
  field->SetRealValue(5.5);
  EXPECT_EQ(Text(field->window), "5,500");
  SetDecimalSeparator('.');
  // Not-a-number is refused.
  field->SetRealValue(NAN);
  EXPECT_EQ(field->value, 5.5);
}

TEST_F(FieldsWithVariables, ARealFieldWritesWhatIsTypedClampedAndRefusesWhatIsNoNumber) {
  auto* field = Element<EReal>("Size");
  auto* other = Element<EEdit>("Other");
  ASSERT_NE(field, nullptr);
  struct Case {
    const char* typed;
    double written;
    bool refused;
  };
  const Case cases[] = {
      {"7.25", 7.25, false}, {"1e1", 10, false}, {"500", 100, false}, {"-500", -100, false},
      {"12e", -100, true},  // keeps the old value, never the part that reads
      {"1-2", -100, true},  {"abc", -100, true}, {"", -100, true}, {"3", 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Host().statusTexts.clear();
    TypeInto(field->window, c.typed);
    EXPECT_EQ(size, c.written);
    EXPECT_EQ(field->value, c.written);
    if (c.refused) {
      EXPECT_TRUE(TakeCommands().empty()) << "no Enter word for a refused text";
      ASSERT_FALSE(Host().statusTexts.empty());
      EXPECT_NE(Host().statusTexts.back().find("number"), std::string::npos);
      char shown[32];
      std::snprintf(shown, sizeof shown, "%.6f", c.written);
      EXPECT_EQ(Text(field->window), shown) << "the old value is shown again";
    } else {
      EXPECT_EQ(TakeCommands(), std::vector<int32_t>{10});
    }
  }
  // Leaving the field without editing publishes nothing; leaving after editing does.
  ClickOn(other->window);
  size = 42;
  TakeCommands();
  ClickOn(field->window);
  ClickOn(other->window);
  EXPECT_EQ(size, 42);
  EXPECT_TRUE(TakeCommands().empty());
  ClickOn(field->window);
  SendMessage(field->window, EM_SETSEL, 0, -1);
  WinTestType("8");
  ClickOn(other->window);
  EXPECT_EQ(size, 8);
  EXPECT_EQ(TakeCommands(), std::vector<int32_t>{10});
  // Letters never reach the text.
  ClickOn(field->window);
  SendMessage(field->window, EM_SETSEL, 0, -1);
  WinTestType("x1y");
  WinTestPump();
  EXPECT_EQ(Text(field->window), "1");
  // The variable changed elsewhere shows in the field.
  ClickOn(other->window);
  size = -3;
  NotifyNote(notify, ItemNamed("Size")->subscription);
  EXPECT_EQ(Text(field->window), "-3.000");
}

TEST_F(FieldsWithVariables, AnIntegerFieldTruncatesTowardZero) {
  auto* field = Element<EInteger>("Count");
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(Text(field->window), "4");
  struct Case {
    const char* typed;
    double written;
    const char* shown;
  };
  const Case cases[] = {{"3.9", 3, "3"}, {"-3.9", -3, "-3"}, {"17", 17, "17"}, {"1e", 17, "17"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    TypeInto(field->window, c.typed);
    EXPECT_EQ(count, c.written);
    EXPECT_EQ(Text(field->window), c.shown);
  }
}

TEST_F(FieldsWithVariables, AComboBoxChoosesAmongItsListedEntriesAndWritesTheChoice) {
  auto* combo = Element<ECombo>("Choice");
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->count, 3);
  EXPECT_EQ(combo->GetValue(), 1);
  EXPECT_EQ(SendMessage(combo->window, CB_GETCOUNT, 0, 0), 3);
  // The box is one line high; the list it drops under itself shows at least 3 lines.
  RECT r;
  GetWindowRect(combo->window, &r);
  EXPECT_LE(r.bottom - r.top, 21);
  SendMessage(combo->window, CB_SHOWDROPDOWN, TRUE, 0);
  RECT dropped{};
  GetWindowRect(WindowFromPoint(POINT{r.left + 5, r.bottom + 5}), &dropped);
  EXPECT_EQ(dropped.top, r.bottom);
  EXPECT_GE(dropped.bottom - dropped.top, 3 * kComboLineHeight);
  SendMessage(combo->window, CB_SHOWDROPDOWN, FALSE, 0);
  // B dimmed: the list shows A and C; the second line is C.
  SetComboEntryListed(combo, 2, 0);
  ASSERT_EQ(SendMessage(combo->window, CB_GETCOUNT, 0, 0), 2);
  SendMessage(combo->window, CB_SETCURSEL, 1, 0);
  SendMessage(GetParent(combo->window), WM_COMMAND, MAKEWPARAM(0, CBN_SELENDOK), static_cast<LPARAM>(combo->window));
  EXPECT_EQ(combo->selection, 3);
  EXPECT_EQ(choice, 2);
  ASSERT_NE(GetComboLastMenuItem(), nullptr);
  char title[kLinkNameSize] = "";
  GetComboLastMenuItem()->GetCaption(title);
  EXPECT_STREQ(title, "C");
  // With the keyboard: the down arrow on the closed list takes the next line at once.
  SetAllComboEntriesListed(combo, 1);
  EXPECT_EQ(SendMessage(combo->window, CB_GETCOUNT, 0, 0), 3);
  SendMessage(combo->window, CB_SETCURSEL, 0, 0);
  ClickOn(combo->window);  // drops the list
  WinTestKeyStroke(VK_ESCAPE);
  WinTestPump();
  EXPECT_EQ(choice, 2) << "escape chooses nothing";
  // Dimming every entry empties the list.
  SetAllComboEntriesListed(combo, 0);
  EXPECT_EQ(SendMessage(combo->window, CB_GETCOUNT, 0, 0), 0);
  SetAllComboEntriesListed(combo, 1);
  // The variable shows; values outside the entries leave the selection.
  choice = 1;
  NotifyNote(notify, ItemNamed("Choice")->subscription);
  EXPECT_EQ(combo->selection, 2);
  choice = 3;
  NotifyNote(notify, ItemNamed("Choice")->subscription);
  EXPECT_EQ(combo->selection, 2);
  SelectComboByTitle(combo, "C");
  EXPECT_EQ(combo->selection, 3);
}

// The combo box with the keys and the mouse: what each step writes to the variable,
// what it shows and how it draws. The box is 100 wide and one line (20) high, its
// dropped lines in a list under it; the drop button is the right 16 pixels (84 to 99):
// grey face, white left edge, the black arrow around its centre (92, 10); the text
// area from 2 to 82 is filled with the highlight while the box has the focus, else
// white.
TEST_F(FieldsWithVariables, AComboBoxFollowsKeysAndClicksAndDrawsItsState) {
  auto* combo = Element<ECombo>("Choice");
  ASSERT_NE(combo, nullptr);
  const HWND box = combo->window;
  constexpr UINT kClick = 0;
  constexpr UINT kClickFirstEntry = 1;  // on the first row of the dropped list
  struct Case {
    const char* what;
    std::vector<UINT> input;  // keys; kClick for a click on the box
    int32_t choice;
    int16_t selection;
    const char* shown;
    bool dropped;
  };
  const Case cases[] = {
      {"a click drops the list and chooses nothing", {kClick}, -1, 1, "A", true},
      {"Down moves in the dropped list, Return chooses", {VK_DOWN, VK_RETURN}, 1, 2, "B", false},
      {"Up on the closed list takes the entry above at once", {VK_UP}, 0, 1, "A", false},
      {"Up at the first entry changes nothing", {VK_UP}, 0, 1, "A", false},
      {"Down opens the closed list", {VK_DOWN}, 0, 1, "A", true},
      {"Escape closes it and shows the chosen entry again", {VK_DOWN, VK_DOWN, VK_ESCAPE}, 0, 1, "A", false},
      {"chosen with Down twice and Return", {VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}, 2, 3, "C", false},
      {"a click on the dropped list's first row chooses it", {kClick, kClickFirstEntry}, 0, 1, "A", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (UINT key : c.input) {
      if (key == kClick) {
        WinTestAdvanceClock(1000);  // a click of its own, not the second of a double click
        ClickOn(box);
      } else if (key == kClickFirstEntry) {
        RECT r{};
        GetWindowRect(box, &r);
        WinTestAdvanceClock(1000);
        WinTestClick(r.left + 40, r.bottom + 1 + 8);
        WinTestPump();
      } else {
        WinTestKeyStroke(key);
        WinTestPump();
      }
    }
    EXPECT_EQ(choice, c.choice);
    EXPECT_EQ(combo->selection, c.selection);
    EXPECT_EQ(Text(box), c.shown);
    EXPECT_EQ(SendMessage(box, CB_GETDROPPEDSTATE, 0, 0) != 0, c.dropped);
    InvalidateRect(box, nullptr, TRUE);
    EXPECT_EQ(Pixel(box, 3, 2), RGB(0, 0, 128)) << "focused: the text area is highlighted";
    EXPECT_EQ(Pixel(box, 86, 5), RGB(192, 192, 192)) << "the button's face";
    EXPECT_EQ(Pixel(box, 84, 15), RGB(255, 255, 255)) << "the button's light left edge";
    EXPECT_EQ(Pixel(box, 92, 10), RGB(0, 0, 0)) << "the arrow";
  }
  // The focus elsewhere: the text area is the field's white.
  ClickOn(Element<EEdit>("Other")->window);
  InvalidateRect(box, nullptr, TRUE);
  EXPECT_EQ(Pixel(box, 3, 2), RGB(255, 255, 255));
  EXPECT_EQ(choice, 0) << "the last choice, the first entry, stays";
}

}  // namespace
}  // namespace uitest
