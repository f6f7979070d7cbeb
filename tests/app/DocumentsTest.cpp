// Documents in the started program: the start document, save, close and open again,
// saves that fail part way, and documents that cannot be read.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "app/EDocView.h"
#include "app/EDocumnt.h"
#include "app/Preferences.h"
#include "app/UIDescription.h"
#include "app/UIHost.h"
#include "program/ProgramModules.h"
#include "core/ObjectFactory.h"
#include "model/document/CGModel.h"
#include "model/document/ModelMembers.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Stream.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/Gdi.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/DocumentProgramTest.h"
#include "tests/model/DocumentBytes.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are on disk, so two reads can be compared exactly. A file
// that cannot be opened gives an empty string and no error.
std::string DocumentsReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The model as the document writer writes it: two models with the same bytes have
// the same tree.
std::string ModelBytes(CGModel* model) { return SaveDocumentBytes(model); }

// A change to the document, as an edit makes one.
void AddView(EDocumnt* document, const char* name) {
  // The ASSERT macros return from this helper alone. A failure here marks the test as failed, but
  // the calling lambda goes on with its next line.
  CGModel* model = DocGetModel(document);
  ASSERT_NE(model, nullptr);
  auto* view = static_cast<CGLink*>(CreateByTag(kTagView));
  ASSERT_NE(view, nullptr);
  view->SetName(name);
  view->Attach(model->viewGroup, kAttachLast);
  // The view is attached straight to the tree and not through a command, so the helper marks the
  // document changed itself. The save questions and the checks for a dirty document rest on this
  // mark.
  DocSetDirty(document, 1);
}

// Lists the pending errors as "class:code " pairs, so code 5 in class 3 reads "3:5 ". The scan
// starts at class 1 and leaves class 0 out. As it is streamed into EXPECT macros, it runs only
// when the check has failed, after the call it explains.
std::string PendingErrors() {
  std::string out;
  for (int32_t c = 1; c < kErrClassCount; ++c) {
    ErrRecord r;
    if (ErrGet(c, &r)) out += std::to_string(c) + ":" + std::to_string(r.code) + " ";
  }
  return out;
}

// The tests run their steps in a lambda given to Run, and use the root and data folders that the
// base fixture supplies. Documents made by a test go under root.
class DocumentsTest : public DocumentProgramTest {
 protected:
  // Saves the active document under `path` through Save As.
  static int32_t SaveAs(EDocumnt* document, const fs::path& path) {
    // The answer has to be queued before the call, because DocSaveAs asks for the name while it
    // runs. With no answer waiting, the dialog counts as cancelled and nothing is saved.
    WinTestQueueFileAnswer(path.string());
    return DocSaveAs(document);
  }
};

TEST_F(DocumentsTest, TheStartedProgramOpensTheStartDocumentUntitled) {
  EXPECT_EQ(Run("", [](Applicat*) {
              EXPECT_EQ(DocCount(), 1);
              EDocumnt* document = GetActiveDocument();
              EXPECT_NE(document, nullptr);
              // ASSERT macros cannot be used in a lambda that returns a value, so a null document
              // is handled by hand. Returning 1 ends the steps early and fails the comparison of
              // Run's result with 0.
              if (document == nullptr) return 1;
              EXPECT_EQ(DocViewCount(document), 1);
              EXPECT_EQ(GetCurrentModel(), DocGetModel(document));
              EXPECT_EQ(DocIsDirty(document), 0);
              EXPECT_EQ(DocHasFile(document), 0);
              char name[300] = {};
              DocGetName(document, name, sizeof name);
              // Only the last character is checked: the untitled name ends in the number 1,
              // whatever words stand before it.
              EXPECT_EQ(std::string(name).back(), '1');
              // The view shows the document's model through a render view.
              EDocView* view = DocGetActiveView(document);
              EXPECT_NE(view, nullptr);
              EXPECT_NE(view->renderView.Get(), nullptr);
              EXPECT_EQ(GetViewNumber(view), 1);
              return 0;
            }),
            0);
  EXPECT_TRUE(Stepped("start document"));
  // The preferences were made with it.
  EXPECT_TRUE(fs::exists(data / kPrefsFileName));
}

