// The renderer library's final render: a lit, textured square whose pixels are worked
// out by hand, anti-aliased edges, pictures taller than one band of rows, ties among
// thousands of faces, renders stopped by the abort procedure and those after them, and
// the same picture on one thread and on many.

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "RenderTestSupport.h"
#include "platform/korvath/TextureMaps.h"

namespace {

namespace fs = std::filesystem;

MemHandle gFinalQuad = 0;
RdrSurfaceInstance gFinalSurface;
int32_t gFinalAbortCalls = 0;
MemHandle gFinalFarQuad = 0;
RdrSurfaceInstance gFinalFarSurface;
bool gFinalFarFirst = false;

void FinalDrawQuad() {
  RdrSetShader(&gFinalSurface);
  RdrDrawFacets(gFinalQuad);
}

// The near square (its own shader) and the far one, in the order the case asks.
void FinalDrawNearAndFar() {
  for (int32_t i = 0; i < 2; ++i) {
    const bool far = (i == 0) == gFinalFarFirst;
    RdrSetShader(far ? &gFinalFarSurface : &gFinalSurface);
    RdrDrawFacets(far ? gFinalFarQuad : gFinalQuad);
  }
}

// What the image format was handed: the picture at the output size.
struct FinalWritten {
  int32_t calls = 0;
  int32_t columns = 0, rows = 0;
  std::vector<uint8_t> pixels;  // as the image holds them
  int32_t bytesPerRow = 0;
} gFinalWritten;

int32_t FinalCaptureWrite(const RdrImage* image) {
  ++gFinalWritten.calls;
  gFinalWritten.columns = image->columns;
  gFinalWritten.rows = image->rows;
  gFinalWritten.bytesPerRow = image->bytesPerRow;
  gFinalWritten.pixels.assign(image->pixels, image->pixels + static_cast<size_t>(image->bytesPerRow) * image->rows);
  return 0;
}

int32_t FinalRefuseWrite(const RdrImage*) { return 1; }

int32_t FinalAbortAtOnce() {
  ++gFinalAbortCalls;
  return 1;
}

// A 2 x 2 Windows bitmap: bottom row red, green; top row blue, white.
void FinalWriteChecker(const fs::path& path) {
  const uint8_t file[] = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,
                          40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 16, 0, 0, 0,
                          0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                          // rows of 6 bytes padded to 8, blue-green-red, the bottom row first
                          0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0};
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file), sizeof file);
}

class FinalRenderTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    ASSERT_EQ(LoadRendererLibrary("glimra8.dll"), 0);
    folder = fs::temp_directory_path() /
             ("zentora-final-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder);
    FinalWriteChecker(folder / "checker.bmp");
    SetNetrendMMapDirectory(folder.string().c_str());
    InitMMaps();
    gFinalSurface = RdrSurfaceInstance{};
    gFinalAbortCalls = 0;
  }
  void TearDown() override {
    if (gFinalQuad != 0) MemHandleRelease(gFinalQuad);
    gFinalQuad = 0;
    if (gFinalFarQuad != 0) MemHandleRelease(gFinalFarQuad);
    gFinalFarQuad = 0;
    QuitMMaps();
    SetNetrendMMapDirectory(nullptr);
    fs::remove_all(folder);
    RenderTest::TearDown();
  }
  // The square from (0, 0) to (side, side) facing the eye, in a parallel view whose
  // screen is the view plane; a distant light from the eye of the given intensity.
  void Scene(double side, int32_t style, float intensity) {
    gFinalQuad = MakeMeshRecord(1, 4, {0, 0, 0, side, 0, 0, side, side, 0, 0, side, 0}, {-1, 0, 1, 2, 3, -2, -4});
    RdrSetProjection(1);
    const int32_t centre[2] = {0, 0};
    RdrSetViewCenter(centre);
    const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    RdrSetCameraMatrix(identity);
    const double black[3] = {0, 0, 0};
    RdrSetBackColor(black);
    RdrSetRenderStyle(style);
    const double box[6] = {0, 0, 0, side, side, 0};
    RdrSetObjectFrame(box, box, identity, nullptr, nullptr, 0);
    RdrBeginScene();
    light.type = kRdrLightDistant;
    light.intensity = intensity;
    // The frame's +z axis points at the light: towards the eye.
    const float frame[12] = {1, 0, 0, 0, 1, 0, 0, 0, -1, 0, 0, 0};
    std::copy(frame, frame + 12, light.transform);
    RdrAddLight(&light);
  }
  // The scene's light made a point light 4 in front of the square's middle, (4, 4, -4).
  void PointLightOverTheMiddle() {
    light.type = kRdrLightPoint;
    light.transform[9] = 4;
    light.transform[10] = 4;
    light.transform[11] = -4;
  }
  // The square's surface of the given colour, a tenth ambient and six tenths diffuse.
  static void MatteSurface(float red, float green, float blue) {
    gFinalSurface.colour[0] = red;
    gFinalSurface.colour[1] = green;
    gFinalSurface.colour[2] = blue;
    gFinalSurface.ambient = 0.1f;
    gFinalSurface.diffuse = 0.6f;
  }
  // The picture's pixel as red, green, blue.
  static std::vector<int> Pixel(int32_t x, int32_t y) {
    RdrImage* image = RdrGetImage();
    const uint8_t* p = image->pixels + static_cast<size_t>(image->rows - 1 - y) * image->bytesPerRow + 3 * x;
    return {p[2], p[1], p[0]};
  }

  fs::path folder;
  RdrLightInstance light;
};

