#include "render/plugin/RuvHostLibrary.h"

#include <cstddef>
#include <cstring>

#include <unistd.h>

#include "platform/korvath/Memory.h"
#include "render/plugin/RuvGuid.h"

namespace {

// The host application object: the session's header, then the memory interface's
// table, which forwards counting to the header.
struct HostInstance {
  RuvClassProxy header;
  const RuvHostMemoryOps* memoryOps;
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
uint32_t MemoryNew(void*, int32_t size) { return size >= 0 ? MemNewHandle(size) : 0; }
int32_t MemoryFree(void*, uint32_t handle) {
  if (handle != 0) MemHandleRelease(handle);
  return 0;
}
int32_t MemorySize(void*, uint32_t handle) { return MemHandleSize(handle); }
int32_t MemoryResize(void*, uint32_t handle, int32_t size) {
  // The plug-in keeps its handle: the block grows or shrinks behind the same number.
  MemHandle h = handle;
  if (size >= 0) MemHandleResize(&h, size);
  return 1;
}
void* MemoryLock(void*, uint32_t handle) { return MemHandleLock(handle); }
int32_t MemoryUnlock(void*, uint32_t handle) {
  MemHandleUnlock(handle);
  return 0;
}
int64_t MemoryAvailable(void*) {
  const long pages = sysconf(_SC_AVPHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  return pages > 0 && pageSize > 0 ? static_cast<int64_t>(pages) * pageSize : 0;
}
const RuvHostMemoryOps kMemoryOps = {MemoryQuery, MemoryAddRef, MemoryRelease, MemoryNew,    MemoryNew,
                                     MemoryFree,  MemorySize,   MemoryResize,  MemoryLock,   MemoryUnlock,
                                     MemoryAvailable};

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
