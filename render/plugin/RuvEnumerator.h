#pragma once
// The list that holds the registry's folder, file, Vext and registration
// dictionaries: a chain through the elements' own next field, one reference on each.

#include <cstdint>

#include "render/plugin/RuvAbi.h"

struct RuvAllocator;

// The common start of every object that can stand in a list.
struct RuvListed {
  const void* ops;  // slots 0 to 2 are those of RuvUnknownOps
  RuvListed* next;
};

inline uint32_t RuvAddRefObject(void* object) {
  return (*static_cast<const RuvUnknownOps* const*>(object))->AddRef(object);
}
inline uint32_t RuvReleaseObject(void* object) {
  return (*static_cast<const RuvUnknownOps* const*>(object))->Release(object);
}
inline RuvResult RuvQueryObject(void* object, const RuvGuid* iid, void** out) {
  return (*static_cast<const RuvUnknownOps* const*>(object))->QueryInterface(object, iid, out);
}

struct RuvIterator {
  RuvListed* current = nullptr;
  RuvListed* next = nullptr;
};

struct RuvEnumerator {
  const RuvUnknownOps* ops;
  RuvAllocator* allocator;
  uint32_t refs;
  RuvListed* first;

  // One reference for the caller; null when there is no memory.
  static RuvEnumerator* Create(RuvAllocator* allocator);
  void Clear();
  void Add(RuvListed* element);
  void Reverse();
  int32_t Remove(RuvListed* element);  // 0, or -1 when absent
  int32_t IndexOf(RuvListed* element, int32_t* index) const;
  int32_t First(RuvIterator* it) const;  // 0, or -1 when empty
  static int32_t Next(RuvIterator* it);  // 0, or -1 at the end
};
