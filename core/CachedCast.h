#pragma once
// dynamic_cast remembered by the object's dynamic type. The model's walks ask every
// node of a tree whether it is a geometric object, and the run-time library's search
// of the class hierarchy (type names compared as strings across libraries) was most
// of the cost of reading a large document. Where the target lies within the complete
// object is fixed for each dynamic type, so one search per type is enough.
#include <cstddef>
#include <cstdint>
#include <typeinfo>

namespace cached_cast {

struct Entry {
  const std::type_info* type = nullptr;
  std::ptrdiff_t fromTop = 0;  // the target's place in the complete object
  bool is = false;
};

// One table per pair of types; each thread has its own (the renderer draws in bands).
template <class To, class From>
inline thread_local Entry gCache[64];

template <class To, class From>
Entry& EntryFor(const std::type_info* type) {
  return gCache<To, From>[(reinterpret_cast<std::uintptr_t>(type) >> 4) & 63];
}

// The search for a type not met yet (or pushed out of its slot), remembered.
template <class To, class From>
[[gnu::noinline, gnu::cold]] To* Search(From* from, const std::type_info* type) {
  To* to = dynamic_cast<To*>(from);
  Entry& e = EntryFor<To, From>(type);
  e.type = type;
  e.is = to != nullptr;
  e.fromTop = to != nullptr ? reinterpret_cast<const char*>(to) -
                                  static_cast<const char*>(dynamic_cast<const void*>(from))
                            : 0;
  return to;
}

}  // namespace cached_cast

// Walks ask by the ten thousand: the remembered answer is taken inline, the search
// stays out of line.
template <class To, class From>
inline To* CachedDynamicCast(From* from) {
  if (from == nullptr) return nullptr;
  const std::type_info* type = &typeid(*from);
  const cached_cast::Entry& e = cached_cast::EntryFor<To, From>(type);
  if (e.type != type) [[unlikely]]
    return cached_cast::Search<To>(from, type);
  if (!e.is) return nullptr;
  // const targets and sources share the entry's offsets.
  auto* top = static_cast<char*>(const_cast<void*>(dynamic_cast<const void*>(from)));
  return reinterpret_cast<To*>(top + e.fromTop);
}
