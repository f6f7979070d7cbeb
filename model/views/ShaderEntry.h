#pragma once
// A shader entry as lights and materials own it: a named render-catalog entry with an
// entry id, its attributes (kind 21: colour as four reals at id + 1 for lights and at
// the surface colour key for surfaces, intensity as one real at id + 2 for lights)
// and the plug-in instance the renderer is handed. The catalogs hand out copies of
// their default entries through the render services; an entry read from a document
// is read into the copy its owner already holds.
//
// Record: long entry id, string name, four reals colour, one real intensity; a light
// whose beam or reach is not the default one sets kLightRecordHasBeam in the id and
// adds them as four reals (cone, spread, range, falloff).
//
// A surface entry made while the render catalogs stand carries the catalog's entry
// of a plug-in shader class: its record is what documents hold (the catalog's entry
// record, tag SHDR first), its fields answer the attributes, and the colour handed
// to the renderer is the one the plug-in fills in. The catalogs install what the
// model calls on it; records of the form above still read.

#include <cstdint>
#include <string>
#include <vector>

#include "core/CObject.h"
#include "platform/glimra/Renderer.h"

inline constexpr TypeTag kTagRenderEntry = MakeTag("ROBJ");
inline constexpr int32_t kShaderAttributeKind = 21;
// Light entries (their symbol kinds 1, 3 and 4) and the default surface entry.
inline constexpr int32_t kLightEntryDistant = 0x70100000;
inline constexpr int32_t kLightEntryLocal = 0x70110000;
inline constexpr int32_t kLightEntrySpot = 0x70120000;
inline constexpr int32_t kLightEntryAmbientId = 0x70130000;
// A light's fields, added to its class id (or to any light class's id): colour (four
// reals), intensity (one real) and whether it shines (one long, 1 on, 0 off; a number
// of the program's own, clear of the fields the light classes number from 1).
inline constexpr int32_t kLightFieldClassMask = static_cast<int32_t>(0xFFFF0000u);
inline constexpr int32_t kLightFieldColour = 1;
inline constexpr int32_t kLightFieldIntensity = 2;
inline constexpr int32_t kLightFieldOn = 0x20;
// A spot light's beam and a point or spot light's reach, one real each: the cone's
// full angle and the soft edge's spread beyond it on each side, in degrees; the range
// (0: no end) and the falloff, the share of the range over which the light fades out.
inline constexpr int32_t kLightFieldCone = 0x21;
inline constexpr int32_t kLightFieldSpread = 0x22;
inline constexpr int32_t kLightFieldRange = 0x23;
inline constexpr int32_t kLightFieldFalloff = 0x24;
// Whether a point light is a spot light (one long, 1 or 0): its class, local or spot.
inline constexpr int32_t kLightFieldSpot = 0x25;
inline constexpr double kLightDefaultCone = 45.0;
inline constexpr double kLightDefaultSpread = 10.0;
inline constexpr double kLightDefaultRange = 0.0;
inline constexpr double kLightDefaultFalloff = 0.25;
// Set in the low half of a light record's entry id: the beam and reach follow.
inline constexpr int32_t kLightRecordHasBeam = 0x1;
inline constexpr int32_t kSurfaceEntryDefault = 0x70010000;
inline constexpr int32_t kSurfaceColourKey = 0x70010007;
inline constexpr int32_t kShaderNameSize = 64;

inline constexpr TypeTag kTagPluginShaderRecord = MakeTag("SHDR");
// A plug-in light class's record, as a light's shader holds one after a scene import.
inline constexpr TypeTag kTagPluginLightRecord = MakeTag("SLGT");

// What the model calls on a surface entry's plug-in entry; installed by the catalogs.
struct PluginShaderOps {
  CObject* (*clone)(const CObject* entry);
  void (*remove)(CObject* entry);
  // The entry's record; 0 when written.
  int32_t (*write)(CObject* entry);
  // Reads a record at the input stream into the held entry (or a new one when
  // null); the entry read, or null when the stream failed (the held one is gone).
  CObject* (*read)(CObject* held);
  // A new entry of the catalog's class with this dictionary key (its default shader
  // when it has none), or null.
  CObject* (*forKey)(int32_t dictKey);
  int32_t (*dictKey)(const CObject* entry);
  void (*setName)(CObject* entry, const char* name);
  int32_t (*getAttribute)(CObject* entry, const int32_t* key, void* out);
  int32_t (*setAttribute)(CObject* entry, const int32_t* key, const void* value);
  // The colour the plug-in hands the renderer (red, green, blue); 0 when it gives none.
  int32_t (*surfaceColour)(CObject* entry, float* rgb);
  // The texture map the plug-in names, bound (BindTextureMap); 0 for none.
  int32_t (*surfaceTexture)(CObject* entry);
  bool (*same)(const CObject* a, const CObject* b);
  // Adds the file names of every texture map the entry names (no name twice, letters
  // compared without case).
  void (*textureFileNames)(const CObject* entry, std::vector<std::string>* names);
};
void SetPluginShaderOps(const PluginShaderOps* ops);
const PluginShaderOps* GetPluginShaderOps();

class ShaderEntry : public CObject {
 public:
  // A light entry (isLight) or a surface entry of the id.
  ShaderEntry(int32_t entryId, bool isLight);
  TypeTag GetTag() const override { return kTagRenderEntry; }
  // The plug-in entry is copied with it and goes with it.
  CObject* Clone() const override;
  void Delete() override;
  ShaderEntry* Copy() const { return static_cast<ShaderEntry*>(Clone()); }

  int32_t Write() const;
  int32_t Read();
  // Kind 21 keys {kind, id}: colour (four reals), and for lights intensity (one
  // real) and the switch (one long); 0 for any other key.
  int32_t GetAttribute(const int32_t* key, void* out) const;
  int32_t SetAttribute(const int32_t* key, const void* value);
  // Same entry id, same name and the same values.
  bool SameEntry(const ShaderEntry& other) const;
  // A light shines unless switched off; its fourth colour value, 1 when off, keeps
  // the switch in the entry's record (older records hold 0 there).
  bool LightIsOn() const { return colour[3] == 0.0; }
  // The instance follows the entry's values; 1 (the program's own shaders never miss).
  int32_t BindShaderInstance();
  void* Instance() { return isLight ? static_cast<void*>(&light) : static_cast<void*>(&surface); }
  // The light's frame handed to the instance: twelve values, axis rows and position.
  void SetTransform(const double* lightMatrix);
  void SetName(const char* text);
  const char* GetName() const { return name; }
  // Takes the entry (the old one goes); its dictionary key becomes the entry id.
  void SetPluginEntry(CObject* entry);
  CObject* GetPluginEntry() const { return plugin; }

  int32_t entryId;
  bool isLight;
  char name[kShaderNameSize] = {};
  double colour[4] = {1.0, 1.0, 1.0, 0.0};
  double intensity = 1.0;
  // A light's beam (used by spot lights) and reach (point and spot lights).
  double cone = kLightDefaultCone;
  double spread = kLightDefaultSpread;
  double range = kLightDefaultRange;
  double falloff = kLightDefaultFalloff;
  // 1 a stored light shader, 2 a stored surface shader: set when the catalog takes it.
  int32_t catalogRole = 0;
  RdrLightInstance light;
  RdrSurfaceInstance surface;
  // The catalog's entry of a plug-in shader class, or null (owned).
  CObject* plugin = nullptr;
};
