// Repeating the key pattern of every kind of track.
#include <cmath>

#include "anim/OrientTrack.h"
#include "anim/StepTrack.h"
#include "tests/anim/AnimTestSupport.h"

namespace {

// Repeats whole key patterns and copies time ranges, checking key counts, times and values on
// path, level, step and orientation tracks. A repeat shares the key at each joint, so n keys
// repeated r times become n + r * (n - 1). What happens to the values depends on the kind: paths
// carry on from their end, while steps and rotations do not add up. Range copies are new tracks
// that keep the source's times, with keys made at the range's ends where the source has none. Both
// groups of tests use one fixture, which enters this attribute in the dictionary and makes a new
// model current.
inline constexpr int32_t kAttrCount = 3010;  // a long

class TrackRepeatTest : public AnimTest {
 protected:
  void SetUp() override {
    AnimTest::SetUp();
    auto* entry = dynamic_cast<DDEntry*>(CreateByTag(kTagDDEntry));
    entry->kind = kDictLong;
    entry->key[0] = kAttrKind;
    entry->key[1] = kAttrCount;
    // The step tests pass this same pair of keys to InitTrack, so the entry goes in before any
    // track is made.
    InsertDictEntry(dictionary, entry);
    SetCurrentModel(NewModel());
  }
};

TEST_F(TrackRepeatTest, APathWalksOnAndKeysFollowAtTheSameSpacing) {
  Owned path(MakeTrackByTag(kTagCoordTrack));
  path->InitTrack(kAttrKind, kAttrPosition, -1);
  const double p[3][3] = {{0, 0, 0}, {4, 0, 0}, {10, 0, 0}};
  for (int i = 0; i < 3; ++i) path->AddKey(i, p[i]);
  path->RepeatKeys(2);
  // Three keys and two repeats: 3 + 2 * 2 = 7.
  ASSERT_EQ(path->GetKeyCount(), 7);
  for (int k = 0; k < 7; ++k) EXPECT_EQ(path->GetKeyTime(k), k) << k;
  EXPECT_EQ(path->GetLastKeyTime(), 6.0);
  // The selection's end and the model's latest time both move out to the new last key.
  EXPECT_EQ(path->GetSelEndTime(), 6.0);
  EXPECT_EQ(Base()->GetLatest(), 6.0);
  // Each copy adds the pattern's whole travel of 10: 4 and 10 become 14 and 20, then 24 and 30.
  const double ends[7] = {0, 4, 10, 14, 20, 24, 30};
  for (int k = 0; k < 7; ++k) {
    double v[3] = {};
    path->ReadKeyValue(k, v);
    EXPECT_NEAR(v[0], ends[k], 1e-12) << k;
  }
  double v[3] = {};
  ASSERT_EQ(path->ValueAtTime(6.0, v), 1);
  EXPECT_NEAR(v[0], 30.0, 1e-9);
  // 4 s is the joint between the two copies, where the curve must pass through the shared key's
  // value.
  ASSERT_EQ(path->ValueAtTime(4.0, v), 1);
  EXPECT_NEAR(v[0], 20.0, 1e-6);
}

TEST_F(TrackRepeatTest, EasesRepeatWithTheirSpans) {
  Owned level(LevelTrack({{0.0, 0.0}, {1.0, 1.0}, {2.0, 5.0}}));
  level->SetEaseSpan(0, 2, 30, 20, 0);
  level->RepeatKeys(1);
  ASSERT_EQ(level->GetKeyCount(), 5);
  EXPECT_EQ(level->CountEaseSpans(), 2);
  EXPECT_TRUE(level->EaseSpansSound());
  // Key 2 ends the first span and starts the second, so it carries an ease on both sides.
  EXPECT_EQ(level->GetEaseOut(2), level->GetEaseOut(0));
  EXPECT_EQ(level->GetEaseIn(4), level->GetEaseIn(2));
  // No span starts at the last key, so it has no ease out.
  EXPECT_EQ(level->GetEaseOut(4), 0);
}

TEST_F(TrackRepeatTest, StepValuesRepeatUnchanged) {
  Owned t(MakeTrackByTag(kTagStepTrack));
  t->InitTrack(kAttrKind, kAttrCount, -1);
  static_cast<StepTrack*>(t.track)->AddStepKey(0.0, 0);
  static_cast<StepTrack*>(t.track)->AddStepKey(1.0, 1);
  t->RepeatKeys(2);
  ASSERT_EQ(t->GetKeyCount(), 4);
  // The joint key keeps its value 1, so the pattern's opening 0 does not come back. Adding up
  // would have given 2 and 3.
  const int32_t values[4] = {0, 1, 1, 1};
  for (int k = 0; k < 4; ++k) {
    int32_t v = -1;
    static_cast<StepTrack*>(t.track)->ReadStepValue(k, &v);
    EXPECT_EQ(v, values[k]) << k;
    EXPECT_EQ(t->GetKeyTime(k), k);
  }
}

TEST_F(TrackRepeatTest, RotationsRepeatWithoutAddingUp) {
  Owned t(MakeTrackByTag(kTagOrientTrack));
  t->InitTrack(kAttrKind, kAttrSpin, -1);
  const double a[3] = {0, 0, 0}, b[3] = {0, 0, 90};
  t->AddKey(0.0, a);
  t->AddKey(1.0, b);
  t->RepeatKeys(1);
  ASSERT_EQ(t->GetKeyCount(), 3);
  EXPECT_EQ(t->value.degree, 3);
  // Two cubic segments that share a control point need 3 * 2 + 1 = 7 controls.
  EXPECT_EQ(t->value.Count(), 7);
  double v[3] = {};
  ASSERT_EQ(t->ValueAtTime(2.0, v), 1);
  // The end of the copy is again 90 degrees, not 180.
  EXPECT_NEAR(v[2], 90.0, 1e-6);
  ASSERT_EQ(t->ValueAtTime(1.0, v), 1);
  EXPECT_NEAR(v[2], 90.0, 1e-6);
  // The copy turns back through the first turn's controls and ends where it began.
  ASSERT_EQ(t->ValueAtTime(1.5, v), 1);
  EXPECT_GT(v[2], 0.0);
  EXPECT_LT(v[2], 90.0);
}

TEST_F(TrackRepeatTest, RepetitionsAreCutToTheKeyLimitWithAWarning) {
  Owned t(MakeTrackByTag(kTagTrack));
  t->InitTrack(kAttrKind, kAttrLevel, -1);
  t->EnableRebuild(0);
  for (int k = 0; k < 5000; ++k) {
    const double v = k % 7;
    t->AddKey(k * 0.01, &v);
  }
  t->EnableRebuild(1);
  // Three copies would need 5000 + 3 * 4999 = 19997 keys. One makes 9999, and a second would
  // already make 14998.
  t->RepeatKeys(3);
  EXPECT_EQ(t->GetKeyCount(), 9999);  // once: 9999 / 4999 - 1 = 1
  ErrRecord warning{};
  ASSERT_NE(ErrGet(kErrModel, &warning), 0);
  EXPECT_EQ(warning.code, 37);
  // Clears the expected warning so that it is not left for later code to find.
  ResetErrorHandler(kErrModel);
  // Fewer than two keys: nothing.
  Owned one(LevelTrack({{0.0, 1.0}}));
  // A single key spans no time, so there is no pattern to append.
  one->RepeatKeys(4);
  EXPECT_EQ(one->GetKeyCount(), 1);
}

}  // namespace

