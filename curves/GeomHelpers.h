#pragma once
// The scene-model services the curve algorithms lean on: the geometry error poster
// and the small polynomial solvers (model/GeometryHelpers.h), and the tool error
// codes the curve data algorithms post.

#include <cstdint>

#include "model/GeometryHelpers.h"

// Codes of error class 13 (geometry tools) posted by the curve data algorithms.
enum ToolErrCode : int32_t {
  kToolErrNoMemory = 3,       // a curve handle cannot be allocated or grown
  kToolErrParamRange = 9,     // a curve parameter outside 0..1
  kToolErrNoScratch = 108,    // the joint-parameter solver got no scratch arrays
};
