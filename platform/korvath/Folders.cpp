/*
 * Turns Windows-style paths into portable ones and answers where the program's data, plug-in and
 * configuration folders are. Each folder getter checks its explicit setting in one shared
 * FolderSettings record first, then environment variables or the program's own location, so a
 * setter takes effect on the next call and nothing found is cached. Data file lookups join the
 * folder and the name, then walk the result against the file system without regard to case. The
 * buffer variants pass their text through CopyOut, which decides what a caller sees when the
 * buffer is too small.
 */
#include "platform/korvath/Folders.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

// An unset member means that the getter goes on to its fallbacks. A member holding an empty string
// counts as set and ends the search with "".
struct FolderSettings {
  std::optional<std::string> data;
  std::optional<std::string> app;
  std::optional<std::string> vext;
  std::optional<std::string> config;
};

// The record is built on the first call, so a setter called during static initialization already
// finds it. Nothing here locks it.
FolderSettings& Settings() {
  static FolderSettings settings;
  return settings;
}

// Folder answers end with one '/'.
std::string AsFolder(std::string folder) {
  folder = PortablePath(folder);
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// Null and "" differ: null yields nullopt and restores the fallbacks, while "" is kept as a
// setting that answers an empty folder.
std::optional<std::string> FromSetting(const char* folder) {
  if (!folder) return std::nullopt;
  return AsFolder(folder);
}

// A variable that is set but empty counts as missing, so callers need to test only for an empty
// answer.
std::string EnvFolder(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? AsFolder(value) : std::string();
}

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// An empty path stands for the current folder, as in FindEntryNoCase. stat follows links, so a
// link whose target is gone does not exist here.
bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.empty() ? "." : path.c_str(), &st) == 0;
}

// The entry of `folder` spelled like `name` without regard to case; exact spelling
// wins when several match.
std::optional<std::string> FindEntryNoCase(const std::string& folder, std::string_view name) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return std::nullopt;
  std::optional<std::string> found;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view entryName = entry->d_name;
    if (entryName == name) {
      found = std::string(entryName);
      break;
    }
    // Only the first inexact match is kept and the scan goes on, since an exact one may still
    // follow. Among several inexact matches, the order of readdir decides.
    if (!found && EqualNoCase(entryName, name)) found = std::string(entryName);
  }
  ::closedir(dir);
  return found;
}

std::string ProgramFolder() {
  char buffer[4096];
  // readlink writes no terminating zero, so the string is built from the returned length.
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return std::string();
  std::string path(buffer, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = FoldAscii(c);
  return out;
}

std::string PortablePath(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    path.remove_prefix(2);
  }
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '\\') c = '/';
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  return out;
}

std::string NameInsideFolder(std::string_view name) {
  // The drive has to be looked for in the original name: PortablePath drops it, and "C:wood.png"
  // would then pass as the relative "wood.png".
  const bool drive = name.size() >= 2 && name[1] == ':' &&
                     ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  const std::string portable = PortablePath(name);
  if (drive || portable.empty() || portable.front() == '/') return std::string();
  std::string out;
  size_t pos = 0;
  // With <= a trailing slash gives one last empty component, which is skipped: "tex\.\wood\"
  // becomes "tex/wood".
  while (pos <= portable.size()) {
    size_t slash = portable.find('/', pos);
    if (slash == std::string::npos) slash = portable.size();
    const std::string_view component = std::string_view(portable).substr(pos, slash - pos);
    pos = slash + 1;
    if (component.empty() || component == ".") continue;
    if (component == "..") return std::string();
    if (!out.empty()) out += '/';
    out += component;
  }
  return out;
}

bool ResolvePathNoCase(std::string_view path, std::string& out) {
  // The copy is made before `out` is cleared, so `path` may view the same string as `out`.
  const std::string portable = PortablePath(path);
  out.clear();
  if (portable.empty()) return false;
  if (Exists(portable)) {
    out = portable;
    return true;
  }
  size_t pos = 0;
  if (portable[0] == '/') {
    out.push_back('/');
    pos = 1;
  }
  // `out` is the resolved prefix, ending in '/' or empty, at the start of each round. For
  // "data/Tavo/X.txt" with a folder data/tavo, the first round leaves "data/", the second finds no
  // "data/Tavo", takes the entry "tavo" and leaves "data/tavo/".
  while (pos < portable.size()) {
    size_t slash = portable.find('/', pos);
    const bool last = slash == std::string::npos;
    std::string_view component = std::string_view(portable).substr(pos, last ? std::string::npos : slash - pos);
    std::string candidate = out + std::string(component);
    if (component != "." && component != ".." && !Exists(candidate)) {
      std::optional<std::string> match = FindEntryNoCase(out, component);
      if (!match) {
        out += portable.substr(pos);
        return false;
      }
      candidate = out + *match;
    }
    out = candidate;
    if (last) break;
    out += '/';
    pos = slash + 1;
  }
  return Exists(out);
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string out(folder);
  while (!name.empty() && (name.front() == '/' || name.front() == '\\')) name.remove_prefix(1);
  if (!out.empty() && out.back() != '/' && out.back() != '\\' && !name.empty()) out += '/';
  out += name;
  return PortablePath(out);
}

