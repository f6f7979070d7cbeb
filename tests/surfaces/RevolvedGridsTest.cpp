// Revolved and extruded control grids and facet meshes against hand-computed
// nets.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "curves/CurveData.h"
#include "surfaces/facets/PatchTessellator.h"
#include "surfaces/generated/RevolvedGrids.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceRecords.h"
#include "tests/surfaces/SurfaceTestSupport.h"

namespace {

constexpr double kPi = 3.141592653589793;
// The handle length of a cubic quarter circle of radius 1.
constexpr double kQuarterHandle = 0.5522847498307936;

// The fixture adds nothing to its base, so each test releases what it makes, and by the call that
// fits the kind: FreePatchGrid for control grids, MemHandleRelease for meshes and their parameter
// lists, ReleaseCurveData for profiles.
class RevolvedGridsTest : public SurfaceLibraryTest {};

// Cubic (or linear) data through the given points, with a joint table spreading
// the segments evenly and the corners given as parameters.
MemHandle MakeData(const std::vector<std::vector<double>>& pts, int32_t degree,
                   const std::vector<double>& corners = {}) {
  // Neighbouring segments share an end point, so n must be s * degree + 1: four points make one
  // cubic segment, or three linear ones. The division drops a remainder, so a wrong count would
  // leave points outside the segments without any error here.
  const int32_t n = static_cast<int32_t>(pts.size());
  const int32_t s = (n - 1) / degree;
  // The block is sized for the joint table as well as the points; s segments need s + 1 table
  // entries, which the loop below writes.
  const MemHandle h = MemNewHandle(CurveDataSizeWithTable(n, 3, s));
  CurveData rec(MemHandleLock(h));
  rec.SetDegree(degree);
  rec.SetCount(n);
  rec.SetDimension(3);
  rec.SetJointFlag(1);
  for (int32_t i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) rec.Point(i)[k] = pts[i][k];
  // The cast keeps the division in floating point; for s = 3 the entries are 0, 1/3, 2/3 and 1. At
  // least one whole segment is needed, since s = 0 would divide zero by zero.
  for (int32_t j = 0; j <= s; ++j) rec.JointTable()[j] = static_cast<double>(j) / s;
  for (double c : corners) AddCornerParam(rec, c);
  MemHandleUnlock(h);
  return h;
}

// PatchPointOffset counts bytes from the start of the record, hence the step through a byte
// pointer before the cast. The result points into the record and is good only while the caller
// keeps g in place.
const double* GridPoint(void* g, int32_t r, int32_t c) {
  return reinterpret_cast<const double*>(static_cast<uint8_t*>(g) + PatchPointOffset(g, r, c));
}

// Both directions share one block of 16-bit joint numbers, the u creases first and the v creases
// straight after. With u = 1 and v = 2, direction 0 reads entry 0 and direction 1 reads entries 1
// and 2.
std::vector<int32_t> Creases(void* g, int32_t direction) {
  const int32_t u = RecordGet<uint16_t>(g, kPatchOffUCreases), v = RecordGet<uint16_t>(g, kPatchOffVCreases);
  const MemHandle block = RecordGet<uint32_t>(g, kPatchOffCreaseBlock);
  std::vector<int32_t> out;
  // A zero handle means that no creases were recorded, so it is answered with an empty list before
  // anything is dereferenced.
  if (block == 0) return out;
  const auto* list = static_cast<const uint16_t*>(MemHandleDref(block));
  for (int32_t i = direction == 0 ? 0 : u; i < (direction == 0 ? u : u + v); ++i) out.push_back(list[i]);
  return out;
}

void ExpectNear3(const double* got, double x, double y, double z) {
  EXPECT_NEAR(got[0], x, 1e-9);
  EXPECT_NEAR(got[1], y, 1e-9);
  EXPECT_NEAR(got[2], z, 1e-9);
}

// A straight cubic from (1, 0, 0) to (1, 3, 0): one unit from the y axis.
MemHandle UprightLine() { return MakeData({{1, 0, 0}, {1, 1, 0}, {1, 2, 0}, {1, 3, 0}}, 3); }

const double kOrigin[3] = {0, 0, 0};
const double kUp[3] = {0, 1, 0};

TEST_F(RevolvedGridsTest, RevolvedGridRowsFollowTheAngle) {
  // A quarter turn takes one cubic segment, and segments share their boundary rows, so rows = 3 *
  // (degrees / 90) + 1: 270 degrees gives 10. The full turn keeps its repeated last row and is the
  // only case that expects a closure flag.
  struct Case {
    double degrees;
    int32_t rows;
    int32_t closure;
  } cases[] = {{90, 4, 0}, {180, 7, 0}, {270, 10, 0}, {360, 13, kGridClosedU}};
  const MemHandle profile = UprightLine();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.degrees);
    // The lock lives for one pass of the loop, while the profile serves all four cases and is
    // released only after the last lock has gone.
    CurveDataLock lock(profile);
    const MemHandle grid = MakeRevolvePatches(*lock, kOrigin, kUp, c.degrees * kPi / 180);
    ASSERT_NE(grid, 0u);
    void* g = MemHandleLock(grid);
    EXPECT_EQ(RecordGet<int16_t>(g, kPatchOffRows), c.rows);
    EXPECT_EQ(RecordGet<int16_t>(g, kPatchOffColumns), 4);
    EXPECT_EQ(RecordGet<int16_t>(g, kPatchOffUStep), 3);
    EXPECT_EQ(RecordGet<int16_t>(g, kPatchOffVStep), 3);
    EXPECT_EQ(RecordGet<int32_t>(g, kPatchOffClosure), c.closure);
    // Every on-curve row lies on the unit circle at the profile point's height,
    // and the turn runs right-handed about the axis: x towards -z.
    const int32_t segments = (c.rows - 1) / 3;
    // The bound is inclusive so that the end row is checked too. Only every third row lies on the
    // circle; the two between are handles and are left out.
    for (int32_t i = 0; i <= segments; ++i)
      for (int32_t col = 0; col < 4; ++col) {
        // For 270 degrees there are three segments, so i = 1 gives a quarter turn and the expected
        // point (0, col, -1). The column number serves as the height because the profile's points
        // stand at y = 0, 1, 2 and 3.
        const double a = c.degrees * kPi / 180 * i / segments;
        ExpectNear3(GridPoint(g, 3 * i, col), std::cos(a), col, -std::sin(a));
      }
    MemHandleUnlock(grid);
    FreePatchGrid(grid);
  }
  ReleaseCurveData(profile);
}

