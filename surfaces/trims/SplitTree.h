#pragma once
// A spatial index of axis-aligned boxes in one to three dimensions. Every node owns
// a box and splits it at the middle of one axis, the axes taking turns by level; an
// item sinks to the deepest node whose split does not cut its box. Items are 32-bit
// values (as a rule record indices of the caller's pool); the caller keeps their
// boxes and makes the exact overlap test in its query callback. Children are made on
// demand. A query callback may insert and remove items of the tree it walks.

#include <cstdint>

#include "core/CObject.h"

class RecordPool;

// Errors (class 13): no node for the root; a dimension count outside 1..3; a descent
// asked from no node.
inline constexpr int32_t kSplitTreeErrNoRoot = 10;
inline constexpr int32_t kSplitTreeErrDimensions = 11;
inline constexpr int32_t kSplitTreeErrNoNode = 12;
inline constexpr int32_t kSplitTreeMinDepth = 2;
inline constexpr int32_t kSplitTreeMaxDepth = 15;

using SplitTreeCallback = void (*)(int32_t item, void* user);

struct SplitTreeNode {
  double bounds[6];
  double split;
  int16_t self;
  int16_t level;
  int16_t low;
  int16_t high;
  int16_t firstBucket;
  uint8_t axis;
};

struct SplitTreeBucket {
  int32_t count;
  int16_t self;
  int16_t next;
  int16_t previous;
  int16_t pad;
  int32_t items[1];  // bucket capacity of them
};

class SplitTree : public CObject {
 public:
  // Releases both pools and the tree.
  void Delete() override;

  int32_t SplitTreeFindNode(int32_t node, const double* box);
  void SplitTreeAddToNode(int32_t node, int32_t item);
  void SplitTreeMakeRoot(int32_t parentIndex, int32_t depth, const double* bounds);
  void SplitTreeMakeLowChild(int32_t node);
  void SplitTreeMakeHighChild(int32_t node);
  void SplitTreeRemoveFromNode(int32_t node, int32_t item);
  void SplitTreeForEachInSubtree(int32_t node, SplitTreeCallback callback, void* user);
  void SplitTreeForEachInNode(int32_t node, SplitTreeCallback callback, void* user);
  void SplitTreeQueryNode(int32_t node, const double* box, SplitTreeCallback callback, void* user);
  // Sets the tree up; a dimension count outside 1..3 posts 13/11 and leaves it unset.
  void SplitTreeInit(int32_t dimensions, const double* bounds, int32_t depth, int32_t bucketCapacity);
  void SplitTreeInsert(int32_t item, const double* box);
  void SplitTreeQuery(const double* box, SplitTreeCallback callback, void* user);
  void SplitTreeForEach(SplitTreeCallback callback, void* user);
  // The box must be the one the item was inserted with.
  void SplitTreeRemove(int32_t item, const double* box);

  SplitTreeNode* Node(int32_t index) const;
  SplitTreeBucket* Bucket(int32_t index) const;

  int32_t maxDepth = 0;
  int32_t bucketCapacity = 0;
  RecordPool* nodePool = nullptr;
  RecordPool* bucketPool = nullptr;
  int16_t root = -1;
  uint8_t dimensions = 0;

 private:
  void MakeChild(int32_t node, bool high);
  void Lock();
  void Unlock();
};

// A new tree (not yet set up); null when memory runs out.
SplitTree* NewSplitTree();
void DeleteSplitTree(SplitTree* tree);