TEST_F(FinalRenderTest, LitTexturedSquareAsWorkedOut) {
  OpenRenderer r(24, RdrRect{0, 0, 15, 15});
  Scene(8, RSTYLE_SHADE, 0.5f);
  gFinalSurface.colour[0] = 1.0f;
  gFinalSurface.colour[1] = 0.5f;
  gFinalSurface.colour[2] = 1.0f;
  gFinalSurface.ambient = 0.2f;
  gFinalSurface.diffuse = 0.8f;
  gFinalSurface.textureMap = BindTextureMap("checker");
  ASSERT_NE(gFinalSurface.textureMap, 0);
  RdrRenderFinal(&FinalDrawQuad, nullptr, 0, 1, 1);
  EXPECT_EQ(RdrGetFinalResult(), kRdrFinalFinished);
  // Lit straight on at half strength: 0.2 + 0.8 x 0.5 = 0.6 of colour x texel. The
  // texture's bottom lies along the object's y = 0, the top rows of the screen.
  struct Case {
    int32_t x, y;
    std::vector<int> rgb;
  } cases[] = {
      {1, 1, {153, 0, 0}},     // red x (1, 0.5, 1) x 0.6
      {6, 2, {0, 77, 0}},      // green: 0.5 x 0.6 = 0.3 of 255 = 76.5
      {2, 6, {0, 0, 153}},     // blue
      {7, 7, {153, 77, 153}},  // white
      {0, 0, {153, 0, 0}},     // the corner pixel's centre is inside
      {8, 3, {0, 0, 0}},       // beside the square: the background
      {12, 12, {0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(Pixel(c.x, c.y), c.rgb) << c.x << "," << c.y;
  RdrReleaseImage();
}

// A picture held in memory as the host's bitmap writer makes it from a plug-in's
// reader (24 bits, rows bottom-up, each padded to four bytes) is laid over a surface
// like a map file: its bottom row along the object's y = 0, the top rows of the screen.
TEST_F(FinalRenderTest, APictureFromMemoryIsLaidOverTheSurface) {
  OpenRenderer r(24, RdrRect{0, 0, 15, 15});
  Scene(8, RSTYLE_SHADE, 0.5f);
  for (float& c : gFinalSurface.colour) c = 1.0f;
  gFinalSurface.ambient = 0.2f;
  gFinalSurface.diffuse = 0.8f;
  // Bottom row blue, white; top row red, green (blue, green, red bytes).
  const uint8_t rows[16] = {255, 0, 0, 255, 255, 255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0};
  const MemHandle dib = MemGlobalAlloc(0x42, 40 + sizeof rows);
  ASSERT_NE(dib, 0u);
  auto* bytes = static_cast<uint8_t*>(MemHandleLock(dib));
  const int32_t header[3] = {40, 2, 2};
  const int16_t planesAndBits[2] = {1, 24};
  const int32_t size = sizeof rows;
  std::memcpy(bytes, header, sizeof header);
  std::memcpy(bytes + 12, planesAndBits, sizeof planesAndBits);
  std::memcpy(bytes + 20, &size, sizeof size);
  std::memcpy(bytes + 40, rows, sizeof rows);
  MemHandleUnlock(dib);
  ASSERT_EQ(PicHandleToMap(dib, "tiles"), 0);
  gFinalSurface.textureMap = BindTextureMap("tiles");
  ASSERT_NE(gFinalSurface.textureMap, 0);
  RdrRenderFinal(&FinalDrawQuad, nullptr, 0, 1, 1);
  EXPECT_EQ(RdrGetFinalResult(), kRdrFinalFinished);
  // Lit straight on at half strength: 0.2 + 0.8 x 0.5 = 0.6 of each texel.
  struct Case {
    int32_t x, y;
    std::vector<int> rgb;
  } cases[] = {
      {1, 1, {0, 0, 153}},      // the picture's bottom left: blue
      {6, 2, {153, 153, 153}},  // bottom right: white
      {2, 6, {153, 0, 0}},      // top left: red
      {7, 7, {0, 153, 0}},      // top right: green
  };
  for (const Case& c : cases) EXPECT_EQ(Pixel(c.x, c.y), c.rgb) << c.x << "," << c.y;
  RdrReleaseImage();
}

TEST_F(FinalRenderTest, PointLightAndHighlightAsWorkedOut) {
  OpenRenderer r(24, RdrRect{0, 0, 15, 15});
  Scene(8, RSTYLE_SHADE, 1.0f);
  PointLightOverTheMiddle();
  MatteSurface(0.5f, 0.25f, 1.0f);
  gFinalSurface.specular = 0.3f;
  gFinalSurface.shininess = 4.0f;
  RdrRenderFinal(&FinalDrawQuad, nullptr, 0, 1, 1);
  // Pixel (1, 1): its centre (1.5, 1.5, 0) sees the light along (2.5, 2.5, -4), the
  // eye along (0, 0, -1).
  const double len = std::sqrt(2.5 * 2.5 * 2 + 16.0);
  const double lit = 4.0 / len;
  const double h[3] = {2.5 / len, 2.5 / len, -4.0 / len - 1.0};
  const double spot = std::pow(-h[2] / std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]), 4.0);
  const double colour[3] = {0.5, 0.25, 1.0};
  std::vector<int> expected;
  for (double c : colour) expected.push_back(static_cast<int>(std::min(1.0, c * (0.1 + 0.6 * lit) + 0.3 * spot) * 255 + 0.5));
  EXPECT_EQ(Pixel(1, 1), expected);
  // Right under the light the face is lit straight on: 0.5 x 0.7 + 0.3 = 0.65, 0.475, 1.
  EXPECT_EQ(Pixel(3, 3), Pixel(4, 4));
  RdrReleaseImage();
}

// Without a highlight the pixels of a face under a point light are lit together, many
// at a time: each still gets the colour worked out for its own centre, as one alone.
TEST_F(FinalRenderTest, PointLightWithoutHighlightAsWorkedOut) {
  OpenRenderer r(24, RdrRect{0, 0, 15, 15});
  Scene(8, RSTYLE_SHADE, 1.0f);
  PointLightOverTheMiddle();
  MatteSurface(0.5f, 0.25f, 1.0f);
  RdrRenderFinal(&FinalDrawQuad, nullptr, 0, 1, 1);
  EXPECT_EQ(RdrGetFinalResult(), kRdrFinalFinished);
  const double colour[3] = {0.5, 0.25, 1.0};
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{1, 1}, std::pair{3, 3}, std::pair{6, 2}, std::pair{7, 7}}) {
    // The pixel's centre sees the light along (4 - cx, 4 - cy, -4); the face looks at -z.
    const double to[3] = {4 - (x + 0.5), 4 - (y + 0.5), -4};
    const double lit = 4.0 / std::sqrt(to[0] * to[0] + to[1] * to[1] + to[2] * to[2]);
    std::vector<int> expected;
    for (double c : colour) expected.push_back(static_cast<int>(std::min(1.0, c * (0.1 + 0.6 * lit)) * 255 + 0.5));
    EXPECT_EQ(Pixel(x, y), expected) << x << "," << y;
  }
  RdrReleaseImage();
}

// A large square under a near point light, as wide as the view: its pixels are lit
// many at a time in float (runs of a face's pixels up to the row's end), those float
// cannot tell apart from a rounding turn again in double, and every pixel's bytes are
// those worked out in double for its own centre, across a wide range of the light's slant.
TEST_F(FinalRenderTest, EveryPixelOfALargeLitSquareAsWorkedOutInDouble) {
  OpenRenderer r(24, RdrRect{0, 0, 255, 255});
  Scene(256, RSTYLE_SHADE, 1.0f);
  light.type = kRdrLightPoint;
  light.transform[9] = 90;
  light.transform[10] = 150;
  light.transform[11] = -40;
  MatteSurface(0.9f, 0.55f, 0.3f);
  gFinalSurface.ambient = 0.05f;
  gFinalSurface.diffuse = 0.95f;
  RdrRenderFinal(&FinalDrawQuad, nullptr, 0, 1, 1);
  ASSERT_EQ(RdrGetFinalResult(), kRdrFinalFinished);
  const double colour[3] = {0.9f, 0.55f, 0.3f}, ambient = 0.05f, diffuse = 0.95f;
  const RdrImage* image = RdrGetImage();
  ASSERT_NE(image, nullptr);
  int32_t wrong = 0;
  for (int32_t y = 0; y < 256; ++y)
    for (int32_t x = 0; x < 256; ++x) {
      const double to[3] = {90 - (x + 0.5), 150 - (y + 0.5), -40};
      const double lit = 40.0 / std::sqrt(to[0] * to[0] + to[1] * to[1] + to[2] * to[2]);
      // The picture's rows run bottom up, blue, green, red.
      const uint8_t* p = image->pixels + static_cast<size_t>(image->rows - 1 - y) * image->bytesPerRow + 3 * x;
      for (int c = 0; c < 3; ++c) {
        const int want = static_cast<int>(std::min(1.0, colour[c] * (ambient + diffuse * lit)) * 255 + 0.5);
        if (p[2 - c] != want && ++wrong <= 5) ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c;
      }
    }
  EXPECT_EQ(wrong, 0);
  RdrReleaseImage();
}

// The point light above the square's middle as a spot light along +z, or with an
// end to its reach: a pixel gets the share of the light that the cone, its soft edge
// and the reach leave it. Pixel (4, 4) lies 10 degrees off the axis, 4.06 from the
// light; pixel (1, 1) 41.5 degrees off, 5.34 away.
TEST_F(FinalRenderTest, ASpotsConeSpreadAndReachShareOutItsLight) {
  struct Case {
    const char* name;
    float coneDegrees;  // the half angle
    float spreadDegrees;
    float reach;
    float fade;
    double shareAt44;
    double shareAt11;
  };
  constexpr double kDeg = 0.017453292519943295;
  const double angle11 = std::atan(std::sqrt(2.5 * 2.5 * 2) / 4.0) / kDeg;
  const double distance44 = std::sqrt(0.5 * 0.5 * 2 + 16.0), distance11 = std::sqrt(2.5 * 2.5 * 2 + 16.0);
  const Case cases[] = {
      {"a point light everywhere", 0, 0, 0, 0, 1, 1},
      {"a narrow cone", 20, 0, 0, 0, 1, 0},
      {"a wide cone", 45, 0, 0, 0, 1, 1},
      {"a soft edge", 30, 20, 0, 0, 1, 1.0 - (angle11 - 30.0) / 20.0},
      {"a reach between them", 0, 0, 5.0f, 0, 1, 0},
      {"a reach fading over its whole length", 0, 0, 6.0f, 1.0f, (6.0 - distance44) / 6.0, (6.0 - distance11) / 6.0},
  };
  for (const Case& c : cases) {
    OpenRenderer r(24, RdrRect{0, 0, 15, 15});
    Scene(8, RSTYLE_SHADE, 1.0f);
    PointLightOverTheMiddle();
    light.cone = static_cast<float>(c.coneDegrees * kDeg);
    light.spread = static_cast<float>(c.spreadDegrees * kDeg);
    light.reach = c.reach;
    light.fade = c.fade;
    gFinalSurface = RdrSurfaceInstance{};
    MatteSurface(1.0f, 1.0f, 1.0f);
    gFinalSurface.specular = 0.0f;
    RdrRenderFinal(&FinalDrawQuad, nullptr, 0, 1, 1);
    const struct {
      int32_t x;
      double lit;
      double share;
    } pixels[] = {{4, 4.0 / distance44, c.shareAt44}, {1, 4.0 / distance11, c.shareAt11}};
    for (const auto& p : pixels) {
      const int expected = static_cast<int>(std::min(1.0, 0.1 + 0.6 * p.lit * p.share) * 255 + 0.5);
      const std::vector<int> got = Pixel(p.x, p.x);
      EXPECT_NEAR(got[0], expected, 1) << c.name << " at " << p.x;
    }
    RdrReleaseImage();
    MemHandleRelease(gFinalQuad);
    gFinalQuad = 0;
    light = RdrLightInstance{};
  }
}

