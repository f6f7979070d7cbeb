#pragma once
// The list of recently opened documents: kept in the profile section "Recent File
// List" (keys "File1" ...), newest first, and shown in the File menu above Exit as
// commands 1950 and up.

#include <cstdint>

#include "platform/win/WinDefs.h"

inline constexpr int32_t kRecentFileMax = 10;
inline constexpr int32_t kFirstRecentFileCommand = 1950;
inline constexpr int32_t kRecentFileSeparatorId = 1960;
inline constexpr const char kRecentFileSection[] = "Recent File List";

struct RecentFileList {
  char* paths[kRecentFileMax] = {};
  const char* section = kRecentFileSection;
  int32_t count = 0;
  void* owner = nullptr;
};

// Clears the entries, fixes the count (4 to 10) and reads the profile's entries.
void InitRecentFiles(RecentFileList* list, int32_t count, void* owner);
// Writes the section afresh and frees the texts.
void SaveRecentFiles(RecentFileList* list);
// The path becomes entry 0; the same path met again (letter case aside) moves up
// instead of repeating, and a full list drops its oldest entry.
void PushRecentFile(RecentFileList* list, const char* path);
// Removes entry `index`; the later ones move up.
void RemoveRecentFile(RecentFileList* list, int32_t index);
// Copies entry `index` (an empty text without one); 1 when there is a path.
int32_t GetRecentFile(const RecentFileList* list, int32_t index, char* buffer, int32_t size);
// Puts the entries into the File menu above its Exit item (command 2).
void ShowRecentFilesInMenu(const RecentFileList* list, HMENU menu);
// The menu text of a path in place: without extension (name only: without folder,
// at most 128 characters), after "&n " for 1 to 9 and "1&0 " for 10 (nothing for
// -1); with escape every "&" doubled. Answers the length.
int32_t FormatMenuPath(char* buffer, int32_t size, int32_t nameOnly, int32_t number, int32_t escape);

// The main frame's list (none when started for embedding).
void OpenMainRecentFiles(HMENU fileMenu);
void CloseMainRecentFiles();
RecentFileList* MainRecentFiles();
// Enters the path in the main frame's list and rebuilds the File menu's entries.
void AddRecentFile(const char* path);
// The path of entry `index` when its file exists (1); a file that is gone is
// reported, dropped from the list and the menu, and 0 answered.
int32_t TakeRecentFile(int32_t index, char* path, int32_t size);
