#pragma once
// The radio button: a standard radio button (not automatic). A click checks it and
// clears the other radio buttons of the same parent; its item's Click and UnClick
// words run. Bound to a whole-number variable, it writes there whether it is the
// chosen one (1) or not (0), and shows the variable.
#include "ui/EControl.h"

inline constexpr TypeTag kTagERadio = MakeTag("ERAD");

class ERadio : public EControl {
 public:
  TypeTag GetTag() const override;
  void BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow* container, EWindow* previous) override;
  void DoControlNotify(int32_t code) override;
  void ShowVariable() override;
  int16_t GetValue() override;
  // 1 for any value of at least 1 (read unsigned), else 0; the other buttons stay.
  void SetValue(int16_t value) override;

  int32_t value = 0;
};
