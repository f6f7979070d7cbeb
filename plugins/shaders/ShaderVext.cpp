// The program's own shading plug-ins: the renderer's catalog class, the material
// shader "Plastic" and the light shader "Distant". Each describes its parameter
// record in a definition text, answers where each field lies, hands out its record,
// clones itself and fills the exchange records of materials and lights. A
// registering class names all three in the registry with "ZTXShader_Name".
// Built several ways for the tests:
//   SHADE_ID              first word of the class ids (each build has its own classes)
//   SHADE_BAD_DEFINITION  the material shader answers a text that is no definition
//   SHADE_NO_RECORD       the material shader answers no parameter record
#include <cstddef>
#include <cstring>

#include "plugins/VextModule.h"
#include "render/plugin/RuvAbi.h"

#ifndef SHADE_ID
#define SHADE_ID 0x5A7D0001
#endif

// C linkage keeps the entry points' names unmangled, and default visibility exports them even from
// a build that hides its symbols, so they can be found by plain name.
#define SHADE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using vext_module::gLiveObjects;
using vext_module::kIClassFactory;
using vext_module::kIRegister;
using vext_module::Same;
// The four class ids differ only in their last byte, so a build with another SHADE_ID moves all
// four together and they stay distinct from one another.
constexpr RuvGuid kClsidRenderer = RUV_GUID(SHADE_ID, 0x5AD0, 0x11EE, 0x80, 0, 0, 0, 0, 0, 0, 0x01);
constexpr RuvGuid kClsidPlastic = RUV_GUID(SHADE_ID, 0x5AD0, 0x11EE, 0x80, 0, 0, 0, 0, 0, 0, 0x02);
constexpr RuvGuid kClsidDistant = RUV_GUID(SHADE_ID, 0x5AD0, 0x11EE, 0x80, 0, 0, 0, 0, 0, 0, 0x03);
constexpr RuvGuid kClsidRegister = RUV_GUID(SHADE_ID, 0x5AD0, 0x11EE, 0x80, 0, 0, 0, 0, 0, 0, 0x04);
constexpr RuvGuid kILight = RUV_GUID(0x4AE48001, 0x703F, 0x11CF, 0xA1, 0xBA, 0x00, 0xAA, 0x00, 0x60, 0xCA, 0xA5);
constexpr RuvGuid kIMaterial = RUV_GUID(0x4AE48002, 0x703F, 0x11CF, 0xA1, 0xBA, 0x00, 0xAA, 0x00, 0x60, 0xCA, 0xA5);
constexpr RuvGuid kIRenderer = RUV_GUID(0x4AE48005, 0x703F, 0x11CF, 0xA1, 0xBA, 0x00, 0xAA, 0x00, 0x60, 0xCA, 0xA5);
constexpr RuvGuid kHostClass = RUV_GUID(0x4AE48BD1, 0x703F, 0x11CF, 0xA1, 0xBA, 0x00, 0xAA, 0x00, 0x60, 0xCA, 0xA5);
constexpr RuvGuid kIHostMemory = RUV_GUID(0xAB9D9921, 0x7F02, 0x2F99, 0x48, 0x7F, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3);



// The record every class of this module keeps: a colour, an intensity (or the
// renderer's quality), a long of flags and the name of a texture map laid over the
// surface. The offsets are the record's layout.
struct ShadeRecord {
  // The fourth component is stored and mapped with the colour, but the exchange records take only
  // the first three.
  double colour[4];
  double intensity;
  int32_t flags;
  int32_t reserved;
  char texture[32];
};

// Callers reach these functions by position, so the order of the fields is part of the interface.
// A new function in the middle would shift every slot after it.
struct ShadeOps {
  RuvResult (*QueryInterface)(void* self, const RuvGuid* iid, void** out);
  uint32_t (*AddRef)(void* self);
  uint32_t (*Release)(void* self);
  RuvResult (*GetDefinition)(void* self, uint32_t* text, int32_t* extra);
  RuvResult (*MapEntryKey)(void* self, const int32_t* key, int32_t* first, int32_t* second);
  RuvResult (*TellVersion)(void* self, int32_t version);
  RuvResult (*GetParams)(void* self, void** record);
  RuvResult (*CloneInstance)(void* self, void** out);
  RuvResult (*FillMaterial)(void* self, void* record);
  RuvResult (*Slot9)(void* self);
  RuvResult (*Slot10)(void* self);
  RuvResult (*FillLight)(void* self, void* record);
};

// The header has to stay first: the entry points and the header's own functions take the address
// of the whole instance. An interface pointer is instead the address of the ops field, which holds
// the function table as its first word.
struct ShadeInstance {
  RuvClassProxy header;
  const ShadeOps* ops;
  int32_t started;
  int32_t version;
  ShadeRecord record;
};

