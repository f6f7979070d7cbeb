// The preferences file: built with its defaults when missing, read back key by key,
// and mended where it holds bad values.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "app/Preferences.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Folders.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Text.h"
#include "platform/korvath/VarSet.h"

namespace {

namespace fs = std::filesystem;

// Tests how the preferences record is built, written, read back and mended, using a real file in a
// fresh temporary folder. SetUp starts the platform services, clears the record and points the
// data directory at that folder, so LoadPrefs and WritePrefs work there. Tests change the record
// with SetVarValue or the ease setters; those that check the file drop the record with
// FreeCatalogsAndPrefs and load again, so the values come from disk and not from memory. The
// record and the data directory outlive a single test, so TearDown resets both before it stops the
// services in reverse order.
class PreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ErrInit(1);
    MemInit();
    StrTblInit(0);
    InitStream();
    InitMData();
    ResetPreferences();
    char pattern[] = "/tmp/zentora-prefs-XXXXXX";
    // mkdtemp overwrites the six X characters in place, which is why the pattern is a local array
    // and not a string literal.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    SetDataDirectory(folder.c_str());
  }
  void TearDown() override {
    ResetPreferences();
    SetDataDirectory(nullptr);
    QuitMData();
    QuitStream();
    StrTblQuit();
    MemQuit();
    ErrQuit();
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  fs::path File() const { return folder / kPrefsFileName; }

  // Rewrites the file from a set made by the test.
  void WriteSet(MemHandle set) {
    const int32_t s = NewStream(kStreamFile);
    ASSERT_EQ(NewStreamFile(s, File().c_str()), 0);
    // WriteMVar takes no stream argument; it writes to the stream selected here, which is
    // deselected again before the file is closed.
    SetOutputStream(s);
    ASSERT_EQ(WriteMVar(set), 0);
    SetOutputStream(-1);
    ASSERT_EQ(CloseStreamFile(s), 0);
    ReleaseStream(s);
  }

  static int32_t Long(const char* name) {
    // The odd start value shows up in a failed comparison when the lookup stores nothing, so it
    // cannot pass for a real setting.
    int32_t v = -12345;
    GetVarValue(GetPrefs(), name, kVarINTR, &v);
    return v;
  }
  static double Real(const char* name) {
    double v = -12345;
    GetVarValue(GetPrefs(), name, kVarREAL, &v);
    return v;
  }

  fs::path folder;
};

TEST_F(PreferencesTest, AMissingFileIsBuiltWithTheDefaultsAndWritten) {
  LoadPrefs();
  ASSERT_NE(GetPrefs(), 0);
  EXPECT_EQ(CountMVar(GetPrefs()), kPrefsEntryCount);
  // The same number is expected below as the file's size: the set must be equally long in memory
  // and on disk.
  EXPECT_EQ(MemHandleSize(GetPrefs()), 31256);
  EXPECT_EQ(Long("RenderWidth"), 511);
  EXPECT_EQ(Long("RenderHeight"), 341);
  EXPECT_DOUBLE_EQ(Real("scaleNudge"), 1.2);
  int32_t bounds[4] = {};
  EXPECT_EQ(GetVarValue(GetPrefs(), "DocBounds", kVarMRCT, bounds), 0);
  EXPECT_EQ(bounds[0], -1);
  EXPECT_EQ(bounds[3], -1);
  EXPECT_EQ(fs::file_size(File()), 31256u);
  // Building the defaults also saves them, so no unsaved change may remain marked.
  EXPECT_EQ(ArePrefsChanged(), 0);
  EXPECT_EQ(ErrAnyPending(), 0);
}

TEST_F(PreferencesTest, KeysRoundTripThroughTheFile) {
  LoadPrefs();
  const int32_t width = 800;
  const double nudge = 0.25;
  const char name[] = "Ada";
  const int32_t rect[4] = {10, 20, 300, 400};
  ASSERT_EQ(SetVarValue(GetPrefs(), "RenderWidth", kVarINTR, &width), 0);
  ASSERT_EQ(SetVarValue(GetPrefs(), "posNudge", kVarREAL, &nudge), 0);
  ASSERT_EQ(SetVarValue(GetPrefs(), "UserName", kVarTEXT, name), 0);
  ASSERT_EQ(SetVarValue(GetPrefs(), "ScoreBounds", kVarMRCT, rect), 0);
  SetEaseBias(0.75);
  // Setting values alone does not mark the record; without this call WritePrefs would leave the
  // file as it was.
  PrefsChanged();
  WritePrefs();
  FreeCatalogsAndPrefs();
  LoadPrefs();
  EXPECT_EQ(Long("RenderWidth"), 800);
  EXPECT_DOUBLE_EQ(Real("posNudge"), 0.25);
  EXPECT_DOUBLE_EQ(Real("EaseBias"), 0.75);
  char text[264] = {};
  GetVarValue(GetPrefs(), "UserName", kVarTEXT, text);
  EXPECT_STREQ(text, "Ada");
  int32_t back[4] = {};
  GetVarValue(GetPrefs(), "ScoreBounds", kVarMRCT, back);
  EXPECT_EQ(std::memcmp(back, rect, sizeof rect), 0);
  // A file read whole is not written again.
  EXPECT_EQ(ArePrefsChanged(), 0);
}

TEST_F(PreferencesTest, WithoutAMarkNothingIsWritten) {
  LoadPrefs();
  const int32_t width = 900;
  SetVarValue(GetPrefs(), "RenderWidth", kVarINTR, &width);
  WritePrefs();
  FreeCatalogsAndPrefs();
  LoadPrefs();
  // The first load already wrote the defaults, so 511 is read from the file, and the 900 is lost
  // with the dropped record.
  EXPECT_EQ(Long("RenderWidth"), 511);
}

