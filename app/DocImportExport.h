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
// EPS and illustration documents, and metafiles, of the given file into a new
// import group (drops and pastes; the menu commands ask for the file first).
CGObj* DocImportEps(EDocumnt* document, const char* fileName, const int32_t* point);
CGObj* DocImportMetafile(EDocumnt* document, const char* fileName, const int32_t* point);
// Illustration documents are read by the illustration program's reader library,
// which this system does not have: the import says so (caption 519, text 2002) and
// answers null.
inline constexpr int32_t kIllustrationCaptionStringId = 519;
inline constexpr int32_t kIllustrationReaderMissingStringId = 2002;
CGObj* DocImportVectrona(EDocumnt* document, const char* fileName, const int32_t* point);
// 1 when written or cancelled, 0 without a document or a model.
int32_t DocExportDxf(EDocumnt* document);
// File > Export > Image (command 36): the active render view's picture as a PNG file
// asked for with the save dialog. 1 when written or cancelled, 0 when the file could
// not be written (the error stays pending; a partly written file is removed).
int32_t DocExportImage(EDocumnt* document);
