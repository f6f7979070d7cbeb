// The model reads the user's preferences through its host in the started program:
// a changed preference is what the model sees, and a name the record lacks is
// answered as missing so the model keeps its own default.
#include <cstring>

#include "app/Preferences.h"
#include "model/ModelHost.h"
#include "platform/korvath/VarSet.h"
#include "tests/app/AppTestSupport.h"

namespace {

using ModelPreferencesTest = StartedProgramTest;

TEST_F(ModelPreferencesTest, TheModelSeesTheUsersPreferences) {
  EXPECT_EQ(Run("",
                [](Applicat*) {
                  const ModelHostOps* host = GetModelHostOps();
                  const MemHandle prefs = GetPrefs();
                  if (host == nullptr || prefs == 0) return 1;
                  if (host->preferenceInt == nullptr || host->preferenceReal == nullptr ||
                      host->preferenceText == nullptr || host->setPreferenceText == nullptr)
                    return 2;
                  const int32_t off = 0;
                  EXPECT_EQ(SetVarValue(prefs, "CapSurfs", kVarINTR, &off), 0);
                  int32_t value = 7;
                  EXPECT_EQ(host->preferenceInt("CapSurfs", &value), 1);
                  EXPECT_EQ(value, 0);
                  double ease = -1.0;
                  EXPECT_EQ(host->preferenceReal("angleNudge", &ease), 1);
                  EXPECT_EQ(ease, 5.0);
                  // Missing names and wrong kinds leave the caller's default alone.
                  value = 7;
                  EXPECT_EQ(host->preferenceInt("NoSuchPreference", &value), 0);
                  EXPECT_EQ(host->preferenceInt("angleNudge", &value), 0);
                  EXPECT_EQ(value, 7);
                  // A text longer than an entry holds is cut, never overrun.
                  char longText[400];
                  std::memset(longText, 'a', sizeof longText - 1);
                  longText[sizeof longText - 1] = 0;
                  host->setPreferenceText("LastFolder", longText);
                  char back[300] = {};
                  EXPECT_EQ(host->preferenceText("LastFolder", back, sizeof back), 1);
                  EXPECT_EQ(std::strlen(back), 263u);
                  char small[8] = {};
                  EXPECT_EQ(host->preferenceText("LastFolder", small, sizeof small), 1);
                  EXPECT_STREQ(small, "aaaaaaa");
                  return 0;
                }),
            0);
}

}  // namespace
