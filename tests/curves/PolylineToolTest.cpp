// The polyline tool: points clicked in with one undo step each, the end that trades
// those steps for one added object (a line for two points, a polyline closed when its
// ends meet on the screen), the geometry builder's entries, polylines through the
// joints of curve data, and "Smooth" turning selected polylines into Bezier curves.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/Journal.h"
#include "curves/CBezier.h"
#include "curves/CLine.h"
#include "curves/CPoints.h"
#include "curves/CurveWords.h"
#include "model/words/ToolWordList.h"
#include "curves/GeomHelpers.h"
#include "curves/PolylineTool.h"
#include "model/editing/CGSelect.h"
#include "model/editing/CWorkPlane.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "script/Compiler.h"
#include "script/Intrprt.h"
#include "script/Registration.h"
#include "tests/curves/PolylineTestSupport.h"

namespace {

// A document looking straight at the x-y plane, 36 pixels a unit, with a working plane.
class PolylineToolTest : public CurveDocumentTest {
 protected:
  void SetUp() override {
    CurveDocumentTest::SetUp();
    if (HasFatalFailure()) return;
    StartWorkPlanes();
    model = NewDocument(nullptr, 0.5, 400);
    ResetPolylineTool();
  }
  void TearDown() override {
    ResetPolylineTool();
    DeleteDocuments();
    QuitWorkPlanes();
    CurveDocumentTest::TearDown();
  }

  static void Add(const P3& p) {
    const double q[3] = {p.x, p.y, p.z};
    AddPolylineToolPoint(q);
  }
  static void AddBuilder(const P3& p) {
    const double q[3] = {p.x, p.y, p.z};
    AddBuilderPolylinePt(q);
  }
  // The journal's steps, newest first.
  static std::vector<Change*> Steps() {
    std::vector<Change*> out;
    if (Journal* j = CurrentJournal())
      for (LNode* n = j->head; n != nullptr; n = n->next) out.push_back(static_cast<Change*>(n));
    return out;
  }
  // An object added before the tool starts, with its own step.
  CLine* Earlier() {
    const double a[3] = {5, 5, 0}, b[3] = {6, 5, 0};
    return MakeLineObject(a, b, 0);
  }
  static std::vector<P3> CurvePoints(MemHandle data) {
    CurveDataLock lock(data);
    std::vector<P3> out;
    for (int32_t i = 0; i < lock->Count(); ++i) out.push_back({lock->Point(i)[0], lock->Point(i)[1], lock->Point(i)[2]});
    return out;
  }
  static std::vector<P3> Points(const CPolyLine* line) { return PolylineTest::Points(line); }
  static std::vector<P3> WorldPoints(CPolyLine* line) { return PolylineTest::WorldPoints(line); }
  // A polyline of the document, its points as given (local = world).
  CPolyLine* Polyline(const std::vector<P3>& pts) { return PolylineTest::AddLine(model, pts); }

