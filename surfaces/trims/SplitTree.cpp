/*
 * Keeps integer items in a binary tree that halves a box of one to three dimensions, one axis
 * after another. An item rests at the node whose split its box touches or straddles, or where no
 * further child can be made; insertion and removal find that node by the same descent, so a
 * removal needs the box the item was inserted with. Nodes and their chained buckets live in two
 * record pools and refer to each other by 16-bit index, because records may move when a pool
 * grows. SplitTreeInit must make the root first; without one the public operations do nothing.
 */
#include "surfaces/trims/SplitTree.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "core/RecordPool.h"
#include "model/GeometryHelpers.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Numbers.h"

namespace {

// How deep the current insertion or removal has descended; one for all trees.
int32_t gDescent = 0;
// The descent gives up beyond this many levels, and the item is then neither stored nor removed.
constexpr int32_t kMostDescents = 14;
// Links between records are int16_t, so a larger index could not be stored in them.
constexpr int32_t kMostRecords = 0x7fff;

// The bucket's header plus four bytes per item, with room for at least one.
int32_t BucketBytes(int32_t capacity) {
  return static_cast<int32_t>(offsetof(SplitTreeBucket, items)) + 4 * std::max(capacity, 1);
}

}  // namespace

SplitTree* NewSplitTree() {
  auto* tree = CObject::New<SplitTree>();
  return tree;
}

void DeleteSplitTree(SplitTree* tree) {
  if (tree != nullptr) tree->Delete();
}

void SplitTree::Delete() {
  // Outstanding locks are released before a pool is deleted, and each member is cleared through
  // its address.
  for (RecordPool** pool : {&nodePool, &bucketPool}) {
    if (*pool != nullptr) {
      while ((*pool)->lockCount > 0) PoolUnlock(*pool);
      (*pool)->Delete();
    }
    *pool = nullptr;
  }
  root = -1;
  CObject::Delete();
}

// The pointer holds only until the pool next grows, so callers keep the index and look the record
// up again after an allocation.
SplitTreeNode* SplitTree::Node(int32_t index) const {
  if (nodePool == nullptr || index < 0) return nullptr;
  return static_cast<SplitTreeNode*>(PoolRecordPtr(nodePool, index));
}

SplitTreeBucket* SplitTree::Bucket(int32_t index) const {
  if (bucketPool == nullptr || index < 0) return nullptr;
  return static_cast<SplitTreeBucket*>(PoolRecordPtr(bucketPool, index));
}

void SplitTree::Lock() {
  if (nodePool != nullptr) PoolLock(nodePool);
  if (bucketPool != nullptr) PoolLock(bucketPool);
}

// Releases in the reverse order of Lock.
void SplitTree::Unlock() {
  if (bucketPool != nullptr) PoolUnlock(bucketPool);
  if (nodePool != nullptr) PoolUnlock(nodePool);
}

void SplitTree::SplitTreeInit(int32_t dims, const double* bounds, int32_t depth, int32_t capacity) {
  if (dims < 1 || dims > 3 || bounds == nullptr) {
    PostError(kErrTools, kSplitTreeErrDimensions);
    return;
  }
  dimensions = static_cast<uint8_t>(dims);
  bucketCapacity = std::max(capacity, 1);
  maxDepth = std::clamp(depth, kSplitTreeMinDepth, kSplitTreeMaxDepth);
  // Sized for a full tree of maxDepth levels: a depth of 3 gives (1 << 3) - 1 = 7 nodes, that is 1
  // + 2 + 4.
  nodePool = NewRecordPool(sizeof(SplitTreeNode), (1 << maxDepth) - 1);
  bucketPool = NewRecordPool(BucketBytes(bucketCapacity), bucketCapacity);
  if (nodePool == nullptr || bucketPool == nullptr) return;
  PoolLock(nodePool);
  SplitTreeMakeRoot(-1, maxDepth, bounds);
  PoolUnlock(nodePool);
}

void SplitTree::SplitTreeMakeRoot(int32_t parentIndex, int32_t depth, const double* bounds) {
  if (parentIndex >= 0 || depth <= 0 || nodePool == nullptr) return;
  int32_t index = -1;
  auto* node = static_cast<SplitTreeNode*>(PoolAllocPtr(nodePool, &index));
  if (node == nullptr || index > kMostRecords) {
    PostError(kErrTools, kSplitTreeErrNoRoot);
    return;
  }
  std::memset(node, 0, sizeof *node);
  std::memcpy(node->bounds, bounds, sizeof(double) * 2 * dimensions);
  node->axis = 0;
  // Bounds hold all the lows, then all the highs. In two dimensions {0, 0, 8, 4} splits x at (0 +
  // 8) / 2 = 4.
  node->split = (bounds[0] + bounds[dimensions]) / 2;
  node->self = static_cast<int16_t>(index);
  node->level = 1;
  node->low = node->high = node->firstBucket = -1;
  root = static_cast<int16_t>(index);
}

