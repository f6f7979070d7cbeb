// The sweep grid along a path against hand-computed sections: rows through every
// placed section, sections of the profile's own size whatever the speed of the
// path's parameter, lying across the path, scaled from start to end, and a path
// without a tangent refused.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "curves/BezierEval.h"
#include "curves/CArc.h"
#include "curves/CurveData.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceRecords.h"
#include "surfaces/generated/SweepGrid.h"
#include "tests/surfaces/SurfaceTestSupport.h"

namespace {

class SweepGridTest : public SurfaceLibraryTest {};

MemHandle MakeData(const std::vector<std::vector<double>>& pts, int32_t degree) {
  const int32_t n = static_cast<int32_t>(pts.size());
  const MemHandle h = MemNewHandle(CurveDataSize(n, 3));
  CurveData rec(MemHandleLock(h));
  rec.SetDegree(degree);
  rec.SetCount(n);
  rec.SetDimension(3);
  for (int32_t i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) rec.Point(i)[k] = pts[i][k];
  MemHandleUnlock(h);
  return h;
}

const double* GridPoint(void* g, int32_t r, int32_t c) {
  return reinterpret_cast<const double*>(static_cast<uint8_t*>(g) + PatchPointOffset(g, r, c));
}

// A profile of three points about the origin in the XY plane.
const std::vector<std::vector<double>> kProfile = {{1, 0, 0}, {0, 2, 0}, {-1, 0, 0}};
const double kOrigin[3] = {0, 0, 0};

TEST_F(SweepGridTest, StraightPathSectionsKeepTheirSize) {
  // One cubic along z, ten units long: its derivative is 30 long everywhere.
  struct Case {
    const char* name;
    int32_t steps;
    double startScale, endScale;
    int32_t rows;
  } cases[] = {
      {"two steps", 2, 1.0, 1.0, 7},
      {"a step count below two", 0, 1.0, 1.0, 7},
      {"four steps, shrinking to the end", 4, 1.0, 0.0, 13},
  };
  const MemHandle profile = MakeData(kProfile, 1);
  const MemHandle path = MakeData({{0, 0, 0}, {0, 0, 10.0 / 3}, {0, 0, 20.0 / 3}, {0, 0, 10}}, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CurveDataLock pr(profile), pa(path);
    const MemHandle grid = MakeSweepPatches(*pr, *pa, c.steps, kOrigin, c.startScale, c.endScale);
    ASSERT_NE(grid, 0u);
    void* g = MemHandleLock(grid);
    ASSERT_EQ(RecordGet<int16_t>(g, kPatchOffRows), c.rows);
    EXPECT_EQ(RecordGet<int16_t>(g, kPatchOffColumns), 3);
    EXPECT_EQ(RecordGet<int16_t>(g, kPatchOffUStep), 3);
    EXPECT_EQ(RecordGet<int16_t>(g, kPatchOffVStep), 1);
    const int32_t samples = (c.rows + 2) / 3;
    for (int32_t i = 0; i < samples; ++i) {
      const double z = 10.0 * i / (samples - 1);
      const double sigma = c.startScale + (c.endScale - c.startScale) * i / (samples - 1);
      for (int32_t col = 0; col < 3; ++col) {
        const double* p = GridPoint(g, 3 * i, col);
        EXPECT_NEAR(p[0], sigma * kProfile[col][0], 1e-9) << i << "," << col;
        EXPECT_NEAR(p[1], sigma * kProfile[col][1], 1e-9) << i << "," << col;
        EXPECT_NEAR(p[2], z, 1e-9) << i << "," << col;
      }
    }
    MemHandleUnlock(grid);
    FreePatchGrid(grid);
  }
  ReleaseCurveData(profile);
  ReleaseCurveData(path);
}

TEST_F(SweepGridTest, CurvedPathSectionsAreRigidAndAcrossThePath) {
  // A quarter circle of radius 5 in the XZ plane, its parameter anything but unit speed.
  const double centre[3] = {0, 0, 0}, normal[3] = {0, 1, 0}, start[3] = {5, 0, 0};
  const MemHandle path = MakeArcCurve(centre, 5.0, normal, start, 3.141592653589793 / 2, 0, 0);
  ASSERT_NE(path, 0u);
  const MemHandle profile = MakeData(kProfile, 1);
  CurveDataLock pr(profile), pa(path);
  const int32_t steps = 3;
  const MemHandle grid = MakeSweepPatches(*pr, *pa, steps, kOrigin, 1.0, 1.0);
  ASSERT_NE(grid, 0u);
  void* g = MemHandleLock(grid);
  const int32_t samples = pa->Segments() * steps + 1;
  ASSERT_EQ(RecordGet<int16_t>(g, kPatchOffRows), 3 * samples - 2);
  for (int32_t i = 0; i < samples; ++i) {
    double pd[6];
    CurveDerivatives(*pa, std::min(1.0, static_cast<double>(i) / (samples - 1)), 1, pd);
    const double* p = pd;
    const double* d = pd + 3;
    const double dl = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int32_t col = 0; col < 3; ++col) {
      const double* q = GridPoint(g, 3 * i, col);
      const double v[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
      // The section keeps the profile's distances from its centre...
      const double want = std::hypot(kProfile[col][0], kProfile[col][1]);
      EXPECT_NEAR(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), want, 1e-9) << i << "," << col;
      // ...and lies in the plane across the path.
      EXPECT_NEAR((v[0] * d[0] + v[1] * d[1] + v[2] * d[2]) / dl, 0.0, 1e-9) << i << "," << col;
    }
    // The profile's first and third points stay on opposite sides, two apart.
    const double* a = GridPoint(g, 3 * i, 0);
    const double* b = GridPoint(g, 3 * i, 2);
    EXPECT_NEAR(std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]), 2.0, 1e-9) << i;
  }
  MemHandleUnlock(grid);
  FreePatchGrid(grid);
  ReleaseCurveData(profile);
  ReleaseCurveData(path);
}

