#pragma once
// What every plug-in module built with the program hands the host besides its own
// classes: the count of its live objects (which says whether it can be unloaded),
// the class object of its registering class and the registering object that class
// makes, and the copy of its class table into the host's memory.
#include <cstddef>
#include <cstring>

#include "render/plugin/RuvAbi.h"

namespace vext_module {

constexpr RuvGuid kIUnknown = RUV_IID_IUNKNOWN;
constexpr RuvGuid kIClassFactory = RUV_IID_ICLASSFACTORY;
constexpr RuvGuid kIRegister = RUV_IID_REGISTER;
constexpr RuvResult kNoInterface = 0x80040004u;
constexpr RuvResult kNoClass = 0x80040005u;
constexpr RuvResult kStillInUse = 0x80040003u;
constexpr RuvResult kNoMemory = 0x80040002u;

inline bool Same(const RuvGuid* a, const RuvGuid& b) { return std::memcmp(a, &b, sizeof b) == 0; }

// Objects of the module still alive: instances started, registrars not released.
inline int gLiveObjects = 0;

inline RuvResult CanUnloadNow() { return gLiveObjects == 0 ? 0 : kStillInUse; }

// The registering class: its class object makes a registrar whose Register entry
// is `Register` (the module enters its classes in the registry there).
template <RuvResult (*Register)(void* self, void* registry, void* vextDict)>
class RegisteringClass {
 public:
  // The class object's interface, as DllGetClassObject answers it.
  static RuvResult ClassObject(const RuvGuid* iid, void** out) { return FactoryQuery(&factory_, iid, out); }

 private:
  struct Registrar {
    const RuvRegisterOps* ops;
    uint32_t refs;
  };
  struct Factory {
    const RuvClassFactoryOps* ops;
  };

  static RuvResult RegistrarQuery(void* self, const RuvGuid* iid, void** out) {
    if (Same(iid, kIUnknown) || Same(iid, kIRegister)) {
      RegistrarAddRef(self);
      *out = self;
      return 0;
    }
    *out = nullptr;
    return kNoInterface;
  }
  static uint32_t RegistrarAddRef(void* self) { return ++static_cast<Registrar*>(self)->refs; }
  static uint32_t RegistrarRelease(void* self) {
    auto* r = static_cast<Registrar*>(self);
    if (--r->refs != 0) return r->refs;
    delete r;
    --gLiveObjects;
    return 0;
  }

  static RuvResult FactoryQuery(void* self, const RuvGuid* iid, void** out) {
    if (Same(iid, kIUnknown) || Same(iid, kIClassFactory)) {
      *out = self;
      return 0;
    }
    *out = nullptr;
    return kNoInterface;
  }
  static uint32_t FactoryAddRef(void*) { return 1; }
  static uint32_t FactoryRelease(void*) { return 1; }
  static RuvResult FactoryCreate(void*, void*, const RuvGuid* iid, void** out) {
    auto* r = new Registrar{&kRegistrarOps, 1};
    ++gLiveObjects;
    const RuvResult result = RegistrarQuery(r, iid, out);
    RegistrarRelease(r);
    return result;
  }
  static RuvResult FactoryLock(void*, int32_t) { return 0; }

  static constexpr RuvRegisterOps kRegistrarOps = {RegistrarQuery, RegistrarAddRef, RegistrarRelease, Register};
  static constexpr RuvClassFactoryOps kFactoryOps = {FactoryQuery,  FactoryAddRef, FactoryRelease,
                                                     FactoryCreate, FactoryLock,   nullptr};
  static inline Factory factory_ = {&kFactoryOps};
};

// The module's class table (ending in an empty row) copied into memory of the
// host's allocator, as DllGetClassInfo answers it.
template <size_t N>
RuvResult CopyClassInfo(void* allocator, const ClassInfoRow (&table)[N], ClassInfoRow** rows) {
  auto* ops = *static_cast<const RuvAllocatorOps* const*>(allocator);
  *rows = static_cast<ClassInfoRow*>(ops->Alloc(allocator, sizeof table));
  if (*rows == nullptr) return kNoMemory;
  std::memcpy(*rows, table, sizeof table);
  return 0;
}

}  // namespace vext_module
