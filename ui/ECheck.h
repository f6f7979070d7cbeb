#pragma once
// The check box: a standard check box (not automatic) whose value the program keeps;
// a click toggles it and runs the item's Click and UnClick words.
#include "ui/EControl.h"

inline constexpr TypeTag kTagECheck = MakeTag("ECHK");

class ECheck : public EControl {
 public:
  TypeTag GetTag() const override;
  void BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow* container, EWindow* previous) override;
  void DoControlNotify(int32_t code) override;
  int16_t GetValue() override;
  // Checks the box for a value other than 0; reports no change.
  void SetValue(int16_t value) override;

  int32_t value = 0;
};
