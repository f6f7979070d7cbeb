// The model and document words in the started program: a script edits the default
// document, the document holds what the table expects, and one undo gives back the
// very bytes it had before the word.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/Journal.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/editing/CGSelect.h"
#include "model/views/CGView.h"
#include "model/words/ModelWords.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/win/Win.h"
#include "platform/win/WinTest.h"
#include "script/Compiler.h"
#include "script/Intrprt.h"
#include "tests/app/ScriptedProgramTest.h"
#include "tests/model/DocumentBytes.h"

namespace {

using ModelWordsInProgramTest = ScriptedProgramTest;

// The top-level object that `after` has and `before` has not.
CGObj* NewObject(const std::vector<CGObj*>& before, const std::vector<CGObj*>& after) {
  for (CGObj* o : after)
    if (std::find(before.begin(), before.end(), o) == before.end()) return o;
  return nullptr;
}

std::vector<CGObj*> TopObjects(CGModel* model) {
  std::vector<CGObj*> objects;
  for (TNode* c = model->objectRoot->firstChild; IsNodeLink(c); c = c->next)
    if (auto* o = dynamic_cast<CGObj*>(c)) objects.push_back(o);
  return objects;
}

// A line from (0,0,0) to (2,0,0), selected alone.
const char kMakeLine[] = "real a[3]; real b[3]; b[0] = 2.0; MakeLine(a, b); DrawDLineObj();";

struct EditCase {
  const char* setup;  // run before the document is kept
  const char* script;
  int32_t added;                // objects added at any depth
  int32_t selected;             // top-level selected objects afterwards
  std::vector<double> newX;     // x translations (inches) of the new top-level objects, in order
  double lineX;                 // the line's own x translation afterwards
  int32_t style;                // the line's style afterwards, -1 not checked
};

// Every object below a node, at any depth.
int32_t CountBelow(TNode* node) {
  int32_t n = 0;
  for (TNode* c = node->firstChild; IsNodeLink(c); c = c->next)
    if (dynamic_cast<CGObj*>(c) != nullptr) n += 1 + CountBelow(c);
  return n;
}

TEST_F(ModelWordsInProgramTest, EditingWordsLeaveTheExpectedDocumentAndUndoRestoresItsBytes) {
  const EditCase cases[] = {
      // The selection's duplicate matrix moves a copy one inch along x.
      {"", "GeoDuplicate();", 1, 1, {1.0}, 0.0, -1},
      {"", "GeoClear();", -1, 0, {}, 0.0, -1},
      {"", "long n[3]; real d[3]; n[0] = 1; n[1] = 1; n[2] = 1; d[0] = 1.0; GeoReplicateArray(n, d);", 0, 1, {}, 0.0, -1},
      {"", "long n[3]; real d[3]; n[0] = 3; n[1] = 1; n[2] = 1; d[0] = 0.5; GeoReplicateArray(n, d);", 2, 1, {1.0, 0.5},
       0.0, -1},
      {"", "long n[3]; real d[3]; n[0] = 2; n[1] = 2; n[2] = 1; d[0] = 0.5; d[1] = 2.0; GeoReplicateArray(n, d);", 3, 1,
       {0.5, 0.5, 0.0}, 0.0, -1},
      {"", "GeoDuplicateLink(1);", 1, 1, {}, 0.0, -1},
      {"", "GeoDuplicateLink(3);", 3, 1, {}, 0.0, -1},
      // The working matrix is in points: 144 points are two inches.
      {"", "real v[3]; v[0] = 144.0; ApplyIdent(); ApplyTranslation(v); ApplyBegin(); ApplyDeltaSelect(1); ApplyEnd();",
       0, 1, {}, 2.0, -1},
      {"", "ObjectStyle(RSTYLE_SHADE);", 0, 1, {}, 0.0, 16},
      {"real a[3]; real b[3]; b[1] = 3.0; MakeConstrLine(a, b); MakeConstrLine(b, a);", "RemoveConstrs();", -2, 0,
       {}, 0.0, -1},
      {"real a[3]; real b[3]; b[1] = 3.0; MakeConstrLine(a, b);", "HideConstrs(0);", 0, 1, {}, 0.0, -1},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(Run("",
                  [&c](Applicat* app) {
                    Settle(app);
                    CGModel* model = GetCurrentModel();
                    if (model == nullptr) return 1;
                    const std::vector<CGObj*> start = TopObjects(model);
                    EXPECT_EQ(RunScript(kMakeLine), 0);
                    CGObj* line = NewObject(start, TopObjects(model));
                    if (line == nullptr) return 2;
                    EXPECT_EQ(RunScript(c.setup), 0);
                    model->selection->SetSelectedObj(line, 0);
                    const std::vector<CGObj*> withLine = TopObjects(model);
                    const int32_t count = CountBelow(model->objectRoot);
                    const std::string before = SaveDocumentBytes(model);
                    EXPECT_EQ(RunScript(c.script), 0);
                    const std::vector<CGObj*> objects = TopObjects(model);
                    EXPECT_EQ(CountBelow(model->objectRoot) - count, c.added);
                    int32_t selected = 0;
                    model->selection->ForEachSelected([](CGObj*, void* n) { ++*static_cast<int32_t*>(n); }, &selected);
                    EXPECT_EQ(selected, c.selected);
                    std::vector<double> newX;
                    for (CGObj* o : objects)
                      if (std::find(withLine.begin(), withLine.end(), o) == withLine.end()) newX.push_back(o->localMatrix[12]);
                    EXPECT_EQ(newX, c.newX);
                    if (c.added >= 0) {
                      EXPECT_NEAR(line->localMatrix[12], c.lineX, 1e-9);
                    }
                    if (c.style >= 0) {
                      EXPECT_EQ(line->renderLevel & 0xFFFF, c.style);
                    }
                    // A word that changes nothing leaves the bytes; one undo takes an edit back.
                    if (c.added != 0 || c.style >= 0 || c.lineX != 0.0) UndoStep(CurrentJournal());
                    EXPECT_TRUE(SaveDocumentBytes(model) == before) << "one undo takes the word back";
                    return 0;
                  }),
              0);
  }
}

struct ArgumentCase {
  const char* script;
  int32_t error;
};

// Every word checks what it is given: a foreign id, a short array, a number out of
// reach answer script error 11 and change nothing.
TEST_F(ModelWordsInProgramTest, BadArgumentsAnswerScriptErrors) {
  const ArgumentCase cases[] = {
      {"SetCurrentModel(GetCurrentModel());", 0},
      {"SetCurrentModel(123456);", kScrErrTypeMismatch},
      {"SetCurrentView(GetCurrentModel());", kScrErrTypeMismatch},
      {"DisposeView(GetCurrentModel());", kScrErrTypeMismatch},
      {"long p[2]; p[0] = 5; p[1] = 100000; SelectPoint(p);", kScrErrTypeMismatch},
      {"long p[2]; p[0] = -100000; RenderSelect(p);", kScrErrTypeMismatch},
      {"long r[4]; r[2] = 100000; ClearDisplay(r);", kScrErrTypeMismatch},
      {"real v[3]; v[0] = 1.0 / 0; ApplyTranslation(v);", kScrErrTypeMismatch},
      {"real c[3]; real a[3]; a[2] = 1.0; ApplyRotation(c, a, 0.0 / 0);", kScrErrTypeMismatch},
      {"long n[3]; real d[3]; n[0] = 100000; n[1] = 1; n[2] = 1; GeoReplicateArray(n, d);", kScrErrTypeMismatch},
      // Each count within the cap, the copies of the three together far beyond it.
      {"long n[3]; real d[3]; n[0] = 5000; n[1] = 5000; n[2] = 5000; GeoReplicateArray(n, d);", kScrErrTypeMismatch},
      {"long n[3]; real d[3]; n[0] = 101; n[1] = 100; n[2] = 1; GeoReplicateArray(n, d);", kScrErrTypeMismatch},
      // A document's own model is never disposed by a script.
      {"DisposeModel(GetCurrentModel());", kScrErrTypeMismatch},
  };
  EXPECT_EQ(Run("",
                [&cases](Applicat* app) {
                  Settle(app);
                  CGModel* model = GetCurrentModel();
                  if (model == nullptr) return 1;
                  for (const ArgumentCase& c : cases) {
                    EXPECT_EQ(RunScript(c.script), c.error) << c.script;
                    EXPECT_EQ(GetCurrentModel(), model) << c.script;
                  }
                  return 0;
                }),
            0);
}

// With nothing selected "ObjectStyle" changes only the style of objects to come; a
// zero axis or a tiny angle leaves the working matrix as it was; an open change is
// closed by the next begin.
TEST_F(ModelWordsInProgramTest, StyleAndWorkingMatrixEdgeCases) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  CGModel* model = GetCurrentModel();
                  if (model == nullptr) return 1;
                  EXPECT_EQ(RunScript("ObjectStyle(RSTYLE_WIRE);"), 0);
                  EXPECT_EQ(model->defaultObjectStyle, 4);
                  const std::vector<CGObj*> start = TopObjects(model);
                  EXPECT_EQ(RunScript(kMakeLine), 0);
                  CGObj* line = NewObject(start, TopObjects(model));
                  if (line == nullptr) return 2;
                  model->selection->SetSelectedObj(line, 0);
                  const std::string before = SaveDocumentBytes(model);
                  // Each leaves the identity: the move applies nothing.
                  for (const char* text :
                       {"real c[3]; real a[3]; c[0] = 5.0; ApplyIdent(); ApplyRotation(c, a, 1.0);",
                        "real c[3]; real a[3]; c[0] = 5.0; a[2] = 1.0; ApplyIdent(); ApplyRotation(c, a, 0.00000000001);"}) {
                    EXPECT_EQ(RunScript(std::string(text) + " ApplyBegin(); ApplyDeltaSelect(1); ApplyEnd();"), 0);
                    EXPECT_NEAR(line->localMatrix[12], 0.0, 1e-12) << text;
                    EXPECT_NEAR(line->localMatrix[0], 1.0, 1e-12) << text;
                  }
                  // A quarter turn about z through (360, 0, 0) points (five inches) takes the
                  // origin to five inches along x and five across.
                  EXPECT_EQ(RunScript("real c[3]; real a[3]; c[0] = 360.0; a[2] = 1.0; ApplyIdent();"
                                      "ApplyRotation(c, a, 1.5707963267948966);"
                                      "ApplyBegin(); ApplyDeltaSelect(1); ApplyEnd();"),
                            0);
                  EXPECT_NEAR(line->localMatrix[12], 5.0, 1e-9);
                  EXPECT_NEAR(std::fabs(line->localMatrix[13]), 5.0, 1e-9);
                  UndoStep(CurrentJournal());
                  EXPECT_TRUE(SaveDocumentBytes(model) == before);
                  // A selection change left open by an earlier event ends at the next begin.
                  OpenPendingMode(1);
                  model->BeginSelectionChange();
                  EXPECT_EQ(RunScript("ApplyBegin(); ApplyEnd();"), 0);
                  EXPECT_EQ(PendingUpdateMode(), 0);
                  return 0;
                }),
            0);
}

