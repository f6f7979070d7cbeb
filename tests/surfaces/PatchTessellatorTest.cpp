// Facet meshes of patch grids: adaptive, fixed, in blocks and after an edit, each
// judged against the patches evaluated independently (PatchSamples.h).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "surfaces/facets/PatchTessellator.h"
#include "surfaces/SurfaceErrors.h"
#include "surfaces/SurfaceRecords.h"
#include "tests/surfaces/SurfaceTestSupport.h"

using namespace patch_samples;

namespace {

double Saddle(double x, double y) { return 0.6 * (x - 1) * (y - 1); }
double Waves(double x, double y) { return 0.3 * std::sin(2.5 * x) + 0.2 * std::cos(1.7 * y); }
// Runs that turn both ways inside one patch.
double Ripples(double x, double y) { return 0.4 * std::sin(5 * x) * std::cos(4 * y); }
// Flat in the first patch column, waving along v in the second: the rows' v cuts
// come from the second patch of each row alone.
double FlatBesideWaves(double x, double y) { return x <= 1 ? 0.0 : 0.5 * (x - 1) * std::sin(4 * y); }

class PatchTessellatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MemInit();
    ErrInit();
    SetCornerNormals(0);
  }
  void TearDown() override {
    SetCornerNormals(0);
    EXPECT_EQ(MemHeapVerify(), 0);
    EXPECT_EQ(MemGetStats().liveHandles, 0) << "a tessellation leaked a handle";
    ErrQuit();
    MemQuit();
  }
  static std::vector<ParamUnit> Lists(MemHandle lists) {
    const auto* v = static_cast<const ParamUnit*>(MemHandleDref(lists));
    return std::vector<ParamUnit>(v, v + MemHandleSize(lists) / 2);
  }
  static void Free(MemHandle grid, MemHandle mesh) {
    if (mesh != 0) MemHandleRelease(mesh);
    ReleasePatchGrid(grid);
  }
  // The properties every facet mesh of a grid must have.
  static void ExpectFaithful(const void* grid, const MeshView& m, double tolerance) {
    ASSERT_NE(m.params, nullptr);
    ASSERT_NE(m.normals, nullptr);
    for (int32_t r = 0; r < m.rows; ++r)
      for (int32_t c = 0; c < m.columns; ++c) {
        const P3 exact = SurfacePoint(grid, m.U(r), m.V(c));
        ASSERT_LT(Len(m.At(r, c) - exact), 1e-9) << "vertex " << r << "," << c << " is off the surface";
        const P3 n = m.NormalAt(r, c), surfaceNormal = SurfaceNormal(grid, m.U(r), m.V(c));
        EXPECT_NEAR(Len(n), 1.0, 1e-9);
        ASSERT_GT(Dot(n, surfaceNormal), 0) << "normal " << r << "," << c << " points against the surface";
      }
    // Facets wind the way their vertex normals point.
    for (int32_t r = 0; r + 1 < m.rows; ++r)
      for (int32_t c = 0; c + 1 < m.columns; ++c) {
        const P3 facet = Cross(m.At(r + 1, c) - m.At(r, c), m.At(r, c + 1) - m.At(r, c));
        ASSERT_GT(Dot(facet, m.NormalAt(r, c)), 0) << "facet " << r << "," << c;
      }
    EXPECT_LE(MaxDeviation(grid, m), tolerance);
  }
};

TEST_F(PatchTessellatorTest, ParamsCompareWithinOneUnitAndBoundariesSumSteps) {
  struct Case {
    ParamUnit a, b;
    int16_t result;
  } cases[] = {{5, 6, 0}, {6, 5, 0}, {5, 7, -1}, {7, 5, 1}, {0, 0x8000, -1}, {0x8000, 0x7fff, 0}};
  for (const Case& c : cases) EXPECT_EQ(CompareParams(c.a, c.b), c.result) << c.a << " " << c.b;
  EXPECT_EQ(PatchBoundaryParam(0, 3), 0);
  EXPECT_EQ(PatchBoundaryParam(1, 3), 10922);
  EXPECT_EQ(PatchBoundaryParam(3, 3), 32768);
  const ParamUnit list[] = {0, 10922, 21845, 32768};
  EXPECT_EQ(FindParamIndex(list, 4, 3, 3), 3);
  EXPECT_EQ(FindParamIndex(list, 4, 2, 3), 2);
  EXPECT_EQ(FindParamIndex(list, 3, 3, 3), -1);
}

