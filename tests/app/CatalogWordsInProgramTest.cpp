// The catalog words in the started program reach the catalog manager: the current
// renderer, the type names of the catalog's and the model's shaders, entries added
// to the catalog, and the renderer settings carried between the model and the
// catalog; and a document keeps its renderer list and render settings.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model/views/CGLight.h"
#include "model/views/CGMaterial.h"
#include "model/document/CGModel.h"
#include "model/services/RenderViewLink.h"
#include "model/views/ShaderEntry.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/TextureMaps.h"
#include "platform/win/CommonDialogs.h"
#include "render/CatalogManager.h"
#include "render/RendererFacade.h"
#include "render/RenderEntry.h"
#include "tests/app/ScriptBodyRun.h"
#include "tests/app/ScriptedProgramTest.h"
#include "tests/platform/korvath/StreamBytes.h"

namespace {

using CatalogWordsInProgramTest = ScriptedProgramTest;

// Runs a script body and answers what it printed, each Print closed by "\r\n". A script error
// fails the test but does not stop it, so the caller still compares the text. Bodies that are
// meant to fail must go through RunScriptBody directly.
std::string Printed(const std::string& body) {
  const ScriptBodyOutcome out = RunScriptBody(body, 3);
  EXPECT_EQ(out.error, 0) << body;
  return out.printed;
}

// The renderer's "Quality", a real of its parameter record.
constexpr int32_t kQualityField = 0x70000002;
// GetDictId fills both numbers of the key and the second is then replaced by the field wanted. The
// value starts at -1, which no test stores, so a read that delivers nothing cannot pass for a real
// quality.
double Quality(RenderEntry* entry) {
  int32_t key[2];
  entry->GetDictId(key);
  key[1] = kQualityField;
  double value = -1.0;
  entry->GetAttribute(key, &value, 0);
  return value;
}
// Builds the key as Quality does. SetAttribute answers non-zero when it took the value, so a
// refused write fails here and not later, at a comparison that would be harder to explain.
void SetQuality(RenderEntry* entry, double value) {
  int32_t key[2];
  entry->GetDictId(key);
  key[1] = kQualityField;
  EXPECT_NE(entry->SetAttribute(key, &value, 0), 0);
}

// Opened as binary so that bytes arrive unconverted. A file that cannot be opened gives an empty
// string, not an error, so a caller comparing two files has to know that they exist.
std::string ReadFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Both a null entry and an entry without a dictionary entry give "", so two missing names compare
// equal; a test that relies on a name has to check that it is not empty.
std::string DictName(const RenderEntry* entry) {
  const DDEntry* d = entry != nullptr ? entry->GetDictEntry() : nullptr;
  return d != nullptr ? d->GetEntryName() : "";
}

// Each word's printed answer is compared with the same fact taken directly from the catalog or the
// model, so the test holds whatever renderer and shaders are installed.
TEST_F(CatalogWordsInProgramTest, TheWordsNameTheCatalogsRendererAndTypes) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  RenderCatalog* renderer = GetCurrentRenderer();
                  CGModel* model = GetCurrentModel();
                  EXPECT_NE(renderer, nullptr);
                  EXPECT_NE(model, nullptr);
                  // The body answers an exit code, so the ASSERT macros, which return nothing,
                  // cannot be used in it. Each needed pointer is therefore expected first and then
                  // tested again; the 1 returned ends the run and also fails the comparison with 0
                  // around Run.
                  if (renderer == nullptr || model == nullptr) return 1;
                  EXPECT_EQ(Printed("Print(GetCurrentRenderer());"),
                            std::to_string(RegisterObject(renderer)) + "\r\n");
                  // Without a current item the words answer an empty text.
                  renderer->shaders->SetCurrent(nullptr);
                  // The buffer is first set to "A" (65, then 0). An empty line printed afterwards
                  // proves that the word itself wrote an empty text; had it left the buffer alone,
                  // "A" would appear.
                  EXPECT_EQ(Printed("char t[256]; t[0] = 65; t[1] = 0; GetShaderTypeName(t); Print(t);"), "\r\n");
                  // The current shader was just cleared, so one is chosen again, and a light with
                  // it. The first item of each list will do, as the expected names are read from
                  // the entries that GetCurrent then answers.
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
                  // Needed beside the comparison above: DictName gives "" for an entry without a
                  // name, and a word that also printed nothing would match it.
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

// Follows entries from a script's copy to the catalog's lists and on to files. The script takes a
// copy of the current shader or light, names it with BindNewCatalogTexture and adds it, which both
// lists the entry and saves it.
TEST_F(CatalogWordsInProgramTest, EntriesAddedByScriptsAreListedAndKeptAsPresets) {
  EXPECT_EQ(Run("",
                [this](Applicat* app) {
                  Settle(app);
                  RenderCatalog* renderer = GetCurrentRenderer();
                  EXPECT_NE(renderer, nullptr);
                  if (renderer == nullptr) return 1;
                  // Counted before the script runs, so the test asks only for one more of each and
                  // does not depend on how many entries the installed renderer brings.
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
                  // The folder name is joined by a plain +, so it has to end in its separator. The
                  // error_code form makes a failed lookup count as "not there" instead of throwing
                  // out of the running program.
                  EXPECT_TRUE(std::filesystem::exists(DefaultCatalogFolder() + "Brick.mat", ec));
                  EXPECT_TRUE(std::filesystem::exists(DefaultCatalogFolder() + "Lantern.lit", ec));
                  // A number that is no copy of the script's is refused, and nothing is added.
                  const ScriptBodyOutcome out = RunScriptBody("AddCatalogShader(GetCurrentRenderer());", 3);
                  // The renderer's number does name a registered object, so the refusal is about
                  // what kind of object it is, not about an unknown number.
                  EXPECT_NE(out.error, 0);
                  EXPECT_EQ(PtrListCount(renderer->shaders), shaders + 1);
                  (void)this;
                  return 0;
                }),
            0);
}

// Walks one value through two edits, the first dropped and the second kept. StartRenderEdit copies
// model to renderer; EndRenderEdit copies back only when given 1.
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
                  // The parameter records must be separate as well as the entries. With a shared
                  // record, a value set on one side would appear on the other and the copies
                  // checked below would prove nothing.
                  EXPECT_NE(own->params, renderer->params);
                  // The two sides start apart, 3 in the model and 0 in the renderer, so the 3 read
                  // from the renderer after StartRenderEdit can only have come from the model.
                  SetQuality(own, 3.0);
                  SetQuality(renderer, 0.0);
                  Printed("StartRenderEdit();");
                  EXPECT_EQ(Quality(renderer), 3.0);
                  // The panel changes the renderer; only a kept edit goes back to the model.
                  SetQuality(renderer, 1.0);
                  Printed("EndRenderEdit(0);");
                  EXPECT_EQ(Quality(own), 3.0);
                  // The second edit uses a value not seen before: the model holds 3, the dropped
                  // edit left 1 and this one sets 2. Only a real copy back to the model makes its
                  // quality 2.
                  Printed("StartRenderEdit();");
                  SetQuality(renderer, 2.0);
                  Printed("EndRenderEdit(1);");
                  EXPECT_EQ(Quality(own), 2.0);
                  return 0;
                }),
            0);
}