// Makes one half of a node's box as a child that splits on the next axis. From {0, 0, 8, 4} split
// at x = 4, the high child gets {4, 0, 8, 4} and splits y at (0 + 4) / 2 = 2. At maxDepth no child
// is made, and on a failed allocation the link stays -1, so the item remains in the parent.
void SplitTree::MakeChild(int32_t index, bool high) {
  SplitTreeNode* n = Node(index);
  if (n == nullptr || n->level >= maxDepth) return;
  int32_t made = -1;
  auto* c = static_cast<SplitTreeNode*>(PoolAllocPtr(nodePool, &made));
  if (c != nullptr && made > kMostRecords) {
    PoolFree(nodePool, made);
    c = nullptr;
  }
  n = Node(index);  // the pool may have grown
  if (c == nullptr) {
    (high ? n->high : n->low) = -1;
    return;
  }
  (high ? n->high : n->low) = static_cast<int16_t>(made);
  std::memset(c, 0, sizeof *c);
  std::memcpy(c->bounds, n->bounds, sizeof c->bounds);
  const int32_t a = n->axis;
  if (high) {
    c->bounds[a] = n->split;
  } else {
    c->bounds[dimensions + a] = n->split;
  }
  c->axis = static_cast<uint8_t>((a + 1) % dimensions);
  c->split = (c->bounds[c->axis] + c->bounds[dimensions + c->axis]) / 2;
  c->level = static_cast<int16_t>(n->level + 1);
  c->self = static_cast<int16_t>(made);
  c->low = c->high = c->firstBucket = -1;
}

void SplitTree::SplitTreeMakeLowChild(int32_t node) { MakeChild(node, false); }
void SplitTree::SplitTreeMakeHighChild(int32_t node) { MakeChild(node, true); }

// Goes down only while the box lies wholly on one side of the split, making missing children on
// the way. With a split at 4, the range 1 to 3 goes low, 5 to 7 goes high, and 3 to 5 or 1 to 4
// stays here.
int32_t SplitTree::SplitTreeFindNode(int32_t node, const double* box) {
  if (node == -1) {
    PostError(kErrTools, kSplitTreeErrNoNode);
    return -1;
  }
  SplitTreeNode* n = Node(node);
  if (n == nullptr) return node;
  // This return leaves the counter raised, which is why every insertion and removal resets it
  // first.
  if (++gDescent > kMostDescents) return -1;
  const int32_t a = n->axis;
  int32_t result = node;
  if (FpRCmp(box[dimensions + a], n->split) < 0) {
    if (n->low < 0) SplitTreeMakeLowChild(node);
    // Making the child may have moved this node, so the old pointer can't be used.
    n = Node(node);
    if (n->low >= 0) result = SplitTreeFindNode(n->low, box);
  } else if (FpRCmp(box[a], n->split) > 0) {
    if (n->high < 0) SplitTreeMakeHighChild(node);
    n = Node(node);
    if (n->high >= 0) result = SplitTreeFindNode(n->high, box);
  }
  --gDescent;
  return result;
}

void SplitTree::SplitTreeAddToNode(int32_t node, int32_t item) {
  SplitTreeNode* n = Node(node);
  if (n == nullptr || bucketPool == nullptr) return;
  // Takes an empty bucket that points back to the given one; the caller links it forward. It
  // answers -1 if no record can be had or its index is too large.
  auto fresh = [this](int32_t previous) -> int32_t {
    int32_t index = -1;
    auto* b = static_cast<SplitTreeBucket*>(PoolAllocPtr(bucketPool, &index));
    if (b == nullptr) return -1;
    if (index > kMostRecords) {
      PoolFree(bucketPool, index);
      return -1;
    }
    b->count = 0;
    b->self = static_cast<int16_t>(index);
    b->next = -1;
    b->previous = static_cast<int16_t>(previous);
    return index;
  };
  if (n->firstBucket < 0) {
    const int32_t b = fresh(-1);
    if (b < 0) return;
    Node(node)->firstBucket = static_cast<int16_t>(b);
  }
  int32_t at = Node(node)->firstBucket;
  // The first bucket with room is used, so gaps left by removals are filled before the chain
  // grows.
  while (Bucket(at)->count >= bucketCapacity) {
    if (Bucket(at)->next < 0) {
      const int32_t b = fresh(at);
      if (b < 0) return;
      Bucket(at)->next = static_cast<int16_t>(b);
    }
    at = Bucket(at)->next;
  }
  SplitTreeBucket* b = Bucket(at);
  b->items[b->count++] = item;
}

