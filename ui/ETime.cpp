/*
 * Converts between seconds and the text of a number field, using the current time base's mode and
 * frame rate. Typed text goes through GetTextValue, ParseText and ParseTimeText to the stored
 * value; a new value goes through SetRealValue, which clamps it, and FormatTimeText to the window
 * title. Both directions use IsFine to choose between whole and fractional frames, so that text
 * written by one is read the same way by the other.
 */
#include "ui/ETime.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "anim/CGTimeBase.h"
#include "app/Item.h"
#include "core/GlobVars.h"
#include "core/LnkTmplt.h"
#include "platform/korvath/Text.h"
#include "platform/win/ControlDefs.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"

namespace {

constexpr int32_t kTimeTextSize = 64;

// The visible range is at most two frames long: frames are shown with tenths.
bool IsFine(const CGTimeBase& base) { return 2.0 / base.GetFPS() >= base.ViewLength(); }

}  // namespace

bool ParseTimeText(const char* text, double* seconds) {
  char buffer[kTimeTextSize];
  std::snprintf(buffer, sizeof buffer, "%s", text != nullptr ? text : "");
  DelocalizeNumberString(buffer);
  char* end = nullptr;
  const double r = std::strtod(buffer, &end);
  // strtod leaves end at the start when it found no number; nothing is written to *seconds on a
  // failing path.
  if (end == buffer) return false;
  while (*end == ' ') ++end;
  if (*end != 0 || !std::isfinite(r)) return false;
  const CGTimeBase* base = CurrentTimeBase();
  if (base == nullptr || base->GetFPS() <= 0) {
    *seconds = r;
    return true;
  }
  switch (base->GetTimeMode()) {
    // At 25 frames per second 12.5 means 0.5 seconds in a fine view, but is cut to frame 12
    // otherwise; the limit keeps the cast to int32_t in range.
    case 1:
      if (IsFine(*base)) *seconds = r / base->GetFPS();
      else if (std::fabs(r) < 2147483647.0) *seconds = base->FrameToTime(static_cast<int32_t>(r));
      else return false;
      return true;
    default:
      *seconds = r;
      return true;
  }
}

void FormatTimeText(double seconds, char* text, int32_t size) {
  if (size <= 0) return;
  text[0] = 0;
  const CGTimeBase* base = CurrentTimeBase();
  if (base == nullptr || base->GetFPS() <= 0) return;
  char shown[kTimeTextSize] = "";
  if (base->GetTimeMode() == 1 && IsFine(*base)) {
    const double frame = 1.0 / base->GetFPS();
    // Adding a twentieth of a frame makes the cut to tenths below round to the nearest: 0.5
    // seconds at 25 frames per second is 12.55 frames here and shows as 12.5.
    const double t = seconds + 0.05 * frame;
    const auto whole = static_cast<long>(t / frame);
    const auto tenths = static_cast<long>((t - whole * frame) / frame * 10);
    std::snprintf(shown, sizeof shown, "%ld.%ld", whole, std::labs(tenths));
    LocalizeNumberString(shown);
  } else if (base->GetTimeMode() == 1) {
    FormatFrameNumber(base->TimeToFrame(seconds), shown);
  } else if (base->GetTimeMode() == 0) {
    FormatTimeSeconds(seconds, shown);
  }
  std::snprintf(text, static_cast<size_t>(size), "%s", shown);
}

TypeTag ETime::GetTag() const { return kTagETime; }

void ETime::BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow*, EWindow* previous) {
  edited = 0;
  const Item* it = AsItem(item);
  minimum = it != nullptr ? it->minimum : -DBL_MAX;
  maximum = it != nullptr ? it->maximum : DBL_MAX;
  char title[kLinkNameSize] = "";
  item->GetCaption(title);
  if (!BuildStandardControl(this, item, parentInstance, previous, kControlEdit, 0, title, WS_CHILD | WS_BORDER)) return;
  if (it != nullptr && it->subscription >= 0) ShowVariable();
}

// No text limit and no first value: the variable gives it.
void ETime::WindowMade() {}

double ETime::GetTimeValue() { return value; }

bool ETime::ParseText(const char* text, double* out) {
  // Empty text stands for the value shown before.
  if (text == nullptr || text[0] == 0) {
    *out = value;
    return true;
  }
  return ParseTimeText(text, out);
}

double ETime::GetTextValue() {
  char text[kTimeTextSize] = "";
  if (window != 0) GetWindowText(window, text, sizeof text);
  // Without a time base FormatTimeText would give empty text again, so the value is rewritten only
  // with one.
  if (text[0] == 0 && CurrentTimeBase() != nullptr) {
    SetRealValue(value);
    if (window != 0) InvalidateRect(window, nullptr, TRUE);
    return value;
  }
  // Text that does not parse leaves the value as it was.
  double r = 0;
  if (ParseText(text, &r)) value = r;
  return value;
}

void ETime::SetRealValue(double x) {
  // NaN fails both comparisons below and would get past the limits.
  if (std::isnan(x)) return;
  value = x < minimum ? minimum : x;
  if (value > maximum) value = maximum;
  char text[kTimeTextSize];
  FormatTimeText(value, text, sizeof text);
  SetWindowTitle(text);
}

LRESULT ETime::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CTLCOLOREDIT) {
    const auto dc = static_cast<HDC>(wParam);
    SetTextColor(dc, RGB(0, 255, 0));
    SetBkColor(dc, RGB(0, 0, 0));
  }
  return EReal::HandleMessage(message, wParam, lParam);
}
