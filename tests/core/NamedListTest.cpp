// The named-item list: its operations over a table of cases (what each leaves in the
// list, which item is current, what the bound variable's subscribers are told), the
// undoable delete and duplicate, sorting by the locale's collation.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/BlockUndo.h"
#include "core/CNamedList.h"
#include "core/GlobVars.h"
#include "core/Journal.h"
#include "core/Link.h"
#include "core/NamedObject.h"
#include "core/Notify.h"
#include "platform/korvath/Text.h"
#include "CoreTestSupport.h"

namespace {

// Raised by each Item::Activate, so a test can see whether selecting an item has activated it.
int32_t gActivated = 0;

class Item : public NamedObject {
 public:
  CObject* Clone() const override { return CloneNamedAs(*this); }
  void Activate() override { ++gActivated; }
};

// What a subscriber of the list variable saw: the list in the variable and its
// change kind, once per notification.
struct Told {
  CObject* value;
  int32_t kind;
};
std::vector<Told> gTold;
// The variable the list is bound to. AddNote gets its address, and the viewer reads it when a
// notification arrives.
CObject* gValue = nullptr;
// Gives the viewer access to the change kind. It has to follow the fixture's list, down to null
// once the list is deleted, or NoteChanged would ask a deleted list.
CNamedList* gList = nullptr;

class Viewer : public Link {
 public:
  ~Viewer() override = default;
  // Copies both values at the moment of the call, so gTold keeps what each notification saw even
  // if the list changes later.
  void NoteChanged(int16_t) override {
    gTold.push_back({gValue, gList != nullptr ? gList->GetChangeKind() : 0});
  }
};

class NamedListTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    gTold.clear();
    gValue = nullptr;
    gActivated = 0;
    notify = NewNotify();
    SetNotify("Applicat", notify);
    variable = AddNote(notify, "TestListNote", &gValue, MakeTag("CLST"));
    viewer = CObject::New<Viewer>();
    HookNote(notify, viewer, MakeTag("CLST"), "TestListNote");
    journal = NewJournal(kJournalCapacity);
    SetJournal("Applicat", journal);
    // The list is bound through the index AddNote returned, so it can be made only after the
    // variable is added.
    gList = list = NewNamedList(variable);
  }
  void TearDown() override {
    // The list goes while the notifier is still installed. A test that has deleted the list itself
    // sets the pointer to null, so it isn't deleted twice.
    if (list != nullptr) PtrListDeleteAll(list);
    ResetBlockUndo();
    SetJournal("Applicat", nullptr);
    journal->Delete();
    SetNotify("Applicat", nullptr);
    notify->Delete();
    viewer->Delete();
    CoreTest::TearDown();
  }
  Item* Append(const char* name) {
    auto* item = CObject::New<Item>();
    item->SetName(name);
    CListAppend(list, item);
    return item;
  }
  std::string Names() const {
    std::string out;
    char name[kNamedObjectNameSize];
    // Positions run from 1 to Count; 0 is no item.
    for (int32_t i = 1; i <= list->Count(); ++i) {
      list->GetNameAt(i, name);
      out += std::string(i > 1 ? "," : "") + name;
    }
    return out;
  }
  std::string Current() const {
    char name[kNamedObjectNameSize] = "";
    // An empty string means that no item is current, and the case table uses it that way.
    if (DDNode* c = list->GetCurrent(1)) c->GetName(name);
    return name;
  }

 public:
  // Public because the lambdas in the case table reach the list through a NamedListTest reference,
  // and code in the derived class that TEST_F makes may not use protected members that way.
  Notify* notify = nullptr;
  Viewer* viewer = nullptr;
  Journal* journal = nullptr;
  CNamedList* list = nullptr;
  int16_t variable = -1;
};

