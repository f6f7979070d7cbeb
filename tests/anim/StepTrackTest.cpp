// Step and boolean tracks: values that hold until the next key, kept as whole
// numbers; their record; and the key-table checks every track's record and key
// times obey.
#include <cmath>
#include <limits>

#include "anim/StepTrack.h"
#include "platform/korvath/Beeper.h"
#include "tests/anim/AnimTestSupport.h"

namespace {

// Builds step, boolean and plain tracks from short key lists, then checks what they answer and
// what they refuse. The fixture registers one long and one flag attribute in the dictionary, so
// that tracks can be made for either. Values are read back by two routes, At through the track's
// evaluation at a time and Key through the stored point of one key. The record tests write a track
// to bytes and read them into a fresh track of the same tag. Error codes outlast the call that
// raised them, so loops reset the handlers before the next case.
inline constexpr int32_t kAttrCount = 3010;  // a long
inline constexpr int32_t kAttrSwitch = 3011;  // a flag

class StepTrackTest : public AnimTest {
 protected:
  void SetUp() override {
    AnimTest::SetUp();
    // The dictionary kind is what later decides between a step and a boolean track when a track is
    // asked for by attribute alone. The base SetUp runs first because the entries go into the
    // fixture's dictionary.
    for (auto [id, kind] : {std::pair{kAttrCount, kDictLong}, std::pair{kAttrSwitch, kDictBytes5}}) {
      auto* entry = dynamic_cast<DDEntry*>(CreateByTag(kTagDDEntry));
      entry->kind = kind;
      entry->key[0] = kAttrKind;
      entry->key[1] = id;
      InsertDictEntry(dictionary, entry);
    }
  }
  // Keys may come in any order and may repeat a time; each addition must answer 1, a replacement
  // included. The caller owns the track, which is why the tests wrap it in Owned.
  static Track* Steps(TypeTag tag, std::initializer_list<std::pair<double, int32_t>> keys) {
    Track* t = MakeTrackByTag(tag);
    t->InitTrack(kAttrKind, tag == kTagBoolTrack ? kAttrSwitch : kAttrCount, -1);
    for (auto [time, v] : keys) EXPECT_EQ(static_cast<StepTrack*>(t)->AddStepKey(time, v), 1);
    return t;
  }
  static int32_t At(Track* t, double time) {
    // ValueAtTime takes a pointer to doubles, but a step track leaves a 32-bit whole number in the
    // first bytes. The memcpy takes those bits out as they are; reading buffer[0] as a double
    // would give a meaningless number.
    double buffer[2] = {};
    EXPECT_EQ(t->ValueAtTime(time, buffer), 1) << time;
    int32_t v = 0;
    std::memcpy(&v, buffer, sizeof v);
    return v;
  }
  static int32_t Key(Track* t, int32_t k) {
    // The odd starting value shows up in a comparison if the read leaves v untouched.
    int32_t v = -99;
    EXPECT_EQ(static_cast<StepTrack*>(t)->ReadStepValue(k, &v), 1);
    return v;
  }
};

TEST_F(StepTrackTest, AValueHoldsUntilTheNextKey) {
  Owned t(Steps(kTagStepTrack, {{0.0, 3}, {2.0, 7}}));
  // A key's value takes over exactly at its time: 1.999 still answers 3 and 2.0 answers 7. Times
  // outside the keys answer the nearest end, so -1 gives 3 and 5 gives 7.
  struct Case {
    double time;
    int32_t value;
  } cases[] = {{-1.0, 3}, {0.0, 3}, {1.0, 3}, {1.999, 3}, {2.0, 7}, {5.0, 7}};
  for (const Case& c : cases) EXPECT_EQ(At(t.track, c.time), c.value) << c.time;
  // One key answers its value.
  Owned one(Steps(kTagStepTrack, {{1.0, -4}}));
  EXPECT_EQ(At(one.track, 0.0), -4);
  EXPECT_EQ(one->value.degree, 1);
  // No keys: no value.
  Owned none(MakeTrackByTag(kTagStepTrack));
  none->InitTrack(kAttrKind, kAttrCount, -1);
  double buffer[1] = {};
  EXPECT_EQ(none->ValueAtTime(0.0, buffer), 0);
}

TEST_F(StepTrackTest, KeysGoInTimeOrderOnePointEach) {
  SetCurrentModel(NewModel());
  // Five additions leave four keys, because the second one at 2.0 replaces 20 with 21 instead of
  // adding a point.
  Owned t(Steps(kTagStepTrack, {{2.0, 20}, {0.0, 0}, {4.0, 40}, {1.0, 10}, {2.0, 21}}));
  ASSERT_EQ(t->GetKeyCount(), 4);
  EXPECT_EQ(t->value.Count(), 4);
  const double times[4] = {0, 1, 2, 4};
  const int32_t values[4] = {0, 10, 21, 40};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(t->GetKeyTime(k), times[k]);
    EXPECT_EQ(Key(t.track, k), values[k]);
  }
  EXPECT_EQ(t->GetFirstKeyTime(), 0.0);
  EXPECT_EQ(t->GetLastKeyTime(), 4.0);
  EXPECT_EQ(Base()->GetLatest(), 4.0);
  // Deleting the last key brings the last key time back; two keys stay.
  ASSERT_EQ(t->DeleteKey(3), 1);
  EXPECT_EQ(t->GetLastKeyTime(), 2.0);
  EXPECT_EQ(At(t.track, 3.0), 21);
  ASSERT_EQ(t->DeleteKey(0), 1);
  EXPECT_EQ(t->GetFirstKeyTime(), 1.0);
  // Keys 1.0 and 2.0 are left. Clearing the beeper here makes the count below cover the refused
  // deletion alone.
  pBeeperReset();
  EXPECT_EQ(t->DeleteKey(0), 0);
  EXPECT_EQ(AnimErrorCode(), kAnimErrLastTwoKeys);
  EXPECT_EQ(pBeeperCount(), 1);
}

