// The sweep setting words: what they store in the preferences, the limits they
// keep, what the getters answer and what a new sweep takes.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "model/services/ModelHost.h"
#include "script/Intrprt.h"
#include "script/Registration.h"
#include "surfaces/generated/CSweep.h"
#include "surfaces/SurfaceObjects.h"
#include "surfaces/generated/SweepWords.h"
#include "tests/curves/CurveDocumentTest.h"

namespace {

// Stands in for the user's preferences, by name. It sits at file scope because the host callbacks
// below are lambdas without captures, so a test can seed a value here and read back what a word
// stored.
std::map<std::string, int32_t> gSweepPrefs;
ModelHostOps gSweepHost{};
const ModelHostOps* gSweepHostBefore = nullptr;

class SweepWordsTest : public CurveDocumentTest {
 protected:
  void SetUp() override {
    CurveDocumentTest::SetUp();
    StartSurfaceObjects();
    // Refilled for each test, so values stored by an earlier one don't carry over.
    gSweepPrefs = {{"SweepSections", 5}, {"sweepWRT", 0}};
    gSweepHostBefore = GetModelHostOps();
    // Start from the current host's callbacks, so only the two preference entries differ while a
    // test runs.
    if (gSweepHostBefore != nullptr) gSweepHost = *gSweepHostBefore;
    gSweepHost.preferenceInt = [](const char* name, int32_t* out) -> int32_t {
      const auto it = gSweepPrefs.find(name);
      // An unknown name returns 0 and leaves *out untouched.
      if (it == gSweepPrefs.end()) return 0;
      *out = it->second;
      return 1;
    };
    gSweepHost.setPreferenceText = [](const char* name, const char* text) {
      gSweepPrefs[name] = static_cast<int32_t>(std::strtol(text, nullptr, 10));
    };
    SetModelHostOps(&gSweepHost);
  }
  void TearDown() override {
    // The earlier host goes back first, so the rest of the teardown no longer runs on the test's
    // callbacks.
    SetModelHostOps(gSweepHostBefore);
    DeleteDocuments();
    QuitSurfaceObjects();
    CurveDocumentTest::TearDown();
  }
  static int32_t Call(const char* word, int32_t argument = 0) {
    const ScriptNative native = BoundScriptNative(word);
    EXPECT_NE(native, nullptr) << word;
    // EXPECT_NE records the failure but carries on, so this return keeps a null pointer from being
    // called.
    if (native == nullptr) return INT_MIN;
    ScriptCall call;
    call.count = 1;
    call.args[0].l = argument;
    return native(call).l;
  }
  // Reads the count straight after Init, which shows the default a new sweep takes.
  static int32_t NewSweepSections() {
    auto* s = CObject::New<CSweep>();
    s->Init();
    const int32_t n = s->sectionCount;
    s->Delete();
    return n;
  }
};

TEST_F(SweepWordsTest, TheWordsFollowThePreferencesUntilTheySetThem) {
  NewDocument();
  // Nothing set yet: the user's preferences.
  EXPECT_EQ(Call("GetSweepProfCount"), 4);
  EXPECT_EQ(Call("GetSweepProfileToPath"), 0);
  EXPECT_EQ(NewSweepSections(), 5);
  gSweepPrefs["SweepSections"] = 1;
  EXPECT_EQ(Call("GetSweepProfCount"), 1) << "a sweep has two sections a segment at least";
  struct Case {
    int32_t argument;
    int32_t stored;  // "SweepSections"
  } counts[] = {{0, 2}, {-5, 2}, {1, 2}, {2, 3}, {7, 8}, {200, 201}, {INT_MAX, INT_MAX}, {INT_MIN, 2}};
  for (const Case& c : counts) {
    SCOPED_TRACE(c.argument);
    Call("SetSweepProfCount", c.argument);
    EXPECT_EQ(gSweepPrefs["SweepSections"], c.stored);
    EXPECT_EQ(Call("GetSweepProfCount"), c.stored - 1);
  }
  Call("SetSweepProfCount", 7);
  EXPECT_EQ(NewSweepSections(), 8);
  // Here the stored field is checked against sweepWRT: any nonzero argument, even -1, becomes 1.
  const Case toPath[] = {{5, 1}, {0, 0}, {-1, 1}, {1, 1}};
  for (const Case& c : toPath) {
    SCOPED_TRACE(c.argument);
    Call("SetSweepProfileToPath", c.argument);
    EXPECT_EQ(gSweepPrefs["sweepWRT"], c.stored);
    EXPECT_EQ(Call("GetSweepProfileToPath"), c.stored);
    EXPECT_EQ(SweepProfileToPath(), c.stored != 0);
  }
}

// Without preferences to keep them in, the words still keep what they set.
TEST_F(SweepWordsTest, WithoutPreferencesTheSetValuesHold) {
  gSweepHost.preferenceInt = nullptr;
  gSweepHost.setPreferenceText = nullptr;
  // The map still holds 5 and 0, which would read as 4 and 0; answers of 1 and 1 show it isn't
  // consulted.
  EXPECT_EQ(Call("GetSweepProfCount"), 1);
  EXPECT_EQ(Call("GetSweepProfileToPath"), 1);
  Call("SetSweepProfCount", 3);
  Call("SetSweepProfileToPath", 0);
  EXPECT_EQ(Call("GetSweepProfCount"), 3);
  EXPECT_EQ(Call("GetSweepProfileToPath"), 0);
}

}  // namespace
