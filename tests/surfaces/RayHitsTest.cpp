// Rays against vertex grids and face lists: the nearest crossing, the parameters
// across the hit cell or face, and the hit polished on the patches.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "surfaces/meshes/FaceList.h"
#include "surfaces/trims/RayHits.h"
#include "surfaces/SurfaceRecords.h"
#include "tests/surfaces/SurfaceTestSupport.h"

namespace {

using patch_samples::P3;

class RayHitsTest : public SurfaceLibraryTest {
 protected:
  void TearDown() override {
    for (MemHandle h : rayHandles) MemHandleRelease(h);
    SurfaceLibraryTest::TearDown();
  }
  // rows x columns points from f(row, column).
  template <class F>
  void* Grid(int32_t rows, int32_t columns, F f) {
    const MemHandle h = NewGridMesh(kMeshPoints, 0, rows, columns);
    rayHandles.push_back(h);
    void* g = MemHandleDref(h);
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < columns; ++c) {
        const P3 p = f(r, c);
        double* q = GetMeshPoints(g) + 3 * (r * columns + c);
        q[0] = p.x;
        q[1] = p.y;
        q[2] = p.z;
      }
    return g;
  }
  std::vector<MemHandle> rayHandles;
};

TEST_F(RayHitsTest, ARayDownOntoAFlatGridHitsWhereTheHandSays) {
  void* grid = Grid(4, 4, [](int32_t r, int32_t c) { return P3{double(c), double(r), 0}; });
  struct Case {
    double x, y;
  } cases[] = {{1.25, 2.5}, {0.1, 0.1}, {1.0, 1.0}, {2.9, 0.6}};
  for (const Case& k : cases) {
    const double start[3] = {k.x, k.y, 5}, down[3] = {0, 0, -1};
    double hit[3], s = -1, t = -1;
    ASSERT_EQ(RayIntersectGrid(start, down, 0, grid, hit, &s, &t), 1) << k.x << "," << k.y;
    EXPECT_NEAR(hit[0], k.x, 1e-9);
    EXPECT_NEAR(hit[1], k.y, 1e-9);
    EXPECT_NEAR(hit[2], 0.0, 1e-9);
    // Rows run along y, columns along x, evenly over the grid.
    EXPECT_NEAR(s, k.y / 3, 1e-9);
    EXPECT_NEAR(t, k.x / 3, 1e-9);
  }
  // Parallel to the grid, beside it, or a grid of one column: no hit.
  const double along[3] = {1, 0, 0}, start[3] = {-1, 1.5, 0.5}, beside[3] = {7, 7, 5}, down[3] = {0, 0, -1};
  double hit[3], s, t;
  EXPECT_EQ(RayIntersectGrid(start, along, 0, grid, hit, &s, &t), 0);
  EXPECT_EQ(RayIntersectGrid(beside, down, 0, grid, hit, &s, &t), 0);
  void* column = Grid(4, 1, [](int32_t r, int32_t) { return P3{0, double(r), 0}; });
  const double onIt[3] = {0, 1, 5};
  EXPECT_EQ(RayIntersectGrid(onIt, down, 0, column, hit, &s, &t), 0);
}

TEST_F(RayHitsTest, OfTwoLayersTheNearerWins) {
  // A fold: the grid's rows climb to z = 2 and come back over the same (x, y).
  void* grid = Grid(3, 2, [](int32_t r, int32_t c) {
    return r == 0 ? P3{double(c), 0, 0} : r == 1 ? P3{double(c), 2, 1} : P3{double(c), 0, 2};
  });
  const double start[3] = {0.5, 0.5, 9}, down[3] = {0, 0, -1};
  double hit[3], s, t;
  ASSERT_EQ(RayIntersectGrid(start, down, 0, grid, hit, &s, &t), 1);
  EXPECT_NEAR(hit[2], 1.75, 1e-9) << "the upper layer, between rows 1 and 2";
  EXPECT_GT(s, 0.5);
}

TEST_F(RayHitsTest, AHitOnACoarseGridIsPolishedOntoThePatches) {
  const MemHandle patches =
      patch_samples::MakeGrid(2, 2, [](double x, double y) { return 0.5 * std::sin(1.5 * x) * std::cos(y); });
  const void* pg = MemHandleDref(patches);
  // A coarse facet grid of the surface at even parameters.
  void* facets = Grid(5, 5, [&](int32_t r, int32_t c) { return patch_samples::SurfacePoint(pg, r / 4.0, c / 4.0); });
  const double start[3] = {0.7, 1.3, 4}, dir[3] = {0.1, -0.05, -1};
  double hit[3], s = -1, t = -1;
  ASSERT_EQ(RayIntersectGrid(start, dir, patches, facets, hit, &s, &t), 1);
  const P3 on = patch_samples::SurfacePoint(pg, s, t);
  EXPECT_LT(patch_samples::Len(on - P3{hit[0], hit[1], hit[2]}), 1e-6) << "on the surface";
  // On the ray: the hit minus the start is parallel to the direction.
  const P3 d{dir[0], dir[1], dir[2]}, rel{hit[0] - start[0], hit[1] - start[1], hit[2] - start[2]};
  EXPECT_LT(patch_samples::Len(patch_samples::Cross(rel, d)) / patch_samples::Len(d), 1e-6);
  ReleasePatchGrid(patches);
}