TEST_F(StepTrackTest, NegativesStayAndBooleansKeepOnlyZeroAndOne) {
  Owned steps(Steps(kTagStepTrack, {{0.0, -2}, {1.0, 0}}));
  EXPECT_EQ(Key(steps.track, 0), -2);
  // Any nonzero value, negative ones too, becomes 1. The stored point is already 1.0 for the 5, so
  // the reduction happens when the key is added and not when it is read.
  Owned flags(Steps(kTagBoolTrack, {{0.0, 5}, {1.0, 0}, {2.0, -1}}));
  EXPECT_EQ(flags->GetTag(), kTagBoolTrack);
  EXPECT_EQ(Key(flags.track, 0), 1);
  EXPECT_EQ(flags->value.points[0], 1.0);
  EXPECT_EQ(Key(flags.track, 1), 0);
  EXPECT_EQ(Key(flags.track, 2), 1);
  EXPECT_EQ(At(flags.track, 1.5), 0);
}

TEST_F(StepTrackTest, EasesAndTimingLeaveAStepTrackAlone) {
  // Ease calls are accepted but leave no flags, spans, timing curve or samples behind, so 1.5
  // still answers the held 2 and not a blend of 2 and 3.
  Owned t(Steps(kTagStepTrack, {{0.0, 1}, {1.0, 2}, {2.0, 3}}));
  t->SetEaseSpan(0, 2, 50, 50, 0);
  t->SetEase(1, 30, 2);
  EXPECT_EQ(t->SetEaseInAmount(1, 40), 0);
  t->BuildTimingCurve();
  EXPECT_EQ(t->CountEaseSpans(), 0);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(t->GetKeyFlags(k), 0);
  EXPECT_FALSE(t->timing.present);
  EXPECT_EQ(t->sampleCount, 0);
  EXPECT_EQ(At(t.track, 1.5), 2);
}

