#pragma once
// A root of a real function that changes sign over an interval, by Brent's method.

#include <cstdint>

// The one absolute tolerance of the root finder and the arc-length integrator.
inline constexpr double RootTolerance = 1e-5;

using RootFunction = double (*)(double x, void* user);

// 1 and the root in *root, or 0 (root untouched) when f(a) and f(b) have the same
// sign or 100 steps do not converge.
int32_t FindRootBrent(RootFunction f, double a, double b, double* root, void* user);
