// What rectangles and regular polygons share through their corner-shape base, for
// both in one table: the handle walk, the selection rectangle, snapping to a corner
// or to the origin, and the origin handle moving the whole shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "curves/CPolygon.h"
#include "curves/CRect.h"
#include "model/document/CGModel.h"
#include "model/editing/CGSelect.h"
#include "tests/curves/CurveDocumentTest.h"

namespace {

constexpr double kTol = 1e-9;

// One row for each shape, so the test bodies run unchanged on both. The lambdas capture nothing,
// which lets them convert to the plain function pointer in make.
struct Shape {
  const char* what;
  CCornerShape* (*make)(TNode* parent);
  int32_t corners;
  // Not simply the corner count: the rectangle has corners 0 to 3 but its origin is 5, while the
  // hexagon has corners 0 to 5 and its origin is 6.
  int32_t originHandle;
  double originSnap;  // the parameter a snap to the origin answers
  double corner2[3];  // corner 2 in world coordinates, by hand
};

// Corner 2 follows from the sizes. The 2 by 4 rectangle is centred on the origin, so half its
// sides give (1, -2). The hexagon's first corner is at (2, 0), and two steps of 60 degrees put
// corner 2 at 2 (cos 120, sin 120) = (-1, sqrt 3).
const Shape kShapes[] = {
    {"rectangle",
     [](TNode* parent) -> CCornerShape* {
       auto* r = CObject::New<CRectangle>();
       r->InitRect(parent, 2, 4, nullptr, nullptr, nullptr);
       return r;
     },
     4, 5, 1.0, {1, -2, 0}},
    {"hexagon",
     [](TNode* parent) -> CCornerShape* {
       auto* g = CObject::New<CNgon>();
       g->InitNgon(parent, 6);
       g->SetSides(6);
       g->first[0] = 2.0;
       return g;
     },
     6, 6, 2.0, {-1, std::sqrt(3.0), 0}},
};

using CornerShapeTest = CurveDocumentTest;

TEST_F(CornerShapeTest, HandlesWalkTheCornersAndComeBackToTheFirst) {
  CGModel* model = NewDocument();
  for (const Shape& k : kShapes) {
    CCornerShape* shape = k.make(model->objectRoot);
    shape->open = 1;
    shape->SelectFirstPoint(nullptr);
    std::vector<int32_t> walked{shape->currentHandle[1]};
    // One step per corner makes the list one longer than the corner count, so the wrap shows: the
    // rectangle must give 0, 1, 2, 3, 0.
    for (int32_t i = 0; i < k.corners; ++i) {
      // SelectNextPoint moves currentHandle, so the start of the step is passed as a copy.
      const int32_t part[2] = {shape->currentHandle[0], shape->currentHandle[1]};
      shape->SelectNextPoint(part);
      walked.push_back(shape->currentHandle[1]);
    }
    std::vector<int32_t> expected;
    for (int32_t i = 0; i <= k.corners; ++i) expected.push_back(i % k.corners);
    EXPECT_EQ(walked, expected) << k.what;
    // From the origin the walk starts again.
    const int32_t origin[2] = {kHandlePoint, k.originHandle};
    shape->SelectNextPoint(origin);
    EXPECT_EQ(shape->currentHandle[1], 0) << k.what;
    ModelSelection(model)->DeselectAll();
  }
}

TEST_F(CornerShapeTest, TheSelectionRectangleAndSnapsFindCornersAndTheOrigin) {
  CGModel* model = NewDocument();
  CGSelect* selection = ModelSelection(model);
  for (const Shape& k : kShapes) {
    CCornerShape* shape = k.make(model->objectRoot);
    double local[3], world[3];
    shape->LocalCorner(2, local);
    shape->LocalToWorld(local, world);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(world[i], k.corner2[i], kTol) << k.what;
    int16_t s[2];
    ASSERT_NE(shape->LocalToScreen(local, s), 0);
    // A rectangle without width or height, exactly on the projected corner, must still count as a
    // hit.
    const int32_t onCorner[4] = {s[0], s[1], s[0], s[1]};
    const int32_t all[4] = {-32768, -32768, 32767, 32767};
    EXPECT_EQ(shape->HitObject(all), 0) << k.what << ": a closed shape takes nothing";
    shape->open = 1;
    EXPECT_EQ(shape->HitObject(onCorner), 1) << k.what;
    EXPECT_EQ(shape->currentHandle[1], 2) << k.what;
    EXPECT_EQ(selection->CountSelectedParts(shape), 1) << k.what;
    selection->DeselectAll();
    EXPECT_EQ(shape->HitObject(all), 1) << k.what;
    // The count equals the corners, so the origin handle is not picked up although this rectangle
    // covers it too.
    EXPECT_EQ(selection->CountSelectedParts(shape), k.corners) << k.what;
    selection->DeselectAll();

    // A corner within the pick distance; the origin only when no corner is.
    double p[3], t = -1;
    int32_t index = -1;
    const int16_t nearCorner[2] = {static_cast<int16_t>(s[0] + 2), static_cast<int16_t>(s[1] - 1)};
    ASSERT_EQ(shape->SnapToVertex(nearCorner, p, &t, &index), 1) << k.what;
    EXPECT_EQ(index, 2) << k.what;
    // The parameter is the corner index over the corner count: 2/4 = 0.5 for the rectangle, 2/6
    // for the hexagon.
    EXPECT_DOUBLE_EQ(t, 2.0 / k.corners) << k.what;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], k.corner2[i], kTol) << k.what;
    const double centre[3] = {0, 0, 0};
    // From here s holds the screen position of the centre, and far below is measured from it.
    ASSERT_NE(shape->LocalToScreen(centre, s), 0);
    ASSERT_EQ(shape->SnapToVertex(s, p, &t, &index), 1) << k.what;
    EXPECT_EQ(index, k.originHandle) << k.what;
    EXPECT_EQ(t, k.originSnap) << k.what;
    const int16_t far[2] = {static_cast<int16_t>(s[0] + 200), static_cast<int16_t>(s[1] + 200)};
    EXPECT_EQ(shape->SnapToVertex(far, p, &t, &index), 0) << k.what;
    EXPECT_EQ(index, -1) << k.what;
    shape->open = 0;
  }
}

TEST_F(CornerShapeTest, TheOriginHandleMovesTheWholeShape) {
  CGModel* model = NewDocument();
  for (const Shape& k : kShapes) {
    CCornerShape* shape = k.make(model->objectRoot);
    shape->open = 1;
    const int32_t origin[2] = {kHandlePoint, k.originHandle};
    // Both shapes start at the origin, so the target is also the offset: the rectangle's corner 2
    // goes from (1, -2, 0) to (4, -3, 0.5).
    const double to[3] = {3, -1, 0.5};
    shape->SetPoint(origin, to);
    double local[3], world[3];
    shape->LocalCorner(2, local);
    shape->LocalToWorld(local, world);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(world[i], k.corner2[i] + to[i], kTol) << k.what;
    // The frame itself did not change: the corner in local coordinates is where it was.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(local[i], k.corner2[i], kTol) << k.what;
  }
}

}  // namespace
