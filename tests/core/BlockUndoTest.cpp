/*
 * Checks that undo steps recorded between a begin and its matching end collect in a list and reach
 * the journal as one step when the outermost end runs, while a step recorded with no block open
 * goes straight to the journal. The callbacks passed with the steps append to a shared log, so
 * replay and disposal order are proved by comparing strings. The fixture installs services that
 * count refreshes, time changes and document marks. The block state is global, so the teardown
 * resets it before the journal and the document go.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/BlockUndo.h"
#include "core/GrowArray.h"
#include "core/GlobVars.h"
#include "core/Journal.h"
#include "core/PropertyList.h"
#include "core/TNode.h"
#include "CoreTestSupport.h"

namespace {

// Entries are a letter for the callback (u undo, r redo, f free) and the step's number, so "u3"
// means that step 3 was undone.
std::vector<std::string> gLog;

// The handle passes to the step it is recorded with; tests don't release it themselves.
MemHandle NumberHandle(int32_t n) {
  MemHandle h = MemNewHandle(4);
  *static_cast<int32_t*>(MemHandleDref(h)) = n;
  return h;
}
// A dead handle gives "?" instead of being dereferenced, so a callback run after its data was
// released shows up as a wrong log entry.
std::string Number(uint32_t data) {
  if (!MemHandleValid(data)) return "?";
  return std::to_string(*static_cast<int32_t*>(MemHandleDref(data)));
}
void LogUndo(CObject*, uint32_t* data, int32_t*) { gLog.push_back("u" + Number(*data)); }
void LogRedo(CObject*, uint32_t* data, int32_t*) { gLog.push_back("r" + Number(*data)); }
// Logs without releasing the handle: the data is still readable here, and the undo code releases
// it afterwards.
void LogFree(CObject*, uint32_t* data, int32_t*) { gLog.push_back("f" + Number(*data)); }

int gRefreshes = 0;
std::vector<double> gTimesSet;
bool RefreshModel() {
  ++gRefreshes;
  return true;
}
void SetGlobalTime(double time, int32_t flag) {
  EXPECT_EQ(flag, 0);
  gTimesSet.push_back(time);
}
int gDocumentMarks = 0;
CObject* gDocument = nullptr;
CObject* ActiveDocument() { return gDocument; }
void DocSetDirty(CObject*, int32_t) { ++gDocumentMarks; }

// ActiveDocument reads gDocument at each call, so SetUp may install this table before it creates
// the document.
const UndoServices kServices = {nullptr, ActiveDocument, DocSetDirty, nullptr, SetGlobalTime, RefreshModel};

class BlockUndoTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    gLog.clear();
    gRefreshes = 0;
    gTimesSet.clear();
    gDocumentMarks = 0;
    SetUndoServices(&kServices);
    journal = NewJournal(kJournalCapacity);
    SetJournal("Applicat", journal);
    gDocument = CObject::New<CObject>();
  }
  // An open block is discarded first, while the services are still installed. The memory error is
  // read before the base teardown, so that a double release by any of the steps dropped here fails
  // the test.
  void TearDown() override {
    ResetBlockUndo();
    SetJournal("Applicat", nullptr);
    journal->Delete();
    gDocument->Delete();
    SetUndoServices(nullptr);
    EXPECT_EQ(ErrGet(kErrMemory), 0) << "a handle was released twice or was unknown";
    CoreTest::TearDown();
  }
  // The text id 700 differs from the ids the tests give their blocks, so a block named after one
  // of its steps would be noticed.
  static void Step(int32_t n) {
    AddBlockUndoStep(nullptr, NumberHandle(n), LogRedo, LogUndo, LogFree, 700, 0, 0);
  }
  Journal* journal = nullptr;
};

TEST_F(BlockUndoTest, NestedBlocksMakeOneStepNamedByTheOutermost) {
  BeginBlockUndo(629);
  BeginBlockUndo(630);
  Step(1);
  Step(2);
  Step(3);
  EndBlockUndo();
  EXPECT_EQ(journal->count, 0) << "an inner End commits nothing";
  EXPECT_EQ(GetBlockUndoState()->depth, 1);
  EndBlockUndo();
  EXPECT_EQ(GetBlockUndoState()->depth, 0);
  ASSERT_EQ(journal->count, 1);
  auto* step = static_cast<Change*>(journal->head);
  EXPECT_EQ(step->textId, 629);
  EXPECT_EQ(step->target, nullptr);
  EXPECT_EQ(step->kind, 0);
  EXPECT_EQ(gDocumentMarks, 1);

  // Undo runs the entries newest first, redo oldest first, and clearing the journal frees them
  // newest first.
  UndoStep(journal);
  EXPECT_EQ(gLog, (std::vector<std::string>{"u3", "u2", "u1"}));
  gLog.clear();
  RedoStep(journal);
  EXPECT_EQ(gLog, (std::vector<std::string>{"r1", "r2", "r3"}));
  gLog.clear();
  ClearJournal(journal);
  EXPECT_EQ(gLog, (std::vector<std::string>{"f3", "f2", "f1"}));
}

TEST_F(BlockUndoTest, AnEmptyBlockLeavesTheJournalAlone) {
  RecordUndoStep(journal, nullptr, NumberHandle(1), LogRedo, LogUndo, LogFree, 630, 0, 0);
  RecordUndoStep(journal, nullptr, NumberHandle(2), LogRedo, LogUndo, LogFree, 630, 0, 0);
  // Leaves one step done and one undone. Committing a step now would drop the undone one and log
  // "f2", which is how the test would catch an empty block being committed.
  UndoStep(journal);
  gDocumentMarks = 0;
  gLog.clear();
  BeginBlockUndo(629);
  BeginBlockUndo(630);
  EndBlockUndo();
  EndBlockUndo();
  EXPECT_EQ(journal->count, 2);
  EXPECT_TRUE(gLog.empty()) << "the redo tail stays";
  EXPECT_EQ(gDocumentMarks, 0);
  int32_t canRedo = 0;
  GetUndoState(journal, &canRedo, nullptr, nullptr);
  EXPECT_EQ(canRedo, 1);
}

TEST_F(BlockUndoTest, EndWithoutBeginIsModelError39AndChangesNothing) {
  EndBlockUndo();
  ErrRecord record;
  EXPECT_EQ(ErrGet(kErrModel, &record), kSevError);
  EXPECT_EQ(record.code, kModelErrUnbalancedBlock);
  EXPECT_EQ(record.subcode, kModelErrUnbalancedBlock);
  EXPECT_EQ(GetBlockUndoState()->depth, 0);
  EXPECT_EQ(journal->count, 0);
  // The error stays pending until it is reset; otherwise the check after the balanced block below
  // would still see it.
  ResetErrorHandler(kErrModel);

  BeginBlockUndo(629);
  Step(1);
  EndBlockUndo();
  EXPECT_EQ(ErrGet(kErrModel), 0);
  EXPECT_EQ(journal->count, 1);
}

TEST_F(BlockUndoTest, WithoutABlockAStepGoesStraightToTheJournal) {
  CObject* target = CObject::New<CObject>();
  AddBlockUndoStep(target, NumberHandle(5), LogRedo, LogUndo, LogFree, 628, 4, 0);
  ASSERT_EQ(journal->count, 1);
  auto* step = static_cast<Change*>(journal->head);
  EXPECT_EQ(step->target, target);
  EXPECT_EQ(Number(step->data), "5");
  EXPECT_EQ(step->textId, 628);
  EXPECT_EQ(step->kind, 4);
  EXPECT_EQ(step->undo, LogUndo);
  EXPECT_EQ(step->redo, LogRedo);
  EXPECT_EQ(step->free, LogFree);
  EXPECT_EQ(gDocumentMarks, 1);
  ClearJournal(journal);
  target->Delete();
}

TEST_F(BlockUndoTest, TheUpdateStepRefreshesOncePerReplay) {
  const struct {
    const char* what;
    void (*post)();
    int refreshes;  // per undo and per redo
    size_t times;
  } cases[] = {
      {"model update", PostUndoUpdate, 1, 0},
      {"time update", PostUndoTimeUpdate, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ClearJournal(journal);
    gRefreshes = 0;
    gTimesSet.clear();
    BeginBlockUndo(630);
    Step(1);
    c.post();
    c.post();  // a second request still refreshes once
    Step(2);
    EndBlockUndo();
    // The update entries stand first.
    BlockUndoEntry first;
    // Entry 0 is the update although Step(1) was recorded before it was requested.
    ASSERT_TRUE(BlockUndoEntryAt(static_cast<Change*>(journal->head)->data, 0, &first));
    EXPECT_EQ(first.textId, kUndoUpdateTextId);
    EXPECT_EQ(first.kind, kUndoUpdateKind);
    EXPECT_EQ(gRefreshes, 0);
    UndoStep(journal);
    EXPECT_EQ(gRefreshes, c.refreshes);
    EXPECT_EQ(gTimesSet.size(), c.times);
    RedoStep(journal);
    // The counters run on from the undo, so the model update case reads 1 after undo and 2 after
    // redo, while its time count stays 0.
    EXPECT_EQ(gRefreshes, 2 * c.refreshes);
    EXPECT_EQ(gTimesSet.size(), 2 * c.times);
  }
}

TEST_F(BlockUndoTest, AnUpdateOutsideABlockIsAStepOfItsOwn) {
  PostUndoTimeUpdate();
  ASSERT_EQ(journal->count, 1);
  auto* step = static_cast<Change*>(journal->head);
  EXPECT_EQ(step->textId, kUndoUpdateTextId);
  EXPECT_EQ(step->kind, kUndoUpdateKind);
  EXPECT_EQ(step->undo, RequestModelRefresh);
  EXPECT_EQ(step->redo, RequestModelRefresh);
  UndoStep(journal);
  RedoStep(journal);
  EXPECT_EQ(gRefreshes, 0);
}

TNode* gParent = nullptr;
// Setting owned to 1 hands the detached node to the undo entry, which must then dispose of it if
// it is dropped; RedoCreate sets it back to 0 because the parent holds the node again.
void UndoCreate(CObject* target, uint32_t*, int32_t* owned) {
  TNode* oldParent = nullptr;
  int32_t index = 0;
  static_cast<TNode*>(target)->Detach(&oldParent, &index);
  *owned = 1;
}
void RedoCreate(CObject* target, uint32_t*, int32_t* owned) {
  static_cast<TNode*>(target)->Attach(gParent, kAttachLast);
  *owned = 0;
}

TEST_F(BlockUndoTest, AnUndoneCreationIsDisposedWhenItsBlockIsDropped) {
  gParent = CObject::New<TNode>();
  TNode* made = CObject::New<TNode>();
  TNode* child = CObject::New<TNode>();
  child->Attach(made, 1);
  made->Attach(gParent, 1);
  BeginBlockUndo(629);
  // This entry has neither data nor a free callback, so it adds nothing to the log; disposal rests
  // on the owned flag alone.
  AddBlockUndoStep(made, 0, RedoCreate, UndoCreate, nullptr, 629, 0, 0);
  Step(1);
  EndBlockUndo();
  UndoStep(journal);
  EXPECT_EQ(made->parent, nullptr);
  Step(2);  // a new step drops the undone block
  EXPECT_FALSE(ValidObjectPtr(made));
  EXPECT_FALSE(ValidObjectPtr(child));
  EXPECT_EQ(gParent->firstChild, nullptr);
  EXPECT_EQ(gLog, (std::vector<std::string>{"u1", "f1"}));
  ClearJournal(journal);
  gParent->DeleteTree();
}

TEST_F(BlockUndoTest, AFailedBeginLeavesTheBlockClosed) {
  MemSetTest(1);
  // A count of 0 makes the very next allocation fail, here the one needed to open the block.
  MemSetFailure(0, 0.0);
  BeginBlockUndo(629);
  MemSetTest(0);
  EXPECT_EQ(GetBlockUndoState()->depth, 0);
  EXPECT_EQ(GetBlockUndoState()->steps, nullptr);
  ResetErrorHandler(kErrMemory);
  Step(1);  // straight to the journal
  EXPECT_EQ(journal->count, 1);
  // The failed begin left the depth at 0, so its matching end counts as unbalanced and raises the
  // model error.
  EndBlockUndo();
  EXPECT_EQ(ErrGet(kErrModel), kSevError);
  ResetErrorHandler(kErrModel);
}

TEST_F(BlockUndoTest, AStepTheBlockCannotHoldIsDiscardedAndTheOthersKept) {
  BeginBlockUndo(629);
  // Fills the list exactly to its capacity, so the next step cannot be added without growing it.
  for (int32_t n = 1; n <= kBlockUndoGrowStep; ++n) Step(n);
  // Made before failures are switched on, since creating the handle allocates too.
  MemHandle data = NumberHandle(99);
  MemSetTest(1);
  MemSetFailure(0, 0.0);  // the list cannot grow for the next step
  AddBlockUndoStep(nullptr, data, LogRedo, LogUndo, LogFree, 700, 0, 0);
  MemSetTest(0);
  EXPECT_NE(ErrGet(kErrMemory), 0);
  ResetErrorHandler(kErrMemory);
  EXPECT_EQ(gLog, (std::vector<std::string>{"f99"}));
  EXPECT_FALSE(MemHandleValid(data));
  Step(11);  // growth works again
  EndBlockUndo();
  ASSERT_EQ(journal->count, 1);
  gLog.clear();
  UndoStep(journal);
  // Ten steps from the loop plus step 11; the refused step 99 is not among them.
  ASSERT_EQ(gLog.size(), 11u);
  EXPECT_EQ(gLog.front(), "u11");
  EXPECT_EQ(gLog.back(), "u1");
}

// A block of thousands of steps (an import's objects) keeps every step in its order,
// its list grown by doubling rather than ten entries at a time.
TEST_F(BlockUndoTest, AThousandStepsAreKeptInOrderInAListGrownByDoubling) {
  BeginBlockUndo(629);
  for (int32_t n = 1; n <= 1000; ++n) Step(n);
  const GrowArray* list = GetBlockUndoState()->steps;
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count, 1000);
  // Seven doublings are needed because six give 640, too few for 1000 steps.
  EXPECT_EQ(list->capacity, 1280) << "10 doubled seven times";
  EndBlockUndo();
  gLog.clear();
  UndoStep(journal);
  ASSERT_EQ(gLog.size(), 1000u);
  EXPECT_EQ(gLog.front(), "u1000");
  // Undo starts at 1000 and counts down, so index 500 holds 1000 - 500.
  EXPECT_EQ(gLog[500], "u500");
  EXPECT_EQ(gLog.back(), "u1");
  gLog.clear();
  RedoStep(journal);
  ASSERT_EQ(gLog.size(), 1000u);
  EXPECT_EQ(gLog.front(), "r1");
  EXPECT_EQ(gLog.back(), "r1000");
}

TEST_F(BlockUndoTest, ABlockWithoutAJournalIsDiscardedWhole) {
  SetJournal("Applicat", nullptr);
  BeginBlockUndo(629);
  Step(1);
  Step(2);
  EndBlockUndo();
  // With no journal to take the block, its end frees the steps newest first, so their handles
  // don't leak.
  EXPECT_EQ(gLog, (std::vector<std::string>{"f2", "f1"}));
  SetJournal("Applicat", journal);
}

TEST_F(BlockUndoTest, ResetDiscardsAnOpenBlock) {
  BeginBlockUndo(629);
  BeginBlockUndo(629);
  Step(1);
  // One reset closes both levels and frees the step, with no end calls needed.
  ResetBlockUndo();
  EXPECT_EQ(gLog, (std::vector<std::string>{"f1"}));
  EXPECT_EQ(GetBlockUndoState()->depth, 0);
  EXPECT_EQ(GetBlockUndoState()->steps, nullptr);
}

// The automatic keys of property lists run their block steps through this module.
std::vector<std::string> gAutoKeyLog;
// The kind becomes the step's number, so kind 7 appears as "u7" when the block is undone.
void RecordAttribute(DDNode*, int32_t kind, int32_t id, int32_t) {
  gAutoKeyLog.push_back("attribute " + std::to_string(kind) + "," + std::to_string(id));
  AddBlockUndoStep(nullptr, NumberHandle(kind), LogRedo, LogUndo, LogFree, 630, 0, 0);
}

TEST_F(BlockUndoTest, AutomaticKeysUseTheBlockOperations) {
  gAutoKeyLog.clear();
  const AutoKeyUndoOps* previous = InstallAutoKeyUndo(RecordAttribute);
  // Putting the previous table back returns the one just installed, so the test calls its
  // operations directly while the global setting is already restored.
  const AutoKeyUndoOps* ops = SetAutoKeyUndoOps(previous);
  ops->beginBlockUndo(630);
  ops->recordAttributeUndo(nullptr, 7, 2500, 0);
  ops->postUndoUpdate();
  ops->endBlockUndo();
  EXPECT_EQ(gAutoKeyLog, (std::vector<std::string>{"attribute 7,2500"}));
  ASSERT_EQ(journal->count, 1);
  EXPECT_EQ(static_cast<Change*>(journal->head)->textId, 630);
  UndoStep(journal);
  EXPECT_EQ(gRefreshes, 1);
  // The update entry replays too but writes no log line; it shows in the refresh count instead.
  EXPECT_EQ(gLog, (std::vector<std::string>{"u7"}));
}

}  // namespace
