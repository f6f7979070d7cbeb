/*
 * Exercises an undo journal, a list of steps kept newest first in which position marks the newest
 * step still applied. Most steps carry a data handle holding a number; their callbacks append to a
 * shared log, and the tests compare the log and the held numbers with what they expect. The
 * fixture creates the journal, serves menu strings from a map and at the end deletes the journal
 * and checks that no memory error is pending. Later cases cover ownership of removed nodes, failed
 * allocations, change notifications, callbacks that call back into the journal, and targets
 * deleted elsewhere.
 */
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/GlobVars.h"
#include "core/Journal.h"
#include "core/TNode.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Text.h"
#include "platform/korvath/Trace.h"
#include "CoreTestSupport.h"

namespace {

// What the callbacks saw, in order: "u3" undo of the step whose data holds 3, "r3"
// redo, "f3" free.
std::vector<std::string> gLog;
std::map<int32_t, std::string> gStrings;

// Stores at most size - 1 characters plus a zero and answers the length stored. An unknown id
// answers 0 and leaves the buffer untouched.
int32_t LoadFromMap(int32_t id, char* buffer, int32_t size, void*) {
  auto it = gStrings.find(id);
  if (it == gStrings.end() || size <= 0) return 0;
  std::strncpy(buffer, it->second.c_str(), static_cast<size_t>(size - 1));
  buffer[size - 1] = '\0';
  return static_cast<int32_t>(std::strlen(buffer));
}

// Each step's data is a memory handle holding its number.
MemHandle NumberHandle(int32_t n) {
  MemHandle h = MemNewHandle(4);
  *static_cast<int32_t*>(MemHandleDref(h)) = n;
  return h;
}
// An invalid handle gives "?" instead of being read, so data released too early shows up in the
// log.
std::string Number(uint32_t data) {
  if (!MemHandleValid(data)) return "?";
  return std::to_string(*static_cast<int32_t*>(MemHandleDref(data)));
}

void LogUndo(CObject*, uint32_t* data, int32_t*) { gLog.push_back("u" + Number(*data)); }
void LogRedo(CObject*, uint32_t* data, int32_t*) { gLog.push_back("r" + Number(*data)); }
// Logs only and does not release the handle. That is the journal's part, as the MemHandleValid
// checks after a discard show.
void LogFree(CObject*, uint32_t* data, int32_t*) { gLog.push_back("f" + Number(*data)); }

class JournalTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    gLog.clear();
    // 49 and 50 are the undo and redo menu templates, with the shortcut behind the tab; 629 and
    // 630 are names of steps.
    gStrings = {{49, "Undo\tCtrl+Z"}, {50, "Redo\tCtrl+Y"}, {629, "Add"}, {630, "Change"}};
    SetStringLoader(LoadFromMap, nullptr);
    journal = NewJournal(kJournalCapacity);
    ASSERT_NE(journal, nullptr);
  }
  // The journal goes first, so that the memory check below also covers the release of its last
  // steps. A test that deletes the journal itself must set the pointer to null.
  void TearDown() override {
    if (journal != nullptr) journal->Delete();
    SetUndoServices(nullptr);
    SetStringLoader(nullptr, nullptr);
    EXPECT_EQ(ErrGet(kErrMemory), 0) << "a handle was released twice or was unknown";
    CoreTest::TearDown();
  }
  void Record(int32_t n, int16_t textId = 630, int32_t kind = 0) {
    RecordUndoStep(journal, nullptr, NumberHandle(n), LogRedo, LogUndo, LogFree, textId, kind, 0);
  }
  // The numbers of the held steps, newest first, the position marked with '*'.
  std::string Steps() const {
    std::string s;
    // No number gets the mark when position is null, which is the case once every held step is
    // undone.
    for (LNode* n = journal->head; n != nullptr; n = n->next) {
      if (!s.empty()) s += ' ';
      if (n == journal->position) s += '*';
      s += Number(static_cast<Change*>(n)->data);
    }
    return s;
  }
  std::string MenuText() const {
    char buffer[kUndoMenuTextSize];
    // The filler keeps a buffer that was left unwritten from passing as an empty text.
    std::memset(buffer, 'x', sizeof buffer);
    UndoMenuText(journal, buffer);
    return buffer;
  }
  Journal* journal = nullptr;
};

