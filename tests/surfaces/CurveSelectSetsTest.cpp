// The curve selection sets: the pick rule over a sequence of picks, handing a set
// over, curves deleted meanwhile, and the offset words working on the profile set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "curves/CPolyline.h"
#include "curves/OffsetWords.h"
#include "model/document/CGModel.h"
#include "model/editing/CGSelect.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "surfaces/generated/CurveSelectSets.h"
#include "surfaces/SurfaceObjects.h"
#include "tests/curves/CurveDocumentTest.h"

namespace {

class CurveSelectSetsTest : public CurveDocumentTest {
 protected:
  void SetUp() override {
    CurveDocumentTest::SetUp();
    StartSurfaceObjects();
  }
  void TearDown() override {
    DeleteDocuments();
    QuitSurfaceObjects();
    CurveDocumentTest::TearDown();
  }
  static CPolyLine* Line(CGModel* model, double y) {
    auto* line = CObject::New<CPolyLine>();
    line->InitPolyline(model->objectRoot);
    const double a[3] = {0, y, 0}, b[3] = {2, y, 0};
    line->AddPoint(a);
    line->AddPoint(b);
    line->objFlags |= kObjChangedAndDirty;
    return line;
  }
};

TEST_F(CurveSelectSetsTest, PickRuleOverASequenceOfPicks) {
  CGModel* model = NewDocument();
  CPolyLine* a = Line(model, 0);
  CPolyLine* b = Line(model, 1);
  CPolyLine* c = Line(model, 2);
  InitCurveSelect();
  struct Pick {
    const char* what;
    CCurve* curve;
    int32_t mode;
    int32_t profiles, paths;  // counts after the pick
    int32_t repeat;           // CurveSelectRepeat(mode) after the pick
    int32_t modeAfter;
    bool error;
  } picks[] = {
      {"a as profile", a, kPickProfiles, 1, 0, -1, kPickProfiles, false},
      {"b as profile", b, kPickProfiles, 2, 0, -1, kPickProfiles, false},
      {"c as path", c, kPickPaths, 2, 1, -1, kPickPaths, false},
      {"a again as profile", a, kPickProfiles, 2, 1, 0, kPickProfiles, false},
      // A later profile picked as a path moves to the paths; the first never does.
      {"b as path", b, kPickPaths, 1, 2, -1, kPickPaths, false},
      {"a as path", a, kPickPaths, 1, 2, 0, kPickPaths, false},
      {"test a", a, kPickTest, 1, 2, -1, kPickTestPassed, false},
      {"test c", c, kPickTest, 1, 2, -1, kPickProfiles, true},
  };
  for (const Pick& p : picks) {
    SCOPED_TRACE(p.what);
    AddCurveToSelectSet(p.mode, p.curve);
    EXPECT_EQ(CurveSelectCount(0), p.profiles);
    EXPECT_EQ(CurveSelectCount(1), p.paths);
    EXPECT_EQ(CurveSelectRepeat(p.mode), p.repeat);
    EXPECT_EQ(CurveSelectMode(), p.modeAfter);
    ErrRecord record;
    EXPECT_EQ(ErrGet(kErrTools, &record) != 0, p.error);
    if (p.error) {
      EXPECT_EQ(record.code, kCurveSetErrNotProfile);
    }
    ResetErrorHandler(kErrTools);
  }
  EXPECT_EQ(CurveSelectCount(2), 0);
  std::vector<CCurve*> paths;
  ASSERT_TRUE(TakeCurveSelectSet(1, &paths));
  EXPECT_EQ(paths, (std::vector<CCurve*>{c, b}));
  EXPECT_EQ(CurveSelectCount(1), 0);
  EXPECT_FALSE(TakeCurveSelectSet(1, &paths));
}

TEST_F(CurveSelectSetsTest, ADeletedCurveDropsOut) {
  CGModel* model = NewDocument();
  CPolyLine* a = Line(model, 0);
  CPolyLine* b = Line(model, 1);
  InitCurveSelect();
  AddCurveToSelectSet(kPickProfiles, a);
  AddCurveToSelectSet(kPickProfiles, b);
  a->DeleteTree();
  EXPECT_EQ(CurveSelectCount(0), 1);
  std::vector<CCurve*> profiles;
  ASSERT_TRUE(TakeCurveSelectSet(0, &profiles));
  EXPECT_EQ(profiles, std::vector<CCurve*>{b});
}

TEST_F(CurveSelectSetsTest, OffsetWordsUseTheProfileSet) {
  CGModel* model = NewDocument();
  // An L, so that the offset has a plane: 2 along x, then 2 up.
  CPolyLine* a = Line(model, 0);
  const double corner[3] = {2, 2, 0};
  a->AddPoint(corner);
  InitCurveSelect();
  const double through[3] = {1, 1, 0};
  double distance = 0.0;
  // Without a profile nothing is made.
  EXPECT_EQ(MakeOffsetThroughPoint(through, &distance), 0);
  AddCurveToSelectSet(kPickProfiles, a);
  const int32_t number = MakeOffsetThroughPoint(through, &distance);
  EXPECT_GT(number, 0);
  EXPECT_NEAR(std::fabs(distance), 1.0, 1e-9);
  // The set is left as it was.
  EXPECT_EQ(CurveSelectCount(0), 1);
}

// The rectangle pick: shown curves wholly inside, hidden groups searched too, corners
// in either order, each found curve both selected and added under the pick rule.
TEST_F(CurveSelectSetsTest, RectanglePickAddsTheShownCurvesInside) {
  CGModel* model = NewDocument();
  CPolyLine* inside = Line(model, 0);
  CPolyLine* partly = Line(model, 1);
  CPolyLine* hidden = Line(model, 2);
  auto* below = CObject::New<CPolyLine>();
  below->InitPolyline(hidden);
  const double a[3] = {0, 3, 0}, b[3] = {1, 3, 0};
  below->AddPoint(a);
  below->AddPoint(b);
  struct Place {
    CGObj* o;
    int32_t rect[4];
    bool shown;
  } places[] = {
      {inside, {20, 20, 40, 40}, true},
      {partly, {90, 20, 140, 40}, true},
      {hidden, {30, 30, 35, 35}, false},
      {below, {50, 50, 60, 60}, true},
  };
  struct Case {
    int32_t corners[4];
    int32_t mode;
    std::vector<CCurve*> profiles, paths;
  } cases[] = {
      {{10, 10, 100, 100}, kPickProfiles, {below, inside}, {}},
      {{100, 100, 10, 10}, kPickPaths, {}, {below, inside}},
      {{0, 0, 200, 200}, kPickProfiles, {below, partly, inside}, {}},
      {{1000, 1000, 2000, 2000}, kPickProfiles, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.corners[0]);
    InitCurveSelect();
    model->selection->DeselectAll();
    // Deselecting and the refresh that ends a pick measure the curves on the screen again.
    for (const Place& p : places) {
      p.o->SetScreenRect(p.rect);
      if (p.shown) {
        p.o->visible |= kObjVisible;
      } else {
        p.o->visible &= ~kObjVisible;
      }
    }
    SelectCurvesInRect(c.corners, c.mode);
    std::vector<CCurve*> profiles, paths;
    ASSERT_TRUE(TakeCurveSelectSet(0, &profiles));
    ASSERT_TRUE(TakeCurveSelectSet(1, &paths));
    auto sorted = [](std::vector<CCurve*> v) {
      std::sort(v.begin(), v.end());
      return v;
    };
    EXPECT_EQ(sorted(profiles), sorted(c.profiles));
    EXPECT_EQ(sorted(paths), sorted(c.paths));
    std::vector<CGObj*> selected;
    model->selection->ForEachSelected(
        [](CGObj* o, void* u) { static_cast<std::vector<CGObj*>*>(u)->push_back(o); }, &selected);
    std::vector<CGObj*> want(c.profiles.begin(), c.profiles.end());
    want.insert(want.end(), c.paths.begin(), c.paths.end());
    std::sort(selected.begin(), selected.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(selected, want);
  }
}

}  // namespace