  CGModel* model = nullptr;
};

TEST_F(PolylineToolTest, TheWordsBuildAPolylineInTheStartedInterpreter) {
  InstallCurveWords();
  SetScriptRegistrar(kRegistrarTools, &RegisterAppExternals);
  ASSERT_TRUE(StartInterpreter());
  ASSERT_NE(IntrprtSpaceNew(2000), 0);
  IntrprtSpaceSelect(1);
  // A point is made only when the count and the last point read back as expected.
  const char text[] =
      "real a[3]; real b[3]; real c[3]; real z[3]; "
      "void check() { LastPLinePt(z); if (PLinePtCount() == 0) { if (z[0] == 0.0) { MakePoint(c); } } } "
      "void test() { "
      "check(); IPLineTool(); check(); "
      "a[0] = 1.0; AddPLinePt(a); b[0] = 3.0; b[1] = 2.0; AddPLinePt(b); c[0] = 9.0; AddPLinePt(c); "
      "c[1] = 4.0; ReplacePLinePt(c); LastPLinePt(z); "
      "if (PLinePtCount() == 3) { if (z[1] == 4.0) { MakePoint(z); } } "
      "DrawPLineObj(); EndPLineTool(); } "
      "test();";
  RunScriptText(text, static_cast<int32_t>(sizeof text - 1));
  EXPECT_FALSE(IntrprtErrorPending()) << IntrprtErrorCode() << " " << IntrprtMessage();
  IntrprtRelease();
  SetScriptRegistrar(kRegistrarTools, nullptr);
  RemoveCurveWords();
  EXPECT_EQ(PolylineToolCurve(), nullptr);
  const auto polylines = ChildrenOf<CPolyLine>(model->objectRoot);
  const auto points = ChildrenOf<CPoints>(model->objectRoot);
  ASSERT_EQ(polylines.size(), 1u);
  ASSERT_EQ(points.size(), 3u) << "two empty reads and one full one";
  EXPECT_EQ(points[0]->localMatrix[12], 9.0);
  EXPECT_EQ(points[0]->localMatrix[13], 4.0);
  ExpectPoints(WorldPoints(polylines[0]), {{1, 0, 0}, {3, 2, 0}, {9, 4, 0}});
  // Its origin is the first point in the working plane's axes.
  EXPECT_EQ(polylines[0]->localMatrix[12], 1.0);
  ExpectPoints(Points(polylines[0]), {{0, 0, 0}, {2, 2, 0}, {8, 4, 0}});
}

// Two points are a line made by "MakeLine"; the point steps leave the journal and the
// line's step takes their place above the older ones.
TEST_F(PolylineToolTest, TwoPointsMakeALineAndTheirStepsLeaveTheJournal) {
  Earlier();
  const std::vector<Change*> before = Steps();
  StartPolylineTool();
  Add({0, 0, 0});
  Add({2, 1, 0});
  EXPECT_EQ(PolylineToolSteps(), 2);
  EXPECT_EQ(Steps().size(), before.size() + 2);
  EndPolylineTool();
  EXPECT_EQ(PolylineToolCurve(), nullptr);
  EXPECT_EQ(PolylineToolSteps(), 0);
  const auto lines = ChildrenOf<CLine>(model->objectRoot);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(ChildrenOf<CPolyLine>(model->objectRoot).empty());
  double end[3];
  lines[0]->PointAt(1, end);
  EXPECT_TRUE(Near({end[0], end[1], end[2]}, {2, 1, 0}));
  const std::vector<Change*> after = Steps();
  ASSERT_EQ(after.size(), before.size() + 1);
  EXPECT_EQ(after[0]->target, lines[0]);
  EXPECT_EQ(after[1], before[0]);
  EXPECT_EQ(CurrentJournal()->position, after[0]);
}

// Three points, one undone: exactly the two applied point steps and the undone one
// go; the step recorded before the tool stays. With all three the result is a polyline.
TEST_F(PolylineToolTest, TheEndDropsExactlyTheToolsSteps) {
  struct Case {
    int32_t undos;
    bool polyline;
  };
  for (const Case c : {Case{1, false}, Case{0, true}}) {
    Earlier();
    const std::vector<Change*> before = Steps();
    StartPolylineTool();
    Add({0, 0, 0});
    Add({2, 0, 0});
    Add({2, 2, 0});
    for (int i = 0; i < c.undos; ++i) UndoStep(CurrentJournal());
    EXPECT_EQ(PolylineToolPointCount(), 3 - c.undos);
    EXPECT_EQ(PolylineToolSteps(), 3 - c.undos);
    EndPolylineTool();
    const std::vector<Change*> after = Steps();
    ASSERT_EQ(after.size(), before.size() + 1) << c.undos;
    EXPECT_EQ(after[1], before[0]);
    CGObj* made = dynamic_cast<CGObj*>(after[0]->target);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(ObjectDerivesFrom(made, kTagPolyline), c.polyline);
    EXPECT_EQ(ObjectDerivesFrom(made, kTagLine), !c.polyline);
  }
}

// The tool's rubber band is one more point that follows the pointer; at the end the
// script puts it back onto the last clicked point, and the end drops that repeat:
// what is made is what was clicked, whatever the band did.
TEST_F(PolylineToolTest, ABandPutBackOntoTheLastPointIsNoSegment) {
  struct Case {
    const char* name;
    std::vector<P3> clicked;
    bool band;  // a band point was added, moved, and put back
    int32_t lines, polylines;
    std::vector<P3> points;  // the polyline's world points
  };
  const Case cases[] = {
      {"three points and a band", {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}}, true, 0, 1, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}}},
      {"three points without a band", {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}}, false, 0, 1, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}}},
      {"two points and a band", {{0, 0, 0}, {3, 1, 0}}, true, 1, 0, {}},
      {"one point and a band", {{1, 1, 0}}, true, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t linesBefore = ChildrenOf<CLine>(model->objectRoot).size();
    const size_t polylinesBefore = ChildrenOf<CPolyLine>(model->objectRoot).size();
    StartPolylineTool();
    for (const P3& p : c.clicked) Add(p);
    if (c.band) {
      Add({7, 5, 0});
      const double elsewhere[3] = {6, -4, 0};
      ReplacePolylineToolPoint(elsewhere);
      const P3& last = c.clicked.back();
      const double back[3] = {last.x, last.y, last.z};
      ReplacePolylineToolPoint(back);
      EXPECT_EQ(PolylineToolPointCount(), static_cast<int32_t>(c.clicked.size()) + 1);
    }
    EndPolylineTool();
    const auto lines = ChildrenOf<CLine>(model->objectRoot);
    const auto polylines = ChildrenOf<CPolyLine>(model->objectRoot);
    EXPECT_EQ(lines.size(), linesBefore + c.lines);
    ASSERT_EQ(polylines.size(), polylinesBefore + c.polylines);
    if (c.polylines > 0) ExpectPoints(WorldPoints(polylines[0]), c.points);
    if (c.lines > 0) {
      double end[3];
      lines[0]->PointAt(1, end);
      EXPECT_TRUE(Near({end[0], end[1], end[2]}, c.clicked.back()));
    }
  }
}

