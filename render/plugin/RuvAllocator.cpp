/*
 * Carves small zero-filled blocks out of malloc'ed chunks and passes large requests, or ones the
 * chunks cannot serve, to malloc itself. A signed header in front of each block holds its whole
 * size, header included, and its sign tells used from free. RuvAlloc tries the rover, then walks
 * the chunks, then adds a chunk, and ends at Direct. RuvFree works from the header alone and does
 * not search for the chunk. Chunks go back to the system when the last reference is released.
 */
#include "render/plugin/RuvAllocator.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "render/plugin/RuvGuid.h"

struct RuvAllocatorChunk {
  RuvAllocatorChunk* next;
  uint32_t size;
  uint32_t pad;
};

namespace {

// A multiple of 8 keeps the payloads on the alignment malloc gave the chunk, as long as the chunk
// size is a multiple of 8 too.
constexpr uint32_t kChunkHeader = sizeof(RuvAllocatorChunk);
static_assert(kChunkHeader == 16);

int32_t& HeaderAt(char* p) { return *reinterpret_cast<int32_t*>(p); }

RuvResult AllocatorQuery(void*, const RuvGuid*, void** out) {
  if (out != nullptr) *out = nullptr;
  return kRuvNoInterface;
}
uint32_t AllocatorAddRef(void* self) { return RuvAllocatorAddRef(static_cast<RuvAllocator*>(self)); }
uint32_t AllocatorRelease(void* self) { return RuvAllocatorRelease(static_cast<RuvAllocator*>(self)); }
void* AllocatorAlloc(void* self, uint32_t size) { return RuvAlloc(static_cast<RuvAllocator*>(self), size); }
void AllocatorFree(void* self, void* block) { RuvFree(static_cast<RuvAllocator*>(self), block); }

const RuvAllocatorOps kAllocatorOps = {AllocatorQuery, AllocatorAddRef, AllocatorRelease,
                                       AllocatorAlloc, AllocatorFree};

// Hands out the last c bytes of free block p of b bytes, or all of it when the rest
// would be too small to be a block.
void* Take(RuvAllocator* a, char* p, int32_t b, int32_t c, char* end, uint32_t n) {
  char* block;
  // With b = 64 and c = 24 the front 40 bytes stay free and the block starts at p + 40. With b = c
  // = 24 the rest could not even hold a header, so the whole block goes.
  if (b < c + static_cast<int32_t>(kRuvBlockHeader)) {
    HeaderAt(p) = -b;
    block = p;
  } else {
    HeaderAt(p) = b - c;
    block = p + (b - c);
    HeaderAt(block) = -c;
    a->rover = p;
    a->roverEnd = end;
  }
  std::memset(block + kRuvBlockHeader, 0, n);
  return block + kRuvBlockHeader;
}

void* WalkChunk(RuvAllocator* a, RuvAllocatorChunk* chunk, int32_t c, uint32_t n) {
  char* p = reinterpret_cast<char*>(chunk) + kChunkHeader;
  char* end = reinterpret_cast<char*>(chunk) + chunk->size;
  while (p < end) {
    int32_t h = HeaderAt(p);
    if (h == 0) break;
    if (h < 0) {
      p += -static_cast<int64_t>(h);
      continue;
    }
    // The merge below may swallow the header the rover points at, so the rover is dropped first;
    // Take sets it again when it splits.
    a->rover = nullptr;
    while (p + h < end) {
      const int32_t next = HeaderAt(p + h);
      // A used neighbour ends the merge: headers 24, 40, -16 become one free block of 64.
      if (next <= 0) break;
      h += next;
    }
    HeaderAt(p) = h;
    if (h < c) {
      p += h;
      continue;
    }
    return Take(a, p, h, c, end, n);
  }
  return nullptr;
}

void* Direct(uint32_t c, uint32_t n) {
  char* raw = static_cast<char*>(std::malloc(c));
  if (raw == nullptr) return nullptr;
  // Zero tells RuvFree that this block belongs to malloc and not to a chunk.
  HeaderAt(raw) = 0;
  std::memset(raw + kRuvBlockHeader, 0, n);
  return raw + kRuvBlockHeader;
}

}  // namespace

RuvAllocator* NewRuvAllocator(uint32_t chunkSize, uint32_t directThreshold) {
  void* memory = std::calloc(1, sizeof(RuvAllocator));
  if (memory == nullptr) return nullptr;
  auto* a = new (memory) RuvAllocator{};
  a->ops = &kAllocatorOps;
  a->refs = 1;
  a->chunkSize = chunkSize;
  a->directThreshold = directThreshold;
  return a;
}