namespace {

using TrackRangeTest = TrackRepeatTest;

TEST_F(TrackRangeTest, ARangeBetweenKeysKeepsTheKeysInsideAndEndsOnTheMotion) {
  // Straight handles: each segment runs evenly, so values are the chords' points.
  SetStraightInterpolation(true);
  Owned level(LevelTrack({{1.0, 0.0}, {2.0, 10.0}, {3.0, 30.0}}));
  Owned range(level->CopyTimeRange(1.5, 2.5));
  ASSERT_NE(range.track, nullptr);
  EXPECT_EQ(range->GetTag(), kTagTrack);
  ASSERT_EQ(range->GetKeyCount(), 3);
  // 1.5 s is halfway from 0 to 10, and 2.5 s halfway from 10 to 30. The key at 2 s is copied as it
  // is.
  const double times[3] = {1.5, 2.0, 2.5}, values[3] = {5.0, 10.0, 20.0};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(range->GetKeyTime(k), times[k]);
    double v = 0;
    range->ReadKeyValue(k, &v);
    EXPECT_NEAR(v, values[k], 1e-12) << k;
  }
  EXPECT_EQ(range->GetFirstKeyTime(), 1.5);
  EXPECT_EQ(range->GetLastKeyTime(), 2.5);
  double v = 0;
  ASSERT_EQ(range->ValueAtTime(2.25, &v), 1);
  double w = 0;
  level->ValueAtTime(2.25, &w);
  // Between its keys the copy must also follow the source. At 2.25 s both are a quarter of the way
  // from 10 to 30, at 15.
  EXPECT_NEAR(v, w, 1e-9);
  // Whole, missing and one-time ranges.
  Owned whole(level->CopyTimeRange(-1.0, -1.0));
  // A start and end of -1 stand for the whole track.
  EXPECT_EQ(whole->GetKeyCount(), 3);
  // A range wholly after the last key, or wholly before the first as in the next check, gives null
  // instead of an empty track.
  EXPECT_EQ(level->CopyTimeRange(4.0, 5.0), nullptr);
  EXPECT_EQ(level->CopyTimeRange(0.0, 0.5), nullptr);
  Owned one(level->CopyTimeRange(2.5, 2.5));
  // A range of no length still gives one key, with the value the motion has at that time.
  ASSERT_EQ(one->GetKeyCount(), 1);
  one->ReadKeyValue(0, &v);
  EXPECT_NEAR(v, 20.0, 1e-12);
  // Past the keys: as far as the keys go.
  Owned tail(level->CopyTimeRange(2.5, 9.0));
  ASSERT_EQ(tail->GetKeyCount(), 2);
  EXPECT_EQ(tail->GetLastKeyTime(), 3.0);
}

