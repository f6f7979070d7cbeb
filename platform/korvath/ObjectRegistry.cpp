#include "platform/korvath/ObjectRegistry.h"

#include <memory>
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

struct Registry {
  IdTable byId;
  FlatMap<const void*, ObjectId> byObject;
  ObjectId next = 1;
};

Registry& State() {
  static Registry registry;
  return registry;
}

}  // namespace

ObjectId RegisterObject(const void* object) {
  if (!object) return 0;
  Registry& r = State();
  if (const ObjectId* known = r.byObject.Find(object)) return *known;
  // Ids are not reused within a run; 0 is never given.
  ObjectId id = r.next++;
  if (r.next == 0) r.next = 1;
  while (id == 0 || r.byId.Find(id) != nullptr) id = r.next++;
  r.byId.Insert(id, object);
  r.byObject.Insert(object, id);
  return id;
}

void UnregisterObject(const void* object) {
  Registry& r = State();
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
  Registry& r = State();
  const ObjectId* id = object != nullptr ? r.byObject.Find(object) : nullptr;
  return id == nullptr ? 0 : *id;
}

bool ValidObjectPtr(const void* object) { return object && State().byObject.Find(object) != nullptr; }

bool ValidObjectId(ObjectId id) { return id != 0 && State().byId.Find(id) != nullptr; }

bool ValidObjectRef(const void* object, ObjectId id) {
  return object != nullptr && id != 0 && ObjectFromId(id) == object;
}

void ResetObjectRegistry() {
  Registry& r = State();
  r.byId.Clear();
  r.byObject.Clear();
}
