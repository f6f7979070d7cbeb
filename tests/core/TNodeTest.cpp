/*
 * Checks a tree of nodes linked by parent, first child, next and previous sibling. Family builds a
 * parent with lettered children, and Children reads them back as a string while checking that
 * parent and previous links agree with the walk. On this rest the tests for attaching, detaching,
 * deleting, cloning and walking in postorder. A node has to be detached before it can be attached
 * elsewhere; misuse changes nothing and is traced. DeleteTree releases a node with all below it,
 * so nodes that stand alone need a Delete of their own.
 */
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/TNode.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Trace.h"
#include "CoreTestSupport.h"

namespace {

class NamedNode : public TNode {
 public:
  explicit NamedNode(char n) : name(n) {}
  // Copies the letter along with the node, which lets Children read a cloned tree as it reads the
  // original.
  CObject* Clone() const override { return CloneBlock(*this); }
  char name;
};

class TNodeTest : public CoreTest {
 public:
  NamedNode* Make(char name) { return CObject::New<NamedNode>(name); }
  // A parent with children named from `names`, attached in order at the end.
  NamedNode* Family(const char* names) {
    NamedNode* parent = Make('P');
    for (const char* c = names; *c; ++c) Make(*c)->Attach(parent, kAttachLast);
    return parent;
  }
  // Detaches the last child, gives it its parent link back, appends a node (which
  // must really join the list), then moves the detached child to `other`.
  void AppendBesideADetachedChild(NamedNode* parent, NamedNode* other, bool setter) {
    // Child numbers start at 1, so the count is also the number of the last child.
    TNode* last = GetNthChild(parent, CountNodeChildren(parent));
    last->Detach(nullptr, nullptr);
    // The parent link is set either through the function or by writing the field, since the append
    // must come out right both ways.
    if (setter) {
      SetNodeParent(last, parent);
    } else {
      last->parent = parent;
    }
    NamedNode* y = Make('y');
    y->Attach(parent, kAttachLast);
    // For a parent with "abc", c has been detached, so y has to follow b. The parent link alone
    // does not make c a child again, and c must not get y as its next sibling.
    EXPECT_EQ(Children(parent), "aby");
    EXPECT_EQ(last->next, nullptr);
    // The link is taken back before the Attach below, which refuses a node that is already
    // attached.
    SetNodeParent(last, nullptr);
    y->DeleteTree();
    last->Attach(other, kAttachLast);
  }
  static std::string Children(const TNode* parent) {
    std::string s;
    const TNode* last = nullptr;
    // IsNodeLink ends the walk at a null link and also at the pending marker, which is not a node
    // and must not be followed.
    for (TNode* c = parent->firstChild; IsNodeLink(c); c = c->next) {
      EXPECT_EQ(c->parent, parent);
      EXPECT_EQ(c->prev, last) << "previous link does not mirror the next link";
      s += static_cast<NamedNode*>(c)->name;
      last = c;
    }
    return s;
  }
};

struct AttachCase {
  const char* start;
  int32_t position;
  const char* expected;
};

TEST_F(TNodeTest, AttachPutsTheNodeAtItsPosition) {
  // Positions count from 1. Zero and negative values act as 1, and a position past the end
  // appends: with one child, 3 gives the same result as 2.
  const AttachCase cases[] = {
      {"", 0, "x"},        {"", 5, "x"},          {"abc", 0, "xabc"},  {"abc", 1, "xabc"},
      {"abc", -5, "xabc"}, {"abc", 2, "axbc"},    {"abc", 3, "abxc"},  {"abc", 4, "abcx"},
      {"abc", 9, "abcx"},  {"abc", kAttachLast, "abcx"}, {"a", 3, "ax"},
  };
  for (const AttachCase& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " at " + std::to_string(c.position));
    NamedNode* parent = Family(c.start);
    NamedNode* x = Make('x');
    x->Attach(parent, c.position);
    EXPECT_EQ(Children(parent), c.expected);
    // find counts from 0 and node indices from 1: in "abxc" x is found at 2, so its index is 3.
    EXPECT_EQ(GetNodeIndex(x), static_cast<int32_t>(std::string(c.expected).find('x')) + 1);
    parent->DeleteTree();
  }
}

