// Alt with a letter in a panel: the control whose text marks the letter with '&'
// takes the focus; a push button is clicked and a check box toggled, each running
// its Click word; a static text hands the focus to the field after it; a disabled
// target and an unmarked letter leave everything to the menu bar.
#include "ControlsTestSupport.h"
#include "ui/EButton.h"
#include "ui/ECheck.h"
#include "ui/EEdit.h"

namespace uitest {
namespace {

using Mnemonics = ControlsFixture;

const char* const kMnemonicPane =
    "window Pane\n"
    "  kind modeless\n"
    "  bounds 100 100 499 399\n"
    "  script\n"
    "void ClickGo() { DoCommand(1); }\n"
    "void ClickBox() { DoCommand(2); }\n"
    "void ClickOff() { DoCommand(3); }\n"
    "  end-script\n"
    "  item Name\n    kind static\n    bounds 10 10 59 29\n    caption \"&Name:\"\n  end\n"
    "  item Field\n    kind edit\n    bounds 60 10 159 29\n  end\n"
    "  item Go\n    kind button\n    bounds 10 40 89 63\n    caption \"&Go\"\n  end\n"
    "  item Box\n    kind check\n    bounds 10 70 109 89\n    caption \"&Box\"\n  end\n"
    "  item Off\n    kind button\n    bounds 100 40 179 63\n    caption \"&Off\"\n  end\n"
    "  item Plain\n    kind button\n    bounds 190 40 269 63\n    caption \"Plain\"\n  end\n"
    "end\n";

struct MnemonicCase {
  const char* what;
  UINT key;
  const char* focused;            // the item whose element has the focus afterwards
  std::vector<int32_t> commands;  // the Click words that ran
  int16_t box;                    // the check box's value afterwards
};

TEST_F(Mnemonics, AltWithAMarkedLetterActsOnItsControl) {
  const std::vector<MnemonicCase> cases = {
      {"a static text focuses the field after it", 'N', "Field", {}, 0},
      {"a push button is clicked", 'G', "Go", {1}, 0},
      {"a check box is toggled, in either case", 'b', "Box", {2}, 1},
      {"a disabled button is passed over", 'O', "Plain", {}, 0},
      {"an unmarked letter does nothing", 'P', "Plain", {}, 0},
  };
  for (const MnemonicCase& c : cases) {
    SCOPED_TRACE(c.what);
    LoadPane(kMnemonicPane);
    OpenPane();
    auto* off = Element<EButton>("Off");
    auto* plain = Element<EButton>("Plain");
    auto* box = Element<ECheck>("Box");
    ASSERT_NE(off, nullptr);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(box, nullptr);
    EnableWindow(off->window, FALSE);
    SetFocus(plain->window);
    WinTestPump();
    TakeCommands();
    const UINT vk = static_cast<UINT>(std::toupper(static_cast<int>(c.key)));
    WinTestKeyStroke(vk, 4);
    WinTestPump();
    EXPECT_EQ(GetFocus(), Element<EWindow>(c.focused)->window);
    EXPECT_EQ(TakeCommands(), c.commands);
    EXPECT_EQ(box->GetValue(), c.box);
    TearDown();
    SetUp();
  }
}

TEST_F(Mnemonics, DoMnemonicAnswersWhetherTheKeyWasUsed) {
  LoadPane(kMnemonicPane);
  OpenPane();
  auto* panel = static_cast<EPanel*>(WintFirstInstance(pane));
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(DoMnemonic(panel, 'g'), 1);
  EXPECT_EQ(TakeCommands(), std::vector<int32_t>{1});
  EXPECT_EQ(DoMnemonic(panel, 'Z'), 0);
  EnableWindow(Element<EButton>("Off")->window, FALSE);
  EXPECT_EQ(DoMnemonic(panel, 'O'), 0);
  EXPECT_EQ(DoMnemonic(nullptr, 'G'), 0);
}

}  // namespace
}  // namespace uitest
