// File > Export > DXF and File > Import > DXF in the started program: the export
// writes the active model's objects to the chosen file, the import builds that file
// into a new import group, and a cancelled dialog imports nothing.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/DocImportExport.h"
#include "app/EDocumnt.h"
#include "app/ProgramModules.h"
#include "app/UIDescription.h"
#include "core/GlobVars.h"
#include "curves/CLine.h"
#include "model/CGModel.h"
#include "model/ModelMembers.h"
#include "platform/korvath/Errors.h"
#include "platform/win/CommonDialogs.h"
#include "tests/app/AppTestSupport.h"

namespace {

namespace fs = std::filesystem;

class DxfCommandsTest : public StartedProgramTest {
 protected:
  void SetUp() override {
    StartedProgramTest::SetUp();
    ResetUITemplateState();
    InstallProgramModules();
  }
  void TearDown() override {
    RemoveProgramModules();
    ResetDocumentState();
    StartedProgramTest::TearDown();
  }
};

int32_t DxfCommandsChildren(const CGObj* parent) {
  int32_t n = 0;
  for (TNode* c = parent != nullptr ? parent->firstChild : nullptr; IsNodeLink(c); c = c->next) ++n;
  return n;
}

TEST_F(DxfCommandsTest, AnExportedDrawingImportsIntoAnImportGroup) {
  const fs::path file = root / "drawing.dxf";
  EXPECT_EQ(Run("", [&](Applicat* app) {
              int32_t exit = 0;
              app->RunUntilIdle(&exit);
              EDocumnt* document = GetActiveDocument();
              if (document == nullptr) return 1;
              CGModel* model = DocGetModel(document);
              const double a[3] = {1, 2, 0}, b[3] = {4, 6, 0};
              EXPECT_NE(MakeLineObject(a, b, 0), nullptr);
              const int32_t before = DxfCommandsChildren(model->objectRoot);

              WinTestQueueFileAnswer(file.string());
              document->HandleCommand(32);
              std::ifstream in(file, std::ios::binary);
              std::stringstream text;
              text << in.rdbuf();
              EXPECT_NE(text.str().find("LINE\r\n"), std::string::npos);
              EXPECT_NE(text.str().find("EOF"), std::string::npos);

              // Without an answer the dialog is cancelled: nothing is imported.
              EXPECT_EQ(DocImportDxf(document, nullptr, nullptr), nullptr);
              EXPECT_EQ(DxfCommandsChildren(model->objectRoot), before);

              CGObj* group = DocImportDxf(document, file.string().c_str(), nullptr);
              EXPECT_NE(group, nullptr);
              EXPECT_EQ(DxfCommandsChildren(model->objectRoot), before + 1);
              EXPECT_EQ(DxfCommandsChildren(group), 1) << "the line, in the group";
              EXPECT_EQ(ErrGet(14), 0);

              // The menu command asks, imports and marks the document changed.
              WinTestQueueFileAnswer(file.string());
              document->HandleCommand(22);
              EXPECT_EQ(DxfCommandsChildren(model->objectRoot), before + 2);
              EXPECT_NE(document->dirty, 0);
              return 0;
            }),
            0);
}

}  // namespace
