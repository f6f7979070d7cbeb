// Push buttons, check boxes, radio buttons and hot-key fields driven with the mouse
// and keys: the words they run, the values and variables they change, the changes
// they report and how they look.
#include "ControlsTestSupport.h"
#include "ui/EButton.h"
#include "ui/ECheck.h"
#include "ui/EHotkey.h"
#include "ui/ERadio.h"

namespace uitest {
namespace {

using Buttons = ControlsFixture;

const char* const kButtons =
    "window Pane\n"
    "  kind modeless\n"
    "  bounds 100 100 499 399\n"
    "  script\n"
    "void ClickGo() { DoCommand(1); }\n"
    "void ClickBox() { DoCommand(2); }\n"
    "void UnClickBox() { DoCommand(3); }\n"
    "void ClickR1() { DoCommand(4); }\n"
    "void UnClickR1() { DoCommand(5); }\n"
    "void ClickR2() { DoCommand(6); }\n"
    "void UnClickR2() { DoCommand(7); }\n"
    "void EnterKey() { DoCommand(8); }\n"
    "  end-script\n"
    "  item Go\n    kind button\n    bounds 10 10 89 33\n    flags shown default\n    caption \"Go\"\n  end\n"
    "  item Plain\n    kind button\n    bounds 100 10 179 33\n    caption \"Plain\"\n  end\n"
    "  item Box\n    kind check\n    bounds 10 40 109 59\n    caption \"Box\"\n  end\n"
    "  item R1\n    kind radio\n    bounds 10 70 109 89\n    caption \"One\"\n  end\n"
    "  item R2\n    kind radio\n    bounds 120 70 219 89\n    caption \"Two\"\n  end\n"
    "  item Key\n    kind hotkey\n    bounds 10 100 109 119\n    caption \"Key\"\n  end\n"
    "end\n";

TEST_F(Buttons, APushButtonRunsItsClickWordFromItsClickAndLooksPressedWhileHeld) {
  LoadPane(kButtons);
  OpenPane();
  auto* go = Element<EButton>("Go");
  auto* plain = Element<EButton>("Plain");
  ASSERT_NE(go, nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(Text(go->window), "Go");
  EXPECT_EQ(GetWindowLong(go->window, GWL_STYLE) & BS_TYPEMASK, static_cast<LONG>(BS_DEFPUSHBUTTON));
  EXPECT_EQ(GetWindowLong(plain->window, GWL_STYLE) & BS_TYPEMASK, static_cast<LONG>(BS_PUSHBUTTON));
  // The default button's black frame; a plain button's raised edge: white top left,
  // black bottom right.
  EXPECT_EQ(Pixel(go->window, 0, 0), RGB(0, 0, 0));
  EXPECT_EQ(Pixel(go->window, 1, 1), RGB(255, 255, 255));
  EXPECT_EQ(Pixel(plain->window, 0, 0), RGB(255, 255, 255));
  EXPECT_EQ(Pixel(plain->window, 79, 23), RGB(0, 0, 0));
  EXPECT_EQ(Pixel(plain->window, 40, 2), RGB(192, 192, 192)) << "the face";

  const int32_t changes = ChildChangedCount();
  const POINT p = Centre(go->window);
  WinInputMouseMove(p.x, p.y);
  WinInputMouseButton(0, true);
  WinTestPump();
  EXPECT_TRUE(TakeCommands().empty()) << "the button-down runs no word";
  EXPECT_EQ(Pixel(go->window, 1, 1), RGB(128, 128, 128)) << "held down, the edge is sunken";
  EXPECT_EQ(GetPanelFocusItem(static_cast<EPanel*>(WintFirstInstance(pane))), go);
  WinInputMouseButton(0, false);
  WinTestPump();
  EXPECT_EQ(TakeCommands(), std::vector<int32_t>{1});
  EXPECT_EQ(ChildChangedCount(), changes + 1);
  EXPECT_EQ(LastChangedControl(), go);
  EXPECT_EQ(Pixel(go->window, 1, 1), RGB(255, 255, 255));
  EXPECT_FALSE(IsControlCapturing());

  // Released outside the button: no click.
  WinInputMouseMove(p.x, p.y);
  WinInputMouseButton(0, true);
  WinInputMouseMove(p.x + 200, p.y);
  WinInputMouseButton(0, false);
  WinTestPump();
  EXPECT_TRUE(TakeCommands().empty());

  // Space on the focused button clicks it too.
  WinTestKeyStroke(VK_SPACE);
  WinTestPump();
  EXPECT_EQ(TakeCommands(), std::vector<int32_t>{1});

  // In UI-edit mode a click selects the element instead.
  SetEditUI("test", 1);
  ClickOn(plain->window);
  SetEditUI("test", 0);
  EXPECT_TRUE(TakeCommands().empty());
}

TEST_F(Buttons, ACheckBoxTogglesOnEachClickAndRunsClickThenUnClick) {
  LoadPane(kButtons);
  OpenPane();
  auto* box = Element<ECheck>("Box");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->GetValue(), 0);
  // The 13-pixel box sits centred in the 20-pixel control: top (20 - 13) / 2 = 3;
  // the tick starts at (3, 3 + 5).
  EXPECT_EQ(Pixel(box->window, 0, 3), RGB(0, 0, 0));
  EXPECT_EQ(Pixel(box->window, 3, 8), RGB(255, 255, 255));
  struct Step {
    int16_t value;
    COLORREF tick;
  };
  for (const Step& s : {Step{1, RGB(0, 0, 0)}, Step{0, RGB(255, 255, 255)}, Step{1, RGB(0, 0, 0)}}) {
    const int32_t changes = ChildChangedCount();
    ClickOn(box->window);
    EXPECT_EQ(box->GetValue(), s.value);
    EXPECT_EQ(SendMessage(box->window, BM_GETCHECK, 0, 0), s.value);
    EXPECT_EQ(TakeCommands(), (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(ChildChangedCount(), changes + 1);
    EXPECT_EQ(Pixel(box->window, 3, 8), s.tick);
  }
  // SetValue shows the value and reports nothing, runs nothing.
  const int32_t changes = ChildChangedCount();
  box->SetValue(0);
  EXPECT_EQ(SendMessage(box->window, BM_GETCHECK, 0, 0), 0);
  box->SetValue(-7);
  EXPECT_EQ(box->GetValue(), 1);
  EXPECT_EQ(ChildChangedCount(), changes);
  EXPECT_TRUE(TakeCommands().empty());
}

TEST_F(Buttons, ARadioButtonClearsItsCheckedSiblingsAndStaysCheckedWhenClickedAgain) {
  LoadPane(kButtons);
  OpenPane();
  auto* one = Element<ERadio>("R1");
  auto* two = Element<ERadio>("R2");
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  ClickOn(one->window);
  EXPECT_EQ(TakeCommands(), (std::vector<int32_t>{4, 5}));
  EXPECT_EQ(one->GetValue(), 1);
  // The dot in the middle of the 13-pixel circle (top 3): (6, 9).
  EXPECT_EQ(Pixel(one->window, 6, 9), RGB(0, 0, 0));
  EXPECT_EQ(Pixel(two->window, 6, 9), RGB(255, 255, 255));
  ClickOn(two->window);
  EXPECT_EQ(TakeCommands(), (std::vector<int32_t>{6, 7}));
  EXPECT_EQ(one->GetValue(), 0);
  EXPECT_EQ(two->GetValue(), 1);
  EXPECT_EQ(Pixel(one->window, 6, 9), RGB(255, 255, 255));
  ClickOn(two->window);
  EXPECT_EQ(TakeCommands(), (std::vector<int32_t>{6, 7}));
  EXPECT_EQ(two->GetValue(), 1);
  // SetValue leaves the siblings; any value of at least 1 read unsigned checks it.
  one->SetValue(static_cast<int16_t>(-1));
  EXPECT_EQ(one->GetValue(), 1);
  EXPECT_EQ(two->GetValue(), 1);
  one->SetValue(0);
  EXPECT_EQ(one->GetValue(), 0);
}

// Radio buttons bound to whole-number variables write whether they are chosen: the
// chosen one 1, the sibling it cleared 0; a variable set from elsewhere checks or
// clears the button without touching its siblings.
TEST_F(Buttons, RadioButtonsBoundToVariablesWriteWhetherTheyAreChosen) {
  LoadPane(kButtons);
  int32_t first = 0, second = 0;
  const int16_t firstIndex = AddNote(notify, "First", &first, MakeTag("LONG"));
  ASSERT_GE(AddNote(notify, "Second", &second, MakeTag("LONG")), 0);
  HookUpItemAs(ItemNamed("R1"), "First", MakeTag("LONG"));
  HookUpItemAs(ItemNamed("R2"), "Second", MakeTag("LONG"));
  // A box on the same variable as the first button sees every change of it.
  HookUpItemAs(ItemNamed("Box"), "First", MakeTag("LONG"));
  first = 1;
  OpenPane();
  auto* one = Element<ERadio>("R1");
  auto* two = Element<ERadio>("R2");
  auto* box = Element<ECheck>("Box");
  ASSERT_TRUE(one != nullptr && two != nullptr && box != nullptr);
  EXPECT_EQ(one->GetValue(), 1) << "built showing its variable";
  EXPECT_EQ(Pixel(one->window, 6, 9), RGB(0, 0, 0));
  struct Step {
    ERadio* clicked;
    int32_t first, second;
  };
  for (const Step& s : {Step{two, 0, 1}, Step{one, 1, 0}, Step{one, 1, 0}}) {
    ClickOn(s.clicked->window);
    EXPECT_EQ(first, s.first);
    EXPECT_EQ(second, s.second);
    EXPECT_EQ(one->GetValue(), s.first);
    EXPECT_EQ(two->GetValue(), s.second);
    EXPECT_EQ(box->GetValue(), s.first) << "the box follows the first variable";
  }
  first = 0;
  NotifyNote(notify, firstIndex);
  EXPECT_EQ(one->GetValue(), 0);
  EXPECT_EQ(Pixel(one->window, 6, 9), RGB(255, 255, 255));
  EXPECT_EQ(two->GetValue(), 0) << "the variable leaves the siblings";
  EXPECT_EQ(second, 0);
}

// An item that chooses the second interface font set gives its element that font id;
// the others keep the first.
TEST_F(Buttons, AnItemsFontChoiceBecomesItsElementsFontId) {
  LoadPane(
      "window Pane\n  kind modeless\n  bounds 0 0 199 99\n"
      "  item Small\n    kind hotkey\n    bounds 10 10 89 29\n    flags shown font2\n  end\n"
      "  item Plain\n    kind hotkey\n    bounds 10 40 89 59\n    flags shown\n  end\n"
      "end\n");
  OpenPane();
  auto* small = Element<EHotkey>("Small");
  auto* plain = Element<EHotkey>("Plain");
  ASSERT_NE(small, nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(small->GetFontId(), 1);
  EXPECT_EQ(plain->GetFontId(), 0);
}

TEST_F(Buttons, AHotKeyFieldHoldsTheKeyWhileItIsDownAndWritesItsVariable) {
  LoadPane(kButtons);
  int32_t key = -1;
  ASSERT_GE(AddNote(notify, "TheKey", &key, MakeTag("LONG")), 0);
  HookUpItem(ItemNamed("Key"), "TheKey");
  OpenPane();
  auto* field = Element<EHotkey>("Key");
  ASSERT_NE(field, nullptr);
  // Unfocused: white inside the black frame.
  EXPECT_EQ(Pixel(field->window, 0, 0), RGB(0, 0, 0));
  EXPECT_EQ(Pixel(field->window, 50, 1), RGB(255, 255, 255));
  ClickOn(field->window);
  EXPECT_EQ(GetFocus(), field->window);
  EXPECT_FALSE(IsControlCapturing()) << "the field takes no capture";
  EXPECT_EQ(Pixel(field->window, 50, 1), RGB(0, 0, 128)) << "focused, it is highlighted";
  TakeCommands();

  struct Case {
    UINT vk;
    UINT modifiers;
    int32_t whileDown;
    std::vector<int32_t> words;
  };
  const Case cases[] = {
      {'A', 0, 'A', {8, 8}},              // recorded, released: written back to 0
      {'7', 0, '7', {8, 8}},
      {VK_RETURN, 0, VK_RETURN, {8, 8}},
      {VK_LEFT, 0, VK_LEFT, {8, 8}},
      {'A', 2, 0, {}},                    // Ctrl+A records nothing
      {VK_F6, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vk);
    key = -1;
    if (c.modifiers & 2) WinInputKey(VK_CONTROL, true);
    WinInputKey(c.vk, true);
    WinTestPump();
    EXPECT_EQ(field->keyCode, c.whileDown);
    EXPECT_EQ(key, c.whileDown == 0 ? -1 : c.whileDown);
    WinInputKey(c.vk, false);
    if (c.modifiers & 2) WinInputKey(VK_CONTROL, false);
    WinTestPump();
    EXPECT_EQ(field->keyCode, 0);
    EXPECT_EQ(key, c.whileDown == 0 ? -1 : 0);
    EXPECT_EQ(TakeCommands(), c.words);
  }
  // The variable changed elsewhere shows in the field.
  key = 'Q';
  NotifyNote(notify, ItemNamed("Key")->subscription);
  EXPECT_EQ(field->keyCode, 'Q');
}

// Two check boxes bound to one whole-number variable: a click writes the box's state
// there and the other box shows it; the variable's value, and a change made
// elsewhere, show in both.
TEST_F(Buttons, CheckBoxesBoundToOneVariableWriteAndShowIt) {
  LoadPane(
      "window Pane\n  kind modeless\n  bounds 100 100 499 399\n"
      "  item Box\n    kind check\n    bounds 10 40 109 59\n    caption \"Box\"\n  end\n"
      "  item Twin\n    kind check\n    bounds 120 40 219 59\n    caption \"Twin\"\n  end\n"
      "end\n");
  int32_t mapped = 1;
  ASSERT_GE(AddNote(notify, "Mapped", &mapped, MakeTag("LONG")), 0);
  HookUpItemAs(ItemNamed("Box"), "Mapped", MakeTag("LONG"));
  HookUpItemAs(ItemNamed("Twin"), "Mapped", MakeTag("LONG"));
  OpenPane();
  auto* box = Element<ECheck>("Box");
  auto* twin = Element<ECheck>("Twin");
  ASSERT_NE(box, nullptr);
  ASSERT_NE(twin, nullptr);
  EXPECT_EQ(box->GetValue(), 1);
  EXPECT_EQ(twin->GetValue(), 1);
  struct Click {
    ECheck* on;
    int32_t variable;
  };
  for (const Click& c : {Click{box, 0}, Click{twin, 1}, Click{twin, 0}, Click{box, 1}}) {
    ClickOn(c.on->window);
    EXPECT_EQ(mapped, c.variable);
    for (ECheck* shown : {box, twin}) {
      EXPECT_EQ(shown->GetValue(), c.variable);
      EXPECT_EQ(SendMessage(shown->window, BM_GETCHECK, 0, 0), c.variable);
    }
  }
  // Any value other than 0 checks both.
  box->SetValue(0);
  twin->SetValue(0);
  mapped = 5;
  NotifyNote(notify, ItemNamed("Box")->subscription);
  EXPECT_EQ(box->GetValue(), 1);
  EXPECT_EQ(twin->GetValue(), 1);
  // A box left unbound keeps its own state.
  UnHookItem(ItemNamed("Twin"));
  ClickOn(box->window);
  EXPECT_EQ(mapped, 0);
  EXPECT_EQ(twin->GetValue(), 1);
}

}  // namespace
}  // namespace uitest
