#pragma once
// What the user-interface templates need of the application above them: the chain
// of command, the desktop's workspace and status line, and the Window menu. The
// application fills the table at start-up; without it a panel is a top-level
// window, commands go to the template tree and status texts go nowhere.

#include <cstdint>

#include "platform/win/WinDefs.h"

class CObject;

struct UIHostOps {
  // A command an element does not handle itself, passed up the chain of command.
  void (*passCommandUp)(CObject* from, int32_t command);
  // A command handed to the gopher (the script word DoCommand).
  void (*gopherCommand)(int32_t command);
  // The desktop's posted status text (shown at the next idle pass).
  void (*postStatusText)(const char* text);
  // The desktop's workspace window (the parent of panels), 0 without a desktop.
  HWND (*workspaceWindow)();
  // The right and bottom of the desktop's client area; false without a desktop.
  bool (*desktopClientSize)(int32_t* right, int32_t* bottom);
  // Appends a grayed entry to the popup of menu group 81 of the main frame; false
  // without a main frame.
  bool (*appendWindowMenuCommand)(const char* caption, int32_t command);
  // The main frame's menu bar, 0 without one (popup menus copy states from it).
  HMENU (*mainMenuBar)();
  // Takes a window template's number out of menu group 81.
  void (*removeWindowMenuCommand)(int32_t command);
  // A modal panel opened outside UI-edit mode joins the modal stack; it leaves it
  // when it goes.
  void (*pushModalPanel)(CObject* panel);
  void (*popModalPanel)(CObject* panel);
};
// Answers the table it replaces; null removes it.
const UIHostOps* SetUIHostOps(const UIHostOps* ops);
const UIHostOps* GetUIHostOps();

// The command offered to the application: the host's chain of command, or without
// a host every template of the tree in turn until one takes it.
void PassCommandUp(CObject* from, int32_t command);
// The script word DoCommand: the gopher's command, or the templates' without a host.
void GopherCommand(int32_t command);
void PostStatusText(const char* text);
