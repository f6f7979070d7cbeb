// The shader words run from scripts: names and entries of the current material and
// light, copies from the catalog handed to them with undo, and the refusal of any
// entry a script does not hold as its own copy.
#include <string>
#include <vector>

#include "core/Journal.h"
#include "model/CGLight.h"
#include "model/CGMaterial.h"
#include "model/RenderServices.h"
#include "model/ShaderEntry.h"
#include "platform/korvath/ObjectRegistry.h"
#include "tests/model/WordTestSupport.h"

namespace {

const std::vector<ScriptWordSlot> kSlots = {
    {"SetMaterialShader", "i,i", nullptr},   {"RetrieveMaterialShaderPtr", "", "i"},
    {"GetMaterialName", "pc", nullptr},      {"GetLightName", "pc", nullptr},
    {"GetAnimVEXTName", "pc", nullptr},      {"GetMaterialShader", "", "i"},
    {"SetLightShader", "i", nullptr},        {"GetLightShader", "", "i"},
    {"GetAnimVEXT", "", "i"},                {"RetrieveLightShaderPtr", "", "i"},
    {"GetCatalogShader", "", "i"},           {"GetTextureShader", "", "i"},
    {"GetCatalogLight", "", "i"},            {"GetCurrentRenderer", "", "i"},
};

CObject* CatalogShader() {
  auto* e = CObject::New<ShaderEntry>(kSurfaceEntryDefault + 0x100, false);
  e->SetName("Chrome");
  return e;
}
CObject* CatalogLight() {
  auto* e = CObject::New<ShaderEntry>(kLightEntrySpot, true);
  e->SetName("Spot");
  return e;
}

class ShaderWordsTest : public WordTest {
 protected:
  void SetUp() override {
    WordTest::SetUp();
    services.catalogCloneShader = &CatalogShader;
    services.catalogCloneLight = &CatalogLight;
    saved = SetRenderServices(&services);
    // The program's own first shaders, as the catalog would give them: named as
    // their material and light are.
    auto* plastic = CObject::New<ShaderEntry>(kSurfaceEntryDefault, false);
    plastic->SetName(Material()->GetNameText());
    auto* sun = CObject::New<ShaderEntry>(kLightEntryDistant, true);
    sun->SetName(Light()->GetNameText());
    if (Material()->shader != nullptr) Material()->shader->Delete();
    if (Light()->shader != nullptr) Light()->shader->Delete();
    Material()->shader = plastic;
    Light()->shader = sun;
    StartWords(kSlots);
  }
  void TearDown() override {
    SetRenderServices(saved);
    WordTest::TearDown();
  }
  CGMaterial* Material() { return static_cast<CGMaterial*>(model->currentMaterial); }
  CGLight* Light() { return static_cast<CGLight*>(model->currentLight); }
  RenderServices services{};
  const RenderServices* saved = nullptr;
};

TEST_F(ShaderWordsTest, NamesAreTheCurrentShadersAndEmptyWithoutThem) {
  ASSERT_NE(Material(), nullptr);
  ASSERT_NE(Light(), nullptr);
  ExpectPrinted({{"char t[80]; GetMaterialName(t); Print(t); GetLightName(t); Print(t);", "Default material\r\nDefault light\r\n"},
                 {"char t[80]; GetAnimVEXTName(t); Print(t); Print(GetAnimVEXT());", "Tarno Velks Fan Club\r\n0\r\n"}});
  model->currentMaterial = nullptr;
  model->currentLight = nullptr;
  ExpectPrinted({{"char t[80]; t[0] = 65; t[1] = 0; GetMaterialName(t); Print(t); GetLightName(t); Print(t);",
                  "\r\n\r\n"},
                 {"Print(GetMaterialShader()); Print(RetrieveLightShaderPtr());", "0\r\n0\r\n"}});
}

TEST_F(ShaderWordsTest, ACatalogCopyBecomesTheMaterialsShaderWithUndo) {
  const std::string before = Document();
  ExpectPrinted({{"long e; char t[80]; e = GetCatalogShader(); SetMaterialShader(e, 1); GetMaterialName(t); Print(t);",
                  "Chrome\r\n"}});
  ExpectUndoRedo(before);
}

TEST_F(ShaderWordsTest, ACatalogCopyBecomesTheLightsShaderWithUndo) {
  const std::string before = Document();
  ExpectPrinted({{"long e; char t[80]; e = GetCatalogLight(); SetLightShader(e); GetLightName(t); Print(t);",
                  "Spot\r\n"}});
  EXPECT_EQ(Light()->shader->entryId, kLightEntrySpot);
  ExpectUndoRedo(before);
}

TEST_F(ShaderWordsTest, OnlyACopyTheScriptHoldsIsTakenAndOnlyOnce) {
  ShaderEntry* live = Material()->shader;
  const std::string liveId = std::to_string(RegisterObject(live));
  ExpectPrinted({{"Print(RetrieveMaterialShaderPtr());", liveId + "\r\n"}});
  const std::string before = Document();
  const std::string other = std::to_string(RegisterObject(model->objectRoot));
  ExpectRefused({"SetMaterialShader(" + liveId + ", 1); Print(1);",
                 "SetLightShader(" + std::to_string(RegisterObject(Light()->shader)) + "); Print(1);",
                 "SetMaterialShader(" + other + ", 1); Print(1);", "SetMaterialShader(12345, 1); Print(1);"});
  EXPECT_EQ(Material()->shader, live);
  // A copy is the script's own; given once, it is no longer.
  const WordOutcome out = Run("long e; e = GetCatalogShader(); SetMaterialShader(e, 1); Print(e);");
  ASSERT_EQ(out.error, 0);
  const std::string copy = out.output.substr(0, out.output.size() - 2);
  EXPECT_EQ(Run("SetMaterialShader(" + copy + ", 1); Print(1);").error, kScrErrTypeMismatch);
  EXPECT_NE(Document(), before);
  // Nothing is taken for 0.
  ExpectPrinted({{"SetMaterialShader(0, 1); SetLightShader(0); Print(1);", "1\r\n"}});
}

TEST_F(ShaderWordsTest, CopiesAreNewEntriesAndCopiesNoWordTookGoWithTheWords) {
  const WordOutcome out = Run("Print(GetMaterialShader()); Print(RetrieveMaterialShaderPtr()); Print(GetLightShader());"
                              "Print(GetCatalogShader()); Print(GetTextureShader()); Print(GetCurrentRenderer());");
  ASSERT_EQ(out.error, 0);
  // Without a texture shader or a renderer in the catalog those are 0; the copies
  // differ from the live entry. The fixture's leak check sees the copies deleted.
  EXPECT_EQ(out.output.substr(out.output.size() - 6), "0\r\n0\r\n");
  const std::string copy = out.output.substr(0, out.output.find("\r\n"));
  EXPECT_NE(copy, std::to_string(RegisterObject(Material()->shader)));
  EXPECT_NE(ObjectFromId(static_cast<ObjectId>(std::stol(copy))), nullptr);
}

}  // namespace
