// Animation words run from scripts against a real model: the frame rates of the
// time base, and the current animated selection with its keys and eases.
#include <string>
#include <vector>

#include "anim/AnimErrors.h"
#include "anim/AnimationModule.h"
#include "anim/Behaviour.h"
#include "anim/CGTimeBase.h"
#include "anim/Playback.h"
#include "anim/Track.h"
#include "tests/model/WordTestSupport.h"

namespace {

class AnimWordsTest : public WordTest {
 protected:
  void SetUp() override {
    WordTest::SetUp();
    StartAnimation();
    StartWords({{"GetStepSize", "", "r"},
                {"SetStepSize", "r", nullptr},
                {"GetFPS", "", "r"},
                {"SetFPS", "r", nullptr},
                {"GetPreviewFPS", "", "r"},
                {"SetPreviewFPS", "r", nullptr},
                {"SetInterpolateMode", "i", nullptr},
                {"GetInterpolateMode", "", "i"},
                {"LoadEaseData", "pr,pr,pi", nullptr},
                {"StoreEaseData", "r,r,i", nullptr},
                {"IsTrackSelected", "pi", "i"},
                {"CanTrackAdvance", "i", "i"},
                {"IsTrackObjSelected", "", "i"},
                {"CheckOverlap", "", "i"},
                {"GetSelTrackIndex", "", "i"},
                {"SetSelTrackIndex", "i", nullptr},
                {"GetSelectedKeys", "pi,pi", nullptr},
                {"GetSelStartTime", "", "r"},
                {"SetSelStartTime", "r", nullptr},
                {"GetSelEndTime", "", "r"},
                {"SetSelEndTime", "r", nullptr},
                {"IsCoordTrackSelected", "", "i"},
                {"GetObjectPathCalc", "", "i"},
                {"GetTimeScaleTarget", "", "i"}});
  }
  void TearDown() override {
    SetStraightInterpolation(false);
    ResetGlobalTime();
    QuitAnimation();
    WordTest::TearDown();
  }
  // An object whose behaviour holds a level track (keys at 0..3 s, keys 1 and 2
  // selected) and a track of the kind, the level track current and the model's
  // current item.
  Track* Animate(TypeTag secondKind) {
    box = Add(model->GetObjectRoot(), "box");
    Behaviour* b = GetOrMakeBehaviour(box);
    Track* level = MakeTrackByTag(kTagTrack);
    level->InitTrack(15, 3001, -1);
    for (int k = 0; k < 4; ++k) {
      const double v = 10.0 * k;
      level->AddKey(k, &v);
    }
    level->SetSelStartKey(1);
    level->SetSelEndKey(2);
    b->AddTrack(level);
    Track* second = MakeTrackByTag(secondKind);
    second->InitTrack(15, 3002, -1);
    b->AddTrack(second);
    b->SetCurrentIndex(1);
    model->SetSelectedTrack(box, level);
    return level;
  }
  static int32_t AnimError() {
    ErrRecord record{};
    return ErrGet(kErrViews, &record) != 0 ? record.code : 0;
  }
  CGObj* box = nullptr;
};

TEST_F(AnimWordsTest, RatesAreTruncatedToWholeFrames) {
  ExpectPrinted({
      {"SetStepSize(0.125); Print(GetFPS());", "8.000000\r\n"},
      {"SetStepSize(0.3); Print(GetFPS());", "3.000000\r\n"},
      {"SetStepSize(1.0); Print(GetFPS());", "1.000000\r\n"},
      {"SetFPS(29.97); Print(GetFPS());", "29.000000\r\n"},
      {"SetFPS(25.0); Print(GetStepSize());", "0.040000\r\n"},
      {"SetPreviewFPS(12.5); Print(GetPreviewFPS());", "12.000000\r\n"},
  });
}

// A rate below one frame a second (a step above one second), a rate that is not a
// number and one beyond the limit are refused and leave the rates as they were.
TEST_F(AnimWordsTest, BadRatesAndStepsAreRefused) {
  ExpectPrinted({{"SetFPS(24.0); SetPreviewFPS(15.0);", ""}});
  ExpectRefused({
      "SetFPS(0); Print(1);",
      "SetFPS(0.5); Print(1);",
      "SetFPS(-30); Print(1);",
      "SetFPS(1e12); Print(1);",
      "SetFPS(0.0 / 0.0); Print(1);",
      "SetPreviewFPS(0); Print(1);",
      "SetPreviewFPS(-12); Print(1);",
      "SetPreviewFPS(1e300); Print(1);",
      "SetStepSize(0); Print(1);",
      "SetStepSize(-0.1); Print(1);",
      "SetStepSize(2.0); Print(1);",
      "SetStepSize(1e-12); Print(1);",
  });
  EXPECT_EQ(TimeBaseOf(model)->GetFPS(), 24);
  EXPECT_EQ(TimeBaseOf(model)->GetPreviewFPS(), 15);
}

TEST_F(AnimWordsTest, WithoutASelectionTheWordsAnswerNone) {
  ExpectPrinted({
      {"Print(IsTrackObjSelected());", "0\r\n"},
      {"Print(GetSelTrackIndex());", "-1\r\n"},
      {"long a[1]; long b[1]; GetSelectedKeys(a, b); Print(a[0]); Print(b[0]);", "-1\r\n-1\r\n"},
      {"Print(GetSelStartTime()); Print(GetSelEndTime());", "-1.000000\r\n-1.000000\r\n"},
      {"Print(CanTrackAdvance(0));", "0\r\n"},
      {"Print(GetObjectPathCalc());", "0\r\n"},
      {"Print(GetTimeScaleTarget());", "3\r\n"},
      {"Print(CheckOverlap());", "1\r\n"},
      {"Print(IsCoordTrackSelected());", "0\r\n"},
  });
}

TEST_F(AnimWordsTest, TheCurrentTrackAndItsKeySelectionAreReported) {
  Track* level = Animate(kTagBoolTrack);
  ExpectPrinted({
      {"Print(IsTrackObjSelected());", "1\r\n"},
      {"long n[1]; Print(IsTrackSelected(n)); Print(n[0]);", "1\r\n2\r\n"},
      {"Print(GetSelTrackIndex());", "1\r\n"},
      {"long a[1]; long b[1]; GetSelectedKeys(a, b); Print(a[0]); Print(b[0]);", "1\r\n2\r\n"},
      {"Print(GetSelStartTime()); Print(GetSelEndTime());", "1.000000\r\n2.000000\r\n"},
      {"Print(GetObjectPathCalc()); Print(IsCoordTrackSelected());", "1\r\n0\r\n"},
      {"Print(GetTimeScaleTarget());", "1\r\n"},  // the item is a track
      {"Print(CheckOverlap());", "0\r\n"},
      {"SetSelStartTime(0.5); SetSelEndTime(3.0); long a[1]; long b[1]; GetSelectedKeys(a, b); Print(a[0]);"
       " Print(b[0]);",
       "1\r\n3\r\n"},
      {"SetInterpolateMode(1); Print(GetInterpolateMode());", "1\r\n"},
      // A boolean track is not a track the key tools take.
      {"SetSelTrackIndex(2); long n[1]; Print(IsTrackSelected(n)); Print(GetSelTrackIndex());", "0\r\n2\r\n"},
  });
  EXPECT_TRUE(GetStraightInterpolation());
  model->SetSelectedTrack(box, box);
  ExpectPrinted({{"Print(GetTimeScaleTarget());", "2\r\n"}});
  EXPECT_EQ(level->GetSelEndTime(), 3.0);
}

TEST_F(AnimWordsTest, ATrackAdvancesOnlyWithinItsKeys) {
  Animate(kTagTrack);
  const struct {
    double now;
    const char* text;
    const char* printed;
  } rows[] = {
      {0.0, "Print(CanTrackAdvance(-1));", "0\r\n"},
      {0.01, "Print(CanTrackAdvance(-1));", "1\r\n"},
      {0.0, "Print(CanTrackAdvance(0));", "1\r\n"},
      {3.0, "Print(CanTrackAdvance(1));", "0\r\n"},
      {2.99, "Print(CanTrackAdvance(1));", "1\r\n"},
  };
  for (const auto& row : rows) {
    SetGlobalTime(row.now, 0);
    ExpectPrinted({{row.text, row.printed}});
  }
}

// StoreEaseData (0.7, 0.6, 1) keeps the ease-out and gives the ease-in what is left;
// both zero clear the shape flag. Each store undoes to the track as it was.
TEST_F(AnimWordsTest, EasesAreStoredOnTheSelectedSpanWithUndo) {
  Track* level = Animate(kTagTrack);
  const std::string before = Written([&] { return level->Write(0); });
  ExpectPrinted({
      {"StoreEaseData(0.7, 0.6, 1); real o[1]; real i[1]; long f[1]; LoadEaseData(o, i, f); Print(o[0]);"
       " Print(i[0]); Print(f[0]);",
       "0.700000\r\n0.300000\r\n1\r\n"},
  });
  Behaviour* b = static_cast<Behaviour*>(box->GetBehavior());
  EXPECT_EQ(b->GetCurrentTrack()->GetEaseOut(1), 70);
  EXPECT_EQ(b->GetCurrentTrack()->GetEaseIn(2), 30);
  UndoStep(journal);
  EXPECT_TRUE(Written([&] { return b->GetCurrentTrack()->Write(0); }) == before);
  ExpectPrinted({
      {"StoreEaseData(0.0, 0.0, 1); real o[1]; real i[1]; long f[1]; LoadEaseData(o, i, f); Print(f[0]);",
       "0\r\n"},
  });
}

TEST_F(AnimWordsTest, EaseWordsWithoutAKeySelectionPostTheirError) {
  Track* level = Animate(kTagTrack);
  level->SetSelStartTime(-1.0);
  level->SetSelEndTime(-1.0);
  // The pending animation error stops the script after the word.
  for (const char* text : {"real o[1]; real i[1]; long f[1]; LoadEaseData(o, i, f); Print(1);",
                           "StoreEaseData(0.5, 0.5, 0); Print(1);"}) {
    ResetErrorHandler(kErrViews);
    const WordOutcome out = Run(text);
    EXPECT_EQ(out.output, "") << text;
    EXPECT_EQ(AnimError(), kAnimErrNoSelection) << text;
  }
  EXPECT_EQ(level->GetEaseOut(0), 0);
  ResetErrorHandler(kErrViews);
}

TEST_F(AnimWordsTest, BadSelectionArgumentsAreRefused) {
  Animate(kTagTrack);
  ExpectRefused({
      "SetInterpolateMode(2); Print(1);",
      "SetSelTrackIndex(3); Print(1);",
      "SetSelTrackIndex(-2); Print(1);",
      "SetSelStartTime(-2.0); Print(1);",
      "SetSelEndTime(1e12); Print(1);",
      "StoreEaseData(1.5, 0.0, 0); Print(1);",
      "StoreEaseData(0.5, 0.0 / 0.0, 0); Print(1);",
  });
}

}  // namespace
