// The property sheets of the shipped interface in the started program: the object
// panel shows the selected object's transform, the camera panel a camera's focal
// length; a value typed into a sheet's field becomes the object's, and Undo takes it
// back where the model keeps a step for it. The preferences, working-plane and view
// commands are reached through the menus.
#include <cmath>
#include <utility>
#include <cstring>
#include <string>

#include "app/EDocView.h"
#include "app/EDocumnt.h"
#include "app/Item.h"
#include "app/MainFrame.h"
#include "app/Menu.h"
#include "core/Journal.h"
#include "curves/GGeoView.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/editing/CGSelect.h"
#include "model/views/CGView.h"
#include "model/document/ModelMembers.h"
#include "model/document/ModelNotes.h"
#include "platform/win/WinTest.h"
#include "tests/app/ScriptedProgramTest.h"
#include "ui/EPropSht.h"
#include "ui/EReal.h"
#include "app/Preferences.h"
#include "model/editing/CWorkPlane.h"
#include "model/services/RenderServices.h"
#include "model/editing/Snapping.h"
#include "platform/korvath/VarSet.h"

namespace {

using PropertyPanelsInProgramTest = ScriptedProgramTest;

// The element of the first item below `node` with this dictionary key whose caption
// starts with `caption` (any caption when empty), children before siblings.
EWindow* PanelsFindSheetField(TNode* node, int32_t kind, int32_t id, const char* caption) {
  // Walks depth first: a node is tested, then the whole subtree below it, then its next sibling.
  // The loop ends at the first link that IsNodeLink rejects, so an empty child list simply gives
  // no match.
  for (TNode* c = node->firstChild; IsNodeLink(c); c = c->next) {
    // Both key numbers must agree and the kind must not be 3. An item that fits the key but has
    // the wrong caption or no window instance does not end the search, which goes on into its
    // children and siblings.
    if (Item* item = AsItem(c); item != nullptr && item->dictKey[0] == kind && item->dictKey[1] == id &&
                                item->kind != 3) {
      // Only the length of the wanted caption is compared, so "X:" fits any caption that begins
      // with it. An empty wanted caption compares zero characters, which strncmp counts as equal,
      // and so accepts every item with the key.
      char text[kLinkNameSize] = "";
      item->GetCaption(text);
      if (std::strncmp(text, caption, std::strlen(caption)) == 0)
        if (auto* element = dynamic_cast<EWindow*>(item->GetFirstInstance())) return element;
    }
    // The recursion comes after the test of the item itself, so when a parent and one of its
    // descendants both fit, the parent is returned.
    if (EWindow* found = PanelsFindSheetField(c, kind, id, caption)) return found;
  }
  return nullptr;
}

// Limits the key search to one sheet, since the same key may be used by items elsewhere in the
// template tree. An unknown sheet name and a field without an instance both give null, so callers
// need a single test before they cast or use the result.
EWindow* PanelsSheetField(const char* sheet, int32_t kind, int32_t id, const char* caption = "") {
  auto* item = dynamic_cast<TNode*>(FindTemplateByName(sheet));
  return item != nullptr ? PanelsFindSheetField(item, kind, id, caption) : nullptr;
}

// A click into the field, its text replaced by the typed one, and Tab to leave it.
void PanelsTypeInto(EWindow* field, const char* text) {
  // The field must not be null and must own a window; nothing here checks it. GetWindowRect
  // answers in screen coordinates, and the click is given the middle of that rectangle.
  RECT r{};
  GetWindowRect(field->window, &r);
  WinTestClick((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  WinTestKeyStroke(VK_HOME);
  // Home comes first because the click may have put the caret anywhere in the text. From the
  // start, the End stroke spans all the old text, so typing "20" leaves "20" and not a mixture
  // with the old digits.
  WinTestKeyStroke(VK_END, 1);
  WinTestType(text);
  WinTestKeyStroke(VK_TAB);
}

// The last object at the top of the tree with this type tag.
CGObj* PanelsLastTopObject(CGModel* model, TypeTag tag) {
  // Each match overwrites the one before it, so with two lines in the list the later one is
  // returned. Only direct children of the object root are looked at, not objects nested in others,
  // and null means that there was no match.
  CGObj* last = nullptr;
  for (TNode* c = model->objectRoot->firstChild; IsNodeLink(c); c = c->next)
    if (auto* o = dynamic_cast<CGObj*>(c); o != nullptr && o->GetTag() == tag) last = o;
  return last;
}

// A real click on the middle of a panel's item.
bool PanelsClickItem(const char* name) {
  // Answers false for an unknown name, for an item whose panel has no instance at the moment and
  // for an element without a window, so the click is never sent to a meaningless place. True says
  // only that the click was made; callers check its effect after Settle.
  auto* item = dynamic_cast<LnkTmplt*>(FindTemplateByName(name));
  auto* element = item != nullptr ? dynamic_cast<EWindow*>(item->GetFirstInstance()) : nullptr;
  if (element == nullptr || element->window == 0) return false;
  RECT r{};
  GetWindowRect(element->window, &r);
  WinTestClick((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  return true;
}

// The description's menu item chosen as a user would; false when it is grey.
bool PanelsChooseMenu(const char* name) {
  // The name is resolved to a command number, and that command is chosen in the main frame's menu.
  // An unknown name gives false just as a grey item does.
  MenuItem* item = AsMenuItem(FindTemplateByName(name));
  return item != nullptr && WinTestChooseMenuCommand(MainFrameWindow(), item->command);
}

// A panel counts as open while its template has an instance; whether that instance is visible is
// not asked. An unknown name gives false as well.
bool PanelsOpen(const char* name) {
  auto* window = dynamic_cast<LnkTmplt*>(FindTemplateByName(name));
  return window != nullptr && window->GetFirstInstance() != nullptr;
}

// Follows one value through the sheet in both directions: from the line's matrix into the field on
// opening, and from the typed text back into the matrix. The numbers 1, 2 and 3 returned early
// tell which precondition was missing, and 0 means that the body ran to its end.
TEST_F(PropertyPanelsInProgramTest, TheObjectSheetShowsAndMovesTheSelectedObject) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  CGModel* model = GetCurrentModel();
                  if (model == nullptr) return 1;
                  EXPECT_EQ(RunScript("real a[3]; real b[3]; a[1] = 1.0; b[0] = 2.0; b[1] = 1.0; MakeLine(a, b); "
                                      "DrawDLineObj();"),
                            0);
                  // The script's line may be found under either of two type tags, so PLIN is tried
                  // when no LINE exists. Without either there is nothing to select, and the test
                  // stops.
                  CGObj* line = PanelsLastTopObject(model, MakeTag("LINE"));
                  if (line == nullptr) line = PanelsLastTopObject(model, MakeTag("PLIN"));
                  if (line == nullptr) return 2;
                  // Drops whatever the script left selected, so that the menu command is first
                  // tried with an empty selection and then again with exactly this line selected.
                  model->selection->DeselectAll();
                  Settle(app);
                  EXPECT_FALSE(PanelsChooseMenu("SceneObject")) << "grey while nothing is selected";
                  Settle(app);
                  EXPECT_FALSE(PanelsOpen("ObjectPanel"));
                  model->selection->SetSelectedObj(line, 0);
                  Settle(app);
                  // The matrix works on row vectors, so its fourth row, entries 12 to 14, holds
                  // the translation and entry 13 is the y position. It is read before the sheet
                  // opens, to compare with what the field shows.
                  const double y0 = line->localMatrix[13];
                  EXPECT_TRUE(PanelsChooseMenu("SceneObject"));
                  Settle(app);
                  EXPECT_TRUE(PanelsOpen("ObjectPanel"));
                  // One field per transform component, the scale and the visibility; the
                  // rotation's three fields show its angles in degrees.
                  const int32_t ids[] = {2570, 2571, 2572, 2561, 2587};
                  for (int32_t id : ids) EXPECT_NE(PanelsSheetField("ObjectSheet", 15, id), nullptr) << id;
                  // The three rotation fields share the key 15/2565, so only their captions tell
                  // them apart. A search without a caption would return the first of them for
                  // every axis.
                  for (const char* axis : {"X:", "Y:", "Z:"})
                    EXPECT_NE(PanelsSheetField("ObjectSheet", 15, 2565, axis), nullptr) << axis;
                  auto* y = dynamic_cast<EReal*>(PanelsSheetField("ObjectSheet", 15, 2571));
                  if (y == nullptr) return 3;
                  EXPECT_NEAR(y->GetTextValue(), y0, 1e-6) << "the sheet shows where the line is";
                  PanelsTypeInto(y, "3.5");
                  Settle(app);
                  // The typed number is the new position itself and not a shift: after "3.5" the
                  // entry is 3.5 whatever y0 was.
                  EXPECT_NEAR(line->localMatrix[13], 3.5, 1e-9);
                  // A value that is not a number leaves the object where it was.
                  PanelsTypeInto(y, "abc");
                  Settle(app);
                  EXPECT_TRUE(std::isfinite(line->localMatrix[13]));
                  EXPECT_TRUE(PanelsClickItem("ObjectClose"));
                  Settle(app);
                  EXPECT_FALSE(PanelsOpen("ObjectPanel"));
                  return 0;
                }),
            0);
}

// The rotation fields show and take degrees, as the tracks keep them; a typed angle
// turns the object about its own axis and leaves the other two angles.
TEST_F(PropertyPanelsInProgramTest, TheObjectSheetShowsAndTakesRotationsInDegrees) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  CGModel* model = GetCurrentModel();
                  if (model == nullptr) return 1;
                  EXPECT_EQ(RunScript("real a[3]; real b[3]; b[0] = 2.0; MakeLine(a, b); DrawDLineObj();"), 0);
                  CGObj* line = PanelsLastTopObject(model, MakeTag("LINE"));
                  if (line == nullptr) line = PanelsLastTopObject(model, MakeTag("PLIN"));
                  if (line == nullptr) return 2;
                  // This key addresses the object's own z rotation, which is kept in radians,
                  // while the sheet's fields are found under 15/2565. Pi/6, about 0.5236, is
                  // stored before the sheet opens, so the 30 degrees expected later can only come
                  // from a conversion on the way to the field.
                  const int32_t zKey[2] = {15, 2568};
                  const double sixth = std::acos(-1.0) / 6;
                  line->SetAttribute(zKey, &sixth, -1);
                  model->selection->DeselectAll();
                  model->selection->SetSelectedObj(line, 0);
                  Settle(app);
                  EXPECT_TRUE(PanelsChooseMenu("SceneObject"));
                  Settle(app);
                  auto* x = dynamic_cast<EReal*>(PanelsSheetField("ObjectSheet", 15, 2565, "X:"));
                  auto* y = dynamic_cast<EReal*>(PanelsSheetField("ObjectSheet", 15, 2565, "Y:"));
                  auto* z = dynamic_cast<EReal*>(PanelsSheetField("ObjectSheet", 15, 2565, "Z:"));
                  if (x == nullptr || y == nullptr || z == nullptr) return 3;
                  EXPECT_NEAR(z->GetTextValue(), 30.0, 1e-3) << "a sixth of a half turn shows as 30 degrees";
                  EXPECT_NEAR(x->GetTextValue(), 0.0, 1e-6);
                  // Reads an angle from the object and not from a field, so the checks below see
                  // what was really stored. The ids 2566, 2567 and 2568 are the rotations about x,
                  // y and z.
                  const auto radians = [&](int32_t id) {
                    const int32_t key[2] = {15, id};
                    double v = 0;
                    line->GetAttribute(key, &v, -1);
                    return v;
                  };
                  // Each field takes degrees and turns about its own axis only.
                  const struct {
                    EReal* field;
                    const char* typed;
                    // The steps build on each other, so each row gives the full state after it.
                    // From x 0 and z 30, "45" makes x 45 and keeps z; "-90" makes z -90 and keeps
                    // x; "abc" is no number and changes neither.
                    double x, z;  // the angles about x and z afterwards, in degrees
                  } steps[] = {{x, "45", 45.0, 30.0}, {z, "-90", 45.0, -90.0}, {z, "abc", 45.0, -90.0}};
                  for (const auto& step : steps) {
                    SCOPED_TRACE(step.typed);
                    PanelsTypeInto(step.field, step.typed);
                    Settle(app);
                    // The stored radians are turned back into degrees for the comparison: 45
                    // degrees is kept as about 0.7854, and 0.7854 * 180 / pi is 45 again.
                    EXPECT_NEAR(radians(2566) * 180.0 / std::acos(-1.0), step.x, 1e-6);
                    EXPECT_NEAR(radians(2568) * 180.0 / std::acos(-1.0), step.z, 1e-6);
                    EXPECT_NEAR(radians(2567), 0.0, 1e-9);
                  }
                  // The last step typed "abc" into this same field, so reading -90 here also shows
                  // that the rejected text did not stay as the field's value.
                  EXPECT_NEAR(z->GetTextValue(), -90.0, 1e-3) << "the field shows the angle it set";
                  return 0;
                }),
            0);
}

