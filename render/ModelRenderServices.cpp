/*
 * Fills the table of function pointers through which the model draws and reaches the render
 * catalogs, and registers the companion tables for plug-in shaders, the plug-in host and two
 * sections of the model record. The one static table, gFacadeServices, is registered by its
 * address and then altered in place as the default shader entries and the catalogs come and go.
 * The default entries have to be installed before the catalogs attach: both steps write
 * catalogCloneShader, and attaching gives the default surface its plug-in entry. Objects cross the
 * table as CObject pointers and are narrowed by dynamic_cast, so one of another class mostly ends
 * as a null, a 0 or a failure code. The clone entries hand out copies, while the current and
 * default entries lend the object itself.
 */
#include "render/ModelRenderServices.h"

#include <cstdio>
#include <cstring>

#include "core/GlobVars.h"
#include "core/LinkStream.h"
#include "model/views/CGMaterial.h"
#include "model/document/CGModel.h"
#include "model/EscapeCheck.h"
#include "model/services/ModelHost.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/TextureMaps.h"
#include "script/DDEntry.h"
#include "script/DictionaryAccess.h"
#include "model/services/RenderServices.h"
#include "model/views/ShaderEntry.h"
#include "render/CatalogManager.h"
#include "render/RenderEntry.h"
#include "render/RendererFacade.h"
#include "render/RendererLibrary.h"
#include "render/SceneExport.h"
#include "render/plugin/RuvHostClasses.h"

