// Lights and materials: the groups' fixed defaults, the records read back byte for
// byte with their shader entries, light changes and shader changes with undo, and
// what the factory makes for the light, camera and named-object tags; a light's
// fields and switch, and the words that give and set the current light.
#include <cmath>
#include <string>
#include <vector>

#include "core/Journal.h"
#include "core/NamedObject.h"
#include "model/services/EditHooks.h"
#include "model/document/LinkNote.h"
#include "model/views/ShaderEntry.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/korvath/Stream.h"
#include "tests/platform/korvath/StreamBytes.h"
#include "render/ModelRenderServices.h"
#include "tests/model/ModelOwnersSupport.h"
#include "tests/model/WordTestSupport.h"

namespace {

class LightsAndMaterialsTest : public ModelOwnersTest {
 protected:
  // The catalog's entries come before the model that copies them, and go after it.
  void SetUp() override {
    ModelTest::SetUp();
    InstallModelRenderServices();
    InstallDefaultShaderEntries();
    ModelOwnersTest::MakeOwnersModel();
  }
  void TearDown() override {
    if (model != nullptr) model->Delete();
    model = nullptr;
    RemoveDefaultShaderEntries();
    RemoveModelRenderServices();
    ModelOwnersTest::TearDown();
  }
  std::string Save(CGModel* m) {
    return Written([m] { return m->WriteFile(); });
  }
  void Load(CGModel* m, const std::string& bytes) {
    ReadFrom(bytes, [m] {
      m->ReadFile();
      return 0;
    });
  }
};

TEST_F(LightsAndMaterialsTest, ANewModelHasOneFixedDefaultLightAndMaterial) {
  struct Case {
    CGGroup* group;
    TypeTag tag;
    const char* name;
    CGLink* current;
  };
  const Case cases[] = {{model->lightGroup, kTagLocalLight, "Default light", model->currentLight},
                        {model->materialGroup, kTagMaterial, "Default material", model->currentMaterial}};
  for (const Case& c : cases) {
    ASSERT_TRUE(IsNodeLink(c.group->firstChild));
    auto* member = static_cast<CGLink*>(c.group->firstChild);
    EXPECT_FALSE(IsNodeLink(member->next));
    EXPECT_EQ(member->GetTag(), c.tag);
    EXPECT_STREQ(member->GetNameText(), c.name);
    EXPECT_NE(member->linkFlags & kLinkFixed, 0);
    EXPECT_EQ(c.group->current, member);
    EXPECT_EQ(c.current, member);
    // The fixed default cannot be taken out or deleted.
    TNode* parent = nullptr;
    int32_t index = 0;
    member->Detach(&parent, &index);
    EXPECT_EQ(member->parent, c.group);
  }
  // Each has a copy of the catalog's default entry, named after it.
  auto* light = static_cast<CGLight*>(model->lightGroup->firstChild);
  ASSERT_NE(light->shader, nullptr);
  EXPECT_EQ(light->shader->entryId, kLightEntryLocal);
  EXPECT_STREQ(light->shader->GetName(), "Default light");
}

TEST_F(LightsAndMaterialsTest, LightsAndMaterialsReadBackWithTheirShadersByteForByte) {
  CreateLayer();
  auto* lamp = static_cast<CGLight*>(CreateByTag(kTagLight));
  ASSERT_NE(lamp, nullptr);
  EXPECT_EQ(lamp->GetTag(), kTagLocalLight) << "a light asked for by its base tag is a local light";
  lamp->SetName("Lamp");
  lamp->Attach(model->lightGroup, kAttachLast);
  const double colour[4] = {1.0, 0.5, 0.0, 0.0}, intensity = 0.75;
  const int32_t colourKey[2] = {kShaderAttributeKind, kLightEntryLocal + 1};
  const int32_t intensityKey[2] = {kShaderAttributeKind, kLightEntryLocal + 2};
  EXPECT_EQ(lamp->SetAttribute(colourKey, colour, 0), 1);
  EXPECT_EQ(lamp->SetAttribute(intensityKey, &intensity, 0), 1);
  double m[16];
  MatIdent(4, m);
  m[12] = -3.0;
  m[14] = 2.5;
  lamp->SetLightMatrix(m);
  auto* paint = static_cast<CGMaterial*>(CreateByTag(kTagMaterial));
  paint->SetCaption("Paint");
  const double red[4] = {0.9, 0.1, 0.1, 0.0};
  const int32_t surfaceKey[2] = {kShaderAttributeKind, kSurfaceColourKey};
  EXPECT_EQ(paint->SetAttribute(surfaceKey, red, 0), 1);
  paint->Attach(model->materialGroup, kAttachLast);
  Add(model->objectRoot, "thing")->SetMaterial(paint);

  const std::string first = Save(model);
  CGModel* copy = CObject::New<CGModel>();
  ASSERT_EQ(copy->InitModel(), 0);
  Load(copy, first);
  ASSERT_EQ(ModelErrorCode(), 0);
  EXPECT_EQ(Save(copy), first);

  auto* readLamp = static_cast<CGLight*>(copy->lightGroup->firstChild->next);
  ASSERT_NE(readLamp, nullptr);
  EXPECT_STREQ(readLamp->GetNameText(), "Lamp");
  double got[4] = {};
  EXPECT_EQ(readLamp->GetAttribute(colourKey, got, 0), 1);
  EXPECT_EQ(std::vector<double>(got, got + 4), std::vector<double>(colour, colour + 4));
  double gotIntensity = 0;
  readLamp->GetAttribute(intensityKey, &gotIntensity, 0);
  EXPECT_EQ(gotIntensity, intensity);
  EXPECT_EQ(readLamp->lightMatrix[12], -3.0);
  EXPECT_EQ(readLamp->lightMatrix[14], 2.5);
  // The instance the renderer gets carries the light's place and colour.
  ASSERT_NE(readLamp->shader, nullptr);
  EXPECT_FLOAT_EQ(readLamp->shader->light.transform[9], -3.0f);
  EXPECT_FLOAT_EQ(readLamp->shader->light.colour[1], 0.5f);
  EXPECT_EQ(static_cast<CGLink*>(copy->lightGroup->current), copy->lightGroup->firstChild) << "the default stays current";

  auto* readPaint = static_cast<CGMaterial*>(copy->materialGroup->firstChild->next);
  EXPECT_STREQ(readPaint->GetNameText(), "Paint");
  ASSERT_NE(readPaint->ShaderInstance(), nullptr);
  EXPECT_FLOAT_EQ(static_cast<RdrSurfaceInstance*>(readPaint->ShaderInstance())->colour[0], 0.9f);
  auto* thing = static_cast<CGObj*>(copy->objectRoot->firstChild);
  EXPECT_EQ(thing->GetMaterial(), readPaint);
  copy->Delete();
  SetCurrentModel(model);
}

// An old material's table of longs, skipped when read, is refused whole when the
// document is too short for it, whatever its sides.
TEST_F(LightsAndMaterialsTest, AnOldMaterialsTableLargerThanItsDocumentIsRefused) {
  struct Case {
    int32_t rows, columns;
  } cases[] = {{2147483647, 2147483647}, {65536, 65536}, {-1, 4}, {3, 1000}};
  for (const Case& c : cases) {
    std::string bytes(16 * 8, '\0');
    const int32_t table[4] = {1, 0, c.rows, c.columns};
    bytes.append(reinterpret_cast<const char*>(table), sizeof table);
    bytes.append(64, '\0');
    auto* paint = static_cast<CGMaterial*>(CreateByTag(kTagMaterial));
    const int32_t failed = ReadFromBytes(bytes, [&] {
      SetStreamAttribute(GetInputStream(), kStreamAttrVersion, kMaterialDescriptionFrom);
      return paint->Read(0);
    });
    EXPECT_NE(failed, 0) << c.rows << " x " << c.columns;
    EXPECT_TRUE(ErrAnyPending()) << c.rows << " x " << c.columns;
    for (int32_t k = 1; k < kErrClassCount; ++k) ResetErrorHandler(k);
    paint->Delete();
  }
}

TEST_F(LightsAndMaterialsTest, ALocalLightsChangeKeysItsSceneObjectFromWhereItWas) {
  struct Keyed {
    CGObj* object = nullptr;
    double before[16] = {};
    int32_t what[6] = {};
    int32_t calls = 0;
  };
  static Keyed keyed;
  keyed = Keyed{};
  static EditHookOps hooks{};
  hooks.autoKeyTransform = [](CGObj* object, const double* oldLocal, const int32_t* what) {
    keyed.object = object;
    std::copy(oldLocal, oldLocal + 16, keyed.before);
    std::copy(what, what + 6, keyed.what);
    ++keyed.calls;
    return 1;
  };
  const EditHookOps* oldHooks = SetEditHookOps(&hooks);
  auto* lamp = static_cast<CGLocLit*>(CreateByTag(kTagLocalLight));
  lamp->Attach(model->lightGroup, kAttachLast);
  CGObj* holder = Add(model->objectRoot, "holder");
  holder->localMatrix[12] = 1.0;  // the lamp's object sits one along x in its holder
  CGObj* object = Add(holder, "lamp object");
  lamp->SetLightObject(object);
  // The light takes its place from its object: the object is dragged, the light follows.
  lamp->SetLightMatrix(nullptr);
  EXPECT_EQ(lamp->lightMatrix[12], 1.0);
  lamp->SaveLightMatrix();
  object->localMatrix[13] = 4.0;
  lamp->SetLightMatrix(nullptr);
  lamp->EndLightChange();
  ASSERT_EQ(keyed.calls, 1);
  EXPECT_EQ(keyed.object, object);
  // Before the change the object sat at the holder's origin; now it has moved.
  EXPECT_EQ(keyed.before[12], 0.0);
  EXPECT_EQ(keyed.before[13], 0.0);
  EXPECT_NE(keyed.what[0], 0);
  // A change of nothing keys nothing.
  lamp->SaveLightMatrix();
  lamp->EndLightChange();
  EXPECT_EQ(keyed.calls, 1);
  SetEditHookOps(oldHooks);
  lamp->SetLightObject(nullptr);
}

TEST_F(LightsAndMaterialsTest, ALightChangeIsOneUndoStepAndNoChangeRecordsNone) {
  auto* light = static_cast<CGLight*>(model->lightGroup->firstChild);
  light->SaveLightMatrix();
  light->EndLightChange();
  EXPECT_FALSE(CanUndo());

  double moved[16];
  MatIdent(4, moved);
  moved[13] = 4.0;
  light->SaveLightMatrix();
  light->SetLightMatrix(moved);
  light->EndLightChange();
  ASSERT_TRUE(CanUndo());
  UndoStep(journal);
  EXPECT_EQ(light->lightMatrix[13], 0.0);
  EXPECT_EQ(light->shader->light.transform[10], 0.0f);
  RedoStep(journal);
  EXPECT_EQ(light->lightMatrix[13], 4.0);
  EXPECT_EQ(light->shader->light.transform[10], 4.0f);
}

TEST_F(LightsAndMaterialsTest, ShaderChangesUndoAndTheSameEntryChangesNothing) {
  auto* light = static_cast<CGLight*>(model->lightGroup->firstChild);
  auto* material = static_cast<CGMaterial*>(model->materialGroup->firstChild);
  struct Case {
    CGLink* owner;
    std::function<ShaderEntry*()> shader;
    std::function<void(ShaderEntry*)> set;
    ShaderEntry* (*make)();
  };
  const Case cases[] = {
      {light, [light] { return light->shader; }, [light](ShaderEntry* e) { light->SetShader(e); },
       [] { return CObject::New<ShaderEntry>(kLightEntryDistant, true); }},
      {material, [material] { return material->shader; }, [material](ShaderEntry* e) { material->SetShader(e, 1); },
       [] { return CObject::New<ShaderEntry>(kSurfaceEntryDefault + 0x100, false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.owner->GetNameText());
    ClearJournal(journal);
    ShaderEntry* original = c.shader();
    const std::string name = c.owner->GetNameText();
    // The same entry (same id, same name): deleted, nothing changes.
    c.set(original->Copy());
    EXPECT_EQ(c.shader(), original);
    EXPECT_FALSE(CanUndo());
    // Another entry: it takes over with its name, and undo puts the old one back.
    ShaderEntry* other = c.make();
    other->SetName("Other");
    c.set(other);
    EXPECT_EQ(c.shader(), other);
    EXPECT_STREQ(c.owner->GetNameText(), "Other");
    UndoStep(journal);
    EXPECT_EQ(c.shader(), original);
    EXPECT_STREQ(c.owner->GetNameText(), name.c_str());
    RedoStep(journal);
    EXPECT_EQ(c.shader(), other);
    ClearJournal(journal);  // the step's entry is freed with it
  }
}

TEST_F(LightsAndMaterialsTest, TheFactoryMakesCameraViewsAndNamedObjects) {
  auto* camera = dynamic_cast<CGView*>(NewObjectForTag(kTagCamera));
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->GetTag(), kTagView);
  EXPECT_EQ(camera->cameraFlag, 1);
  camera->Delete();
  auto* view = dynamic_cast<CGView*>(NewObjectForTag(kTagView));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->cameraFlag, 0);
  view->Delete();
  auto* named = dynamic_cast<NamedObject*>(NewObjectForTag(kTagNamedObject));
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->GetTag(), kTagNamedObject);
  named->Delete();
}

}  // namespace