// Eleven records meet a capacity of ten: step 1 falls off the old end and is freed a single time,
// while position follows the newest step.
TEST_F(JournalTest, AFullJournalDropsItsOldestStepAndFreesItOnce) {
  for (int32_t n = 1; n <= 11; ++n) Record(n);
  EXPECT_EQ(journal->count, 10);
  EXPECT_EQ(Steps(), "*11 10 9 8 7 6 5 4 3 2");
  EXPECT_EQ(gLog, (std::vector<std::string>{"f1"}));
}

TEST_F(JournalTest, ACapacityBelowOneHoldsOneStep) {
  const struct {
    int16_t requested;
    int16_t stored;
  } cases[] = {{0, 1}, {-7, 1}, {1, 1}, {3, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.requested);
    InitJournal(journal, c.requested);  // discards the steps of the case before
    EXPECT_EQ(journal->count, 0);
    EXPECT_EQ(journal->capacity, c.stored);
    for (int32_t n = 1; n <= 5; ++n) Record(n);
    EXPECT_EQ(journal->count, c.stored);
    EXPECT_EQ(Number(static_cast<Change*>(journal->head)->data), "5");
  }
}

// Two undos leave position on 2, with 4 and 3 as the redo tail. A new record makes that tail
// unreachable, so it is freed from the head on, 4 before 3, and 5 lands directly above 2.
TEST_F(JournalTest, RecordingAfterUndoDropsTheRedoTail) {
  for (int32_t n = 1; n <= 4; ++n) Record(n);
  UndoStep(journal);
  UndoStep(journal);
  EXPECT_EQ(Steps(), "4 3 *2 1");
  gLog.clear();
  Record(5);
  EXPECT_EQ(gLog, (std::vector<std::string>{"f4", "f3"}));
  EXPECT_EQ(Steps(), "*5 2 1");
  int32_t canRedo = -1, canUndo = -1, lastWasUndo = -1;
  GetUndoState(journal, &canRedo, &canUndo, &lastWasUndo);
  EXPECT_EQ(canRedo, 0);
  EXPECT_EQ(canUndo, 1);
  EXPECT_EQ(lastWasUndo, 0);
}

// With everything undone position is null, and redo starts at the far end of the list, the oldest
// step. The surplus undo and redo run no callback, so eight calls leave six log entries.
TEST_F(JournalTest, UndoingEverythingThenRedoStartsWithTheOldest) {
  for (int32_t n = 1; n <= 3; ++n) Record(n);
  for (int i = 0; i < 4; ++i) UndoStep(journal);  // the fourth finds nothing
  EXPECT_EQ(journal->position, nullptr);
  int32_t canRedo = 0, canUndo = 1, lastWasUndo = 0;
  GetUndoState(journal, &canRedo, &canUndo, &lastWasUndo);
  EXPECT_EQ(canRedo, 1);
  EXPECT_EQ(canUndo, 0);
  EXPECT_EQ(lastWasUndo, 1);
  for (int i = 0; i < 4; ++i) RedoStep(journal);  // the fourth finds nothing
  EXPECT_EQ(gLog, (std::vector<std::string>{"u3", "u2", "u1", "r1", "r2", "r3"}));
  EXPECT_EQ(Steps(), "*3 2 1");
}

// The last action decides the direction. Step 2 is still undone at the end, because the final
// toggle redoes 1 alone.
TEST_F(JournalTest, ToggleRedoesAfterAnUndoAndUndoesOtherwise) {
  Record(1);
  Record(2);
  ToggleUndoRedo(journal);  // after a record: undo 2
  ToggleUndoRedo(journal);  // after an undo: redo 2
  ToggleUndoRedo(journal);  // after a redo: undo 2 again
  UndoStep(journal);        // undo 1
  ToggleUndoRedo(journal);  // redo 1, the step just undone
  EXPECT_EQ(gLog, (std::vector<std::string>{"u2", "r2", "u2", "u1", "r1"}));
  EXPECT_EQ(Steps(), "2 *1");
}