namespace {

// Not const, because the install, attach and detach functions below change its catalog entries
// while it is registered. The leading s{} leaves each entry not assigned here null until one of
// them sets it.
RenderServices gFacadeServices = [] {
  RenderServices s{};
  // The model passes plain longs instead of the renderer's structs, in the order left, top, right,
  // bottom; the pick and depth entries likewise take a pixel as two longs.
  s.getViewRect = [](int32_t* rect) {
    RdrRect r{};
    RdrGetViewRect(&r);
    rect[0] = r.left;
    rect[1] = r.top;
    rect[2] = r.right;
    rect[3] = r.bottom;
  };
  s.getRenderStyle = RdrGetRenderStyle;
  s.setRenderStyle = RdrSetRenderStyle;
  s.setColor = RdrSetColor;
  s.pickObject = [](const int32_t* pixel) {
    const RdrPoint p{pixel[0], pixel[1]};
    return RdrPickObject(&p);
  };
  s.pushMatrix = RdrPushMatrix;
  s.popMatrix = RdrPopMatrix;
  s.getMatrix = RdrGetMatrix;
  s.setViewMatrix = RdrSetViewMatrix;
  s.loadIdentity = RdrLoadIdentity;
  s.pushName = RdrPushName;
  s.popName = RdrPopName;
  s.setObjectFrame = RdrSetObjectFrame;
  s.setShader = RdrSetShader;
  s.addLight = RdrAddLight;
  s.getProjection = RdrGetProjection;
  s.setClipFlags = RdrSetClipFlags;
  s.setUpdateRect = RdrSetUpdateRect;
  s.invalidateRect = RdrInvalidateRect;
  s.clearRect = RdrClearRect;
  s.setDrawMode = RdrSetDrawMode;
  s.drawMarker = RdrDrawMarker;
  s.beginPolyline = RdrBeginPolyline;
  s.moveTo3D = RdrMoveTo3D;
  s.drawBezier = RdrDrawBezier;
  s.drawPoint = RdrDrawPoint;
  s.drawArc = RdrDrawArc;
  s.drawFacets = RdrDrawFacets;
  s.drawPolyMesh = RdrDrawPolyMesh;
  s.drawTriangle = RdrDrawTriangle;
  s.concatMatrix = RdrConcatMatrix;
  s.getDepthAt = [](const int32_t* pixel) {
    const RdrPoint p{pixel[0], pixel[1]};
    return RdrGetDepthAt(&p);
  };
  s.lineTo3D = RdrLineTo3D;
  s.endPolyline = RdrEndPolyline;
  s.setObjectFlags = RdrSetObjectFlags;
  s.getInfo = RdrGetInfo;
  s.beginScene = RdrBeginScene;
  s.beginView = RdrBeginView;
  s.endView = RdrEndView;
  s.beginLines = RdrBeginLines;
  s.endLines = RdrEndLines;
  s.setAbortProc = RdrSetAbortProc;
  s.setEyeDistance = RdrSetEyeDistance;
  s.setProjection = RdrSetProjection;
  s.setCameraMatrix = RdrSetCameraMatrix;
  s.setViewCenter = RdrSetViewCenter;
  s.setBackColor = RdrSetBackColor;
  s.setBackdrop = RdrSetBackdrop;
  s.setSceneBounds = RdrSetSceneBounds;
  s.setHiliteColor = RdrSetHiliteColor;
  s.renderFinal = RdrRenderFinal;
  s.getFinalResult = RdrGetFinalResult;
  s.endFinal = RdrEndFinal;
  s.setFinalAttr = RdrSetFinalAttr;
  s.getFinalAttr = RdrGetFinalAttr;
  s.getOutputResolution = RdrGetOutputResolution;
  s.setOutputResolution = RdrSetOutputResolution;
  s.setPickingMode = RdrSetPickingMode;
  s.setDC = RdrSetDC;
  s.getDC = RdrGetDC;
  s.displayRender = RdrDisplayRender;
  s.selectPalette = RdrSelectPalette;
  s.isRetainedMode = RdrIsRetainedMode;
  return s;
}();

// The table that was registered before this one, kept by InstallModelRenderServices so that
// RemoveModelRenderServices can put it back.
const RenderServices* gReplaced = nullptr;

// ---- Surfaces of plug-in shaders: what the model calls on a material's catalog entry ----

RenderEntry* PluginShaderOf(const CObject* entry) {
  // A null or an object of another class gives null, which the callers test. The const is cast
  // away so that the const and non-const entries of the ops table can share this one helper.
  return dynamic_cast<RenderEntry*>(const_cast<CObject*>(entry));
}

// Guards the attribute calls: the key is first translated by FieldKeyIn for this entry's
// dictionary, and only a key found there counts as known. An entry without a parameter record or a
// dictionary knows no key.
bool PluginShaderKnowsKey(const RenderEntry* entry, const int32_t* key) {
  int32_t mapped[2];
  return entry != nullptr && key != nullptr && entry->params != nullptr && entry->dictEntry != nullptr &&
         entry->dictEntry->FindEntryByKey(FieldKeyIn(entry->dictEntry, key, mapped)) != nullptr;
}

// The catalog's class entry of the key, else its default shader, copied.
CObject* PluginShaderForKey(int32_t dictKey) {
  // The first half of an id picks the dictionary class, the second half the entry within it.
  const int32_t id[2] = {kRenderEntryDictClass, dictKey};
  RenderEntry* source = CatalogFindShader(id);
  if (source == nullptr) source = GetDefaultShader();
  return source != nullptr ? source->Clone() : nullptr;
}

// Takes over `held` and returns the entry to keep in its place: the same object refilled, a new
// one, or null on failure. The old pointer may be deleted on any of these paths except the refill,
// so the caller must go on with the result alone.
CObject* PluginShaderRead(CObject* held) {
  // The record names its class: a material shader's or a light's.
  const int32_t stream = GetInputStream();
  // The tag is only peeked at: the position is remembered and set back, because Read further down
  // goes through the record from its tag on.
  const int64_t at = GetStreamPosition(stream);
  uint32_t tag = 0;
  if (ReadTag(&tag) != 0 || SetStreamPosition(stream, at) != 0) {
    if (held != nullptr) held->Delete();
    return nullptr;
  }
  // Anything but a light's tag is treated as a material shader, so a foreign tag is left for Read
  // to judge.
  if (tag != kTagLightShaderEntry) tag = kTagMaterialShaderEntry;
  RenderEntry* entry = PluginShaderOf(held);
  // An entry of the right class is read into as it stands; one of the other class cannot hold the
  // record and is replaced.
  if (entry == nullptr || entry->GetTag() != tag) {
    if (held != nullptr) held->Delete();
    entry = NewRenderEntry(tag);
    if (entry == nullptr) return nullptr;
  }
  // A half-read entry is not handed back. It may be the caller's former `held`, which is then gone
  // as well.
  if (entry->Read(0) != 0) {
    entry->Delete();
    return nullptr;
  }
  return entry;
}

// Asks the plug-in instance to fill a material record and takes the colour out of it. Returns 1
// with rgb set, or 0 with rgb untouched when there is no instance, no FillMaterial or the plug-in
// fails.
int32_t PluginShaderColour(CObject* object, float* rgb) {
  RenderEntry* entry = PluginShaderOf(object);
  if (entry == nullptr || entry->EnsureInstance() == 0) return 0;
  void* instance = entry->GetInstance();
  // An instance begins with a pointer to its table of operations, so the instance pointer is read
  // as a pointer to that pointer.
  const auto* ops = *static_cast<const ShadingInstanceOps* const*>(instance);
  if (ops->FillMaterial == nullptr) return 0;
  // Zeroed first, so that a colour the plug-in leaves out reads as black, and aligned for the
  // doubles the plug-in writes into it.
  alignas(8) unsigned char record[kMaterialRecordSize] = {};
  if (ops->FillMaterial(instance, record) != kRuvOk) return 0;
  double colour[3];
  // Copied out bytewise, since the record is a plain byte buffer and not an array of doubles.
  std::memcpy(colour, record + kMaterialRecordColourAt, sizeof colour);
  for (int k = 0; k < 3; ++k) {
    // A plug-in's values outside the colour range are held at its ends.
    const double c = colour[k] == colour[k] ? colour[k] : 0.0;
    // A NaN is unequal to itself and has become 0 on the line before. Of the rest, 1.7 is stored
    // as 1, -0.2 as 0, and 0.4 stays 0.4.
    rgb[k] = static_cast<float>(c < 0.0 ? 0.0 : c > 1.0 ? 1.0 : c);
  }
  return 1;
}

// The map named in the shader's first bitmap field, bound; 0 when it names none.
int32_t PluginShaderTexture(CObject* object) {
  RenderEntry* entry = PluginShaderOf(object);
  if (entry == nullptr || entry->params == nullptr || entry->dictEntry == nullptr) return 0;
  const int32_t fields = entry->dictEntry->CountDictFields();
  // Dictionary fields are counted from 1, so the last index equals the count.
  for (int32_t i = 1; i <= fields; ++i) {
    auto* field = dynamic_cast<DDEntry*>(entry->dictEntry->GetDictField(i));
    if (field == nullptr || field->GetEntryKind() != kDictBitmap) continue;
    const int32_t at = DictFieldPosition(entry->dictEntry, field);
    const int32_t n = field->GetFieldSize();
    // The field must lie wholly inside the parameter record. In a record of 64 bytes, a field of 8
    // bytes at 60 would end at 68 and is passed over.
    if (at < 0 || n <= 0 || at + n > entry->RecordSize()) continue;
    const std::string name = BitmapFieldName(static_cast<const char*>(entry->params) + at, n);
    // The first usable bitmap field decides, even when its name is empty; later bitmap fields are
    // not tried.
    return name.empty() ? 0 : BindTextureMap(name.c_str());
  }
  return 0;
}

// The initialisers go by position, so their order has to follow the members of PluginShaderOps; a
// new operation must be put in at its member's place.
const PluginShaderOps kPluginShaderOps = {
    [](const CObject* entry) -> CObject* { return entry != nullptr ? entry->Clone() : nullptr; },
    [](CObject* entry) {
      if (entry != nullptr) entry->Delete();
    },
    [](CObject* entry) -> int32_t {
      RenderEntry* e = PluginShaderOf(entry);
      // An object that is no render entry counts as a failed write, since nonzero means failure
      // for the stream functions here.
      return e != nullptr ? e->Write(0) : 1;
    },
    PluginShaderRead,
    PluginShaderForKey,
    [](const CObject* entry) -> int32_t {
      const RenderEntry* e = PluginShaderOf(entry);
      return e != nullptr ? e->dictId[1] : 0;
    },
    [](CObject* entry, const char* name) {
      if (RenderEntry* e = PluginShaderOf(entry)) e->SetName(name);
    },
    [](CObject* entry, const int32_t* key, void* out) -> int32_t {
      RenderEntry* e = PluginShaderOf(entry);
      // 0 for a key the dictionary lacks, without asking the entry; the setter below does the
      // same.
      return PluginShaderKnowsKey(e, key) ? e->GetAttribute(key, out, 0) : 0;
    },
    [](CObject* entry, const int32_t* key, const void* value) -> int32_t {
      RenderEntry* e = PluginShaderOf(entry);
      return PluginShaderKnowsKey(e, key) ? e->SetAttribute(key, value, 0) : 0;
    },
    PluginShaderColour,
    PluginShaderTexture,
    [](const CObject* a, const CObject* b) {
      const RenderEntry* x = PluginShaderOf(a);
      const RenderEntry* y = PluginShaderOf(b);
      // Two objects that are not render entries do not compare as the same, not even two nulls.
      return x != nullptr && y != nullptr && x->SameAs(*y);
    },
    [](const CObject* entry, std::vector<std::string>* names) {
      if (const RenderEntry* e = PluginShaderOf(entry)) e->CollectTextureNames(names);
    },
};

// The catalog's default entries until the catalogs exist: a white local light and a
// light grey surface.
ShaderEntry* gDefaultLight = nullptr;
// Both defaults are owned here, from InstallDefaultShaderEntries to RemoveDefaultShaderEntries.
// The catalogDefault entries of the table lend these very objects, so their callers must not
// delete them.
ShaderEntry* gDefaultSurface = nullptr;

// What the host's plug-in classes take from the renderer: the rendered picture, the
// abort poll and the renderer library's two hooks.
bool HostPictureFromRenderer(HostPicture* picture) {
  // On success the picture points into the renderer's image, which stays held until the host calls
  // releasePicture. On failure nothing is left held, so the host must not release then.
  RdrImage* image = RdrGetImage();
  if (image == nullptr) return false;
  RdrUpdateImage(0);
  // The host gets pictures of 24 bits per pixel only; another depth, or an image without pixels,
  // is released at once.
  if (image->bitsPerPixel != 24 || image->pixels == nullptr) {
    RdrReleaseImage();
    return false;
  }
  *picture = HostPicture{image->columns, image->rows, image->bytesPerRow, image->pixels, image->alpha};
  return true;
}

// ---- The catalog manager's entries ----

// The catalog entry an object is or carries: a render entry, or a material's or
// light's shader entry with the catalog entry of its plug-in class.
RenderEntry* CatalogEntryOf(const CObject* object) {
  // For a shader entry the answer is its plug-in entry or null; the search does not go on to the
  // object itself.
  if (const auto* shader = dynamic_cast<const ShaderEntry*>(object))
    return dynamic_cast<RenderEntry*>(shader->GetPluginEntry());
  return dynamic_cast<RenderEntry*>(const_cast<CObject*>(object));
}

// The class's dictionary entry names the type; a shader of the program's own (no
// plug-in entry) is named by the dictionary entry of its id.
void EntryDictName(const CObject* object, char* text, int32_t size) {
  // The text is emptied before the search, so a caller with a valid buffer gets a terminated
  // string even when no name is found. A longer name is cut to fit.
  if (text == nullptr || size <= 0) return;
  text[0] = '\0';
  const RenderEntry* entry = CatalogEntryOf(object);
  const DDEntry* dict = entry != nullptr ? entry->GetDictEntry() : nullptr;
  if (dict == nullptr) {
    if (const auto* shader = dynamic_cast<const ShaderEntry*>(object)) {
      auto* dynamics = dynamic_cast<DDEntry*>(GetDynamicsDict());
      // Only the bits of the id under the mask name the class; CatalogEntryFromShader masks the id
      // in the same way for its lookup.
      const int32_t id[2] = {kRenderEntryDictClass, shader->entryId & kLightFieldClassMask};
      dict = dynamics != nullptr ? dynamics->FindEntryByKey(id) : nullptr;
    }
  }
  if (dict != nullptr) std::snprintf(text, static_cast<size_t>(size), "%s", dict->GetEntryName());
}

// The pointer to member picks the list, shaders or lights, so both catalog entries share the null
// checks. The item returned still belongs to its list.
CObject* CurrentItemOf(CNamedList* RenderCatalog::*list) {
  RenderCatalog* current = GetCurrentRenderer();
  CNamedList* items = current != nullptr ? current->*list : nullptr;
  return items != nullptr ? items->GetCurrent(1) : nullptr;
}

// A shader entry a script hands to the catalog: the catalog takes its plug-in entry
// (or a copy of the catalog's class of its id) under the entry's name; the entry
// itself goes. Null when the catalog has no class for it.
RenderEntry* CatalogEntryFromShader(CObject* object, bool light) {
  // Consumes a shader entry and returns an entry the caller owns. An object that already is a
  // render entry is passed straight through.
  auto* shader = dynamic_cast<ShaderEntry*>(object);
  if (shader == nullptr) return dynamic_cast<RenderEntry*>(object);
  auto* entry = dynamic_cast<RenderEntry*>(shader->GetPluginEntry());
  if (entry != nullptr) {
    // Detached before the shader is deleted below, because the plug-in entry has to outlive it.
    shader->plugin = nullptr;
  } else {
    const int32_t id[2] = {kRenderEntryDictClass, shader->entryId & kLightFieldClassMask};
    RenderEntry* source = light ? CatalogFindLight(id) : CatalogFindShader(id);
    if (source == nullptr) source = light ? GetDefaultLight() : GetDefaultShader();
    // A copy is taken because the catalog's class entry, or the default, stays where it is for
    // later lookups.
    entry = source != nullptr ? dynamic_cast<RenderEntry*>(source->Clone()) : nullptr;
  }
  // The name has to be copied before the Delete that follows, while the shader still exists.
  if (entry != nullptr) entry->SetName(shader->GetName());
  shader->Delete();
  return entry;
}

// Ownership of the object passes in with the call: the converted entry goes to the light or shader
// catalog, or is deleted when no catalog has its kind. The caller must not use the object
// afterwards.
void CatalogTakeEntry(CObject* object, bool light) {
  RenderEntry* entry = CatalogEntryFromShader(object, light);
  if (entry == nullptr) return;
  int32_t id[2] = {};
  entry->GetDictId(id);
  // Without a catalog of its kind nobody takes it.
  if (FindCatalogByKind(id[0]) == nullptr) {
    entry->Delete();
    return;
  }
  if (light)
    AddCatalogLight(entry);
  else
    AddCatalogShader(entry);
}

// The model's renderer settings into the catalog's entry of their name.
void ApplyRendererSettings(CObject* settings) {
  // CopyEntryParams takes the source first and the target second: the model's values go into the
  // catalog here, and SaveRendererSettings brings them back with the arguments reversed. Settings
  // without a name match nothing and are left alone.
  const auto* own = dynamic_cast<const RenderEntry*>(settings);
  CCatalog* manager = GetCatalogManager();
  if (own == nullptr || manager == nullptr || own->GetNameText() == nullptr) return;
  if (auto* entry = dynamic_cast<RenderEntry*>(manager->FindByName(own->GetNameText()))) CopyEntryParams(*own, *entry);
}

// The catalog's first renderer entry back into the model's settings.
void SaveRendererSettings(CObject* settings) {
  auto* own = dynamic_cast<RenderEntry*>(settings);
  CCatalog* manager = GetCatalogManager();
  auto* first = manager != nullptr ? static_cast<RenderEntry*>(PtrListItemAt(manager, 0)) : nullptr;
  if (own != nullptr && first != nullptr) CopyEntryParams(*first, *own);
}

// Before a redraw the global settings' plug-in instance is made and told that no
// file is being read.
void SelectGlobSettings(CObject* settings) {
  // EnsureInstance has to succeed before GetInstance is used, as the operations table is read
  // through the instance. The 0 takes the place of a file version, which ReadRenderSettings passes
  // on when a document is read.
  auto* entry = dynamic_cast<RenderEntry*>(settings);
  if (entry == nullptr || entry->EnsureInstance() == 0) return;
  void* instance = entry->GetInstance();
  const auto* ops = *static_cast<const ShadingInstanceOps* const*>(instance);
  if (ops->TellVersion != nullptr) ops->TellVersion(instance, 0);
}

// Takes over `settings`. A nonzero answer from ReplaceCurrentGlobal means the list keeps the
// entry; without a current renderer, or for another class of object, it is deleted here.
void ReplaceGlobSettings(CObject* settings, int32_t apply) {
  RenderCatalog* current = GetCurrentRenderer();
  auto* entry = dynamic_cast<RenderEntry*>(settings);
  if (entry != nullptr && current != nullptr && current->ReplaceCurrentGlobal(entry, apply) != 0) return;
  // The list did not take it.
  if (settings != nullptr) settings->Delete();
}

// Returns a copy of the first global entry, or null without a renderer or an entry. It also serves
// ReadSettingsInto as the source of a fresh entry, so its signature has to match that parameter.
CObject* CloneGlobSettings() {
  RenderCatalog* current = GetCurrentRenderer();
  auto* first = current != nullptr && current->globals != nullptr
                    ? static_cast<RenderEntry*>(PtrListItemAt(current->globals, 0))
                    : nullptr;
  return first != nullptr ? first->Clone() : nullptr;
}

// The current renderer is itself a catalog; the model gets it as a render entry of its own, not as
// a second catalog.
CObject* CloneRendererSettings() {
  RenderCatalog* current = GetCurrentRenderer();
  return current != nullptr ? CloneAsRenderEntry(*current) : nullptr;
}

// A unique copy of the current renderer's current surface shader, as a material
// takes it; the default entry's copy without one.
CObject* CloneCatalogShader() {
  auto* current = dynamic_cast<RenderEntry*>(CurrentItemOf(&RenderCatalog::shaders));
  RenderEntry* unique = current != nullptr ? current->CloneUnique() : nullptr;
  if (unique == nullptr) return gDefaultSurface != nullptr ? gDefaultSurface->Clone() : nullptr;
  // The second half of the id, the dictionary key, becomes the id of the new shader entry, so the
  // two agree about the class.
  int32_t id[2] = {};
  unique->GetDictId(id);
  auto* shader = CObject::New<ShaderEntry>(id[1], false);
  if (shader == nullptr) {
    // Until SetPluginEntry hands it to the shader, the copy belongs to this function and must be
    // deleted on failure.
    unique->Delete();
    return nullptr;
  }
  shader->SetPluginEntry(unique);
  shader->SetName(unique->GetNameText());
  return shader;
}

// ---- The model record's renderer list and render settings ----

int32_t PostBadRenderSection() {
  // Posts the format error and returns 1, so a reader can report damage and fail in a single
  // return statement.
  ErrRecord record{kSevError, kLinkErrNode, kLinkErrNode, 0, nullptr, 0};
  ErrSet(kErrStreamFormat, &record);
  return 1;
}

// A list longer than this is damage.
constexpr int32_t kMaxStoredRenderers = 64;

// Count, then per renderer entry its name and its parameter record.
int32_t WriteRendererList(CObject*) {
  // Without a catalog manager a count of 0 is still written, so that the section can be read back.
  CCatalog* manager = GetCatalogManager();
  const int32_t count = manager != nullptr ? PtrListCount(manager) : 0;
  if (WriteLongs(&count, 1) != 0) return 1;
  for (int32_t i = 0; i < count; ++i) {
    auto* entry = static_cast<RenderEntry*>(PtrListItemAt(manager, i));
    const char* name = entry != nullptr ? entry->GetNameText() : nullptr;
    if (WriteString(name != nullptr ? name : "") != 0) return 1;
    // A missing entry is written as an empty name and a long 0 for its parameters, which keeps the
    // number of records equal to the count already written.
    const int32_t none = 0;
    if ((entry == nullptr ? WriteLongs(&none, 1) : entry->WriteParams()) != 0) return 1;
  }
  return 0;
}

// The entry of each name reads its parameters; a name the catalog does not know has
// them read and dropped.
int32_t ReadRendererList(CObject*, int32_t) {
  // Records are matched by name and not by position, so the catalog may hold its renderers in
  // another order than the document did.
  int32_t count = 0;
  if (ReadLongs(&count, 1) != 0) return 1;
  // Checked before the loop, so a damaged count cannot drive it: 64 is accepted, while 65 and -1
  // are reported as damage.
  if (count < 0 || count > kMaxStoredRenderers) return PostBadRenderSection();
  CCatalog* manager = GetCatalogManager();
  for (int32_t i = 0; i < count; ++i) {
    char name[kRenderEntryDocNameSize] = {};
    if (ReadString(name, sizeof name) != 0) return 1;
    auto* entry = manager != nullptr ? dynamic_cast<RenderEntry*>(manager->FindByName(name)) : nullptr;
    if (entry != nullptr) {
      if (entry->ReadParams() != 0) return 1;
    } else {
      // The parameters have to be consumed even when nobody wants them, or the next name would be
      // read from the middle of this record. The scratch entry is deleted before the result is
      // tested, so a failed read does not leak it.
      RenderEntry* scratch = NewRenderEntry(kTagRenderEntry);
      if (scratch == nullptr) return 1;
      const int32_t failed = scratch->ReadParams();
      scratch->Delete();
      if (failed != 0) return 1;
    }
  }
  return 0;
}

// The global settings, then the renderer settings, each its entry's record; a long 0
// in place of a record says the model has none.
int32_t WriteRenderSettings(CObject* m) {
  // The order of the two records is the format: ReadRenderSettings has to read them in the same
  // order.
  auto* model = dynamic_cast<CGModel*>(m);
  if (model == nullptr) return 1;
  for (CObject* settings : {model->globSettings, model->rendererSettings}) {
    auto* entry = dynamic_cast<RenderEntry*>(settings);
    const int32_t none = 0;
    if ((entry != nullptr ? entry->Write(0) : WriteLongs(&none, 1)) != 0) return 1;
  }
  return 0;
}

// Reads one settings record into the slot, which owns its entry. An entry already there is reused;
// otherwise `fresh` supplies a copy from the catalog. Returns 0, or 1 on failure.
int32_t ReadSettingsInto(CObject** slot, CObject* (*fresh)()) {
  const int32_t stream = GetInputStream();
  const int64_t at = GetStreamPosition(stream);
  uint32_t tag = 0;
  if (ReadTag(&tag) != 0) return 1;
  // This is the long 0 that WriteRenderSettings puts in place of a record. It has been consumed by
  // now, so the position is not set back, and settings already in the slot are kept.
  if (tag == 0) {
    // None stored: the model takes the catalog's, as a new one does.
    if (*slot == nullptr) *slot = fresh();
    return 0;
  }
  if (tag != kTagRenderEntry) return PostBadRenderSection();
  // Back to the tag, since Read takes the record from there.
  if (SetStreamPosition(stream, at) != 0) return 1;
  auto* entry = dynamic_cast<RenderEntry*>(*slot);
  if (entry == nullptr) {
    if (*slot != nullptr) (*slot)->Delete();
    *slot = fresh();
    entry = dynamic_cast<RenderEntry*>(*slot);
    if (entry == nullptr) {
      // With no catalog to copy from, a blank entry still receives the record, so the document's
      // settings are read all the same.
      if (*slot != nullptr) (*slot)->Delete();
      *slot = entry = NewRenderEntry(kTagRenderEntry);
    }
  }
  if (entry == nullptr) return 1;
  return entry->Read(0);
}

int32_t ReadRenderSettings(CObject* m, int32_t version) {
  auto* model = dynamic_cast<CGModel*>(m);
  if (model == nullptr) return 1;
  // The instance goes with the old parameters, so it is dropped before new ones are read in;
  // SelectGlobSettings has one made again before a redraw.
  if (auto* glob = dynamic_cast<RenderEntry*>(model->globSettings)) glob->SetInstance(nullptr);
  // The second record is read only if the first succeeded, because after a failure the stream no
  // longer stands at its start.
  if (ReadSettingsInto(&model->globSettings, CloneGlobSettings) != 0 ||
      ReadSettingsInto(&model->rendererSettings, CloneRendererSettings) != 0)
    return 1;
  // The renderer takes the document's settings.
  CCatalog* manager = GetCatalogManager();
  auto* first = manager != nullptr ? static_cast<RenderEntry*>(PtrListItemAt(manager, 0)) : nullptr;
  auto* own = dynamic_cast<RenderEntry*>(model->rendererSettings);
  // Here nonzero leads on, unlike the stream calls above, where it means failure. The version is
  // passed only to an instance the entry already has; none is made for it.
  if (first != nullptr && own != nullptr && CopyEntryParams(*own, *first) != 0) {
    if (void* instance = first->GetInstance()) {
      const auto* ops = *static_cast<const ShadingInstanceOps* const*>(instance);
      if (ops->TellVersion != nullptr) ops->TellVersion(instance, version);
    }
  }
  return 0;
}

// The writer comes first, then the reader. RemoveModelRenderServices recognises these two tables
// by their addresses.
const ModelSectionOps kRendererListOps{WriteRendererList, ReadRendererList};
const ModelSectionOps kRenderSettingsOps{WriteRenderSettings, ReadRenderSettings};

// The maps an entry's bitmap fields name, bound again.
void BindEntryTextures(const RenderEntry& entry) {
  // Unlike PluginShaderTexture, which stops at the first bitmap field, this goes through all of
  // them and skips those with an empty name.
  DDEntry* dict = entry.GetDictEntry();
  if (entry.params == nullptr || dict == nullptr) return;
  const int32_t fields = dict->CountDictFields();
  for (int32_t i = 1; i <= fields; ++i) {
    auto* field = dynamic_cast<DDEntry*>(dict->GetDictField(i));
    if (field == nullptr || field->GetEntryKind() != kDictBitmap) continue;
    const int32_t at = DictFieldPosition(dict, field);
    const int32_t n = field->GetFieldSize();
    if (at < 0 || n <= 0 || at + n > entry.RecordSize()) continue;
    const std::string name = BitmapFieldName(static_cast<const char*>(entry.params) + at, n);
    if (!name.empty()) BindTextureMap(name.c_str());
  }
}

// Switches the catalogs' part of the table on or off. Off clears the entries, so the model cannot
// call into catalogs that are going away. catalogCloneShader is different: it falls back to
// copying the default surface, but stays null if RemoveDefaultShaderEntries has already cleared
// it.
void FillCatalogEntries(RenderServices& s, bool on) {
  if (!on) {
    s.catalogCurrentRenderer = nullptr;
    s.entryDictName = nullptr;
    s.catalogCurrentShader = nullptr;
    s.catalogCurrentLight = nullptr;
    s.catalogAddShader = nullptr;
    s.catalogAddLight = nullptr;
    s.catalogTextureName = nullptr;
    s.catalogEndTextureEdit = nullptr;
    s.catalogNewTexture = nullptr;
    s.catalogReplaceGlob = nullptr;
    s.catalogApplyRendererSettings = nullptr;
    s.catalogSaveRendererSettings = nullptr;
    s.selectRenderer = nullptr;
    s.catalogCloneGlobSettings = nullptr;
    s.catalogCloneRendererSettings = nullptr;
    // The default entry's copy again, while it stands.
    if (s.catalogCloneShader != nullptr)
      s.catalogCloneShader = [] { return gDefaultSurface != nullptr ? gDefaultSurface->Clone() : nullptr; };
    return;
  }
  s.catalogCurrentRenderer = [] { return static_cast<CObject*>(GetCurrentRenderer()); };
  s.entryDictName = EntryDictName;
  s.catalogCurrentShader = [] { return CurrentItemOf(&RenderCatalog::shaders); };
  s.catalogCurrentLight = [] { return CurrentItemOf(&RenderCatalog::lights); };
  s.catalogAddShader = [](CObject* entry) { CatalogTakeEntry(entry, false); };
  s.catalogAddLight = [](CObject* entry) { CatalogTakeEntry(entry, true); };
  // A kind without a catalog gives an empty text, and a long name is cut to the buffer's size.
  s.catalogTextureName = [](int32_t kind, char* text, int32_t size) {
    RenderCatalog* c = FindCatalogByKind(kind);
    if (text != nullptr && size > 0)
      std::snprintf(text, static_cast<size_t>(size), "%s", c != nullptr ? c->GetCurrentTextureName().c_str() : "");
  };
  s.catalogEndTextureEdit = [](int32_t apply) { CatalogEndEditTexture(apply); };
  s.catalogNewTexture = [](int32_t kind) {
    RenderCatalog* c = FindCatalogByKind(kind);
    return c != nullptr ? c->NewTexture() : 0;
  };
  s.catalogReplaceGlob = ReplaceGlobSettings;
  s.catalogApplyRendererSettings = ApplyRendererSettings;
  s.catalogSaveRendererSettings = SaveRendererSettings;
  s.selectRenderer = SelectGlobSettings;
  s.catalogCloneGlobSettings = CloneGlobSettings;
  s.catalogCloneRendererSettings = CloneRendererSettings;
  // Takes the place of the copy function set by InstallDefaultShaderEntries, so installing the
  // defaults after the catalogs attach would undo this.
  s.catalogCloneShader = CloneCatalogShader;
}

}  // namespace