TEST_F(PatchTessellatorTest, FlatPatchIsItsFourCorners) {
  const MemHandle grid = MakeGrid(1, 1, Plane);
  MemHandle lists = 0;
  MemHandle mesh = TessellateAdaptive(MemHandleLock(grid), 1e-4, &lists, 0x10);
  ASSERT_NE(mesh, 0u);
  EXPECT_EQ(Lists(lists), (std::vector<ParamUnit>{0, 0x8000, 0, 0x8000}));
  const MeshView m = View(MemHandleDref(mesh));
  EXPECT_EQ(m.rows, 2);
  EXPECT_EQ(m.columns, 2);
  EXPECT_EQ(m.options, 0x10);
  ExpectFaithful(MemHandleDref(grid), m, 1e-9);
  MemHandleRelease(lists);
  MemHandleUnlock(grid);
  Free(grid, mesh);
}

TEST_F(PatchTessellatorTest, PieceNeverFlatStopsAtTheFinestSpan) {
  const MemHandle grid = MakeGrid(1, 1, [](double x, double y) { return 50 * std::sin(9 * x) * std::cos(9 * y); });
  MemHandle lists = 0;
  int32_t uCount = 0, vCount = 0;
  AdaptiveParameterLists(MemHandleLock(grid), 1e-9, &lists, &uCount, &vCount);
  ASSERT_NE(lists, 0u);
  const std::vector<ParamUnit> all = Lists(lists);
  EXPECT_EQ(uCount, 129);
  EXPECT_EQ(vCount, 129);
  for (int32_t i = 1; i < uCount; ++i) EXPECT_EQ(all[i] - all[i - 1], 256);
  MemHandleRelease(lists);
  MemHandleUnlock(grid);
  ReleasePatchGrid(grid);
}

struct SurfaceCase {
  const char* name;
  int32_t pu, pv;
  double (*f)(double, double);
  double tolerance;
};

TEST_F(PatchTessellatorTest, AdaptiveMeshLiesOnTheSurfaceWithinTheTolerance) {
  const SurfaceCase cases[] = {{"bump", 4, 4, Bump, 0.01},
                               {"bump coarse", 4, 4, Bump, 0.05},
                               {"saddle", 2, 2, Saddle, 0.002},
                               {"waves", 2, 4, Waves, 0.005},
                               {"flat beside waves", 2, 2, FlatBesideWaves, 0.001}};
  for (const SurfaceCase& s : cases) {
    SCOPED_TRACE(s.name);
    const MemHandle grid = MakeGrid(s.pu, s.pv, s.f);
    MemHandle lists = 0;
    const MemHandle mesh = TessellateAdaptive(MemHandleLock(grid), s.tolerance, &lists, 0);
    ASSERT_NE(mesh, 0u);
    const MeshView m = View(MemHandleDref(mesh));
    ExpectFaithful(MemHandleDref(grid), m, s.tolerance);
    EXPECT_EQ(m.U(m.rows - 1), 1.0);
    EXPECT_EQ(m.V(m.columns - 1), 1.0);
    // Every patch boundary is a line of the mesh, so no facet spans two patches.
    for (int32_t k = 0; k <= s.pu; ++k) {
      bool found = false;
      for (int32_t r = 0; r < m.rows; ++r) found = found || m.U(r) == static_cast<double>(k) / s.pu;
      EXPECT_TRUE(found) << "u boundary " << k;
    }
    MemHandleRelease(lists);
    MemHandleUnlock(grid);
    Free(grid, mesh);
  }
}

