// Trimming, breaking, control points and new starts of real curves from scripts:
// the model's words reach the curve classes through the curve services, each piece
// stands in the tree once, and undo gives the document back byte for byte. The
// pieces' points are worked out by hand from the curves' corners.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/Journal.h"
#include "curves/CArc.h"
#include "curves/CLine.h"
#include "curves/CRect.h"
#include "curves/ControlPointUndo.h"
#include "model/editing/CWorkPlane.h"
#include "model/editing/Snapping.h"
#include "model/words/ToolWordList.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "script/Compiler.h"
#include "script/Intrprt.h"
#include "script/Registration.h"
#include "tests/curves/PolylineTestSupport.h"

namespace {

using Pieces = std::vector<std::vector<P3>>;

struct SnapAt {
  double t;
  int16_t kind = kSnapOnObject;
  int32_t index = 0;
  P3 point = {0, 0, 0};
};

class CurveEditInModelTest : public PolylineTest {
 protected:
  void SetUp() override {
    PolylineTest::SetUp();
    if (HasFatalFailure()) return;
    StartWorkPlanes();
    StartSnapping();
    InstallControlPointOps();
  }
  void TearDown() override {
    RemoveControlPointOps();
    QuitSnapping();
    QuitWorkPlanes();
    PolylineTest::TearDown();
  }

  static void RunWords(const std::string& text) {
    SetScriptRegistrar(kRegistrarTools, &RegisterAppExternals);
    ASSERT_TRUE(StartInterpreter());
    ASSERT_NE(IntrprtSpaceNew(4000), 0);
    IntrprtSpaceSelect(1);
    RunScriptText(text.c_str(), static_cast<int32_t>(text.size()));
    EXPECT_FALSE(IntrprtErrorPending()) << text << " error " << IntrprtErrorCode();
    IntrprtRelease();
    SetScriptRegistrar(kRegistrarTools, nullptr);
  }
  // One snap per entry on the object, the last the current one.
  static void Snaps(CGObj* object, const std::vector<SnapAt>& snaps) {
    for (const SnapAt& s : snaps) {
      const double p[3] = {s.point.x, s.point.y, s.point.z};
      SetSnapPoint(p);
      int32_t count = 0;
      SnapRecord* set = CurrentSnapSet(&count);
      set[0].object = object;
      set[0].t = s.t;
      set[0].kind = s.kind;
      set[0].index = s.index;
    }
  }
  // Every curve under the object root as its world points (a line its two ends),
  // in a fixed order.
  Pieces Curves() const {
    Pieces out;
    for (TNode* n = model->objectRoot->firstChild; IsNodeLink(n); n = n->next) {
      if (auto* line = dynamic_cast<CPolyLine*>(n)) {
        out.push_back(WorldPoints(line));
      } else if (auto* segment = dynamic_cast<CLine*>(n)) {
        double a[3], b[3];
        segment->PointAt(0.0, a);
        segment->PointAt(1.0, b);
        out.push_back({{a[0], a[1], a[2]}, {b[0], b[1], b[2]}});
      } else if (dynamic_cast<CArc*>(n) != nullptr) {
        continue;  // fillets are looked at on their own
      } else if (dynamic_cast<CCurve*>(n) != nullptr) {
        out.push_back({});  // a curve of a class these cases never leave behind
      }
    }
    std::sort(out.begin(), out.end(), [](const std::vector<P3>& a, const std::vector<P3>& b) {
      auto key = [](const std::vector<P3>& v) { return v.empty() ? std::vector<double>{} : std::vector<double>{v[0].x, v[0].y, v[0].z}; };
      return key(a) < key(b);
    });
    return out;
  }
  void ExpectCurves(const Pieces& want, const std::string& what) {
    const Pieces got = Curves();
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(what + " piece " + std::to_string(i));
      ExpectPoints(got[i], want[i]);
    }
  }
  // The word changed the document to `want`; one undo gives `before` back, redo the
  // change again.
  void ExpectUndoableChange(const std::string& before, const Pieces& want, const std::string& what) {
    ExpectCurves(want, what);
    const std::string after = Save(model);
    EXPECT_TRUE(after != before) << what;
    UndoStep(journal);
    EXPECT_TRUE(Save(model) == before) << what << ": undo";
    RedoStep(journal);
    EXPECT_TRUE(Save(model) == after) << what << ": redo";
    ExpectCurves(want, what + " after redo");
  }

};

CRectangle* Square(CGModel* model, double half) {
  auto* rect = static_cast<CRectangle*>(CreateByTag(kTagRect));
  rect->Attach(model->objectRoot, kAttachLast);
  rect->x0 = -half;
  rect->y0 = half;
  rect->x1 = half;
  rect->y1 = -half;
  return rect;
}

