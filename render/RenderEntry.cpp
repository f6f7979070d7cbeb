/*
 * Gives shading plug-in entries their working state: instances made on demand, stream records,
 * clones, comparison and keyed access to parameter fields. The parameter record belongs to the
 * plug-in instance, so params is good just as long as that instance is held, and code that
 * replaces one must replace the other. The dictionary entry supplies the record's layout. The
 * hooks, one set for the whole program, lead from a dictionary id to a catalog entry whose class
 * id can make an instance. Cloning without a source instance, CopyEntryParams and a Read that
 * changes class call EnsureInstance themselves; field access does not, and falls back to
 * NamedObject.
 */
#include "render/RenderEntry.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/GlobVars.h"
#include "core/ObjectFactory.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/TextureMaps.h"
#include "render/plugin/PluginCatalog.h"
#include "render/plugin/RuvSession.h"
#include "script/DDEntry.h"
#include "script/DictionaryAccess.h"

namespace {

RenderEntryCatalogHooks gRenderEntryHooks;

// Old key on the left, present key on the right. ReadOldFormat and FieldKeyIn both use these
// pairs, so a change affects stored records as well as callers that still pass old keys.
constexpr int32_t kOldFieldMap[][2] = {
    {0x7004000A, 0x7001000E}, {0x7004000D, 0x7001000F}, {0x70040007, 0x70010007},
    {0x70040002, 0x70010002}, {0x70040004, 0x70010003}, {0x70040005, 0x70010004},
    {0x70040003, 0x70010005}, {0x70040006, 0x70010006},
};
constexpr int32_t kOldFormatFlagKey = 0x7001000D;

// An instance begins with a pointer to its table of operations, so it is read as a pointer to that
// pointer. It must not be null.
const ShadingInstanceOps* OpsOf(void* instance) { return *static_cast<const ShadingInstanceOps* const*>(instance); }

bool AllZeroGuid(const RuvGuid& id) {
  static constexpr RuvGuid kNone = {};
  return SameRuvGuid(id, kNone);
}

DDEntry* DynamicsEntryFor(const int32_t* id) {
  auto* dictionary = dynamic_cast<DDEntry*>(GetDynamicsDict());
  return dictionary != nullptr ? dictionary->FindEntryByKey(id) : nullptr;
}

RuvResult CreateShadingInstance(const RuvGuid* classId, const RuvGuid* iid, void** out) {
  // An installed hook replaces the plug-in session entirely: if it fails, the session is not
  // tried.
  if (gRenderEntryHooks.createInstance != nullptr) return gRenderEntryHooks.createInstance(classId, iid, out);
  RuvSession* session = PluginSession();
  if (session == nullptr) return kRuvMissingObject;
  return RuvCreateInstance(session, classId, iid, out);
}

// Skips a keyed record whose description is unknown: its total, then its bytes.
int32_t SkipUnknownRecord() {
  // The total counts the bytes after itself. With a total of 40 and the stream then at 100, the
  // new position is 140, provided the stream is that long. A total of 0, as WriteParams writes for
  // an entry without a record, moves nowhere and succeeds. The sum is made in 64 bits, so a large
  // total cannot wrap past the length test.
  int32_t total = 0;
  if (ReadLongs(&total, 1) != 0 || total < 0) return 1;
  const int32_t stream = GetInputStream();
  const int64_t at = GetStreamPosition(stream);
  if (at + total > GetStreamLength(stream)) return 1;
  return SetStreamPosition(stream, at + total) != 0 ? 1 : 0;
}

}  // namespace

