// The started program with its main frame: the menu bar, commands chosen through it
// reaching the chain of command, menu groups enabled by it, accelerators, the modal
// panel stack and the window list of the Window menu.
#include "app/Accelerator.h"
#include "app/EPanel.h"
#include "app/MainFrame.h"
#include "app/Menu.h"
#include "app/PanelStack.h"
#include "program/ProgramModules.h"
#include "app/UIDescription.h"
#include "app/WndTmplt.h"
#include "core/GlobVars.h"
#include "platform/korvath/Profile.h"
#include "platform/korvath/Text.h"
#include "tests/app/AppTestSupport.h"
#include "ui/EControl.h"
#include "platform/win/Gdi.h"
#include "platform/win/WinTest.h"
#include "platform/win/WinHooks.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace {

// The template of the description with that script name, null when none.
CObject* FindLinkByName(Link* root, const char* name) {
  TNode* top = root;
  // The root comes last in postorder, so the loop ends after it and does not ask for a successor.
  // Children are met before their parents, and the first match wins when two templates share a
  // name.
  for (TNode* n = FirstPostorderNode(top); n != nullptr; n = n == top ? nullptr : NextPostorderNode(n)) {
    auto* t = dynamic_cast<LnkTmplt*>(n);
    // Other nodes fail the cast and unnamed templates have a null interpName, which strcmp must
    // not be given. The comparison is exact, so upper and lower case count.
    if (t != nullptr && t->interpName != nullptr && std::strcmp(t->interpName, name) == 0) return t;
  }
  return nullptr;
}

// Loads an expected text by its resource id, so a test that uses it holds when the wording of the
// resource changes. The buffer starts empty and takes at most 255 characters.
std::string TavoLikeString(int32_t id) {
  char text[256] = "";
  UtlLoadString(id, text, sizeof text);
  return text;
}

// Stands for the active document: takes the File menu's document commands.
class RecordingDocument : public Bureaucr {
 public:
  // Commands 5 to 8 are recorded and stop here. Any other number goes to the base class, so the
  // document does not swallow commands such as 62 that the tests expect the application to carry
  // out.
  void HandleCommand(int32_t command) override {
    if (command >= 5 && command <= 8) {
      commands.push_back(command);
      return;
    }
    Bureaucr::HandleCommand(command);
  }
  // Enables Save (6) and Save As (7) while canSave is set, and hands the group on to the base
  // class in either case. Commands 5 and 8 are recorded above but not enabled here, which is why
  // ADisabledCommandCannotRun can use Close as a command that nobody enables.
  void UpdateMenuGroup(int32_t group) override {
    if (group == kGroupFile && canSave) {
      EnableCommand(6);
      EnableCommand(7);
    }
    Bureaucr::UpdateMenuGroup(group);
  }
  // Commands in the order they arrived. The tests compare the whole vector, so a command that ran
  // twice fails just as one that never came.
  std::vector<int32_t> commands;
  // Read each time the File group is updated, so a test can change it in the middle of a run to
  // take Save away.
  bool canSave = true;
};

// The standard menus' commands and what they do.
const std::map<UINT, std::string> kStandardTexts = {
    {2, "Quits Zentora."},
    {3, "Creates a new document."},
    {4, "Opens an existing document."},
    {5, "Closes the document."},
    {6, "Saves the document."},
    {7, "Saves the document under a new name."},
    {8, "Saves a copy of the document under a new name."},
    {9, "Prints the document."},
    {10, "Goes back to the saved version of the document."},
    {11, "Chooses the printer and its settings."},
    {13, "Chooses what is traced."},
    {22, "Imports a DXF file into the model."},
    {23, "Imports a metafile into the model."},
    {24, "Imports an EPS or Illustrator file into the model."},
    {25, "Imports animation tracks from a text file."},
    {26, "Imports an illustration document into the model."},
    {32, "Exports the model as a DXF file."},
    {36, "Exports the picture of the view as an image file."},
    {37, "Exports the animation tracks as a text file."},
    // The shipped format plug-ins' first entries.
    {2000, "Makes a picture read through this format the texture of the current material."},
    {2300, "Imports a scene through this format."},
    {2600, "Exports the picture of the view through this format."},
    {2900, "Exports the model through this format."},
    {42, "Undoes the last change, or redoes it when it was just undone."},
    {43, "Redoes the next undone change."},
    {44, "Undoes one more change."},
    {45, "Cuts the selection to the clipboard."},
    {46, "Copies the selection to the clipboard."},
    {47, "Pastes the clipboard."},
    {48, "Deletes the selection."},
    {49, "Duplicates the selection."},
    {50, "Finds objects by name."},
    {51, "Adds a new item to the window."},
    {52, "Edits the properties of the selection."},
    {53, "Selects every object."},
    {54, "Sets the preferences."},
    {55, "Edits the settings of the model."},
    {62, "Switches interface editing on or off."},
    {63, "Adds a new window to the interface."},
    {67, "Saves the interface description under a new name."},
    {68, "Opens an interface description."},
    {70, "Freezes the scripts of the interface."},
    {71, "Writes the turnkey interface."},
    {73, "Enlarges the windows of the interface."},
    {74, "Saves the selected template to a file."},
    {75, "Loads a template from a file into the selection."},
    {76, "Chooses the language of the interface."},
    {82, "Opens the object browser."},
    {92, "Sets the grid that interface editing snaps to."},
    {93, "Gives the items the size of the highlighted one."},
    {94, "Aligns the items with the left edge of the highlighted one."},
    {95, "Aligns the items with the right edge of the highlighted one."},
    {96, "Aligns the items with the top edge of the highlighted one."},
    {97, "Aligns the items with the bottom edge of the highlighted one."},
    {98, "Centres the items horizontally on the highlighted one."},
    {99, "Centres the items vertically on the highlighted one."},
    {100, "Spaces the items evenly from left to right."},
    {101, "Spaces the items evenly from top to bottom."},
    {192, "Shows the contents of the help."},
    {193, "Shows the program's version."},
    {194, "Shows help on the keyboard."},
    {195, "Shows help on modelling."},
    {196, "Shows help on animation."},
    {197, "Shows help on rendering."},
    {198, "Shows help on scripts."},
    {199, "Shows help for the next thing you click."},
};

