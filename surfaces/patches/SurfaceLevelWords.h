#pragma once
// "ChangeSurfLevel": a generated surface (lathe, sweep, and the classes below
// the patch surface) gives its grids and meshes to a plain, editable patch
// surface that takes its place, as one undoable step.

#include <cstdint>

#include "platform/korvath/Memory.h"

class CGObj;
class CPatchSurf;
class DDNode;

// The replacement, or the object itself when nothing was done (then
// *notConverted grows). The object root is refused with 13/59.
CGObj* ConvertToSurface(CGObj* object, int32_t* notConverted);
// Moves the grids, facet meshes and parts of one patch surface to another (which
// gives up what it held), with the cached words every surface keeps; the records
// move only when both are patch surfaces.
void MovePatchSurfaceRecords(CGObj* from, CGObj* to, int32_t all);
// The replaced object's tracks of attributes the converted object has, copied into a
// new behaviour of the converted object; the animation installs how (nothing while
// it is not started). Answers the operation it replaces.
using TrackTransferOp = void (*)(DDNode* replaced, DDNode* converted);
TrackTransferOp SetTrackTransferOp(TrackTransferOp op);
void TransferTracks(CGObj* replaced, CGObj* converted);

// An imported control grid made a patch surface under `parent`: every control point
// mapped through the matrix stack (a weighted point keeps its weight), the creases
// found. The surface takes the record; null (the record untouched) for a record that
// is no patch grid.
CGObj* MakeImportedPatchSurface(MemHandle grid, CGObj* parent);

// A plain patch surface to the level below: a vertex-grid mesh of a copy of its
// facets, or a polygon list of all its parts when it has several or wants caps of
// its own; one undoable step. The surface itself when it has no facets or memory
// runs out.
CGObj* PlainSurfaceToMesh(CPatchSurf* surface);
// "SimplifyForDeform", bound with the words above.
void InstallSurfaceSimplifyWords();
void RemoveSurfaceSimplifyWords();

void InstallSurfaceLevelWords();
void RemoveSurfaceLevelWords();
