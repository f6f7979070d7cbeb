#pragma once
// The export run: the document's objects describe themselves to the current driver
// table. The extents go first, then OpenFile, then the tree inside one matrix push:
// every layer's name, and for every object depth first its local matrix, its
// children and its own geometry (SetDrawStyle).

#include <cstdint>

#include "core/DriverTable.h"

class CGModel;
class CGObj;

// The 2D extent of the objects under root through the current table's matrix stack
// (each object's box through its local matrices); minimum 1e30 and maximum -1e30
// on both axes when nothing has a box.
void ComputeExportExtents(CGObj* root, Extents2* out);
// The export of the tree: "ExportConstr" into the export-construction flag, every
// layer's name, then every object below the object root.
void ExportObjectTree(CGModel* model);
// The whole run through the current table: extents, OpenFile (0 ends the run at once
// and counts as done), the identity matrix, the tree, End. Answers 0 when there is no
// table or no model, else 1.
int32_t RunExport(CGModel* model, char* fileName);