// The description's menu items, by script name.
const std::map<std::string, std::string> kDescriptionTexts = {
    {"ViewStatusBar", "Shows or hides the status bar"},
    {"ViewToolSpace", "Shows or hides the tool space"},
    {"WindowMain", "Opens the main window"},
    {"WindowControls", "Opens the panel of controls"},
    {"WindowAbout", "Shows the program's version"},
    {"WindowWindows", "Opens the panel of views and the clock"},
    {"WindowScore", "Opens the score, where the keys of the model's animation are edited"},
    {"SceneLathe", "Turns the selected curves about the working plane's upright axis into a surface"},
    {"SceneDeform", "Twists, bends, tapers, stretches or skews the selected objects"},
    {"SceneMaterial", "Gives the selected objects a new material"},
    {"SceneFirstFrame", "Goes to the start of the animation"},
    {"SceneNextFrame", "Goes one frame on; a change made then is keyed there"},
    {"ScenePreviousFrame", "Goes one frame back"},
    {"SceneAnimation", "Plays the animation, shows the current frame and sets the range"},
    {"SceneRenderFrame", "Renders the current frame to a picture file"},
    {"SceneRenderAnimation", "Renders every frame of the animation to picture files"},
    {"SceneRenderMovie", "Renders every frame of the animation into a movie file"},
    {"SceneRenderPluginFrame", "Renders the current frame to a file of the image-writer plug-in"},
    {"SceneRenderPluginAnimation", "Renders every frame of the animation to files of the image-writer plug-in"},
    {"SceneRenderView", "Renders the current view with the final render, as a picture file gets it"},
    {"SceneRenderQueue", "Shows the render folder's nodes and jobs"},
    {"SceneRenderFolder", "Chooses the shared folder of network rendering"},
    {"vOrientFront", "Turns the current view to look at the front of the model"},
    {"vOrientTop", "Turns the current view to look down on the model"},
    {"ViewSide", "Turns the current view to look at the left side of the model"},
    {"ViewFourViews", "Shows the model from the top, the left, the front and three-quarters in four views"},
    {"viewSizetoFit", "Zooms the current view to show every object"},
    {"CamAlign", "Moves the camera to where the current view looks from"},
    {"ViewCameraToObject", "Puts the camera at the selected object, looking along its depth"},
    {"ViewWorkPlane", "Opens the working plane's and snapping's controls"},
    {"WindowPreferences", "Opens the preferences"},
    {"SceneObject", "Shows the selected object's position, rotation, scale and visibility"},
    {"SceneCamera", "Shows the selected camera's focal length"},
    {"SceneLight", "Shows the selected light's colour, intensity, switch, beam and range"},
    {"SceneRenderSettings", "Shows the settings of the final render"},
    {"ViewZoomIn", "Shows the middle of the current view twice as large"},
    {"ViewZoomOut", "Shows the current view half as large, with more around it"},
    {"ViewTurnMiddle", "The turn-view tool turns the view about the middle of its picture"},
    {"ViewTurnEye", "The turn-view tool turns the view about the eye, looking around"},
    {"ViewTurnSelection", "The turn-view tool turns the view about the selected objects"},
    {"AnimInsertKey", "Keys the attribute of the score's selected row at the current time"},
    {"AnimPrevKey", "Goes back to the key before the current time on the score's current row"},
    {"AnimNextKey", "Goes on to the key after the current time on the score's current row"},
    {"AnimRepeat", "Repeats the keys of the score's current row once more after the last"},
    {"MotionStraight", "The selected keys of the current row move in straight lines"},
    {"MotionSmooth", "The selected keys of the current row move along smooth curves"},
    {"InterpolStraight", "New keys move in straight lines from the key before"},
    {"InterpolSmooth", "New keys move along smooth curves from the key before"},
    {"WindowToolBox", "Opens the tool box"},
    {"ScenePrimSphere", "Makes a sphere of radius one at the working plane's origin"},
    {"ScenePrimCube", "Makes a cube of edge two at the working plane's origin"},
    {"ScenePrimCone", "Makes a cone of radius one standing on the working plane's origin"},
};

// Gathers the command ids of a menu and, by recursion, of its submenus. A set is used because the
// caller adds two menu bars that share entries, and each command is to be checked once.
void CollectCommands(HMENU menu, std::set<UINT>* commands) {
  for (int32_t i = 0; i < GetMenuItemCount(menu); ++i) {
    // An entry that opens a submenu has no command id of its own: GetMenuItemID would give the
    // failure value for it. Its contents are collected instead.
    if (HMENU sub = GetSubMenu(menu, i); sub != 0) {
      CollectCommands(sub, commands);
      continue;
    }
    const UINT id = GetMenuItemID(menu, i);
    // Separators have id 0 and a failed query gives kMenuFailed; neither is a command.
    if (id != 0 && id != kMenuFailed) commands->insert(id);
  }
}

