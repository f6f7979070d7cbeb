// Positions timed by the length travelled: the table of path parameters sampled
// about once a frame, read between its samples, released when the keys or the
// frame rate change.
#include <string>

#include "anim/CoordTrack.h"
#include "tests/anim/AnimTestSupport.h"
#include "tests/model/WordTestSupport.h"

namespace {

class PathTimingTest : public AnimTest {
 protected:
  void SetUp() override {
    AnimTest::SetUp();
    SetCurrentModel(NewModel());
  }
  void TearDown() override {
    SetCurrentModel(nullptr);
    AnimTest::TearDown();
  }
};

// Keys at 0 and 1 s on the x axis from 0 to 10, the handles bunched at the start
// (1 and 2): by parameter the object would be at 19/8 half way.
CoordTrack* UnevenLine() {
  auto* t = static_cast<CoordTrack*>(MakeTrackByTag(kTagCoordTrack));
  t->InitTrack(kAttrKind, kAttrPosition, -1);
  const double a[3] = {0, 0, 0}, b[3] = {10, 0, 0};
  t->AddKey(0.0, a);
  t->AddKey(1.0, b);
  t->value.Point(1)[0] = 1.0;
  t->value.Point(2)[0] = 2.0;
  t->NormalizeKeyTimes();
  t->BuildTimingCurve();
  return t;
}

TEST_F(PathTimingTest, ALineIsTravelledAtEvenSpeedHoweverItsHandlesLie) {
  Owned owned(UnevenLine());
  auto* t = static_cast<CoordTrack*>(owned.track);
  EXPECT_NEAR(t->keyParams[1], 10.0, 1e-9);
  // Ten units a second; between the samples (a frame apart) the table is read
  // linearly.
  for (double time : {0.0, 0.25, 0.5, 0.9, 1.0, 0.51, 0.123}) {
    double v[3] = {};
    ASSERT_EQ(t->ValueAtTime(time, v), 1);
    EXPECT_NEAR(v[0], 10.0 * time, 1e-2) << time;
  }
  // By the curve's parameter instead: 19/8 half way.
  t->trackFlags &= ~kTrackArcLengthTiming;
  t->NormalizeKeyTimes();
  t->BuildTimingCurve();
  double v[3] = {};
  ASSERT_EQ(t->ValueAtTime(0.5, v), 1);
  EXPECT_NEAR(v[0], 19.0 / 8, 1e-9);
}

// At 30 frames a second, keys at 0, 1 and 2 s on paths of lengths 1 and 3: a
// quarter and three quarters of two seconds' 60 frames.
TEST_F(PathTimingTest, ASegmentGetsAboutASampleAFrame) {
  ASSERT_EQ(Base()->GetFPS(), 30);
  Owned owned(MakeTrackByTag(kTagCoordTrack));
  auto* t = static_cast<CoordTrack*>(owned.track);
  t->InitTrack(kAttrKind, kAttrPosition, -1);
  const double p[3][3] = {{0, 0, 0}, {1, 0, 0}, {4, 0, 0}};
  for (int i = 0; i < 3; ++i) t->AddKey(i, p[i]);
  EXPECT_EQ(t->SamplesForSegment(0, 2, t->keyParams.data()), 15);
  EXPECT_EQ(t->SamplesForSegment(1, 2, t->keyParams.data()), 45);
  t->BuildPathParamTable();
  ASSERT_EQ(t->pathSegmentIndex.size(), 3u);
  EXPECT_EQ(t->pathSegmentIndex[1], 15);
  EXPECT_EQ(t->pathSegmentIndex[2], 60);
  ASSERT_EQ(t->pathParams.size(), 61u);
  EXPECT_EQ(t->pathParams[15], 0.5);
  EXPECT_EQ(t->pathParams[60], 1.0);
  // Segment ends come straight from the key lengths; beyond the path is 1.
  EXPECT_EQ(t->TimeToPathParam(1.0), 0.5);
  EXPECT_EQ(t->TimeToPathParam(4.0), 1.0);
  EXPECT_EQ(t->TimeToPathParam(9.0), 1.0);
  // Keys that span no time get no samples.
  t->lastKeyTime = t->firstKeyTime;
  EXPECT_EQ(t->SamplesForSegment(0, 2, t->keyParams.data()), 0);
}

TEST_F(PathTimingTest, TheTableIsMadeAgainAfterAChangeOfKeys) {
  Owned owned(UnevenLine());
  auto* t = static_cast<CoordTrack*>(owned.track);
  double v[3] = {};
  t->ValueAtTime(0.5, v);
  EXPECT_FALSE(t->pathParams.empty());
  const double c[3] = {10, 10, 0};
  t->AddKey(2.0, c);
  EXPECT_TRUE(t->pathParams.empty());
  ASSERT_EQ(t->ValueAtTime(1.5, v), 1);
  EXPECT_EQ(t->pathSegmentIndex.size(), 3u);
}

class PathTimingWordsTest : public WordTest {
 protected:
  void SetUp() override {
    WordTest::SetUp();
    StartAnimation();
    StartWords({{"SetFPS", "r", nullptr}});
  }
  void TearDown() override {
    QuitAnimation();
    WordTest::TearDown();
  }
};

// A new frame rate drops every position's table; the next frame builds it with
// the new rate's samples.
TEST_F(PathTimingWordsTest, ANewFrameRateReleasesThePathTables) {
  auto* dictionary = dynamic_cast<DDEntry*>(CreateByTag(kTagDDEntry));
  auto* entry = dynamic_cast<DDEntry*>(CreateByTag(kTagDDEntry));
  entry->kind = kDictVector;
  entry->key[0] = kAttrKind;
  entry->key[1] = kAttrPosition;
  InsertDictEntry(dictionary, entry);
  SetAppDataDict(dictionary);
  CGObj* box = Add(model->GetObjectRoot(), "box");
  CoordTrack* t = UnevenLine();
  GetOrMakeBehaviour(box)->AddTrack(t);
  EXPECT_EQ(t->TimeToPathParam(5.0) > 0.0, true);
  EXPECT_EQ(t->pathParams.size(), 31u);
  ExpectPrinted({{"SetFPS(10.0);", ""}});
  EXPECT_TRUE(t->pathParams.empty());
  t->TimeToPathParam(5.0);
  EXPECT_EQ(t->pathParams.size(), 11u);
  SetAppDataDict(nullptr);
  dictionary->DeleteTree();
}

}  // namespace
