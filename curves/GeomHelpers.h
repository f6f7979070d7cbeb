#pragma once
// The scene-model services the curve algorithms lean on: the geometry error poster
// and the small polynomial solvers. They belong with the document model; they live
// here until that model exists and can take them over unchanged.

#include <cstdint>

// Codes of error class 13 (geometry tools) posted by the curve data algorithms.
enum ToolErrCode : int32_t {
  kToolErrNoMemory = 3,       // a curve handle cannot be allocated or grown
  kToolErrParamRange = 9,     // a curve parameter outside 0..1
  kToolErrNoScratch = 108,    // the joint-parameter solver got no scratch arrays
};

// ErrSet(errClass, {severity 2, code, code}); the caller then returns.
void PostError(int32_t errClass, int32_t code);

// The real roots of c0 + c1 t + c2 t^2 (+ c3 t^3), ascending, and their count. A
// leading coefficient negligible beside the others drops to the next lower degree;
// an all-zero polynomial has no roots. A double root is reported once.
int32_t SolveQuadratic(double c0, double c1, double c2, double* roots);
int32_t SolveCubic(double c0, double c1, double c2, double c3, double* roots);
