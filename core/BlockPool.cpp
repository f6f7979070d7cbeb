#include "core/BlockPool.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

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

// The chunk's bookkeeping sits at its start; blocks follow back to back. A block has
// no header: FreeBlock finds its chunk by address, and a block found in no chunk is
// a block of its own.
struct alignas(16) Chunk {
  int32_t live;   // blocks carved and not yet freed
  int32_t open;   // 1 while blocks are still carved from it
  int32_t bytes;  // the whole chunk
};

static_assert(sizeof(Chunk) == 16, "blocks stay 16-byte aligned");

// Chunks grow from small (a paste of one object) to this size (a document).
constexpr int32_t kFirstChunkBytes = 4096;
constexpr int32_t kLastChunkBytes = 256 * 1024;
// Larger blocks are not worth pooling.
constexpr size_t kLargestPooled = 4096;

struct PoolState {
  int32_t depth = 0;
  Chunk* current = nullptr;
  uint8_t* next = nullptr;
  uint8_t* end = nullptr;
  int32_t chunkBytes = kFirstChunkBytes;
  int32_t liveBlocks = 0;
  std::vector<Chunk*> chunks;  // every chunk held, by address
  size_t lastFound = 0;        // index in chunks of the chunk ChunkOf found last
};

PoolState gPool;

bool Holds(const Chunk* chunk, uintptr_t p) {
  const auto begin = reinterpret_cast<uintptr_t>(chunk);
  return p >= begin + sizeof(Chunk) && p < begin + static_cast<uintptr_t>(chunk->bytes);
}

// The chunk a block was carved from, or null for a block of its own. Blocks are
// mostly freed in the order they were made, so the chunk found last is tried first.
Chunk* ChunkOf(const void* block) {
  const auto p = reinterpret_cast<uintptr_t>(block);
  std::vector<Chunk*>& chunks = gPool.chunks;
  if (gPool.lastFound < chunks.size() && Holds(chunks[gPool.lastFound], p)) return chunks[gPool.lastFound];
  auto after = std::upper_bound(chunks.begin(), chunks.end(), p,
                                [](uintptr_t q, const Chunk* c) { return q < reinterpret_cast<uintptr_t>(c); });
  if (after == chunks.begin() || !Holds(*(after - 1), p)) return nullptr;
  gPool.lastFound = static_cast<size_t>(after - chunks.begin()) - 1;
  return *(after - 1);
}