CLine* Segment(P3 a, P3 b) {
  const double p[3] = {a.x, a.y, a.z}, q[3] = {b.x, b.y, b.z};
  return MakeLineObject(p, q, 0);
}

CPolyLine* Polyline(CGModel* model, const std::vector<P3>& points) { return PolylineTest::AddLine(model, points); }

struct EditCase {
  const char* what;
  std::function<CGObj*(CGModel*)> make;
  std::vector<SnapAt> snaps;
  const char* script;
  Pieces want;  // empty: the word refuses and nothing changes
};

TEST_F(CurveEditInModelTest, WordsEditRealCurvesAndUndoGivesTheDocumentBack) {
  const std::vector<P3> closedSquare = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {0, 0, 0}};
  const std::vector<EditCase> cases = {
      // The line's second piece used to be placed by the line and again by the word.
      {"trim a line", [](CGModel*) { return Segment({0, 0, 0}, {4, 0, 0}); }, {{0.25}, {0.75}, {0.5}},
       "long r; r = TrimObject();", {{{0, 0, 0}, {1, 0, 0}}, {{3, 0, 0}, {4, 0, 0}}}},
      {"trim a line to its middle", [](CGModel*) { return Segment({0, 0, 0}, {4, 0, 0}); }, {{0.25}, {0.75}, {0.9}},
       "long r; r = TrimObject();", {{{1, 0, 0}, {3, 0, 0}}}},
      {"trim an open polyline", [](CGModel* m) { return Polyline(m, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}}); },
       {{0.5}, {0.125}, {0.25}}, "long r; r = TrimObject();",
       {{{0, 0, 0}, {0.5, 0, 0}}, {{2, 0, 0}, {3, 0, 0}, {4, 0, 0}}}},
      // A closed curve cut inside: the two pieces meet at the closing point and are one.
      {"trim a closed polyline", [closedSquare](CGModel* m) { return Polyline(m, closedSquare); }, {{0.125}, {0.625}, {0.375}},
       "long r; r = TrimObject();", {{{2, 4, 0}, {0, 4, 0}, {0, 0, 0}, {2, 0, 0}}}},
      {"trim a rectangle", [](CGModel* m) { return Square(m, 2); }, {{0.125}, {0.625}, {0.375}}, "long r; r = TrimObject();",
       {{{0, -2, 0}, {-2, -2, 0}, {-2, 2, 0}, {0, 2, 0}}}},
      {"break a line", [](CGModel*) { return Segment({0, 0, 0}, {4, 0, 0}); }, {{0.25}}, "BreakObjects();",
       {{{0, 0, 0}, {1, 0, 0}}, {{1, 0, 0}, {4, 0, 0}}}},
      {"break a rectangle", [](CGModel* m) { return Square(m, 2); }, {{0.5}}, "BreakObjects();",
       {{{-2, 2, 0}, {2, 2, 0}, {2, -2, 0}}, {{2, -2, 0}, {-2, -2, 0}, {-2, 2, 0}}}},
      {"add a point", [](CGModel* m) { return Polyline(m, {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}}); }, {{0.25, kSnapOnObject, 0, {2, 0, 0}}},
       "long r; r = AddControlPoint();",
       {{{0, 0, 0}, {2, 0, 0}, {4, 0, 0}, {4, 4, 0}}}},
      {"remove a point", [](CGModel* m) { return Polyline(m, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}); },
       {{1.0 / 3, kSnapVertex, 1}}, "long r; r = RemoveControlPoint();", {{{0, 0, 0}, {2, 0, 0}, {3, 0, 0}}}},
      {"remove a point that is not there", [](CGModel* m) { return Polyline(m, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}); },
       {{1.0, kSnapVertex, 7}}, "long r; r = RemoveControlPoint();", {}},
      {"a new start", [closedSquare](CGModel* m) { return Polyline(m, closedSquare); }, {{0.5}}, "long r; r = SetStart();",
       {{{4, 4, 0}, {0, 4, 0}, {0, 0, 0}, {4, 0, 0}, {4, 4, 0}}}},
      {"a new start of an open curve", [](CGModel* m) { return Polyline(m, {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}}); }, {{0.5}},
       "long r; r = SetStart();", {}},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.what);
    model = NewDocument();
    CGObj* curve = c.make(model);
    ASSERT_NE(curve, nullptr);
    const Pieces untouched = Curves();
    const std::string before = Save(model);
    Snaps(curve, c.snaps);
    RunWords(c.script);
    if (c.want.empty()) {
      EXPECT_TRUE(Save(model) == before) << c.what;
      ExpectCurves(untouched, c.what);
      continue;
    }
    ExpectUndoableChange(before, c.want, c.what);
  }
}