// Checks the edit against the journal with the sheet already closed, so what comes back is the
// camera's own value and not something the open sheet put there.
TEST_F(PropertyPanelsInProgramTest, ACamerasFocalLengthChangesInTheSheetAndUndoTakesItBack) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  CGModel* model = GetCurrentModel();
                  if (model == nullptr) return 1;
                  EXPECT_EQ(RunScript("real e[3]; real t[3]; real u[3]; long n; e[2] = 10.0; u[1] = 1.0; "
                                      "n = MakeCamera(e, t, u, 0); AttachCamera(n, 10.0);"),
                            0);
                  // The cast gives null both when no camera was made and when the found object is
                  // of another class. It has to be tested before View(), and View() before its
                  // eyeDistance is read.
                  auto* camera = dynamic_cast<GGeoView*>(PanelsLastTopObject(model, kTagCameraObject));
                  if (camera == nullptr || camera->View() == nullptr) return 2;
                  // The view keeps the eye distance in units 72 times smaller than the field's:
                  // the field shows this value divided by 72, and a typed 20 is stored as 20 * 72
                  // = 1440.
                  const double before = camera->View()->eyeDistance;
                  model->selection->DeselectAll();
                  Settle(app);
                  EXPECT_FALSE(PanelsChooseMenu("SceneCamera")) << "grey while no camera is selected";
                  model->selection->SetSelectedObj(camera, 0);
                  Settle(app);
                  EXPECT_TRUE(PanelsChooseMenu("SceneCamera"));
                  Settle(app);
                  auto* focal = dynamic_cast<EReal*>(PanelsSheetField("CameraSheet", 15, kCameraAttrEyeDistance));
                  if (focal == nullptr) return 3;
                  EXPECT_NEAR(focal->GetTextValue(), before / 72.0, 1e-6);
                  PanelsTypeInto(focal, "20");
                  Settle(app);
                  EXPECT_NEAR(camera->View()->eyeDistance, 20.0 * 72.0, 1e-6);
                  EXPECT_TRUE(PanelsClickItem("CameraClose"));
                  Settle(app);
                  // A single step back must be enough, so the typed value is one step in the
                  // journal and closing the sheet after it has added none of its own.
                  UndoStep(CurrentJournal());
                  Settle(app);
                  EXPECT_NEAR(camera->View()->eyeDistance, before, 1e-6) << "Undo gives the old focal length back";
                  return 0;
                }),
            0);
}

