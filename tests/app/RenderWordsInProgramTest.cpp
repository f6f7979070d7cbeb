// The render catalog's and the renderer's words in the started program: the final
// render's attributes follow the renderer catalog's quality, renderer instances are
// made, entered, left and released, the material panel's preview pane shows the
// current material on a sphere and follows its changes, a final picture written at
// another size than the view's keeps the scene's line, and the About box draws its
// texts with the model's counts.
#include <string>
#include <vector>

#include "app/AboutWords.h"
#include "app/EWindow.h"
#include "app/Item.h"
#include "model/views/CGMaterial.h"
#include "model/document/CGModel.h"
#include "model/services/CurveServices.h"
#include "model/services/RenderViewLink.h"
#include "model/views/ShaderEntry.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/korvath/Stream.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"
#include "platform/win/WinTest.h"
#include "render/CatalogManager.h"
#include "render/RendererFacade.h"
#include "render/RendererLibrary.h"
#include "tests/app/ScriptBodyRun.h"
#include "tests/app/ScriptedProgramTest.h"

namespace {

using RenderWordsInProgramTest = ScriptedProgramTest;

// What a word body printed, the script error failing the test.
std::string RenderWordsPrinted(const std::string& body) {
  const ScriptBodyOutcome out = RunScriptBody(body, 3);
  EXPECT_EQ(out.error, 0) << body;
  return out.printed;
}

// The renderer catalog's "Quality" decides the final render's anti-aliasing and level;
// GetFinalAttrs reports them (b: anti-aliased, c: edges traced, d: the level).
TEST_F(RenderWordsInProgramTest, FinalAttributesFollowTheRendererQuality) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  CGModel* model = GetCurrentModel();
                  RenderCatalog* catalog = GetCurrentRenderer();
                  EXPECT_NE(model, nullptr);
                  EXPECT_NE(catalog, nullptr);
                  if (model == nullptr || catalog == nullptr) return 1;
                  int32_t key[2];
                  catalog->GetDictId(key);
                  key[1] = 0x70000002;
                  struct Case {
                    double quality;
                    int32_t antiAliased, level;
                  } cases[] = {{2.0, 1, 2}, {0.0, 0, 1}, {4.0, 1, 4}, {1.2, 1, 1}};
                  for (const Case& c : cases) {
                    SCOPED_TRACE(c.quality);
                    EXPECT_NE(catalog->SetAttribute(key, &c.quality, 0), 0);
                    const std::string printed = RenderWordsPrinted(
                        "long a[1]; long b[1]; long c[1]; long d[1]; SetFinalAttrs(); GetFinalAttrs(a, b, c, d);"
                        "Print(a[0]); Print(b[0]); Print(c[0]); Print(d[0]); Print(GetFinalRenderLevel());");
                    EXPECT_EQ(printed, std::to_string(model->finalAttrs) + "\r\n" + std::to_string(c.antiAliased) +
                                           "\r\n0\r\n" + std::to_string(c.level) + "\r\n" + std::to_string(c.level) +
                                           "\r\n");
                    EXPECT_EQ((model->finalStyleBits & 0x100000) != 0, c.antiAliased != 0);
                    EXPECT_EQ(model->finalAttrLevel, c.level);
                    EXPECT_EQ(RdrGetFinalAttr(), c.level) << "the renderer was given the level";
                  }
                  return 0;
                }),
            0);
}

// A renderer instance of the script's own: a record in a handle, entered and left
// through the current renderer, and released.
TEST_F(RenderWordsInProgramTest, RendererInstancesAreMadeEnteredLeftAndReleased) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  std::vector<std::string> lines;
                  SetRendererRecorder(
                      [](const char* line, void* context) {
                        static_cast<std::vector<std::string>*>(context)->push_back(line);
                      },
                      &lines);
                  std::string printed = RenderWordsPrinted(
                      "long h; h = NewRenderer(); Print(h); EnterRenderer(h); ExitRenderer(h);");
                  while (!printed.empty() && (printed.back() == '\n' || printed.back() == '\r')) printed.pop_back();
                  SetRendererRecorder(nullptr, nullptr);
                  const auto handle = static_cast<MemHandle>(std::stoul(printed));
                  EXPECT_TRUE(MemHandleValid(handle));
                  EXPECT_GE(MemHandleSize(handle), kRendererRecordSize);
                  const std::vector<std::string> expected = {"RdrNew", "RdrEnter " + printed, "RdrExit " + printed};
                  EXPECT_EQ(lines, expected);
                  RenderWordsPrinted("ReleaseRenderer(" + printed + ");");
                  EXPECT_FALSE(MemHandleValid(handle)) << "the released instance is gone";
                  // A handle no script made is not the script's to release.
                  const MemHandle other = MemNewHandle(kRendererRecordSize);
                  RenderWordsPrinted("ReleaseRenderer(" + std::to_string(other) + ");");
                  EXPECT_TRUE(MemHandleValid(other));
                  MemHandleRelease(other);
                  return 0;
                }),
            0);
}

