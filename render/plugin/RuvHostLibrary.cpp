/*
 * Serves the classes built into the program through the same five entry points a plug-in library
 * has. The application class is answered directly from HostInstance; other class ids go to
 * EnumHostClasses, with small callbacks that pick out one entry or count and copy them all.
 * HostGetClassForm gives the size and initialiser of an instance, and Init must have run before
 * HostGetInterface hands out the memory interface, because Init sets its table. Calls through that
 * table become handle operations of the platform memory, while reference counting goes to the
 * instance's header.
 */
#include "render/plugin/RuvHostLibrary.h"

#include <cstddef>
#include <cstring>

#include <unistd.h>

#include "platform/korvath/Memory.h"
#include "render/plugin/RuvGuid.h"
#include "render/plugin/RuvHostClasses.h"

namespace {

// The host application object: the session's header, then the memory interface's
// table, which forwards counting to the header.
struct HostInstance {
  // Must stay first: the instance's own address is passed as self to the header's operations.
  RuvClassProxy header;
  // The address of this field, not its value, is the memory interface pointer a caller holds.
  const RuvHostMemoryOps* memoryOps;
};

// Steps back from the memoryOps field to the start of the instance. The memory interface shares
// the instance's count, so query, add-ref and release all need this before they can reach the
// header.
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
// A handle of 0 means no block, which is also the answer to a negative size. Two neighbouring
// slots of the table share this function.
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
// Multiplies in 64 bits: 1,000 free pages of 4,096 bytes give 4,096,000. sysconf returns -1 when
// it cannot tell, and the result is then 0.
int64_t MemoryAvailable(void*) {
  const long pages = sysconf(_SC_AVPHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  return pages > 0 && pageSize > 0 ? static_cast<int64_t>(pages) * pageSize : 0;
}
const RuvHostMemoryOps kMemoryOps = {MemoryQuery, MemoryAddRef, MemoryRelease, MemoryNew,    MemoryNew,
                                     MemoryFree,  MemorySize,   MemoryResize,  MemoryLock,   MemoryUnlock,
                                     MemoryAvailable};

// Overwritten by each Init, so it holds the callback of the instance initialised last; null before
// the first.
void* gRendererCallback = nullptr;

// The host instance keeps the session's callback object: the renderer library gets it.
RuvResult Init(void* instance) {
  auto* host = static_cast<HostInstance*>(instance);
  host->memoryOps = &kMemoryOps;
  gRendererCallback = host->header.callback;
  return 0;
}
void Fini(void*) {}

// Finds the creator of a class's interface in the host's class table.
struct CreatorSearch {
  const RuvGuid* iid;
  HostCreator creator;
};
// Returns 0 to pass over an interface that does not match and 1 once the creator is noted. The
// class id is not compared here because HostGetInterface already gives it to the walk.
RuvResult FindCreator(const RuvGuid*, int32_t, const RuvGuid* iid, int32_t, HostCreator creator, void* user) {
  auto* search = static_cast<CreatorSearch*>(user);
  if (!GuidEqual(*iid, *search->iid)) return 0;
  search->creator = creator;
  return 1;
}

// Carries the caller's own output pointers, so FindForm writes the answer straight into them.
struct FormSearch {
  uint32_t* size;
  RuvInitialiser* init;
  RuvFinaliser* fini;
};
// The walk is already limited to one class id, so the first class reported is the answer. The 1
// returned here is what HostGetClassForm reads as found.
RuvResult FindForm(const RuvGuid*, int32_t, uint32_t size, RuvInitialiser init, RuvFinaliser fini, void* user) {
  auto* search = static_cast<FormSearch*>(user);
  *search->size = size;
  *search->init = init;
  *search->fini = fini;
  return 1;
}

// Shared by the counting and the filling pass: rows stays null while counting, and count is the
// index of the next free row while filling.
struct RowFill {
  ClassInfoRow* rows;
  int32_t count;
};
RuvResult CountClass(const RuvGuid*, int32_t, uint32_t, RuvInitialiser, RuvFinaliser, void* user) {
  ++static_cast<RowFill*>(user)->count;
  return 0;
}
RuvResult CountInterface(const RuvGuid*, int32_t, const RuvGuid*, int32_t, HostCreator, void* user) {
  ++static_cast<RowFill*>(user)->count;
  return 0;
}
// A class gets a row of its own under IID_IClassFactory, with the class version standing in both
// version fields.
RuvResult FillClass(const RuvGuid* classId, int32_t version, uint32_t, RuvInitialiser, RuvFinaliser, void* user) {
  auto* fill = static_cast<RowFill*>(user);
  fill->rows[fill->count++] = ClassInfoRow{*classId, version, IID_IClassFactory, version};
  return 0;
}
RuvResult FillInterface(const RuvGuid* classId, int32_t version, const RuvGuid* iid, int32_t ifaceVersion,
                        HostCreator, void* user) {
  auto* fill = static_cast<RowFill*>(user);
  fill->rows[fill->count++] = ClassInfoRow{*classId, version, *iid, ifaceVersion};
  return 0;
}

}  // namespace

void* HostRendererCallback() { return gRendererCallback; }

// Refuses whatever class is asked for, clearing the output first.
RuvResult HostGetClassObject(const RuvGuid*, const RuvGuid*, void** out) {
  if (out != nullptr) *out = nullptr;
  return kRuvClassNotRegistered;
}

// Neither out nor the ids may be null. For a class other than the application class, an unknown
// class and an unknown interface both end as kRuvNoInterface, since either way no creator is
// found.
RuvResult HostGetInterface(void* instance, const RuvGuid* classId, const RuvGuid* iid, void** out) {
  *out = nullptr;
  if (!GuidEqual(*classId, kHostApplicationClass)) {
    CreatorSearch search{iid, nullptr};
    EnumHostClasses(classId, nullptr, FindCreator, &search);
    return search.creator != nullptr ? search.creator(instance, out) : kRuvNoInterface;
  }
  if (!GuidEqual(*iid, kHostMemoryInterface)) return kRuvNoInterface;
  auto* host = static_cast<HostInstance*>(instance);
  // The caller receives a counted pointer, so the count is taken before the interface is handed
  // out and is given back through MemoryRelease.
  host->header.ops->AddRef(host);
  *out = &host->memoryOps;
  return 0;
}

// The outputs are written only when the class is found; on kRuvClassNotRegistered they keep their
// old values.
RuvResult HostGetClassForm(const RuvGuid* classId, uint32_t* size, RuvInitialiser* init,
                           RuvFinaliser* fini) {
  if (!GuidEqual(*classId, kHostApplicationClass)) {
    FormSearch search{size, init, fini};
    return EnumHostClasses(classId, FindForm, nullptr, &search) != 0 ? kRuvOk : kRuvClassNotRegistered;
  }
  *size = sizeof(HostInstance);
  *init = Init;
  *fini = Fini;
  return 0;
}

RuvResult HostCanUnloadNow() { return LiveHostObjects() == 0 ? kRuvOk : kRuvLibraryInUse; }

// Builds the table in two walks, one to size the block and one to fill it. Both walks must report
// the same entries, or the second would write past the block. With two other classes and three
// interfaces the count is 2 + 5 = 7, and 8 rows are allocated.
RuvResult HostGetClassInfo(void* allocator, ClassInfoRow** rows) {
  // The application class with its memory service, then the other host classes.
  RowFill count{nullptr, 2};
  EnumHostClasses(nullptr, CountClass, CountInterface, &count);
  const auto bytes = static_cast<uint32_t>((count.count + 1) * sizeof(ClassInfoRow));
  auto* ops = *static_cast<const RuvAllocatorOps* const*>(allocator);
  *rows = static_cast<ClassInfoRow*>(ops->Alloc(allocator, bytes));
  if (*rows == nullptr) return kRuvOutOfMemory;
  // Zeroing the whole block also makes the extra last row the zero row by which CountClassRows
  // finds the end.
  std::memset(*rows, 0, bytes);
  RowFill fill{*rows, 0};
  fill.rows[fill.count++] = ClassInfoRow{kHostApplicationClass, 1, IID_IClassFactory, 1};
  fill.rows[fill.count++] = ClassInfoRow{kHostApplicationClass, 1, kHostMemoryInterface, 1};
  EnumHostClasses(nullptr, FillClass, FillInterface, &fill);
  return 0;
}