// Selects a menu entry the way Windows reports it and reads back what the status line then says.
// The flags go into the high word of wParam, so MF_GRAYED stands for a grey entry. SendMessage
// returns after the frame has handled the message, so no pumping is needed before the text is
// read.
std::string StatusTextOf(UINT command, UINT flags = 0) {
  SendMessage(MainFrameWindow(), WM_MENUSELECT, MAKEWPARAM(command, flags), 0);
  char text[256] = "";
  GetStatusText(text, sizeof text);
  return text;
}

// Fixture for the main frame tests. A test either calls Run itself, to see the program with its
// start windows, or WithDocument, to have a recording document take the commands. Run returns
// after shut-down, so what is checked behind it sees the program already gone.
class MainFrameTest : public StartedProgramTest {
 public:
  void SetUp() override {
    StartedProgramTest::SetUp();
    // The element window class went with the window system's reset.
    ResetUITemplateState();
    // The modules go in after the template state has been reset, so that the reset cannot undo
    // what they set up.
    InstallProgramModules();
  }
  // Undoes SetUp in reverse: the modules go while the base fixture's surroundings still stand.
  void TearDown() override {
    RemoveProgramModules();
    StartedProgramTest::TearDown();
  }

  // Runs the program; `body` gets the application with a recording document as
  // the gopher below it.
  void WithDocument(const std::function<void(Applicat*, RecordingDocument*)>& body) {
    // The body runs inside the started program, before its message loop. A test that needs queued
    // messages handled must therefore call Pump itself.
    const int32_t code = Run("", [&](Applicat* app) {
      // An open start panel would be the gopher and could be the active window, so it is closed
      // before the document takes that place.
      CloseStartWindows(app);
      auto* doc = CObject::New<RecordingDocument>();
      // Puts the application above the document in the chain of command, for whatever the document
      // does not take itself.
      doc->SetSuperior(app);
      SetGopher("test", doc);
      body(app, doc);
      // The gopher goes back to the application before the document is deleted, or it would point
      // to a dead object during shut-down.
      SetGopher("test", app);
      doc->Delete();
      // The quit message is posted before the loop starts, so RunLoop deals with what is still
      // queued and returns. Its code is the 0 given here, which WithDocument checks.
      PostQuitMessage(0);
      return app->RunLoop();
    });
    EXPECT_EQ(code, 0);
  }

  // The titles of the current menu bar from left to right, with the ampersands that mark their
  // keyboard letters. Entries are asked for by position, since a drop-down title has no command id
  // to ask by.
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
  // Handles the queued messages and comes back. The exit code that RunUntilIdle can report is
  // dropped, as the tests end the program through RunLoop.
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
    EXPECT_EQ(BarTitles(),
              (std::vector<std::string>{"&File", "&Edit", "&Options", "&View", "&Window", "&Scene", "&Help"}));
    // The description's panels live in the workspace.
    auto* root = dynamic_cast<Link*>(GetTemplate());
    auto* main = AsWndTmplt(root != nullptr ? FindLinkByName(root, "MainWindow") : nullptr);
    // A live window is the window made from a template. Its parent must be the workspace and not
    // the frame itself.
    EXPECT_TRUE(main != nullptr && main->liveWindows != nullptr && GetParent(main->liveWindows->window) == GetWorkspaceWindow());
    // The status line is read after the queue has run dry, so that announcements still waiting
    // there have been shown.
    Pump(app);
    char status[256] = "";
    GetStatusText(status, sizeof status);
    // "Ready" (string 512) came before the start document, whose read is announced last.
    EXPECT_STREQ(status, TavoLikeString(1273).c_str());
    PostQuitMessage(0);
    return app->RunLoop();
  });
  EXPECT_EQ(code, 0);
  // The last of these steps belongs to shut-down, so the list is checked after Run has returned.
  for (const char* step : {"main frame", "modal panel stack", "menus in normal mode", "delete main frame"})
    EXPECT_TRUE(Stepped(step)) << step;
  EXPECT_EQ(GetDesktop(), nullptr);
}

