// Tracks: key lookup, values at times, keys added and removed, eases and the timing
// curve, and the track record.
#include <array>
#include <cmath>

#include "anim/CoordTrack.h"
#include "platform/korvath/Beeper.h"
#include "tests/anim/AnimTestSupport.h"

namespace {

using TrackTest = AnimTest;

TEST_F(TrackTest, FindKeyIntervalLocatesTimesAmongTheKeys) {
  const double keys[3] = {1.0, 2.0, 4.0};
  struct Case {
    double time;
    int32_t code, index;
    double fraction;
  } cases[] = {{0.5, kBeforeKeys, 0, -7}, {1.0, kAtKey, 0, 0.0},      {1.5, kBetweenKeys, 0, 0.5},
               {3.0, kBetweenKeys, 1, 0.5}, {4.0, kAtKey, 2, 1.0}, {5.0, kAfterKeys, 2, -7}};
  for (const Case& c : cases) {
    int32_t index = -9;
    double fraction = -7;
    EXPECT_EQ(FindKeyInterval(c.time, keys, 3, &index, &fraction), c.code) << c.time;
    EXPECT_EQ(index, c.index) << c.time;
    EXPECT_DOUBLE_EQ(fraction, c.fraction) << c.time;
  }
  int32_t index = 0;
  EXPECT_EQ(FindKeyInterval(1.0, keys, 0, &index, nullptr), kAfterKeys);
  EXPECT_EQ(index, -1);
}

// Values worked out by hand from the key values, the handles of new keys and the
// timing curve.
TEST_F(TrackTest, ValuesAtTimesFollowTheKeysAndTheEases) {
  Owned plain(LevelTrack({{0.0, 0.0}, {2.0, 10.0}}));
  Owned eased(LevelTrack({{0.0, 0.0}, {2.0, 10.0}}));
  eased->SetEaseSpan(0, 1, 50, 50, 0);
  Owned still(LevelTrack({{0.0, 3.0}, {1.0, 3.0}, {2.0, 5.0}}));
  struct Case {
    Track* track;
    double time, value;
  } cases[] = {
      {plain.track, -1.0, 0.0}, {plain.track, 0.5, 2.5}, {plain.track, 1.0, 5.0},  {plain.track, 3.0, 10.0},
      // 50 % each way: the timing joint at 1 s is 0.5, controls 0, 0.25 and 0.75, 1.
      {eased.track, 0.5, 1.5625}, {eased.track, 1.0, 5.0}, {eased.track, 1.5, 8.4375},
      // Equal neighbours: the first segment stays put.
      {still.track, 0.25, 3.0}, {still.track, 0.75, 3.0},
  };
  for (const Case& c : cases) {
    double v = -1;
    ASSERT_EQ(c.track->ValueAtTime(c.time, &v), 1) << c.time;
    EXPECT_NEAR(v, c.value, 1e-12) << c.time;
  }
  // One key is no animation yet.
  Owned one(LevelTrack({{0.0, 4.0}}));
  double v = 0;
  EXPECT_EQ(one->ValueAtTime(0.0, &v), 0);
}

TEST_F(TrackTest, PositionsTravelThePathByArcLength) {
  // Three keys on a line with uneven spacing: handles (0, 1/3, 2/3, 1) and
  // (1, 2, 3, 4), path lengths 0, 1, 4; timing controls 1/6, 1/3 and 5/3, 17/6.
  Owned path(MakeTrackByTag(kTagCoordTrack));
  path->InitTrack(kAttrKind, kAttrPosition, -1);
  EXPECT_EQ(path->trackFlags & kTrackArcLengthTiming, kTrackArcLengthTiming);
  const double p[3][3] = {{0, 0, 0}, {1, 0, 0}, {4, 0, 0}};
  for (int i = 0; i < 3; ++i) path->AddKey(i, p[i]);
  EXPECT_NEAR(path->keyParams[1], 1.0, 1e-9);
  EXPECT_NEAR(path->keyParams[2], 4.0, 1e-9);
  for (auto [time, x] : {std::pair{0.5, 0.3125}, std::pair{1.0, 1.0}, std::pair{1.5, 2.3125}, std::pair{2.0, 4.0}}) {
    double v[3] = {-1, -1, -1};
    ASSERT_EQ(path->ValueAtTime(time, v), 1);
    EXPECT_NEAR(v[0], x, 1e-6) << time;
    EXPECT_NEAR(v[1], 0.0, 1e-12);
  }
}

TEST_F(TrackTest, KeysAreAddedMovedAndRemovedInOrder) {
  Owned t(LevelTrack({{1.0, 1.0}, {3.0, 3.0}}));
  t->AddKey(0.0, std::array{0.0}.data());
  t->AddKey(2.0, std::array{2.0}.data());
  t->AddKey(4.0, std::array{4.0}.data());
  t->AddKey(2.0000000001, std::array{5.0}.data());  // the same time: the value moves
  ASSERT_EQ(t->GetKeyCount(), 5);
  for (int32_t k = 0; k < 5; ++k) {
    EXPECT_EQ(t->GetKeyTime(k), k);
    double v = 0;
    t->ReadKeyValue(k, &v);
    EXPECT_EQ(v, k == 2 ? 5.0 : k);
  }
  EXPECT_EQ(t->GetKeyTime(-1), -1.0);
  EXPECT_EQ(t->GetKeyTime(5), -1.0);
  EXPECT_EQ(t->SnapToKeyTime(3.0009), 3.0);
  EXPECT_EQ(t->SnapToKeyTime(3.002), 3.002);
  EXPECT_EQ(t->GetFirstKeyTime(), 0.0);
  EXPECT_EQ(t->GetLastKeyTime(), 4.0);

  ASSERT_EQ(t->DeleteKey(0), 1);
  EXPECT_EQ(t->GetFirstKeyTime(), 1.0);
  ASSERT_EQ(t->DeleteKey(2), 1);  // an inner key: its neighbours join
  ASSERT_EQ(t->DeleteKey(2), 1);  // the last key
  EXPECT_EQ(t->GetLastKeyTime(), 2.0);
  EXPECT_EQ(t->value.Count(), 4);
  pBeeperReset();
  ResetErrorHandler(kErrViews);
  EXPECT_EQ(t->DeleteKey(0), 0);
  EXPECT_EQ(AnimErrorCode(), kAnimErrLastTwoKeys);
  EXPECT_EQ(pBeeperCount(), 1);
  ResetErrorHandler(kErrViews);
  EXPECT_EQ(t->DeleteKey(7), 0);
  EXPECT_EQ(AnimErrorCode(), kAnimErrKeyIndex);
}

// A time snaps to a key less than a thousandth of a second away; one a full
// thousandth away stays, though the subtraction rounds to just under 0.001.
TEST_F(TrackTest, TimesSnapToKeysLessThanAThousandthAway) {
  Owned t(LevelTrack({{1.0, 0.0}, {1000.0, 1.0}}));
  const struct {
    double time, snapped;
  } rows[] = {
      {1.0009, 1.0}, {0.9991, 1.0}, {1.001, 1.001}, {0.999, 0.999}, {1000.001, 1000.001},
      {999.9995, 1000.0}, {1.5, 1.5},
  };
  for (const auto& row : rows) EXPECT_EQ(t->SnapToKeyTime(row.time), row.snapped) << row.time;
}

// A track of one key takes a second key before or after it by time; at its own
// time the key's value moves.
TEST_F(TrackTest, ASecondKeyTakesItsPlaceInTime) {
  struct Case {
    double time, value;
    std::vector<double> times, values;
  } cases[] = {
      {1.0, 5.0, {1, 2}, {5, 3}},
      {3.0, 5.0, {2, 3}, {3, 5}},
      {2.0, 5.0, {2}, {5}},
  };
  NewModel();
  for (const Case& c : cases) {
    Base()->SetLatest(0.0);
    Owned t(LevelTrack({{2.0, 3.0}}));
    ASSERT_EQ(t->AddKey(c.time, &c.value), 1) << c.time;
    ASSERT_EQ(t->GetKeyCount(), static_cast<int32_t>(c.times.size())) << c.time;
    for (size_t k = 0; k < c.times.size(); ++k) {
      double v = 0;
      t->ReadKeyValue(static_cast<int32_t>(k), &v);
      EXPECT_EQ(t->GetKeyTime(static_cast<int32_t>(k)), c.times[k]) << c.time;
      EXPECT_EQ(v, c.values[k]) << c.time;
    }
    EXPECT_EQ(t->GetFirstKeyTime(), c.times.front()) << c.time;
    if (c.times.size() < 2) continue;
    EXPECT_EQ(t->GetLastKeyTime(), c.times.back()) << c.time;
    EXPECT_EQ(Base()->GetLatest(), std::max(2.0, c.time)) << c.time;
    // Two keys move straight from one value to the other.
    for (double f : {0.0, 0.25, 0.5, 1.0}) {
      double v = 0;
      ASSERT_EQ(t->ValueAtTime(c.times[0] + f * (c.times[1] - c.times[0]), &v), 1);
      EXPECT_NEAR(v, c.values[0] + f * (c.values[1] - c.values[0]), 1e-12) << c.time << " " << f;
    }
  }
}

// A value curve whose ends meet is closed: its end keys move together, handles
// and all. A curve that is one point throughout is not closed.
TEST_F(TrackTest, MovingAnEndKeyOfAClosedValueCurveMovesBothEnds) {
  struct Case {
    const char* name;
    std::array<double, 3> values;
    int32_t key;
    double to;
    bool closed;
  } cases[] = {
      {"closed, first key", {0, 5, 0}, 0, 1, true},
      {"closed, last key", {0, 5, 0}, 2, -1, true},
      {"open", {0, 5, 3}, 0, 1, false},
      {"still", {2, 2, 2}, 0, 1, false},
  };
  for (const Case& c : cases) {
    Owned t(LevelTrack({{0, c.values[0]}, {1, c.values[1]}, {2, c.values[2]}}));
    const std::vector<double> before = t->value.points;
    ASSERT_EQ(t->AddKey(c.key, &c.to), 1);
    const double offset = c.to - c.values[static_cast<size_t>(c.key)];
    std::vector<double> expected = before;
    // The moved joint and its one handle; a closed curve's other end with it.
    const bool first = c.key == 0;
    expected[first ? 0 : 6] = c.to;
    expected[first ? 1 : 5] += offset;
    if (c.closed) {
      expected[first ? 6 : 0] = c.to;
      expected[first ? 5 : 1] += offset;
    }
    EXPECT_EQ(t->value.points, expected) << c.name;
  }
}

TEST_F(TrackTest, TheTenThousandthKeyIsRefused) {
  Owned t(LevelTrack({}));
  t->EnableRebuild(0);
  for (int32_t k = 0; k < kMaxTrackKeys; ++k) ASSERT_EQ(t->AddKey(k, std::array{1.0 * k}.data()), 1);
  t->EnableRebuild(1);
  pBeeperReset();
  ResetErrorHandler(kErrViews);
  EXPECT_EQ(t->AddKey(1e6, std::array{0.0}.data()), 0);
  EXPECT_EQ(AnimErrorCode(), kAnimErrTooManyKeys);
  EXPECT_EQ(pBeeperCount(), 1);
  EXPECT_EQ(t->GetKeyCount(), kMaxTrackKeys);
}

TEST_F(TrackTest, TimingCurvesOfPlainAndEasedSpans) {
  // No eases: samples at the keys and a straight timing curve.
  Owned plain(LevelTrack({{0, 0}, {1, 1}, {2, 2}}));
  EXPECT_EQ(plain->samples, (std::vector<double>{0, 1, 2}));
  const double expected[7] = {0, 1.0 / 6, 1.0 / 3, 0.5, 2.0 / 3, 5.0 / 6, 1};
  ASSERT_EQ(plain->timing.Count(), 7);
  for (int i = 0; i < 7; ++i) EXPECT_NEAR(plain->timing.points[i], expected[i], 1e-12) << i;

  // 30 % each way over 10 s: constant speed between 3 and 7 s.
  Owned third(LevelTrack({{0, 0}, {10, 1}}));
  third->SetEaseSpan(0, 1, 30, 30, 0);
  EXPECT_EQ(third->samples, (std::vector<double>{0, 3, 7, 10}));
  int32_t hasOut = 0, hasIn = 0;
  double out = 0, in = 0, from = 0, to = 0;
  ASSERT_EQ(third->GetEaseSpan(0, &hasOut, &hasIn, &out, &in, &from, &to), 1);
  EXPECT_EQ(std::vector<double>({double(hasOut), double(hasIn), out, in, from, to}),
            std::vector<double>({1, 1, 30, 30, 0, 10}));
  EXPECT_EQ(third->GetEaseSpan(1, &hasOut, &hasIn, &out, &in, &from, &to), 0);
  EXPECT_EQ(std::vector<double>({double(hasOut), double(hasIn), out, in, from, to}),
            std::vector<double>({0, 0, -1, -1, -1, -1}));

  // A full ease-out alone: one segment with controls U, U, (U + V) / 2.
  Owned full(LevelTrack({{0, 0}, {2, 1}}));
  full->SetEaseSpan(0, 1, 100, 0, 0);
  EXPECT_EQ(full->timing.points, (std::vector<double>{0, 0, 0.5, 1}));

  // Amounts over a whole span are cut so the samples stay in order.
  Owned over(LevelTrack({{0, 0}, {10, 1}}));
  over->SetEaseSpan(0, 1, 80, 80, 0);
  EXPECT_TRUE(std::is_sorted(over->samples.begin(), over->samples.end()));
  EXPECT_EQ(over->GetEaseIn(1), 20);
}

TEST_F(TrackTest, RemovingTheFirstKeyTrimsTheSpanItStarted) {
  Owned t(LevelTrack({{0, 0}, {1, 1}, {2, 2}}));
  t->SetEaseSpan(0, 1, 40, 0, 0);
  EXPECT_NE(t->GetKeyFlags(1) & kKeyEndsEaseOut, 0);
  ASSERT_EQ(t->DeleteKey(0), 1);
  EXPECT_EQ(t->GetKeyFlags(0) & kKeySpanFlags, 0);
  EXPECT_EQ(t->CountEaseSpans(), 0);
}

TEST_F(TrackTest, RecordsReadBackAsWritten) {
  Owned t(LevelTrack({{0, 1}, {1, 4}, {3, 2}}));
  t->SetEaseSpan(1, 2, 25, 50, 1);
  t->motionPathRef = 7;
  const std::string bytes = Written([&] { return t->Write(0); });
  Owned copy(MakeTrackByTag(kTagTrack));
  ASSERT_EQ(Reading(bytes, 0x2022, [&] { return copy->Read(0x2022); }), 0);
  EXPECT_EQ(Written([&] { return copy->Write(0); }), bytes);
  EXPECT_EQ(copy->motionPathRef, 7);
  for (double time : {0.3, 1.7, 2.9}) {
    double a = 0, b = 1;
    t->ValueAtTime(time, &a);
    copy->ValueAtTime(time, &b);
    EXPECT_EQ(a, b);
  }
  // The clipboard form carries no path; streams before 0x2010 have none.
  const std::string clip = Written([&] { return t->Write(1); });
  EXPECT_EQ(clip.substr(0, clip.size() - 4), bytes.substr(0, bytes.size() - 4));
  Owned old(MakeTrackByTag(kTagTrack));
  ASSERT_EQ(Reading(bytes.substr(0, bytes.size() - 4), 0x200F, [&] { return old->Read(0x200F); }), 0);
  EXPECT_EQ(old->motionPathRef, 0);
}

TEST_F(TrackTest, DamagedRecordsAreRefused) {
  Owned t(LevelTrack({{0, 1}, {1, 4}, {3, 2}}));
  const std::string bytes = Written([&] { return t->Write(0); });
  // Cut short anywhere, or with a key count the bytes cannot hold.
  for (size_t cut : {size_t{3}, size_t{60}, bytes.size() / 2, bytes.size() - 1}) {
    ResetErrorHandler(kErrViews);
    ResetErrorHandler(kErrStreamIO);
    Owned copy(MakeTrackByTag(kTagTrack));
    EXPECT_NE(Reading(bytes.substr(0, cut), 0x2022, [&] { return copy->Read(0x2022); }), 0) << cut;
  }
  std::string big = bytes;
  // After the two curve blocks (six longs and the points each) and the two key times.
  const size_t countAt = 24 + 8 * t->value.points.size() + 24 + 8 * t->timing.points.size() + 16;
  const int32_t huge = 5000;
  std::memcpy(big.data() + countAt, &huge, 4);
  ResetErrorHandler(kErrViews);
  Owned copy(MakeTrackByTag(kTagTrack));
  EXPECT_NE(Reading(big, 0x2022, [&] { return copy->Read(0x2022); }), 0);
  EXPECT_EQ(AnimErrorCode(), kAnimErrBadRecord);
  ResetErrorHandler(kErrViews);
  ResetErrorHandler(kErrStreamIO);
}

// Key times past what a time base holds are refused on reading: a track keyed at
// 1e300 would have every frame up to it visited.
TEST_F(TrackTest, KeyTimesPastTheTimeBasesReachAreRefused) {
  for (double last : {kKeyTimeLimit * 2, 1e300, -kKeyTimeLimit * 2}) {
    Owned t(LevelTrack({{0, 1}, {1, 4}}));
    std::string bytes = Written([&] { return t->Write(0); });
    const size_t keysAt = 24 + 8 * t->value.points.size() + 24 + 8 * t->timing.points.size() + 16 + 24 +
                          8 * static_cast<size_t>(t->sampleCount);
    ASSERT_LE(keysAt + 16, bytes.size());
    double second = 0;
    std::memcpy(&second, bytes.data() + keysAt + 8, 8);
    ASSERT_EQ(second, 1.0);
    std::memcpy(bytes.data() + keysAt + 8, &last, 8);
    ResetErrorHandler(kErrViews);
    Owned copy(MakeTrackByTag(kTagTrack));
    EXPECT_NE(Reading(bytes, 0x2022, [&] { return copy->Read(0x2022); }), 0) << last;
    EXPECT_EQ(AnimErrorCode(), kAnimErrBadRecord);
    ResetErrorHandler(kErrViews);
    ResetErrorHandler(kErrStreamIO);
  }
}

}  // namespace
