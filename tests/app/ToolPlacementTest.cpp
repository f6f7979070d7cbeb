// Tool panels in the started program: a panel whose template holds a tool bar named
// with "Tool" opens a third of its width in from the main frame's top left, below
// the frame's caption and menu bar, until the preference "ToolBounds" holds a place.
#include <cstring>

#include "app/AppHdr.h"
#include "app/EPanel.h"
#include "app/Item.h"
#include "app/Preferences.h"
#include "app/WndTmplt.h"
#include "core/GlobVars.h"
#include "core/ObjectFactory.h"
#include "platform/korvath/VarSet.h"
#include "tests/app/ScriptedProgramTest.h"

namespace {

using ToolPlacementTest = ScriptedProgramTest;

// A modeless window template 150 by 90 at (100, 100) holding one tool bar of the name.
WndTmplt* ToolWindow(const char* barName) {
  AppHdr* header = AsAppHdr(GetTemplate());
  if (header == nullptr) return nullptr;
  WndTmplt* window = NewWindowTemplate(header);
  if (window == nullptr) return nullptr;
  window->kind = kWindowModeless;
  const int32_t bounds[4] = {100, 100, 249, 189};
  std::memcpy(window->bounds, bounds, sizeof bounds);
  auto* bar = AsItem(CreateByTag(kTagItem));
  if (bar == nullptr) return nullptr;
  bar->Attach(window, kAttachLast);
  bar->kind = kItemKindToolBar;
  SetInterpName(bar, barName);
  return window;
}

TEST_F(ToolPlacementTest, AToolPanelOpensNearTheFrameUntilToolBoundsAreSaved) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  WndTmplt* tools = ToolWindow("PanelTools");
                  WndTmplt* lower = ToolWindow("Paneltools");
                  if (tools == nullptr || lower == nullptr) return 1;
                  EXPECT_TRUE(WantsToolPlacement(tools));
                  EXPECT_FALSE(WantsToolPlacement(lower)) << "Tool with that capitalisation only";

                  tools->OpenAll();
                  Settle(app);
                  EWindow* panel = WintFirstInstance(tools);
                  if (panel == nullptr || panel->window == 0) return 2;
                  HWND root = panel->window;
                  HWND main = 0;
                  if (EWindow* view = WintFirstInstance(AsWndTmplt(FindTemplateByName("MainWindow"))))
                    main = view->window;
                  while (main != 0 && GetParent(main) != 0) main = GetParent(main);
                  if (main == 0) return 3;
                  RECT f{}, p{};
                  GetWindowRect(main, &f);
                  GetWindowRect(root, &p);
                  // A third of the panel's outer width in, below the frame's caption and menu bar.
                  const int32_t third = (p.right - p.left) / 3;
                  EXPECT_GT(third, 50);
                  EXPECT_EQ(p.left, f.left + third);
                  EXPECT_EQ(p.top, f.top + GetSystemMetrics(SM_CYMENU) + GetSystemMetrics(SM_CYCAPTION) + third);
                  CloseWindowPanels(tools);
                  // The same bounds without a tool bar of that name: the template's own place.
                  lower->OpenAll();
                  Settle(app);
                  EWindow* plain = WintFirstInstance(lower);
                  if (plain == nullptr || plain->window == 0) return 5;
                  RECT own{};
                  GetWindowRect(plain->window, &own);
                  EXPECT_EQ(own.right - own.left, p.right - p.left);
                  EXPECT_NE(own.left, p.left);
                  CloseWindowPanels(lower);

                  // Saved tool bounds: the panel keeps its own place on the screen.
                  const int32_t saved[4] = {5, 6, 100, 200};
                  SetVarValue(GetPrefs(), "ToolBounds", kVarMRCT, saved);
                  EXPECT_FALSE(WantsToolPlacement(tools));
                  tools->OpenAll();
                  Settle(app);
                  panel = WintFirstInstance(tools);
                  if (panel == nullptr || panel->window == 0) return 4;
                  GetWindowRect(panel->window, &p);
                  EXPECT_EQ(p.left, own.left);
                  EXPECT_EQ(p.top, own.top);
                  CloseWindowPanels(tools);
                  PostQuitMessage(0);
                  return app->RunLoop();
                }),
            0);
}

}  // namespace
