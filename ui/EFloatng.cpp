/*
 * Builds floating panels and chooses at run time between a caption painted here and the system's
 * own. When IsNewWinUI() is false, creation strips WS_CAPTION, WM_NCCALCSIZE reserves a band above
 * the client area, and the other non-client cases paint it and answer hits and presses in it. A
 * press on the close box sets a tracking flag shared by all panels, and the mouse-move and
 * button-up cases act on that flag until the release clears it. Under the newer look those
 * messages go on to EPanel.
 */
#include "ui/EFloatng.h"

#include <cstring>

#include "app/EDocumnt.h"
#include "app/WndTmplt.h"
#include "core/GlobVars.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"
#include "ui/ECombo.h"

namespace {

// While tracking is set, mouse moves and the button release are consumed by the close-box code and
// do not reach EPanel.
struct FloatState {
  int32_t tracking = 0;  // one close box is tracked at a time
};

FloatState& State() {
  static FloatState state;
  return state;
}

WndTmplt* TemplateOf(const EFloatng* panel) { return AsWndTmplt(panel->tmplt); }

// A panel without a template counts as having no system menu, so its close box is neither drawn
// nor pressed.
bool HasSystemMenu(const EFloatng* panel) {
  const WndTmplt* t = TemplateOf(panel);
  return t != nullptr && WintHasSysMenu(t);
}

// A tool bar among the panel's elements leaves the caption without title.
bool HoldsToolBar(const TNode* node) {
  for (TNode* c = node->firstChild; IsNodeLink(c); c = c->next) {
    if (static_cast<CObject*>(c)->GetTag() == MakeTag("EHTL") || HoldsToolBar(c)) return true;
  }
  return false;
}

void CloseComboLists(TNode* node) {
  for (TNode* c = node->firstChild; IsNodeLink(c); c = c->next) {
    if (static_cast<CObject*>(c)->GetTag() == kTagECombo) CloseComboDropDown(static_cast<ECombo*>(c));
    CloseComboLists(c);
  }
}

void Line(HDC dc, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
}

// Raised: white top and left, black bottom and right; sunk the other way round.
void Bevel(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom, bool sunk) {
  // Stock pens are never deleted. LineTo leaves out its end pixel, which is why the right edge
  // aims at top - 1 to include the top row.
  HGDIOBJ white = GetStockObject(WHITE_PEN), black = GetStockObject(BLACK_PEN);
  HGDIOBJ old = SelectObject(dc, sunk ? black : white);
  Line(dc, right - 1, top, left, top);
  Line(dc, left, top, left, bottom - 1);
  SelectObject(dc, sunk ? white : black);
  Line(dc, left + 1, bottom, right, bottom);
  Line(dc, right, bottom, right, top - 1);
  SelectObject(dc, old);
}

}  // namespace

int32_t GetSmallCaptionHeight() { return IsNewWinUI() ? GetSystemMetrics(SM_CYSMCAPTION) : kFloatCaptionHeight; }