TEST_F(RevolvedGridsTest, QuarterTurnHandlesAndAxisPoints) {
  // A profile that starts on the axis: its first column collapses to the axis
  // point.
  const MemHandle profile = MakeData({{0, 0, 0}, {2, 0, 0}}, 1);
  // The axis is given five units long here, yet the expected points hold no factor of 5: its
  // length must not scale the result.
  const double q[3] = {0, 5, 0};
  CurveDataLock lock(profile);
  const MemHandle grid = MakeRevolvePatches(*lock, kOrigin, q, kPi / 2);
  ASSERT_NE(grid, 0u);
  void* g = MemHandleLock(grid);
  // A point at radius zero has handles of length zero, so the handle rows 1 and 2 must collapse
  // along with the on-curve rows 0 and 3.
  for (int32_t r = 0; r < 4; ++r) ExpectNear3(GridPoint(g, r, 0), 0, 0, 0);
  ExpectNear3(GridPoint(g, 0, 1), 2, 0, 0);
  // Handles grow with the radius: 2 * 0.5523 is about 1.1046. Row 1 leaves (2, 0, 0) towards -z by
  // that much, and row 2 stands the same distance from the end point (0, 0, -2) towards +x.
  ExpectNear3(GridPoint(g, 1, 1), 2, 0, -2 * kQuarterHandle);
  ExpectNear3(GridPoint(g, 2, 1), 2 * kQuarterHandle, 0, -2);
  ExpectNear3(GridPoint(g, 3, 1), 0, 0, -2);
  MemHandleUnlock(grid);
  FreePatchGrid(grid);
  ReleaseCurveData(profile);
}

