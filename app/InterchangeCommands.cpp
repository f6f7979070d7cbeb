#include "app/InterchangeCommands.h"

#include "app/DocImportExport.h"
#include "app/EDocumnt.h"
#include "app/MainFrame.h"
#include "core/GlobVars.h"
#include "render/plugin/RuvHostClasses.h"
#include "interchange/DriverTables.h"
#include "interchange/ImportRun.h"
#include "interchange/TrackText.h"
#include "model/views/CGMaterial.h"
#include "model/document/CGModel.h"
#include "model/views/ShaderEntry.h"
#include "platform/korvath/SaveFile.h"
#include "platform/korvath/TextureMaps.h"
#include "render/plugin/PluginCatalog.h"
#include "render/plugin/RuvSession.h"
#include "render/plugin/VextFormats.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/Win.h"
#include "script/DictionaryAccess.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// The dialogs open in the folder of the last file chosen through them.
bool AskInterchangeFile(bool save, const char* filter, const char* extension, char* path, DWORD size) {
  const std::string folder = VextCurrentFolder();
  OPENFILENAME ofn;
  ofn.hwndOwner = GetModalParent();
  ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  ofn.lpstrFilter = filter;
  ofn.lpstrFile = path;
  ofn.nMaxFile = size;
  ofn.lpstrDefExt = extension;
  ofn.Flags = save ? OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST : OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  const BOOL chosen = save ? GetSaveFileName(&ofn) : GetOpenFileName(&ofn);
  if (chosen == 0 || path[0] == 0) return false;
  RememberVextFolder(path);
  return true;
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

// Room of each format list in the command numbers.
constexpr int32_t kFormatCommandRoom = 300;
// The material parameter that names its texture map.
constexpr int32_t kTextureMapKey = 0x7001000E;

struct FormatCommand {
  VextFormatList list;
  int32_t index;
};

// The format list and number a command names, when it names an existing format.
bool FormatOfCommand(int32_t command, FormatCommand* out) {
  const struct {
    int32_t first;
    VextFormatList list;
  } ranges[] = {{kCmdImportPicture, VextFormatList::kImageReaders},
                {kCmdImportScene, VextFormatList::kSceneReaders},
                {kCmdExportPicture, VextFormatList::kImageWriters},
                {kCmdExportScene, VextFormatList::kSceneWriters}};
  for (const auto& range : ranges) {
    const int32_t index = command - range.first;
    if (index >= 0 && index < kFormatCommandRoom) {
      if (index >= VextFormatCount(range.list)) return false;
      *out = FormatCommand{range.list, index};
      return true;
    }
  }
  return false;
}

// "Name (*.ext)", the patterns, then every file: a dialog's filter list.
std::string FormatFilter(const FormatCommand& format) {
  const std::string name = VextFormatName(format.list, format.index);
  const std::string patterns = VextFormatPatterns(format.list, format.index);
  std::string filter = name + " (" + patterns + ")";
  filter += '\0';
  filter += patterns.empty() ? "*" : patterns;
  filter += '\0';
  filter += "All files";
  filter += '\0';
  filter += "*";
  filter += '\0';
  filter += '\0';
  return filter;
}

// The default extension: the first pattern without its "*.".
std::string FormatExtension(const FormatCommand& format) {
  std::string patterns = VextFormatPatterns(format.list, format.index);
  patterns = patterns.substr(0, patterns.find(';'));
  return patterns.size() > 2 && patterns.compare(0, 2, "*.") == 0 ? patterns.substr(2) : "";
}

// A failure is queued as the application's error and names the format on the error
// output; a cancel by the user is no error.
void ReportFormatResult(const FormatCommand& format, uint32_t result) {
  if (result == 0 || result == kRuvCancelled) return;
  std::fprintf(stderr, "zentora: the format \"%s\" failed: %s\n", VextFormatName(format.list, format.index).c_str(),
               RuvResultText(result));
  ReportRuvError(result);
}

bool RunFormatCommand(EDocumnt* document, int32_t command) {
  FormatCommand format{};
  if (command < kCmdImportPicture || command >= kCmdExportScene + kFormatCommandRoom) return false;
  // A number that names no format does nothing.
  if (!FormatOfCommand(command, &format)) return true;
  const bool save = format.list == VextFormatList::kImageWriters || format.list == VextFormatList::kSceneWriters;
  const std::string filter = FormatFilter(format);
  const std::string extension = FormatExtension(format);
  char path[1024] = {};
  if (!AskInterchangeFile(save, filter.c_str(), extension.c_str(), path, sizeof path)) return true;
  switch (format.list) {
    case VextFormatList::kImageReaders: {
      uint32_t result = 0;
      ReadIntoDocument(document, [&] { result = ImportPictureAsTexture(path, format.index); });
      ReportFormatResult(format, result);
      break;
    }
    case VextFormatList::kSceneReaders: {
      uint32_t result = 0;
      ReadIntoDocument(document, [&] { result = VextImportScene(path, format.index, 1); });
      ReportFormatResult(format, result);
      break;
    }
    case VextFormatList::kImageWriters: {
      const HCURSOR before = SetCursor(GetAppCursor(kWaitCursor));
      const uint32_t result = VextExportImage(path, format.index, nullptr);
      SetCursor(before);
      ReportFormatResult(format, result);
      break;
    }
    case VextFormatList::kSceneWriters: {
      const HCURSOR before = SetCursor(GetAppCursor(kWaitCursor));
      const uint32_t result = VextExportScene(path, format.index, nullptr);
      SetCursor(before);
      ReportFormatResult(format, result);
      break;
    }
  }
  return true;
}

}  // namespace