// Without a pane the preview goes to the current renderer: with the flag as a plug-in
// render without a hook, the material sending its shader in between; without it the
// shader is sent, the background made black and then the model's colour, and the
// shader made current again.
TEST_F(RenderWordsInProgramTest, APreviewWithoutAPaneUsesTheCurrentRenderer) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  struct Case {
                    const char* flag;
                    std::vector<std::string> expected;
                  } cases[] = {
                      {"1", {"BeginPlugInRender", "RdrSetShader", "EndPlugInRender"}},
                      {"0", {"RdrSetShader", "RdrSetBackColor", "RdrSetBackColor", "RdrSetShader"}},
                  };
                  for (const Case& c : cases) {
                    SCOPED_TRACE(c.flag);
                    std::vector<std::string> lines;
                    SetRendererRecorder(
                        [](const char* line, void* context) {
                          const std::string text = line;
                          static_cast<std::vector<std::string>*>(context)->push_back(text.substr(0, text.find(' ')));
                        },
                        &lines);
                    EXPECT_EQ(RunScript(std::string("PreviewCurrentMaterial(0, 0, ") + c.flag + ");"), 0);
                    SetRendererRecorder(nullptr, nullptr);
                    EXPECT_EQ(lines, c.expected);
                  }
                  return 0;
                }),
            0);
}

// The preview pane's pixel as 0xrrggbb.
uint32_t PreviewPixel(HWND window, int32_t x, int32_t y) {
  HDC dc = GetDC(window);
  const COLORREF c = GetPixel(dc, x, y);
  ReleaseDC(window, dc);
  return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}

// The material panel's pane shows the current material on a sphere lit from the upper
// left: the 100 x 100 pane holds a sphere of radius 45 about (50, 50); a pixel's
// normal n = ((x + 0.5 - 50) / 45, (50 - y - 0.5) / 45, ...) lit by (-1, 1, 1) / sqrt 3
// gives colour x (0.2 + 0.8 max(0, n.l)). Worked out: (24, 24) faces the light (255),
// (49, 49) takes 0.5901 of it (171), (75, 75) turns away (51), (50, 6) 0.6994 (194);
// (50, 4) and the corners lie outside the sphere (black).
TEST_F(RenderWordsInProgramTest, ThePreviewPaneShowsTheMaterialOnASphere) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  CGModel* model = GetCurrentModel();
                  EXPECT_NE(model, nullptr);
                  if (model == nullptr) return 1;
                  auto* material = dynamic_cast<CGMaterial*>(model->currentMaterial);
                  EXPECT_NE(material, nullptr);
                  if (material == nullptr || material->shader == nullptr) return 2;
                  const int32_t key[2] = {kShaderAttributeKind, kSurfaceColourKey};
                  const double blue[4] = {0.0, 0.0, 1.0, 0.0};
                  material->SetAttribute(key, blue, -1);
                  material->shader->surface.ambient = 0.2f;
                  material->shader->surface.diffuse = 0.8f;
                  material->shader->surface.specular = 0.0f;
                  EXPECT_EQ(RunScript("PerformEditor(MaterialPanel);"), 0);
                  Settle(app);
                  Item* paneItem = AsItem(FindTemplateByName("MaterialPreview"));
                  auto* pane = paneItem != nullptr ? dynamic_cast<EWindow*>(paneItem->GetFirstInstance()) : nullptr;
                  if (pane == nullptr || pane->window == 0) return 3;
                  EXPECT_EQ(GetCurrentRenderer()->GetPreviewWindow(), pane) << "the pane registered itself";
                  RECT client{};
                  GetClientRect(pane->window, &client);
                  EXPECT_EQ(client.right, 100);
                  EXPECT_EQ(client.bottom, 100);
                  UpdateWindow(pane->window);
                  struct Case {
                    int32_t x, y, level;
                  } cases[] = {{24, 24, 255}, {49, 49, 171}, {75, 75, 51}, {50, 6, 194},
                               {50, 4, 0},    {2, 2, 0},     {97, 97, 0}};
                  for (const Case& c : cases)
                    EXPECT_EQ(PreviewPixel(pane->window, c.x, c.y), static_cast<uint32_t>(c.level))
                        << c.x << "," << c.y;

                  // The panel's timer has the catalog paint the pane again, so it follows
                  // the material's changes.
                  const double red[4] = {1.0, 0.0, 0.0, 0.0};
                  material->SetAttribute(key, red, -1);
                  WinTestAdvanceClock(310);
                  Settle(app);
                  EXPECT_EQ(PreviewPixel(pane->window, 24, 24), 0xFF0000u);
                  EXPECT_EQ(PreviewPixel(pane->window, 75, 75), 51u << 16);
                  // So does a preview the script asks for.
                  const double green[4] = {0.0, 1.0, 0.0, 0.0};
                  material->SetAttribute(key, green, -1);
                  EXPECT_EQ(RenderWordsPrinted("Print(DoCatalogPreview(0));"), "0\r\n");
                  EXPECT_EQ(PreviewPixel(pane->window, 24, 24), 0x00FF00u);

                  // Unregistered, the pane is no longer painted by the catalog.
                  const std::string id = std::to_string(RegisterObject(paneItem));
                  EXPECT_EQ(RunScript("UnRegisterPreviewPane(" + id + ");"), 0);
                  EXPECT_EQ(GetCurrentRenderer()->GetPreviewWindow(), nullptr);
                  material->SetAttribute(key, red, -1);
                  RenderWordsPrinted("long painted; painted = DoCatalogPreview(0);");
                  EXPECT_EQ(PreviewPixel(pane->window, 24, 24), 0x00FF00u);
                  // Drawn on demand, it shows the material as it is now.
                  EXPECT_EQ(RunScript("PreviewCurrentMaterial(" + id + ", 0, 1);"), 0);
                  EXPECT_EQ(PreviewPixel(pane->window, 24, 24), 0xFF0000u);
                  EXPECT_EQ(RunScript("RegisterPreviewPane(" + id + ");"), 0);
                  EXPECT_EQ(GetCurrentRenderer()->GetPreviewWindow(), pane);
                  EXPECT_EQ(RunScript("CloseEditor(MaterialPanel);"), 0);
                  Settle(app);
                  EXPECT_EQ(GetCurrentRenderer()->GetPreviewWindow(), nullptr) << "a closed panel unregisters its pane";
                  // Without a pane window the words leave the registration alone.
                  EXPECT_EQ(RunScript("RegisterPreviewPane(" + id + ");"), 0);
                  EXPECT_EQ(GetCurrentRenderer()->GetPreviewWindow(), nullptr);
                  return 0;
                }),
            0);
}