TEST_F(NamedListTest, EachOperationLeavesTheListAndTellsTheSubscribersAsItShould) {
  struct Case {
    const char* what;
    const char* names;  // the list before, the second item current
    std::function<void(NamedListTest&)> act;
    const char* after;
    const char* current;
    int32_t told;  // notifications
    int32_t kind;  // change kind of the last one
  };
  // Sorting b,A,a gives a,A,b and leaves A current, since the current item is a node and not a
  // position. In a,A,b,B10,B2 the names are in order already, 1 coming before 2, so nobody is
  // told. SortByName returns the number of items even when it moves none. Deleting the current
  // item with RemoveItem leaves no current item, while the undoable delete selects the first.
  const std::vector<Case> cases = {
      {"publish", "a,b,c", [](NamedListTest& t) { t.list->Publish(); }, "a,b,c", "b", 1, kListChangeContents},
      {"make current", "a,b,c",
       [](NamedListTest& t) { t.list->SetCurrent(t.list->FindByName("c")); }, "a,b,c", "c", 1, kListChangeCurrent},
      {"select by index tells nobody", "a,b,c", [](NamedListTest& t) { t.list->SelectAt(3); }, "a,b,c", "c", 0, 0},
      {"select out of range", "a,b,c", [](NamedListTest& t) { t.list->SelectAt(4); }, "a,b,c", "", 0, 0},
      {"delete the current item", "a,b,c",
       [](NamedListTest& t) { t.list->RemoveItem(t.list->FindByName("b")); }, "a,c", "", 0, 0},
      {"delete another item", "a,b,c",
       [](NamedListTest& t) { t.list->RemoveItem(t.list->FindByName("c")); }, "a,b", "b", 0, 0},
      {"delete an item of no list", "a,b,c",
       [](NamedListTest& t) {
         auto* stray = CObject::New<Item>();
         // The stray item must survive this call, since the next line deletes it.
         t.list->RemoveItem(stray);
         stray->Delete();
       },
       "a,b,c", "b", 0, 0},
      {"sort that changes the order", "b,A,a",
       [](NamedListTest& t) { EXPECT_EQ(t.list->SortByName(kSortByName), 3); }, "a,A,b", "A", 1,
       kListChangeContents},
      {"sort of a sorted list", "a,A,b,B10,B2",
       [](NamedListTest& t) { EXPECT_EQ(t.list->SortByName(kSortByName), 5); }, "a,A,b,B10,B2", "A", 0, 0},
      {"sort in another mode", "c,b,a", [](NamedListTest& t) { EXPECT_EQ(t.list->SortByName(2), 3); }, "c,b,a", "b",
       0, 0},
      {"bind -1", "a,b,c",
       [](NamedListTest& t) {
         // Without a variable there is nobody to tell, so neither call below adds a notification,
         // but the current item still changes to a.
         t.list->SetVariableIndex(-1);
         t.list->Publish();
         t.list->SetCurrent(t.list->FindByName("a"));
       },
       "a,b,c", "a", 0, 0},
      {"delete the current item undoably", "a,b,c", [](NamedListTest& t) { t.list->DeleteCurrentUndoable(); },
       "a,c", "a", 1, kListChangeContents},
      {"duplicate the current item undoably", "Red,b",
       [](NamedListTest& t) { t.list->DuplicateCurrentUndoable(); }, "Red,b,bi", "bi", 1, kListChangeContents},
      {"new from the first", "Red,b", [](NamedListTest& t) { t.list->NewFromFirst(); }, "Red,Redi,b", "Redi", 1,
       kListChangeContents},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PtrListDeleteAll(list);
    // Steps of the case before may hold its deleted item, so the journal is emptied before the
    // next list is made.
    ClearJournal(journal);
    gList = list = NewNamedList(variable);
    std::string names = c.names;
    // For "a,b,c", five characters long, at takes the values 0, 2 and 4, and 6 ends the loop.
    // Behind the last comma find gives npos, which min turns into the length, so the last name is
    // appended too.
    for (size_t at = 0; at <= names.size();) {
      const size_t comma = std::min(names.find(',', at), names.size());
      Append(names.substr(at, comma - at).c_str());
      at = comma + 1;
    }
    // Set in the field itself, so that preparing a case neither activates an item nor notifies.
    // Each case lists at least two names, so position 2 exists.
    list->current = dynamic_cast<DDNode*>(static_cast<CObject*>(CListGetAt(list, 2)));
    // Whatever was told while the list was being filled doesn't count for the case.
    gTold.clear();
    c.act(*this);
    EXPECT_EQ(Names(), c.after);
    EXPECT_EQ(Current(), c.current);
    // An ASSERT, because back() below must not run on an empty vector. When it fails, the cases
    // after this one don't run.
    ASSERT_EQ(static_cast<int32_t>(gTold.size()), c.told);
    if (c.told > 0) {
      EXPECT_EQ(gTold.back().kind, c.kind);
      if (c.kind == kListChangeContents) {
        EXPECT_EQ(gTold.back().value, list) << "the variable holds the list";
      }
    }
  }
}

