/*
 * Holds the one table of renderer services installed for the model and asks it for the view
 * rectangle.
 */
#include "model/RenderServices.h"

#include "platform/korvath/SharedGlobalBlock.h"

namespace {
const RenderServices* gServices = nullptr;
}  // namespace

const RenderServices* SetRenderServices(const RenderServices* services) {
  const RenderServices* previous = gServices;
  gServices = services;
  return previous;
}

const RenderServices* GetRenderServices() { return gServices; }

void RenderGetViewRect(int32_t* rect) {
  // Zeroed first, so the caller gets an empty rectangle when nothing fills it.
  rect[0] = rect[1] = rect[2] = rect[3] = 0;
  if (gServices != nullptr && gServices->getViewRect != nullptr) gServices->getViewRect(rect);
}

const Renderer* CurrentRendererRecord() { return GetRealGlobalAddr()->renderer; }
