#pragma once
// The static text: its item's title, or the text of a bound STRN shared variable.
#include "ui/EControl.h"

inline constexpr TypeTag kTagEStatic = MakeTag("ESTA");

class EStatic : public EControl {
 public:
  TypeTag GetTag() const override;
  void BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow* container, EWindow* previous) override;
  void ShowVariable() override;
};
