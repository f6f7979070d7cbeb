#include "platform/korvath/Profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/korvath/Folders.h"

namespace {

// A profile beyond this is not one the program wrote: it is neither read nor rewritten.
constexpr off_t kMaxProfileBytes = 16 * 1024 * 1024;

std::optional<std::string>& IniSetting() {
  static std::optional<std::string> setting;
  return setting;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

enum class ReadResult { kRead, kMissing, kFailed };

// The file's lines. A file that is not there reads as empty; one that is there but
// cannot be read whole (no permission, not a plain file, an input error) fails, so
// that a write never replaces what it could not see.
ReadResult ReadLines(const std::string& file, std::vector<std::string>* lines) {
  lines->clear();
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? ReadResult::kMissing : ReadResult::kFailed;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxProfileBytes) {
    ::close(fd);
    return ReadResult::kFailed;
  }
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || text.size() + static_cast<size_t>(n) > static_cast<size_t>(kMaxProfileBytes)) {
      ::close(fd);
      return ReadResult::kFailed;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines->push_back(std::move(line));
    start = end + 1;
  }
  return ReadResult::kRead;
}

// "[name]" gives the name; anything else nothing.
std::optional<std::string_view> SectionOf(std::string_view line) {
  line = Trim(line);
  if (line.size() < 2 || line.front() != '[') return std::nullopt;
  size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return Trim(line.substr(1, close - 1));
}

// "key=value" gives the key; comments and other lines nothing.
std::optional<std::string_view> KeyOf(std::string_view line, std::string_view* value) {
  std::string_view t = Trim(line);
  if (t.empty() || t.front() == ';' || t.front() == '#' || t.front() == '[') return std::nullopt;
  size_t eq = t.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  if (value) {
    std::string_view v = Trim(t.substr(eq + 1));
    if (v.size() >= 2 && ((v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\''))) {
      v = v.substr(1, v.size() - 2);
    }
    *value = v;
  }
  return Trim(t.substr(0, eq));
}

// Texts that would read back as other lines, sections or keys are refused: a line
// break anywhere, a ']' in a section name, a '=' in a key or a key that would read as
// a comment or a section.
bool Writable(const char* section, const char* key, const char* value) {
  const auto breaks = [](std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; };
  const std::string_view s = section;
  if (breaks(s) || s.find(']') != std::string_view::npos) return false;
  if (key && *key) {
    const std::string_view k = key;
    const std::string_view t = Trim(k);
    if (breaks(k) || k.find('=') != std::string_view::npos || t.empty() || t.front() == ';' || t.front() == '#' ||
        t.front() == '[')
      return false;
  }
  return !value || !breaks(value);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a write replaces: the path itself, or where its symbolic links lead, so a
// linked profile stays a link and its target takes the new text.
std::optional<std::string> LinkTarget(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::vector<char> target(PATH_MAX + 1);
    const ssize_t n = ::readlink(path.c_str(), target.data(), PATH_MAX);
    if (n <= 0) return std::nullopt;
    std::string next(target.data(), static_cast<size_t>(n));
    if (next.front() != '/') next = FolderOf(path) + "/" + next;
    path = std::move(next);
  }
  return std::nullopt;  // a loop of links
}