// A drag of the selection over several script events is one change: it ends after
// a pause of more than twice the double-click time, and one undo takes it all back.
TEST_F(ModelWordsInProgramTest, ADragOverSeveralEventsIsOneUndoStep) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  CGModel* model = GetCurrentModel();
                  if (model == nullptr) return 1;
                  const std::vector<CGObj*> start = TopObjects(model);
                  EXPECT_EQ(RunScript(kMakeLine), 0);
                  CGObj* line = NewObject(start, TopObjects(model));
                  if (line == nullptr) return 2;
                  model->selection->SetSelectedObj(line, 0);
                  const std::string before = SaveDocumentBytes(model);
                  const char* event = "real v[3]; v[0] = 72.0; EnterSelectUpdate(); ApplyIdent(); ApplyTranslation(v);"
                                      "ApplyDeltaSelect(1); DoModelUpdates();";
                  for (int32_t k = 0; k < 3; ++k) {
                    EXPECT_EQ(RunScript(event), 0);
                    EXPECT_EQ(PendingUpdateMode(), 1);
                    WinTestAdvanceClock(10);
                  }
                  WinTestAdvanceClock(2 * GetDoubleClickTime() + 1);
                  EXPECT_EQ(RunScript("DoModelUpdates();"), 0);
                  EXPECT_EQ(PendingUpdateMode(), 0);
                  EXPECT_NEAR(line->localMatrix[12], 3.0, 1e-9);  // an inch each event
                  UndoStep(CurrentJournal());
                  EXPECT_TRUE(SaveDocumentBytes(model) == before) << "one undo takes the whole drag back";
                  return 0;
                }),
            0);
}

