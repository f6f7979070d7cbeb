// Tools on a tool panel and tool bars driven with the mouse: which tool becomes
// active, the On and Off words that run, the prompts on the status line, the revert
// tool, and the tool popup that a held button opens on a tool bar.
#include "ControlsTestSupport.h"
#include "app/AppHdr.h"
#include "core/Link.h"
#include "core/ObjectFactory.h"
#include "core/RevertToolChore.h"
#include "ui/ETool.h"
#include "ui/HToolPop.h"

namespace uitest {
namespace {

// Presses and releases a simulated mouse button over tools, then checks which tool is active,
// which script words ran and what the status line shows. The words report through DoCommand with
// numbers that encode both the event and the tool, so one list proves which words ran and in what
// order. TakeCommands empties that list, and the tests call it just before the action they
// measure. The value here is the revert preference that the fixture's host hook answers, and a
// test may change it between two activations.
int32_t gRevertMode = 0;

class Tools : public ControlsFixture {
 protected:
  void SetUp() override {
    ControlsFixture::SetUp();
    ResetToolState();
    ResetToolPopupState();
    InstallTools();
    gRevertMode = 0;
    // The lambda captures nothing, so it reads the mode from the file-level variable. For another
    // preference name it answers 0 and leaves out unwritten.
    host.preferenceInt = [](const char* name, int32_t* out) -> int32_t {
      if (std::strcmp(name, "toolRevertMode") != 0) return 0;
      *out = gRevertMode;
      return 1;
    };
  }
  void TearDown() override {
    ControlsFixture::TearDown();
    ResetToolState();
    ResetToolPopupState();
  }
  // Gives the item a prompt header holding prompts with these titles.
  void AddPrompts(const char* itemName, std::initializer_list<const char*> titles) {
    Item* item = ItemNamed(itemName);
    ASSERT_NE(item, nullptr);
    auto* header = dynamic_cast<Link*>(CreateByTag(kTagPrmptHdr));
    ASSERT_NE(header, nullptr);
    // Attaching last keeps the titles in the order given, so the first title becomes prompt 1.
    // Both callers do this between LoadPane and OpenPane, so the prompts are there when the tool
    // controls are built.
    header->Attach(item, kAttachLast);
    for (const char* title : titles) {
      auto* prompt = CObject::New<Link>();
      ASSERT_NE(prompt, nullptr);
      prompt->SetName(title);
      prompt->Attach(header, kAttachLast);
    }
  }
  ETool* Tool(const char* name) { return Element<ETool>(name); }
  // Leaves the button down, so that a test can move the pointer or advance the clock before
  // calling Release.
  void Press(HWND window) {
    const POINT p = Centre(window);
    WinInputMouseMove(p.x, p.y);
    WinInputMouseButton(0, true);
    WinTestPump();
  }
  // Releases wherever the pointer is now, which need not be the window that was pressed.
  void Release() {
    WinInputMouseButton(0, false);
    WinTestPump();
  }
};

// Each word reports its number: On 10+n, Off 20+n, Dispose 30+n, TClick 40+n.
std::string ToolItem(const char* name, const char* indent, const char* kind, const char* bounds, int32_t n,
                     bool tclick) {
  const std::string i = indent;
  std::string words = "void On" + std::string(name) + "() { DoCommand(" + std::to_string(10 + n) + "); }\n" +
                      "void Off" + name + "() { DoCommand(" + std::to_string(20 + n) + "); }\n";
  if (tclick) words += "void TClick" + std::string(name) + "() { DoCommand(" + std::to_string(40 + n) + "); }\n";
  // The item is left open: the caller adds the closing "end" at its own indent.
  return i + "item " + name + "\n" + i + "  kind " + kind + "\n" + i + "  bounds " + bounds + "\n" + i +
         "  flags shown\n" + i + "  script\n" + words + i + "  end-script\n";
}

// Pick is 1, Segment 2, BoxCell 4 and OvalCell 5. Leaving BoxCell for OvalCell therefore reports
// 24, then 15. Only the two cells have a TClick word.
const std::string kToolPanel =
    "window Pane\n"
    "  kind modeless\n"
    "  bounds 100 100 499 399\n" +
    ToolItem("Pick", "  ", "tool", "10 10 41 41", 1, false) + "  end\n" +
    ToolItem("Segment", "  ", "tool", "50 10 81 41", 2, false) + "  end\n" +
    "  item Bar\n    kind toolbar\n    bounds 90 10 121 41\n    flags shown\n" +
    ToolItem("BoxCell", "    ", "tool", "0 0 31 31", 4, true) + "    end\n" +
    ToolItem("OvalCell", "    ", "tool", "0 0 31 31", 5, true) + "    end\n" +
    "  end\n"
    "end\n";

TEST_F(Tools, ClickingAToolMakesItActiveRunsTheWordsOfTheChangeAndShowsItsFirstPrompt) {
  LoadPane(kToolPanel);
  AddPrompts("Segment", {"Click the start", "Click the end"});
  OpenPane();
  ETool* pick = Tool("Pick");
  ETool* line = Tool("Segment");
  ASSERT_NE(pick, nullptr);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->promptCount, 2);
  EXPECT_EQ(pick->promptCount, 0);
  TakeCommands();

