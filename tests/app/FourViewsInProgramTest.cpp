// The four-view layout in the started program: after "OpenFourWindows" the word
// "AssignFourViews" shows the top, left, front and three-quarter views in the
// document's four views, each a view of the model's view group, the first three
// turned to their axes about their own centres.
#include <cmath>
#include <cstring>
#include <string>

#include "app/EDocView.h"
#include "app/EDocumnt.h"
#include "model/document/CGModel.h"
#include "model/views/CGView.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "render/CGRenderView.h"
#include "script/Compiler.h"
#include "script/Intrprt.h"
#include "tests/app/ScriptedProgramTest.h"

namespace {

using FourViewsInProgramTest = ScriptedProgramTest;

std::string NameOf(const CGLink* link) {
  char name[kLinkNameSize];
  link->GetName(name);
  return name;
}

// Where a unit world axis goes in the view, scale taken out: the view matrix's row
// for that axis (row vectors: p x M).
void AxisInView(const CGView* view, int32_t axis, double* out) {
  const double* row = view->viewMatrix + 4 * axis;
  const double length = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
  for (int32_t k = 0; k < 3; ++k) out[k] = row[k] / length;
}

TEST_F(FourViewsInProgramTest, TheFourViewsAreNamedShownAndTurned) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  int32_t code = 0;
                  app->RunUntilIdle(&code);
                  CGModel* model = GetCurrentModel();
                  EDocumnt* document = GetActiveDocument();
                  if (model == nullptr || document == nullptr) return 1;
                  EXPECT_EQ(RunScript("long failed; failed = OpenFourWindows();"), 0);
                  EXPECT_EQ(DocViewCount(document), 4);
                  EXPECT_EQ(RunScript("AssignFourViews();"), 0);
                  EXPECT_EQ(GetViewsFrozen(), 0);
                  const char* const expected[4] = {"Top", "Left", "Front", "Three-Quarter"};
                  CGView* shown[4] = {};
                  for (size_t i = 0; i < document->views.size() && i < 4; ++i) {
                    CGRenderView* render = document->views[i]->renderView.Get();
                    if (render == nullptr) return 2;
                    shown[i] = dynamic_cast<CGView*>(render->GetShownView());
                    if (shown[i] == nullptr) return 3;
                    EXPECT_EQ(NameOf(shown[i]), expected[i]);
                    EXPECT_EQ(shown[i]->parent, model->viewGroup);
                  }
                  // Top: world Y goes into the depth; left: world X; front: the axes stay.
                  const struct {
                    int32_t view, axis, component;
                  } turned[] = {{0, 1, 2}, {0, 0, 0}, {1, 0, 2}, {1, 1, 1}, {2, 0, 0}, {2, 1, 1}, {2, 2, 2}};
                  for (const auto& t : turned) {
                    double a[3];
                    AxisInView(shown[t.view], t.axis, a);
                    EXPECT_NEAR(std::fabs(a[t.component]), 1.0, 1e-9) << expected[t.view] << " axis " << t.axis;
                  }
                  // Laid out again, the same four views are found by name, none made.
                  int32_t views = 0;
                  for (TNode* c = model->viewGroup->firstChild; IsNodeLink(c); c = c->next) ++views;
                  EXPECT_EQ(RunScript("AssignFourViews();"), 0);
                  int32_t again = 0;
                  for (TNode* c = model->viewGroup->firstChild; IsNodeLink(c); c = c->next) ++again;
                  EXPECT_EQ(again, views);
                  for (size_t i = 0; i < 4; ++i)
                    EXPECT_EQ(document->views[i]->renderView.Get()->GetShownView(), shown[i]);
                  return 0;
                }),
            0);
}

}  // namespace
