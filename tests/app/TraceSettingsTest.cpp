// Trace settings: the destination and the fourteen switches read from the profile,
// applied as trace flags and written back; the dialog's completion; the ring of trace
// lines that the trace window shows.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "app/TraceSettings.h"
#include "app/WindowProc.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Folders.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Profile.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Text.h"
#include "platform/korvath/Trace.h"
#include "platform/win/Win.h"
#include "platform/win/WinTest.h"

namespace {

namespace fs = std::filesystem;

// The profile section the settings live in (string 35 of the resource library).
constexpr char kTraceTestSection[] = "Zentora";
// Switch 2 sets flag 2, which no module of the window traces under.
const TraceModule kTraceTestModule{2, "Probe"};

// Brings up the platform services and window classes without starting the program, and gives each
// test a temporary folder for its profile and trace file. A test writes the raw profile with
// Profile, has LoadTraceSettings apply it, and ends with SaveTraceSettings, which writes the
// settings back and also stops tracing. Flags and destination are global, so TearDown clears them
// for the next test.
class TraceSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ErrInit(1);
    MemInit();
    StrTblInit(0);
    InitStream();
    WinReset();
    ASSERT_TRUE(RegisterWindowClasses());
    char pattern[] = "/tmp/zentora-trace-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    SetConfigDirectory(folder.c_str());
    SetTraceFileName((folder / "trace.txt").c_str());
  }
  void TearDown() override {
    // Runs first, while the configuration directory still names the temporary folder and the
    // services are up; the steps after it undo SetUp roughly backwards.
    SaveTraceSettings();
    for (int32_t flag = 0; flag < kTraceFlagCount; ++flag) SetTraceFlag(flag, 0);
    SetTraceFileName(nullptr);
    SetConfigDirectory(nullptr);
    UnregisterWindowClasses();
    WinReset();
    QuitStream();
    StrTblQuit();
    MemQuit();
    ErrQuit();
    // With an error code passed, remove_all reports a failure there instead of throwing out of
    // TearDown.
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  // Writes both texts as given, short or unknown ones too. A failed ASSERT leaves only this
  // helper, not the test that called it.
  static void Profile(const char* dest, const char* subs) {
    ASSERT_EQ(AppWriteProfileString(kTraceTestSection, "TraceDest", dest), 0);
    ASSERT_EQ(AppWriteProfileString(kTraceTestSection, "TraceSubs", subs), 0);
  }
  static std::string Value(const char* key) {
    char value[64] = "";
    AppGetProfileString(kTraceTestSection, key, "", value, sizeof value);
    return value;
  }
  // Ring lines are padded with blanks, which are cut off here. For a wholly blank line
  // find_last_not_of gives npos, and npos + 1 wraps to 0, so everything is erased and the result
  // is "".
  static std::string RingLine(int32_t index) {
    char line[kTraceLineChars + 1];
    TraceRingLine(index, line);
    std::string text = line;
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
  static void TraceProbe(int32_t number) {
    // The header opens the record only while flag 2 is on, which is why tests that use this probe
    // load "FT" as their switches.
    ASSERT_EQ(TraceRecHeader(&kTraceTestModule, 0), 1);
    TraceString(("record " + std::to_string(number)).c_str());
    TraceEndMarker();
  }
  fs::path folder;
};

TEST_F(TraceSettingsTest, TheDestinationIsReadWithoutRegardToCase) {
  struct Row {
    const char* dest;
    int32_t code;
    int16_t button;
  } rows[] = {{"WINDOW", 3, 403}, {"wInDoW", 3, 403}, {"file", 1, 402}, {"Aux", 4, 404},
              {"NOTRACE", 0, 401}, {"screen", 0, 401}, {"", 0, 401}};
  // Code and button are numbered differently: file is 1 and 402, window 3 and 403. Unknown and
  // empty names fall back to no tracing, and only code 3 makes a window.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.dest);
    Profile(r.dest, "T");
    LoadTraceSettings();
    EXPECT_EQ(TraceDestinationCode(), r.code);
    EXPECT_EQ(GetTraceDestination(), r.code);
    EXPECT_EQ(WorkingTraceSettings().destinationButton, r.button);
    EXPECT_EQ(TraceWindowHandle() != 0, r.code == 3);
    SaveTraceSettings();
    EXPECT_EQ(GetTraceDestination(), 0);
    EXPECT_EQ(TraceWindowHandle(), static_cast<HWND>(0));
  }
}

