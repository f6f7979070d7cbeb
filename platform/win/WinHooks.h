#pragma once
// The seam between the window system and what shows windows: device contexts for
// the paint cycle, background erasing and scrolled bits. Without hooks the drawing
// layer (Gdi.h) serves them from its software surfaces; a display backend, or a
// test that watches the paint cycle, installs its own.

#include <string>

#include "platform/win/WinDefs.h"

struct WinPaintHooks {
  // A device context clipped to `paint` (client coordinates) of the window.
  HDC (*acquire)(HWND hwnd, const RECT& paint, void* context) = nullptr;
  void (*release)(HWND hwnd, HDC dc, void* context) = nullptr;
  // Fills `area` (client coordinates) with the class background brush.
  void (*erase)(HWND hwnd, HDC dc, HBRUSH brush, const RECT& area, void* context) = nullptr;
  // Moves the bits of `area` (client coordinates) by dx, dy.
  void (*scroll)(HWND hwnd, const RECT& area, int32_t dx, int32_t dy, void* context) = nullptr;
  void* context = nullptr;
};

// Installs the hooks (null members keep the headless behaviour); a reset keeps them.
void WinSetPaintHooks(const WinPaintHooks& hooks);
const WinPaintHooks& WinGetPaintHooks();

// A spy sees every message a window procedure receives, sent or dispatched, before
// the procedure runs. For tests and tracing.
using WinMessageSpy = void (*)(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, void* context);
void WinSetMessageSpy(WinMessageSpy spy, void* context);

// Called by the window system's own loops (menu tracking, moving or sizing a window)
// before each message they take, as the program's loop does its chores between
// messages. Null removes it.
using WinModalIdle = void (*)(void* context);
void WinSetModalIdle(WinModalIdle idle, void* context);

// Hardware input, from a display backend or a test, in screen coordinates.
// Events wait in the input queue and become messages when PeekMessage takes them,
// so their target is decided then, as focus and capture stand at that moment.
// Buttons: 0 left, 1 right, 2 middle. The asynchronous key state changes at once.
void WinInputMouseMove(int32_t x, int32_t y);
void WinInputMouseButton(int32_t button, bool down);
// The wheel turned by `delta` (WHEEL_DELTA a notch, away from the user positive).
void WinInputMouseWheel(int32_t delta);
void WinInputKey(UINT vk, bool down);

// The seam to a display: a backend that shows the top-level windows on a real
// screen installs these, and the queue, the clock and the clipboard consult them.
// Without them (the default) everything stays headless. Calls made while a
// display call is running are not passed on again.
struct WinDisplayHooks {
  // Takes what the display has (input, moves, sizes, closes) into the queue
  // without waiting and shows what was drawn.
  void (*poll)(void* context) = nullptr;
  // Waits at most `ms` milliseconds (< 0: no limit) for the display's next event;
  // false when the display is gone.
  bool (*wait)(int32_t ms, void* context) = nullptr;
  // Milliseconds of real time: the clock behind messages, timers and GetTickCount.
  uint64_t (*now)(void* context) = nullptr;
  // Something was drawn on the surface of the top-level window `root`.
  void (*drawn)(HWND root, void* context) = nullptr;
  // Clipboard text in the program's 8-bit code page, to the display's clipboard.
  void (*exportText)(const char* text, void* context) = nullptr;
  // The display's clipboard text when another program set it since the last look.
  bool (*importText)(std::string* text, void* context) = nullptr;
  // The size of the display's screen in pixels; false when it is not known.
  bool (*screen)(int32_t* width, int32_t* height, void* context) = nullptr;
  void* context = nullptr;
};
void WinSetDisplayHooks(const WinDisplayHooks& hooks);
const WinDisplayHooks& WinGetDisplayHooks();
bool WinDisplayActive();  // a display backend is installed
