// File > Export > DXF and File > Import > DXF in the started program: the export
// writes the active model's objects to the chosen file, the import builds that file
// into a new import group, and a cancelled dialog imports nothing; File > Export >
// Image writes the rendered picture.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/DocImportExport.h"
#include "app/EDocView.h"
#include "app/EDocumnt.h"
#include "program/ProgramModules.h"
#include "app/UIDescription.h"
#include "core/GlobVars.h"
#include "curves/CLine.h"
#include "model/CGModel.h"
#include "model/ModelMembers.h"
#include "platform/korvath/Errors.h"
#include "platform/win/CommonDialogs.h"
#include "render/CGRenderView.h"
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

// File > Export > Image writes the active render view's picture; ImageMagick's
// identify reads it as a PNG of the view's size. A cancelled dialog writes nothing.
TEST_F(DxfCommandsTest, ImageExportWritesTheRenderedPicture) {
  const fs::path file = root / "picture.png";
  EXPECT_EQ(Run("", [&](Applicat* app) {
              int32_t exit = 0;
              app->RunUntilIdle(&exit);
              EDocumnt* document = GetActiveDocument();
              if (document == nullptr) return 1;
              document->HandleCommand(36);  // no answer: cancelled
              EXPECT_FALSE(fs::exists(file));
              WinTestQueueFileAnswer(file.string());
              document->HandleCommand(36);
              EXPECT_EQ(ErrGet(18), 0);
              const std::string command = "identify -format '%m %w %h' '" + file.string() + "' 2>&1";
              std::string out;
              if (FILE* p = popen(command.c_str(), "r")) {
                char buffer[256];
                while (std::fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
                pclose(p);
              }
              const int32_t* r = DocGetActiveView(document)->renderView.Get()->viewRect;
              EXPECT_EQ(out, "PNG " + std::to_string(r[2] - r[0] + 1) + " " + std::to_string(r[3] - r[1] + 1));
              return 0;
            }),
            0);
}

}  // namespace