uint32_t RuvAllocatorAddRef(RuvAllocator* a) { return ++a->refs; }

uint32_t RuvAllocatorRelease(RuvAllocator* a) {
  if (--a->refs != 0) return a->refs;
  // Blocks still in use inside a chunk go with it. Direct blocks are on no list and last until
  // RuvFree gets them.
  for (RuvAllocatorChunk* chunk = a->chunks; chunk != nullptr;) {
    RuvAllocatorChunk* next = chunk->next;
    std::free(chunk);
    chunk = next;
  }
  a->ops = static_cast<const RuvAllocatorOps*>(RuvReleasedTable());
  std::free(a);
  return 0;
}

void* RuvAlloc(RuvAllocator* a, uint32_t n) {
  // The largest n let through, 0x7FFFFFE0, gives c = 0x7FFFFFE8, so the rounding cannot wrap and
  // the size fits the signed header.
  if (n > 0x7FFFFFF0u - 2 * kRuvBlockHeader) return nullptr;
  // 13 bytes round up to 16 and take 24 with the header; 0 bytes still take a header and give a
  // non-null pointer.
  const uint32_t c = ((n + 7u) & ~7u) + kRuvBlockHeader;
  if (c >= a->directThreshold) {
    if (void* block = Direct(c, n)) return block;
  }
  const auto wanted = static_cast<int32_t>(c);
  if (c + kChunkHeader <= a->chunkSize) {
    // A rover block that was handed out whole has a negative header and fails this test by itself.
    if (a->rover != nullptr && HeaderAt(a->rover) >= wanted)
      return Take(a, a->rover, HeaderAt(a->rover), wanted, a->roverEnd, n);
    for (RuvAllocatorChunk* chunk = a->chunks; chunk != nullptr; chunk = chunk->next) {
      if (void* block = WalkChunk(a, chunk, wanted, n)) return block;
    }
    if (auto* chunk = static_cast<RuvAllocatorChunk*>(std::malloc(a->chunkSize))) {
      chunk->next = a->chunks;
      chunk->size = a->chunkSize;
      chunk->pad = 0;
      // A new chunk starts as one free block: 65520 bytes for a chunk of 65536.
      HeaderAt(reinterpret_cast<char*>(chunk) + kChunkHeader) =
          static_cast<int32_t>(a->chunkSize - kChunkHeader);
      a->chunks = chunk;
      if (void* block = WalkChunk(a, chunk, wanted, n)) return block;
    }
  }
  return Direct(c, n);
}

void RuvFree(RuvAllocator*, void* block) {
  if (block == nullptr) return;
  char* p = static_cast<char*>(block) - kRuvBlockHeader;
  // A positive header means the block is already free, and it is left as it is.
  const int32_t h = HeaderAt(p);
  if (h < 0)
    HeaderAt(p) = -h;
  else if (h == 0)
    std::free(p);
}

bool RuvAllocatorOwns(const RuvAllocator* a, const void* address) {
  // Addresses of unrelated blocks are compared as numbers.
  const auto p = reinterpret_cast<uintptr_t>(address);
  for (const RuvAllocatorChunk* chunk = a->chunks; chunk != nullptr; chunk = chunk->next) {
    const auto start = reinterpret_cast<uintptr_t>(chunk);
    // The first test keeps the subtraction from wrapping for addresses below the chunk.
    if (p >= start && p - start < chunk->size) return true;
  }
  return false;
}

int32_t RuvBlockHeader(const void* block) {
  return *reinterpret_cast<const int32_t*>(static_cast<const char*>(block) - kRuvBlockHeader);
}

namespace {
RuvResult ReleasedSlot(void*, ...) { return kRuvReleased; }
using Slot = RuvResult (*)(void*, ...);
const Slot kReleasedTable[29] = {
    ReleasedSlot, ReleasedSlot, ReleasedSlot, ReleasedSlot, ReleasedSlot, ReleasedSlot,
    ReleasedSlot, ReleasedSlot, ReleasedSlot, ReleasedSlot, ReleasedSlot, ReleasedSlot,
    ReleasedSlot, ReleasedSlot, ReleasedSlot, ReleasedSlot, ReleasedSlot, ReleasedSlot,
    ReleasedSlot, ReleasedSlot, ReleasedSlot, ReleasedSlot, ReleasedSlot, ReleasedSlot,
    ReleasedSlot, ReleasedSlot, ReleasedSlot, ReleasedSlot, ReleasedSlot};
}  // namespace

const void* RuvReleasedTable() { return kReleasedTable; }
