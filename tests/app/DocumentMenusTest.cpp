// The File menu's document commands in the started program: which of them can act
// in each state of the active document, and documents kept through a switch of
// UI-edit mode.
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "app/EDocView.h"
#include "app/EDocumnt.h"
#include "app/MainFrame.h"
#include "app/Preferences.h"
#include "program/ProgramModules.h"
#include "app/UIDescription.h"
#include "app/UIHost.h"
#include "core/GlobVars.h"
#include "core/ObjectFactory.h"
#include "model/document/CGModel.h"
#include "model/document/ModelMembers.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/WinTest.h"
#include "tests/app/AppTestSupport.h"
#include "tests/model/DocumentBytes.h"

namespace {

namespace fs = std::filesystem;

// A change to the document's model, as an edit makes one.
void Change(EDocumnt* document, const char* name) {
  // ASSERT_NE returns only from this helper, and only because it returns void. The calling test
  // body runs on after a failure here, with the document left unchanged.
  auto* view = static_cast<CGLink*>(CreateByTag(kTagView));
  ASSERT_NE(view, nullptr);
  view->SetName(name);
  // The added view becomes part of what the model saves. The flag is set separately on the next
  // line, so a change made here always leaves the document both different and marked as changed.
  view->Attach(DocGetModel(document)->viewGroup, kAttachLast);
  DocSetDirty(document, 1);
}

// Each test gets the program's modules on top of the started program. Setup and teardown mirror
// each other: the base starts first and ends last, so the modules and the document state are dealt
// with while the base fixture is still up.
class DocumentMenusTest : public StartedProgramTest {
 protected:
  void SetUp() override {
    StartedProgramTest::SetUp();
    ResetUITemplateState();
    InstallProgramModules();
  }
  void TearDown() override {
    // Preferences and document state are held outside the fixture, so they are reset here.
    // Otherwise a document or setting from one test would be met by the next.
    RemoveProgramModules();
    ResetPreferences();
    ResetDocumentState();
    StartedProgramTest::TearDown();
  }
};

// The state the active document is brought to before the File menu drops.
enum class DocState { kUntitled, kChanged, kSaved, kSavedThenChanged, kClosed };

// One row of the table: a state to bring the document to, and whether each command must then be
// available. `print` is checked against two commands, 9 and 11.
struct MenuCase {
  const char* name;
  DocState state;
  bool close, save, saveAs, saveCopy, revert, print;
};

// The flags follow the field order close, save, saveAs, saveCopy, revert, print. SavedWithAFile,
// for example, expects everything but Save, while ChangedUntitled expects everything but Revert.
const MenuCase kMenuCases[] = {
    // Save acts only on changes; Revert needs a file to read again.
    {"Untitled", DocState::kUntitled, true, false, true, true, false, true},
    {"ChangedUntitled", DocState::kChanged, true, true, true, true, false, true},
    {"SavedWithAFile", DocState::kSaved, true, false, true, true, true, true},
    {"ChangedAfterASave", DocState::kSavedThenChanged, true, true, true, true, true, true},
    {"NoDocument", DocState::kClosed, false, false, false, false, false, false},
};

// GoogleTest finds this overload through the argument's namespace and names the row in failure
// messages. Without it the struct would be printed as raw bytes.
void PrintTo(const MenuCase& c, std::ostream* os) { *os << c.name; }

class DocumentMenuStateTest : public DocumentMenusTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(DocumentMenuStateTest, TheFileMenuOffersWhatTheActiveDocumentCanDo) {
  const MenuCase& c = GetParam();
  const fs::path file = root / "menus.ztx";
  EXPECT_EQ(Run("", [&](Applicat* app) {
              int32_t exit = 0;
              app->RunUntilIdle(&exit);
              EDocumnt* document = GetActiveDocument();
              if (document == nullptr) return 1;
              // The steps build on each other, so their order matters. For kSavedThenChanged,
              // "Side" is added and saved into the file, then "Top" is added after the save, which
              // leaves a document with both a file and unsaved changes. kSaved skips both changes,
              // and kUntitled passes through with nothing done.
              if (c.state == DocState::kChanged || c.state == DocState::kSavedThenChanged) Change(document, "Side");
              if (c.state == DocState::kSaved || c.state == DocState::kSavedThenChanged) {
                WinTestQueueFileAnswer(file.string());
                EXPECT_EQ(DocSaveAs(document), 1);
              }
              if (c.state == DocState::kSavedThenChanged) Change(document, "Top");
              if (c.state == DocState::kClosed) {
                // `document` must not be used after this. The checks below ask by command number
                // only, so they also serve the row with no document.
                EXPECT_EQ(DocClose(document), 1);
              }
              app->RunUntilIdle(&exit);
              EXPECT_EQ(IsCommandAvailable(5), c.close);
              EXPECT_EQ(IsCommandAvailable(6), c.save);
              EXPECT_EQ(IsCommandAvailable(7), c.saveAs);
              EXPECT_EQ(IsCommandAvailable(8), c.saveCopy);
              EXPECT_EQ(IsCommandAvailable(10), c.revert);
              EXPECT_EQ(IsCommandAvailable(9), c.print);
              EXPECT_EQ(IsCommandAvailable(11), c.print);
              // The application's own File commands stay.
              EXPECT_TRUE(IsCommandAvailable(3));
              // Commands 2 and 3 are expected in every row, NoDocument included, so they have no
              // column in the table.
              EXPECT_TRUE(IsCommandAvailable(2));
              return 0;
            }),
            0);
}

// The row names become part of the test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(States, DocumentMenuStateTest, ::testing::ValuesIn(kMenuCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DocumentMenusTest, SaveChosenFromTheMenuWritesTheChangedDocument) {
  const fs::path file = root / "chosen.ztx";
  EXPECT_EQ(Run("", [&](Applicat* app) {
              int32_t exit = 0;
              EDocumnt* document = GetActiveDocument();
              if (document == nullptr) return 1;
              Change(document, "Side");
              // The document has no file yet, so Save needs a file name. The answer is queued
              // first because it is taken while the command is being carried out.
              WinTestQueueFileAnswer(file.string());
              EXPECT_TRUE(WinTestChooseMenuCommand(MainFrameWindow(), 6));
              app->RunUntilIdle(&exit);
              EXPECT_TRUE(fs::exists(file));
              EXPECT_EQ(DocIsDirty(document), 0);
              EXPECT_EQ(DocHasFile(document), 1);
              return 0;
            }),
            0);
}

