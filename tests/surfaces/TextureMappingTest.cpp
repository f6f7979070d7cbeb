// Texture coordinates by the five mappings, checked at points worked out by hand,
// and the arrays they add to facet meshes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Numbers.h"
#include "surfaces/SurfaceRecords.h"
#include "surfaces/TextureMapping.h"
#include "tests/surfaces/SurfaceTestSupport.h"

namespace {

class TextureMappingTest : public SurfaceLibraryTest {
 protected:
  void SetUp() override {
    SurfaceLibraryTest::SetUp();
    ResetTextureMapping();
  }
  void TearDown() override {
    ResetTextureMapping();
    SurfaceLibraryTest::TearDown();
  }
  // A texture space of the given code, offset and scale, identity matrix.
  static MemHandle Space(int32_t code, double ou = 0, double ov = 0, double su = 1, double sv = 1) {
    const MemHandle h = MemNewHandle(sizeof(TextureSpaceRecord));
    auto* s = static_cast<TextureSpaceRecord*>(MemHandleDref(h));
    s->mapCode = code;
    s->offset[0] = ou;
    s->offset[1] = ov;
    s->scale[0] = su;
    s->scale[1] = sv;
    for (int32_t i = 0; i < 16; ++i) s->matrix[i] = (i % 5 == 0) ? 1.0 : 0.0;
    return h;
  }
  static TextureSubject Subject(const void* object, std::initializer_list<double> bounds, MemHandle space) {
    TextureSubject s;
    s.object = object;
    std::copy(bounds.begin(), bounds.end(), s.bounds);
    s.space = space;
    return s;
  }
};

struct MapCase {
  const char* name;
  int32_t code;
  double point[3];
  double params[2];
  double u, v;
};

TEST_F(TextureMappingTest, EachMappingGivesTheHandWorkedCoordinates) {
  // Bounds of a 2 x 2 x 2 box about the origin: normalised coordinates are half the
  // point's (a = x / 2 and so on).
  const MapCase cases[] = {
      {"parameters", 1, {0.3, 0.1, 0.2}, {0.25, 0.75}, 0.25, 0.75},
      {"intrinsic", 32, {0.3, 0.1, 0.2}, {0.4, 0.6}, 0.4, 0.6},
      {"unknown code maps by parameters", 5, {0, 0, 0}, {0.1, 0.9}, 0.1, 0.9},
      {"planar centre", 8, {0, 0, 0}, {0, 0}, 0.5, 0.5},
      {"planar corner", 8, {1, -1, 0}, {0, 0}, 1.0, 0.0},
      // a = 0.5, c = 0: angle atan2(0, 0.5) = 0.
      {"cylindrical +x", 4, {1, 0.5, 0}, {0, 0}, 0.0, 0.75},
      // a = 0, -c = 0.5: angle pi / 2, a quarter turn.
      {"cylindrical -z", 4, {0, 0, -1}, {0, 0}, 0.25, 0.5},
      // a = c = 0: straight above the centre.
      {"cylindrical axis", 4, {0, 1, 0}, {0, 0}, 0.0, 1.0},
      {"spherical south pole", 2, {0, -1, 0}, {0, 0}, 0.0, 0.0},
      {"spherical north pole", 2, {0, 1, 0}, {0, 0}, 0.0, 1.0},
      // a = 0.5, c = -0.5, b = 0: longitude pi / 4, equator.
      {"spherical equator", 2, {1, 0, 1}, {0, 0}, 0.875, 0.5},
      // |x| = |y| > |z|: the x face, x > 0: s = -(z / x), t = -(y / x).
      {"cubic x face", 16, {1, 1, 0.5}, {0, 0}, 0.25, 1.0},
      {"cubic +z face", 16, {0.5, 0.2, 1}, {0, 0}, 0.75, 1 - 0.4},
      {"cubic -y face", 16, {0.4, -1, 0.2}, {0, 0}, 0.7, 1 - 0.4},
  };
  for (const MapCase& c : cases) {
    SCOPED_TRACE(c.name);
    const MemHandle space = Space(c.code);
    PrepareTextureMapping(Subject(&c, {-1, -1, -1, 1, 1, 1}, space));
    double u = -1, v = -1;
    VertexTexCoord(c.point, c.params, &u, &v);
    // The latitude's arc cosine near 1 amplifies the last bit of its argument.
    EXPECT_NEAR(u, c.u, 1e-7);
    EXPECT_NEAR(v, c.v, 1e-7);
    MemHandleRelease(space);
  }
}

TEST_F(TextureMappingTest, OffsetAndScaleApplyAfterTheMapping) {
  const MemHandle space = Space(1, 0.1, 0.2, 2.0, 4.0);
  PrepareTextureMapping(Subject(this, {0, 0, 0, 1, 1, 1}, space));
  const double p[3] = {0, 0, 0}, uv[2] = {0.5, 0.6};
  double u, v;
  VertexTexCoord(p, uv, &u, &v);
  EXPECT_NEAR(u, (0.5 - 0.1) / 2.0, 1e-12);
  EXPECT_NEAR(v, (0.6 - 0.2) / 4.0, 1e-12);
  MemHandleRelease(space);
}

TEST_F(TextureMappingTest, PlanarProjectionKeepsTheLargerSidesAspect) {
  // Twice as wide as high: u runs 0..1, v only 0.25..0.75.
  const MemHandle space = Space(8);
  PrepareTextureMapping(Subject(this, {0, 0, 0, 2, 1, 0}, space));
  double u, v;
  const double uv[2] = {0, 0};
  const double low[3] = {0, 0, 0}, high[3] = {2, 1, 0};
  VertexTexCoord(low, uv, &u, &v);
  EXPECT_NEAR(u, 0.0, 1e-12);
  EXPECT_NEAR(v, 0.25, 1e-12);
  VertexTexCoord(high, uv, &u, &v);
  EXPECT_NEAR(u, 1.0, 1e-12);
  EXPECT_NEAR(v, 0.75, 1e-12);
  MemHandleRelease(space);
}

TEST_F(TextureMappingTest, TextureMatrixPlacesTheSpace) {
  // A texture space moved by +1 in x: the object's point x = 1 is its centre.
  const MemHandle space = Space(8);
  static_cast<TextureSpaceRecord*>(MemHandleDref(space))->matrix[12] = 1.0;
  PrepareTextureMapping(Subject(this, {0, 0, 0, 2, 2, 2}, space));
  const double p[3] = {1, 1, 1}, uv[2] = {0, 0};
  double u, v;
  VertexTexCoord(p, uv, &u, &v);
  EXPECT_NEAR(u, 0.5, 1e-12);
  EXPECT_NEAR(v, 0.5, 1e-12);
  MemHandleRelease(space);
}

TEST_F(TextureMappingTest, GridMeshGainsParametersAndCoordinates) {
  // A 2 x 2 grid of points only: mapped by parameters without a texture space, it
  // gains zero parameters and coordinates 0; with a planar space, coordinates from x, y.
  MemHandle mesh = NewGridMesh(kMeshPoints, 0, 2, 2);
  double* points = nullptr;
  GetGridMeshArrays(MemHandleDref(mesh), &points, nullptr, nullptr, nullptr);
  const double corners[12] = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0};
  std::memcpy(points, corners, sizeof corners);
  ASSERT_EQ(MapGridTexCoords(Subject(this, {0, 0, 0, 1, 1, 0}, 0), &mesh), 0);
  void* m = MemHandleDref(mesh);
  double *params = nullptr, *tex = nullptr;
  GetGridMeshArrays(m, &points, nullptr, &params, &tex);
  ASSERT_NE(params, nullptr);
  ASSERT_NE(tex, nullptr);
  EXPECT_EQ(std::memcmp(points, corners, sizeof corners), 0) << "the points moved";
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(tex[i], 0.0);
  const MemHandle space = Space(8);
  int dummy = 0;
  ASSERT_EQ(MapGridTexCoords(Subject(&dummy, {0, 0, 0, 1, 1, 0}, space), &mesh), 0);
  EXPECT_EQ(PreparedTextureObject(), &dummy);
  tex = GetGridTexCoords(MemHandleDref(mesh));
  const double expected[8] = {0, 0, 0, 1, 1, 0, 1, 1};
  for (int32_t i = 0; i < 8; ++i) EXPECT_NEAR(tex[i], expected[i], 1e-12) << i;
  MemHandleRelease(space);
  MemHandleRelease(mesh);
}

