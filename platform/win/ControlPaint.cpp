// How the system controls look: buttons, check boxes, radio buttons, group boxes,
// static texts, edit fields, list boxes, combo boxes and scroll bars, in the
// colours the parent hands out through its colour message.

#include <algorithm>

#include "platform/win/Gdi.h"
#include "platform/win/Win.h"
#include "platform/win/WinState.h"

namespace win {

namespace {

// System colour brushes belong to the system: the painters here select them and fill with them but
// do not delete them.
HBRUSH Sys(int32_t index) { return GetSysColorBrush(index); }

// LineTo stops one pixel short of its end point and leaves the pen position there, so callers
// continue a path with a bare LineTo and aim one pixel past the last pixel they want.
void Line(HDC dc, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
}

// A raised (or, pushed, sunken) three-dimensional edge inside `r`.
void Edge(HDC dc, const RECT& r, bool sunken) {
  // The same strokes serve both looks; only the colours swap. Raised has the highlight at the left
  // and top and the dark shadow at the right and bottom; sunken has the shadow at the left and top
  // and the highlight opposite.
  const HPEN light = CreatePen(PS_SOLID, 1, GetSysColor(sunken ? COLOR_BTNSHADOW : COLOR_BTNHIGHLIGHT));
  const HPEN dark = CreatePen(PS_SOLID, 1, GetSysColor(sunken ? COLOR_BTNHIGHLIGHT : COLOR_3DDKSHADOW));
  const HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
  const HGDIOBJ old = SelectObject(dc, light);
  Line(dc, r.left, r.bottom - 1, r.left, r.top);
  LineTo(dc, r.right - 1, r.top);
  SelectObject(dc, dark);
  Line(dc, r.left, r.bottom - 1, r.right - 1, r.bottom - 1);
  // Ends at top - 1 because the end point is not drawn; the corner pixel at the top right is this
  // line's last one.
  LineTo(dc, r.right - 1, r.top - 1);
  if (!sunken) {
    SelectObject(dc, shadow);
    Line(dc, r.left + 1, r.bottom - 2, r.right - 2, r.bottom - 2);
    LineTo(dc, r.right - 2, r.top);
  }
  // The pens have to be out of the device context before they are deleted, so the old one goes
  // back first.
  SelectObject(dc, old);
  DeleteObject(light);
  DeleteObject(dark);
  DeleteObject(shadow);
}

}  // namespace

// Prepares the device context for a control and returns the background brush. Defaults for text
// colour, background colour and font go in first, so that whatever the parent sets while it
// handles the colour message wins. Callers only fill with the brush and do not delete it, as it
// belongs to the parent or the system.
HBRUSH ControlColours(HWND hwnd, HDC dc, UINT colourMsg) {
  const bool window = colourMsg == WM_CTLCOLOREDIT || colourMsg == WM_CTLCOLORLISTBOX;
  SetTextColor(dc, GetSysColor(window ? COLOR_WINDOWTEXT : COLOR_BTNTEXT));
  SetBkColor(dc, GetSysColor(window ? COLOR_WINDOW : COLOR_BTNFACE));
  WindowRec* w = FindQuiet(hwnd);
  // WM_SETFONT stores any handle it is given, so the handle is checked here to be a font;
  // otherwise the system font is used.
  SelectObject(dc, w && w->font && GetObjectType(w->font) == OBJ_FONT ? w->font : GetStockObject(SYSTEM_FONT));
  HBRUSH brush = 0;
  if (w && w->parent)
    brush = static_cast<HBRUSH>(Deliver(w->parent, colourMsg, static_cast<WPARAM>(dc), static_cast<LPARAM>(hwnd)));
  if (!brush || GetObjectType(brush) != OBJ_BRUSH) {
    brush = Sys(colourMsg == WM_CTLCOLORSCROLLBAR ? COLOR_SCROLLBAR : window ? COLOR_WINDOW : COLOR_BTNFACE);
  }
  return brush;
}

// Expects the font and text colour that ControlColours set up. The type decides the picture: push
// buttons and group boxes return early, and whatever type is left is drawn as a check box or a
// radio button.
void PaintButton(HWND hwnd, HDC dc, HBRUSH brush, DWORD style, const std::string& text, WPARAM check, bool pushed,
                 bool focus) {
  RECT r;
  GetClientRect(hwnd, &r);
  const DWORD type = style & BS_TYPEMASK;
  const bool enabled = IsWindowEnabled(hwnd);
  SetBkMode(dc, TRANSPARENT);
  if (!enabled) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) {
    FillRect(dc, &r, Sys(COLOR_BTNFACE));
    RECT face = r;
    if (type == BS_DEFPUSHBUTTON) {
      FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
      face = RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    }
    Edge(dc, face, pushed);
    RECT t = face;
    if (pushed) t = RECT{t.left + 1, t.top + 1, t.right + 1, t.bottom + 1};
    DrawText(dc, text.c_str(), -1, &t, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    if (focus) {
      RECT f{face.left + 3, face.top + 3, face.right - 3, face.bottom - 3};
      DrawFocusRect(dc, &f);
    }
    return;
  }
  if (type == BS_GROUPBOX) {
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    // The frame's top line runs through the middle of the title: with a text height of 16 it
    // starts 8 pixels down.
    const int32_t mid = tm.tmHeight / 2;
    const HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    const HGDIOBJ oldPen = SelectObject(dc, shadow);
    const HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, r.left, r.top + mid, r.right, r.bottom);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(shadow);
    if (!text.empty()) {
      RECT t{r.left + 8, r.top, r.right - 8, r.top + tm.tmHeight};
      RECT need = t;
      // DT_CALCRECT draws nothing; it fits `need` to the title's size. The brush then erases just
      // that stretch of the frame line, and the title goes into the gap.
      DrawText(dc, text.c_str(), -1, &need, DT_SINGLELINE | DT_CALCRECT);
      t.right = std::min(t.right, need.right + 2);
      FillRect(dc, &t, brush);
      t.left += 1;
      DrawText(dc, text.c_str(), -1, &t, DT_SINGLELINE);
    }
    return;
  }
  // Check boxes and radio buttons: the mark at the left, the text beside it.
  FillRect(dc, &r, brush);
  const int32_t size = 13;
  // Centres the 13-pixel mark: in a control 21 high it runs from 4 to 17.
  const int32_t top = (r.bottom - size) / 2;
  const RECT box{r.left, top, r.left + size, top + size};
  const bool radio = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
  const HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
  const HGDIOBJ oldBrush = SelectObject(dc, enabled ? GetStockObject(WHITE_BRUSH) : Sys(COLOR_BTNFACE));
  if (radio) {
    Ellipse(dc, box.left, box.top, box.right, box.bottom);
    if (check == BST_CHECKED) {
      SelectObject(dc, GetStockObject(BLACK_BRUSH));
      Ellipse(dc, box.left + 4, box.top + 4, box.right - 4, box.bottom - 4);
    }
  } else {
    Rectangle(dc, box.left, box.top, box.right, box.bottom);
    if (check == BST_INDETERMINATE) {
      RECT in{box.left + 2, box.top + 2, box.right - 2, box.bottom - 2};
      FillRect(dc, &in, Sys(COLOR_BTNSHADOW));
    } else if (check == BST_CHECKED) {
      // The tick is one bent stroke drawn twice, the second a pixel lower, which makes it two
      // pixels thick.
      for (int32_t k = 0; k < 2; ++k) {
        Line(dc, box.left + 3, box.top + 5 + k, box.left + 5, box.top + 7 + k);
        LineTo(dc, box.left + 10, box.top + 2 + k);
      }
    }
  }
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  RECT t{box.right + 4, r.top, r.right, r.bottom};
  DrawText(dc, text.c_str(), -1, &t, DT_SINGLELINE | DT_VCENTER);
  if (focus && !text.empty()) {
    RECT need = t;
    DrawText(dc, text.c_str(), -1, &need, DT_SINGLELINE | DT_CALCRECT);
    RECT f{t.left - 1, (r.bottom - (need.bottom - need.top)) / 2 - 1, std::min(t.right, need.right + 1),
           (r.bottom + (need.bottom - need.top)) / 2 + 1};
    DrawFocusRect(dc, &f);
  }
}

