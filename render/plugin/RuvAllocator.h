#pragma once
// The session's allocator: small plug-in objects come from 64 KiB chunks, large
// blocks straight from the system. Freeing only flips a block's header; free
// neighbours are merged on the next walk. Blocks are 8-byte aligned (an 8-byte
// header in front of each) so that the objects in them may hold pointers.

#include <cstdint>

#include "render/plugin/RuvAbi.h"

struct RuvAllocatorChunk;

struct RuvAllocator {
  const RuvAllocatorOps* ops;
  uint32_t refs;
  RuvAllocatorChunk* chunks;
  char* rover;      // free block where the last split happened, or null
  char* roverEnd;   // end of the rover's chunk
  uint32_t chunkSize;
  uint32_t directThreshold;
};

inline constexpr uint32_t kRuvChunkSize = 65536;
inline constexpr uint32_t kRuvDirectThreshold = 4096;
inline constexpr uint32_t kRuvBlockHeader = 8;

// A new allocator with one reference; null when the system has no memory.
RuvAllocator* NewRuvAllocator(uint32_t chunkSize = kRuvChunkSize,
                              uint32_t directThreshold = kRuvDirectThreshold);
uint32_t RuvAllocatorAddRef(RuvAllocator* allocator);
uint32_t RuvAllocatorRelease(RuvAllocator* allocator);
// n zero-filled bytes, or null.
void* RuvAlloc(RuvAllocator* allocator, uint32_t n);
void RuvFree(RuvAllocator* allocator, void* block);
// True when the address lies inside one of the allocator's chunks.
bool RuvAllocatorOwns(const RuvAllocator* allocator, const void* address);
// The header of a block (tests): negative used, positive free, 0 direct.
int32_t RuvBlockHeader(const void* block);

// An object of type T from the allocator, constructed in place; null on no memory.
template <typename T>
T* RuvNew(RuvAllocator* allocator) {
  void* memory = RuvAlloc(allocator, sizeof(T));
  return memory == nullptr ? nullptr : new (memory) T();
}
template <typename T>
void RuvDelete(RuvAllocator* allocator, T* object) {
  if (object == nullptr) return;
  object->~T();
  RuvFree(allocator, object);
}
