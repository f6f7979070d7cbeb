// The default window procedure: what the system does with a message the window
// procedure leaves to it.

#include <algorithm>
#include <cstring>

#include "platform/win/ModalLoop.h"
#include "platform/win/Win.h"
#include "platform/win/WinState.h"

namespace win {

namespace {

// The first matching style decides. WS_CAPTION includes the WS_DLGFRAME bit, so a captioned window
// without a sizing frame gets the dialog frame's thickness.
int32_t BorderOf(const WindowRec& w) {
  if (w.style & WS_THICKFRAME) return GetSystemMetrics(SM_CXFRAME);
  if ((w.style & WS_DLGFRAME) || (w.exStyle & WS_EX_DLGMODALFRAME)) return GetSystemMetrics(SM_CXDLGFRAME);
  if (w.style & WS_BORDER) return GetSystemMetrics(SM_CXBORDER);
  return 0;
}

// Names the part of the window under a screen point by ruling out areas in turn: outside, client,
// frame, caption, menu bar, scroll bars. The order matters, since later tests rely on the earlier
// ones having failed; the caption test, for one, does not check for the frame again.
LRESULT HitTest(const WindowRec& w, POINT pt) {
  const RECT wr = WindowScreenRect(w);
  if (!PointIn(wr, pt)) return HTNOWHERE;
  const RECT cr = ClientScreenRect(w);
  if (PointIn(cr, pt)) return HTCLIENT;
  if (w.show == Show::kMinimized) return HTCAPTION;
  const int32_t x = pt.x - wr.left;
  const int32_t y = pt.y - wr.top;
  const int32_t width = wr.right - wr.left;
  const int32_t height = wr.bottom - wr.top;
  const int32_t b = BorderOf(w);
  const bool left = x < b, right = x >= width - b, top = y < b, bottom = y >= height - b;
  if (left || right || top || bottom) {
    if (!(w.style & WS_THICKFRAME)) return HTBORDER;
    // Corners are where two edge strips overlap: with a border of 4, the point (2, 3) lies in both
    // left and top and gives HTTOPLEFT, while (50, 3) gives HTTOP.
    if (top) return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
    if (bottom) return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
    return left ? HTLEFT : HTRIGHT;
  }
  int32_t inner = b;
  // WS_CAPTION is two bits, one of them WS_BORDER, so the whole mask is compared; a plain non-zero
  // test would take a bordered window for a captioned one.
  if ((w.style & WS_CAPTION) == WS_CAPTION) {
    const bool tool = (w.exStyle & WS_EX_TOOLWINDOW) != 0;
    const int32_t caption = GetSystemMetrics(tool ? SM_CYSMCAPTION : SM_CYCAPTION);
    if (y < inner + caption) {
      const int32_t button = GetSystemMetrics(SM_CXSIZE);
      // Buttons are laid out from the right, each taking one button width off the edge. With width
      // 200, border 4 and button 18, close starts at x 178, maximise at 160 and minimise at 142,
      // while the system menu covers 4 to 21. Either box style reserves both places.
      int32_t edge = width - b;
      if (w.style & WS_SYSMENU) {
        if (x >= edge - button) return HTCLOSE;
        edge -= button;
        if (!tool && (w.style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX))) {
          if (x >= edge - button) return HTMAXBUTTON;
          edge -= button;
          if (x >= edge - button) return HTMINBUTTON;
        }
        if (!tool && x < b + button) return HTSYSMENU;
      }
      return HTCAPTION;
    }
    inner += caption;
  }
  if (!w.parent && w.menu) {
    if (y < inner + GetSystemMetrics(SM_CYMENU)) return HTMENU;
  }
  const int32_t clientRight = cr.right - wr.left;
  const int32_t clientBottom = cr.bottom - wr.top;
  const int32_t clientLeft = cr.left - wr.left;
  const int32_t clientTop = cr.top - wr.top;
  const bool inRows = y >= clientTop && y < clientBottom;
  const bool inCols = x >= clientLeft && x < clientRight;
  // The bars lie outside the client rectangle and span just its rows or columns, so the corner
  // between them falls through to HTBORDER.
  if ((w.style & WS_VSCROLL) && inRows && x >= clientRight && x < clientRight + GetSystemMetrics(SM_CXVSCROLL))
    return HTVSCROLL;
  if ((w.style & WS_HSCROLL) && inCols && y >= clientBottom && y < clientBottom + GetSystemMetrics(SM_CYHSCROLL))
    return HTHSCROLL;
  return HTBORDER;
}

// A press on a window's own scroll bar: the scroll message and the end of scrolling.
void ScrollBarPress(HWND hwnd, LRESULT hit, POINT pt) {
  WindowRec* w = FindQuiet(hwnd);
  if (!w) return;
  const RECT cr = ClientScreenRect(*w);
  const bool vertical = hit == HTVSCROLL;
  const ScrollState& s = vertical ? w->vscroll : w->hscroll;
  const int32_t arrow = GetSystemMetrics(vertical ? SM_CYVSCROLL : SM_CXHSCROLL);
  // The bar runs alongside the client area, so the offset is counted from the client's top or left
  // edge.
  const int32_t offset = vertical ? pt.y - cr.top : pt.x - cr.left;
  const int32_t length = vertical ? cr.bottom - cr.top : cr.right - cr.left;
  const WORD code = ScrollCodeAt(s, offset, length, arrow);
  const UINT msg = vertical ? WM_VSCROLL : WM_HSCROLL;
  if (code == SB_THUMBTRACK) return;  // thumb drags need a display
  Deliver(hwnd, msg, MAKEWPARAM(code, 0), 0);
  if (FindQuiet(hwnd)) Deliver(hwnd, msg, MAKEWPARAM(SB_ENDSCROLL, 0), 0);
}

// Moving a window by its caption: it follows the mouse until the button comes up;
// Escape puts it back. Headless, the loop ends when the queue runs dry.
void MoveLoop(HWND hwnd, POINT start) {
  WindowRec* w = FindQuiet(hwnd);
  if (!w || w->show == Show::kMaximized) return;
  // Each move is worked out from the starting rectangle, not from the last position, so errors do
  // not add up: with left at 80 and the press at x 100, a pointer at 130 puts the window at 110.
  const RECT from = w->rect;
  const auto moveTo = [&](int32_t x, int32_t y) {
    SetWindowPos(hwnd, 0, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  };
  // The capture keeps the loop going: when another window takes it, the loop ends and this window
  // stays where it is.
  SetCapture(hwnd);
  MSG m;
  while (FindQuiet(hwnd) && GetCapture() == hwnd && NextModalMessage(&m)) {
    if (IsMouseMessage(m.message)) {
      if (m.message != WM_MOUSEMOVE && m.message != WM_NCMOUSEMOVE && m.message != WM_LBUTTONUP) continue;
      moveTo(from.left + m.pt.x - start.x, from.top + m.pt.y - start.y);
      if (m.message == WM_LBUTTONUP) break;
    } else if (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) {
      if (m.wParam == VK_ESCAPE) {
        moveTo(from.left, from.top);
        break;
      }
    } else if (m.message != WM_KEYUP && m.message != WM_SYSKEYUP && m.message != WM_CHAR) {
      // Messages other than mouse and keyboard input, such as paints and timers, still go to their
      // windows during the move.
      DispatchMessage(&m);
    }
  }
  if (GetCapture() == hwnd) ReleaseCapture();
}

// Sizing with the mouse from a frame edge or corner: `edge` is the hit-test code
// of the press (HTLEFT to HTBOTTOMRIGHT); the edges it names follow the pointer, the
// others stay. Escape puts the window back.
void SizeLoop(HWND hwnd, LRESULT edge, POINT start) {
  WindowRec* w = FindQuiet(hwnd);
  if (!w || w->show != Show::kNormal) return;
  const RECT from = w->rect;
  const bool left = edge == HTLEFT || edge == HTTOPLEFT || edge == HTBOTTOMLEFT;
  const bool right = edge == HTRIGHT || edge == HTTOPRIGHT || edge == HTBOTTOMRIGHT;
  const bool top = edge == HTTOP || edge == HTTOPLEFT || edge == HTTOPRIGHT;
  const bool bottom = edge == HTBOTTOM || edge == HTBOTTOMLEFT || edge == HTBOTTOMRIGHT;
  // Applies a pointer offset to the starting rectangle, clamps the size and places the window. It
  // refreshes w after calls that can run window code and leaves it null when the window is gone,
  // which the loop tests before going on.
  const auto sizeTo = [&](int32_t dx, int32_t dy) {
    RECT r = from;
    if (left) r.left += dx;
    if (right) r.right += dx;
    if (top) r.top += dy;
    if (bottom) r.bottom += dy;
    // The size limits apply to the extent; a moving left or top edge keeps the
    // opposite one where it was.
    MINMAXINFO mmi = DefaultMinMax(*w);
    Deliver(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    w = FindQuiet(hwnd);
    if (!w) return;
    // The upper bound is raised to the minimum when it is smaller, since std::clamp needs an
    // ordered range. Dragging a left edge from 100 to 250 with the right at 300 asks for a width
    // of 50; a minimum of 112 makes it 112 and puts the left edge at 188.
    const int32_t width =
        std::clamp<int32_t>(r.right - r.left, mmi.ptMinTrackSize.x, std::max(mmi.ptMinTrackSize.x, mmi.ptMaxTrackSize.x));
    const int32_t height =
        std::clamp<int32_t>(r.bottom - r.top, mmi.ptMinTrackSize.y, std::max(mmi.ptMinTrackSize.y, mmi.ptMaxTrackSize.y));
    if (left) r.left = r.right - width;
    if (top) r.top = r.bottom - height;
    SetWindowPos(hwnd, 0, r.left, r.top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    w = FindQuiet(hwnd);
  };
  SetCapture(hwnd);
  MSG m;
  while (FindQuiet(hwnd) && GetCapture() == hwnd && NextModalMessage(&m)) {
    if (IsMouseMessage(m.message)) {
      if (m.message != WM_MOUSEMOVE && m.message != WM_NCMOUSEMOVE && m.message != WM_LBUTTONUP) continue;
      sizeTo(m.pt.x - start.x, m.pt.y - start.y);
      if (!w || m.message == WM_LBUTTONUP) break;
    } else if (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) {
      if (m.wParam == VK_ESCAPE) {
        sizeTo(0, 0);
        break;
      }
    } else if (m.message != WM_KEYUP && m.message != WM_SYSKEYUP && m.message != WM_CHAR) {
      DispatchMessage(&m);
    }
  }
  if (GetCapture() == hwnd) ReleaseCapture();
}

}  // namespace

}  // namespace win

using namespace win;

// Gives the standard answer to a message; an unknown window gets 0. Many cases only translate a
// message into another one and send it through Deliver, so the window's own procedure can step in
// at each stage. That code may destroy the window, so w has to be looked up again before it is
// used after a Deliver.
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  State& s = S();
  WindowRec* w = FindQuiet(hwnd);
  if (!w) return 0;
  switch (msg) {
    case WM_NCCREATE:
      return TRUE;
    case WM_NCCALCSIZE: {
      // With wParam set, lParam points to a structure whose first rectangle is the one to shrink;
      // otherwise it points to the rectangle itself.
      RECT* r = wParam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0] : reinterpret_cast<RECT*>(lParam);
      if (!r) return 0;
      const RECT in = DefaultInsets(*w);
      r->left += in.left;
      r->top += in.top;
      // The client area does not turn inside out: a window from 0 to 6 with insets of 4 on both
      // sides gets left 4 and right 4, a width of zero.
      r->right = std::max(r->left, r->right - in.right);
      r->bottom = std::max(r->top, r->bottom - in.bottom);
      return 0;
    }
    case WM_NCHITTEST:
      return HitTest(*w, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    case WM_SETCURSOR: {
      // The parent is asked first and a non-zero answer settles it, which lets a parent choose the
      // cursor over its children.
      if (w->parent && Deliver(w->parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
      w = FindQuiet(hwnd);
      if (!w) return FALSE;
      // Read as a signed 16-bit value, because some hit-test codes are negative.
      const LRESULT hit = static_cast<SHORT>(LOWORD(static_cast<uintptr_t>(lParam)));
      if (hit == HTCLIENT) {
        if (w->cls && w->cls->wc.hCursor) SetCursor(w->cls->wc.hCursor);
      } else if (hit == HTLEFT || hit == HTRIGHT) {
        SetCursor(IDC_SIZEWE);
      } else if (hit == HTTOP || hit == HTBOTTOM) {
        SetCursor(IDC_SIZENS);
      } else {
        SetCursor(IDC_ARROW);
      }
      return FALSE;
    }
    case WM_MOUSEACTIVATE:
      if (w->parent) {
        const LRESULT r = Deliver(w->parent, WM_MOUSEACTIVATE, wParam, lParam);
        if (r) return r;
      }
      return MA_ACTIVATE;
    case WM_ACTIVATE:
      // A non-zero high word means the window is minimised, and then it takes no focus.
      if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) SetFocus(hwnd);
      return 0;
    case WM_NCACTIVATE:
      // The caption shows the new state at once.
      if (w->visible && (w->style & WS_CAPTION) == WS_CAPTION) PaintNonClient(hwnd);
      return TRUE;
    case WM_NCPAINT:
      PaintNonClient(hwnd);
      return 0;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_ERASEBKGND:
      if (w->cls && w->cls->wc.hbrBackground) {
        if (Hooks().erase)
          Hooks().erase(hwnd, static_cast<HDC>(wParam), w->cls->wc.hbrBackground,
                        RECT{0, 0, ClientWidth(*w), ClientHeight(*w)}, Hooks().context);
        else if (!Hooks().acquire)
          GdiPaintErase(hwnd, static_cast<HDC>(wParam), w->cls->wc.hbrBackground,
                        RECT{0, 0, ClientWidth(*w), ClientHeight(*w)});
        return 1;
      }
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // Beginning and ending the paint clears the update region; without that the window would be
      // asked to paint again and again.
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_WINDOWPOSCHANGING: {
      auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
      if (!pos || (pos->flags & SWP_NOSIZE) || w->show != Show::kNormal) return 0;
      // The size limits hold for windows with a sizing frame and for overlapped ones; other popups
      // and children keep the size asked for.
      if (!(w->style & WS_THICKFRAME) && (w->style & (WS_POPUP | WS_CHILD))) return 0;
      MINMAXINFO mmi = DefaultMinMax(*w);
      Deliver(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
      pos->cx = std::clamp(pos->cx, mmi.ptMinTrackSize.x, std::max(mmi.ptMinTrackSize.x, mmi.ptMaxTrackSize.x));
      pos->cy = std::clamp(pos->cy, mmi.ptMinTrackSize.y, std::max(mmi.ptMinTrackSize.y, mmi.ptMaxTrackSize.y));
      return 0;
    }
    case WM_WINDOWPOSCHANGED: {
      const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
      if (!pos) return 0;
      // WM_MOVE and WM_SIZE are made here, so a window procedure that keeps this message to itself
      // does not get them from it. WM_MOVE gives the client corner: a window at 100 with a left
      // inset of 4 reports 104.
      if (!(pos->flags & kSwpNoClientMove)) {
        const int32_t x = w->rect.left + w->insets.left;
        const int32_t y = w->rect.top + w->insets.top;
        Deliver(hwnd, WM_MOVE, 0, MAKELPARAM(x, y));
        w = FindQuiet(hwnd);
        if (!w) return 0;
      }
      if (!(pos->flags & kSwpNoClientSize)) {
        const WPARAM type = w->show == Show::kMinimized   ? SIZE_MINIMIZED
                            : w->show == Show::kMaximized ? SIZE_MAXIMIZED
                                                          : SIZE_RESTORED;
        Deliver(hwnd, WM_SIZE, type, MAKELPARAM(ClientWidth(*w), ClientHeight(*w)));
      }
      return 0;
    }
    case WM_GETTEXT: {
      auto* buffer = reinterpret_cast<char*>(lParam);
      // Capped before narrowing, so a huge count cannot turn negative. The size includes the
      // terminator: with room for 5, Untitled is copied as Unti and a zero, and the answer is 4.
      const int32_t size = static_cast<int32_t>(std::min<WPARAM>(wParam, 0x7FFFFFFF));
      if (!buffer || size <= 0) return 0;
      const int32_t n = std::min<int32_t>(size - 1, static_cast<int32_t>(w->text.size()));
      std::memcpy(buffer, w->text.data(), static_cast<size_t>(n));
      buffer[n] = 0;
      return n;
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(w->text.size());
    case WM_SETTEXT: {
      const char* text = reinterpret_cast<const char*>(lParam);
      w->text = text ? text : "";
      if ((w->style & WS_CAPTION) == WS_CAPTION && w->visible) w->ncPaintPending = true;
      return TRUE;
    }
    case WM_SYSCOMMAND:
      // The low four bits carry a detail and are masked off: a caption press sends SC_MOVE |
      // HTCAPTION, which still has to match SC_MOVE.
      switch (wParam & 0xFFF0) {
        case SC_CLOSE:
          Deliver(hwnd, WM_CLOSE, 0, 0);
          break;
        case SC_MINIMIZE:
          ShowWindow(hwnd, SW_MINIMIZE);
          break;
        case SC_MAXIMIZE:
          ShowWindow(hwnd, SW_MAXIMIZE);
          break;
        case SC_RESTORE:
          ShowWindow(hwnd, SW_RESTORE);
          break;
        case SC_MOUSEMENU:
          TrackMenuBar(hwnd, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
          break;
        case SC_KEYMENU:
          TrackMenuBarKey(hwnd, static_cast<char>(lParam));
          break;
        case SC_MOVE:
          MoveLoop(hwnd, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
          break;
        case SC_SIZE:
          // The low bits name the edges: 1 to 8 as the hit-test codes HTLEFT to HTBOTTOMRIGHT.
          if ((wParam & 0xF) >= 1 && (wParam & 0xF) <= 8)
            SizeLoop(hwnd, static_cast<LRESULT>((wParam & 0xF) + HTLEFT - 1),
                     POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
          break;
        default:
          break;  // sizing from the keyboard and the system menu is not offered
      }
      return 0;
    case WM_SYSKEYDOWN:
      // Bit 29 of lParam is set while Alt is held. The command goes to the root window, so Alt+F4
      // pressed in a child closes its top-level window.
      if (wParam == VK_F4 && (static_cast<uintptr_t>(lParam) & (1u << 29))) {
        const HWND root = RootOf(hwnd);
        if (root) Deliver(root, WM_SYSCOMMAND, SC_CLOSE, 0);
      } else if (wParam == VK_F10) {
        const HWND root = RootOf(hwnd);
        if (root) Deliver(root, WM_SYSCOMMAND, SC_KEYMENU, 0);
      }
      return 0;
    case WM_SYSCHAR:
      // Alt with a letter: the menu of the bar that the letter underlines.
      if (wParam != 0 && wParam != ' ') {
        const HWND root = RootOf(hwnd);
        if (root) Deliver(root, WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(wParam));
      }
      return 0;
    // Turns a press on the frame into a system command, which comes back to WM_SYSCOMMAND above
    // unless the window procedure takes it. lParam keeps the screen point, from which moving and
    // sizing measure the drag.
    case WM_NCLBUTTONDOWN: {
      const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      switch (static_cast<LRESULT>(wParam)) {
        case HTCLOSE:
          Deliver(hwnd, WM_SYSCOMMAND, SC_CLOSE, lParam);
          break;
        case HTMINBUTTON:
          Deliver(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, lParam);
          break;
        case HTMAXBUTTON:
          Deliver(hwnd, WM_SYSCOMMAND, IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE, lParam);
          break;
        case HTVSCROLL:
        case HTHSCROLL:
          ScrollBarPress(hwnd, static_cast<LRESULT>(wParam), pt);
          break;
        case HTMENU:
          Deliver(hwnd, WM_SYSCOMMAND, SC_MOUSEMENU, lParam);
          break;
        case HTCAPTION:
          Deliver(hwnd, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, lParam);
          break;
        case HTLEFT:
        case HTRIGHT:
        case HTTOP:
        case HTTOPLEFT:
        case HTTOPRIGHT:
        case HTBOTTOM:
        case HTBOTTOMLEFT:
        case HTBOTTOMRIGHT:
          // Packs the edge into the low bits: HTBOTTOMRIGHT is 17 and HTLEFT is 10, so 8 is sent,
          // and WM_SYSCOMMAND turns it back with 8 + 10 - 1.
          Deliver(hwnd, WM_SYSCOMMAND, SC_SIZE | static_cast<WPARAM>(wParam - HTLEFT + 1), lParam);
          break;
        default:
          break;
      }
      return 0;
    }
    case WM_NCLBUTTONDBLCLK:
      if (static_cast<LRESULT>(wParam) == HTCAPTION && (w->style & WS_MAXIMIZEBOX) && (w->style & WS_SYSMENU))
        Deliver(hwnd, WM_SYSCOMMAND, IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE, lParam);
      else if (static_cast<LRESULT>(wParam) == HTSYSMENU)
        Deliver(hwnd, WM_SYSCOMMAND, SC_CLOSE, lParam);
      return 0;
    case WM_RBUTTONUP: {
      POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      // WM_CONTEXTMENU carries screen coordinates, while this message carries client ones;
      // WM_NCRBUTTONUP below is in screen coordinates from the start.
      ClientToScreen(hwnd, &pt);
      Deliver(hwnd, WM_CONTEXTMENU, static_cast<WPARAM>(hwnd), MAKELPARAM(pt.x, pt.y));
      return 0;
    }
    case WM_NCRBUTTONUP:
      Deliver(hwnd, WM_CONTEXTMENU, static_cast<WPARAM>(hwnd), lParam);
      return 0;
    case WM_CONTEXTMENU:
    case WM_HELP:
    case WM_MOUSEWHEEL:
      // Left unhandled, these climb from parent to parent until a window keeps the message or the
      // top is reached.
      if (w->parent) return Deliver(w->parent, msg, wParam, lParam);
      return 0;
    case WM_CANCELMODE:
      if (s.capture == hwnd) ReleaseCapture();
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    default:
      return 0;
  }
}
