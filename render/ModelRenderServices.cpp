#include "render/ModelRenderServices.h"

#include <cstring>

#include "model/EscapeCheck.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/TextureMaps.h"
#include "script/DDEntry.h"
#include "script/DictionaryAccess.h"
#include "model/RenderServices.h"
#include "model/ShaderEntry.h"
#include "render/CatalogManager.h"
#include "render/RenderEntry.h"
#include "render/RendererFacade.h"
#include "render/RendererLibrary.h"
#include "render/SceneExport.h"
#include "render/plugin/RuvHostClasses.h"

namespace {

RenderServices gFacadeServices = [] {
  RenderServices s{};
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

const RenderServices* gReplaced = nullptr;

// ---- Surfaces of plug-in shaders: what the model calls on a material's catalog entry ----

RenderEntry* PluginShaderOf(const CObject* entry) {
  return dynamic_cast<RenderEntry*>(const_cast<CObject*>(entry));
}

bool PluginShaderKnowsKey(const RenderEntry* entry, const int32_t* key) {
  return entry != nullptr && key != nullptr && entry->params != nullptr && entry->dictEntry != nullptr &&
         entry->dictEntry->FindEntryByKey(key) != nullptr;
}

// The catalog's class entry of the key, else its default shader, copied.
CObject* PluginShaderForKey(int32_t dictKey) {
  const int32_t id[2] = {kRenderEntryDictClass, dictKey};
  RenderEntry* source = CatalogFindShader(id);
  if (source == nullptr) source = GetDefaultShader();
  return source != nullptr ? source->Clone() : nullptr;
}

CObject* PluginShaderRead(CObject* held) {
  // The record names its class: a material shader's or a light's.
  const int32_t stream = GetInputStream();
  const int64_t at = GetStreamPosition(stream);
  uint32_t tag = 0;
  if (ReadTag(&tag) != 0 || SetStreamPosition(stream, at) != 0) {
    if (held != nullptr) held->Delete();
    return nullptr;
  }
  if (tag != kTagLightShaderEntry) tag = kTagMaterialShaderEntry;
  RenderEntry* entry = PluginShaderOf(held);
  if (entry == nullptr || entry->GetTag() != tag) {
    if (held != nullptr) held->Delete();
    entry = NewRenderEntry(tag);
    if (entry == nullptr) return nullptr;
  }
  if (entry->Read(0) != 0) {
    entry->Delete();
    return nullptr;
  }
  return entry;
}

int32_t PluginShaderColour(CObject* object, float* rgb) {
  RenderEntry* entry = PluginShaderOf(object);
  if (entry == nullptr || entry->EnsureInstance() == 0) return 0;
  void* instance = entry->GetInstance();
  const auto* ops = *static_cast<const ShadingInstanceOps* const*>(instance);
  if (ops->FillMaterial == nullptr) return 0;
  alignas(8) unsigned char record[kMaterialRecordSize] = {};
  if (ops->FillMaterial(instance, record) != kRuvOk) return 0;
  double colour[3];
  std::memcpy(colour, record + kMaterialRecordColourAt, sizeof colour);
  for (int k = 0; k < 3; ++k) {
    // A plug-in's values outside the colour range are held at its ends.
    const double c = colour[k] == colour[k] ? colour[k] : 0.0;
    rgb[k] = static_cast<float>(c < 0.0 ? 0.0 : c > 1.0 ? 1.0 : c);
  }
  return 1;
}

// The map named in the shader's first bitmap field, bound; 0 when it names none.
int32_t PluginShaderTexture(CObject* object) {
  RenderEntry* entry = PluginShaderOf(object);
  if (entry == nullptr || entry->params == nullptr || entry->dictEntry == nullptr) return 0;
  const int32_t fields = entry->dictEntry->CountDictFields();
  for (int32_t i = 1; i <= fields; ++i) {
    auto* field = dynamic_cast<DDEntry*>(entry->dictEntry->GetDictField(i));
    if (field == nullptr || field->GetEntryKind() != kDictBitmap) continue;
    const int32_t at = DictFieldPosition(entry->dictEntry, field);
    const int32_t n = field->GetFieldSize();
    if (at < 0 || n <= 0 || at + n > entry->RecordSize()) continue;
    const auto* bytes = static_cast<const char*>(entry->params) + at;
    const std::string name(bytes, strnlen(bytes, static_cast<size_t>(n)));
    return name.empty() ? 0 : BindTextureMap(name.c_str());
  }
  return 0;
}

const PluginShaderOps kPluginShaderOps = {
    [](const CObject* entry) -> CObject* { return entry != nullptr ? entry->Clone() : nullptr; },
    [](CObject* entry) {
      if (entry != nullptr) entry->Delete();
    },
    [](CObject* entry) -> int32_t {
      RenderEntry* e = PluginShaderOf(entry);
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
      return x != nullptr && y != nullptr && x->SameAs(*y);
    },
};

// The catalog's default entries until the catalogs exist: a white local light and a
// light grey surface.
ShaderEntry* gDefaultLight = nullptr;
ShaderEntry* gDefaultSurface = nullptr;

// What the host's plug-in classes take from the renderer: the rendered picture, the
// abort poll and the renderer library's two hooks.
bool HostPictureFromRenderer(HostPicture* picture) {
  RdrImage* image = RdrGetImage();
  if (image == nullptr) return false;
  RdrUpdateImage(0);
  if (image->bitsPerPixel != 24 || image->pixels == nullptr) {
    RdrReleaseImage();
    return false;
  }
  *picture = HostPicture{image->columns, image->rows, image->bytesPerRow, image->pixels, image->alpha};
  return true;
}

}  // namespace

void InstallModelRenderServices() {
  gReplaced = SetRenderServices(&gFacadeServices);
  SetPluginShaderOps(&kPluginShaderOps);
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
  gFacadeServices.exportToPlugin = ExportObjectToPlugin;
}

void AttachCatalogSurfaceShader() {
  gFacadeServices.catalogPreview = CatalogPreviewItem;
  if (gDefaultSurface == nullptr) return;
  gDefaultSurface->SetPluginEntry(PluginShaderForKey(kDefaultShaderDictKey));
}

void DetachCatalogSurfaceShader() {
  gFacadeServices.catalogPreview = nullptr;
  if (gDefaultSurface != nullptr) gDefaultSurface->SetPluginEntry(nullptr);
}

void InstallDefaultShaderEntries() {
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
  gFacadeServices.catalogFindShader = [](const int32_t* classId) -> CObject* {
    return gDefaultSurface != nullptr && classId != nullptr && classId[1] == gDefaultSurface->entryId ? gDefaultSurface
                                                                                                     : nullptr;
  };
}

void RemoveDefaultShaderEntries() {
  gFacadeServices.catalogDefaultLight = nullptr;
  gFacadeServices.catalogDefaultShader = nullptr;
  gFacadeServices.catalogCloneLight = nullptr;
  gFacadeServices.catalogCloneShader = nullptr;
  gFacadeServices.catalogFindShader = nullptr;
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
  SetRenderServices(gReplaced);
  gReplaced = nullptr;
}