struct FilletCase {
  const char* what;
  P3 a0, a1, b0, b1;  // the first picked line (previous snap) and the second (current snap)
  double ta, tb;
  int32_t error;  // 0: made; else the tool error and nothing changes
  Pieces want;    // the lines left
  P3 touchA, touchB, middle;  // the arc's ends and its middle
};

// The fillet's arc, the cut lines and undo as one step. The tangent points lie
// r / tan(half the corner's angle) from the corner; the arc's middle lies r from the
// centre towards the corner.
TEST_F(CurveEditInModelTest, AFilletRoundsTheCornerOfTwoPickedLinesInOneStep) {
  const double s = std::sqrt(3.0) / 2, h = 1.0 - std::sqrt(0.5);
  const std::vector<FilletCase> cases = {
      {"a right angle", {5, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 5, 0}, 0.2, 0.8, 0,
       {{{0, 1, 0}, {0, 5, 0}}, {{5, 0, 0}, {1, 0, 0}}}, {1, 0, 0}, {0, 1, 0}, {h, h, 0}},
      {"sixty degrees", {5, 0, 0}, {0, 0, 0}, {0, 0, 0}, {2.5, 5 * s, 0}, 0.2, 0.8, 0,
       {{{s, 1.5, 0}, {2.5, 5 * s, 0}}, {{5, 0, 0}, {2 * s, 0, 0}}}, {2 * s, 0, 0}, {s, 1.5, 0}, {s, 0.5, 0}},
      // The circle would touch the first line beyond its end.
      {"a corner one line does not reach", {5, 0, 0}, {2, 0, 0}, {0, 0, 0}, {0, 5, 0}, 0.5, 0.8, 24, {}, {}, {}, {}},
      {"parallel lines", {0, 0, 0}, {5, 0, 0}, {0, 2, 0}, {5, 2, 0}, 0.5, 0.5, 24, {}, {}, {}, {}},
  };
  for (const FilletCase& c : cases) {
    SCOPED_TRACE(c.what);
    model = NewDocument();
    CLine* first = Segment(c.a0, c.a1);
    CLine* second = Segment(c.b0, c.b1);
    const Pieces untouched = Curves();
    const std::string before = Save(model);
    Snaps(first, {{c.ta}});
    Snaps(second, {{c.tb}});
    RunWords("MakeFillet(1.0);");
    ErrRecord record{};
    if (c.error != 0) {
      ASSERT_NE(ErrGet(kErrTools, &record), 0);
      EXPECT_EQ(record.code, c.error);
      ResetErrorHandler(kErrTools);
      EXPECT_TRUE(Save(model) == before);
      ExpectCurves(untouched, c.what);
      continue;
    }
    EXPECT_EQ(ErrGet(kErrTools, &record), 0);
    ExpectCurves(c.want, c.what);
    const std::vector<CArc*> arcs = ChildrenOf<CArc>(model->objectRoot);
    ASSERT_EQ(arcs.size(), 1u);
    double p0[3], p1[3], mid[3];
    arcs[0]->PointAt(0.0, p0);
    arcs[0]->PointAt(1.0, p1);
    arcs[0]->PointAt(0.5, mid);
    const P3 e0{p0[0], p0[1], p0[2]}, e1{p1[0], p1[1], p1[2]};
    EXPECT_TRUE((Near(e0, c.touchA) && Near(e1, c.touchB)) || (Near(e0, c.touchB) && Near(e1, c.touchA)))
        << e0 << " " << e1;
    EXPECT_TRUE(Near({mid[0], mid[1], mid[2]}, c.middle)) << P3{mid[0], mid[1], mid[2]};
    const std::string after = Save(model);
    UndoStep(journal);
    EXPECT_TRUE(Save(model) == before) << "one undo takes the arc and both cuts";
    RedoStep(journal);
    EXPECT_TRUE(Save(model) == after);
  }
  // No curve in the previous snap.
  model = NewDocument();
  CLine* line = Segment({0, 0, 0}, {5, 0, 0});
  const std::string before = Save(model);
  Snaps(nullptr, {{0.5}});
  Snaps(line, {{0.5}});
  RunWords("MakeFillet(1.0);");
  ErrRecord record{};
  ASSERT_NE(ErrGet(kErrTools, &record), 0);
  EXPECT_EQ(record.code, 23);
  ResetErrorHandler(kErrTools);
  EXPECT_TRUE(Save(model) == before);
}

}  // namespace
