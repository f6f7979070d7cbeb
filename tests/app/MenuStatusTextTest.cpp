// Every command of the main frame's menus shows a status text that says what that
// command does while its entry is selected.
#include <map>
#include <set>
#include <string>

#include "app/MainFrame.h"
#include "app/Menu.h"
#include "app/ProgramModules.h"
#include "app/UIDescription.h"
#include "app/WndTmplt.h"
#include "core/GlobVars.h"
#include "core/LnkTmplt.h"
#include "tests/app/AppTestSupport.h"

namespace {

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
    {24, "Imports an EPS or Illustrator file into the model."},
    {25, "Imports animation tracks from a text file."},
    {26, "Imports an illustration document into the model."},
    {32, "Exports the model as a DXF file."},
    {36, "Exports the picture of the view as an image file."},
    {37, "Exports the animation tracks as a text file."},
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
    {"WindowAbout", "Shows the program's version"},
};

// Walks the menu depth first and gathers command ids into the caller's set, which is added to and
// not cleared, so several menu bars can be collected into one set and an id found twice counts
// once. GetMenuItemCount gives -1 for an invalid handle, in which case the loop body does not run.
void CollectCommands(HMENU menu, std::set<UINT>* commands) {
  for (int32_t i = 0; i < GetMenuItemCount(menu); ++i) {
    // An entry that opens a submenu has no command of its own, so the walk goes down into it and
    // skips the id lookup below.
    if (HMENU sub = GetSubMenu(menu, i); sub != 0) {
      CollectCommands(sub, commands);
      continue;
    }
    const UINT id = GetMenuItemID(menu, i);
    // Separators report id 0 and are left out here; otherwise the test would demand a status text
    // for them.
    if (id != 0 && id != kMenuFailed) commands->insert(id);
  }
}

// Imitates the message Windows sends while a menu entry is highlighted, then reads back the status
// text. The command goes in the low word and the menu flags in the high word: command 42 with
// MF_GRAYED (1) is sent as 0x0001002A. SendMessage returns only after the window procedure has
// handled the message, so the text can be read at once.
std::string StatusTextOf(UINT command, UINT flags = 0) {
  SendMessage(MainFrameWindow(), WM_MENUSELECT, MAKEWPARAM(command, flags), 0);
  char text[256] = "";
  GetStatusText(text, sizeof text);
  return text;
}

// The base class is set up first and torn down last, so the program modules are installed and
// removed inside the lifetime of what it sets up.
class MenuStatusTextTest : public StartedProgramTest {
 public:
  void SetUp() override {
    StartedProgramTest::SetUp();
    ResetUITemplateState();
    InstallProgramModules();
  }
  void TearDown() override {
    RemoveProgramModules();
    StartedProgramTest::TearDown();
  }
};

TEST_F(MenuStatusTextTest, EveryMenuCommandShowsTheTextOfWhatItDoes) {
  EXPECT_EQ(Run("",
                [&](Applicat* app) {
                  // The description's items by their commands.
                  std::map<UINT, std::string> expected = kStandardTexts;
                  auto* root = dynamic_cast<Link*>(GetTemplate());
                  if (root == nullptr) return 1;
                  TNode* top = root;
                  // The root comes last in postorder, so the walk ends there instead of asking for
                  // a successor beyond the template's own tree.
                  for (TNode* n = FirstPostorderNode(top); n != nullptr;
                       n = n == top ? nullptr : NextPostorderNode(n)) {
                    MenuItem* item = AsMenuItem(n);
                    // The null check must come before the lookup, because building a std::string
                    // key from a null pointer is undefined.
                    if (item == nullptr || item->interpName == nullptr) continue;
                    // The description's items are matched by name because their command numbers
                    // are read from the loaded template. An item whose name has no entry is left
                    // out of the expected texts, so it is reported below if its command turns up
                    // on a menu.
                    if (auto it = kDescriptionTexts.find(item->interpName); it != kDescriptionTexts.end())
                      expected[item->command] = it->second;
                  }
                  // The menus of normal mode, then those of UI-edit mode.
                  std::set<UINT> commands;
                  // The menu bar is fetched anew after the switch to edit mode, and the set
                  // becomes the union of both modes. Normal mode is restored before any status
                  // text is requested.
                  CollectCommands(GetMainMenuBar(), &commands);
                  SetEditMenus(1);
                  CollectCommands(GetMainMenuBar(), &commands);
                  SetEditMenus(0);
                  EXPECT_GE(commands.size(), kStandardTexts.size());
                  for (const UINT command : commands) {
                    // Adds the command number to any failure message from this pass of the loop.
                    SCOPED_TRACE(command);
                    // The window list of UI-edit mode names the window templates; its
                    // entries are grey.
                    if (command >= static_cast<UINT>(kFirstWindowNumber) &&
                        command < static_cast<UINT>(kFirstWindowNumber) + 100) {
                      // The grey flag is passed along, so the expected text is the one for
                      // unavailable commands rather than a description of the entry.
                      EXPECT_EQ(StatusTextOf(command, MF_GRAYED), "This command is not available now.");
                      continue;
                    }
                    auto it = expected.find(command);
                    if (it == expected.end()) {
                      ADD_FAILURE() << "a menu command with no expected text: " << command << " \""
                                    << StatusTextOf(command) << "\"";
                      continue;
                    }
                    EXPECT_EQ(StatusTextOf(command), it->second);
                  }
                  // Every command of the table is on a menu.
                  for (const auto& [command, text] : expected) EXPECT_EQ(commands.count(command), 1u) << command;
                  // The quit message is queued before the loop starts, so RunLoop has a reason to
                  // end without user input.
                  PostQuitMessage(0);
                  return app->RunLoop();
                }),
            0);
}

}  // namespace