void SetDataDirectory(const char* folder) { Settings().data = FromSetting(folder); }

std::string DataDirectory() {
  if (Settings().data) return *Settings().data;
  std::string env = EnvFolder("ZENTORA_DATA");
  if (!env.empty()) return env;
  // Beside or above the program: build/app/zentora finds the tree's data folder.
  std::string folder = ProgramFolder();
  // Tries the program's folder and up to three above it. From /p/build/app/ the candidates are
  // /p/build/app/data/, /p/build/data/ and /p/data/; the search ends early at the root.
  for (int up = 0; up < 4 && !folder.empty(); ++up) {
    std::string candidate = folder + "data/";
    if (IsFolder(candidate)) return candidate;
    folder = folder.substr(0, folder.size() - 1);
    size_t slash = folder.rfind('/');
    if (slash == std::string::npos) break;
    folder = folder.substr(0, slash + 1);
  }
#ifdef ZENTORA_SOURCE_DIR
  return AsFolder(std::string(ZENTORA_SOURCE_DIR) + "/data");
#else
  return std::string();
#endif
}

std::string FindDataFile(std::string_view relative) {
  std::string folder = DataDirectory();
  if (folder.empty()) return std::string();
  std::string resolved;
  return ResolvePathNoCase(JoinPath(folder, PortablePath(relative)), resolved) ? resolved : std::string();
}

int32_t FindDataFile(const char* relative, char* buffer, int32_t size) {
  std::string found = relative ? FindDataFile(std::string_view(relative)) : std::string();
  // A path that does not fit is reported like a missing file, so the caller never gets a shortened
  // path.
  if (found.empty() || CopyOut(found, buffer, size) == 0) {
    CopyOut("", buffer, size);
    return 0;
  }
  return 1;
}

int32_t GetAppScriptDir(char* buffer, int32_t size) { return CopyOut(DataDirectory(), buffer, size); }

void SetAppDirectory(const char* folder) { Settings().app = FromSetting(folder); }

std::string AppDirectory() { return Settings().app ? *Settings().app : ProgramFolder(); }

int32_t GetAppDirectory(char* buffer, int32_t size) { return CopyOut(AppDirectory(), buffer, size); }

void SetVextDirectory(const char* folder) { Settings().vext = FromSetting(folder); }

int32_t GetVextDirectory(char* buffer, int32_t size) {
  if (Settings().vext) return CopyOut(*Settings().vext, buffer, size);
  std::string env = EnvFolder("ZENTORA_VEXT_DIR");
  return CopyOut(env.empty() ? AppDirectory() : env, buffer, size);
}

void SetConfigDirectory(const char* folder) { Settings().config = FromSetting(folder); }

std::string ConfigDirectory() {
  if (Settings().config) return *Settings().config;
  std::string env = EnvFolder("ZENTORA_CONFIG_DIR");
  if (!env.empty()) return env;
  env = EnvFolder("XDG_CONFIG_HOME");
  // EnvFolder answers end in '/', so the rest is appended directly: HOME=/home/me gives
  // /home/me/.config/zentora/.
  if (!env.empty()) return env + "zentora/";
  env = EnvFolder("HOME");
  if (!env.empty()) return env + ".config/zentora/";
  return std::string();
}

bool EnsureFolder(std::string_view folder) {
  std::string path = PortablePath(folder);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty()) return false;
  if (IsFolder(path)) return true;
  size_t slash = path.rfind('/');
  // Parents are made first, by recursion. The test slash > 0 stops it below the root, where no
  // parent remains to be made.
  if (slash != std::string::npos && slash > 0 && !EnsureFolder(path.substr(0, slash))) return false;
  // Another process may create the folder between the test and mkdir. EEXIST then counts as
  // success, but only if the entry is a folder and not a file.
  return ::mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && IsFolder(path));
}

bool IsFolder(std::string_view path) {
  struct stat st;
  std::string p(path);
  return !p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(std::string_view path) {
  struct stat st;
  std::string p(path);
  return !p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void UtlResumeDrive() {}

int32_t CopyOut(std::string_view text, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return 0;
  // The terminating zero needs a place too: "abc" fits a size of 4 but not 3. An empty text also
  // answers 0, so 0 alone does not prove a failure.
  if (text.size() >= static_cast<size_t>(size)) {
    buffer[0] = '\0';
    return 0;
  }
  if (!text.empty()) std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  return static_cast<int32_t>(text.size());
}
