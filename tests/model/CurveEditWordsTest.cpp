// Trimming, breaking, adding control points and moving the start of closed curves
// from scripts, on what the last snaps hit: curves here are spans of a parameter
// line, so each piece's span says what the word did, and undo gives back the
// document byte for byte.
#include <string>
#include <vector>

#include "core/Journal.h"
#include "model/words/ConstructionWords.h"
#include "model/services/CurveServices.h"
#include "model/editing/Snapping.h"
#include "model/editing/UndoRecords.h"
#include "platform/korvath/ErrorClasses.h"
#include "tests/model/WordTestSupport.h"

namespace {

// Runs the curve-editing words from scripts on a fake curve that is no more than an interval of
// numbers. SetUp points the curve and control-point services at lambdas that do arithmetic on that
// interval, SnapAt fills the snap set the words read, and each test then runs a word and checks
// the spans, the point count or the document's bytes. The services are installed globally and
// point into the fixture, so TearDown puts the earlier ones back before the base fixture ends.
// Refusals are checked too: the document must stay the same and no undo step may be left.
const std::vector<ScriptWordSlot> kSlots = {
    {"TrimObject", "", "i"},
    {"BreakObjects", "", nullptr},
    {"AddControlPoint", "", "i"},
    {"SetStart", "", "i"},
    {"RemoveControlPoint", "", "i"},
};

// A polyline covering the span from..to of one parameter line, with a point count
// and, when closed, the parameter it starts at.
class SpanCurve : public CGObj {
 public:
  TypeTag GetTag() const override { return MakeTag("PLIN"); }
  CObject* Clone() const override { return CloneObjAs(*this); }
  // The matrix and every field of the curve go into the bytes, so a change to the span, start,
  // count or closed flag shows in Document() and undo has to restore it. The first failed write
  // returns 1 and the names are not written.
  int32_t Write(int32_t) override {
    const double values[3] = {from, to, start};
    const int32_t longs[2] = {points, closed};
    if (WriteReals(localMatrix, 16) != 0 || WriteReals(values, 3) != 0 || WriteLongs(longs, 2) != 0) return 1;
    return WriteNames();
  }
  // Four points allow two removals before deleteControlPoint reaches its minimum of two and
  // refuses.
  double from = 0.0, to = 1.0, start = 0.0;
  int32_t points = 4, closed = 0;
};

// Only the clone's span is set; the curve passed in is untouched, so trimBetween and splitAt
// shorten the original themselves, after this call.
SpanCurve* Piece(CGObj* curve, double from, double to) {
  auto* piece = static_cast<SpanCurve*>(curve->Clone());
  piece->from = from;
  piece->to = to;
  return piece;
}

class CurveEditWordsTest : public WordTest {
 protected:
  void SetUp() override {
    WordTest::SetUp();
    StartSnapping();
    // Gives null for anything that is not a SpanCurve. The lambdas below cast without such a check
    // and must be handed SpanCurves.
    curves.editCopy = [](CGObj* c) {
      return dynamic_cast<SpanCurve*>(c) != nullptr ? static_cast<CGObj*>(c->Clone()) : nullptr;
    };
    // The piece with c goes: inside the span the curve keeps the part before it and
    // the rest is the second piece; outside, the curve keeps the span itself.
    curves.trimBetween = [](CGObj* c, double lo, double hi, double t) -> CGObj* {
      auto* s = static_cast<SpanCurve*>(c);
      if (t > lo && t < hi) {
        // The rest has to be made before s->to moves. With lo 0.2, hi 0.6 and t 0.4 on 0..1 it is
        // 0.6..1 and the curve becomes 0..0.2; made afterwards it would end at 0.2.
        SpanCurve* rest = Piece(s, hi, s->to);
        s->to = lo;
        return rest;
      }
      // With lo 0.2, hi 0.6 and t 0.9 the curve shrinks to 0.2..0.6, and null says there is no
      // second piece. A t equal to lo or hi also comes here, as the test above is strict.
      s->from = lo;
      s->to = hi;
      return nullptr;
    };
    curves.splitAt = [](CGObj* c, double t) -> CGObj* {
      auto* s = static_cast<SpanCurve*>(c);
      // The second piece takes the old end first; with s->to already set to t it would be the
      // empty span t..t.
      SpanCurve* rest = Piece(s, t, s->to);
      s->to = t;
      return rest;
    };
    curves.setStartParam = [](CGObj* c, double t) {
      auto* s = static_cast<SpanCurve*>(c);
      // An open curve has no start to move: 0 reports that nothing was done and the start keeps
      // its value.
      if (s->closed == 0) return 0;
      s->start = t;
      return 1;
    };
    curves.deleteControlPoint = [](CGObj* c, int32_t index) {
      auto* s = static_cast<SpanCurve*>(c);
      // Valid indexes run from 0 to points - 1, and a curve of two points loses none.
      if (index < 0 || index >= s->points || s->points <= 2) return 0;
      --s->points;
      return 1;
    };
    savedCurves = SetCurveServices(&curves);
    points.insert = [](CGObj* c, int32_t, int32_t, double, double, const double*) {
      // Post-increment: the result is the count before the insertion, so a curve of four points
      // returns 4 and then holds 5.
      return static_cast<SpanCurve*>(c)->points++;
    };
    points.remove = [](CGObj* c, int32_t, int32_t) { --static_cast<SpanCurve*>(c)->points; };
    savedPoints = SetControlPointOps(&points);
    StartWords(kSlots);
    curve = CObject::New<SpanCurve>();
    curve->InitGeoObj(nullptr);
    curve->Attach(model->objectRoot, 1);
    curve->SetName("path");
  }
  void TearDown() override {
    QuitSnapping();
    SetControlPointOps(savedPoints);
    SetCurveServices(savedCurves);
    WordTest::TearDown();
  }
  // One snap per parameter, the last given the current one, each on the object.
  void SnapAt(CGObj* object, const std::vector<double>& ts) {
    for (double t : ts) {
      const double p[3] = {t, 0.0, 0.0};
      // The new snap becomes entry 0, so its object, parameter and kind are filled in here, before
      // the next turn pushes it back.
      SetSnapPoint(p);
      int32_t count = 0;
      SnapRecord* set = CurrentSnapSet(&count);
      set[0].object = object;
      set[0].t = t;
      set[0].kind = kSnapOnObject;
    }
  }
  std::vector<std::pair<double, double>> Spans() {
    std::vector<std::pair<double, double>> out;
    // Follows the order of the root's children, so the expected lists fix the order of the pieces
    // as well as their spans. Children of other types are skipped.
    for (TNode* c = model->objectRoot->firstChild; IsNodeLink(c); c = c->next)
      if (auto* s = dynamic_cast<SpanCurve*>(c)) out.emplace_back(s->from, s->to);
    return out;
  }
  CurveServices curves{};
  const CurveServices* savedCurves = nullptr;
  ControlPointOps points{};
  const ControlPointOps* savedPoints = nullptr;
  SpanCurve* curve = nullptr;
};

using SpanList = std::vector<std::pair<double, double>>;

TEST_F(CurveEditWordsTest, ATrimTakesOutThePartBetweenTheFirstTwoSnapsThatHoldsTheThird) {
  const std::string before = Document();
  SnapAt(curve, {0.2, 0.6, 0.4});
  ExpectPrinted({{"Print(TrimObject());", "1\r\n"}});
  EXPECT_EQ(Spans(), (SpanList{{0.0, 0.2}, {0.6, 1.0}}));
  ExpectUndoRedo(before);
}

TEST_F(CurveEditWordsTest, ATrimWithTheThirdSnapOutsideKeepsOnlyTheSpan) {
  const std::string before = Document();
  // The first two snaps are given in falling order; the expected span 0.2..0.6 shows that the word
  // sorts them before it calls trimBetween.
  SnapAt(curve, {0.6, 0.2, 0.9});
  ExpectPrinted({{"Print(TrimObject());", "1\r\n"}});
  EXPECT_EQ(Spans(), (SpanList{{0.2, 0.6}}));
  ExpectUndoRedo(before);
}

TEST_F(CurveEditWordsTest, ATrimOfNoSpanOrTheWholeCurveChangesNothing) {
  const std::string before = Document();
  struct Case {
    std::vector<double> ts;
    const char* what;
  };
  // Equal snaps enclose nothing, and cutting 0..1 out of a curve that covers just 0..1 would leave
  // the empty pieces 0..0 and 1..1. Both cases must print 0.
  for (const Case& c : {Case{{0.3, 0.3, 0.5}, "the first two snaps at one parameter"},
                        Case{{0.0, 1.0, 0.5}, "the whole curve"}}) {
    SnapAt(curve, c.ts);
    EXPECT_EQ(Run("Print(TrimObject());").output, "0\r\n") << c.what;
    EXPECT_EQ(Document(), before) << c.what;
  }
  // A refused trim must not leave an empty step on the undo list either.
  EXPECT_FALSE(CanUndo());
}

TEST_F(CurveEditWordsTest, AConstructionIsNotTrimmedButTheToolSaysWhy) {
  curve->linkFlags |= kLinkConstruction;
  const std::string before = Document();
  SnapAt(curve, {0.2, 0.6, 0.4});
  Run("Print(TrimObject());");
  ErrRecord record{};
  // The refusal is posted to the tools' error handler, so the record is read before the reset
  // below clears it.
  ASSERT_NE(ErrGet(kErrTools, &record), 0);
  EXPECT_EQ(record.code, 100);
  ResetErrorHandler(kErrTools);
  EXPECT_EQ(Document(), before);
}

TEST_F(CurveEditWordsTest, ABreakSplitsTheCurveAtTheSnapWithUndo) {
  const std::string before = Document();
  SnapAt(curve, {0.25});
  // BreakObjects returns nothing, so the script prints 1 to show that it ran on past the word.
  ExpectPrinted({{"BreakObjects(); Print(1);", "1\r\n"}});
  EXPECT_EQ(Spans(), (SpanList{{0.0, 0.25}, {0.25, 1.0}}));
  ExpectUndoRedo(before);
}

TEST_F(CurveEditWordsTest, ABreakAtAnEndOnlyBeeps) {
  const std::string before = Document();
  // A break at 0 or 1 would make one piece of no length. The script still runs to its end, so this
  // is not a script error.
  for (double t : {0.0, 1.0}) {
    SnapAt(curve, {t});
    ExpectPrinted({{"BreakObjects(); Print(1);", "1\r\n"}});
    EXPECT_EQ(Document(), before) << t;
  }
  EXPECT_FALSE(CanUndo());
}

TEST_F(CurveEditWordsTest, AControlPointGoesInAtTheSnapWithUndo) {
  const std::string before = Document();
  SnapAt(curve, {0.5});
  ExpectPrinted({{"Print(AddControlPoint());", "1\r\n"}});
  // The point went into the same object, so the old pointer shows it. The tests of SetStart and
  // RemoveControlPoint fetch the root's first child again, because an edited copy may have taken
  // the curve's place.
  EXPECT_EQ(curve->points, 5);
  UndoStep(journal);
  EXPECT_EQ(Document(), before);
  // Without a snapped object there is nowhere to put it.
  QuitSnapping();
  StartSnapping();
  EXPECT_EQ(Run("Print(AddControlPoint());").output, "0\r\n");
}

TEST_F(CurveEditWordsTest, AClosedCurveStartsAtTheSnapAndAnOpenOneIsLeft) {
  SnapAt(curve, {0.75});
  const std::string open = Document();
  EXPECT_EQ(Run("Print(SetStart());").output, "0\r\n");
  EXPECT_EQ(Document(), open);
  curve->closed = 1;
  // Taken after the curve is closed, because the closed flag is among the written bytes; the
  // earlier copy could not match after undo.
  const std::string before = Document();
  ExpectPrinted({{"Print(SetStart());", "1\r\n"}});
  auto* replaced = dynamic_cast<SpanCurve*>(static_cast<TNode*>(model->objectRoot->firstChild));
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(replaced->start, 0.75);
  ExpectUndoRedo(before);
}

TEST_F(CurveEditWordsTest, AControlPointSnappedAsAVertexGoesWithUndo) {
  SnapAt(curve, {0.5});
  // Not snapped to a vertex: nothing goes.
  const std::string before = Document();
  EXPECT_EQ(Run("Print(RemoveControlPoint());").output, "0\r\n");
  EXPECT_EQ(Document(), before);
  int32_t count = 0;
  SnapRecord* set = CurrentSnapSet(&count);
  // The same snap is turned into one on a vertex; index 2 is within the curve's four points, so
  // one goes and three stay.
  set[0].kind = kSnapVertex;
  set[0].index = 2;
  ExpectPrinted({{"Print(RemoveControlPoint());", "1\r\n"}});
  auto* replaced = dynamic_cast<SpanCurve*>(static_cast<TNode*>(model->objectRoot->firstChild));
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(replaced->points, 3);
  ExpectUndoRedo(before);
  // A point the curve cannot lose leaves it as it was.
  set[0].index = 9;
  // Undo has brought back four points, so index 9 fails the range check in deleteControlPoint.
  EXPECT_EQ(Run("Print(RemoveControlPoint());").output, "0\r\n");
  EXPECT_EQ(Document(), before);
}

// An animated object's tracks key its points by index: neither word changes them.
TEST_F(CurveEditWordsTest, AnAnimatedObjectKeepsItsControlPoints) {
  const std::string before = Document();
  SnapAt(curve, {0.5});
  int32_t count = 0;
  SnapRecord* set = CurrentSnapSet(&count);
  auto* tracks = CObject::New<TNode>();
  curve->behaviour = tracks;
  struct Case {
    const char* script;
    int32_t kind, code;
  };
  // The first case reads set[0].kind while the list is built, before the loop overwrites it, so
  // AddControlPoint runs with the kind that SnapAt set.
  for (const Case& c : {Case{"Print(AddControlPoint());", set[0].kind, 47},
                        Case{"Print(RemoveControlPoint());", kSnapVertex, 46}}) {
    set[0].kind = c.kind;
    set[0].index = 2;
    Run(c.script);
    ErrRecord record{};
    ASSERT_NE(ErrGet(kErrViews, &record), 0) << c.script;
    EXPECT_EQ(record.code, c.code) << c.script;
    ResetErrorHandler(kErrViews);
    EXPECT_EQ(curve->points, 4) << c.script;
    // The root's first child must still be this very object, not an edited copy with equal
    // contents.
    EXPECT_EQ(static_cast<TNode*>(model->objectRoot->firstChild), curve) << c.script;
  }
  // Unhooked before the tracks are deleted, so the curve is not left pointing at a dead node.
  curve->behaviour = nullptr;
  tracks->Delete();
  EXPECT_EQ(Document(), before);
  EXPECT_FALSE(CanUndo());
}

}  // namespace
