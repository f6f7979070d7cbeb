// Patch boundaries put in through a hit and taken out through a joint: the grid's
// shape, the new joint, the knots and the trims' parameters, and the words of the
// point edit and surface snap modes; picking points, joints and handles on the
// screen and drawing them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/ObjectFactory.h"
#include "curves/CurveData.h"
#include "model/editing/CGSelect.h"
#include "model/services/RenderServices.h"
#include "model/document/CGModel.h"
#include "model/services/SurfacePointOps.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/glimra/Renderer.h"
#include "script/Registration.h"
#include "surfaces/patches/CPatchSurf.h"
#include "surfaces/CSurface.h"
#include "surfaces/patches/PatchPointWords.h"
#include "surfaces/SurfaceObjects.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceRecords.h"
#include "surfaces/trims/TrimCurve.h"
#include "tests/curves/CurveDocumentTest.h"

namespace {

// A bicubic grid of pu x pv patches on z = 0, point (i, j) at (i, j, 0): the surface
// point at (u, v) is (3 pu u, 3 pv v, 0).
MemHandle EvenFlatGrid(int32_t pu, int32_t pv) {
  const int32_t rows = 3 * pu + 1, columns = 3 * pv + 1;
  const MemHandle g = NewPatchGrid(3, 3, rows, columns, 0);
  void* r = MemHandleDref(g);
  for (int32_t i = 0; i < rows; ++i)
    for (int32_t j = 0; j < columns; ++j) {
      const double p[3] = {static_cast<double>(i), static_cast<double>(j), 0.0};
      std::memcpy(static_cast<uint8_t*>(r) + PatchPointOffset(r, i, j), p, sizeof p);
    }
  UpdatePatchGridBounds(r);
  return g;
}

int32_t Rows(MemHandle g) { return RecordGet<int16_t>(MemHandleDref(g), kPatchOffRows); }
int32_t Columns(MemHandle g) { return RecordGet<int16_t>(MemHandleDref(g), kPatchOffColumns); }

std::vector<double> Knots(MemHandle g) {
  const void* r = MemHandleDref(g);
  const MemHandle k = RecordGet<uint32_t>(r, kPatchOffKnots);
  if (k == 0) return {};
  const auto* d = static_cast<const double*>(MemHandleDref(k));
  return std::vector<double>(d, d + PatchCountU(r) + PatchCountV(r) + 2);
}

class PatchBoundaryEditsTest : public CurveDocumentTest {
 protected:
  void SetUp() override {
    CurveDocumentTest::SetUp();
    if (HasFatalFailure()) return;
    StartSurfaceObjects();
    model = NewDocument();
  }
  void TearDown() override {
    DeleteDocuments();
    QuitSurfaceObjects();
    CurveDocumentTest::TearDown();
  }
  CPatchSurf* AddSurface(MemHandle grid) {
    auto* s = static_cast<CPatchSurf*>(CreateByTag(kTagPatchSurf));
    s->InitPatchSurf(model->objectRoot, grid);
    return s;
  }
  // The control point at an index, in the surface's local space.
  static void PointAt(CPatchSurf* s, int32_t index, double* out) {
    const int32_t pick[2] = {kPatchPointKind, index};
    s->GetPoint(pick, out);
  }
  int32_t Insert(CPatchSurf* s, int32_t part, double u, double v, int32_t* index) {
    const double world[3] = {6.0 * u, 6.0 * v, 0.0};
    return s->InsertControlPoint(part << 16, u, v, world, index);
  }
  CGModel* model = nullptr;
};

TEST_F(PatchBoundaryEditsTest, AHitInsideAPatchSplitsItAndTheNewJointLiesOnTheSurface) {
  struct Case {
    double u, v;
    int32_t rows, columns, index;  // index -1: nothing split
    double joint[2];
  };
  // A 2 x 2 surface (7 x 7 points): a local parameter of 0 or 1 splits nothing.
  const Case cases[] = {
      {0.25, 0.25, 10, 10, 3 * 10 + 3, {1.5, 1.5}},
      {0.5, 0.25, 7, 10, 3 * 10 + 3, {3.0, 1.5}},   // u on a boundary: only v
      {1.0, 0.75, 7, 10, 6 * 10 + 6, {6.0, 4.5}},   // u at the end: the last joint
      {0.75, 0.0, 10, 7, 6 * 7 + 0, {4.5, 0.0}},
      {0.5, 0.5, 7, 7, -1, {3.0, 3.0}},
      // 36 pixels a unit: 0.06 units (2 pixels) from the u boundary lands on it.
      {0.51, 0.25, 7, 10, 3 * 10 + 3, {3.0, 1.5}},
  };
  for (const Case& c : cases) {
    CPatchSurf* s = AddSurface(EvenFlatGrid(2, 2));
    model->RedrawModel();
    int32_t index = 99;
    EXPECT_EQ(Insert(s, 0, c.u, c.v, &index), 1) << c.u << "," << c.v;
    EXPECT_EQ(Rows(s->controlGrid), c.rows) << c.u << "," << c.v;
    EXPECT_EQ(Columns(s->controlGrid), c.columns) << c.u << "," << c.v;
    EXPECT_EQ(index, c.index) << c.u << "," << c.v;
    // The current point is the joint through the hit, on the unchanged surface.
    EXPECT_EQ(s->picked[0], kPatchPointKind);
    double p[3];
    PointAt(s, s->picked[1], p);
    EXPECT_NEAR(p[0], c.joint[0], 1e-12) << c.u << "," << c.v;
    EXPECT_NEAR(p[1], c.joint[1], 1e-12) << c.u << "," << c.v;
    EXPECT_EQ(s->IsObjOpen(), 1);
    s->DeleteTree();
  }
}

TEST_F(PatchBoundaryEditsTest, KnotsGainTheSplitValueAndLoseTheRemovedOne) {
  CPatchSurf* s = AddSurface(EvenFlatGrid(2, 2));
  s->SetUniformKnots();
  int32_t index = -1;
  ASSERT_EQ(Insert(s, 0, 0.25, 0.875, &index), 1);
  // u patch 0 at local 0.5, v patch 1 at local 0.75.
  EXPECT_EQ(Knots(s->controlGrid), (std::vector<double>{0, 0.25, 0.5, 1, 0, 0.5, 0.875, 1}));
  ASSERT_EQ(s->RemoveControlPoint(index), 1);
  EXPECT_EQ(Knots(s->controlGrid), (std::vector<double>{0, 0.5, 1, 0, 0.5, 1}));
  EXPECT_EQ(Rows(s->controlGrid), 7);
  EXPECT_EQ(Columns(s->controlGrid), 7);
  // A joint on the border takes out only its inner boundary.
  ASSERT_EQ(s->RemoveControlPoint(3), 1);  // row 0, v boundary 1
  EXPECT_EQ(Rows(s->controlGrid), 7);
  EXPECT_EQ(Columns(s->controlGrid), 4);
  EXPECT_EQ(Knots(s->controlGrid), (std::vector<double>{0, 0.5, 1, 0, 1}));
}

TEST_F(PatchBoundaryEditsTest, RemovalReachesTheNamedPartOnlyAndRefusesBadIndices) {
  CPatchSurf* s = AddSurface(EvenFlatGrid(2, 2));
  s->parts.push_back({EvenFlatGrid(2, 2), 0});
  s->parts.push_back({EvenFlatGrid(3, 3), 0});
  // Joint (1, 1) of part 2 (10 x 10 points).
  ASSERT_EQ(s->RemoveControlPoint((2 << 16) | (3 * 10 + 3)), 1);
  EXPECT_EQ(Rows(s->PartGrid(2)), 7);
  EXPECT_EQ(Columns(s->PartGrid(2)), 7);
  EXPECT_EQ(Rows(s->PartGrid(1)), 7);
  EXPECT_EQ(Rows(s->controlGrid), 7);
  EXPECT_EQ(s->RemoveControlPoint(-1), 0);
  EXPECT_EQ(s->RemoveControlPoint(7 * 7), 0);        // past the grid
  EXPECT_EQ(s->RemoveControlPoint(5 << 16), 0);      // no such part
  int32_t index = 0;
  EXPECT_EQ(Insert(s, 5, 0.25, 0.25, &index), 0);
  EXPECT_EQ(index, -1);
}

TEST_F(PatchBoundaryEditsTest, TrimParametersFollowOnlyTheDirectionsThatGainABoundary) {
  CPatchSurf* s = AddSurface(EvenFlatGrid(2, 2));
  auto* trim = static_cast<CTrimCurve*>(CreateByTag(kTagTrimCurve));
  const double uv[][2] = {{0.1, 0.1}, {0.2, 0.6}, {0.75, 0.9}};
  for (const auto& p : uv) {
    const double q[3] = {6 * p[0], 6 * p[1], 0};
    trim->AddPointUV(q, p);
  }
  trim->patchSelector = 0;
  AttachSurfaceTrim(s, trim);
  trim->curveOwner = s;
  // u splits patch 0 at local 0.5 (3 patches after); v lies on a boundary.
  int32_t index = 0;
  ASSERT_EQ(Insert(s, 0, 0.25, 0.5, &index), 1);
  // u: patch 0 local 0.2 < 0.5 -> 0.2 / 0.5 / 3; local 0.4 -> 0.8 / 3; patch 1 local
  // 0.5 -> (2 + 0.5) / 3. v keeps its values.
  const double expected[][2] = {{0.4 / 3, 0.1}, {0.8 / 3, 0.6}, {2.5 / 3, 0.9}};
  ASSERT_EQ(trim->pointCount, 3);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(trim->UV(i)[0], expected[i][0], 1e-12) << i;
    EXPECT_NEAR(trim->UV(i)[1], expected[i][1], 1e-12) << i;
  }
}

