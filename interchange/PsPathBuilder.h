#pragma once
// The EPS reader's path operators: each path is collected as a list of elements in
// page coordinates and, once complete, goes to the current driver table. A path of
// straight segments only goes as NewPath, MoveTo, LineTo and EndPath; one with curves
// or arcs as one cubic Bezier curve per subpath and Arc calls.

#include <cstdint>

#include "core/DriverTable.h"

enum PsPathElementType : int32_t {
  kPsPathMove = 1,
  kPsPathLine = 2,
  kPsPathCurve = 3,
  kPsPathArc = 4,
  kPsPathClose = 5,
};

struct PsPathElement {
  int32_t type = 0;
  double x[3] = {0, 0, 0};
  double y[3] = {0, 0, 0};
};

void BeginPathBuffer();
// Emits the pending path and disposes of the buffer.
void EndPathBuffer();
// Forgets the buffer without emitting (a run stopped by an error).
void DropPathBuffer();
void ResetPathTransforms();
// The path transformation: rows (a b 0) (c d 0) (tx ty 1).
void SetPathTransform(const double* m9);
void SetCurrentPoint(const Point3* point);
Point3 PathCurrentPoint();
int32_t PathElementCount();
const PsPathElement* PathElementAt(int32_t index);

// The operators, popping their operands from the interpreter.
void PsMoveTo();
void PsLineTo();
void PsCurveTo();
void PsCurveFromCurrent();  // v
void PsCurveToEnd();        // y
void PsNewPath();
void PsClosePath();
// Appends an arc element (centre, start angle, counter-clockwise sweep in degrees,
// radius) at the path builder level.
void AppendPathArc(double cx, double cy, double start, double sweep, double radius);

// Shows `text` in a frame given as rows (a b 0) (c d 0) (tx ty 1): the pending path
// goes first, then BeginText ... EndText inside a pushed frame matrix.
void ShowText(const char* fontName, double size, const double* frame, const char* text);