EPanel* CreateFloatingPanel(WndTmplt* tmplt, EWindow* nextInstance, int32_t* bounds) {
  auto* panel = CObject::New<EFloatng>();
  if (panel == nullptr) return nullptr;
  panel->closeBoxDown = 0;
  panel->sizeDelegate = nullptr;
  panel->activeLook = 1;
  // Set before the window is made, because the WM_NCCALCSIZE handler reads both sizes and Windows
  // already sends that message during creation.
  panel->frameWidth = static_cast<int16_t>(GetSystemMetrics(tmplt->sizable ? SM_CXFRAME : SM_CXBORDER));
  panel->frameHeight = static_cast<int16_t>(GetSystemMetrics(tmplt->sizable ? SM_CYFRAME : SM_CYBORDER));
  CreatePanelWindow(panel, tmplt, nextInstance, bounds);
  if (panel->window != 0 && !IsNewWinUI()) {
    // The band replaces the system caption.
    SetWindowLong(panel->window, GWL_STYLE, GetWindowLong(panel->window, GWL_STYLE) & ~static_cast<LONG>(WS_CAPTION));
    SetWindowLong(panel->window, GWL_EXSTYLE,
                  GetWindowLong(panel->window, GWL_EXSTYLE) & ~static_cast<LONG>(WS_EX_TOOLWINDOW));
    // Changed style bits reach the frame only through SWP_FRAMECHANGED, which makes Windows send
    // WM_NCCALCSIZE again.
    SetWindowPos(panel->window, 0, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  }
  // The panel is returned even when no window came of it, so callers must check window as well as
  // the pointer.
  return panel;
}

TypeTag EFloatng::GetTag() const { return kTagEFloatng; }

// Only the pointer is stored. A delegate that does not also derive from SizeMessageFilter is
// skipped by the casts in HandleMessage, and null removes it.
void EFloatng::SetSizeDelegate(EWindow* delegate) { sizeDelegate = delegate; }

void EFloatng::HandleCommand(int32_t command) {
  if (EDocumnt* document = GetActiveDocument()) document->HandleCommand(command);
  else EPanel::HandleCommand(command);
}

RECT EFloatng::CaptionBand() const {
  RECT w{};
  GetWindowRect(window, &w);
  const int32_t last = w.right - w.left - 1;
  // A window 200 wide with a frame of 4 gives left 4, top 4, right 195 and bottom 17, which is 14
  // rows counted inclusively.
  return RECT{frameWidth, frameHeight, last - frameWidth, frameHeight + kFloatCaptionHeight - 1};
}

bool EFloatng::InCloseBox(int32_t x, int32_t y) const {
  // Client row 0 lies just below the band, so the band's rows are negative and -1 is its lowest.
  return x >= 0 && x <= GetSystemMetrics(SM_CXSIZE) + frameWidth - 1 && y >= -13 && y <= -1;
}

void EFloatng::PaintCaption(HDC dc) {
  RECT band = CaptionBand();
  // FillRect leaves out the right and bottom edges while the band is inclusive, hence the added 1.
  RECT fill{band.left, band.top, band.right + 1, band.bottom + 1};
  FillRect(dc, &fill, GetSysColorBrush(activeLook ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
  if (!HoldsToolBar(this)) {
    LOGFONT lf{};
    // A negative height asks for characters of 10 pixels, not a cell of 10 pixels.
    lf.lfHeight = -10;
    lf.lfWeight = 700;
    HFONT font = CreateFontIndirect(&lf);
    HGDIOBJ oldFont = SelectObject(dc, font);
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    char title[256] = "";
    GetWindowText(window, title, sizeof title);
    RECT text{band.left, band.top + 2 - tm.tmInternalLeading, band.right, band.bottom};
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(activeLook ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
    DrawText(dc, title, -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SelectObject(dc, oldFont);
    DeleteObject(font);
  }
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
  Line(dc, band.left, band.bottom, band.right + 1, band.bottom);
  SelectObject(dc, oldPen);
  // The last row keeps the black line just drawn, so the bevels stop short of it.
  band.right -= 1;
  band.bottom -= 1;
  if (HasSystemMenu(this)) {
    const int32_t boxRight = band.left + GetSystemMetrics(SM_CXSIZE);
    Bevel(dc, band.left, band.top, boxRight, band.bottom, closeBoxDown != 0);
    band.left = boxRight + 1;
  }
  Bevel(dc, band.left, band.top, band.right, band.bottom, false);
}

LRESULT EFloatng::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  const bool oldLook = !IsNewWinUI();
  FloatState& s = State();
  // The casts keep the sign: screen coordinates are negative on a monitor left of or above the
  // main one, and client coordinates are negative over the caption.
  const auto x = static_cast<int16_t>(lParam & 0xFFFF), y = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
  switch (message) {
    case WM_NCCALCSIZE: {
      if (!oldLook) break;
      // The rectangle comes in as the window and goes out as the client area. With a frame of 4, a
      // window of 0, 0, 200, 100 becomes 4, 18, 196, 96.
      RECT* r = wParam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0] : reinterpret_cast<RECT*>(lParam);
      if (r == nullptr) return 0;
      r->left += frameWidth;
      r->top += frameHeight + kFloatCaptionHeight;
      r->right -= frameWidth;
      r->bottom -= frameHeight;
      return 0;
    }
    case WM_NCHITTEST: {
      const LRESULT hit = EPanel::HandleMessage(message, wParam, lParam);
      if (!oldLook || (hit != HTNOWHERE && hit != HTBORDER)) return hit;
      RECT w{};
      GetWindowRect(window, &w);
      // Answering HTCAPTION lets the default handling drag the panel by the band, and is also what
      // the WM_NCLBUTTONDOWN case waits for.
      return y - w.top <= frameHeight + kFloatCaptionHeight ? HTCAPTION : hit;
    }
    case WM_NCPAINT:
    case WM_NCACTIVATE: {
      if (!oldLook) {
        // The panel always looks active.
        if (message == WM_NCACTIVATE && wParam == 0 && activeLook) wParam = 1;
        break;
      }
      // The inherited painting goes first so that the band ends up on top of it.
      if (message == WM_NCPAINT) EPanel::HandleMessage(message, wParam, lParam);
      if (HDC dc = GetWindowDC(window)) {
        PaintCaption(dc);
        ReleaseDC(window, dc);
      }
      // A nonzero answer to WM_NCACTIVATE lets the activation change go ahead.
      return message == WM_NCACTIVATE ? 1 : 0;
    }
    case WM_NCLBUTTONDOWN: {
      if (!oldLook || wParam != static_cast<WPARAM>(HTCAPTION) || s.tracking || !HasSystemMenu(this)) break;
      RECT w{};
      GetWindowRect(window, &w);
      if (x - w.left >= GetSystemMetrics(SM_CXSIZE) + frameWidth) break;
      // With the capture, moves and the release arrive as client messages even over the caption or
      // outside the window, which is why InCloseBox takes client coordinates.
      SetCapture(window);
      s.tracking = 1;
      closeBoxDown = 1;
      SendMessage(window, WM_NCPAINT, 1, 0);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (oldLook && s.tracking) {
        const int32_t down = InCloseBox(x, y) ? 1 : 0;
        if (down != closeBoxDown) {
          closeBoxDown = down;
          SendMessage(window, WM_NCPAINT, 1, 0);
        }
        return 0;
      }
      break;
    case WM_LBUTTONUP:
      if (oldLook && s.tracking) {
        // The state is cleared before WM_CLOSE is sent, since closing may destroy the panel; no
        // member is used after that send.
        s.tracking = 0;
        closeBoxDown = 0;
        ReleaseCapture();
        if (InCloseBox(x, y)) SendMessage(window, WM_CLOSE, 0, 0);
        else SendMessage(window, WM_NCPAINT, 1, 0);
        return 0;
      }
      break;
    case WM_WINDOWPOSCHANGING:
      // This message also comes for changes of stacking order or visibility, so those close open
      // lists too.
      CloseComboLists(this);
      if (auto* filter = dynamic_cast<SizeMessageFilter*>(sizeDelegate)) filter->FilterSizeMessage(message, lParam);
      break;
    case WM_SIZE: {
      const LRESULT result = EPanel::HandleMessage(message, wParam, lParam);
      RedrawWindow(window, nullptr, 0, RDW_FRAME | RDW_INVALIDATE);
      return result;
    }
    case WM_ERASEBKGND: {
      RECT r{};
      GetClientRect(window, &r);
      FillRect(static_cast<HDC>(wParam), &r, GetSysColorBrush(COLOR_BTNFACE));
      return 1;
    }
    case WM_GETMINMAXINFO: {
      const LRESULT result = EPanel::HandleMessage(message, wParam, lParam);
      // The delegate runs after EPanel and has the last word on the limits. Without one, the least
      // width is only ever lowered: with SM_CXSIZE at 18, 112 becomes 36 and 30 stays.
      if (auto* filter = dynamic_cast<SizeMessageFilter*>(sizeDelegate)) {
        filter->FilterSizeMessage(message, lParam);
        return result;
      }
      auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
      const int32_t least = 2 * GetSystemMetrics(SM_CXSIZE);
      if (info != nullptr && info->ptMinTrackSize.x > least) info->ptMinTrackSize.x = least;
      return result;
    }
    default:
      break;
  }
  return EPanel::HandleMessage(message, wParam, lParam);
}
