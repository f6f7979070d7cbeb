/*
 * Draws a horizontal bar whose filled part follows level, a number kept between 0 and 1.
 * ShowVariable passes the bound REAL variable to SetLevel, which clamps it and invalidates the
 * window; the WM_PAINT branch of HandleMessage then redraws the bar from level.
 */
#include "ui/EGuage.h"

#include "app/Item.h"
#include "core/GlobVars.h"
#include "core/LnkTmplt.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"

TypeTag EGuage::GetTag() const { return kTagEGuage; }

void EGuage::Delete() { ControlTeardown(); }

void EGuage::BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow*, EWindow* previous) {
  level = 0;
  char name[kLinkNameSize] = "";
  GetInterpName(item, name);
  BuildPaintedControl(this, item, parentInstance, previous, 0, name, WS_CHILD);
}

double EGuage::GetLevel() { return level; }

void EGuage::SetLevel(double x) {
  if (x < 0) x = 0;
  if (!(x <= 1)) x = 1;
  level = x;
  if (window != 0) InvalidateRect(window, nullptr, TRUE);
}

void EGuage::ShowVariable() {
  if (const auto* variable = static_cast<const double*>(ControlVariable(this, MakeTag("REAL")))) SetLevel(*variable);
  EControl::ShowVariable();
}

LRESULT EGuage::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // Claims the erase as done, so the bar is not wiped to the background before each repaint.
  if (message == WM_ERASEBKGND) return 1;
  if (message != WM_PAINT || window == 0) return EControl::HandleMessage(message, wParam, lParam);
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  if (dc != 0) {
    RECT r{};
    GetClientRect(window, &r);
    FrameBlack(dc, r.left, r.top, r.right, r.bottom);
    RECT in{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    const auto w = static_cast<int16_t>(in.right - in.left), h = static_cast<int16_t>(in.bottom - in.top);
    if (h > 0 && w > 10) {
      // Edit mode shows a fixed 40 percent sample. Otherwise an inner width of 200 at level 0.25
      // gives 50 filled pixels and leaves 150 for the rest.
      const auto f = static_cast<int32_t>(w * (GetEditUI() ? 0.4 : level));
      if (f > 0) {
        RECT filled{in.left, in.top, in.left + f, in.bottom};
        FillRect(dc, &filled, GetSysColorBrush(COLOR_HIGHLIGHT));
      }
      if (f < w) {
        RECT rest{in.left + f, in.top, in.right, in.bottom};
        FillRect(dc, &rest, GetSysColorBrush(COLOR_WINDOW));
      }
    }
    if (GetEditUI()) DrawEditSelection(this, dc);
  }
  EndPaint(window, &paint);
  return 0;
}
