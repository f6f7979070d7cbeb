/*
 * Draws a scale of the visible time range and turns mouse drags on it into changes of the time
 * base's current time. A press takes the mouse capture, moves map the pointer through MapPointer
 * and set the time with SetTimeBarTime, and the release does so once more with finer snapping and
 * reports the end of the drag. The marker position is a fraction of the view that
 * RecomputePosition derives from the time base. The capture flag is shared by all bars, while the
 * fast-update state belongs to one bar and must be ended by EndFastUpdate on release or deletion.
 */
#include "ui/ETimeBar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "anim/CGTimeBase.h"
#include "app/Item.h"
#include "app/Preferences.h"
#include "core/GlobVars.h"
#include "model/document/CGModel.h"
#include "model/EscapeCheck.h"
#include "model/services/RenderServices.h"
#include "model/services/RenderViewLink.h"
#include "platform/korvath/VarSet.h"
#include "platform/korvath/Text.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"
#include "ui/TrackRow.h"

namespace {

// Set from the press to the release of a drag; a press while it is set takes no new capture.
int32_t gTimeBarCapture = 0;

bool TimeBarKeyHeld(int32_t vk) { return (GetKeyState(vk) & 0x8000) != 0; }

void TimeBarLine(HDC dc, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
}

}  // namespace

int32_t TimeBarX(double time, double start, double length, int32_t width) {
  return TimeToRowX(time, start, length, width);
}

void ResetTimeBarState() { gTimeBarCapture = 0; }

TypeTag ETimeBar::GetTag() const { return kTagETimeBar; }

void ETimeBar::Delete() {
  // Only the bar whose window holds the capture may release it; another bar's drag goes on.
  if (gTimeBarCapture != 0 && window != 0 && GetCapture() == window) {
    ReleaseCapture();
    gTimeBarCapture = 0;
  }
  // A drag cut short leaves the model in its own render style.
  EndFastUpdate();
  EEnclos::Delete();
}

void ETimeBar::BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow*, EWindow* previous) {
  background = GetSysColorBrush(COLOR_BTNFACE);
  const TEXTMETRIC tm = InterfaceFontMetrics();
  charWidth = std::max<int32_t>(tm.tmAveCharWidth, 1);
  textHeight = std::max<int32_t>(tm.tmHeight, 1);
  showMarker = 1;
  RecomputePosition();
  if (!BuildPaintedControl(this, item, parentInstance, previous, 0, "", WS_CHILD)) return;
}

void ETimeBar::RecomputePosition() {
  const CGTimeBase* base = CurrentTimeBase();
  if (base == nullptr) {
    position = -1.0;
    return;
  }
  const double s = base->GetViewStart(), e = base->GetViewEnd(), t = base->GetCurrent();
  position = s <= t && t <= e ? (t - s) / base->ViewLength() : -1.0;
}

void ETimeBar::SetTimeBarTime(double time) {
  if (CGTimeBase* base = CurrentTimeBase(); base != nullptr && std::isfinite(time)) {
    // While settingTime is set ShowVariable returns at once, so a variable update arriving during
    // SetCurrent is not reported to the parent as a change from outside.
    settingTime = 1;
    base->SetCurrent(time);
    settingTime = 0;
  }
  RecomputePosition();
}

void ETimeBar::ShowVariable() {
  if (settingTime != 0) return;
  // The variable is only tested for being there; the position itself comes from the time base.
  if (ControlVariable(this, MakeTag("REAL")) == nullptr) return;
  RecomputePosition();
  if (window != 0) InvalidateRect(window, nullptr, TRUE);
  ReportChildChanged(this);
}

