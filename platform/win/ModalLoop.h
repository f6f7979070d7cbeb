#pragma once
// The loops the window system runs by itself while a menu is tracked or a window
// is moved. Not for clients.

#include "platform/win/WinDefs.h"

namespace win {

// The next message for such a loop; false when the loop must end: headless with
// the queue dry (no more input can come), the display gone, or the quit message,
// which is posted again for the program's own loop.
bool NextModalMessage(MSG* m);
bool IsMouseMessage(UINT msg);

}  // namespace win
