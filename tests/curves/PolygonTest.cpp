// Regular polygons: corners on their circle, parameters along the outline, crossings
// with lines, dragging a corner, the sides attribute, documents and "MakeNgon".
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "curves/CArc.h"
#include "curves/CPolygon.h"
#include "curves/CurveWords.h"
#include "model/editing/CWorkPlane.h"
#include "model/objects/Layers.h"
#include "model/words/ToolWordList.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "script/Compiler.h"
#include "script/Intrprt.h"
#include "script/Registration.h"
#include "tests/curves/CurveDocumentTest.h"

namespace {

constexpr double kTol = 1e-9;
constexpr double kPi = std::numbers::pi;

void ExpectAt(const double* p, double x, double y, double z, const std::string& what = "") {
  EXPECT_NEAR(p[0], x, kTol) << what;
  EXPECT_NEAR(p[1], y, kTol) << what;
  EXPECT_NEAR(p[2], z, kTol) << what;
}

// Fixture that starts the work planes and the arc module on top of the curve document fixture and
// stops them in reverse order. Polygons listed in loose are deleted at teardown, before the
// documents, so a test hands one over by adding it to the list and must not delete it itself.
class PolygonTest : public CurveDocumentTest {
 protected:
  void SetUp() override {
    CurveDocumentTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be checked
    // here before going on.
    if (HasFatalFailure()) return;
    StartWorkPlanes();
    StartArcModule();
  }
  void TearDown() override {
    for (CNgon* n : loose) n->Delete();
    loose.clear();
    DeleteDocuments();
    QuitArcModule();
    QuitWorkPlanes();
    CurveDocumentTest::TearDown();
  }
  // A polygon about the origin with its first corner at (r, 0).
  CNgon* Ngon(int32_t n, double r = 1.0) {
    auto* g = CObject::New<CNgon>();
    g->InitNgon(nullptr, n);
    g->SetSides(n);
    g->first[0] = r;
    loose.push_back(g);
    return g;
  }
  // Runs body inside a script procedure, with globals declared ahead of it, and returns the
  // pending interpreter error code, or 0. The checks are EXPECT because ASSERT cannot be used in a
  // function that returns a value.
  static int32_t Run(const std::string& globals, const std::string& body) {
    InstallCurveWords();
    StartArcModule();
    SetScriptRegistrar(kRegistrarTools, &RegisterAppExternals);
    EXPECT_TRUE(StartInterpreter());
    EXPECT_NE(IntrprtSpaceNew(4000), 0);
    IntrprtSpaceSelect(1);
    const std::string text = globals + " void test() { " + body + " } test();";
    RunScriptText(text.c_str(), static_cast<int32_t>(text.size()));
    // The error is read before the interpreter that holds it is released.
    const int32_t code = IntrprtErrorPending() ? IntrprtErrorCode() : 0;
    IntrprtRelease();
    SetScriptRegistrar(kRegistrarTools, nullptr);
    RemoveCurveWords();
    return code;
  }
  std::vector<CNgon*> loose;
};

TEST_F(PolygonTest, CornersLieOnTheCircleAndTheOutlineRunsBetweenThem) {
  for (int32_t n : {3, 4, 6, 17}) {
    CNgon* g = Ngon(n, 2.5);
    // i = n is included: parameter 1 must lead back to the first corner.
    for (int32_t i = 0; i <= n; ++i) {
      double p[3];
      g->PointAt(static_cast<double>(i) / n, p);
      EXPECT_NEAR(std::hypot(p[0], p[1]), 2.5, 1e-9) << n << " " << i;
      // atan2 answers within -pi to pi, so the expected angle is folded into the same range: for n
      // = 4 and i = 3, 3 pi / 2 becomes -pi / 2.
      EXPECT_NEAR(std::atan2(p[1], p[0]), std::remainder(2 * kPi * i / n, 2 * kPi), 1e-9) << n << " " << i;
    }
  }
  CNgon* square = Ngon(4);
  double p[3];
  // An eighth of the outline is half of the first of four sides, so the point is the middle of the
  // chord from (1, 0) to (0, 1), not a point on the circle.
  square->PointAt(0.125, p);
  ExpectAt(p, 0.5, 0.5, 0);
  square->Reverse();
  const int32_t corner1[2] = {kHandlePoint, 1};
  square->GetPoint(corner1, p);
  ExpectAt(p, 0, -1, 0);
  square->GetNormal(p);
  ExpectAt(p, 0, 0, -1);
  // Setting the sides also puts the direction back, even with the count unchanged: corner 1
  // returns from (0, -1) to (0, 1).
  square->SetSides(4);
  square->GetPoint(corner1, p);
  ExpectAt(p, 0, 1, 0);
}

// A line crosses the square only where it meets a side between its corners; a line
// that passes beside the square crosses nothing.
TEST_F(PolygonTest, LinesCrossOnlyTheSidesTheyMeet) {
  CNgon* square = Ngon(4);
  struct Case {
    const char* what;
    double px, py, dx, dy, hint;
    int32_t hit;
    double t;
  };
  // The corners are (1, 0), (0, 1), (-1, 0) and (0, -1). The line x = 0.5 meets the first side at
  // t = 0.125 and the last at 0.875, so the hint decides which crossing is returned.
  const Case cases[] = {
      {"through the centre along x", 0, 0, 1, 0, 0.1, 1, 0.0},
      {"through the centre, hint near the far corner", 0, 0, 1, 0, 0.45, 1, 0.5},
      {"across the first side", 0.5, -2, 0, 1, 0.1, 1, 0.125},
      {"across the first side, hint near the last", 0.5, -2, 0, 1, 0.8, 1, 0.875},
      {"beside the square, before the first side's start", 1.5, 0, 0, 1, 0.0, 0, 0.0},
      {"parallel to a side, outside", 0, 2, 1, -1, 0.0, 0, 0.0},
  };
  for (const Case& c : cases) {
    const double point[3] = {c.px, c.py, 0}, dir[3] = {c.dx, c.dy, 0};
    double t = c.hint, q[3];
    // t goes in as the hint and comes out as the parameter of the crossing; after a miss neither t
    // nor q is looked at.
    ASSERT_EQ(square->IntersectLine(&t, dir, point, q), c.hit) << c.what;
    if (c.hit == 0) continue;
    EXPECT_NEAR(t, c.t, kTol) << c.what;
    double on[3];
    square->PointAt(t, on);
    ExpectAt(q, on[0], on[1], on[2], c.what);
  }
}

TEST_F(PolygonTest, DraggingACornerTurnsAndScalesTheWhole) {
  CNgon* square = Ngon(4);
  const int32_t corner1[2] = {kHandlePoint, 1};
  const double target[3] = {0, 2, 0};
  // Corner 1 moves straight outwards from (0, 1) to (0, 2), so the radius doubles without a turn
  // and the first corner slides to (2, 0).
  square->SetPoint(corner1, target);
  EXPECT_NEAR(square->GetRadius(), 2.0, kTol);
  EXPECT_NEAR(square->first[0], 2.0, kTol);
  EXPECT_NEAR(square->first[1], 0.0, kTol);
  const double turned[3] = {-1, 0, 0};
  // From (0, 2) to (-1, 0) is a quarter turn at half the radius, which takes the first corner from
  // (2, 0) to (0, 1).
  square->SetPoint(corner1, turned);
  double p[3];
  const int32_t corner0[2] = {kHandlePoint, 0};
  square->GetPoint(corner0, p);
  ExpectAt(p, 0, 1, 0);
  square->GetPoint(corner1, p);
  ExpectAt(p, -1, 0, 0);
  const int32_t sidesKey[2] = {15, kNgonAttrSides};
  const int32_t big = 256, ok = 255;
  // 256 sides are refused and the square stays as it is; 255 are accepted.
  square->SetAttribute(sidesKey, &big, 0);
  EXPECT_EQ(square->Sides(), 4);
  square->SetAttribute(sidesKey, &ok, 0);
  EXPECT_EQ(square->Sides(), 255);
  double q[3], t = 0.0;
  const double far[3] = {0, 5, 0};
  // The radius is 1 again, so the circle is 4 away. The middle of a side lies 1 - cos(pi / 255),
  // about 0.00008, inside the circle, which the wider tolerance allows for.
  EXPECT_NEAR(square->ClosestPoint(far, q, &t), 4.0, 1e-4);
}

TEST_F(PolygonTest, MakeNgonShapesPolygonsInTheWorkingPlane) {
  CGModel* model = NewDocument();
  ASSERT_EQ(Run("real c[3]; real q[3]; long n; long m; long k;",
                "q[0] = 1.0; n = MakeNgon(c, q, 4, 0); m = MakeNgon(c, q, 2, 0); k = MakeNgon(c, q, 300, 0);"),
            0);
  std::vector<CNgon*> made;
  // The numbers MakeNgon returned stay in the script, so the objects are looked up by number;
  // ascending order makes made[0] the polygon of the first call.
  for (int32_t i = 1; i < 20; ++i)
    if (auto* g = dynamic_cast<CNgon*>(model->LookupObject(i))) made.push_back(g);
  for (CNgon* g : made) loose.push_back(g);
  ASSERT_EQ(made.size(), 3u);
  EXPECT_EQ(made[0]->Sides(), 4);
  // Counts out of range are clamped, 2 to 3 and 300 to 256. Run still returns 0, since the
  // complaint goes to the tools error class and not to the interpreter.
  EXPECT_EQ(made[1]->Sides(), 3);
  EXPECT_EQ(made[2]->Sides(), 256);
  EXPECT_EQ(ErrGet(kErrTools), kSevError) << "too few and too many sides are reported";
  ResetErrorHandler(kErrTools);
  double p[3];
  made[0]->PointAt(0.25, p);
  ExpectAt(p, 0, 1, 0);
  made[0]->PointAt(0.125, p);
  ExpectAt(p, 0.5, 0.5, 0);
}

TEST_F(PolygonTest, PolygonDocumentsReadBackByteForByte) {
  CGModel* model = NewDocument();
  EnsureCurrentLayer(model);
  auto* g = CObject::New<CNgon>();
  // This polygon hangs under the document's object root so that Save writes it, and it stays out
  // of loose.
  g->InitNgon(model->objectRoot, 6);
  g->SetSides(6);
  g->first[0] = 1.5;
  g->first[1] = 0.25;
  g->frame[12] = 3.0;
  g->SetName("hexagon");
  const std::string bytes = Save(model);
  CGModel* copy = NewDocument();
  Load(copy, bytes);
  const std::string again = Save(copy);
  ASSERT_EQ(again.size(), bytes.size());
  // For equal strings FirstDifference gives their length.
  EXPECT_EQ(FirstDifference(again, bytes), bytes.size());
  // Cuts the document short at 23 places within its last 200 bytes; loading each piece must report
  // a model error.
  for (size_t cut = bytes.size() - 1; cut > bytes.size() - 200; cut -= 9) {
    CGModel* target = NewDocument();
    Load(target, bytes.substr(0, cut));
    EXPECT_NE(ErrGet(kErrModel), 0) << cut;
    // Without this reset, an error left by one cut would satisfy the check for the next.
    for (int32_t c = 1; c < kErrClassCount; ++c) ResetErrorHandler(c);
  }
}

}  // namespace
