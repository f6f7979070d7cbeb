// Fillets between two lines: the centre of the touching circle, the iteration on the
// curves and the trims back to the tangent points.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "curves/CLine.h"
#include "curves/CPolyline.h"
#include "curves/CPolygon.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Vect.h"
#include "curves/CRect.h"
#include "curves/Fillet.h"
#include "tests/curves/CurveDocumentTest.h"

namespace {

constexpr double kTol = 1e-9;

void ExpectAt(const double* p, double x, double y, double z) {
  EXPECT_NEAR(p[0], x, kTol);
  EXPECT_NEAR(p[1], y, kTol);
  EXPECT_NEAR(p[2], z, kTol);
}

using FilletTest = CurveDocumentTest;

TEST_F(FilletTest, TheCentreTouchesBothLinesOnTheSideOfTheCorner) {
  const double a[3] = {5, 0, 0}, da[3] = {1, 0, 0}, b[3] = {0, 5, 0}, db[3] = {0, 1, 0};
  double c[3];
  ASSERT_TRUE(FilletCentre(a, da, b, db, 1.0, c));
  ExpectAt(c, 1, 1, 0);
  // Sixty degrees: the tangent points lie r / tan(30 degrees) from the corner, and the
  // centre r from each line.
  const double s = std::sqrt(3.0) / 2, b60[3] = {2.5, 5 * s, 0}, d60[3] = {0.5, s, 0};
  ASSERT_TRUE(FilletCentre(a, da, b60, d60, 2.0, c));
  EXPECT_NEAR(c[0], 2.0 * std::sqrt(3.0), kTol);
  EXPECT_NEAR(c[1], 2.0, kTol);
  EXPECT_NEAR(std::fabs(c[0] * d60[1] - c[1] * d60[0]), 2.0, kTol);
  // Off the plane of the lines: at the mean height of the two points.
  const double a3[3] = {5, 0, 2}, b3[3] = {0, 5, 2};
  ASSERT_TRUE(FilletCentre(a3, da, b3, db, 1.0, c));
  ExpectAt(c, 1, 1, 2);
  EXPECT_FALSE(FilletCentre(a, da, b, da, 1.0, c)) << "parallel lines";
}

TEST_F(FilletTest, TwoLinesAreFilletedAndCutBackToTheTangentPoints) {
  NewDocument();
  const double o[3] = {0, 0, 0}, x5[3] = {5, 0, 0}, y5[3] = {0, 5, 0};
  CLine* first = MakeLineObject(x5, o, 0);
  CLine* second = MakeLineObject(o, y5, 0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  double ta = 0.0, tb = 0.0, c[3];
  ASSERT_TRUE(FilletOnCurves(first, 0.2, second, 0.8, 1.0, 1e-9, &ta, &tb, c));
  ExpectAt(c, 1, 1, 0);
  double pa[3], pb[3];
  first->PointAt(ta, pa);
  second->PointAt(tb, pb);
  ExpectAt(pa, 1, 0, 0);
  ExpectAt(pb, 0, 1, 0);
  double ac[3], bc[3], n[3];
  for (int k = 0; k < 3; ++k) {
    ac[k] = pa[k] - c[k];
    bc[k] = pb[k] - c[k];
  }
  n[0] = ac[1] * bc[2] - ac[2] * bc[1];
  n[1] = ac[2] * bc[0] - ac[0] * bc[2];
  n[2] = ac[0] * bc[1] - ac[1] * bc[0];
  TrimToFillet(first, pa, ta, second, pb, tb, c, n);
  double p[3];
  first->PointAt(0.0, p);
  ExpectAt(p, 5, 0, 0);
  first->PointAt(1.0, p);
  ExpectAt(p, 1, 0, 0);
  second->PointAt(0.0, p);
  ExpectAt(p, 0, 1, 0);
  second->PointAt(1.0, p);
  ExpectAt(p, 0, 5, 0);
}

// A rectangle or polygon cut at one of its own corners gives itself up for a
// polyline; the trim must not look at it afterwards, also when it hangs nowhere.
TEST_F(FilletTest, ACornerOfOneRectangleOrPolygonIsCutAway) {
  struct Case {
    const char* what;
    CCurve* (*make)();
    // Tangent points and their parameters, the centre and the normal, by hand: the
    // rectangle's corner (1, 1) with radius 0.5 (top side x = -1 + 8t, right side
    // y = 1 - 8(t - 0.25)); the square polygon's corner (0, 1) with radius sqrt 2 / 4
    // (a quarter of a side from the corner).
    double a[3], ta, b[3], tb, c[3], n[3];
  };
  const Case cases[] = {
      {"rectangle",
       [] {
         auto* r = CObject::New<CRectangle>();
         r->InitRect(nullptr, 2, 2, nullptr, nullptr, nullptr);
         return static_cast<CCurve*>(r);
       },
       {0.5, 1, 0}, 0.1875, {1, 0.5, 0}, 0.3125, {0.5, 0.5, 0}, {0, 0, -0.25}},
      {"square polygon",
       [] {
         auto* g = CObject::New<CNgon>();
         g->InitNgon(nullptr, 4);
         g->SetSides(4);
         g->first[0] = 1.0;
         return static_cast<CCurve*>(g);
       },
       {0.25, 0.75, 0}, 0.1875, {-0.25, 0.75, 0}, 0.3125, {0, 0.5, 0}, {0, 0, 0.125}},
  };
  for (const Case& k : cases) {
    // Hanging nowhere, the shape has no place for the polylines: it stays whole.
    CCurve* shape = k.make();
    double p[3], start[3];
    shape->PointAt(k.ta, p);
    ExpectAt(p, k.a[0], k.a[1], k.a[2]);
    shape->PointAt(k.tb, p);
    ExpectAt(p, k.b[0], k.b[1], k.b[2]);
    shape->PointAt(0.0, start);
    TrimToFillet(shape, k.a, k.ta, shape, k.b, k.tb, k.c, k.n);
    EXPECT_FALSE(ErrAnyPending()) << k.what;
    shape->PointAt(k.ta, p);
    ExpectAt(p, k.a[0], k.a[1], k.a[2]);
    shape->Delete();
    // In a document it becomes two polylines, from its start to the first tangent
    // point and from the second round to its start.
    CGModel* model = NewDocument();
    shape = k.make();
    shape->Attach(model->objectRoot, kAttachLast);
    TrimToFillet(shape, k.a, k.ta, shape, k.b, k.tb, k.c, k.n);
    std::vector<CPolyLine*> lines;
    for (TNode* node = model->objectRoot->firstChild; IsNodeLink(node); node = node->next) {
      auto* line = dynamic_cast<CPolyLine*>(node);
      ASSERT_NE(line, nullptr) << k.what;
      lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 2u) << k.what;
    double ends[2][2][3];
    for (int i = 0; i < 2; ++i) {
      lines[i]->PointAt(0.0, ends[i][0]);
      lines[i]->PointAt(1.0, ends[i][1]);
    }
    const int first = VectDist(3, ends[0][0], start) < kTol ? 0 : 1;
    ExpectAt(ends[first][0], start[0], start[1], start[2]);
    ExpectAt(ends[first][1], k.a[0], k.a[1], k.a[2]);
    ExpectAt(ends[1 - first][0], k.b[0], k.b[1], k.b[2]);
    ExpectAt(ends[1 - first][1], start[0], start[1], start[2]);
    DeleteDocuments();
  }
}

}  // namespace
