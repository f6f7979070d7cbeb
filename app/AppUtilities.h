#pragma once
// Small services of the application layer: the wait cursor, the progress scope that
// drives the status line's progress gauge (only the outermost of nested scopes acts),
// a message box made of resource strings and the folder chooser.

#include <cstddef>
#include <cstdint>

#include "platform/win/WinDefs.h"

// Status text shown when the outermost progress scope ends.
inline constexpr int32_t kProgressDoneStringId = 512;

void BeginWaitCursor();
void EndWaitCursor();
bool IsWaitCursorOn();

struct ProgressScope {
  int32_t found = -1;  // the nesting count met at ProgressBegin; 0 for the outermost
};
void ProgressBegin(ProgressScope* scope);
void ProgressEnd(ProgressScope* scope);
void ProgressSetText(ProgressScope* scope, const char* text);
void ProgressSetValue(ProgressScope* scope, int32_t percent);
int32_t ProgressDepth();
// The status line's progress gauge, which the interface elements draw: they fill this
// table when they join the program. Without it a progress shows its texts alone.
struct ProgressGaugeOps {
  void (*show)(HWND bar, int32_t on);
  void (*setValue)(HWND bar, int32_t percent);
};
// Installs the table (null: none); answers the one it replaces.
const ProgressGaugeOps* SetProgressGaugeOps(const ProgressGaugeOps* ops);

// The caption (at most 64 characters) and the text (at most 256) from the resource
// library, the box owned by the modal parent; answers the box's answer.
int32_t MessageBoxById(int32_t captionId, int32_t textId, UINT type);

// Asks for a folder, starting at the one `buffer` holds, the application disabled
// meanwhile. 1 with the chosen folder in `buffer`; 0 (cancelled, or a folder the
// buffer cannot hold) with "temp" there.
int32_t ChooseFolder(char* buffer, size_t size, const char* title);
