// Scene > Object Properties in the started program: each change typed or clicked
// into the object sheet is one step of Edit > Undo, which gives the document back
// to the byte, and Redo gives the change again.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

#include "app/Item.h"
#include "app/MainFrame.h"
#include "app/Menu.h"
#include "core/Journal.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/editing/CGSelect.h"
#include "platform/win/Win.h"
#include "platform/win/WinTest.h"
#include "tests/app/ScriptedProgramTest.h"
#include "tests/model/DocumentBytes.h"
#include "ui/ECheck.h"
#include "ui/EReal.h"

namespace {

using ObjectPropertyUndoInProgramTest = ScriptedProgramTest;

bool PropertyUndoChooseMenu(const char* name) {
  MenuItem* item = AsMenuItem(FindTemplateByName(name));
  return item != nullptr && WinTestChooseMenuCommand(MainFrameWindow(), item->command);
}

// The drawn element of the object sheet's field with this property id.
EWindow* PropertyUndoField(TNode* node, int32_t id) {
  for (TNode* c = node->firstChild; IsNodeLink(c); c = c->next) {
    if (Item* item = AsItem(c); item != nullptr && item->dictKey[0] == 15 && item->dictKey[1] == id && item->kind != 3)
      if (auto* element = dynamic_cast<EWindow*>(item->GetFirstInstance())) return element;
    if (EWindow* found = PropertyUndoField(c, id)) return found;
  }
  return nullptr;
}

void PropertyUndoClick(EWindow* element) {
  RECT r{};
  GetWindowRect(element->window, &r);
  WinTestClick((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

struct PropertyUndoCase {
  const char* name;
  int32_t id;     // the property set directly first
  int32_t field;  // the property the sheet's field shows (rotation: the X of the angles in degrees)
  double first;   // set and undone before the document is taken
  const char* typed;
};

const PropertyUndoCase kPropertyUndoCases[] = {
    {"PositionY", 2571, 2571, 3.5, "4.25"},
    {"RotationX", 2566, 2565, 0.75, "30"},
    {"Scale", 2561, 2561, 2.5, "3"},
};

// Where two documents first differ, or -1: short to report.
long PropertyUndoFirstDifference(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return static_cast<long>(i);
  return a.size() == b.size() ? -1 : static_cast<long>(n);
}

void PrintTo(const PropertyUndoCase& c, std::ostream* os) { *os << c.name; }

class ObjectPropertyUndoCaseTest : public ObjectPropertyUndoInProgramTest,
                                   public ::testing::WithParamInterface<PropertyUndoCase> {};

TEST_P(ObjectPropertyUndoCaseTest, UndoGivesTheDocumentBackAndRedoTheChange) {
  const PropertyUndoCase c = GetParam();
  EXPECT_EQ(Run("",
                [&c](Applicat* app) {
                  Settle(app);
                  CGModel* model = GetCurrentModel();
                  if (model == nullptr) return 1;
                  EXPECT_EQ(RunScript("real a[3]; real b[3]; a[0] = 0.25; a[1] = 1.0; b[0] = 2.0; b[1] = 1.5; "
                                      "MakeLine(a, b); DrawDLineObj();"),
                            0);
                  CGObj* line = nullptr;
                  for (TNode* n = model->objectRoot->firstChild; IsNodeLink(n); n = n->next)
                    if (auto* o = dynamic_cast<CGObj*>(n); o != nullptr && o != model->wpObject) line = o;
                  if (line == nullptr) return 2;
                  model->selection->DeselectAll();
                  model->selection->SetSelectedObj(line, 0);
                  Settle(app);
                  EXPECT_TRUE(PropertyUndoChooseMenu("SceneObject"));
                  Settle(app);
                  auto* sheet = dynamic_cast<TNode*>(FindTemplateByName("ObjectSheet"));
                  EWindow* field = sheet != nullptr ? PropertyUndoField(sheet, c.field) : nullptr;
                  if (field == nullptr || field->window == 0) return 3;
                  Journal* journal = CurrentJournal();
                  const auto type = [&](const char* text) {
                    PropertyUndoClick(field);
                    WinTestKeyStroke(VK_HOME);
                    WinTestKeyStroke(VK_END, 1);
                    WinTestType(text);
                    WinTestKeyStroke(VK_TAB);
                    Settle(app);
                  };
                  // Once changed and undone first: the views that follow the object
                  // have then worked out their places as they do after every change.
                  const int32_t key[2] = {15, c.id};
                  line->SetAttribute(key, &c.first, -1);
                  EXPECT_EQ(RunScript("ModelUpdate();"), 0);
                  Settle(app);
                  UndoStep(journal);
                  EXPECT_EQ(RunScript("ModelUpdate();"), 0);
                  Settle(app);
                  // Without a step of its own, Undo took the line away instead.
                  if (line->parent != model->objectRoot) return 4;
                  const std::string before = SaveDocumentBytes(model);
                  type(c.typed);
                  const std::string after = SaveDocumentBytes(model);
                  EXPECT_NE(PropertyUndoFirstDifference(after, before), -1) << "the sheet changed the object";
                  int32_t canRedo = 0, canUndo = 0, last = 0;
                  GetUndoState(journal, &canRedo, &canUndo, &last);
                  EXPECT_NE(canUndo, 0);
                  UndoStep(journal);
                  Settle(app);
                  const std::string undone = SaveDocumentBytes(model);
                  EXPECT_EQ(PropertyUndoFirstDifference(undone, before), -1) << "one step of Undo takes the change back";
                  RedoStep(journal);
                  Settle(app);
                  EXPECT_EQ(PropertyUndoFirstDifference(SaveDocumentBytes(model), after), -1) << "Redo gives it again";
                  return 0;
                }),
            0);
}

INSTANTIATE_TEST_SUITE_P(Fields, ObjectPropertyUndoCaseTest, ::testing::ValuesIn(kPropertyUndoCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The sheet open while Edit > Undo runs: it shows the object's value again, takes
// every value typed afterwards, and its Visible box hides and shows the object.
TEST_F(ObjectPropertyUndoInProgramTest, TheOpenSheetFollowsUndoAndTakesEveryTypedValue) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  CGModel* model = GetCurrentModel();
                  if (model == nullptr) return 1;
                  EXPECT_EQ(RunScript("real a[3]; real b[3]; a[1] = 1.0; b[0] = 2.0; b[1] = 1.0; "
                                      "MakeLine(a, b); DrawDLineObj();"),
                            0);
                  CGObj* line = nullptr;
                  for (TNode* n = model->objectRoot->firstChild; IsNodeLink(n); n = n->next)
                    if (auto* o = dynamic_cast<CGObj*>(n);
                        o != nullptr && (o->GetTag() == MakeTag("LINE") || o->GetTag() == MakeTag("PLIN")))
                      line = o;
                  if (line == nullptr) return 2;
                  model->selection->DeselectAll();
                  model->selection->SetSelectedObj(line, 0);
                  Settle(app);
                  EXPECT_TRUE(PropertyUndoChooseMenu("SceneObject"));
                  Settle(app);
                  auto* sheet = dynamic_cast<TNode*>(FindTemplateByName("ObjectSheet"));
                  if (sheet == nullptr) return 3;
                  auto* y = dynamic_cast<EReal*>(PropertyUndoField(sheet, 2571));
                  auto* visible = dynamic_cast<ECheck*>(PropertyUndoField(sheet, 2587));
                  if (y == nullptr || y->window == 0 || visible == nullptr || visible->window == 0) return 4;
                  // A user's pause before each click, and the click handled before the
                  // typing starts: two clicks on the field within the double-click time
                  // make a double click, which leaves the focus where Tab put it, and keys
                  // queued with the click go where the focus was.
                  const auto click = [&](EWindow* element) {
                    WinTestAdvanceClock(GetDoubleClickTime() + 1);
                    PropertyUndoClick(element);
                  };
                  const auto type = [&](const char* text) {
                    click(y);
                    Settle(app);
                    EXPECT_EQ(GetFocus(), y->window) << "the click puts the typing into the field";
                    WinTestKeyStroke(VK_HOME);
                    WinTestKeyStroke(VK_END, 1);
                    WinTestType(text);
                    WinTestKeyStroke(VK_TAB);
                    Settle(app);
                  };
                  const double y0 = line->localMatrix[13];
                  type("3.5");
                  EXPECT_NEAR(line->localMatrix[13], 3.5, 1e-9);
                  // Edit > Undo of the main window, the sheet still open.
                  EXPECT_TRUE(WinTestChooseMenuCommand(MainFrameWindow(), kCmdToggleUndoRedo));
                  Settle(app);
                  EXPECT_NEAR(line->localMatrix[13], y0, 1e-9);
                  EXPECT_NEAR(y->GetTextValue(), y0, 1e-6) << "the sheet shows the undone value";
                  EXPECT_TRUE(WinTestChooseMenuCommand(MainFrameWindow(), kCmdToggleUndoRedo));
                  Settle(app);
                  EXPECT_NEAR(y->GetTextValue(), 3.5, 1e-6) << "and the redone one";
                  EXPECT_TRUE(WinTestChooseMenuCommand(MainFrameWindow(), kCmdToggleUndoRedo));
                  Settle(app);
                  EXPECT_NEAR(y->GetTextValue(), y0, 1e-6);
                  // Every value typed afterwards reaches the object, the one undone too.
                  for (const char* text : {"4.25", "3.5", "-1"}) {
                    type(text);
                    EXPECT_NEAR(line->localMatrix[13], std::strtod(text, nullptr), 1e-9) << text;
                  }
                  const int32_t key[2] = {15, 2587};
                  int32_t shown = -1;
                  line->GetAttribute(key, &shown, -1);
                  EXPECT_EQ(shown, 1);
                  EXPECT_EQ(visible->GetValue(), 1) << "the box shows the object visible";
                  click(visible);
                  Settle(app);
                  line->GetAttribute(key, &shown, -1);
                  EXPECT_EQ(shown, 0) << "a click on Visible hides the object";
                  EXPECT_EQ(line->visible & kObjVisible, 0);
                  click(visible);
                  Settle(app);
                  line->GetAttribute(key, &shown, -1);
                  EXPECT_EQ(shown, 1) << "a second click shows it again";
                  // Undo of a click shows in the box too.
                  click(visible);
                  Settle(app);
                  EXPECT_TRUE(WinTestChooseMenuCommand(MainFrameWindow(), kCmdToggleUndoRedo));
                  Settle(app);
                  line->GetAttribute(key, &shown, -1);
                  EXPECT_EQ(shown, 1);
                  EXPECT_EQ(visible->GetValue(), 1) << "the box follows Undo";
                  return 0;
                }),
            0);
}

}  // namespace