TEST_F(PatchBoundaryEditsTest, DerivedSurfacesAnswerWithTheirOwnRefusal) {
  const SurfacePointOps* ops = GetSurfacePointOps();
  ASSERT_NE(ops, nullptr);
  CPatchSurf* s = AddSurface(EvenFlatGrid(1, 1));
  EXPECT_EQ(ops->patchCount(s), 1);
  auto* lathe = dynamic_cast<CSurface*>(CreateByTag(MakeTag("LATH")));
  ASSERT_NE(lathe, nullptr);
  int32_t index = 5;
  const double world[3] = {0, 0, 0};
  EXPECT_EQ(ops->insert(lathe, 0, 0.25, 0.25, world, &index), 0);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(ops->patchCount(lathe), -1);
  ResetErrorHandler(kErrTools);
  lathe->DeleteTree();
}

// The packed screen point of a control point (x low, y high).
int32_t ScreenOf(CPatchSurf* s, int32_t row, int32_t column) {
  const int32_t columns = Columns(s->controlGrid);
  double p[3];
  const int32_t pick[2] = {kPatchPointKind, row * columns + column};
  s->GetPoint(pick, p);
  int16_t q[2] = {0, 0};
  EXPECT_EQ(s->LocalToScreen(p, q), 1);
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(q[1])) << 16) | static_cast<uint16_t>(q[0]));
}

