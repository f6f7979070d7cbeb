// Animation words run from scripts against a real model: the frame rates of the
// time base, and the current animated selection with its keys and eases.
#include <string>
#include <vector>

#include "anim/AnimErrors.h"
#include "anim/AnimationModule.h"
#include "anim/Behaviour.h"
#include "anim/CGTimeBase.h"
#include "anim/OpObject.h"
#include "anim/Playback.h"
#include "anim/StepTrack.h"
#include "curves/ObjectConversions.h"
#include "model/editing/CGSelect.h"
#include "model/services/CurveServices.h"
#include "anim/Track.h"
#include "anim/TrackWords.h"
#include "tests/model/WordTestSupport.h"

namespace {

// Each test sets up a model state, runs short scripts through the registered words, and checks
// both the printed text and the model objects behind it. Tests that need animation call Animate
// first; the others rely on the fresh model having nothing current.
class AnimWordsTest : public WordTest {
 protected:
  void SetUp() override {
    WordTest::SetUp();
    StartAnimation();
    // Each row gives a word, its argument types and its result type: r is a real, i an integer,
    // and a leading p an array that the word can write to. A null result type marks a word that
    // answers nothing, so scripts call it as a plain statement.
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
                {"GetTimeScaleTarget", "", "i"},
                {"GetAutoAxis", "", "i"},
                {"SetAutoAxis", "i", nullptr},
                {"GetAutoDegree", "", "r"},
                {"SetAutoDegree", "r", nullptr},
                {"EnableRepeatTrack", "", "i"},
                {"RepeatTrack", "i,i", nullptr},
                {"ApplyTimeScale", "i,r,r", nullptr},
                {"MakeMotionLinear", "", nullptr},
                {"MakeMotionSmooth", "", nullptr},
                {"XformVectToObj", "pr", nullptr},
                {"GetAnimateVisibility", "", "i"},
                {"SetAnimateVisibility", "i", nullptr},
                {"ClearAllTracks", "", nullptr}});
  }
  void TearDown() override {
    // Interpolation mode and global time live outside the model. A script that ran
    // SetInterpolateMode(1), or a test that moved the time to 3 s, would otherwise change what the
    // next test sees.
    SetStraightInterpolation(false);
    ResetGlobalTime();
    QuitAnimation();
    WordTest::TearDown();
  }
  // An object whose behaviour holds a level track (keys at 0..3 s, keys 1 and 2
  // selected) and a track of the kind, the level track current and the model's
  // current item.
  Track* Animate(TypeTag secondKind) {
    // Each call adds a new object and points box at it, so a test that calls this in a loop works
    // on a fresh, unscaled track every time.
    box = Add(model->GetObjectRoot(), "box");
    Behaviour* b = GetOrMakeBehaviour(box);
    Track* level = MakeTrackByTag(kTagTrack);
    level->InitTrack(15, 3001, -1);
    // Key k lies at k seconds with the value 10 x k, so times, indices and values can be worked
    // out from each other: key 2 is at 2 s and holds 20.
    for (int k = 0; k < 4; ++k) {
      const double v = 10.0 * k;
      level->AddKey(k, &v);
    }
    // Key indices count from zero. Keys 1 and 2 give a selected span of 1 s to 2 s, with one
    // unselected key on either side to show whether an edit reaches too far.
    level->SetSelStartKey(1);
    level->SetSelEndKey(2);
    b->AddTrack(level);
    Track* second = MakeTrackByTag(secondKind);
    // The second track gets no keys. It is there to be selected by index or to be of a kind that
    // the key tools do not take.
    second->InitTrack(15, 3002, -1);
    b->AddTrack(second);
    // Track indices count from one, unlike key indices: 1 is the level track and 2 the second
    // track.
    b->SetCurrentIndex(1);
    // The behaviour's current index and the model's selected item are separate states, so both are
    // set to the level track.
    model->SetSelectedTrack(box, level);
    return level;
  }
  static std::vector<double> Times(const Track* t) {
    std::vector<double> times;
    for (int32_t k = 0; k < t->GetKeyCount(); ++k) times.push_back(t->GetKeyTime(k));
    return times;
  }
  // The code of the pending animation error, or 0 when none is pending. The error is read from the
  // same class that the tests reset, so a test that expects a certain code resets the class first.
  static int32_t AnimError() {
    ErrRecord record{};
    return ErrGet(kErrViews, &record) != 0 ? record.code : 0;
  }
  CGObj* box = nullptr;
};

