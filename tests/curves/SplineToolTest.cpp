// The spline tool: joints clicked in with one undo step each, tangents dragged after
// a click, the rubber band, and the end that makes a Bezier object, a line or nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/Journal.h"
#include "curves/CArc.h"
#include "curves/CBezier.h"
#include "curves/CLine.h"
#include "curves/CurveData.h"
#include "curves/CurveWords.h"
#include "curves/SplineTool.h"
#include "model/editing/CWorkPlane.h"
#include "model/objects/Layers.h"
#include "model/words/ToolWordList.h"
#include "script/Compiler.h"
#include "script/Intrprt.h"
#include "script/Registration.h"
#include "tests/curves/CurveDocumentTest.h"

namespace {

constexpr double kSplineTol = 1e-9;

struct P {
  double x, y, z;
};

void ExpectAt(const double* p, P want, const std::string& what = "") {
  EXPECT_NEAR(p[0], want.x, kSplineTol) << what;
  EXPECT_NEAR(p[1], want.y, kSplineTol) << what;
  EXPECT_NEAR(p[2], want.z, kSplineTol) << what;
}

template <class T>
std::vector<T*> ChildrenOf(const CGObj* root) {
  // Only direct children are looked at. The walk stops at the first link IsNodeLink rejects, and
  // the cast skips nodes of other classes, so T = CGObj counts objects of every kind.
  std::vector<T*> out;
  for (TNode* n = root->firstChild; IsNodeLink(n); n = n->next)
    if (auto* o = dynamic_cast<T*>(n)) out.push_back(o);
  return out;
}

class SplineToolTest : public CurveDocumentTest {
 protected:
  void SetUp() override {
    CurveDocumentTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so without this test the
    // modules would start on a half-made fixture.
    if (HasFatalFailure()) return;
    StartWorkPlanes();
    StartArcModule();
    model = NewDocument(nullptr, 0.5, 400);
    EnsureCurrentLayer(model);
  }
  void TearDown() override {
    // The tool lets go of its curve while the document still exists; the documents go next, and
    // the modules last, in the reverse of their starting order.
    ResetSplineTool();
    DeleteDocuments();
    QuitArcModule();
    QuitWorkPlanes();
    CurveDocumentTest::TearDown();
  }
  static void Add(P p) {
    const double q[3] = {p.x, p.y, p.z};
    AddSplinePoint(q);
  }
  static std::vector<P> Points(MemHandle h) {
    CurveDataLock lock(h);
    // The points are copied out, so a test can keep the vector after the lock is gone and the tool
    // has changed the curve.
    std::vector<P> out;
    for (int32_t i = 0; i < lock->Count(); ++i) out.push_back({lock->Point(i)[0], lock->Point(i)[1], lock->Point(i)[2]});
    return out;
  }
  CGModel* model = nullptr;
};

TEST_F(SplineToolTest, JointsGetSmoothHandlesAndTheEndMakesOneObject) {
  const std::string before = Save(model);
  StartSplineTool();
  Add({0, 0, 0});
  Add({3, 0, 0});
  Add({3, 3, 0});
  CBezier* curve = SplineToolCurve();
  ASSERT_NE(curve, nullptr);
  std::vector<P> pts = Points(curve->curveData);
  // Three joints with two handles between neighbours make 3 + 2 * 2 = 7 points; the joints sit at
  // indices 0, 3 and 6.
  ASSERT_EQ(pts.size(), 7u);
  // The middle joint's handles lie on one line through it.
  const P in = pts[2], joint = pts[3], out = pts[4];
  // A zero cross product puts both handles on one line through the joint; the negative dot product
  // below puts them on opposite sides of it.
  EXPECT_NEAR((in.x - joint.x) * (out.y - joint.y) - (in.y - joint.y) * (out.x - joint.x), 0.0, kSplineTol);
  EXPECT_LT((in.x - joint.x) * (out.x - joint.x) + (in.y - joint.y) * (out.y - joint.y), 0.0);
  // One undo step per point until the end.
  UndoStep(CurrentJournal());
  // One step takes back a joint and its two handles, 7 to 4. The same curve pointer is read after
  // the undo and the redo, so the object has to survive both.
  EXPECT_EQ(Points(curve->curveData).size(), 4u);
  RedoStep(CurrentJournal());
  EXPECT_EQ(Points(curve->curveData).size(), 7u);
  double last[3];
  LastSplinePoint(last);
  ExpectAt(last, {3, 3, 0});
  EndSplineTool();
  EXPECT_EQ(SplineToolCurve(), nullptr);
  const auto curves = ChildrenOf<CBezier>(model->objectRoot);
  ASSERT_EQ(curves.size(), 1u);
  double p[3];
  curves[0]->PointAt(0.0, p);
  ExpectAt(p, {0, 0, 0});
  curves[0]->PointAt(1.0, p);
  ExpectAt(p, {3, 3, 0});
  UndoStep(CurrentJournal());
  EXPECT_TRUE(ChildrenOf<CBezier>(model->objectRoot).empty());
  EXPECT_TRUE(Save(model) == before) << "the points' steps went with the end";
}

TEST_F(SplineToolTest, TangentsMirrorUnlessTheJointBreaks) {
  StartSplineTool();
  Add({0, 0, 0});
  Add({4, 0, 0});
  // The drag lies (1, 2) from the joint at (4, 0), so the mirrored handle is expected at (4 - 1, 0
  // - 2) = (3, -2).
  const double drag[3] = {5, 2, 0};
  SetSplineTangent(drag, 0);
  EXPECT_EQ(SplineTangentSet(), 1);
  Add({8, 0, 0});
  std::vector<P> pts = Points(SplineToolCurve()->curveData);
  ASSERT_EQ(pts.size(), 7u);
  // Incoming handle mirrored away from the drag, the outgoing one towards it.
  EXPECT_NEAR(pts[2].x, 3.0, kSplineTol);
  EXPECT_NEAR(pts[2].y, -2.0, kSplineTol);
  EXPECT_NEAR(pts[4].x, 5.0, kSplineTol);
  EXPECT_NEAR(pts[4].y, 2.0, kSplineTol);
  // The tangent belongs to one joint only: adding the next point uses it up and clears the flag.
  EXPECT_EQ(SplineTangentSet(), 0);
  const double other[3] = {9, -3, 0};
  SetSplineTangent(other, 1);
  Add({12, 0, 0});
  pts = Points(SplineToolCurve()->curveData);
  // The joint at (8, 0) has index 6, so index 7 is its outgoing handle, left exactly where the
  // drag put it.
  ASSERT_EQ(pts.size(), 10u);
  EXPECT_NEAR(pts[7].x, 9.0, kSplineTol) << "a broken joint keeps the dragged handle";
  EXPECT_NEAR(pts[7].y, -3.0, kSplineTol);
}

TEST_F(SplineToolTest, OneStraightSegmentIsALineAndOnePointIsNothing) {
  StartSplineTool();
  Add({1, 1, 0});
  EndSplineTool();
  EXPECT_TRUE(ChildrenOf<CGObj>(model->objectRoot).empty());
  StartSplineTool();
  Add({1, 1, 0});
  Add({4, 5, 0});
  // No tangent was dragged, so the one segment is straight and becomes a CLine from (1, 1) to (4,
  // 5).
  EndSplineTool();
  const auto lines = ChildrenOf<CLine>(model->objectRoot);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(ChildrenOf<CBezier>(model->objectRoot).empty());
  double p[3];
  lines[0]->PointAt(1.0, p);
  ExpectAt(p, {4, 5, 0});
}

TEST_F(SplineToolTest, TheWordsDrawACurveFromAScript) {
  InstallCurveWords();
  StartArcModule();
  SetScriptRegistrar(kRegistrarTools, &RegisterAppExternals);
  ASSERT_TRUE(StartInterpreter());
  ASSERT_NE(IntrprtSpaceNew(3000), 0);
  IntrprtSpaceSelect(1);
  // The joints are (0, 0), then (2, 1) moved to (4, 1), then (6, 3). The script ends the tool only
  // if the last point reads back as 6 and no tangent is pending.
  const char text[] =
      "real a[3]; real b[3]; real z[3]; void test() { ISplineTool(); AddSplinePt(a); "
      "b[0] = 2.0; b[1] = 1.0; AddSplinePt(b); b[0] = 4.0; ReplaceSplinePt(b); DrawSplineObj(); "
      "a[0] = 6.0; a[1] = 3.0; AddSplinePt(a); LastSplinePt(z); "
      "if (z[0] == 6.0) { if (SplineTanSet() == 0) { EndSplineTool(); } } } test();";
  RunScriptText(text, static_cast<int32_t>(sizeof text - 1));
  EXPECT_FALSE(IntrprtErrorPending()) << IntrprtErrorCode() << " " << IntrprtMessage();
  IntrprtRelease();
  SetScriptRegistrar(kRegistrarTools, nullptr);
  RemoveCurveWords();
  const auto curves = ChildrenOf<CBezier>(model->objectRoot);
  ASSERT_EQ(curves.size(), 1u);
  double p[3];
  // With two segments, 0.5 falls on the joint between them, which shows that ReplaceSplinePt moved
  // it from x = 2 to x = 4.
  curves[0]->PointAt(0.5, p);
  ExpectAt(p, {4, 1, 0});
}

}  // namespace
