#pragma once
// The rendered image in the renderer's depth, and the image written to the current
// output stream.

#include <cstdint>

#include "platform/glimra/GlimraDevice.h"

namespace glimra {

// Builds (or rebuilds) the image of the device at the record's depth; null when
// there is no record.
RdrImage* BuildImage(Device& device);

// The image made a few rows at a time, as a final render's bands finish theirs and
// their colours are still in the cache, rather than in a pass of its own afterwards.
struct ImageRows {
  int32_t bpp = 24;
  int32_t stride = 0;
  bool built = false;  // every row made
};
// Sizes the image for the device's buffers at the record's depth; false without a record.
bool StartImageRows(Device& device, ImageRows& rows);
// Makes the image's rows of buffer rows first..last (0 the top), once these are drawn.
void BuildImageRows(Device& device, const ImageRows& rows, int32_t first, int32_t last);
// The image of rows all made; else the image built whole, as BuildImage builds it.
RdrImage* FinishImage(Device& device, const ImageRows& rows);
// Rebuilds the image when one was asked for.
void UpdateImage(Device& device);
void ReleaseImage(Device& device);
// Writes the colour buffer as a PNG file (8-bit RGB) to the common library's current
// output stream. 0 on success.
int32_t WritePng(Device& device);

}  // namespace glimra
