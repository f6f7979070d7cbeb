/*
 * Narrows the real field to whole numbers, both when text is read and when a value is set and
 * shown.
 */
#include "ui/EInteger.h"

#include <cmath>
#include <cstdio>

TypeTag EInteger::GetTag() const { return kTagEInteger; }

bool EInteger::ParseText(const char* text, double* out) {
  double x = 0;
  if (!EReal::ParseText(text, &x)) return false;
  // Truncated as a 32-bit number: 3.9 reads as 3, -3.9 as -3.
  *out = std::trunc(x < -2147483648.0 ? -2147483648.0 : x > 2147483647.0 ? 2147483647.0 : x);
  return true;
}

void EInteger::SetRealValue(double x) {
  if (std::isnan(x)) return;
  x = std::trunc(Clamp(x));
  // Limited to the 32-bit range before the cast, whose result is undefined for a larger double.
  const auto n = static_cast<int32_t>(x < -2147483648.0 ? -2147483648.0 : x > 2147483647.0 ? 2147483647.0 : x);
  value = n;
  char text[16];
  std::snprintf(text, sizeof text, "%ld", static_cast<long>(n));
  SetWindowTitle(text);
  ReportChildChanged(this);
}
