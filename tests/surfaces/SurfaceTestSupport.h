#pragma once
// Shared pieces of the surface tests: the common library started and checked per
// test, the sample surfaces over patch grids, and meshes compared vertex by vertex.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Numbers.h"
#include "tests/surfaces/PatchSamples.h"

// Memory, errors and numbers started for each test; at the end the heap must be
// whole and every handle the test made released.
class SurfaceLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MemInit();
    ErrInit();
    InitFpoint();
  }
  void TearDown() override {
    EXPECT_EQ(MemHeapVerify(), 0);
    EXPECT_EQ(MemGetStats().liveHandles, 0) << "a handle leaked";
    ErrQuit();
    MemQuit();
  }
};

namespace patch_samples {

// A round bump on a flat sheet, and a tilted plane: heights z = f(x, y) for MakeGrid.
inline double Bump(double x, double y) { return 1.5 * std::exp(-((x - 1.2) * (x - 1.2) + (y - 1.0) * (y - 1.0))); }
inline double Plane(double x, double y) { return 0.25 * x - 0.5 * y; }

// The two meshes have the same rows and columns and each vertex of one lies within
// `tolerance` of the other's.
inline ::testing::AssertionResult SameVertices(const MeshView& a, const MeshView& b, double tolerance) {
  if (a.rows != b.rows || a.columns != b.columns)
    return ::testing::AssertionFailure() << a.rows << "x" << a.columns << " against " << b.rows << "x" << b.columns;
  for (int32_t r = 0; r < a.rows; ++r)
    for (int32_t c = 0; c < a.columns; ++c) {
      const double d = Len(a.At(r, c) - b.At(r, c));
      if (!(d < tolerance)) return ::testing::AssertionFailure() << "vertex " << r << "," << c << " is " << d << " off";
    }
  return ::testing::AssertionSuccess();
}

}  // namespace patch_samples
