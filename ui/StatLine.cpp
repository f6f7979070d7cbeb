/*
 * Draws a one-line status window and keeps each window's text and progress in a map keyed by
 * window handle. The window procedure adds the record on WM_CREATE and erases it on WM_NCDESTROY,
 * so the setters and getters do nothing for a handle without one. Text and progress changes both
 * end in SetStatusText, which compares them with what Paint last recorded and repaints a visible
 * line at once when they differ. The window text messages read and write the same record.
 */
#include "ui/StatLine.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/win/Gdi.h"
#include "platform/win/Win.h"

namespace {

struct StatLine {
  HCURSOR cursor = 0;
  char text[kStatusTextSize] = "";
  int16_t progress = 0;
  int32_t progressShown = 0;
};

struct StatusState {
  std::map<HWND, StatLine> bars;
  // What the last paint showed, so that only a change repaints.
  int16_t drawnProgress = 0;
  int32_t drawnShown = 0;
  int32_t paints = 0;
};

StatusState& State() {
  static StatusState state;
  return state;
}

// Null for a window without a record, so each caller tests the result. The pointer stays good
// while other lines come and go, until this window's own record is erased.
StatLine* BarOf(HWND bar) {
  auto found = State().bars.find(bar);
  return found != State().bars.end() ? &found->second : nullptr;
}

// Measures the font selected in the device context, so the caller selects DEFAULT_GUI_FONT first.
void FontMetrics(HDC dc, int32_t* w, int32_t* h) {
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  *w = tm.tmAveCharWidth;
  *h = tm.tmHeight;
}

void Line(HDC dc, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
}

// The gauge takes nine tenths of the width the text leaves free and ends 10 pixels before the
// right margin. With a client 630 wide and text 100 wide, the room is 600 - 100 = 500, so m is 450
// and the box runs from 155 to 605; a progress of 50 fills it up to 380.
void PaintGauge(HDC dc, const StatLine& s, const RECT& client) {
  const RECT r{client.left + kStatusMargin, client.top, client.right - kStatusMargin, client.bottom};
  SIZE extent{};
  GetTextExtentPoint32(dc, s.text, static_cast<int32_t>(std::strlen(s.text)), &extent);
  const int32_t m = (r.right - r.left - extent.cx) * 9 / 10;
  const int32_t c = (r.bottom - r.top) * 3 / 10;
  const int32_t left = r.right - 10 - m;
  const int32_t right = std::min<int32_t>(r.right - 10, r.right);
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
  Rectangle(dc, left, r.top + c + 1, right, r.bottom - c + 1);
  SelectObject(dc, GetStockObject(GRAY_BRUSH));
  const int32_t filled = left + m * s.progress / 100;
  // At 0 percent no grey box is drawn, as Rectangle would still leave an outline.
  if (filled > left) Rectangle(dc, left, r.top + c + 1, filled, r.bottom - c + 1);
  // Nineteen ticks split the box into twentieths; the even ones, at each 10 percent, are twice as
  // tall as the odd ones.
  for (int32_t i = 1; i <= 19; ++i) {
    const int32_t x = left + (5 * m * i) / 100;
    Line(dc, x, r.bottom - c, x, r.bottom - c - (i % 2 == 0 ? c : c / 2));
  }
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
}

void Paint(HWND hwnd, HDC dc) {
  StatLine* s = BarOf(hwnd);
  if (s == nullptr) return;
  ++State().paints;
  RECT c{};
  GetClientRect(hwnd, &c);
  const int32_t r = c.right, b = c.bottom;
  HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  int32_t w = 0, h = 0;
  FontMetrics(dc, &w, &h);
  if (s->text[0] != 0) {
    RECT t{w / 2 + kStatusMargin, (b - h) / 2 + 1, r - w / 2 - kStatusMargin, 0};
    t.bottom = t.top + h;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    DrawText(dc, s->text, -1, &t, DT_SINGLELINE | DT_VCENTER);
  }
  HPEN highlight = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
  HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
  HGDIOBJ oldPen = SelectObject(dc, highlight);
  // The sunken field.
  const int32_t q = h / 4;
  Line(dc, 0, 1, r, 1);
  const POINT lit[3] = {{kStatusMargin, b - q}, {r - kStatusMargin, b - q}, {r - kStatusMargin, q + 1}};
  Polyline(dc, lit, 3);
  SelectObject(dc, shadow);
  Line(dc, 0, 0, r, 0);
  const POINT dark[3] = {{r - kStatusMargin, q + 1}, {kStatusMargin, q + 1}, {kStatusMargin, b - q + 1}};
  Polyline(dc, dark, 3);
  // The size grip.
  for (int32_t g = 0; g <= 3; ++g) {
    // Each ridge is three diagonals, two in shadow and one lit; offsets 3, 7 and 11 are left out
    // as the gaps between ridges.
    for (int32_t k : {4 * g, 4 * g + 1, 4 * g + 2}) {
      SelectObject(dc, k == 4 * g + 2 ? highlight : shadow);
      Line(dc, r + 1 - k, b, r + 1, b - k);
    }
  }
  // The pens must be out of the device context before they are deleted.
  SelectObject(dc, oldPen);
  DeleteObject(highlight);
  DeleteObject(shadow);
  // The gauge measures the text, so it has to be drawn while the GUI font is still selected.
  if (s->progressShown) PaintGauge(dc, *s, c);
  SelectObject(dc, oldFont);
  State().drawnProgress = s->progress;
  State().drawnShown = s->progressShown;
}

LRESULT StatusLineProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      StatLine& s = State().bars[hwnd];
      s = StatLine{};
      s.cursor = LoadCursor(0, IDC_ARROW);
      return 0;
    }
    case WM_NCDESTROY:
      State().bars.erase(hwnd);
      return DefWindowProc(hwnd, message, wParam, lParam);
    case WM_SETTEXT:
      SetStatusText(hwnd, reinterpret_cast<const char*>(lParam));
      return 1;
    case WM_GETTEXT: {
      StatLine* s = BarOf(hwnd);
      if (s == nullptr || wParam == 0) return 0;
      // The size in wParam counts the terminator: for "Ready" and a size of 4, three characters
      // and a zero are copied and 3 is returned.
      const size_t n = std::min<size_t>(std::strlen(s->text), wParam - 1);
      std::memcpy(reinterpret_cast<char*>(lParam), s->text, n);
      reinterpret_cast<char*>(lParam)[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      StatLine* s = BarOf(hwnd);
      return s != nullptr ? static_cast<LRESULT>(std::strlen(s->text)) : 0;
    }
    case WM_MOUSEMOVE:
      if (StatLine* s = BarOf(hwnd)) SetCursor(s->cursor);
      return 0;
    case WM_ERASEBKGND: {
      RECT c{};
      GetClientRect(hwnd, &c);
      // The class is registered without a background brush, so the erasing is done here.
      FillRect(static_cast<HDC>(wParam), &c, GetSysColorBrush(COLOR_BTNFACE));
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc != 0) Paint(hwnd, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    default:
      return DefWindowProc(hwnd, message, wParam, lParam);
  }
}

}  // namespace

