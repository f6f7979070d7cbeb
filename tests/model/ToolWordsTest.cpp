// The small tool words run from scripts: vector, matrix and number arithmetic, bits,
// names, the view preferences, and the refusal of every bad argument.
#include <cmath>
#include <map>
#include <utility>
#include <string>

#include "core/DDNode.h"
#include "model/views/CGView.h"
#include "model/services/ModelHost.h"
#include "model/services/ObjectAnimation.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/korvath/Beeper.h"
#include "model/services/RenderServices.h"
#include "tests/model/WordTestSupport.h"

namespace {

// A row holds a word's name, its argument list and its result. In the VectMag row, i,pr takes a
// count and an array of reals, and r answers a real. A null result marks a word that writes
// through its arguments or acts on the program instead, such as VectSet.
const std::vector<ScriptWordSlot> kToolWordSlots = {
    {"VectCross", "pr,pr,pr", nullptr},       {"VectSub", "i,pr,pr,pr", nullptr},
    {"VectAdd", "i,pr,pr,pr", nullptr},       {"VectDist", "i,pr,pr", "r"},
    {"VectCopy", "i,pr,pr", nullptr},         {"VectAngle", "i,pr,pr", "r"},
    {"VectClear", "i,pr", nullptr},           {"VectAbs", "i,pr,pr", nullptr},
    {"VectDot", "i,pr,pr", "r"},              {"VectNormalize", "i,pr,r,pr", nullptr},
    {"VectNeg", "i,pr,pr", nullptr},          {"VectScale", "i,pr,r,pr", nullptr},
    {"VectMag", "i,pr", "r"},                 {"VectSet", "r,r,r,pr", nullptr},
    {"MatRotateZ", "r,pr", nullptr},          {"MatPostRotateZ", "r,pr", nullptr},
    {"GetEulerAngles", "pr,pr", nullptr},     {"EulerToMat", "pr,pr", nullptr},
    {"MatScale", "i,pr,pr,pr", nullptr},      {"MatTranslate", "i,pr,pr,pr", nullptr},
    {"MatPreTranslate", "i,pr,pr,pr", nullptr}, {"MatIdent", "i,pr", nullptr},
    {"GetVecTransform", "pr,pr,pr", nullptr}, {"Cos", "r", "r"},
    {"Sin", "r", "r"},                        {"ACos", "r", "r"},
    {"ATan2", "r,r", "r"},                    {"Sqrt", "r", "r"},
    {"BitAND", "i,i", "i"},                   {"BitOR", "i,i", "i"},
    {"BitNOT", "i", "i"},                     {"LineIntersectCircle", "pr,pr,pr,pr", "i"},
    {"GetObjName", "i,pc", nullptr},          {"FpRSign", "r", "i"},
    {"SetViewRotMode", "i", nullptr},         {"GetViewRotMode", "", "i"},
    {"GetViewOrientation", "pr,pr,pr", nullptr}, {"GetEyePoint", "pr", nullptr},
    {"MemSetFailure", "i,r", nullptr},        {"MemGetFailure", "pr", "i"},
    {"ThreeDSupportAPIisInstalled", "", "i"}, {"KickTheScore", "i", nullptr},
    {"strcmp", "pc,pc", "i"},                 {"SetOutputResolution", "i,i", nullptr},
    {"SetPickingMode", "i", nullptr},         {"GetBoundTimes", "pr,pr", nullptr},
};

// What the renderer was last told, and its information flags.
struct RendererLog {
  // Picking starts at -1, which no script here passes, so a mode that was not delivered can be
  // told from a delivered one.
  int32_t width = 0, height = 0, picking = -1, flags = 0;
};
// The service lambdas capture nothing, so they reach the log through this global. The test resets
// it before use.
RendererLog gRenderer;

// Starts the tool words on top of the common word fixture, so that a test can go straight to
// running scripts.
class ToolWordsTest : public WordTest {
 protected:
  void SetUp() override {
    WordTest::SetUp();
    StartWords(kToolWordSlots);
  }
};

// Printed reals have six decimals and end in a carriage return and a line feed. ATan2 takes the y
// part first: (1, 0) gives pi/2, and (0, 0) gives 0 instead of an error. ACos pulls its input into
// -1 to 1, so 2 answers 0 and -7 answers pi, while Sqrt(-4) answers 2, the root of the magnitude.
// Scripts here write a negative number as a subtraction from 0.0.
TEST_F(ToolWordsTest, ArithmeticWordsAnswerAsTheLibrary) {
  // Counts limit which elements are touched: VectCopy(2, b, c) leaves c[2] at 6, and VectClear(1,
  // c) leaves c[1] at 1. VectNormalize scales to the given length, so (3, 4, 0) at length 10 has y
  // 8. In the matrix row, scaling the translation (1, 2, 3) by itself gives (1, 4, 9), and the
  // pretranslation then adds 1 to x, giving 2. The circle of radius 2 meets the x axis at -2 and
  // 2: sum 0, product -4.
  ExpectPrinted({
      {"Print(ATan2(0.0, 0.0)); Print(ATan2(1.0, 0.0));", "0.000000\r\n1.570796\r\n"},
      {"Print(ACos(2.0)); Print(ACos(0.0 - 7.0)); Print(Sqrt(0.0 - 4.0));", "0.000000\r\n3.141593\r\n2.000000\r\n"},
      {"Print(Cos(0.0)); Print(Sin(0.0));", "1.000000\r\n0.000000\r\n"},
      {"Print(BitAND(12, 10)); Print(BitOR(12, 10)); Print(BitNOT(0));", "8\r\n14\r\n-1\r\n"},
      {"Print(FpRSign(0.0 - 3.0)); Print(FpRSign(0.0)); Print(FpRSign(2.5));", "-1\r\n0\r\n1\r\n"},
      {"real a[3]; real b[3]; real c[3]; VectSet(1.0, 0.0, 0.0, a); VectSet(0.0, 1.0, 0.0, b);"
       "VectCross(a, b, c); Print(c[2]); Print(VectDot(3, a, b)); Print(VectAngle(3, a, b));",
       "1.000000\r\n0.000000\r\n1.570796\r\n"},
      {"real a[3]; real b[3]; real c[3]; VectSet(3.0, 4.0, 0.0, a);"
       "Print(VectMag(3, a)); Print(VectDist(2, a, b)); VectNormalize(3, a, 10.0, c); Print(c[1]);",
       "5.000000\r\n5.000000\r\n8.000000\r\n"},
      {"real a[3]; real b[3]; real c[3]; VectSet(1.0, 0.0 - 2.0, 3.0, a); VectSet(1.0, 1.0, 1.0, b);"
       "VectSub(3, a, b, c); Print(c[1]); VectAdd(3, a, b, c); Print(c[2]); VectAbs(3, a, c); Print(c[1]);"
       "VectNeg(3, a, c); Print(c[0]); VectScale(3, a, 2.0, c); Print(c[2]); VectCopy(2, b, c); Print(c[2]);"
       "VectClear(1, c); Print(c[0]); Print(c[1]);",
       "-3.000000\r\n4.000000\r\n2.000000\r\n-1.000000\r\n6.000000\r\n6.000000\r\n0.000000\r\n1.000000\r\n"},
      // A point moved by translation matrices: row vectors, translation in row 3.
      {"real m[16]; real n[16]; real v[3]; MatIdent(4, m); VectSet(1.0, 2.0, 3.0, v);"
       "MatTranslate(4, m, v, n); Print(n[12] + n[13] + n[14]); MatScale(4, n, v, m); Print(m[14]);"
       "MatPreTranslate(4, m, v, n); Print(n[12]);",
       "6.000000\r\n9.000000\r\n2.000000\r\n"},
      {"real m[9]; MatIdent(3, m); Print(m[4] + m[8]); Print(m[1]);", "2.000000\r\n0.000000\r\n"},
      // Euler angles there and back (axis order x, y, z when read).
      {"real a[3]; real m[16]; real b[3]; VectSet(0.0, 0.0, 0.5, a); EulerToMat(a, m);"
       "GetEulerAngles(m, b); Print(b[2]); MatIdent(4, m); MatRotateZ(0.25, m); MatPostRotateZ(0.25, m);"
       "GetEulerAngles(m, b); Print(b[2]);",
       "0.500000\r\n0.500000\r\n"},
      // A line through a circle, and one that misses it (the output stays as it was).
      {"real p[2]; real d[2]; real c[3]; real o[4]; d[0] = 1.0; c[2] = 2.0;"
       "Print(LineIntersectCircle(p, d, c, o)); Print(o[0] + o[2]); Print(o[0] * o[2]);"
       "p[1] = 5.0; o[0] = 7.0; Print(LineIntersectCircle(p, d, c, o)); Print(o[0]);",
       "2\r\n0.000000\r\n-4.000000\r\n0\r\n7.000000\r\n"},
  });
}

// Covers the kinds of argument a word has to check before it writes: counts, array lengths,
// element types, null addresses, the size of reals, and object ids.
TEST_F(ToolWordsTest, BadArgumentsAnswerAScriptErrorAndChangeNothing) {
  // Array lengths are checked against what the word will touch: three reals for a vector, sixteen
  // for a 4 by 4 matrix, four for the two points of LineIntersectCircle. A matrix order of 5 is
  // refused, and so is order 3 for MatTranslate. A real of 1e10 is refused both inside an array
  // and as a direct argument. The id 123456789 was not registered by this test.
  ExpectRefused({
      "real a[3]; real b[3]; real c[3]; VectAdd(17, a, b, c); Print(1);",
      "real a[3]; real b[3]; real c[2]; VectAdd(3, a, b, c); Print(1);",
      "real a[3]; real b[3]; VectAdd(3, a, b, 0); Print(1);",
      "long a[3]; real b[3]; real c[3]; VectCross(a, b, c); Print(1);",
      "real a[3]; real b[3]; real c[3]; a[0] = 1000000000.0 * 10.0; VectCross(a, b, c); Print(1);",
      "real m[16]; MatIdent(5, m); Print(1);",
      "real m[4]; MatIdent(4, m); Print(1);",
      "real m[16]; real v[3]; real n[16]; MatTranslate(3, m, v, n); Print(1);",
      "real a[3]; VectSet(1.0, 2.0, 1000000000.0 * 10.0, a); Print(1);",
      "real a[3]; VectNormalize(3, a, 1000000000.0 * 10.0, a); Print(1);",
      "real p[2]; real d[2]; real c[3]; real o[3]; d[0] = 1.0; c[2] = 2.0; LineIntersectCircle(p, d, c, o);",
      "char t[40]; GetObjName(123456789, t); Print(1);",
      "real p[1]; MemSetFailure(3, 2.0); Print(1);",
      "real a[2]; GetEyePoint(a); Print(1);",
      "real x[3]; real y[2]; real z[3]; GetViewOrientation(x, y, z); Print(1);",
      "KickTheScore(123456789); Print(1);",
  });
  // MemSetFailure(3, 2.0) was among the refused scripts. The answer is still -1, not the 3 it
  // passed, so the refusal came before anything was stored.
  double probability = 0.0;
  EXPECT_EQ(MemGetFailure(&probability), -1);
}

// The call ends the script: Print(n) follows it, yet the output is empty. What remains to be
// checked is the record in the system error class, which carries code 16.
TEST_F(ToolWordsTest, WithoutTheSystemsThreeDLibrariesTheTestAnswersZeroAndLeavesItsError) {
  // Clearing the class first ensures that the record read below was left by this script.
  ResetErrorHandler(kErrSystem);
  const WordOutcome out = Run("long n; n = ThreeDSupportAPIisInstalled(); Print(n);");
  EXPECT_EQ(out.output, "");
  ErrRecord record{};
  // The record's code means something only if ErrGet found an error, so a failure here stops the
  // test.
  ASSERT_NE(ErrGet(kErrSystem, &record), 0);
  EXPECT_EQ(record.code, 16);
  // Clears the expected error so that it does not carry over into later work.
  ResetErrorHandler(kErrSystem);
}

TEST_F(ToolWordsTest, NamesOfNamedObjectsAndLinks) {
  CGObj* box = Add(model->objectRoot, "Box number one");
  // Scripts name an object by its registered number, so the id is spliced into the script as text.
  const std::string id = std::to_string(RegisterObject(box));
  const std::string modelId = std::to_string(RegisterObject(model));
  // Object 0 stands for no object and gives an empty text. It is asked for second, into the same
  // array, so the first name has to be overwritten for the second line to come out blank.
  WordOutcome out = Run("char t[40]; GetObjName(" + id + ", t); Print(t); GetObjName(0, t); Print(t);");
  EXPECT_EQ(out.error, 0);
  EXPECT_EQ(out.output, "Box number one\r\n\r\n");
  // The text must hold the whole name and its terminator.
  out = Run("char t[8]; GetObjName(" + id + ", t); Print(1);");
  // The name has 14 characters and needs 15 with its terminator. The 8 available are refused as a
  // type mismatch, and the name is not cut short.
  EXPECT_EQ(out.error, kScrErrTypeMismatch);
}

// Checks the answer without a view first, then with a view whose matrix and distance are known.
TEST_F(ToolWordsTest, ViewOrientationAndEyeFollowTheCurrentView) {
  CGLink* const kept = model->currentView;
  model->currentView = nullptr;
  // With no current view the words still succeed: the axes come back as those of the world and the
  // eye lies at the origin.
  WordOutcome out = Run("real x[3]; real z[3]; real e[3]; real y[3]; GetViewOrientation(x, y, z); GetEyePoint(e);"
                        "Print(x[0]); Print(z[2]); Print(e[2]);");
  EXPECT_EQ(out.error, 0);
  EXPECT_EQ(out.output, "1.000000\r\n1.000000\r\n0.000000\r\n");
  auto* view = static_cast<CGView*>(CreateByTag(kTagView));
  view->Attach(model->viewGroup, kAttachLast);
  model->currentView = view;
  // The eye sits along the view's z axis. The distance 720 is answered as 10, which is 720 / 72.
  view->eyeDistance = 720.0;
  MatIdent(4, view->inverseMatrix);
  view->inverseMatrix[12] = 5.0;  // the view sits 5 along x
  out = Run("real e[3]; GetEyePoint(e); Print(e[0]); Print(e[2]);");
  EXPECT_EQ(out.output, "5.000000\r\n10.000000\r\n");
  // The current view is put back to the one the fixture had, so that teardown finds the model as
  // it was.
  model->currentView = kept;
}

TEST_F(ToolWordsTest, TheViewRotationModeTakesZeroToTwoAndBeepsOtherwise) {
  // Static, because the host lambdas capture nothing and still have to reach it.
  static int32_t stored = 0;
  static ModelHostOps host{};
  // Answers 1 when it has filled in the value and 0 for a name it does not know, in which case out
  // is left alone.
  host.preferenceInt = [](const char* name, int32_t* out) {
    if (std::string(name) != "ViewRotMode") return 0;
    *out = stored;
    return 1;
  };
  host.setPreferenceText = [](const char* name, const char* text) {
    if (std::string(name) == "ViewRotMode") stored = std::atoi(text);
  };
  const ModelHostOps* old = SetModelHostOps(&host);
  // A static keeps its value if the test is repeated in one process, so it is set again here.
  stored = 0;
  const int32_t beeps = pBeeperCount();
  // Mode 2 is stored and read back. Mode 3 is out of range: it beeps once and leaves the store
  // alone, so the second print is 2 again.
  WordOutcome out = Run("SetViewRotMode(2); Print(GetViewRotMode()); SetViewRotMode(3); Print(GetViewRotMode());");
  EXPECT_EQ(out.output, "2\r\n2\r\n");
  EXPECT_EQ(pBeeperCount(), beeps + 1);
  SetModelHostOps(old);
}

// The word answers exactly -1, 0 or 1, not a byte difference.
TEST_F(ToolWordsTest, TextsCompareByteForByte) {
  // A text that is the beginning of another sorts before it, and the empty text sorts before both.
  // In the last row byte 200 beats z, which is 122. Compared as signed bytes it would be -56 and
  // sort first.
  ExpectPrinted({
      {"char a[] = \"abc\"; char b[] = \"abd\"; Print(strcmp(a, b)); Print(strcmp(b, a)); Print(strcmp(a, a));",
       "-1\r\n1\r\n0\r\n"},
      {"char a[] = \"ab\"; char b[] = \"abc\"; char e[] = \"\"; Print(strcmp(a, b)); Print(strcmp(e, a));",
       "-1\r\n-1\r\n"},
      // Bytes above 127 sort after the plain letters.
      {"char a[4]; char b[] = \"z\"; a[0] = 200; a[1] = 0; Print(strcmp(a, b));", "1\r\n"},
  });
  // A null text is refused on either side, so both argument positions are tried.
  ExpectRefused({"char a[] = \"x\"; Print(strcmp(a, 0));", "char a[] = \"x\"; Print(strcmp(0, a));"});
}

// Follows two words through the render services, first without the plug-in flag and then with it.
TEST_F(ToolWordsTest, OutputSizeAndPickingModeReachTheRenderer) {
  RenderServices services{};
  services.setOutputResolution = [](int32_t w, int32_t h) { gRenderer.width = w, gRenderer.height = h; };
  services.setPickingMode = [](int32_t mode) { gRenderer.picking = mode; };
  // The flags are read from the log at the time of the call, so the test can change the kind of
  // renderer without installing new services.
  services.getInfo = [](RdrInfo* info) { info->flags = gRenderer.flags; };
  const RenderServices* saved = SetRenderServices(&services);
  gRenderer = RendererLog{};
  // No flag is set yet. The size goes through, but the picking mode is dropped without a script
  // error, as the printed 1 shows.
  ExpectPrinted({{"SetOutputResolution(640, 480); SetPickingMode(2); Print(1);", "1\r\n"}});
  EXPECT_EQ(gRenderer.width, 640);
  EXPECT_EQ(gRenderer.height, 480);
  EXPECT_EQ(gRenderer.picking, -1) << "the built-in renderer has no picking modes";
  // With the plug-in flag set, the same call now reaches the renderer.
  gRenderer.flags = kRdrInfoPlugIn;
  ExpectPrinted({{"SetPickingMode(2); Print(1);", "1\r\n"}});
  EXPECT_EQ(gRenderer.picking, 2);
  // Zero, a negative height and 40000 lie outside the accepted range.
  ExpectRefused({"SetOutputResolution(0, 480); Print(1);", "SetOutputResolution(640, 0 - 5); Print(1);",
                 "SetOutputResolution(40000, 480); Print(1);"});
  // The last refused script asked for a width of 40000. The log still says 640, so the refusal
  // came before the service was called.
  EXPECT_EQ(gRenderer.width, 640);
  // The services struct is local to this test, so it must be uninstalled before the test returns.
  SetRenderServices(saved);
}

// Key ranges the test gives its stand-in behaviours: {first, last}.
std::map<const CObject*, std::pair<double, double>> gKeyRanges;
// A behaviour that is not in the map gets an inverted range, 1e8 to -1e8. Taking minimum and
// maximum with it changes nothing, so it counts as having no keys.
void StandInTimeRange(const CObject* behaviour, double* first, double* last) {
  const auto it = gKeyRanges.find(behaviour);
  *first = it != gKeyRanges.end() ? it->second.first : 1e8;
  *last = it != gKeyRanges.end() ? it->second.second : -1e8;
}

// Render settings that carry a behaviour, as the global render entry does.
class KeyedSettings : public DDNode {
 public:
  TypeTag GetTag() const override { return MakeTag("GLOB"); }
  // The behaviour is only lent out. The test that made it deletes it separately from the settings.
  CObject* GetBehavior() const override { return behaviour; }
  CObject* behaviour = nullptr;
};

// The box has a child, so keys at two depths are covered. The third object's behaviour is left out
// of the map and must not widen the result.
TEST_F(ToolWordsTest, BoundTimesSpanEveryKeyOfTheModelWidenedByTheRenderSettings) {
  const BehaviourTimeRangeOp kept = SetBehaviourTimeRangeOp(&StandInTimeRange);
  CGObj* box = Add(model->objectRoot, "box");
  CGObj* lid = Add(box, "lid");
  CGObj* plain = Add(model->objectRoot, "plain");
  CObject* boxKeys = Graph(MakeTag("BEHV"));
  CObject* lidKeys = Graph(MakeTag("BEHV"));
  CObject* noKeys = Graph(MakeTag("BEHV"));
  auto* settings = CObject::New<KeyedSettings>();
  CObject* settingsKeys = Graph(MakeTag("BEHV"));
  CObject* const ownSettings = model->globSettings;
  // Both outputs start at 7, so a word that succeeded without writing them would print 7 and fail.
  const std::string read = "real a[1]; real b[1]; a[0] = 7.0; b[0] = 7.0; GetBoundTimes(a, b); Print(a[0]); Print(b[0]);";
  struct Case {
    std::pair<double, double> box, lid, settings;  // {1e8, -1e8}: no keys
    const char* printed;
  };
  const std::pair<double, double> none{1e8, -1e8};
  // The result is the smallest first key and the largest last key: 2 to 5 with 1 to 3 gives 1 to
  // 5. Settings of 0.5 to 9 widen 2 to 5 on both sides, while 3 to 4 lies inside and changes
  // nothing. In the last row the start is the smaller of 0 and 2, hence 0.
  const Case cases[] = {
      {none, none, none, "0.000000\r\n0.000000\r\n"},
      // Objects at any depth.
      {{2.0, 5.0}, {1.0, 3.0}, none, "1.000000\r\n5.000000\r\n"},
      {none, {-2.5, 4.0}, none, "-2.500000\r\n4.000000\r\n"},
      {{2.0, 5.0}, none, {0.5, 9.0}, "0.500000\r\n9.000000\r\n"},
      {{2.0, 5.0}, none, {3.0, 4.0}, "2.000000\r\n5.000000\r\n"},
      // A model without keys counts from 0, which the settings' first key does not undercut.
      {none, none, {2.0, 6.0}, "0.000000\r\n6.000000\r\n"},
  };
  box->SetBehavior(boxKeys);
  lid->SetBehavior(lidKeys);
  plain->SetBehavior(noKeys);
  settings->behaviour = settingsKeys;
  model->globSettings = settings;
  for (const Case& c : cases) {
    gKeyRanges = {{boxKeys, c.box}, {lidKeys, c.lid}, {settingsKeys, c.settings}};
    const WordOutcome out = Run(read);
    EXPECT_EQ(out.error, 0);
    EXPECT_EQ(out.output, c.printed) << c.printed;
  }
  model->globSettings = ownSettings;
  settings->Delete();
  settingsKeys->Delete();
  // Without animation nothing has keys.
  gKeyRanges = {{boxKeys, {2.0, 5.0}}};
  // The box still has a range in the map. Only the missing function makes the answer 0 to 0.
  SetBehaviourTimeRangeOp(nullptr);
  EXPECT_EQ(Run(read).output, "0.000000\r\n0.000000\r\n");
  SetBehaviourTimeRangeOp(kept);
  // Both outputs have to be valid arrays of reals: a null second one is refused, and so is an
  // array of longs.
  ExpectRefused({"real a[1]; GetBoundTimes(a, 0); Print(1);", "long a[1]; real b[1]; GetBoundTimes(a, b); Print(1);"});
}

}  // namespace