// Appends follow the real end of the list whatever happened to the node appended
// last: moved elsewhere, deleted, or followed by a node put in after it.
TEST_F(TNodeTest, AppendAfterTheLastChildChangedFindsTheRealEnd) {
  struct Case {
    const char* name;
    // The function gets the test as an argument because a lambda turned into a function pointer
    // cannot capture it.
    void (*change)(TNodeTest* t, NamedNode* parent, NamedNode* other);
    const char* expected;
  };
  const Case cases[] = {
      {"last detached", [](TNodeTest*, NamedNode* p, NamedNode* o) {
         // The third child is c. Once it hangs under the other parent, an append that still took
         // it for the last child would put x there instead of after b.
         TNode* last = GetNthChild(p, 3);
         last->Detach(nullptr, nullptr);
         last->Attach(o, kAttachLast);
       }, "abx"},
      {"last deleted", [](TNodeTest*, NamedNode* p, NamedNode*) { GetNthChild(p, 3)->DeleteTree(); }, "abx"},
      {"node put after it", [](TNodeTest* t, NamedNode* p, NamedNode*) { t->Make('d')->Attach(p, 4); }, "abcdx"},
      {"appended elsewhere", [](TNodeTest* t, NamedNode*, NamedNode* o) { t->Make('e')->Attach(o, kAttachLast); },
       "abcx"},
      // Structure undo sets the parent link of a detached node before it links it back.
      {"last detached, parent link set back", [](TNodeTest* t, NamedNode* p, NamedNode* o) {
         t->AppendBesideADetachedChild(p, o, true);
       }, "abx"},
      {"last detached, parent field written", [](TNodeTest* t, NamedNode* p, NamedNode* o) {
         t->AppendBesideADetachedChild(p, o, false);
       }, "abx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NamedNode* parent = Family("abc");
    NamedNode* other = Family("q");
    c.change(this, parent, other);
    Make('x')->Attach(parent, kAttachLast);
    EXPECT_EQ(Children(parent), c.expected);
    parent->DeleteTree();
    other->DeleteTree();
  }
  // A parent deleted alone, and another made in its place, starts empty.
  NamedNode* parent = Family("ab");
  TNode* a = parent->firstChild;
  // Read now, while a is still in the list and its next link leads to b.
  TNode* b = a->next;
  a->Detach(nullptr, nullptr);
  b->Detach(nullptr, nullptr);
  parent->Delete();
  a->Delete();
  b->Delete();
  // The new parent may get the address of the deleted one, so anything still remembered for that
  // address would show up here.
  NamedNode* fresh = Family("yz");
  EXPECT_EQ(Children(fresh), "yz");
  fresh->DeleteTree();
}

TEST_F(TNodeTest, MisusedAttachAndDetachChangeNothingAndAreTraced) {
  std::vector<std::string> traced;
  InitStream();
  SetTraceSink(
      [](const char* line, int32_t length, void* out) {
        // The text is built from the given length, so it does not depend on a closing zero.
        static_cast<std::vector<std::string>*>(out)->emplace_back(line, static_cast<size_t>(length));
      },
      &traced);
  int32_t previousFlag = SetTraceFlag(kTreeTraceFlag, 1);
  InitTrace(kTraceWindow);
  NamedNode* p = Family("ab");
  NamedNode* q = Family("c");
  TNode* a = p->firstChild;
  a->Attach(q, 1);        // already attached
  NamedNode* z = Make('z');
  z->Attach(nullptr, 1);  // no parent
  // Both variables start with something other than the expected null and 0, which shows that a
  // refused Detach still writes its answers.
  TNode* oldParent = p;
  int32_t index = 7;
  NamedNode* lone = Make('l');
  lone->Detach(&oldParent, &index);
  EXPECT_EQ(oldParent, nullptr);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(Children(p), "ab");
  EXPECT_EQ(Children(q), "c");
  auto id = [](const CObject* o) {
    // Eight hexadecimal digits and the closing zero.
    char b[9];
    std::snprintf(b, sizeof b, "%08X", o->GetObjectId());
    return std::string(b);
  };
  EXPECT_EQ(traced, (std::vector<std::string>{
                        "          TNode: Invalid Attach, this = " + id(a) + ", parent = " + id(q),
                        "          TNode: Invalid Attach, this = " + id(z) + ", parent = 00000000",
                        "          TNode: Invalid Detach, this = " + id(lone),
                    }));
  EXPECT_EQ(z->parent, nullptr);
  QuitTrace();
  // The sink is removed before the vector it writes to goes out of scope.
  SetTraceSink(nullptr, nullptr);
  SetTraceFlag(kTreeTraceFlag, previousFlag);
  QuitStream();
  // z and lone never joined a tree, so no DeleteTree below would reach them.
  z->Delete();
  lone->Delete();
  p->DeleteTree();
  q->DeleteTree();
}

TEST_F(TNodeTest, DetachAnswersOldParentAndIndex) {
  NamedNode* p = Family("abc");
  TNode* c = GetNthChild(p, 3);
  TNode* oldParent = nullptr;
  int32_t index = 0;
  c->Detach(&oldParent, &index);
  EXPECT_EQ(oldParent, p);
  // The index is the place the node had before it left, counted from 1.
  EXPECT_EQ(index, 3);
  EXPECT_EQ(Children(p), "ab");
  EXPECT_EQ(GetNthChild(p, 2)->next, nullptr);
  EXPECT_EQ(c->parent, nullptr);
  EXPECT_EQ(c->prev, nullptr);
  // A detached node is no longer released with its old parent, so the test has to delete it.
  c->Delete();

  TNode* a = p->firstChild;
  a->Detach(&oldParent, &index);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(Children(p), "b");
  a->Delete();
  // b is the only child left; detaching it must leave the parent with no first child.
  TNode* b = p->firstChild;
  b->Detach(&oldParent, &index);
  EXPECT_EQ(p->firstChild, nullptr);
  b->Delete();
  p->DeleteTree();
}

TEST_F(TNodeTest, DeleteTreeLeavesTheParentWithOneChildLess) {
  NamedNode* p = Family("abc");
  TNode* b = GetNthChild(p, 2);
  Make('g')->Attach(b, 1);
  Make('h')->Attach(b, 2);
  // Takes g and h along with b and closes the gap: a and c become neighbours, and Children checks
  // that the previous link of c leads to a.
  b->DeleteTree();
  EXPECT_EQ(CountNodeChildren(p), 2);
  EXPECT_EQ(Children(p), "ac");
  p->DeleteTree();
}

TEST_F(TNodeTest, CloneTreeMirrorsLinksAtEveryLevel) {
  NamedNode* root = Family("abc");
  for (int32_t i = 1; i <= 3; ++i) {
    TNode* child = GetNthChild(root, i);
    Make('x')->Attach(child, kAttachLast);
    Make('y')->Attach(child, kAttachLast);
    // Hangs z under x, the first child, so the copy has to be right three levels below the root.
    Make('z')->Attach(GetNthChild(child, 1), kAttachLast);
  }
  NamedNode* sibling = Make('s');
  NamedNode* top = Make('T');
  // Gives the root a parent and a next sibling, so the checks below can tell that the copy takes
  // neither link over.
  root->Attach(top, 1);
  sibling->Attach(top, 2);

  TNode* copy = root->CloneTree();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->parent, nullptr);
  EXPECT_EQ(copy->next, nullptr) << "the root's siblings are not copied";
  EXPECT_EQ(copy->prev, nullptr);
  EXPECT_EQ(Children(copy), "abc");
  for (int32_t i = 1; i <= 3; ++i) {
    TNode* child = GetNthChild(copy, i);
    // Equal letters are not enough: the copy must consist of new nodes, not of links into the
    // original.
    EXPECT_NE(child, GetNthChild(root, i));
    EXPECT_EQ(Children(child), "xy");
    EXPECT_EQ(Children(GetNthChild(child, 1)), "z");
  }
  copy->DeleteTree();
  top->DeleteTree();
}

