// Script file names and the start of the external editor.

#include "script/ScriptFile.h"

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>

#include "platform/korvath/Folders.h"
#include "platform/korvath/Profile.h"
#include "platform/korvath/Text.h"

// Turns an interpreter name into a script file path and starts the user's editor on that file.
// EditScriptFile takes the command from the profile or, failing that, from the environment, has
// BuildEditorArguments split it and insert the path, and spawns the program without waiting for
// it. The process ids gather in gEditors until the next start or a settings reset reaps the
// finished children, which would otherwise stay as zombies.
extern char** environ;

namespace {

std::vector<int32_t> gEditors;
int32_t gLastEditor = 0;

bool NameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// With WNOHANG, waitpid answers 0 only for a child still running. A finished child is reaped by
// the call itself; an error, as when the caller has already waited for that editor, drops the id
// too.
void ReapFinishedEditors() {
  std::vector<int32_t> running;
  for (int32_t pid : gEditors)
    if (waitpid(pid, nullptr, WNOHANG) == 0) running.push_back(pid);
  gEditors.swap(running);
}

}  // namespace

std::string ScriptFilePathOf(const char* name) {
  char folder[1024] = "";
  GetAppScriptDir(folder, sizeof folder);
  std::string file;
  // "My Doc-2024" gives "My_Doc_2.YES"; a null or empty name leaves the extension alone.
  for (int32_t i = 0; name && name[i] && i < kScriptFileNameChars; ++i) file += NameChar(name[i]) ? name[i] : '_';
  file += kScriptFileExtension;
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  path += file;
  std::string found;
  return ResolvePathNoCase(path, found) ? found : path;
}

int32_t ScriptFilePath(const char* name, char* path, int32_t size) { return CopyOut(ScriptFilePathOf(name), path, size); }

bool BuildEditorArguments(const char* command, const char* path, std::vector<std::string>& arguments) {
  arguments.clear();
  if (!command) return false;
  // Split first, then put the path in: it never adds or splits an argument.
  std::vector<std::string> words;
  bool inWord = false, quoted = false;
  for (const char* p = command; *p; ++p) {
    char c = *p;
    if (c == '"') {
      quoted = !quoted;
      // The quote itself opens a word, so "" yields an empty argument.
      if (!inWord) words.emplace_back();
      inWord = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      inWord = false;
    } else {
      if (!inWord) words.emplace_back();
      inWord = true;
      words.back() += c;
    }
  }
  if (words.empty()) return false;
  bool placed = false;
  for (std::string& w : words) {
    size_t at = w.find('$');
    if (at == std::string::npos) continue;
    w = w.substr(0, at) + path + w.substr(at + 1);
    placed = true;
    // Only the first "$" is replaced; later ones, and any in the path, stay as they are.
    break;
  }
  // Without a "$" the path goes straight after the command, without a blank.
  if (!placed) words.back() += path;
  if (words.front().empty()) return false;
  arguments = std::move(words);
  return true;
}

// "vi" becomes "vi $". A value with its own "$" is passed over, since that one would take the path
// instead of the one added here.
std::string DefaultEditorCommand() {
  for (const char* variable : {"VISUAL", "EDITOR"}) {
    const char* value = std::getenv(variable);
    // A value of blanks names no program.
    if (value != nullptr && value[std::strspn(value, " \t")] != '\0' && std::strchr(value, '$') == nullptr)
      return std::string(value) + " $";
  }
  return std::string(kDesktopOpener) + " $";
}

std::string EditorCommand() {
  char section[16] = "";
  UtlLoadString(kEditorSectionStringId, section, sizeof section);
  char command[256] = "";
  AppGetProfileString(section, kEditorCmdKey, "", command, sizeof command);
  if (command[std::strspn(command, " \t")] == '\0') return DefaultEditorCommand();
  return command;
}

bool EditScriptFile(const char* name) {
  const std::string command = EditorCommand();
  std::vector<std::string> arguments;
  if (!BuildEditorArguments(command.c_str(), ScriptFilePathOf(name).c_str(), arguments)) return false;
  // These pointers lead into the strings of arguments, which must stay unchanged until the spawn
  // returns.
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  ReapFinishedEditors();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  gEditors.push_back(static_cast<int32_t>(pid));
  gLastEditor = static_cast<int32_t>(pid);
  return true;
}

int32_t LastEditorProcess() { return gLastEditor; }

void ResetScriptFileSettings() {
  ReapFinishedEditors();
  gLastEditor = 0;
}