namespace {

// A light's fields by the key of any light class; any other class reaches none.
TEST_F(LightsAndMaterialsTest, ALightsFieldsAnswerUnderEveryLightClassAndTheSwitchReadsBack) {
  CreateLayer();
  auto* lamp = static_cast<CGLight*>(CreateByTag(kTagLight));
  ASSERT_NE(lamp, nullptr);
  lamp->SetName("Lamp");
  lamp->Attach(model->lightGroup, kAttachLast);
  ASSERT_NE(lamp->shader, nullptr);
  const double strength = 0.625;
  const int32_t localKey[2] = {kShaderAttributeKind, kLightEntryLocal + kLightFieldIntensity};
  ASSERT_EQ(lamp->SetAttribute(localKey, &strength, 0), 1);
  struct Case {
    int32_t id;
    int32_t answers;
  };
  const Case cases[] = {{kLightEntryDistant + kLightFieldIntensity, 1}, {kLightEntryLocal + kLightFieldIntensity, 1},
                        {kLightEntrySpot + kLightFieldIntensity, 1},    {kLightEntryAmbientId + kLightFieldIntensity, 1},
                        {kSurfaceEntryDefault + kLightFieldIntensity, 0}, {0x70140000 + kLightFieldIntensity, 0}};
  for (const Case& c : cases) {
    const int32_t key[2] = {kShaderAttributeKind, c.id};
    double got = -1;
    EXPECT_EQ(lamp->GetAttribute(key, &got, 0), c.answers) << std::hex << c.id;
    EXPECT_EQ(got, c.answers != 0 ? strength : -1.0) << std::hex << c.id;
  }

  // Off: the renderer gets no light, the intensity stays for when it is on again.
  const int32_t onKey[2] = {kShaderAttributeKind, kLightEntrySpot + kLightFieldOn};
  int32_t on = 0;
  ASSERT_EQ(lamp->SetAttribute(onKey, &on, 0), 1);
  EXPECT_FALSE(lamp->shader->LightIsOn());
  EXPECT_EQ(lamp->shader->light.intensity, 0.0f);
  EXPECT_EQ(lamp->shader->intensity, strength);
  on = 1;
  EXPECT_EQ(lamp->GetAttribute(onKey, &on, 0), 1);
  EXPECT_EQ(on, 0);
  // A colour leaves the switch as it is, whatever its fourth value.
  const int32_t colourKey[2] = {kShaderAttributeKind, kLightEntryLocal + kLightFieldColour};
  const double blue[4] = {0.0, 0.0, 1.0, 0.0};
  ASSERT_EQ(lamp->SetAttribute(colourKey, blue, 0), 1);
  EXPECT_FALSE(lamp->shader->LightIsOn());
  EXPECT_EQ(lamp->shader->light.colour[2], 1.0f);

  // The switch goes with the document.
  const std::string first = Save(model);
  CGModel* copy = CObject::New<CGModel>();
  ASSERT_EQ(copy->InitModel(), 0);
  Load(copy, first);
  ASSERT_EQ(ModelErrorCode(), 0);
  EXPECT_EQ(Save(copy), first);
  auto* readLamp = static_cast<CGLight*>(copy->lightGroup->firstChild->next);
  ASSERT_NE(readLamp, nullptr);
  ASSERT_NE(readLamp->shader, nullptr);
  EXPECT_FALSE(readLamp->shader->LightIsOn());
  EXPECT_EQ(readLamp->shader->light.intensity, 0.0f);
  EXPECT_EQ(readLamp->shader->intensity, strength);
  copy->Delete();
  SetCurrentModel(model);
  // On again: the kept intensity shines.
  on = 1;
  ASSERT_EQ(lamp->SetAttribute(onKey, &on, 0), 1);
  EXPECT_EQ(lamp->shader->light.intensity, static_cast<float>(strength));
}

// A light's beam and reach: values in their ranges are taken and reach the renderer
// (the beam only for a spot light); others are refused and change nothing. Only a
// point light becomes a spot light. The values go with the document.
TEST_F(LightsAndMaterialsTest, ABeamAndReachAreCheckedHandedToTheRendererAndKept) {
  CreateLayer();
  auto* lamp = static_cast<CGLight*>(CreateByTag(kTagLight));
  ASSERT_NE(lamp, nullptr);
  lamp->SetName("Lamp");
  lamp->Attach(model->lightGroup, kAttachLast);
  ASSERT_NE(lamp->shader, nullptr);
  ASSERT_EQ(lamp->shader->entryId, kLightEntryLocal);
  struct Case {
    int32_t field;
    double value;
    int32_t taken;
  };
  const double nan = std::nan("");
  const Case cases[] = {{kLightFieldCone, 60.0, 1},    {kLightFieldCone, 0.0, 0},       {kLightFieldCone, 180.0, 0},
                        {kLightFieldCone, nan, 0},      {kLightFieldSpread, 0.0, 1},     {kLightFieldSpread, 20.0, 1},
                        {kLightFieldSpread, 90.5, 0},   {kLightFieldSpread, -1.0, 0},    {kLightFieldRange, 0.0, 1},
                        {kLightFieldRange, 50.0, 1},    {kLightFieldRange, -0.5, 0},     {kLightFieldFalloff, 1.0, 1},
                        {kLightFieldFalloff, 0.5, 1},   {kLightFieldFalloff, 1.5, 0}};
  for (const Case& c : cases) {
    const int32_t key[2] = {kShaderAttributeKind, kLightEntrySpot + c.field};
    double was = -1, got = -1;
    ASSERT_EQ(lamp->GetAttribute(key, &was, 0), 1) << c.field;
    EXPECT_EQ(lamp->SetAttribute(key, &c.value, 0), c.taken) << c.field << " " << c.value;
    ASSERT_EQ(lamp->GetAttribute(key, &got, 0), 1);
    if (c.taken != 0) {
      EXPECT_EQ(got, c.value) << c.field;
    } else {
      EXPECT_EQ(got, was) << c.field << " " << c.value;
    }
  }
  // A point light has a reach but no beam until it is a spot light.
  EXPECT_EQ(lamp->shader->light.cone, 0.0f);
  EXPECT_EQ(lamp->shader->light.reach, 50.0f);
  EXPECT_EQ(lamp->shader->light.fade, 0.5f);
  const int32_t spotKey[2] = {kShaderAttributeKind, kLightEntryDistant + kLightFieldSpot};
  int32_t spot = 1;
  ASSERT_EQ(lamp->SetAttribute(spotKey, &spot, 0), 1);
  EXPECT_EQ(lamp->shader->entryId, kLightEntrySpot);
  EXPECT_FLOAT_EQ(lamp->shader->light.cone, static_cast<float>(30.0 * 0.017453292519943295));
  EXPECT_FLOAT_EQ(lamp->shader->light.spread, static_cast<float>(20.0 * 0.017453292519943295));
  spot = 0;
  ASSERT_EQ(lamp->GetAttribute(spotKey, &spot, 0), 1);
  EXPECT_EQ(spot, 1);

  // The document keeps the spot light and its values.
  const std::string first = Save(model);
  CGModel* copy = CObject::New<CGModel>();
  ASSERT_EQ(copy->InitModel(), 0);
  Load(copy, first);
  ASSERT_EQ(ModelErrorCode(), 0);
  EXPECT_EQ(Save(copy), first);
  auto* readLamp = static_cast<CGLight*>(copy->lightGroup->firstChild->next);
  ASSERT_NE(readLamp, nullptr);
  ASSERT_NE(readLamp->shader, nullptr);
  EXPECT_EQ(readLamp->shader->entryId, kLightEntrySpot);
  EXPECT_EQ(readLamp->shader->cone, 60.0);
  EXPECT_EQ(readLamp->shader->spread, 20.0);
  EXPECT_EQ(readLamp->shader->range, 50.0);
  EXPECT_EQ(readLamp->shader->falloff, 0.5);
  EXPECT_EQ(readLamp->shader->light.reach, 50.0f);
  copy->Delete();
  SetCurrentModel(model);

  // A distant light has no beam to switch on.
  lamp->shader->entryId = kLightEntryDistant;
  spot = 1;
  EXPECT_EQ(lamp->SetAttribute(spotKey, &spot, 0), 0);
  EXPECT_EQ(lamp->shader->entryId, kLightEntryDistant);
  lamp->shader->BindShaderInstance();
  EXPECT_EQ(lamp->shader->light.reach, 0.0f) << "a distant light reaches everywhere";
}

// A copy of the shader with other values is another entry: it takes over as a step
// of Undo. An edit of the current light is announced as an edit of it; of another
// light, not at all.
TEST_F(LightsAndMaterialsTest, AnEditedCopyIsAStepAndOnlyTheCurrentLightsEditIsAnnounced) {
  auto* light = static_cast<CGLight*>(model->currentLight);
  ASSERT_NE(light, nullptr);
  ASSERT_NE(light->shader, nullptr);
  ClearJournal(journal);
  ShaderEntry* original = light->shader;
  ShaderEntry* edited = original->Copy();
  edited->intensity = original->intensity / 2;
  light->SetShader(edited);
  EXPECT_EQ(light->shader, edited);
  ASSERT_TRUE(CanUndo());
  UndoStep(journal);
  EXPECT_EQ(light->shader, original);
  ClearJournal(journal);

  const int32_t key[2] = {kShaderAttributeKind, kLightEntryLocal + kLightFieldIntensity};
  const double half = 0.5;
  PublishLinkNote(LightLinkNote(), nullptr, kNoteAttached);
  ASSERT_EQ(light->SetAttribute(key, &half, 0), 1);
  EXPECT_EQ(LightLinkNote().node, light);
  EXPECT_EQ(LightLinkNote().code, kNoteEdited);
  auto* lamp = static_cast<CGLight*>(CreateByTag(kTagLight));
  ASSERT_NE(lamp, nullptr);
  lamp->Attach(model->lightGroup, kAttachLast);
  ASSERT_EQ(model->currentLight, light);
  PublishLinkNote(LightLinkNote(), light, kNoteCurrent);
  ASSERT_EQ(lamp->SetAttribute(key, &half, 0), 1);
  EXPECT_EQ(LightLinkNote().node, light);
  EXPECT_EQ(LightLinkNote().code, kNoteCurrent);
  // A key no light field answers is no edit.
  const int32_t other[2] = {kShaderAttributeKind, kSurfaceColourKey};
  EXPECT_EQ(light->SetAttribute(other, &half, 0), 0);
  EXPECT_EQ(LightLinkNote().code, kNoteCurrent);
}

}  // namespace

