// The light panel of the shipped interface in the started program: Scene > Light
// Properties is grey until a light is selected, its sheet shows the selected light,
// and the intensity typed there and the switch change the light and the shaded view
// at once; Close keeps the change as one step of Undo, which gives the light back to
// the byte.
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/Item.h"
#include "app/MainFrame.h"
#include "app/Menu.h"
#include "core/Journal.h"
#include "model/views/CGLight.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/editing/CGSelect.h"
#include "model/document/ModelMembers.h"
#include "model/services/RenderViewLink.h"
#include "model/views/ShaderEntry.h"
#include "platform/glimra/Renderer.h"
#include "render/RendererFacade.h"
#include "platform/win/WinTest.h"
#include "tests/app/ScriptedProgramTest.h"
#include "ui/EControl.h"
#include "ui/EReal.h"

namespace {

using LightPanelInProgramTest = ScriptedProgramTest;

// A field's key is the base of its light entry plus the field's offset. LightPanelField looks for
// this sum in the sheet's items.
constexpr int32_t kLightPanelIntensityKey = kLightEntryLocal + kLightFieldIntensity;
constexpr int32_t kLightPanelOnKey = kLightEntryLocal + kLightFieldOn;

// GetUndoState fills all three values, but only the one for undo matters here.
bool LightPanelCanUndo() {
  int32_t canRedo = 0, canUndo = 0, lastWasUndo = 0;
  GetUndoState(CurrentJournal(), &canRedo, &canUndo, &lastWasUndo);
  return canUndo != 0;
}

// Searches depth first, each item before its children. An item with the right key but no window
// instance does not end the search, which goes on into its children and then its siblings.
// IsNodeLink ends the walk along the siblings. The result is null when nothing fits.
EWindow* LightPanelFindField(TNode* node, int32_t id) {
  for (TNode* c = node->firstChild; IsNodeLink(c); c = c->next) {
    if (Item* item = AsItem(c); item != nullptr && item->dictKey[0] == kShaderAttributeKind && item->dictKey[1] == id)
      if (auto* element = dynamic_cast<EWindow*>(item->GetFirstInstance())) return element;
    if (EWindow* found = LightPanelFindField(c, id)) return found;
  }
  return nullptr;
}

// Null means either that the sheet was not found or that no matching item has a window, so callers
// check it before clicking.
EWindow* LightPanelField(int32_t id) {
  auto* sheet = dynamic_cast<TNode*>(FindTemplateByName("LightSheet"));
  return sheet != nullptr ? LightPanelFindField(sheet, id) : nullptr;
}

// False covers both an item that was not found and a command that could not be chosen. The first
// test reads the second case as the grey state.
bool LightPanelChooseMenu(const char* name) {
  MenuItem* item = AsMenuItem(FindTemplateByName(name));
  return item != nullptr && WinTestChooseMenuCommand(MainFrameWindow(), item->command);
}

// Finding the template is not enough, since it can be there with no window made from it. The panel
// counts as open only while the template has an instance.
bool LightPanelIsOpen() {
  auto* window = dynamic_cast<LnkTmplt*>(FindTemplateByName("LightPanel"));
  return window != nullptr && window->GetFirstInstance() != nullptr;
}

// GetWindowRect gives screen coordinates, so the click point is on the screen too: edges at 100
// and 180 give 140.
void LightPanelClickCentre(EWindow* element) {
  RECT r{};
  GetWindowRect(element->window, &r);
  WinTestClick((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// The click puts the field in use, and the keys before the typing let the new text take the place
// of the old, as the tests expect exactly the typed number. Tab then leaves the field, and callers
// look at the light only after that and a Settle.
void LightPanelTypeInto(EWindow* field, const char* text) {
  LightPanelClickCentre(field);
  WinTestKeyStroke(VK_HOME);
  WinTestKeyStroke(VK_END, 1);
  WinTestType(text);
  WinTestKeyStroke(VK_TAB);
}

// The sum of red, green and blue over the active view's picture, the whole window
// drawn again with nothing selected, so that only the shading differs between sums.
// A sphere of radius 3 at the origin, shaded, and a point light made for it, moved to
// (x, y, 20); null when the light or its shader was not made.
CGLocLit* LightPanelLightBeforeASphere(CGModel* model, double x, double y) {
  // The ASSERT macros return without a value and so cannot be used in a function that returns a
  // pointer. Failures are reported with EXPECT, and a null result tells the caller to stop.
  EXPECT_EQ(ScriptedProgramTest::RunScript("real c[3]; CreateSphere(c, 3.0); SetRenderStyle(16); MakeLocalLight();"), 0);
  auto* light = dynamic_cast<CGLocLit*>(model->currentLight);
  if (light == nullptr || light->LightObject() == nullptr || light->shader == nullptr) return nullptr;
  CGObj* object = light->LightObject();
  // Elements 12 to 14 hold the position. They are written directly into the object, so
  // SetLightMatrix and Refresh must follow to carry the new place over to the light.
  object->localMatrix[12] = x;
  object->localMatrix[13] = y;
  object->localMatrix[14] = 20.0;
  light->SetLightMatrix(nullptr);
  light->Refresh();
  return light;
}

// Leaves nothing selected, so a caller that needs the light selected must select it again
// afterwards. The result is 0 when the update script fails or there is no 24-bit picture. A first
// sum of 0 makes the later "darker than" checks fail, as no unsigned sum is below it.
uint64_t LightPanelViewBrightness(Applicat* app, CGModel* model) {
  model->selection->DeselectAll();
  model->NotifyObjChanged(nullptr);
  model->objectRoot->SetObjFlagsTree(kObjChanged, 1);
  if (ScriptedProgramTest::RunScript("ModelUpdate();") != 0) return 0;
  ScriptedProgramTest::Settle(app);
  // The picture is fetched, updated and read between entering and leaving the view, and released
  // before the view is left.
  model->activeRenderView->EnterRenderView();
  RdrImage* image = RdrGetImage();
  RdrUpdateImage(0);
  uint64_t sum = 0;
  if (image != nullptr && image->bitsPerPixel == 24)
    for (int32_t y = 0; y < image->rows; ++y) {
      // Rows are stepped by bytesPerRow, while only 3 bytes per column are added, so padding at
      // the end of a row stays out of the sum. With 5 columns, 15 bytes count even if the row
      // takes 16.
      const uint8_t* row = image->pixels + static_cast<size_t>(y) * image->bytesPerRow;
      for (int32_t x = 0; x < 3 * image->columns; ++x) sum += row[x];
    }
  RdrReleaseImage();
  model->activeRenderView->LeaveRenderView();
  return sum;
}

// What the light hands the renderer and keeps in its record, as bytes.
std::vector<uint8_t> LightPanelBytes(const CGLight* light) {
  // The bytes are copied, so a snapshot stays as it was while the light changes. The switch shows
  // up through the intensity inside the light record, which is 0 when off. The entry id, cone and
  // range of the shader are not added on their own, so the spot test compares them separately.
  std::vector<uint8_t> bytes;
  const auto add = [&bytes](const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
  };
  add(light->shader->colour, sizeof light->shader->colour);
  add(&light->shader->intensity, sizeof light->shader->intensity);
  add(light->shader->name, sizeof light->shader->name);
  add(&light->shader->light, sizeof light->shader->light);
  return bytes;
}

TEST_F(LightPanelInProgramTest, TheSheetDimsTheSelectedLightAndUndoGivesItBack) {
  // The function returns 0 when it reaches its end. The codes 1 to 4 tell which thing the test
  // needs was missing: the model or its view, the light, a field of the sheet, or the Close
  // button.
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  CGModel* model = GetCurrentModel();
                  if (model == nullptr || model->activeRenderView == nullptr) return 1;
                  // The light stands in front of the sphere, where the view looks from.
                  CGLocLit* light = LightPanelLightBeforeASphere(model, 2.0, 4.0);
                  if (light == nullptr) return 2;
                  CGObj* object = light->LightObject();
                  model->selection->DeselectAll();
                  const uint64_t bright = LightPanelViewBrightness(app, model);
                  EXPECT_EQ(RunScript("ModelUpdate();"), 0);
                  Settle(app);
                  EXPECT_FALSE(LightPanelChooseMenu("SceneLight")) << "grey while no light is selected";
                  Settle(app);
                  EXPECT_FALSE(LightPanelIsOpen());

                  // The brightness measurement above cleared the selection, so the light is
                  // selected here for the first time since then. After the update it must also be
                  // the model's current light.
                  model->selection->SetSelectedObj(object, 0);
                  EXPECT_EQ(RunScript("ModelUpdate();"), 0);
                  Settle(app);
                  EXPECT_EQ(model->currentLight, light);
                  const std::vector<uint8_t> before = LightPanelBytes(light);
                  // Making the sphere and the light may have left steps in the journal. With those
                  // cleared, an undo step found later comes from the panel.
                  ClearJournal(CurrentJournal());
                  EXPECT_TRUE(LightPanelChooseMenu("SceneLight"));
                  Settle(app);
                  EXPECT_TRUE(LightPanelIsOpen());
                  // The casts also check the kind of each control: a number field for the
                  // intensity and a switch for on and off.
                  auto* intensity = dynamic_cast<EReal*>(LightPanelField(kLightPanelIntensityKey));
                  auto* on = dynamic_cast<EControl*>(LightPanelField(kLightPanelOnKey));
                  EXPECT_NE(LightPanelField(kLightEntryLocal + kLightFieldColour), nullptr);
                  if (intensity == nullptr || on == nullptr) return 3;
                  EXPECT_NEAR(intensity->GetTextValue(), light->shader->intensity, 1e-9) << "the sheet shows the light";
                  EXPECT_EQ(on->GetValue(), 1);

                  LightPanelTypeInto(intensity, "0.25");
                  Settle(app);
                  // 0.25 is a power of two and exact in both double and float, so the typed value
                  // and the renderer's copy can be compared without a tolerance.
                  EXPECT_EQ(light->shader->intensity, 0.25);
                  EXPECT_EQ(light->shader->light.intensity, 0.25f);
                  const uint64_t dimmer = LightPanelViewBrightness(app, model);
                  EXPECT_LT(dimmer, bright) << "a weaker light shows a darker sphere";

                  // The measurement has just deselected the light, yet the panel stays open and
                  // its switch must still act on the same light.
                  LightPanelClickCentre(on);
                  Settle(app);
                  EXPECT_FALSE(light->shader->LightIsOn());
                  // There are two intensities: the shader's own keeps the typed number, while the
                  // one in the light record drops to 0 when the light is off. Switching on again
                  // therefore has a value to return to.
                  EXPECT_EQ(light->shader->light.intensity, 0.0f);
                  EXPECT_EQ(light->shader->intensity, 0.25) << "off keeps the intensity";
                  const uint64_t dark = LightPanelViewBrightness(app, model);
                  EXPECT_LT(dark, dimmer) << "a light switched off lights nothing";

                  EXPECT_FALSE(LightPanelCanUndo()) << "no step while the panel is open";
                  auto* click = AsItem(FindTemplateByName("LightClose"));
                  if (click == nullptr || click->GetFirstInstance() == nullptr) return 4;
                  LightPanelClickCentre(static_cast<EWindow*>(click->GetFirstInstance()));
                  Settle(app);
                  EXPECT_FALSE(LightPanelIsOpen());
                  EXPECT_EQ(light->shader->intensity, 0.25) << "Close keeps the change";
                  EXPECT_FALSE(light->shader->LightIsOn());
                  EXPECT_TRUE(LightPanelCanUndo());
                  // A single step has to take back both edits, the intensity and the switch.
                  UndoStep(CurrentJournal());
                  EXPECT_EQ(RunScript("ModelUpdate();"), 0);
                  Settle(app);
                  EXPECT_EQ(LightPanelBytes(light), before) << "Undo gives the light back to the byte";
                  // The sums must be equal, not just close: the same light on the same scene has
                  // to draw the same picture.
                  EXPECT_EQ(LightPanelViewBrightness(app, model), bright);
                  // The measurement in between deselects and updates the model, and the step must
                  // still be there to redo, again with both edits in it.
                  RedoStep(CurrentJournal());
                  Settle(app);
                  EXPECT_EQ(light->shader->intensity, 0.25);
                  EXPECT_FALSE(light->shader->LightIsOn());
                  return 0;
                }),
            0);
}

// The panel makes the selected point light a spot light and narrows its cone and its
// range: the sphere in front of it darkens with each; a value out of its range is
// refused; Close keeps it all as one step, whose Undo gives the point light back.
TEST_F(LightPanelInProgramTest, TheSpotFieldsNarrowTheLightAndUndoGivesThePointLightBack) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  CGModel* model = GetCurrentModel();
                  if (model == nullptr || model->activeRenderView == nullptr) return 1;
                  // In front of the sphere; its beam (the frame's -z axis) points at it.
                  CGLocLit* light = LightPanelLightBeforeASphere(model, 0.0, 0.0);
                  if (light == nullptr) return 2;
                  CGObj* object = light->LightObject();
                  const uint64_t bright = LightPanelViewBrightness(app, model);
                  // Selected only after the measurement, which would have cleared the selection.
                  model->selection->SetSelectedObj(object, 0);
                  EXPECT_EQ(RunScript("ModelUpdate();"), 0);
                  Settle(app);
                  const std::vector<uint8_t> before = LightPanelBytes(light);
                  ClearJournal(CurrentJournal());
                  EXPECT_TRUE(LightPanelChooseMenu("SceneLight"));
                  Settle(app);
                  // The keys are built on the point light's entry, also for the spot fields. The
                  // controls are looked up once, while the light is still a point light, and used
                  // on after its entry has changed.
                  auto* spot = dynamic_cast<EControl*>(LightPanelField(kLightEntryLocal + kLightFieldSpot));
                  auto* cone = dynamic_cast<EReal*>(LightPanelField(kLightEntryLocal + kLightFieldCone));
                  auto* spread = dynamic_cast<EReal*>(LightPanelField(kLightEntryLocal + kLightFieldSpread));
                  auto* range = dynamic_cast<EReal*>(LightPanelField(kLightEntryLocal + kLightFieldRange));
                  auto* falloff = dynamic_cast<EReal*>(LightPanelField(kLightEntryLocal + kLightFieldFalloff));
                  if (spot == nullptr || cone == nullptr || spread == nullptr || range == nullptr || falloff == nullptr)
                    return 3;
                  EXPECT_EQ(spot->GetValue(), 0);
                  // A point light already carries the default cone and falloff, so the sheet has
                  // numbers to show before the switch is clicked.
                  EXPECT_NEAR(cone->GetTextValue(), kLightDefaultCone, 1e-9) << "the sheet shows the light's beam";
                  EXPECT_NEAR(falloff->GetTextValue(), kLightDefaultFalloff, 1e-9);

