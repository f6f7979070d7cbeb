/*
 * Exercises the table of shared variables: AddNote publishes a variable under a name and type,
 * HookNote subscribes a Link to it, and NotifyNote calls NoteChanged on the subscribers, newest
 * first. Variables and subscriptions take their entries from the same fixed-size table, so an
 * index can denote either one. The fixture's listeners log each call in gNotifyTold and then run
 * an optional reaction, which lets a test change the table in the middle of a notification.
 * TearDown deletes the table before the listeners and checks that no name copies remain.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/GlobVars.h"
#include "core/Link.h"
#include "core/Notify.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Text.h"
#include "platform/korvath/Trace.h"
#include "CoreTestSupport.h"

namespace {

constexpr TypeTag kLong = MakeTag("LONG");
constexpr TypeTag kReal = MakeTag("REAL");
constexpr TypeTag kText = MakeTag("STRN");

// Who was told, in order: the subscriber's letter and the index it was given.
std::vector<std::string> gNotifyTold;

class Listener : public Link {
 public:
  explicit Listener(char n) : letter(n) {}
  ~Listener() override = default;
  void NoteChanged(int16_t subscription) override {
    gNotifyTold.push_back(std::string(1, letter) + std::to_string(subscription));
    // The call is logged before the reaction runs, so notifications started by the reaction appear
    // after the one that caused them.
    if (reaction) reaction(subscription);
  }
  char letter;
  std::function<void(int16_t)> reaction;
};

class NotifyTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    gNotifyTold.clear();
    // TearDown compares with this starting count and not with zero, so names already in the table
    // don't disturb the check.
    namesBefore = StrTblCount();
    notify = NewNotify();
    ASSERT_NE(notify, nullptr);
  }
  void TearDown() override {
    // A test that deletes the table itself must set notify to null, or it would be deleted twice
    // here.
    if (notify != nullptr) notify->Delete();
    for (Listener* l : listeners) l->Delete();
    EXPECT_EQ(StrTblCount(), namesBefore) << "a name copy was left in the string table";
    CoreTest::TearDown();
  }
  // The fixture keeps the listener and deletes it in TearDown, so a test must not delete it.
  // Reactions may call this too, as when a new subscriber is made during a notification.
  Listener* Make(char letter) {
    auto* l = CObject::New<Listener>(letter);
    listeners.push_back(l);
    return l;
  }
  Notify* notify = nullptr;
  std::vector<Listener*> listeners;
  int32_t namesBefore = 0;
  int32_t value = 0;
};

void CollectLine(const char* line, int32_t length, void* lines) {
  // The text is taken by its length, so the line needs no terminating zero.
  static_cast<std::vector<std::string>*>(lines)->emplace_back(line, static_cast<size_t>(length));
}

// A full table posts no error: a pending error would stop the script compiler and
// interpreter, whose words hook variables. The refusal is only traced.
TEST_F(NotifyTest, AFullTableRefusesTheNextVariableSilently) {
  ASSERT_EQ(notify->entryCount, kNotifyEntryCount);
  for (int16_t i = 0; i < kNotifyEntryCount; ++i) {
    ASSERT_EQ(AddNote(notify, ("v" + std::to_string(i)).c_str(), &value, kLong), i);
  }
  std::vector<std::string> lines;
  InitStream();
  SetTraceSink(CollectLine, &lines);
  int32_t previous = SetTraceFlag(kNotifyTraceFlag, 1);
  InitTrace(kTraceWindow);
  EXPECT_EQ(AddNote(notify, "one too many", &value, kLong), -1);
  // "v3" exists with this very type, so the -1 can't come from a failed match: the subscription
  // needs an entry of its own and none is left.
  EXPECT_EQ(HookNote(notify, Make('A'), kLong, "v3"), -1) << "no room for the subscription either";
  QuitTrace();
  SetTraceFlag(kNotifyTraceFlag, previous);
  // The sink holds a pointer to the local vector, so it must be taken out before the test returns.
  // The trace setup is undone in the reverse of the order in which it was made.
  SetTraceSink(nullptr, nullptr);
  QuitStream();
  EXPECT_FALSE(ErrAnyPending());
  EXPECT_EQ(GetErrorFlag(), 0);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("Shared-variable table full"), std::string::npos) << lines[0];

  // Entry 17 is now the one free entry in a full table, so the next variable must get exactly that
  // index.
  RemoveNote(notify, 17);
  EXPECT_EQ(AddNote(notify, "again", &value, kLong), 17);
}

TEST_F(NotifyTest, TheEntryCountIsASettingCheckedWhenSet) {
  EXPECT_EQ(GetNotifyEntryCountSetting(), kNotifyEntryCount);
  EXPECT_NE(SetNotifyEntryCountSetting(0), 0);
  // Entries are addressed by int16_t, which ends at 32767, so 40000 could not be indexed. A
  // refused value leaves the setting as it was.
  EXPECT_NE(SetNotifyEntryCountSetting(40000), 0);
  EXPECT_EQ(GetNotifyEntryCountSetting(), kNotifyEntryCount);
  ASSERT_EQ(SetNotifyEntryCountSetting(3), 0);
  Notify* small = NewNotify();
  // The table takes its size when it is made, so the setting can go back to the default at once
  // while this table keeps its 3 entries. They go to "a" (0), its subscription (1) and "b" (2),
  // which leaves nothing for "c".
  SetNotifyEntryCountSetting(kNotifyEntryCount);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small->entryCount, 3);
  EXPECT_EQ(AddNote(small, "a", &value, kLong), 0);
  EXPECT_EQ(HookNote(small, Make('A'), kLong, "a"), 1);
  EXPECT_EQ(AddNote(small, "b", &value, kLong), 2);
  EXPECT_EQ(AddNote(small, "c", &value, kLong), -1);
  ResetErrorHandler(kErrStreamFormat);
  small->Delete();
}

TEST_F(NotifyTest, TheNewestSubscriberIsToldFirst) {
  int16_t v = AddNote(notify, "ToolEntry", &value, kLong);
  int16_t a = HookNote(notify, Make('A'), kLong, "ToolEntry");
  int16_t b = HookNote(notify, Make('B'), kLong, "ToolEntry");
  int16_t c = HookNote(notify, Make('C'), kLong, "ToolEntry");
  const std::string A = "A" + std::to_string(a), B = "B" + std::to_string(b), C = "C" + std::to_string(c);

  // A subscription's index stands for its variable, so notifying by a still tells all three, A
  // included. NotifyNoteOthers leaves out the subscription whose index it is given; a variable's
  // index matches no subscription, so nobody is left out.
  const struct {
    const char* what;
    bool others;
    int16_t index;
    std::vector<std::string> told;
  } cases[] = {
      {"by the variable", false, v, {C, B, A}},
      {"by a subscription", false, a, {C, B, A}},
      {"others than B", true, b, {C, A}},
      {"others than the variable", true, v, {C, B, A}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    gNotifyTold.clear();
    if (k.others) {
      NotifyNoteOthers(notify, k.index);
    } else {
      NotifyNote(notify, k.index);
    }
    EXPECT_EQ(gNotifyTold, k.told);
  }
}

TEST_F(NotifyTest, SilencingOneSubscriptionSilencesTheVariable) {
  int16_t v = AddNote(notify, "RulerUnits", &value, kText);
  EXPECT_EQ(notify->IsNoteActive(v), 0) << "no subscription yet";
  int16_t a = HookNote(notify, Make('A'), kText, "RulerUnits");
  int16_t b = HookNote(notify, Make('B'), kText, "RulerUnits");
  int16_t c = HookNote(notify, Make('C'), kText, "RulerUnits");
  EXPECT_EQ(notify->IsNoteActive(v), 1);
  // Activity belongs to the variable as a whole: switching it off through b also silences v, a and
  // c, and switching it on through v brings all three subscribers back.
  notify->SetNoteActive(b, 0);
  for (int16_t i : {v, a, b, c}) EXPECT_EQ(notify->IsNoteActive(i), 0) << i;
  NotifyNote(notify, v);
  EXPECT_TRUE(gNotifyTold.empty());
  notify->SetNoteActive(v, 1);
  NotifyNote(notify, v);
  EXPECT_EQ(gNotifyTold.size(), 3u);
}

TEST_F(NotifyTest, HookingMatchesTypeAndTheFirst256Characters) {
  std::string longName = std::string(256, 'n');
  AddNote(notify, "TimeNote", &value, kReal);
  int16_t v = AddNote(notify, (longName + "published").c_str(), &value, kLong);
  // The published long name is 256 times 'n' plus "published". Asking with "asked" after the same
  // 256 characters still matches, since the rest is ignored. The last case has 255 times 'n' and
  // then 'x', so it differs at character 256, the last one compared.
  const struct {
    const char* what;
    TypeTag type;
    std::string name;
    bool found;
  } cases[] = {
      {"right name, other type", kLong, "TimeNote", false},
      {"right name and type", kReal, "TimeNote", true},
      {"not published", kReal, "timeNote", false},
      {"differs after 256 characters", kLong, longName + "asked", true},
      {"differs within 256 characters", kLong, longName.substr(1) + "x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int16_t s = HookNote(notify, Make('A'), c.type, c.name.c_str());
    EXPECT_EQ(s >= 0, c.found);
    // After a failed hook s is -1, which UnhookNote ignores. After a successful one this frees the
    // entry before the next case.
    UnhookNote(notify, s);
  }
  EXPECT_EQ(GetNoteType(notify, v), kLong);
  EXPECT_EQ(GetNoteData(notify, v), &value);
}

TEST_F(NotifyTest, RemovingAVariableFreesItsSubscriptions) {
  int16_t v = AddNote(notify, "ModalComplete", &value, kLong);
  int16_t a = HookNote(notify, Make('A'), kLong, "ModalComplete");
  int16_t b = HookNote(notify, Make('B'), kLong, "ModalComplete");
  RemoveNote(notify, v);
  for (int16_t i : {v, a, b}) EXPECT_EQ(notify->entries[i].kind, kNoteFree);
  // The freed entries are taken again by a new variable and its subscription.
  int16_t w = AddNote(notify, "other", &value, kLong);
  // The first variable and its subscriptions had entries 0, 1 and 2. The new variable takes 0 and
  // this subscription takes 1, while entry 2 stays free for the unhook of b below.
  int16_t c = HookNote(notify, Make('C'), kLong, "other");
  EXPECT_EQ(w, v);
  EXPECT_EQ(c, a);
  UnhookNote(notify, b);  // already free: nothing
  UnhookNote(notify, w);  // a variable, not a subscription: nothing
  NotifyNote(notify, w);
  EXPECT_EQ(gNotifyTold, (std::vector<std::string>{"C" + std::to_string(c)}));
}

TEST_F(NotifyTest, UnhookingKeepsTheListLinked) {
  int16_t v = AddNote(notify, "x", &value, kLong);
  int16_t a = HookNote(notify, Make('A'), kLong, "x");
  int16_t b = HookNote(notify, Make('B'), kLong, "x");
  int16_t c = HookNote(notify, Make('C'), kLong, "x");
  UnhookNote(notify, b);  // the middle one
  NotifyNote(notify, v);
  UnhookNote(notify, c);  // the newest one
  NotifyNote(notify, v);
  UnhookNote(notify, a);  // the last one
  NotifyNote(notify, v);
  // The first round skips B and tells C, then A. The second has A alone, and the third tells
  // nobody, so A appears twice and the variable's list ends empty, marked by -1.
  EXPECT_EQ(gNotifyTold, (std::vector<std::string>{"C" + std::to_string(c), "A" + std::to_string(a),
                                             "A" + std::to_string(a)}));
  EXPECT_EQ(notify->entries[v].firstSubscription, -1);
}

TEST_F(NotifyTest, ASubscriberMayUnhookItselfAndOthersWhileBeingTold) {
  int16_t v = AddNote(notify, "gObjLink", &value, MakeTag("CLNK"));
  Listener* A = Make('A');
  Listener* B = Make('B');
  Listener* C = Make('C');
  int16_t a = HookNote(notify, A, MakeTag("CLNK"), "gObjLink");
  int16_t b = HookNote(notify, B, MakeTag("CLNK"), "gObjLink");
  int16_t c = HookNote(notify, C, MakeTag("CLNK"), "gObjLink");
  int16_t d = -1;
  // C goes away and takes B with it; a new subscriber D takes B's old entry.
  C->reaction = [&](int16_t own) {
    UnhookNote(notify, own);
    UnhookNote(notify, b);
    d = HookNote(notify, Make('D'), MakeTag("CLNK"), "gObjLink");
  };
  NotifyNote(notify, v);
  EXPECT_EQ(d, b) << "the lowest free entry";
  EXPECT_EQ(gNotifyTold, (std::vector<std::string>{"C" + std::to_string(c), "A" + std::to_string(a)}))
      << "neither the unhooked B nor D in B's entry is told this time";
  gNotifyTold.clear();
  NotifyNote(notify, v);
  EXPECT_EQ(gNotifyTold, (std::vector<std::string>{"D" + std::to_string(d), "A" + std::to_string(a)}));
}

TEST_F(NotifyTest, ASubscriberMayRemoveTheVariableOrTheTableWhileBeingTold) {
  int16_t v = AddNote(notify, "LinkMessage", &value, MakeTag("CLNK"));
  HookNote(notify, Make('A'), MakeTag("CLNK"), "LinkMessage");
  Listener* B = Make('B');
  HookNote(notify, B, MakeTag("CLNK"), "LinkMessage");
  // B was hooked last and is told first. Removing the variable frees A's subscription too, so the
  // walk must end there and the log holds B alone.
  B->reaction = [&](int16_t) { RemoveNote(notify, v); };
  NotifyNote(notify, v);
  EXPECT_EQ(gNotifyTold.size(), 1u);

  gNotifyTold.clear();
  v = AddNote(notify, "LinkMessage", &value, MakeTag("CLNK"));
  HookNote(notify, Make('A'), MakeTag("CLNK"), "LinkMessage");
  HookNote(notify, B, MakeTag("CLNK"), "LinkMessage");
  // Here the table itself is gone when NoteChanged returns, so NotifyNote may not touch it again
  // before finding out whether it still exists. Clearing notify keeps TearDown from deleting it a
  // second time.
  B->reaction = [&](int16_t) {
    notify->Delete();
    notify = nullptr;
  };
  NotifyNote(notify, v);
  EXPECT_EQ(gNotifyTold.size(), 1u);
}

TEST_F(NotifyTest, ASubscriberMayNotifyAgainWhileBeingTold) {
  int16_t v = AddNote(notify, "TimeNote", &value, kReal);
  HookNote(notify, Make('A'), kReal, "TimeNote");
  Listener* B = Make('B');
  HookNote(notify, B, kReal, "TimeNote");
  int depth = 0;
  // The outer call tells B, whose reaction tells the others, that is A, and then the outer walk
  // goes on to A. That gives B, A, A. The depth check keeps B from starting another round if it
  // were told again.
  B->reaction = [&](int16_t own) {
    if (++depth == 1) NotifyNoteOthers(notify, own);
  };
  NotifyNote(notify, v);
  ASSERT_EQ(gNotifyTold.size(), 3u);
  EXPECT_EQ(gNotifyTold[0][0], 'B');
  EXPECT_EQ(gNotifyTold[1][0], 'A');  // the inner notification
  EXPECT_EQ(gNotifyTold[2][0], 'A');
}

TEST_F(NotifyTest, InvalidIndexesDoNothing) {
  int16_t v = AddNote(notify, "x", &value, kLong);
  int16_t s = HookNote(notify, Make('A'), kLong, "x");
  // The list takes both ends of int16_t, the values just outside the table, and s + 1, which lies
  // inside the table but is a free entry.
  for (int16_t bad : {int16_t{-1}, int16_t{-32768}, int16_t{kNotifyEntryCount}, int16_t{32767}, int16_t(s + 1)}) {
    SCOPED_TRACE(bad);
    NotifyNote(notify, bad);
    NotifyNoteOthers(notify, bad);
    notify->SetNoteActive(bad, 0);
    RemoveNote(notify, bad);
    UnhookNote(notify, bad);
    EXPECT_EQ(notify->IsNoteActive(bad), 0);
    EXPECT_EQ(GetNoteType(notify, bad), 0u);
    EXPECT_EQ(GetNoteData(notify, bad), nullptr);
  }
  RemoveNote(notify, s);  // a subscription is no variable
  EXPECT_EQ(notify->IsNoteActive(v), 1);
  EXPECT_TRUE(gNotifyTold.empty());
  // A subscription answers with the type and data address of the variable it is hooked to.
  EXPECT_EQ(GetNoteType(notify, s), kLong);
  EXPECT_EQ(GetNoteData(notify, s), &value);
}

TEST_F(NotifyTest, ATableWithoutEntriesRefusesEverything) {
  Notify* empty = CObject::New<Notify>();
  MemSetTest(1);
  // Makes the allocation in AllocNotes fail, so the table is left with no entries and a memory
  // error is pending. That error is reset below, so that the later check shows AddNote posts none
  // of its own.
  MemSetFailure(0, 0.0);
  AllocNotes(empty, 10);
  MemSetTest(0);
  EXPECT_EQ(empty->entryCount, 0);
  EXPECT_NE(ErrGet(kErrMemory), 0);
  ResetErrorHandler(kErrMemory);
  EXPECT_EQ(AddNote(empty, "x", &value, kLong), -1);
  EXPECT_FALSE(ErrAnyPending());
  EXPECT_EQ(HookNote(empty, Make('A'), kLong, "x"), -1);
  AllocNotes(empty, 0);
  EXPECT_EQ(empty->entryCount, 0);
  AllocNotes(empty, 4);
  AllocNotes(empty, 8);  // entries exist: nothing
  EXPECT_EQ(empty->entryCount, 4);
  EXPECT_EQ(empty->Clone(), nullptr);
  empty->Delete();
}

TEST_F(NotifyTest, PublishingTheTableIsTraced) {
  std::vector<std::string> lines;
  InitStream();
  SetTraceSink(CollectLine, &lines);
  int32_t previous = SetTraceFlag(kGlobVarsTraceFlag, 1);
  SetNotify("PModlApp", notify);  // tracing off: stored, not traced
  EXPECT_TRUE(lines.empty());
  InitTrace(kTraceWindow);
  SetNotify("PModlApp", notify);
  QuitTrace();
  SetTraceFlag(kGlobVarsTraceFlag, previous);
  SetTraceSink(nullptr, nullptr);
  QuitStream();
  EXPECT_EQ(CurrentNotify(), notify);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Set Global::notify by PModlApp, value = "), std::string::npos) << lines[0];
  // TearDown deletes this table, so the global pointer is cleared first and does not outlive it.
  SetNotify("PModlApp", nullptr);
}

// A subscription is kept with its subscriber's registry id: a subscriber that went
// without unhooking is not told, even when a new one has been made at its address.
TEST_F(NotifyTest, ASubscriberGoneWithoutUnhookingIsNotToldThroughANewObjectAtItsAddress) {
  int16_t v = AddNote(notify, "x", &value, kLong);
  Listener* a = Make('A');
  ASSERT_GE(HookNote(notify, a, kLong, "x"), 0);
  NotifyNote(notify, v);
  // The variable holds entry 0, so A's subscription is 1 and the log reads "A1".
  EXPECT_EQ(gNotifyTold, (std::vector<std::string>{"A1"}));
  gNotifyTold.clear();
  // The new listener has the old address, so the pointer kept in listeners serves for B as well,
  // and TearDown deletes it once.
  Listener* b = RemakeInPlace(a, 'B');
  ASSERT_EQ(b, a);
  NotifyNote(notify, v);
  EXPECT_TRUE(gNotifyTold.empty());
}

}  // namespace
