#include "model/ShaderWords.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "model/CGLight.h"
#include "model/CGMaterial.h"
#include "model/CGModel.h"
#include "model/ModelHost.h"
#include "model/RenderServices.h"
#include "model/ShaderEntry.h"
#include "platform/korvath/ObjectRegistry.h"
#include "script/Intrprt.h"
#include "script/Registration.h"

namespace {

// The renderer kind that owns the program's shader classes, and the texture-map
// surface shader's class.
constexpr int32_t kShaderOwnerKind = 21;
constexpr int32_t kTextureShaderClass = 0x70040000;
constexpr const char* kAnimVextName = "Tarno Velks Fan Club";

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
bool TakeCopy(ScriptCall& call, int32_t i, ShaderEntry** out) {
  *out = nullptr;
  const auto id = static_cast<ObjectId>(call.Long(i));
  if (id == 0) return true;
  const auto held = std::find(gCopies.begin(), gCopies.end(), id);
  auto* object = static_cast<CObject*>(ObjectFromId(id));
  if (held == gCopies.end() || object == nullptr || object->GetTag() != kTagRenderEntry) {
    IntrprtError(kScrErrTypeMismatch);
    return false;
  }
  gCopies.erase(held);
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

ScriptResult SetLightShaderWord(ScriptCall& call) {
  ShaderEntry* entry = nullptr;
  if (!TakeCopy(call, 0, &entry) || entry == nullptr) return {};
  CGLight* light = CurrentLight();
  if (light == nullptr) {
    gCopies.push_back(RegisterObject(entry));
    return {};
  }
  light->SetShader(entry);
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
