#pragma once
// The group box: an etched frame drawn by the program, with the item's title when
// the item shows one.
#include "ui/EControl.h"

inline constexpr TypeTag kTagEGroup = MakeTag("EGRP");

class EGroup : public EEnclos {
 public:
  TypeTag GetTag() const override;
  void DrawFrame(HDC dc, const RECT& client) override;
  void DrawOverlay(HDC dc) override;
};
