// Shaping of control grids: creases where the control polygon bends, corners
// smoothed onto the line between their neighbour corners, reversal, even knots, and
// the facet values of the two levels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/ObjectFactory.h"
#include "model/document/CGModel.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "surfaces/patches/CPatchSurf.h"
#include "surfaces/facets/FacetWords.h"
#include "surfaces/patches/PatchShaping.h"
#include "surfaces/SurfaceObjects.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceRecords.h"
#include "tests/curves/CurveDocumentTest.h"

namespace {

// One patch along u, two along v: point (i, j) at (i, j, z(i, j)).
MemHandle Grid(double (*z)(int32_t, int32_t), int32_t pu = 1, int32_t pv = 2) {
  const int32_t rows = 3 * pu + 1, columns = 3 * pv + 1;
  const MemHandle h = NewPatchGrid(3, 3, rows, columns, 0);
  void* g = MemHandleDref(h);
  for (int32_t i = 0; i < rows; ++i)
    for (int32_t j = 0; j < columns; ++j) {
      const double p[3] = {static_cast<double>(i), static_cast<double>(j), z(i, j)};
      std::memcpy(static_cast<uint8_t*>(g) + PatchPointOffset(g, i, j), p, sizeof p);
    }
  return h;
}

std::vector<double> At(MemHandle h, int32_t i, int32_t j) {
  const void* g = MemHandleDref(h);
  const auto* p = reinterpret_cast<const double*>(static_cast<const uint8_t*>(g) + PatchPointOffset(g, i, j));
  return {p[0], p[1], p[2]};
}

int32_t VCreases(MemHandle h) { return RecordGet<uint16_t>(MemHandleDref(h), kPatchOffVCreases); }

class PatchShapingTest : public CurveDocumentTest {
 protected:
  void SetUp() override {
    CurveDocumentTest::SetUp();
    if (HasFatalFailure()) return;
    StartSurfaceObjects();
    model = NewDocument();
  }
  void TearDown() override {
    SetCurrentFacetLevel(0);
    DeleteDocuments();
    QuitSurfaceObjects();
    CurveDocumentTest::TearDown();
  }
  CGModel* model = nullptr;
};

TEST_F(PatchShapingTest, CreasesAreFoundWhereThePolygonBends) {
  struct Case {
    const char* name;
    double (*z)(int32_t, int32_t);
    double (*y)(int32_t);  // the place of column j along y
    int32_t creases;
  } cases[] = {
      {"straight", [](int32_t, int32_t) { return 0.0; }, [](int32_t j) { return double(j); }, 0},
      // Past the boundary at column 3 the polygon turns straight up: a right angle.
      {"right angle", [](int32_t, int32_t j) { return j > 3 ? double(j - 3) : 0.0; },
       [](int32_t j) { return j > 3 ? 3.0 : double(j); }, 1},
      // The handle after the boundary points straight back: still one line.
      {"straight back", [](int32_t, int32_t) { return 0.0; }, [](int32_t j) { return j == 4 ? 2.0 : double(j); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MemHandle h = Grid(c.z);
    void* g = MemHandleDref(h);
    for (int32_t i = 0; i < 4; ++i)
      for (int32_t j = 0; j < 7; ++j)
        reinterpret_cast<double*>(static_cast<uint8_t*>(g) + PatchPointOffset(g, i, j))[1] = c.y(j);
    FindPatchCreases(h);
    EXPECT_EQ(VCreases(h), c.creases);
    EXPECT_EQ(RecordGet<uint16_t>(MemHandleDref(h), kPatchOffUCreases), 0);
    ReleasePatchGrid(h);
  }
}

// Corner (0, 1) at column 3 between corners at columns 0 and 6 on the y axis: its
// handles go back onto that line a third of the way to each neighbour corner, the
// twist points beside them follow; across a crease nothing moves.
TEST_F(PatchShapingTest, ACornerIsSmoothedOntoTheLineOfItsNeighbours) {
  auto bent = [](int32_t i, int32_t j) {
    if (i == 0 && j == 2) return 1.0;
    if (i == 0 && j == 4) return -0.5;
    if (i == 1 && j == 2) return 0.7;
    return 0.0;
  };
  for (bool crease : {false, true}) {
    SCOPED_TRACE(crease ? "crease" : "smooth");
    const MemHandle h = Grid(bent);
    if (crease) AddPatchCrease(h, 1, 1);
    SmoothPatchCorner(h, 0, 1);
    if (crease) {
      EXPECT_EQ(At(h, 0, 2)[2], 1.0);
      EXPECT_EQ(At(h, 0, 4)[2], -0.5);
    } else {
      EXPECT_EQ(At(h, 0, 2), (std::vector<double>{0, 2, 0}));
      EXPECT_EQ(At(h, 0, 4), (std::vector<double>{0, 4, 0}));
      // Twist point = handle along u + handle along v - corner.
      EXPECT_EQ(At(h, 1, 2), (std::vector<double>{1, 2, 0}));
    }
    ReleasePatchGrid(h);
  }
}

TEST_F(PatchShapingTest, ReversalAndEvenKnots) {
  auto* s = static_cast<CPatchSurf*>(CreateByTag(kTagPatchSurf));
  s->InitPatchSurf(model->objectRoot, Grid([](int32_t i, int32_t j) { return 0.1 * i * j; }, 3, 2));
  s->Rebuild();
  const std::vector<double> first = At(s->controlGrid, 2, 0);
  s->ReverseDirection();
  EXPECT_EQ(At(s->controlGrid, 2, 6), first);
  s->ReverseDirection();
  EXPECT_EQ(At(s->controlGrid, 2, 0), first);
  s->SetUniformKnots();
  const MemHandle knots = RecordGet<uint32_t>(MemHandleDref(s->controlGrid), kPatchOffKnots);
  ASSERT_NE(knots, 0u);
  const auto* k = static_cast<const double*>(MemHandleDref(knots));
  double third = 0.0;
  const double expectedU[4] = {0.0, third += 1.0 / 3, third += 1.0 / 3, third + 1.0 / 3};
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(k[i], expectedU[i]) << i;
  EXPECT_EQ(k[4], 0.0);
  EXPECT_EQ(k[5], 0.5);
  EXPECT_EQ(k[6], 1.0);
}

TEST_F(PatchShapingTest, LevelOneValuesAreHeldApartOnceSet) {
  auto* s = static_cast<CPatchSurf*>(CreateByTag(kTagPatchSurf));
  s->InitPatchSurf(model->objectRoot, Grid([](int32_t, int32_t) { return 0.0; }));
  // A new surface holds the levels apart.
  s->SetFacetTolerance(0.01);
  EXPECT_EQ(s->facetTolerance[1], 0.0035);
  // Without the flag level 0 sets both, until level 1 is set itself.
  s->surfaceFlags &= ~kPatchSurfLevelsApart;
  s->SetFacetTolerance(0.02);
  s->SetUSubdivisions(4);
  EXPECT_EQ(s->facetTolerance[1], 0.02);
  EXPECT_EQ(s->facet[1].subdivU, 4);
  SetCurrentFacetLevel(1);
  s->SetFixedSubdivisions(1);
  s->SetFacetTolerance(0.005);
  SetCurrentFacetLevel(0);
  EXPECT_EQ(s->UsesFixedSubdivisions(), 0);
  s->SetFacetTolerance(0.03);
  EXPECT_EQ(s->facetTolerance[1], 0.005);
}

}  // namespace