// The words that give and set the current light, and the light panel's edit as the
// shader words make it one step of Undo: the light goes back to how it was, then
// takes the edited copy.
namespace {

const std::vector<ScriptWordSlot> kLightWordSlots = {
    {"GetCurrentLight", "", "i"},        {"SetCurrentLight", "i", nullptr},
    {"GetLightShader", "", "i"},         {"SetLightShader", "i", nullptr},
    {"RetrieveLightShaderPtr", "", "i"}, {"RestoreShaderState", "i,i", nullptr},
};

class LightWordsTest : public WordTest {
 protected:
  void SetUp() override {
    WordTest::SetUp();
    // The default light's shader, as the catalog would give it.
    if (Current() != nullptr && Current()->shader == nullptr) {
      Current()->shader = CObject::New<ShaderEntry>(kLightEntryLocal, true);
      Current()->shader->SetName(Current()->GetNameText());
    }
    StartWords(kLightWordSlots);
  }
  CGLight* Current() { return static_cast<CGLight*>(model->currentLight); }
  // A second light of the light group, not current.
  CGLight* AddLamp() {
    auto* lamp = static_cast<CGLight*>(CreateByTag(kTagLight));
    if (lamp == nullptr) return nullptr;
    lamp->SetName("Lamp");
    lamp->Attach(model->lightGroup, kAttachLast);
    return lamp;
  }
  static std::string Id(const void* object) { return std::to_string(RegisterObject(object)); }
};

TEST_F(LightWordsTest, GetCurrentLightAnswersTheCurrentLightOrZero) {
  ASSERT_NE(Current(), nullptr);
  ExpectPrinted({{"Print(GetCurrentLight());", Id(Current()) + "\r\n"}});
  model->currentLight = nullptr;
  ExpectPrinted({{"Print(GetCurrentLight());", "0\r\n"}});
}

TEST_F(LightWordsTest, SetCurrentLightAnnouncesTheLightAsCurrentEvenWhenItWas) {
  CGLight* first = Current();
  CGLight* lamp = AddLamp();
  ASSERT_NE(lamp, nullptr);
  ASSERT_EQ(Current(), first);
  ExpectPrinted({{"SetCurrentLight(" + Id(lamp) + "); Print(GetCurrentLight());", Id(lamp) + "\r\n"}});
  EXPECT_EQ(LightLinkNote().node, lamp);
  EXPECT_EQ(LightLinkNote().code, kNoteCurrent);
  // Already current: announced again, so that a sheet that follows it shows it.
  PublishLinkNote(LightLinkNote(), lamp, kNoteEdited);
  ExpectPrinted({{"SetCurrentLight(GetCurrentLight());", ""}});
  EXPECT_EQ(LightLinkNote().node, lamp);
  EXPECT_EQ(LightLinkNote().code, kNoteCurrent);
  // Nothing, another kind of object, or a light outside the light group: nothing changes.
  auto* loose = static_cast<CGLight*>(CreateByTag(kTagLight));
  ASSERT_NE(loose, nullptr);
  PublishLinkNote(LightLinkNote(), lamp, kNoteEdited);
  for (const std::string& id : {std::string("0"), Id(model->objectRoot), Id(loose), std::string("987654")}) {
    ExpectPrinted({{"SetCurrentLight(" + id + ");", ""}});
    EXPECT_EQ(Current(), lamp) << id;
    EXPECT_EQ(LightLinkNote().code, kNoteEdited) << id;
  }
  loose->Delete();
}

// The light panel's Close: the copy taken when it opened puts the light back without
// a step, then the edited copy becomes the light's shader as one step of Undo.
TEST_F(LightWordsTest, ThePanelsEditIsOneStepOfUndoAndNoneWhenNothingChanged) {
  CGLight* light = Current();
  ASSERT_NE(light, nullptr);
  ASSERT_NE(light->shader, nullptr);
  const std::string close =
      "long e; e = GetLightShader(); RestoreShaderState(kept, RetrieveLightShaderPtr()); SetLightShader(e);";
  const auto keep = [this] {
    const WordOutcome out = Run("Print(GetLightShader());");
    EXPECT_EQ(out.error, 0);
    return out.output.substr(0, out.output.size() - 2);
  };
  // Unchanged: no step.
  ClearJournal(journal);
  std::string kept = keep();
  ExpectPrinted({{"long kept; kept = " + kept + "; " + close, ""}});
  int32_t canRedo = 0, canUndo = 0, lastWasUndo = 0;
  GetUndoState(journal, &canRedo, &canUndo, &lastWasUndo);
  EXPECT_EQ(canUndo, 0);

  const std::string before = Document();
  const double was = light->shader->intensity;
  kept = keep();
  const int32_t intensityKey[2] = {kShaderAttributeKind, kLightEntrySpot + kLightFieldIntensity};
  const int32_t onKey[2] = {kShaderAttributeKind, kLightEntryDistant + kLightFieldOn};
  const double dim = was / 4;
  const int32_t off = 0;
  EXPECT_EQ(light->SetAttribute(intensityKey, &dim, -1), 1);
  EXPECT_EQ(light->SetAttribute(onKey, &off, -1), 1);
  ExpectPrinted({{"long kept; kept = " + kept + "; " + close, ""}});
  EXPECT_EQ(light->shader->intensity, dim);
  EXPECT_FALSE(light->shader->LightIsOn());
  EXPECT_EQ(light->shader->light.intensity, 0.0f);
  GetUndoState(journal, &canRedo, &canUndo, &lastWasUndo);
  EXPECT_NE(canUndo, 0);
  ExpectUndoRedo(before);
  EXPECT_EQ(light->shader->intensity, was);
  EXPECT_TRUE(light->shader->LightIsOn());
  EXPECT_EQ(light->shader->light.intensity, static_cast<float>(was));
}

// The panel's Close with a point light made a spot light and its beam and reach
// changed: one step, whose Undo gives the point light of before back to the byte.
TEST_F(LightWordsTest, ASpotLightMadeInThePanelIsOneStepOfUndo) {
  CGLight* light = Current();
  ASSERT_NE(light, nullptr);
  ASSERT_NE(light->shader, nullptr);
  ASSERT_EQ(light->shader->entryId, kLightEntryLocal);
  ClearJournal(journal);
  const std::string before = Document();
  const WordOutcome kept = Run("Print(GetLightShader());");
  ASSERT_EQ(kept.error, 0);
  const int32_t spotKey[2] = {kShaderAttributeKind, kLightEntryLocal + kLightFieldSpot};
  const int32_t coneKey[2] = {kShaderAttributeKind, kLightEntryLocal + kLightFieldCone};
  const int32_t rangeKey[2] = {kShaderAttributeKind, kLightEntryLocal + kLightFieldRange};
  const int32_t on = 1;
  const double cone = 30.0, range = 12.0;
  EXPECT_EQ(light->SetAttribute(spotKey, &on, -1), 1);
  EXPECT_EQ(light->SetAttribute(coneKey, &cone, -1), 1);
  EXPECT_EQ(light->SetAttribute(rangeKey, &range, -1), 1);
  ExpectPrinted({{"long kept; kept = " + kept.output.substr(0, kept.output.size() - 2) +
                      "; long e; e = GetLightShader(); RestoreShaderState(kept, RetrieveLightShaderPtr()); "
                      "SetLightShader(e);",
                  ""}});
  EXPECT_EQ(light->shader->entryId, kLightEntrySpot);
  EXPECT_FLOAT_EQ(light->shader->light.cone, static_cast<float>(15.0 * 0.017453292519943295));
  EXPECT_EQ(light->shader->light.reach, 12.0f);
  int32_t canRedo = 0, canUndo = 0, lastWasUndo = 0;
  GetUndoState(journal, &canRedo, &canUndo, &lastWasUndo);
  EXPECT_NE(canUndo, 0);
  ExpectUndoRedo(before);
  EXPECT_EQ(light->shader->entryId, kLightEntryLocal);
  EXPECT_EQ(light->shader->cone, kLightDefaultCone);
  EXPECT_EQ(light->shader->light.cone, 0.0f);
}

}  // namespace
