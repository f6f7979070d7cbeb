#pragma once
// Lengths as the user types them: a number in the current ruler's display units,
// or a number followed by the name of a unit ("2 in", "5 cm", "3'"), which then
// says what the number counts, whatever the ruler shows.
#include <cstdint>

// The display units per inch of a unit name (case ignored: "in", "inches", "\"",
// "ft", "'", "yd", "mi", "mm", "cm", "dm", "m", "km", "pt", "pc" and their words);
// 0 for a name that is no unit.
double UnitNameFactor(const char* name, int32_t length);
// The length in model units (inches) of a typed text: a number (with the locale's
// separator) in display units of scale (display units per inch), or a number and a
// unit name. False for anything else (then out is left).
bool ParseLengthText(const char* text, double scale, double* out);
// True for the characters a length may be typed with besides those of a number:
// letters, blanks and the foot and inch marks.
bool IsLengthUnitChar(int32_t ch);