TEST_F(FinalRenderTest, AntiAliasingMixesEdgePixels) {
  struct Case {
    int32_t style, level;
    std::vector<int> edge;  // the column the square's edge halves
  } cases[] = {
      {RSTYLE_SHADE, 1, {153, 153, 153}},                      // one sample at the centre: inside
      {RSTYLE_SHADE | kRdrFinalAntiAlias, 1, {77, 77, 77}},    // 2 x 2: two of four samples
      {RSTYLE_SHADE | kRdrFinalAntiAlias, 3, {77, 77, 77}},    // 4 x 4: eight of sixteen
  };
  for (const Case& c : cases) {
    OpenRenderer r(24, RdrRect{0, 0, 15, 15});
    Scene(8.5, c.style, 0.5f);
    gFinalSurface.ambient = 0.2f;
    gFinalSurface.diffuse = 0.8f;
    for (float& k : gFinalSurface.colour) k = 1.0f;
    RdrSetFinalAttr(c.level);
    RdrRenderFinal(&FinalDrawQuad, nullptr, 0, 1, 1);
    EXPECT_EQ(Pixel(8, 4), c.edge) << c.style << " " << c.level;
    EXPECT_EQ(Pixel(4, 4), (std::vector<int>{153, 153, 153}));
    RdrReleaseImage();
    MemHandleRelease(gFinalQuad);
    gFinalQuad = 0;
  }
}

TEST_F(FinalRenderTest, BandsMeetAcrossATallPicture) {
  // 100 rows make seven bands; the square crosses them all.
  OpenRenderer r(24, RdrRect{0, 0, 11, 99});
  Scene(90, RSTYLE_SHADE, 0.5f);
  for (float& k : gFinalSurface.colour) k = 1.0f;
  gFinalSurface.ambient = 0.2f;
  gFinalSurface.diffuse = 0.8f;
  RdrRenderFinal(&FinalDrawQuad, nullptr, 0, 1, 1);
  for (int32_t y = 0; y < 100; ++y) {
    const std::vector<int> want = y < 90 ? std::vector<int>{153, 153, 153} : std::vector<int>{0, 0, 0};
    ASSERT_EQ(Pixel(5, y), want) << y;
  }
  RdrReleaseImage();
}

TEST_F(FinalRenderTest, NearerSlopedFaceWinsEverySample) {
  // Two parallel squares sloping away to the right (z = x / 2), the green one 0.05
  // behind the red one, across pictures of several widths, drawn in either order and
  // with one or four samples per pixel: every pixel is the red face's. Its normal
  // (1, 0, -2) / sqrt(5) meets the light from the eye at 2 / sqrt(5), so the colour is
  // 0.2 + 0.8 x 0.5 x 0.8944 = 0.5578 of 255 = 142.
  struct Case {
    int32_t width;
    bool farFirst;
    int32_t style;
  } cases[] = {
      {3, false, RSTYLE_SHADE},  {4, true, RSTYLE_SHADE},   {7, false, RSTYLE_SHADE},
      {13, true, RSTYLE_SHADE},  {41, false, RSTYLE_SHADE}, {41, true, RSTYLE_SHADE},
      {5, true, RSTYLE_SHADE | kRdrFinalAntiAlias},         {30, false, RSTYLE_SHADE | kRdrFinalAntiAlias},
  };
  for (const Case& c : cases) {
    OpenRenderer r(24, RdrRect{0, 0, c.width - 1, 3});
    const double w = c.width;
    Scene(1, c.style, 0.5f);
    MemHandleRelease(gFinalQuad);
    gFinalQuad = MakeMeshRecord(1, 4, {0, 0, 0, w, 0, w / 2, w, 4, w / 2, 0, 4, 0}, {-1, 0, 1, 2, 3, -2, -4});
    gFinalFarQuad = MakeMeshRecord(1, 4, {0, 0, 0.05, w, 0, w / 2 + 0.05, w, 4, w / 2 + 0.05, 0, 4, 0.05},
                                   {-1, 0, 1, 2, 3, -2, -4});
    gFinalSurface = RdrSurfaceInstance{};
    gFinalSurface.colour[0] = 1.0f;
    gFinalSurface.colour[1] = gFinalSurface.colour[2] = 0.0f;
    gFinalSurface.ambient = 0.2f;
    gFinalSurface.diffuse = 0.8f;
    gFinalFarSurface = gFinalSurface;
    gFinalFarSurface.colour[0] = 0.0f;
    gFinalFarSurface.colour[1] = 1.0f;
    gFinalFarFirst = c.farFirst;
    RdrSetFinalAttr(1);
    RdrRenderFinal(&FinalDrawNearAndFar, nullptr, 0, 2, 2);
    EXPECT_EQ(RdrGetFinalResult(), kRdrFinalFinished);
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < c.width; ++x)
        ASSERT_EQ(Pixel(x, y), (std::vector<int>{142, 0, 0})) << c.width << " " << c.farFirst << " " << c.style << " at "
                                                              << x << "," << y;
    RdrReleaseImage();
    MemHandleRelease(gFinalQuad);
    MemHandleRelease(gFinalFarQuad);
    gFinalQuad = gFinalFarQuad = 0;
  }
}

// In a perspective view a flat face is lit on the side the eye sees, whichever way its
// corners wind: straight on at half strength, 0.2 + 0.8 x 0.5 = 0.6 of 255 = 153, where
// the side turned away would keep only 0.2 of it (51).
TEST_F(FinalRenderTest, AFlatFaceInPerspectiveIsLitOnItsSeenSide) {
  for (const bool reversed : {false, true}) {
    OpenRenderer r(24, RdrRect{0, 0, 15, 15});
    Scene(1, RSTYLE_SHADE, 0.5f);
    MemHandleRelease(gFinalQuad);
    const std::vector<int32_t> faces =
        reversed ? std::vector<int32_t>{-1, 3, 2, 1, 0, -2, -4} : std::vector<int32_t>{-1, 0, 1, 2, 3, -2, -4};
    gFinalQuad = MakeMeshRecord(1, 4, {-6, -6, 0, 6, -6, 0, 6, 6, 0, -6, 6, 0}, faces);
    RdrSetProjection(2);
    RdrSetEyeDistance(400);
    const int32_t centre[2] = {8, 8};
    RdrSetViewCenter(centre);
    for (float& k : gFinalSurface.colour) k = 1.0f;
    gFinalSurface.ambient = 0.2f;
    gFinalSurface.diffuse = 0.8f;
    RdrRenderFinal(&FinalDrawQuad, nullptr, 0, 1, 1);
    EXPECT_EQ(RdrGetFinalResult(), kRdrFinalFinished);
    for (const auto& [x, y] : {std::pair{8, 8}, std::pair{3, 3}, std::pair{12, 4}})
      EXPECT_EQ(Pixel(x, y), (std::vector<int>{153, 153, 153})) << reversed << " at " << x << "," << y;
    EXPECT_EQ(Pixel(0, 0), (std::vector<int>{0, 0, 0}));
    RdrReleaseImage();
    MemHandleRelease(gFinalQuad);
    gFinalQuad = 0;
  }
}

