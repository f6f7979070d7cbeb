#include "app/DocImportExport.h"

#include <cstdio>
#include <cstring>

#include "app/EDocumnt.h"
#include "core/GlobVars.h"
#include "interchange/DriverTables.h"
#include "interchange/DxfWriter.h"
#include "interchange/ExportRun.h"
#include "interchange/ImportRun.h"
#include "model/CGModel.h"
#include "model/CGView.h"
#include "platform/korvath/Stream.h"
#include "platform/win/CommonDialogs.h"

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
  const double position[3] = {point != nullptr ? static_cast<double>(point[0]) : -1.0,
                              point != nullptr ? static_cast<double>(point[1]) : -1.0,
                              point != nullptr ? 0.0 : -1.0};
  CGObj* previous = NewImportGroup(position);
  RunImport(DriverKind::kDxfBuilder, path);
  return AttachImportedObj(previous);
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
