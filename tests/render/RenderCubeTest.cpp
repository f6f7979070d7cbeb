// A cube drawn through the facade in each style, compared with the checked-in
// pictures; picking and depth at chosen pixels.

#include <png.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "RenderTestSupport.h"
#include "platform/korvath/Mat.h"

namespace {

constexpr int32_t kW = 160, kH = 120;
constexpr int32_t kCubeName = 7;
constexpr int32_t kBackName = 8;

struct Picture {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

bool DecodePng(const std::vector<uint8_t>& bytes, Picture& out) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
  image.format = PNG_FORMAT_RGB;
  out.width = static_cast<int32_t>(image.width);
  out.height = static_cast<int32_t>(image.height);
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) return false;
  return true;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The PNG the renderer writes to the current output stream.
std::vector<uint8_t> WrittenPng() {
  int32_t stream = NewStream(kStreamMemory);
  SetOutputStream(stream);
  RdrWriteImage(4096, 1, 1, 1);
  int32_t length = 0;
  const uint8_t* data = GetStreamData(stream, &length);
  std::vector<uint8_t> bytes(data, data + length);
  SetOutputStream(-1);
  ReleaseStream(stream);
  return bytes;
}

// Draws the cube turned so that three faces show, and a larger box behind it.
void DrawScene(int32_t style, bool turned) {
  double background[3] = {0.1, 0.1, 0.15};
  RdrSetBackColor(background);
  RdrClearRect(nullptr);
  RdrSetRenderStyle(style);
  RdrSetEyeDistance(400.0);
  RdrSetProjection(2);
  int32_t centre[2] = {kW / 2, kH / 2};
  RdrSetViewCenter(centre);
  double view[16];
  MatIdent(4, view);
  if (turned) {
    MatPostRotateY(0.6, view);
    MatPostRotateX(-0.45, view);
  }
  double scale[3] = {40, -40, 40};  // y up in the model, down on the screen
  MatScale(4, view, scale, view);
  RdrBeginView();
  RdrSetViewMatrix(view);

  double zero[3] = {0, 0, 0}, one[3] = {1, 1, 1};
  MemHandle cube = MakeBoxMesh(zero, one);
  RdrPushName(&kCubeName);
  RdrSetColor(RdrRGB(230, 120, 40));
  RdrDrawFacets(cube);
  RdrPopName();

  double back[3] = {0, 0, 4}, backHalf[3] = {3, 0.4, 0.5};
  MemHandle wall = MakeBoxMesh(back, backHalf);
  RdrPushName(&kBackName);
  RdrSetColor(RdrRGB(60, 160, 220));
  RdrDrawFacets(wall);
  RdrPopName();
  RdrEndView();
  MemHandleRelease(cube);
  MemHandleRelease(wall);
}

struct StyleCase {
  const char* name;
  int32_t style;
};

class CubeStyles : public RenderTest, public ::testing::WithParamInterface<StyleCase> {};

TEST_P(CubeStyles, LooksLikeTheCheckedInPicture) {
  ASSERT_EQ(LoadRendererLibrary("glimra8.dll"), 0);
  OpenRenderer r(24, RdrRect{0, 0, kW - 1, kH - 1});
  DrawScene(GetParam().style, true);
  ASSERT_EQ(RdrGetError(), 0);
  std::vector<uint8_t> png = WrittenPng();
  Picture got;
  ASSERT_TRUE(DecodePng(png, got));
  ASSERT_EQ(got.width, kW);
  ASSERT_EQ(got.height, kH);

  std::string golden = std::string(RENDER_TEST_DATA) + "/cube_" + GetParam().name + ".png";
  if (const char* update = std::getenv("ZENTORA_UPDATE_GOLDEN"); update && *update == '1') {
    std::ofstream(golden, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
  }
  Picture want;
  ASSERT_TRUE(DecodePng(ReadFile(golden), want)) << "missing picture " << golden;
  ASSERT_EQ(want.width, kW);
  ASSERT_EQ(want.height, kH);
  // Small differences of rounding are allowed: at most 1% of the pixels may differ by
  // more than 24 in a channel.
  int32_t off = 0;
  for (size_t i = 0; i < got.rgb.size(); i += 3) {
    int d = 0;
    for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(got.rgb[i + c]) - int(want.rgb[i + c])));
    if (d > 24) ++off;
  }
  EXPECT_LE(off, kW * kH / 100) << off << " pixels differ from " << golden;
}

