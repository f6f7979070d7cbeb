// Cutting a selected time range out of a track and pasting a clipboard track's
// keys in at the selection. Straight tangents make each level track a ramp, so the
// values at times are those of straight lines between the keys.
#include <utility>
#include <vector>

#include "anim/StepTrack.h"
#include "platform/korvath/Beeper.h"
#include "tests/anim/AnimTestSupport.h"

namespace {

class TrackCutPasteTest : public AnimTest {
 protected:
  void SetUp() override {
    AnimTest::SetUp();
    SetCurrentModel(NewModel());
    SetStraightInterpolation(true);
  }
  void TearDown() override {
    SetCurrentModel(nullptr);
    pBeeperReset();
    ResetErrorHandler(kErrViews);
    AnimTest::TearDown();
  }
  static Track* Steps(std::initializer_list<std::pair<double, int32_t>> keys) {
    auto* t = static_cast<StepTrack*>(MakeTrackByTag(kTagStepTrack));
    t->InitTrack(kAttrKind, kAttrLevel, -1);
    for (auto [time, v] : keys) t->AddStepKey(time, v);
    return t;
  }
  static void Select(Track* t, double start, double end) {
    t->SetSelStartTime(start);
    t->SetSelEndTime(end);
  }
  // The (time, value) of every key.
  static std::vector<std::pair<double, double>> Keys(Track* t) {
    std::vector<std::pair<double, double>> keys;
    for (int32_t k = 0; k < t->GetKeyCount(); ++k) {
      double v = 0;
      t->ReadKeyValue(k, &v);
      keys.emplace_back(t->GetKeyTime(k), v);
    }
    return keys;
  }
  static std::vector<std::pair<double, int32_t>> StepKeys(Track* t) {
    std::vector<std::pair<double, int32_t>> keys;
    for (int32_t k = 0; k < t->GetKeyCount(); ++k) {
      int32_t v = 0;
      static_cast<StepTrack*>(t)->ReadStepValue(k, &v);
      keys.emplace_back(t->GetKeyTime(k), v);
    }
    return keys;
  }
  static void ExpectKeys(Track* t, const std::vector<std::pair<double, double>>& want) {
    const auto got = Keys(t);
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k) {
      EXPECT_NEAR(got[k].first, want[k].first, 1e-12) << k;
      EXPECT_NEAR(got[k].second, want[k].second, 1e-9) << k;
    }
  }
  static double At(Track* t, double time) {
    double v = 0;
    EXPECT_EQ(t->ValueAtTime(time, &v), 1);
    return v;
  }
};

// A ramp 0..30 over keys at 0, 1, 2 and 3 s, cut in several ways: later keys move
// earlier by the range's length and walk on from the value at its start.
TEST_F(TrackCutPasteTest, ACutRangeClosesUpAndTheMotionWalksOn) {
  const struct {
    double start, end;
    std::vector<std::pair<double, double>> keys;
  } rows[] = {
      {1.5, 2.5, {{0, 0}, {1, 10}, {1.5, 15}, {2, 20}}},
      {1.0, 2.0, {{0, 0}, {1, 10}, {2, 20}}},
      {0.5, 1.0, {{0, 0}, {0.5, 5}, {1.5, 15}, {2.5, 25}}},
      {2.0, 3.0, {{0, 0}, {1, 10}, {2, 20}}},
      {1.0, 1.0, {{0, 0}, {2, 20}, {3, 30}}},  // one key: that key goes
  };
  for (const auto& row : rows) {
    Owned t(LevelTrack({{0, 0}, {1, 10}, {2, 20}, {3, 30}}));
    Select(t.track, row.start, row.end);
    ASSERT_EQ(t->DeleteSelectedRange(), 1) << row.start;
    ExpectKeys(t.track, row.keys);
    EXPECT_EQ(t->GetSelStartTime(), -1.0);
    EXPECT_EQ(t->GetSelEndTime(), -1.0);
    EXPECT_EQ(t->GetLastKeyTime(), row.keys.back().first);
  }
  // Inside the cut segment the values are those after the range, moved down.
  Owned t(LevelTrack({{0, 0}, {1, 10}, {2, 20}, {3, 30}}));
  Select(t.track, 1.5, 2.5);
  ASSERT_EQ(t->DeleteSelectedRange(), 1);
  EXPECT_NEAR(At(t.track, 1.75), 17.5, 1e-9);
  EXPECT_NEAR(At(t.track, 1.25), 12.5, 1e-9);
}

TEST_F(TrackCutPasteTest, CutsWithoutAValidRangeAreRefused) {
  const struct {
    double start, end;
    int32_t error;
  } rows[] = {
      {-1.0, -1.0, kAnimErrNoSelection},
      {2.0, 1.0, kAnimErrNoSelection},
      {0.5, 3.5, kAnimErrKeyIndex},
      {0.0, 3.0, kAnimErrLastTwoKeys},  // a track keeps two keys
  };
  for (const auto& row : rows) {
    Owned t(LevelTrack({{0, 0}, {1, 10}, {2, 20}, {3, 30}}));
    Select(t.track, row.start, row.end);
    ResetErrorHandler(kErrViews);
    EXPECT_EQ(t->DeleteSelectedRange(), 0) << row.start;
    EXPECT_EQ(AnimErrorCode(), row.error) << row.start;
    EXPECT_EQ(t->GetKeyCount(), 4);
  }
}

