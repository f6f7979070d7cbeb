// Files dropped on a document view, as the window system hands them over: a document
// file opens, a drawing imports, a file of no known kind and a document that cannot be read are
// reported, and the document limit refuses one more.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/EDocView.h"
#include "app/EDocumnt.h"
#include "app/FileKinds.h"
#include "app/MainFrame.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "platform/korvath/Text.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/DropFiles.h"
#include "core/GlobVars.h"
#include "platform/win/WinTest.h"
#include "tests/app/DocumentProgramTest.h"

namespace {

namespace fs = std::filesystem;

using DocViewDropTest = DocumentProgramTest;

TEST(FileKindsTest, TheExtensionDecidesWithoutRegardToCase) {
  struct Case {
    const char* path;
    int16_t kind;
  };
  const Case cases[] = {
      {"/tmp/scene.ZTX", kFileKindDocument},
      {"/tmp/scene.ztx", kFileKindDocument},
      {"C:\\old\\A.MDL", kFileKindDocument},
      {"plan.dxf", kFileKindDxf},
      {"logo.Wmf", kFileKindMetafile},
      {"art.vc4", kFileKindVectrona},
      {"art.VC7", kFileKindVectrona},
      {"art.vc8", kFileKindNone},
      {"page.eps", kFileKindEps},
      {"notes.txt", kFileKindNone},
      {"scene.ztx.bak", kFileKindNone},
      {"/tmp/folder.ztx/scene", kFileKindNone},  // a dot in a folder's name is no extension
      {"ztx", kFileKindNone},
      {"", kFileKindNone},
  };
  for (const Case& c : cases) {
    int16_t kind = -1;
    int32_t plugIn = -1;
    ClassifyFileByExtension(c.path, &kind, &plugIn);
    EXPECT_EQ(kind, c.kind) << c.path;
    EXPECT_EQ(plugIn, 0) << c.path;
  }
  ClassifyFileByExtension(nullptr, nullptr, nullptr);  // no path, no outs: nothing happens
  int16_t kind = -1;
  ClassifyFileByExtension(nullptr, &kind, nullptr);
  EXPECT_EQ(kind, kFileKindNone);
}

std::string StringOf(int32_t id) {
  char text[512] = {};
  UtlLoadString(id, text, sizeof text);
  return text;
}

TEST_F(DocViewDropTest, ADroppedDocumentOpensAndOtherFilesAreReported) {
  const fs::path saved = root / "dropped.ztx";
  EXPECT_EQ(Run("", [&](Applicat* app) {
              int32_t code = 0;
              EXPECT_EQ(app->RunUntilIdle(&code), LoopPass::kIdle);
              const ActiveDocView active;
              if (!active.Ready()) return 1;
              WinTestQueueFileAnswer(saved.string());
              DocSaveCopy(active.document);
              EXPECT_TRUE(fs::exists(saved));
              // The middle of the view's client area, on the screen.
              RECT client{};
              GetClientRect(active.view->window, &client);
              POINT at{client.right / 2, client.bottom / 2};
              ClientToScreen(active.view->window, &at);

              // A drawing the DXF import builds into the active model.
              {
                std::ofstream plan(root / "plan.dxf");
                plan << "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\n0\n20\n0\n11\n1\n21\n1\n0\nENDSEC\n0\nEOF\n";
              }
              struct Case {
                const char* name;
                std::string path;
                int32_t documents;  // afterwards
                int32_t message;    // string id of the message shown, 0 for none
                size_t boxes;       // message boxes shown
              };
              const Case cases[] = {
                  {"a document file", saved.string(), 2, 0, 0},
                  {"a file of no known kind", (root / "notes.txt").string(), 2, 2006, 1},
                  // One box says it: the reader's own report of the failure does not follow.
                  {"a document that is not there", (root / "gone.ztx").string(), 2, 2004, 1},
                  {"an importer's file", (root / "plan.dxf").string(), 2, 0, 0},
                  {"a document past the limit", saved.string(), kDocumentLimit, 2005, 1},
              };
              for (const Case& c : cases) {
                SCOPED_TRACE(c.name);
                if (c.message == 2005)
                  while (DocCount() < kDocumentLimit && AppOpenDocument(GetTemplate(), nullptr) == 1) {
                  }
                const size_t boxes = WinTestMessageBoxes().size();
                // The active view of the active document is where the drop lands.
                const ActiveDocView now;
                if (!now.Ready()) return 1;
                BringWindowToTop(now.view->window);
                int32_t objects = 0;
                for (TNode* n = now.model->objectRoot->firstChild; IsNodeLink(n); n = n->next) ++objects;
                EXPECT_TRUE(DropFilesAtPoint(at, {c.path}));
                EXPECT_EQ(app->RunUntilIdle(&code), LoopPass::kIdle);
                if (c.path.ends_with(".dxf")) {
                  // The drawing's import group joins the model.
                  int32_t after = 0;
                  for (TNode* n = now.model->objectRoot->firstChild; IsNodeLink(n); n = n->next) ++after;
                  EXPECT_EQ(after, objects + 1);
                }
                EXPECT_EQ(DocCount(), c.documents);
                const auto& shown = WinTestMessageBoxes();
                EXPECT_EQ(shown.size(), boxes + c.boxes);
                if (c.message != 0 && shown.size() > boxes) {
                  EXPECT_EQ(shown[boxes].text, StringOf(c.message));
                  EXPECT_EQ(shown[boxes].caption, StringOf(32));
                }
              }
              return 0;
            }),
            0);
}

// Files dropped on the workspace beside the views: a drawing opens a new document
// holding its import, a missing drawing is passed over, other files are reported.
TEST_F(DocViewDropTest, DrawingsDroppedOnTheWorkspaceOpenInNewDocuments) {
  EXPECT_EQ(Run("", [&](Applicat* app) {
              int32_t code = 0;
              EXPECT_EQ(app->RunUntilIdle(&code), LoopPass::kIdle);
              const HWND workspace = GetWorkspaceWindow();
              if (workspace == 0) return 1;
              RECT client{};
              GetClientRect(workspace, &client);
              POINT at{client.right - 4, client.bottom - 4};
              ClientToScreen(workspace, &at);
              EXPECT_EQ(WindowFromPoint(at), workspace) << "the corner is free of views";
              {
                std::ofstream plan(root / "plan.dxf");
                plan << "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\n0\n20\n0\n11\n1\n21\n1\n0\nENDSEC\n0\nEOF\n";
              }
              struct Case {
                const char* name;
                std::string path;
                int32_t documentsAdded;
                int32_t message;
              };
              const Case cases[] = {
                  {"a drawing", (root / "plan.dxf").string(), 1, 0},
                  {"a drawing that is not there", (root / "gone.dxf").string(), 0, 0},
                  {"a file of no known kind", (root / "notes.txt").string(), 0, 2006},
              };
              for (const Case& c : cases) {
                SCOPED_TRACE(c.name);
                const int32_t documents = DocCount();
                const size_t boxes = WinTestMessageBoxes().size();
                EXPECT_TRUE(DropFilesAtPoint(at, {c.path}));
                EXPECT_EQ(app->RunUntilIdle(&code), LoopPass::kIdle);
                EXPECT_EQ(DocCount(), documents + c.documentsAdded);
                const auto& shown = WinTestMessageBoxes();
                EXPECT_EQ(shown.size(), boxes + (c.message != 0 ? 1 : 0));
                if (c.message != 0 && shown.size() > boxes) {
                  EXPECT_EQ(shown[boxes].text, StringOf(c.message));
                  EXPECT_EQ(shown[boxes].caption, StringOf(519));
                }
                if (c.documentsAdded > 0) {
                  const ActiveDocView now;
                  if (!now.Ready()) return 1;
                  TNode* last = nullptr;
                  for (TNode* n = now.model->objectRoot->firstChild; IsNodeLink(n); n = n->next) last = n;
                  const CGObj* group = dynamic_cast<CGObj*>(last);
                  EXPECT_TRUE(group != nullptr && IsNodeLink(group->firstChild)) << "the drawing's import group";
                }
              }
              return 0;
            }),
            0);
}

}  // namespace
