#pragma once
// "FitSelected": every selected polyline is replaced by a cubic Bezier curve that
// follows its points within the preference "FitTol", one undo step each.

#include <cstdint>

#include "curves/CurveData.h"

class CGObj;
class CPolyLine;

// Error (class 13) when no curve could be made for a polyline.
inline constexpr int32_t kToolErrNoFit = 106;
// The tolerance while the preferences have none to give.
inline constexpr double kDefaultFitTolerance = 0.5;

// New cubic data (dimension 3) following count points of three reals within the
// tolerance, segments joined with a shared tangent direction; corners where the
// handles of a joint are not in line. Three points or fewer: smooth data through
// them. 0 when memory runs out.
MemHandle FitPointsWithBezier(const double* points, int32_t count, double tolerance);
// The walk step: a selected polyline (anything else is passed over) becomes a
// Bezier curve in its place. `tolerance` points to a real.
void FitSelectedObj(CGObj* object, void* tolerance);
// The word: every selected polyline; the beeper when there was none.
void FitSelected();
// How many polylines the last FitSelected saw.
int32_t FittedCount();

void BindFitWords();
void UnbindFitWords();
