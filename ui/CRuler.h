#pragma once
// The ruler: the unit and scale in which lengths are shown to the user, lengths
// formatted and read in them, the name of the unit published in "RulerUnits", and
// rulers drawn with labelled ticks. The model unit is the inch. A ruler works on the
// ruler record a model keeps with its document.
//
// Lengths as the user types them: a number in the ruler's display units, or a
// number followed by the name of a unit ("2 in", "5 cm", "3'"), which then says what
// the number counts, whatever the ruler shows.
#include <cstdint>

#include "platform/win/GdiDefs.h"

struct ModelRuler;

// The unit names are the resource strings from this id plus the name code.
inline constexpr int32_t kRulerUnitNameBase = 1072;
// The longest unit name published.
inline constexpr int32_t kRulerUnitNameSize = 64;
// The shared variable that holds the unit's name.
inline constexpr const char kRulerUnitsVariable[] = "RulerUnits";

class CRuler {
 public:
  explicit CRuler(ModelRuler& record);

  // Four divisions, inches (unit and name code 3), ratio 1:1.
  void InitRuler();
  // Stores the four, computes the scale (factor x b / a) and its inverse, then the grid.
  void SetUnits(int32_t unitCode, int32_t nameCode, double a, double b);
  void GetUnits(int32_t* unitCode, int32_t* nameCode, double* a, double* b) const;
  // The grid step becomes inverse scale / n; the unit name is published again.
  void SetGridDivisions(int32_t n);
  void GetGrid(int32_t* divisions, double* inverseScale, double* gridStep) const;
  double ToDisplayUnits(double x) const { return scale * x; }
  double ToModelUnits(double x) const { return inverseScale * x; }
  // "%.*f" of the length in display units, localised.
  void FormatValue(double x, int32_t precision, char* buffer, int32_t size) const;
  // The length a text means (a unit name may follow the number); 0 for no length.
  double ParseValue(const char* text) const;
  // Ticks rising from the bottom edge, at 72 pixels per inch of the unit (without
  // the ratio), labelled with the running count of display units.
  void DrawRulerBottom(const RECT& r, HDC dc) const;
  // Ticks hanging from the top edge, at 72 pixels per model unit over the scale.
  void DrawRulerTop(const RECT& r, HDC dc) const;
  // The unit's name (resource string 1072 + name code) into "RulerUnits", told to
  // its subscribers.
  void PublishUnitName() const;
  void ClearUnitName() const;

  double Scale() const { return scale; }
  double GridStep() const { return gridStep; }

 private:
  void DrawRuler(const RECT& r, HDC dc, double pixelsPerUnit, double minorSpacing, bool fromBottom) const;

  ModelRuler& record;
  double scale = 1;
  double inverseScale = 1;
  double gridStep = 0.25;
};

// The major tick spacing's count of display units for p pixels per display unit:
// 1 when p is at least 20, else the entry after the first of 1, 2, 5, 10, 20, ...
// whose product with p reaches 20.
double RulerStepCount(double pixelsPerUnit);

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
