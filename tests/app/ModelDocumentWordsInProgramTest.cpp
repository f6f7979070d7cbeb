// The model's document words in the started program, where the application answers
// what they ask of documents: the active document's views, the announcement of a
// disposed model, the window of a pane and the question before a very large picture.
#include <cstring>
#include <string>
#include <vector>

#include "app/EDocView.h"
#include "app/EDocumnt.h"
#include "app/EWindow.h"
#include "app/Item.h"
#include "core/GlobVars.h"
#include "core/Notify.h"
#include "model/document/CGModel.h"
#include "model/services/ModelHost.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/win/WinTest.h"
#include "tests/app/ScriptedProgramTest.h"
#include "tests/app/ScriptBodyRun.h"

namespace {

using ModelDocumentWordsInProgramTest = ScriptedProgramTest;

// Registers the object and gives its id as decimal text, ready to be spliced into script source as
// an argument.
std::string Id(CObject* object) { return std::to_string(RegisterObject(object)); }

// Writes down every announcement of "gDocMessageNote" it hears.
class DocMessageListener : public Link {
 public:
  // Runs for each change of the hooked note. The message is copied, so the test can look at it
  // after the announcement is over, and a note without data adds nothing to the list.
  void NoteChanged(int16_t index) override {
    const auto* message = static_cast<const DocMessage*>(GetNoteData(CurrentNotify(), index));
    if (message != nullptr) heard.push_back(*message);
  }
  std::vector<DocMessage> heard;
};

TEST_F(ModelDocumentWordsInProgramTest, DocumentWordsReachTheActiveDocument) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  EDocumnt* document = GetActiveDocument();
                  if (document == nullptr) return 1;
                  CGModel* model = DocGetModel(document);
                  const std::string views = std::to_string(DocViewCount(document));
                  // With at least one view, the document's count can't be mistaken for the 0
                  // expected of the unattached model below.
                  EXPECT_GE(DocViewCount(document), 1);
                  // The document's own model counts its views; a model of no document none.
                  EXPECT_EQ(RunScriptBody("Print(GetModelNumDocViews(" + Id(model) + "));", 3).printed, views + "\r\n");
                  EXPECT_EQ(RunScriptBody("long m; m = CreateModel(); Print(GetModelNumDocViews(m)); DisposeModel(m);", 3)
                                .printed,
                            "0\r\n");
                  // A disposed model is announced before and after, as the active document.
                  auto* listener = CObject::New<DocMessageListener>();
                  // Hooked only now, after the script above has disposed of its own model, so the
                  // list holds just the announcements of the next script.
                  const int16_t hook = HookNote(CurrentNotify(), listener, kTagEDocumnt, "gDocMessageNote");
                  EXPECT_GE(hook, 0);
                  EXPECT_EQ(RunScriptBody("long m; m = CreateModel(); DisposeModel(m);", 3).error, 0);
                  EXPECT_EQ(listener->heard.size(), 2u);
                  for (size_t i = 0; i < listener->heard.size(); ++i) {
                    // The code tells the two announcements apart: the first heard (i = 0) must
                    // carry 1, the second (i = 1) must carry 2.
                    EXPECT_EQ(listener->heard[i].code, static_cast<int32_t>(i + 1));
                    EXPECT_EQ(listener->heard[i].document, document);
                  }
                  // The hook goes before its listener is deleted, so the notifier is not left
                  // calling a dead object.
                  UnhookNote(CurrentNotify(), hook);
                  listener->Delete();
                  return 0;
                }),
            0);
}

// The model has to outlive the script that makes it, so that its window can be compared from C++.
// The first script therefore prints the id, and later scripts use that id to clear the pane and
// dispose of the model.
TEST_F(ModelDocumentWordsInProgramTest, APaneOfALiveWindowBecomesTheModelsWindow) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  // The first item of the shipped description with a live element of its own window.
                  LnkTmplt* pane = nullptr;
                  EWindow* element = nullptr;
                  auto* root = dynamic_cast<Link*>(GetTemplate());
                  if (root == nullptr) return 1;
                  for (TNode* n = FirstPostorderNode(root); n != nullptr && pane == nullptr; n = NextPostorderNode(n)) {
                    Item* item = AsItem(static_cast<CObject*>(n));
                    auto* e = item != nullptr ? dynamic_cast<EWindow*>(item->GetFirstInstance()) : nullptr;
                    // A window of 0 won't do: the model's window is later expected to equal this
                    // one, and then to be 0 once the pane is cleared.
                    if (e != nullptr && e->window != 0) {
                      pane = item;
                      element = e;
                    }
                    // In postorder the root comes after everything below it, so it is still
                    // examined itself, and the walk stops before stepping out of its tree.
                    if (n == root) break;
                  }
                  if (pane == nullptr) return 2;
                  ScriptBodyOutcome out =
                      RunScriptBody("long m; m = CreateModel(); SetModelPane(m, " + Id(pane) + "); Print(m);", 3);
                  EXPECT_EQ(out.error, 0);
                  // Print ends the id with "\r\n", so a usable answer has at least three
                  // characters. "12\r\n", for example, has four and leaves "12" once the last two
                  // are cut.
                  if (out.printed.size() < 3) return 3;
                  const std::string model = out.printed.substr(0, out.printed.size() - 2);
                  // Turns the printed id back into the object; the cast gives null if it is not a
                  // model.
                  auto* made = dynamic_cast<CGModel*>(static_cast<CObject*>(ObjectFromId(static_cast<ObjectId>(std::stol(model)))));
                  if (made == nullptr) return 4;
                  EXPECT_EQ(made->window, element->window);
                  EXPECT_EQ(RunScriptBody("SetModelPane(" + model + ", 0);", 3).error, 0);
                  EXPECT_EQ(made->window, 0u);
                  EXPECT_EQ(RunScriptBody("DisposeModel(" + model + ");", 3).error, 0);
                  return 0;
                }),
            0);
}

// Asking before a picture larger than half the memory: the user's answer decides.
TEST_F(ModelDocumentWordsInProgramTest, AVeryLargePictureIsMadeOnlyWhenTheUserAgrees) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  const ModelDocumentOps* ops = GetModelDocumentOps();
                  if (ops == nullptr || ops->imageSizeMemoryWarning == nullptr) return 1;
                  const struct {
                    int32_t answer;
                    int32_t stop;
                  } rows[] = {{IDYES, 0}, {IDNO, 1}};
                  for (const auto& row : rows) {
                    const size_t before = WinTestMessageBoxes().size();
                    // The answer must be waiting before the call, which asks its question and
                    // returns the decision in one go.
                    WinTestQueueMessageBoxAnswer(row.answer);
                    // The result says whether to stop: Yes gives 0 and the picture goes ahead, No
                    // gives 1.
                    EXPECT_EQ(ops->imageSizeMemoryWarning(1000, 1500), row.stop);
                    EXPECT_EQ(WinTestMessageBoxes().size(), before + 1);
                    // The expectation above doesn't end the test when it fails, so this check
                    // keeps back() away from an empty list or an older box.
                    if (WinTestMessageBoxes().size() == before + 1) {
                      const std::string text = WinTestMessageBoxes().back().text;
                      EXPECT_NE(text.find("1500"), std::string::npos);
                      EXPECT_NE(text.find("1000"), std::string::npos);
                    }
                  }
                  return 0;
                }),
            0);
}

}  // namespace
