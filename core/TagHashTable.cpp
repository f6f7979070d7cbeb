/*
 * Keeps 32-bit values in chains of pool records, reached through a hash of a four-byte key.
 * Insertion, lookup and removal all start at BucketOf, which turns a zero bucket handle or an
 * out-of-range hash into -1, so a table not yet initialised refuses every key. Insertion pushes
 * records at the front of a chain, and the other two walk it by record index. An entry stores no
 * key, so the equality function must recognise the key from the stored value alone.
 */
#include "core/TagHashTable.h"

#include <cstring>

#include "core/RecordPool.h"

namespace {

int32_t gHits = 0;
int32_t gMisses = 0;

struct Entry {
  int32_t value;
  int32_t next;
};

int32_t* Buckets(const TagHashTable* table) { return static_cast<int32_t*>(MemHandleDref(table->buckets)); }

Entry* EntryAt(const TagHashTable* table, int32_t index) {
  return static_cast<Entry*>(PoolRecordPtr(table->entries, index));
}

int32_t BucketOf(const TagHashTable* table, const void* key) {
  if (table->buckets == 0) return -1;
  const int32_t bucket = table->hash(key);
  return bucket >= 0 && bucket < table->bucketCount ? bucket : -1;
}

}  // namespace

int32_t DefaultTagHash(const void* key) {
  const auto* bytes = static_cast<const uint8_t*>(key);
  // The sum is at most 510 and the result lies in 0..254: bytes 200 and 100 give 300 % 255 = 45. A
  // table needs 255 buckets to accept every key under this hash.
  return (static_cast<int32_t>(bytes[0]) + static_cast<int32_t>(bytes[1])) % 255;
}

int32_t DefaultTagEqual(const void* key, const int32_t* storedValue, void*) {
  return std::memcmp(key, storedValue, 4) == 0 ? 1 : 0;
}

void TagHashTable::Init() {}

void TagHashTable::Delete() {
  if (buckets != 0) MemHandleRelease(buckets);
  if (entries != nullptr) entries->Delete();
  DeleteBlock();
}

CObject* TagHashTable::Clone() const {
  TagHashTable* copy = CloneBlock(*this);
  if (copy == nullptr) return nullptr;
  // Both fields are cleared before cloning, so that Delete on a half-built copy releases only what
  // the copy itself owns.
  copy->buckets = 0;
  copy->entries = nullptr;
  if (buckets != 0) copy->buckets = MemHandleClone(buckets);
  if (entries != nullptr) copy->entries = PoolCloneDeep(entries);
  if ((buckets != 0 && copy->buckets == 0) || (entries != nullptr && copy->entries == nullptr)) {
    copy->Delete();
    return nullptr;
  }
  if (copy->entries != nullptr) PoolLock(copy->entries);
  return copy;
}

TagHashTable* NewTagHashTable(int32_t bucketCount, int32_t expectedEntries, TagEqualFunction equal,
                              TagHashFunction hash) {
  auto* table = CObject::New<TagHashTable>();
  if (table == nullptr) return nullptr;
  if (InitHashTable(table, bucketCount, expectedEntries, equal, hash) == 0) {
    table->Delete();
    return nullptr;
  }
  return table;
}

int32_t InitHashTable(TagHashTable* table, int32_t bucketCount, int32_t expectedEntries, TagEqualFunction equal,
                      TagHashFunction hash) {
  table->equal = equal != nullptr ? equal : DefaultTagEqual;
  table->hash = hash != nullptr ? hash : DefaultTagHash;
  table->bucketCount = bucketCount > 0 ? bucketCount : 0;
  table->buckets = MemNewHandle(table->bucketCount * 4);
  if (table->buckets == 0) return 0;
  int32_t* b = Buckets(table);
  // Empty has to be -1 because 0 is a valid record index.
  for (int32_t i = 0; i < table->bucketCount; ++i) b[i] = -1;
  // The expected count is a 16-bit figure, as the pool is sized for it.
  table->entries = NewRecordPool(static_cast<int32_t>(sizeof(Entry)), static_cast<int16_t>(expectedEntries));
  // The bucket handle stays in the table on this failure; NewTagHashTable gives it back through
  // Delete.
  if (table->entries == nullptr) return 0;
  PoolLock(table->entries);
  return 1;
}

int32_t HashInsert(TagHashTable* table, const void* key, int32_t value) {
  const int32_t bucket = BucketOf(table, key);
  if (bucket < 0 || table->entries == nullptr) return 0;
  // The record is taken before any link changes, so a full pool leaves the chain as it was.
  const int32_t index = PoolAlloc(table->entries);
  if (index < 0) return 0;
  Entry* entry = EntryAt(table, index);
  int32_t* b = Buckets(table);
  entry->value = value;
  // With head 3 and new record 5, the entry's next becomes 3 and the bucket becomes 5.
  entry->next = b[bucket];
  if (b[bucket] < 0) {
    ++gMisses;
  } else {
    ++gHits;
  }
  b[bucket] = index;
  return 1;
}

int32_t HashFind(const TagHashTable* table, const void* key, void* context) {
  const int32_t bucket = BucketOf(table, key);
  if (bucket < 0) return -1;
  // Chain indices are full longs: every entry stays reachable, however many there are.
  for (int32_t i = Buckets(table)[bucket]; i >= 0;) {
    const Entry* entry = EntryAt(table, i);
    if (entry == nullptr) break;
    // A stored value of -1 cannot be told from the -1 that means not found.
    if (table->equal(key, &entry->value, context) != 0) return entry->value;
    i = entry->next;
  }
  return -1;
}

void HashRemove(TagHashTable* table, const void* key, void* context) {
  const int32_t bucket = BucketOf(table, key);
  if (bucket < 0) return;
  // link is the slot that holds the current index, either the bucket or the previous entry's next,
  // so unlinking needs no special case for the chain's head.
  int32_t* link = &Buckets(table)[bucket];
  for (int32_t i = *link; i >= 0;) {
    Entry* entry = EntryAt(table, i);
    if (entry == nullptr) return;
    if (table->equal(key, &entry->value, context) != 0) {
      *link = entry->next;
      PoolFree(table->entries, i);
      return;
    }
    link = &entry->next;
    i = entry->next;
  }
}

void GetHashTableCounts(int32_t* hits, int32_t* misses) {
  if (hits != nullptr) *hits = gHits;
  if (misses != nullptr) *misses = gMisses;
}

void ResetHashTableCounts() {
  gHits = 0;
  gMisses = 0;
}
