/*
 * Holds the shading values of one light or surface, stores and reads them, and hands them to the
 * renderer as a ready instance. An entry may carry a plug-in entry; calls then go to that through
 * the installed function table, and the entry's own fields answer where there is no plug-in entry
 * or no table. A change of id, colour, switch or beam has to end in BindShaderInstance, because
 * the instance is a separate copy in floats. New attribute values are checked before the entry's
 * own fields take them, so a refused one changes nothing.
 */
#include "model/views/ShaderEntry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/NamedObject.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Stream.h"

namespace {
const PluginShaderOps* gPluginShaderOps = nullptr;

// A light's beam and reach: a cone between 0 and 180 degrees (both left out), a
// spread of 0 to 90 degrees, a range of 0 or more, a falloff of 0 to 1.
bool LightBeamValueAccepted(int32_t field, double v) {
  // The range has no upper bound, so infinity would pass its comparison without this test.
  if (!std::isfinite(v)) return false;
  switch (field) {
    case kLightFieldCone: return v > 0.0 && v < 180.0;
    case kLightFieldSpread: return v >= 0.0 && v <= 90.0;
    case kLightFieldRange: return v >= 0.0;
    case kLightFieldFalloff: return v >= 0.0 && v <= 1.0;
    default: return false;
  }
}
bool LightBeamAccepted(const double* beam) {
  return LightBeamValueAccepted(kLightFieldCone, beam[0]) && LightBeamValueAccepted(kLightFieldSpread, beam[1]) &&
         LightBeamValueAccepted(kLightFieldRange, beam[2]) && LightBeamValueAccepted(kLightFieldFalloff, beam[3]);
}
}  // namespace

// Null takes the table away; each use of it tests for that and falls back on the entry's own
// fields.
void SetPluginShaderOps(const PluginShaderOps* ops) { gPluginShaderOps = ops; }
const PluginShaderOps* GetPluginShaderOps() { return gPluginShaderOps; }

ShaderEntry::ShaderEntry(int32_t id, bool light) : entryId(id), isLight(light) {
  // Surfaces start light grey, lights keep the white of the field defaults. The fourth value stays
  // 0, which for a light means on.
  if (!isLight) colour[0] = colour[1] = colour[2] = 0.8;
  BindShaderInstance();
}

CObject* ShaderEntry::Clone() const {
  ShaderEntry* copy = CloneBlock(*this);
  if (copy == nullptr) return nullptr;
  // The block copy brought the original's plug-in pointer along. It is replaced by a clone or
  // null, since two owners of one entry would both remove it.
  copy->plugin = plugin != nullptr && gPluginShaderOps != nullptr ? gPluginShaderOps->clone(plugin) : nullptr;
  return copy;
}

void ShaderEntry::Delete() {
  // The owned plug-in entry goes first, while the pointer to it is still there. With null the call
  // returns before it touches id, name or instance.
  SetPluginEntry(nullptr);
  CObject::Delete();
}

void ShaderEntry::SetPluginEntry(CObject* entry) {
  // Handing in the entry already held must not remove it, as it is stored again on the next line.
  if (plugin != nullptr && plugin != entry && gPluginShaderOps != nullptr) gPluginShaderOps->remove(plugin);
  plugin = gPluginShaderOps != nullptr ? entry : nullptr;
  if (plugin == nullptr) return;
  // Id and name travel in opposite directions: the id is taken from the plug-in entry, the name is
  // given to it.
  entryId = gPluginShaderOps->dictKey(plugin);
  gPluginShaderOps->setName(plugin, name);
  BindShaderInstance();
}

int32_t ShaderEntry::Write() const {
  if (plugin != nullptr && gPluginShaderOps != nullptr) return gPluginShaderOps->write(plugin) != 0 ? 1 : 0;
  const double beam[4] = {cone, spread, range, falloff};
  // Only a light that differs from a default takes the longer record; with the defaults it is
  // written without the extra reals, and Read fills them in again.
  const bool withBeam = isLight && (cone != kLightDefaultCone || spread != kLightDefaultSpread ||
                                    range != kLightDefaultRange || falloff != kLightDefaultFalloff);
  // A spot light with a 30 degree cone goes out as 0x70120001 instead of 0x70120000, which tells
  // Read that four more reals follow the intensity.
  const int32_t id = withBeam ? (entryId | kLightRecordHasBeam) : entryId;
  if (WriteLongs(&id, 1) != 0 || WriteString(name) != 0) return 1;
  if (WriteReals(colour, 4) != 0 || WriteReals(&intensity, 1) != 0) return 1;
  return withBeam && WriteReals(beam, 4) != 0 ? 1 : 0;
}

