// "MakeOffsetObj" and "MakeDistOffsetObj": an offset copy of the first curve of the
// profile set that yields one, added as one undo step, the set left as it was, and
// the signed distance of the copy from its source.
#include <cmath>
#include <string>
#include <vector>

#include "core/Journal.h"
#include "curves/CBezier.h"
#include "curves/CLine.h"
#include "curves/CurveData.h"
#include "curves/CurveSearch.h"
#include "curves/CurveWords.h"
#include "curves/OffsetWords.h"
#include "model/editing/CWorkPlane.h"
#include "model/words/ToolWordList.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "script/Compiler.h"
#include "script/Intrprt.h"
#include "script/Registration.h"
#include "tests/curves/ArchCurve.h"
#include "tests/curves/CurveDocumentTest.h"

namespace {

// The profile set as the surface words would keep it.
struct ProfileSet {
  bool exists = false;
  std::vector<CCurve*> curves;
};
ProfileSet gSet;

const CurveSetAccess kSetAccess = {
    [](int32_t set, std::vector<CCurve*>* out) {
      if (set != 0 || !gSet.exists) return false;
      *out = gSet.curves;
      gSet.curves.clear();
      gSet.exists = false;
      return true;
    },
    [](CCurve* curve, int32_t set) {
      if (set != 0) return;
      gSet.exists = true;
      gSet.curves.push_back(curve);
    },
};

template <class T>
std::vector<T*> ChildrenOf(const CGObj* root) {
  std::vector<T*> out;
  for (TNode* n = root->firstChild; IsNodeLink(n); n = n->next)
    if (auto* o = dynamic_cast<T*>(n)) out.push_back(o);
  return out;
}

class OffsetWordsTest : public CurveDocumentTest {
 protected:
  void SetUp() override {
    CurveDocumentTest::SetUp();
    if (HasFatalFailure()) return;
    StartWorkPlanes();
    model = NewDocument(nullptr, 0.5, 400);
    gSet = {};
    SetCurveSetAccess(&kSetAccess);
  }
  void TearDown() override {
    if (IntrprtIsRunning()) IntrprtRelease();
    IntrprtSetPrintSink(nullptr, nullptr);
    SetScriptRegistrar(kRegistrarTools, nullptr);
    RemoveCurveWords();
    SetCurveSetAccess(nullptr);
    gSet = {};
    DeleteDocuments();
    QuitWorkPlanes();
    CurveDocumentTest::TearDown();
  }
  std::string RunScript(const std::string& text) {
    InstallCurveWords();
    SetScriptRegistrar(kRegistrarTools, &RegisterAppExternals);
    EXPECT_TRUE(StartInterpreter());
    EXPECT_NE(IntrprtSpaceNew(4000), 0);
    IntrprtSpaceSelect(1);
    std::string printed;
    IntrprtSetPrintSink([](const char* s, void* context) { static_cast<std::string*>(context)->append(s); },
                        &printed);
    // Conditions run inside a procedure only.
    const std::string wrapped = "void test() { " + text + " } test();";
    RunScriptText(wrapped.data(), static_cast<int32_t>(wrapped.size()));
    EXPECT_FALSE(IntrprtErrorPending()) << IntrprtErrorCode() << " " << IntrprtMessage();
    IntrprtRelease();
    return printed;
  }
  void Pick(CCurve* curve) { kSetAccess.add(curve, 0); }
  // The distance of a world point from the arch, in its plane.
  static double DistanceFrom(CBezier* curve, const double* p) {
    const MemHandle world = curve->ToBezierData();
    double t = 0.0, q[3];
    {
      CurveDataLock lock(world);
      EXPECT_EQ(NearestPointOnCurve(*lock, p, &t, q), 1);
    }
    ReleaseCurveData(world);
    return std::hypot(p[0] - q[0], p[1] - q[1]);
  }
  // Every sampled point of the copy lies d from the source.
  static void ExpectParallel(CBezier* copy, CBezier* source, double d) {
    for (int i = 0; i <= 20; ++i) {
      double p[3];
      copy->PointAt(i / 20.0, p);
      EXPECT_NEAR(DistanceFrom(source, p), d, 0.02) << i;
      EXPECT_NEAR(p[2], 0.0, 1e-9);
    }
  }