  struct Step {
    ETool* tool;
    std::vector<int32_t> words;
    std::string status;
  };
  // Each step starts from the tool the one before left active. The first runs only 11, as there is
  // no old tool to switch off.
  const Step steps[] = {
      {pick, {11}, ""},                   // no prompts: string 512 (empty here)
      {line, {21, 12}, "Click the start"},  // Off of the old tool, then On
      {line, {}, "Click the start"},      // the active tool again: no words
      {pick, {22, 11}, ""},
  };
  for (const Step& step : steps) {
    Host().statusTexts.clear();
    Press(step.tool->window);
    Release();
    EXPECT_EQ(GetActiveToolElement(), step.tool);
    auto* panel = static_cast<EPanel*>(step.tool->parent);
    EXPECT_EQ(panel->currentTool, step.tool);
    EXPECT_EQ(TakeCommands(), step.words);
    // A click on the tool that is already active need not write the status line again, so the text
    // is checked only when words ran.
    if (!step.words.empty()) {
      ASSERT_FALSE(Host().statusTexts.empty());
      EXPECT_EQ(Host().statusTexts.back(), step.status);
    }
  }
  EXPECT_EQ(LastChangedControl(), pick);
  EXPECT_EQ(pick->changeCode, kToolChangeCode);
}

TEST_F(Tools, APromptNumberOutsideTheToolsPromptsLeavesTheCurrentPrompt) {
  LoadPane(kToolPanel);
  AddPrompts("Segment", {"First", "Second", ""});
  OpenPane();
  ETool* line = Tool("Segment");
  ETool* pick = Tool("Pick");
  ASSERT_NE(line, nullptr);
  line->Activate();
  struct Case {
    ETool* tool;
    int32_t n;
    int32_t prompt;
    const char* text;
  };
  // Prompts count from 1, so 0, 4 and -1 are out of range for three prompts and leave prompt 2
  // from the first row in place. Prompt 3 is in range and becomes current although its title is
  // empty.
  const Case cases[] = {
      {line, 2, 2, "Second"}, {line, 0, 2, "Second"}, {line, 4, 2, "Second"},
      {line, -1, 2, "Second"}, {line, 1, 1, "First"},  {line, 3, 3, ""},  // an empty title: string 512
      {pick, 1, 0, ""},                                                  // no prompts
  };
  for (const Case& c : cases) {
    SetToolPrompt(c.tool, c.n);
    EXPECT_EQ(c.tool->currentPrompt, c.prompt) << c.n;
    char text[256];
    GetToolPrompt(c.tool, text);
    EXPECT_STREQ(text, c.text) << c.n;
  }
}

TEST_F(Tools, RevertingGoesBackToTheRevertToolUnlessTheRevertModeMadeTheActiveToolIt) {
  LoadPane(kToolPanel);
  OpenPane();
  ETool* pick = Tool("Pick");
  ETool* line = Tool("Segment");
  ASSERT_NE(pick, nullptr);
  struct Case {
    int32_t mode;
    ETool* afterRevert;
    std::vector<int32_t> words;
  };
  // In mode 0 the revert tool stays Pick, so reverting runs Off of Segment (22) and On of Pick
  // (11). In mode 1 activating Segment also makes it the revert tool, and reverting changes
  // nothing.
  const Case cases[] = {{0, pick, {22, 11}}, {1, line, {}}};
  for (const Case& c : cases) {
    // Pick is prepared under mode 0 in both rows. The row's own mode must be set before Segment is
    // activated, because that activation is where it takes effect.
    gRevertMode = 0;
    pick->Activate();
    SetRevertToolElement(pick);
    gRevertMode = c.mode;
    line->Activate();
    TakeCommands();
    RevertToolNow();
    EXPECT_EQ(GetActiveToolElement(), c.afterRevert) << c.mode;
    EXPECT_EQ(TakeCommands(), c.words) << c.mode;
  }
}

TEST_F(Tools, ADeletedToolIsNeitherActiveNorRevertNorItsPanelsCurrentTool) {
  LoadPane(kToolPanel);
  OpenPane();
  ETool* line = Tool("Segment");
  ASSERT_NE(line, nullptr);
  auto* panel = static_cast<EPanel*>(line->parent);
  line->Activate();
  SetRevertToolElement(line);
  // The tool is active, revert and its panel's current tool at once, so a single deletion has to
  // clear all three pointers.
  line->Delete();
  EXPECT_EQ(GetActiveToolElement(), nullptr);
  EXPECT_EQ(GetRevertToolElement(), nullptr);
  EXPECT_EQ(panel->currentTool, nullptr);
  RevertToolNow();  // nothing to go back to
}

TEST_F(Tools, AToolBarWearsTheWordsOfItsCurrentCellAndChangesThemWithTheCell) {
  LoadPane(kToolPanel);
  OpenPane();
  auto* bar = Element<EHTool>("Bar");
  ASSERT_NE(bar, nullptr);
  Item* barItem = ItemNamed("Bar");
  EXPECT_EQ(CountToolBarCells(bar), 2);
  // The bar carries the first cell's word from the start, before a cell has been chosen.
  EXPECT_EQ(barItem->eventWords[kItemTClick], ItemNamed("BoxCell")->eventWords[kItemTClick]);
  // Without this check, two missing words would also compare equal.
  EXPECT_NE(barItem->eventWords[kItemTClick], 0u);
  TakeCommands();
  struct Case {
    int32_t cell;
    std::vector<int32_t> words;
    uint32_t tclick;
  };
  // Cells count from 0. The last row stores 5 although the bar has two cells: OvalCell's Off word
  // runs, no On word follows, and the bar's TClick word becomes 0.
  const Case cases[] = {
      {1, {24, 15}, ItemNamed("OvalCell")->eventWords[kItemTClick]},
      {1, {}, ItemNamed("OvalCell")->eventWords[kItemTClick]},  // the same cell: neither Off nor On
      {5, {25}, 0},                                               // no cell item: the words are cleared
  };
  for (const Case& c : cases) {
    SelectToolBarCell(bar, c.cell);
    EXPECT_EQ(bar->currentCell, c.cell);
    EXPECT_EQ(TakeCommands(), c.words) << c.cell;
    EXPECT_EQ(barItem->eventWords[kItemTClick], c.tclick) << c.cell;
  }
  // The current cell, 5 after the loop, comes back in the low part, and the 0x70000 passed in is
  // kept.
  EXPECT_EQ(GetToolBarCell(bar, 0x70000), 0x70005);
}

TEST_F(Tools, HoldingTheButtonOnAToolBarOpensThePopupWhoseReleaseChoosesTheCellUnderThePointer) {
  LoadPane(kToolPanel);
  OpenPane();
  auto* bar = Element<EHTool>("Bar");
  ASSERT_NE(bar, nullptr);
  const POINT p = Centre(bar->window);

  // A click released within the hold time only activates the bar.
  Press(bar->window);
  // An advance of 50 stays below the hold time and 150 below exceeds it. The one-pixel move gives
  // the bar input to handle after the clock has changed.
  WinTestAdvanceClock(50);
  WinInputMouseMove(p.x + 1, p.y);
  WinTestPump();
  Release();
  EXPECT_EQ(bar->popup, nullptr);
  EXPECT_EQ(GetActiveToolElement(), bar);

  Press(bar->window);
  WinTestAdvanceClock(150);
  WinInputMouseMove(p.x + 1, p.y);
  WinTestPump();
  ASSERT_NE(bar->popup, nullptr);
  EXPECT_EQ(IsToolPopupTracking(), 1);
  RECT barRect, popRect;
  GetWindowRect(bar->window, &barRect);
  GetWindowRect(bar->popup->window, &popRect);
  const int32_t w = barRect.right - barRect.left;
  EXPECT_EQ(popRect.left, barRect.left);
  // The popup starts at the bar's left edge and holds two cells less one pixel: for w = 32 it is
  // 63 wide.
  EXPECT_EQ(popRect.right, barRect.right + (w - 1));
  // Over the second cell, then released outside the popup: the last cell counts.
  WinInputMouseMove(barRect.left + w + 5, p.y);
  WinTestPump();
  EXPECT_EQ(bar->popup->highlighted, 1);
  // Drops what the two presses may have run, so that the last check sees only the change of cell.
  TakeCommands();
  // The move to 200 below and the release are handled in one pump, and cell 1, highlighted before,
  // is still the one chosen.
  WinInputMouseMove(barRect.left + w + 5, p.y + 200);
  Release();
  EXPECT_EQ(bar->popup, nullptr);
  EXPECT_EQ(IsToolPopupTracking(), 0);
  EXPECT_EQ(bar->currentCell, 1);
  EXPECT_EQ(TakeCommands(), (std::vector<int32_t>{24, 15}));
}

}  // namespace
}  // namespace uitest
