/*
 * Runs an edit field for a floating-point number, held both as value and as the window's text.
 * Typing changes only the text and sets edited; Return, Tab or loss of focus parses it, clamps and
 * reformats it through SetRealValue, and hands it to Publish for the item's Enter word, the bound
 * variable and the report of the change. The display flag picks the precision, so it must be set
 * before the text is formatted.
 */
#include "ui/EReal.h"

#include "ui/EToolspc.h"
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/Item.h"
#include "app/UIHost.h"
#include "core/GlobVars.h"
#include "model/services/ModelHost.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Text.h"
#include "platform/win/ControlDefs.h"
#include "platform/win/Win.h"
#include "ui/EEdit.h"

namespace {

constexpr int32_t kTextSize = 64;

bool IsAccepted(int32_t ch) {
  return (ch >= '0' && ch <= '9') || ch == '+' || ch == ',' || ch == '-' || ch == '.' || ch == GetDecimalSeparator() ||
         ch == 'e' || ch == 'E' || ch == 8 || ch == 127;
}

}  // namespace

// Falls back to 6 digits when the host has no answer, and keeps the result within 1 to 16: a
// preference of 0 gives 1, one of 20 gives 16.
int32_t FieldPrecision(const char* name) {
  int32_t digits = 6;
  const ModelHostOps* host = GetModelHostOps();
  if (host == nullptr || host->preferenceInt == nullptr || host->preferenceInt(name, &digits) == 0) digits = 6;
  return digits < 1 ? 1 : digits > 16 ? 16 : digits;
}

TypeTag EReal::GetTag() const { return kTagEReal; }

void EReal::BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow*, EWindow* previous) {
  selection[0] = 0;
  selection[1] = 32767;
  edited = 0;
  display = 1;
  const Item* it = AsItem(item);
  minimum = it != nullptr ? it->minimum : -DBL_MAX;
  maximum = it != nullptr ? it->maximum : DBL_MAX;
  char title[kLinkNameSize] = "";
  GetInterpName(item, title);
  // The caption serves as the title only when the item yields no name.
  if (title[0] == 0) item->GetCaption(title);
  if (!BuildStandardControl(this, item, parentInstance, previous, kControlEdit, 0, title,
                            WS_CHILD | WS_BORDER | ES_AUTOHSCROLL))
    return;
  if (it != nullptr && it->subscription >= 0) ShowVariable();
}

void EReal::WindowMade() {
  // The limit holds for typed text only, and stays well below the kTextSize buffers that read it
  // back.
  SendMessage(window, EM_LIMITTEXT, 32, 0);
  SetRealValue(0);
}

// The minimum is applied last, so it wins if the limits cross: with minimum 5 and maximum 3, 4
// becomes 5.
double EReal::Clamp(double x) const {
  if (x > maximum) x = maximum;
  if (minimum > x) x = minimum;
  return x;
}

int32_t EReal::Precision() { return FieldPrecision(display ? "dispPrec" : "entryPrec"); }

void EReal::SetRealValue(double x) {
  // NaN is dropped, leaving both the old value and its text.
  if (std::isnan(x)) return;
  value = Clamp(x);
  const int32_t d = Precision();
  if (FpRCmp(value, 0) == 0) value = 0;
  const double magnitude = std::fabs(value);
  char text[kTextSize];
  // Very large and very small numbers switch to the %g form. With d = 6, 2000000 shows as 2e+06
  // and 0.0000005 as 5e-07, while 0.5 stays 0.500000.
  if (magnitude > std::pow(10.0, d) || (value != 0 && magnitude < std::pow(0.1, d)))
    std::snprintf(text, sizeof text, "%.*g", d, value);
  else
    std::snprintf(text, sizeof text, "%.*f", d, value);
  SetWindowTitle(text);
}

void EReal::SetWindowTitle(const char* text) {
  char shown[kTextSize] = "";
  std::snprintf(shown, sizeof shown, "%s", text ? text : "");
  LocalizeNumberString(shown);
  if (window != 0) SetWindowText(window, shown);
  // Setting the text raises EN_CHANGE, which sets edited through DoControlNotify; clearing it
  // afterwards leaves the flag to the user's typing.
  edited = 0;
}

// Accepts one number with trailing blanks: "12 " passes, "12x" and an empty text fail. On failure
// *out is untouched.
bool EReal::ParseText(const char* text, double* out) {
  char buffer[kTextSize];
  std::snprintf(buffer, sizeof buffer, "%s", text);
  DelocalizeNumberString(buffer);
  char* end = nullptr;
  const double x = std::strtod(buffer, &end);
  if (end == buffer) return false;
  while (*end == ' ') ++end;
  if (*end != 0 || std::isnan(x)) return false;
  *out = x;
  return true;
}

// Reading also stores: value takes the parsed number, not yet clamped, and stays as it was when
// the text is no number. Callers that need the former value save it first.
double EReal::GetTextValue() {
  char text[kTextSize] = "";
  if (window != 0) GetWindowText(window, text, sizeof text);
  double x = 0;
  if (ParseText(text, &x)) value = x;
  return value;
}

// Tests only that the text is a number, without storing it; a number out of range passes and is
// clamped later by SetRealValue. Refused text is replaced by the last value.
bool EReal::AcceptText() {
  char text[kTextSize] = "";
  if (window != 0) GetWindowText(window, text, sizeof text);
  double x = 0;
  if (ParseText(text, &x)) return true;
  SetRealValue(value);
  MessageBeep(0);
  char reason[256] = "";
  if (UtlLoadString(kNumberRefusedStringId, reason, sizeof reason) == 0)
    std::snprintf(reason, sizeof reason, "Please enter a number within the allowed range.");
  PostStatusText(reason);
  return false;
}

