/*
 * Keeps one fraction from 0 to 1 in step with a draggable knob, a number field and a shared REAL
 * variable. The window size determines the track, and from the track follow the field's place and
 * a cached bitmap, which also serves to erase the knob by copying strips back. A drag updates
 * fraction and field on each move but writes the variable only on release, whereas a typed value
 * is written at once through TakeFieldValue. In edit UI mode no field is made with the window, and
 * mouse messages go to EEnclos.
 */
#include "ui/EFract.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "app/EPanel.h"
#include "app/Item.h"
#include "core/GlobVars.h"
#include "core/Notify.h"
#include "platform/win/ControlDefs.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"
#include "ui/EditFrac.h"

namespace {

// Tells that some fraction control is being dragged, not which one; the handlers compare
// GetCapture() with their own window to find out.
bool gDragging = false;

// An empty range ends here too: with minimum equal to maximum, a value equal to both gives 0/0,
// not a number, and so 1.
double Clamp01(double f) {
  if (std::isnan(f)) return 1;
  return f <= 0 ? 0 : f >= 1 ? 1 : f;
}

}  // namespace

bool IsFractionDragging() { return gDragging; }

TypeTag EFract::GetTag() const { return kTagEFract; }

void EFract::Delete() {
  if (field != nullptr) {
    // The link back is cut first so that the field cannot call an owner that is being torn down.
    field->owner = nullptr;
    field->Delete();
    field = nullptr;
  }
  if (trackBitmap != 0) {
    DeleteObject(trackBitmap);
    trackBitmap = 0;
  }
  if (gDragging && window != 0 && GetCapture() == window) {
    ReleaseCapture();
    gDragging = false;
  }
  EEnclos::Delete();
}

void EFract::BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow*, EWindow* previous) {
  trackBitmap = 0;
  const Item* it = AsItem(item);
  // The extreme double values stand for a limit that was not given and are replaced by 0 and 1.
  minimum = it != nullptr && it->minimum != -DBL_MAX ? it->minimum : 0;
  maximum = it != nullptr && it->maximum != DBL_MAX ? it->maximum : 1;
  fraction = drawnFraction = 0;
  background = EnclosBackgroundFor(parentInstance);
  char name[kLinkNameSize] = "";
  GetInterpName(item, name);
  // WS_CLIPCHILDREN keeps the control's own painting off the number field.
  if (!BuildPaintedControl(this, item, parentInstance, previous, 0, name, WS_CHILD | WS_CLIPCHILDREN)) return;
  if (it != nullptr && it->subscription >= 0) ShowVariable();
}

// A window of 200 by 24 gives the track 1, 6, 144, 18. In the check at the end, a width under 77
// makes the difference negative, which wraps to a large unsigned value, so one comparison rejects
// both too narrow and too wide windows.
void EFract::SetTrack(int32_t width, int32_t height) {
  const int32_t right = width - 1, bottom = height - 1;
  track[0] = 1;
  track[1] = bottom / 4 + 1;
  track[2] = right - kFractFieldRoom;
  track[3] = bottom - bottom / 4;
  // Too narrow: no track, no knob.
  if (static_cast<uint16_t>(right - 76) > 32748) track[0] = track[1] = track[2] = track[3] = 0;
}

void EFract::PlaceField() {
  if (field == nullptr || field->window == 0) return;
  RECT c{};
  GetClientRect(window, &c);
  // Without a track the field takes the whole width. The lower bounds below keep its size at 1
  // pixel or more in a tiny window.
  const int32_t left = HasTrack() ? track[2] + 3 : 1;
  MoveWindow(field->window, left, 1, std::max(c.right - 1 - left, 1), std::max(c.bottom - 2, 1), TRUE);
}

