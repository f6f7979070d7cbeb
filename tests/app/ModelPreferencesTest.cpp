// The model reads the user's preferences through its host in the started program:
// a changed preference is what the model sees, and a name the record lacks is
// answered as missing so the model keeps its own default.
#include <cstring>

#include "app/Preferences.h"
#include "model/services/ModelHost.h"
#include "platform/korvath/VarSet.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/ScriptedProgramTest.h"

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
                  // A number written as text lands in the entry its readers ask for.
                  host->setPreferenceText("ffdReverse", "1");
                  value = 7;
                  EXPECT_EQ(host->preferenceInt("ffdReverse", &value), 1);
                  EXPECT_EQ(value, 1);
                  host->setPreferenceText("angleNudge", "2.5");
                  EXPECT_EQ(host->preferenceReal("angleNudge", &ease), 1);
                  EXPECT_EQ(ease, 2.5);
                  host->setPreferenceText("angleNudge", "inf");
                  EXPECT_EQ(host->preferenceReal("angleNudge", &ease), 1);
                  EXPECT_EQ(ease, 2.5);
                  return 0;
                }),
            0);
}

using TrimCapSizeWordsTest = ScriptedProgramTest;

// The cap grid sizes start from the preferences, never go below two and are kept
// in the preferences as numbers.
TEST_F(TrimCapSizeWordsTest, SizesAreKeptInThePreferences) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  const ModelHostOps* host = GetModelHostOps();
                  if (host == nullptr || host->preferenceInt == nullptr) return 1;
                  // An index off the one-element array fails the script unless the size is as said.
                  EXPECT_EQ(RunScript("long a[1]; a[GetTrimCapRows() - 10] = 0;"), 0);
                  EXPECT_EQ(RunScript("SetTrimCapRows(1); SetTrimCapCols(40);"), 0);
                  int32_t rows = 0, columns = 0;
                  EXPECT_EQ(host->preferenceInt("TrimCapRows", &rows), 1);
                  EXPECT_EQ(host->preferenceInt("TrimCapCols", &columns), 1);
                  EXPECT_EQ(rows, 2);
                  EXPECT_EQ(columns, 40);
                  EXPECT_EQ(RunScript("long a[1]; a[GetTrimCapRows() - 2] = 0; a[GetTrimCapCols() - 40] = 0;"), 0);
                  EXPECT_NE(RunScript("long a[1]; a[GetTrimCapCols() - 10] = 0;"), 0);
                  EXPECT_EQ(RunScript("SetTrimCapRows(10); SetTrimCapCols(10);"), 0);
                  return 0;
                }),
            0);
}

}  // namespace
