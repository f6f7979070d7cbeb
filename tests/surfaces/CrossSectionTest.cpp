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
#include "model/document/CGModel.h"
#include "model/objects/Layers.h"
#include "model/objects/ObjectViewMatrices.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Vect.h"
#include "surfaces/generated/CCrossSection.h"
#include "surfaces/generated/CrossSectionGrid.h"
#include "surfaces/generated/CurveSelectSets.h"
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
  // Closed both ways; smooth around the turn (no plan curve), not where the
  // square's ends meet at a corner.
  EXPECT_EQ(RecordGet<int32_t>(g, kPatchOffClosure), 0x4c);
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

namespace {

void ExpectXSecPoint(const double* m, const double* p, const double* want) {
  double out[3];
  VectXform(3, p, m, out);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], want[k], 1e-9) << k;
}

TEST_F(CrossSectionTest, ProfileScaleMatrixBringsTheSecondToTheFirstsHeight) {
  // In the common frame: the first 2 wide and 4 tall from z 0; the second 4 wide
  // and 8 tall from z 2. It is halved about the axis and its bottom lowered to 0.
  const MemHandle first = CrossStraight({{1, 0, 0}, {1, 0, 4}, {-1, 0, 4}, {-1, 0, 0}, {1, 0, 0}});
  const MemHandle second = CrossStraight({{0, 2, 2}, {0, 2, 10}, {0, -2, 10}, {0, -2, 2}, {0, 2, 2}});
  double m[16], bottom[3];
  ProfileScaleMatrix(first, second, m, bottom);
  EXPECT_NEAR(bottom[0], 0.0, 1e-9);
  EXPECT_NEAR(bottom[1], 0.0, 1e-9);
  EXPECT_NEAR(bottom[2], 0.0, 1e-9);
  const double lowMiddle[3] = {0, 0, 2}, topCorner[3] = {0, 2, 10}, lowCorner[3] = {0, -2, 2};
  const double atZero[3] = {0, 0, 0}, topHalf[3] = {0, 1, 4}, lowHalf[3] = {0, -1, 0};
  ExpectXSecPoint(m, lowMiddle, atZero);
  ExpectXSecPoint(m, topCorner, topHalf);
  ExpectXSecPoint(m, lowCorner, lowHalf);
  ReleaseCurveData(second);
  // A second profile beside the first's plane has no height: nothing is scaled.
  const MemHandle beside = CrossStraight({{0, 2, 2}, {0, 2, 10}, {0, 3, 10}, {0, 3, 2}, {0, 2, 2}});
  ProfileScaleMatrix(first, beside, m, bottom);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(m[k], k % 5 == 0 ? 1.0 : 0.0) << k;
  EXPECT_NEAR(bottom[2], 0.0, 1e-9);
  ReleaseCurveData(beside);
  ReleaseCurveData(first);
}

void ExpectXSecWorldBounds(CCurve* curve, const double* lo, const double* hi) {
  const MemHandle h = curve->ToBezierData();
  ASSERT_NE(h, 0u);
  double a[3], b[3];
  {
    const CurveDataLock lock(h);
    CurveDataBounds(*lock, a, b);
  }
  ReleaseCurveData(h);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(a[k], lo[k], 1e-9) << k;
    EXPECT_NEAR(b[k], hi[k], 1e-9) << k;
  }
}

