#pragma once
// Files dropped on windows: the window system's side of a drop. A window that takes
// dropped files (DragAcceptFiles) is sent WM_DROPFILES with a drop handle, which it
// reads with DragQueryFile and DragQueryPoint and gives back with DragFinish. The
// display backend hands over a drop it received with DropFilesAtPoint.

#include <string>
#include <vector>

#include "platform/win/WinDefs.h"

using HDROP = uint32_t;

// Sets or clears the window's WS_EX_ACCEPTFILES style.
void DragAcceptFiles(HWND hwnd, BOOL accept);
// With index 0xFFFFFFFF: the number of files. With a null buffer: the length of file
// `index`'s path. Otherwise the path, cut to size - 1 bytes, and the bytes copied;
// 0 for an unknown handle or index.
UINT DragQueryFile(HDROP drop, UINT index, char* buffer, UINT size);
// The drop point in the client coordinates of the window dropped on; TRUE when it lies
// in the client area.
BOOL DragQueryPoint(HDROP drop, POINT* point);
// Frees the handle; an unknown one is ignored.
void DragFinish(HDROP drop);

// Files dropped at a screen point: the innermost window there that takes dropped
// files, or its nearest ancestor that does, is posted WM_DROPFILES. FALSE (nothing
// posted) when no such window lies under the point, when the list is empty, or when
// that window is disabled.
BOOL DropFilesAtPoint(POINT screen, const std::vector<std::string>& files);

// Forgets every drop handle (WinReset).
void ResetDroppedFiles();