TEST_F(PreferencesTest, BadValuesFallBackToTheirDefaults) {
  LoadPrefs();
  const int32_t sections = 5000;  // range 1 .. 100
  // NaN fails every ordered comparison, so a check that only asks for "below the minimum or above
  // the maximum" would let it through.
  const double tolerance = std::numeric_limits<double>::quiet_NaN();
  const double size = 12.5;
  const int32_t width = 640;
  SetVarValue(GetPrefs(), "SweepSections", kVarINTR, &sections);
  SetVarValue(GetPrefs(), "SurfIntersectTol", kVarREAL, &tolerance);
  SetVarValue(GetPrefs(), "TextSize", kVarREAL, &size);
  SetVarValue(GetPrefs(), "RenderWidth", kVarINTR, &width);
  // Puts the bad values straight into the file without WritePrefs, so that the next load is what
  // meets them.
  WriteSet(GetPrefs());
  FreeCatalogsAndPrefs();
  LoadPrefs();
  EXPECT_EQ(Long("SweepSections"), 2);
  EXPECT_DOUBLE_EQ(Real("SurfIntersectTol"), 0.01);
  // Good values of the same file are kept.
  EXPECT_DOUBLE_EQ(Real("TextSize"), 12.5);
  EXPECT_EQ(Long("RenderWidth"), 640);
  // The mended file is written back.
  FreeCatalogsAndPrefs();
  LoadPrefs();
  EXPECT_EQ(ArePrefsChanged(), 0);
  EXPECT_EQ(Long("SweepSections"), 2);
}

TEST_F(PreferencesTest, AFileOfAnotherTypeOrMissingEntriesGetsTheDefaults) {
  // A set holding one entry of a wrong type: everything else is missing.
  MemHandle set = NewMVar("Prefs", "Preferences");
  // The name matches but the entry is a real, not an integer. The load must go by type as well and
  // give the default 511, not 3.
  const double wrong = 3.0;
  AddMVar(set, "RenderWidth", "RenderWidth", kVarREAL, &wrong);
  WriteSet(set);
  ReleaseMVar(set);
  LoadPrefs();
  EXPECT_EQ(CountMVar(GetPrefs()), kPrefsEntryCount);
  EXPECT_EQ(Long("RenderWidth"), 511);
  EXPECT_EQ(Long("FFDAlong"), 3);
}

TEST_F(PreferencesTest, AnUnreadableFileGivesTheDefaultsAndIsReplaced) {
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before LoadPrefs opens it.
  std::ofstream(File(), std::ios::binary) << "not a preferences file";
  LoadPrefs();
  EXPECT_EQ(CountMVar(GetPrefs()), kPrefsEntryCount);
  // A stream error raised by the failed read must not stay pending once the defaults are in place.
  EXPECT_EQ(ErrGet(kErrStreamIO), 0);
  EXPECT_EQ(fs::file_size(File()), 31256u);
}

TEST_F(PreferencesTest, EaseValuesAreClampedAndCopiedToTheGlobals) {
  LoadPrefs();
  const struct {
    // Values are held to 0..1: 1.5 becomes 1.0, -0.2 becomes 0.0, 0.4 passes unchanged, and NaN
    // ends at the upper limit.
    double in;
    double out;
  } cases[] = {{1.5, 1.0}, {-0.2, 0.0}, {0.4, 0.4}, {std::nan(""), 1.0}};
  for (const auto& c : cases) {
    SetEaseVelocity(c.in);
    EXPECT_DOUBLE_EQ(GetPrefGlobals().easeVelocity, c.out) << c.in;
    EXPECT_DOUBLE_EQ(Real("EaseVelocity"), c.out) << c.in;
  }
  SetEaseBias(-0.2);
  EXPECT_DOUBLE_EQ(Real("EaseBias"), 0.0);
  const int32_t off = 0;
  SetVarValue(GetPrefs(), "ObjAxes", kVarINTR, &off);
  SetVarValue(GetPrefs(), "sweepWRT", kVarINTR, &off);
  // Puts the globals back to their initial values, so the zeros checked below can only come from
  // CopyPrefGlobals reading the record.
  GetPrefGlobals() = PrefGlobals{};
  CopyPrefGlobals();
  EXPECT_EQ(GetPrefGlobals().objAxes, 0);
  EXPECT_EQ(GetPrefGlobals().sweepWRT, 0);
  EXPECT_EQ(GetPrefGlobals().ffdReverse, 0);
  EXPECT_DOUBLE_EQ(GetPrefGlobals().easeBias, 0.0);
}

TEST_F(PreferencesTest, WithoutARecordTheGlobalsStayAsTheyAre) {
  // No LoadPrefs has run here, so there is no record to copy from and the initial values must
  // survive.
  CopyPrefGlobals();
  EXPECT_EQ(GetPrefGlobals().ffdReverse, -1);
  EXPECT_EQ(GetPrefGlobals().sweepSections, 2);
}

TEST_F(PreferencesTest, TheUserIdIsKeptAndCut) {
  const std::string longText(400, 'u');
  SetUserId(longText.c_str());
  // The buffer is larger than kUserIdSize, so the cut to kUserIdSize - 1 characters comes from the
  // stored id and not from the caller's size.
  char out[kUserIdSize + 8] = {};
  GetUserId(out, sizeof out);
  EXPECT_EQ(std::strlen(out), static_cast<size_t>(kUserIdSize - 1));
  SetUserId("abc");
  // Three bytes hold two characters and the terminator, so "abc" comes back as "ab".
  char small[3] = {};
  GetUserId(small, sizeof small);
  EXPECT_STREQ(small, "ab");
}

}  // namespace
