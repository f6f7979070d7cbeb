#pragma once
// Interned keys: every key of the plug-in architecture is stored once, so keys are
// compared by address. The same table, keyed by path, is the registry's file index.

#include <cstdint>
#include <vector>

struct RuvAllocator;
class RuvFileStream;

struct RuvStringEntry {
  RuvStringEntry* next;
  uintptr_t value;  // the id in the session table, the file dictionary in the file index
  uint16_t length;  // bytes of the key, a text's zero included
  char key[1];      // the key and one spare zero
};

inline constexpr int32_t kRuvStringBuckets = 71;
inline constexpr uint32_t kRuvMaxKey = 260;

class RuvStringTable {
 public:
  // Null when there is no memory.
  static RuvStringTable* Create();
  static void Destroy(RuvStringTable* table);

  static uint32_t Hash(const void* bytes, uint32_t length);
  // The interned copy of a zero-ended text; null when it cannot be interned.
  const char* InternKey(const char* text);
  RuvStringEntry* InternBytes(const void* bytes, uint32_t length);
  // The entry of an interned key (as InternKey answers it).
  static RuvStringEntry* EntryOf(const char* key);
  // The entry when present, without interning.
  RuvStringEntry* Find(const void* bytes, uint32_t length) const;
  const char* LookupValue(const void* bytes, uint32_t length, uintptr_t* value);
  bool SetValue(const void* bytes, uint32_t length, uintptr_t value);
  const char* StringById(uint32_t id);
  // Numbers every entry 1..N in bucket order; answers N.
  uint32_t NumberStrings();
  // Writes "N, then the records" (numbering first); false on a write failure.
  bool WriteStrings(RuvFileStream* stream);
  // Reads the records; 0 or a result code. Limits are checked before anything is kept.
  uint32_t ReadStrings(RuvFileStream* stream);
  void ClearValues();
  RuvStringEntry* Head(int32_t bucket) const { return buckets_[bucket]; }

 private:
  RuvStringTable() = default;
  RuvAllocator* allocator_ = nullptr;
  RuvStringEntry* buckets_[kRuvStringBuckets] = {};
  std::vector<RuvStringEntry*> byId_;
  bool idIndexValid_ = false;
};