// Undo and redo of the points follow the clicks; a repeated click stored nothing, so
// its step takes nothing away and gives nothing back.
TEST_F(PolylineToolTest, PointStepsUndoAndRedoTheClicks) {
  StartPolylineTool();
  Add({0.5, 0, 0});
  Add({1, 0, 0});
  Add({1, 0, 0});
  EXPECT_EQ(PolylineToolPointCount(), 2);
  EXPECT_EQ(PolylineToolSteps(), 3);
  Journal* journal = CurrentJournal();
  const struct {
    bool undo;
    int32_t count;
    int32_t steps;
  } moves[] = {{true, 2, 2}, {true, 1, 1}, {false, 2, 2}, {false, 2, 3}, {true, 2, 2}, {true, 1, 1}, {true, 0, 0}};
  for (const auto& m : moves) {
    if (m.undo) {
      UndoStep(journal);
    } else {
      RedoStep(journal);
    }
    EXPECT_EQ(PolylineToolPointCount(), m.count);
    EXPECT_EQ(PolylineToolSteps(), m.steps);
  }
  RedoStep(journal);
  double last[3];
  LastPolylineToolPoint(last);
  EXPECT_TRUE(Near({last[0], last[1], last[2]}, {0.5, 0, 0}));
  // A new tool drops the old curve's steps: they cannot act on the new one.
  const size_t held = Steps().size();
  StartPolylineTool();
  EXPECT_EQ(Steps().size(), held - 3);
  EXPECT_EQ(PolylineToolPointCount(), 0);
}