// The interface fonts: set 0 at the height of string 1901, set 1 at that of string
// 1902, each in a normal and a bold weight; the set asked for is given until it is
// restored. Without a main frame there is none.
TEST_F(MainFrameTest, TheTwoInterfaceFontSetsComeInNormalAndBold) {
  Run("", [&](Applicat*) {
    int16_t metrics[4][3] = {};
    HFONT fonts[4] = {};
    // The four results are stored as set times two plus weight: 0 and 1 are normal and bold of set
    // 0, 2 and 3 are normal and bold of set 1. The checks below get string number and weight back
    // from that index.
    fonts[0] = GetUIFont(0, metrics[0]);
    fonts[1] = GetUIFont(1, metrics[1]);
    // GetUIFont takes the weight and no set, so the set is switched here and the same two calls
    // then give other fonts.
    SelectFontSet(1);
    fonts[2] = GetUIFont(0, metrics[2]);
    fonts[3] = GetUIFont(1, metrics[3]);
    RestoreFontSet();
    EXPECT_EQ(GetUIFont(0, nullptr), fonts[0]) << "restored to set 0";
    for (int32_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      EXPECT_NE(fonts[i], 0u);
      // Each font is compared with those before it, so the four make six pairs and no two may
      // share a handle.
      for (int32_t k = 0; k < i; ++k) EXPECT_NE(fonts[i], fonts[k]);
      LOGFONT lf{};
      EXPECT_GT(GetObject(fonts[i], sizeof lf, &lf), 0);
      // Integer division picks the string: for i = 0 and 1 it is 1901, for i = 2 and 3 it is 1901
      // + 1 = 1902. The remainder picks the weight, so i = 3 is the bold font of the second set.
      EXPECT_EQ(lf.lfHeight, std::atoi(TavoLikeString(1901 + i / 2).c_str()));
      EXPECT_EQ(lf.lfWeight, i % 2 != 0 ? FW_BOLD : FW_NORMAL);
      EXPECT_GT(metrics[i][0], 0) << "average character width";
      EXPECT_GT(metrics[i][1], 0) << "height";
    }
    EXPECT_GT(metrics[0][1], metrics[2][1]) << "the second set is the smaller";
    EXPECT_GE(metrics[1][0], metrics[0][0]) << "bold is at least as wide";
    // The standard controls of the description's panels show the first set's normal font.
    auto* root = dynamic_cast<Link*>(GetTemplate());
    auto* main = AsWndTmplt(root != nullptr ? FindLinkByName(root, "MainWindow") : nullptr);
    int32_t controls = 0;
    if (main != nullptr && main->liveWindows != nullptr) {
      TNode* top = main->liveWindows;
      for (TNode* n = FirstPostorderNode(top); n != nullptr; n = n == top ? nullptr : NextPostorderNode(n)) {
        auto* control = dynamic_cast<EControl*>(n);
        // Controls without a class procedure or without a window are passed over, as they are not
        // the standard controls whose font is checked here.
        if (control == nullptr || control->classProc == nullptr || control->window == 0) continue;
        EXPECT_EQ(static_cast<HFONT>(SendMessage(control->window, WM_GETFONT, 0, 0)), fonts[0]);
        ++controls;
      }
    }
    // Without this count the test would also pass if the main window were missing or the walk met
    // no standard control.
    EXPECT_GT(controls, 0) << "no standard control in the main window";
    return 0;
  });
  // The values start at 1 so that the 0 found afterwards shows that the call wrote to the array,
  // even though it had no font to give. This runs after Run has returned, when there is no main
  // frame.
  int16_t none[3] = {1, 1, 1};
  EXPECT_EQ(GetUIFont(0, none), 0u);
  EXPECT_EQ(none[1], 0);
}

TEST_F(MainFrameTest, SavedBoundsAreUsedOnlyWhenTheyLieOnTheScreen) {
  const int32_t sx = GetSystemMetrics(SM_CXSCREEN), sy = GetSystemMetrics(SM_CYSCREEN);
  const std::string screen = "0,0," + std::to_string(sx) + "," + std::to_string(sy);
  struct Case {
    std::string saved;
    std::string used;
  };
  // The numbers are left, top, right and bottom. The first case fits. The others fall back to the
  // whole screen: one pixel too wide, nothing saved, a right edge at 30 that lies left of the left
  // edge at 50, and three numbers instead of four.
  const Case cases[] = {{"10,10,800,600", "10,10,800,600"},
                        {"0,0," + std::to_string(sx + 1) + "," + std::to_string(sy), screen},
                        {"", screen},
                        {"50,40,30,300", screen},
                        {"20,30,400", screen}};
  // Resource string 35 names the section; the library is open only while the
  // program runs.
  const char* section = "Zentora";
  for (const Case& c : cases) {
    // Written before Run, because the frame takes its bounds from the profile while the program
    // starts.
    AppWriteProfileString(section, "PDeskBounds", c.saved.c_str());
    std::string used;
    Run("", [&](Applicat* app) {
      RECT r{};
      GetWindowRect(MainFrameWindow(), &r);
      // The same form as the saved text, so the rectangle can be compared with the expected string
      // directly.
      used = std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
             std::to_string(r.bottom);
      PostQuitMessage(0);
      return app->RunLoop();
    });
    EXPECT_EQ(used, c.used) << c.saved;
    // Shut-down writes the frame's placement back.
    char text[64] = "";
    AppGetProfileString(section, "PDeskBounds", "", text, sizeof text);
    // The text now holds the bounds in use and not the ones the case started with, so unusable
    // bounds are replaced in the profile after one run.
    EXPECT_EQ(std::string(text), c.used) << c.saved;
    AppGetProfileString(section, "PDeskZoomed", "", text, sizeof text);
    // A frame that fills the screen because its saved bounds were refused still does not count as
    // zoomed.
    EXPECT_STREQ(text, "FALSE");
  }
}

TEST_F(MainFrameTest, FileSaveThroughTheMenuBarReachesTheActiveDocument) {
  WithDocument([&](Applicat* app, RecordingDocument* doc) {
    // The choice succeeds because the document enables command 6 in UpdateMenuGroup while canSave
    // is true. With canSave false the next test gets false from the same call.
    EXPECT_TRUE(WinTestChooseMenuCommand(MainFrameWindow(), 6));
    Pump(app);
    // Exactly one entry: the command must reach the document and must not reach it twice.
    EXPECT_EQ(doc->commands, std::vector<int32_t>{6});
    // The menu's status line followed the selection, then went back to Ready.
    char status[256] = "";
    GetStatusText(status, sizeof status);
    EXPECT_STREQ(status, TavoLikeString(512).c_str());
  });
}

