#include "platform/korvath/ObjectRegistry.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "platform/korvath/FlatMap.h"

namespace {

// Ids are counted up and never given twice, so id to object is a table indexed by
// id, in pages of 4096 that go when their last object does; object to id is a flat
// hash table. Registering and dropping an object allocate nothing in the common case.
constexpr uint32_t kPageBits = 12;
constexpr uint32_t kPageSize = 1u << kPageBits;

struct Page {
  const void* objects[kPageSize] = {};
  uint32_t live = 0;
};

class IdTable {
 public:
  const void* Find(ObjectId id) const {
    const size_t page = id >> kPageBits;
    if (page >= pages_.size() || !pages_[page]) return nullptr;
    return pages_[page]->objects[id & (kPageSize - 1)];
  }
  void Insert(ObjectId id, const void* object) {
    const size_t page = id >> kPageBits;
    if (page >= pages_.size()) pages_.resize(page + 1);
    if (!pages_[page]) pages_[page] = std::make_unique<Page>();
    Page& p = *pages_[page];
    if (p.objects[id & (kPageSize - 1)] == nullptr) ++p.live;
    p.objects[id & (kPageSize - 1)] = object;
  }
  void Erase(ObjectId id) {
    const size_t page = id >> kPageBits;
    if (page >= pages_.size() || !pages_[page]) return;
    Page& p = *pages_[page];
    if (p.objects[id & (kPageSize - 1)] == nullptr) return;
    p.objects[id & (kPageSize - 1)] = nullptr;
    if (--p.live == 0) pages_[page].reset();
  }
  void Clear() { pages_.clear(); }

 private:
  std::vector<std::unique_ptr<Page>> pages_;
};

// An announced range: one id per 16-byte step, 0 where no object is registered. A
// read makes its objects one after another in the newest chunk, so the range met
// last is tried first; otherwise a binary search over the few dozen chunks.
constexpr uintptr_t kStepBits = 4;

struct Range {
  uintptr_t begin = 0;
  uintptr_t end = 0;
  std::unique_ptr<ObjectId[]> ids;
  size_t live = 0;
};

class RangeTable {
 public:
  // The id place of an object at a step of a range, or null.
  ObjectId* Place(const void* object) {
    const auto p = reinterpret_cast<uintptr_t>(object);
    if (last_ >= ranges_.size() || p - ranges_[last_].begin >= ranges_[last_].end - ranges_[last_].begin) {
      const size_t found = Containing(p);
      if (found == ranges_.size()) return nullptr;
      last_ = found;
    }
    Range& range = ranges_[last_];
    const uintptr_t offset = p - range.begin;
    if ((offset & ((uintptr_t{1} << kStepBits) - 1)) != 0) return nullptr;
    return &range.ids[offset >> kStepBits];
  }
  // Counts the registered objects of the range `Place` answered last.
  void Added() { ++ranges_[last_].live; }
  void Removed() { --ranges_[last_].live; }

  bool Add(uintptr_t begin, uintptr_t end, IdTable& byId) {
    RemoveOverlapping(begin, end, byId);
    Range range;
    range.begin = begin;
    range.end = end;
    range.ids.reset(new (std::nothrow) ObjectId[((end - begin) >> kStepBits) + 1]());
    if (!range.ids) return false;
    auto at = std::lower_bound(ranges_.begin(), ranges_.end(), begin,
                               [](const Range& r, uintptr_t b) { return r.begin < b; });
    ranges_.insert(at, std::move(range));
    last_ = ranges_.size();
    return true;
  }
  void RemoveOverlapping(uintptr_t begin, uintptr_t end, IdTable& byId) {
    auto dead = [&](Range& r) {
      if (r.end <= begin || r.begin >= end) return false;
      Forget(r, byId);
      return true;
    };
    ranges_.erase(std::remove_if(ranges_.begin(), ranges_.end(), dead), ranges_.end());
    last_ = ranges_.size();
  }
  void Clear() {
    ranges_.clear();
    last_ = 0;
  }

