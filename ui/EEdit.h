#pragma once
// The text field: a standard edit field bound to a STRN shared variable. What the
// user typed is published on Return, Tab or leaving the field; a change of the
// variable elsewhere shows in the field.
#include "ui/EControl.h"

inline constexpr TypeTag kTagEEdit = MakeTag("EEDT");
inline constexpr int32_t kEditMaxLength = 255;

class EEdit : public EControl {
 public:
  TypeTag GetTag() const override;
  void BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow* container, EWindow* previous) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void HandleCommand(int32_t command) override;
  void UpdateMenuGroup(int32_t group) override;
  void DoControlNotify(int32_t code) override;
  void ShowVariable() override;
  void SelectAllText() override;

  // Copies the text into the bound variable and tells its other subscribers.
  virtual void CommitText();
  virtual int32_t GetMaxLength();
  // Clamped to 255.
  virtual void SetMaxLength(int32_t length);
  virtual void SetSingleByteOnly(int32_t on);
  virtual int32_t GetSingleByteOnly();
  // Shows at most the maximum length of the text; the field is not modified after.
  void SetWindowTitle(const char* text);

  int32_t modified = 0;
  int32_t maxLength = kEditMaxLength;
  int32_t selection[2] = {0, 32767};
  int32_t singleByteOnly = 0;
};

// Keeps the field's selection (EM_GETSEL) in start and end.
void SaveFieldSelection(HWND window, int32_t* selection);
// The clipboard commands of text and number fields: 45 cut, 46 copy, 47 paste,
// 48 clear go to the field's window; false for any other command.
bool FieldClipboardCommand(HWND window, int32_t command);
// The Edit menu (group 41) of a field: cut, copy and clear when its selection is
// not empty, paste when the clipboard holds text that is not the program's own
// data (and, with blockedPaste, not while an animation plays). The selection is
// the window's, or the saved one (when given) while the field lacks the focus.
void UpdateFieldEditMenu(HWND window, const int32_t* savedSelection, int32_t group, bool blockedPaste);
