#include "render/ModelRenderServices.h"

#include "model/RenderServices.h"
#include "render/RendererFacade.h"

namespace {

const RenderServices kFacadeServices = [] {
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
  return s;
}();

const RenderServices* gReplaced = nullptr;

}  // namespace

void InstallModelRenderServices() { gReplaced = SetRenderServices(&kFacadeServices); }

void RemoveModelRenderServices() {
  SetRenderServices(gReplaced);
  gReplaced = nullptr;
}