void InstallModelRenderServices() {
  gReplaced = SetRenderServices(&gFacadeServices);
  SetModelSectionOps(kSectionRendererList, &kRendererListOps);
  SetModelSectionOps(kSectionRenderSettings, &kRenderSettingsOps);
  SetPluginShaderOps(&kPluginShaderOps);
  // The host's services are fetched, changed and set back as a whole, so members not named here
  // keep their values.
  HostClassServices host = GetHostClassServices();
  host.getPicture = HostPictureFromRenderer;
  host.releasePicture = RdrReleaseImage;
  host.checkEscape = [] { return CheckEscape() != 0; };
  host.render17 = [](intptr_t argument) { CallRender17Hook(static_cast<int32_t>(argument)); };
  host.render19 = [](void* command, void* iface, const RuvGuid* iid) -> RuvResult {
    return static_cast<RuvResult>(CallRender19Command(command, iface, iid));
  };
  host.sceneExportRun = RunSceneExport;
  SetHostClassServices(host);
  // Setting this after registration still works, as the table was registered by address and not as
  // a copy.
  gFacadeServices.exportToPlugin = ExportObjectToPlugin;
}

void AttachCatalogSurfaceShader() {
  gFacadeServices.catalogPreview = CatalogPreviewItem;
  FillCatalogEntries(gFacadeServices, true);
  if (gDefaultSurface == nullptr) return;
  // The catalogs have to exist by now, since the class is looked up and copied from them. The
  // default surface holds the copy from here until DetachCatalogSurfaceShader.
  gDefaultSurface->SetPluginEntry(PluginShaderForKey(kDefaultShaderDictKey));
}