TEST_F(PatchBoundaryEditsTest, ANeighbourHandleOfTheCurrentPointsJointIsHitAcrossClosedSeamsToo) {
  // 2 x 2 patches (7 x 7 points), 36 pixels a unit; the last row is moved onto the
  // first, so the grid closes along u.
  MemHandle grid = EvenFlatGrid(2, 2);
  void* r = MemHandleDref(grid);
  for (int32_t j = 0; j < 7; ++j) {
    const double p[3] = {0.0, static_cast<double>(j), 0.0};
    std::memcpy(static_cast<uint8_t*>(r) + PatchPointOffset(r, 6, j), p, sizeof p);
  }
  CPatchSurf* s = AddSurface(grid);
  model->RedrawModel();
  struct Case {
    int32_t current[2];  // row, column of the current point
    int32_t hit[2];      // the control point whose pixel is hit
    int32_t found;       // the point index found, -1 none
  };
  const Case cases[] = {
      {{4, 0}, {2, 0}, 2 * 7},      // u handle before joint (3, 0)
      {{4, 0}, {4, 1}, 4 * 7 + 1},  // v handle after, in the current point's row
      {{4, 0}, {3, 0}, -1},         // the joint itself is hit: no handle
      {{5, 2}, {1, 2}, 1 * 7 + 2},  // across the seam after the last-row joint
      {{1, 2}, {5, 2}, -1},         // before the row-0 joint only from row 0
      {{0, 2}, {5, 2}, 5 * 7 + 2},
  };
  for (const Case& c : cases) {
    const int32_t part[2] = {kPatchPointKind, c.current[0] * 7 + c.current[1]};
    int32_t out[2] = {0, 0};
    s->SetObjOpen(0);
    EXPECT_EQ(s->HitNeighbourPoint(ScreenOf(s, c.hit[0], c.hit[1]), part, out), 0) << "only while open";
    s->SetObjOpen(1);
    const int32_t got = s->HitNeighbourPoint(ScreenOf(s, c.hit[0], c.hit[1]), part, out);
    EXPECT_EQ(got, c.found >= 0 ? 1 : 0) << c.current[0] << "," << c.current[1];
    if (got != 0) {
      EXPECT_EQ(out[0], kPatchPointKind);
      EXPECT_EQ(out[1], c.found) << c.current[0] << "," << c.current[1];
    }
  }
}