void EFract::WindowMade() {
  RECT c{};
  GetClientRect(window, &c);
  SetTrack(c.right, c.bottom);
  if (!GetEditUI()) {
    field = CObject::New<EditFrac>();
    field->owner = this;
    const int32_t left = HasTrack() ? track[2] + 3 : 1;
    if (!field->BuildEditFrac(window, RECT{left, 1, std::max(c.right - 1, left + 1), std::max(c.bottom - 1, 2)})) {
      // A field that could not be built is dropped and the pointer goes back to null, which the
      // other methods test before using it.
      field->owner = nullptr;
      field->Delete();
      field = nullptr;
    }
  }
  MakeBackground();
}

void EFract::MakeBackground() {
  if (trackBitmap != 0) {
    DeleteObject(trackBitmap);
    trackBitmap = 0;
  }
  if (HasTrack() && window != 0) trackBitmap = MakeSliderTrack(this, track, RGB(0, 0, 0));
}

// The caller owns the returned bitmap and must delete it; 0 means that a device context or the
// bitmap could not be made.
HBITMAP MakeSliderTrack(const EWindow* slider, const int32_t* track, COLORREF outlineColour) {
  RECT c{};
  GetClientRect(slider->window, &c);
  HDC windowDC = GetDC(slider->window);
  HDC dc = CreateCompatibleDC(windowDC);
  // Made from the window's context, because a fresh memory context holds a monochrome bitmap and
  // would give one without colours.
  HBITMAP bitmap = CreateCompatibleBitmap(windowDC, track[2] + 1, c.bottom);
  ReleaseDC(slider->window, windowDC);
  if (dc == 0 || bitmap == 0) {
    if (dc != 0) DeleteDC(dc);
    if (bitmap != 0) DeleteObject(bitmap);
    return 0;
  }
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  RECT all{0, 0, track[2] + 1, c.bottom};
  const bool inPanel = slider->parent != nullptr && ObjectDerivesFrom(slider->parent, kTagEPanel);
  FillRect(dc, &all, GetSysColorBrush(inPanel ? COLOR_BTNFACE : COLOR_WINDOW));
  // The outline of the track enlarged by one pixel.
  const int32_t l = track[0] - 1, t = track[1] - 1, r = track[2] + 1, b = track[3] + 1;
  const POINT outline[5] = {{l + 1, t}, {r - 1, t}, {r - 1, b - 1}, {l + 1, b - 1}, {l + 1, t}};
  HPEN pen = CreatePen(PS_SOLID, 1, outlineColour);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  Polyline(dc, outline, 5);
  SelectObject(dc, oldPen);
  DeleteObject(pen);
  // The grey ramp, black at the left to light grey at the right, in steps at least
  // 4 pixels wide.
  const int32_t width = track[2] - track[0];
  // Halved until a step is wide enough or only 2 are left: a width of 143 keeps 16 steps of 8,
  // while 50 goes to 8 steps of 6.
  int32_t steps = 16;
  while (width / steps < 4 && steps > 2) steps /= 2;
  const int32_t stepWidth = width / steps;
  for (int32_t i = 0; i < steps; ++i) {
    const auto grey = static_cast<uint8_t>(i * 255 / steps);
    HBRUSH brush = CreateSolidBrush(RGB(grey, grey, grey));
    // Each step is filled through to the right end and the next one paints over it, so the last
    // takes up the remainder: at width 143 it starts at 120 and is 23 wide.
    RECT step{track[0] + i * stepWidth, track[1], track[2], track[3]};
    FillRect(dc, &step, brush);
    DeleteObject(brush);
  }
  // The bitmap has to leave this context before it is handed out, since it can be selected into
  // only one at a time.
  SelectObject(dc, oldBitmap);
  DeleteDC(dc);
  return bitmap;
}

void RestoreSliderTrack(HDC dc, HBITMAP track, int32_t from, int32_t to, int32_t height) {
  if (track == 0 || to <= from) return;
  HDC source = CreateCompatibleDC(dc);
  HGDIOBJ oldBitmap = SelectObject(source, track);
  // Source and target use the same x, because the bitmap starts at the window's left edge.
  BitBlt(dc, from, 0, to - from, height, source, from, 0, SRCCOPY);
  SelectObject(source, oldBitmap);
  DeleteDC(source);
}

