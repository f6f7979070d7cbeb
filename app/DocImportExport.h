#pragma once
// The document's DXF commands: File > Import > DXF (command 22) builds the file's
// drawing into a new import group of the active model; File > Export > DXF (command
// 32) writes the model as a DXF file. Both ask for the file through the common file
// dialogs unless the import is given one (drops and pastes give it).

#include <cstdint>

class CGObj;
class EDocumnt;

// The import group, or null when the dialog was cancelled. `point` is the import
// point in window coordinates (null: the origin). Reader errors stay pending for the
// caller.
CGObj* DocImportDxf(EDocumnt* document, const char* fileName, const int32_t* point);
// 1 when written or cancelled, 0 without a document or a model.
int32_t DocExportDxf(EDocumnt* document);
