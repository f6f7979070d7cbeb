/*
 * Checks the object helpers, which reach an object's matrices, bounds and flags through a table of
 * callbacks. The callbacks in kOps serve a simple Shape node, and the fixture installs the table
 * in SetUp and takes it out in TearDown. The tests cover view matrices passed from parent to
 * child, flags written over part of a tree, a tolerance scaled by object size, the pending-error
 * query and a byte copy.
 */
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ObjectHelpers.h"
#include "core/TNode.h"
#include "platform/korvath/Mat.h"
#include "CoreTestSupport.h"

namespace {

// A geometric object as the helpers see it.
class Shape : public TNode {
 public:
  explicit Shape(char n) : name(n) {
    MatIdent(4, local);
    MatIdent(4, view);
    MatIdent(4, inverse);
    MatIdent(4, toWorld);
  }
  char name;
  int32_t objFlags = 0;
  Matrix4 local, view, inverse, toWorld;
  double minimum[3] = {0, 0, 0};
  double maximum[3] = {0, 0, 0};
};

std::string gMarked;  // the order in which flags were written
// The cast is not checked, so the nodes handed to these callbacks must be Shapes.
Shape* AsShape(TNode* node) { return static_cast<Shape*>(node); }
void GetLocal(TNode* o, double* m) { MatCopy(4, AsShape(o)->local, m); }
void GetView(TNode* o, double* m) { MatCopy(4, AsShape(o)->view, m); }
void SetView(TNode* o, const double* m) { MatCopy(4, m, AsShape(o)->view); }
void SetInverse(TNode* o, const double* m) { MatCopy(4, m, AsShape(o)->inverse); }
void GetToWorld(TNode* o, double* m) { MatCopy(4, AsShape(o)->toWorld, m); }
void GetBounds(TNode* o, double* lo, double* hi) {
  const Shape* shape = AsShape(o);
  for (int i = 0; i < 3; ++i) {
    lo[i] = shape->minimum[i];
    hi[i] = shape->maximum[i];
  }
}
// Each call adds the node's name to gMarked, so the string gives the order of visits. The tests
// read objFlags directly, which leaves that record undisturbed.
int32_t* Flags(TNode* node) {
  gMarked += AsShape(node)->name;
  return &AsShape(node)->objFlags;
}
// The entries are matched by position. GetLocal, GetView and GetToWorld have the same signature,
// as do SetView and SetInverse, so swapping two of them would still compile.
const ObjectHelperOps kOps = {GetLocal, GetView, SetView, SetInverse, GetToWorld, GetBounds, Flags};

class ObjectHelpersTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    SetObjectHelperOps(&kOps);
    gMarked.clear();
  }
  void TearDown() override {
    SetObjectHelperOps(nullptr);
    CoreTest::TearDown();
  }
  Shape* Make(char name, TNode* parent = nullptr) {
    Shape* s = CObject::New<Shape>(name);
    if (parent != nullptr) s->Attach(parent, kAttachLast);
    return s;
  }
};

TEST_F(ObjectHelpersTest, ErrorPendingLooksAtMemoryModelAndClass14Only) {
  const struct {
    int32_t errClass;
    int32_t pending;
  } cases[] = {{kErrMemory, 1}, {kErrModel, 1}, {kErrTranslator, 1},
               {kErrStreamIO, 0}, {kErrStreamFormat, 0}, {kErrScript, 0}};
  EXPECT_EQ(ErrorPending(), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.errClass);
    ErrRecord record{kSevError, 1, 1, 0, nullptr, 0};
    ErrSet(c.errClass, &record);
    EXPECT_EQ(ErrorPending(), c.pending);
    // Without this reset, an error left by one of the first classes would still count as pending
    // in the cases that expect 0.
    ResetErrorHandler(c.errClass);
  }
}

TEST_F(ObjectHelpersTest, TheViewMatrixFollowsTheParents) {
  Shape* root = Make('r');
  Shape* child = Make('c', root);
  const double twice[3] = {2, 2, 2};
  const double move[3] = {1, 2, 3};
  MatScale(4, root->view, twice, root->view);
  MatTranslate(4, child->local, move, child->local);

  UpdateObjectTransform(root);  // no parent: nothing changes
  EXPECT_EQ(root->view[0], 2.0);
  // The root's view is scaled by 2, yet its inverse stays the identity: without a parent neither
  // matrix is computed.
  EXPECT_EQ(root->inverse[0], 1.0);

  UpdateObjectTransform(child);
  Matrix4 expected;
  // The order matters: the child's local matrix is on the left and the parent's view on the right.
  MatMul4(child->local, root->view, expected);
  for (int i = 0; i < 16; ++i) EXPECT_DOUBLE_EQ(child->view[i], expected[i]) << i;
  Matrix4 product;
  MatMul4(child->view, child->inverse, product);
  // In a 4x4 matrix stored as 16 numbers, the indexes 0, 5, 10 and 15 are the diagonal, which i %
  // 5 == 0 picks out. The small tolerance allows for rounding in the inverse.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(product[i], i % 5 == 0 ? 1.0 : 0.0, 1e-12) << i;
  EXPECT_EQ(ObjLocked(root), 0);
  EXPECT_EQ(ObjLocked(child), 0);

  // A flattened object has no inverse: it gets the identity, not what was there.
  MatClear(4, child->local);
  // A value the identity does not contain, so a stale inverse would show up.
  child->inverse[0] = 42;
  UpdateObjectTransform(child);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(child->inverse[i], i % 5 == 0 ? 1.0 : 0.0) << i;
  root->DeleteTree();
}