void DetachCatalogSurfaceShader() {
  gFacadeServices.catalogPreview = nullptr;
  FillCatalogEntries(gFacadeServices, false);
  // The default surface itself remains and can still be copied; only its link to the plug-in class
  // goes.
  if (gDefaultSurface != nullptr) gDefaultSurface->SetPluginEntry(nullptr);
}

void InstallDefaultShaderEntries() {
  // An entry that exists is kept, so a second call creates nothing new and merely sets the names
  // and table entries again.
  if (gDefaultLight == nullptr) gDefaultLight = CObject::New<ShaderEntry>(kLightEntryLocal, true);
  if (gDefaultSurface == nullptr) gDefaultSurface = CObject::New<ShaderEntry>(kSurfaceEntryDefault, false);
  if (gDefaultLight != nullptr) gDefaultLight->SetName("Local Light");
  if (gDefaultSurface != nullptr) gDefaultSurface->SetName("Plastic");
  gFacadeServices.catalogDefaultLight = [] { return static_cast<CObject*>(gDefaultLight); };
  gFacadeServices.catalogDefaultShader = [] { return static_cast<CObject*>(gDefaultSurface); };
  gFacadeServices.catalogCloneLight = [] {
    return gDefaultLight != nullptr ? gDefaultLight->Clone() : nullptr;
  };
  gFacadeServices.catalogCloneShader = [] {
    return gDefaultSurface != nullptr ? gDefaultSurface->Clone() : nullptr;
  };
  // Knows the default surface alone, comparing only the second half of the id, and lends the
  // object without copying it. Attaching the catalogs does not replace this entry.
  gFacadeServices.catalogFindShader = [](const int32_t* classId) -> CObject* {
    return gDefaultSurface != nullptr && classId != nullptr && classId[1] == gDefaultSurface->entryId ? gDefaultSurface
                                                                                                     : nullptr;
  };
}