TEST_F(TrackRangeTest, StepAndOrientationRangesKeepTheirKinds) {
  Owned steps(MakeTrackByTag(kTagStepTrack));
  steps->InitTrack(kAttrKind, kAttrCount, -1);
  for (auto [time, v] : {std::pair{0.0, 3}, std::pair{1.0, 5}, std::pair{2.0, 8}})
    static_cast<StepTrack*>(steps.track)->AddStepKey(time, v);
  Owned part(steps->CopyTimeRange(0.5, 1.5));
  ASSERT_EQ(part->GetKeyCount(), 3);
  // The new end keys take the step in force at their times: 3 at 0.5 s and 5 at 1.5 s, with no
  // blending towards 8.
  const int32_t values[3] = {3, 5, 5};
  for (int k = 0; k < 3; ++k) {
    int32_t v = -1;
    static_cast<StepTrack*>(part.track)->ReadStepValue(k, &v);
    EXPECT_EQ(v, values[k]) << k;
  }
  Owned spin(MakeTrackByTag(kTagOrientTrack));
  spin->InitTrack(kAttrKind, kAttrSpin, -1);
  const double a[3] = {0, 0, 0}, b[3] = {0, 0, 90};
  spin->AddKey(0.0, a);
  spin->AddKey(1.0, b);
  Owned turn(spin->CopyTimeRange(0.25, 0.75));
  // No source key lies inside the range, so only its two ends become keys.
  ASSERT_EQ(turn->GetKeyCount(), 2);
  double v[3] = {};
  ASSERT_EQ(turn->ValueAtTime(0.25, v), 1);
  // The turn runs evenly over its second, so a quarter of 90 degrees is 22.5 and three quarters
  // are 67.5. The middle check shows that the new segment keeps the same pace.
  EXPECT_NEAR(v[2], 22.5, 1e-6);
  ASSERT_EQ(turn->ValueAtTime(0.75, v), 1);
  EXPECT_NEAR(v[2], 67.5, 1e-6);
  ASSERT_EQ(turn->ValueAtTime(0.5, v), 1);
  EXPECT_NEAR(v[2], 45.0, 1e-6);
}

}  // namespace
