// Control points copied out of a patch grid by patch, edge and boundary.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "surfaces/patches/PatchGridAccess.h"
#include "surfaces/SurfaceErrors.h"
#include "surfaces/SurfaceRecords.h"

namespace {

class PatchGridAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MemInit();
    ErrInit();
    // A bicubic grid of 2 x 3 patches: point (r, c) = (r, c, 100 r + c).
    grid_ = NewPatchGrid(3, 3, 7, 10, 0);
    g_ = MemHandleLock(grid_);
    for (int32_t r = 0; r < 7; ++r)
      for (int32_t c = 0; c < 10; ++c) {
        const double p[3] = {double(r), double(c), 100.0 * r + c};
        std::memcpy(static_cast<uint8_t*>(g_) + PatchPointOffset(g_, r, c), p, 24);
      }
  }
  void TearDown() override {
    MemHandleUnlock(grid_);
    ReleasePatchGrid(grid_);
    EXPECT_EQ(MemGetStats().liveHandles, 0);
    ErrQuit();
    MemQuit();
  }
  void SetMode(uint8_t mode) { std::memcpy(static_cast<uint8_t*>(g_) + kPatchOffAddressing, &mode, 1); }
  MemHandle grid_ = 0;
  void* g_ = nullptr;
};

TEST_F(PatchGridAccessTest, PatchPointsRowByRow) {
  double net[48] = {};
  GetPatchPoints(g_, 1, 2, -1, net);  // rows 3..6, columns 6..9
  EXPECT_EQ(net[0], 3);
  EXPECT_EQ(net[1], 6);
  EXPECT_EQ(net[3 * 3 + 1], 9) << "v runs inside a row";
  EXPECT_EQ(net[15 * 3 + 2], 609);
  double z[16] = {};
  GetPatchPoints(g_, 1, 2, 2, z);
  EXPECT_EQ(z[0], 306);
  EXPECT_EQ(z[5], 407);
  EXPECT_EQ(z[15], 609);
}

TEST_F(PatchGridAccessTest, EdgesAndBoundaries) {
  double edge[12];
  GetPatchEdge(g_, 0, 2, 1, 1, edge);  // the far v edge of the last patch of a row: the last column
  EXPECT_EQ(edge[1], 9);
  EXPECT_EQ(edge[9], 3);
  EXPECT_EQ(edge[10], 9);
  GetPatchEdge(g_, 1, 0, 0, 0, edge);  // the u = 0 edge of patch (1, 0): row 3, columns 0..3
  EXPECT_EQ(edge[0], 3);
  EXPECT_EQ(edge[10], 3);
  double row[30];
  GetGridBoundary(g_, 0, 1, 1, row);  // last row backwards
  EXPECT_EQ(row[0], 6);
  EXPECT_EQ(row[1], 9);
  EXPECT_EQ(row[27 + 1], 0);
  double column[21];
  GetGridBoundary(g_, 1, 0, 0, column);
  EXPECT_EQ(column[18], 6);
  EXPECT_EQ(column[19], 0);
}

TEST_F(PatchGridAccessTest, AddressingModes) {
  SetMode(2);
  double net[48] = {};
  GetPatchPoints(g_, 3, 3, -1, net);
  EXPECT_EQ(net[0], 0);
  EXPECT_EQ(net[2], 0);
  EXPECT_EQ(PatchPointAddress(g_, 2, 3), nullptr);
  ErrRecord record;
  ASSERT_NE(ErrGet(kErrTools, &record), 0);
  EXPECT_EQ(record.code, kSurfErrCornerTooNear);
  ResetErrorHandler(kErrTools);
  SetMode(3);
  std::vector<double> untouched(48, -7.0);
  GetPatchPoints(g_, 0, 0, -1, untouched.data());
  EXPECT_EQ(untouched[0], -7.0);
  ASSERT_NE(ErrGet(kErrTools, &record), 0);
  EXPECT_EQ(record.code, kSurfErrAddressing);
}

}  // namespace
