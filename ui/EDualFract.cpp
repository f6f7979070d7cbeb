/*
 * Runs a slider whose state is a pair of fractions, each held between 0 and 1, next to the pair
 * last drawn. Mouse drags, the two number fields and the bound RPLR variable all end up in those
 * fractions, and the texts and knobs are refreshed afterwards. A drag changes the screen as it
 * moves but writes the variable when the button is released, while a value from a field is written
 * at once. The pixel geometry comes from SetTrack, which has to run before the fields are placed,
 * the track bitmap is made or a knob is drawn.
 */
#include "ui/EDualFract.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "app/EPanel.h"
#include "app/Item.h"
#include "core/GlobVars.h"
#include "platform/win/ControlDefs.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"
#include "ui/EFract.h"

namespace {

// One flag serves all dual sliders, so a second drag cannot start during the first. The handlers
// also compare GetCapture() with their own window to tell whose drag it is.
bool gDualDragging = false;

// NaN, as from 0/0 when the range is empty, becomes 1. Without the test it would fail both
// comparisons and come back as NaN.
double Clamp01(double f) {
  if (std::isnan(f)) return 1;
  return f <= 0 ? 0 : f >= 1 ? 1 : f;
}

void DeleteField(EditFrac*& field) {
  if (field == nullptr) return;
  // The link back is cut first, so the field cannot reach the slider through owner while it is
  // being deleted.
  field->owner = nullptr;
  field->Delete();
  field = nullptr;
}

}  // namespace

bool IsDualSliderDragging() { return gDualDragging; }

TypeTag EDualFract::GetTag() const { return kTagEDualFract; }

void EDualFract::Delete() {
  // The fields' windows go with the slider's; their objects go here.
  DeleteField(fields[0]);
  DeleteField(fields[1]);
  if (trackBitmap != 0) {
    DeleteObject(trackBitmap);
    trackBitmap = 0;
  }
  // A slider deleted in the middle of its own drag gives the capture back and clears the shared
  // flag; if the flag stayed set, no dual slider could start another drag.
  if (gDualDragging && window != 0 && GetCapture() == window) {
    ReleaseCapture();
    gDualDragging = false;
  }
  EEnclos::Delete();
}

void EDualFract::BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow*, EWindow* previous) {
  trackBitmap = 0;
  const Item* it = AsItem(item);
  // An item limit still at minus or plus DBL_MAX counts as unset and falls back to 0 or 1.
  minimum = it != nullptr && it->minimum != -DBL_MAX ? it->minimum : 0;
  maximum = it != nullptr && it->maximum != DBL_MAX ? it->maximum : 1;
  fractions[0] = fractions[1] = drawnFractions[0] = drawnFractions[1] = 0;
  currentKnob = 0;
  background = EnclosBackgroundFor(parentInstance);
  if (!BuildPaintedControl(this, item, parentInstance, previous, 0, "", WS_CHILD | WS_CLIPCHILDREN)) return;
  if (it != nullptr && it->subscription >= 0) ShowVariable();
}

void EDualFract::SetTrack(int32_t width, int32_t height) {
  const int32_t right = width - 1, bottom = height - 1;
  // For a client area of 300 by 24, right is 299 and bottom is 23, so the track runs from x 56 to
  // 244 and from y 6 to 18.
  track[0] = kDualTrackLeft;
  track[1] = bottom / 4 + 1;
  track[2] = right - 55;
  track[3] = bottom - bottom / 4;
  // Too narrow: no track, no knobs.
  if (static_cast<uint16_t>(right - 131) > 32748) track[0] = track[1] = track[2] = track[3] = 0;
}

void EDualFract::PlaceFields() {
  RECT c{};
  GetClientRect(window, &c);
  const RECT boxes[2] = {{1, 1, 52, c.bottom - 1}, {HasTrack() ? track[2] + 3 : 54, 1, c.right - 1, c.bottom - 1}};
  for (int32_t k = 0; k < 2; ++k)
    if (fields[k] != nullptr && fields[k]->window != 0)
      MoveWindow(fields[k]->window, boxes[k].left, boxes[k].top, std::max<int32_t>(boxes[k].right - boxes[k].left, 1),
                 std::max<int32_t>(boxes[k].bottom - boxes[k].top, 1), TRUE);
}