TEST_F(RevolvedGridsTest, ClosedProfilesMarkTheGrid) {
  // Whether the closure is smooth depends on the end tangents. The square leaves along +x and
  // arrives along -y, a kink; the loop leaves along +y and arrives from (1, -1, 0) to (1, 0, 0),
  // again along +y.
  struct Case {
    const char* name;
    std::vector<std::vector<double>> pts;
    int32_t degree;
    int32_t closure;
  } cases[] = {
      // A square: closed with a kink where it closes.
      {"square", {{1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 0, 0}}, 1, kGridClosedV},
      // One cubic loop whose end tangent continues its start tangent.
      {"smooth loop", {{1, 0, 0}, {1, 1, 0}, {1, -1, 0}, {1, 0, 0}}, 3, kGridClosedV | kGridSmoothV},
      {"open", {{1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MemHandle profile = MakeData(c.pts, c.degree);
    {
      CurveDataLock lock(profile);
      // Half a turn leaves the grid open in u, so the whole closure word can be compared and any
      // stray flag fails the case.
      const MemHandle grid = MakeRevolvePatches(*lock, kOrigin, kUp, kPi);
      ASSERT_NE(grid, 0u);
      EXPECT_EQ(RecordGet<int32_t>(MemHandleDref(grid), kPatchOffClosure), c.closure);
      FreePatchGrid(grid);
    }
    ReleaseCurveData(profile);
  }
}

// Creases are recorded by joint number, not by parameter. The four points make three linear
// segments with joints 0 to 3, of which only 1 and 2 lie between two segments.
TEST_F(RevolvedGridsTest, ProfileCornersCreaseOnlyInnerJoints) {
  struct Case {
    const char* name;
    std::vector<double> corners;
    std::vector<int32_t> creases;
  } cases[] = {
      {"inner joints", {1.0 / 3, 2.0 / 3}, {1, 2}},
      {"start", {0.0}, {}},
      // The last joint is the profile's end: no boundary of the last segment.
      {"end", {1.0}, {}},
      {"none", {}, {}},
  };
  const std::vector<std::vector<double>> pts = {{1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MemHandle profile = MakeData(pts, 1, c.corners);
    {
      CurveDataLock lock(profile);
      const double p[3] = {0, 0, 0}, q[3] = {0, 0, 4};
      // Revolving and extruding must carry the profile's corners over alike, so both grids are
      // held to the same list.
      const MemHandle grids[2] = {MakeRevolvePatches(*lock, kOrigin, kUp, kPi), MakeExtrudePatches(*lock, p, q)};
      for (MemHandle grid : grids) {
        ASSERT_NE(grid, 0u);
        void* g = MemHandleLock(grid);
        EXPECT_EQ(Creases(g, 1), c.creases);
        // The half turn has a joint of its own between its two quarters, but the arc runs on
        // through it, so no crease is expected in u.
        EXPECT_TRUE(Creases(g, 0).empty());
        MemHandleUnlock(grid);
        FreePatchGrid(grid);
      }
    }
    ReleaseCurveData(profile);
  }
}

TEST_F(RevolvedGridsTest, ExtrudedGridRowsStepByAThird) {
  const MemHandle profile = MakeData({{0, 0, 0}, {1, 2, 0}, {3, 2, 0}, {4, 0, 0}}, 3);
  // Only the difference q - p = (0, 0, 3) counts. The first row is the profile itself, not moved
  // to p, and the thirds of the sweep put row r at z = r.
  const double p[3] = {5, 5, 5}, q[3] = {5, 5, 8};
  CurveDataLock lock(profile);
  const MemHandle grid = MakeExtrudePatches(*lock, p, q);
  ASSERT_NE(grid, 0u);
  void* g = MemHandleLock(grid);
  EXPECT_EQ(RecordGet<int16_t>(g, kPatchOffRows), 4);
  EXPECT_EQ(RecordGet<int16_t>(g, kPatchOffColumns), 4);
  EXPECT_EQ(RecordGet<int32_t>(g, kPatchOffClosure), 0);
  const double xs[4] = {0, 1, 3, 4}, ys[4] = {0, 2, 2, 0};
  for (int32_t r = 0; r < 4; ++r)
    for (int32_t c = 0; c < 4; ++c) ExpectNear3(GridPoint(g, r, c), xs[c], ys[c], r);
  MemHandleUnlock(grid);
  FreePatchGrid(grid);
  ReleaseCurveData(profile);
}

struct MeshInfo {
  int32_t rows, columns, options;
};

// The mesh record keeps its row and column counts as 32-bit values, where the patch grid has
// 16-bit ones, so the two kinds of record need different reads.
MeshInfo Info(MemHandle mesh) {
  void* m = MemHandleDref(mesh);
  return {RecordGet<int32_t>(m, kMeshOffRows), RecordGet<int32_t>(m, kMeshOffColumns),
          RecordGet<int32_t>(m, kMeshOffOptions)};
}

TEST_F(RevolvedGridsTest, RevolvedMeshStepsFollowTheTolerance) {
  // A straight line flattens to its two ends, radius 1 from the axis.
  struct Case {
    const char* name;
    std::vector<std::vector<double>> pts;
    double tolerance;
    double degrees;
    // Rows are quarters * steps + 1, with the steps per quarter held between 2 and 16. At
    // tolerance 0.5 the angle w is 1.5 acos(0) = 2.36, more than a quarter, yet two steps are
    // expected; at 1e-7 it would ask for well over a thousand, and 16 are expected.
    int32_t rows;
  } cases[] = {
      {"coarse tolerance", {{1, 0, 0}, {1, 2, 0}}, 0.5, 360, 4 * 2 + 1},
      // w = 1.5 acos(1 - 2 * 0.01) = 0.30; a quarter (pi/2) over it gives 5
      // steps.
      {"fine tolerance", {{1, 0, 0}, {1, 2, 0}}, 0.01, 360, 4 * 5 + 1},
      {"tiny tolerance", {{1, 0, 0}, {1, 2, 0}}, 1e-7, 90, 16 + 1},
      {"on the axis", {{0, 0, 0}, {0, 2, 0}}, 1e-7, 180, 2 * 2 + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MemHandle profile = MakeData(c.pts, 1);
    {
      CurveDataLock lock(profile);
      MemHandle lists = 0;
      MemHandle mesh = MakeRevolveMesh(*lock, kOrigin, kUp, c.tolerance, c.degrees * kPi / 180, 0, &lists);
      ASSERT_NE(mesh, 0u);
      const MeshInfo info = Info(mesh);
      EXPECT_EQ(info.rows, c.rows);
      EXPECT_EQ(info.columns, 2);
      EXPECT_EQ(info.options, c.degrees == 360 ? kMeshFullTurn : 0);
      // The last row is the first turned by the whole angle.
      double *pts = nullptr, *normals = nullptr, *params = nullptr;
      GetGridMeshArrays(MemHandleDref(mesh), &pts, &normals, &params, nullptr);
      ASSERT_NE(normals, nullptr);
      ASSERT_NE(params, nullptr);
      // The radius is the x of the second profile point. For the profile on the axis it is 0, so
      // the turned point stays at (0, 2, 0).
      const double a = c.degrees * kPi / 180, r = c.pts[1][0];
      ExpectNear3(pts + 3 * ((info.rows - 1) * 2 + 1), r * std::cos(a), 2, -r * std::sin(a));
      // Parameters run 0..1 both ways.
      EXPECT_DOUBLE_EQ(params[0], 0.0);
      // Parameters are stored as pairs per vertex. With 9 rows of 2 columns the last vertex is
      // number 17, and its pair sits at entries 34 and 35.
      EXPECT_DOUBLE_EQ(params[2 * (info.rows * 2 - 1)], 1.0);
      EXPECT_DOUBLE_EQ(params[2 * (info.rows * 2 - 1) + 1], 1.0);
      MemHandleRelease(mesh);
      MemHandleRelease(lists);
    }
    ReleaseCurveData(profile);
  }
}

// Closing an open profile of three points appends the first as a fourth column but does not set
// the closed option. A profile that already returns to its start keeps its four columns and is the
// one marked closed.
TEST_F(RevolvedGridsTest, ClosingFlagAddsTheFirstPointOnce) {
  struct Case {
    const char* name;
    std::vector<std::vector<double>> pts;
    int32_t closing;
    int32_t columns;
    int32_t options;
  } cases[] = {
      {"open, closing", {{1, 0, 0}, {2, 0, 0}, {2, 1, 0}}, 1, 4, 0},
      {"open, not closing", {{1, 0, 0}, {2, 0, 0}, {2, 1, 0}}, 0, 3, 0},
      {"closed, closing", {{1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 0, 0}}, 1, 4, kMeshClosedProfile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MemHandle profile = MakeData(c.pts, 1);
    {
      CurveDataLock lock(profile);
      MemHandle lists = 0;
      const MemHandle mesh = MakeRevolveMesh(*lock, kOrigin, kUp, 0.5, kPi, c.closing, &lists);
      ASSERT_NE(mesh, 0u);
      EXPECT_EQ(Info(mesh).columns, c.columns);
      EXPECT_EQ(Info(mesh).options, c.options);
      double *pts = nullptr, *params = nullptr;
      GetGridMeshArrays(MemHandleDref(mesh), &pts, nullptr, &params, nullptr);
      // This is the last vertex of row 0, which is not turned yet: the profile's start (1, 0, 0)
      // when closing, otherwise its own end (2, 1, 0).
      ExpectNear3(pts + 3 * (c.columns - 1), c.closing != 0 ? 1 : 2, c.closing != 0 ? 0 : 1, 0);
      // The v parameters rise along each row and end at 1.
      for (int32_t col = 1; col < c.columns; ++col) EXPECT_LT(params[2 * (col - 1) + 1], params[2 * col + 1]);
      EXPECT_DOUBLE_EQ(params[2 * (c.columns - 1) + 1], 1.0);
      MemHandleRelease(mesh);
      MemHandleRelease(lists);
    }
    ReleaseCurveData(profile);
  }
}

TEST_F(RevolvedGridsTest, ExtrudedMeshIsTwoRows) {
  const MemHandle profile = MakeData({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, 1);
  const double p[3] = {0, 0, 0}, q[3] = {0, 0, -2};
  CurveDataLock lock(profile);
  MemHandle lists = 0;
  const MemHandle mesh = MakeExtrudeMesh(*lock, p, q, 0.01, &lists);
  ASSERT_NE(mesh, 0u);
  ASSERT_NE(lists, 0u);
  EXPECT_EQ(Info(mesh).rows, 2);
  EXPECT_EQ(Info(mesh).columns, 3);
  EXPECT_EQ(Info(mesh).options, 0);
  double *pts = nullptr, *params = nullptr;
  GetGridMeshArrays(MemHandleDref(mesh), &pts, nullptr, &params, nullptr);
  // With three columns, vertex 2 ends the first row and vertex 5 the second, so the same profile
  // point is seen before and after the sweep of -2 along z.
  ExpectNear3(pts + 3 * 2, 1, 1, 0);
  ExpectNear3(pts + 3 * 5, 1, 1, -2);
  // The list holds the row parameters first and the column parameters straight after, 2 + 3 = 5
  // entries. Entry 3 belongs to the corner between the profile's two sides of equal length.
  const auto* runs = static_cast<const ParamUnit*>(MemHandleDref(lists));
  EXPECT_EQ(runs[0], 0);
  EXPECT_EQ(runs[1], kParamOne);
  EXPECT_EQ(runs[2], 0);
  EXPECT_EQ(runs[3], 16384);
  EXPECT_EQ(runs[4], kParamOne);
  MemHandleRelease(mesh);
  MemHandleRelease(lists);
  ReleaseCurveData(profile);
}

}  // namespace