// Turns an interface pointer back into its instance by stepping back over the fields before ops.
// It holds only for pointers to an ops field, as DllGetInterface hands out; the instance's own
// address would end up in front of the object.
ShadeInstance* From(void* self) {
  return reinterpret_cast<ShadeInstance*>(static_cast<char*>(self) - offsetof(ShadeInstance, ops));
}

const char kRendererText[] =
    "Begin_VextDef ControlType Header DeveloperID 15 BaseElement 70000000\n"
    "ETitle Scanline\n"
    "ControlType ZTXRuvDoubleSlider BaseElement 70000002 ETitle Quality\n"
    "  EHelp How finely the picture is sampled\n  Min 0 Max 4\n"
    "End_VextDef";
// The low four hex digits of each BaseElement are the keys ShadeMapKey switches on, so a control
// added here needs a case there. 70010002, for instance, is the Diffuse slider and lands in the
// intensity field.
const char kPlasticText[] =
    "Begin_VextDef ControlType Header DeveloperID 15 BaseElement 70010000\n"
    "ETitle Plastic\n"
    "ControlType ZTXRuvColor BaseElement 70010007 ETitle Colour\n"
    "  EHelp The surface colour\n  Animatable TRUE\n"
    "ControlType ZTXRuvDoubleSlider BaseElement 70010002 ETitle Diffuse\n"
    "  EHelp How much light the surface scatters\n  Min 0 Max 1 Animatable TRUE\n"
    "ControlType ZTXRuvCheckbox BaseElement 7001000D ETitle Two sided\n"
    "ControlType ZTXRuvBitmap BaseElement 7001000E ETitle Texture\n"
    "  EHelp The picture laid over the surface\n"
    "End_VextDef";
// Colour has key 1 here but 7 in the material's text; ShadeMapKey sends both to the same field.
const char kDistantText[] =
    "Begin_VextDef ControlType Header DeveloperID 15 BaseElement 70100000\n"
    "ETitle Distant\n"
    "ControlType ZTXRuvColor BaseElement 70100001 ETitle Colour\n"
    "ControlType ZTXRuvDoubleSlider BaseElement 70100002 ETitle Intensity\n  Min 0 Max 10\n"
    "End_VextDef";

const char* TextOf(const RuvGuid* classId) {
  if (Same(classId, kClsidRenderer)) return kRendererText;
#ifdef SHADE_BAD_DEFINITION
  // This test stands before the regular one for the same class, so in this build it wins and
  // kPlasticText is not reached.
  if (Same(classId, kClsidPlastic)) return "this is no definition at all";
#endif
  if (Same(classId, kClsidPlastic)) return kPlasticText;
  // Any class that is neither the renderer nor the material gets the light's text.
  return kDistantText;
}

// This and the next two functions pass the call to the header's table with the instance's address,
// so the interface pointer and the instance share one reference count.
RuvResult ShadeQuery(void* self, const RuvGuid* iid, void** out) {
  ShadeInstance* inst = From(self);
  return inst->header.ops->QueryInterface(inst, iid, out);
}
uint32_t ShadeAddRef(void* self) {
  ShadeInstance* inst = From(self);
  return inst->header.ops->AddRef(inst);
}
uint32_t ShadeRelease(void* self) {
  ShadeInstance* inst = From(self);
  return inst->header.ops->Release(inst);
}

// The text goes to the host in one of its own memory handles, which it releases.
RuvResult ShadeDefinition(void* self, uint32_t* text, int32_t* extra) {
  ShadeInstance* inst = From(self);
  *text = 0;
  *extra = 0;
  // Host memory can only be reached through the callback; without one the call fails with both
  // outputs already zero.
  auto* callback = inst->header.callback;
  if (callback == nullptr) return 0x80040001u;
  const auto* cops = *static_cast<const RuvCallbackOps* const*>(callback);
  void* memory = nullptr;
  RuvResult r = cops->NewInstance(callback, &kHostClass, &kIHostMemory, &memory);
  if (r != 0 || memory == nullptr) return r != 0 ? r : 0x80040002u;
  const auto* mops = *static_cast<const RuvHostMemoryOps* const*>(memory);
  const char* source = TextOf(inst->header.classId);
  // The length leaves out the terminating zero, and the copy below takes just as many bytes, so
  // the text in the handle has to be read by its size.
  const auto length = static_cast<int32_t>(std::strlen(source));
  const uint32_t handle = mops->NewHandle(memory, length);
  if (handle != 0) {
    std::memcpy(mops->LockHandle(memory, handle), source, static_cast<size_t>(length));
    mops->UnlockHandle(memory, handle);
  }
  // Only the memory object is let go here. The handle with the text stays allocated and passes to
  // the caller.
  mops->Release(memory);
  *text = handle;
  return handle != 0 ? 0 : 0x80040002u;
}