TEST_F(PolylineToolTest, WithoutACurveTheWordsDoNothing) {
  double last[3] = {7, 7, 7};
  LastPolylineToolPoint(last);
  EXPECT_TRUE(Near({last[0], last[1], last[2]}, {0, 0, 0}));
  EXPECT_EQ(PolylineToolPointCount(), 0);
  const size_t steps = Steps().size();
  Add({1, 1, 0});
  const double p[3] = {1, 2, 3};
  ReplacePolylineToolPoint(p);
  DrawPolylineTool();
  EndPolylineTool();
  EXPECT_EQ(Steps().size(), steps);
  EXPECT_TRUE(ChildrenOf<CGObj>(model->objectRoot).empty());
  // A started curve without points answers the zero point too.
  StartPolylineTool();
  std::fill(last, last + 3, 7.0);
  LastPolylineToolPoint(last);
  EXPECT_EQ(last[0], 0.0);
  EndPolylineTool();
  EXPECT_TRUE(ChildrenOf<CGObj>(model->objectRoot).empty());
}

// The last point meets the first when it is nearer than twice the pick radius on
// the screen (8 pixels here: 0.15 units are 5, 0.3 units 10).
TEST_F(PolylineToolTest, EndsThatMeetOnTheScreenCloseTheCurve) {
  struct Case {
    double gap;
    bool closed;
  };
  for (const Case c : {Case{0.15, true}, Case{0.3, false}}) {
    StartPolylineTool();
    Add({1, 1, 0});
    Add({3, 1, 0});
    Add({2, 3, 0});
    Add({1 + c.gap, 1, 0});
    EndPolylineTool();
    const auto polylines = ChildrenOf<CPolyLine>(model->objectRoot);
    ASSERT_FALSE(polylines.empty());
    CPolyLine* made = polylines[0];
    EXPECT_EQ(made->IsClosed(), c.closed ? 1 : 0) << c.gap;
    const std::vector<P3> pts = Points(made);
    EXPECT_TRUE(Near(pts.back(), c.closed ? P3{0, 0, 0} : P3{c.gap, 0, 0}, c.closed ? 0.0 : 1e-12)) << c.gap;
  }
}

// The finished curve takes the working plane's axes with its origin on the first
// point; its world shape stays.
TEST_F(PolylineToolTest, TheFinishedCurveTakesTheWorkingPlanesFrame) {
  const double o[3] = {0, 0, 0}, h[3] = {0, 1, 0}, v[3] = {0, 0, 1};
  SetWPOrientation(o, h, v);
  StartPolylineTool();
  Add({1, 2, 3});
  Add({1, 4, 3});
  Add({1, 4, 6});
  EndPolylineTool();
  const auto polylines = ChildrenOf<CPolyLine>(model->objectRoot);
  ASSERT_EQ(polylines.size(), 1u);
  CPolyLine* made = polylines[0];
  const double want[16] = {0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 2, 3, 1};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(made->localMatrix[i], want[i], 1e-12) << i;
  ExpectPoints(Points(made), {{0, 0, 0}, {2, 0, 0}, {2, 3, 0}});
  ExpectPoints(WorldPoints(made), {{1, 2, 3}, {1, 4, 3}, {1, 4, 6}});
}

TEST_F(PolylineToolTest, TheEndStepUndoesAndRedoesByteForByte) {
  EnsureCurrentLayer(model);
  Earlier();
  const std::string before = Save(model);
  StartPolylineTool();
  for (const P3& p : {P3{0, 0, 0}, P3{2, 0, 0}, P3{2, 2, 0}, P3{0, 2, 0}}) Add(p);
  EndPolylineTool();
  ASSERT_EQ(ChildrenOf<CPolyLine>(model->objectRoot).size(), 1u);
  const std::string after = Save(model);
  Journal* journal = CurrentJournal();
  UndoStep(journal);
  EXPECT_TRUE(ChildrenOf<CPolyLine>(model->objectRoot).empty());
  EXPECT_TRUE(Save(model) == before) << FirstDifference(Save(model), before);
  RedoStep(journal);
  EXPECT_TRUE(Save(model) == after) << FirstDifference(Save(model), after);
  UndoStep(journal);
  EXPECT_TRUE(Save(model) == before);
}

// ---- Geometry builder entries ----