TEST_F(DocumentsTest, ADocumentIsChangedSavedClosedAndOpenedWithTheSameTree) {
  const fs::path file = root / "scene.ztx";
  EXPECT_EQ(Run("", [&](Applicat*) {
              EDocumnt* document = GetActiveDocument();
              if (document == nullptr) return 1;
              AddView(document, "Side");
              AddView(document, "Top");
              EXPECT_EQ(DocIsDirty(document), 1);
              // Taken with two added views in the tree. The later snapshot, with a third view,
              // must differ from it. That shows an added view does change the bytes, so the
              // comparison after reopening can notice a lost one.
              const std::string before = ModelBytes(DocGetModel(document));
              EXPECT_EQ(SaveAs(document, file), 1) << PendingErrors();
              EXPECT_EQ(DocIsDirty(document), 0);
              EXPECT_EQ(DocHasFile(document), 1);
              EXPECT_TRUE(fs::exists(file));
              // Save once more: no name is asked for.
              AddView(document, "Front");
              // No file answer is queued here, so a save that asked for a name would be cancelled
              // and could not give 1.
              EXPECT_EQ(DocSave(document), 1);
              const std::string saved = ModelBytes(DocGetModel(document));
              EXPECT_NE(saved, before);
              EXPECT_EQ(DocClose(document), 1);
              EXPECT_EQ(DocCount(), 0);
              EXPECT_EQ(GetActiveDocument(), nullptr);
              EXPECT_EQ(OpenDocumentFile(file.c_str()), 1) << PendingErrors();
              EXPECT_EQ(DocCount(), 1);
              // The closed document's pointer is not used again. Opening the file makes a new
              // document, so it is fetched afresh and compared by its bytes, not by its address.
              EDocumnt* again = GetActiveDocument();
              if (again == nullptr) return 1;
              EXPECT_EQ(ModelBytes(DocGetModel(again)), saved);
              EXPECT_EQ(DocHasFile(again), 1);
              EXPECT_EQ(DocIsDirty(again), 0);
              // The same file twice is refused, and one document stays.
              EXPECT_EQ(OpenDocumentFile(file.c_str()), 1);
              EXPECT_EQ(DocCount(), 1);
              ErrRecord record{};
              EXPECT_NE(ErrGet(kErrStreamFormat, &record), 0);
              EXPECT_EQ(record.code, kDocErrAlreadyOpen);
              // Clears the record that was just checked, so that it does not stay pending when the
              // steps end.
              ResetErrorHandler(kErrStreamFormat);
              return 0;
            }),
            0);
  // Nothing but the document is left in its folder.
  for (const auto& entry : fs::directory_iterator(root))
    EXPECT_TRUE(entry.path().filename() == "scene.ztx" || fs::is_directory(entry.path())) << entry.path();
}

TEST_F(DocumentsTest, ASaveThatFailsPartWayLeavesTheOldFileAndReports) {
  const fs::path file = root / "scene.ztx";
  EXPECT_EQ(Run("", [&](Applicat*) {
              EDocumnt* document = GetActiveDocument();
              if (document == nullptr) return 1;
              EXPECT_EQ(SaveAs(document, file), 1);
              // The file's content from the first, complete save. The failed save must leave
              // exactly these bytes.
              const std::string old = DocumentsReadAll(file);
              // The names alone come to 40 times 30, or 1200 characters, more than twice the
              // 512-byte limit set below, so the write runs into it.
              for (int i = 0; i < 40; ++i) AddView(document, "A view with a long enough name");
              // A size limit fails the write part way through, as a full disk does.
              rlimit saved{};
              getrlimit(RLIMIT_FSIZE, &saved);
              // By default SIGXFSZ ends the process when a write passes the size limit. With the
              // signal ignored, the write returns an error that the save can report. This must be
              // in place before the limit is lowered.
              auto* previous = signal(SIGXFSZ, SIG_IGN);
              // Only the soft limit is lowered. The hard limit keeps its value, so an ordinary
              // user can raise the soft one again afterwards.
              const rlimit small{512, saved.rlim_max};
              setrlimit(RLIMIT_FSIZE, &small);
              // The result is kept and checked later, because the limit holds for every file the
              // process writes, test output included. Nothing but the save should run while it is
              // in force. The limit is lifted first and the signal's handling put back second, so
              // the default action never meets the small limit.
              const int32_t result = DocSave(document);
              setrlimit(RLIMIT_FSIZE, &saved);
              signal(SIGXFSZ, previous);
              EXPECT_EQ(result, 0);
              ErrRecord record{};
              EXPECT_NE(ErrGet(kErrStreamIO, &record), 0);
              EXPECT_EQ(record.code, 5);
              // The error text carries the file name without its folder.
              EXPECT_STREQ(record.text, "scene.ztx");
              ResetErrorHandler(kErrStreamIO);
              // The change is still unsaved, so the document must stay marked; otherwise it could
              // later be closed without a question.
              EXPECT_EQ(DocIsDirty(document), 1);
              EXPECT_EQ(DocumentsReadAll(file), old);
              // Once there is room the save goes through.
              EXPECT_EQ(DocSave(document), 1);
              EXPECT_NE(DocumentsReadAll(file), old);
              return 0;
            }),
            0);
  // A partly written file left beside the document by the failed save would be caught here.
  // Folders are let through.
  for (const auto& entry : fs::directory_iterator(root))
    EXPECT_TRUE(entry.path().filename() == "scene.ztx" || fs::is_directory(entry.path())) << entry.path();
}