                  LightPanelClickCentre(spot);
                  Settle(app);
                  EXPECT_EQ(light->shader->entryId, kLightEntrySpot);
                  // The default cone holds the whole sphere.
                  EXPECT_EQ(LightPanelViewBrightness(app, model), bright);
                  // Seen from 20 units away, a sphere of radius 3 reaches about 8.6 degrees to
                  // each side of the axis (the arcsine of 3/20). A cone of 4 degrees therefore
                  // leaves its outer part unlit.
                  LightPanelTypeInto(cone, "4");
                  Settle(app);
                  EXPECT_EQ(light->shader->cone, 4.0);
                  LightPanelTypeInto(spread, "0");
                  Settle(app);
                  // Measured with both cone and spread set, so that the later check on the range
                  // differs from this sum by the range alone.
                  const uint64_t narrow = LightPanelViewBrightness(app, model);
                  EXPECT_LT(narrow, bright) << "a narrow cone lights a spot of the sphere";
                  // Refused means that the earlier 4 stays; the value is not moved to the nearest
                  // allowed one.
                  LightPanelTypeInto(cone, "200");
                  Settle(app);
                  EXPECT_EQ(light->shader->cone, 4.0) << "a cone of 200 degrees is refused";
                  // The light is at height 20 and the top of the sphere at 3, so the nearest lit
                  // point is 17 away, well past a reach of 10.
                  LightPanelTypeInto(range, "10");
                  Settle(app);
                  EXPECT_EQ(light->shader->light.reach, 10.0f);
                  EXPECT_LT(LightPanelViewBrightness(app, model), narrow) << "the sphere lies beyond the range";

                  auto* close = AsItem(FindTemplateByName("LightClose"));
                  if (close == nullptr || close->GetFirstInstance() == nullptr) return 4;
                  LightPanelClickCentre(static_cast<EWindow*>(close->GetFirstInstance()));
                  Settle(app);
                  EXPECT_FALSE(LightPanelIsOpen());
                  EXPECT_EQ(light->shader->entryId, kLightEntrySpot) << "Close keeps the spot light";
                  EXPECT_TRUE(LightPanelCanUndo());
                  // One step covers the change of kind as well as the cone, spread and range, so
                  // the entry id must return together with the default numbers.
                  UndoStep(CurrentJournal());
                  EXPECT_EQ(RunScript("ModelUpdate();"), 0);
                  Settle(app);
                  EXPECT_EQ(light->shader->entryId, kLightEntryLocal);
                  EXPECT_EQ(light->shader->cone, kLightDefaultCone);
                  EXPECT_EQ(light->shader->range, kLightDefaultRange);
                  EXPECT_EQ(LightPanelBytes(light), before) << "Undo gives the point light back to the byte";
                  EXPECT_EQ(LightPanelViewBrightness(app, model), bright);
                  return 0;
                }),
            0);
}

}  // namespace