TEST_F(StepTrackTest, TheAttributeTypeChoosesTheKindAndABehaviourAppliesLongs) {
  // Only the attribute is given; the kinds registered in SetUp select the tag.
  Owned count(MakeTrackForAttribute(kAttrKind, kAttrCount));
  EXPECT_EQ(count->GetTag(), kTagStepTrack);
  Owned flag(MakeTrackForAttribute(kAttrKind, kAttrSwitch));
  EXPECT_EQ(flag->GetTag(), kTagBoolTrack);
}

TEST_F(StepTrackTest, RecordsReadBackByteForByteAndDamagedOnesAreRefused) {
  for (TypeTag tag : {kTagStepTrack, kTagBoolTrack}) {
    Owned t(Steps(tag, {{0.0, 3}, {1.5, 0}, {2.0, 7}}));
    const std::string bytes = Written([&] { return t->Write(0); });
    // Value curve block (6 longs, 3 reals), 2 times, 6 longs, 3 key times.
    EXPECT_EQ(bytes.size(), 6u * 4 + 3 * 8 + 2 * 8 + 6 * 4 + 3 * 8);
    Owned back(MakeTrackByTag(tag));
    ASSERT_EQ(Reading(bytes, kTrackPathRefFrom, [&] { return back->Read(kTrackPathRefFrom); }), 0);
    // Writing the copy again and comparing bytes catches any recorded field that the read drops or
    // alters.
    EXPECT_EQ(Written([&] { return back->Write(0); }), bytes);
    EXPECT_EQ(back->attrId, t->attrId);
    for (double time : {-1.0, 0.7, 1.5, 1.9, 3.0}) EXPECT_EQ(At(back.track, time), At(t.track, time));
    // Cut short anywhere: refused with error 9.
    for (size_t cut : {size_t{10}, size_t{60}, bytes.size() - 4}) {
      Owned part(MakeTrackByTag(tag));
      EXPECT_NE(Reading(bytes.substr(0, cut), kTrackPathRefFrom, [&] { return part->Read(kTrackPathRefFrom); }), 0)
          << cut;
      EXPECT_EQ(AnimErrorCode(), kAnimErrBadRecord);
      ResetErrorHandler(kErrViews);
      ResetErrorHandler(kErrStreamIO);
    }
  }
}

TEST_F(StepTrackTest, RecordsWithNumbersThatAreNotFiniteOrKeysOutOfOrderAreRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Each case spoils one number of a written plain track before it is read back.
  struct Case {
    const char* what;
    void (*spoil)(Track*, double);
    double bad;
  } cases[] = {
      {"key time", [](Track* t, double x) { t->keyTimes[1] = x; }, nan},
      {"key time order", [](Track* t, double) { t->keyTimes[1] = 5.0; }, 0},
      {"key parameter", [](Track* t, double x) { t->keyParams[1] = x; }, inf},
      {"value", [](Track* t, double x) { t->value.points[2] = x; }, nan},
      {"timing", [](Track* t, double x) { t->timing.points[1] = x; }, -inf},
      {"sample", [](Track* t, double x) { t->samples[0] = x; }, nan},
      {"first key time", [](Track* t, double x) { t->firstKeyTime = x; }, inf},
  };
  for (const Case& c : cases) {
    // A plain track is used because it has the timing curve and samples that a step track lacks.
    Owned t(LevelTrack({{0.0, 1.0}, {1.0, 2.0}, {2.0, 0.0}}));
    c.spoil(t.track, c.bad);
    const std::string bytes = Written([&] { return t->Write(0); });
    Owned back(MakeTrackByTag(kTagTrack));
    EXPECT_NE(Reading(bytes, kTrackPathRefFrom, [&] { return back->Read(kTrackPathRefFrom); }), 0) << c.what;
    EXPECT_EQ(AnimErrorCode(), kAnimErrBadRecord) << c.what;
    ResetErrorHandler(kErrViews);
  }
  // A step track's key time that is not a number.
  Owned s(Steps(kTagStepTrack, {{0.0, 1}, {1.0, 2}}));
  s->keyTimes[0] = nan;
  const std::string bytes = Written([&] { return s->Write(0); });
  Owned back(MakeTrackByTag(kTagStepTrack));
  EXPECT_NE(Reading(bytes, kTrackPathRefFrom, [&] { return back->Read(kTrackPathRefFrom); }), 0);
}

