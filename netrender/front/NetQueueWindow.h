#pragma once
// The program's network-render dialogs: the render queue window (the render
// folder's nodes and jobs, and the commands on them), the render-folder chooser and
// the short messages about an unset or busy render folder.

#include <cstdint>
#include <string>

#include "platform/win/WinDefs.h"

class RenderNode;

// Dialog 111: the folder lock or a list cannot be had.
void ShowNetLockError();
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
// Asks for the render folder, starting at `path`: 1 with the chosen folder (an
// existing one, with a final separator, at most 255 characters) in `path`.
int32_t ChooseNetFolderInto(std::string* path);