int32_t ShaderEntry::Read() {
  const int32_t stream = GetInputStream();
  // The first four bytes decide between the two record forms. Either way the stream goes back
  // here, because the plug-in reader expects its tag and the plain form begins with its id.
  const int64_t at = GetStreamPosition(stream);
  uint32_t tag = 0;
  if (ReadTag(&tag) != 0) return 1;
  if (tag == kTagPluginShaderRecord || tag == kTagPluginLightRecord) {
    // A plug-in shader's record: only the catalogs know its layout. A surface holds
    // a material class's, a light a light class's.
    if (gPluginShaderOps == nullptr || isLight != (tag == kTagPluginLightRecord)) {
      ErrRecord record{kSevError, 4, 4, 0, nullptr, 0};
      ErrSet(kErrStreamFormat, &record);
      return 1;
    }
    if (SetStreamPosition(stream, at) != 0) return 1;
    // The held entry is handed over and is gone if the read fails, so the answer has to replace
    // the pointer even when it is null.
    plugin = gPluginShaderOps->read(plugin);
    if (plugin == nullptr) return 1;
    entryId = gPluginShaderOps->dictKey(plugin);
    const auto* named = dynamic_cast<const NamedObject*>(plugin);
    const char* text = named != nullptr ? named->GetNameText() : nullptr;
    // Clearing the whole buffer and copying at most 63 characters keeps the name terminated.
    std::memset(name, 0, sizeof name);
    if (text != nullptr) std::memcpy(name, text, std::min(std::strlen(text), sizeof name - 1));
    BindShaderInstance();
    return 0;
  }
  if (SetStreamPosition(stream, at) != 0) return 1;
  int32_t id = 0;
  // The record is read into locals first, so a stream that fails halfway leaves the entry
  // untouched.
  char text[kShaderNameSize] = {};
  double values[5] = {};
  if (ReadLongs(&id, 1) != 0 || ReadString(text, sizeof text) != 0 || ReadReals(values, 5) != 0) return 1;
  double beam[4] = {kLightDefaultCone, kLightDefaultSpread, kLightDefaultRange, kLightDefaultFalloff};
  if (isLight && (id & kLightRecordHasBeam) != 0) {
    if (ReadReals(beam, 4) != 0) return 1;
    // The flag belongs to the record only. Left in the id, it would make comparisons with the
    // light classes fail, such as the one for a spot light.
    id &= ~kLightRecordHasBeam;
  }
  // Values that are not numbers would reach the renderer: the entry keeps its own.
  for (double v : values)
    if (!std::isfinite(v)) return 0;
  // Answers 0, not an error: the record has been read to its end, so the stream stands at whatever
  // comes next.
  if (isLight && !LightBeamAccepted(beam)) return 0;
  entryId = id;
  if (isLight) {
    cone = beam[0];
    spread = beam[1];
    range = beam[2];
    falloff = beam[3];
  }
  std::memcpy(name, text, sizeof name);
  std::memcpy(colour, values, sizeof colour);
  intensity = values[4];
  // A surface of the old form becomes the catalog's shader of its id, in its colour.
  if (!isLight && gPluginShaderOps != nullptr) {
    // A held entry of the same class is kept and only recoloured; otherwise the catalog makes a
    // new one, and the old one goes in SetPluginEntry.
    if (plugin == nullptr || gPluginShaderOps->dictKey(plugin) != id) SetPluginEntry(gPluginShaderOps->forKey(id));
    if (plugin != nullptr) {
      const int32_t key[2] = {kShaderAttributeKind, kSurfaceColourKey};
      gPluginShaderOps->setAttribute(plugin, key, values);
      gPluginShaderOps->setName(plugin, name);
      // The catalog may have answered with its default shader, whose key differs from the id read,
      // so the id is taken from the entry itself.
      entryId = gPluginShaderOps->dictKey(plugin);
    }
  }
  BindShaderInstance();
  return 0;
}

