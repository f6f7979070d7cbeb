// The working-plane, snapping, geometry-helper and block-undo words run from scripts:
// their effects, undo of a plane change restoring the document byte for byte, and
// the refusal of every bad argument.
#include <string>

#include "core/BlockUndo.h"
#include "core/Journal.h"
#include "model/GeometryHelpers.h"
#include "model/editing/Snapping.h"
#include "tests/model/WordTestSupport.h"

namespace {

// Runs the plane, snapping, geometry and block-undo words as a script author would, and judges
// them by what they print and by the state of the model. The slots give each word's name, its
// arguments separated by commas, and its result, or null when it has none; StartWords registers
// them before any text can run. Script errors come back in the outcome of Run, while errors raised
// by the tools themselves are kept in a separate class and read with ToolError. Snapping is
// started before the words and stopped before the base fixture is taken down.
const std::vector<ScriptWordSlot> kSlots = {
    {"Snap", "pi,pr", "i"},
    {"SnapModifier", "i,pi", "i"},
    {"TestKeyDown", "pc", "i"},
    {"SnappedToObject", "", "i"},
    {"CommonSnapObj", "i", "i"},
    {"GetSnapMode", "", "i"},
    {"SetSnapMode", "i", nullptr},
    {"GetSnapUV", "pr", "i"},
    {"SetSnapPoint", "pr", nullptr},
    {"GetWPOrientation", "pr,pr,pr", nullptr},
    {"SetWPOrientation", "pr,pr,pr", nullptr},
    {"GetWPNormal", "pr", nullptr},
    {"GetWPHorizontal", "pr", nullptr},
    {"GetWPVertical", "pr", nullptr},
    {"PushWPlane", "", nullptr},
    {"PopWPlane", "", nullptr},
    {"WPlaneAngleToVec", "r,pr", nullptr},
    {"WPlaneVecToAngle", "pr", "r"},
    {"GetWPVis", "", "i"},
    {"SetNewWPlaneUndo", "pr,pr,pr,pr", nullptr},
    {"GetWPlaneLock", "", "i"},
    {"SetWPlaneLock", "i", nullptr},
    {"GetVecUpXform", "pr,pr,pr,pr", nullptr},
    {"TransformBox", "pr,pr,pr", nullptr},
    {"LineIntersectPlane", "pr,pr,pr,pr", "i"},
    {"BeginBlockUndo", "i", nullptr},
    {"EndBlockUndo", "", nullptr},
};

class WorkPlaneWordsTest : public WordTest {
 protected:
  void SetUp() override {
    WordTest::SetUp();
    StartSnapping();
    StartWords(kSlots);
  }
  void TearDown() override {
    QuitSnapping();
    WordTest::TearDown();
  }
  // Reads the pending tool error and clears it, so that one script's error is not counted against
  // the next.
  static int32_t ToolError() {
    ErrRecord r{};
    const int32_t code = ErrGet(kErrTools, &r) != 0 ? r.code : 0;
    ResetErrorHandler(kErrTools);
    return code;
  }
};

// Run renews only the script space, so the plane carries over from row to row and their order
// matters. The first row sets the vertical to z, which is why the second and third print 1 for
// v[2]. In the third, the extra PopWPlane raises a tool error, yet the script error stays 0. In
// the last, a lock value of 5 reads back as 1.
TEST_F(WorkPlaneWordsTest, PlaneWordsSetReadTurnAndStackThePlane) {
  struct Case {
    const char* text;
    const char* output;
    int32_t toolError;
  } cases[] = {
      // A plane standing on x and z: its normal is -y.
      {"real o[3]; real h[3]; real v[3]; real n[3]; o[0] = 2.0; h[0] = 1.0; v[2] = 1.0;"
       "SetWPOrientation(o, h, v); GetWPNormal(n); Print(n[1]); GetWPOrientation(o, h, v); Print(o[0]);",
       "-1.000000\r\n2.000000\r\n", 0},
      {"real v[3]; WPlaneAngleToVec(90.0, v); Print(v[2]); Print(WPlaneVecToAngle(v));", "1.000000\r\n90.000000\r\n",
       0},
      {"real v[3]; v[0] = 1.0; PushWPlane(); GetWPVertical(v); Print(v[2]); PopWPlane(); PopWPlane();",
       "1.000000\r\n", kToolErrStackEmpty},
      {"SetWPlaneLock(5); Print(GetWPlaneLock()); SetWPlaneLock(0); Print(GetWPlaneLock()); Print(GetWPVis());",
       "1\r\n0\r\n0\r\n", 0},
  };
  for (const Case& c : cases) {
    const WordOutcome out = Run(c.text);
    EXPECT_EQ(out.error, 0) << c.text;
    EXPECT_EQ(out.output, c.output) << c.text;
    EXPECT_EQ(ToolError(), c.toolError) << c.text;
  }
}

// The script packs the old plane into nine reals: origin in 0 to 2, horizontal in 3 to 5, vertical
// in 6 to 8. It then sets the new plane and records the change inside one block, so a single undo
// step must restore the document.
TEST_F(WorkPlaneWordsTest, AnUndoBlockOfPlaneChangesRestoresTheDocumentByteForByte) {
  const std::string before = Document();
  const WordOutcome out =
      Run("real old[9]; real o[3]; real h[3]; real v[3];"
          "BeginBlockUndo(630);"
          "GetWPOrientation(old, h, v); old[3] = h[0]; old[4] = h[1]; old[5] = h[2];"
          "old[6] = v[0]; old[7] = v[1]; old[8] = v[2];"
          "o[1] = 3.0; h[0] = 0.0; h[1] = 1.0; v[1] = 0.0; v[2] = 1.0;"
          "SetWPOrientation(o, h, v); SetNewWPlaneUndo(old, o, h, v);"
          "EndBlockUndo();");
  ASSERT_EQ(out.error, 0);
  ExpectUndoRedo(before);
}

// A point set by hand belongs to no object, so the object words answer 0.
TEST_F(WorkPlaneWordsTest, SnapWordsKeepTheRingAndTheMode) {
  const WordOutcome out =
      Run("real p[3]; real uv[2]; p[0] = 4.0; SetSnapPoint(p); Print(SnappedToObject()); Print(GetSnapUV(uv));"
          "Print(CommonSnapObj(4)); SetSnapMode(1); Print(GetSnapMode());"
          "SetSnapMode(7); Print(2);");
  EXPECT_EQ(out.error, 0);
  // The refused mode stops the script with its error pending.
  EXPECT_EQ(out.output, "0\r\n0\r\n0\r\n1\r\n");
  // The refused 7 leaves the mode at the 1 set before it.
  EXPECT_EQ(GetSnapMode(), 1);
  EXPECT_EQ(ToolError(), kToolErrSnapMode);
  int32_t count = 0;
  SnapRecord* set = CurrentSnapSet(&count);
  // SetSnapPoint left exactly one record in the current set, holding the script's point.
  ASSERT_EQ(count, 1);
  EXPECT_EQ(set[0].point[0], 4.0);
}

// The line starts at z = 5 and runs down z; the plane (0,0,1,-2) means z - 2 = 0, so the hit is at
// z = 2. The box runs from 0 to 1 and m[12] shifts x by 10, so its x range becomes 10 to 11.
// Entries not assigned are relied on to be zero.
TEST_F(WorkPlaneWordsTest, GeometryWordsSolveAndTransform) {
  const WordOutcome out = Run(
      "real p[3]; real d[3]; real plane[4]; real hit[3]; p[2] = 5.0; d[2] = 0.0 - 1.0; plane[2] = 1.0;"
      "plane[3] = 0.0 - 2.0; Print(LineIntersectPlane(p, d, plane, hit)); Print(hit[2]);"
      "real box[6]; real m[16]; real out[6]; m[0] = 1.0; m[5] = 1.0; m[10] = 1.0; m[15] = 1.0; m[12] = 10.0;"
      "box[3] = 1.0; box[4] = 1.0; box[5] = 1.0; TransformBox(box, m, out); Print(out[0]); Print(out[3]);");
  EXPECT_EQ(out.error, 0);
  EXPECT_EQ(out.output, "1\r\n2.000000\r\n10.000000\r\n11.000000\r\n");
}

// The texts cover numbers out of range, arrays shorter than the word needs, and a real array where
// Snap wants a long one. CommonSnapObj refuses 5 and -1 as a word, although FindCommonSnapObject,
// called directly, accepts any count.
TEST_F(WorkPlaneWordsTest, BadArgumentsAnswerAScriptErrorAndChangeNothing) {
  const std::string before = Document();
  ExpectRefused({
      "real o[3]; real h[3]; real v[3]; h[0] = 1.0; v[1] = 1.0; o[0] = 1000000000.0 * 10.0;"
      "SetWPOrientation(o, h, v); Print(1);",
      "real o[3]; real h[3]; real v[2]; SetWPOrientation(o, h, v); Print(1);",
      "long px[2]; real w[3]; px[0] = 40000; Print(Snap(px, w));",
      "real w[3]; real px[2]; Print(Snap(px, w));",
      "real c[1]; Print(SnapModifier(0, c));",
      "Print(CommonSnapObj(5));",
      "Print(CommonSnapObj(0 - 1));",
      "BeginBlockUndo(70000); Print(1);",
      "real o[3]; real h[3]; real v[3]; real old[3]; SetNewWPlaneUndo(old, o, h, v); Print(1);",
      "real v[3]; WPlaneAngleToVec(1000000000.0 * 10.0, v); Print(1);",
      "real v[2]; WPlaneAngleToVec(1.0, v); Print(1);",
      "real n[2]; GetWPNormal(n); Print(1);",
      "real box[6]; real m[16]; real out[3]; TransformBox(box, m, out); Print(1);",
      "real o[3]; real d[3]; real u[3]; real m[12]; GetVecUpXform(o, d, u, m); Print(1);",
      "real p[3]; real d[3]; real hit[3]; real plane[3]; Print(LineIntersectPlane(p, d, plane, hit));",
  });
  // The refused BeginBlockUndo must not have opened a block, or later edits would be gathered into
  // it.
  EXPECT_EQ(GetBlockUndoState()->depth, 0);
  int32_t canRedo = 0, canUndo = 0, last = 0;
  GetUndoState(journal, &canRedo, &canUndo, &last);
  EXPECT_EQ(canUndo, 0);
  EXPECT_EQ(Document(), before);
}

// The common object of the last n snaps: the ring keeps four sets, so any n beyond
// four asks about the same four sets again.
TEST_F(WorkPlaneWordsTest, CommonSnapObjectLooksBackAtMostAroundTheRing) {
  CGObj* line = Add(model->objectRoot, "line");
  CGObj* other = Add(model->objectRoot, "other");
  const double p[3] = {0, 0, 0};
  for (int32_t i = 0; i < 5; ++i) SetSnapPoint(p);  // round the ring once, back at its first set
  // Set 0 is the current one and kSnapSets - 1 the oldest; after the five points each holds a
  // record to put the object in.
  for (int32_t back = 0; back < kSnapSets; ++back) SnapSetBefore(back, nullptr)[0].object = line;
  struct Case {
    int32_t n;
    CGObj* expected;
  };
  // Counts of 18 and 1000000000 give the same answer as 4, while zero and negative counts find
  // nothing.
  const Case cases[] = {{1, line}, {4, line}, {18, line}, {1000000000, line}, {0, nullptr}, {-3, nullptr}};
  for (const Case& c : cases) EXPECT_EQ(FindCommonSnapObject(c.n), c.expected) << c.n;
  // The oldest set no longer shares the object: only the last three do.
  SnapSetBefore(3, nullptr)[0].object = other;
  // Three sets back never reaches the changed one. Four does, and 18 covers the same four sets, so
  // both find no common object.
  const Case later[] = {{3, line}, {4, nullptr}, {18, nullptr}};
  for (const Case& c : later) EXPECT_EQ(FindCommonSnapObject(c.n), c.expected) << c.n;
}

}  // namespace