void ReleaseChunk(Chunk* chunk) {
  std::vector<Chunk*>& chunks = gPool.chunks;
  chunks.erase(std::lower_bound(chunks.begin(), chunks.end(), chunk));
  gPool.lastFound = chunks.size();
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

// Room in the list for one more chunk; false when there is no memory for it.
bool RoomForChunk() {
  try {
    gPool.chunks.reserve(gPool.chunks.size() + 1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// A new current chunk; false, with the memory error posted, when there is no memory.
bool OpenChunk() {
  const int32_t bytes = gPool.chunkBytes;
  // Left uncleared: each block is cleared as it is handed out, while its object is
  // about to be made in it.
  auto* chunk = static_cast<Chunk*>(MemNewPtrUncleared(bytes));
  if (chunk == nullptr) return false;
  std::vector<Chunk*>& chunks = gPool.chunks;
  chunks.insert(std::lower_bound(chunks.begin(), chunks.end(), chunk), chunk);
  gPool.lastFound = chunks.size();
  // The objects carved from it are registered in a table of the chunk's own; without
  // one (no memory for it) they go to the registry's hash as any object does.
  RegisterObjectRange(chunk, static_cast<size_t>(bytes));
  chunk->live = 0;
  chunk->open = 1;
  chunk->bytes = bytes;
  gPool.current = chunk;
  gPool.next = reinterpret_cast<uint8_t*>(chunk) + sizeof(Chunk);
  gPool.end = reinterpret_cast<uint8_t*>(chunk) + bytes;
  ZENTORA_POISON(gPool.next, static_cast<size_t>(gPool.end - gPool.next));
  if (gPool.chunkBytes < kLastChunkBytes) gPool.chunkBytes *= 2;
  return true;
}

// Blocks are small, 16-byte aligned and their sizes multiples of 16: plain stores beat
// the start-up of the string instruction that a memset of unknown size becomes, and
// four to a turn of the loop keep its count low for an object of a kilobyte.
inline void ZeroBlock(uint8_t* block, size_t bytes) {
  const __m128i zero = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 64 <= bytes; i += 64) {
    _mm_store_si128(reinterpret_cast<__m128i*>(block + i), zero);
    _mm_store_si128(reinterpret_cast<__m128i*>(block + i + 16), zero);
    _mm_store_si128(reinterpret_cast<__m128i*>(block + i + 32), zero);
    _mm_store_si128(reinterpret_cast<__m128i*>(block + i + 48), zero);
  }
  for (; i < bytes; i += 16) _mm_store_si128(reinterpret_cast<__m128i*>(block + i), zero);
}

// A block of its own from the memory service.
template <bool clear>
void* OwnBlock(size_t size) {
  return clear ? MemNewPtr(static_cast<int32_t>(size)) : MemNewPtrUncleared(static_cast<int32_t>(size));
}

// Carves `need` bytes (a multiple of 16, at least 16) from the current chunk, which
// has room for them.
template <bool clear>
uint8_t* Carve(size_t need) {
  uint8_t* block = gPool.next;
  gPool.next += need;
  ZENTORA_UNPOISON(block, need);
  if constexpr (clear) ZeroBlock(block, need);
  ++gPool.current->live;
  ++gPool.liveBlocks;
  // Chunk memory is never handed out twice.
  return block;
}

// A block from a new chunk; null, with the memory error posted, when there is no
// memory for one.
template <bool clear>
[[gnu::noinline]] void* PooledBlockInNewChunk(size_t size, size_t need) {
  CloseCurrent();
  if (!RoomForChunk()) return OwnBlock<clear>(size);
  if (!OpenChunk()) return nullptr;
  return Carve<clear>(need);
}

template <bool clear>
void* Block(int32_t size) {
  if (gPool.depth > 0 && size >= 0 && static_cast<size_t>(size) <= kLargestPooled && !MemFailureInjectionSet()) {
    // Never empty, so that two blocks never share an address.
    const size_t need = std::max<size_t>(16, (static_cast<size_t>(size) + 15) & ~size_t{15});
    if (static_cast<size_t>(gPool.end - gPool.next) >= need) return Carve<clear>(need);
    return PooledBlockInNewChunk<clear>(static_cast<size_t>(size), need);
  }
  return OwnBlock<clear>(static_cast<size_t>(size));
}

}  // namespace

// The records the objects of a read make (grids, point lists) come from the memory
// service's handle slabs for as long.
void BeginBulkBlocks() {
  ++gPool.depth;
  MemBeginHandleSlabs();
}

void EndBulkBlocks() {
  if (gPool.depth == 0) return;
  MemEndHandleSlabs();
  if (--gPool.depth > 0) return;
  CloseCurrent();
  gPool.chunkBytes = kFirstChunkBytes;
}

BulkBlockStats GetBulkBlockStats() {
  return BulkBlockStats{static_cast<int32_t>(gPool.chunks.size()), gPool.liveBlocks};
}

void* AllocBlock(int32_t size) { return Block<true>(size); }

void* AllocBlockUncleared(int32_t size) { return Block<false>(size); }

void FreeBlock(void* block) {
  if (block == nullptr) return;
  Chunk* chunk = ChunkOf(block);
  if (chunk == nullptr) {
    MemReleasePtr(block);
    return;
  }
  --gPool.liveBlocks;
  // A freed block is never handed out again and stays readable until its chunk goes,
  // which honours DeferMemoryDeletions as the memory service does.
  if (--chunk->live == 0 && chunk->open == 0) ReleaseChunk(chunk);
}
