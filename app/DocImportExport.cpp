/*
 * Carries out a document's import and export commands by joining file dialogs, readers, writers
 * and the model. Imports that build objects open a new group as the object root, run a reader that
 * fills it, then attach it using the previous root; a picture import instead replaces the model's
 * picture setting. Exports propose a name taken from the document's stream, and the image export
 * also swaps the current renderer and output stream for the length of the write. The entry points
 * check the document before anything else, and those that read or write a model check that too, so
 * a refused call changes nothing.
 */
#include "app/DocImportExport.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/EDocumnt.h"
#include "app/FileKinds.h"
#include "app/MainFrame.h"
#include "core/GlobVars.h"
#include "interchange/DriverTables.h"
#include "interchange/DxfWriter.h"
#include "interchange/ExportRun.h"
#include "interchange/ImportRun.h"
#include "model/document/CGModel.h"
#include "model/views/CGView.h"
#include "model/document/ModelServices.h"
#include "model/editing/Snapping.h"
#include "render/CGRenderView.h"
#include "render/RendererFacade.h"
#include "render/plugin/PluginCatalog.h"
#include "render/plugin/RuvHostClasses.h"
#include "render/plugin/VextFormats.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Text.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/Win.h"

namespace {

// Pairs of label and pattern, each ended by a zero; an empty string ends the list, hence the
// double zero.
constexpr char kDxfDialogFilter[] = "DXF drawings (*.dxf)\0*.dxf\0All files (*.*)\0*.*\0\0";

// The writer's save dialog: the proposal in `name` becomes the chosen path.
int32_t AskDxfSavePath(char* name) {
  OPENFILENAME ofn;
  ofn.hwndOwner = GetModalParent();
  ofn.lpstrFilter = kDxfDialogFilter;
  ofn.lpstrFile = name;
  // The buffer behind `name` must hold kDxfNameMax + 1 bytes, as the one in DocExportDxf does.
  ofn.nMaxFile = kDxfNameMax + 1;
  ofn.lpstrDefExt = "dxf";
  ofn.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
  return GetSaveFileName(&ofn) != 0 && name[0] != 0 ? 1 : 0;
}

bool AskDxfOpenPath(char* path, int32_t size) {
  OPENFILENAME ofn;
  ofn.hwndOwner = GetModalParent();
  ofn.lpstrFilter = kDxfDialogFilter;
  ofn.lpstrFile = path;
  ofn.nMaxFile = static_cast<DWORD>(size);
  ofn.lpstrDefExt = "dxf";
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
  return GetOpenFileName(&ofn) != 0 && path[0] != 0;
}

// The document stream's base name, the dialogs' proposal (empty without a stream).
void ProposedDxfName(EDocumnt* document, char* out, size_t size) {
  out[0] = 0;
  if (document->stream >= 0) GetStreamBaseName(document->stream, out, static_cast<int32_t>(size));
}

// A new import group at the world point snapped under the window point (null: at
// the origin) becomes the object root; answers the previous root.
CGObj* BeginImportGroup(const int32_t* point) {
  if (point == nullptr) return NewImportGroup(nullptr);
  // Snap takes 16-bit pixels, so the window point is narrowed here.
  const int16_t pixel[2] = {static_cast<int16_t>(point[0]), static_cast<int16_t>(point[1])};
  double position[3] = {0, 0, 0};
  Snap(pixel, position);
  return NewImportGroup(position);
}

// The file read through the builder of `kind` into a new import group at the point
// (null: the origin); answers the group.
CGObj* ImportIntoGroup(DriverKind kind, const char* path, const int32_t* point) {
  // The group has to be the object root before the reader runs, and the previous root is kept
  // because AttachImportedObj needs it afterwards.
  CGObj* previous = BeginImportGroup(point);
  RunImport(kind, path);
  return AttachImportedObj(previous);
}

// A reader's failure goes to the plug-in error path; the user's cancel is none.
void ReportImportReaderResult(RuvResult result) {
  if (result != 0 && result != kRuvCancelled) ReportRuvError(result);
}

// The file's name without its folder and extension.
std::string ImportBaseName(const char* path) {
  std::string name = path;
  if (const size_t slash = name.find_last_of("/\\"); slash != std::string::npos) name.erase(0, slash + 1);
  // Only the last extension goes, and a leading dot is kept: "art/ship.v2.ppm" gives "ship.v2",
  // while ".ppm" stays as it is.
  if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

// Import list 0 is the picture readers, list 1 the scene readers.
VextFormatList ImportListFormats(int32_t list) {
  return list == 0 ? VextFormatList::kImageReaders : VextFormatList::kSceneReaders;
}

bool ImportListKnown(int32_t list) { return list == 0 || list == 1; }

// The table handed to SetImportPlugInLists: the count of a list, one entry of it, and its
// clipboard formats. An unknown list counts as empty.
const ImportPlugInLists kFormatPlugInImportLists = {
    [](int32_t list) { return ImportListKnown(list) ? VextFormatCount(ImportListFormats(list)) : 0; },
    // "Name", a zero, then the patterns ("*.ppm;*.pnm").
    [](int32_t list, int32_t index, char* buffer, int32_t size) {
      if (!ImportListKnown(list) || buffer == nullptr || size <= 0) return false;
      const std::string name = VextFormatName(ImportListFormats(list), index);
      const std::string patterns = VextFormatPatterns(ImportListFormats(list), index);
      // The 2 is for both closing zeros: "PPM" with "*.ppm;*.pnm" needs 3 + 11 + 2 = 16 bytes. An
      // entry that does not fit is refused whole, with the buffer untouched.
      if (patterns.empty() || name.size() + patterns.size() + 2 > static_cast<size_t>(size)) return false;
      std::memcpy(buffer, name.c_str(), name.size() + 1);
      std::memcpy(buffer + name.size() + 1, patterns.c_str(), patterns.size() + 1);
      return true;
    },
    // The format plug-ins announce no clipboard formats.
    [](int32_t, int32_t, char*, int32_t) { return false; },
};

}  // namespace

// Does not mark the document changed; DropFileOnView does that after the call. DocImportImage and
// DocImportPlugin mark it themselves.
CGObj* DocImportDxf(EDocumnt* document, const char* fileName, const int32_t* point) {
  if (document == nullptr || DocGetModel(document) == nullptr) return nullptr;
  char path[1024] = {};
  if (fileName != nullptr) {
    std::snprintf(path, sizeof path, "%s", fileName);
  } else {
    ProposedDxfName(document, path, sizeof path);
    // Cancelling returns before a group is begun, so the model stays as it was.
    if (!AskDxfOpenPath(path, sizeof path)) return nullptr;
  }
  return ImportIntoGroup(DriverKind::kDxfBuilder, path, point);
}

CGObj* DocImportEps(EDocumnt* document, const char* fileName, const int32_t* point) {
  if (document == nullptr || DocGetModel(document) == nullptr || fileName == nullptr) return nullptr;
  return ImportIntoGroup(DriverKind::kEpsBuilder, fileName, point);
}

CGObj* DocImportVectrona(EDocumnt* document, const char*, const int32_t*) {
  if (document == nullptr) return nullptr;
  char caption[256] = {};
  char text[512] = {};
  UtlLoadString(kIllustrationCaptionStringId, caption, sizeof caption);
  UtlLoadString(kIllustrationReaderMissingStringId, text, sizeof text);
  MessageBox(GetModalParent(), text, caption, MB_OK);
  return nullptr;
}

CGObj* DocImportMetafile(EDocumnt* document, const char* fileName, const int32_t* point) {
  if (document == nullptr || DocGetModel(document) == nullptr || fileName == nullptr) return nullptr;
  return ImportIntoGroup(DriverKind::kWmfBuilder, fileName, point);
}

int32_t DocExportDxf(EDocumnt* document) {
  CGModel* model = document != nullptr ? DocGetModel(document) : nullptr;
  if (model == nullptr) return 0;
  // The writer asks for the path itself through this callback, so it is installed before
  // RunExport; the name passed there is only the proposal.
  DxfSetSaveDialog(AskDxfSavePath);
  DxfSelectDriver();
  char name[kDxfNameMax + 1] = {};
  ProposedDxfName(document, name, sizeof name);
  RunExport(model, name);
  return 1;
}

int32_t DocExportImage(EDocumnt* document) {
  CGModel* model = document != nullptr ? DocGetModel(document) : nullptr;
  if (model == nullptr) return 0;
  char path[1024] = {};
  ProposedDxfName(document, path, sizeof path);
  OPENFILENAME ofn;
  ofn.hwndOwner = GetModalParent();
  ofn.lpstrFilter = "PNG pictures (*.png)\0*.png\0All files (*.*)\0*.*\0\0";
  ofn.lpstrFile = path;
  ofn.nMaxFile = sizeof path;
  ofn.lpstrDefExt = "png";
  ofn.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
  // A cancelled dialog counts as success, since 0 tells the caller that the export failed.
  if (GetSaveFileName(&ofn) == 0 || path[0] == 0) return 1;
  auto* view = dynamic_cast<CGRenderView*>(model->activeRenderView);
  Renderer* record = view != nullptr ? view->RendererRecord() : nullptr;
  if (record == nullptr) return 1;
  // The picture goes to a save of the file: the old picture stays until the new one
  // is whole on the disk (a new file is named all the same; the save checks its folder).
  const int32_t stream = NewStream(kStreamFile);
  // The stream is opened before the cursor, renderer and output stream are switched, so these
  // early returns have nothing to restore but the stream itself.
  if (stream < 0) return 0;
  SetStreamPath(stream, path);
  if (OpenStreamForSave(stream) != 0) {
    ReleaseStream(stream);
    return 0;
  }
  // Stream errors stay pending, so one left from earlier must not be blamed on this write; only an
  // error that appears during it counts.
  const bool failedBefore = ErrGet(kErrStreamIO) != 0;
  const HCURSOR cursor = SetCursor(GetAppCursor(kWaitCursor));
  Renderer* previous = RdrGetCurrent();
  RdrSetCurrent(record);
  SetStreamByteOrder(stream, kStreamLSBFirst);
  const int32_t output = SetOutputStream(stream);
  RdrWriteImage(4096, 1, 1, 1);
  // The earlier output stream goes back before this one is closed, so nothing can write to a
  // closed stream.
  SetOutputStream(output);
  const bool writeFailed = !failedBefore && ErrGet(kErrStreamIO) != 0;
  // Must come before the close, which would otherwise complete the save with a partial picture.
  if (writeFailed) AbandonStreamSave(stream);
  // Closing can fail too, and then the export answers 0 even though the writing went well.
  const bool closed = CloseStreamFile(stream) == 0;
  RdrSetCurrent(previous);
  SetCursor(cursor);
  ReleaseStream(stream);
  return !writeFailed && closed ? 1 : 0;
}

int32_t DocImportImage(EDocumnt* document, const char* fileName, int32_t plugIn) {
  CGModel* model = document != nullptr ? DocGetModel(document) : nullptr;
  if (model == nullptr || fileName == nullptr || plugIn == kOwnImportReader) return 0;
  MemHandle picture = 0;
  const RuvResult result = VextImportFile(fileName, plugIn, &picture);
  if (result != 0 || picture == 0) {
    // A reader may fail and still hand over a picture; it belongs to this function until
    // SetPictureSetting takes it, so it is freed here.
    if (picture != 0) MemGlobalFree(picture);
    // Success without a picture also ends here, but a zero result reports nothing.
    ReportImportReaderResult(result);
    return 0;
  }
  // The model owns the picture from here; undo gives the previous one back.
  model->SetPictureSetting(picture);
  model->usePicture = 1;
  // A base name longer than the field is cut to fit, with its closing zero kept.
  std::snprintf(model->pictureName, sizeof model->pictureName, "%s", ImportBaseName(fileName).c_str());
  model->Refresh();
  ModelInvalidateWindow();
  DocSetDirty(document, 1);
  return 1;
}

CGObj* DocImportPlugin(EDocumnt* document, const char* fileName, int32_t plugIn, const int32_t* point) {
  if (document == nullptr || DocGetModel(document) == nullptr || fileName == nullptr || plugIn == kOwnImportReader)
    return nullptr;
  CGObj* previous = BeginImportGroup(point);
  const RuvResult result = VextImportScene(fileName, plugIn, 1);
  // Done before the result is looked at, because the new group has already replaced the object
  // root, whether or not the reader succeeded.
  CGObj* group = AttachImportedObj(previous);
  if (result != 0) {
    // A cancel is not reported, so the caller sees only the null.
    ReportImportReaderResult(result);
    return nullptr;
  }
  DocSetDirty(document, 1);
  return group;
}

// Hands over a pointer to a table with static lifetime, so it stays valid for as long as it is
// installed.
void InstallImportPlugInLists(bool on) { SetImportPlugInLists(on ? &kFormatPlugInImportLists : nullptr); }
