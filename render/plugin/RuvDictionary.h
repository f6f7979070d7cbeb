#pragma once
// Typed key and value dictionaries; keys are interned, so entries are kept sorted by
// the address of their key and found by a binary search without string comparison.

#include <cstdint>

#include "render/plugin/RuvAbi.h"
#include "render/plugin/RuvEnumerator.h"

class RuvStringTable;

struct RuvDictEntry {
  const char* key;
  union {
    uint8_t small[8];  // values of at most 4 bytes
    void* pointer;     // objects (types 1 and 2) and blocks of larger values
  } value;
  uint16_t length;
  uint8_t type;
  uint8_t holders;
};

struct RuvDictionary : RuvListed {
  RuvAllocator* allocator;
  RuvStringTable* strings;
  uint32_t refs;
  uint16_t capacity;
  uint16_t count;
  RuvDictEntry* entries;

  // One reference for the caller; null when there is no memory.
  static RuvDictionary* Create(RuvAllocator* allocator, RuvStringTable* strings, uint32_t capacity);

  RuvResult Reserve(uint32_t entries);
  RuvResult NewSubDictionary(RuvDictionary** out, const char* key);
  RuvResult GetValue(int32_t type, void* buffer, uint32_t size, const char* key);
  RuvResult PutValue(int32_t type, const void* data, uint32_t size, const char* key);
  RuvResult RemoveValue(const char* key);
  RuvResult GetValueAt(int32_t index, int32_t* type, uint32_t* length, const char** key) const;
  RuvResult GetValueInfo(int32_t* type, uint32_t* length, const char* key);
  // A new block from the allocator holding a copy of the value.
  RuvResult CopyValueOut(const char* key, void** block, uint32_t* length);
  void ClearValues();
  void ReleaseValuesOfType(int32_t type);
  static bool IsRuntimeOnly(const RuvDictEntry& entry);

  // Shortcuts for the architecture's own keys (already interned).
  RuvDictEntry* Find(const char* internedKey);
  void* GetObject(const char* key);  // type 1 or 2, not counted; null when absent
  bool GetByte(const char* key);     // type 6, false when absent
  RuvResult PutByte(const char* key, uint8_t value);
  const void* ValueBytes(const RuvDictEntry& entry) const;
  // After a read: entries in file order are sorted by key address.
  void SortByKey();
  static void ReleaseValue(RuvAllocator* allocator, RuvDictEntry& entry);
};

// Fixed value length of a type (types 8 and 9 answer 0); -1 for no such type.
int32_t RuvTypeLength(int32_t type);