TEST_F(TraceSettingsTest, AMissingProfileTracesNothingWithEverySwitchOff) {
  LoadTraceSettings();
  EXPECT_EQ(TraceDestinationCode(), 0);
  for (int32_t i = 0; i < kTraceSwitchCount; ++i) EXPECT_EQ(WorkingTraceSettings().switches[i], 0) << i;
  SaveTraceSettings();
  EXPECT_EQ(Value("TraceDest"), "NOTRACE");
  // All fourteen switches are written out, even though nothing was read.
  EXPECT_EQ(Value("TraceSubs"), "FFFFFFFFFFFFFF");
}

TEST_F(TraceSettingsTest, ThreeTsSwitchOnTheFirstThreeFlagsAndTheRestCountAsOff) {
  Profile("FILE", "TTT");
  LoadTraceSettings();
  // Positions 1 to 3 set the flags 1, 2 and 18; position 4 (flag 19) stays off.
  EXPECT_EQ(GetTraceFlag(1), 1);
  EXPECT_EQ(GetTraceFlag(2), 1);
  EXPECT_EQ(GetTraceFlag(18), 1);
  EXPECT_EQ(GetTraceFlag(19), 0);
  EXPECT_EQ(GetTraceFlag(12), 0);
  SaveTraceSettings();
  EXPECT_EQ(Value("TraceDest"), "FILE");
  EXPECT_EQ(Value("TraceSubs"), "TTTFFFFFFFFFFF");
}

// The three switches are applied in order to one flag and the last wins: in "FFFFFTFF" the sixth
// sets flag 8 and the eighth clears it again. The lower-case row gives 0 because, unlike the
// destination, a switch counts as on only with a capital T.
TEST_F(TraceSettingsTest, TheEighthSwitchDecidesTheFlagThatSixToEightShare) {
  struct Row {
    const char* subs;
    int32_t flag8;
  } rows[] = {{"FFFFFTFF", 0}, {"FFFFFFTF", 0}, {"FFFFFFFT", 1}, {"FFFFFTTT", 1}, {"FFFFFtFt", 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.subs);
    Profile("AUX", r.subs);
    LoadTraceSettings();
    EXPECT_EQ(GetTraceFlag(8), r.flag8);
    SaveTraceSettings();
  }
}

TEST_F(TraceSettingsTest, CancelKeepsTheSettingsAndOkWithTheSameDestinationOnlyAppliesTheSwitches) {
  Profile("FILE", "T");
  LoadTraceSettings();
  // The dialog edits its own copy; TraceDialogDone takes it over when its second argument is 1 and
  // drops it when it is 0.
  TraceDialogSettings() = WorkingTraceSettings();
  TraceDialogSettings().switches[0] = 0;
  TraceDialogSettings().switches[3] = 1;
  TraceDialogSettings().destinationButton = kTraceButtonWindow;
  TraceDialogDone(0, 0);
  EXPECT_EQ(TraceDestinationCode(), 1);
  EXPECT_EQ(GetTraceFlag(1), 1);
  EXPECT_EQ(GetTraceFlag(19), 0);

  // Copied afresh, because the cancelled edits, the window button among them, would otherwise
  // count in this round.
  TraceDialogSettings() = WorkingTraceSettings();
  TraceDialogSettings().switches[0] = 0;
  TraceDialogSettings().switches[3] = 1;
  TraceDialogDone(0, 1);
  EXPECT_EQ(TraceDestinationCode(), 1);
  EXPECT_EQ(GetTraceDestination(), 1);
  EXPECT_EQ(GetTraceFlag(1), 0);
  EXPECT_EQ(GetTraceFlag(19), 1);
  SaveTraceSettings();
  // switches[3] is the fourth position, hence the single T in fourth place, the same switch that
  // drives flag 19.
  EXPECT_EQ(Value("TraceSubs"), "FFFTFFFFFFFFFF");
}

