// The snap-driven curve words in the started program: a line made by a script is
// trimmed, broken and given a control point where the snaps hit it, construction
// lines go through the working-plane origin, and one undo gives the document's
// bytes back.
#include <algorithm>
#include <string>
#include <vector>

#include "core/Journal.h"
#include "curves/CBezier.h"
#include "curves/CLine.h"
#include "curves/CPolyline.h"
#include "model/objects/CGLink.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/editing/CGSelect.h"
#include "model/editing/Snapping.h"
#include "tests/app/ScriptedProgramTest.h"
#include "tests/model/DocumentBytes.h"

namespace {

using CurveEditInProgramTest = ScriptedProgramTest;

std::vector<CGObj*> CurveEditTopObjects(CGModel* model) {
  std::vector<CGObj*> objects;
  for (TNode* c = model->objectRoot->firstChild; IsNodeLink(c); c = c->next)
    if (auto* o = dynamic_cast<CGObj*>(c)) objects.push_back(o);
  return objects;
}

// The x of the ends of every line and polyline under the root but construction
// lines, sorted:
// what is left of the line from (0,0,0) to (4,0,0) after the word.
std::vector<std::pair<double, double>> Spans(CGModel* model) {
  std::vector<std::pair<double, double>> spans;
  for (CGObj* o : CurveEditTopObjects(model)) {
    if ((o->linkFlags & kLinkConstruction) != 0) continue;
    double a[3] = {}, b[3] = {};
    if (auto* line = dynamic_cast<CLine*>(o)) {
      line->PointAt(0.0, a);
      line->PointAt(1.0, b);
    } else if (auto* poly = dynamic_cast<CPolyLine*>(o)) {
      poly->PointAt(0.0, a);
      poly->PointAt(1.0, b);
    } else {
      continue;
    }
    spans.emplace_back(a[0], b[0]);
  }
  std::sort(spans.begin(), spans.end());
  return spans;
}

struct CurveEditCase {
  const char* script;
  std::vector<double> snaps;  // parameters on the line, oldest first
  std::vector<std::pair<double, double>> spans;
  int32_t added;  // top-level objects added
};

TEST_F(CurveEditInProgramTest, SnapWordsEditALineAndOneUndoGivesTheBytesBack) {
  const CurveEditCase cases[] = {
      {"long r; r = TrimObject();", {0.25, 0.75, 0.5}, {{0.0, 1.0}, {3.0, 4.0}}, 1},
      {"long r; r = TrimObject();", {0.25, 0.75, 0.9}, {{1.0, 3.0}}, 0},
      {"BreakObjects();", {0.5}, {{0.0, 2.0}, {2.0, 4.0}}, 1},
      // The line becomes a polyline through (1,0,0): its middle parameter is that point.
      {"long r; r = AddControlPoint();", {0.25}, {{0.0, 4.0}}, 0},
      {"MakeDefaultConstrs();", {}, {{0.0, 4.0}}, 3},
  };
  for (const CurveEditCase& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(Run("",
                  [&c](Applicat* app) {
                    Settle(app);
                    CGModel* model = GetCurrentModel();
                    if (model == nullptr) return 1;
                    const std::vector<CGObj*> start = CurveEditTopObjects(model);
                    EXPECT_EQ(RunScript("real a[3]; real b[3]; b[0] = 4.0; MakeLine(a, b); DrawDLineObj();"), 0);
                    CGObj* line = nullptr;
                    for (CGObj* o : CurveEditTopObjects(model))
                      if (std::find(start.begin(), start.end(), o) == start.end()) line = o;
                    if (line == nullptr) return 2;
                    for (double t : c.snaps) {
                      double p[3] = {4.0 * t, 0.0, 0.0};
                      SetSnapPoint(p);
                      int32_t count = 0;
                      SnapRecord* set = CurrentSnapSet(&count);
                      set[0].object = line;
                      set[0].t = t;
                      set[0].kind = kSnapOnObject;
                      set[0].index = 0;
                    }
                    const size_t objects = CurveEditTopObjects(model).size();
                    const std::string before = SaveDocumentBytes(model);
                    EXPECT_EQ(RunScript(c.script), 0);
                    EXPECT_EQ(static_cast<int32_t>(CurveEditTopObjects(model).size() - objects), c.added);
                    EXPECT_EQ(Spans(model), c.spans);
                    if (std::string(c.script).find("AddControlPoint") != std::string::npos) {
                      CPolyLine* poly = nullptr;
                      for (CGObj* o : CurveEditTopObjects(model))
                        if (auto* p = dynamic_cast<CPolyLine*>(o)) poly = p;
                      EXPECT_TRUE(poly != nullptr && poly->PointCount() == 3) << "a point went in";
                      double mid[3] = {};
                      if (poly != nullptr) poly->PointAt(0.5, mid);
                      EXPECT_NEAR(mid[0], 1.0, 1e-9);
                    }
                    EXPECT_TRUE(SaveDocumentBytes(model) != before) << "the word changed the document";
                    UndoStep(CurrentJournal());
                    EXPECT_TRUE(SaveDocumentBytes(model) == before) << "one undo takes the word back";
                    return 0;
                  }),
              0);
  }
}

// A path drawn by scripts in three pieces (two lines, one of them the other way, and a
// spline) is glued into one Bezier curve through all of them; one undo gives the
// document's bytes back, redo the glued path.
TEST_F(CurveEditInProgramTest, GlueJoinsABrokenPathAndUndoesByteForByte) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  CGModel* model = GetCurrentModel();
                  if (model == nullptr) return 1;
                  const std::vector<CGObj*> start = CurveEditTopObjects(model);
                  EXPECT_EQ(RunScript("real a[3]; real b[3]; b[0] = 2.0; MakeLine(a, b); DrawDLineObj();"
                                      "a[0] = 2.0; a[1] = 2.0; MakeLine(a, b); DrawDLineObj();"
                                      "ISplineTool(); AddSplinePt(a); a[0] = 3.0; a[1] = 3.0; AddSplinePt(a);"
                                      "a[0] = 4.0; a[1] = 2.0; AddSplinePt(a); EndSplineTool();"),
                            0);
                  std::vector<CGObj*> pieces;
                  for (CGObj* o : CurveEditTopObjects(model))
                    if (std::find(start.begin(), start.end(), o) == start.end()) pieces.push_back(o);
                  if (pieces.size() != 3) return 2;
                  // The spline tool leaves its curve selected; the pieces are selected afresh.
                  model->selection->DeselectAll();
                  const std::string before = SaveDocumentBytes(model);
                  for (CGObj* o : pieces) model->selection->AddObj(o, 1);
                  EXPECT_EQ(RunScript("Glue();"), 0);
                  std::vector<CBezier*> paths;
                  for (CGObj* o : CurveEditTopObjects(model)) {
                    EXPECT_TRUE(std::find(pieces.begin(), pieces.end(), o) == pieces.end()) << "every piece went";
                    if (std::find(start.begin(), start.end(), o) != start.end()) continue;
                    if (auto* b = dynamic_cast<CBezier*>(o)) paths.push_back(b);
                  }
                  if (paths.size() != 1) return 3;
                  // The path runs from one end of the drawing to the other through the
                  // corners at (2, 0) and (2, 2); glued pieces keep their ends.
                  double first[3], last[3];
                  paths[0]->PointAt(0.0, first);
                  paths[0]->PointAt(1.0, last);
                  if (first[0] > last[0]) std::swap(first, last);
                  EXPECT_NEAR(first[0], 0.0, 1e-9);
                  EXPECT_NEAR(first[1], 0.0, 1e-9);
                  EXPECT_NEAR(last[0], 4.0, 1e-9);
                  EXPECT_NEAR(last[1], 2.0, 1e-9);
                  double corner[3];
                  int32_t joints = 0;
                  for (const double t : {0.25, 0.5, 0.75}) {
                    paths[0]->PointAt(t, corner);
                    if ((std::abs(corner[0] - 2.0) < 1e-9 && std::abs(corner[1]) < 1e-9) ||
                        (std::abs(corner[0] - 2.0) < 1e-9 && std::abs(corner[1] - 2.0) < 1e-9))
                      ++joints;
                  }
                  EXPECT_EQ(joints, 2) << "two lines and two spline segments: joints at a quarter and a half";
                  const std::string after = SaveDocumentBytes(model);
                  EXPECT_TRUE(after != before);
                  UndoStep(CurrentJournal());
                  EXPECT_TRUE(SaveDocumentBytes(model) == before) << "one undo puts the pieces back";
                  RedoStep(CurrentJournal());
                  EXPECT_TRUE(SaveDocumentBytes(model) == after) << "redo glues them again";
                  return 0;
                }),
            0);
}

}  // namespace
