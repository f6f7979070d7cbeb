#pragma once
// The program's network-render dialogs: the render queue window (the render
// folder's nodes and jobs, and the commands on them), the render-folder chooser and
// the short messages about an unset or busy render folder.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win/WinDefs.h"

class RenderNode;

// Dialog 111: the folder lock or a list cannot be had.
void ShowNetLockError();
// A list of the render folder is damaged: the words say which.
void ShowNetListDamaged(const char* text);
// Dialog 113: no render folder is set, or it cannot be reached.
void ShowNoNetPath();
// Dialog 114: the render folder's lists cannot be refreshed.
void ShowNetServerBusy();
// The job's folder is there already: 1 when the user lets it be emptied.
int32_t AskNetOverwriteFolder(const char* jobName, const char* path);
// Opens the queue window for the node and returns when it closes.
void RunQueueWindow(RenderNode& node);
// Puts a dialog over its owner (the screen without one), kept on the screen.
void CentreNetDialog(HWND dialog, HWND owner);
// Asks for the render folder through the program's folder chooser, titled with
// string 2016 and starting at `path`: 1 with the chosen folder (with a final
// separator, at most 255 characters) in `path`; 0 when cancelled or without a
// chooser.
int32_t ChooseNetFolderInto(std::string* path);
// The program's folder chooser: `buffer` holds the starting folder and receives the
// chosen one; 1 when one was chosen. Start-up fills it; null removes it.
using NetFolderChooser = int32_t (*)(char* buffer, size_t size, const char* title);
void SetNetFolderChooser(NetFolderChooser chooser);
inline constexpr int32_t kNetFolderTitleStringId = 2016;