void EDualFract::WindowMade() {
  RECT c{};
  GetClientRect(window, &c);
  SetTrack(c.right, c.bottom);
  // Edit mode makes no fields, which is why the other methods test fields[k] for null.
  if (!GetEditUI()) {
    const RECT boxes[2] = {{1, 1, 52, std::max<int32_t>(c.bottom - 1, 2)},
                           {HasTrack() ? track[2] + 3 : 54, 1, std::max<int32_t>(c.right - 1, 55),
                            std::max<int32_t>(c.bottom - 1, 2)}};
    for (int32_t k = 0; k < 2; ++k) {
      fields[k] = CObject::New<EditFrac>();
      if (fields[k] == nullptr) continue;
      fields[k]->owner = this;
      if (!fields[k]->BuildEditFrac(window, boxes[k])) DeleteField(fields[k]);
    }
  }
  MakeBackground();
}

void EDualFract::MakeBackground() {
  if (trackBitmap != 0) {
    DeleteObject(trackBitmap);
    trackBitmap = 0;
  }
  if (HasTrack() && window != 0) trackBitmap = MakeSliderTrack(this, track, GetSysColor(COLOR_BTNSHADOW));
}

// Both knobs use the same pixel count, taken from opposite ends. With a track from 56 to 244, s is
// 186; a fraction of 0.25 cuts 46 pixels, so the first knob stands at 56 + 46 + 1 = 103 and the
// second at 56 + 140 + 1 = 197.
int32_t EDualFract::KnobCentre(int32_t knob, double f) const {
  const int32_t s = track[2] - track[0] - 2;
  const auto cut = static_cast<int32_t>(s * f);
  int32_t p = knob == 0 ? cut : s - cut;
  p = std::max(p, 0);
  if (p >= s - 1) p = s - 1;
  return track[0] + p + 1;
}

void EDualFract::DrawKnob(HDC dc, int32_t knob) {
  if (!HasTrack()) return;
  RECT c{};
  GetClientRect(window, &c);
  // The track where the knob was.
  if (drawnFractions[knob] != fractions[knob]) {
    const int32_t old = KnobCentre(knob, drawnFractions[knob]);
    RestoreSliderTrack(dc, trackBitmap, std::max(old - 4, 0), std::min(old + 5, track[2] + 1), c.bottom);
  }
  // From here on the drawn fraction matches the screen, so the next call can find the strip to
  // restore.
  drawnFractions[knob] = fractions[knob];
  const int32_t centre = KnobCentre(knob, fractions[knob]);
  DrawSliderKnob(dc, centre, 1, c.bottom);
  knobRects[knob] = RECT{centre - 3, 0, centre + 3, c.bottom + 1};
}

void EDualFract::DrawKnobNow(int32_t knob) {
  if (window == 0) return;
  if (HDC dc = GetDC(window)) {
    DrawKnob(dc, knob);
    ReleaseDC(window, dc);
  }
}

void EDualFract::ShowTexts() {
  for (EditFrac* field : fields)
    if (field != nullptr) field->ShowFractionText();
}

void EDualFract::GetDualSliderValues(double* values) {
  // The second value is also counted up from minimum, although its knob is measured from the
  // right: in a range of 0 to 100, a second fraction of 0.25 gives 25 while the knob stands near
  // 75.
  for (int32_t k = 0; k < 2; ++k) values[k] = minimum + (maximum - minimum) * fractions[k];
}

