// New patch boundaries keep the surface exactly (judged by Bernstein evaluation of
// the grids before and after), creases move with their boundaries, and taking a
// boundary out drops the points it should.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "surfaces/patches/PatchBoundaries.h"
#include "surfaces/SurfaceRecords.h"
#include "tests/surfaces/PatchSamples.h"

using namespace patch_samples;

namespace {

class PatchBoundariesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MemInit();
    ErrInit();
  }
  void TearDown() override {
    EXPECT_EQ(MemGetStats().liveHandles, 0);
    ErrQuit();
    MemQuit();
  }
  // Weights 1, or differing from point to point (the points stored times them).
  static MemHandle Grid(int32_t pu, int32_t pv, bool weighted) {
    const MemHandle plain = MakeGrid(pu, pv, [](double x, double y) { return std::sin(2 * x) * std::cos(1.5 * y); });
    if (!weighted) return plain;
    const int32_t rows = 3 * pu + 1, columns = 3 * pv + 1;
    const MemHandle h = NewPatchGrid(3, 3, rows, columns, 1);
    const void* p = MemHandleDref(plain);
    void* g = MemHandleDref(h);
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < columns; ++c) {
        double q[4] = {0, 0, 0, 1.0 + 0.25 * ((r * 2 + c) % 4)};
        std::memcpy(q, static_cast<const uint8_t*>(p) + PatchPointOffset(p, r, c), 3 * sizeof(double));
        for (int32_t d = 0; d < 3; ++d) q[d] *= q[3];
        std::memcpy(static_cast<uint8_t*>(g) + PatchPointOffset(g, r, c), q, sizeof q);
      }
    ReleasePatchGrid(plain);
    return h;
  }
  static std::vector<uint16_t> Creases(const void* g, int32_t direction) {
    const MemHandle block = Field<uint32_t>(g, kPatchOffCreaseBlock);
    const int32_t nu = Field<uint16_t>(g, kPatchOffUCreases), nv = Field<uint16_t>(g, kPatchOffVCreases);
    if (block == 0) return {};
    const auto* list = static_cast<const uint16_t*>(MemHandleDref(block));
    return direction == 0 ? std::vector<uint16_t>(list, list + nu) : std::vector<uint16_t>(list + nu, list + nu + nv);
  }
};

// One patch split at one half along v (or u) becomes two patches that, over the
// same whole-surface parameters, are the very same surface.
TEST_F(PatchBoundariesTest, ASplitAtOneHalfKeepsTheSurface) {
  struct Case {
    const char* name;
    bool weighted, alongU;
  } cases[] = {{"plain v", false, false}, {"weighted v", true, false}, {"plain u", false, true}, {"weighted u", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MemHandle before = Grid(1, 1, c.weighted), after = Grid(1, 1, c.weighted);
    ASSERT_EQ(c.alongU ? InsertPatchBoundaryU(after, 0, 0.5) : InsertPatchBoundaryV(after, 0, 0.5), 0);
    const void* a = MemHandleDref(after);
    EXPECT_EQ(Field<int16_t>(a, kPatchOffRows), c.alongU ? 7 : 4);
    EXPECT_EQ(Field<int16_t>(a, kPatchOffColumns), c.alongU ? 4 : 7);
    for (double s = 0; s <= 1.0; s += 0.125)
      for (double t = 0; t <= 1.0; t += 0.125)
        EXPECT_LT(Len(SurfacePoint(a, s, t) - SurfacePoint(MemHandleDref(before), s, t)), 1e-12) << s << " " << t;
    ReleasePatchGrid(before);
    ReleasePatchGrid(after);
  }
}

TEST_F(PatchBoundariesTest, CreasesMoveWithTheirBoundaries) {
  const MemHandle grid = Grid(1, 2, false);
  AddPatchCrease(grid, 1, 1);
  ASSERT_EQ(InsertPatchBoundaryV(grid, 0, 0.3), 0);
  EXPECT_EQ(Creases(MemHandleDref(grid), 1), std::vector<uint16_t>{2});
  // Merging patch columns 0 and 1 brings the crease back to 1; taking the last
  // column away leaves it no inner boundary.
  ASSERT_EQ(RemovePatchBoundaryV(grid, 1), 0);
  EXPECT_EQ(Creases(MemHandleDref(grid), 1), std::vector<uint16_t>{1});
  EXPECT_EQ(Field<int16_t>(MemHandleDref(grid), kPatchOffColumns), 7);
  ASSERT_EQ(RemovePatchBoundaryV(grid, 2), 0);
  EXPECT_TRUE(Creases(MemHandleDref(grid), 1).empty());
  ReleasePatchGrid(grid);
}

// Taking boundary 0 out drops the first patch column: what is left is the second
// column's points as they were.
TEST_F(PatchBoundariesTest, TheFirstBoundaryDropsTheFirstPatchColumn) {
  const MemHandle grid = Grid(2, 1, true), copy = Grid(2, 1, true);
  ASSERT_EQ(RemovePatchBoundaryU(grid, 0), 0);
  const void* g = MemHandleDref(grid);
  const void* o = MemHandleDref(copy);
  ASSERT_EQ(Field<int16_t>(g, kPatchOffRows), 4);
  for (int32_t r = 0; r < 4; ++r)
    for (int32_t c = 0; c < 4; ++c)
      EXPECT_EQ(std::memcmp(static_cast<const uint8_t*>(g) + PatchPointOffset(g, r, c),
                            static_cast<const uint8_t*>(o) + PatchPointOffset(o, r + 3, c), 32),
                0)
          << r << "," << c;
  ReleasePatchGrid(grid);
  ReleasePatchGrid(copy);
}

TEST_F(PatchBoundariesTest, ImpossibleBoundariesAreRefused) {
  const MemHandle grid = Grid(1, 1, false);
  EXPECT_NE(InsertPatchBoundaryV(grid, 0, 0.0), 0);
  EXPECT_NE(InsertPatchBoundaryV(grid, 0, 1.0), 0);
  EXPECT_NE(InsertPatchBoundaryV(grid, 1, 0.5), 0);
  EXPECT_NE(InsertPatchBoundaryU(grid, -1, 0.5), 0);
  EXPECT_NE(InsertPatchBoundaryU(grid, 0, NAN), 0);
  // One patch has no boundary to take out.
  EXPECT_NE(RemovePatchBoundaryU(grid, 0), 0);
  EXPECT_EQ(Field<int16_t>(MemHandleDref(grid), kPatchOffColumns), 4);
  ReleasePatchGrid(grid);
}

}  // namespace
