#pragma once
// The hot-key field: a small drawn field that holds the key the user keeps pressed
// and writes its code (0 once it is released) to a LONG shared variable.
#include "ui/EControl.h"

inline constexpr TypeTag kTagEHotkey = MakeTag("EHOT");

class EHotkey : public EControl {
 public:
  TypeTag GetTag() const override;
  void BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow* container, EWindow* previous) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void ShowVariable() override;
  // While the field has the focus, commands go to the active document's active view.
  void HandleCommand(int32_t command) override;

  int32_t keyCode = 0;
  // The view that takes the commands while the field has the focus.
  KeptObject<EWindow> commandView;

 private:
  void Record(int32_t code);
  void Paint();
};

int32_t GetHotkeyCode(const EHotkey* field);
