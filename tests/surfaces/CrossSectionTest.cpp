// Cross-section surfaces: the grid of quarter sections against hand-computed rows
// (a square profile over the unit circle, a second profile of twice the height
// brought to the first's), the axis store, and the builder in a document with one
// undo step and a document that reads back byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/Journal.h"
#include "curves/CPolyline.h"
#include "curves/CurveData.h"
#include "model/CGModel.h"
#include "model/Layers.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "surfaces/CCrossSection.h"
#include "surfaces/CrossSectionGrid.h"
#include "surfaces/CurveSelectSets.h"
#include "surfaces/SurfaceObjects.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceRecords.h"
#include "tests/curves/CurveDocumentTest.h"

namespace {

using Points = std::vector<std::vector<double>>;

MemHandle CrossStraight(const Points& pts) {
  const int32_t n = static_cast<int32_t>(pts.size()), count = 3 * (n - 1) + 1;
  const MemHandle h = MemNewHandle(CurveDataSize(count, 3));
  CurveData rec(MemHandleLock(h));
  rec.SetDegree(3);
  rec.SetCount(count);
  rec.SetDimension(3);
  for (int32_t j = 0; j + 1 < n; ++j)
    for (int k = 0; k < 3; ++k) {
      const double a = pts[j][k], b = pts[j + 1][k];
      rec.Point(3 * j)[k] = a;
      rec.Point(3 * j + 1)[k] = a + (b - a) / 3;
      rec.Point(3 * j + 2)[k] = a + 2 * (b - a) / 3;
    }
  for (int k = 0; k < 3; ++k) rec.Point(count - 1)[k] = pts[n - 1][k];
  MemHandleUnlock(h);
  return h;
}

const double* CrossGridPoint(void* g, int32_t r, int32_t c) {
  return reinterpret_cast<const double*>(static_cast<uint8_t*>(g) + PatchPointOffset(g, r, c));
}

class CrossSectionTest : public CurveDocumentTest {
 protected:
  void SetUp() override {
    CurveDocumentTest::SetUp();
    StartSurfaceObjects();
    ResetXSection();
  }
  void TearDown() override {
    DeleteDocuments();
    QuitSurfaceObjects();
    CurveDocumentTest::TearDown();
  }
  static std::vector<CCrossSection*> Surfaces(CGModel* model) {
    std::vector<CCrossSection*> out;
    for (TNode* n = model->objectRoot->firstChild; IsNodeLink(n); n = n->next)
      if (CCrossSection* s = AsCrossSection(n)) out.push_back(s);
    return out;
  }
  static CPolyLine* Polyline(CGModel* model, const Points& pts) {
    auto* line = CObject::New<CPolyLine>();
    line->InitPolyline(model->objectRoot);
    for (const auto& p : pts) line->AddPoint(p.data());
    line->objFlags |= kObjChangedAndDirty;
    return line;
  }
};

// Rows 0, 3, 6, 9 of a square profile 2 wide and 4 tall over the unit circle: the
// top middle, the top corner, the bottom corner, the bottom middle.
struct JointRow {
  int32_t row;
  double radius, z;
};
const JointRow kSquareRows[] = {{0, 0.0, 4.0}, {3, 1.0, 4.0}, {6, 1.0, 0.0}, {9, 0.0, 0.0}};

void ExpectCircleRows(void* g, double yScale) {
  ASSERT_EQ(RecordGet<int16_t>(g, kPatchOffRows), 10);
  const int32_t columns = RecordGet<int16_t>(g, kPatchOffColumns);
  ASSERT_EQ((columns - 1) % 4, 0);
  const int32_t quarter = (columns - 1) / 4;
  for (const JointRow& r : kSquareRows) {
    SCOPED_TRACE(r.row);
    // The section's joints at the four axis points, all at the row's height.
    const double ry = r.radius * yScale;
    const double want[5][2] = {{r.radius, 0}, {0, ry}, {-r.radius, 0}, {0, -ry}, {r.radius, 0}};
    for (int i = 0; i <= 4; ++i) {
      const double* p = CrossGridPoint(g, r.row, i * quarter);
      EXPECT_NEAR(p[0], want[i][0], 1e-9) << i;
      EXPECT_NEAR(p[1], want[i][1], 1e-9) << i;
      EXPECT_NEAR(p[2], r.z, 1e-9) << i;
    }
  }
}

TEST_F(CrossSectionTest, ASquareProfileOverTheUnitCircle) {
  const MemHandle first = CrossStraight({{1, 0, 0}, {1, 0, 4}, {-1, 0, 4}, {-1, 0, 0}, {1, 0, 0}});
  const MemHandle grid = MakeCrossSectionPatches(0, first, 0);
  ASSERT_NE(grid, 0u);
  ExpectCircleRows(MemHandleDref(grid), 1.0);
  FreePatchGrid(grid);
  ReleaseCurveData(first);
}

TEST_F(CrossSectionTest, ASecondProfileTwiceAsTallIsBroughtToTheFirstsHeight) {
  // Twice as tall and twice as wide: its corners fall at the same fractions of its
  // length; its height is halved to the first's and its width kept, so every
  // section is an ellipse twice as long along y.
  const MemHandle first = CrossStraight({{1, 0, 0}, {1, 0, 4}, {-1, 0, 4}, {-1, 0, 0}, {1, 0, 0}});
  const MemHandle second = CrossStraight({{0, 2, 0}, {0, 2, 8}, {0, -2, 8}, {0, -2, 0}, {0, 2, 0}});
  const MemHandle grid = MakeCrossSectionPatches(0, first, second);
  ASSERT_NE(grid, 0u);
  ExpectCircleRows(MemHandleDref(grid), 2.0);
  FreePatchGrid(grid);
  ReleaseCurveData(first);
  ReleaseCurveData(second);
}

TEST_F(CrossSectionTest, ProfilesWithoutAPlaneOrACutAreRefused) {
  struct Case {
    const char* name;
    Points first, second;
    int32_t error;
  } cases[] = {
      {"a straight first profile", {{0, 0, 0}, {0, 0, 4}}, {}, kXSecErrNoPlane},
      {"a second profile beside the first's plane",
       {{1, 0, 0}, {1, 0, 4}, {-1, 0, 4}, {-1, 0, 0}, {1, 0, 0}},
       {{0, 2, 0}, {0, 2, 4}, {0, 3, 4}, {0, 3, 0}, {0, 2, 0}},
       kXSecErrNotCut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MemHandle first = CrossStraight(c.first);
    const MemHandle second = c.second.empty() ? 0 : CrossStraight(c.second);
    EXPECT_EQ(MakeCrossSectionPatches(0, first, second), 0u);
    ErrRecord record;
    ASSERT_NE(ErrGet(kErrTools, &record), 0);
    EXPECT_EQ(record.code, c.error);
    ResetErrorHandler(kErrTools);
    ReleaseCurveData(first);
    if (second != 0) ReleaseCurveData(second);
  }
}

TEST_F(CrossSectionTest, TheAxisStore) {
  double d[3] = {9, 9, 9}, p[3] = {9, 9, 9};
  EXPECT_EQ(GetXSecAxis(2, d, p), 0);
  EXPECT_EQ(d[0], 9.0) << "an unset axis leaves the outputs alone";
  const double dir[3] = {0, 1, 0}, at[3] = {1, 2, 3};
  SetXSecAxis(2, dir, at);
  EXPECT_EQ(GetXSecAxis(2, d, p), 1);
  EXPECT_EQ(d[1], 1.0);
  EXPECT_EQ(p[2], 3.0);
  pBeeperReset();
  EXPECT_EQ(GetXSecAxis(4, d, p), 0);
  EXPECT_EQ(pBeeperCount(), 1);
  SetXSecAxis(1, dir, nullptr);
  ResetXSection();
  EXPECT_EQ(GetXSecAxis(1, d, p), 0);
  EXPECT_EQ(GetXSecAxis(2, d, p), 0);
}

TEST_F(CrossSectionTest, MakeCrossSectionBuildsOneUndoableSurface) {
  CGModel* model = NewDocument();
  EnsureCurrentLayer(model);
  // A square profile drawn in the x-y plane, standing along y.
  CPolyLine* profile = Polyline(model, {{1, 0, 0}, {1, 4, 0}, {-1, 4, 0}, {-1, 0, 0}, {1, 0, 0}});
  InitCurveSelect();
  AddCurveToSelectSet(kPickProfiles, profile);
  const double up[3] = {0, 1, 0}, origin[3] = {0, 0, 0};
  SetXSecAxis(2, up, origin);
  MakeCrossSection();
  EXPECT_FALSE(ErrAnyPending());
  double d[3];
  EXPECT_EQ(GetXSecAxis(2, d, nullptr), 0) << "the build leaves the axes unset";
  std::vector<CCrossSection*> surfaces = Surfaces(model);
  ASSERT_EQ(surfaces.size(), 1u);
  CCrossSection* s = surfaces[0];
  ASSERT_NE(s->controlGrid, 0u);
  ASSERT_NE(s->facetMesh, 0u);
  EXPECT_EQ(s->first->parent, s);
  EXPECT_EQ(profile->parent, nullptr);
  // Each joint row is a circle about the y axis of the row's radius at its height.
  void* g = MemHandleDref(s->controlGrid);
  const int32_t quarter = (RecordGet<int16_t>(g, kPatchOffColumns) - 1) / 4;
  for (const JointRow& r : kSquareRows)
    for (int i = 0; i < 4; ++i) {
      double w[3];
      s->LocalToWorld(CrossGridPoint(g, r.row, i * quarter), w);
      EXPECT_NEAR(std::hypot(w[0], w[2]), r.radius, 1e-9) << r.row << " " << i;
      EXPECT_NEAR(w[1], r.z, 1e-9) << r.row << " " << i;
    }
  const std::string built = Save(model);
  UndoStep(journal);
  EXPECT_TRUE(Surfaces(model).empty());
  EXPECT_EQ(profile->parent, model->objectRoot);
  RedoStep(journal);
  ASSERT_EQ(Surfaces(model).size(), 1u);
  const std::string redone = Save(model);
  EXPECT_TRUE(redone == built) << "first difference at " << FirstDifference(redone, built) << " of " << built.size();
  CGModel* copy = NewDocument();
  Load(copy, built);
  surfaces = Surfaces(copy);
  ASSERT_EQ(surfaces.size(), 1u);
  EXPECT_NE(surfaces[0]->first, nullptr);
  EXPECT_EQ(surfaces[0]->axes[1].unset, 0);
  const std::string again = Save(copy);
  EXPECT_TRUE(again == built) << "first difference at " << FirstDifference(again, built) << " of " << built.size();
}

TEST_F(CrossSectionTest, OpenOrHeldCurvesBuildNothing) {
  CGModel* model = NewDocument();
  CPolyLine* open = Polyline(model, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}});
  InitCurveSelect();
  AddCurveToSelectSet(kPickProfiles, open);
  const double up[3] = {0, 1, 0}, origin[3] = {0, 0, 0};
  SetXSecAxis(2, up, origin);
  MakeCrossSection();
  ErrRecord record;
  ASSERT_NE(ErrGet(kErrTools, &record), 0);
  EXPECT_EQ(record.code, 87);
  ResetErrorHandler(kErrTools);
  EXPECT_TRUE(Surfaces(model).empty());
  EXPECT_EQ(open->parent, model->objectRoot);
  double d[3];
  EXPECT_EQ(GetXSecAxis(2, d, nullptr), 0);
}

}  // namespace

