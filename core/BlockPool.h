#pragma once
// Object blocks made in bulk. A document or clipboard read makes objects by the
// hundred thousand: while a bulk scope is open, AllocBlock carves them from larger
// chunks of the memory service instead of asking it once per object.
//
// Blocks carry no header: FreeBlock finds a block's chunk by its address (a block in
// no chunk is one of its own). A chunk goes back to the memory service once its scope
// has ended and its last block was freed: after the last object of a read is gone,
// the live-block counts are what they were before it. Each chunk is announced to the
// object registry while it lives (RegisterObjectRange), so the objects made in it are
// registered with a bit of the chunk's table rather than in the hash.
//
// While the memory service's failure injection is set up (MemSetFailure), every block
// is an allocation of its own, so a test that fails the n-th allocation meets the
// same sequence with or without a scope.

#include <cstdint>

// Scopes nest; blocks are pooled from the outermost Begin to its End. A scope also
// opens the memory service's handle slabs (MemBeginHandleSlabs) for the records its
// objects make.
void BeginBulkBlocks();
void EndBulkBlocks();

class BulkBlockScope {
 public:
  BulkBlockScope() { BeginBulkBlocks(); }
  ~BulkBlockScope() { EndBulkBlocks(); }
  BulkBlockScope(const BulkBlockScope&) = delete;
  BulkBlockScope& operator=(const BulkBlockScope&) = delete;
};

// Figures for tests: open chunks held by the pool (the current one while a scope
// is open, and ended chunks with live blocks) and their live blocks.
struct BulkBlockStats {
  int32_t chunks;
  int32_t liveBlocks;
};
BulkBlockStats GetBulkBlockStats();