TEST_F(PolylineToolTest, BuilderEntriesEndByTheirPointCount) {
  enum class End { kPolyline, kOpen, kPolygon };
  struct Case {
    const char* what;
    End end;
    std::vector<P3> pts;
    TypeTag made;  // 0: nothing
    bool recorded;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"one point", End::kPolyline, {{1, 1, 0}}, 0, false, false},
      {"two points", End::kPolyline, {{1, 1, 0}, {3, 1, 0}}, kTagLine, false, false},
      {"three points", End::kPolyline, {{1, 1, 0}, {3, 1, 0}, {3, 4, 0}}, kTagPolyline, false, false},
      {"one point, open", End::kOpen, {{1, 1, 0}}, 0, false, false},
      {"two points, open", End::kOpen, {{1, 1, 0}, {3, 1, 0}}, kTagLine, true, false},
      {"three points, open", End::kOpen, {{1, 1, 0}, {3, 1, 0}, {3, 4, 0}}, kTagPolyline, false, false},
      {"two points, polygon", End::kPolygon, {{1, 1, 0}, {3, 1, 0}}, kTagLine, true, false},
      {"open polygon", End::kPolygon, {{1, 1, 0}, {3, 1, 0}, {3, 4, 0}}, kTagPolyline, false, false},
      {"closed polygon", End::kPolygon, {{1, 1, 0}, {3, 1, 0}, {3, 4, 0}, {1, 1, 0}}, 0, false, true},
  };
  for (const Case& c : cases) {
    const std::vector<Change*> before = Steps();
    const size_t objects = ChildrenOf<CGObj>(model->objectRoot).size();
    StartPolylineTool();
    Add(c.pts[0]);  // the builder's first point has its step
    for (size_t i = 1; i < c.pts.size(); ++i) AddBuilder(c.pts[i]);
    EXPECT_EQ(PolylineToolSteps(), 1) << c.what;
    const BuilderPolylineEnd r = c.end == End::kPolyline ? EndBuilderPolyline()
                                 : c.end == End::kOpen   ? EndBuilderOpenPolyline()
                                                         : EndBuilderPolygon();
    EXPECT_EQ(PolylineToolCurve(), nullptr) << c.what;
    EXPECT_EQ(PolylineToolSteps(), 0) << c.what;
    EXPECT_EQ(r.refused, c.refused ? 1 : 0) << c.what;
    EXPECT_EQ(r.recorded, c.recorded ? 1 : 0) << c.what;
    // The point step is gone; only "MakeLine" leaves a step of its own.
    EXPECT_EQ(Steps().size(), before.size() + (c.recorded ? 1 : 0)) << c.what;
    EXPECT_EQ(ChildrenOf<CGObj>(model->objectRoot).size(), objects + (c.made != 0 ? 1 : 0)) << c.what;
    if (c.made == 0) {
      EXPECT_EQ(r.made, nullptr) << c.what;
      continue;
    }
    ASSERT_NE(r.made, nullptr) << c.what;
    EXPECT_EQ(r.made->parent, model->objectRoot) << c.what;
    EXPECT_EQ(r.made->GetTag(), c.made) << c.what;
    if (auto* made = dynamic_cast<CPolyLine*>(r.made)) {
      EXPECT_EQ(made->localMatrix[12], 1.0) << c.what;
      ExpectPoints(WorldPoints(made), c.pts);
    } else {
      double end[3];
      static_cast<CLine*>(r.made)->PointAt(1, end);
      EXPECT_TRUE(Near({end[0], end[1], end[2]}, c.pts[1])) << c.what;
    }
  }
}

