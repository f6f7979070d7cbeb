// Glue: selected curves whose ends meet on the screen become paths, one undo step
// for all of them; and the joining of two curve data with a corner at a kink.
#include <cmath>
#include <string>
#include <vector>

#include "core/Journal.h"
#include "curves/BezierEval.h"
#include "curves/CBezier.h"
#include "curves/CurveEdit.h"
#include "curves/Glue.h"
#include "model/editing/CGSelect.h"
#include "model/GeometryHelpers.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "tests/curves/ArchCurve.h"
#include "tests/curves/CurveTestSupport.h"
#include "tests/curves/PolylineTestSupport.h"

namespace {

class AppendCurveDataTest : public CurveTest {};

TEST_F(AppendCurveDataTest, AKinkBecomesACornerAndTangentPiecesDoNot) {
  struct Case {
    const char* what;
    std::vector<double> b;  // the second piece, from (3, 0, 0)
    bool corner;
    bool straight;
  };
  const std::vector<Case> cases = {
      {"a right angle", {3, 0, 0, 3, 1, 0, 3, 2, 0, 3, 3, 0}, true, true},
      {"straight on", {3, 0, 0, 4, 0, 0, 5, 0, 0, 6, 0, 0}, false, true},
      {"a tangent bend", {3, 0, 0, 4, 0, 0, 5, 1, 0, 5, 2, 0}, false, false},
  };
  for (const Case& c : cases) {
    MemHandle a = Make(3, 3, {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0});
    MemHandle b = Make(3, 3, c.b);
    Rec(a).SetFlags(kCurveFlagStraight);
    if (c.straight) Rec(b).SetFlags(kCurveFlagStraight);
    const int32_t handlesBefore = MemGetStats().liveHandles;
    ASSERT_TRUE(AppendCurveData(&a, b)) << c.what;
    Disown(b);
    EXPECT_FALSE(MemHandleValid(b)) << c.what << ": B is released";
    EXPECT_LE(MemGetStats().liveHandles, handlesBefore) << c.what;
    const CurveData rec = Rec(a);
    ASSERT_EQ(rec.Count(), 7) << c.what;
    EXPECT_EQ(rec.Segments(), 2);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(rec.Point(6)[k], c.b[9 + k]) << c.what;
    EXPECT_EQ((rec.Flags() & kCurveFlagStraight) != 0, c.straight) << c.what;
    ASSERT_EQ(rec.JointFlag(), 1);
    if (c.corner) {
      ASSERT_EQ(rec.CornerCount(), 1) << c.what;
      EXPECT_EQ(CornerParamAt(rec, 0), rec.JointTable()[1]);
    } else {
      EXPECT_EQ(rec.CornerCount(), 0) << c.what;
    }
  }
}

TEST_F(AppendCurveDataTest, CornersOfBothPiecesMoveToTheirJointsInTheWhole) {
  MemHandle a = Make(3, 3, {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 3, 1, 0, 3, 2, 0, 3, 3, 0});
  MemHandle b = Make(3, 3, {3, 3, 0, 4, 3, 0, 5, 3, 0, 6, 3, 0, 6, 4, 0, 6, 5, 0, 6, 6, 0});
  for (MemHandle* h : {&a, &b}) {
    EnsureJointParams(h);
    AddCornerParam(Rec(*h), Rec(*h).JointTable()[1]);
  }
  ASSERT_TRUE(AppendCurveData(&a, b));
  Disown(b);
  const CurveData rec = Rec(a);
  ASSERT_EQ(rec.Segments(), 4);
  ASSERT_EQ(rec.CornerCount(), 3);
  for (int j = 1; j <= 3; ++j) EXPECT_GE(FindCornerParam(rec, rec.JointTable()[j]), 0) << j;
}

TEST_F(AppendCurveDataTest, DataOfDifferentShapesAreNotJoined) {
  MemHandle a = Make(3, 3, {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0});
  MemHandle b = Make(2, 3, {3, 0, 0, 4, 0, 0, 5, 0, 0});
  EXPECT_FALSE(AppendCurveData(&a, b));
  EXPECT_EQ(Rec(a).Count(), 4);
  EXPECT_TRUE(MemHandleValid(b));
}

// ---- The word ----

class GlueTest : public PolylineTest {
 protected:
  void SelectAll(std::initializer_list<CGObj*> objects) {
    for (CGObj* o : objects) model->selection->AddObj(o, 1);
  }
  // The pixels between two world points.
  static int32_t Pixels(const double* a, const double* b) {
    int16_t pa[2], pb[2];
    EXPECT_NE(WorldToScreenPoint(a, pa), 0);
    EXPECT_NE(WorldToScreenPoint(b, pb), 0);
    return std::max(std::abs(pa[0] - pb[0]), std::abs(pa[1] - pb[1]));
  }
  // The world points of a path in the order it runs, or reversed so that it starts
  // at `from`.
  static std::vector<P3> FromStart(std::vector<P3> pts, const P3& from) {
    if (!pts.empty() && !Near(pts.front(), from, 1e-9)) std::reverse(pts.begin(), pts.end());
    return pts;
  }
};

// A path broken in three pieces, one of them drawn the other way, becomes one
// polyline; undo gives back the document byte for byte, redo the glued one.
TEST_F(GlueTest, ABrokenPathBecomesOnePolylineAndUndoesByteForByte) {
  EnsureCurrentLayer(model);
  CPolyLine* a = Line({{0, 0, 0}, {2, 0, 0}});
  CPolyLine* b = Line({{2, 2, 0}, {2, 0, 0}});
  CPolyLine* c = Line({{2, 2, 0}, {4, 2, 0}, {4, 4, 0}});
  const std::string before = Save(model);
  SelectAll({a, b, c});
  GlueSelected();
  const auto lines = ChildrenOf<CPolyLine>(model->objectRoot);
  ASSERT_EQ(lines.size(), 1u);
  ExpectPoints(FromStart(WorldPoints(lines[0]), {0, 0, 0}), {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {4, 2, 0}, {4, 4, 0}});
  EXPECT_EQ(ChildrenOf<CBezier>(model->objectRoot).size(), 0u) << "straight pieces stay a polyline";
  const std::string after = Save(model);
  Journal* journal = CurrentJournal();
  UndoStep(journal);
  EXPECT_EQ(ChildrenOf<CPolyLine>(model->objectRoot), (std::vector<CPolyLine*>{a, b, c}));
  EXPECT_TRUE(Save(model) == before) << FirstDifference(Save(model), before);
  RedoStep(journal);
  EXPECT_TRUE(Save(model) == after) << FirstDifference(Save(model), after);
}

// A curve and a polyline meeting become one Bezier curve through both, with a corner
// where they meet at an angle.
TEST_F(GlueTest, ACurveAndAPolylineBecomeOneBezierCurve) {
  EnsureCurrentLayer(model);
  CBezier* arch = AddArchCurve(model);  // (-2, -1) up to (0, 1) and down to (2, -1)
  CPolyLine* foot = Line({{2, -1, 0}, {4, -1, 0}});
  const std::string before = Save(model);
  SelectAll({arch, foot});
  GlueSelected();
  {
    const std::string after = Save(model);
    UndoStep(CurrentJournal());
    EXPECT_TRUE(Save(model) == before) << FirstDifference(Save(model), before);
    RedoStep(CurrentJournal());
    EXPECT_TRUE(Save(model) == after) << FirstDifference(Save(model), after);
  }
  const auto curves = ChildrenOf<CBezier>(model->objectRoot);
  ASSERT_EQ(curves.size(), 1u);
  EXPECT_TRUE(ChildrenOf<CPolyLine>(model->objectRoot).empty());
  CBezier* path = curves[0];
  double p0[3], p1[3];
  path->PointAt(0.0, p0);
  path->PointAt(1.0, p1);
  std::vector<P3> ends = {{p0[0], p0[1], p0[2]}, {p1[0], p1[1], p1[2]}};
  if (ends[0].x > 0) std::swap(ends[0], ends[1]);
  EXPECT_TRUE(Near(ends[0], {-2, -1, 0}, 1e-9)) << ends[0];
  EXPECT_TRUE(Near(ends[1], {4, -1, 0}, 1e-9)) << ends[1];
  // The frame sits at the start point.
  EXPECT_NEAR(path->localMatrix[12], p0[0], 1e-9);
  EXPECT_NEAR(path->localMatrix[13], p0[1], 1e-9);
  CurveDataLock lock(path->curveData);
  EXPECT_EQ(lock->Segments(), 3);
  EXPECT_EQ(lock->CornerCount(), 1) << "the arch meets the foot at an angle";
}

// A closed triangle of three pieces becomes one closed path; a curve that meets
// nothing stays the object it was.
TEST_F(GlueTest, ATriangleClosesAndALoneCurveStays) {
  CPolyLine* a = Line({{0, 0, 0}, {4, 0, 0}});
  CPolyLine* b = Line({{4, 0, 0}, {0, 3, 0}});
  CPolyLine* c = Line({{0, 0, 0}, {0, 3, 0}});
  CPolyLine* lone = Line({{10, 10, 0}, {12, 10, 0}});
  SelectAll({a, b, c, lone});
  GlueSelected();
  const auto lines = ChildrenOf<CPolyLine>(model->objectRoot);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(std::find(lines.begin(), lines.end(), lone), lines.end()) << "the same object";
  ExpectPoints(WorldPoints(lone), {{10, 10, 0}, {12, 10, 0}});
  CPolyLine* triangle = lines[0] == lone ? lines[1] : lines[0];
  const std::vector<P3> pts = WorldPoints(triangle);
  ASSERT_EQ(pts.size(), 4u);
  EXPECT_TRUE(Near(pts.front(), pts.back(), 1e-9)) << "closed";
  EXPECT_NE(triangle->IsClosed(), 0);
}

// Pieces, a lone selected curve and an unselected one mixed under the root: undo
// gives the document back byte for byte (each object at its own place), redo the
// glued one.
TEST_F(GlueTest, UndoKeepsThePlacesOfPiecesBetweenOtherObjects) {
  EnsureCurrentLayer(model);
  CPolyLine* a = Line({{0, 0, 0}, {2, 0, 0}});
  CPolyLine* lone = Line({{10, 10, 0}, {12, 10, 0}});
  CPolyLine* b = Line({{2, 0, 0}, {2, 2, 0}});
  CPolyLine* other = Line({{20, 0, 0}, {22, 0, 0}});
  const std::string before = Save(model);
  SelectAll({a, lone, b});
  GlueSelected();
  EXPECT_EQ(ChildrenOf<CPolyLine>(model->objectRoot).size(), 3u);
  const std::string after = Save(model);
  Journal* journal = CurrentJournal();
  UndoStep(journal);
  EXPECT_EQ(ChildrenOf<CPolyLine>(model->objectRoot), (std::vector<CPolyLine*>{a, lone, b, other}));
  EXPECT_TRUE(Save(model) == before) << FirstDifference(Save(model), before);
  RedoStep(journal);
  EXPECT_TRUE(Save(model) == after) << FirstDifference(Save(model), after);
}

// Ends a pixel apart are joined; ends many pixels apart are not.
TEST_F(GlueTest, OnlyEndsThatMeetOnTheScreenAreJoined) {
  const double a0[3] = {0, 0, 0};
  double unit[3] = {1, 0, 0};
  const int32_t perUnit = Pixels(a0, unit);
  ASSERT_GT(perUnit, 8) << "a unit spans some pixels";
  const double near = 0.9 / perUnit, far = 6.0 / perUnit;
  for (const double gap : {near, far}) {
    CPolyLine* a = Line({{0, 0, 0}, {2, 0, 0}});
    CPolyLine* b = Line({{2 + gap, 0, 0}, {2 + gap, 2, 0}});
    model->selection->DeselectAll();
    SelectAll({a, b});
    GlueSelected();
    const size_t left = ChildrenOf<CPolyLine>(model->objectRoot).size();
    EXPECT_EQ(left, gap == near ? 1u : 2u) << gap * perUnit << " pixels";
    for (CPolyLine* l : ChildrenOf<CPolyLine>(model->objectRoot)) {
      model->selection->DeselectObj(l);
      l->Detach(nullptr, nullptr);
      l->DeleteTree();
    }
  }
}

// A held curve cannot be glued: error 13/101, and it stays with its owner.
TEST_F(GlueTest, AHeldCurveIsRefused) {
  CPolyLine* a = Line({{0, 0, 0}, {2, 0, 0}});
  CPolyLine* held = Line({{2, 0, 0}, {2, 2, 0}});
  held->linkFlags |= kLinkInternal;
  SelectAll({a, held});
  GlueSelected();
  ErrRecord r;
  ASSERT_NE(ErrGet(kErrTools, &r), 0);
  EXPECT_EQ(r.code, kToolErrGlueHeld);
  ResetErrorHandler(kErrTools);
  EXPECT_EQ(held->parent, model->objectRoot);
  ExpectPoints(WorldPoints(held), {{2, 0, 0}, {2, 2, 0}});
}

// A polyline standing for a trim curve of a surface ("TRIM") or a trim chain
// ("STRM", which derives from it), held by its surface as trims are.
class TrimStandIn : public CPolyLine {
 public:
  TypeTag GetTag() const override { return tag; }
  TypeTag tag = MakeTag("TRIM");
};

std::vector<CGObj*> gTrimsHanded;
void CollectTrims(std::vector<CGObj*>* trims) { gTrimsHanded = *trims; }
void CollectPath(CCurve* curve, void* datum) { static_cast<std::vector<CCurve*>*>(datum)->push_back(curve); }

// Trims never join ordinary curves on the screen: they are taken out of the list,
// in the order met, and handed to the trim join; the rest glue as before.
TEST_F(GlueTest, TrimCurvesGoToTheTrimJoin) {
  EnsureCurrentLayer(model);
  CPolyLine* a = Line({{0, 0, 0}, {2, 0, 0}});
  CPolyLine* b = Line({{2, 0, 0}, {2, 2, 0}});
  const auto trimAt = [&](TypeTag tag, P3 from, P3 to) {
    auto* t = CObject::New<TrimStandIn>();
    t->InitPolyline(model->objectRoot);
    t->tag = tag;
    const double p[3] = {from.x, from.y, from.z}, q[3] = {to.x, to.y, to.z};
    t->AddPoint(p);
    t->AddPoint(q);
    t->linkFlags |= kLinkInternal;
    return t;
  };
  // Both trims meet the lines' ends on the screen.
  TrimStandIn* trim = trimAt(MakeTag("TRIM"), {2, 2, 0}, {5, 2, 0});
  TrimStandIn* chain = trimAt(MakeTag("STRM"), {0, 0, 0}, {0, -3, 0});

  std::vector<CGObj*> list{a, trim, b, chain};
  std::vector<CGObj*> trims;
  TakeTrimCurves(&list, &trims);
  EXPECT_EQ(trims, (std::vector<CGObj*>{trim, chain}));
  EXPECT_EQ(list, (std::vector<CGObj*>{a, b}));

  for (const bool joinInstalled : {false, true}) {
    gTrimsHanded.clear();
    const GlueTrimCurvesFn before = SetGlueTrimCurves(joinInstalled ? &CollectTrims : nullptr);
    std::vector<CGObj*> glue{chain, b, trim, a};
    std::vector<CCurve*> paths;
    GlueCurveList(&glue, &CollectPath, &paths);
    SetGlueTrimCurves(before);
    // No held-curve refusal: the held trims never reached the screen join.
    EXPECT_EQ(ErrGet(kErrTools), 0) << joinInstalled;
    EXPECT_EQ(gTrimsHanded, joinInstalled ? (std::vector<CGObj*>{chain, trim}) : std::vector<CGObj*>{});
    ASSERT_EQ(paths.size(), 1u) << joinInstalled;
    auto* path = dynamic_cast<CPolyLine*>(paths[0]);
    ASSERT_NE(path, nullptr);
    ExpectPoints(FromStart(WorldPoints(path), {0, 0, 0}), {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}});
    for (TrimStandIn* t : {trim, chain}) {
      EXPECT_EQ(t->parent, model->objectRoot);
      EXPECT_EQ(t->PointCount(), 2);
    }
    // The next round glues fresh lines.
    a = Line({{0, 0, 0}, {2, 0, 0}});
    b = Line({{2, 0, 0}, {2, 2, 0}});
    for (CCurve* c : paths) c->DeleteTree();
  }
}

}  // namespace
