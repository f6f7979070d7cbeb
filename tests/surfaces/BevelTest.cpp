// Bevel extrusions: the bevelled grid against hand-computed rows (plain, front
// only, hard and rounded bands, a negative size), its knots along the extrusion, and
// the builder in a document: a hole bevelled with its outer profile, one undo step,
// documents that read back byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/Journal.h"
#include "curves/CPolyline.h"
#include "curves/CurveData.h"
#include "model/document/CGModel.h"
#include "model/editing/CGSelect.h"
#include "model/objects/Layers.h"
#include "surfaces/generated/BevelGrid.h"
#include "surfaces/generated/BevelWords.h"
#include "surfaces/generated/CBevel.h"
#include "surfaces/SurfaceObjects.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceRecords.h"
#include "tests/curves/CurveDocumentTest.h"

namespace {

using Points = std::vector<std::vector<double>>;

// Cubic data of straight segments through the points.
MemHandle Straight(const Points& pts) {
  // Each straight side becomes one cubic piece, and neighbouring pieces share their end point, so
  // n corners need 3 * (n - 1) + 1 control points. The five corners of a closed square give 13.
  const int32_t n = static_cast<int32_t>(pts.size()), count = 3 * (n - 1) + 1;
  const MemHandle h = MemNewHandle(CurveDataSize(count, 3));
  CurveData rec(MemHandleLock(h));
  rec.SetDegree(3);
  rec.SetCount(count);
  rec.SetDimension(3);
  // Each pass writes a corner and the two points at one third and two thirds of its side. For five
  // corners this fills indices 0 to 11; the last corner begins no side and is written after the
  // loop.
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

// Counter-clockwise about the origin, from (h, -h).
Points Square(double x0, double y0, double x1, double y1) {
  // The first corner is repeated at the end to close the outline, so four sides take five points.
  // Column 0 of a grid built from it belongs to the corner (x1, y0).
  return {{x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}, {x0, y0, 0}, {x1, y0, 0}};
}

// PatchPointOffset counts in bytes from the start of the grid record, hence the step through
// uint8_t before the cast to double.
const double* GridPoint(void* g, int32_t r, int32_t c) {
  return reinterpret_cast<const double*>(static_cast<uint8_t*>(g) + PatchPointOffset(g, r, c));
}

// Fixture for grid and document tests. TearDown undoes SetUp in reverse: documents, which may hold
// bevels, are deleted while the surface objects are still started, and the curve fixture goes
// last.
class BevelTest : public CurveDocumentTest {
 protected:
  void SetUp() override {
    CurveDocumentTest::SetUp();
    StartSurfaceObjects();
    // The options are shared state that the builder reads and a test may change, so each test
    // begins from the defaults.
    CurrentBevelOptions() = BevelOptions{};
  }
  void TearDown() override {
    DeleteDocuments();
    QuitSurfaceObjects();
    CurveDocumentTest::TearDown();
  }
  // Looks only at the direct children of the object root, in list order; a bevel nested deeper
  // would not be found.
  static std::vector<CBevel*> Bevels(CGModel* model) {
    std::vector<CBevel*> out;
    for (TNode* n = model->objectRoot->firstChild; IsNodeLink(n); n = n->next)
      if (CBevel* b = AsBevel(n)) out.push_back(b);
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

TEST_F(BevelTest, BevelledRowsAgainstHandComputedPoints) {
  // The square of half size 1 extruded 4 along +z. Column 0 starts at K = (1, -1);
  // the inset 0.25 puts its offset at O = (0.75, -0.75) (the left of a
  // counter-clockwise square is inside); a negative inset goes outside.
  struct Case {
    const char* name;
    bool front, back, hard;
    double offset, size;
    // Rows of column 0: x, y, z.
    std::vector<std::vector<double>> rows;
    // Knots along the extrusion as fractions of its length 4: a band of 0.5 ends at 0.125, or
    // begins at 0.875 at the back. Each band adds one knot and three rows, so none, one or two
    // bands give 4, 7 or 10 rows.
    std::vector<double> knotsU;
  };
  // One third of the inset and of the band size, the spacing of the control points on a straight
  // cubic.
  const double t = 0.25 / 3, s3 = 0.5 / 3;
  // A hard band moves x, y and z together in thirds. A rounded one first goes two thirds of the
  // inset with z unchanged, then has the full inset at a third of the band's height, which bends
  // the curve. The plain case still applies the offset over the whole length. In the negative case
  // the band keeps its height of 0.5, from z 3.5 to 4.
  const Case cases[] = {
      {"plain",
       false,
       false,
       true,
       0.25,
       0.5,
       {{0.75, -0.75, 0}, {0.75, -0.75, 4.0 / 3}, {0.75, -0.75, 8.0 / 3}, {0.75, -0.75, 4}},
       {0, 1}},
      {"front only, hard",
       true,
       false,
       true,
       0.25,
       0.5,
       {{1, -1, 0},
        {1 - t, -1 + t, s3},
        {1 - 2 * t, -1 + 2 * t, 2 * s3},
        {0.75, -0.75, 0.5},
        {0.75, -0.75, 0.5 + 3.5 / 3},
        {0.75, -0.75, 0.5 + 7.0 / 3},
        {0.75, -0.75, 4}},
       {0, 0.125, 1}},
      {"both, hard",
       true,
       true,
       true,
       0.25,
       0.5,
       {{1, -1, 0},
        {1 - t, -1 + t, s3},
        {1 - 2 * t, -1 + 2 * t, 2 * s3},
        {0.75, -0.75, 0.5},
        {0.75, -0.75, 1.5},
        {0.75, -0.75, 2.5},
        {0.75, -0.75, 3.5},
        {0.75 + t, -0.75 - t, 3.5 + s3},
        {0.75 + 2 * t, -0.75 - 2 * t, 3.5 + 2 * s3},
        {1, -1, 4}},
       {0, 0.125, 0.875, 1}},
      {"both, rounded",
       true,
       true,
       false,
       0.25,
       0.5,
       {{1, -1, 0},
        {1 - 2 * t, -1 + 2 * t, 0},
        {0.75, -0.75, s3},
        {0.75, -0.75, 0.5},
        {0.75, -0.75, 1.5},
        {0.75, -0.75, 2.5},
        {0.75, -0.75, 3.5},
        {0.75, -0.75, 4 - s3},
        {1 - 2 * t, -1 + 2 * t, 4},
        {1, -1, 4}},
       {0, 0.125, 0.875, 1}},
      {"back only, a negative size bevels outward",
       false,
       true,
       true,
       -0.25,
       -0.5,
       {{1.25, -1.25, 0},
        {1.25, -1.25, 3.5 / 3},
        {1.25, -1.25, 7.0 / 3},
        {1.25, -1.25, 3.5},
        {1.25 - t, -1.25 + t, 3.5 + s3},
        {1.25 - 2 * t, -1.25 + 2 * t, 3.5 + 2 * s3},
        {1, -1, 4}},
       {0, 0.875, 1}},
  };
  const double v[3] = {0, 0, 4};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MemHandle grid =
        MakeBevelPatches(Straight(Square(-1, -1, 1, 1)), v, c.offset, c.size, c.hard, c.front, c.back);
    ASSERT_NE(grid, 0u);
    void* g = MemHandleDref(grid);
    const int32_t rows = RecordGet<int16_t>(g, kPatchOffRows);
    // This has to stop the test on a mismatch, because the loop below indexes the expected rows by
    // the grid's own row count.
    ASSERT_EQ(rows, static_cast<int32_t>(c.rows.size()));
    EXPECT_EQ(RecordGet<int16_t>(g, kPatchOffColumns), 13);
    for (int32_t r = 0; r < rows; ++r)
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(GridPoint(g, r, 0)[k], c.rows[r][k], 1e-9) << "row " << r << " k " << k;
    const MemHandle knots = RecordGet<uint32_t>(g, kPatchOffKnots);
    ASSERT_NE(knots, 0u);
    const auto* kn = static_cast<const double*>(MemHandleDref(knots));
    // One array holds both knot sets, those along the extrusion first, so the profile's knots
    // start at index knotsU.size().
    for (size_t i = 0; i < c.knotsU.size(); ++i) EXPECT_NEAR(kn[i], c.knotsU[i], 1e-12) << i;
    // Then the four sides of the square, evenly.
    for (int i = 0; i <= 4; ++i) EXPECT_NEAR(kn[c.knotsU.size() + i], i / 4.0, 1e-9) << i;
    FreePatchGrid(grid);
  }
}

TEST_F(BevelTest, ASquareWithAHoleIsBevelledAsOneUndoStep) {
  CGModel* model = NewDocument();
  EnsureCurrentLayer(model);
  CPolyLine* outer = Polyline(model, Square(-2, -2, 2, 2));
  CPolyLine* hole = Polyline(model, Square(-1, -1, 1, 1));
  model->selection->AddObj(outer, 1);
  model->selection->AddObj(hole, 1);
  CurrentBevelOptions().hard = 1;
  const double a[3] = {0, 0, 0};
  // No profile is passed: the builder takes the selected curves and the current options. Only hard
  // was set above; front and back are expected to be on by default.
  MakeBevelExtrudeDepth(a, 3.0, 0.25);
  std::vector<CBevel*> bevels = Bevels(model);
  ASSERT_EQ(bevels.size(), 1u);
  CBevel* b = bevels[0];
  EXPECT_EQ(b->front, 1);
  EXPECT_EQ(b->back, 1);
  EXPECT_EQ(b->hard, 1);
  EXPECT_DOUBLE_EQ(b->inset, 0.25);
  // This depth is the band's height, taken from the size argument 0.25 like the inset, and not the
  // extrusion length 3.
  EXPECT_DOUBLE_EQ(b->depth, 0.25);
  ASSERT_NE(b->controlGrid, 0u);
  // The outer profile's wall is controlGrid and the hole's wall is part 1, both in the same
  // object.
  ASSERT_EQ(b->PartCount(), 2);
  ASSERT_NE(b->PartGrid(1), 0u);
  for (MemHandle grid : {b->controlGrid, b->PartGrid(1)}) {
    void* g = MemHandleDref(grid);
    ASSERT_EQ(RecordGet<int16_t>(g, kPatchOffRows), 10);
    // The wall runs the whole depth: first and last rows 3 apart.
    double first[3], last[3];
    b->LocalToWorld(GridPoint(g, 0, 0), first);
    b->LocalToWorld(GridPoint(g, 9, 0), last);
    EXPECT_NEAR(std::fabs(last[2] - first[2]), 3.0, 1e-9);
  }
  // The caps keep the profiles and the walls stand out from them by the size, into
  // the space around the solid: the outer wall outward, the hole's wall inward.
  auto middleRowX = [&](MemHandle grid) {
    void* g = MemHandleDref(grid);
    double p[3];
    // With both bands the grid has 10 rows, and rows 3 to 6 form the wall between them, so row 4
    // shows the full offset: 2 + 0.25 for the outer square and 1 - 0.25 for the hole.
    b->LocalToWorld(GridPoint(g, 4, 0), p);
    return std::fabs(p[0]);
  };
  EXPECT_NEAR(middleRowX(b->controlGrid), 2.25, 1e-9);
  EXPECT_NEAR(middleRowX(b->PartGrid(1)), 0.75, 1e-9);
  // Building takes the profiles out of the tree but keeps the objects alive, since the undo below
  // puts the same pointers back under the root.
  EXPECT_EQ(outer->parent, nullptr);
  EXPECT_EQ(hole->parent, nullptr);
  // Saved before the undo, these bytes are the reference for both the redone model and the
  // reloaded copy.
  const std::string built = Save(model);
  UndoStep(journal);
  EXPECT_TRUE(Bevels(model).empty());
  EXPECT_EQ(outer->parent, model->objectRoot);
  EXPECT_EQ(hole->parent, model->objectRoot);
  RedoStep(journal);
  ASSERT_EQ(Bevels(model).size(), 1u);
  const std::string redone = Save(model);
  EXPECT_TRUE(redone == built) << "first difference at " << FirstDifference(redone, built) << " of " << built.size();
  CGModel* copy = NewDocument();
  Load(copy, built);
  bevels = Bevels(copy);
  ASSERT_EQ(bevels.size(), 1u);
  EXPECT_EQ(bevels[0]->hard, 1);
  EXPECT_DOUBLE_EQ(bevels[0]->depth, 0.25);
  const std::string again = Save(copy);
  EXPECT_TRUE(again == built) << "first difference at " << FirstDifference(again, built) << " of " << built.size();
}

// Setting an attribute leaves the grid as it was; the new values reach it only through Rebuild.
TEST_F(BevelTest, AttributesChangeTheFieldsOnly) {
  CGModel* model = NewDocument();
  model->selection->AddObj(Polyline(model, Square(-1, -1, 1, 1)), 1);
  const double a[3] = {0, 0, 0};
  MakeBevelExtrudeDepth(a, 2.0, 0.2);
  ASSERT_EQ(Bevels(model).size(), 1u);
  CBevel* b = Bevels(model)[0];
  void* before = MemHandleDref(b->controlGrid);
  const int32_t rows = RecordGet<int16_t>(before, kPatchOffRows);
  const int32_t front[2] = {15, kBevelAttrFront}, depth[2] = {15, kBevelAttrDepth}, scale[2] = {15, 6913};
  const int32_t five = 5, off = 0;
  // A flag is stored as 0 or 1, so 5 reads back as 1. Values go in by address, an int32_t for a
  // flag and a double for the depth.
  EXPECT_EQ(b->SetAttribute(front, &five, 0), 1);
  EXPECT_EQ(b->front, 1);
  EXPECT_EQ(b->SetAttribute(front, &off, 0), 1);
  EXPECT_EQ(b->front, 0);
  const double d = 0.3;
  EXPECT_EQ(b->SetAttribute(depth, &d, 0), 1);
  double out = 0.0;
  EXPECT_EQ(b->GetAttribute(depth, &out, 0), 1);
  EXPECT_DOUBLE_EQ(out, 0.3);
  EXPECT_EQ(b->GetAttribute(scale, &out, 0), 0) << "the sweep's scales are no bevel's";
  EXPECT_EQ(RecordGet<int16_t>(MemHandleDref(b->controlGrid), kPatchOffRows), rows);
  b->Rebuild();
  // The front flag was last set to 0, so the rebuilt grid loses that band's three rows, going from
  // 10 to 7. The handle is read from the object again because Rebuild may replace the grid.
  EXPECT_EQ(RecordGet<int16_t>(MemHandleDref(b->controlGrid), kPatchOffRows), rows - 3);
}

}  // namespace