TEST_F(DocumentsTest, ASaveWithoutPermissionLeavesTheOldFileAndReports) {
  // Root passes over permission bits, so the save would succeed and the test would prove nothing.
  // The skip returns from the test before the program is started.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  const fs::path folder = root / "locked";
  fs::create_directories(folder);
  const fs::path file = folder / "scene.ztx";
  EXPECT_EQ(Run("", [&](Applicat*) {
              EDocumnt* document = GetActiveDocument();
              if (document == nullptr) return 1;
              EXPECT_EQ(SaveAs(document, file), 1);
              const std::string old = DocumentsReadAll(file);
              AddView(document, "Side");
              // Without write permission on the folder no entry in it can be created, renamed or
              // removed. The mode of scene.ztx itself is not changed, and the save is still
              // expected to fail.
              fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
              EXPECT_EQ(DocSave(document), 0);
              // Write permission comes back before the checks, so whatever they find, the folder
              // can be emptied afterwards.
              fs::permissions(folder, fs::perms::owner_all);
              EXPECT_NE(ErrGet(kErrStreamIO), 0);
              ResetErrorHandler(kErrStreamIO);
              EXPECT_EQ(DocumentsReadAll(file), old);
              return 0;
            }),
            0);
}

TEST_F(DocumentsTest, ADocumentThatCannotBeReadLeavesTheOthersAsTheyWere) {
  const fs::path bad = root / "bad.ztx";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the program tries to open it.
  std::ofstream(bad, std::ios::binary) << "this is not a document";
  EXPECT_EQ(Run("", [&](Applicat* app) {
              EDocumnt* document = GetActiveDocument();
              if (document == nullptr) return 1;
              AddView(document, "Kept");
              const std::string before = ModelBytes(DocGetModel(document));
              // Unreadable content gives 0, unlike a file that is already open, which gives 1.
              EXPECT_EQ(OpenDocumentFile(bad.c_str()), 0);
              EXPECT_EQ(DocCount(), 1);
              EXPECT_EQ(GetActiveDocument(), document);
              EXPECT_EQ(GetCurrentModel(), DocGetModel(document));
              EXPECT_EQ(ModelBytes(DocGetModel(document)), before);
              // The edit made before the failed opening still counts as unsaved.
              EXPECT_EQ(DocIsDirty(document), 1);
              // A file that is not there is refused the same way.
              EXPECT_EQ(OpenDocumentFile((root / "missing.ztx").c_str()), 0);
              EXPECT_EQ(DocCount(), 1);
              // The program goes on: the loop reports the queued error and runs idle.
              int32_t code = 0;
              EXPECT_EQ(app->RunUntilIdle(&code), LoopPass::kIdle);
              EXPECT_EQ(GetActiveDocument(), document);
              return 0;
            }),
            0);
}