void SplitTree::SplitTreeRemoveFromNode(int32_t node, int32_t item) {
  SplitTreeNode* n = Node(node);
  if (n == nullptr) return;
  for (int32_t at = n->firstBucket; at >= 0; at = Bucket(at)->next) {
    SplitTreeBucket* b = Bucket(at);
    for (int32_t i = b->count - 1; i >= 0; --i)
      if (b->items[i] == item) {
        // The bucket's last item fills the gap, so the order isn't kept: removing 7 from 7, 8, 9
        // leaves 9, 8. One call removes one entry, even if the item is stored twice.
        b->items[i] = b->items[b->count - 1];
        --b->count;
        return;
      }
  }
}

void SplitTree::SplitTreeForEachInNode(int32_t node, SplitTreeCallback callback, void* user) {
  if (Node(node) == nullptr || bucketPool == nullptr) return;
  PoolLock(bucketPool);
  for (int32_t at = Node(node)->firstBucket; at >= 0; at = Bucket(at)->next) {
    int32_t i = 0;
    while (i < Bucket(at)->count) {
      const int32_t item = Bucket(at)->items[i];
      // The callback may remove the item it is given; bucket and count are therefore read afresh
      // after it.
      callback(item, user);
      // Where the callback removed the item, the bucket's last item took its place.
      if (i < Bucket(at)->count && Bucket(at)->items[i] == item) ++i;
    }
  }
  PoolUnlock(bucketPool);
}

void SplitTree::SplitTreeForEachInSubtree(int32_t node, SplitTreeCallback callback, void* user) {
  SplitTreeNode* n = Node(node);
  if (n == nullptr) return;
  // Both links are read before any callback runs, so children that callbacks add to this node are
  // not visited. A link of -1 ends the recursion.
  const int32_t low = n->low, high = n->high;
  SplitTreeForEachInSubtree(low, callback, user);
  SplitTreeForEachInSubtree(high, callback, user);
  SplitTreeForEachInNode(node, callback, user);
}

// Items are reported without a test against the box, as the tree doesn't store their boxes; the
// callback gets candidates and must do any exact test itself.
void SplitTree::SplitTreeQueryNode(int32_t node, const double* box, SplitTreeCallback callback, void* user) {
  if (node < 0 || Node(node) == nullptr) return;
  SplitTreeForEachInNode(node, callback, user);
  // Read after the walk: the callback may have made children.
  const SplitTreeNode* n = Node(node);
  const int32_t a = n->axis;
  const double s = n->split;
  // A query that touches the split looks on both sides: with a split at 4, the range 1 to 3 goes
  // low, 4 to 6 goes both ways and 5 to 7 goes high.
  if (FpRCmp(box[a], s) <= 0) {
    if (FpRCmp(box[dimensions + a], s) < 0) {
      SplitTreeQueryNode(Node(node)->low, box, callback, user);
    } else {
      SplitTreeQueryNode(Node(node)->low, box, callback, user);
      SplitTreeQueryNode(Node(node)->high, box, callback, user);
    }
  } else {
    SplitTreeQueryNode(Node(node)->high, box, callback, user);
  }
}

void SplitTree::SplitTreeInsert(int32_t item, const double* box) {
  if (root < 0 || box == nullptr) return;
  Lock();
  gDescent = 0;
  const int32_t node = SplitTreeFindNode(root, box);
  if (node >= 0) SplitTreeAddToNode(node, item);
  Unlock();
}

// The box must lead to the same node as at insertion, because only that node's buckets are
// searched.
void SplitTree::SplitTreeRemove(int32_t item, const double* box) {
  if (root < 0 || box == nullptr) return;
  Lock();
  gDescent = 0;
  const int32_t node = SplitTreeFindNode(root, box);
  if (node >= 0) SplitTreeRemoveFromNode(node, item);
  Unlock();
}

void SplitTree::SplitTreeQuery(const double* box, SplitTreeCallback callback, void* user) {
  if (root < 0 || box == nullptr || callback == nullptr) return;
  Lock();
  SplitTreeQueryNode(root, box, callback, user);
  Unlock();
}

void SplitTree::SplitTreeForEach(SplitTreeCallback callback, void* user) {
  if (root < 0 || callback == nullptr) return;
  Lock();
  SplitTreeForEachInSubtree(root, callback, user);
  Unlock();
}