bool RegisterStatusLineClass() {
  WNDCLASS wc;
  // Registering a name that is already taken fails, so a class found here counts as success.
  if (GetClassInfo(0, kStatusLineClass, &wc)) return true;
  wc = WNDCLASS{};
  wc.lpfnWndProc = StatusLineProc;
  wc.lpszClassName = kStatusLineClass;
  return RegisterClass(&wc) != 0;
}

HWND CreateStatusBar(HWND parent, const RECT& bounds) {
  if (!RegisterStatusLineClass()) return 0;
  return CreateWindowEx(WS_EX_LEFT, kStatusLineClass, "Status Bar", WS_CHILD | WS_VISIBLE, bounds.left, bounds.top,
                        bounds.right - bounds.left, bounds.bottom - bounds.top, parent, 0, 0, nullptr);
}

void SetStatusText(HWND bar, const char* text) {
  StatLine* s = BarOf(bar);
  if (s == nullptr) return;
  char next[kStatusTextSize] = "";
  // The buffer starts zeroed and its last byte is never written, so a longer text is cut but still
  // terminated.
  if (text != nullptr) std::strncpy(next, text, kStatusTextSize - 1);
  const bool changed = std::strcmp(next, s->text) != 0;
  if (changed) std::strcpy(s->text, next);
  // A hidden line keeps the new text but does not paint; the drawn values stay as they were.
  if (!IsWindowVisible(bar)) return;
  const bool progressMoved = s->progressShown && s->progress != State().drawnProgress;
  if (!changed && !progressMoved && s->progressShown == State().drawnShown) return;
  HDC dc = GetDC(bar);
  if (dc == 0) return;
  HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  int32_t w = 0, h = 0;
  FontMetrics(dc, &w, &h);
  SelectObject(dc, oldFont);
  ReleaseDC(bar, dc);
  RECT c{};
  GetClientRect(bar, &c);
  // The band covers the text and the gauge's middle. With w = 6, h = 13 and a client of 400 by 22,
  // it runs from 12 to 388 across and from 5 to 21 down.
  RECT band{2 * w, (c.bottom - h) / 3 + 2, c.right - 2 * w, 0};
  band.bottom = band.top + h + 3;
  // Erasing is needed because the text is drawn transparently over the old one. UpdateWindow
  // paints now, so progress shows even while a long operation keeps messages waiting.
  InvalidateRect(bar, &band, TRUE);
  UpdateWindow(bar);
}

void ShowProgress(HWND bar, int32_t on) {
  StatLine* s = BarOf(bar);
  if (s == nullptr) return;
  s->progressShown = on ? 1 : 0;
  if (!on) s->progress = 0;
  char text[kStatusTextSize];
  // The text is passed back unchanged, so only the gauge's state can cause a repaint.
  std::strcpy(text, s->text);
  SetStatusText(bar, text);
}

void SetProgressValue(HWND bar, int32_t percent) {
  StatLine* s = BarOf(bar);
  if (s == nullptr) return;
  // The value is kept as given: 0 leaves the gauge empty and 100 fills it to its right edge. While
  // the gauge is hidden a new value alone paints nothing.
  s->progress = static_cast<int16_t>(percent);
  char text[kStatusTextSize];
  std::strcpy(text, s->text);
  SetStatusText(bar, text);
}

int32_t GetProgressValue(HWND bar) {
  const StatLine* s = BarOf(bar);
  return s != nullptr ? s->progress : 0;
}

int32_t StatusLinePaintCount() { return State().paints; }
