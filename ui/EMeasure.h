#pragma once
// The measure field: a real field whose value is a length in model units and whose
// text is in the current ruler's display units. Without a current ruler it is a
// real field.
#include "ui/EReal.h"

inline constexpr TypeTag kTagEMeasure = MakeTag("EMEA");

class EMeasure : public EReal {
 public:
  TypeTag GetTag() const override;
  double GetTextValue() override;
  bool ParseText(const char* text, double* out) override;
  void SetRealValue(double x) override;

 private:
  int32_t MeasurePrecision();
};