TEST_F(MainFrameTest, ADisabledCommandCannotRun) {
  WithDocument([&](Applicat* app, RecordingDocument* doc) {
    // Set before the first choice, since availability is asked of the document when the menu or
    // the chord is used.
    doc->canSave = false;
    // Close (5): nobody enables it; Save (6): the document refuses now.
    for (UINT command : {5u, 6u}) {
      // Both routes are checked: choosing the entry must fail, and the direct question must give
      // the same answer.
      EXPECT_FALSE(WinTestChooseMenuCommand(MainFrameWindow(), command)) << command;
      EXPECT_FALSE(IsCommandAvailable(static_cast<int32_t>(command))) << command;
    }
    // The keystroke goes to the active window, so the frame is made active first; otherwise the
    // chord might be missed for the wrong reason.
    SetActiveWindow(MainFrameWindow());
    WinTestKeyStroke('S', kAccelCtrl);
    Pump(app);
    // Covers the two menu attempts and the Ctrl+S chord together: a disabled command must not slip
    // through as an accelerator either.
    EXPECT_TRUE(doc->commands.empty());
    // The application's own commands stay available.
    EXPECT_TRUE(IsCommandAvailable(2));
    // Exit (2) and the interface editing switch (62) do not depend on what the document allows.
    EXPECT_TRUE(IsCommandAvailable(62));
  });
}

// Commands with nothing to act on are grey: Find, Preferences and Model... while the
// description has no words for them. The help items open the user guide.
TEST_F(MainFrameTest, CommandsThatCannotActAreGrey) {
  // Uses Run and not WithDocument, so the answers are those of the program as it starts, with no
  // recording document in the chain.
  EXPECT_EQ(Run("",
                [&](Applicat* app) {
                  for (int32_t command : {50, 54, 55}) EXPECT_FALSE(IsCommandAvailable(command)) << command;
                  // New (3) and Open (4) belong here because they do not need a document to act
                  // on.
                  for (int32_t command : {192, 193, 194, 195, 196, 197, 198, 199, 2, 3, 4, 62})
                    EXPECT_TRUE(IsCommandAvailable(command)) << command;
                  PostQuitMessage(0);
                  return app->RunLoop();
                }),
            0);
}

TEST_F(MainFrameTest, AnAcceleratorRunsItsCommand) {
  WithDocument([&](Applicat* app, RecordingDocument* doc) {
    SetActiveWindow(MainFrameWindow());
    WinTestKeyStroke('S', kAccelCtrl);
    Pump(app);
    // Ctrl+S ends up at the same command 6 that the menu entry gives, and arrives once.
    EXPECT_EQ(doc->commands, std::vector<int32_t>{6});
    // An unknown chord is left to the window it was typed in.
    MSG plain{MainFrameWindow(), WM_KEYDOWN, 'S', 0, 0, {}};
    // The result 0 means that no accelerator matched.
    EXPECT_EQ(MatchAccelerator(MainFrameWindow(), &plain), 0);
  });
}

TEST_F(MainFrameTest, MenuItemChordsAnswerTheDigitAndTheKeypadAndLeaveInEditMode) {
  WithDocument([&](Applicat* app, RecordingDocument*) {
    auto* root = dynamic_cast<Link*>(GetTemplate());
    MenuItem* item = AsMenuItem(root != nullptr ? FindLinkByName(root, "WindowMain") : nullptr);
    ASSERT_NE(item, nullptr);
    // Gives the key and modifier pairs that lead to a command, in table order. The table is read
    // afresh on each call, so the same lambda can show it before, during and after UI-edit mode.
    auto entriesOf = [](uint16_t command) {
      std::vector<std::pair<int, int>> found;
      for (int32_t i = 0; i < AcceleratorCount(); ++i)
        if (AcceleratorAt(i).command == command) found.emplace_back(AcceleratorAt(i).key, AcceleratorAt(i).modifiers);
      return found;
    };
    // One chord in the description makes two entries: Ctrl+1 on the main keys, then Ctrl+1 on the
    // keypad, whose key code is VK_NUMPAD0 + 1. The comparison also fixes their order.
    EXPECT_EQ(entriesOf(item->command), (std::vector<std::pair<int, int>>{{'1', kAccelCtrl}, {VK_NUMPAD0 + 1, kAccelCtrl}}));
    // Command 62 is a switch: this call turns UI-edit mode on and the same call further down turns
    // it off again. It goes straight to the application, so no pumping is needed before the table
    // is read.
    app->HandleCommand(62);
    EXPECT_TRUE(entriesOf(item->command).empty());
    // In UI-edit mode the UI-editing menus take the description's place.
    EXPECT_EQ(BarTitles(), (std::vector<std::string>{"&File", "&Edit", "&Options", "&Window", "&Layout", "&Help"}));
    // The chords of the standard menus, such as the one for Save (6), stay in UI-edit mode; those
    // of the description's menus go.
    EXPECT_FALSE(entriesOf(6).empty());
    app->HandleCommand(62);
    // Both entries, digit and keypad, must come back when the mode ends, and so must the seven
    // titles of the normal bar.
    EXPECT_EQ(entriesOf(item->command).size(), 2u);
    EXPECT_EQ(BarTitles().size(), 7u);
    Pump(app);
  });
}