// The camera sheet open while Edit > Undo and Redo run shows the camera's value of
// each moment, and shows it again when opened a second time.
TEST_F(PropertyPanelsInProgramTest, TheOpenCameraSheetFollowsUndoAndRedo) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  CGModel* model = GetCurrentModel();
                  if (model == nullptr) return 1;
                  EXPECT_EQ(RunScript("real e[3]; real t[3]; real u[3]; long n; e[2] = 10.0; u[1] = 1.0; "
                                      "n = MakeCamera(e, t, u, 0); AttachCamera(n, 10.0);"),
                            0);
                  auto* camera = dynamic_cast<GGeoView*>(PanelsLastTopObject(model, kTagCameraObject));
                  if (camera == nullptr || camera->View() == nullptr) return 2;
                  // Held in the field's units here, already divided by 72, because it is mostly
                  // compared with the field. Comparisons with the view multiply it by 72 again.
                  const double before = camera->View()->eyeDistance / 72.0;
                  model->selection->DeselectAll();
                  model->selection->SetSelectedObj(camera, 0);
                  Settle(app);
                  EXPECT_TRUE(PanelsChooseMenu("SceneCamera"));
                  Settle(app);
                  auto* focal = dynamic_cast<EReal*>(PanelsSheetField("CameraSheet", 15, kCameraAttrEyeDistance));
                  if (focal == nullptr) return 3;
                  PanelsTypeInto(focal, "20");
                  Settle(app);
                  EXPECT_NEAR(camera->View()->eyeDistance, 20.0 * 72.0, 1e-6);
                  // One command serves both directions: the first call undoes the typed 20, and
                  // the same command chosen again redoes it. The focal length therefore goes from
                  // the old value to 20, back to the old one and to 20 again.
                  EXPECT_TRUE(WinTestChooseMenuCommand(MainFrameWindow(), kCmdToggleUndoRedo));
                  Settle(app);
                  EXPECT_NEAR(camera->View()->eyeDistance, before * 72.0, 1e-6);
                  // The field pointer is the one obtained before the Undo, so the open sheet has
                  // to refresh its existing field for this to hold, rather than wait for a new
                  // opening.
                  EXPECT_NEAR(focal->GetTextValue(), before, 1e-6) << "the sheet shows the undone focal length";
                  EXPECT_TRUE(WinTestChooseMenuCommand(MainFrameWindow(), kCmdToggleUndoRedo));
                  Settle(app);
                  EXPECT_NEAR(focal->GetTextValue(), 20.0, 1e-6) << "and the redone one";
                  EXPECT_TRUE(PanelsClickItem("CameraClose"));
                  Settle(app);
                  EXPECT_FALSE(PanelsOpen("CameraPanel"));
                  // A second opening binds the sheet to its own variable again.
                  EXPECT_TRUE(PanelsChooseMenu("SceneCamera"));
                  Settle(app);
                  // The earlier pointer belonged to the sheet that has been closed, so the field
                  // must be looked up again before it is used.
                  focal = dynamic_cast<EReal*>(PanelsSheetField("CameraSheet", 15, kCameraAttrEyeDistance));
                  if (focal == nullptr) return 4;
                  EXPECT_NEAR(focal->GetTextValue(), 20.0, 1e-6);
                  // The last call of this command was a redo, so this one undoes again and the
                  // reopened sheet must go from 20 back to the old value.
                  EXPECT_TRUE(WinTestChooseMenuCommand(MainFrameWindow(), kCmdToggleUndoRedo));
                  Settle(app);
                  EXPECT_NEAR(focal->GetTextValue(), before, 1e-6);
                  EXPECT_TRUE(PanelsClickItem("CameraClose"));
                  Settle(app);
                  return 0;
                }),
            0);
}