// Step 3 is already undone and still gets its free call: clearing treats both sides of position
// alike, newest first.
TEST_F(JournalTest, ClearingDiscardsEveryStep) {
  for (int32_t n = 1; n <= 3; ++n) Record(n);
  UndoStep(journal);
  gLog.clear();
  ClearJournal(journal);
  EXPECT_EQ(journal->count, 0);
  EXPECT_EQ(journal->head, nullptr);
  EXPECT_EQ(journal->position, nullptr);
  EXPECT_EQ(journal->lastWasUndo, 0);
  EXPECT_EQ(gLog, (std::vector<std::string>{"f3", "f2", "f1"}));
}

// The count n covers applied steps only, and the redo tail goes along uncounted. With three
// applied and n = 2, the undone 4 goes first, then 3 and 2, which leaves 1.
TEST_F(JournalTest, DiscardUndoStepsTakesAppliedStepsAndTheRedoTail) {
  const struct {
    int32_t applied;  // of four steps, the rest undone
    int32_t n;
    const char* left;
  } cases[] = {
      {2, 3, ""},            // more than applied: everything goes, position null
      {4, 1, "*3 2 1"},      // the newest step only
      {3, 2, "*1"},          // the undone step and two applied ones
      {4, 0, "*4 3 2 1"},    // nothing for n not positive
      {0, 2, "4 3 2 1"},     // nothing while everything is undone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.applied) + " applied, discard " + std::to_string(c.n));
    ClearJournal(journal);
    for (int32_t n = 1; n <= 4; ++n) Record(n);
    for (int32_t i = c.applied; i < 4; ++i) UndoStep(journal);
    DiscardUndoSteps(journal, c.n);
    EXPECT_EQ(Steps(), c.left);
  }
  EXPECT_EQ(journal->count, 4);
}

// An empty journal answers null and leaves kind alone, so 99 survives. A step without a target
// answers null as well but does set kind, so null by itself does not mean that the journal is
// empty.
TEST_F(JournalTest, GetLastUndoStepAnswersTheNewestTargetAndKind) {
  int32_t kind = 99;
  EXPECT_EQ(GetLastUndoStep(journal, &kind), nullptr);
  EXPECT_EQ(kind, 99);
  CObject* object = CObject::New<CObject>();
  RecordUndoStep(journal, object, 0, nullptr, nullptr, nullptr, 630, 3, 0);
  Record(2, 630, 4);
  EXPECT_EQ(GetLastUndoStep(journal, &kind), nullptr);
  EXPECT_EQ(kind, 4);
  UndoStep(journal);
  UndoStep(journal);  // undone steps are still held
  RecordUndoStep(journal, object, 0, nullptr, nullptr, nullptr, 630, 3, 0);
  EXPECT_EQ(GetLastUndoStep(journal, &kind), object);
  EXPECT_EQ(kind, 3);
  ClearJournal(journal);
  object->Delete();
}

// The target of "remove": undo re-attaches it (owned 0), redo detaches it (owned 1).
TNode* gParent = nullptr;
void UndoRemove(CObject* target, uint32_t*, int32_t* owned) {
  static_cast<TNode*>(target)->Attach(gParent, kAttachLast);
  *owned = 0;
}
void RedoRemove(CObject* target, uint32_t*, int32_t* owned) {
  TNode* oldParent = nullptr;
  int32_t index = 0;
  static_cast<TNode*>(target)->Detach(&oldParent, &index);
  *owned = 1;
}

// The owned flag follows the tree. While the node is detached the step holds it and must dispose
// it together with its child; once undo has attached it again, the tree holds it and the step must
// keep its hands off. A callback that forgot to update the flag would cause a leak or a double
// delete.
TEST_F(JournalTest, ADiscardedStepDisposesTheSubtreeItOwns) {
  gParent = CObject::New<TNode>();
  TNode* removed = CObject::New<TNode>();
  TNode* grandChild = CObject::New<TNode>();
  grandChild->Attach(removed, 1);
  // Removed from the tree: the step owns the object from the start.
  RecordUndoStep(journal, removed, 0, RedoRemove, UndoRemove, nullptr, 629, 0, 1);
  UndoStep(journal);  // back in the tree, owned clear
  RedoStep(journal);  // out again, owned set
  ClearJournal(journal);
  EXPECT_FALSE(ValidObjectPtr(removed));
  EXPECT_FALSE(ValidObjectPtr(grandChild));
  EXPECT_TRUE(ValidObjectPtr(gParent));

  // Undone, so back in the tree: the discarded step leaves it alone.
  removed = CObject::New<TNode>();
  RecordUndoStep(journal, removed, 0, RedoRemove, UndoRemove, nullptr, 629, 0, 1);
  UndoStep(journal);
  ClearJournal(journal);
  EXPECT_TRUE(ValidObjectPtr(removed));
  EXPECT_EQ(removed->parent, gParent);
  gParent->DeleteTree();
}

