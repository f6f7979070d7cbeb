#pragma once
// dynamic_cast remembered by the object's dynamic type. The model's walks ask every
// node of a tree whether it is a geometric object, and the run-time library's search
// of the class hierarchy (type names compared as strings across libraries) was most
// of the cost of reading a large document. Where the target lies within the complete
// object is fixed for each dynamic type, so one search per type is enough.
#include <cstddef>
#include <cstdint>
#include <typeinfo>

template <class To, class From>
To* CachedDynamicCast(From* from) {
  if (from == nullptr) return nullptr;
  struct Entry {
    const std::type_info* type = nullptr;
    std::ptrdiff_t fromTop = 0;  // the target's place in the complete object
    bool is = false;
  };
  static thread_local Entry cache[64];
  const std::type_info* type = &typeid(*from);
  // const targets and sources share the cache entry's offsets.
  auto* top = static_cast<char*>(const_cast<void*>(dynamic_cast<const void*>(from)));
  Entry& e = cache[(reinterpret_cast<std::uintptr_t>(type) >> 4) & 63];
  if (e.type != type) {
    To* to = dynamic_cast<To*>(from);
    e.type = type;
    e.is = to != nullptr;
    e.fromTop = to != nullptr ? reinterpret_cast<const char*>(to) - top : 0;
    return to;
  }
  return e.is ? reinterpret_cast<To*>(top + e.fromTop) : nullptr;
}
