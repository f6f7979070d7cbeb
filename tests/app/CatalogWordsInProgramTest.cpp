// The catalog words in the started program reach the catalog manager: the current
// renderer, the type names of the catalog's and the model's shaders, entries added
// to the catalog, and the renderer settings carried between the model and the
// catalog; and a document keeps its renderer list and render settings.
#include <filesystem>
#include <string>

#include "model/CGLight.h"
#include "model/CGMaterial.h"
#include "model/CGModel.h"
#include "model/ShaderEntry.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/korvath/Stream.h"
#include "render/CatalogManager.h"
#include "render/RenderEntry.h"
#include "tests/app/ScriptBodyRun.h"
#include "tests/app/ScriptedProgramTest.h"
#include "tests/platform/korvath/StreamBytes.h"

namespace {

using CatalogWordsInProgramTest = ScriptedProgramTest;

std::string Printed(const std::string& body) {
  const ScriptBodyOutcome out = RunScriptBody(body, 3);
  EXPECT_EQ(out.error, 0) << body;
  return out.printed;
}

// The renderer's "Quality", a real of its parameter record.
constexpr int32_t kQualityField = 0x70000002;
double Quality(RenderEntry* entry) {
  int32_t key[2];
  entry->GetDictId(key);
  key[1] = kQualityField;
  double value = -1.0;
  entry->GetAttribute(key, &value, 0);
  return value;
}
void SetQuality(RenderEntry* entry, double value) {
  int32_t key[2];
  entry->GetDictId(key);
  key[1] = kQualityField;
  EXPECT_NE(entry->SetAttribute(key, &value, 0), 0);
}

std::string DictName(const RenderEntry* entry) {
  const DDEntry* d = entry != nullptr ? entry->GetDictEntry() : nullptr;
  return d != nullptr ? d->GetEntryName() : "";
}

TEST_F(CatalogWordsInProgramTest, TheWordsNameTheCatalogsRendererAndTypes) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  RenderCatalog* renderer = GetCurrentRenderer();
                  CGModel* model = GetCurrentModel();
                  EXPECT_NE(renderer, nullptr);
                  EXPECT_NE(model, nullptr);
                  if (renderer == nullptr || model == nullptr) return 1;
                  EXPECT_EQ(Printed("Print(GetCurrentRenderer());"),
                            std::to_string(RegisterObject(renderer)) + "\r\n");
                  // Without a current item the words answer an empty text.
                  renderer->shaders->SetCurrent(nullptr);
                  EXPECT_EQ(Printed("char t[256]; t[0] = 65; t[1] = 0; GetShaderTypeName(t); Print(t);"), "\r\n");
                  renderer->shaders->SetCurrent(static_cast<DDNode*>(PtrListItemAt(renderer->shaders, 0)));
                  renderer->lights->SetCurrent(static_cast<DDNode*>(PtrListItemAt(renderer->lights, 0)));
                  auto* shader = static_cast<RenderEntry*>(renderer->shaders->GetCurrent(1));
                  auto* light = static_cast<RenderEntry*>(renderer->lights->GetCurrent(1));
                  EXPECT_NE(shader, nullptr);
                  if (shader == nullptr) return 1;
                  EXPECT_NE(light, nullptr);
                  if (light == nullptr) return 1;
                  EXPECT_EQ(Printed("char t[256]; GetShaderTypeName(t); Print(t); GetLightShaderTypeName(t); Print(t);"),
                            DictName(shader) + "\r\n" + DictName(light) + "\r\n");
                  EXPECT_FALSE(DictName(shader).empty());
                  // The current material's shader carries the catalog's class.
                  auto* material = dynamic_cast<CGMaterial*>(model->currentMaterial);
                  EXPECT_NE(material, nullptr);
                  if (material == nullptr) return 1;
                  EXPECT_NE(material->shader, nullptr);
                  if (material->shader == nullptr) return 1;
                  const auto* plugin = dynamic_cast<const RenderEntry*>(material->shader->GetPluginEntry());
                  EXPECT_NE(plugin, nullptr);
                  if (plugin == nullptr) return 1;
                  EXPECT_EQ(Printed("char t[256]; GetMaterialTypeName(t); Print(t);"), DictName(plugin) + "\r\n");
                  return 0;
                }),
            0);
}