void DrawSliderKnob(HDC dc, int32_t centre, int32_t top, int32_t bottom) {
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
  // Rectangle leaves out its right edge, so the outline covers centre - 2 to centre + 1 and the
  // shadow takes centre + 2.
  Rectangle(dc, centre - 2, top, centre + 2, bottom);
  HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
  SelectObject(dc, shadow);
  MoveToEx(dc, centre + 2, top, nullptr);
  LineTo(dc, centre + 2, bottom);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(shadow);
}

void EFract::DrawKnob(HDC dc) {
  if (!HasTrack()) return;
  RECT c{};
  GetClientRect(window, &c);
  const int32_t s = track[2] - track[0] - 2;
  // Turns a fraction into the knob's centre column. For a track from 1 to 144, s is 141: fraction
  // 0 gives 2, 0.5 gives 72, and 1 is held back to 142.
  auto centreOf = [&](double f) {
    int32_t p = static_cast<int32_t>(s * f);
    p = std::max(p, 0);
    if (p >= s - 1) p = s - 1;
    return track[0] + p + 1;
  };
  // The background where the knob was.
  if (drawnFraction != fraction) {
    const int32_t old = centreOf(drawnFraction);
    // Six pixels either side cover the knob and its shadow; the limits keep the strip inside the
    // bitmap.
    RestoreSliderTrack(dc, trackBitmap, std::max(old - 6, 0), std::min(old + 6, track[2] + 1), c.bottom);
  }
  drawnFraction = fraction;
  DrawSliderKnob(dc, centreOf(fraction), 0, c.bottom);
}

void EFract::DrawKnobNow() {
  if (window == 0) return;
  if (HDC dc = GetDC(window)) {
    DrawKnob(dc);
    ReleaseDC(window, dc);
  }
}

double EFract::GetFractionValue() { return minimum + (maximum - minimum) * fraction; }

// Changes only what is shown; the bound variable stays as it was until CommitFraction is called.
void EFract::SetFractionValue(double value) {
  drawnFraction = fraction;
  fraction = Clamp01((value - minimum) / (maximum - minimum));
  if (field != nullptr) field->ShowFractionText();
  if (window != 0) {
    RECT t{track[0], track[1], track[2] + 1, track[3] + 1};
    InvalidateRect(window, &t, TRUE);
  }
}

void EFract::TakeFieldValue(const EditFrac*, double value) {
  SetFractionValue(value);
  CommitFraction();
}

double EFract::GetFractionMin() { return minimum; }
double EFract::GetFractionMax() { return maximum; }
// Moving a limit leaves the fraction alone, so the value shifts instead: at fraction 0.5, changing
// the range 0 to 1 into -1 to 1 turns 0.5 into 0.
void EFract::SetFractionMin(double x) { minimum = x; }
void EFract::SetFractionMax(double x) { maximum = x; }

// The variable receives the fraction, not the value: 15 in a range of 10 to 20 is stored as 0.5.
void EFract::CommitFraction() {
  if (AsItem(tmplt) == nullptr || GetEditUI()) return;
  if (auto* variable = static_cast<double*>(ControlVariable(this, MakeTag("REAL")))) {
    *variable = fraction;
    NotifyOtherSubscribers(this);
  }
}

void EFract::ShowVariable() {
  if (const auto* variable = static_cast<const double*>(ControlVariable(this, MakeTag("REAL")))) {
    drawnFraction = fraction;
    // Not a number counts as 0 here, before Clamp01 could make it 1. The corrected fraction is not
    // written back to the variable.
    fraction = Clamp01(std::isnan(*variable) ? 0 : *variable);
    if (field != nullptr) field->ShowFractionText();
    if (window != 0) InvalidateRect(window, nullptr, TRUE);
    ReportChildChanged(this);
  }
}

double EFract::FractionAt(int32_t mouseX) const {
  int32_t x = static_cast<int16_t>(mouseX - track[0] - 1);
  x = std::max(x, 0);
  const int32_t s = track[2] - track[0] - 2;
  // Without a usable track the current fraction is kept, which also avoids a division by zero.
  if (s <= 0) return fraction;
  return Clamp01(static_cast<double>(std::min(x, s)) / s);
}