TEST_F(PatchTessellatorTest, OtherDegreesMeetTheTolerance) {
  // The bound on second derivatives scales with the degree (a net of degree n bends
  // n (n - 1) times its second differences): biquadratic, and linear across u beside
  // quintic along v.
  struct Case {
    int32_t m, n;
    double tolerance;
  } cases[] = {{2, 2, 0.003}, {1, 5, 0.001}};
  for (const Case& dc : cases) {
    SCOPED_TRACE(std::to_string(dc.m) + "x" + std::to_string(dc.n));
    const int32_t rows = 2 * dc.m + 1, columns = 2 * dc.n + 1;
    const MemHandle grid = NewPatchGrid(dc.m, dc.n, rows, columns, 0);
    void* g = MemHandleLock(grid);
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < columns; ++c) {
        const double x = 2.0 * r / (rows - 1), y = 2.0 * c / (columns - 1);
        // Control points that zigzag: the most bend a net of its degree can have.
        const double p[3] = {x, y, 0.3 * ((r + c) % 2) + 0.1 * x * y};
        std::memcpy(static_cast<uint8_t*>(g) + PatchPointOffset(g, r, c), p, sizeof p);
      }
    MemHandle lists = 0;
    const MemHandle mesh = TessellateAdaptive(g, dc.tolerance, &lists, 0);
    ASSERT_NE(mesh, 0u);
    const MeshView m = View(MemHandleDref(mesh));
    EXPECT_GT(m.columns, 3);
    ExpectFaithful(g, m, dc.tolerance);
    MemHandleRelease(lists);
    MemHandleUnlock(grid);
    Free(grid, mesh);
  }
}

TEST_F(PatchTessellatorTest, CurvedPatchRefinesItsOwnSpanOnly) {
  // Flat in the first patch column, curved across u in the second: the lists are
  // merged over both, and the flat column keeps its two boundaries only.
  const MemHandle grid = MakeGrid(2, 1, [](double x, double) { return x <= 1 ? 0.0 : 0.8 * (x - 1) * (x - 1) * (x - 1); });
  MemHandle lists = 0;
  int32_t uCount = 0, vCount = 0;
  AdaptiveParameterLists(MemHandleLock(grid), 0.001, &lists, &uCount, &vCount);
  ASSERT_NE(lists, 0u);
  const std::vector<ParamUnit> all = Lists(lists);
  EXPECT_EQ(all[0], 0);
  EXPECT_EQ(all[1], 16384);
  EXPECT_GT(uCount, 4);
  EXPECT_EQ(vCount, 2);
  for (int32_t i = 1; i < uCount; ++i) EXPECT_GT(all[i], all[i - 1] + 1);
  MemHandleRelease(lists);
  MemHandleUnlock(grid);
  ReleasePatchGrid(grid);
}

TEST_F(PatchTessellatorTest, FixedCutsSplitEveryPatchEvenly) {
  struct Case {
    int16_t cuts;
    std::vector<ParamUnit> u;
  } cases[] = {{0, {0, 16384, 32768}}, {1, {0, 8192, 16384, 24576, 32768}}};
  for (const Case& c : cases) {
    const MemHandle grid = MakeGrid(2, 1, Bump);
    MemHandle lists = 0;
    const MemHandle mesh = TessellateFixed(MemHandleLock(grid), c.cuts, 2, &lists, 0);
    ASSERT_NE(mesh, 0u);
    const std::vector<ParamUnit> all = Lists(lists);
    EXPECT_EQ(std::vector<ParamUnit>(all.begin(), all.begin() + c.u.size()), c.u);
    const MeshView m = View(MemHandleDref(mesh));
    EXPECT_EQ(m.rows, static_cast<int32_t>(c.u.size()));
    EXPECT_EQ(m.columns, 4);
    ExpectFaithful(MemHandleDref(grid), m, 1.0);
    MemHandleRelease(lists);
    MemHandleUnlock(grid);
    Free(grid, mesh);
  }
}

TEST_F(PatchTessellatorTest, CornerNormalsComeFromThePatches) {
  const MemHandle grid = MakeGrid(2, 2, Saddle);
  SetCornerNormals(1);
  const MemHandle mesh = TessellateFixed(MemHandleLock(grid), 3, 3, nullptr, 0);
  ASSERT_NE(mesh, 0u);
  const MeshView m = View(MemHandleDref(mesh));
  for (int32_t r = 0; r < m.rows; ++r)
    for (int32_t c = 0; c < m.columns; ++c) {
      P3 exact = SurfaceNormal(MemHandleDref(grid), r / (m.rows - 1.0), c / (m.columns - 1.0));
      exact = exact * (1.0 / Len(exact));
      EXPECT_LT(Len(m.NormalAt(r, c) - exact), 1e-4) << r << "," << c;
    }
  MemHandleUnlock(grid);
  Free(grid, mesh);
}

