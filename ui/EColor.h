#pragma once
// The colour swatch: shows a colour and opens the system colour dialog on a click;
// the chosen colour goes into a COLR shared variable of three floats.
#include "ui/EControl.h"

inline constexpr TypeTag kTagEColor = MakeTag("ECLR");

class EColor : public EEnclos {
 public:
  TypeTag GetTag() const override;
  void BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow* container, EWindow* previous) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void ShowVariable() override;

  // Opens the colour dialog once (not again while the flag is set).
  void OpenColourDialog();

  uint8_t colour[4] = {255, 255, 255, 0};  // red, green, blue, zero
  int32_t dialogOpen = 0;
};

// Each channel = component x 255 truncated; GetColorAsVector: channel / 255.
void SetColorFromVector(EColor* swatch, const float* rgb);
void GetColorAsVector(const EColor* swatch, float* rgb);