// Many faces: the one drawn first wins a tie in depth wherever it falls among them,
// also when the two lie in different runs of the faces set up apart.
TEST_F(FinalRenderTest, FirstDrawnFaceWinsATieAmongThousands) {
  struct Case {
    int32_t redFaces;    // faces of the red mesh, all but one outside the view
    int32_t redCovers;   // which of them covers the view
    bool greenFirst;     // the green mesh, one face covering the view, drawn first
  } cases[] = {{4097, 0, false}, {4096, 4095, false}, {4097, 4096, false}, {9000, 8999, false},
               {4097, 4096, true}, {1, 0, false}};
  for (const Case& c : cases) {
    OpenRenderer r(24, RdrRect{0, 0, 7, 39});
    Scene(1, RSTYLE_SHADE, 0.5f);
    MemHandleRelease(gFinalQuad);
    const std::vector<double> cover = {-1, -1, 0, 60, -1, 0, -1, 60, 0};
    std::vector<double> points;
    std::vector<int32_t> faces;
    for (int32_t i = 0; i < c.redFaces; ++i) {
      if (i == c.redCovers) {
        points.insert(points.end(), cover.begin(), cover.end());
      } else {
        const double x = -50 - (i % 7), y = -50 - (i % 11);
        points.insert(points.end(), {x, y, 0, x + 1, y, 0, x, y + 1, 0});
      }
      faces.insert(faces.end(), {-1, 3 * i, 3 * i + 1, 3 * i + 2, -2});
    }
    faces.push_back(-4);
    gFinalQuad = MakeMeshRecord(1, c.redFaces * 3, points, faces);
    gFinalFarQuad = MakeMeshRecord(1, 3, cover, {-1, 0, 1, 2, -2, -4});
    gFinalSurface = RdrSurfaceInstance{};
    gFinalSurface.colour[0] = 1.0f;
    gFinalSurface.colour[1] = gFinalSurface.colour[2] = 0.0f;
    gFinalSurface.ambient = 0.2f;
    gFinalSurface.diffuse = 0.8f;
    gFinalFarSurface = gFinalSurface;
    gFinalFarSurface.colour[0] = 0.0f;
    gFinalFarSurface.colour[1] = 1.0f;
    gFinalFarFirst = c.greenFirst;
    RdrRenderFinal(&FinalDrawNearAndFar, nullptr, 0, c.redFaces + 1, 2);
    ASSERT_EQ(RdrGetFinalResult(), kRdrFinalFinished);
    const std::vector<int> want = c.greenFirst ? std::vector<int>{0, 153, 0} : std::vector<int>{153, 0, 0};
    for (int32_t y = 0; y < 40; ++y)
      for (int32_t x = 0; x < 8; ++x)
        ASSERT_EQ(Pixel(x, y), want) << c.redFaces << " " << c.redCovers << " " << c.greenFirst << " at " << x << ","
                                     << y;
    RdrReleaseImage();
    MemHandleRelease(gFinalQuad);
    MemHandleRelease(gFinalFarQuad);
    gFinalQuad = gFinalFarQuad = 0;
  }
}

int32_t gFinalLateAbortCalls = 0;
int32_t FinalAbortLate() { return ++gFinalLateAbortCalls > 1 ? 1 : 0; }

// A render stopped part way, then renders at other sizes and with more samples: each
// picture is the one a render of its own gives, whatever the stopped one left behind.
TEST_F(FinalRenderTest, RendersAfterAStoppedOneAndAtOtherSizesGiveTheirOwnPictures) {
  auto render = [&](const RdrRect& rect, int32_t style, bool stop) {
    OpenRenderer r(24, rect);
    Scene(1, style, 0.5f);
    MemHandleRelease(gFinalQuad);
    // A fan of thin slivers across the view, each a little nearer than the last, red
    // and green by turns.
    std::vector<double> points;
    std::vector<int32_t> faces, others;
    // The stopped render has many more, so that the stop comes while the bands render.
    const int32_t count = stop ? 40000 : 3000;
    for (int32_t i = 0; i < count; ++i) {
      const double a = 6.283185 * i / count, b = 6.283185 * (i + 1) / count, z = -0.001 * i;
      const double cx = rect.right / 2.0, cy = rect.bottom / 2.0, far = rect.right + rect.bottom;
      points.insert(points.end(), {cx, cy, z, cx + far * std::cos(a), cy + far * std::sin(a), z,
                                   cx + far * std::cos(b), cy + far * std::sin(b), z});
      std::vector<int32_t>& list = i % 2 == 0 ? faces : others;
      list.insert(list.end(), {-1, 3 * i, 3 * i + 1, 3 * i + 2, -2});
    }
    faces.push_back(-4);
    others.push_back(-4);
    gFinalQuad = MakeMeshRecord(1, count * 3, points, faces);
    gFinalFarQuad = MakeMeshRecord(1, count * 3, points, others);
    gFinalSurface = RdrSurfaceInstance{};
    gFinalSurface.colour[0] = 1.0f;
    gFinalSurface.colour[1] = gFinalSurface.colour[2] = 0.0f;
    gFinalSurface.ambient = 0.2f;
    gFinalSurface.diffuse = 0.8f;
    gFinalFarSurface = gFinalSurface;
    gFinalFarSurface.colour[0] = 0.0f;
    gFinalFarSurface.colour[1] = 1.0f;
    gFinalFarFirst = false;
    gFinalLateAbortCalls = 0;
    RdrSetAbortProc(stop ? &FinalAbortLate : nullptr);
    RdrSetFinalAttr(1);
    RdrRenderFinal(&FinalDrawNearAndFar, nullptr, 0, count, 2);
    std::vector<uint8_t> picture;
    if (!stop) {
      EXPECT_EQ(RdrGetFinalResult(), kRdrFinalFinished);
      const RdrImage* image = RdrGetImage();
      for (int32_t y = 0; y < image->rows; ++y)
        picture.insert(picture.end(), image->pixels + static_cast<size_t>(y) * image->bytesPerRow,
                       image->pixels + static_cast<size_t>(y) * image->bytesPerRow + 3 * image->columns);
    }
    RdrReleaseImage();
    RdrSetAbortProc(nullptr);
    MemHandleRelease(gFinalQuad);
    MemHandleRelease(gFinalFarQuad);
    gFinalQuad = gFinalFarQuad = 0;
    return picture;
  };
  const RdrRect big{0, 0, 199, 149}, small{0, 0, 37, 21};
  const auto bigAlone = render(big, RSTYLE_SHADE, false);
  const auto smallAlone = render(small, RSTYLE_SHADE | kRdrFinalAntiAlias, false);
  for (int32_t round = 0; round < 3; ++round) {
    render(big, RSTYLE_SHADE | kRdrFinalAntiAlias, true);
    EXPECT_EQ(render(big, RSTYLE_SHADE, false), bigAlone) << round;
    render(big, RSTYLE_SHADE, true);
    EXPECT_EQ(render(big, RSTYLE_SHADE, false), bigAlone) << round;
    render(big, RSTYLE_SHADE, true);
    EXPECT_EQ(render(small, RSTYLE_SHADE | kRdrFinalAntiAlias, false), smallAlone) << round;
  }
}

TEST_F(FinalRenderTest, AbortStopsTheRender) {
  OpenRenderer r(24, RdrRect{0, 0, 15, 15});
  Scene(8, RSTYLE_SHADE, 0.5f);
  RdrSetAbortProc(&FinalAbortAtOnce);
  RdrRenderFinal(&FinalDrawQuad, nullptr, 0, 1, 1);
  EXPECT_EQ(RdrGetFinalResult(), kRdrFinalFailed);
  EXPECT_GE(gFinalAbortCalls, 1);
}