TEST_F(MainFrameTest, AModalPanelBlocksTheWindowsUnderItUntilItCloses) {
  WithDocument([&](Applicat* app, RecordingDocument* doc) {
    const HWND frame = MainFrameWindow();
    // The description's About box is a modal panel; its window number opens it.
    auto* about = AsWndTmplt(FindLinkByName(dynamic_cast<Link*>(GetTemplate()), "AboutBox"));
    ASSERT_NE(about, nullptr);
    // The number of a window template also serves as the command that opens it.
    app->HandleCommand(GetWindowNumber(about));
    Pump(app);
    ASSERT_TRUE(IsModalPanelOpen());
    // The frame itself is disabled, which is what keeps the mouse and the keyboard from it while
    // the panel is open.
    EXPECT_FALSE(IsWindowEnabled(frame));
    // Over a modal panel only the clipboard and undo commands are available.
    EXPECT_FALSE(IsCommandAvailable(6));
    // Cut (45) is one of the commands left, while Save (6) is refused although the document would
    // allow it: the open panel decides first.
    EXPECT_TRUE(IsCommandAvailable(45));
    const HWND aboutWindow = GetActiveWindow();
    // Stops the test if no panel became active, since the WM_CLOSE sent below would then close the
    // main frame.
    ASSERT_NE(aboutWindow, frame);
    WinTestKeyStroke('S', kAccelCtrl);
    Pump(app);
    // The document could save and the chord is a known one, so the open panel is what held the
    // command back.
    EXPECT_TRUE(doc->commands.empty());
    SendMessage(aboutWindow, WM_CLOSE, 0, 0);
    Pump(app);
    EXPECT_FALSE(IsModalPanelOpen());
    EXPECT_TRUE(IsWindowEnabled(frame));
    // Closing the panel must hand activation back to the frame as well as enable it.
    EXPECT_EQ(GetActiveWindow(), frame);
    // The About box took the commands while it was active; the document takes them
    // back as its view would on activation.
    SetGopher("test", doc);
    WinTestKeyStroke('S', kAccelCtrl);
    Pump(app);
    // One command for two keystrokes: the one typed over the panel was dropped and not kept for
    // later.
    EXPECT_EQ(doc->commands, std::vector<int32_t>{6});
  });
}