// A packed screen point moved by (dx, dy) pixels.
int32_t Moved(int32_t screen, int32_t dx, int32_t dy) {
  const int32_t x = static_cast<int16_t>(screen & 0xffff) + dx;
  const int32_t y = static_cast<int16_t>((static_cast<uint32_t>(screen) >> 16) & 0xffff) + dy;
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16) | static_cast<uint16_t>(x));
}

// 2 x 2 patches (7 x 7 points) whose last row lies on the first: closed along u.
MemHandle ClosedGrid() {
  MemHandle grid = EvenFlatGrid(2, 2);
  void* r = MemHandleDref(grid);
  for (int32_t j = 0; j < 7; ++j) {
    const double p[3] = {0.0, static_cast<double>(j), 0.0};
    std::memcpy(static_cast<uint8_t*>(r) + PatchPointOffset(r, 6, j), p, sizeof p);
  }
  return grid;
}

TEST_F(PatchBoundaryEditsTest, PickHandleTakesJointsWithin8PixelsAndTheCurrentJointsHandlesWithin4) {
  CPatchSurf* s = AddSurface(ClosedGrid());
  model->RedrawModel();
  struct Case {
    bool open;
    int32_t current;  // row * 7 + column of the current point, -1 none
    int32_t target[2], dx, dy;
    int32_t found;  // -1: nothing hit
  };
  const Case cases[] = {
      {false, -1, {3, 3}, 8, 0, 3 * 7 + 3},
      {false, -1, {3, 3}, 9, 0, -1},
      {false, -1, {3, 3}, 6, 4, 3 * 7 + 3},  // 6 + 4 / 2
      {false, -1, {3, 3}, 7, 4, -1},
      {true, -1, {2, 3}, 0, 0, -1},  // a handle only beside the current point
      {true, 3 * 7 + 3, {2, 3}, 4, 0, 2 * 7 + 3},
      {true, 3 * 7 + 3, {2, 3}, 5, 0, -1},
      {false, 3 * 7 + 3, {2, 3}, 0, 0, -1},  // handles only while open
      {true, 4 * 7 + 3, {3, 4}, 0, 3, 3 * 7 + 4},  // v handle of the owning joint
      {true, 6 * 7 + 3, {1, 3}, 0, 0, 1 * 7 + 3},  // across the seam after the last row
      {true, 0 * 7 + 3, {5, 3}, 0, 0, 5 * 7 + 3},  // across the seam before row 0
  };
  for (const Case& c : cases) {
    s->SetObjOpen(c.open ? 1 : 0);
    s->picked[0] = c.current >= 0 ? kPatchPointKind : 0;
    s->picked[1] = c.current >= 0 ? c.current : 0;
    double world[3] = {-1, -1, -1};
    int32_t index = -7;
    const int32_t got = s->PickHandle(Moved(ScreenOf(s, c.target[0], c.target[1]), c.dx, c.dy), world, &index);
    const std::string where = std::to_string(c.target[0]) + "," + std::to_string(c.target[1]) + " +" +
                              std::to_string(c.dx) + "," + std::to_string(c.dy);
    ASSERT_EQ(got, c.found >= 0 ? 1 : 0) << where;
    if (got == 0) continue;
    EXPECT_EQ(index, c.found) << where;
    EXPECT_EQ(s->picked[0], kPatchPointKind) << where;
    EXPECT_EQ(s->picked[1], c.found) << where;
    double p[3];
    PointAt(s, c.found, p);
    EXPECT_NEAR(world[0], p[0], 1e-12) << where;
    EXPECT_NEAR(world[1], p[1], 1e-12) << where;
  }
}