TEST_F(TNodeTest, CloneTreeThatRunsOutOfMemoryDiscardsThePartialCopy) {
  NamedNode* root = Family("abcd");
  Make('x')->Attach(GetNthChild(root, 2), 1);
  // The tree has six nodes: P, its four children and x. Letting 0 to 5 allocations succeed makes
  // the copy fail at each node in turn.
  for (int32_t after = 0; after < 6; ++after) {
    MemSetTest(1);
    MemSetFailure(after, 0.0);
    EXPECT_EQ(root->CloneTree(), nullptr) << after;
    MemSetTest(0);
    ResetErrorHandler(kErrMemory);
  }
  // Six live blocks are the original tree alone; a piece left over from a failed copy would raise
  // the number.
  EXPECT_EQ(MemGetStats().livePtrs, 6);
  root->DeleteTree();
}

TEST_F(TNodeTest, PostorderWalks) {
  NamedNode* root = Family("ab");
  TNode* a = GetNthChild(root, 1);
  TNode* b = GetNthChild(root, 2);
  NamedNode* c = Make('c');
  c->Attach(a, 1);
  NamedNode* d = Make('d');
  d->Attach(b, 1);
  // The tree is P with a and b, c under a and d under b. Children come before their parent, so the
  // order is c, a, d, b, P.
  EXPECT_EQ(FirstPostorderNode(root), c);
  EXPECT_EQ(NextPostorderNode(c), a);
  EXPECT_EQ(NextPostorderNode(a), d);
  EXPECT_EQ(NextPostorderNode(d), b);
  EXPECT_EQ(NextPostorderNode(b), root);
  EXPECT_EQ(PrevPostorderNode(root), b);
  EXPECT_EQ(PrevPostorderNode(b), d);
  EXPECT_EQ(PrevPostorderNode(d), a) << "previous sibling of the parent";
  // A first leaf whose parent has no previous sibling: none, though a grandparent
  // further up has one.
  EXPECT_EQ(PrevPostorderNode(c), nullptr);
  root->DeleteTree();
}