  CGModel* model = nullptr;
};

// Through a point above the arch's top: the copy is found by its number, passes
// through the point, and undo and redo give the documents back byte for byte.
TEST_F(OffsetWordsTest, MakeOffsetObjFromAScriptUndoesByteForByte) {
  EnsureCurrentLayer(model);
  CBezier* arch = AddArchCurve(model);
  Pick(arch);
  const std::string before = Save(model);
  const std::string printed = RunScript(
      "real p[3]; real d[1]; long r; p[1] = 2.0; d[0] = 5.0; r = MakeOffsetObj(p, d); "
      "if (r > 0) { Print(1); } if (d[0] > 0.99) { if (d[0] < 1.01) { Print(2); } } "
      "if (d[0] < 0.0 - 0.99) { if (d[0] > 0.0 - 1.01) { Print(3); } }");
  const auto curves = ChildrenOf<CBezier>(model->objectRoot);
  ASSERT_EQ(curves.size(), 2u);
  CBezier* copy = curves[1];
  EXPECT_EQ(model->LookupObject(copy->objNumber), copy);
  // The copy lies on the left of the arch's direction at its start (it runs up the
  // side): seen from the tip of the arch's normal, a negative distance.
  double n[3];
  arch->GetNormal(n);
  EXPECT_EQ(printed, n[2] > 0 ? "1\r\n3\r\n" : "1\r\n2\r\n");
  ExpectParallel(copy, arch, 1.0);
  const double through[3] = {0, 2, 0};
  EXPECT_NEAR(DistanceFrom(copy, through), 0.0, 1e-3);
  // The set is as it was.
  EXPECT_TRUE(gSet.exists);
  EXPECT_EQ(gSet.curves, std::vector<CCurve*>{arch});

  const std::string after = Save(model);
  Journal* journal = CurrentJournal();
  UndoStep(journal);
  EXPECT_EQ(ChildrenOf<CBezier>(model->objectRoot).size(), 1u);
  EXPECT_TRUE(Save(model) == before) << FirstDifference(Save(model), before);
  RedoStep(journal);
  EXPECT_TRUE(Save(model) == after) << FirstDifference(Save(model), after);
}

TEST_F(OffsetWordsTest, MakeDistOffsetObjFromAScript) {
  CBezier* arch = AddArchCurve(model);
  Pick(arch);
  EXPECT_EQ(RunScript("if (MakeDistOffsetObj(0.25) > 0) { Print(1); }"), "1\r\n");
  const auto curves = ChildrenOf<CBezier>(model->objectRoot);
  ASSERT_EQ(curves.size(), 2u);
  ExpectParallel(curves[1], arch, 0.25);
  EXPECT_EQ(gSet.curves, std::vector<CCurve*>{arch});
}

// No set, or an empty one: nothing is made and the distance reads 0.
TEST_F(OffsetWordsTest, WithoutCurvesNothingIsMade) {
  AddArchCurve(model);
  const std::string none = RunScript(
      "real p[3]; real d[1]; d[0] = 5.0; Print(MakeOffsetObj(p, d)); if (d[0] == 0.0) { Print(0); } "
      "Print(MakeDistOffsetObj(1.0));");
  EXPECT_EQ(none, "0\r\n0\r\n0\r\n");
  gSet.exists = true;
  double d = 5.0;
  const double p[3] = {0, 2, 0};
  EXPECT_EQ(MakeOffsetThroughPoint(p, &d), 0);
  EXPECT_EQ(d, 0.0);
  gSet.exists = true;
  EXPECT_EQ(MakeOffsetByDistance(1.0), 0);
  EXPECT_EQ(ChildrenOf<CBezier>(model->objectRoot).size(), 1u);
}

// Two curves in the set: only the first that yields a copy is offset; both stay.
TEST_F(OffsetWordsTest, OnlyTheFirstCurveThatYieldsACopyIsOffset) {
  CBezier* first = AddArchCurve(model);
  CBezier* second = AddArchCurve(model);
  second->localMatrix[13] = 10.0;
  Pick(first);
  Pick(second);
  const double p[3] = {0, 1.5, 0};
  double d = 0.0;
  const int32_t number = MakeOffsetThroughPoint(p, &d);
  ASSERT_NE(number, 0);
  EXPECT_NEAR(std::fabs(d), 0.5, 1e-3);
  auto* copy = dynamic_cast<CBezier*>(model->LookupObject(number));
  ASSERT_NE(copy, nullptr);
  ExpectParallel(copy, first, 0.5);
  EXPECT_EQ(ChildrenOf<CBezier>(model->objectRoot).size(), 3u);
  EXPECT_EQ(gSet.curves, (std::vector<CCurve*>{first, second}));
}

// Values a script must not hand over are refused before anything is made.
TEST_F(OffsetWordsTest, HugeOrBadNumbersAreRefused) {
  Pick(AddArchCurve(model));
  InstallCurveWords();
  SetScriptRegistrar(kRegistrarTools, &RegisterAppExternals);
  ASSERT_TRUE(StartInterpreter());
  ASSERT_NE(IntrprtSpaceNew(4000), 0);
  IntrprtSpaceSelect(1);
  const char text[] = "MakeDistOffsetObj(1.0e300);";
  RunScriptText(text, static_cast<int32_t>(sizeof text - 1));
  EXPECT_TRUE(IntrprtErrorPending());
  IntrprtClearError();
  ResetErrorHandler(kErrScript);
  EXPECT_EQ(ChildrenOf<CBezier>(model->objectRoot).size(), 1u);
  const double p[3] = {std::nan(""), 0, 0};
  double d = 1.0;
  EXPECT_EQ(MakeOffsetThroughPoint(p, &d), 0);
  EXPECT_EQ(ChildrenOf<CBezier>(model->objectRoot).size(), 1u);
}

}  // namespace
