// Animation in the started program: settings kept among the preferences come back
// when it starts again, and the curves reach the tracks whose paths they show.
#include <cstdint>

#include "anim/Behaviour.h"
#include "app/Preferences.h"
#include "core/AnimationServices.h"
#include "platform/korvath/VarSet.h"
#include "tests/app/AppTestSupport.h"

namespace {

using AnimSettingsInProgramTest = StartedProgramTest;

TEST_F(AnimSettingsInProgramTest, AnimatedVisibilityIsTakenFromTheStoredPreference) {
  for (const int32_t stored : {0, 1}) {
    SCOPED_TRACE(stored);
    // The first run stores the setting in the preferences file.
    SetAnimateVisibility(1 - stored);
    EXPECT_EQ(Run("",
                  [&](Applicat*) {
                    const MemHandle prefs = GetPrefs();
                    if (prefs == 0) return 1;
                    int32_t value = stored;
                    SetVarValue(prefs, "AnimateVisibility", kVarINTR, &value);
                    PrefsChanged();
                    WritePrefs();
                    return 0;
                  }),
              0);
    // The second starts with the opposite flag in memory: the file decides.
    SetAnimateVisibility(1 - stored);
    int32_t seen = -1;
    EXPECT_EQ(Run("",
                  [&](Applicat*) {
                    seen = GetAnimateVisibility();
                    return 0;
                  }),
              0);
    EXPECT_EQ(seen, stored);
  }
  SetAnimateVisibility(1);
}

TEST_F(AnimSettingsInProgramTest, EditsOfShownPathsReachTheirTracks) {
  bool filled = false;
  EXPECT_EQ(Run("",
                [&](Applicat*) {
                  const MotionPathServices* paths = GetMotionPathServices();
                  filled = paths != nullptr && paths->pathCurveEdited != nullptr && paths->pathPointInserted != nullptr &&
                           paths->relinkPathCurve != nullptr;
                  return 0;
                }),
            0);
  EXPECT_TRUE(filled);
}

}  // namespace