TEST_F(TNodeTest, PendingMarkersAreNotFollowed) {
  NamedNode* p = Make('P');
  NamedNode* a = Make('a');
  // Set before attaching, to show that Attach to an empty parent does not overwrite the marker.
  a->next = NodeLinkPending();
  a->Attach(p, 1);
  EXPECT_EQ(a->next, NodeLinkPending()) << "the marker stays in place";
  // The marker counts as the end of the list, not as another child.
  EXPECT_EQ(CountNodeChildren(p), 1);
  NamedNode* b = Make('b');
  b->Attach(p, kAttachLast);
  EXPECT_EQ(CountNodeChildren(p), 2);
  // Appending b replaces the marker with a real link.
  EXPECT_EQ(a->next, b);
  // With the marker in place of a first child, a is treated as a leaf, so the walk starts at a
  // itself.
  p->firstChild->firstChild = NodeLinkPending();
  EXPECT_EQ(FirstPostorderNode(p), a);
  // The marker is removed so that the tree is deleted with ordinary links.
  a->firstChild = nullptr;
  p->DeleteTree();
}

TEST_F(TNodeTest, InitNodeMakesTheNodeTheFirstChild) {
  NamedNode* p = Family("ab");
  NamedNode* x = Make('x');
  // Works like attaching at position 1: the existing children move back by one.
  InitNode(x, p);
  EXPECT_EQ(Children(p), "xab");
  NamedNode* y = Make('y');
  // Without a parent the node simply stays unattached, so it is deleted on its own below.
  InitNode(y, nullptr);
  EXPECT_EQ(y->parent, nullptr);
  y->Delete();
  p->DeleteTree();
}

}  // namespace