TEST_F(MainFrameTest, NestedModalPanelsHandTheBlockDown) {
  WithDocument([&](Applicat* app, RecordingDocument*) {
    // Makes a shown popup panel. A popup is not a child of the frame, so disabling the frame does
    // not block it; it has to be enabled and disabled in its own right. The caller must delete the
    // panel.
    auto makePanel = [](const char* title) {
      auto* panel = static_cast<EPanel*>(NewEPanel());
      CreateElementWindow(panel, 0, title, WS_POPUP | WS_CAPTION, 10, 10, 100, 80, 0);
      ShowWindow(panel->window, SW_SHOW);
      return panel;
    };
    EPanel* tool = makePanel("Tools");
    // Registering puts the panel among the top windows that a modal panel blocks along with the
    // frame. The other two panels are left out, as they go onto the stack instead.
    RegisterTopWindow(tool);
    EPanel* lower = makePanel("Lower");
    EPanel* upper = makePanel("Upper");
    ASSERT_NE(lower->window, 0u);
    ASSERT_NE(upper->window, 0u);
    // Blocks what lies below, which is the frame and the registered tool window, and leaves the
    // pushed panel itself enabled.
    PushModalPanel(lower);
    EXPECT_FALSE(IsWindowEnabled(MainFrameWindow()));
    EXPECT_FALSE(IsWindowEnabled(tool->window));
    EXPECT_TRUE(IsWindowEnabled(lower->window));
    // The panel that was on top is now covered, so it is disabled like the windows under it.
    PushModalPanel(upper);
    EXPECT_FALSE(IsWindowEnabled(lower->window));
    PopModalPanel(lower);  // not the top: nothing happens
    // Still both panels: the stack is taken down from the top, and popping a lower panel must not
    // break that order.
    EXPECT_EQ(ModalPanelDepth(), 2);
    upper->Delete();  // a panel going away leaves the stack
    EXPECT_EQ(ModalPanelDepth(), 1);
    EXPECT_TRUE(IsWindowEnabled(lower->window));
    // The panel uncovered by the deletion is enabled and made active again, so the user can go on
    // in it.
    EXPECT_EQ(GetActiveWindow(), lower->window);
    // One modal panel is still open, so the frame stays blocked until that one goes too.
    EXPECT_FALSE(IsWindowEnabled(MainFrameWindow()));
    lower->Delete();
    EXPECT_TRUE(IsWindowEnabled(MainFrameWindow()));
    EXPECT_TRUE(IsWindowEnabled(tool->window));
    // With the stack empty the block is lifted from frame and tool window alike, and the frame,
    // not the tool window, becomes active.
    EXPECT_EQ(GetActiveWindow(), MainFrameWindow());
    // Taken off the list before it is deleted, so that the list never holds a panel that is gone.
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
    // Six registrations of three panels leave three entries, so a second call for a listed panel
    // adds nothing.
    EXPECT_EQ(TopWindowCount(), 3);
    SetActiveWindow(MainFrameWindow());
    // The order expected from the frame on: the panels as they were registered, then the frame
    // again. The four strokes go round the whole cycle once.
    const std::vector<HWND> expected = {panels[0]->window, panels[1]->window, panels[2]->window, MainFrameWindow()};
    std::vector<HWND> seen;
    for (size_t i = 0; i < expected.size(); ++i) {
      WinTestKeyStroke(VK_F6, kAccelAlt);
      // Each stroke starts from the window that is active at that moment, so the change of window
      // must be complete before the next one.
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
      // Window entries have ids from 5000 on. The failure value is tested separately because, as
      // an unsigned number, it is larger than 5000 and would pass the first test.
      if (id < 5000 || id == kMenuFailed) continue;
      char text[64] = "";
      GetMenuString(windows, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
      listed.emplace_back(id, text);
      // Outside UI-edit mode the entries are listed but grey. The bitwise test finds the grey flag
      // whatever other state bits are set.
      EXPECT_NE(GetMenuState(windows, static_cast<UINT>(i), MF_BYPOSITION) & MF_GRAYED, 0u);
    }
    // Window numbers count on through the process: the first template of a later
    // description has a higher one.
    auto* root = dynamic_cast<Link*>(GetTemplate());
    auto* main = AsWndTmplt(FindLinkByName(root, "MainWindow"));
    auto* about = AsWndTmplt(FindLinkByName(root, "AboutBox"));
    ASSERT_TRUE(main != nullptr && about != nullptr);
    const UINT first = GetWindowNumber(main);
    // Numbers are given in the order of the templates in the description, so the whole list below
    // can be written as distances from the first number.
    EXPECT_EQ(GetWindowNumber(about), first + 1);
    EXPECT_EQ(listed, (std::vector<std::pair<UINT, std::string>>{
                          {first, "Zentora"}, {first + 1, "About Zentora"}, {first + 2, "Document"}, {first + 3, "Controls"},
                          {first + 4, "Windows"}, {first + 5, "Tools"}, {first + 6, "Score"}, {first + 7, "Material"},
                          {first + 8, "Object Properties"}, {first + 9, "Camera"}, {first + 10, "Render Settings"},
                          {first + 11, "Preferences"}, {first + 12, "Working Plane"},
                          {first + 13, "Light"}, {first + 14, "Animation"},
                          {first + 15, "Deform"}}));
    // A window template taken out of the description leaves the list.
    TNode* parent = nullptr;
    int32_t index = 0;
    // Detach reports the parent and the place among its children, which Attach needs to put the
    // template back exactly where it was.
    about->Detach(&parent, &index);
    // GetMenuState gives the failure value for an id that is not in the menu, so the entry is gone
    // and not merely grey.
    EXPECT_EQ(GetMenuState(windows, first + 1, MF_BYCOMMAND), kMenuFailed);
    // Put back before the program ends, so the template is again owned by the description and goes
    // away with it.
    about->Attach(parent, index);
    Pump(app);
  });
}

TEST_F(MainFrameTest, TheDescriptionsMenusRunTheirHitWordsAndShowTheirStatusTexts) {
  WithDocument([&](Applicat* app, RecordingDocument*) {
    auto* root = dynamic_cast<Link*>(GetTemplate());
    MenuItem* item = AsMenuItem(FindLinkByName(root, "ViewStatusBar"));
    ASSERT_NE(item, nullptr);
    // The command switches the bar over, so the check that it is hidden afterwards means something
    // only if it was shown before.
    ASSERT_TRUE(IsStatusBarShown());
    // The Hit word hands command 12 on: the status bar goes.
    EXPECT_TRUE(WinTestChooseMenuCommand(MainFrameWindow(), item->command));
    Pump(app);
    EXPECT_FALSE(IsStatusBarShown());
    // Brought back by a direct call, so that the rest of the test reads its texts from a bar that
    // is shown.
    ShowStatusBar(true);
    SendMessage(MainFrameWindow(), WM_MENUSELECT, MAKEWPARAM(item->command, 0), 0);
    char status[256] = "";
    GetStatusText(status, sizeof status);
    EXPECT_STREQ(status, "Shows or hides the status bar");
    // Command 6 has a text of its own, but the grey flag takes precedence and the line says that
    // the command is not available.
    SendMessage(MainFrameWindow(), WM_MENUSELECT, MAKEWPARAM(6, MF_GRAYED), 0);
    GetStatusText(status, sizeof status);
    EXPECT_STREQ(status, TavoLikeString(514).c_str());
    // The text is posted, not set: the line keeps the old text until the queue is handled, as the
    // checks before and after Pump show.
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
    // Adds an item at the end of the menu, so the order of the calls is the order of the entries.
    // The separator mark shares the byte keySet[1] with the modifier bits, which is why the two
    // are joined here.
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
    // Six items go in and five entries come out: separator, save, separator, F5, plain. The two
    // separators in a row become one, while the single one at the top stays.
    ASSERT_EQ(GetMenuItemCount(popup), 5);
    EXPECT_NE(GetMenuState(popup, 0, MF_BYPOSITION) & MF_SEPARATOR, 0u);
    EXPECT_NE(GetMenuState(popup, 2, MF_BYPOSITION) & MF_SEPARATOR, 0u);
    // Looks the entry up by its command and not by its position, because the dropped separator
    // moves the later entries up by one.
    auto textOf = [&](MenuItem* item) {
      char text[256] = "";
      GetMenuString(popup, item->command, text, sizeof text, MF_BYCOMMAND);
      return std::string(text);
    };
    char caption[256] = "";
    save->GetCaption(caption);
    // Caption and chord are parted by a tab, which Windows menus use to set the chord in a column
    // of its own. Strings 114 and 113 are the words for the two modifiers, in that order, followed
    // by the key's letter.
    EXPECT_EQ(textOf(save), std::string(caption) + "\t" + TavoLikeString(114) + TavoLikeString(113) + "S");
    f5->GetCaption(caption);
    // Key code 0x74 is the virtual key F5, so a function key is shown by its name and needs no
    // modifier.
    EXPECT_EQ(textOf(f5), std::string(caption) + "\tF5");
    plain->GetCaption(caption);
    // A letter without a modifier is not shown as a chord: the text is the caption alone, with no
    // tab.
    EXPECT_EQ(textOf(plain), caption);
    DestroyPopupMenu(menu);
    // Both sides are checked: the menu has forgotten its handle, and the handle no longer names a
    // menu.
    EXPECT_EQ(GetMenuPopup(menu), 0u);
    EXPECT_FALSE(IsMenu(popup));
    // Frees the items together with the menu they were attached to, so the test need not delete
    // them one by one.
    menu->DeleteTree();
    Pump(app);
  });
}

}  // namespace

