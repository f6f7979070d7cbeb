#pragma once
// The place of a new document window among the child windows of a frame.

#include "platform/win/WinDefs.h"

// Where a new child window with a caption goes, as document windows in a frame
// cascade: `r` (parent-client coordinates) moved down and right by a caption's
// height past each visible captioned child of `parent` whose corner is already at
// its corner, and left where it was when the next step would leave the parent's
// client area.
void CascadeChildRect(HWND parent, RECT* r);
