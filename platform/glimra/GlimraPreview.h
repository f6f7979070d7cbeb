#pragma once
// The material preview: a sphere in the surface shader's colour and shading, lit from
// the upper left, filling the device over its background.

#include <cstdint>

#include "platform/glimra/GlimraDevice.h"

namespace glimra {

// The sphere's radius is this share of the device's shorter side.
inline constexpr double kPreviewRadiusShare = 0.45;

// The colour (0x00rrggbb) of a sphere point with outward unit normal n (x right, y up,
// z to the viewer) under the preview's light, in the surface's shading.
uint32_t PreviewShade(const RdrSurfaceInstance& surface, const double* n);

// Draws the preview of the shader (a surface instance; anything else, or null, shows
// the default surface) over the whole device.
void RenderMaterialPreview(Device& device, const void* shader);

}  // namespace glimra
