/*
 * Runs a small number-entry window that shows and edits one value of its owner. Its window class
 * copies the system EDIT class but routes messages through FieldProc, which finds the field by the
 * object id in GWL_USERDATA and falls back to the system procedure. While focused the field uses
 * entry precision, otherwise display precision. CommitFractionText sends typed text to the owner,
 * and ShowFractionText reads the owner's value back into the window.
 */
#include "ui/EditFrac.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/UIHost.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/korvath/Text.h"
#include "platform/win/ControlDefs.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"
#include "ui/EEdit.h"
#include "ui/EControl.h"
#include "ui/EReal.h"

namespace {

constexpr const char* kClassName = "ZentoraFractionEdit";

WNDPROC EditProcOfSystem() {
  WNDCLASS wc;
  return GetClassInfo(0, "EDIT", &wc) ? wc.lpfnWndProc : nullptr;
}

// An id with a matching tag and window handle is required, so messages sent during creation, or
// after Delete clears the handle, go to the system procedure.
EditFrac* FieldOf(HWND hwnd) {
  const auto id = static_cast<ObjectId>(GetWindowLong(hwnd, GWL_USERDATA));
  auto* object = id != 0 ? static_cast<CObject*>(ObjectFromId(id)) : nullptr;
  auto* field = object != nullptr && object->GetTag() == kTagEditFrac ? static_cast<EditFrac*>(object) : nullptr;
  return field != nullptr && field->window == hwnd ? field : nullptr;
}

LRESULT FieldProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (EditFrac* field = FieldOf(hwnd)) return field->HandleMessage(message, wParam, lParam);
  WNDPROC system = EditProcOfSystem();
  return system ? CallWindowProc(system, hwnd, message, wParam, lParam) : DefWindowProc(hwnd, message, wParam, lParam);
}

// Starting from EDIT's own class data keeps the styles and extra window bytes its procedure relies
// on.
bool EnsureClass() {
  WNDCLASS wc;
  if (GetClassInfo(0, kClassName, &wc)) return true;
  if (!GetClassInfo(0, "EDIT", &wc)) return false;
  wc.lpfnWndProc = FieldProc;
  wc.lpszClassName = kClassName;
  return RegisterClass(&wc) != 0;
}

}  // namespace

void FormatFractionText(double value, int32_t digits, char* text, int32_t size) {
  char formatted[400];
  std::snprintf(formatted, sizeof formatted, "%.*f", digits, value);
  if (static_cast<int32_t>(std::strlen(formatted)) > digits + 2) formatted[digits + 2] = 0;
  LocalizeNumberString(formatted);
  std::snprintf(text, static_cast<size_t>(size), "%s", formatted);
}

TypeTag EditFrac::GetTag() const { return kTagEditFrac; }

void EditFrac::Delete() {
  if (window != 0) {
    const HWND w = window;
    // Cleared before destruction so that FieldOf no longer hands the closing messages to this
    // object.
    window = 0;
    SetWindowLong(w, GWL_USERDATA, 0);
    if (IsWindow(w)) DestroyWindow(w);
  }
  CObject::Delete();
}

bool EditFrac::BuildEditFrac(HWND parent, const RECT& r) {
  edited = 0;
  display = 1;
  selection[0] = 0;
  selection[1] = 32767;
  if (!EnsureClass()) return false;
  // Created without WS_VISIBLE and shown last, once the font, limit and text are set.
  window = CreateWindowEx(0, kClassName, "Fractional edit", WS_CHILD | ES_AUTOHSCROLL, r.left, r.top,
                          r.right - r.left, r.bottom - r.top, parent, 0, 0, nullptr);
  if (window == 0) return false;
  SetWindowLong(window, GWL_USERDATA, static_cast<LONG>(RegisterObject(this)));
  SendMessage(window, WM_SETFONT, static_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), 0);
  SendMessage(window, EM_LIMITTEXT, 32, 0);
  ShowFractionText();
  ShowWindow(window, SW_SHOWNOACTIVATE);
  return true;
}

void EditFrac::SelectAllEditFrac() {
  selection[0] = 0;
  selection[1] = 32767;
  if (window != 0) SendMessage(window, EM_SETSEL, 0, 32767);
}

void EditFrac::ShowFractionText() {
  edited = 0;
  if (owner == nullptr || window == 0) return;
  char text[64];
  FormatFractionText(owner->FieldValue(this), FieldPrecision(display ? "dispPrec" : "entryPrec"), text,
                     sizeof text);
  char shown[64] = "";
  GetWindowText(window, shown, sizeof shown);
  // Unchanged text is left alone, which keeps the caret and selection where they are.
  if (std::strcmp(text, shown) != 0) {
    SetWindowText(window, text);
    SelectAllEditFrac();
  }
  // Setting the text makes an edit control notify its parent, so the flag is cleared again
  // afterwards; a program change must not count as typing.
  edited = 0;
}

void EditFrac::CommitFractionText() {
  if (owner == nullptr || window == 0) return;
  char text[64] = "";
  GetWindowText(window, text, sizeof text);
  DelocalizeNumberString(text);
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  while (end != nullptr && *end == ' ') ++end;
  // Empty text and "12x" are refused, "12 " passes because trailing blanks were skipped, and the
  // NaN test is needed because strtod accepts "nan".
  if (end == text || end == nullptr || *end != 0 || std::isnan(v)) {
    // The value stays; the field shows it again and says why.
    ShowFractionText();
    MessageBeep(0);
    char reason[256] = "";
    if (UtlLoadString(kNumberRefusedStringId, reason, sizeof reason) == 0)
      std::snprintf(reason, sizeof reason, "Please enter a number within the allowed range.");
    PostStatusText(reason);
    return;
  }
  // Held across TakeFieldValue and ReportChildChanged; the owner is used afterwards only if Get
  // still answers the slider.
  KeptObject<EControl> slider = owner->FieldOwnerElement();
  owner->TakeFieldValue(this, v);
  if (slider.Get() != nullptr && edited) ReportChildChanged(slider.Get());
  if (slider.Get() != nullptr) owner->DrawFieldKnob(this);
  edited = 0;
}

LRESULT EditFrac::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC system = EditProcOfSystem();
  auto defaultHandling = [&]() -> LRESULT {
    return system ? CallWindowProc(system, window, message, wParam, lParam) : 0;
  };
  switch (message) {
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
      // The system procedure handles the focus change first, so the selection restored below is
      // the one that remains.
      const LRESULT r = defaultHandling();
      if (message == WM_SETFOCUS) {
        display = 0;
        SendMessage(window, EM_SETSEL, static_cast<WPARAM>(selection[0]), selection[1]);
        if (owner != nullptr) MakePanelFocusItem(owner->FieldOwnerElement(), "EditFrac");
      } else {
        SaveFieldSelection(window, selection);
        display = 1;
      }
      // Only what the user typed goes to the slider: the text shown is cut to the
      // precision and would otherwise round the value at every change of focus.
      if (edited) CommitFractionText();
      ShowFractionText();
      return r;
    }
    case WM_KEYDOWN:
      if (wParam == VK_TAB) {
        // GetKeyState is negative while Shift is down, so true is passed for plain Tab.
        if (owner != nullptr) WalkControlFocus(owner->FieldOwnerElement(), GetKeyState(VK_SHIFT) >= 0);
        return 0;
      }
      return defaultHandling();
    case WM_CHAR:
      if (wParam == '\t') return 0;
      if (wParam == '\r') {
        CommitFractionText();
        return 0;
      }
      return defaultHandling();
    default:
      return defaultHandling();
  }
}
