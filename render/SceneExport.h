#pragma once
// A whole scene handed to an export plug-in through its scene interface: the scene
// command's run walks the current model's objects, materials, lights and views in the
// order the plug-in asks for. Objects send their header (visibility, name, matrix,
// material, render flags), their children, their geometry (through the geometry
// sender the surfaces install) and their end.

#include <cstdint>
#include <vector>

#include "render/plugin/RuvAbi.h"

class CGObj;

// The scene command's run: 0, -1 when a step failed, 0x80040001 for a sink that is
// not the scene interface.
RuvResult RunSceneExport(void* command, void* sink, const RuvGuid* iid);
// One object's export (header, children, end); 0 or -1.
int32_t ExportObjectToPlugin(CGObj* object, void* sink);

// Sends an object's geometry (meshes, grids) to the sink after its children: 0, or -1
// when a call failed. Null sends none.
using SceneGeometrySender = int32_t (*)(CGObj* object, void* sink);
void SetSceneGeometrySender(SceneGeometrySender sender);
// A procedural texture sampled into a picture of 256 x 256: pixel (i, j) is the
// sample at u = (i + 1)/256, v = (j + 1)/256, each share times 255. False for a
// texture without a sampler.
bool SampleProceduralTexture(void* texture, std::vector<uint8_t>* pixels);

// Marks the walk as failed (a geometry call that failed).
void AbortSceneExport();
