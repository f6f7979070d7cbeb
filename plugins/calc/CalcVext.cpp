// The calculator plug-in: one class made by the host from its class form (an adder
// with its own interface) and one class made through a class object that registers
// the adder under the name "Adder". Built several ways for the tests of refusal:
//   CALC_ID             first word of the class ids (each build has its own classes)
//   CALC_NO_CLASS_INFO  leaves out DllGetClassInfo
//   CALC_FAIL_START     the adder's start and the registration report an error
#include <cstddef>
#include <cstring>

#include "plugins/VextModule.h"
#include "render/plugin/RuvAbi.h"

#ifndef CALC_ID
#define CALC_ID 0x5A7C0001
#endif

#define CALC_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using vext_module::gLiveObjects;
using vext_module::kIClassFactory;
using vext_module::kIRegister;
using vext_module::Same;

constexpr RuvGuid kClsidAdder = RUV_GUID(CALC_ID, 0xCA1C, 0x11EE, 0x80, 0, 0, 0, 0, 0, 0, 0x01);
constexpr RuvGuid kClsidRegister = RUV_GUID(CALC_ID, 0xCA1C, 0x11EE, 0x80, 0, 0, 0, 0, 0, 0, 0x02);
// The adder's interface: the same id in every build.
constexpr RuvGuid kIAdder = RUV_GUID(0x5A7CADD0, 0xCA1C, 0x11EE, 0x80, 0, 0, 0, 0, 0, 0, 0x10);
#ifdef CALC_FAIL_START
// What the failing build's start answers.
constexpr RuvResult kStartFailure = 0x80041234u;
#endif

struct AdderOps {
  RuvResult (*QueryInterface)(void* self, const RuvGuid* iid, void** out);
  uint32_t (*AddRef)(void* self);
  uint32_t (*Release)(void* self);
  int32_t (*Add)(void* self, int32_t a, int32_t b);
  int32_t (*Started)(void* self);
};

struct AdderInstance {
  RuvClassProxy header;
  const AdderOps* adderOps;
  int32_t started;
};

AdderInstance* FromAdder(void* self) {
  return reinterpret_cast<AdderInstance*>(static_cast<char*>(self) - offsetof(AdderInstance, adderOps));
}
RuvResult AdderQuery(void* self, const RuvGuid* iid, void** out) {
  AdderInstance* inst = FromAdder(self);
  return inst->header.ops->QueryInterface(inst, iid, out);
}
uint32_t AdderAddRef(void* self) {
  AdderInstance* inst = FromAdder(self);
  return inst->header.ops->AddRef(inst);
}
uint32_t AdderRelease(void* self) {
  AdderInstance* inst = FromAdder(self);
  return inst->header.ops->Release(inst);
}
int32_t AdderAdd(void*, int32_t a, int32_t b) { return a + b; }
int32_t AdderStarted(void* self) { return FromAdder(self)->started; }
// The failing build never starts an adder.
[[maybe_unused]] const AdderOps kAdderOps = {AdderQuery, AdderAddRef, AdderRelease, AdderAdd, AdderStarted};

RuvResult AdderInit(void* instance) {
  auto* inst = static_cast<AdderInstance*>(instance);
#ifdef CALC_FAIL_START
  (void)inst;
  return kStartFailure;
#else
  inst->adderOps = &kAdderOps;
  inst->started = 1;
  ++gLiveObjects;
  return 0;
#endif
}
void AdderFini(void* instance) {
  auto* inst = static_cast<AdderInstance*>(instance);
  if (inst->started != 0) --gLiveObjects;
  inst->started = 0;
}

// ---- The registering class, made through its class object ----

RuvResult RegisterAdder(void*, void* registry, void* vextDict) {
#ifdef CALC_FAIL_START
  (void)registry;
  (void)vextDict;
  return kStartFailure;
#else
  auto* ops = *static_cast<const RuvRegistryOps* const*>(registry);
  void* reg = nullptr;
  RuvResult r = ops->AddRegistration(registry, vextDict, &kClsidAdder, &kIAdder, &reg);
  if (r != 0) return r;
  auto* dict = *static_cast<const RuvDictionaryOps* const*>(reg);
  return dict->PutValue(reg, 9, "Adder", 0, "Name");
#endif
}
using Registering = vext_module::RegisteringClass<RegisterAdder>;

}  // namespace

CALC_EXPORT RuvResult DllGetClassObject(const RuvGuid* classId, const RuvGuid* iid, void** out) {
  *out = nullptr;
  if (!Same(classId, kClsidRegister)) return vext_module::kNoClass;
  return Registering::ClassObject(iid, out);
}

CALC_EXPORT RuvResult DllGetInterface(void* instance, const RuvGuid* classId, const RuvGuid* iid,
                                      void** out) {
  *out = nullptr;
  if (!Same(classId, kClsidAdder) || !Same(iid, kIAdder)) return vext_module::kNoInterface;
  auto* inst = static_cast<AdderInstance*>(instance);
  inst->header.ops->AddRef(inst);
  *out = &inst->adderOps;
  return 0;
}

CALC_EXPORT RuvResult DllGetClassForm(const RuvGuid* classId, uint32_t* size,
                                      RuvInitialiser* init, RuvFinaliser* fini) {
  if (!Same(classId, kClsidAdder)) return vext_module::kNoClass;
  *size = sizeof(AdderInstance);
  *init = AdderInit;
  *fini = AdderFini;
  return 0;
}

CALC_EXPORT RuvResult DllCanUnloadNow() { return vext_module::CanUnloadNow(); }

#ifndef CALC_NO_CLASS_INFO
CALC_EXPORT RuvResult DllGetClassInfo(void* allocator, ClassInfoRow** rows) {
  const ClassInfoRow table[] = {
      {kClsidAdder, 1, kIClassFactory, 0},
      {kClsidAdder, 1, kIAdder, 0},
      {kClsidRegister, 1, kIClassFactory, 0},
      {kClsidRegister, 1, kIRegister, 0},
      {},
  };
  return vext_module::CopyClassInfo(allocator, table, rows);
}
#endif