// The grid's adaptive mesh, its lists kept in the grid as a surface keeps them.
MemHandle TessellateKeepingLists(void* g, double tolerance, int32_t options) {
  MemHandle lists = 0;
  const MemHandle mesh = TessellateAdaptive(g, tolerance, &lists, options);
  std::memcpy(static_cast<uint8_t*>(g) + kPatchOffTessLists, &lists, 4);
  return mesh;
}

TEST_F(PatchTessellatorTest, NeighbouringBlocksShareTheirEdgeVertices) {
  const MemHandle grid = MakeGrid(4, 4, Bump);
  void* g = MemHandleLock(grid);
  const MemHandle whole = TessellateKeepingLists(g, 0.01, 4 | 8);
  const MeshView w = View(MemHandleDref(whole));
  // Blocks of 2 x 2 patches: at the surface's parameters, each matches the whole
  // mesh vertex for vertex, so left and right, lower and upper meet exactly.
  MeshView blocks[2][2];
  MemHandle handles[2][2];
  for (int32_t i = 0; i < 2; ++i)
    for (int32_t j = 0; j < 2; ++j) {
      handles[i][j] = TessellateBlockAtParams(g, 2 * i, 2, 2 * j, 2, 0);
      ASSERT_NE(handles[i][j], 0u);
      blocks[i][j] = View(MemHandleDref(handles[i][j]));
    }
  const MeshView &a = blocks[0][0], &b = blocks[1][0], &c = blocks[0][1];
  ASSERT_EQ(a.columns, b.columns);
  for (int32_t k = 0; k < a.columns; ++k)
    EXPECT_EQ(std::memcmp(&a.points[((a.rows - 1) * a.columns + k) * 3], &b.points[k * 3], 24), 0) << k;
  ASSERT_EQ(a.rows, c.rows);
  for (int32_t r = 0; r < a.rows; ++r)
    EXPECT_EQ(std::memcmp(&a.points[(r * a.columns + a.columns - 1) * 3], &c.points[r * c.columns * 3], 24), 0) << r;
  EXPECT_EQ(a.rows + b.rows - 1, w.rows);
  EXPECT_EQ(a.columns + c.columns - 1, w.columns);
  // Evenly cut blocks meet too, and so do copies out of the surface's mesh.
  const MemHandle left = TessellateBlock(g, 0, 1, 0, 4, 2, 2, 0), right = TessellateBlock(g, 1, 3, 0, 4, 2, 2, 0);
  const MeshView l = View(MemHandleDref(left)), rt = View(MemHandleDref(right));
  ASSERT_EQ(l.columns, rt.columns);
  for (int32_t k = 0; k < l.columns; ++k)
    EXPECT_EQ(std::memcmp(&l.points[((l.rows - 1) * l.columns + k) * 3], &rt.points[k * 3], 24), 0) << k;
  const MemHandle copy = CopyBlockMesh(g, 2, 2, 0, 2, MemHandleDref(whole), 0);
  ASSERT_NE(copy, 0u);
  const MeshView cp = View(MemHandleDref(copy));
  EXPECT_EQ(cp.options, 0) << "a part of the surface closes neither way";
  ASSERT_EQ(cp.rows, b.rows);
  for (int32_t r = 0; r < cp.rows; ++r)
    for (int32_t k = 0; k < cp.columns; ++k) EXPECT_EQ(Len(cp.At(r, k) - b.At(r, k)), 0.0);
  ExpectFaithful(g, cp, 0.01);
  const MemHandle all = CopyBlockMesh(g, 0, 4, 0, 4, MemHandleDref(whole), 0);
  EXPECT_EQ(View(MemHandleDref(all)).options, 4 | 8);
  for (MemHandle h : {left, right, copy, all, handles[0][0], handles[0][1], handles[1][0], handles[1][1], whole})
    MemHandleRelease(h);
  MemHandleUnlock(grid);
  ReleasePatchGrid(grid);
}