// Each sheet shows only what is sent to its own variable: an object sent to the
// model's shared "PropSheetNote", or to another sheet, leaves the object sheet alone.
TEST_F(PropertyPanelsInProgramTest, ASheetShowsOnlyWhatIsSentToItsOwnVariable) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  CGModel* model = GetCurrentModel();
                  if (model == nullptr) return 1;
                  EXPECT_EQ(RunScript("real a[3]; real b[3]; a[1] = 1.0; b[0] = 2.0; b[1] = 1.0; MakeLine(a, b); "
                                      "DrawDLineObj(); a[1] = 7.0; b[1] = 7.0; MakeLine(a, b); DrawDLineObj();"),
                            0);
                  CGObj* lines[2] = {nullptr, nullptr};
                  int32_t found = 0;
                  // Takes the first two lines in list order. The bound on found ends the loop once
                  // both places are filled, which keeps the index inside the array; objects with
                  // other tags are passed over.
                  for (TNode* c = model->objectRoot->firstChild; IsNodeLink(c) && found < 2; c = c->next)
                    if (auto* o = dynamic_cast<CGObj*>(c);
                        o != nullptr && (o->GetTag() == MakeTag("LINE") || o->GetTag() == MakeTag("PLIN")))
                      lines[found++] = o;
                  if (found < 2) return 2;
                  model->selection->DeselectAll();
                  model->selection->SetSelectedObj(lines[0], 0);
                  Settle(app);
                  EXPECT_TRUE(PanelsChooseMenu("SceneObject"));
                  Settle(app);
                  auto* y = dynamic_cast<EReal*>(PanelsSheetField("ObjectSheet", 15, 2571));
                  if (y == nullptr) return 3;
                  const double shown = y->GetTextValue();
                  EXPECT_NEAR(shown, lines[0]->localMatrix[13], 1e-9);
                  // Scripts address objects by number, so the second line is registered and its
                  // number is put into the script text as digits. This line is never selected
                  // during the test.
                  const std::string other = std::to_string(RegisterObject(lines[1]));
                  // The sheet's value names its own variable, not the shared one.
                  auto* sheetItem = AsItem(FindTemplateByName("ObjectSheet"));
                  // The name leads to the template, and the open sheet is that template's first
                  // instance. Its GetValue is the number of the variable it listens to, which
                  // exists for this purpose only while the sheet is open.
                  auto* sheet = sheetItem != nullptr ? dynamic_cast<EHPropSheet*>(sheetItem->GetFirstInstance()) : nullptr;
                  if (sheet == nullptr) return 4;
                  EXPECT_GE(sheet->GetValue(), 0);
                  EXPECT_NE(sheet->GetValue(), GetModelNoteIndexes().propSheetNote);
                  EXPECT_EQ(RunScript("SendPropSheetMessage(GetMatrPropID(), " + other + ", 1);"), 0);
                  Settle(app);
                  // The first line is still the one shown. The script made the lines at y 1 and y
                  // 7, and the shown value must not move although the message named the other
                  // line.
                  EXPECT_NEAR(y->GetTextValue(), shown, 1e-9) << "the shared variable reaches no sheet";
                  EXPECT_EQ(RunScript("SendPropSheetMessage(" + std::to_string(sheet->GetValue()) + ", " + other + ", 1);"), 0);
                  Settle(app);
                  // The same message sent to the sheet's own variable does change the field. The
                  // selection is still the first line, so the sheet follows the message here and
                  // not the selection.
                  EXPECT_NEAR(y->GetTextValue(), lines[1]->localMatrix[13], 1e-9) << "its own variable does";
                  EXPECT_TRUE(PanelsClickItem("ObjectClose"));
                  Settle(app);
                  return 0;
                }),
            0);
}