// Both profiles drawn side by side in the front plane, the plan drawn elsewhere
// flat: the second stands across the first on its axis at the first's height, the
// plan lies at the first's bottom with its axis-1 direction along the first's
// normal; every joint row of the grid is then a circle of the first's half width.
TEST_F(CrossSectionTest, MakeCrossSectionPlacesTheSecondProfileAndThePlan) {
  CGModel* model = NewDocument();
  EnsureCurrentLayer(model);
  CPolyLine* profile = Polyline(model, {{1, 0, 0}, {1, 0, 4}, {-1, 0, 4}, {-1, 0, 0}, {1, 0, 0}});
  CPolyLine* side = Polyline(model, {{12, 0, 2}, {12, 0, 10}, {8, 0, 10}, {8, 0, 2}, {12, 0, 2}});
  CPolyLine* plan = Polyline(model, {{18, 4, 3}, {22, 4, 3}, {22, 6, 3}, {18, 6, 3}, {18, 4, 3}});
  InitCurveSelect();
  AddCurveToSelectSet(kPickProfiles, profile);
  AddCurveToSelectSet(kPickProfiles, side);
  AddCurveToSelectSet(kPickPaths, plan);
  const double up[3] = {0, 0, 1}, origin[3] = {0, 0, 0}, sideOrigin[3] = {10, 0, 2}, along[3] = {1, 0, 0};
  SetXSecAxis(1, along, nullptr);
  SetXSecAxis(2, up, origin);
  SetXSecAxis(3, up, sideOrigin);
  MakeCrossSection();
  EXPECT_FALSE(ErrAnyPending());
  double d[3];
  EXPECT_EQ(GetXSecAxis(3, d, nullptr), 0);
  const std::vector<CCrossSection*> surfaces = Surfaces(model);
  ASSERT_EQ(surfaces.size(), 1u);
  CCrossSection* s = surfaces[0];
  ASSERT_NE(s->second, nullptr);
  ASSERT_NE(s->plan, nullptr);
  {
    SCOPED_TRACE("second profile");
    const double lo[3] = {0, -1, 0}, hi[3] = {0, 1, 4};
    ExpectXSecWorldBounds(s->second, lo, hi);
  }
  {
    SCOPED_TRACE("plan");
    const double lo[3] = {-1, -2, 0}, hi[3] = {1, 2, 0};
    ExpectXSecWorldBounds(s->plan, lo, hi);
  }
  {
    SCOPED_TRACE("first profile stays");
    const double lo[3] = {-1, 0, 0}, hi[3] = {1, 0, 4};
    ExpectXSecWorldBounds(s->first, lo, hi);
  }
  // The surface's axis 3 now is the first's: its point at the first's origin.
  double axisPoint[3];
  s->LocalToWorld(s->axes[2].point, axisPoint);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(axisPoint[k], 0.0, 1e-9) << k;
  ASSERT_NE(s->controlGrid, 0u);
  void* g = MemHandleDref(s->controlGrid);
  const int32_t quarter = (RecordGet<int16_t>(g, kPatchOffColumns) - 1) / 4;
  for (const JointRow& r : kSquareRows)
    for (int i = 0; i < 4; ++i) {
      double w[3];
      s->LocalToWorld(CrossGridPoint(g, r.row, i * quarter), w);
      EXPECT_NEAR(std::hypot(w[0], w[1]), r.radius, 1e-9) << r.row << " " << i;
      EXPECT_NEAR(w[2], r.z, 1e-9) << r.row << " " << i;
    }
  // Closed both ways; the square plan and the square second profile both meet their
  // starts at a corner: neither seam is smooth.
  EXPECT_EQ(RecordGet<int32_t>(g, kPatchOffClosure), 0x0c);
  const std::string built = Save(model);
  UndoStep(journal);
  EXPECT_TRUE(Surfaces(model).empty());
  for (CPolyLine* c : {profile, side, plan}) EXPECT_EQ(c->parent, model->objectRoot);
  {
    SCOPED_TRACE("the source side profile is where it was drawn");
    const double lo[3] = {8, 0, 2}, hi[3] = {12, 0, 10};
    ExpectXSecWorldBounds(side, lo, hi);
  }
  RedoStep(journal);
  const std::string redone = Save(model);
  EXPECT_TRUE(redone == built) << "first difference at " << FirstDifference(redone, built) << " of " << built.size();
  // A rebuild of a fitted surface leaves the second profile where it is, bit for bit.
  double before[16];
  std::copy(s->second->localMatrix, s->second->localMatrix + 16, before);
  s->Rebuild();
  EXPECT_TRUE(std::equal(before, before + 16, s->second->localMatrix));
}

