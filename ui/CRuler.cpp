/*
 * Turns typed lengths into inches and draws the rulers along the view's edges. The ruler works on
 * a ModelRuler record it holds by reference and caches three values derived from it: the scale,
 * its inverse and the grid step. The setters write the record, refresh the cached values and
 * publish the unit's name through the shared-variable table. Both drawing entries only work out
 * pixel spacings and hand them to DrawRuler, which does the painting.
 */
#include "ui/CRuler.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "app/MainFrame.h"
#include "core/Notify.h"
#include "model/document/CGModel.h"
#include "model/RulerFormat.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Text.h"
#include "platform/win/Gdi.h"

namespace {

struct UnitName {
  const char* name;
  // How many of the unit make one inch, so a number is divided by it to get inches: 2 ft is 2 /
  // (1/12) = 24.
  double perInch;
};

constexpr UnitName kUnitNames[] = {
    {"in", 1.0},          {"inch", 1.0},          {"inches", 1.0},          {"\"", 1.0},
    {"ft", 1.0 / 12},     {"foot", 1.0 / 12},     {"feet", 1.0 / 12},       {"'", 1.0 / 12},
    {"yd", 1.0 / 36},     {"yard", 1.0 / 36},     {"yards", 1.0 / 36},      {"mi", 1.0 / 63360},
    {"mile", 1.0 / 63360}, {"miles", 1.0 / 63360}, {"mm", 25.4},            {"millimetre", 25.4},
    {"millimetres", 25.4}, {"millimeter", 25.4},   {"millimeters", 25.4},    {"cm", 2.54},
    {"centimetre", 2.54}, {"centimetres", 2.54},  {"centimeter", 2.54},     {"centimeters", 2.54},
    {"dm", 0.254},        {"decimetre", 0.254},   {"decimetres", 0.254},    {"decimeter", 0.254},
    {"decimeters", 0.254}, {"m", 0.0254},         {"metre", 0.0254},        {"metres", 0.0254},
    {"meter", 0.0254},    {"meters", 0.0254},     {"km", 0.0000254},        {"kilometre", 0.0000254},
    {"kilometres", 0.0000254}, {"kilometer", 0.0000254}, {"kilometers", 0.0000254}, {"pt", 72.0},
    {"point", 72.0},      {"points", 72.0},       {"pc", 6.0},              {"pica", 6.0},
    {"picas", 6.0},
};

constexpr size_t kLengthTextSize = 64;

}  // namespace

// The length must match as well, so the name needs no terminator and "in" is not taken for the
// start of "inch". No unit has the factor 0, which leaves 0 free to mean unknown.
double UnitNameFactor(const char* name, int32_t length) {
  if (name == nullptr || length <= 0) return 0;
  for (const UnitName& u : kUnitNames)
    if (static_cast<int32_t>(std::strlen(u.name)) == length &&
        strncasecmp(u.name, name, static_cast<size_t>(length)) == 0)
      return u.perInch;
  return 0;
}

bool IsLengthUnitChar(int32_t ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == ' ' || ch == '\'' || ch == '"';
}

bool ParseLengthText(const char* text, double scale, double* out) {
  if (text == nullptr) return false;
  char buffer[kLengthTextSize];
  // snprintf returns the full length, so a text of 64 characters or more is refused instead of
  // being cut, which could lose digits or the unit.
  if (std::snprintf(buffer, sizeof buffer, "%s", text) >= static_cast<int>(sizeof buffer)) return false;
  DelocalizeNumberString(buffer);
  char* end = nullptr;
  const double number = std::strtod(buffer, &end);
  // strtod also reads words such as "inf" and "nan", so finding a number is not enough.
  if (end == buffer || !std::isfinite(number)) return false;
  while (*end == ' ') ++end;
  const char* name = end;
  const char* stop = name + std::strlen(name);
  while (stop > name && stop[-1] == ' ') --stop;
  // A bare number is in the caller's unit: "12" with scale 2 is 6 inches. A named unit overrides
  // the scale: "5 cm" is 5 / 2.54, about 1.97 inches.
  double perInch = scale;
  if (stop > name) {
    perInch = UnitNameFactor(name, static_cast<int32_t>(stop - name));
    if (perInch == 0) return false;
  }
  // Written as a negated comparison so that a NaN scale is refused too.
  if (!(perInch > 0) || !std::isfinite(perInch)) return false;
  const double inches = number / perInch;
  // Dividing by a very small factor can overflow. The output is written only after this last
  // check, so a failure leaves it untouched.
  if (!std::isfinite(inches)) return false;
  *out = inches;
  return true;
}

// ---- The ruler ----