TEST_F(AnimWordsTest, RatesAreTruncatedToWholeFrames) {
  // The rate is one over the step with the fraction dropped: a step of 0.3 s gives 3.33, kept as
  // 3. In the other direction, 25 frames a second give a step of 1/25 = 0.04 s.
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
  // Known rates are set first, so that the checks at the end can tell a refused value from one
  // that was stored.
  ExpectPrinted({{"SetFPS(24.0); SetPreviewFPS(15.0);", ""}});
  // The step rows mirror the rate rows: a step of 2.0 s would be half a frame a second, and a step
  // of 1e-12 s would be the rate 1e12 that SetFPS refuses too. 0.0 / 0.0 makes a value that is not
  // a number.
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
  // Indices and times answer -1 for none, since 0 is a valid key index and a valid time. The time
  // scale target falls back to 3, the kind that needs neither a current track nor a current
  // object.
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
  // The second track is a boolean one, so that the last row can move to a track that the key tools
  // do not take.
  Track* level = Animate(kTagBoolTrack);
  // The rows share one model and run in order. The span 0.5 s to 3.0 s takes in keys 1 to 3,
  // because key 0 at 0 s lies before it. The row that selects track 2 has to stay last, as the
  // rows before it need the level track current.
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
  // Checks that interpolation mode 1 reached the animation module's own setting, and not just the
  // value that the word reads back.
  EXPECT_TRUE(GetStraightInterpolation());
  // With the object itself as the current item instead of a track, the time scale target changes
  // from 1 to 2.
  model->SetSelectedTrack(box, box);
  ExpectPrinted({{"Print(GetTimeScaleTarget());", "2\r\n"}});
  // The span set by the script stays on the level track even though the current index has since
  // moved to the boolean track.
  EXPECT_EQ(level->GetSelEndTime(), 3.0);
}

TEST_F(AnimWordsTest, ATrackAdvancesOnlyWithinItsKeys) {
  Animate(kTagTrack);
  // The keys run from 0 s to 3 s. Going back (-1) needs a time after the first key and going on
  // (1) a time before the last one, so the exact ends answer 0 and a hundredth of a second inside
  // them answers 1. Direction 0 is accepted on the first key itself.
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
  // 0.7 and 0.6 add up to more than the whole span, so the ease-in is cut to 1 - 0.7 = 0.3.
  ExpectPrinted({
      {"StoreEaseData(0.7, 0.6, 1); real o[1]; real i[1]; long f[1]; LoadEaseData(o, i, f); Print(o[0]);"
       " Print(i[0]); Print(f[0]);",
       "0.700000\r\n0.300000\r\n1\r\n"},
  });
  // The track is fetched through the behaviour again instead of through the earlier pointer, so
  // the checks hold even if the edit or its undo puts another track object in place.
  Behaviour* b = static_cast<Behaviour*>(box->GetBehavior());
  // The track keeps eases as whole percentages: the ease-out on the key that starts the span, key
  // 1, and the ease-in on the key that ends it, key 2.
  EXPECT_EQ(b->GetCurrentTrack()->GetEaseOut(1), 70);
  EXPECT_EQ(b->GetCurrentTrack()->GetEaseIn(2), 30);
  UndoStep(journal);
  EXPECT_TRUE(Written([&] { return b->GetCurrentTrack()->Write(0); }) == before);
  // The script passes 1 as the flag, yet 0 is read back: with no ease on either side there is no
  // shape left to flag.
  ExpectPrinted({
      {"StoreEaseData(0.0, 0.0, 1); real o[1]; real i[1]; long f[1]; LoadEaseData(o, i, f); Print(f[0]);",
       "0\r\n"},
  });
}