// The view and setting words answer in the started program; zoom to fit is one
// undo step.
TEST_F(ModelWordsInProgramTest, ViewAndSettingWordsInTheProgram) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  CGModel* model = GetCurrentModel();
                  if (model == nullptr) return 1;
                  EXPECT_EQ(RunScript(kMakeLine), 0);
                  const ArgumentCase cases[] = {
                      {"SetPrintMode(2);", 0},
                      {"char f[] = \"Mono\"; SetModelFont(f, 0, 9.0);", 0},
                      {"SetViewLock(1); SetViewMatrix(); SetViewLock(0);", 0},
                      {"SetPropUpdateEnable(1); EnterViewUpdate(); EnterLightUpdate(); DoModelUpdates();", 0},
                      {"long r[4]; GetViewAperture(r); SetViewToWP(); ApplyIdent(); SetViewMatrix();", 0},
                      {"long n; n = CompareViewOrient() + CompareObjectOrient() + GetViewLock(); SetViewToObjectFrame();", 0},
                      {"long r[4]; SetModelFont(r, 0, 9.0);", kScrErrTypeMismatch},
                  };
                  for (const ArgumentCase& c : cases) EXPECT_EQ(RunScript(c.script), c.error) << c.script;
                  EXPECT_EQ(model->printMode, 2);
                  EXPECT_STREQ(model->textFont, "Mono");
                  const std::string before = SaveDocumentBytes(model);
                  EXPECT_EQ(RunScript("SetViewSizetoFit();"), 0);
                  EXPECT_FALSE(SaveDocumentBytes(model) == before);
                  UndoStep(CurrentJournal());
                  EXPECT_TRUE(SaveDocumentBytes(model) == before) << "one undo takes the fit back";
                  return 0;
                }),
            0);
}

}  // namespace
