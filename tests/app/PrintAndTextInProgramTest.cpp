// 3D text and printing in the started program: "AddText" makes the text's curves in
// the document, and "PrintModel" prints the document's pages into a PDF file.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>
#include <vector>
#include <string>

#include "app/EDocumnt.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/words/ModelWords.h"
#include "platform/win/CommonDialogs.h"
#include "platform/korvath/SharedGlobalBlock.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"
#include "platform/win/WinTest.h"
#include "tests/app/ScriptedProgramTest.h"
#include "tests/interchange/PdfPeer.h"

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

struct PrintChoiceInput {
  std::string file;
  bool landscape = false;
};

// The person's answer in the print dialog: the file typed into its field, the
// orientation clicked, OK.
void AnswerPrintDialog(HWND dialog, void* context) {
  const auto* input = static_cast<const PrintChoiceInput*>(context);
  auto click = [&](int32_t id) {
    RECT r{};
    GetWindowRect(GetDlgItem(dialog, id), &r);
    WinTestClick((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  };
  click(1002);
  WinTestKeyStroke(VK_HOME);
  WinTestKeyStroke(VK_END, 1);
  WinTestType(input->file);
  click(input->landscape ? 1006 : 1005);
  click(IDOK);
}

// Drawing mode renders the model again through the print renderer: a sphere in the
// middle of the view prints whole on its page, in the file the person named in the
// print dialog, turned when landscape was chosen, and the person is told the file.
TEST_F(PrintAndTextInProgramTest, ASpherePrintsWholeInDrawingModeToTheFileNamed) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  CGModel* model = GetCurrentModel();
                  if (model == nullptr) return 1;
                  EXPECT_EQ(RunScript("real c[3]; CreateSphere(c, 1.0); SetRenderStyle(16);"), 0);
                  for (const bool landscape : {false, true}) {
                    SCOPED_TRACE(landscape ? "landscape" : "portrait");
                    const PrintChoiceInput input{std::string(::testing::TempDir()) + "sphere-" +
                                                     std::to_string(getpid()) + (landscape ? "-wide" : "") + ".pdf",
                                                 landscape};
                    std::remove(input.file.c_str());
                    WinSetPrintOutput(nullptr, 0);
                    WinTestQueueDialogAction(&AnswerPrintDialog, const_cast<PrintChoiceInput*>(&input));
                    const size_t boxes = WinTestMessageBoxes().size();
                    EXPECT_EQ(RunScript("SetPrintMode(2); PageModel(); PrintModel();"), 0);
                    EXPECT_EQ(GetRealGlobalAddr()->printLandscape, landscape ? 1 : 0);
                    EXPECT_EQ(WinLastPrintError(), "");
                    EXPECT_EQ(WinLastPrintFile(), input.file);
                    EXPECT_EQ(WinTestMessageBoxes().size(), boxes + 1);
                    if (WinTestMessageBoxes().size() > boxes) {
                      EXPECT_NE(WinTestMessageBoxes().back().text.find(input.file), std::string::npos);
                    }
                    const pdfpeer::PageInk page = pdfpeer::FirstPageInk(input.file);
                    // Letter paper at 50 dots per inch, turned for landscape.
                    EXPECT_EQ(page.width, landscape ? 550 : 425);
                    EXPECT_EQ(page.height, landscape ? 425 : 550);
                    pdfpeer::ExpectWholeRoundInk(page);
                    std::remove(input.file.c_str());
                  }
                  GetRealGlobalAddr()->printLandscape = 0;
                  WinSetPrintOutput(nullptr, -1);
                  return 0;
                }),
            0);
}

// Print Setup turns the printer's page: the page layout follows it, and a print whose
// dialog gives no settings of its own comes out on turned pages.
TEST_F(PrintAndTextInProgramTest, PrintSetupTurnsThePageForTheLayoutAndTheNextPrint) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  CGModel* model = GetCurrentModel();
                  EDocumnt* document = GetActiveDocument();
                  if (model == nullptr || document == nullptr) return 1;
                  EXPECT_EQ(RunScript("PageModel();"), 0);
                  EXPECT_LT(model->pageWidth, model->pageHeight);
                  const PrintChoiceInput input{std::string(::testing::TempDir()) + "setup-" +
                                                   std::to_string(getpid()) + ".pdf",
                                               true};
                  std::remove(input.file.c_str());
                  WinTestQueueDialogAction(&AnswerPrintDialog, const_cast<PrintChoiceInput*>(&input));
                  DocCommand(document, 11);
                  EXPECT_EQ(RunScript("PageModel();"), 0);
                  EXPECT_GT(model->pageWidth, model->pageHeight);
                  // The next print: no dialog shown, the file named in the setup.
                  WinTestQueuePrintAnswer(true);
                  EXPECT_EQ(RunScript("SetPrintMode(2); PrintModel();"), 0);
                  EXPECT_EQ(WinLastPrintFile(), input.file);
                  const std::string info = pdfpeer::Info(input.file);
                  EXPECT_NE(info.find("Page size:       792 x 612 pts"), std::string::npos) << info;
                  std::remove(input.file.c_str());
                  WinSetPrintOutput(nullptr, -1);
                  return 0;
                }),
            0);
}

}  // namespace