// Moves control point `index` of the grid by dz.
void MovePoint(void* g, int32_t index, double dz) {
  const int32_t columns = Field<int16_t>(g, kPatchOffColumns);
  double p[3];
  auto* at = static_cast<uint8_t*>(g) + PatchPointOffset(g, index / columns, index % columns);
  std::memcpy(p, at, sizeof p);
  p[2] += dz;
  std::memcpy(at, p, sizeof p);
}

TEST_F(PatchTessellatorTest, EditRetessellatesOnlyThePatchesAroundThePoint) {
  const double tolerance = 0.01;
  const MemHandle grid = MakeGrid(4, 4, Bump);
  void* g = MemHandleLock(grid);
  MemHandle mesh = TessellateKeepingLists(g, tolerance, 0);
  const MeshView before = View(MemHandleDref(mesh));
  std::vector<double> oldPoints(before.points, before.points + before.rows * before.columns * 3);
  std::vector<double> oldU, oldV;
  for (int32_t r = 0; r < before.rows; ++r) oldU.push_back(before.U(r));
  for (int32_t c = 0; c < before.columns; ++c) oldV.push_back(before.V(c));
  // Control row 10, column 7 of a 13 x 13 grid: patch columns 2 and 3 in u (rows
  // 0.5..1 of the surface), patch rows 1 and 2 in v (0.25..0.75).
  const int32_t index = 10 * 13 + 7;
  MovePoint(g, index, 1.2);
  RetessellateEditedPatches(g, index, &mesh, tolerance);
  ASSERT_NE(mesh, 0u);
  ErrRecord pending;
  ASSERT_FALSE(ErrAnyPending()) << ErrGet(kErrTools, &pending) << " " << pending.code << " "
                                << ErrGet(kErrMemory, &pending) << " " << pending.code;
  const MeshView after = View(MemHandleDref(mesh));
  auto outside = [](double value, double a, double b) { return value < a || value > b; };
  for (double u : oldU)
    if (outside(u, 0.5, 1.0)) {
      bool kept = false;
      for (int32_t r = 0; r < after.rows; ++r) kept = kept || after.U(r) == u;
      EXPECT_TRUE(kept) << "u line " << u << " outside the edit went missing";
    }
  int32_t kept = 0, offSurface = 0;
  for (int32_t r = 0; r < after.rows; ++r)
    for (int32_t c = 0; c < after.columns; ++c) {
      if (!outside(after.U(r), 0.5, 1.0) || !outside(after.V(c), 0.25, 0.75)) {
        const P3 p = after.At(r, c);
        offSurface += Len(p - SurfacePoint(g, after.U(r), after.V(c))) < 1e-9 ? 0 : 1;
        continue;
      }
      const int32_t orow = static_cast<int32_t>(std::find(oldU.begin(), oldU.end(), after.U(r)) - oldU.begin());
      const int32_t ocol = static_cast<int32_t>(std::find(oldV.begin(), oldV.end(), after.V(c)) - oldV.begin());
      ASSERT_LT(orow, before.rows);
      ASSERT_LT(ocol, before.columns);
      ASSERT_EQ(std::memcmp(&oldPoints[(orow * before.columns + ocol) * 3], &after.points[(r * after.columns + c) * 3], 24),
                0)
          << "vertex " << r << "," << c << " outside the edited patches changed";
      ++kept;
    }
  EXPECT_GT(kept, 0);
  EXPECT_EQ(offSurface, 0) << "vertices of the edited patches are off the edited surface";
  ExpectFaithful(g, after, tolerance);
  // The edit really reached the mesh: the new lists differ inside the block.
  EXPECT_NE(after.rows * after.columns, before.rows * before.columns);
  MemHandleUnlock(grid);
  Free(grid, mesh);
}

