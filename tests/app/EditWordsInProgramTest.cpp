// The Edit menu's words on the objects of a document in the started program: the
// document window's Copy, Paste, Clear, Duplicate and Select All words of the shipped
// description, Cut, and the view's Delete and arrow keys; each change is one step of
// Undo.
#include <cmath>
#include <string>
#include <vector>

#include "app/EDocView.h"
#include "app/EDocumnt.h"
#include "app/MainFrame.h"
#include "core/Journal.h"
#include "model/editing/CGSelect.h"
#include "surfaces/patches/CPatchSurf.h"
#include "platform/win/Win.h"
#include "tests/app/DocumentProgramTest.h"

namespace {

using EditWordsInProgramTest = DocumentProgramTest;

constexpr int32_t kCut = 45, kCopy = 46, kPaste = 47, kClear = 48, kDuplicate = 49, kSelectAll = 53;

int32_t TopObjects(CGModel* model) {
  int32_t n = 0;
  for (TNode* c = model->objectRoot->firstChild; IsNodeLink(c); c = c->next) n += dynamic_cast<CGObj*>(c) ? 1 : 0;
  return n;
}

// The surface the test made, selected alone.
CGObj* SelectSurface(CGModel* model) {
  CGObj* surface = nullptr;
  for (TNode* c = model->objectRoot->firstChild; IsNodeLink(c); c = c->next)
    if (auto* o = dynamic_cast<CPatchSurf*>(c)) surface = o;
  if (surface == nullptr) return nullptr;
  model->DeselectAllObjs();
  surface->SelectObj(1);
  return surface;
}

struct EditCase {
  const char* name;
  std::vector<int32_t> commands;  // document commands; 0 is the Delete key in the view
  int32_t change;                 // in the number of top objects
  const char* make = "real c[3]; CreateSphere(c, 2.0);";
};

// Each case in a program of its own: the clipboard outlives a program within a test.
class EditWordCaseTest : public DocumentProgramTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditWordCaseTest, ChangesTheObjectsAndUndoTakesItBack) {
  const EditCase& c = GetParam();
  EXPECT_EQ(Run("", [&c](Applicat* app) {
              int32_t code = 0;
              app->RunUntilIdle(&code);
              const ActiveDocView active;
              if (!active.Ready()) return 1;
              CGModel* model = active.model;
              EXPECT_EQ(RunScript(c.make), 0);
              const int32_t before = TopObjects(model);
              if (SelectSurface(model) == nullptr) return 2;
              for (int32_t command : c.commands) {
                if (command == 0) {
                  SendMessage(active.view->window, WM_KEYDOWN, VK_DELETE, 0);
                } else {
                  // The Edit menu offers it, as it does a key chord.
                  EXPECT_TRUE(IsCommandAvailable(command)) << command;
                  active.document->HandleCommand(command);
                }
              }
              EXPECT_EQ(TopObjects(model), before + c.change);
              EXPECT_TRUE(IsCommandAvailable(42)) << "Edit > Undo greyed";
              UndoStep(CurrentJournal());
              EXPECT_EQ(TopObjects(model), before) << "Undo";
              return 0;
            }),
            0);
}

INSTANTIATE_TEST_SUITE_P(Words, EditWordCaseTest,
                         ::testing::Values(EditCase{"Cut", {kCut}, -1}, EditCase{"Clear", {kClear}, -1},
                                           EditCase{"DeleteKey", {0}, -1}, EditCase{"Duplicate", {kDuplicate}, 1},
                                           EditCase{"CopyThenPaste", {kCopy, kPaste}, 1},
                                           // A cube is an extrusion: its square and path come along.
                                           EditCase{"DuplicateCube", {kDuplicate}, 1, "real c[3]; CreateCube(c, 2.0);"},
                                           EditCase{"CopyThenPasteCube", {kCopy, kPaste}, 1, "real c[3]; CreateCube(c, 2.0);"}),
                         [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

TEST_F(EditWordsInProgramTest, SelectAllSelectsEveryShownObject) {
  EXPECT_EQ(Run("", [](Applicat* app) {
              int32_t code = 0;
              app->RunUntilIdle(&code);
              const ActiveDocView active;
              if (!active.Ready()) return 1;
              CGModel* model = active.model;
              EXPECT_EQ(RunScript("real c[3]; CreateCube(c, 2.0); c[0] = 4.0; CreateSphere(c, 1.0); ClearSelect();"), 0);
              EXPECT_EQ(model->selection->GetSelectedObj(0), nullptr);
              active.document->HandleCommand(kSelectAll);
              EXPECT_NE(model->selection->GetSelectedObj(0), nullptr);
              EXPECT_NE(model->selection->GetSelectedObj(1), nullptr);
              return 0;
            }),
            0);
}

// The Right key moves the selection along the view's x by the position nudge (0.1
// of a unit as shipped); Left brings it back; Undo takes a nudge back.
TEST_F(EditWordsInProgramTest, TheArrowKeysNudgeTheSelection) {
  EXPECT_EQ(Run("", [](Applicat* app) {
              int32_t code = 0;
              app->RunUntilIdle(&code);
              const ActiveDocView active;
              if (!active.Ready()) return 1;
              CGModel* model = active.model;
              EXPECT_EQ(RunScript("real c[3]; CreateCube(c, 2.0);"), 0);
              CGObj* cube = SelectSurface(model);
              if (cube == nullptr) return 2;
              const auto place = [&] {
                double world[3] = {cube->localMatrix[12], cube->localMatrix[13], cube->localMatrix[14]};
                return std::vector<double>(world, world + 3);
              };
              const std::vector<double> start = place();
              SendMessage(active.view->window, WM_KEYDOWN, VK_RIGHT, 0);
              const std::vector<double> moved = place();
              const double way = std::hypot(moved[0] - start[0], moved[1] - start[1], moved[2] - start[2]);
              EXPECT_NEAR(way, 0.1, 1e-6) << "a nudge is the preference's 0.1";
              SendMessage(active.view->window, WM_KEYDOWN, VK_LEFT, 0);
              EXPECT_NEAR(std::hypot(place()[0] - start[0], place()[1] - start[1], place()[2] - start[2]), 0.0, 1e-6);
              SendMessage(active.view->window, WM_KEYDOWN, VK_UP, 0);
              EXPECT_TRUE(IsCommandAvailable(42)) << "Edit > Undo greyed";
              UndoStep(CurrentJournal());
              EXPECT_NEAR(std::hypot(place()[0] - start[0], place()[1] - start[1], place()[2] - start[2]), 0.0, 1e-6)
                  << "Undo takes the nudge back";
              return 0;
            }),
            0);
}

}  // namespace
