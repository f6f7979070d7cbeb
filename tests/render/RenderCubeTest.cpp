// A cube and a sphere drawn through the facade in each style, compared with the
// checked-in pictures; the styles told apart by checks worked out by hand; picking
// and depth at chosen pixels.

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>

#include "RenderTestSupport.h"
#include "RenderedPicture.h"
#include "platform/korvath/Mat.h"

namespace {

constexpr int32_t kCubeW = 160, kCubeH = 120;
constexpr int32_t kCubeName = 7;
constexpr int32_t kBackName = 8;
constexpr int32_t kSphereName = 9;

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The PNG the current renderer writes.
std::vector<uint8_t> WrittenPng() { return RendererPng(RdrGetCurrent()); }

// Draws the cube turned so that three faces show, a larger box behind it and,
// down to the right, a sphere with the normals of the true sphere: its bounds are not
// its edges, and its faces shade differently flat and smooth.
void DrawScene(int32_t style, bool turned) {
  double background[3] = {0.1, 0.1, 0.15};
  RdrSetBackColor(background);
  RdrClearRect(nullptr);
  RdrSetRenderStyle(style);
  RdrSetEyeDistance(400.0);
  RdrSetProjection(2);
  int32_t centre[2] = {kCubeW / 2, kCubeH / 2};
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

  double ball[3] = {1.45, -0.8, 0};
  MemHandle sphere = MakeSphereMesh(ball, 0.66, 10, 6);
  RdrPushName(&kSphereName);
  RdrSetColor(RdrRGB(150, 240, 110));
  RdrDrawFacets(sphere);
  RdrPopName();
  RdrEndView();
  MemHandleRelease(cube);
  MemHandleRelease(wall);
  MemHandleRelease(sphere);
}

std::string GoldenPath(const char* style) { return std::string(RENDER_TEST_DATA) + "/cube_" + style + ".png"; }

// Pixels that differ by more than 24 in a channel.
int32_t DifferentPixels(const Picture& a, const Picture& b) {
  int32_t off = 0;
  for (size_t i = 0; i + 2 < a.rgb.size() && i + 2 < b.rgb.size(); i += 3) {
    int d = 0;
    for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(a.rgb[i + c]) - int(b.rgb[i + c])));
    if (d > 24) ++off;
  }
  return off;
}

struct CubeStyleCase {
  const char* name;
  int32_t style;
};

class CubeStyles : public RenderTest, public ::testing::WithParamInterface<CubeStyleCase> {};

