/*
 * Turns map names into file names of one folder and gives bound maps small ids. A name first
 * passes NameInsideFolder, then is looked up in a list of the folder's files, which is read on
 * first need and once more when a name is not found. Bindings live beside that list in one shared
 * state, so listing again or changing the folder leaves ids alone. A bound name is turned into a
 * path when GetTextureMapInfo is asked, not before.
 */
#include "platform/korvath/TextureMaps.h"

#include <dirent.h>

#include <optional>

#include "platform/korvath/Folders.h"
#include "platform/korvath/Text.h"

namespace {

constexpr int32_t kCatalogFolderString = 120;

struct BoundMap {
  std::string name;
  MemHandle dib = 0;  // a map registered from memory
};

// An empty file list also means not listed yet, so a folder without files is read again at each
// lookup. Bindings are never removed singly, which keeps ids valid until QuitMMaps.
struct MapState {
  std::optional<std::string> jobFolder;
  std::vector<std::string> files;  // the folder's file names
  std::vector<BoundMap> bound;     // id = index + 1
};

MapState& State() {
  static MapState state;
  return state;
}

// Cuts at the last dot: "oak.old.tex" gives "oak.old", while ".tex" stays whole.
std::string BaseName(std::string_view file) {
  size_t dot = file.rfind('.');
  return std::string(dot == std::string_view::npos || dot == 0 ? file : file.substr(0, dot));
}

// Expects want in lower case. Whole names are tried over the entire list first, so for "oak.tex"
// the file "oak.tex" wins over "oak.tex.png" even when that is listed earlier.
std::string FindIn(const std::vector<std::string>& files, const std::string& want) {
  for (const std::string& file : files) {
    if (LowerAscii(file) == want) return file;
  }
  for (const std::string& file : files) {
    if (LowerAscii(BaseName(file)) == want) return file;
  }
  return std::string();
}

// The folder's file for a map name, "" when none. A map copied into the folder after
// it was listed (an imported picture) is found by listing the folder again.
std::string FindFile(std::string_view mapName) {
  MapState& s = State();
  const bool listed = !s.files.empty();
  if (!listed) InitMMaps();
  const std::string want = LowerAscii(mapName);
  std::string file = FindIn(s.files, want);
  // Only a list from an earlier call is read again; one made just above is already fresh.
  if (file.empty() && listed) {
    InitMMaps();
    file = FindIn(s.files, want);
  }
  return file;
}

// Map names come from documents: one that would lead out of the map folder names
// no file, like an empty one.
std::string FileNameOf(std::string_view mapName) {
  const std::string inside = NameInsideFolder(mapName);
  if (inside.empty()) return std::string();
  std::string file = FindFile(inside);
  return file.empty() ? inside + ".tex" : file;
}

}  // namespace

void SetNetrendMMapDirectory(const char* folder) {
  std::optional<std::string> job;
  if (folder && *folder) {
    job = PortablePath(folder);
    if (job->back() != '/') *job += '/';
  }
  State().jobFolder = job;
  State().files.clear();
}

std::string MMapDirectory() {
  if (State().jobFolder) return *State().jobFolder;
  std::string script = DataDirectory();
  if (script.empty()) return std::string();
  char name[256];
  if (UtlLoadString(kCatalogFolderString, name, sizeof name) == 0) CopyOut("Catalog", name, sizeof name);
  std::string folder;
  if (!ResolvePathNoCase(JoinPath(script, name), folder)) folder = JoinPath(script, name);
  return folder.back() == '/' ? folder : folder + '/';
}

int32_t GetMMapDirectory(char* buffer, int32_t size) { return CopyOut(MMapDirectory(), buffer, size); }

int32_t InitMMaps() {
  MapState& s = State();
  s.files.clear();
  const std::string folder = MMapDirectory();
  DIR* dir = folder.empty() ? nullptr : ::opendir(folder.c_str());
  if (!dir) return 0;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != ".." && IsFile(folder + name)) s.files.push_back(name);
  }
  ::closedir(dir);
  return static_cast<int32_t>(s.files.size());
}

// Ids given out before are void afterwards, and new bindings count from 1 again; the job folder
// stays set.
void QuitMMaps() {
  MapState& s = State();
  for (BoundMap& map : s.bound) {
    if (map.dib && MemHandleValid(map.dib)) MemHandleRelease(map.dib);
  }
  s.bound.clear();
  s.files.clear();
}

int32_t FileNameFromMapName(int32_t, const char* mapName, char* out) {
  if (!out) return 0;
  return CopyOut(FileNameOf(mapName ? mapName : ""), out, 256);
}

std::vector<std::string> GetTextureFileNamesFromUINames(const std::vector<std::string>& names) {
  std::vector<std::string> files;
  std::vector<std::string> seen;
  for (const std::string& name : names) {
    // Duplicates are judged by the file found: with Oak.tex in the folder, "Oak" and "oak.tex"
    // give one entry, at the place of the first.
    std::string file = FileNameOf(name);
    if (file.empty()) continue;
    std::string key = LowerAscii(file);
    bool known = false;
    for (const std::string& s : seen) known = known || s == key;
    if (known) continue;
    seen.push_back(key);
    files.push_back(file);
  }
  return files;
}

// On 1 nothing was stored and the handle still belongs to the caller.
int32_t PicHandleToMap(MemHandle dib, const char* name) {
  if (!dib || !MemHandleValid(dib) || !name || !*name) return 1;
  const int32_t id = BindTextureMap(name);
  if (id == 0) return 1;
  BoundMap& map = State().bound[static_cast<size_t>(id - 1)];
  if (map.dib && map.dib != dib && MemHandleValid(map.dib)) MemHandleRelease(map.dib);
  map.dib = dib;
  return 0;
}

int32_t BindTextureMap(const char* name) {
  if (!name || NameInsideFolder(name).empty()) return 0;
  MapState& s = State();
  const std::string key = LowerAscii(name);
  for (size_t i = 0; i < s.bound.size(); ++i) {
    // Whole names are compared, so "Oak" and "Oak.tex" get two ids.
    if (LowerAscii(s.bound[i].name) == key) return static_cast<int32_t>(i + 1);
  }
  s.bound.push_back(BoundMap{name, 0});
  return static_cast<int32_t>(s.bound.size());
}

int32_t GetTextureMapInfo(int32_t map, std::string* name, std::string* path, MemHandle* dib) {
  MapState& s = State();
  if (map < 1 || map > static_cast<int32_t>(s.bound.size())) return 0;
  const BoundMap& m = s.bound[static_cast<size_t>(map - 1)];
  if (name) *name = m.name;
  if (dib) *dib = m.dib;
  if (path) {
    // FindFile lists the folder again for a file that came since it was listed.
    const std::string file = m.dib ? std::string() : FindFile(NameInsideFolder(m.name));
    *path = file.empty() ? std::string() : MMapDirectory() + file;
  }
  return 1;
}

bool PictureFitsItsFile(uint64_t width, uint64_t height, uint64_t fileBytes) {
  if (width == 0 || height == 0 || width > 8192 || height > 8192) return false;
  // The sides are checked first, which keeps this product small. The bits of a row are rounded up
  // to bytes: 8192 by 8192 gives 8192 * 1025 = 8396800, so the file needs at least 8137 bytes.
  const uint64_t leastRaw = height * (1 + (width + 7) / 8);
  return fileBytes * 1032 >= leastRaw;
}