// An exclusive lock on "<file>.lock" for one read-modify-write, so two programs
// writing at once do not lose each other's keys. The lock file is never replaced,
// unlike the profile itself.
class WriteLock {
 public:
  explicit WriteLock(const std::string& file) {
    fd_ = ::open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) return;
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    int result;
    do {
      result = ::fcntl(fd_, F_SETLKW, &lock);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~WriteLock() {
    if (fd_ >= 0) ::close(fd_);  // closing drops the lock
  }
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Replaces the file through a temporary file beside it, flushed to the disk and
// renamed over it only when complete; the file keeps its permissions.
bool WriteLines(const std::string& file, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text.append(line).push_back('\n');
  const std::string temporary = file + ".tmp" + std::to_string(::getpid());
  ::unlink(temporary.c_str());  // left by a crashed run of a process with this id
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  struct stat st;
  bool ok = WriteAll(fd, text);
  if (ok && ::stat(file.c_str(), &st) == 0) ok = ::fchmod(fd, st.st_mode & 07777) == 0;
  ok = ok && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(temporary.c_str(), file.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  // The rename itself reaches the disk with the folder.
  const int folder = ::open(FolderOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return true;
}

}  // namespace

void SetIniFileName(const char* path) {
  IniSetting() = path ? std::optional<std::string>(PortablePath(path)) : std::nullopt;
}

std::string IniFileName() {
  if (IniSetting()) return *IniSetting();
  const std::string folder = ConfigDirectory();
  return folder.empty() ? std::string() : JoinPath(folder, "zentora.ini");
}

int32_t GetIniFileName(char* buffer, int32_t size) { return CopyOut(IniFileName(), buffer, size); }

int32_t GetProfileStringFrom(const char* file, const char* section, const char* key, const char* defaultValue,
                             char* buffer, int32_t size) {
  std::string result = defaultValue ? defaultValue : "";
  if (file && *file && section && key) {
    bool inSection = false;
    std::vector<std::string> lines;
    ReadLines(PortablePath(file), &lines);  // an unreadable profile gives the default
    for (const std::string& line : lines) {
      if (auto name = SectionOf(line)) {
        inSection = EqualNoCase(*name, section);
        continue;
      }
      std::string_view value;
      auto k = inSection ? KeyOf(line, &value) : std::nullopt;
      if (k && EqualNoCase(*k, key)) {
        result = std::string(value);
        break;
      }
    }
  }
  if (!buffer || size <= 0) return 0;
  if (static_cast<int32_t>(result.size()) >= size) result.resize(static_cast<size_t>(size - 1));
  return CopyOut(result, buffer, size);
}

int32_t WriteProfileStringTo(const char* file, const char* section, const char* key, const char* value) {
  if (!file || !*file || !section || !Writable(section, key, value)) return 1;
  const std::optional<std::string> target = LinkTarget(PortablePath(file));
  if (!target) return 1;
  const std::string& path = *target;
  const std::string folder = FolderOf(path);
  if (!IsFolder(folder) && !EnsureFolder(folder)) return 1;
  const WriteLock lock(path);
  if (!lock.held()) return 1;
  std::vector<std::string> lines;
  if (ReadLines(path, &lines) == ReadResult::kFailed) return 1;
  std::vector<std::string> out;
  out.reserve(lines.size() + 2);
  const bool dropSection = !key || !*key;
  bool inSection = false;
  bool sectionSeen = false;
  bool done = false;
  auto addKey = [&]() {
    if (!done && !dropSection && value) out.push_back(std::string(key) + "=" + value);
    done = true;
  };
  for (const std::string& line : lines) {
    if (auto name = SectionOf(line)) {
      if (inSection) {
        // Leaving our section: the key goes before the blank lines that end it.
        std::vector<std::string> blanks;
        while (!out.empty() && Trim(out.back()).empty() && !dropSection) {
          blanks.push_back(out.back());
          out.pop_back();
        }
        addKey();
        out.insert(out.end(), blanks.rbegin(), blanks.rend());
      }
      inSection = EqualNoCase(*name, section);
      if (inSection) {
        sectionSeen = true;
        if (dropSection) continue;
      }
      out.push_back(line);
      continue;
    }
    if (inSection) {
      if (dropSection) continue;
      auto k = KeyOf(line, nullptr);
      if (k && EqualNoCase(*k, key)) {
        if (!done && value) out.push_back(std::string(*k) + "=" + value);
        done = true;
        continue;
      }
    }
    out.push_back(line);
  }
  if (inSection) addKey();
  if (!sectionSeen && !dropSection && value) {
    if (!out.empty() && !Trim(out.back()).empty()) out.push_back("");
    out.push_back(std::string("[").append(section).append("]"));
    out.push_back(std::string(key) + "=" + value);
  }
  if (out == lines) return 0;
  return WriteLines(path, out) ? 0 : 1;
}

int32_t AppGetProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                            int32_t size) {
  const std::string file = IniFileName();
  return GetProfileStringFrom(file.c_str(), section, key, defaultValue, buffer, size);
}

int32_t AppWriteProfileString(const char* section, const char* key, const char* value) {
  const std::string file = IniFileName();
  if (file.empty()) return 1;
  return WriteProfileStringTo(file.c_str(), section, key, value);
}