TEST_F(PatchBoundaryEditsTest, TheOriginIsPickedOnlyWhileOpen) {
  // One patch centred on the origin: its joints lie 54 pixels from it.
  MemHandle grid = EvenFlatGrid(1, 1);
  void* r = MemHandleDref(grid);
  for (int32_t i = 0; i < 4; ++i)
    for (int32_t j = 0; j < 4; ++j) {
      const double p[3] = {i - 1.5, j - 1.5, 0.0};
      std::memcpy(static_cast<uint8_t*>(r) + PatchPointOffset(r, i, j), p, sizeof p);
    }
  UpdatePatchGridBounds(r);
  CPatchSurf* s = AddSurface(grid);
  model->RedrawModel();
  const double o[3] = {0, 0, 0};
  int16_t q[2];
  ASSERT_EQ(s->LocalToScreen(o, q), 1);
  const int32_t at = static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(q[1])) << 16) |
                                          static_cast<uint16_t>(q[0]));
  double world[3];
  int32_t index = -1;
  EXPECT_EQ(s->PickHandle(at, world, &index), 0);
  s->SetObjOpen(1);
  ASSERT_EQ(s->PickHandle(Moved(at, 0, 8), world, &index), 1);
  EXPECT_EQ(index, 16);
  EXPECT_EQ(s->PickHandle(Moved(at, 0, 9), world, &index), 0);
}

// One patch centred on the origin, its points scaled by `size` and lifted to z.
MemHandle CentredGrid(double size, double z) {
  MemHandle grid = EvenFlatGrid(1, 1);
  void* r = MemHandleDref(grid);
  for (int32_t i = 0; i < 4; ++i)
    for (int32_t j = 0; j < 4; ++j) {
      const double p[3] = {(i - 1.5) * size, (j - 1.5) * size, z};
      std::memcpy(static_cast<uint8_t*>(r) + PatchPointOffset(r, i, j), p, sizeof p);
    }
  UpdatePatchGridBounds(r);
  return grid;
}

TEST_F(PatchBoundaryEditsTest, AJointHiddenBehindAnotherSurfaceIsNotPicked) {
  CPatchSurf* s = AddSurface(CentredGrid(1.0, 0.0));
  // A larger patch nearer the eye covers the whole picture.
  CPatchSurf* cover = AddSurface(CentredGrid(3.0, 4.0));
  rv->SetViewRenderStyle(RSTYLE_SHADE);
  rv->InvalidateObject(nullptr);
  model->RedrawModel();
  double world[3];
  int32_t index = -1;
  EXPECT_EQ(s->PickHandle(ScreenOf(s, 0, 0), world, &index), 0);
  cover->DeleteTree();
  rv->InvalidateObject(nullptr);
  model->RedrawModel();
  ASSERT_EQ(s->PickHandle(ScreenOf(s, 0, 0), world, &index), 1);
  EXPECT_EQ(index, 0);
}

TEST_F(PatchBoundaryEditsTest, PickPointFindsTheNearestPartAndItsParameters) {
  CPatchSurf* s = AddSurface(EvenFlatGrid(2, 2));
  // A second part, the same square lifted by one unit.
  MemHandle lifted = EvenFlatGrid(2, 2);
  void* r = MemHandleDref(lifted);
  for (int32_t i = 0; i < 7; ++i)
    for (int32_t j = 0; j < 7; ++j) reinterpret_cast<double*>(static_cast<uint8_t*>(r) + PatchPointOffset(r, i, j))[2] = 1.0;
  UpdatePatchGridBounds(r);
  s->parts.push_back({lifted, 0});
  s->Rebuild();
  model->RedrawModel();
  const double target[3] = {1.5, 4.5, 0.0};
  int16_t q[2];
  ASSERT_EQ(s->LocalToScreen(target, q), 1);
  double origin[3], second[3];
  ASSERT_EQ(s->ScreenToLocalRay(q, origin, second), 1);
  // The ray meets both planes; the hit nearer the eye (the smaller ray parameter)
  // wins, and its (u, v) are its place on the square.
  double dir[3];
  for (int32_t k = 0; k < 3; ++k) dir[k] = second[k] - origin[k];
  ASSERT_NE(dir[2], 0.0);
  const double t0 = -origin[2] / dir[2], t1 = (1.0 - origin[2]) / dir[2];
  const int32_t nearer = t1 < t0 ? 1 : 0;
  const double t = nearer == 1 ? t1 : t0;
  const double x = origin[0] + t * dir[0], y = origin[1] + t * dir[1];
  const int32_t at = static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(q[1])) << 16) |
                                          static_cast<uint16_t>(q[0]));
  double world[3], u = -5, v = -5;
  int32_t index = -5;
  ASSERT_EQ(s->PickPoint(at, world, &u, &v, &index), 1);
  EXPECT_EQ(index, nearer << 16);
  EXPECT_NEAR(u, x / 6, 1e-6);
  EXPECT_NEAR(v, y / 6, 1e-6);
  EXPECT_NEAR(world[0], x, 1e-6);
  EXPECT_NEAR(world[1], y, 1e-6);
  EXPECT_NEAR(world[2], nearer, 1e-9);
  // Beside the squares nothing is hit.
  EXPECT_EQ(s->PickPoint(Moved(at, -300, 0), world, &u, &v, &index), 0);
  EXPECT_EQ(index, -1);
}

