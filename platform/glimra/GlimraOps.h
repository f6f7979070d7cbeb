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

// A material preview on the record's open device: begun by a plug-in render without a
// hook, drawn when it ends with the surface shader made current meanwhile, and copied
// onto the device context when one was given. False when the record has no device or
// no preview was begun.
bool BeginMaterialPreview(Renderer* record);
bool EndMaterialPreview(Renderer* record);

}  // namespace glimra
