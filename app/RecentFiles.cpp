/*
 * Keeps a short list of document paths, newest first, loads and saves it through the profile, and
 * mirrors it in a menu. The general functions work on whatever RecentFileList they are given; the
 * main frame's list, gMain, is reached through the Open, Close, Add and Take functions and is in
 * use only while gMainOpen is true. Each path is a malloc copy owned by its slot. Changing a list
 * does not touch the menu, so AddRecentFile and TakeRecentFile call ShowRecentFilesInMenu after
 * each change.
 */
#include "app/RecentFiles.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/GlobVars.h"
#include "platform/korvath/Profile.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Text.h"
#include "platform/win/Win.h"

namespace {

constexpr int32_t kNameOnlyLimit = 128;
constexpr int32_t kExitCommand = 2;
constexpr int32_t kMissingFileStringId = 2007;
constexpr int32_t kCaptionStringId = 32;

// The caller owns the copy and gives it back with free; null when no memory is left.
char* CopyText(const char* text) {
  const size_t n = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(std::malloc(n));
  if (copy != nullptr) std::memcpy(copy, text, n);
  return copy;
}

// Nulling the slot makes a second call on it harmless, which CloseMainRecentFiles relies on.
void FreeEntry(RecentFileList* list, int32_t index) {
  std::free(list->paths[index]);
  list->paths[index] = nullptr;
}

// Position of the item with the command in the menu, or -1.
int32_t PositionOf(HMENU menu, int32_t command) {
  // For an invalid menu the count is -1, the loop does not run and the answer is -1.
  const int32_t count = GetMenuItemCount(menu);
  for (int32_t i = 0; i < count; ++i)
    if (GetMenuItemID(menu, i) == static_cast<UINT>(command)) return i;
  return -1;
}

// A negative position answers false, so a caller may ask for places before the first item.
bool IsSeparatorAt(HMENU menu, int32_t position) {
  return position >= 0 && (GetMenuState(menu, static_cast<UINT>(position), MF_BYPOSITION) & MF_SEPARATOR) != 0;
}

RecentFileList gMain;
bool gMainOpen = false;
HMENU gMainMenu = 0;

}  // namespace

void InitRecentFiles(RecentFileList* list, int32_t count, void* owner) {
  if (list == nullptr) return;
  // The old pointers are overwritten, not freed: a list already in use must be saved or emptied
  // before it is initialised again.
  for (int32_t i = 0; i < kRecentFileMax; ++i) list->paths[i] = nullptr;
  list->section = kRecentFileSection;
  // Held between 4 and kRecentFileMax: 0 becomes 4, 5 stays 5 and 12 becomes 10.
  list->count = count <= 4 ? 4 : count >= kRecentFileMax ? kRecentFileMax : count;
  list->owner = owner;
  for (int32_t i = 0; i < list->count; ++i) {
    char key[16];
    // Keys count from 1 while slots count from 0: slot 0 is "File1".
    std::snprintf(key, sizeof key, "File%d", i + 1);
    char path[1024] = "";
    AppGetProfileString(list->section, key, "", path, sizeof path);
    if (path[0] != 0) list->paths[i] = CopyText(path);
  }
}

void SaveRecentFiles(RecentFileList* list) {
  if (list == nullptr) return;
  AppWriteProfileString(list->section, "", "");
  for (int32_t i = 0; i < list->count; ++i) {
    if (list->paths[i] == nullptr) continue;
    char key[16];
    std::snprintf(key, sizeof key, "File%d", i + 1);
    AppWriteProfileString(list->section, key, list->paths[i]);
    // Saving empties the list as it goes, so it can't be shown or saved again without a new
    // InitRecentFiles.
    FreeEntry(list, i);
  }
}

void PushRecentFile(RecentFileList* list, const char* path) {
  if (list == nullptr || path == nullptr || path[0] == 0 || list->count <= 0) return;
  // Copied before anything is freed, since path may point into the very entry that is dropped
  // below. When the copy fails the list stays as it was.
  char* copy = CopyText(path);
  if (copy == nullptr) return;
  int32_t found = 0;
  while (found < list->count - 1 && list->paths[found] != nullptr && strcasecmp(list->paths[found], path) != 0) ++found;
  // The entry found (the path itself, an empty one or the oldest) makes room.
  FreeEntry(list, found);
  // Only the entries before the freed slot move down. With A, B, C and a push of b, found is 1, B
  // is freed, A moves to slot 1, C stays and b takes slot 0.
  for (int32_t i = found; i > 0; --i) list->paths[i] = list->paths[i - 1];
  list->paths[0] = copy;
}

void RemoveRecentFile(RecentFileList* list, int32_t index) {
  if (list == nullptr || index < 0 || index >= list->count || list->paths[index] == nullptr) return;
  FreeEntry(list, index);
  for (int32_t i = index; i < list->count - 1; ++i) list->paths[i] = list->paths[i + 1];
  // After the shift the last slot still holds the same pointer as the one before it; left there,
  // that text would be freed twice.
  list->paths[list->count - 1] = nullptr;
}

int32_t GetRecentFile(const RecentFileList* list, int32_t index, char* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return 0;
  // Emptied before the index is checked, so a caller with a valid buffer gets a terminated text
  // even when the answer is 0.
  buffer[0] = 0;
  if (list == nullptr || index < 0 || index >= list->count || list->paths[index] == nullptr) return 0;
  std::snprintf(buffer, static_cast<size_t>(size), "%s", list->paths[index]);
  return 1;
}