void ETimeBar::BeginFastUpdate() {
  int32_t fast = 0;
  if (MemHandle prefs = GetPrefs(); prefs == 0 || GetVarValue(prefs, "UseFastUpdateMode", kVarINTR, &fast) != 0) fast = 0;
  CGModel* model = GetCurrentModel();
  if (fast == 0 || model == nullptr) {
    // -2 records that the answer was no, so later moves of this drag do not ask again; only -1
    // makes WM_MOUSEMOVE call this.
    savedViewStyle = -2;
    return;
  }
  // Kept at zero or above because EndFastUpdate takes a negative value to mean that no fast drag
  // is running.
  savedViewStyle = model->activeRenderView != nullptr ? std::max(model->activeRenderView->GetViewRenderLevel(), 0) : 0;
  savedRenderStyle = Rdr(&RenderServices::getRenderStyle);
  Rdr(&RenderServices::setRenderStyle, kTimeBarFastRenderStyle);
  CGTimeBase* base = CurrentTimeBase();
  const int16_t mode = base != nullptr ? base->GetPlaybackMode() : 0;
  if (base != nullptr) base->SetPlaybackMode(-1);
  model->RedrawModel();
  // The mode goes back only to the time base it was read from, in case the redraw changed the
  // current one.
  if (base != nullptr && base == CurrentTimeBase()) base->SetPlaybackMode(mode);
}

void ETimeBar::EndFastUpdate() {
  const bool used = savedViewStyle >= 0;
  // Cleared first, so a second call does nothing and the next drag decides anew.
  savedViewStyle = -1;
  if (!used) return;
  Rdr(&RenderServices::setRenderStyle, savedRenderStyle);
  if (CGModel* model = GetCurrentModel()) {
    model->NotifyObjChanged(nullptr);
    model->RedrawModel();
  }
}

double ETimeBar::MapPointer(int32_t px, bool atRelease, bool* atLeft, bool* atRight) const {
  RECT c{};
  if (window != 0) GetClientRect(window, &c);
  // One scroll bar width is kept free at the right: in a client area 402 wide with a scroll bar of
  // 17, a drag uses d = 400 and most = 383, so a pointer at 390 counts as 383, the right end, and
  // p is 0.9575.
  const int32_t d = std::max<int32_t>(atRelease ? c.right : c.right - 2, 1);
  const int32_t most = std::max<int32_t>(d - GetSystemMetrics(SM_CXVSCROLL), 0);
  const int32_t x = std::clamp(px, 0, most);
  *atLeft = x == 0;
  *atRight = x == most;
  double p = static_cast<double>(x) / d;
  const CGTimeBase* base = CurrentTimeBase();
  if (base == nullptr) return p;
  const double s = base->GetViewStart(), len = base->ViewLength();
  const int32_t fps = std::max(base->GetFPS(), 1);
  const bool zoomed = 2.0 / fps >= len;
  // In frame mode a drag in a zoomed view takes the branch of the tenth marks; the release snaps
  // to frames in both cases.
  const bool frames = base->GetTimeMode() == 1 && (atRelease || !zoomed);
  if (frames) {
    double t = s + p * len;
    // Scaling by ten makes tenths of a frame into whole ones: at 25 frames per second 0.101
    // seconds becomes 1.01, frame 25, and comes back as 0.1.
    if (atRelease && zoomed) t = base->FrameToTime(base->TimeToFrame(t * 10.0)) / 10.0;
    else t = base->FrameToTime(base->TimeToFrame(t));
    p = (t - s) / len;
  } else if (!TimeBarKeyHeld('X')) {
    // Marks lie f pixels apart and catch the pointer within 8 pixels: with d = 400 and x = 75, f
    // is 40 and m is 1, the next mark is 5 pixels away, and p becomes 0.2. Holding X switches this
    // off.
    const int32_t f = std::max(d / 10, 1);
    const int32_t m = x / f;
    if (f - x % f <= 8) p = atRelease ? 0.1 * (m + 1) : static_cast<double>((m + 1) * f) / d;
    else if (x % f <= 8) p = atRelease ? 0.1 * m : static_cast<double>(m * f) / d;
  }
  return std::clamp(p, -1.0, 1.0);
}