void EDualFract::SetDualSliderValues(double a, double b) {
  drawnFractions[0] = fractions[0];
  drawnFractions[1] = fractions[1];
  const double g0 = (a - minimum) / (maximum - minimum);
  fractions[0] = Clamp01(g0);
  if (fields[0] != nullptr) fields[0]->ShowFractionText();
  double g1 = (b - minimum) / (maximum - minimum);
  // The first value wins. In a range of 0 to 10, a = 7 and b = 5 give 0.7 and 0.5, and the second
  // is cut to 0.3. The test uses the unclamped g0, so an a above maximum makes g1 negative and the
  // clamp turns it into 0.
  if (g1 + g0 > 1) g1 = 1 - g0;
  fractions[1] = Clamp01(g1);
  if (fields[1] != nullptr) fields[1]->ShowFractionText();
  if (window != 0) {
    RECT t{track[0], track[1], track[2] + 1, track[3] + 1};
    InvalidateRect(window, &t, TRUE);
  }
}

double EDualFract::GetDualSliderMin() { return minimum; }
double EDualFract::GetDualSliderMax() { return maximum; }
void EDualFract::SetDualSliderMin(double x) { minimum = x; }
void EDualFract::SetDualSliderMax(double x) { maximum = x; }
int32_t EDualFract::GetCurrentKnob() { return currentKnob; }
void EDualFract::SetCurrentKnob(int32_t knob) { currentKnob = knob > 0 ? 1 : 0; }
bool EDualFract::IsFirstEditField(const EditFrac* field) { return field != nullptr && field == fields[0]; }

void EDualFract::CommitDualSlider() {
  if (AsItem(tmplt) == nullptr || GetEditUI()) return;
  if (auto* variable = static_cast<double*>(ControlVariable(this, MakeTag("RPLR")))) {
    variable[0] = fractions[0];
    variable[1] = fractions[1];
    NotifyOtherSubscribers(this);
  }
}

double EDualFract::FieldValue(const EditFrac* field) {
  double values[2];
  GetDualSliderValues(values);
  return values[IsFirstEditField(field) ? 0 : 1];
}

// Both values go back through SetDualSliderValues, so raising the first field can shrink the
// second, while the second field can at most take what the first leaves.
void EDualFract::TakeFieldValue(const EditFrac* field, double value) {
  double values[2];
  GetDualSliderValues(values);
  values[IsFirstEditField(field) ? 0 : 1] = value;
  SetDualSliderValues(values[0], values[1]);
  CommitDualSlider();
}

void EDualFract::DrawFieldKnob(const EditFrac* field) { DrawKnobNow(IsFirstEditField(field) ? 0 : 1); }

void EDualFract::ShowVariable() {
  const auto* variable = static_cast<const double*>(ControlVariable(this, MakeTag("RPLR")));
  if (variable == nullptr) return;
  for (int32_t k = 0; k < 2; ++k) {
    drawnFractions[k] = fractions[k];
    // NaN is replaced by 0 here because Clamp01 would turn it into 1.
    fractions[k] = Clamp01(std::isnan(variable[k]) ? 0 : variable[k]);
  }
  ShowTexts();
  if (window != 0) InvalidateRect(window, nullptr, TRUE);
  ReportChildChanged(this);
}

// The inverse of KnobCentre, with the limit set by the other knob. With s at 186 and the other
// fraction at 0.25, the limit is 139 - 5 = 134, so mouse x 200 on a track starting at 56 gives
// 143, is held at 134 and returns about 0.72.
double EDualFract::FractionAt(int32_t knob, int32_t mouseX) const {
  const int32_t s = track[2] - track[0] - 2;
  if (s <= 0) return fractions[knob];
  int32_t x = static_cast<int16_t>(mouseX - track[0] - 1);
  if (knob == 1) x = s - x;
  x = std::min(x, static_cast<int32_t>(s * (1 - fractions[1 - knob])) - kDualKnobGap);
  // This follows the upper limit because that limit is negative when the other knob takes the
  // whole track.
  x = std::max(x, 0);
  return Clamp01(static_cast<double>(std::min(x, s)) / s);
}

