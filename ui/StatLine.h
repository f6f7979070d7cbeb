#pragma once
// The status line at the bottom of the main frame: one line of status text and,
// while a long operation runs, a progress gauge with a tick every 5 percent. Its
// window text is the status text, so setting the window text shows a new status.
#include <cstdint>

#include "platform/win/WinDefs.h"

inline constexpr const char* kStatusLineClass = "ZentoraStatusLine";
inline constexpr int32_t kStatusTextSize = 256;
// The sunken field and the gauge keep this far from the ends of the line.
inline constexpr int32_t kStatusMargin = 15;

// Registers the status line's window class (again after the window system was reset).
bool RegisterStatusLineClass();
// A status line child window of the parent with the bounds: empty text, no progress.
HWND CreateStatusBar(HWND parent, const RECT& bounds);
// At most 255 characters (empty for none); repaints only what changed.
void SetStatusText(HWND bar, const char* text);
// Shows or hides the gauge; hiding it sets its value to 0.
void ShowProgress(HWND bar, int32_t on);
void SetProgressValue(HWND bar, int32_t percent);
int32_t GetProgressValue(HWND bar);
// How often status lines painted (tests).
int32_t StatusLinePaintCount();
