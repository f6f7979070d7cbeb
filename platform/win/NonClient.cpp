// The non-client area: frames, captions with their buttons, the menu bar, the
// window's own scroll bars and the client edge, drawn the way the hit test of
// DefWindowProc reads them.

#include <algorithm>
#include <cstring>

#include "platform/win/Gdi.h"
#include "platform/win/Win.h"
#include "platform/win/WinState.h"

namespace win {

namespace {

// Draws the parts of a window outside its client area, in coordinates that start at the window's
// own top left corner. PaintNonClient drives it: frame first, then caption and menu bar, then
// scroll bars and the sunken client edge, since later parts go on top of the frame fill. Sizes
// come from the record's styles through FrameWidth, CaptionHeight and MenuBarRect, and the insets
// in the record give the client rectangle. MenuBarLayout decides which menu items are shown and
// where, and PaintMenuBar draws exactly those boxes. A window with a parent ends by having the
// siblings above it repainted.
HBRUSH Sys(int32_t index) { return GetSysColorBrush(index); }

// LineTo leaves out its end point, so a line from x 4 to x 9 covers pixels 4 to 8. The glyph
// coordinates below count on this.
void Line(HDC dc, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
}

// Fills a rectangle one pixel high, with x1 excluded: 0 to 10 covers pixels 0 to 9. The brush
// lives only for this call.
void HLine(HDC dc, int32_t x0, int32_t x1, int32_t y, COLORREF c) {
  const RECT r{x0, y, x1, y + 1};
  const HBRUSH b = CreateSolidBrush(c);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

void VLine(HDC dc, int32_t x, int32_t y0, int32_t y1, COLORREF c) {
  const RECT r{x, y0, x + 1, y1};
  const HBRUSH b = CreateSolidBrush(c);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

// A raised or sunken edge one pixel wide along the inside of `r`.
void Bevel(HDC dc, const RECT& r, COLORREF topLeft, COLORREF bottomRight) {
  // The top and left lines stop one pixel short, and the bottom and right lines take both shared
  // corners. In a 10 by 10 box at the origin, pixels (9,0) and (0,9) therefore get the bottom
  // right colour.
  HLine(dc, r.left, r.right - 1, r.top, topLeft);
  VLine(dc, r.left, r.top, r.bottom - 1, topLeft);
  HLine(dc, r.left, r.right, r.bottom - 1, bottomRight);
  VLine(dc, r.right - 1, r.top, r.bottom, bottomRight);
}

// The face fill has to come first, because the two nested bevels are drawn over its outer two
// pixels.
void RaisedBox(HDC dc, const RECT& r) {
  FillRect(dc, &r, Sys(COLOR_BTNFACE));
  Bevel(dc, r, GetSysColor(COLOR_3DLIGHT), GetSysColor(COLOR_3DDKSHADOW));
  Bevel(dc, RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, GetSysColor(COLOR_BTNHIGHLIGHT),
        GetSysColor(COLOR_BTNSHADOW));
}

enum class Glyph { kClose, kMaximize, kRestore, kMinimize };

void CaptionButton(HDC dc, const RECT& r, Glyph glyph, bool enabled) {
  RaisedBox(dc, r);
  const HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  const HGDIOBJ old = SelectObject(dc, pen);
  const int32_t cx = (r.left + r.right) / 2;
  const int32_t cy = (r.top + r.bottom) / 2;
  switch (glyph) {
    case Glyph::kClose:
      // Each diagonal is drawn twice, one pixel apart, for a thicker stroke. With the end point
      // left out, both diagonals of the first pass span columns cx - 4 to cx + 3, which keeps the
      // cross symmetric.
      for (int32_t d = 0; d < 2; ++d) {
        Line(dc, cx - 4 + d, cy - 4, cx + 4 + d, cy + 4);
        Line(dc, cx + 3 + d, cy - 4, cx - 5 + d, cy + 4);
      }
      break;
    case Glyph::kMaximize: {
      const RECT box{cx - 5, cy - 4, cx + 4, cy + 4};
      FrameRect(dc, &box, enabled ? Sys(COLOR_BTNTEXT) : Sys(COLOR_GRAYTEXT));
      // Doubles the top line of the box, so that it reads as a window with a title bar.
      Line(dc, box.left, box.top + 1, box.right, box.top + 1);
      break;
    }
    case Glyph::kRestore: {
      const RECT back{cx - 2, cy - 5, cx + 5, cy + 1};
      const RECT front{cx - 5, cy - 2, cx + 2, cy + 4};
      FrameRect(dc, &back, enabled ? Sys(COLOR_BTNTEXT) : Sys(COLOR_GRAYTEXT));
      // The front box is filled before it is framed, to hide the corner of the back box that lies
      // behind it.
      FillRect(dc, &front, Sys(COLOR_BTNFACE));
      FrameRect(dc, &front, enabled ? Sys(COLOR_BTNTEXT) : Sys(COLOR_GRAYTEXT));
      break;
    }
    case Glyph::kMinimize:
      Line(dc, cx - 4, cy + 3, cx + 3, cy + 3);
      Line(dc, cx - 4, cy + 4, cx + 3, cy + 4);
      break;
  }
  // The pen must be out of the device context before it is deleted.
  SelectObject(dc, old);
  DeleteObject(pen);
}

// WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so both bits are compared. A plain nonzero
// test would give every bordered window a caption.
bool HasCaption(const WindowRec& w) { return (w.style & WS_CAPTION) == WS_CAPTION; }

// Zero without a caption, so callers can add it to the frame width unconditionally.
int32_t CaptionHeight(const WindowRec& w) {
  return HasCaption(w) ? GetSystemMetrics((w.exStyle & WS_EX_TOOLWINDOW) ? SM_CYSMCAPTION : SM_CYCAPTION) : 0;
}

void PaintCaption(HDC dc, const WindowRec& w, int32_t width, int32_t b) {
  const int32_t height = CaptionHeight(w);
  const bool tool = (w.exStyle & WS_EX_TOOLWINDOW) != 0;
  // The caption proper is one line shorter than its metric: the last line parts it from what follows.
  const RECT bar{b, b, width - b, b + height - 1};
  FillRect(dc, &bar, Sys(w.frameActive ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
  HLine(dc, b, width - b, b + height - 1, GetSysColor(COLOR_BTNFACE));
  const int32_t button = GetSystemMetrics(SM_CXSIZE);
  // The right limit of the space still free; each button moves it left. With width 200, b 4 and a
  // button width of 18, the cells end at 196, 178 and 160, edge finishes at 142, and the title
  // stops at 140.
  int32_t edge = width - b;
  if (w.style & WS_SYSMENU) {
    // The buttons sit where the hit test finds them, each drawn two pixels inside its cell.
    auto cell = [&](int32_t right) { return RECT{right - button + 2, b + 2, right - 2, b + height - 3}; };
    CaptionButton(dc, cell(edge), Glyph::kClose, true);
    edge -= button;
    // Either style brings both buttons, and the one whose style is missing is drawn grey. A tool
    // window gets the close button alone.
    if (!tool && (w.style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX))) {
      CaptionButton(dc, cell(edge), w.show == Show::kMaximized ? Glyph::kRestore : Glyph::kMaximize,
                    (w.style & WS_MAXIMIZEBOX) != 0);
      edge -= button;
      CaptionButton(dc, cell(edge), Glyph::kMinimize, (w.style & WS_MINIMIZEBOX) != 0);
      edge -= button;
    }
  }
  LOGFONT lf{};
  // A negative height asks for the character height rather than the cell height.
  lf.lfHeight = tool ? -10 : -12;
  lf.lfWeight = FW_BOLD;
  // The structure starts zeroed and the last element is never written, so the name stays
  // terminated.
  std::strncpy(lf.lfFaceName, "DejaVu Sans", LF_FACESIZE - 1);
  const HFONT font = CreateFontIndirect(&lf);
  const HGDIOBJ old = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(w.frameActive ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
  RECT text{b + 4, b, edge - 2, b + height - 1};
  // DT_NOPREFIX shows an ampersand in the title as it is; the menu items leave the flag out, so
  // there it marks the underlined letter.
  DrawText(dc, w.text.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  SelectObject(dc, old);
  DeleteObject(font);
}

void PaintMenuBar(HDC dc, const WindowRec& w) {
  const RECT bar = MenuBarRect(w);
  FillRect(dc, &bar, Sys(COLOR_MENU));
  auto it = S().menus.find(w.menu);
  if (it == S().menus.end()) return;
  const HGDIOBJ old = SelectObject(dc, MenuFont());
  SetBkMode(dc, TRANSPARENT);
  for (const MenuItemBox& box : MenuBarLayout(w)) {
    // The index counts in the menu's full item list, separators included, and not in the layout.
    const MenuItem& item = it->second->items[box.index];
    RECT r = box.rect;
    const bool hilite = (item.flags & MF_HILITE) != 0;
    if (hilite) FillRect(dc, &r, Sys(COLOR_HIGHLIGHT));
    // Grey wins over highlight: a disabled item that is highlighted gets the highlight background
    // but grey text.
    SetTextColor(dc, GetSysColor((item.flags & MF_GRAYED) ? COLOR_GRAYTEXT
                                 : hilite                 ? COLOR_HIGHLIGHTTEXT
                                                          : COLOR_MENUTEXT));
    DrawText(dc, item.text.c_str(), -1, &r, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
  }
  SelectObject(dc, old);
}

}  // namespace

// The order of the tests matters. A captioned window also carries the WS_BORDER bit, so testing
// that first would give it the thin border instead of the dialog frame.
int32_t FrameWidth(const WindowRec& w) {
  if (w.style & WS_THICKFRAME) return GetSystemMetrics(SM_CXFRAME);
  if ((w.style & WS_DLGFRAME) || (w.exStyle & WS_EX_DLGMODALFRAME)) return GetSystemMetrics(SM_CXDLGFRAME);
  if (w.style & WS_BORDER) return GetSystemMetrics(SM_CXBORDER);
  return 0;
}

// A stock font: select it, but do not delete it.
uint32_t MenuFont() { return GetStockObject(DEFAULT_GUI_FONT); }

// In window coordinates. Without a menu, or for a window with a parent, the rectangle has no
// height but still marks the line below the caption.
RECT MenuBarRect(const WindowRec& w) {
  const int32_t b = FrameWidth(w);
  const int32_t width = w.rect.right - w.rect.left;
  const int32_t top = b + CaptionHeight(w);
  if (w.parent || !w.menu) return RECT{b, top, width - b, top};
  return RECT{b, top, width - b, top + GetSystemMetrics(SM_CYMENU)};
}

std::vector<MenuItemBox> MenuBarLayout(const WindowRec& w) {
  std::vector<MenuItemBox> out;
  auto it = S().menus.find(w.menu);
  if (w.parent || it == S().menus.end()) return out;
  const RECT bar = MenuBarRect(w);
  // This memory context is only for measuring; nothing is drawn to it.
  const HDC dc = CreateCompatibleDC(0);
  const HGDIOBJ old = SelectObject(dc, MenuFont());
  int32_t x = bar.left;
  const auto& items = it->second->items;
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].flags & MF_SEPARATOR) continue;
    RECT r{0, 0, 0, 0};
    // DT_CALCRECT sets r to the size of the text without drawing. The 12 extra pixels become 6 on
    // each side, as the text is drawn centred.
    DrawText(dc, items[i].text.c_str(), -1, &r, DT_SINGLELINE | DT_CALCRECT);
    const int32_t width = (r.right - r.left) + 12;
    // Items that do not fit on the bar are not shown (one row only).
    if (x + width > bar.right && x > bar.left) break;
    // The first item is kept even if it is too wide. On a bar from 4 to 104, an item 60 wide takes
    // 4 to 64, and a next one of 50 would reach 114 and ends the row.
    out.push_back(MenuItemBox{RECT{x, bar.top, x + width, bar.bottom}, i});
    x += width;
  }
  SelectObject(dc, old);
  DeleteDC(dc);
  return out;
}

void PaintNonClient(HWND hwnd) {
  WindowRec* w = FindQuiet(hwnd);
  if (!w || !w->visible) return;
  const HDC dc = GetWindowDC(hwnd);
  if (!dc) return;
  const int32_t width = w->rect.right - w->rect.left;
  const int32_t height = w->rect.bottom - w->rect.top;
  const int32_t b = FrameWidth(*w);
  if (b == 1) {
    const RECT all{0, 0, width, height};
    FrameRect(dc, &all, Sys(COLOR_WINDOWFRAME));
  } else if (b > 0) {
    // A raised frame: the outer two lines bevelled, the rest the face colour.
    // Only around the client area: the client and its children keep their pixels.
    const RECT all{0, 0, width, height};
    const RECT& in = w->insets;
    const HBRUSH border = Sys(w->frameActive ? COLOR_ACTIVEBORDER : COLOR_INACTIVEBORDER);
    // Top and bottom strips run the full width and the side strips fit between them, so none
    // overlap. For a 100 by 80 window with insets of 4 and a top of 23, the left strip is {0, 23,
    // 4, 76}.
    const RECT strips[4] = {{0, 0, width, in.top},
                            {0, height - in.bottom, width, height},
                            {0, in.top, in.left, height - in.bottom},
                            {width - in.right, in.top, width, height - in.bottom}};
    for (const RECT& strip : strips)
      if (strip.left < strip.right && strip.top < strip.bottom) FillRect(dc, &strip, border);
    Bevel(dc, all, GetSysColor(COLOR_3DLIGHT), GetSysColor(COLOR_3DDKSHADOW));
    Bevel(dc, RECT{1, 1, width - 1, height - 1}, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
  }
  // A minimized window keeps its caption but shows no menu bar, scroll bars or client edge.
  if (w->show != Show::kMinimized || HasCaption(*w)) {
    if (HasCaption(*w)) PaintCaption(dc, *w, width, b);
    if (!w->parent && w->menu && w->show != Show::kMinimized) PaintMenuBar(dc, *w);
  }
  if (w->show != Show::kMinimized) {
    const RECT client{w->insets.left, w->insets.top, width - w->insets.right, height - w->insets.bottom};
    int32_t right = client.right;
    int32_t bottom = client.bottom;
    const int32_t vs = GetSystemMetrics(SM_CXVSCROLL);
    const int32_t hs = GetSystemMetrics(SM_CYHSCROLL);
    // The bars lie just outside the client rectangle, so the insets must already include their
    // width.
    if (w->style & WS_VSCROLL) DrawScrollBar(dc, RECT{right, client.top, right + vs, bottom}, true, w->vscroll, !w->disabled, 0);
    if (w->style & WS_HSCROLL) DrawScrollBar(dc, RECT{client.left, bottom, right, bottom + hs}, false, w->hscroll, !w->disabled, 0);
    if ((w->style & WS_VSCROLL) && (w->style & WS_HSCROLL)) {
      const RECT corner{right, bottom, right + vs, bottom + hs};
      FillRect(dc, &corner, Sys(COLOR_BTNFACE));
    }
    // The edge encloses the scroll bars too: with a client from 10 to 110, an edge of 2 and a bar
    // of 16, it runs from 8 to 128. Dark colours at the top left make it look sunken.
    if (w->exStyle & WS_EX_CLIENTEDGE) {
      const int32_t e = GetSystemMetrics(SM_CXEDGE);
      const RECT outer{client.left - e, client.top - e, right + e + ((w->style & WS_VSCROLL) ? vs : 0),
                       bottom + e + ((w->style & WS_HSCROLL) ? hs : 0)};
      Bevel(dc, outer, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
      Bevel(dc, RECT{outer.left + 1, outer.top + 1, outer.right - 1, outer.bottom - 1},
            GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_3DLIGHT));
    }
  }
  ReleaseDC(hwnd, dc);
  // Drawing a child's frame may have gone over siblings that lie above it, so they are made due
  // again. The record is looked up afresh by handle.
  if (const WindowRec* again = FindQuiet(hwnd); again && again->parent)
    RepaintCovering(hwnd, WindowScreenRect(*again));
}

}  // namespace win