void ETimeBar::Paint(HDC dc) {
  RECT c{};
  GetClientRect(window, &c);
  const int32_t left = 0, top = 0, right = c.right - 1, bottom = c.bottom - 1;
  FrameBlack(dc, left, top, right + 1, bottom + 2);
  HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
  HPEN light = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
  HGDIOBJ oldPen = SelectObject(dc, shadow);
  TimeBarLine(dc, left + 1, bottom - 1, right - 1, bottom - 1);
  LineTo(dc, right - 1, top + 1);
  SelectObject(dc, light);
  TimeBarLine(dc, left + 1, bottom - 1, left + 1, top + 1);
  LineTo(dc, right - 1, top + 1);
  CGTimeBase* base = CurrentTimeBase();
  if (base != nullptr) {
    // An empty view would make the scale divide by zero, so painting first gives the time base a
    // view from 0 to its latest time, or to 1 if that is 0.
    if (base->GetViewEnd() == base->GetViewStart()) {
      base->SetViewStart(0.0);
      base->SetViewEnd(base->GetLatest() != 0.0 ? base->GetLatest() : 1.0);
    }
    const double s = base->GetViewStart(), e = base->GetViewEnd(), len = base->ViewLength();
    const int32_t w = right - left + 1;
    const int32_t h = bottom - top;
    const int32_t fps = std::max(base->GetFPS(), 1);
    const bool zoomed = 2.0 / fps >= len;
    const double step = 0.1 * len;
    SetBkMode(dc, TRANSPARENT);
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    double t = s;
    // The small tolerance keeps the last tick when the sums of step end just above e; the limit on
    // k ends the loop after eleven ticks.
    for (int32_t k = 0; t <= e + step * 1e-6 && k <= 10; ++k, t += step) {
      const int32_t x = TimeBarX(t, s, len, w);
      const int32_t tick = k % 2 == 0 ? h / 5 : h / 3;
      SelectObject(dc, shadow);
      TimeBarLine(dc, x - 1, bottom - 1, x - 1, bottom - 1 - tick);
      SelectObject(dc, GetStockObject(BLACK_PEN));
      TimeBarLine(dc, x, bottom - 1, x, bottom - 1 - tick);
      SelectObject(dc, light);
      TimeBarLine(dc, x + 1, bottom - 1, x + 1, bottom - 1 - tick);
      if (k % 2 != 0) continue;
      char label[64] = "";
      if (base->GetTimeMode() == 0) {
        FormatTimeSeconds(t, label);
      } else if (zoomed) {
        const double f = 1.0 / fps, b = t + 0.05 * f;
        const auto n = static_cast<int32_t>(b / f);
        const auto d = static_cast<int32_t>((b - n * f) / f * 10.0);
        std::snprintf(label, sizeof label, "%d.%d", n, d);
        LocalizeNumberString(label);
      } else {
        FormatFrameNumber(base->TimeToFrame(t), label);
      }
      SIZE extent{};
      GetTextExtentPoint32(dc, label, static_cast<int32_t>(std::strlen(label)), &extent);
      RECT r{x - extent.cx / 2, top + textHeight / 8, x - extent.cx / 2 + extent.cx, bottom - textHeight / 8};
      // The label moves inward with its width kept: 20 pixels centred on x = 0 go from -10..10 to
      // 2..22.
      if (r.left < left) {
        r.right += left + 2 - r.left;
        r.left = left + 2;
      }
      if (r.right > right) {
        const int32_t over = r.right - right;
        r.right = right - 2;
        r.left -= over + 2;
      }
      DrawText(dc, label, -1, &r, DT_CENTER | DT_VCENTER);
    }
    SelectObject(dc, oldFont);
  }
  SelectObject(dc, oldPen);
  DeleteObject(shadow);
  DeleteObject(light);
  if (GetEditUI()) {
    DrawEditSelection(this, dc);
  } else if (showMarker != 0 && right > left && position > -1.0) {
    const int32_t w = right - left + 1;
    const int32_t x = std::clamp(static_cast<int32_t>(w * position), 0, std::max(w - GetSystemMetrics(SM_CXVSCROLL), 0));
    const int32_t y = bottom - textHeight / 3 - 3;
    const POINT p[3] = {{x, y}, {x + charWidth, y}, {x, bottom - 1}};
    HGDIOBJ ob = SelectObject(dc, GetStockObject(BLACK_BRUSH));
    HGDIOBJ op = SelectObject(dc, GetStockObject(BLACK_PEN));
    Polygon(dc, p, 3);
    SelectObject(dc, op);
    SelectObject(dc, ob);
  }
}

