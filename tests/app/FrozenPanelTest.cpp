// The shipped interface with its scripts frozen and saved: a program started afresh
// on the saved description runs the Windows panel's words from the compiled code
// the file holds, and they reach the program as the source's words do (a second
// view of the start document, the first view brought back, the clock's ticks).
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/Item.h"
#include "app/UIWordSupport.h"
#include "app/WndTmplt.h"
#include "core/LnkTmplt.h"
#include "tests/app/DocumentProgramTest.h"

namespace {

using FrozenPanelTest = DocumentProgramTest;

POINT CentreOf(const char* itemName) {
  Item* item = AsItem(FindTemplateByName(itemName));
  RECT r{};
  if (item != nullptr && item->liveElements != nullptr) GetWindowRect(item->liveElements->window, &r);
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

std::string ItemText(const char* itemName) {
  char text[64] = "";
  Item* item = AsItem(FindTemplateByName(itemName));
  if (item != nullptr && item->liveElements != nullptr) GetWindowText(item->liveElements->window, text, sizeof text);
  return text;
}

TEST_F(FrozenPanelTest, SavedFrozenScriptsRunInAProgramStartedAfresh) {
  const std::filesystem::path description = data / "default.ui";
  const std::filesystem::path saved = root / "frozen.ui";
  // The first program freezes the interface's scripts and saves it.
  ASSERT_EQ(Run("",
                [&](Applicat*) {
                  auto* tree = dynamic_cast<Link*>(GetTemplate());
                  if (tree == nullptr) return 1;
                  FreezeTemplateTree(tree, 1);
                  return SaveUIDescription(saved.c_str());
                }),
            0);
  // The saved file is the description the next program starts on.
  std::ifstream in(saved, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 64u);
  TearDown();
  SetUp();
  std::ofstream(description, std::ios::binary | std::ios::trunc) << bytes;

  EXPECT_EQ(Run("",
                [&](Applicat* app) {
                  auto* panel = AsWndTmplt(FindTemplateByName("WindowsPanel"));
                  if (panel == nullptr) return 1;
                  EXPECT_NE(GetFreezeCount(panel), 0) << "the panel's code came from the file";
                  int32_t code = 0;
                  app->RunUntilIdle(&code);
                  EDocumnt* document = GetActiveDocument();
                  if (document == nullptr) return 2;
                  EDocView* first = FirstDocView(document);
                  EXPECT_EQ(DocViewCount(document), 1);
                  // The Window menu's entry of the panel opens it.
                  app->HandleCommand(static_cast<int32_t>(GetWindowNumber(panel)));
                  app->RunUntilIdle(&code);
                  if (CurrentElement(panel) == nullptr) return 3;

                  const struct {
                    const char* button;
                    int16_t views;
                    bool firstActive;
                  } clicks[] = {{"SecondView", 2, false}, {"FirstView", 2, true}};
                  for (const auto& c : clicks) {
                    // The panel stays above the frame that comes to the front with a view.
                    const POINT p = CentreOf(c.button);
                    WinTestClick(p.x, p.y);
                    app->RunUntilIdle(&code);
                    EXPECT_EQ(DocViewCount(document), c.views) << c.button;
                    EXPECT_EQ(DocGetActiveView(document) == first, c.firstActive) << c.button;
                  }
                  // The clock: each tick runs the panel's Timer word, which counts in the label.
                  EXPECT_EQ(ItemText("ClockTicks"), "0");
                  const POINT clock = CentreOf("StartClock");
                  WinTestClick(clock.x, clock.y);
                  app->RunUntilIdle(&code);
                  for (const char* want : {"1", "2"}) {
                    WinTestAdvanceClock(260);
                    app->RunUntilIdle(&code);
                    EXPECT_EQ(ItemText("ClockTicks"), want);
                  }
                  return 0;
                }),
            0);
}

}  // namespace
