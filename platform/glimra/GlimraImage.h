#pragma once
// The rendered image in the renderer's depth, and the image written to the current
// output stream.

#include <cstdint>

#include "platform/glimra/GlimraDevice.h"

namespace glimra {

// Builds (or rebuilds) the image of the device at the record's depth; null when
// there is no record.
RdrImage* BuildImage(Device& device);
// Rebuilds the image when one was asked for.
void UpdateImage(Device& device);
void ReleaseImage(Device& device);
// Writes the colour buffer as a PNG file (8-bit RGB) to the common library's current
// output stream. 0 on success.
int32_t WritePng(Device& device);

}  // namespace glimra