// The second profile, once a part, tripled about a point off its axis and raised:
// the next rebuild brings it back across the first at the first's height.
TEST_F(CrossSectionTest, ARebuildFitsAChangedSecondProfileAgain) {
  CGModel* model = NewDocument();
  EnsureCurrentLayer(model);
  CPolyLine* profile = Polyline(model, {{1, 0, 0}, {1, 0, 4}, {-1, 0, 4}, {-1, 0, 0}, {1, 0, 0}});
  CPolyLine* side = Polyline(model, {{0, 1, 0}, {0, 1, 4}, {0, -1, 4}, {0, -1, 0}, {0, 1, 0}});
  InitCurveSelect();
  AddCurveToSelectSet(kPickProfiles, profile);
  AddCurveToSelectSet(kPickProfiles, side);
  const double up[3] = {0, 0, 1}, origin[3] = {0, 0, 0};
  SetXSecAxis(2, up, origin);
  SetXSecAxis(3, up, origin);
  MakeCrossSection();
  ASSERT_FALSE(ErrAnyPending());
  const std::vector<CCrossSection*> surfaces = Surfaces(model);
  ASSERT_EQ(surfaces.size(), 1u);
  CCrossSection* s = surfaces[0];
  ASSERT_NE(s->second, nullptr);
  const double lo[3] = {0, -1, 0}, hi[3] = {0, 1, 4};
  {
    SCOPED_TRACE("as built");
    ExpectXSecWorldBounds(s->second, lo, hi);
  }
  // World (x, y, z) to (3x, 3y, 3z + 5) through the part's local matrix.
  double world[16], grown[16], toLocal[16], change[16], m[16];
  s->second->GetLocalToWorldMatrix(world);
  s->second->GetWorldToLocalMatrix(toLocal);
  MatIdent(4, grown);
  for (int k = 0; k < 3; ++k) grown[5 * k] = 3;
  grown[14] = 5;
  MatMul4(world, grown, m);
  MatMul4(m, toLocal, change);
  MatMul4(change, s->second->localMatrix, s->second->localMatrix);
  UpdateAllObjMatrices();
  {
    const double movedLo[3] = {0, -3, 5}, movedHi[3] = {0, 3, 17};
    SCOPED_TRACE("moved");
    ExpectXSecWorldBounds(s->second, movedLo, movedHi);
  }
  s->Rebuild();
  EXPECT_FALSE(ErrAnyPending());
  {
    SCOPED_TRACE("fitted again");
    ExpectXSecWorldBounds(s->second, lo, hi);
  }
}

}  // namespace

namespace {

// A side profile without a plane (drawn there and back) is refused like a profile
// the other's plane does not cut; an axis given without a direction counts as not
// given. Neither may leave non-finite geometry behind.
TEST_F(CrossSectionTest, DegenerateProfilesAndAxesLeaveNoBrokenGeometry) {
  struct Case {
    const char* name;
    Points side;
    double axisDirection[3];
    int32_t error;  // 0: built; 108: the build failed with an error
  } cases[] = {
      {"a flat side profile", {{0, 1, 0}, {0, 1, 4}, {0, 1, 0}}, {0, 0, 1}, 108},
      {"an axis without a direction", {{0, 1, 0}, {0, 1, 4}, {0, -1, 4}, {0, -1, 0}, {0, 1, 0}}, {0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CGModel* model = NewDocument();
    EnsureCurrentLayer(model);
    CPolyLine* profile = Polyline(model, {{1, 0, 0}, {1, 0, 4}, {-1, 0, 4}, {-1, 0, 0}, {1, 0, 0}});
    CPolyLine* side = Polyline(model, c.side);
    InitCurveSelect();
    AddCurveToSelectSet(kPickProfiles, profile);
    AddCurveToSelectSet(kPickProfiles, side);
    const double origin[3] = {0, 0, 0};
    SetXSecAxis(2, c.axisDirection, origin);
    SetXSecAxis(3, c.axisDirection, origin);
    MakeCrossSection();
    const std::vector<CCrossSection*> surfaces = Surfaces(model);
    if (c.error != 0) {
      ErrRecord record;
      ASSERT_NE(ErrGet(kErrTools, &record), 0);
      EXPECT_EQ(record.code, c.error);
      ResetErrorHandler(kErrTools);
      EXPECT_TRUE(surfaces.empty());
      EXPECT_EQ(side->parent, model->objectRoot);
      for (double v : side->localMatrix) EXPECT_TRUE(std::isfinite(v));
      continue;
    }
    EXPECT_FALSE(ErrAnyPending());
    ASSERT_EQ(surfaces.size(), 1u);
    ASSERT_NE(surfaces[0]->controlGrid, 0u);
    void* g = MemHandleDref(surfaces[0]->controlGrid);
    const int32_t rows = RecordGet<int16_t>(g, kPatchOffRows), columns = RecordGet<int16_t>(g, kPatchOffColumns);
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t k = 0; k < columns; ++k)
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(std::isfinite(CrossGridPoint(g, r, k)[i])) << r << " " << k;
    for (CCurve* part : {surfaces[0]->first, surfaces[0]->second})
      for (double v : part->localMatrix) EXPECT_TRUE(std::isfinite(v));
  }
}

}  // namespace