// Checks the settings in both directions: what is read reaches the model and the renderer, and
// what is written again is the same, byte for byte. The bytes stay in memory, so no file is
// involved.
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
                  // Reading can put another settings object into the model, so the pointer is
                  // fetched again after a read before it is used; the one held from before may no
                  // longer be the model's.
                  own = dynamic_cast<RenderEntry*>(model->rendererSettings);
                  EXPECT_NE(own, nullptr);
                  if (own == nullptr) return 1;
                  // This text, written after one read, is the reference. The one written first may
                  // differ from it for the reason given above, so it is not used for the
                  // comparison.
                  const std::string first = BytesWrittenBy([&] { model->WriteFile(); });
                  EXPECT_FALSE(first.empty());
                  // The renderer and the model change; reading brings the document's back.
                  SetQuality(renderer, 0.0);
                  // The renderer now holds 0 and the model 1, both unlike the 3 in the written
                  // document. Finding 3 on both sides after the read shows that each was brought
                  // back.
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
                  // Written while the model holds 2 and the renderer still 3. The model is then
                  // set to 0, so the 2 expected in the renderer matches neither value in memory
                  // and must come from the document.
                  const std::string third = BytesWrittenBy([&] { model->WriteFile(); });
                  SetQuality(own, 0.0);
                  ReadFromBytes(third, [&] { model->ReadFile(); });
                  EXPECT_EQ(Quality(renderer), 2.0);
                  return 0;
                }),
            0);
}

