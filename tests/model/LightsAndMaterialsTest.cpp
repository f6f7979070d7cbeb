// Lights and materials: the groups' fixed defaults, the records read back byte for
// byte with their shader entries, light changes and shader changes with undo, and
// what the factory makes for the light, camera and named-object tags.
#include "core/Journal.h"
#include "core/NamedObject.h"
#include "model/EditHooks.h"
#include "model/ShaderEntry.h"
#include "platform/korvath/Mat.h"
#include "render/ModelRenderServices.h"
#include "tests/model/ModelOwnersSupport.h"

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
