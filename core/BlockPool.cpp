#include "core/BlockPool.h"

#include <cstddef>
#include <cstring>
#include <limits>

#include "core/CObject.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/ObjectRegistry.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define ZENTORA_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define ZENTORA_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define ZENTORA_POISON(p, n) ((void)(p), (void)(n))
#define ZENTORA_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

// The chunk's bookkeeping sits at its start; blocks follow, each after its header.
struct alignas(16) Chunk {
  int32_t live;  // blocks carved and not yet freed
  int32_t open;  // 1 while blocks are still carved from it
};

struct alignas(16) BlockHeader {
  Chunk* chunk;  // null for a block of its own
};

constexpr size_t kHeader = sizeof(BlockHeader);
static_assert(kHeader == 16 && sizeof(Chunk) == 16, "blocks stay 16-byte aligned");

// Chunks grow from small (a paste of one object) to this size (a document).
constexpr int32_t kFirstChunkBytes = 4096;
constexpr int32_t kLastChunkBytes = 64 * 1024;
// Larger blocks are not worth pooling.
constexpr size_t kLargestPooled = 4096;

struct PoolState {
  int32_t depth = 0;
  Chunk* current = nullptr;
  uint8_t* next = nullptr;
  uint8_t* end = nullptr;
  int32_t chunkBytes = kFirstChunkBytes;
  int32_t chunks = 0;
  int32_t liveBlocks = 0;
};

PoolState gPool;

void ReleaseChunk(Chunk* chunk) {
  --gPool.chunks;
  UnregisterObjectRange(chunk);
  MemReleasePtr(chunk);
}

void CloseCurrent() {
  Chunk* chunk = gPool.current;
  if (chunk == nullptr) return;
  // The rest of the chunk is never handed out; it goes back with the chunk unpoisoned.
  ZENTORA_UNPOISON(gPool.next, static_cast<size_t>(gPool.end - gPool.next));
  chunk->open = 0;
  gPool.current = nullptr;
  gPool.next = gPool.end = nullptr;
  if (chunk->live == 0) ReleaseChunk(chunk);
}

bool FailureInjectionSet() { return MemFailureInjectionSet(); }

void* OwnBlock(int32_t size) {
  // The memory service refuses sizes it cannot hold; the header must not make a
  // refused size acceptable.
  if (size < 0 || size > std::numeric_limits<int32_t>::max() - 64) return MemNewPtr(size);
  auto* p = static_cast<uint8_t*>(MemNewPtr(size + static_cast<int32_t>(kHeader)));
  return p != nullptr ? p + kHeader : nullptr;  // the header is zero: no chunk
}

void* PooledBlock(size_t size) {
  const size_t need = kHeader + ((size + 15) & ~size_t{15});
  if (gPool.current == nullptr || static_cast<size_t>(gPool.end - gPool.next) < need) {
    CloseCurrent();
    const int32_t bytes = gPool.chunkBytes;
    // Left uncleared: each block is cleared as it is handed out, while its object is
    // about to be made in it.
    auto* chunk = static_cast<Chunk*>(MemNewPtrUncleared(bytes));
    if (chunk == nullptr) return nullptr;
    ++gPool.chunks;
    // The objects carved from it are registered in a table of the chunk's own; without
    // one (no memory for it) they go to the registry's hash as any object does.
    RegisterObjectRange(chunk, static_cast<size_t>(bytes));
    chunk->live = 0;
    chunk->open = 1;
    gPool.current = chunk;
    gPool.next = reinterpret_cast<uint8_t*>(chunk) + sizeof(Chunk);
    gPool.end = reinterpret_cast<uint8_t*>(chunk) + bytes;
    ZENTORA_POISON(gPool.next, static_cast<size_t>(gPool.end - gPool.next));
    if (gPool.chunkBytes < kLastChunkBytes) gPool.chunkBytes *= 2;
  }
  uint8_t* header = gPool.next;
  gPool.next += need;
  ZENTORA_UNPOISON(header, need);
  std::memset(header, 0, need);
  reinterpret_cast<BlockHeader*>(header)->chunk = gPool.current;
  ++gPool.current->live;
  ++gPool.liveBlocks;
  // Chunk memory is never handed out twice.
  return header + kHeader;
}

}  // namespace

void BeginBulkBlocks() { ++gPool.depth; }

void EndBulkBlocks() {
  if (gPool.depth == 0) return;
  if (--gPool.depth > 0) return;
  CloseCurrent();
  gPool.chunkBytes = kFirstChunkBytes;
}

BulkBlockStats GetBulkBlockStats() { return BulkBlockStats{gPool.chunks, gPool.liveBlocks}; }

void* AllocBlock(int32_t size) {
  if (gPool.depth > 0 && size >= 0 && static_cast<size_t>(size) <= kLargestPooled && !FailureInjectionSet())
    return PooledBlock(static_cast<size_t>(size));
  return OwnBlock(size);
}

void FreeBlock(void* block) {
  if (block == nullptr) return;
  uint8_t* header = static_cast<uint8_t*>(block) - kHeader;
  Chunk* chunk = reinterpret_cast<BlockHeader*>(header)->chunk;
  if (chunk == nullptr) {
    MemReleasePtr(header);
    return;
  }
  --gPool.liveBlocks;
  // A freed block is never handed out again and stays readable until its chunk goes,
  // which honours DeferMemoryDeletions as the memory service does.
  if (--chunk->live == 0 && chunk->open == 0) ReleaseChunk(chunk);
}