TEST_F(TraceSettingsTest, OkWithTheWindowStartsTheWindowAndItShowsNewRecords) {
  Profile("NOTRACE", "FT");
  LoadTraceSettings();
  EXPECT_EQ(TraceWindowHandle(), static_cast<HWND>(0));
  TraceDialogSettings() = WorkingTraceSettings();
  TraceDialogSettings().destinationButton = kTraceButtonWindow;
  TraceDialogDone(0, 1);
  EXPECT_EQ(TraceDestinationCode(), 3);
  ASSERT_NE(TraceWindowHandle(), static_cast<HWND>(0));
  char title[64] = "";
  GetWindowText(TraceWindowHandle(), title, sizeof title);
  EXPECT_STREQ(title, "Zentora Trace");
  // Shown, without taking the activation.
  EXPECT_TRUE(IsWindowVisible(TraceWindowHandle()));
  EXPECT_NE(GetActiveWindow(), TraceWindowHandle());
  // What the window's own making traced comes first.
  RefreshTraceWindow();
  // Later positions are counted from here, as the number of lines traced while the window was made
  // is not fixed.
  const int32_t base = TraceRingNext();
  TraceProbe(1);
  TraceProbe(2);
  // The ring takes in new records on a refresh, so this must come before it is read.
  RefreshTraceWindow();
  EXPECT_EQ(TraceRingNext(), base + 2);
  EXPECT_EQ(RingLine(base), "Probe: record 1");
  EXPECT_EQ(RingLine(base + 1), "Probe: record 2");
  // The line after the newest one is kept blank and marks where the next record goes.
  EXPECT_EQ(RingLine(base + 2), "");
  // Back to no tracing: the window goes.
  TraceDialogSettings().destinationButton = kTraceButtonNone;
  TraceDialogDone(0, 1);
  EXPECT_EQ(TraceWindowHandle(), static_cast<HWND>(0));
  EXPECT_EQ(GetTraceDestination(), 0);
}

TEST_F(TraceSettingsTest, MoreThanTheRingHoldsKeepsOnlyTheLastLines) {
  Profile("window", "FT");
  LoadTraceSettings();
  ASSERT_NE(TraceWindowHandle(), static_cast<HWND>(0));
  RefreshTraceWindow();
  const int32_t base = TraceRingNext();
  // Turns a distance from base into a ring line, going round at the end: record i lands at
  // distance i % 511, so record 599 is at 88.
  const auto at = [base](int32_t index) { return RingLine((base + index) % kTraceRingLines); };
  for (int32_t i = 0; i < 600; ++i) TraceProbe(i);
  RefreshTraceWindow();
  // 600 records wrap once: the next line is 600 - 511 = 89 on, blanked; the line
  // before it holds the newest record and the one after it the oldest kept, 90.
  EXPECT_EQ(TraceRingNext(), (base + 89) % kTraceRingLines);
  EXPECT_EQ(at(88), "Probe: record 599");
  EXPECT_EQ(at(89), "");
  // Record 89 gave way to the blank line, so the ring keeps 510 records, 90 to 599.
  EXPECT_EQ(at(90), "Probe: record 90");
  EXPECT_EQ(at(510), "Probe: record 510");
  EXPECT_EQ(at(0), "Probe: record 511");
  // Nothing new: nothing moves.
  RefreshTraceWindow();
  EXPECT_EQ(TraceRingNext(), (base + 89) % kTraceRingLines);
  TraceProbe(600);
  RefreshTraceWindow();
  EXPECT_EQ(TraceRingNext(), (base + 90) % kTraceRingLines);
  // Record 600 fills the line that was blank, and the next line on becomes the blank one.
  EXPECT_EQ(at(89), "Probe: record 600");
}

}  // namespace