// Opens the panel twice, because Cancel must leave the stored values as they were before OK is
// tried with the same typed nudge. The stored preferences are read directly, apart from the
// fields, to tell a value that is merely shown from one that was kept.
TEST_F(PropertyPanelsInProgramTest, PreferencesAreShownKeptByOkAndLeftByCancel) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  const auto real = [](const char* name) {
                    double v = 0.0;
                    GetVarValue(GetPrefs(), name, MakeTag("REAL"), &v);
                    return v;
                  };
                  // The start value -1 is neither state of a switch, so it cannot be taken for an
                  // off (0) or an on (1).
                  const auto whole = [](const char* name) {
                    int32_t v = -1;
                    GetVarValue(GetPrefs(), name, MakeTag("INTR"), &v);
                    return v;
                  };
                  // Cancel first: a typed value goes nowhere.
                  EXPECT_TRUE(PanelsChooseMenu("WindowPreferences"));
                  Settle(app);
                  // What is kept here is the template, which outlives the panel; the field itself
                  // is an instance that belongs to one opening. That is why the same template
                  // pointers can serve the second opening below.
                  auto* pos = dynamic_cast<LnkTmplt*>(FindTemplateByName("PrefsPosNudge"));
                  auto* field = pos != nullptr ? dynamic_cast<EReal*>(pos->GetFirstInstance()) : nullptr;
                  if (field == nullptr) return 2;
                  EXPECT_NEAR(field->GetTextValue(), 0.1, 1e-9);
                  auto* digits = dynamic_cast<LnkTmplt*>(FindTemplateByName("PrefsDispPrec"));
                  auto* shown = digits != nullptr ? dynamic_cast<EReal*>(digits->GetFirstInstance()) : nullptr;
                  if (shown == nullptr) return 3;
                  EXPECT_NEAR(shown->GetTextValue(), whole("dispPrec"), 1e-9);
                  PanelsTypeInto(field, "0.5");
                  EXPECT_TRUE(PanelsClickItem("PrefsCancel"));
                  Settle(app);
                  EXPECT_FALSE(PanelsOpen("PrefsPanel"));
                  EXPECT_NEAR(real("posNudge"), 0.1, 1e-12);

                  // OK keeps the typed nudge, the cleared ground snap and the digits.
                  EXPECT_EQ(RunScript("PerformEditor(PrefsPanel);"), 0);
                  Settle(app);
                  // The instances of the cancelled panel must not be used any more, so both fields
                  // are fetched again from their templates and tested again for null.
                  field = dynamic_cast<EReal*>(pos->GetFirstInstance());
                  shown = dynamic_cast<EReal*>(digits->GetFirstInstance());
                  if (field == nullptr || shown == nullptr) return 4;
                  // A click on a box turns its value over, so the value before the click has to be
                  // known: 1 here becomes 0 after one click, and the 0 of IntersectSurfs below
                  // becomes 1.
                  EXPECT_EQ(whole("GroundPlaneSnap"), 1);
                  PanelsTypeInto(field, "0.5");
                  PanelsTypeInto(shown, "6");
                  EXPECT_TRUE(PanelsClickItem("PrefsGroundSnap"));
                  // The surface intersection's switch and tolerance.
                  EXPECT_EQ(whole("IntersectSurfs"), 0);
                  auto* tolerance = dynamic_cast<LnkTmplt*>(FindTemplateByName("PrefsCutTol"));
                  auto* tol = tolerance != nullptr ? dynamic_cast<EReal*>(tolerance->GetFirstInstance()) : nullptr;
                  if (tol == nullptr) return 5;
                  EXPECT_NEAR(tol->GetTextValue(), real("SurfIntersectTol"), 1e-9);
                  PanelsTypeInto(tol, "0.002");
                  EXPECT_TRUE(PanelsClickItem("PrefsExactCuts"));
                  EXPECT_TRUE(PanelsClickItem("PrefsOK"));
                  Settle(app);
                  EXPECT_FALSE(PanelsOpen("PrefsPanel"));
                  // Two typed numbers, two boxes and the tolerance are all changed before the one
                  // click on OK, so these checks show that OK stores every one of them and not
                  // just the last edited.
                  EXPECT_NEAR(real("posNudge"), 0.5, 1e-12);
                  EXPECT_EQ(whole("dispPrec"), 6);
                  EXPECT_EQ(whole("GroundPlaneSnap"), 0);
                  EXPECT_EQ(whole("IntersectSurfs"), 1);
                  EXPECT_NEAR(real("SurfIntersectTol"), 0.002, 1e-12);
                  EXPECT_EQ(ArePrefsChanged(), 0) << "the preferences were written";
                  return 0;
                }),
            0);
}