namespace {
// A light's fields are numbered alike in every light class: the key of any light
// class reaches the same field of this light's entry, so that one sheet serves all.
int32_t LightFieldOf(const ShaderEntry& e, int32_t id) {
  // The answer -1 matches no field number, so callers can compare it without a test of their own.
  if (!e.isLight) return -1;
  const int32_t base = id & kLightFieldClassMask;
  if (base != kLightEntryDistant && base != kLightEntryLocal && base != kLightEntrySpot &&
      base != kLightEntryAmbientId && base != (e.entryId & kLightFieldClassMask))
    return -1;
  // Key 0x70110021 on a spot light has the base 0x70110000, a light class, and leaves 0x21, the
  // cone.
  return id - base;
}
// A template so that one switch serves both sides: a const entry gives a pointer to const for
// reading, a plain one a pointer for writing.
template <class Entry>
auto LightBeamField(Entry& e, int32_t field) -> decltype(&e.cone) {
  switch (field) {
    case kLightFieldCone: return &e.cone;
    case kLightFieldSpread: return &e.spread;
    case kLightFieldRange: return &e.range;
    case kLightFieldFalloff: return &e.falloff;
    default: return nullptr;
  }
}
bool IsColourKey(const ShaderEntry& e, int32_t id) {
  // A surface answers to the common colour key and to its own id plus 7; for the default entry
  // 0x70010000 both are 0x70010007.
  return e.isLight ? LightFieldOf(e, id) == kLightFieldColour : (id == kSurfaceColourKey || id == e.entryId + 7);
}
}  // namespace

// Answers 1 when the value was written to out. The caller's buffer must fit the key: four reals
// for a colour, one real or one long for the rest.
int32_t ShaderEntry::GetAttribute(const int32_t* key, void* out) const {
  if (key == nullptr || out == nullptr || key[0] != kShaderAttributeKind) return 0;
  if (plugin != nullptr && gPluginShaderOps != nullptr)
    return gPluginShaderOps->getAttribute(plugin, key, out) != 0 ? 1 : 0;
  if (IsColourKey(*this, key[1])) {
    std::memcpy(out, colour, sizeof colour);
    return 1;
  }
  if (LightFieldOf(*this, key[1]) == kLightFieldIntensity) {
    std::memcpy(out, &intensity, sizeof intensity);
    return 1;
  }
  if (LightFieldOf(*this, key[1]) == kLightFieldOn) {
    const int32_t on = LightIsOn() ? 1 : 0;
    std::memcpy(out, &on, sizeof on);
    return 1;
  }
  if (LightFieldOf(*this, key[1]) == kLightFieldSpot) {
    const int32_t spot = entryId == kLightEntrySpot ? 1 : 0;
    std::memcpy(out, &spot, sizeof spot);
    return 1;
  }
  if (const double* field = LightBeamField(*this, LightFieldOf(*this, key[1]))) {
    std::memcpy(out, field, sizeof *field);
    return 1;
  }
  return 0;
}

int32_t ShaderEntry::SetAttribute(const int32_t* key, const void* value) {
  if (key == nullptr || value == nullptr || key[0] != kShaderAttributeKind) return 0;
  if (plugin != nullptr && gPluginShaderOps != nullptr) {
    // The plug-in entry gets the same check for finite numbers that the entry's own colour gets
    // below.
    if (IsColourKey(*this, key[1])) {
      double v[4];
      std::memcpy(v, value, sizeof v);
      for (double c : v)
        if (!std::isfinite(c)) return 0;
    }
    if (gPluginShaderOps->setAttribute(plugin, key, value) == 0) return 0;
    // Fetches the colour again, as any attribute may change what the plug-in hands the renderer.
    BindShaderInstance();
    return 1;
  }
  if (IsColourKey(*this, key[1])) {
    double v[4];
    std::memcpy(v, value, sizeof v);
    for (double c : v)
      if (!std::isfinite(c)) return 0;
    // A light's switch is its own field: a colour leaves it as it is.
    if (isLight) v[3] = colour[3];
    std::memcpy(colour, v, sizeof colour);
  } else if (LightFieldOf(*this, key[1]) == kLightFieldIntensity) {
    double v = 0;
    std::memcpy(&v, value, sizeof v);
    if (!std::isfinite(v)) return 0;
    intensity = v;
  } else if (LightFieldOf(*this, key[1]) == kLightFieldOn) {
    int32_t on = 0;
    std::memcpy(&on, value, sizeof on);
    // Stored the other way round: on gives 0.0 and off gives 1.0, so a fourth value of 0 means a
    // shining light.
    colour[3] = on != 0 ? 0.0 : 1.0;
  } else if (LightFieldOf(*this, key[1]) == kLightFieldSpot) {
    // A point light becomes a spot light and back; other lights have no beam.
    if (entryId != kLightEntryLocal && entryId != kLightEntrySpot) return 0;
    int32_t spot = 0;
    std::memcpy(&spot, value, sizeof spot);
    // Only the class changes. Cone and spread stay in their fields, so a light made a point light
    // and then a spot light again has its old beam.
    entryId = spot != 0 ? kLightEntrySpot : kLightEntryLocal;
  } else if (double* field = LightBeamField(*this, LightFieldOf(*this, key[1]))) {
    double v = 0;
    std::memcpy(&v, value, sizeof v);
    if (!LightBeamValueAccepted(LightFieldOf(*this, key[1]), v)) return 0;
    *field = v;
  } else {
    return 0;
  }
  BindShaderInstance();
  return 1;
}

