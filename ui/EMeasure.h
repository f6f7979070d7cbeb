#pragma once
// The measure field: a real field whose value is a length in model units and whose
// text is in the current ruler's display units, or in the unit it names ("2 in").
// Without a current ruler its plain numbers are inches.
#include "ui/EReal.h"

inline constexpr TypeTag kTagEMeasure = MakeTag("EMEA");

class EMeasure : public EReal {
 public:
  TypeTag GetTag() const override;
  double GetTextValue() override;
  bool ParseText(const char* text, double* out) override;
  bool AcceptsChar(int32_t ch) override;
  void SetRealValue(double x) override;

 private:
  int32_t MeasurePrecision();
};