int32_t FormatMenuPath(char* buffer, int32_t size, int32_t nameOnly, int32_t number, int32_t escape) {
  if (buffer == nullptr || size <= 0) return 0;
  std::string text = buffer;
  const size_t slash = text.find_last_of("/\\:");
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = text.find_last_of('.');
  // Only a dot within the file name starts an extension: "/a.b/plan" stays whole, while
  // "/a.b/plan.doc" loses ".doc".
  if (dot != std::string::npos && dot >= nameStart) text.erase(dot);
  if (nameOnly != 0) {
    text.erase(0, nameStart);
    if (text.size() > static_cast<size_t>(kNameOnlyLimit)) text.resize(kNameOnlyLimit);
  }
  std::string out;
  // The number counts only with escape set. "/R&D/plan.doc" with number 2 becomes "&2 /R&&D/plan":
  // a single ampersand marks the access key, a doubled one shows as itself.
  if (escape != 0) {
    if (number >= 1 && number <= 9) out = "&" + std::to_string(number) + " ";
    if (number == 10) out = "1&0 ";
    for (const char c : text) {
      out += c;
      if (c == '&') out += '&';
    }
  } else {
    out = text;
  }
  std::snprintf(buffer, static_cast<size_t>(size), "%s", out.c_str());
  return static_cast<int32_t>(std::strlen(buffer));
}

void ShowRecentFilesInMenu(const RecentFileList* list, HMENU menu) {
  if (list == nullptr || menu == 0) return;
  // The old entries go first, found by command, so the menu can be rebuilt any number of times.
  for (int32_t i = 0; i < list->count; ++i)
    RemoveMenu(menu, static_cast<UINT>(kFirstRecentFileCommand + i), MF_BYCOMMAND);
  int32_t exitAt = PositionOf(menu, kExitCommand);
  if (exitAt < 0) return;
  // With the entries gone, the separator this function added earlier lies directly behind the
  // menu's own one. One of the two is removed, and Exit moves up by one place.
  if (IsSeparatorAt(menu, exitAt - 1) && IsSeparatorAt(menu, exitAt - 2)) {
    RemoveMenu(menu, static_cast<UINT>(exitAt - 1), MF_BYPOSITION);
    --exitAt;
  }
  if (list->paths[0] == nullptr) return;
  // The separator takes Exit's place and the entries are then inserted before it. With Exit at 8
  // and two paths, the entries end at 8 and 9, the separator at 10 and Exit at 11.
  InsertMenu(menu, static_cast<UINT>(exitAt), MF_BYPOSITION | MF_SEPARATOR, kRecentFileSeparatorId, nullptr);
  for (int32_t i = 0; i < list->count && list->paths[i] != nullptr; ++i) {
    char text[1100];
    std::snprintf(text, sizeof text, "%s", list->paths[i]);
    FormatMenuPath(text, sizeof text, 0, i + 1, 1);
    InsertMenu(menu, static_cast<UINT>(exitAt + i), MF_BYPOSITION | MF_STRING,
               static_cast<UINT_PTR>(kFirstRecentFileCommand + i), text);
  }
}

void OpenMainRecentFiles(HMENU fileMenu) {
  // Closing first writes the current entries to the profile, from which InitRecentFiles reads them
  // back.
  if (gMainOpen) CloseMainRecentFiles();
  InitRecentFiles(&gMain, 5, nullptr);
  gMainOpen = true;
  gMainMenu = fileMenu;
  ShowRecentFilesInMenu(&gMain, gMainMenu);
}

void CloseMainRecentFiles() {
  if (!gMainOpen) return;
  SaveRecentFiles(&gMain);
  // SaveRecentFiles has freed the entries below count; this pass covers all slots, and empty ones
  // cost nothing.
  for (int32_t i = 0; i < kRecentFileMax; ++i) FreeEntry(&gMain, i);
  gMainOpen = false;
  gMainMenu = 0;
}

RecentFileList* MainRecentFiles() { return gMainOpen ? &gMain : nullptr; }

void AddRecentFile(const char* path) {
  if (!gMainOpen) return;
  PushRecentFile(&gMain, path);
  ShowRecentFilesInMenu(&gMain, gMainMenu);
}

int32_t TakeRecentFile(int32_t index, char* path, int32_t size) {
  if (!gMainOpen || GetRecentFile(&gMain, index, path, size) == 0) return 0;
  // A stream is made only to learn whether the path is accepted, and is released before either
  // outcome is handled.
  const int32_t stream = NewStream(kStreamFile);
  const bool found = stream >= 0 && SetStreamPath(stream, path) == 0;
  if (stream >= 0) ReleaseStream(stream);
  if (found) return 1;
  char format[256] = "";
  char caption[80] = "";
  UtlLoadString(kMissingFileStringId, format, sizeof format);
  UtlLoadString(kCaptionStringId, caption, sizeof caption);
  if (format[0] == 0) std::snprintf(format, sizeof format, "%s", "The file \"%s\" cannot be found.");
  // The resource text names the file where it says "%s".
  std::string text = format;
  // The path is put in by plain replacement, not by printf, so other percent signs in the resource
  // text or the path stay as they are.
  if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, path);
  MessageBox(GetModalParent(), text.c_str(), caption, MB_OK);
  RemoveRecentFile(&gMain, index);
  ShowRecentFilesInMenu(&gMain, gMainMenu);
  // Emptied last, because the message above is built from this buffer.
  path[0] = 0;
  return 0;
}
