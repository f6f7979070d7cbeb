#pragma once
// The polyline tool: the curve being clicked in (not in the model while it grows, its
// points model coordinates), one undo step per added point, and its end, which trades
// those steps for one step adding the finished object. The importers' geometry
// builder drives the same curve through its own entries, which end it as an open
// polyline, a line or a filled polygon without the per-point steps. Also the smooth
// conversion of selected polylines into Bezier curves, and polylines through the
// joints of curve data.
//
// Script words (bound by name through InstallCurveWords): "IPLineTool",
// "EndPLineTool", "AddPLinePt"(pr), "ReplacePLinePt"(pr), "LastPLinePt"(pr out),
// "PLinePtCount"():i, "DrawPLineObj", "Smooth".

#include <cstdint>

#include "platform/korvath/Memory.h"

class CBezier;
class CGObj;
class CObject;
class CPolyLine;

// A Bezier curve of the data (taken over) in the polyline's very place, with its
// frame, view, ranges, locks, links and look; the polyline leaves the tree and the
// caller records the swap. Null, the data released, when no curve can be made.
CBezier* CurveInPolylinePlace(CPolyLine* line, MemHandle data, bool closed);

// The name of the tool's steps and of the finished curve's step.
inline constexpr int16_t kUndoTextAddPoint = 629;

// ---- Tool state ----
// The curve being built (PolylineToolCurve), or null.
CPolyLine* PolylineToolCurve();
// The tool's steps still applied in the journal (PolylineToolSteps).
int32_t PolylineToolSteps();
// The curve in progress dropped with its steps (a builder that stops, a command
// that takes over); nothing without one.
void DiscardPolylineTool();
// Back to no curve and no steps, the curve deleted (shut-down, tests).
void ResetPolylineTool();

// ---- The tool ----
// "IPLineTool": a new empty curve; one left unfinished goes with its steps.
void StartPolylineTool();
// "AddPLinePt": a world point and its undo step (recorded even when the point
// repeats the last one and is dropped).
void AddPolylineToolPoint(const double* point);
// "ReplacePLinePt": the last point moves (a drag).
void ReplacePolylineToolPoint(const double* point);
// "LastPLinePt": the last point, or zero without one.
void LastPolylineToolPoint(double* out);
// "PLinePtCount".
int32_t PolylineToolPointCount();
// "DrawPLineObj".
void DrawPolylineTool();
// "EndPLineTool": the tool's steps leave the journal; two points become a line
// ("MakeLine"), more a polyline in the working plane's frame under the object root,
// closed when its ends meet within twice the pick radius on the screen, added as one
// undo step; fewer are dropped.
void EndPolylineTool();
// The step callbacks of "AddPLinePt". They act only while the step's curve is still
// the one being built.
void UndoAddPLinePt(CObject* target, uint32_t* data, int32_t* owned);
void RedoAddPLinePt(CObject* target, uint32_t* data, int32_t* owned);

// ---- Geometry builder entries ----
// What an end entry left in the model.
struct BuilderPolylineEnd {
  CGObj* made = nullptr;  // the object made, null when nothing was
  int32_t recorded = 0;   // 1 when the entry recorded the object's undo step itself
  int32_t refused = 0;    // 1 for a closed polygon while no polygon list can be made
};
// Makes a filled polygon (a polygon-list object) of the points under the object root
// and records its addition for undo; null when it cannot. The surfaces install it
// when they start. Answers the maker it replaces.
using PolygonListMaker = CGObj* (*)(const double* points, int32_t count);
PolygonListMaker SetPolygonListMaker(PolygonListMaker maker);
// A point without an undo step.
void AddBuilderPolylinePt(const double* point);
// More than two points: a polyline in the working plane's frame under the object
// root; two: a line; no undo steps.
BuilderPolylineEnd EndBuilderPolyline();
// The same, except that two points go through "MakeLine" with its undo step.
BuilderPolylineEnd EndBuilderOpenPolyline();
// A closed curve as a filled polygon (a polygon list with its undo step; refused when
// none can be made), an open one through EndBuilderOpenPolyline. The curve goes.
BuilderPolylineEnd EndBuilderPolygon();
// A new polyline (not attached) through the joints of curve data, its origin on the
// first; null for data of no segment, and with error {13, 3} when memory runs out.
CPolyLine* PolylineFromCurveData(MemHandle data);

// ---- Smooth ----
// Cubic curve data in the polyline's local space: the quadratic B-spline with the
// points as control points, raised to degree 3, from the first point to the last (or
// around a closed polyline). 0 for two points or fewer, for more points than curve
// data can count, or without memory.
MemHandle PolylineToSmoothCurveData(CPolyLine* polyline);
// One selected object: a polyline becomes a Bezier curve in its place, with undo.
// Polylines held by another object stay: their owners cannot take a replacement yet.
void SmoothSelectedObj(CGObj* object, void* user);
// "Smooth": every selected polyline; the beeper when none was converted.
void SmoothSelected();

// Binds (unbinds) the words' natives by name.
void BindPolylineToolWords();
void UnbindPolylineToolWords();
