#include "platform/korvath/Profile.h"

#include <unistd.h>

#include <fstream>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/korvath/Folders.h"

namespace {

std::optional<std::string>& IniSetting() {
  static std::optional<std::string> setting;
  return setting;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

std::vector<std::string> ReadLines(const std::string& file) {
  std::vector<std::string> lines;
  std::ifstream in(file, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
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

bool WriteLines(const std::string& file, const std::vector<std::string>& lines) {
  size_t slash = file.rfind('/');
  if (slash != std::string::npos && slash > 0) EnsureFolder(file.substr(0, slash));
  const std::string temporary = file + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    for (const std::string& line : lines) out << line << '\n';
    out.flush();
    if (!out) {
      ::unlink(temporary.c_str());
      return false;
    }
  }
  if (::rename(temporary.c_str(), file.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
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
    for (const std::string& line : ReadLines(PortablePath(file))) {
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
  if (!file || !*file || !section) return 1;
  const std::string path = PortablePath(file);
  std::vector<std::string> lines = ReadLines(path);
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
