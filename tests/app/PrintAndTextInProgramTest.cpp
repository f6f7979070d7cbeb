// 3D text and printing in the started program: "AddText" makes the text's curves in
// the document, and "PrintModel" prints the document's pages into a PDF file.
#include <cstdio>
#include <string>

#include "model/CGModel.h"
#include "model/CGObj.h"
#include "model/ModelWords.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/Gdi.h"
#include "tests/app/ScriptedProgramTest.h"

namespace {

using PrintAndTextInProgramTest = ScriptedProgramTest;

int32_t PrintAndTextChildren(CGModel* model) {
  int32_t n = 0;
  for (TNode* c = model->objectRoot->firstChild; IsNodeLink(c); c = c->next) ++n;
  return n;
}

TEST_F(PrintAndTextInProgramTest, TextBecomesCurvesAndTheModelPrintsToAPdf) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  CGModel* model = GetCurrentModel();
                  if (model == nullptr) return 1;
                  const int32_t before = PrintAndTextChildren(model);
                  EXPECT_EQ(RunScript("real p[3]; char t[] = \"Zen\"; long r; r = AddText(p, t); Print(r);"), 0);
                  // One new top object: the string's first contour, the rest under it.
                  EXPECT_EQ(PrintAndTextChildren(model), before + 1);
                  const std::string pdf = std::string(::testing::TempDir()) + "print-in-program.pdf";
                  std::remove(pdf.c_str());
                  WinSetPrintOutput(pdf.c_str(), 0);
                  WinTestQueuePrintAnswer(true);
                  EXPECT_EQ(RunScript("SetPrintMode(2); PageModel(); PrintModel();"), 0);
                  const int32_t pages = model->pagesAcross * model->pagesDown;
                  EXPECT_GT(pages, 0) << "the started program's view needs a page";
                  FILE* f = std::fopen(pdf.c_str(), "rb");
                  EXPECT_NE(f, nullptr) << pdf;
                  if (f != nullptr) std::fclose(f);
                  WinSetPrintOutput(nullptr, -1);
                  std::remove(pdf.c_str());
                  return 0;
                }),
            0);
}

}  // namespace
