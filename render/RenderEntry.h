#pragma once
// Render entries: a plug-in class of the shading family (a global shader, a material
// shader, a light shader or a renderer) or a preset of one. An entry carries the
// class id, the data-dictionary entry that lays out the class's parameter record,
// the record itself (owned by the plug-in instance, made on demand), an optional
// behaviour animating the record's fields, and a name.
//
// Record in a stream (also the body of a preset file), longs in the stream's order:
// tag, version 8458, counted name, dictionary id (class, key), the parameter record
// in the keyed dictionary form, behaviour flag, and the behaviour when the flag is 1.

#include <cstdint>
#include <string>
#include <vector>

#include "core/NamedObject.h"
#include "script/DDEntry.h"
#include "model/views/ShaderEntry.h"
#include "platform/korvath/Memory.h"
#include "render/plugin/RuvAbi.h"

class DDEntry;

inline constexpr TypeTag kTagMaterialShaderEntry = MakeTag("SHDR");
inline constexpr TypeTag kTagLightShaderEntry = MakeTag("SLGT");
inline constexpr int32_t kRenderEntryVersion = 8458;
// Every entry of the family is described under this dictionary class.
inline constexpr int32_t kRenderEntryDictClass = 21;
inline constexpr int32_t kDefaultShaderDictKey = 0x70010000;
inline constexpr int32_t kDefaultLightDictKey = 0x70100000;
// The dictionary key of records of the old surface format.
inline constexpr int32_t kOldShaderDictKey = 0x70040000;
// Names read back: inside documents and in preset files.
inline constexpr int32_t kRenderEntryDocNameSize = 65;
inline constexpr int32_t kRenderEntryPresetNameSize = 256;

// Where an entry came from.
inline constexpr int32_t kEntryFromClass = 0;
inline constexpr int32_t kEntryLightPreset = 1;
inline constexpr int32_t kEntryMaterialPreset = 2;

// {4AE4800x-703F-11CF-A1BA-00AA0060CAA5}: what the program asks of each kind.
inline constexpr RuvGuid kLightShaderInterface =
    RUV_GUID(0x4AE48001, 0x703F, 0x11CF, 0xA1, 0xBA, 0x00, 0xAA, 0x00, 0x60, 0xCA, 0xA5);
inline constexpr RuvGuid kMaterialShaderInterface =
    RUV_GUID(0x4AE48002, 0x703F, 0x11CF, 0xA1, 0xBA, 0x00, 0xAA, 0x00, 0x60, 0xCA, 0xA5);
inline constexpr RuvGuid kGlobalShaderInterface =
    RUV_GUID(0x4AE48003, 0x703F, 0x11CF, 0xA1, 0xBA, 0x00, 0xAA, 0x00, 0x60, 0xCA, 0xA5);
inline constexpr RuvGuid kDefinitionProviderInterface =
    RUV_GUID(0x4AE48004, 0x703F, 0x11CF, 0xA1, 0xBA, 0x00, 0xAA, 0x00, 0x60, 0xCA, 0xA5);
inline constexpr RuvGuid kRendererInterface =
    RUV_GUID(0x4AE48005, 0x703F, 0x11CF, 0xA1, 0xBA, 0x00, 0xAA, 0x00, 0x60, 0xCA, 0xA5);

// The exchange record of a material that a material shader fills (its slot 8):
// 224 bytes, the colour as three doubles at 8.
inline constexpr int32_t kMaterialRecordSize = 224;
inline constexpr int32_t kMaterialRecordColourAt = 8;

extern "C" {
// The operations the program calls on a shading plug-in instance.
struct ShadingInstanceOps {
  RuvResult (*QueryInterface)(void* self, const RuvGuid* iid, void** out);
  uint32_t (*AddRef)(void* self);
  uint32_t (*Release)(void* self);
  // The class's definition text in a memory handle (the caller releases it) and a
  // long for the definition parser.
  RuvResult (*GetDefinition)(void* self, MemHandle* text, int32_t* extra);
  // The definition text's entry key to its place in the parameter record: offset
  // (first) and size (second).
  RuvResult (*MapEntryKey)(void* self, const int32_t* key, int32_t* first, int32_t* second);
  // Told after the parameters were read from a stream of that version.
  RuvResult (*TellVersion)(void* self, int32_t version);
  // The instance's own parameter record.
  RuvResult (*GetParams)(void* self, void** record);
  // A new instance with a copy of this one's state.
  RuvResult (*CloneInstance)(void* self, void** out);
  // Fills a zeroed material exchange record.
  RuvResult (*FillMaterial)(void* self, void* record);
  RuvResult (*Slot9)(void* self);
  RuvResult (*Slot10)(void* self);
  // Fills a light exchange record.
  RuvResult (*FillLight)(void* self, void* record);
};
}

class RenderEntry;

// What entries ask of the catalog manager; each answers null until it is installed.
struct RenderEntryCatalogHooks {
  RenderEntry* (*findShader)(const int32_t* dictId) = nullptr;
  RenderEntry* (*findLight)(const int32_t* dictId) = nullptr;
  RenderEntry* (*findGlobal)(const int32_t* dictId) = nullptr;
  // Makes a plug-in instance; null means through the program's plug-in session.
  RuvResult (*createInstance)(const RuvGuid* classId, const RuvGuid* iid, void** out) = nullptr;
  // The default entry of an entry's tag (global shaders for ROBJ).
  RenderEntry* (*defaultFor)(TypeTag tag) = nullptr;
  // True when a material or light of the current document carries the name.
  bool (*nameTaken)(const char* name) = nullptr;
};
void SetRenderEntryCatalogHooks(const RenderEntryCatalogHooks& hooks);
const RenderEntryCatalogHooks& GetRenderEntryCatalogHooks();