namespace {

// The same square profile as above, its points kept in a frame turned a quarter
// turn about y (local (a, b, c) lies at world (c, b, -a)): the surface takes that
// frame as its own, and in the world its joint rows are the same circles.
TEST_F(CrossSectionTest, TheSurfaceTakesTheFirstProfilesFrame) {
  CGModel* model = NewDocument();
  EnsureCurrentLayer(model);
  auto* profile = CObject::New<CPolyLine>();
  profile->InitPolyline(model->objectRoot);
  const double turned[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};
  std::copy(turned, turned + 16, profile->localMatrix);
  for (const auto& p : Points{{0, 0, 1}, {0, 4, 1}, {0, 4, -1}, {0, 0, -1}, {0, 0, 1}}) profile->AddPoint(p.data());
  profile->objFlags |= kObjChangedAndDirty;
  double w0[3];
  const double p0[3] = {0, 0, 1};
  profile->LocalToWorld(p0, w0);
  ASSERT_NEAR(w0[0], 1.0, 1e-12);
  InitCurveSelect();
  AddCurveToSelectSet(kPickProfiles, profile);
  const double up[3] = {0, 1, 0}, origin[3] = {0, 0, 0};
  SetXSecAxis(2, up, origin);
  MakeCrossSection();
  EXPECT_FALSE(ErrAnyPending());
  const std::vector<CCrossSection*> surfaces = Surfaces(model);
  ASSERT_EQ(surfaces.size(), 1u);
  CCrossSection* s = surfaces[0];
  for (int k = 0; k < 12; ++k) EXPECT_NEAR(s->localMatrix[k], turned[k], 1e-12) << k;
  ASSERT_NE(s->controlGrid, 0u);
  void* g = MemHandleDref(s->controlGrid);
  const int32_t quarter = (RecordGet<int16_t>(g, kPatchOffColumns) - 1) / 4;
  for (const JointRow& r : kSquareRows)
    for (int i = 0; i < 4; ++i) {
      double w[3];
      s->LocalToWorld(CrossGridPoint(g, r.row, i * quarter), w);
      EXPECT_NEAR(std::hypot(w[0], w[2]), r.radius, 1e-9) << r.row << " " << i;
      EXPECT_NEAR(w[1], r.z, 1e-9) << r.row << " " << i;
    }
}

}  // namespace
