#pragma once
// The integer field: a real field whose value is a whole number, truncated toward zero.
#include "ui/EReal.h"

inline constexpr TypeTag kTagEInteger = MakeTag("EINT");

class EInteger : public EReal {
 public:
  TypeTag GetTag() const override;
  bool ParseText(const char* text, double* out) override;
  void SetRealValue(double x) override;
};
