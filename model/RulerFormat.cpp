/*
 * Turns lengths in model units into text in a ruler's units: the unit factor times the ruler's
 * ratio scales the value, which is then printed and localised.
 */
#include "model/RulerFormat.h"

#include <cmath>
#include <cstdio>

#include "model/document/CGModel.h"
#include "model/services/ModelHost.h"
#include "platform/korvath/Text.h"

double RulerUnitFactor(int32_t unitCode) {
  static const double kFactors[] = {1073.0, 12.0, 1.0, 1.0 / 12.0, 1.0 / 36.0, 1.0 / 63360.0,
                                    254.0,  25.4, 2.54, 0.254,     0.000254};
  // Code 4 gives 1/12, so 18 inches become 1.5; a code outside 1..11 gives the factor 1.
  return unitCode >= 1 && unitCode <= 11 ? kFactors[unitCode - 1] : 1.0;
}

double RulerScale(const ModelRuler& ruler) {
  const double scale = RulerUnitFactor(ruler.unitCode) * ruler.b / ruler.a;
  // A ruler read with a zero ratio must not turn every length into inf or nan.
  return std::isfinite(scale) && ruler.a != 0.0 ? scale : 1.0;
}

void RulerFormatValue(const ModelRuler& ruler, double value, int32_t precision, char* text, int32_t size) {
  if (text == nullptr || size <= 0) return;
  // A number too long for the buffer is cut to size - 1 characters and still terminated.
  std::snprintf(text, static_cast<size_t>(size), "%.*f", static_cast<int>(precision), RulerScale(ruler) * value);
  LocalizeNumberString(text);
}

int32_t DisplayPrecision() {
  int32_t digits = kDefaultDisplayPrecision;
  const ModelHostOps* host = GetModelHostOps();
  if (host == nullptr || host->preferenceInt == nullptr || host->preferenceInt("dispPrec", &digits) == 0)
    return kDefaultDisplayPrecision;
  // A preference of 0 becomes 1, and 20 becomes 16.
  return digits < 1 ? 1 : digits > 16 ? 16 : digits;
}

void RealToRuler(double value, char* text, int32_t size) {
  const ModelRuler* ruler = GetCurrentRuler();
  RulerFormatValue(ruler != nullptr ? *ruler : ModelRuler{}, value, DisplayPrecision(), text, size);
}
