#pragma once
// The geometry builder: the driver behind the four builder tables. It receives an
// importer's drawing calls and makes model objects of them under the current
// model's object root, each point mapped through the matrix stack first. One import
// (Begin to End) is one undo step: undo takes every object and layer it made away,
// redo brings them back.
//
// It makes lines (a LineTo outside a path), polylines (a path from NewPath to its
// end: EndPath, another NewPath, a second MoveTo with points, or another kind of
// object; and straight PolyBezier chains), polygons (filled closed paths, as a
// face-list mesh of one face), rectangles, arcs and ellipses, Bezier curves
// (BezierCurve, and PolyBezier chains that are not all straight) and layers
// (SetLayer with a new name). A path of two points is a line; of fewer, nothing.
// Vertex grids and face lists become mesh objects (copies of the records, whose
// origin is the centre of their box), and faces gather into one face-list mesh until
// the colour or the layer changes; each mesh gets the model's material of its colour,
// made when there is none (at most kBuilderMaxMaterials new ones per import). Text becomes 3D text (curves from the font's
// outlines) in the plane of its box when the preference "ImportText" is on. NURBS
// curves of an order other than 2 or 3 and patch surfaces without a maker are not
// made: their entries refuse with a translator error, which also ends the building
// of further objects in that import. A full object table stops nothing: the objects
// past it keep number 0, as a document's do when it is read. A layer name is known by
// its first 63 characters, the part a layer stores.

#include <cstdint>

#include "core/DriverTable.h"
#include "platform/korvath/Memory.h"

class CGObj;

// Model error of an import that made nothing.
inline constexpr int32_t kModelErrNothingImported = 31;
// At most this many materials are made for colours in one import.
inline constexpr int32_t kBuilderMaxMaterials = 32;
// Pending text holds at most this many characters.
inline constexpr int32_t kBuilderTextMax = 63;
// A text's font face name holds at most this many characters.
inline constexpr int32_t kBuilderFaceMax = 59;

// Fills the plain and metafile builder tables, then the DXF and EPS ones (start-up).
void InstallGeometryBuilder();
void InstallDxfImportBuilder();
void InstallEpsBuilder();
// The made-object counter; a reader that reported its own error sets it to 1 so
// that End adds no second report.
int32_t BuilderMadeCount();
void SetBuilderMadeCount(int32_t count);
// The metafile reader's text sink: the text becomes 3D text at the point, in the
// face and size given (no style record), and counts as made when it was.
void PlaceMetafileText(const char* face, double size, const Point3& at, const char* text);
// Forgets an import left open (a test, shut-down).
void ResetGeometryBuilder();

// Makes a patch surface under `parent` from an imported control grid (points in the
// importer's space, mapped through the matrix stack by the maker); the surface takes
// the record. Null when it cannot (the record stays the caller's). The surfaces set
// it; without one, patch surfaces are refused.
using BuilderSurfaceMaker = CGObj* (*)(MemHandle grid, CGObj* parent);
BuilderSurfaceMaker SetBuilderSurfaceMaker(BuilderSurfaceMaker maker);
