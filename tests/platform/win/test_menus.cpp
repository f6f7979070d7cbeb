// Menus: items and their states, sub-menus, the menu bar, the system menu and
// popup tracking with scripted choices.

#include <algorithm>

#include "tests/platform/win/WinFixture.h"

namespace wintest {
namespace {

// Builds a small tree of menus, a bar holding a file menu that holds a recent menu, and checks how
// states, edits, ownership and commands behave on it. A parent owns its sub-menus, and a window
// owns its bar, so destroying the top takes the rest along. Popup tracking has no person to
// choose: a test queues a choice, tracks the menu, pumps the posted messages and reads what the
// window procedure logged. The log is shared, so tests clear it just before the call they examine.
class MenuTest : public WinTestBase {
 protected:
  // The file menu ends up as Open at 0, the separator at 1, Save at 2 and Recent at 3; the tests
  // rely on these positions.
  void SetUp() override {
    WinTestBase::SetUp();
    bar = CreateMenu();
    file = CreatePopupMenu();
    recent = CreatePopupMenu();
    ASSERT_TRUE(AppendMenu(file, MF_STRING, 101, "&Open"));
    ASSERT_TRUE(AppendMenu(file, MF_SEPARATOR, 0, nullptr));
    ASSERT_TRUE(AppendMenu(file, MF_STRING | MF_GRAYED, 102, "&Save"));
    ASSERT_TRUE(AppendMenu(recent, MF_STRING | MF_CHECKED, 1950, "one.ztx"));
    // For a popup the id argument carries the handle of the sub-menu.
    ASSERT_TRUE(AppendMenu(file, MF_POPUP, recent, "&Recent"));
    ASSERT_TRUE(AppendMenu(bar, MF_POPUP, file, "&File"));
  }
  HMENU bar = 0, file = 0, recent = 0;
};

TEST_F(MenuTest, StatesAnswerByCommandAndByPosition) {
  struct Case {
    const char* what;
    HMENU menu;
    UINT item;
    UINT flags;
    UINT state;
  } cases[] = {
      {"plain", file, 101, MF_BYCOMMAND, MF_STRING},
      {"separator", file, 1, MF_BYPOSITION, MF_SEPARATOR},
      {"greyed", file, 102, MF_BYCOMMAND, MF_GRAYED},
      {"checked in a sub-menu, found from the bar", bar, 1950, MF_BYCOMMAND, MF_CHECKED},
      {"a popup: its item count in the high byte", file, 3, MF_BYPOSITION, MF_POPUP | (1u << 8)},
      {"missing", file, 999, MF_BYCOMMAND, kMenuFailed},
      {"past the end", file, 9, MF_BYPOSITION, kMenuFailed},
  };
  // A search by command goes down into sub-menus, while a position counts in the given menu alone.
  // The popup row expects 1 << 8 because the recent menu holds one item.
  for (const Case& c : cases) EXPECT_EQ(GetMenuState(c.menu, c.item, c.flags), c.state) << c.what;
  EXPECT_EQ(GetMenuItemCount(file), 4);
  EXPECT_EQ(GetMenuItemID(file, 0), 101u);
  EXPECT_EQ(GetMenuItemID(file, 3), kMenuFailed) << "a popup has no id";
  EXPECT_EQ(GetSubMenu(file, 3), recent);
  char text[16];
  // The answer is the length without the terminator: "one.ztx" has 7 characters.
  EXPECT_EQ(GetMenuString(bar, 1950, text, sizeof text, MF_BYCOMMAND), 7);
  EXPECT_STREQ(text, "one.ztx");
}

TEST_F(MenuTest, EnableAndCheckAnswerTheOldState) {
  EXPECT_EQ(EnableMenuItem(file, 102, MF_ENABLED), UINT{MF_GRAYED});
  // Each call answers the state before it. Save starts greyed, so the first call answers MF_GRAYED
  // and this one sees the MF_ENABLED left by that call.
  EXPECT_EQ(EnableMenuItem(file, 102, MF_GRAYED), UINT{MF_ENABLED});
  EXPECT_EQ(CheckMenuItem(bar, 1950, MF_UNCHECKED), DWORD{MF_CHECKED});
  EXPECT_EQ(CheckMenuItem(bar, 1950, MF_CHECKED), DWORD{MF_UNCHECKED});
  EXPECT_EQ(EnableMenuItem(file, 4242, MF_GRAYED), kMenuFailed);
  EXPECT_EQ(CheckMenuItem(0x1234, 1, MF_CHECKED), kMenuFailed);
}

TEST_F(MenuTest, InsertModifyRemoveAndDelete) {
  // By command, the id names the item to insert before: Save was at 2, so the new item takes 2 and
  // Save moves to 3.
  ASSERT_TRUE(InsertMenu(file, 102, MF_BYCOMMAND | MF_STRING, 103, "Save &As"));
  EXPECT_EQ(GetMenuItemID(file, 2), 103u) << "before the item named";
  ASSERT_TRUE(InsertMenu(file, 0, MF_BYPOSITION | MF_STRING, 100, "&New"));
  EXPECT_EQ(GetMenuItemID(file, 0), 100u);
  // The last id replaces the old one, so the item is known as 99 from here on.
  ASSERT_TRUE(ModifyMenu(file, 100, MF_BYCOMMAND | MF_STRING, 99, "New &Window"));
  EXPECT_EQ(GetMenuItemID(file, 0), 99u);
  ASSERT_TRUE(RemoveMenu(file, 4, MF_BYPOSITION));  // the separator
  EXPECT_EQ(GetMenuItemCount(file), 5);
  // A popup has no id of its own and is found by the handle of its sub-menu.
  ASSERT_TRUE(RemoveMenu(file, recent, MF_BYCOMMAND));
  EXPECT_TRUE(IsMenu(recent)) << "removing keeps the sub-menu";
  // Attached again, so that DeleteMenu can be compared with RemoveMenu on the same sub-menu.
  ASSERT_TRUE(AppendMenu(file, MF_POPUP, recent, "&Recent"));
  ASSERT_TRUE(DeleteMenu(file, recent, MF_BYCOMMAND));
  EXPECT_FALSE(IsMenu(recent)) << "deleting destroys it";
  EXPECT_FALSE(DeleteMenu(file, 4242, MF_BYCOMMAND));
}

TEST_F(MenuTest, AMenuCannotHoldItself) {
  // The file menu already holds the recent one, so this would close a loop one level up; the
  // insertion of the bar below tries it two levels up.
  EXPECT_FALSE(AppendMenu(recent, MF_POPUP, file, "loop"));
  EXPECT_FALSE(AppendMenu(file, MF_POPUP, file, "self"));
  EXPECT_FALSE(InsertMenu(recent, 0, MF_BYPOSITION | MF_POPUP, bar, "loop"));
  EXPECT_FALSE(AppendMenu(file, MF_POPUP, 0x4444, "stale"));
  // The refused calls must have left the tree whole, for this one call has to reach all three
  // menus.
  EXPECT_TRUE(DestroyMenu(bar));
  for (HMENU m : {bar, file, recent}) EXPECT_FALSE(IsMenu(m)) << "sub-menus go with their menu";
  EXPECT_FALSE(DestroyMenu(bar));
}

TEST_F(MenuTest, TheMenuBarTakesAStripOfTheFrameAndGoesWithTheWindow) {
  const HWND top = Top();
  RECT before, after;
  GetClientRect(top, &before);
  Log().clear();
  ASSERT_TRUE(SetMenu(top, bar));
  GetClientRect(top, &after);
  // Client coordinates start at 0, so the difference of the bottoms is the height lost to the bar.
  EXPECT_EQ(before.bottom - after.bottom, GetSystemMetrics(SM_CYMENU));
  const auto msgs = MessagesOf(top);
  // The client area changed size, and the window has to be told so.
  EXPECT_NE(std::find(msgs.begin(), msgs.end(), WM_SIZE), msgs.end());
  EXPECT_EQ(GetMenu(top), bar);
  const HWND child = Child(top, 1, 0, 0, 10, 10);
  EXPECT_FALSE(SetMenu(child, file)) << "children have no menu bar";
  DestroyWindow(top);
  EXPECT_FALSE(IsMenu(bar));
  EXPECT_FALSE(IsMenu(recent));
}

TEST_F(MenuTest, SystemMenuHasTheStandardLayout) {
  const HWND top = Top();
  const HMENU sys = GetSystemMenu(top, FALSE);
  ASSERT_NE(sys, 0u);
  EXPECT_EQ(GetSystemMenu(top, FALSE), sys) << "one copy per window";
  // The zeros at 5 and 7 are the ids of the separators.
  const UINT expected[] = {SC_RESTORE, SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, 0, SC_CLOSE, 0, SC_TASKLIST};
  ASSERT_EQ(GetMenuItemCount(sys), 9);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(GetMenuItemID(sys, i), expected[i]) << i;
  EXPECT_EQ(GetMenuState(sys, 5, MF_BYPOSITION), UINT{MF_SEPARATOR});
  EXPECT_EQ(GetMenuState(sys, 7, MF_BYPOSITION), UINT{MF_SEPARATOR});
  // Trimmed as a panel without sizing frame trims it.
  RemoveMenu(sys, 7, MF_BYPOSITION);
  // The later separator went first. Removing 5 before 7 would have moved the other one to 6.
  RemoveMenu(sys, 5, MF_BYPOSITION);
  RemoveMenu(sys, SC_TASKLIST, MF_BYCOMMAND);
  RemoveMenu(sys, SC_SIZE, MF_BYCOMMAND);
  // Nine less two separators, the task list and Size leaves five.
  EXPECT_EQ(GetMenuItemCount(sys), 5);
  // TRUE drops the window's changed copy and answers 0; the next call with FALSE makes a fresh
  // one.
  EXPECT_EQ(GetSystemMenu(top, TRUE), 0u);
  EXPECT_FALSE(IsMenu(sys));
  EXPECT_EQ(GetMenuItemCount(GetSystemMenu(top, FALSE)), 9) << "reverted";
  const HWND plain = Top("plain", WS_POPUP);
  EXPECT_EQ(GetSystemMenu(plain, FALSE), 0u);
}

TEST_F(MenuTest, PopupReturnsOrPostsTheScriptedCommand) {
  const HWND top = Top();
  Log().clear();
  // The choice has to be queued before tracking starts, since the call returns with its answer.
  WinTestQueuePopupChoice(101);
  // TPM_RETURNCMD makes the result the chosen id itself, where the later call without it answers
  // only success.
  EXPECT_EQ(TrackPopupMenu(file, TPM_RIGHTBUTTON | TPM_RETURNCMD, 10, 20, 0, top, nullptr), 101);
  const auto msgs = MessagesOf(top);
  ASSERT_GE(msgs.size(), 2u);
  EXPECT_EQ(msgs[0], UINT{WM_INITMENU});
  EXPECT_EQ(msgs[1], UINT{WM_INITMENUPOPUP});
  EXPECT_EQ(Log()[1].wParam, WPARAM{file});

  WinTestQueuePopupChoice(1950);
  Log().clear();
  EXPECT_TRUE(TrackPopupMenu(file, TPM_RIGHTBUTTON, 10, 20, 0, top, nullptr));
  // The command is posted, not sent, so it reaches the log only once the queue is pumped.
  WinTestPump();
  const auto cmd = std::find_if(Log().begin(), Log().end(), [](const Logged& l) { return l.msg == WM_COMMAND; });
  ASSERT_NE(cmd, Log().end()) << "the choice arrives as a command";
  EXPECT_EQ(cmd->wParam, WPARAM{1950});
  EXPECT_EQ(cmd->lParam, 0);

  struct Case {
    const char* what;
    bool queue;
    UINT choice;
  } dismissed[] = {
      {"nothing queued", false, 0}, {"greyed item", true, 102}, {"not in the menu", true, 777},
      {"a separator's id", true, 0},
  };
  for (const Case& c : dismissed) {
    if (c.queue) WinTestQueuePopupChoice(c.choice);
    Log().clear();
    // All four rows look the same to the caller: 0 means that nothing was chosen.
    EXPECT_EQ(TrackPopupMenu(file, TPM_RETURNCMD, 0, 0, 0, top, nullptr), 0) << c.what;
  }
  // The two choices above and the four dismissals are all recorded, so index 2 is the first
  // dismissed one.
  ASSERT_EQ(WinTestPopups().size(), 6u);
  EXPECT_EQ(WinTestPopups()[0].chosen, 101u);
  EXPECT_EQ(WinTestPopups()[0].x, 10);
  EXPECT_EQ(WinTestPopups()[0].y, 20);
  EXPECT_EQ(WinTestPopups()[2].chosen, 0u);
  EXPECT_FALSE(TrackPopupMenu(0x5555, TPM_RETURNCMD, 0, 0, 0, top, nullptr));
}

HMENU g_greyOnInit = 0;
// Greys Open at the last moment, while its popup is being initialised. The menu comes from a
// global because a window procedure has no argument for it.
LRESULT GreysOnInit(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  Log().push_back(Logged{hwnd, msg, w, l});
  if (msg == WM_INITMENUPOPUP) EnableMenuItem(g_greyOnInit, 101, MF_GRAYED);
  return DefWindowProc(hwnd, msg, w, l);
}

TEST_F(MenuTest, ChoosingFromTheMenuBarInitialisesThePopupsFirst) {
  const HWND top = Top();
  SetMenu(top, bar);
  Log().clear();
  ASSERT_TRUE(WinTestChooseMenuCommand(top, 1950));
  WinTestPump();
  std::vector<std::pair<UINT, WPARAM>> seen;
  // Other messages are left out, so the comparison fixes just the order: the bar, each popup from
  // the outside in, then the command.
  for (const Logged& l : Log())
    if (l.msg == WM_INITMENU || l.msg == WM_INITMENUPOPUP || l.msg == WM_COMMAND) seen.emplace_back(l.msg, l.wParam);
  const std::vector<std::pair<UINT, WPARAM>> expected = {
      {WM_INITMENU, bar}, {WM_INITMENUPOPUP, file}, {WM_INITMENUPOPUP, recent}, {WM_COMMAND, 1950}};
  EXPECT_EQ(seen, expected);
  EXPECT_FALSE(WinTestChooseMenuCommand(top, 102)) << "greyed";
  EXPECT_FALSE(WinTestChooseMenuCommand(top, 4242)) << "missing";

  WNDCLASS wc;
  wc.lpfnWndProc = GreysOnInit;
  wc.lpszClassName = "Greys";
  ASSERT_NE(RegisterClass(&wc), 0);
  const HWND other = CreateWindowEx(0, "Greys", "", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, 0, 0, 0, nullptr);
  const HMENU bar2 = CreateMenu();
  // Has to be set before the choice below, which is what makes the procedure use it.
  g_greyOnInit = CreatePopupMenu();
  AppendMenu(g_greyOnInit, MF_STRING, 101, "Open");
  AppendMenu(bar2, MF_POPUP, g_greyOnInit, "File");
  SetMenu(other, bar2);
  Log().clear();
  // Open is enabled when the call begins, so a refusal shows that the state is read after the
  // popup was initialised.
  EXPECT_FALSE(WinTestChooseMenuCommand(other, 101)) << "greyed while the popup opened";
  WinTestPump();
  EXPECT_EQ(std::count_if(Log().begin(), Log().end(), [](const Logged& l) { return l.msg == WM_COMMAND; }), 0);
}

TEST_F(MenuTest, HighlightFollowsTheFlag) {
  const HWND top = Top();
  SetMenu(top, bar);
  ASSERT_TRUE(HiliteMenuItem(top, bar, 0, MF_BYPOSITION | MF_HILITE));
  // The mask is needed because the item is a popup, whose state also holds MF_POPUP and its item
  // count.
  EXPECT_EQ(GetMenuState(bar, 0, MF_BYPOSITION) & MF_HILITE, UINT{MF_HILITE});
  ASSERT_TRUE(HiliteMenuItem(top, bar, 0, MF_BYPOSITION | MF_UNHILITE));
  EXPECT_EQ(GetMenuState(bar, 0, MF_BYPOSITION) & MF_HILITE, 0u);
  EXPECT_TRUE(DrawMenuBar(top));
}

}  // namespace
}  // namespace wintest

namespace wintest {
namespace {

TEST_F(MenuTest, DeepMenusAreDestroyedAndCannotCloseALoop) {
  HMENU leaf = recent;
  // Each new menu hangs under the last one, so the final leaf lies 5000 levels below the recent
  // menu and 5002 below the bar.
  for (int i = 0; i < 5000; ++i) {
    const HMENU next = CreatePopupMenu();
    ASSERT_TRUE(AppendMenu(leaf, MF_POPUP, next, "deeper"));
    leaf = next;
  }
  EXPECT_FALSE(AppendMenu(leaf, MF_POPUP, bar, "loop")) << "found however deep";
  EXPECT_TRUE(DestroyMenu(bar));
  // The leaf is the far end of the chain, so its going shows that the destruction went all the way
  // down.
  EXPECT_FALSE(IsMenu(leaf));
}

}  // namespace
}  // namespace wintest