TEST_F(DocumentsTest, SaveAsOntoAnotherDocumentsNameMakesItUntitled) {
  const fs::path first = root / "first.ztx";
  const fs::path second = root / "second.ztx";
  EXPECT_EQ(Run("", [&](Applicat*) {
              EDocumnt* a = GetActiveDocument();
              if (a == nullptr) return 1;
              EXPECT_EQ(SaveAs(a, first), 1);
              // A null path makes a new document and reads no file, which gives the test its
              // second document.
              EXPECT_EQ(OpenDocumentFile(nullptr), 1);
              EDocumnt* b = GetActiveDocument();
              EXPECT_NE(b, a);
              EXPECT_EQ(DocCount(), 2);
              // The second document first gets a file of its own, so the next Save As moves it
              // from one name to another.
              EXPECT_EQ(SaveAs(b, second), 1);
              // Replacing an existing file asks first; yes replaces it.
              WinTestQueueMessageBoxAnswer(IDYES);
              // Two answers are used here: the file name queued inside SaveAs and the Yes queued
              // above for the question about replacing the file.
              EXPECT_EQ(SaveAs(b, first), 1);
              char name[300] = {};
              DocGetName(a, name, sizeof name);
              // The first document gives up the name, so that two open documents never stand for
              // one file.
              EXPECT_NE(std::string(name), "first.ztx");
              DocGetName(b, name, sizeof name);
              EXPECT_EQ(std::string(name), "first.ztx");
              // Closing the active document activates the other one.
              EXPECT_EQ(DocClose(b), 1);
              EXPECT_EQ(GetActiveDocument(), a);
              EXPECT_EQ(GetCurrentModel(), DocGetModel(a));
              return 0;
            }),
            0);
}

TEST_F(DocumentsTest, ViewsAreNumberedAndTheLastOneClosesTheDocument) {
  EXPECT_EQ(Run("", [&](Applicat*) {
              EDocumnt* document = GetActiveDocument();
              if (document == nullptr) return 1;
              EDocView* second = DocOpenView(document, nullptr);
              EXPECT_NE(second, nullptr);
              EXPECT_EQ(DocViewCount(document), 2);
              EXPECT_EQ(GetViewNumber(second), 2);
              EXPECT_EQ(DocGetActiveView(document), second);
              // With the two views already open, this asks for 14 in all. The count stops at
              // kMaxDocViews, so the check needs that limit to be 14 or less. Requests past the
              // limit leave the count alone.
              for (int i = 0; i < 12; ++i) DocOpenView(document, nullptr);
              EXPECT_EQ(DocViewCount(document), kMaxDocViews);
              // View numbers are reused lowest first.
              CloseDocView(second);
              EXPECT_EQ(DocViewCount(document), kMaxDocViews - 1);
              EDocView* again = DocOpenView(document, nullptr);
              // Closing the second view freed number 2 while 1 and the higher numbers stayed in
              // use, so the next view gets 2 and not a number past the end.
              EXPECT_EQ(GetViewNumber(again), 2);
              while (DocCount() > 0 && DocViewCount(document) > 0) CloseDocView(DocGetFirstView(document));
              // The loop above tests DocCount first, because the document goes with its last view
              // and its pointer must not be used after that.
              EXPECT_EQ(DocCount(), 0);
              EXPECT_EQ(GetActiveDocument(), nullptr);
              return 0;
            }),
            0);
}

TEST_F(DocumentsTest, TheCommandsReachTheDocuments) {
  const fs::path file = root / "commands.ztx";
  EXPECT_EQ(Run("", [&](Applicat* app) {
              EDocumnt* start = GetActiveDocument();
              if (start == nullptr) return 1;
              // Save from the gopher (the active view) asks for a name.
              WinTestQueueFileAnswer(file.string());
              GopherCommand(6);
              EXPECT_TRUE(fs::exists(file));
              EXPECT_EQ(DocHasFile(start), 1);
              // New makes a second document; Open with the start document still
              // untouched puts the opened one in its place.
              app->HandleCommand(3);
              EXPECT_EQ(DocCount(), 2);
              // The new document is active and is closed first, then the start document. Neither
              // has unsaved changes: one was never edited and the other has just been saved.
              DocClose(GetActiveDocument());
              DocClose(start);
              EXPECT_EQ(DocCount(), 0);
              app->HandleCommand(3);
              // The document made by the command above now stands in for an untouched start
              // document. The Open that follows therefore replaces it, and the count ends at 1
              // instead of 2.
              SetReplaceableStart();
              WinTestQueueFileAnswer(file.string());
              app->HandleCommand(4);
              EXPECT_EQ(DocCount(), 1);
              char name[300] = {};
              DocGetName(GetActiveDocument(), name, sizeof name);
              EXPECT_STREQ(name, "commands.ztx");
              return 0;
            }),
            0);
}

}  // namespace

// ---- Closing and quitting with unsaved changes ----

