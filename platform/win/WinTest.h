#pragma once
// The headless side of the window system, for tests and batch runs: a reset, the
// test clock, input in larger steps, scripted popup-menu choices and message-box
// answers, and the record of every box and beep.

#include <string>
#include <vector>

#include "platform/win/WinDefs.h"
#include "platform/win/WinHooks.h"

// Drops every window, class of the program, menu, timer, queued message and
// clipboard block without sending anything, and starts the clock at 0. The system
// classes, paint hooks and message spy stay.
void WinReset();

// The clock behind GetTickCount, message times, timers and double clicks.
DWORD WinTestClock();
void WinTestAdvanceClock(DWORD ms);

// Hardware input in larger steps, through WinInputMouseMove, WinInputMouseButton
// and WinInputKey (WinHooks.h). Buttons: 0 left, 1 right, 2 middle.
void WinTestClick(int32_t x, int32_t y, int32_t button = 0);  // move, down, up
// Down and up of `vk` with modifiers held around it (bits: 1 Shift, 2 Ctrl, 4 Alt).
void WinTestKeyStroke(UINT vk, UINT modifiers = 0);
// Types text with the keys of a US layout (letters, digits, space, punctuation, \r).
void WinTestType(const std::string& text);
// Another program takes the activation: the active window is deactivated.
void WinTestActivateOtherApplication();

// Takes, translates and dispatches messages until the queue is empty or `limit`
// messages were handled; answers the count. Taking the quit message ends it
// (WinTestQuitCode then tells the code).
int32_t WinTestPump(int32_t limit = 10000);
// The quit code once PostQuitMessage ran and the quit message was seen, else -1.
int32_t WinTestQuitCode();

// Popup menus: each TrackPopupMenu takes the next queued choice (0: dismissed).
// A choice that names no enabled command of the menu counts as dismissed.
void WinTestQueuePopupChoice(UINT command);
struct WinPopupRecord {
  HMENU menu = 0;
  HWND owner = 0;
  int32_t x = 0;
  int32_t y = 0;
  UINT flags = 0;
  UINT chosen = 0;
};
const std::vector<WinPopupRecord>& WinTestPopups();

// Chooses a command of the window's menu bar as a click would: WM_INITMENU,
// WM_INITMENUPOPUP for the popup that holds it, WM_MENUSELECT, then WM_COMMAND is
// posted. Answers false for a command that is missing (nothing is sent) or that
// is greyed or disabled once its popups were initialised (nothing is posted).
bool WinTestChooseMenuCommand(HWND hwnd, UINT command);

// Message boxes: each box takes the next queued answer when its buttons offer it,
// else answers its default button.
void WinTestQueueMessageBoxAnswer(int32_t answer);
struct WinMessageBoxRecord {
  HWND owner = 0;
  std::string text;
  std::string caption;
  UINT type = 0;
  int32_t answer = 0;
  bool scripted = false;  // the answer came from the queue
};
const std::vector<WinMessageBoxRecord>& WinTestMessageBoxes();
const std::vector<UINT>& WinTestBeeps();

// Modal dialogs: when a modal loop finds the queue empty it runs the next queued
// action with the dialog window (inject a click, type, end it).
void WinTestQueueDialogAction(void (*action)(HWND dialog, void* context), void* context = nullptr);