// A 24-bit Windows bitmap of one colour.
void WriteBitmap(const std::filesystem::path& file, uint8_t red, uint8_t green, uint8_t blue) {
  // Rows of a bitmap are padded to a multiple of four bytes. Four pixels of three bytes make 12,
  // so no padding is needed; another side length could need some. The pixels take 12 * 4 = 48
  // bytes and the whole file 54 + 48 = 102.
  constexpr int32_t side = 4, row = side * 3, pixels = row * side;
  std::vector<uint8_t> b(54 + pixels, 0);
  // Stores the low n bytes of v, lowest first, as the format wants and whatever the byte order of
  // the machine. The file size 102 in four bytes becomes 102, 0, 0, 0.
  auto put = [&b](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put(2, static_cast<uint32_t>(b.size()), 4);
  // The pixels start after the 14-byte file header and the 40-byte information header, 14 + 40 =
  // 54, the same offset that the fill loop below uses.
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, side, 4);
  put(22, side, 4);
  put(26, 1, 2);
  put(28, 24, 2);
  put(34, pixels, 4);
  // Each pixel is stored as blue, green, red. The last one, i = 15, fills bytes 99 to 101, the end
  // of the 102. Row order does not matter with a single colour.
  for (int32_t i = 0; i < side * side; ++i) {
    b[54 + 3 * i] = blue;
    b[55 + 3 * i] = green;
    b[56 + 3 * i] = red;
  }
  // The stream is a temporary, so the file is flushed and closed at the end of this statement and
  // can be read as soon as the function returns.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// The picture callback receives only the image and no context of the caller, so what it keeps has
// to lie at file scope for RedPixelsOfFinalRender to find.
std::vector<uint8_t> gFinalPixels;
int32_t gFinalBytesPerRow = 0, gFinalRows = 0, gFinalColumns = 0;
int32_t KeepFinalPicture(const RdrImage* image) {
  gFinalColumns = image->columns;
  gFinalRows = image->rows;
  gFinalBytesPerRow = image->bytesPerRow;
  // The pixels are copied, so counting them later does not depend on the renderer's buffer. The
  // size is taken from bytesPerRow, which may be more than three bytes per column, and is
  // multiplied as size_t to avoid overflow.
  gFinalPixels.assign(image->pixels, image->pixels + static_cast<size_t>(image->bytesPerRow) * image->rows);
  return 0;
}

// How many pixels of the final render are plainly red.
int32_t RedPixelsOfFinalRender() {
  CGModel* model = GetCurrentModel();
  // -1 is neither the 0 expected without a texture nor above the 100 expected with one, so a
  // missing model or view fails both uses.
  if (model == nullptr || model->activeRenderView == nullptr) return -1;
  // A local object whose address is handed to the renderer: the format has to be set back to null
  // before this function returns, or the renderer would keep a pointer to a dead object.
  const RdrImageFormat capture{&KeepFinalPicture};
  RdrRect view{};
  model->activeRenderView->EnterRenderView();
  // The rectangle's right and bottom are the last pixels inside it, hence the + 1 below: left 0
  // and right 639 are 640 columns, and twice that, 1280, is asked for.
  RdrGetViewRect(&view);
  RdrSetImageFormat(const_cast<RdrImageFormat*>(&capture));
  model->activeRenderView->LeaveRenderView();
  // A picture of another size than the view's is written to the output stream.
  EXPECT_EQ(ScriptedProgramTest::RunScript("SetOutputResolution(" + std::to_string(2 * (view.right - view.left + 1)) +
                                           ", " + std::to_string(2 * (view.bottom - view.top + 1)) + ");"),
            0);
  gFinalPixels.clear();
  const int32_t stream = NewStream(kStreamMemory);
  // The render writes into a memory stream for the time being. The earlier output stream is put
  // back before this one is released, so the output is not left pointing at a released stream.
  const int32_t previous = SetOutputStream(stream);
  EXPECT_EQ(ScriptedProgramTest::RunScript("DoFinalRender();"), 0);
  SetOutputStream(previous);
  ReleaseStream(stream);
  model->activeRenderView->EnterRenderView();
  RdrSetImageFormat(nullptr);
  model->activeRenderView->LeaveRenderView();
  EXPECT_GT(gFinalColumns, 0) << "a final picture is written";
  int32_t red = 0;
  for (int32_t y = 0; y < gFinalRows; ++y)
    for (int32_t x = 0; x < gFinalColumns; ++x) {
      // Rows are found by bytesPerRow and pixels by three bytes each, in the order blue, green,
      // red, so p[2] is the red part.
      const uint8_t* p = gFinalPixels.data() + static_cast<size_t>(y) * gFinalBytesPerRow + 3 * x;
      // Shading darkens the texture, so red is judged by proportion: it must exceed 20 and three
      // times each other part. Red 60 with green 10 and blue 15 counts, as 60 > 30 and 60 > 45;
      // with green 30 it does not, as 60 is below 90.
      red += p[2] > 20 && p[2] > 3 * p[1] && p[2] > 3 * p[0] ? 1 : 0;
    }
  return red;
}

int32_t TextureCount(RenderCatalog* renderer) { return PtrListCount(renderer->textures); }

// LoadNewCatalogTexture asks for a picture with the open-file dialog, keeps it in the
// texture-map folder and lists it; a material given that texture shows it in the
// final render. No file, a file that is no picture and the same picture again list
// nothing new; another picture of a name already used is kept under a name of its own.
TEST_F(CatalogWordsInProgramTest, ANewCatalogTextureIsListedAndShownByAMaterial) {
  // Placed under the fixture's own scratch folder, which TearDown removes with everything in it.
  const std::filesystem::path pictures = root / "pictures";
  std::filesystem::create_directories(pictures / "other");
  WriteBitmap(pictures / "brick.bmp", 230, 0, 0);
  // Same file name but blue instead of red: the name clashes while the content differs, which is
  // what the last case below needs.
  WriteBitmap(pictures / "other" / "brick.bmp", 0, 0, 230);
  // Plain text under a bitmap's extension, so only the content can show that it is no picture.
  std::ofstream(pictures / "notes.bmp") << "no picture here";
  EXPECT_EQ(Run("",
                [&](Applicat* app) {
                  Settle(app);
                  RenderCatalog* renderer = GetCurrentRenderer();
                  EXPECT_NE(renderer, nullptr);
                  if (renderer == nullptr || renderer->textures == nullptr) return 1;
                  EXPECT_EQ(RunScript("real c[3]; CreateSphere(c, 3.0); SetRenderStyle(16);"), 0);
                  Settle(app);
                  // The sphere is rendered before any texture is bound. With no red pixel here,
                  // the red counted later must come from the new picture.
                  EXPECT_EQ(RedPixelsOfFinalRender(), 0);
                  const int32_t listed = TextureCount(renderer);

                  // The answer is queued before the script runs, because the dialog opens inside
                  // LoadNewCatalogTexture and takes it from there.
                  WinTestQueueFileAnswer((pictures / "brick.bmp").string());
                  EXPECT_EQ(Printed("Print(LoadNewCatalogTexture(21)); char n[256]; GetCatalogTextureName(n, 21); "
                                    "Print(n); long e; e = GetMaterialShader(); BindNewCatalogTexture(e, n); "
                                    "SetMaterialShader(e, 0);"),
                            "1\r\nbrick\r\n");
                  EXPECT_FALSE(ErrAnyPending());
                  EXPECT_EQ(TextureCount(renderer), listed + 1);
                  EXPECT_NE(renderer->textures->FindByName("brick"), nullptr);
                  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(MMapDirectory()) / "brick.bmp"));
                  EXPECT_EQ(WinTestCommonDialogs().back().kind, "open");
                  EXPECT_GT(RedPixelsOfFinalRender(), 100) << "the sphere shows the red picture";

                  // The cases run in order on one catalog. The first printed line is the word's
                  // answer, the second the catalog's current texture: failed loads leave "brick"
                  // current, and only the last case moves it on, to "brick 2".
                  struct Case {
                    const char* what;
                    std::filesystem::path answer;
                    const char* printed;
                    int32_t added;
                    bool error;
                  } cases[] = {
                      {"no file given", "", "0\r\nbrick\r\n", 0, false},
                      {"no picture", pictures / "notes.bmp", "0\r\nbrick\r\n", 0, true},
                      {"the same picture again", pictures / "brick.bmp", "1\r\nbrick\r\n", 0, false},
                      {"another picture of that name", pictures / "other" / "brick.bmp", "1\r\nbrick 2\r\n", 1,
                       false},
                  };
                  for (const Case& c : cases) {
                    // Counted anew for each case, so added is the change made by that case alone.
                    const int32_t before = TextureCount(renderer);
                    WinTestQueueFileAnswer(c.answer.string());
                    EXPECT_EQ(Printed("Print(LoadNewCatalogTexture(21)); char n[256]; GetCatalogTextureName(n, 21); "
                                      "Print(n);"),
                              c.printed)
                        << c.what;
                    EXPECT_EQ(TextureCount(renderer), before + c.added) << c.what;
                    ErrRecord error{};
                    EXPECT_EQ(ErrGet(kErrCatalog, &error) != 0, c.error) << c.what;
                    if (c.error) {
                      EXPECT_EQ(error.code, 3) << c.what;
                      // The failure is reported in the catalog's error class only; a null record
                      // is enough when just the presence of an error is asked.
                      EXPECT_EQ(ErrGet(kErrPlugIn, nullptr), 0) << c.what;
                    }
                    // Cleared after each case, so the error of the file that is no picture is not
                    // found again by the cases after it.
                    ResetErrorHandler(kErrCatalog);
                  }
                  // The kept first picture is untouched by the second of its name.
                  EXPECT_EQ(ReadFileBytes(std::filesystem::path(MMapDirectory()) / "brick.bmp"),
                            ReadFileBytes(pictures / "brick.bmp"));
                  EXPECT_EQ(Printed("Print(LoadNewCatalogTexture(7));"), "0\r\n") << "no renderer of that kind";
                  return 0;
                }),
            0);
}

