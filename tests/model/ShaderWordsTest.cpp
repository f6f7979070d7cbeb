// The shader words run from scripts: names and entries of the current material and
// light, copies from the catalog handed to them with undo, and the refusal of any
// entry a script does not hold as its own copy.
#include <cstdio>
#include <string>
#include <vector>

#include "core/Journal.h"
#include "model/views/CGLight.h"
#include "model/views/CGMaterial.h"
#include "model/services/RenderServices.h"
#include "model/views/ShaderEntry.h"
#include "platform/korvath/ObjectRegistry.h"
#include "tests/model/WordTestSupport.h"

namespace {

// The second field lists the argument types and the third the result type. In the scripts below,
// pc stands where a char array is passed and i where a long is, and words with a null third field
// are called as plain statements.
const std::vector<ScriptWordSlot> kShaderWordSlots = {
    {"SetMaterialShader", "i,i", nullptr},   {"RetrieveMaterialShaderPtr", "", "i"},
    {"GetMaterialName", "pc", nullptr},      {"GetLightName", "pc", nullptr},
    {"GetAnimVEXTName", "pc", nullptr},      {"GetMaterialShader", "", "i"},
    {"SetLightShader", "i", nullptr},        {"GetLightShader", "", "i"},
    {"GetAnimVEXT", "", "i"},                {"RetrieveLightShaderPtr", "", "i"},
    {"GetCatalogShader", "", "i"},           {"GetTextureShader", "", "i"},
    {"GetCatalogLight", "", "i"},            {"GetCurrentRenderer", "", "i"},
    {"GetShaderTypeName", "pc", nullptr},    {"GetLightShaderTypeName", "pc", nullptr},
    {"GetMaterialTypeName", "pc", nullptr},  {"GetLightTypeName", "pc", nullptr},
    {"RestoreShaderState", "i,i", nullptr},  {"AddCatalogShader", "i", nullptr},
    {"GetCatalogTextureName", "pc,i", nullptr}, {"LoadNewCatalogTexture", "i", "i"},
    {"BindNewCatalogTexture", "i,pc", nullptr}, {"GetShaderOwner", "i", "i"},
    {"GetCurrentGlob", "", "i"},             {"SetCurrentGlob", "i,i", nullptr},
    {"DoCatalogPreview", "i", "i"},          {"CompareSelectedShader", "i", "i"},
    {"SetMaterialUndoShader", "i", nullptr},
};

// A catalog manager of the test's: dictionary names are the entries' names, the
// current surface shader is one named entry, added entries are kept and the last
// preview and shader handed to the renderer are remembered.
struct FakeCatalog {
  // Handed out through the catalogCurrentShader hook that one test sets. The fixture's TearDown
  // deletes it, so a test may not delete it as well.
  ShaderEntry* current = nullptr;
  // Entries received through AddEntry belong to this list until TearDown deletes them.
  std::vector<ShaderEntry*> added;
  // Names are kept instead of pointers because ReplaceGlob deletes the entry right after recording
  // it.
  std::vector<std::string> globs;
  // Kept for comparing with an entry's Instance(); it is not owned here and is overwritten by the
  // next call of the hook.
  void* rendererShader = nullptr;
};
// A global because the service hooks are plain functions with no argument that could carry a
// fixture. TearDown resets it so that no pointer reaches the next test.
FakeCatalog gCatalog;
// The cast is unchecked, so the entry must be a ShaderEntry. snprintf cuts a long name to size - 1
// characters and still ends it with a zero.
void DictName(const CObject* entry, char* text, int32_t size) {
  std::snprintf(text, static_cast<size_t>(size), "%s", static_cast<const ShaderEntry*>(entry)->GetName());
}
// Takes the entry over without copying it and changes nothing in it.
void AddEntry(CObject* entry) { gCatalog.added.push_back(static_cast<ShaderEntry*>(entry)); }
// The name has to be read before Delete. Since the settings handed in are destroyed here, the
// caller must pass a copy: given the model's own object, this would leave the model with a
// dangling pointer.
void ReplaceGlob(CObject* settings, int32_t) {
  gCatalog.globs.push_back(static_cast<ShaderEntry*>(settings)->GetName());
  settings->Delete();
}
void RendererShader(void* instance) { gCatalog.rendererShader = instance; }

// Makes a new entry on each call, which then belongs to the caller. The offset on the id keeps it
// apart from the default surface entry that SetUp gives the material, and the name tells the two
// apart in printed output.
CObject* CatalogShader() {
  auto* e = CObject::New<ShaderEntry>(kSurfaceEntryDefault + 0x100, false);
  e->SetName("Chrome");
  return e;
}
// The spot id differs from the distant one SetUp gives the light, so a test can see the
// replacement by entryId as well as by name.
CObject* CatalogLight() {
  auto* e = CObject::New<ShaderEntry>(kLightEntrySpot, true);
  e->SetName("Spot");
  return e;
}

// Installs a RenderServices with three hooks set, and single tests assign further hooks to the
// same member afterwards. A hook left null stands for a catalog that lacks that ability, which
// several tests rely on.
class ShaderWordsTest : public WordTest {
 protected:
  // The base SetUp must come first, because Material() and Light() read the model it prepares.
  void SetUp() override {
    WordTest::SetUp();
    services.catalogCloneShader = &CatalogShader;
    services.catalogCloneLight = &CatalogLight;
    services.setShader = &RendererShader;
    saved = SetRenderServices(&services);
    // The program's own first shaders, as the catalog would give them: named as
    // their material and light are.
    auto* plastic = CObject::New<ShaderEntry>(kSurfaceEntryDefault, false);
    // The material's own name is reused, so the name words can be checked against the document's
    // default names.
    plastic->SetName(Material()->GetNameText());
    auto* sun = CObject::New<ShaderEntry>(kLightEntryDistant, true);
    sun->SetName(Light()->GetNameText());
    // The pointers are overwritten just below, so entries already there must be deleted now or
    // they would be lost. Either may be null.
    if (Material()->shader != nullptr) Material()->shader->Delete();
    if (Light()->shader != nullptr) Light()->shader->Delete();
    Material()->shader = plastic;
    Light()->shader = sun;
    StartWords(kShaderWordSlots);
  }
  // The entries the fake catalog holds go before the base TearDown. The catalog is then cleared,
  // and the former services come back while the services member still exists.
  void TearDown() override {
    for (ShaderEntry* e : gCatalog.added) e->Delete();
    if (gCatalog.current != nullptr) gCatalog.current->Delete();
    gCatalog = FakeCatalog{};
    SetRenderServices(saved);
    WordTest::TearDown();
  }
  // Reads the model anew on each call, so the result is null once a test clears currentMaterial.
  // The cast itself checks nothing.
  CGMaterial* Material() { return static_cast<CGMaterial*>(model->currentMaterial); }
  CGLight* Light() { return static_cast<CGLight*>(model->currentLight); }
  RenderServices services{};
  const RenderServices* saved = nullptr;
};

TEST_F(ShaderWordsTest, NamesAreTheCurrentShadersAndEmptyWithoutThem) {
  ASSERT_NE(Material(), nullptr);
  ASSERT_NE(Light(), nullptr);
  // Print ends each value with a carriage return and line feed, so the expected text shows both
  // the values and their order.
  ExpectPrinted({{"char t[80]; GetMaterialName(t); Print(t); GetLightName(t); Print(t);", "Default material\r\nDefault light\r\n"},
                 {"char t[80]; GetAnimVEXTName(t); Print(t); Print(GetAnimVEXT());", "Tarno Velks Fan Club\r\n0\r\n"}});
  model->currentMaterial = nullptr;
  model->currentLight = nullptr;
  // The buffer starts as "A" (65, then 0). An empty line therefore proves that the word wrote an
  // empty text, where a word that left the buffer alone would print A.
  ExpectPrinted({{"char t[80]; t[0] = 65; t[1] = 0; GetMaterialName(t); Print(t); GetLightName(t); Print(t);",
                  "\r\n\r\n"},
                 {"Print(GetMaterialShader()); Print(RetrieveLightShaderPtr());", "0\r\n0\r\n"}});
}

TEST_F(ShaderWordsTest, ACatalogCopyBecomesTheMaterialsShaderWithUndo) {
  // The written document is the yardstick: ExpectUndoRedo receives this text as the state from
  // before the change.
  const std::string before = Document();
  // Chrome is the name CatalogShader gives, so reading it back from the material shows that the
  // catalog's copy arrived there.
  ExpectPrinted({{"long e; char t[80]; e = GetCatalogShader(); SetMaterialShader(e, 1); GetMaterialName(t); Print(t);",
                  "Chrome\r\n"}});
  ExpectUndoRedo(before);
}

TEST_F(ShaderWordsTest, ACatalogCopyBecomesTheLightsShaderWithUndo) {
  const std::string before = Document();
  ExpectPrinted({{"long e; char t[80]; e = GetCatalogLight(); SetLightShader(e); GetLightName(t); Print(t);",
                  "Spot\r\n"}});
  // Checks the kind of entry too, since a light that had merely been renamed would pass the name
  // test above.
  EXPECT_EQ(Light()->shader->entryId, kLightEntrySpot);
  ExpectUndoRedo(before);
}

TEST_F(ShaderWordsTest, OnlyACopyTheScriptHoldsIsTakenAndOnlyOnce) {
  ShaderEntry* live = Material()->shader;
  // The live entry has a valid id that a script can learn, as the next check shows. Knowing an id
  // is thus not the same as holding a copy.
  const std::string liveId = std::to_string(RegisterObject(live));
  ExpectPrinted({{"Print(RetrieveMaterialShaderPtr());", liveId + "\r\n"}});
  const std::string before = Document();
  const std::string other = std::to_string(RegisterObject(model->objectRoot));
  // Four kinds of refusal: the material's live shader, the light's live shader, a registered
  // object that is no shader entry, and a number given as an id without any object behind it.
  ExpectRefused({"SetMaterialShader(" + liveId + ", 1); Print(1);",
                 "SetLightShader(" + std::to_string(RegisterObject(Light()->shader)) + "); Print(1);",
                 "SetMaterialShader(" + other + ", 1); Print(1);", "SetMaterialShader(12345, 1); Print(1);"});
  EXPECT_EQ(Material()->shader, live);
  // A copy is the script's own; given once, it is no longer.
  const WordOutcome out = Run("long e; e = GetCatalogShader(); SetMaterialShader(e, 1); Print(e);");
  ASSERT_EQ(out.error, 0);
  // Drops the two characters of the line end and leaves the id as text for the next script.
  const std::string copy = out.output.substr(0, out.output.size() - 2);
  // The same id is given again from a second script. The first SetMaterialShader passed the copy
  // to the material, and the refusal holds beyond the run in which that happened.
  EXPECT_EQ(Run("SetMaterialShader(" + copy + ", 1); Print(1);").error, kScrErrTypeMismatch);
  // The first, accepted call did change the document, so the refusal afterwards is not the result
  // of a set that never worked.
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
  // The first printed line is the id from GetMaterialShader.
  const std::string copy = out.output.substr(0, out.output.find("\r\n"));
  EXPECT_NE(copy, std::to_string(RegisterObject(Material()->shader)));
  // The id still resolves after the script has ended: a copy outlives its run, which lets other
  // tests take an id from one script and use it in the next.
  EXPECT_NE(ObjectFromId(static_cast<ObjectId>(std::stol(copy))), nullptr);
}

// The type part of a dictionary name follows its first hyphen; a name without one is
// all type; an entry out of reach gives the empty text.
TEST_F(ShaderWordsTest, TypeNamesAreWhatFollowsTheFirstHyphen) {
  // Two hyphens show that the first one cuts and later ones stay: Glimra-Plastic-Matte gives
  // Plastic-Matte.
  Material()->shader->SetName("Glimra-Plastic-Matte");
  Light()->shader->SetName("Sun");
  // Stored in gCatalog so that the hook below can reach it without a capture and TearDown deletes
  // it.
  gCatalog.current = CObject::New<ShaderEntry>(kSurfaceEntryDefault, false);
  gCatalog.current->SetName("Glimra-Chrome");
  services.catalogCurrentShader = [] { return static_cast<CObject*>(gCatalog.current); };
  const std::string all =
      "char t[80]; t[0] = 65; t[1] = 0; GetMaterialTypeName(t); Print(t); GetLightTypeName(t); Print(t);"
      "GetShaderTypeName(t); Print(t); t[0] = 65; GetLightShaderTypeName(t); Print(t);";
  // With no entryDictName hook all four words give the empty text, although the material and the
  // light do have shaders.
  ExpectPrinted({{all, "\r\n\r\n\r\n\r\n"}});
  services.entryDictName = &DictName;
  // Sun has no hyphen and comes back whole. The fourth word gives an empty text even now, and t[0]
  // is set to 65 just before it so that the leftover Chrome cannot hide a missing write.
  ExpectPrinted({{all, "Plastic-Matte\r\nSun\r\nChrome\r\n\r\n"}});
  // Plastic-Matte with its closing zero needs 14 bytes. An array of 4 is refused instead of
  // receiving a cut text.
  ExpectRefused({"char t[4]; GetMaterialTypeName(t); Print(1);"});
  model->currentMaterial = nullptr;
  ExpectPrinted({{"char t[80]; t[0] = 65; t[1] = 0; GetMaterialTypeName(t); Print(t);", "\r\n"}});
}

TEST_F(ShaderWordsTest, CatalogWordsWithoutACatalogLeaveTheCopyTheScripts) {
  // catalogAddShader is null here, so AddCatalogShader leaves the copy with the script and the
  // later SetMaterialShader still accepts it. With the hook set, the next test gets a refusal from
  // the same sequence.
  ExpectPrinted({{"char t[80]; long e; t[0] = 65; t[1] = 0; Print(DoCatalogPreview(3)); Print(LoadNewCatalogTexture(1));"
                  "GetCatalogTextureName(t, 1); Print(t); e = GetCatalogShader(); AddCatalogShader(e);"
                  "SetMaterialShader(e, 1); GetMaterialName(t); Print(t);",
                  "-1\r\n0\r\n\r\nChrome\r\n"}});
}

TEST_F(ShaderWordsTest, TheCatalogTakesAnAddedCopyInItsRole) {
  services.catalogAddShader = &AddEntry;
  // The factor of ten separates the hook's answer from the argument: item 4 gives 40, and a
  // negative item that reached the hook would give -10.
  services.catalogPreview = [](int32_t item) { return item * 10; };
  const WordOutcome out = Run("long e; e = GetCatalogShader(); AddCatalogShader(e); Print(DoCatalogPreview(4));"
                              "Print(DoCatalogPreview(0 - 1)); SetMaterialShader(e, 1); Print(1);");
  EXPECT_EQ(out.error, kScrErrTypeMismatch) << "a copy the catalog took is no longer the script's";
  // The output stops at the two previews, so the final Print(1) was not reached: a refused word
  // ends the script. The -1 shows that the negative item did not go to the hook.
  EXPECT_EQ(out.output, "40\r\n-1\r\n");
  ASSERT_EQ(gCatalog.added.size(), 1u);
  // AddEntry merely stores the pointer, so the role was not set by the fake catalog.
  EXPECT_EQ(gCatalog.added[0]->catalogRole, 2);
  EXPECT_STREQ(gCatalog.added[0]->GetName(), "Chrome");
  // The script's SetMaterialShader was refused, so the material still carries the shader from
  // SetUp.
  EXPECT_EQ(gCatalog.rendererShader, Material()->shader->Instance()) << "the preview shows the current material";
}

TEST_F(ShaderWordsTest, EntriesAreNamedOwnedAndComparedByTheWords) {
  const std::string live = std::to_string(RegisterObject(Light()->shader));
  // An id of 0 is accepted and has owner 0, while an unknown id is refused further down. Binding a
  // texture name renames the copy but leaves it with the script, so the material can still take it
  // and then reads Bricks.
  ExpectPrinted({{"Print(GetShaderOwner(0)); Print(GetShaderOwner(" + live + "));", "0\r\n21\r\n"},
                 {"long e; e = GetLightShader(); Print(CompareSelectedShader(e)); Print(CompareSelectedShader(0));",
                  "1\r\n0\r\n"},
                 {"long e; e = GetCatalogLight(); Print(CompareSelectedShader(e));", "0\r\n"},
                 {"long e; char t[80]; char n[] = \"Bricks\"; e = GetCatalogShader(); BindNewCatalogTexture(e, n);"
                  "SetMaterialShader(e, 0); GetMaterialName(t); Print(t);",
                  "Bricks\r\n"}});
  ExpectRefused({"Print(GetShaderOwner(12345));", "Print(CompareSelectedShader(12345));",
                 "char n[] = \"x\"; BindNewCatalogTexture(" + std::to_string(RegisterObject(model->objectRoot)) + ", n); Print(1);"});
}

// The state of a replaced entry moves onto its replacement when both are of one
// class; the old entry goes either way and the replacement is the renderer's.
TEST_F(ShaderWordsTest, RestoringShaderStateMovesTheParametersAndDisposesTheOld) {
  struct Case {
    const char* copy;  // the word that gives the old entry
    // 0.25 means that the old entry's colour was moved over; 0.8 means that the live shader kept
    // its own.
    double expectedRed;
  };
  // GetMaterialShader gives an entry of the material shader's class, so its state moves.
  // GetCatalogLight gives a light entry, whose state does not fit, so the live shader stays at
  // 0.8.
  const Case cases[] = {{"GetMaterialShader", 0.25}, {"GetCatalogLight", 0.8}};
  for (const Case& c : cases) {
    ShaderEntry* shader = Material()->shader;
    // Set again on every pass, because the first pass leaves 0.25 behind.
    shader->colour[0] = 0.8;
    const WordOutcome got = Run(std::string("Print(") + c.copy + "());");
    ASSERT_EQ(got.error, 0);
    const auto id = static_cast<ObjectId>(std::stol(got.output));
    auto* old = static_cast<ShaderEntry*>(ObjectFromId(id));
    ASSERT_NE(old, nullptr);
    // Changed on the script's entry after it was handed out, so that old and live differ and the
    // direction of the move can be seen.
    old->colour[0] = 0.25;
    const WordOutcome out = Run("RestoreShaderState(" + std::to_string(id) + ", RetrieveMaterialShaderPtr()); Print(1);");
    EXPECT_EQ(out.error, 0) << c.copy;
    // The old entry is gone in both cases, whether or not its state was moved.
    EXPECT_EQ(ObjectFromId(id), nullptr) << c.copy;
    EXPECT_EQ(shader->colour[0], c.expectedRed) << c.copy;
    EXPECT_EQ(gCatalog.rendererShader, shader->Instance()) << c.copy;
  }
  const std::string live = std::to_string(RegisterObject(Material()->shader));
  // Refused are the live entry in place of an old one, one entry in both places, and an unknown
  // replacement.
  ExpectRefused({"RestoreShaderState(" + live + ", " + live + "); Print(1);",
                 "long e; e = GetMaterialShader(); RestoreShaderState(e, e); Print(1);",
                 "long e; e = GetMaterialShader(); RestoreShaderState(e, 12345); Print(1);"});
  // With 0 as the replacement nothing is disposed of: the script keeps its copy, and
  // SetMaterialShader can still take it.
  ExpectPrinted({{"long e; e = GetMaterialShader(); RestoreShaderState(e, 0); SetMaterialShader(e, 0); Print(1);",
                  "1\r\n"}});
}

// The model takes the settings copy in one undoable step; the catalog's global list
// follows with copies of its own.
TEST_F(ShaderWordsTest, SettingTheGlobalSettingsIsUndoneAndRedone) {
  services.catalogReplaceGlob = &ReplaceGlob;
  // Put into the model directly, without a journal step, so the undo below can go back no further
  // than this object.
  auto* original = CObject::New<ShaderEntry>(kSurfaceEntryDefault, false);
  original->SetName("Draft");
  model->globSettings = original;
  ExpectPrinted({{"long g; g = GetCurrentGlob(); SetCurrentGlob(g, 0); Print(1);", "1\r\n"}});
  EXPECT_EQ(model->globSettings, original) << "not applied: nothing changes";
  // The copy is renamed before it is set, so that the new settings and the old can be told apart
  // in gCatalog.globs.
  ExpectPrinted({{"long g; char n[] = \"Final\"; g = GetCurrentGlob(); BindNewCatalogTexture(g, n); SetCurrentGlob(g, 1);"
                  "Print(1);",
                  "1\r\n"}});
  CObject* taken = model->globSettings;
  ASSERT_NE(taken, original);
  EXPECT_STREQ(static_cast<ShaderEntry*>(taken)->GetName(), "Final");
  UndoStep(journal);
  // Undo brings back the very same object, so the replaced settings must stay alive while the
  // journal can still restore them. The same goes for the taken object and redo.
  EXPECT_EQ(model->globSettings, original);
  RedoStep(journal);
  EXPECT_EQ(model->globSettings, taken);
  // One call each for the set, the undo and the redo. No Draft stands in front, so the call with 0
  // did not reach the catalog.
  EXPECT_EQ(gCatalog.globs, (std::vector<std::string>{"Final", "Draft", "Final"}));
}

// A panel that changed the material's shader in place hands over the old state:
// undo puts it back, and the name follows.
TEST_F(ShaderWordsTest, TheOldShaderGivenForUndoComesBackWithUndo) {
  ShaderEntry* live = Material()->shader;
  const WordOutcome got = Run("Print(GetMaterialShader());");
  ASSERT_EQ(got.error, 0);
  // Written straight into the live entry after the old state was taken, as an edit in place that
  // the journal knows nothing about until the old shader is handed over.
  live->colour[0] = 0.125;
  ExpectPrinted({{"SetMaterialUndoShader(" + got.output.substr(0, got.output.size() - 2) + "); Print(1);", "1\r\n"}});
  UndoStep(journal);
  // 0.8 is the colour a fresh entry starts with, as SetUp sets none. The value is read through the
  // material, not through live, because undo may put another entry in place.
  EXPECT_EQ(Material()->shader->colour[0], 0.8);
  RedoStep(journal);
  EXPECT_EQ(Material()->shader->colour[0], 0.125);
  model->currentMaterial = nullptr;
  // With no current material the copy is not taken, so giving it a second time is no error.
  ExpectPrinted({{"long e; e = GetCatalogShader(); SetMaterialUndoShader(e); SetMaterialUndoShader(e); Print(1);",
                  "1\r\n"}});
}

}  // namespace
