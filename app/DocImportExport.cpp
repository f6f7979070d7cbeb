#include "app/DocImportExport.h"

#include <cstdio>
#include <cstring>

#include "app/EDocumnt.h"
#include "app/MainFrame.h"
#include "core/GlobVars.h"
#include "interchange/DriverTables.h"
#include "interchange/DxfWriter.h"
#include "interchange/ExportRun.h"
#include "interchange/ImportRun.h"
#include "model/CGModel.h"
#include "model/CGView.h"
#include "render/CGRenderView.h"
#include "render/RendererFacade.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Text.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/Win.h"

namespace {

constexpr char kDxfDialogFilter[] = "DXF drawings (*.dxf)\0*.dxf\0All files (*.*)\0*.*\0\0";

// The writer's save dialog: the proposal in `name` becomes the chosen path.
int32_t AskDxfSavePath(char* name) {
  OPENFILENAME ofn;
  ofn.hwndOwner = GetModalParent();
  ofn.lpstrFilter = kDxfDialogFilter;
  ofn.lpstrFile = name;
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

// The file read through the builder of `kind` into a new import group at the point
// (null: the origin); answers the group.
CGObj* ImportIntoGroup(DriverKind kind, const char* path, const int32_t* point) {
  const double position[3] = {point != nullptr ? static_cast<double>(point[0]) : -1.0,
                              point != nullptr ? static_cast<double>(point[1]) : -1.0,
                              point != nullptr ? 0.0 : -1.0};
  CGObj* previous = NewImportGroup(position);
  RunImport(kind, path);
  return AttachImportedObj(previous);
}

}  // namespace

CGObj* DocImportDxf(EDocumnt* document, const char* fileName, const int32_t* point) {
  if (document == nullptr || DocGetModel(document) == nullptr) return nullptr;
  char path[1024] = {};
  if (fileName != nullptr) {
    std::snprintf(path, sizeof path, "%s", fileName);
  } else {
    ProposedDxfName(document, path, sizeof path);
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
  if (GetSaveFileName(&ofn) == 0 || path[0] == 0) return 1;
  auto* view = dynamic_cast<CGRenderView*>(model->activeRenderView);
  Renderer* record = view != nullptr ? view->RendererRecord() : nullptr;
  if (record == nullptr) return 1;
  const int32_t stream = NewStream(kStreamFile);
  if (stream < 0) return 0;
  if (NewStreamFile(stream, path) != 0) {
    ReleaseStream(stream);
    return 0;
  }
  const HCURSOR cursor = SetCursor(GetAppCursor(kWaitCursor));
  Renderer* previous = RdrGetCurrent();
  RdrSetCurrent(record);
  SetStreamByteOrder(stream, kStreamLSBFirst);
  const int32_t output = SetOutputStream(stream);
  RdrWriteImage(4096, 1, 1, 1);
  SetOutputStream(output);
  CloseStreamFile(stream);
  RdrSetCurrent(previous);
  SetCursor(cursor);
  const bool failed = ErrGet(kErrStreamIO) != 0;
  // A picture that could not be written whole is not left behind.
  if (failed) DeleteStreamFile(stream);
  ReleaseStream(stream);
  return failed ? 0 : 1;
}
