/*
 * Provides a single-line text field bound to a STRN variable, plus clipboard helpers that work on
 * any edit window. Typing sets modified; Enter or the loss of focus then sends the text to the
 * variable through CommitText, and ShowVariable brings it back the other way. The selection is
 * saved when the focus leaves and restored when it returns. Reports and item words may delete the
 * field, so the handlers check a kept reference between such steps.
 */
#include "ui/EEdit.h"

#include "ui/EToolspc.h"
#include <algorithm>
#include <cstring>

#include "app/Item.h"
#include "app/MainFrame.h"
#include "app/UIHost.h"
#include "core/GlobVars.h"
#include "platform/win/ControlDefs.h"
#include "platform/win/Win.h"

bool FieldClipboardCommand(HWND window, int32_t command) {
  static constexpr UINT kMessages[] = {WM_CUT, WM_COPY, WM_PASTE, WM_CLEAR};
  if (command < 45 || command > 48) return false;
  // Commands 45 to 48 index the table, so 47 sends WM_PASTE. Without a window the command still
  // counts as handled and is not passed on.
  if (window != 0) SendMessage(window, kMessages[command - 45], 0, 0);
  return true;
}

void UpdateFieldEditMenu(HWND window, const int32_t* savedSelection, int32_t group, bool blockedPaste) {
  if (group != kGroupEdit || GetMainFrame() == nullptr) return;
  int32_t selection[2] = {0, 0};
  // A field without the focus is judged by its saved selection; otherwise the window is asked
  // directly.
  if (savedSelection != nullptr && (window == 0 || GetFocus() != window)) {
    selection[0] = savedSelection[0];
    selection[1] = savedSelection[1];
  } else {
    SaveFieldSelection(window, selection);
  }
  for (int32_t command : {45, 46, 48}) {
    if (selection[0] != selection[1]) EnableCommand(command);
    else DisableCommand(command);
  }
  // Paste needs text on the clipboard and no data in the format GetClipFormat names, since that
  // data is not meant for a text field.
  const bool text = IsClipboardFormatAvailable(CF_TEXT) && !(GetClipFormat() != 0 && IsClipboardFormatAvailable(GetClipFormat()));
  if (text && !(blockedPaste && GetAnimPlaying())) EnableCommand(47);
  else DisableCommand(47);
}

void SaveFieldSelection(HWND window, int32_t* selection) {
  DWORD start = 0, end = 0;
  if (window != 0) SendMessage(window, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  selection[0] = static_cast<int32_t>(start);
  selection[1] = static_cast<int32_t>(end);
}

TypeTag EEdit::GetTag() const { return kTagEEdit; }

void EEdit::BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow*, EWindow* previous) {
  modified = singleByteOnly = 0;
  // Covers any text the field can hold, so the first focus selects everything.
  selection[0] = 0;
  selection[1] = 32767;
  const Item* it = AsItem(item);
  maxLength = it != nullptr ? it->maxLength : kEditMaxLength;
  char title[kLinkNameSize] = "";
  item->GetCaption(title);
  if (!BuildStandardControl(this, item, parentInstance, previous, kControlEdit, WS_EX_TRANSPARENT, title,
                            WS_CHILD | WS_BORDER | ES_AUTOHSCROLL))
    return;
  // maxLength counts the ending zero, so 32 lets the user type 31 characters.
  SendMessage(window, EM_LIMITTEXT, static_cast<WPARAM>(std::max(maxLength - 1, 0)), 0);
  modified = 0;
  if (it != nullptr && it->subscription >= 0) ShowVariable();
}

int32_t EEdit::GetMaxLength() { return maxLength; }

void EEdit::SetMaxLength(int32_t length) {
  maxLength = std::min(length, kEditMaxLength);
  if (window != 0) SendMessage(window, EM_LIMITTEXT, static_cast<WPARAM>(maxLength), 0);
}

void EEdit::SetSingleByteOnly(int32_t on) { singleByteOnly = on; }
int32_t EEdit::GetSingleByteOnly() { return singleByteOnly; }

void EEdit::SetWindowTitle(const char* text) {
  char shown[kEditMaxLength + 1] = "";
  const auto limit = static_cast<size_t>(std::clamp(maxLength, 0, kEditMaxLength));
  if (text != nullptr) std::strncpy(shown, text, limit);
  shown[limit] = 0;
  // Setting the text makes the edit window report EN_CHANGE, which sets modified; it is cleared
  // afterwards so that losing the focus does not write back text the user did not type.
  if (window != 0) SetWindowText(window, shown);
  modified = 0;
}