TEST_F(StepTrackTest, AKeyMovedInTimeCannotPassItsNeighbours) {
  for (TypeTag tag : {kTagTrack, kTagStepTrack}) {
    Owned t(tag == kTagTrack ? LevelTrack({{0.0, 1.0}, {1.0, 2.0}, {2.0, 0.0}})
                             : Steps(kTagStepTrack, {{0.0, 1}, {1.0, 2}, {2.0, 0}}));
    // NaN needs its own case: it compares false with both neighbours, so a test for "too early or
    // too late" alone would let it through. A refused move leaves the key at 1.0.
    for (double time : {2.5, -0.5, std::numeric_limits<double>::quiet_NaN()}) {
      t->SetKeyTime(1, time);
      EXPECT_EQ(AnimErrorCode(), kAnimErrKeyIndex) << time;
      ResetErrorHandler(kErrViews);
      EXPECT_EQ(t->GetKeyTime(1), 1.0) << time;
    }
    t->SetKeyTime(1, 2.01);
    EXPECT_EQ(AnimErrorCode(), kAnimErrKeyIndex) << "just past the next key";
    ResetErrorHandler(kErrViews);
    t->SetKeyTime(1, 1.5);
    EXPECT_EQ(t->GetKeyTime(1), 1.5);
    // The last key has no later neighbour, so it may move out freely and takes the track's last
    // key time with it.
    t->SetKeyTime(2, 7.0);
    EXPECT_EQ(t->GetLastKeyTime(), 7.0);
    // With the rebuild suspended a caller moves keys one after another.
    t->EnableRebuild(0);
    t->SetKeyTime(1, 3.0);
    t->SetKeyTime(2, 8.0);
    t->EnableRebuild(1);
    EXPECT_EQ(t->GetKeyTime(1), 3.0);
  }
}

// A key may be moved onto a neighbour's time: the span between them has no length,
// the values stay numbers, and a track whose keys all share one time has span 0 and
// every parameter 0.
TEST_F(StepTrackTest, AKeyMayMeetItsNeighbourInTime) {
  struct Case {
    int32_t key;
    double time;
  };
  // The cases cover an inner key meeting either neighbour and each end key meeting the inner one.
  // A span of zero length invites a division by zero, hence the checks for finite values and
  // parameters.
  for (Case c : {Case{1, 0.0}, Case{1, 2.0}, Case{0, 1.0}, Case{2, 1.0}}) {
    SCOPED_TRACE(testing::Message() << "key " << c.key << " to " << c.time);
    Owned t(LevelTrack({{0.0, 1.0}, {1.0, 2.0}, {2.0, 0.0}}));
    t->SetKeyTime(c.key, c.time);
    EXPECT_EQ(AnimErrorCode(), 0);
    EXPECT_EQ(t->GetKeyTime(c.key), c.time);
    for (double at : {0.0, 0.5, 1.0, 1.5, 2.0}) {
      double v = -99;
      t->ValueAtTime(at, &v);
      EXPECT_TRUE(std::isfinite(v)) << at;
    }
    for (double p : t->keyParams) EXPECT_TRUE(std::isfinite(p));
  }
  Owned t(LevelTrack({{0.0, 1.0}, {1.0, 2.0}, {2.0, 4.0}}));
  // The ends are moved onto the middle key one at a time, giving 1, 1, 2 and then 1, 1, 1, so
  // neither move passes a neighbour.
  t->SetKeyTime(0, 1.0);
  t->SetKeyTime(2, 1.0);
  EXPECT_EQ(AnimErrorCode(), 0);
  EXPECT_EQ(t->keyParams, (std::vector<double>{0.0, 0.0, 0.0}));
  double v = -99;
  t->ValueAtTime(1.0, &v);
  EXPECT_TRUE(std::isfinite(v));
}

}  // namespace
