/*
 * Turns a driver table into a recorder: a producer's calls become lines of text in gLog, in the
 * order they arrive, with arguments shortened or left out where noted. Install is the way in: it
 * empties the log, restores the default OpenFile result, fills the DXF writer's table and selects
 * it, after which the producer can run and the test can read the log. Some matrix entries also
 * pass the call on to the common library, so a producer can read back the matrix it has set up.
 */
#pragma once
// A driver table that writes every call it receives, with its arguments, into a
// log, so a test can compare what a producer sent with the calling order. The
// matrix-stack entries also do their work on the common library's stack.
#include <cstdio>
#include <string>
#include <vector>

#include "core/DriverTable.h"
#include "curves/CurveData.h"
#include "interchange/DriverTables.h"
#include "platform/korvath/MatrixStack.h"

namespace recording {

// Inline gives the whole test program one log, even when several source files include this header.
inline std::vector<std::string> gLog;
// What OpenFile answers. Install puts it back to 1, so a test that wants another answer has to set
// it after Install.
inline uint8_t gOpenResult = 1;

// %g keeps six significant digits, so 1234567 logs as 1.23457e+06 and smaller differences between
// coordinates do not show.
inline std::string Num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", v == 0.0 ? 0.0 : v);
  return b;
}
inline std::string P(const Point3* p) { return Num(p->x) + " " + Num(p->y) + " " + Num(p->z); }
inline void Log(const std::string& s) { gLog.push_back(s); }
// A matrix as its translation row, which is what tells objects apart in these tests.
inline std::string M(const double* m) { return Num(m[12]) + " " + Num(m[13]) + " " + Num(m[14]); }