INSTANTIATE_TEST_SUITE_P(Styles, CubeStyles,
                         ::testing::Values(StyleCase{"wire", RSTYLE_WIRE}, StyleCase{"hidden", RSTYLE_HIDDEN},
                                           StyleCase{"flat", RSTYLE_SHADE}, StyleCase{"smooth", RSTYLE_SMOOTH},
                                           StyleCase{"shadeframe", RSTYLE_SHADEFRAME},
                                           StyleCase{"points", RSTYLE_POINT}, StyleCase{"box", RSTYLE_BBOX}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RenderTest, PickingFindsTheCubeInsideItsFaceAndNothingOutside) {
  ASSERT_EQ(LoadRendererLibrary("glimra8.dll"), 0);
  OpenRenderer r(24, RdrRect{0, 0, kW - 1, kH - 1});
  for (int32_t style : {RSTYLE_SHADE, RSTYLE_HIDDEN, RSTYLE_SMOOTH}) {
    DrawScene(style, false);
    RdrPoint inside{kW / 2, kH / 2}, outside{3, 3}, besideCube{kW / 2 + 60, kH / 2};
    EXPECT_EQ(RdrPickObject(&inside), kCubeName) << style;
    EXPECT_EQ(RdrPickObject(&outside), 0) << style;
    EXPECT_EQ(RdrPickObject(&besideCube), kBackName) << style;
    RdrPoint offScreen{-5, 4000};
    EXPECT_EQ(RdrPickObject(&offScreen), 0);
  }
}

TEST_F(RenderTest, DepthAtAPixelIsTheNearestSurface) {
  ASSERT_EQ(LoadRendererLibrary("glimra8.dll"), 0);
  OpenRenderer r(24, RdrRect{0, 0, kW - 1, kH - 1});
  DrawScene(RSTYLE_SHADE, false);
  // The cube's front face lies at view depth -40; seen from 400 pixels away the
  // projected depth is -40 * 400 / 360. The box behind (front at 3.5 * 40 = 140)
  // is hidden there.
  RdrPoint centre{kW / 2, kH / 2};
  EXPECT_NEAR(RdrGetDepthAt(&centre), -40.0 * 400.0 / 360.0, 1e-3);
  RdrPoint beside{kW / 2 + 60, kH / 2};
  EXPECT_NEAR(RdrGetDepthAt(&beside), 140.0 * 400.0 / 540.0, 1e-3);
  RdrPoint empty{2, 2};
  EXPECT_GT(RdrGetDepthAt(&empty), 1e5);  // nothing drawn: far away
}

TEST_F(RenderTest, ParallelProjectionKeepsDepthAndSize) {
  ASSERT_EQ(LoadRendererLibrary("glimra8.dll"), 0);
  OpenRenderer r(24, RdrRect{0, 0, kW - 1, kH - 1});
  DrawScene(RSTYLE_SHADE, false);
  RdrSetProjection(1);
  RdrClearRect(nullptr);
  double view[16];
  MatIdent(4, view);
  double s[3] = {40, -40, 40};
  MatScale(4, view, s, view);
  RdrBeginView();
  RdrSetViewMatrix(view);
  double zero[3] = {0, 0, 0}, one[3] = {1, 1, 1};
  MemHandle cube = MakeBoxMesh(zero, one);
  RdrPushName(&kCubeName);
  RdrDrawFacets(cube);
  RdrPopName();
  RdrEndView();
  MemHandleRelease(cube);
  RdrPoint centre{kW / 2, kH / 2}, edgeIn{kW / 2 + 39, kH / 2}, edgeOut{kW / 2 + 41, kH / 2};
  EXPECT_NEAR(RdrGetDepthAt(&centre), -40.0, 1e-3);
  EXPECT_EQ(RdrPickObject(&edgeIn), kCubeName);
  EXPECT_EQ(RdrPickObject(&edgeOut), 0);
}

}  // namespace
