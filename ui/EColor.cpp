/*
 * Fills a child window with one colour and lets the user change it in the system colour dialog.
 * The colour is kept as bytes, while the shared variable and the vector functions use floats from
 * 0 to 1, so values are converted on the way in and out. Mouse messages open the dialog through
 * OpenColourDialog, which stores the choice, reports it and then writes the variable. The
 * dialogOpen flag stays set after the dialog closes and is cleared by the next plain button press.
 */
#include "ui/EColor.h"

#include "app/EPanel.h"
#include "app/Item.h"
#include "app/PanelStack.h"
#include "core/GlobVars.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"

namespace {

// The custom colours of the dialog, shared by all swatches for the program's run.
COLORREF gCustom[16];
bool gCustomSet = false;

// Limits the value before the cast, since converting a float outside the target's range is
// undefined. 0.5 gives 127.5 and so 127; 1.2 gives 306 and so 255.
uint8_t Channel(float component) {
  const float scaled = component * 255.0f;
  return static_cast<uint8_t>(scaled < 0 ? 0 : scaled > 255 ? 255 : static_cast<int32_t>(scaled));
}

void Redraw(EColor* swatch) {
  if (swatch->window != 0) InvalidateRect(swatch->window, nullptr, TRUE);
}

}  // namespace

TypeTag EColor::GetTag() const { return kTagEColor; }

void SetColorFromVector(EColor* swatch, const float* rgb) {
  if (swatch == nullptr || rgb == nullptr) return;
  for (int32_t i = 0; i < 3; ++i) swatch->colour[i] = Channel(rgb[i]);
  Redraw(swatch);
}

void GetColorAsVector(const EColor* swatch, float* rgb) {
  if (swatch == nullptr || rgb == nullptr) return;
  for (int32_t i = 0; i < 3; ++i) rgb[i] = swatch->colour[i] / 255.0f;
}

void EColor::BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow* container, EWindow* previous) {
  colour[0] = colour[1] = colour[2] = 255;
  colour[3] = 0;
  dialogOpen = 0;
  if (!gCustomSet) {
    for (COLORREF& c : gCustom) c = RGB(255, 255, 255);
    gCustomSet = true;
  }
  // Set here because this build does not go through EEnclos::BuildFromTemplate; the erase code
  // uses this brush in edit mode.
  background = EnclosBackgroundFor(parentInstance);
  char name[kLinkNameSize] = "";
  GetInterpName(item, name);
  (void)container;
  if (!BuildPaintedControl(this, item, parentInstance, previous, 0, name, WS_CHILD | WS_CLIPSIBLINGS)) return;
  if (const Item* it = AsItem(item); it != nullptr && it->subscription >= 0) ShowVariable();
}

void EColor::ShowVariable() {
  if (const auto* rgb = static_cast<const float*>(ControlVariable(this, MakeTag("COLR")))) {
    for (int32_t i = 0; i < 3; ++i) colour[i] = Channel(rgb[i]);
    Redraw(this);
  }
}

void EColor::OpenColourDialog() {
  if (dialogOpen) return;
  // Left set when the dialog closes. In a double click the first release opens the dialog, and the
  // second press and release then find the flag set and do not open it again.
  dialogOpen = 1;
  if (GetEditUI()) return;
  const HWND focus = GetFocus();
  EPanel* panel = ControlPanel(this);
  CHOOSECOLOR cc;
  cc.hwndOwner = panel != nullptr && panel->window != 0 ? panel->window : window;
  cc.rgbResult = RGB(colour[0], colour[1], colour[2]);
  cc.lpCustColors = gCustom;
  cc.Flags = CC_RGBINIT | CC_FULLOPEN;
  // The dialog runs its own message loop, in which this swatch may be deleted, so its members are
  // touched afterwards only if it still exists.
  KeptObject<EColor> self = this;
  DisableForModal();
  const BOOL chosen = ChooseColor(&cc);
  EnableAfterModal();
  if (chosen && self.Get() != nullptr) {
    // A COLORREF holds red in the lowest byte: 0x00FF8000 gives red 0, green 128 and blue 255.
    colour[0] = static_cast<uint8_t>(cc.rgbResult & 0xFF);
    colour[1] = static_cast<uint8_t>((cc.rgbResult >> 8) & 0xFF);
    colour[2] = static_cast<uint8_t>((cc.rgbResult >> 16) & 0xFF);
    Redraw(this);
    ReportChildChanged(this);
    // Handlers of the change report may have deleted the swatch too, hence the second check before
    // the variable is written.
    if (self.Get() != nullptr && AsItem(tmplt) != nullptr && !GetEditUI()) {
      if (auto* rgb = static_cast<float*>(ControlVariable(this, MakeTag("COLR")))) {
        for (int32_t i = 0; i < 3; ++i) rgb[i] = colour[i] / 255.0f;
        NotifyOtherSubscribers(this);
      }
    }
  }
  if (focus != 0 && IsWindow(focus)) SetFocus(focus);
}

LRESULT EColor::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND: {
      HBRUSH brush = GetEditUI() ? background : CreateSolidBrush(RGB(colour[0], colour[1], colour[2]));
      FillControlClient(this, static_cast<HDC>(wParam), brush);
      // Only the brush made for this message is deleted; the background brush belongs to the
      // system.
      if (brush != background) DeleteObject(brush);
      return 1;
    }
    case WM_LBUTTONDOWN: {
      const LRESULT r = EEnclos::HandleMessage(message, wParam, lParam);
      dialogOpen = 0;
      return r;
    }
    case WM_LBUTTONUP: {
      KeptObject<EColor> self = this;
      const LRESULT r = EEnclos::HandleMessage(message, wParam, lParam);
      // A single click opens the dialog, as a double click does.
      if (self.Get() != nullptr && !dialogOpen && !GetEditUI()) OpenColourDialog();
      return r;
    }
    case WM_LBUTTONDBLCLK: {
      if (dialogOpen) return 0;
      KeptObject<EColor> self = this;
      const LRESULT r = EEnclos::HandleMessage(message, wParam, lParam);
      if (self.Get() != nullptr && !GetEditUI()) OpenColourDialog();
      return r;
    }
    default:
      return EEnclos::HandleMessage(message, wParam, lParam);
  }
}