TEST_F(CatalogWordsInProgramTest, EntriesAddedByScriptsAreListedAndKeptAsPresets) {
  EXPECT_EQ(Run("",
                [this](Applicat* app) {
                  Settle(app);
                  RenderCatalog* renderer = GetCurrentRenderer();
                  EXPECT_NE(renderer, nullptr);
                  if (renderer == nullptr) return 1;
                  const int32_t shaders = PtrListCount(renderer->shaders);
                  const int32_t lights = PtrListCount(renderer->lights);
                  Printed("long e; e = GetCatalogShader(); BindNewCatalogTexture(e, \"Brick\"); AddCatalogShader(e);"
                          "e = GetCatalogLight(); BindNewCatalogTexture(e, \"Lantern\"); AddCatalogLight(e);");
                  EXPECT_EQ(PtrListCount(renderer->shaders), shaders + 1);
                  EXPECT_EQ(PtrListCount(renderer->lights), lights + 1);
                  EXPECT_NE(renderer->shaders->FindByName("Brick"), nullptr);
                  EXPECT_NE(renderer->lights->FindByName("Lantern"), nullptr);
                  // Saved as presets in the catalog folder, which the next start reads.
                  std::error_code ec;
                  EXPECT_TRUE(std::filesystem::exists(DefaultCatalogFolder() + "Brick.mat", ec));
                  EXPECT_TRUE(std::filesystem::exists(DefaultCatalogFolder() + "Lantern.lit", ec));
                  // A number that is no copy of the script's is refused, and nothing is added.
                  const ScriptBodyOutcome out = RunScriptBody("AddCatalogShader(GetCurrentRenderer());", 3);
                  EXPECT_NE(out.error, 0);
                  EXPECT_EQ(PtrListCount(renderer->shaders), shaders + 1);
                  (void)this;
                  return 0;
                }),
            0);
}

TEST_F(CatalogWordsInProgramTest, RenderEditCarriesTheModelsSettingsToTheRendererAndBack) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  RenderCatalog* renderer = GetCurrentRenderer();
                  CGModel* model = GetCurrentModel();
                  EXPECT_NE(renderer, nullptr);
                  EXPECT_NE(model, nullptr);
                  if (renderer == nullptr || model == nullptr) return 1;
                  // A new model holds settings of its own, copied from the renderer.
                  auto* own = dynamic_cast<RenderEntry*>(model->rendererSettings);
                  EXPECT_NE(own, nullptr);
                  if (own == nullptr) return 1;
                  EXPECT_NE(own, static_cast<RenderEntry*>(renderer));
                  EXPECT_NE(own->params, renderer->params);
                  SetQuality(own, 3.0);
                  SetQuality(renderer, 0.0);
                  Printed("StartRenderEdit();");
                  EXPECT_EQ(Quality(renderer), 3.0);
                  // The panel changes the renderer; only a kept edit goes back to the model.
                  SetQuality(renderer, 1.0);
                  Printed("EndRenderEdit(0);");
                  EXPECT_EQ(Quality(own), 3.0);
                  Printed("StartRenderEdit();");
                  SetQuality(renderer, 2.0);
                  Printed("EndRenderEdit(1);");
                  EXPECT_EQ(Quality(own), 2.0);
                  return 0;
                }),
            0);
}

TEST_F(CatalogWordsInProgramTest, ADocumentKeepsItsRendererListAndRenderSettings) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  RenderCatalog* renderer = GetCurrentRenderer();
                  CGModel* model = GetCurrentModel();
                  EXPECT_NE(renderer, nullptr);
                  EXPECT_NE(model, nullptr);
                  if (renderer == nullptr || model == nullptr) return 1;
                  auto* own = dynamic_cast<RenderEntry*>(model->rendererSettings);
                  EXPECT_NE(own, nullptr);
                  if (own == nullptr) return 1;
                  // The renderer renders with the model's settings, as after a kept edit.
                  SetQuality(renderer, 3.0);
                  SetQuality(own, 3.0);
                  // A document as it is read (a read model shows no working-plane
                  // object until it is drawn).
                  const std::string initial = BytesWrittenBy([&] { model->WriteFile(); });
                  ReadFromBytes(initial, [&] { model->ReadFile(); });
                  own = dynamic_cast<RenderEntry*>(model->rendererSettings);
                  EXPECT_NE(own, nullptr);
                  if (own == nullptr) return 1;
                  const std::string first = BytesWrittenBy([&] { model->WriteFile(); });
                  EXPECT_FALSE(first.empty());
                  // The renderer and the model change; reading brings the document's back.
                  SetQuality(renderer, 0.0);
                  SetQuality(own, 1.0);
                  ReadFromBytes(first, [&] { model->ReadFile(); });
                  EXPECT_FALSE(ErrAnyPending());
                  own = dynamic_cast<RenderEntry*>(model->rendererSettings);
                  EXPECT_NE(own, nullptr);
                  if (own == nullptr) return 1;
                  EXPECT_EQ(Quality(own), 3.0);
                  EXPECT_EQ(Quality(renderer), 3.0);
                  const std::string second = BytesWrittenBy([&] { model->WriteFile(); });
                  EXPECT_EQ(second, first);
                  // The final render takes the renderer's quality: the document's.
                  EXPECT_EQ(Printed("long a[1]; long b[1]; long c[1]; long d[1]; SetFinalAttrs(); "
                                    "GetFinalAttrs(a, b, c, d); Print(d[0]);"),
                            "3\r\n");
                  // Settings that differ from the renderer's still win once read.
                  SetQuality(own, 2.0);
                  const std::string third = BytesWrittenBy([&] { model->WriteFile(); });
                  SetQuality(own, 0.0);
                  ReadFromBytes(third, [&] { model->ReadFile(); });
                  EXPECT_EQ(Quality(renderer), 2.0);
                  return 0;
                }),
            0);
}

}  // namespace
