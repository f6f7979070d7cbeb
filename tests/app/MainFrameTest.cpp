// The started program with its main frame: the menu bar, commands chosen through it
// reaching the chain of command, menu groups enabled by it, accelerators, the modal
// panel stack and the window list of the Window menu.
#include "app/Accelerator.h"
#include "app/EPanel.h"
#include "app/MainFrame.h"
#include "app/Menu.h"
#include "app/PanelStack.h"
#include "app/ProgramModules.h"
#include "app/UIDescription.h"
#include "app/WndTmplt.h"
#include "core/GlobVars.h"
#include "platform/korvath/Profile.h"
#include "platform/korvath/Text.h"
#include "tests/app/AppTestSupport.h"
#include "platform/win/Gdi.h"
#include "platform/win/WinTest.h"
#include "platform/win/WinHooks.h"

#include <cstring>

namespace {

// The template of the description with that script name, null when none.
CObject* FindLinkByName(Link* root, const char* name) {
  TNode* top = root;
  for (TNode* n = FirstPostorderNode(top); n != nullptr; n = n == top ? nullptr : NextPostorderNode(n)) {
    auto* t = dynamic_cast<LnkTmplt*>(n);
    if (t != nullptr && t->interpName != nullptr && std::strcmp(t->interpName, name) == 0) return t;
  }
  return nullptr;
}

std::string TavoLikeString(int32_t id) {
  char text[256] = "";
  UtlLoadString(id, text, sizeof text);
  return text;
}

// Stands for the active document: takes the File menu's document commands.
class RecordingDocument : public Bureaucr {
 public:
  void HandleCommand(int32_t command) override {
    if (command >= 5 && command <= 8) {
      commands.push_back(command);
      return;
    }
    Bureaucr::HandleCommand(command);
  }
  void UpdateMenuGroup(int32_t group) override {
    if (group == kGroupFile && canSave) {
      EnableCommand(6);
      EnableCommand(7);
    }
    Bureaucr::UpdateMenuGroup(group);
  }
  std::vector<int32_t> commands;
  bool canSave = true;
};

class MainFrameTest : public StartedProgramTest {
 public:
  void SetUp() override {
    StartedProgramTest::SetUp();
    // The element window class went with the window system's reset.
    ResetUITemplateState();
    InstallProgramModules();
  }
  void TearDown() override {
    RemoveProgramModules();
    StartedProgramTest::TearDown();
  }

  // Runs the program; `body` gets the application with a recording document as
  // the gopher below it.
  void WithDocument(const std::function<void(Applicat*, RecordingDocument*)>& body) {
    const int32_t code = Run("", [&](Applicat* app) {
      CloseStartWindows(app);
      auto* doc = CObject::New<RecordingDocument>();
      doc->SetSuperior(app);
      SetGopher("test", doc);
      body(app, doc);
      SetGopher("test", app);
      doc->Delete();
      PostQuitMessage(0);
      return app->RunLoop();
    });
    EXPECT_EQ(code, 0);
  }