struct DrawLog {
  int32_t points = 0, lines = 0;
  std::vector<int32_t> curves;  // points of each curve drawn
};
DrawLog gDrawLog;

class DrawRecorder {
 public:
  DrawRecorder() : real_(GetRenderServices()) {
    table_ = *real_;
    table_.drawPoint = [](const double*) { ++gDrawLog.points; };
    table_.lineTo3D = [](const double*) { ++gDrawLog.lines; };
    table_.drawBezier = [](MemHandle h) { gDrawLog.curves.push_back(CurveData(MemHandleDref(h)).Count()); };
    gDrawLog = DrawLog{};
    SetRenderServices(&table_);
  }
  ~DrawRecorder() { SetRenderServices(real_); }

 private:
  const RenderServices* real_;
  RenderServices table_{};
};

TEST_F(PatchBoundaryEditsTest, HandlesAreDrawnAtJointsAndBesideTheCurrentPoint) {
  CPatchSurf* s = AddSurface(EvenFlatGrid(2, 2));
  model->RedrawModel();
  ASSERT_NE(GetRenderServices(), nullptr);
  {
    DrawRecorder rec;
    s->DrawPointHandles();
  }
  EXPECT_EQ(gDrawLog.points, 9) << "the joints of 2 x 2 patches only";
  const int32_t current[2] = {kPatchPointKind, 4 * 7 + 3};  // u handle after joint (3, 3)
  {
    DrawRecorder rec;
    s->DrawPointHandle(current);
  }
  EXPECT_EQ(gDrawLog.points, 5);
  EXPECT_EQ(gDrawLog.lines, 4);
  EXPECT_TRUE(gDrawLog.curves.empty());
  // Right after a drag of the current point the spans beside the joint are curves:
  // two cubic spans each way, seven points.
  s->picked[0] = kPatchPointKind;
  s->picked[1] = current[1];
  s->objFlags |= 0x10;
  {
    DrawRecorder rec;
    s->DrawPointHandle(current);
  }
  EXPECT_EQ(gDrawLog.curves, (std::vector<int32_t>{7, 7}));
  EXPECT_EQ(s->objFlags & 0x10, 0);
  // A joint in a corner has one handle each way; with two points selected none.
  const int32_t corner[2] = {kPatchPointKind, 0};
  {
    DrawRecorder rec;
    s->DrawPointHandle(corner);
  }
  EXPECT_EQ(gDrawLog.points, 3);
  model->selection->SelectPart(s, kPatchPointKind, 0, 1);
  model->selection->SelectPart(s, kPatchPointKind, 3, 1);
  ASSERT_EQ(model->selection->CountSelectedParts(s), 2);
  {
    DrawRecorder rec;
    s->DrawPointHandle(current);
  }
  EXPECT_EQ(gDrawLog.points, 1);
  EXPECT_EQ(gDrawLog.lines, 0);
}

TEST_F(PatchBoundaryEditsTest, ModeWordsKeepTheirRanges) {
  struct Case {
    int32_t set, kept;
  };
  for (const Case& c : {Case{0, 0}, Case{2, 2}, Case{7, 1}, Case{-1, 1}}) {
    SetSurfPtEditMode(c.set);
    EXPECT_EQ(GetSurfPtEditMode(), c.kept) << c.set;
  }
  EXPECT_NE(BoundScriptNative("SetSurfPtEditMode"), nullptr);
  EXPECT_NE(BoundScriptNative("GetSurfSnapMode"), nullptr);
}

}  // namespace
