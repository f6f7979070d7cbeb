#pragma once
// The DXF writer: the driver behind the DXF writer table. The export run selects it,
// opens the file through OpenFile, lets every object describe itself through the
// table's drawing entries, and closes the file through End. Each drawing entry
// becomes ASCII DXF entities at once (lines, polylines, polygon meshes, circles, arcs,
// 3D faces, texts); only the points of an open path and the layer list are held.
//
// The conventions shared with the reader live here too: the colour index of a colour
// and the object coordinate system of an extrusion direction.

#include <cstdint>

#include "core/DriverTable.h"

// Translator errors (class 14) of the writer.
inline constexpr int32_t kDxfErrLayerList = 5;    // the layer list cannot grow
inline constexpr int32_t kDxfErrWrite = 119;      // a write to the file failed
inline constexpr int32_t kDxfErrGroupCode = 122;  // a group code the writer has no value form for

// Fills the DXF writer table (the current table stays current) and obtains the
// writer's work block.
void DxfInstallDriver();
// Releases the work block (shut-down).
void DxfFreeDriverData();

// The save dialog OpenFile asks: it may change the suggested name in place (room for
// kDxfNameMax characters and the end) and answers 0 when the user cancels. Without
// one the suggested name is used as it is.
inline constexpr int32_t kDxfNameMax = 259;
using DxfSaveDialog = int32_t (*)(char* name);
DxfSaveDialog DxfSetSaveDialog(DxfSaveDialog dialog);

// The index of a colour among the 255 of a drawing (7 for black, 250 to 255 greys;
// 1 to 6 never come out).
int16_t DxfColorIndex(const Rgb3* colour);

// The object coordinate system of extrusion direction `n`: the OCS-to-world matrix
// (rows Ax, Ay, n) and its transpose; either may be null. A zero direction gives zero
// matrices.
void DxfAxisMatrix(const double* n, double* toWorld, double* toOcs);

// Entities written by the current or last export.
int32_t DxfEntityCount();
