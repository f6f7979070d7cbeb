#pragma once
// The image element: bound to its item and the item's chain of live elements, with
// no window of its own.
#include "ui/EControl.h"

inline constexpr TypeTag kTagEImage = MakeTag("EIMG");

class EImage : public EControl {
 public:
  TypeTag GetTag() const override;
  void BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow* container, EWindow* previous) override;
};
