/*
 * Runs a strip of tool cells that lives for one press of the mouse button. OpenToolPopup sizes and
 * places the window, takes the mouse capture and sets gTracking. HandleMessage then moves an
 * inverted highlight with the pointer and, on release, drops the capture and posts the highlighted
 * cell to the bar. The single gTracking flag is shared by all popups, so a second one cannot open
 * while one is tracking.
 */
#include "ui/HToolPop.h"

#include "app/Item.h"
#include "app/UIHost.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"
#include "ui/ETool.h"

namespace {

int32_t gTracking = 0;
constexpr const char* kPopupClass = "ZentoraToolPopup";

LRESULT PopupProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The window stores an object id, not a pointer. The id is still 0 while CreateWindowEx runs, so
  // creation messages go to DefWindowProc.
  const auto id = static_cast<ObjectId>(GetWindowLong(hwnd, GWL_USERDATA));
  auto* object = id != 0 ? static_cast<CObject*>(ObjectFromId(id)) : nullptr;
  if (object != nullptr && object->GetTag() == kTagHToolPop && static_cast<HToolPop*>(object)->window == hwnd)
    return static_cast<HToolPop*>(object)->HandleMessage(message, wParam, lParam);
  return DefWindowProc(hwnd, message, wParam, lParam);
}

bool EnsurePopupClass() {
  WNDCLASS wc{};
  // The class is registered once; registering the same name again would fail.
  if (GetClassInfo(0, kPopupClass, &wc)) return true;
  wc = WNDCLASS{};
  wc.lpfnWndProc = PopupProc;
  wc.lpszClassName = kPopupClass;
  return RegisterClass(&wc) != 0;
}

// The bar's outer rectangle in screen coordinates.
RECT BarRect(const EHTool* bar) {
  RECT r{};
  GetWindowRect(bar->window, &r);
  return r;
}

}  // namespace

TypeTag HToolPop::GetTag() const { return kTagHToolPop; }

void HToolPop::Delete() {
  if (window != 0) {
    ShowWindow(window, SW_HIDE);
    // Capture is given up only if this window holds it, so another window's capture is left alone.
    if (gTracking && GetCapture() == window) {
      ReleaseCapture();
      gTracking = 0;
    }
    DestroyWindow(window);
    window = 0;
  }
  CObject::Delete();
}

void HToolPop::InvertCell(HDC dc, int32_t n) const {
  const EHTool* bar = toolBar.Get();
  if (bar == nullptr) return;
  const RECT b = BarRect(bar);
  // Neighbouring cells share a one-pixel border, so the step is cellWidth - 1. With width 24, cell
  // 1 starts at 23 and pixels 24 to 45 are inverted, leaving its borders alone.
  const int32_t x = n * (cellWidth - 1);
  RECT r{x + 1, 1, x + cellWidth - 1, static_cast<LONG>(b.bottom - b.top - 1)};
  // Inverting twice restores the pixels, so the same call both sets and removes the highlight.
  InvertRect(dc, &r);
}

LRESULT HToolPop::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      if (dc != 0) {
        RECT client{};
        GetClientRect(window, &client);
        for (int32_t i = 0; i < cellCount; ++i) {
          const int32_t x = i * (cellWidth - 1);
          const RECT cellRect{x, 0, static_cast<LONG>(x + cellWidth - 1), client.bottom - 1};
          DrawToolBarCell(toolBar.Get(), i, dc, cellRect);
        }
        // The cells were just drawn plain, so the highlight has to be put back.
        InvertCell(dc, highlighted);
      }
      EndPaint(window, &ps);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (gTracking && cellWidth > 1) {
        // Under capture the pointer can be left of the window, so the low word is read as signed.
        // At width 24, x = 50 gives cell 2. Outside the strip the last highlight stays and is what
        // a release posts.
        const auto x = static_cast<int16_t>(lParam & 0xFFFF);
        const int32_t over = x < 0 ? -1 : x / (cellWidth - 1);
        if (over >= 0 && over < cellCount && over != highlighted) {
          if (HDC dc = GetDC(window)) {
            InvertCell(dc, highlighted);
            InvertCell(dc, over);
            ReleaseDC(window, dc);
          }
          highlighted = static_cast<int16_t>(over);
          char help[256] = "";
          if (Item* item = GetToolBarItem(toolBar.Get(), over)) GetItemHelpText(item, help);
          if (help[0] != 0) PostStatusText(help);
        }
      }
      return 0;
    case WM_LBUTTONUP:
      if (gTracking) {
        ReleaseCapture();
        gTracking = 0;
        if (EHTool* bar = toolBar.Get(); bar != nullptr && bar->window != 0)
          PostMessage(bar->window, kToolBarCellMessage, static_cast<WPARAM>(highlighted), 0);
      }
      return 0;
    default:
      return DefWindowProc(window, message, wParam, lParam);
  }
}

void OpenToolPopup(HToolPop* popup, int32_t cell, EHTool* bar) {
  if (popup == nullptr || bar == nullptr || bar->window == 0 || gTracking) return;
  // GetKeyState is negative while the button is down.
  if (GetKeyState(VK_LBUTTON) >= 0) return;
  popup->toolBar = bar;
  popup->cellCount = static_cast<int16_t>(CountToolBarCells(bar));
  popup->cell = popup->highlighted = static_cast<int16_t>(cell);
  const RECT r = BarRect(bar);
  const int32_t w = r.right - r.left;
  popup->cellWidth = static_cast<int16_t>(w);
  // Each further cell adds one pixel less than the bar's width: 4 cells of 24 give 24 + 69 = 93.
  const int32_t spread = (w - 1) * (popup->cellCount - 1);
  RECT p = r;
  p.right = r.right + spread;
  p.left -= w * cell;
  p.right -= w * cell;
  // A strip crossing the left screen edge grows rightwards from the bar instead; one reaching the
  // right edge grows leftwards.
  if (p.left < 0) {
    p = r;
    p.right = r.right + spread;
  } else if (p.right >= GetSystemMetrics(SM_CXSCREEN)) {
    p = r;
    p.left = r.left - spread;
  }
  if (popup->window == 0) {
    if (!EnsurePopupClass()) return;
    popup->window = CreateWindowEx(WS_EX_LEFT, kPopupClass, "Tool Popup", WS_POPUP, p.left, p.top, p.right - p.left,
                                   p.bottom - p.top, 0, 0, 0, nullptr);
    if (popup->window == 0) return;
    SetWindowLong(popup->window, GWL_USERDATA, static_cast<LONG>(RegisterObject(popup)));
  }
  // Capture brings moves and the release here even when the pointer is outside the window.
  SetCapture(popup->window);
  gTracking = 1;
  ShowWindow(popup->window, SW_SHOWNOACTIVATE);
}

int32_t IsToolPopupTracking() { return gTracking; }
void ResetToolPopupState() { gTracking = 0; }
