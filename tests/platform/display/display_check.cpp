// A small program on the display backend: one main window with a menu bar, the
// usual message loop, and a line on standard output for each thing a test waits
// for ("ready x y width height screen-width screen-height", "popup", "command N", "quit"). With "--png FILE"
// it saves a picture of its window once shown and quits. With "--children" the main
// window holds two overlapping document windows with captions: a red one at
// (20, 20) and a green one over it at (100, 90), both 200 by 150 in its client area.

#include <cstdio>
#include <cstring>

#include "platform/win/Gdi.h"
#include "platform/win/Win.h"
#include "platform/win/WinTest.h"
#include "platform/win/display/DisplayBackend.h"
#include "tests/platform/SolidWindow.h"

namespace {

constexpr UINT kNew = 101;
constexpr UINT kOpen = 102;
constexpr UINT kExit = 103;
constexpr UINT kCopy = 201;

void Say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

LRESULT MainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      const HDC dc = BeginPaint(hwnd, &ps);
      RECT r;
      GetClientRect(hwnd, &r);
      const HBRUSH teal = CreateSolidBrush(RGB(0, 128, 128));
      FillRect(dc, &r, teal);
      DeleteObject(teal);
      const HBRUSH orange = CreateSolidBrush(RGB(255, 160, 0));
      const HGDIOBJ old = SelectObject(dc, orange);
      Ellipse(dc, 20, 20, 120, 100);
      SelectObject(dc, old);
      DeleteObject(orange);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, RGB(255, 255, 255));
      TextOut(dc, 140, 50, "Zentora", 7);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_INITMENUPOPUP:
      Say("popup");
      return 0;
    case WM_COMMAND: {
      char line[32];
      std::snprintf(line, sizeof line, "command %u", static_cast<unsigned>(LOWORD(wParam)));
      Say(line);
      if (LOWORD(wParam) == kExit) DestroyWindow(hwnd);
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

void MakeDocuments(HWND main) {
  WNDCLASS wc{};
  wc.lpfnWndProc = SolidWindowProc;
  wc.hInstance = 1;
  wc.lpszClassName = "ZentoraDisplayDoc";
  RegisterClass(&wc);
  // New children go below the ones made before: the green one first.
  const struct {
    int32_t x, y;
    COLORREF colour;
  } docs[] = {{100, 90, RGB(0, 160, 0)}, {20, 20, RGB(200, 0, 0)}};
  for (const auto& d : docs) {
    const HWND doc = CreateWindowEx(0, "ZentoraDisplayDoc", "Document", WS_CHILD | WS_VISIBLE | WS_OVERLAPPEDWINDOW,
                                    d.x, d.y, 200, 150, main, 0, 1, nullptr);
    SetWindowLong(doc, GWL_USERDATA, static_cast<LONG>(d.colour));
    InvalidateRect(doc, nullptr, TRUE);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* png = argc > 2 && std::strcmp(argv[1], "--png") == 0 ? argv[2] : nullptr;
  const bool children = argc > 1 && std::strcmp(argv[1], "--children") == 0;
  if (!StartDisplayBackend()) {
    std::fprintf(stderr, "display_check: no display\n");
    return 2;
  }
  WNDCLASS wc{};
  wc.lpfnWndProc = MainProc;
  wc.hInstance = 1;
  wc.lpszClassName = "ZentoraDisplayCheck";
  RegisterClass(&wc);
  const HMENU file = CreatePopupMenu();
  AppendMenu(file, MF_STRING, kNew, "&New\tCtrl+N");
  AppendMenu(file, MF_STRING, kOpen, "&Open...");
  AppendMenu(file, MF_SEPARATOR, 0, nullptr);
  AppendMenu(file, MF_STRING, kExit, "E&xit");
  const HMENU edit = CreatePopupMenu();
  AppendMenu(edit, MF_STRING | MF_GRAYED, kCopy, "&Copy\tCtrl+C");
  const HMENU bar = CreateMenu();
  AppendMenu(bar, MF_POPUP, file, "&File");
  AppendMenu(bar, MF_POPUP, edit, "&Edit");
  const HWND main = CreateWindowEx(0, "ZentoraDisplayCheck", "Display check", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40,
                                   30, 360, 240, 0, bar, 1, nullptr);
  if (!main) return 3;
  if (children) MakeDocuments(main);

  bool announced = false;
  int32_t code = 0;
  for (;;) {
    MSG m;
    if (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) {
        code = static_cast<int32_t>(m.wParam);
        break;
      }
      TranslateMessage(&m);
      DispatchMessage(&m);
      continue;
    }
    if (!announced) {
      // The queue ran dry for the first time: the window is painted and shown.
      announced = true;
      RECT r;
      GetWindowRect(main, &r);
      char line[96];
      std::snprintf(line, sizeof line, "ready %d %d %d %d %d %d", r.left, r.top, r.right - r.left, r.bottom - r.top,
                    GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
      Say(line);
      if (png) {
        if (!GdiSaveWindowPng(main, png)) code = 4;
        std::printf("%s\n", png);
        DestroyWindow(main);
        continue;
      }
    }
    if (!WaitMessage()) break;
  }
  Say("quit");
  StopDisplayBackend();
  WinReset();
  return code;
}
