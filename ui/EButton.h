#pragma once
// The push button: a standard button whose click runs its item's Click word.
#include "ui/EControl.h"

inline constexpr TypeTag kTagEButton = MakeTag("EBUT");

// The common build of the three buttons: a standard button of the type with the
// item's title.
bool BuildButton(EControl* button, LnkTmplt* item, EWindow* parentInstance, EWindow* previous, DWORD type);

class EButton : public EControl {
 public:
  TypeTag GetTag() const override;
  void BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow* container, EWindow* previous) override;
  void DoControlNotify(int32_t code) override;
};
