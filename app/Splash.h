#pragma once
// The splash window of start-up: bitmap 128 of the resource library, centred on the
// screen over the main frame, with the wait cursor and the mouse captured while it
// stands.

#include <cstddef>

#include "platform/win/GdiDefs.h"
#include "platform/win/WinDefs.h"

inline constexpr int32_t kSplashBitmapId = 128;

// Makes and shows the splash window; nothing without the bitmap or a main frame.
void ShowSplash();
// Hides and removes it: the kept cursor back, the capture released, the frame repainted.
void DeleteSplash();
// Its window while it stands, else 0.
HWND SplashWindow();
// Its palette while it stands (the bitmap's colour table), else 0.
HPALETTE SplashPalette();
// The palette of a device-independent bitmap of `size` bytes: one entry per colour of
// its table; 0 for a bitmap without one (true colour needs none) or a table the
// block does not hold.
HPALETTE PaletteFromDib(const void* dib, size_t size);
