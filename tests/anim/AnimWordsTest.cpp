// Animation words run from scripts against a real model: the frame rates of the
// time base.
#include <string>
#include <vector>

#include "anim/AnimationModule.h"
#include "anim/CGTimeBase.h"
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
                {"SetPreviewFPS", "r", nullptr}});
  }
  void TearDown() override {
    QuitAnimation();
    WordTest::TearDown();
  }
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

}  // namespace