bool SameRuvGuid(const RuvGuid& a, const RuvGuid& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void SetRenderEntryCatalogHooks(const RenderEntryCatalogHooks& hooks) { gRenderEntryHooks = hooks; }
const RenderEntryCatalogHooks& GetRenderEntryCatalogHooks() { return gRenderEntryHooks; }

TypeTag RenderEntry::GetTag() const { return kTagRenderEntry; }
TypeTag MaterialShaderEntry::GetTag() const { return kTagMaterialShaderEntry; }
TypeTag LightShaderEntry::GetTag() const { return kTagLightShaderEntry; }
const RuvGuid& RenderEntry::InterfaceId() const { return kGlobalShaderInterface; }
const RuvGuid& MaterialShaderEntry::InterfaceId() const { return kMaterialShaderInterface; }
const RuvGuid& LightShaderEntry::InterfaceId() const { return kLightShaderInterface; }

// Takes over the handle, which ReadParams or Delete later releases. A handle or behaviour held
// before is overwritten, not released, so the entry should hold neither when this is called.
void RenderEntry::InitEntry(const RuvGuid* id, DDEntry* entry, MemHandle handle) {
  SetName(nullptr);
  SetInstance(nullptr);
  params = nullptr;
  classId = id != nullptr ? *id : RuvGuid{};
  entryHandle = handle;
  dictEntry = entry;
  entryLong = 0;
  if (entry != nullptr) {
    entry->GetEntryKey(dictId);
    SetName(entry->GetNameText());
  }
  behaviour = nullptr;
  serial = 1;
  origin = kEntryFromClass;
}

void RenderEntry::GetDictId(int32_t* out) const {
  out[0] = dictId[0];
  out[1] = dictId[1];
}

// Passing the instance already held releases nothing. params is not touched, although it belongs
// to the old instance, so callers set it right after.
void RenderEntry::SetInstance(void* object) {
  if (instance != nullptr && instance != object) OpsOf(instance)->Release(instance);
  instance = object;
}

void RenderEntry::SetClassId(const RuvGuid* id) { classId = id != nullptr ? *id : RuvGuid{}; }

int32_t RenderEntry::RecordSize() const { return dictEntry != nullptr ? dictEntry->GetFieldSize() : -1; }

// Stores the new instance and its record together or not at all. A failure returns 0 and leaves
// both members as they were, so a later call can try again.
int32_t RenderEntry::EnsureInstance() {
  if (instance != nullptr && params != nullptr) return 1;
  RuvGuid id = classId;
  // An entry without a class id borrows one: first from the shader or light with the same
  // dictionary id, then from the default for its tag. The borrowed id serves this call and is not
  // stored in classId.
  if (AllZeroGuid(id)) {
    RenderEntry* source = nullptr;
    const TypeTag tag = GetTag();
    if (tag == kTagMaterialShaderEntry && gRenderEntryHooks.findShader != nullptr)
      source = gRenderEntryHooks.findShader(dictId);
    else if (tag == kTagLightShaderEntry && gRenderEntryHooks.findLight != nullptr)
      source = gRenderEntryHooks.findLight(dictId);
    if (source == nullptr && gRenderEntryHooks.defaultFor != nullptr) source = gRenderEntryHooks.defaultFor(tag);
    if (source == nullptr) return 0;
    id = source->classId;
  }
  void* made = nullptr;
  if (CreateShadingInstance(&id, &InterfaceId(), &made) != kRuvOk || made == nullptr) return 0;
  void* record = nullptr;
  // A plug-in without a parameter record is of no use to the entry.
  if (OpsOf(made)->GetParams == nullptr || OpsOf(made)->GetParams(made, &record) != kRuvOk || record == nullptr) {
    OpsOf(made)->Release(made);
    return 0;
  }
  SetInstance(made);
  params = record;
  return 1;
}

int32_t RenderEntry::WriteParams() const {
  // The dictionary routines answer nonzero for success while WriteParams and ReadParams answer 0,
  // hence the turned results.
  if (params != nullptr && dictEntry != nullptr && WriteDictRecordMem(dictId, params) != 0) return 0;
  // Without a record or a description an empty record keeps the stream readable.
  const int32_t none = 0;
  return params == nullptr || dictEntry == nullptr ? WriteLongs(&none, 1) : 1;
}

int32_t RenderEntry::ReadParams() {
  if (entryHandle != 0) MemHandleRelease(entryHandle);
  entryHandle = 0;
  if (params == nullptr || dictEntry == nullptr) return SkipUnknownRecord();
  return ReadDictRecordMem(dictId, params) != 0 ? 0 : 1;
}

int32_t RenderEntry::Write(int32_t mode) {
  const uint32_t tag = GetTag();
  const int32_t version = kRenderEntryVersion;
  if (WriteTag(tag) != 0 || WriteLongs(&version, 1) != 0) return 1;
  if (WriteString(name != nullptr ? name : "") != 0 || WriteLongs(dictId, 2) != 0) return 1;
  if (WriteParams() != 0) return 1;
  // One cast decides both flag and body, so a behaviour that is not a DDNode is stored as flag 0
  // with nothing behind it and Read stays in step.
  auto* b = dynamic_cast<DDNode*>(behaviour);
  const int32_t flag = b != nullptr ? 1 : 0;
  if (WriteLongs(&flag, 1) != 0) return 1;
  return b != nullptr ? b->Write(mode) : 0;
}

// Reads the old record into a temporary handle and carries its fields over through SetAttribute.
// Fields that cannot be read are passed over. Because SetAttribute sets changed, a converted entry
// can come out marked as changed, which ReadParams does not cause.
int32_t RenderEntry::ReadOldFormat() {
  const int32_t oldId[2] = {kRenderEntryDictClass, kOldShaderDictKey};
  if (DynamicsEntryFor(oldId) == nullptr) return SkipUnknownRecord() != 0 ? 1 : 0;
  MemHandle old = 0;
  if (ReadDictRecord(oldId, &old) == 0) return 1;
  for (const auto& pair : kOldFieldMap) {
    const int32_t from[2] = {kRenderEntryDictClass, pair[0]};
    const int32_t to[2] = {kRenderEntryDictClass, pair[1]};
    double value[4] = {};
    if (ReadDictField(oldId, from, old, value, sizeof value, 0) != 0) SetAttribute(to, value, 0);
  }
  const int32_t flagKey[2] = {kRenderEntryDictClass, kOldFormatFlagKey};
  const int32_t one = 1;
  SetAttribute(flagKey, &one, 0);
  MemHandleRelease(old);
  return 0;
}

// Settles the class first, then the parameters, the behaviour and last the name. A failure partway
// returns 1 with the old name in place, though class, record or behaviour may already be replaced.
int32_t RenderEntry::Read(int32_t mode) {
  uint32_t tag = 0;
  if (ReadTag(&tag) != 0) return 1;
  if (tag != GetTag()) return 0;
  int32_t version = 0;
  char text[kRenderEntryPresetNameSize] = {};
  int32_t id[2] = {};
  // Sizes from 1 to 256 are taken as given and others fall back to 65, so the limit passed to
  // ReadString never exceeds the text buffer.
  const int32_t size = nameReadSize > 0 && nameReadSize <= kRenderEntryPresetNameSize ? nameReadSize
                                                                                      : kRenderEntryDocNameSize;
  if (ReadLongs(&version, 1) != 0 || ReadString(text, size) != 0 || ReadLongs(id, 2) != 0) return 1;
  const bool oldFormat = id[0] == kRenderEntryDictClass && id[1] == kOldShaderDictKey;
  if (oldFormat) id[1] = kDefaultShaderDictKey;
  if (id[0] != dictId[0] || id[1] != dictId[1]) {
    // Another class's record: our instance's record has another layout, so it goes,
    // and the catalog's class of that id (when there is one) makes a new instance.
    SetInstance(nullptr);
    params = nullptr;
    dictEntry = DynamicsEntryFor(id);
    dictId[0] = id[0];
    dictId[1] = id[1];
    RenderEntry* source = nullptr;
    // Searched in the order shader, light, global; the first hit wins. Without a hit, or when
    // EnsureInstance fails, params stays null and ReadParams skips the record's bytes, so the
    // behaviour flag after it is still read from the right place.
    if (dictEntry != nullptr) {
      if (gRenderEntryHooks.findShader != nullptr) source = gRenderEntryHooks.findShader(id);
      if (source == nullptr && gRenderEntryHooks.findLight != nullptr) source = gRenderEntryHooks.findLight(id);
      if (source == nullptr && gRenderEntryHooks.findGlobal != nullptr) source = gRenderEntryHooks.findGlobal(id);
    }
    if (source != nullptr) {
      classId = source->classId;
      EnsureInstance();
    }
  } else if (DDEntry* found = DynamicsEntryFor(id); found != nullptr) {
    dictEntry = found;
  }
  if ((oldFormat ? ReadOldFormat() : ReadParams()) != 0) return 1;
  if (instance != nullptr && OpsOf(instance)->TellVersion != nullptr) OpsOf(instance)->TellVersion(instance, version);
  int32_t flag = 0;
  if (ReadLongs(&flag, 1) != 0) return 1;
  // The old behaviour goes before the new one is read, so an unreadable one leaves the entry
  // without any.
  if (auto* old = dynamic_cast<DDNode*>(behaviour)) old->Delete();
  behaviour = nullptr;
  if (flag == 1) {
    auto* b = dynamic_cast<DDNode*>(CreateByTag(MakeTag("BEHV")));
    if (b == nullptr) return 1;
    if (b->Read(mode) != 0) {
      b->Delete();
      return 1;
    }
    behaviour = b;
  }
  SetName(text);
  return 0;
}

// A null name equals an empty one, and case matters. Records are compared byte for byte when both
// entries have one and the size is known; otherwise dictionary id and name alone decide.
bool RenderEntry::SameAs(const RenderEntry& other) const {
  if (dictId[0] != other.dictId[0] || dictId[1] != other.dictId[1]) return false;
  const char* a = name != nullptr ? name : "";
  const char* b = other.name != nullptr ? other.name : "";
  if (std::strcmp(a, b) != 0) return false;
  if (params != nullptr && other.params != nullptr && dictEntry != nullptr) {
    const int32_t size = RecordSize();
    if (size > 0 && std::memcmp(params, other.params, static_cast<size_t>(size)) != 0) return false;
  }
  return true;
}

// Each try uses up a serial: for a source named Gold with serial 1, Gold1 is tried and, if taken,
// Gold2, leaving the serial at 3. The copy was made before the count went up and keeps the earlier
// serial.
RenderEntry* RenderEntry::CloneUnique() {
  auto* copy = dynamic_cast<RenderEntry*>(Clone());
  if (copy == nullptr) return nullptr;
  const char* base = name != nullptr ? name : "";
  char text[kRenderEntryPresetNameSize + 16];
  do {
    std::snprintf(text, sizeof text, "%s%ld", base, static_cast<long>(NextSerial()));
  } while (gRenderEntryHooks.nameTaken != nullptr && gRenderEntryHooks.nameTaken(text));
  copy->SetName(text);
  return copy;
}

namespace {

template <class T>
T* CloneEntryAs(const T& source) {
  T* copy = CObject::New<T>(source);
  if (copy == nullptr) return nullptr;
  // The copy constructor brought over the source's pointers. They are cleared because a Delete of
  // the copy would otherwise release the handle, behaviour and instance the source still holds.
  copy->name = nullptr;
  copy->borrowed = 0;
  copy->propertyList = nullptr;
  copy->entryHandle = 0;
  copy->behaviour = nullptr;
  copy->instance = nullptr;
  copy->params = nullptr;
  copy->SetName(source.name);
  if (source.entryHandle != 0) copy->entryHandle = MemHandleClone(source.entryHandle);
  if (auto* b = dynamic_cast<DDNode*>(source.behaviour)) copy->behaviour = b->Clone();
  if (source.instance != nullptr) {
    void* twin = nullptr;
    const ShadingInstanceOps* ops = OpsOf(source.instance);
    void* record = nullptr;
    // A twin is kept when it yields a record and released otherwise. If cloning fails the copy has
    // no instance, but a later EnsureInstance can still make one.
    if (ops->CloneInstance != nullptr && ops->CloneInstance(source.instance, &twin) == kRuvOk && twin != nullptr) {
      if (OpsOf(twin)->GetParams(twin, &record) == kRuvOk && record != nullptr) {
        copy->instance = twin;
        copy->params = record;
      } else {
        OpsOf(twin)->Release(twin);
      }
    }
  } else if (copy->EnsureInstance() != 0 && copy->dictEntry != nullptr) {
    // Texture maps are bound per entry: each clone binds the names again.
    const int32_t fields = copy->dictEntry->CountDictFields();
    // Fields are numbered from 1. One that would reach past the record is passed over: in a record
    // of 100 bytes, a field at 80 with size 32 would end at 112.
    for (int32_t i = 1; i <= fields; ++i) {
      auto* field = dynamic_cast<DDEntry*>(copy->dictEntry->GetDictField(i));
      if (field == nullptr || field->GetEntryKind() != kDictBitmap) continue;
      const int32_t at = DictFieldPosition(copy->dictEntry, field);
      const int32_t n = field->GetFieldSize();
      if (at < 0 || n <= 0 || at + n > copy->RecordSize()) continue;
      const std::string mapName = BitmapFieldName(static_cast<const char*>(copy->params) + at, n);
      if (!mapName.empty()) BindTextureMap(mapName.c_str());
    }
  }
  return copy;
}

}  // namespace

CObject* RenderEntry::Clone() const { return CloneEntryAs(*this); }

// Naming the template type copies just the RenderEntry part of a material or light entry, so the
// result answers kTagRenderEntry and asks for the global shader interface if it makes its own
// instance.
RenderEntry* CloneAsRenderEntry(const RenderEntry& source) { return CloneEntryAs<RenderEntry>(source); }

int32_t CopyEntryParams(const RenderEntry& from, RenderEntry& to) {
  if (&from == &to || from.dictId[0] != to.dictId[0] || from.dictId[1] != to.dictId[1]) return 0;
  if (to.params == from.params) return 1;  // one record shared
  if (from.params == nullptr || to.EnsureInstance() == 0 || to.params == nullptr) return 0;
  // The bytes go straight over the target's record, so both descriptions must give the same
  // positive size; equal dictionary ids are not enough. The target may gain an instance even when
  // the copy is then refused.
  const int32_t size = to.RecordSize();
  if (size <= 0 || size != from.RecordSize()) return 0;
  std::memcpy(to.params, from.params, static_cast<size_t>(size));
  return 1;
}
CObject* MaterialShaderEntry::Clone() const { return CloneEntryAs(*this); }
CObject* LightShaderEntry::Clone() const { return CloneEntryAs(*this); }

void RenderEntry::Delete() {
  if (entryHandle != 0) MemHandleRelease(entryHandle);
  entryHandle = 0;
  if (auto* b = dynamic_cast<DDNode*>(behaviour)) b->Delete();
  behaviour = nullptr;
  SetInstance(nullptr);
  params = nullptr;
  NamedObject::Delete();
}

int32_t RenderEntry::CountDictFields() const { return dictEntry != nullptr ? dictEntry->CountDictFields() : 0; }

DDNode* RenderEntry::GetDictField(int32_t index) const {
  return dictEntry != nullptr ? dictEntry->GetDictField(index) : nullptr;
}

// A key the entry knows comes back unchanged; if 0x70040007 is unknown to it, the result is
// 0x70010007. That result points into mapped, so it lasts no longer than the caller's array.
// Callers look it up again, since the translated key may be absent too.
const int32_t* FieldKeyIn(const DDEntry* dictEntry, const int32_t* key, int32_t* mapped) {
  if (key == nullptr || dictEntry == nullptr) return key;
  if (const_cast<DDEntry*>(dictEntry)->FindEntryByKey(key) != nullptr || key[0] != kRenderEntryDictClass) return key;
  for (const auto& pair : kOldFieldMap) {
    if (pair[0] != key[1]) continue;
    mapped[0] = kRenderEntryDictClass;
    mapped[1] = pair[1];
    return mapped;
  }
  return key;
}

int32_t RenderEntry::GetAttribute(const int32_t* given, void* out, int32_t qualifier) {
  int32_t mapped[2];
  const int32_t* key = FieldKeyIn(dictEntry, given, mapped);
  if (key != nullptr && params != nullptr && dictEntry != nullptr && dictEntry->FindEntryByKey(key) != nullptr)
    return ReadDictFieldMem(dictId, key, params, out, 256, qualifier < 0 ? 0 : qualifier);
  return NamedObject::GetAttribute(given, out, qualifier);
}

// A key found in the record is settled here: a failed write returns 0 without trying the base
// class. For other keys the base class gets the key as given, not the translated one.
int32_t RenderEntry::SetAttribute(const int32_t* given, const void* value, int32_t qualifier) {
  int32_t mapped[2];
  const int32_t* key = FieldKeyIn(dictEntry, given, mapped);
  if (key != nullptr && params != nullptr && dictEntry != nullptr && dictEntry->FindEntryByKey(key) != nullptr) {
    if (WriteDictFieldMem(dictId, key, params, value, 256, qualifier < 0 ? 0 : qualifier) == 0) return 0;
    changed = 1;
    return 1;
  }
  return NamedObject::SetAttribute(given, value, qualifier);
}

void RenderEntry::CollectTextureNames(std::vector<std::string>* names) const {
  if (names == nullptr || params == nullptr || dictEntry == nullptr) return;
  const int32_t fields = dictEntry->CountDictFields();
  for (int32_t i = 1; i <= fields; ++i) {
    auto* field = dynamic_cast<DDEntry*>(dictEntry->GetDictField(i));
    if (field == nullptr || field->GetEntryKind() != kDictBitmap) continue;
    const int32_t at = DictFieldPosition(dictEntry, field);
    const int32_t n = field->GetFieldSize();
    if (at < 0 || n <= 0 || at + n > RecordSize()) continue;
    const std::string mapName = BitmapFieldName(static_cast<const char*>(params) + at, n);
    char file[512] = {};
    if (mapName.empty() || FileNameFromMapName(0, mapName.c_str(), file) == 0 || file[0] == '\0') continue;
    bool known = false;
    // Names already in the list count too, so one list can be filled from several entries without
    // repeats.
    for (const std::string& have : *names) known = known || strcasecmp(have.c_str(), file) == 0;
    if (!known) names->emplace_back(file);
  }
}

RenderEntry* NewRenderEntry(TypeTag tag) {
  if (tag == kTagRenderEntry) return CObject::New<RenderEntry>();
  if (tag == kTagMaterialShaderEntry) return CObject::New<MaterialShaderEntry>();
  if (tag == kTagLightShaderEntry) return CObject::New<LightShaderEntry>();
  return nullptr;
}

void SetEntryChanged(RenderEntry* entry, int32_t flag) {
  if (entry != nullptr) entry->changed = flag;
}

// Covers the material and light shader tags; kTagRenderEntry is not among them.
void RegisterRenderEntryClasses() {
  RegisterObjectConstructor(kTagMaterialShaderEntry, [] { return static_cast<CObject*>(NewRenderEntry(kTagMaterialShaderEntry)); });
  RegisterObjectConstructor(kTagLightShaderEntry, [] { return static_cast<CObject*>(NewRenderEntry(kTagLightShaderEntry)); });
}
