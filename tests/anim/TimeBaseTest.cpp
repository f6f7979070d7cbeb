// The model's time base: frame conversions, the texts of times, the frame rate and
// time mode, "TimeNote", the record and the latest key time.
#include "model/document/ModelNotes.h"
#include "platform/korvath/Text.h"
#include "tests/anim/AnimTestSupport.h"

namespace {

// Exercises a model's time base on its own and through the code that feeds it. The fixture makes a
// new model current for each test and keeps its time base, so changes in one test start from that
// model's defaults. Published times are counted by a link hooked to TimeNote, and control
// refreshes by a global counter. The later tests send the values through a written record and let
// a track's keys drive the latest time.
class TimeCounter : public Link {
 public:
  void NoteChanged(int16_t) override { ++count; }
  int32_t count = 0;
};

class TimeBaseTest : public AnimTest {
 protected:
  void SetUp() override {
    AnimTest::SetUp();
    model = NewModel();
    SetCurrentModel(model);
    base = TimeBaseOf(model);
  }
  CGModel* model = nullptr;
  CGTimeBase* base = nullptr;
};

// Lives at namespace scope because the refresher lambda captures nothing. The test that uses it
// zeroes it first.
int32_t gRefreshes = 0;

TEST_F(TimeBaseTest, ANewModelStartsAtZeroWithTheDefaults) {
  for (double t : {base->GetCurrent(), base->GetLatest(), base->GetStart(), base->GetEnd(), base->GetViewStart(),
                   base->GetViewEnd()})
    EXPECT_EQ(t, 0.0);
  EXPECT_EQ(base->GetFPS(), 30);
  EXPECT_EQ(base->GetPreviewFPS(), 30);
  EXPECT_EQ(base->GetTimeMode(), 1);
  EXPECT_EQ(base->GetPlaybackMode(), kPlayOnce);
}

TEST_F(TimeBaseTest, FramesRoundHalfAwayFromZero) {
  // At the default 30 frames per second, 0.0166 s is 0.498 frames and gives 0, while 0.0167 s is
  // 0.501 and gives 1. A time far beyond the integer range ends at INT32_MAX.
  for (auto [time, frame] : {std::pair{0.5, 15}, std::pair{-0.5, -15}, std::pair{0.0166, 0}, std::pair{0.0167, 1},
                             std::pair{-0.0167, -1}, std::pair{1e300, INT32_MAX}}) {
    EXPECT_EQ(base->TimeToFrame(time), frame) << time;
  }
  EXPECT_EQ(base->FrameToTime(45), 1.5);
  base->SetViewStart(2.0);
  base->SetViewEnd(2.000001);
  // A view range of only a millionth of a second reports a length of 1.0, not its tiny difference.
  EXPECT_EQ(base->ViewLength(), 1.0);
  char text[64];
  FormatFrameNumber(-12, text);
  EXPECT_STREQ(text, "-12");
  EXPECT_EQ(ParseFrameNumber("77"), 77);
  EXPECT_EQ(ParseFrameNumber("x"), 0);
}

TEST_F(TimeBaseTest, TimesShowTwoOrThreeDecimalsInLocalNotation) {
  SetDecimalSeparator(',');
  base->SetViewEnd(10.0);
  char text[64];
  FormatTimeSeconds(1.5, text);
  EXPECT_STREQ(text, "1,50");
  // The view range picks the precision: 10 s gave two decimals, half a second gives three.
  base->SetViewEnd(0.5);
  FormatTimeSeconds(1.5, text);
  EXPECT_STREQ(text, "1,500");
  EXPECT_EQ(ParseLocalizedReal(text), 1.5);
  // Parsing takes the writable buffer, so this checks that its comma is still there afterwards.
  EXPECT_STREQ(text, "1,500");
  // The separator outlives the test's own objects. The checks above are EXPECTs, so a failed one
  // still reaches this line.
  SetDecimalSeparator('.');
}

TEST_F(TimeBaseTest, ANewFrameRateSnapsTheViewRangeAndRefreshesTheControls) {
  gRefreshes = 0;
  const TimeControlsRefresher previous = SetTimeControlsRefresher([] { ++gRefreshes; });
  base->SetViewEnd(1.01);
  base->SetFPS(25);
  // 1.01 s is 25.25 frames at 25 per second, which snaps to frame 25, exactly 1.0 s.
  EXPECT_EQ(base->GetViewEnd(), 1.0);
  EXPECT_EQ(gRefreshes, 1);
  base->SetFPS(25);
  EXPECT_EQ(gRefreshes, 1);
  base->SetTimeMode(0);
  EXPECT_EQ(gRefreshes, 2);
  SetTimeControlsRefresher(previous);
}

TEST_F(TimeBaseTest, OnlyAChangedTimeIsPublished) {
  RegisterModelNotes();
  ASSERT_GE(GetModelNoteIndexes().timeNote, 0);
  auto* counter = CObject::New<TimeCounter>();
  const int16_t hook = HookNote(notify, counter, MakeTag("REAL"), "TimeNote");
  ASSERT_GE(hook, 0);
  base->SetCurrent(2.0);
  base->SetCurrent(2.0);
  // Two calls with the same time count once.
  EXPECT_EQ(counter->count, 1);
  EXPECT_EQ(*static_cast<double*>(GetNoteData(notify, hook)), 2.0);
  // The hook goes before the counter it points to is deleted.
  UnhookNote(notify, hook);
  UnregisterModelNotes();
  counter->Delete();
}

TEST_F(TimeBaseTest, TheRecordKeepsEveryFieldAndOldStreamsTheDefaultPreviewRate) {
  base->SetCurrent(1.25);
  base->SetLatest(4.0);
  base->SetEnd(3.0);
  base->SetPreviewFPS(12);
  base->SetPlaybackMode(kPlayLoop);
  const std::string bytes = Written([&] { return base->Write(); });
  // Six doubles and four longs make 64 bytes.
  ASSERT_EQ(bytes.size(), 6 * 8 + 4 * 4u);
  CGTimeBase* copy = TimeBaseOf(NewModel());
  ASSERT_EQ(Reading(bytes, 0x2022, [&] { return copy->Read(0x2022); }), 0);
  // Comparing the rewritten bytes covers fields that have no check of their own.
  EXPECT_EQ(Written([&] { return copy->Write(); }), bytes);
  // Without the preview rate the next long is the time mode.
  std::string old = bytes;
  // Byte 52 follows the six doubles and the first long.
  old.erase(6 * 8 + 4, 4);
  CGTimeBase* older = TimeBaseOf(NewModel());
  ASSERT_EQ(Reading(old, 0x2021, [&] { return older->Read(0x2021); }), 0);
  EXPECT_EQ(older->GetPreviewFPS(), 30);
  // A right playback mode shows that the fields after the gap were read at their shifted places.
  EXPECT_EQ(older->GetPlaybackMode(), kPlayLoop);
  EXPECT_EQ(older->GetCurrent(), 1.25);
}

TEST_F(TimeBaseTest, TheLatestTimeFollowsTheLastKey) {
  Mover* box = NewMover(model->objectRoot, "box");
  Track* t = GetOrMakeBehaviour(box)->MakeTrack(kAttrKind, kAttrLevel, -1);
  for (double time : {0.0, 1.0, 5.0}) t->AddKey(time, &time);
  EXPECT_EQ(base->GetLatest(), 5.0);
  ExtendLatestTime(2.0, 1);
  EXPECT_EQ(base->GetLatest(), 5.0);
  // Indexes start at 0, so this removes the key at 5 s and leaves the last one at 1 s. The same
  // call that changed nothing before now brings the latest time down to 2.0.
  t->DeleteKey(2);
  ExtendLatestTime(2.0, 1);
  EXPECT_EQ(base->GetLatest(), 2.0);
  // With 0 as the second argument, a smaller time leaves the latest time alone.
  ExtendLatestTime(0.5, 0);
  EXPECT_EQ(base->GetLatest(), 2.0);
}

}  // namespace
