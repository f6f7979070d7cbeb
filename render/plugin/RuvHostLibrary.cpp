#include "render/plugin/RuvHostLibrary.h"

#include <cstddef>
#include <cstring>

#include "render/plugin/RuvGuid.h"

namespace {

// The host application object: the session's header, then the memory interface's
// table, which forwards counting to the header.
struct HostInstance {
  RuvClassProxy header;
  const RuvUnknownOps* memoryOps;
};

HostInstance* FromMemory(void* self) {
  return reinterpret_cast<HostInstance*>(static_cast<char*>(self) - offsetof(HostInstance, memoryOps));
}
RuvResult MemoryQuery(void* self, const RuvGuid* iid, void** out) {
  HostInstance* host = FromMemory(self);
  return host->header.ops->QueryInterface(host, iid, out);
}
uint32_t MemoryAddRef(void* self) {
  HostInstance* host = FromMemory(self);
  return host->header.ops->AddRef(host);
}
uint32_t MemoryRelease(void* self) {
  HostInstance* host = FromMemory(self);
  return host->header.ops->Release(host);
}
const RuvUnknownOps kMemoryOps = {MemoryQuery, MemoryAddRef, MemoryRelease};

RuvResult Init(void* instance) {
  static_cast<HostInstance*>(instance)->memoryOps = &kMemoryOps;
  return 0;
}
void Fini(void*) {}

}  // namespace

RuvResult HostGetClassObject(const RuvGuid*, const RuvGuid*, void** out) {
  if (out != nullptr) *out = nullptr;
  return kRuvClassNotRegistered;
}

RuvResult HostGetInterface(void* instance, const RuvGuid* classId, const RuvGuid* iid, void** out) {
  *out = nullptr;
  if (!GuidEqual(*classId, kHostApplicationClass) || !GuidEqual(*iid, kHostMemoryInterface))
    return kRuvNoInterface;
  auto* host = static_cast<HostInstance*>(instance);
  host->header.ops->AddRef(host);
  *out = &host->memoryOps;
  return 0;
}

RuvResult HostGetClassForm(const RuvGuid* classId, uint32_t* size, RuvInitialiser* init,
                           RuvFinaliser* fini) {
  if (!GuidEqual(*classId, kHostApplicationClass)) return kRuvClassNotRegistered;
  *size = sizeof(HostInstance);
  *init = Init;
  *fini = Fini;
  return 0;
}

RuvResult HostCanUnloadNow() { return kRuvLibraryInUse; }

RuvResult HostGetClassInfo(void* allocator, ClassInfoRow** rows) {
  const ClassInfoRow table[] = {
      {kHostApplicationClass, 1, IID_IClassFactory, 0},
      {kHostApplicationClass, 1, kHostMemoryInterface, 0},
      {},
  };
  auto* ops = *static_cast<const RuvAllocatorOps* const*>(allocator);
  *rows = static_cast<ClassInfoRow*>(ops->Alloc(allocator, sizeof table));
  if (*rows == nullptr) return kRuvOutOfMemory;
  std::memcpy(*rows, table, sizeof table);
  return 0;
}
