#include "model/words/ShaderWords.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "model/views/CGLight.h"
#include "model/views/CGMaterial.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/editing/CGSelect.h"
#include "model/document/LinkNote.h"
#include "model/services/ModelHost.h"
#include "model/services/RenderServices.h"
#include "model/views/ShaderEntry.h"
#include "platform/korvath/ObjectRegistry.h"
#include "core/BlockUndo.h"
#include "script/Intrprt.h"
#include "script/Registration.h"
#include "script/DictionaryAccess.h"

namespace {

// The renderer kind that owns the program's shader classes, and the texture-map
// surface shader's class.
constexpr int32_t kShaderOwnerKind = 21;
constexpr int32_t kTextureShaderClass = 0x70040000;
constexpr int32_t kTextureMapFieldKey = 0x7004000A;
// Room for the texture field's bitmap and the longest map name (the field takes what fits).
constexpr int32_t kTextureFieldRoom = 260;
constexpr const char* kAnimVextName = "Tarno Velks Fan Club";
// Dictionary names are read into this much room.
constexpr int32_t kDictNameRoom = 256;
// The model-edit undo name of the global settings.
constexpr int16_t kUndoModelEdit = 641;

// Entries handed to scripts as copies: theirs until a word takes them. Only these
// may be given to a word that takes an entry, so a script never hands over an entry
// that a material, a light or a catalog still owns.
std::vector<ObjectId> gCopies;

ScriptResult HandOut(CObject* copy) {
  if (copy == nullptr) return ScriptLong(0);
  const ObjectId id = RegisterObject(copy);
  gCopies.push_back(id);
  return ScriptLong(static_cast<int32_t>(id));
}

// A live entry: the script may look at it but never hand it over.
ScriptResult Show(CObject* entry) {
  return ScriptLong(entry != nullptr ? static_cast<int32_t>(RegisterObject(entry)) : 0);
}

// The copy a script hands over, now the taker's; null for 0, and script error 11
// (null) for anything that is not a copy the script holds.
bool TakeAnyCopy(ScriptCall& call, int32_t i, CObject** out) {
  *out = nullptr;
  const auto id = static_cast<ObjectId>(call.Long(i));
  if (id == 0) return true;
  const auto held = std::find(gCopies.begin(), gCopies.end(), id);
  auto* object = static_cast<CObject*>(ObjectFromId(id));
  if (held == gCopies.end() || object == nullptr) {
    IntrprtError(kScrErrTypeMismatch);
    return false;
  }
  gCopies.erase(held);
  *out = object;
  return true;
}
bool TakeCopy(ScriptCall& call, int32_t i, ShaderEntry** out) {
  *out = nullptr;
  CObject* object = nullptr;
  if (!TakeAnyCopy(call, i, &object)) return false;
  if (object != nullptr && object->GetTag() != kTagRenderEntry) {
    gCopies.push_back(RegisterObject(object));
    IntrprtError(kScrErrTypeMismatch);
    return false;
  }
  *out = static_cast<ShaderEntry*>(object);
  return true;
}
// A copy a word took but did not keep goes back to the script.
void GiveBack(CObject* copy) {
  if (copy != nullptr) gCopies.push_back(RegisterObject(copy));
}

// Any entry a script names, live or its own: null for 0; script error 11 for a
// number of no entry.
bool EntryArg(const ScriptCall& call, int32_t i, ShaderEntry** out) {
  *out = nullptr;
  const auto id = static_cast<ObjectId>(call.Long(i));
  if (id == 0) return true;
  auto* object = static_cast<CObject*>(ObjectFromId(id));
  if (object == nullptr || object->GetTag() != kTagRenderEntry) {
    IntrprtError(kScrErrTypeMismatch);
    return false;
  }
  *out = static_cast<ShaderEntry*>(object);
  return true;
}

CGMaterial* CurrentMaterial() {
  CGModel* model = GetCurrentModel();
  return model != nullptr ? dynamic_cast<CGMaterial*>(model->currentMaterial) : nullptr;
}
CGLight* CurrentLight() {
  CGModel* model = GetCurrentModel();
  return model != nullptr ? dynamic_cast<CGLight*>(model->currentLight) : nullptr;
}

// The text into the caller's characters; an empty text without an entry.
ScriptResult NameInto(ScriptCall& call, const ShaderEntry* entry) {
  const char* name = entry != nullptr ? entry->GetName() : "";
  const size_t length = std::strlen(name);
  if (char* out = call.Chars(0, static_cast<int32_t>(length + 1))) std::memcpy(out, name, length + 1);
  return {};
}

// The text into the caller's characters.
ScriptResult TextInto(ScriptCall& call, int32_t i, const char* text) {
  const size_t length = std::strlen(text);
  if (char* out = call.Chars(i, static_cast<int32_t>(length + 1))) std::memcpy(out, text, length + 1);
  return {};
}

// The type part of the entry's dictionary name: what follows its first hyphen, or
// the whole name without one; empty when the entry or the names cannot be reached.
ScriptResult TypeNameInto(ScriptCall& call, const CObject* entry) {
  char name[kDictNameRoom] = {};
  if (entry != nullptr) Rdr(&RenderServices::entryDictName, entry, static_cast<char*>(name), kDictNameRoom);
  name[kDictNameRoom - 1] = 0;
  const char* hyphen = std::strchr(name, '-');
  return TextInto(call, 0, hyphen != nullptr ? hyphen + 1 : name);
}

ScriptResult GetShaderTypeNameWord(ScriptCall& call) {
  return TypeNameInto(call, Rdr(&RenderServices::catalogCurrentShader));
}
ScriptResult GetLightShaderTypeNameWord(ScriptCall& call) {
  return TypeNameInto(call, Rdr(&RenderServices::catalogCurrentLight));
}
ScriptResult GetMaterialTypeNameWord(ScriptCall& call) {
  const CGMaterial* material = CurrentMaterial();
  return TypeNameInto(call, material != nullptr ? material->shader : nullptr);
}
ScriptResult GetLightTypeNameWord(ScriptCall& call) {
  const CGLight* light = CurrentLight();
  return TypeNameInto(call, light != nullptr ? light->shader : nullptr);
}

ScriptResult SetMaterialShaderWord(ScriptCall& call) {
  ShaderEntry* entry = nullptr;
  if (!TakeCopy(call, 0, &entry) || entry == nullptr) return {};
  CGMaterial* material = CurrentMaterial();
  if (material == nullptr) {
    // Nobody takes it: it stays the script's.
    gCopies.push_back(RegisterObject(entry));
    return {};
  }
  material->SetShader(entry, call.Long(1));
  CallPeer(&ModelPeerOps::rebindAllTextures);
  return {};
}

// The entry (the material's shader as it was) goes into an undo step; without a
// current material it stays the script's.
ScriptResult SetMaterialUndoShaderWord(ScriptCall& call) {
  ShaderEntry* entry = nullptr;
  if (!TakeCopy(call, 0, &entry) || entry == nullptr) return {};
  if (CurrentMaterial() == nullptr) {
    GiveBack(entry);
    return {};
  }
  SetMaterialUndoShader(entry);
  return {};
}

ScriptResult SetLightShaderWord(ScriptCall& call) {
  ShaderEntry* entry = nullptr;
  if (!TakeCopy(call, 0, &entry) || entry == nullptr) return {};
  CGLight* light = CurrentLight();
  if (light == nullptr) {
    gCopies.push_back(RegisterObject(entry));
    return {};
  }
  light->SetShader(entry);
  FollowShaderWithSymbol(light);
  return {};
}

ScriptResult RetrieveMaterialShaderPtrWord(ScriptCall&) {
  const CGMaterial* material = CurrentMaterial();
  return Show(material != nullptr ? material->shader : nullptr);
}
ScriptResult RetrieveLightShaderPtrWord(ScriptCall&) {
  const CGLight* light = CurrentLight();
  return Show(light != nullptr ? light->shader : nullptr);
}
ScriptResult GetMaterialShaderWord(ScriptCall&) {
  const CGMaterial* material = CurrentMaterial();
  return HandOut(material != nullptr ? material->CopyShader() : nullptr);
}
ScriptResult GetLightShaderWord(ScriptCall&) {
  const CGLight* light = CurrentLight();
  return HandOut(light != nullptr ? light->CopyShader() : nullptr);
}
ScriptResult GetMaterialNameWord(ScriptCall& call) {
  const CGMaterial* material = CurrentMaterial();
  return NameInto(call, material != nullptr ? material->shader : nullptr);
}
ScriptResult GetLightNameWord(ScriptCall& call) {
  const CGLight* light = CurrentLight();
  return NameInto(call, light != nullptr ? light->shader : nullptr);
}

ScriptResult GetAnimVEXTNameWord(ScriptCall& call) {
  const size_t length = std::strlen(kAnimVextName);
  if (char* out = call.Chars(0, static_cast<int32_t>(length + 1))) std::memcpy(out, kAnimVextName, length + 1);
  return {};
}
ScriptResult GetAnimVEXTWord(ScriptCall&) { return ScriptLong(0); }

// The catalog's entries reach scripts as copies.
ScriptResult GetCatalogShaderWord(ScriptCall&) { return HandOut(Rdr(&RenderServices::catalogCloneShader)); }
ScriptResult GetCatalogLightWord(ScriptCall&) { return HandOut(Rdr(&RenderServices::catalogCloneLight)); }
ScriptResult GetTextureShaderWord(ScriptCall&) {
  const int32_t classId[2] = {kShaderOwnerKind, kTextureShaderClass};
  const CObject* found = Rdr(&RenderServices::catalogFindShader, static_cast<const int32_t*>(classId));
  return HandOut(found != nullptr ? found->Clone() : nullptr);
}
ScriptResult GetCurrentRendererWord(ScriptCall&) { return Show(Rdr(&RenderServices::catalogCurrentRenderer)); }
// The catalog keeps no renderer choice and writes nothing of its own.
ScriptResult NothingWord(ScriptCall&) { return {}; }

// The catalog takes the script's copy in the role; without a catalog manager the
// copy stays the script's.
template <void (*RenderServices::*Add)(CObject*), int32_t kRole>
ScriptResult AddToCatalogWord(ScriptCall& call) {
  const RenderServices* services = GetRenderServices();
  if (services == nullptr || services->*Add == nullptr) return {};
  ShaderEntry* entry = nullptr;
  if (!TakeCopy(call, 0, &entry) || entry == nullptr) return {};
  entry->catalogRole = kRole;
  (services->*Add)(entry);
  return {};
}

// The old entry's state onto the new one that replaces it; the old one goes.
ScriptResult RestoreShaderStateWord(ScriptCall& call) {
  ShaderEntry* replacement = nullptr;
  if (!EntryArg(call, 1, &replacement)) return {};
  // An entry never replaces itself: it would be deleted while it takes its own state.
  if (replacement != nullptr && static_cast<ObjectId>(call.Long(0)) == RegisterObject(replacement)) {
    IntrprtError(kScrErrTypeMismatch);
    return {};
  }
  ShaderEntry* old = nullptr;
  if (!TakeCopy(call, 0, &old)) return {};
  if (old == nullptr || replacement == nullptr) {
    GiveBack(old);
    return {};
  }
  // Entries of one class and kind share the layout of their parameters; the
  // program's own light classes share one, of which the class (point or spot) is a
  // part.
  const bool ownLights = old->isLight && replacement->isLight && old->plugin == nullptr && replacement->plugin == nullptr;
  if ((old->entryId == replacement->entryId && old->isLight == replacement->isLight) || ownLights) {
    std::memcpy(replacement->colour, old->colour, sizeof replacement->colour);
    replacement->intensity = old->intensity;
    if (old->isLight) {
      if (ownLights) replacement->entryId = old->entryId;
      replacement->cone = old->cone;
      replacement->spread = old->spread;
      replacement->range = old->range;
      replacement->falloff = old->falloff;
    }
    replacement->BindShaderInstance();
  }
  old->Delete();
  Rdr(&RenderServices::setShader, replacement->Instance());
  SendChangeNote(replacement);
  return {};
}

ScriptResult GetCatalogTextureNameWord(ScriptCall& call) {
  char name[kDictNameRoom] = {};
  Rdr(&RenderServices::catalogTextureName, call.Long(1), static_cast<char*>(name), kDictNameRoom);
  name[kDictNameRoom - 1] = 0;
  return TextInto(call, 0, name);
}
ScriptResult EndCatalogEditTextureWord(ScriptCall& call) {
  Rdr(&RenderServices::catalogEndTextureEdit, call.Long(0));
  return {};
}
ScriptResult LoadNewCatalogTextureWord(ScriptCall& call) {
  return ScriptLong(Rdr(&RenderServices::catalogNewTexture, call.Long(0)) != 0 ? 1 : 0);
}
// The texture map's name goes into the entry's texture field, then becomes its name.
ScriptResult BindNewCatalogTextureWord(ScriptCall& call) {
  ShaderEntry* entry = nullptr;
  if (!EntryArg(call, 0, &entry) || entry == nullptr) return {};
  const char* name = call.Text(1);
  if (name == nullptr) return {};
  const int32_t key[2] = {kShaderAttributeKind, kTextureMapFieldKey};
  char field[kTextureFieldRoom];
  PutBitmapFieldName(field, sizeof field, name);
  entry->SetAttribute(key, field);
  entry->SetName(name);
  return {};
}
// The renderer kind that owns the entry's class: all of the program's own.
ScriptResult GetShaderOwnerWord(ScriptCall& call) {
  ShaderEntry* entry = nullptr;
  if (!EntryArg(call, 0, &entry) || entry == nullptr) return ScriptLong(0);
  return ScriptLong(kShaderOwnerKind);
}

ScriptResult CompareSelectedShaderWord(ScriptCall& call) {
  ShaderEntry* entry = nullptr;
  if (!EntryArg(call, 0, &entry)) return ScriptLong(0);
  const CGLight* light = CurrentLight();
  if (entry == nullptr || light == nullptr || light->shader == nullptr) return ScriptLong(0);
  return ScriptLong(light->shader->SameEntry(*entry) ? 1 : 0);
}

ScriptResult DoCatalogPreviewWord(ScriptCall& call) {
  if (CGMaterial* material = CurrentMaterial())
    if (material->shader != nullptr) Rdr(&RenderServices::setShader, material->shader->Instance());
  const RenderServices* services = GetRenderServices();
  if (services == nullptr || services->catalogPreview == nullptr) return ScriptLong(-1);
  const int32_t item = call.Long(0);
  return ScriptLong(item == -1 ? -1 : services->catalogPreview(item));
}

// ---- The model's global render settings, with undo ----

// The settings copy into the catalog's global list, in place of its current item.
void ReplaceCatalogGlob(const CObject* settings, int32_t apply) {
  const RenderServices* services = GetRenderServices();
  if (settings == nullptr || services == nullptr || services->catalogReplaceGlob == nullptr) return;
  if (CObject* copy = settings->Clone()) services->catalogReplaceGlob(copy, apply);
}

// Undo and redo: the model's settings and the step's exchange places.
void SwapGlobSettings(CObject*, uint32_t* data, int32_t*) {
  CGModel* model = GetCurrentModel();
  if (model == nullptr) return;
  CObject* held = static_cast<CObject*>(ObjectFromId(static_cast<ObjectId>(*data)));
  CObject* previous = model->globSettings;
  model->globSettings = held;
  *data = previous != nullptr ? static_cast<uint32_t>(RegisterObject(previous)) : 0;
  ReplaceCatalogGlob(model->globSettings, 1);
  PublishLinkNote(GeoLinkNote(), model->objectRoot, kNoteEdited);
}
void FreeGlobSettings(CObject*, uint32_t* data, int32_t*) {
  if (auto* held = static_cast<CObject*>(ObjectFromId(static_cast<ObjectId>(*data)))) held->Delete();
  *data = 0;
}

ScriptResult SetCurrentGlobWord(ScriptCall& call) {
  if (call.Long(1) == 0) return {};
  CGModel* model = GetCurrentModel();
  if (model == nullptr) return {};
  CObject* entry = nullptr;
  if (!TakeAnyCopy(call, 0, &entry) || entry == nullptr) return {};
  CObject* previous = model->globSettings;
  model->globSettings = entry;
  AddBlockUndoStep(model, previous != nullptr ? static_cast<uint32_t>(RegisterObject(previous)) : 0,
                   SwapGlobSettings, SwapGlobSettings, FreeGlobSettings, kUndoModelEdit, 0, 0);
  ReplaceCatalogGlob(entry, call.Long(1));
  return {};
}

ScriptResult GetCurrentGlobWord(ScriptCall&) {
  CGModel* model = GetCurrentModel();
  const CObject* settings = model != nullptr ? model->GetGlobSettings() : nullptr;
  return HandOut(settings != nullptr ? settings->Clone() : nullptr);
}

ScriptResult StartRenderEditWord(ScriptCall&) {
  if (CGModel* model = GetCurrentModel()) model->ApplyRenderSettings();
  return {};
}
ScriptResult EndRenderEditWord(ScriptCall& call) {
  if (CGModel* model = GetCurrentModel()) model->SaveRenderSettings(call.Long(0));
  return {};
}
ScriptResult StartGlobEditWord(ScriptCall&) {
  if (CGModel* model = GetCurrentModel()) model->BeginModelEdit();
  return {};
}
ScriptResult EndGlobEditWord(ScriptCall&) {
  if (CGModel* model = GetCurrentModel()) model->EndModelEdit();
  return {};
}

const ScriptNativeBinding kBindings[] = {
    {"SetMaterialShader", SetMaterialShaderWord},
    {"RetrieveMaterialShaderPtr", RetrieveMaterialShaderPtrWord},
    {"GetMaterialName", GetMaterialNameWord},
    {"GetLightName", GetLightNameWord},
    {"GetAnimVEXTName", GetAnimVEXTNameWord},
    {"GetMaterialShader", GetMaterialShaderWord},
    {"SetLightShader", SetLightShaderWord},
    {"GetLightShader", GetLightShaderWord},
    {"GetAnimVEXT", GetAnimVEXTWord},
    {"RetrieveLightShaderPtr", RetrieveLightShaderPtrWord},
    {"GetCatalogShader", GetCatalogShaderWord},
    {"GetTextureShader", GetTextureShaderWord},
    {"GetCatalogLight", GetCatalogLightWord},
    {"WriteCatalogShaders", NothingWord},
    {"GetCurrentRenderer", GetCurrentRendererWord},
    {"SetCurrentRenderer", NothingWord},
    {"GetCurrentGlob", GetCurrentGlobWord},
    {"StartRenderEdit", StartRenderEditWord},
    {"EndRenderEdit", EndRenderEditWord},
    {"StartGlobEdit", StartGlobEditWord},
    {"EndGlobEdit", EndGlobEditWord},
    {"GetShaderTypeName", GetShaderTypeNameWord},
    {"GetLightShaderTypeName", GetLightShaderTypeNameWord},
    {"GetMaterialTypeName", GetMaterialTypeNameWord},
    {"GetLightTypeName", GetLightTypeNameWord},
    {"RestoreShaderState", RestoreShaderStateWord},
    {"AddCatalogShader", AddToCatalogWord<&RenderServices::catalogAddShader, 2>},
    {"AddCatalogLight", AddToCatalogWord<&RenderServices::catalogAddLight, 1>},
    {"GetCatalogTextureName", GetCatalogTextureNameWord},
    {"EndCatalogEditTexture", EndCatalogEditTextureWord},
    {"LoadNewCatalogTexture", LoadNewCatalogTextureWord},
    {"BindNewCatalogTexture", BindNewCatalogTextureWord},
    {"GetShaderOwner", GetShaderOwnerWord},
    {"SetCurrentGlob", SetCurrentGlobWord},
    {"DoCatalogPreview", DoCatalogPreviewWord},
    {"CompareSelectedShader", CompareSelectedShaderWord},
    {"SetMaterialUndoShader", SetMaterialUndoShaderWord},
};

}  // namespace

void BindShaderWords() {
  gCopies.clear();
  BindScriptNatives(kBindings, static_cast<int32_t>(std::size(kBindings)));
}
void UnbindShaderWords() {
  UnbindScriptNatives(kBindings, static_cast<int32_t>(std::size(kBindings)));
  // Copies no word took go with the words.
  for (ObjectId id : gCopies)
    if (auto* copy = static_cast<CObject*>(ObjectFromId(id))) copy->Delete();
  gCopies.clear();
}
