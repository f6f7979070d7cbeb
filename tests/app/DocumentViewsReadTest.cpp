// A document reopens with the views it was saved with: one document view per render
// view of the file, each showing its saved view, and the view that was active is
// active again.
#include <filesystem>
#include <string>
#include <vector>

#include "app/EDocView.h"
#include "app/EDocumnt.h"
#include "model/document/CGModel.h"
#include "model/views/CGView.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/win/CommonDialogs.h"
#include "render/CGRenderView.h"
#include "tests/app/ScriptedProgramTest.h"

namespace {

using DocumentViewsReadTest = ScriptedProgramTest;

// Views are compared by name because reopening a document makes new view objects, so pointers from
// before the close can't be matched. The result is empty when there is no view, no render view, or
// when what is shown is not a CGView.
std::string ShownName(EDocView* view) {
  CGRenderView* render = view != nullptr ? view->renderView.Get() : nullptr;
  auto* shown = render != nullptr ? dynamic_cast<CGView*>(render->GetShownView()) : nullptr;
  if (shown == nullptr) return "";
  char name[kLinkNameSize];
  shown->GetName(name);
  return name;
}

TEST_F(DocumentViewsReadTest, AFourViewDocumentReopensWithItsViewsAndTheActiveOne) {
  const std::filesystem::path file = root / "four.ztx";
  EXPECT_EQ(Run("",
                [&](Applicat* app) {
                  Settle(app);
                  EDocumnt* document = GetActiveDocument();
                  if (document == nullptr) return 1;
                  EXPECT_EQ(RunScript("long failed; failed = OpenFourWindows(); AssignFourViews();"), 0);
                  EXPECT_EQ(DocViewCount(document), 4);
                  // An expectation alone would let the run go on to views[2] with too few views.
                  // The early exits return 1 to 4, so the value reported by Run tells which step
                  // stopped it.
                  if (document->views.size() != 4) return 2;
                  // The third of four is neither the first nor the last, so a reopen that merely
                  // activated either end would be caught.
                  ActivateDocView(document->views[2]);
                  Settle(app);
                  std::vector<std::string> saved;
                  // The names are collected before the close, since `document` and its views are
                  // not to be used after it.
                  for (EDocView* view : document->views) saved.push_back(ShownName(view));
                  WinTestQueueFileAnswer(file.string());
                  EXPECT_EQ(DocSaveAs(document), 1);
                  EXPECT_EQ(DocClose(document), 1);
                  EXPECT_EQ(OpenDocumentFile(file.c_str()), 1);
                  Settle(app);
                  EXPECT_FALSE(ErrAnyPending());
                  EDocumnt* again = GetActiveDocument();
                  if (again == nullptr) return 3;
                  EXPECT_EQ(DocViewCount(again), 4);
                  CGModel* model = DocGetModel(again);
                  if (model == nullptr || again->views.size() != 4) return 4;
                  EXPECT_EQ(model->renderViews.size(), 4u);
                  std::vector<std::string> read;
                  for (EDocView* view : again->views) {
                    read.push_back(ShownName(view));
                    CGRenderView* render = view->renderView.Get();
                    EXPECT_NE(render, nullptr);
                    bool inModel = false;
                    // Matching counts would not show that the views draw this model's own render
                    // views, so each one is looked up by pointer.
                    for (auto* rv : model->renderViews) inModel = inModel || rv == render;
                    EXPECT_TRUE(inModel) << "each view draws a render view of the model";
                  }
                  // Comparing the vectors checks the order as well as the names.
                  EXPECT_EQ(read, saved);
                  EXPECT_EQ(again->activeView, again->views[2]);
                  EXPECT_EQ(static_cast<void*>(model->activeRenderView), static_cast<void*>(again->views[2]->renderView.Get()));
                  EXPECT_EQ(ShownName(again->activeView), saved[2]);
                  // Read again into the same views: no view is added and none is left without its render view.
                  EXPECT_EQ(DocRevert(again), 1);
                  Settle(app);
                  EXPECT_EQ(DocViewCount(again), 4);
                  // `model` was taken before the revert, so this line relies on the document
                  // keeping the same model object while its contents are read again.
                  EXPECT_EQ(model->renderViews.size(), 4u);
                  std::vector<std::string> reverted;
                  for (EDocView* view : again->views) reverted.push_back(ShownName(view));
                  // `saved` still holds the names from before the first close, so the reverted
                  // views are held to the original document and not just to the reopened one.
                  EXPECT_EQ(reverted, saved);
                  return 0;
                }),
            0);
}

}  // namespace
