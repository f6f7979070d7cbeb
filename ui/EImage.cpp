/*
 * Binds the element to its item and creates no window.
 */
#include "ui/EImage.h"

TypeTag EImage::GetTag() const { return kTagEImage; }

void EImage::BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow*, EWindow* previous) {
  BindControl(this, item, parentInstance, previous);
}