bool ShaderEntry::SameEntry(const ShaderEntry& other) const {
  if (entryId != other.entryId || std::strncmp(name, other.name, sizeof name) != 0) return false;
  if (plugin != nullptr && other.plugin != nullptr && gPluginShaderOps != nullptr)
    return gPluginShaderOps->same(plugin, other.plugin);
  // The program's own entries: their values are their parameters.
  const double beam[4] = {cone, spread, range, falloff};
  const double otherBeam[4] = {other.cone, other.spread, other.range, other.falloff};
  // Values are compared bit by bit, and an entry with a plug-in entry never equals one without.
  return plugin == nullptr && other.plugin == nullptr && std::memcmp(colour, other.colour, sizeof colour) == 0 &&
         std::memcmp(&intensity, &other.intensity, sizeof intensity) == 0 &&
         std::memcmp(beam, otherBeam, sizeof beam) == 0;
}

int32_t ShaderEntry::BindShaderInstance() {
  float given[3] = {};
  if (plugin != nullptr && gPluginShaderOps != nullptr && gPluginShaderOps->surfaceColour(plugin, given) != 0) {
    // The renderer draws the plug-in's colour; the entry's own values follow it.
    for (int k = 0; k < 3; ++k) {
      surface.colour[k] = given[k];
      colour[k] = given[k];
    }
    surface.textureMap = gPluginShaderOps->surfaceTexture != nullptr ? gPluginShaderOps->surfaceTexture(plugin) : 0;
    return 1;
  }
  // Both instances are filled whatever the entry is; Instance picks the one that applies.
  for (int k = 0; k < 3; ++k) {
    light.colour[k] = static_cast<float>(colour[k]);
    surface.colour[k] = static_cast<float>(colour[k]);
  }
  // A light switched off keeps its intensity for when it is switched on again.
  light.intensity = LightIsOn() ? static_cast<float>(intensity) : 0.0f;
  // Spot lights also go out as point lights; a cone above 0 is what sets them apart.
  light.type = entryId == kLightEntryDistant ? kRdrLightDistant
               : entryId == kLightEntryAmbientId ? kRdrLightAmbient
                                                 : kRdrLightPoint;
  // Only a spot light has a beam; point and spot lights have a reach.
  constexpr double kDegree = 0.017453292519943295;
  const bool spot = entryId == kLightEntrySpot;
  // The field holds the full angle, the instance the half angle in radians: 45 degrees become
  // 22.5, about 0.393. The spread is already per side and is not halved.
  light.cone = spot ? static_cast<float>(cone * 0.5 * kDegree) : 0.0f;
  light.spread = spot ? static_cast<float>(spread * kDegree) : 0.0f;
  light.reach = light.type == kRdrLightPoint ? static_cast<float>(range) : 0.0f;
  light.fade = static_cast<float>(falloff);
  return 1;
}

void ShaderEntry::SetTransform(const double* m) {
  if (m == nullptr) return;
  // The fourth column is dropped, so the position row lands in elements 9 to 11.
  for (int row = 0; row < 4; ++row)
    for (int k = 0; k < 3; ++k) light.transform[row * 3 + k] = static_cast<float>(m[row * 4 + k]);
}

void ShaderEntry::SetName(const char* text) {
  // The text must not point into this entry's own name, which is cleared before the copy.
  std::memset(name, 0, sizeof name);
  if (text != nullptr) std::memcpy(name, text, std::min(std::strlen(text), sizeof name - 1));
  if (plugin != nullptr && gPluginShaderOps != nullptr) gPluginShaderOps->setName(plugin, name);
}