TEST_F(PatchTessellatorTest, EditKeepsTheCutsPatchesBesideTheBlockNeed) {
  // An edit in the flat patch column re-cuts both patch rows along v; the waving
  // column beside it shares those rows and needs their cuts as much as before.
  const double tolerance = 0.002;
  const MemHandle grid = MakeGrid(2, 2, FlatBesideWaves);
  void* g = MemHandleLock(grid);
  MemHandle mesh = TessellateKeepingLists(g, tolerance, 0);
  // Control row 0, column 3 of a 7 x 7 grid: patch column 0, both patch rows.
  MovePoint(g, 3, 0.001);
  RetessellateEditedPatches(g, 3, &mesh, tolerance);
  ASSERT_NE(mesh, 0u);
  ExpectFaithful(g, View(MemHandleDref(mesh)), tolerance);
  MemHandleUnlock(grid);
  Free(grid, mesh);
}

TEST_F(PatchTessellatorTest, EditOfRationalGridKeepsEveryPatchWithinTheTolerance) {
  // Weights that differ send the grid through the halvings. The edit in the flat
  // corner patch re-cuts patch column 0 and patch row 0; the waving patches that
  // share that column or row still need their own cuts there, as a fresh
  // tessellation gives them.
  struct Case {
    const char* name;
    int32_t index;  // control point moved, in a 7 x 7 grid
  } cases[] = {{"corner", 0}, {"edge", 3}, {"inner", 2 * 7 + 2}};
  const double tolerance = 0.002;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const MemHandle plain = MakeGrid(2, 2, [](double x, double y) {
      return x <= 1 && y <= 1 ? 0.0 : 0.5 * std::sin(3 * x) * std::sin(3 * y);
    });
    const MemHandle grid = NewPatchGrid(3, 3, 7, 7, 1);
    void* p = MemHandleLock(plain);
    void* g = MemHandleLock(grid);
    for (int32_t r = 0; r < 7; ++r)
      for (int32_t c = 0; c < 7; ++c) {
        double point[4] = {0, 0, 0, 1};
        std::memcpy(point, static_cast<const uint8_t*>(p) + PatchPointOffset(p, r, c), 3 * sizeof(double));
        point[3] = 1.0 + 0.3 * ((r + 2 * c) % 3);
        for (int32_t d = 0; d < 3; ++d) point[d] *= point[3];
        std::memcpy(static_cast<uint8_t*>(g) + PatchPointOffset(g, r, c), point, sizeof point);
      }
    MemHandleUnlock(plain);
    ReleasePatchGrid(plain);
    MemHandle mesh = TessellateKeepingLists(g, tolerance, 0);
    ASSERT_NE(mesh, 0u);
    ExpectFaithful(g, View(MemHandleDref(mesh)), tolerance);
    // A small lift of a weighted point: its place moves by 0.001 along z.
    auto* at = reinterpret_cast<double*>(static_cast<uint8_t*>(g) + PatchPointOffset(g, k.index / 7, k.index % 7));
    at[2] += 0.001 * at[3];
    RetessellateEditedPatches(g, k.index, &mesh, tolerance);
    ASSERT_NE(mesh, 0u);
    ExpectFaithful(g, View(MemHandleDref(mesh)), tolerance);
    MemHandleUnlock(grid);
    Free(grid, mesh);
  }
}

TEST_F(PatchTessellatorTest, EditOfSinglePatchEqualsAFreshTessellation) {
  const MemHandle grid = MakeGrid(1, 1, Saddle), fresh = MakeGrid(1, 1, Saddle);
  void* g = MemHandleLock(grid);
  void* f = MemHandleLock(fresh);
  MemHandle mesh = TessellateKeepingLists(g, 0.002, 0);
  MovePoint(g, 0, 0.7);
  MovePoint(f, 0, 0.7);
  RetessellateEditedPatches(g, 0, &mesh, 0.002);
  MemHandle freshLists = 0;
  const MemHandle expected = TessellateAdaptive(f, 0.002, &freshLists, 0);
  ASSERT_NE(mesh, 0u);
  const MeshView a = View(MemHandleDref(mesh)), b = View(MemHandleDref(expected));
  ASSERT_EQ(a.rows, b.rows);
  ASSERT_EQ(a.columns, b.columns);
  EXPECT_EQ(std::memcmp(a.points, b.points, sizeof(double) * 3 * a.rows * a.columns), 0);
  uint32_t gl = 0;
  std::memcpy(&gl, static_cast<uint8_t*>(g) + kPatchOffTessLists, 4);
  EXPECT_EQ(Lists(gl), Lists(freshLists));
  MemHandleRelease(freshLists);
  MemHandleRelease(expected);
  MemHandleUnlock(fresh);
  ReleasePatchGrid(fresh);
  MemHandleUnlock(grid);
  Free(grid, mesh);
}