// An output size other than the view's: the picture is rendered once, at that size,
// and handed to the image format, the view fitted to the output's shape with one
// scale (1.5 here, the smaller of 2 and 1.5) about the view's centre, so the square
// stays square; the view itself is not rendered.
TEST_F(FinalRenderTest, OutputSizeRendersThePictureAtThatSize) {
  OpenRenderer r(24, RdrRect{0, 0, 15, 15});
  Scene(8, RSTYLE_SHADE, 0.5f);
  gFinalSurface.colour[0] = gFinalSurface.colour[1] = gFinalSurface.colour[2] = 1.0f;
  gFinalSurface.ambient = 0.2f;
  gFinalSurface.diffuse = 0.8f;
  RdrSetOutputResolution(32, 24);
  const RdrImageFormat format{&FinalCaptureWrite};
  RdrSetImageFormat(const_cast<RdrImageFormat*>(&format));
  gFinalWritten = FinalWritten{};
  const int32_t stream = NewStream(kStreamMemory);
  ASSERT_GE(stream, 0);
  const int32_t previous = SetOutputStream(stream);
  RdrRenderFinal(&FinalDrawQuad, nullptr, 0, 1, 1);
  SetOutputStream(previous);
  ReleaseStream(stream);
  EXPECT_EQ(RdrGetFinalResult(), kRdrFinalFinished);
  ASSERT_EQ(gFinalWritten.calls, 1);
  EXPECT_EQ(gFinalWritten.columns, 32);
  EXPECT_EQ(gFinalWritten.rows, 24);
  // The view's 8 x 8 square at its top left corner covers 12 x 12 of 32 x 24, from
  // column 4 (the view's centre at the output's): 0.6 of white.
  struct Case {
    int32_t x, y, grey;
  } cases[] = {{4, 0, 153}, {15, 11, 153}, {8, 6, 153}, {3, 5, 0}, {16, 5, 0}, {5, 12, 0}, {31, 23, 0}};
  for (const Case& c : cases) {
    const uint8_t* p = gFinalWritten.pixels.data() +
                       static_cast<size_t>(gFinalWritten.rows - 1 - c.y) * gFinalWritten.bytesPerRow + 3 * c.x;
    EXPECT_EQ((std::vector<int>{p[2], p[1], p[0]}), (std::vector<int>{c.grey, c.grey, c.grey}))
        << c.x << "," << c.y;
  }
  EXPECT_EQ(Pixel(7, 7), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(Pixel(8, 3), (std::vector<int>{0, 0, 0}));
  RdrImage* view = RdrGetImage();
  EXPECT_EQ(view->columns, 16);
  EXPECT_EQ(view->rows, 16);
  RdrSetImageFormat(nullptr);
}

// Without an output stream there is nowhere to write: only the view is rendered. A
// picture that cannot be written fails the render.
TEST_F(FinalRenderTest, OutputSizeWritesOnlyToAStreamAndReportsAFailedWrite) {
  OpenRenderer r(24, RdrRect{0, 0, 15, 15});
  Scene(8, RSTYLE_SHADE, 0.5f);
  RdrSetOutputResolution(32, 24);
  const RdrImageFormat capture{&FinalCaptureWrite};
  RdrSetImageFormat(const_cast<RdrImageFormat*>(&capture));
  gFinalWritten = FinalWritten{};
  const int32_t none = SetOutputStream(-1);
  RdrRenderFinal(&FinalDrawQuad, nullptr, 0, 1, 1);
  EXPECT_EQ(RdrGetFinalResult(), kRdrFinalFinished);
  EXPECT_EQ(gFinalWritten.calls, 0);

  const RdrImageFormat refuse{&FinalRefuseWrite};
  RdrSetImageFormat(const_cast<RdrImageFormat*>(&refuse));
  const int32_t stream = NewStream(kStreamMemory);
  ASSERT_GE(stream, 0);
  SetOutputStream(stream);
  RdrRenderFinal(&FinalDrawQuad, nullptr, 0, 1, 1);
  SetOutputStream(none);
  ReleaseStream(stream);
  EXPECT_EQ(RdrGetFinalResult(), kRdrFinalFailed);
  EXPECT_NE(RdrGetError(), 0);
  RdrClearError();
  RdrSetImageFormat(nullptr);
}

// Pictures written at output sizes one after another, as a render node writes its
// frames: each is the picture its scene and size give in a renderer of its own,
// whatever the picture before it left in the buffers the next one takes over (another
// scene, another size, rows of another length), in 24 and 32 bits.
TEST_F(FinalRenderTest, OutputPicturesOneAfterAnotherAreEachTheirOwn) {
  struct Frame {
    double side;  // the square's side: 8 covers a quarter of the view, 16 all of it
    int32_t width, height;
  };
  const Frame frames[] = {{8, 640, 400}, {16, 640, 400}, {8, 640, 400}, {8, 37, 23}, {16, 640, 400}, {8, 37, 23}};
  // The picture handed to the image format for the frame, in a renderer of the given bits.
  auto render = [this](const Frame& f) {
    if (gFinalQuad != 0) MemHandleRelease(gFinalQuad);
    Scene(f.side, RSTYLE_SMOOTH, 0.5f);
    PointLightOverTheMiddle();
    MatteSurface(1.0f, 0.5f, 0.25f);
    RdrSetOutputResolution(f.width, f.height);
    const RdrImageFormat format{&FinalCaptureWrite};
    RdrSetImageFormat(const_cast<RdrImageFormat*>(&format));
    gFinalWritten = FinalWritten{};
    const int32_t stream = NewStream(kStreamMemory);
    const int32_t previous = SetOutputStream(stream);
    RdrRenderFinal(&FinalDrawQuad, nullptr, 0, 1, 1);
    SetOutputStream(previous);
    ReleaseStream(stream);
    RdrSetImageFormat(nullptr);
    EXPECT_EQ(RdrGetFinalResult(), kRdrFinalFinished);
    EXPECT_EQ(gFinalWritten.calls, 1);
    EXPECT_EQ(gFinalWritten.columns, f.width);
    return gFinalWritten.pixels;
  };
  for (const int32_t bits : {24, 32}) {
    SCOPED_TRACE(bits);
    std::vector<std::vector<uint8_t>> alone;
    for (const Frame& f : frames) {
      const OpenRenderer own(bits, RdrRect{0, 0, 15, 15});
      alone.push_back(render(f));
    }
    // The square lit, the rest the background; rows padded with zeros.
    ASSERT_FALSE(alone[0].empty());
    EXPECT_NE(alone[0], alone[1]);
    const size_t stride = alone[3].size() / 23;
    for (int32_t row = 0; bits == 24 && row < 23; ++row)
      for (size_t at = 37 * 3; at < stride; ++at) EXPECT_EQ(alone[3][row * stride + at], 0) << row;
    const OpenRenderer shared(bits, RdrRect{0, 0, 15, 15});
    for (size_t i = 0; i < std::size(frames); ++i) EXPECT_EQ(render(frames[i]), alone[i]) << "frame " << i;
  }
}

}  // namespace

namespace {

// The square and a line beside it, drawn through the pen as curves draw.
void FinalDrawQuadAndLine() {
  FinalDrawQuad();
  const double from[3] = {2.5, 12.5, 0.0};
  const double to[3] = {13.5, 12.5, 0.0};
  RdrBeginPolyline();
  RdrMoveTo3D(from);
  RdrLineTo3D(to);
  RdrEndPolyline();
}

// A line of the scene is in the picture written at the output size: its ends go
// where the view fitted to the output puts them. The view's line runs on row 12 from
// column 2 to 13; at 32 x 24 (one and a half times, the view's centre (8, 8) at
// (16, 12)) its ends (7.75, 18.75) and (24.25, 18.75) make row 18 from column 7 to 24.
TEST_F(FinalRenderTest, LinesOfTheSceneAreInThePictureAtTheOutputSize) {
  OpenRenderer r(24, RdrRect{0, 0, 15, 15});
  Scene(8, RSTYLE_SHADE, 0.5f);
  gFinalSurface.colour[0] = gFinalSurface.colour[1] = gFinalSurface.colour[2] = 1.0f;
  gFinalSurface.ambient = 0.2f;
  gFinalSurface.diffuse = 0.8f;
  RdrSetOutputResolution(32, 24);
  const RdrImageFormat format{&FinalCaptureWrite};
  RdrSetImageFormat(const_cast<RdrImageFormat*>(&format));
  gFinalWritten = FinalWritten{};
  const int32_t stream = NewStream(kStreamMemory);
  ASSERT_GE(stream, 0);
  const int32_t previous = SetOutputStream(stream);
  RdrRenderFinal(&FinalDrawQuadAndLine, nullptr, 0, 1, 1);
  SetOutputStream(previous);
  ReleaseStream(stream);
  EXPECT_EQ(RdrGetFinalResult(), kRdrFinalFinished);
  ASSERT_EQ(gFinalWritten.calls, 1);
  ASSERT_EQ(gFinalWritten.columns, 32);
  ASSERT_EQ(gFinalWritten.rows, 24);
  struct Case {
    int32_t x, y, grey;
  } cases[] = {{8, 18, 255},  {16, 18, 255}, {24, 18, 255}, {6, 18, 0}, {26, 18, 0},
               {16, 17, 0},   {16, 19, 0},   {8, 6, 153},   {20, 6, 0}};
  for (const Case& c : cases) {
    const uint8_t* p = gFinalWritten.pixels.data() +
                       static_cast<size_t>(gFinalWritten.rows - 1 - c.y) * gFinalWritten.bytesPerRow + 3 * c.x;
    EXPECT_EQ((std::vector<int>{p[2], p[1], p[0]}), (std::vector<int>{c.grey, c.grey, c.grey}))
        << c.x << "," << c.y;
  }
  // The view's own picture has the line where it was drawn.
  EXPECT_EQ(Pixel(2, 12), (std::vector<int>{255, 255, 255}));
  EXPECT_EQ(Pixel(13, 12), (std::vector<int>{255, 255, 255}));
  EXPECT_EQ(Pixel(7, 11), (std::vector<int>{0, 0, 0}));
  RdrSetImageFormat(nullptr);
}

}  // namespace

MemHandle gFinalManyMesh = 0;
void FinalDrawMany() {
  RdrSetShader(&gFinalSurface);
  RdrDrawFacets(gFinalManyMesh);
}

// 12,000 small faces in perspective, triangles and every fifth a quadrilateral, with
// smooth normals; every seventh lies flat at one depth, so that overlapping ones tie.
// With a hole, one more face off the picture has a hole, which takes the whole mesh the
// face-by-face way.
// The faces of the many-face mesh: triangles and every fifth a quad; triangles only;
// quads only, every ninth closing on its first corner; or those quads with the first
// two made a triangle and a pentagon, the list as long as quads' would be.
enum class FinalFaces { kMixed, kTriangles, kQuads, kQuadsAndOdd };