TEST_F(RayHitsTest, AFaceListHitCarriesTheParametersOfItsCorners) {
  // The unit square as two triangles (0, 1, 2) and (0, 2, 3), one quad above it
  // (4, 5, 6, 7) at z = 1 over x in [2, 3], and a face that points nowhere.
  const int32_t faces[] = {-1, 0, 1, 2, -2, -1, 0, 2, 3, -2, -1, 4, 5, 6, 7, -2, -1, 9, 9, -2, -4};
  const int32_t length = static_cast<int32_t>(sizeof faces / sizeof faces[0]);
  const double pts[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 0, 1, 3, 0, 1, 3, 1, 1, 2, 1, 1};
  const double params[] = {0, 0, 0.5, 0, 0.5, 0.5, 0, 0.5, 0, 0, 1, 0, 1, 1, 0, 1};
  const MemHandle h = NewPolyMesh(kMeshPoints, 8, length);
  rayHandles.push_back(h);
  void* mesh = MemHandleDref(h);
  std::memcpy(GetMeshPoints(mesh), pts, sizeof pts);
  std::memcpy(GetMeshFaceList(mesh), faces, sizeof faces);
  const double down[3] = {0, 0, -1};
  double s = -1, t = -1, hit[3];
  const double a[3] = {0.6, 0.2, 3};
  ASSERT_EQ(RayIntersectMesh(a, down, mesh, params, &s, &t, hit), 1);
  EXPECT_NEAR(s, 0.3, 1e-9);
  EXPECT_NEAR(t, 0.1, 1e-9);
  EXPECT_NEAR(hit[2], 0.0, 1e-9);
  const double b[3] = {2.25, 0.75, 3};
  ASSERT_EQ(RayIntersectMesh(b, down, mesh, params, &s, &t, hit), 1);
  EXPECT_NEAR(hit[2], 1.0, 1e-9);
  EXPECT_NEAR(s, 0.25, 1e-9);
  EXPECT_NEAR(t, 0.75, 1e-9);
  // A corner hit gives that corner's pair.
  const double c[3] = {1, 1, 3};
  ASSERT_EQ(RayIntersectMesh(c, down, mesh, params, &s, &t, hit), 1);
  EXPECT_NEAR(s, 0.5, 1e-9);
  EXPECT_NEAR(t, 0.5, 1e-9);
  const double miss[3] = {5, 5, 3};
  EXPECT_EQ(RayIntersectMesh(miss, down, mesh, params, &s, &t, hit), 0);
  const double nowhere[3] = {0, 0, 0};
  EXPECT_EQ(RayIntersectMesh(a, nowhere, mesh, params, &s, &t, hit), 0);
}

// With memory already short, a face larger than the small buffer ends the search
// with the surfaces' memory error and no hit; small faces alone are still searched.
TEST_F(RayHitsTest, AFaceListSearchWithMemoryShortGivesUpAtALargeFace) {
  // A triangle at z = 0, then (or not) a face of 11 points at z = 5 far to the side.
  std::vector<double> pts = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  for (int32_t k = 0; k < 11; ++k) pts.insert(pts.end(), {10 + std::cos(k * 0.5), std::sin(k * 0.5), 5});
  struct Case {
    bool large, memoryShort;
    int32_t hit, posted;
  } cases[] = {{false, false, 1, 0}, {false, true, 1, 0}, {true, false, 1, 0}, {true, true, 0, 32}};
  for (const Case& c : cases) {
    std::vector<int32_t> faces = {-1, 0, 1, 2, -2};
    if (c.large) {
      faces.push_back(-1);
      for (int32_t k = 0; k < 11; ++k) faces.push_back(3 + k);
      faces.push_back(-2);
    }
    faces.push_back(-4);
    const MemHandle h = NewPolyMesh(kMeshPoints, 14, static_cast<int32_t>(faces.size()));
    rayHandles.push_back(h);
    void* mesh = MemHandleDref(h);
    std::memcpy(GetMeshPoints(mesh), pts.data(), pts.size() * sizeof(double));
    std::memcpy(GetMeshFaceList(mesh), faces.data(), faces.size() * sizeof(int32_t));
    if (c.memoryShort) {
      ErrRecord r{};
      r.severity = kSevError;
      r.code = 1;
      ErrSet(kErrMemory, &r);
    }
    const double start[3] = {0.2, 0.2, 3}, down[3] = {0, 0, -1};
    double hit[3];
    EXPECT_EQ(RayIntersectMesh(start, down, mesh, nullptr, nullptr, nullptr, hit), c.hit) << c.large << c.memoryShort;
    ErrRecord posted{};
    EXPECT_EQ(ErrGet(kErrTools, &posted) != 0 ? posted.code : 0, c.posted) << c.large << c.memoryShort;
    ResetErrorHandler(kErrTools);
    ResetErrorHandler(kErrMemory);
  }
}

}  // namespace