TEST_F(NamedListTest, FindsTextsAndIndexesByExactName) {
  Append("Red");
  Append("red");
  Append("Red");
  // Upper and lower case are told apart, and of two items with the same name the first one
  // answers: Red is at 1 and 3 and gives 1. A name that isn't there gives 0.
  EXPECT_EQ(list->IndexOfName("red"), 2);
  EXPECT_EQ(list->IndexOfName("Red"), 1);
  EXPECT_EQ(list->IndexOfName("RED"), 0);
  EXPECT_EQ(list->FindByName("Blue"), nullptr);
  // Filled beforehand, so the empty results show that a position outside 1 to 3 still writes the
  // buffer.
  char name[kNamedObjectNameSize] = "x";
  list->GetNameAt(0, name);
  EXPECT_STREQ(name, "");
  list->GetNameAt(4, name);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(list->IndexOfCurrent(), 0);
  EXPECT_EQ(list->SelectAt(2), list->FindByName("red"));
  EXPECT_EQ(gActivated, 1) << "selecting activates the item";
  EXPECT_EQ(list->IndexOfCurrent(), 2);
  EXPECT_EQ(list->GetCurrent(2), nullptr) << "only position 1 answers";
}

TEST_F(NamedListTest, DeletingAndDuplicatingUndoAndRedoAndTheLeftItemIsFreed) {
  Append("a");
  Append("Red");
  Append("c");
  list->SelectAt(2);
  list->DuplicateCurrentUndoable();
  EXPECT_EQ(Names(), "a,Red,Redi,c");
  UndoStep(journal);
  EXPECT_EQ(Names(), "a,Red,c");
  RedoStep(journal);
  EXPECT_EQ(Names(), "a,Red,Redi,c");

  // Duplicating makes the copy the current item, so Red is selected again before the delete.
  list->SelectAt(2);
  list->DeleteCurrentUndoable();
  EXPECT_EQ(Names(), "a,Redi,c");
  EXPECT_EQ(Current(), "a") << "the first item is selected";
  UndoStep(journal);
  EXPECT_EQ(Names(), "a,Red,Redi,c") << "back at its old place";
  RedoStep(journal);
  EXPECT_EQ(Names(), "a,Redi,c");
  // The journal holds the deleted item; clearing it frees the item (the leak check
  // at the end finds one that is not).
  ClearJournal(journal);

  // Undoing the duplicate after the list is gone does nothing.
  list->SelectAt(1);
  list->DuplicateCurrentUndoable();
  PtrListDeleteAll(list);
  // Keeps TearDown from deleting the list a second time and the viewer from asking it for a change
  // kind. The steps left in the journal still refer to the list, and running them must do no harm.
  gList = list = nullptr;
  UndoStep(journal);
  RedoStep(journal);
  EXPECT_EQ(gValue, nullptr) << "a deleted list is no longer in its variable";
}

TEST_F(NamedListTest, CollationSortsCaseAfterLettersAndSymbolsBeforeDigits) {
  // A negative result puts the first name first. Plain byte order would fail four of these checks:
  // it has A (65) before a (97), B before a, 1 (49) before the underscore (95), and ABc before
  // abC.
  EXPECT_LT(CollateNames("a", "A"), 0);
  EXPECT_LT(CollateNames("A", "b"), 0);
  EXPECT_GT(CollateNames("B", "a"), 0);
  EXPECT_LT(CollateNames("_x", "1"), 0);
  EXPECT_LT(CollateNames("9", "a"), 0);
  EXPECT_LT(CollateNames("ab", "abc"), 0);
  EXPECT_EQ(CollateNames("Same", "Same"), 0);
  // The letters are the same, so case decides, and it does so at the first place: a comes before
  // A, and the C against c at the end no longer counts.
  EXPECT_LT(CollateNames("abC", "ABc"), 0) << "the first difference of case decides";
}

}  // namespace
