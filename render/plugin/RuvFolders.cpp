/*
 * Walks plug-in folders and hands each file found to a callback, finds or creates the shared
 * plug-in folder, and tests or edits path strings. WalkFolder calls itself for subfolders and
 * passes symbolic links to ResolveShortcut, whose answer replaces the link's own type and time.
 * RuvGetSharedFolder picks a path, has CreateFolderPath check or make it, then ends it with
 * AddTrailingSlash, so the result can go straight into WalkFolder, which needs that slash.
 */
#include "render/plugin/RuvFolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

std::optional<std::string>& SharedSetting() {
  static std::optional<std::string> setting;
  return setting;
}

// Counts from the epoch of st_mtim with no offset added: 1 second and 500 nanoseconds give
// 10000005 ticks, so low is 10000005 and high is 0.
void SplitTime(const struct stat& st, uint32_t* low, uint32_t* high) {
  // 100-nanosecond ticks, as the cache keeps file times.
  const uint64_t ticks = static_cast<uint64_t>(st.st_mtim.tv_sec) * 10000000u +
                         static_cast<uint64_t>(st.st_mtim.tv_nsec) / 100u;
  *low = static_cast<uint32_t>(ticks);
  *high = static_cast<uint32_t>(ticks >> 32);
}

}  // namespace

// The target buffer must hold kRuvMaxPath bytes. Because stat follows links, the flag and time are
// those of the file at the end of the chain; a path over 259 characters also gives -1.
int32_t ResolveShortcut(const char* path, char* target, bool* isFolder, uint32_t* timeLow,
                        uint32_t* timeHigh) {
  target[0] = 0;
  struct stat st {};
  if (::stat(path, &st) != 0) return -1;
  // The link's own path is kept: what is loaded stays named inside the plug-in folder.
  const size_t length = std::strlen(path);
  if (length + 1 > kRuvMaxPath) return -1;
  std::memcpy(target, path, length + 1);
  *isFolder = S_ISDIR(st.st_mode);
  SplitTime(st, timeLow, timeHigh);
  return 0;
}

// The trailing slash decides the mode: without it the path is taken as one file, and a folder
// named that way reports nothing. Depth counts the levels below this folder, so 0 reports only its
// own files; it also ends a walk through links that loop back.
RuvResult WalkFolder(const char* path, int32_t depth, RuvWalkFunction function, void* user) {
  if (path == nullptr) return 0;
  std::string folder = path;
  if (folder.empty() || folder.back() != '/') {
    // A single path: reported as itself.
    struct stat st {};
    if (::stat(path, &st) != 0 || S_ISDIR(st.st_mode)) return 0;
    uint32_t low = 0, high = 0;
    SplitTime(st, &low, &high);
    return function(path, low, high, 0, user);
  }
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return 0;
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  // readdir promises no order, so sorting by bytes makes the reports repeatable. Names are
  // gathered first, so no directory stays open during callbacks or nested walks.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string full = folder + name;
    // Room is kept for a slash and the terminator, so 258 characters is the longest path that
    // passes.
    if (full.size() + 2 > kRuvMaxPath) continue;
    struct stat st {};
    // lstat describes the link itself; stat would hide it and the S_ISLNK branch would never run.
    if (::lstat(full.c_str(), &st) != 0) continue;
    bool isFolder = S_ISDIR(st.st_mode);
    uint32_t low = 0, high = 0;
    SplitTime(st, &low, &high);
    if (S_ISLNK(st.st_mode)) {
      char target[kRuvMaxPath];
      if (ResolveShortcut(full.c_str(), target, &isFolder, &low, &high) != 0) continue;
    } else if (!isFolder && !S_ISREG(st.st_mode)) {
      continue;
    }
    RuvResult r = 0;
    if (isFolder) {
      if (depth > 0) r = WalkFolder((full + "/").c_str(), depth - 1, function, user);
    } else {
      r = function(full.c_str(), low, high, 0, user);
    }
    if (r != 0) return r;
  }
  return 0;
}

void SetRuvSharedFolder(const char* folder) {
  if (folder == nullptr)
    SharedSetting().reset();
  else
    SharedSetting() = folder;
}

// The first source that is set wins, and there is no fall back to the next if its folder cannot be
// had. An empty setting still counts as set and ends in kRuvPathNotFound.
RuvResult RuvGetSharedFolder(RuvSession*, char* buffer, uint32_t size, int32_t create) {
  std::string path;
  if (SharedSetting()) {
    path = *SharedSetting();
  } else if (const char* env = std::getenv("ZENTORA_SHARED_VEXT_DIR"); env != nullptr && *env) {
    path = env;
  } else if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/') {
    path = std::string(data) + "/Quillomark/Vexts";
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    path = std::string(home) + "/.local/share/Quillomark/Vexts";
  } else {
    return kRuvPathNotFound;
  }
  if (path.empty() || path.size() + 2 > size || path.size() + 2 > kRuvMaxPath)
    return kRuvPathNotFound;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (RuvResult r = CreateFolderPath(path.c_str(), create)) return r;
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  AddTrailingSlash(buffer, size);
  return 0;
}

// Checks each prefix in turn: "/a/b" gives an empty one, which is skipped, then "/a" and "/a/b".
// With create 0 a missing folder is an error; otherwise it is made, and folders already made stay
// if a later one fails.
RuvResult CreateFolderPath(const char* path, int32_t create) {
  const std::string full = path;
  size_t from = 0;
  for (int step = 0; step < 256; ++step) {
    const size_t slash = full.find('/', from);
    std::string prefix = slash == std::string::npos ? full : full.substr(0, slash);
    if (!prefix.empty()) {
      struct stat st {};
      if (::stat(prefix.c_str(), &st) != 0) {
        if (create == 0 || ::mkdir(prefix.c_str(), 0777) != 0) return kRuvPathNotFound;
      } else if (!S_ISDIR(st.st_mode)) {
        return kRuvPathNotFound;
      }
    }
    if (slash == std::string::npos) break;
    from = slash + 1;
  }
  return 0;
}

void AddTrailingSlash(char* path, uint32_t size) {
  const size_t length = std::strlen(path);
  if ((length > 0 && path[length - 1] == '/') || length + 2 > size) return;
  path[length] = '/';
  path[length + 1] = 0;
}

// For names under four characters the tests start at the path's beginning and stop at the first
// mismatch, so nothing past the terminator is read.
bool IsPluginFileName(const char* path) {
  const size_t length = std::strlen(path);
  const char* end = length < 4 ? path : path + length - 4;
  return end[0] == '.' && (end[1] == 'x' || end[1] == 'X') && end[2] == '3' && end[3] == '2' &&
         end[4] == 0;
}

bool IsShortcutName(const char* path) {
  const size_t length = std::strlen(path);
  return length >= 4 && std::strcmp(path + length - 4, ".lnk") == 0;
}

int32_t DeleteFileByName(const char* path) { return ::unlink(path) == 0 ? 0 : errno; }

int32_t CreateEmptyFile(const char* path) {
  ::unlink(path);
  // O_EXCL makes the open fail if the name still exists after the unlink, so an existing file is
  // never reused or truncated.
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  return ::close(fd) == 0 ? 0 : errno;
}