namespace {

// The folder's file whose base name is `name`, letters without case; empty when none.
std::filesystem::path MapFolderFile(const std::filesystem::path& folder, const std::string& name) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string stem = entry.path().stem().string();
    if (stem.size() == name.size() &&
        std::equal(stem.begin(), stem.end(), name.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
      return entry.path();
  }
  return {};
}

std::string MapFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Where the picture is kept in the texture-map folder.
struct KeptPicture {
  std::string name;     // the map's name; "" when the folder cannot take it
  bool same = false;    // a file of the folder already holds this very picture
  bool failed = false;  // the copy could not be written whole (class 18 pending)
};

// The picture as a bitmap file of the texture-map folder under a base name no other
// file there has (the file's name, else with a number). A file there that holds the
// same picture is the picture's copy already: nothing is written again.
KeptPicture KeepPictureAsMapFile(MemHandle picture, std::string name) {
  const std::filesystem::path folder = MMapDirectory();
  std::error_code ec;
  if (folder.empty() || !std::filesystem::is_directory(folder, ec)) return {};
  const auto size = static_cast<uint32_t>(MemHandleSize(picture));
  const auto* bytes = static_cast<const uint8_t*>(MemHandleLock(picture));
  if (bytes == nullptr) return {};
  // A bitmap file: "BM", the file's size, two reserved words, where the pixels start.
  uint8_t head[14] = {'B', 'M'};
  const uint32_t total = size + 14, offset = 14 + 40;
  std::memcpy(head + 2, &total, 4);
  std::memcpy(head + 10, &offset, 4);
  std::string file(reinterpret_cast<const char*>(head), sizeof head);
  file.append(reinterpret_cast<const char*>(bytes), size);
  MemHandleUnlock(picture);
  const std::string base = name.substr(0, 27);
  for (int32_t n = 2; n <= 1000; ++n) {
    const std::filesystem::path held = MapFolderFile(folder, name);
    if (held.empty()) break;
    if (MapFileBytes(held) == file) return {name, true, false};
    name = base + " " + std::to_string(n);
  }
  if (!MapFolderFile(folder, name).empty()) return {};
  // Written whole or not at all: a cut copy would be found by the next document.
  SaveFile save((folder / (name + ".bmp")).c_str());
  FILE* out = save.File();
  const bool ok = out != nullptr && std::fwrite(file.data(), 1, file.size(), out) == file.size() && save.Commit();
  if (!ok) return {"", false, true};
  return {name, false, false};
}

}  // namespace