class RenderEntry : public NamedObject {
 public:
  RenderEntry() = default;
  RenderEntry(const RenderEntry& source) = default;

  TypeTag GetTag() const override;
  // Releases the entry handle, the behaviour and the instance, then the name.
  void Delete() override;
  // A clone with its own handle and behaviour; the instance clones itself, or the
  // clone makes its own and binds its texture maps again.
  CObject* Clone() const override;
  int32_t Write(int32_t mode) override;
  // 0 when read (a record of another tag is left unread), 1 on a stream failure.
  int32_t Read(int32_t mode) override;
  int32_t CountDictFields() const override;
  DDNode* GetDictField(int32_t index) const override;
  int32_t GetAttribute(const int32_t* key, void* out, int32_t qualifier) override;
  int32_t SetAttribute(const int32_t* key, const void* value, int32_t qualifier) override;
  CObject* GetBehavior() const override { return behaviour; }
  void SetBehavior(CObject* b) override { behaviour = b; }

  void InitEntry(const RuvGuid* classId, DDEntry* entry, MemHandle handle);
  void GetDictId(int32_t* out) const;
  int32_t ReadParams();
  int32_t WriteParams() const;
  bool SameAs(const RenderEntry& other) const;
  int32_t GetEntryLong() const { return entryLong; }
  void SetEntryLong(int32_t value) { entryLong = value; }
  MemHandle GetEntryHandle() const { return entryHandle; }
  void SetEntryHandle(MemHandle h) { entryHandle = h; }
  int32_t IsChanged() const { return changed; }
  // 1 when the entry has (or now gets) an instance and a parameter record.
  virtual int32_t EnsureInstance();
  // The interface asked of this kind's classes.
  virtual const RuvGuid& InterfaceId() const;
  void* GetInstance() const { return instance; }
  // Takes the caller's reference; the old instance is released.
  void SetInstance(void* object);
  const RuvGuid& GetClassId() const { return classId; }
  void SetClassId(const RuvGuid* id);
  void* GetParams() const { return params; }
  void SetParams(void* record) { params = record; }
  // A clone named with the next serial number that no material or light has.
  RenderEntry* CloneUnique();
  int32_t NextSerial() { return serial++; }
  DDEntry* GetDictEntry() const { return dictEntry; }
  int32_t RecordSize() const;
  // The file names of the texture maps the record names (its kind-6 fields), each
  // once, compared without case.
  void CollectTextureNames(std::vector<std::string>* names) const;

  int32_t entryLong = 0;
  MemHandle entryHandle = 0;
  // Kept by id: a description read again (a new user-interface description) takes
  // the plug-ins' entries with it, and the entry must not reach the old one.
  KeptObject<DDEntry> dictEntry;
  int32_t dictId[2] = {kRenderEntryDictClass, 0};
  int32_t serial = 1;
  int32_t changed = 0;
  CObject* behaviour = nullptr;
  int32_t origin = kEntryFromClass;
  void* instance = nullptr;
  RuvGuid classId = {};
  void* params = nullptr;

 protected:
  // The read of the parameters of the old surface format; 0 when skipped.
  int32_t ReadOldFormat();
  // Names are read with at most this many bytes.
  int32_t nameReadSize = kRenderEntryDocNameSize;

 public:
  void SetNameReadSize(int32_t size) { nameReadSize = size; }
};

class MaterialShaderEntry : public RenderEntry {
 public:
  TypeTag GetTag() const override;
  CObject* Clone() const override;
  const RuvGuid& InterfaceId() const override;
};

class LightShaderEntry : public RenderEntry {
 public:
  TypeTag GetTag() const override;
  CObject* Clone() const override;
  const RuvGuid& InterfaceId() const override;
};

// A plain entry (ROBJ) copied from any entry of the family, a renderer catalog too:
// the same class, dictionary entry, name and behaviour, with an instance and a
// record of its own; null when memory runs out.
RenderEntry* CloneAsRenderEntry(const RenderEntry& source);
// The parameter record of one entry copied over another's, between entries of one
// class identifier (dictionary id) with records of one size; 1 when copied.
int32_t CopyEntryParams(const RenderEntry& from, RenderEntry& to);
// A new entry of the tag (ROBJ, SHDR or SLGT); null for another tag.
RenderEntry* NewRenderEntry(TypeTag tag);
// Stores the flag; an animated entry sets it, a saved preset clears it.
void SetEntryChanged(RenderEntry* entry, int32_t flag);
// Registers the three tags with the object factory.
void RegisterRenderEntryClasses();
// The key of the dictionary field `key` names: itself, or for a field of the old
// texture-map shader the same field of the shaders that took its place (its texture
// name is the Plastic's bitmap), as when such a record is read, written into `mapped`.
const int32_t* FieldKeyIn(const DDEntry* dictEntry, const int32_t* key, int32_t* mapped);

bool SameRuvGuid(const RuvGuid& a, const RuvGuid& b);
