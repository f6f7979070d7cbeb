// The main loop of the started program: urgent and idle chores, the rhythm of the
// idle passes, quitting, error reports, and the batch chores of the command line.
#include <fstream>

#include "app/LanguageTable.h"
#include "app/PModlApp.h"
#include "core/CCollection.h"
#include "core/CList.h"
#include "core/FuncChore.h"
#include "core/GlobVars.h"
#include "core/LanguageName.h"
#include "core/LnkTmplt.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/Errors.h"
#include "tests/app/AppTestSupport.h"

namespace {

using MainLoopTest = StartedProgramTest;

// The chores append to this in the order in which they run. It outlives a single test, so a test
// that reads it clears it first.
std::vector<std::string> gOrder;

// The argument must point to a zero-terminated string that still exists when the chore runs, not
// just when it is queued. The string literal used below does; the const_cast there only fits it to
// the void pointer, as the text is copied and never written.
void Note(void* text) { gOrder.emplace_back(static_cast<const char*>(text)); }

// Queues another chore while the urgent chores run.
void QueueMore(void*) {
  gOrder.emplace_back("first");
  // This adds to the urgent list while the loop is working through it, so a loop that only ran the
  // chores present at its start would leave this one for later.
  QueueUrgentChore(NewFuncChore(&Note, const_cast<char*>("queued meanwhile")));
}

TEST_F(MainLoopTest, UrgentChoresRunBeforeTheNextMessageEvenWhenQueuedMeanwhile) {
  gOrder.clear();
  EXPECT_EQ(Run("", [](Applicat* app) {
              CloseStartWindows(app);
              QueueUrgentChore(NewFuncChore(&QueueMore, nullptr));
              // The posted message gives the pass something to fetch, so it answers kMessage. The
              // order is checked after that single pass, which shows that both chores ran within
              // it.
              PostMessage(0, WM_USER, 0, 0);
              int32_t code = 0;
              EXPECT_EQ(app->RunLoopPass(&code), LoopPass::kMessage);
              EXPECT_EQ(gOrder, (std::vector<std::string>{"first", "queued meanwhile"}));
              // The pending flag and the list have to agree once the chores are done: a flag left
              // set would announce work that the empty list does not have.
              EXPECT_EQ(app->urgentPending, 0);
              EXPECT_EQ(PtrListCount(app->urgentChores), 0);
              // Run once: the next pass runs nothing again.
              EXPECT_EQ(app->RunLoopPass(&code), LoopPass::kIdle);
              EXPECT_EQ(gOrder.size(), 2u);
              return 0;
            }),
            0);
}

int32_t gIdleRuns = 0;
void CountIdle(void*) { ++gIdleRuns; }

TEST_F(MainLoopTest, IdleChoresRunAtEveryIdlePassUntilRemoved) {
  gIdleRuns = 0;
  EXPECT_EQ(Run("", [](Applicat* app) {
              CloseStartWindows(app);
              // The pointer is kept because the chore is removed by it. Removal does not delete
              // the chore, so the test deletes it afterwards.
              FuncChore* chore = NewFuncChore(&CountIdle, nullptr);
              AddIdleChore(chore);
              int32_t code = 0;
              for (int i = 0; i < 3; ++i) EXPECT_EQ(app->RunLoopPass(&code), LoopPass::kIdle);
              EXPECT_EQ(gIdleRuns, 3);
              // A message pass runs no idle chore.
              PostMessage(0, WM_USER, 0, 0);
              EXPECT_EQ(app->RunLoopPass(&code), LoopPass::kMessage);
              EXPECT_EQ(gIdleRuns, 3);
              RemoveIdleChore(chore);
              EXPECT_EQ(app->RunLoopPass(&code), LoopPass::kIdle);
              EXPECT_EQ(gIdleRuns, 3);
              chore->Delete();
              // In UI-edit mode the idle pass does nothing.
              AddIdleChore(NewFuncChore(&CountIdle, nullptr));
              // The chore is in the list again, yet the count stays at 3: the mode suspends the
              // idle work without removing anything.
              SetEditUI("test", 1);
              EXPECT_EQ(app->RunLoopPass(&code), LoopPass::kIdle);
              EXPECT_EQ(gIdleRuns, 3);
              SetEditUI("test", 0);
              // With the mode off, the chore that stayed in the list runs at the very next pass,
              // so 3 becomes 4.
              EXPECT_EQ(app->RunLoopPass(&code), LoopPass::kIdle);
              EXPECT_EQ(gIdleRuns, 4);
              return 0;
            }),
            0);
}

TEST_F(MainLoopTest, TheProcessorIsYieldedEveryFifthIdlePass) {
  EXPECT_EQ(Run("", [](Applicat* app) {
              CloseStartWindows(app);
              int32_t code = 0;
              const int32_t before = GetIdleYieldCount();
              // The counter may start anywhere in its cycle, so the expected numbers are worked
              // out from its present value. Starting at 3, twelve passes reach 15, which gives 3
              // yields and a counter of 0; starting at 0 they give 2 yields and a counter of 2.
              const int32_t counter = GetIdlePassCounter();
              for (int i = 0; i < 12; ++i) EXPECT_EQ(app->RunLoopPass(&code), LoopPass::kIdle);
              EXPECT_EQ(GetIdleYieldCount() - before, (counter + 12) / 5);
              EXPECT_EQ(GetIdlePassCounter(), (counter + 12) % 5);
              return 0;
            }),
            0);
}

TEST_F(MainLoopTest, QuitEndsTheLoopWithTheQuitCode) {
  struct Case {
    std::function<void(Applicat*)> quit;
    // The code that Run must return. For the last case only the low 16 bits survive: 0x10005 &
    // 0xFFFF is 5.
    int32_t code;
  };
  const std::vector<Case> cases = {
      {[](Applicat* app) { app->HandleCommand(2); }, 0},  // the Quit command: a normal end
      {[](Applicat*) { PostQuitMessage(0); }, 0},
      {[](Applicat*) { PostQuitMessage(0x10005); }, 5},  // 16 bits of the code
  };
  for (const Case& c : cases) {
    // Quitting ends the program, so each case gets a fresh one. The fixture was already set up for
    // the first case, hence the tear-down first; the set-up of the last case is matched by the
    // test framework's own tear-down.
    TearDown();
    SetUp();
    EXPECT_EQ(Run("", [&c](Applicat* app) {
                c.quit(app);
                return app->RunLoop();
              }),
              c.code);
    EXPECT_TRUE(Stepped("entry stopped"));
  }
}

TEST_F(MainLoopTest, PendingErrorsAreReportedOnceAndTheLoopGoesOn) {
  EXPECT_EQ(Run("", [](Applicat* app) {
              int32_t code = 0;
              // The start is run to its end first, so that a box shown by the start is in the base
              // count and not taken for the error's box.
              EXPECT_EQ(app->RunUntilIdle(&code), LoopPass::kIdle);
              const size_t boxes = WinTestMessageBoxes().size();
              ErrRecord record;
              record.severity = 2;
              record.code = 1;
              record.text = "The thing went wrong.";
              ErrSet(kErrStreamFormat, &record);
              EXPECT_EQ(app->RunLoopPass(&code), LoopPass::kIdle);
              EXPECT_FALSE(ErrAnyPending());
              EXPECT_EQ(WinTestMessageBoxes().size(), boxes + 1);
              EXPECT_EQ(WinTestMessageBoxes().back().text, "The thing went wrong.");
              EXPECT_EQ(WinTestMessageBoxes().back().caption, "Zentora");
              EXPECT_EQ(app->RunLoopPass(&code), LoopPass::kIdle);
              EXPECT_EQ(WinTestMessageBoxes().size(), boxes + 1);
              // A memory warning of severity 3 is dropped without a report.
              ErrRecord memory;
              memory.severity = 3;
              memory.code = 3;
              ErrSet(kErrMemory, &memory);
              EXPECT_EQ(app->RunLoopPass(&code), LoopPass::kIdle);
              EXPECT_EQ(WinTestMessageBoxes().size(), boxes + 1);
              return 0;
            }),
            0);
}

TEST_F(MainLoopTest, ALoopThatIsNotRunningAnswersOne) {
  EXPECT_EQ(Run("", [](Applicat* app) {
              // The flag is cleared only around the call and set again before the body returns, so
              // the program ends in its normal state.
              app->running = 0;
              const int32_t code = app->RunLoop();
              app->running = 1;
              return code;
            }),
            1);
}

TEST_F(MainLoopTest, TurnkeyBatchMakesTheLanguageCurrentAndQuits) {
  // The first line is the number of names and the names follow. Deutsch is the second, so its
  // index counted from zero is 1, the value expected below.
  std::ofstream(data / "Language" / "Language.txt", std::ios::trunc) << "2\nEnglish\nDeutsch\n";
  // No language has the index -1, so the check below cannot pass by chance if the body never gets
  // to run.
  int32_t language = -1;
  EXPECT_EQ(Run("-turnkey Deutsch", [&language](Applicat* app) {
              const int32_t code = app->RunLoop();
              // Read inside the body, while the program still stands.
              language = GetCurLanguage();
              return code;
            }),
            0);  // the batch quits as a normal end
  EXPECT_EQ(language, 1);
  EXPECT_TRUE(Stepped("turnkey chore"));
  ResetLanguages();
}

TEST_F(MainLoopTest, ARenderNodeOpensNoFile) {
  EXPECT_EQ(Run("slave scene.ztx", [](Applicat* app) {
              EXPECT_EQ(app->commandLine.fileName[0], 0);
              EXPECT_EQ(app->commandLine.shellCommand, kShellNone);
              // The body runs no loop pass, so the urgent chore is still waiting here.
              EXPECT_EQ(app->urgentPending, 1);
              return 0;
            }),
            0);
  EXPECT_TRUE(Stepped("slave chore"));
}

TEST_F(MainLoopTest, UIEditModeTogglesUnlessTheInterfaceIsTurnkey) {
  EXPECT_EQ(Run("", [](Applicat* app) {
              const int32_t beeps = pBeeperCount();
              app->HandleCommand(62);
              EXPECT_EQ(GetEditUI(), 1);
              app->HandleCommand(62);
              EXPECT_EQ(GetEditUI(), 0);
              // In a turnkey interface the same command only beeps. The beeps are compared with
              // the count taken at the start, which also shows that the two permitted toggles made
              // none.
              SetTurnkeyUI(true);
              app->HandleCommand(62);
              EXPECT_EQ(GetEditUI(), 0);
              EXPECT_EQ(pBeeperCount(), beeps + 1);
              SetTurnkeyUI(false);
              return 0;
            }),
            0);
}

}  // namespace
