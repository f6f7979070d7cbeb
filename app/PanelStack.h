#pragma once
// Modal panels: modeless windows made modal by hand. While one is open the main
// frame and every registered top-level panel (or the panel below it) are disabled,
// and keys reach the top panel before translation. Dialogs of the resource library
// (closed with a completion call) and element panels share one stack. The module
// also keeps the top-level panels and document views that Alt+F6 and Ctrl+Tab
// cycle, and the nesting count that disables the program around system dialogs.

#include <cstdint>

#include "platform/win/Dialog.h"
#include "platform/win/WinDefs.h"

class EWindow;

using PanelCompletion = void (*)(int32_t userData, int32_t result);

void PanelStackInit(int32_t capacity);
void PanelStackFree();
bool PanelStackReady();

// Top-level panels other than document views, in registration order; document
// views (tag EDVW) go to their own list.
void RegisterTopWindow(EWindow* panel);
void UnregisterTopWindow(EWindow* panel);
int32_t TopWindowCount();
EWindow* TopWindowAt(int32_t index);

void DisableForModal();
void EnableAfterModal();

void PushModalPanel(EWindow* panel);
void PopModalPanel(EWindow* panel);
// Opens the resource dialog as a modal panel; 0 when it cannot be opened.
HWND PanelOpen(const char* dialogName, DLGPROC proc, int32_t userData, PanelCompletion completion);
void PanelClose(HWND dialog, int32_t result);
bool IsModalPanelOpen();
int32_t ModalPanelDepth();
// The main loop's filter: non-zero when it took the message.
int32_t PanelPreTranslateMessage(const MSG* message);