// An ease span that loses its end to a cut goes; the flags stay sound.
TEST_F(TrackCutPasteTest, AnEaseSpanCutInTwoGoes) {
  Owned t(LevelTrack({{0, 0}, {1, 10}, {2, 20}, {3, 30}}));
  t->SetEaseSpan(0, 2, 40, 40, 0);
  ASSERT_EQ(t->CountEaseSpans(), 1);
  Select(t.track, 1.5, 2.5);
  ASSERT_EQ(t->DeleteSelectedRange(), 1);
  EXPECT_EQ(t->CountEaseSpans(), 0);
  EXPECT_TRUE(t->EaseSpansSound());
  for (int32_t k = 0; k < t->GetKeyCount(); ++k) EXPECT_EQ(t->GetKeyFlags(k) & kKeySpanFlags, 0) << k;
}

TEST_F(TrackCutPasteTest, StepTracksCutToTheValueInForceAtTheEnd) {
  Owned t(Steps({{0, 1}, {1, 2}, {2, 3}, {3, 4}}));
  Select(t.track, 0.5, 2.5);
  ASSERT_EQ(t->DeleteSelectedRange(), 1);
  EXPECT_EQ(StepKeys(t.track), (std::vector<std::pair<double, int32_t>>{{0, 1}, {0.5, 3}, {1.0, 4}}));
}

// A 2-second clipboard track pasted at 1 s into keys at 0 and 3 s: its keys follow
// from 1 s, the old key at 3 s moves to 5 s, and the values stay continuous.
TEST_F(TrackCutPasteTest, PastedKeysGoInAtTheSelectionAndLaterKeysMoveOn) {
  const struct {
    double start, end;
    std::vector<std::pair<double, double>> keys;
  } rows[] = {
      {1.0, 1.0, {{0, 0}, {1, 10}, {2, 20}, {3, 30}, {5, 50}}},   // between keys
      {3.0, 3.0, {{0, 0}, {3, 30}, {4, 40}, {5, 50}}},            // at a key
      {4.0, 4.0, {{0, 0}, {3, 30}, {4, 30}, {5, 40}, {6, 50}}},   // after the keys
      {1.0, 2.0, {{0, 0}, {1, 10}, {2, 20}, {3, 30}, {4, 40}}},   // a range: cut first
  };
  for (const auto& row : rows) {
    Owned clip(LevelTrack({{10, 100}, {11, 110}, {12, 120}}));
    Owned t(LevelTrack({{0, 0}, {3, 30}}));
    Select(t.track, row.start, row.end);
    Base()->SetLatest(0.0);
    ASSERT_EQ(t->PasteOverSelection(clip.track), 1) << row.start;
    ExpectKeys(t.track, row.keys);
    EXPECT_EQ(t->GetSelStartTime(), -1.0);
    EXPECT_EQ(t->GetSelEndTime(), -1.0);
    EXPECT_EQ(Base()->GetLatest(), row.keys.back().first) << row.start;
  }
  // One key adds a single key with its value.
  Owned clip(LevelTrack({{7, 7}}));
  Owned t(LevelTrack({{0, 0}, {3, 30}}));
  Select(t.track, 2.0, 2.0);
  ASSERT_EQ(t->PasteOverSelection(clip.track), 1);
  ExpectKeys(t.track, {{0, 0}, {2, 7}, {3, 30}});
  EXPECT_EQ(t->GetSelStartTime(), -1.0);
}

TEST_F(TrackCutPasteTest, StepKeysPasteAtAPointOnly) {
  Owned clip(Steps({{0, 7}, {1, 8}}));
  Owned t(Steps({{0, 1}, {2, 2}}));
  Select(t.track, 1.0, 1.0);
  ASSERT_EQ(t->PasteOverSelection(clip.track), 1);
  EXPECT_EQ(StepKeys(t.track), (std::vector<std::pair<double, int32_t>>{{0, 1}, {1, 7}, {2, 8}, {3, 2}}));
  EXPECT_EQ(t->GetSelStartTime(), 1.0);
  // At a key the clipboard's first key takes its place; a range changes nothing.
  Owned u(Steps({{0, 1}, {2, 2}}));
  Select(u.track, 2.0, 2.0);
  ASSERT_EQ(u->PasteOverSelection(clip.track), 1);
  EXPECT_EQ(StepKeys(u.track), (std::vector<std::pair<double, int32_t>>{{0, 1}, {2, 7}, {3, 8}}));
  Select(u.track, 0.0, 2.0);
  EXPECT_EQ(u->PasteOverSelection(clip.track), 0);
  EXPECT_EQ(u->GetKeyCount(), 3);
}

TEST_F(TrackCutPasteTest, PastesWithoutSelectionOrOfAnotherKindAreRefused) {
  Owned steps(Steps({{0, 1}, {1, 2}}));
  Owned clip(LevelTrack({{0, 0}, {1, 1}}));
  Owned t(LevelTrack({{0, 0}, {3, 30}}));
  EXPECT_EQ(t->PasteOverSelection(clip.track), 0);
  EXPECT_EQ(AnimErrorCode(), kAnimErrNoSelection);
  ResetErrorHandler(kErrViews);
  Select(t.track, 1.0, 1.0);
  EXPECT_EQ(t->PasteOverSelection(steps.track), 0);
  EXPECT_EQ(AnimErrorCode(), kAnimErrPasteClass);
  EXPECT_EQ(t->GetKeyCount(), 2);
}

}  // namespace