LRESULT ETimeBar::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // Captured moves can lie left of or above the window, so the halves are read as signed: 0xFFFB
  // is -5.
  const int32_t x = static_cast<int16_t>(lParam & 0xFFFF), y = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
  if (message == WM_PAINT && window != 0) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    if (dc != 0) Paint(dc);
    EndPaint(window, &paint);
    return 0;
  }
  if (message == WM_ERASEBKGND) {
    FillControlClient(this, static_cast<HDC>(wParam), GetSysColorBrush(COLOR_BTNFACE));
    return 1;
  }
  if (GetEditUI()) return EEnclos::HandleMessage(message, wParam, lParam);
  // Reports and redraws can delete the bar; self gives null then and no member may be touched.
  KeptObject<ETimeBar> self = this;
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
      RECT c{};
      GetClientRect(window, &c);
      if (message == WM_LBUTTONDOWN && gTimeBarCapture == 0 && x >= 0 && y >= 0 && x < c.right && y < c.bottom) {
        SetCapture(window);
        gTimeBarCapture = 1;
      }
      changeCode = 0;
      barChange = 0;
      SetShowTimeLine(0);
      ReportChildChanged(this);
      return 0;
    }
    case WM_MOUSEMOVE: {
      if (gTimeBarCapture == 0 || GetCapture() != window) return 0;
      CGTimeBase* base = CurrentTimeBase();
      if (base == nullptr) return 0;
      // The first move decides, not the press, so a plain click never switches the render style.
      if (savedViewStyle == -1) {
        BeginFastUpdate();
        if (self.Get() == nullptr) return 0;
        base = CurrentTimeBase();
        if (base == nullptr) return 0;
      }
      ResetEscape();
      bool atLeft = false, atRight = false;
      const double p = MapPointer(x, false, &atLeft, &atRight);
      const double before = base->GetCurrent();
      position = p;
      const int16_t mode = base->GetPlaybackMode();
      base->SetPlaybackMode(-1);
      SetTimeBarTime(base->GetViewStart() + base->ViewLength() * p);
      base->SetPlaybackMode(mode);
      changeCode = atLeft ? kTimeBarAtLeftEnd : atRight ? kTimeBarAtRightEnd : kTimeBarDragging;
      barChange = kTimeBarDragging;
      // At an end each move is reported; in between only while F3 is held.
      if (changeCode != kTimeBarDragging || TimeBarKeyHeld(VK_F3)) ReportChildChanged(this);
      if (self.Get() == nullptr) return 0;
      if (base->GetCurrent() != before || changeCode != kTimeBarDragging) InvalidateRect(window, nullptr, TRUE);
      return 0;
    }
    case WM_LBUTTONUP: {
      if (gTimeBarCapture == 0 || GetCapture() != window) return 0;
      EndFastUpdate();
      SetShowTimeLine(1);
      ReleaseCapture();
      gTimeBarCapture = 0;
      bool atLeft = false, atRight = false;
      const double p = MapPointer(x, true, &atLeft, &atRight);
      position = p;
      if (CGTimeBase* base = CurrentTimeBase()) SetTimeBarTime(base->GetViewStart() + base->ViewLength() * p);
      InvalidateRect(window, nullptr, TRUE);
      changeCode = kTimeBarDragEnded;
      barChange = 0;
      ReportChildChanged(this);
      return 0;
    }
    default:
      return EEnclos::HandleMessage(message, wParam, lParam);
  }
}
