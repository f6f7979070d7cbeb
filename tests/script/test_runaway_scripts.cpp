// Scripts that never end by themselves are stopped: by their time budget, by the
// program's Escape check, by a request from another thread or a signal. Each ends in
// script error 18 and the interpreter runs the next script as usual.

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "ScriptRunner.h"

namespace {

// Runaway scripts of every shape the loop can take: the quick long words, real
// arithmetic through the general way, calls without a loop.
const struct Runaway {
  const char* name;
  const char* text;
} kRunaways[] = {
    {"while in a function", "void f1() { long i; i = 0; while (i < 1) { i = i * 1; } } f1();"},
    {"while on reals", "void f2() { real x; x = 1.0; while (x > 0.5) { x = x * 1.0; } } f2();"},
    {"double recursion", "void r(long n) { if (n > 0) { r(n - 1); r(n - 1); } } r(60);"},
    {"loop calling a function",
     "long one(long a) { return (a - a + 1); } void f3() { long i; i = 1; while (one(i)) { i = i + 1; } } f3();"},
    {"nested loops",
     "void f4() { long i, j; i = 0; while (i < 10) { j = 0; while (j < 10) { j = j - 1; } } } f4();"},
};

class RunawayScripts : public ::testing::Test {
 protected:
  void TearDown() override {
    IntrprtSetTimeBudget(0);
    IntrprtSetInterruptPoll(nullptr, nullptr, 0);
    IntrprtClearInterrupt();
  }

  // The interpreter answers as usual after a script was stopped.
  void ExpectUsable(const char* what) {
    ScriptOutcome after = runner.Run("Print(6*7);");
    EXPECT_EQ(after.error, 0) << what;
    EXPECT_EQ(after.output, "42\r\n") << what;
  }

  ScriptRunner runner;
};

TEST_F(RunawayScripts, TheTimeBudgetStopsEachShape) {
  ASSERT_TRUE(runner.Started());
  for (const Runaway& r : kRunaways) {
    IntrprtSetTimeBudget(30);
    ScriptOutcome out = runner.Run(r.text);
    // Off again, so that a busy machine cannot stop the check that follows.
    IntrprtSetTimeBudget(0);
    EXPECT_EQ(out.error, kScrErrInterrupted) << r.name;
    EXPECT_NE(out.message.find("Stack0: "), std::string::npos) << r.name << ": names the word it stopped in";
    ExpectUsable(r.name);
  }
}

// A budget does not touch scripts that end in time.
TEST_F(RunawayScripts, ScriptsThatEndRunToTheirResult) {
  ASSERT_TRUE(runner.Started());
  IntrprtSetTimeBudget(60000);
  ScriptOutcome out =
      runner.Run("long f(long n) { long i, s; i = 0; s = 0; while (i < n) { i = i + 1; s = s + i; } return (s); }\n"
                 "Print(f(1000));");
  EXPECT_EQ(out.error, 0) << out.token << " line " << out.line;
  EXPECT_EQ(out.output, "500500\r\n");
}

struct EscapeCheck {
  int32_t calls = 0;
  int32_t stopAt = 3;
  std::thread::id thread;
  bool otherThread = false;
};

bool CheckEscape(void* context) {
  auto* e = static_cast<EscapeCheck*>(context);
  if (std::this_thread::get_id() != e->thread) e->otherThread = true;
  return ++e->calls >= e->stopAt;
}

// The program's Escape check runs on the interpreter's thread while the script
// runs, and its answer stops the script.
TEST_F(RunawayScripts, TheEscapeCheckStopsTheScript) {
  ASSERT_TRUE(runner.Started());
  EscapeCheck escape;
  escape.thread = std::this_thread::get_id();
  IntrprtSetInterruptPoll(CheckEscape, &escape, 1);
  ScriptOutcome out = runner.Run(kRunaways[0].text);
  EXPECT_EQ(out.error, kScrErrInterrupted);
  EXPECT_EQ(escape.calls, escape.stopAt);
  EXPECT_FALSE(escape.otherThread);
  // Removed, it is not called again.
  IntrprtSetInterruptPoll(nullptr, nullptr, 0);
  ExpectUsable("escape removed");
  EXPECT_EQ(escape.calls, escape.stopAt);
}

// A request from another thread, as a timer or the signal handler makes it.
TEST_F(RunawayScripts, ARequestFromAnotherThreadStopsTheScript) {
  ASSERT_TRUE(runner.Started());
  std::thread other([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    IntrprtRequestInterrupt();
  });
  ScriptOutcome out = runner.Run(kRunaways[2].text);
  other.join();
  EXPECT_EQ(out.error, kScrErrInterrupted);
  ExpectUsable("request");
}

TEST_F(RunawayScripts, ASignalStopsTheScriptNotTheProgram) {
  ASSERT_TRUE(runner.Started());
  ASSERT_TRUE(IntrprtStopOnSignal(SIGUSR2));
  std::thread other([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(getpid(), SIGUSR2);
  });
  ScriptOutcome out = runner.Run(kRunaways[1].text);
  other.join();
  signal(SIGUSR2, SIG_DFL);
  EXPECT_EQ(out.error, kScrErrInterrupted);
  ExpectUsable("signal");
}

// A request made between scripts stops the next one at once, and only that one;
// a dropped request stops nothing.
TEST_F(RunawayScripts, ARequestBetweenScriptsIsKeptUntilDropped) {
  ASSERT_TRUE(runner.Started());
  IntrprtRequestInterrupt();
  EXPECT_EQ(runner.Run("Print(1);").error, kScrErrInterrupted);
  ExpectUsable("kept request");
  IntrprtRequestInterrupt();
  IntrprtClearInterrupt();
  ExpectUsable("dropped request");
}

}  // namespace