  static std::vector<std::string> BarTitles() {
    std::vector<std::string> titles;
    const HMENU bar = GetMainMenuBar();
    for (int32_t i = 0; i < GetMenuItemCount(bar); ++i) {
      char text[64] = "";
      GetMenuString(bar, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
      titles.emplace_back(text);
    }
    return titles;
  }
  static void Pump(Applicat* app) {
    int32_t code = 0;
    app->RunUntilIdle(&code);
  }
};

TEST_F(MainFrameTest, TheStartedProgramShowsTheMainFrameWithItsMenuBar) {
  const int32_t code = Run("", [&](Applicat* app) {
    const HWND frame = MainFrameWindow();
    EXPECT_NE(frame, 0u);
    EXPECT_TRUE(IsWindowVisible(frame));
    EXPECT_EQ(GetMenu(frame), GetMainMenuBar());
    // The description's menus stand between Options and Help outside UI-edit mode.
    EXPECT_EQ(BarTitles(), (std::vector<std::string>{"&File", "&Edit", "&Options", "&View", "&Window", "&Help"}));
    // The description's panels live in the workspace.
    auto* root = dynamic_cast<Link*>(GetTemplate());
    auto* main = AsWndTmplt(root != nullptr ? FindLinkByName(root, "MainWindow") : nullptr);
    EXPECT_TRUE(main != nullptr && main->liveWindows != nullptr && GetParent(main->liveWindows->window) == GetWorkspaceWindow());
    Pump(app);
    char status[256] = "";
    GetStatusText(status, sizeof status);
    EXPECT_STREQ(status, TavoLikeString(512).c_str());
    PostQuitMessage(0);
    return app->RunLoop();
  });
  EXPECT_EQ(code, 0);
  for (const char* step : {"main frame", "modal panel stack", "menus in normal mode", "delete main frame"})
    EXPECT_TRUE(Stepped(step)) << step;
  EXPECT_EQ(GetDesktop(), nullptr);
}

TEST_F(MainFrameTest, SavedBoundsAreUsedOnlyWhenTheyLieOnTheScreen) {
  const int32_t sx = GetSystemMetrics(SM_CXSCREEN), sy = GetSystemMetrics(SM_CYSCREEN);
  const std::string screen = "0,0," + std::to_string(sx) + "," + std::to_string(sy);
  struct Case {
    std::string saved;
    std::string used;
  };
  const Case cases[] = {{"10,10,800,600", "10,10,800,600"},
                        {"0,0," + std::to_string(sx + 1) + "," + std::to_string(sy), screen},
                        {"", screen},
                        {"50,40,30,300", screen},
                        {"20,30,400", screen}};
  // Resource string 35 names the section; the library is open only while the
  // program runs.
  const char* section = "Zentora";
  for (const Case& c : cases) {
    AppWriteProfileString(section, "PDeskBounds", c.saved.c_str());
    std::string used;
    Run("", [&](Applicat* app) {
      RECT r{};
      GetWindowRect(MainFrameWindow(), &r);
      used = std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
             std::to_string(r.bottom);
      PostQuitMessage(0);
      return app->RunLoop();
    });
    EXPECT_EQ(used, c.used) << c.saved;
    // Shut-down writes the frame's placement back.
    char text[64] = "";
    AppGetProfileString(section, "PDeskBounds", "", text, sizeof text);
    EXPECT_EQ(std::string(text), c.used) << c.saved;
    AppGetProfileString(section, "PDeskZoomed", "", text, sizeof text);
    EXPECT_STREQ(text, "FALSE");
  }
}

TEST_F(MainFrameTest, FileSaveThroughTheMenuBarReachesTheActiveDocument) {
  WithDocument([&](Applicat* app, RecordingDocument* doc) {
    EXPECT_TRUE(WinTestChooseMenuCommand(MainFrameWindow(), 6));
    Pump(app);
    EXPECT_EQ(doc->commands, std::vector<int32_t>{6});
    // The menu's status line followed the selection, then went back to Ready.
    char status[256] = "";
    GetStatusText(status, sizeof status);
    EXPECT_STREQ(status, TavoLikeString(512).c_str());
  });
}

TEST_F(MainFrameTest, ADisabledCommandCannotRun) {
  WithDocument([&](Applicat* app, RecordingDocument* doc) {
    doc->canSave = false;
    // Close (5): nobody enables it; Save (6): the document refuses now.
    for (UINT command : {5u, 6u}) {
      EXPECT_FALSE(WinTestChooseMenuCommand(MainFrameWindow(), command)) << command;
      EXPECT_FALSE(IsCommandAvailable(static_cast<int32_t>(command))) << command;
    }
    SetActiveWindow(MainFrameWindow());
    WinTestKeyStroke('S', kAccelCtrl);
    Pump(app);
    EXPECT_TRUE(doc->commands.empty());
    // The application's own commands stay available.
    EXPECT_TRUE(IsCommandAvailable(2));
    EXPECT_TRUE(IsCommandAvailable(62));
  });
}

TEST_F(MainFrameTest, AnAcceleratorRunsItsCommand) {
  WithDocument([&](Applicat* app, RecordingDocument* doc) {
    SetActiveWindow(MainFrameWindow());
    WinTestKeyStroke('S', kAccelCtrl);
    Pump(app);
    EXPECT_EQ(doc->commands, std::vector<int32_t>{6});
    // An unknown chord is left to the window it was typed in.
    MSG plain{MainFrameWindow(), WM_KEYDOWN, 'S', 0, 0, {}};
    EXPECT_EQ(MatchAccelerator(MainFrameWindow(), &plain), 0);
  });
}

TEST_F(MainFrameTest, MenuItemChordsAnswerTheDigitAndTheKeypadAndLeaveInEditMode) {
  WithDocument([&](Applicat* app, RecordingDocument*) {
    auto* root = dynamic_cast<Link*>(GetTemplate());
    MenuItem* item = AsMenuItem(root != nullptr ? FindLinkByName(root, "WindowMain") : nullptr);
    ASSERT_NE(item, nullptr);
    auto entriesOf = [](uint16_t command) {
      std::vector<std::pair<int, int>> found;
      for (int32_t i = 0; i < AcceleratorCount(); ++i)
        if (AcceleratorAt(i).command == command) found.emplace_back(AcceleratorAt(i).key, AcceleratorAt(i).modifiers);
      return found;
    };
    EXPECT_EQ(entriesOf(item->command), (std::vector<std::pair<int, int>>{{'1', kAccelCtrl}, {VK_NUMPAD0 + 1, kAccelCtrl}}));
    app->HandleCommand(62);
    EXPECT_TRUE(entriesOf(item->command).empty());
    // In UI-edit mode the UI-editing menus take the description's place.
    EXPECT_EQ(BarTitles(), (std::vector<std::string>{"&File", "&Edit", "&Options", "&Window", "&Layout", "&Help"}));
    EXPECT_FALSE(entriesOf(6).empty());
    app->HandleCommand(62);
    EXPECT_EQ(entriesOf(item->command).size(), 2u);
    EXPECT_EQ(BarTitles().size(), 6u);
    Pump(app);
  });
}

TEST_F(MainFrameTest, AModalPanelBlocksTheWindowsUnderItUntilItCloses) {
  WithDocument([&](Applicat* app, RecordingDocument* doc) {
    const HWND frame = MainFrameWindow();
    // The description's About box is a modal panel; its window number opens it.
    auto* about = AsWndTmplt(FindLinkByName(dynamic_cast<Link*>(GetTemplate()), "AboutBox"));
    ASSERT_NE(about, nullptr);
    app->HandleCommand(GetWindowNumber(about));
    Pump(app);
    ASSERT_TRUE(IsModalPanelOpen());
    EXPECT_FALSE(IsWindowEnabled(frame));
    // Over a modal panel only the clipboard and undo commands are available.
    EXPECT_FALSE(IsCommandAvailable(6));
    EXPECT_TRUE(IsCommandAvailable(45));
    const HWND aboutWindow = GetActiveWindow();
    ASSERT_NE(aboutWindow, frame);
    WinTestKeyStroke('S', kAccelCtrl);
    Pump(app);
    EXPECT_TRUE(doc->commands.empty());
    SendMessage(aboutWindow, WM_CLOSE, 0, 0);
    Pump(app);
    EXPECT_FALSE(IsModalPanelOpen());
    EXPECT_TRUE(IsWindowEnabled(frame));
    EXPECT_EQ(GetActiveWindow(), frame);
    // The About box took the commands while it was active; the document takes them
    // back as its view would on activation.
    SetGopher("test", doc);
    WinTestKeyStroke('S', kAccelCtrl);
    Pump(app);
    EXPECT_EQ(doc->commands, std::vector<int32_t>{6});
  });
}

TEST_F(MainFrameTest, NestedModalPanelsHandTheBlockDown) {
  WithDocument([&](Applicat* app, RecordingDocument*) {
    auto makePanel = [](const char* title) {
      auto* panel = static_cast<EPanel*>(NewEPanel());
      CreateElementWindow(panel, 0, title, WS_POPUP | WS_CAPTION, 10, 10, 100, 80, 0);
      ShowWindow(panel->window, SW_SHOW);
      return panel;
    };
    EPanel* tool = makePanel("Tools");
    RegisterTopWindow(tool);
    EPanel* lower = makePanel("Lower");
    EPanel* upper = makePanel("Upper");
    ASSERT_NE(lower->window, 0u);
    ASSERT_NE(upper->window, 0u);
    PushModalPanel(lower);
    EXPECT_FALSE(IsWindowEnabled(MainFrameWindow()));
    EXPECT_FALSE(IsWindowEnabled(tool->window));
    EXPECT_TRUE(IsWindowEnabled(lower->window));
    PushModalPanel(upper);
    EXPECT_FALSE(IsWindowEnabled(lower->window));
    PopModalPanel(lower);  // not the top: nothing happens
    EXPECT_EQ(ModalPanelDepth(), 2);
    upper->Delete();  // a panel going away leaves the stack
    EXPECT_EQ(ModalPanelDepth(), 1);
    EXPECT_TRUE(IsWindowEnabled(lower->window));
    EXPECT_EQ(GetActiveWindow(), lower->window);
    EXPECT_FALSE(IsWindowEnabled(MainFrameWindow()));
    lower->Delete();
    EXPECT_TRUE(IsWindowEnabled(MainFrameWindow()));
    EXPECT_TRUE(IsWindowEnabled(tool->window));
    EXPECT_EQ(GetActiveWindow(), MainFrameWindow());
    UnregisterTopWindow(tool);
    tool->Delete();
    Pump(app);
  });
}

TEST_F(MainFrameTest, AltF6CyclesTheMainFrameAndTheTopWindows) {
  WithDocument([&](Applicat* app, RecordingDocument*) {
    std::vector<EPanel*> panels;
    for (const char* title : {"One", "Two", "Three"}) {
      auto* panel = static_cast<EPanel*>(NewEPanel());
      CreateElementWindow(panel, 0, title, WS_POPUP | WS_CAPTION, 10, 10, 100, 80, 0);
      ShowWindow(panel->window, SW_SHOW);
      RegisterTopWindow(panel);
      RegisterTopWindow(panel);  // listed once
      panels.push_back(panel);
    }
    EXPECT_EQ(TopWindowCount(), 3);
    SetActiveWindow(MainFrameWindow());
    const std::vector<HWND> expected = {panels[0]->window, panels[1]->window, panels[2]->window, MainFrameWindow()};
    std::vector<HWND> seen;
    for (size_t i = 0; i < expected.size(); ++i) {
      WinTestKeyStroke(VK_F6, kAccelAlt);
      Pump(app);
      seen.push_back(GetActiveWindow());
    }
    EXPECT_EQ(seen, expected);
    for (EPanel* panel : panels) {
      UnregisterTopWindow(panel);
      panel->Delete();
    }
    EXPECT_EQ(TopWindowCount(), 0);
    Pump(app);
  });
}

TEST_F(MainFrameTest, TheWindowMenuListsTheWindowTemplates) {
  WithDocument([&](Applicat* app, RecordingDocument*) {
    const HMENU windows = GetGroupPopup(kGroupWindow);
    ASSERT_NE(windows, 0u);
    std::vector<std::pair<UINT, std::string>> listed;
    for (int32_t i = 0; i < GetMenuItemCount(windows); ++i) {
      const UINT id = GetMenuItemID(windows, i);
      if (id < 5000 || id == kMenuFailed) continue;
      char text[64] = "";
      GetMenuString(windows, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
      listed.emplace_back(id, text);
      EXPECT_NE(GetMenuState(windows, static_cast<UINT>(i), MF_BYPOSITION) & MF_GRAYED, 0u);
    }
    // Window numbers count on through the process: the first template of a later
    // description has a higher one.
    auto* root = dynamic_cast<Link*>(GetTemplate());
    auto* main = AsWndTmplt(FindLinkByName(root, "MainWindow"));
    auto* about = AsWndTmplt(FindLinkByName(root, "AboutBox"));
    ASSERT_TRUE(main != nullptr && about != nullptr);
    const UINT first = GetWindowNumber(main);
    EXPECT_EQ(GetWindowNumber(about), first + 1);
    EXPECT_EQ(listed, (std::vector<std::pair<UINT, std::string>>{
                          {first, "Zentora"}, {first + 1, "About Zentora"}, {first + 2, "Document"}}));
    // A window template taken out of the description leaves the list.
    TNode* parent = nullptr;
    int32_t index = 0;
    about->Detach(&parent, &index);
    EXPECT_EQ(GetMenuState(windows, first + 1, MF_BYCOMMAND), kMenuFailed);
    about->Attach(parent, index);
    Pump(app);
  });
}

TEST_F(MainFrameTest, TheDescriptionsMenusRunTheirHitWordsAndShowTheirStatusTexts) {
  WithDocument([&](Applicat* app, RecordingDocument*) {
    auto* root = dynamic_cast<Link*>(GetTemplate());
    MenuItem* item = AsMenuItem(FindLinkByName(root, "ViewStatusBar"));
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(IsStatusBarShown());
    // The Hit word hands command 12 on: the status bar goes.
    EXPECT_TRUE(WinTestChooseMenuCommand(MainFrameWindow(), item->command));
    Pump(app);
    EXPECT_FALSE(IsStatusBarShown());
    ShowStatusBar(true);
    SendMessage(MainFrameWindow(), WM_MENUSELECT, MAKEWPARAM(item->command, 0), 0);
    char status[256] = "";
    GetStatusText(status, sizeof status);
    EXPECT_STREQ(status, "Shows or hides the status bar");
    SendMessage(MainFrameWindow(), WM_MENUSELECT, MAKEWPARAM(6, MF_GRAYED), 0);
    GetStatusText(status, sizeof status);
    EXPECT_STREQ(status, TavoLikeString(514).c_str());
    PostDesktopStatusText("later");
    GetStatusText(status, sizeof status);
    EXPECT_STREQ(status, TavoLikeString(514).c_str());
    Pump(app);
    GetStatusText(status, sizeof status);
    EXPECT_STREQ(status, "later");
  });
}

TEST_F(MainFrameTest, PopupMenusKeepOneSeparatorInARowAndShowChords) {
  WithDocument([&](Applicat* app, RecordingDocument*) {
    auto* menu = static_cast<Menu*>(NewMenu());
    menu->Init();
    auto add = [&](bool separator, uint8_t key, uint8_t flags) {
      auto* item = static_cast<MenuItem*>(NewMenuItem());
      item->Init();
      item->key = key;
      item->keySet[1] = static_cast<uint8_t>(flags | (separator ? kMenuSeparatorBit : 0));
      item->Attach(menu, kAttachLast);
      return item;
    };
    add(true, 0, 0);
    MenuItem* save = add(false, 'S', kMenuCtrlBit | kMenuShiftBit);
    add(true, 0, 0);
    add(true, 0, 0);
    MenuItem* f5 = add(false, 0x74, 0);
    MenuItem* plain = add(false, 'A', 0);
    const HMENU popup = BuildPopupMenu(menu);
    ASSERT_NE(popup, 0u);
    ASSERT_EQ(GetMenuItemCount(popup), 5);
    EXPECT_NE(GetMenuState(popup, 0, MF_BYPOSITION) & MF_SEPARATOR, 0u);
    EXPECT_NE(GetMenuState(popup, 2, MF_BYPOSITION) & MF_SEPARATOR, 0u);
    auto textOf = [&](MenuItem* item) {
      char text[256] = "";
      GetMenuString(popup, item->command, text, sizeof text, MF_BYCOMMAND);
      return std::string(text);
    };
    char caption[256] = "";
    save->GetCaption(caption);
    EXPECT_EQ(textOf(save), std::string(caption) + "\t" + TavoLikeString(114) + TavoLikeString(113) + "S");
    f5->GetCaption(caption);
    EXPECT_EQ(textOf(f5), std::string(caption) + "\tF5");
    plain->GetCaption(caption);
    EXPECT_EQ(textOf(plain), caption);
    DestroyPopupMenu(menu);
    EXPECT_EQ(GetMenuPopup(menu), 0u);
    EXPECT_FALSE(IsMenu(popup));
    menu->DeleteTree();
    Pump(app);
  });
}

}  // namespace

namespace {

// With the start windows open a panel is the gopher: the menu's commands still reach
// the chain of command (they were dropped when the gopher was not a Bureaucr).
TEST_F(MainFrameTest, MenuCommandsReachTheChainWhenAPanelIsTheGopher) {
  const int32_t code = Run("", [&](Applicat* app) {
    int32_t ignored = 0;
    app->RunUntilIdle(&ignored);
    EXPECT_EQ(GetGopherBureaucr(), nullptr) << "the start windows should leave a panel as the gopher";
    // Help > About Zentora... opens the description's About box.
    SendMessage(MainFrameWindow(), WM_COMMAND, 193, 0);
    app->RunUntilIdle(&ignored);
    EXPECT_TRUE(IsModalPanelOpen());
    SendMessage(GetActiveWindow(), WM_CLOSE, 0, 0);
    app->RunUntilIdle(&ignored);
    EXPECT_FALSE(IsModalPanelOpen());
    // File > Exit ends the loop as a normal end.
    SendMessage(MainFrameWindow(), WM_COMMAND, 2, 0);
    return app->RunLoop();
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
namespace {

// The frame's non-client painting (its menu bar after a menu closed) draws around the
// client area only: the workspace and the panels in it keep their pixels, and a
// panel's client area is its own button-face background.
TEST_F(MainFrameTest, DroppingAMenuLeavesTheFramesWindowsAsTheyWere) {
  Run("", [&](Applicat* app) {
    int32_t ignored = 0;
    app->RunUntilIdle(&ignored);
    const HWND frame = MainFrameWindow();
    GdiImage before;
    EXPECT_TRUE(GdiCaptureWindow(frame, &before));
    // Inside the description's main window (40, 61)-(440, 299) on the screen, and on
    // the bare workspace.
    EXPECT_EQ(before.At(200, 200), GetSysColor(COLOR_BTNFACE) & 0xFFFFFF);
    EXPECT_EQ(before.At(800, 600), GetSysColor(COLOR_APPWORKSPACE) & 0xFFFFFF);
    RECT bar{};
    GetWindowRect(frame, &bar);
    WinTestClick(bar.left + 16, bar.top + 32);  // "File": the menu drops and, headless, closes
    app->RunUntilIdle(&ignored);
    GdiImage after;
    EXPECT_TRUE(GdiCaptureWindow(frame, &after));
    // The workspace with its panels, as the frame holds it.
    RECT work{};
    GetWindowRect(GetWorkspaceWindow(), &work);
    int32_t changed = 0;
    for (int32_t y = work.top - bar.top; y < work.bottom - bar.top; ++y)
      for (int32_t x = work.left - bar.left; x < work.right - bar.left; ++x) changed += after.At(x, y) != before.At(x, y);
    EXPECT_EQ(changed, 0);
    PostQuitMessage(0);
    return app->RunLoop();
  });
}

}  // namespace
