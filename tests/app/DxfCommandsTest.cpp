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
#include "core/Journal.h"
#include "curves/CLine.h"
#include "model/document/CGModel.h"
#include "model/document/ModelMembers.h"
#include "platform/korvath/Errors.h"
#include "platform/win/CommonDialogs.h"
#include "render/CGRenderView.h"
#include "tests/app/AppTestSupport.h"
#include "tests/platform/korvath/StreamBytes.h"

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

// A drawing of each kind the import makes in turn: lines on seven layers in many
// colours, circles, 3D faces (gathered into meshes by colour) and arcs.
std::string DxfCommandsDrawing(int entities) {
  std::string text = "  0\nSECTION\n  2\nENTITIES\n";
  char b[512];
  for (int i = 0; i < entities; ++i) {
    const double x = (i % 12) * 2.0, y = (i / 12) * 2.0;
    switch (i % 4) {
      case 0:
        std::snprintf(b, sizeof b, "  0\nLINE\n  8\nL%d\n 62\n%d\n 10\n%g\n 20\n%g\n 11\n%g\n 21\n%g\n", i % 7,
                      1 + i % 200, x, y, x + 1.5, y + 0.75);
        break;
      case 1:
        std::snprintf(b, sizeof b, "  0\nCIRCLE\n  8\nC\n 10\n%g\n 20\n%g\n 40\n0.6\n", x, y);
        break;
      case 2:
        std::snprintf(b, sizeof b,
                      "  0\n3DFACE\n  8\nF\n 62\n%d\n 10\n%g\n 20\n%g\n 30\n0\n 11\n%g\n 21\n%g\n 31\n0\n"
                      " 12\n%g\n 22\n%g\n 32\n1\n 13\n%g\n 23\n%g\n 33\n1\n",
                      1 + (i / 4) % 3, x, y, x + 1, y, x + 1, y + 1, x, y + 1);
        break;
      default:
        std::snprintf(b, sizeof b, "  0\nARC\n  8\nA\n 10\n%g\n 20\n%g\n 40\n0.8\n 50\n10\n 51\n200\n", x, y);
        break;
    }
    text += b;
  }
  return text + "  0\nENDSEC\n  0\nEOF\n";
}

std::string DxfCommandsFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

uint64_t DxfCommandsHash(const std::string& bytes) {
  uint64_t h = 1469598103934665603ull;
  for (const unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return h;
}

// Through the menu commands, an import and an export keep their bytes: the document
// written after the import and the exported drawing are the bytes the builds before
// made (their sizes and hashes), and after the import is undone and redone the export
// gives the same file again.
TEST_F(DxfCommandsTest, ImportAndExportKeepTheirBytes) {
  const fs::path drawing = root / "kinds.dxf", exported = root / "exported.dxf", again = root / "again.dxf";
  {
    std::ofstream out(drawing, std::ios::binary);
    out << DxfCommandsDrawing(240);
  }
  EXPECT_EQ(Run("", [&](Applicat* app) {
              int32_t exit = 0;
              app->RunUntilIdle(&exit);
              EDocumnt* document = GetActiveDocument();
              if (document == nullptr) return 1;
              CGModel* model = DocGetModel(document);
              WinTestQueueFileAnswer(drawing.string());
              document->HandleCommand(22);
              EXPECT_EQ(ErrGet(14), 0);
              const std::string imported = BytesWrittenBy([&] { model->WriteFile(); });
              WinTestQueueFileAnswer(exported.string());
              document->HandleCommand(32);
              const std::string dxf = DxfCommandsFile(exported);
              EXPECT_EQ(imported.size(), 121708u);
              EXPECT_EQ(DxfCommandsHash(imported), 0x54f230fd7c4b701full);
              EXPECT_EQ(dxf.size(), 23080u);
              EXPECT_EQ(DxfCommandsHash(dxf), 0x22bd569399a0654aull);

              // The import is two steps: its group, then what the drawing made in it.
              const int32_t children = DxfCommandsChildren(model->objectRoot);
              UndoStep(CurrentJournal());
              UndoStep(CurrentJournal());
              EXPECT_EQ(DxfCommandsChildren(model->objectRoot), children - 1);
              RedoStep(CurrentJournal());
              RedoStep(CurrentJournal());
              WinTestQueueFileAnswer(again.string());
              document->HandleCommand(32);
              EXPECT_TRUE(DxfCommandsFile(again) == dxf) << "the export after the import was undone and redone";
              return 0;
            }),
            0);
}

// The objects an import attaches do not mark the view one by one: the view is marked
// changed whole once the import ends. The picture after the import shows the drawing
// and is the picture a redraw of the whole view gives.
TEST_F(DxfCommandsTest, TheViewShowsTheWholeImportedDrawing) {
  const fs::path drawing = root / "plain.dxf";
  {
    std::ofstream out(drawing, std::ios::binary);
    // No layers and no colours: nothing but the objects marks the view changed.
    out << "  0\nSECTION\n  2\nENTITIES\n";
    for (int i = 0; i < 60; ++i) {
      const double x = (i % 6) * 2.0, y = (i / 6) * 2.0;
      out << "  0\nLINE\n 10\n" << x << "\n 20\n" << y << "\n 11\n" << x + 1.5 << "\n 21\n" << y + 0.75 << "\n";
      out << "  0\nCIRCLE\n 10\n" << x << "\n 20\n" << y << "\n 40\n0.6\n";
    }
    out << "  0\nENDSEC\n  0\nEOF\n";
  }
  EXPECT_EQ(Run("", [&](Applicat* app) {
              int32_t exit = 0;
              app->RunUntilIdle(&exit);
              EDocumnt* document = GetActiveDocument();
              if (document == nullptr) return 1;
              CGModel* model = DocGetModel(document);
              CGRenderView* view = DocGetActiveView(document)->renderView.Get();
              if (view == nullptr) return 1;
              auto picture = [&](const char* name) {
                const fs::path file = root / name;
                WinTestQueueFileAnswer(file.string());
                document->HandleCommand(36);
                return DxfCommandsFile(file);
              };
              const std::string before = picture("before.png");
              // The view redrawn, then the import without a dialog: a closing dialog
              // would mark the view changed whole by itself.
              model->RedrawModel();
              EXPECT_NE(DocImportDxf(document, drawing.string().c_str(), nullptr), nullptr);
              EXPECT_EQ(ErrGet(14), 0);
              const std::string imported = picture("imported.png");
              view->InvalidateObject(nullptr);
              model->RedrawModel();
              const std::string whole = picture("whole.png");
              EXPECT_FALSE(imported.empty());
              EXPECT_NE(imported, before) << "the view shows the drawing";
              EXPECT_TRUE(imported == whole) << "the picture after the import is the whole view's";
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
