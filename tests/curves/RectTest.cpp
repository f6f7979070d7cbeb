// Rectangles: corners and parameters either way round, the nearest point by region,
// handles and size attributes, offsets, output, documents, and the words that span
// rectangles and squares in the working plane.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/DriverTable.h"
#include "core/Journal.h"
#include "curves/CArc.h"
#include "curves/CRect.h"
#include "curves/CurveWords.h"
#include "interchange/DriverTables.h"
#include "model/editing/CWorkPlane.h"
#include "model/objects/Layers.h"
#include "model/words/ToolWordList.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "script/Compiler.h"
#include "script/Intrprt.h"
#include "script/Registration.h"
#include "tests/curves/CurveDocumentTest.h"
#include "tests/interchange/RecordingDriver.h"

namespace {

// Exact geometry is checked on small rectangles whose numbers can be worked out by hand, mostly 2
// by 1 and centred on their own origin. Rectangles made directly stand outside a document and
// belong to the fixture's list, while the output, script and document tests build a model as well.
// Script tests run a piece of text through a freshly started interpreter and then inspect the
// objects it left in the model. The fixture must delete its listed rectangles before it takes down
// the documents and modules.
constexpr double kTol = 1e-9;

// Reads three consecutive doubles, so it takes a point or the origin of a 4 by 4 matrix, passed as
// matrix + 12.
void ExpectAt(const double* p, double x, double y, double z, const std::string& what = "") {
  EXPECT_NEAR(p[0], x, kTol) << what;
  EXPECT_NEAR(p[1], y, kTol) << what;
  EXPECT_NEAR(p[2], z, kTol) << what;
}

class RectTest : public CurveDocumentTest {
 protected:
  void SetUp() override {
    CurveDocumentTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be tested
    // here before more modules start.
    if (HasFatalFailure()) return;
    StartWorkPlanes();
    StartArcModule();
  }
  void TearDown() override {
    // Teardown runs in the reverse order of SetUp: first the rectangles, then the documents, then
    // the arc and working plane modules, and the base last.
    for (CRectangle* r : loose) r->Delete();
    loose.clear();
    DeleteDocuments();
    QuitArcModule();
    QuitWorkPlanes();
    CurveDocumentTest::TearDown();
  }
  // The rectangle gets no parent, so the list alone keeps it for deletion in TearDown. Reversing
  // sets a flag only; the stored edges stay as InitRect made them.
  CRectangle* Rect(double w, double h, bool reversed = false) {
    auto* r = CObject::New<CRectangle>();
    r->InitRect(nullptr, w, h, nullptr, nullptr, nullptr);
    if (reversed) r->curveFlags |= kRectReversed;
    loose.push_back(r);
    return r;
  }
  // Runs the script inside a function with the words bound; answers its error code.
  static int32_t Run(const std::string& body, const std::string& globals = "") {
    InstallCurveWords();
    StartArcModule();
    SetScriptRegistrar(kRegistrarTools, &RegisterAppExternals);
    // ASSERT needs a function returning void, so a failed start is only recorded here and the run
    // goes on.
    EXPECT_TRUE(StartInterpreter());
    EXPECT_NE(IntrprtSpaceNew(4000), 0);
    IntrprtSpaceSelect(1);
    const std::string text = globals + " void test() { " + body + " } test();";
    RunScriptText(text.c_str(), static_cast<int32_t>(text.size()));
    // The code is read before the interpreter is released; 0 stands for no pending error.
    const int32_t code = IntrprtErrorPending() ? IntrprtErrorCode() : 0;
    IntrprtRelease();
    SetScriptRegistrar(kRegistrarTools, nullptr);
    RemoveCurveWords();
    return code;
  }
  std::vector<CRectangle*> loose;
};

TEST_F(RectTest, CornersAndParametersRunEitherWayRound) {
  CRectangle* r = Rect(2, 1);
  EXPECT_EQ(r->x0, -1.0);
  EXPECT_EQ(r->y0, 0.5);
  EXPECT_EQ(r->x1, 1.0);
  EXPECT_EQ(r->y1, -0.5);
  double p[3], q[3];
  // Each side takes a quarter of the parameter range. Unreversed, the path starts at the top left
  // corner (-1, 0.5) and runs along the top, so 0.25 is the top right corner.
  r->PointAt(0.25, p);
  ExpectAt(p, 1, 0.5, 0);
  r->PointAt(0.999, p);
  EXPECT_NEAR(p[0], -1.0, kTol) << "the last side runs up the left edge";
  r->PointAt(1.0, p);
  r->PointAt(0.0, q);
  ExpectAt(p, q[0], q[1], q[2]);
  // Reversed, the path goes down the left edge first: 0.25 is the bottom left corner and 0.5 the
  // bottom right.
  CRectangle* rev = Rect(2, 1, true);
  rev->PointAt(0.25, p);
  ExpectAt(p, -1, -0.5, 0);
  rev->PointAt(0.5, p);
  ExpectAt(p, 1, -0.5, 0);
  // The side's own length, not four times it; at a corner the side chooses.
  r->DerivativeAt(0.1, 1, 0, p);
  ExpectAt(p, 2, 0, 0);
  // At 0.25 two sides meet. Side -1 answers for the top, which arrives there with (2, 0, 0), and
  // side 1 for the right edge, which leaves with (0, -1, 0).
  r->DerivativeAt(0.25, 1, -1, p);
  ExpectAt(p, 2, 0, 0);
  r->DerivativeAt(0.25, 1, 1, p);
  ExpectAt(p, 0, -1, 0);
  int32_t calls = 0;
  r->Flatten(0.1, [](const double*, const double*, void* user) { ++*static_cast<int32_t*>(user); }, &calls);
  EXPECT_EQ(calls, 5);
}

// Beyond a corner the answer is the corner itself, otherwise a point on the nearest edge. For
// (0.5, -0.3) the bottom is 0.2 away and the right edge 0.5, so the bottom wins. That side runs
// from x = 1 to x = -1 over 0.5..0.75, which gives t = 0.5 + 0.25 * 0.5 / 2 = 0.5625. The top left
// corner is reported as 1.0, not 0.
TEST_F(RectTest, TheNearestPointByRegion) {
  struct Case {
    const char* what;
    double x, y;
    double qx, qy, t, distance;
  };
  // A 2 by 1 rectangle, not reversed: top 0..0.25, right, bottom, left.
  const Case cases[] = {
      {"left of it", -3, 0, -1, 0, 0.875, 2},
      {"above and left", -2, 2, -1, 0.5, 1.0, std::hypot(1, 1.5)},
      {"right of it", 2, 0, 1, 0, 0.375, 1},
      {"above", 0, 3, 0, 0.5, 0.125, 2.5},
      {"below", 0, -2, 0, -0.5, 0.625, 1.5},
      {"inside, nearer the bottom", 0.5, -0.3, 0.5, -0.5, 0.5625, 0.2},
  };
  CRectangle* r = Rect(2, 1);
  for (const Case& c : cases) {
    const double p[3] = {c.x, c.y, 0};
    double q[3], t = 0.0;
    EXPECT_NEAR(r->ClosestPoint(p, q, &t), c.distance, kTol) << c.what;
    ExpectAt(q, c.qx, c.qy, 0, c.what);
    EXPECT_NEAR(t, c.t, kTol) << c.what;
  }
}

TEST_F(RectTest, HandlesAndSizesMoveTheirEdges) {
  CRectangle* r = Rect(2, 1);
  // Corner 1 is the top right one, so it moves x1 and y0 and leaves the opposite corner where it
  // was.
  const int32_t corner1[2] = {kHandlePoint, 1};
  const double p[3] = {3, 2, 0};
  r->SetPoint(corner1, p);
  EXPECT_EQ(r->x1, 3.0);
  EXPECT_EQ(r->y0, 2.0);
  EXPECT_EQ(r->x0, -1.0);
  EXPECT_EQ(r->y1, -0.5);
  const int32_t x0Key[2] = {15, kRectAttrX0}, widthKey[2] = {15, kRectAttrWidth}, heightKey[2] = {15, kRectAttrHeight};
  const double five = 5.0;
  // An x0 of 5 passes the right edge at 3; once the bounds are updated the two values have changed
  // places, keeping x0 below x1.
  r->SetAttribute(x0Key, &five, 0);
  r->UpdateBounds();
  EXPECT_EQ(r->x0, 3.0);
  EXPECT_EQ(r->x1, 5.0);
  // A new size grows evenly about the centre: width 6 gives -3..3 and height 4 gives 2..-2, in a
  // reversed rectangle too.
  const double width = 6.0, height = 4.0;
  CRectangle* rev = Rect(2, 1, true);
  rev->SetAttribute(widthKey, &width, 0);
  rev->SetAttribute(heightKey, &height, 0);
  EXPECT_NEAR(rev->x0, -3.0, kTol);
  EXPECT_NEAR(rev->x1, 3.0, kTol);
  EXPECT_NEAR(rev->y0, 2.0, kTol);
  EXPECT_NEAR(rev->y1, -2.0, kTol);
  double got = 0;
  rev->GetAttribute(widthKey, &got, 0);
  EXPECT_NEAR(got, 6.0, kTol);
  // A size that is not a number is refused with 0 and the edges keep their values.
  const double nan = std::nan("");
  EXPECT_EQ(rev->SetAttribute(widthKey, &nan, 0), 0);
  EXPECT_NEAR(rev->x1, 3.0, kTol);
  // Through a point 0.5 inside the nearest edge of a 2 by 2: a 1 by 1.
  CRectangle* square = Rect(2, 2);
  const double inside[3] = {0.5, 0, 0};
  // The result is a new object that the caller must delete, hence the list. Every side moves in by
  // 0.5, so 2 - 2 * 0.5 leaves 1.
  auto* smaller = static_cast<CRectangle*>(square->OffsetThroughPoint(inside));
  ASSERT_NE(smaller, nullptr);
  loose.push_back(smaller);
  EXPECT_NEAR(smaller->x1 - smaller->x0, 1.0, kTol);
  EXPECT_NEAR(smaller->y0 - smaller->y1, 1.0, kTol);
}

TEST_F(RectTest, CurveDataHasFourStraightSidesWithCorners) {
  CRectangle* r = Rect(2, 1, true);
  const MemHandle h = r->ToBezierData();
  ASSERT_NE(h, 0u);
  {
    CurveDataLock lock(h);
    // Four cubic pieces share their joints: 4 * 3 + 1 = 13 points. Point 3 is the first corner
    // reached, and point 4 lies a third along the bottom, at -1 + 2/3.
    ASSERT_EQ(lock->Count(), 13);
    ExpectAt(lock->Point(3), -1, -0.5, 0);
    ExpectAt(lock->Point(4), -1.0 / 3, -0.5, 0);
    ExpectAt(lock->Point(12), -1, 0.5, 0);
    // Only the three joints inside the curve count as corners, not the place where its end meets
    // its start.
    EXPECT_EQ(lock->CornerCount(), 3);
  }
  // The lock's block has to end before the data is released.
  ReleaseCurveData(h);
}

TEST_F(RectTest, OutputIsARectangleUnlessObliqueWithTheFlag) {
  CGModel* model = NewDocument();
  EnsureCurrentLayer(model);
  CRectangle* r = Rect(2, 1);
  // Draws once with the given flag and keeps the first word of each rectangle or line call. The
  // recorder is installed anew each time so that earlier output is not counted.
  const auto kinds = [&](int32_t flag) {
    recording::Install();
    r->SetDrawStyle(flag);
    std::vector<std::string> out;
    for (const std::string& s : recording::gLog)
      if (s.rfind("Rectangle", 0) == 0 || s.rfind("LineTo", 0) == 0) out.push_back(s.substr(0, s.find(' ')));
    return out;
  };
  EXPECT_EQ(kinds(1), std::vector<std::string>{"Rectangle"});
  // Turning about both x and y tilts the rectangle out of the view's axes. With flag 1 it is then
  // drawn as lines, with flag 0 still as one rectangle.
  double m[16];
  MatIdent(4, m);
  MatRotateX(0.5, m);
  MatRotateY(0.5, m);
  r->TransformGeometry(m);
  EXPECT_EQ(kinds(1).size(), 5u);
  EXPECT_EQ(kinds(0), std::vector<std::string>{"Rectangle"});
  ResetDriverTables();
}

TEST_F(RectTest, TheWordsSpanRectanglesAndSquaresInTheWorkingPlane) {
  CGModel* model = NewDocument();
  ASSERT_EQ(Run("n = MakeRectangle(a, b, 0); m = MakeRectangle(a, b, n); RectDimen(n, d); "
                "e = MakeRectangle(a, a, 0); "
                "s = MakeSquare(a, c, 1, 0); t = MakeSquare(a, c, 0, 0); "
                "r1 = ComputeCube(a, c, 1, out); r2 = ComputeCube(a, c, 0, out);",
                "real a[3]; real b[3]; real c[3]; real d[2]; real out[9]; long n; long m; long e; long s; long t; "
                "real r1; real r2; void setup() { b[0] = 4.0; b[1] = 2.0; c[0] = 3.0; c[1] = 1.0; } setup();"),
            0);
  // The rectangles are in the model's table, not in its tree.
  std::vector<CRectangle*> rects;
  // The checks below take the rectangles by position, so they rely on the table's numbers rising
  // in the order the script made them.
  for (int32_t i = 1; i < 20; ++i)
    if (auto* r = dynamic_cast<CRectangle*>(model->LookupObject(i))) rects.push_back(r);
  ASSERT_EQ(rects.size(), 3u) << "the re-shaped rectangle is the same one; the empty one is gone";
  CRectangle* rect = rects[0];
  EXPECT_NEAR(rect->x0, -2.0, kTol);
  EXPECT_NEAR(rect->y0, 1.0, kTol);
  EXPECT_NEAR(rect->x1, 2.0, kTol);
  EXPECT_NEAR(rect->y1, -1.0, kTol);
  ExpectAt(rect->localMatrix + 12, 2, 1, 0);
  EXPECT_NE(rect->curveFlags & kRectReversed, 0);
  // With 1 as its third argument MakeSquare takes the first point as centre. The larger offset of
  // (3, 1) is half the side, so the side is 6.
  CRectangle* centred = rects[1];
  EXPECT_NEAR(centred->x1 - centred->x0, 6.0, kTol);
  ExpectAt(centred->localMatrix + 12, 0, 0, 0);
  // With 0 the first point is a corner and the larger offset is the whole side: 3, centred on
  // (1.5, 1.5).
  CRectangle* cornered = rects[2];
  EXPECT_NEAR(cornered->x1 - cornered->x0, 3.0, kTol);
  ExpectAt(cornered->localMatrix + 12, 1.5, 1.5, 0);
  for (CRectangle* r : rects) loose.push_back(r);
}

TEST_F(RectTest, RectangleDocumentsReadBackByteForByte) {
  CGModel* model = NewDocument();
  EnsureCurrentLayer(model);
  auto* r = CObject::New<CRectangle>();
  // The axes are a quarter turn about z, so a frame that was lost or mixed up in saving would
  // show.
  const double centre[3] = {1, 2, 3}, x[3] = {0, 1, 0}, y[3] = {-1, 0, 0};
  r->InitRect(model->objectRoot, 3, 2, centre, x, y);
  r->curveFlags |= kRectReversed;
  r->SetName("frame");
  const std::string bytes = Save(model);
  CGModel* copy = NewDocument();
  Load(copy, bytes);
  const std::string again = Save(copy);
  ASSERT_EQ(again.size(), bytes.size());
  // Equal strings give their own length as the first difference.
  EXPECT_EQ(FirstDifference(again, bytes), bytes.size());
  auto* read = dynamic_cast<CRectangle*>(copy->objectRoot->firstChild);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->x0, -1.5);
  ExpectAt(read->frame + 12, 1, 2, 3);
  // Cuts the document short at 23 places, from 1 to 199 bytes before its end. Steps of 9 shift
  // each cut against 8-byte values, so they are split at different bytes. The bounds are unsigned,
  // so the document must be at least 200 bytes long.
  for (size_t cut = bytes.size() - 1; cut > bytes.size() - 200; cut -= 9) {
    CGModel* target = NewDocument();
    Load(target, bytes.substr(0, cut));
    EXPECT_NE(ErrGet(kErrModel), 0) << cut;
    // Errors are cleared after each cut; otherwise one left from the previous load would satisfy
    // the next check.
    for (int32_t c = 1; c < kErrClassCount; ++c) ResetErrorHandler(c);
  }
}

}  // namespace
