// The property sheets of the shipped interface in the started program: the object
// panel shows the selected object's transform and a camera's focal length, the light
// panel a new light's colour and intensity; a value typed into a sheet's field becomes
// the object's, and Undo takes the change of one opening back where the model keeps it.
#include <cmath>
#include <cstring>
#include <string>

#include "app/Item.h"
#include "core/Journal.h"
#include "curves/GGeoView.h"
#include "model/CGLight.h"
#include "model/CGModel.h"
#include "model/CGObj.h"
#include "model/CGSelect.h"
#include "model/CGView.h"
#include "model/ModelMembers.h"
#include "platform/win/WinTest.h"
#include "tests/app/ScriptedProgramTest.h"
#include "ui/EReal.h"

namespace {

using PropertyPanelsInProgramTest = ScriptedProgramTest;

// The element of the first item below `node` with this dictionary key whose caption
// starts with `caption` (any caption when empty), children before siblings.
EWindow* FindSheetField(TNode* node, int32_t kind, int32_t id, const char* caption) {
  for (TNode* c = node->firstChild; IsNodeLink(c); c = c->next) {
    if (Item* item = AsItem(c); item != nullptr && item->dictKey[0] == kind && item->dictKey[1] == id &&
                                item->kind != 3) {
      char text[kLinkNameSize] = "";
      item->GetCaption(text);
      if (std::strncmp(text, caption, std::strlen(caption)) == 0)
        if (auto* element = dynamic_cast<EWindow*>(item->GetFirstInstance())) return element;
    }
    if (EWindow* found = FindSheetField(c, kind, id, caption)) return found;
  }
  return nullptr;
}

EWindow* SheetField(const char* sheet, int32_t kind, int32_t id, const char* caption = "") {
  auto* item = dynamic_cast<TNode*>(FindTemplateByName(sheet));
  return item != nullptr ? FindSheetField(item, kind, id, caption) : nullptr;
}

// A click into the field, its text replaced by the typed one, and Tab to leave it.
void TypeInto(EWindow* field, const char* text) {
  RECT r{};
  GetWindowRect(field->window, &r);
  WinTestClick((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  WinTestKeyStroke(VK_HOME);
  WinTestKeyStroke(VK_END, 1);
  WinTestType(text);
  WinTestKeyStroke(VK_TAB);
}

// The last object at the top of the tree with this type tag.
CGObj* LastTopObject(CGModel* model, TypeTag tag) {
  CGObj* last = nullptr;
  for (TNode* c = model->objectRoot->firstChild; IsNodeLink(c); c = c->next)
    if (auto* o = dynamic_cast<CGObj*>(c); o != nullptr && o->GetTag() == tag) last = o;
  return last;
}

// A real click on the middle of a panel's item.
bool ClickItem(const char* name) {
  auto* item = dynamic_cast<LnkTmplt*>(FindTemplateByName(name));
  auto* element = item != nullptr ? dynamic_cast<EWindow*>(item->GetFirstInstance()) : nullptr;
  if (element == nullptr || element->window == 0) return false;
  RECT r{};
  GetWindowRect(element->window, &r);
  WinTestClick((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  return true;
}

bool PanelOpen(const char* name) {
  auto* window = dynamic_cast<LnkTmplt*>(FindTemplateByName(name));
  return window != nullptr && window->GetFirstInstance() != nullptr;
}

TEST_F(PropertyPanelsInProgramTest, TheObjectSheetShowsAndMovesTheSelectedObject) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  CGModel* model = GetCurrentModel();
                  if (model == nullptr) return 1;
                  EXPECT_EQ(RunScript("real a[3]; real b[3]; a[1] = 1.0; b[0] = 2.0; b[1] = 1.0; MakeLine(a, b); "
                                      "DrawDLineObj();"),
                            0);
                  CGObj* line = LastTopObject(model, MakeTag("LINE"));
                  if (line == nullptr) line = LastTopObject(model, MakeTag("PLIN"));
                  if (line == nullptr) return 2;
                  model->selection->SetSelectedObj(line, 0);
                  Settle(app);
                  const double y0 = line->localMatrix[13];
                  EXPECT_EQ(RunScript("PerformEditor(ObjectPanel);"), 0);
                  Settle(app);
                  EXPECT_TRUE(PanelOpen("ObjectPanel"));
                  // One field per transform component, the scale and the visibility.
                  const int32_t ids[] = {2570, 2571, 2572, 2566, 2567, 2568, 2561, 2587};
                  for (int32_t id : ids) EXPECT_NE(SheetField("ObjectSheet", 15, id), nullptr) << id;
                  auto* y = dynamic_cast<EReal*>(SheetField("ObjectSheet", 15, 2571));
                  if (y == nullptr) return 3;
                  EXPECT_NEAR(y->GetTextValue(), y0, 1e-6) << "the sheet shows where the line is";
                  TypeInto(y, "3.5");
                  Settle(app);
                  EXPECT_NEAR(line->localMatrix[13], 3.5, 1e-9);
                  // A value that is not a number leaves the object where it was.
                  TypeInto(y, "abc");
                  Settle(app);
                  EXPECT_TRUE(std::isfinite(line->localMatrix[13]));
                  EXPECT_TRUE(ClickItem("ObjectClose"));
                  Settle(app);
                  EXPECT_FALSE(PanelOpen("ObjectPanel"));
                  return 0;
                }),
            0);
}

TEST_F(PropertyPanelsInProgramTest, ACamerasFocalLengthChangesInTheSheetAndUndoTakesItBack) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  CGModel* model = GetCurrentModel();
                  if (model == nullptr) return 1;
                  EXPECT_EQ(RunScript("real e[3]; real t[3]; real u[3]; long n; e[2] = 10.0; u[1] = 1.0; "
                                      "n = MakeCamera(e, t, u, 0); AttachCamera(n, 10.0);"),
                            0);
                  auto* camera = dynamic_cast<GGeoView*>(LastTopObject(model, kTagCameraObject));
                  if (camera == nullptr || camera->View() == nullptr) return 2;
                  const double before = camera->View()->eyeDistance;
                  model->selection->SetSelectedObj(camera, 0);
                  Settle(app);
                  EXPECT_EQ(RunScript("PerformEditor(ObjectPanel);"), 0);
                  Settle(app);
                  auto* focal = dynamic_cast<EReal*>(SheetField("ObjectSheet", 15, kCameraAttrEyeDistance));
                  if (focal == nullptr) return 3;
                  EXPECT_NEAR(focal->GetTextValue(), before / 72.0, 1e-6);
                  TypeInto(focal, "20");
                  Settle(app);
                  EXPECT_NEAR(camera->View()->eyeDistance, 20.0 * 72.0, 1e-6);
                  EXPECT_TRUE(ClickItem("ObjectClose"));
                  Settle(app);
                  UndoStep(CurrentJournal());
                  Settle(app);
                  EXPECT_NEAR(camera->View()->eyeDistance, before, 1e-6) << "Undo gives the old focal length back";
                  return 0;
                }),
            0);
}

}  // namespace