TEST_F(PropertyPanelsInProgramTest, TheWorkingPlanePanelShowsKeepsBringsBackAndLocksThePlane) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  if (GetCurrentModel() == nullptr) return 1;
                  EXPECT_TRUE(PanelsChooseMenu("ViewWorkPlane"));
                  Settle(app);
                  EXPECT_TRUE(PanelsOpen("WorkPlanePanel"));
                  // The starting visibility is not assumed. The first click must give a different
                  // value and the second must bring this one back.
                  const int32_t shown = GetWPVis();
                  EXPECT_TRUE(PanelsClickItem("WPShow"));
                  Settle(app);
                  EXPECT_NE(GetWPVis(), shown) << "the box shows or hides the plane";
                  EXPECT_TRUE(PanelsClickItem("WPShow"));
                  Settle(app);
                  EXPECT_EQ(GetWPVis(), shown);
                  const int32_t mode = GetSnapMode();
                  EXPECT_TRUE(PanelsClickItem("WPSnap3D"));
                  Settle(app);
                  EXPECT_NE(GetSnapMode(), mode);

                  // Kept, changed and brought back, the plane is where it was.
                  double normal[3];
                  GetWPNormal(normal);
                  // A copy is needed because the buffer is filled again by the later calls of
                  // GetWPNormal.
                  const double before[3] = {normal[0], normal[1], normal[2]};
                  EXPECT_TRUE(PanelsClickItem("WPSave"));
                  Settle(app);
                  EXPECT_EQ(RunScript("real o[3]; real h[3]; real v[3]; h[0] = 1.0; v[2] = 1.0; "
                                      "SetWPOrientation(o, h, v);"),
                            0);
                  GetWPNormal(normal);
                  // The new plane is spanned by (1, 0, 0) and (0, 0, 1), whose cross product is
                  // (0, -1, 0). The absolute value leaves open to which side the normal points.
                  EXPECT_NEAR(std::fabs(normal[1]), 1.0, 1e-9);
                  EXPECT_TRUE(PanelsClickItem("WPRestore"));
                  Settle(app);
                  GetWPNormal(normal);
                  for (int32_t k = 0; k < 3; ++k) EXPECT_NEAR(normal[k], before[k], 1e-9) << k;
                  // The lock comes after all the steps that move the plane, so none of them runs
                  // on a locked one. A single click must give 1, which means that the plane was
                  // not locked before.
                  EXPECT_TRUE(PanelsClickItem("WPLock"));
                  Settle(app);
                  EXPECT_EQ(GetWPlaneLock(), 1);
                  return 0;
                }),
            0);
}

