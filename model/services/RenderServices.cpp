/*
 * Keeps the pointer to the installed renderer table and answers a few questions that need more
 * than one plain call through it. The table is borrowed, so it must outlive its installation.
 */
#include "model/services/RenderServices.h"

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
  rect[0] = rect[1] = rect[2] = rect[3] = 0;
  if (gServices != nullptr && gServices->getViewRect != nullptr) gServices->getViewRect(rect);
}

int32_t IsHighResRender() {
  // Nothing renders without the drawing table.
  if (gServices == nullptr || gServices->getOutputResolution == nullptr) return 0;
  int32_t width = 0, height = 0, rect[4];
  gServices->getOutputResolution(&width, &height);
  RenderGetViewRect(rect);
  // The edges are inclusive, hence the + 1: {0, 0, 639, 479} measures 640 by 480. Widening to 64
  // bits first keeps the subtraction from overflowing.
  const int64_t viewWidth = static_cast<int64_t>(rect[2]) - rect[0] + 1;
  const int64_t viewHeight = static_cast<int64_t>(rect[3]) - rect[1] + 1;
  return width == viewWidth && height == viewHeight ? 0 : 1;
}

const Renderer* CurrentRendererRecord() { return GetRealGlobalAddr()->renderer; }
