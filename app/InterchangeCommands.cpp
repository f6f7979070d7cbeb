#include "app/InterchangeCommands.h"

#include "app/EDocumnt.h"
#include "app/MainFrame.h"
#include "core/GlobVars.h"
#include "interchange/DriverTables.h"
#include "interchange/ImportRun.h"
#include "interchange/TrackText.h"
#include "model/CGModel.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/Win.h"

namespace {

bool AskInterchangeFile(bool save, const char* filter, const char* extension, char* path, DWORD size) {
  OPENFILENAME ofn;
  ofn.hwndOwner = GetModalParent();
  ofn.lpstrFilter = filter;
  ofn.lpstrFile = path;
  ofn.nMaxFile = size;
  ofn.lpstrDefExt = extension;
  ofn.Flags = save ? OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST : OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  const BOOL chosen = save ? GetSaveFileName(&ofn) : GetOpenFileName(&ofn);
  return chosen != 0 && path[0] != 0;
}

// The reader runs under the wait cursor; the document then shows and keeps what it made.
template <typename Read>
void ReadIntoDocument(EDocumnt* document, Read read) {
  const HCURSOR before = SetCursor(GetAppCursor(kWaitCursor));
  read();
  SetCursor(before);
  if (CGModel* model = GetCurrentModel()) model->Refresh();
  DocSetDirty(document, 1);
}

}  // namespace

bool RunInterchangeCommand(EDocumnt* document, int32_t command) {
  char path[1024] = {};
  switch (command) {
    case kCmdImportEps:
      if (AskInterchangeFile(false, "EPS and Illustrator (*.eps;*.ai)\0*.eps;*.ai\0All files\0*\0\0", "eps", path,
                             sizeof path))
        ReadIntoDocument(document, [&path] { RunImport(DriverKind::kEpsBuilder, path); });
      return true;
    case kCmdImportMetafile:
      if (AskInterchangeFile(false, "Metafiles (*.wmf)\0*.wmf\0All files\0*\0\0", "wmf", path, sizeof path))
        ReadIntoDocument(document, [&path] { RunImport(DriverKind::kWmfBuilder, path); });
      return true;
    case kCmdImportTracks:
      if (AskInterchangeFile(false, "Track text (*.txt)\0*.txt\0All files\0*\0\0", "txt", path, sizeof path))
        ReadIntoDocument(document, [&path] { TrackTextImport(path); });
      return true;
    case kCmdExportTracks:
      if (AskInterchangeFile(true, "Track text (*.txt)\0*.txt\0All files\0*\0\0", "txt", path, sizeof path))
        TrackTextExport(path);
      return true;
    default:
      return false;
  }
}