// Translates a control's key into an offset and a byte length within ShadeRecord. The mask drops
// the class part of the number, so one switch serves all three classes: 0x70010007 and 0x70100001
// become 7 and 1, and both answer offset 0 and length 32, the four colour doubles. An unknown key
// fails and leaves the outputs untouched.
RuvResult ShadeMapKey(void*, const int32_t* key, int32_t* first, int32_t* second) {
  switch (key[1] & 0xFFFF) {
    case 0x0000:  // the whole record
      *first = 0;
      *second = static_cast<int32_t>(sizeof(ShadeRecord));
      return 0;
    case 0x0001:
    case 0x0007:
      *first = static_cast<int32_t>(offsetof(ShadeRecord, colour));
      *second = 32;
      return 0;
    case 0x0002:
      *first = static_cast<int32_t>(offsetof(ShadeRecord, intensity));
      *second = 8;
      return 0;
    case 0x000D:
      *first = static_cast<int32_t>(offsetof(ShadeRecord, flags));
      *second = 4;
      return 0;
    case 0x000E:
      *first = static_cast<int32_t>(offsetof(ShadeRecord, texture));
      *second = static_cast<int32_t>(sizeof(ShadeRecord::texture));
      return 0;
    default:
      return 0x80040001u;
  }
}

RuvResult ShadeVersion(void* self, int32_t version) {
  From(self)->version = version;
  return 0;
}

// Hands out the address of the record inside the instance, not a copy. Writes through it change
// the shader at once, and the pointer is good only while the instance lives.
RuvResult ShadeParams(void* self, void** record) {
#ifdef SHADE_NO_RECORD
  if (Same(From(self)->header.classId, kClsidPlastic)) {
    *record = nullptr;
    return 0x80040001u;
  }
#endif
  *record = &From(self)->record;
  return 0;
}

// The light's interface is also the answer for ids this module does not know, so callers check the
// class first where that matters.
const RuvGuid& InterfaceOf(const RuvGuid* classId) {
  if (Same(classId, kClsidRenderer)) return kIRenderer;
  if (Same(classId, kClsidPlastic)) return kIMaterial;
  return kILight;
}

// Makes a second instance of the same class through the callback and copies the record over. The
// twin is asked for by the class's own interface, because From needs a pointer to its ops field.
// The version is not carried over, and the caller owns the new reference.
RuvResult ShadeClone(void* self, void** out) {
  ShadeInstance* inst = From(self);
  *out = nullptr;
  auto* callback = inst->header.callback;
  if (callback == nullptr) return 0x80040001u;
  const auto* cops = *static_cast<const RuvCallbackOps* const*>(callback);
  void* twin = nullptr;
  RuvResult r = cops->NewInstance(callback, inst->header.classId, &InterfaceOf(inst->header.classId), &twin);
  if (r != 0 || twin == nullptr) return r != 0 ? r : 0x80040002u;
  From(twin)->record = inst->record;
  *out = twin;
  return 0;
}

// Exchange records. A material's (224 bytes): the colour as three doubles at 8 and
// the diffuse share at 104 as three doubles. A light's: the type long at 4 (0, a
// distant light) and the colour, scaled by the intensity, as three doubles at 8.
RuvResult ShadeFillMaterial(void* self, void* record) {
  if (record == nullptr) return 0x80040001u;
  const ShadeRecord& r = From(self)->record;
  // The single diffuse share serves all three channels: an intensity of 0.7 gives 0.7 three times.
  const double diffuse[3] = {r.intensity, r.intensity, r.intensity};
  std::memcpy(static_cast<char*>(record) + 8, r.colour, 3 * sizeof(double));
  std::memcpy(static_cast<char*>(record) + 104, diffuse, sizeof diffuse);
  return 0;
}
RuvResult ShadeFillLight(void* self, void* record) {
  if (record == nullptr) return 0x80040001u;
  const ShadeRecord& r = From(self)->record;
  const int32_t type = 0;
  // The product is not clamped: a colour of 0.5 at intensity 10 goes out as 5.0.
  const double colour[3] = {r.colour[0] * r.intensity, r.colour[1] * r.intensity, r.colour[2] * r.intensity};
  std::memcpy(static_cast<char*>(record) + 4, &type, sizeof type);
  std::memcpy(static_cast<char*>(record) + 8, colour, sizeof colour);
  return 0;
}
RuvResult ShadeNothing(void*) { return 0; }

// The entries are matched by position, and several share a signature, such as ShadeFillMaterial
// and ShadeFillLight, so the compiler would not notice if they were swapped. All three classes use
// this one table.
const ShadeOps kShadeOps = {ShadeQuery,  ShadeAddRef, ShadeRelease, ShadeDefinition, ShadeMapKey,  ShadeVersion,
                            ShadeParams, ShadeClone,  ShadeFillMaterial, ShadeNothing, ShadeNothing, ShadeFillLight};