TEST_F(ObjectHelpersTest, MarkSubtreeCoversLaterSiblingsChildrenFirst) {
  //        P
  //   a    b      c
  //       d e     f
  //       g
  Shape* p = Make('P');
  Shape* a = Make('a', p);
  Shape* b = Make('b', p);
  Shape* c = Make('c', p);
  Shape* d = Make('d', b);
  Make('e', b);
  Make('g', d);
  Make('f', c);
  a->objFlags = 0x10;
  p->objFlags = 0x10;
  // Sets 0x10 on the subtrees of b and c, ending before P, so that the checks can tell added bits
  // from replaced ones.
  for (TNode* n = FirstPostorderNode(b); n != p; n = NextPostorderNode(n)) AsShape(n)->objFlags = 0x10;

  // From b the walk finishes b's own subtree (g, d, e, b), goes on to the later sibling c (f, c)
  // and stops before the parent. The last argument 1 adds the bits, so 0x10 becomes 0x12.
  MarkSubtree(b, 0x2, 1);
  EXPECT_EQ(gMarked, "gdebfc");
  EXPECT_EQ(a->objFlags, 0x10) << "an earlier sibling is left alone";
  EXPECT_EQ(p->objFlags, 0x10) << "the parent is left alone";
  for (TNode* n = FirstPostorderNode(b); n != p; n = NextPostorderNode(n)) {
    EXPECT_EQ(AsShape(n)->objFlags, 0x12) << AsShape(n)->name;
  }
  // With 0 as the last argument the flags are replaced, so c goes from 0x12 to 0xa. The earlier
  // sibling b keeps 0x12.
  MarkSubtree(c, 0xa, 0);
  EXPECT_EQ(c->objFlags, 0xa);
  EXPECT_EQ(b->objFlags, 0x12);

  gMarked.clear();
  MarkSubtree(p, 0, 0);  // a root: its whole tree
  EXPECT_EQ(gMarked, "agdebfcP");
  p->DeleteTree();
}

TEST_F(ObjectHelpersTest, MarkSubtreeWalksADeepChainWithoutRecursion) {
  Shape* root = Make('r');
  TNode* last = root;
  // A chain this deep could exhaust the stack if each level took a call. With the root it has
  // 100001 nodes, and each must be marked once.
  for (int i = 0; i < 100000; ++i) last = Make('x', last);
  MarkSubtree(root, 0x8, 1);
  EXPECT_EQ(gMarked.size(), 100001u);
  EXPECT_EQ(AsShape(last)->objFlags, 0x8);
  root->DeleteTree();
}

TEST_F(ObjectHelpersTest, TheToleranceScalesWithSizeAndIsAtMostOne) {
  // The result is the tolerance times the largest extent times the scale of the first matrix row,
  // held to at most 1. In the third case the extents are 2, 10 and 3, so 10 * 0.001 gives 0.01; in
  // the fourth, 2 * 3 * 0.01 gives 0.06. An extent or a row that comes to zero, and the negative
  // extents of an inverted box, count as 1.
  const struct {
    const char* what;
    double minimum[3];
    double maximum[3];
    double rowScale;  // the first row of the local-to-world matrix
    double tolerance;
    double expected;
  } cases[] = {
      {"flat object: the third extent", {0, 0, 0}, {0, 0, 4}, 1, 0.01, 0.04},
      {"point object: extent 1", {5, 5, 5}, {5, 5, 5}, 1, 0.01, 0.01},
      {"largest extent", {-1, 0, 0}, {1, 10, 3}, 1, 0.001, 0.01},
      {"scaled by the matrix", {0, 0, 0}, {2, 1, 1}, 3, 0.01, 0.06},
      {"a zero row counts as 1", {0, 0, 0}, {2, 1, 1}, 0, 0.01, 0.02},
      {"above 1 is 1", {0, 0, 0}, {100, 0, 0}, 1, 0.5, 1.0},
      {"an inverted box counts as 1", {1, 1, 1}, {0, 0, 0}, 1, 0.01, 0.01},
  };
  Shape* s = Make('s');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::memcpy(s->minimum, c.minimum, sizeof c.minimum);
    std::memcpy(s->maximum, c.maximum, sizeof c.maximum);
    MatIdent(4, s->toWorld);
    // The rest of the row is zero after MatIdent, so this one element sets the scale of the whole
    // row.
    s->toWorld[0] = c.rowScale;
    EXPECT_NEAR(ObjectRelativeTolerance(c.tolerance, s), c.expected, 1e-12);
  }
  SetObjectHelperOps(nullptr);
  // With no callbacks installed the size can't be asked for, and the tolerance comes back
  // unchanged.
  EXPECT_DOUBLE_EQ(ObjectRelativeTolerance(0.25, s), 0.25);
  s->Delete();
}

TEST_F(ObjectHelpersTest, BlockCopyGoesByteByByteUpward) {
  char to[8] = "-------";
  BlockCopy(to, "abcdef", 3);
  EXPECT_STREQ(to, "abc----");
  BlockCopy(to, "xyz", 0);
  BlockCopy(to, "xyz", -4);
  EXPECT_STREQ(to, "abc----");
  // Overlapping upward, each byte is copied after the one before it was written.
  char overlap[8] = "abcdefg";
  BlockCopy(overlap + 1, overlap, 4);
  // Each step reads the 'a' written by the step before, so positions 1 to 4 all become 'a'. A copy
  // that allowed for the overlap, such as memmove, would give "aabcdfg".
  EXPECT_STREQ(overlap, "aaaaafg");
}

}  // namespace
