/*
 * Drives the pointer-list functions through two concrete classes, CCollection and CList, with one
 * lettered object per slot so that a whole list can be compared as a string. The fixture makes the
 * 26 objects before a test runs, Filled appends some of them to a new list, and Letters reads the
 * slots back in order. PtrListFree leaves the items to the fixture, while PtrListClear and
 * PtrListDeleteAll delete them, so a test using those must first null its entries in the fixture's
 * array. Deletions are logged through a file-wide pointer that is set while a test runs.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/CCollection.h"
#include "core/CList.h"
#include "CoreTestSupport.h"

namespace {

std::vector<char>* gDeleted = nullptr;

class Item : public CObject {
 public:
  explicit Item(char n) : name(n) {}
  // The letter is logged before DeleteBlock, because name lives inside the object's own block.
  void Delete() override {
    if (gDeleted) gDeleted->push_back(name);
    DeleteBlock();
  }
  char name;
};

class PointerListTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    gDeleted = &deleted;
    // The letter gives the index, so 'A' is at 0, 'D' at 3 and 'Z' at 25; I() relies on the same
    // mapping.
    for (char c = 'A'; c <= 'Z'; ++c) items[c - 'A'] = CObject::New<Item>(c);
  }
  // Entries that a test has nulled are skipped, since a list has already deleted those items. The
  // log pointer is cleared afterwards, before the vector it points at goes away with the fixture.
  void TearDown() override {
    for (Item* item : items)
      if (item) item->Delete();
    gDeleted = nullptr;
    CoreTest::TearDown();
  }
  void* I(char c) { return items[c - 'A']; }
  // The items of a list as their letters, in slot order.
  static std::string Letters(const CCollection* list) {
    std::string s;
    for (int32_t i = 0; i < PtrListCount(list); ++i) {
      // A null slot is shown as '-', so it still takes up a place in the string.
      auto* item = static_cast<Item*>(PtrListItemAt(list, i));
      s += item ? item->name : '-';
    }
    return s;
  }
  template <class L>
  L* Filled(const char* letters) {
    L* list = CObject::New<L>();
    for (const char* c = letters; *c; ++c) EXPECT_EQ(PtrListAppend(list, I(*c)), 0);
    return list;
  }
  Item* items[26] = {};
  std::vector<char> deleted;
};

TEST_F(PointerListTest, TheNinthAppendGrowsByOneStep) {
  auto* list = Filled<CCollection>("ABCDEFGH");
  // Eight items exactly fill the first step. Doubling would also give 16 next; the 17-item list
  // with capacity 24 further down shows that growth is by steps of 8.
  EXPECT_EQ(list->capacity, 8);
  EXPECT_EQ(PtrListAppend(list, I('I')), 0);
  EXPECT_EQ(list->capacity, 16);
  EXPECT_EQ(Letters(list), "ABCDEFGHI");
  PtrListFree(list);
}

TEST_F(PointerListTest, AListThatCannotGrowSaysSoAndKeepsWhatItHas) {
  // The list is full at eight items, so the next append or insert has to ask for memory.
  auto* list = Filled<CList>("ABCDEFGH");
  MemSetTest(1);
  // The first argument is how many allocations still succeed, here none. It is set again before
  // the other calls that must fail, so they do not depend on what the previous failure left
  // behind.
  MemSetFailure(0, 0.0);
  EXPECT_NE(PtrListAppend(list, I('I')), 0);
  EXPECT_NE(ErrGet(kErrMemory), 0);
  EXPECT_EQ(Letters(list), "ABCDEFGH");
  EXPECT_EQ(list->capacity, 8);
  MemSetFailure(0, 0.0);
  EXPECT_NE(CListInsertAt(list, I('J'), 1), 0);
  MemSetFailure(0, 0.0);
  EXPECT_NE(CListInsertAfter(list, I('J'), I('A')), 0);
  EXPECT_EQ(Letters(list), "ABCDEFGH");
  MemSetTest(0);
  ResetErrorHandler(kErrMemory);
  // The append that was refused now succeeds, which shows that the failed calls left the list
  // usable.
  EXPECT_EQ(PtrListAppend(list, I('I')), 0);
  EXPECT_EQ(Letters(list), "ABCDEFGHI");
  PtrListFree(list);
}

TEST_F(PointerListTest, RemovingFromACollectionMovesTheLastItemIn) {
  auto* collection = Filled<CCollection>("ABC");
  // The last item fills the gap instead of the rest moving down: C takes the slot of A, and ABC
  // becomes CB. Removing an item that is not in the list, such as Z, changes nothing.
  collection->RemoveItem(I('A'));
  EXPECT_EQ(Letters(collection), "CB");
  collection->RemoveItem(I('Z'));
  EXPECT_EQ(Letters(collection), "CB");
  collection->RemoveItem(I('C'));
  collection->RemoveItem(I('B'));
  EXPECT_EQ(PtrListCount(collection), 0);
  EXPECT_NE(collection->items, 0u) << "a collection keeps its handle";
  PtrListFree(collection);
}

TEST_F(PointerListTest, RemovingFromAListKeepsTheOrder) {
  auto* list = Filled<CList>("ABC");
  list->RemoveItem(I('A'));
  EXPECT_EQ(Letters(list), "BC");
  list->RemoveItem(I('C'));
  list->RemoveItem(I('B'));
  EXPECT_EQ(list->items, 0u) << "a list releases its handle with the last item";
  EXPECT_EQ(list->capacity, 0);
  // The handle is gone and the capacity is 0, so this append has to start the storage afresh.
  EXPECT_EQ(PtrListAppend(list, I('D')), 0);
  EXPECT_EQ(Letters(list), "D");
  PtrListFree(list);
}

TEST_F(PointerListTest, RemovingShrinksByAStepWhenWellBelowCapacity) {
  auto* list = Filled<CList>("ABCDEFGHIJKLMNOPQ");  // 17 items, capacity 24
  EXPECT_EQ(list->capacity, 24);
  // Eight removals leave nine items, which still need two steps of 8, so the capacity ends at 16.
  // The check is on the end state, not on which removal gave the step back.
  for (char c : std::string("ABCDEFGH")) list->RemoveItem(I(c));
  EXPECT_EQ(list->capacity, 16);
  EXPECT_EQ(Letters(list), "IJKLMNOPQ");
  PtrListFree(list);
}

struct InsertCase {
  int32_t position;
  const char* expected;
};

TEST_F(PointerListTest, InsertAtPosition) {
  // Positions count from 1, and anything below 1 acts as 1. With three items, 4 is the place after
  // the last one, and 99 is brought back to it.
  const InsertCase cases[] = {{0, "XABC"}, {1, "XABC"}, {-1, "XABC"}, {2, "AXBC"}, {3, "ABXC"},
                              {4, "ABCX"}, {99, "ABCX"}};
  for (const InsertCase& c : cases) {
    auto* list = Filled<CList>("ABC");
    EXPECT_EQ(CListInsertAt(list, I('X'), c.position), 0);
    EXPECT_EQ(Letters(list), c.expected) << c.position;
    PtrListFree(list);
  }
}

TEST_F(PointerListTest, InsertAfterAndLookups) {
  auto* list = Filled<CList>("ABC");
  EXPECT_EQ(CListInsertAfter(list, I('X'), I('B')), 0);
  EXPECT_EQ(Letters(list), "ABXC");
  // Z is not in the list, so there is no place to insert after; the call is refused and the list
  // stays as it was.
  EXPECT_NE(CListInsertAfter(list, I('Y'), I('Z')), 0);
  EXPECT_EQ(Letters(list), "ABXC");
  EXPECT_EQ(CListPosition(list, I('X')), 3);
  EXPECT_EQ(CListPosition(list, I('Z')), -1);
  // CListGetAt and CListPosition count from 1, so 0 and 5 lie outside this list of four.
  // PtrListIndexOf counts from 0, which is why A is at index 0 there.
  EXPECT_EQ(CListGetAt(list, 0), nullptr);
  EXPECT_EQ(CListGetAt(list, 5), nullptr);
  EXPECT_EQ(CListGetAt(list, 4), I('C'));
  EXPECT_EQ(CListFirst(list), I('A'));
  EXPECT_EQ(PtrListIndexOf(list, I('A')), 0);
  EXPECT_EQ(PtrListContains(list, I('C')), 1);
  EXPECT_EQ(PtrListContains(list, I('Z')), 0);
  // The search follows slot order, not letter order: in ABXC the first item above 'B' is X,
  // although C is smaller.
  EXPECT_EQ(PtrListFindFirst(list, [](void* item) -> int32_t { return static_cast<Item*>(item)->name > 'B'; }),
            I('X'));
  std::string visited;
  PtrListForEachWith(
      list, [](void* item, void* out) { *static_cast<std::string*>(out) += static_cast<Item*>(item)->name; },
      &visited);
  EXPECT_EQ(visited, "ABXC");
  PtrListFree(list);
  auto* empty = CObject::New<CList>();
  EXPECT_EQ(PtrListIndexOf(empty, I('A')), -1);
  EXPECT_EQ(CListFirst(empty), nullptr);
  PtrListFree(empty);
}

TEST_F(PointerListTest, ClearAndDeleteAllDeleteTheItemsSkippingNulls) {
  auto* list = Filled<CList>("AB");
  PtrListAppend(list, nullptr);
  PtrListAppend(list, I('C'));
  // The list is about to delete these three items, so the fixture must forget them or TearDown
  // would delete them again.
  items[0] = items[1] = items[2] = nullptr;
  PtrListClear(list);
  EXPECT_EQ(deleted, (std::vector<char>{'A', 'B', 'C'}));
  EXPECT_EQ(PtrListCount(list), 0);
  EXPECT_EQ(list->items, 0u);
  auto* other = Filled<CCollection>("DE");
  items[3] = items[4] = nullptr;
  // PtrListClear left its list object alive, so that one is freed below; `other` is not touched
  // after this call.
  PtrListDeleteAll(other);
  EXPECT_EQ(deleted, (std::vector<char>{'A', 'B', 'C', 'D', 'E'}));
  PtrListFree(list);
}

TEST_F(PointerListTest, CloneHasItsOwnSlots) {
  auto* list = Filled<CList>("ABC");
  auto* copy = static_cast<CList*>(list->Clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetTag(), MakeTag("CLST"));
  // The slots are separate but the items are shared: both lists point at the same A, B and C,
  // which stay with the fixture.
  EXPECT_NE(copy->items, list->items);
  copy->RemoveItem(I('B'));
  EXPECT_EQ(Letters(list), "ABC");
  EXPECT_EQ(Letters(copy), "AC");
  PtrListFree(copy);
  PtrListFree(list);
  auto* collection = Filled<CCollection>("AB");
  auto* copied = static_cast<CCollection*>(collection->Clone());
  EXPECT_EQ(copied->GetTag(), MakeTag("CCLS"));
  EXPECT_EQ(Letters(copied), "AB");
  PtrListFree(copied);
  PtrListFree(collection);
}

}  // namespace