LRESULT EFract::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  const int32_t x = static_cast<int16_t>(lParam & 0xFFFF), y = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
  if (message == WM_COMMAND && field != nullptr && static_cast<HWND>(lParam) == field->window) {
    if (((wParam >> 16) & 0xFFFF) == EN_CHANGE) field->edited = 1;
    return 0;
  }
  if (message == WM_SIZE) {
    // The track must be set first, as both the field's place and the bitmap are computed from it.
    SetTrack(static_cast<int32_t>(lParam & 0xFFFF), static_cast<int32_t>((lParam >> 16) & 0xFFFF));
    PlaceField();
    MakeBackground();
    return EEnclos::HandleMessage(message, wParam, lParam);
  }
  if (message == WM_PAINT && window != 0) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    if (dc != 0) {
      RECT c{};
      GetClientRect(window, &c);
      if (HasTrack() && trackBitmap != 0) {
        RestoreSliderTrack(dc, trackBitmap, 0, track[2] + 1, c.bottom);
        FrameBlack(dc, track[2] + 1, 0, c.right, c.bottom);
        // The whole track has just been restored, so making both fractions equal lets DrawKnob
        // skip its own strip.
        drawnFraction = fraction;
        DrawKnob(dc);
      }
      if (GetEditUI()) DrawEditSelection(this, dc);
    }
    EndPaint(window, &paint);
    return 0;
  }
  if (message == WM_ERASEBKGND) {
    RECT c{};
    GetClientRect(window, &c);
    // Only the part right of the track is erased; WM_PAINT covers the track from the bitmap, which
    // spares it a flicker.
    RECT r{HasTrack() ? track[2] + 1 : 1, 1, c.right - 1, c.bottom - 1};
    FillRect(static_cast<HDC>(wParam), &r, GetSysColorBrush(COLOR_BTNFACE));
    return 1;
  }
  if (GetEditUI()) return EEnclos::HandleMessage(message, wParam, lParam);
  switch (message) {
    case WM_LBUTTONDOWN:
      if (field != nullptr && GetFocus() != field->window && HasTrack() && x <= track[2]) SetFocus(field->window);
      if (!gDragging && HasTrack() && x >= track[0] && x <= track[2] && y >= track[1] && y <= track[3]) {
        SetCapture(window);
        gDragging = true;
      }
      return EEnclos::HandleMessage(message, wParam, lParam);
    case WM_MOUSEMOVE:
      if (gDragging && GetCapture() == window) {
        // Remembers where the knob stands so that DrawKnob can restore the track there.
        drawnFraction = fraction;
        fraction = FractionAt(x);
        if (field != nullptr) field->ShowFractionText();
        DrawKnobNow();
      }
      EditModeMouseMove(this, 0, 0);
      return 0;
    case WM_LBUTTONUP: {
      // The inherited handler and later the subscribers told by CommitFraction may delete this
      // control, so self is checked after each before members are used again.
      KeptObject<EFract> self = this;
      EEnclos::HandleMessage(message, wParam, lParam);
      if (self.Get() == nullptr || !gDragging || GetCapture() != window) return 0;
      ReleaseCapture();
      gDragging = false;
      drawnFraction = fraction;
      // Through the value, as a typed value would go.
      fraction = Clamp01((minimum + (maximum - minimum) * FractionAt(x) - minimum) / (maximum - minimum));
      if (field != nullptr) field->ShowFractionText();
      RECT t{track[0], track[1], track[2] + 1, track[3] + 1};
      InvalidateRect(window, &t, TRUE);
      CommitFraction();
      if (self.Get() != nullptr) ReportChildChanged(this);
      return 0;
    }
    case WM_SETFOCUS:
      // The control passes the focus on to its field, where typing takes place.
      if (field != nullptr && field->window != 0) {
        SetFocus(field->window);
        return 0;
      }
      return EEnclos::HandleMessage(message, wParam, lParam);
    default:
      return EEnclos::HandleMessage(message, wParam, lParam);
  }
}