 private:
  size_t Containing(uintptr_t p) const {
    auto after = std::upper_bound(ranges_.begin(), ranges_.end(), p,
                                  [](uintptr_t q, const Range& r) { return q < r.begin; });
    if (after == ranges_.begin()) return ranges_.size();
    const size_t i = static_cast<size_t>(after - ranges_.begin()) - 1;
    return p < ranges_[i].end ? i : ranges_.size();
  }
  static void Forget(Range& r, IdTable& byId) {
    const size_t steps = ((r.end - r.begin) >> kStepBits) + 1;
    for (size_t i = 0; r.live > 0 && i < steps; ++i) {
      if (r.ids[i] == 0) continue;
      byId.Erase(r.ids[i]);
      r.ids[i] = 0;
      --r.live;
    }
  }

  std::vector<Range> ranges_;  // by address
  size_t last_ = 0;
};

struct Registry {
  IdTable byId;
  FlatMap<const void*, ObjectId> byObject;
  RangeTable ranges;
  ObjectId next = 1;
};

Registry& State() {
  static Registry registry;
  return registry;
}

// Ids are not reused within a run; 0 is never given.
ObjectId NewId(Registry& r, const void* object) {
  ObjectId id = r.next++;
  if (r.next == 0) r.next = 1;
  while (id == 0 || r.byId.Find(id) != nullptr) id = r.next++;
  r.byId.Insert(id, object);
  return id;
}

}  // namespace

ObjectId RegisterObject(const void* object) {
  if (!object) return 0;
  Registry& r = State();
  if (ObjectId* place = r.ranges.Place(object)) {
    if (*place == 0) {
      *place = NewId(r, object);
      r.ranges.Added();
    }
    return *place;
  }
  if (const ObjectId* known = r.byObject.Find(object)) return *known;
  const ObjectId id = NewId(r, object);
  r.byObject.Insert(object, id);
  return id;
}

void UnregisterObject(const void* object) {
  Registry& r = State();
  if (ObjectId* place = r.ranges.Place(object)) {
    if (*place == 0) return;
    r.byId.Erase(*place);
    *place = 0;
    r.ranges.Removed();
    return;
  }
  const ObjectId* id = r.byObject.Find(object);
  if (id == nullptr) return;
  r.byId.Erase(*id);
  r.byObject.Erase(object);
}

void* ObjectFromId(ObjectId id) {
  Registry& r = State();
  return const_cast<void*>(r.byId.Find(id));
}

ObjectId IdOfObject(const void* object) {
  if (object == nullptr) return 0;
  Registry& r = State();
  if (const ObjectId* place = r.ranges.Place(object)) return *place;
  const ObjectId* id = r.byObject.Find(object);
  return id == nullptr ? 0 : *id;
}

bool ValidObjectPtr(const void* object) { return IdOfObject(object) != 0; }

bool ValidObjectId(ObjectId id) { return id != 0 && State().byId.Find(id) != nullptr; }

bool ValidObjectRef(const void* object, ObjectId id) {
  return object != nullptr && id != 0 && ObjectFromId(id) == object;
}

void ResetObjectRegistry() {
  Registry& r = State();
  r.ranges.Clear();
  r.byId.Clear();
  r.byObject.Clear();
}

bool RegisterObjectRange(const void* base, size_t bytes) {
  if (base == nullptr || bytes == 0) return false;
  Registry& r = State();
  const auto begin = reinterpret_cast<uintptr_t>(base);
  return r.ranges.Add(begin, begin + bytes, r.byId);
}

void UnregisterObjectRange(const void* base) {
  Registry& r = State();
  const auto begin = reinterpret_cast<uintptr_t>(base);
  r.ranges.RemoveOverlapping(begin, begin + 1, r.byId);
}