// The name of the texture map a material's shader shows, "" for none.
std::string MaterialMapName(CGModel* model) {
  // A missing model, material or shader gives "", the same as a shader without a map, so a failed
  // setup shows up as a wrong name and not as a crash.
  auto* material = model != nullptr ? dynamic_cast<CGMaterial*>(model->currentMaterial) : nullptr;
  if (material == nullptr || material->shader == nullptr) return "";
  std::string name;
  if (GetTextureMapInfo(material->shader->surface.textureMap, &name, nullptr, nullptr) == 0) return "";
  return name;
}

// A material's texture keeps its whole name through a document written and read
// again; the texture field holds the run-time bitmap first and the name after it.
TEST_F(CatalogWordsInProgramTest, ATexturesNameComesBackWholeFromADocument) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  CGModel* model = GetCurrentModel();
                  if (model == nullptr) return 1;
                  Printed("long e; e = GetMaterialShader(); BindNewCatalogTexture(e, \"Cobblestones\"); "
                          "SetMaterialShader(e, 0);");
                  EXPECT_EQ(MaterialMapName(model), "Cobblestones");
                  // Read twice: a read model shows no working-plane object until it is drawn.
                  ReadFromBytes(BytesWrittenBy([&] { model->WriteFile(); }), [&] { model->ReadFile(); });
                  EXPECT_EQ(MaterialMapName(model), "Cobblestones");
                  // Taken after one read, as the reference for the text written at the end.
                  const std::string first = BytesWrittenBy([&] { model->WriteFile(); });
                  ReadFromBytes(first, [&] { model->ReadFile(); });
                  EXPECT_FALSE(ErrAnyPending());
                  EXPECT_EQ(MaterialMapName(model), "Cobblestones");
                  // Looked up only now, since the reads before it can have replaced the model's
                  // material.
                  auto* material = dynamic_cast<CGMaterial*>(model->currentMaterial);
                  if (material == nullptr) return 1;
                  // Mirrors the bytes of the texture field: a four-byte number, then the name from
                  // byte 4, with no gap between them. "Cobblestones" takes 12 characters and a
                  // terminator, well within the 60.
                  struct {
                    int32_t bitmap;
                    char name[60];
                  } field{};
                  const int32_t key[2] = {kShaderAttributeKind, 0x7001000E};
                  EXPECT_NE(material->GetAttribute(key, &field, -1), 0);
                  EXPECT_EQ(field.bitmap, 0);
                  EXPECT_STREQ(field.name, "Cobblestones");
                  EXPECT_EQ(BytesWrittenBy([&] { model->WriteFile(); }), first);
                  return 0;
                }),
            0);
}

}  // namespace