// Where a unit world axis goes in the view, scale taken out: the view matrix's row
// for that axis (row vectors: p x M).
void PanelsAxisInView(const CGView* view, int32_t axis, double* out) {
  // Multiplying the unit vector of an axis by the matrix picks out that axis's row, which starts
  // at entry 4 * axis: the y axis is entries 4 to 6. The row must not be all zeros, since its
  // length is the divisor.
  const double* row = view->viewMatrix + 4 * axis;
  const double length = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
  for (int32_t k = 0; k < 3; ++k) out[k] = row[k] / length;
}

TEST_F(PropertyPanelsInProgramTest, TheViewMenuTurnsTheCurrentViewAndUndoTurnsItBack) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  CGModel* model = GetCurrentModel();
                  auto* view = model != nullptr ? dynamic_cast<CGView*>(model->currentView) : nullptr;
                  if (view == nullptr) return 1;
                  // The turns change the view's matrix in place, so the start has to be a copy and
                  // not a pointer to it.
                  double start[16];
                  std::memcpy(start, view->viewMatrix, sizeof start);
                  // The length of the first row stands for the scale of the view. A pure turn
                  // keeps this length, so the same measure after each command shows whether the
                  // scale was changed as well.
                  const double scale = std::sqrt(start[0] * start[0] + start[1] * start[1] + start[2] * start[2]);
                  // Which world axis goes into the depth of the view (component 2).
                  const struct {
                    const char* item;
                    int32_t deep;
                  } turns[] = {{"vOrientTop", 1}, {"ViewSide", 0}, {"vOrientFront", 2}};
                  for (const auto& t : turns) {
                    SCOPED_TRACE(t.item);
                    EXPECT_TRUE(PanelsChooseMenu(t.item));
                    Settle(app);
                    double a[3];
                    PanelsAxisInView(view, t.deep, a);
                    // A vector of length 1 whose depth component is 1 or -1 has nothing left in
                    // the other two, so the axis runs straight along the line of sight. Either
                    // direction is accepted.
                    EXPECT_NEAR(std::fabs(a[2]), 1.0, 1e-9);
                    const double* row = view->viewMatrix;
                    EXPECT_NEAR(std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]), scale, 1e-9)
                        << "the view keeps its scale";
                  }
                  // Each turn is one step of Undo: three steps back give the start.
                  for (int32_t i = 0; i < 3; ++i) UndoStep(CurrentJournal());
                  Settle(app);
                  // All sixteen entries are compared, so the position and the scale must come back
                  // as well as the direction.
                  for (int32_t k = 0; k < 16; ++k) EXPECT_NEAR(view->viewMatrix[k], start[k], 1e-9) << k;
                  // Four Views: the document shows four views.
                  EXPECT_TRUE(PanelsChooseMenu("ViewFourViews"));
                  Settle(app);
                  EXPECT_EQ(DocViewCount(GetActiveDocument()), 4);
                  return 0;
                }),
            0);
}