// Sets up a fresh instance. The header's class id must be filled in before this runs, since it
// decides the starting colour: 1.0 grey for the light, 0.8 for the other two.
RuvResult ShadeInit(void* instance) {
  auto* inst = static_cast<ShadeInstance*>(instance);
  inst->ops = &kShadeOps;
  inst->started = 1;
  inst->version = 0;
  const bool light = Same(inst->header.classId, kClsidDistant);
  const double grey = light ? 1.0 : 0.8;
  inst->record = ShadeRecord{{grey, grey, grey, 0.0}, 1.0, 0, 0, {}};
  ++gLiveObjects;
  return 0;
}
void ShadeFini(void* instance) {
  auto* inst = static_cast<ShadeInstance*>(instance);
  // The started flag ties the decrement to the increment in ShadeInit, so a second call does not
  // count the same object down twice.
  if (inst->started != 0) --gLiveObjects;
  inst->started = 0;
}

// ---- The registering class, made through its class object ----

RuvResult RegisterShadingClasses(void*, void* registry, void* vextDict) {
  struct Named {
    const RuvGuid* classId;
    const RuvGuid* iid;
    const char* name;
  };
  const Named classes[] = {{&kClsidRenderer, &kIRenderer, "Scanline"},
                           {&kClsidPlastic, &kIMaterial, "Plastic"},
                           {&kClsidDistant, &kILight, "Distant"}};
  auto* ops = *static_cast<const RuvRegistryOps* const*>(registry);
  for (const Named& c : classes) {
    void* reg = nullptr;
    RuvResult r = ops->AddRegistration(registry, vextDict, c.classId, c.iid, &reg);
    if (r != 0) return r;
    auto* dict = *static_cast<const RuvDictionaryOps* const*>(reg);
    r = dict->PutValue(reg, 9, c.name, 0, "ZTXShader_Name");
    if (r != 0) return r;
  }
  return 0;
}
using Registering = vext_module::RegisteringClass<RegisterShadingClasses>;

bool IsShadingClass(const RuvGuid* classId) {
  return Same(classId, kClsidRenderer) || Same(classId, kClsidPlastic) || Same(classId, kClsidDistant);
}

}  // namespace

// Only the registering class has a class object here. The shading classes are refused and are made
// through DllGetClassForm and DllGetInterface instead.
SHADE_EXPORT RuvResult DllGetClassObject(const RuvGuid* classId, const RuvGuid* iid, void** out) {
  *out = nullptr;
  if (!Same(classId, kClsidRegister)) return vext_module::kNoClass;
  return Registering::ClassObject(iid, out);
}

SHADE_EXPORT RuvResult DllGetInterface(void* instance, const RuvGuid* classId, const RuvGuid* iid, void** out) {
  *out = nullptr;
  // The class test has to come first: InterfaceOf would answer the light's interface for an
  // unknown class. Each class gives out just its one interface here.
  if (!IsShadingClass(classId) || !Same(iid, InterfaceOf(classId))) return vext_module::kNoInterface;
  auto* inst = static_cast<ShadeInstance*>(instance);
  // The reference is taken before the pointer is handed out, so the caller has one to release.
  inst->header.ops->AddRef(inst);
  *out = &inst->ops;
  return 0;
}

// Gives the instance size and the functions that set up and wind down its contents. One form
// serves all three classes, as ShadeInit tells them apart by the class id.
SHADE_EXPORT RuvResult DllGetClassForm(const RuvGuid* classId, uint32_t* size, RuvInitialiser* init,
                                       RuvFinaliser* fini) {
  if (!IsShadingClass(classId)) return vext_module::kNoClass;
  *size = sizeof(ShadeInstance);
  *init = ShadeInit;
  *fini = ShadeFini;
  return 0;
}

SHADE_EXPORT RuvResult DllCanUnloadNow() { return vext_module::CanUnloadNow(); }

SHADE_EXPORT RuvResult DllGetClassInfo(void* allocator, ClassInfoRow** rows) {
  // Each class has a row for the class factory and one for its own interface, and an empty row
  // closes the table. The pairs for the shading classes must agree with InterfaceOf, or
  // DllGetInterface would refuse an interface listed here.
  const ClassInfoRow table[] = {
      {kClsidRenderer, 1, kIClassFactory, 0}, {kClsidRenderer, 1, kIRenderer, 0},
      {kClsidPlastic, 1, kIClassFactory, 0},  {kClsidPlastic, 1, kIMaterial, 0},
      {kClsidDistant, 1, kIClassFactory, 0},  {kClsidDistant, 1, kILight, 0},
      {kClsidRegister, 1, kIClassFactory, 0}, {kClsidRegister, 1, kIRegister, 0},
      {},
  };
  return vext_module::CopyClassInfo(allocator, table, rows);
}