bool EReal::AcceptsChar(int32_t ch) { return IsAccepted(ch); }

double EReal::GetMinimum() { return minimum; }
void EReal::SetMinimum(double x) { minimum = x; }
double EReal::GetMaximum() { return maximum; }
void EReal::SetMaximum(double x) { maximum = x; }

void EReal::CommitValue() {
  if (AsItem(tmplt) == nullptr || GetEditUI()) return;
  if (auto* variable = static_cast<double*>(ControlVariable(this, MakeTag("REAL")))) {
    *variable = value;
    NotifyOtherSubscribers(this);
  }
  SetRealValue(value);
}

// The Enter word runs first and may close the field or change its text, hence the check and the
// fresh reading. The variable is written only if the number differs from old, but the change is
// reported either way.
void EReal::Publish(double old) {
  KeptObject<EReal> self = this;
  if (AsItem(tmplt) != nullptr) {
    RunControlWord(this, kItemEnter);
    if (self.Get() == nullptr) return;
    if (auto* variable = static_cast<double*>(ControlVariable(this, MakeTag("REAL")));
        variable != nullptr && GetTextValue() != old) {
      *variable = value;
      NotifyOtherSubscribers(this);
    }
  }
  if (self.Get() != nullptr) ReportChildChanged(this);
}

void EReal::ShowVariable() {
  // The text is read before SetRealValue replaces it, so that a change is reported only when the
  // variable brings a different number.
  const double shown = GetTextValue();
  const auto* variable = static_cast<const double*>(ControlVariable(this, MakeTag("REAL")));
  const double wanted = variable != nullptr ? *variable : shown;
  if (variable != nullptr) SetRealValue(wanted);
  KeptObject<EReal> self = this;
  EControl::ShowVariable();
  if (self.Get() != nullptr && variable != nullptr && wanted != shown) ReportChildChanged(this);
}

void EReal::SelectAllText() {
  selection[0] = 0;
  selection[1] = 32767;
  if (window != 0) SendMessage(window, EM_SETSEL, 0, 32767);
}

void EReal::DoControlNotify(int32_t code) {
  if (code == EN_CHANGE) edited = 1;
}

void EReal::HandleCommand(int32_t command) {
  if (GetEditUI() || !FieldClipboardCommand(window, command)) PassCommandUp(this, command);
}

void EReal::UpdateMenuGroup(int32_t group) { UpdateFieldEditMenu(window, selection, group, true); }

LRESULT EReal::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (GetEditUI()) return EControl::HandleMessage(message, wParam, lParam);
  switch (message) {
    case WM_KEYDOWN: {
      if (wParam != VK_TAB && wParam != VK_RETURN) return DefaultHandling(message, wParam, lParam);
      const bool tab = wParam == VK_TAB;
      // Saved now because GetTextValue overwrites value, and Publish needs the number from before
      // the edit.
      const double old = value;
      KeptObject<EReal> self = this;
      if (AcceptText()) {
        GetTextValue();
        // Return publishes even an unedited field; Tab does so only after typing. SetRealValue
        // clears edited, so losing the focus afterwards does not publish the same edit again.
        if (edited || !tab) {
          SetRealValue(value);
          Publish(old);
        }
      }
      if (self.Get() == nullptr) return 0;
      if (tab) {
        ControlKeyDown(VK_TAB);
      } else {
        SelectAllText();
        NotifyToolSpaceKey(this, VK_RETURN);
      }
      return 0;
    }
    case WM_CHAR: {
      auto ch = static_cast<int32_t>(wParam & 0xFF);
      // Tab and Return were already handled as WM_KEYDOWN. Other refused characters are swallowed,
      // control codes such as Ctrl+C (3) included.
      if (ch == '\t' || ch == '\r' || !AcceptsChar(ch)) return 0;
      // A typed point becomes the local separator: where that is a comma, 1.5 is entered as 1,5.
      if (ch == '.' && GetDecimalSeparator() != '.') ch = static_cast<uint8_t>(GetDecimalSeparator());
      return DefaultHandling(message, static_cast<WPARAM>(ch), lParam);
    }
    case WM_SETFOCUS: {
      const LRESULT r = EControl::HandleMessage(message, wParam, lParam);
      // Reformats the value with the entry precision while the field has the focus; the selection
      // is restored afterwards because new text resets it.
      display = 0;
      SetRealValue(value);
      if (window != 0) SendMessage(window, EM_SETSEL, static_cast<WPARAM>(selection[0]), selection[1]);
      NotifyToolSpaceFocus(this);
      return r;
    }
    case WM_KILLFOCUS: {
      const LRESULT r = DefaultHandling(message, wParam, lParam);
      // The selection is saved before the text is rewritten, for the next WM_SETFOCUS.
      SaveFieldSelection(window, selection);
      const double old = value;
      // Kept aside because SetRealValue clears the flag.
      const int32_t wasEdited = edited;
      display = 1;
      if (!AcceptText()) return r;
      SetRealValue(GetTextValue());
      // Merely passing through the field publishes nothing, as long as the reread number compares
      // equal to the old one.
      if (!wasEdited && FpRCmp(value, old) == 0) return r;
      edited = 0;
      Publish(old);
      return r;
    }
    default:
      return EControl::HandleMessage(message, wParam, lParam);
  }
}