LRESULT EDualFract::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  const int32_t x = static_cast<int16_t>(lParam & 0xFFFF), y = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
  if (message == WM_COMMAND) {
    for (EditFrac* field : fields)
      if (field != nullptr && static_cast<HWND>(lParam) == field->window) {
        if (((wParam >> 16) & 0xFFFF) == EN_CHANGE) field->edited = 1;
        return 0;
      }
  }
  if (message == WM_SIZE) {
    // The fields and the bitmap both read the track, so it is recomputed first.
    SetTrack(static_cast<int32_t>(lParam & 0xFFFF), static_cast<int32_t>((lParam >> 16) & 0xFFFF));
    PlaceFields();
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
        RestoreSliderTrack(dc, trackBitmap, track[0] - 2, track[2] + 1, c.bottom);
        FrameBlack(dc, track[2] + 1, 0, c.right, c.bottom);
        FrameBlack(dc, 0, 0, track[0] - 1, c.bottom);
        const int32_t other = 1 - currentKnob;
        // The whole track has just been restored, so the fractions are made equal to keep DrawKnob
        // from restoring strips again and wiping part of a knob already drawn.
        drawnFractions[0] = fractions[0];
        drawnFractions[1] = fractions[1];
        // The current knob is drawn first, so the other one lies on top where they overlap.
        DrawKnob(dc, currentKnob);
        DrawKnob(dc, other);
      }
      if (GetEditUI()) DrawEditSelection(this, dc);
    }
    EndPaint(window, &paint);
    return 0;
  }
  if (message == WM_ERASEBKGND) {
    RECT c{};
    GetClientRect(window, &c);
    RECT r{1, 1, c.right - 1, c.bottom - 1};
    FillRect(static_cast<HDC>(wParam), &r, GetSysColorBrush(COLOR_BTNFACE));
    return 1;
  }
  if (GetEditUI()) return EEnclos::HandleMessage(message, wParam, lParam);
  switch (message) {
    case WM_LBUTTONDOWN:
      if (!gDualDragging && HasTrack()) {
        for (int32_t k = 0; k < 2; ++k)
          if (x >= knobRects[k].left && x < knobRects[k].right && y >= knobRects[k].top && y < knobRects[k].bottom) {
            currentKnob = k;
            break;
          }
        // A press that hits neither knob still starts a drag, and it moves the knob that was
        // current before.
        SetCapture(window);
        gDualDragging = true;
      }
      return EEnclos::HandleMessage(message, wParam, lParam);
    case WM_MOUSEMOVE:
      if (gDualDragging && GetCapture() == window) {
        const int32_t k = currentKnob;
        drawnFractions[k] = fractions[k];
        fractions[k] = FractionAt(k, x);
        if (fields[k] != nullptr) fields[k]->ShowFractionText();
        DrawKnobNow(k);
        ReportChildChanged(this);
      }
      EditModeMouseMove(this, 0, 0);
      return 0;
    case WM_LBUTTONUP: {
      // The base handler and ReportChildChanged may end in this slider's deletion, so the kept
      // reference is checked before members are used again.
      KeptObject<EDualFract> self = this;
      EEnclos::HandleMessage(message, wParam, lParam);
      if (self.Get() == nullptr || !gDualDragging || GetCapture() != window) return 0;
      ReleaseCapture();
      gDualDragging = false;
      drawnFractions[0] = fractions[0];
      drawnFractions[1] = fractions[1];
      fractions[currentKnob] = FractionAt(currentKnob, x);
      // Rounding or a squeezed track can leave the sum above 1; the second fraction gives way,
      // whichever knob was dragged.
      if (fractions[0] + fractions[1] > 1) fractions[1] = 1 - fractions[0];
      fractions[0] = Clamp01(fractions[0]);
      fractions[1] = Clamp01(fractions[1]);
      ShowTexts();
      RECT t{track[0], track[1], track[2] + 1, track[3] + 1};
      InvalidateRect(window, &t, TRUE);
      ReportChildChanged(this);
      if (self.Get() != nullptr) CommitDualSlider();
      return 0;
    }
    default:
      return EEnclos::HandleMessage(message, wParam, lParam);
  }
}
