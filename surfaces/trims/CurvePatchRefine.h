#pragma once
// Polishing a coarse crossing of a Bezier curve with a Bezier patch grid: Newton's
// method on the curve parameter and the two surface parameters until the curve
// point and the surface point coincide.

#include <cstdint>

#include "platform/korvath/Memory.h"

// The most Newton steps tried.
inline constexpr int32_t kRefineMaxSteps = 150;

// t, u and v are global parameters (0..1 over the whole curve or grid); both records
// are handles (CurveData, PatchGridRecord). 1 when it converged: t, u and v then hold
// the refined parameters and `point` (unless null) the curve point there. 0 when it
// did not (a singular system, no convergence in kRefineMaxSteps steps, data that
// cannot be evaluated): the inputs are left as they were.
int32_t RefineCurvePatchIntersection(MemHandle curve, double* t, MemHandle grid, double* u, double* v,
                                     double* point);
