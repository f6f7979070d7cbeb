#pragma once
// Filling and emptying Renderer records.

#include <cstdint>

#include "platform/glimra/Renderer.h"
#include "platform/glimra/RendererEntryTable.h"

namespace glimra {

// Fills every operation slot and the state of a record for the kind and depth.
void FillRecord(Renderer* record, int32_t kind, int32_t bitsPerPixel);
// Frees what RdrOpen made for the record.
void CloseRecord(Renderer* record);
// The window system's copy of images onto device contexts (null removes it).
void SetDeviceContextOps(const RendererDeviceContextOps* ops);

}  // namespace glimra