TEST_P(CubeStyles, LooksLikeTheCheckedInPicture) {
  ASSERT_EQ(LoadRendererLibrary("glimra8.dll"), 0);
  OpenRenderer r(24, RdrRect{0, 0, kCubeW - 1, kCubeH - 1});
  DrawScene(GetParam().style, true);
  ASSERT_EQ(RdrGetError(), 0);
  std::vector<uint8_t> png = WrittenPng();
  Picture got;
  ASSERT_TRUE(DecodePng(png, got));
  ASSERT_EQ(got.width, kCubeW);
  ASSERT_EQ(got.height, kCubeH);

  std::string golden = GoldenPath(GetParam().name);
  if (const char* update = std::getenv("ZENTORA_UPDATE_GOLDEN"); update && *update == '1') {
    std::ofstream(golden, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
  }
  Picture want;
  ASSERT_TRUE(DecodePng(ReadFile(golden), want)) << "missing picture " << golden;
  ASSERT_EQ(want.width, kCubeW);
  ASSERT_EQ(want.height, kCubeH);
  // Small differences of rounding are allowed: at most 1% of the pixels may differ by
  // more than 24 in a channel.
  int32_t off = DifferentPixels(got, want);
  EXPECT_LE(off, kCubeW * kCubeH / 100) << off << " pixels differ from " << golden;
}

INSTANTIATE_TEST_SUITE_P(Styles, CubeStyles,
                         ::testing::Values(CubeStyleCase{"wire", RSTYLE_WIRE}, CubeStyleCase{"hidden", RSTYLE_HIDDEN},
                                           CubeStyleCase{"flat", RSTYLE_SHADE}, CubeStyleCase{"smooth", RSTYLE_SMOOTH},
                                           CubeStyleCase{"shadeframe", RSTYLE_SHADEFRAME},
                                           CubeStyleCase{"points", RSTYLE_POINT}, CubeStyleCase{"box", RSTYLE_BBOX}),
                         [](const auto& info) { return std::string(info.param.name); });

// The checked-in pictures of two styles that draw differently must differ by more
// than the comparison above forgives (1% of the pixels), or it could not tell them
// apart.
TEST(CubeStylePictures, DifferWhereTheStylesDrawDifferently) {
  const std::pair<const char*, const char*> pairs[] = {{"box", "wire"}, {"flat", "smooth"}, {"flat", "shadeframe"},
                                                       {"wire", "hidden"}};
  for (const auto& [a, b] : pairs) {
    Picture pa, pb;
    ASSERT_TRUE(DecodePng(ReadFile(GoldenPath(a)), pa)) << a;
    ASSERT_TRUE(DecodePng(ReadFile(GoldenPath(b)), pb)) << b;
    EXPECT_GT(DifferentPixels(pa, pb), kCubeW * kCubeH / 100) << a << " and " << b;
  }
}

// One mesh seen straight on through a parallel projection, 30 pixels to the model
// unit with y up, so that every corner lands on a known pixel: (x, y) goes to
// (80 + 30x, 60 - 30y). Answers the decoded picture.
Picture DrawFlatOn(int32_t style, MemHandle mesh) {
  double background[3] = {0, 0, 0};
  RdrSetBackColor(background);
  RdrClearRect(nullptr);
  RdrSetRenderStyle(style);
  RdrSetProjection(1);
  int32_t centre[2] = {kCubeW / 2, kCubeH / 2};
  RdrSetViewCenter(centre);
  double view[16];
  MatIdent(4, view);
  double scale[3] = {30, -30, 30};
  MatScale(4, view, scale, view);
  RdrBeginView();
  RdrSetViewMatrix(view);
  RdrSetColor(RdrRGB(200, 200, 200));
  RdrDrawFacets(mesh);
  RdrEndView();
  Picture p;
  EXPECT_TRUE(DecodePng(WrittenPng(), p));
  return p;
}

bool Lit(const Picture& p, int32_t x, int32_t y) {
  const uint8_t* c = &p.rgb[3 * (static_cast<size_t>(y) * p.width + x)];
  return c[0] || c[1] || c[2];
}

// A triangle (-1,-1) (1,-1) (0,1) whose bounds are the square (-1,-1) to (1,1): on
// the screen the square runs from (50,30) to (110,90) and the triangle's left edge
// from (50,90) to (80,30), crossing row y at x = 50 + (90 - y) / 2.
TEST_F(RenderTest, BoxStyleDrawsTheBoundsAndWireTheEdges) {
  ASSERT_EQ(LoadRendererLibrary("glimra8.dll"), 0);
  OpenRenderer r(24, RdrRect{0, 0, kCubeW - 1, kCubeH - 1});
  MemHandle triangle =
      MakeMeshRecord(1, 3, {-1, -1, 0, 1, -1, 0, 0, 1, 0}, {-1, 0, 1, 2, -2, -4});
  {
    auto* b = static_cast<uint8_t*>(MemHandleLock(triangle));
    const double bounds[6] = {-1, -1, 0, 1, 1, 0};
    std::memcpy(b + 24, bounds, sizeof bounds);
    MemHandleUnlock(triangle);
  }
  Picture wire = DrawFlatOn(RSTYLE_WIRE, triangle);
  Picture box = DrawFlatOn(RSTYLE_BBOX, triangle);
  MemHandleRelease(triangle);
  ASSERT_EQ(wire.width, kCubeW);
  ASSERT_EQ(box.width, kCubeW);
  auto edgeNear = [](const Picture& p, int32_t y) {
    int32_t x = 50 + (90 - y) / 2;
    return Lit(p, x - 1, y) || Lit(p, x, y) || Lit(p, x + 1, y);
  };
  for (int32_t y = 34; y <= 86; ++y) {
    // The left and right sides of the square.
    EXPECT_TRUE(Lit(box, 50, y)) << y;
    EXPECT_TRUE(Lit(box, 110, y)) << y;
    EXPECT_FALSE(Lit(wire, 50, y)) << y;
    EXPECT_FALSE(Lit(wire, 110, y)) << y;
    // The slanted edge.
    EXPECT_TRUE(edgeNear(wire, y)) << y;
    EXPECT_FALSE(edgeNear(box, y)) << y;
  }
  // The top side of the square, away from the triangle's apex at (80,30).
  for (int32_t x = 52; x <= 74; ++x) {
    EXPECT_TRUE(Lit(box, x, 30)) << x;
    EXPECT_FALSE(Lit(wire, x, 30)) << x;
  }
}

// A square (-1,-1) to (1,1) on the screen from (50,30) to (110,90), its normals
// leaning left on the left side and right on the right, as on a cylinder: flat
// shading gives its inside one shade, smooth shading a run of shades from one side
// to the other. As one quadrilateral and as two triangles (the renderer fills them
// by different paths).
TEST_F(RenderTest, FlatShadesAFaceEvenlyAndSmoothBlendsItsVertexNormals) {
  ASSERT_EQ(LoadRendererLibrary("glimra8.dll"), 0);
  OpenRenderer r(24, RdrRect{0, 0, kCubeW - 1, kCubeH - 1});
  const double s = 0.8, c = 0.6;
  const std::vector<double> reals = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0,
                                     -s, 0, c, s, 0, c, s, 0, c, -s, 0, c};
  const std::vector<int32_t> shapes[] = {{-1, 0, 1, 2, 3, -2, -4}, {-1, 0, 1, 2, -2, -1, 0, 2, 3, -2, -4}};
  for (const auto& faces : shapes) {
    MemHandle square = MakeMeshRecord(1 | 2, 4, reals, faces);
    Picture flat = DrawFlatOn(RSTYLE_SHADE, square);
    Picture smooth = DrawFlatOn(RSTYLE_SMOOTH, square);
    MemHandleRelease(square);
    ASSERT_EQ(flat.width, kCubeW);
    ASSERT_EQ(smooth.width, kCubeW);
    // The inside, kept 3 pixels from the sides and off the diagonal of the triangles.
    std::set<uint32_t> flatShades, smoothShades;
    for (int32_t y = 33; y <= 87; ++y)
      for (int32_t x = 53; x <= 107; ++x) {
        if (faces.size() > 7 && std::abs((x - 50) - (90 - y)) < 3) continue;
        auto shade = [&](const Picture& p) {
          const uint8_t* px = &p.rgb[3 * (static_cast<size_t>(y) * p.width + x)];
          return (uint32_t{px[0]} << 16) | (uint32_t{px[1]} << 8) | px[2];
        };
        flatShades.insert(shade(flat));
        smoothShades.insert(shade(smooth));
      }
    EXPECT_EQ(flatShades.size(), 1u) << faces.size();
    EXPECT_FALSE(flatShades.count(0)) << "a hole in the flat face";
    EXPECT_GE(smoothShades.size(), 20u) << faces.size();
    EXPECT_FALSE(smoothShades.count(0)) << "a hole in the smooth face";
  }
}