MemHandle FinalManyFaces(bool withHole, FinalFaces layout = FinalFaces::kMixed) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> x(-70, 70), y(-52, 52), z(0, 40), a(0, 6.283);
  std::vector<double> points, normals;
  std::vector<int32_t> faces;
  int32_t vertices = 0;
  for (int32_t i = 0; i < 12000; ++i) {
    int32_t corners = layout == FinalFaces::kMixed ? (i % 5 == 0 ? 4 : 3) : layout == FinalFaces::kTriangles ? 3 : 4;
    if (layout == FinalFaces::kQuadsAndOdd && i < 2) corners = i == 0 ? 3 : 5;
    const bool flat = i % 7 == 0;
    const double cx = x(random), cy = y(random), cz = flat ? 10 : z(random), phi = a(random);
    faces.push_back(-1);
    for (int32_t k = 0; k < corners; ++k) {
      const double ang = phi + k * 6.283 / corners;
      points.insert(points.end(), {cx + 3 * std::cos(ang), cy + 3 * std::sin(ang), flat ? cz : cz + 0.7 * k});
      normals.insert(normals.end(), {0.4 * std::cos(ang), 0.4 * std::sin(ang), -1});
      faces.push_back(vertices++);
    }
    if (corners == 4 && layout != FinalFaces::kMixed && i % 9 == 0) faces[faces.size() - 1] = faces[faces.size() - 4];
    faces.push_back(-2);
  }
  if (withHole) {
    const double square[4][2] = {{-900, -900}, {-800, -900}, {-800, -800}, {-900, -800}};
    faces.push_back(-1);
    for (int32_t ring = 0; ring < 2; ++ring) {
      if (ring == 1) faces.push_back(-3);
      for (const auto& c : square) {
        const double shrink = ring == 0 ? 0 : 20;
        points.insert(points.end(), {c[0] + (c[0] < -850 ? shrink : -shrink), c[1] + (c[1] < -850 ? shrink : -shrink), 5});
        normals.insert(normals.end(), {0, 0, -1});
        faces.push_back(vertices++);
      }
    }
    faces.push_back(-2);
  }
  faces.push_back(-4);
  points.insert(points.end(), normals.begin(), normals.end());
  return MakeMeshRecord(3, vertices, points, faces);
}

// The picture's colours and coverage as bytes.
std::vector<uint8_t> FinalPictureBytes() {
  RdrImage* image = RdrGetImage();
  std::vector<uint8_t> bytes(image->pixels, image->pixels + static_cast<size_t>(image->bytesPerRow) * image->rows);
  if (image->alpha != nullptr) bytes.insert(bytes.end(), image->alpha, image->alpha + int64_t{image->columns} * image->rows);
  RdrReleaseImage();
  return bytes;
}

// The faces are gathered and set up in runs on the workers and the bands rendered on
// them: the picture is the same byte for byte on one thread, on a few and on every
// core, and the same as the faces gathered one by one.
TEST_F(FinalRenderTest, SamePictureOnOneThreadAndOnMany) {
  struct Case {
    int32_t style;
    int32_t level;
    float specular;
  } cases[] = {{RSTYLE_SMOOTH, 0, 0.0f}, {RSTYLE_SMOOTH, 0, 0.3f}, {RSTYLE_SHADE | kRdrFinalAntiAlias, 2, 0.3f}};
  RdrLightInstance point, distant;
  point.type = kRdrLightPoint;
  point.intensity = 0.6f;
  point.transform[9] = -60;
  point.transform[10] = -40;
  point.transform[11] = -50;
  distant.type = kRdrLightDistant;
  distant.intensity = 0.5f;
  const float frame[9] = {1, 0, 0, 0, 1, 0, 0.3f, 0.4f, -0.866f};
  std::copy(frame, frame + 9, distant.transform);
  gFinalSurface = RdrSurfaceInstance{};
  gFinalSurface.colour[0] = 0.9f;
  gFinalSurface.colour[1] = 0.6f;
  gFinalSurface.colour[2] = 0.3f;
  gFinalSurface.ambient = 0.2f;
  gFinalSurface.diffuse = 0.8f;
  gFinalSurface.shininess = 12;
  const char* asked = getenv("ZENTORA_RENDER_THREADS");
  const std::string saved = asked != nullptr ? asked : "";
  auto render = [&](const Case& c, const char* threads, bool withHole, FinalFaces layout = FinalFaces::kMixed) {
    if (threads != nullptr)
      setenv("ZENTORA_RENDER_THREADS", threads, 1);
    else
      unsetenv("ZENTORA_RENDER_THREADS");
    OpenRenderer r(24, RdrRect{0, 0, 159, 119});
    RdrSetProjection(2);
    RdrSetEyeDistance(400);
    const int32_t centre[2] = {80, 60};
    RdrSetViewCenter(centre);
    const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    RdrSetCameraMatrix(identity);
    const double black[3] = {0, 0, 0};
    RdrSetBackColor(black);
    RdrSetRenderStyle(c.style);
    RdrSetFinalAttr(c.level);
    RdrBeginScene();
    RdrAddLight(&point);
    RdrAddLight(&distant);
    gFinalManyMesh = FinalManyFaces(withHole, layout);
    RdrRenderFinal(&FinalDrawMany, nullptr, 0, 12000, 1);
    EXPECT_EQ(RdrGetFinalResult(), kRdrFinalFinished);
    MemHandleRelease(gFinalManyMesh);
    gFinalManyMesh = 0;
    return FinalPictureBytes();
  };
  for (const Case& c : cases) {
    gFinalSurface.specular = c.specular;
    const std::vector<uint8_t> one = render(c, "1", false);
    // Most of the picture is drawn.
    int64_t lit = 0;
    for (size_t i = 0; i + 2 < 160 * 120 * 3; i += 3) lit += (one[i] | one[i + 1] | one[i + 2]) != 0;
    EXPECT_GT(lit, 160 * 120 / 2) << c.style;
    EXPECT_TRUE(render(c, "3", false) == one) << c.style << " on three threads";
    EXPECT_TRUE(render(c, nullptr, false) == one) << c.style << " on every core";
    EXPECT_TRUE(render(c, nullptr, true) == one) << c.style << " gathered face by face";
  }
  // A mesh of triangles only, whose runs are counted without a pass over their faces
  // (the last run a short one).
  gFinalSurface.specular = 0.0f;
  const std::vector<uint8_t> triangles = render(cases[0], nullptr, false, FinalFaces::kTriangles);
  EXPECT_TRUE(render(cases[0], "1", true, FinalFaces::kTriangles) == triangles) << "triangles gathered face by face";
  EXPECT_TRUE(render(cases[0], "3", false, FinalFaces::kTriangles) == triangles) << "triangles on three threads";
  // Quads only (a vertex grid's list), read by the pieces, each point tried once; and a
  // list as long as quads' that holds other faces, read through on one thread.
  for (const FinalFaces layout : {FinalFaces::kQuads, FinalFaces::kQuadsAndOdd}) {
    for (const Case& c : cases) {
      gFinalSurface.specular = c.specular;
      const std::vector<uint8_t> quads = render(c, nullptr, false, layout);
      EXPECT_TRUE(render(c, "1", true, layout) == quads) << c.style << " gathered face by face";
      EXPECT_TRUE(render(c, "3", false, layout) == quads) << c.style << " on three threads";
    }
  }
  if (asked != nullptr)
    setenv("ZENTORA_RENDER_THREADS", saved.c_str(), 1);
  else
    unsetenv("ZENTORA_RENDER_THREADS");
}

namespace {

void FinalDrawFar() {
  RdrSetShader(&gFinalFarSurface);
  RdrDrawFacets(gFinalFarQuad);
}

}  // namespace