uint32_t ImportPictureAsTexture(const char* path, int32_t reader) {
  MemHandle picture = 0;
  if (const uint32_t r = VextImportFile(path, reader, &picture); r != 0) return r;
  // The map takes the file's base name; the material names it. A copy in the
  // texture-map folder lets a saved document find it again.
  std::string name = std::filesystem::path(path).stem().string();
  if (name.empty()) name = "Texture";
  // The material's field keeps 27 characters after its bitmap.
  name = name.substr(0, 27 - 3);
  const KeptPicture kept = KeepPictureAsMapFile(picture, name);
  if (kept.failed) {
    MemGlobalFree(picture);
    return kRuvIoFailed;
  }
  if (!kept.name.empty()) name = kept.name;
  if (kept.same && BindTextureMap(name.c_str()) != 0) {
    // The same picture again: its map is used as it is, no second picture is kept.
    MemGlobalFree(picture);
  } else if (PicHandleToMap(picture, name.c_str()) != 0) {
    MemGlobalFree(picture);
    return kRuvOutOfMemory;
  }
  CGModel* model = GetCurrentModel();
  auto* material = model != nullptr ? dynamic_cast<CGMaterial*>(model->currentMaterial) : nullptr;
  if (material == nullptr) return 0;
  char field[32];
  PutBitmapFieldName(field, sizeof field, name.c_str());
  const int32_t key[2] = {kShaderAttributeKind, kTextureMapKey};
  material->SetAttribute(key, field, -1);
  return 0;
}

void AppendFormatMenuEntries(HMENU importMenu, HMENU exportMenu) {
  struct Entry {
    HMENU menu;
    VextFormatList list;
    int32_t first;
    const char* suffix;
  };
  const Entry entries[] = {{importMenu, VextFormatList::kSceneReaders, kCmdImportScene, "..."},
                           {importMenu, VextFormatList::kImageReaders, kCmdImportPicture, " as texture..."},
                           {exportMenu, VextFormatList::kSceneWriters, kCmdExportScene, "..."},
                           {exportMenu, VextFormatList::kImageWriters, kCmdExportPicture, "..."}};
  for (const Entry& entry : entries) {
    if (entry.menu == 0) continue;
    const int32_t count = std::min(VextFormatCount(entry.list), kFormatCommandRoom);
    for (int32_t i = 0; i < count; ++i) {
      const std::string caption = VextFormatName(entry.list, i) + entry.suffix;
      AppendMenu(entry.menu, MF_STRING, static_cast<UINT_PTR>(entry.first + i), caption.c_str());
    }
  }
}

void EnableFormatMenuEntries(int32_t submenu) {
  const auto enable = [](VextFormatList list, int32_t first) {
    const int32_t count = std::min(VextFormatCount(list), kFormatCommandRoom);
    for (int32_t i = 0; i < count; ++i) EnableCommand(first + i);
  };
  if (submenu == 0) {
    enable(VextFormatList::kSceneReaders, kCmdImportScene);
    // A picture goes to the current material.
    CGModel* model = GetCurrentModel();
    if (model != nullptr && model->currentMaterial != nullptr) enable(VextFormatList::kImageReaders, kCmdImportPicture);
  } else {
    enable(VextFormatList::kSceneWriters, kCmdExportScene);
    enable(VextFormatList::kImageWriters, kCmdExportPicture);
  }
}

bool RunInterchangeCommand(EDocumnt* document, int32_t command) {
  if (RunFormatCommand(document, command)) return true;
  char path[1024] = {};
  switch (command) {
    case kCmdImportEps:
      if (AskInterchangeFile(false, "EPS and Illustrator (*.eps;*.ai)\0*.eps;*.ai\0All files\0*\0\0", "eps", path,
                             sizeof path))
        ReadIntoDocument(document, [&] { DocImportEps(document, path, nullptr); });
      return true;
    case kCmdImportMetafile:
      if (AskInterchangeFile(false, "Metafiles (*.wmf)\0*.wmf\0All files\0*\0\0", "wmf", path, sizeof path))
        ReadIntoDocument(document, [&] { DocImportMetafile(document, path, nullptr); });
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