namespace {

// With the start windows open a panel is the gopher: the menu's commands still reach
// the chain of command (they were dropped when the gopher was not a Bureaucr).
TEST_F(MainFrameTest, MenuCommandsReachTheChainWhenAPanelIsTheGopher) {
  // WithDocument would close the start windows and set its own gopher, so this test calls Run and
  // keeps the state a user meets after the start.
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
    // No quit message is posted by the test, so the loop can return only because Exit asked for
    // it; the code 0 is that of a normal end.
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
    // The picture covers the whole window with its menu bar and borders. Its pixel (0, 0) is the
    // window's top left corner, so screen positions must have bar.left and bar.top taken off
    // before they are looked up.
    EXPECT_TRUE(GdiCaptureWindow(frame, &before));
    // Inside the description's main window (40, 61)-(440, 299) on the screen, left of
    // the document view that shows its picture over it, and on the bare workspace in
    // the corner that the first view leaves free.
    RECT bar{};
    GetWindowRect(frame, &bar);
    RECT bare{};
    GetWindowRect(GetWorkspaceWindow(), &bare);
    // Colours are compared without their top byte. These two samples are taken before the menu
    // drops, to make sure that the first picture shows a drawn panel and a bare workspace; two
    // equally empty pictures would also differ nowhere.
    EXPECT_EQ(before.At(50, 200), GetSysColor(COLOR_BTNFACE) & 0xFFFFFF);
    // Three pixels in from the workspace's right and bottom edges, turned from screen to picture
    // coordinates.
    EXPECT_EQ(before.At(bare.right - 3 - bar.left, bare.bottom - 3 - bar.top), GetSysColor(COLOR_APPWORKSPACE) & 0xFFFFFF);
    WinTestClick(bar.left + 16, bar.top + 32);  // "File": the menu drops and, headless, closes
    app->RunUntilIdle(&ignored);
    GdiImage after;
    EXPECT_TRUE(GdiCaptureWindow(frame, &after));
    // The workspace with its panels, as the frame holds it.
    RECT work{};
    GetWindowRect(GetWorkspaceWindow(), &work);
    int32_t changed = 0;
    // Compares every pixel of the workspace, panels included, and counts the ones that changed.
    // The menu bar lies outside this area and may have been redrawn.
    for (int32_t y = work.top - bar.top; y < work.bottom - bar.top; ++y)
      for (int32_t x = work.left - bar.left; x < work.right - bar.left; ++x) changed += after.At(x, y) != before.At(x, y);
    EXPECT_EQ(changed, 0);
    PostQuitMessage(0);
    return app->RunLoop();
  });
}

// Every command of the main frame's menus shows a status text that says what that
// command does while its entry is selected.
TEST_F(MainFrameTest, EveryMenuCommandShowsTheTextOfWhatItDoes) {
  EXPECT_EQ(Run("",
                [&](Applicat* app) {
                  // The description's items by their commands.
                  std::map<UINT, std::string> expected = kStandardTexts;
                  auto* root = dynamic_cast<Link*>(GetTemplate());
                  if (root == nullptr) return 1;
                  TNode* top = root;
                  for (TNode* n = FirstPostorderNode(top); n != nullptr;
                       n = n == top ? nullptr : NextPostorderNode(n)) {
                    MenuItem* item = AsMenuItem(n);
                    // Items without a script name cannot be looked up in the table. If one of them
                    // has a command that is on a menu, the loop over the commands below reports it
                    // as having no expected text.
                    if (item == nullptr || item->interpName == nullptr) continue;
                    if (auto it = kDescriptionTexts.find(item->interpName); it != kDescriptionTexts.end())
                      expected[item->command] = it->second;
                  }
                  // The menus of normal mode, then those of UI-edit mode.
                  std::set<UINT> commands;
                  CollectCommands(GetMainMenuBar(), &commands);
                  // The two modes show different menus, so the bar is collected once in each and
                  // the set joins them. Normal mode is put back before the texts are read.
                  SetEditMenus(1);
                  CollectCommands(GetMainMenuBar(), &commands);
                  SetEditMenus(0);
                  EXPECT_GE(commands.size(), kStandardTexts.size());
                  for (const UINT command : commands) {
                    SCOPED_TRACE(command);
                    // The window list of UI-edit mode names the window templates; its
                    // entries are grey.
                    if (command >= static_cast<UINT>(kFirstWindowNumber) &&
                        command < static_cast<UINT>(kFirstWindowNumber) + 100) {
                      // These entries are asked about with the grey flag, as they appear in the
                      // menu, so the answer is the common text for unavailable commands and needs
                      // no place in the table.
                      EXPECT_EQ(StatusTextOf(command, MF_GRAYED), "This command is not available now.");
                      continue;
                    }
                    auto it = expected.find(command);
                    if (it == expected.end()) {
                      // Reports the command with the text it shows and goes on, so one run names
                      // all the commands that lack an entry. Together with the last loop, which
                      // looks up each table entry on the menus, the check works in both
                      // directions.
                      ADD_FAILURE() << "a menu command with no expected text: " << command << " \""
                                    << StatusTextOf(command) << "\"";
                      continue;
                    }
                    EXPECT_EQ(StatusTextOf(command), it->second);
                  }
                  // Every command of the table is on a menu.
                  for (const auto& [command, text] : expected) EXPECT_EQ(commands.count(command), 1u) << command;
                  PostQuitMessage(0);
                  return app->RunLoop();
                }),
            0);
}

}  // namespace
