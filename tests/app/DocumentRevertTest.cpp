// File > Revert in the started program: a document opened from its file is read
// again over the open one, with its views and working-plane grid in place.
#include <filesystem>
#include <string>

#include "app/EDocView.h"
#include "app/EDocumnt.h"
#include "app/MainFrame.h"
#include "core/ObjectFactory.h"
#include "model/document/CGModel.h"
#include "model/editing/CWorkPlane.h"
#include "model/document/ModelMembers.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/WinTest.h"
#include "tests/app/DocumentProgramTest.h"
#include "tests/model/DocumentBytes.h"

namespace {

namespace fs = std::filesystem;

class DocumentRevertTest : public DocumentProgramTest {
 protected:
  // Saves the start document under `file` with a view added, closes it and opens the
  // file again; answers the document opened, or null.
  static EDocumnt* SavedAndOpened(Applicat* app, const fs::path& file) {
    EDocumnt* document = GetActiveDocument();
    if (document == nullptr) return nullptr;
    auto* view = static_cast<CGLink*>(CreateByTag(kTagView));
    if (view == nullptr) return nullptr;
    view->SetName("Side");
    view->Attach(DocGetModel(document)->viewGroup, kAttachLast);
    DocSetDirty(document, 1);
    WinTestQueueFileAnswer(file.string());
    if (DocSaveAs(document) != 1 || DocClose(document) != 1) return nullptr;
    if (OpenDocumentFile(file.c_str()) != 1) return nullptr;
    Settle(app);
    return GetActiveDocument();
  }
};

// Revert with the working-plane grid in the tree and with it hidden (out of the tree
// but still the model's): neither the grid nor its old parent is reached once freed.
class DocumentRevertGridTest : public DocumentRevertTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(DocumentRevertGridTest, RevertReadsAnOpenedDocumentAgain) {
  const int32_t shown = GetParam();
  const fs::path file = root / "revert.ztx";
  EXPECT_EQ(Run("", [&](Applicat* app) {
              EDocumnt* document = SavedAndOpened(app, file);
              if (document == nullptr) return 1;
              CGModel* model = DocGetModel(document);
              const std::string opened = SaveDocumentBytes(model);
              const int32_t openedWithGrid = GetWPVis();
              SetWPVis(1);
              SetGPVis(1);
              if (shown == 0) SetWPVis(0);
              EXPECT_EQ(GetWPVis(), shown);
              Settle(app);
              auto* extra = static_cast<CGLink*>(CreateByTag(kTagView));
              extra->SetName("Top");
              extra->Attach(model->viewGroup, kAttachLast);
              DocSetDirty(document, 1);
              EXPECT_NE(SaveDocumentBytes(model), opened);
              EXPECT_EQ(DocRevert(document), 1);
              Settle(app);
              EXPECT_EQ(DocIsDirty(document), 0);
              EXPECT_EQ(SaveDocumentBytes(DocGetModel(document)), opened);
              // The document shows its planes as it was saved.
              EXPECT_EQ(GetWPVis(), openedWithGrid);
              EXPECT_EQ(GetGPVis(), 0);
              return 0;
            }),
            0);
}

INSTANTIATE_TEST_SUITE_P(Grid, DocumentRevertGridTest, ::testing::Values(1, 0),
                         [](const auto& info) { return info.param != 0 ? std::string("Shown") : std::string("Hidden"); });

TEST_F(DocumentRevertTest, RevertChosenFromTheMenuKeepsTheDocumentAndItsView) {
  const fs::path file = root / "menu.ztx";
  EXPECT_EQ(Run("", [&](Applicat* app) {
              EDocumnt* document = SavedAndOpened(app, file);
              if (document == nullptr) return 1;
              CGModel* model = DocGetModel(document);
              const std::string opened = SaveDocumentBytes(model);
              SetWPVis(1);
              auto* extra = static_cast<CGLink*>(CreateByTag(kTagView));
              extra->SetName("Top");
              extra->Attach(model->viewGroup, kAttachLast);
              DocSetDirty(document, 1);
              Settle(app);
              WinTestQueueMessageBoxAnswer(IDOK);
              EXPECT_TRUE(WinTestChooseMenuCommand(MainFrameWindow(), 10));
              Settle(app);
              EXPECT_EQ(GetActiveDocument(), document);
              EXPECT_EQ(DocViewCount(document), 1);
              EXPECT_EQ(DocIsDirty(document), 0);
              EXPECT_EQ(SaveDocumentBytes(DocGetModel(document)), opened);
              return 0;
            }),
            0);
}

}  // namespace
