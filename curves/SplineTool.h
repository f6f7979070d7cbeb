#pragma once
// The spline tool: a Bezier curve built click by click ("ISplineTool", "AddSplinePt",
// "ReplaceSplinePt", "SetSplineTan", "DrawSplineObj", "EndSplineTool", "LoopSpline",
// "SplineTanSet", "LastSplinePt"). Points are world points; the curve keeps an
// identity frame until it ends in the working plane's frame at its first point.

#include <cstdint>

class CBezier;

void StartSplineTool();
// The curve under construction, or null.
CBezier* SplineToolCurve();
// A new joint, one undo step; a tangent dragged before it shapes the joint before.
void AddSplinePoint(const double* point);
// Moves the last point (the rubber band).
void ReplaceSplinePoint(const double* point);
// The tangent of the last point from a drag point; breakJoint non-zero keeps the
// incoming handle where it is.
void SetSplineTangent(const double* point, int32_t breakJoint);
int32_t SplineTangentSet();
void LastSplinePoint(double* out);
// The construction becomes a model object (a line for one straight segment, nothing
// for fewer than two points), one undo step in place of the points' steps.
void EndSplineTool();
void LoopSplineTool();
void ResetSplineTool();
void BindSplineToolWords();
void UnbindSplineToolWords();