inline void Fill(DriverTable* t) {
  t->Begin = [] { Log("Begin"); };
  t->OpenFile = [](char* name) -> uint8_t {
    // A null name is logged as an empty one, since a std::string cannot be joined with a null
    // pointer. ReadFile has no such check and needs a real name.
    Log(std::string("OpenFile ") + (name != nullptr ? name : ""));
    return gOpenResult;
  };
  t->End = [] { Log("End"); };
  t->ReadFile = [](const char* name) -> int32_t {
    Log(std::string("ReadFile ") + name);
    return 0;
  };
  t->SetUnitMode = [](int32_t m) { Log("SetUnitMode " + std::to_string(m)); };
  t->SetExtents = [](const Extents2* e) {
    Log("SetExtents " + Num(e->minX) + " " + Num(e->minY) + " " + Num(e->maxX) + " " + Num(e->maxY));
  };
  t->MsPush = [] {
    Log("MsPush");
    // Inside the lambda this name means the library's function, not the table entry being set, so
    // the call does not come back here.
    MsPush();
  };
  t->MsPop = [] {
    Log("MsPop");
    MsPop();
  };
  t->MsGet = [](double* m) {
    Log("MsGet");
    MsGet(m);
  };
  t->MsSet = [](const double* m) {
    Log("MsSet " + M(m));
    MsSet(m);
  };
  // Logged only, like MsTranslate, the rotations and MsPostMult: the library's stack keeps its
  // matrix, and a later MsGet returns it unchanged by these calls.
  t->MsClear = [] { Log("MsClear"); };
  t->MsTranslate = [](const Point3* p) { Log("MsTranslate " + P(p)); };
  t->MsScale = [](const Point3* p) {
    Log("MsScale " + P(p));
    MsScale(p->x, p->y, p->z);
  };
  t->MsRotateX = [](double) { Log("MsRotateX"); };
  t->MsRotateY = [](double) { Log("MsRotateY"); };
  t->MsRotateZ = [](double) { Log("MsRotateZ"); };
  t->MsPostMult = [](const double*) { Log("MsPostMult"); };
  t->MsPreMult = [](const double* m) {
    Log("MsPreMult " + M(m));
    MsPreMult(m);
  };
  t->MsTransVect = [](const Point3* in, Point3* out) {
    Log("MsTransVect");
    // The input is copied before the output is written, so both pointers may name the same point.
    const double a[3] = {in->x, in->y, in->z};
    double b[3];
    MsTransVect(a, b);
    *out = Point3{b[0], b[1], b[2]};
  };
  t->MsCurMatrix = []() -> const double* {
    Log("MsCurMatrix");
    return MsCurMatrix();
  };
  // The reserved entries log too, so a producer that calls one shows up as an extra line.
  t->Reserved20 = [] { Log("Reserved20"); };
  t->Reserved21 = [](int32_t, int32_t) { Log("Reserved21"); };
  t->Reserved22 = [](int32_t) { Log("Reserved22"); };
  t->SetColor = [](const Rgb3* c) -> int32_t {
    Log("SetColor " + Num(c->red) + " " + Num(c->green) + " " + Num(c->blue));
    return 0;
  };
  t->SetFill = [](int32_t f, const Rgb3*) -> int32_t {
    Log("SetFill " + std::to_string(f));
    return 0;
  };
  t->SetRotation = [](const double*, double) { Log("SetRotation"); };
  t->DeclareLayer = [](int32_t, const char* n, const Rgb3*) { Log(std::string("DeclareLayer ") + n); };
  t->SetLayer = [](const char* n) { Log(std::string("SetLayer ") + n); };
  t->Reserved28 = [] { Log("Reserved28"); };
  t->Reserved29 = [] { Log("Reserved29"); };
  t->Reserved30 = [](int32_t) { Log("Reserved30"); };
  t->NewPath = [] { Log("NewPath"); };
  t->MoveTo = [](const Point3* p) { Log("MoveTo " + P(p)); };
  t->LineTo = [](const Point3* p) { Log("LineTo " + P(p)); };
  t->EndPath = [] { Log("EndPath"); };
  // For surfaces and meshes just the call is recorded. The handle is not opened, so a matching log
  // says nothing about the contents.
  t->Surface = [](MemHandle) { Log("Surface"); };
  t->PolyMesh = [](MemHandle) { Log("PolyMesh"); };
  t->PolyList = [](MemHandle) { Log("PolyList"); };
  t->Ellipse = [](const Box2*) { Log("Ellipse"); };
  t->Rectangle = [](const Box2*) { Log("Rectangle"); };
  t->Reserved40 = [](const void*, double, double) { Log("Reserved40"); };
  t->Arc = [](const Box2*, double, double) { Log("Arc"); };
  t->NurbsCurve = [](MemHandle) { Log("NurbsCurve"); };
  // The curve as its point count and first point.
  t->BezierCurve = [](MemHandle h) {
    const CurveData rec(MemHandleDref(h));
    // Read without looking at the count, so the record must hold at least one point.
    const double* p = rec.Point(0);
    Log("BezierCurve " + std::to_string(rec.Count()) + " " + Num(p[0]) + " " + Num(p[1]) + " " + Num(p[2]));
  };
  t->PolyBezier = [](int32_t, MemHandle) { Log("PolyBezier"); };
  t->BeginText = [](const Box2*) { Log("BeginText"); };
  t->TextString = [](const char*) -> int32_t {
    Log("TextString");
    return 0;
  };
  t->SetTextSize = [](double) { Log("SetTextSize"); };
  t->SetTextFont = [](int32_t, const char*) -> int32_t {
    Log("SetTextFont");
    return 0;
  };
  t->SetTextStyle = [](const void*) { Log("SetTextStyle"); };
  t->EndText = [] { Log("EndText"); };
  t->Face = [](const Point3*, const Point3*, const Point3*, const Point3*) { Log("Face"); };
}

// Fills the DXF writer's table with the recorder and makes it current.
inline void Install() {
  gLog.clear();
  gOpenResult = 1;
  InstallDriverTable(DriverTableOf(DriverKind::kDxfWriter), [](DriverTable* t) { Fill(t); });
  DxfSelectDriver();
}

}  // namespace recording
