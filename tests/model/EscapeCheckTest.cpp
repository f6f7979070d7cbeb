// The escape check: the overlay time budget, the keyboard looked at once a second,
// the render node's cancel, the flag kept until reset; and the model's shared
// variables.
#include <string>
#include <vector>

#include "core/Notify.h"
#include "model/EscapeCheck.h"
#include "model/document/LinkNote.h"
#include "model/services/ModelHost.h"
#include "model/document/ModelNotes.h"
#include "model/services/RenderServices.h"
#include "platform/korvath/SharedGlobalBlock.h"
#include "tests/model/ModelTestSupport.h"

namespace {

// Tests the escape check against a clock, keyboard and render node that the test controls, and
// then the entering and removing of the model's shared variables. The callbacks installed in SetUp
// take their answers from one global record and count their calls in it, so a test moves time by
// changing `now` and can tell whether the keyboard was asked. Both the record and the escape state
// outlast a test, so SetUp renews them before each one.
struct Script {
  uint32_t now = 0;
  int32_t style = RSTYLE_SHADE;
  int32_t looks = 0;
  bool escapeTyped = false;
  bool nodeCancelled = false;
  int32_t aborts = 0;
  int32_t drops = 0;
  std::vector<std::string> status;
};
Script gScript;

class EscapeCheckTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    gScript = Script{};
    gTestStrings[kEscapeStoppedString] = "Stopped.";
    ResetEscapeState();
    ops.tickCount = [] { return gScript.now; };
    ops.stopKeyTyped = [] {
      ++gScript.looks;
      return gScript.escapeTyped ? 1 : 0;
    };
    ops.dropKeptKeys = [] { ++gScript.drops; };
    ops.renderNodeCancelled = [] { return gScript.nodeCancelled ? 1 : 0; };
    ops.markUserAbort = [] { ++gScript.aborts; };
    SetEscapeOps(&ops);
    render.getRenderStyle = [] { return gScript.style; };
    SetRenderServices(&render);
    host.showStatusText = [](const char* text) { gScript.status.push_back(text); };
    SetModelHostOps(&host);
  }
  void TearDown() override {
    // The tables are members of the fixture, so all three are taken out before it is destroyed.
    SetEscapeOps(nullptr);
    SetRenderServices(nullptr);
    SetModelHostOps(nullptr);
    ResetEscapeState();
    // The flag lives in a shared global block, so a failed test must not leave it set for the next
    // one.
    GetRealGlobalAddr()->animPlaying = 0;
    ModelTest::TearDown();
  }
  EscapeOps ops{};
  RenderServices render{};
  ModelHostOps host{};
};

TEST_F(EscapeCheckTest, TheKeyboardIsLookedAtOnceASecond) {
  gScript.now = 5000;
  // After a reset the first call looks at the keyboard straight away.
  EXPECT_EQ(CheckEscape(), 0);
  EXPECT_EQ(gScript.looks, 1);
  gScript.now += 999;
  gScript.escapeTyped = true;
  EXPECT_EQ(CheckEscape(), 0);  // too soon: not looked at
  EXPECT_EQ(gScript.looks, 1);
  // 5999 was 999 ms after the last look; 6000 makes it exactly 1000, which is enough for the next
  // one.
  gScript.now += 1;
  // Set so that the stop can be seen to end a playing animation as well.
  GetRealGlobalAddr()->animPlaying = 1;
  EXPECT_EQ(CheckEscape(), 1);
  EXPECT_EQ(gScript.looks, 2);
  EXPECT_EQ(gScript.aborts, 1);
  EXPECT_EQ(gScript.drops, 1);
  EXPECT_EQ(gScript.status, (std::vector<std::string>{"Stopped."}));
  EXPECT_EQ(GetRealGlobalAddr()->animPlaying, 0);
  EXPECT_EQ(GetLastInterruptionTime(), 6000u);
  // Kept until reset, without looking again.
  gScript.escapeTyped = false;
  // A new look is long overdue at 11000, yet the kept flag answers first and the count of looks
  // stays at 2.
  gScript.now += 5000;
  EXPECT_EQ(CheckEscape(), 1);
  EXPECT_EQ(gScript.looks, 2);
  ResetEscape();
  EXPECT_EQ(CheckEscape(), 0);
}

