// The working plane in the started program: Align to View of the working-plane
// panel turns the shown plane to a turned view, one step of Undo; the plane follows
// the view as the preference "AutoWptoView" says from the start.
#include <cmath>

#include "app/Item.h"
#include "app/MainFrame.h"
#include "app/Menu.h"
#include "core/Journal.h"
#include "model/document/CGModel.h"
#include "ui/EControl.h"
#include "model/editing/CWorkPlane.h"
#include "platform/win/WinTest.h"
#include "tests/app/ScriptedProgramTest.h"

namespace {

using WorkPlaneInProgramTest = ScriptedProgramTest;

bool WorkPlaneChooseMenu(const char* name) {
  MenuItem* item = AsMenuItem(FindTemplateByName(name));
  return item != nullptr && WinTestChooseMenuCommand(MainFrameWindow(), item->command);
}

// The element of a panel's item, or null while the panel is closed.
EWindow* WorkPlaneElement(const char* name) {
  auto* item = dynamic_cast<LnkTmplt*>(FindTemplateByName(name));
  return item != nullptr ? dynamic_cast<EWindow*>(item->GetFirstInstance()) : nullptr;
}

bool WorkPlaneClick(const char* name) {
  EWindow* element = WorkPlaneElement(name);
  if (element == nullptr || element->window == 0) return false;
  RECT r{};
  GetWindowRect(element->window, &r);
  WinTestClick((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  return true;
}

void WorkPlaneExpectAxes(const double* h, const double* v, const double* n) {
  double got[3][3];
  GetWPHorizontal(got[0]);
  GetWPVertical(got[1]);
  GetWPNormal(got[2]);
  const double* want[3] = {h, v, n};
  for (int32_t a = 0; a < 3; ++a)
    for (int32_t k = 0; k < 3; ++k) EXPECT_NEAR(got[a][k], want[a][k], 1e-9) << "axis " << a << " component " << k;
}

TEST_F(WorkPlaneInProgramTest, AlignToViewTurnsTheShownPlaneToTheTopViewAndUndoTurnsItBack) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  if (GetCurrentModel() == nullptr) return 1;
                  // The plane stays where it is put while the view turns.
                  SetAutoWPtoView(0);
                  SetWPVis(1);
                  EXPECT_EQ(GetWPVis(), 1);
                  const double x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
                  WorkPlaneExpectAxes(x, y, z);
                  // From the top the view looks down -y: the axis nearest the view
                  // is y, so the plane lies flat, horizontal +z and vertical +x.
                  EXPECT_TRUE(WorkPlaneChooseMenu("vOrientTop"));
                  Settle(app);
                  WorkPlaneExpectAxes(x, y, z);
                  EXPECT_TRUE(WorkPlaneChooseMenu("ViewWorkPlane"));
                  Settle(app);
                  EXPECT_TRUE(WorkPlaneClick("WPAlign"));
                  Settle(app);
                  WorkPlaneExpectAxes(z, x, y);
                  // Undone, the plane faces front again.
                  UndoStep(CurrentJournal());
                  Settle(app);
                  WorkPlaneExpectAxes(x, y, z);
                  // Parallel to the screen: the screen's right is +x, its up is -z.
                  const double down[3] = {0, 0, -1};
                  EXPECT_EQ(RunScript("ViewAlignWPlane(0, 1);"), 0);
                  Settle(app);
                  WorkPlaneExpectAxes(x, down, y);
                  return 0;
                }),
            0);
}

TEST_F(WorkPlaneInProgramTest, ThePlaneFollowsTheViewFromTheStartAsThePreferenceSays) {
  // The preference's own value first (on), then the one a user stored (off) in the
  // next run on the same data.
  for (const int32_t stored : {1, 0}) {
    SCOPED_TRACE(stored);
    EXPECT_EQ(Run("",
                  [stored](Applicat* app) {
                    Settle(app);
                    if (GetCurrentModel() == nullptr) return 1;
                    EXPECT_EQ(GetAutoWPtoView(), stored);
                    EXPECT_TRUE(WorkPlaneChooseMenu("WindowPreferences"));
                    Settle(app);
                    auto* box = dynamic_cast<EControl*>(WorkPlaneElement("PrefsAutoWP"));
                    if (box == nullptr) return 2;
                    EXPECT_EQ(box->GetValue(), stored) << "the Preferences box shows the setting";
                    EXPECT_TRUE(WorkPlaneClick("PrefsCancel"));
                    Settle(app);
                    // Followed: the top view turns the plane to the screen.
                    SetWPVis(1);
                    EXPECT_TRUE(WorkPlaneChooseMenu("vOrientTop"));
                    Settle(app);
                    double n[3];
                    GetWPNormal(n);
                    EXPECT_NEAR(std::fabs(n[1]), stored != 0 ? 1.0 : 0.0, 1e-9);
                    if (stored != 0) {
                      EXPECT_EQ(RunScript("SetAutoWPtoView(0); PrefsChanged(); WritePrefs();"), 0);
                    }
                    return 0;
                  }),
              0);
  }
}

}  // namespace