namespace {

// The questions asked so far: the boxes whose text begins "Save changes to".
std::vector<WinMessageBoxRecord> SaveQuestions() {
  // The list covers all boxes recorded so far and is not cleared by reading, so the tests compare
  // running totals. Other boxes, such as the one about replacing a file, are left out because only
  // text that begins with the phrase at position 0 matches.
  std::vector<WinMessageBoxRecord> asked;
  for (const WinMessageBoxRecord& r : WinTestMessageBoxes())
    if (r.text.rfind("Save changes to ", 0) == 0) asked.push_back(r);
  return asked;
}

// One answer to the save question with the outcome it must have. The same rows serve closing and
// quitting, so both have to treat an answer alike.
struct AnswerCase {
  const char* name;
  int32_t answer;
  bool nameGiven;  // Save As is answered with a file
  bool closes;     // the document goes (the program quits)
  bool saved;      // the file was written
};

// A Yes leads to Save As, as the document has no file yet. If that dialog is cancelled, nothing is
// written and the close or quit is given up, just as with Cancel. Only No lets the document go
// without a file.
const AnswerCase kAnswers[] = {
    {"Yes", IDYES, true, true, true},
    {"YesButNoNameIsGiven", IDYES, false, false, false},
    {"No", IDNO, false, true, false},
    {"Cancel", IDCANCEL, false, false, false},
};

// GoogleTest finds this function through the type's namespace and prints the row's name in
// messages in place of its raw bytes.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class DocumentAnswerTest : public DocumentsTest, public ::testing::WithParamInterface<AnswerCase> {};

}  // namespace

TEST_P(DocumentAnswerTest, ClosingAChangedDocumentAsksWhetherToSaveIt) {
  const AnswerCase& c = GetParam();
  const fs::path file = root / "closed.ztx";
  EXPECT_EQ(Run("", [&](Applicat*) {
              EDocumnt* document = GetActiveDocument();
              if (document == nullptr) return 1;
              char name[300] = {};
              DocGetName(document, name, sizeof name);
              AddView(document, "Side");
              // Both answers are queued before the command, since the question and the file dialog
              // come up while it runs.
              WinTestQueueMessageBoxAnswer(c.answer);
              if (c.nameGiven) WinTestQueueFileAnswer(file.string());
              // File > Close reaches the document from its view.
              GopherCommand(5);
              const std::vector<WinMessageBoxRecord> asked = SaveQuestions();
              EXPECT_EQ(asked.size(), 1u);
              if (!asked.empty()) {
                // The name was read before the command, because the document may be gone by now.
                EXPECT_EQ(asked[0].text, std::string("Save changes to ") + name + "?");
                // The mask keeps the bits that choose the buttons and drops others, such as the
                // icon, so only the Yes, No and Cancel set is compared.
                EXPECT_EQ(asked[0].type & MB_TYPEMASK, static_cast<UINT>(MB_YESNOCANCEL));
                EXPECT_TRUE(asked[0].scripted);
              }
              EXPECT_EQ(DocCount(), c.closes ? 0 : 1);
              EXPECT_EQ(fs::exists(file), c.saved);
              if (!c.closes) {
                EXPECT_EQ(DocIsDirty(GetActiveDocument()), 1);
              }
              return 0;
            }),
            0);
  // The end of the program asks nothing more.
  EXPECT_EQ(SaveQuestions().size(), 1u);
}

TEST_P(DocumentAnswerTest, QuittingWithAChangedDocumentAsksWhetherToSaveIt) {
  const AnswerCase& c = GetParam();
  const fs::path file = root / "quit.ztx";
  EXPECT_EQ(Run("", [&](Applicat* app) {
              EDocumnt* document = GetActiveDocument();
              if (document == nullptr) return 1;
              AddView(document, "Side");
              WinTestQueueMessageBoxAnswer(c.answer);
              if (c.nameGiven) WinTestQueueFileAnswer(file.string());
              // File > Exit, as the menu sends it to the gopher.
              GopherCommand(2);
              EXPECT_EQ(SaveQuestions().size(), 1u);
              EXPECT_EQ(DocCount(), c.closes ? 0 : 1);
              EXPECT_EQ(fs::exists(file), c.saved);
              // The exit code starts at 1, so a quit that did not set it would make the steps
              // return 1 and fail the test.
              int32_t code = 1;
              const LoopPass pass = app->RunUntilIdle(&code);
              EXPECT_EQ(pass, c.closes ? LoopPass::kQuit : LoopPass::kIdle);
              if (pass == LoopPass::kQuit) return code;
              // The quit was cancelled: the program runs on until it is ended.
              PostQuitMessage(0);
              // The posted quit message ends the loop directly and does not go through File >
              // Exit, so the document that is still changed raises no second question. The total
              // checked below stays at 1.
              return app->RunLoop();
            }),
            0);
  EXPECT_EQ(SaveQuestions().size(), 1u);
}