// Two squares of different colours side by side under a point light, smooth: the pixels
// of both along a row are lit together, and each keeps the colour it has when its square
// is rendered alone. The picture holds more pixels than are lit at a time.
TEST_F(FinalRenderTest, FacesLitTogetherKeepTheirOwnColours) {
  auto render = [&](void (*draw)()) {
    OpenRenderer r(24, RdrRect{0, 0, 47, 39});
    Scene(1, RSTYLE_SMOOTH, 1.0f);
    MemHandleRelease(gFinalQuad);
    // Corners' normals lean apart, so that each pixel's normal differs.
    const std::vector<int32_t> faces = {-1, 0, 1, 2, 3, -2, -4};
    gFinalQuad = MakeMeshRecord(3, 4, {0, 0, 0, 25, 0, 0, 25, 40, 0, 0, 40, 0,
                                       -0.3, -0.2, -1, 0.3, -0.2, -1, 0.3, 0.2, -1, -0.3, 0.2, -1}, faces);
    gFinalFarQuad = MakeMeshRecord(3, 4, {25, 0, 1, 48, 0, 1, 48, 40, 1, 25, 40, 1,
                                          -0.1, 0.3, -1, 0.2, 0.3, -1, 0.2, -0.3, -1, -0.1, -0.3, -1}, faces);
    light.type = kRdrLightPoint;
    light.transform[9] = 20;
    light.transform[10] = 14;
    light.transform[11] = -12;
    RdrRenderFinal(draw, nullptr, 0, 2, 2);
    EXPECT_EQ(RdrGetFinalResult(), kRdrFinalFinished);
    std::vector<uint8_t> bytes = FinalPictureBytes();
    MemHandleRelease(gFinalQuad);
    MemHandleRelease(gFinalFarQuad);
    gFinalQuad = gFinalFarQuad = 0;
    return bytes;
  };
  gFinalSurface = RdrSurfaceInstance{};
  gFinalSurface.colour[0] = 0.9f;
  gFinalSurface.colour[1] = 0.4f;
  gFinalSurface.colour[2] = 0.1f;
  gFinalSurface.ambient = 0.1f;
  gFinalSurface.diffuse = 0.9f;
  gFinalFarSurface = gFinalSurface;
  gFinalFarSurface.colour[0] = 0.2f;
  gFinalFarSurface.colour[2] = 0.8f;
  gFinalFarSurface.ambient = 0.3f;
  gFinalFarSurface.diffuse = 0.5f;
  gFinalFarFirst = false;
  const std::vector<uint8_t> nearAlone = render(&FinalDrawQuad);
  const std::vector<uint8_t> farAlone = render(&FinalDrawFar);
  const std::vector<uint8_t> both = render(&FinalDrawNearAndFar);
  ASSERT_EQ(both.size(), nearAlone.size());
  // Columns 0-24 are the near square's, 25-47 the far one's; the picture's rows are
  // padded to four bytes, three bytes a pixel.
  const size_t rowBytes = (48 * 3 + 3) / 4 * 4;
  int32_t differ = 0, lit = 0;
  for (size_t row = 0; row < 40; ++row)
    for (size_t x = 0; x < 48; ++x)
      for (size_t c = 0; c < 3; ++c) {
        const size_t at = row * rowBytes + 3 * x + c;
        const uint8_t want = x < 25 ? nearAlone[at] : farAlone[at];
        differ += both[at] != want;
        lit += want != 0;
      }
  EXPECT_EQ(differ, 0);
  EXPECT_GT(lit, 48 * 40 * 2);
}

namespace {

// What the second render's walk draws besides the far square: a line across its rows,
// or a red part of the view cleared in the background colour of the moment.
bool gFinalWalkLine = false, gFinalWalkClearsPart = false;
// Or a fan of many thin faces, in front, that keeps one thread's bands busy long enough
// for the abort procedure to stop them part way.
MemHandle gFinalFan = 0;

void FinalDrawNamedQuad() {
  const int32_t name = 7;
  RdrPushName(&name);
  FinalDrawQuad();
  RdrPopName();
}

void FinalDrawFarAndMore() {
  FinalDrawFar();
  if (gFinalFan != 0) RdrDrawFacets(gFinalFan);
  if (gFinalWalkLine) {
    const double from[3] = {350.5, 300.5, 0.0}, to[3] = {600.5, 300.5, 0.0};
    RdrBeginPolyline();
    RdrMoveTo3D(from);
    RdrLineTo3D(to);
    RdrEndPolyline();
  }
  if (gFinalWalkClearsPart) {
    const double red[3] = {1, 0, 0};
    RdrSetBackColor(red);
    const RdrRect part{0, 0, 49, 49};
    RdrClearRect(&part);
    const double black[3] = {0, 0, 0};
    RdrSetBackColor(black);
  }
}

}  // namespace

// A render empties the view before the faces go in, though the bands clear their rows
// only as they render them: nothing of the picture before shows through, whatever draws
// into the view or reads it first, or when the render stops part way. Each case renders
// a named square over most of a view large enough to be cleared on the workers, then
// renders again on the same buffers with another square beside it, and the first square
// must be gone: its pixels background, their depth far and pick name none.
TEST_F(FinalRenderTest, NothingOfTheLastPictureShowsThroughTheNext) {
  OpenRenderer r(24, RdrRect{0, 0, 639, 399});
  Scene(395, RSTYLE_SHADE, 0.5f);
  MatteSurface(1, 1, 1);
  gFinalFarQuad = MakeMeshRecord(1, 4, {400, 0, 0, 600, 0, 0, 600, 200, 0, 400, 200, 0}, {-1, 0, 1, 2, 3, -2, -4});
  gFinalFarSurface = gFinalSurface;
  gFinalFarSurface.colour[0] = gFinalFarSurface.colour[2] = 0.0f;
  enum class Then { Render, RenderLine, RenderClearPart, RenderSampled, StopInBands, StopAfterWalk, DrawAfterStop };
  struct Case {
    const char* name;
    Then then;
    bool farDrawn;  // the far square is in the picture
  } cases[] = {
      {"rendered", Then::Render, true},
      {"a line drawn in the walk", Then::RenderLine, true},
      {"a part cleared in the walk", Then::RenderClearPart, true},
      {"several samples a pixel", Then::RenderSampled, true},
      {"stopped while the faces render", Then::StopInBands, false},
      {"stopped after the walk, then read", Then::StopAfterWalk, false},
      {"stopped after the walk, then drawn outside a render", Then::DrawAfterStop, true},
  };
  std::vector<double> fan;
  std::vector<int32_t> fanFaces;
  constexpr int32_t kFanFaces = 40000;
  for (int32_t i = 0; i < kFanFaces; ++i) {
    const double a = 6.283185 * i / kFanFaces, b = 6.283185 * (i + 1) / kFanFaces;
    fan.insert(fan.end(), {500, 280, -1, 500 + 110 * std::cos(a), 280 + 110 * std::sin(a), -1,
                           500 + 110 * std::cos(b), 280 + 110 * std::sin(b), -1});
    fanFaces.insert(fanFaces.end(), {-1, 3 * i, 3 * i + 1, 3 * i + 2, -2});
  }
  fanFaces.push_back(-4);
  const char* asked = getenv("ZENTORA_RENDER_THREADS");
  const std::string saved = asked != nullptr ? asked : "";
  const RdrPoint inFirst{100, 100}, inFar{500, 100};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RdrSetAbortProc(nullptr);
    RdrSetRenderStyle(RSTYLE_SHADE);
    RdrSetFinalAttr(0);
    RdrRenderFinal(&FinalDrawNamedQuad, nullptr, 0, 1, 1);
    ASSERT_EQ(RdrGetFinalResult(), kRdrFinalFinished);
    ASSERT_EQ(Pixel(100, 100), (std::vector<int>{102, 102, 102}));  // 0.1 + 0.6 x 0.5
    ASSERT_EQ(Pixel(390, 394), (std::vector<int>{102, 102, 102}));
    RdrReleaseImage();
    ASSERT_EQ(RdrPickObject(&inFirst), 7);

    gFinalWalkLine = c.then == Then::RenderLine;
    gFinalWalkClearsPart = c.then == Then::RenderClearPart;
    if (c.then == Then::RenderSampled) {
      RdrSetRenderStyle(RSTYLE_SHADE | kRdrFinalAntiAlias);
      RdrSetFinalAttr(1);
    }
    gFinalLateAbortCalls = 0;
    if (c.then == Then::StopInBands) {
      // One thread renders the bands one after another, asking between them.
      setenv("ZENTORA_RENDER_THREADS", "1", 1);
      gFinalFan = MakeMeshRecord(1, 3 * kFanFaces, fan, fanFaces);
      RdrSetAbortProc(&FinalAbortLate);
    }
    if (c.then == Then::StopAfterWalk || c.then == Then::DrawAfterStop) RdrSetAbortProc(&FinalAbortAtOnce);
    RdrRenderFinal(&FinalDrawFarAndMore, nullptr, 0, 1, 1);
    gFinalWalkLine = gFinalWalkClearsPart = false;
    RdrSetAbortProc(nullptr);
    if (gFinalFan != 0) {
      MemHandleRelease(gFinalFan);
      gFinalFan = 0;
      if (asked != nullptr)
        setenv("ZENTORA_RENDER_THREADS", saved.c_str(), 1);
      else
        unsetenv("ZENTORA_RENDER_THREADS");
    }
    if (c.then == Then::DrawAfterStop) {
      RdrSetRenderStyle(RSTYLE_SHADE);
      FinalDrawFar();
    }

    EXPECT_EQ(RdrGetDepthAt(&inFirst), 1.0e6);
    EXPECT_EQ(RdrPickObject(&inFirst), 0);
    EXPECT_EQ(Pixel(100, 100), (std::vector<int>{0, 0, 0}));
    // Where the last bands are (the fan's rows end at 390).
    for (const int32_t x : {10, 390}) EXPECT_EQ(Pixel(x, 394), (std::vector<int>{0, 0, 0})) << x;
    if (c.farDrawn) {
      EXPECT_NE(Pixel(500, 100), (std::vector<int>{0, 0, 0}));
    }
    if (c.then == Then::StopAfterWalk) {
      EXPECT_EQ(RdrGetDepthAt(&inFar), 1.0e6);
    }
    if (c.then == Then::RenderLine) {
      EXPECT_EQ(Pixel(500, 300), (std::vector<int>{255, 255, 255}));
      EXPECT_EQ(Pixel(500, 299), (std::vector<int>{0, 0, 0}));
    }
    if (c.then == Then::RenderClearPart) {
      EXPECT_EQ(Pixel(10, 10), (std::vector<int>{255, 0, 0}));
      EXPECT_EQ(Pixel(60, 10), (std::vector<int>{0, 0, 0}));
    }
    RdrReleaseImage();
  }
}

