/*
 * Holds the code of the key being pressed and passes each change on. Key messages reach Record,
 * which stores the code, tells the parent, runs the item's Enter word, writes the LONG variable
 * and tells the tool space; a release goes the same way with code 0. ShowVariable works in the
 * other direction, from the variable to the field. Gaining the focus fixes commandView, to which
 * HandleCommand forwards until the focus is lost.
 */
#include "ui/EHotkey.h"

#include "ui/EToolspc.h"
#include <cstring>

#include "app/EDocView.h"
#include "app/EDocumnt.h"
#include "app/Item.h"
#include "app/MainFrame.h"
#include "core/GlobVars.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"

TypeTag EHotkey::GetTag() const { return kTagEHotkey; }

int32_t GetHotkeyCode(const EHotkey* field) { return field ? field->keyCode : 0; }

void EHotkey::BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow*, EWindow* previous) {
  keyCode = 0;
  char title[kLinkNameSize] = "";
  item->GetCaption(title);
  BuildPaintedControl(this, item, parentInstance, previous, 0, title, WS_CHILD);
}

// keyCode is set first, so the parent and the Enter word already see the new key. Either of them
// may destroy the field, hence the test of self after each. Without an item the work ends with the
// report to the parent.
void EHotkey::Record(int32_t code) {
  keyCode = code;
  KeptObject<EHotkey> self = this;
  ReportChildChanged(this);
  if (self.Get() == nullptr || AsItem(tmplt) == nullptr) return;
  RunControlWord(this, kItemEnter);
  if (self.Get() == nullptr) return;
  if (auto* variable = static_cast<int32_t*>(ControlVariable(this, MakeTag("LONG")))) {
    *variable = code;
    NotifyOtherSubscribers(this);
  }
  NotifyToolSpaceKey(this, code);
}

void EHotkey::HandleCommand(int32_t command) {
  if (EWindow* view = commandView.Get(); view != nullptr && !GetEditUI()) return view->HandleCommand(command);
  EControl::HandleCommand(command);
}

void EHotkey::ShowVariable() {
  if (auto* variable = static_cast<int32_t*>(ControlVariable(this, MakeTag("LONG")))) {
    // Set directly and not through Record, so the Enter word does not run and the variable is not
    // written back.
    keyCode = *variable;
    ReportChildChanged(this);
  }
  EControl::ShowVariable();
}

void EHotkey::Paint() {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  if (dc != 0) {
    const bool focused = GetFocus() == window && !GetEditUI();
    RECT r{};
    GetClientRect(window, &r);
    FrameBlack(dc, 0, 0, r.right + 1, r.bottom + 1);
    char text[256] = "";
    GetWindowText(window, text, sizeof text);
    // The interface font of the field's font set, the text one character width in.
    SelectFontSet(GetFontId());
    int16_t metrics[3] = {};
    const HFONT font = GetUIFont(0, metrics);
    // The font set is switched only for the lookup of the font and restored before any drawing.
    RestoreFontSet();
    HGDIOBJ oldFont = SelectObject(dc, font != 0 ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    // The text colour must follow the same focus test as the background filled in WM_ERASEBKGND.
    SetTextColor(dc, GetSysColor(focused ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    RECT t{font != 0 ? metrics[0] : 2, r.top, r.right, r.bottom - 2};
    DrawText(dc, text, -1, &t, DT_SINGLELINE | DT_VCENTER);
    SelectObject(dc, oldFont);
    if (GetEditUI()) DrawEditSelection(this, dc);
  }
  EndPaint(window, &paint);
}

LRESULT EHotkey::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // In edit mode the field records no keys; only its drawing stays its own.
  if (GetEditUI() && message != WM_PAINT && message != WM_ERASEBKGND)
    return EControl::HandleMessage(message, wParam, lParam);
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      // The field only takes the keyboard: no capture, no Click word.
      if (GetFocus() != window) SetFocus(window);
      return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_LBUTTONDBLCLK:
      return 0;
    case WM_MOUSEMOVE:
      EditModeMouseMove(this, 0, 0);
      return 0;
    case WM_KEYDOWN: {
      const auto key = static_cast<int32_t>(wParam);
      if (key == VK_TAB) {
        // GetKeyState is negative while a key is down, so the argument is true when Shift is up.
        WalkControlFocus(this, GetKeyState(VK_SHIFT) >= 0);
        return 0;
      }
      // Return and the arrows are taken whole; letters and digits are also passed on.
      if (key == VK_RETURN || (key >= static_cast<int32_t>(VK_LEFT) && key <= static_cast<int32_t>(VK_DOWN))) {
        Record(key);
        return 0;
      }
      const bool letterOrDigit = (key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9');
      // With Ctrl held, a letter or digit is not recorded, only passed on.
      if (letterOrDigit && GetKeyState(VK_CONTROL) >= 0) {
        KeptObject<EHotkey> self = this;
        Record(key);
        if (self.Get() == nullptr) return 0;
      }
      return DefaultHandling(message, wParam, lParam);
    }
    case WM_KEYUP:
      // Only the release of the recorded key clears the field. Press A, press B, release A:
      // keyCode stays B until B is released.
      if (static_cast<int32_t>(wParam) == keyCode && keyCode != 0) {
        KeptObject<EHotkey> self = this;
        Record(0);
        if (self.Get() == nullptr) return 0;
      }
      return DefaultHandling(message, wParam, lParam);
    case WM_CHAR:
      if (wParam == '\t' || wParam == '\r') return 0;
      return DefaultHandling(message, wParam, lParam);
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // Keys typed for the field are the field's; the commands meanwhile are the view's.
      commandView = message == WM_SETFOCUS ? static_cast<EWindow*>(DocGetActiveView(GetActiveDocument())) : nullptr;
      if (message == WM_SETFOCUS) {
        KeptObject<EHotkey> self = this;
        ControlFocus();
        if (self.Get() == nullptr) return 0;
        NotifyToolSpaceFocus(this);
        if (self.Get() == nullptr) return 0;
      }
      // Background and text colours depend on the focus, so the whole field is erased and
      // repainted.
      if (window != 0) InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_ERASEBKGND: {
      RECT r{};
      GetClientRect(window, &r);
      const bool focused = GetFocus() == window && !GetEditUI();
      FillRect(static_cast<HDC>(wParam), &r, GetSysColorBrush(focused ? COLOR_HIGHLIGHT : COLOR_WINDOW));
      return 1;
    }
    case WM_PAINT:
      Paint();
      return 0;
    default:
      return EControl::HandleMessage(message, wParam, lParam);
  }
}
