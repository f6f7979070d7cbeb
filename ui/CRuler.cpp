#include "ui/CRuler.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "platform/korvath/Text.h"

namespace {

struct UnitName {
  const char* name;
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
  if (std::snprintf(buffer, sizeof buffer, "%s", text) >= static_cast<int>(sizeof buffer)) return false;
  DelocalizeNumberString(buffer);
  char* end = nullptr;
  const double number = std::strtod(buffer, &end);
  if (end == buffer || !std::isfinite(number)) return false;
  while (*end == ' ') ++end;
  const char* name = end;
  const char* stop = name + std::strlen(name);
  while (stop > name && stop[-1] == ' ') --stop;
  double perInch = scale;
  if (stop > name) {
    perInch = UnitNameFactor(name, static_cast<int32_t>(stop - name));
    if (perInch == 0) return false;
  }
  if (!(perInch > 0) || !std::isfinite(perInch)) return false;
  const double inches = number / perInch;
  if (!std::isfinite(inches)) return false;
  *out = inches;
  return true;
}
