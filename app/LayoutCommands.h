#pragma once
// The layout commands of UI-edit mode (93 to 101): the elements of the multiple
// selection take the size of the highlighted element, are aligned with it, centred
// on it or spread out evenly, as one undoable step.

#include <cstdint>

#include "platform/win/WinDefs.h"

void DoLayoutCommand(int32_t command);

// The grid dialog ("DLGGRD"): the edit grid's steps, 1 to 256 each.
void ShowEditGridDialog();
// Its window while it is open, else 0.
HWND GetEditGridDialogWindow();