TEST_F(PatchTessellatorTest, EditWithoutListsTessellatesTheWholeSurface) {
  const MemHandle grid = MakeGrid(2, 2, Waves);
  void* g = MemHandleLock(grid);
  MemHandle mesh = TessellateFixed(g, 1, 1, nullptr, 0);
  RetessellateEditedPatches(g, 3, &mesh, 0.01);
  ASSERT_NE(mesh, 0u);
  uint32_t lists = 0;
  std::memcpy(&lists, static_cast<uint8_t*>(g) + kPatchOffTessLists, 4);
  EXPECT_NE(lists, 0u);
  ExpectFaithful(g, View(MemHandleDref(mesh)), 0.01);
  MemHandleUnlock(grid);
  Free(grid, mesh);
}

TEST_F(PatchTessellatorTest, BicubicGridFacetsAsItsCopyWithUnitWeights) {
  // Bicubic three-value nets take shortcuts (flatness without making halves,
  // unrolled evaluation); the same net with weights 1 takes the general way.
  // Both must choose the same cuts and the same points, over many tolerances so
  // that many tests fall near their limits.
  const SurfaceCase cases[] = {{"bump", 4, 4, Bump, 0}, {"waves", 2, 4, Waves, 0}, {"ripples", 1, 2, Ripples, 0}};
  for (const SurfaceCase& s : cases) {
    const MemHandle plain = MakeGrid(s.pu, s.pv, s.f);
    const int32_t rows = 3 * s.pu + 1, columns = 3 * s.pv + 1;
    const MemHandle weighted = NewPatchGrid(3, 3, rows, columns, 1);
    void* p = MemHandleLock(plain);
    void* w = MemHandleLock(weighted);
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < columns; ++c) {
        double point[4] = {0, 0, 0, 1};
        std::memcpy(point, static_cast<const uint8_t*>(p) + PatchPointOffset(p, r, c), 3 * sizeof(double));
        std::memcpy(static_cast<uint8_t*>(w) + PatchPointOffset(w, r, c), point, sizeof point);
      }
    for (double tolerance = 0.05; tolerance > 0.001; tolerance *= 0.7) {
      SCOPED_TRACE(std::string(s.name) + " " + std::to_string(tolerance));
      MemHandle plainLists = 0, weightedLists = 0;
      const MemHandle plainMesh = TessellateAdaptive(p, tolerance, &plainLists, 0);
      const MemHandle weightedMesh = TessellateAdaptive(w, tolerance, &weightedLists, 0);
      ASSERT_NE(plainMesh, 0u);
      ASSERT_NE(weightedMesh, 0u);
      EXPECT_EQ(Lists(plainLists), Lists(weightedLists));
      const MeshView a = View(MemHandleDref(plainMesh)), b = View(MemHandleDref(weightedMesh));
      ASSERT_TRUE(SameVertices(a, b, 1e-12));
      MemHandleRelease(plainLists);
      MemHandleRelease(weightedLists);
      MemHandleRelease(plainMesh);
      MemHandleRelease(weightedMesh);
    }
    MemHandleUnlock(plain);
    MemHandleUnlock(weighted);
    ReleasePatchGrid(plain);
    ReleasePatchGrid(weighted);
  }
}

