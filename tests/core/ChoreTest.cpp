/*
 * Runs chores and the tool revert step against a small imitation of the application. Chores reach
 * gUrgent and gIdle through the callbacks in kLists, and DoUrgentChores then plays the
 * application's part by running and deleting what was queued. The revert tests add gWorld, a
 * scripted set of tools, clock and waiting double clicks that the code under test sees through
 * kToolOps; its log keeps the order of the calls. Lists and world are globals, so the fixtures
 * reset them in SetUp and take the callbacks out again in TearDown.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Chore.h"
#include "core/FuncChore.h"
#include "core/RevertToolChore.h"
#include "CoreTestSupport.h"

namespace {

// The application's lists as the application keeps them.
std::vector<Chore*> gUrgent;
std::vector<Chore*> gIdle;
void Queue(Chore* chore) { gUrgent.push_back(chore); }
void AddIdle(Chore* chore) { gIdle.push_back(chore); }
void RemoveIdle(Chore* chore) { std::erase(gIdle, chore); }
const ChoreLists kLists = {Queue, AddIdle, RemoveIdle};

// DoUrgentChores: each in order, then all deleted.
void DoUrgentChores() {
  std::vector<Chore*> chores;
  // The batch is taken out of gUrgent before anything runs. A chore that queues another one then
  // adds to the emptied list, not to the vector being walked, and the new chore waits for the next
  // call.
  chores.swap(gUrgent);
  for (Chore* c : chores) {
    int32_t next = kChoreNoDeadline;
    c->DoChore(&next);
  }
  // Deleting starts only after the whole batch has run, so a chore may still refer to another one
  // of the same batch while it works.
  for (Chore* c : chores) c->Delete();
}

class ChoreTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    gUrgent.clear();
    gIdle.clear();
    SetChoreLists(&kLists);
  }
  // Leftover chores are run and deleted while the lists and tool operations are still installed.
  // CoreTest::TearDown must come last, since it counts the blocks still alive and would report
  // every chore left in a list.
  void TearDown() override {
    DoUrgentChores();
    for (Chore* c : gIdle) c->Delete();
    gIdle.clear();
    SetChoreLists(nullptr);
    SetToolRevertOps(nullptr);
    CoreTest::TearDown();
  }
};

std::vector<std::string> gCalls;
void Called(void* data) { gCalls.push_back(static_cast<const char*>(data)); }

TEST_F(ChoreTest, AFunctionChoreCallsItsCallbackWithItsData) {
  gCalls.clear();
  FuncChore* chore = NewFuncChore(Called, const_cast<char*>("first"));
  ASSERT_NE(chore, nullptr);
  EXPECT_EQ(chore->GetTag(), kTagFuncChore);
  int32_t next = kChoreNoDeadline;
  chore->DoChore(&next);
  chore->SetChoreCallback(Called, const_cast<char*>("second"));
  chore->DoChore(&next);
  chore->SetChoreCallback(nullptr, nullptr);
  chore->DoChore(&next);  // nothing to call
  EXPECT_EQ(gCalls, (std::vector<std::string>{"first", "second"}));
  // Three runs, one of them without a callback, leave the caller's deadline as it was.
  EXPECT_EQ(next, kChoreNoDeadline);
  chore->Delete();

  Chore* plain = CObject::New<Chore>();
  EXPECT_TRUE(ObjectDerivesFrom(plain, kTagChore));
  plain->DoChore(&next);
  plain->Delete();
}

TEST_F(ChoreTest, AnUrgentChoreRunsOnceAndIsDeleted) {
  gCalls.clear();
  FuncChore* chore = NewFuncChore(Called, const_cast<char*>("urgent"));
  QueueUrgentChore(chore);
  QueueUrgentChore(nullptr);
  // One entry, not two: the null chore was never passed on to the list.
  ASSERT_EQ(gUrgent.size(), 1u);
  DoUrgentChores();
  // The second round finds an empty list. Had the chore stayed queued, "urgent" would be logged
  // twice.
  DoUrgentChores();
  EXPECT_EQ(gCalls, (std::vector<std::string>{"urgent"}));
  EXPECT_FALSE(ValidObjectPtr(chore));
}

TEST_F(ChoreTest, WithoutTheApplicationsListsAnUrgentChoreIsDropped) {
  SetChoreLists(nullptr);
  gCalls.clear();
  FuncChore* chore = NewFuncChore(Called, const_cast<char*>("never"));
  QueueUrgentChore(chore);
  // Queuing hands the chore over, so with no list to take it QueueUrgentChore deletes it itself,
  // without running it.
  EXPECT_FALSE(ValidObjectPtr(chore));
  EXPECT_TRUE(gCalls.empty());
  Chore* idle = CObject::New<Chore>();
  AddIdleChore(idle);
  EXPECT_TRUE(gIdle.empty());
  // An idle chore stays with its maker, whether or not a list took it, so the test has to delete
  // it here.
  idle->Delete();
}

TEST_F(ChoreTest, IdleChoresComeAndGoWithoutBeingDeleted) {
  Chore* chore = CObject::New<Chore>();
  AddIdleChore(chore);
  AddIdleChore(nullptr);
  EXPECT_EQ(gIdle, (std::vector<Chore*>{chore}));
  RemoveIdleChore(chore);
  RemoveIdleChore(nullptr);
  EXPECT_TRUE(gIdle.empty());
  EXPECT_TRUE(ValidObjectPtr(chore));
  chore->Delete();
}

// Tools, a clock and a message queue for the revert step.
struct ToolWorld {
  // A test sets the fields before the step runs and reads log and now afterwards. The two tools
  // belong to the fixture, which deletes those still alive.
  CObject* active = nullptr;
  CObject* revert = nullptr;
  uint32_t now = 1000;
  uint32_t step = 10;  // the clock moves on at every reading
  std::vector<uint32_t> doubleClicksAt;  // times at which a double click is waiting
  std::vector<std::string> log;
  bool deleteActiveOnDoubleClick = false;
};
ToolWorld gWorld;

// Only compares addresses, so it can be given any pointer. When one object is both tools it is
// called "revert".
std::string Name(CObject* tool) { return tool == gWorld.revert ? "revert" : "active"; }
CObject* ActiveTool() { return gWorld.active; }
CObject* RevertToolElement() { return gWorld.revert; }
uint32_t DoubleClickTime() { return 50; }
// Moves the clock first and then answers, so the first reading is 1010, not 1000. The step waits
// for time to pass, and a clock that stood still would never let it finish.
uint32_t TickCount() { return gWorld.now += gWorld.step; }
bool TakeDoubleClick() {
  auto& waiting = gWorld.doubleClicksAt;
  // Looks at the front entry alone, so doubleClicksAt must be in ascending order. An entry for
  // 1020 is handed out once the clock has reached 1020, and each one is handed out once.
  if (waiting.empty() || waiting.front() > gWorld.now) return false;
  waiting.erase(waiting.begin());
  return true;
}
void RunDoubleClickWord(CObject* tool) {
  gWorld.log.push_back("double " + Name(tool));
  if (gWorld.deleteActiveOnDoubleClick) {
    // Imitates a tool whose own double click handler deletes it. Clearing gWorld.active makes
    // ActiveTool answer null from here on.
    tool->Delete();
    gWorld.active = nullptr;
  }
}
void Activate(CObject* tool) { gWorld.log.push_back("activate " + Name(tool)); }
void Invalidate(CObject* tool) { gWorld.log.push_back("invalidate " + Name(tool)); }
const ToolRevertOps kToolOps = {ActiveTool, RevertToolElement, DoubleClickTime, TickCount,
                                TakeDoubleClick, RunDoubleClickWord, Activate, Invalidate};

class RevertToolTest : public ChoreTest {
 protected:
  void SetUp() override {
    ChoreTest::SetUp();
    gWorld = ToolWorld{};
    SetToolRevertOps(&kToolOps);
  }
  void TearDown() override {
    for (CObject* tool : {gWorld.active, gWorld.revert}) {
      // The validity check also covers one object in both roles: after the first Delete the second
      // pointer is stale and is skipped.
      if (tool != nullptr && ValidObjectPtr(tool)) tool->Delete();
    }
    ChoreTest::TearDown();
  }
};

TEST_F(RevertToolTest, TheChoreWaitsForDoubleClicksThenActivatesTheRevertTool) {
  gWorld.active = CObject::New<CObject>();
  gWorld.revert = CObject::New<CObject>();
  // The first reading, 1010, starts a wait of 50 that ends at 1060. The clicks at 1020 and 1030
  // fall inside it, the one at 5000 does not.
  gWorld.doubleClicksAt = {1020, 1030, 5000};  // the last comes too late
  RevertTool();
  EXPECT_TRUE(gWorld.log.empty()) << "nothing happens before the chore runs";
  DoUrgentChores();
  EXPECT_EQ(gWorld.log, (std::vector<std::string>{"double active", "double active", "activate revert",
                                                  "invalidate active", "invalidate revert"}));
  EXPECT_GE(gWorld.now, 1000u + 50u);
  EXPECT_EQ(gWorld.doubleClicksAt.size(), 1u) << "the late double click stays in the queue";
}

TEST_F(RevertToolTest, NothingHappensWithoutARevertToolOrWhenItIsActive) {
  const struct {
    const char* what;
    bool active;
    bool revert;
    bool same;
    std::vector<std::string> log;
  } cases[] = {
      {"no revert tool", true, false, false, {}},
      {"the revert tool is active", true, true, true, {}},
      {"no active tool", false, true, false, {"activate revert", "invalidate revert"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gWorld = ToolWorld{};
    gWorld.active = c.active ? CObject::New<CObject>() : nullptr;
    gWorld.revert = c.same ? gWorld.active : (c.revert ? CObject::New<CObject>() : nullptr);
    RevertToolNow();
    EXPECT_EQ(gWorld.log, c.log);
    // A wait costs six readings of 10: the first gives 1010, and 1060 is the first to reach 1010 +
    // 50. In the cases with an empty log the clock was not read at all.
    EXPECT_EQ(gWorld.now, c.log.empty() ? 1000u : 1000u + 60u);
    if (gWorld.active != nullptr) gWorld.active->Delete();
    if (gWorld.revert != nullptr && !c.same) gWorld.revert->Delete();
    // TearDown looks at these pointers again, so none may be left pointing to a deleted tool.
    gWorld.active = gWorld.revert = nullptr;
  }
}

TEST_F(RevertToolTest, AToolDeletedByItsDoubleClickWordIsNotRepainted) {
  gWorld.active = CObject::New<CObject>();
  gWorld.revert = CObject::New<CObject>();
  gWorld.doubleClicksAt = {1020, 1030};
  gWorld.deleteActiveOnDoubleClick = true;
  RevertToolNow();
  // Two clicks were due but only the first was run, as the tool was gone after it. The revert tool
  // is still activated and repainted.
  EXPECT_EQ(gWorld.log, (std::vector<std::string>{"double active", "activate revert", "invalidate revert"}));
}

TEST_F(RevertToolTest, WithoutTheInterfaceTheStepDoesNothing) {
  // Takes out the operations that SetUp installed, so RevertTool has no tools to ask for.
  SetToolRevertOps(nullptr);
  gWorld.active = CObject::New<CObject>();
  gWorld.revert = CObject::New<CObject>();
  RevertTool();
  DoUrgentChores();
  EXPECT_TRUE(gWorld.log.empty());
}

}  // namespace