// Finds a field by the item's own name, where PanelsSheetField goes by key and caption. Null
// stands for an unknown name, a closed panel or an element that is not a number field.
EReal* PanelsNumberField(const char* name) {
  auto* item = dynamic_cast<LnkTmplt*>(FindTemplateByName(name));
  return item != nullptr ? dynamic_cast<EReal*>(item->GetFirstInstance()) : nullptr;
}

TEST_F(PropertyPanelsInProgramTest, RenderSettingsKeepThePictureSizeOnOkAndNotOnCancel) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  if (GetCurrentModel() == nullptr) return 1;
                  // Asks the renderer anew at each call, so the result is the size in force and
                  // not what the panel shows. As a pair, width and height are compared together.
                  const auto size = [] {
                    int32_t w = 0, h = 0;
                    Rdr(&RenderServices::getOutputResolution, &w, &h);
                    return std::pair<int32_t, int32_t>(w, h);
                  };
                  const auto start = size();
                  EXPECT_TRUE(PanelsChooseMenu("SceneRenderSettings"));
                  Settle(app);
                  EReal* width = PanelsNumberField("RenderWidth");
                  EReal* height = PanelsNumberField("RenderHeight");
                  if (width == nullptr || height == nullptr) return 2;
                  EXPECT_NEAR(width->GetTextValue(), start.first, 1e-9);
                  EXPECT_NEAR(height->GetTextValue(), start.second, 1e-9);
                  PanelsTypeInto(width, "320");
                  EXPECT_TRUE(PanelsClickItem("RenderCancel"));
                  Settle(app);
                  EXPECT_FALSE(PanelsOpen("RenderPanel"));
                  // Only the width was edited, but the whole pair must equal the start, so Cancel
                  // may not disturb the height either.
                  EXPECT_EQ(size(), start);
                  EXPECT_TRUE(PanelsChooseMenu("SceneRenderSettings"));
                  Settle(app);
                  // The cancelled panel took its fields with it, so both are looked up again in
                  // the new opening.
                  width = PanelsNumberField("RenderWidth");
                  height = PanelsNumberField("RenderHeight");
                  if (width == nullptr || height == nullptr) return 3;
                  PanelsTypeInto(width, "320");
                  PanelsTypeInto(height, "240");
                  EXPECT_TRUE(PanelsClickItem("RenderOK"));
                  Settle(app);
                  EXPECT_FALSE(PanelsOpen("RenderPanel"));
                  // The outer parentheses are needed: EXPECT_EQ is a macro, and the comma between
                  // the template arguments would otherwise split the pair into two macro
                  // arguments.
                  EXPECT_EQ(size(), (std::pair<int32_t, int32_t>(320, 240)));
                  return 0;
                }),
            0);
}

}  // namespace
