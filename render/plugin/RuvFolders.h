#pragma once
// The file-system services of the plug-in architecture: the folder walk (symbolic
// links are the shortcuts here), the shared plug-in folder, path helpers and the two
// small file helpers of the cache writer. Folder paths end with a slash.

#include <cstdint>

#include "render/plugin/RuvAbi.h"

struct RuvSession;

inline constexpr uint32_t kRuvMaxPath = 260;

// Called as (full path, last-write low, high, 0, user); nonzero ends the walk.
using RuvWalkFunction = RuvResult (*)(const char* path, uint32_t timeLow, uint32_t timeHigh,
                                      int32_t type, void* user);

RuvResult WalkFolder(const char* path, int32_t depth, RuvWalkFunction function, void* user);
// The target's folder flag and last-write time; 0, or -1 when the link is broken.
int32_t ResolveShortcut(const char* path, char* target, bool* isFolder, uint32_t* timeLow,
                        uint32_t* timeHigh);
RuvResult RuvGetSharedFolder(RuvSession* session, char* buffer, uint32_t size, int32_t create);
// Where the shared plug-in folder lies: the setting, else ZENTORA_SHARED_VEXT_DIR,
// else $XDG_DATA_HOME/Quillomark/Vexts, else ~/.local/share/Quillomark/Vexts.
void SetRuvSharedFolder(const char* folder);  // tests; null forgets
RuvResult CreateFolderPath(const char* path, int32_t create);
void AddTrailingSlash(char* path, uint32_t size);
bool IsPluginFileName(const char* path);
bool IsShortcutName(const char* path);
int32_t DeleteFileByName(const char* path);
int32_t CreateEmptyFile(const char* path);
