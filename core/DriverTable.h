#pragma once
// The output driver table: 52 plain functions through which geometry leaves the
// model (export, printing) or enters it (the importers' geometry builder). One
// table is current; its address sits in the driverTable field of the shared
// global block, and every producer calls through that field, so swapping the
// table redirects the whole stream. Outside readers call the entries directly:
// the slot order and the argument layouts below are fixed.
//
// All reals are doubles. One model unit is one inch; 72 points make one unit.
// Points pass through the common library's matrix stack (slots 6 to 19).

#include <cstddef>
#include <cstdint>

#include "platform/korvath/Memory.h"
#include "platform/korvath/SharedGlobalBlock.h"

struct Point3 {
  double x, y, z;
};

// Each component 0 to 1.
struct Rgb3 {
  double red, green, blue;
};

// y grows upwards: top is the larger y of a box drawn the usual way. A text box
// starts its baseline at (left, bottom); top is the baseline plus the text size.
struct Box2 {
  double left, top, right, bottom;
};

struct Extents2 {
  double minX, minY, maxX, maxY;
};

struct DriverTable {
  void (*Begin)();
  uint8_t (*OpenFile)(char* name);  // non-zero when the output file is open
  void (*End)();
  int32_t (*ReadFile)(const char* name);
  void (*SetUnitMode)(int32_t mode);
  void (*SetExtents)(const Extents2* extents);
  void (*MsPush)();
  void (*MsPop)();
  void (*MsGet)(double* out);
  void (*MsSet)(const double* m);
  void (*MsClear)();
  void (*MsTranslate)(const Point3* offset);
  void (*MsScale)(const Point3* factors);
  void (*MsRotateX)(double angle);
  void (*MsRotateY)(double angle);
  void (*MsRotateZ)(double angle);
  void (*MsPostMult)(const double* m);
  void (*MsPreMult)(const double* m);
  void (*MsTransVect)(const Point3* in, Point3* out);  // in and out may be the same
  const double* (*MsCurMatrix)();
  void (*Reserved20)();
  void (*Reserved21)(int32_t a, int32_t b);
  void (*Reserved22)(int32_t a);
  int32_t (*SetColor)(const Rgb3* colour);
  int32_t (*SetFill)(int32_t filled, const Rgb3* fill);  // fill may be null
  void (*SetRotation)(const double* centre, double degrees);
  void (*DeclareLayer)(int32_t word, const char* name, const Rgb3* colour);
  void (*SetLayer)(const char* name);
  void (*Reserved28)();
  void (*Reserved29)();
  void (*Reserved30)(int32_t a);
  void (*NewPath)();
  void (*MoveTo)(const Point3* p);
  void (*LineTo)(const Point3* p);
  void (*EndPath)();
  void (*Surface)(MemHandle patchGrid);
  void (*PolyMesh)(MemHandle gridMesh);
  void (*PolyList)(MemHandle firstMesh);  // a chain: each record's first word holds the next
  void (*Ellipse)(const Box2* box);
  void (*Rectangle)(const Box2* box);
  void (*Reserved40)(const void* p, double a, double b);
  void (*Arc)(const Box2* box, double start, double sweep);  // degrees, clockwise from the top
  void (*NurbsCurve)(MemHandle data);
  void (*BezierCurve)(MemHandle curveData);
  void (*PolyBezier)(int32_t count, MemHandle points);
  void (*BeginText)(const Box2* box);
  int32_t (*TextString)(const char* text);
  void (*SetTextSize)(double size);
  int32_t (*SetTextFont)(int32_t word, const char* face);
  void (*SetTextStyle)(const void* fontRecord);
  void (*EndText)();
  void (*Face)(const Point3* a, const Point3* b, const Point3* c, const Point3* d);
};

inline constexpr int32_t kDriverSlots = 52;
static_assert(sizeof(DriverTable) == kDriverSlots * sizeof(void (*)()), "one pointer per slot, no padding");
static_assert(offsetof(DriverTable, Face) == 51 * sizeof(void (*)()));

// The current table (null before any is selected).
inline DriverTable* CurrentDriverTable() { return GetRealGlobalAddr()->driverTable; }