TEST_F(DocumentMenusTest, ChangedDocumentsStayOpenThroughUIEditMode) {
  EXPECT_EQ(Run("", [&](Applicat* app) {
              int32_t exit = 0;
              app->RunUntilIdle(&exit);
              EDocumnt* first = GetActiveDocument();
              if (first == nullptr) return 1;
              Change(first, "Side");
              // Command 3 opens another document and makes it active, so a null or unchanged
              // active document means that it failed.
              app->HandleCommand(3);
              app->RunUntilIdle(&exit);
              EDocumnt* second = GetActiveDocument();
              if (second == nullptr || second == first) return 1;
              Change(second, "Top");
              // Bringing the older document to the front makes the later check meaningful: a
              // switch that simply activated the newest document would leave `second` active and
              // fail.
              DocActivate(first, 1);
              const std::string firstBytes = SaveDocumentBytes(DocGetModel(first));
              const std::string secondBytes = SaveDocumentBytes(DocGetModel(second));
              // Only boxes shown during the switch count, so the number is taken just before it
              // instead of being expected to be zero.
              const size_t asked = WinTestMessageBoxes().size();
              // Command 62 toggles the mode. The first pass turns it on and expects 1, the second
              // turns it off and expects 0, and the documents are checked after each.
              for (int32_t editing : {1, 0}) {
                app->HandleCommand(62);
                app->RunUntilIdle(&exit);
                EXPECT_EQ(GetEditUI(), editing);
                EXPECT_EQ(DocCount(), 2);
                EXPECT_EQ(GetActiveDocument(), first);
              }
              EXPECT_EQ(WinTestMessageBoxes().size(), asked) << "nothing is asked";
              // One view each shows that the switch neither dropped a document's view nor left it
              // with a second one.
              for (EDocumnt* d : {first, second}) {
                EXPECT_EQ(DocIsDirty(d), 1);
                EXPECT_EQ(DocViewCount(d), 1);
              }
              EXPECT_EQ(SaveDocumentBytes(DocGetModel(first)), firstBytes);
              EXPECT_EQ(SaveDocumentBytes(DocGetModel(second)), secondBytes);
              // The active document's view is the gopher and shows the current model.
              EXPECT_EQ(GetCurrentModel(), DocGetModel(first));
              EXPECT_EQ(GetGopher(), DocGetActiveView(first));
              // Closing the documents still works as before: they go with their last view.
              DocSetDirty(second, 0);
              // With both flags cleared, the closes have no unsaved changes to deal with. The
              // inactive document goes first, then the active one.
              DocSetDirty(first, 0);
              DocClose(second);
              DocClose(first);
              EXPECT_EQ(DocCount(), 0);
              return 0;
            }),
            0);
}

}  // namespace
