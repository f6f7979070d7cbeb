#include "render/ModelRenderServices.h"

#include "model/RenderServices.h"
#include "model/ShaderEntry.h"
#include "render/RendererFacade.h"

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

// The catalog's default entries until the catalogs exist: a white local light and a
// light grey surface.
ShaderEntry* gDefaultLight = nullptr;
ShaderEntry* gDefaultSurface = nullptr;

}  // namespace

void InstallModelRenderServices() { gReplaced = SetRenderServices(&gFacadeServices); }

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
  SetRenderServices(gReplaced);
  gReplaced = nullptr;
}