void EEdit::ShowVariable() {
  if (const auto* text = static_cast<const char*>(ControlVariable(this, MakeTag("STRN")))) SetWindowTitle(text);
  EControl::ShowVariable();
}

// Copies the window's text into the bound variable, whose buffer has to hold maxLength bytes.
// GetWindowText counts the ending zero in its size, so the least size of 1 still leaves a
// terminated empty string.
void EEdit::CommitText() {
  modified = 0;
  if (AsItem(tmplt) == nullptr || GetEditUI() || window == 0) return;
  auto* variable = static_cast<char*>(ControlVariable(this, MakeTag("STRN")));
  if (variable == nullptr) return;
  const int32_t size = std::clamp(std::min(maxLength, kEditMaxLength), 1, kEditMaxLength);
  GetWindowText(window, variable, size);
  NotifyOtherSubscribers(this);
}

void EEdit::SelectAllText() {
  // Start and end are given in reverse, which still selects the whole text; the same pair is
  // stored for the next focus.
  selection[0] = 32767;
  selection[1] = 0;
  if (window != 0) SendMessage(window, EM_SETSEL, 32767, 0);
}

void EEdit::DoControlNotify(int32_t code) {
  if (code == EN_CHANGE) modified = 1;
}

void EEdit::HandleCommand(int32_t command) {
  // In edit mode even the clipboard commands go up, so they do not act on the field's text.
  if (GetEditUI() || !FieldClipboardCommand(window, command)) PassCommandUp(this, command);
}

void EEdit::UpdateMenuGroup(int32_t group) { UpdateFieldEditMenu(window, nullptr, group, false); }

LRESULT EEdit::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (GetEditUI()) return EControl::HandleMessage(message, wParam, lParam);
  switch (message) {
    case WM_RBUTTONDOWN:
      MakePanelFocusItem(this, "EEdit");
      return EControl::HandleMessage(message, wParam, lParam);
    case WM_KEYDOWN:
      if (wParam == VK_TAB) {
        ControlKeyDown(VK_TAB);
        return 0;
      }
      if (wParam == VK_RETURN) {
        // Each step below may delete the field, so the reference is checked again before the next
        // one. The item's enter word runs before the commit and still sees the variable's old
        // value unless the report changed it.
        KeptObject<EEdit> self = this;
        ReportChildChanged(this);
        if (self.Get() != nullptr && AsItem(tmplt) != nullptr) {
          RunControlWord(this, kItemEnter);
          if (self.Get() != nullptr) CommitText();
        }
        if (self.Get() != nullptr) SelectAllText();
        if (self.Get() != nullptr) NotifyToolSpaceKey(this, VK_RETURN);
        return 0;
      }
      return DefaultHandling(message, wParam, lParam);
    case WM_CHAR:
      // Tab and Enter were dealt with as key presses; their characters are dropped so the edit
      // window does not beep or insert them.
      if (wParam == '\t' || wParam == '\r') return 0;
      if (singleByteOnly && (wParam & 0xFF) >= 128) {
        MessageBeep(0);
        return 0;
      }
      return DefaultHandling(message, wParam, lParam);
    case WM_SETFOCUS: {
      const LRESULT r = EControl::HandleMessage(message, wParam, lParam);
      // Restored after the base handling, so that nothing done there replaces the saved selection.
      if (window != 0) SendMessage(window, EM_SETSEL, static_cast<WPARAM>(selection[0]), selection[1]);
      NotifyToolSpaceFocus(this);
      return r;
    }
    case WM_KILLFOCUS: {
      const LRESULT r = DefaultHandling(message, wParam, lParam);
      SaveFieldSelection(window, selection);
      // Text already committed by Enter has modified at 0 and is not written a second time.
      if (AsItem(tmplt) != nullptr && modified) {
        KeptObject<EEdit> self = this;
        ReportChildChanged(this);
        if (self.Get() != nullptr) CommitText();
      }
      // The result was stored earlier, so no member is read after a commit that may have deleted
      // the field.
      return r;
    }
    default:
      return EControl::HandleMessage(message, wParam, lParam);
  }
}
