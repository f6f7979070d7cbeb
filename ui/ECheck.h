#pragma once
// The check box: a standard check box (not automatic) whose value the program keeps;
// a click toggles it and runs the item's Click and UnClick words. Bound to a LONG
// shared variable, it writes its state there (1 or 0) and shows the variable.
#include "ui/EControl.h"

inline constexpr TypeTag kTagECheck = MakeTag("ECHK");
// The focus ring of a check box without a caption (client coordinates).
inline constexpr RECT kCheckFocusRing{2, 3, 11, 11};

class ECheck : public EControl {
 public:
  TypeTag GetTag() const override;
  void BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow* container, EWindow* previous) override;
  void DoControlNotify(int32_t code) override;
  // A box without a caption shows the focus with its own ring round the mark.
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  // Checked for a bound variable other than 0.
  void ShowVariable() override;
  int16_t GetValue() override;
  // Checks the box for a value other than 0; reports no change.
  void SetValue(int16_t value) override;

  int32_t value = 0;
};