TEST_F(PatchTessellatorTest, RationalPatchDividesByItsWeights) {
  // A quarter circle swept along y: weights 1, 1/sqrt2... as a degree-2 rational
  // patch in u; its vertices lie on the unit circle exactly.
  const MemHandle grid = NewPatchGrid(2, 1, 3, 2, 1);
  void* g = MemHandleLock(grid);
  const double w = std::sqrt(0.5);
  const double net[3][4] = {{1, 0, 0, 1}, {w, 0, w, w}, {0, 0, 1, 1}};
  for (int32_t r = 0; r < 3; ++r)
    for (int32_t c = 0; c < 2; ++c) {
      double p[4] = {net[r][0], net[r][1] + c * net[r][3], net[r][2], net[r][3]};
      std::memcpy(static_cast<uint8_t*>(g) + PatchPointOffset(g, r, c), p, sizeof p);
    }
  MemHandle lists = 0;
  const MemHandle mesh = TessellateAdaptive(g, 0.001, &lists, 0);
  ASSERT_NE(mesh, 0u);
  const MeshView m = View(MemHandleDref(mesh));
  EXPECT_GT(m.rows, 4);
  for (int32_t r = 0; r < m.rows; ++r) {
    const P3 p = m.At(r, 0);
    EXPECT_NEAR(p.x * p.x + p.z * p.z, 1.0, 1e-12) << r;
  }
  MemHandleRelease(lists);
  MemHandleUnlock(grid);
  Free(grid, mesh);
}

TEST_F(PatchTessellatorTest, FailuresLeaveNothingBehind) {
  const MemHandle grid = MakeGrid(2, 2, Bump);
  void* g = MemHandleLock(grid);
  // A list that misses a patch boundary makes no mesh.
  const ParamUnit u[] = {0, 10000, 0x8000}, v[] = {0, 16384, 0x8000};
  EXPECT_EQ(EvaluateGridAtParams(g, u, v, 0), 0u);
  // Memory that runs out mid-way: no mesh, no lists, the memory error pending.
  MemSetTest(1);
  MemSetFailure(0, 0.0);
  MemHandle lists = 0;
  EXPECT_EQ(TessellateAdaptive(g, 0.01, &lists, 0), 0u);
  EXPECT_EQ(lists, 0u);
  MemSetFailure(-1, 0.0);
  MemSetTest(0);
  EXPECT_TRUE(ErrAnyPending());
  // A block outside the grid is refused.
  ResetErrorHandler(kErrMemory);
  EXPECT_EQ(TessellateBlock(g, 1, 2, 0, 1, 0, 0, 0), 0u);
  ErrRecord record;
  EXPECT_NE(ErrGet(kErrTools, &record), 0);
  EXPECT_EQ(record.code, kSurfErrGridLinks);
  MemHandleUnlock(grid);
  ReleasePatchGrid(grid);
}

}  // namespace

namespace {

TEST_F(PatchTessellatorTest, KnotTableCarriesParametersOntoKnots) {
  // Two patches in u with knots 0, 3, 4: boundaries land on the knots and values run
  // linearly in between; the v direction keeps 0..1.
  const MemHandle grid = MakeGrid(2, 1, Waves);
  void* g = MemHandleLock(grid);
  const MemHandle knots = MemNewHandle(5 * 8);
  const double k[5] = {0, 3, 4, 0, 1};
  std::memcpy(MemHandleDref(knots), k, sizeof k);
  std::memcpy(static_cast<uint8_t*>(g) + kPatchOffKnots, &knots, 4);
  MemHandle lists = 0;
  const MemHandle mesh = TessellateFixed(g, 1, 0, &lists, 0);
  ASSERT_NE(mesh, 0u);
  const MeshView m = View(MemHandleDref(mesh));
  ASSERT_EQ(m.rows, 5);
  const double expected[5] = {0, 1.5, 3, 3.5, 4};
  for (int32_t r = 0; r < 5; ++r) EXPECT_NEAR(m.U(r), expected[r], 1e-3) << r;
  EXPECT_EQ(m.V(m.columns - 1), 1.0);
  EXPECT_DOUBLE_EQ(KnotLookup(0.75, k, 2), 3.5);
  double u = 0.25, v = 0.5;
  SurfaceParamToKnots(g, &u, &v);
  EXPECT_DOUBLE_EQ(u, 1.5);
  EXPECT_DOUBLE_EQ(v, 0.5);
  u = 0.125;
  v = 1.0;
  GridParamToTexCoord(MemHandleDref(mesh), &u, &v);
  EXPECT_NEAR(u, 0.75, 1e-3);
  EXPECT_EQ(v, 1.0);
  MemHandleRelease(lists);
  MemHandleUnlock(grid);
  Free(grid, mesh);
}

}  // namespace
