#include "platform/korvath/ObjectRegistry.h"

#include <unordered_map>

namespace {

struct Registry {
  std::unordered_map<ObjectId, const void*> byId;
  std::unordered_map<const void*, ObjectId> byObject;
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
  auto it = r.byObject.find(object);
  if (it != r.byObject.end()) return it->second;
  // Ids are not reused within a run; 0 is never given.
  ObjectId id = r.next++;
  if (r.next == 0) r.next = 1;
  while (r.byId.count(id) != 0) id = r.next++;
  r.byId.emplace(id, object);
  r.byObject.emplace(object, id);
  return id;
}

void UnregisterObject(const void* object) {
  Registry& r = State();
  auto it = r.byObject.find(object);
  if (it == r.byObject.end()) return;
  r.byId.erase(it->second);
  r.byObject.erase(it);
}

void* ObjectFromId(ObjectId id) {
  Registry& r = State();
  auto it = r.byId.find(id);
  return it == r.byId.end() ? nullptr : const_cast<void*>(it->second);
}

ObjectId IdOfObject(const void* object) {
  Registry& r = State();
  auto it = r.byObject.find(object);
  return it == r.byObject.end() ? 0 : it->second;
}

bool ValidObjectPtr(const void* object) { return object && State().byObject.count(object) != 0; }

bool ValidObjectId(ObjectId id) { return id != 0 && State().byId.count(id) != 0; }

bool ValidObjectRef(const void* object, ObjectId id) {
  return object != nullptr && id != 0 && ObjectFromId(id) == object;
}

void ResetObjectRegistry() {
  Registry& r = State();
  r.byId.clear();
  r.byObject.clear();
}
