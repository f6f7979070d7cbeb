// The scene model in the started program: graph objects reach the document's
// selection through the model's service table, and the disposal and rectangle
// words act on the document with undo.
#include <algorithm>
#include <string>
#include <vector>

#include "core/Journal.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/editing/CGSelect.h"
#include "model/document/ModelServices.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/ObjectRegistry.h"
#include "script/Compiler.h"
#include "script/Intrprt.h"
#include "tests/app/ScriptedProgramTest.h"
#include "tests/model/DocumentBytes.h"

namespace {

using SceneSelectionInProgramTest = ScriptedProgramTest;

// A line from (0,0,0) to (2,0,0), selected alone.
const char kMakeLine[] = "real a[3]; real b[3]; b[0] = 2.0; MakeLine(a, b); DrawDLineObj();";

// The callback captures nothing, so the counter reaches it through the untyped second argument;
// both sides must agree that it points to an int32_t.
int32_t SelectedCount(CGModel* model) {
  int32_t n = 0;
  model->selection->ForEachSelected([](CGObj*, void* u) { ++*static_cast<int32_t*>(u); }, &n);
  return n;
}

// Lists only direct children of the root, in sibling order; nodes that are not a CGObj are
// skipped, and objects nested deeper are not seen.
std::vector<CGObj*> TopObjects(CGModel* model) {
  std::vector<CGObj*> objects;
  for (TNode* c = model->objectRoot->firstChild; IsNodeLink(c); c = c->next)
    if (auto* o = dynamic_cast<CGObj*>(c)) objects.push_back(o);
  return objects;
}

// The top-level object a script made.
CGObj* Made(CGModel* model, const std::string& script) {
  // The snapshot must precede the script, since the new object is found by pointer as the first
  // one missing from it. A script that fails is recorded but does not stop the search; when
  // nothing was added the answer is null.
  const std::vector<CGObj*> before = TopObjects(model);
  EXPECT_EQ(ScriptedProgramTest::RunScript(script), 0);
  for (CGObj* o : TopObjects(model))
    if (std::find(before.begin(), before.end(), o) == before.end()) return o;
  return nullptr;
}

TEST_F(SceneSelectionInProgramTest, ObjectsSelectThemselvesThroughTheModel) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  int32_t code = 0;
                  app->RunUntilIdle(&code);
                  CGModel* model = GetCurrentModel();
                  // Each setup failure returns its own nonzero code, because the expectations
                  // alone would let the body run on into a null pointer.
                  if (model == nullptr || model->selection == nullptr) return 1;
                  EXPECT_TRUE(ModelHasSelection());
                  CGObj* first = Made(model, kMakeLine);
                  CGObj* second = Made(model, kMakeLine);
                  if (first == nullptr || second == nullptr) return 2;
                  // The making script leaves its line selected, so the selection is emptied first;
                  // the count of 2 then comes from the two calls below alone.
                  model->selection->DeselectAll();
                  ModelAddToSelection(first, 1);
                  ModelAddToSelection(second, 1);
                  EXPECT_EQ(SelectedCount(model), 2);
                  // An object's own selection goes the same way; without extending it
                  // replaces the rest.
                  model->selection->DeselectAll();
                  first->SelectObj(1);
                  second->SelectObj(1);
                  EXPECT_EQ(SelectedCount(model), 2);
                  model->selection->DeselectAll();
                  first->SelectObj(1);
                  // With first already selected, a count of 2 here would mean the argument 0 had
                  // extended the selection.
                  second->SelectObj(0);
                  EXPECT_EQ(SelectedCount(model), 1);
                  return 0;
                }),
            0);
}

TEST_F(SceneSelectionInProgramTest, DisposeObjectIsOneUndoStepOfTheDocument) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  int32_t code = 0;
                  app->RunUntilIdle(&code);
                  CGModel* model = GetCurrentModel();
                  if (model == nullptr) return 1;
                  CGObj* line = Made(model, kMakeLine);
                  if (line == nullptr) return 2;
                  const std::string before = SaveDocumentBytes(model);
                  // Taken after the writing, which puts the working-plane display first.
                  const std::vector<CGObj*> objects = TopObjects(model);
                  // Script text cannot hold a pointer, so the line is passed as the number it is
                  // registered under.
                  EXPECT_EQ(RunScript("DisposeObject(" + std::to_string(RegisterObject(line)) + ");"), 0);
                  EXPECT_EQ(TopObjects(model).size() + 1, objects.size());
                  // The line is read after its disposal: it has to stay allocated, merely
                  // unlinked, for undo to bring it back.
                  EXPECT_EQ(line->parent, nullptr);
                  EXPECT_EQ(SelectedCount(model), 0);
                  UndoStep(CurrentJournal());
                  // Compares pointers in order, so undo must relink the same object at its old
                  // place among its siblings; an equal copy would fail.
                  EXPECT_EQ(TopObjects(model), objects);
                  // Comparing inside EXPECT_TRUE keeps a mismatch from printing both documents'
                  // bytes.
                  EXPECT_TRUE(SaveDocumentBytes(model) == before);
                  return 0;
                }),
            0);
}

}  // namespace
