/*
 * Keeps a length in model units behind a text field: SetRealValue clamps and formats it with the
 * current ruler, GetTextValue reads it back, and without a ruler both fall back on the real field.
 */
#include "ui/EMeasure.h"

#include <cmath>
#include <cstdio>

#include "model/document/CGModel.h"
#include "model/RulerFormat.h"
#include "platform/win/Win.h"
#include "ui/CRuler.h"

TypeTag EMeasure::GetTag() const { return kTagEMeasure; }

int32_t EMeasure::MeasurePrecision() {
  // The field with the focus formats with the entry precision, so the text can differ from the one
  // shown without it.
  return FieldPrecision(window != 0 && GetFocus() == window ? "entryPrec" : "dispPrec");
}

bool EMeasure::ParseText(const char* text, double* out) {
  const ModelRuler* ruler = GetCurrentRuler();
  return ParseLengthText(text, ruler != nullptr ? RulerScale(*ruler) : 1.0, out);
}

bool EMeasure::AcceptsChar(int32_t ch) { return EReal::AcceptsChar(ch) || IsLengthUnitChar(ch); }

double EMeasure::GetTextValue() {
  const ModelRuler* ruler = GetCurrentRuler();
  if (ruler == nullptr || window == 0) return ruler == nullptr ? EReal::GetTextValue() : value;
  // The value keeps its full precision as long as the text still shows it.
  char formatted[kRulerTextSize];
  RulerFormatValue(*ruler, value, MeasurePrecision(), formatted, sizeof formatted);
  double shown = value;
  ParseText(formatted, &shown);
  char text[64] = "";
  GetWindowText(window, text, sizeof text);
  double x = 0;
  // Say 1.23456 is shown as 1.23: unchanged text parses to the same 1.23 as the formatted value,
  // so 1.23456 stays; typing 1.24 replaces it.
  if (ParseText(text, &x) && x != shown) value = x;
  return value;
}

void EMeasure::SetRealValue(double x) {
  const ModelRuler* ruler = GetCurrentRuler();
  if (ruler == nullptr) return EReal::SetRealValue(x);
  if (std::isnan(x)) return;
  value = Clamp(x);
  char text[kRulerTextSize];
  RulerFormatValue(*ruler, value, MeasurePrecision(), text, sizeof text);
  SetWindowTitle(text);
}