// Points are (i, i, 1) (weighted points (i, i, 1, 1)); "flat" data has every point at
// the origin, so its joints coincide and one point is left.
TEST_F(PolylineToolTest, PolylinesThroughTheJointsOfCurveData) {
  struct Case {
    const char* what;
    int32_t degree, count, dimension;
    int32_t bytesShort;  // the block is this much smaller than its header says
    bool flat;
    std::vector<P3> want;  // world points; empty: no polyline
  };
  const std::vector<Case> cases = {
      {"two cubic segments", 3, 7, 3, 0, false, {{0, 0, 1}, {3, 3, 1}, {6, 6, 1}}},
      {"straight segments", 1, 3, 3, 0, false, {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}}},
      {"weighted points", 3, 4, 4, 0, false, {{0, 0, 1}, {3, 3, 1}}},
      {"joints that coincide", 1, 3, 3, 0, true, {{0, 0, 0}}},
      {"one point", 3, 1, 3, 0, false, {}},
      {"no degree", 0, 4, 3, 0, false, {}},
      {"short block", 3, 7, 3, 16, false, {}},
  };
  for (const Case& c : cases) {
    const MemHandle h = MemNewHandle(CurveDataSize(c.count, c.dimension) - c.bytesShort - kCurveSpareBytes);
    ASSERT_NE(h, 0u);
    {
      const CurveData rec(MemHandleDref(h));
      rec.SetDegree(c.degree);
      rec.SetDimension(c.dimension);
      rec.SetCount(c.count);
      if (c.bytesShort == 0)
        for (int32_t i = 0; i < c.count; ++i)
          for (int k = 0; k < c.dimension; ++k) rec.Point(i)[k] = c.flat ? 0.0 : k < 2 ? i : 1.0;
    }
    CPolyLine* line = PolylineFromCurveData(h);
    MemHandleRelease(h);
    if (c.want.empty()) {
      EXPECT_EQ(line, nullptr) << c.what;
      continue;
    }
    ASSERT_NE(line, nullptr) << c.what;
    EXPECT_EQ(line->parent, nullptr) << c.what;
    EXPECT_NE(line->objFlags & kObjChangedAndDirty, 0) << c.what;
    // The origin sits on the first joint.
    EXPECT_TRUE(Near(Points(line)[0], {0, 0, 0}, 0.0)) << c.what;
    EXPECT_EQ(line->localMatrix[14], c.want[0].z) << c.what;
    std::vector<P3> world;
    for (const P3& p : Points(line))
      world.push_back({p.x + line->localMatrix[12], p.y + line->localMatrix[13], p.z + line->localMatrix[14]});
    ExpectPoints(world, c.want, 0.0);
    line->Delete();
  }
}

// ---- Smooth ----

// Worked by hand: each corner is the control point of a quadratic piece from the
// middle of one side to the middle of the next, its inner cubic points two thirds of
// the way to the corner.
TEST_F(PolylineToolTest, SmoothingRaisesQuadraticPiecesToCubics) {
  struct Case {
    const char* what;
    std::vector<P3> polyline;
    std::vector<P3> want;
  };
  const double t = 1.0 / 3, f = 5.0 / 3;
  const std::vector<Case> cases = {
      {"open, four points",
       {{0, 0, 0}, {3, 0, 0}, {3, 3, 0}, {6, 3, 0}},
       {{0, 0, 0}, {2, 0, 0}, {3, 0.5, 0}, {3, 1.5, 0}, {3, 2.5, 0}, {4, 3, 0}, {6, 3, 0}}},
      {"closed, five points",
       {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 0}},
       {{0, 1, 0}, {0, t, 0}, {t, 0, 0}, {1, 0, 0}, {f, 0, 0}, {2, t, 0}, {2, 1, 0}, {2, f, 0}, {f, 2, 0},
        {1, 2, 0}, {t, 2, 0}, {0, f, 0}, {0, 1, 0}}},
      {"open, three points", {{0, 0, 0}, {3, 0, 0}, {3, 3, 0}}, {{0, 0, 0}, {2, 0, 0}, {3, 1, 0}, {3, 3, 0}}},
  };
  for (const Case& c : cases) {
    CPolyLine* line = Polyline(c.polyline);
    const MemHandle data = PolylineToSmoothCurveData(line);
    ASSERT_NE(data, 0u) << c.what;
    {
      CurveDataLock lock(data);
      EXPECT_EQ(lock->Degree(), 3);
      EXPECT_EQ(lock->Dimension(), 3);
      EXPECT_EQ(lock->Rational(), 0);
    }
    ExpectPoints(CurvePoints(data), c.want, 1e-12);
    ReleaseCurveData(data);
  }
  EXPECT_EQ(PolylineToSmoothCurveData(Polyline({{0, 0, 0}, {1, 0, 0}})), 0u);
  // Curve data counts at most 32767 points: 10924 open points give exactly that.
  std::vector<P3> many;
  for (int32_t i = 0; i < 10925; ++i) many.push_back({static_cast<double>(i), static_cast<double>(i % 2), 0});
  EXPECT_EQ(PolylineToSmoothCurveData(Polyline(many)), 0u);
  many.pop_back();
  const MemHandle most = PolylineToSmoothCurveData(Polyline(many));
  ASSERT_NE(most, 0u);
  EXPECT_EQ(CurveDataLock(most)->Count(), 32767);
  ReleaseCurveData(most);
  EXPECT_EQ(PolylineToSmoothCurveData(nullptr), 0u);
}

