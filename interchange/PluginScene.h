#pragma once
// Scenes through plug-ins, the surfaces' half: the host's own scene sink, which turns
// what an import plug-in sends into objects (meshes, grids, patch surfaces, the
// primitives as patch surfaces, curves), materials, lights and views of the current
// model, and the geometry of meshes, vertex grids, patch surfaces and curves sent to
// an export plug-in's sink.

#include <cstdint>

class CGObj;

// Installs the sink's operations with the host classes and the geometry sender with
// the scene export; the removal takes both away.
void InstallPluginScene();
void RemovePluginScene();

// The operations table of the host's scene sink (a SceneSinkOps).
const void* ImportSinkOps();
// An object's geometry to an export sink: 0, or -1 when a call failed.
int32_t SendObjectGeometry(CGObj* object, void* sink);
