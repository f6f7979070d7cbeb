// The system metrics: one fixed, coherent set, so layouts are the same on every
// machine and in every test.
//
//   screen 1024 x 768 (on a display: the display's size), no task bar: the work
//   area is the whole screen
//   caption 19 (18 + its border line), small caption 15, menu bar 19
//   border 1, dialog frame 3, sizing frame 4, 3D edge 2
//   scroll bars 16 wide, arrows 16 long; caption buttons 18 x 18
//   smallest window 112 x 27; minimised windows 160 x 24
//   maximised top-level window: the screen plus the sizing frame on each side
//   full-screen client: the screen less one caption
//   double clicks within 500 ms and a 4 x 4 pixel box; buttons not swapped

#include "platform/win/Win.h"
#include "platform/win/WinHooks.h"

namespace {

constexpr int32_t kDefaultScreenW = 1024;
constexpr int32_t kDefaultScreenH = 768;
constexpr int32_t kCaption = 19;
constexpr int32_t kFrame = 4;

}  // namespace

int32_t GetSystemMetrics(int32_t index) {
  int32_t screenW = kDefaultScreenW, screenH = kDefaultScreenH;
  const WinDisplayHooks& display = WinGetDisplayHooks();
  int32_t w = 0, h = 0;
  if (display.screen && display.screen(&w, &h, display.context) && w > 0 && h > 0) {
    screenW = w;
    screenH = h;
  }
  switch (index) {
    case SM_CXSCREEN:
      return screenW;
    case SM_CYSCREEN:
      return screenH;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
      return 16;
    case SM_CYCAPTION:
      return kCaption;
    case SM_CXBORDER:
    case SM_CYBORDER:
      return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
      return 3;
    case SM_CYMENU:
      return 19;
    case SM_CXFULLSCREEN:
      return screenW;
    case SM_CYFULLSCREEN:
      return screenH - kCaption;
    case SM_SWAPBUTTON:
      return 0;
    case SM_CXMIN:
    case SM_CXMINTRACK:
      return 112;
    case SM_CYMIN:
    case SM_CYMINTRACK:
      return 27;
    case SM_CXSIZE:
    case SM_CYSIZE:
      return 18;
    case SM_CXFRAME:
    case SM_CYFRAME:
      return kFrame;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
      return 4;
    case SM_CXEDGE:
    case SM_CYEDGE:
      return 2;
    case SM_CYSMCAPTION:
      return 15;
    case SM_CXMINIMIZED:
      return 160;
    case SM_CYMINIMIZED:
      return 24;
    case SM_CXMAXTRACK:
      return screenW + 2 * kFrame + 12;
    case SM_CYMAXTRACK:
      return screenH + 2 * kFrame + 12;
    case SM_CXMAXIMIZED:
      return screenW + 2 * kFrame;
    case SM_CYMAXIMIZED:
      return screenH + 2 * kFrame;
    default:
      return 0;
  }
}

UINT GetDoubleClickTime() { return 500; }
