#include "render/CatalogWords.h"

#include <cstdio>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/GlobVars.h"
#include "platform/korvath/Text.h"
#include "platform/win/CommonDialogs.h"
#include "render/CatalogManager.h"
#include "render/RendererLibrary.h"
#include "render/plugin/PluginCatalog.h"
#include "script/Registration.h"

namespace {

bool gCatalogFolderChosen = false;

// The user's catalog folder: the material presets of the old one leave the shader
// list and those of the new one come in.
ScriptResult SelectMaterialCatalog(ScriptCall&) {
  char title[256] = {};
  UtlLoadString(2001, title, sizeof title);
  char display[MAX_PATH + 1] = {};
  const std::string start = EffectiveCatalogFolder();
  BROWSEINFO info;
  info.hwndOwner = GetModalParent();
  info.pszDisplayName = display;
  info.lpszTitle = title[0] != '\0' ? title : "Choose the catalog folder";
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX;
  info.initialFolder = start.c_str();
  const PIDLIST chosen = SHBrowseForFolder(&info);
  if (chosen == 0) return {};
  char path[MAX_PATH + 1] = {};
  const BOOL ok = SHGetPathFromIDList(chosen, path);
  ILFree(chosen);
  if (!ok || path[0] == '\0') return {};
  SetChosenCatalogFolder(path);
  gCatalogFolderChosen = true;
  ReloadMaterialPresets();
  return {};
}

// 1 before any folder was chosen; then 1 when the chosen folder exists and may be
// written.
ScriptResult CatalogDirIsWritable(ScriptCall&) {
  if (!gCatalogFolderChosen) return ScriptLong(1);
  const std::string folder = EffectiveCatalogFolder();
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return ScriptLong(0);
  return ScriptLong(access(folder.c_str(), W_OK) == 0 ? 1 : 0);
}

const ScriptNativeBinding kCatalogFolderWords[] = {
    {"SelectMaterialCatalog", SelectMaterialCatalog},
    {"CatalogDirIsWritable", CatalogDirIsWritable},
};

}  // namespace

void InstallCatalogWords() {
  gCatalogFolderChosen = false;
  BindScriptNatives(kCatalogFolderWords, static_cast<int32_t>(std::size(kCatalogFolderWords)));
}

void RemoveCatalogWords() {
  UnbindScriptNatives(kCatalogFolderWords, static_cast<int32_t>(std::size(kCatalogFolderWords)));
  gCatalogFolderChosen = false;
  ForgetChosenCatalogFolder();
}

int32_t StartProgramCatalogs() {
  RegisterRenderEntryClasses();
  if (PluginSession() == nullptr) {
    std::fprintf(stderr, "zentora: no plug-in session: the render catalogs are not built\n");
    return -1;
  }
  // Without the renderer library there is no renderer to catalog, and its absence
  // has been reported already.
  const RendererEntryTable* table = GetRendererEntryTable();
  if (table == nullptr || table->QueryRendererInfo == nullptr) {
    std::fprintf(stderr, "zentora: no renderer library: the render catalogs are not built\n");
    return -1;
  }
  // The plug-ins' definitions live in the description's dynamic dictionary; a
  // start without a description (reported already) has none.
  if (GetDynamicsDict() == nullptr) {
    std::fprintf(stderr, "zentora: no dictionary for the plug-ins' definitions: the render catalogs are not built\n");
    return -1;
  }
  if (BuildShadingLists(PluginSession()) != 0) return -1;
  if (StartCatalogManager() != 0) {
    std::fprintf(stderr, "zentora: the render catalogs could not be built\n");
    return -1;
  }
  return 0;
}

void StopProgramCatalogs() {
  StopCatalogManager();
  FreeShadingLists();
}
