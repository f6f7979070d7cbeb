#pragma once
// A chained hash table of four-byte keys. Entries are records {value, next entry
// index} of a RecordPool that the table keeps locked for its whole life; buckets
// hold the index of their chain's first entry, -1 when empty. Equal keys are not
// detected: a second insert of a key shadows the first.

#include <cstdint>

#include "core/CObject.h"
#include "platform/korvath/Memory.h"

class RecordPool;

// The bucket of a key; answers outside 0..bucket count-1 are refused by the table.
using TagHashFunction = int32_t (*)(const void* key);
// Non-zero when the stored value matches the key.
using TagEqualFunction = int32_t (*)(const void* key, const int32_t* storedValue, void* context);

// The default hash: the key's first two bytes (unsigned, memory order) added, mod 255.
int32_t DefaultTagHash(const void* key);
// The default equality: the four bytes at the key against the four bytes of the
// stored value (the value being the key itself).
int32_t DefaultTagEqual(const void* key, const int32_t* storedValue, void* context);

class TagHashTable : public CObject {
 public:
  TagHashTable() = default;

  void Init() override;
  // Releases the buckets and the entry pool.
  void Delete() override;
  // A copy with its own buckets and entries.
  CObject* Clone() const override;

  int32_t bucketCount = 0;
  MemHandle buckets = 0;
  TagEqualFunction equal = nullptr;
  TagHashFunction hash = nullptr;
  RecordPool* entries = nullptr;
};

// A new, initialised table; null when memory runs out.
TagHashTable* NewTagHashTable(int32_t bucketCount, int32_t expectedEntries, TagEqualFunction equal,
                              TagHashFunction hash);

// Null functions select the defaults. 1, or 0 when memory runs out.
int32_t InitHashTable(TagHashTable* table, int32_t bucketCount, int32_t expectedEntries, TagEqualFunction equal,
                      TagHashFunction hash);
// 1 when the entry was added; 0 for a bucket out of range or no memory.
int32_t HashInsert(TagHashTable* table, const void* key, int32_t value);
// The first stored value of the key's chain that matches, else -1.
int32_t HashFind(const TagHashTable* table, const void* key, void* context);
// Unlinks the first matching entry and returns its record to the pool.
void HashRemove(TagHashTable* table, const void* key, void* context);

// Insertions into an occupied bucket (hits) and an empty one (misses), counted over
// every table; only their user resets them.
void GetHashTableCounts(int32_t* hits, int32_t* misses);
void ResetHashTableCounts();