void RemoveDefaultShaderEntries() {
  // The table entries go before the objects, so that the model cannot be handed an entry that is
  // being deleted.
  gFacadeServices.catalogDefaultLight = nullptr;
  gFacadeServices.catalogDefaultShader = nullptr;
  gFacadeServices.catalogCloneLight = nullptr;
  gFacadeServices.catalogCloneShader = nullptr;
  gFacadeServices.catalogFindShader = nullptr;
  // The loop runs over the addresses of the two globals so that each is set to null after its
  // Delete, which lets InstallDefaultShaderEntries create them again.
  for (ShaderEntry** entry : {&gDefaultLight, &gDefaultSurface}) {
    if (*entry != nullptr) (*entry)->Delete();
    *entry = nullptr;
  }
}

void RemoveModelRenderServices() {
  HostClassServices host = GetHostClassServices();
  host.getPicture = nullptr;
  host.releasePicture = nullptr;
  host.checkEscape = nullptr;
  host.render17 = nullptr;
  host.render19 = nullptr;
  host.sceneExportRun = nullptr;
  SetHostClassServices(host);
  SetPluginShaderOps(nullptr);
  // A section is cleared only if it still holds one of the tables installed here; operations that
  // someone else has set since are left in place.
  for (const ModelSection section : {kSectionRendererList, kSectionRenderSettings})
    if (const ModelSectionOps* ops = GetModelSectionOps(section); ops == &kRendererListOps || ops == &kRenderSettingsOps)
      SetModelSectionOps(section, nullptr);
  // The former table comes back last, once the host and the model sections no longer point at
  // functions of this one.
  SetRenderServices(gReplaced);
  gReplaced = nullptr;
}

void RebindModelTextures() {
  CGModel* model = GetCurrentModel();
  if (model == nullptr) return;
  // The maps the texture folder holds now.
  InitMMaps();
  if (model->materialGroup != nullptr) {
    // Walks the group's children until the link is no longer a node. Children that are not
    // materials yield a null shader, for which CatalogEntryOf returns null, so they are skipped.
    for (TNode* c = model->materialGroup->firstChild; IsNodeLink(c); c = c->next) {
      auto* material = dynamic_cast<CGMaterial*>(c);
      const ShaderEntry* shader = material != nullptr ? material->shader : nullptr;
      if (const RenderEntry* entry = CatalogEntryOf(shader)) BindEntryTextures(*entry);
    }
  }
  // The renderer's settings can name maps in bitmap fields too, so they are bound along with the
  // materials.
  if (const RenderEntry* settings = dynamic_cast<const RenderEntry*>(model->rendererSettings)) BindEntryTextures(*settings);
}