TEST_F(SweepGridTest, APathWithoutTangentIsRefused) {
  const MemHandle profile = MakeData(kProfile, 1);
  const MemHandle path = MakeData({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, 3);
  {
    CurveDataLock pr(profile), pa(path);
    EXPECT_EQ(MakeSweepPatches(*pr, *pa, 2, nullptr, 1.0, 1.0), 0u);
    ErrRecord record;
    ASSERT_NE(ErrGet(kErrTools, &record), 0);
    EXPECT_EQ(record.code, kSweepErrNoTangent);
    ResetErrorHandler(kErrTools);
  }
  ReleaseCurveData(profile);
  ReleaseCurveData(path);
}

TEST_F(SweepGridTest, AStartHandleOnThePathStillGivesAFrame) {
  // The first handle lies on the first point: the tangent comes from a step inside.
  const MemHandle profile = MakeData(kProfile, 1);
  const MemHandle path = MakeData({{0, 0, 0}, {0, 0, 0}, {0, 0, 5}, {0, 0, 10}}, 3);
  {
    CurveDataLock pr(profile), pa(path);
    double d[3] = {0, 0, 0};
    ASSERT_TRUE(NonZeroTangentAt(*pa, 0.0, d));
    EXPECT_GT(d[2], 0.0);
    const MemHandle grid = MakeSweepPatches(*pr, *pa, 2, nullptr, 1.0, 1.0);
    ASSERT_NE(grid, 0u);
    // Without a centre the mean of the profile's points sits on the path.
    void* g = MemHandleDref(grid);
    double mean[3] = {0, 0, 0};
    for (int32_t col = 0; col < 3; ++col)
      for (int k = 0; k < 3; ++k) mean[k] += GridPoint(g, 0, col)[k] / 3;
    EXPECT_NEAR(mean[0], 0.0, 1e-9);
    EXPECT_NEAR(mean[1], 0.0, 1e-9);
    EXPECT_NEAR(mean[2], 0.0, 1e-9);
    FreePatchGrid(grid);
  }
  ReleaseCurveData(profile);
  ReleaseCurveData(path);
}

// Along +x, then a right angle to +y: the path turns in the plane of its first up
// vector (+y). The frames are the offsets to the mitred parallel polyline that
// starts 0.2 up: (0, 0.2, 0) along the first leg, (-0.2, 0.2, 0) at the corner
// (where x + y = 2 meets the parallel), (-0.2, 0, 0) along the second leg.
const std::vector<std::vector<double>> kRightAngle = {{0, 0, 0},           {2.0 / 3, 0, 0}, {4.0 / 3, 0, 0}, {2, 0, 0},
                                                      {2, 2.0 / 3, 0}, {2, 4.0 / 3, 0}, {2, 2, 0}};

TEST_F(SweepGridTest, FramesFollowTheMitredParallelOfThePath) {
  struct Case {
    int32_t steps;
    std::vector<std::vector<double>> offsets;
  } cases[] = {
      {2, {{0, 0.2, 0}, {0, 0.2, 0}, {-0.2, 0.2, 0}, {-0.2, 0, 0}, {-0.2, 0, 0}}},
      {1, {{0, 0.2, 0}, {-0.2, 0.2, 0}, {-0.2, 0, 0}}},
      {0, {{0, 0.2, 0}, {-0.2, 0.2, 0}, {-0.2, 0, 0}}},
      {4, {{0, 0.2, 0}, {0, 0.2, 0}, {0, 0.2, 0}, {0, 0.2, 0}, {-0.2, 0.2, 0},
           {-0.2, 0, 0}, {-0.2, 0, 0}, {-0.2, 0, 0}, {-0.2, 0, 0}}},
  };
  const MemHandle path = MakeData(kRightAngle, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    CurveDataLock pa(path);
    const MemHandle frames = MakeSweepPathFrames(*pa, c.steps);
    ASSERT_NE(frames, 0u);
    ASSERT_EQ(MemHandleSize(frames), static_cast<int64_t>(c.offsets.size() * 3 * sizeof(double)));
    const auto* up = static_cast<const double*>(MemHandleDref(frames));
    for (size_t i = 0; i < c.offsets.size(); ++i)
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(up[3 * i + k], c.offsets[i][k], 1e-12) << i << "," << k;
    MemHandleRelease(frames);
  }
  ReleaseCurveData(path);
}

TEST_F(SweepGridTest, ATurnInThePlaneOfTheUpVectorKeepsTheSectionsWhole) {
  // Two profile points: one along the start frame's up vector (+y), one across it
  // (+z). After the turn up is -x: the first lands 0.5 towards -x of the path, the
  // second stays 0.5 above it.
  const MemHandle profile = MakeData({{0, 0.5, 0}, {0, 0, 0.5}}, 1);
  const MemHandle path = MakeData(kRightAngle, 3);
  {
    CurveDataLock pr(profile), pa(path);
    const MemHandle grid = MakeSweepPatches(*pr, *pa, 2, kOrigin, 1.0, 1.0);
    ASSERT_NE(grid, 0u);
    void* g = MemHandleLock(grid);
    ASSERT_EQ(RecordGet<int16_t>(g, kPatchOffRows), 13);
    ASSERT_EQ(RecordGet<int16_t>(g, kPatchOffColumns), 2);
    const double want[5][2][3] = {
        {{0, 0.5, 0}, {0, 0, 0.5}},      {{1, 0.5, 0}, {1, 0, 0.5}},     {{0, 0, 0}, {2, 0, 0.5}},
        {{1.5, 1, 0}, {2, 1, 0.5}},      {{1.5, 2, 0}, {2, 2, 0.5}},
    };
    for (int32_t i = 0; i < 5; ++i)
      for (int32_t col = 0; col < 2; ++col) {
        const double* p = GridPoint(g, 3 * i, col);
        for (int k = 0; k < 3; ++k) ASSERT_TRUE(std::isfinite(p[k])) << i << "," << col;
        if (i == 2 && col == 0) {
          // On the corner the up vector halves the turn; the tangent is that of one
          // leg or the other: either way the point lies 0.5 from the corner in the
          // plane of the turn.
          EXPECT_NEAR(std::hypot(p[0] - 2, p[1]), 0.5, 1e-9);
          EXPECT_NEAR(p[2], 0.0, 1e-9);
          continue;
        }
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], want[i][col][k], 1e-9) << i << "," << col << "," << k;
      }
    MemHandleUnlock(grid);
    FreePatchGrid(grid);
  }
  ReleaseCurveData(profile);
  ReleaseCurveData(path);
}

}  // namespace