TEST_F(EscapeCheckTest, AMasterCancellingStopsWithoutTheKeyboard) {
  gScript.now = 2000;
  gScript.nodeCancelled = true;
  EXPECT_EQ(CheckEscape(), 1);
  EXPECT_EQ(gScript.looks, 0);
  // A cancel from the render node is not marked as an abort by the user.
  EXPECT_EQ(gScript.aborts, 0);
}

TEST_F(EscapeCheckTest, OverlayDrawingStopsPastItsBudgetOnlyOnceItsClockRuns) {
  gScript.style = OVERLAYRENDER;
  gScript.escapeTyped = true;  // never looked at in overlay drawing
  gScript.now = 10000;
  // No start time: the first call over the budget only starts the clock.
  EXPECT_EQ(CheckEscape(), 0);
  gScript.now += 300;
  EXPECT_EQ(CheckEscape(), 0);  // exactly the budget
  // 10301 - 10000 = 301 is the first value over the default budget of 300.
  gScript.now += 1;
  EXPECT_EQ(CheckEscape(), 1);
  EXPECT_EQ(gScript.looks, 0);
  // Running out of overlay time stops the drawing without the "Stopped." message.
  EXPECT_EQ(gScript.status.size(), 0u);
  ResetEscape();
  SetEscapeTimeLimit(1000);
  SetEscapeStartTime(gScript.now);
  // 800 ms have passed since the start time set by hand: over the default 300 but under the new
  // limit of 1000, so drawing goes on.
  gScript.now += 800;
  EXPECT_EQ(CheckEscape(), 0);
  EXPECT_EQ(GetLongestOverlayTime(), 800u);
  EXPECT_EQ(GetEscapeTimeLimit(), 1000);
}

TEST_F(EscapeCheckTest, ModelNotesAreEnteredAndTheLinkVariablesRemovedAgain) {
  RemoveLinkNote(GeoLinkNote());  // the fixture's own: the model enters them itself
  RemoveLinkNote(ObjLinkNote());
  Notify* big = notify;
  RegisterModelNotes();
  const ModelNoteIndexes& ix = GetModelNoteIndexes();
  // A negative index means the variable was not entered, and the index is used for the look-ups
  // below.
  ASSERT_GE(ix.matNameNote, 0);
  EXPECT_STREQ(static_cast<const char*>(GetNoteData(big, ix.matNameNote)), "Plastic");
  EXPECT_EQ(GetNoteType(big, ix.timeNote), MakeTag("REAL"));
  EXPECT_GE(GeoLinkNote().index, 0);
  EXPECT_GE(LightLinkNote().index, 0);
  EXPECT_GE(HookNote(big, recorder, MakeTag("MATX"), "aViewjMat"), 0);
  UnregisterModelNotes();
  // An index of -1 marks a link variable as removed.
  EXPECT_EQ(GeoLinkNote().index, -1);
  EXPECT_EQ(ObjLinkNote().index, -1);
  EXPECT_EQ(ViewLinkNote().index, -1);
  EXPECT_GE(LightLinkNote().index, 0);  // "QuitGeometryModel" leaves the others
  // UnregisterModelNotes leaves these two entered, so the test removes them itself.
  RemoveLinkNote(LightLinkNote());
  RemoveLinkNote(MaterialLinkNote());
  // The fixture removes these two again.
  EnterLinkNote(GeoLinkNote(), "gGeoLink");
  EnterLinkNote(ObjLinkNote(), "gObjLink");
}

}  // namespace