namespace {

// Must stay in ascending order: RulerStepCount takes the first step that is wide enough and then
// goes one further.
constexpr double kRulerSteps[] = {1,    2,     5,      10,      20,       25,        50,        100,        150,
                                  200,  250,   500,    1000,    5000,     10000,     100000,    1000000,    10000000,
                                  1e8,  1e9};
constexpr int32_t kRulerStepCount = sizeof kRulerSteps / sizeof kRulerSteps[0];
constexpr int32_t kMajorTickLength = 14;
constexpr int32_t kMinorTickLength = 5;
constexpr double kPixelsPerInch = 72.0;

// The entry of the shared-variable table that holds the unit's name, or -1.
int16_t UnitNameVariable(Notify* notify) {
  if (notify == nullptr) return -1;
  for (int16_t i = 0; i < notify->entryCount; ++i) {
    const NoteEntry& e = notify->entries[i];
    if (e.kind == kNoteVariable && e.type == MakeTag("STRN") && e.data != nullptr && e.name != nullptr &&
        std::strcmp(e.name, kRulerUnitsVariable) == 0)
      return i;
  }
  return -1;
}

void SetUnitName(const char* name) {
  Notify* notify = CurrentNotify();
  const int16_t index = UnitNameVariable(notify);
  if (index < 0) return;
  // The variable's storage must hold kRulerUnitNameSize + 1 bytes, because a longer name is cut to
  // that size and not to the entry's own. The text is in place before the notification goes out.
  std::snprintf(static_cast<char*>(notify->entries[index].data), kRulerUnitNameSize + 1, "%s", name);
  NotifyNote(notify, index);
}

// Three lines side by side: shadow, black, highlight.
void Tick(HDC dc, int32_t x, int32_t from, int32_t to, HPEN shadow, HPEN highlight) {
  const HPEN pens[3] = {shadow, static_cast<HPEN>(GetStockObject(BLACK_PEN)), highlight};
  for (int32_t i = 0; i < 3; ++i) {
    SelectObject(dc, pens[i]);
    MoveToEx(dc, x - 1 + i, from, nullptr);
    LineTo(dc, x - 1 + i, to);
  }
}

}  // namespace

double RulerStepCount(double p) {
  if (p >= 20) return 1;
  // The label step is the one after the first that covers 20 pixels. At 6 pixels per unit, 5 is
  // the first (30 pixels), so the result is 10 and labels stand 60 pixels apart. The last step has
  // no successor and stands for itself.
  for (int32_t i = 0; i < kRulerStepCount; ++i)
    if (FpCmp(kRulerSteps[i] * p, 20) >= 0) return kRulerSteps[std::min(i + 1, kRulerStepCount - 1)];
  return kRulerSteps[kRulerStepCount - 1];
}

// Fills the cached values from the record without changing it or publishing a name. A scale of
// 2.54 with 4 divisions gives an inverse of about 0.394 and a grid step of about 0.098 inches.
CRuler::CRuler(ModelRuler& r) : record(r) {
  scale = RulerScale(record);
  inverseScale = 1 / scale;
  gridStep = record.divisions != 0 ? inverseScale / record.divisions : inverseScale;
}

void CRuler::InitRuler() {
  // Set before SetUnits, which passes the record's divisions on to SetGridDivisions.
  record.divisions = 4;
  SetUnits(3, 3, 1.0, 1.0);
}

void CRuler::SetUnits(int32_t unitCode, int32_t nameCode, double a, double b) {
  record.unitCode = unitCode;
  record.nameCode = nameCode;
  record.a = a;
  record.b = b;
  // A zero ratio or an overflow keeps the scale 1 (RulerScale), never inf or nan.
  scale = RulerScale(record);
  inverseScale = 1 / scale;
  // Called with the unchanged count because the grid step depends on the new inverse; it also
  // publishes the new unit name.
  SetGridDivisions(record.divisions);
}

void CRuler::GetUnits(int32_t* unitCode, int32_t* nameCode, double* a, double* b) const {
  if (unitCode) *unitCode = record.unitCode;
  if (nameCode) *nameCode = record.nameCode;
  if (a) *a = record.a;
  if (b) *b = record.b;
}

void CRuler::SetGridDivisions(int32_t n) {
  record.divisions = n;
  // No divisions: one step per display unit rather than an infinite one.
  gridStep = n > 0 ? inverseScale / n : inverseScale;
  PublishUnitName();
}

void CRuler::GetGrid(int32_t* divisions, double* inverse, double* step) const {
  if (divisions) *divisions = record.divisions;
  if (inverse) *inverse = inverseScale;
  if (step) *step = gridStep;
}

void CRuler::FormatValue(double x, int32_t precision, char* buffer, int32_t size) const {
  RulerFormatValue(record, x, precision, buffer, size);
}

