/*
 * Runs the linked list through a node that carries one character, so an order of nodes can be
 * compared as a string. Filled builds a list from a string, and HeadToTail walks it and checks
 * owners, back links, tail and count on the way, so each comparison of order tests the structure
 * too.
 */
#include <string>

#include <gtest/gtest.h>

#include "core/LList.h"
#include "core/LNode.h"
#include "CoreTestSupport.h"

namespace {

class Step : public LNode {
 public:
  explicit Step(char n) : name(n) {}
  CObject* Clone() const override { return CloneBlock(*this); }
  char name;
};

class LinkedListTest : public CoreTest {
 protected:
  static std::string HeadToTail(const LList* list) {
    std::string s;
    const LNode* last = nullptr;
    for (LNode* n = LListHead(list); n != nullptr; n = LNodeNext(n)) {
      EXPECT_EQ(n->owner, list);
      EXPECT_EQ(LNodePrev(n), last);
      s += static_cast<Step*>(n)->name;
      last = n;
    }
    // For an empty list last is still null, and so must the tail be.
    EXPECT_EQ(LListTail(list), last);
    EXPECT_EQ(LListCount(list), static_cast<int16_t>(s.size()));
    return s;
  }
  LList* Filled(const char* names) {
    LList* list = CObject::New<LList>();
    // Each node goes in at the head, so the list reads as the reverse of names.
    for (const char* c = names; *c; ++c) LNodeInit(CObject::New<Step>(*c), list);
    return list;
  }
};

TEST_F(LinkedListTest, NodesGoInAtTheFront) {
  LList* list = Filled("abc");
  EXPECT_EQ(HeadToTail(list), "cba");
  LListDelete(list);
}

TEST_F(LinkedListTest, DeletingNodesKeepsHeadTailAndCount) {
  LList* list = Filled("abc");
  LNodeDelete(LListHead(list)->next);  // b
  EXPECT_EQ(HeadToTail(list), "ca");
  LNodeDelete(LListTail(list));
  EXPECT_EQ(HeadToTail(list), "c");
  LNodeDelete(LListHead(list));
  EXPECT_EQ(LListHead(list), nullptr);
  EXPECT_EQ(LListTail(list), nullptr);
  EXPECT_EQ(LListCount(list), 0);
  LListDelete(list);
}

TEST_F(LinkedListTest, CloneKeepsTheOrderWithNodesOfItsOwn) {
  LList* list = Filled("abcd");
  LList* copy = LListClone(list);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(HeadToTail(copy), "dcba");
  EXPECT_NE(LListHead(copy), LListHead(list));
  // The original goes first: if the copy shared nodes with it, the walk below would meet freed
  // memory.
  LListDelete(list);
  EXPECT_EQ(HeadToTail(copy), "dcba");
  LListDelete(copy);
}

TEST_F(LinkedListTest, CloneThatRunsOutOfMemoryLeavesNothing) {
  LList* list = Filled("abcd");
  // A copy takes one list and four nodes, five objects, so 0 to 4 moves the failure through each
  // of them.
  for (int32_t after = 0; after < 5; ++after) {
    MemSetTest(1);
    MemSetFailure(after, 0.0);
    EXPECT_EQ(LListClone(list), nullptr) << after;
    MemSetTest(0);
    ResetErrorHandler(kErrMemory);
  }
  EXPECT_EQ(HeadToTail(list), "dcba");
  LListDelete(list);
}

TEST_F(LinkedListTest, NodeWithoutListHasNoLinks) {
  Step* s = CObject::New<Step>('s');
  LNodeInit(s, nullptr);
  EXPECT_EQ(s->owner, nullptr);
  EXPECT_EQ(s->GetTag(), MakeTag("LNOD"));
  LNodeDelete(s);
}

}  // namespace
