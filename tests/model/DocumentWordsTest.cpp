// The document and renderer words run from scripts: disposing only models a script
// made, the active render view's style and renderer set-up, the edit-geometry hit,
// the image copy, and the construction segments through the last snaps.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/ObjectFactory.h"
#include "model/views/CGLight.h"
#include "model/views/CGMaterial.h"
#include "model/views/CGView.h"
#include "model/ModelErrors.h"
#include "model/words/ConstructionWords.h"
#include "model/services/CurveServices.h"
#include "model/services/ModelHost.h"
#include "model/words/ModelWords.h"
#include "model/services/RenderServices.h"
#include "model/services/RenderViewLink.h"
#include "model/services/SnapTargets.h"
#include "model/editing/Snapping.h"
#include "platform/korvath/ObjectRegistry.h"
#include "tests/model/WordTestSupport.h"

namespace {

// Runs the document and renderer words as scripts and checks what they print, which error stops
// them and what they change in the model. SetUp installs the model's words and render services
// made of lambdas, so a test chooses through gPicked what a pick hits and reads from gCopies what
// was copied. Tests that need a render view call ActiveView; several words answer differently
// without one. Snap, curve and document services set up inside a test are local to it, so that
// test puts the previous ones back before it returns.
const std::vector<ScriptWordSlot> kDocumentWordSlots = {
    {"CreateModel", "", "i"},          {"DisposeModel", "i", nullptr},      {"GetCurrentModel", "", "i"},
    {"GetModelNumDocViews", "i", "i"}, {"GetViewStyle", "", "i"},           {"SetRenderer", "i,i,pi,i", "i"},
    {"HitEditGeometry", "pi", "i"},    {"DisplayRender", "pi,pi", nullptr}, {"SetModelPane", "i,i", nullptr},
    {"ConstructionLine", "i,i,pr,pr", "i"}, {"MakeDefaultConstrs", "", nullptr}, {"ApplyLightBegin", "", nullptr},
    {"ApplyLightEnd", "", nullptr},    {"MakeLocalLight", "", nullptr},     {"MakeDistantLight", "", nullptr},
    {"AddMaterial", "", nullptr},
    {"ChildrentoParentLink", "i,i", nullptr}, {"SetViewRoot", "", nullptr}, {"HitObjectMaterial", "pi", nullptr},
    {"SelectMaterialUsers", "", "i"},       {"GetRenderDepth", "", "i"},
};

// A render view that reports a depth and keeps what its renderer was set up with.
class StubRenderView : public RenderViewLink {
 public:
  TypeTag GetTag() const override { return kTagRenderView; }
  void ApplyViewFrame(const int32_t*) override {}
  void GetViewFrame(int32_t* rect) const override { rect[0] = rect[1] = rect[2] = rect[3] = 0; }
  // The level that GetViewStyle prints while the view is not in fast mode.
  int32_t GetViewRenderLevel() const override { return 16; }
  int32_t GetDepth() const override { return depth; }
  int32_t AllocateRenderer(int32_t kind, int32_t d, const int32_t* rect, int32_t openValue) override {
    // The arguments are kept in call order as kind, depth, left, top, right, bottom and open
    // value, so a test compares a whole call with one list.
    allocations.push_back({kind, d, rect[0], rect[1], rect[2], rect[3], openValue});
    return 1;
  }
  // Counts the requests to redraw; SetRenderer must make one for each renderer it sets up.
  void MarkObjChanged(CObject*) override { ++marked; }
  // A depth of 1 means fast mode to the words tested here; 24 is the ordinary case.
  int32_t depth = 24;
  int32_t marked = 0;
  std::vector<std::vector<int32_t>> allocations;
};

// The service lambdas capture nothing, so they reach the test's data through these globals. SetUp
// clears both, as they outlast a test.
int32_t gPicked = 0;
std::vector<std::vector<int32_t>> gCopies;

class DocumentWordsTest : public WordTest {
 protected:
  void SetUp() override {
    WordTest::SetUp();
    // The model's natives, without its registrar: the test lists its own slots.
    InstallModelWords();
    SetScriptRegistrar(kRegistrarSceneModel, nullptr);
    StartSnapping();
    StartWords(kDocumentWordSlots);
    gPicked = 0;
    gCopies.clear();
    // Just the one pixel (50, 60) hits. A word that still finds the object from (51, 59) must have
    // tried the neighbouring pixels itself.
    services.pickObject = [](const int32_t* p) { return p[0] == 50 && p[1] == 60 ? gPicked : 0; };
    services.displayRender = [](const RdrRect* a, const RdrRect* b) {
      gCopies.push_back({a->left, a->top, a->right, a->bottom, b->left, b->top, b->right, b->bottom});
    };
    saved = SetRenderServices(&services);
  }
  void TearDown() override {
    SetRenderServices(saved);
    // The model lets go of the view before it is deleted, so it never holds a pointer to a dead
    // view.
    model->activeRenderView = nullptr;
    if (view != nullptr) view->Delete();
    QuitSnapping();
    // A script interpreter that is still running is released before the words it can call are
    // removed.
    if (IntrprtIsRunning()) IntrprtRelease();
    RemoveModelWords();
    WordTest::TearDown();
  }
  StubRenderView* ActiveView() {
    // Call this once in a test: TearDown deletes only the view remembered last.
    view = CObject::New<StubRenderView>();
    model->activeRenderView = view;
    return view;
  }
  RenderServices services{};
  const RenderServices* saved = nullptr;
  StubRenderView* view = nullptr;
};

TEST_F(DocumentWordsTest, OnlyAModelTheScriptMadeIsDisposed) {
  const std::string document = std::to_string(RegisterObject(model));
  const std::string plain = std::to_string(RegisterObject(Add(model->objectRoot, "box")));
  // The document's own model, another object and nothing stop the script.
  for (const std::string& id : {document, plain, std::string("0")}) {
    const WordOutcome out = Run("DisposeModel(" + id + "); Print(1);");
    // The mismatch stops the script at DisposeModel, so Print(1) is not reached and the output
    // stays empty.
    EXPECT_EQ(out.error, kScrErrTypeMismatch) << id;
    EXPECT_EQ(out.output, "") << id;
  }
  EXPECT_EQ(GetCurrentModel(), model);
  // A made model goes, once; made current, it leaves no current model behind.
  WordOutcome out = Run("long m; m = CreateModel(); DisposeModel(m); Print(m);");
  EXPECT_EQ(out.error, 0);
  EXPECT_EQ(ObjectFromId(static_cast<ObjectId>(std::stol(out.output))), nullptr);
  // Cuts off the closing "\r\n", so that the bare number can be put into the next script.
  out.output.resize(out.output.size() - 2);
  EXPECT_EQ(GetCurrentModel(), nullptr);
  // CreateModel had made its model current and disposing it left none, so the fixture's model is
  // put back before more scripts run.
  SetCurrentModel(model);
  // The same number a second time names no object and is refused like any other wrong argument.
  out = Run("DisposeModel(" + out.output + "); Print(1);");
  EXPECT_EQ(out.error, kScrErrTypeMismatch);
}

TEST_F(DocumentWordsTest, ADocumentViewCountComesFromTheDocuments) {
  const std::string id = std::to_string(RegisterObject(model));
  // With no document operations installed the count is 0, not an error.
  EXPECT_EQ(Run("Print(GetModelNumDocViews(" + id + "));").output, "0\r\n");
  ModelDocumentOps ops{};
  // Static, so that the lambda can use it without a capture. It is set to null in a statement of
  // its own, which runs on every pass through the test.
  static CObject* gAsked;
  gAsked = nullptr;
  ops.countDocViews = [](CObject* m) {
    gAsked = m;
    return 3;
  };
  const ModelDocumentOps* previous = SetModelDocumentOps(&ops);
  EXPECT_EQ(Run("Print(GetModelNumDocViews(" + id + "));").output, "3\r\n");
  EXPECT_EQ(gAsked, model);
  // Not a model: no document has it.
  EXPECT_EQ(Run("Print(GetModelNumDocViews(0));").output, "0\r\n");
  // The operations are a local of this test, so the earlier ones must be back before it returns.
  SetModelDocumentOps(previous);
}

TEST_F(DocumentWordsTest, APaneWithoutAWindowIsRefusedAndZeroClearsTheWindow) {
  const std::string id = std::to_string(RegisterObject(model));
  // Any value but zero would do: it has to survive both refused calls and become zero only through
  // the accepted one.
  model->window = 77;
  const std::string box = std::to_string(RegisterObject(Add(model->objectRoot, "box")));
  EXPECT_EQ(Run("SetModelPane(" + id + ", " + box + "); Print(1);").error, kScrErrTypeMismatch);
  EXPECT_EQ(model->window, 77u);
  // Here the first argument is at fault: a box is an object but not a model.
  EXPECT_EQ(Run("SetModelPane(" + box + ", 0); Print(1);").error, kScrErrTypeMismatch);
  ExpectPrinted({{"SetModelPane(" + id + ", 0); Print(1);", "1\r\n"}});
  EXPECT_EQ(model->window, 0u);
}

TEST_F(DocumentWordsTest, TheViewStyleIsTheRenderViewsOrFastInItsFastMode) {
  ExpectPrinted({{"Print(GetViewStyle());", "0\r\n"}});
  StubRenderView* rv = ActiveView();
  ExpectPrinted({{"Print(GetViewStyle());", "16\r\n"}});
  // One bit of depth is fast mode: the answer becomes 2048 although GetViewRenderLevel still gives
  // 16.
  rv->depth = 1;
  ExpectPrinted({{"Print(GetViewStyle());", "2048\r\n"}});
}

TEST_F(DocumentWordsTest, TheRendererIsSetUpWithTheViewsFastDepthAndItsFrameRedrawn) {
  // Without a render view there is nothing to set up, so the word gives 0 and the script goes on.
  ExpectPrinted({{"long r[4]; r[0] = 0; r[1] = 0; r[2] = 99; r[3] = 49; Print(SetRenderer(1, 24, r, 5));", "0\r\n"}});
  StubRenderView* rv = ActiveView();
  ExpectPrinted({{"long r[4]; r[0] = 0; r[1] = 0; r[2] = 99; r[3] = 49; Print(SetRenderer(1, 24, r, 5));", "1\r\n"}});
  rv->depth = 1;
  ExpectPrinted({{"long r[4]; r[0] = 0; r[1] = 0; r[2] = 99; r[3] = 49; Print(SetRenderer(3, 32, r, 6));", "1\r\n"}});
  ASSERT_EQ(rv->allocations.size(), 2u);
  EXPECT_EQ(rv->allocations[0], (std::vector<int32_t>{1, 24, 0, 0, 99, 49, 5}));
  // The script asked for a depth of 32, but the view is at 1, so the renderer is given 1. Kind,
  // rectangle and open value pass through unchanged.
  EXPECT_EQ(rv->allocations[1], (std::vector<int32_t>{3, 1, 0, 0, 99, 49, 6}));
  // One mark for each of the two renderers set up; the first call, made without a view, adds none.
  EXPECT_EQ(rv->marked, 2);
}

TEST_F(DocumentWordsTest, AnImageBeyondTheMachineIsNotMade) {
  // The edges are inclusive: from -32767 to 32767 is 32767 + 32767 + 1 = 65535 pixels each way.
  StubRenderView* rv = ActiveView();
  // 65535 x 65535 pixels of 13 bytes: more than 50 GB.
  const WordOutcome out =
      Run("long r[4]; r[0] = 0 - 32767; r[1] = 0 - 32767; r[2] = 32767; r[3] = 32767;"
          "Print(SetRenderer(1, 64, r, 0));");
  // Either no room (the memory error stops the script) or no one to ask.
  ErrRecord record{};
  if (ErrGet(kErrMemory, &record) != 0) {
    EXPECT_EQ(record.code, kMemErrLowMemory);
    EXPECT_EQ(out.output, "");
  } else {
    EXPECT_EQ(out.output, "0\r\n");
  }
  // Whichever way the word gave up, it must have done so before asking the view for a renderer.
  EXPECT_TRUE(rv->allocations.empty());
  ResetErrorHandler(kErrMemory);
  // A depth no pixel has is a script's mistake.
  ExpectRefused({"long r[4]; Print(SetRenderer(1, 1000, r, 0));", "long r[4]; Print(SetRenderer(1, 0 - 1, r, 0));"});
}

TEST_F(DocumentWordsTest, TheEditHitTellsCurvesFromOtherObjects) {
  // Without a render view the answer is -1, which keeps "cannot tell" apart from the 0 of a pick
  // that hits nothing.
  ExpectPrinted({{"long p[2]; p[0] = 50; p[1] = 60; Print(HitEditGeometry(p));", "-1\r\n"}});
  ActiveView();
  CGObj* line = Add(model->objectRoot, "line");
  CGObj* box = Obj(MakeTag("MESH"), model->objectRoot, "box");
  struct Case {
    CGObj* picked;
    const char* answer;
  };
  for (const Case& c : {Case{nullptr, "0\r\n"}, Case{line, "1\r\n"}, Case{box, "2\r\n"}}) {
    // pickObject answers with object numbers, so the case of nothing hit is the number 0.
    gPicked = c.picked != nullptr ? c.picked->objNumber : 0;
    // The pick finds the object from a neighbouring pixel as well.
    ExpectPrinted({{"long p[2]; p[0] = 50; p[1] = 60; Print(HitEditGeometry(p));", c.answer},
                   {"long p[2]; p[0] = 51; p[1] = 59; Print(HitEditGeometry(p));", c.answer}});
  }
}

TEST_F(DocumentWordsTest, TheImageCopyGoesToTheRendererWithBothRectangles) {
  ExpectPrinted({{"long a[4]; long b[4]; a[0] = 1; a[1] = 2; a[2] = 3; a[3] = 4; b[0] = 5; b[1] = 6; b[2] = 7; "
                  "b[3] = 8; DisplayRender(a, b); Print(1);",
                  "1\r\n"}});
  ASSERT_EQ(gCopies.size(), 1u);
  EXPECT_EQ(gCopies[0], (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  // 40000 is above 32767, the largest signed 16-bit number, and the word refuses it.
  ExpectRefused({"long a[4]; long b[4]; a[0] = 40000; DisplayRender(a, b); Print(1);"});
}

TEST_F(DocumentWordsTest, ALightMovedBetweenTheLightBracketsIsOneUndoStep) {
  auto* light = static_cast<CGLight*>(model->currentLight);
  ASSERT_NE(light, nullptr);
  const std::string before = Document();
  ExpectPrinted({{"ApplyLightBegin(); Print(1);", "1\r\n"}});
  double moved[16];
  std::copy(light->lightMatrix, light->lightMatrix + 16, moved);
  // A change of one element is enough to make the bytes differ and give undo something to take
  // back.
  moved[12] += 50.0;
  light->SetLightMatrix(moved);
  ExpectPrinted({{"ApplyLightEnd(); Print(1);", "1\r\n"}});
  // The move itself was made by a direct call between the two words, so the step has to come from
  // comparing the light at ApplyLightBegin with the light at ApplyLightEnd.
  ExpectUndoRedo(before);
}

TEST_F(DocumentWordsTest, LightsAndMaterialsMadeByScriptsGoWithUndo) {
  for (const char* word : {"MakeLocalLight", "MakeDistantLight", "AddMaterial"}) {
    const std::string before = Document();
    ExpectPrinted({{std::string(word) + "(); Print(1);", "1\r\n"}});
    ExpectUndoRedo(before);
    // ExpectUndoRedo ends with the step undone, so the next word starts from the same document.
    EXPECT_EQ(Document(), before) << word;
  }
}

TEST_F(DocumentWordsTest, DefaultConstructionsNeedASnapOnTheScreen) {
  static int32_t made;
  // A static keeps its value between runs, so the count is set to zero here.
  made = 0;
  CurveServices lines{};
  lines.makeConstrLine = [](const double*, const double*) -> CGObj* {
    ++made;
    return nullptr;
  };
  const CurveServices* previous = SetCurveServices(&lines);
  const std::string before = Document();
  ExpectPrinted({{"MakeDefaultConstrs(); Print(1);", "1\r\n"}});
  // No snap has been made, so the word must stop before it asks for a line at all.
  EXPECT_EQ(made, 0);
  EXPECT_EQ(Document(), before);
  SetCurveServices(previous);
}

// ---- Construction segments ----

const std::string kPrintPoints =
    " Print(first[0]); Print(first[1]); Print(first[2]); Print(second[0]); Print(second[1]); Print(second[2]);";

// The numbers a script printed, one a line.
std::vector<double> Numbers(const std::string& printed) {
  std::vector<double> out;
  size_t at = 0;
  while (at < printed.size()) {
    const size_t end = printed.find("\r\n", at);
    out.push_back(std::stod(printed.substr(at, end - at)));
    // Steps over the two bytes of "\r\n": in "1\r\n2.5\r\n" the first number ends at 1 and the
    // next starts at 3. A last line without an ending gives npos, where substr takes what is left
    // and the loop ends.
    at = end == std::string::npos ? printed.size() : end + 2;
  }
  return out;
}

void ExpectNumbers(const std::string& printed, const std::vector<double>& expected, const std::string& what) {
  const std::vector<double> got = Numbers(printed);
  // A failed ASSERT leaves only this helper, not the calling test. It keeps the loop below from
  // reading past the end of the expected list.
  ASSERT_EQ(got.size(), expected.size()) << what << ": " << printed;
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-5) << what << " at " << i;
}

TEST_F(DocumentWordsTest, ASegmentThroughTheSnapFollowsTheWorkingPlaneAxes) {
  // No snap has been made yet, so there is no point to run the segment through and the result is
  // 0.
  EXPECT_EQ(Run("real first[3]; real second[3]; Print(ConstructionLine(1, 5, first, second));").output, "0\r\n");
  const double p[3] = {10.0, 20.0, 30.0};
  SetSnapPoint(p);
  // The axes are asked for, so the expected points hold for whatever working plane the fixture
  // starts with.
  double h[3], v[3], n[3];
  GetWPHorizontal(h);
  GetWPVertical(v);
  GetWPNormal(n);
  struct Case {
    int32_t constraint;
    const double* axis;
  };
  // Unknown constraints and a tangent without a curve fall back to the horizontal.
  for (const Case& c : {Case{5, h}, Case{6, v}, Case{7, n}, Case{8, h}, Case{42, h}}) {
    const WordOutcome out = Run("real first[3]; real second[3]; Print(ConstructionLine(1, " +
                                std::to_string(c.constraint) + ", first, second));" + kPrintPoints);
    const double* d = c.axis;
    // The leading 1 is the word's result; then come p - 3d and p + 3d. For an axis (1, 0, 0) and p
    // = (10, 20, 30) these would be (7, 20, 30) and (13, 20, 30).
    ExpectNumbers(out.output,
                  {1, p[0] - 3 * d[0], p[1] - 3 * d[1], p[2] - 3 * d[2], p[0] + 3 * d[0], p[1] + 3 * d[1],
                   p[2] + 3 * d[2]},
                  std::to_string(c.constraint));
  }
}

TEST_F(DocumentWordsTest, ACurveTangentGivesTheSegmentItsDirectionAtAnyLength) {
  SnapObjectOps ops{};
  ops.isCurve = [](CGObj*) { return 1; };
  // The derivative is 20 long at t = 0.5, far from unit length, so a word that failed to scale it
  // would give a segment of the wrong size.
  ops.derivativeAt = [](CGObj*, double t, double* out) {
    out[0] = 0.0;
    out[1] = 40.0 * t;
    out[2] = 0.0;
  };
  const SnapObjectOps* previous = SetSnapObjectOps(&ops);
  const double p[3] = {1.0, 2.0, 3.0};
  SetSnapPoint(p);
  int32_t count = 0;
  SnapRecord* set = CurrentSnapSet(&count);
  set[0].object = Add(model->objectRoot, "curve");
  set[0].t = 0.5;
  // The tangent (0, 20, 0) at t = 0.5, cut to 3 each side.
  ExpectNumbers(Run("real first[3]; real second[3]; Print(ConstructionLine(1, 8, first, second));" + kPrintPoints)
                    .output,
                {1, 1, -1, 3, 1, 5, 3}, "tangent");
  // Perpendicular: the tangent x the curve's normal; without a normal there is none.
  EXPECT_EQ(Run("real first[3]; real second[3]; Print(ConstructionLine(1, 9, first, second));").output, "0\r\n");
  // The installed table is this local one, so a function added now is found by the next script
  // without installing the table again.
  ops.curveNormal = [](CGObj*, double* out) {
    out[0] = 0.0;
    out[1] = 0.0;
    out[2] = 1.0;
  };
  // (0, 20, 0) x (0, 0, 1) = (20, 0, 0).
  ExpectNumbers(Run("real first[3]; real second[3]; Print(ConstructionLine(1, 9, first, second));" + kPrintPoints)
                    .output,
                {1, -2, 2, 3, 4, 2, 3}, "perpendicular");
  SetSnapObjectOps(previous);
}

TEST_F(DocumentWordsTest, TwoSnapsAtOnePointGiveAHorizontalSegmentCentredThere) {
  const double p[3] = {4.0, 5.0, 6.0};
  SetSnapPoint(p);
  SetSnapPoint(p);
  // Sets the newer snap aside, which leaves the word one current snap and one set aside, both at
  // p.
  ForgetLastSnap();
  double h[3];
  GetWPHorizontal(h);
  // Two equal points give no direction, so the horizontal is used. Here the first point is p + 3h
  // and the second p - 3h, the reverse of the order for a segment through one snap.
  ExpectNumbers(Run("real first[3]; real second[3]; first[0] = 1; Print(ConstructionLine(2, 0, first, second));" +
                    kPrintPoints)
                    .output,
                {1, p[0] + 3 * h[0], p[1] + 3 * h[1], p[2] + 3 * h[2], p[0] - 3 * h[0], p[1] - 3 * h[1],
                 p[2] - 3 * h[2]},
                "same point");
}

TEST_F(DocumentWordsTest, TwoSnapsApartGiveASegmentOfSixAlongThemCentredBetween) {
  const double a[3] = {0.0, 0.0, 0.0}, b[3] = {0.0, 0.0, 40.0};
  // b goes in first and a second, so ForgetLastSnap sets a aside and leaves b as the current snap.
  SetSnapPoint(b);
  SetSnapPoint(a);
  ForgetLastSnap();
  // A (set aside) at z 0, B (current) at z 40: d = B - A cut to 3, first = M + d.
  ExpectNumbers(Run("real first[3]; real second[3]; first[0] = 1; Print(ConstructionLine(2, 0, first, second));" +
                    kPrintPoints)
                    .output,
                {1, 0, 0, 23, 0, 0, 17}, "apart");
}

TEST_F(DocumentWordsTest, AnAngleSegmentLiesAlongTheWorkingPlaneAtThatAngle) {
  // With the snap at the origin the printed points are offsets from it, so the dot products below
  // need no subtraction.
  const double p[3] = {0.0, 0.0, 0.0};
  SetSnapPoint(p);
  double h[3], v[3];
  GetWPHorizontal(h);
  GetWPVertical(v);
  // A quarter turn from the horizontal lies along the vertical, one way or the other.
  const std::vector<double> got = Numbers(
      Run("real first[3]; real second[3]; first[0] = 90; Print(ConstructionLine(3, 0, first, second));" +
          kPrintPoints)
          .output);
  // One result and two points of three numbers make seven; the checks below index as far as
  // got[6].
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(got[0], 1);
  const double along = got[1] * v[0] + got[2] * v[1] + got[3] * v[2];
  // The absolute value leaves open which way the angle turns; the next check shows that nothing is
  // left along the horizontal.
  EXPECT_NEAR(std::fabs(along), 3.0, 1e-5);
  EXPECT_NEAR(got[1] * h[0] + got[2] * h[1] + got[3] * h[2], 0.0, 1e-5);
  // The second end mirrors the first, since the segment is centred on the snap at the origin.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[4 + i], -got[1 + i], 1e-5);
}

// Children handed up to the parent keep their place; one undo takes it back.
TEST_F(DocumentWordsTest, ChildrenMoveUpToTheParentWithUndo) {
  CGObj* line = Add(model->objectRoot, "line");
  CGObj* child = Add(line, "child");
  Add(child, "grandchild");
  const std::string number = std::to_string(line->objNumber);
  for (const char* recursive : {"0", "1"}) {
    const std::string before = Document();
    ExpectPrinted({{"ChildrentoParentLink(" + number + ", " + recursive + "); Print(1);", "1\r\n"}});
    EXPECT_EQ(GetNodeParent(child), model->objectRoot) << recursive;
    EXPECT_EQ(line->firstChild, nullptr) << recursive;
    ExpectUndoRedo(before);
    // The very same child is back under the line, so the pass with the other flag starts from the
    // same tree.
    EXPECT_EQ(GetNodeParent(child), line) << recursive;
  }
  // Refused are the number 0, a number no object has, and the object root itself.
  ExpectRefused({"ChildrentoParentLink(0, 0); Print(1);", "ChildrentoParentLink(99999, 0); Print(1);",
                 "ChildrentoParentLink(" + std::to_string(model->objectRoot->objNumber) + ", 0); Print(1);"});
}

TEST_F(DocumentWordsTest, TheViewRootIsTheCurrentObjectAndThenTheWholeModelAgain) {
  CGObj* line = Add(model->objectRoot, "line");
  ASSERT_NE(model->currentView, nullptr);
  model->currentObject = line;
  ExpectPrinted({{"SetViewRoot(); Print(1);", "1\r\n"}});
  EXPECT_EQ(model->GetObjectRoot(), line);
  // The current object is already the view root, so the same word now goes back to the whole
  // model.
  ExpectPrinted({{"SetViewRoot(); Print(1);", "1\r\n"}});
  EXPECT_EQ(model->GetObjectRoot(), model->objectRoot);
  // Each SetViewRoot is a step of its own: the first undo gives back the line as root, the second
  // the whole model.
  UndoStep(journal);
  EXPECT_EQ(model->GetObjectRoot(), line);
  UndoStep(journal);
  EXPECT_EQ(model->GetObjectRoot(), model->objectRoot);
  // The working-plane grid is refused with its model error.
  model->wpObject = Add(model->objectRoot, "grid");
  // The grid is made both the working-plane object and the current one, as the word acts on the
  // current object.
  model->currentObject = model->wpObject;
  EXPECT_EQ(Run("SetViewRoot(); Print(1);").output, "") << "the error stops the script";
  EXPECT_EQ(model->GetObjectRoot(), model->objectRoot);
  EXPECT_EQ(ModelErrorCode(), kModelErrGridAsRoot);
  model->wpObject = nullptr;
}

TEST_F(DocumentWordsTest, MaterialsAreTakenFromAndGivenToTheirObjects) {
  CObject* first = model->currentMaterial;
  auto* other = static_cast<CGLink*>(CreateByTag(kTagMaterial));
  other->SetName("Brass");
  other->Attach(model->materialGroup, kAttachLast);
  CGObj* box = Obj(MakeTag("MESH"), model->objectRoot, "box");
  box->material = other;
  SnapObjectOps ops{};
  // Only meshes count as surfaces here, so the box can carry a material and be found as a user of
  // it.
  ops.isSurface = [](CGObj* o) { return o->GetTag() == MakeTag("MESH") ? 1 : 0; };
  const SnapObjectOps* previous = SetSnapObjectOps(&ops);
  // Nothing uses the current material yet.
  ExpectPrinted({{"Print(SelectMaterialUsers());", "0\r\n"}});
  ActiveView();
  gPicked = box->objNumber;
  // (51, 61) is one pixel away from the spot that hits, so this also passes through the
  // neighbouring-pixel search.
  ExpectPrinted({{"long p[2]; p[0] = 51; p[1] = 61; HitObjectMaterial(p); Print(1);", "1\r\n"}});
  EXPECT_EQ(model->currentMaterial, other);
  // The pick has made the box's material current, so the box now counts as its one user and gets
  // selected.
  ExpectPrinted({{"Print(SelectMaterialUsers());", "1\r\n"}});
  EXPECT_NE(box->objFlags & 0x1, 0) << "selected";
  gPicked = 0;
  ExpectPrinted({{"long p[2]; p[0] = 50; p[1] = 60; HitObjectMaterial(p); Print(1);", "1\r\n"}});
  EXPECT_EQ(model->currentMaterial, other) << "nothing hit: the material stays";
  ExpectRefused({"long p[2]; p[0] = 40000; HitObjectMaterial(p); Print(1);"});
  EXPECT_NE(first, other);
  SetSnapObjectOps(previous);
}

// The renderer's depth, or in its one-bit fast mode the depth the render view keeps.
TEST_F(DocumentWordsTest, TheRenderDepthIsTheRenderersUnlessItIsInFastMode) {
  // Static, so that the getInfo lambda can read it without a capture.
  static int32_t bits;
  services.getInfo = [](RdrInfo* info) { info->bitsPerPixel = bits; };
  struct Case {
    int32_t bits;
    bool view;
    const char* answer;
  };
  // The cases without a view come first, because a view once made stays for the rest of the test.
  // In the last one the renderer reports 1 bit, so the answer is the 24 that the view keeps.
  const Case cases[] = {{24, false, "24\r\n"}, {1, false, "1\r\n"}, {8, true, "8\r\n"}, {1, true, "24\r\n"}};
  for (const Case& c : cases) {
    bits = c.bits;
    if (c.view && view == nullptr) ActiveView();
    ExpectPrinted({{"Print(GetRenderDepth());", c.answer}});
  }
}

}  // namespace
