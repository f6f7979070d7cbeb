// Menu items of the shipped description in the started program: Scene > Primitive
// makes its primitive (one step of Undo); File > Export offers DXF and Image when its
// submenu opens; with the score as the gopher the File menu's document commands stay
// available and act on the active document.
#include <filesystem>
#include <string>

#include "anim/Track.h"
#include "app/EDocView.h"
#include "app/EDocumnt.h"
#include "app/Item.h"
#include "app/MainFrame.h"
#include "app/Menu.h"
#include "app/UIWordSupport.h"
#include "app/WndTmplt.h"
#include "core/GlobVars.h"
#include "core/Journal.h"
#include "platform/win/Win.h"
#include "platform/win/WinTest.h"
#include "surfaces/generated/CLathe.h"
#include "surfaces/generated/CSweep.h"
#include "tests/app/DocumentProgramTest.h"

namespace {

using ModellingMenusInProgramTest = DocumentProgramTest;

int32_t ChooseItem(const char* name) {
  MenuItem* item = AsMenuItem(FindTemplateByName(name));
  if (item == nullptr) return 1;
  SendMessage(MainFrameWindow(), WM_COMMAND, item->command, 0);
  return 0;
}

template <class T>
int32_t TopObjectsOf(CGModel* model) {
  int32_t n = 0;
  for (TNode* c = model->objectRoot->firstChild; IsNodeLink(c); c = c->next) n += dynamic_cast<T*>(c) ? 1 : 0;
  return n;
}

TEST_F(ModellingMenusInProgramTest, ScenePrimitiveMakesEachPrimitiveAsOneStepOfUndo) {
  EXPECT_EQ(Run("", [](Applicat* app) {
              int32_t code = 0;
              app->RunUntilIdle(&code);
              const ActiveDocView active;
              if (!active.Ready()) return 1;
              CGModel* model = active.model;
              struct Case {
                const char* item;
                bool lathe;  // a sphere and a cone are lathes, a cube an extrusion
              } cases[] = {{"ScenePrimSphere", true}, {"ScenePrimCube", false}, {"ScenePrimCone", true}};
              for (const Case& c : cases) {
                SCOPED_TRACE(c.item);
                const int32_t lathes = TopObjectsOf<CLathe>(model), sweeps = TopObjectsOf<CSweep>(model);
                MenuItem* item = AsMenuItem(FindTemplateByName(c.item));
                if (item == nullptr) return 2;
                EXPECT_TRUE(IsCommandAvailable(item->command)) << "greyed with a document open";
                EXPECT_EQ(ChooseItem(c.item), 0);
                EXPECT_EQ(TopObjectsOf<CLathe>(model), lathes + (c.lathe ? 1 : 0));
                EXPECT_EQ(TopObjectsOf<CSweep>(model), sweeps + (c.lathe ? 0 : 1));
                UndoStep(CurrentJournal());
                EXPECT_EQ(TopObjectsOf<CLathe>(model), lathes) << "Undo";
                EXPECT_EQ(TopObjectsOf<CSweep>(model), sweeps) << "Undo";
                RedoStep(CurrentJournal());
              }
              return 0;
            }),
            0);
}

// The Export submenu's DXF and Image entries (32, 36) stay enabled when the submenu
// itself is brought up to date, as it is when it opens.
TEST_F(ModellingMenusInProgramTest, TheExportSubmenuOffersDxfAndImage) {
  EXPECT_EQ(Run("", [](Applicat* app) {
              int32_t code = 0;
              app->RunUntilIdle(&code);
              const ActiveDocView active;
              if (!active.Ready()) return 1;
              for (int32_t command : {32, 36}) EXPECT_TRUE(IsCommandAvailable(command)) << command;
              return 0;
            }),
            0);
}

// The menu and position whose entry opens `sub`, searched from `menu` down.
bool FindSubmenuEntry(HMENU menu, HMENU sub, HMENU* parent, int32_t* position) {
  for (int32_t i = 0; i < GetMenuItemCount(menu); ++i) {
    const HMENU inner = GetSubMenu(menu, i);
    if (inner == sub) {
      *parent = menu;
      *position = i;
      return true;
    }
    if (inner != 0 && FindSubmenuEntry(inner, sub, parent, position)) return true;
  }
  return false;
}

// The description's submenus (Scene > Primitive, View > Turn About) open while a
// document is open: their entries are enabled when their menu is brought up to date,
// as it is when it drops. Turn About and New Keys Move check the one item chosen.
TEST_F(ModellingMenusInProgramTest, TheDescriptionsSubmenusOpenAndTurnAboutChecksTheChoice) {
  EXPECT_EQ(Run("", [](Applicat* app) {
              int32_t code = 0;
              app->RunUntilIdle(&code);
              const ActiveDocView active;
              if (!active.Ready()) return 1;
              for (const char* name : {"ScenePrimitive", "ViewTurnAbout"}) {
                SCOPED_TRACE(name);
                const HMENU sub = GetMenuPopup(AsMenu(FindTemplateByName(name)));
                HMENU parent = 0;
                int32_t position = -1;
                if (sub == 0 || !FindSubmenuEntry(GetMainMenuBar(), sub, &parent, &position)) return 2;
                UpdatePopupGroup(parent, GetPopupGroup(parent));
                EXPECT_EQ(GetMenuState(parent, static_cast<UINT>(position), MF_BYPOSITION) & MF_GRAYED, 0u);
              }
              const HMENU turn = GetMenuPopup(AsMenu(FindTemplateByName("ViewTurnAbout")));
              HMENU view = 0;
              int32_t position = -1;
              if (!FindSubmenuEntry(GetMainMenuBar(), turn, &view, &position)) return 3;
              const struct {
                const char* item;
                int32_t checked;
              } choices[] = {{"ViewTurnSelection", 2}, {"ViewTurnEye", 1}, {"ViewTurnMiddle", 0}};
              for (const auto& choice : choices) {
                SCOPED_TRACE(choice.item);
                EXPECT_EQ(ChooseItem(choice.item), 0);
                UpdatePopupGroup(view, GetPopupGroup(view));
                for (int32_t i = 0; i < 3; ++i) {
                  const UINT state = GetMenuState(turn, static_cast<UINT>(i), MF_BYPOSITION);
                  EXPECT_EQ((state & MF_CHECKED) != 0, i == choice.checked) << i;
                  EXPECT_EQ(state & MF_GRAYED, 0u) << i;
                }
              }
              // Scene > New Keys Move: the way chosen is checked and is the one in force.
              const HMENU keys = GetMenuPopup(AsMenu(FindTemplateByName("renderInterpol")));
              HMENU scene = 0;
              if (!FindSubmenuEntry(GetMainMenuBar(), keys, &scene, &position)) return 4;
              const struct {
                const char* item;
                int32_t checked;
                bool straight;
              } ways[] = {{"InterpolStraight", 0, true}, {"InterpolSmooth", 1, false}};
              for (const auto& way : ways) {
                SCOPED_TRACE(way.item);
                EXPECT_EQ(ChooseItem(way.item), 0);
                EXPECT_EQ(GetStraightInterpolation(), way.straight);
                UpdatePopupGroup(scene, GetPopupGroup(scene));
                EXPECT_EQ(GetMenuState(scene, static_cast<UINT>(position), MF_BYPOSITION) & MF_GRAYED, 0u);
                for (int32_t i = 0; i < 2; ++i)
                  EXPECT_EQ((GetMenuState(keys, static_cast<UINT>(i), MF_BYPOSITION) & MF_CHECKED) != 0,
                            i == way.checked)
                      << i;
              }
              return 0;
            }),
            0);
}

// With the score as the gopher, a changed document can still be saved, printed and
// closed: the File menu offers the commands and they reach the active document.
TEST_F(ModellingMenusInProgramTest, TheFileCommandsReachTheDocumentWhileTheScoreIsTheGopher) {
  EXPECT_EQ(Run("", [](Applicat* app) {
              int32_t code = 0;
              app->RunUntilIdle(&code);
              const ActiveDocView active;
              if (!active.Ready()) return 1;
              EXPECT_EQ(ChooseItem("ScenePrimSphere"), 0);
              EXPECT_NE(DocIsDirty(active.document), 0);
              EXPECT_EQ(ChooseItem("WindowScore"), 0);
              app->RunUntilIdle(&code);
              auto* score = dynamic_cast<WndTmplt*>(FindTemplateByName("ScorePanel"));
              if (score == nullptr) return 2;
              EWindow* panel = CurrentElement(score);
              if (panel == nullptr) return 3;
              SetGopher("test", panel);
              for (int32_t command : {5, 6, 7, 9}) EXPECT_TRUE(IsCommandAvailable(command)) << command;
              // Close, its question answered No: the document goes.
              const int16_t documents = DocCount();
              WinTestQueueMessageBoxAnswer(IDNO);
              SendMessage(MainFrameWindow(), WM_COMMAND, 5, 0);
              app->RunUntilIdle(&code);
              EXPECT_EQ(DocCount(), documents - 1) << "Close did not reach the document";
              return 0;
            }),
            0);
}

// A document saved in UI-edit mode (as the question on quitting there offers) holds
// the model, as one saved outside it does.
TEST_F(ModellingMenusInProgramTest, ASaveInUIEditModeWritesTheWholeModel) {
  const std::string folder = (root / "config").string() + "/";
  EXPECT_EQ(Run("", [&](Applicat* app) {
              int32_t code = 0;
              app->RunUntilIdle(&code);
              const ActiveDocView active;
              if (!active.Ready()) return 1;
              EXPECT_EQ(ChooseItem("ScenePrimSphere"), 0);
              EXPECT_NE(DocSaveToPath(active.document, folder.c_str(), "outside.zen"), 0);
              app->HandleCommand(62);
              app->RunUntilIdle(&code);
              EXPECT_NE(GetEditUI(), 0);
              EDocumnt* document = GetActiveDocument();
              if (document == nullptr) return 2;
              EXPECT_NE(DocSaveToPath(document, folder.c_str(), "editing.zen"), 0);
              app->HandleCommand(62);
              app->RunUntilIdle(&code);
              return 0;
            }),
            0);
  std::error_code ec;
  const auto outside = std::filesystem::file_size(root / "config" / "outside.zen", ec);
  EXPECT_GT(outside, 100u);
  EXPECT_EQ(std::filesystem::file_size(root / "config" / "editing.zen", ec), outside);
}

}  // namespace