double CRuler::ParseValue(const char* text) const {
  double inches = 0;
  // Unreadable text gives 0, the same as a typed zero; ParseLengthText tells the two apart.
  return ParseLengthText(text, scale, &inches) ? inches : 0;
}

void CRuler::PublishUnitName() const {
  char name[kRulerUnitNameSize + 1] = "";
  UtlLoadString(kRulerUnitNameBase + record.nameCode, name, sizeof name);
  SetUnitName(name);
}

void CRuler::ClearUnitName() const { SetUnitName(""); }

void CRuler::DrawRulerBottom(const RECT& r, HDC dc) const {
  // Pixels per unit come from the unit code alone here, whereas the top ruler uses the scale.
  const double p = kPixelsPerInch / RulerUnitFactor(record.unitCode);
  // Repeats the label spacing DrawRuler will compute from the same p, so that the minor ticks
  // divide the gaps between labels.
  double s = RulerStepCount(p) * p;
  while (s < 20) s *= 2;
  // Codes above 6 divide the gap into tenths, 3 to 6 into eighths and lower ones into twelfths: a
  // gap of 60 pixels gives 6, 7.5 or 5.
  const double minor = record.unitCode > 6 ? s * 0.1 : record.unitCode >= 3 ? s * 0.125 : s / 12;
  DrawRuler(r, dc, p, minor, true);
}

void CRuler::DrawRulerTop(const RECT& r, HDC dc) const {
  DrawRuler(r, dc, kPixelsPerInch * inverseScale, kPixelsPerInch * gridStep, false);
}

void CRuler::DrawRuler(const RECT& r, HDC dc, double p, double t, bool fromBottom) const {
  // A p of zero or NaN would keep the tick positions from reaching the right edge, and the loops
  // below end only there.
  if (dc == 0 || !(p > 0) || !std::isfinite(p)) return;
  // FillRect leaves out the right and bottom edges, so the rectangle is one larger each way.
  RECT fill{r.left, r.top, r.right + 1, r.bottom + 1};
  FillRect(dc, &fill, GetSysColorBrush(COLOR_BTNFACE));
  HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
  HPEN highlight = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
  HGDIOBJ oldPen = SelectObject(dc, shadow);
  HGDIOBJ oldBrush = SelectObject(dc, GetSysColorBrush(COLOR_BTNFACE));
  Rectangle(dc, r.left, r.top, r.right, r.bottom);
  double count = RulerStepCount(p);
  double s = count * p;
  // Reached when even the largest step is too narrow. The count doubles along with the spacing, so
  // the labels still match their positions.
  while (s < 20) {
    count *= 2;
    s *= 2;
  }
  // The scale words draw the labels in the bold interface font.
  const HFONT font = GetUIFont(1, nullptr);
  HGDIOBJ oldFont = SelectObject(dc, font != 0 ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  const int32_t m = tm.tmHeight;
  const int32_t oldMode = SetBkMode(dc, TRANSPARENT);
  const COLORREF oldColour = SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  const int32_t edge = fromBottom ? r.bottom : r.top;
  const int32_t major = fromBottom ? r.bottom - kMajorTickLength : r.top + kMajorTickLength;
  double label = 0;
  for (int32_t i = 0;; ++i) {
    // Multiplying afresh keeps rounding from adding up: a spacing of 25.4 gives 0, 25, 50, 76.
    const auto x = static_cast<int32_t>(i * s);
    if (x >= r.right) break;
    Tick(dc, x, edge, major, shadow, highlight);
    char text[32];
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(label));
    TextOut(dc, x + 2, fromBottom ? r.bottom - m - 7 : r.top + m - 7, text, static_cast<int32_t>(std::strlen(text)));
    label += count;
  }
  // A grid step that is zero or not finite draws no minor ticks. Steps under 4 pixels are doubled
  // until they can be told apart, so 1.5 becomes 6.
  if (t > 0 && std::isfinite(t)) {
    while (t < 4) t *= 2;
    const int32_t minor = fromBottom ? r.bottom - kMinorTickLength : r.top + kMinorTickLength;
    for (int32_t i = 0;; ++i) {
      const auto x = static_cast<int32_t>(i * t);
      if (x >= r.right) break;
      Tick(dc, x, edge, minor, shadow, highlight);
    }
  }
  SetTextColor(dc, oldColour);
  SetBkMode(dc, oldMode);
  SelectObject(dc, oldFont);
  SelectObject(dc, oldBrush);
  // Tick leaves one of the created pens selected, so the old pen goes back before the two are
  // deleted; GDI does not delete a pen that is still selected.
  SelectObject(dc, oldPen);
  DeleteObject(shadow);
  DeleteObject(highlight);
}
