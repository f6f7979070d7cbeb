// The started program's menus show their real state from the first time one
// drops: right after start, the standard menus' commands that can do nothing are
// grey, and the ones that can act are not. A window's command in the Window menu
// brings that window to the front.

#include "app/EWindow.h"
#include "app/MainFrame.h"
#include "app/WndTmplt.h"
#include "tests/app/AppTestSupport.h"

namespace {

class MenusAtStartTest : public StartedProgramTest {};

TEST_F(MenusAtStartTest, TheFirstDropShowsWhichCommandsCanAct) {
  const int32_t code = Run("", [](Applicat* app) {
    int32_t exit = 0;
    app->RunUntilIdle(&exit);
    const HWND frame = MainFrameWindow();
    // Edit: Cut, Clear, New Item, Properties; Options: New Window, Save Interface
    // As..., Freeze Scripts. Outside UI-edit mode none of them has anything to do.
    for (UINT command : {45u, 48u, 51u, 52u, 63u, 67u, 70u}) {
      EXPECT_FALSE(WinTestChooseMenuCommand(frame, command)) << command;
      EXPECT_NE(GetMenuState(GetMainMenuBar(), command, MF_BYCOMMAND) & MF_GRAYED, 0u) << command;
    }
    // Options > Edit Interface, in the popup just opened, can always act.
    EXPECT_EQ(GetMenuState(GetMainMenuBar(), 62, MF_BYCOMMAND) & MF_GRAYED, 0u);
    return 0;
  });
  EXPECT_EQ(code, 0);
}

TEST_F(MenusAtStartTest, TheMainWindowsCommandBringsItToTheFront) {
  const int32_t code = Run("", [](Applicat* app) {
    int32_t exit = 0;
    app->RunUntilIdle(&exit);
    // The main window: the workspace's window captioned "Zentora".
    const HWND workspace = GetWorkspaceWindow();
    HWND window = 0;
    for (HWND c = GetWindow(workspace, GW_CHILD); c != 0; c = GetWindow(c, GW_HWNDNEXT)) {
      char title[64] = "";
      GetWindowText(c, title, sizeof title);
      if (std::string(title) == "Zentora") window = c;
    }
    auto* main = AsWndTmplt(GetElementTemplate(ElementFromWindow(window)));
    if (main == nullptr) {
      ADD_FAILURE() << "no main window";
      return 0;
    }
    EXPECT_NE(GetWindow(workspace, GW_CHILD), window) << "the document view opens over it";
    app->HandleCommand(GetWindowNumber(main));
    app->RunUntilIdle(&exit);
    EXPECT_EQ(GetWindow(workspace, GW_CHILD), window);
    return 0;
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