void PaintStatic(HWND hwnd, HDC dc, HBRUSH brush, DWORD style, const std::string& text) {
  RECT r;
  GetClientRect(hwnd, &r);
  FillRect(dc, &r, brush);
  SetBkMode(dc, TRANSPARENT);
  if (!IsWindowEnabled(hwnd)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  // The lowest two style bits are read as a number; 3 is neither centre nor right and falls to
  // left.
  const UINT align = (style & 0x3) == SS_CENTER ? DT_CENTER : (style & 0x3) == SS_RIGHT ? DT_RIGHT : DT_LEFT;
  DrawText(dc, text.c_str(), -1, &r, align | DT_WORDBREAK | DT_EXPANDTABS);
}

// A single-line field is drawn in layers: the whole text, then either the selection over it or the
// caret. `lo` and `hi` bound the selection in characters, and the caret is taken to be at `hi`.
void PaintEdit(HWND hwnd, HDC dc, HBRUSH brush, DWORD style, const std::string& text, int32_t lo, int32_t hi,
               bool focus) {
  RECT r;
  GetClientRect(hwnd, &r);
  FillRect(dc, &r, brush);
  SetBkMode(dc, TRANSPARENT);
  if (!IsWindowEnabled(hwnd)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  RECT t{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
  if (style & ES_MULTILINE) {
    DrawText(dc, text.c_str(), -1, &t, DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
    return;
  }
  const int32_t n = static_cast<int32_t>(text.size());
  // The text may have become shorter than the stored selection. `hi` is clamped against the new
  // `lo`, so the lengths below cannot be negative.
  lo = std::clamp(lo, 0, n);
  hi = std::clamp(hi, lo, n);
  SIZE before{}, upto{}, caret{};
  GetTextExtentPoint32(dc, text.c_str(), lo, &before);
  GetTextExtentPoint32(dc, text.c_str(), hi, &upto);
  GetTextExtentPoint32(dc, text.c_str(), hi, &caret);
  // Long texts scroll so the caret stays in sight.
  const int32_t shift = std::max(0, caret.cx - (t.right - t.left) + 2);
  const int32_t x = t.left - shift;
  // A shifted text starts left of the field, so drawing is clipped to the inner rectangle.
  IntersectClipRect(dc, t.left, t.top, t.right, t.bottom);
  TextOut(dc, x, t.top, text.c_str(), n);
  if (focus && hi > lo) {
    RECT sel{x + before.cx, t.top, x + upto.cx, t.bottom};
    FillRect(dc, &sel, Sys(COLOR_HIGHLIGHT));
    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    TextOut(dc, x + before.cx, t.top, text.c_str() + lo, hi - lo);
  } else if (focus && IsWindowEnabled(hwnd)) {
    // The caret: a steady line one pixel wide, the height of the text, where typing goes.
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    RECT bar{x + caret.cx, t.top, x + caret.cx + 1, std::min(t.bottom, t.top + tm.tmHeight)};
    FillRect(dc, &bar, Sys(COLOR_WINDOWTEXT));
  }
}

// `texts` and `selected` run in step and need the same length. Rows start at `top` and stop at the
// first one that would begin below the client area.
void PaintList(HWND hwnd, HDC dc, HBRUSH brush, const std::vector<std::string>& texts,
               const std::vector<bool>& selected, int32_t top, int32_t itemHeight, int32_t current, bool focus) {
  RECT r;
  GetClientRect(hwnd, &r);
  FillRect(dc, &r, brush);
  SetBkMode(dc, TRANSPARENT);
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  // The parent may have chosen the text colour; it is kept because selected rows change it and the
  // next plain row needs it back.
  const COLORREF ink = GetTextColor(dc);
  itemHeight = std::max(1, itemHeight);
  for (int32_t i = std::max(0, top); i < static_cast<int32_t>(texts.size()); ++i) {
    const int32_t y = (i - top) * itemHeight;
    if (y >= r.bottom) break;
    RECT item{0, y, r.right, y + itemHeight};
    if (selected[static_cast<size_t>(i)]) {
      FillRect(dc, &item, Sys(COLOR_HIGHLIGHT));
      SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    } else {
      SetTextColor(dc, ink);
    }
    const std::string& s = texts[static_cast<size_t>(i)];
    TextOut(dc, 2, y + (itemHeight - tm.tmHeight) / 2, s.c_str(), static_cast<int32_t>(s.size()));
    if (focus && i == current) DrawFocusRect(dc, &item);
  }
}

void PaintCombo(HWND hwnd, HDC dc, HBRUSH brush, const std::string& text, bool focus) {
  RECT r;
  GetClientRect(hwnd, &r);
  FillRect(dc, &r, brush);
  const int32_t arrow = std::min(GetSystemMetrics(SM_CXVSCROLL), r.right / 2);
  RECT button{r.right - arrow, r.top, r.right, r.bottom};
  FillRect(dc, &button, Sys(COLOR_BTNFACE));
  Edge(dc, button, false);
  const int32_t cx = (button.left + button.right) / 2;
  const int32_t cy = (button.top + button.bottom) / 2;
  const POINT tri[3] = {{cx - 3, cy - 1}, {cx + 4, cy - 1}, {cx, cy + 3}};
  const HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
  const HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
  Polygon(dc, tri, 3);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  RECT t{r.left + 2, r.top, button.left - 1, r.bottom};
  SetBkMode(dc, TRANSPARENT);
  if (focus) {
    FillRect(dc, &t, Sys(COLOR_HIGHLIGHT));
    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
  }
  DrawText(dc, text.c_str(), -1, &t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

// Positions are distances along the bar, and `box` turns them into rectangles for either
// direction, so the arithmetic for arrows, track and thumb is written once.
void DrawScrollBar(HDC dc, const RECT& r, bool vertical, const ScrollState& s, bool enabled, HBRUSH track) {
  const int32_t length = vertical ? r.bottom - r.top : r.right - r.left;
  const int32_t arrow = std::min(GetSystemMetrics(vertical ? SM_CYVSCROLL : SM_CXHSCROLL), length / 2);
  auto box = [&](int32_t from, int32_t size) {
    return vertical ? RECT{r.left, r.top + from, r.right, r.top + from + size}
                    : RECT{r.left + from, r.top, r.left + from + size, r.bottom};
  };
  // The track between the arrows: the bar's colour lightened halfway to the
  // highlight, as the classic dithered track looks, unless the parent gave its own.
  const RECT between = box(arrow, std::max(0, length - 2 * arrow));
  if (track) {
    FillRect(dc, &between, track);
  } else {
    const COLORREF bar = GetSysColor(COLOR_SCROLLBAR), light = GetSysColor(COLOR_BTNHIGHLIGHT);
    const HBRUSH lit = CreateSolidBrush(RGB((GetRValue(bar) + GetRValue(light)) / 2,
                                            (GetGValue(bar) + GetGValue(light)) / 2,
                                            (GetBValue(bar) + GetBValue(light)) / 2));
    FillRect(dc, &between, lit);
    DeleteObject(lit);
  }
  const int32_t span = s.max - s.min;
  // A bar with nothing to scroll shows grey arrows and no thumb.
  const bool live = enabled && span > 0;
  const HPEN ink = CreatePen(PS_SOLID, 1, GetSysColor(live ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  const HBRUSH fill = CreateSolidBrush(GetSysColor(live ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  for (int32_t end = 0; end < 2; ++end) {
    const RECT b = box(end == 0 ? 0 : length - arrow, arrow);
    FillRect(dc, &b, Sys(COLOR_BTNFACE));
    Edge(dc, b, false);
    // A solid triangle pointing away from the track: up or left first, down or right last.
    const int32_t cx = (b.left + b.right - 1) / 2, cy = (b.top + b.bottom - 1) / 2;
    // For a 16 by 16 arrow box `half` is 4; the first triangle then has its tip at -3 and its base
    // at 2 from the centre, the second at 3 and -2.
    const int32_t half = std::max(1, std::min(b.right - b.left, b.bottom - b.top) / 4);
    const int32_t tip = end == 0 ? -half / 2 - 1 : half / 2 + 1;  // the tip's offset along the bar
    const int32_t base = end == 0 ? half / 2 : -half / 2;
    POINT tri[3];
    if (vertical) {
      tri[0] = POINT{cx, cy + tip};
      tri[1] = POINT{cx - half, cy + base};
      tri[2] = POINT{cx + half, cy + base};
    } else {
      tri[0] = POINT{cx + tip, cy};
      tri[1] = POINT{cx + base, cy - half};
      tri[2] = POINT{cx + base, cy + half};
    }
    const HGDIOBJ oldPen = SelectObject(dc, ink);
    const HGDIOBJ oldBrush = SelectObject(dc, fill);
    Polygon(dc, tri, 3);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
  }
  DeleteObject(ink);
  DeleteObject(fill);
  // The thumb: one arrow long, where ScrollCodeAt expects it.
  const int32_t room = std::max(0, length - 3 * arrow);
  if (live && room > 0) {
    // With length 148, arrow 16, range 0 to 200 and position 50, the room is 100 and the thumb
    // starts at 16 + 100 * 50 / 200 = 41. The 64-bit product keeps large ranges from overflowing.
    const int32_t at = arrow + static_cast<int32_t>(static_cast<int64_t>(room) * (s.pos - s.min) / span);
    const RECT thumb = box(at, arrow);
    FillRect(dc, &thumb, Sys(COLOR_BTNFACE));
    Edge(dc, thumb, false);
  }
}

void PaintScrollBar(HWND hwnd, HDC dc, HBRUSH brush, bool vertical, const ScrollState& s) {
  RECT r;
  GetClientRect(hwnd, &r);
  // ControlColours falls back to the system scroll bar brush when the parent gives none. Comparing
  // handles finds that case, and a null track then selects the lightened colour.
  DrawScrollBar(dc, r, vertical, s, IsWindowEnabled(hwnd), brush == Sys(COLOR_SCROLLBAR) ? HBRUSH{} : brush);
}

}  // namespace win