// The picture the renderer wrote at the output size, as the image format got it.
struct OutputPicture {
  int32_t columns = 0, rows = 0, bytesPerRow = 0;
  std::vector<uint8_t> pixels;
  uint32_t At(int32_t x, int32_t y) const {
    const uint8_t* p = pixels.data() + static_cast<size_t>(rows - 1 - y) * bytesPerRow + 3 * x;
    return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
  }
} gOutputPicture;

int32_t KeepOutputPicture(const RdrImage* image) {
  gOutputPicture.columns = image->columns;
  gOutputPicture.rows = image->rows;
  gOutputPicture.bytesPerRow = image->bytesPerRow;
  gOutputPicture.pixels.assign(image->pixels, image->pixels + static_cast<size_t>(image->bytesPerRow) * image->rows);
  return 0;
}

// A final render at twice the view's size writes a picture of that size, and a line
// (not a surface) stays out of it, as it stays out of every final picture.
TEST_F(RenderWordsInProgramTest, TheFinalPictureAtTheOutputSizeLeavesOutALine) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  CGModel* model = GetCurrentModel();
                  if (model == nullptr || model->activeRenderView == nullptr) return 1;
                  EXPECT_EQ(RunScript("real a[3]; real b[3]; a[0] = -1.0; b[0] = 1.0; b[1] = 0.5; MakeLine(a, b);"
                                      "SetRenderStyle(16); ModelUpdate();"),
                            0);
                  Settle(app);
                  RdrRect view{};
                  model->activeRenderView->EnterRenderView();
                  RdrGetViewRect(&view);
                  const int32_t width = view.right - view.left + 1, height = view.bottom - view.top + 1;
                  const RdrImageFormat capture{&KeepOutputPicture};
                  RdrSetImageFormat(const_cast<RdrImageFormat*>(&capture));
                  model->activeRenderView->LeaveRenderView();
                  EXPECT_EQ(RunScript("SetOutputResolution(" + std::to_string(2 * width) + ", " +
                                      std::to_string(2 * height) + ");"),
                            0);
                  gOutputPicture = OutputPicture{};
                  const int32_t stream = NewStream(kStreamMemory);
                  const int32_t previous = SetOutputStream(stream);
                  EXPECT_EQ(RunScript("DoFinalRender();"), 0);
                  SetOutputStream(previous);
                  ReleaseStream(stream);
                  model->activeRenderView->EnterRenderView();
                  RdrSetImageFormat(nullptr);
                  model->activeRenderView->LeaveRenderView();
                  EXPECT_EQ(gOutputPicture.columns, 2 * width);
                  EXPECT_EQ(gOutputPicture.rows, 2 * height);
                  if (gOutputPicture.columns != 2 * width || gOutputPicture.rows != 2 * height) return 2;
                  const uint32_t background = gOutputPicture.At(0, 0);
                  int32_t other = 0;
                  for (int32_t y = 0; y < gOutputPicture.rows; ++y)
                    for (int32_t x = 0; x < gOutputPicture.columns; ++x)
                      other += gOutputPicture.At(x, y) != background ? 1 : 0;
                  EXPECT_EQ(other, 0) << "the line is in the final picture";
                  return 0;
                }),
            0);
}