// The step's name goes after the template's word and before its tab, set off by a space. After an
// undo the text offers to redo that step; the next record drops the undone step, so the text
// offers undo again.
TEST_F(JournalTest, TheMenuTextNamesTheStepToUndoOrRedo) {
  Record(1, 629);
  EXPECT_EQ(MenuText(), "Undo Add\tCtrl+Z");
  UndoStep(journal);
  EXPECT_EQ(MenuText(), "Redo Add\tCtrl+Y");
  Record(2, 630);
  EXPECT_EQ(MenuText(), "Undo Change\tCtrl+Z");
}

TEST_F(JournalTest, TheMenuTextIsEmptyWithoutANamedStepOrATab) {
  const struct {
    const char* what;
    int16_t textId;
    const char* undoTemplate;
  } cases[] = {
      {"no name", 0, "Undo\tCtrl+Z"},
      {"missing name string", 777, "Undo\tCtrl+Z"},
      {"template without tab", 629, "Undo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ClearJournal(journal);
    // The first two rows keep a good template and still give no text, because the step has no name
    // that can be loaded.
    gStrings[49] = c.undoTemplate;
    Record(1, c.textId);
    EXPECT_EQ(MenuText(), "");
  }
  ClearJournal(journal);
  EXPECT_EQ(MenuText(), "");  // empty journal
  UndoStep(journal);
  EXPECT_EQ(MenuText(), "");  // nothing to redo either
}

// Word, space and name overrun the buffer, so the text stops one short of its size to leave room
// for the zero. The first 202 characters, 200 U's, the space and one n, must come through
// unharmed.
TEST_F(JournalTest, ALongMenuTextIsCutToItsBuffer) {
  gStrings[49] = std::string(200, 'U') + "\t" + std::string(50, 'K');
  gStrings[700] = std::string(255, 'n');
  Record(1, 700);
  std::string text = MenuText();
  EXPECT_EQ(text.size(), static_cast<size_t>(kUndoMenuTextSize - 1));
  EXPECT_EQ(text.substr(0, 202), std::string(200, 'U') + " n");
}

TEST_F(JournalTest, AStepThatCannotBeAllocatedPostsClass19AndFreesItsData) {
  Record(1);
  Record(2);
  UndoStep(journal);
  gLog.clear();
  // Made before the failure is switched on, so that the allocation that fails is the one in the
  // record call.
  MemHandle data = NumberHandle(3);
  MemSetTest(1);
  MemSetFailure(0, 0.0);
  RecordUndoStep(journal, nullptr, data, LogRedo, LogUndo, LogFree, 630, 0, 0);
  MemSetTest(0);
  ErrRecord record;
  EXPECT_EQ(ErrGet(kErrStreamFormat, &record), kSevError);
  EXPECT_EQ(record.code, kUndoErrNoStep);
  EXPECT_EQ(record.subcode, kUndoErrNoStep);
  EXPECT_EQ(ErrGet(kErrMemory), 0) << "the memory error of the failed step is not left";
  // The redo tail went before the allocation; the offered step is discarded whole.
  EXPECT_EQ(gLog, (std::vector<std::string>{"f2", "f3"}));
  EXPECT_FALSE(MemHandleValid(data));
  EXPECT_EQ(Steps(), "*1");
  ResetErrorHandler(kErrStreamFormat);
}

// A failed record removes the memory error it caused itself, but must not wipe out one that was
// there before. The fatal error set here outlives the call, and the journal's own error is posted
// beside it.
TEST_F(JournalTest, AMemoryErrorPendingBeforeTheRecordStaysPending) {
  ErrRecord memory{kSevFatal, kMemErrOutOfMemory, 0, 0, nullptr, 0};
  ErrSet(kErrMemory, &memory);
  MemSetTest(1);
  MemSetFailure(0, 0.0);
  RecordUndoStep(journal, nullptr, 0, nullptr, nullptr, nullptr, 630, 0, 0);
  MemSetTest(0);
  EXPECT_EQ(ErrGet(kErrMemory), kSevFatal);
  EXPECT_EQ(ErrGet(kErrStreamFormat), kSevError);
  ResetErrorHandler(kErrMemory);
  ResetErrorHandler(kErrStreamFormat);
}

// RecordUndoStep takes over the data even with no journal to hold it: the free callback runs and
// the handle is released at once, so the caller has nothing to clean up. The other calls accept
// null too, and UndoMenuText still writes an empty string.
TEST_F(JournalTest, WithoutAJournalTheOfferedStepIsDiscarded) {
  MemHandle data = NumberHandle(7);
  RecordUndoStep(nullptr, nullptr, data, LogRedo, LogUndo, LogFree, 630, 0, 0);
  EXPECT_EQ(gLog, (std::vector<std::string>{"f7"}));
  EXPECT_FALSE(MemHandleValid(data));
  UndoStep(nullptr);
  RedoStep(nullptr);
  ToggleUndoRedo(nullptr);
  ClearJournal(nullptr);
  DiscardUndoSteps(nullptr, 3);
  EXPECT_EQ(GetLastUndoStep(nullptr, nullptr), nullptr);
  char text[kUndoMenuTextSize] = "x";
  UndoMenuText(nullptr, text);
  EXPECT_STREQ(text, "");
}

// Services seen by the journal.
struct Seen {
  int templateDirty = 0;
  int documentDirty = 0;
  int watchUpdates = 0;
};
Seen gSeen;
CObject* gDocument = nullptr;
// Sums the values passed, so a call with dirty 0 does not count as a mark.
void SeeTemplateDirty(CObject*, int32_t dirty) { gSeen.templateDirty += dirty; }
CObject* ActiveDocument() { return gDocument; }
void SeeDocDirty(CObject* document, int32_t dirty) {
  EXPECT_EQ(document, gDocument);
  gSeen.documentDirty += dirty;
}
void SeeWatchLinks() { ++gSeen.watchUpdates; }

TEST_F(JournalTest, RecordingMarksTheDocumentOrTheTemplatesChanged) {
  // Static, so the table is still alive when TearDown deletes the journal, which happens before
  // the services are withdrawn.
  static const UndoServices services = {SeeTemplateDirty, ActiveDocument, SeeDocDirty, SeeWatchLinks,
                                        nullptr, nullptr};
  SetUndoServices(&services);
  gSeen = {};
  CObject* root = CObject::New<CObject>();
  gDocument = CObject::New<CObject>();

  Record(1);  // no template root, not editing: the document
  SetEditUI("test", 1);
  Record(2);  // editing but no root: nothing
  SetTemplate("test", root);
  Record(3);  // editing: the templates
  SetEditUI("test", 0);
  CObject* document = gDocument;
  gDocument = nullptr;
  Record(4);  // no active document: nothing
  EXPECT_EQ(gSeen.documentDirty, 1);
  EXPECT_EQ(gSeen.templateDirty, 1);

  UndoStep(journal);
  RedoStep(journal);
  UndoStep(journal);
  EXPECT_EQ(gSeen.watchUpdates, 3);
  UndoStep(journal);
  UndoStep(journal);
  UndoStep(journal);
  UndoStep(journal);  // nothing left to undo: no update
  // Step 4 was undone above, so 3, 2 and 1 remain for these four calls: 3 + 3 = 6 updates.
  EXPECT_EQ(gSeen.watchUpdates, 6);
  SetTemplate("test", nullptr);
  root->Delete();
  document->Delete();
}

// A callback that records or clears while its step is replayed.
Journal* gJournal = nullptr;
// The step offered here is not taken into the list during a replay, yet its data is still freed,
// hence f99 right after u2.
void UndoThatRecords(CObject*, uint32_t* data, int32_t*) {
  gLog.push_back("u" + Number(*data));
  RecordUndoStep(gJournal, nullptr, NumberHandle(99), LogRedo, LogUndo, LogFree, 630, 0, 0);
}
// The clear takes effect only after this callback has returned; freeing step 2 at once would
// release the data of the step still running. The entry logged after the call shows it by coming
// before f2 and f1.
void UndoThatClears(CObject*, uint32_t* data, int32_t*) {
  gLog.push_back("u" + Number(*data));
  ClearJournal(gJournal);
  gLog.push_back("cleared later");
}

TEST_F(JournalTest, AReplayNeitherRecordsNorFreesTheStepItRuns) {
  gJournal = journal;
  Record(1);
  RecordUndoStep(journal, nullptr, NumberHandle(2), LogRedo, UndoThatRecords, LogFree, 630, 0, 0);
  UndoStep(journal);
  EXPECT_EQ(gLog, (std::vector<std::string>{"u2", "f99"}));
  EXPECT_EQ(Steps(), "2 *1");

  gLog.clear();
  ClearJournal(journal);
  // Drops the free entries that the clear above has just logged.
  gLog.clear();
  Record(1);
  RecordUndoStep(journal, nullptr, NumberHandle(2), LogRedo, UndoThatClears, LogFree, 630, 0, 0);
  UndoStep(journal);
  EXPECT_EQ(gLog, (std::vector<std::string>{"u2", "cleared later", "f2", "f1"}));
  EXPECT_EQ(journal->count, 0);
  EXPECT_EQ(journal->position, nullptr);
}

// A second journal over the same handles would release them twice; Clone answers null instead.
TEST_F(JournalTest, DeletingTheJournalFreesEveryStepAndItIsNotCloned) {
  Record(1);
  Record(2);
  EXPECT_EQ(journal->Clone(), nullptr);
  journal->Delete();
  journal = nullptr;
  EXPECT_EQ(gLog, (std::vector<std::string>{"f2", "f1"}));
}

void CollectLine(const char* line, int32_t length, void* lines) {
  static_cast<std::vector<std::string>*>(lines)->emplace_back(line, static_cast<size_t>(length));
}

TEST_F(JournalTest, PublishingTheJournalIsTraced) {
  std::vector<std::string> lines;
  InitStream();
  SetTraceSink(CollectLine, &lines);
  int32_t previous = SetTraceFlag(kGlobVarsTraceFlag, 1);
  InitTrace(kTraceWindow);
  SetJournal("Applicat", journal);
  // Everything is put back before the checks, since a failed ASSERT leaves the test at once. The
  // sink also points at the local vector, which must not outlive its use.
  QuitTrace();
  SetTraceFlag(kGlobVarsTraceFlag, previous);
  SetTraceSink(nullptr, nullptr);
  QuitStream();
  EXPECT_EQ(CurrentJournal(), journal);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Set Global::journal by Applicat, value = "), std::string::npos) << lines[0];
  // Withdraws the journal before TearDown deletes it, so that no pointer to it stays published.
  SetJournal("Applicat", nullptr);
  EXPECT_EQ(CurrentJournal(), nullptr);
}

class Leaf : public TNode {
 public:
  ~Leaf() override = default;
  CObject* Clone() const override { return CloneBlock(*this); }
};

// A step keeps its target's registry id: once the target is deleted elsewhere, a new
// object made at its address is neither replayed, named as the last step's target,
// nor disposed with the step.
TEST_F(JournalTest, AStepWhoseTargetWasDeletedLeavesANewObjectAtItsAddressAlone) {
  Leaf* target = CObject::New<Leaf>();
  RecordUndoStep(journal, target, NumberHandle(1), LogRedo, LogUndo, LogFree, 630, 5, 1);
  int32_t kind = 0;
  EXPECT_EQ(GetLastUndoStep(journal, &kind), target);
  // The new object has the old address, so comparing pointers alone would take it for the target.
  Leaf* stranger = RemakeInPlace(target);
  ASSERT_EQ(static_cast<void*>(stranger), static_cast<void*>(target));
  EXPECT_EQ(GetLastUndoStep(journal, &kind), nullptr);
  UndoStep(journal);
  EXPECT_TRUE(gLog.empty()) << "the callbacks of a step without its target do not run";
  // The step was recorded with owned 1, so it would dispose its target here if it still found it.
  ClearJournal(journal);
  EXPECT_TRUE(ValidObjectPtr(stranger)) << "the step disposed an object it never owned";
  stranger->Delete();
}

}  // namespace
