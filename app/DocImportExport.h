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
// The plug-in number that names the program's own reader: it has none of its own for
// pictures or scenes, so that number imports nothing.
inline constexpr int32_t kOwnImportReader = 0xFFFF;
// The picture of the file, read through picture reader `plugIn` of the format
// plug-ins, becomes the model's backdrop picture (undoable), shown and named by the
// file's base name. 1 when imported; a reader's failure is reported.
int32_t DocImportImage(EDocumnt* document, const char* fileName, int32_t plugIn);
// The scene of the file, read through scene reader `plugIn`, into a new import group
// at the point (null: the origin); the group, or null when nothing was imported (a
// reader's failure is reported).
CGObj* DocImportPlugin(EDocumnt* document, const char* fileName, int32_t plugIn, const int32_t* point);
// Dropped and pasted files find their picture and scene readers among the format
// plug-ins (start-up installs this; false removes it).
void InstallImportPlugInLists(bool on);
// 1 when written or cancelled, 0 without a document or a model.
int32_t DocExportDxf(EDocumnt* document);
// File > Export > Image (command 36): the active render view's picture as a PNG file
// asked for with the save dialog. 1 when written or cancelled, 0 when the file could
// not be written (the error stays pending; a partly written file is removed).
int32_t DocExportImage(EDocumnt* document);