TEST_F(AnimWordsTest, EaseWordsWithoutAKeySelectionPostTheirError) {
  Track* level = Animate(kTagTrack);
  // A time of -1 means no selection, so this clears the span that Animate set while the track
  // itself stays current.
  level->SetSelStartTime(-1.0);
  level->SetSelEndTime(-1.0);
  // The pending animation error stops the script after the word.
  for (const char* text : {"real o[1]; real i[1]; long f[1]; LoadEaseData(o, i, f); Print(1);",
                           "StoreEaseData(0.5, 0.5, 0); Print(1);"}) {
    // Clears the error of the previous round, so that the code read below comes from this word
    // alone.
    ResetErrorHandler(kErrViews);
    const WordOutcome out = Run(text);
    EXPECT_EQ(out.output, "") << text;
    EXPECT_EQ(AnimError(), kAnimErrNoSelection) << text;
  }
  // Key 0 still has no ease after the refused store.
  EXPECT_EQ(level->GetEaseOut(0), 0);
  ResetErrorHandler(kErrViews);
}

TEST_F(AnimWordsTest, BadSelectionArgumentsAreRefused) {
  // A current track with a valid key selection is in place, so each refusal below comes from the
  // argument alone.
  Animate(kTagTrack);
  // There are two tracks, so index 3 is one past the end. -1 is the value for none, which makes -2
  // the first index below the valid range; the same goes for a start time of -2.0. Eases are
  // shares of the span, so 1.5 is too large.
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

// A selected range [c, d] maps each key t in it to c + (t - c) x factor + offset;
// keys after it follow the range's last key.
TEST_F(AnimWordsTest, TimeScalesMapTheSelectedKeys) {
  // In the first row the range is 1 s to 3 s and the factor 2: key 2 goes to 1 + (2 - 1) x 2 = 3
  // and key 3 to 5. In the second row the range ends at key 2, which moves by 1 s, so key 3
  // follows from 3 to 4. A range of one key has no length to stretch. Without a range the whole
  // track is scaled. Kinds 2 and 3 move every key here although keys 1 and 2 are selected.
  const struct {
    const char* text;
    std::vector<double> times;
  } rows[] = {
      {"SetSelStartTime(1.0); SetSelEndTime(3.0); ApplyTimeScale(1, 2.0, 0.0);", {0, 1, 3, 5}},
      {"SetSelStartTime(1.0); SetSelEndTime(2.0); ApplyTimeScale(1, 2.0, 0.0);", {0, 1, 3, 4}},
      {"SetSelStartTime(1.0); SetSelEndTime(1.0); ApplyTimeScale(1, 2.0, 0.0);", {0, 1, 2, 3}},
      {"SetSelStartTime(-1.0); SetSelEndTime(-1.0); ApplyTimeScale(1, 1.0, 0.5);", {0.5, 1.5, 2.5, 3.5}},
      {"ApplyTimeScale(2, 1.0, 0.5);", {0.5, 1.5, 2.5, 3.5}},
      {"ApplyTimeScale(3, 0.5, 0.0);", {0, 0.5, 1, 1.5}},
  };
  for (const auto& row : rows) {
    Track* level = Animate(kTagTrack);
    const std::string before = Written([&] { return level->Write(0); });
    ExpectPrinted({{row.text, ""}});
    Behaviour* b = static_cast<Behaviour*>(box->GetBehavior());
    // Looked up by attribute, so the check finds whichever track object holds the level keys after
    // the edit.
    Track* now = b->FindTrack(15, 3001, -1, nullptr);
    EXPECT_EQ(Times(now), row.times) << row.text;
    // The single-key row leaves every key where it was, so there is no change whose undo could be
    // checked.
    if (row.times != std::vector<double>{0, 1, 2, 3}) {
      UndoStep(journal);
      now = b->FindTrack(15, 3001, -1, nullptr);
      EXPECT_TRUE(Written([&] { return now->Write(0); }) == before) << row.text;
    }
  }
}

TEST_F(AnimWordsTest, TimeScalesWithoutTargetOrKindPostTheirErrors) {
  // Nothing has been animated yet, so kinds 1 to 3 each fail for want of their own target and post
  // their own error. Kind 4 does not exist, which is reported whatever is selected.
  const struct {
    const char* text;
    int32_t error;
  } rows[] = {
      {"ApplyTimeScale(1, 2.0, 0.0); Print(1);", kAnimErrNoCurrent},
      {"ApplyTimeScale(2, 2.0, 0.0); Print(1);", kAnimErrNoCurrentObject},
      {"ApplyTimeScale(3, 2.0, 0.0); Print(1);", kAnimErrNothingToScale},
      {"ApplyTimeScale(4, 2.0, 0.0); Print(1);", kAnimErrScaleKind},
  };
  for (const auto& row : rows) {
    ResetErrorHandler(kErrViews);
    EXPECT_EQ(Run(row.text).output, "") << row.text;
    EXPECT_EQ(AnimError(), row.error) << row.text;
  }
  ResetErrorHandler(kErrViews);
  // With a valid target in place, the values themselves are refused: the factor must be above zero
  // and a number, the offset within the time limit, and the repeat count at least one.
  Animate(kTagTrack);
  ExpectRefused({"ApplyTimeScale(1, 0.0, 0.0); Print(1);", "ApplyTimeScale(1, 0.0 - 1.0, 0.0); Print(1);",
                 "ApplyTimeScale(1, 0.0 / 0.0, 0.0); Print(1);", "ApplyTimeScale(1, 1.0, 1e12); Print(1);",
                 "RepeatTrack(0, 0); Print(1);", "RepeatTrack(0 - 3, 0); Print(1);"});
}

// The selected track repeats its keys after its end, with undo.
TEST_F(AnimWordsTest, ATrackRepeatsItsKeys) {
  ExpectPrinted({{"Print(EnableRepeatTrack());", "0\r\n"}});
  Track* level = Animate(kTagTrack);
  const std::string before = Written([&] { return level->Write(0); });
  ExpectPrinted({{"Print(EnableRepeatTrack()); RepeatTrack(2, 0);", "1\r\n"}});
  Behaviour* b = static_cast<Behaviour*>(box->GetBehavior());
  // Each repeat starts on the last key of the run before it, so the shared key is not doubled: 4
  // keys plus 2 x 3 make 10, at 0 s to 9 s. The selection of keys 1 and 2 does not limit what is
  // repeated.
  EXPECT_EQ(Times(b->FindTrack(15, 3001, -1, nullptr)), (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  UndoStep(journal);
  EXPECT_TRUE(Written([&] { return b->FindTrack(15, 3001, -1, nullptr)->Write(0); }) == before);
}

TEST_F(AnimWordsTest, TheSpinDialogValuesAreKept) {
  // The first row reads the starting values, so it has to run before the row that changes them.
  ExpectPrinted({
      {"Print(GetAutoAxis()); Print(GetAutoDegree());", "1\r\n0.000000\r\n"},
      {"SetAutoAxis(3); SetAutoDegree(-90.0); Print(GetAutoAxis()); Print(GetAutoDegree());",
       "3\r\n-90.000000\r\n"},
  });
  ExpectRefused({"SetAutoDegree(0.0 / 0.0); Print(1);"});
}

// The level track's keys 1 and 2 (values 10 and 20) are selected: the segment
// between them gets its handles at 10 + 10/3 and 10 + 20/3.
TEST_F(AnimWordsTest, TheSelectedMotionIsMadeStraightWithUndo) {
  ResetErrorHandler(kErrViews);
  // With no current track the word posts its error and the script stops there, so Print(1) gives
  // no output.
  EXPECT_EQ(Run("MakeMotionLinear(); Print(1);").output, "");
  EXPECT_EQ(AnimError(), kAnimErrNoCurrent);
  ResetErrorHandler(kErrViews);
  Track* level = Animate(kTagTrack);
  const std::string before = Written([&] { return level->Write(0); });
  ExpectPrinted({{"MakeMotionLinear();", ""}});
  Behaviour* b = static_cast<Behaviour*>(box->GetBehavior());
  Track* now = b->FindTrack(15, 3001, -1, nullptr);
  // The value curve has three points to a segment, so key k sits at point 3k: keys 1 and 2 are
  // points 3 and 6, and the handles between them are points 4 and 5. A straight segment has them
  // at one and two thirds of the way from 10 to 20.
  EXPECT_NEAR(now->value.Point(4)[0], 10 + 10.0 / 3, 1e-12);
  EXPECT_NEAR(now->value.Point(5)[0], 10 + 20.0 / 3, 1e-12);
  UndoStep(journal);
  EXPECT_TRUE(Written([&] { return b->FindTrack(15, 3001, -1, nullptr)->Write(0); }) == before);
}

// A vector goes into the frame of the first selected object (scaled by two: half
// as long there); without a selection it is cleared.
TEST_F(AnimWordsTest, AVectorIsTakenIntoTheSelectedObjectsFrame) {
  const char* text = "real v[3]; v[0] = 1.0; v[1] = 2.0; v[2] = 3.0; XformVectToObj(v); Print(v[0]); Print(v[1]);"
                     " Print(v[2]);";
  ExpectPrinted({{text, "0.000000\r\n0.000000\r\n0.000000\r\n"}});
  // The objects' frames as the program's curve module answers them.
  CurveServices conversions{};
  // The table is a local of this test, so the previous services are kept and put back at the end;
  // otherwise the installed pointer would outlive the table.
  InstallObjectConversions(&conversions);
  const CurveServices* previous = SetCurveServices(&conversions);
  CGObj* big = Add(model->GetObjectRoot(), "big");
  // Elements 0, 5 and 10 are the diagonal of the 4 x 4 matrix, so this is an even scale by two and
  // (1, 2, 3) becomes (0.5, 1, 1.5).
  big->localMatrix[0] = big->localMatrix[5] = big->localMatrix[10] = 2.0;
  model->selection->SetSelectedObj(big, 0);
  ExpectPrinted({{text, "0.500000\r\n1.000000\r\n1.500000\r\n"}});
  ExpectRefused({"real v[3]; v[0] = 0.0 / 0.0; XformVectToObj(v); Print(1);"});
  SetCurveServices(previous);
}

// A switch track off from 2 s: at 3 s the object is shown while animated
// visibility is off and hidden as soon as it is switched on.
TEST_F(AnimWordsTest, AnimatedVisibilityAppliesTheSwitchTracksWhenSwitchedOn) {
  Animate(kTagTrack);
  auto* shown = static_cast<StepTrack*>(MakeTrackByTag(kTagBoolTrack));
  shown->InitTrack(15, kAttrVisibilityId, -1);
  // A step key holds its value until the next one: shown from 0 s, hidden from 2 s on.
  shown->AddStepKey(0.0, 1);
  shown->AddStepKey(2.0, 0);
  static_cast<Behaviour*>(box->GetBehavior())->AddTrack(shown);
  // The object has to start out visible, or the check after switching on would prove nothing.
  ASSERT_EQ(box->GetVisible(), 1);
  // Switched off before the time moves, because with it on the step to 3 s would already hide the
  // object.
  ExpectPrinted({{"SetAnimateVisibility(0); Print(GetAnimateVisibility());", "0\r\n"}});
  SetGlobalTime(3.0, 0);
  EXPECT_EQ(box->GetVisible(), 1);
  ExpectPrinted({{"SetAnimateVisibility(1); Print(GetAnimateVisibility());", "1\r\n"}});
  // The time has not changed since the last check, so it is the switch itself that applied the
  // track's value.
  EXPECT_EQ(box->GetVisible(), 0);
  ExpectRefused({"SetAnimateVisibility(2); Print(1);"});
}

TEST_F(AnimWordsTest, ClearingAllTracksIsOneUndoStep) {
  Animate(kTagTrack);
  // The word has to work without a selection, as it acts on the whole model.
  model->SetSelectedTrack(nullptr, nullptr);
  const std::string before = Document();
  ExpectPrinted({{"ClearAllTracks();", ""}});
  // Both tracks are gone, and the behaviour that held them went too instead of staying behind
  // empty.
  EXPECT_EQ(box->GetBehavior(), nullptr);
  ExpectUndoRedo(before);
}

// The score's rows are chosen by what the selection holds.
TEST_F(AnimWordsTest, TheSelectionKindNamesWhatTheScoreShows) {
  Track* level = Animate(kTagTrack);
  auto* b = static_cast<Behaviour*>(box->GetBehavior());
  CGObj* plain = Obj(kTagCGObj, model->GetObjectRoot(), "plain");
  auto* op = CObject::New<OpObject>();
  op->InitOperation(nullptr, 0, nullptr);
  // The item decides the kind: no item gives 4, the object itself 1 with its behaviour as the
  // node, a track 3, an operation 2, and another object 5. With nothing selected the kind is 0.
  const struct {
    CObject *object, *item;
    int32_t kind;
    CObject* node;
  } rows[] = {
      {nullptr, nullptr, 0, nullptr}, {box, nullptr, 4, nullptr}, {box, box, 1, b},
      {box, level, 3, level},         {box, plain, 5, plain},      {op, op, 2, op},
  };
  for (const auto& row : rows) {
    model->SetSelectedTrack(row.object, row.item);
    // Starts as a pointer that is not null, so the rows expecting null also prove that the call
    // writes the node.
    CObject* node = reinterpret_cast<CObject*>(1);
    EXPECT_EQ(GetAnimSelectionKind(&node), row.kind) << row.kind;
    EXPECT_EQ(node, row.node) << row.kind;
  }
  // The selection is cleared before the operation is deleted, so the model does not keep a pointer
  // to a deleted object.
  model->SetSelectedTrack(nullptr, nullptr);
  op->Delete();
}

TEST_F(AnimWordsTest, KeySelectionsAndTheCurrentTrackFollowTheirNodes) {
  Track* level = Animate(kTagTrack);
  // The call takes key indices, here 0 to 3, and the track reports them as the times of those
  // keys, 0 s to 3 s.
  SetTrackKeySelection(box, 15, 3001, -1, 0, 3);
  EXPECT_EQ(level->GetSelStartTime(), 0.0);
  EXPECT_EQ(level->GetSelEndTime(), 3.0);
  SetTrackKeySelection(box, 15, 3009, -1, 1, 2);  // no such track: nothing
  EXPECT_EQ(level->GetSelEndTime(), 3.0);

  // A copy of the box with its own level track takes the box's place.
  CGObj* copy = Add(model->GetObjectRoot(), "copy");
  Track* copied = MakeTrackByTag(kTagTrack);
  copied->InitTrack(15, 3001, -1);
  GetOrMakeBehaviour(copy)->AddTrack(copied);
  // Both halves of the selection move: the object becomes the copy, and the item becomes the
  // copy's track for the same attribute, although that track has no keys.
  RetargetCurrentTrack(box, copy);
  CObject* object = nullptr;
  CObject* item = nullptr;
  model->GetSelectedTrack(&object, &item);
  EXPECT_EQ(object, copy);
  EXPECT_EQ(item, copied);
  // One without animation leaves no track current.
  CGObj* bare = Add(model->GetObjectRoot(), "bare");
  RetargetCurrentTrack(copy, bare);
  model->GetSelectedTrack(&object, &item);
  EXPECT_EQ(object, bare);
  EXPECT_EQ(item, nullptr);
  // Another node's replacement leaves the selection alone.
  RetargetCurrentTrack(box, copy);
  model->GetSelectedTrack(&object, &item);
  EXPECT_EQ(object, bare);
}

}  // namespace