TEST_F(TextureMappingTest, PolyMeshKeepsItsFacesWhenArraysAreAdded) {
  MemHandle mesh = NewPolyMesh(kMeshPoints, 3, 6);
  void* m = MemHandleDref(mesh);
  double* points = nullptr;
  int32_t* faces = nullptr;
  GetMeshArrays(m, &points, nullptr, nullptr, &faces, nullptr);
  const double tri[9] = {0, 0, 0, 4, 0, 0, 0, 2, 0};
  std::memcpy(points, tri, sizeof tri);
  const int32_t list[6] = {-1, 0, 1, 2, -2, -4};
  std::memcpy(faces, list, sizeof list);
  const double bounds[6] = {0, 0, 0, 4, 2, 0};
  std::memcpy(static_cast<uint8_t*>(m) + kMeshOffBounds, bounds, sizeof bounds);
  ASSERT_EQ(MapPolyTexCoords(Subject(this, {0, 0, 0, 4, 2, 0}, 0), &mesh), 0);
  m = MemHandleDref(mesh);
  double *params = nullptr, *tex = nullptr;
  GetMeshArrays(m, &points, nullptr, &params, &faces, &tex);
  ASSERT_NE(params, nullptr);
  ASSERT_NE(tex, nullptr);
  EXPECT_EQ(std::memcmp(faces, list, sizeof list), 0);
  EXPECT_EQ(std::memcmp(points, tri, sizeof tri), 0);
  const double expected[6] = {0, 0, 1, 0, 0, 1};  // x over width 4, y over height 2
  for (int32_t i = 0; i < 6; ++i) {
    EXPECT_NEAR(params[i], expected[i], 1e-12) << i;
    EXPECT_NEAR(tex[i], expected[i], 1e-12) << i;
  }
  MemHandleRelease(mesh);
}

TEST_F(TextureMappingTest, FailedGrowthLeavesTheRecordAsItWas) {
  MemHandle mesh = NewGridMesh(kMeshPoints, 0, 2, 2);
  const int32_t size = MemHandleSize(mesh);
  MemSetTest(1);
  MemSetFailure(0, 0.0);
  EXPECT_NE(MapGridTexCoords(Subject(this, {0, 0, 0, 1, 1, 0}, 0), &mesh), 0);
  MemSetFailure(-1, 0.0);
  MemSetTest(0);
  EXPECT_TRUE(ErrAnyPending());
  EXPECT_EQ(MemHandleSize(mesh), size);
  int32_t flags;
  std::memcpy(&flags, static_cast<uint8_t*>(MemHandleDref(mesh)) + kMeshOffFlags, 4);
  EXPECT_EQ(flags, kMeshPoints);
  MemHandleRelease(mesh);
}

TEST_F(TextureMappingTest, FacetModeAnswersTheOldValue) {
  EXPECT_EQ(SetFacetUVMode(1), 0);
  EXPECT_EQ(GetFacetUVMode(), 1);
  EXPECT_EQ(SetFacetUVMode(0), 1);
}

}  // namespace