// "Smooth" puts a Bezier curve in each selected polyline's place (as one step each),
// leaves other objects alone, and beeps when it converted nothing.
TEST_F(PolylineToolTest, SmoothReplacesSelectedPolylinesWithUndo) {
  EnsureCurrentLayer(model);
  Earlier();
  CPolyLine* open = Polyline({{0, 0, 0}, {3, 0, 0}, {3, 3, 0}, {6, 3, 0}});
  CPolyLine* closed = Polyline({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 0}});
  open->localMatrix[12] = 10;  // placed away from the origin
  CLine* line = ChildrenOf<CLine>(model->objectRoot)[0];
  const std::string before = Save(model);
  const MemHandle want = PolylineToSmoothCurveData(open);

  model->selection->AddObj(line, 0);
  SmoothSelected();
  EXPECT_EQ(pBeeperCount(), 1) << "nothing to convert";
  EXPECT_TRUE(Save(model) == before);

  model->selection->AddObj(open, 1);
  model->selection->AddObj(closed, 1);
  SmoothSelected();
  EXPECT_EQ(pBeeperCount(), 1);
  EXPECT_TRUE(ChildrenOf<CPolyLine>(model->objectRoot).empty());
  const auto curves = ChildrenOf<CBezier>(model->objectRoot);
  ASSERT_EQ(curves.size(), 2u);
  // Each in its polyline's place: the open one was the second child, the closed one the third.
  const std::vector<CGObj*> order = ChildrenOf<CGObj>(model->objectRoot);
  ASSERT_EQ(order.size(), 3u);
  auto* smoothOpen = dynamic_cast<CBezier*>(order[1]);
  auto* smoothClosed = dynamic_cast<CBezier*>(order[2]);
  ASSERT_NE(smoothOpen, nullptr);
  ASSERT_NE(smoothClosed, nullptr);
  EXPECT_EQ(smoothOpen->localMatrix[12], 10.0);
  EXPECT_EQ(smoothOpen->curveFlags & kCurveSmoothClosed, 0);
  EXPECT_NE(smoothClosed->curveFlags & kCurveSmoothClosed, 0);
  ExpectPoints(CurvePoints(smoothOpen->curveData), CurvePoints(want), 0.0);
  ReleaseCurveData(want);
  const std::string after = Save(model);

  Journal* journal = CurrentJournal();
  UndoStep(journal);
  UndoStep(journal);
  EXPECT_EQ(ChildrenOf<CPolyLine>(model->objectRoot).size(), 2u);
  EXPECT_TRUE(Save(model) == before) << FirstDifference(Save(model), before);
  RedoStep(journal);
  RedoStep(journal);
  EXPECT_TRUE(Save(model) == after) << FirstDifference(Save(model), after);
}

// A polyline held by another object stays: its owner cannot take a new curve yet.
TEST_F(PolylineToolTest, SmoothLeavesHeldPolylines) {
  CPolyLine* held = Polyline({{0, 0, 0}, {3, 0, 0}, {3, 3, 0}});
  held->linkFlags |= kLinkInternal;
  model->selection->AddObj(held, 0);
  SmoothSelected();
  EXPECT_EQ(pBeeperCount(), 1);
  EXPECT_EQ(ChildrenOf<CPolyLine>(model->objectRoot).size(), 1u);
  held->linkFlags &= ~kLinkInternal;
}

}  // namespace