// Each of the four rows runs with both tests above, which makes eight cases. The row name becomes
// part of the test name, so it must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Answers, DocumentAnswerTest, ::testing::ValuesIn(kAnswers),
                         [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

TEST_F(DocumentsTest, ClosingTheLastViewOfAChangedDocumentAsksOnce) {
  EXPECT_EQ(Run("", [&](Applicat*) {
              EDocumnt* document = GetActiveDocument();
              if (document == nullptr) return 1;
              EDocView* second = DocOpenView(document, nullptr);
              if (second == nullptr) return 1;
              AddView(document, "Side");
              // Closing one of two views closes only that view.
              SendMessage(second->window, WM_CLOSE, 0, 0);
              EXPECT_EQ(SaveQuestions().size(), 0u);
              EXPECT_EQ(DocViewCount(document), 1);
              WinTestQueueMessageBoxAnswer(IDCANCEL);
              SendMessage(DocGetActiveView(document)->window, WM_CLOSE, 0, 0);
              EXPECT_EQ(SaveQuestions().size(), 1u);
              EXPECT_EQ(DocCount(), 1);
              // If the document went in spite of Cancel, the steps end here, because the lines
              // below would use its pointer.
              if (DocCount() == 0) return 0;
              WinTestQueueMessageBoxAnswer(IDNO);
              SendMessage(DocGetActiveView(document)->window, WM_CLOSE, 0, 0);
              // Cancel left the document open and changed, so the next close asks again and the
              // running total goes from 1 to 2.
              EXPECT_EQ(SaveQuestions().size(), 2u);
              EXPECT_EQ(DocCount(), 0);
              return 0;
            }),
            0);
}

// The headless batch run ends with the quit message: the changes it leaves are
// not asked about.
TEST_F(DocumentsTest, ABatchRunDoesNotAsk) {
  EXPECT_EQ(Run("", [&](Applicat* app) {
              if (EDocumnt* document = GetActiveDocument()) AddView(document, "Side");
              PostQuitMessage(0);
              return app->RunLoop();
            }),
            0);
  EXPECT_EQ(SaveQuestions().size(), 0u);
}

// A print from the command line prints the opened document and runs with nobody to
// answer: it never asks about changes.
TEST_F(DocumentsTest, APrintRunDoesNotAsk) {
  const fs::path file = root / "printed.ztx";
  // A copy of the start document serves as a readable file to print, and leaves the one in the
  // data folder alone.
  fs::copy_file(data / kStartDocumentName, file);
  const std::string line = "-p " + file.string();
  const fs::path pdf = root / "printed.pdf";
  // Output and dialog answer are set before Run, because the printing is started by the command
  // line and not by a step in the lambda.
  WinSetPrintOutput(pdf.c_str(), 0);
  WinTestQueuePrintAnswer(true);
  EXPECT_EQ(Run(line.c_str(), [&](Applicat* app) {
              app->HandleCommand(3);
              EDocumnt* document = GetActiveDocument();
              if (document == nullptr) return 1;
              AddView(document, "Side");
              // No box answer is queued. The close must succeed by itself although the document
              // was changed.
              EXPECT_EQ(DocClose(document), 1);
              app->HandleCommand(3);
              AddView(GetActiveDocument(), "Top");
              // Exit with a second changed document must drop it without asking as well, so both
              // ways out are covered.
              app->HandleCommand(2);
              EXPECT_EQ(DocCount(), 0);
              return app->RunLoop();
            }),
            0);
  EXPECT_EQ(SaveQuestions().size(), 0u);
  EXPECT_TRUE(fs::exists(pdf)) << "the document was not printed";
  // Puts the print output back, as the setting was made outside the program run and would
  // otherwise still point at this test's file.
  WinSetPrintOutput(nullptr, -1);
}
