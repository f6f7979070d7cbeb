// The cap contour's normal and box, and the two walks over a patch surface's
// parts: every handle touched once, and the facet meshes' row and column counts.
#include <gtest/gtest.h>

#include <vector>

#include "platform/korvath/Memory.h"
#include "surfaces/patches/CPatchSurf.h"
#include "surfaces/SurfaceHelpers.h"
#include "surfaces/SurfaceRecords.h"
#include "tests/surfaces/SurfaceTestSupport.h"

namespace {

using patch_samples::P3;

using SurfaceHelpersTest = SurfaceLibraryTest;

// A contour from plain points: the first coded as a start, the rest as following.
std::vector<ContourPoint> Contour(std::initializer_list<P3> points) {
  std::vector<ContourPoint> out;
  for (const P3& p : points) out.push_back({out.empty() ? kContourStart : kContourNext, p.x, p.y, p.z});
  return out;
}

TEST_F(SurfaceHelpersTest, TheNormalFollowsTheFirstContourOnly) {
  struct Case {
    const char* what;
    std::vector<ContourPoint> records;
    int32_t count;  // -1: all records
    P3 normal;
  };
  std::vector<ContourPoint> twoContours = Contour({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  // A second contour turning the other way round x must not count.
  for (const ContourPoint& p : Contour({{5, 0, 0}, {5, 0, 1}, {5, 1, 1}, {5, 1, 0}})) twoContours.push_back(p);
  std::vector<ContourPoint> oddFirstCode = Contour({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  oddFirstCode[0].code = kContourBridge;
  const std::vector<Case> cases = {
      {"square", Contour({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}), -1, {0, 0, 1}},
      {"square closed by its first point", Contour({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}}), -1,
       {0, 0, 1}},
      {"square turned the other way", Contour({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}), -1, {0, 0, -1}},
      {"square in the plane x = 0", Contour({{0, 0, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}}), -1, {1, 0, 0}},
      // (B - A) x (C - A) = (3, 6, 2), of length 7.
      {"slanted triangle", Contour({{2, 0, 0}, {0, 1, 0}, {0, 0, 3}}), -1, {3.0 / 7, 6.0 / 7, 2.0 / 7}},
      {"first of two contours", twoContours, -1, {0, 0, 1}},
      {"the first code is not looked at", oddFirstCode, -1, {0, 0, 1}},
      {"the count cuts the contour", Contour({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {9, 9, 9}}), 3, {0, 0, 1}},
      {"points on a line", Contour({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}), -1, {0, 0, 0}},
      {"one point", Contour({{4, 5, 6}}), -1, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    double n[3] = {7, 7, 7};
    const int32_t count = c.count < 0 ? static_cast<int32_t>(c.records.size()) : c.count;
    ContourNormal(c.records.data(), count, n);
    EXPECT_NEAR(n[0], c.normal.x, 1e-12) << c.what;
    EXPECT_NEAR(n[1], c.normal.y, 1e-12) << c.what;
    EXPECT_NEAR(n[2], c.normal.z, 1e-12) << c.what;
  }
}

TEST_F(SurfaceHelpersTest, TheBoxHoldsEveryRecordOfEveryContour) {
  std::vector<ContourPoint> records = Contour({{1, 5, -2}, {3, -1, 0}, {-4, 2, 7}});
  records.push_back({kContourStart, 0, 9, -3});
  double box[6];
  ContourBounds(records.data(), static_cast<int32_t>(records.size()), box);
  const double expected[6] = {-4, -1, -3, 3, 9, 7};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(box[k], expected[k]) << k;
  // One record is its own box; none leaves the box alone.
  ContourBounds(records.data(), 1, box);
  const double single[6] = {1, 5, -2, 1, 5, -2};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(box[k], single[k]) << k;
  ContourBounds(records.data(), 0, box);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(box[k], single[k]) << k;
}

class PatchPartsTest : public SurfaceLibraryTest {
 protected:
  void TearDown() override {
    surface.controlGrid = surface.facetMesh = 0;
    surface.parts.clear();
    for (MemHandle h : made) {
      while (MemLocked(h) > 0) MemHandleUnlock(h);
      MemHandleRelease(h);
    }
    SurfaceLibraryTest::TearDown();
  }
  MemHandle Record(int32_t rows, int32_t columns) {
    const MemHandle h = MemNewHandle(kMeshHeaderSize);
    void* m = MemHandleLock(h);
    RecordPut<int32_t>(m, kMeshOffRows, rows);
    RecordPut<int32_t>(m, kMeshOffColumns, columns);
    MemHandleUnlock(h);
    made.push_back(h);
    return h;
  }
  CPatchSurf surface;
  std::vector<MemHandle> made;
};

TEST_F(PatchPartsTest, CountsComeFromThePartsWithFacetMeshes) {
  int32_t largest = -1, sum = -1;
  SumPatchGridCounts(&surface, &largest, &sum);
  EXPECT_EQ(largest, 0);
  EXPECT_EQ(sum, 0);
  // Part 0: 4 rows x 10 columns; part 1 a grid without its mesh (its grid's own
  // counts must not be taken); part 2: 9 x 3.
  surface.controlGrid = Record(1, 1);
  surface.facetMesh = Record(4, 10);
  surface.parts.push_back(PatchPart{Record(50, 50), 0});
  surface.parts.push_back(PatchPart{Record(1, 1), Record(9, 3)});
  SumPatchGridCounts(&surface, &largest, &sum);
  EXPECT_EQ(largest, 9);
  EXPECT_EQ(sum, 13);
  // Either answer may be left out.
  largest = sum = -1;
  SumPatchGridCounts(&surface, nullptr, &sum);
  SumPatchGridCounts(&surface, &largest, nullptr);
  EXPECT_EQ(largest, 9);
  EXPECT_EQ(sum, 13);
}

TEST_F(PatchPartsTest, TouchingTheHandlesChangesNothing) {
  EXPECT_EQ(CheckPatchHandles(nullptr), 0);
  EXPECT_EQ(CheckPatchHandles(&surface), 1);
  surface.controlGrid = Record(2, 3);
  surface.facetMesh = Record(4, 5);
  surface.parts.push_back(PatchPart{Record(6, 7), 0});
  surface.parts.push_back(PatchPart{Record(8, 9), Record(10, 11)});
  // A handle its caller holds locked stays locked once.
  MemHandleLock(surface.parts[1].mesh);
  EXPECT_EQ(CheckPatchHandles(&surface), 3);
  EXPECT_EQ(MemLocked(surface.controlGrid), 0);
  EXPECT_EQ(MemLocked(surface.facetMesh), 0);
  EXPECT_EQ(MemLocked(surface.parts[0].grid), 0);
  EXPECT_EQ(MemLocked(surface.parts[1].grid), 0);
  EXPECT_EQ(MemLocked(surface.parts[1].mesh), 1);
  int32_t largest = 0, sum = 0;
  SumPatchGridCounts(&surface, &largest, &sum);
  EXPECT_EQ(largest, 10);
  EXPECT_EQ(sum, 16);
}

}  // namespace
