// Event words reaching scripts: a click on an item's element runs its Click word, a
// popup menu runs its command's Hit word, panels run their window's words on the
// Edit-menu commands, activation and closing.

#include "UITestSupport.h"

namespace uitest {
namespace {

using UIEvents = UIFixture;

POINT CentreOf(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// A window whose words each hand a number of their own to the gopher, so the test
// sees which ran and in what order.
const char* const kPaneSource =
    "languages \"English\"\n"
    "application Test\n"
    "  screen 1024 768\n"
    "  windows\n"
    "    include \"Pane.zui\"\n"
    "  end\n"
    "end\n";
const char* const kPaneWindow =
    "window Pane\n"
    "  kind modeless\n"
    "  bounds 100 100 299 249\n"
    "  script\n"
    "void InitPane() { DoCommand(1001); }\n"
    "void OnPane() { DoCommand(1002); }\n"
    "void CopyPane() { DoCommand(1003); }\n"
    "void ClearPane() { DoCommand(1004); }\n"
    "void OffPane() { DoCommand(1005); }\n"
    "void DisposePane() { DoCommand(1006); }\n"
    "void ClickGo() { DoCommand(1007); }\n"
    "void NoteGo() { DoCommand(1008); }\n"
    "  end-script\n"
    "  item Go\n"
    "    kind button\n"
    "    bounds 10 10 89 33\n"
    "    caption \"Go\"\n"
    "  end\n"
    "  item Stay\n"
    "    kind button\n"
    "    bounds 100 10 179 33\n"
    "  end\n"
    "end\n";

TEST_F(UIEvents, ClickOnAnItemsElementRunsItsClickWord) {
  LoadUIDescription(CompileSource().c_str());
  ASSERT_FALSE(ErrAnyPending()) << PendingErrors();
  auto* main = AsWndTmplt(FindTemplateByName("MainWindow"));
  ASSERT_NE(main, nullptr);
  main->OpenAll();
  ASSERT_NE(WintFirstInstance(main), nullptr);
  Item* newButton = AsItem(FindTemplateByName("NewButton"));
  Item* undoButton = AsItem(FindTemplateByName("UndoButton"));
  ASSERT_NE(newButton->liveElements, nullptr);
  ASSERT_NE(undoButton->liveElements, nullptr);
  EXPECT_EQ(newButton->liveElements->parent, WintFirstInstance(main)) << "elements hang below their panel";
  // Labels have no element class yet; nothing is built for them.
  EXPECT_EQ(AsItem(FindTemplateByName("StatusText"))->liveElements, nullptr);

  POINT p = CentreOf(newButton->liveElements->window);
  WinTestClick(p.x, p.y);
  WinTestPump();
  p = CentreOf(undoButton->liveElements->window);
  WinTestClick(p.x, p.y);
  WinTestPump();
  EXPECT_EQ(Host().gopherCommands, (std::vector<int32_t>{3, 44}));

  // In UI-edit mode a click selects instead of running the word.
  SetEditUI("test", 1);
  WinTestClick(p.x, p.y);
  WinTestPump();
  SetEditUI("test", 0);
  EXPECT_EQ(Host().gopherCommands.size(), 2u);
  EXPECT_FALSE(ErrAnyPending()) << PendingErrors();

  main->Close();
  EXPECT_EQ(newButton->liveElements, nullptr);
  EXPECT_EQ(GetLiveElementCount(), 0);
}

TEST_F(UIEvents, PopupMenuRunsItsCommandsWord) {
  LoadUIDescription(CompileSource().c_str());
  auto* main = AsWndTmplt(FindTemplateByName("MainWindow"));
  ASSERT_NE(main, nullptr);
  main->OpenAll();
  EWindow* panel = WintFirstInstance(main);
  ASSERT_NE(panel, nullptr);
  auto* copy = AsMenuItem(FindTemplateByName("ViewStatusBar"));
  auto* paste = AsMenuItem(FindTemplateByName("WindowAbout"));
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(paste, nullptr);

  const PopupCommand table[] = {{"viewstatusbar", 0}, {"Sep", 0}, {"", paste->command}, {"NoSuchCommand", 0}, {"", 0}};
  const POINT at = CentreOf(panel->window);
  // A point outside the panel shows nothing unless the flags allow it.
  EXPECT_EQ(TrackTablePopupMenu(panel, table, -500, -500, 0), 0);
  WinTestQueuePopupChoice(copy->command);
  ASSERT_EQ(TrackTablePopupMenu(panel, table, at.x, at.y, 0), 1);
  WinTestPump();
  ASSERT_EQ(WinTestPopups().size(), 1u);
  EXPECT_EQ(WinTestPopups().back().chosen, copy->command);
  // The item's Hit word hands the status-bar command on.
  EXPECT_EQ(Host().gopherCommands, (std::vector<int32_t>{12}));

  WinTestQueuePopupChoice(paste->command);
  ASSERT_EQ(TrackTablePopupMenu(panel, table, at.x, at.y, 0), 1);
  WinTestPump();
  EXPECT_EQ(Host().gopherCommands, (std::vector<int32_t>{12, 193}));
  // The entry that names nothing was left out: a separator and two commands remain.
  EXPECT_FALSE(ErrAnyPending()) << PendingErrors();
}

TEST_F(UIEvents, PanelRunsItsWindowsWords) {
  LoadUIDescription(CompileText({{"application.zui", kPaneSource}, {"Pane.zui", kPaneWindow}}, folder).c_str());
  ASSERT_FALSE(ErrAnyPending()) << PendingErrors();
  auto* pane = AsWndTmplt(FindTemplateByName("Pane"));
  ASSERT_NE(pane, nullptr);
  pane->OpenAll();
  EWindow* panel = WintFirstInstance(pane);
  ASSERT_NE(panel, nullptr);
  // Init when built, On when shown (a shown panel becomes the active window).
  EXPECT_EQ(Host().gopherCommands, (std::vector<int32_t>{1001, 1002}));
  Host().gopherCommands.clear();

  // Cut runs Copy, then Clear; an item without a word runs nothing.
  SendMessage(panel->window, WM_COMMAND, 45, 0);
  POINT p = CentreOf(AsItem(FindTemplateByName("Stay"))->liveElements->window);
  WinTestClick(p.x, p.y);
  p = CentreOf(AsItem(FindTemplateByName("Go"))->liveElements->window);
  WinTestClick(p.x, p.y);
  WinTestPump();
  EXPECT_EQ(Host().gopherCommands, (std::vector<int32_t>{1003, 1004, 1007}));
  // A watched variable that changed runs the item's Note word on its element.
  AsItem(FindTemplateByName("Go"))->NoteChanged(0);
  AsItem(FindTemplateByName("Stay"))->NoteChanged(0);
  EXPECT_EQ(Host().gopherCommands.back(), 1008);
  EXPECT_EQ(Host().gopherCommands.size(), 4u);

  // Activation runs On; closing a modeless panel runs Off once (hiding it deactivates
  // it), then Dispose.
  Host().gopherCommands.clear();
  SendMessage(panel->window, WM_ACTIVATE, 1, 0);
  SendMessage(panel->window, WM_CLOSE, 0, 0);
  WinTestPump();
  EXPECT_EQ(Host().gopherCommands, (std::vector<int32_t>{1002, 1005, 1006}));
  EXPECT_EQ(WintFirstInstance(pane), nullptr);
  EXPECT_EQ(AsItem(FindTemplateByName("Go"))->liveElements, nullptr);
  EXPECT_EQ(GetLiveElementCount(), 0);

  // The window number opens the panel again.
  EXPECT_EQ(pane->DoCommand(GetWindowNumber(pane)), 1);
  EXPECT_NE(WintFirstInstance(pane), nullptr);
  EXPECT_EQ(pane->DoCommand(GetWindowNumber(pane) + 1), 0);
}

}  // namespace
}  // namespace uitest
