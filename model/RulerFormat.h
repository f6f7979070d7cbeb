#pragma once
// Lengths as the user reads them: model units (inches) turned into the current
// ruler's units and formatted with the "dispPrec" preference's digits.

#include <cstdint>

struct ModelRuler;

inline constexpr int32_t kDefaultDisplayPrecision = 6;
// The text a formatted length needs at most: longer values are cut, never overrun.
inline constexpr int32_t kRulerTextSize = 32;

// Display units per inch of a ruler's unit code (1.0 for an unknown code).
double RulerUnitFactor(int32_t unitCode);
// Display units per model unit: factor x b / a (1.0 when a is 0 or the result is not finite).
double RulerScale(const ModelRuler& ruler);
// "%.*f" of scale x value, localised, into size bytes.
void RulerFormatValue(const ModelRuler& ruler, double value, int32_t precision, char* text, int32_t size);
// The "dispPrec" preference clamped to 1..16; 6 without preferences.
int32_t DisplayPrecision();
// The value in the current model's ruler units (inches without a current model)
// with DisplayPrecision digits, into size bytes.
void RealToRuler(double value, char* text, int32_t size);