// Which pixels of a rectangle of a context differ from its background (the colour at
// the rectangle's first pixel).
std::vector<bool> AboutInk(HDC dc, int32_t left, int32_t top, int32_t width, int32_t height) {
  const COLORREF background = GetPixel(dc, left, top);
  std::vector<bool> ink;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) ink.push_back(GetPixel(dc, left + x, top + y) != background);
  return ink;
}

int32_t AboutDifferences(const std::vector<bool>& a, const std::vector<bool>& b) {
  int32_t n = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i] ? 1 : 0;
  return n;
}

// Each pane of the About box shows its part of the texts DoAbout draws, placed in the
// panel's coordinates, with the model's counts: the same ink as the texts drawn onto a
// blank picture with those counts, and not the ink of another count.
TEST_F(RenderWordsInProgramTest, TheAboutBoxShowsItsTextsWithTheModelsCounts) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  EXPECT_EQ(RunScript("real a[3]; real b[3]; b[0] = 2.0; MakeLine(a, b); b[1] = 1.0; MakeLine(a, b);"),
                            0);
                  const CurveServices* curves = GetCurveServices();
                  if (curves == nullptr || curves->getObjCount == nullptr) return 1;
                  const int32_t objects = curves->getObjCount();
                  const int32_t patches = curves->getPatchCount != nullptr ? curves->getPatchCount() : 0;
                  const int32_t polygons = curves->getPolyCount != nullptr ? curves->getPolyCount() : 0;
                  EXPECT_GE(objects, 2);
                  EXPECT_EQ(RunScript("DoCommand(5001);"), 0);
                  Settle(app);
                  // The texts as they should stand, on a blank picture of the panel's size.
                  HDC reference = CreateCompatibleDC(0);
                  HDC wrong = CreateCompatibleDC(0);
                  HDC screen = GetDC(0);
                  HBITMAP picture = CreateCompatibleBitmap(screen, 420, 320);
                  HBITMAP wrongPicture = CreateCompatibleBitmap(screen, 420, 320);
                  ReleaseDC(0, screen);
                  SelectObject(reference, picture);
                  SelectObject(wrong, wrongPicture);
                  const RECT all{0, 0, 420, 320};
                  FillRect(reference, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
                  FillRect(wrong, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
                  DrawAboutTexts(reference, objects, patches, polygons);
                  DrawAboutTexts(wrong, objects + 7, patches, polygons);
                  for (const char* name : {"AboutCounts", "AboutVersion", "AboutNotes"}) {
                    SCOPED_TRACE(name);
                    Item* item = AsItem(FindTemplateByName(name));
                    auto* pane = item != nullptr ? dynamic_cast<EWindow*>(item->GetFirstInstance()) : nullptr;
                    if (pane == nullptr || pane->window == 0) {
                      ADD_FAILURE() << "no pane";
                      continue;
                    }
                    UpdateWindow(pane->window);
                    RECT client{};
                    GetClientRect(pane->window, &client);
                    POINT origin{0, 0};
                    MapWindowPoints(pane->window, GetParent(pane->window), &origin, 1);
                    HDC dc = GetDC(pane->window);
                    const std::vector<bool> shown = AboutInk(dc, 0, 0, client.right, client.bottom);
                    ReleaseDC(pane->window, dc);
                    const std::vector<bool> expected = AboutInk(reference, origin.x, origin.y, client.right, client.bottom);
                    int32_t ink = 0;
                    for (bool b : expected) ink += b ? 1 : 0;
                    EXPECT_GT(ink, 20) << "the pane's texts have ink";
                    EXPECT_LE(AboutDifferences(shown, expected), ink / 50) << "the pane shows its texts in place";
                    if (std::string(name) == "AboutCounts") {
                      const std::vector<bool> other = AboutInk(wrong, origin.x, origin.y, client.right, client.bottom);
                      EXPECT_GT(AboutDifferences(shown, other), ink / 50) << "the count shown is the model's";
                    }
                  }
                  DeleteDC(reference);
                  DeleteDC(wrong);
                  DeleteObject(picture);
                  DeleteObject(wrongPicture);
                  return 0;
                }),
            0);
}

}  // namespace