TEST_F(RenderTest, PickingFindsTheCubeInsideItsFaceAndNothingOutside) {
  ASSERT_EQ(LoadRendererLibrary("glimra8.dll"), 0);
  OpenRenderer r(24, RdrRect{0, 0, kCubeW - 1, kCubeH - 1});
  for (int32_t style : {RSTYLE_SHADE, RSTYLE_HIDDEN, RSTYLE_SMOOTH}) {
    DrawScene(style, false);
    RdrPoint inside{kCubeW / 2, kCubeH / 2}, outside{3, 3}, besideCube{kCubeW / 2 + 60, kCubeH / 2};
    EXPECT_EQ(RdrPickObject(&inside), kCubeName) << style;
    EXPECT_EQ(RdrPickObject(&outside), 0) << style;
    EXPECT_EQ(RdrPickObject(&besideCube), kBackName) << style;
    RdrPoint offScreen{-5, 4000};
    EXPECT_EQ(RdrPickObject(&offScreen), 0);
  }
}

TEST_F(RenderTest, DepthAtAPixelIsTheNearestSurface) {
  ASSERT_EQ(LoadRendererLibrary("glimra8.dll"), 0);
  OpenRenderer r(24, RdrRect{0, 0, kCubeW - 1, kCubeH - 1});
  DrawScene(RSTYLE_SHADE, false);
  // The cube's front face lies at view depth -40; seen from 400 pixels away the
  // projected depth is -40 * 400 / 360. The box behind (front at 3.5 * 40 = 140)
  // is hidden there.
  RdrPoint centre{kCubeW / 2, kCubeH / 2};
  EXPECT_NEAR(RdrGetDepthAt(&centre), -40.0 * 400.0 / 360.0, 1e-3);
  RdrPoint beside{kCubeW / 2 + 60, kCubeH / 2};
  EXPECT_NEAR(RdrGetDepthAt(&beside), 140.0 * 400.0 / 540.0, 1e-3);
  RdrPoint empty{2, 2};
  EXPECT_GT(RdrGetDepthAt(&empty), 1e5);  // nothing drawn: far away
}

TEST_F(RenderTest, ParallelProjectionKeepsDepthAndSize) {
  ASSERT_EQ(LoadRendererLibrary("glimra8.dll"), 0);
  OpenRenderer r(24, RdrRect{0, 0, kCubeW - 1, kCubeH - 1});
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
  RdrPoint centre{kCubeW / 2, kCubeH / 2}, edgeIn{kCubeW / 2 + 39, kCubeH / 2}, edgeOut{kCubeW / 2 + 41, kCubeH / 2};
  EXPECT_NEAR(RdrGetDepthAt(&centre), -40.0, 1e-3);
  EXPECT_EQ(RdrPickObject(&edgeIn), kCubeName);
  EXPECT_EQ(RdrPickObject(&edgeOut), 0);
}

}  // namespace