// A render clears only the columns the render before it drew, while nothing else has
// written the view since: a line drawn or a corner cleared outside a render, or another
// background, in rows where neither render draws a face, are cleared all the same, and
// so is the gap between two faces of one row where the render before drew.
TEST_F(FinalRenderTest, WhatWasDrawnBetweenRendersIsClearedByTheNext) {
  OpenRenderer r(24, RdrRect{0, 0, 639, 399});
  Scene(300, RSTYLE_SHADE, 0.5f);
  MatteSurface(1, 1, 1);
  gFinalFarQuad = MakeMeshRecord(1, 4, {400, 0, 0, 600, 0, 0, 600, 200, 0, 400, 200, 0}, {-1, 0, 1, 2, 3, -2, -4});
  gFinalFarSurface = gFinalSurface;
  const MemHandle large = gFinalQuad;
  const MemHandle small = MakeMeshRecord(1, 4, {0, 0, 0, 50, 0, 0, 50, 50, 0, 0, 50, 0}, {-1, 0, 1, 2, 3, -2, -4});
  const double black[3] = {0, 0, 0}, red[3] = {1, 0, 0}, white[3] = {1, 1, 1};
  enum class Between { Nothing, Line, RedCorner, WhiteBackground };
  struct Case {
    const char* name;
    Between between;
    std::vector<int> background;
  } cases[] = {{"nothing", Between::Nothing, {0, 0, 0}},
               {"a line", Between::Line, {0, 0, 0}},
               {"a corner cleared red", Between::RedCorner, {0, 0, 0}},
               {"another background", Between::WhiteBackground, {255, 255, 255}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RdrSetBackColor(black);
    RdrRenderFinal(&FinalDrawNamedQuad, nullptr, 0, 1, 1);
    ASSERT_EQ(RdrGetFinalResult(), kRdrFinalFinished);
    ASSERT_EQ(Pixel(100, 100), (std::vector<int>{102, 102, 102}));
    RdrReleaseImage();
    if (c.between == Between::Line) {
      // Below both squares, across the view.
      const double from[3] = {10.5, 350.5, 0.0}, to[3] = {620.5, 350.5, 0.0};
      RdrBeginPolyline();
      RdrMoveTo3D(from);
      RdrLineTo3D(to);
      RdrEndPolyline();
      ASSERT_NE(Pixel(300, 350), (std::vector<int>{0, 0, 0}));
      RdrReleaseImage();
    }
    if (c.between == Between::RedCorner) {
      const RdrRect corner{600, 300, 630, 399};
      RdrSetBackColor(red);
      RdrClearRect(&corner);
      RdrSetBackColor(black);
      ASSERT_EQ(Pixel(610, 390), (std::vector<int>{255, 0, 0}));
      RdrReleaseImage();
    }
    if (c.between == Between::WhiteBackground) RdrSetBackColor(white);
    // A small square and the far one: rows 0 to 50 have both, a gap between them.
    gFinalQuad = small;
    RdrRenderFinal(&FinalDrawNearAndFar, nullptr, 0, 1, 1);
    gFinalQuad = large;
    ASSERT_EQ(RdrGetFinalResult(), kRdrFinalFinished);
    EXPECT_EQ(Pixel(25, 25), (std::vector<int>{102, 102, 102}));
    for (const RdrPoint at : {RdrPoint{100, 100}, RdrPoint{300, 350}, RdrPoint{610, 390}, RdrPoint{639, 0},
                              RdrPoint{0, 399}, RdrPoint{200, 20}, RdrPoint{51, 50}}) {
      EXPECT_EQ(Pixel(at.x, at.y), c.background) << at.x << "," << at.y;
      EXPECT_EQ(RdrPickObject(&at), 0) << at.x << "," << at.y;
      EXPECT_EQ(RdrGetDepthAt(&at), 1.0e6) << at.x << "," << at.y;
    }
    EXPECT_EQ(Pixel(500, 100), (std::vector<int>{102, 102, 102}));
    RdrReleaseImage();
  }
  MemHandleRelease(small);
}

// A mesh is gathered straight from its record's bytes only when the whole record would
// go through the transform: a face reaching behind the near limit is clipped face by
// face as on the screen, and a value that is not finite, though no face uses it, makes
// the record a bad one that draws nothing. A list laid out as triangles is read as the
// list it is: what follows its end is not drawn.
TEST_F(FinalRenderTest, AMeshGatheredFromItsBytesKeepsTheRecordsChecks) {
  const std::vector<int32_t> one = {-1, 0, 1, 2, -2, -4};
  struct Case {
    const char* name;
    std::vector<double> points;  // four: the first face uses the first three
    std::vector<int32_t> faces;
    int32_t x, y;  // a pixel of the screen and whether a face covers it
    bool drawn;
  } cases[] = {
      {"in front", {0, 0, 0, 40, 0, 0, 0, 40, 0, 5, 5, 0}, one, 85, 62, true},
      {"a corner behind the near limit", {0, 0, 0, 40, 0, 0, 0, 40, -1000, 5, 5, 0}, one, 85, 62, true},
      {"a point no face uses not finite", {0, 0, 0, 40, 0, 0, 0, 40, 0, std::nan(""), 5, 0}, one, 85, 62, false},
      {"a point no face uses behind the near limit", {0, 0, 0, 40, 0, 0, 0, 40, 0, 5, 5, -1000}, one, 85, 62, true},
      {"a face past the list's end, drawn", {0, 0, 0, 40, 0, 0, 0, 40, 0, 40, 40, 0},
       {-1, 0, 1, 2, -2, -1, 1, 3, 2, -2, -4}, 110, 90, true},
      {"a face past the list's end, not drawn", {0, 0, 0, 40, 0, 0, 0, 40, 0, 40, 40, 0},
       {-1, 0, 1, 2, -2, -4, 1, 3, 2, -2, -4}, 110, 90, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenRenderer r(24, RdrRect{0, 0, 159, 119});
    Scene(1, RSTYLE_SHADE, 0.5f);
    MatteSurface(1, 1, 1);
    RdrSetProjection(2);
    RdrSetEyeDistance(400);
    const int32_t centre[2] = {80, 60};
    RdrSetViewCenter(centre);
    MemHandleRelease(gFinalQuad);
    gFinalQuad = MakeMeshRecord(1, 4, c.points, c.faces);
    RdrRenderFinal(&FinalDrawQuad, nullptr, 0, 1, 1);
    EXPECT_EQ(RdrGetFinalResult(), kRdrFinalFinished);
    // Screen (85, 62) is the first face's point (4.4, 1.8, -44) when its corner C lies
    // far behind, or (5.5, 2.2, 0) when C is in front; (110, 90) is (30, 30, 0).
    EXPECT_EQ(Pixel(c.x, c.y) != std::vector<int>({0, 0, 0}), c.drawn);
    EXPECT_EQ(Pixel(20, 5), (std::vector<int>{0, 0, 0}));
    RdrReleaseImage();
    MemHandleRelease(gFinalQuad);
    gFinalQuad = 0;
  }
}
